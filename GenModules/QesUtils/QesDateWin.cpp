/*
 * Converts packed date-times to and from the Windows clock and zone APIs and the C time_t, struct
 * tm, SYSTEMTIME and FILETIME forms. A process-wide TimeZoneRecord caches the zone's biases and
 * names, and EnsureTimeZone reloads it whenever TimeZoneGeneration changes. The overloads without
 * a record argument call EnsureTimeZone first and then use that shared record. Each call rebuilds
 * the year's daylight window from the system's transition rules, in local time or shifted to UTC,
 * and the window decides whether the daylight bias joins the standard bias. The time_t conversions
 * do their own calendar arithmetic in UTC and use floor division, so times before 1970 round
 * toward the past.
 */
#include "QesUtils/QesDateWin.h"

#include <cstring>

#include "Platform/last_error.h"
#include "QesUtils/QesDateUtils.h"
#include "QesUtils/QesWinUtils.h"

namespace qesDate {

namespace {

const char kModule[] = "GenModules\\QesUtils\\QesDateWin32";
// The FILETIME value that time_t 0 maps to in TimeTToFileTime. FILETIME counts 100-nanosecond
// units, hence 10,000,000 per second below.
const int64_t kEpochIntervals = 116444736000000000LL;
const int64_t kIntervalsPerSecond = 10000000;

// Returned in place of a result when a conversion or shift fails.
QesDateTimeDataType Failed() { return QesDateTimeDataType(-1, -1, false); }

// Reads GetLastError, so it must run straight after the failing system call, before anything else
// can change the last error.
bool SysFailure(bool throwOnError) {
  if (throwOnError) throw QesExceptSys(GetLastError(), QES_POS(kModule), StrVector(), nullptr);
  return false;
}

// The platform's zone names are ASCII by construction (POSIX zone names are
// letters, digits and signs), so each UTF-16 unit is one character.
std::string NarrowName(const char16_t* name) {
  std::string out;
  for (; *name; ++name) out.push_back(*name < 0x80 ? char(*name) : '?');
  return out;
}

// The moment of a yearly rule: the n-th given weekday of the month (the last
// one when the month has fewer), moved by the rule's whole days, at the
// rule's time of day.
bool TransitionOf(short year, const SYSTEMTIME& rule, LONG dayShift, QesDateTimeDataType& out,
                  bool throwOnError) {
  QesDateTimeDataType t;
  // The rule gives the day, then date and time are validated, so a malformed rule fails here or
  // throws with throwOnError.
  short day = short(RuleDayOfMonth(year, rule));
  if (!SetDate(t, year, short(rule.wMonth), day, true, throwOnError)) return false;
  if (!SetTime(t, short(rule.wHour), short(rule.wMinute), short(rule.wSecond), true, throwOnError))
    return false;
  // AddDays refuses a year outside 1..9999, and out is written only on full success.
  if (!AddDays(t, dayShift)) return false;
  out = t;
  return true;
}

bool InDateWindow(const QesDateDataType& d, const QesDateTimeDataType& start,
                  const QesDateTimeDataType& end) {
  if (IsNullDate(start) || IsNullDate(end)) return false;
  // Compares packed dates only, half open: the start date is inside and the end date is not. When
  // start is after end the window spans the year end, and a date is inside if it is on or after
  // start or before end.
  if (start.date <= end.date) return d.date >= start.date && d.date < end.date;
  return d.date >= start.date || d.date < end.date;
}

QesDateTimeDataType Shifted(const QesDateTimeDataType& v, long minutes) {
  QesDateTimeDataType r = v;
  return AddMinutes(r, minutes) ? r : Failed();
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // Division truncates toward zero, so one is taken off when there is a remainder and the signs
  // differ: -1 / 86400 gives -1, not 0.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

TimeZoneRecord& GetTimeZoneRecord() {
  // One record for the process, read by every overload that takes no record argument.
  static TimeZoneRecord record;
  return record;
}

bool EnsureTimeZone(bool throwOnError) {
  TimeZoneRecord& record = GetTimeZoneRecord();
  // Reloads when nothing is loaded yet or the stored generation no longer matches
  // TimeZoneGeneration.
  if (record.loaded && record.generation == TimeZoneGeneration()) return true;
  return LoadTimeZone(record, throwOnError);
}

bool LoadTimeZone(TimeZoneRecord& record, bool throwOnError) {
  // Read before the query, so a change that lands during the load leaves an older generation
  // stored and triggers another load next time.
  unsigned generation = TimeZoneGeneration();
  TIME_ZONE_INFORMATION tz;
  if (GetTimeZoneInformation(&tz) == TIME_ZONE_ID_INVALID) {
    // A failed query leaves the record default-constructed rather than half filled.
    record = TimeZoneRecord();
    return SysFailure(throwOnError);
  }
  // The bias is the minutes added to local time to get UTC, and the standard bias joins only when
  // the zone has a standard-time rule. Example: Bias -60 with DaylightBias -60 turns 12:00 local
  // summer time into 10:00 UTC.
  record.bias = int16_t(tz.Bias + (tz.StandardDate.wMonth != 0 ? tz.StandardBias : 0));
  record.daylightBias = int16_t(tz.DaylightBias);
  record.standardName = NarrowName(tz.StandardName);
  record.daylightName = NarrowName(tz.DaylightName);
  record.loaded = true;
  record.generation = generation;
  return true;
}

void ResetTimeZoneRecord() { GetTimeZoneRecord() = TimeZoneRecord(); }

bool GetLocalDstTransitions(short year, QesDateTimeDataType& start, QesDateTimeDataType& end,
                            bool throwOnError) {
  TIME_ZONE_INFORMATION tz;
  // Queries the system on every call instead of using the cached record. A zone lacking either
  // transition rule returns false without throwing, and start and end are left as they were.
  if (GetTimeZoneInformation(&tz) == TIME_ZONE_ID_INVALID) return SysFailure(throwOnError);
  if (tz.DaylightDate.wMonth == 0 || tz.StandardDate.wMonth == 0) return false;
  QesDateTimeDataType s, e;
  if (!TransitionOf(year, tz.DaylightDate, tz.DaylightDayShift, s, throwOnError) ||
      !TransitionOf(year, tz.StandardDate, tz.StandardDayShift, e, throwOnError))
    return false;
  start = s;
  end = e;
  return true;
}

bool DstWindow(short year, QesDateTimeDataType& start, QesDateTimeDataType& end,
               const TimeZoneRecord& record, bool inUtc, bool throwOnError) {
  if (!GetLocalDstTransitions(year, start, end, throwOnError)) return false;
  // The start is in standard local time, so the standard bias alone turns it to UTC. The end is in
  // daylight time and also needs the daylight bias.
  if (inUtc) {
    AddMinutes(start, record.bias);
    AddMinutes(end, record.bias);
    AddMinutes(end, record.daylightBias);
  }
  return true;
}

bool DstWindow(short year, QesDateTimeDataType& start, QesDateTimeDataType& end, bool inUtc,
               bool throwOnError) {
  // The load result is ignored, and the window uses whatever the shared record holds.
  EnsureTimeZone(throwOnError);
  return DstWindow(year, start, end, GetTimeZoneRecord(), inUtc, throwOnError);
}

bool InDstWindow(const QesDateTimeDataType& v, const QesDateTimeDataType& start,
                 const QesDateTimeDataType& end) {
  if (IsNullDateTime(start) || IsNullDateTime(end)) return false;
  // Half open on full date-times, so start is inside and end is not; an end before start means the
  // window spans the year end.
  if (!(end < start)) return !(v < start) && v < end;
  return !(v < start) || v < end;
}

QesDateTimeDataType LocalToUtc(const QesDateTimeDataType& v, const TimeZoneRecord& record,
                               bool throwOnError) {
  if (IsNullDateTime(v)) return v;
  QesDateTimeDataType start, end;
  // The window is built for v's own year in local time, and its result is not checked.
  DstWindow(PackedHigh(v.date), start, end, record, false, throwOnError);
  long minutes = record.bias + (InDstWindow(v, start, end) ? record.daylightBias : 0);
  return Shifted(v, minutes);
}

QesDateTimeDataType LocalToUtc(const QesDateTimeDataType& v, bool throwOnError) {
  EnsureTimeZone(throwOnError);
  return LocalToUtc(v, GetTimeZoneRecord(), throwOnError);
}

QesDateTimeDataType UtcToLocal(const QesDateTimeDataType& v, const TimeZoneRecord& record,
                               bool throwOnError) {
  if (IsNullDateTime(v)) return v;
  QesDateTimeDataType start, end;
  // The window is shifted to UTC so that it compares directly with v; the bias is then subtracted.
  DstWindow(PackedHigh(v.date), start, end, record, true, throwOnError);
  long minutes = record.bias + (InDstWindow(v, start, end) ? record.daylightBias : 0);
  return Shifted(v, -minutes);
}

QesDateTimeDataType UtcToLocal(const QesDateTimeDataType& v, bool throwOnError) {
  EnsureTimeZone(throwOnError);
  return UtcToLocal(v, GetTimeZoneRecord(), throwOnError);
}

bool IsDaylightTime(const QesDateDataType& d, const TimeZoneRecord& record, bool throwOnError) {
  if (IsNullDate(d)) return false;
  QesDateTimeDataType start, end;
  // Only dates are compared, so the whole start date counts as daylight and the whole end date as
  // standard.
  DstWindow(PackedHigh(d.date), start, end, record, false, throwOnError);
  return InDateWindow(d, start, end);
}

bool IsDaylightTime(const QesDateDataType& d, bool throwOnError) {
  EnsureTimeZone(throwOnError);
  return IsDaylightTime(d, GetTimeZoneRecord(), throwOnError);
}

bool IsDaylightTime(const QesDateTimeDataType& v, const TimeZoneRecord& record, bool local,
                    bool throwOnError) {
  if (IsNullDateTime(v)) return false;
  QesDateTimeDataType start, end;
  // local says which clock v is on; a UTC value is compared with the window shifted to UTC.
  DstWindow(PackedHigh(v.date), start, end, record, !local, throwOnError);
  return InDstWindow(v, start, end);
}

bool IsDaylightTime(const QesDateTimeDataType& v, bool local, bool throwOnError) {
  EnsureTimeZone(throwOnError);
  return IsDaylightTime(v, GetTimeZoneRecord(), local, throwOnError);
}

namespace {

short OffsetResult(int o, short* minutes, bool negate) {
  // The bias is UTC minus local, and negate flips it to local minus UTC. Hours truncate toward
  // zero, and minutes receives the whole offset: -330 with negate gives 5 and 330.
  if (negate) o = -o;
  if (minutes) *minutes = short(o);
  return short(o / 60);
}

}  // namespace

short GetUtcOffsetHours(const QesDateDataType& d, const TimeZoneRecord& record, short* minutes,
                        bool negate, bool throwOnError) {
  if (IsNullDate(d)) return 0;
  int o = record.bias + (IsDaylightTime(d, record, throwOnError) ? record.daylightBias : 0);
  return OffsetResult(o, minutes, negate);
}

short GetUtcOffsetHours(const QesDateDataType& d, short* minutes, bool negate, bool throwOnError) {
  EnsureTimeZone(throwOnError);
  return GetUtcOffsetHours(d, GetTimeZoneRecord(), minutes, negate, throwOnError);
}

short GetUtcOffsetHours(const QesDateTimeDataType& v, const TimeZoneRecord& record, short* minutes,
                        bool negate, bool local, bool throwOnError) {
  if (IsNullDateTime(v)) return 0;
  int o = record.bias + (IsDaylightTime(v, record, local, throwOnError) ? record.daylightBias : 0);
  return OffsetResult(o, minutes, negate);
}

short GetUtcOffsetHours(const QesDateTimeDataType& v, short* minutes, bool negate, bool local,
                        bool throwOnError) {
  EnsureTimeZone(throwOnError);
  return GetUtcOffsetHours(v, GetTimeZoneRecord(), minutes, negate, local, throwOnError);
}

bool ToTm(short y, short m, short d, short h, short mi, short s, struct tm* out) {
  // tm_year counts from 1900, and earlier years are refused with the struct zeroed.
  if (y < 1900) {
    memset(out, 0, sizeof(*out));
    return false;
  }
  out->tm_year = y - 1900;
  out->tm_mon = m - 1;
  out->tm_mday = d;
  out->tm_hour = h;
  out->tm_min = mi;
  out->tm_sec = s;
  QesDateTimeDataType v;
  SetDate(v, y, m, d, false, false);
  SetTime(v, h, mi, s, false, false);
  EnsureTimeZone(false);
  // The parts are taken as local time against the cached zone.
  out->tm_isdst = IsDaylightTime(v, GetTimeZoneRecord(), false, false) ? 1 : 0;
  return true;
}

bool DateToTm(short y, short m, short d, struct tm* out) { return ToTm(y, m, d, 0, 0, 0, out); }

bool DateToTm(const QesDateDataType& d, struct tm* out) {
  short y, m, day;
  // GetDate accepts the empty date, so it is refused explicitly.
  if (IsNullDate(d) || !GetDate(d, &y, &m, &day)) {
    memset(out, 0, sizeof(*out));
    return false;
  }
  return ToTm(y, m, day, 0, 0, 0, out);
}

bool DateTimeToTm(const QesDateTimeDataType& v, struct tm* out) {
  short y, m, d, h, mi, s;
  if (IsNullDateTime(v) || !GetDate(v, &y, &m, &d) || !GetTime(v, &h, &mi, &s)) {
    memset(out, 0, sizeof(*out));
    return false;
  }
  return ToTm(y, m, d, h, mi, s, out);
}

bool GmTime(time_t t, struct tm* out) {
  // Floor division keeps the remainder in 0..86399: t = -1 gives day -1 and 86399 seconds, which
  // is 23:59:59 the day before.
  int64_t days = FloorDiv(int64_t(t), 86400);
  int64_t rest = int64_t(t) - days * 86400;
  int64_t y;
  int m, d;
  CivilFromDays(days, &y, &m, &d);
  memset(out, 0, sizeof(*out));
  if (y - 1900 > INT32_MAX || y - 1900 < INT32_MIN) return false;
  out->tm_year = int(y - 1900);
  out->tm_mon = m - 1;
  out->tm_mday = d;
  out->tm_hour = int(rest / 3600);
  out->tm_min = int(rest / 60 % 60);
  out->tm_sec = int(rest % 60);
  // Day 0 gives 4, so 1 January 1970 is a Thursday in tm's Sunday = 0 numbering; the double modulo
  // keeps negative days in 0..6.
  out->tm_wday = int(((days + 4) % 7 + 7) % 7);
  // The day count minus that of 1 January of the same year, so 1 January is 0.
  out->tm_yday = int(days - DaysFromCivil(y, 1, 1));
  return true;
}

time_t TmToTimeT(const struct tm* value) {
  // Fields are taken as UTC and tm_isdst is ignored. A day past the month's end simply adds on, so
  // day 32 of a 31-day month becomes the 1st of the next.
  int64_t days = DaysFromCivil(int64_t(value->tm_year) + 1900, int64_t(value->tm_mon) + 1, 1) +
                 int64_t(value->tm_mday) - 1;
  return time_t(days * 86400 + int64_t(value->tm_hour) * 3600 + int64_t(value->tm_min) * 60 +
                value->tm_sec);
}

QesDateTimeDataType DateTimeFromTm(const struct tm* value) {
  // Fields that cannot be part numbers are refused before any arithmetic.
  if (value->tm_year > 9999 || value->tm_year < -1900 || value->tm_mon < -1 || value->tm_mon > 12 ||
      value->tm_mday < 0 || value->tm_mday > 99 || value->tm_hour < 0 || value->tm_hour > 99 ||
      value->tm_min < 0 || value->tm_min > 99 || value->tm_sec < 0 || value->tm_sec > 99)
    return Failed();
  // Values that pass the bound check still get full validation, so 31 February or hour 24 fails
  // here.
  QesDateTimeDataType r;
  if (!SetDate(r, short(value->tm_year + 1900), short(value->tm_mon + 1), short(value->tm_mday),
               true, false) ||
      !SetTime(r, short(value->tm_hour), short(value->tm_min), short(value->tm_sec), true, false))
    return Failed();
  return r;
}

QesDateTimeDataType DateTimeFromTimeT(time_t t) {
  // time_t 0 maps to the empty value, mirroring DateTimeToTimeT, which maps the empty value to 0.
  if (t == 0) return QesDateTimeDataType();
  struct tm parts;
  if (!GmTime(t, &parts)) return Failed();
  return DateTimeFromTm(&parts);
}

time_t DateToTimeT(const QesDateDataType& d) {
  if (IsNullDate(d)) return 0;
  struct tm parts;
  // Midnight of the date taken as UTC; an invalid or pre-1900 date gives -1.
  return DateToTm(d, &parts) ? TmToTimeT(&parts) : time_t(-1);
}

time_t DateTimeToTimeT(const QesDateTimeDataType& v) {
  if (IsNullDateTime(v)) return 0;
  struct tm parts;
  return DateTimeToTm(v, &parts) ? TmToTimeT(&parts) : time_t(-1);
}

SYSTEMTIME ToSystemTime(const QesDateTimeDataType& v) {
  SYSTEMTIME st;
  // Zeroing leaves wDayOfWeek and wMilliseconds at 0, and the parts are copied without checks.
  memset(&st, 0, sizeof(st));
  st.wYear = WORD(PackedHigh(v.date));
  st.wMonth = WORD(PackedMid(v.date));
  st.wDay = WORD(PackedLow(v.date));
  st.wHour = WORD(PackedHigh(v.time));
  st.wMinute = WORD(PackedMid(v.time));
  st.wSecond = WORD(PackedLow(v.time));
  return st;
}

QesDateTimeDataType FromSystemTime(const SYSTEMTIME& st) {
  QesDateTimeDataType v;
  // The parts are packed as given, and milliseconds and weekday are dropped.
  SetDate(v, short(st.wYear), short(st.wMonth), short(st.wDay), false, false);
  SetTime(v, short(st.wHour), short(st.wMinute), short(st.wSecond), false, false);
  return v;
}

void TimeTToFileTime(time_t t, FILETIME* out) {
  // Unsigned arithmetic: times before 1601 wrap as the two's complement of
  // the signed count instead of overflowing.
  uint64_t v = uint64_t(int64_t(t)) * uint64_t(kIntervalsPerSecond) + uint64_t(kEpochIntervals);
  out->dwLowDateTime = DWORD(v);
  out->dwHighDateTime = DWORD(v >> 32);
}

bool TimeTToSystemTime(time_t t, SYSTEMTIME* out, bool throwOnError) {
  FILETIME ft;
  TimeTToFileTime(t, &ft);
  if (!FileTimeToSystemTime(&ft, out)) return SysFailure(throwOnError);
  return true;
}

// The seconds are floored, so one interval before the time_t epoch gives -1, not 0.
void FileTimeToTimeT(const FILETIME* in, time_t* out) {
  uint64_t v = (uint64_t(in->dwHighDateTime) << 32) | in->dwLowDateTime;
  // Unsigned subtraction then a signed view: exact for every FILETIME.
  int64_t since1970 = int64_t(v - uint64_t(kEpochIntervals));
  *out = time_t(FloorDiv(since1970, kIntervalsPerSecond));
}

bool SystemTimeToTimeT(const SYSTEMTIME* in, time_t* out, bool throwOnError) {
  FILETIME ft;
  if (!SystemTimeToFileTime(in, &ft)) return SysFailure(throwOnError);
  FileTimeToTimeT(&ft, out);
  return true;
}

bool FileTimeToDateTime(const FILETIME& in, QesDateTimeDataType* out) {
  SYSTEMTIME st;
  // Years above 9999 are refused, and out is untouched on failure.
  if (!FileTimeToSystemTime(&in, &st) || st.wYear > 9999) return false;
  *out = FromSystemTime(st);
  return true;
}

bool DateTimeToFileTime(const QesDateTimeDataType& in, FILETIME* out) {
  short y, m, d, h, mi, s;
  // GetDate accepts the empty date, so it is refused separately.
  if (!GetDate(in, &y, &m, &d) || !GetTime(in, &h, &mi, &s) || IsNullDate(in)) return false;
  SYSTEMTIME st = ToSystemTime(in);
  return SystemTimeToFileTime(&st, out) != FALSE;
}

}  // namespace qesDate
