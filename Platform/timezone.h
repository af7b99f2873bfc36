#ifndef PLATFORM_TIMEZONE_H_
#define PLATFORM_TIMEZONE_H_

#include <cstdint>
#include <ctime>
#include <string>

#include "Platform/wintypes.h"

// Calendar time in parts. Valid for the conversions from 1601-01-01 to
// 30827-12-31; wDayOfWeek counts from Sunday = 0 and is ignored on input.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// 100-nanosecond intervals since 1601-01-01 00:00:00 UTC, split in two halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// A zone as a bias plus two yearly rules. Bias is UTC minus local standard
// time in minutes; DaylightBias is added on top of it inside the daylight
// period. A rule is in relative form: wMonth, the occurrence wDay (1..5, 5 the
// last) of the weekday wDayOfWeek, at wHour:wMinute:wSecond local time (the
// daylight rule in standard time, the standard rule in daylight time). A zone
// without daylight time has wMonth 0 in both rules.
// The two day shifts are this platform's addition: POSIX rules may give a
// time outside the day ("M3.4.4/26", the Friday after the fourth Thursday at
// 02:00); the rule then keeps its time within the day and the shift holds the
// whole days to add to the rule's date. Zones without such times have 0.
struct TIME_ZONE_INFORMATION {
  LONG Bias;
  char16_t StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  char16_t DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
  LONG StandardDayShift;
  LONG DaylightDayShift;
};

enum : DWORD {
  TIME_ZONE_ID_UNKNOWN = 0,
  TIME_ZONE_ID_STANDARD = 1,
  TIME_ZONE_ID_DAYLIGHT = 2,
  TIME_ZONE_ID_INVALID = 0xFFFFFFFF,
};

// The process zone, read at every call from the POSIX rule in $TZ, else from
// the rule in the footer of /etc/localtime. $TZ may also name a zone file
// (":Europe/Budapest", "Europe/Budapest" or an absolute path), searched in
// $TZDIR, else /usr/share/zoneinfo. Whatever cannot be read or parsed is UTC,
// as the C library treats it. A POSIX zone with a daylight name but no rules
// gets the C library's default rules (second Sunday of March to first Sunday
// of November, 02:00). Rules by day of the year (Jn, n) have no equivalent in
// the yearly-rule model: such a zone keeps its standard offset only.
// Returns which period is in effect now, or TIME_ZONE_ID_INVALID with the last
// error set (only when a test injected a failure).
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* out);

// Parses a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3") into the yearly-rule
// model. False for a text that is no complete rule.
bool ParsePosixTimeZone(const std::string& rule, TIME_ZONE_INFORMATION* out);

// Proleptic Gregorian day counts relative to 1970-01-01; a month outside
// 1..12 carries into the year.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day);

// The day of the month of a relative rule in a year: the occurrence-th
// weekday of the month, the last one when the month has fewer. 0 for a rule
// whose month, occurrence or weekday is out of range.
int RuleDayOfMonth(int year, const SYSTEMTIME& rule);

// Both fail with ERROR_INVALID_PARAMETER outside the ranges above
// (a FILETIME from 2^63 on has no SYSTEMTIME).
BOOL SystemTimeToFileTime(const SYSTEMTIME* in, FILETIME* out);
BOOL FileTimeToSystemTime(const FILETIME* in, SYSTEMTIME* out);

// The current time from the process clock (the system clock unless a test
// fixed it).
time_t CurrentTimeT();
void GetSystemTimeAsFileTime(FILETIME* out);
void GetSystemTime(SYSTEMTIME* out);

// Test hooks. An injected rule replaces the environment for every later call;
// each injection or reset advances TimeZoneGeneration(), which tells cached
// zone records to load again.
bool InjectTimeZoneRule(const std::string& rule);
void InjectTimeZoneFailure(DWORD error);
void ResetTimeZoneInjection();
unsigned TimeZoneGeneration();
void SetClockForTesting(time_t now);
void ResetClockForTesting();

#endif  // PLATFORM_TIMEZONE_H_
