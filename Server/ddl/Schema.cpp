/*
 * Compiles schema text into dictionary images, one per database. Each line is split by Tokens, and
 * Compiler::Line dispatches on its first word to Database, Table, CompoundKey or Field. These
 * append definitions to dbs_, with inTable_ marking the open table that EndTable later checks and
 * closes. The first mistake is stored in error_ with the source name and line, and no later step
 * runs. After the last line, Build lays each database out as file, table, field and key
 * descriptors and assigns them to its dictionary. The public entry points differ only in the
 * source name and in whether the catalogue's reserved name and id are allowed.
 */
#include "Server/ddl/Schema.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "QesCliStl/DbIds.h"

namespace qesdb {

namespace {

// Every record starts its fields this many bytes in; record length and every field offset include
// it.
const int kDataOffset = 4;
// A field's id has room for this many positions in its table.
const int kMaxTableEntries = dbids::kFieldsPerTable;
const int kMaxTableName = 47;  // the data-file entry holds it with its NUL
// Rejected as an id unless the catalogue itself is compiled.
const int kSysDbId = 19;

// One parsed field line: type is the dictionary's type letter, align its natural alignment (1 for
// text), keyKind 'u' for unique, 'd' for key, 'n' for neither; line is kept for messages.
struct FieldDef {
  std::string name;
  char type = 0;
  int length = 0;
  int align = 1;
  int16_t flags = 0;
  char keyKind = 'n';
  int line = 0;
  bool hasSql = false;
  SchemaSqlInfo sql;
};

// A compound key; members are field names as written, resolved against the table only in EndTable
// and Build.
struct KeyDef {
  std::string name;
  char keyKind = 'd';
  std::vector<std::string> members;
  int line = 0;
};

struct TableDef {
  std::string name;
  int line = 0;
  std::vector<FieldDef> fields;
  std::vector<KeyDef> keys;
};

// dbid stays 0 when no id is written; version defaults to 1.0.0.0.
struct DbDef {
  std::string name;
  int dbid = 0;
  int version[4] = {1, 0, 0, 0};
  int line = 0;
  std::vector<TableDef> tables;
};

// Only ASCII letters change; bytes of 0x80 and above are kept, so non-ASCII names compare exactly.
std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// Case-insensitive for ASCII only, e.g. "Cust_Id" and "CUST_ID" are the same name.
bool SameName(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

bool IsNameChar(unsigned char c, bool first) {
  // Any byte of 0x80 and above is accepted, so names may carry non-ASCII letters in any multibyte
  // or single-byte charset.
  if (c == '_' || c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return !first && c >= '0' && c <= '9';
}

bool IsName(const std::string& s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (!IsNameChar(static_cast<unsigned char>(s[i]), i == 0)) return false;
  return true;
}

// Splits a line (comment removed) into words and the marks ( ) ,.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    // A '#' ends the line even inside a word: "name#x" yields "name".
    if (c == '#') break;
    if (c == ' ' || c == '\t' || c == '\r' || c == '(' || c == ')' || c == ',') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      // The marks become words of their own, so "char(10)" yields char, (, 10, ).
      if (c == '(' || c == ')' || c == ',') out.push_back(std::string(1, c));
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Accepts a whole decimal word within lo..hi; the first-character test also rejects " 5" and "+5",
// which strtol alone would take.
bool ParseInt(const std::string& s, long lo, long hi, int* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 10);
  // A NUL inside the word ends the number early; the word is still no number.
  if (errno || end != s.c_str() + s.size() || v < lo || v > hi ||
      !(isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-'))
    return false;
  *out = int(v);
  return true;
}

// Holds the state of one compilation; nothing is reset, so each instance compiles one text.
class Compiler {
 public:
  Compiler(const std::string& source, bool catalogue) : source_(source), catalogue_(catalogue) {}

  bool Run(const std::string& text, std::vector<SchemaTablespace>* out, std::string* error) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      ++line_;
      // Reading stops at the first line that fails.
      if (!Line(Tokens(line))) break;
    }
    // Closes and checks the table still open at the end of the text.
    if (error_.empty()) EndTable();
    // An empty text has no line of its own; its mistake is told on line 1.
    if (error_.empty() && dbs_.empty()) Fail(std::max(line_, 1), "no database is defined");
    // Build can still fail (on record size); databases after it are skipped, and *out is assigned
    // only when all succeeded.
    std::vector<SchemaTablespace> result;
    for (const DbDef& db : dbs_) {
      if (!error_.empty()) break;
      result.emplace_back();
      Build(db, result.back());
    }
    if (!error_.empty()) {
      *error = error_;
      return false;
    }
    *out = std::move(result);
    return true;
  }

 private:
  bool Fail(int line, const std::string& what) {
    // Only the first mistake is kept; returning false lets callers write "return Fail(...)".
    // Example: "shop.ddl:12: table 'ITEM' has no fields".
    if (error_.empty()) error_ = source_ + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  bool Line(const std::vector<std::string>& t) {
    if (t.empty()) return true;
    std::string head = Upper(t[0]);
    if (head == "DATABASE") return Database(t);
    if (head == "TABLE") return Table(t);
    // "unique key K (A, B)" is a compound key, while "key char(4)" has a parenthesis but a type
    // second, so it is a field called key.
    if ((head == "KEY" || head == "UNIQUE") && Contains(t, "(") && !(t.size() > 1 && IsType(t[1])))
      return CompoundKey(t);
    return Field(t);
  }

  static bool Contains(const std::vector<std::string>& t, const char* s) {
    for (const std::string& x : t)
      if (x == s) return true;
    return false;
  }

  static bool IsType(const std::string& word) {
    static const char* const types[] = {"CHAR", "UCHAR", "SHORT", "USHORT", "INT",
                                        "LONG", "ULONG", "FLOAT", "DOUBLE", "DBADDR"};
    for (const char* type : types)
      if (Upper(word) == type) return true;
    return false;
  }

  bool Database(const std::vector<std::string>& t) {
    // A new database first closes the table still open.
    if (!EndTable()) return false;
    if (t.size() < 2) return Fail(line_, "database needs a name");
    DbDef db;
    db.name = t[1];
    db.line = line_;
    if (!IsName(db.name)) return Fail(line_, "bad database name '" + db.name + "'");
    if (!catalogue_ && SameName(db.name, "SYSDB"))
      return Fail(line_, "the name SYSDB is reserved for the catalogue");
    for (const DbDef& other : dbs_)
      if (SameName(other.name, db.name))
        return Fail(line_, "duplicate database name '" + db.name + "' (first on line " +
                               std::to_string(other.line) + ")");
    for (size_t i = 2; i < t.size(); i += 2) {
      std::string word = Upper(t[i]);
      if (i + 1 >= t.size()) return Fail(line_, "'" + t[i] + "' needs a value");
      if (word == "ID") {
        // Only the catalogue may take 19.
        if (!ParseInt(t[i + 1], kMinDbId, kMaxDbId, &db.dbid) ||
            (!catalogue_ && db.dbid == kSysDbId))
          return Fail(line_, "bad database id '" + t[i + 1] + "' (" + std::to_string(kMinDbId) +
                                 " to " + std::to_string(kMaxDbId) + ", 19 is the catalogue's)");
        for (const DbDef& other : dbs_)
          if (other.dbid == db.dbid)
            return Fail(line_, "duplicate database id " + t[i + 1] + " (first on line " +
                                   std::to_string(other.line) + ")");
      } else if (word == "VERSION") {
        if (!Version(t[i + 1], db.version))
          return Fail(line_, "bad version '" + t[i + 1] + "' (A.B.C.D)");
      } else {
        return Fail(line_, "unexpected '" + t[i] + "' after the database name");
      }
    }
    dbs_.push_back(db);
    return true;
  }

  // A '.' appended to the text captures the last part: "1.2.3" gives three parts and fails, and
  // "1..2.3" gives an empty part that ParseInt refuses.
  static bool Version(const std::string& s, int v[4]) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s + ".") {
      if (c == '.') {
        parts.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (parts.size() != 4) return false;
    for (int i = 0; i < 4; ++i)
      if (!ParseInt(parts[i], 0, 65535, &v[i]) || parts[i][0] == '-') return false;
    return true;
  }

  bool Table(const std::vector<std::string>& t) {
    if (!EndTable()) return false;
    if (dbs_.empty()) return Fail(line_, "table outside a database");
    // Exactly two words: nothing may follow the table name.
    if (t.size() != 2) return Fail(line_, "expected: table NAME");
    if (!IsName(t[1])) return Fail(line_, "bad table name '" + t[1] + "'");
    if (t[1].size() > size_t(kMaxTableName))
      return Fail(line_, "table name '" + t[1] + "' is longer than 47 characters");
    // Table names need only be distinct within their own database.
    for (const TableDef& other : dbs_.back().tables)
      if (SameName(other.name, t[1]))
        return Fail(line_, "duplicate table name '" + t[1] + "' (first on line " +
                               std::to_string(other.line) + ")");
    TableDef table;
    table.name = t[1];
    table.line = line_;
    dbs_.back().tables.push_back(table);
    inTable_ = true;
    return true;
  }

  // The open table is always the last table of the last database.
  TableDef* Current() { return inTable_ ? &dbs_.back().tables.back() : nullptr; }

  // Checks the table that ends here: fields present, keys on its own fields.
  bool EndTable() {
    TableDef* table = Current();
    // Cleared before the checks, so a table is closed even when it fails them.
    inTable_ = false;
    if (!table) return true;
    if (table->fields.empty())
      return Fail(table->line, "table '" + table->name + "' has no fields");
    for (const KeyDef& key : table->keys)
      for (const std::string& member : key.members) {
        bool found = false;
        for (const FieldDef& f : table->fields) found = found || SameName(f.name, member);
        if (!found)
          return Fail(key.line, "key '" + key.name + "' names the missing field '" + member +
                                    "' of table '" + table->name + "'");
      }
    // Each field and each key takes one id position in its table.
    if (table->fields.size() + table->keys.size() > size_t(kMaxTableEntries))
      return Fail(table->line, "table '" + table->name + "' has more than 1000 fields and keys");
    return true;
  }

  // Fields and keys of a table share one set of names.
  bool NameIsNew(const TableDef& table, const std::string& name) {
    for (const FieldDef& f : table.fields)
      if (SameName(f.name, name))
        return Fail(line_, "duplicate name '" + name + "' in table '" + table.name +
                               "' (first on line " + std::to_string(f.line) + ")");
    for (const KeyDef& k : table.keys)
      if (SameName(k.name, name))
        return Fail(line_, "duplicate name '" + name + "' in table '" + table.name +
                               "' (first on line " + std::to_string(k.line) + ")");
    return true;
  }

  bool CompoundKey(const std::vector<std::string>& t) {
    TableDef* table = Current();
    if (!table) return Fail(line_, "key outside a table");
    KeyDef key;
    key.line = line_;
    // Grammar: [unique] key NAME ( FIELD [, FIELD]... ), with nothing after the closing
    // parenthesis.
    size_t i = 0;
    if (Upper(t[i]) == "UNIQUE") {
      key.keyKind = 'u';
      ++i;
    }
    if (i >= t.size() || Upper(t[i]) != "KEY")
      return Fail(line_, "expected: [unique] key NAME (FIELD, ...)");
    ++i;
    if (i >= t.size() || !IsName(t[i])) return Fail(line_, "expected a key name after 'key'");
    key.name = t[i++];
    if (i >= t.size() || t[i] != "(") return Fail(line_, "expected '(' after the key name");
    ++i;
    while (true) {
      if (i >= t.size() || !IsName(t[i]))
        return Fail(line_, "expected a field name in the key's list");
      for (const std::string& m : key.members)
        if (SameName(m, t[i]))
          return Fail(line_, "field '" + t[i] + "' named twice in key '" + key.name + "'");
      key.members.push_back(t[i++]);
      if (i >= t.size()) return Fail(line_, "missing ')' after the key's fields");
      if (t[i] == ")") break;
      if (t[i] != ",") return Fail(line_, "expected ',' or ')' in the key's list");
      ++i;
    }
    // The ')' must be the last word of the line.
    if (i + 1 != t.size()) return Fail(line_, "unexpected '" + t[i + 1] + "' after the key's list");
    if (!NameIsNew(*table, key.name)) return false;
    table->keys.push_back(key);
    return true;
  }

  bool Field(const std::vector<std::string>& t) {
    TableDef* table = Current();
    if (!table) {
      if (dbs_.empty()) return Fail(line_, "unexpected '" + t[0] + "' outside a database");
      return Fail(line_, "field '" + t[0] + "' outside a table");
    }
    FieldDef f;
    f.name = t[0];
    f.line = line_;
    if (!IsName(f.name)) return Fail(line_, "bad field name '" + f.name + "'");
    if (t.size() < 2) return Fail(line_, "field '" + f.name + "' has no type");
    size_t i = 1;
    std::string type = Upper(t[i++]);
    if (type == "CHAR" || type == "UCHAR") {
      // char(N) needs three more words: "(", the number, ")".
      if (i + 2 >= t.size())
        return Fail(line_, "expected " + Lower(type) + "(N) for field '" + f.name + "'");
      if (t[i] != "(" || t[i + 2] != ")")
        return Fail(line_, "expected " + Lower(type) + "(N) for field '" + f.name + "'");
      int n = 0;
      if (!ParseInt(t[i + 1], INT_MIN, INT_MAX, &n) || n < 0)
        return Fail(line_, "bad length '" + t[i + 1] + "' of field '" + f.name + "'");
      if (n == 0) return Fail(line_, "text field '" + f.name + "' has length 0");
      // Keeps the data offset plus one field's length within 32767.
      if (n > 32767 - kDataOffset) return Fail(line_, "field '" + f.name + "' is too long");
      if (type == "UCHAR" && n != 1)
        return Fail(line_, "uchar takes only the length 1 (field '" + f.name + "')");
      f.type = 'c';
      f.length = n;
      f.flags = type == "UCHAR" ? FieldDesc::kUnsigned : 0;
      i += 3;
    } else if (!Scalar(type, f)) {
      return Fail(line_, "unknown type '" + t[1] + "' of field '" + f.name + "'");
    }
    bool sawKey = false, sawFull = false;
    while (i < t.size()) {
      std::string word = Upper(t[i]);
      if (word == "FULL") {
        if (type != "CHAR")
          return Fail(line_, "'full' applies only to char(N) (field '" + f.name + "')");
        if (sawFull) return Fail(line_, "'full' given twice for field '" + f.name + "'");
        sawFull = true;
        // Only char(N) reaches here, whose flags were 0; full gives it the same unsigned flag as
        // uchar.
        f.flags = FieldDesc::kUnsigned;
        ++i;
      } else if (word == "UNIQUE" || word == "KEY") {
        if (sawKey) return Fail(line_, "field '" + f.name + "' is marked as a key twice");
        sawKey = true;
        // A field may be marked once, either unique ('u') or key ('d').
        f.keyKind = word == "UNIQUE" ? 'u' : 'd';
        ++i;
      } else if (word == "SQL") {
        if (f.hasSql) return Fail(line_, "sql(...) given twice for field '" + f.name + "'");
        int v[3];
        // The clause takes exactly eight words: sql ( a , b , c ).
        if (i + 7 >= t.size() || t[i + 1] != "(" || t[i + 3] != "," || t[i + 5] != "," ||
            t[i + 7] != ")")
          return Fail(line_, "expected sql(type, length, precision) for field '" + f.name + "'");
        if (!ParseInt(t[i + 2], 0, 65535, &v[0]) || !ParseInt(t[i + 4], 0, 32767, &v[1]) ||
            !ParseInt(t[i + 6], 0, 32767, &v[2]))
          return Fail(line_, "bad number in sql(...) of field '" + f.name + "'");
        f.hasSql = true;
        // Table and field names are stored as written, not upper-cased.
        f.sql.table = table->name;
        f.sql.field = f.name;
        f.sql.sqltype = v[0];
        f.sql.length = v[1];
        f.sql.precision = v[2];
        i += 8;
      } else {
        return Fail(line_, "unexpected '" + t[i] + "' after field '" + f.name + "'");
      }
    }
    if (!NameIsNew(*table, f.name)) return false;
    table->fields.push_back(f);
    return true;
  }

  // Used for messages, which show types in lower case.
  static std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  }

  // Alignment equals the length, so a double is placed at a multiple of 8 and a short at a
  // multiple of 2.
  static bool Scalar(const std::string& type, FieldDef& f) {
    struct Kind {
      const char* word;
      char letter;
      int length;
      bool isUnsigned;
    };
    static const Kind kinds[] = {
        {"SHORT", 's', 2, false},  {"USHORT", 's', 2, true},  {"INT", 'i', 4, false},
        {"LONG", 'l', 4, false},   {"ULONG", 'l', 4, true},   {"FLOAT", 'f', 4, false},
        {"DOUBLE", 'F', 8, false}, {"DBADDR", 'd', 4, false},
    };
    for (const Kind& k : kinds)
      if (type == k.word) {
        f.type = k.letter;
        f.length = k.length;
        f.align = k.length;
        f.flags = k.isUnsigned ? FieldDesc::kUnsigned : 0;
        return true;
      }
    return false;
  }

  // Lays one database out as its dictionary.
  void Build(const DbDef& db, SchemaTablespace& out) {
    out.name = db.name;
    out.dbid = db.dbid;
    out.line = db.line;
    std::copy(db.version, db.version + 4, out.version);
    FileDescList files;
    TableDescList tables;
    FieldDescList fields;
    KeyDescList keys;
    StrVector tableNames, fieldNames;
    for (size_t ti = 0; ti < db.tables.size(); ++ti) {
      const TableDef& table = db.tables[ti];
      FileDesc file;
      // Zeroing leaves the name NUL-terminated, since it is at most 47 characters.
      memset(&file, 0, sizeof file);
      memcpy(file.name, table.name.data(), table.name.size());
      file.type = 'd';
      files.push_back(file);

      int firstField = int(fields.size());
      int pos = 0, widest = 1;
      for (const FieldDef& def : table.fields) {
        // Rounds pos up to the field's alignment: after char(3), pos 3 becomes (3+3)/4*4 = 4 for
        // an int, whose offset is 4+4 = 8.
        pos = (pos + def.align - 1) / def.align * def.align;
        widest = std::max(widest, def.align);
        FieldDesc f;
        memset(&f, 0, sizeof f);
        f.keyKind = def.keyKind;
        f.type = def.type;
        f.length = int16_t(def.length);
        f.offset = int16_t(kDataOffset + pos);
        f.tableIndex = int16_t(ti);
        f.flags = def.flags;
        pos += def.length;
        // Each field's end is checked as it is placed, so the offset never exceeds 16 bits.
        if (kDataOffset + pos > 32767) {
          Fail(def.line, "the record of table '" + table.name + "' exceeds 32767 bytes");
          return;
        }
        fields.push_back(f);
        fieldNames.Add(def.name);
        if (def.hasSql) out.sqlInfo.push_back(def.sql);
      }
      // Pads the image to the widest alignment: int then char(1) gives pos 5, image 8, record
      // length 12.
      int image = (pos + widest - 1) / widest * widest;
      if (kDataOffset + image > 32767) {
        Fail(table.line, "the record of table '" + table.name + "' exceeds 32767 bytes");
        return;
      }
      // Each compound key becomes a field entry of type 'k' after the table's fields; its offset
      // holds the index of its first member in the database-wide key list.
      for (const KeyDef& def : table.keys) {
        FieldDesc k;
        memset(&k, 0, sizeof k);
        k.keyKind = def.keyKind;
        k.type = 'k';
        k.offset = int16_t(keys.size());
        k.tableIndex = int16_t(ti);
        // The key's own index in fields, as the next push_back puts it.
        int16_t keyIndex = int16_t(fields.size());
        int length = 0;
        for (const std::string& member : def.members)
          for (size_t fi = 0; fi < table.fields.size(); ++fi)
            if (SameName(table.fields[fi].name, member)) {
              KeyDesc kd;
              memset(&kd, 0, sizeof kd);
              kd.keyField = keyIndex;
              // Member fields are found by name; NameIsNew makes names unique, so each member
              // matches one field.
              kd.memberField = int16_t(firstField + int(fi));
              keys.push_back(kd);
              // The key's length is the sum of its members, e.g. int and char(10) give 14, clipped
              // to 32767.
              length += table.fields[fi].length;
            }
        k.length = int16_t(std::min(length, 32767));
        fields.push_back(k);
        fieldNames.Add(def.name);
      }
      // fields accumulates over all tables of the database, so this limit is database-wide.
      if (fields.size() > 32767) {
        Fail(table.line, "database '" + db.name + "' has more than 32767 fields");
        return;
      }
      // The image counts key members, and a key names its first one, in 16 bits.
      if (keys.size() > 32767) {
        Fail(table.line, "database '" + db.name + "' has more than 32767 key members");
        return;
      }
      TableDesc td;
      memset(&td, 0, sizeof td);
      // Each table has the data file of the same index, because one file is added per table.
      td.reserved0 = int16_t(ti);  // its data file
      td.recordLength = int16_t(kDataOffset + image);
      td.dataOffset = kDataOffset;
      // Index of the table's first field in the database-wide field list.
      td.firstField = int16_t(firstField);
      tables.push_back(td);
      tableNames.Add(table.name);
    }
    DictHeader header;
    memset(&header, 0, sizeof header);
    // The header is passed zeroed.
    out.dict.Assign(header, files, tables, fields, keys, tableNames, fieldNames);
    out.dict.SetDbName(db.name);
    out.dict.SetDbId(db.dbid);
  }

  std::string source_;
  bool catalogue_;
  int line_ = 0;
  bool inTable_ = false;
  std::vector<DbDef> dbs_;
  std::string error_;
};

}  // namespace

bool CompileSchema(const std::string& text, const std::string& sourceName,
                   std::vector<SchemaTablespace>* out, std::string* error) {
  // Ordinary schemas may not use the name SYSDB or the catalogue's id.
  return Compiler(sourceName, false).Run(text, out, error);
}

bool CompileCatalogueSchema(const std::string& text, std::vector<SchemaTablespace>* out,
                            std::string* error) {
  // Messages of the catalogue name their source "catalogue".
  return Compiler("catalogue", true).Run(text, out, error);
}

bool CompileSchemaFile(const std::string& path, std::vector<SchemaTablespace>* out,
                       std::string* error) {
  // Read in binary; CRLF line ends still work, since Tokens treats '\r' as a blank.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot read the file: " + strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // bad() reports a read error during the copy, which the open check cannot see.
  if (in.bad()) {
    *error = path + ": cannot read the file";
    return false;
  }
  return CompileSchema(text.str(), path, out, error);
}

}  // namespace qesdb
