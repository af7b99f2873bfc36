#ifndef QESUTILS_QESRESSTRING_H_
#define QESUTILS_QESRESSTRING_H_

#include <map>
#include <string>

#include "Platform/wintypes.h"

// Texts of the message table by id. An in-memory table of texts per language
// (upper-case names) is consulted first; this program never fills it.
typedef std::map<UINT, std::map<std::string, std::string>> QesStringTable;

// 0 on success (out = the text), else the Windows error (out unchanged). A
// null module means the executable. stripAmpersands drops each '&' and keeps
// the character after it.
DWORD LoadStringText(UINT id, HINSTANCE module, std::string& out, bool stripAmpersands);
DWORD LoadResString(UINT id, HINSTANCE module, std::string& out, bool stripAmpersands,
                    const std::string& language);

std::string GetResString(UINT id, HINSTANCE module, bool throwOnError, bool stripAmpersands,
                         const std::string& language);
std::string GetResString(UINT id, const std::string& defaultText, HINSTANCE module,
                         bool throwOnError, bool stripAmpersands, const std::string& language);
std::string GetResString(UINT id, const std::string& moduleName, bool throwOnError,
                         bool stripAmpersands, const std::string& language);
std::string GetResString(UINT id, const std::string& defaultText, const std::string& moduleName,
                         bool throwOnError, bool stripAmpersands, const std::string& language);
std::string GetResString(UINT id, const std::string& language, bool stripAmpersands,
                         bool throwOnError);
std::string GetResString(UINT id, const std::string& defaultText, const std::string& language,
                         bool stripAmpersands, bool throwOnError);

// The three-letter name of the user's default language (HUN), worked out on
// first use; an empty result is tried again next time.
const std::string& GetDefaultLanguage();
void SetStringTable(const std::string& language, const QesStringTable& texts);

#endif  // QESUTILS_QESRESSTRING_H_
