#ifndef QESUTILS_QESFILEIO_H_
#define QESUTILS_QESFILEIO_H_

// Whole files into memory and back.
//
// The path is made full first; one the system cannot make full raises
// QesFileExcept 705 whatever throwOnError says. Other failures raise
// QesExceptSys with the Windows error code and the full path when
// throwOnError is set, and give false otherwise.
//
// Reading takes what the file holds when it is read: a file that shrank
// since its size was taken gives the bytes that are left, never padding,
// and one that a write in place changed meanwhile is read again, so that
// the bytes are one version of the file. A read that meets such a write
// going on fails with ERROR_LOCK_VIOLATION, as its locked transfer does.
// Files of 4 GiB or more are refused (ERROR_FILE_TOO_LARGE), as the file
// handle's 32-bit offsets cannot reach them. The "others may only read"
// sharing of the reader cannot be enforced on this platform.
//
// Writing is the platform's whole-file write (Platform/file_replace.h): it
// succeeds exactly where the system lets this user write the file (or make
// it in its directory), and leaves the file its owner, its group, its mode
// and every name it has: replaced by a twin renamed over it where the writer
// may make one (a reader then sees the old content or the new, and a failed
// write leaves the old file), else written where it stands. The name is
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
