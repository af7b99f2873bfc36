#ifndef SERVER_QEDB_UPPERASCII_H_
#define SERVER_QEDB_UPPERASCII_H_

// Names in scripts, schemas and the catalogue compare ignoring a-z case
// only, as the dictionary compares them; other bytes stay as they are.

#include <string>

namespace qedb {

inline std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace qedb

#endif  // SERVER_QEDB_UPPERASCII_H_
