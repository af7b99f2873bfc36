#ifndef QESUTILS_QESFILEIO_H_
#define QESUTILS_QESFILEIO_H_

// Whole files into memory and back.
//
// The path is made full first; one the system cannot make full raises
// QesFileExcept 705 whatever throwOnError says. Other failures raise
// QesExceptSys with the Windows error code and the full path when
// throwOnError is set, and give false otherwise.
//
// Reading holds the shared form of the lock every whole-file writer of the
// file holds (Platform/file_replace.h): it waits for a write going on and
// reads the old content or the new one, whole, never an error; a file that
// another program shrank meanwhile gives the bytes that are left, never
// padding. A name that is no regular file is refused at once, as by the
// writers below. Files of 4 GiB or more are refused (ERROR_FILE_TOO_LARGE),
// as the file handle's 32-bit offsets cannot reach them. The "others may
// only read" sharing of the reader cannot be enforced on this platform.
//
// Neither a read nor a write waits for another process's lock of the file
// longer than WholeFileLockWait() (a few seconds): a user who may only read
// the file may hold one too. It is then refused with
// ERROR_SHARING_VIOLATION, another process is using the file, and nothing
// is changed.
//
// Writing is the platform's whole-file write (Platform/file_replace.h): it
// succeeds exactly where the system lets this user write the file (or make
// it in its directory), and leaves the file its owner, its group, its mode
// and every name it has: replaced by a twin renamed over it where the writer
// may make one (a reader then sees the old content or the new, and a failed
// write leaves the old file), else written where it stands (also where the
// file system has no room for the twin). Two writers of one file never
// overlap: the one that ends last stands. The name is
// opened as every name is (Platform/file_name.h): a link is written through
// to its target, but not one that another user planted in a sticky
// directory every user may write (as /tmp), nor a file of another user
// there: those are refused with ERROR_ACCESS_DENIED naming the link or the
// file. A name that is not a regular file is refused at once: a directory
// (or a link to one) with ERROR_ACCESS_DENIED, as the file handle's open
// refuses it, a FIFO or a device with ERROR_BAD_FILE_TYPE. A read-only
// target (reached by its name or through a link) is refused with
// ERROR_ACCESS_DENIED unless clearReadOnly, which lifts the attribute for
// the write and leaves it lifted only on a file that the write then
// wrote; createDirs makes the missing directories first (QesFileExcept 709
// when that fails and throwOnError).

#include <string>

#include "QesUtils/QesBuf.h"

bool ReadFileToBuf(const std::string& path, QesBuf& buf, bool throwOnError);
// Embedded NUL bytes are kept. The text is emptied first and stays empty on
// failure.
bool ReadFileToString(const std::string& path, std::string& text, bool throwOnError);

bool WriteBufToFile(const QesBuf& buf, const std::string& path, bool throwOnError,
                    bool clearReadOnly, bool createDirs);
// Writes the text up to its first NUL byte only, as the text's C-string
// length; write a QesBuf to keep embedded NULs.
bool WriteStringToFile(const std::string& text, const std::string& path, bool throwOnError,
                       bool clearReadOnly, bool createDirs);

#endif  // QESUTILS_QESFILEIO_H_
