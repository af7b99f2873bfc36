/*
 * Wraps POSIX descriptor calls in functions that return Windows error codes, each failure passing
 * through Fail or FailErrno, which also store the code as the last error. Every read and write
 * runs through TransferAll, which retries on EINTR and continues short transfers. StatusOf builds
 * every FileStatus from struct stat, and WalkLinks follows a link chain with lstat and readlink,
 * handing each name to a visitor.
 */
#include "Platform/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Platform/errno_map.h"
#include "Platform/last_error.h"

namespace {

DWORD Fail(DWORD code) {
  SetLastError(code);
  return code;
}

DWORD FailErrno() { return SetLastErrorFromErrno(); }

// Repeats op until it has moved size bytes, resuming after an interrupt;
// op returns what read(2) or write(2) would. A read stops at the end.
template <typename Op>
DWORD TransferAll(size_t size, size_t* done, bool isRead, Op op) {
  size_t moved = 0;
  while (moved < size) {
    ssize_t n = op(moved);
    if (n < 0) {
      // An interrupted call retries at the same offset without touching the last error.
      if (errno == EINTR) continue;
      // A failure still reports what moved before it: a failure after 4096 of 10000 bytes leaves
      // *done at 4096.
      if (done) *done = moved;
      return FailErrno();
    }
    // A zero-byte read is the end of the file, and the loop ends in success with moved below size.
    if (n == 0 && isRead) break;
    moved += size_t(n);
  }
  if (done) *done = moved;
  return ERROR_SUCCESS;
}

bool RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // Only ENOSYS or EINVAL, the answer of a kernel or file system without RENAME_NOREPLACE, falls
  // back to the check; EEXIST and other errors are the result.
  if (errno != ENOSYS && errno != EINVAL) return false;
  // A file system without the exclusive rename: check, then rename.
  struct stat st;
  // The check and the rename are separate steps, so a name made between them is replaced.
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

FileStatus StatusOf(const struct stat& st) {
  FileStatus s;
  s.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
           : S_ISDIR(st.st_mode) ? FileKind::kDirectory
           : S_ISLNK(st.st_mode) ? FileKind::kLink
                                 : FileKind::kOther;
  s.size = uint64_t(st.st_size);
  s.device = uint64_t(st.st_dev);
  s.inode = uint64_t(st.st_ino);
  s.mtimeSec = int64_t(st.st_mtim.tv_sec);
  s.mtimeNsec = int64_t(st.st_mtim.tv_nsec);
  // Keeps the permission, setuid, setgid and sticky bits; the file type is already in kind.
  s.mode = unsigned(st.st_mode & 07777);
  s.links = uint64_t(st.st_nlink);
  s.owner = unsigned(st.st_uid);
  s.group = unsigned(st.st_gid);
  return s;
}

}  // namespace

DWORD FileOpen(const std::string& path, unsigned flags, unsigned createMode, int* fd) {
  *fd = -1;
  bool read = (flags & kFileRead) != 0, write = (flags & kFileWrite) != 0;
  // With neither kFileRead nor kFileWrite set, the file opens read-only.
  int oflags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if (flags & kFileCreate) oflags |= O_CREAT;
  if (flags & kFileExclusive) oflags |= O_EXCL;
  if (flags & kFileTruncate) oflags |= O_TRUNC;
  if (flags & kFileNoWait) oflags |= O_NONBLOCK;
  if (flags & kFileNoFollow) oflags |= O_NOFOLLOW;
  int h;
  do {
    h = open(path.c_str(), oflags | O_CLOEXEC, mode_t(createMode));
  } while (h < 0 && errno == EINTR);
  if (h < 0) return FailErrno();
  // Only the open was not to wait; reads and writes block as usual.
  if ((flags & kFileNoWait) && fcntl(h, F_SETFL, fcntl(h, F_GETFL) & ~O_NONBLOCK) != 0) {
    DWORD e = FailErrno();
    close(h);
    return e;
  }
  if (flags & kFileRandomAccess) posix_fadvise(h, 0, 0, POSIX_FADV_RANDOM);
  *fd = h;
  return ERROR_SUCCESS;
}

DWORD FileClose(int fd) { return close(fd) == 0 ? DWORD(ERROR_SUCCESS) : FailErrno(); }

DWORD FileReadAt(int fd, void* buffer, size_t size, uint64_t offset, size_t* done) {
  char* p = static_cast<char*>(buffer);
  return TransferAll(size, done, true,
                     [&](size_t at) { return pread(fd, p + at, size - at, off_t(offset + at)); });
}

DWORD FileWriteAt(int fd, const void* data, size_t size, uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  return TransferAll(size, nullptr, false,
                     [&](size_t at) { return pwrite(fd, p + at, size - at, off_t(offset + at)); });
}

DWORD FileRead(int fd, void* buffer, size_t size, size_t* done) {
  char* p = static_cast<char*>(buffer);
  return TransferAll(size, done, true, [&](size_t at) { return read(fd, p + at, size - at); });
}

DWORD FileReadToEnd(int fd, std::string* out) {
  out->clear();
  char buf[65536];
  for (;;) {
    size_t n = 0;
    DWORD e = FileRead(fd, buf, sizeof buf, &n);
    if (e != ERROR_SUCCESS) return e;
    out->append(buf, n);
    // FileRead stops short only at the end, so a shorter chunk ends the loop; a file of exactly
    // 65536 bytes takes a second, empty read.
    if (n < sizeof buf) return ERROR_SUCCESS;
  }
}

DWORD FileWrite(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  return TransferAll(size, nullptr, false, [&](size_t at) { return write(fd, p + at, size - at); });
}

DWORD FileRewind(int fd) {
  return lseek(fd, 0, SEEK_SET) == 0 ? DWORD(ERROR_SUCCESS) : FailErrno();
}

DWORD FileStat(int fd, FileStatus* status) {
  struct stat st;
  if (fstat(fd, &st) != 0) return FailErrno();
  *status = StatusOf(st);
  return ERROR_SUCCESS;
}

DWORD PathStat(const std::string& path, FileStatus* status) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FailErrno();
  *status = StatusOf(st);
  return ERROR_SUCCESS;
}

DWORD FileSync(int fd) { return fsync(fd) == 0 ? DWORD(ERROR_SUCCESS) : FailErrno(); }

DWORD FileSetMode(int fd, unsigned mode) {
  return fchmod(fd, mode_t(mode & 07777)) == 0 ? DWORD(ERROR_SUCCESS) : FailErrno();
}

namespace {

// A lock held by another maps to ERROR_LOCK_VIOLATION (EWOULDBLOCK).
DWORD LockWhole(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  // LOCK_EX without LOCK_NB waits, and an EINTR during the wait starts the wait again.
  return rc == 0 ? DWORD(ERROR_SUCCESS) : FailErrno();
}

}  // namespace

DWORD FileLockWhole(int fd) { return LockWhole(fd, LOCK_EX); }

DWORD WalkLinks(const std::string& path,
                const std::function<bool(const std::string& name, DWORD looked,
                                         const FileStatus& status)>& visit) {
  std::string name = path;
  for (int followed = 0;; ++followed) {
    struct stat st;
    FileStatus status;
    DWORD looked = ERROR_SUCCESS;
    // A failed lstat is passed to visit as looked rather than returned, so the walk still ends
    // with ERROR_SUCCESS.
    if (lstat(name.c_str(), &st) == 0)
      status = StatusOf(st);
    else
      looked = WinErrorFromErrno(errno);
    if (!visit(name, looked, status) || looked != ERROR_SUCCESS || status.kind != FileKind::kLink)
      return ERROR_SUCCESS;
    // After 40 links, the name reached is still visited; the walk fails only if that name is a
    // link as well.
    if (followed == kMaxLinksFollowed) return Fail(ERROR_BAD_PATHNAME);
    // A link's st_size is the length of its target; the extra room holds a target that grew after
    // lstat.
    std::vector<char> target(size_t(st.st_size) + 1 + 4096);
    ssize_t n = readlink(name.c_str(), target.data(), target.size());
    if (n < 0) return FailErrno();
    std::string to(target.data(), size_t(n));
    // A relative target is taken from the link's directory: a/b/l pointing to ../x becomes
    // a/b/../x, while a link named without a slash keeps its target as it is.
    if (to.empty() || to[0] != '/') {
      size_t slash = name.rfind('/');
      if (slash != std::string::npos) to.insert(0, name, 0, slash + 1);
    }
    name = to;
  }
}

DWORD FileRemove(const std::string& path) {
  return unlink(path.c_str()) == 0 ? DWORD(ERROR_SUCCESS) : FailErrno();
}

DWORD FileRename(const std::string& from, const std::string& to, bool noReplace) {
  bool moved =
      noReplace ? RenameNoReplace(from.c_str(), to.c_str()) : rename(from.c_str(), to.c_str()) == 0;
  return moved ? DWORD(ERROR_SUCCESS) : FailErrno();
}
