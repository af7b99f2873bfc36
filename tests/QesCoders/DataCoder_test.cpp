/*
 * Tests DataCoder, a keyed coder whose key text is read as a leading number after blanks and a
 * sign: zero or unreadable text gives a pass-through coder, a negative value raises 605 on first
 * use, and a positive value codes the text with four check bytes added and packs it into seven-bit
 * groups with no zero byte. Decoding raises QesExceptCript 600 on damaged or truncated input, and
 * BaseTextCoder is checked to return its input unchanged without touching its state.
 */
#include "QesCoders/DataCoder.h"
#include "tests/Raised.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs Decode expecting a QesExceptCript, checks that it carries the DataCoder position with no
// arguments and that the coder is left not ok, and returns the code for the caller to compare.
int DecodeError(DataCoder& coder, const std::string& text) {
  const QesExceptCript e = Raised<QesExceptCript>([&] { coder.Decode(text); });
  EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesCoders\\DataCoder");
  EXPECT_TRUE(e.GetArgs().empty());
  EXPECT_FALSE(coder.IsOk());
  return e.GetCode();
}

TEST(BaseTextCoder, ChangesNothing) {
  BaseTextCoder coder;
  EXPECT_FALSE(coder.IsOk());
  EXPECT_EQ(coder.Encode("abc"), "abc");
  EXPECT_EQ(coder.Decode("x\x01y"), "x\x01y");
  EXPECT_FALSE(coder.IsOk()) << "the state is not touched";
}

TEST(DataCoder, KeyZeroCodesNothing) {
  for (const char* key : {"", "abc", "0", "  -0", "+"}) {
    DataCoder coder(key);
    EXPECT_EQ(coder.Encode("plain"), "plain") << key;
    EXPECT_TRUE(coder.IsOk());
    EXPECT_EQ(coder.Decode("ab"), "ab") << key;
  }
}

TEST(DataCoder, KnownCodedTexts) {
  struct {
    const char* key;
    std::string plain, coded;
  } cases[] = {
      {"1", "", "\x80\x80\x80\x80\x18"},
      {"10", "A", "\xA5\x80\xA0\x80\x80\x34"},
      {"  +10xyz", "A", "\xA5\x80\xA0\x80\x80\x34"},  // blanks, a sign, then digits only
  };
  for (auto& c : cases) {
    DataCoder coder(c.key);
    EXPECT_EQ(coder.Encode(c.plain), c.coded) << c.key;
    EXPECT_EQ(coder.Decode(c.coded), c.plain) << c.key;
  }
}

TEST(DataCoder, RoundTripsAndLengths) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  for (const char* key :
       {"1", "7", "256", "12345", "214748364", "214748365", "2147483647", "99999999999"}) {
    DataCoder coder(key);
    for (size_t n : {0, 1, 2, 3, 6, 7, 9, 10, 13, 14, 100, 256}) {
      std::string plain = all.substr(256 - n);
      std::string coded = coder.Encode(plain);
      EXPECT_TRUE(coder.IsOk());
      size_t m = n + 4;
      // Plain length plus four check bytes is packed seven bytes per group, each started group
      // adding one byte: n = 3 gives m = 7 and 7 + 1 = 8 bytes, while n = 6 gives m = 10 and 10 +
      // 1 + 1 = 12.
      EXPECT_EQ(coded.size(), m + m / 7 + (m % 7 ? 1 : 0)) << key << " " << n;
      EXPECT_EQ(coded.find('\0'), std::string::npos) << key << " " << n;
      EXPECT_EQ(coder.Decode(coded), plain) << key << " " << n;
      EXPECT_TRUE(coder.IsOk());
    }
  }
  // Nine plain bytes and the check value: a full group and a group of six.
  EXPECT_EQ(DataCoder("5").Encode("123456789").size(), 15u);
}

TEST(DataCoder, KeyWithZeroLowByteLeavesTheFirstByte) {
  DataCoder coder("256");
  std::string coded = coder.Encode("A");
  // 'A' passes the chaining unchanged, so its upper seven bits lead.
  EXPECT_EQ(static_cast<unsigned char>(coded[0]), 0x80 | (0x41 >> 1));
}

TEST(DataCoder, DamagedTextsRaise600) {
  DataCoder coder("4711");
  EXPECT_EQ(DecodeError(coder, ""), 600);
  EXPECT_EQ(DecodeError(coder, "abc"), 600);
  EXPECT_EQ(DecodeError(coder, "abcd"), 600) << "four bytes unpack to three";
  std::string good = coder.Encode("Hello, world");
  int raised = 0;
  // Flips every single bit of a good coded text; each flip must either raise 600 or still decode
  // to the same text, and more than half of all flips must raise.
  for (size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = good;
      bad[i] = char(bad[i] ^ (1 << bit));
      try {
        if (coder.Decode(bad) != "Hello, world") ADD_FAILURE() << "damage went unnoticed";
      } catch (const QesExceptCript& e) {
        EXPECT_EQ(e.GetCode(), 600);
        ++raised;
      }
    }
  }
  EXPECT_GT(raised, int(good.size() * 8) / 2);
  EXPECT_EQ(DecodeError(coder, good.substr(0, good.size() - 1)), 600);
}

TEST(DataCoder, TheErrorClass) {
  QesExceptCript e(600, QesErrPos("GenModules\\QesCoders\\DataCoder", "NULL", 1), StrVector(),
                   nullptr);
  EXPECT_STREQ(e.what(), "A fájl sérült!");
  EXPECT_TRUE(e.IsCritical());
  EXPECT_EQ(e.GetMessageId(), 20600);
  EXPECT_EQ(QesExceptCript(605, StrVector(), nullptr).GetMessageId(), 20605);
}

TEST(DataCoder, NegativeKeysAreRefusedAtOnce) {
  for (const char* key : {"-1", "-2147483648", "-99999999999"}) {
    DataCoder coder(key);
    {
      SCOPED_TRACE(testing::Message() << key);
      const QesExceptCript e = Raised<QesExceptCript>([&] { coder.Encode("abc"); });
      EXPECT_EQ(e.GetCode(), 605);
    }
    // After the refused Encode the coder stays not ok, and Decode raises 605 as well instead of
    // the damage code 600.
    EXPECT_FALSE(coder.IsOk());
    EXPECT_EQ(DecodeError(coder, "abcdefgh"), 605) << key;
  }
}

}  // namespace
