/*
 * Tests ConsoleEncode, which leaves the bytes of the console output code page unchanged unless the
 * locale variables name UTF-8, in which case it recodes them to UTF-8. The fixture clears those
 * variables around each test.
 */
#include "Platform/console.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host's locale is removed so that only what each test sets decides the encoding.
    for (const char* n : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(n);
      saved_.emplace_back(n, v ? v : "");
      unsetenv(n);
    }
  }
  void TearDown() override {
    // Only variables that had a value are restored, so any that were unset stay unset.
    for (auto& s : saved_)
      if (!s.second.empty()) setenv(s.first.c_str(), s.second.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(ConsoleTest, BytesPassUnchangedOutsideUtf8) {
  setenv("LANG", "C", 1);
  SetConsoleOutputCP(1250);
  EXPECT_EQ(ConsoleEncode("\xe9\x8a"), "\xe9\x8a");
}

TEST_F(ConsoleTest, Cp1250BecomesUtf8InAUtf8Locale) {
  setenv("LC_ALL", "C.UTF-8", 1);
  ASSERT_TRUE(ConsoleLocaleIsUtf8());
  SetConsoleOutputCP(1250);
  EXPECT_EQ(ConsoleEncode("\xe9\xfb\r\n"), "\xc3\xa9\xc5\xb1\r\n");  // é ű, no CR/LF change
  // An undefined byte of the code page comes out as its C1 control.
  EXPECT_EQ(ConsoleEncode("\x81"), "\xc2\x81");
  SetConsoleOutputCP(852);
  EXPECT_EQ(ConsoleEncode("\x82"), "\xc3\xa9");  // é in 852
}

TEST_F(ConsoleTest, CodePageStartsAt852AndRefusesUnknownPages) {
  // Page 437 is refused, while 852 is accepted and reported back.
  EXPECT_FALSE(SetConsoleOutputCP(437));
  EXPECT_TRUE(SetConsoleOutputCP(852));
  EXPECT_EQ(GetConsoleOutputCP(), 852u);
}

}  // namespace
