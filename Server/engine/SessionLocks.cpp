// Record locks: rows of the service's lock file, owned by this handler's
// slot in it; the user, process and computer are recorded for those who ask.

#include <cstring>

#include "Server/engine/LockFile.h"
#include "Server/engine/Session.h"
#include "qesdbcli.h"

namespace qesdb {

namespace {

// Only the computer, process id and user are filled in for the lock owner.
LockOwner OwnerOf(const std::string& user, uint32_t pid) {
  LockOwner o;
  o.computer = ThisComputer();
  o.pid = pid;
  o.user = user;
  return o;
}

}  // namespace

// The database and table are resolved first, so a bad id fails before the lock file is touched;
// without a lock file the result is QESDB_LOCK_ERROR.
int Session::LockRecord(int dbid, int tableId, int record) {
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  if (!locks_) return QESDB_LOCK_ERROR;
  return locks_->Lock(dbid, tableId, record, OwnerOf(user_, pid_));
}

int Session::UnlockRecord(int dbid, int tableId, int record) {
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  if (!locks_) return QESDB_LOCK_ERROR;
  // Release is asked by table and record alone; no owner is passed.
  return locks_->Unlock(dbid, tableId, record);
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
  // At most 31 bytes are copied and a terminator is added, so who must hold 32 bytes and longer
  // names are cut short.
  size_t n = user.size() < 31 ? user.size() : 31;
  std::memcpy(who, user.data(), n);
  who[n] = '\0';
  return 0;
}

// Appends one 28-byte entry per lock: database id, table id and record number as 32-bit values,
// then the user name in 16 bytes.
int Session::GetRecLocks(Block& out) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (!locks_) return QESDB_LOCK_ERROR;
  std::vector<LockEntry> entries;
  int code = locks_->List(&entries);
  if (code) return code;
  for (const LockEntry& e : entries) {
    char name[16] = {0};
    // At most 15 bytes of the name are copied, so the zeroed 16th byte always terminates it.
    std::memcpy(name, e.user.data(), e.user.size() < 15 ? e.user.size() : 15);
    // A failed append returns with the entries before it already in out.
    if (!out.AppendU32(static_cast<uint32_t>(e.dbid)) ||
        !out.AppendU32(static_cast<uint32_t>(e.tableId)) ||
        !out.AppendU32(static_cast<uint32_t>(e.record)) || !out.Append(name, sizeof(name)))
      return QESDB_NO_MEMORY;
  }
  return 0;
}

// Locks whole tables (record -1) for a list of entries, each of QESDB_LOCKREQUEST_ENTRY_SIZE bytes
// whose first eight bytes are the database and table ids in host byte order.
int Session::LockRecords(int byteCount, const void* entries) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (byteCount < 0 || byteCount % QESDB_LOCKREQUEST_ENTRY_SIZE != 0) return QESDB_BAD_RECORD_SIZE;
  // A count of zero needs no pointer and returns 0 with nothing locked.
  if (byteCount && !entries) return QESDB_BAD_POINTER;
  if (!locks_) return QESDB_LOCK_ERROR;
  const unsigned char* p = static_cast<const unsigned char*>(entries);
  LockOwner owner = OwnerOf(user_, pid_);
  std::vector<std::pair<int, int>> taken;
  int code = 0;
  // The loop stops at the first entry that fails to resolve or lock.
  for (int off = 0; off < byteCount && code == 0; off += QESDB_LOCKREQUEST_ENTRY_SIZE) {
    uint32_t dbid, tableId;
    std::memcpy(&dbid, p + off, 4);
    std::memcpy(&tableId, p + off + 4, 4);
    const Tablespace* ts;
    const TableInfo* table;
    code = Resolve(static_cast<int>(dbid), static_cast<int>(tableId), &ts, &table);
    if (code == 0)
      code = locks_->Lock(static_cast<int>(dbid), static_cast<int>(tableId), -1, owner);
    if (code == 0) taken.emplace_back(static_cast<int>(dbid), static_cast<int>(tableId));
  }
  // All or none: a refused table releases the ones this call took.
  if (code)
    for (const auto& t : taken) locks_->Unlock(t.first, t.second, -1);
  return code;
}

}  // namespace qesdb
