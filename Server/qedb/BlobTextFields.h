#ifndef SERVER_QEDB_BLOBTEXTFIELDS_H_
#define SERVER_QEDB_BLOBTEXTFIELDS_H_

// The fields of a database that the catalogue (SYSDB "tables" and "fields",
// in either layout) marks as blob texts: SQL type 4 in the low byte of
// "sqltype". Such a field holds a blob's id; its value is the blob's text.

#include <set>
#include <string>

#include "Server/engine/Engine.h"

namespace qedb {

// *fields := the upper-case "TABLE.FIELD" names of database db (dbid).
int ReadBlobTextFields(qesdb::ServiceAdmin& admin, const std::string& db, int dbid,
                       std::set<std::string>* fields);

}  // namespace qedb

#endif  // SERVER_QEDB_BLOBTEXTFIELDS_H_
