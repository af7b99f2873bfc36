#include "QesCliStl/DbDescField.h"

#include <gtest/gtest.h>

#include <cstring>

#include "QesCliStl/DbDescError.h"
#include "dbdesc_fake/TestDict.h"
#include "tests/Raised.h"

namespace {

using namespace dbdesc_field;
using testdict::Field;

int CodeOf(void (*f)()) { return Raised<DbDescError>(f).GetCode(); }

TEST(DbDescFieldTest, DecimalTextWrapsToThirtyTwoBits) {
  EXPECT_EQ(ParseDecimal32("  -12x"), uint32_t(-12));
  EXPECT_EQ(ParseDecimal32("+7"), 7u);
  EXPECT_EQ(ParseDecimal32("abc"), 0u);
  EXPECT_EQ(ParseDecimal32("4294967295"), 4294967295u);
  EXPECT_EQ(ParseDecimal32("4294967296"), 0u);
}

TEST(DbDescFieldTest, LongOfATextFieldTakesTenDigitsAtMost) {
  const FieldDesc text = Field('n', 'c', 16, 0, 0, 0);
  EXPECT_EQ(AsLong(text, "0123456789", "T", "F"), 123456789);
  EXPECT_EQ(AsLong(text, "", "T", "F"), 0);
  EXPECT_EQ(CodeOf([] { AsLong(Field('n', 'c', 16, 0, 0, 0), "12345678901", "T", "F"); }), 10049);
  EXPECT_EQ(CodeOf([] { AsLong(Field('n', 'c', 16, 0, 0, 0), "12a", "T", "F"); }), 2006);
  EXPECT_EQ(AsLong(Field('n', 'c', 1, 0, 0, 0), "\xE9", "T", "F"), -23);
  EXPECT_EQ(AsLong(Field('n', 'l', 4, 0, 0, 0), "-5", "T", "F"), -5);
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
      {'c', 20, 0, "abc", "ABC", 0},  {'c', 20, 0, "abc", "abd", -1}, {'c', 1, 0, "\xE9", "A", -1},
      {'s', 2, 4, "40000", "1", 1},   {'s', 2, 0, "40000", "1", -1},  {'l', 4, 4, "4000000000", "1", 1},
      {'l', 4, 0, "4000000000", "1", -1}, {'F', 8, 0, "1.5", "1.50", 0}, {'f', 4, 0, "0.1", "0.100000001", 0},
      {'i', 4, 0, "-3", "2", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Compare(Field('n', c.type, c.length, 0, 0, c.flags), c.a, c.b, "T", "F"), c.sign)
        << c.type << " " << c.a << " " << c.b;
  {
    const DbDescError e = Raised<DbDescError>([&] {
      Compare(Field('n', 'd', 4, 0, 0, 0), "1", "2", "T", "F");
    });
    EXPECT_EQ(e.GetCode(), 2006);
    EXPECT_EQ(e.GetPos().GetFile(), "Common\\Include\\qesclistl\\rdmfld");
  }
}

TEST(DbDescFieldTest, RawBytesBecomeTheFieldsText) {
  const int32_t big = int32_t(3000000000u);
  EXPECT_EQ(RawToText(Field('n', 'd', 4, 0, 0, 0), &big, "T", "F"), "-1294967296");
  const int16_t s = -2;
  EXPECT_EQ(RawToText(Field('n', 's', 2, 0, 0, 0), &s, "T", "F"), "-2");
  const double d = 0.5;
  EXPECT_EQ(RawToText(Field('n', 'F', 8, 0, 0, 0), &d, "T", "F"), "0.5");
  EXPECT_EQ(RawToText(Field('n', 'c', 4, 0, 0, 0), "abcd", "T", "F"), "abcd");
  EXPECT_EQ(RawToText(Field('n', 'c', 1, 0, 0, 0), "\0", "T", "F"), "");
  EXPECT_EQ(CodeOf([] { RawToText(Field('n', 'c', 1, 0, 0, 4), "a", "T", "F"); }), 2006);
  EXPECT_EQ(CodeOf([] { RawToText(Field('n', 'k', 8, 0, 0, 0), "12345678", "T", "F"); }), 2006);
}

}  // namespace
