/*
 * Checks the qesDate calendar helpers against worked values. It covers validation of dates, times
 * and packed numbers, the codes and texts those checks raise, and building and splitting values.
 * It also covers stepping by years down to seconds with carry and borrow, signed differences,
 * weekdays, week numbers and day-of-year dates. Dates are packed as yyyymmdd and times as hhmmss
 * in int32 values, each beside a leap flag. The D and DT helpers derive that flag from the packed
 * date, so every expected value below is written in packed form.
 */
#include "QesUtils/QesDateUtils.h"
#include "tests/Raised.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qesDate {
namespace {

// The default locale (Hungarian) gives the error texts their date format.
const bool kLocalePinned = (setenv("LC_ALL", "hu_HU.UTF-8", 1), true);

// Gives a date whose leap flag fits its year, so a later step that changes the year can be checked
// against a consistent starting flag.
QesDateDataType D(int32_t packed) {
  return QesDateDataType(packed, IsLeapYear(PackedHigh(packed)));
}
QesDateTimeDataType DT(int32_t date, int32_t time) {
  return QesDateTimeDataType(date, time, IsLeapYear(PackedHigh(date)));
}

// Takes only a captureless lambda, so cases that need bound values call Raised directly with a
// capturing lambda.
int CodeOf(void (*f)()) { return Raised<QesExceptBase>(f).GetCode(); }

TEST(QesDateUtilsTest, ValidatesDates) {
  struct Case {
    short y, m, d;
    // The table gives 653 for a year outside 1..9999, 654 for a month outside 1..12 and 655 for a
    // day past the month's end. The all-zero date passes as the empty date.
    int code;  // 0: valid
  } cases[] = {
      {0, 0, 0, 0},       {2024, 2, 29, 0},   {2023, 2, 29, 655}, {10000, 1, 1, 653},
      {0, 1, 1, 653},     {2024, 13, 1, 654}, {2024, 0, 1, 654},  {2024, 4, 0, 655},
      {2024, 4, 31, 655}, {9999, 12, 31, 0},  {1, 1, 1, 0},       {1900, 2, 29, 655},
      {2000, 2, 29, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    // With the throw flag off the call only reports validity. With it on, an invalid value raises
    // instead, so each case is run both ways.
    EXPECT_EQ(IsValidDate(c.y, c.m, c.d, false), c.code == 0);
    if (c.code == 0) {
      EXPECT_TRUE(IsValidDate(c.y, c.m, c.d, true));
      continue;
    }
    const QesExceptDateTime e =
        Raised<QesExceptDateTime>([&] { IsValidDate(c.y, c.m, c.d, true); });
    EXPECT_EQ(e.GetCode(), c.code);
    // Validation errors carry no position, unlike the FirstWeekNumber error further down, which
    // names its module.
    EXPECT_TRUE(e.GetPos().IsEmpty());
  }
}

TEST(QesDateUtilsTest, ValidationErrorsCarryTheValueText) {
  {
    const QesExceptDateTime e = Raised<QesExceptDateTime>([&] { IsValidDate(2023, 2, 29, true); });
    ASSERT_EQ(e.GetArgs().size(), 1u);
    // The bad date is the single argument, written as "yyyy. mm. dd." by the pinned locale, so
    // this literal depends on the LC_ALL setting.
    EXPECT_EQ(e.GetArgs().At(0), "2023. 02. 29.");
  }
  {
    const QesExceptDateTime e = Raised<QesExceptDateTime>([&] { IsValidTime(24, 5, 0, true); });
    EXPECT_EQ(e.GetCode(), 656);
    ASSERT_EQ(e.GetArgs().size(), 1u);
    // Times are written hh:mm:ss with zero padding, so the rejected hour 24 shows as 24:05:00.
    // Code 656 belongs to the hour, as 657 and 658 below belong to minutes and seconds.
    EXPECT_EQ(e.GetArgs().At(0), "24:05:00");
  }
}

TEST(QesDateUtilsTest, ValidatesTimesAndNumbers) {
  EXPECT_TRUE(IsValidTime(23, 59, 59, true));
  EXPECT_TRUE(IsValidTime(0, 0, 0, true));
  EXPECT_FALSE(IsValidTime(24, 0, 0, false));
  EXPECT_EQ(CodeOf([] { IsValidTime(1, 60, 0, true); }), 657);
  EXPECT_EQ(CodeOf([] { IsValidTime(1, 0, 60, true); }), 658);
  EXPECT_EQ(CodeOf([] { IsValidTime(-1, 0, 0, true); }), 656);

  EXPECT_TRUE(IsValidDateNumber(0, true));
  // 10101 reads as 0001-01-01, the first valid date, while 0 is the empty date; 10100 fails
  // because its day is 0.
  EXPECT_TRUE(IsValidDateNumber(10101, true));
  // The upper bound is 99991231235959, the last second of year 9999 in yyyymmddhhmmss form. One
  // more gives seconds 60 and fails with 650, as negatives do.
  EXPECT_TRUE(IsValidDateNumber(99991231235959.0, true));
  EXPECT_FALSE(IsValidDateNumber(10100, false));
  EXPECT_EQ(CodeOf([] { IsValidDateNumber(99991231235960.0, true); }), 650);
  EXPECT_EQ(CodeOf([] { IsValidDateNumber(-1, true); }), 650);

  EXPECT_TRUE(IsValidDatePacked(20240229, false));
  EXPECT_FALSE(IsValidDatePacked(20230229, false));
  // 200000000101 does not fit in int32, so the packed check refuses it.
  EXPECT_FALSE(IsValidDatePacked(200000000101L, false));  // beyond 32 bits
  EXPECT_TRUE(IsValidTimePacked(235959, false));
  EXPECT_FALSE(IsValidTimePacked(236000, false));
}

TEST(QesDateUtilsTest, BuildsAndTakesApart) {
  QesDateDataType d(20240101, false);
  // A validated set that fails returns false and leaves the previous date in place.
  EXPECT_FALSE(SetDate(d, 2023, 2, 29, true, false));
  EXPECT_EQ(d.date, 20240101);
  EXPECT_TRUE(SetDate(d, 2023, 2, 29, false, false));  // unvalidated: the digits as given
  EXPECT_EQ(d.date, 20230229);
  // The empty date 0-0-0 is accepted even with validation on.
  EXPECT_TRUE(SetDate(d, 0, 0, 0, true, false));
  EXPECT_TRUE(d.leap);  // year 0 counts as a leap year

  QesDateTimeDataType t;
  EXPECT_TRUE(SetTime(t, 12, 34, 56, true, false));
  EXPECT_EQ(t.time, 123456);
  short h, mi, s;
  EXPECT_TRUE(GetTime(t, &h, &mi, &s));
  EXPECT_EQ(h * 10000 + mi * 100 + s, 123456);

  QesDateDataType p;
  EXPECT_TRUE(SetDatePacked(p, 20000229));
  EXPECT_TRUE(p.leap);
  // 1900 is not a leap year, so 19000229 is refused and p keeps 20000229 from the call before.
  EXPECT_FALSE(SetDatePacked(p, 19000229));
  EXPECT_EQ(p.date, 20000229);

  // The day is limited to the month's length: 2025-02-30 gives 28, and a day that fits comes back
  // unchanged.
  EXPECT_EQ(ClampDayToMonth(D(20250230)), 28);
  EXPECT_EQ(ClampDayToMonth(D(20240415)), 15);
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  // An invalid month yields 0 days instead of raising.
  EXPECT_EQ(DaysInMonth(2024, 13), 0);
  EXPECT_EQ(DaysInYear(2000), 366);
  EXPECT_EQ(DaysInYear(1900), 365);
  // The result is the year divided by 100: 2024 gives 20, not the ordinal 21.
  EXPECT_EQ(GetCentury(20240101), 20);
  // Both bounds are included: months 1..3 of 2024 give 31 + 29 + 31 = 91, and a start after the
  // end gives 0.
  EXPECT_EQ(DaysInMonthsRange(2024, 1, 3), 31 + 29 + 31);
  EXPECT_EQ(DaysInMonthsRange(2024, 4, 3), 0);
}

// One tag per stepping function, so the tables below can list operations as data.
enum Op { kAddY, kSubY, kAddMo, kSubMo, kAddD, kSubD, kAddH, kSubH, kAddMi, kSubMi, kAddS, kSubS };

// Applies op to v in place and returns the function's success flag. The trailing return false only
// catches values outside the enum.
bool RunStep(Op op, QesDateTimeDataType& v, long n) {
  switch (op) {
    case kAddY: return AddYears(v, n);
    case kSubY: return SubYears(v, n);
    case kAddMo: return AddMonths(v, n);
    case kSubMo: return SubMonths(v, n);
    case kAddD: return AddDays(v, n);
    case kSubD: return SubDays(v, n);
    case kAddH: return AddHours(v, n);
    case kSubH: return SubHours(v, n);
    case kAddMi: return AddMinutes(v, n);
    case kSubMi: return SubMinutes(v, n);
    case kAddS: return AddSeconds(v, n);
    case kSubS: return SubSeconds(v, n);
  }
  return false;
}

TEST(QesDateUtilsTest, StepsCarryAndBorrow) {
  struct Case {
    Op op;
    int32_t date, time;
    long n;
    int32_t wantDate, wantTime;
  } cases[] = {
      {kAddMo, 20241215, 0, 12, 20251215, 0},
      {kAddMo, 20241130, 0, 3, 20250230, 0},  // not clamped here
      {kAddMo, 20241215, 0, 1, 20250115, 0},
      {kSubMo, 20240315, 0, 3, 20231215, 0},
      {kSubMo, 20240115, 0, 12, 20230115, 0},
      {kAddMo, 20240315, 0, -3, 20231215, 0},
      {kAddY, 20240229, 0, 1, 20250229, 0},
      {kAddD, 20240228, 0, 1, 20240229, 0},
      {kAddD, 20231231, 0, 1, 20240101, 0},
      {kAddD, 20240101, 0, 366, 20250101, 0},
      {kSubD, 20240305, 0, 5, 20240229, 0},
      {kSubD, 20240305, 0, 34, 20240131, 0},
      {kSubD, 20240101, 0, 1, 20231231, 0},
      {kAddD, 20240305, 0, -5, 20240229, 0},
      {kAddS, 20241231, 235959, 1, 20250101, 0},
      {kSubMi, 20240101, 0, 60, 20231231, 230000},
      {kAddH, 20240228, 230000, 25, 20240301, 0},
      {kSubH, 20240301, 0, 24, 20240229, 0},
      {kSubS, 20240101, 0, 3661, 20231231, 225859},
      {kAddMi, 20240101, 235900, 61, 20240102, 10000},
      {kSubS, 20240101, 100000, 60, 20240101, 95900},
      {kAddD, 20240101, 0, 0, 20240101, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "op " << c.op << " on " << c.date << " " << c.time << " by " << c.n);
    QesDateTimeDataType v = DT(c.date, c.time);
    // Negative counts make the Add functions step backwards, as the -3 months and -5 days cases
    // show, and a count of 0 keeps the value. Time steps carry into the date: 23:59 plus 61
    // minutes is 25:00, which becomes 01:00:00 on the next day.
    EXPECT_TRUE(RunStep(c.op, v, c.n));
    EXPECT_EQ(v.date, c.wantDate);
    EXPECT_EQ(v.time, c.wantTime);
    // The leap flag has to follow the new year. For example, 2024-12-31 23:59:59 plus one second
    // lands in 2025, so leap becomes false.
    EXPECT_EQ(bool(v.leap), IsLeapYear(PackedHigh(c.wantDate)));
  }
}

TEST(QesDateUtilsTest, StepsBeyondTheYearLimitsFailAndKeepTheValue) {
  struct Case {
    Op op;
    int32_t date, time;
    long n;
  } cases[] = {
      {kAddY, 99990615, 0, 1},
      {kSubY, 10615, 0, 1},
      {kAddMo, 99991215, 0, 1},
      {kSubMo, 10115, 0, 1},
      {kAddD, 99991231, 0, 1},
      {kSubD, 10101, 0, 1},
      {kAddS, 99991231, 235959, 1},
      {kSubS, 10101, 0, 1},
      {kAddH, 99991231, 230000, 1},
      {kSubMi, 10101, 0, 1},
      {kAddD, 20240101, 0, 2000000000L},
      {kSubS, 20240101, 0, 4000000000000L},
      {kAddY, 20240101, 0, -3000000000L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op << " on " << c.date << " by " << c.n);
    QesDateTimeDataType v = DT(c.date, c.time);
    EXPECT_FALSE(RunStep(c.op, v, c.n));
    // A failed step leaves date and time as they were, even for counts too large to carry, such as
    // 4e12 seconds or -3e9 years.
    EXPECT_EQ(v.date, c.date);
    EXPECT_EQ(v.time, c.time);
  }
  QesDateTimeDataType last = DT(99991231, 235958);
  // Only going past the limit fails: 99991231 235958 plus one second still reaches 235959.
  EXPECT_TRUE(AddSeconds(last, 1));
  EXPECT_EQ(last.time, 235959);
  // Steps need a real month to count in.
  QesDateTimeDataType empty;
  // The default value is the empty date, so AddDays finds no month to count in and fails.
  EXPECT_FALSE(AddDays(empty, 1));
}

TEST(QesDateUtilsTest, DifferencesAreSigned) {
  // Months are counted across calendar boundaries, so 2000-12-01 to 2001-01-01 is 1. Swapping the
  // arguments negates the result.
  EXPECT_EQ(MonthsBetween(D(20001201), D(20010101)), 1);
  EXPECT_EQ(MonthsBetween(D(20010101), D(20001201)), -1);
  EXPECT_EQ(DaysBetween(D(20000101), D(20010101)), 366);
  EXPECT_EQ(DaysBetween(D(20010101), D(20000101)), -366);
  // 31 January to 1 March 2024 is 30 days: 29 days through leap February plus one.
  EXPECT_EQ(DaysBetween(D(20240131), D(20240301)), 30);
  EXPECT_EQ(DaysBetween(D(18000101), D(20240101)), 81814);
  // Two dates one day apart across New Year already differ by one year.
  EXPECT_EQ(YearsBetween(D(20001231), D(20010101)), 1);
  EXPECT_EQ(SecondsBetween(DT(20240101, 100005), DT(20240101, 100050)), 45);
  EXPECT_EQ(SecondsBetween(DT(20240101, 235959), DT(20240102, 0)), 1);
  // Reversed order gives a negative value: 00:00 on the 2nd minus 23:59 on the 1st is -1 minute.
  EXPECT_EQ(MinutesBetween(DT(20240102, 0), DT(20240101, 235900)), -1);
  EXPECT_EQ(HoursBetween(DT(20231231, 230000), DT(20240101, 10000)), 2);

  // Stepping day by day agrees with the differences and the weekday cycle.
  QesDateDataType d = D(17991201);
  // The run starts in 1799 and goes about eight years, passing 1800, which is not a leap year.
  short weekday = GetDayOfWeek(d, 0);
  for (int i = 1; i < 3000; ++i) {
    ASSERT_TRUE(AddDays(d, 1));
    // The distance from the start must grow by exactly one per step, which ties AddDays to
    // DaysBetween.
    ASSERT_EQ(DaysBetween(D(17991201), d), i);
    // weekday % 7 + 1 maps 1..6 to 2..7 and wraps 7 to 1.
    weekday = short(weekday % 7 + 1);
    ASSERT_EQ(GetDayOfWeek(d, 0), weekday) << d.date;
  }
}

TEST(QesDateUtilsTest, Weekdays) {
  EXPECT_EQ(GetDayOfWeek(D(18000101), 0), 3);
  EXPECT_EQ(GetDayOfWeek(D(17991231), 0), 2);
  EXPECT_EQ(GetDayOfWeek(D(20240107), 1), 1);  // a Sunday
  // First-day argument 0 makes Sunday 7, while 1 makes Sunday 1. Arguments 0 and 3 number Tuesday
  // 2 alike, with Monday as 1.
  EXPECT_EQ(GetDayOfWeek(D(20240107), 0), 7);
  EXPECT_EQ(GetDayOfWeek(D(20240305), 0), 2);
  EXPECT_EQ(GetDayOfWeek(D(20240305), 3), 2);  // Hungarian weeks start on Monday
  EXPECT_EQ(GetDayOfWeek(D(10101), 0), 1);     // 0001-01-01 was a Monday
  // An invalid date gives -1 instead of raising, and its day name is the empty string.
  EXPECT_EQ(GetDayOfWeek(D(20230229), 0), -1);
  // Days are counted from 1: 31 + 29 + 5 = 65 for 5 March 2024.
  EXPECT_EQ(DayOfYear(D(20240305)), 65);
  EXPECT_EQ(DayOfYear(D(20231231)), 365);
  // The same first-day argument applies here. Under 0 the week of Sunday 7 January begins on
  // Monday 1 January, and under 1 it begins on that Sunday itself.
  EXPECT_EQ(StartOfWeek(D(20240107), 0).date, 20240101);
  EXPECT_EQ(StartOfWeek(D(20240107), 1).date, 20240107);
  EXPECT_EQ(GetDayName(D(20240305), true), "kedd");
  EXPECT_EQ(GetMonthName(D(20240305), true), "március");
  EXPECT_EQ(GetDayName(D(20230229), true), "");
}

TEST(QesDateUtilsTest, WeeksOfTheYear) {
  // The second argument picks the first-week rule. Under 2, Friday 1 January 2021 falls in week 0
  // and week 1 starts on Monday the 4th. Under 0, the week holding 1 January is week 1.
  EXPECT_EQ(WeekOfYear(D(20210101), 2, 0), 0);  // a Friday
  EXPECT_EQ(WeekOfYear(D(20210104), 2, 0), 1);
  EXPECT_EQ(WeekOfYear(D(20210101), 0, 0), 1);
  EXPECT_EQ(WeekOfYear(D(20210103), 0, 0), 1);
  EXPECT_EQ(WeekOfYear(D(20210101), 1, 0), 0);
  EXPECT_EQ(WeekOfYear(D(20240101), 1, 0), 1);  // 1 January 2024 is a Monday
  // The last days of 2020 are week 53 under rule 2, so numbering can run past 52.
  EXPECT_EQ(WeekOfYear(D(20201231), 2, 0), 53);
  EXPECT_EQ(WeekOfYear(D(20210101), 4, 0), 0);  // the locale's rule is 2

  QesDateDataType out;
  // DateFromWeek inverts WeekOfYear: week 1 under rule 2 starts on 1 January in 2024 and on 4
  // January in 2021. Feeding the result back gives week 1.
  EXPECT_TRUE(DateFromWeek(out, 2024, 1, 2, 0, true, false));
  EXPECT_EQ(out.date, 20240101);
  EXPECT_TRUE(DateFromWeek(out, 2021, 1, 2, 0, true, false));
  EXPECT_EQ(out.date, 20210104);
  EXPECT_EQ(WeekOfYear(out, 2, 0), 1);
  QesDateDataType kept(20000101, true);
  // An out-of-range week returns false when the last flag is off, and kept keeps its date.
  EXPECT_FALSE(DateFromWeek(kept, 2024, 54, 2, 0, false, false));
  EXPECT_EQ(kept.date, 20000101);
  EXPECT_FALSE(DateFromWeek(kept, 2021, 0, 0, 0, true, false));
  {
    const QesExceptDateTime e =
        Raised<QesExceptDateTime>([&] { DateFromWeek(kept, 2024, 60, 2, 0, true, true); });
    EXPECT_EQ(e.GetCode(), 664);
    // The argument names the year and the highest week it has under rule 2, which is 53 for 2024.
    EXPECT_EQ(e.GetArgs().At(0), "2024: (0-1): 53");
  }
  {
    const QesExceptBaseArg e = Raised<QesExceptBaseArg>([&] { FirstWeekNumber(5, 0, false); });
    // An invalid first-week rule is an argument error, code 18. It names the parameter and its 0-4
    // range and carries a module position.
    EXPECT_EQ(e.GetCode(), 18);
    EXPECT_EQ(e.GetArgs().At(0), "FirstWeek (0-4): 5");
    EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesUtils\\QesDateUtils");
  }
  EXPECT_EQ(CodeOf([] { FirstWeekNumber(-1, 0, false); }), 18);
}

TEST(QesDateUtilsTest, DayOfYearBuildsDates) {
  // Day 60 of a leap year is 29 February: 31 days of January plus 29.
  EXPECT_EQ(DateFromDayOfYear(2024, 60).date, 20240229);
  EXPECT_EQ(DateFromDayOfYear(2023, 365).date, 20231231);
  EXPECT_EQ(DateFromDayOfYear(2024, 1).date, 20240101);
  {
    // Day 366 of a common year fails with the day code 655, and the argument gives year and day as
    // "yyyy, d".
    const QesExceptDateTime e = Raised<QesExceptDateTime>([&] { DateFromDayOfYear(2023, 366); });
    EXPECT_EQ(e.GetCode(), 655);
    EXPECT_EQ(e.GetArgs().At(0), "2023, 366");
  }
  EXPECT_EQ(CodeOf([] { DateFromDayOfYear(2024, 0); }), 655);
}

}  // namespace
}  // namespace qesDate
