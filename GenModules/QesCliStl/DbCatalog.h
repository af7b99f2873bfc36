#ifndef QESCLISTL_DBCATALOG_H_
#define QESCLISTL_DBCATALOG_H_

#include <string>

#include "QesCliStl/DbStruct.h"

class DbDesc;

// What a dictionary image does not carry and the system catalogue SYSDB
// does: the SQL information of each field and the ids of the file blobs by
// their aliases. Both are read through ordinary table views on the
// catalogue, so the catalogue must be open before any other database.

// Fills the SQL information of every field of dict that the catalogue's
// "fields" rows for database dbid describe, and the file-blob cache from
// every "fileblobs" row. Rows naming a table or field that dict lacks are
// skipped. A null catalogue (the catalogue's own dictionary) reads nothing.
// The catalogue's table layout is told by whether "tables" has a field "id".
// The catalogue's record buffers are used as search values, so pass a copy
// whose buffers the caller does not need.
void LoadSqlInfo(DbStruct& dict, int dbid, DbDesc* catalogue);

// The id of the file blob under alias (letter case ignored), from the
// owner's dictionary cache or else from the catalogue on the owner's server
// handler; a hit is cached, a miss is not. A miss gives -1, or with
// mustExist raises kErrNoField {"SYS.FILEBLOBS.FB_ALIAS: " alias}.
int GetFileBlobId(const std::string& alias, bool mustExist, DbDesc& owner);

#endif  // QESCLISTL_DBCATALOG_H_
