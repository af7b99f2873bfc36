#ifndef SERVER_ENGINE_SESSIONSTATE_H_
#define SERVER_ENGINE_SESSIONSTATE_H_

// The in-memory state a handler keeps per table, cursor, bookmark and blob
// stream. Never stored as rows: it dies with the handler.

#include "Server/engine/Session.h"

namespace qesdb {

struct Session::TableState {
  int keyIndex = -1;  // into TableInfo::keys; -1: record-number order
  Position pos;
  // The remembered image is the stored row only while the transaction in
  // which it was read or written is still open (no other writer can act).
  uint64_t epoch = 0;
  bool deleted = false;
};

struct Session::Cursor {
  int dbid = 0;
  int tableIndex = 0;
  int keyIndex = -1;
  Position pos;
};

struct Session::Bookmark {
  int dbid = 0;
  int tableIndex = 0;
  Position pos;
};

struct Session::BlobStream {
  int blobId = 0;
  int64_t offset = 0;
  int chunk = 4096;
};

}  // namespace qesdb

#endif  // SERVER_ENGINE_SESSIONSTATE_H_
