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
// - In place, otherwise, as the system lets this user write the file: under
//   the file's write lock (which WholeFileRead waits for), the new length is
//   reserved first (a full disk refuses the write before anything changes),
//   then the content goes in one write and the file is cut to its length,
//   with every signal that can be held held for those two steps, and then
//   synced. So a reader that takes WholeFileRead sees the old content or the
//   new one, and a write stopped by a signal that can be held leaves the
//   old or the new. SIGKILL or a crash inside that one write can leave the
//   start of the new content over the old, followed by the rest of the old
//   (a crash before the sync: any mix of the old and new blocks). The write
//   time always moves on, so that a reader that tells a file's versions by
//   their size and write time sees the new one.
// - A new file (a missing name, or a name that is a link, which a copy
//   replaces) is made as a temporary that is renamed into the name.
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
  // writing (NamedFile::Open with kFileWrite, which the system allowed).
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

// A reader of a whole file holds this while it reads, so that a write in
// place is not seen half done: it waits for such a write to end (a shared
// lock of the whole file), and the write waits for it.
class WholeFileRead {
 public:
  explicit WholeFileRead(int fd);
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
