// Counters, parameters, blobs, data items, record locks, bookmarks, cursors
// and blob streams of a handler.

#include <strings.h>

#include <cstring>

#include "Server/engine/LockFile.h"
#include "Server/engine/Session.h"
#include "Server/engine/SessionState.h"
#include "qesdbcli.h"

namespace qesdb {

namespace {

// Writes v low byte first; for example, 0x01020304 becomes 04 03 02 01. The append result is not
// checked here.
void PutU32(Block& out, uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  out.Append(b, 4);
}

}  // namespace

// Hands out the next number of a named counter in one upsert: a new name stores and returns 1, and
// each later call adds one and returns the sum.
int Session::GetNextId(const std::string& name, int* id) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  int code = WriteBegin();
  if (code) return code;
  Stmt* s = db_.Prepare(
      "INSERT INTO qe_counter VALUES(?1, 1) ON CONFLICT(name) DO UPDATE SET value = value + 1 RETURNING value");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->BindText(1, name);
  int rc = s->Step();
  int64_t value = rc == SQLITE_ROW ? s->Int(0) : 0;
  // The statement is stepped past its RETURNING row to SQLITE_DONE; a second row or an error fails
  // the check below.
  if (rc == SQLITE_ROW) rc = s->Step();
  s->Reset();
  // When MapBusy gives 0 for a code, the failure is reported as QESDB_ID_GENERATION_FAILED.
  if (rc != SQLITE_DONE) return Fail(MapBusy(rc) ? MapBusy(rc) : QESDB_ID_GENERATION_FAILED, db_.ErrorMessage());
  *id = static_cast<int>(value);
  return 0;
}

int Session::GetServerParam(const std::string& name, Block& out) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  Stmt* s = db_.Prepare("SELECT value FROM qe_param WHERE name = ?1");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->BindText(1, name);
  int rc = s->Step();
  // The value is copied before Reset, since SQLite column data is valid only until the statement
  // is stepped or reset.
  std::string value = rc == SQLITE_ROW ? s->Blob(0) : std::string();
  s->Reset();
  if (rc == SQLITE_DONE) return QESDB_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(MapBusy(rc), db_.ErrorMessage());
  // A terminator is added so the value can be read as a C string; "abc" comes back as 4 bytes.
  value += '\0';
  return out.Assign(value) ? 0 : QESDB_NO_MEMORY;
}

// Stores a parameter by upsert inside a savepoint; when the name is country_table, the session's
// collation is replaced and every key of every table is re-encoded in the same savepoint.
int Session::SetServerParam(const std::string& name, const std::string& value) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  int code = WriteBegin();
  if (code) return code;
  // The name is matched without regard to case.
  bool collation = strcasecmp(name.c_str(), "country_table") == 0;
  // A savepoint that cannot be opened is reported as QESDB_TIMEOUT.
  if (db_.Exec("SAVEPOINT param") != SQLITE_OK) return Fail(QESDB_TIMEOUT, db_.ErrorMessage());
  Stmt* s = db_.Prepare("INSERT INTO qe_param VALUES(?1, ?2) ON CONFLICT(name) DO UPDATE SET value = excluded.value");
  int rc = SQLITE_ERROR;
  if (s) {
    s->BindText(1, name).BindBlob(2, value.data(), static_cast<int>(value.size()));
    rc = s->Step();
    s->Reset();
  }
  code = rc == SQLITE_DONE ? 0 : Fail(MapBusy(rc) ? MapBusy(rc) : QESDB_SERVER_ERROR, db_.ErrorMessage());
  // A copy of the current collation, restored if anything below fails.
  CountryTable previous(collation_);
  if (code == 0 && collation) {
    // Every text key is encoded under the table: re-encode them all.
    collation_.Load(value.data(), static_cast<unsigned>(value.size()));
    for (const auto& e : spaces_)
      for (const TableInfo& t : e.second->tables)
        if (code == 0) code = Reencode(t);
  }
  if (code == 0 && db_.Exec("RELEASE param") == SQLITE_OK) {
    // The collation change is flagged only inside a transaction.
    if (collation && inTransaction_) memoryChanged_ = true;
    return 0;
  }
  // A failed release becomes QESDB_WRITE_ERROR; the write and every re-encoding are then rolled
  // back and the old collation restored.
  if (code == 0) code = Fail(QESDB_WRITE_ERROR, db_.ErrorMessage());
  db_.Exec("ROLLBACK TO param");
  db_.Exec("RELEASE param");
  if (collation) collation_ = previous;
  return code;
}

// --- Blobs ------------------------------------------------------------------------

int Session::NewBlob(const void* data, int length, int* id) {
  // Stores a new blob and returns its row id; a length of 0 needs no data pointer.
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (length < 0 || (length > 0 && !data)) return QESDB_BAD_POINTER;
  int code = WriteBegin();
  if (code) return code;
  Stmt* s = db_.Prepare("INSERT INTO qe_blob(data) VALUES(?1)");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->BindBlob(1, data, length);
  int rc = s->Step();
  s->Reset();
  if (rc != SQLITE_DONE) return Fail(MapBusy(rc), db_.ErrorMessage());
  *id = static_cast<int>(sqlite3_last_insert_rowid(db_.handle()));
  return 0;
}

// Ids below 1 are not found without a query.
int Session::FindBlob(int id, Block& out) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (id < 1) return QESDB_NOT_FOUND;
  Stmt* s = db_.Prepare("SELECT data FROM qe_blob WHERE id = ?1");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->Bind(1, id);
  int rc = s->Step();
  // out is assigned only when a row came back; with no row ok stays true and the codes below
  // decide.
  bool ok = rc != SQLITE_ROW || out.Assign(s->Blob(0));
  s->Reset();
  if (rc == SQLITE_DONE) return QESDB_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(MapBusy(rc), db_.ErrorMessage());
  return ok ? 0 : QESDB_NO_MEMORY;
}

// Ids below 1 are not found without a query; otherwise a delete that removed no row is
// QESDB_NOT_FOUND.
int Session::DelBlob(int id) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (id < 1) return QESDB_NOT_FOUND;
  int code = WriteBegin();
  if (code) return code;
  Stmt* s = db_.Prepare("DELETE FROM qe_blob WHERE id = ?1");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->Bind(1, id);
  int rc = s->Step();
  s->Reset();
  if (rc != SQLITE_DONE) return Fail(MapBusy(rc), db_.ErrorMessage());
  return sqlite3_changes(db_.handle()) ? 0 : QESDB_NOT_FOUND;
}

// --- Data items ----------------------------------------------------------------------

int Session::WriteData(int dbid, char kind, int key, int value, int extra) {
  // Upserts one item keyed by database, kind and key; a second write replaces value and extra.
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (!FindTablespace(dbid)) return QESDB_BAD_DATABASE;
  int code = WriteBegin();
  if (code) return code;
  Stmt* s = db_.Prepare(
      "INSERT INTO qe_data VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(dbid, kind, key)"
      " DO UPDATE SET value = excluded.value, extra = excluded.extra");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  // kind is bound as an unsigned char, the same way FindData binds it, so one char always names
  // the same row.
  s->Bind(1, dbid).Bind(2, static_cast<unsigned char>(kind)).Bind(3, key).Bind(4, value).Bind(5, extra);
  int rc = s->Step();
  s->Reset();
  return rc == SQLITE_DONE ? 0 : Fail(MapBusy(rc), db_.ErrorMessage());
}

// Returns eight bytes, value then extra, each cut to 32 bits and written low byte first.
int Session::FindData(int dbid, char kind, int key, Block& out) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (!FindTablespace(dbid)) return QESDB_BAD_DATABASE;
  Stmt* s = db_.Prepare("SELECT value, extra FROM qe_data WHERE dbid = ?1 AND kind = ?2 AND key = ?3");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->Bind(1, dbid).Bind(2, static_cast<unsigned char>(kind)).Bind(3, key);
  int rc = s->Step();
  int64_t value = rc == SQLITE_ROW ? s->Int(0) : 0, extra = rc == SQLITE_ROW ? s->Int(1) : 0;
  s->Reset();
  if (rc == SQLITE_DONE) return QESDB_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(MapBusy(rc), db_.ErrorMessage());
  PutU32(out, static_cast<uint32_t>(value));
  PutU32(out, static_cast<uint32_t>(extra));
  // The appends are unchecked, so out must be empty on entry: any size other than 8 is reported as
  // QESDB_NO_MEMORY.
  return out.size() == 8 ? 0 : QESDB_NO_MEMORY;
}

// --- Record locks ----------------------------------------------------------------------

namespace {

// The owner here also carries this handler's id.
LockOwner OwnerOf(const std::string& user, uint32_t pid, int handler) {
  LockOwner o;
  o.computer = ThisComputer();
  o.pid = pid;
  o.handler = handler;
  o.user = user;
  return o;
}

}  // namespace

int Session::LockRecord(int dbid, int tableId, int record) {
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  if (!locks_) return QESDB_LOCK_ERROR;
  return locks_->Lock(dbid, tableId, record, OwnerOf(user_, pid_, handlerId_));
}

int Session::UnlockRecord(int dbid, int tableId, int record) {
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  if (!locks_) return QESDB_LOCK_ERROR;
  // The release passes the same owner the lock was taken with.
  return locks_->Unlock(dbid, tableId, record, OwnerOf(user_, pid_, handlerId_));
}

int Session::WhoMadeLock(int dbid, int tableId, int record, char* who) {
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  if (!who) return QESDB_BAD_POINTER;
  if (!locks_) return QESDB_LOCK_ERROR;
  std::string user;
  if ((code = locks_->Who(dbid, tableId, record, &user)) != 0) return code;
  // At most 31 bytes are copied and a terminator is added, so who must hold 32 bytes.
  size_t n = user.size() < 31 ? user.size() : 31;
  std::memcpy(who, user.data(), n);
  who[n] = '\0';
  return 0;
}

int Session::GetRecLocks(Block& out) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (!locks_) return QESDB_LOCK_ERROR;
  std::vector<LockEntry> entries;
  int code = locks_->List(&entries);
  if (code) return code;
  // Each entry is 28 bytes: three 32-bit values from PutU32, then a 16-byte zero-padded name; only
  // the name append is checked.
  for (const LockEntry& e : entries) {
    PutU32(out, static_cast<uint32_t>(e.dbid));
    PutU32(out, static_cast<uint32_t>(e.tableId));
    PutU32(out, static_cast<uint32_t>(e.record));
    char name[16] = {0};
    std::memcpy(name, e.user.data(), e.user.size() < 15 ? e.user.size() : 15);
    if (!out.Append(name, sizeof(name))) return QESDB_NO_MEMORY;
  }
  return 0;
}

int Session::LockRecords(int byteCount, const void* entries) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (byteCount < 0 || byteCount % QESDB_LOCKREQUEST_ENTRY_SIZE != 0) return QESDB_BAD_RECORD_SIZE;
  if (byteCount && !entries) return QESDB_BAD_POINTER;
  if (!locks_) return QESDB_LOCK_ERROR;
  const unsigned char* p = static_cast<const unsigned char*>(entries);
  // One owner value serves every entry, so the release below names the same owner.
  LockOwner owner = OwnerOf(user_, pid_, handlerId_);
  std::vector<std::pair<int, int>> taken;
  int code = 0;
  for (int off = 0; off < byteCount && code == 0; off += QESDB_LOCKREQUEST_ENTRY_SIZE) {
    uint32_t dbid, tableId;
    std::memcpy(&dbid, p + off, 4);
    std::memcpy(&tableId, p + off + 4, 4);
    const Tablespace* ts;
    const TableInfo* table;
    code = Resolve(static_cast<int>(dbid), static_cast<int>(tableId), &ts, &table);
    if (code == 0) code = locks_->Lock(static_cast<int>(dbid), static_cast<int>(tableId), -1, owner);
    if (code == 0) taken.emplace_back(static_cast<int>(dbid), static_cast<int>(tableId));
  }
  // All or none: a refused table releases the ones this call took.
  if (code)
    for (const auto& t : taken) locks_->Unlock(t.first, t.second, -1, owner);
  return code;
}

// --- Bookmarks ------------------------------------------------------------------------

int Session::BookmarkCreate(int dbid, int tableId, int* id) {
  // Records the table's current position, valid or not, under the next bookmark number; it does
  // not change when the table later moves.
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  std::unique_ptr<Bookmark> b(new Bookmark);
  b->dbid = dbid;
  b->tableIndex = table->index;
  b->pos = State(dbid, table->index).pos;
  *id = nextBookmark_++;
  bookmarks_[*id] = std::move(b);
  return 0;
}

int Session::BookmarkDrop(int id) { return bookmarks_.erase(id) ? 0 : QESDB_NOT_FOUND; }

// QESDB_BOOKMARK_SET records the table's current position again; QESDB_BOOKMARK_GOTO makes the
// saved position current; any other op is QESDB_BAD_DIRECTION.
int Session::BookmarkOperation(int id, int op) {
  auto it = bookmarks_.find(id);
  if (it == bookmarks_.end()) return QESDB_NOT_FOUND;
  Bookmark& b = *it->second;
  TableState& state = State(b.dbid, b.tableIndex);
  if (op == QESDB_BOOKMARK_SET) {
    b.pos = state.pos;
    return 0;
  }
  if (op != QESDB_BOOKMARK_GOTO) return QESDB_BAD_DIRECTION;
  // A bookmark taken with no current record cannot be gone to.
  if (!b.pos.valid) return QESDB_NOT_FOUND;
  const TableInfo& table = spaces_[b.dbid]->tables[b.tableIndex];
  std::string image;
  // The row is read again, so a record deleted since returns ReadRow's code and leaves the table's
  // state untouched.
  int code = ReadRow(table, b.pos.rowid, &image);
  if (code) return code;
  state.pos.valid = true;
  state.pos.rowid = b.pos.rowid;
  state.pos.image = image;
  // The epoch ties the position to the running transaction, or is 0 outside one; the deleted flag
  // is cleared.
  state.epoch = inTransaction_ ? epoch_ : 0;
  state.deleted = false;
  return 0;
}

// --- Cursors --------------------------------------------------------------------------

int Session::CursorCreate(int dbid, int tableId, int keyFieldId, int* id) {
  // A keyFieldId of -1 gives a cursor in record-number order; any other field must carry a key.
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  int keyIndex = -1;
  if (keyFieldId != -1 && (keyIndex = KeyIndexOf(*table, keyFieldId)) < 0) return QESDB_BAD_KEY;
  std::unique_ptr<Cursor> c(new Cursor);
  c->dbid = dbid;
  c->tableIndex = table->index;
  c->keyIndex = keyIndex;
  *id = nextCursor_++;
  cursors_[*id] = std::move(c);
  return 0;
}

int Session::CursorDrop(int id) { return cursors_.erase(id) ? 0 : QESDB_NOT_FOUND; }

// Moves a cursor by its own position, kept apart from the table's current record, and copies the
// record into rec.
int Session::CursorOperation(int id, int op, int recLen, void* rec) {
  auto it = cursors_.find(id);
  if (it == cursors_.end()) return QESDB_NOT_FOUND;
  Cursor& c = *it->second;
  const TableInfo& table = spaces_[c.dbid]->tables[c.tableIndex];
  if (recLen != table.imageSize) return QESDB_BAD_RECORD_SIZE;
  if (!rec) return QESDB_BAD_POINTER;
  const KeyInfo* key = c.keyIndex >= 0 ? &table.keys[c.keyIndex] : nullptr;
  // Without a position, PREV and NEXT step from the end, as LAST and FIRST do.
  const Position* from = c.pos.valid ? &c.pos : nullptr;
  int64_t rowid = 0;
  std::string image;
  int code;
  switch (op) {
    case QESDB_CURSOR_FIRST: code = Step(table, key, nullptr, true, &rowid, &image); break;
    case QESDB_CURSOR_PREV: code = Step(table, key, from, false, &rowid, &image); break;
    case QESDB_CURSOR_NEXT: code = Step(table, key, from, true, &rowid, &image); break;
    case QESDB_CURSOR_LAST: code = Step(table, key, nullptr, false, &rowid, &image); break;
    case QESDB_CURSOR_REREAD:
      if (!c.pos.valid) return QESDB_NOT_FOUND;
      rowid = c.pos.rowid;
      code = ReadRow(table, rowid, &image);
      break;
    default: return QESDB_BAD_DIRECTION;
  }
  if (code) return code;
  // The image is padded with zeros or cut to the table's image size, so the copy of recLen bytes
  // stays within it.
  image.resize(table.imageSize, '\0');
  std::memcpy(rec, image.data(), recLen);
  // The cursor moves only when the step or read succeeded.
  c.pos.valid = true;
  c.pos.rowid = rowid;
  c.pos.image = image;
  return 0;
}

// --- Blob streams ---------------------------------------------------------------------

int Session::CreateBlobStream(int stream, int blobId) {
  // The blob must exist; a stream number already in use is replaced by the new stream.
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (blobId < 1) return QESDB_NOT_FOUND;
  Stmt* s = db_.Prepare("SELECT 1 FROM qe_blob WHERE id = ?1");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->Bind(1, blobId);
  int rc = s->Step();
  s->Reset();
  if (rc == SQLITE_DONE) return QESDB_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(MapBusy(rc), db_.ErrorMessage());
  std::unique_ptr<BlobStream> b(new BlobStream);
  b->blobId = blobId;
  streams_[stream] = std::move(b);
  return 0;
}

// Sets where the next read starts; a length of 0 keeps the previous chunk size.
int Session::WriteBlobStream(int stream, int offset, int length) {
  auto it = streams_.find(stream);
  if (it == streams_.end()) return QESDB_NOT_FOUND;
  if (offset < 0 || length < 0) return QESDB_BAD_POINTER;
  it->second->offset = offset;
  if (length > 0) it->second->chunk = length;
  return 0;
}

// Reads the next chunk and advances the offset by the bytes read, so repeated calls walk the blob;
// past its end the chunk is empty and QESDB_NO_MORE_DATA is returned.
int Session::ReadBlobStream(int stream, Block& out) {
  auto it = streams_.find(stream);
  if (it == streams_.end()) return QESDB_NOT_FOUND;
  BlobStream& b = *it->second;
  Stmt* s = db_.Prepare("SELECT substr(data, ?2, ?3), length(data) FROM qe_blob WHERE id = ?1");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  // SQL substr counts from 1, so offset 0 with chunk 100 reads the first 100 bytes.
  s->Bind(1, b.blobId).Bind(2, b.offset + 1).Bind(3, b.chunk);
  int rc = s->Step();
  std::string chunk = rc == SQLITE_ROW ? s->Blob(0) : std::string();
  s->Reset();
  // A blob deleted since the stream was made is not found.
  if (rc == SQLITE_DONE) return QESDB_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(MapBusy(rc), db_.ErrorMessage());
  if (chunk.empty()) return QESDB_NO_MORE_DATA;
  b.offset += static_cast<int64_t>(chunk.size());
  return out.Assign(chunk) ? 0 : QESDB_NO_MEMORY;
}

// The stream is removed first, so even a failed delete leaves no stream behind.
int Session::CloseBlobStream(int stream, bool deleteBlob) {
  auto it = streams_.find(stream);
  if (it == streams_.end()) return QESDB_NOT_FOUND;
  int blobId = it->second->blobId;
  streams_.erase(it);
  return deleteBlob ? DelBlob(blobId) : 0;
}

// Drops the stream and leaves its blob stored.
int Session::DestroyBlobStream(int stream) { return streams_.erase(stream) ? 0 : QESDB_NOT_FOUND; }

}  // namespace qesdb
