#ifndef SERVER_ENGINE_FILEHOLDERS_H_
#define SERVER_ENGINE_FILEHOLDERS_H_

// Whether a running process holds an SQLite file beside a service, told
// without opening the file, which the one who asks may not be able to read.
// A connection to a database in WAL mode holds a read lock on the database
// file from its first read to its close, and one on its log index besides;
// the system lists every lock held, with the holder's process
// (/proc/locks). A connection that has opened the file and not read it yet
// holds no lock: every opener holds its directory's hold shared from before
// its open until its first read, and whoever would take the file away looks
// at the locks and replaces the file holding it exclusively, so that no
// opener is between the two.

#include <sys/types.h>

#include <string>
#include <vector>

namespace qesdb {

// A hold on a directory (flock on it, which no POSIX lock of SQLite's
// meets and whose release ends no lock of the process's): released when it
// goes.
class DirectoryHold {
 public:
  enum Result { kTaken, kNone, kTimedOut };

  DirectoryHold() = default;
  ~DirectoryHold() { Release(); }
  DirectoryHold(const DirectoryHold&) = delete;
  DirectoryHold& operator=(const DirectoryHold&) = delete;

  // Takes the hold on dir, shared or exclusive, waiting up to timeoutMs
  // while another process holds it otherwise. kNone when none can be taken
  // (the user running cannot open dir for reading, or its file system
  // takes no flock): nothing is held then.
  Result Take(const std::string& dir, bool exclusive, unsigned timeoutMs);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  friend bool LockHolders(const std::vector<std::string>&, const DirectoryHold&,
                          std::vector<long>*);
  int fd_ = -1;
};

// The processes that hold a lock on any of the files at paths (those that
// exist), which lie in the directory of hold, held: their ids in *pids (-1
// for a lock of an open file description, which names none), this process
// among them. False when the system's list cannot be read, or does not show
// the hold's own lock, so that which entries are these files' cannot be
// told.
bool LockHolders(const std::vector<std::string>& paths, const DirectoryHold& hold,
                 std::vector<long>* pids);

}  // namespace qesdb

#endif  // SERVER_ENGINE_FILEHOLDERS_H_
