/*
 * Provides QesDate, a calendar date, and QesDateTime, a date with time of day, built over the
 * packed data records of the date utilities. Each mutator works on a copy, and only on success
 * writes it back through Store, which always ends in Commit. Every read starts with Fetch. Both
 * hooks always succeed here, so a failed step simply returns false and leaves the value unchanged.
 * QesDateTime can hold its record in UTC: with a local flag, ConvertedData gives the UtcToLocal
 * view for reading, and StoreView converts an edited view back with LocalToUtc before storing.
 * Free functions add comparisons, differences and operators that treat a value as a period of
 * years, months, days and time.
 */
#include "QesUtils/QesDateTime.h"

#include <cstdio>
#include <cstdlib>

#include "QesUtils/QesDateLocale.h"
#include "QesUtils/QesDateText.h"
#include "QesUtils/QesDateUtils.h"
#include "QesUtils/QesDateWin.h"

namespace qesDate {

namespace {

// The module path is passed to QES_POS when raising, to mark where an error came from.
const char kModule[] = "GenModules\\QesUtils\\QesDateTime";

// Raises 651 with the date number as its argument. RequireValue uses it when Fetch fails, and
// LocalDifference uses it too.
[[noreturn]] void NoValue(int32_t date) {
  throw QesExceptDateTime(651, QES_POS(kModule), StrVector().Add(int(date)), nullptr);
}

// A field of −1 marks a failed conversion, such as a LocalToUtc that could not map the value.
// Callers test this after each conversion.
bool IsFailed(const QesDateTimeDataType& v) { return v.date == -1 || v.time == -1; }

// Replaces the day field with ClampDayToMonth's result for the year and month now in v. Year and
// month steps call it afterwards.
void ClampDay(QesDateDataType& v) { SetPackedLow(v.date, ClampDayToMonth(v)); }

// An empty date has no year or month to step from: stepping it would make
// up a date such as 0005-00-00 and report it as a success.
template <bool (*kStep)(QesDateDataType&, long)>
bool StepRealDate(QesDateDataType& v, long n) {
  // A step of 0 is still passed to kStep on an empty date, so adding nothing to an empty value
  // keeps whatever kStep returns.
  return (n == 0 || v.date != 0) && kStep(v, n);
}

// The text of date parts for an error argument, whatever they are.
std::string PartsText(short y, short m, short d, const std::string& format) {
  // Validation and raising are off, so even invalid parts yield text for an error message.
  QesDateDataType v;
  SetDate(v, y, m, d, false, false);
  return FormatDateWith(v, format, false, false);
}

std::string PartsText(short y, short m, short d, short h, short mi, short s,
                      const std::string& format) {
  QesDateTimeDataType v;
  SetDate(v, y, m, d, false, false);
  SetTime(v, h, mi, s, false, false);
  return FormatDateTimeWith(v, format, false, false);
}

// Adds (or subtracts) a period of years, months and days, clamping the day
// after the months so no step starts from a day past its month's end.
template <class T>
bool AddPeriod(T& v, short years, short months, short days, bool subtract) {
  // The period is applied to the copy w, so a failure in any step leaves v unchanged.
  T w = v;
  bool ok = subtract ? SubYears(w, years) && SubMonths(w, months)
                     : AddYears(w, years) && AddMonths(w, months);
  if (!ok) return false;
  // Clamping comes before the day step. For 2024-01-31 plus one month and one day, the months give
  // day 31 in February, the clamp gives the last day of February, and the day step then moves on
  // to 1 March.
  ClampDay(w);
  if (!(subtract ? SubDays(w, days) : AddDays(w, days))) return false;
  v = w;
  return true;
}

}  // namespace

// --- QesDate ----------------------------------------------------------------

QesDate::QesDate() {}

// Copying goes through operator=, so it uses the same Fetch and Store hooks as assignment.
QesDate::QesDate(const QesDate& other) { *this = other; }

// Takes the date part of dt as seen in local time.
QesDate::QesDate(const QesDateTime& dt) { *this = dt.GetDate(true); }

QesDate::QesDate(long yyyymmdd) { SetPacked(yyyymmdd); }

QesDate::QesDate(short year, short month, short day) {
  // Invalid parts raise 651, and the message holds the parts formatted in the short default date
  // format.
  if (!qesDate::IsValidDate(year, month, day, false)) {
    throw QesExceptDateTime(
        651, QES_POS(kModule),
        StrVector().Add(PartsText(year, month, day, GetDefaultDateFormat(false))), nullptr);
  }
  SetDate(year, month, day);
}

QesDate::QesDate(const std::string& text, const char* format) {
  // A null or empty format falls back to the short default date format. Parse does not raise here,
  // so unreadable text leaves the default-constructed value.
  std::string fmt = format && *format ? std::string(format) : GetDefaultDateFormat(false);
  Parse(text.c_str(), fmt.c_str(), false, nullptr);
}

QesDate::QesDate(const QesDateDataType& data) { Store(data); }

QesDate::~QesDate() {}

// A date number of 0 is the empty date.
bool QesDate::IsNull() const { return !Fetch() || data_.date == 0; }
bool QesDate::Commit() { return true; }
bool QesDate::Fetch() const { return true; }

void QesDate::RequireValue() const {
  if (!Fetch()) NoValue(data_.date);
}

// Only the date number and leap flag are copied. A QesDateTimeDataType passed in, as in SetToday,
// loses its time of day.
bool QesDate::Store(const QesDateDataType& value) {
  data_.date = value.date;
  data_.leap = value.leap;
  return Commit();
}

QesDate& QesDate::SetToday() {
  QesDateTimeDataType now = DateTimeFromTimeT(CurrentTimeT());
  Store(now);
  return *this;
}

QesDate& QesDate::SetNull() {
  Store(QesDateDataType());
  return *this;
}

bool QesDate::SetDate(short y, short m, short d) {
  QesDateDataType v;
  // The parts are validated but nothing is raised. An invalid date returns false and leaves the
  // stored value as it was.
  if (!qesDate::SetDate(v, y, m, d, true, false)) return false;
  return Store(v);
}

bool QesDate::SetPacked(long yyyymmdd) {
  QesDateDataType v;
  if (!SetDatePacked(v, yyyymmdd)) return false;
  return Store(v);
}

namespace {

// The date of a year, week and weekday, or 653/665 as the date classes raise them.
bool DateOfWeekday(QesDateDataType& out, short year, short week, short weekday, short firstWeek,
                   short weekKind, bool throwOnError) {
  // A weekday outside 1 to 7 raises 665 with the range and the value in its text, such as "(1-7):
  // 9".
  if (weekday < 1 || weekday > 7) {
    char buf[48];
    snprintf(buf, sizeof(buf), "(1-%d): %d", 7, weekday);
    throw QesExceptDateTime(665, StrVector().Add(buf), nullptr);
  }
  QesDateDataType d;
  DateFromWeek(d, year, week, firstWeek, weekKind, true, false);
  AddDays(d, weekday - 1);
  // A week and weekday can land in the neighbouring year, such as a day of week 1 that falls in
  // the previous December. Only dates inside the requested year are accepted. Others raise 653
  // with throwOnError, or return false without it.
  if (PackedHigh(d.date) == year) {
    out = d;
    return true;
  }
  if (throwOnError) {
    char buf[160];
    snprintf(buf, sizeof(buf), "Year/Week/Day: Date (%d/%d: %s)", year, week,
             FormatDateWith(d, GetDefaultDateFormat(false), false, false).c_str());
    throw QesExceptDateTime(653, StrVector().Add(buf), nullptr);
  }
  return false;
}

}  // namespace

bool QesDate::SetFromWeek(short year, short week, short weekday, short firstWeek, short weekKind,
                          bool throwOnError) {
  QesDateDataType d;
  if (!DateOfWeekday(d, year, week, weekday, firstWeek, weekKind, throwOnError)) return false;
  return Store(d);
}

bool QesDate::Parse(const char* text, const char* format, bool throwOnError, const char** end) {
  if (!Fetch()) return false;
  short y, m, d;
  // The parse starts from the current parts, so fields the format does not name keep their values.
  // For example, "%d" changes only the day.
  if (!qesDate::GetDate(data_, &y, &m, &d)) return false;
  if (!ParseDateText(text, format, &y, &m, &d, throwOnError, end)) return false;
  QesDateDataType v;
  // The assembled parts are validated here, because ParseDateText itself validates nothing.
  if (!qesDate::SetDate(v, y, m, d, true, throwOnError)) return false;
  return Store(v);
}

bool QesDate::SetTimeT(time_t t, bool convert, bool throwOnError) {
  QesDateDataType v;
  if (!FromTimeT(v, t, convert, throwOnError)) return false;
  return Store(v);
}

// n is not checked here. The result of DateFromDayOfYear is stored as it comes.
bool QesDate::SetDayOfYear(short year, short n) { return Store(DateFromDayOfYear(year, n)); }

QesDate& QesDate::operator=(const QesDate& other) {
  if (this == &other) return *this;
  // The other object's Fetch hook runs before its record is copied.
  other.Fetch();
  Store(other.data_);
  return *this;
}

QesDate& QesDate::operator=(const QesDateTime& other) { return *this = other.GetDate(true); }

QesDate& QesDate::operator=(long yyyymmdd) {
  // An invalid number raises at this call, so only valid numbers reach the store. The leap flag is
  // taken from the year part of the number.
  IsValidDatePacked(yyyymmdd, true);
  QesDateDataType v(int32_t(yyyymmdd), qesDate::IsLeapYear(PackedHigh(int32_t(yyyymmdd))));
  Store(v);
  return *this;
}

QesDate& QesDate::operator=(const QesDateDataType& data) {
  Store(data);
  return *this;
}

bool QesDate::AddYears(long n) {
  if (!Fetch()) return false;
  QesDateDataType v = data_;
  // The step runs through StepRealDate, so an empty date fails unless n is 0. Clamping then
  // handles a case such as 29 February plus one year.
  if (!StepRealDate<qesDate::AddYears>(v, n)) return false;
  ClampDay(v);
  return Store(v);
}

bool QesDate::SubYears(long n) {
  if (!Fetch()) return false;
  QesDateDataType v = data_;
  if (!StepRealDate<qesDate::SubYears>(v, n)) return false;
  ClampDay(v);
  return Store(v);
}

bool QesDate::MonthStep(long n, bool forward) {
  if (!Fetch()) return false;
  long year = PackedHigh(data_.date);
  // The shift is refused when the whole years in n would pass year 9999 forward or go below year 0
  // backward. For example, from 2020, forward n = 96000 gives 8000 + 2020 > 9999 and returns
  // false.
  if (forward ? n / 12 + year > 9999 : year < n / 12) return false;
  QesDateDataType v = data_;
  bool stepped =
      forward ? StepRealDate<qesDate::AddMonths>(v, n) : StepRealDate<qesDate::SubMonths>(v, n);
  if (!stepped) return false;
  ClampDay(v);
  return Store(v);
}

// A negative count turns into a step in the other direction, so AddMonths(−3) is SubMonths(3).
bool QesDate::AddMonths(long n) { return n < 0 ? SubMonths(-n) : MonthStep(n, true); }
bool QesDate::SubMonths(long n) { return n < 0 ? AddMonths(-n) : MonthStep(n, false); }

bool QesDate::AddDays(long n) {
  if (!Fetch()) return false;
  QesDateDataType v = data_;
  if (!qesDate::AddDays(v, n)) return false;
  return Store(v);
}

bool QesDate::SubDays(long n) {
  if (!Fetch()) return false;
  QesDateDataType v = data_;
  if (!qesDate::SubDays(v, n)) return false;
  return Store(v);
}

QesDate& QesDate::operator+=(const QesDate& o) {
  if (!Fetch() || !o.Fetch()) return *this;
  // o is read as a period, with its year, month and day fields taken as counts. AddPeriod changes
  // data_ only on success, and only then is Commit called.
  if (AddPeriod(data_, PackedHigh(o.data_.date), PackedMid(o.data_.date), PackedLow(o.data_.date),
                false))
    Commit();
  return *this;
}

QesDate& QesDate::operator-=(const QesDate& o) {
  if (!Fetch() || !o.Fetch()) return *this;
  if (AddPeriod(data_, PackedHigh(o.data_.date), PackedMid(o.data_.date), PackedLow(o.data_.date),
                true))
    Commit();
  return *this;
}

QesDate& QesDate::operator++() {
  AddDays(1);
  return *this;
}
// The postfix forms step the same way as the prefix ones and return this object.
QesDate& QesDate::operator++(int) { return ++*this; }
QesDate& QesDate::operator--() {
  SubDays(1);
  return *this;
}
QesDate& QesDate::operator--(int) { return --*this; }

bool QesDate::GetDate(short* y, short* m, short* d) const {
  if (!Fetch()) return false;
  return qesDate::GetDate(data_, y, m, d);
}

// The part getters return −1 when Fetch fails.
short QesDate::GetYear() const { return Fetch() ? PackedHigh(data_.date) : short(-1); }
short QesDate::GetMonth() const { return Fetch() ? PackedMid(data_.date) : short(-1); }
short QesDate::GetDay() const { return Fetch() ? PackedLow(data_.date) : short(-1); }

// The date number is returned even when Fetch fails.
long QesDate::GetPacked() const {
  Fetch();
  return data_.date;
}

const QesDateDataType& QesDate::GetData() const {
  Fetch();
  return data_;
}

bool QesDate::IsValid(bool throwOnError) const {
  return Fetch() && IsValidDatePacked(data_.date, throwOnError);
}
bool QesDate::IsLeapYear() const { return Fetch() && data_.leap; }
short QesDate::DaysInMonth() const { return qesDate::DaysInMonth(data_); }
// The century is the integer quotient of the year, so 2024 gives 20.
short QesDate::GetCentury() const { return short(PackedHigh(data_.date) / 100); }

short QesDate::DayOfYear() const {
  // The value methods raise 651 through RequireValue when Fetch fails, instead of returning a
  // marker.
  RequireValue();
  return qesDate::DayOfYear(data_);
}

short QesDate::DayOfWeek(short kind) const {
  Fetch();
  return GetDayOfWeek(data_, kind);
}

std::string QesDate::GetDayName(bool full) const {
  RequireValue();
  return qesDate::GetDayName(data_, full);
}

std::string QesDate::GetMonthName(bool full) const {
  RequireValue();
  return qesDate::GetMonthName(data_, full);
}

short QesDate::WeekOfYear(short firstWeek, short kind) const {
  RequireValue();
  return qesDate::WeekOfYear(data_, firstWeek, kind);
}

QesDate QesDate::StartOfWeek(short kind) const {
  RequireValue();
  return QesDate(qesDate::StartOfWeek(data_, kind));
}

bool QesDate::IsDaylightTime() const {
  RequireValue();
  return qesDate::IsDaylightTime(data_, false);
}

short QesDate::GetUtcOffsetHours(short* minutes, bool negate, bool throwOnError) const {
  RequireValue();
  return qesDate::GetUtcOffsetHours(data_, minutes, negate, throwOnError);
}

time_t QesDate::GetTimeT() const {
  if (!Fetch()) return -1;
  // An empty date maps to 0, and a failed Fetch maps to −1.
  if (data_.date == 0) return 0;
  return DateToTimeT(data_);
}

bool QesDate::GetTm(struct tm* out) const { return Fetch() && DateToTm(data_, out); }

bool QesDate::HasValue() const { return !IsNull(); }

std::string QesDate::GetText(bool longFormat) const {
  if (!Fetch()) return std::string();
  return FormatText(GetDefaultDateFormat(longFormat));
}

std::string QesDate::GetPartText(int mask, bool longFormat) const {
  if (!Fetch()) return std::string();
  return FormatText(GetDefaultDatePartFormat(mask, longFormat));
}

std::string QesDate::FormatText(const std::string& format) const {
  // A null date gives "". Formatting errors raise here, because throwOnError is passed as true.
  if (IsNull()) return std::string();
  return FormatDateWith(data_, format, false, true);
}

std::string QesDate::GetDefaultDateFormat(bool longFormat) {
  return qesDate::GetDefaultDateFormat(longFormat);
}

QesDate operator+(const QesDate& a, const QesDate& b) {
  QesDate r(a);
  r += b;
  return r;
}

QesDate operator-(const QesDate& a, const QesDate& b) {
  QesDate r(a);
  r -= b;
  return r;
}

// Comparisons use the packed yyyymmdd number, which orders the same way as the calendar.
bool operator==(const QesDate& a, const QesDate& b) { return a.GetPacked() == b.GetPacked(); }
bool operator!=(const QesDate& a, const QesDate& b) { return a.GetPacked() != b.GetPacked(); }
bool operator<(const QesDate& a, const QesDate& b) { return a.GetPacked() < b.GetPacked(); }
bool operator<=(const QesDate& a, const QesDate& b) { return a.GetPacked() <= b.GetPacked(); }
bool operator>(const QesDate& a, const QesDate& b) { return a.GetPacked() > b.GetPacked(); }
bool operator>=(const QesDate& a, const QesDate& b) { return a.GetPacked() >= b.GetPacked(); }

int YearsBetween(const QesDate& a, const QesDate& b) {
  // A failed Fetch on either side gives −1.
  if (!a.Fetch() || !b.Fetch()) return -1;
  return YearsBetween(a.GetData(), b.GetData());
}

int MonthsBetween(const QesDate& a, const QesDate& b) {
  if (!a.Fetch() || !b.Fetch()) return -1;
  return MonthsBetween(a.GetData(), b.GetData());
}

int DaysBetween(const QesDate& a, const QesDate& b) {
  if (!a.Fetch() || !b.Fetch()) return -1;
  return DaysBetween(a.GetData(), b.GetData());
}

// --- data-type functions ----------------------------------------------------

QesDateTimeDataType LocalToUtc(const QesDateTimeDataType& value) {
  return LocalToUtc(value, false);
}
QesDateTimeDataType UtcToLocal(const QesDateTimeDataType& value) {
  return UtcToLocal(value, false);
}

bool FromTimeT(QesDateTimeDataType& out, time_t t, bool convert, bool throwOnError) {
  QesDateTimeDataType r = DateTimeFromTimeT(t);
  // With convert set, the value from DateTimeFromTimeT goes through LocalToUtc. That conversion
  // can itself fail.
  if (!IsFailed(r) && convert) r = LocalToUtc(r);
  if (!IsFailed(r)) {
    out = r;
    return true;
  }
  if (throwOnError) {
    // A failure raises 18 with the time_t value as its argument.
    throw QesExceptBaseArg(18, QES_POS(kModule), StrVector().Add(static_cast<long long>(t)),
                           nullptr);
  }
  return false;
}

bool FromTimeT(QesDateDataType& out, time_t t, bool convert, bool throwOnError) {
  QesDateTimeDataType r;
  if (!FromTimeT(r, t, convert, throwOnError)) return false;
  // Only the date and leap flag are taken, and the time of day is dropped.
  out.date = r.date;
  out.leap = r.leap;
  return true;
}

QesDateTimeDataType ConvertedData(const QesDateTime& value, bool local) {
  // Reads give the stored record, or its UtcToLocal view when local is set.
  return local ? UtcToLocal(value.data_) : value.data_;
}

// --- QesDateTime --------------------------------------------------------------

QesDateTime::QesDateTime() {}

QesDateTime::QesDateTime(const QesDateTime& other) { *this = other; }

// An unreadable number raises, because throwOnError is true.
QesDateTime::QesDateTime(double yyyymmddhhmmss, bool local) {
  SetDouble(yyyymmddhhmmss, true, local, true);
}

QesDateTime::QesDateTime(time_t t, bool local) { SetTimeT(t, local, true); }

QesDateTime::QesDateTime(short y, short m, short d, bool local) {
  if (!qesDate::IsValidDate(y, m, d, false)) {
    throw QesExceptDateTime(651, QES_POS(kModule),
                            StrVector().Add(PartsText(y, m, d, GetDefaultDateFormat(false))),
                            nullptr);
  }
  QesDateTimeDataType v;
  qesDate::SetDate(v, y, m, d, false, false);
  // With local set, the parts are taken as local time and stored in UTC. A failed conversion
  // raises 652, with the parts at 00:00:00 in the message.
  if (local) v = LocalToUtc(v);
  if (IsFailed(v)) {
    throw QesExceptDateTime(
        652, QES_POS(kModule),
        StrVector().Add(PartsText(y, m, d, 0, 0, 0, GetDefaultDateTimeFormat(false, true))),
        nullptr);
  }
  Store(v);
}

QesDateTime::QesDateTime(short y, short m, short d, short h, short mi, short s, bool local) {
  const std::string format = GetDefaultDateTimeFormat(false, true);
  // Date and time parts are both checked before anything is built, and either failing raises 651.
  if (!qesDate::IsValidDate(y, m, d, false) || !IsValidTime(h, mi, s, false)) {
    throw QesExceptDateTime(651, QES_POS(kModule),
                            StrVector().Add(PartsText(y, m, d, h, mi, s, format)), nullptr);
  }
  QesDateTimeDataType v;
  qesDate::SetDate(v, y, m, d, false, false);
  SetTime(v, h, mi, s, false, false);
  if (local) v = LocalToUtc(v);
  if (IsFailed(v)) {
    throw QesExceptDateTime(652, QES_POS(kModule),
                            StrVector().Add(PartsText(y, m, d, h, mi, s, format)), nullptr);
  }
  Store(v);
}

QesDateTime::QesDateTime(const QesDate& date) { SetDate(date, true); }

QesDateTime::QesDateTime(const std::string& text, const char* format, bool local) {
  // A null or empty format falls back to the default format with the long time and the short date.
  // Parse does not raise here.
  std::string fmt = format && *format ? std::string(format) : GetDefaultDateTimeFormat(true, false);
  Parse(text.c_str(), fmt.c_str(), local, false, nullptr);
}

QesDateTime::QesDateTime(const QesDateTimeDataType& data) { Store(data); }

QesDateTime::~QesDateTime() {}

// Null means both the date and the time numbers are 0.
bool QesDateTime::IsNull() const { return !Fetch() || (data_.date == 0 && data_.time == 0); }
bool QesDateTime::Commit() { return true; }
bool QesDateTime::Fetch() const { return true; }

void QesDateTime::RequireValue() const {
  if (!Fetch()) NoValue(data_.date);
}

bool QesDateTime::Store(const QesDateTimeDataType& value) {
  data_ = value;
  return Commit();
}

bool QesDateTime::StoreView(QesDateTimeDataType w, bool local) {
  // A local view is converted back to UTC first. A failed conversion stores nothing and returns
  // false.
  if (local) w = LocalToUtc(w);
  if (IsFailed(w)) return false;
  return Store(w);
}

QesDateTime& QesDateTime::SetNow() {
  SetTimeT(CurrentTimeT(), false, true);
  return *this;
}

QesDateTime& QesDateTime::SetNull() {
  Store(QesDateTimeDataType());
  return *this;
}

bool QesDateTime::SetDate(const QesDate& date, bool local) {
  short y, m, d;
  if (!date.GetDate(&y, &m, &d)) return false;
  return SetDateParts(y, m, d, local);
}

bool QesDateTime::SetDateParts(short y, short m, short d, bool local) {
  if (!Fetch()) return false;
  // The date is replaced inside the chosen view, so the time of day stays the same in that view. A
  // local 23:30 is still 23:30 local after the change.
  QesDateTimeDataType w = ConvertedData(*this, local);
  if (!qesDate::SetDate(w, y, m, d, true, false)) return false;
  return StoreView(w, local);
}

bool QesDateTime::SetTimeParts(short h, short mi, short s, bool local) {
  if (!Fetch()) return false;
  QesDateTimeDataType w = ConvertedData(*this, local);
  if (!SetTime(w, h, mi, s, true, false)) return false;
  return StoreView(w, local);
}

bool QesDateTime::SetDateTime(short y, short m, short d, short h, short mi, short s, bool local) {
  if (!Fetch()) return false;
  // The record starts fresh, so nothing of the old value is kept.
  QesDateTimeDataType w;
  if (!qesDate::SetDate(w, y, m, d, true, false) || !SetTime(w, h, mi, s, true, false))
    return false;
  return StoreView(w, local);
}

bool QesDateTime::SetPacked(long yyyymmdd, bool local, bool keepTime) {
  if (!Fetch()) return false;
  // The number is checked before anything changes. Without keepTime, the time is cleared in the
  // chosen view, so local set gives local midnight.
  if (!IsValidDatePacked(yyyymmdd, false)) return false;
  QesDateTimeDataType w = ConvertedData(*this, local);
  SetDatePacked(w, yyyymmdd);
  if (!keepTime) w.time = 0;
  return StoreView(w, local);
}

bool QesDateTime::SetDouble(double value, bool commit, bool local, bool throwOnError) {
  // 0 is the null value and always succeeds.
  if (value == 0) {
    SetNull();
    return true;
  }
  QesDateTimeDataType v;
  bool ok = IsValidDateNumber(value, false);
  if (ok) {
    char pattern[16], text[64];
    // The pattern becomes "%014.0f". The number must print as exactly 14 characters in the form
    // yyyymmddhhmmss, so a value with more digits fails.
    snprintf(pattern, sizeof(pattern), "%%0%d.0f", 14);
    ok = snprintf(text, sizeof(text), pattern, value) == 14;
    if (ok) {
      // The first eight characters are the date and the rest the time. For example, 20240315143000
      // splits into 20240315 and 143000.
      long date = strtol(std::string(text, 8).c_str(), nullptr, 10);
      long time = strtol(text + 8, nullptr, 10);
      ok = IsValidDatePacked(date, false) && IsValidTimePacked(time, false);
      v = QesDateTimeDataType(int32_t(date), int32_t(time),
                              qesDate::IsLeapYear(PackedHigh(int32_t(date))));
    }
  }
  if (ok && local) {
    v = LocalToUtc(v);
    // A number read as local time fails if it cannot be converted to UTC.
    ok = !IsFailed(v);
  }
  if (!ok) {
    // A failure raises 18 with the number, or returns false with data_ unchanged.
    if (throwOnError)
      throw QesExceptDateTime(18, QES_POS(kModule), StrVector().Add(value), nullptr);
    return false;
  }
  data_ = v;
  // With commit false, data_ is set but Commit is skipped.
  return commit ? Commit() : true;
}

bool QesDateTime::SetDouble(double value, bool local, bool throwOnError) {
  return SetDouble(value, true, local, throwOnError);
}

bool QesDateTime::SetTimeT(time_t t, bool local, bool throwOnError) {
  QesDateTimeDataType v;
  if (!FromTimeT(v, t, local, throwOnError)) return false;
  return Store(v);
}

bool QesDateTime::SetFileTime(const FILETIME& ft, bool throwOnError) {
  QesDateTimeDataType v;
  if (!FileTimeToDateTime(ft, &v)) {
    if (throwOnError) {
      // The error argument is the 64-bit value built from the two halves, with the high half
      // shifted 32 bits.
      unsigned long long raw =
          (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
      throw QesExceptDateTime(18, QES_POS(kModule), StrVector().Add(raw), nullptr);
    }
    return false;
  }
  return Store(v);
}

bool QesDateTime::GetFileTime(FILETIME* out) const {
  return Fetch() && DateTimeToFileTime(data_, out);
}

bool QesDateTime::Parse(const char* text, const char* format, bool local, bool throwOnError,
                        const char** end) {
  if (!Fetch()) return false;
  // The parse starts from the current parts in the chosen view, so fields the format does not name
  // keep their view values.
  QesDateTimeDataType w = ConvertedData(*this, local);
  short y, m, d, h, mi, s;
  if (!qesDate::GetDate(w, &y, &m, &d) || !GetTime(w, &h, &mi, &s)) return false;
  if (!ParseDateText(text, format, &y, &m, &d, &h, &mi, &s, throwOnError, end)) return false;
  QesDateTimeDataType v;
  if (!qesDate::SetDate(v, y, m, d, true, throwOnError) ||
      !SetTime(v, h, mi, s, true, throwOnError))
    return false;
  return StoreView(v, local);
}

bool QesDateTime::SetFromWeek(short year, short week, short weekday, short firstWeek,
                              short weekKind, bool throwOnError) {
  QesDateDataType d;
  if (!DateOfWeekday(d, year, week, weekday, firstWeek, weekKind, throwOnError)) return false;
  // The time is set to 0 and stored without any local conversion.
  return Store(QesDateTimeDataType(d, 0));
}

bool QesDateTime::SetDayOfYear(short year, short n) {
  QesDateDataType d = DateFromDayOfYear(year, n);
  // The time of day is kept and only the date and leap flag are replaced, again without
  // conversion.
  QesDateTimeDataType v = data_;
  v.date = d.date;
  v.leap = d.leap;
  return Store(v);
}

QesDateTime& QesDateTime::ClearTime(bool local) {
  // The time is cleared in the view. With local set this means local midnight, converted back to
  // UTC. A failed conversion leaves the value unchanged. No Fetch is made here.
  QesDateTimeDataType w = ConvertedData(*this, local);
  w.time = 0;
  if (local) w = LocalToUtc(w);
  if (!IsFailed(w)) {
    data_ = w;
    Commit();
  }
  return *this;
}

QesDateTime& QesDateTime::operator=(const QesDateTime& other) {
  if (this == &other) return *this;
  other.Fetch();
  Store(other.data_);
  return *this;
}

QesDateTime& QesDateTime::operator=(double value) {
  // Zero clears the value. Any other number goes through SetDouble and raises if it cannot be
  // read.
  if (value != 0) {
    SetDouble(value, true, false, true);
  } else {
    SetNull();
  }
  return *this;
}

QesDateTime& QesDateTime::operator=(const QesDate& date) {
  // Clearing first means no old time of day survives. The date is then set in the local view.
  SetNull();
  SetDate(date, true);
  return *this;
}

QesDateTime& QesDateTime::operator=(time_t t) {
  SetTimeT(t, false, true);
  return *this;
}

QesDateTime& QesDateTime::operator=(const QesDateTimeDataType& data) {
  Store(data);
  return *this;
}

bool QesDateTime::DateStep(bool (*step)(QesDateDataType&, long), long n, bool clamp) {
  if (!Fetch()) return false;
  QesDateTimeDataType v = data_;
  // The step sees only the date part of the record. The time of day is left alone.
  if (!step(v, n)) return false;
  // Only year and month steps clamp the day. Day steps already give valid days.
  if (clamp) ClampDay(v);
  return Store(v);
}

bool QesDateTime::TimeStep(bool (*step)(QesDateTimeDataType&, long), long n) {
  if (!Fetch()) return false;
  QesDateTimeDataType v = data_;
  if (!step(v, n)) return false;
  return Store(v);
}

bool QesDateTime::MonthStep(long n, bool forward) {
  if (!Fetch()) return false;
  long year = PackedHigh(data_.date);
  // This applies the same year-range guard as QesDate::MonthStep before any step runs.
  if (forward ? n / 12 + year > 9999 : year < n / 12) return false;
  return DateStep(forward ? StepRealDate<qesDate::AddMonths> : StepRealDate<qesDate::SubMonths>, n,
                  true);
}

// Year and month steps go through StepRealDate, so they fail on an empty date unless n is 0.
bool QesDateTime::AddYears(long n) { return DateStep(StepRealDate<qesDate::AddYears>, n, true); }
bool QesDateTime::SubYears(long n) { return DateStep(StepRealDate<qesDate::SubYears>, n, true); }
bool QesDateTime::AddMonths(long n) { return MonthStep(n, true); }
bool QesDateTime::SubMonths(long n) { return MonthStep(n, false); }
bool QesDateTime::AddDays(long n) { return DateStep(qesDate::AddDays, n, false); }
bool QesDateTime::SubDays(long n) { return DateStep(qesDate::SubDays, n, false); }
bool QesDateTime::AddHours(long n) { return TimeStep(qesDate::AddHours, n); }
bool QesDateTime::SubHours(long n) { return TimeStep(qesDate::SubHours, n); }
bool QesDateTime::AddMinutes(long n) { return TimeStep(qesDate::AddMinutes, n); }
bool QesDateTime::SubMinutes(long n) { return TimeStep(qesDate::SubMinutes, n); }
bool QesDateTime::AddSeconds(long n) { return TimeStep(qesDate::AddSeconds, n); }
bool QesDateTime::SubSeconds(long n) { return TimeStep(qesDate::SubSeconds, n); }

QesDateTime& QesDateTime::operator+=(const QesDateTime& o) {
  if (!Fetch() || !o.Fetch()) return *this;
  QesDateTimeDataType v = data_;
  const QesDateTimeDataType& p = o.data_;
  // The period is applied to the stored record: date fields first with clamping, then hours,
  // minutes and seconds. data_ changes only when every step succeeds.
  if (AddPeriod(v, PackedHigh(p.date), PackedMid(p.date), PackedLow(p.date), false) &&
      qesDate::AddHours(v, PackedHigh(p.time)) && qesDate::AddMinutes(v, PackedMid(p.time)) &&
      qesDate::AddSeconds(v, PackedLow(p.time))) {
    data_ = v;
    Commit();
  }
  return *this;
}

QesDateTime& QesDateTime::operator-=(const QesDateTime& o) {
  if (!Fetch() || !o.Fetch()) return *this;
  QesDateTimeDataType v = data_;
  const QesDateTimeDataType& p = o.data_;
  if (AddPeriod(v, PackedHigh(p.date), PackedMid(p.date), PackedLow(p.date), true) &&
      qesDate::SubHours(v, PackedHigh(p.time)) && qesDate::SubMinutes(v, PackedMid(p.time)) &&
      qesDate::SubSeconds(v, PackedLow(p.time))) {
    data_ = v;
    Commit();
  }
  return *this;
}

QesDate QesDateTime::GetDate(bool local) const {
  short y = 0, m = 0, d = 0;
  GetDateParts(&y, &m, &d, local);
  // All-zero parts, as read from a null value, give a null QesDate. Any other invalid parts raise
  // 651 in the QesDate constructor.
  if (y == 0 && m == 0 && d == 0) return QesDate();
  return QesDate(y, m, d);
}

bool QesDateTime::GetDateParts(short* y, short* m, short* d, bool local) const {
  if (!Fetch()) return false;
  return qesDate::GetDate(ConvertedData(*this, local), y, m, d);
}

bool QesDateTime::GetTimeParts(short* h, short* mi, short* s, bool local) const {
  if (!Fetch()) return false;
  return GetTime(ConvertedData(*this, local), h, mi, s);
}

bool QesDateTime::GetDateTime(short* y, short* m, short* d, short* h, short* mi, short* s,
                              bool local) const {
  if (!Fetch()) return false;
  QesDateTimeDataType w = ConvertedData(*this, local);
  // Both parts are read even when the date read fails, and the result is true only when both
  // succeed.
  bool dateOk = qesDate::GetDate(w, y, m, d);
  bool timeOk = GetTime(w, h, mi, s);
  return dateOk && timeOk;
}

short QesDateTime::GetYear(bool local) const {
  return Fetch() ? PackedHigh(ConvertedData(*this, local).date) : short(-1);
}
short QesDateTime::GetMonth(bool local) const {
  return Fetch() ? PackedMid(ConvertedData(*this, local).date) : short(-1);
}
short QesDateTime::GetDay(bool local) const {
  return Fetch() ? PackedLow(ConvertedData(*this, local).date) : short(-1);
}
short QesDateTime::GetHour(bool local) const {
  return Fetch() ? PackedHigh(ConvertedData(*this, local).time) : short(-1);
}
short QesDateTime::GetMinute(bool local) const {
  return Fetch() ? PackedMid(ConvertedData(*this, local).time) : short(-1);
}
short QesDateTime::GetSecond(bool local) const {
  return Fetch() ? PackedLow(ConvertedData(*this, local).time) : short(-1);
}

long QesDateTime::GetPacked(bool local) const {
  // The getter returns 0, not −1, when Fetch fails.
  return Fetch() ? ConvertedData(*this, local).date : 0;
}

QesDateTimeDataType QesDateTime::GetData(bool local) const {
  Fetch();
  return ConvertedData(*this, local);
}

bool QesDateTime::IsValid(bool throwOnError) const {
  return Fetch() && IsValidDatePacked(data_.date, throwOnError) &&
         IsValidTimePacked(data_.time, throwOnError);
}

bool QesDateTime::IsLeapYear(bool local) const {
  if (!Fetch()) return false;
  // Only on these two days can the local date lie in another year.
  short m = PackedMid(data_.date), d = PackedLow(data_.date);
  // For example, a stored 2023-12-31 22:00 UTC is 2024-01-01 in a zone three hours ahead, so the
  // local answer is true.
  if (local && ((m == 1 && d == 1) || (m == 12 && d == 31))) return ConvertedData(*this, true).leap;
  return data_.leap;
}

short QesDateTime::DaysInMonth(bool local) const {
  return Fetch() ? qesDate::DaysInMonth(ConvertedData(*this, local)) : short(-1);
}

// The century, day of year, names, week and day of week all come from the stored record, not the
// local view.
short QesDateTime::GetCentury() const { return short(PackedHigh(data_.date) / 100); }

short QesDateTime::DayOfYear() const {
  RequireValue();
  return qesDate::DayOfYear(data_);
}

std::string QesDateTime::GetDayName(bool full) const {
  RequireValue();
  return qesDate::GetDayName(data_, full);
}

std::string QesDateTime::GetMonthName(bool full) const {
  RequireValue();
  return qesDate::GetMonthName(data_, full);
}

short QesDateTime::WeekOfYear(short firstWeek, short kind) const {
  RequireValue();
  return qesDate::WeekOfYear(data_, firstWeek, kind);
}

QesDateTime QesDateTime::StartOfWeek(short kind) const {
  RequireValue();
  QesDateDataType d = qesDate::StartOfWeek(data_, kind);
  // The time of day is carried over onto the start date of the week.
  return QesDateTime(QesDateTimeDataType(d, data_.time));
}

short QesDateTime::DayOfWeek(short kind) const {
  Fetch();
  return GetDayOfWeek(data_, kind);
}

bool QesDateTime::IsDaylightTime(bool throwOnError) const {
  RequireValue();
  return qesDate::IsDaylightTime(data_, false, throwOnError);
}

short QesDateTime::GetUtcOffsetHours(short* minutes, bool negate, bool local) const {
  RequireValue();
  return qesDate::GetUtcOffsetHours(data_, minutes, negate, local, false);
}

double QesDateTime::ToDouble(bool local) const {
  // A failed Fetch gives −1.0.
  if (!Fetch()) return -1.0;
  QesDateTimeDataType w = ConvertedData(*this, local);
  char text[64];
  // The parts are printed as yyyymmddhhmmss and read back as a number. For example, 2024-03-15
  // 14:30:00 gives 20240315143000, the same form SetDouble reads.
  snprintf(text, sizeof(text), "%.4d%.2d%.2d%.2d%.2d%.2d", PackedHigh(w.date), PackedMid(w.date),
           PackedLow(w.date), PackedHigh(w.time), PackedMid(w.time), PackedLow(w.time));
  return strtod(text, nullptr);
}

time_t QesDateTime::GetTimeT(bool local) const {
  if (!Fetch()) return -1;
  // A null value gives 0. Otherwise the chosen view is converted.
  if (data_.date == 0 && data_.time == 0) return 0;
  return DateTimeToTimeT(ConvertedData(*this, local));
}

// The tm is filled from the stored record, whatever the local flags elsewhere.
bool QesDateTime::GetTm(struct tm* out) const { return Fetch() && DateTimeToTm(data_, out); }

bool QesDateTime::HasValue() const { return !IsNull(); }

std::string QesDateTime::GetDateText(bool local, bool longFormat) const {
  return Fetch() ? FormatText(GetDefaultDateFormat(longFormat), local) : std::string();
}

std::string QesDateTime::GetTimeText(bool local, bool longFormat) const {
  return Fetch() ? FormatText(GetDefaultTimeFormat(longFormat), local) : std::string();
}

std::string QesDateTime::GetDateTimeText(bool local, bool longTime, bool longDate) const {
  return Fetch() ? FormatText(GetDefaultDateTimeFormat(longTime, longDate), local) : std::string();
}

std::string QesDateTime::GetDatePartText(int mask, bool local, bool longFormat) const {
  return Fetch() ? FormatText(GetDefaultDatePartFormat(mask, longFormat), local) : std::string();
}

std::string QesDateTime::GetTimePartText(int mask, bool local, bool longFormat) const {
  return Fetch() ? FormatText(GetDefaultTimePartFormat(mask, longFormat), local) : std::string();
}

std::string QesDateTime::GetDateTimePartText(int mask, bool local, bool longTime,
                                             bool longDate) const {
  return Fetch() ? FormatText(GetDefaultDateTimePartFormat(mask, longTime, longDate), local)
                 : std::string();
}

std::string QesDateTime::FormatText(const std::string& format, bool local) const {
  if (!Fetch() || IsNull()) return std::string();
  // The text is built in the chosen view. It is neither checked nor raised, so bad values give ""
  // or partial text.
  return FormatDateTimeWith(ConvertedData(*this, local), format, false, false);
}

std::string QesDateTime::GetDefaultDateFormat(bool longFormat) {
  return qesDate::GetDefaultDateFormat(longFormat);
}
std::string QesDateTime::GetDefaultTimeFormat(bool longFormat) {
  return qesDate::GetDefaultTimeFormat(longFormat);
}
std::string QesDateTime::GetDefaultDateTimeFormat(bool longTime, bool longDate) {
  return qesDate::GetDefaultDateTimeFormat(longTime, longDate);
}
std::string QesDateTime::GetDefaultDatePartFormat(int mask, bool longFormat) {
  return qesDate::GetDefaultDatePartFormat(mask, longFormat);
}
std::string QesDateTime::GetDefaultTimePartFormat(int mask, bool longFormat) {
  return qesDate::GetDefaultTimePartFormat(mask, longFormat);
}
std::string QesDateTime::GetDefaultDateTimePartFormat(int mask, bool longTime, bool longDate) {
  return qesDate::GetDefaultDateTimePartFormat(mask, longTime, longDate);
}

QesDateTime operator+(const QesDateTime& a, const QesDateTime& b) {
  QesDateTime r(a);
  r += b;
  return r;
}

QesDateTime operator-(const QesDateTime& a, const QesDateTime& b) {
  QesDateTime r(a);
  r -= b;
  return r;
}

namespace {

// Comparisons call the hooks but compare the stored numbers even when a
// Fetch fails.
QesDateTimeDataType Stored(const QesDateTime& v) {
  v.Fetch();
  return ConvertedData(v, false);
}

int Compare(const QesDateTime& a, const QesDateTime& b) {
  QesDateTimeDataType x = Stored(a), y = Stored(b);
  // Only operator< of the data record is used. Two values are equal when neither is less.
  return x < y ? -1 : (y < x ? 1 : 0);
}

template <class F>
int LocalDifference(const QesDateTime& a, const QesDateTime& b, F difference) {
  // A failed Fetch on either side raises 651 instead of returning a marker.
  if (!a.Fetch()) NoValue(ConvertedData(a, false).date);
  if (!b.Fetch()) NoValue(ConvertedData(b, false).date);
  // Both values are compared in the local view, so differences count local calendar days and
  // hours.
  return difference(ConvertedData(a, true), ConvertedData(b, true));
}

}  // namespace

bool operator==(const QesDateTime& a, const QesDateTime& b) { return Compare(a, b) == 0; }
bool operator!=(const QesDateTime& a, const QesDateTime& b) { return Compare(a, b) != 0; }
bool operator<(const QesDateTime& a, const QesDateTime& b) { return Compare(a, b) < 0; }
bool operator<=(const QesDateTime& a, const QesDateTime& b) { return Compare(a, b) <= 0; }
bool operator>(const QesDateTime& a, const QesDateTime& b) { return Compare(a, b) > 0; }
bool operator>=(const QesDateTime& a, const QesDateTime& b) { return Compare(a, b) >= 0; }

int YearsBetween(const QesDateTime& a, const QesDateTime& b) {
  return LocalDifference(a, b, [](const QesDateTimeDataType& x, const QesDateTimeDataType& y) {
    // The cast passes only the date part, so the time of day does not affect year, month or day
    // counts.
    return YearsBetween(static_cast<const QesDateDataType&>(x),
                        static_cast<const QesDateDataType&>(y));
  });
}
int MonthsBetween(const QesDateTime& a, const QesDateTime& b) {
  return LocalDifference(a, b, [](const QesDateTimeDataType& x, const QesDateTimeDataType& y) {
    return MonthsBetween(static_cast<const QesDateDataType&>(x),
                         static_cast<const QesDateDataType&>(y));
  });
}
int DaysBetween(const QesDateTime& a, const QesDateTime& b) {
  return LocalDifference(a, b, [](const QesDateTimeDataType& x, const QesDateTimeDataType& y) {
    return DaysBetween(static_cast<const QesDateDataType&>(x),
                       static_cast<const QesDateDataType&>(y));
  });
}
int HoursBetween(const QesDateTime& a, const QesDateTime& b) {
  return LocalDifference(a, b, [](const QesDateTimeDataType& x, const QesDateTimeDataType& y) {
    return HoursBetween(x, y);
  });
}
int MinutesBetween(const QesDateTime& a, const QesDateTime& b) {
  return LocalDifference(a, b, [](const QesDateTimeDataType& x, const QesDateTimeDataType& y) {
    return MinutesBetween(x, y);
  });
}
int SecondsBetween(const QesDateTime& a, const QesDateTime& b) {
  return LocalDifference(a, b, [](const QesDateTimeDataType& x, const QesDateTimeDataType& y) {
    return SecondsBetween(x, y);
  });
}

}  // namespace qesDate
