#ifndef PLATFORM_CONSOLE_H_
#define PLATFORM_CONSOLE_H_

#include <string>

#include "Platform/wintypes.h"

// The one output layer for standard output and standard error. Program text
// is single-byte text in the console output code page; when the user's locale
// charset is UTF-8 it is converted to UTF-8, otherwise the bytes pass as they
// are. Line ends are never translated.

UINT GetConsoleOutputCP();
BOOL SetConsoleOutputCP(UINT codePage);  // 1250, 852 or 65001

// Writes all of bytes to fd (1 or 2); false when the write failed.
bool ConsoleWrite(int fd, const std::string& bytes);

// Whether the charset of the user's locale (LC_ALL, then LC_CTYPE, then LANG)
// is UTF-8. Read once per call, without touching the process locale.
bool ConsoleLocaleIsUtf8();

// The bytes as ConsoleWrite would put them out.
std::string ConsoleEncode(const std::string& bytes);

#endif  // PLATFORM_CONSOLE_H_
