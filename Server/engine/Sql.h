#ifndef SERVER_ENGINE_SQL_H_
#define SERVER_ENGINE_SQL_H_

// Thin helpers over the SQLite C interface: a prepared statement that is
// reset at the end of every use, so one statement serves a handler for its
// whole life.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace qesdb {

class Db;

class Stmt {
 public:
  Stmt() : stmt_(nullptr) {}
  Stmt(sqlite3_stmt* stmt, Db* db) : stmt_(stmt), db_(db) {}
  Stmt(Stmt&& other) noexcept : stmt_(other.stmt_), db_(other.db_), bindError_(other.bindError_) {
    other.stmt_ = nullptr;
  }
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  Stmt& Bind(int index, int64_t value);
  Stmt& Bind(int index, const std::string& blob);
  // Binds blob without a copy: it must stay unchanged, and alive, while the
  // statement steps.
  Stmt& BindKept(int index, const std::string& blob);
  Stmt& BindText(int index, const std::string& text);
  Stmt& BindBlob(int index, const void* data, int length);
  // A bind that failed (out of memory) fails the step with its code: the
  // statement would run with NULL in its place. A step that SQLite refused
  // to compile again for a schema another connection changed is Db's to
  // settle (SQLITE_AUTH comes from nowhere else).
  int Step() {
    if (bindError_ != SQLITE_OK) return bindError_;
    int rc = sqlite3_step(stmt_);
    return rc == SQLITE_AUTH ? Rerun() : rc;
  }

  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Blob(int column) const;
  const void* BlobData(int column) const { return sqlite3_column_blob(stmt_, column); }
  int BlobSize(int column) const { return sqlite3_column_bytes(stmt_, column); }

 private:
  friend class Db;
  friend class StmtUse;

  // Resets the statement and clears its bindings.
  void Reset();
  // The same for a statement about to be used again, when a use before
  // left it stepping.
  Stmt& Ready();
  void Bound(int rc) {
    if (rc != SQLITE_OK && bindError_ == SQLITE_OK) bindError_ = rc;
  }
  int Rerun();

  sqlite3_stmt* stmt_;
  Db* db_ = nullptr;
  int bindError_ = SQLITE_OK;
};

// A cached statement in use. It is reset, its bindings cleared, when the use
// ends, on whatever path it ends: no read stays open, nothing bound outlives
// the use, and the next use starts from the top. A statement that the cache
// has dropped meanwhile (the generation changed) is gone and left alone.
class StmtUse {
 public:
  StmtUse() = default;
  StmtUse(Stmt* stmt, const uint64_t* generation)
      : stmt_(stmt), generation_(generation), made_(*generation) {}
  StmtUse(StmtUse&& other) noexcept
      : stmt_(other.stmt_), generation_(other.generation_), made_(other.made_) {
    other.stmt_ = nullptr;
  }
  StmtUse& operator=(StmtUse&&) = delete;
  StmtUse(const StmtUse&) = delete;
  StmtUse& operator=(const StmtUse&) = delete;
  ~StmtUse() { Done(); }

  explicit operator bool() const { return stmt_ != nullptr; }
  Stmt* operator->() const { return stmt_; }
  Stmt& operator*() const { return *stmt_; }

  // Ends the use before the scope does, for SQL that follows in it.
  void Done() {
    if (stmt_ && *generation_ == made_) stmt_->Reset();
    stmt_ = nullptr;
  }

 private:
  Stmt* stmt_ = nullptr;
  const uint64_t* generation_ = nullptr;
  uint64_t made_ = 0;
};

// What the write-ahead log's index says of the last commit of any process
// (both copies of its header). Every commit changes it, so while it stays
// the same the database holds what it held when it was taken.
struct CommitStamp {
  static const size_t kSize = 96;
  bool known = false;
  unsigned char bytes[kSize] = {};
  bool Same(const CommitStamp& other) const;
};

// A connection with its statement cache: every SQL text is prepared once.
//
// Triggers and views are off for the connection's life: the engine makes
// none, and one filed by anyone else must not run. A connection that
// watches its schema (WatchSchema) also runs no statement on a schema its
// check has not passed: SQLite compiles a statement against the schema in
// memory and, when another connection changed the file's schema, compiles
// it again at its next step. The authorizer lets SQLite compile only while
// the engine prepares a statement, and each prepare that read the schema
// compares the file's schema cookie with the one the check last passed; a
// compile at a step is refused, the schema checked again, and the statement
// prepared anew. Tables and indexes the engine's own statements make or
// drop (under the write lock) move the checked cookie with them. So nothing
// is added to a step of a statement whose schema stands, and every other
// step runs on a checked schema or not at all.
class Db {
 public:
  Db() : db_(nullptr), generation_(0) {}
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Opens an existing file (create false) or creates a new one, through
  // the engine's file system (FileLayer.h). A file beside the service file
  // service (not given: the file is a service file itself) is held to the
  // service's owner and mode, and never opened through a link.
  int Open(const std::string& path, bool create, const std::string& service = std::string());
  const std::string& path() const { return path_; }
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // A use of the cached statement of sql; empty when it does not prepare.
  StmtUse Prepare(const std::string& sql) { return StmtUse(Cached(sql), &generation_); }
  // The same, found by a number the caller composes, so a hot path builds
  // no SQL text: make() gives the text the first time only.
  template <class MakeSql>
  StmtUse Prepare(uint64_t key, MakeSql make) {
    auto it = byKey_.find(key);
    if (it != byKey_.end()) return StmtUse(&it->second->Ready(), &generation_);
    Stmt* s = Cached(make());
    if (s) byKey_[key] = s;
    return StmtUse(s, &generation_);
  }
  // The commit stamp now, read from the shared memory of the log's index
  // without a lock or a system call; not known when the connection has no
  // such index (not in WAL mode, or not read yet).
  CommitStamp Stamp() const;
  // A statement for one use, prepared now and finalized when it goes: it
  // shares no cached statement that a caller may be stepping.
  Stmt PrepareOnce(const std::string& sql);
  // Runs statements without results; returns the SQLite result code.
  int Exec(const std::string& sql);
  // The same for one statement that the connection runs often (a write's
  // begin and commit), through the cache: it is compiled once.
  int Run(const std::string& sql);
  // The check of the file's schema: 0 when it is one the owner made, with
  // *cookie the schema cookie it was read under; else a code of the client
  // library's range and *text why.
  typedef int (*SchemaCheck)(Db& db, const std::string& path, std::string* text, int64_t* cookie);
  // From now on every statement runs on a schema that check has passed.
  void WatchSchema(SchemaCheck check) { check_ = check; }
  // Once the check has passed a schema that changed, a statement compiled
  // on the schema before (or prepared just as it changed) runs only when
  // changed, told the statement's text, returns true; false refuses it, and
  // its step fails with SQLITE_AUTH. The owner learns there what changed
  // under the things it holds; its statements meanwhile compile freely.
  void OnSchemaChange(std::function<bool(const char* sql)> changed) {
    changed_ = std::move(changed);
  }
  // Checks the schema now: 0, or the check's code (ErrorMessage() says why,
  // and so does every failure after it until a check passes again). A
  // failure inside a transaction rolls it back.
  int Verify();
  // The code of the last check's failure while no check has passed since; 0
  // when none failed.
  int Refusal() const { return refusalCode_; }
  // Forgets every cached statement (the schema changed).
  void ClearCache();
  // The code of the client library's range that names the cause of a
  // failed call's SQLite result rc (0 for a success), and a text that says
  // what happened to which file. Both read the connection's last error, so
  // they come before any other call on it.
  int Fault(int rc) const;
  std::string ErrorMessage() const;
  // Changes whenever the cache is cleared or the connection closes: what
  // was read before may belong to tables that are gone.
  uint64_t Generation() const { return generation_; }
  // Rows the connection's own statements have inserted, changed or deleted.
  int64_t TotalChanges() const { return db_ ? sqlite3_total_changes64(db_) : 0; }

 private:
  friend class Stmt;
  static int Authorize(void* self, int action, const char*, const char*, const char*, const char*);

  // The statement of sql, prepared the first time; null when it does not
  // prepare.
  Stmt* Cached(const std::string& sql);
  // Prepares the first statement of sql (*tail: what follows it) on a
  // schema that the check has passed; SQLITE_SCHEMA when it fails.
  int Compile(const char* sql, const char** tail, unsigned flags, sqlite3_stmt** out);
  // The schema cookie of the file now; -1 when it cannot be read.
  int64_t Cookie();
  // Verify(), unless the cookie is the one the check last passed at.
  int Settle();
  // What changed_ says of sql (true without one).
  bool Changed(const char* sql);
  // After a step that SQLite refused to compile again: settles the schema,
  // prepares the statement anew with its bindings, and steps it.
  int Rerun(Stmt& stmt);

  sqlite3* db_;
  std::string path_;
  // The error of an Open that failed, whose connection is gone.
  int openError_ = 0;
  int openErrno_ = 0;
  std::string openMessage_;
  std::map<std::string, Stmt> cache_;
  std::unordered_map<uint64_t, Stmt*> byKey_;
  uint64_t generation_;
  SchemaCheck check_ = nullptr;
  std::function<bool(const char*)> changed_;
  int64_t verified_ = -1;  // the cookie the check last passed at
  int refusalCode_ = 0;    // the last check's failure
  std::string refusal_;
  bool compiling_ = false;  // the engine prepares a statement
  bool checking_ = false;   // the check reads the schema
  bool sawSchema_ = false;  // the compile looked up tables or indexes
  bool sawDdl_ = false;     // the compile makes or drops one
  bool denied_ = false;     // the authorizer refused a compile at a step
  sqlite3_stmt* cookieStmt_ = nullptr;
};

// The operations of a record table whose statements a handler caches by
// number (Db::Prepare with a key), so that no call composes SQL text.
enum TableStmtOp : unsigned {
  kStepStmt = 1,
  kReadStmt,
  kFindStmt,
  kLocateStmt,
  kUpdateStmt,
  kInsertStmt,
  kDeleteStmt,
  kCountStmt,
  kScanStmt,
  kAllRowsStmt,
  kListOrStmt,
};

// The number of one statement of a record table: operation, table and the
// operation's variant (up to 24 bits). A dbid is 1 to 32767 (the open of a
// service refuses others) and a table index below 32768 (a dictionary counts
// its tables in 16 bits), so each fits its 16 bits.
inline uint64_t TableStmtKey(TableStmtOp op, int dbid, int tableIndex, uint64_t variant) {
  return (uint64_t(op) << 56) | (uint64_t(dbid & 0xFFFF) << 40) |
         (uint64_t(tableIndex & 0xFFFF) << 24) | (variant & 0xFFFFFF);
}

// Quotes an identifier for SQL text.
std::string QuoteName(const std::string& name);

}  // namespace qesdb

#endif  // SERVER_ENGINE_SQL_H_
