#ifndef PLATFORM_MODULE_H_
#define PLATFORM_MODULE_H_

#include "Platform/wintypes.h"

// Modules: the executable (a fixed non-null handle; null also names it) and
// shared libraries loaded by name.

HMODULE ExecutableModule();

// A name ending in ".dll" maps to lib<stem>.so with the stem lower-cased; a
// name with a '/' is opened as given. Searched in the executable's own
// directory first, then on the loader's default path.
HMODULE LoadLibraryA(const char* name);
BOOL FreeLibrary(HMODULE module);

// "_Name@N" finds the exported C symbol Name_N first, then Name, so entries
// that differ only in their argument bytes stay apart; an undecorated name is
// looked up as given.
void* GetProcAddress(HMODULE module, const char* name);

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
HMODULE GetModuleHandleA(const char* name);

enum : DWORD {
  GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1,
  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2,
  GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4,
};
BOOL GetModuleHandleExA(DWORD flags, const char* nameOrAddress, HMODULE* module);

// The file name a Windows module name maps to ("qesdbcli.dll" -> "libqesdbcli.so").
const char* MapLibraryName(const char* name, char* out, unsigned size);

#endif  // PLATFORM_MODULE_H_
