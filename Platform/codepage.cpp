/*
 * Converts between code pages and UTF-16 on top of iconv, with the substitutions for invalid input
 * done by hand wherever iconv stops. IconvName maps a code page to an iconv name, Converter wraps
 * one conversion descriptor, and Decode and Encode loop over Converter::Run, writing one
 * replacement at each stop and resuming after the bad input. MultiByteToWideChar,
 * WideCharToMultiByte and ConvertText check arguments, run Decode and/or Encode into a temporary
 * string, then size-check and copy the result. AsciiLength and IsUtf8 inspect bytes in place
 * without iconv.
 */
#include "Platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Platform/last_error.h"

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
// UTF-16 in native byte order, so the bytes iconv writes can be read directly as char16_t values.
const char kWide[] = "UTF-16BE";
#else
const char kWide[] = "UTF-16LE";
#endif

const char16_t kReplacement = 0xFFFD;

// Maps the pseudo code pages to real ones before any name lookup; other numbers pass through
// unchanged.
UINT Resolve(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP) return 1250;
  if (codePage == CP_OEMCP) return 852;
  return codePage;
}

// The iconv name of a code page, empty for one this layer does not offer.
std::string IconvName(UINT codePage) {
  // For example 28592 gives "ISO-8859-2", and CP_ACP resolves to 1250 and gives "CP1250".
  const UINT cp = Resolve(codePage);
  char name[24];
  if (cp == CP_UTF8) return "UTF-8";
  if (cp == 437 || cp == 850 || cp == 852 || cp == 855 || cp == 857 || cp == 866 ||
      (cp >= 1250 && cp <= 1258)) {
    std::snprintf(name, sizeof name, "CP%u", cp);
    return name;
  }
  if (cp >= 28591 && cp <= 28599) {
    std::snprintf(name, sizeof name, "ISO-8859-%u", cp - 28590);
    return name;
  }
  return std::string();
}

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open returns (iconv_t)-1 on failure, so the destructor closes the descriptor only when
  // opening succeeded.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as far as it can; false with errno set where it stopped.
  bool Run(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
    // iconv takes a non-const input pointer; it only advances it, and the new position is copied
    // back so callers see where conversion stopped.
    char* src = const_cast<char*>(*in);
    const size_t r = iconv(cd_, &src, inLeft, out, outLeft);
    *in = src;
    return r != size_t(-1);
  }

 private:
  iconv_t cd_;
};

// True when the single-byte page gives no character for byte b.
bool IsUndefinedByte(const std::string& page, unsigned char b) {
  // Converts the lone byte to UTF-16; a failure means the page gives no character for that byte.
  Converter cv(kWide, page.c_str());
  if (!cv.ok()) return false;
  const char in[1] = {char(b)};
  const char* src = in;
  size_t inLeft = 1;
  char16_t unit;
  char* dst = reinterpret_cast<char*>(&unit);
  size_t outLeft = sizeof unit;
  return !cv.Run(&src, &inLeft, &dst, &outLeft);
}

// Bytes of an invalid UTF-8 sequence to replace by one U+FFFD: the lead and
// the continuation bytes that could still have belonged to it.
size_t InvalidUtf8Length(const unsigned char* p, size_t left) {
  size_t expected = 1;
  if (p[0] >= 0xC2 && p[0] <= 0xDF)
    expected = 2;
  else if (p[0] >= 0xE0 && p[0] <= 0xEF)
    expected = 3;
  else if (p[0] >= 0xF0 && p[0] <= 0xF4)
    expected = 4;
  size_t n = 1;
  while (n < expected && n < left && (p[n] & 0xC0) == 0x80) ++n;
  return n;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Sets the last error and returns false, so callers can write `return Fail(...)`.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

bool Decode(UINT codePage, DWORD flags, const char* src, size_t len, std::u16string* out) {
  const std::string page = IconvName(codePage);
  if (page.empty()) return Fail(ERROR_INVALID_PARAMETER);
  Converter cv(kWide, page.c_str());
  if (!cv.ok()) return Fail(ERROR_INVALID_PARAMETER);
  const bool utf8 = Resolve(codePage) == CP_UTF8;
  // No byte of these pages yields more than one UTF-16 unit per byte.
  out->assign(len, u'\0');
  char* dst = reinterpret_cast<char*>(&(*out)[0]);
  size_t outLeft = len * sizeof(char16_t);
  const char* in = src;
  size_t inLeft = len;
  while (!cv.Run(&in, &inLeft, &dst, &outLeft)) {
    // Only an invalid sequence (EILSEQ) or one cut short at the end (EINVAL) gets a substitution;
    // any other stop, or no room for the replacement unit, fails.
    if ((errno != EILSEQ && errno != EINVAL) || outLeft < sizeof(char16_t))
      return Fail(ERROR_INVALID_PARAMETER);
    if (flags & MB_ERR_INVALID_CHARS) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    // On a single-byte page the undefined byte becomes the unit of the same value, such as U+0081
    // for byte 0x81, which Encode maps back.
    const char16_t unit = utf8 ? kReplacement : char16_t(p[0]);
    const size_t skip = utf8 ? InvalidUtf8Length(p, inLeft) : 1;
    std::memcpy(dst, &unit, sizeof unit);
    dst += sizeof unit;
    outLeft -= sizeof unit;
    in += skip;
    inLeft -= skip;
  }
  out->resize(out->size() - outLeft / sizeof(char16_t));
  return true;
}

bool Encode(UINT codePage, DWORD flags, const char16_t* src, size_t len, const char* defaultChar,
            BOOL* usedDefaultChar, std::string* out) {
  const std::string page = IconvName(codePage);
  if (page.empty()) return Fail(ERROR_INVALID_PARAMETER);
  const bool utf8 = Resolve(codePage) == CP_UTF8;
  // A default character cannot be used for UTF-8, so passing one is refused before any conversion.
  if (utf8 && (defaultChar != nullptr || usedDefaultChar != nullptr))
    return Fail(ERROR_INVALID_PARAMETER);
  Converter cv(page.c_str(), kWide);
  if (!cv.ok()) return Fail(ERROR_INVALID_PARAMETER);
  if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
  // At most three UTF-8 bytes per UTF-16 unit; one byte for a single-byte page.
  out->assign(len * 3, '\0');
  char* dst = &(*out)[0];
  size_t outLeft = out->size();
  const char* in = reinterpret_cast<const char*>(src);
  size_t inLeft = len * sizeof(char16_t);
  while (!cv.Run(&in, &inLeft, &dst, &outLeft)) {
    // Three bytes are the most one substitution writes (U+FFFD in UTF-8); with less room left the
    // call fails.
    if ((errno != EILSEQ && errno != EINVAL) || outLeft < 3) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & WC_ERR_INVALID_CHARS) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    char16_t unit;
    std::memcpy(&unit, in, sizeof unit);
    size_t units = 1;
    // A valid pair that still failed to convert is skipped as one character, so it yields one
    // default byte rather than two.
    if (IsHighSurrogate(unit) && inLeft >= 2 * sizeof unit) {
      char16_t next;
      std::memcpy(&next, in + sizeof unit, sizeof next);
      if (IsLowSurrogate(next)) units = 2;
    }
    if (utf8) {
      std::memcpy(dst, "\xEF\xBF\xBD", 3);
      dst += 3;
      outLeft -= 3;
    } else {
      char byte;
      // Restores the bytes Decode turned into C1 controls: a unit 0x80-0x9F whose byte the page
      // leaves undefined is written as that byte.
      if (unit >= 0x80 && unit <= 0x9F && IsUndefinedByte(page, static_cast<unsigned char>(unit))) {
        byte = char(unit);
      } else {
        byte = defaultChar != nullptr ? *defaultChar : '?';
        if (usedDefaultChar != nullptr) *usedDefaultChar = TRUE;
      }
      *dst++ = byte;
      --outLeft;
    }
    in += units * sizeof unit;
    inLeft -= units * sizeof unit;
  }
  out->resize(out->size() - outLeft);
  return true;
}

bool CheckArgs(const void* src, int srcLen, const void* dst, int dstLen) {
  // A length of 0 or below -1 is refused; a null destination is allowed only with size 0, the
  // query for the size needed.
  if (src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dst == nullptr && dstLen > 0))
    return Fail(ERROR_INVALID_PARAMETER);
  return true;
}

}  // namespace

UINT GetACP() { return 1250; }

UINT GetOEMCP() { return 852; }

BOOL IsValidCodePage(UINT codePage) {
  // The pseudo pages resolve to real ones in conversions but are not themselves reported as valid.
  if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP) return FALSE;
  return IconvName(codePage).empty() ? FALSE : TRUE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, char16_t* dst,
                        int dstLen) {
  if (!CheckArgs(src, srcLen, dst, dstLen)) return 0;
  // With -1 the terminating zero is counted, so the result includes a zero unit.
  const size_t len = srcLen == -1 ? std::strlen(src) + 1 : size_t(srcLen);
  std::u16string wide;
  if (!Decode(codePage, flags, src, len, &wide)) return 0;
  // A size query returns the length without writing anything.
  if (dstLen == 0) return int(wide.size());
  // A buffer that is too small receives nothing at all.
  if (wide.size() > size_t(dstLen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, wide.data(), wide.size() * sizeof(char16_t));
  return int(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen, char* dst,
                        int dstLen, const char* defaultChar, BOOL* usedDefaultChar) {
  if (!CheckArgs(src, srcLen, dst, dstLen)) return 0;
  size_t len = size_t(srcLen);
  if (srcLen == -1) {
    len = 0;
    while (src[len] != u'\0') ++len;
    ++len;
  }
  std::string bytes;
  if (!Encode(codePage, flags, src, len, defaultChar, usedDefaultChar, &bytes)) return 0;
  if (dstLen == 0) return int(bytes.size());
  if (bytes.size() > size_t(dstLen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, bytes.data(), bytes.size());
  return int(bytes.size());
}

bool ConvertText(const std::string& in, UINT fromCodePage, UINT toCodePage, bool strict,
                 std::string* out) {
  std::u16string wide;
  // No default character is passed, so a UTF-8 target is accepted; without strict, replacements
  // happen in both steps.
  if (!Decode(fromCodePage, strict ? DWORD(MB_ERR_INVALID_CHARS) : DWORD(0), in.data(), in.size(),
              &wide))
    return false;
  return Encode(toCodePage, strict ? DWORD(WC_ERR_INVALID_CHARS) : DWORD(0), wide.data(),
                wide.size(), nullptr, nullptr, out);
}

size_t AsciiLength(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  // Most of most texts: eight bytes at a time.
  for (uint64_t word; n - i >= sizeof word; i += sizeof word) {
    memcpy(&word, p + i, sizeof word);
    // The mask tests the top bit of all eight bytes; at the first word holding a non-ASCII byte,
    // the byte loop below finds its exact position.
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Well-formed UTF-8 as the strict converter takes it: no overlong form, no
// surrogate, nothing above U+10FFFF, no sequence cut short. Checked in place,
// since converting a large file only to learn this costs several times its
// size.
bool IsUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned c = p[i];
    if (c < 0x80) {
      i += AsciiLength(s.substr(i));
      continue;
    }
    size_t len;
    // The lead byte narrows the second byte's range: E0 needs A0-BF (no overlong form), ED needs
    // 80-9F (no surrogate), F0 needs 90-BF and F4 needs 80-8F (nothing above U+10FFFF).
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // Checking the remaining length first keeps the reads of a cut-short sequence inside the text.
    if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}
