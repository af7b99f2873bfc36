#ifndef QESUTILS_QESCODEPAGE_H_
#define QESUTILS_QESCODEPAGE_H_

// Text between code pages: UTF-8 (65001), the ANSI code page (0, i.e.
// 1250) and wide UTF-16 text. Heap blocks include the terminator and are
// new[] blocks the caller releases with delete[]. throwOnError makes a
// failure raise the system error (QesExceptSys); otherwise it is reported
// by the result and the outputs stay as they were.

#include <string>

#include "Platform/wintypes.h"

class QesBuf;

// The primitives. Each returns the units written, terminator included, 0 on
// failure (a null out gives 0 at once).
int MultiByteToWide(const char* text, UINT codePage, char16_t** out, bool throwOnError);
int WideToMultiByte(const char16_t* text, char** out, UINT codePage, bool throwOnError);
// Through wide text. When the text cannot be converted (and nothing is
// thrown), *out is a copy of the source and the result its length plus 1.
int ConvertCodePage(const char* text, UINT fromCodePage, char** out, UINT toCodePage,
                    bool throwOnError);

int Utf8ToAnsi(const char* text, char** out, bool throwOnError);
int AnsiToUtf8(const char* text, char** out, bool throwOnError);
bool Utf8ToAnsi(const char* text, QesBuf& out, bool throwOnError);
bool AnsiToUtf8(const char* text, QesBuf& out, bool throwOnError);
bool Utf8ToAnsi(const std::string& text, std::string& out, bool throwOnError);
bool AnsiToUtf8(const std::string& text, std::string& out, bool throwOnError);
std::string Utf8ToAnsi(const std::string& text, bool throwOnError);
std::string AnsiToUtf8(const std::string& text, bool throwOnError);

int WideToAnsi(const char16_t* text, char** out, bool throwOnError);
int AnsiToWide(const char* text, char16_t** out, bool throwOnError);
// The buffer holds the text with its terminator (two bytes a wide character).
bool WideToAnsi(const char16_t* text, QesBuf& out, bool throwOnError);
bool AnsiToWide(const char* text, QesBuf& out, bool throwOnError);
bool WideToAnsi(const std::u16string& text, std::string& out, bool throwOnError);
bool AnsiToWide(const std::string& text, std::u16string& out, bool throwOnError);
std::string WideToAnsi(const std::u16string& text, bool throwOnError);
std::u16string AnsiToWide(const std::string& text, bool throwOnError);

#endif  // QESUTILS_QESCODEPAGE_H_
