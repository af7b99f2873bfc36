#ifndef QESCLISTL_DBDESCFIELD_H_
#define QESCLISTL_DBDESCFIELD_H_

#include <cstdint>
#include <string>

#include "QesCliStl/DbStruct.h"

// How the tablespace's list operations read, compare and copy field values:
// the rules of the field objects, by the field's type letter, applied to the
// value texts directly so that a comparison never touches a record buffer.
// table and field only name the field in errors.
namespace dbdesc_field {

// The decimal value of a text as a 32-bit number: leading blanks, an
// optional sign, digits up to the first other character (none: 0), taken
// modulo 2^32 so that unsigned values above 2^31 keep their bits.
uint32_t ParseDecimal32(const std::string& text);

// The value as the field objects' long getter reads it; a longer 'c' field
// must hold at most 10 decimal digits (10049) and nothing else (2006).
int32_t AsLong(const FieldDesc& desc, const std::string& text, const std::string& table,
               const std::string& field);
// The double getter; 2006 for a 'c' field longer than one byte.
double AsDouble(const FieldDesc& desc, const std::string& text, const std::string& table,
                const std::string& field);

// Whether two values of the field can be compared ('F', 'c', 'f', 'i', 'l', 's').
bool IsComparable(const FieldDesc& desc);
// The sign of a compared with b; 2006 for a field that cannot be compared.
int Compare(const FieldDesc& desc, const std::string& a, const std::string& b, const std::string& table,
            const std::string& field);

// The text the field objects make of a field's record bytes (their raw
// setter); 2006 for a 'c' field with flag 4 and for letters without a value.
std::string RawToText(const FieldDesc& desc, const void* bytes, const std::string& table,
                      const std::string& field);

}  // namespace dbdesc_field

#endif  // QESCLISTL_DBDESCFIELD_H_
