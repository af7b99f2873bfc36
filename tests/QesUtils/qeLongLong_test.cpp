/*
 * Tests a 64-bit unsigned number kept as a low and a high 32-bit word: building it from words,
 * signed ints and wide unsigned values, adding and subtracting with carry and borrow between the
 * words, narrowing, and comparing. Any result that would overflow, go below zero or not fit raises
 * an exception of code 12. Its args are the left value's high word, then the operand: the
 * operand's high word when it is another two-word value, otherwise the operand itself.
 * ExpectRefused also checks that a refused step leaves the value exactly as it was.
 */
#include "QesUtils/qeLongLong.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "QesUtils/QesExcept.h"
#include "tests/Raised.h"

namespace {

// The largest value one word holds, used both as a word and as a whole operand.
const uint32_t kMax = 0xFFFFFFFFu;

// Copied into a vector so that a whole list of args compares in one EXPECT_EQ.
std::vector<std::string> Args(const QesExceptBaseArg& e) {
  return std::vector<std::string>(e.GetArgs().begin(), e.GetArgs().end());
}

// Runs f, which must raise code 12 with args and leave v unchanged.
template <typename F>
void ExpectRefused(const qeLongLong& v, F f, const std::vector<std::string>& args) {
  // Taken before f runs, so a step that changed one word before it was refused shows up below.
  qeLongLong before = v;
  {
    const QesExceptBaseArg e = Raised<QesExceptBaseArg>(f);
    EXPECT_EQ(e.GetCode(), 12);
    EXPECT_EQ(Args(e), args);
    EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesUtils\\qeLongLong");
  }
  EXPECT_EQ(v, before);
}

// Each pair is split into words as a and b are below, and checked against plain 64-bit arithmetic,
// with the right side given both as a value and as a number. The last word-pair case sums to all
// ones in both words, which is the top value and no overflow.
TEST(qeLongLong, CarryAndBorrow) {
  struct {
    uint64_t a, b;
  } cases[] = {
      {kMax, 1},
      {0x100000000ull, 1},
      {0x1FFFFFFFFull, 0xFFFFFFFFull},
      {123, 456},
      {0xFFFFFFFF00000000ull, 0xFFFFFFFFull},
      {0x123456789ull, 0x987654321ull},
  };
  for (auto& c : cases) {
    qeLongLong a(uint32_t(c.a), uint32_t(c.a >> 32));
    qeLongLong b(uint32_t(c.b), uint32_t(c.b >> 32));
    EXPECT_EQ((a + b).ToUInt64(), c.a + c.b) << c.a << "+" << c.b;
    EXPECT_EQ((a + c.b).ToUInt64(), c.a + c.b);
    // A smaller value minus a larger one is refused, so only these pairs are subtracted.
    if (c.a >= c.b) {
      EXPECT_EQ((a - b).ToUInt64(), c.a - c.b) << c.a << "-" << c.b;
      EXPECT_EQ((a - c.b).ToUInt64(), c.a - c.b);
    }
  }
  // 0xFFFFFFFF plus 1 carries to low 0, high 1; taking 1 away borrows back.
  qeLongLong v(kMax, 0);
  v += 1u;
  EXPECT_EQ(v.GetLow(), 0u);
  EXPECT_EQ(v.GetHigh(), 1u);
  v -= 1u;
  EXPECT_EQ(v.GetLow(), kMax);
  EXPECT_EQ(v.GetHigh(), 0u);
}

TEST(qeLongLong, OverflowAndNegativeResultsAreRefused) {
  qeLongLong top(kMax, kMax);
  ExpectRefused(top, [&] { top += 1u; }, {"4294967295", "1"});
  ExpectRefused(top, [&] { top += qeLongLong(1u, 0u); }, {"4294967295", "0"});
  ExpectRefused(top, [&] { top += qeLongLong(0u, 1u); }, {"4294967295", "1"});
  qeLongLong zero;
  ExpectRefused(zero, [&] { zero -= 1u; }, {"0", "1"});
  ExpectRefused(zero, [&] { zero -= qeLongLong(0u, 1u); }, {"0", "1"});
  qeLongLong small(5u, 1u);
  // 0x100000005 minus 0x100000006: the high words are equal, so the low words' borrow makes the
  // result negative.
  ExpectRefused(small, [&] { small -= qeLongLong(6u, 1u); }, {"1", "1"});
  EXPECT_THROW(qeLongLong(1u, 0u) - 2, QesExceptBaseArg);
}

TEST(qeLongLong, SignedNumbers) {
  qeLongLong v(10);
  v += -5;
  EXPECT_EQ(v, 5);
  v -= -5;
  EXPECT_EQ(v, 10);

  // The most negative int has no positive int of the same magnitude.
  qeLongLong big(0u, 1u);
  // 2^32 plus INT_MIN subtracts 2^31, leaving 0x80000000; subtracting INT_MIN adds 2^31 back.
  big += INT_MIN;
  EXPECT_EQ(big.ToUInt64(), 0x100000000ull - 0x80000000ull);
  big -= INT_MIN;
  EXPECT_EQ(big.ToUInt64(), 0x100000000ull);
  qeLongLong low(5);
  // 5 minus 2^31 is below zero; the arg gives the operand's magnitude, not its sign.
  ExpectRefused(low, [&] { low += INT_MIN; }, {"0", "2147483648"});
}

TEST(qeLongLong, NegativeConstructionAndAssignment) {
  {
    const QesExceptBaseArg e = Raised<QesExceptBaseArg>([&] { qeLongLong v(-1); });
    EXPECT_EQ(e.GetCode(), 12);
    EXPECT_EQ(Args(e), (std::vector<std::string>{"0", "-1"}));
  }
  qeLongLong v(3u, 2u);
  ExpectRefused(v, [&] { v = -7; }, {"2", "-7"});
  ExpectRefused(v, [&] { v = INT_MIN; }, {"2", "-2147483648"});
  v = 9;
  EXPECT_EQ(v.GetHigh(), 0u);
  EXPECT_EQ(v.GetLow(), 9u);
}

// unsigned long holds 0x500000007 only where it is 64 bits wide; the value keeps 5 in its high
// word rather than losing it.
TEST(qeLongLong, WideUnsignedNumbersKeepTheirHighWord) {
  unsigned long wide = 0x500000007ul;
  qeLongLong v(wide);
  EXPECT_EQ(v.GetHigh(), 5u);
  EXPECT_EQ(v.GetLow(), 7u);
  v = static_cast<unsigned long>(0x200000000ul);
  EXPECT_EQ(v.GetHigh(), 2u);
  v += wide;
  EXPECT_EQ(v.ToUInt64(), 0x700000007ull);
  v -= wide;
  EXPECT_EQ(v.ToUInt64(), 0x200000000ull);
  // 0x200000000 minus 0x500000007 is refused; 0x500000007 is 5 * 4294967296 + 7 = 21474836487.
  ExpectRefused(v, [&] { v -= wide; }, {"2", "21474836487"});
  EXPECT_TRUE(v > 0x100000000ul);
  EXPECT_TRUE(v == 0x200000000ul);
}

// 0x7FFFFFFF is the largest value ToInt accepts. ToULong refuses any non-zero high word, and ToInt
// refuses 0x80000000 even with a zero high word.
TEST(qeLongLong, Narrowing) {
  EXPECT_EQ(qeLongLong(0x7FFFFFFFu, 0u).ToInt(), 0x7FFFFFFF);
  EXPECT_EQ(qeLongLong(kMax, 0u).ToULong(), kMax);
  qeLongLong v(0x80000000u, 0u);
  ExpectRefused(v, [&] { v.ToInt(); }, {"0", "2147483648"});
  qeLongLong w(5u, 1u);
  ExpectRefused(w, [&] { w.ToULong(); }, {"1"});
  ExpectRefused(w, [&] { w.ToInt(); }, {"1", "5"});
}

TEST(qeLongLong, Comparisons) {
  qeLongLong h1(0u, 1u), l7(7u, 0u), h1l7(7u, 1u);
  EXPECT_TRUE(h1 > kMax);
  EXPECT_TRUE(kMax < h1);
  EXPECT_TRUE(l7 == 7u);
  EXPECT_TRUE(7u == l7);
  EXPECT_FALSE(h1l7 == 7u);
  EXPECT_TRUE(h1l7 != 7u);
  EXPECT_TRUE(l7 >= 7u && l7 <= 7u && !(l7 < 7u) && !(l7 > 7u));
  EXPECT_TRUE(l7 > -1);
  EXPECT_TRUE(-1 < l7);

  EXPECT_TRUE(l7 < h1);
  EXPECT_TRUE(h1 < h1l7);
  EXPECT_TRUE(h1l7 > l7 && h1l7 >= h1 && l7 <= l7 && l7 == l7 && l7 != h1);
  // The high word decides before the low one does.
  EXPECT_TRUE(qeLongLong(kMax, 0u) < qeLongLong(0u, 1u));
}

}  // namespace
