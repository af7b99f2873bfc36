#include "Server/engine/SideFiles.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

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

// The file system the guard hands every call on to.
sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_guard;
std::mutex g_openedMutex;
// Every database file opened through the guard, by the full name SQLite
// gives it: the names its journal and log derive from.
std::set<std::string>* g_opened = nullptr;

bool EndsWith(const std::string& s, const char* end) {
  size_t n = std::strlen(end);
  return s.size() > n && s.compare(s.size() - n, n, end) == 0;
}

// A journal or log of a database file opened here.
bool OwnSideFile(const char* name) {
  std::string file = name ? name : "";
  for (const char* side : {"-journal", "-wal"})
    if (EndsWith(file, side)) {
      std::lock_guard<std::mutex> lock(g_openedMutex);
      return g_opened->count(file.substr(0, file.size() - std::strlen(side))) != 0;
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
    std::lock_guard<std::mutex> lock(g_openedMutex);
    g_opened->insert(name);
  }
  return g_base->xOpen(g_base, name, file, flags, outFlags);
}

int GuardDelete(sqlite3_vfs*, const char* name, int syncDir) {
  if (!OwnSideFile(name)) return SQLITE_IOERR_DELETE;
  return g_base->xDelete(g_base, name, syncDir);
}

int GuardAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_base->xAccess(g_base, name, flags, out);
}
int GuardFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_base->xFullPathname(g_base, name, size, out);
}
void* GuardDlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void GuardDlError(sqlite3_vfs*, int size, char* out) { g_base->xDlError(g_base, size, out); }
void (*GuardDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_base->xDlSym(g_base, handle, symbol);
}
void GuardDlClose(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }
int GuardRandomness(sqlite3_vfs*, int size, char* out) {
  return g_base->xRandomness(g_base, size, out);
}
int GuardSleep(sqlite3_vfs*, int micros) { return g_base->xSleep(g_base, micros); }
int GuardCurrentTime(sqlite3_vfs*, double* now) { return g_base->xCurrentTime(g_base, now); }
int GuardGetLastError(sqlite3_vfs*, int size, char* out) {
  return g_base->xGetLastError ? g_base->xGetLastError(g_base, size, out) : 0;
}
int GuardCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
  return g_base->xCurrentTimeInt64(g_base, now);
}
int GuardSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
  return g_base->xSetSystemCall(g_base, name, call);
}
sqlite3_syscall_ptr GuardGetSystemCall(sqlite3_vfs*, const char* name) {
  return g_base->xGetSystemCall(g_base, name);
}
const char* GuardNextSystemCall(sqlite3_vfs*, const char* name) {
  return g_base->xNextSystemCall(g_base, name);
}

}  // namespace

void InstallDeleteGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_base = sqlite3_vfs_find(nullptr);
    if (!g_base) return;
    g_opened = new std::set<std::string>;
    std::memset(&g_guard, 0, sizeof g_guard);
    g_guard.iVersion = g_base->iVersion < 3 ? g_base->iVersion : 3;
    g_guard.szOsFile = g_base->szOsFile;
    g_guard.mxPathname = g_base->mxPathname;
    g_guard.zName = "qesdb-guard";
    g_guard.xOpen = GuardOpen;
    g_guard.xDelete = GuardDelete;
    g_guard.xAccess = GuardAccess;
    g_guard.xFullPathname = GuardFullPathname;
    g_guard.xDlOpen = GuardDlOpen;
    g_guard.xDlError = GuardDlError;
    g_guard.xDlSym = GuardDlSym;
    g_guard.xDlClose = GuardDlClose;
    g_guard.xRandomness = GuardRandomness;
    g_guard.xSleep = GuardSleep;
    g_guard.xCurrentTime = GuardCurrentTime;
    g_guard.xGetLastError = GuardGetLastError;
    if (g_guard.iVersion >= 2) g_guard.xCurrentTimeInt64 = GuardCurrentTimeInt64;
    if (g_guard.iVersion >= 3) {
      g_guard.xSetSystemCall = GuardSetSystemCall;
      g_guard.xGetSystemCall = GuardGetSystemCall;
      g_guard.xNextSystemCall = GuardNextSystemCall;
    }
    sqlite3_vfs_register(&g_guard, 1);
  });
}

}  // namespace qesdb
