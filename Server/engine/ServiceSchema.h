#ifndef SERVER_ENGINE_SERVICESCHEMA_H_
#define SERVER_ENGINE_SERVICESCHEMA_H_

// The tables and indexes the engine makes in a service file and in its lock
// file, written and checked from the one text each: an open, a re-check
// after another connection changed the schema, and a restore accept a file
// only when its schema is exactly what the engine made.

#include <cstdint>
#include <string>

namespace qesdb {

class Db;
struct TableInfo;

// The statements that make the catalogue tables of a new service.
std::string CatalogueDdl();
// The statement that makes a table's record table, and that of one key's
// index (a unique key's index is unique).
std::string RecordTableDdl(const TableInfo& table);
std::string KeyIndexDdl(const TableInfo& table, int keyIndex);
// The statement that makes the lock file's table when it has none.
std::string LockTableDdl();

// Reads the schema of a service file (path names it in texts) and checks it
// against what the engine makes for its catalogue and for every tablespace
// its catalogue lists, all in one read. 0 and *cookie the schema cookie the
// rows were read under; else 10065 (or 10070 for a dictionary that does
// not build) and *text says why.
int CheckServiceSchema(Db& db, const std::string& path, std::string* text, int64_t* cookie);
// The same for a lock file, which may also be new and empty.
int CheckLockSchema(Db& db, const std::string& path, std::string* text, int64_t* cookie);

}  // namespace qesdb

#endif  // SERVER_ENGINE_SERVICESCHEMA_H_
