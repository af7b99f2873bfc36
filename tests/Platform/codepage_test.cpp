/*
 * Tests the platform's code page conversions, MultiByteToWideChar and WideCharToMultiByte, with
 * the ANSI page set to 1250, the OEM page set to 852, and UTF-8 alongside them. ToWide and ToBytes
 * make the usual two calls: one with no buffer to learn the length, then one into a buffer of
 * exactly that length. The tests cover round trips, lengths of -1 that count the terminator,
 * default characters for unmappable text, strict flags, malformed UTF-8 and argument errors. The
 * last two tests check the in-place UTF-8 check of ConvertText against IsUtf8, and check where
 * AsciiLength stops.
 */
#include "Platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/last_error.h"

namespace {

// The result of the sizing call fixes the buffer length, and the second call must fill exactly
// that many units. When the sizing call returns zero, the function returns the marker u"<fail>"
// rather than an empty string, so a failure cannot pass for an empty result.
std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
  const int n = MultiByteToWideChar(cp, flags, bytes.data(), int(bytes.size()), nullptr, 0);
  if (n == 0) return u"<fail>";
  std::u16string w(size_t(n), u'\0');
  EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), int(bytes.size()), &w[0], n), n);
  return w;
}

// Both calls get defaultChar and usedDefault, so usedDefault ends up holding what the second call
// reported.
std::string ToBytes(UINT cp, const std::u16string& w, BOOL* usedDefault = nullptr,
                    const char* defaultChar = nullptr, DWORD flags = 0) {
  const int n =
      WideCharToMultiByte(cp, flags, w.data(), int(w.size()), nullptr, 0, defaultChar, usedDefault);
  if (n == 0) return "<fail>";
  std::string b(size_t(n), '\0');
  EXPECT_EQ(
      WideCharToMultiByte(cp, flags, w.data(), int(w.size()), &b[0], n, defaultChar, usedDefault),
      n);
  return b;
}

// The letters of the Hungarian alphabet that are not ASCII, both cases.
const char kHungarian[] = "áéíóöőúüűÁÉÍÓÖŐÚÜŰ";
const char16_t kHungarianWide[] =
    u"\u00e1\u00e9\u00ed\u00f3\u00f6\u0151\u00fa\u00fc\u0171"
    u"\u00c1\u00c9\u00cd\u00d3\u00d6\u0150\u00da\u00dc\u0170";
const char kHungarianUtf8[] =
    "\xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xB6\xC5\x91\xC3\xBA\xC3\xBC\xC5\xB1"
    "\xC3\x81\xC3\x89\xC3\x8D\xC3\x93\xC3\x96\xC5\x90\xC3\x9A\xC3\x9C\xC5\xB0";

TEST(CodePageTest, HungarianLettersRoundTrip) {
  const std::string ansi = std::string("abcxyzABCXYZ") + kHungarian;
  const std::u16string wide = u"abcxyzABCXYZ" + std::u16string(kHungarianWide);
  const std::string utf8 = std::string("abcxyzABCXYZ") + kHungarianUtf8;
  EXPECT_EQ(ToWide(CP_ACP, ansi), wide);
  EXPECT_EQ(ToWide(1250, ansi), wide);
  EXPECT_EQ(ToBytes(CP_ACP, wide), ansi);
  EXPECT_EQ(ToWide(CP_UTF8, utf8), wide);
  EXPECT_EQ(ToBytes(CP_UTF8, wide), utf8);
  // The OEM page has its own bytes for the same letters.
  const std::string oem = ToBytes(CP_OEMCP, wide);
  // Each letter takes one OEM byte, so the byte count equals the UTF-16 count: 12 ASCII letters
  // plus 18 others give 30.
  EXPECT_EQ(oem.size(), wide.size());
  EXPECT_EQ(oem.substr(0, 12), "abcxyzABCXYZ");
  EXPECT_EQ(static_cast<unsigned char>(oem[12]), 0xA0u);  // á in 852
  EXPECT_EQ(ToWide(852, oem), wide);
}

TEST(CodePageTest, TerminatorIsCountedWithMinusOne) {
  // With a length of -1 the terminator is converted and counted: "abc" gives 3 + 1 = 4, so a
  // buffer of 4 fits exactly.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  char16_t buf[4];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, buf, 4), 4);
  EXPECT_EQ(std::u16string(buf), u"abc");
  char out[4];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"abc", -1, out, 4, nullptr, nullptr), 4);
  EXPECT_STREQ(out, "abc");
}

TEST(CodePageTest, UnmappableBecomesDefaultChar) {
  BOOL used = FALSE;
  // Neither added character has a byte in the ANSI page, so each becomes '?' and used is set.
  EXPECT_EQ(ToBytes(CP_ACP, u"a\u4e2db\u00a3", &used), "a?b?");
  EXPECT_TRUE(used);
  // A call that needs no default character sets used back to false.
  EXPECT_EQ(ToBytes(CP_ACP, u"ab", &used), "ab");
  EXPECT_FALSE(used);
  EXPECT_EQ(ToBytes(CP_ACP, u"x\u4e2d", &used, "#"), "x#");
  // A surrogate pair is one character and gets one default character.
  EXPECT_EQ(ToBytes(CP_ACP, u"\U0001F600!", &used), "?!");
  // With WC_ERR_INVALID_CHARS an unmappable character makes the sizing call fail instead of being
  // replaced.
  EXPECT_EQ(ToBytes(CP_ACP, u"x\u4e2d", &used, nullptr, WC_ERR_INVALID_CHARS), "<fail>");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePageTest, UndefinedAnsiBytesMapToC1Controls) {
  const std::string undefined = "\x81\x83\x88\x90\x98";
  const std::u16string c1 = u"\u0081\u0083\u0088\u0090\u0098";
  // Bytes the page leaves undefined map to the C1 control of the same value, in both directions,
  // without using the default character.
  EXPECT_EQ(ToWide(1250, undefined), c1);
  BOOL used = FALSE;
  EXPECT_EQ(ToBytes(1250, c1, &used), undefined);
  EXPECT_FALSE(used);
  // A C1 control whose byte the page does define has no byte of its own.
  EXPECT_EQ(ToBytes(852, u"\u0081", &used), "?");
  EXPECT_TRUE(used);
  // MB_ERR_INVALID_CHARS rejects such a byte instead of mapping it.
  EXPECT_EQ(ToWide(1250, "\x81", MB_ERR_INVALID_CHARS), u"<fail>");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePageTest, InvalidUtf8BecomesReplacementChar) {
  struct Case {
    std::string in;
    std::u16string want;
  } cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"a\xE2\x82"
       "b",
       u"a\uFFFDb"},  // truncated sequence
      {"a\xC0\xAF"
       "b",
       u"a\uFFFD\uFFFDb"},      // overlong form
      {"\xE2\x82", u"\uFFFD"},  // truncated at the end
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  // A truncated sequence yields one U+FFFD in all, while each byte of an overlong form yields its
  // own.
  for (const Case& c : cases) EXPECT_EQ(ToWide(CP_UTF8, c.in), c.want) << c.in;
  EXPECT_EQ(ToWide(CP_UTF8, "a\xFF", MB_ERR_INVALID_CHARS), u"<fail>");
}

TEST(CodePageTest, LoneSurrogateBecomesReplacementInUtf8) {
  // A lone high surrogate between two letters becomes the three-byte UTF-8 form of U+FFFD.
  const std::u16string lone = {u'a', char16_t(0xD800), u'b'};
  EXPECT_EQ(ToBytes(CP_UTF8, lone),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(CodePageTest, UnknownCodePageIsInvalidParameter) {
  for (UINT cp : {2u, 42u, 932u, 1200u, 65000u, 12345u}) {
    // The error code is cleared first, so the check below proves that this call set it.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(cp, 0, "a", -1, nullptr, 0), 0) << cp;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << cp;
    EXPECT_EQ(WideCharToMultiByte(cp, 0, u"a", -1, nullptr, 0, nullptr, nullptr), 0) << cp;
    EXPECT_FALSE(IsValidCodePage(cp));
  }
  EXPECT_TRUE(IsValidCodePage(1250));
  EXPECT_TRUE(IsValidCodePage(65001));
  EXPECT_EQ(GetACP(), 1250u);
  EXPECT_EQ(GetOEMCP(), 852u);
}

TEST(CodePageTest, ArgumentErrors) {
  char16_t w[2];
  SetLastError(0);
  // "abc" with a length of -1 needs 4 units, so a buffer of 2 gives 0 and
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 2), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // A source length of zero is an invalid parameter, not an empty conversion.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  BOOL used;
  // For UTF-8, passing any usedDefault pointer is an invalid parameter.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, nullptr, 0, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  char b[1];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", 2, b, 1, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace

// The in-place check says what strict conversion from UTF-8 says.
TEST(CodePageTest, Utf8CheckAgreesWithStrictConversion) {
  const char* const cases[] = {
      "",
      "plain",
      "\xC3\xA1rv\xC3\xADz",  // well-formed
      "\xF0\x9F\x98\x80",     // above the BMP
      "\xC3",
      "\xE2\x82",
      "\xF0\x9F\x98",  // cut short
      "\xC0\xAF",
      "\xE0\x80\xAF",
      "\xF0\x80\x80\xAF",  // overlong
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\x80",
      "\xFF",
      "\xE1\x9E",  // stray bytes; code page 1250 text
  };
  // Each also within ASCII, which is checked a word at a time: at every
  // offset of a word and followed by whole words.
  for (const char* c : cases) {
    // Prefixes of 0 to 9 letters move each case across every byte offset of a word. The 17 bytes
    // that follow fill at least two whole words.
    for (size_t before = 0; before <= 9; ++before) {
      const std::string text = std::string(before, 'a') + c + std::string(17, 'z');
      std::string out;
      EXPECT_EQ(ConvertText(text, CP_UTF8, CP_UTF8, true, &out), IsUtf8(text)) << text;
    }
    std::string out;
    // The bare case is checked too, including the empty one, with nothing before or after it.
    EXPECT_EQ(ConvertText(c, CP_UTF8, CP_UTF8, true, &out), IsUtf8(c)) << c;
  }
}

TEST(CodePageTest, AsciiLengthEndsAtTheFirstByteAbove7F) {
  const struct {
    std::string text;
    size_t length;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xE1", 0},
      {"abcdefgh", 8},
      {"abcdefg\xE1zzzzzzzz", 7},
      {"abcdefgh\xE1", 8},
      {"abcdefghijklmno\x80z", 15},
      {std::string("a\0b", 3), 3},
  };
  // A NUL counts as ASCII, so "a\0b" gives 3. A byte above 0x7F within the first word stops the
  // count there, at 7.
  for (const auto& c : cases) EXPECT_EQ(AsciiLength(c.text), c.length) << c.text;
}
