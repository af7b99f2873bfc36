#ifndef SERVER_ENGINE_LOCKFILE_H_
#define SERVER_ENGINE_LOCKFILE_H_

// Record locks of a service, kept in their own SQLite file beside it
// (<service>.lck) and written at once: a handler's transaction never holds
// them back and a rollback never drops them, and they hold across
// processes. A lock whose process no longer runs on this computer is void.

#include <cstdint>
#include <string>
#include <vector>

#include "Server/engine/Sql.h"

namespace qesdb {

struct LockOwner {
  std::string computer;
  uint32_t pid = 0;
  int handler = 0;
  std::string user;
};

struct LockEntry {
  int dbid;
  int tableId;
  int record;  // -1: the whole table
  std::string user;
};

// The lock file of a service file: <service>.lck beside <service>.db.
std::string LockFilePath(const std::string& servicePath);

// The computer's name as the lock file records it.
std::string ThisComputer();

class LockFile {
 public:
  // Opens the lock file of the service file at service. 0; 10065 or 10066
  // (and *text) for a lock file that is not the engine's, has side files it
  // never makes, or that the service's files may not be (SideFiles.h);
  // 10000 when it cannot be opened.
  int Open(const std::string& service, unsigned timeoutMs, std::string* text);
  // The lock file of the service and its side files as the engine's own
  // files beside the service must be (SideFiles.h): 0, or 10065 or 10066
  // and *text.
  static int Check(const std::string& service, std::string* text);
  // 0, or 10005 when another owner holds it.
  int Lock(int dbid, int tableId, int record, const LockOwner& owner);
  // 0, 10002 when not locked, 10005 when another owner holds it.
  int Unlock(int dbid, int tableId, int record, const LockOwner& owner);
  // The holder's user name; 10002 when not locked.
  int Who(int dbid, int tableId, int record, std::string* user);
  int List(std::vector<LockEntry>* out);
  // Drops every lock of the owner (its handler closes).
  void ReleaseAll(const LockOwner& owner);

 private:
  // Deletes the locks whose process has gone; true when any went.
  bool DropVoid();
  int Code(int rc) const;

  Db db_;
};

}  // namespace qesdb

#endif  // SERVER_ENGINE_LOCKFILE_H_
