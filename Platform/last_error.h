#ifndef PLATFORM_LAST_ERROR_H_
#define PLATFORM_LAST_ERROR_H_

#include "Platform/wintypes.h"

// The calling thread's last Windows error, set by every stand-in that fails.
DWORD GetLastError();
void SetLastError(DWORD code);

#endif  // PLATFORM_LAST_ERROR_H_
