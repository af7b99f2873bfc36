/*
 * Emulates LoadStringA from a message table compiled in as text, with lines of "id<TAB>text".
 * Table() parses it once, on first use, into a map of texts and a set of blocks of 16 ids. An id
 * whose block holds no entry is not found, while a missing id inside a present block reads as an
 * empty string.
 */
#include "Platform/resources.h"

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "Platform/last_error.h"
#include "Platform/module.h"

extern const char kQesMessageTableText[];

namespace {

struct StringTable {
  std::map<UINT, std::string> texts;
  std::set<UINT> blocks;
};

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      // \r, \n and \t become control characters, any other escaped character stands for itself,
      // and a lone trailing backslash is kept.
      out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

StringTable Parse(const char* text) {
  StringTable t;
  const char* p = text;
  while (*p) {
    const char* eol = std::strchr(p, '\n');
    std::string line = eol ? std::string(p, eol) : std::string(p);
    p = eol ? eol + 1 : p + line.size();
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    UINT id = UINT(std::stoul(line.substr(0, tab)));
    t.texts[id] = Unescape(line.substr(tab + 1));
    // Block numbers start at one: id 35 lies in block 3 (35/16 = 2, plus 1).
    t.blocks.insert(id / 16 + 1);
  }
  return t;
}

StringTable& Table() {
  static StringTable table = Parse(kQesMessageTableText);
  return table;
}

}  // namespace

int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size) {
  if (module != nullptr && module != ExecutableModule()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  if (buffer == nullptr || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const StringTable& t = Table();
  if (t.blocks.count(id / 16 + 1) == 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  auto it = t.texts.find(id);
  if (it == t.texts.end() || it->second.empty()) {
    buffer[0] = '\0';
    SetLastError(ERROR_SUCCESS);
    return 0;
  }
  // The text is cut to fit, keeping room for the NUL: size 5 and "hello world" copies "hell" and
  // returns 4.
  size_t n = std::min(it->second.size(), size_t(size - 1));
  std::memcpy(buffer, it->second.data(), n);
  buffer[n] = '\0';
  return int(n);
}

void SetResourceStringForTest(UINT id, const char* text) {
  StringTable& t = Table();
  // Erasing keeps the id's block, so the id then reads as empty rather than not found.
  if (text == nullptr || *text == '\0') {
    t.texts.erase(id);
    return;
  }
  t.texts[id] = text;
  t.blocks.insert(id / 16 + 1);
}
