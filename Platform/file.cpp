#include "Platform/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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
      if (errno == EINTR) continue;
      if (done) *done = moved;
      return FailErrno();
    }
    if (n == 0 && isRead) break;
    moved += size_t(n);
  }
  if (done) *done = moved;
  return ERROR_SUCCESS;
}

std::string ParentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  while (slash > 0 && path[slash - 1] == '/') --slash;
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename in dir survive a crash. A file system that cannot sync a
// directory has nothing more to offer; the rename itself stands.
void SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != ENOSYS && errno != EINVAL) return false;
  // A file system without the exclusive rename: check, then rename.
  struct stat st;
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

DWORD FileSetGroup(int fd, unsigned group) {
  struct stat st;
  if (fstat(fd, &st) != 0) return FailErrno();
  // Asked only for another group, so that a file system that keeps no
  // groups of its own still takes what it has already.
  if (st.st_gid == gid_t(group)) return ERROR_SUCCESS;
  if (fchown(fd, uid_t(-1), gid_t(group)) == 0) return ERROR_SUCCESS;
  return errno == EPERM ? Fail(ERROR_INVALID_PRIMARY_GROUP) : FailErrno();
}

DWORD FileSetOwnership(int fd, unsigned owner, unsigned group) {
  if (fchown(fd, uid_t(owner), gid_t(group)) == 0) return ERROR_SUCCESS;
  if (errno != EPERM) return FailErrno();
  return FileSetGroup(fd, group);
}

namespace {

// A lock held by another maps to ERROR_LOCK_VIOLATION (EWOULDBLOCK).
DWORD LockWhole(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? DWORD(ERROR_SUCCESS) : FailErrno();
}

}  // namespace

DWORD FileLockWhole(int fd) { return LockWhole(fd, LOCK_EX); }

DWORD FileTryLockWhole(int fd) { return LockWhole(fd, LOCK_EX | LOCK_NB); }

namespace {

// Whether the system's guard of shared directories lets the effective user
// follow the link at name (status st): in a sticky directory that every
// user may write, only the user's own links and those of the directory's
// owner are followed.
bool MayFollow(const std::string& name, const FileStatus& st) {
  if (st.owner == unsigned(geteuid())) return true;
  struct stat dir;
  if (stat(ParentDir(name).c_str(), &dir) != 0) return true;  // as lstat of the link saw it
  const mode_t shared = S_ISVTX | S_IWOTH;
  return (dir.st_mode & shared) != shared || unsigned(dir.st_uid) == st.owner;
}

}  // namespace

DWORD WalkLinks(const std::string& path, bool guarded,
                const std::function<bool(const std::string& name, DWORD looked,
                                         const FileStatus& status)>& visit) {
  std::string name = path;
  for (int followed = 0;; ++followed) {
    struct stat st;
    FileStatus status;
    DWORD looked = ERROR_SUCCESS;
    if (lstat(name.c_str(), &st) == 0)
      status = StatusOf(st);
    else
      looked = WinErrorFromErrno(errno);
    if (!visit(name, looked, status) || looked != ERROR_SUCCESS || status.kind != FileKind::kLink)
      return ERROR_SUCCESS;
    if (guarded && !MayFollow(name, status)) return Fail(ERROR_ACCESS_DENIED);
    if (followed == kMaxLinksFollowed) return Fail(ERROR_BAD_PATHNAME);
    std::vector<char> target(size_t(st.st_size) + 1 + 4096);
    ssize_t n = readlink(name.c_str(), target.data(), target.size());
    if (n < 0) return FailErrno();
    std::string to(target.data(), size_t(n));
    if (to.empty() || to[0] != '/') {
      size_t slash = name.rfind('/');
      if (slash != std::string::npos) to.insert(0, name, 0, slash + 1);
    }
    name = to;
  }
}

DWORD FollowLinks(const std::string& path, std::string* file) {
  std::string last;
  DWORD e = WalkLinks(path, true, [&](const std::string& name, DWORD, const FileStatus&) {
    last = name;
    return true;
  });
  if (e == ERROR_SUCCESS || e == ERROR_ACCESS_DENIED) *file = last;
  return e;
}

std::string SiblingTempName(const std::string& target) {
  // A short name, so that a target whose own name is near the length limit
  // still gets one.
  static std::atomic<unsigned> counter{0};
  unsigned n = counter.fetch_add(1) ^ unsigned(getpid()) * 2654435761u ^ unsigned(time(nullptr));
  char name[32];
  snprintf(name, sizeof(name), ".qes%08x.tmp~", n);
  std::string dir = ParentDir(target);
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

DWORD FileRemove(const std::string& path) {
  return unlink(path.c_str()) == 0 ? DWORD(ERROR_SUCCESS) : FailErrno();
}

DWORD FileRename(const std::string& from, const std::string& to, bool noReplace) {
  bool moved =
      noReplace ? RenameNoReplace(from.c_str(), to.c_str()) : rename(from.c_str(), to.c_str()) == 0;
  return moved ? DWORD(ERROR_SUCCESS) : FailErrno();
}

DWORD CommitReplacement(const std::string& temp, const std::string& target, bool noReplace) {
  DWORD e = FileRename(temp, target, noReplace);
  if (e != ERROR_SUCCESS) {
    unlink(temp.c_str());
    return Fail(e);
  }
  SyncDirectory(ParentDir(target));
  return ERROR_SUCCESS;
}

DWORD ReplaceFileDurably(const std::string& target, unsigned createMode, bool noReplace,
                         const std::function<DWORD(int fd, const std::string& temp)>& fill) {
  std::string temp;
  int fd = -1;
  DWORD e = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && e == ERROR_FILE_EXISTS; ++attempt) {
    temp = SiblingTempName(target);
    e = FileOpen(temp, kFileWrite | kFileCreate | kFileExclusive, createMode, &fd);
  }
  if (e != ERROR_SUCCESS) return e;
  e = fill(fd, temp);
  if (e == ERROR_SUCCESS) e = FileSync(fd);
  DWORD closed = FileClose(fd);
  if (e == ERROR_SUCCESS) e = closed;
  if (e != ERROR_SUCCESS) {
    unlink(temp.c_str());
    return Fail(e);
  }
  return CommitReplacement(temp, target, noReplace);
}
