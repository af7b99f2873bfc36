/*
 * Translates POSIX errno values into the Windows error codes that the platform layer returns.
 * SetLastErrorFromErrno reads errno, maps it and stores the result as the last error, so it has to
 * run before anything else changes errno.
 */
#include "Platform/errno_map.h"

#include <cerrno>

#include "Platform/last_error.h"

DWORD WinErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // Several errno values share one code, so the mapping cannot be reversed: EMFILE and ENFILE,
    // EACCES and EPERM, ENOSPC and EDQUOT, ENOSYS and EOPNOTSUPP.
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    // EAGAIN, which is also EWOULDBLOCK on Linux, is how a held lock reaches callers.
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EBUSY: return ERROR_BUSY;
    case EISDIR: return ERROR_DIRECTORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ELOOP: return ERROR_BAD_PATHNAME;
    case EIO: return ERROR_GEN_FAILURE;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    case ECANCELED: return ERROR_CANCELLED;
    case ERANGE: return ERROR_ARITHMETIC_OVERFLOW;
    // Both EIO and any errno not listed give ERROR_GEN_FAILURE.
    default: return ERROR_GEN_FAILURE;
  }
}

DWORD SetLastErrorFromErrno() {
  DWORD code = WinErrorFromErrno(errno);
  SetLastError(code);
  return code;
}
