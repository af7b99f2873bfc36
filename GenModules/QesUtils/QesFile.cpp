/*
 * Wraps a platform file descriptor behind a Windows-style API that uses Windows access, creation
 * and error codes. Mode text is parsed into a QesFileMode and mapped to Platform/file.h flags, and
 * OpenDescriptor opens the file. It sets fd_ and regular_ only after the directory and size checks
 * pass. Each positioned transfer goes through Transfer, which locks exactly the bytes it moves,
 * transfers them and unlocks them. Every outcome passes through Report, which sets the last error
 * and throws only when asked. The fixed path_ buffer holds the name for error reports and for
 * Recreate, which reopens from it.
 */
#include "QesUtils/QesFile.h"

#include <cstring>

#include "Platform/file.h"
#include "Platform/file_lock.h"
#include "Platform/file_name.h"
#include "Platform/last_error.h"
#include "QesUtils/QesDirTree.h"
#include "QesUtils/QesPath.h"
#include "QesUtils/QesWinUtils.h"

namespace {

const char kModule[] = "File";

// The largest file size and transfer end that 32-bit offsets describe.
constexpr uint64_t kMaxFileEnd = 0xFFFFFFFFull;

// Appenders that keep moving the end are given up on after this many tries.
constexpr int kAppendAttempts = 16;

// Access bits other than read and write are dropped, and none at all means read. CREATE_NEW adds
// exclusive creation, so an existing file fails the open. OPEN_EXISTING and any unknown value add
// no creation flag. For example, "w+" parses to CREATE_NEW with read and write, which gives
// kFileRead|kFileWrite|kFileCreate|kFileExclusive.
unsigned OpenFlags(const QesFileMode& mode) {
  unsigned flags = 0;
  if (mode.access & GENERIC_READ) flags |= kFileRead;
  if (mode.access & GENERIC_WRITE) flags |= kFileWrite;
  if (flags == 0) flags = kFileRead;
  switch (mode.creation) {
    case CREATE_NEW: return flags | kFileCreate | kFileExclusive;
    case CREATE_ALWAYS: return flags | kFileCreate | kFileTruncate;
    case OPEN_ALWAYS: return flags | kFileCreate;
    default: return flags;
  }
}

// The error of a failed read or write on an open descriptor. One opened
// without the access the transfer needs reports an invalid handle, which
// Windows reports as a denied access.
DWORD TransferError(DWORD code) {
  if (code == ERROR_INVALID_HANDLE) code = ERROR_ACCESS_DENIED;
  SetLastError(code);
  return code;
}

}  // namespace

// Letters are applied in order, so later ones can override earlier ones, and a '+' reached on its
// own does nothing. For example, "r+w" first sets OPEN_EXISTING with read and write. The 'w' then
// switches to CREATE_NEW, and because it has no '+' it drops read, leaving write only.
QesFileMode ParseFileMode(const std::string& letters) {
  QesFileMode m;
  for (size_t i = 0; i < letters.size(); ++i) {
    bool plus = i + 1 < letters.size() && letters[i + 1] == '+';
    switch (letters[i]) {
      case 'R':
        // A 'W' seen earlier keeps truncation, but a 'w' or 'r' seen earlier is replaced by
        // open-or-create.
        if (m.creation == CREATE_ALWAYS) break;
        m.creation = OPEN_ALWAYS;
        m.access |= GENERIC_READ;
        if (plus) m.access |= GENERIC_WRITE;
        break;
      case 'W':
        m.creation = CREATE_ALWAYS;
        m.access = plus ? (m.access | GENERIC_READ | GENERIC_WRITE)
                        : ((m.access & ~GENERIC_READ) | GENERIC_WRITE);
        break;
      case 'r':
        // 'r' only takes effect when no creation letter has been seen yet, or when another 'r'
        // came earlier.
        if (m.creation == CREATE_ALWAYS || m.creation == CREATE_NEW || m.creation == OPEN_ALWAYS) {
          break;
        }
        m.creation = OPEN_EXISTING;
        m.access |= GENERIC_READ;
        if (plus) m.access |= GENERIC_WRITE;
        break;
      case 'w':
        // 'w' yields only to 'W', so it replaces an earlier 'R' or 'r'.
        if (m.creation == CREATE_ALWAYS) break;
        m.creation = CREATE_NEW;
        m.access = plus ? (m.access | GENERIC_READ | GENERIC_WRITE)
                        : ((m.access & ~GENERIC_READ) | GENERIC_WRITE);
        break;
      case 's':
        m.share |= FILE_SHARE_READ;
        if (plus) m.share |= FILE_SHARE_WRITE;
        break;
      default: break;
    }
  }
  return m;
}

// The zeroed buffer makes GetPath return an empty string until a path is stored.
QesFile::QesFile() : fd_(-1) { ClearPath(); }

QesFile::QesFile(const std::string& path, char mode, bool throwOnError) : QesFile() {
  Open(path, mode, throwOnError);
}

QesFile::QesFile(const std::string& path, const std::string& modeLetters, bool createDirs,
                 bool throwOnError)
    : QesFile() {
  Open(path, modeLetters, createDirs, throwOnError);
}

QesFile::~QesFile() {
  if (IsOpen()) FileClose(fd_);
}

void QesFile::StorePath(const std::string& path) {
  ClearPath();
  // The strict comparison leaves room for the terminating zero. A name that does not fit leaves
  // the buffer empty, and OpenDescriptor refuses that same length.
  if (path.size() < sizeof(path_)) memcpy(path_, path.data(), path.size());
}

void QesFile::ClearPath() { memset(path_, 0, sizeof(path_)); }

DWORD QesFile::Report(DWORD code, const std::string& path, bool throwOnError) const {
  // The code is recorded even on success, so a successful call sets the last error to
  // ERROR_SUCCESS.
  SetLastError(code);
  if (code != ERROR_SUCCESS && throwOnError) {
    StrVector args;
    if (!path.empty()) args.Add(path);
    throw QesExceptSys(code, QES_POS(kModule), args, nullptr);
  }
  return code;
}

DWORD QesFile::OpenDescriptor(const std::string& path, unsigned flags) {
  if (path.size() >= sizeof(path_)) return ERROR_FILENAME_EXCED_RANGE;
  if (flags & kFileWrite) {
    DWORD denied = CheckWriteAllowed(path.c_str());
    if (denied != ERROR_SUCCESS) return denied;
  }
  // Opened as every name is: a link or a file that another user planted in
  // a shared sticky directory is refused. A FIFO without its other end must
  // not hold the open for ever.
  NamedFile file;
  DWORD err = file.Open(path, flags | kFileNoWait | kFileRandomAccess, 0666);
  if (err != ERROR_SUCCESS) return err;
  // Checked after the open because the descriptor's own status is what gets inspected. A refused
  // directory or oversized file never reaches fd_, so the object stays closed.
  const FileStatus& st = file.Status();
  if (st.kind == FileKind::kDirectory) return ERROR_ACCESS_DENIED;
  if (st.size > kMaxFileEnd) return ERROR_FILE_TOO_LARGE;
  fd_ = file.Release();
  regular_ = st.kind == FileKind::kRegular;
  return ERROR_SUCCESS;
}

bool QesFile::Open(const std::string& path, char mode, bool throwOnError) {
  Close(false);
  StorePath(path);
  DWORD err;
  if (mode == 'w') {
    // The exclusive create goes first so that a missing file is created, while an existing one is
    // then reopened without truncation.
    err = OpenDescriptor(path, kFileRead | kFileWrite | kFileCreate | kFileExclusive);
    // Only an existing file is opened instead; any other failure stands.
    if (err == ERROR_FILE_EXISTS) err = OpenDescriptor(path, kFileRead | kFileWrite);
  } else {
    err = OpenDescriptor(path, kFileRead);
  }
  // The result comes from IsOpen, so a caller that does not throw reads the cause from the last
  // error.
  Report(err, path, throwOnError);
  return IsOpen();
}

bool QesFile::Open(const std::string& path, const std::string& modeLetters, bool createDirs,
                   bool throwOnError) {
  Close(false);
  ClearPath();
  QesFileMode mode = ParseFileMode(modeLetters);
  DWORD err;
  if (mode.creation == 0) {
    err = ERROR_INVALID_PARAMETER;
  } else {
    if (createDirs && (mode.access & GENERIC_WRITE) != 0) {
      // The open is tried whatever the directory creation achieved; only a thrown error stops it.
      CreateDirTree(ExtractFileDir(path, false, false), throwOnError);
    }
    err = OpenDescriptor(path, OpenFlags(mode));
  }
  // The path is stored only on success, unlike in the one-letter Open.
  if (err == ERROR_SUCCESS) StorePath(path);
  Report(err, path, throwOnError);
  return IsOpen();
}

bool QesFile::Close(bool throwOnError) {
  if (!IsOpen()) return true;
  DWORD err = FileClose(fd_);
  // Linux releases the descriptor even when close reports an error; keeping
  // the number would let a later close hit another file that reuses it.
  fd_ = -1;
  if (err != ERROR_SUCCESS) {
    Report(err, path_, throwOnError);
    return false;
  }
  // The path is kept after a failed close and cleared after a successful one, which decides
  // whether Recreate still has a name.
  ClearPath();
  return true;
}

DWORD QesFile::QuerySize(DWORD* size) const {
  *size = 0;
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  FileStatus st;
  DWORD err = FileStat(fd_, &st);
  if (err != ERROR_SUCCESS) return err;
  // Another process may have grown the file past what 32 bits describe.
  if (st.size > kMaxFileEnd) return ERROR_FILE_TOO_LARGE;
  *size = DWORD(st.size);
  return ERROR_SUCCESS;
}

DWORD QesFile::Transfer(bool write, void* buffer, DWORD offset, DWORD size, DWORD* count) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  if (buffer == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  // Only writes are limited, since reading past the end is no error. For example, offset
  // 0xFFFFFF00 with size 0x200 ends at 0x1000000FF, which is past 0xFFFFFFFF and so refused.
  if (write && uint64_t(offset) + size > kMaxFileEnd) return ERROR_FILE_TOO_LARGE;
  DWORD err = LockFileRange(fd_, offset, size);
  if (err != ERROR_SUCCESS) return err;
  // FileWriteAt reports no count, so a successful write counts the full size.
  size_t done = size;
  err =
      write ? FileWriteAt(fd_, buffer, size, offset) : FileReadAt(fd_, buffer, size, offset, &done);
  if (err != ERROR_SUCCESS) err = TransferError(err);
  if (err == ERROR_SUCCESS && count) *count = DWORD(done);
  DWORD unlockErr = UnlockFileRange(fd_, offset, size);
  // An error from the transfer takes precedence over one from the unlock.
  return err != ERROR_SUCCESS ? err : unlockErr;
}

DWORD QesFile::WriteAt(const void* data, DWORD offset, DWORD size, DWORD* written,
                       bool throwOnError) {
  if (written) *written = 0;
  DWORD err = Transfer(true, const_cast<void*>(data), offset, size, written);
  return Report(err, path_, throwOnError);
}

DWORD QesFile::ReadAt(void* buffer, DWORD size, DWORD offset, DWORD* read, bool throwOnError) {
  if (read) *read = 0;
  DWORD err = Transfer(false, buffer, offset, size, read);
  return Report(err, path_, throwOnError);
}

// The size is read and the write is made in separate steps with no lock between them; AppendLocked
// is the form that checks the end again after locking.
DWORD QesFile::Append(const void* data, DWORD size, DWORD* written, bool throwOnError) {
  if (written) *written = 0;
  DWORD end;
  DWORD err = QuerySize(&end);
  if (err != ERROR_SUCCESS) return Report(err, path_, throwOnError);
  return WriteAt(data, end, size, written, throwOnError);
}

int64_t QesFile::AppendLocked(const void* data, DWORD size) {
  if (data == nullptr && size != 0) return -1;
  for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
    DWORD end;
    if (QuerySize(&end) != ERROR_SUCCESS) return -1;
    // This check comes before the lock, so a refused size locks nothing.
    if (uint64_t(end) + size > kMaxFileEnd) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      return -1;
    }
    if (LockFileRange(fd_, end, size) != ERROR_SUCCESS) return -1;
    // Another appender may have written between the size and the lock; then
    // the locked range is no longer the end and the next try starts afresh.
    DWORD now;
    DWORD err = QuerySize(&now);
    if (err == ERROR_SUCCESS && now == end) {
      err = FileWriteAt(fd_, data, size, end);
      // The result depends only on the write; an unlock failure is not reported.
      UnlockFileRange(fd_, end, size);
      return err == ERROR_SUCCESS ? int64_t(end) : -1;
    }
    UnlockFileRange(fd_, end, size);
    if (err != ERROR_SUCCESS) return -1;
  }
  // Reached after kAppendAttempts tries in which another appender kept moving the end.
  return -1;
}

DWORD QesFile::ReadLocked(void* buffer, DWORD size, DWORD offset) {
  DWORD count = 0;
  DWORD err = Transfer(false, buffer, offset, size, &count);
  // A read at or past the end also returns 0, but only a failure sets the last error.
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return 0;
  }
  return count;
}

DWORD QesFile::Flush(bool throwOnError) {
  // A closed handle has nothing to flush, so it counts as success.
  if (!IsOpen()) return ERROR_SUCCESS;
  return Report(FileSync(fd_), path_, throwOnError);
}

DWORD QesFile::GetSize(bool throwOnError) {
  if (!IsOpen()) return 0;
  DWORD size;
  DWORD err = QuerySize(&size);
  Report(err, path_, throwOnError);
  return err == ERROR_SUCCESS ? size : 0xFFFFFFFFu;
}

int QesFile::Rewind(bool throwOnError) {
  if (!IsOpen()) return -1;
  DWORD size;
  DWORD err = QuerySize(&size);
  // The whole current length is locked while the position is reset, and an unlock error is
  // reported only when the rewind itself succeeded.
  if (err == ERROR_SUCCESS) err = LockFileRange(fd_, 0, size);
  if (err != ERROR_SUCCESS) {
    Report(err, path_, throwOnError);
    return -1;
  }
  err = FileRewind(fd_);
  DWORD unlockErr = UnlockFileRange(fd_, 0, size);
  if (err == ERROR_SUCCESS) err = unlockErr;
  Report(err, path_, throwOnError);
  return err == ERROR_SUCCESS ? 0 : -1;
}

bool QesFile::Recreate() {
  // Any close error is ignored here, since the descriptor is replaced either way.
  if (IsOpen()) {
    FileClose(fd_);
    fd_ = -1;
  }
  // After a successful Close, or after a failed string-mode Open, path_ is empty, so this fails
  // with ERROR_INVALID_NAME.
  DWORD err = path_[0] ? OpenDescriptor(path_, kFileRead | kFileWrite | kFileCreate | kFileTruncate)
                       : ERROR_INVALID_NAME;
  SetLastError(err);
  return IsOpen();
}
