#ifndef SERVER_QEDB_BLOBTEXTFIELDS_H_
#define SERVER_QEDB_BLOBTEXTFIELDS_H_

// The fields of a database that the catalogue (SYSDB "tables" and "fields",
// in either layout) marks as blob texts: SQL type 4 in the low byte of
// "sqltype". Such a field holds a blob's id; its value is the blob's text.

#include <set>
#include <string>

#include "QesCliStl/DbStruct.h"
#include "Server/engine/Engine.h"

namespace qedb {

// *fields := the upper-case "TABLE.FIELD" names of database db (dbid).
int ReadBlobTextFields(qesdb::ServiceAdmin& admin, const std::string& db, int dbid,
                       std::set<std::string>* fields);

// Finds, in the catalogue's dictionary sysdb, every field that
// ReadBlobTextFields reads, whether the catalogue holds rows or not. A
// catalogue without one raises kErrNoTable or kErrNoField {TABLE, FIELD},
// as the client's own reading of the catalogue does; one whose field does
// not fit its record raises std::runtime_error.
void CheckCatalogue(const DbStruct& sysdb);

}  // namespace qedb

#endif  // SERVER_QEDB_BLOBTEXTFIELDS_H_
