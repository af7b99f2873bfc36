/*
 * Reports the computer name and the process id. ComputerName builds the Windows-style name from
 * the host name, and GetComputerNameA copies it using a size-in, size-out protocol.
 */
#include "Platform/sysinfo.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "Platform/last_error.h"

namespace {

std::string ComputerName() {
  char host[256] = {};
  // Reading at most 255 bytes into a zeroed 256-byte array keeps the last byte as a terminator,
  // even if the host name is cut.
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "LOCALHOST";
  // Keeps the part before the first '.': "web7.lan" becomes "web7", and later "WEB7".
  std::string name(host, strcspn(host, "."));
  // A host name that starts with '.' leaves nothing before it.
  if (name.empty()) return "LOCALHOST";
  if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return name;
}

}  // namespace

BOOL GetComputerNameA(char* buffer, DWORD* size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string name = ComputerName();
  // A null buffer acts as a size query: *size receives the length with the NUL.
  if (buffer == nullptr || *size < name.size() + 1) {
    *size = DWORD(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = DWORD(name.size());
  return TRUE;
}

DWORD GetCurrentProcessId() { return DWORD(getpid()); }
