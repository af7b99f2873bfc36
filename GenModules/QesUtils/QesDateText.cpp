/*
 * Turns date values into text through strftime-like directives and reads numeric fields back out
 * of text. FormatDateText scans the format for '%', copies the literal text between directives and
 * passes each directive letter to Directive. Directive appends numbers or locale names, and for c,
 * x, X, D, r and T it formats a whole sub-format recursively through FormatDateText. ParseDateText
 * walks a format the same way but only moves a position through the text, reading digits with
 * ReadNumber. The wrappers return "" for null values, can validate before formatting, and the
 * *Default ones take their format from the user default locale.
 */
#include "QesUtils/QesDateText.h"

#include <cstdio>
#include <cstring>

#include "QesUtils/QesDateLocale.h"
#include "QesUtils/QesDateUtils.h"
#include "QesUtils/QesDateWin.h"

namespace qesDate {

namespace {

// With plain set, the number is printed without padding. Otherwise zeroPadded is used: day 5 with
// "%02d" gives "05", and with plain it gives "5".
void AppendNumber(std::string* out, const char* zeroPadded, bool plain, int value) {
  char buf[32];
  snprintf(buf, sizeof(buf), plain ? "%d" : zeroPadded, value);
  out->append(buf);
}

// Formats into a fresh string and appends it. FormatDateText replaces its output rather than
// appending, so writing straight into out would lose the text collected so far.
void AppendFormatted(const QesDateDataType& value, const std::string& format, std::string* out,
                     bool throwOnError) {
  std::string part;
  FormatDateText(value, format.c_str(), &part, throwOnError);
  out->append(part);
}

bool ZoneIsDaylight(const QesDateDataType& value, const QesDateTimeDataType* dt,
                    bool throwOnError) {
  const TimeZoneRecord& zone = GetTimeZoneRecord();
  // A date-time is checked with its time of day. A plain date is checked by the date-only
  // overload.
  if (dt) return IsDaylightTime(*dt, zone, false, throwOnError);
  return IsDaylightTime(value, zone, throwOnError);
}

// One directive letter c (with the "#" flag alt) of value into out.
void Directive(const QesDateDataType& value, char c, bool alt, std::string* out,
               bool throwOnError) {
  // The cast decides whether time fields exist. For a plain QesDateDataType, hh, mm and ss stay 0,
  // and H, I, M, S and p produce nothing.
  const QesDateTimeDataType* dt = dynamic_cast<const QesDateTimeDataType*>(&value);
  const int y = PackedHigh(value.date), m = PackedMid(value.date), d = PackedLow(value.date);
  const int hh = dt ? PackedHigh(dt->time) : 0, mm = dt ? PackedMid(dt->time) : 0,
            ss = dt ? PackedLow(dt->time) : 0;
  switch (c) {
    case 'a': out->append(GetDayName(value, false)); break;
    case 'A': out->append(GetDayName(value, true)); break;
    case 'b':
    case 'h': out->append(GetMonthName(value, false)); break;
    case 'B': out->append(GetMonthName(value, true)); break;
    case 'c': {
      // c joins the locale's date format (long with "#", short without) and its long time format
      // with a space, then formats that recursively.
      const DateLocaleInfo& info = GetDefaultDateLocale(true, throwOnError);
      AppendFormatted(
          value, (alt ? info.longDateFormat : info.shortDateFormat) + " " + info.longTimeFormat,
          out, throwOnError);
      break;
    }
    // Century is the integer quotient of the year: 2024 gives 20, printed as "20".
    case 'C': AppendNumber(out, "%02d", alt, y / 100); break;
    case 'd': AppendNumber(out, "%02d", alt, d); break;
    case 'D': AppendFormatted(value, "%m/%d/%y", out, true); break;
    case 'e': AppendNumber(out, "%d", true, d); break;
    case 'H':
      if (dt) AppendNumber(out, "%02d", alt, hh);
      break;
    case 'I':
      // This is the 12-hour clock. Hours 0 and 12 print as 12 and hour 13 prints as 1, so "%I" at
      // 00:15 gives "12".
      if (dt) AppendNumber(out, "%02d", alt, hh % 12 == 0 ? 12 : hh % 12);
      break;
    case 'j': AppendNumber(out, "%03d", alt, DayOfYear(value)); break;
    case 'm': AppendNumber(out, "%02d", alt, m); break;
    case 'M':
      if (dt) AppendNumber(out, "%02d", alt, mm);
      break;
    case 'n': out->push_back('\n'); break;
    case 'p':
      if (dt) {
        const DateLocaleInfo& info = GetDefaultDateLocale(true, throwOnError);
        // Hours 0 to 11 take the first designator and 12 to 23 the second. With "#", only its
        // first letters are used.
        int which = hh < 12 ? 0 : 1;
        out->append(alt ? info.ampmLetters[which] : info.ampm[which]);
      }
      break;
    case 'r': AppendFormatted(value, "%I:%M:%S %p", out, throwOnError); break;
    case 'S':
      if (dt) AppendNumber(out, "%02d", alt, ss);
      break;
    case 't': out->push_back('\t'); break;
    case 'T': AppendFormatted(value, "%H:%M:%S", out, throwOnError); break;
    // Unlike most directives, u and e always print unpadded.
    case 'u': AppendNumber(out, "%d", true, GetDayOfWeek(value, 0)); break;
    case 'U': AppendNumber(out, "%02d", alt, WeekOfYear(value, 2, 1)); break;
    case 'w': AppendNumber(out, "%02d", alt, GetDayOfWeek(value, 1) - 1); break;
    case 'W': AppendNumber(out, "%02d", alt, WeekOfYear(value, 2, 0)); break;
    case 'x': {
      const DateLocaleInfo& info = GetDefaultDateLocale(true, throwOnError);
      AppendFormatted(value, alt ? info.longDateFormat : info.shortDateFormat, out, throwOnError);
      break;
    }
    case 'X': {
      const DateLocaleInfo& info = GetDefaultDateLocale(true, throwOnError);
      // With "#", X uses the short time format. Without it, X uses the long one.
      AppendFormatted(value, alt ? info.shortTimeFormat : info.longTimeFormat, out, throwOnError);
      break;
    }
    case 'y': AppendNumber(out, "%02d", alt, y % 100); break;
    case 'Y': AppendNumber(out, "%04d", alt, y); break;
    case 'z': {
      // The zone data is loaded before the record is read, because the record is used straight
      // after.
      EnsureTimeZone(throwOnError);
      const TimeZoneRecord& zone = GetTimeZoneRecord();
      out->append(ZoneIsDaylight(value, dt, throwOnError) ? zone.daylightName : zone.standardName);
      break;
    }
    case '%': out->push_back('%'); break;
    default: break;  // unknown directives are dropped
  }
}

// Reads a number of at most width digits (exactly width unless variable) at
// text[q]; false when the characters are not digits.
bool ReadNumber(const char* text, size_t length, size_t q, size_t width, bool variable, short* out,
                size_t* pos) {
  // In variable mode the width shrinks to the run of digits actually present, capped at the given
  // width. With no digit at q, nothing is read, 0 is stored and the position stays at q.
  if (variable) {
    size_t n = 0;
    while (n < width && q + n < length && text[q + n] >= '0' && text[q + n] <= '9') ++n;
    width = n;
  }
  // Eleven or more digits could overflow the int accumulator, so such widths are refused.
  if (width >= 11) return false;
  int value = 0;
  for (size_t i = 0; i < width; ++i) {
    // In fixed mode, a text that ends early or holds a non-digit inside the width fails the whole
    // read.
    if (q + i >= length || text[q + i] < '0' || text[q + i] > '9') return false;
    value = value * 10 + (text[q + i] - '0');
  }
  *out = short(value);
  *pos = q + width;
  return true;
}

}  // namespace

void FormatDateText(const QesDateDataType& value, const char* format, std::string* out,
                    bool throwOnError) {
  // Nothing in *out is touched for a null or empty format.
  if (format == nullptr || *format == '\0') return;
  std::string collected;
  const char* anchor = format;
  for (const char* p = strchr(anchor, '%'); p; p = strchr(anchor, '%')) {
    collected.append(anchor, p);
    const char* letter = p + 1;
    bool alt = false;
    // Each "#" toggles the flag, so "%#d" is unpadded and "%##d" is padded again.
    for (; *letter == '#'; ++letter) alt = !alt;
    // A trailing "%" or "%#" ends the format. Setting anchor to the terminator makes the final
    // append add nothing.
    if (*letter == '\0') {
      anchor = letter;
      break;
    }
    Directive(value, *letter, alt, &collected, throwOnError);
    // Scanning resumes after the letter. Text between directives is copied on the next turn of the
    // loop or by the final append.
    anchor = letter + 1;
  }
  collected.append(anchor);
  // *out is replaced, not appended to. It is left as it was only when the whole result is empty.
  if (!collected.empty()) *out = collected;
}

bool ParseDateText(const char* text, const char* format, short* y, short* m, short* d, short* h,
                   short* mi, short* s, bool throwOnError, const char** end) {
  if (text == nullptr) {
    if (throwOnError) throw QesExceptDateTime(651, StrVector(), nullptr);
    return false;
  }
  if (format == nullptr) {
    if (throwOnError) throw QesExceptDateTime(659, StrVector(), nullptr);
    return false;
  }
  // pos is the next unread character of text. anchor is the first format character after the last
  // directive handled.
  const size_t textLength = strlen(text), formatLength = strlen(format);
  size_t pos = 0, anchor = 0;
  bool flag = false;
  const char* found = strchr(format, '%');
  while (found) {
    size_t p = size_t(found - format);
    // Literal format characters skip as many text characters, unread.
    size_t q = pos + (p - anchor);
    // The text running out before a directive, or a '%' as the last format character, makes the
    // parse fail without raising. For example, "12/05" with "%m/%d/%Y" fails at %Y.
    if (q >= textLength || p + 1 >= formatLength) return false;
    char c = format[p + 1];
    // A "#" after '%' toggles the flag and moves found onto the '#' itself. On the next turn that
    // '#' plays the part of the '%', format[p + 1] is the letter, and no text is skipped because p
    // equals anchor.
    if (c == '#') {
      flag = !flag;
      anchor = p + 1;
      pos = q;
      found = format + p + 1;
      continue;
    }
    bool ok = true;
    switch (c) {
      case 'Y': ok = ReadNumber(text, textLength, q, 4, flag, y, &pos); break;
      case 'y':
        ok = ReadNumber(text, textLength, q, 2, flag, y, &pos);
        // Two-digit years pivot at 35: "35" becomes 2035 and "36" becomes 1936.
        if (ok) *y = short(*y + (*y <= 35 ? 2000 : 1900));
        break;
      case 'm': ok = ReadNumber(text, textLength, q, 2, flag, m, &pos); break;
      case 'd': ok = ReadNumber(text, textLength, q, 2, flag, d, &pos); break;
      case 'H': ok = ReadNumber(text, textLength, q, 2, flag, h, &pos); break;
      case 'M': ok = ReadNumber(text, textLength, q, 2, flag, mi, &pos); break;
      case 'S': ok = ReadNumber(text, textLength, q, 2, flag, s, &pos); break;
      // Any other letter, including '%', consumes exactly one text character without checking it.
      default: pos = q + 1; break;
    }
    if (!ok) return false;
    // The "#" flag applies to one directive only.
    flag = false;
    // Worked trace of "12/05/2020" with "%m/%d/%Y": m reads 12 and pos becomes 2. Then q = 2 + (3
    // − 2) = 3 skips the '/', d reads 05 and pos becomes 5. Finally q = 6 and Y reads 2020.
    anchor = p + 2;
    found = strchr(format + anchor, '%');
  }
  // *end is set only on success. It points just past the last character consumed.
  if (end) *end = text + pos;
  return true;
}

bool ParseDateText(const char* text, const char* format, short* y, short* m, short* d,
                   bool throwOnError, const char** end) {
  // The time fields are read into locals that are thrown away, so a format with H, M or S still
  // parses.
  short h = 0, mi = 0, s = 0;
  return ParseDateText(text, format, y, m, d, &h, &mi, &s, throwOnError, end);
}

std::string FormatDateWith(const QesDateDataType& value, const std::string& format, bool checkDate,
                           bool throwOnError) {
  // A null date gives "" before any validation. An empty result therefore cannot be told apart
  // from a null input.
  if (IsNullDate(value)) return std::string();
  if (checkDate && !IsValidDatePacked(value.date, throwOnError)) return std::string();
  std::string out;
  FormatDateText(value, format.c_str(), &out, throwOnError);
  return out;
}

std::string FormatDateWith(short y, short m, short d, const std::string& format, bool validate,
                           bool throwOnError) {
  QesDateDataType value;
  // The parts are validated while the value is built, so the formatting call skips the date check.
  if (!SetDate(value, y, m, d, validate, throwOnError)) return std::string();
  return FormatDateWith(value, format, false, throwOnError);
}

std::string FormatDateTimeWith(const QesDateTimeDataType& value, const std::string& format,
                               bool check, bool throwOnError) {
  if (IsNullDateTime(value)) return std::string();
  // The time is checked here and the date by FormatDateWith through the same flag. Either failing
  // gives "".
  if (check && !IsValidTimePacked(value.time, throwOnError)) return std::string();
  return FormatDateWith(value, format, check, throwOnError);
}

std::string FormatDateTimeWith(short y, short m, short d, short h, short mi, short s,
                               const std::string& format, bool validate, bool throwOnError) {
  QesDateTimeDataType value;
  if (!SetDate(value, y, m, d, validate, throwOnError) ||
      !SetTime(value, h, mi, s, true, throwOnError))
    return std::string();
  return FormatDateTimeWith(value, format, true, true);
}

std::string FormatTm(const struct tm* value, const std::string& format, bool check,
                     bool throwOnError) {
  return FormatDateTimeWith(DateTimeFromTm(value), format, check, throwOnError);
}

std::string FormatDateDefault(const QesDateDataType& value, bool longFormat, bool checkDate,
                              bool throwOnError) {
  return FormatDateWith(value, GetDefaultDateFormat(longFormat), checkDate, throwOnError);
}

std::string FormatTimeDefault(const QesDateTimeDataType& value, bool longFormat, bool check,
                              bool throwOnError) {
  return FormatDateTimeWith(value, GetDefaultTimeFormat(longFormat), check, throwOnError);
}

std::string FormatDateTimeDefault(const QesDateTimeDataType& value, bool longTime, bool longDate,
                                  bool check, bool throwOnError) {
  return FormatDateTimeWith(value, GetDefaultDateTimeFormat(longTime, longDate), check,
                            throwOnError);
}

std::string FormatDatePartDefault(const QesDateDataType& value, int mask, bool longFormat,
                                  bool checkDate, bool throwOnError) {
  return FormatDateWith(value, GetDefaultDatePartFormat(mask, longFormat), checkDate, throwOnError);
}

std::string FormatTimePartDefault(const QesDateTimeDataType& value, int mask, bool longFormat,
                                  bool check, bool throwOnError) {
  return FormatDateTimeWith(value, GetDefaultTimePartFormat(mask, longFormat), check, throwOnError);
}

std::string FormatDateTimePartDefault(const QesDateTimeDataType& value, int mask, bool longTime,
                                      bool longDate, bool check, bool throwOnError) {
  return FormatDateTimeWith(value, GetDefaultDateTimePartFormat(mask, longTime, longDate), check,
                            throwOnError);
}

}  // namespace qesDate
