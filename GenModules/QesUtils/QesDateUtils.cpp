/*
 * Validates, builds and takes apart packed dates and times, and does calendar arithmetic on them.
 * The private Step functions carry each unit into the next larger one, from seconds up to years.
 * Every public Add or Sub runs them through Step, which works on a copy and commits only when the
 * year stays in 1..9999. The Core differences expect the earlier value first and build each unit
 * on the next larger one, while Between orders the arguments and restores the sign. Weekdays count
 * days from the fixed reference day and are rotated to the first day the kind picks, and week
 * numbers and names build on them.
 */
#include "QesUtils/QesDateUtils.h"

#include <cstdio>

#include "QesUtils/QesDateLocale.h"
#include "QesUtils/QesDateText.h"

namespace qesDate {

namespace {

const char kModule[] = "GenModules\\QesUtils\\QesDateUtils";

// Indexed by month number, so entry 0 is unused; DaysInMonth adds February's leap day.
const short kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Counts beyond these leave the years 1..9999 from any valid value; refusing
// them up front keeps the stepping loops short and the sums in range.
const long kMaxYears = 10000;
const long kMaxDays = 3660000;

struct Parts {
  short y, m, d;
};

Parts DateParts(const QesDateDataType& v) {
  return {PackedHigh(v.date), PackedMid(v.date), PackedLow(v.date)};
}

// Recomputes the leap flag from the new year, so the flag never lags a step.
void StoreDate(QesDateDataType& v, const Parts& p) {
  MakePacked(v.date, p.y, p.m, p.d);
  v.leap = IsLeapYear(p.y);
}

std::string Text3(const char* format, int a, int b, int c) {
  char buf[96];
  snprintf(buf, sizeof(buf), format, a, b, c);
  return buf;
}

// The raw steps count in place and may leave the year range; the public
// steps check their results.
void StepYears(QesDateDataType& v, long n) {
  Parts p = DateParts(v);
  // Only the year moves; month and day stay even when the day no longer fits. The Step limits keep
  // the sum within a short.
  p.y = short(p.y + n);
  StoreDate(v, p);
}

void StepBackYears(QesDateDataType& v, long n) { StepYears(v, -n); }

void StepMonths(QesDateDataType& v, long n) {
  // Forward only, with n > 0, and the day is kept. Example: November (11) plus 14 gives a = 25,
  // which carries (25 - 1) / 12 = 2 years and leaves month 24 % 12 + 1 = 1, January.
  long a = PackedMid(v.date) + n;
  if (a > 12) {
    StepYears(v, (a - 1) / 12);
    SetPackedMid(v.date, short((a - 1) % 12 + 1));
  } else {
    SetPackedMid(v.date, short(a));
  }
}

void StepBackMonths(QesDateDataType& v, long n) {
  // Whole years go first, then a count that reaches the current month borrows one more year.
  // Example: March (3) minus 15 takes a year and leaves n = 3; since 3 >= 3 it borrows again,
  // giving month 15 - 3 = 12.
  long m = PackedMid(v.date);
  if (n > 11) {
    StepBackYears(v, n / 12);
    n %= 12;
  }
  if (n >= m) {
    StepBackYears(v, 1);
    m += 12;
  }
  SetPackedMid(v.date, short(m - n));
}

void StepDays(QesDateDataType& v, long n) {
  // The month length is re-read on each pass because the month and year change. Example: 30
  // January plus 5 gives 35; minus 31 leaves 4, so the result is 4 February.
  long a = PackedLow(v.date) + n;
  for (long len = DaysInMonth(v); a > len; len = DaysInMonth(v)) {
    a -= len;
    StepMonths(v, 1);
  }
  SetPackedLow(v.date, short(a));
}

void StepBackDays(QesDateDataType& v, long n) {
  long d = PackedLow(v.date);
  if (n < d) {
    SetPackedLow(v.date, short(d - n));
    return;
  }
  // Going back d days lands on the end of the previous month; the loop then drops whole months
  // while the remainder exceeds the month reached.
  n -= d;
  long e = 0;
  for (;;) {
    StepBackMonths(v, 1);
    e = DaysInMonth(v);
    if (e >= n) break;
    n -= e;
  }
  // A remainder equal to the month length would give day 0, so the result is the last day of the
  // month before. Example: 5 March minus 33 in a common year leaves n = 28 with February e = 28,
  // giving 31 January.
  if (n == e) {
    StepBackMonths(v, 1);
    SetPackedLow(v.date, DaysInMonth(v));
  } else {
    SetPackedLow(v.date, short(e - n));
  }
}

void StepHours(QesDateTimeDataType& v, long n) {
  // Whole days carry into StepDays: hour 22 plus 5 is 27, which is one day on at hour 3. Minutes
  // and seconds carry the same way.
  long a = PackedHigh(v.time) + n;
  if (a >= 24) {
    StepDays(v, a / 24);
    a %= 24;
  }
  SetPackedHigh(v.time, short(a));
}

void StepBackHours(QesDateTimeDataType& v, long n) {
  // Whole days go first, then a count above the current hour borrows a day: hour 2 minus 5 gives
  // 26 - 5 = 21 on the day before.
  long h = PackedHigh(v.time);
  if (n > 23) {
    StepBackDays(v, n / 24);
    n %= 24;
  }
  if (h < n) {
    StepBackDays(v, 1);
    h += 24;
  }
  SetPackedHigh(v.time, short(h - n));
}

void StepMinutes(QesDateTimeDataType& v, long n) {
  long a = PackedMid(v.time) + n;
  if (a >= 60) {
    StepHours(v, a / 60);
    a %= 60;
  }
  SetPackedMid(v.time, short(a));
}

void StepBackMinutes(QesDateTimeDataType& v, long n) {
  long m = PackedMid(v.time);
  // A count of exactly 60 skips this branch; the borrow below then takes one hour and keeps the
  // minute, which is the same result.
  if (n > 60) {
    StepBackHours(v, n / 60);
    n %= 60;
  }
  if (m < n) {
    StepBackHours(v, 1);
    m += 60;
  }
  SetPackedMid(v.time, short(m - n));
}

void StepSeconds(QesDateTimeDataType& v, long n) {
  long a = PackedLow(v.time) + n;
  if (a >= 60) {
    StepMinutes(v, a / 60);
    a %= 60;
  }
  SetPackedLow(v.time, short(a));
}

void StepBackSeconds(QesDateTimeDataType& v, long n) {
  long s = PackedLow(v.time);
  if (n > 60) {
    StepBackMinutes(v, n / 60);
    n %= 60;
  }
  if (s < n) {
    StepBackMinutes(v, 1);
    s += 60;
  }
  SetPackedLow(v.time, short(s - n));
}

bool YearInRange(const QesDateDataType& v) {
  short y = PackedHigh(v.date);
  return y >= 1 && y <= 9999;
}

// Runs a step on a copy and keeps it only when the year stays in range. The
// day and time steps need a real month to count in.
template <class T, class Forward, class Backward>
bool Step(T& value, long n, long limit, bool needsMonth, Forward forward, Backward backward) {
  if (n == 0) return true;
  // Checked before the sign flips, so -n below never exceeds limit.
  if (n > limit || n < -limit) return false;
  short month = PackedMid(value.date);
  // DaysInMonth gives 0 for a month outside 1..12, and the day and time steps cannot count with
  // that.
  if (needsMonth && (month < 1 || month > 12)) return false;
  T work = value;
  if (n > 0) {
    forward(work, n);
  } else {
    // A negative count runs the opposite function, so the raw steps only ever see n > 0.
    backward(work, -n);
  }
  if (!YearInRange(work)) return false;
  value = work;
  return true;
}

bool Later(const QesDateDataType& a, const QesDateDataType& b) { return a > b; }
bool Later(const QesDateTimeDataType& a, const QesDateTimeDataType& b) { return a > b; }

// Expects a no later than b, which Between ensures; the Core results are then never negative.
int YearsCore(const QesDateDataType& a, const QesDateDataType& b) {
  return PackedHigh(b.date) - PackedHigh(a.date);
}

int MonthsCore(const QesDateDataType& a, const QesDateDataType& b) {
  int y = YearsCore(a, b);
  int dm = PackedMid(b.date) - PackedMid(a.date);
  // The month difference may be negative: November 2020 to February 2021 is 12 - 9 = 3.
  return y <= 0 ? dm : 12 * y + dm;
}

int DaysCore(const QesDateDataType& a, const QesDateDataType& b) {
  Parts pa = DateParts(a), pb = DateParts(b);
  int y = pb.y - pa.y;
  // Within one year, a single month gives a plain day difference. Otherwise the count is the rest
  // of a's month, the months between and b's day, so 30 January to 2 March 2021 is 1 + 28 + 2 =
  // 31.
  if (y <= 0) {
    if (MonthsCore(a, b) <= 0) return pb.d - pa.d;
    return DaysInMonth(a) - pa.d + DaysInMonthsRange(pa.y, short(pa.m + 1), short(pb.m - 1)) + pb.d;
  }
  // Across years, the whole years between are added one at a time; 30 December 2020 to 2 January
  // 2021 is 1 + 0 + 0 + 2 = 3.
  int days = DaysInMonth(a) - pa.d + DaysInMonthsRange(pa.y, short(pa.m + 1), 12) +
             DaysInMonthsRange(pb.y, 1, short(pb.m - 1)) + pb.d;
  for (int year = pa.y + 1; year < pb.y; ++year) days += DaysInYear(short(year));
  return days;
}

int HoursCore(const QesDateTimeDataType& a, const QesDateTimeDataType& b) {
  // Date-times reach DaysCore through their date base. A negative hour difference is offset by 24
  // per day: 22:00 to 03:00 the next day is -19 + 24 = 5.
  int d = DaysCore(a, b);
  int dh = PackedHigh(b.time) - PackedHigh(a.time);
  return d <= 0 ? dh : dh + 24 * d;
}

int MinutesCore(const QesDateTimeDataType& a, const QesDateTimeDataType& b) {
  int h = HoursCore(a, b);
  int dm = PackedMid(b.time) - PackedMid(a.time);
  return h <= 0 ? dm : dm + 60 * h;
}

int SecondsCore(const QesDateTimeDataType& a, const QesDateTimeDataType& b) {
  int m = MinutesCore(a, b);
  int ds = PackedLow(b.time) - PackedLow(a.time);
  return m <= 0 ? ds : ds + 60 * m;
}

template <class T>
int Between(const T& a, const T& b, int (*core)(const T&, const T&)) {
  // When a is later, the arguments are swapped and the count is negated.
  return Later(a, b) ? -core(b, a) : core(a, b);
}

short FirstDayOfKind(short kind) {
  if (kind == 0) return 1;
  if (kind == 1) return 7;
  return GetDefaultDateLocale(kind != 2, true).firstDayOfWeek;
}

}  // namespace

bool IsLeapYear(short year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

short DaysInMonth(short year, short month) {
  if (month < 1 || month > 12) return 0;
  return short(kMonthDays[month] + (month == 2 && IsLeapYear(year) ? 1 : 0));
}

short DaysInMonth(const QesDateDataType& value) {
  return DaysInMonth(PackedHigh(value.date), PackedMid(value.date));
}
short DaysInMonth(const QesDateTimeDataType& value) {
  return DaysInMonth(static_cast<const QesDateDataType&>(value));
}
short DaysInYear(short year) { return DaysInYearOfLeap(IsLeapYear(year)); }
short DaysInYearOfLeap(bool leap) { return leap ? 366 : 365; }
short GetCentury(long yyyymmdd) { return short(PackedHigh(int32_t(yyyymmdd)) / 100); }
short CenturyOfYear(short year) { return short(year / 100); }

bool IsNullDate(const QesDateDataType& value) { return value.date == 0; }
bool IsNullDateTime(const QesDateTimeDataType& value) { return value.date == 0 && value.time == 0; }

bool IsValidDate(short y, short m, short d, bool throwOnError) {
  if (y == 0 && m == 0 && d == 0) return true;
  int code = 0;
  if (y < 1 || y > 9999) {
    code = 653;
  } else if (m < 1 || m > 12) {
    code = 654;
  } else if (d < 1 || d > DaysInMonth(y, m)) {
    code = 655;
  }
  if (code == 0) return true;
  if (!throwOnError) return false;
  // Packed from the raw parts, so the message shows what was passed.
  QesDateDataType value;
  MakePacked(value.date, y, m, d);
  value.leap = IsLeapYear(y);
  throw QesExceptDateTime(code, StrVector().Add(FormatDateDefault(value, false, false, false)),
                          nullptr);
}

bool IsValidTime(short h, short mi, short s, bool throwOnError) {
  int code = 0;
  if (h < 0 || h > 23) {
    code = 656;
  } else if (mi < 0 || mi > 59) {
    code = 657;
  } else if (s < 0 || s > 59) {
    code = 658;
  }
  if (code == 0) return true;
  if (!throwOnError) return false;
  // Any date will do for a time format, as long as it is not the empty one,
  // which formats as nothing.
  QesDateTimeDataType value(GetReferenceDay().date, 0);
  MakePacked(value.time, h, mi, s);
  throw QesExceptDateTime(code, StrVector().Add(FormatTimeDefault(value, true, false, false)),
                          nullptr);
}

bool IsValidDatePacked(long yyyymmdd, bool throwOnError) {
  int32_t v = int32_t(yyyymmdd);
  if (long(v) != yyyymmdd) v = -1;  // beyond 32 bits: no valid parts
  return IsValidDate(PackedHigh(v), PackedMid(v), PackedLow(v), throwOnError);
}

bool IsValidTimePacked(long hhmmss, bool throwOnError) {
  int32_t v = int32_t(hhmmss);
  if (long(v) != hhmmss) v = -1;
  return IsValidTime(PackedHigh(v), PackedMid(v), PackedLow(v), throwOnError);
}

bool IsValidDateNumber(double value, bool throwOnError) {
  // Only the overall range is checked, not the individual parts.
  if (value == 0 || (value >= 10101 && value <= 99991231235959.0)) return true;
  if (throwOnError) throw QesExceptDateTime(650, StrVector().Add(value), nullptr);
  return false;
}

bool SetDate(QesDateDataType& out, short y, short m, short d, bool validate, bool throwOnError) {
  if (validate && !IsValidDate(y, m, d, throwOnError)) return false;
  out.leap = IsLeapYear(y);
  MakePacked(out.date, y, m, d);
  return true;
}

bool SetTime(QesDateTimeDataType& out, short h, short mi, short s, bool validate,
             bool throwOnError) {
  if (validate && !IsValidTime(h, mi, s, throwOnError)) return false;
  MakePacked(out.time, h, mi, s);
  return true;
}

// The parts are written even for an invalid value, and the empty date reports true.
bool GetDate(const QesDateDataType& value, short* y, short* m, short* d) {
  *y = PackedHigh(value.date);
  *m = PackedMid(value.date);
  *d = PackedLow(value.date);
  return IsValidDate(*y, *m, *d, false);
}

bool GetTime(const QesDateTimeDataType& value, short* h, short* mi, short* s) {
  *h = PackedHigh(value.time);
  *mi = PackedMid(value.time);
  *s = PackedLow(value.time);
  return IsValidTime(*h, *mi, *s, false);
}

bool SetDatePacked(QesDateDataType& out, long yyyymmdd) {
  if (!IsValidDatePacked(yyyymmdd, false)) return false;
  out.date = int32_t(yyyymmdd);
  out.leap = IsLeapYear(PackedHigh(out.date));
  return true;
}

short ClampDayToMonth(const QesDateDataType& value) {
  short d = PackedLow(value.date), len = DaysInMonth(value);
  // A packed 31 February 2021 gives 28, and a month outside 1..12 gives 0.
  return d < len ? d : len;
}

bool AddYears(QesDateDataType& v, long n) {
  return Step(v, n, kMaxYears, false, StepYears, StepBackYears);
}
bool SubYears(QesDateDataType& v, long n) {
  // Sub passes the backward step as the forward one, so SubDays(v, -3) moves three days on.
  return Step(v, n, kMaxYears, false, StepBackYears, StepYears);
}
bool AddMonths(QesDateDataType& v, long n) {
  return Step(v, n, kMaxYears * 12, false, StepMonths, StepBackMonths);
}
bool SubMonths(QesDateDataType& v, long n) {
  return Step(v, n, kMaxYears * 12, false, StepBackMonths, StepMonths);
}
bool AddDays(QesDateDataType& v, long n) {
  return Step(v, n, kMaxDays, true, StepDays, StepBackDays);
}
bool SubDays(QesDateDataType& v, long n) {
  return Step(v, n, kMaxDays, true, StepBackDays, StepDays);
}
bool AddHours(QesDateTimeDataType& v, long n) {
  return Step(v, n, kMaxDays * 24, true, StepHours, StepBackHours);
}
bool SubHours(QesDateTimeDataType& v, long n) {
  return Step(v, n, kMaxDays * 24, true, StepBackHours, StepHours);
}
bool AddMinutes(QesDateTimeDataType& v, long n) {
  return Step(v, n, kMaxDays * 24 * 60, true, StepMinutes, StepBackMinutes);
}
bool SubMinutes(QesDateTimeDataType& v, long n) {
  return Step(v, n, kMaxDays * 24 * 60, true, StepBackMinutes, StepMinutes);
}
bool AddSeconds(QesDateTimeDataType& v, long n) {
  return Step(v, n, kMaxDays * 24 * 3600, true, StepSeconds, StepBackSeconds);
}
bool SubSeconds(QesDateTimeDataType& v, long n) {
  return Step(v, n, kMaxDays * 24 * 3600, true, StepBackSeconds, StepSeconds);
}

int YearsBetween(const QesDateDataType& a, const QesDateDataType& b) {
  return Between(a, b, YearsCore);
}
int MonthsBetween(const QesDateDataType& a, const QesDateDataType& b) {
  return Between(a, b, MonthsCore);
}
int DaysBetween(const QesDateDataType& a, const QesDateDataType& b) {
  return Between(a, b, DaysCore);
}
int HoursBetween(const QesDateTimeDataType& a, const QesDateTimeDataType& b) {
  return Between(a, b, HoursCore);
}
int MinutesBetween(const QesDateTimeDataType& a, const QesDateTimeDataType& b) {
  return Between(a, b, MinutesCore);
}
int SecondsBetween(const QesDateTimeDataType& a, const QesDateTimeDataType& b) {
  return Between(a, b, SecondsCore);
}

int DaysInMonthsRange(short year, short from, short to) {
  int days = 0;
  for (int m = from; m <= to; ++m) days += DaysInMonth(year, short(m));
  return days;
}

const ReferenceDay& GetReferenceDay() {
  static const ReferenceDay kReference{QesDateDataType(18000101, false), 3};
  return kReference;
}

short DayOfYear(const QesDateDataType& value) {
  Parts p = DateParts(value);
  // Example: 1 March 2020 is 31 + 29 + 1 = 61.
  return short(DaysInMonthsRange(p.y, 1, short(p.m - 1)) + p.d);
}

short DayOfWeekFrom(const QesDateDataType& value, const QesDateDataType& reference,
                    short referenceWeekday, short firstDay) {
  // d % 7 is negative before the reference, so c may drop to 0 or below. Three days before the
  // Wednesday gives 3 - 3 = 0, which becomes 7, Sunday.
  int d = DaysBetween(reference, value);
  int c = referenceWeekday + d % 7;
  if (c <= 0) c += 7;
  if (c > 7) c -= 7;
  // Rotates so that firstDay becomes 1: Sunday (7) is 1 when firstDay is 7, and it is 7 when
  // firstDay is Monday (1).
  int e = c - firstDay + 1;
  if (e <= 0) e += 7;
  return short(e);
}

short GetDayOfWeek(const QesDateDataType& value, short kind) {
  if (!IsValidDatePacked(value.date, false)) return -1;
  const ReferenceDay& ref = GetReferenceDay();
  return DayOfWeekFrom(value, ref.date, ref.weekday, FirstDayOfKind(kind));
}

std::string GetDayName(const QesDateDataType& value, bool full) {
  if (!IsValidDatePacked(value.date, false) || IsNullDate(value)) return std::string();
  const DateLocaleInfo& info = GetDefaultDateLocale(true, false);
  short wd = GetDayOfWeek(value, 0);
  return full ? info.dayNames[wd - 1] : info.abbrevDayNames[wd - 1];
}

std::string GetMonthName(const QesDateDataType& value, bool full) {
  if (!IsValidDatePacked(value.date, false) || IsNullDate(value)) return std::string();
  const DateLocaleInfo& info = GetDefaultDateLocale(true, false);
  short m = PackedMid(value.date);
  return full ? info.monthNames[m - 1] : info.abbrevMonthNames[m - 1];
}

short FirstWeekNumber(short rule, short offset, bool fromLocale) {
  // The unsigned cast makes negative rules huge, so one test refuses everything outside 0..4.
  if (unsigned(rule) > 4) {
    throw QesExceptBaseArg(18, QES_POS(kModule),
                           StrVector().Add(Text3("FirstWeek (%d-%d): %d", 0, 4, rule)), nullptr);
  }
  switch (rule) {
    case 0: return 1;
    case 1: return offset == 0 ? 1 : 0;
    // An offset of at most 3 leaves 7 - offset >= 4 days of the week in the new year.
    case 2: return offset <= 3 ? 1 : 0;
    default: {
      // Rule 3 reads the system locale and rule 4 the user locale. A locale answer of 3 or 4
      // becomes 2, so the recursion stops after one level.
      short next = fromLocale ? 2 : short(GetDefaultDateLocale(rule == 4, true).firstWeekRule);
      return FirstWeekNumber(next, offset, true);
    }
  }
}

short WeekOfYear(const QesDateDataType& value, short rule, short kind) {
  QesDateDataType jan1;
  SetDate(jan1, PackedHigh(value.date), 1, 1, false, false);
  // offset is how far 1 January lies after its week's first day. Example: with Monday first and 1
  // January a Thursday, offset is 3. Under rule 2, 4 January is (3 + 3) / 7 = 0 weeks on, week 1,
  // and 5 January is week 2.
  short offset = short(GetDayOfWeek(jan1, kind) - 1);
  int n = DaysBetween(jan1, value);
  return short(FirstWeekNumber(rule, offset, false) + (n + offset) / 7);
}

bool DateFromWeek(QesDateDataType& out, short year, short week, short rule, short kind,
                  bool checkBelow, bool throwOnError) {
  QesDateDataType jan1, dec31;
  SetDate(jan1, year, 1, 1, false, false);
  SetDate(dec31, year, 12, 31, false, false);
  short first = WeekOfYear(jan1, rule, kind);
  short last = WeekOfYear(dec31, rule, kind);
  if ((checkBelow && week < first) || week > last) {
    if (throwOnError) {
      throw QesExceptDateTime(664, StrVector().Add(Text3("%d: (0-%d): %d", year, first, last)),
                              nullptr);
    }
    return false;
  }
  QesDateDataType d = jan1;
  // 1 January goes back to its week's first day, possibly in the year before, then forward a week
  // for each number above the first. In the Thursday example, week 2 is 29 December plus 7, which
  // is 5 January.
  if (!SubDays(d, GetDayOfWeek(d, kind) - 1) || !AddDays(d, long(week - first) * 7)) return false;
  out = d;
  return true;
}

QesDateDataType StartOfWeek(const QesDateDataType& value, short kind) {
  QesDateDataType d = value;
  // The step's result is not checked; on failure the copy comes back unchanged.
  SubDays(d, GetDayOfWeek(value, kind) - 1);
  return d;
}

QesDateDataType DateFromDayOfYear(short year, short n) {
  if (n < 1 || n > DaysInYear(year)) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%d, %d", year, n);
    throw QesExceptDateTime(655, StrVector().Add(buf), nullptr);
  }
  short month = 1;
  // Example: day 60 of 2021 leaves 29 after January, which is more than February's 28, so the
  // result is 1 March.
  while (DaysInMonth(year, month) < n) {
    n = short(n - DaysInMonth(year, month));
    ++month;
  }
  QesDateDataType d;
  SetDate(d, year, month, n, false, false);
  return d;
}

}  // namespace qesDate
