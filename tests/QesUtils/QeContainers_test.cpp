/*
 * Checks the container helpers: StrVector turns numbers, characters and null strings into text as
 * it appends, ToText writes integers in a given radix, and QeVector's At and QeMap's Get raise
 * errors with fixed codes and messages for a missing index or key. Each test builds its container,
 * calls the member and compares the result with literals.
 */
#include <gtest/gtest.h>

#include <climits>

#include "QesUtils/QeMap.h"
#include "QesUtils/StrVector.h"
#include "tests/Raised.h"

namespace {

TEST(StrVector, AddsNumbersAsDecimalText) {
  StrVector v;
  v.Add("AFA_ID")
      .Add(5)
      .Add(4294967295u)
      .Add(-1)
      .Add(short(-2))
      .Add(static_cast<unsigned short>(65535));
  // LLONG_MIN and ULLONG_MAX check both ends of 64 bits; both '\0' and a null pointer add an empty
  // string rather than nothing, so the vector ends with two empties.
  v.Add(LLONG_MIN).Add(ULLONG_MAX).Add('c').Add('\0').Add(static_cast<const char*>(nullptr));
  EXPECT_EQ(v, (StrVector()
                    .Add(std::string("AFA_ID"))
                    .Add(std::string("5"))
                    .Add(std::string("4294967295"))
                    .Add(std::string("-1"))
                    .Add(std::string("-2"))
                    .Add(std::string("65535"))
                    .Add(std::string("-9223372036854775808"))
                    .Add(std::string("18446744073709551615"))
                    .Add(std::string("c"))
                    .Add(std::string())
                    .Add(std::string())));
}

TEST(StrVector, AssignKeepsOne) {
  StrVector v;
  v.Add("a").Add("b").Add("c");
  v.Assign("z");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], "z");
}

TEST(ToText, Radixes) {
  EXPECT_EQ(ToText(255, 16), "ff");
  // A negative value in radix 16 gives two's complement digits rather than a minus sign, and -1L
  // gives the same eight digits as the int; radix 10 keeps the sign, as -42 shows.
  EXPECT_EQ(ToText(-1, 16), "ffffffff");
  EXPECT_EQ(ToText(-1L, 16), "ffffffff");
  EXPECT_EQ(ToText(-42, 10), "-42");
  EXPECT_EQ(ToText(ULLONG_MAX, 2), std::string(64, '1'));
  EXPECT_EQ(ToText(35, 36), "z");
}

TEST(QeVector, AtPastTheEndThrows) {
  QeVector<int> v;
  v.Add(1).Add(2);
  EXPECT_EQ(v.At(1), 2);
  {
    const QesExceptBase e = Raised<QesExceptBase>([&] { v.At(2); });
    EXPECT_EQ(e.GetCode(), 17);
    EXPECT_STREQ(e.what(), "Az adat nem található!");
  }
}

TEST(QeMap, InsertKeepsTheOldValueAndGetThrowsForMissingKeys) {
  QeMap<std::string, std::string> m;
  EXPECT_TRUE(m.Insert("A", "1"));
  EXPECT_FALSE(m.Insert("A", "2"));
  EXPECT_EQ(m.Get("A"), "1");
  {
    const QeMapExcept e = Raised<QeMapExcept>([&] { m.Get("B"); });
    EXPECT_EQ(e.GetCode(), 8);
    EXPECT_STREQ(e.what(), "Hiányzó objektum!");
  }
  EXPECT_EQ(m.size(), 1u);
}

}  // namespace
