/*
 * Decides whether a file's schema rows are exactly those the engine makes. IsTableOrIndexRow reads
 * the first words of a row's SQL, skipping blanks and both comment styles, to see that the text
 * makes what the row's type claims. ExpectedSchema keeps the wanted rows by name, their texts
 * already collapsed by OneBlank, and Compare matches the file's rows one to one against them,
 * giving the first difference as a sentence or "" when all match.
 */
#include "Server/engine/SchemaRow.h"

#include "Server/engine/UpperAscii.h"

namespace qesdb {

namespace {

// SQLite's blanks; a byte it counts as none stops the scan, so the words
// read here are never other than those its tokenizer reads.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Bytes of 0x80 and above count as word bytes, so a UTF-8 name is read whole.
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
      // A comment never closed runs to the end of the text, which then yields an empty word.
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
  // When the first byte after the blanks is no word byte, such as '(' or a quote, start equals i
  // and the word is "".
  return UpperAscii(sql.substr(start, i - start));
}

// The text with every run of blanks as one space, and none at its ends.
std::string OneBlank(const std::string& sql) {
  std::string out;
  for (char c : sql) {
    if (!IsBlank(c)) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Shown(const SchemaRow& row) {
  const size_t kShown = 60;
  // At most 60 bytes of the text are shown, with "..." when it is longer.
  std::string sql = row.sqlNull ? "no text" : row.sql.substr(0, kShown);
  if (!row.sqlNull && row.sql.size() > kShown) sql += "...";
  return row.name + " (filed as " + row.type + ": " + sql + ")";
}

}  // namespace

bool IsTableOrIndexRow(const std::string& type, const std::string& sql, bool sqlNull) {
  // A textless index row passes here; Compare then decides whether such a constraint index is
  // wanted under that name.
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

void ExpectedSchema::Table(const std::string& name, const std::string& sql) {
  // A table row names itself as its table, as in the schema table.
  rows_[name] = SchemaRow{"table", name, name, OneBlank(sql), false};
}

void ExpectedSchema::Index(const std::string& name, const std::string& table,
                           const std::string& sql) {
  rows_[name] = SchemaRow{"index", name, table, OneBlank(sql), false};
}

void ExpectedSchema::ConstraintIndex(const std::string& name, const std::string& table) {
  rows_[name] = SchemaRow{"index", name, table, "", true};
}

std::string ExpectedSchema::Compare(const std::vector<SchemaRow>& rows) const {
  std::map<std::string, bool> seen;
  for (const SchemaRow& row : rows) {
    auto it = rows_.find(row.name);
    // The row is refused if its text does not make its type, no wanted row has its name, or its
    // name already came once.
    if (!IsTableOrIndexRow(row.type, row.sql, row.sqlNull) || it == rows_.end() || seen[row.name])
      return "the schema entry " + Shown(row) + ", which no service has";
    const SchemaRow& want = it->second;
    // The wanted text was collapsed when stored, so only the file's text is collapsed here.
    if (row.type != want.type || row.table != want.table || row.sqlNull != want.sqlNull ||
        (!row.sqlNull && OneBlank(row.sql) != want.sql))
      return "the schema entry " + Shown(row) + ", not as the engine makes it";
    seen[row.name] = true;
  }
  // Every wanted name must have been seen; the first missing one in name order is reported.
  for (const auto& e : rows_)
    if (!seen.count(e.first))
      return "no " + e.second.type + " " + e.first + ", which the engine makes";
  return "";
}

}  // namespace qesdb
