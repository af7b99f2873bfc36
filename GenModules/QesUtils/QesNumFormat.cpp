#include "QesUtils/QesNumFormat.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "QesUtils/QesExcept.h"
#include "QesUtils/QesLocale.h"
#include "QesUtils/QesStrFunc.h"

namespace {

const char kModule[] = "GenModules\\QesUtils\\QesUtils";

std::map<std::string, QesNumFormat>& FormatCache() {
  // Built on first use; std::map never moves its nodes on insert and nothing here erases an entry,
  // so pointers returned by GetNumFormat stay valid.
  static std::map<std::string, QesNumFormat> cache;
  return cache;
}

// A null loc reads the global locale's record through GetNumFormat(loc, ""); the monetary flag
// picks which half supplies the point.
char DecimalPoint(const std::locale* loc, bool monetary) {
  const QesNumFormat* f = GetNumFormat(loc, "");
  return monetary ? f->monetary.decimalPoint : f->numeric.decimalPoint;
}

// Used below as the point that snprintf writes and strtod reads; with the global locale classic
// its record is the "C" defaults, so this is '.'.
char DefaultMonetaryPoint() { return DecimalPoint(nullptr, true); }

std::string PointText(char point) { return point == '\0' ? std::string() : std::string(1, point); }

// Reads the locale's items in order, stopping at the first that fails.
void ReadFormat(LCID id, bool throwOnError, QesNumFormat* f) {
  // A nonzero result ends the read, so every item after a failed one keeps the empty value of a
  // default-constructed record.
  if (LocaleInfoChar(id, LOCALE_SDECIMAL, &f->numeric.decimalPoint, throwOnError) != 0) return;
  if (LocaleInfoChar(id, LOCALE_STHOUSAND, &f->numeric.thousandsSeparator, throwOnError) != 0)
    return;
  if (LocaleInfoString(id, LOCALE_SGROUPING, f->numeric.grouping, throwOnError) != 0) return;
  if (LocaleInfoChar(id, LOCALE_SMONDECIMALSEP, &f->monetary.decimalPoint, throwOnError) != 0)
    return;
  if (LocaleInfoChar(id, LOCALE_SMONTHOUSANDSEP, &f->monetary.thousandsSeparator, throwOnError) !=
      0)
    return;
  if (LocaleInfoString(id, LOCALE_SMONGROUPING, f->monetary.grouping, throwOnError) != 0) return;
  if (LocaleInfoString(id, LOCALE_SPOSITIVESIGN, f->positiveSign, throwOnError) != 0) return;
  LocaleInfoString(id, LOCALE_SNEGATIVESIGN, f->negativeSign, throwOnError);
}

// A leading sign taken off text.
std::string TakeSign(std::string& text) {
  // "-1.5" returns "-" and leaves "1.5"; text without a leading sign returns "" and stays
  // unchanged.
  if (text.empty() || (text[0] != '-' && text[0] != '+')) return std::string();
  std::string sign(1, text[0]);
  text.erase(0, 1);
  return sign;
}

[[noreturn]] void ThrowInvalid(const std::string& text) {
  throw QesExceptBaseArg(13, QES_POS(kModule), StrVector(text), nullptr);
}

// Digits with the sign and range rules of the platform's strtol/strtoul.
struct Parsed {
  bool negative = false;
  bool overflow = false;
  // Pinned at UINT32_MAX + 1 once exceeded, so the next multiplication by 10 stays far inside 64
  // bits however many digits follow.
  uint64_t magnitude = 0;
  // Characters used, counting leading whitespace and the sign; 0 when no digit was found.
  short consumed = 0;
};

Parsed ParseDecimal(const std::string& s) {
  Parsed r;
  const char* p = s.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') r.negative = *p++ == '-';
  const char* digits = p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    r.magnitude = r.magnitude * 10 + unsigned(*p - '0');
    // "99999999999" crosses the limit at its tenth digit; the remaining digits only keep the
    // pinned value.
    if (r.magnitude > UINT32_MAX) {
      r.overflow = true;
      r.magnitude = uint64_t(UINT32_MAX) + 1;
    }
  }
  // No digit after the optional space and sign resets everything, so "-" or "  " give value 0 and
  // consumed 0.
  if (p == digits) return Parsed();
  r.consumed = short(p - s.c_str());
  return r;
}

int32_t SignedOf(const Parsed& p) {
  // Clamps to the int32 range: "-2147483648" gives INT32_MIN exactly, "-3000000000" also
  // INT32_MIN, "2147483648" gives INT32_MAX; below 2^31 the negation fits.
  if (p.negative) return p.magnitude >= uint64_t(1) << 31 ? INT32_MIN : -int32_t(p.magnitude);
  return p.magnitude > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(p.magnitude);
}

uint32_t UnsignedOf(const Parsed& p) {
  // Overflow gives UINT32_MAX even with a minus sign; otherwise a minus wraps modulo 2^32, so "-1"
  // gives 4294967295.
  if (p.overflow) return UINT32_MAX;
  const uint32_t v = uint32_t(p.magnitude);
  return p.negative ? uint32_t(0u - v) : v;
}

// Only '0'-'9' and upper-case 'A'-'F' count as digits; a lower-case letter or a digit not below
// radix ends the scan, so octal "18" reads 1. The sum wraps in uint32_t before the int conversion.
int RadixToInt(const char* s, unsigned radix) {
  if (s == nullptr) return 0;
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  uint32_t value = 0;
  for (;; ++s) {
    unsigned digit;
    if (*s >= '0' && *s <= '9')
      digit = unsigned(*s - '0');
    else if (*s >= 'A' && *s <= 'F')
      digit = unsigned(*s - 'A' + 10);
    else
      break;
    if (digit >= radix) break;
    value = value * radix + digit;
  }
  return int(negative ? 0u - value : value);
}

}  // namespace

void QesNumFormat::SetDefaults(int which) {
  // Any other value of which leaves the record unchanged.
  if (which == 0 || which == 2) {
    numeric.decimalPoint = '.';
    numeric.thousandsSeparator = ',';
    numeric.grouping = "3";
    trueName = "true";
    falseName = "false";
  }
  if (which == 1 || which == 2) {
    monetary.decimalPoint = '.';
    monetary.thousandsSeparator = ',';
    monetary.grouping = "3";
    positiveSign.clear();
    negativeSign = "-";
  }
}

const QesNumFormat* GetNumFormat(const char* localeName, bool throwOnError) {
  // A null name is looked up as "".
  const std::string name = localeName != nullptr ? localeName : "";
  std::map<std::string, QesNumFormat>& cache = FormatCache();
  auto it = cache.find(name);
  if (it != cache.end()) return &it->second;

  QesNumFormat f;
  // The classic name never reaches the platform lookup.
  if (name == "C") {
    f.SetDefaults(2);
    return &cache.emplace(name, f).first->second;
  }
  const LCID id = LocaleIdFromName(name.c_str());
  if (id != 0) {
    ReadFormat(id, throwOnError, &f);
    // The locale items read above do not include truth names, so they are set here for every
    // platform-read locale.
    f.trueName = "true";
    f.falseName = "false";
    return &cache.emplace(name, f).first->second;
  }
  // The entry is cached under the resolved name, not the unmatched one, so each later call with
  // that name repeats the lookup. Falling back to "C" when the user's name is itself the unmatched
  // name ends the recursion.
  const std::string user = GetLocaleName(true, false, false);
  return GetNumFormat(user != name ? user.c_str() : "C", throwOnError);
}

const QesNumFormat* GetNumFormat(const std::locale* loc, const char* name) {
  std::string localeName;
  // A given loc wins over name; std::locale(name) can throw std::runtime_error for an unknown
  // name, and the record read itself passes throwOnError false.
  if (loc != nullptr)
    localeName = loc->name();
  else if (name != nullptr && name[0] != '\0')
    localeName = std::locale(name).name();
  else
    localeName = std::locale().name();
  return GetNumFormat(localeName.c_str(), false);
}

std::string GetLocaleName(bool user, bool iso639, bool throwOnError) {
  return LocaleLanguageName(user ? LOCALE_USER_DEFAULT : LOCALE_SYSTEM_DEFAULT, iso639,
                            throwOnError);
}

std::string ToString(double x, int decimals, char decimalPoint) {
  // Zero, denormals and NaN all become +0; only infinities pass the two range checks below.
  if (std::isnan(x) || std::fabs(x) < DBL_MIN) x = 0;
  if (x > DBL_MAX) throw QesExceptBaseArg(10, QES_POS(kModule), StrVector(), nullptr);
  if (x < -DBL_MAX) throw QesExceptBaseArg(11, QES_POS(kModule), StrVector(), nullptr);
  // Every negative count is the free form: a count below -1 would leave no
  // significant digit to write.
  if (decimals < 0) decimals = -1;
  int precision = DBL_DIG;
  if (decimals >= 0) {
    int digits = 0;
    // Counts integer digits: 123.4 gives 3, any |x| below 1 gives 0, so there decimals becomes the
    // count of significant digits. With x = 123.456 and decimals 2 the precision is 5 and %g
    // writes "123.46".
    for (double v = std::fabs(x); v >= 1; v /= 10) ++digits;
    precision = digits + decimals;
    // 1e14 with 2 decimals has 15 integer digits, so precision 17 exceeds DBL_DIG and raises code
    // 10.
    if (precision > DBL_DIG)
      throw QesExceptBaseArg(
          10, QES_POS(kModule),
          StrVector().Add("ToString (Radix > DBL_DIG)").Add(precision).Add(DBL_DIG), nullptr);
  }
  char buf[64];
  // %g switches to exponent form for very large or small values: 1e20 in free form gives "1e+20",
  // which FromScientific below expands to "1" and 20 zeros.
  std::snprintf(buf, sizeof buf, "%.*g", precision, x);
  std::string text = buf;
  const size_t point = text.find(DefaultMonetaryPoint());
  if (point != std::string::npos) text[point] = decimalPoint;
  text = FromScientific(text, decimalPoint, nullptr);
  // For x = 0.5 and decimals 0, "%.0g" writes "0.5" and the cut at the point leaves "0".
  return PadDecimals(text, decimals, decimalPoint);
}

std::string ToString(double x, int decimals, const std::locale* loc, bool monetary) {
  return ToString(x, decimals, DecimalPoint(loc, monetary));
}

std::string PadDecimals(const std::string& text, int decimals, char decimalPoint) {
  // Only pads, never shortens: "12.345" with 2 stays "12.345", while "12" with 2 becomes "12.00"
  // and "12.5" with 3 becomes "12.500".
  if (decimals < 0) return text;
  const size_t point = text.find(decimalPoint);
  if (decimals == 0) return point == std::string::npos ? text : text.substr(0, point);
  std::string r = text;
  if (point == std::string::npos) r += decimalPoint;
  const size_t have = r.size() - r.find(decimalPoint) - 1;
  if (have < size_t(decimals)) r.append(size_t(decimals) - have, '0');
  return r;
}

std::string PadDecimals(const std::string& text, int decimals, const std::locale* loc,
                        bool monetary) {
  return PadDecimals(text, decimals, DecimalPoint(loc, monetary));
}

std::string PadDecimals(const std::string& text, int decimals) {
  return PadDecimals(text, decimals, DefaultMonetaryPoint());
}

double ToDouble(const std::string& text, const std::string& decimalSep, int* decimals) {
  std::string t = text;
  // Every occurrence of the separator becomes the C library's current decimal point, so atof reads
  // it.
  if (!decimalSep.empty()) t = Replace(text, decimalSep, std::localeconv()->decimal_point);
  if (decimals != nullptr) {
    const size_t at = decimalSep.empty() ? std::string::npos : text.find(decimalSep);
    *decimals = at == std::string::npos ? 0 : int(text.size() - at - decimalSep.size());
  }
  return std::atof(t.c_str());
}

double ToDouble(const std::string& text, const char* decimalSep, int* decimals) {
  return ToDouble(text, std::string(decimalSep != nullptr ? decimalSep : ""), decimals);
}

double ToDouble(const std::string& text, const std::locale* loc, bool monetary, int* decimals) {
  return ToDouble(text, PointText(DecimalPoint(loc, monetary)), decimals);
}

double ToDouble(const std::string& text, bool monetary, int* decimals) {
  return ToDouble(text, static_cast<const std::locale*>(nullptr), monetary, decimals);
}

double ToDouble(const std::string& text, short* consumed, const std::string& decimalSep,
                int* sepPos) {
  std::string t = text;
  // Unlike the atof form, the point written in is the default monetary point, and *consumed is
  // measured in this rewritten text.
  if (!decimalSep.empty()) t = Replace(text, decimalSep, PointText(DefaultMonetaryPoint()));
  if (sepPos != nullptr) {
    const size_t at = decimalSep.empty() ? std::string::npos : text.find(decimalSep);
    *sepPos = at == std::string::npos ? 0 : int(at);
  }
  char* end = nullptr;
  const double value = std::strtod(t.c_str(), &end);
  if (consumed != nullptr) *consumed = short(end - t.c_str());
  return value;
}

double ToDouble(const std::string& text, short* consumed, const char* decimalSep, int* sepPos) {
  return ToDouble(text, consumed, std::string(decimalSep != nullptr ? decimalSep : ""), sepPos);
}

double ToDouble(const std::string& text, short* consumed, const std::locale* loc, bool monetary,
                int* sepPos) {
  return ToDouble(text, consumed, PointText(DecimalPoint(loc, monetary)), sepPos);
}

double ToDouble(const std::string& text, short* consumed, bool monetary, int* sepPos) {
  return ToDouble(text, consumed, static_cast<const std::locale*>(nullptr), monetary, sepPos);
}

std::string SplitDecimal(const std::string& text, std::string* fraction) {
  // "12.5" gives "12" with fraction "5", ".5" gives "0" with "5", and "12" gives "12" with "".
  const size_t at = text.find(DefaultMonetaryPoint());
  if (fraction != nullptr)
    *fraction = at == std::string::npos ? std::string() : text.substr(at + 1);
  if (at == std::string::npos) return text;
  return at == 0 ? "0" : text.substr(0, at);
}

int ToInt(const std::string& s, short* consumed) {
  const Parsed p = ParseDecimal(s);
  *consumed = p.consumed;
  return SignedOf(p);
}

long ToLong(const std::string& s, short* consumed) {
  const Parsed p = ParseDecimal(s);
  *consumed = p.consumed;
  // Clamped to the 32-bit range whatever the width of long.
  return SignedOf(p);
}

unsigned ToUInt(const std::string& s, short* consumed) {
  const Parsed p = ParseDecimal(s);
  *consumed = p.consumed;
  return UnsignedOf(p);
}

unsigned long ToULong(const std::string& s, short* consumed) {
  const Parsed p = ParseDecimal(s);
  *consumed = p.consumed;
  return UnsignedOf(p);
}

long ToLong(const std::string& s) { return SignedOf(ParseDecimal(s)); }

int HexToInt(const char* s) { return RadixToInt(s, 16); }

int OctToInt(const char* s) { return RadixToInt(s, 8); }

std::string ToScientific(const std::string& text, char decimalPoint, const std::locale* classLoc) {
  // Text that already has an exponent is returned unchecked.
  if (text.find_first_of("eE") != std::string::npos) return text;
  const std::string& digits = text;
  const size_t point = digits.find(decimalPoint);
  const bool valid = point == std::string::npos
                         ? IsDigits(digits, 0, kToEnd, classLoc)
                         : point > 0 && point + 1 < digits.size() &&
                               IsDigits(digits, 0, unsigned(point), classLoc) &&
                               IsDigits(digits, unsigned(point + 1), kToEnd, classLoc);
  if (!valid) ThrowInvalid(text);

  // f stops at the first significant digit, skipping leading zeros and the point; all zeros give
  // "0.0e+0".
  size_t f = 0;
  while (f < digits.size() && (digits[f] == decimalPoint || digits[f] == '0')) ++f;
  if (f == digits.size()) return std::string("0") + decimalPoint + "0e+0";
  char buf[32];
  std::string r = std::string(1, digits[f]) + decimalPoint;
  if (point == std::string::npos) {
    const size_t last = digits.find_last_not_of('0');
    // "1200" keeps digits up to the last nonzero one, giving "1.2" and exponent 4 - 0 - 1 = 3.
    r += digits.substr(f + 1, last - f);
    std::snprintf(buf, sizeof buf, "e%+d", int(digits.size() - f - 1));
  } else if (point < f) {
    r += digits.substr(f + 1);
    // "0.0012" has point 1 and f 4, giving "1.2e-3".
    std::snprintf(buf, sizeof buf, "e%+d", int(point) - int(f));
  } else {
    r += digits.substr(f + 1, point - f - 1) + digits.substr(point + 1);
    // "123.45" has point 3 and f 0, giving "1.2345" and exponent 3 - 0 - 1 = 2.
    std::snprintf(buf, sizeof buf, "e%+d", int(point - f - 1));
  }
  return r + buf;
}

std::string ToScientific(const std::string& text, const std::locale* loc, bool monetary) {
  return ToScientific(text, DecimalPoint(loc, monetary), nullptr);
}

// Beyond the exponents of the smallest and the largest double.
const long kMaxDecimalExponent = 400;

std::string FromScientific(const std::string& text, char decimalPoint,
                           const std::locale* classLoc) {
  const size_t e = text.find_first_of("eE");
  if (e == std::string::npos) return text;
  const std::string exponent = text.substr(e + 1);
  // The exponent is digits alone, or one punctuation character followed by digits.
  const bool valid = IsDigits(exponent, 0, kToEnd, classLoc) ||
                     (exponent.size() > 1 && IsPuncts(exponent, 0, 1, classLoc) &&
                      IsDigits(exponent, 1, kToEnd, classLoc));
  if (!valid) ThrowInvalid(text);
  // No double has an exponent near the limit; a larger one would only spell
  // out an absurd run of zeros (or overflow the reading).
  const size_t significant =
      exponent.find_first_not_of("0", exponent[0] == '+' || exponent[0] == '-' ? 1 : 0);
  // More than four significant exponent digits are refused before atol runs, so the read cannot
  // overflow; leading zeros such as "e+00012" are not counted.
  if (significant != std::string::npos && exponent.size() - significant > 4) ThrowInvalid(text);
  const long n = std::atol(exponent.c_str());
  if (std::labs(n) > kMaxDecimalExponent) ThrowInvalid(text);
  // The sign stays in front; the expansion works on the digits alone.
  std::string mantissa = text.substr(0, e);
  const std::string sign = TakeSign(mantissa);
  const size_t point = mantissa.find(decimalPoint);
  std::string r;
  if (n < 0) {
    std::string digits = mantissa;
    if (point != std::string::npos) digits.erase(point, 1);
    // "1.5e-3" drops the point to "15" and prefixes "0." and two zeros, giving "0.0015".
    r = std::string("0") + decimalPoint + std::string(size_t(-n - 1), '0') + digits;
  } else if (n == 0) {
    r = mantissa;
  } else if (point == std::string::npos) {
    // "12e+2" gives "1200".
    r = mantissa + std::string(size_t(n), '0');
  } else {
    const std::string behind = mantissa.substr(point + 1);
    const size_t d = behind.size();
    // Only the first mantissa character stands before the point, as in %g and ToScientific output:
    // "1.2345e+2" gives "123.45", "1.5e+3" gives "1500".
    r = mantissa.substr(0, 1);
    if (size_t(n) < d)
      r += behind.substr(0, size_t(n)) + decimalPoint + behind.substr(size_t(n));
    else
      r += behind + std::string(size_t(n) - d, '0');
  }
  return sign + r;
}

std::string FromScientific(const std::string& text, const std::locale* loc, bool monetary) {
  return FromScientific(text, DecimalPoint(loc, monetary), nullptr);
}
