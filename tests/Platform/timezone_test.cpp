/*
 * Tests the time zone layer: POSIX TZ rule strings become TIME_ZONE_INFORMATION, rule days are
 * found in a month, SYSTEMTIME and FILETIME convert both ways, and an injected clock and zone
 * decide between standard and daylight time. The clock and zone injections are process-wide, so
 * each test that sets them resets them before it ends. ZoneFileTest writes small TZif files to a
 * temporary directory and points TZ at them, then restores TZ and clears TZDIR.
 */
#include "Platform/timezone.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/last_error.h"
#include "tests/Platform/TempDir.h"

namespace {

// Keeps only the low byte of each UTF-16 unit, which is enough for the ASCII zone names compared
// here.
std::string Narrow(const char16_t* s) {
  std::string out;
  for (; *s; ++s) out.push_back(char(*s));
  return out;
}

// In rule form wDay holds the week of the month, 1 to 5, and wDayOfWeek counts from Sunday as 0.
void ExpectRule(const SYSTEMTIME& r, int month, int week, int weekday, int hour, int minute) {
  EXPECT_EQ(r.wMonth, month);
  EXPECT_EQ(r.wDay, week);
  EXPECT_EQ(r.wDayOfWeek, weekday);
  EXPECT_EQ(r.wHour, hour);
  EXPECT_EQ(r.wMinute, minute);
}

TEST(TimeZoneTest, ParsesPosixRules) {
  TIME_ZONE_INFORMATION z;
  // A POSIX offset is added to local time to get UTC, as Bias is, so -1 hour gives -60. A rule
  // without a /time starts at 02:00.
  ASSERT_TRUE(ParsePosixTimeZone("CET-1CEST,M3.5.0,M10.5.0/3", &z));
  EXPECT_EQ(z.Bias, -60);
  EXPECT_EQ(z.DaylightBias, -60);
  EXPECT_EQ(z.StandardBias, 0);
  EXPECT_EQ(Narrow(z.StandardName), "CET");
  EXPECT_EQ(Narrow(z.DaylightName), "CEST");
  ExpectRule(z.DaylightDate, 3, 5, 0, 2, 0);
  ExpectRule(z.StandardDate, 10, 5, 0, 3, 0);

  ASSERT_TRUE(ParsePosixTimeZone("UTC0", &z));
  EXPECT_EQ(z.Bias, 0);
  EXPECT_EQ(z.DaylightDate.wMonth, 0);
  EXPECT_EQ(z.StandardDate.wMonth, 0);

  // Angle brackets quote a name made of signs and digits. -3:30 is 3*60+30 minutes east, hence
  // -210.
  ASSERT_TRUE(ParsePosixTimeZone("<+0330>-3:30", &z));
  EXPECT_EQ(z.Bias, -210);
  EXPECT_EQ(Narrow(z.StandardName), "+0330");

  // A daylight name without rules takes the C library's default rules.
  ASSERT_TRUE(ParsePosixTimeZone("EST5EDT", &z));
  EXPECT_EQ(z.Bias, 300);
  EXPECT_EQ(z.DaylightBias, -60);
  ExpectRule(z.DaylightDate, 3, 2, 0, 2, 0);
  ExpectRule(z.StandardDate, 11, 1, 0, 2, 0);

  // Half-hour offsets and rule times keep their minutes.
  ASSERT_TRUE(ParsePosixTimeZone("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", &z));
  // Daylight at -11 hours is 30 minutes further east than standard at -10:30, so DaylightBias is
  // -30.
  EXPECT_EQ(z.Bias, -630);
  EXPECT_EQ(z.DaylightBias, -30);
  ASSERT_TRUE(ParsePosixTimeZone("XST3XDT,M3.2.0/2:30,M11.1.0/1:30", &z));
  ExpectRule(z.DaylightDate, 3, 2, 0, 2, 30);
  ExpectRule(z.StandardDate, 11, 1, 0, 1, 30);

  // Times beyond the day keep the rule's weekday and shift by whole days.
  ASSERT_TRUE(ParsePosixTimeZone("IST-2IDT,M3.4.4/26,M10.5.0", &z));
  // Hour 26 is one day plus 2 hours: the rule keeps hour 2, and DaylightDayShift records the extra
  // day.
  ExpectRule(z.DaylightDate, 3, 4, 4, 2, 0);
  EXPECT_EQ(z.DaylightDayShift, 1);
  EXPECT_EQ(z.StandardDayShift, 0);
  ASSERT_TRUE(ParsePosixTimeZone("<-02>2<-01>,M3.5.0/-1,M10.5.0/0", &z));
  // Hour -1 becomes 23:00 on the day before, with a shift of one day back.
  ExpectRule(z.DaylightDate, 3, 5, 0, 23, 0);
  EXPECT_EQ(z.DaylightDayShift, -1);

  // Day-of-year rules have no yearly-rule form: standard time only.
  ASSERT_TRUE(ParsePosixTimeZone("XST-3:30XDT,J79/24,J263/24", &z));
  EXPECT_EQ(z.Bias, -210);
  EXPECT_EQ(z.DaylightDate.wMonth, 0);
  EXPECT_EQ(z.DaylightBias, 0);

  // Each string breaks one rule: empty, a name under three letters, no offset, month 13, a lone
  // transition rule, week 6, weekday 7, trailing text, an unclosed bracket, and an offset beyond
  // 24 hours.
  for (const char* bad :
       {"", "AB1", "CET", "CET-1CEST,M13.1.0,M10.5.0", "CET-1CEST,M3.5.0",
        "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0", "CET-1x", "<CET-1", "CET-25"}) {
    EXPECT_FALSE(ParsePosixTimeZone(bad, &z)) << bad;
  }
}

TEST(TimeZoneTest, RuleDayIsTheNthWeekday) {
  SYSTEMTIME r = {};
  r.wMonth = 3;
  r.wDay = 5;  // last Sunday
  EXPECT_EQ(RuleDayOfMonth(2024, r), 31);
  r.wMonth = 10;
  EXPECT_EQ(RuleDayOfMonth(2024, r), 27);
  r.wMonth = 3;
  r.wDay = 2;
  r.wDayOfWeek = 5;  // second Friday; 1 March 2024 is a Friday
  EXPECT_EQ(RuleDayOfMonth(2024, r), 8);
  r.wDay = 1;
  EXPECT_EQ(RuleDayOfMonth(2024, r), 1);
  r.wDay = 5;  // March 2024 has five Fridays
  EXPECT_EQ(RuleDayOfMonth(2024, r), 29);
  r.wMonth = 2;
  r.wDayOfWeek = 4;  // February 2024 has five Thursdays
  EXPECT_EQ(RuleDayOfMonth(2024, r), 29);
  // February 2023 has only four Thursdays, the last on the 23rd, so week 5 falls back to it.
  EXPECT_EQ(RuleDayOfMonth(2023, r), 23);
  r.wMonth = 0;
  // Month 0 means the zone has no rule, so no day is found.
  EXPECT_EQ(RuleDayOfMonth(2024, r), 0);
}

TEST(TimeZoneTest, SystemAndFileTimes) {
  SYSTEMTIME st = {1601, 1, 0, 1, 0, 0, 0, 0};
  FILETIME ft;
  // FILETIME counts 100-nanosecond ticks from 1601-01-01, so that instant is zero.
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  EXPECT_EQ(ft.dwLowDateTime, 0u);
  EXPECT_EQ(ft.dwHighDateTime, 0u);

  st = {1970, 1, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  // 1970-01-01 is 11644473600 seconds after 1601, times 10,000,000 ticks per second.
  EXPECT_EQ((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 116444736000000000ull);

  st = {2024, 2, 0, 29, 23, 59, 58, 999};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  SYSTEMTIME back;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wYear, 2024);
  EXPECT_EQ(back.wMonth, 2);
  EXPECT_EQ(back.wDay, 29);
  EXPECT_EQ(back.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(back.wHour, 23);
  EXPECT_EQ(back.wMinute, 59);
  EXPECT_EQ(back.wSecond, 58);
  EXPECT_EQ(back.wMilliseconds, 999);

  st = {30827, 12, 0, 31, 23, 59, 59, 999};
  // 30827-12-31 23:59:59.999 is the last accepted time. Each entry of bad breaks one limit: the
  // year on either side, February 29 in 2023, month 13, hour 24 or 1000 milliseconds.
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  SYSTEMTIME bad[] = {{1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0},
                      {2023, 2, 0, 29, 0, 0, 0, 0},  {2024, 13, 0, 1, 0, 0, 0, 0},
                      {2024, 1, 0, 1, 24, 0, 0, 0},  {2024, 1, 0, 1, 0, 0, 0, 1000}};
  for (const SYSTEMTIME& b : bad) {
    // Clearing the last error first shows that the failing call sets it.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&b, &ft)) << b.wYear << "-" << b.wMonth << "-" << b.wDay;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  // A FILETIME with its top bit set is past the range that converts.
  FILETIME huge = {0, 0x80000000u};
  SetLastError(0);
  EXPECT_FALSE(FileTimeToSystemTime(&huge, &back));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(TimeZoneTest, InjectedClock) {
  // The injected time stands in for the real clock in CurrentTimeT and GetSystemTime until it is
  // reset.
  SetClockForTesting(1709251200);  // 2024-03-01 00:00:00 UTC
  EXPECT_EQ(CurrentTimeT(), 1709251200);
  SYSTEMTIME st;
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wDayOfWeek, 5);
  ResetClockForTesting();
  EXPECT_GT(CurrentTimeT(), 1709251200);
}

TEST(TimeZoneTest, InjectedZoneAndPeriod) {
  // Injecting a rule bumps the generation counter, and an unparsable rule is refused.
  unsigned generation = TimeZoneGeneration();
  ASSERT_TRUE(InjectTimeZoneRule("CET-1CEST,M3.5.0,M10.5.0/3"));
  EXPECT_NE(TimeZoneGeneration(), generation);
  EXPECT_FALSE(InjectTimeZoneRule("not a zone"));
  TIME_ZONE_INFORMATION z;
  SetClockForTesting(1719835200);  // 2024-07-01 12:00 UTC
  EXPECT_EQ(GetTimeZoneInformation(&z), DWORD(TIME_ZONE_ID_DAYLIGHT));
  EXPECT_EQ(z.Bias, -60);
  SetClockForTesting(1705320000);  // 2024-01-15 12:00 UTC
  EXPECT_EQ(GetTimeZoneInformation(&z), DWORD(TIME_ZONE_ID_STANDARD));
  // The end of the window: 2024-10-27 01:00 UTC.
  SetClockForTesting(1729990799);
  // The /3 rule ends CEST at 03:00 local, UTC+2. One second earlier it is still daylight time.
  EXPECT_EQ(GetTimeZoneInformation(&z), DWORD(TIME_ZONE_ID_DAYLIGHT));
  SetClockForTesting(1729990800);
  EXPECT_EQ(GetTimeZoneInformation(&z), DWORD(TIME_ZONE_ID_STANDARD));

  // Daylight starts in October and ends in April here, so its span crosses the new year and
  // January is daylight.
  ASSERT_TRUE(InjectTimeZoneRule("AEST-10AEDT,M10.1.0,M4.1.0/3"));
  SetClockForTesting(1705320000);  // January: southern summer
  EXPECT_EQ(GetTimeZoneInformation(&z), DWORD(TIME_ZONE_ID_DAYLIGHT));
  SetClockForTesting(1719835200);
  EXPECT_EQ(GetTimeZoneInformation(&z), DWORD(TIME_ZONE_ID_STANDARD));

  ASSERT_TRUE(InjectTimeZoneRule("JST-9"));
  // With no daylight rule the period is unknown, but the bias is still filled in.
  EXPECT_EQ(GetTimeZoneInformation(&z), DWORD(TIME_ZONE_ID_UNKNOWN));
  EXPECT_EQ(z.Bias, -540);

  // The injected failure makes the query return TIME_ZONE_ID_INVALID with the given error until
  // ResetTimeZoneInjection.
  InjectTimeZoneFailure(ERROR_ACCESS_DENIED);
  SetLastError(0);
  EXPECT_EQ(GetTimeZoneInformation(&z), DWORD(TIME_ZONE_ID_INVALID));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  ResetTimeZoneInjection();
  ResetClockForTesting();
}

class ZoneFileTest : public testing::Test {
 protected:
  // Records whether TZ was set and its value, so TearDown can restore it or unset it.
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    dir_ = tmp_.Path();
    const char* old = getenv("TZ");
    hadTz_ = old != nullptr;
    if (old) oldTz_ = old;
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    unsetenv("TZDIR");
  }
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string TzFile(char version, const std::string& footer) {
    // "TZif", the version byte and 39 zero bytes make the 44-byte header with no data counts, so
    // the footer follows at once between newlines.
    std::string data = std::string("TZif") + version + std::string(39, '\0');
    return data + "\n" + footer + "\n";
  }

  TempDir tmp_;
  std::string dir_;
  std::string oldTz_;
  bool hadTz_ = false;
};

TEST_F(ZoneFileTest, ReadsTheFooterOfAZoneFile) {
  std::string path = Write("Budapest", TzFile('2', "CET-1CEST,M3.5.0,M10.5.0/3"));
  TIME_ZONE_INFORMATION z;
  setenv("TZ", (":" + path).c_str(), 1);
  GetTimeZoneInformation(&z);
  EXPECT_EQ(z.Bias, -60);
  EXPECT_EQ(Narrow(z.DaylightName), "CEST");

  // Long files: the footer is found in the tail.
  std::string big = TzFile('3', "JST-9");
  // 10,000 bytes after the header push the footer far from the start of the file.
  big.insert(44, std::string(10000, 'x'));
  setenv("TZ", (":" + Write("Tokyo", big)).c_str(), 1);
  GetTimeZoneInformation(&z);
  EXPECT_EQ(z.Bias, -540);

  // A zone name is looked up in $TZDIR.
  setenv("TZDIR", dir_.c_str(), 1);
  setenv("TZ", "Budapest", 1);
  memset(&z, 0, sizeof(z));
  GetTimeZoneInformation(&z);
  EXPECT_EQ(z.Bias, -60);

  // Version 1 files have no footer; unreadable zones are UTC.
  std::string old = Write("Old", TzFile('\0', "CET-1CEST,M3.5.0,M10.5.0/3"));
  setenv("TZ", (":" + old).c_str(), 1);
  GetTimeZoneInformation(&z);
  EXPECT_EQ(z.Bias, 0);
  setenv("TZ", (":" + dir_ + "/missing").c_str(), 1);
  GetTimeZoneInformation(&z);
  EXPECT_EQ(z.Bias, 0);
  EXPECT_EQ(Narrow(z.StandardName), "UTC");

  // Devices are never read.
  setenv("TZ", ":/dev/zero", 1);
  GetTimeZoneInformation(&z);
  EXPECT_EQ(z.Bias, 0);

  // A TZ value that is itself a rule is parsed directly, with no file.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  GetTimeZoneInformation(&z);
  EXPECT_EQ(z.Bias, 300);
}

}  // namespace
