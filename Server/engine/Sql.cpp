#include "Server/engine/Sql.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>

#include "Server/engine/FileLayer.h"
#include "Server/engine/SideFiles.h"
#include "qesdbcli.h"

namespace qesdb {

namespace {

struct Cause {
  int code;
  std::string text;
};

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool Allowed(const std::string& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// A refused open or write: SQLite does not say which file it was about,
// the service file, its directory (where the -wal and -shm files go) or
// one of those side files, so the file system is asked.
Cause Refused(const std::string& path, int err) {
  const char* const sides[] = {"-wal", "-shm", "-journal"};
  if (err == ELOOP)
    for (const char* side : sides)
      if (IsLink(path + side))
        return {QESDB_NOT_PERMITTED, path + side + " is a symbolic link; it must be a file"};
  if (Exists(path) && !Allowed(path, R_OK | W_OK))
    return {errno == EROFS ? QESDB_NO_DIRECTORY : QESDB_NOT_PERMITTED,
            "no right to read and write " + path};
  std::string dir = DirOf(path);
  if (!Allowed(dir, W_OK | X_OK))
    return {QESDB_NO_DIRECTORY, "the directory " + dir + " cannot be written; " + path +
                                    " needs its -wal and -shm files there"};
  for (const char* side : sides)
    if (Exists(path + side) && !Allowed(path + side, R_OK | W_OK))
      return {QESDB_NOT_PERMITTED, "no right to read and write " + path + side};
  return {QESDB_NOT_PERMITTED, "no right to read and write " + path};
}

Cause DiskFull(const std::string& path) {
  return {QESDB_WRITE_ERROR, "the disk is full: cannot write " + path};
}

bool NoSpace(int err) { return err == ENOSPC || err == EDQUOT; }

std::string SystemText(int err) {
  return err ? ": " + std::error_code(err, std::generic_category()).message() : "";
}

// ext: SQLite's extended result code; err: the errno of its last failed
// system call.
Cause Describe(int ext, int err, const std::string& message, const std::string& path) {
  switch (ext & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return {0, ""};
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return {QESDB_TIMEOUT, path + " is busy: " + message};
    case SQLITE_CONSTRAINT: return {QESDB_DUPLICATE, message};
    case SQLITE_NOMEM: return {QESDB_NO_MEMORY, message};
    case SQLITE_FULL: return DiskFull(path);
    case SQLITE_CORRUPT: return {QESDB_DATABASE_DAMAGED, path + " is damaged: " + message};
    case SQLITE_NOTADB:
      return {QESDB_DATABASE_DAMAGED, path + " is not a service file: " + message};
    case SQLITE_CANTOPEN:
      if (ext == SQLITE_CANTOPEN_SYMLINK)
        return {QESDB_NOT_PERMITTED, path + " is a symbolic link; it must be a file"};
      if (LastFileRefusal().code) return {LastFileRefusal().code, LastFileRefusal().text};
      if (err == ENOENT && !Exists(path)) return {QESDB_NO_SUCH_SERVICE, "no such file: " + path};
      if (NoSpace(err)) return DiskFull(path);
      return Refused(path, err);
    case SQLITE_READONLY:
    case SQLITE_PERM: return Refused(path, err);
    // Only the owner's answer to a schema change refuses (Db::OnSchemaChange).
    case SQLITE_AUTH:
      return {QESDB_SERVER_ERROR, "a tablespace of " + path +
                                      " that this handler opened was dropped or replaced by "
                                      "another connection; it must be opened again"};
    case SQLITE_IOERR:
      if (NoSpace(err)) return DiskFull(path);
      if (err == EACCES || err == EPERM || err == EROFS) return Refused(path, err);
      if (ext == SQLITE_IOERR_READ || ext == SQLITE_IOERR_SHORT_READ)
        return {QESDB_READ_ERROR, "cannot read " + path + SystemText(err)};
      return {QESDB_WRITE_ERROR, "cannot write " + path + ": " + message + SystemText(err)};
    default: return {QESDB_SERVER_ERROR, message};
  }
}

}  // namespace

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    db_ = other.db_;
    bindError_ = other.bindError_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  if (stmt_) sqlite3_finalize(stmt_);
}

void Stmt::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bindError_ = SQLITE_OK;
}

Stmt& Stmt::Ready() {
  // A statement still stepping holds its read and its cursors: it starts
  // over, and what was bound to it goes.
  if (sqlite3_stmt_busy(stmt_)) Reset();
  return *this;
}

Stmt& Stmt::Bind(int index, int64_t value) {
  Bound(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Stmt& Stmt::Bind(int index, const std::string& blob) {
  return BindBlob(index, blob.data(), static_cast<int>(blob.size()));
}

Stmt& Stmt::BindKept(int index, const std::string& blob) {
  static const char kEmpty = 0;
  Bound(sqlite3_bind_blob(stmt_, index, blob.empty() ? &kEmpty : blob.data(),
                          static_cast<int>(blob.size()), SQLITE_STATIC));
  return *this;
}

Stmt& Stmt::BindText(int index, const std::string& text) {
  Bound(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT));
  return *this;
}

Stmt& Stmt::BindBlob(int index, const void* data, int length) {
  // A zero-length blob must still be a blob, not NULL: key columns compare.
  static const char kEmpty = 0;
  Bound(sqlite3_bind_blob(stmt_, index, length ? data : &kEmpty, length, SQLITE_TRANSIENT));
  return *this;
}

int Stmt::Rerun() { return db_ ? db_->Rerun(*this) : SQLITE_AUTH; }

std::string Stmt::Blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

Db::~Db() { Close(); }

int Db::Open(const std::string& path, bool create, const std::string& service) {
  Close();
  path_ = path;
  openError_ = openErrno_ = 0;
  openMessage_.clear();
  LastFileRefusal() = FileRefusal();
  // Nothing reads SQLite's memory statistics, and keeping them takes a
  // process-wide lock on every allocation. The setting must come before
  // SQLite starts; when it has started already it is refused and changes
  // nothing.
  static std::once_flag noMemoryStatistics;
  std::call_once(noMemoryStatistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  // A file beside a service is opened by a name that says which service,
  // and never through a link.
  if (!service.empty()) flags |= SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW;
  const std::string name = service.empty() ? path : BesideUri(path, service);
  int rc = sqlite3_open_v2(name.c_str(), &db_, flags, EngineVfs());
  // The file may come from anywhere: what its schema holds runs no
  // function it was not written for, and it cannot be made to corrupt
  // itself through SQL.
  if (rc == SQLITE_OK) rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // The engine makes no trigger and no view; one that someone filed never
  // runs, whenever it came.
  if (rc == SQLITE_OK) rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_set_authorizer(db_, Authorize, this);
  if (rc != SQLITE_OK) {
    openError_ = db_ ? sqlite3_extended_errcode(db_) : rc;
    openErrno_ = db_ ? sqlite3_system_errno(db_) : 0;
    openMessage_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  return rc;
}

int Db::Fault(int rc) const {
  // Until a check passes again, no statement runs: every failure is that.
  if (refusalCode_ && rc != SQLITE_ROW && rc != SQLITE_DONE) return refusalCode_;
  int ext = db_ ? sqlite3_extended_errcode(db_) : openError_;
  if ((ext & 0xFF) != (rc & 0xFF)) ext = rc;
  return Describe(ext, db_ ? sqlite3_system_errno(db_) : openErrno_, "", path_).code;
}

std::string Db::ErrorMessage() const {
  if (refusalCode_) return refusal_;
  if (!db_)
    return openError_ ? Describe(openError_, openErrno_, openMessage_, path_).text : "no database";
  std::string message = sqlite3_errmsg(db_);
  std::string text =
      Describe(sqlite3_extended_errcode(db_), sqlite3_system_errno(db_), message, path_).text;
  return text.empty() ? message : text;
}

void Db::Close() {
  ++generation_;
  byKey_.clear();
  cache_.clear();
  sqlite3_finalize(cookieStmt_);
  cookieStmt_ = nullptr;
  check_ = nullptr;
  verified_ = -1;
  refusalCode_ = 0;
  refusal_.clear();
  if (db_) {
    // The last close puts the log into the file and removes it only where
    // SQLite still finds the file by its name. A run whose directory went
    // to a group it is not in may no longer look the name up, though what
    // it has open still writes: it puts its commits into the file itself,
    // through what it has open, and empties the log, which it may no longer
    // remove, so that nothing committed stays in the log alone. A file that
    // was moved or replaced is left as SQLite leaves it, since the log's
    // name may serve another file now. It does not wait for another
    // connection: that one's own close puts the log in.
    int moved = 0;
    struct stat st;
    const char* name = sqlite3_db_filename(db_, "main");
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved &&
        name && stat(name, &st) != 0 && errno == EACCES) {
      sqlite3_busy_timeout(db_, 0);
      sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

Stmt* Db::Cached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) return &it->second.Ready();
  sqlite3_stmt* raw = nullptr;
  if (Compile(sql.c_str(), nullptr, SQLITE_PREPARE_PERSISTENT, &raw) != SQLITE_OK || !raw) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return &cache_.emplace(sql, Stmt(raw, this)).first->second;
}

int Db::Authorize(void* self, int action, const char*, const char*, const char*, const char*) {
  Db* db = static_cast<Db*>(self);
  if (!db->check_ || db->checking_ || action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT)
    return SQLITE_OK;
  if (!db->compiling_) {
    db->denied_ = true;
    return SQLITE_DENY;
  }
  switch (action) {
    case SQLITE_PRAGMA: break;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_ALTER_TABLE:
      db->sawDdl_ = true;
      db->sawSchema_ = true;
      break;
    default: db->sawSchema_ = true;
  }
  return SQLITE_OK;
}

int Db::Compile(const char* sql, const char** tail, unsigned flags, sqlite3_stmt** out) {
  compiling_ = true;
  sawSchema_ = sawDdl_ = false;
  int rc = sqlite3_prepare_v3(db_, sql, -1, flags, out, tail);
  compiling_ = false;
  // A compile may have read the schema anew from the file: it stands when
  // the file's cookie is still the checked one (it only grows), or when the
  // check passes the new schema and the owner lets the statement run on it.
  if (rc != SQLITE_OK || !*out || !check_ || checking_ || !sawSchema_) return rc;
  int64_t before = verified_;
  if (Settle() == 0) {
    if (verified_ == before || Changed(sqlite3_sql(*out))) return rc;
    rc = SQLITE_AUTH;
  } else {
    rc = SQLITE_SCHEMA;
  }
  sqlite3_finalize(*out);
  *out = nullptr;
  return rc;
}

bool Db::Changed(const char* sql) {
  if (!changed_) return true;
  bool was = checking_;
  checking_ = true;
  bool allowed = changed_(sql);
  checking_ = was;
  return allowed;
}

Stmt Db::PrepareOnce(const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (Compile(sql.c_str(), nullptr, 0, &raw) != SQLITE_OK) {
    sqlite3_finalize(raw);
    raw = nullptr;
  }
  return Stmt(raw, this);
}

int64_t Db::Cookie() {
  bool was = checking_;
  checking_ = true;
  int64_t cookie = -1;
  if (cookieStmt_ || sqlite3_prepare_v3(db_, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT,
                                        &cookieStmt_, nullptr) == SQLITE_OK) {
    if (sqlite3_step(cookieStmt_) == SQLITE_ROW) cookie = sqlite3_column_int64(cookieStmt_, 0);
    sqlite3_reset(cookieStmt_);
  }
  checking_ = was;
  return cookie;
}

int Db::Settle() {
  int64_t cookie = Cookie();
  return cookie >= 0 && cookie == verified_ && !refusalCode_ ? 0 : Verify();
}

int Db::Verify() {
  if (!check_) return 0;
  bool was = checking_;
  checking_ = true;
  int64_t cookie = -1;
  std::string text;
  int code = check_(*this, path_, &text, &cookie);
  checking_ = was;
  if (code == 0) {
    verified_ = cookie;
    refusalCode_ = 0;
    refusal_.clear();
    return 0;
  }
  verified_ = -1;
  // What the transaction did stands on a schema that is not the engine's.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  refusalCode_ = code;
  refusal_ = text;
  return code;
}

int Db::Rerun(Stmt& stmt) {
  // A schema that moves on each try is not waited for.
  const int kTries = 5;
  for (int attempt = 0; attempt < kTries && denied_; ++attempt) {
    denied_ = false;
    if (Settle() != 0) return SQLITE_SCHEMA;
    // The statement was compiled on the schema before the change.
    if (!Changed(sqlite3_sql(stmt.stmt_))) return SQLITE_AUTH;
    sqlite3_stmt* fresh = nullptr;
    int rc = Compile(sqlite3_sql(stmt.stmt_), nullptr, SQLITE_PREPARE_PERSISTENT, &fresh);
    if (rc != SQLITE_OK || !fresh) {
      sqlite3_finalize(fresh);
      return rc == SQLITE_OK ? SQLITE_ERROR : rc;
    }
    sqlite3_transfer_bindings(stmt.stmt_, fresh);
    sqlite3_finalize(stmt.stmt_);
    stmt.stmt_ = fresh;
    rc = sqlite3_step(fresh);
    if (rc != SQLITE_AUTH) return rc;
  }
  return denied_ ? SQLITE_SCHEMA : SQLITE_AUTH;
}

bool CommitStamp::Same(const CommitStamp& other) const {
  return known && other.known && std::memcmp(bytes, other.bytes, kSize) == 0;
}

CommitStamp Db::Stamp() const {
  CommitStamp stamp;
  sqlite3_file* file = nullptr;
  if (!db_ || sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      !file || !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
    return stamp;
  // Region 0 of the index, mapped already by the connection's own reads;
  // its first bytes are the two copies of the index header.
  volatile void* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region) return stamp;
  // Fenced as SQLite reads the header itself: a commit under way shows as a
  // change, never the other way round.
  std::atomic_thread_fence(std::memory_order_acquire);
  std::memcpy(stamp.bytes, const_cast<const void*>(region), CommitStamp::kSize);
  std::atomic_thread_fence(std::memory_order_acquire);
  stamp.known = true;
  return stamp;
}

int Db::Exec(const std::string& sql) {
  const char* at = sql.c_str();
  int rc = SQLITE_OK;
  while (rc == SQLITE_OK && *at) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    rc = Compile(at, &tail, 0, &raw);
    if (rc != SQLITE_OK || !raw) break;  // an error, or only blanks were left
    at = tail;
    bool ddl = sawDdl_;
    Stmt stmt(raw, this);
    while ((rc = stmt.Step()) == SQLITE_ROW) {
    }
    // The schema is the checked one and what the engine itself made, while
    // the write lock keeps everyone else's changes out; after a commit of its
    // own it is checked again.
    if (rc == SQLITE_DONE && ddl && check_ && verified_ >= 0)
      verified_ = sqlite3_get_autocommit(db_) ? -1 : Cookie();
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  return rc;
}

int Db::Run(const std::string& sql) {
  StmtUse s = Prepare(sql);
  if (!s) {
    int rc = sqlite3_extended_errcode(db_);
    return rc == SQLITE_OK ? SQLITE_ERROR : rc;
  }
  int rc = s->Step();
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void Db::ClearCache() {
  ++generation_;
  byKey_.clear();
  cache_.clear();
}

std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace qesdb
