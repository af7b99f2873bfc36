/*
 * Emulates Windows time-zone and clock calls on top of POSIX TZ rules and TZif zone files.
 * GetTimeZoneInformation takes the zone from a test injection or from ZoneFromEnvironment, which
 * parses $TZ or the footer rule of a zone file and caches file results by file identity. It then
 * decides daylight or standard for the current local year with RuleDayOfMonth and RuleSeconds.
 * Calendar arithmetic runs on day counts from 1970-01-01, and FILETIME values are counted from
 * kDays1601. All shared state lives in ZoneState behind one mutex, which the test hooks update.
 */
#include "Platform/timezone.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "Platform/last_error.h"

namespace {

// FILETIME ticks are 100 ns, so 10^7 per second.
const int64_t kIntervalsPerSecond = 10000000;

// Declared ahead because DaysFromCivil, defined before it, needs it.
int64_t FloorDiv(int64_t a, int64_t b);

}  // namespace

// Normalizes the month into 1..12, then counts years from March, so a leap day is the last day of
// its year. Worked case 1970-01-01: y becomes 1969 and doy is 306, which yields 719468 before the
// final subtraction and 0 after it.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Month 13 carries to January of the next year, and month 0 to December of the year before.
  y += FloorDiv(m - 1, 12);
  m -= FloorDiv(m - 1, 12) * 12;
  y -= m <= 2;
  // Subtracting 399 makes the division floor for negative years, so each era is a whole 400-year
  // cycle of 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of a March-based year: March 1 gives 0, January 1 gives 306, and February 1 gives 337.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: it finds the 400-year era, the year within it after removing leap
// days, and then a March-based month and day. January and February move back into the following
// civil year.
void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

namespace {

// Rounds toward negative infinity, where C++ division truncates: FloorDiv(-1, 86400) is -1, not 0.
// This keeps times before midnight on the previous day.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int WeekdayOfDays(int64_t days) {
  // Sunday is 0, and day 0 is a Thursday, hence +4. The second modulo keeps negative day counts in
  // 0..6: -1 gives 3, a Wednesday.
  return int(((days + 4) % 7 + 7) % 7);
}  // 1970-01-01 was a Thursday

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12, because it indexes kDays directly.
int DaysInMonth(int64_t y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Day count of the FILETIME epoch, a negative number. Multiplied by 86400 it gives the seconds
// between 1601 and 1970.
const int64_t kDays1601 = DaysFromCivil(1601, 1, 1);

// --- POSIX rule parsing -------------------------------------------------------

class RuleReader {
 public:
  // A cursor over a copy of the rule text. Each reader advances only over characters it accepts,
  // but a failed read may still have consumed some, so callers give up on the first false.
  explicit RuleReader(const std::string& text) : s_(text), i_(0) {}

  bool AtEnd() const { return i_ >= s_.size(); }
  bool Take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Returns '\0' at the end, so a test for a specific character fails there.
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

  // The quoted form "<+03>" allows letters, digits, '+' and '-'; the bare form takes letters only.
  // Either way at least 3 characters are required.
  bool Name(std::string* out) {
    out->clear();
    if (Take('<')) {
      while (i_ < s_.size() && s_[i_] != '>') {
        unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (!isalnum(c) && c != '+' && c != '-') return false;
        out->push_back(s_[i_++]);
      }
      if (!Take('>')) return false;
    } else {
      while (i_ < s_.size() && isalpha(static_cast<unsigned char>(s_[i_])))
        out->push_back(s_[i_++]);
    }
    return out->size() >= 3;
  }

  // Stops after maxDigits digits and leaves the rest: "123" with maxDigits 2 yields 12 and leaves
  // "3". No digits gives false with *out 0.
  bool Number(int maxDigits, int* out) {
    int n = 0, digits = 0;
    while (digits < maxDigits && i_ < s_.size() && isdigit(static_cast<unsigned char>(s_[i_]))) {
      n = n * 10 + (s_[i_++] - '0');
      ++digits;
    }
    *out = n;
    return digits > 0;
  }

  // [+-]hh[:mm[:ss]] in seconds, hours up to maxHours.
  bool Time(int maxHours, long* out) {
    int sign = 1;
    if (Take('-')) {
      sign = -1;
    } else {
      Take('+');
    }
    int h = 0, m = 0, sec = 0;
    if (!Number(3, &h) || h > maxHours) return false;
    if (Take(':')) {
      if (!Number(2, &m) || m > 59) return false;
      if (Take(':') && (!Number(2, &sec) || sec > 59)) return false;
    }
    *out = sign * (long(h) * 3600 + m * 60 + sec);
    return true;
  }

  // Mm.w.d[/time]; false for other forms or malformed text. julian is set for
  // the day-of-year forms, which are read past but not mapped. A time outside
  // the day leaves whole days in dayShift.
  bool Rule(SYSTEMTIME* out, LONG* dayShift, bool* julian) {
    // 02:00 is used when the rule has no "/time".
    long when = 2 * 3600;
    *julian = false;
    int m = 0, w = 0, d = 0;
    if (Take('M')) {
      if (!Number(2, &m) || m < 1 || m > 12 || !Take('.') || !Number(1, &w) || w < 1 || w > 5 ||
          !Take('.') || !Number(1, &d) || d > 6)
        return false;
    } else {
      int n = 0;
      bool isJ = Take('J');
      // "Jn" takes 1..365, and bare "n" takes 0..365. Both leave m, w and d at 0, so their
      // SYSTEMTIME has month 0.
      if (!Number(3, &n) || n > 365 || (isJ && n < 1)) return false;
      *julian = true;
    }
    // Up to 167 hours either way, so a transition can fall days away from its named date.
    if (Take('/') && !Time(167, &when)) return false;
    // Splits the time into floored whole days and a 0..86399 remainder. "/26" gives 1 day and
    // 02:00; "/-1" gives -1 day and 23:00.
    long days = long(FloorDiv(when, 86400));
    when -= days * 86400;
    memset(out, 0, sizeof(*out));
    out->wMonth = WORD(m);
    // wDay holds the occurrence 1..5, not a day of the month.
    out->wDay = WORD(w);
    out->wDayOfWeek = WORD(d);
    out->wHour = WORD(when / 3600);
    out->wMinute = WORD(when / 60 % 60);
    out->wSecond = WORD(when % 60);
    *dayShift = LONG(days);
    return true;
  }

 private:
  const std::string s_;
  size_t i_;
};

// At most 31 characters plus a terminator fit the 32-slot name; each byte is widened unchanged.
void CopyName(const std::string& name, char16_t* out) {
  size_t n = name.size() < 31 ? name.size() : 31;
  for (size_t i = 0; i < n; ++i) out[i] = char16_t(static_cast<unsigned char>(name[i]));
  out[n] = 0;
}

// Bias 0 and both rule months 0, so GetTimeZoneInformation reports TIME_ZONE_ID_UNKNOWN.
void SetUtc(TIME_ZONE_INFORMATION* out) {
  memset(out, 0, sizeof(*out));
  CopyName("UTC", out->StandardName);
}

// --- zone sources -------------------------------------------------------------

std::string ReadFooter(const std::string& path) {
  // Only the head and the tail are needed; a path naming a device or a huge
  // file must not make every conversion read it whole.
  struct stat st;
  // Requires a regular file large enough for the header that is read next.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 6) return std::string();
  std::ifstream in(path, std::ios::binary);
  char head[5];
  // A version byte below '2' means the file has no footer rule.
  if (!in.read(head, sizeof(head)) || std::string(head, 4) != "TZif" || head[4] < '2')
    return std::string();
  const std::streamoff tailSize =
      st.st_size < 4096 ? std::streamoff(st.st_size) : std::streamoff(4096);
  // Reads at most the last 4096 bytes, which must hold the whole footer.
  std::string tail(size_t(tailSize), '\0');
  if (!in.seekg(-tailSize, std::ios::end) || !in.read(&tail[0], tailSize)) return std::string();
  // Version 2 and later files end with "\n<rule>\n".
  if (tail.back() != '\n') return std::string();
  // The search starts before the final newline, so the substring lies between the last two
  // newlines. An empty footer gives "", which fails to parse and becomes UTC.
  size_t start = tail.rfind('\n', tail.size() - 2);
  if (start == std::string::npos) return std::string();
  return tail.substr(start + 1, tail.size() - start - 2);
}

std::string ZoneFilePath(const std::string& name) {
  // An absolute name is used as it stands; otherwise $TZDIR is used if set and non-empty.
  if (!name.empty() && name[0] == '/') return name;
  const char* dir = getenv("TZDIR");
  return std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
}

// Every field is read and written only under mu. injected with a non-zero injectedError means an
// injected failure; cacheKey and cachedZone hold the last zone read from a file; clockFixed and
// fixedNow replace time() for CurrentTimeT.
struct ZoneState {
  std::mutex mu;
  bool injected = false;
  DWORD injectedError = 0;
  TIME_ZONE_INFORMATION injectedZone;
  unsigned generation = 0;
  // The last environment zone, so conversions do not read the zone file each time.
  std::string cacheKey;
  TIME_ZONE_INFORMATION cachedZone;
  bool clockFixed = false;
  time_t fixedNow = 0;
};

ZoneState& State() {
  static ZoneState* state = new ZoneState();  // never destroyed: usable from exit-time destructors
  return *state;
}

// Combines the path with mtime, size and inode, so an edited or replaced file produces a new key
// and is read again. A missing file still gets a key, so its UTC result is cached too.
std::string FileKey(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "missing:" + path;
  return path + ":" + std::to_string(static_cast<long long>(st.st_mtime)) + ":" +
         std::to_string(static_cast<long long>(st.st_size)) + ":" +
         std::to_string(static_cast<long long>(st.st_ino));
}

void ZoneFromEnvironment(ZoneState& st, TIME_ZONE_INFORMATION* out) {
  const char* tz = getenv("TZ");
  std::string key, rule, path;
  if (tz == nullptr) {
    path = "/etc/localtime";
  } else if (*tz == ':') {
    path = ZoneFilePath(tz + 1);
  } else if (*tz != '\0' && !ParsePosixTimeZone(tz, out)) {
    path = ZoneFilePath(tz);
  } else {
    // Reached for an empty $TZ, which means UTC, or for a rule that parsed into out. Direct rules
    // bypass the cache.
    if (*tz == '\0') SetUtc(out);
    return;
  }
  key = FileKey(path);
  // The file is still stat'ed on each call; only the read and the parse are skipped.
  if (key == st.cacheKey) {
    *out = st.cachedZone;
    return;
  }
  // An unreadable file or an unparsable footer gives UTC, and that result is cached under the key.
  if (!ParsePosixTimeZone(ReadFooter(path), out)) SetUtc(out);
  st.cacheKey = key;
  st.cachedZone = *out;
}

// Seconds of local time of a rule's moment in a year.
int64_t RuleSeconds(int year, const SYSTEMTIME& rule, LONG dayShift) {
  // The local seconds since 1970 of the rule's moment in year, with dayShift moving the date by
  // whole days.
  int day = RuleDayOfMonth(year, rule);
  return (DaysFromCivil(year, rule.wMonth, day) + dayShift) * 86400 + rule.wHour * 3600 +
         rule.wMinute * 60 + rule.wSecond;
}

}  // namespace

// Bias takes the POSIX offset's sign, positive west of UTC: "CET-1" gives stdOffset -3600 and Bias
// -60. StandardBias is left at 0.
bool ParsePosixTimeZone(const std::string& text, TIME_ZONE_INFORMATION* out) {
  RuleReader r(text);
  std::string stdName, dstName;
  long stdOffset = 0;
  if (!r.Name(&stdName) || !r.Time(24, &stdOffset)) return false;
  TIME_ZONE_INFORMATION z;
  memset(&z, 0, sizeof(z));
  z.Bias = LONG(stdOffset / 60);
  CopyName(stdName, z.StandardName);
  if (!r.AtEnd()) {
    if (!r.Name(&dstName)) return false;
    // Without an explicit daylight offset, daylight time is one hour ahead of standard, so
    // DaylightBias becomes -60.
    long dstOffset = stdOffset - 3600;
    // Before a ',' there is no daylight offset to read.
    if (!r.AtEnd() && r.Peek() != ',' && !r.Time(24, &dstOffset)) return false;
    SYSTEMTIME start, end;
    LONG startShift = 0, endShift = 0;
    bool julianStart = false, julianEnd = false;
    if (r.Take(',')) {
      if (!r.Rule(&start, &startShift, &julianStart) || !r.Take(',') ||
          !r.Rule(&end, &endShift, &julianEnd))
        return false;
    } else {
      // These fixed defaults always parse, so their results are not checked.
      RuleReader defaults("M3.2.0,M11.1.0");
      defaults.Rule(&start, &startShift, &julianStart);
      defaults.Take(',');
      defaults.Rule(&end, &endShift, &julianEnd);
    }
    // Any text left over makes the whole rule invalid.
    if (!r.AtEnd()) return false;
    CopyName(dstName, z.DaylightName);
    // Day-of-year rules leave both dates zeroed, so the zone has only its standard offset, though
    // it keeps the daylight name.
    if (!julianStart && !julianEnd) {
      z.DaylightBias = LONG((dstOffset - stdOffset) / 60);
      z.DaylightDate = start;
      z.StandardDate = end;
      z.DaylightDayShift = startShift;
      z.StandardDayShift = endShift;
    }
  }
  *out = z;
  return true;
}

int RuleDayOfMonth(int year, const SYSTEMTIME& rule) {
  if (rule.wMonth < 1 || rule.wMonth > 12 || rule.wDay < 1 || rule.wDay > 5 || rule.wDayOfWeek > 6)
    return 0;
  int first = WeekdayOfDays(DaysFromCivil(year, rule.wMonth, 1));
  // Finds the first matching weekday, adds 7 for each further occurrence, and steps back a week
  // while past the month's end. M3.5.0 in 2024: March 1 is a Friday (5), so 1 + 2 + 28 gives March
  // 31.
  int day = 1 + (rule.wDayOfWeek - first + 7) % 7 + 7 * (rule.wDay - 1);
  while (day > DaysInMonth(year, rule.wMonth)) day -= 7;
  return day;
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* out) {
  ZoneState& st = State();
  {
    std::lock_guard<std::mutex> lock(st.mu);
    // An injected failure takes precedence over any zone.
    if (st.injected && st.injectedError != 0) {
      SetLastError(st.injectedError);
      return TIME_ZONE_ID_INVALID;
    }
    if (st.injected) {
      *out = st.injectedZone;
    } else {
      ZoneFromEnvironment(st, out);
    }
  }
  // A zone without rules has no period to report.
  if (out->DaylightDate.wMonth == 0 || out->StandardDate.wMonth == 0) return TIME_ZONE_ID_UNKNOWN;
  // The current time in local standard time: with Bias -60 it is UTC plus one hour.
  int64_t localStd = int64_t(CurrentTimeT()) - int64_t(out->Bias) * 60;
  int64_t y;
  int m, d;
  // The year comes from the local date, so rules are evaluated in the local year.
  CivilFromDays(FloorDiv(localStd, 86400), &y, &m, &d);
  int64_t start = RuleSeconds(int(y), out->DaylightDate, out->DaylightDayShift);
  // The standard rule is stated in daylight time; adding DaylightBias, usually negative, converts
  // it to standard time. A 03:00 daylight end becomes 02:00 standard.
  int64_t end = RuleSeconds(int(y), out->StandardDate, out->StandardDayShift) +
                int64_t(out->DaylightBias) * 60;
  bool inDaylight =
      start <= end ? (start <= localStd && localStd < end) : (localStd >= start || localStd < end);
  return inDaylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* in, FILETIME* out) {
  // wDayOfWeek is not checked, and the day is checked against the actual month length, so
  // 2023-02-29 fails.
  if (in->wYear < 1601 || in->wYear > 30827 || in->wMonth < 1 || in->wMonth > 12 || in->wDay < 1 ||
      in->wDay > DaysInMonth(in->wYear, in->wMonth) || in->wHour > 23 || in->wMinute > 59 ||
      in->wSecond > 59 || in->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t days = DaysFromCivil(in->wYear, in->wMonth, in->wDay) - kDays1601;
  // Seconds since 1601 multiplied into ticks, plus 10^4 ticks per millisecond: 1601-01-01
  // 00:00:00.001 gives 10000.
  uint64_t v = uint64_t(days * 86400 + in->wHour * 3600 + in->wMinute * 60 + in->wSecond) *
                   uint64_t(kIntervalsPerSecond) +
               uint64_t(in->wMilliseconds) * 10000;
  out->dwLowDateTime = DWORD(v);
  out->dwHighDateTime = DWORD(v >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* in, SYSTEMTIME* out) {
  uint64_t v = (uint64_t(in->dwHighDateTime) << 32) | in->dwLowDateTime;
  // Values from 2^63 on are rejected, so the signed arithmetic below stays non-negative and plain
  // division suffices.
  if (v > uint64_t(INT64_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t secs = int64_t(v / kIntervalsPerSecond);
  int64_t days = secs / 86400 + kDays1601;
  int64_t rest = secs % 86400;
  int64_t y;
  int m, d;
  CivilFromDays(days, &y, &m, &d);
  out->wYear = WORD(y);
  out->wMonth = WORD(m);
  out->wDay = WORD(d);
  out->wDayOfWeek = WORD(WeekdayOfDays(days));
  out->wHour = WORD(rest / 3600);
  out->wMinute = WORD(rest / 60 % 60);
  out->wSecond = WORD(rest % 60);
  out->wMilliseconds = WORD(v % kIntervalsPerSecond / 10000);
  return TRUE;
}

time_t CurrentTimeT() {
  ZoneState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  // Read under the mutex, so a clock fixed by a test is seen by every caller.
  return st.clockFixed ? st.fixedNow : time(nullptr);
}

void GetSystemTimeAsFileTime(FILETIME* out) {
  uint64_t v =
      uint64_t(int64_t(CurrentTimeT()) + (-kDays1601) * 86400) * uint64_t(kIntervalsPerSecond);
  out->dwLowDateTime = DWORD(v);
  out->dwHighDateTime = DWORD(v >> 32);
}

void GetSystemTime(SYSTEMTIME* out) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // The milliseconds therefore always come out 0.
  FileTimeToSystemTime(&ft, out);
}

bool InjectTimeZoneRule(const std::string& rule) {
  TIME_ZONE_INFORMATION z;
  // Parsed before locking; a rule that fails to parse leaves the state unchanged.
  if (!ParsePosixTimeZone(rule, &z)) return false;
  ZoneState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  st.injected = true;
  st.injectedError = 0;
  st.injectedZone = z;
  ++st.generation;
  return true;
}

// With a non-zero error, each later GetTimeZoneInformation fails with that error.
void InjectTimeZoneFailure(DWORD error) {
  ZoneState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  st.injected = true;
  st.injectedError = error;
  ++st.generation;
}

// Clears only the injection; the file cache is kept.
void ResetTimeZoneInjection() {
  ZoneState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  st.injected = false;
  st.injectedError = 0;
  ++st.generation;
}

unsigned TimeZoneGeneration() {
  ZoneState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  return st.generation;
}

// Affects CurrentTimeT and everything built on it, including the daylight decision in
// GetTimeZoneInformation.
void SetClockForTesting(time_t now) {
  ZoneState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  st.clockFixed = true;
  st.fixedNow = now;
}

// Restores time() as the clock, while fixedNow keeps its last value.
void ResetClockForTesting() {
  ZoneState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  st.clockFixed = false;
}
