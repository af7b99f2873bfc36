#ifndef QESUTILS_QESNUMFORMAT_H_
#define QESUTILS_QESNUMFORMAT_H_

// Number formats per locale and the conversions between numbers and text.
//
// Number text never has an exponent: doubles are written with fixed
// decimals or up to 15 significant digits and expanded to plain digits. The
// process stays in the classic locale, so the default format is '.', ','
// and "3"; other separators apply only where a locale is named.

#include <locale>
#include <string>

// One half of a number format; default-constructed it is all empty.
struct QesNumPart {
  char decimalPoint = '\0';
  char thousandsSeparator = '\0';
  std::string grouping;
};

// The number format of one locale.
struct QesNumFormat {
  QesNumPart numeric;
  QesNumPart monetary;
  std::string trueName;
  std::string falseName;
  std::string positiveSign;
  std::string negativeSign;

  // 0: numeric part and truth names; 1: monetary part and signs; 2: both.
  void SetDefaults(int which);
};

// The cached record of a locale name; "C" is the classic format. A name
// that no installed locale matches stands for the user's default locale,
// and failing that for "C". Records stay valid for the rest of the run.
const QesNumFormat* GetNumFormat(const char* localeName, bool throwOnError);
// The record of a standard locale's name; a null loc means the locale named
// `name` (the default locale when name is empty). Reads never throw, except
// the standard library's error for an unknown name.
const QesNumFormat* GetNumFormat(const std::locale* loc, const char* name);
// The language name of the user's (or system's) default locale: "hu" with
// iso639, else "HUN".
std::string GetLocaleName(bool user, bool iso639, bool throwOnError);

// decimals >= 0 writes that many decimals when |x| >= 1, that many
// significant digits below 1; a negative count writes up to 15 significant
// digits without trailing zeros. More than 15 significant digits raise code
// 10, infinities code 10 and 11; NaN and denormals are written as 0.
std::string ToString(double x, int decimals, char decimalPoint);
std::string ToString(double x, int decimals, const std::locale* loc, bool monetary);

// decimals > 0 pads with zeros to at least that many decimals, 0 cuts at the
// point, a negative count leaves the text as it is.
std::string PadDecimals(const std::string& text, int decimals, char decimalPoint);
std::string PadDecimals(const std::string& text, int decimals, const std::locale* loc,
                        bool monetary);
std::string PadDecimals(const std::string& text, int decimals);

// Text to number: decimalSep is read as the decimal point; *decimals gets
// the count of characters behind it. Text that is no number gives 0.
double ToDouble(const std::string& text, const std::string& decimalSep, int* decimals);
// Keeps a literal separator such as "," from choosing the bool form.
double ToDouble(const std::string& text, const char* decimalSep, int* decimals);
double ToDouble(const std::string& text, const std::locale* loc, bool monetary, int* decimals);
double ToDouble(const std::string& text, bool monetary, int* decimals = nullptr);
// The same, with *consumed the characters used and *sepPos the index of the
// separator (0 without one).
double ToDouble(const std::string& text, short* consumed, const std::string& decimalSep,
                int* sepPos);
double ToDouble(const std::string& text, short* consumed, const char* decimalSep, int* sepPos);
double ToDouble(const std::string& text, short* consumed, const std::locale* loc, bool monetary,
                int* sepPos);
double ToDouble(const std::string& text, short* consumed, bool monetary, int* sepPos);

// The integer part ("0" when the text starts with the point); *fraction the
// digits behind the point.
std::string SplitDecimal(const std::string& text, std::string* fraction);

// Base-10 parsers with the 32-bit range of the platform's long: values
// beyond it give the nearest limit (the unsigned forms wrap a minus sign).
int ToInt(const std::string& s, short* consumed);
long ToLong(const std::string& s, short* consumed);
unsigned ToUInt(const std::string& s, short* consumed);
unsigned long ToULong(const std::string& s, short* consumed);
long ToLong(const std::string& s);
// Upper-case digits only; the value wraps in 32 bits.
int HexToInt(const char* s);
int OctToInt(const char* s);

// Between plain decimal text and exponent form ("123.45" <-> "1.2345e+2").
// Malformed text raises code 13, and so does an exponent beyond any double's
// (over 400). FromScientific keeps a leading sign in front of the expanded digits.
std::string ToScientific(const std::string& text, char decimalPoint, const std::locale* classLoc);
std::string ToScientific(const std::string& text, const std::locale* loc, bool monetary);
std::string FromScientific(const std::string& text, char decimalPoint, const std::locale* classLoc);
std::string FromScientific(const std::string& text, const std::locale* loc, bool monetary);

#endif  // QESUTILS_QESNUMFORMAT_H_
