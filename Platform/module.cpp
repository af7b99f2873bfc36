/*
 * Emulates the Windows module API on the dynamic loader. Windows DLL names are mapped to lib*.so
 * names, libraries are opened with dlopen, and the handles dlopen returns are passed out unchanged
 * as HMODULE. The executable has no dlopen handle: its handle is the address of a private static
 * byte, and a null HMODULE names it too. Functions taking a module therefore check IsExe first and
 * use dlopen(nullptr) or /proc/self/exe in its place. Lookups for already-loaded libraries open
 * with RTLD_NOLOAD and close at once, leaving reference counts unchanged.
 */
#include "Platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "Platform/last_error.h"

namespace {

// Its address serves as the executable's handle; the value stored in it is never read.
char g_exeTag;

HMODULE ExeHandle() { return reinterpret_cast<HMODULE>(&g_exeTag); }

bool IsExe(HMODULE m) { return m == nullptr || m == ExeHandle(); }

// readlink does not terminate the buffer, so the string is built from the returned length. An
// error gives an empty path, which callers treat as module not found.
std::string ExePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, size_t(n));
}

// Keeps the trailing slash, so ExeDir() + file is a full path. With no slash the result is empty,
// and the sum is just the bare file name.
std::string ExeDir() {
  std::string p = ExePath();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// Only names of at least one character before a ".dll" suffix, in any case, are mapped:
// "QesDb.DLL" gives "libqesdb.so". Other names, including ".dll" alone, pass through unchanged.
std::string MappedName(const std::string& name) {
  size_t n = name.size();
  if (n > 4 && name[n - 4] == '.' && std::tolower(static_cast<unsigned char>(name[n - 3])) == 'd' &&
      std::tolower(static_cast<unsigned char>(name[n - 2])) == 'l' &&
      std::tolower(static_cast<unsigned char>(name[n - 1])) == 'l') {
    std::string stem = name.substr(0, n - 4);
    for (char& c : stem) c = char(std::tolower(static_cast<unsigned char>(c)));
    return "lib" + stem + ".so";
  }
  return name;
}

}  // namespace

HMODULE ExecutableModule() { return ExeHandle(); }

// Copies at most size - 1 bytes and terminates whenever size is non-zero. A null name maps to an
// empty string.
const char* MapLibraryName(const char* name, char* out, unsigned size) {
  std::string m = MappedName(name ? name : "");
  if (size == 0) return out;
  std::strncpy(out, m.c_str(), size - 1);
  out[size - 1] = '\0';
  return out;
}

// The copy in the executable's directory is used only when that file exists; otherwise the bare
// name goes to the loader's default search. RTLD_NOW makes unresolved symbols fail the load here
// rather than at first call.
HMODULE LoadLibraryA(const char* name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string file = MappedName(name);
  void* h = nullptr;
  if (file.find('/') != std::string::npos) {
    h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  } else {
    std::string local = ExeDir() + file;
    if (access(local.c_str(), F_OK) == 0) h = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (h == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return static_cast<HMODULE>(h);
}

BOOL FreeLibrary(HMODULE module) {
  if (IsExe(module)) return TRUE;
  if (dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // For the executable, dlopen(nullptr) supplies the global handle, which is closed again after
  // the lookup to keep the count balanced.
  void* h = IsExe(module) ? dlopen(nullptr, RTLD_NOW) : static_cast<void*>(module);
  std::string n = name;
  void* sym = nullptr;
  size_t at = n.rfind('@');
  // For "_Foo@8" this tries Foo_8 and then Foo. "_@8", which has an empty stem, and names without
  // '@' are looked up unchanged.
  if (n.size() > 1 && n[0] == '_' && at != std::string::npos && at > 1) {
    std::string stem = n.substr(1, at - 1);
    sym = dlsym(h, (stem + "_" + n.substr(at + 1)).c_str());
    if (sym == nullptr) sym = dlsym(h, stem.c_str());
  } else {
    sym = dlsym(h, n.c_str());
  }
  if (IsExe(module)) dlclose(h);
  if (sym == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return sym;
}

// On success returns the length without the terminator. A 10-byte path fits a size of 11 and
// returns 10. A size of 10 copies 9 bytes plus the terminator, returns 10 and sets
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  std::string path;
  if (IsExe(module)) {
    path = ExePath();
  } else {
    struct link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr)
      path = map->l_name;
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // As on Windows: a path that does not fit is cut and the terminator kept.
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return DWORD(path.size());
}

HMODULE GetModuleHandleA(const char* name) {
  if (name == nullptr || *name == '\0') return ExeHandle();
  std::string file = MappedName(name);
  // RTLD_NOLOAD only finds a library that is already loaded, and it raises that library's count,
  // which the dlclose below gives back.
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr && file.find('/') == std::string::npos)
    h = dlopen((ExeDir() + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlclose(h);  // the handle stays valid while the library is loaded
  return static_cast<HMODULE>(h);
}

BOOL GetModuleHandleExA(DWORD flags, const char* nameOrAddress, HMODULE* module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  // The other flags are not acted on, and no path through this function changes a reference count.
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
    *module = GetModuleHandleA(nameOrAddress);
    return *module != nullptr;
  }
  Dl_info info;
  if (nameOrAddress == nullptr || dladdr(nameOrAddress, &info) == 0 || info.dli_fname == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  void* self = dlopen(nullptr, RTLD_NOW);
  void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  // The address belongs to the executable when the loader cannot reopen its file by name, when it
  // hands back the global handle, or when the file is the executable's own path.
  bool exe = h == nullptr || h == self || ExePath() == info.dli_fname;
  if (h != nullptr) dlclose(h);
  dlclose(self);
  *module = exe ? ExeHandle() : static_cast<HMODULE>(h);
  return TRUE;
}
