#ifndef PLATFORM_FILE_REPLACE_H_
#define PLATFORM_FILE_REPLACE_H_

// How a whole file is written. Every whole-file write (the registry's, the
// file library's, a copy or a move across file systems onto a file) puts
// its content in place here, so that it succeeds exactly where the system
// lets this user write the file (or, for a new file, make it in its
// directory), and leaves the file as writing it in place would: its owner,
// its group, its mode and every name it has.
//
// - As a twin, where the new file can be the old one's exact twin: this
//   user is root or the file's owner and may give it its group, the file
//   has one name and no access-control list, and this user may make a file
//   in its directory (one that is not read-only). The content goes to a
//   temporary beside the file that gets its owner, group, mode (a copy's:
//   the source's) and user attributes; it is synced and renamed over the
//   file, and the directory synced. Readers see the old file or the new
//   one, and a write stopped at any point, killed or crashed leaves the old
//   file or the new one.
// - In place, otherwise (and where the file system has no room for a
//   second copy, which the twin needs), as the system lets this user write
//   the file: the new length is reserved first (a full disk refuses the
//   write before anything changes), then the content goes in one write and
//   the file is cut to its length, with every signal that can be held held
//   for those two steps, and then synced. So a reader that takes
//   WholeFileRead sees the old content or the new one, and a write stopped
//   by a signal that can be held leaves the old or the new. SIGKILL or a
//   crash inside that one write can leave the start of the new content over
//   the old, followed by the rest of the old (a crash before the sync: any
//   mix of the old and new blocks). The write time always moves on, so that
//   a reader that tells a file's versions by their size and write time sees
//   the new one.
// - A new file (a missing name, or a name that is a link, which a copy
//   replaces) is made as a temporary that is renamed into the name.
//
// Every writer of an existing file holds its lock for the whole write
// (LockForWrite), in place or through a twin, whose rename over the name
// comes while the lock of the file it replaces is held: so two writers of
// one file, one in place and one through a twin, never overlap, the one that
// ends last stands, and no write lands in a file that a rename has just
// taken the name from. Readers take the shared form of the lock
// (WholeFileRead) and so read the old content or the new one. No wait for
// another process's lock is without end (LockWait): a user who may only read
// the file may hold a lock on it too.
//
// A temporary is ".NAME.TAG.tmp~" beside the file NAME (a name too long for
// that: its start and a hash of it), TAG 16 hex digits, and its writer holds
// its lock (flock) while it lives. SIGINT or SIGTERM that ends the process
// during a write removes it (WriteCleanup); one left by a writer killed
// outright is removed by a later write that asks for it (RemoveStaleTemps),
// once its lock can be taken.
//
// Every call returns 0 or the Windows error code, which is then also the
// last error.

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Platform/file_name.h"
#include "Platform/wintypes.h"

// While it lives, SIGINT and SIGTERM wait in this thread: a step of a write
// and the note of what it made or removed go as one. (A signal sent to the
// process may still be taken by another of its threads that lets it through.)
class SignalsHeld {
 public:
  explicit SignalsHeld(bool hold = true);
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  bool held_;
  sigset_t before_;
};

// While it lives, SIGINT and SIGTERM, where they would end the process,
// remove what the write made (its temporary, and a file noted with
// MadeFile) and then end it. A signal the program ignores or handles itself
// is left to it: its handler may go on with the write, or end the process
// and leave a temporary for a later write to remove. One write of the
// process at a time holds it, from before it makes anything.
class WriteCleanup {
 public:
  WriteCleanup();
  ~WriteCleanup();
  WriteCleanup(const WriteCleanup&) = delete;
  WriteCleanup& operator=(const WriteCleanup&) = delete;

  // Each with the signals held, together with the step that makes or
  // removes the file: name in the directory dirFd (which stays open).
  void MadeFile(int dirFd, const std::string& name);
  void MadeTemp(int dirFd, const std::string& name);
  void ForgetTemp();
  void Forget();

 private:
  std::lock_guard<std::mutex> lock_;
};

// The content of a write: bytes, or a file read from its start (a copy's
// source, read whole into memory where it is written in place).
struct NewContent {
  const void* data = nullptr;
  size_t size = 0;
  int source = -1;
};

class FileReplacement {
 public:
  explicit FileReplacement(WriteCleanup& cleanup) : cleanup_(cleanup) {}

  // The new file's permission bits (a copy takes its source's); without
  // it, the old file's. In place, only where this user may change them.
  void SetMode(unsigned mode) { mode_ = int(mode & 07777); }
  // Runs on the new file (or the file written in place) once it holds the
  // content, before it is synced: a copy's times and attributes. Its error
  // ends a write through a twin, which leaves the old file; in place, where
  // the content is in already, what it could not give is left as it was.
  void SetFinish(std::function<DWORD(int fd, bool inPlace)> finish) { finish_ = std::move(finish); }
  // Removes the temporaries that ended writers left beside the file first.
  void RemoveStaleTemps() { removeStale_ = true; }
  // Tests only: runs once a temporary holds the whole content, before it
  // takes the file's place (and before a write in place).
  void SetWrittenHook(void (*hook)()) { written_ = hook; }

  // Replaces the content of the regular file target holds, opened for
  // writing (NamedFile::Open with kFileWrite, which the system allowed),
  // whose lock LockForWrite holds.
  DWORD Replace(const NamedFile& target, const NewContent& content);
  // Puts a new file of content at the name place stopped at (missing, or a
  // link there that is to be replaced itself), with createMode (before the
  // umask): made as a temporary and renamed there. With noReplace a name
  // that exists by then fails with ERROR_FILE_EXISTS.
  DWORD Create(const NamedFile& place, const NewContent& content, unsigned createMode,
               bool noReplace);
  // Puts a symbolic link of text at place's name, through a temporary.
  DWORD CreateLink(const NamedFile& place, const std::string& text, bool noReplace);

  // How the last Replace wrote: in place, or through a twin.
  bool InPlace() const { return inPlace_; }

 private:
  DWORD Twin(const NamedFile& target, const NewContent& content, bool* cannot);
  DWORD WriteInPlace(const NamedFile& target, const NewContent& content);
  DWORD MakeTemp(const NamedFile& place, unsigned mode, std::string* temp, int* fd);
  DWORD Commit(const NamedFile& place, const std::string& temp, bool noReplace);
  // Fills the temporary fd that MakeTemp made (e: the error of the steps
  // before) with content and puts it at place's name, or removes it.
  DWORD FillAndPlace(const NamedFile& place, const std::string& temp, int fd,
                     const NewContent& content, bool noReplace, DWORD e);

  WriteCleanup& cleanup_;
  int mode_ = -1;
  std::function<DWORD(int fd, bool inPlace)> finish_;
  bool removeStale_ = false;
  void (*written_)() = nullptr;
  bool inPlace_ = false;
};

// How long a whole-file read or write waits, all told, for the locks that
// other processes hold on its file. Past it, the call refuses with
// ERROR_SHARING_VIOLATION (another process is using the file) and has
// changed nothing.
class LockWait {
 public:
  explicit LockWait(unsigned milliseconds);

  // Waits a little before the next try at a lock another process holds;
  // false once the time is up.
  bool Pause();
  bool Over() const;

 private:
  int64_t deadline_;  // of the monotonic clock, in nanoseconds
  long pause_;
};

// How long the file library's whole-file reads and writes wait: a few
// seconds unless the program sets another bound.
unsigned WholeFileLockWait();
void SetWholeFileLockWait(unsigned milliseconds);

// The lock of every whole-file writer, taken on the file that file holds
// open for writing: the file's lock (flock) and its write lock of the whole
// file (which readers wait for), both exclusive. Once they are held the name
// must still lead to the file locked (a writer through a twin may have
// renamed a new file over it meanwhile): else the locks are let go, *renamed
// is set, and the caller opens the name again. ERROR_SUCCESS with *renamed
// false: the write may begin; the locks go with the descriptor.
DWORD LockForWrite(const NamedFile& file, LockWait& wait, bool* renamed);

// A reader of a whole file holds this while it reads, so that a write is
// not seen half done: it waits for a write to end (the shared form of the
// writers' lock of the whole file), and a write waits for it.
class WholeFileRead {
 public:
  WholeFileRead(int fd, LockWait& wait);
  ~WholeFileRead();
  WholeFileRead(const WholeFileRead&) = delete;
  WholeFileRead& operator=(const WholeFileRead&) = delete;

  // 0, or the error of taking the lock (the file is then not read).
  DWORD Error() const { return error_; }

 private:
  int fd_;
  DWORD error_;
};

#endif  // PLATFORM_FILE_REPLACE_H_
