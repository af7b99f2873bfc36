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
};

}  // namespace qesdb

#endif  // SERVER_ENGINE_SESSIONSTATE_H_
