/*
 * Tests the free functions of dbdesc_field that turn text into field values and back. ParseDecimal
 * reads a decimal prefix into 64 bits, and StoreNumber writes text into a field's bytes only when
 * the value fits. AsLong and AsDouble read a value through the field's type letter, Compare orders
 * two texts by that letter, and RawToText formats stored bytes. Fields come from testdict::Field,
 * whose type letter, length and flags choose the conversion; in these cases flags 4 makes an
 * integer field unsigned. Combinations a function does not support raise DbDescError with code
 * 2006.
 */
#include "QesCliStl/DbDescField.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "QesCliStl/DbDescError.h"
#include "dbdesc_fake/TestDict.h"
#include "tests/Raised.h"

namespace {

using namespace dbdesc_field;
using testdict::Field;

// Runs f, which must throw DbDescError, and returns the error's code.
int CodeOf(void (*f)()) { return Raised<DbDescError>(f).GetCode(); }

TEST(DbDescFieldTest, DecimalTextKeepsItsValueBeyondThirtyTwoBits) {
  // Leading blanks and one sign are skipped, and digits are read up to the first other character.
  // Text without digits gives 0, so "  -12x" gives -12 and "--4" gives 0. The 64-bit result keeps
  // 4294967296, which a 32-bit value would lose.
  const std::pair<const char*, int64_t> cases[] = {
      {"  -12x", -12},
      {"+7", 7},
      {"abc", 0},
      {"", 0},
      {"20x", 20},
      {"1,5", 1},
      {"--4", 0},
      {"4294967295", 4294967295},
      {"4294967296", 4294967296},
      {"4294967297", 4294967297},
      {"-2147483649", -2147483649},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.first), c.second) << c.first;
  // However many digits follow, the value stays beyond every field.
  EXPECT_GT(ParseDecimal("18446744073709551617"), int64_t(UINT32_MAX));
  EXPECT_LT(ParseDecimal("-99999999999999999999999"), int64_t(INT32_MIN));
}

// Halfway between the largest double and the next power of two, which
// rounds to infinity, and the integer just below it, which rounds to the
// largest double.
const char kDoubleEdge[] =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797"
    "75872070963302864166928879109465555478519404026306574886715058206819089020007083836762738548"
    "45817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711"
    "559699508093042880177904174497792";
const char kBelowDoubleEdge[] =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797"
    "75872070963302864166928879109465555478519404026306574886715058206819089020007083836762738548"
    "45817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711"
    "559699508093042880177904174497791";

// A 4-byte 'l' takes the signed 32-bit range unless flags is 4, which makes its range 0 to
// 4294967295. 'd' is unsigned without the flag, 's' is 16 bits, 'F' is a double and 'f' is a
// float.
TEST(DbDescFieldTest, NumbersThatDoNotFitTheFieldAreNotStored) {
  struct Case {
    char type;
    int length, flags;
    const char* text;
    bool stored;
  } cases[] = {
      {'l', 4, 0, "2147483647", true},
      {'l', 4, 0, "-2147483648", true},
      {'l', 4, 0, "2147483648", false},
      {'l', 4, 0, "-2147483649", false},
      {'l', 4, 0, "4294967297", false},
      {'l', 4, 4, "4294967295", true},
      {'l', 4, 4, "4294967296", false},
      {'l', 4, 4, "-1", false},
      {'i', 4, 0, "-2147483648", true},
      {'i', 4, 0, "2147483648", false},
      {'d', 4, 0, "4294967295", true},
      {'d', 4, 0, "4294967296", false},
      {'d', 4, 0, "-1", false},
      {'s', 2, 0, "32767", true},
      {'s', 2, 0, "-32768", true},
      {'s', 2, 0, "32768", false},
      {'s', 2, 0, "-32769", false},
      {'s', 2, 4, "65535", true},
      {'s', 2, 4, "65536", false},
      {'s', 2, 4, "-1", false},
      {'l', 4, 0, " +20x", true},
      {'l', 4, 0, "", true},
      {'F', 8, 0, "1e308", true},
      {'F', 8, 0, "1e309", false},
      {'F', 8, 0, "-1e309", false},
      {'F', 8, 0, "inf", false},
      {'F', 8, 0, "nan", false},
      {'F', 8, 0, "1,5", true},
      {'F', 8, 0, "x", true},
      {'f', 4, 0, "3.4e38", true},
      {'f', 4, 0, "3.5e38", false},
      {'f', 4, 0, "-3.5e38", false},
      {'f', 4, 0, "nan", false},
      {'f', 4, 0, "1e-50", true},
      // What rounds to the largest value of the type, the text it is
      // written with included, is that value; half a unit beyond is not.
      {'f', 4, 0, "3.4028235e38", true},
      {'f', 4, 0, "-3.40282356e38", true},
      // A float's text rounds once, to the float: through a double, the
      // numbers just below the halfway point to infinity land on it.
      {'f', 4, 0, "340282356779733661637539395458142568447", true},
      {'f', 4, 0, "-340282356779733661637539395458142568447", true},
      {'f', 4, 0, "3.4028235677973366e38", true},
      {'f', 4, 0, "340282356779733661637539395458142568448", false},
      {'f', 4, 0, "0x1p128", false},
      {'F', 8, 0, "1.79769313486232e308", true},
      {'F', 8, 0, "-1.79769313486232e308", true},
      {'F', 8, 0, "1.79769313486233e308", false},
      {'F', 8, 0, kBelowDoubleEdge, true},
      // Beyond the largest double only its own 15-digit text stands for it.
      {'F', 8, 0, kDoubleEdge, false},
      {'F', 8, 0, "1.7976931348623159e308", false},
      {'F', 8, 0, "0x1p1024", false},
      {'F', 8, 0, "-0x1p1024", false},
  };
  // bytes is filled with 0xAB first, so a refused store can be seen to leave the field untouched.
  // As the cases show, text with trailing junk or no number at all is still stored; only values
  // out of range, infinities and NaN are refused.
  for (const Case& c : cases) {
    unsigned char bytes[8];
    std::memset(bytes, 0xAB, sizeof bytes);
    const bool stored = StoreNumber(Field('n', c.type, c.length, 0, 0, c.flags), c.text, bytes);
    EXPECT_EQ(stored, c.stored) << c.type << " " << c.flags << " " << c.text;
    if (!stored) {
      EXPECT_EQ(bytes[0], 0xAB) << c.text;
    }
  }
}

TEST(DbDescFieldTest, StoredNumbersKeepTheirBits) {
  unsigned char bytes[8];
  // An unsigned 'l' holds 4294967295 as the full 32-bit pattern. A comma ends the number, so "1,5"
  // stores 1.0.
  ASSERT_TRUE(StoreNumber(Field('l', 'l', 4, 0, 0, 4), "4294967295", bytes));
  uint32_t u;
  std::memcpy(&u, bytes, sizeof u);
  EXPECT_EQ(u, 4294967295u);
  ASSERT_TRUE(StoreNumber(Field('n', 's', 2, 0, 0, 0), "-2", bytes));
  int16_t s;
  std::memcpy(&s, bytes, sizeof s);
  EXPECT_EQ(s, -2);
  ASSERT_TRUE(StoreNumber(Field('n', 'F', 8, 0, 0, 0), "1,5", bytes));
  double d;
  std::memcpy(&d, bytes, sizeof d);
  EXPECT_EQ(d, 1.0);
}

TEST(DbDescFieldTest, LongOfATextFieldTakesTenDigitsAtMost) {
  const FieldDesc text = Field('n', 'c', 16, 0, 0, 0);
  // A text field is read as digits: the leading zero drops, an empty text gives 0, more than ten
  // digits raise 10049 and any non-digit raises 2006. A one-byte text field is read as a signed
  // byte instead, so 0xE9 (233) gives 233 - 256 = -23.
  EXPECT_EQ(AsLong(text, "0123456789", "T", "F"), 123456789);
  EXPECT_EQ(AsLong(text, "", "T", "F"), 0);
  EXPECT_EQ(CodeOf([] { AsLong(Field('n', 'c', 16, 0, 0, 0), "12345678901", "T", "F"); }), 10049);
  EXPECT_EQ(CodeOf([] { AsLong(Field('n', 'c', 16, 0, 0, 0), "12a", "T", "F"); }), 2006);
  EXPECT_EQ(AsLong(Field('n', 'c', 1, 0, 0, 0), "\xE9", "T", "F"), -23);
  EXPECT_EQ(AsLong(Field('n', 'l', 4, 0, 0, 0), "-5", "T", "F"), -5);
  // AsDouble takes no value from a two-byte text field.
  EXPECT_EQ(CodeOf([] { AsDouble(Field('n', 'c', 2, 0, 0, 0), "1", "T", "F"); }), 2006);
  EXPECT_DOUBLE_EQ(AsDouble(Field('n', 'F', 8, 0, 0, 0), "2.25", "T", "F"), 2.25);
}

TEST(DbDescFieldTest, ComparisonsFollowTheTypeLetter) {
  struct Case {
    char type;
    int length, flags;
    const char *a, *b;
    int sign;
  } cases[] = {
      {'c', 20, 0, "abc", "ABC", 0},        {'c', 20, 0, "abc", "abd", -1},
      {'c', 1, 0, "\xE9", "A", -1},         {'s', 2, 4, "40000", "1", 1},
      {'s', 2, 0, "40000", "1", -1},        {'l', 4, 4, "4000000000", "1", 1},
      {'l', 4, 0, "4000000000", "1", -1},   {'F', 8, 0, "1.5", "1.50", 0},
      {'f', 4, 0, "0.1", "0.100000001", 0}, {'i', 4, 0, "-3", "2", -1},
  };
  // Text fields compare without regard to case. A one-byte text field compares as a signed byte,
  // so 0xE9 comes below 'A'. With flags 4, the short 40000 and the long 4000000000 rank above 1;
  // without the flag, the same digits rank below 1. Floating texts compare as values, so "0.1" and
  // "0.100000001", which are equal as floats, give 0.
  for (const Case& c : cases)
    EXPECT_EQ(Compare(Field('n', c.type, c.length, 0, 0, c.flags), c.a, c.b, "T", "F"), c.sign)
        << c.type << " " << c.a << " " << c.b;
  {
    // Compare refuses the 'd' type even though StoreNumber accepts it. The raised error names
    // Compare's own file position, not the caller's.
    const DbDescError e =
        Raised<DbDescError>([&] { Compare(Field('n', 'd', 4, 0, 0, 0), "1", "2", "T", "F"); });
    EXPECT_EQ(e.GetCode(), 2006);
    EXPECT_EQ(e.GetPos().GetFile(), "Common\\Include\\qesclistl\\rdmfld");
  }
}

TEST(DbDescFieldTest, RawBytesBecomeTheFieldsText) {
  // 3000000000 does not fit int32_t, so read as signed its bits give -1294967296 (3000000000 -
  // 4294967296). 'd' and the flagged 'l' read them unsigned and give the original number, as flags
  // 4 turns the short -2 into 65534.
  const int32_t big = int32_t(3000000000u);
  EXPECT_EQ(RawToText(Field('n', 'd', 4, 0, 0, 0), &big, "T", "F"), "3000000000");
  EXPECT_EQ(RawToText(Field('n', 'l', 4, 0, 0, 4), &big, "T", "F"), "3000000000");
  EXPECT_EQ(RawToText(Field('n', 'l', 4, 0, 0, 0), &big, "T", "F"), "-1294967296");
  const int16_t s = -2;
  EXPECT_EQ(RawToText(Field('n', 's', 2, 0, 0, 0), &s, "T", "F"), "-2");
  EXPECT_EQ(RawToText(Field('n', 's', 2, 0, 0, 4), &s, "T", "F"), "65534");
  const double d = 0.5;
  EXPECT_EQ(RawToText(Field('n', 'F', 8, 0, 0, 0), &d, "T", "F"), "0.5");
  // A full four-byte text field needs no terminator, and a one-byte field holding zero gives an
  // empty text. A text field with flags 4 and the 'k' type have no text form, so both raise 2006.
  EXPECT_EQ(RawToText(Field('n', 'c', 4, 0, 0, 0), "abcd", "T", "F"), "abcd");
  EXPECT_EQ(RawToText(Field('n', 'c', 1, 0, 0, 0), "\0", "T", "F"), "");
  EXPECT_EQ(CodeOf([] { RawToText(Field('n', 'c', 1, 0, 0, 4), "a", "T", "F"); }), 2006);
  EXPECT_EQ(CodeOf([] { RawToText(Field('n', 'k', 8, 0, 0, 0), "12345678", "T", "F"); }), 2006);
}

}  // namespace
