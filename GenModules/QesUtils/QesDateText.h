#ifndef QESUTILS_QESDATETEXT_H_
#define QESUTILS_QESDATETEXT_H_

#include <ctime>
#include <string>

#include "QesUtils/QesDateDataType.h"

// Date text by strftime-like formats: "%" with an optional "#" (no leading
// zeros; the alternative form of c, x, X and p) and one letter. Names,
// designators and locale formats come from the user default locale.
namespace qesDate {

// Appends nothing for a null or empty format and leaves out unchanged when
// nothing was produced. Time directives produce nothing for a value that is
// not a QesDateTimeDataType. Unknown directives are dropped; a "%" or "%#" at
// the end of the format ends it.
void FormatDateText(const QesDateDataType& value, const char* format, std::string* out,
                    bool throwOnError);

// Reads the numeric fields named by the format (Y y m d H M S, "#" for
// variable width); other directives skip one character, and literal format
// characters skip as many characters of the text without comparing them.
// Fields the format does not name keep the caller's values; nothing is
// validated. Two-digit years: up to 35 are 20xx, from 36 on 19xx.
// A null text raises 651, a null format 659 (with throwOnError; else false).
bool ParseDateText(const char* text, const char* format, short* y, short* m, short* d, short* h,
                   short* mi, short* s, bool throwOnError, const char** end);
bool ParseDateText(const char* text, const char* format, short* y, short* m, short* d,
                   bool throwOnError, const char** end);

std::string FormatDateWith(const QesDateDataType& value, const std::string& format, bool checkDate,
                           bool throwOnError);
std::string FormatDateWith(short y, short m, short d, const std::string& format, bool validate,
                           bool throwOnError);
std::string FormatDateTimeWith(const QesDateTimeDataType& value, const std::string& format,
                               bool check, bool throwOnError);
std::string FormatDateTimeWith(short y, short m, short d, short h, short mi, short s,
                               const std::string& format, bool validate, bool throwOnError);
std::string FormatTm(const struct tm* value, const std::string& format, bool check,
                     bool throwOnError);

std::string FormatDateDefault(const QesDateDataType& value, bool longFormat, bool checkDate,
                              bool throwOnError);
std::string FormatTimeDefault(const QesDateTimeDataType& value, bool longFormat, bool check,
                              bool throwOnError);
std::string FormatDateTimeDefault(const QesDateTimeDataType& value, bool longTime, bool longDate,
                                  bool check, bool throwOnError);
std::string FormatDatePartDefault(const QesDateDataType& value, int mask, bool longFormat,
                                  bool checkDate, bool throwOnError);
std::string FormatTimePartDefault(const QesDateTimeDataType& value, int mask, bool longFormat,
                                  bool check, bool throwOnError);
std::string FormatDateTimePartDefault(const QesDateTimeDataType& value, int mask, bool longTime,
                                      bool longDate, bool check, bool throwOnError);

}  // namespace qesDate

#endif  // QESUTILS_QESDATETEXT_H_
