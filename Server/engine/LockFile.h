#ifndef SERVER_ENGINE_LOCKFILE_H_
#define SERVER_ENGINE_LOCKFILE_H_

// Record locks of a service, kept in their own SQLite file beside it
// (<service>.lck) and written at once: a handler's transaction never holds
// them back and a rollback never drops them, and they hold across
// processes. Each handler holds a slot of the lock file, a byte the kernel
// locks for it until it ends (see KernelLocks.h), and its locks name that
// slot: a lock whose slot no running handler holds is void, whatever its
// process id says, which another namespace or a later process may share.
//
// So a lock file holds nothing a run needs once no running process uses
// it, which each says by a lock of its own on the service file from before
// its open of the lock file to its close. One that does not serve everyone
// who may write the service (its maker may no longer write the service,
// after leaving its group or after the service was given to another group,
// or it grants what it may not) is then made anew with the service file's
// group and mode, by whoever may write the service and remove the file from
// its directory; one that is missing, or that the user running may not
// write although it may write the service, is made so too where it can be,
// and is used as it is otherwise. None that a running process uses is ever
// taken away, so no lock of a running process is lost, and a lock file is
// made whole before it is put in place, so that the runs that meet it at
// once all open the same one.

#include <cstdint>
#include <string>
#include <vector>

#include "Server/engine/KernelLocks.h"
#include "Server/engine/Sql.h"

namespace qesdb {

// Who takes a lock, as its row records it for those who ask; the lock
// belongs to the handler's slot.
struct LockOwner {
  std::string computer;
  uint32_t pid = 0;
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
  // Opens the lock file of the service file at service, made first where
  // it is missing and anew where it does not serve (as Check). 0; 10065 or
  // 10066 (and *text) for a
  // lock file that is not the engine's, has side files it never makes, or
  // that the service's files may not be (SideFiles.h) and is not made anew;
  // 10054 when another process still makes it anew after timeoutMs;
  // 10000 when it cannot be opened (nor made). Locks are taken only where
  // this handler holds a slot of it.
  int Open(const std::string& service, unsigned timeoutMs, std::string* text);
  // The lock file of the service and its side files as the engine's own
  // files beside the service must be (SideFiles.h), made anew when they do
  // not serve and no running process uses them: 0 (also for one that is
  // missing, which Open makes), or 10054, 10065 or 10066 and *text, which
  // says for one that does not serve why it is not made anew and who can.
  static int Check(const std::string& service, unsigned timeoutMs, std::string* text);
  // 0, or 10005 when another owner holds it.
  int Lock(int dbid, int tableId, int record, const LockOwner& owner);
  // 0, 10002 when not locked, 10005 when another owner holds it.
  int Unlock(int dbid, int tableId, int record);
  // The holder's user name; 10002 when not locked.
  int Who(int dbid, int tableId, int record, std::string* user);
  int List(std::vector<LockEntry>* out);
  // Drops every lock of this handler's (it closes).
  void ReleaseAll();

 private:
  // How the lock file stands: it serves; it is not there yet (or empty);
  // the user running, who may write the service, may not write it (it is
  // made anew when it can be, else used as it is, as ever); it does not
  // serve, and is made anew when no process uses it; or it is refused,
  // with *code and *text.
  enum class Standing { kServes, kMissing, kUnwritable, kUnfit, kRefused };
  static Standing Judge(const std::string& service, int* code, std::string* text);
  // Judge, again where the lock file was made anew while it was judged.
  static Standing JudgeWhole(const std::string& service, int* code, std::string* text);
  // Makes the lock file that is missing or does not serve, complete, unless
  // a running process uses it or the user running may not: 0 when it serves
  // afterwards, else why not.
  static int Make(const std::string& service, unsigned timeoutMs, std::string* text);
  // Deletes the locks whose slot no running handler holds; true when any
  // went.
  bool DropVoid();
  // Whether any lock names the slot; deletes those that do.
  bool HasLocks(int64_t slot);
  int DropSlot(int64_t slot);
  int Code(int rc) const;

  // Released in this order: the connection, the slot, the use.
  LockFileUse use_;
  LockSlot slot_;
  Db db_;
};

}  // namespace qesdb

#endif  // SERVER_ENGINE_LOCKFILE_H_
