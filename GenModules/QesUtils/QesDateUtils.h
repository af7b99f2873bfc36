#ifndef QESUTILS_QESDATEUTILS_H_
#define QESUTILS_QESDATEUTILS_H_

#include <cstdint>
#include <string>

#include "QesUtils/QesDateDataType.h"

// The calendar engine: validation, building, taking apart and arithmetic on
// packed values, Gregorian for the years 1 to 9999, without time zones.
namespace qesDate {

bool IsLeapYear(short year);                 // year 0 counts as divisible by 400
short DaysInMonth(short year, short month);  // 0 for a month outside 1..12
short DaysInMonth(const QesDateDataType& value);
short DaysInMonth(const QesDateTimeDataType& value);
short DaysInYear(short year);
short DaysInYearOfLeap(bool leap);
short GetCentury(long yyyymmdd);
short CenturyOfYear(short year);

bool IsNullDate(const QesDateDataType& value);
bool IsNullDateTime(const QesDateTimeDataType& value);

// The all-zero date is the empty date and valid. Errors (653-655, 656-658)
// carry no position and the value's text in the default short date or long
// time format; without throwOnError the result is false.
bool IsValidDate(short y, short m, short d, bool throwOnError);
bool IsValidTime(short h, short mi, short s, bool throwOnError);
bool IsValidDatePacked(long yyyymmdd, bool throwOnError);
bool IsValidTimePacked(long hhmmss, bool throwOnError);
// 0, or 10101 (0001-01-01 as a date alone) up to 99991231235959; else 650.
bool IsValidDateNumber(double yyyymmddhhmmss, bool throwOnError);

// False and out unchanged when validation is asked for and fails.
bool SetDate(QesDateDataType& out, short y, short m, short d, bool validate, bool throwOnError);
bool SetTime(QesDateTimeDataType& out, short h, short mi, short s, bool validate,
             bool throwOnError);
bool GetDate(const QesDateDataType& value, short* y, short* m, short* d);  // true when valid
bool GetTime(const QesDateTimeDataType& value, short* h, short* mi, short* s);
bool SetDatePacked(QesDateDataType& out, long yyyymmdd);
// The day cut to the length of the value's month.
short ClampDayToMonth(const QesDateDataType& value);

// Steps in calendar units with carries. A negative count runs the opposite
// way. The year steps keep the day (29 February plus a year is the packed
// 29 February of a common year; the date classes clamp it). A step whose
// result leaves the years 1..9999 returns false and leaves the value as it was.
bool AddYears(QesDateDataType& value, long n);
bool SubYears(QesDateDataType& value, long n);
bool AddMonths(QesDateDataType& value, long n);
bool SubMonths(QesDateDataType& value, long n);
bool AddDays(QesDateDataType& value, long n);
bool SubDays(QesDateDataType& value, long n);
bool AddHours(QesDateTimeDataType& value, long n);
bool SubHours(QesDateTimeDataType& value, long n);
bool AddMinutes(QesDateTimeDataType& value, long n);
bool SubMinutes(QesDateTimeDataType& value, long n);
bool AddSeconds(QesDateTimeDataType& value, long n);
bool SubSeconds(QesDateTimeDataType& value, long n);

// Signed counts from a to b, positive when b is later.
int YearsBetween(const QesDateDataType& a, const QesDateDataType& b);
int MonthsBetween(const QesDateDataType& a, const QesDateDataType& b);
int DaysBetween(const QesDateDataType& a, const QesDateDataType& b);
int HoursBetween(const QesDateTimeDataType& a, const QesDateTimeDataType& b);
int MinutesBetween(const QesDateTimeDataType& a, const QesDateTimeDataType& b);
int SecondsBetween(const QesDateTimeDataType& a, const QesDateTimeDataType& b);
int DaysInMonthsRange(short year, short from, short to);  // 0 when from > to

// Weekdays count 1..7 from the first day of the kind: 0 Monday, 1 Sunday,
// 2 the system default locale's first day, any other the user default's.
struct ReferenceDay {
  QesDateDataType date;  // 1800-01-01
  int16_t weekday;       // a Wednesday: 3, Monday being 1
};
const ReferenceDay& GetReferenceDay();

short DayOfYear(const QesDateDataType& value);
short DayOfWeekFrom(const QesDateDataType& value, const QesDateDataType& reference,
                    short referenceWeekday, short firstDay);
short GetDayOfWeek(const QesDateDataType& value, short kind);  // -1 for an invalid date
std::string GetDayName(const QesDateDataType& value, bool full);
std::string GetMonthName(const QesDateDataType& value, bool full);

// Week numbers are the library's own, not ISO 8601: the week that holds
// 1 January is week 1 or week 0 by the rule (0 always 1; 1 when 1 January
// starts its week; 2 when four days of it lie in the new year; 3 and 4 the
// system and user default locale's rule), and the count never wraps into the
// neighbouring year, so late December can be week 53 and early January week 0.
short FirstWeekNumber(short rule, short offset, bool fromLocale);
short WeekOfYear(const QesDateDataType& value, short rule, short kind);
bool DateFromWeek(QesDateDataType& out, short year, short week, short rule, short kind,
                  bool checkBelow, bool throwOnError);
QesDateDataType StartOfWeek(const QesDateDataType& value, short kind);
// Raises 655 for a day number outside the year, whatever the caller wants.
QesDateDataType DateFromDayOfYear(short year, short n);

}  // namespace qesDate

#endif  // QESUTILS_QESDATEUTILS_H_
