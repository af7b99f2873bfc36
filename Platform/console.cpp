/*
 * Keeps the console output code page in a file-level variable, 852 until SetConsoleOutputCP
 * accepts one of the pages CharsetOf names. Each write goes through ConsoleEncode, which converts
 * the text from that page to UTF-8 only when the user's locale is UTF-8.
 */
#include "Platform/console.h"

#include <cstdlib>

#include "Platform/codepage.h"
#include "Platform/file.h"
#include "Platform/last_error.h"
#include "Platform/system_locale.h"

namespace {

UINT g_outputCp = 852;

// A null result is how SetConsoleOutputCP turns a page down.
const char* CharsetOf(UINT cp) {
  switch (cp) {
    case 1250: return "CP1250";
    case 852: return "CP852";
    case 65001: return "UTF-8";
    default: return nullptr;
  }
}

const char* UserLocaleName() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* n : names) {
    const char* v = std::getenv(n);
    // An empty variable counts as unset; with none set the name is "C".
    if (v != nullptr && *v != '\0') return v;
  }
  return "C";
}

}  // namespace

UINT GetConsoleOutputCP() { return g_outputCp; }

BOOL SetConsoleOutputCP(UINT codePage) {
  if (CharsetOf(codePage) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_outputCp = codePage;
  return TRUE;
}

bool ConsoleLocaleIsUtf8() { return SystemLocaleIsUtf8(UserLocaleName()); }

std::string ConsoleEncode(const std::string& bytes) {
  if (!ConsoleLocaleIsUtf8() || g_outputCp == CP_UTF8 || bytes.empty()) return bytes;
  std::string out;
  // If the conversion fails, the original bytes are written unchanged.
  if (!ConvertText(bytes, g_outputCp, CP_UTF8, false, &out)) return bytes;
  return out;
}

bool ConsoleWrite(int fd, const std::string& bytes) {
  std::string data = ConsoleEncode(bytes);
  if (FileWrite(fd, data.data(), data.size()) == ERROR_SUCCESS) return true;
  SetLastError(ERROR_WRITE_FAULT);
  return false;
}
