#ifndef SERVER_ENGINE_SESSIONSTATE_H_
#define SERVER_ENGINE_SESSIONSTATE_H_

// The in-memory state a handler keeps per table. Never stored as rows: it
// dies with the handler.

#include "Server/engine/Session.h"

namespace qesdb {

struct Session::TableState {
  int keyIndex = -1;  // into TableInfo::keys; -1: record-number order
  Position pos;
  // The remembered image is the stored row only while the transaction in
  // which it was read or written is still open (no other writer can act).
  uint64_t epoch = 0;
  // The current record before the first truncation in the transaction of
  // truncatedEpoch: a rollback gives it back.
  Position truncated;
  uint64_t truncatedEpoch = 0;
};

}  // namespace qesdb

#endif  // SERVER_ENGINE_SESSIONSTATE_H_
