#include "Platform/file_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "Platform/errno_map.h"
#include "Platform/last_error.h"

namespace {

thread_local NameRefusal t_lastRefusal = NameRefusal::kNone;
thread_local std::string t_lastRefusedName;

DWORD Fail(DWORD code) {
  SetLastError(code);
  return code;
}

DWORD FailErrno() { return SetLastErrorFromErrno(); }

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A directory every user may write and whose entries only their owners (and
// the directory's) may remove or rename: where another user may plant a name.
bool SharedSticky(const FileStatus& dir) {
  const unsigned shared = S_ISVTX | S_IWOTH;
  return (dir.mode & shared) == shared;
}

void Split(const std::string& text, std::deque<std::string>* out, bool atFront) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (atFront)
    out->insert(out->begin(), parts.begin(), parts.end());
  else
    out->insert(out->end(), parts.begin(), parts.end());
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The path text of dir's parent, as ".." leads there once every link on
// the way was followed.
std::string ParentText(const std::string& dir) {
  if (dir.empty() || dir == ".") return "..";
  if (dir == "/") return "/";
  size_t slash = dir.rfind('/');
  const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  if (last == "..") return dir + "/..";
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : dir.substr(0, slash);
}

int OpenPath(int dir, const char* name, int extra) {
  int fd;
  do {
    fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | extra);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A link's text, read through its own descriptor.
DWORD ReadLinkText(int link, const FileStatus& st, std::string* text) {
  std::vector<char> buf(size_t(st.size) + 1 + 4096);
  ssize_t n = readlinkat(link, "", buf.data(), buf.size());
  if (n < 0) return FailErrno();
  text->assign(buf.data(), size_t(n));
  return ERROR_SUCCESS;
}

// Opens the file the O_PATH descriptor held names for transfers: through
// /proc, so that the file is the one held whatever its name leads to now;
// where /proc is missing, by the name in its directory, refused unless it
// is still that file.
int ReopenHeld(int held, int dir, const std::string& name, int oflags, const FileStatus& st) {
  const std::string self = "/proc/self/fd/" + std::to_string(held);
  int fd;
  do {
    fd = open(self.c_str(), oflags | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return fd;
  // Nothing is cut before the file is known to be the one held.
  do {
    fd = openat(dir, name.c_str(),
                (oflags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fd;
  FileStatus now;
  if (FileStat(fd, &now) != ERROR_SUCCESS || now.device != st.device || now.inode != st.inode) {
    close(fd);
    errno = ESTALE;  // the name leads elsewhere now
    return -1;
  }
  if ((!(oflags & O_NONBLOCK) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) ||
      ((oflags & O_TRUNC) && ftruncate(fd, 0) != 0)) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int AccessFlags(unsigned flags) {
  const bool read = (flags & kFileRead) != 0, write = (flags & kFileWrite) != 0;
  return read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
}

// A name that changes under the walk more often than this (someone keeps
// renaming names in its place) is not opened.
const int kWalkTries = 8;

}  // namespace

NamedFile::~NamedFile() { Close(); }

void NamedFile::Close() {
  CloseFd(fd_);
  CloseFd(pathFd_);
  CloseFd(dirFd_);
  status_ = FileStatus();
  dirStatus_ = FileStatus();
  dirPath_.clear();
  name_.clear();
  created_ = false;
  moved_ = false;
  refusal_ = NameRefusal::kNone;
  refusedName_.clear();
}

int NamedFile::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string NamedFile::Path() const { return Join(dirPath_, name_); }

DWORD NamedFile::Refuse(NameRefusal why, const std::string& name, DWORD code) {
  refusal_ = why;
  refusedName_ = name;
  t_lastRefusal = why;
  t_lastRefusedName = name;
  return Fail(code);
}

DWORD NamedFile::Find(const std::string& path, unsigned flags) {
  Close();
  t_lastRefusal = NameRefusal::kNone;
  t_lastRefusedName.clear();
  if (path.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  // "name/" names a directory, as the system reads it.
  const bool mustBeDir = path.back() == '/';
  std::deque<std::string> rest;
  Split(path, &rest, false);
  bool absolute = path[0] == '/';
  dirPath_ = absolute ? "/" : "";
  dirFd_ = OpenPath(AT_FDCWD, absolute ? "/" : ".", O_DIRECTORY);
  if (dirFd_ < 0 || FileStat(dirFd_, &dirStatus_) != ERROR_SUCCESS) return FailErrno();
  if (rest.empty()) rest.push_back(".");  // the root or the current directory itself
  int links = 0;
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    const bool last = rest.empty();
    if (name == "." && !last) continue;
    int next = OpenPath(dirFd_, name.c_str(), 0);
    if (next < 0) {
      const int err = errno;
      if (err == ENOENT && last && !mustBeDir) {
        name_ = name;
        return Fail(ERROR_FILE_NOT_FOUND);
      }
      return Fail(err == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND) : WinErrorFromErrno(err));
    }
    FileStatus st;
    if (FileStat(next, &st) != ERROR_SUCCESS) {
      const DWORD e = GetLastError();
      close(next);
      return Fail(e);
    }
    const std::string here = Join(dirPath_, name);
    if (st.kind == FileKind::kLink) {
      if (last && (flags & kFileNoFollow)) {
        // The link itself is what is found; it cannot be opened.
        pathFd_ = next;
        status_ = st;
        name_ = name;
        break;
      }
      if (!SharedDirectoryAllows(dirStatus_, st)) {
        close(next);
        return Refuse(NameRefusal::kLink, here, ERROR_ACCESS_DENIED);
      }
      std::string text;
      DWORD e =
          ++links > kMaxLinksFollowed ? DWORD(ERROR_BAD_PATHNAME) : ReadLinkText(next, st, &text);
      close(next);
      if (e != ERROR_SUCCESS) return Fail(e);
      if (text.empty()) return Fail(ERROR_FILE_NOT_FOUND);
      if (text[0] == '/') {
        CloseFd(dirFd_);
        dirPath_ = "/";
        dirFd_ = OpenPath(AT_FDCWD, "/", O_DIRECTORY);
        if (dirFd_ < 0 || FileStat(dirFd_, &dirStatus_) != ERROR_SUCCESS) return FailErrno();
      }
      const size_t before = rest.size();
      Split(text, &rest, true);
      if (rest.size() == before) rest.push_front(".");
      continue;
    }
    if (!last) {
      if (st.kind != FileKind::kDirectory) {
        close(next);
        return Fail(ERROR_PATH_NOT_FOUND);
      }
      CloseFd(dirFd_);
      dirFd_ = next;
      dirStatus_ = st;
      dirPath_ = name == ".." ? ParentText(dirPath_) : here;
      continue;
    }
    pathFd_ = next;
    status_ = st;
    name_ = name;
  }
  if (mustBeDir && status_.kind != FileKind::kDirectory) return Fail(ERROR_PATH_NOT_FOUND);
  // Of the other kinds only a FIFO is guarded, as the system guards it.
  struct stat raw;
  const bool guarded =
      status_.kind == FileKind::kRegular ||
      (status_.kind == FileKind::kOther && fstat(pathFd_, &raw) == 0 && S_ISFIFO(raw.st_mode));
  if (guarded && !SharedDirectoryAllows(dirStatus_, status_))
    return Refuse(NameRefusal::kFile, Path(), ERROR_ACCESS_DENIED);
  if ((flags & kFileRegularOnly) && status_.kind == FileKind::kDirectory)
    return Refuse(NameRefusal::kDirectory, Path(), ERROR_ACCESS_DENIED);
  if ((flags & kFileRegularOnly) && status_.kind != FileKind::kRegular)
    return Refuse(NameRefusal::kNotRegular, Path(), ERROR_BAD_FILE_TYPE);
  return ERROR_SUCCESS;
}

DWORD NamedFile::Reopen(unsigned flags) {
  if (pathFd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  CloseFd(fd_);
  int oflags = AccessFlags(flags);
  if (flags & kFileTruncate) oflags |= O_TRUNC;
  // Only a FIFO or a device could hold an open: asked not to, it is opened
  // without waiting and then blocks as usual.
  const bool noWait = (flags & kFileNoWait) && status_.kind == FileKind::kOther;
  if (noWait) oflags |= O_NONBLOCK;
  if (status_.kind == FileKind::kDirectory && (oflags & O_ACCMODE) != O_RDONLY)
    return Fail(ERROR_ACCESS_DENIED);
  // As the system's open refuses a link it is not to follow.
  if (status_.kind == FileKind::kLink) return Fail(ERROR_BAD_PATHNAME);
  int fd = ReopenHeld(pathFd_, dirFd_, name_, oflags, status_);
  if (fd < 0) {
    moved_ = errno == ESTALE;
    return moved_ ? Fail(ERROR_FILE_NOT_FOUND) : FailErrno();
  }
  if (noWait && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const DWORD e = FailErrno();
    close(fd);
    return e;
  }
  if (flags & kFileRandomAccess) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  fd_ = fd;
  return ERROR_SUCCESS;
}

DWORD NamedFile::Create(unsigned flags, unsigned createMode) {
  if (dirFd_ < 0 || pathFd_ >= 0 || name_.empty()) return Fail(ERROR_INVALID_HANDLE);
  int fd;
  do {
    fd = openat(dirFd_, name_.c_str(),
                AccessFlags(flags) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                mode_t(createMode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailErrno();
  DWORD e = FileStat(fd, &status_);
  if (e == ERROR_SUCCESS && (pathFd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0) e = FailErrno();
  if (e != ERROR_SUCCESS) {
    close(fd);
    return e;
  }
  fd_ = fd;
  created_ = true;
  return ERROR_SUCCESS;
}

DWORD NamedFile::Open(const std::string& path, unsigned flags, unsigned createMode) {
  DWORD e = ERROR_SUCCESS;
  // As the system's exclusive creation, which follows no link at the name.
  const bool exclusive = (flags & (kFileCreate | kFileExclusive)) == (kFileCreate | kFileExclusive);
  for (int attempt = 0; attempt < kWalkTries; ++attempt) {
    e = Find(path, exclusive ? flags | kFileNoFollow : flags);
    if (e == ERROR_FILE_NOT_FOUND && (flags & kFileCreate) && dirFd_ >= 0 && !name_.empty()) {
      e = Create(flags, createMode);
      if (e == ERROR_FILE_EXISTS && !(flags & kFileExclusive)) continue;  // made meanwhile
      return e;
    }
    if (e != ERROR_SUCCESS) return e;
    if (exclusive) return Fail(ERROR_FILE_EXISTS);
    e = Reopen(flags);
    if (!moved_) return e;
  }
  return e;
}

bool NamedFile::StillNamed() const {
  if (dirFd_ < 0 || pathFd_ < 0) return false;
  struct stat now;
  FileStatus held;
  return fstatat(dirFd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         FileStat(pathFd_, &held) == ERROR_SUCCESS && uint64_t(now.st_dev) == held.device &&
         uint64_t(now.st_ino) == held.inode;
}

bool SharedDirectoryAllows(const FileStatus& dir, const FileStatus& entry) {
  if (!SharedSticky(dir)) return true;
  const unsigned me = unsigned(geteuid());
  return entry.owner == me || entry.owner == dir.owner;
}

DWORD CheckSharedName(const std::string& path) {
  NamedFile file;
  const DWORD e = file.Find(path, 0);
  return file.Refusal() == NameRefusal::kNone ? DWORD(ERROR_SUCCESS) : e;
}

NameRefusal LastNameRefusal(std::string* name) {
  if (name) *name = t_lastRefusedName;
  return t_lastRefusal;
}

std::string NameRefusalText(NameRefusal why, const std::string& name) {
  switch (why) {
    case NameRefusal::kLink:
      return "the link " + name +
             " lies in a sticky directory that every user may write and belongs to another "
             "user, so it is not followed";
    case NameRefusal::kFile:
      return "the file " + name +
             " lies in a sticky directory that every user may write and belongs to another "
             "user, so it is not opened";
    case NameRefusal::kDirectory: return name + " is a directory";
    case NameRefusal::kNotRegular:
      return name + " is not a regular file but a FIFO, a device or a socket";
    case NameRefusal::kNone: break;
  }
  return std::string();
}
