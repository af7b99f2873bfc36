#ifndef QESUTILS_QESDATELOCALE_H_
#define QESUTILS_QESDATELOCALE_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/wintypes.h"

// The date texts and layouts of a locale, read once per locale from the
// platform's locale table, and the conversions between the locale's pictures
// ("MM/dd/yy") and the library's formats ("%m/%d/%y").
namespace qesDate {

struct DateLocaleInfo {
  std::string name;
  std::string abbrevDayNames[7];  // Monday first
  std::string dayNames[7];
  std::string abbrevMonthNames[12];
  std::string monthNames[12];
  std::string ampmLetters[2];  // the first letters of the designators
  std::string ampm[2];
  bool ampmFirst = false;  // the designator precedes the time
  std::string dateSeparator;
  std::string timeSeparator;
  std::string shortDatePicture, shortDateFormat;
  std::string longDatePicture, longDateFormat;
  std::string yearMonthPicture, yearMonthFormat;
  std::string shortTimePicture, shortTimeFormat;
  std::string longTimePicture, longTimeFormat;
  int16_t firstDayOfWeek = 1;  // 1 Monday .. 7 Sunday
  int32_t firstWeekRule = 2;
};

// Records by locale id; the "C" record is kept under 0.
std::map<int, DateLocaleInfo>& GetDateLocaleCache();

// A record is cached only once it is filled: a lookup that raised leaves
// nothing behind and the next request reads the locale again.
DateLocaleInfo& GetDateLocale(LCID id, bool throwOnError);
DateLocaleInfo& GetDefaultDateLocale(bool user, bool throwOnError);
// "" is the user default, "C" the English fallback; an unknown name raises 13
// with throwOnError, else gives the user default.
DateLocaleInfo& GetDateLocaleByName(const std::string& name, bool throwOnError);
DateLocaleInfo& FillDateLocale(DateLocaleInfo& info, LCID id, bool throwOnError);
DateLocaleInfo& FillCDateLocale(DateLocaleInfo& info);
DWORD GetLocaleShort(LCID id, LCTYPE item, short* out, bool throwOnError);
DWORD GetLocaleBool(LCID id, LCTYPE item, bool* out, bool throwOnError);

// Field bits of the picture tokens.
enum DateFieldMask : int {
  kYearField = 1,
  kMonthField = 2,
  kDayField = 4,
  kHourField = 8,
  kMinuteField = 16,
  kSecondField = 32,
  kAmPmField = 64,
  kDateFields = 7,
  kTimeFields = 0x78,
};

struct PictureToken {
  std::string picture;
  std::string format;
  int16_t mask;
};
enum class TokenColumn { kPicture, kFormat };

// The twenty rows, longest token of each letter first (the match order).
const std::vector<PictureToken>& GetPictureTokens();
void BuildPictureTokens();

// Text in single quotes is literal in a picture ('' is one quote, inside and
// outside quotes); a literal '%' is "%%" in a format. Conversions keep
// literal text literal in both directions: PictureToFormat unquotes it and
// FormatToPicture quotes runs of letters and doubles quotes.
std::string ConvertByTokenTable(const std::string& text, TokenColumn from, TokenColumn to);
std::string PictureToFormat(const std::string& picture);
std::string FormatToPicture(const std::string& format);
// The plain token replacement over any table of pairs, without quoting rules.
std::string ReplaceByPairs(const std::vector<std::pair<std::string, std::string>>& table,
                           const std::string& text, bool fromFirst, bool toFirst);
// Cuts a picture (or a format) down to the fields of mask, keeping the
// separators between kept fields and, with keepTrailing, the one after the
// last kept field; blanks are trimmed from both ends.
std::string FilterPicture(int mask, const std::string& text, bool formatColumn, bool keepTrailing);
std::string JoinWithSpace(const std::string& a, const std::string& b);

// Formats of the user default locale; never raise.
std::string GetDefaultDateFormat(bool longFormat);
std::string GetDefaultTimeFormat(bool longFormat);
std::string GetDefaultDateTimeFormat(bool longTime, bool longDate);
std::string GetDefaultDatePartFormat(int mask, bool longFormat);
std::string GetDefaultTimePartFormat(int mask, bool longFormat);
std::string GetDefaultDateTimePartFormat(int mask, bool longTime, bool longDate);

// Pictures of the user (true) or system default locale, or of a named locale;
// here the flags mean short.
std::string GetDatePicture(bool user, bool shortForm, bool throwOnError);
std::string GetTimePicture(bool user, bool shortForm, bool throwOnError);
std::string GetDateTimePicture(bool user, bool shortTime, bool shortDate, bool throwOnError);
std::string GetDatePartPicture(int mask, bool user, bool shortForm, bool throwOnError);
std::string GetTimePartPicture(int mask, bool user, bool shortForm, bool throwOnError);
std::string GetDateTimePartPicture(int mask, bool user, bool shortTime, bool shortDate,
                                   bool throwOnError);
std::string GetDatePictureByName(const std::string& name, bool shortForm, bool throwOnError);
std::string GetTimePictureByName(const std::string& name, bool shortForm, bool throwOnError);
std::string GetDateTimePictureByName(const std::string& name, bool shortTime, bool shortDate,
                                     bool throwOnError);
std::string GetDatePartPictureByName(int mask, const std::string& name, bool shortForm,
                                     bool throwOnError);
std::string GetTimePartPictureByName(int mask, const std::string& name, bool shortForm,
                                     bool throwOnError);
std::string GetDateTimePartPictureByName(int mask, const std::string& name, bool shortTime,
                                         bool shortDate, bool throwOnError);

}  // namespace qesDate

#endif  // QESUTILS_QESDATELOCALE_H_
