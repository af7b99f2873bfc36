/*
 * Checks the text side of the date library: formatting date and date-time values through
 * strftime-like directives, the wrappers built on that formatter, and parsing text back into date
 * and time parts. The process locale is set to Hungarian before any test runs, so the expected
 * names, day periods and default layouts are Hungarian. Where a zone name is printed, a fixed
 * time-zone rule is injected first. The helpers build values from packed YYYYMMDD dates and HHMMSS
 * times. The last test sends each locale's numeric layouts through format and parse to check that
 * values read back unchanged.
 */
#include "QesUtils/QesDateText.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "QesUtils/QesDateLocale.h"
#include "QesUtils/QesDateUtils.h"
#include "QesUtils/QesDateWin.h"
#include "tests/Raised.h"

namespace qesDate {
namespace {

// Runs during static initialization, before any test, by way of the comma operator; every expected
// name and layout below assumes this Hungarian locale.
const bool kLocalePinned = (setenv("LC_ALL", "hu_HU.UTF-8", 1), true);

// Builds a date-time from a packed YYYYMMDD date and HHMMSS time and derives the leap flag from
// the year part, so 20240305 gives year 2024 with leap set.
QesDateTimeDataType DT(int32_t date, int32_t time) {
  return QesDateTimeDataType(date, time, IsLeapYear(PackedHigh(date)));
}
// Date-only counterpart of DT; an invalid packed date such as 20230229 still builds, so invalid
// values can be handed to the formatter.
QesDateDataType D(int32_t date) { return QesDateDataType(date, IsLeapYear(PackedHigh(date))); }

// Formats into a fresh string, so a call that leaves the output untouched shows up here as an
// empty result.
std::string Fmt(const QesDateDataType& v, const char* format) {
  std::string out;
  FormatDateText(v, format, &out, true);
  return out;
}

TEST(QesDateTextTest, EveryDirectiveOnce) {
  // POSIX-style rule for one hour east of UTC, with summer time from the last Sunday of March to
  // the last Sunday of October; %z prints the abbreviation in force.
  ASSERT_TRUE(InjectTimeZoneRule("CET-1CEST,M3.5.0,M10.5.0/3"));
  const QesDateTimeDataType v = DT(20240305, 140709);  // a Tuesday
  // Worked values for 2024-03-05 14:07:09: day of year 31 + 29 + 5 = 65, and 14 h is 02 on the
  // 12-hour clock with the afternoon marker; # drops leading zeros, and an unknown directive or a
  // trailing lone % or %# writes nothing.
  struct Case {
    const char* format;
    const char* want;
  } cases[] = {
      {"%Y-%m-%d %H:%M:%S", "2024-03-05 14:07:09"},
      {"%#d.%#m.%y", "5.3.24"},
      {"%a|%A|%b|%h|%B", "K|kedd|márc.|márc.|március"},
      {"%c", "2024. 03. 05. 14:07:09"},
      {"%#c", "2024. március 5. 14:07:09"},
      {"%C %#C", "20 20"},
      {"%D", "03/05/24"},
      {"%e", "5"},
      {"%#H %I %#I", "14 02 2"},
      {"%j %#j", "065 65"},
      {"%#m %#M %#S", "3 7 9"},
      {"a%nb%tc", "a\nb\tc"},
      {"%p %#p", "du. d"},
      {"%r", "02:07:09 du."},
      {"%T", "14:07:09"},
      {"%u %w %#w", "2 02 2"},
      {"%U %W %#W", "10 10 10"},
      {"%x|%#x", "2024. 03. 05.|2024. március 5."},
      {"%X|%#X", "14:07:09|14:07"},
      {"%Y %#Y %y", "2024 2024 24"},
      {"%z", "CET"},
      {"100%%", "100%"},
      {"a%Qb", "ab"},
      {"%d%", "05"},
      {"%d%#", "05"},
      {"%##d", "05"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fmt(v, c.format), c.want) << c.format;
  }
  // 1 July falls in summer time, so the abbreviation switches, even for a value with no time part.
  EXPECT_EQ(Fmt(DT(20240701, 120000), "%z"), "CEST");
  EXPECT_EQ(Fmt(D(20240701), "%z"), "CEST");
  // Removes the injected rule so later tests start from the plain zone.
  ResetTimeZoneInjection();
}

TEST(QesDateTextTest, TwelveHourClockAndDateOnlyValues) {
  // Midnight and noon both print as 12 on the 12-hour clock and only the marker tells them apart;
  // 11:59:59 still counts as morning.
  EXPECT_EQ(Fmt(DT(20240305, 0), "%I %p"), "12 de.");
  EXPECT_EQ(Fmt(DT(20240305, 120000), "%I %p"), "12 du.");
  EXPECT_EQ(Fmt(DT(20240305, 130000), "%I"), "01");
  EXPECT_EQ(Fmt(DT(20240305, 115959), "%#I %p"), "11 de.");
  // Time directives write nothing for a date; the literal text stays.
  EXPECT_EQ(Fmt(D(20240305), "%H:%M"), ":");
  EXPECT_EQ(Fmt(D(20240305), "%T"), "::");
  // %D holds only date parts, so a date-only value prints it in full.
  EXPECT_EQ(Fmt(D(20240305), "%D"), "03/05/24");
  // Invalid parts print as the numbers they are.
  EXPECT_EQ(Fmt(DT(20230229, 250000), "%d %H"), "29 25");

  // When the result would be empty, the caller's string is left as it was instead of being
  // cleared: an empty or null format, a lone unknown directive, or a time directive on a date.
  std::string out = "kept";
  FormatDateText(D(20240305), "", &out, true);
  EXPECT_EQ(out, "kept");
  FormatDateText(D(20240305), nullptr, &out, true);
  EXPECT_EQ(out, "kept");
  FormatDateText(D(20240305), "%Q", &out, true);
  EXPECT_EQ(out, "kept");
  FormatDateText(D(20240305), "%H", &out, true);
  EXPECT_EQ(out, "kept");
}

TEST(QesDateTextTest, Wrappers) {
  // The third argument turns checking on and the fourth makes a failed check throw: an empty date
  // gives an empty string, checking off prints the invalid 2023-02-29, and a failed check gives an
  // empty string or raises QesExceptDateTime.
  EXPECT_EQ(FormatDateWith(D(0), "%Y", true, true), "");
  EXPECT_EQ(FormatDateWith(D(20230229), "%Y", false, true), "2023");
  EXPECT_EQ(FormatDateWith(D(20230229), "%Y", true, false), "");
  EXPECT_THROW(FormatDateWith(D(20230229), "%Y", true, true), QesExceptDateTime);
  EXPECT_EQ(FormatDateWith(2024, 2, 29, "%d", true, true), "29");
  EXPECT_EQ(FormatDateWith(2023, 2, 29, "%d", true, false), "");
  EXPECT_EQ(FormatDateTimeWith(DT(0, 120000), "%H", true, true), "");  // no date: nothing
  EXPECT_EQ(FormatDateTimeWith(DT(20240101, 250000), "%H", true, false), "");
  EXPECT_EQ(FormatDateTimeWith(2024, 3, 5, 14, 7, 9, "%T", true, true), "14:07:09");
  // Hour 24 fails the check, so with throwing off the part-based overload returns an empty string.
  EXPECT_EQ(FormatDateTimeWith(2024, 3, 5, 24, 0, 0, "%T", true, false), "");
  // The first flag picks the long layout with the month name instead of the numeric one.
  EXPECT_EQ(FormatDateDefault(D(20240305), false, true, true), "2024. 03. 05.");
  EXPECT_EQ(FormatDateDefault(D(20240305), true, true, true), "2024. március 5.");
  EXPECT_EQ(FormatTimeDefault(DT(20240305, 90709), false, true, true), "9:07");
  EXPECT_EQ(FormatDateTimeDefault(DT(20240305, 90709), true, false, true, true),
            "2024. 03. 05. 9:07:09");
  // A field mask keeps only the named fields, each with its own separator: year and month give
  // "2024. 03.", and minute and second give "07:09".
  EXPECT_EQ(FormatDatePartDefault(D(20240305), kYearField | kMonthField, false, true, true),
            "2024. 03.");
  EXPECT_EQ(
      FormatTimePartDefault(DT(20240305, 90709), kMinuteField | kSecondField, true, true, true),
      "07:09");
  EXPECT_EQ(FormatDateTimePartDefault(DT(20240305, 90709), kDayField | kHourField, true, false,
                                      true, true),
            "05. 9");
  // struct tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024; the other
  // fields stay zero from the initializer.
  struct tm t = {};
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  EXPECT_EQ(FormatTm(&t, "%Y%m%d%H", true, true), "2024030514");
}

// Receives the parsed parts; its defaults show which fields the format left alone.
struct Parsed {
  short y = 1, m = 1, d = 1, h = 0, mi = 0, s = 0;
};

// Each case checks success and, when both sides succeed, the three date parts. Two-digit years
// fall in the window 1936 to 2035, %m needs two digits where %#m accepts one, and a format that
// runs past the text or ends in a lone % fails.
TEST(QesDateTextTest, ParsesNumericFields) {
  struct Case {
    const char* text;
    const char* format;
    bool ok;
    short y, m, d;
  } cases[] = {
      {"2024.03.05", "%Y.%m.%d", true, 2024, 3, 5},
      {"24/3/5", "%y/%#m/%#d", true, 2024, 3, 5},
      {"36", "%y", true, 1936, 1, 1},
      {"35", "%y", true, 2035, 1, 1},
      {"00", "%y", true, 2000, 1, 1},
      {"2024-3-05", "%Y-%m-%d", false, 0, 0, 0},
      {"2024-3-05", "%Y-%#m-%d", true, 2024, 3, 5},
      {"2024", "%Y-%m", false, 0, 0, 0},
      {"2024", "%Y%", false, 0, 0, 0},
      {"xx2024", "ab%Y", true, 2024, 1, 1},   // literal characters skip without comparing
      {"Tue 2024", "%a %Y", false, 0, 0, 0},  // %a skips one character only
      {"T 2024", "%a %Y", true, 2024, 1, 1},
      {"5%2024", "%#d%%%Y", true, 2024, 1, 5},
      {"2024. 03. 05.", "%Y. %m. %d.", true, 2024, 3, 5},
  };
  for (const Case& c : cases) {
    Parsed p;
    bool ok = ParseDateText(c.text, c.format, &p.y, &p.m, &p.d, true, nullptr);
    EXPECT_EQ(ok, c.ok) << c.text << " / " << c.format;
    if (ok && c.ok) {
      EXPECT_EQ(p.y, c.y) << c.text;
      EXPECT_EQ(p.m, c.m) << c.text;
      EXPECT_EQ(p.d, c.d) << c.text;
    }
  }
  Parsed p;
  const char* end = nullptr;
  const char* text = "05/03 rest";
  // Parsing stops at the end of the format and end points at the first unread character: "05/03"
  // is five characters, so end is text + 5, at " rest".
  ASSERT_TRUE(ParseDateText(text, "%d/%m", &p.y, &p.m, &p.d, &p.h, &p.mi, &p.s, true, &end));
  EXPECT_EQ(p.y, 1);  // not named by the format: the caller's value
  EXPECT_EQ(p.d, 5);
  EXPECT_EQ(end, text + 5);
  ASSERT_TRUE(
      ParseDateText("14:07:09", "%H:%M:%S", &p.y, &p.m, &p.d, &p.h, &p.mi, &p.s, true, nullptr));
  EXPECT_EQ(p.h * 10000 + p.mi * 100 + p.s, 140709);

  // With throwing off, a null text or format only returns false; with throwing on, each raises its
  // own code, checked below.
  EXPECT_FALSE(ParseDateText(nullptr, "%Y", &p.y, &p.m, &p.d, false, nullptr));
  EXPECT_FALSE(ParseDateText("2024", nullptr, &p.y, &p.m, &p.d, false, nullptr));
  {
    const QesExceptDateTime e = Raised<QesExceptDateTime>(
        [&] { ParseDateText(nullptr, "%Y", &p.y, &p.m, &p.d, true, nullptr); });
    EXPECT_EQ(e.GetCode(), 651);
  }
  {
    const QesExceptDateTime e = Raised<QesExceptDateTime>(
        [&] { ParseDateText("2024", nullptr, &p.y, &p.m, &p.d, true, nullptr); });
    EXPECT_EQ(e.GetCode(), 659);
  }
}

TEST(QesDateTextTest, NumericLocaleFormatsRoundTrip) {
  // The values include the first and last supported days and a leap day, with times at both ends
  // of the day.
  const QesDateTimeDataType values[] = {DT(20240305, 140709), DT(19991231, 235959), DT(10101, 0),
                                        DT(20000229, 120000), DT(99991231, 10203)};
  for (const char* name : {"HUN", "ENU", "DEU", "C"}) {
    const DateLocaleInfo& info = GetDateLocaleByName(name, true);
    // The parser reads 24-hour fields only: a 12-hour time format is replaced.
    const bool twelve = info.longTimeFormat.find('I') != std::string::npos;
    const std::string format =
        info.shortDateFormat + " " + (twelve ? "%H:%M:%S" : info.longTimeFormat);
    for (const QesDateTimeDataType& v : values) {
      std::string text;
      FormatDateText(v, format.c_str(), &text, true);
      Parsed p;
      ASSERT_TRUE(ParseDateText(text.c_str(), format.c_str(), &p.y, &p.m, &p.d, &p.h, &p.mi, &p.s,
                                true, nullptr))
          << name << " " << text;
      // Two-digit years read back in their window only.
      if (info.shortDateFormat.find("%y") != std::string::npos &&
          (PackedHigh(v.date) < 1936 || PackedHigh(v.date) > 2035))
        continue;
      // Years outside the two-digit window only need to parse; every other value must rebuild its
      // packed date and time exactly.
      EXPECT_EQ(p.y * 10000 + p.m * 100 + p.d, v.date) << name << " " << text;
      EXPECT_EQ(p.h * 10000 + p.mi * 100 + p.s, v.time) << name << " " << text;
    }
  }
}

}  // namespace
}  // namespace qesDate
