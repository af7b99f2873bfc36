#include "Platform/file_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "Platform/errno_map.h"
#include "Platform/last_error.h"

namespace {

DWORD SetRangeLock(int fd, short type, uint64_t offset, uint64_t length) {
  if (length == 0) return ERROR_SUCCESS;
  // struct flock takes signed 64-bit offsets; a range beyond them cannot exist.
  if (offset > uint64_t(INT64_MAX) || length > uint64_t(INT64_MAX) - offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(offset);
  lock.l_len = off_t(length);
  lock.l_pid = 0;  // required for open-file-description locks
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc == -1 && errno == EINTR);
  if (rc == 0) return ERROR_SUCCESS;
  // POSIX reports a held range as EACCES or EAGAIN; both are a lock conflict.
  if (errno == EACCES) errno = EAGAIN;
  return SetLastErrorFromErrno();
}

}  // namespace

DWORD LockFileRange(int fd, uint64_t offset, uint64_t length) {
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return SetLastErrorFromErrno();
  short type = (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  return SetRangeLock(fd, type, offset, length);
}

DWORD UnlockFileRange(int fd, uint64_t offset, uint64_t length) {
  return SetRangeLock(fd, F_UNLCK, offset, length);
}
