#ifndef PLATFORM_CODEPAGE_H_
#define PLATFORM_CODEPAGE_H_

// Code-page conversion on glibc iconv, with the rules Windows applies where
// iconv stops:
// - the ANSI code page (CP_ACP, CP_THREAD_ACP) is 1250, the OEM one 852;
// - the code pages offered are UTF-8 (65001) and the single-byte pages 437,
//   850, 852, 855, 857, 866, 1250-1258 and 28591-28599 (ISO 8859-n); any
//   other number fails with ERROR_INVALID_PARAMETER;
// - to wide text: an invalid UTF-8 sequence becomes U+FFFD, a byte a
//   single-byte page leaves undefined (0x81, 0x83, 0x88, 0x90, 0x98 of 1250)
//   becomes the C1 control of the same value;
// - from wide text: a character the page lacks becomes the default
//   character ('?' unless one is given) and sets *usedDefaultChar; a C1
//   control whose byte the page leaves undefined goes back to that byte; an
//   unpaired surrogate becomes U+FFFD in UTF-8;
// - MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS turn a substitution into
//   the failure ERROR_NO_UNICODE_TRANSLATION.
// Wide text is UTF-16 in char16_t. A length of -1 means up to and including
// the terminating zero. A destination size of 0 asks for the size needed; a
// destination that is too small fails with ERROR_INSUFFICIENT_BUFFER and
// receives nothing. Every failure returns 0 and sets the last error.

#include <string>
#include <string_view>

#include "Platform/wintypes.h"

enum : UINT {
  CP_MACCP = 2,
  CP_THREAD_ACP = 3,
};

enum : DWORD {
  MB_PRECOMPOSED = 0x1,
  MB_ERR_INVALID_CHARS = 0x8,
  WC_ERR_INVALID_CHARS = 0x80,
  WC_NO_BEST_FIT_CHARS = 0x400,
};

UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT codePage);

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, char16_t* dst,
                        int dstLen);
// For UTF-8, defaultChar and usedDefaultChar must be null.
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen, char* dst,
                        int dstLen, const char* defaultChar, BOOL* usedDefaultChar);

// A whole text from one code page to another through wide text. strict makes
// every substitution (an invalid sequence, a character the target lacks) a
// failure. False on failure, with the last error set and *out unspecified.
bool ConvertText(const std::string& in, UINT fromCodePage, UINT toCodePage, bool strict,
                 std::string* out);

// How many bytes s begins with that are ASCII (below 0x80).
size_t AsciiLength(std::string_view s);

// Whether s is well-formed UTF-8 throughout, as strict conversion from
// UTF-8 would take it; checked in place, without converting.
bool IsUtf8(std::string_view s);

#endif  // PLATFORM_CODEPAGE_H_
