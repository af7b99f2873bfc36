#ifndef PLATFORM_ERRNO_MAP_H_
#define PLATFORM_ERRNO_MAP_H_

#include "Platform/wintypes.h"

// The one mapping from a POSIX errno to the Windows error code callers expect.
DWORD WinErrorFromErrno(int err);

// WinErrorFromErrno of the current errno, also stored as the last error.
DWORD SetLastErrorFromErrno();

#endif  // PLATFORM_ERRNO_MAP_H_
