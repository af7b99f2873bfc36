#include "Server/engine/SchemaRow.h"

#include "Server/engine/UpperAscii.h"

namespace qesdb {

namespace {

// SQLite's blanks; a byte it counts as none stops the scan, so the words
// read here are never other than those its tokenizer reads.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool IsWordByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
         u == '$' || u >= 0x80;
}

// The next word after blanks and comments, upper-cased; "" when something
// else comes first.
std::string NextWord(const std::string& sql, size_t* at) {
  size_t i = *at;
  while (i < sql.size()) {
    if (IsBlank(sql[i])) {
      ++i;
    } else if (sql.compare(i, 2, "--") == 0) {
      size_t end = sql.find('\n', i);
      i = end == std::string::npos ? sql.size() : end + 1;
    } else if (sql.compare(i, 2, "/*") == 0) {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  size_t start = i;
  while (i < sql.size() && IsWordByte(sql[i])) ++i;
  *at = i;
  return UpperAscii(sql.substr(start, i - start));
}

}  // namespace

bool IsTableOrIndexRow(const std::string& type, const std::string& sql, bool sqlNull) {
  if (type == "index" && (sqlNull || sql.empty())) return true;
  if (sqlNull) return false;
  size_t at = 0;
  if (NextWord(sql, &at) != "CREATE") return false;
  std::string what = NextWord(sql, &at);
  if (type == "table") return what == "TABLE";
  if (type == "index")
    return what == "INDEX" || (what == "UNIQUE" && NextWord(sql, &at) == "INDEX");
  return false;
}

}  // namespace qesdb
