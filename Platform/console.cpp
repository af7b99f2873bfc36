#include "Platform/console.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/codepage.h"
#include "Platform/last_error.h"

namespace {

UINT g_outputCp = 852;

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

bool ConsoleLocaleIsUtf8() {
  locale_t loc = newlocale(LC_CTYPE_MASK, UserLocaleName(), locale_t(0));
  if (loc == locale_t(0)) return false;
  const char* cs = nl_langinfo_l(CODESET, loc);
  bool utf8 = cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
  freelocale(loc);
  return utf8;
}

std::string ConsoleEncode(const std::string& bytes) {
  if (!ConsoleLocaleIsUtf8() || g_outputCp == CP_UTF8 || bytes.empty()) return bytes;
  std::string out;
  if (!ConvertText(bytes, g_outputCp, CP_UTF8, false, &out)) return bytes;
  return out;
}

bool ConsoleWrite(int fd, const std::string& bytes) {
  std::string data = ConsoleEncode(bytes);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}
