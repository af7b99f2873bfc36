#ifndef PLATFORM_WAIT_H_
#define PLATFORM_WAIT_H_

#include "Platform/wintypes.h"

// Waitable handles are pollable file descriptors (a pipe's read end, an
// eventfd): a handle is signalled while its descriptor is readable.
HANDLE HandleFromFd(int fd);

// WAIT_OBJECT_0 + the index of the first signalled handle (waitAll: once all
// are), WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

#endif  // PLATFORM_WAIT_H_
