#ifndef QESCLISTL_RDMFLD_H_
#define QESCLISTL_RDMFLD_H_

#include <cstdint>
#include <string>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbStruct.h"
#include "QesUtils/StrVector.h"

class DbDesc;
class RdmTable;

// One field (column) of a table. The value always travels as text and is
// converted by the field's dictionary type letter.
//
// A bound field keeps no value of its own: every read fetches the text from
// the table's record buffer in its DbDesc and every write parses into it, so
// all bound fields of a table see the record the last find, move or list
// operation of any view loaded. A standalone field holds its text itself; it
// serves computed values, the right-hand sides of comparisons and values
// copied out of records.
//
// A field of SQL type 4 holds a blob id in the record; its text is the
// blob's text.
class RdmFld {
 public:
  // Standalone, untyped.
  RdmFld();
  // Standalone of a given type: 'F' 8 bytes, 'd' 'f' 'i' 'l' 4, 's' 2, 'c'
  // the given (non-zero) length; raw marks a flag-4 field. Any other letter
  // raises kErrBadFieldOperation {table, field}.
  RdmFld(const std::string& table, const std::string& field, char type, short length, bool raw);
  // Bound to the field of desc (kErrNoField {table, field} when the
  // dictionary lacks it; kErrNotInitialized without a database). standalone
  // true gives a field that knows its dictionary entry but keeps its own
  // value.
  RdmFld(DbDesc* desc, const std::string& table, const std::string& field, bool standalone);
  // The same on the view's database and table; the field name is taken as
  // it is, not as an alias.
  RdmFld(RdmTable& table, const std::string& field, bool standalone);
  RdmFld(const RdmFld& other);
  RdmFld& operator=(const RdmFld& other);
  ~RdmFld();

  // --- Reading --------------------------------------------------------
  // (kErrBadFieldOperation for the group and compound-key letters)

  // Non-character letters: the decimal value of the text. A one-byte 'c':
  // the byte, signed. A longer 'c': at most ten digits (QESDB_NAME_TOO_LONG
  // beyond, kErrBadFieldOperation for anything but digits); empty is 0.
  long AsLong();
  // A 'c' longer than one byte raises kErrBadFieldOperation in these four.
  int AsInt();
  short AsShort();
  float AsFloat();
  double AsDouble();
  char AsChar();  // the first byte of the text, 0 when empty
  // Valid until the field is changed or read again.
  const char* AsCStr();
  std::string AsString();

  operator long() { return AsLong(); }
  operator int() { return AsInt(); }
  operator short() { return AsShort(); }
  operator char() { return AsChar(); }

  // --- Writing ----------------------------------------------------------

  // A value of the field's own width (long and int on a 32-bit field, short
  // on a 16-bit one) keeps its bits, as the getter of that width reads them
  // back; any other value must fit the field (kErrBadFieldValue when it does
  // not).
  RdmFld& SetLong(long value);
  RdmFld& SetInt(int value);
  RdmFld& SetShort(short value);
  RdmFld& SetFloat(float value);
  RdmFld& SetDouble(double value);
  RdmFld& SetChar(char value);  // NUL gives ""
  // A bound field leaves its cached text alone; the next read refreshes it.
  RdmFld& SetString(const char* text);
  RdmFld& SetString(const std::string& text) { return SetString(text.c_str()); }
  // From the field's bytes in a record image, by type letter; a whole
  // number as the record's text reads it.
  RdmFld& SetRaw(const void* bytes);

  RdmFld& operator=(long value) { return SetLong(value); }
  RdmFld& operator=(int value) { return SetInt(value); }
  RdmFld& operator=(short value) { return SetShort(value); }
  RdmFld& operator=(char value) { return SetChar(value); }
  RdmFld& operator=(const std::string& text) { return SetString(text); }

  // Writes the record buffer back as the table's current record; a
  // standalone field raises kErrCannotSave.
  bool Save();

  // --- Names and information --------------------------------------------

  // From now on the field keeps the text it last read or wrote.
  void MakeStandalone() {
    TakePendingText();
    standalone_ = true;
  }
  bool IsStandalone() const { return standalone_; }
  DbDesc* GetDesc() const { return desc_; }
  const char* GetFieldName() const { return field_.c_str(); }
  const char* GetTableName() const { return table_.c_str(); }
  int GetFieldId() const { return fieldId_; }
  const FieldDesc* GetFieldDesc() const { return &fieldDesc_; }
  const FieldSqlInfo* GetSqlInfo() const { return &sqlInfo_; }
  const char* GetDbName() const;         // "" for a standalone field
  std::string GetQualifiedName() const;  // "db.table.field"
  std::string GetTypeName() const;
  bool HasNoCurrentRecord() const;
  short GetSqlLength() const;
  // Display width and decimals in SQL terms; kErrBadFieldSize for a negative
  // SQL length, kErrBadConditionValue {table.field} for a combination without
  // one.
  int GetSqlWidth() const;
  int GetSqlDecimals() const;

  // --- Comparisons ------------------------------------------------------
  // By this field's type letter. A value matches as a list search's
  // criterion: by what this field's setter stores for it, or by this
  // field's own text. They overwrite the comparison field, so they are not
  // const.

  template <class T>
  bool operator==(const T& value);
  template <class T>
  bool operator!=(const T& value) {
    return !(*this == value);
  }
  bool operator==(const RdmFld& other) { return Compare(other, false) == 0; }
  bool operator!=(const RdmFld& other) { return !(*this == other); }
  bool operator<(const RdmFld& other) { return Compare(other, true) < 0; }
  bool operator>(const RdmFld& other) { return Compare(other, true) > 0; }

 private:
  bool IsBound() const { return desc_ != nullptr && !standalone_; }
  bool IsBlobText() const { return IsBound() && sqlInfo_.sqltype == kSqlBlobText; }
  bool IsLongText() const { return fieldDesc_.type == 'c' && fieldDesc_.length > 1; }
  bool IsUnsigned() const { return fieldDesc_.flags == FieldDesc::kUnsigned; }
  [[noreturn]] void Fail(int code, int line) const;
  void CheckReadable(int line) const;
  // The text of the record buffer, for a bound field.
  const std::string& Refresh();
  RdmFld& SetText(const std::string& text);
  RdmFld& CmpFld();

  // Whole numbers and one-byte characters of a bound field are read from and
  // written to the record bytes directly; the text they would have given is
  // made only when it is asked for (pending_ says which form it takes).
  enum Pending : uint8_t { kNoPending, kPendingNumber, kPendingByte };
  // The record bytes of a bound field of such a letter, or null for the
  // text path.
  uint8_t* DirectBytes(bool integer);
  // The number of a bound integer field; false for the text path.
  bool ReadInteger(int64_t& number);
  // Stores a whole number from a typed setter `bits` wide (0 for none) into
  // a bound integer field (dbdesc_field::StoreSetterValue); false for the
  // text path (which also reports a number that does not fit).
  bool WriteInteger(long long number, int bits);
  RdmFld& SetWhole(long long value, int bits);
  // The byte of a one-byte character field.
  char ReadChar();
  void TakePendingText();

  // The right-hand side of a comparison with a value holds the text this
  // field's setter of the value's type is given, as a list search takes its
  // criterion (dbdesc_field::Criterion), and refuses what that setter
  // refuses (kErrBadFieldValue, kErrBadFieldSize): read as another number, a
  // value the field cannot hold would equal one it holds. A field that
  // cannot be compared refuses first (kErrBadFieldOperation), as a list
  // search does.
  void CheckComparable() const;
  void SetComparand(const std::string& text);
  // Whether this field's value matches the comparand as a list search's
  // record matches its criterion.
  bool MatchesComparand(RdmFld& comparand);
  void SetComparandWhole(long long value, int bits);
  void SetComparandReal(double value);
  void SetFrom(const std::string& text) { SetComparand(text); }
  void SetFrom(const char* text) { SetComparand(text == nullptr ? std::string() : text); }
  void SetFrom(int value) { SetComparandWhole(value, 32); }
  void SetFrom(long value) { SetComparandWhole(value, 32); }
  void SetFrom(short value) { SetComparandWhole(value, 16); }
  void SetFrom(double value) { SetComparandReal(value); }
  void SetFrom(float value) { SetComparandReal(double(value)); }
  void SetFrom(char value) { SetComparand(value == '\0' ? std::string() : std::string(1, value)); }

  // The sign of this field against other; with ordered, the rule for < and >.
  inline int Compare(const RdmFld& other, bool ordered);

  RdmFld* cmpFld_;
  DbDesc* desc_;
  std::string table_;
  std::string field_;
  int fieldId_;
  FieldDesc fieldDesc_;
  std::string value_;
  bool standalone_;
  FieldSqlInfo sqlInfo_;
  Pending pending_;
  int64_t pendingValue_;  // the number, or the byte, whose text value_ stands for
  int recordOffset_;      // where a bound field lies in its table's record image
};

// Orders fields by value, for ordered containers of field values.
struct RdmFldLess {
  bool operator()(const RdmFld& a, const RdmFld& b) const {
    RdmFld left(a);
    return left < b;
  }
};

template <class T>
bool RdmFld::operator==(const T& value) {
  // The value as this field's setter of its type is given it, matched as a
  // list search matches its criterion.
  RdmFld rhs(*this);
  rhs.standalone_ = true;
  rhs.SetFrom(value);
  return MatchesComparand(rhs);
}

namespace rdmfld_detail {

template <class V>
int Sign(V a, V b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The locale's case-blind collation of two texts, as a sign.
int CollateNoCase(const std::string& a, const std::string& b);

}  // namespace rdmfld_detail

inline int RdmFld::Compare(const RdmFld& other, bool ordered) {
  static const char kModule[] = "Common\\Include\\qesclistl\\rdmfld";
  using rdmfld_detail::Sign;
  RdmFld& cmp = CmpFld();
  cmp = other;
  switch (fieldDesc_.type) {
    case 'F': return Sign(AsDouble(), cmp.AsDouble());
    case 'c':
      if (!IsLongText()) {
        const signed char a = static_cast<signed char>(AsChar());
        const signed char b = static_cast<signed char>(cmp.AsChar());
        return Sign(a, b);
      }
      return rdmfld_detail::CollateNoCase(AsString(), cmp.AsString());
    case 'f': return Sign(AsFloat(), cmp.AsFloat());
    case 'i':
      if (ordered && IsUnsigned()) return Sign(uint32_t(AsInt()), uint32_t(cmp.AsInt()));
      return Sign(AsInt(), cmp.AsInt());
    case 'l':
      if (ordered && IsUnsigned()) return Sign(uint32_t(AsLong()), uint32_t(cmp.AsLong()));
      return Sign(AsLong(), cmp.AsLong());
    case 's':
      if (ordered && IsUnsigned()) return Sign(uint16_t(AsShort()), uint16_t(cmp.AsShort()));
      return Sign(AsShort(), cmp.AsShort());
    default:
      throw DbDescError(kErrBadFieldOperation, QES_POS(kModule),
                        StrVector().Add(table_).Add(field_), nullptr);
  }
}

#endif  // QESCLISTL_RDMFLD_H_
