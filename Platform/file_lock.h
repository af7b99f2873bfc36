#ifndef PLATFORM_FILE_LOCK_H_
#define PLATFORM_FILE_LOCK_H_

// Byte-range locks of a file handle over open-file-description locks, so
// that two handles of one process exclude each other as two processes do.
//
// A range is locked exclusively when the descriptor is open for writing and
// shared when it is read-only (POSIX grants no exclusive lock to a read-only
// descriptor), so two readers no longer exclude each other; a reader and a
// writer still do. A conflict fails at once with ERROR_LOCK_VIOLATION: there
// is no waiting. The locks are advisory: only cooperating handles see them.
// A zero-length range locks nothing and always succeeds.
//
// Both return 0 or the Windows error code, which is also the last error.

#include <cstdint>

#include "Platform/wintypes.h"

DWORD LockFileRange(int fd, uint64_t offset, uint64_t length);
DWORD UnlockFileRange(int fd, uint64_t offset, uint64_t length);

#endif  // PLATFORM_FILE_LOCK_H_
