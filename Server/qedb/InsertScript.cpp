/*
 * Reads an insert script as a stream of statements and turns each one into a record image, and
 * writes an image back as a statement. Lexer pulls the script from a ProgramTextFile one piece at
 * a time and hands Parser tokens; Parser fills one InsertStatement per call and, when the next
 * statement repeats the text after the last "insert" up to its field list, reuses that header
 * instead of parsing it again. RecordBuilder matches a statement's table and fields against the
 * dictionary, caches the result as a Plan, and encodes values into a zeroed image. Blob-text
 * fields are left as BlobText entries for the caller to fill through PutBlobId. FormatInsert and
 * FormatValue go the other way, from image to script text.
 */
#include "Server/qedb/InsertScript.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QesCliStl/DbIds.h"
#include "QesCliStl/ScriptText.h"
#include "Server/engine/UpperAscii.h"

namespace qedb {

namespace {

// kEnd is both the end of the text and the value before any token is read; line is the line where
// the token starts.
struct Token {
  enum Kind { kWord, kText, kMark, kEnd } kind = kEnd;
  char mark = 0;     // of a kMark: ( ) , ;
  std::string text;  // of a kWord or kText
  int line = 0;
};

// s equal to the upper-case word ignoring a-z case.
bool IsWord(const std::string& s, const char* word) {
  // Each byte of s is raised to upper case before it is compared; the closing check refuses an s
  // that is only a prefix of word, such as "INS" against "INSERT".
  size_t i = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return word[i] == '\0';
}

// What each byte is to the lexer: the scanning loops look a byte up once.
enum CharClass : unsigned char {
  kOther,
  kBlank,
  kLineEnd,
  // kNameChar and kWordChar must stay next to each other: the word loop in Lexer::Next takes every
  // class between them.
  kNameChar,
  kWordChar,
  kMarkChar,
  kQuote
};

struct CharClasses {
  CharClass of[256];
  CharClasses() {
    for (int c = 0; c < 256; ++c) {
      // Bytes 0x80 and above count as name characters, so names in a multibyte encoding lex as
      // words.
      bool name = c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                  (c >= 'a' && c <= 'z') || c == '_';
      of[c] = name ? kNameChar : kOther;
    }
    // These join a word but are not name characters, so "DB.TABLE" and "-1.5e+3" each lex as one
    // word, and IsName refuses them as names.
    of[int('.')] = of[int('+')] = of[int('-')] = kWordChar;
    of[int(' ')] = of[int('\t')] = of[int('\r')] = kBlank;
    of[int('\n')] = kLineEnd;
    of[int('(')] = of[int(')')] = of[int(',')] = of[int(';')] = kMarkChar;
    of[int('\'')] = kQuote;
  }
};

// Built once, before any lexing, so a lookup is a single array read.
const CharClasses kClasses;

// The cast maps bytes above 0x7F to 128..255 instead of a negative index.
CharClass ClassOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

// A name is nonempty, does not start with a digit and holds only name characters: "_9" passes,
// while "9X", "A.B" and "" fail.
bool IsName(const char* s, size_t n) {
  if (n == 0 || (s[0] >= '0' && s[0] <= '9')) return false;
  for (size_t i = 0; i < n; ++i)
    if (ClassOf(s[i]) != kNameChar) return false;
  return true;
}

// Tokens of a text that arrives piece by piece: only the piece being read
// is held.
class Lexer {
 public:
  // file is kept as a pointer and read only through Ensure, so it must outlive the lexer.
  explicit Lexer(ProgramTextFile* file) : file_(file) {}

  // False with *error = "<line>: <what>" on an unterminated text or a stray
  // character, or when the file failed (FileError).
  bool Next(Token* t, std::string* error) {
    // Blanks and "--" comments are skipped in a loop, because running off the held piece needs a
    // reload and another pass.
    while (More()) {
      const char* p = buf_.data() + pos_;
      const char* end = buf_.data() + buf_.size();
      for (CharClass k; p < end && ((k = ClassOf(*p)) == kBlank || k == kLineEnd); ++p)
        if (k == kLineEnd) ++line_;
      pos_ = size_t(p - buf_.data());
      if (p == end) continue;
      // Ensure may reload buf_ and move pos_, so the second '-' is read through pos_ rather than
      // through p.
      if (*p == '-' && Ensure(2) && buf_[pos_ + 1] == '-') {
        // The '\n' is left unread so the next round counts its line.
        SkipToLineEnd();
        continue;
      }
      break;
    }
    t->line = line_;
    t->text.clear();
    // The end of the text succeeds only if the file did not fail; after a failed read the caller
    // reports FileError instead.
    if (!More()) {
      t->kind = Token::kEnd;
      return fileError_.empty();
    }
    char c = buf_[pos_];
    switch (ClassOf(c)) {
      case kMarkChar:
        t->kind = Token::kMark;
        t->mark = c;
        ++pos_;
        return true;
      case kQuote:
        t->kind = Token::kText;
        ++pos_;
        return QuotedText(t, error);
      case kNameChar:
      case kWordChar:
        t->kind = Token::kWord;
        // A word may run across pieces: when the scan reaches the end of buf_, More loads the next
        // piece and the scan goes on.
        do {
          size_t end = pos_;
          while (end < buf_.size() && ClassOf(buf_[end]) >= kNameChar &&
                 ClassOf(buf_[end]) <= kWordChar)
            ++end;
          t->text.append(buf_, pos_, end - pos_);
          pos_ = end;
        } while (pos_ == buf_.size() && More());
        return true;
      default:
        *error = std::to_string(line_) + ": unexpected character '" + std::string(1, c) + "'";
        return false;
    }
  }

  const std::string& FileError() const { return fileError_; }

  // Where the next byte is in the whole text.
  uint64_t Offset() const { return base_ + pos_; }
  // The text from offset from to here, while it is still held.
  bool Span(uint64_t from, std::string* out) const {
    // Once Ensure has dropped the bytes from from on, the span is gone and the call fails.
    if (from < base_) return false;
    out->assign(buf_, size_t(from - base_), size_t(Offset() - from));
    return true;
  }
  // Steps over text when it comes next, and over the line ends it holds.
  bool Skip(const std::string& text, int lineEnds) {
    // The comparison is byte for byte, so a repeated header that differs only in case, spacing or
    // comments is parsed again.
    if (!Ensure(text.size()) || memcmp(buf_.data() + pos_, text.data(), text.size()) != 0)
      return false;
    pos_ += text.size();
    line_ += lineEnds;
    return true;
  }

 private:
  // At least n bytes from pos_ on; false when the text ends first.
  bool Ensure(size_t n) {
    // The bytes before pos_ are dropped and base_ grows by as many before each read, so Offset
    // stays an offset in the whole text. A read that returns false marks the end, and a failure
    // leaves its message in fileError_.
    while (buf_.size() - pos_ < n) {
      if (ended_) return false;
      buf_.erase(0, pos_);
      base_ += pos_;
      pos_ = 0;
      if (!file_->Read(&buf_, &fileError_)) ended_ = true;
    }
    return true;
  }
  // True while a byte is available at pos_, loading more text when needed.
  bool More() { return pos_ < buf_.size() || Ensure(1); }

  void SkipToLineEnd() {
    do {
      const void* eol = memchr(buf_.data() + pos_, '\n', buf_.size() - pos_);
      if (eol) {
        pos_ = size_t(static_cast<const char*>(eol) - buf_.data());
        return;
      }
      pos_ = buf_.size();
    } while (More());
  }

  // A doubled quote stands for one quote: 'it''s' yields it's. Line ends inside the text are
  // counted into line_.
  bool QuotedText(Token* t, std::string* error) {
    int opened = t->line;
    while (More()) {
      const char* from = buf_.data() + pos_;
      const void* quote = memchr(from, '\'', buf_.size() - pos_);
      size_t end = quote ? size_t(static_cast<const char*>(quote) - buf_.data()) : buf_.size();
      line_ += int(std::count(from, static_cast<const char*>(buf_.data()) + end, '\n'));
      t->text.append(buf_, pos_, end - pos_);
      pos_ = end;
      // No quote in the held piece: all of it is text, and the loop reloads.
      if (!quote) continue;
      ++pos_;
      // A single quote closes the text, also at the very end of the file, unless the file failed.
      if (!More() || buf_[pos_] != '\'') return fileError_.empty();
      t->text += '\'';
      ++pos_;
    }
    *error = std::to_string(opened) + ": the text opened here has no closing quote";
    return false;
  }

  ProgramTextFile* file_;
  std::string buf_;
  size_t pos_ = 0;
  uint64_t base_ = 0;  // the offset of buf_[0]
  bool ended_ = false;
  std::string fileError_;
  int line_ = 1;
};

// Elements left from the previous statement are reused, so their strings keep their storage; a
// vector grows by one only when i reaches its end, and callers fill slots in order.
template <class T>
T& Slot(std::vector<T>& v, size_t i) {
  if (i == v.size()) v.emplace_back();
  return v[i];
}

}  // namespace

class InsertScriptReader::Parser {
 public:
  explicit Parser(ProgramTextFile* file) : lex_(file), path_(file->path()) {}

  // The first call reads the first token; after each statement the token after its ';' stays
  // current for the next call.
  Result Next(InsertStatement* s, std::string* error) {
    if (!started_) {
      started_ = true;
      if (!Advance()) return Fail(error);
    }
    if (cur_.kind == Token::kEnd) {
      error_ = std::to_string(cur_.line) + ": the script does not end with commit;";
      return Fail(error);
    }
    if (cur_.kind == Token::kWord && IsWord(cur_.text, "COMMIT")) {
      // commit must be followed by ';' and then by the end of the script.
      if (!Advance() || !Expect(';')) return Fail(error);
      if (cur_.kind != Token::kEnd) {
        error_ = std::to_string(cur_.line) + ": nothing may follow commit;";
        return Fail(error);
      }
      return kCommit;
    }
    if (cur_.kind != Token::kWord || !IsWord(cur_.text, "INSERT")) {
      error_ = std::to_string(cur_.line) + ": expected insert or commit" + Found();
      return Fail(error);
    }
    return Insert(s) ? kStatement : Fail(error);
  }

 private:
  // A file error takes the place of the parse error, because a failed read also breaks the token
  // that was being read. Parse errors read "path:line: what".
  Result Fail(std::string* error) {
    *error = lex_.FileError().empty() ? path_ + ":" + error_ : lex_.FileError();
    return kFailed;
  }

  bool Advance() { return lex_.Next(&cur_, &error_); }

  bool IsMark(char mark) const { return cur_.kind == Token::kMark && cur_.mark == mark; }

  // On a match the mark is consumed and the next token becomes current.
  bool Expect(char mark) {
    if (!IsMark(mark)) {
      error_ = std::to_string(cur_.line) + ": expected '" + std::string(1, mark) + "'" + Found();
      return false;
    }
    return Advance();
  }

  std::string Found() const {
    if (cur_.kind == Token::kEnd) return " at the end of the script";
    if (cur_.kind == Token::kText) return ", found a quoted text";
    if (cur_.kind == Token::kMark) return ", found '" + std::string(1, cur_.mark) + "'";
    return ", found '" + cur_.text + "'";
  }

  bool Keyword(const char* word) {
    if (cur_.kind != Token::kWord || !IsWord(cur_.text, word)) {
      error_ = std::to_string(cur_.line) + ": expected " + word + Found();
      return false;
    }
    return Advance();
  }

  // On entry "insert" is current and the lexer stands just after it, which is where a cached
  // header text begins.
  bool Insert(InsertStatement* s) {
    s->line = cur_.line;
    // lex_.Skip leaves "insert" current, just as ParseHeader leaves ')' current, so the following
    // Advance reaches "values" in both cases. Field lines are stored relative to "insert" and
    // rebased on this statement's line.
    if (!header_.text.empty() && lex_.Skip(header_.text, header_.lineEnds)) {
      // The same text as the last statement's: the same database, table and
      // fields, so a script of one table is not taken apart row by row.
      s->db = header_.db;
      s->table = header_.table;
      s->fields = header_.fields;
      s->fieldLines.resize(header_.fieldLines.size());
      for (size_t i = 0; i < header_.fieldLines.size(); ++i)
        s->fieldLines[i] = s->line + header_.fieldLines[i];
    } else if (!ParseHeader(s)) {
      return false;
    }
    if (!Advance() || !Keyword("VALUES") || !Expect('(')) return false;
    size_t m = 0;
    while (true) {
      if (cur_.kind != Token::kWord && cur_.kind != Token::kText) {
        error_ = std::to_string(cur_.line) + ": expected a value" + Found();
        return false;
      }
      // The value's text is swapped out of the token instead of copied.
      ScriptValue& v = Slot(s->values, m++);
      v.line = cur_.line;
      v.quoted = cur_.kind == Token::kText;
      v.text.swap(cur_.text);
      if (!Advance()) return false;
      if (IsMark(')')) break;
      if (!Expect(',')) return false;
    }
    // Drops values left from a longer earlier statement.
    s->values.resize(m);
    size_t n = s->fields.size();
    if (m != n) {
      error_ = std::to_string(cur_.line) + ": " + std::to_string(n) + " fields but " +
               std::to_string(m) + " values";
      return false;
    }
    // After the ')' that closes the values comes the ';'.
    return Advance() && Expect(';');
  }

  // From after "insert" to the closing ')' of the field list, which is
  // left current; the text is kept for the next statement.
  bool ParseHeader(InsertStatement* s) {
    // Cleared first, so a failed or unspannable header leaves nothing to reuse.
    header_.text.clear();
    uint64_t from = lex_.Offset();
    if (!Advance() || !Keyword("INTO")) return false;
    // '.' is a word character, so "DB.TABLE" arrives as one word and is split at its first dot;
    // both sides must be names, so "main.t1" passes and "main." fails.
    size_t dot = cur_.text.find('.');
    if (cur_.kind != Token::kWord || dot == std::string::npos || !IsName(cur_.text.data(), dot) ||
        !IsName(cur_.text.data() + dot + 1, cur_.text.size() - dot - 1)) {
      error_ = std::to_string(cur_.line) + ": expected DATABASE.TABLE" + Found();
      return false;
    }
    s->db.assign(cur_.text, 0, dot);
    s->table.assign(cur_.text, dot + 1, std::string::npos);
    if (!Advance() || !Expect('(')) return false;
    size_t n = 0;
    while (true) {
      if (cur_.kind != Token::kWord || !IsName(cur_.text.data(), cur_.text.size())) {
        error_ = std::to_string(cur_.line) + ": expected a field name" + Found();
        return false;
      }
      Slot(s->fields, n).swap(cur_.text);
      Slot(s->fieldLines, n) = cur_.line;
      ++n;
      if (!Advance()) return false;
      if (IsMark(')')) break;
      if (!Expect(',')) return false;
    }
    s->fields.resize(n);
    s->fieldLines.resize(n);
    // lineEnds is the count of line breaks between "insert" and ')', which Skip adds back when it
    // steps over the same text.
    if (lex_.Span(from, &header_.text)) {
      header_.lineEnds = cur_.line - s->line;
      header_.db = s->db;
      header_.table = s->table;
      header_.fields = s->fields;
      header_.fieldLines.resize(n);
      for (size_t i = 0; i < n; ++i) header_.fieldLines[i] = s->fieldLines[i] - s->line;
    }
    return true;
  }

  // The last statement's text from after "insert" to the end of its field
  // list, and what it says; lines relative to the line of "insert".
  struct Header {
    std::string text;
    int lineEnds = 0;
    std::string db, table;
    std::vector<std::string> fields;
    std::vector<int> fieldLines;
  };

  Lexer lex_;
  Header header_;
  std::string path_;
  Token cur_;
  std::string error_;
  bool started_ = false;
};

InsertScriptReader::InsertScriptReader(ProgramTextFile* file) : parser_(new Parser(file)) {}

InsertScriptReader::~InsertScriptReader() = default;

InsertScriptReader::Result InsertScriptReader::Next(InsertStatement* s, std::string* error) {
  return parser_->Next(s, error);
}

namespace {

// The whole text must be a base-10 integer within [lo, hi]: "+5" passes, while "5x" (trailing
// bytes) and "99999999999999999999" (ERANGE) fail.
bool ParseInteger(const std::string& s, long long lo, long long hi, long long* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(s.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The spellings of the values that are not numbers, as FormatReal writes
// them; a sign before nan is taken as well.
bool ParseSpecial(const std::string& s, double* out) {
  // A sign before nan is dropped: "-nan" and "+nan" both give a NaN, while "-inf" gives negative
  // infinity.
  bool negative = !s.empty() && s[0] == '-';
  std::string body = s.substr(!s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0);
  if (IsWord(body, "INF")) {
    *out = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (IsWord(body, "NAN")) {
    *out = std::nan("");
    return true;
  }
  return false;
}

// A float or double text. A value too large for the type, or one so small
// that it would become 0, is refused rather than stored as something else;
// the very small (subnormal) values are kept.
template <class Real>
bool ParseReal(const std::string& s, Real* out) {
  double special;
  if (ParseSpecial(s, &special)) {
    *out = Real(special);
    return true;
  }
  // Only texts that end in a digit or '.' reach strtof or strtod, so spellings those functions
  // would also take, such as "infinity", are refused.
  if (s.empty() || !(isdigit(static_cast<unsigned char>(s.back())) || s.back() == '.'))
    return false;
  errno = 0;
  char* end = nullptr;
  // A float goes through strtof so that the text is rounded only once, straight to float.
  Real v =
      sizeof(Real) == sizeof(float) ? Real(strtof(s.c_str(), &end)) : Real(strtod(s.c_str(), &end));
  // Overflow gives an infinity, which is refused here; an explicit inf was already handled by
  // ParseSpecial.
  if (*end || !std::isfinite(v)) return false;
  // Underflow to 0 is refused only when a nonzero digit comes before the exponent: "1e-50" as a
  // float fails, while "0e-999" gives 0; a subnormal that stays nonzero is kept.
  if (errno == ERANGE && v == 0 && s.find_first_of("123456789") < s.find_first_of("eE"))
    return false;
  *out = v;
  return true;
}

// The low byte goes first whatever the host order: a short of -1 is written as FF FF.
void PutLittleEndian(std::string& image, size_t pos, unsigned long long v, int bytes) {
  for (int i = 0; i < bytes; ++i) image[pos + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

unsigned long long GetLittleEndian(const std::string& image, size_t pos, int bytes) {
  unsigned long long v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(image[pos + size_t(i)]);
  return v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A value as the script writes it: plain decimals (never an exponent), or
// inf, -inf, nan.
std::string FormatReal(double v, bool isFloat) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return ScriptReal(v, isFloat);
}

// Writes one value at pos in image, which the caller has zeroed; errors read "line: field NAME:
// what".
bool EncodeValue(const FieldDesc& f, const std::string& name, const ScriptValue& v,
                 std::string& image, size_t pos, std::string* error) {
  auto fail = [&](const std::string& what) {
    *error = std::to_string(v.line) + ": field " + name + ": " + what;
    return false;
  };
  bool isUnsigned = (f.flags & FieldDesc::kUnsigned) != 0;
  if (f.type == 'c') {
    // A one-byte field takes two hex digits, so "0A" stores 10.
    if (f.length == 1) {
      if (v.quoted || v.text.size() != 2 || HexDigit(v.text[0]) < 0 || HexDigit(v.text[1]) < 0)
        return fail("a one-byte field takes two hexadecimal digits, not '" + v.text + "'");
      image[pos] = char(HexDigit(v.text[0]) * 16 + HexDigit(v.text[1]));
      return true;
    }
    if (!v.quoted) return fail("a text field takes a quoted text, not '" + v.text + "'");
    // A field without kUnsigned keeps its last byte for a terminating NUL, so a field of 10 bytes
    // takes at most 9 characters; with kUnsigned the text may fill the field and end without a
    // NUL.
    size_t room = size_t(f.length) - (isUnsigned ? 0 : 1);
    if (v.text.size() > room)
      return fail("the text is longer than " + std::to_string(room) + " characters");
    if (v.text.find('\0') != std::string::npos) return fail("the text holds a NUL");
    memcpy(&image[pos], v.text.data(), v.text.size());
    return true;
  }
  if (v.quoted) return fail("a number field takes a plain number, not a quoted text");
  long long n = 0;
  switch (f.type) {
    case 's':
      if (!ParseInteger(v.text, isUnsigned ? 0 : -32768, isUnsigned ? 65535 : 32767, &n))
        return fail("'" + v.text + "' is not a " + (isUnsigned ? "ushort" : "short") + " number");
      PutLittleEndian(image, pos, static_cast<unsigned long long>(n), 2);
      return true;
    case 'i':
    case 'l':
    case 'd':
      // A dbaddr is unsigned like an unsigned long. A negative long keeps its two's-complement
      // bits: -1 is stored as FF FF FF FF.
      if (!ParseInteger(v.text, isUnsigned || f.type == 'd' ? 0 : -2147483648LL,
                        isUnsigned || f.type == 'd' ? 4294967295LL : 2147483647LL, &n))
        return fail("'" + v.text + "' is not a " +
                    (f.type == 'd' ? "dbaddr"
                     : isUnsigned  ? "ulong"
                                   : "long") +
                    " number");
      PutLittleEndian(image, pos, static_cast<unsigned long long>(n), 4);
      return true;
    case 'f': {
      float x;
      if (!ParseReal(v.text, &x)) return fail("'" + v.text + "' is not a float number");
      // Reals are copied in host byte order, unlike the integers above.
      memcpy(&image[pos], &x, 4);
      return true;
    }
    case 'F': {
      double x;
      if (!ParseReal(v.text, &x)) return fail("'" + v.text + "' is not a double number");
      memcpy(&image[pos], &x, 8);
      return true;
    }
    default: return fail("the field cannot take a value");
  }
}

// The inverse of EncodeValue: bytes FF FF in a short read "-1", or "65535" when the field is
// unsigned; a text stops at its first NUL or at the end of the field.
std::string FormatValue(const FieldDesc& f, const std::string& image, size_t pos) {
  bool isUnsigned = (f.flags & FieldDesc::kUnsigned) != 0;
  switch (f.type) {
    case 'c': {
      if (f.length == 1) {
        char buf[3];
        snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(image[pos]));
        return buf;
      }
      std::string text = image.substr(pos, size_t(f.length));
      size_t nul = text.find('\0');
      if (nul != std::string::npos) text.resize(nul);
      return ScriptQuoted(text);
    }
    case 's': {
      unsigned long long v = GetLittleEndian(image, pos, 2);
      return std::to_string(isUnsigned ? (long long)v : (long long)int16_t(v));
    }
    case 'i':
    case 'l':
    case 'd': {
      unsigned long long v = GetLittleEndian(image, pos, 4);
      return std::to_string(isUnsigned || f.type == 'd' ? (long long)v : (long long)int32_t(v));
    }
    case 'f': {
      float x;
      memcpy(&x, &image[pos], 4);
      return FormatReal(x, true);
    }
    case 'F': {
      double x;
      memcpy(&x, &image[pos], 8);
      return FormatReal(x, false);
    }
    default: return "0";
  }
}

}  // namespace

// -1 when the dictionary has no such table; otherwise the table's index as dbids derives it from
// the id.
int FindTable(const DbStruct& dict, const std::string& table) {
  int id = dict.GetTableId(table);
  return id < 0 ? -1 : dbids::TableIndex(id);
}

RecordBuilder::RecordBuilder(const DbStruct& dict, const std::set<std::string>& blobTexts)
    : dict_(dict), blobTexts_(blobTexts) {}

// The search starts at the plan used last, so a run of statements for one table matches at the
// first probe; table and fields are compared as written.
const RecordBuilder::Plan* RecordBuilder::Resolve(const InsertStatement& s, std::string* error) {
  for (size_t k = 0; k < plans_.size(); ++k) {
    size_t i = (last_ + k) % plans_.size();
    if (plans_[i].table == s.table && plans_[i].fields == s.fields) {
      last_ = i;
      return &plans_[i];
    }
  }
  // Duplicates are found ignoring a-z case: "Name" and "NAME" count as the same field.
  for (size_t i = 0; i < s.fields.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (qesdb::UpperAscii(s.fields[i]) == qesdb::UpperAscii(s.fields[j])) {
        *error = std::to_string(s.fieldLines[i]) + ": field '" + s.fields[i] + "' listed twice";
        return nullptr;
      }
  int index = FindTable(dict_, s.table);
  if (index < 0) {
    *error = std::to_string(s.line) + ": database " + s.db + " has no table '" + s.table + "'";
    return nullptr;
  }
  TableDesc td = dict_.GetTableDescs()[size_t(index)];
  FieldDescList descs;
  StrVector names;
  dict_.GetFieldDescList(dbids::TableId(index), descs, false);
  dict_.GetFieldNameList(dbids::TableId(index), names, false);
  std::string table = qesdb::UpperAscii(s.table);
  Plan plan;
  plan.table = s.table;
  plan.fields = s.fields;
  plan.imageSize = size_t(td.recordLength - td.dataOffset);
  for (size_t i = 0; i < s.fields.size(); ++i) {
    Slot slot;
    slot.name = qesdb::UpperAscii(s.fields[i]);
    size_t k = 0;
    while (k < names.size() && names[k] != slot.name) ++k;
    if (k == names.size()) {
      *error = std::to_string(s.values[i].line) + ": table " + s.table + " has no field '" +
               s.fields[i] + "'";
      return nullptr;
    }
    slot.desc = descs[k];
    // The field must lie inside the image, which starts at the table's dataOffset.
    long pos = long(slot.desc.offset) - td.dataOffset;
    if (pos < 0 || pos + slot.desc.length > long(plan.imageSize)) {
      *error =
          std::to_string(s.values[i].line) + ": field " + slot.name + " lies outside the record";
      return nullptr;
    }
    slot.pos = size_t(pos);
    // Only a 4-byte long or int field that the catalogue lists as "TABLE.FIELD" is treated as a
    // blob text.
    slot.blobText = HoldsBlobId(slot.desc) && blobTexts_.count(table + "." + slot.name) != 0;
    plan.slots.push_back(slot);
  }
  // A script whose every statement lists other fields must not pile up plans.
  if (plans_.size() >= 64) plans_.clear();
  plans_.push_back(std::move(plan));
  last_ = plans_.size() - 1;
  return &plans_.back();
}

bool RecordBuilder::Build(const InsertStatement& s, std::string* image,
                          std::vector<BlobText>* blobs, std::string* error) {
  const Plan* plan = Resolve(s, error);
  if (!plan) return false;
  // The image is zeroed so that fields the statement leaves out read as 0 and shorter texts end
  // with NULs.
  image->resize(plan->imageSize);
  memset(&(*image)[0], 0, plan->imageSize);
  blobs->clear();
  for (size_t i = 0; i < plan->slots.size(); ++i) {
    const Slot& slot = plan->slots[i];
    const ScriptValue& v = s.values[i];
    // A blob-text field stays zero here; BlobText records its place and the index of its value, so
    // that the caller stores the text and writes the id with PutBlobId.
    if (slot.blobText) {
      if (!v.quoted) {
        *error = std::to_string(v.line) + ": field " + slot.name +
                 ": a blob-text field takes a quoted text, not '" + v.text + "'";
        return false;
      }
      // The client reads a blob text up to its first NUL.
      if (v.text.find('\0') != std::string::npos) {
        *error = std::to_string(v.line) + ": field " + slot.name + ": the text holds a NUL";
        return false;
      }
      blobs->push_back(BlobText{slot.pos, i});
    } else if (!EncodeValue(slot.desc, slot.name, v, *image, slot.pos, error)) {
      return false;
    }
  }
  return true;
}

void RecordBuilder::PutBlobId(std::string* image, size_t pos, int32_t id) {
  PutLittleEndian(*image, pos, static_cast<uint32_t>(id), 4);
}

// A blob id lives in a 4-byte long or int field.
bool HoldsBlobId(const FieldDesc& f) { return (f.type == 'l' || f.type == 'i') && f.length == 4; }

int32_t GetBlobId(const std::string& image, size_t pos) {
  return int32_t(uint32_t(GetLittleEndian(image, pos, 4)));
}

// Every field of the table is written in dictionary order; texts, keyed by field index, give
// quoted values that replace the image's bytes, and a field lying outside the image is written as
// 0.
std::string FormatInsert(const DbStruct& dict, const std::string& db, int tableIndex,
                         const std::string& image, const FieldTexts& texts) {
  TableDesc td = dict.GetTableDescs()[size_t(tableIndex)];
  FieldDescList descs;
  StrVector names;
  dict.GetFieldDescList(dbids::TableId(tableIndex), descs, false);
  dict.GetFieldNameList(dbids::TableId(tableIndex), names, false);
  // The result reads like "insert into DB.T(A,B)\n\tvalues(1, 'x');\n", which the Parser reads
  // back.
  std::string out = "insert into " + db + "." + dict.GetTableNames()[size_t(tableIndex)] + "(";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + names[i];
  out += ")\n\tvalues(";
  for (size_t i = 0; i < descs.size(); ++i) {
    long pos = long(descs[i].offset) - td.dataOffset;
    FieldTexts::const_iterator text = texts.find(i);
    std::string value = text != texts.end() ? ScriptQuoted(text->second)
                        : pos >= 0 && pos + descs[i].length <= long(image.size())
                            ? FormatValue(descs[i], image, size_t(pos))
                            : std::string("0");
    out += (i ? ", " : "") + value;
  }
  return out + ");\n";
}

}  // namespace qedb
