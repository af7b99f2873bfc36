/*
 * Tests a string type that can carry a locale of its own beside its text. It covers building text
 * from characters and numbers, assigning, appending, changing case, finding, trimming, replacing,
 * comparing and checking ranges. A locale given when the string is built, or set later, is
 * reported by OwnLocale; a plain string reports none and uses the default locale. That locale is
 * kept by copies, case changes, trims and replaces. Comparing the order of two strings with
 * different locales raises an exception. Errors carry a code and args, and often a source
 * position, all checked here.
 */
#include "QesUtils/qeString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QesUtils/QesExcept.h"
#include "QesUtils/StrVector.h"
#include "tests/Raised.h"

namespace {

// A locale that is not equal to the default one, whatever the system has
// installed: a copy with an extra facet is a distinct, unnamed locale.
std::locale OtherLocale() { return std::locale(std::locale::classic(), new std::numpunct<char>()); }

// For integers the short is the base: 255 in base 16 is "ff" and 7 in base 2 is "111". For a
// double it is the number of decimals, so 2.5 gives "2.50". Only the forms given a locale report
// one.
TEST(qeStringTest, ConstructionAndNumbers) {
  const std::locale classic = std::locale::classic();
  EXPECT_EQ(qeString(), "");
  EXPECT_EQ(qeString('x'), "x");
  EXPECT_EQ(qeString(classic, 'y'), "y");
  EXPECT_EQ(qeString(classic, std::string("abc")), "abc");
  EXPECT_EQ(qeString(classic, 255, short(16)), "ff");
  EXPECT_EQ(qeString(classic, short(-12), short(10)), "-12");
  EXPECT_EQ(qeString(classic, 42L, short(10)), "42");
  EXPECT_EQ(qeString(classic, 4294967295u, short(10)), "4294967295");
  EXPECT_EQ(qeString(classic, 7ul, short(2)), "111");
  EXPECT_EQ(qeString(classic, 2.5, short(2)), "2.50");
  EXPECT_NE(qeString(classic, 'y').OwnLocale(), nullptr);
  EXPECT_EQ(qeString('y').OwnLocale(), nullptr);
}

// SetNumber replaces the text and returns it. 1.75 with one decimal rounds to "1.8", and a
// negative count writes 0.5 with no padding.
TEST(qeStringTest, SetNumber) {
  qeString s;
  EXPECT_EQ(s.SetNumber(10, 16), "a");
  EXPECT_EQ(s.SetNumber(-5L, 10), "-5");
  EXPECT_EQ(s.SetNumber(8ul, 8), "10");
  EXPECT_EQ(s.SetNumber(1.75, 1), "1.8");
  EXPECT_EQ(s.SetNumber(0.5, -1), "0.5");
  const std::locale classic = std::locale::classic();
  s.SetLocale(&classic);
  EXPECT_EQ(s.SetNumber(3.0, 2), "3.00");
}

// Assigning from another string stops at the first zero byte, so five bytes "ab\0cd" become "ab".
// Its locale comes along, and copy construction does the same. A bool assigns one character of
// value 1 or 0, and the zero character still counts as one.
TEST(qeStringTest, AssignmentCopiesTextUpToZeroAndTheLocale) {
  const std::locale other = OtherLocale();
  qeString src(other, std::string("ab\0cd", 5));
  qeString dst;
  dst = src;
  EXPECT_EQ(dst, qeString(other, std::string("ab")));
  EXPECT_EQ(dst.size(), 2u);
  ASSERT_NE(dst.OwnLocale(), nullptr);
  qeString plain("x");
  dst = plain;
  EXPECT_EQ(dst.OwnLocale(), nullptr);
  dst = dst;
  EXPECT_EQ(dst, "x");
  dst = true;
  EXPECT_EQ(dst, std::string(1, '\1'));
  dst = false;
  EXPECT_EQ(dst.size(), 1u);
  EXPECT_EQ(dst[0], '\0');
  dst = 'q';
  EXPECT_EQ(dst, "q");
  dst = std::string("str");
  EXPECT_EQ(dst, "str");
  qeString copy(src);
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_NE(copy.OwnLocale(), nullptr);
}

// Each number is appended as its decimal text, and the double as "0.25" with no fixed decimals.
TEST(qeStringTest, Appending) {
  qeString s;
  s += qeString("a");
  s += std::string("b");
  s += "c";
  s += 'd';
  s += short(-1);
  s += static_cast<unsigned short>(2);
  s += 3;
  s += 4294967295u;
  s += -5L;
  s += 6ul;
  s += -7LL;
  s += 8ULL;
  s += 0.25;
  EXPECT_EQ(s, "abcd-1234294967295-56-780.25");
}

// A plain string's locale equals the global default. ExchangeLocale returns the locale it
// replaces, and SetLocale(nullptr) drops the string's own locale.
TEST(qeStringTest, Locales) {
  const std::locale other = OtherLocale();
  qeString s("t");
  EXPECT_TRUE(s.GetLocale() == std::locale());
  s.SetLocale(&other);
  EXPECT_TRUE(s.GetLocale() == other);
  const std::locale before = s.ExchangeLocale(std::locale::classic());
  EXPECT_TRUE(before == other);
  EXPECT_TRUE(s.GetLocale() == std::locale::classic());
  s.SetLocale(nullptr);
  EXPECT_EQ(s.OwnLocale(), nullptr);
}

// Format discards the old text; AppendFormat adds to what Format left.
TEST(qeStringTest, Format) {
  qeString s("old");
  EXPECT_EQ(s.Format("%d-%s", 5, "x"), "5-x");
  EXPECT_EQ(s.AppendFormat("/%02d", 7), "5-x/07");
}

// The position and count limit the change: GetUpper(1, 1) raises only 'b'. The Get forms return a
// copy and leave s as it is, while the Make forms change s. The last byte stays the same in every
// case here.
TEST(qeStringTest, CaseConversion) {
  qeString s("abc\xE1");
  EXPECT_EQ(s.GetUpper(), "ABC\xE1");
  EXPECT_EQ(s.GetUpper(1, 1), "aBc\xE1");
  EXPECT_EQ(s.MakeUpper(0, 0), "abc\xE1");
  EXPECT_EQ(s.MakeUpper(99, 0), "abc\xE1");  // a count of 0 checks nothing
  // Position 99 lies beyond the four characters, and with a count of 1 it is checked and refused.
  EXPECT_THROW(s.MakeUpper(99, 1), QesExceptBaseArg);
  EXPECT_EQ(s.MakeUpper(0, kToEnd, true), "ABC\xE1");
  // From position 2 to the end, so only the third letter is lowered.
  EXPECT_EQ(s.GetLower(2), "ABc\xE1");
  std::string plain = "xyz";
  EXPECT_EQ(qeString::UpperInPlace(plain, 1), "xYZ");
  EXPECT_EQ(qeString::LowerCopy("ABC", 0, 2), "abC");
  const std::locale classic = std::locale::classic();
  EXPECT_EQ(qeString::UpperCopyByLocale("ab", &classic), "AB");
  EXPECT_EQ(qeString::LowerCopyByLocale("AB", nullptr, 1), "Ab");
  EXPECT_EQ(qeString::ToUpperChar('q', &classic), 'Q');
  EXPECT_EQ(qeString::ToLowerChar('Q', nullptr), 'q');
  const std::locale other = OtherLocale();
  qeString withLocale(other, std::string("ab"));
  EXPECT_TRUE(withLocale.GetUpper().GetLocale() == other);
}

// Indexes in the text: "CAT" is at 10, the second "the" at 18, "cat" at 22. Find returns -1 when
// there is no match, and a true third argument ignores case. RFind with position 17 searches only
// before 17, so it finds the first "the" at 0. Count is case-sensitive: the 't' at 0, 18 and 24,
// not the 'T' at 12.
TEST(qeStringTest, FindAndCount) {
  const qeString s("the quick CAT and the cat");
  EXPECT_EQ(s.Find("CAT"), 10);
  EXPECT_EQ(s.Find("cat", 0, true), 10);
  EXPECT_EQ(qeString("one two").Find("TWO", 0, true), 4);
  EXPECT_EQ(s.Find("dog"), -1);
  EXPECT_EQ(s.RFind("the"), 18);
  EXPECT_EQ(s.RFind("CAT", kToEnd, true), 22);
  EXPECT_EQ(s.RFind("the", 17), 0);
  EXPECT_EQ(s.FindWord("cat"), 22);
  EXPECT_EQ(s.RFindWord("the", 17), 0);
  EXPECT_EQ(s.Count('t'), 3);
  EXPECT_EQ(s.Count("the"), 2);
}

// The const TrimLeft returns a trimmed copy; the non-const Trim trims s itself and returns it.
TEST(qeStringTest, Trims) {
  qeString s("xxabxx");
  const qeString& cs = s;
  EXPECT_EQ(cs.TrimLeft('x'), "abxx");
  EXPECT_EQ(s, "xxabxx");  // the const form leaves it
  EXPECT_EQ(s.Trim('x'), "ab");
  EXPECT_EQ(s, "ab");
  qeString t("abbax");
  // Any listed string is removed again and again from the left: a, b, b, a, leaving "x".
  EXPECT_EQ(t.TrimStrLeftAny({"a", "b"}), "x");
  qeString u("--ab==");
  EXPECT_EQ(u.TrimAny("-="), "ab");
  qeString v("ababXab");
  EXPECT_EQ(v.TrimStr("ab"), "X");
  qeString w("xyab12ab");
  StrVector parts;
  parts.Add("ab").Add("12");
  // From the right, "ab", then "12", then "ab" again go, leaving "xy".
  EXPECT_EQ(w.TrimStrRightAny(parts), "xy");
  const qeString k("abXba");
  EXPECT_EQ(k.TrimStrAny({"a", "b"}), "X");
  const std::locale other = OtherLocale();
  const qeString withLocale(other, std::string("  z  "));
  EXPECT_TRUE(withLocale.Trim().GetLocale() == other);
}

// Only [0, 2) is searched, so the 'X' at index 3 stays.
TEST(qeStringTest, ReplaceKeepsTextBehindTheRangeAndTheLocale) {
  qeString s("XXaX");
  EXPECT_EQ(s.Replace("X", "Y", 0, 2), "YYaX");
  qeString t("a.b.c");
  EXPECT_EQ(t.Replace(".", "::"), "a::b::c");
  qeString u("Cat cat CAT");
  EXPECT_EQ(u.Replace("cat", "dog", 0, kToEnd, true), "dog dog dog");
  qeString r("a-b-c");
  // Removal starts at position 2, so only the second '-' goes.
  EXPECT_EQ(r.Remove("-", 2), "a-bc");
  const std::locale other = OtherLocale();
  const qeString withLocale(other, std::string("aXa"));
  const qeString replaced = withLocale.Replace("X", "Y");
  EXPECT_EQ(replaced, qeString(other, std::string("aYa")));
  EXPECT_TRUE(replaced.GetLocale() == other);
  // An empty search string changes nothing.
  EXPECT_EQ(qeString("abc").Replace("", "x"), "abc");
  // Position 4 lies past the three characters and is refused.
  EXPECT_THROW(qeString("abc").Replace("a", "b", 4), QesExceptBaseArg);
}

TEST(qeStringTest, ReplaceBackward) {
  const qeString s("aXbXcX");
  EXPECT_EQ(s.ReplaceBackward("X", "-"), "a-b-c-");
  EXPECT_EQ(s.ReplaceBackward("X", "-", 4), "a-b-cX");     // range [0, 4)
  EXPECT_EQ(s.ReplaceBackward("X", "-", 6, 3), "aXb-c-");  // range [3, 6)
  EXPECT_EQ(s.RemoveBackward("X", kToEnd, 2), "aXbXc");
  EXPECT_EQ(qeString("aaa").ReplaceBackward("aa", "b"), "ab");  // found from the end
  EXPECT_EQ(qeString("xAx").ReplaceBackward("a", "b", kToEnd, kToEnd, true), "xbx");
}

TEST(qeStringTest, CharReplacementIsNotAvailable) {
  qeString s("abc");
  const qeString& cs = s;
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(testing::Message() << which);
    // Each of the four character-replacement forms, mutable and const, raises code 5 with
    // qeString's position.
    const QesExceptBase e = Raised<QesExceptBase>([&] {
      switch (which) {
        case 0: s.ReplaceChar('a', 'b', 0, 1, 0, false); break;
        case 1: cs.ReplaceChar('a', 'b', 0, 1, 0, false); break;
        case 2: s.ReplaceCharBackward('a', 'b', 0, 1, 0, false); break;
        default: cs.ReplaceCharBackward('a', 'b', 0, 1, 0, false); break;
      }
    });
    EXPECT_EQ(e.GetCode(), 5);
    EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesUtils\\qeString");
  }
}

TEST(qeStringTest, ComparisonsRespectLocales) {
  const std::locale other = OtherLocale();
  const qeString mine(other, std::string("abc"));
  const qeString plain("abc");
  // A string with its own locale never equals a plain one, even with the same text.
  EXPECT_FALSE(mine == plain);
  EXPECT_TRUE(plain == qeString("abc"));
  EXPECT_TRUE(qeString("abc") < qeString("abd"));
  EXPECT_TRUE(qeString("b") > qeString("a"));
  {
    // Ordering two strings whose locales differ raises code 4. The args label and name each locale
    // in turn.
    const QesExceptBaseArg e = Raised<QesExceptBaseArg>([&] { (void)(mine < plain); });
    EXPECT_EQ(e.GetCode(), 4);
    const StrVector& a = e.GetArgs();
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0], "value1.locale: ");
    EXPECT_EQ(a[1], other.name());
    EXPECT_EQ(a[2], "  value2.locale: ");
    EXPECT_EQ(a[3], std::locale().name());
    EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesUtils\\qeString");
  }
  EXPECT_THROW((void)(mine > plain), QesExceptBaseArg);
  // A plain text on the right never meets a locale test.
  EXPECT_TRUE(mine == "abc");
  EXPECT_TRUE(mine < "abd");
  EXPECT_TRUE(mine > "abb");
  EXPECT_TRUE(mine != "x");
  EXPECT_TRUE("x" != mine);
  EXPECT_FALSE("abc" != mine);
  // The empty text sorts first; a true last argument ignores case, so "ABC" and "abc" compare
  // equal.
  EXPECT_EQ(CollateCompare("", "a", nullptr, false), -1);
  EXPECT_EQ(CollateCompare("ABC", "abc", nullptr, true), 0);
}

TEST(qeStringTest, RangeChecks) {
  const qeString s("abcd");
  // A count of kToEnd becomes the number of characters left from the position: 4 - 1 = 3.
  unsigned count = kToEnd;
  s.CheckPos(1, count);
  EXPECT_EQ(count, 3u);
  unsigned pos = kToEnd;
  count = kToEnd;
  // A position of kToEnd becomes the size, 4.
  s.CheckPosBack(pos, count);
  EXPECT_EQ(pos, 4u);
  {
    // Position 5 lies past size 4. The exception has no source position, and its args are the
    // text, a label, the position and the size.
    const QesExceptBaseArg e = Raised<QesExceptBaseArg>([&] {
      count = 1;
      s.CheckPos(5, count);
    });
    EXPECT_EQ(e.GetCode(), 10);
    EXPECT_TRUE(e.GetPos().IsEmpty());
    ASSERT_EQ(e.GetArgs().size(), 4u);
    EXPECT_EQ(e.GetArgs()[0], "abcd");
    EXPECT_EQ(e.GetArgs()[1], "\r\npos, size: ");
    EXPECT_EQ(e.GetArgs()[2], "5");
    EXPECT_EQ(e.GetArgs()[3], "4");
  }
  const char* b = s.data();
  {
    // An end before the start is refused. A valid pair returns the end unchanged.
    const QesExceptBaseArg e = Raised<QesExceptBaseArg>([&] { s.CheckIterators(b + 3, b + 1); });
    EXPECT_EQ(e.GetCode(), 10);
    EXPECT_EQ(e.GetArgs()[0], "endIt < startIt");
  }
  EXPECT_EQ(s.CheckIterators(b, b + 4), b + 4);
}

}  // namespace
