#ifndef QESCLISTL_DBDESCFIELD_H_
#define QESCLISTL_DBDESCFIELD_H_

#include <cstdint>
#include <string>

#include "QesCliStl/DbStruct.h"

// How field values are read, stored, compared and copied, by the field's
// type letter: the numbers of a record's bytes and the texts that stand for
// them, shared by the tablespace and the field objects so that both give
// the same values and refuse the same ones. The rules work on the value
// texts and field bytes they are handed, so a comparison never passes a
// record through a record buffer. table and field only name the field in
// errors.
namespace dbdesc_field {

// The decimal value of a text: leading blanks, an optional sign, digits up
// to the first other character (none: 0). Digits beyond the reach of every
// field stop counting, so a long number stays out of range rather than
// wrapping onto a value that fits.
int64_t ParseDecimal(const std::string& text);

// Whether a decimal value fits the numeric field ('d', 'i', 'l', 's'): 'd'
// and the 'l' and 's' fields with flag 4 are unsigned, the rest signed, each
// as wide as its bytes (the range of the text the field reads back as).
bool FitsField(const FieldDesc& desc, int64_t value);

// The bytes a value of the field's letter occupies in a record.
inline int ValueSize(const FieldDesc& desc) {
  switch (desc.type) {
    case 'F': return 8;
    case 'd':
    case 'f':
    case 'i':
    case 'l': return 4;
    case 's': return 2;
    case 'c': return desc.length > 0 ? desc.length : 1;
    default: return desc.length > 0 ? desc.length : 0;
  }
}

// Whether the field keeps a whole number in binary ('d', 'i', 'l', 's').
bool IsInteger(const FieldDesc& desc);
// The number in the bytes of such a field, as its text reads: 'd' and the
// flag-4 'l' and 's' unsigned, the rest signed.
int64_t IntegerOf(const FieldDesc& desc, const void* bytes);
// Stores value into the bytes of such a field; false, with the bytes
// untouched, when it does not fit (FitsField).
bool StoreInteger(const FieldDesc& desc, int64_t value, void* bytes);
// Stores the value of a typed setter `bits` wide (32 for long and int, 16
// for short) into such a field. A value of the field's own width keeps its
// bits, so what the getter of that width read goes back unchanged, an
// unsigned value above the signed range included; a wider or narrower value
// must fit (StoreInteger).
bool StoreSetterValue(const FieldDesc& desc, int64_t value, int bits, void* bytes);

// The double a number text stands for, as ToDouble reads it; but the
// largest double, written with its 15 significant digits, reads back above
// itself, so that number (the text the field gives for the largest double)
// stands for it. Any other text that no double stands for gives an infinity
// or NaN.
double ReadDouble(const std::string& text);
// The float a number text stands for, rounded once from its digits, with the
// decimal point that ReadDouble reads: through a double first, a text just
// below the rounding edge of the largest float could land on the edge and
// round to infinity.
float ReadFloat(const std::string& text);
// The float a double rounds to (to nearest, ties to even), an infinity when
// it lies beyond the largest float by half a unit or more.
float RoundToFloat(double value);

// Parses text into the bytes of a numeric field ('F', 'f', 'd', 'i', 'l',
// 's'). False, with the bytes untouched, when the value cannot be stored: a
// decimal outside the field's range, or a number that rounds to no finite
// value of the field's type (overflow, infinity, NaN).
bool StoreNumber(const FieldDesc& desc, const std::string& text, void* bytes);

// Parses a value text into the bytes of a field as the field's text setter
// stores it: a number by StoreNumber, a one-byte character field by
// DbDesc::ParseOneChar, a longer one as the text and a NUL, the rest zeroed.
// 0 after a store; kErrBadFieldValue or kErrBadFieldSize, with the bytes
// untouched, for a text the field cannot hold; -1 for a letter without a
// value ('g', 'k', ...).
int StoreText(const FieldDesc& desc, const std::string& text, void* bytes);
// The text of a field's bytes, as the record buffer gives it; false, with
// text untouched, for a letter without a value.
bool FieldText(const FieldDesc& desc, const void* bytes, std::string& text);
// The text of what the text setter stores for text (StoreText, then
// FieldText). 0, or StoreText's refusal; -1, with stored the text as it is,
// for a letter without a value.
int StoredText(const FieldDesc& desc, const std::string& text, std::string& stored);
// A value that the values of a field are matched against: the criterion of
// a list search, the value a field is compared with. A value matches when
// either holds:
// - its bytes are what the field's text setter stores for the criterion;
// - its own text (as the field reads it back) reads as the criterion does.
// So a double set from a text of 16 or 17 digits is found by that text,
// which its 15-digit text does not read as, and one whose 15-digit text
// reads back as another double (the smallest normal doubles) is found by
// its own text. A character field's criterion is the text its setter
// stores (a one-byte field's hexadecimal pair becomes its byte), for which
// the two rules agree.
class Criterion {
 public:
  // 0; StoreText's refusal (kErrBadFieldValue, kErrBadFieldSize), or -1 for
  // a letter without a value, leaving nothing to match against.
  int Set(const FieldDesc& desc, const std::string& text);
  // The criterion as the field's texts are compared with it: a number's own
  // text, the text a character field stores.
  const std::string& Text() const { return text_; }
  // Whether the value in a field's bytes (inside a record) matches.
  bool MatchesBytes(const void* bytes) const;
  // Whether a value known by its text alone (a standalone field's)
  // matches: the bytes its text would give match only where its text does.
  bool MatchesText(const std::string& text) const;

 private:
  // The number a real field's text stands for, 'f' widened to double.
  double ReadReal(const std::string& text) const;

  FieldDesc desc_{};
  std::string text_;
  // What the setter stores for a number: a whole one, a real ('f' widened).
  int64_t integer_ = 0;
  double real_ = 0;
};
// The text that names no blob in a field holding blob ids: -1 where the
// field takes it and reads it back, else the field's empty value ("" or 0),
// which reads back as 0, below every blob id.
std::string NoBlobText(const FieldDesc& desc);
// The id of the blob that a field holding blob ids names, by the field's
// text; -1 for none: the field's own word for none, the "-1" that older
// clients left in every field that could hold it, and any id below 1. A
// text the long getter refuses is refused as it refuses it.
int32_t BlobIdOf(const FieldDesc& desc, const std::string& text, const std::string& table,
                 const std::string& field);

// The value as the field objects' long getter reads it; a longer 'c' field
// must hold at most 10 decimal digits (10049) and nothing else
// (kErrBadFieldOperation).
int32_t AsLong(const FieldDesc& desc, const std::string& text, const std::string& table,
               const std::string& field);
// The double getter (ReadDouble); kErrBadFieldOperation for a 'c' field
// longer than one byte.
double AsDouble(const FieldDesc& desc, const std::string& text, const std::string& table,
                const std::string& field);

// Whether two values of the field can be compared ('F', 'c', 'f', 'i', 'l', 's').
bool IsComparable(const FieldDesc& desc);
// kErrBadFieldOperation {table, field} of the comparisons, for a field that
// cannot be compared.
[[noreturn]] void RefuseComparison(const std::string& table, const std::string& field);
// The sign of a compared with b; kErrBadFieldOperation for a field that
// cannot be compared.
int Compare(const FieldDesc& desc, const std::string& a, const std::string& b,
            const std::string& table, const std::string& field);

// The text the field objects make of a field's record bytes (their raw
// setter): the number as the record's text reads it, 'd' and the flag-4 'l'
// and 's' unsigned; kErrBadFieldOperation for a 'c' field with flag 4 and for
// letters without a value.
std::string RawToText(const FieldDesc& desc, const void* bytes, const std::string& table,
                      const std::string& field);

}  // namespace dbdesc_field

#endif  // QESCLISTL_DBDESCFIELD_H_
