#include "Server/engine/Sql.h"

#include <atomic>
#include <cstring>

namespace qesdb {

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Stmt& Stmt::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return *this;
}

Stmt& Stmt::Bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Stmt& Stmt::Bind(int index, const std::string& blob) {
  return BindBlob(index, blob.data(), static_cast<int>(blob.size()));
}

Stmt& Stmt::BindText(int index, const std::string& text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::BindBlob(int index, const void* data, int length) {
  // A zero-length blob must still be a blob, not NULL: key columns compare.
  static const char kEmpty = 0;
  sqlite3_bind_blob(stmt_, index, length ? data : &kEmpty, length, SQLITE_TRANSIENT);
  return *this;
}

std::string Stmt::Blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

Db::~Db() { Close(); }

int Db::Open(const std::string& path, bool create) {
  Close();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
  return rc;
}

void Db::Close() {
  ++generation_;
  byKey_.clear();
  cache_.clear();
  if (db_) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

Stmt* Db::Prepare(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) return &it->second.Reset();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return &cache_.emplace(sql, Stmt(raw)).first->second;
}

bool CommitStamp::Same(const CommitStamp& other) const {
  return known && other.known && std::memcmp(bytes, other.bytes, kSize) == 0;
}

CommitStamp Db::Stamp() const {
  CommitStamp stamp;
  sqlite3_file* file = nullptr;
  if (!db_ || sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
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

int Db::Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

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
