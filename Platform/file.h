#ifndef PLATFORM_FILE_H_
#define PLATFORM_FILE_H_

// The one file layer of the platform: descriptors are opened, read and
// written (positioned or in sequence), sized, synced, locked and closed
// here. The modules above never call the system's file functions
// themselves; a name is opened as Platform/file_name.h says, and a whole
// file is written as Platform/file_replace.h says.
//
// Decisions a Linux user of the tool would expect:
// - An interrupted transfer is resumed, a short one continued: a write
//   returns only when all bytes are written or the system refuses.
// - kFileNoWait opens a FIFO or a device without waiting for its other end
//   (a FIFO without a writer would otherwise hold the open forever); the
//   descriptor then blocks as usual. Callers that need a regular file check
//   the kind the open reports.
//
// Byte-range locks of a descriptor are in Platform/file_lock.h.
//
// Every call returns 0 or the Windows error code, which is then also the
// last error.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Platform/wintypes.h"

enum : unsigned {
  kFileRead = 0x1,
  kFileWrite = 0x2,
  kFileCreate = 0x4,     // create a missing file
  kFileExclusive = 0x8,  // with kFileCreate: an existing file fails (ERROR_FILE_EXISTS)
  kFileTruncate = 0x10,
  kFileNoWait = 0x20,
  kFileNoFollow = 0x40,      // a link as the last component fails
  kFileRandomAccess = 0x80,  // reads jump about: no read-ahead
};

// kLink only where a link itself is looked at (WalkLinks).
enum class FileKind { kRegular, kDirectory, kLink, kOther };

struct FileStatus {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  unsigned mode = 0;   // the permission bits
  uint64_t links = 0;  // the names the file has
  unsigned owner = 0;  // user and group ids
  unsigned group = 0;

  // The same file with the same size and last write time.
  bool SameVersion(const FileStatus& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           mtimeSec == other.mtimeSec && mtimeNsec == other.mtimeNsec;
  }
};

// New files get createMode (before the umask). A directory opens for
// reading only.
DWORD FileOpen(const std::string& path, unsigned flags, unsigned createMode, int* fd);
// The descriptor is released even when the system reports an error.
DWORD FileClose(int fd);

// Reads until size bytes or the end of the file; *done tells how many.
DWORD FileReadAt(int fd, void* buffer, size_t size, uint64_t offset, size_t* done);
DWORD FileWriteAt(int fd, const void* data, size_t size, uint64_t offset);
// In sequence from the descriptor's position: for pipes and terminals too.
DWORD FileRead(int fd, void* buffer, size_t size, size_t* done);
DWORD FileReadToEnd(int fd, std::string* out);
DWORD FileWrite(int fd, const void* data, size_t size);
DWORD FileRewind(int fd);

DWORD FileStat(int fd, FileStatus* status);
// Of the path itself, never opening it; a link is followed.
DWORD PathStat(const std::string& path, FileStatus* status);
DWORD FileSync(int fd);
DWORD FileSetMode(int fd, unsigned mode);
// The whole file, exclusively, waiting for other holders (advisory).
DWORD FileLockWhole(int fd);

// Removes the name path (a file, or a link itself).
DWORD FileRemove(const std::string& path);

// Renames from to to; with noReplace an existing to fails with
// ERROR_FILE_EXISTS (checked and renamed in one step where the file system
// can), across file systems with ERROR_NOT_SAME_DEVICE.
DWORD FileRename(const std::string& from, const std::string& to, bool noReplace);

// The links the system follows in one path (its MAXSYMLINKS).
const int kMaxLinksFollowed = 40;

// Walks the chain of symbolic links from path as the system follows a link
// that is the last component of a path. visit sees path and then each name
// the chain leads to (a relative link's from the link's own directory):
// looked is the error of looking at it (lstat; ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND for a missing one), status else what it is (kind
// kLink for a link); visit returns false to end the walk there. The walk
// also ends at a name that is no link or cannot be looked at: ERROR_SUCCESS.
// A chain longer than the system follows (or a loop) fails with
// ERROR_BAD_PATHNAME, a link that cannot be read with its error. It only
// looks where a chain leads: a walk whose end is opened or written is
// NamedFile's (Platform/file_name.h), which judges every link it follows.
DWORD WalkLinks(const std::string& path,
                const std::function<bool(const std::string& name, DWORD looked,
                                         const FileStatus& status)>& visit);

#endif  // PLATFORM_FILE_H_
