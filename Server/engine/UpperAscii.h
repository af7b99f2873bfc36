#ifndef SERVER_ENGINE_UPPERASCII_H_
#define SERVER_ENGINE_UPPERASCII_H_

// Names in scripts, schemas and the catalogue compare ignoring a-z case
// only, as the dictionary compares them; other bytes stay as they are.

#include <string>

namespace qesdb {

inline std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace qesdb

#endif  // SERVER_ENGINE_UPPERASCII_H_
