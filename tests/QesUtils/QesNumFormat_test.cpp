/*
 * Tests the number-formatting helpers: per-locale format records from GetNumFormat, double-to-text
 * with ToString and PadDecimals, parsing of doubles and integers, hex and octal parsing, and
 * conversion between scientific and fixed notation, including the error codes they raise. Args and
 * CodeOf run a lambda through Raised and pull out the raised exception's code or arguments, so
 * error cases read as plain equality checks. Some tests set LC_ALL and unset it again before
 * asserting, so those results depend on the environment at the moment of the call.
 */
#include "QesUtils/QesNumFormat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "QesUtils/QesExcept.h"
#include "tests/Raised.h"

namespace {

// Copies the exception's argument list into a vector, so EXPECT_EQ can compare it with a brace
// list of strings.
std::vector<std::string> Args(const QesExceptBaseArg& e) {
  return std::vector<std::string>(e.GetArgs().begin(), e.GetArgs().end());
}

// Runs f, expects it to raise a QesExceptBase, and returns that exception's code.
int CodeOf(const std::function<void()>& f) { return Raised<QesExceptBase>(f).GetCode(); }

TEST(NumFormatTest, ClassicRecord) {
  const QesNumFormat* f = GetNumFormat("C", true);
  EXPECT_EQ(f->numeric.decimalPoint, '.');
  EXPECT_EQ(f->numeric.thousandsSeparator, ',');
  EXPECT_EQ(f->numeric.grouping, "3");
  EXPECT_EQ(f->monetary.decimalPoint, '.');
  EXPECT_EQ(f->trueName, "true");
  EXPECT_EQ(f->falseName, "false");
  EXPECT_EQ(f->positiveSign, "");
  EXPECT_EQ(f->negativeSign, "-");
  // Records are compared by pointer here and in later tests, which relies on each name mapping to
  // one shared record.
  EXPECT_EQ(GetNumFormat("C", true), f);  // cached
  // The default locale is the classic one whatever the environment says.
  EXPECT_EQ(GetNumFormat(static_cast<const std::locale*>(nullptr), ""), f);
  const std::locale classic = std::locale::classic();
  // A classic locale object with a null name reaches the same record as the "C" name.
  EXPECT_EQ(GetNumFormat(&classic, nullptr), f);
}

TEST(NumFormatTest, LocaleRecords) {
  const QesNumFormat* hu = GetNumFormat("HUN", true);
  EXPECT_EQ(hu->numeric.decimalPoint, ',');
  EXPECT_EQ(hu->numeric.thousandsSeparator, '\xA0');
  EXPECT_EQ(hu->numeric.grouping, "3;0");
  EXPECT_EQ(hu->monetary.decimalPoint, ',');
  EXPECT_EQ(hu->negativeSign, "-");
  EXPECT_EQ(hu->trueName, "true");
  const QesNumFormat* de = GetNumFormat("German_Germany", true);
  EXPECT_EQ(de->numeric.thousandsSeparator, '.');
  const QesNumFormat* us = GetNumFormat("ENU", true);
  EXPECT_EQ(us->numeric.decimalPoint, '.');
}

TEST(NumFormatTest, UnknownNameFallsBackToTheUserLocale) {
  // LC_ALL is set only around the lookup. The unknown name then resolves through the environment,
  // and the result matches the "DEU" record even after the variable is cleared.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  const QesNumFormat* f = GetNumFormat("Klingon", false);
  unsetenv("LC_ALL");
  EXPECT_EQ(f, GetNumFormat("DEU", false));
  EXPECT_EQ(f->numeric.decimalPoint, ',');
}

TEST(NumFormatTest, DefaultsByGroup) {
  // A default-constructed record holds zero characters and empty strings until SetDefaults fills a
  // group.
  QesNumFormat f;
  EXPECT_EQ(f.numeric.decimalPoint, '\0');
  // Group 0 fills only the numeric fields: the monetary point and the negative sign stay empty
  // until group 1 is applied.
  f.SetDefaults(0);
  EXPECT_EQ(f.numeric.decimalPoint, '.');
  EXPECT_EQ(f.monetary.decimalPoint, '\0');
  EXPECT_EQ(f.negativeSign, "");
  f.SetDefaults(1);
  EXPECT_EQ(f.monetary.grouping, "3");
  EXPECT_EQ(f.negativeSign, "-");
}

TEST(NumFormatTest, ToStringCases) {
  struct Case {
    double x;
    int decimals;
    const char* want;
  } cases[] = {
      {2.5, 2, "2.50"},
      {0.7, 0, "0"},
      {0.001234, 2, "0.0012"},
      {1e20, -1, "100000000000000000000"},
      {1e-5, -1, "0.00001"},
      {-1e-5, -1, "-0.00001"},
      {-1.5e20, -1, "-150000000000000000000"},
      {-2.5, 2, "-2.50"},
      {123.456, 1, "123.5"},
      {12, 0, "12"},
      {9.99, 1, "10.0"},
      {0.1, -1, "0.1"},
      {1.0 / 3, -1, "0.333333333333333"},
      {-0.00012345, -1, "-0.00012345"},
      {5e-324, 2, "0.00"},  // denormal
      {0, -1, "0"},
      {1234.5, -7, "1234.5"},  // any negative count is the free form
      {-3, -2, "-3"},
  };
  // A count of zero or more rounds to that many decimals: 123.456 at 1 gives 123.5, and 9.99 at 1
  // carries into 10.0. A negative count gives the free form with no exponent, so 1e-5 prints as
  // 0.00001 and 1/3 stops after 15 digits.
  for (const Case& c : cases) EXPECT_EQ(ToString(c.x, c.decimals, '.'), c.want) << c.x;
  // NaN does not raise; it prints as zero with the requested number of decimals.
  EXPECT_EQ(ToString(std::nan(""), 3, '.'), "0.000");
  // The separator argument replaces the point in both the fixed and the free form.
  EXPECT_EQ(ToString(2.5, 2, ','), "2,50");
  EXPECT_EQ(ToString(-1e-5, -1, ','), "-0,00001");
  const std::locale classic = std::locale::classic();
  // The locale-pointer overload gives the same text with the classic locale and with a null
  // locale.
  EXPECT_EQ(ToString(2.25, 2, &classic, true), "2.25");
  EXPECT_EQ(ToString(2.25, 2, nullptr, false), "2.25");
}

TEST(NumFormatTest, ToStringErrors) {
  const double inf = std::numeric_limits<double>::infinity();
  // Positive infinity raises code 10 and negative infinity raises code 11.
  EXPECT_EQ(CodeOf([&] { ToString(inf, 2, '.'); }), 10);
  EXPECT_EQ(CodeOf([&] { ToString(-inf, 2, '.'); }), 11);
  {
    // 1e16 with 0 decimals needs 17 digits, which is more than DBL_DIG (15). It raises code 10
    // with a context string and both digit counts as arguments.
    const QesExceptBaseArg e = Raised<QesExceptBaseArg>([&] { ToString(1e16, 0, '.'); });
    EXPECT_EQ(e.GetCode(), 10);
    EXPECT_EQ(Args(e), (std::vector<std::string>{"ToString (Radix > DBL_DIG)", "17", "15"}));
    EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesUtils\\QesUtils");
  }
}

TEST(NumFormatTest, PadDecimals) {
  // A shorter fraction is zero-filled up to the count and a longer one is kept. A count of 0 drops
  // the fraction, and a negative count leaves the text unchanged.
  EXPECT_EQ(PadDecimals("12", 2, '.'), "12.00");
  EXPECT_EQ(PadDecimals("12.345", 2, '.'), "12.345");
  EXPECT_EQ(PadDecimals("12.345", 0, '.'), "12");
  EXPECT_EQ(PadDecimals("12.3", -1, '.'), "12.3");
  EXPECT_EQ(PadDecimals("12,3", 3, ','), "12,300");
  // Without a separator argument the point is '.'. The null-locale overload pads the same way.
  EXPECT_EQ(PadDecimals("12", 1), "12.0");
  EXPECT_EQ(PadDecimals("1", 2, nullptr, true), "1.00");
}

TEST(NumFormatTest, ToDoubleForms) {
  int decimals = -1;
  // decimals receives the number of digits after the given separator. With an empty separator,
  // "3.25" still parses to 3.25 but reports 0 decimals, and text with no number yields 0.
  EXPECT_DOUBLE_EQ(ToDouble("3,25", ",", &decimals), 3.25);
  EXPECT_EQ(decimals, 2);
  EXPECT_DOUBLE_EQ(ToDouble("3.25", "", &decimals), 3.25);
  EXPECT_EQ(decimals, 0);
  EXPECT_DOUBLE_EQ(ToDouble("abc", ",", nullptr), 0);
  // The bool overloads skip leading spaces and stop at trailing text. "27.00" still reports 2
  // decimals although its value is whole.
  EXPECT_DOUBLE_EQ(ToDouble("  -12.5xyz", true), -12.5);
  EXPECT_DOUBLE_EQ(ToDouble("27.00", true, &decimals), 27);
  EXPECT_EQ(decimals, 2);
  EXPECT_DOUBLE_EQ(ToDouble("1.5", false), 1.5);
  const std::locale classic = std::locale::classic();
  EXPECT_DOUBLE_EQ(ToDouble("7.75", &classic, true, nullptr), 7.75);

  short consumed = -1;
  int sepPos = -1;
  // consumed counts the characters read: "12,5 Ft" stops at the space after 4. sepPos gets 2, the
  // index of the comma, and both are 0 when no number is found.
  EXPECT_DOUBLE_EQ(ToDouble("12,5 Ft", &consumed, ",", &sepPos), 12.5);
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(sepPos, 2);
  EXPECT_DOUBLE_EQ(ToDouble("x", &consumed, true, &sepPos), 0);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(sepPos, 0);
  EXPECT_DOUBLE_EQ(ToDouble("8.5", &consumed, &classic, false, nullptr), 8.5);
  EXPECT_EQ(consumed, 3);
}

TEST(NumFormatTest, SplitDecimal) {
  std::string fraction = "old";
  // An empty integer part comes back as "0". The fraction output is overwritten, and cleared when
  // there is none, and it may be null.
  EXPECT_EQ(SplitDecimal(".5", &fraction), "0");
  EXPECT_EQ(fraction, "5");
  EXPECT_EQ(SplitDecimal("12.", &fraction), "12");
  EXPECT_EQ(fraction, "");
  EXPECT_EQ(SplitDecimal("12", &fraction), "12");
  EXPECT_EQ(fraction, "");
  EXPECT_EQ(SplitDecimal("3.25", nullptr), "3");
}

TEST(NumFormatTest, IntegerParsersHaveThe32BitRange) {
  short consumed = -1;
  // Leading spaces count toward consumed, so " 42x" reports 3.
  EXPECT_EQ(ToInt(" 42x", &consumed), 42);
  EXPECT_EQ(consumed, 3);
  EXPECT_EQ(ToInt("x", &consumed), 0);
  EXPECT_EQ(consumed, 0);
  // The long parsers saturate at the 32-bit limits: 11-digit inputs give 2147483647 or
  // -2147483648, and 4294967296 gives 4294967295. "-1" read as unsigned gives 4294967295 and
  // consumes both characters.
  EXPECT_EQ(ToLong("-2147483648", &consumed), -2147483647L - 1);
  EXPECT_EQ(ToLong("99999999999", &consumed), 2147483647L);
  EXPECT_EQ(ToLong("-99999999999", &consumed), -2147483647L - 1);
  EXPECT_EQ(ToUInt("4294967295", &consumed), 4294967295u);
  EXPECT_EQ(ToULong("4294967296", &consumed), 4294967295ul);
  EXPECT_EQ(ToULong("-1", &consumed), 4294967295ul);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(ToLong("  +17"), 17);
}

TEST(NumFormatTest, HexAndOctal) {
  EXPECT_EQ(HexToInt(" -1F"), -31);
  // Eight F digits fill all 32 bits, so the result reads as -1.
  EXPECT_EQ(HexToInt("FFFFFFFF"), -1);
  EXPECT_EQ(HexToInt("1fz"), 1);  // lower-case letters end the number
  EXPECT_EQ(HexToInt("+A0"), 160);
  EXPECT_EQ(HexToInt("123456789"), 0x23456789);  // wraps in 32 bits
  // 017 is 1*8+7 = 15. Since 8 and 9 are not octal digits, "89" yields 0.
  EXPECT_EQ(OctToInt("017"), 15);
  EXPECT_EQ(OctToInt("89"), 0);
  EXPECT_EQ(HexToInt(nullptr), 0);
}

TEST(NumFormatTest, FromScientific) {
  struct Case {
    const char* in;
    char point;
    const char* want;
  } cases[] = {
      {"1.5e+003", '.', "1500"}, {"1.25e+001", '.', "12.5"}, {"1.5e-003", '.', "0.0015"},
      {"1e5", '.', "100000"},    {"1.25e+2", '.', "125"},    {"2.5e0", '.', "2.5"},
      {"12.5", '.', "12.5"},     {"1,5e+1", ',', "15"},      {"-1e-05", '.', "-0.00001"},
      {"-1.5e+3", '.', "-1500"}, {"-2.5e+0", '.', "-2.5"},   {"1.2345e+2", '.', "123.45"},
  };
  // The point is moved by the exponent and the gap is padded with zeros: 1.5e-003 becomes 0.0015
  // and 1e5 becomes 100000. Text without an exponent is returned as is.
  for (const Case& c : cases) EXPECT_EQ(FromScientific(c.in, c.point, nullptr), c.want) << c.in;
  EXPECT_EQ(FromScientific("1.5e+3", nullptr, false), "1500");
  // 1e+308 spells out a 1 followed by 308 zeros, which is 309 characters.
  EXPECT_EQ(FromScientific("1e+308", '.', nullptr).size(), 309u);
  // An exponent beyond any double's would only spell out a huge run of zeros.
  for (const char* bad : {"1e+", "1e", "1e+1x", "1e--1", "1e401", "1e-500", "1E001561878558"}) {
    SCOPED_TRACE(testing::Message() << bad);
    // Each malformed or out-of-range exponent raises code 13, with the input text as the only
    // argument.
    const QesExceptBaseArg e = Raised<QesExceptBaseArg>([&] { FromScientific(bad, '.', nullptr); });
    EXPECT_EQ(e.GetCode(), 13);
    EXPECT_EQ(Args(e), (std::vector<std::string>{bad}));
  }
}

TEST(NumFormatTest, ToScientific) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"123.45", "1.2345e+2"}, {"0.0012", "1.2e-3"}, {"0", "0.0e+0"},    {"0.0", "0.0e+0"},
      {"1500", "1.5e+3"},      {"7", "7.e+0"},       {"1.5e3", "1.5e3"}, {"0012.5", "1.25e+1"},
  };
  // The mantissa keeps one nonzero digit before the point: "0012.5" becomes 1.25e+1. A whole
  // number keeps a bare point ("7.e+0"), zero becomes "0.0e+0", and text that already has an
  // exponent passes through.
  for (const Case& c : cases) EXPECT_EQ(ToScientific(c.in, '.', nullptr), c.want) << c.in;
  EXPECT_EQ(ToScientific("1,5", ',', nullptr), "1,5e+0");
  EXPECT_EQ(ToScientific("2.5", nullptr, true), "2.5e+0");
  // Letters, a missing integer or fraction digit, a second point, a sign and empty text all raise
  // code 13.
  for (const char* bad : {"12a", ".5", "5.", "1.2.3", "-1", ""})
    EXPECT_EQ(CodeOf([&] { ToScientific(bad, '.', nullptr); }), 13) << bad;
  // The two forms undo each other.
  for (const char* text : {"123.45", "0.0012", "1500", "1000"})
    EXPECT_EQ(FromScientific(ToScientific(text, '.', nullptr), '.', nullptr), text);
}

TEST(NumFormatTest, LocaleNames) {
  setenv("LC_ALL", "en_US.UTF-8", 1);
  // With LC_ALL set, the two flag combinations give "ENU" and "en". With the locale variables
  // cleared, the name falls back to "HUN".
  EXPECT_EQ(GetLocaleName(true, false, true), "ENU");
  EXPECT_EQ(GetLocaleName(false, true, true), "en");
  unsetenv("LC_ALL");
  unsetenv("LANG");
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(GetLocaleName(true, false, true), "HUN");
}

}  // namespace
