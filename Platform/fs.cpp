#include "Platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "Platform/errno_map.h"
#include "Platform/file.h"
#include "Platform/file_name.h"
#include "Platform/file_replace.h"
#include "Platform/last_error.h"

namespace {

const char kAttrName[] = "user.qes.attrib";

// The bits kept in the extended attribute; ReadOnly, Directory and
// ReparsePoint are derived from the inode itself.
const DWORD kStoredBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

BOOL FailWith(DWORD code) {
  SetLastError(code);
  return FALSE;
}

DWORD FailCode(DWORD code) {
  SetLastError(code);
  return code;
}

BOOL Succeed() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL FailErrno() {
  SetLastErrorFromErrno();
  return FALSE;
}

bool IsReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// The directory that holds path's last component, in text alone.
std::string ParentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t pos = path.rfind('/');
  if (pos == std::string::npos) return ".";
  while (pos > 0 && path[pos - 1] == '/') --pos;
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

std::string JoinName(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// A directory whose write bits are all cleared is read-only for everyone,
// root included: the layer refuses to change its entries.
bool IsReadOnlyDir(const std::string& dir) {
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && IsReadOnlyMode(st.st_mode);
}

bool ParentIsReadOnly(const char* path) { return IsReadOnlyDir(ParentOf(path)); }

DWORD StoredBitsOf(const char* path) {
  char buf[32];
  ssize_t n = lgetxattr(path, kAttrName, buf, sizeof(buf) - 1);
  if (n <= 0) return 0;
  buf[n] = '\0';
  return DWORD(std::strtoul(buf, nullptr, 10)) & kStoredBits;
}

bool StoreBits(const char* path, DWORD bits) {
  if (bits == 0) {
    if (lremovexattr(path, kAttrName) == 0 || errno == ENODATA || errno == ENOTSUP) return true;
    return false;
  }
  std::string text = std::to_string(bits);
  return lsetxattr(path, kAttrName, text.data(), text.size(), 0) == 0;
}

DWORD AttributesOf(const char* path, mode_t mode) {
  if (S_ISLNK(mode)) {
    // Marked as Windows marks a directory link, so that walks can see it is
    // one and pass it by instead of descending.
    struct stat target;
    bool toDir = stat(path, &target) == 0 && S_ISDIR(target.st_mode);
    return FILE_ATTRIBUTE_REPARSE_POINT | (toDir ? DWORD(FILE_ATTRIBUTE_DIRECTORY) : 0);
  }
  DWORD bits = StoredBitsOf(path);
  if (S_ISDIR(mode)) bits |= FILE_ATTRIBUTE_DIRECTORY;
  if (IsReadOnlyMode(mode)) bits |= FILE_ATTRIBUTE_READONLY;
  return bits == 0 ? DWORD(FILE_ATTRIBUTE_NORMAL) : bits;
}

uint64_t ToFileTime(int64_t sec, uint32_t nsec) {
  return uint64_t(sec * 10000000LL + nsec / 100) + kFileTimeUnixEpoch;
}

// Describes the entry at path (never following a link there) under name.
bool Describe(const std::string& path, const std::string& name, WIN32_FIND_DATAA* data) {
  if (name.size() >= sizeof(data->cFileName)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) !=
      0) {
    SetLastErrorFromErrno();
    return false;
  }
  std::memset(data, 0, sizeof(*data));
  data->dwFileAttributes = AttributesOf(path.c_str(), sx.stx_mode);
  data->ftLastWriteTime = ToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  data->ftLastAccessTime = ToFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  data->ftCreationTime = (sx.stx_mask & STATX_BTIME)
                             ? ToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                             : data->ftLastWriteTime;
  uint64_t size = S_ISDIR(sx.stx_mode) || S_ISLNK(sx.stx_mode) ? 0 : sx.stx_size;
  data->nFileSizeHigh = DWORD(size >> 32);
  data->nFileSizeLow = DWORD(size);
  std::memcpy(data->cFileName, name.data(), name.size());
  return true;
}

struct FindState {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

bool StoreBitsOn(int fd, DWORD bits) {
  if (bits == 0) return fremovexattr(fd, kAttrName) == 0 || errno == ENODATA || errno == ENOTSUP;
  std::string text = std::to_string(bits);
  return fsetxattr(fd, kAttrName, text.data(), text.size(), 0) == 0;
}

// Puts a copy of source (a regular file or a link, lstat's status st) in
// target's place. A regular file there is written whole as every whole-file
// write is (FileReplacement, under its writers' lock): it keeps its owner,
// its group and every name, and takes the source's mode, stored attributes
// and times where this user may give them. A missing name, or a link there
// (replaced itself, never followed), gets a new file, or the copy of a link.
// The source is read under the shared form of its own writers' lock.
DWORD CopyReplacing(const char* source, const struct stat& st, const std::string& target,
                    bool noReplace) {
  WriteCleanup cleanup;
  LockWait wait(WholeFileLockWait());
  for (;;) {
    FileReplacement replacement(cleanup);
    NamedFile place;
    DWORD e = place.Find(target, kFileNoFollow);
    const bool newName = e == ERROR_FILE_NOT_FOUND && place.DirFd() >= 0;
    if (!newName && e != ERROR_SUCCESS) return e;
    const FileKind kind = place.Exists() ? place.Status().kind : FileKind::kLink;
    if (place.Exists() && kind == FileKind::kDirectory) return FailCode(ERROR_ACCESS_DENIED);
    if (place.Exists() && kind == FileKind::kOther) return FailCode(ERROR_BAD_FILE_TYPE);
    if (S_ISLNK(st.st_mode)) {
      std::vector<char> link(size_t(st.st_size) + 1 + 4096);
      ssize_t n = readlink(source, link.data(), link.size() - 1);
      if (n < 0) return SetLastErrorFromErrno();
      return replacement.CreateLink(place, std::string(link.data(), size_t(n)), noReplace);
    }
    NamedFile in;
    e = in.Open(source, kFileRead | kFileNoFollow | kFileRegularOnly, 0);
    if (e != ERROR_SUCCESS) return e;
    replacement.SetMode(unsigned(st.st_mode & 07777));
    const DWORD bits = StoredBitsOf(source);
    replacement.SetFinish([&](int fd, bool inPlace) {
      struct timespec times[2] = {st.st_atim, st.st_mtim};
      // Written in place by a member of the group, the file keeps what only
      // its owner may set.
      if (futimens(fd, times) != 0 && !(inPlace && errno == EPERM)) return SetLastErrorFromErrno();
      if (!StoreBitsOn(fd, bits)) return SetLastErrorFromErrno();
      return DWORD(ERROR_SUCCESS);
    });
    NewContent content;
    content.source = in.Fd();
    if (kind != FileKind::kLink && noReplace) return FailCode(ERROR_FILE_EXISTS);
    if (kind != FileKind::kLink) {
      e = place.Reopen(kFileWrite);
      bool renamed = false;
      if (e == ERROR_SUCCESS) e = LockForWrite(place, wait, &renamed);
      if (e != ERROR_SUCCESS) return e;
      if (renamed) {
        if (wait.Over()) return FailCode(ERROR_SHARING_VIOLATION);
        continue;
      }
    }
    // The source is the target itself under another name: the writers'
    // lock held already keeps its writers out.
    const bool itself = place.Exists() && place.Status().device == in.Status().device &&
                        place.Status().inode == in.Status().inode;
    std::optional<WholeFileRead> reading;
    if (!itself) reading.emplace(in.Fd(), wait);
    if (reading && reading->Error() != ERROR_SUCCESS) return reading->Error();
    if (kind == FileKind::kLink) return replacement.Create(place, content, 0600, noReplace);
    return replacement.Replace(place, content);
  }
}

// Where following the links from source ends, seen from an entry about to
// be replaced by the link.
enum class LinkReach { kElsewhere, kTarget, kUnknown };

// Whether following the links from source (lstat's sourceStat) reaches
// the entry that target describes. Moving such a link there would leave it
// pointing at itself and the file it led to gone. A chain the system would
// not follow to its end (longer than it follows, a loop, a hop that cannot
// be looked at) is unknown: it may well lead to the target. A source that
// is no link ends elsewhere. Only looked at, never opened through, the
// links are followed whoever planted them: a link the system would refuse
// to open through still leads where it leads.
LinkReach LinkReaches(const char* source, const struct stat& sourceStat,
                      const struct stat& target) {
  if (!S_ISLNK(sourceStat.st_mode)) return LinkReach::kElsewhere;
  LinkReach reach = LinkReach::kUnknown;
  DWORD e = WalkLinks(source, [&](const std::string&, DWORD looked, const FileStatus& st) {
    if (looked != ERROR_SUCCESS) {
      reach = looked == ERROR_FILE_NOT_FOUND || looked == ERROR_PATH_NOT_FOUND
                  ? LinkReach::kElsewhere
                  : LinkReach::kUnknown;
      return false;
    }
    if (st.device == uint64_t(target.st_dev) && st.inode == uint64_t(target.st_ino)) {
      reach = LinkReach::kTarget;
      return false;
    }
    if (st.kind != FileKind::kLink) reach = LinkReach::kElsewhere;
    return true;
  });
  return e == ERROR_SUCCESS ? reach : LinkReach::kUnknown;
}

bool ResolvedDevice(const std::string& path, dev_t* dev) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    *dev = st.st_dev;
    return true;
  }
  std::string p = path;
  for (;;) {
    std::string parent = ParentOf(p);
    if (stat(parent.c_str(), &st) == 0) {
      *dev = st.st_dev;
      return true;
    }
    if (parent == p || parent == "/" || parent == ".") return false;
    p = parent;
  }
}

}  // namespace

bool MatchWildcard(const std::string& pattern, const std::string& name) {
  size_t p = 0, n = 0;
  size_t starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  if (p == pattern.size()) return true;
  // A final ".*" stands for "any extension or none".
  if (pattern[p] != '.' || p + 1 == pattern.size()) return false;
  for (size_t i = p + 1; i < pattern.size(); ++i)
    if (pattern[i] != '*') return false;
  return true;
}

DWORD GetFileAttributesA(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) {
    SetLastErrorFromErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(path, st.st_mode);
}

BOOL SetFileAttributesA(const char* path, DWORD attributes) {
  // The entry is held by a descriptor of its own, never followed if it is a
  // link, and its mode changed through that descriptor: a link someone puts
  // in its place meanwhile gives the change to no other file.
  int fd;
  do {
    fd = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailErrno();
  struct stat st;
  if (fstat(fd, &st) != 0) {
    FailErrno();
    close(fd);
    return FALSE;
  }
  DWORD stored = attributes & kStoredBits;
  bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  BOOL done = TRUE;
  if (S_ISLNK(st.st_mode)) {
    // A link carries no attributes of its own; changing its target's is not
    // this call's business.
    if (stored != 0 || readOnly) done = FailWith(ERROR_NOT_SUPPORTED);
  } else {
    // A descriptor that holds only the path is reached for its changes
    // through the process's own entry of it.
    const std::string held = "/proc/self/fd/" + std::to_string(fd);
    if (stored != StoredBitsOf(path) && !StoreBits(path, stored)) done = FailErrno();
    if (done && readOnly != IsReadOnlyMode(st.st_mode)) {
      mode_t mode =
          readOnly ? (st.st_mode & 07777 & ~mode_t(0222)) : ((st.st_mode & 07777) | S_IWUSR);
      if (chmod(held.c_str(), mode) != 0) done = FailErrno();
    }
  }
  close(fd);
  return done;
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  std::string text = pattern ? pattern : "";
  if (text.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  FindState state;
  WIN32_FIND_DATAA entry;
  if (text.find_first_not_of('/') == std::string::npos) {
    if (!Describe("/", "", &entry)) return INVALID_HANDLE_VALUE;
    state.entries.push_back(entry);
  } else {
    size_t pos = text.rfind('/');
    std::string dir = pos == std::string::npos ? "." : (pos == 0 ? "/" : text.substr(0, pos));
    std::string last = pos == std::string::npos ? text : text.substr(pos + 1);
    if (last.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    if (!HasWildcard(last)) {
      if (!Describe(text, last, &entry)) return INVALID_HANDLE_VALUE;
      state.entries.push_back(entry);
    } else {
      DIR* d = opendir(dir.c_str());
      if (d == nullptr) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? DWORD(ERROR_PATH_NOT_FOUND)
                                                         : WinErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
      }
      std::vector<std::string> names;
      while (struct dirent* e = readdir(d))
        if (MatchWildcard(last, e->d_name)) names.push_back(e->d_name);
      closedir(d);
      std::sort(names.begin(), names.end());
      for (const std::string& name : names)
        if (Describe(JoinName(dir, name), name, &entry)) state.entries.push_back(entry);
      if (state.entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
      }
    }
  }
  *data = state.entries[0];
  state.next = 1;
  return new FindState(std::move(state));
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE) return FailWith(ERROR_INVALID_HANDLE);
  FindState* state = static_cast<FindState*>(find);
  if (state->next >= state->entries.size()) return FailWith(ERROR_NO_MORE_FILES);
  *data = state->entries[state->next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE) return FailWith(ERROR_INVALID_HANDLE);
  delete static_cast<FindState*>(find);
  return TRUE;
}

BOOL DeleteFileA(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return FailErrno();
  if (S_ISDIR(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  if (ParentIsReadOnly(path)) return FailWith(ERROR_ACCESS_DENIED);
  if (unlink(path) != 0) return FailErrno();
  return TRUE;
}

BOOL CopyFileA(const char* source, const char* target, BOOL failIfExists) {
  struct stat st;
  if (lstat(source, &st) != 0) return FailErrno();
  if (S_ISDIR(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return FailWith(ERROR_NOT_SUPPORTED);
  struct stat ts;
  const bool exists = lstat(target, &ts) == 0;
  if (exists) {
    if (failIfExists) return FailWith(ERROR_FILE_EXISTS);
    if (S_ISDIR(ts.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (!S_ISLNK(ts.st_mode) && IsReadOnlyMode(ts.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    // A copy of a link is a link: put over the file it leads to, it would
    // lead to itself. The file copied onto itself stays as it is; a chain
    // that cannot be followed to its end might lead there, and is refused
    // as the system refuses to open through it.
    LinkReach reach = LinkReaches(source, st, ts);
    if (reach == LinkReach::kTarget) return Succeed();
    if (reach == LinkReach::kUnknown) return FailWith(ERROR_BAD_PATHNAME);
  } else if (errno != ENOENT) {
    return FailErrno();
  }
  // A read-only directory keeps its entries; a file of it is written where
  // it stands.
  if ((!exists || !S_ISREG(ts.st_mode)) && ParentIsReadOnly(target))
    return FailWith(ERROR_ACCESS_DENIED);
  return CopyReplacing(source, st, target, failIfExists != FALSE) == ERROR_SUCCESS;
}

BOOL MoveFileExA(const char* source, const char* target, DWORD flags) {
  struct stat st;
  if (lstat(source, &st) != 0) return FailErrno();
  if (ParentIsReadOnly(source) || ParentIsReadOnly(target)) return FailWith(ERROR_ACCESS_DENIED);
  bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  struct stat ts;
  const bool exists = lstat(target, &ts) == 0;
  if (exists) {
    if (!replace) return FailWith(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(ts.st_mode) || S_ISDIR(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (!S_ISLNK(ts.st_mode) && IsReadOnlyMode(ts.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    // A link that leads to the target is the target under another name: as
    // a file moved onto itself, everything stays as it is. A chain that
    // cannot be followed to its end might, and is refused.
    LinkReach reach = LinkReaches(source, st, ts);
    if (reach == LinkReach::kTarget) return Succeed();
    if (reach == LinkReach::kUnknown) return FailWith(ERROR_BAD_PATHNAME);
  }
  DWORD e = FileRename(source, target, !replace);
  if (e == ERROR_SUCCESS) return Succeed();
  if (e == ERROR_FILE_EXISTS) return FailWith(ERROR_ALREADY_EXISTS);
  if (e != ERROR_NOT_SAME_DEVICE) return FALSE;
  if (S_ISDIR(st.st_mode) || !(flags & MOVEFILE_COPY_ALLOWED))
    return FailWith(ERROR_NOT_SAME_DEVICE);
  // Across file systems: the copy lands complete under the target's name
  // before the source goes, so a failure leaves at least one whole file.
  e = CopyReplacing(source, st, target, !replace);
  if (e == ERROR_FILE_EXISTS) return FailWith(ERROR_ALREADY_EXISTS);
  if (e != ERROR_SUCCESS) return FALSE;
  // The target is replaced: the move has succeeded, and the last error
  // says whether the source could not be removed (it then stays as well).
  if (unlink(source) != 0) {
    SetLastErrorFromErrno();
    return TRUE;
  }
  // The rename's refusal that sent the file the long way is no error.
  return Succeed();
}

BOOL MoveFileA(const char* source, const char* target) {
  return MoveFileExA(source, target, MOVEFILE_COPY_ALLOWED);
}

BOOL CreateDirectoryA(const char* path, const void*) {
  if (ParentIsReadOnly(path)) return FailWith(ERROR_ACCESS_DENIED);
  if (mkdir(path, 0777) != 0) {
    if (errno == EEXIST) return FailWith(ERROR_ALREADY_EXISTS);
    if (errno == ENOENT) return FailWith(ERROR_PATH_NOT_FOUND);
    return FailErrno();
  }
  return TRUE;
}

BOOL RemoveDirectoryA(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return FailErrno();
  if (!S_ISDIR(st.st_mode)) return FailWith(ERROR_DIRECTORY);
  if (IsReadOnlyMode(st.st_mode) || ParentIsReadOnly(path)) return FailWith(ERROR_ACCESS_DENIED);
  if (rmdir(path) != 0) return FailErrno();
  return TRUE;
}

namespace {

// Made in the directory the walk of names reached, which judged every link
// on the way; an existing name is never opened.
BOOL CreateExclusive(const char* path, mode_t mode) {
  if (ParentIsReadOnly(path)) return FailWith(ERROR_ACCESS_DENIED);
  NamedFile file;
  return file.Open(path, kFileWrite | kFileCreate | kFileExclusive, unsigned(mode)) ==
         ERROR_SUCCESS;
}

}  // namespace

BOOL CreateNewFile(const char* path, bool ownerOnly) {
  return CreateExclusive(path, ownerOnly ? 0600 : 0666);
}

bool GetFullPathNameA(const std::string& path, std::string* full) {
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::string text = path;
  if (text[0] != '/') {
    std::string cwd;
    if (!GetCurrentDirectoryA(&cwd)) return false;
    text = JoinName(cwd, text);
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('/', i);
    if (j == std::string::npos) j = text.size();
    std::string part = text.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  if (out.empty())
    out = "/";
  else if (path.back() == '/')
    out += "/";
  *full = out;
  return true;
}

bool GetCurrentDirectoryA(std::string* dir) {
  std::vector<char> buf(256);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      *dir = buf.data();
      return true;
    }
    if (errno != ERANGE) {
      SetLastErrorFromErrno();
      return false;
    }
    buf.resize(buf.size() * 2);
  }
}

BOOL SetCurrentDirectoryA(const char* path) {
  if (chdir(path) != 0) return FailErrno();
  return TRUE;
}

bool GetTempPathA(std::string* dir) {
  const char* env = std::getenv("TMPDIR");
  std::string out = env && env[0] == '/' ? env : "/tmp";
  if (out.back() != '/') out += '/';
  *dir = out;
  return true;
}

UINT GetTempFileNameA(const char* dir, const char* prefix, UINT unique, std::string* name) {
  std::string base = JoinName(dir ? dir : "", std::string(prefix ? prefix : "").substr(0, 3));
  auto build = [&](UINT n) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%X.TMP", n & 0xFFFFu);
    return base + hex;
  };
  if (unique != 0) {
    *name = build(unique);
    return unique;
  }
  static std::atomic<unsigned> counter{0};
  UINT start =
      (unsigned(getpid()) * 31u + unsigned(time(nullptr)) + counter.fetch_add(7919)) & 0xFFFFu;
  for (UINT i = 0; i < 0xFFFFu; ++i) {
    UINT n = (start + i) % 0xFFFFu + 1;
    std::string candidate = build(n);
    if (CreateExclusive(candidate.c_str(), 0600)) {
      *name = candidate;
      return n;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

BOOL GetDiskFreeSpaceExA(const char* dir, uint64_t* available, uint64_t* total, uint64_t* free) {
  struct statvfs sv;
  if (statvfs(dir, &sv) != 0) return FailErrno();
  if (available) *available = uint64_t(sv.f_bavail) * sv.f_frsize;
  if (total) *total = uint64_t(sv.f_blocks) * sv.f_frsize;
  if (free) *free = uint64_t(sv.f_bfree) * sv.f_frsize;
  return TRUE;
}

bool IsSameVolume(const std::string& a, const std::string& b) {
  dev_t da, db;
  return ResolvedDevice(a, &da) && ResolvedDevice(b, &db) && da == db;
}

bool CanonicalPath(const std::string& path, std::string* out) {
  std::string full;
  if (!GetFullPathNameA(path, &full)) return false;
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  std::string rest;
  std::string head = full;
  for (;;) {
    char* resolved = realpath(head.c_str(), nullptr);
    if (resolved != nullptr) {
      std::string r = resolved;
      std::free(resolved);
      *out = rest.empty() ? r : JoinName(r, rest);
      return true;
    }
    if (head == "/") {
      SetLastErrorFromErrno();
      return false;
    }
    size_t pos = head.rfind('/');
    std::string name = head.substr(pos + 1);
    rest = rest.empty() ? name : name + "/" + rest;
    head = pos == 0 ? "/" : head.substr(0, pos);
  }
}

DWORD CheckWriteAllowed(const char* path) {
  // Opening for writing follows a link, so the target's bits count.
  struct stat st;
  if (stat(path, &st) == 0) return IsReadOnlyMode(st.st_mode) ? DWORD(ERROR_ACCESS_DENIED) : 0;
  return ParentIsReadOnly(path) ? DWORD(ERROR_ACCESS_DENIED) : 0;
}
