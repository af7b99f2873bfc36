// Blob streams: a blob read chunk by chunk. A stream ends with its blob: a
// delete or a rollback that takes the blob takes its streams too.

#include "Server/engine/Cursor.h"
#include "Server/engine/Session.h"
#include "qesdbcli.h"

namespace qesdb {

int Session::BlobExists(int blobId) {
  if (int code = ReadBegin()) return code;
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (blobId < 1) return QESDB_NOT_FOUND;
  StmtUse s = db_.Prepare("SELECT 1 FROM qe_blob WHERE id = ?1");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->Bind(1, blobId);
  int rc = s->Step();
  if (rc == SQLITE_ROW) return 0;
  return rc == SQLITE_DONE ? QESDB_NOT_FOUND : Fail(MapBusy(rc), db_.ErrorMessage());
}

int Session::CreateBlobStream(int stream, int blobId) {
  if (int code = BlobExists(blobId)) return code;
  streams_[stream].reset(new BlobStream(blobId));
  return 0;
}

int Session::WriteBlobStream(int stream, int offset, int length) {
  auto it = streams_.find(stream);
  if (it == streams_.end() || it->second->lost()) return QESDB_NOT_FOUND;
  if (offset < 0 || length < 0) return QESDB_BAD_POINTER;
  if (int code = BlobExists(it->second->blobId())) return code;
  if (it->second->lost()) return QESDB_NOT_FOUND;
  it->second->Seek(offset, length);
  return 0;
}

int Session::ReadBlobStream(int stream, Block& out) {
  if (int code = ReadBegin()) return code;
  auto it = streams_.find(stream);
  if (it == streams_.end() || it->second->lost()) return QESDB_NOT_FOUND;
  BlobStream& b = *it->second;
  StmtUse s = db_.Prepare("SELECT substr(data, ?2, ?3) FROM qe_blob WHERE id = ?1");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->Bind(1, b.blobId()).Bind(2, b.offset() + 1).Bind(3, b.chunk());
  int rc = s->Step();
  std::string chunk = rc == SQLITE_ROW ? s->Blob(0) : std::string();
  if (rc == SQLITE_DONE || b.lost()) return QESDB_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(MapBusy(rc), db_.ErrorMessage());
  if (chunk.empty()) return QESDB_NO_MORE_DATA;
  b.Advance(chunk.size());
  return out.Assign(chunk) ? 0 : QESDB_NO_MEMORY;
}

int Session::CloseBlobStream(int stream, bool deleteBlob) {
  auto it = streams_.find(stream);
  if (it == streams_.end()) return QESDB_NOT_FOUND;
  int blobId = it->second->blobId();
  bool lost = it->second->lost();
  if (lost || !deleteBlob) {
    streams_.erase(it);
    return lost ? QESDB_NOT_FOUND : 0;
  }
  // With the delete, the stream ends with its blob. A call that cannot
  // delete it now (another handler's transaction holds the write lock past
  // the timeout, or the file refuses the write) leaves the stream as it
  // was, so that the call can be made again, as a record write can.
  //
  // A restore that the handler has not met yet would let the delete take
  // a blob of the file it made: the read first meets it, and from the read
  // to the delete the write lock keeps every other restore out.
  int code = WriteBegin();
  if (code == 0) code = OpenFoundWrite();
  if (code) return code;
  uint64_t restores = restores_;
  code = BlobExists(blobId);
  if (code == 0) code = restores_ == restores ? DeleteBlobRow(blobId) : QESDB_NOT_FOUND;
  code = CloseFoundWrite(code);
  // The blob is gone, by this delete or before it, and its streams with it.
  if (code == 0) ForgetStreamsOf(blobId);
  if (code == QESDB_NOT_FOUND) streams_.erase(stream);
  return code;
}

int Session::DestroyBlobStream(int stream) { return streams_.erase(stream) ? 0 : QESDB_NOT_FOUND; }

}  // namespace qesdb
