/*
 * Tests the hex helpers, which turn bytes into upper-case hex text, format dumps, and parse hex
 * text back into a QesBuf, raw bytes or a single byte. A malformed text raises an exception with
 * code 18 and leaves the target buffer as it was. HexToByte's exception also names the rest of the
 * text where parsing stopped.
 */
#include "QesUtils/QesHex.h"

#include <gtest/gtest.h>

#include <string>

#include "QesUtils/QesBuf.h"
#include "QesUtils/QesExcept.h"
#include "tests/Raised.h"

namespace {

// Treats a null data pointer as empty, so an empty QesBuf compares equal to "".
std::string Bytes(const QesBuf& b) { return std::string(b.Data() ? b.Data() : "", b.Size()); }

TEST(HexTest, BytesToHex) {
  // The output string is replaced rather than appended to, and the return value is the number of
  // bytes converted.
  std::string out = "old";
  EXPECT_EQ(BytesToHex("\x00\xAB\xFF", 3, out), 3u);
  EXPECT_EQ(out, "00ABFF");
  EXPECT_EQ(BytesToHex("", 0, out), 0u);
  EXPECT_EQ(out, "");
  EXPECT_EQ(BytesToHex(std::string("\x12\x9C", 2)), "129C");
  QesBuf buf("\x80\x7F", 2);
  EXPECT_EQ(BytesToHex(buf, out), 2u);
  EXPECT_EQ(out, "807F");
}

TEST(HexTest, ByteToHex) {
  EXPECT_EQ(ByteToHex(0x9C, true), "0x9C");
  EXPECT_EQ(ByteToHex(0x05, false), "05");
  EXPECT_EQ(ByteToHex(0xF0, false), "F0");
  std::string out = "ab";
  // With the prefix flag, "0x" goes in front of the whole string, not just before the new byte.
  EXPECT_EQ(AppendByteHex(0x1F, out, false), "ab1F");
  EXPECT_EQ(AppendByteHex(0x2E, out, true), "0xab1F2E");
}

TEST(HexTest, HexDump) {
  std::string out;
  HexDump(QesBuf("\x01\x02\x03", 3), out, 8, " ", 2);
  EXPECT_EQ(out, "  01 02\r\n  03 ");
  HexDump(QesBuf("\x01\x02", 2), out, 3, "-", 4);
  EXPECT_EQ(out, "    01\r\n    02\r\n    ");
  HexDump(QesBuf(), out, 8, " ", 1);
  EXPECT_EQ(out, " ");
}

TEST(HexTest, HexToBuf) {
  QesBuf buf("junk", 4);
  // Pairs may be separated by spaces and line breaks; whitespace alone or empty text yields an
  // empty buffer.
  HexToBuf("0A 0B\n0C", buf);
  EXPECT_EQ(Bytes(buf), "\x0A\x0B\x0C");
  HexToBuf("   \t\r\n", buf);
  EXPECT_EQ(buf.Size(), 0u);
  HexToBuf("", buf);
  EXPECT_EQ(buf.Size(), 0u);
  // The third argument lists further separators allowed between pairs.
  HexToBuf("0aff;1B", buf, ";");
  EXPECT_EQ(Bytes(buf), "\x0A\xFF\x1B");  // lower case reads as upper case
  EXPECT_EQ(HexToBytes("41 42", ""), "AB");
  void* data = nullptr;
  unsigned len = 0;
  HexToBytes("FF00", &data, &len);
  ASSERT_EQ(len, 2u);
  EXPECT_EQ(static_cast<unsigned char*>(data)[0], 0xFF);
  // HexToBytes allocates its result with new[], so the caller frees it with delete[].
  delete[] static_cast<char*>(data);
}

TEST(HexTest, MalformedHexTextRaisesCode18) {
  // An odd digit, a non-hex character, a stray dash and a "0x" prefix each fail the whole text.
  for (const char* bad : {"0A 0B0", "0G", "zz", "1-", "0x1F"}) {
    QesBuf buf("keep", 4);
    {
      SCOPED_TRACE(testing::Message() << bad);
      const QesExceptBase e = Raised<QesExceptBase>([&] { HexToBuf(bad, buf); });
      EXPECT_EQ(e.GetCode(), 18) << bad;
      EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesUtils\\QesUtils");
    }
    EXPECT_EQ(Bytes(buf), "keep") << bad;
  }
}

TEST(HexTest, HexToByte) {
  struct Case {
    const char* text;
    unsigned char want;
  } cases[] = {{"0x1F", 31}, {"1f", 31}, {"", 0}, {"0x", 0}, {"A", 10}, {"0xff", 255}, {"07", 7}};
  for (const Case& c : cases) EXPECT_EQ(HexToByte(c.text, true), c.want) << c.text;
  EXPECT_EQ(HexToByte(std::string("C8"), true), 200);
  struct Bad {
    const char* text;
    const char* arg;
  } bad[] = {{"1G", "G"}, {"G1", "G1"}, {"1F2A", "2A"}, {"0x123", "3"}};
  // Without throwing each returns 0. When thrown, the argument is the text from the first
  // character that cannot belong to the byte, so "1F2A" leaves "2A" over and "0x123" leaves "3".
  for (const Bad& b : bad) {
    EXPECT_EQ(HexToByte(b.text, false), 0) << b.text;
    {
      SCOPED_TRACE(testing::Message() << b.text);
      const QesExceptBaseArg e = Raised<QesExceptBaseArg>([&] { HexToByte(b.text, true); });
      EXPECT_EQ(e.GetCode(), 18);
      ASSERT_EQ(e.GetArgs().size(), 1u);
      EXPECT_EQ(e.GetArgs()[0], b.arg);
    }
  }
  EXPECT_TRUE(IsHexDigit('a'));
  EXPECT_TRUE(IsHexDigit('F'));
  EXPECT_FALSE(IsHexDigit('g'));
}

}  // namespace
