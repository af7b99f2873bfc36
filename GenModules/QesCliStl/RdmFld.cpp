/*
 * Gives typed reads and writes of one table field, either bound to a descriptor's dictionary entry
 * or standalone with only a type and length. A bound field reads its value as text through the
 * descriptor, except where DirectBytes finds the field's bytes inside the table's record buffer;
 * integers and one-byte characters are then read and written there directly. The number or byte
 * last taken this way is remembered as pending, and TakePendingText can turn it into the matching
 * text. Setters fall back to the text path when the direct path refuses a value.
 */
#include "qesclistl/rdmfld.h"

#include <cstring>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescField.h"
#include "QesCliStl/DbIds.h"
#include "QesCliStl/RdmBlob.h"
#include "QesCliStl/RdmTable.h"
#include "QesUtils/QesNumFormat.h"
#include "QesUtils/QesStrFunc.h"
#include "qesdbcli.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\RdmFld";

FieldDesc ZeroFieldDesc() {
  FieldDesc d;
  std::memset(&d, 0, sizeof d);
  return d;
}

FieldSqlInfo ZeroSqlInfo() {
  FieldSqlInfo s;
  std::memset(&s, 0, sizeof s);
  return s;
}

// The decimal value of a text as a 32-bit number, as the tablespace reads
// its numbers, so that unsigned values above 2^31 keep their bits.
int32_t Decimal32(const std::string& text) {
  // The parsed value is cut to 32 bits and reinterpreted as signed, so a value of 4294967295 keeps
  // the bits 0xFFFFFFFF and reads as -1.
  return int32_t(uint32_t(dbdesc_field::ParseDecimal(text)));
}

// Up to ten decimal digits: 1 with the value, 0 for a character that is no
// digit, -1 for an eleventh digit.
int ParseDecimal(const char* text, int32_t* out) {
  uint32_t value = 0;
  // Looks at indices 0 to 10 at most; a NUL at any of them ends the text, so "" gives 1 with the
  // value 0.
  for (int i = 0; i < 11; ++i) {
    const char c = text[i];
    if (c == '\0') {
      *out = int32_t(value);
      return 1;
    }
    if (c < '0' || c > '9') return 0;
    // Only a digit can reach this point at index 10, so "12345678901" returns -1 before its
    // eleventh digit is added.
    if (i == 10) return -1;
    value = value * 10u + uint32_t(c - '0');
  }
  return -1;
}

// The bytes of a bound field in its table's record buffer, when the buffer
// holds its value of valueSize bytes (or its length) there; null for the
// text path, which reports a missing buffer or a field the record cannot
// hold as it always has.
uint8_t* FieldInRecord(DbDesc* desc, int fieldId, int offset, int length, int valueSize) {
  int size = 0;
  uint8_t* record = desc->RecordBytes(dbids::TableIndexOfField(fieldId), &size);
  // The bytes needed are the larger of the value size and the field length; for example, an 's'
  // field at offset 10 with length 2 needs the record to be at least 12 bytes long.
  const int end = offset + (valueSize > length ? valueSize : length);
  if (record == nullptr || offset < 0 || end > size) return nullptr;
  return record + offset;
}

}  // namespace

namespace rdmfld_detail {

int CollateNoCase(const std::string& a, const std::string& b) {
  // Only the sign of ::Compare's result is kept, so callers see nothing but -1, 0 or 1.
  const int c = ::Compare(a, b, nullptr, true);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace rdmfld_detail

RdmFld::RdmFld()
    : cmpFld_(nullptr),
      desc_(nullptr),
      fieldId_(-1),
      fieldDesc_(ZeroFieldDesc()),
      standalone_(true),
      sqlInfo_(ZeroSqlInfo()),
      pending_(kNoPending),
      pendingValue_(0),
      recordOffset_(-1) {}

RdmFld::RdmFld(const std::string& table, const std::string& field, char type, short length,
               bool raw)
    : RdmFld() {
  table_ = table;
  field_ = field;
  // For numbers the type fixes the width ('F' 8 bytes, 'd', 'f', 'i' and 'l' 4, 's' 2), so the
  // given length only counts for 'c', where it must not be zero; any other type raises.
  switch (type) {
    case 'F': length = 8; break;
    case 'd':
    case 'f':
    case 'i':
    case 'l': length = 4; break;
    case 's': length = 2; break;
    case 'c':
      if (length == 0) Fail(kErrBadFieldOperation, __LINE__);
      break;
    default: Fail(kErrBadFieldOperation, __LINE__);
  }
  fieldDesc_.type = type;
  fieldDesc_.length = length;
  // raw marks the field kUnsigned, which for a character field keeps a NUL byte as a one-character
  // text in TakePendingText.
  if (raw) fieldDesc_.flags = FieldDesc::kUnsigned;
}

RdmFld::RdmFld(DbDesc* desc, const std::string& table, const std::string& field, bool standalone)
    : RdmFld() {
  table_ = table;
  field_ = field;
  // Without a database there is no dictionary to bind to.
  if (desc == nullptr)
    throw DbDescError(kErrNotInitialized, QES_POS(kModule), StrVector(), nullptr);
  fieldId_ = desc->GetFieldId(table, field);
  // An unknown table or field gives -1 and raises kErrNoField with the table and field names as
  // its arguments.
  if (fieldId_ == -1) Fail(kErrNoField, __LINE__);
  desc_ = desc;
  fieldDesc_ = desc->GetFieldDesc(fieldId_);
  sqlInfo_ = desc->GetFieldSqlInfo(fieldId_);
  // The offset in the record buffer is the dictionary offset minus the table's data offset; a
  // field at 120 in a table whose data start at 100 sits at byte 20.
  recordOffset_ = int(fieldDesc_.offset) -
                  int(desc->GetTableDescByIndex(dbids::TableIndexOfField(fieldId_)).dataOffset);
  standalone_ = standalone;
}

RdmFld::RdmFld(RdmTable& table, const std::string& field, bool standalone)
    : RdmFld(table.GetDescNoCheck(), table.GetName(), field, standalone) {}

RdmFld::RdmFld(const RdmFld& other) : RdmFld() { *this = other; }

RdmFld& RdmFld::operator=(const RdmFld& other) {
  if (this == &other) return *this;
  // The comparison field is never copied: the old one is deleted and a later CmpFld makes a fresh
  // one, so no two fields own the same one.
  delete cmpFld_;
  cmpFld_ = nullptr;
  desc_ = other.desc_;
  table_ = other.table_;
  field_ = other.field_;
  fieldId_ = other.fieldId_;
  fieldDesc_ = other.fieldDesc_;
  sqlInfo_ = other.sqlInfo_;
  standalone_ = other.standalone_;
  value_ = other.value_;
  pending_ = other.pending_;
  pendingValue_ = other.pendingValue_;
  recordOffset_ = other.recordOffset_;
  return *this;
}

RdmFld::~RdmFld() { delete cmpFld_; }

void RdmFld::Fail(int code, int line) const {
  // The position carries the caller's line, and the arguments carry the table and field names.
  throw DbDescError(code, QesErrPos(kModule, "NULL", line), StrVector().Add(table_).Add(field_),
                    nullptr);
}

void RdmFld::CheckReadable(int line) const {
  // Every typed read passes through here, so 'g' and 'k' fields refuse them all.
  if (fieldDesc_.type == 'g' || fieldDesc_.type == 'k') Fail(kErrBadFieldOperation, line);
}

const std::string& RdmFld::Refresh() {
  // A bound field takes the descriptor's text and forgets any pending value; an unbound one turns
  // its pending value into text instead.
  if (IsBound()) {
    value_ = desc_->GetFieldString(fieldId_);
    pending_ = kNoPending;
  } else {
    TakePendingText();
  }
  return value_;
}

uint8_t* RdmFld::DirectBytes(bool integer) {
  int valueSize = 1;
  // Integer access needs an integer field, 2 bytes wide for 's' and 4 otherwise; character access
  // needs a 'c' field that is not a long text, read as one byte. An unbound field, or a record too
  // short for the bytes, gives null either way.
  if (integer) {
    if (!dbdesc_field::IsInteger(fieldDesc_)) return nullptr;
    valueSize = fieldDesc_.type == 's' ? 2 : 4;
  } else if (fieldDesc_.type != 'c' || IsLongText()) {
    return nullptr;
  }
  if (!IsBound()) return nullptr;
  return FieldInRecord(desc_, fieldId_, recordOffset_, fieldDesc_.length, valueSize);
}

bool RdmFld::ReadInteger(int64_t& number) {
  const uint8_t* p = DirectBytes(true);
  if (p == nullptr) return false;
  number = dbdesc_field::IntegerOf(fieldDesc_, p);
  pending_ = kPendingNumber;
  pendingValue_ = number;
  return true;
}

bool RdmFld::WriteInteger(long long number, int bits) {
  uint8_t* p = DirectBytes(true);
  // A value that StoreSetterValue refuses returns false so that SetWhole uses text; on success the
  // pending value is read back from the stored bytes rather than taken from the argument.
  if (p == nullptr || !dbdesc_field::StoreSetterValue(fieldDesc_, number, bits, p)) return false;
  pending_ = kPendingNumber;
  pendingValue_ = dbdesc_field::IntegerOf(fieldDesc_, p);
  return true;
}

// The text the record would have given for the number or byte last taken
// directly, as DbDesc::FieldToString makes it.
void RdmFld::TakePendingText() {
  if (pending_ == kPendingNumber) {
    value_ = ToText(static_cast<long long>(pendingValue_), 10);
  } else if (pending_ == kPendingByte) {
    const char c = char(pendingValue_);
    const bool raw = (fieldDesc_.flags & FieldDesc::kUnsigned) == FieldDesc::kUnsigned;
    // A NUL byte gives an empty text unless the field is kUnsigned; byte 0x41 gives "A".
    value_ = raw || c != '\0' ? std::string(1, c) : std::string();
  }
  pending_ = kNoPending;
}

char RdmFld::ReadChar() {
  const uint8_t* p = DirectBytes(false);
  // Without direct bytes the first character of the refreshed text is used, or '\0' when that text
  // is empty.
  if (p == nullptr) {
    const std::string& text = Refresh();
    return text.empty() ? '\0' : text[0];
  }
  pending_ = kPendingByte;
  pendingValue_ = p[0];
  return char(p[0]);
}

RdmFld& RdmFld::CmpFld() {
  // Made on first use and owned by this field until its destructor or an assignment deletes it.
  if (cmpFld_ == nullptr) cmpFld_ = new RdmFld();
  return *cmpFld_;
}

// --- Reading ---------------------------------------------------------------

long RdmFld::AsLong() {
  CheckReadable(__LINE__);
  int64_t number;
  // Keeps the low 32 bits as a signed number, so a number of 4294967295 gives -1.
  if (ReadInteger(number)) return int32_t(uint32_t(number));
  // A one-byte character field gives its byte as a signed char, so 0xFF reads as -1.
  if (fieldDesc_.type == 'c' && !IsLongText()) return static_cast<signed char>(ReadChar());
  const std::string& text = Refresh();
  if (fieldDesc_.type != 'c') return Decimal32(text);
  int32_t value = 0;
  // A text field must be all digits: up to ten give the number, an eleventh raises
  // QESDB_NAME_TOO_LONG, any other character raises kErrBadFieldOperation, and "" gives 0.
  switch (ParseDecimal(text.c_str(), &value)) {
    case 1: return value;
    case -1: Fail(QESDB_NAME_TOO_LONG, __LINE__);
    default: Fail(kErrBadFieldOperation, __LINE__);
  }
}

int RdmFld::AsInt() {
  CheckReadable(__LINE__);
  // Unlike AsLong, a long text is refused outright, and a short 'c' field gives its byte rather
  // than a parsed number.
  if (IsLongText()) Fail(kErrBadFieldOperation, __LINE__);
  if (fieldDesc_.type == 'c') return static_cast<signed char>(ReadChar());
  int64_t number;
  if (ReadInteger(number)) return int32_t(uint32_t(number));
  return Decimal32(Refresh());
}

short RdmFld::AsShort() {
  CheckReadable(__LINE__);
  if (IsLongText()) Fail(kErrBadFieldOperation, __LINE__);
  if (fieldDesc_.type == 'c') return static_cast<signed char>(ReadChar());
  int64_t number;
  if (ReadInteger(number)) return int16_t(uint16_t(number));
  // A text value keeps only its low 16 bits; for example, 70000 gives 4464.
  return int16_t(uint16_t(uint32_t(Decimal32(Refresh()))));
}

float RdmFld::AsFloat() {
  // A float field's text is read as a float in one rounding.
  if (fieldDesc_.type != 'f') return dbdesc_field::RoundToFloat(AsDouble());
  return dbdesc_field::ReadFloat(Refresh());
}

double RdmFld::AsDouble() {
  CheckReadable(__LINE__);
  if (IsLongText()) Fail(kErrBadFieldOperation, __LINE__);
  if (fieldDesc_.type == 'c') return static_cast<signed char>(ReadChar());
  // A 32-bit number's decimal text reads back as exactly that number.
  int64_t number;
  if (ReadInteger(number)) return double(number);
  return dbdesc_field::ReadDouble(Refresh());
}

char RdmFld::AsChar() {
  CheckReadable(__LINE__);
  // Any other field gives the first character of its text, or '\0' when the text is empty.
  if (fieldDesc_.type == 'c' && !IsLongText()) return ReadChar();
  const std::string& text = Refresh();
  return text.empty() ? '\0' : text[0];
}

const char* RdmFld::AsCStr() {
  CheckReadable(__LINE__);
  // A blob text field reads its blob rather than the field's own text; a missing blob leaves the
  // value empty.
  if (IsBlobText()) {
    RdmBlobFld blob(desc_, table_, field_);
    if (!blob.ReadString(value_)) value_.clear();
    pending_ = kNoPending;
  } else {
    Refresh();
  }
  return value_.c_str();
}

std::string RdmFld::AsString() { return AsCStr(); }

// --- Writing ---------------------------------------------------------------

RdmFld& RdmFld::SetText(const std::string& text) {
  // An unbound field only keeps the text locally.
  if (IsBound()) desc_->SetFieldString(fieldId_, text);
  value_ = text;
  pending_ = kNoPending;
  return *this;
}

// A number that does not fit the field takes the text path, which reports it.
RdmFld& RdmFld::SetWhole(long long value, int bits) {
  return WriteInteger(value, bits) ? *this : SetText(ToText(value, 10));
}

// The platform's long is 32 bits wide, as the field objects' getter reads it.
RdmFld& RdmFld::SetLong(long value) { return SetWhole(value, 32); }
RdmFld& RdmFld::SetInt(int value) { return SetWhole(value, 32); }
RdmFld& RdmFld::SetShort(short value) { return SetWhole(value, 16); }
// Real values always go through text, never through the record bytes.
RdmFld& RdmFld::SetFloat(float value) { return SetText(ToText(double(value), -1)); }
RdmFld& RdmFld::SetDouble(double value) { return SetText(ToText(value, -1)); }

RdmFld& RdmFld::SetChar(char value) {
  // The one-character text of a byte stores that byte; "" stores 0.
  uint8_t* p = DirectBytes(false);
  if (p == nullptr) return SetText(value == '\0' ? std::string() : std::string(1, value));
  p[0] = uint8_t(value);
  // The kept text mirrors the stored byte (empty for 0, one character otherwise), and no pending
  // byte remains.
  value_.assign(value == '\0' ? 0 : 1, value);
  pending_ = kNoPending;
  return *this;
}

RdmFld& RdmFld::SetString(const char* text) {
  const std::string s = text == nullptr ? std::string() : std::string(text);
  if (!IsBound()) {
    value_ = s;
    pending_ = kNoPending;
  } else if (sqlInfo_.sqltype == kSqlBlobText) {
    RdmBlobFld blob(desc_, table_, field_);
    if (dbdesc_field::BlobIdOf(fieldDesc_, Refresh(), table_, field_) == -1)
      blob.WriteString(s);
    else
      blob.ReplaceString(s);
  } else {
    desc_->SetFieldString(fieldId_, s);
  }
  return *this;
}

void RdmFld::CheckComparable() const {
  if (!dbdesc_field::IsComparable(fieldDesc_)) dbdesc_field::RefuseComparison(table_, field_);
}

void RdmFld::SetComparand(const std::string& text) {
  CheckComparable();
  dbdesc_field::Criterion criterion;
  const int code = criterion.Set(fieldDesc_, text);
  // A positive code from the criterion raises; the kept comparand is the text the criterion gives
  // back.
  if (code > 0) Fail(code, __LINE__);
  value_ = criterion.Text();
  pending_ = kNoPending;
}

bool RdmFld::MatchesComparand(RdmFld& comparand) {
  // A character field's comparand is the text its setter stores, compared
  // as two fields compare (a blob text by its blob's text).
  if (fieldDesc_.type == 'c') return Compare(comparand, false) == 0;
  dbdesc_field::Criterion criterion;
  criterion.Set(fieldDesc_, comparand.value_);
  const uint8_t* bytes = IsBound()
                             ? FieldInRecord(desc_, fieldId_, recordOffset_, fieldDesc_.length,
                                             dbdesc_field::ValueSize(fieldDesc_))
                             : nullptr;
  // Other fields are matched on their record bytes when the buffer holds them, and otherwise on
  // their text.
  return bytes != nullptr ? criterion.MatchesBytes(bytes) : criterion.MatchesText(Refresh());
}

void RdmFld::SetComparandWhole(long long value, int bits) {
  CheckComparable();
  if (!dbdesc_field::IsInteger(fieldDesc_)) return SetComparand(ToText(value, 10));
  uint8_t bytes[4];
  // The stored bytes are read back so that the kept text is the value the field would hold; a
  // value the field refuses raises kErrBadFieldValue.
  if (!dbdesc_field::StoreSetterValue(fieldDesc_, value, bits, bytes))
    Fail(kErrBadFieldValue, __LINE__);
  value_ = ToText(static_cast<long long>(dbdesc_field::IntegerOf(fieldDesc_, bytes)), 10);
  pending_ = kNoPending;
}

// As SetDouble and SetFloat give the value to the field: as its text.
void RdmFld::SetComparandReal(double value) { SetComparand(ToText(value, -1)); }

RdmFld& RdmFld::SetRaw(const void* bytes) {
  const char* p = static_cast<const char*>(bytes);
  switch (fieldDesc_.type) {
    case 'F': {
      double v;
      std::memcpy(&v, p, sizeof v);
      return SetDouble(v);
    }
    case 'c':
      // A kUnsigned character field is refused; a one-byte field takes the first byte, and a
      // longer one takes the text up to its first NUL or its length.
      if (fieldDesc_.flags == FieldDesc::kUnsigned) Fail(kErrBadFieldOperation, __LINE__);
      if (fieldDesc_.length < 2) return SetChar(p[0]);
      // A full field may lack its NUL; never read past its length.
      return SetString(std::string(p, strnlen(p, size_t(fieldDesc_.length))));
    case 'd':
    case 'i':
    case 'l':
    case 's':
      // The number as the record's text reads it, so that an unsigned value
      // keeps its value in a standalone field too.
      return SetWhole(dbdesc_field::IntegerOf(fieldDesc_, p), 0);
    case 'f': {
      float v;
      std::memcpy(&v, p, sizeof v);
      return SetFloat(v);
    }
    default: Fail(kErrBadFieldOperation, __LINE__);
  }
}

bool RdmFld::Save() {
  // Only a bound field can be saved; the result of the descriptor's record write is returned as it
  // stands.
  if (!IsBound()) Fail(kErrCannotSave, __LINE__);
  return desc_->ModRec(table_, false);
}

// --- Names and information -------------------------------------------------

const char* RdmFld::GetDbName() const {
  // A standalone or unbound field gives an empty name, so its qualified name starts with a dot, as
  // in ".T.F".
  if (standalone_ || desc_ == nullptr) return "";
  return desc_->GetDbName();
}

std::string RdmFld::GetQualifiedName() const {
  return std::string(GetDbName()) + "." + table_ + "." + field_;
}

std::string RdmFld::GetTypeName() const { return DbStruct::GetFieldTypeName(fieldDesc_.type); }

// True only for a bound field whose table has no current record, that is, list position -1.
bool RdmFld::HasNoCurrentRecord() const { return IsBound() && desc_->GetListPos(table_) == -1; }

short RdmFld::GetSqlLength() const {
  return sqlInfo_.length > 0 ? sqlInfo_.length : fieldDesc_.length;
}

int RdmFld::GetSqlWidth() const {
  if (sqlInfo_.length > 0) return sqlInfo_.length;
  const StrVector args = StrVector().Add(table_ + "." + field_);
  // A negative SQL length raises kErrBadFieldSize; a zero length falls through to a width taken
  // from the types.
  if (sqlInfo_.length < 0) throw DbDescError(kErrBadFieldSize, QES_POS(kModule), args, nullptr);
  const char type = fieldDesc_.type;
  const int length = fieldDesc_.length;
  // A kUnsigned text uses all of its bytes, while any other leaves one for the NUL; a 'c' field of
  // length 21 gives a width of 20.
  const int textLength = fieldDesc_.flags == FieldDesc::kUnsigned ? length : length - 1;
  // A pair of SQL type and field type that a case does not cover breaks out and raises
  // kErrBadConditionValue; for example, SQL type 16 with an 'i' field.
  switch (sqlInfo_.sqltype) {
    case 1:
      if (type == 'c' && length > 1) return textLength;
      break;
    case 2:
      if (type == 'F') return 16;
      if (type == 'f') return 7;
      [[fallthrough]];  // otherwise as an integer
    case 8:
      if (type == 'c' && length == 1) return 5;
      if (type == 'i' || type == 'l') return 12;
      if (type == 's') return 7;
      break;
    case 4: return 0;
    case 16:
      if (type == 'l') return 8;
      break;
    case 32:
      if (type == 'F') return 14;
      break;
    // Any other SQL type gets a width from the field type alone and never raises.
    default:
      switch (type) {
        case 'F': return 15;
        case 'c': return length < 2 ? length : textLength;
        case 'f': return 6;
        case 'i':
        case 'l': return 12;
        case 's': return 7;
        default: return 0;
      }
  }
  throw DbDescError(kErrBadConditionValue, QES_POS(kModule), args, nullptr);
}

int RdmFld::GetSqlDecimals() const {
  if (sqlInfo_.precision <= 0) return 0;
  // Only the low 8 bits of the SQL type are compared.
  const uint32_t sqlType = sqlInfo_.sqltype & 0xFFu;
  if (sqlType != kSqlNone && sqlType != kSqlReal) return 0;
  // With a positive precision and a plain or real SQL type, only 'F' and 'f' fields give decimals;
  // other field types raise kErrBadConditionValue.
  if (fieldDesc_.type == 'F' || fieldDesc_.type == 'f') return sqlInfo_.precision;
  throw DbDescError(kErrBadConditionValue, QES_POS(kModule), StrVector().Add(table_ + "." + field_),
                    nullptr);
}
