#ifndef QESUTILS_QESSTRFUNC_H_
#define QESUTILS_QESSTRFUNC_H_

// Free functions on single-byte text.
//
// Ranges are a start and a length; kToEnd (all bits set) as a length means
// up to the end. A forward range is [pos, pos + len), a backward range
// [pos - len, pos) with kToEnd as pos meaning the text's size. A start
// beyond the text raises code 10; an over-long length is cut to fit.
//
// Case changes touch only a-z and A-Z: the process never leaves the classic
// locale, and the variants that take a locale upper-case the same way (their
// locale only decides collation and classification).
//
// Character classes are int masks: 1 space, 2 print, 4 cntrl, 8 upper,
// 16 lower, 32 alpha, 64 digit, 96 alnum, 128 punct, 224 graph, 256 xdigit.
// A character is in a mask when it is in any class whose bit is set, so a
// combined mask means "any of these". A null locale means the classic
// classifiers.

#include <cstdarg>
#include <locale>
#include <string>
#include <type_traits>
#include <vector>

class StrVector;

constexpr unsigned kToEnd = unsigned(-1);

enum : int {
  kClassSpace = 1,
  kClassPrint = 2,
  kClassCntrl = 4,
  kClassUpper = 8,
  kClassLower = 16,
  kClassAlpha = 32,
  kClassDigit = 64,
  kClassAlnum = 96,
  kClassPunct = 128,
  kClassGraph = 224,
  kClassXdigit = 256,
};

// Formatting. VFormatAlloc hands a new[] buffer to the caller (delete[]) and
// returns the formatted length.
int VFormatAlloc(const char* fmt, va_list args, char** buffer);
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The prefix must be a string object: with a plain text as the first
// argument, Format("%s", text) would otherwise read "%s" as the prefix.
template <typename S,
          typename = typename std::enable_if<std::is_base_of<std::string, S>::value>::type>
std::string Format(const S& prefix, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

template <typename S, typename>
std::string Format(const S& prefix, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char* buffer = nullptr;
  const int n = VFormatAlloc(fmt, args, &buffer);
  va_end(args);
  std::string r = prefix;
  r.append(buffer, size_t(n));
  delete[] buffer;
  return r;
}

// Splitting appends to out and returns whether out holds anything
// afterwards; an empty text appends nothing and returns false. A separator of
// 0 (or an empty one) never splits. maxLen > 0 wraps every piece into lines
// of at most maxLen characters, preferring a cut at a blank near the limit.
bool Split(const std::string& s, StrVector& out, char separator, bool upper = false,
           unsigned maxLen = 0);
bool Split(const std::string& s, StrVector& out, const std::string& separator, bool upper = false,
           unsigned maxLen = 0);
// Appends each run of class characters that starts inside the range, cut at
// the range's end.
void SplitByClass(const std::string& s, StrVector& out, int mask, unsigned pos = 0,
                  unsigned len = kToEnd, const std::locale* loc = nullptr, bool clear = false);

// An empty text sorts before any other. The byte form gives strcmp's sign;
// the locale form collates (a null locale means the default one).
int Compare(const std::string& a, const std::string& b, bool ignoreCase);
int Compare(const std::string& a, const std::string& b, const std::locale* loc, bool ignoreCase);

int CountChar(const std::string& s, char c);
int CountString(const std::string& s, const std::string& sub);  // non-overlapping
int CountAnyOf(const std::string& s, const std::string& set);

char* ToUpperInPlace(char* s, unsigned pos = 0, unsigned len = kToEnd);
char* ToLowerInPlace(char* s, unsigned pos = 0, unsigned len = kToEnd);
// pos and len as everywhere; a negative len means up to the end.
std::string ToUpper(const std::string& s, int pos = 0, int len = -1);
std::string ToLower(const std::string& s, int pos = 0, int len = -1);
std::string ToUpper(const std::string& s, const std::locale* loc, int pos = 0, int len = -1);
std::string ToLower(const std::string& s, const std::locale* loc, int pos = 0, int len = -1);

// Searches return an index into s, or -1. A word matches only where neither
// neighbour is alphanumeric; with ignoreCase only the range is looked at, so
// the range's edges count as word edges.
int FindWord(const std::string& s, const std::string& word, unsigned pos = 0, unsigned len = kToEnd,
             bool ignoreCase = false, const std::locale* loc = nullptr);
int RFindWord(const std::string& s, const std::string& word, unsigned pos = kToEnd,
              unsigned len = kToEnd, bool ignoreCase = false, const std::locale* loc = nullptr);
// The match must lie wholly inside the range.
int FindText(const std::string& s, const std::string& sub, unsigned pos = 0, unsigned len = kToEnd,
             bool ignoreCase = false, const std::locale* loc = nullptr);
int RFindText(const std::string& s, const std::string& sub, unsigned pos = kToEnd,
              unsigned len = kToEnd, bool ignoreCase = false, const std::locale* loc = nullptr);

// The first character of the range in (or, with inClass false, not in) the
// class; *runLength gets the length of the run of that kind starting there.
// -1 when the scan runs to the text's end; the range's end when the range
// ends earlier without a hit.
int FindClass(const std::string& s, int mask, unsigned pos = 0, unsigned len = kToEnd,
              const std::locale* loc = nullptr, bool inClass = true, int* runLength = nullptr);
int FindOfClasses(const std::vector<int>& masks, const std::string& s, unsigned pos = 0,
                  unsigned len = kToEnd, const std::locale* loc = nullptr, bool inClass = true,
                  int* runLength = nullptr);

// The classic classifier of one of the eleven masks; null for any other.
typedef int (*CharClassifier)(int);
CharClassifier GetClassifier(int mask);
bool IsOfClass(int mask, char c, const std::locale* loc = nullptr);

// An empty range is not "all of" one class, but is "all of" a list.
bool IsAllOfClass(int mask, const std::string& s, unsigned pos = 0, unsigned len = kToEnd,
                  const std::locale* loc = nullptr);
bool IsDigits(const std::string& s, unsigned pos = 0, unsigned len = kToEnd,
              const std::locale* loc = nullptr);
bool IsPuncts(const std::string& s, unsigned pos = 0, unsigned len = kToEnd,
              const std::locale* loc = nullptr);
bool IsSpaces(const std::string& s, unsigned pos = 0, unsigned len = kToEnd,
              const std::locale* loc = nullptr);
bool IsAllOfClasses(const std::vector<int>& masks, const std::string& s, unsigned pos = 0,
                    unsigned len = kToEnd, const std::locale* loc = nullptr);

std::string TrimLeft(const std::string& s, char c = ' ');
std::string TrimRight(const std::string& s, char c = ' ');
std::string Trim(const std::string& s, char c = ' ');
std::string TrimLeftAny(const std::string& s, const std::string& set);
std::string TrimRightAny(const std::string& s, const std::string& set);
std::string TrimAny(const std::string& s, const std::string& set);
std::string TrimStrLeft(const std::string& s, const std::string& part);
std::string TrimStrRight(const std::string& s, const std::string& part);
std::string TrimStr(const std::string& s, const std::string& part);

// Replaces the occurrences of old that lie wholly inside the range; the text
// around the range is kept.
std::string Replace(const std::string& text, const std::string& old, const std::string& with,
                    unsigned pos = 0, unsigned len = kToEnd);
// Drops the characters of set from the range; the text around it is kept.
std::string RemoveAny(const std::string& text, const std::string& set, unsigned pos = 0,
                      unsigned len = kToEnd);
// Every tab reaches the next multiple of tabWidth within its line. A width
// below 1 leaves the text as it is; an empty separator makes it one line.
std::string ExpandTabs(const std::string& text, int tabWidth, const std::string& lineSeparator);

// Case-sensitive match of the whole text: anyOne stands for exactly one
// character, anyMany for any run (the empty one included). Null is empty.
bool WildcardMatch(const char* pattern, const char* text, char anyOne, char anyMany);
bool MatchWildcard(const char* pattern, const char* text);  // '?' and '*'
bool MatchLike(const char* pattern, const char* text);      // '_' and '%'

// Range checks shared by the library; they raise code 10 for a start beyond
// the text and cut len to fit.
void CheckRange(const std::string& s, unsigned pos, unsigned& len);
void CheckRange(const char* s, unsigned pos, unsigned& len);
void CheckRangeBack(const std::string& s, unsigned& pos, unsigned& len);
void CheckRangeBack(const char* s, unsigned& pos, unsigned& len);
// Checks that [first, last) lies inside s; returns last.
const char* CheckIterators(const std::string& s, const char* first, const char* last);

#endif  // QESUTILS_QESSTRFUNC_H_
