// Opening and creating a service, its tablespaces as the handler holds
// them, and transactions.

#include "Server/engine/Session.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "QesCliStl/DbIds.h"
#include "Server/ddl/Schema.h"
#include "Server/engine/Catalog.h"
#include "Server/engine/Cursor.h"
#include "Server/engine/Engine.h"
#include "Server/engine/LockFile.h"
#include "Server/engine/Record.h"
#include "Server/engine/ServiceAccess.h"
#include "Server/engine/ServiceSchema.h"
#include "Server/engine/SessionState.h"
#include "Server/engine/SideFiles.h"
#include "qesdbcli.h"

namespace qesdb {

std::atomic<int> Session::nextHandlerTag_{1};

const KeyInfo* TableInfo::KeyByEntry(int entry) const {
  for (const KeyInfo& k : keys)
    if (k.fieldIndex == entry) return &k;
  return nullptr;
}

namespace {

KeyMember MemberOf(const FieldDesc& f, int dataOffset) {
  KeyMember m;
  m.type = f.type;
  m.length = f.length;
  m.position = static_cast<int16_t>(f.offset - dataOffset);
  m.isUnsigned = (f.flags & FieldDesc::kUnsigned) != 0;
  return m;
}

bool HasValue(char type) { return type != 'g' && type != 'k'; }

const char kLostTransaction[] =
    "the transaction was rolled back after an error of one of its writes; nothing of it is stored";

// An update that changes nothing: its step takes the service's write lock.
const char kLockUpdate[] = "UPDATE qe_param SET name = name WHERE 0";

}  // namespace

std::string DbIdOutsideRange(int64_t dbid, const std::string& name, const std::string& path) {
  if (dbid >= kMinDbId && dbid <= kMaxDbId) return "";
  return "the tablespace " + name + " of " + path + " has the database id " + std::to_string(dbid) +
         ", outside " + std::to_string(kMinDbId) + " to " + std::to_string(kMaxDbId);
}

bool BuildTablespace(int dbid, const std::string& name, const std::string& image, Tablespace& out) {
  out.dbid = dbid;
  out.name = name;
  out.image = image;
  out.tables.clear();
  if (!out.dict.Parse(image.data(), static_cast<int>(image.size()))) return false;
  out.dict.SetDbId(dbid);
  out.dict.SetDbName(name);
  FieldDescList fields = out.dict.GetFieldDescs();
  KeyDescList keys = out.dict.GetKeyDescs();
  TableDescList tables = out.dict.GetTableDescs();
  StrVector names = out.dict.GetTableNames();
  for (size_t t = 0; t < tables.size(); ++t) {
    const TableDesc& td = tables[t];
    TableInfo info;
    info.dbid = dbid;
    info.index = static_cast<int>(t);
    info.name = t < names.size() ? names[t] : std::string();
    info.imageSize = td.recordLength - td.dataOffset;
    if (info.imageSize < 0 || td.dataOffset < 0) return false;
    info.firstField = td.firstField;
    info.sqlName = RecordTableName(dbid, static_cast<int>(t));
    for (int e = td.firstField; e >= 0 && e < static_cast<int>(fields.size()) &&
                                fields[e].tableIndex == static_cast<int16_t>(t);
         ++e) {
      const FieldDesc& f = fields[e];
      info.fieldEntries.push_back(e);
      info.fields.push_back(MemberOf(f, td.dataOffset));
      bool isKey = f.keyKind == 'u' || f.keyKind == 'd';
      if (f.type == 'k') {
        KeyInfo key;
        key.fieldIndex = e;
        key.unique = f.keyKind == 'u';
        for (int k = f.offset; k >= 0 && k < static_cast<int>(keys.size()) && keys[k].keyField == e;
             ++k) {
          int member = keys[k].memberField;
          if (member < 0 || member >= static_cast<int>(fields.size())) return false;
          key.members.push_back(MemberOf(fields[member], td.dataOffset));
        }
        key.fieldId = dbids::FieldId(static_cast<int>(t), e - td.firstField);
        if (!key.members.empty()) info.keys.push_back(key);
      } else if (isKey && HasValue(f.type)) {
        KeyInfo key;
        key.fieldIndex = e;
        key.fieldId = dbids::FieldId(static_cast<int>(t), e - td.firstField);
        key.unique = f.keyKind == 'u';
        key.members.push_back(MemberOf(f, td.dataOffset));
        info.keys.push_back(key);
      }
    }
    out.tables.push_back(info);
  }
  return true;
}

Session::Session()
    : timeoutMs_(30000),
      hasUser_(false),
      pid_(static_cast<uint32_t>(getpid())),
      handlerId_(nextHandlerTag_++),
      inTransaction_(false),
      epoch_(0),
      firstBlob_(0),
      lastBlob_(0),
      memoryChanged_(false),
      nextCursor_(1),
      nextBookmark_(1),
      nextSerial_(0),
      restoreMark_(0),
      restores_(0) {
  db_.OnSchemaChange([this](const char* sql) { return CheckSchemaChange(sql); });
}

Session::~Session() {
  if (inTransaction_) {
    if (sqlite3_get_autocommit(db_.handle()))
      NoteLostNumbers();
    else
      RollBackKeepingNumbers();
    inTransaction_ = false;
    if (!lostNumbers_.empty()) RaiseLostNumbers();
  }
  if (locks_) locks_->ReleaseAll();
}

int Session::Fail(int code, const std::string& text) {
  error_ = text;
  // A statement that would not prepare on a schema the check refused fails
  // for that reason, whatever the call site took it for.
  int refused = db_.Refusal();
  return code == QESDB_SERVER_ERROR && refused ? refused : code;
}

int Session::MapBusy(int rc) const { return db_.Fault(rc); }

int Session::FailSql(int rc) {
  int code = db_.Fault(rc);
  return Fail(code ? code : QESDB_SERVER_ERROR, db_.ErrorMessage());
}

void Session::SetTimeout(unsigned seconds) {
  timeoutMs_ = (seconds ? seconds : 30) * 1000u;
  if (db_.IsOpen()) ArmLockWait();
}

void Session::ArmLockWait() { sqlite3_busy_timeout(db_.handle(), static_cast<int>(timeoutMs_)); }

void Session::SetUser(const std::string& user) {
  user_ = user;
  hasUser_ = true;
}

int Session::Prepare(bool existing) {
  ArmLockWait();
  if (existing) {
    db_.WatchSchema(CheckServiceSchema);
    if (int code = db_.Verify()) return Fail(code, db_.ErrorMessage());
  }
  // A commit must survive power loss; the cache holds a large transaction.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                             "PRAGMA cache_size=-131072", "PRAGMA foreign_keys=OFF"}) {
    int rc = db_.Exec(pragma);
    if (rc != SQLITE_OK) return FailSql(rc);
  }
  return 0;
}

int Session::OpenService(const std::string& server, const std::string& service) {
  if (service.empty() || service.find('/') != std::string::npos || service == "." ||
      service == "..")
    return Fail(QESDB_NO_SUCH_SERVICE, "no such service: " + service);
  return OpenFile((server.empty() ? std::string(".") : server) + "/" + service + ".db");
}

int Session::OpenFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == EACCES)
      return Fail(QESDB_NOT_PERMITTED, "no right to reach the service file " + path);
    return Fail(QESDB_NO_SUCH_SERVICE, "no such service file: " + path);
  }
  if (!S_ISREG(st.st_mode)) return Fail(QESDB_NO_SUCH_SERVICE, "no such service file: " + path);
  // SQLite would make an empty file into a database on the way.
  if (st.st_size == 0)
    return Fail(QESDB_DATABASE_DAMAGED, "the service file " + path + " is empty");
  std::string text;
  if (int code = CheckServiceDirectory(path, &text)) return Fail(code, text);
  if (int code = CheckSideFiles(path, path, &text)) return Fail(code, text);
  if (int code = LockFile::Check(path, timeoutMs_, &text)) return Fail(code, text);
  int rc = db_.Open(path, false);
  if (rc != SQLITE_OK) return FailSql(rc);
  path_ = path;
  int code = Prepare(true);
  if (code == 0) restoreMark_ = std::max<int64_t>(0, ReadRestoreMark());
  if (code == 0) code = LoadTablespaces();
  if (code == 0) code = LoadCollation();
  if (code == 0) {
    // A lock file that is not the engine's, or that does not serve and is
    // not made anew, refuses the service: its locks would be someone else's,
    // or none. One that cannot be opened leaves the service without record
    // locks.
    locks_.reset(new LockFile);
    int locked = locks_->Open(path, timeoutMs_, &text);
    if (locked == QESDB_DATABASE_DAMAGED || locked == QESDB_NOT_PERMITTED ||
        locked == QESDB_TIMEOUT)
      code = Fail(locked, text);
    else if (locked)
      locks_.reset();
  }
  if (code != 0) {
    locks_.reset();
    db_.Close();
    spaces_.clear();
    return code;
  }
  return 0;
}

int Session::CheckStored(const TableInfo& table, size_t size) {
  if (size == static_cast<size_t>(table.imageSize)) return 0;
  const Tablespace* ts = FindTablespace(table.dbid);
  return Fail(QESDB_STRUCTURE_DAMAGED,
              "a record of " + (ts ? ts->name : std::to_string(table.dbid)) + "." + table.name +
                  " in " + path_ + " has " + std::to_string(size) + " bytes, not " +
                  std::to_string(table.imageSize));
}

int Session::LoadTablespaces() {
  std::map<int, std::unique_ptr<Tablespace>> fresh;
  StmtUse s = db_.Prepare("SELECT dbid, name, image FROM qe_tablespace ORDER BY dbid");
  if (!s) {
    int rc = sqlite3_extended_errcode(db_.handle());
    if (rc != SQLITE_ERROR) return FailSql(rc);
    return Fail(QESDB_DATABASE_DAMAGED, path_ + " is not a service file: " + db_.ErrorMessage());
  }
  int rc;
  while ((rc = s->Step()) == SQLITE_ROW) {
    std::unique_ptr<Tablespace> ts(new Tablespace);
    int64_t stored = s->Int(0);
    std::string outside = DbIdOutsideRange(stored, s->Blob(1), path_);
    if (!outside.empty()) return Fail(QESDB_DATABASE_DAMAGED, outside);
    int dbid = static_cast<int>(stored);
    if (!BuildTablespace(dbid, s->Blob(1), s->Blob(2), *ts)) {
      return Fail(QESDB_STRUCTURE_DAMAGED,
                  "damaged dictionary of tablespace " + std::to_string(dbid));
    }
    fresh[dbid] = std::move(ts);
  }
  s.Done();
  if (rc != SQLITE_DONE)
    return Fail(MapBusy(rc) ? MapBusy(rc) : QESDB_DATABASE_DAMAGED, db_.ErrorMessage());
  if (!fresh.count(kSysdbId)) return Fail(QESDB_DATABASE_DAMAGED, "service without a catalogue");
  std::map<int, int64_t> rows;
  if (int code = ReadCatalogRows(*fresh[kSysdbId], &rows)) return code;
  for (auto& e : fresh) {
    auto row = rows.find(e.first);
    e.second->catalogRow = row == rows.end() ? 0 : row->second;
    const Tablespace* old = FindTablespace(e.first);
    e.second->serial = old && !old->gone && old->name == e.second->name &&
                               old->image == e.second->image &&
                               old->catalogRow == e.second->catalogRow
                           ? old->serial
                           : ++nextSerial_;
  }
  bool changed = false;
  for (const auto& e : spaces_) {
    auto now = fresh.find(e.first);
    if (now == fresh.end() || now->second->serial != e.second->serial) {
      Forget(e.first);
      changed = true;
    }
  }
  spaces_.swap(fresh);
  // Cached statements were made for the tables as they were.
  if (changed) db_.ClearCache();
  return 0;
}

int Session::LoadCollation() {
  // Not a cached statement: a restore found in a step reads it again.
  Stmt s = db_.PrepareOnce("SELECT value FROM qe_param WHERE name = 'country_table'");
  if (!s.ok()) return Fail(QESDB_DATABASE_DAMAGED, db_.ErrorMessage());
  int rc = s.Step();
  if (rc == SQLITE_ROW) {
    std::string text = s.Blob(0);
    collation_.Load(text.data(), static_cast<unsigned>(text.size()));
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    return Fail(MapBusy(rc) ? MapBusy(rc) : QESDB_DATABASE_DAMAGED, db_.ErrorMessage());
  return 0;
}

int Session::CreateTableStorage(const Tablespace& ts) {
  for (const TableInfo& t : ts.tables) {
    std::string sql = RecordTableDdl(t) + ";";
    for (size_t k = 0; k < t.keys.size(); ++k) sql += KeyIndexDdl(t, static_cast<int>(k)) + ";";
    int rc = db_.Exec(sql);
    if (rc != SQLITE_OK) return Fail(MapBusy(rc), db_.ErrorMessage());
  }
  return 0;
}

int Session::CreateFile(const std::string& path, const std::string& user,
                        const std::string& password, bool secondLayout) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0)
    return Fail(QESDB_DUPLICATE, "the service file exists: " + path);
  std::string text;
  // Judged as the file about to be made: its maker's alone.
  if (int code = CheckServiceDirectory(path, &text)) return Fail(code, text);
  if (int code = CheckSideFiles(path, path, &text)) return Fail(code, text);
  if (int code = LockFile::Check(path, timeoutMs_, &text)) return Fail(code, text);
  // The file holds the scrambled passwords: readable by its owner only. It
  // is made here, with that mode and never through a link, and SQLite opens
  // what was made; the process's umask stays as the host program set it.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) return Fail(QESDB_DUPLICATE, "the service file exists: " + path);
  if (fd >= 0) close(fd);
  int rc = db_.Open(path, true);
  int code = rc == SQLITE_OK ? 0 : FailSql(rc);
  if (code == 0) {
    path_ = path;
    code = Prepare(false);
  }
  if (code == 0) code = FillNewService(user, password, secondLayout);
  // What was made is checked as every later open checks it.
  if (code == 0) code = Prepare(true);
  if (code) {
    // A service that failed halfway is no service: no file of it stays.
    db_.Close();
    spaces_.clear();
    hasUser_ = false;
    const std::string files[] = {path, LockFilePath(path)};
    for (const std::string& file : files)
      for (const char* side : {"", "-wal", "-shm", "-journal"}) ::remove((file + side).c_str());
    return code;
  }
  locks_.reset(new LockFile);
  if (locks_->Open(path, timeoutMs_, &text) != 0) locks_.reset();
  return 0;
}

int Session::FillNewService(const std::string& user, const std::string& password,
                            bool secondLayout) {
  int rc = db_.Exec("BEGIN;" + CatalogueDdl());
  int code = rc == SQLITE_OK ? 0 : FailSql(rc);
  // One insert of the new service's: prepared, bound by bind, run.
  auto insert = [this](const char* sql, auto bind) {
    StmtUse s = db_.Prepare(sql);
    if (!s) return FailSql(sqlite3_extended_errcode(db_.handle()));
    bind(*s);
    int stepped = s->Step();
    return stepped == SQLITE_DONE ? 0 : FailSql(stepped);
  };
  std::string table = DefaultCountryTableText();
  if (code == 0)
    code = insert("INSERT INTO qe_param VALUES('country_table', ?1)",
                  [&](Stmt& s) { s.BindBlob(1, table.data(), static_cast<int>(table.size())); });
  std::unique_ptr<Tablespace> sys(new Tablespace);
  if (code == 0 && !BuildTablespace(kSysdbId, kSysdbName, SysdbImage(secondLayout), *sys))
    code = Fail(QESDB_SERVER_ERROR, "the catalogue's dictionary does not build");
  if (code == 0)
    code = insert("INSERT INTO qe_tablespace VALUES(?1, ?2, ?3)", [&](Stmt& s) {
      s.Bind(1, kSysdbId).BindText(2, kSysdbName).Bind(3, sys->image);
    });
  if (code == 0) code = CreateTableStorage(*sys);
  if (code == 0) {
    collation_.Load(table.data(), static_cast<unsigned>(table.size()));
    const Tablespace& catalogue = *sys;
    Adopt(std::move(sys));
    hasUser_ = true;
    // The catalogue describes itself in its tablespace table.
    const int version[4] = {1, 0, 0, 0};
    const TableInfo& ti = catalogue.tables[kTablespaceTable];
    std::string row(static_cast<size_t>(ti.imageSize), '\0');
    std::memcpy(&row[ti.fields[0].position], kSysdbName, std::strlen(kSysdbName));
    int32_t v = kSysdbId;
    std::memcpy(&row[ti.fields[1].position], &v, 4);
    for (int i = 0; i < 4; ++i) {
      v = version[i];
      std::memcpy(&row[ti.fields[2 + i].position], &v, 4);
    }
    code = InsertImage(catalogue, ti, row);
    if (code == 0) spaces_[kSysdbId]->catalogRow = sqlite3_last_insert_rowid(db_.handle());
  }
  if (code == 0) code = WriteUserRow(user, password, true, 1);
  if (code == 0 && (rc = db_.Exec("COMMIT")) != SQLITE_OK) code = FailSql(rc);
  if (code && !sqlite3_get_autocommit(db_.handle())) db_.Exec("ROLLBACK");
  return code;
}

void Session::Adopt(std::unique_ptr<Tablespace> ts) {
  ts->serial = ++nextSerial_;
  int dbid = ts->dbid;
  spaces_[dbid] = std::move(ts);
}

int Session::ReadCatalogRows(const Tablespace& sys, std::map<int, int64_t>* rows) {
  const TableInfo& spaces = sys.tables[kTablespaceTable];
  // Not a cached statement: a schema change is checked with this while a
  // cached one may be stepping.
  Stmt s = db_.PrepareOnce("SELECT id, rec FROM " + spaces.sqlName);
  if (!s.ok()) return FailSql(sqlite3_extended_errcode(db_.handle()));
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    std::string image = s.Blob(1);
    if (image.size() == size_t(spaces.imageSize))
      (*rows)[static_cast<int>(Record(sys, spaces, image).Int("dbid"))] = s.Int(0);
  }
  return rc == SQLITE_DONE ? 0 : FailSql(rc);
}

int64_t Session::ReadRestoreMark() {
  int64_t count = -1;
  return ReadRestoreCount(db_, &count) == SQLITE_OK ? count : -1;
}

void Session::LoseContent() {
  ++restores_;
  // Values only: a caller up the stack may hold any of these objects.
  for (auto& e : states_) {
    TableState& state = *e.second;
    state.pos = Position();
    state.truncated = Position();
    state.truncatedEpoch = 0;
    state.epoch = 0;
  }
  for (auto& c : cursors_) c.second->position() = Position();
  for (auto& b : bookmarks_) b.second->position() = Position();
  for (auto& s : streams_) s.second->Lose();
  readAhead_ = ReadAhead();
  LoadCollation();
}

bool Session::CheckSchemaChange(const char* sql) {
  const Tablespace* sys = FindTablespace(kSysdbId);
  if (!sys) return true;  // nothing held yet
  // A restore changes the schema's cookie with everything else.
  int64_t mark = ReadRestoreMark();
  if (mark >= 0 && mark != restoreMark_) {
    restoreMark_ = mark;
    LoseContent();
  }
  std::map<int, std::pair<std::string, std::string>> file;
  std::map<int, int64_t> rows;
  Stmt s = db_.PrepareOnce("SELECT dbid, name, image FROM qe_tablespace");
  if (!s.ok()) return false;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) file[static_cast<int>(s.Int(0))] = {s.Blob(1), s.Blob(2)};
  if (rc != SQLITE_DONE || ReadCatalogRows(*sys, &rows) != 0) return false;
  for (auto& e : spaces_) {
    Tablespace& ts = *e.second;
    auto now = file.find(e.first);
    auto row = rows.find(e.first);
    if (ts.gone ||
        (now != file.end() && now->second.first == ts.name && now->second.second == ts.image &&
         (row == rows.end() ? 0 : row->second) == ts.catalogRow))
      continue;
    // What was made on it checks the serial; the handler's positions on it
    // wait for it to be opened again.
    ts.gone = true;
    ts.serial = ++nextSerial_;
    auto open = open_.find(e.first);
    if (open != open_.end()) open->second = false;
  }
  // Record tables are named by their dbid (RecordTableName).
  for (const char* p = sql ? std::strstr(sql, "rec_") : nullptr; p;
       p = std::strstr(p + 4, "rec_")) {
    const Tablespace* ts = FindTablespace(std::atoi(p + 4));
    if (ts && ts->gone) return false;
  }
  return true;
}

int Session::Dropped(int dbid) {
  return Fail(QESDB_SERVER_ERROR, "the tablespace " + std::to_string(dbid) + " of " + path_ +
                                      " that this handler opened was dropped or replaced; it "
                                      "must be opened again");
}

void Session::Forget(int dbid) {
  auto open = open_.find(dbid);
  if (open != open_.end()) open->second = false;
  for (auto it = states_.begin(); it != states_.end();)
    it = it->first.first == dbid ? states_.erase(it) : ++it;
  for (auto it = cursors_.begin(); it != cursors_.end();)
    it = it->second->table().dbid() == dbid ? cursors_.erase(it) : ++it;
  for (auto it = bookmarks_.begin(); it != bookmarks_.end();)
    it = it->second->table().dbid() == dbid ? bookmarks_.erase(it) : ++it;
  if (readAhead_.dbid == dbid) readAhead_ = ReadAhead();
}

int Session::TableOf(const TableRef& ref, const TableInfo** table) const {
  *table = ref.In(FindTablespace(ref.dbid()));
  return *table ? 0 : QESDB_NOT_FOUND;
}

// --- Databases ----------------------------------------------------------------

const Tablespace* Session::FindTablespace(int dbid) const {
  auto it = spaces_.find(dbid);
  return it == spaces_.end() ? nullptr : it->second.get();
}

const Tablespace* Session::FindTablespace(const std::string& name) const {
  for (const auto& e : spaces_)
    if (strcasecmp(e.second->name.c_str(), name.c_str()) == 0) return e.second.get();
  return nullptr;
}

std::vector<const Tablespace*> Session::Tablespaces() const {
  std::vector<const Tablespace*> out;
  for (const auto& e : spaces_) out.push_back(e.second.get());
  return out;
}

int Session::OpenDb(int dbid, const std::string& name) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  auto find = [&] {
    const Tablespace* found = FindTablespace(dbid);
    return found || name.empty() ? found : FindTablespace(name);
  };
  const Tablespace* ts = find();
  // Another handler may have made it since this one read the list, or
  // dropped the one this handler held.
  if (!ts || ts->gone) {
    if (int code = ReadBegin()) return code;
    if (int code = LoadTablespaces()) return code;
    ts = find();
  }
  if (!ts) return Fail(QESDB_NO_SUCH_DATABASE, "no such database: " + name);
  bool& open = open_[ts->dbid];
  if (open) return QESDB_ALREADY_OPEN;
  open = true;
  return 0;
}

int Session::GetDescription(int dbid, Block& out) {
  const Tablespace* ts = FindTablespace(dbid);
  auto open = open_.find(dbid);
  if (!ts || open == open_.end() || !open->second) return QESDB_DATABASE_CLOSED;
  return out.Assign(ts->image) ? 0 : QESDB_NO_MEMORY;
}

int Session::Resolve(int dbid, int tableId, const Tablespace** ts, const TableInfo** table) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  *ts = FindTablespace(dbid);
  auto open = open_.find(dbid);
  if (open != open_.end() && !open->second) return Dropped(dbid);
  if (!*ts) return QESDB_BAD_DATABASE;
  if (open == open_.end()) return QESDB_DATABASE_CLOSED;
  int index = dbids::TableIndex(tableId);
  if (index < 0 || index >= static_cast<int>((*ts)->tables.size())) return QESDB_BAD_TABLE;
  *table = &(*ts)->tables[index];
  return 0;
}

int Session::ResolveOpen(int dbid, int tableId, int recLen, const Tablespace** ts,
                         const TableInfo** table, TableState** state) {
  int code = Resolve(dbid, tableId, ts, table);
  if (code) return code;
  if (recLen != (*table)->imageSize) return QESDB_BAD_RECORD_SIZE;
  *state = &State(dbid, (*table)->index);
  return 0;
}

Session::TableState& Session::State(int dbid, int tableIndex) {
  std::unique_ptr<TableState>& s = states_[std::make_pair(dbid, tableIndex)];
  if (!s) s.reset(new TableState);
  return *s;
}

const KeyInfo* Session::CurrentKey(const TableInfo& table, const TableState& state) const {
  return state.keyIndex >= 0 ? &table.keys[state.keyIndex] : nullptr;
}

int Session::KeyIndexOf(const TableInfo& table, int keyFieldId) const {
  for (size_t i = 0; i < table.keys.size(); ++i)
    if (table.keys[i].fieldId == keyFieldId) return static_cast<int>(i);
  return -1;
}

std::string Session::KeyOf(const KeyInfo& key, const std::string& image) const {
  return EncodeKey(key, reinterpret_cast<const unsigned char*>(image.data()),
                   static_cast<int>(image.size()), collation_);
}

std::string Session::KeyOf(const KeyInfo& key, const void* image, int size) const {
  return EncodeKey(key, static_cast<const unsigned char*>(image), size, collation_);
}

// --- Transactions ---------------------------------------------------------------

int Session::BeginTransaction() {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (inTransaction_) return QESDB_TRANSACTION_ACTIVE;
  // The transaction is the outermost savepoint, so that a rollback can go
  // back to its begin and still hold the write lock. As the outermost it
  // keeps no copy of the pages it changes; a savepoint inside BEGIN would
  // copy every one of them to a statement journal. The update that changes
  // nothing takes the write lock at once. SQLite does not wait for the lock
  // in a transaction that has read already: the update is compiled anew,
  // and so the schema checked, before the savepoint opens, so that its step
  // reads nothing first (a kept statement that a change of the schema made
  // stale would be compiled again, and the schema read, inside it).
  int rc;
  {
    Stmt lock = db_.PrepareOnce(kLockUpdate);
    rc = lock.ok() ? db_.Exec("SAVEPOINT qe_transaction") : PrepareFailure(db_);
    if (rc == SQLITE_OK && (rc = lock.Step()) == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) {
    int code = FailSql(rc);
    if (!sqlite3_get_autocommit(db_.handle())) db_.Exec("ROLLBACK");
    // A schema that the check refuses says so.
    return code == QESDB_TIMEOUT || db_.Refusal() ? code : QESDB_TRANSACTION_OPEN_FAILED;
  }
  inTransaction_ = true;
  ++epoch_;
  int code;
  if ((code = lostNumbers_.empty() ? 0 : RaiseLostNumbers()) != 0) {
    db_.Exec("ROLLBACK");
    inTransaction_ = false;
    return code;
  }
  return 0;
}

int Session::OpenWrite(const char* savepoint) {
  if (inTransaction_) {
    int rc = db_.Exec(std::string("SAVEPOINT ") + savepoint);
    return rc == SQLITE_OK ? 0 : FailSql(rc);
  }
  // SQLite does not wait for the write lock in a transaction that has read
  // already, it fails at once; a savepoint's first statement reads the
  // schema (its compile checks the file's). BEGIN IMMEDIATE takes the lock
  // before anything is read. A schema that the check refuses is refused
  // first, by the first prepare of a write.
  if (!db_.Prepare(kLockUpdate)) return FailSql(PrepareFailure(db_));
  int rc = db_.Run("BEGIN IMMEDIATE");
  if (rc == SQLITE_OK) return 0;
  int code = FailSql(rc);
  if (!sqlite3_get_autocommit(db_.handle())) db_.Exec("ROLLBACK");
  return code;
}

int Session::CloseWrite(const char* savepoint, int code) {
  const std::string name = savepoint;
  if (code == 0) {
    int rc = inTransaction_ ? db_.Exec("RELEASE " + name) : db_.Run("COMMIT");
    if (rc == SQLITE_OK) return 0;
    int fault = MapBusy(rc);
    code = Fail(fault ? fault : QESDB_WRITE_ERROR, db_.ErrorMessage());
  }
  // SQLite may have rolled the transaction back itself already.
  if (sqlite3_get_autocommit(db_.handle())) return code;
  if (inTransaction_)
    db_.Exec("ROLLBACK TO " + name + "; RELEASE " + name);
  else
    db_.Exec("ROLLBACK");
  return code;
}

int Session::OpenSchemaWrite(const char* savepoint) {
  if (int code = OpenWrite(savepoint)) return code;
  int code = LoadTablespaces();
  return code ? CloseWrite(savepoint, code) : 0;
}

int Session::EndTransaction(bool commit) {
  if (!inTransaction_) return QESDB_NOT_INITIALIZED;
  int code = 0;
  bool rolledBack = !commit;
  if (sqlite3_get_autocommit(db_.handle())) {
    if (commit) code = LostTransaction();
    rolledBack = true;
    NoteLostNumbers();
  } else if (commit) {
    int rc = db_.Exec("COMMIT");
    if (rc != SQLITE_OK) {
      code = FailSql(rc);
      rolledBack = true;
      // A commit that fails leaves nothing half applied.
      if (!sqlite3_get_autocommit(db_.handle())) {
        std::string error = error_;
        RollBackKeepingNumbers();
        error_ = error;
      } else {
        NoteLostNumbers();
      }
    }
  } else {
    code = RollBackKeepingNumbers();
  }
  uint64_t transactionEpoch = epoch_;
  inTransaction_ = false;
  ++epoch_;
  if (rolledBack) {
    if (memoryChanged_) {
      int reload = ReloadAfterRollback();
      if (code == 0) code = reload;
    }
    ReviveDeleted(transactionEpoch);
    LoseInserted();
  }
  firstNew_.clear();
  firstBlob_ = lastBlob_ = 0;
  memoryChanged_ = false;
  // A failed commit raises what it handed out at once, with its error in
  // hand: the lock may be taken again, and until the raise another handler
  // could be given those numbers. When it cannot, the next write raises them.
  if (commit && code && !lostNumbers_.empty()) {
    std::string error = error_;
    RaiseLostNumbers();
    error_ = error;
  }
  return code;
}

int Session::RollBackKeepingNumbers() {
  std::vector<std::pair<std::string, int64_t>> handedOut;
  int rc = ReadSequences(db_, &handedOut);
  int code = rc == SQLITE_OK ? 0 : FailSql(rc);
  rc = code ? SQLITE_OK : db_.Exec("ROLLBACK TO qe_transaction");
  if (code == 0 && rc != SQLITE_OK) code = FailSql(rc);
  if (code == 0) code = RaiseSequences(handedOut);
  if (code == 0 && (rc = db_.Exec("COMMIT")) != SQLITE_OK) code = FailSql(rc);
  if (code == 0) return 0;
  // The rollback itself must happen; the numbers wait for the next write.
  if (handedOut.empty())
    NoteLostNumbers();
  else
    lostNumbers_ = std::move(handedOut);
  if (!sqlite3_get_autocommit(db_.handle()) && (rc = db_.Exec("ROLLBACK")) != SQLITE_OK)
    return FailSql(rc);
  return 0;
}

void Session::NoteLostNumbers() {
  for (const auto& e : firstNew_)
    lostNumbers_.emplace_back(RecordTableName(e.first.first, e.first.second), e.second.last);
  if (lastBlob_) lostNumbers_.emplace_back("qe_blob", lastBlob_);
}

int PrepareFailure(Db& db) {
  int rc = sqlite3_extended_errcode(db.handle());
  return rc == SQLITE_OK ? SQLITE_ERROR : rc;
}

int ReadRestoreCount(Db& db, int64_t* count) {
  // Not a cached statement: a restore found in a step reads it.
  Stmt s = db.PrepareOnce("PRAGMA user_version");
  int rc = s.ok() ? s.Step() : PrepareFailure(db);
  if (rc != SQLITE_ROW) return rc;
  *count = s.Int(0);
  return SQLITE_OK;
}

int ReadSequences(Db& db, std::vector<std::pair<std::string, int64_t>>* numbers) {
  StmtUse s = db.Prepare("SELECT name, seq FROM sqlite_sequence");
  int rc = s ? SQLITE_ROW : PrepareFailure(db);
  while (rc == SQLITE_ROW && (rc = s->Step()) == SQLITE_ROW)
    numbers->emplace_back(s->Blob(0), s->Int(1));
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int RaiseSequences(Db& db, const std::vector<std::pair<std::string, int64_t>>& numbers) {
  for (const auto& n : numbers) {
    StmtUse up = db.Prepare("UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1 AND seq < ?2");
    if (!up) return PrepareFailure(db);
    up->BindText(1, n.first).Bind(2, n.second);
    int rc = up->Step();
    if (rc != SQLITE_DONE) return rc;
    if (sqlite3_changes(db.handle())) continue;
    up.Done();
    // A table whose first numbers were taken back has no row; one that is
    // gone gets none.
    StmtUse add = db.Prepare(
        "INSERT INTO sqlite_sequence(name, seq) SELECT ?1, ?2 WHERE NOT EXISTS (SELECT 1 FROM "
        "sqlite_sequence WHERE name = ?1) AND EXISTS (SELECT 1 FROM sqlite_schema WHERE type = "
        "'table' AND name = ?1)");
    if (!add) return PrepareFailure(db);
    add->BindText(1, n.first).Bind(2, n.second);
    if ((rc = add->Step()) != SQLITE_DONE) return rc;
  }
  return SQLITE_OK;
}

int Session::RaiseSequences(const std::vector<std::pair<std::string, int64_t>>& numbers) {
  int rc = qesdb::RaiseSequences(db_, numbers);
  return rc == SQLITE_OK ? 0 : FailSql(rc);
}

int Session::RaiseLostNumbers() {
  if (int code = OpenWrite("qe_numbers")) return code;
  if (int code = CloseWrite("qe_numbers", RaiseSequences(lostNumbers_))) return code;
  lostNumbers_.clear();
  return 0;
}

void Session::ReviveDeleted(uint64_t transactionEpoch) {
  for (auto& e : states_) {
    TableState& state = *e.second;
    if (state.truncatedEpoch == transactionEpoch && !state.pos.valid) state.pos = state.truncated;
    state.truncated = Position();
    state.truncatedEpoch = 0;
  }
  // A record the transaction inserted is not stored any more, and its
  // number may have gone to another record meanwhile.
  auto revive = [&](int dbid, int index, Position& pos) {
    if (!pos.valid || !pos.gone || pos.goneIn != transactionEpoch) return;
    auto first = firstNew_.find(std::make_pair(dbid, index));
    if (first != firstNew_.end() && pos.rowid >= first->second.first) return;
    const Tablespace* ts = FindTablespace(dbid);
    if (!ts || ts->gone || index < 0 || static_cast<size_t>(index) >= ts->tables.size()) return;
    const TableInfo& table = ts->tables[static_cast<size_t>(index)];
    std::string image;
    if (ReadRow(table, pos.rowid, &image) == 0 && image.size() == size_t(table.imageSize))
      pos.Set(pos.rowid, std::move(image));
  };
  for (auto& e : states_) {
    revive(e.first.first, e.first.second, e.second->pos);
    e.second->epoch = 0;
  }
  for (auto& c : cursors_) {
    const TableInfo* table;
    if (TableOf(c.second->table(), &table) == 0)
      revive(c.second->table().dbid(), table->index, c.second->position());
  }
  for (auto& b : bookmarks_) {
    const TableInfo* table;
    if (TableOf(b.second->table(), &table) == 0)
      revive(b.second->table().dbid(), table->index, b.second->position());
  }
}

void Session::LoseInserted() {
  for (const auto& first : firstNew_) {
    auto lose = [&](Position& pos) {
      if (pos.valid && pos.rowid >= first.second.first) {
        pos.gone = true;
        pos.goneIn = 0;
      }
    };
    auto onTable = [&](const TableRef& ref) {
      return ref.dbid() == first.first.first && ref.index() == first.first.second;
    };
    auto state = states_.find(first.first);
    if (state != states_.end()) lose(state->second->pos);
    for (auto& c : cursors_)
      if (onTable(c.second->table())) lose(c.second->position());
    for (auto& b : bookmarks_)
      if (onTable(b.second->table())) lose(b.second->position());
  }
  // Its id may have gone to another blob meanwhile.
  for (auto it = streams_.begin(); firstBlob_ && it != streams_.end();)
    it = it->second->blobId() >= firstBlob_ ? streams_.erase(it) : ++it;
}

int Session::ReloadAfterRollback() {
  db_.ClearCache();
  int code = LoadTablespaces();
  if (code) {
    // What it held may be what the rollback took back: without the list
    // as the file holds it, the handler holds no tablespace.
    for (const auto& e : spaces_) Forget(e.first);
    spaces_.clear();
    open_.clear();
  }
  int collation = LoadCollation();
  return code ? code : collation;
}

int Session::LostTransaction() { return Fail(QESDB_TRANSACTION_REQUIRED, kLostTransaction); }

// Every record write is one SQL statement, atomic by itself, or a find and
// its write inside one write (OpenFoundWrite): outside a transaction it
// commits at once, inside one it is part of it. After SQLite rolled the
// transaction back itself, a later write would commit on its own.
int Session::WriteBegin() {
  if (!hasUser_) return QESDB_NOT_PERMITTED;
  if (int code = ReadBegin()) return code;
  return lostNumbers_.empty() ? 0 : RaiseLostNumbers();
}

}  // namespace qesdb
