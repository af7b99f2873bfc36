/*
 * Checks conversions among code-page text, UTF-16 and UTF-8: the MultiByteToWide and
 * WideToMultiByte primitives, ConvertCodePage between two pages, and the Ansi, Utf8 and Wide
 * helpers that write into strings, QesBuf and new[] blocks. One Hungarian phrase is held in three
 * forms, and each test converts one form into another and compares. With the last flag false a
 * failure returns 0 or a copy; with it true it raises QesExceptSys.
 */
#include "QesUtils/QesCodePage.h"

#include <gtest/gtest.h>

#include <string>

#include "QesUtils/QesBuf.h"
#include "QesUtils/QesWinUtils.h"
#include "tests/Raised.h"

namespace {

const char kAnsi[] = "Árvíztűrő tükörfúrógép";
const char kUtf8[] =
    "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p";
const char16_t kWide[] = u"\u00c1rv\u00edzt\u0171r\u0151 t\u00fck\u00f6rf\u00far\u00f3g\u00e9p";

TEST(CodePageFormsTest, Primitives) {
  char16_t* wide = nullptr;
  // Counts include the terminator: the result equals the element count of kWide, its null
  // included.
  EXPECT_EQ(MultiByteToWide(kAnsi, 0, &wide, true), int(sizeof kWide / sizeof kWide[0]));
  EXPECT_EQ(std::u16string(wide), kWide);
  char* back = nullptr;
  EXPECT_EQ(WideToMultiByte(wide, &back, 65001, true), int(sizeof kUtf8));
  EXPECT_STREQ(back, kUtf8);
  delete[] wide;
  delete[] back;
  // With a null output pointer the call returns 0.
  EXPECT_EQ(MultiByteToWide("x", 0, nullptr, true), 0);
}

TEST(CodePageFormsTest, PrimitiveFailures) {
  char16_t* wide = reinterpret_cast<char16_t*>(1);
  // Code page 12345 is refused: without raising the output is set to null and 0 is returned, and
  // with raising the QesExceptSys carries code 87 and the place it was raised.
  EXPECT_EQ(MultiByteToWide("x", 12345, &wide, false), 0);
  EXPECT_EQ(wide, nullptr);
  {
    const QesExceptSys e = Raised<QesExceptSys>([&] { MultiByteToWide("x", 12345, &wide, true); });
    EXPECT_EQ(e.GetCode(), 87);
    EXPECT_EQ(e.GetPos().GetLine(), 375);
  }
  char* out = nullptr;
  {
    const QesExceptSys e = Raised<QesExceptSys>([&] { WideToMultiByte(u"x", &out, 12345, true); });
    EXPECT_EQ(e.GetPos().GetLine(), 410);
  }
}

TEST(CodePageFormsTest, ConvertCodePage) {
  char* out = nullptr;
  EXPECT_EQ(ConvertCodePage(kAnsi, 1250, &out, 65001, true), int(sizeof kUtf8));
  EXPECT_STREQ(out, kUtf8);
  delete[] out;
  // 1250 to 852: the same letters, other bytes.
  EXPECT_EQ(ConvertCodePage("\xE1\xF5", 1250, &out, 852, true), 3);
  EXPECT_STREQ(out, "\xA0\x8B");
  delete[] out;
  // An unknown target: a copy of the source, or the system error.
  EXPECT_EQ(ConvertCodePage("abc", 1250, &out, 12345, false), 4);
  EXPECT_STREQ(out, "abc");
  delete[] out;
  {
    const QesExceptSys e =
        Raised<QesExceptSys>([&] { ConvertCodePage("abc", 1250, &out, 12345, true); });
    EXPECT_EQ(e.GetCode(), 87);
    EXPECT_EQ(e.GetPos().GetLine(), 454);
  }
  EXPECT_EQ(out, nullptr);
}

TEST(CodePageFormsTest, Utf8AndAnsi) {
  EXPECT_EQ(Utf8ToAnsi(kUtf8, true), kAnsi);
  EXPECT_EQ(AnsiToUtf8(kAnsi, true), kUtf8);
  std::string out = "old";
  EXPECT_TRUE(Utf8ToAnsi(std::string(kUtf8), out, true));
  EXPECT_EQ(out, kAnsi);
  QesBuf buf;
  EXPECT_TRUE(AnsiToUtf8(kAnsi, buf, true));
  // buf.Size() equals sizeof kUtf8, so the QesBuf keeps the terminating null as well.
  EXPECT_EQ(buf.Size(), sizeof kUtf8);
  EXPECT_STREQ(buf.Data(), kUtf8);
  EXPECT_TRUE(Utf8ToAnsi(kUtf8, buf, true));
  EXPECT_STREQ(buf.Data(), kAnsi);
  char* block = nullptr;
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC", &block, true), 2);  // the euro sign is 0x80 in 1250
  EXPECT_STREQ(block, "\x80");
  delete[] block;
  // A character 1250 lacks becomes '?'.
  EXPECT_EQ(Utf8ToAnsi("a\xE4\xB8\xAD"
                       "b",
                       true),
            "a?b");
}

TEST(CodePageFormsTest, WideAndAnsi) {
  EXPECT_EQ(AnsiToWide(std::string(kAnsi), true), kWide);
  EXPECT_EQ(WideToAnsi(std::u16string(kWide), true), kAnsi);
  QesBuf buf;
  EXPECT_TRUE(AnsiToWide("abc", buf, true));
  // Three characters and a terminator at two bytes each make 8 bytes.
  EXPECT_EQ(buf.Size(), 8u);
  EXPECT_EQ(buf.Data()[0], 'a');
  EXPECT_TRUE(WideToAnsi(u"xy", buf, true));
  EXPECT_EQ(buf.Size(), 3u);
  EXPECT_STREQ(buf.Data(), "xy");
  std::u16string wide = u"old";
  EXPECT_TRUE(AnsiToWide(std::string("q"), wide, true));
  EXPECT_EQ(wide, u"q");
  std::string narrow;
  EXPECT_TRUE(WideToAnsi(std::u16string(u"\u4e2d!"), narrow, true));
  EXPECT_EQ(narrow, "?!");
  char16_t* block = nullptr;
  EXPECT_EQ(AnsiToWide("ab", &block, true), 3);
  delete[] block;
}

TEST(CodePageFormsTest, EveryAnsiByteRoundTrips) {
  std::string all;
  // Every byte from 1 to 255, in one string, has to come back unchanged both through UTF-8 and
  // through UTF-16.
  for (int b = 1; b < 256; ++b) all += char(b);
  const std::string utf8 = AnsiToUtf8(all, true);
  EXPECT_EQ(Utf8ToAnsi(utf8, true), all);
  EXPECT_EQ(WideToAnsi(AnsiToWide(all, true), true), all);
}

}  // namespace
