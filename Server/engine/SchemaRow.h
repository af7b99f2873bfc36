#ifndef SERVER_ENGINE_SCHEMAROW_H_
#define SERVER_ENGINE_SCHEMAROW_H_

// SQLite builds its schema from the SQL text of each row of a file's schema
// table and never reads the row's type: a row filed as a table may hold a
// trigger. The engine makes tables and indexes only (SQLite's own tables and
// the indexes of their constraints are tables and indexes too), so a row is
// one of a service only when its text makes what its type says.

#include <string>

namespace qesdb {

// sqlNull: the row has no SQL text, as the index SQLite makes for a
// table's PRIMARY KEY or UNIQUE constraint.
bool IsTableOrIndexRow(const std::string& type, const std::string& sql, bool sqlNull);

}  // namespace qesdb

#endif  // SERVER_ENGINE_SCHEMAROW_H_
