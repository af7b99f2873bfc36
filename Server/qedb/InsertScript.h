#ifndef SERVER_QEDB_INSERTSCRIPT_H_
#define SERVER_QEDB_INSERTSCRIPT_H_

// The insert-script format that qedb loads and dumps, the same the client's
// table export writes:
//
//   insert into DB.TABLE(F1,F2,...)
//   	values(v1, v2, ...);
//   commit;
//
// Numbers are plain, texts are in single quotes with '' for a quote, and a
// one-byte character field is two hexadecimal digits. Keywords ignore case;
// "--" starts a comment. The script must end with its one "commit;", so a
// cut-off file is refused rather than half loaded.

#include <string>
#include <vector>

#include "QesCliStl/DbStruct.h"

namespace qedb {

struct ScriptValue {
  int line = 0;
  bool quoted = false;
  std::string text;  // a quoted text without its quotes, '' made one
};

struct InsertStatement {
  int line = 0;  // of its "insert"
  std::string db;
  std::string table;
  std::vector<std::string> fields;
  std::vector<ScriptValue> values;
};

// Parses the whole script; on a mistake false with *error = "<line>: <what>".
bool ParseInsertScript(const std::string& text, std::vector<InsertStatement>* out,
                       std::string* error);

// The record image of a statement under the table's dictionary: listed fields
// take their values, the others stay zero. False with *error naming the field
// and what is wrong with its value.
bool BuildRecordImage(const DbStruct& dict, const InsertStatement& statement, std::string* image,
                      std::string* error);

// One insert statement for a record image of table tableIndex, ended by a
// line feed.
std::string FormatInsert(const DbStruct& dict, const std::string& db, int tableIndex,
                         const std::string& image);

// The dictionary index of a table compared ignoring case, or -1.
int FindTable(const DbStruct& dict, const std::string& table);

}  // namespace qedb

#endif  // SERVER_QEDB_INSERTSCRIPT_H_
