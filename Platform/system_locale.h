#ifndef PLATFORM_SYSTEM_LOCALE_H_
#define PLATFORM_SYSTEM_LOCALE_H_

// The C library's own locales, looked at without switching the process
// locale: nothing here calls setlocale, so the classic "C" conventions hold
// in the whole program.

#include <string>

// Whether the system has the locale name for every category; *resolved
// then receives the name the system gives its character types.
bool ResolveSystemLocale(const char* name, std::string* resolved);

// Whether the charset of the named locale's character types is UTF-8; an
// unknown name is not.
bool SystemLocaleIsUtf8(const char* name);

#endif  // PLATFORM_SYSTEM_LOCALE_H_
