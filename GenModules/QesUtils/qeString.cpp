/*
 * Extends std::string with an optional owned locale that steers number formatting, locale-aware
 * case conversion and collation comparisons. Most search and trim members forward to free
 * functions of the same name. Const versions return results through Copy, so they carry this
 * object's locale, while non-const ones assign back and return *this. Replacement builds a new
 * string from the untouched pieces and the replacement text. Equality of two qeString values with
 * different locales is false, and ordering them throws code 4.
 */
#include "QesUtils/qeString.h"

#include <cctype>
#include <cstdarg>
#include <functional>

#include "QesUtils/QesExcept.h"
#include "QesUtils/QesNumFormat.h"
#include "QesUtils/StrVector.h"

namespace {

const char kModule[] = "GenModules\\QesUtils\\qeString";

// Code 5 is all that every ReplaceChar and ReplaceCharBackward overload does.
[[noreturn]] void ThrowNotAvailable() { throw QesExceptBase(5, QES_POS(kModule), nullptr); }

std::string VFormat(const char* fmt, va_list args) {
  char* buffer = nullptr;
  // VFormatAlloc hands back an allocated buffer and the text's length; owner releases the buffer
  // with delete[] once the string has copied it.
  const int n = VFormatAlloc(fmt, args, &buffer);
  std::unique_ptr<char[]> owner(buffer);
  return std::string(buffer, size_t(n));
}

const std::ctype<char>* CtypeOf(const std::locale& loc) {
  // Null when the locale has no ctype<char> facet, so callers fall back to the C library's case
  // functions.
  return std::has_facet<std::ctype<char>>(loc) ? &std::use_facet<std::ctype<char>>(loc) : nullptr;
}

// Repeats trim with each part, from the first again after every change.
std::string TrimByParts(const std::string& s, const std::vector<std::string>& parts,
                        std::string (*trim)(const std::string&, const std::string&)) {
  std::string r = s;
  // i restarts at 0 after any change, so earlier parts get another turn on the shortened text:
  // left-trimming cabx with parts ab, c removes c, restarts, removes ab and leaves x. The loop
  // ends once no part changes the text.
  for (size_t i = 0; i < parts.size();) {
    const std::string t = trim(r, parts[i]);
    if (t != r) {
      r = t;
      i = 0;
    } else {
      ++i;
    }
  }
  return r;
}

}  // namespace

// Copying through c_str() keeps only the text up to the first NUL character; the locale is cloned,
// not shared.
qeString::qeString(const qeString& other) : std::string(other.c_str()) {
  SetLocale(other.locale_.get());
}

qeString::qeString(const std::locale& loc, const std::string& text) : std::string(text) {
  SetLocale(&loc);
}

qeString::qeString(const std::locale& loc, char c) : std::string(1, c) { SetLocale(&loc); }

qeString::qeString(const std::locale& loc, short value, short radix)
    : std::string(ToText(int(value), radix)) {
  SetLocale(&loc);
}

qeString::qeString(const std::locale& loc, int value, short radix)
    : std::string(ToText(value, radix)) {
  SetLocale(&loc);
}

qeString::qeString(const std::locale& loc, long value, short radix)
    : std::string(ToText(value, radix)) {
  SetLocale(&loc);
}

qeString::qeString(const std::locale& loc, unsigned int value, short radix)
    : std::string(ToText(static_cast<unsigned long>(value), radix)) {
  SetLocale(&loc);
}

qeString::qeString(const std::locale& loc, unsigned long value, short radix)
    : std::string(ToText(value, radix)) {
  SetLocale(&loc);
}

// The locale is set before SetNumber, so the number is formatted with it.
qeString::qeString(const std::locale& loc, double value, short precision) {
  SetLocale(&loc);
  SetNumber(value, precision);
}

qeString::~qeString() = default;

void qeString::SetLocale(const std::locale* loc) {
  // A null locale clears it, and GetLocale then reports the global default; only the first locale
  // set allocates, later ones are copied into the same object.
  if (loc == nullptr) {
    locale_.reset();
  } else if (locale_) {
    *locale_ = *loc;
  } else {
    locale_.reset(new std::locale(*loc));
  }
}

std::locale qeString::GetLocale() const { return locale_ ? *locale_ : std::locale(); }

// Returns the effective locale before the change, the global default when none was set.
std::locale qeString::ExchangeLocale(const std::locale& loc) {
  std::locale old = GetLocale();
  SetLocale(&loc);
  return old;
}

qeString& qeString::operator=(const qeString& other) {
  // Unlike the std::string assignments below, this one also takes the other's locale, clearing
  // this one when the other has none, and keeps text only up to the first NUL.
  if (this == &other) return *this;
  assign(other.c_str());
  SetLocale(other.locale_.get());
  return *this;
}

qeString& qeString::operator=(const std::string& text) {
  assign(text);
  return *this;
}

qeString& qeString::operator=(const char* text) {
  assign(text);
  return *this;
}

qeString& qeString::operator=(char c) {
  assign(1, c);
  return *this;
}

qeString& qeString::operator=(bool value) {
  // true stores one character of value 1 and false one NUL character, so the length is 1 either
  // way.
  assign(1, value ? '\1' : '\0');
  return *this;
}

qeString& qeString::operator+=(const qeString& text) {
  append(text);
  return *this;
}

qeString& qeString::operator+=(const std::string& text) {
  append(text);
  return *this;
}

qeString& qeString::operator+=(const char* text) {
  append(text);
  return *this;
}

qeString& qeString::operator+=(char c) {
  push_back(c);
  return *this;
}

qeString& qeString::operator+=(short value) { return *this += int(value); }
qeString& qeString::operator+=(unsigned short value) { return *this += unsigned(value); }

qeString& qeString::operator+=(int value) {
  append(ToText(value, 10));
  return *this;
}

qeString& qeString::operator+=(unsigned int value) {
  append(ToText(static_cast<unsigned long>(value), 10));
  return *this;
}

qeString& qeString::operator+=(long value) {
  append(ToText(value, 10));
  return *this;
}

qeString& qeString::operator+=(unsigned long value) {
  append(ToText(value, 10));
  return *this;
}

qeString& qeString::operator+=(long long value) {
  append(ToText(value, 10));
  return *this;
}

qeString& qeString::operator+=(unsigned long long value) {
  append(ToText(value, 10));
  return *this;
}

qeString& qeString::operator+=(double value) {
  // Appends ignore this object's locale; only SetNumber uses it.
  append(ToText(value, -1));
  return *this;
}

qeString& qeString::SetNumber(int value, int radix) {
  assign(ToText(value, radix));
  return *this;
}

qeString& qeString::SetNumber(long value, int radix) {
  assign(ToText(value, radix));
  return *this;
}

qeString& qeString::SetNumber(unsigned long value, int radix) {
  assign(ToText(value, radix));
  return *this;
}

qeString& qeString::SetNumber(double value, int precision) {
  // With a locale the number is formatted by that locale, without one by ToText's fixed format.
  assign(locale_ ? ToString(value, precision, locale_.get(), false) : ToText(value, precision));
  return *this;
}

qeString& qeString::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = VFormat(fmt, args);
  va_end(args);
  assign(text);
  return *this;
}

qeString& qeString::AppendFormat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = VFormat(fmt, args);
  va_end(args);
  append(text);
  return *this;
}

qeString& qeString::ConvertCase(unsigned pos, unsigned count, bool useLocale, bool upper) {
  // An empty range returns before any range check, so even a position past the end is accepted
  // here.
  if (count == 0) return *this;
  // CheckPos may shrink count, which it takes by reference, before the iterator check confirms the
  // range lies inside the text.
  CheckPos(pos, count);
  CheckIterators(data() + pos, data() + pos + count);
  // The locale is held in a local, so the facet reference from CtypeOf stays valid for the loop.
  const std::locale loc = GetLocale();
  const std::ctype<char>* facet = useLocale ? CtypeOf(loc) : nullptr;
  for (size_t i = pos; i < size_t(pos) + count; ++i) {
    char& c = (*this)[i];
    if (facet != nullptr) {
      c = upper ? facet->toupper(c) : facet->tolower(c);
    } else {
      // Cast to unsigned char because std::toupper and std::tolower need a non-negative value for
      // characters above 127.
      const int u = static_cast<unsigned char>(c);
      c = char(upper ? std::toupper(u) : std::tolower(u));
    }
  }
  return *this;
}

qeString& qeString::MakeUpper(unsigned pos, unsigned count, bool useLocale) {
  return ConvertCase(pos, count, useLocale, true);
}

qeString& qeString::MakeLower(unsigned pos, unsigned count, bool useLocale) {
  return ConvertCase(pos, count, useLocale, false);
}

qeString qeString::GetUpper(unsigned pos, unsigned count, bool useLocale) const {
  qeString r(*this);
  return r.MakeUpper(pos, count, useLocale);
}

qeString qeString::GetLower(unsigned pos, unsigned count, bool useLocale) const {
  qeString r(*this);
  return r.MakeLower(pos, count, useLocale);
}

std::string& qeString::UpperInPlace(std::string& s, unsigned pos, unsigned count) {
  // Works on a copy without locale, so the C library's case rules apply.
  qeString t(s);
  s = t.MakeUpper(pos, count, false);
  return s;
}

std::string qeString::LowerCopy(const std::string& s, unsigned pos, unsigned count) {
  return qeString(s).MakeLower(pos, count, false);
}

std::string qeString::UpperCopyByLocale(const std::string& s, const std::locale* loc, unsigned pos,
                                        unsigned count) {
  qeString t(s);
  // A null locale leaves the copy without one, so the global default locale's facet is used.
  t.SetLocale(loc);
  return t.MakeUpper(pos, count, true);
}

std::string qeString::LowerCopyByLocale(const std::string& s, const std::locale* loc, unsigned pos,
                                        unsigned count) {
  qeString t(s);
  t.SetLocale(loc);
  return t.MakeLower(pos, count, true);
}

char qeString::ToUpperChar(char c, const std::locale* loc) {
  const std::locale l = loc ? *loc : std::locale();
  const std::ctype<char>* facet = CtypeOf(l);
  return facet ? facet->toupper(c) : char(std::toupper(static_cast<unsigned char>(c)));
}

char qeString::ToLowerChar(char c, const std::locale* loc) {
  const std::locale l = loc ? *loc : std::locale();
  const std::ctype<char>* facet = CtypeOf(l);
  return facet ? facet->tolower(c) : char(std::tolower(static_cast<unsigned char>(c)));
}

int qeString::Find(const std::string& s, unsigned pos, bool ignoreCase) const {
  size_t at;
  if (ignoreCase) {
    // Both texts are uppercased with this object's locale; conversion is per character and keeps
    // lengths, so a position in the uppercased copy is the position in the original.
    const qeString needle = Copy(s).MakeUpper(0, kToEnd, true);
    at = GetUpper(0, kToEnd, true).find(needle, pos);
  } else {
    at = find(s, pos);
  }
  return at == npos ? -1 : int(at);
}

int qeString::RFind(const std::string& s, unsigned pos, bool ignoreCase) const {
  // kToEnd means search from the very end.
  const size_t from = pos == kToEnd ? npos : size_t(pos);
  size_t at;
  if (ignoreCase) {
    const qeString needle = Copy(s).MakeUpper(0, kToEnd, true);
    at = GetUpper(0, kToEnd, true).rfind(needle, from);
  } else {
    at = rfind(s, from);
  }
  return at == npos ? -1 : int(at);
}

int qeString::FindWord(const std::string& word, unsigned pos, unsigned len) const {
  return ::FindWord(*this, word, pos, len, false, nullptr);
}

int qeString::RFindWord(const std::string& word, unsigned pos, unsigned len) const {
  return ::RFindWord(*this, word, pos, len, false, nullptr);
}

int qeString::Count(char c) const { return CountChar(*this, c); }

int qeString::Count(const std::string& sub) const { return CountString(*this, sub); }

// The result has this object's locale, or none when this one has none.
qeString qeString::Copy(const std::string& text) const {
  qeString r(text);
  r.SetLocale(locale_.get());
  return r;
}

qeString& qeString::TrimLeft(char c) { return *this = ::TrimLeft(*this, c); }
qeString& qeString::TrimRight(char c) { return *this = ::TrimRight(*this, c); }
qeString& qeString::Trim(char c) { return *this = ::Trim(*this, c); }
qeString qeString::TrimLeft(char c) const { return Copy(::TrimLeft(*this, c)); }
qeString qeString::TrimRight(char c) const { return Copy(::TrimRight(*this, c)); }
qeString qeString::Trim(char c) const { return Copy(::Trim(*this, c)); }

qeString& qeString::TrimLeftAny(const std::string& set) {
  return *this = ::TrimLeftAny(*this, set);
}
qeString& qeString::TrimRightAny(const std::string& set) {
  return *this = ::TrimRightAny(*this, set);
}
qeString& qeString::TrimAny(const std::string& set) { return *this = ::TrimAny(*this, set); }
qeString qeString::TrimLeftAny(const std::string& set) const {
  return Copy(::TrimLeftAny(*this, set));
}
qeString qeString::TrimRightAny(const std::string& set) const {
  return Copy(::TrimRightAny(*this, set));
}
qeString qeString::TrimAny(const std::string& set) const { return Copy(::TrimAny(*this, set)); }

qeString& qeString::TrimStrLeft(const std::string& part) {
  return *this = ::TrimStrLeft(*this, part);
}
qeString& qeString::TrimStrRight(const std::string& part) {
  return *this = ::TrimStrRight(*this, part);
}
qeString& qeString::TrimStr(const std::string& part) { return *this = ::TrimStr(*this, part); }
qeString qeString::TrimStrLeft(const std::string& part) const {
  return Copy(::TrimStrLeft(*this, part));
}
qeString qeString::TrimStrRight(const std::string& part) const {
  return Copy(::TrimStrRight(*this, part));
}
qeString qeString::TrimStr(const std::string& part) const { return Copy(::TrimStr(*this, part)); }

qeString& qeString::TrimStrLeftAny(const std::vector<std::string>& parts) {
  // Each part is removed repeatedly from the left, in any order, until none matches.
  return *this = TrimByParts(*this, parts, ::TrimStrLeft);
}
qeString& qeString::TrimStrRightAny(const std::vector<std::string>& parts) {
  return *this = TrimByParts(*this, parts, ::TrimStrRight);
}
qeString& qeString::TrimStrAny(const std::vector<std::string>& parts) {
  // Left side first, then the right side of the already trimmed text.
  TrimStrLeftAny(parts);
  return TrimStrRightAny(parts);
}
qeString qeString::TrimStrLeftAny(const std::vector<std::string>& parts) const {
  return Copy(TrimByParts(*this, parts, ::TrimStrLeft));
}
qeString qeString::TrimStrRightAny(const std::vector<std::string>& parts) const {
  return Copy(TrimByParts(*this, parts, ::TrimStrRight));
}
qeString qeString::TrimStrAny(const std::vector<std::string>& parts) const {
  return Copy(TrimByParts(TrimByParts(*this, parts, ::TrimStrLeft), parts, ::TrimStrRight));
}

qeString qeString::ReplaceImpl(const std::string& findText, const char* with, unsigned pos,
                               unsigned count, bool ignoreCase) const {
  // CheckPos may shorten count; end is then the first position after the range.
  CheckPos(pos, count);
  // An empty search text would match at every position, so the text is returned unchanged.
  if (findText.empty()) return Copy(*this);
  const std::string replacement = with != nullptr ? with : "";
  const size_t end = size_t(pos) + count;
  qeString r = Copy(substr(0, pos));
  size_t at = pos;
  for (;;) {
    // Find returns -1 when nothing matches, which size_t turns into npos, so both branches stop
    // the same way.
    const size_t hit = ignoreCase ? size_t(Find(findText, unsigned(at), true)) : find(findText, at);
    // Matches are taken left to right without overlap; one that reaches past the range's end stops
    // the search. In aXaXa, replacing X with -- for pos 0, count 3 changes only the first X:
    // a--aXa.
    if (hit == npos || hit + findText.size() > end) break;
    r.append(*this, at, hit - at).append(replacement);
    at = hit + findText.size();
  }
  // The text behind the range stays: a range limits what is replaced, not
  // what is kept.
  r.append(*this, at, npos);
  return r;
}

qeString& qeString::Replace(const std::string& findText, const char* with, unsigned pos,
                            unsigned count, bool ignoreCase) {
  return *this = ReplaceImpl(findText, with, pos, count, ignoreCase);
}

qeString qeString::Replace(const std::string& findText, const char* with, unsigned pos,
                           unsigned count, bool ignoreCase) const {
  return ReplaceImpl(findText, with, pos, count, ignoreCase);
}

qeString& qeString::Remove(const std::string& findText, unsigned pos, unsigned count) {
  return Replace(findText, "", pos, count, false);
}

qeString qeString::Remove(const std::string& findText, unsigned pos, unsigned count) const {
  return ReplaceImpl(findText, "", pos, count, false);
}

qeString qeString::ReplaceBackward(const std::string& findText, const char* with, unsigned pos,
                                   unsigned count, bool ignoreCase) const {
  // CheckPosBack may adjust both pos and count, which it takes by reference; pos is the end of the
  // range and first its start.
  CheckPosBack(pos, count);
  // A search text longer than the range can never fit in it.
  if (findText.empty() || findText.size() > count) return Copy(*this);
  const std::string replacement = with != nullptr ? with : "";
  const size_t first = size_t(pos) - count;
  // Occurrences collected from the range's end, each wholly inside the range
  // and not overlapping the one found after it.
  std::vector<size_t> hits;
  size_t limit = pos;
  while (limit >= first + findText.size()) {
    // Searching from limit minus the length finds the last match ending at or before limit, so it
    // lies before the previous match.
    const int hit = RFind(findText, unsigned(limit - findText.size()), ignoreCase);
    if (hit < 0 || size_t(hit) < first) break;
    hits.push_back(size_t(hit));
    limit = size_t(hit);
  }
  qeString r = Copy(std::string());
  size_t at = 0;
  // Hits were collected from the end, so they are applied in reverse to build the text from the
  // front. In aaa with pos 3, count 3, replacing aa with b gives ab, where the forward Replace
  // gives ba.
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    r.append(*this, at, *it - at).append(replacement);
    at = *it + findText.size();
  }
  r.append(*this, at, npos);
  return r;
}

qeString qeString::RemoveBackward(const std::string& findText, unsigned pos, unsigned count) const {
  return ReplaceBackward(findText, "", pos, count, false);
}

qeString& qeString::ReplaceChar(char, char, unsigned, unsigned, int, bool) { ThrowNotAvailable(); }
qeString qeString::ReplaceChar(char, char, unsigned, unsigned, int, bool) const {
  ThrowNotAvailable();
}
qeString& qeString::ReplaceCharBackward(char, char, unsigned, unsigned, int, bool) {
  ThrowNotAvailable();
}
qeString qeString::ReplaceCharBackward(char, char, unsigned, unsigned, int, bool) const {
  ThrowNotAvailable();
}

void qeString::CheckPos(unsigned pos, unsigned& count) const { CheckRange(*this, pos, count); }

void qeString::CheckPosBack(unsigned& pos, unsigned& count) const {
  CheckRangeBack(*this, pos, count);
}

const char* qeString::CheckIterators(const char* first, const char* last) const {
  // std::less gives a defined order for any two pointers, unlike the built-in <.
  const std::less<const char*> before;
  const char* b = data();
  const char* e = data() + size();
  // Code 11 marks a start before the text, code 10 every other bad range.
  if (before(first, b)) throw QesExceptBaseArg(11, StrVector("startIt < begin()"), nullptr);
  if (before(e, first)) throw QesExceptBaseArg(10, StrVector("startIt > end()"), nullptr);
  if (before(e, last)) throw QesExceptBaseArg(10, StrVector("endIt > end()"), nullptr);
  if (before(last, first)) throw QesExceptBaseArg(10, StrVector("endIt < startIt"), nullptr);
  return last;
}

int CollateCompare(const std::string& a, const std::string& b, const std::locale* loc,
                   bool ignoreCase) {
  return Compare(a, b, loc, ignoreCase);
}

bool operator==(const qeString& a, const qeString& b) {
  const std::locale la = a.GetLocale();
  // Strings with different locales are never equal; the ordering operators throw instead.
  if (la != b.GetLocale()) return false;
  return CollateCompare(a, b, &la, false) == 0;
}

namespace {

int OrderOf(const qeString& a, const qeString& b) {
  const std::locale la = a.GetLocale();
  const std::locale lb = b.GetLocale();
  // Ordering across locales is refused with code 4, naming both locales.
  if (la != lb)
    throw QesExceptBaseArg(
        4, QES_POS(kModule),
        StrVector().Add("value1.locale: ").Add(la.name()).Add("  value2.locale: ").Add(lb.name()),
        nullptr);
  return CollateCompare(a, b, &la, false);
}

int OrderOf(const qeString& a, const char* b) {
  const std::locale la = a.GetLocale();
  // A null text compares as empty, using the qeString's own locale.
  return CollateCompare(a, b != nullptr ? b : "", &la, false);
}

}  // namespace

bool operator<(const qeString& a, const qeString& b) { return OrderOf(a, b) < 0; }
bool operator>(const qeString& a, const qeString& b) { return OrderOf(a, b) > 0; }
bool operator==(const qeString& a, const char* b) { return OrderOf(a, b) == 0; }
bool operator<(const qeString& a, const char* b) { return OrderOf(a, b) < 0; }
bool operator>(const qeString& a, const char* b) { return OrderOf(a, b) > 0; }
bool operator!=(const qeString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const qeString& b) { return !(b == a); }
bool operator==(const qeString& a, const std::string& b) {
  // Against a std::string the bytes are compared directly, without locale or collation, unlike the
  // const char* overload above.
  return static_cast<const std::string&>(a) == b;
}
bool operator==(const std::string& a, const qeString& b) { return b == a; }
bool operator!=(const qeString& a, const std::string& b) { return !(a == b); }
bool operator!=(const std::string& a, const qeString& b) { return !(b == a); }
