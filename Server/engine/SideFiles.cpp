#include "Server/engine/SideFiles.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "qesdbcli.h"

namespace qesdb {

namespace {

// The bytes that end a journal's super-journal record, as they begin a
// journal's header.
const unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The super-journal a hot journal names, read where SQLite reads it: the
// last 16 bytes hold the name's length, its checksum and the magic, and the
// name stands before them. "" when the journal is not hot (its first byte
// is 0) or names none.
std::string SuperJournalOf(int fd, off_t size) {
  unsigned char first = 0;
  unsigned char tail[16];
  if (size < 17 || pread(fd, &first, 1, 0) != 1 || first == 0 ||
      pread(fd, tail, sizeof tail, size - 16) != 16 ||
      std::memcmp(tail + 8, kJournalMagic, sizeof kJournalMagic) != 0)
    return "";
  uint32_t length = BigEndian32(tail);
  if (length == 0 || length > uint64_t(size - 16)) return "";
  // Enough of the name to say which file it is.
  std::string name(length < 256 ? length : 256, '\0');
  ssize_t got = pread(fd, &name[0], name.size(), size - 16 - off_t(length));
  name.resize(got > 0 ? size_t(got) : 0);
  return name.empty() ? std::string("?") : name;
}

}  // namespace

int CheckSideFiles(const std::string& path, std::string* text) {
  for (const char* side : {"-wal", "-shm", "-journal"}) {
    const std::string file = path + side;
    struct stat st;
    if (lstat(file.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      *text = file + " is a symbolic link; it must be a file";
      return QESDB_NOT_PERMITTED;
    }
    if (std::strcmp(side, "-journal") != 0) continue;
    if (!S_ISREG(st.st_mode)) {
      *text = file + " is not a regular file; it must be a file";
      return QESDB_NOT_PERMITTED;
    }
    int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;  // SQLite cannot read it either, and says so
    std::string super = fstat(fd, &st) == 0 ? SuperJournalOf(fd, st.st_size) : "";
    close(fd);
    if (!super.empty()) {
      *text = file + " names the super-journal " + super +
              ", which this engine never makes; the journal is refused and every file is left "
              "as it was";
      return QESDB_DATABASE_DAMAGED;
    }
  }
  return 0;
}

namespace {

// The guard and what it knows. Built on first use and never destroyed: a
// connection that closes during the process's exit still deletes its log
// through it.
struct Guard {
  sqlite3_vfs vfs;
  sqlite3_vfs* base;  // the file system it hands every call on to
  std::mutex mutex;
  // Every database file opened through the guard, by the full name SQLite
  // gives it: the names its journal and log derive from.
  std::set<std::string> opened;
};
Guard* g_guard = nullptr;

// The guard's code goes when the library that holds it is unloaded; SQLite
// must not call it then.
struct Unregister {
  ~Unregister() { sqlite3_vfs_unregister(&g_guard->vfs); }
};

sqlite3_vfs* Base() { return g_guard->base; }

bool EndsWith(const std::string& s, const char* end) {
  size_t n = std::strlen(end);
  return s.size() > n && s.compare(s.size() - n, n, end) == 0;
}

// A journal or log of a database file opened here.
bool OwnSideFile(const char* name) {
  std::string file = name ? name : "";
  for (const char* side : {"-journal", "-wal"})
    if (EndsWith(file, side)) {
      std::lock_guard<std::mutex> lock(g_guard->mutex);
      return g_guard->opened.count(file.substr(0, file.size() - std::strlen(side))) != 0;
    }
  return false;
}

int GuardOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  // The engine never writes a transaction across files: a super-journal is
  // named only by a planted journal.
  if (flags & SQLITE_OPEN_SUPER_JOURNAL) {
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  if ((flags & SQLITE_OPEN_MAIN_DB) && name) {
    std::lock_guard<std::mutex> lock(g_guard->mutex);
    g_guard->opened.insert(name);
  }
  return Base()->xOpen(Base(), name, file, flags, outFlags);
}

int GuardDelete(sqlite3_vfs*, const char* name, int syncDir) {
  if (!OwnSideFile(name)) return SQLITE_IOERR_DELETE;
  return Base()->xDelete(Base(), name, syncDir);
}

int GuardAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return Base()->xAccess(Base(), name, flags, out);
}
int GuardFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return Base()->xFullPathname(Base(), name, size, out);
}
void* GuardDlOpen(sqlite3_vfs*, const char* name) { return Base()->xDlOpen(Base(), name); }
void GuardDlError(sqlite3_vfs*, int size, char* out) { Base()->xDlError(Base(), size, out); }
void (*GuardDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return Base()->xDlSym(Base(), handle, symbol);
}
void GuardDlClose(sqlite3_vfs*, void* handle) { Base()->xDlClose(Base(), handle); }
int GuardRandomness(sqlite3_vfs*, int size, char* out) {
  return Base()->xRandomness(Base(), size, out);
}
int GuardSleep(sqlite3_vfs*, int micros) { return Base()->xSleep(Base(), micros); }
int GuardCurrentTime(sqlite3_vfs*, double* now) { return Base()->xCurrentTime(Base(), now); }
int GuardGetLastError(sqlite3_vfs*, int size, char* out) {
  return Base()->xGetLastError ? Base()->xGetLastError(Base(), size, out) : 0;
}
int GuardCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
  return Base()->xCurrentTimeInt64(Base(), now);
}
int GuardSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
  return Base()->xSetSystemCall(Base(), name, call);
}
sqlite3_syscall_ptr GuardGetSystemCall(sqlite3_vfs*, const char* name) {
  return Base()->xGetSystemCall(Base(), name);
}
const char* GuardNextSystemCall(sqlite3_vfs*, const char* name) {
  return Base()->xNextSystemCall(Base(), name);
}

}  // namespace

void InstallDeleteGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (!base) return;
    g_guard = new Guard;
#if defined(__SANITIZE_ADDRESS__)
    // Kept on purpose; once the library is unloaded the leak checker can no
    // longer see the pointer to it.
    __lsan_ignore_object(g_guard);
#endif
    g_guard->base = base;
    sqlite3_vfs& v = g_guard->vfs;
    std::memset(&v, 0, sizeof v);
    v.iVersion = base->iVersion < 3 ? base->iVersion : 3;
    v.szOsFile = base->szOsFile;
    v.mxPathname = base->mxPathname;
    v.zName = "qesdb-guard";
    v.xOpen = GuardOpen;
    v.xDelete = GuardDelete;
    v.xAccess = GuardAccess;
    v.xFullPathname = GuardFullPathname;
    v.xDlOpen = GuardDlOpen;
    v.xDlError = GuardDlError;
    v.xDlSym = GuardDlSym;
    v.xDlClose = GuardDlClose;
    v.xRandomness = GuardRandomness;
    v.xSleep = GuardSleep;
    v.xCurrentTime = GuardCurrentTime;
    v.xGetLastError = GuardGetLastError;
    if (v.iVersion >= 2) v.xCurrentTimeInt64 = GuardCurrentTimeInt64;
    if (v.iVersion >= 3) {
      v.xSetSystemCall = GuardSetSystemCall;
      v.xGetSystemCall = GuardGetSystemCall;
      v.xNextSystemCall = GuardNextSystemCall;
    }
    if (sqlite3_vfs_register(&v, 1) != SQLITE_OK) return;
    static Unregister unregister;
  });
}

}  // namespace qesdb
