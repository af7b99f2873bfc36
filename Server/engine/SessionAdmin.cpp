// Users, tablespaces and the service-wide administration of a handler.

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "QesCliStl/DbIds.h"
#include "QesCliStl/RotCoder.h"
#include "Server/ddl/Schema.h"
#include "Server/engine/Catalog.h"
#include "Server/engine/Cursor.h"
#include "Server/engine/Engine.h"
#include "Server/engine/Record.h"
#include "Server/engine/ServiceAccess.h"
#include "Server/engine/ServiceSchema.h"
#include "Server/engine/Session.h"
#include "Server/engine/SessionState.h"
#include "Server/engine/SideFiles.h"
#include "Server/engine/UpperAscii.h"
#include "qesdbcli.h"

namespace qesdb {

namespace {

std::string Scrambled(const std::string& text) {
  std::string out = text;
  RotCoder coder;
  if (!out.empty()) coder.Encode(static_cast<unsigned>(out.size()), &out[0]);
  return out;
}

// A catalogue table by its index; SYSDB always exists in an open service.
const TableInfo& CatalogTable(const Tablespace& sys, int index) { return sys.tables[index]; }

bool FirstLayout(const Tablespace& sys) { return sys.dict.GetFieldId("TABLES", "ID") >= 0; }

}  // namespace

int Session::ReadAllRows(const TableInfo& table,
                         std::vector<std::pair<int64_t, std::string>>* rows) {
  StmtUse s = db_.Prepare("SELECT id, rec FROM " + table.sqlName + " ORDER BY id");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  int rc;
  while ((rc = s->Step()) == SQLITE_ROW) {
    if (int code = CheckStored(table, static_cast<size_t>(s->BlobSize(1)))) return code;
    rows->emplace_back(s->Int(0), s->Blob(1));
  }
  return rc == SQLITE_DONE ? 0 : Fail(MapBusy(rc), db_.ErrorMessage());
}

int Session::ReplaceImage(const TableInfo& table, int64_t rowid, const std::string& image) {
  std::string sql = "UPDATE " + table.sqlName + " SET rec = ?1";
  for (size_t i = 0; i < table.keys.size(); ++i)
    sql += ", k" + std::to_string(table.keys[i].fieldIndex) + " = ?" + std::to_string(i + 3);
  StmtUse s = db_.Prepare(sql + " WHERE id = ?2");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->Bind(1, image).Bind(2, rowid);
  for (size_t i = 0; i < table.keys.size(); ++i)
    s->Bind(static_cast<int>(i + 3), KeyOf(table.keys[i], image));
  int rc = s->Step();
  return rc == SQLITE_DONE ? 0 : Fail(MapBusy(rc), db_.ErrorMessage());
}

int Session::DeleteRow(const TableInfo& table, int64_t rowid) {
  StmtUse s = db_.Prepare("DELETE FROM " + table.sqlName + " WHERE id = ?1");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->Bind(1, rowid);
  int rc = s->Step();
  return rc == SQLITE_DONE ? 0 : Fail(MapBusy(rc), db_.ErrorMessage());
}

// --- Users ------------------------------------------------------------------------

int Session::CheckUser(const std::string& user, const std::string& password, int* userId) {
  const Tablespace* sys = FindTablespace(kSysdbId);
  if (!sys) return QESDB_DATABASE_CLOSED;
  const TableInfo& users = CatalogTable(*sys, kUserTable);
  std::string name = Scrambled(user);
  std::string psw = Scrambled(password);
  std::vector<std::pair<int64_t, std::string>> rows;
  int code = ReadAllRows(users, &rows);
  if (code) return code;
  // Scrambled names compare exactly: the key's collation would fold bytes
  // that the scrambler made look like letters.
  for (const auto& row : rows) {
    Record r(*sys, users, row.second);
    if (r.Text("NAME") != name) continue;
    if (r.Int("enabled") != 1) return Fail(QESDB_USER_DISABLED, "user disabled");
    if (r.Text("PSW") != psw) return Fail(QESDB_WRONG_PASSWORD, "wrong password");
    if (userId) *userId = static_cast<int>(r.Int("userid"));
    return 0;
  }
  return Fail(QESDB_UNKNOWN_USER, "unknown user");
}

int Session::SetUserRow(const std::string& name, const std::string& password, bool enabled,
                        int id) {
  if (!FindTablespace(kSysdbId)) return QESDB_DATABASE_CLOSED;
  if (int code = WriteBegin()) return code;
  // The user's row and the ids taken are read under the lock the write
  // takes, so that they are still what the file holds when it writes.
  if (int code = OpenFoundWrite()) return code;
  return CloseFoundWrite(WriteUserRow(name, password, enabled, id));
}

int Session::WriteUserRow(const std::string& name, const std::string& password, bool enabled,
                          int id) {
  const Tablespace* sys = FindTablespace(kSysdbId);
  if (name.empty() || name.size() > 31 || password.size() > 31)
    return Fail(QESDB_NAME_TOO_LONG, "a user name or password must have 1 to 31 characters");
  const TableInfo& users = CatalogTable(*sys, kUserTable);
  std::string scrambledName = Scrambled(UpperAscii(name));
  std::vector<std::pair<int64_t, std::string>> rows;
  int code = ReadAllRows(users, &rows);
  if (code) return code;
  int64_t existing = 0;
  int64_t maxId = 0;
  std::string image;
  for (const auto& row : rows) {
    Record r(*sys, users, row.second);
    if (r.Int("userid") > maxId) maxId = r.Int("userid");
    if (r.Text("NAME") == scrambledName) {
      existing = row.first;
      image = row.second;
    }
  }
  Record r = existing ? Record(*sys, users, image) : Record(*sys, users);
  r.SetText("NAME", scrambledName);
  r.SetText("PSW", Scrambled(UpperAscii(password)));
  r.SetInt("enabled", enabled ? 1 : 0);
  if (id >= 0)
    r.SetInt("userid", id);
  else if (!existing)
    r.SetInt("userid", maxId + 1);
  code = existing ? ReplaceImage(users, existing, r.image()) : InsertImage(*sys, users, r.image());
  if (code == QESDB_DUPLICATE) return Fail(code, "the user id " + std::to_string(id) + " is taken");
  return code;
}

// --- Tablespaces ------------------------------------------------------------------

int Session::InsertCatalogRows(const Tablespace& ts, const int version[4],
                               const std::vector<SqlFieldInfo>& sqlInfo, int64_t* catalogRow) {
  const Tablespace& sys = *FindTablespace(kSysdbId);
  Record space(sys, CatalogTable(sys, kTablespaceTable));
  space.SetText("name", ts.name);
  space.SetInt("dbid", ts.dbid);
  space.SetInt("vermajor", version[0]);
  space.SetInt("verminor", version[1]);
  space.SetInt("versub", version[2]);
  space.SetInt("verbuild", version[3]);
  int code = InsertImage(sys, CatalogTable(sys, kTablespaceTable), space.image());
  if (code) return code;
  *catalogRow = sqlite3_last_insert_rowid(db_.handle());
  bool first = FirstLayout(sys);
  const TableInfo& tables = CatalogTable(sys, kTablesTable);
  const TableInfo& fields = CatalogTable(sys, kFieldsTable);
  for (const TableInfo& t : ts.tables) {
    Record row(sys, tables);
    if (first) row.SetInt("id", ts.dbid);
    row.SetInt("tableid", CatalogTableId(ts.dbid, t.index));
    row.SetText("tabname", t.name);
    if ((code = InsertImage(sys, tables, row.image())) != 0) return code;
  }
  for (const SqlFieldInfo& info : sqlInfo) {
    int tableId = ts.dict.GetTableId(info.table);
    if (tableId < 0 || ts.dict.GetFieldId(info.table, info.field) < 0)
      return Fail(QESDB_BAD_KEY,
                  "sql information for an unknown field: " + info.table + "." + info.field);
    Record row(sys, fields);
    if (first) {
      row.SetInt("tableid", CatalogTableId(ts.dbid, dbids::TableIndex(tableId)));
    } else {
      row.SetText("tspname", ts.name);
      row.SetText("tabname", ts.tables[dbids::TableIndex(tableId)].name);
    }
    row.SetText("fldname", UpperAscii(info.field));
    row.SetInt("sqltype", info.sqltype);
    row.SetInt("length", info.length);
    row.SetInt("precision", info.precision);
    if ((code = InsertImage(sys, fields, row.image())) != 0) return code;
  }
  return 0;
}

int Session::DeleteCatalogRows(const Tablespace& ts) {
  const Tablespace& sys = *FindTablespace(kSysdbId);
  bool first = FirstLayout(sys);
  const int lo = CatalogTableId(ts.dbid, 0);
  const int hi = CatalogTableId(ts.dbid, kCatalogTablesPerDb - 1);
  const int tableIndexes[] = {kTablespaceTable, kTablesTable, kFieldsTable};
  for (int index : tableIndexes) {
    const TableInfo& t = CatalogTable(sys, index);
    std::vector<std::pair<int64_t, std::string>> rows;
    int code = ReadAllRows(t, &rows);
    if (code) return code;
    for (const auto& row : rows) {
      Record r(sys, t, row.second);
      bool match;
      if (index == kTablespaceTable)
        match = r.Int("dbid") == ts.dbid;
      else if (index == kFieldsTable && !first)
        match = strcasecmp(r.Text("tspname").c_str(), ts.name.c_str()) == 0;
      else
        match = r.Int("tableid") >= lo && r.Int("tableid") <= hi;
      if (match && (code = DeleteRow(t, row.first)) != 0) return code;
    }
  }
  return 0;
}

int Session::AddTablespace(const std::string& name, int dbid, const std::string& image,
                           const int version[4], const std::vector<SqlFieldInfo>& sqlInfo) {
  if (int code = WriteBegin()) return code;
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (name.empty() || name.size() > 31)
    return Fail(QESDB_NAME_TOO_LONG, "a tablespace name must have 1 to 31 characters");
  // The name and the dbid are judged against the tablespaces the file holds
  // under the write lock.
  if (int code = OpenSchemaWrite("addts")) return code;
  std::unique_ptr<Tablespace> ts(new Tablespace);
  auto place = [&] {
    if (FindTablespace(name)) return Fail(QESDB_DUPLICATE, "the tablespace exists: " + name);
    if (dbid == 0) {
      dbid = spaces_.empty() ? kMinDbId : spaces_.rbegin()->first + 1;
      if (dbid == kSysdbId) ++dbid;
    }
    if (dbid < kMinDbId || dbid > kMaxDbId)
      return Fail(QESDB_BAD_DATABASE, "the database id " + std::to_string(dbid) + " of " + name +
                                          " is outside " + std::to_string(kMinDbId) + " to " +
                                          std::to_string(kMaxDbId));
    if (FindTablespace(dbid))
      return Fail(QESDB_DUPLICATE, "the database id is taken: " + std::to_string(dbid));
    if (!BuildTablespace(dbid, name, image, *ts) || ts->tables.empty())
      return Fail(QESDB_STRUCTURE_DAMAGED, "not a usable dictionary image: " + name);
    return 0;
  };
  int code = place();
  StmtUse s = code ? StmtUse() : db_.Prepare("INSERT INTO qe_tablespace VALUES(?1, ?2, ?3)");
  if (code == 0 && !s) code = Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  if (code == 0) {
    s->Bind(1, dbid).BindText(2, name).Bind(3, image);
    int rc = s->Step();
    s.Done();
    if (rc != SQLITE_DONE) code = Fail(MapBusy(rc), db_.ErrorMessage());
  }
  if (code == 0) code = CreateTableStorage(*ts);
  if (code == 0) code = InsertCatalogRows(*ts, version, sqlInfo, &ts->catalogRow);
  if ((code = CloseWrite("addts", code)) != 0) {
    db_.ClearCache();
    return code;
  }
  Adopt(std::move(ts));
  if (inTransaction_) memoryChanged_ = true;
  return 0;
}

int Session::DropTablespace(const std::string& name) {
  if (int code = WriteBegin()) return code;
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (int code = OpenSchemaWrite("dropts")) return code;
  const Tablespace* ts = FindTablespace(name);
  int code = 0;
  if (!ts)
    code = Fail(QESDB_NO_SUCH_DATABASE, "no such tablespace: " + name);
  else if (ts->dbid == kSysdbId)
    code = Fail(QESDB_NOT_PERMITTED, "the catalogue cannot be dropped");
  if (code) return CloseWrite("dropts", code);
  db_.ClearCache();  // statements on the dropped tables must go first
  for (const TableInfo& t : ts->tables)
    if (code == 0 && db_.Exec("DROP TABLE IF EXISTS " + t.sqlName) != SQLITE_OK)
      code = Fail(QESDB_DELETE_FAILED, db_.ErrorMessage());
  if (code == 0 &&
      db_.Exec("DELETE FROM qe_tablespace WHERE dbid = " + std::to_string(ts->dbid) +
               "; DELETE FROM qe_data WHERE dbid = " + std::to_string(ts->dbid)) != SQLITE_OK)
    code = Fail(QESDB_DELETE_FAILED, db_.ErrorMessage());
  if (code == 0) code = DeleteCatalogRows(*ts);
  if ((code = CloseWrite("dropts", code)) != 0) {
    db_.ClearCache();
    return code;
  }
  int dbid = ts->dbid;
  Forget(dbid);
  spaces_.erase(dbid);
  if (inTransaction_) memoryChanged_ = true;
  return 0;
}

// Re-encodes every key column of a table. The indexes go first and come
// back after, so that keys which swap their encodings never collide on the
// way; keys that really collide make the rebuild fail with 10005.
int Session::Reencode(const TableInfo& table) {
  if (table.keys.empty()) return 0;
  db_.ClearCache();
  for (const KeyInfo& k : table.keys)
    if (db_.Exec("DROP INDEX IF EXISTS " + table.sqlName + "_k" + std::to_string(k.fieldIndex)) !=
        SQLITE_OK)
      return Fail(MapBusy(sqlite3_errcode(db_.handle())), db_.ErrorMessage());
  std::vector<std::pair<int64_t, std::string>> rows;
  int code = ReadAllRows(table, &rows);
  for (size_t i = 0; code == 0 && i < rows.size(); ++i)
    code = ReplaceImage(table, rows[i].first, rows[i].second);
  if (code) return code;
  for (size_t k = 0; k < table.keys.size(); ++k) {
    int rc = db_.Exec(KeyIndexDdl(table, static_cast<int>(k)));
    if (rc != SQLITE_OK) return Fail(MapBusy(rc), db_.ErrorMessage());
  }
  return 0;
}

int Session::Reindex(int tableId) {
  if (int code = WriteBegin()) return code;
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (int code = OpenSchemaWrite("reindex")) return code;
  int code = 0;
  bool any = false;
  for (const auto& e : spaces_)
    for (const TableInfo& t : e.second->tables)
      if (code == 0 && (tableId == -1 || tableId == dbids::TableId(t.index))) {
        any = true;
        code = Reencode(t);
      }
  if (code == 0 && !any) code = QESDB_BAD_TABLE;
  if ((code = CloseWrite("reindex", code)) != 0) db_.ClearCache();
  return code;
}

// --- Archives and descriptions ------------------------------------------------------

namespace {

// SQLite's own check of every page, b-tree and index of a file.
int CheckIntegrity(Db& db, const std::string& path, std::string* text) {
  Stmt s = db.PrepareOnce("PRAGMA integrity_check(1)");
  int rc = s.ok() ? s.Step() : PrepareFailure(db);
  if (rc == SQLITE_ROW && s.Blob(0) == "ok") return 0;
  if (rc == SQLITE_ROW) {
    *text = "the archive " + path + " is damaged: " + s.Blob(0);
    return QESDB_DATABASE_DAMAGED;
  }
  int fault = db.Fault(rc);
  *text = db.ErrorMessage();
  return fault ? fault : QESDB_READ_ERROR;
}

int Copy(sqlite3* from, sqlite3* to) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (!b) return sqlite3_errcode(to);
  int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

int Session::ArchiveTo(const std::string& path) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  // Inside the handler's transaction an archive would hold either writes
  // that a rollback may yet take back, or not what the handler sees: it is
  // refused, as a restore is.
  if (inTransaction_) return QESDB_TRANSACTION_ACTIVE;
  std::string text;
  if (int code = CheckServiceDirectory(path_, &text)) return Fail(code, text);
  // The archive and its side files are the service's files beside it.
  if (int code = CheckSQLiteFileBeside(path, path_, &text)) return Fail(code, text);
  // Written whole under a name of its own and then put in its place: a
  // copy that fails leaves the archive as it was, and a link that came
  // meanwhile is replaced, never written through.
  std::string part;
  FileId made;
  if (int code = MakeBesideFile(path, path_, &part, &made, &text)) return Fail(code, text);
  Db archive;
  int rc = archive.Open(part, true, path_);
  // The copy's read of the service waits as a restore's write does.
  ArmLockWait();
  if (rc == SQLITE_OK) rc = Copy(db_.handle(), archive.handle());
  int code = rc == SQLITE_OK ? 0 : archive.Fault(rc);
  if (rc != SQLITE_OK) {
    if (!code) code = QESDB_WRITE_ERROR;
    text = archive.ErrorMessage();
  }
  archive.Close();
  if (code == 0) code = ReplaceBeside(part, made, path, &text);
  if (code == 0) return 0;
  RemoveMade(part, made);
  return Fail(code, text);
}

int Session::RestoreFrom(const std::string& path) {
  if (int code = WriteBegin()) return code;
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (inTransaction_) return QESDB_TRANSACTION_ACTIVE;
  std::string text;
  if (int code = CheckServiceDirectory(path_, &text)) return Fail(code, text);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail(QESDB_READ_ERROR, "no archive " + path);
  // The archive becomes the service: it is checked as an open checks a
  // service, and as a file from elsewhere, whose every b-tree must hold what
  // its tables hold (an index on the wrong root passes the schema's texts);
  // it is copied from the very read the checks made.
  // The archive and its side files are the service's files beside it: one
  // that another user left is refused before anything of it is read.
  if (int code = CheckSQLiteFileBeside(path, path_, &text)) return Fail(code, text);
  Db archive;
  int rc = archive.Open(path, false, path_);
  if (rc == SQLITE_OK) rc = archive.Exec("BEGIN");
  if (rc != SQLITE_OK) {
    int code = archive.Fault(rc);
    return Fail(code ? code : QESDB_READ_ERROR, archive.ErrorMessage());
  }
  int64_t cookie = 0;
  if (int code = CheckServiceSchema(archive, path, &text, &cookie)) return Fail(code, text);
  if (int code = CheckIntegrity(archive, path, &text)) return Fail(code, text);
  // The service's numbers go into a private copy (a temporary file that
  // goes with its connection), never into the archive.
  Db copy;
  rc = copy.Open("", true);
  if (rc == SQLITE_OK) rc = Copy(archive.handle(), copy.handle());
  if (rc != SQLITE_OK) {
    int code = copy.Fault(rc);
    return Fail(code ? code : QESDB_READ_ERROR,
                "cannot copy " + path + " to a temporary file: " + copy.ErrorMessage());
  }
  archive.Close();
  db_.ClearCache();
  int64_t mark = 0;
  if (int code = ReplaceContent(copy, &mark)) return code;
  restoreMark_ = mark;
  // Every position and object of the handler belonged to the file as it was.
  states_.clear();
  open_.clear();
  cursors_.clear();
  bookmarks_.clear();
  streams_.clear();
  spaces_.clear();
  readAhead_ = ReadAhead();
  int code = LoadTablespaces();
  if (code == 0) code = LoadCollation();
  return code;
}

int Session::ReplaceContent(Db& copy, int64_t* mark) {
  sqlite3_backup* b = sqlite3_backup_init(db_.handle(), "main", copy.handle(), "main");
  if (!b) return FailSql(PrepareFailure(db_));
  // A step of no pages takes the service's write lock, waiting as long as
  // the busy timeout says, and copies nothing yet.
  ArmLockWait();
  int rc = sqlite3_backup_step(b, 0);
  int code = 0;
  if (rc == SQLITE_OK) {
    // The service as it is now, read beside the lock this connection holds:
    // no one can commit until the copy has.
    Db service;
    std::vector<std::pair<std::string, int64_t>> numbers;
    int read = service.Open(path_, false);
    if (read == SQLITE_OK) read = ReadSequences(service, &numbers);
    if (read == SQLITE_OK) read = ReadRestoreCount(service, mark);
    if (read == SQLITE_OK) {
      ++*mark;
    } else {
      int fault = service.Fault(read);
      code = Fail(fault ? fault : QESDB_READ_ERROR, service.ErrorMessage());
    }
    // The pages of the copy are read from here on: what changes in it now
    // is what the service gets.
    int write = code ? SQLITE_OK : copy.Exec("BEGIN");
    if (write == SQLITE_OK && code == 0) write = qesdb::RaiseSequences(copy, numbers);
    if (write == SQLITE_OK && code == 0)
      write = copy.Exec("PRAGMA user_version = " + std::to_string(*mark) + "; COMMIT");
    if (write != SQLITE_OK) {
      int fault = copy.Fault(write);
      code = Fail(fault ? fault : QESDB_WRITE_ERROR, copy.ErrorMessage());
    }
  }
  if (rc == SQLITE_OK && code == 0) rc = sqlite3_backup_step(b, -1);
  // Ends the backup; one that did not get to the end leaves the service as it was.
  sqlite3_backup_finish(b);
  if (code) return code;
  return rc == SQLITE_DONE ? 0 : FailSql(rc);
}

int Session::RestoreTimestamps() {
  if (int code = WriteBegin()) return code;
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  const Tablespace& sys = *FindTablespace(kSysdbId);
  const TableInfo& t = CatalogTable(sys, kTablespaceTable);
  std::vector<std::pair<int64_t, std::string>> rows;
  if (int code = OpenWrite("stamps")) return code;
  int code = ReadAllRows(t, &rows);
  // The build number carries the time stamp; the version numbers stay.
  int64_t now = static_cast<int64_t>(time(nullptr));
  for (size_t i = 0; code == 0 && i < rows.size(); ++i) {
    Record r(sys, t, rows[i].second);
    r.SetInt("verbuild", now);
    code = ReplaceImage(t, rows[i].first, r.image());
  }
  return CloseWrite("stamps", code);
}

int Session::GetAllBinaryDescriptor(Block& out) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (!out.AppendU32(static_cast<uint32_t>(spaces_.size()))) return QESDB_NO_MEMORY;
  for (const auto& e : spaces_) {
    char name[260] = {0};
    std::strncpy(name, e.second->name.c_str(), sizeof(name) - 1);
    if (!out.Append(name, sizeof(name)) ||
        !out.AppendU32(static_cast<uint32_t>(e.second->image.size())) ||
        !out.Append(e.second->image.data(), e.second->image.size()))
      return QESDB_NO_MEMORY;
  }
  return 0;
}

namespace {

// The table of a tablespace whose data file has this name; null when none.
const TableInfo* DataFile(const Tablespace& ts, const std::string& fileName) {
  FileDescList files = ts.dict.GetFileDescs();
  for (size_t i = 0; i < files.size() && i < ts.tables.size(); ++i)
    if (strncasecmp(files[i].name, fileName.c_str(), sizeof(files[i].name)) == 0 &&
        fileName.size() <= sizeof(files[i].name))
      return &ts.tables[i];
  return nullptr;
}

}  // namespace

// Tablespaces may hold data files of one name: "DB.FILE" names the one of
// DB; a plain name must belong to one tablespace only.
const TableInfo* Session::FindDataFile(const std::string& fileName, std::string* clash) const {
  size_t dot = fileName.find('.');
  if (dot != std::string::npos) {
    const Tablespace* ts = FindTablespace(fileName.substr(0, dot));
    const TableInfo* t = ts ? DataFile(*ts, fileName.substr(dot + 1)) : nullptr;
    if (t) return t;
  }
  const TableInfo* found = nullptr;
  for (const auto& e : spaces_) {
    const TableInfo* t = DataFile(*e.second, fileName);
    if (!t) continue;
    if (found) {
      *clash = FindTablespace(found->dbid)->name + " and " + e.second->name;
      return nullptr;
    }
    found = t;
  }
  return found;
}

int Session::FileInfo(const std::string& fileName, uint32_t* count, uint32_t* bytes,
                      uint32_t* changed) {
  if (int code = ReadBegin()) return code;
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  std::string clash;
  const TableInfo* t = FindDataFile(fileName, &clash);
  if (!clash.empty())
    return Fail(QESDB_READ_ERROR,
                "the data file " + fileName + " is in " + clash + ": name it as DB." + fileName);
  if (!t) return Fail(QESDB_READ_ERROR, "no data file " + fileName);
  StmtUse s = db_.Prepare("SELECT count(*), coalesce(sum(length(rec)), 0) FROM " + t->sqlName);
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  int rc = s->Step();
  if (rc == SQLITE_ROW) {
    *count = static_cast<uint32_t>(s->Int(0));
    *bytes = static_cast<uint32_t>(s->Int(1));
  }
  if (rc != SQLITE_ROW) return Fail(MapBusy(rc), db_.ErrorMessage());
  struct stat st;
  *changed = stat(path_.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mtime) : 0;
  return 0;
}

}  // namespace qesdb
