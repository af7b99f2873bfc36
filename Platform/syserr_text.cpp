/*
 * Supplies system message texts for Windows error codes and releases the blocks it hands out.
 * FormatMessageA checks its flags and language, then finds the code in the fixed table kTexts and
 * appends "\r\n" to the text. It writes the result either into the caller's buffer or into a heap
 * block whose address it stores in that buffer. LocalFree releases such a block with free. Each
 * return path sets the last error, ERROR_SUCCESS included.
 */
#include "Platform/syserr_text.h"

#include <cstdlib>
#include <cstring>

#include "Platform/last_error.h"

namespace {

// One table row: an error code and its text without the "\r\n" ending.
struct SysText {
  DWORD code;
  const char* text;
};

// FindText searches this table in order and returns the first row whose code matches.
const SysText kTexts[] = {
    {0, "The operation finished without error."},
    {1, "The function is not valid here."},
    {2, "The file cannot be found."},
    {3, "The path cannot be found."},
    {4, "Too many files are open."},
    {5, "Access is denied."},
    {6, "The handle is not valid."},
    {8, "There is not enough memory for this operation."},
    {13, "The data are not valid."},
    {14, "There is not enough memory to finish this operation."},
    {15, "The drive cannot be found."},
    {16, "The directory cannot be removed."},
    {17, "The file cannot be moved to another disk drive."},
    {18, "There are no more files."},
    {19, "The medium is write protected."},
    {21, "The device is not ready."},
    {29, "The device cannot be written to."},
    {30, "The device cannot be read from."},
    {31, "A device attached to the system does not work."},
    {32, "Another process is using the file."},
    {33, "Another process has locked a part of the file."},
    {38, "The end of the file has been reached."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {80, "The file already exists."},
    {82, "The directory or file cannot be created."},
    {87, "A parameter is not valid."},
    {109, "The pipe has been ended."},
    {110, "The device or file cannot be opened."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {122, "The data area passed to a system call is too small."},
    {123, "The file name, directory name or volume label syntax is wrong."},
    {126, "The module cannot be found."},
    {127, "The procedure cannot be found."},
    {145, "The directory is not empty."},
    {161, "The path is not valid."},
    {170, "The resource is in use."},
    {183, "A file that already exists cannot be created."},
    {206, "The file name or extension is too long."},
    {222, "The file is of a kind that cannot be read or written whole."},
    {223, "The file is too large."},
    {232, "The pipe is being closed."},
    {234, "More data are available."},
    {258, "The wait operation timed out."},
    {259, "No more data are available."},
    {267, "The directory name is not valid."},
    {317, "No text is found for this message number."},
    {534, "The result is too large for the number."},
    {995, "The operation was aborted."},
    {998, "The memory location is not accessible."},
    {1004, "The flags are not valid."},
    {1009, "The registry file is damaged: its content cannot be read."},
    {1010, "The registry key is not valid."},
    {1011, "The registry key cannot be opened."},
    {1012, "The registry key cannot be read."},
    {1013, "The registry key cannot be written."},
    {1018, "The registry key has been deleted."},
    {1113, "No mapping for the character exists in the target code page."},
    {1223, "The operation was cancelled by the user."},
    {1308,
     "The new file cannot keep the group of the file it replaces: this user is not in that group."},
    {1400, "The window handle is not valid."},
    {1460, "The operation did not finish before its time ran out."},
    {1804, "The data type is not valid."},
    {1812, "The image file holds no resource section."},
    {1813, "The resource type cannot be found in the image file."},
    {1814, "The resource name cannot be found in the image file."},
    {1815, "The resource language cannot be found in the image file."},
    {10004, "A blocking operation was interrupted."},
    {10009, "The socket handle is not valid."},
    {10013, "Access to the socket was refused."},
    {10014, "The system found a bad pointer in a socket call."},
    {10022, "A socket argument is not valid."},
    {10024, "Too many sockets are open."},
    {10035, "The socket operation would block."},
    {10036, "A blocking socket operation is in progress."},
    {10038, "The operation was tried on something that is not a socket."},
    {10040, "The message is larger than the buffer."},
    {10048, "The socket address is already in use."},
    {10049, "The requested address is not valid here."},
    {10050, "The network is down."},
    {10051, "The network cannot be reached."},
    {10052, "The connection was dropped on reset."},
    {10053, "The connection was aborted by this computer."},
    {10054, "The connection was reset by the remote host."},
    {10055, "No buffer space is available for the socket."},
    {10056, "The socket is already connected."},
    {10057, "The socket is not connected."},
    {10058, "The socket has been shut down."},
    {10060, "The connection attempt timed out."},
    {10061, "The remote computer refused the connection."},
    {10064, "The remote host is down."},
    {10065, "The remote host cannot be reached."},
    {10091, "The network subsystem is not ready."},
    {10093, "The socket library has not been started."},
    {10101, "The remote side closed the connection."},
    {11001, "The host is not known."},
    {11002, "The host name lookup failed for now; try again later."},
    {11004, "The name is valid but has no data of the requested type."},
};

// Linear search; nullptr when no row has the code, which the caller reports as
// ERROR_MR_MID_NOT_FOUND.
const char* FindText(DWORD code) {
  for (const SysText& t : kTexts)
    if (t.code == code) return t.text;
  return nullptr;
}

bool KnownLanguage(DWORD languageId) {
  // Only the low 10 bits, the primary language, are compared, so any sublanguage passes: 0x040E
  // and 0x080E both give 0x0E, Hungarian.
  switch (languageId & 0x3FF) {  // primary language
    case 0x00:                   // neutral or the user's default
    case 0x07:                   // German
    case 0x09:                   // English
    case 0x0E:                   // Hungarian
      return true;
    default: return false;
  }
}

}  // namespace

// The source and argument parameters are not read: every text comes from kTexts, and inserts are
// never expanded whatever the flags say.
DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD languageId, char* buffer,
                     DWORD size, void*) {
  // Only system-table requests are served, and both output modes write through buffer, so it must
  // not be null.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The language is checked before the code, so an unknown language fails even for a code that has
  // a text.
  if (!KnownLanguage(languageId)) {
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return 0;
  }
  const char* text = FindText(messageId);
  if (text == nullptr) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  // len counts the "\r\n" but not the NUL, and it is the value returned. For "Access is denied."
  // (17 characters), len is 19 and the copy takes 20 bytes.
  size_t len = std::strlen(text) + 2;  // with the "\r\n" ending
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // One byte beyond len holds the NUL; the block must be released with LocalFree.
    char* block = static_cast<char*>(std::malloc(len + 1));
    if (block == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(block, text, len - 2);
    // Copying 3 bytes brings the string literal's NUL along, so the text ends in "\r\n" and is
    // terminated.
    std::memcpy(block + len - 2, "\r\n", 3);
    // In this mode buffer receives the block's address, not text, and size is not consulted.
    std::memcpy(buffer, &block, sizeof block);
  } else {
    // The caller's buffer must also hold the NUL: for "Access is denied." size must be at least
    // 20, and 19 fails with ERROR_INSUFFICIENT_BUFFER.
    if (size < len + 1) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, text, len - 2);
    std::memcpy(buffer + len - 2, "\r\n", 3);
  }
  // Success clears the last error, so callers can test it as well as the return value.
  SetLastError(ERROR_SUCCESS);
  return DWORD(len);
}

// Pairs with the malloc in FormatMessageA; returns nullptr, so a caller can test the result for
// success.
void* LocalFree(void* block) {
  std::free(block);
  return nullptr;
}
