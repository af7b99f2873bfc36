#include "Platform/console.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
  if (!ConsoleLocaleIsUtf8() || g_outputCp == 65001 || bytes.empty()) return bytes;
  iconv_t cd = iconv_open("UTF-8", CharsetOf(g_outputCp));
  if (cd == iconv_t(-1)) return bytes;
  std::string out;
  out.resize(bytes.size() * 4);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* dst = &out[0];
  size_t dstLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &dst, &dstLeft) != size_t(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    // A byte the code page leaves undefined: put out its C1 control.
    unsigned char b = static_cast<unsigned char>(*in);
    if (dstLeft < 2) break;
    *dst++ = char(0xC0 | (b >> 6));
    *dst++ = char(0x80 | (b & 0x3F));
    dstLeft -= 2;
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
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
