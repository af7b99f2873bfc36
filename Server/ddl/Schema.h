#ifndef SERVER_DDL_SCHEMA_H_
#define SERVER_DDL_SCHEMA_H_

// The schema compiler: a schema text (".ddl") describes tablespaces; each
// becomes a dictionary image that every reader decodes the same way.
//
//   database NAME [id N] [version A.B.C.D]
//     table NAME
//       FIELD TYPE [full] [unique | key] [sql(type, length, precision)]
//       [unique] key NAME (FIELD, ...)
//
// TYPE is char(N), uchar(1), short, ushort, int, long, ulong, float, double or
// dbaddr. Keywords and types ignore case; names keep theirs (the dictionary
// itself holds them upper-cased, as the client compares them). "#" starts a
// comment. A "key" or "unique" line with a parenthesis is a compound key, so
// a field may still be called KEY.
//
// Image layout: one data-file entry per table named after it, the tables in
// file order, per table its fields in file order and then its compound keys
// (their key-member entries consecutive, in declaration order), a data offset
// of 4, every value at its natural alignment within the record image and the
// image padded to its widest alignment, as a C structure of the record would be.

#include <string>
#include <vector>

#include "QesCliStl/DbStruct.h"

namespace qesdb {

// The database ids a schema may give; 19 is the catalogue's.
constexpr int kMinDbId = 1;
constexpr int kMaxDbId = 32767;

// The catalogue's SQL information of one field (its sql(...) clause).
struct SchemaSqlInfo {
  std::string table;
  std::string field;
  int sqltype = 0;
  int length = 0;
  int precision = 0;
};

struct SchemaTablespace {
  std::string name;  // as written
  int dbid = 0;      // 0: none given, the next free id is taken
  int version[4] = {1, 0, 0, 0};
  int line = 0;   // of its "database" line
  DbStruct dict;  // name upper-cased, dbid as above
  std::vector<SchemaSqlInfo> sqlInfo;
};

// Compiles a whole schema text. On the first mistake returns false with
// *error = "<sourceName>:<line>: <what is wrong>" and out untouched.
bool CompileSchema(const std::string& text, const std::string& sourceName,
                   std::vector<SchemaTablespace>* out, std::string* error);

// The same for the engine's own catalogue, the one schema that may use the
// name SYSDB and the id 19.
bool CompileCatalogueSchema(const std::string& text, std::vector<SchemaTablespace>* out,
                            std::string* error);

// Reads and compiles a schema file; a file that cannot be read is an error too.
bool CompileSchemaFile(const std::string& path, std::vector<SchemaTablespace>* out,
                       std::string* error);

}  // namespace qesdb

#endif  // SERVER_DDL_SCHEMA_H_
