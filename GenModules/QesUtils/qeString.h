#ifndef QESUTILS_QESTRING_H_
#define QESUTILS_QESTRING_H_

// The library's string: a standard string with an optional owned locale.
// The locale decides collation, classification, the decimal point of number
// text and, when asked for, case conversion; a string without one uses the
// default locale. Strings of different locales are never equal, and
// ordering them is refused (code 4).

#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "QesUtils/QesStrFunc.h"

class qeString : public std::string {
 public:
  qeString() = default;
  qeString(const qeString& other);
  qeString(const std::string& text) : std::string(text) {}
  qeString(const char* text) : std::string(text) {}
  qeString(const std::locale& loc, const std::string& text);
  explicit qeString(char c) : std::string(1, c) {}
  qeString(const std::locale& loc, char c);
  // Number text in the given radix; the signed types with a sign.
  qeString(const std::locale& loc, short value, short radix);
  qeString(const std::locale& loc, int value, short radix);
  qeString(const std::locale& loc, long value, short radix);
  qeString(const std::locale& loc, unsigned int value, short radix);
  qeString(const std::locale& loc, unsigned long value, short radix);
  // SetNumber(value, precision) in the given locale.
  qeString(const std::locale& loc, double value, short precision);
  virtual ~qeString();

  // A copy of *loc becomes the own locale; null drops it.
  void SetLocale(const std::locale* loc);
  // The own locale, or the default one.
  std::locale GetLocale() const;
  // Makes loc the own locale and returns the locale the string had.
  std::locale ExchangeLocale(const std::locale& loc);
  // Null when the string has no locale of its own.
  const std::locale* OwnLocale() const { return locale_.get(); }

  // Takes the text up to its first zero character and the other's locale
  // (or none).
  qeString& operator=(const qeString& other);
  qeString& operator=(const std::string& text);
  qeString& operator=(const char* text);
  qeString& operator=(char c);
  // One character of code 1 or 0.
  qeString& operator=(bool value);

  qeString& operator+=(const qeString& text);
  qeString& operator+=(const std::string& text);
  qeString& operator+=(const char* text);
  qeString& operator+=(char c);
  qeString& operator+=(short value);
  qeString& operator+=(unsigned short value);
  qeString& operator+=(int value);
  qeString& operator+=(unsigned int value);
  qeString& operator+=(long value);
  qeString& operator+=(unsigned long value);
  qeString& operator+=(long long value);
  qeString& operator+=(unsigned long long value);
  // Up to 15 significant digits, '.' as the decimal point.
  qeString& operator+=(double value);

  qeString& SetNumber(int value, int radix);
  qeString& SetNumber(long value, int radix);
  qeString& SetNumber(unsigned long value, int radix);
  // With an own locale its decimal point, else '.'.
  qeString& SetNumber(double value, int precision);

  qeString& Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  qeString& AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // Case of a range; without useLocale only a-z and A-Z change. A count of 0
  // does nothing, whatever the start.
  qeString& MakeUpper(unsigned pos = 0, unsigned count = kToEnd, bool useLocale = false);
  qeString& MakeLower(unsigned pos = 0, unsigned count = kToEnd, bool useLocale = false);
  qeString GetUpper(unsigned pos = 0, unsigned count = kToEnd, bool useLocale = false) const;
  qeString GetLower(unsigned pos = 0, unsigned count = kToEnd, bool useLocale = false) const;
  static std::string& UpperInPlace(std::string& s, unsigned pos = 0, unsigned count = kToEnd);
  static std::string LowerCopy(const std::string& s, unsigned pos = 0, unsigned count = kToEnd);
  // Through the locale's character-type facet (a null locale: the default).
  static std::string UpperCopyByLocale(const std::string& s, const std::locale* loc,
                                       unsigned pos = 0, unsigned count = kToEnd);
  static std::string LowerCopyByLocale(const std::string& s, const std::locale* loc,
                                       unsigned pos = 0, unsigned count = kToEnd);
  static char ToUpperChar(char c, const std::locale* loc);
  static char ToLowerChar(char c, const std::locale* loc);

  // Index in this string, or -1; ignoreCase upper-cases both sides with the
  // string's locale.
  int Find(const std::string& s, unsigned pos = 0, bool ignoreCase = false) const;
  int RFind(const std::string& s, unsigned pos = kToEnd, bool ignoreCase = false) const;
  int FindWord(const std::string& word, unsigned pos = 0, unsigned len = kToEnd) const;
  int RFindWord(const std::string& word, unsigned pos = kToEnd, unsigned len = kToEnd) const;
  int Count(char c) const;
  int Count(const std::string& sub) const;

  // Trims: the non-const forms change the string, the const forms return a
  // trimmed copy with the same locale.
  qeString& TrimLeft(char c = ' ');
  qeString& TrimRight(char c = ' ');
  qeString& Trim(char c = ' ');
  qeString TrimLeft(char c = ' ') const;
  qeString TrimRight(char c = ' ') const;
  qeString Trim(char c = ' ') const;
  qeString& TrimLeftAny(const std::string& set);
  qeString& TrimRightAny(const std::string& set);
  qeString& TrimAny(const std::string& set);
  qeString TrimLeftAny(const std::string& set) const;
  qeString TrimRightAny(const std::string& set) const;
  qeString TrimAny(const std::string& set) const;
  qeString& TrimStrLeft(const std::string& part);
  qeString& TrimStrRight(const std::string& part);
  qeString& TrimStr(const std::string& part);
  qeString TrimStrLeft(const std::string& part) const;
  qeString TrimStrRight(const std::string& part) const;
  qeString TrimStr(const std::string& part) const;
  // Whole copies of any of the parts, until none is left at that end.
  qeString& TrimStrLeftAny(const std::vector<std::string>& parts);
  qeString& TrimStrRightAny(const std::vector<std::string>& parts);
  qeString& TrimStrAny(const std::vector<std::string>& parts);
  qeString TrimStrLeftAny(const std::vector<std::string>& parts) const;
  qeString TrimStrRightAny(const std::vector<std::string>& parts) const;
  qeString TrimStrAny(const std::vector<std::string>& parts) const;

  // Replaces the occurrences of find that lie wholly inside the range; the
  // text around the range is kept, and so is the locale.
  qeString& Replace(const std::string& find, const char* with, unsigned pos = 0,
                    unsigned count = kToEnd, bool ignoreCase = false);
  qeString Replace(const std::string& find, const char* with, unsigned pos = 0,
                   unsigned count = kToEnd, bool ignoreCase = false) const;
  qeString& Remove(const std::string& find, unsigned pos = 0, unsigned count = kToEnd);
  qeString Remove(const std::string& find, unsigned pos = 0, unsigned count = kToEnd) const;
  // The same over the backward range [pos - count, pos), searched from its
  // end; the whole string with those occurrences replaced.
  qeString ReplaceBackward(const std::string& find, const char* with, unsigned pos = kToEnd,
                           unsigned count = kToEnd, bool ignoreCase = false) const;
  qeString RemoveBackward(const std::string& find, unsigned pos = kToEnd,
                          unsigned count = kToEnd) const;
  // Not available: they raise code 5.
  qeString& ReplaceChar(char find, char with, unsigned pos, unsigned count, int n, bool ignoreCase);
  qeString ReplaceChar(char find, char with, unsigned pos, unsigned count, int n,
                       bool ignoreCase) const;
  qeString& ReplaceCharBackward(char find, char with, unsigned pos, unsigned count, int n,
                                bool ignoreCase);
  qeString ReplaceCharBackward(char find, char with, unsigned pos, unsigned count, int n,
                               bool ignoreCase) const;

  // The range rules of the library on this string's text.
  void CheckPos(unsigned pos, unsigned& count) const;
  void CheckPosBack(unsigned& pos, unsigned& count) const;
  const char* CheckIterators(const char* first, const char* last) const;

 private:
  qeString& ConvertCase(unsigned pos, unsigned count, bool useLocale, bool upper);
  qeString Copy(const std::string& text) const;
  qeString ReplaceImpl(const std::string& find, const char* with, unsigned pos, unsigned count,
                       bool ignoreCase) const;

  std::unique_ptr<std::locale> locale_;
};

bool operator==(const qeString& a, const qeString& b);
bool operator<(const qeString& a, const qeString& b);
bool operator>(const qeString& a, const qeString& b);
bool operator==(const qeString& a, const char* b);
bool operator<(const qeString& a, const char* b);
bool operator>(const qeString& a, const char* b);
bool operator!=(const qeString& a, const char* b);
bool operator!=(const char* a, const qeString& b);
// Against a plain standard string the bytes compare, as for two standard
// strings; without these the comparison would be ambiguous.
bool operator==(const qeString& a, const std::string& b);
bool operator==(const std::string& a, const qeString& b);
bool operator!=(const qeString& a, const std::string& b);
bool operator!=(const std::string& a, const qeString& b);

// Collation by loc (the default locale when null); an empty text sorts first.
int CollateCompare(const std::string& a, const std::string& b, const std::locale* loc,
                   bool ignoreCase);

#endif  // QESUTILS_QESTRING_H_
