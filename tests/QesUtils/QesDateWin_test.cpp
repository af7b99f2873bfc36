/*
 * Checks the qesDate time-zone layer and its conversions between packed values and C and Windows
 * time types. POSIX TZ rule strings are injected instead of the system zone and loaded into a
 * record with bias, daylight bias and names. That record then drives daylight windows, local/UTC
 * conversion, UTC offsets and daylight tests. Injection and the loaded record are process-wide, so
 * each fixture resets both in TearDown and each test loads through Use before reading the zone.
 * The last fixture compares UtcToLocal with localtime_r under the same rule over five years.
 */
#include "QesUtils/QesDateWin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "QesUtils/QesDateUtils.h"
#include "QesUtils/QesWinUtils.h"
#include "tests/Raised.h"

namespace qesDate {
namespace {

const bool kLocalePinned = (setenv("LC_ALL", "hu_HU.UTF-8", 1), true);

QesDateTimeDataType DT(int32_t date, int32_t time) {
  return QesDateTimeDataType(date, time, IsLeapYear(PackedHigh(date)));
}
QesDateDataType D(int32_t date) { return QesDateDataType(date, IsLeapYear(PackedHigh(date))); }

class QesDateWinTest : public testing::Test {
 protected:
  // Both steps are asserted, so a refused rule or a failed load stops the test before any check
  // reads the zone.
  void Use(const char* rule) {
    ASSERT_TRUE(InjectTimeZoneRule(rule));
    ASSERT_TRUE(EnsureTimeZone(true));
  }
  // Drops both the injected rule and the loaded record, so the next test starts with no zone.
  void TearDown() override {
    ResetTimeZoneInjection();
    ResetTimeZoneRecord();
  }
  // Checks one year's daylight window against packed start and end values. The utc argument
  // chooses whether the bounds are expected in UTC or in local wall time.
  void ExpectWindow(short year, bool utc, int32_t startDate, int32_t startTime, int32_t endDate,
                    int32_t endTime) {
    QesDateTimeDataType s, e;
    ASSERT_TRUE(DstWindow(year, s, e, utc, true));
    EXPECT_EQ(s.date, startDate);
    EXPECT_EQ(s.time, startTime);
    EXPECT_EQ(e.date, endDate);
    EXPECT_EQ(e.time, endTime);
  }
};

TEST_F(QesDateWinTest, CentralEuropeanWindowAndConversions) {
  Use("CET-1CEST,M3.5.0,M10.5.0/3");
  const TimeZoneRecord& z = GetTimeZoneRecord();
  // Bias is in minutes as UTC minus local, so one hour east gives -60, and summer adds another
  // -60.
  EXPECT_EQ(z.bias, -60);
  EXPECT_EQ(z.daylightBias, -60);
  EXPECT_EQ(z.standardName, "CET");
  EXPECT_EQ(z.daylightName, "CEST");
  ExpectWindow(2024, false, 20240331, 20000, 20241027, 30000);
  // In UTC both bounds read 01:00: the start is 02:00 local standard time and the end is 03:00
  // local daylight time.
  ExpectWindow(2024, true, 20240331, 10000, 20241027, 10000);

  struct Case {
    int32_t date, time, wantDate, wantTime;
  } toUtc[] = {
      {20240701, 120000, 20240701, 100000}, {20240115, 120000, 20240115, 110000},
      {20241027, 23000, 20241027, 3000},   // the repeated hour reads as daylight time
      {20241027, 30000, 20241027, 20000},  // standard time again
      {20240331, 15959, 20240331, 5959},   // bias only before the gap
      {20240331, 23000, 20240331, 3000},   // the skipped hour counts as daylight time
      {20240101, 3000, 20231231, 233000},  // across New Year
  };
  // In winter local to UTC takes one hour off and in summer two, so noon on 1 July becomes 10:00
  // and noon on 15 January 11:00.
  for (const Case& c : toUtc) {
    QesDateTimeDataType r = LocalToUtc(DT(c.date, c.time), true);
    EXPECT_EQ(r.date, c.wantDate) << c.date << " " << c.time;
    EXPECT_EQ(r.time, c.wantTime) << c.date << " " << c.time;
  }
  Case toLocal[] = {
      {20241027, 5959, 20241027, 25959},  {20241027, 10000, 20241027, 20000},
      {20240331, 5959, 20240331, 15959},  {20240331, 10000, 20240331, 30000},
      {20231231, 233000, 20240101, 3000},
  };
  // In this direction the switch happens at the UTC instants: 00:59:59 UTC on 27 October is still
  // 02:59:59 daylight time, and 01:00 UTC is already 02:00 standard time.
  for (const Case& c : toLocal) {
    QesDateTimeDataType r = UtcToLocal(DT(c.date, c.time), true);
    EXPECT_EQ(r.date, c.wantDate) << c.date << " " << c.time;
    EXPECT_EQ(r.time, c.wantTime) << c.date << " " << c.time;
    // Crossing into 2024 must also reset the leap flag for the new year.
    EXPECT_EQ(bool(r.leap), IsLeapYear(PackedHigh(c.wantDate)));
  }
  // The empty value passes through both conversions and stays empty.
  EXPECT_TRUE(IsNullDateTime(LocalToUtc(QesDateTimeDataType(), true)));
  EXPECT_TRUE(IsNullDateTime(UtcToLocal(QesDateTimeDataType(), true)));

  short minutes = 0;
  // The third argument picks the sign: true gives local minus UTC, +2 in July, and false its
  // negation. minutes receives the whole offset in minutes.
  EXPECT_EQ(GetUtcOffsetHours(D(20240701), &minutes, true, true), 2);
  EXPECT_EQ(minutes, 120);
  EXPECT_EQ(GetUtcOffsetHours(D(20240701), &minutes, false, true), -2);
  EXPECT_EQ(minutes, -120);
  EXPECT_EQ(GetUtcOffsetHours(D(20240115), &minutes, true, true), 1);
  minutes = 7;
  // For the empty date the result is 0 and minutes is left as it was, so 7 survives.
  EXPECT_EQ(GetUtcOffsetHours(D(0), &minutes, true, true), 0);
  EXPECT_EQ(minutes, 7);
  // On the change day the time decides: the offset drops from 2 to 1 between 00:59:59 and
  // 01:00:00, the end instant in UTC.
  EXPECT_EQ(GetUtcOffsetHours(DT(20241027, 10000), &minutes, true, false, true), 1);
  EXPECT_EQ(GetUtcOffsetHours(DT(20241027, 5959), &minutes, true, false, true), 2);

  // A date alone reads as daylight on the start day and not on the end day.
  EXPECT_TRUE(IsDaylightTime(D(20240331), true));
  EXPECT_FALSE(IsDaylightTime(D(20240330), true));
  EXPECT_FALSE(IsDaylightTime(D(20241027), true));
  // With a local time the start is exactly 02:00. With the second argument false, 01:00 reads as
  // daylight, the start instant in UTC.
  EXPECT_TRUE(IsDaylightTime(DT(20240331, 20000), true, true));
  EXPECT_FALSE(IsDaylightTime(DT(20240331, 15959), true, true));
  EXPECT_TRUE(IsDaylightTime(DT(20240331, 10000), false, true));
  EXPECT_FALSE(IsDaylightTime(QesDateTimeDataType(), false, true));
}

TEST_F(QesDateWinTest, ZoneWithoutDaylightTimeHasNoWindowAndNoError) {
  Use("JST-9");
  QesDateTimeDataType s, e;
  // A zone with no daylight part returns false and sets both bounds to the empty value, without
  // raising.
  EXPECT_FALSE(GetLocalDstTransitions(2024, s, e, true));
  EXPECT_TRUE(IsNullDateTime(s));
  EXPECT_TRUE(IsNullDateTime(e));
  for (int32_t date : {20240115, 20240701, 20241027}) {
    EXPECT_FALSE(IsDaylightTime(DT(date, 120000), true, true));
    EXPECT_FALSE(IsDaylightTime(D(date), true));
    QesDateTimeDataType r = LocalToUtc(DT(date, 120000), true);
    // Only the constant bias applies all year: 12:00 at nine hours east is 03:00 UTC.
    EXPECT_EQ(r.time, 30000);
    EXPECT_EQ(UtcToLocal(r, true).time, 120000);
  }
  Use("UTC0");
  // A zero bias leaves the time unchanged.
  EXPECT_EQ(LocalToUtc(DT(20240701, 120000), true).time, 120000);
}

TEST_F(QesDateWinTest, SouthernWindowSpansNewYear) {
  Use("AEST-10AEDT,M10.1.0,M4.1.0/3");
  // Daylight time ends on the first Sunday of April and starts on the first Sunday of October.
  ExpectWindow(2024, false, 20241006, 20000, 20240407, 30000);
  // The start falls later in the year than the end, so daylight time holds outside that interval:
  // in January and December, not in July.
  EXPECT_TRUE(IsDaylightTime(DT(20240115, 120000), true, true));
  EXPECT_TRUE(IsDaylightTime(DT(20241225, 120000), true, true));
  EXPECT_FALSE(IsDaylightTime(DT(20240701, 120000), true, true));
  EXPECT_TRUE(IsDaylightTime(D(20240115), true));
  EXPECT_FALSE(IsDaylightTime(D(20240701), true));
  // January is daylight time at +11, so noon is 01:00 UTC; July is standard time at +10, so 02:00
  // UTC.
  EXPECT_EQ(LocalToUtc(DT(20240115, 120000), true).time, 10000);
  EXPECT_EQ(LocalToUtc(DT(20240701, 120000), true).time, 20000);
  // 20:00 UTC on 31 December plus eleven hours crosses into 2024 at 07:00.
  QesDateTimeDataType r = UtcToLocal(DT(20231231, 200000), true);
  EXPECT_EQ(r.date, 20240101);
  EXPECT_EQ(r.time, 70000);
  // The end: 03:00 daylight time is 16:00 UTC the day before.
  EXPECT_EQ(UtcToLocal(DT(20240406, 155959), true).time, 25959);
  EXPECT_EQ(UtcToLocal(DT(20240406, 160000), true).time, 20000);
}

TEST_F(QesDateWinTest, RulesOnOtherWeekdaysAndHalfHours) {
  // The second Friday of March and the first Friday of October.
  Use("XST5XDT,M3.2.5/2,M10.1.5/2");
  // The /2 suffix puts both changes at 02:00 local, falling on 8 March and 4 October 2024.
  ExpectWindow(2024, false, 20240308, 20000, 20241004, 20000);
  Use("XST3XDT,M3.2.0/2:30,M11.1.0/1:30");
  // Times with minutes, 2:30 and 1:30, give 23000 and 13000.
  ExpectWindow(2024, false, 20240310, 23000, 20241103, 13000);
  // Standard time is UTC-3 and daylight time UTC-2. So 02:29:59 is still standard, giving 05:29:59
  // UTC, and 02:30 is daylight, giving 04:30 UTC.
  EXPECT_EQ(LocalToUtc(DT(20240310, 22959), true).time, 52959);
  EXPECT_EQ(LocalToUtc(DT(20240310, 23000), true).time, 43000);
  // A daylight shift of half an hour.
  Use("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0");
  // The daylight offset of 11 hours against a standard 10:30 differs by 30 minutes, so
  // daylightBias is -30.
  EXPECT_EQ(GetTimeZoneRecord().daylightBias, -30);
  QesDateTimeDataType r = LocalToUtc(DT(20240115, 120000), true);
  // January is summer here, so noon minus eleven hours is 01:00 UTC.
  EXPECT_EQ(r.time, 10000);
}

TEST_F(QesDateWinTest, FailedZoneReadsReportOrRaise) {
  InjectTimeZoneFailure(ERROR_ACCESS_DENIED);
  // With a system error injected, the load returns false without throwing and the record stays
  // unloaded.
  EXPECT_FALSE(EnsureTimeZone(false));
  EXPECT_FALSE(GetTimeZoneRecord().loaded);
  {
    const QesExceptSys e = Raised<QesExceptSys>([&] { EnsureTimeZone(true); });
    // With throwing on, the same failure raises a system error that carries the injected code and
    // the module position.
    EXPECT_EQ(e.GetCode(), int(ERROR_ACCESS_DENIED));
    EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesUtils\\QesDateWin32");
  }
  // Conversions never fail: without a zone the value passes unchanged.
  EXPECT_EQ(LocalToUtc(DT(20240701, 120000), false).time, 120000);
  // A later injection is picked up by the next use.
  Use("CET-1CEST,M3.5.0,M10.5.0/3");
  // The rule injected by Use replaces the failure. The next conversion applies CET summer time:
  // noon minus two hours.
  EXPECT_EQ(LocalToUtc(DT(20240701, 120000), false).time, 100000);
}

TEST_F(QesDateWinTest, ConversionsAtTheYearLimitsFail) {
  Use("EST5");
  QesDateTimeDataType r = LocalToUtc(DT(99991231, 220000), true);
  // 22:00 EST is 03:00 the next day in UTC, past year 9999, so both fields come back -1.
  EXPECT_EQ(r.date, -1);
  EXPECT_EQ(r.time, -1);
}

TEST(QesDateWinTimesTest, TmAndTimeT) {
  struct tm t;
  // The fill pattern shows which fields a failed ToTm writes: the year and day come back 0.
  memset(&t, 0x5a, sizeof(t));
  EXPECT_FALSE(ToTm(1899, 12, 31, 0, 0, 0, &t));
  EXPECT_EQ(t.tm_year, 0);
  EXPECT_EQ(t.tm_mday, 0);
  // time_t 0 converts to the empty date-time, not to 1970-01-01 00:00.
  EXPECT_TRUE(IsNullDateTime(DateTimeFromTimeT(0)));
  // One day after the epoch is 86400 seconds. The empty date gives 0, and a date before the range
  // or an invalid one gives -1.
  EXPECT_EQ(DateToTimeT(D(19700102)), 86400);
  EXPECT_EQ(DateToTimeT(D(0)), 0);
  EXPECT_EQ(DateToTimeT(D(18991231)), -1);
  EXPECT_EQ(DateToTimeT(D(20230229)), -1);
  EXPECT_EQ(DateTimeToTimeT(DT(20240229, 123005)), 1709209805);
  // 4102444800 exceeds a 32-bit time_t, so this needs a 64-bit result.
  EXPECT_EQ(DateTimeToTimeT(DT(21000101, 0)), 4102444800LL);  // after 2038

  QesDateTimeDataType v = DateTimeFromTimeT(1709209805);
  EXPECT_EQ(v.date, 20240229);
  EXPECT_EQ(v.time, 123005);
  EXPECT_TRUE(v.leap);
  // -1 is the last second of 1969, so negative time_t values convert normally.
  v = DateTimeFromTimeT(-1);
  EXPECT_EQ(v.date, 19691231);
  EXPECT_EQ(v.time, 235959);

  // Struct tm reads as UTC, whatever the machine's zone says.
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  // TZ is set to a zone five hours west, and tm is still read as UTC: noon on 1 July 2024 gives
  // 1719835200.
  setenv("TZ", "EST5EDT", 1);
  ASSERT_TRUE(DateTimeToTm(DT(20240701, 120000), &t));
  EXPECT_EQ(TmToTimeT(&t), 1719835200);
  // tm_year counts from 1900 and tm_mon from 0, so July 2024 gives 124 and 6.
  EXPECT_EQ(t.tm_year, 124);
  EXPECT_EQ(t.tm_mon, 6);
  // Restores TZ exactly, unsetting it when it had not been set.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  t.tm_mday = 32;  // the run-time normalisation carries into the month
  // Day 32 of July normalises to 1 August, 31 days later.
  EXPECT_EQ(TmToTimeT(&t), 1719835200 + 31 * 86400);
  v = DateTimeFromTm(&t);
  // Reading the same tm with day 32 fails, giving -1 in both fields.
  EXPECT_EQ(v.date, -1);
  EXPECT_EQ(v.time, -1);
}

TEST(QesDateWinTimesTest, FileTimesAndSystemTimes) {
  FILETIME ft;
  TimeTToFileTime(0, &ft);
  // FILETIME counts 100 ns ticks from 1601; this is the tick count at the time_t epoch.
  EXPECT_EQ((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 116444736000000000ull);
  time_t t = 1;
  FileTimeToTimeT(&ft, &t);
  EXPECT_EQ(t, 0);
  // Times after 2038 and before 1970 keep their sign and round toward the past.
  for (long long s : {4102444800LL, 253402300799LL, -1LL, -11644473600LL, 1709209805LL}) {
    TimeTToFileTime(time_t(s), &ft);
    FileTimeToTimeT(&ft, &t);
    EXPECT_EQ(static_cast<long long>(t), s);
  }
  uint64_t oneTickBefore = 116444736000000000ull - 1;
  ft.dwLowDateTime = DWORD(oneTickBefore);
  ft.dwHighDateTime = DWORD(oneTickBefore >> 32);
  FileTimeToTimeT(&ft, &t);
  // One tick before the epoch rounds down to -1 second, not to 0.
  EXPECT_EQ(t, -1);

  SYSTEMTIME st;
  ASSERT_TRUE(TimeTToSystemTime(1709209805, &st, true));
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wSecond, 5);
  ASSERT_TRUE(SystemTimeToTimeT(&st, &t, true));
  EXPECT_EQ(t, 1709209805);
  // Month 13 makes the SYSTEMTIME invalid: false without the throw flag, QesExceptSys with it.
  st.wMonth = 13;
  EXPECT_FALSE(SystemTimeToTimeT(&st, &t, false));
  EXPECT_THROW(SystemTimeToTimeT(&st, &t, true), QesExceptSys);
  EXPECT_FALSE(TimeTToSystemTime(-20000000000LL, &st, false));  // before 1601

  QesDateTimeDataType v = FromSystemTime(ToSystemTime(DT(20240229, 123005)));
  EXPECT_EQ(v.date, 20240229);
  EXPECT_EQ(v.time, 123005);
  EXPECT_TRUE(v.leap);

  ASSERT_TRUE(DateTimeToFileTime(DT(20240229, 123005), &ft));
  QesDateTimeDataType back;
  ASSERT_TRUE(FileTimeToDateTime(ft, &back));
  // The round trip through FILETIME gives back an equal value, leap flag included.
  EXPECT_TRUE(back == DT(20240229, 123005));
  // 1500 lies before 1601, and the empty value has no time, so both conversions fail.
  EXPECT_FALSE(DateTimeToFileTime(DT(15001231, 0), &ft));
  EXPECT_FALSE(DateTimeToFileTime(QesDateTimeDataType(), &ft));
  TimeTToFileTime(253402300800LL, &ft);  // 10000-01-01
  // A FILETIME past year 9999 has no packed form, so the conversion returns false.
  EXPECT_FALSE(FileTimeToDateTime(ft, &back));
}

}  // namespace
}  // namespace qesDate

namespace qesDate {
namespace {

// The C library reads the same POSIX rules; its local times are the oracle.
class ZoneOracleTest : public testing::Test {
 protected:
  // Saves both the TZ text and whether TZ was set at all, so TearDown can tell unsetting apart
  // from restoring.
  void SetUp() override {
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
    // tzset makes the C library reread the restored TZ, so later tests see the original zone.
    tzset();
    ResetTimeZoneInjection();
    ResetTimeZoneRecord();
  }
  std::string oldTz_;
  bool hadTz_ = false;
};

TEST_F(ZoneOracleTest, LocalTimesAgreeWithTheCLibraryThroughTheYear) {
  for (const char* rule :
       {"CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3", "EST5EDT,M3.2.0,M11.1.0",
        "NZST-12NZDT,M9.5.0,M4.1.0/3", "XST5XDT,M3.2.5/2,M10.1.5/2",
        "XST3XDT,M3.2.0/2:30,M11.1.0/1:30", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "JST-9",
        "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "IST-2IDT,M3.4.4/26,M10.5.0"}) {
    SCOPED_TRACE(rule);
    // The same rule feeds both the injected zone and the C library's TZ, so the two sides compare
    // like for like.
    ASSERT_TRUE(InjectTimeZoneRule(rule));
    setenv("TZ", rule, 1);
    tzset();
    int mismatches = 0, roundTripMisses = 0;
    const time_t start = 1672531200;  // 2023-01-01 00:00:00 UTC, five years of quarter hours
    // 1826 days cover 2023 through 2027 with one leap day. Quarter-hour steps land on each change
    // instant of these rules.
    for (time_t t = start; t < start + 1826 * 86400; t += 900) {
      struct tm oracle;
      localtime_r(&t, &oracle);
      QesDateTimeDataType utc = DateTimeFromTimeT(t);
      QesDateTimeDataType local = UtcToLocal(utc, true);
      // Converts the oracle's tm to packed form: tm_year + 1900 and tm_mon + 1.
      int32_t wantDate =
          (oracle.tm_year + 1900) * 10000 + (oracle.tm_mon + 1) * 100 + oracle.tm_mday;
      int32_t wantTime = oracle.tm_hour * 10000 + oracle.tm_min * 100 + oracle.tm_sec;
      if (local.date != wantDate || local.time != wantTime) {
        // Only the first three mismatches are printed, while the count still covers them all.
        if (++mismatches <= 3)
          ADD_FAILURE() << "UTC " << utc.date << " " << utc.time << ": " << local.date << " "
                        << local.time << " against " << wantDate << " " << wantTime;
      }
      // Back to UTC: exact except in the repeated hour, read as daylight time.
      QesDateTimeDataType back = LocalToUtc(local, true);
      if (!(back == utc)) ++roundTripMisses;
    }
    EXPECT_EQ(mismatches, 0);
    // Each year's repeated hour holds four quarter-hour samples, and five years are scanned, so at
    // most 20 round trips may differ.
    EXPECT_LE(roundTripMisses, 4 * 5);  // one repeated hour a year, in quarter hours
  }
}

}  // namespace
}  // namespace qesDate
