/*
 * Tests the byte rotation that a RotCoder applies per key digit, and where its default key comes
 * from. Each byte of a buffer is rotated right by the key digit at its position, the key repeating
 * along the buffer, and Decode reverses Encode. The default key is read from the "rotcoderkey"
 * value of the registry file that QE_REGISTRY names, falling back to the built-in eight digits.
 */
#include "QesCliStl/RotCoder.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/Platform/TempDir.h"

namespace {

// Every test reads the registry of its own temporary directory.
class RotCoderTest : public ::testing::Test {
 protected:
  // A test that never calls WriteRegistry leaves no file at this path, so the setting falls back
  // to the built-in key.
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    registry_ = tmp_ / "registry.reg";
    setenv("QE_REGISTRY", registry_.c_str(), 1);
  }
  // Clearing the variable keeps it from pointing later tests at this fixture's directory.
  void TearDown() override { unsetenv("QE_REGISTRY"); }
  // Each call replaces the whole file: the editor header, then the client section, then the given
  // value lines.
  void WriteRegistry(const std::string& values) {
    std::ofstream out(registry_, std::ios::binary);
    out << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QeDbClients]\r\n"
        << values;
  }

  TempDir tmp_;
  std::string registry_;
};

std::string Encoded(RotCoder& coder, std::string text) {
  coder.Encode(unsigned(text.size()), &text[0]);
  return text;
}

TEST_F(RotCoderTest, RotatesEachByteByItsKeyDigit) {
  // The key repeats, so the fourth byte takes digit 1 again: 0x02 right by 1 gives 0x01.
  RotCoder coder(3, "120");
  // 0x81 right by 1 -> 0xC0; 0x03 right by 2 -> 0xC0; digit 0 leaves 0x5A.
  EXPECT_EQ(Encoded(coder, "\x81\x03\x5A\x02"), "\xC0\xC0\x5A\x01");
}

// Covers every non-zero byte, checking that no encoded byte becomes zero.
TEST_F(RotCoderTest, DecodeUndoesEncodeAndNonZeroStaysNonZero) {
  RotCoder coder;
  ASSERT_EQ(coder.GetKeyLength(), 8);
  std::string all;
  for (int c = 1; c < 256; ++c) all += char(c);
  std::string text = all;
  coder.Encode(unsigned(text.size()), &text[0]);
  EXPECT_NE(text, all);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  coder.Decode(unsigned(text.size()), &text[0]);
  EXPECT_EQ(text, all);
}

TEST_F(RotCoderTest, DigitsZeroAndEightAndNoKeyLeaveBytes) {
  RotCoder eight(2, "08");
  EXPECT_EQ(Encoded(eight, "AbCd"), "AbCd");
  RotCoder nine(1, "9");
  RotCoder one(1, "1");
  // A digit of 9 rotates like 1, as rotating eight bits by 8 leaves them unchanged.
  EXPECT_EQ(Encoded(nine, "AbCd"), Encoded(one, "AbCd"));
  // A length of 0 keeps no key even though text is given.
  RotCoder none(0, "123");
  EXPECT_EQ(none.GetKey(), nullptr);
  EXPECT_EQ(Encoded(none, "AbCd"), "AbCd");
  RotCoder null(4, nullptr);
  EXPECT_EQ(Encoded(null, "AbCd"), "AbCd");
}

TEST_F(RotCoderTest, SetKeyCopiesAtMostTheKeyText) {
  RotCoder coder(2, "1234");
  EXPECT_STREQ(coder.GetKey(), "12");
  // A stated length beyond the text's end stops at its end.
  EXPECT_EQ(coder.SetKey(10, "34"), 0);
  EXPECT_STREQ(coder.GetKey(), "34");
  EXPECT_EQ(coder.GetKeyLength(), 2);
  coder.FreeKey();
  EXPECT_EQ(coder.GetKey(), nullptr);
  EXPECT_EQ(coder.GetKeyLength(), 0);
}

TEST_F(RotCoderTest, DefaultKeyIsTheBuiltInEightDigits) {
  EXPECT_EQ(std::strlen(RotCoder::kBuiltInKey), 8u);
  for (const char* p = RotCoder::kBuiltInKey; *p; ++p) EXPECT_TRUE(*p >= '0' && *p <= '9');
  EXPECT_EQ(RotCoderKeySetting(), RotCoder::kBuiltInKey);
  RotCoder coder;
  EXPECT_STREQ(coder.GetKey(), RotCoder::kBuiltInKey);
}

TEST_F(RotCoderTest, DefaultKeyComesFromTheSetting) {
  WriteRegistry("\"rotcoderkey\"=\"1234\"\r\n");
  EXPECT_EQ(RotCoderKeySetting(), "1234");
  RotCoder coder;
  EXPECT_STREQ(coder.GetKey(), "1234");
  // An empty or non-text value leaves the built-in key.
  WriteRegistry("\"rotcoderkey\"=\"\"\r\n");
  EXPECT_EQ(RotCoderKeySetting(), RotCoder::kBuiltInKey);
  // A dword value is not text, so the built-in key stays.
  WriteRegistry("\"rotcoderkey\"=dword:00000005\r\n");
  EXPECT_EQ(RotCoderKeySetting(), RotCoder::kBuiltInKey);
  WriteRegistry("\"other\"=\"1\"\r\n");
  EXPECT_EQ(RotCoderKeySetting(), RotCoder::kBuiltInKey);
}

}  // namespace
