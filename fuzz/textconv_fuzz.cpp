// Feeds arbitrary bytes to the core library's text conversions; the first
// byte picks one. Code-page and hex conversions must round-trip, the
// wildcard matcher must agree with a plain reference matcher, and number
// text must never carry an exponent and must read back as its value (the
// largest doubles as the text that stands for the largest double).
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QesUtils/QesCodePage.h"
#include "QesUtils/QesExcept.h"
#include "QesUtils/QesHex.h"
#include "QesUtils/QesNumFormat.h"
#include "QesUtils/QesStrFunc.h"
#include "QesUtils/StrVector.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

// Whole-text match by dynamic programming: '?' one character, '*' any run.
bool ReferenceMatch(const std::string& p, const std::string& t) {
  std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(t.size() + 1, 0));
  m[0][0] = 1;
  for (size_t i = 1; i <= p.size(); ++i) m[i][0] = p[i - 1] == '*' && m[i - 1][0];
  for (size_t i = 1; i <= p.size(); ++i)
    for (size_t j = 1; j <= t.size(); ++j) {
      if (p[i - 1] == '*')
        m[i][j] = m[i - 1][j] || m[i][j - 1];
      else
        m[i][j] = (p[i - 1] == '?' || p[i - 1] == t[j - 1]) && m[i - 1][j - 1];
    }
  return m[p.size()][t.size()];
}

void CodePages(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\0'));
  Check(Utf8ToAnsi(AnsiToUtf8(text, false), false) == text);
  Check(WideToAnsi(AnsiToWide(text, false), false) == text);
  // Any bytes read as UTF-8 convert to something, and that survives again.
  const std::string ansi = Utf8ToAnsi(text, false);
  Check(Utf8ToAnsi(AnsiToUtf8(ansi, false), false) == ansi);
  std::u16string wide(bytes.size() / 2, u'\0');
  std::memcpy(&wide[0], bytes.data(), wide.size() * 2);
  WideToAnsi(wide.substr(0, wide.find(u'\0')), false);
}

void Hex(const std::string& bytes) {
  Check(HexToBytes(BytesToHex(bytes), "") == bytes);
  try {
    const std::string decoded = HexToBytes(bytes, ",");
    std::string digits;
    for (char c : bytes)
      if (!std::strchr(",\r\n \t", c)) digits += char(std::toupper(static_cast<unsigned char>(c)));
    Check(BytesToHex(decoded) == digits);
  } catch (const QesExceptBase& e) {
    Check(e.GetCode() == 18);
  }
}

void Wildcards(const std::string& bytes) {
  const size_t cut = bytes.find('|');
  if (cut == std::string::npos || bytes.find('\0') != std::string::npos) return;
  const std::string pattern = bytes.substr(0, cut);
  const std::string text = bytes.substr(cut + 1);
  if (pattern.size() > 64 || text.size() > 256) return;
  Check(MatchWildcard(pattern.c_str(), text.c_str()) == ReferenceMatch(pattern, text));
}

void Numbers(const std::string& bytes) {
  if (bytes.size() < 9) return;
  double x;
  std::memcpy(&x, bytes.data() + 1, sizeof x);
  const int decimals = int(static_cast<unsigned char>(bytes[0]) % 18) - 1;
  std::string text;
  try {
    text = ToString(x, decimals, '.');
  } catch (const QesExceptBase& e) {
    Check(e.GetCode() == 10 || e.GetCode() == 11);
    return;
  }
  Check(text.find_first_of("eE") == std::string::npos);
  if (std::isnan(x) || std::fabs(x) < DBL_MIN) return;
  const double back = ToDouble(text, false);
  if (decimals != -1) return;
  // Rounded to 15 digits, the doubles nearest the edge are written as the
  // largest double's own text, which lies beyond the edge: the field layer
  // reads that text as the largest double, a plain reading as an infinity.
  if (std::isinf(back)) {
    Check(text == (x < 0 ? "-" : "") + std::string("179769313486232") + std::string(294, '0'));
    return;
  }
  Check(std::fabs(back - x) <= std::fabs(x) * 1e-14);
}

void Splitting(const std::string& bytes) {
  StrVector out;
  Split(bytes, out, ',', false, static_cast<unsigned char>(bytes[0]) % 20);
  Split(bytes, out, std::string(", "), true, static_cast<unsigned char>(bytes[0]) % 17);
  for (const std::string& line : out) (void)line;
  ExpandTabs(bytes, bytes[0] % 9, "\n");
  try {
    FromScientific(bytes, '.', nullptr);
  } catch (const QesExceptBase& e) {
    Check(e.GetCode() == 13);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: CodePages(bytes); break;
    case 1: Hex(bytes); break;
    case 2: Wildcards(bytes); break;
    case 3: Numbers(bytes); break;
    default: Splitting(bytes); break;
  }
  return 0;
}
