/*
 * Free functions on single-byte text: printf-style formatting into growing buffers, splitting with
 * optional line wrapping, comparison, counting, case conversion, word and substring search,
 * character-class tests and scans, trimming, replacement, tab expansion and wildcard matching.
 * Functions that take a range first pass it through CheckRange or CheckRangeBack, which throw
 * QesExceptBaseArg code 10 for a start past the text and shorten the length in place. The
 * case-insensitive searches upper-case the range, run the case-sensitive search on that copy and
 * add the range's start back. Class tests all go through IsOfClass, which uses a locale's ctype
 * facet when one is given and the <cctype> classifiers otherwise.
 */
#include "QesUtils/QesStrFunc.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "QesUtils/QesExcept.h"
#include "QesUtils/StrVector.h"

namespace {

const size_t kNpos = std::string::npos;

// The exception's arguments carry the text, a label, and then the start and the text's size.
[[noreturn]] void ThrowStartBeyond(const std::string& text, unsigned pos, unsigned size) {
  throw QesExceptBaseArg(10, StrVector().Add(text).Add("\r\npos, size: ").Add(pos).Add(size),
                         nullptr);
}

// The unsigned range of ToUpper/ToLower's int arguments.
unsigned RangeArg(int v) { return v < 0 ? kToEnd : unsigned(v); }

// The cast to unsigned char keeps bytes above 127 from reaching toupper and tolower as negative
// values, which those functions do not accept.
char UpperChar(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }
char LowerChar(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// The composite masks need no case of their own: alnum (96) is alpha|digit and graph (224) is
// alpha|digit|punct. ctype::is then matches a character having any of the bits.
std::ctype_base::mask FacetMask(int mask) {
  std::ctype_base::mask m = std::ctype_base::mask();
  if (mask & kClassSpace) m |= std::ctype_base::space;
  if (mask & kClassPrint) m |= std::ctype_base::print;
  if (mask & kClassCntrl) m |= std::ctype_base::cntrl;
  if (mask & kClassUpper) m |= std::ctype_base::upper;
  if (mask & kClassLower) m |= std::ctype_base::lower;
  if (mask & kClassAlpha) m |= std::ctype_base::alpha;
  if (mask & kClassDigit) m |= std::ctype_base::digit;
  if (mask & kClassPunct) m |= std::ctype_base::punct;
  if (mask & kClassXdigit) m |= std::ctype_base::xdigit;
  return m;
}

// An empty list of masks matches no character.
bool InAnyOf(const std::vector<int>& masks, char c, const std::locale* loc) {
  for (int m : masks)
    if (IsOfClass(m, c, loc)) return true;
  return false;
}

// The scan shared by FindClass and FindOfClasses.
int ScanClass(const std::string& s, unsigned pos, unsigned len, bool inClass, int* runLength,
              const std::function<bool(char)>& isIn) {
  // CheckRange shortens len, so end never lies past the text's size.
  CheckRange(s, pos, len);
  if (runLength) *runLength = 0;
  const size_t end = size_t(pos) + len;
  for (size_t i = pos; i < end; ++i) {
    if (isIn(s[i]) != inClass) continue;
    // The run is measured up to the text's end, not the range's, so it can be longer than what
    // remains of the range.
    if (runLength) {
      size_t j = i;
      while (j < s.size() && isIn(s[j]) == inClass) ++j;
      *runLength = int(j - i);
    }
    return int(i);
  }
  // For s "ab12", class digit, range 0 and 2: no hit in "ab", so the result is 2. With len kToEnd
  // the range reaches the end and the result is -1.
  return end >= s.size() ? -1 : int(end);
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The right-hand test uses >=, so a word that ends exactly at the text's end counts as a word.
bool IsWordAt(const std::string& s, size_t at, size_t wordLen) {
  if (at > 0 && IsWordChar(s[at - 1])) return false;
  return at + wordLen >= s.size() || !IsWordChar(s[at + wordLen]);
}

// Lines of one piece: cut where the piece exceeds maxLen, at the last blank
// when it lies within slack of the limit, else hard at the limit.
void WrapPiece(std::string piece, StrVector& out, bool upper, unsigned maxLen, unsigned slack,
               bool charForm) {
  // Upper-casing is applied to each finished line, after the cut positions have been chosen.
  auto add = [&](const std::string& line) { out.Add(upper ? ToUpper(line) : line); };
  while (piece.size() > maxLen) {
    // rfind finds the last blank at index maxLen or earlier. With maxLen 10 and slack 2, a blank
    // at 8 gives a cut at 8, since 8 + 2 is not below 10. A blank at 5 gives a hard cut at 10.
    const size_t blank = piece.rfind(' ', maxLen);
    const size_t cut = (blank == kNpos || blank + slack < maxLen) ? maxLen : blank;
    add(piece.substr(0, cut));
    size_t rest = cut;
    // The character form drops at most one space-class character at the cut, which may be a tab or
    // a newline. The string form drops every blank and tab there.
    if (charForm) {
      if (IsSpaces(piece, unsigned(cut), 1)) ++rest;
    } else {
      while (rest < piece.size() && (piece[rest] == ' ' || piece[rest] == '\t')) ++rest;
    }
    piece.erase(0, rest);
  }
  // The remainder is always added, so an empty piece still yields one empty line.
  add(piece);
}

bool SplitImpl(const std::string& s, StrVector& out, const std::string& sep, bool upper,
               unsigned maxLen, unsigned slack, bool charForm) {
  // The false result ignores whatever out already held before the call.
  if (s.empty()) return false;
  size_t start = 0;
  for (;;) {
    // An empty separator leaves the whole text as one piece.
    const size_t at = sep.empty() ? kNpos : s.find(sep, start);
    // "a,,b" split at ',' gives "a", "" and "b"; a trailing separator adds a final empty piece.
    const std::string piece = s.substr(start, at == kNpos ? kNpos : at - start);
    if (maxLen > 0) {
      WrapPiece(piece, out, upper, maxLen, slack, charForm);
    } else {
      out.Add(upper && !piece.empty() ? ToUpper(piece) : piece);
    }
    if (at == kNpos) break;
    start = at + sep.size();
  }
  // Entries that out held before the call also count toward the result.
  return out.size() > 0;
}

std::string ConvertCase(const std::string& s, int pos, int len, char (*convert)(char)) {
  // A negative len becomes kToEnd, meaning up to the end. A zero len returns a copy before any
  // range check, so an out-of-range pos does not throw then.
  unsigned p = RangeArg(pos);
  unsigned n = RangeArg(len);
  std::string r = s;
  if (n == 0) return r;
  CheckRange(r, p, n);
  for (size_t i = p; i < size_t(p) + n; ++i) r[i] = convert(r[i]);
  return r;
}

// The range is checked against strlen of s, and the conversion happens in the caller's buffer.
char* ConvertCaseInPlace(char* s, unsigned pos, unsigned len, char (*convert)(char)) {
  if (s == nullptr) return s;
  CheckRange(s, pos, len);
  for (size_t i = pos; i < size_t(pos) + len; ++i) s[i] = convert(s[i]);
  return s;
}

}  // namespace

// va_copy is taken in every round because vsnprintf consumes the list it is given. A
// 1500-character result fails the 1000 round, since 1501 is not below 1000, and fits the 2000
// round.
int VFormatAlloc(const char* fmt, va_list args, char** buffer) {
  for (size_t size = 1000;; size += 1000) {
    std::unique_ptr<char[]> block(new char[size]);
    va_list copy;
    va_copy(copy, args);
    // The limit stays one byte below the block, so a text that fills it is
    // treated as not fitting and the next round grows the block.
    const int n = std::vsnprintf(block.get(), size - 1, fmt, copy);
    va_end(copy);
    // A formatting error returns an empty text with length 0 instead of throwing.
    if (n < 0) {
      block[0] = '\0';
      *buffer = block.release();
      return 0;
    }
    if (size_t(n) + 1 < size) {
      *buffer = block.release();
      return n;
    }
  }
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char* buffer = nullptr;
  const int n = VFormatAlloc(fmt, args, &buffer);
  va_end(args);
  // owner frees the new[] buffer with delete[] after the characters have been copied into the
  // returned string.
  std::unique_ptr<char[]> owner(buffer);
  return std::string(buffer, size_t(n));
}

bool Split(const std::string& s, StrVector& out, char separator, bool upper, unsigned maxLen) {
  // A '\0' separator becomes an empty one, so the text is never split.
  const std::string sep = separator == '\0' ? std::string() : std::string(1, separator);
  // The slack is 20% of maxLen, truncated: maxLen 10 gives 2 and maxLen 4 gives 0.
  return SplitImpl(s, out, sep, upper, maxLen, unsigned(maxLen * 0.2), true);
}

bool Split(const std::string& s, StrVector& out, const std::string& separator, bool upper,
           unsigned maxLen) {
  // The slack is 30% of maxLen, rounded: maxLen 10 gives 3 and maxLen 5 gives 2.
  return SplitImpl(s, out, separator, upper, maxLen, unsigned(maxLen * 0.3 + 0.5), false);
}

void SplitByClass(const std::string& s, StrVector& out, int mask, unsigned pos, unsigned len,
                  const std::locale* loc, bool clear) {
  if (clear) out.clear();
  CheckRange(s, pos, len);
  const size_t end = size_t(pos) + len;
  size_t at = pos;
  while (at < end) {
    // The search for a run's start stays inside what is left of the range. A result at or past the
    // range's end means no further run starts inside it.
    const int start = FindClass(s, mask, unsigned(at), unsigned(end - at), loc, true, nullptr);
    if (start < 0 || size_t(start) >= end) break;
    const int stop = FindClass(s, mask, unsigned(start), kToEnd, loc, false, nullptr);
    const size_t runEnd = stop < 0 ? s.size() : size_t(stop);
    out.Add(s.substr(size_t(start), std::min(runEnd, end) - size_t(start)));
    // Resuming at the run's end makes the next search start on a non-class character.
    at = runEnd;
  }
}

int Compare(const std::string& a, const std::string& b, bool ignoreCase) {
  // Empty texts are settled before strcmp, which gives fixed results of -1, 0 or 1 for them.
  if (a.empty()) return b.empty() ? 0 : -1;
  if (b.empty()) return 1;
  // ignoreCase compares upper-cased copies, so 'a' and 'A' compare equal, but only for a-z.
  if (ignoreCase) return std::strcmp(ToUpper(a).c_str(), ToUpper(b).c_str());
  return std::strcmp(a.c_str(), b.c_str());
}

int Compare(const std::string& a, const std::string& b, const std::locale* loc, bool ignoreCase) {
  if (a.empty()) return b.empty() ? 0 : -1;
  if (b.empty()) return 1;
  // Without a locale of its own the text collates by the default locale,
  // as every locale-taking operation of the library does.
  const std::locale used = loc != nullptr ? *loc : std::locale();
  // Without a collate facet, the comparison falls back to the byte comparison.
  if (!std::has_facet<std::collate<char>>(used)) return Compare(a, b, ignoreCase);
  const std::string x = ignoreCase ? ToUpper(a) : a;
  const std::string y = ignoreCase ? ToUpper(b) : b;
  return std::use_facet<std::collate<char>>(used).compare(x.data(), x.data() + x.size(), y.data(),
                                                          y.data() + y.size());
}

int CountChar(const std::string& s, char c) {
  // A NUL character is never counted, even when the text contains one.
  if (c == '\0') return 0;
  int n = 0;
  for (char x : s) n += x == c;
  return n;
}

int CountString(const std::string& s, const std::string& sub) {
  if (sub.empty()) return 0;
  int n = 0;
  // The search resumes after each hit, so "aaaa" holds "aa" twice, not three times.
  for (size_t at = s.find(sub); at != kNpos; at = s.find(sub, at + sub.size())) ++n;
  return n;
}

int CountAnyOf(const std::string& s, const std::string& set) {
  if (set.empty()) return 0;
  int n = 0;
  // Each character of s counts at most once, however often it appears in set.
  for (char x : s) n += set.find(x) != kNpos;
  return n;
}

char* ToUpperInPlace(char* s, unsigned pos, unsigned len) {
  return ConvertCaseInPlace(s, pos, len, UpperChar);
}

char* ToLowerInPlace(char* s, unsigned pos, unsigned len) {
  return ConvertCaseInPlace(s, pos, len, LowerChar);
}

// ToUpper("abc", 1, 1) gives "aBc".
std::string ToUpper(const std::string& s, int pos, int len) {
  return ConvertCase(s, pos, len, UpperChar);
}

std::string ToLower(const std::string& s, int pos, int len) {
  return ConvertCase(s, pos, len, LowerChar);
}

std::string ToUpper(const std::string& s, const std::locale*, int pos, int len) {
  return ToUpper(s, pos, len);
}

std::string ToLower(const std::string& s, const std::locale*, int pos, int len) {
  return ToLower(s, pos, len);
}

int FindWord(const std::string& s, const std::string& word, unsigned pos, unsigned len,
             bool ignoreCase, const std::locale* loc) {
  // Because neighbours are checked against the whole s, a word at the range's edge next to an
  // alphanumeric outside it is rejected. For s "xab", word "ab" and pos 1, the result is -1; with
  // ignoreCase the same call returns 1.
  CheckRange(s, pos, len);
  if (word.empty()) return -1;
  if (ignoreCase) {
    const std::string part = ToUpper(s.substr(pos, len), loc);
    const int at = FindWord(part, ToUpper(word, loc), 0, kToEnd, false, nullptr);
    return at < 0 ? -1 : at + int(pos);
  }
  const size_t end = size_t(pos) + len;
  for (size_t at = s.find(word, pos); at != kNpos; at = s.find(word, at + word.size())) {
    if (at >= end) return -1;
    if (IsWordAt(s, at, word.size())) return int(at);
  }
  return -1;
}

int RFindWord(const std::string& s, const std::string& word, unsigned pos, unsigned len,
              bool ignoreCase, const std::locale* loc) {
  CheckRangeBack(s, pos, len);
  if (word.empty()) return -1;
  // CheckRangeBack has made len at most pos, so first cannot underflow.
  const size_t first = size_t(pos) - len;
  if (ignoreCase) {
    const std::string part = ToUpper(s.substr(first, len), loc);
    // kToEnd as pos and len searches the whole upper-cased part backwards. Adding first maps the
    // index back into s.
    const int at = RFindWord(part, ToUpper(word, loc), kToEnd, kToEnd, false, nullptr);
    return at < 0 ? -1 : at + int(first);
  }
  for (size_t at = s.rfind(word, pos); at != kNpos; at = s.rfind(word, at - 1)) {
    if (at < first) return -1;
    if (IsWordAt(s, at, word.size())) return int(at);
    // Stopping at 0 keeps at - 1 from wrapping around on the next rfind.
    if (at == 0) return -1;
  }
  return -1;
}

int FindText(const std::string& s, const std::string& sub, unsigned pos, unsigned len,
             bool ignoreCase, const std::locale* loc) {
  CheckRange(s, pos, len);
  if (ignoreCase) {
    // Searching only the cut-out range keeps any match wholly inside it.
    const size_t at = ToUpper(s.substr(pos, len), loc).find(ToUpper(sub, loc));
    return at == kNpos ? -1 : int(at + pos);
  }
  const size_t at = s.find(sub, pos);
  // An empty sub matches at pos.
  return at != kNpos && at + sub.size() <= size_t(pos) + len ? int(at) : -1;
}

int RFindText(const std::string& s, const std::string& sub, unsigned pos, unsigned len,
              bool ignoreCase, const std::locale* loc) {
  CheckRangeBack(s, pos, len);
  const size_t first = size_t(pos) - len;
  if (ignoreCase) {
    const size_t at = ToUpper(s.substr(first, len), loc).rfind(ToUpper(sub, loc));
    return at == kNpos ? -1 : int(at + first);
  }
  // With sub no longer than len, and len at most pos, pos - sub.size() cannot underflow.
  if (sub.size() > len) return -1;
  // Starting the backward search at pos - sub.size() makes any hit end at or before pos. For
  // "abcabc", sub "bc" and pos 6, the search starts at 4 and finds 4.
  const size_t at = s.rfind(sub, size_t(pos) - sub.size());
  return at != kNpos && at >= first ? int(at) : -1;
}

// Combinations other than the eleven masks, such as space|digit (65), get null here, and IsOfClass
// handles them bit by bit.
CharClassifier GetClassifier(int mask) {
  switch (mask) {
    case kClassSpace: return [](int c) { return std::isspace(c); };
    case kClassPrint: return [](int c) { return std::isprint(c); };
    case kClassCntrl: return [](int c) { return std::iscntrl(c); };
    case kClassUpper: return [](int c) { return std::isupper(c); };
    case kClassLower: return [](int c) { return std::islower(c); };
    case kClassAlpha: return [](int c) { return std::isalpha(c); };
    case kClassDigit: return [](int c) { return std::isdigit(c); };
    case kClassAlnum: return [](int c) { return std::isalnum(c); };
    case kClassPunct: return [](int c) { return std::ispunct(c); };
    case kClassGraph: return [](int c) { return std::isgraph(c); };
    case kClassXdigit: return [](int c) { return std::isxdigit(c); };
    default: return nullptr;
  }
}

bool IsOfClass(int mask, char c, const std::locale* loc) {
  // A locale without a ctype facet falls through to the classic classifiers.
  if (loc != nullptr && std::has_facet<std::ctype<char>>(*loc))
    return std::use_facet<std::ctype<char>>(*loc).is(FacetMask(mask), c);
  const int u = static_cast<unsigned char>(c);
  // Every single bit from 1 to 256 has a classifier, so the loop below never calls a null one.
  // With mask 65, '7' matches through the digit bit.
  if (CharClassifier f = GetClassifier(mask)) return f(u) != 0;
  // A combination of bits: in any of the classes it names.
  for (int bit = 1; bit <= kClassXdigit; bit <<= 1)
    if ((mask & bit) && GetClassifier(bit)(u) != 0) return true;
  return false;
}

int FindClass(const std::string& s, int mask, unsigned pos, unsigned len, const std::locale* loc,
              bool inClass, int* runLength) {
  return ScanClass(s, pos, len, inClass, runLength,
                   [&](char c) { return IsOfClass(mask, c, loc); });
}

int FindOfClasses(const std::vector<int>& masks, const std::string& s, unsigned pos, unsigned len,
                  const std::locale* loc, bool inClass, int* runLength) {
  return ScanClass(s, pos, len, inClass, runLength, [&](char c) { return InAnyOf(masks, c, loc); });
}

bool IsAllOfClass(int mask, const std::string& s, unsigned pos, unsigned len,
                  const std::locale* loc) {
  CheckRange(s, pos, len);
  if (len == 0) return false;
  for (size_t i = pos; i < size_t(pos) + len; ++i)
    if (!IsOfClass(mask, s[i], loc)) return false;
  return true;
}

bool IsDigits(const std::string& s, unsigned pos, unsigned len, const std::locale* loc) {
  return IsAllOfClass(kClassDigit, s, pos, len, loc);
}

bool IsPuncts(const std::string& s, unsigned pos, unsigned len, const std::locale* loc) {
  return IsAllOfClass(kClassPunct, s, pos, len, loc);
}

bool IsSpaces(const std::string& s, unsigned pos, unsigned len, const std::locale* loc) {
  return IsAllOfClass(kClassSpace, s, pos, len, loc);
}

// An empty range returns true, while an empty list of masks rejects any non-empty range.
bool IsAllOfClasses(const std::vector<int>& masks, const std::string& s, unsigned pos, unsigned len,
                    const std::locale* loc) {
  CheckRange(s, pos, len);
  for (size_t i = pos; i < size_t(pos) + len; ++i)
    if (!InAnyOf(masks, s[i], loc)) return false;
  return true;
}

std::string TrimLeft(const std::string& s, char c) {
  // A text made only of c, or an empty text, gives an empty result.
  const size_t at = s.find_first_not_of(c);
  return at == kNpos ? std::string() : s.substr(at);
}

std::string TrimRight(const std::string& s, char c) {
  const size_t at = s.find_last_not_of(c);
  return at == kNpos ? std::string() : s.substr(0, at + 1);
}

std::string Trim(const std::string& s, char c) { return TrimRight(TrimLeft(s, c), c); }

std::string TrimLeftAny(const std::string& s, const std::string& set) {
  if (set.empty()) return s;
  const size_t at = s.find_first_not_of(set);
  return at == kNpos ? std::string() : s.substr(at);
}

std::string TrimRightAny(const std::string& s, const std::string& set) {
  if (set.empty()) return s;
  const size_t at = s.find_last_not_of(set);
  return at == kNpos ? std::string() : s.substr(0, at + 1);
}

std::string TrimAny(const std::string& s, const std::string& set) {
  return TrimRightAny(TrimLeftAny(s, set), set);
}

// Repeated copies are all removed: TrimStrLeft("ababx", "ab") gives "x". The loop stops at the
// text's end because comparing the empty tail with part fails.
std::string TrimStrLeft(const std::string& s, const std::string& part) {
  if (part.empty()) return s;
  size_t at = 0;
  while (s.compare(at, part.size(), part) == 0) at += part.size();
  return s.substr(at);
}

std::string TrimStrRight(const std::string& s, const std::string& part) {
  if (part.empty()) return s;
  size_t end = s.size();
  // Checking end >= part.size() first keeps end - part.size() from wrapping below zero.
  while (end >= part.size() && s.compare(end - part.size(), part.size(), part) == 0)
    end -= part.size();
  return s.substr(0, end);
}

std::string TrimStr(const std::string& s, const std::string& part) {
  return TrimStrRight(TrimStrLeft(s, part), part);
}

std::string Replace(const std::string& text, const std::string& old, const std::string& with,
                    unsigned pos, unsigned len) {
  // These early returns come before the range check, so a bad pos does not throw in those cases.
  if (old == with || old.empty()) return text;
  CheckRange(text, pos, len);
  const size_t end = size_t(pos) + len;
  std::string r = text.substr(0, pos);
  size_t at = pos;
  // Matches must end inside the range, and the scan resumes after each replaced match.
  // Replace("aaa", "aa", "b") gives "ba".
  for (size_t hit = text.find(old, at); hit != kNpos && hit + old.size() <= end;
       hit = text.find(old, at)) {
    r.append(text, at, hit - at).append(with);
    at = hit + old.size();
  }
  return r.append(text, at, kNpos);
}

std::string RemoveAny(const std::string& text, const std::string& set, unsigned pos, unsigned len) {
  // An empty set returns the text before the range check.
  if (set.empty()) return text;
  CheckRange(text, pos, len);
  const size_t end = size_t(pos) + len;
  std::string r = text.substr(0, pos);
  for (size_t i = pos; i < end; ++i)
    if (set.find(text[i]) == kNpos) r += text[i];
  return r.append(text, end, kNpos);
}

std::string ExpandTabs(const std::string& text, int tabWidth, const std::string& lineSeparator) {
  if (tabWidth < 1) return text;
  auto expand = [tabWidth](const std::string& line) {
    std::string r;
    for (char c : line) {
      if (c == '\t') {
        // The column counts within the expanded line. With width 4, "ab\tc" gives "ab" plus 2
        // spaces then "c", and a tab at column 4 adds 4 spaces.
        r.append(size_t(tabWidth - int(r.size() % size_t(tabWidth))), ' ');
      } else {
        r += c;
      }
    }
    return r;
  };
  if (lineSeparator.empty()) return expand(text);
  std::string r;
  size_t start = 0;
  // Each separator is copied back after its line. A text ending in a separator gets no extra empty
  // line, because the empty remainder is skipped.
  for (size_t at = text.find(lineSeparator); at != kNpos; at = text.find(lineSeparator, start)) {
    r += expand(text.substr(start, at - start)) + lineSeparator;
    start = at + lineSeparator.size();
  }
  if (start < text.size()) r += expand(text.substr(start));
  return r;
}

bool WildcardMatch(const char* pattern, const char* text, char anyOne, char anyMany) {
  // A '\0' as anyOne or anyMany turns that wildcard off, since the checks below require it to be
  // non-zero.
  const char* p = pattern ? pattern : "";
  const char* t = text ? text : "";
  // On a mismatch, let the last anyMany swallow one more character and
  // retry from just behind it; no earlier anyMany needs revisiting.
  const char* starP = nullptr;
  const char* starT = nullptr;
  while (*t != '\0') {
    // For pattern "a*c" and text "abbc", the mismatches at both 'b's move starT forward one step
    // at a time until 'c' meets 'c' and the pattern ends.
    if (*p == anyMany && anyMany != '\0') {
      starP = ++p;
      starT = t;
    } else if (*p != '\0' && (*p == *t || (*p == anyOne && anyOne != '\0'))) {
      ++p;
      ++t;
    } else if (starP != nullptr) {
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (*p == anyMany && anyMany != '\0') ++p;
  // Trailing anyMany characters match the empty run, so "ab*" matches "ab".
  return *p == '\0';
}

bool MatchWildcard(const char* pattern, const char* text) {
  return WildcardMatch(pattern, text, '?', '*');
}

bool MatchLike(const char* pattern, const char* text) {
  return WildcardMatch(pattern, text, '_', '%');
}

// A pos equal to the size is allowed and gives an empty range.
void CheckRange(const std::string& s, unsigned pos, unsigned& len) {
  if (pos > s.size()) ThrowStartBeyond(s, pos, unsigned(s.size()));
  if (len == kToEnd || size_t(pos) + len > s.size()) len = unsigned(s.size() - pos);
}

void CheckRange(const char* s, unsigned pos, unsigned& len) {
  const size_t size = std::strlen(s);
  if (pos > size) ThrowStartBeyond(s, pos, unsigned(size));
  if (len == kToEnd || size_t(pos) + len > size) len = unsigned(size - pos);
}

// kToEnd as pos means the text's size, and len is cut to pos, so pos - len is never negative.
void CheckRangeBack(const std::string& s, unsigned& pos, unsigned& len) {
  if (pos == kToEnd) pos = unsigned(s.size());
  if (pos > s.size()) ThrowStartBeyond(s, pos, unsigned(s.size()));
  if (len == kToEnd || len > pos) len = pos;
}

void CheckRangeBack(const char* s, unsigned& pos, unsigned& len) {
  const size_t size = std::strlen(s);
  if (pos == kToEnd) pos = unsigned(size);
  if (pos > size) ThrowStartBeyond(s, pos, unsigned(size));
  if (len == kToEnd || len > pos) len = pos;
}

// std::less orders any two pointers, even unrelated ones. The first failing check throws: code 11
// for a start before the text, code 10 for the others.
const char* CheckIterators(const std::string& s, const char* first, const char* last) {
  const std::less<const char*> before;
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  if (before(first, begin))
    throw QesExceptBaseArg(11, StrVector("startIt < target.begin()"), nullptr);
  if (before(end, first)) throw QesExceptBaseArg(10, StrVector("startIt > target.end()"), nullptr);
  if (before(end, last)) throw QesExceptBaseArg(10, StrVector("endIt > target.end()"), nullptr);
  if (before(last, first)) throw QesExceptBaseArg(10, StrVector("endIt < startIt"), nullptr);
  return last;
}
