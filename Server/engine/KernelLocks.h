#ifndef SERVER_ENGINE_KERNELLOCKS_H_
#define SERVER_ENGINE_KERNELLOCKS_H_

// What the kernel's locks say about a service's lock file: whether a
// running process uses it, and whether the handler that took a record lock
// still runs. Both are locks of an open file description (F_OFD_SETLK),
// which belong to the file the process opened rather than to a process id:
// they hold across PID and mount namespaces, a pid given to a later
// process, and a /proc that shows nothing, and they end when their holder
// does, however it ends.
//
// A process keeps one descriptor of each file it takes such a lock on, from
// the first lock to its end. Closing any descriptor of a file would end
// every POSIX lock the process holds on it, SQLite's own included, while
// another connection of the process may be using it; the descriptors are
// dropped only in a child the process forks, which holds none of them.
//
// The bytes locked lie far beyond SQLite's own lock bytes (512 from 1 GiB
// into the file) and beyond the end of any file: nothing else locks them.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace qesdb {

// The byte of a service file that every run holds shared from before it
// opens the service's lock file until it closes it, and that a run about to
// make the lock file anew holds exclusively while it does.
constexpr off_t kLockFileInUseByte = off_t(1) << 62;
// Slot n of a lock file is its byte kFirstSlotByte + n, held exclusively by
// the handler whose record locks carry n.
constexpr off_t kFirstSlotByte = off_t(1) << 62;

struct HeldFile;

// The claim of this process on the byte of a service file that says its
// lock file is in use; released when it goes.
class LockFileUse {
 public:
  // kInUse: a running process uses the lock file (this one included);
  // kMaking: another process makes it anew now; kUntold: the service file
  // cannot be opened, or its file system takes no lock of an open file.
  enum Result { kTaken, kInUse, kMaking, kUntold };

  LockFileUse() = default;
  ~LockFileUse() { Release(); }
  LockFileUse(const LockFileUse&) = delete;
  LockFileUse& operator=(const LockFileUse&) = delete;

  // Says that this process uses the lock file of service, waiting up to
  // timeoutMs while another process makes it anew: kTaken, kMaking when
  // that process still does after timeoutMs, or kUntold (nothing is held).
  Result Share(const std::string& service, unsigned timeoutMs);
  // Claims the lock file of service for making it anew, without waiting:
  // kTaken, or why not (nothing is held then).
  Result Claim(const std::string& service);
  void Release();

 private:
  HeldFile* file_ = nullptr;
  uint64_t generation_ = 0;
  bool exclusive_ = false;
};

// A handler's slot in a lock file: the byte it holds for as long as it
// runs, which its record locks name.
class LockSlot {
 public:
  LockSlot() = default;
  ~LockSlot() { Release(); }
  LockSlot(const LockSlot&) = delete;
  LockSlot& operator=(const LockSlot&) = delete;

  // Takes the lowest slot of the lock file at path that no running handler
  // holds: true, and Number() is it. False when the file cannot be opened
  // for writing or takes no lock of an open file; Live answers still.
  bool Take(const std::string& path);
  void Release();
  int64_t Number() const { return number_; }
  // Whether a running handler holds slot n of the lock file of Take (this
  // one, another of this process's, or one the kernel says another process
  // holds); true when the kernel cannot tell, so that no lock is dropped on
  // a guess.
  bool Live(int64_t n) const;

 private:
  HeldFile* file_ = nullptr;
  uint64_t generation_ = 0;
  int64_t number_ = 0;
};

}  // namespace qesdb

#endif  // SERVER_ENGINE_KERNELLOCKS_H_
