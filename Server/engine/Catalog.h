#ifndef SERVER_ENGINE_CATALOG_H_
#define SERVER_ENGINE_CATALOG_H_

// The system catalogue SYSDB that every service carries: its dictionary
// image, built here so that a new service needs no schema file.

#include <string>

namespace qesdb {

enum { kSysdbId = 19 };
extern const char kSysdbName[];

// Catalogue tables by their index in the SYSDB dictionary.
enum SysdbTable {
  kTablespaceTable = 0,
  kUserTable = 1,
  kTablesTable = 2,
  kFieldsTable = 3,
  kFileBlobTable = 4
};

// The id by which the first layout's "tables" and "fields" rows know a
// table: its tablespace's dbid times this, plus its index in the dictionary
// (not the client's table id, which has no dbid in it).
enum { kCatalogTablesPerDb = 1000 };
inline int CatalogTableId(int dbid, int tableIndex) {
  return dbid * kCatalogTablesPerDb + tableIndex;
}

// SYSDB's image in the first or the second catalogue layout.
std::string SysdbImage(bool secondLayout);

}  // namespace qesdb

#endif  // SERVER_ENGINE_CATALOG_H_
