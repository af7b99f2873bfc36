/*
 * Turns an error code into its message text and fills in the message arguments. GetMessageId maps
 * a code to a message-table id through the ranges each class declares. GetErrorText loads that
 * text and falls back to a generic message that names the code, the class and the position, then
 * keeps the result in text_. QesExceptBaseArg puts its arguments into that text through
 * FormatArgs. It keeps every distinct result, so each pointer that what() returns stays valid.
 */
#include "QesUtils/QesExcept.h"

#include <cxxabi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "QesUtils/QesResString.h"
#include "QesUtils/QesWinUtils.h"

namespace {

// The code whose message stands in when no text is found for an error. It is also what
// GetMessageId returns for a code outside every range.
const int kNoTextCode = 22;

// Both ends of the range are inclusive.
bool InRange(int code, std::pair<int, int> range) {
  return code >= range.first && code <= range.second;
}

// printf into a string of any length.
std::string Printf(const char* format, ...) {
  // The first vsnprintf uses up its va_list, so a copy is kept for the second pass. When the
  // length is zero or negative (empty output or an encoding error), the result is empty.
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    // One extra byte makes room for the terminator that vsnprintf writes; it is trimmed off
    // afterward.
    out.resize(size_t(n) + 1);
    std::vsnprintf(&out[0], out.size(), format, ap2);
    out.resize(size_t(n));
  }
  va_end(ap2);
  return out;
}

// "class " and the class name, as the run-time type information reads on the
// system the texts were written for.
std::string ClassName(const std::type_info& type) {
  int status = 0;
  // If demangling fails, the raw type name is used; freeing a null pointer does nothing.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = "class ";
  out += status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

}  // namespace

QesExceptBase::QesExceptBase(int code, const char* info) : info_(info ? info : ""), code_(code) {}

QesExceptBase::QesExceptBase(int code, const QesErrPos& pos, const char* info)
    : info_(info ? info : ""), code_(code), pos_(pos) {}

QesExceptBase::QesExceptBase(const char* text, const char* info)
    : text_(text ? text : ""), info_(info ? info : ""), code_(-1) {}

QesExceptBase::QesExceptBase(const char* text, const QesErrPos& pos, const char* info)
    : text_(text ? text : ""), info_(info ? info : ""), code_(-1), pos_(pos) {}

QesExceptBase::QesExceptBase(int code, const char* text, const QesErrPos& pos, const char* info)
    : text_(text ? text : ""), info_(info ? info : ""), code_(code), pos_(pos) {}

QesExceptBase::~QesExceptBase() = default;

// The class's own range is tested first, so a subclass range that overlaps the base ranges wins.
// With the base ranges, code 5 gives 20005 and code 260 gives 20250 + 10 = 20260.
uint16_t QesExceptBase::GetMessageId(int code) const {
  std::pair<int, int> own = GetCodeRange();
  if (InRange(code, own)) return uint16_t(GetMessageBase() + (code - own.first));
  std::pair<int, int> abort = GetAbortCodeRange();
  if (InRange(code, abort)) return uint16_t(GetAbortMessageBase() + (code - abort.first));
  if (InRange(code, {0, 249})) return uint16_t(20000 + code);
  if (InRange(code, {250, 299})) return uint16_t(20250 + (code - 250));
  return kNoTextCode;
}

uint16_t QesExceptBase::GetMessageId() const { return GetMessageId(code_); }

std::string QesExceptBase::LoadMessageText(uint16_t id, HMODULE module,
                                           const std::string& language) const {
  std::string text;
  // A nonzero result is a load error; the system's text for that error is returned in place of the
  // message.
  DWORD err = LoadResString(id, module, text, true, language);
  if (err != 0) return GetSystemErrorText(err, language);
  return text;
}

const char* QesExceptBase::what() const noexcept { return what(""); }

const char* QesExceptBase::what(const char* language) const {
  std::string lang = language ? language : "";
  const char* text = GetErrorText(lang);
  // A subclass override that gives null or an empty text falls back to the base resolution.
  if (text == nullptr || *text == '\0') text = QesExceptBase::GetErrorText(lang);
  return text;
}

const char* QesExceptBase::GetInfo() const { return info_.c_str(); }

bool QesExceptBase::IsNotAborted() const { return !InRange(code_, GetAbortCodeRange()); }

// A code in neither the abort range nor the class's own range counts as critical. For example,
// code -1 from the text-only constructors, or code 300 on the base class. Otherwise only the
// internal codes listed in IsInternalError are critical.
bool QesExceptBase::IsCritical() const {
  if (IsAlwaysCritical()) return true;
  if (IsNotAborted() && !InRange(code_, GetCodeRange())) return true;
  return IsInternalError();
}

bool QesExceptBase::IsAlwaysCritical() const { return false; }

// Once text_ is set, by a constructor or by an earlier call, it is returned for every later
// language. A code of -1 with no text falls back to the message of code 1, followed by "(-1)".
const char* QesExceptBase::GetErrorText(const std::string& language) const {
  if (!text_.empty()) return text_.c_str();
  HMODULE module = ModuleHandleByObject(nullptr, false);
  int r = code_;
  std::string text;
  if (code_ == -1) {
    r = 1;
  } else {
    text = LoadMessageText(GetMessageId(code_), module, language);
    if (text.empty()) r = kNoTextCode;
  }
  // The code's own message was found, so it is cached as it stands.
  if (r == code_) {
    text_ = text;
    return text_.c_str();
  }
  text = LoadMessageText(GetMessageId(r), module, language);
  if (text.empty()) {
    r = kNoTextCode;
    if (code_ != kNoTextCode) text = LoadMessageText(GetMessageId(kNoTextCode), module, language);
  }
  if (r == 1) {
    // For example, "text (-1)" for an error that was built from an empty text.
    text = Printf("%s (%d)", text.c_str(), code_);
  } else if (r == kNoTextCode) {
    // An error without a position still fills the third placeholder, with
    // nothing, rather than leaving its digit in the text.
    StrVector args;
    args.Add(code_)
        .Add(ClassName(typeid(*this)))
        .Add(pos_.IsEmpty() ? std::string() : GetPosText(false));
    // %1 is the code, %2 the class name as "class X", %3 the single-line position.
    text = FormatArgs(text, args, nullptr);
  }
  text_ = text;
  return text_.c_str();
}

std::pair<int, int> QesExceptBase::GetCodeRange() const { return {0, 249}; }
uint16_t QesExceptBase::GetMessageBase() const { return 20000; }
std::pair<int, int> QesExceptBase::GetAbortCodeRange() const { return {250, 299}; }
uint16_t QesExceptBase::GetAbortMessageBase() const { return 20250; }

bool QesExceptBase::IsInternalError() const {
  switch (code_) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
    case 9: return true;
    default: return false;
  }
}

std::string QesExceptBase::GetPosText(const char* format) const {
  return GetPosText(static_cast<const char*>(nullptr), format);
}

std::string QesExceptBase::GetPosText(bool multiLine) const {
  return GetPosText(static_cast<const char*>(nullptr), multiLine);
}

std::string QesExceptBase::GetPosText(const char* language, const char* format) const {
  if (pos_.IsEmpty()) return std::string();
  // A null language means the default language. Each label falls back to its English word.
  std::string lang = language ? language : GetDefaultLanguage();
  std::string file =
      GetResString(24047, "file", static_cast<HINSTANCE>(nullptr), false, true, lang);
  std::string func =
      GetResString(24048, "function", static_cast<HINSTANCE>(nullptr), false, true, lang);
  std::string line =
      GetResString(24049, "line", static_cast<HINSTANCE>(nullptr), false, true, lang);
  return Printf(format, file.c_str(), pos_.GetFile().c_str(), func.c_str(),
                pos_.GetFunction().c_str(), line.c_str(), pos_.GetLine());
}

std::string QesExceptBase::GetPosText(const char* language, bool multiLine) const {
  // Multi-line output pads each label to 12 columns and puts each part on its own CRLF line.
  return GetPosText(language, multiLine ? "%-12s%s\r\n%-12s%s\r\n%-12s%d" : "%s %s, %s %s, %s %d");
}

// ---------------------------------------------------------------------------

QesExceptBaseArg::QesExceptBaseArg(int code, const StrVector& args, const char* info)
    : QesExceptBase(code, info), args_(args) {}

QesExceptBaseArg::QesExceptBaseArg(int code, const QesErrPos& pos, const StrVector& args,
                                   const char* info)
    : QesExceptBase(code, pos, info), args_(args) {}

QesExceptBaseArg::QesExceptBaseArg(const char* text, const StrVector& args, const char* info)
    : QesExceptBase(text, info), args_(args) {}

QesExceptBaseArg::QesExceptBaseArg(const char* text, const QesErrPos& pos, const StrVector& args,
                                   const char* info)
    : QesExceptBase(text, pos, info), args_(args) {}

QesExceptBaseArg::QesExceptBaseArg(int code, const char* text, const QesErrPos& pos,
                                   const StrVector& args, const char* info)
    : QesExceptBase(code, text, pos, info), args_(args) {}

QesExceptBaseArg::~QesExceptBaseArg() = default;

const char* QesExceptBaseArg::what() const noexcept { return what(""); }

const char* QesExceptBaseArg::what(const char* language) const {
  // The formatted text can differ from one language to the next. It is kept in formatted_, and a
  // text already there is handed out again, so no returned pointer is invalidated; forward_list
  // never moves its elements.
  std::string text = FormatText(QesExceptBase::what(language));
  if (formatted_.empty() || formatted_.front() != text) {
    for (const std::string& old : formatted_)
      if (old == text) return old.c_str();
    formatted_.push_front(text);
  }
  return formatted_.front().c_str();
}

// Arguments that no %N used fill the printf-style "%s" marks in order; any still left are
// appended. For example, "Cannot open %1" with {path, msg} gives "Cannot open path\r\n (msg)".
std::string QesExceptBaseArg::FormatText(std::string text) const {
  if (args_.empty()) return text;
  StrVector leftover;
  text = FormatArgs(text, args_, &leftover);
  size_t i = 0;
  size_t from = 0;
  // Each "%s" is searched after the previous substitution, so a "%s" that an
  // argument brought in stays as it is.
  for (; i < leftover.size(); ++i) {
    size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, leftover[i]);
    // The search resumes after the inserted argument.
    from = at + leftover[i].size();
  }
  if (i < leftover.size()) {
    text += "\r\n (";
    text += leftover[i];
    for (++i; i < leftover.size(); ++i) text += ", " + leftover[i];
    text += ")";
  }
  return text;
}

std::string FormatArgs(const std::string& text, const StrVector& args, StrVector* leftover) {
  std::string out;
  std::vector<bool> used(args.size(), false);
  bool anyUsed = false;
  size_t i = 0;
  while (i < text.size()) {
    size_t pct = text.find('%', i);
    if (pct == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    out.append(text, i, pct - i);
    // A lone '%' at the end is kept.
    if (pct + 1 >= text.size()) {
      out += '%';
      break;
    }
    char c = text[pct + 1];
    if (c == '%') {
      out += '%';
      i = pct + 2;
    } else if (c >= '1' && c <= '9') {
      size_t end = pct + 1;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      std::string digits = text.substr(pct + 1, end - pct - 1);
      // A run too long for any index names no argument.
      size_t n = digits.size() > 9 ? size_t(-1) : size_t(std::stoul(digits));
      // An index past the argument count emits its digits without the '%'. For example, "%12" with
      // two arguments gives "12".
      if (n <= args.size()) {
        out += args[n - 1];
        used[n - 1] = true;
        anyUsed = true;
      } else {
        out += digits;
      }
      i = end;
    } else {
      // Other sequences such as "%s" stay as they are, so FormatText can fill them later.
      out += '%';
      out += c;
      i = pct + 2;
    }
  }
  if (leftover != nullptr) {
    leftover->clear();
    // When no placeholder was used, for example in text without any, every argument is leftover.
    for (size_t k = 0; k < args.size(); ++k)
      if (!anyUsed || !used[k]) leftover->Add(args[k]);
  }
  return out;
}
