#include "Server/engine/FileLayer.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <set>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "Server/engine/ServiceAccess.h"
#include "Server/engine/SideFiles.h"

namespace qesdb {

namespace {

const char kVfsName[] = "qesdb-files";

// The file system and what it knows. Built on first use and never
// destroyed: a connection that closes during the process's exit still
// deletes its log through it.
struct Layer {
  sqlite3_vfs vfs;
  sqlite3_vfs* base;  // the file system it hands every call on to
  std::mutex mutex;
  // Every database file opened through it, by the full name SQLite gives
  // it: the names its journal and log derive from.
  std::set<std::string> opened;
};
Layer* g_layer = nullptr;

thread_local FileRefusal t_refusal;

// The layer's code goes when the library that holds it is unloaded; SQLite
// must not call it then.
struct Unregister {
  ~Unregister() { sqlite3_vfs_unregister(&g_layer->vfs); }
};

sqlite3_vfs* Base() { return g_layer->base; }

bool EndsWith(const std::string& s, const char* end) {
  size_t n = std::strlen(end);
  return s.size() > n && s.compare(s.size() - n, n, end) == 0;
}

// A journal or log of a database file opened here.
bool OwnSideFile(const char* name) {
  std::string file = name ? name : "";
  for (const char* side : {"-journal", "-wal"})
    if (EndsWith(file, side)) {
      std::lock_guard<std::mutex> lock(g_layer->mutex);
      return g_layer->opened.count(file.substr(0, file.size() - std::strlen(side))) != 0;
    }
  return false;
}

// 0 when the named file SQLite opens with flags may be opened; else the
// refusal's code, and *text why. A file SQLite would make is made here
// first (see PrepareBeside), unless SQLite must make it itself.
int Judge(const char* name, int flags, std::string* text) {
  const char* service = sqlite3_uri_parameter(name, kBesideParameter);
  bool create = (flags & SQLITE_OPEN_CREATE) && !(flags & SQLITE_OPEN_EXCLUSIVE);
  if (flags & SQLITE_OPEN_MAIN_DB) {
    {
      std::lock_guard<std::mutex> lock(g_layer->mutex);
      g_layer->opened.insert(name);
    }
    // A database opened by its own name is a service: the engine looked
    // at its directory before the open, and its name is looked at again
    // here, where it is opened.
    return service ? PrepareBeside(name, service, create, text)
                   : CheckSharedDirectoryName(name, text);
  }
  const std::string database = sqlite3_filename_database(name);
  const std::string owner = service ? service : database;
  int code = PrepareBeside(name, owner, create, text);
  // SQLite opens the log's index itself, past this layer, right after the
  // log: it is judged, or made, with the log.
  if (code == 0 && (flags & SQLITE_OPEN_WAL))
    code = PrepareBeside(database + "-shm", owner, create, text);
  return code;
}

int LayerOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  t_refusal = FileRefusal();
  // The engine never writes a transaction across files: a super-journal is
  // named only by a planted journal.
  if (flags & SQLITE_OPEN_SUPER_JOURNAL) {
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  if (name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL))) {
    std::string text;
    if (int code = Judge(name, flags, &text)) {
      t_refusal.code = code;
      t_refusal.text = text;
      file->pMethods = nullptr;
      return SQLITE_CANTOPEN;
    }
  }
  return Base()->xOpen(Base(), name, file, flags, outFlags);
}

int LayerDelete(sqlite3_vfs*, const char* name, int syncDir) {
  if (!OwnSideFile(name)) return SQLITE_IOERR_DELETE;
  return Base()->xDelete(Base(), name, syncDir);
}

int LayerAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return Base()->xAccess(Base(), name, flags, out);
}
int LayerFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return Base()->xFullPathname(Base(), name, size, out);
}
void* LayerDlOpen(sqlite3_vfs*, const char* name) { return Base()->xDlOpen(Base(), name); }
void LayerDlError(sqlite3_vfs*, int size, char* out) { Base()->xDlError(Base(), size, out); }
void (*LayerDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return Base()->xDlSym(Base(), handle, symbol);
}
void LayerDlClose(sqlite3_vfs*, void* handle) { Base()->xDlClose(Base(), handle); }
int LayerRandomness(sqlite3_vfs*, int size, char* out) {
  return Base()->xRandomness(Base(), size, out);
}
int LayerSleep(sqlite3_vfs*, int micros) { return Base()->xSleep(Base(), micros); }
int LayerCurrentTime(sqlite3_vfs*, double* now) { return Base()->xCurrentTime(Base(), now); }
int LayerGetLastError(sqlite3_vfs*, int size, char* out) {
  return Base()->xGetLastError ? Base()->xGetLastError(Base(), size, out) : 0;
}
int LayerCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
  return Base()->xCurrentTimeInt64(Base(), now);
}
int LayerSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
  return Base()->xSetSystemCall(Base(), name, call);
}
sqlite3_syscall_ptr LayerGetSystemCall(sqlite3_vfs*, const char* name) {
  return Base()->xGetSystemCall(Base(), name);
}
const char* LayerNextSystemCall(sqlite3_vfs*, const char* name) {
  return Base()->xNextSystemCall(Base(), name);
}

}  // namespace

FileRefusal& LastFileRefusal() { return t_refusal; }

const char* EngineVfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The file system SQLite gives a connection that names none, which
    // stays the process's default.
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (!base) return;
    g_layer = new Layer;
#if defined(__SANITIZE_ADDRESS__)
    // Kept on purpose; once the library is unloaded the leak checker can no
    // longer see the pointer to it.
    __lsan_ignore_object(g_layer);
#endif
    g_layer->base = base;
    sqlite3_vfs& v = g_layer->vfs;
    std::memset(&v, 0, sizeof v);
    v.iVersion = base->iVersion < 3 ? base->iVersion : 3;
    v.szOsFile = base->szOsFile;
    v.mxPathname = base->mxPathname;
    v.zName = kVfsName;
    v.xOpen = LayerOpen;
    v.xDelete = LayerDelete;
    v.xAccess = LayerAccess;
    v.xFullPathname = LayerFullPathname;
    v.xDlOpen = LayerDlOpen;
    v.xDlError = LayerDlError;
    v.xDlSym = LayerDlSym;
    v.xDlClose = LayerDlClose;
    v.xRandomness = LayerRandomness;
    v.xSleep = LayerSleep;
    v.xCurrentTime = LayerCurrentTime;
    v.xGetLastError = LayerGetLastError;
    if (v.iVersion >= 2) v.xCurrentTimeInt64 = LayerCurrentTimeInt64;
    if (v.iVersion >= 3) {
      v.xSetSystemCall = LayerSetSystemCall;
      v.xGetSystemCall = LayerGetSystemCall;
      v.xNextSystemCall = LayerNextSystemCall;
    }
    if (sqlite3_vfs_register(&v, 0) != SQLITE_OK) return;
    static Unregister unregister;
  });
  // Without the layer registered, a connection that names it does not open.
  return kVfsName;
}

}  // namespace qesdb
