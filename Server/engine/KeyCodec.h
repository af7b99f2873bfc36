#ifndef SERVER_ENGINE_KEYCODEC_H_
#define SERVER_ENGINE_KEYCODEC_H_

// Order-preserving key encodings: a field's value becomes bytes whose plain
// byte order is the value's order, so SQLite indexes on these bytes give
// key order and key equality with no collation function of their own.

#include <cstdint>
#include <string>
#include <vector>

#include "QesCliStl/CountryTable.h"

namespace qesdb {

// One stored field or key of a table, as the engine needs it.
struct KeyMember {
  char type = 0;
  int16_t length = 0;
  int16_t position = 0;  // in the record image (data offset removed)
  bool isUnsigned = false;
};

// A key of a table: a key field, or a compound key of several members.
struct KeyInfo {
  int fieldIndex = -1;  // dictionary entry index; names the key column
  int fieldId = -1;     // dbids::FieldId of its table index and position
  bool unique = false;
  std::vector<KeyMember> members;
};

// Appends the encoding of one member's value (a longer text: its sort key
// under the collation table) in image (imageSize bytes; a
// member beyond the image encodes as zero bytes).
void AppendMemberKey(const KeyMember& member, const unsigned char* image, int imageSize,
                     const CountryTable& collation, std::string& out);
std::string EncodeKey(const KeyInfo& key, const unsigned char* image, int imageSize,
                      const CountryTable& collation);

}  // namespace qesdb

#endif  // SERVER_ENGINE_KEYCODEC_H_
