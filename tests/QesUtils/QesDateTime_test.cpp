/*
 * Tests QesDate and QesDateTime: building and validating values, calendar steps with month-end
 * clamping inside the range from year 1 to 9999, comparisons and differences, and conversion to
 * text, doubles, time_t, struct tm and FILETIME. QesDateTime answers in UTC when its view flag is
 * false and in local time when it is true. The fixture therefore injects a central European zone
 * rule before each test and resets the zone, the zone record and the test clock afterwards. Two
 * derived classes bind to an outside store through the Fetch and Commit hooks. They show that
 * reads fetch first, that changes commit afterwards, and what readers return when a fetch fails.
 */
#include "QesUtils/QesDateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "QesUtils/QesDateLocale.h"
#include "QesUtils/QesDateUtils.h"
#include "QesUtils/QesDateWin.h"
#include "tests/Raised.h"

namespace qesDate {
namespace {

// Set before any test runs, so names and default layouts come out Hungarian.
const bool kLocalePinned = (setenv("LC_ALL", "hu_HU.UTF-8", 1), true);

// Runs f, which must throw, and returns the code of the caught exception; only captureless lambdas
// convert to this function pointer, so each case below builds its own object.
int CodeOf(void (*f)()) { return Raised<QesExceptBase>(f).GetCode(); }

class QesDateTimeTest : public testing::Test {
 protected:
  // Every test starts in the central European zone; a test may inject another rule, as the last
  // step test does.
  void SetUp() override { ASSERT_TRUE(InjectTimeZoneRule("CET-1CEST,M3.5.0,M10.5.0/3")); }
  // Clears the zone injection, the cached zone record and any fixed clock so that no state carries
  // into the next test.
  void TearDown() override {
    ResetTimeZoneInjection();
    ResetTimeZoneRecord();
    ResetClockForTesting();
  }
};

// An outside store the derived classes bind to, counting the hook calls.
struct OutsideStore {
  // The shared value; BoundDate reads and writes only its date and leap flag.
  QesDateTimeDataType value;
  bool fetchFails = false;
  bool commitFails = false;
  // Counters let the tests check how many times each hook ran.
  int fetches = 0;
  int commits = 0;
};

// Binds a QesDate to the store: reads call Fetch first and changes call Commit afterwards. The
// using-declaration brings back the base assignment operators, which the class's implicit copy
// assignment would otherwise hide, so assigning a QesDate still commits.
class BoundDate : public QesDate {
 public:
  explicit BoundDate(OutsideStore* store) : store_(store) {}
  using QesDate::operator=;
  // A failed fetch returns before touching Data(), so the object keeps whatever value it last
  // held.
  bool Fetch() const override {
    ++store_->fetches;
    if (store_->fetchFails) return false;
    Data().date = store_->value.date;
    Data().leap = store_->value.leap;
    return true;
  }
  // Writes first and reports failure afterwards, so a failed commit still changes the store.
  bool Commit() override {
    ++store_->commits;
    store_->value.date = Data().date;
    store_->value.leap = Data().leap;
    return !store_->commitFails;
  }

 private:
  OutsideStore* store_;
};

class BoundDateTime : public QesDateTime {
 public:
  explicit BoundDateTime(OutsideStore* store) : store_(store) {}
  using QesDateTime::operator=;
  // Copies the whole value, including the time and the leap flag.
  bool Fetch() const override {
    ++store_->fetches;
    if (store_->fetchFails) return false;
    Data() = store_->value;
    return true;
  }
  bool Commit() override {
    ++store_->commits;
    store_->value = Data();
    return !store_->commitFails;
  }

 private:
  OutsideStore* store_;
};

TEST_F(QesDateTimeTest, DateConstructionAndValidation) {
  EXPECT_TRUE(QesDate().IsNull());
  // A long argument is read as a packed YYYYMMDD date.
  EXPECT_EQ(QesDate(20240229L).GetPacked(), 20240229);
  EXPECT_TRUE(QesDate(20240229L).IsLeapYear());
  // An invalid packed date builds an empty value, while the part constructor below throws code 651
  // and carries the date as text in its arguments.
  EXPECT_TRUE(QesDate(20230229L).IsNull());
  {
    const QesExceptDateTime e = Raised<QesExceptDateTime>([&] { QesDate(2023, 2, 29); });
    EXPECT_EQ(e.GetCode(), 651);
    EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesUtils\\QesDateTime");
    EXPECT_EQ(e.GetArgs().At(0), "2023. 02. 29.");
  }
  // A null format falls back to the locale's default layout, which the Hungarian text matches;
  // unreadable or invalid text builds an empty value.
  EXPECT_EQ(QesDate("2024. 03. 05.", nullptr).GetPacked(), 20240305);
  EXPECT_EQ(QesDate("05/03/2024", "%d/%m/%Y").GetPacked(), 20240305);
  EXPECT_TRUE(QesDate("2023. 02. 29.", "").IsNull());
  EXPECT_TRUE(QesDate("garbage", nullptr).IsNull());

  QesDate d;
  // Assigning a packed number validates it: month 13 and year 10000 raise different codes.
  EXPECT_EQ(CodeOf([] {
              QesDate x;
              x = 20231301L;
            }),
            654);
  EXPECT_EQ(CodeOf([] {
              QesDate x;
              x = 100000101L;
            }),
            653);
  d = 20240131L;
  EXPECT_EQ(d.GetPacked(), 20240131);
  // A rejected change keeps the previous value.
  EXPECT_FALSE(d.SetDate(2023, 2, 29));
  EXPECT_EQ(d.GetPacked(), 20240131);
  EXPECT_TRUE(d.IsValid(true));
  EXPECT_EQ(d.GetCentury(), 20);
  EXPECT_EQ(d.DaysInMonth(), 31);
  // With throwing off, a day that does not exist fails quietly; with throwing on, the same text
  // raises 655.
  EXPECT_FALSE(d.Parse("2024.02.30", "%Y.%m.%d", false, nullptr));
  EXPECT_EQ(CodeOf([] {
              QesDate x(20240101L);
              x.Parse("2024.02.30", "%Y.%m.%d", true, nullptr);
            }),
            655);
  EXPECT_TRUE(d.Parse("03.05", "%m.%d", true, nullptr));  // the year stays
  EXPECT_EQ(d.GetPacked(), 20240305);
}

TEST_F(QesDateTimeTest, DateStepsClampAndStopAtTheLimits) {
  // Month and year steps clamp to the last day of the month: 31 January plus one month is 29
  // February 2024, and 29 February plus one year is 28 February 2025, with the leap flag following
  // the new year.
  QesDate d(2024, 1, 31);
  EXPECT_TRUE(d.AddMonths(1));
  EXPECT_EQ(d.GetPacked(), 20240229);
  QesDate leap(2024, 2, 29);
  EXPECT_TRUE(leap.AddYears(1));
  EXPECT_EQ(leap.GetPacked(), 20250228);
  EXPECT_FALSE(leap.IsLeapYear());
  // Each step that would leave years 1 to 9999 fails and keeps 9999-06-15; seven months from June
  // lands in January 10000.
  QesDate end(9999, 6, 15);
  EXPECT_FALSE(end.AddMonths(12));
  EXPECT_FALSE(end.AddMonths(7));  // lands in 10000 although the year test passes
  EXPECT_FALSE(end.AddYears(1));
  EXPECT_FALSE(end.AddDays(200));
  EXPECT_EQ(end.GetPacked(), 99990615);
  QesDate start(1, 6, 15);
  EXPECT_FALSE(start.SubMonths(24));
  EXPECT_FALSE(start.SubMonths(6));
  EXPECT_FALSE(start.SubYears(1));
  EXPECT_FALSE(start.SubDays(200));
  EXPECT_EQ(start.GetPacked(), 10615);
  // A negative count steps the other way: June minus five months is January of year 1, which is
  // still in range.
  EXPECT_TRUE(start.AddMonths(-5));
  EXPECT_EQ(start.GetPacked(), 10115);

  QesDate x(2024, 12, 31);
  // Both prefix and postfix forms return a reference to the object itself.
  EXPECT_EQ(&++x, &x);
  EXPECT_EQ(x.GetPacked(), 20250101);
  EXPECT_EQ(&x++, &x);  // both forms give back the changed date
  EXPECT_EQ(x.GetPacked(), 20250102);
  // The two decrements undo the two increments and cross back over the year boundary to
  // 2024-12-31.
  x--;
  --x;
  EXPECT_EQ(x.GetPacked(), 20241231);

  // A period never leaves a day past the month's end.
  QesDate p(2024, 1, 31);
  // A QesDate built from a packed period is added part by part; 100 means zero years, one month,
  // zero days.
  p += QesDate(QesDateDataType(100, false));  // one month
  EXPECT_EQ(p.GetPacked(), 20240229);
  QesDate q(2024, 3, 31);
  q -= QesDate(QesDateDataType(100, false));
  EXPECT_EQ(q.GetPacked(), 20240229);
  // 10102 adds a year, then a month, then two days: 2025-01-31, clamped to 2025-02-28, then
  // 2025-03-02.
  QesDate r =
      QesDate(2024, 1, 31) + QesDate(QesDateDataType(10102, false));  // 1 year, 1 month, 2 days
  EXPECT_EQ(r.GetPacked(), 20250302);
  // Adding a year to 9999-12-01 would leave the range, so the value stays the same and nothing is
  // thrown.
  QesDate big(9999, 12, 1);
  big += QesDate(QesDateDataType(10000, false));
  EXPECT_EQ(big.GetPacked(), 99991201);
}

TEST_F(QesDateTimeTest, DateReadersAndComparisons) {
  QesDate d(2024, 3, 5);
  short y, m, day;
  EXPECT_TRUE(d.GetDate(&y, &m, &day));
  EXPECT_EQ(y * 10000 + m * 100 + day, 20240305);
  // Day of year is 31 + 29 + 5 = 65; with argument 0, Tuesday is day 2 and the week starts on
  // Monday 2024-03-04.
  EXPECT_EQ(d.DayOfYear(), 65);
  EXPECT_EQ(d.DayOfWeek(0), 2);
  EXPECT_EQ(d.GetDayName(true), "kedd");
  EXPECT_EQ(d.GetMonthName(false), "márc.");
  EXPECT_EQ(d.WeekOfYear(2, 0), 10);
  EXPECT_EQ(d.StartOfWeek(0).GetPacked(), 20240304);
  // Summer time comes from the zone rule: 5 March is standard time, while 1 July is summer time,
  // two hours or 120 minutes east of UTC.
  EXPECT_FALSE(d.IsDaylightTime());
  EXPECT_TRUE(QesDate(2024, 7, 1).IsDaylightTime());
  short minutes = 0;
  EXPECT_EQ(QesDate(2024, 7, 1).GetUtcOffsetHours(&minutes, true, true), 2);
  EXPECT_EQ(minutes, 120);
  // The date counts as midnight UTC, so one day after the epoch gives 86400 seconds; an empty date
  // gives 0.
  EXPECT_EQ(QesDate(1970, 1, 2).GetTimeT(), 86400);
  EXPECT_EQ(QesDate().GetTimeT(), 0);
  struct tm t;
  EXPECT_TRUE(d.GetTm(&t));
  EXPECT_EQ(t.tm_mday, 5);
  EXPECT_EQ(d.GetText(false), "2024. 03. 05.");
  EXPECT_EQ(d.GetText(true), "2024. március 5.");
  // Part text keeps the trailing separator of each chosen field.
  EXPECT_EQ(d.GetPartText(kMonthField | kDayField, false), "03. 05.");
  EXPECT_EQ(d.FormatText("%#d/%#m"), "5/3");
  // An empty date formats to an empty string.
  EXPECT_EQ(QesDate().FormatText("%Y"), "");
  EXPECT_EQ(QesDate::GetDefaultDateFormat(false), "%Y. %m. %d.");

  EXPECT_TRUE(QesDate(2024, 3, 5) == d);
  EXPECT_TRUE(QesDate(2024, 3, 4) < d);
  EXPECT_TRUE(QesDate(2024, 3, 6) >= d);
  EXPECT_TRUE(QesDate(2024, 3, 6) != d);
  // 2000 is a leap year, hence 366 days.
  EXPECT_EQ(DaysBetween(QesDate(2000, 1, 1), QesDate(2001, 1, 1)), 366);
  // The result is negative when the second date is earlier.
  EXPECT_EQ(MonthsBetween(QesDate(2001, 1, 1), QesDate(2000, 12, 1)), -1);
  EXPECT_EQ(YearsBetween(QesDate(2000, 1, 1), QesDate(2024, 1, 1)), 24);

  QesDate byDay;
  // Day 60 of a leap year is 31 + 29, the last day of February.
  EXPECT_TRUE(byDay.SetDayOfYear(2024, 60));
  EXPECT_EQ(byDay.GetPacked(), 20240229);
  EXPECT_EQ(CodeOf([] {
              QesDate x;
              x.SetDayOfYear(2023, 366);
            }),
            655);
  // Week 10, weekday 2 gives back 2024-03-05; weekday 8 raises code 665 instead.
  EXPECT_TRUE(byDay.SetFromWeek(2024, 10, 2, 2, 0, true));
  EXPECT_EQ(byDay.GetPacked(), 20240305);
  EXPECT_EQ(CodeOf([] {
              QesDate x;
              x.SetFromWeek(2024, 10, 8, 2, 0, false);
            }),
            665);
  EXPECT_FALSE(byDay.SetFromWeek(2021, 0, 1, 2, 0, false));  // Monday of week 0 is in 2020
  EXPECT_EQ(CodeOf([] {
              QesDate x;
              x.SetFromWeek(2021, 0, 1, 2, 0, true);
            }),
            653);
  // None of the failed calls changed the value set by the last successful one.
  EXPECT_EQ(byDay.GetPacked(), 20240305);
}

TEST_F(QesDateTimeTest, DateHooksAroundReadsAndChanges) {
  OutsideStore store;
  store.value = QesDateTimeDataType(20240305, 0, true);
  BoundDate d(&store);
  // The first read fetches from the store.
  EXPECT_EQ(d.GetYear(), 2024);
  EXPECT_EQ(store.fetches, 1);
  // A change fetches, applies the step, then commits the new date to the store.
  EXPECT_TRUE(d.AddDays(1));
  EXPECT_EQ(store.value.date, 20240306);
  EXPECT_EQ(store.commits, 1);
  store.commitFails = true;
  EXPECT_FALSE(d.AddDays(1));  // the change reports the store's result
  store.commitFails = false;

  // While fetches fail, readers return -1, false, empty text or an empty value, and changes fail
  // without committing.
  store.fetchFails = true;
  int commits = store.commits;
  EXPECT_EQ(d.GetYear(), -1);
  EXPECT_FALSE(d.AddDays(1));
  EXPECT_FALSE(d.GetDate(nullptr, nullptr, nullptr));
  EXPECT_EQ(d.GetText(false), "");
  EXPECT_TRUE(d.IsNull());
  EXPECT_EQ(d.GetTimeT(), -1);
  EXPECT_EQ(store.commits, commits);
  {
    // Calendar queries throw and quote the number still held: 20240307, from the last AddDays,
    // whose failed commit had already written the store.
    const QesExceptDateTime e = Raised<QesExceptDateTime>([&] { d.DayOfYear(); });
    EXPECT_EQ(e.GetCode(), 651);
    EXPECT_EQ(e.GetArgs().At(0), "20240307");
  }
  EXPECT_THROW(d.GetDayName(true), QesExceptDateTime);
  // Comparisons still compare the stored numbers.
  EXPECT_TRUE(d == QesDate(2024, 3, 7));
  EXPECT_EQ(DaysBetween(d, QesDate(2024, 3, 8)), -1);
  store.fetchFails = false;

  // Fetching works again, so the copy reads the store's 20240307.
  QesDate copy(d);
  EXPECT_EQ(copy.GetPacked(), 20240307);
  // Assignment goes through the base operator and commits to the store.
  d = QesDate(2000, 1, 1);
  EXPECT_EQ(store.value.date, 20000101);
}

TEST_F(QesDateTimeTest, TodayAndNowFromTheClock) {
  SetClockForTesting(1709251200 - 1800);  // 2024-02-29 23:30:00 UTC, already 1 March in Budapest
  QesDate today;
  today.SetToday();
  EXPECT_EQ(today.GetPacked(), 20240229);  // the UTC date
  // The same instant read as a date-time: the UTC date with false, the local 1 March with true,
  // and the clock's seconds back from GetTimeT.
  QesDateTime now;
  now.SetNow();
  EXPECT_EQ(now.GetPacked(false), 20240229);
  EXPECT_EQ(now.GetPacked(true), 20240301);
  EXPECT_EQ(now.GetHour(false), 23);
  EXPECT_EQ(now.GetTimeT(), 1709251200 - 1800);
}

TEST_F(QesDateTimeTest, LocalAndUtcViews) {
  QesDateTime v(2024, 7, 1, 12, 0, 0, true);
  EXPECT_EQ(v.GetHour(false), 10);
  EXPECT_EQ(v.GetHour(true), 12);
  EXPECT_EQ(v.GetData(false).time, 100000);
  EXPECT_EQ(v.ToDouble(), 20240701100000.0);
  EXPECT_EQ(v.ToDouble(true), 20240701120000.0);
  EXPECT_EQ(v.GetTimeT(false), 1719828000);
  // Text methods take a view flag as well: true gives local 12:00 and false gives UTC 10:00.
  EXPECT_EQ(v.GetDateTimeText(true, true, false), "2024. 07. 01. 12:00:00");
  EXPECT_EQ(v.GetDateTimeText(false, true, false), "2024. 07. 01. 10:00:00");
  EXPECT_EQ(v.GetTimeText(true, false), "12:00");
  EXPECT_EQ(v.GetDatePartText(kYearField, true, false), "2024.");
  EXPECT_EQ(v.GetTimePartText(kHourField, true, true), "12:");
  EXPECT_EQ(v.GetDateTimePartText(kDayField | kHourField, true, true, false), "01. 12");
  EXPECT_EQ(v.FormatText("%H %z", false), "10 CEST");
  EXPECT_TRUE(v.IsDaylightTime(true));
  short minutes = 0;
  EXPECT_EQ(v.GetUtcOffsetHours(&minutes, true, false), 2);

  // Local midnight in January is one hour earlier in UTC, on the previous day.
  QesDateTime w(2024, 1, 15, true);  // local midnight
  EXPECT_EQ(w.GetPacked(false), 20240114);
  EXPECT_EQ(w.GetHour(false), 23);
  // Setting local 8:30 in winter gives 7:30 UTC; moving the date to July keeps local 8:30, which
  // is now 6:30 UTC because of summer time.
  EXPECT_TRUE(w.SetTimeParts(8, 30, 0, true));
  EXPECT_EQ(w.GetHour(false), 7);
  EXPECT_EQ(w.GetPacked(true), 20240115);
  EXPECT_TRUE(w.SetDateParts(2024, 7, 1, true));  // keeps the local time of day
  EXPECT_EQ(w.GetHour(true), 8);
  EXPECT_EQ(w.GetHour(false), 6);
  // 30 February is refused.
  EXPECT_FALSE(w.SetDateParts(2024, 2, 30, true));
  // Summer time ends on 27 October 2024; the local morning time is kept at a one-hour offset, so
  // the UTC hour reads 7.
  EXPECT_TRUE(w.SetPacked(20241027, true, true));
  EXPECT_EQ(w.GetHour(false), 7);
  // With both flags off, the UTC time reads 0.
  EXPECT_TRUE(w.SetPacked(20241027, false, false));
  EXPECT_EQ(w.GetData(false).time, 0);
  // Local 2:30 on 31 March 2024 falls in the hour skipped when clocks move forward; it is stored
  // as 00:30 UTC, that is, with the two-hour summer offset.
  w.SetDateTime(2024, 3, 31, 2, 30, 0, true);
  EXPECT_EQ(w.GetData(false).time, 3000);
  // Clearing the local time sets local midnight, still in winter time, so UTC reads 23:00 on 30
  // March.
  w.ClearTime(true);
  EXPECT_EQ(w.GetPacked(false), 20240330);
  EXPECT_EQ(w.GetHour(false), 23);

  // In a zone east of Greenwich 2023-12-31 23:30 UTC is already 2024.
  QesDateTime ny(QesDateTimeDataType(20231231, 233000, false));
  // Leap and year queries follow the view: the UTC year 2023 is not a leap year, the local year
  // 2024 is, and converting to QesDate takes the local date.
  EXPECT_FALSE(ny.IsLeapYear(false));
  EXPECT_TRUE(ny.IsLeapYear(true));
  EXPECT_EQ(ny.GetYear(true), 2024);
  EXPECT_EQ(ny.GetDate(true).GetPacked(), 20240101);
  EXPECT_EQ(QesDate(ny).GetPacked(), 20240101);

  EXPECT_EQ(HoursBetween(QesDateTime(2024, 3, 31, 1, 0, 0, true),
                         QesDateTime(2024, 3, 31, 4, 0, 0, true)),
            3);
  EXPECT_EQ(
      DaysBetween(QesDateTime(2024, 3, 1, 0, 0, 0, true), QesDateTime(2024, 3, 2, 0, 0, 0, true)),
      1);
  // A QesDate converts to local midnight, which in summer time is 22:00 UTC on the previous day.
  QesDateTime fromDate(QesDate(2024, 7, 1));
  EXPECT_EQ(fromDate.GetHour(false), 22);
  EXPECT_EQ(fromDate.GetPacked(true), 20240701);
}

TEST_F(QesDateTimeTest, EmptyValuesAndDoubles) {
  QesDateTime e;
  // An empty value reads as zero and empty text, not the -1 seen after a failed fetch.
  EXPECT_TRUE(e.IsNull());
  EXPECT_FALSE(e.HasValue());
  EXPECT_EQ(e.GetYear(false), 0);
  EXPECT_EQ(e.ToDouble(false), 0);
  EXPECT_EQ(e.GetTimeT(false), 0);
  EXPECT_EQ(e.GetDateText(false, false), "");
  EXPECT_EQ(e.GetDateTimeText(true, true, true), "");
  EXPECT_EQ(e.FormatText("%Y", true), "");
  // time_t 0 builds an empty value.
  EXPECT_TRUE(QesDateTime(time_t(0), false).IsNull());

  QesDateTime v;
  // A double packs YYYYMMDDhhmmss; an invalid date fails and keeps the previous value, or raises
  // code 18 when throwing is on.
  EXPECT_TRUE(v.SetDouble(20240229123000.0, false, true));
  EXPECT_EQ(v.GetPacked(false), 20240229);
  EXPECT_EQ(v.GetHour(false), 12);
  EXPECT_TRUE(v.IsLeapYear(false));
  EXPECT_FALSE(v.SetDouble(20230229123000.0, false, false));
  EXPECT_EQ(v.GetPacked(false), 20240229);
  EXPECT_EQ(CodeOf([] {
              QesDateTime x;
              x.SetDouble(20230229123000.0, false, true);
            }),
            18);
  // Second 60 is rejected with the same code.
  EXPECT_EQ(CodeOf([] { QesDateTime x(99991231235960.0, false); }), 18);
  // The lower bound 10101 reads as 14 digits: no date, the time 01:01:01.
  QesDateTime low(10101.0, false);
  EXPECT_EQ(low.GetPacked(false), 0);
  EXPECT_EQ(low.GetData(false).time, 10101);
  EXPECT_TRUE(v.SetDouble(123456.0, false, true));  // no date: the empty date at 12:34:56
  EXPECT_EQ(v.GetPacked(false), 0);
  EXPECT_EQ(v.GetData(false).time, 123456);
  EXPECT_TRUE(v.SetDouble(0, false, true));
  EXPECT_TRUE(v.IsNull());
  // Assigning a double uses the same packing, and assigning 0.0 empties the value.
  v = 20240229123005.0;
  EXPECT_EQ(v.ToDouble(), 20240229123005.0);
  v = 0.0;
  EXPECT_TRUE(v.IsNull());
  // The true flag reads the double as local time, so noon in July becomes 10 UTC.
  QesDateTime local(20240701120000.0, true);
  EXPECT_EQ(local.GetHour(false), 10);
}

TEST_F(QesDateTimeTest, YearAndMonthStepsRefuseAnEmptyValue) {
  // For a positive count, a negative count and one, every year and month step must fail on an
  // empty value and leave it empty, for both classes.
  for (long n : {5L, -5L, 1L}) {
    QesDate date;
    EXPECT_FALSE(date.AddMonths(n * 12));
    EXPECT_FALSE(date.SubMonths(n * 12));
    EXPECT_FALSE(date.AddMonths(n));
    EXPECT_FALSE(date.AddYears(n));
    EXPECT_FALSE(date.SubYears(n));
    EXPECT_TRUE(date.IsNull());
    EXPECT_EQ(date.GetPacked(), 0);
    QesDateTime stamp;
    EXPECT_FALSE(stamp.AddMonths(n * 12));
    EXPECT_FALSE(stamp.SubMonths(n * 12));
    EXPECT_FALSE(stamp.AddYears(n));
    EXPECT_FALSE(stamp.SubYears(n));
    EXPECT_TRUE(stamp.IsNull());
    EXPECT_EQ(stamp.GetPacked(false), 0);
  }
}

TEST_F(QesDateTimeTest, DateTimeStepsAndErrors) {
  QesDateTime v(QesDateTimeDataType(20241231, 235959, true));
  // One second after 2024-12-31 23:59:59 carries into 2025-01-01 00:00:00; sixty minutes back
  // gives 23:00 on 31 December, and minus 23 hours lands at that day's midnight.
  EXPECT_TRUE(v.AddSeconds(1));
  EXPECT_EQ(v.GetPacked(false), 20250101);
  EXPECT_EQ(v.GetData(false).time, 0);
  EXPECT_TRUE(v.SubMinutes(60));
  EXPECT_EQ(v.GetData(false).time, 230000);
  EXPECT_TRUE(v.AddHours(-23));
  EXPECT_EQ(v.GetPacked(false), 20241231);
  // Month and year steps clamp as they do for QesDate: 31 January becomes 29 February, then one
  // year back becomes 28 February 2023.
  QesDateTime m(QesDateTimeDataType(20240131, 120000, true));
  EXPECT_TRUE(m.AddMonths(1));
  EXPECT_EQ(m.GetPacked(false), 20240229);
  EXPECT_TRUE(m.SubYears(1));
  EXPECT_EQ(m.GetPacked(false), 20230228);

  QesDateTime last(QesDateTimeDataType(99991231, 235959, false));
  // The braced list calls every step in order on the same value, the last second of 9999; each
  // step fails and the value stays the same.
  for (bool ok : {last.AddSeconds(1), last.AddMinutes(1), last.AddHours(1), last.AddDays(1),
                  last.AddMonths(1), last.AddYears(1)}) {
    EXPECT_FALSE(ok);
  }
  EXPECT_EQ(last.ToDouble(), 99991231235959.0);
  // The first second of year 1 cannot step back either.
  QesDateTime first(QesDateTimeDataType(10101, 0, false));
  EXPECT_FALSE(first.SubSeconds(1));
  EXPECT_FALSE(first.SubMonths(1));
  EXPECT_EQ(first.GetPacked(false), 10101);

  QesDateTime p(QesDateTimeDataType(20240131, 230000, true));
  // The period adds one month, clamping 31 January 23:00 to 29 February 23:00, then two hours,
  // giving 1 March 01:00.
  p += QesDateTime(QesDateTimeDataType(100, 20000, false));  // a month and two hours
  EXPECT_EQ(p.GetPacked(false), 20240301);
  EXPECT_EQ(p.GetHour(false), 1);

  EXPECT_EQ(CodeOf([] { QesDateTime x(2023, 2, 29, false); }), 651);
  // Hour 24 fails the same check as 29 February 2023.
  EXPECT_EQ(CodeOf([] { QesDateTime x(2024, 2, 29, 24, 0, 0, false); }), 651);
  EXPECT_NO_THROW(QesDateTime(9999, 12, 31, 23, 30, 0, true));  // east: UTC is earlier
  // In a zone five hours west of UTC, local 22:00 on 31 December 9999 is already year 10000 in
  // UTC, so construction raises 652 and quotes the local text.
  ASSERT_TRUE(InjectTimeZoneRule("EST5"));
  {
    const QesExceptDateTime e =
        Raised<QesExceptDateTime>([&] { QesDateTime x(9999, 12, 31, 22, 0, 0, true); });
    EXPECT_EQ(e.GetCode(), 652);
    EXPECT_EQ(e.GetArgs().At(0), "9999. december 31. 22:00");
  }
  // A time_t far before year 1 raises code 18.
  EXPECT_EQ(CodeOf([] { QesDateTime x(time_t(-70000000000LL), false); }), 18);
}

TEST_F(QesDateTimeTest, DateTimeHooksParseAndFileTimes) {
  OutsideStore store;
  store.value = QesDateTimeDataType(20240305, 140709, true);
  BoundDateTime v(&store);
  EXPECT_EQ(v.GetMinute(false), 7);
  // Parsing with the local flag stores UTC: local noon on 1 July becomes 10:00 in the store, and
  // the change is committed.
  EXPECT_TRUE(v.Parse("2024-07-01 12:00:00", "%Y-%m-%d %H:%M:%S", true, true, nullptr));
  EXPECT_EQ(store.value.date, 20240701);
  EXPECT_EQ(store.value.time, 100000);
  EXPECT_GE(store.commits, 1);
  EXPECT_TRUE(v.Parse("13", "%H", false, true, nullptr));  // the rest of the view stays
  EXPECT_EQ(store.value.time, 130000);
  // Hour 25 fails quietly with throwing off and raises 656 with throwing on.
  EXPECT_FALSE(v.Parse("25", "%H", false, false, nullptr));
  EXPECT_EQ(CodeOf([] {
              QesDateTime x;
              x.Parse("25", "%H", false, true, nullptr);
            }),
            656);

  // While fetches fail, numeric readers return -1, except GetPacked, which returns 0; calendar
  // queries and differences throw, while == still compares the value held.
  store.fetchFails = true;
  EXPECT_EQ(v.GetHour(true), -1);
  EXPECT_EQ(v.GetPacked(false), 0);
  EXPECT_EQ(v.ToDouble(), -1.0);
  EXPECT_EQ(v.GetTimeT(), -1);
  EXPECT_EQ(v.GetDateText(false, false), "");
  EXPECT_FALSE(v.AddDays(1));
  EXPECT_TRUE(v.GetDate(false).IsNull());
  EXPECT_THROW(v.DayOfYear(), QesExceptDateTime);
  EXPECT_THROW(SecondsBetween(v, QesDateTime()), QesExceptDateTime);
  EXPECT_TRUE(v == QesDateTime(QesDateTimeDataType(20240701, 130000, true)));
  store.fetchFails = false;

  // A null format uses the default date-time layout, read here as UTC.
  QesDateTime parsed("2024. 03. 05. 9:07:09", nullptr, false);
  EXPECT_EQ(parsed.ToDouble(), 20240305090709.0);
  EXPECT_TRUE(QesDateTime("nonsense", nullptr, false).IsNull());

  // The FILETIME round trip gives back an equal value.
  FILETIME ft;
  ASSERT_TRUE(parsed.GetFileTime(&ft));
  QesDateTime back;
  ASSERT_TRUE(back.SetFileTime(ft, true));
  EXPECT_TRUE(back == parsed);
  // An out-of-range FILETIME fails or throws, depending on the flag, and the value stays the same.
  FILETIME huge = {0xFFFFFFFFu, 0x7FFFFFFFu};  // year 30828
  EXPECT_FALSE(back.SetFileTime(huge, false));
  EXPECT_THROW(back.SetFileTime(huge, true), QesExceptDateTime);
  EXPECT_TRUE(back == parsed);

  // 1709209805 seconds is 2024-02-29 12:30:05 UTC; with true, the same count is taken as local
  // wall-clock time, one hour ahead in winter, so UTC reads 11:30:05.
  QesDateTime t(time_t(1709209805), false);
  EXPECT_EQ(t.ToDouble(), 20240229123005.0);
  QesDateTime tl(time_t(1709209805), true);  // local wall-clock seconds
  EXPECT_EQ(tl.ToDouble(), 20240229113005.0);
  // Setting from week and weekday also sets the time to midnight.
  EXPECT_TRUE(t.SetFromWeek(2024, 10, 2, 2, 0, true));
  EXPECT_EQ(t.ToDouble(), 20240305000000.0);
  // Day 60 of 2024 is 29 February, a Thursday and day 4 with argument 0; its week starts on Monday
  // 26 February.
  EXPECT_TRUE(t.SetDayOfYear(2024, 60));
  EXPECT_EQ(t.GetPacked(false), 20240229);
  EXPECT_EQ(t.StartOfWeek(0).GetPacked(false), 20240226);
  EXPECT_EQ(t.DayOfWeek(0), 4);
}

}  // namespace
}  // namespace qesDate
