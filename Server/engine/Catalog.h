#ifndef SERVER_ENGINE_CATALOG_H_
#define SERVER_ENGINE_CATALOG_H_

// The system catalogue SYSDB that every service carries: its dictionary
// image, built here so that a new service needs no schema file.

#include <string>
#include <vector>

namespace qesdb {

enum { kSysdbId = 19 };
extern const char kSysdbName[];

// Catalogue tables by their index in the SYSDB dictionary.
enum SysdbTable { kTablespaceTable = 0, kUserTable = 1, kTablesTable = 2, kFieldsTable = 3, kFileBlobTable = 4 };

// One field of a table the engine describes itself.
struct FieldSpec {
  const char* name;
  char type;       // s i l f F d c
  int length;      // bytes; for 'c' including the NUL
  bool isUnsigned; // flag 4
  char keyKind;    // 'u', 'd' or 'n'
};

// A compound key: its members by field name, in order.
struct CompoundSpec {
  const char* name;
  bool unique;
  std::vector<std::string> members;
};

struct TableSpec {
  const char* name;
  std::vector<FieldSpec> fields;
  std::vector<CompoundSpec> compounds;
};

// A dictionary image of tables whose values lie at their natural alignment
// after a data offset of 4; each table's compound keys follow its fields.
std::string BuildImage(const std::vector<TableSpec>& tables);

// SYSDB's image in the first or the second catalogue layout.
std::string SysdbImage(bool secondLayout);

}  // namespace qesdb

#endif  // SERVER_ENGINE_CATALOG_H_
