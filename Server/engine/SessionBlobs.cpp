// Blobs: byte strings under ids that a committed blob never passes on.

#include "Server/engine/Cursor.h"
#include "Server/engine/Session.h"
#include "qesdbcli.h"

namespace qesdb {

// Arguments are checked before WriteBegin, so a bad call starts no write; a zero length with null
// data passes and stores an empty blob.
int Session::NewBlob(const void* data, int length, int* id) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (length < 0 || (length > 0 && !data)) return QESDB_BAD_POINTER;
  int code = WriteBegin();
  if (code) return code;
  StmtUse s = db_.Prepare("INSERT INTO qe_blob(data) VALUES(?1)");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->BindBlob(1, data, length);
  int rc = s->Step();
  if (rc != SQLITE_DONE) return Fail(MapBusy(rc), db_.ErrorMessage());
  // The id is the rowid SQLite gave this insert on this connection.
  int64_t made = sqlite3_last_insert_rowid(db_.handle());
  *id = static_cast<int>(made);
  // Inside a transaction, firstBlob_ keeps the first id made (set only while still zero) and
  // lastBlob_ the latest, marking the range of blobs it created.
  if (inTransaction_) {
    if (!firstBlob_) firstBlob_ = made;
    lastBlob_ = made;
  }
  return 0;
}

int Session::FindBlob(int id, Block& out) {
  if (int code = ReadBegin()) return code;
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (id < 1) return QESDB_NOT_FOUND;
  StmtUse s = db_.Prepare("SELECT data FROM qe_blob WHERE id = ?1");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->Bind(1, id);
  int rc = s->Step();
  // ok stays true unless a row was found and copying its bytes into out failed; it is worked out
  // before the early returns, while s still holds the stepped row.
  bool ok = rc != SQLITE_ROW || out.Assign(s->Blob(0));
  if (rc == SQLITE_DONE) return QESDB_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(MapBusy(rc), db_.ErrorMessage());
  return ok ? 0 : QESDB_NO_MEMORY;
}

int Session::DelBlob(int id) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (id < 1) return QESDB_NOT_FOUND;
  int code = WriteBegin();
  if (code) return code;
  // One statement, committed by itself outside a transaction.
  code = DeleteBlobRow(id);
  // Streams on the blob are dropped from streams_ only when the row was really deleted; a failed
  // delete keeps them.
  if (code == 0) ForgetStreamsOf(id);
  return code;
}

int Session::DeleteBlobRow(int id) {
  StmtUse s = db_.Prepare("DELETE FROM qe_blob WHERE id = ?1");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->Bind(1, id);
  int rc = s->Step();
  if (rc != SQLITE_DONE) return Fail(MapBusy(rc), db_.ErrorMessage());
  // Zero changed rows means no row had this id, reported as QESDB_NOT_FOUND.
  return sqlite3_changes(db_.handle()) ? 0 : QESDB_NOT_FOUND;
}

void Session::ForgetStreamsOf(int id) {
  // erase returns the following iterator, so each pass advances either by erase or by ++it and
  // never uses an erased entry.
  for (auto it = streams_.begin(); it != streams_.end();)
    it = it->second->blobId() == id ? streams_.erase(it) : ++it;
}

}  // namespace qesdb
