/*
 * Makes the SQL of a service file's tables and indexes, and checks an opened file's schema against
 * it. The fixed catalogue tables and the lock table are TableDef entries; each tablespace's record
 * tables and key indexes follow from its TableInfo. CheckServiceSchema reads the schema rows, the
 * qe_tablespace rows and the schema cookie in one query, rebuilds each tablespace's dictionary to
 * learn which tables and indexes it should have, and refuses the file unless the rows match
 * exactly. CheckLockSchema does the same for the lock file, accepting one with no schema yet.
 */
#include "Server/engine/ServiceSchema.h"

#include <vector>

#include "Server/engine/SchemaRow.h"
#include "Server/engine/Session.h"
#include "Server/engine/Sql.h"
#include "qesdbcli.h"

namespace qesdb {

namespace {

struct TableDef {
  const char* name;
  const char* columns;
  // An INTEGER PRIMARY KEY is the rowid and makes no index, so qe_tablespace counts 1 for its
  // UNIQUE name and qe_blob counts 0.
  int constraintIndexes;  // the indexes SQLite makes for its UNIQUE and PRIMARY KEY
};

// Every service's own tables. The texts are those every build of qedb has
// written; a service keeps opening only while they stay so.
const TableDef kCatalogue[] = {
    {"qe_tablespace",
     "(dbid INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE, image BLOB NOT NULL)",
     1},
    {"qe_param", "(name TEXT PRIMARY KEY COLLATE NOCASE, value BLOB NOT NULL)", 1},
    {"qe_blob", "(id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL)", 0},
    {"qe_counter", "(name TEXT PRIMARY KEY COLLATE NOCASE, value INTEGER NOT NULL)", 1},
    {"qe_data",
     "(dbid INTEGER, kind INTEGER, key INTEGER, value INTEGER, extra INTEGER,"
     " PRIMARY KEY(dbid, kind, key))",
     1},
};

// SQLite's own table of the AUTOINCREMENT counters, made with the first
// such table.
const char kSequenceTable[] = "CREATE TABLE sqlite_sequence(name,seq)";

const TableDef kLockTable = {"locks",
                             "(dbid INTEGER, tableid INTEGER, record INTEGER, computer TEXT,"
                             " pid INTEGER, handler INTEGER, user TEXT,"
                             " PRIMARY KEY(dbid, tableid, record))",
                             1};

// No space goes between name and columns, as in "CREATE TABLE qe_param(name ...": the text must
// match the kept one after blanks are collapsed.
std::string TableSql(const TableDef& def) {
  return std::string("CREATE TABLE ") + def.name + def.columns;
}

void Expect(const TableDef& def, ExpectedSchema* schema) {
  schema->Table(def.name, TableSql(def));
  // The constraint indexes are numbered from 1, e.g. sqlite_autoindex_qe_data_1.
  for (int i = 1; i <= def.constraintIndexes; ++i)
    schema->ConstraintIndex("sqlite_autoindex_" + std::string(def.name) + "_" + std::to_string(i),
                            def.name);
}

std::string KeyColumn(const TableInfo& table, int keyIndex) {
  // A key's column is named after its field index, e.g. field 3 gives "k3" and the index
  // "<sqlName>_k3".
  return "k" + std::to_string(table.keys[keyIndex].fieldIndex);
}

std::string KeyIndexName(const TableInfo& table, int keyIndex) {
  return table.sqlName + "_" + KeyColumn(table, keyIndex);
}

int Refuse(const std::string& path, const std::string& what, std::string* text) {
  *text = path + " holds " + what + "; it is refused";
  return QESDB_DATABASE_DAMAGED;
}

// The rows of the schema, in one statement (one read) with extra, whose
// rows come first as kind 1, and the schema cookie as kind 2.
int ReadSchema(Db& db, const std::string& path, const std::string& extra,
               std::vector<SchemaRow>* rows, std::vector<std::string>* extraRows,
               std::vector<int64_t>* extraIds, int64_t* cookie, std::string* text) {
  // All three selects give five columns, the first telling the kind of each row apart.
  StmtUse s = db.Prepare(extra +
                         " UNION ALL SELECT 0, type, name, tbl_name, sql FROM sqlite_schema"
                         " UNION ALL SELECT 2, schema_version, NULL, NULL, NULL"
                         " FROM pragma_schema_version");
  if (!s) {
    *text = path + " is not a file of the engine's: " + db.ErrorMessage();
    int code = db.Fault(sqlite3_extended_errcode(db.handle()));
    // A prepare failure, e.g. a file that is no database or lacks qe_tablespace, becomes
    // DATABASE_DAMAGED unless Fault gives another code than SERVER_ERROR.
    return code && code != QESDB_SERVER_ERROR ? code : QESDB_DATABASE_DAMAGED;
  }
  int rc;
  while ((rc = s->Step()) == SQLITE_ROW) {
    int64_t kind = s->Int(0);
    if (kind == 0) {
      rows->push_back(SchemaRow{s->Blob(1), s->Blob(2), s->Blob(3), s->Blob(4),
                                sqlite3_column_type(s->get(), 4) == SQLITE_NULL});
    } else if (kind == 1) {
      extraIds->push_back(s->Int(1));
      // Each extra row adds two texts, so the name of row i is at 2i and its image at 2i+1.
      extraRows->push_back(s->Blob(2));
      extraRows->push_back(s->Blob(3));
    } else {
      *cookie = s->Int(1);
    }
  }
  if (rc == SQLITE_DONE) return 0;
  *text = db.ErrorMessage();
  int code = db.Fault(rc);
  return code ? code : QESDB_DATABASE_DAMAGED;
}

}  // namespace

std::string CatalogueDdl() {
  std::string sql;
  // Each statement ends in ';', all in one string.
  for (const TableDef& def : kCatalogue) sql += TableSql(def) + ";";
  return sql;
}

std::string RecordTableDdl(const TableInfo& table) {
  // E.g. keys on fields 1 and 4 give "..., rec BLOB NOT NULL, k1 BLOB NOT NULL, k4 BLOB NOT
  // NULL)".
  std::string sql =
      "CREATE TABLE " + table.sqlName + "(id INTEGER PRIMARY KEY AUTOINCREMENT, rec BLOB NOT NULL";
  for (size_t i = 0; i < table.keys.size(); ++i)
    sql += ", " + KeyColumn(table, static_cast<int>(i)) + " BLOB NOT NULL";
  return sql + ")";
}

std::string KeyIndexDdl(const TableInfo& table, int keyIndex) {
  return std::string("CREATE ") + (table.keys[keyIndex].unique ? "UNIQUE " : "") + "INDEX " +
         KeyIndexName(table, keyIndex) + " ON " + table.sqlName + "(" + KeyColumn(table, keyIndex) +
         ")";
}

std::string LockTableDdl() {
  // IF NOT EXISTS lets this run on a file that already has the table; the expected text, from
  // TableSql, lacks it.
  return std::string("CREATE TABLE IF NOT EXISTS ") + kLockTable.name + kLockTable.columns;
}

int CheckServiceSchema(Db& db, const std::string& path, std::string* text, int64_t* cookie) {
  std::vector<SchemaRow> rows;
  std::vector<std::string> spaces;  // name, image of each
  std::vector<int64_t> dbids;
  int code = ReadSchema(db, path, "SELECT 1, dbid, name, image, NULL FROM qe_tablespace", &rows,
                        &spaces, &dbids, cookie, text);
  if (code) return code;
  ExpectedSchema schema;
  for (const TableDef& def : kCatalogue) Expect(def, &schema);
  // qe_blob's AUTOINCREMENT makes SQLite keep this table.
  schema.Table("sqlite_sequence", kSequenceTable);
  for (size_t i = 0; i < dbids.size(); ++i) {
    *text = DbIdOutsideRange(dbids[i], spaces[2 * i], path);
    // A dbid out of range is refused before any cast or dictionary build.
    if (!text->empty()) return QESDB_DATABASE_DAMAGED;
    Tablespace ts;
    int dbid = static_cast<int>(dbids[i]);
    // The dictionary is rebuilt from the row's name and image to learn its record tables and keys.
    if (!BuildTablespace(dbid, spaces[2 * i], spaces[2 * i + 1], ts)) {
      *text = "damaged dictionary of tablespace " + std::to_string(dbids[i]);
      return QESDB_STRUCTURE_DAMAGED;
    }
    for (const TableInfo& t : ts.tables) {
      schema.Table(t.sqlName, RecordTableDdl(t));
      for (size_t k = 0; k < t.keys.size(); ++k)
        schema.Index(KeyIndexName(t, static_cast<int>(k)), t.sqlName,
                     KeyIndexDdl(t, static_cast<int>(k)));
    }
  }
  std::string differs = schema.Compare(rows);
  return differs.empty() ? 0 : Refuse(path, differs, text);
}

int CheckLockSchema(Db& db, const std::string& path, std::string* text, int64_t* cookie) {
  std::vector<SchemaRow> rows;
  std::vector<std::string> unused;
  std::vector<int64_t> none;
  int code = ReadSchema(db, path, "SELECT 1, NULL, NULL, NULL, NULL WHERE 0", &rows, &unused, &none,
                        cookie, text);
  // A lock file with no schema rows is accepted with code 0.
  if (code || rows.empty()) return code;
  ExpectedSchema schema;
  Expect(kLockTable, &schema);
  std::string differs = schema.Compare(rows);
  return differs.empty() ? 0 : Refuse(path, differs, text);
}

}  // namespace qesdb
