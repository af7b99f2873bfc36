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
// since its size was taken gives the bytes that are left, never padding.
// Files of 4 GiB or more are refused (ERROR_FILE_TOO_LARGE), as the file
// handle's 32-bit offsets cannot reach them. The "others may only read"
// sharing of the reader cannot be enforced on this platform.
//
// Writing replaces the target as a whole: the new content is written to a
// new file beside it and renamed over it, so a reader sees either the old
// or the new content and a failed write leaves the old file as it was. The
// new file takes the old one's permissions and group, so that a file a
// group shares stays the group's, and its owner where the process may give
// files away (else it is the writer's). A writer who cannot give it the
// group is refused with ERROR_INVALID_PRIMARY_GROUP before anything changes.
// A link is written through to its target, but not one that another user
// planted in a sticky directory every user may write (as /tmp): that is
// refused with ERROR_ACCESS_DENIED naming the link, as the system refuses to
// open through it. A file of more than one name (a hard link) cannot
// take the new content under every name at once: it is refused with
// ERROR_NOT_SUPPORTED before anything changes. A read-only target is refused with
// ERROR_ACCESS_DENIED unless clearReadOnly, which lifts the attribute for the
// write and leaves it lifted only on a file that the write replaced; a
// directory (or a link to one) is refused always, as the file handle's open
// refuses it; createDirs makes the missing directories first (QesFileExcept
// 709 when that fails and throwOnError).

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
