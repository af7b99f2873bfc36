#ifndef SERVER_ENGINE_SCHEMAROW_H_
#define SERVER_ENGINE_SCHEMAROW_H_

// SQLite builds its schema from the SQL text of each row of a file's schema
// table and never reads the row's type: a row filed as a table may hold a
// trigger. The engine makes tables and indexes only (SQLite's own tables and
// the indexes of their constraints are tables and indexes too), so a row is
// one of a service only when its text makes what its type says.

#include <map>
#include <string>
#include <vector>

namespace qesdb {

// One row of a file's schema table.
struct SchemaRow {
  std::string type;
  std::string name;
  std::string table;
  std::string sql;
  bool sqlNull = false;  // no text: the index of a constraint
};

// sqlNull: the row has no SQL text, as the index SQLite makes for a
// table's PRIMARY KEY or UNIQUE constraint.
bool IsTableOrIndexRow(const std::string& type, const std::string& sql, bool sqlNull);

// The schema a file of the engine's holds: the rows its own statements
// made, each as SQLite keeps it. The engine relies on what it made (a unique
// index refuses a duplicate, id is the record number), so a file holds
// exactly these rows or is none of the engine's.
class ExpectedSchema {
 public:
  // sql as SQLite keeps it: "CREATE TABLE name(...)", "CREATE [UNIQUE]
  // INDEX name ON ...", without IF NOT EXISTS and the closing semicolon.
  void Table(const std::string& name, const std::string& sql);
  void Index(const std::string& name, const std::string& table, const std::string& sql);
  // The index SQLite makes for a table's PRIMARY KEY or UNIQUE constraint.
  void ConstraintIndex(const std::string& name, const std::string& table);

  // "" when rows are exactly the expected ones (texts compared with runs of
  // blanks as one blank); else what differs, for an error text.
  std::string Compare(const std::vector<SchemaRow>& rows) const;

 private:
  std::map<std::string, SchemaRow> rows_;  // by name
};

}  // namespace qesdb

#endif  // SERVER_ENGINE_SCHEMAROW_H_
