#include "QesUtils/QesStrFunc.h"

// Provisional: only a-z change case.
std::string ToUpper(const std::string& s, int pos, int len) {
  std::string r = s;
  size_t end = len < 0 ? r.size() : std::min(r.size(), size_t(pos) + size_t(len));
  for (size_t i = size_t(pos); i < end; ++i)
    if (r[i] >= 'a' && r[i] <= 'z') r[i] = char(r[i] - 32);
  return r;
}
