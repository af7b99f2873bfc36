#ifndef QESUTILS_QESDATEWIN_H_
#define QESUTILS_QESDATEWIN_H_

#include <cstdint>
#include <ctime>
#include <string>

#include "Platform/timezone.h"
#include "QesUtils/QesDateDataType.h"

// The process time zone and the conversions between local time and UTC, done
// with the library's own calendar arithmetic, plus the conversions to and
// from time_t, struct tm, SYSTEMTIME and FILETIME.
namespace qesDate {

// Bias is UTC minus local standard time in minutes (a zone east of Greenwich
// is negative); daylightBias is added on top of it in the daylight window.
struct TimeZoneRecord {
  int16_t bias = 0;
  int16_t daylightBias = 0;
  std::string standardName;
  std::string daylightName;
  bool loaded = false;
  unsigned generation = 0;  // the platform zone generation the record was loaded from
};

// The process record, loaded lazily by EnsureTimeZone (never at start-up),
// once; loaded again only after a test replaced the platform zone.
TimeZoneRecord& GetTimeZoneRecord();
bool EnsureTimeZone(bool throwOnError);
bool LoadTimeZone(TimeZoneRecord& record, bool throwOnError);
void ResetTimeZoneRecord();

// The daylight window of a year: start is where daylight time begins (in
// local standard time), end where it ends (in local daylight time). A zone
// whose window runs over New Year (the southern hemisphere) has start after
// end; its daylight time is from start to the year's end and from its
// beginning to end. A zone without daylight rules has no window: false,
// both values empty, and no error.
bool GetLocalDstTransitions(short year, QesDateTimeDataType& start, QesDateTimeDataType& end,
                            bool throwOnError);
bool DstWindow(short year, QesDateTimeDataType& start, QesDateTimeDataType& end,
               const TimeZoneRecord& record, bool inUtc, bool throwOnError);
bool DstWindow(short year, QesDateTimeDataType& start, QesDateTimeDataType& end, bool inUtc,
               bool throwOnError);
// Whether v lies in the window [start, end) (or, when start is after end,
// outside [end, start)); never for an empty window.
bool InDstWindow(const QesDateTimeDataType& v, const QesDateTimeDataType& start,
                 const QesDateTimeDataType& end);

// Empty values pass through. A result beyond the years 1..9999 is the failed
// value (date and time -1).
QesDateTimeDataType LocalToUtc(const QesDateTimeDataType& v, const TimeZoneRecord& record,
                               bool throwOnError);
QesDateTimeDataType LocalToUtc(const QesDateTimeDataType& v, bool throwOnError);
QesDateTimeDataType UtcToLocal(const QesDateTimeDataType& v, const TimeZoneRecord& record,
                               bool throwOnError);
QesDateTimeDataType UtcToLocal(const QesDateTimeDataType& v, bool throwOnError);

bool IsDaylightTime(const QesDateDataType& d, const TimeZoneRecord& record, bool throwOnError);
bool IsDaylightTime(const QesDateDataType& d, bool throwOnError);
bool IsDaylightTime(const QesDateTimeDataType& v, const TimeZoneRecord& record, bool local,
                    bool throwOnError);
bool IsDaylightTime(const QesDateTimeDataType& v, bool local, bool throwOnError);
// The offset in minutes (bias, plus daylightBias in daylight time; negated:
// local minus UTC) into minutes, the result in whole hours toward 0.
short GetUtcOffsetHours(const QesDateDataType& d, const TimeZoneRecord& record, short* minutes,
                        bool negate, bool throwOnError);
short GetUtcOffsetHours(const QesDateDataType& d, short* minutes, bool negate, bool throwOnError);
short GetUtcOffsetHours(const QesDateTimeDataType& v, const TimeZoneRecord& record, short* minutes,
                        bool negate, bool local, bool throwOnError);
short GetUtcOffsetHours(const QesDateTimeDataType& v, short* minutes, bool negate, bool local,
                        bool throwOnError);

// struct tm forms zero the struct and fail for years before 1900 and for
// empty or invalid values. time_t is counted as UTC throughout.
bool ToTm(short y, short m, short d, short h, short mi, short s, struct tm* out);
bool DateToTm(short y, short m, short d, struct tm* out);
bool DateToTm(const QesDateDataType& d, struct tm* out);
bool DateTimeToTm(const QesDateTimeDataType& v, struct tm* out);
bool GmTime(time_t t, struct tm* out);
time_t TmToTimeT(const struct tm* value);  // the fields read as UTC
QesDateTimeDataType DateTimeFromTm(const struct tm* value);
QesDateTimeDataType DateTimeFromTimeT(time_t t);  // 0 gives the empty value
time_t DateToTimeT(const QesDateDataType& d);
time_t DateTimeToTimeT(const QesDateTimeDataType& v);

SYSTEMTIME ToSystemTime(const QesDateTimeDataType& v);
QesDateTimeDataType FromSystemTime(const SYSTEMTIME& st);  // not validated
void TimeTToFileTime(time_t t, FILETIME* out);
bool TimeTToSystemTime(time_t t, SYSTEMTIME* out, bool throwOnError);
// Whole seconds, rounded toward the past, in the full range of time_t.
void FileTimeToTimeT(const FILETIME* in, time_t* out);
bool SystemTimeToTimeT(const SYSTEMTIME* in, time_t* out, bool throwOnError);
// File times to the second; false for times outside the years 1601..9999.
bool FileTimeToDateTime(const FILETIME& in, QesDateTimeDataType* out);
bool DateTimeToFileTime(const QesDateTimeDataType& in, FILETIME* out);

}  // namespace qesDate

#endif  // QESUTILS_QESDATEWIN_H_
