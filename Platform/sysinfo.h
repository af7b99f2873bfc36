#ifndef PLATFORM_SYSINFO_H_
#define PLATFORM_SYSINFO_H_

#include "Platform/wintypes.h"

// The computer's name and the process id, as the login record carries them.
//
// Choices made here: the computer name is the host name up to its first '.',
// with a to z upper-cased and cut to 15 characters, as a Windows (NetBIOS)
// computer name is; a host name that cannot be read gives "LOCALHOST".

enum : DWORD { MAX_COMPUTERNAME_LENGTH = 15 };

// size goes in as the buffer's size and comes back as the name's length
// without its NUL. A buffer too small: FALSE, ERROR_BUFFER_OVERFLOW and the
// size needed (with the NUL) in *size.
BOOL GetComputerNameA(char* buffer, DWORD* size);

DWORD GetCurrentProcessId();

#endif  // PLATFORM_SYSINFO_H_
