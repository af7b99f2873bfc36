#ifndef PLATFORM_SYSERR_TEXT_H_
#define PLATFORM_SYSERR_TEXT_H_

#include "Platform/wintypes.h"

// The system's message texts, keyed by Windows error code (socket errors
// 10004-10109 included). Texts are in our own English words and end in
// "\r\n" as the system's do; an unknown code has no text.

enum : DWORD {
  FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100,
  FORMAT_MESSAGE_IGNORE_INSERTS = 0x200,
  FORMAT_MESSAGE_FROM_SYSTEM = 0x1000,
};

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, *(char**)buffer receives a block that
// LocalFree releases. Returns the text's length, or 0 with the last error
// set (ERROR_MR_MID_NOT_FOUND for a code without text). Every language id
// reads the same texts; an id naming no language the system knows fails
// with ERROR_RESOURCE_LANG_NOT_FOUND.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     char* buffer, DWORD size, void* args);
void* LocalFree(void* block);

#endif  // PLATFORM_SYSERR_TEXT_H_
