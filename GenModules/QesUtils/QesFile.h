#ifndef QESUTILS_QESFILE_H_
#define QESUTILS_QESFILE_H_

#include <cstdint>
#include <string>

#include "Platform/fs.h"
#include "Platform/wintypes.h"

// Access, sharing and creation values of a mode-letter text, in Windows
// numbering.
enum : DWORD {
  GENERIC_READ = 0x80000000u,
  GENERIC_WRITE = 0x40000000u,
  FILE_SHARE_READ = 0x1,
  FILE_SHARE_WRITE = 0x2,
  CREATE_NEW = 1,
  CREATE_ALWAYS = 2,
  OPEN_EXISTING = 3,
  OPEN_ALWAYS = 4,
};

struct QesFileMode {
  DWORD access = 0;
  DWORD share = 0;
  DWORD creation = 0;  // 0: no creation letter, which no open accepts
};

// Reads a mode-letter text left to right: "R" open or create, "W" create or
// truncate, "r" open an existing file, "w" create a new one, "s" share; a
// "+" right behind a letter adds the other access or sharing.
QesFileMode ParseFileMode(const std::string& letters);

// A file handle and the path it was opened with. Every positional transfer
// locks exactly the byte range it moves for its duration, so that several
// processes can share one file.
//
// On this platform:
// - Offsets and sizes are 32 bits, so files of 4 GiB or more are refused:
//   opening one, or a write that would make one, fails with
//   ERROR_FILE_TOO_LARGE instead of working on cut offsets.
// - Sharing letters are read but cannot be enforced.
// - A directory is refused with ERROR_ACCESS_DENIED, as Windows refuses it.
// - Opening a FIFO never waits for its other end.
// - A name is opened as every name of the library is (Platform/file_name.h):
//   a link, a file or a FIFO that another user planted in a sticky
//   directory every user may write (as /tmp) is refused with
//   ERROR_ACCESS_DENIED, whatever the machine's own guards say.
// - A read-only file (no write permission bit) cannot be opened for
//   writing, also by root.
// - Paths longer than MAX_PATH - 1 characters are refused with
//   ERROR_FILENAME_EXCED_RANGE; the stored path then stays empty.
//
// Failures with throwOnError raise QesExceptSys with the Windows error code
// and the path as its argument; without it they are reported by the result.
class QesFile {
 public:
  QesFile();
  // The one-letter form: 'w' opens for reading and writing, creating the
  // file when it is missing and never truncating it; any other letter opens
  // an existing file for reading.
  QesFile(const std::string& path, char mode, bool throwOnError);
  QesFile(const std::string& path, const std::string& modeLetters, bool createDirs,
          bool throwOnError);
  QesFile(const QesFile&) = delete;
  QesFile& operator=(const QesFile&) = delete;
  ~QesFile();

  // The path is kept even when the open fails.
  bool Open(const std::string& path, char mode, bool throwOnError);
  // On failure the path is emptied. With createDirs and write access, the
  // missing parent directories are made first (QesFileExcept 709 when that
  // fails and throwOnError is set; otherwise the open is still tried).
  bool Open(const std::string& path, const std::string& modeLetters, bool createDirs,
            bool throwOnError);
  // The handle is given up even when the system reports a failure, since
  // the descriptor is gone either way; the path is then kept.
  bool Close(bool throwOnError);

  // Locked transfers; they return 0 or the Windows error code. A read past
  // the end is no error: the count tells how much was read.
  DWORD WriteAt(const void* data, DWORD offset, DWORD size, DWORD* written, bool throwOnError);
  DWORD ReadAt(void* buffer, DWORD size, DWORD offset, DWORD* read, bool throwOnError);
  // Writes at the current end of the file.
  DWORD Append(const void* data, DWORD size, DWORD* written, bool throwOnError);
  // Writes at the end, after locking it and making sure that no other
  // appender moved the end meanwhile; the offset written at, or -1.
  int64_t AppendLocked(const void* data, DWORD size);
  // The number of bytes read; 0 on failure.
  DWORD ReadLocked(void* buffer, DWORD size, DWORD offset);

  DWORD Flush(bool throwOnError);
  // 0 for a closed handle; 0xFFFFFFFF with a non-zero last error on failure.
  DWORD GetSize(bool throwOnError);
  // 0, or -1 on failure and for a closed handle.
  int Rewind(bool throwOnError);
  // Reopens the stored path emptied, for reading and writing; never throws.
  bool Recreate();

  bool IsOpen() const { return fd_ >= 0; }
  // False for a FIFO or a device, which positioned transfers cannot serve.
  bool IsRegularFile() const { return IsOpen() && regular_; }
  std::string GetPath() const { return path_; }

 private:
  // Opens path with the given Platform/file.h flags; 0 or the Windows error
  // code. Never waits for the other end of a FIFO.
  DWORD OpenDescriptor(const std::string& path, unsigned flags);
  void StorePath(const std::string& path);
  void ClearPath();
  DWORD QuerySize(DWORD* size) const;
  DWORD Transfer(bool write, void* buffer, DWORD offset, DWORD size, DWORD* count);
  // Records code as the last error, and throws it when asked to.
  DWORD Report(DWORD code, const std::string& path, bool throwOnError) const;

  int fd_;
  bool regular_ = false;
  char path_[MAX_PATH];
};

#endif  // QESUTILS_QESFILE_H_
