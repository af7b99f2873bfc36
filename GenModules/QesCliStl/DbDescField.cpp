#include "QesCliStl/DbDescField.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesUtils/QesNumFormat.h"
#include "QesUtils/QesStrFunc.h"
#include "QesUtils/StrVector.h"
#include "qesdbcli.h"

namespace dbdesc_field {

namespace {

const char kFieldModule[] = "GenModules\\QesCliStl\\RdmFld";
const char kCompareModule[] = "Common\\Include\\qesclistl\\rdmfld";

bool IsLongText(const FieldDesc& desc) { return desc.type == 'c' && desc.length > 1; }

char AsChar(const std::string& text) { return text.empty() ? '\0' : text[0]; }

template <class T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The low bits of value, as many as the integer field has.
void StoreLowBits(const FieldDesc& desc, int64_t value, void* bytes) {
  if (desc.type == 's') {
    const uint16_t v = uint16_t(value);
    std::memcpy(bytes, &v, sizeof v);
  } else {
    const uint32_t v = uint32_t(value);
    std::memcpy(bytes, &v, sizeof v);
  }
}

// The number in the bytes of a real field, a float widened to double.
double RealOf(const FieldDesc& desc, const void* bytes) {
  if (desc.type == 'F') {
    double v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  float v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// The text with ToDouble's decimal point (the default locale's monetary one)
// replaced by the one the C library reads, as ToDouble hands it over.
std::string WithLibraryPoint(const std::string& text) {
  const char point = GetNumFormat(nullptr, "")->monetary.decimalPoint;
  if (point == '\0') return text;
  return Replace(text, std::string(1, point), std::localeconv()->decimal_point);
}

}  // namespace

int64_t ParseDecimal(const std::string& text) {
  // Far above any field's range and far below the limit of int64_t.
  const int64_t kCeiling = int64_t(1) << 40;
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < kCeiling) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

bool FitsField(const FieldDesc& desc, int64_t value) {
  const bool asUnsigned = (desc.flags & FieldDesc::kUnsigned) == FieldDesc::kUnsigned;
  switch (desc.type) {
    case 'd': return value >= 0 && value <= int64_t(UINT32_MAX);
    case 'l':
      if (asUnsigned) return value >= 0 && value <= int64_t(UINT32_MAX);
      return value >= INT32_MIN && value <= INT32_MAX;
    case 'i': return value >= INT32_MIN && value <= INT32_MAX;
    case 's':
      if (asUnsigned) return value >= 0 && value <= UINT16_MAX;
      return value >= INT16_MIN && value <= INT16_MAX;
    default: return false;
  }
}

bool IsInteger(const FieldDesc& desc) {
  return desc.type == 'd' || desc.type == 'i' || desc.type == 'l' || desc.type == 's';
}

int64_t IntegerOf(const FieldDesc& desc, const void* bytes) {
  const bool asUnsigned = (desc.flags & FieldDesc::kUnsigned) == FieldDesc::kUnsigned;
  if (desc.type == 's') {
    uint16_t v;
    std::memcpy(&v, bytes, sizeof v);
    return asUnsigned ? int64_t(v) : int64_t(int16_t(v));
  }
  uint32_t v;
  std::memcpy(&v, bytes, sizeof v);
  if (desc.type == 'd' || (desc.type == 'l' && asUnsigned)) return int64_t(v);
  return int64_t(int32_t(v));
}

bool StoreInteger(const FieldDesc& desc, int64_t value, void* bytes) {
  if (!FitsField(desc, value)) return false;
  StoreLowBits(desc, value, bytes);
  return true;
}

bool StoreSetterValue(const FieldDesc& desc, int64_t value, int bits, void* bytes) {
  const int fieldBits = desc.type == 's' ? 16 : 32;
  const int64_t half = int64_t(1) << (fieldBits - 1);
  if (bits != fieldBits || value < -half || value >= half) return StoreInteger(desc, value, bytes);
  StoreLowBits(desc, value, bytes);
  return true;
}

double ReadDouble(const std::string& text) {
  const double value = ToDouble(text, true);
  if (!std::isinf(value)) return value;
  // The number the field's own text of the largest double stands for, read
  // wider than a double; only that number is taken back, anything else
  // beyond the largest double rounds to infinity.
  static const long double kLargestText = std::strtold(ToText(DBL_MAX, -1).c_str(), nullptr);
  const long double wide = std::strtold(WithLibraryPoint(text).c_str(), nullptr);
  if (std::isfinite(wide) && std::fabs(wide) == kLargestText) return std::copysign(DBL_MAX, value);
  return value;
}

float ReadFloat(const std::string& text) {
  return std::strtof(WithLibraryPoint(text).c_str(), nullptr);
}

float RoundToFloat(double value) {
  // Halfway between the largest float and the next power of two, which
  // ties to the even infinity.
  const double kHalfwayToInfinity = double(FLT_MAX) + std::ldexp(1.0, 103);
  const double magnitude = std::fabs(value);
  // A NaN or a value in range narrows as it is; the cast is not defined
  // beyond the largest float.
  if (!(magnitude > double(FLT_MAX))) return float(value);
  const float limit = magnitude < kHalfwayToInfinity ? FLT_MAX : HUGE_VALF;
  return std::signbit(value) ? -limit : limit;
}

bool StoreNumber(const FieldDesc& desc, const std::string& text, void* bytes) {
  switch (desc.type) {
    case 'F': {
      const double v = ReadDouble(text);
      if (!std::isfinite(v)) return false;
      std::memcpy(bytes, &v, sizeof v);
      return true;
    }
    case 'f': {
      const float v = ReadFloat(text);
      if (!std::isfinite(v)) return false;
      std::memcpy(bytes, &v, sizeof v);
      return true;
    }
    default: return IsInteger(desc) && StoreInteger(desc, ParseDecimal(text), bytes);
  }
}

int StoreText(const FieldDesc& desc, const std::string& text, void* bytes) {
  uint8_t* p = static_cast<uint8_t*>(bytes);
  switch (desc.type) {
    case 'F':
    case 'f':
    case 'd':
    case 'i':
    case 'l':
    case 's':
      // Wrapping or rounding to infinity would store another number than
      // the one given.
      return StoreNumber(desc, text, p) ? 0 : kErrBadFieldValue;
    case 'c': {
      if (desc.length <= 1) {
        try {
          p[0] = uint8_t(DbDesc::ParseOneChar(text));
        } catch (const DbDescError& e) {
          if (e.GetCode() != kErrBadFieldValue) throw;
          return kErrBadFieldValue;
        }
        return 0;
      }
      // A field with flag 4 holds its text without a NUL, so it can take
      // one character more than a NUL-terminated one.
      const bool full = (desc.flags & FieldDesc::kUnsigned) == FieldDesc::kUnsigned;
      const size_t room = size_t(desc.length) - (full ? 0 : 1);
      if (text.size() > room) return kErrBadFieldSize;
      // The rest of the field is zeroed, so no byte of an older, longer
      // value stays behind the new one.
      std::memset(p, 0, size_t(desc.length));
      std::memcpy(p, text.data(), text.size());
      return 0;
    }
    default: return -1;
  }
}

bool FieldText(const FieldDesc& desc, const void* bytes, std::string& text) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  switch (desc.type) {
    case 'F':
    case 'f': text = ToText(RealOf(desc, p), -1); return true;
    case 'c':
      if (desc.length <= 1) {
        const bool raw = (desc.flags & FieldDesc::kUnsigned) == FieldDesc::kUnsigned;
        if (raw || p[0] != 0)
          text.assign(1, char(p[0]));
        else
          text.clear();
      } else {
        const char* s = reinterpret_cast<const char*>(p);
        text.assign(s, strnlen(s, size_t(desc.length)));
      }
      return true;
    case 'd':
    case 'i':
    case 'l':
    case 's': text = ToText(static_cast<long long>(IntegerOf(desc, p)), 10); return true;
    default: return false;
  }
}

int StoredText(const FieldDesc& desc, const std::string& text, std::string& stored) {
  // A text field's bytes, or the widest number.
  std::string bytes(std::max<size_t>(8, size_t(std::max<int>(desc.length, 0))), '\0');
  const int code = StoreText(desc, text, &bytes[0]);
  if (code != 0) {
    stored = text;
    return code;
  }
  FieldText(desc, bytes.data(), stored);
  return 0;
}

int Criterion::Set(const FieldDesc& desc, const std::string& text) {
  desc_ = desc;
  if (desc.type == 'c') return StoredText(desc, text, text_);
  uint8_t bytes[8] = {};
  const int code = StoreText(desc, text, bytes);
  if (code != 0) return code;
  text_ = text;
  if (IsInteger(desc))
    integer_ = IntegerOf(desc, bytes);
  else
    real_ = RealOf(desc, bytes);
  return 0;
}

double Criterion::ReadReal(const std::string& text) const {
  return desc_.type == 'F' ? ReadDouble(text) : double(ReadFloat(text));
}

bool Criterion::MatchesBytes(const void* bytes) const {
  switch (desc_.type) {
    case 'F':
    case 'f': {
      // The bytes the setter stores (the other zero writes the same text).
      if (RealOf(desc_, bytes) == real_) return true;
      std::string own;
      FieldText(desc_, bytes, own);
      return Sign(ReadReal(own), real_) == 0;
    }
    case 'c': {
      if (desc_.length <= 1) return static_cast<const uint8_t*>(bytes)[0] == uint8_t(AsChar(text_));
      std::string own;
      FieldText(desc_, bytes, own);
      return ::Compare(own, text_, nullptr, true) == 0;
    }
    default: return IntegerOf(desc_, bytes) == integer_;
  }
}

bool Criterion::MatchesText(const std::string& text) const {
  // Two texts that give the same bytes read as the same value.
  if (desc_.type == 'F' || desc_.type == 'f') return Sign(ReadReal(text), real_) == 0;
  return Compare(desc_, text, text_, std::string(), std::string()) == 0;
}

std::string NoBlobText(const FieldDesc& desc) {
  // A text field reads no sign (a one-byte one takes no "-1" at all), and
  // an unsigned number holds none.
  if (desc.type == 'c') return std::string();
  if (IsInteger(desc) && !FitsField(desc, -1)) return "0";
  return "-1";
}

int32_t BlobIdOf(const FieldDesc& desc, const std::string& text, const std::string& table,
                 const std::string& field) {
  // Every field's own word for none reads as an id below 1; the "-1" of
  // older clients is no number that a text field reads.
  if (text == "-1") return -1;
  const int32_t id = AsLong(desc, text, table, field);
  return id < 1 ? -1 : id;
}

int32_t AsLong(const FieldDesc& desc, const std::string& text, const std::string& table,
               const std::string& field) {
  if (desc.type == 'g' || desc.type == 'k')
    throw DbDescError(kErrBadFieldOperation, QES_POS(kFieldModule),
                      StrVector().Add(table).Add(field), nullptr);
  if (desc.type != 'c') return int32_t(uint32_t(ParseDecimal(text)));
  if (desc.length <= 1) return static_cast<signed char>(AsChar(text));
  // At most ten digits: an eleventh is a number the field cannot mean.
  int32_t value = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      throw DbDescError(kErrBadFieldOperation, QES_POS(kFieldModule),
                        StrVector().Add(table).Add(field), nullptr);
    if (i == 10)
      throw DbDescError(QESDB_NAME_TOO_LONG, QES_POS(kFieldModule),
                        StrVector().Add(table).Add(field), nullptr);
    value = int32_t(uint32_t(value) * 10u + uint32_t(text[i] - '0'));
  }
  return value;
}

double AsDouble(const FieldDesc& desc, const std::string& text, const std::string& table,
                const std::string& field) {
  if (desc.type == 'g' || desc.type == 'k' || IsLongText(desc))
    throw DbDescError(kErrBadFieldOperation, QES_POS(kFieldModule),
                      StrVector().Add(table).Add(field), nullptr);
  if (desc.type == 'c') return static_cast<signed char>(AsChar(text));
  return ReadDouble(text);
}

bool IsComparable(const FieldDesc& desc) {
  switch (desc.type) {
    case 'F':
    case 'c':
    case 'f':
    case 'i':
    case 'l':
    case 's': return true;
    default: return false;
  }
}

void RefuseComparison(const std::string& table, const std::string& field) {
  throw DbDescError(kErrBadFieldOperation, QES_POS(kCompareModule),
                    StrVector().Add(table).Add(field), nullptr);
}

int Compare(const FieldDesc& desc, const std::string& a, const std::string& b,
            const std::string& table, const std::string& field) {
  const bool asUnsigned = (desc.flags & FieldDesc::kUnsigned) == FieldDesc::kUnsigned;
  switch (desc.type) {
    case 'F': return Sign(ReadDouble(a), ReadDouble(b));
    case 'c':
      if (desc.length <= 1)
        return Sign(static_cast<signed char>(AsChar(a)), static_cast<signed char>(AsChar(b)));
      {
        const int c = ::Compare(a, b, nullptr, true);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
      }
    case 'f': return Sign(ReadFloat(a), ReadFloat(b));
    case 'i':
    case 'l':
      if (asUnsigned) return Sign(uint32_t(ParseDecimal(a)), uint32_t(ParseDecimal(b)));
      return Sign(int32_t(uint32_t(ParseDecimal(a))), int32_t(uint32_t(ParseDecimal(b))));
    case 's':
      if (asUnsigned) return Sign(uint16_t(ParseDecimal(a)), uint16_t(ParseDecimal(b)));
      return Sign(int16_t(uint16_t(ParseDecimal(a))), int16_t(uint16_t(ParseDecimal(b))));
    default: RefuseComparison(table, field);
  }
}

std::string RawToText(const FieldDesc& desc, const void* bytes, const std::string& table,
                      const std::string& field) {
  const char* p = static_cast<const char*>(bytes);
  switch (desc.type) {
    case 'F':
    case 'f': return ToText(RealOf(desc, p), -1);
    case 'c':
      if ((desc.flags & FieldDesc::kUnsigned) == FieldDesc::kUnsigned) break;
      if (desc.length < 2) return p[0] == '\0' ? std::string() : std::string(1, p[0]);
      return std::string(p, strnlen(p, size_t(desc.length)));
    case 'd':
    case 'i':
    case 'l':
    case 's': return ToText(static_cast<long long>(IntegerOf(desc, p)), 10);
    default: break;
  }
  throw DbDescError(kErrBadFieldOperation, QES_POS(kFieldModule), StrVector().Add(table).Add(field),
                    nullptr);
}

}  // namespace dbdesc_field
