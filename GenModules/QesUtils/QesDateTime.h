#ifndef QESUTILS_QESDATETIME_H_
#define QESUTILS_QESDATETIME_H_

#include <ctime>
#include <string>

#include "Platform/timezone.h"
#include "QesUtils/QesDateDataType.h"

namespace qesDate {

class QesDateTime;

// A calendar date. Fetch is called before every read and partial change and
// Commit after every change, so a derived class can bind the value to an
// outside store (Fetch loads into Data()); this class keeps it in memory.
// When Fetch fails, bool operations return false, part getters -1 and text
// getters "" without touching the value; the readers that need a value
// (DayOfYear, the names, weeks and zone queries) raise 651 instead.
class QesDate {
 public:
  QesDate();
  QesDate(const QesDate& other);
  explicit QesDate(const QesDateTime& dt);      // the local date of dt
  explicit QesDate(long yyyymmdd);              // an invalid number gives the empty date
  QesDate(short year, short month, short day);  // raises 651 for an invalid date
  // A text that does not parse gives the empty date; a null or empty format
  // is the default short date format.
  QesDate(const std::string& text, const char* format);
  explicit QesDate(const QesDateDataType& data);
  virtual ~QesDate();

  virtual bool IsNull() const;
  virtual bool Commit();
  virtual bool Fetch() const;

  // Today's date in UTC, from the process clock.
  QesDate& SetToday();
  QesDate& SetNull();
  bool SetDate(short y, short m, short d);
  bool SetPacked(long yyyymmdd);
  // Raises 665 for a weekday outside 1..7 whatever throwOnError says.
  bool SetFromWeek(short year, short week, short weekday, short firstWeek, short weekKind,
                   bool throwOnError);
  bool Parse(const char* text, const char* format, bool throwOnError, const char** end);
  bool SetTimeT(time_t t, bool convert, bool throwOnError);
  bool SetDayOfYear(short year, short n);  // raises 655 beyond the year

  QesDate& operator=(const QesDate& other);
  QesDate& operator=(const QesDateTime& other);
  QesDate& operator=(long yyyymmdd);  // raises 653, 654 or 655
  QesDate& operator=(const QesDateDataType& data);

  // Steps clamp the day to the month's length; a step that would leave the
  // years 1..9999 returns false and leaves the date as it was.
  bool AddYears(long n);
  bool AddMonths(long n);
  bool AddDays(long n);
  bool SubYears(long n);
  bool SubMonths(long n);
  bool SubDays(long n);
  // o's year, month and day numbers as a period: years, then months (the day
  // clamped to the month), then days.
  QesDate& operator+=(const QesDate& o);
  QesDate& operator-=(const QesDate& o);
  QesDate& operator++();
  QesDate& operator++(int);  // returns the changed date, as the prefix form does
  QesDate& operator--();
  QesDate& operator--(int);

  bool GetDate(short* y, short* m, short* d) const;
  short GetYear() const;
  short GetMonth() const;
  short GetDay() const;
  long GetPacked() const;
  const QesDateDataType& GetData() const;
  bool IsValid(bool throwOnError) const;
  bool IsLeapYear() const;
  short DaysInMonth() const;
  short GetCentury() const;
  short DayOfYear() const;
  short DayOfWeek(short kind) const;
  std::string GetDayName(bool full) const;
  std::string GetMonthName(bool full) const;
  // The library's week numbers, not ISO 8601 (see WeekOfYear of QesDateUtils.h).
  short WeekOfYear(short firstWeek, short kind) const;
  QesDate StartOfWeek(short kind) const;
  bool IsDaylightTime() const;
  short GetUtcOffsetHours(short* minutes, bool negate, bool throwOnError) const;
  time_t GetTimeT() const;  // the date at 00:00:00 UTC
  bool GetTm(struct tm* out) const;
  bool HasValue() const;
  std::string GetText(bool longFormat) const;
  std::string GetPartText(int mask, bool longFormat) const;
  std::string FormatText(const std::string& format) const;
  static std::string GetDefaultDateFormat(bool longFormat);

 protected:
  // The value itself, for Fetch of a derived class to load into.
  QesDateDataType& Data() const { return data_; }

 private:
  void RequireValue() const;  // Fetch, or 651
  bool Store(const QesDateDataType& value);
  bool MonthStep(long n, bool forward);

  mutable QesDateDataType data_;
};

QesDate operator+(const QesDate& a, const QesDate& b);
QesDate operator-(const QesDate& a, const QesDate& b);
bool operator==(const QesDate& a, const QesDate& b);
bool operator!=(const QesDate& a, const QesDate& b);
bool operator<(const QesDate& a, const QesDate& b);
bool operator<=(const QesDate& a, const QesDate& b);
bool operator>(const QesDate& a, const QesDate& b);
bool operator>=(const QesDate& a, const QesDate& b);
// -1 when either Fetch fails.
int YearsBetween(const QesDate& a, const QesDate& b);
int MonthsBetween(const QesDate& a, const QesDate& b);
int DaysBetween(const QesDate& a, const QesDate& b);

// A date and time of day to the second, always stored in UTC. Operations with
// a local flag read or write the local-time view of the process zone; the
// hooks are those of QesDate.
class QesDateTime {
 public:
  QesDateTime();
  QesDateTime(const QesDateTime& other);
  QesDateTime(double yyyymmddhhmmss, bool local);  // raises 18 for an invalid number
  QesDateTime(time_t t, bool local);               // raises 18 for a failed conversion
  // Midnight of that date; 651 for an invalid date, 652 when the conversion
  // to UTC fails.
  QesDateTime(short y, short m, short d, bool local);
  QesDateTime(short y, short m, short d, short h, short mi, short s, bool local);
  explicit QesDateTime(const QesDate& date);  // that date at local midnight
  // A text that does not parse gives the empty value; a null or empty format
  // is the default short date and long time.
  QesDateTime(const std::string& text, const char* format, bool local);
  explicit QesDateTime(const QesDateTimeDataType& data);
  virtual ~QesDateTime();

  virtual bool IsNull() const;
  virtual bool Commit();
  virtual bool Fetch() const;

  QesDateTime& SetNow();
  QesDateTime& SetNull();
  bool SetDate(const QesDate& date, bool local);
  bool SetDateParts(short y, short m, short d, bool local);   // keeps the view's time of day
  bool SetTimeParts(short h, short mi, short s, bool local);  // keeps the view's date
  bool SetDateTime(short y, short m, short d, short h, short mi, short s, bool local);
  bool SetPacked(long yyyymmdd, bool local, bool keepTime);
  bool SetDouble(double value, bool commit, bool local, bool throwOnError);
  bool SetDouble(double value, bool local, bool throwOnError);
  bool SetTimeT(time_t t, bool local, bool throwOnError);
  // File times to the second (UTC); false, or 18 with throwOnError, outside
  // the years 1601..9999.
  bool SetFileTime(const FILETIME& ft, bool throwOnError);
  bool GetFileTime(FILETIME* out) const;
  bool Parse(const char* text, const char* format, bool local, bool throwOnError, const char** end);
  bool SetFromWeek(short year, short week, short weekday, short firstWeek, short weekKind,
                   bool throwOnError);
  bool SetDayOfYear(short year, short n);
  QesDateTime& ClearTime(bool local);

  QesDateTime& operator=(const QesDateTime& other);
  QesDateTime& operator=(double yyyymmddhhmmss);
  QesDateTime& operator=(const QesDate& date);
  QesDateTime& operator=(time_t t);
  QesDateTime& operator=(const QesDateTimeDataType& data);

  bool AddYears(long n);
  bool SubYears(long n);
  bool AddMonths(long n);
  bool SubMonths(long n);
  bool AddDays(long n);
  bool AddHours(long n);
  bool AddMinutes(long n);
  bool AddSeconds(long n);
  bool SubDays(long n);
  bool SubHours(long n);
  bool SubMinutes(long n);
  bool SubSeconds(long n);
  QesDateTime& operator+=(const QesDateTime& o);
  QesDateTime& operator-=(const QesDateTime& o);

  QesDate GetDate(bool local) const;
  bool GetDateParts(short* y, short* m, short* d, bool local) const;
  bool GetTimeParts(short* h, short* mi, short* s, bool local) const;
  bool GetDateTime(short* y, short* m, short* d, short* h, short* mi, short* s, bool local) const;
  short GetYear(bool local) const;
  short GetMonth(bool local) const;
  short GetDay(bool local) const;
  short GetHour(bool local) const;
  short GetMinute(bool local) const;
  short GetSecond(bool local) const;
  long GetPacked(bool local) const;
  QesDateTimeDataType GetData(bool local) const;
  bool IsValid(bool throwOnError) const;
  bool IsLeapYear(bool local) const;
  short DaysInMonth(bool local) const;
  short GetCentury() const;
  short DayOfYear() const;
  std::string GetDayName(bool full) const;
  std::string GetMonthName(bool full) const;
  short WeekOfYear(short firstWeek, short kind) const;
  QesDateTime StartOfWeek(short kind) const;
  short DayOfWeek(short kind) const;
  bool IsDaylightTime(bool throwOnError) const;
  short GetUtcOffsetHours(short* minutes, bool negate, bool local) const;
  double ToDouble(bool local = false) const;
  time_t GetTimeT(bool local = false) const;
  bool GetTm(struct tm* out) const;
  bool HasValue() const;

  std::string GetDateText(bool local, bool longFormat) const;
  std::string GetTimeText(bool local, bool longFormat) const;
  std::string GetDateTimeText(bool local, bool longTime, bool longDate) const;
  std::string GetDatePartText(int mask, bool local, bool longFormat) const;
  std::string GetTimePartText(int mask, bool local, bool longFormat) const;
  std::string GetDateTimePartText(int mask, bool local, bool longTime, bool longDate) const;
  std::string FormatText(const std::string& format, bool local) const;

  static std::string GetDefaultDateFormat(bool longFormat);
  static std::string GetDefaultTimeFormat(bool longFormat);
  static std::string GetDefaultDateTimeFormat(bool longTime, bool longDate);
  static std::string GetDefaultDatePartFormat(int mask, bool longFormat);
  static std::string GetDefaultTimePartFormat(int mask, bool longFormat);
  static std::string GetDefaultDateTimePartFormat(int mask, bool longTime, bool longDate);

 protected:
  QesDateTimeDataType& Data() const { return data_; }

 private:
  friend QesDateTimeDataType ConvertedData(const QesDateTime& value, bool local);
  void RequireValue() const;
  bool Store(const QesDateTimeDataType& value);
  // Stores the view w, converted to UTC when local; false when that fails.
  bool StoreView(QesDateTimeDataType w, bool local);
  bool MonthStep(long n, bool forward);
  bool TimeStep(bool (*step)(QesDateTimeDataType&, long), long n);
  bool DateStep(bool (*step)(QesDateDataType&, long), long n, bool clamp);

  mutable QesDateTimeDataType data_;
};

QesDateTime operator+(const QesDateTime& a, const QesDateTime& b);
QesDateTime operator-(const QesDateTime& a, const QesDateTime& b);
bool operator==(const QesDateTime& a, const QesDateTime& b);
bool operator!=(const QesDateTime& a, const QesDateTime& b);
bool operator<(const QesDateTime& a, const QesDateTime& b);
bool operator<=(const QesDateTime& a, const QesDateTime& b);
bool operator>(const QesDateTime& a, const QesDateTime& b);
bool operator>=(const QesDateTime& a, const QesDateTime& b);
// Differences of the local views; 651 when a Fetch fails.
int YearsBetween(const QesDateTime& a, const QesDateTime& b);
int MonthsBetween(const QesDateTime& a, const QesDateTime& b);
int DaysBetween(const QesDateTime& a, const QesDateTime& b);
int HoursBetween(const QesDateTime& a, const QesDateTime& b);
int MinutesBetween(const QesDateTime& a, const QesDateTime& b);
int SecondsBetween(const QesDateTime& a, const QesDateTime& b);

// The view of a value without calling its hooks.
QesDateTimeDataType ConvertedData(const QesDateTime& value, bool local);
// Through the process zone, never raising.
QesDateTimeDataType LocalToUtc(const QesDateTimeDataType& value);
QesDateTimeDataType UtcToLocal(const QesDateTimeDataType& value);
// t broken down as UTC (0 is the empty value); with convert, t counts local
// wall-clock seconds and the result is converted to UTC. A failure raises 18
// with throwOnError, else returns false with out unchanged.
bool FromTimeT(QesDateDataType& out, time_t t, bool convert, bool throwOnError);
bool FromTimeT(QesDateTimeDataType& out, time_t t, bool convert, bool throwOnError);

}  // namespace qesDate

#endif  // QESUTILS_QESDATETIME_H_
