#ifndef PLATFORM_FILE_NAME_H_
#define PLATFORM_FILE_NAME_H_

// How a file is found and opened by its name: every open of the registry
// and of the file library goes through NamedFile, so that a name another
// user planted in a shared directory is neither written nor read, whatever
// the machine's own guards (fs.protected_symlinks, fs.protected_regular,
// fs.protected_fifos) are set to.
//
// The rule is the system's own for a sticky directory that every user may
// write (as /tmp), applied always, for root as well:
// - a symbolic link there is followed only when it belongs to the user
//   following it (the effective user) or to the directory's owner;
// - a regular file or a FIFO there is opened only when it belongs to that
//   user or to the directory's owner.
// Anything else there is refused with ERROR_ACCESS_DENIED before anything
// changes; RefusedName() and Refusal() then say what was refused, and so
// does LastNameRefusal() for callers that only see a code.
//
// The path is walked one name at a time from the root (or the current
// directory), through a descriptor of each directory, and every link on
// the way, of a directory as of the last name, is judged by the rule
// before it is followed (a relative one from its own directory, at most
// kMaxLinksFollowed of them). What is judged is what is then opened: the
// last name is held by a descriptor that no later rename can move, and it
// is opened for reading or writing through that descriptor, never looked
// up again. A name that is not a regular file is refused at once where the
// caller asks for one (kFileRegularOnly) and is never waited on: a FIFO is
// not opened for a transfer before its kind is known.

#include <string>

#include "Platform/file.h"
#include "Platform/wintypes.h"

enum : unsigned {
  // With NamedFile: anything but a regular file is refused, a directory
  // with ERROR_ACCESS_DENIED (as opening it for writing is), any other
  // kind (FIFO, device, socket) with ERROR_BAD_FILE_TYPE.
  kFileRegularOnly = 0x100,
};

// What a refusal of NamedFile was about.
enum class NameRefusal {
  kNone,
  kLink,        // a link of another user in a shared sticky directory
  kFile,        // a regular file or FIFO of another user there
  kDirectory,   // a directory, where a regular file was asked for
  kNotRegular,  // a FIFO, a device or a socket, where one was asked for
};

class NamedFile {
 public:
  NamedFile() = default;
  ~NamedFile();
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;

  // Walks path to its last name and holds what it names, without opening
  // it for a transfer: Exists() tells whether there is one. A missing last
  // name is ERROR_FILE_NOT_FOUND with the directory kept (DirFd, Name),
  // where Create can make it; a missing directory ERROR_PATH_NOT_FOUND.
  // flags: kFileNoFollow (a link as the last name is not followed: it is
  // what is found, Status().kind kLink, and Reopen fails with
  // ERROR_BAD_PATHNAME as the system's open does), kFileRegularOnly.
  DWORD Find(const std::string& path, unsigned flags);
  // Opens what Find found for the transfers flags names (kFileRead,
  // kFileWrite, kFileTruncate, kFileNoWait, kFileRandomAccess): the system
  // decides whether this user may.
  DWORD Reopen(unsigned flags);
  // Makes the missing name Find stopped at, exclusively, with createMode
  // (before the umask), open for the transfers of flags; ERROR_FILE_EXISTS
  // when another process made it first.
  DWORD Create(unsigned flags, unsigned createMode);
  // Find, then Reopen or (with kFileCreate, for a missing name) Create; with
  // kFileExclusive an existing name, a link there included, fails with
  // ERROR_FILE_EXISTS. A name that changes between the steps is walked again.
  DWORD Open(const std::string& path, unsigned flags, unsigned createMode);
  void Close();

  bool Exists() const { return pathFd_ >= 0; }
  // The descriptor Reopen or Create opened, -1 before; Release hands it
  // over to the caller, who closes it.
  int Fd() const { return fd_; }
  int Release();
  // The directory that holds the name, as a descriptor for the *at calls
  // (it cannot be read or written itself), its status and its path.
  int DirFd() const { return dirFd_; }
  const FileStatus& DirStatus() const { return dirStatus_; }
  const std::string& DirPath() const { return dirPath_; }
  // The last name and the path where the walk ended, links followed.
  const std::string& Name() const { return name_; }
  std::string Path() const;
  // Of what Find found or Create made.
  const FileStatus& Status() const { return status_; }
  bool Created() const { return created_; }
  // Whether the name in its directory is still the file held.
  bool StillNamed() const;

  NameRefusal Refusal() const { return refusal_; }
  // The link or file refused, as a path.
  const std::string& RefusedName() const { return refusedName_; }

 private:
  DWORD Refuse(NameRefusal why, const std::string& name, DWORD code);

  int fd_ = -1;
  int pathFd_ = -1;  // what the last name names, not open for transfers
  int dirFd_ = -1;
  FileStatus status_;
  FileStatus dirStatus_;
  std::string dirPath_;
  std::string name_;
  bool created_ = false;
  bool moved_ = false;  // Reopen found the name leading elsewhere
  NameRefusal refusal_ = NameRefusal::kNone;
  std::string refusedName_;
};

// The rule itself, for a name already looked at (by its own descriptor):
// whether the effective user may follow the link, or open the regular file
// or FIFO, that entry is in the directory dir.
bool SharedDirectoryAllows(const FileStatus& dir, const FileStatus& entry);

// The rule for a name another part of the program opens itself (the engine
// hands its names to its database library): ERROR_SUCCESS when the walk of
// path (every link on the way, and the last name) breaks no rule above, a
// missing name included; else ERROR_ACCESS_DENIED, with the refusal kept for
// LastNameRefusal. Nothing is opened for a transfer.
DWORD CheckSharedName(const std::string& path);

// The last refusal of a NamedFile in this thread, or kNone when its last
// walk refused nothing; *name gets the name refused.
NameRefusal LastNameRefusal(std::string* name);

// Words for a refusal, naming the name: "the link L lies in a sticky
// directory that every user may write and belongs to another user, so it
// is not followed", and so on.
std::string NameRefusalText(NameRefusal why, const std::string& name);

#endif  // PLATFORM_FILE_NAME_H_
