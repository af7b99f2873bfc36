#include "Server/qedb/InsertScript.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qedb {

namespace {

struct Token {
  enum Kind { kWord, kText, kMark, kEnd } kind = kEnd;
  std::string text;
  int line = 0;
};

std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

bool IsWordChar(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c == '_' || c == '.' || c == '+' || c == '-';
}

bool IsName(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (unsigned char c : s)
    if (!(c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
      return false;
  return true;
}

class Lexer {
 public:
  explicit Lexer(const std::string& text) : text_(text) {}

  // False with *error on an unterminated text or a stray character.
  bool Next(Token* t, std::string* error) {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '-' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '-') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
    t->line = line_;
    t->text.clear();
    if (pos_ >= text_.size()) {
      t->kind = Token::kEnd;
      return true;
    }
    char c = text_[pos_];
    if (c == '(' || c == ')' || c == ',' || c == ';') {
      t->kind = Token::kMark;
      t->text = c;
      ++pos_;
      return true;
    }
    if (c == '\'') {
      t->kind = Token::kText;
      for (++pos_;; ++pos_) {
        if (pos_ >= text_.size()) {
          *error = std::to_string(t->line) + ": the text opened here has no closing quote";
          return false;
        }
        char d = text_[pos_];
        if (d == '\'') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            t->text += '\'';
            ++pos_;
            continue;
          }
          ++pos_;
          return true;
        }
        if (d == '\n') ++line_;
        t->text += d;
      }
    }
    if (IsWordChar(static_cast<unsigned char>(c))) {
      t->kind = Token::kWord;
      while (pos_ < text_.size() && IsWordChar(static_cast<unsigned char>(text_[pos_])))
        t->text += text_[pos_++];
      return true;
    }
    *error = std::to_string(line_) + ": unexpected character '" + std::string(1, c) + "'";
    return false;
  }

  int Line() const { return line_; }

 private:
  const std::string& text_;
  size_t pos_ = 0;
  int line_ = 1;
};

class Parser {
 public:
  explicit Parser(const std::string& text) : lex_(text) {}

  bool Run(std::vector<InsertStatement>* out, std::string* error) {
    std::vector<InsertStatement> result;
    if (!Advance()) return Fail(error);
    while (true) {
      if (cur_.kind == Token::kEnd) {
        error_ = std::to_string(cur_.line) + ": the script does not end with commit;";
        return Fail(error);
      }
      std::string word = cur_.kind == Token::kWord ? Upper(cur_.text) : std::string();
      if (word == "COMMIT") {
        if (!Advance() || !Expect(";") ) return Fail(error);
        if (cur_.kind != Token::kEnd) {
          error_ = std::to_string(cur_.line) + ": nothing may follow commit;";
          return Fail(error);
        }
        break;
      }
      if (word != "INSERT") {
        error_ = std::to_string(cur_.line) + ": expected insert or commit, found '" + cur_.text + "'";
        return Fail(error);
      }
      InsertStatement s;
      if (!Insert(&s)) return Fail(error);
      result.push_back(std::move(s));
    }
    *out = std::move(result);
    return true;
  }

 private:
  bool Fail(std::string* error) {
    *error = error_;
    return false;
  }

  bool Advance() { return lex_.Next(&cur_, &error_); }

  bool Expect(const char* mark) {
    if (cur_.kind != Token::kMark || cur_.text != mark) {
      error_ = std::to_string(cur_.line) + ": expected '" + mark + "'" + Found();
      return false;
    }
    return Advance();
  }

  std::string Found() const {
    if (cur_.kind == Token::kEnd) return " at the end of the script";
    if (cur_.kind == Token::kText) return ", found a quoted text";
    return ", found '" + cur_.text + "'";
  }

  bool Keyword(const char* word) {
    if (cur_.kind != Token::kWord || Upper(cur_.text) != word) {
      error_ = std::to_string(cur_.line) + ": expected " + word + Found();
      return false;
    }
    return Advance();
  }

  bool Insert(InsertStatement* s) {
    s->line = cur_.line;
    if (!Advance() || !Keyword("INTO")) return false;
    size_t dot = cur_.text.find('.');
    if (cur_.kind != Token::kWord || dot == std::string::npos ||
        !IsName(cur_.text.substr(0, dot)) || !IsName(cur_.text.substr(dot + 1))) {
      error_ = std::to_string(cur_.line) + ": expected DATABASE.TABLE" + Found();
      return false;
    }
    s->db = cur_.text.substr(0, dot);
    s->table = cur_.text.substr(dot + 1);
    if (!Advance() || !Expect("(")) return false;
    while (true) {
      if (cur_.kind != Token::kWord || !IsName(cur_.text)) {
        error_ = std::to_string(cur_.line) + ": expected a field name" + Found();
        return false;
      }
      for (const std::string& f : s->fields)
        if (Upper(f) == Upper(cur_.text)) {
          error_ = std::to_string(cur_.line) + ": field '" + cur_.text + "' listed twice";
          return false;
        }
      s->fields.push_back(cur_.text);
      if (!Advance()) return false;
      if (cur_.kind == Token::kMark && cur_.text == ")") break;
      if (!Expect(",")) return false;
    }
    if (!Advance() || !Keyword("VALUES") || !Expect("(")) return false;
    while (true) {
      if (cur_.kind != Token::kWord && cur_.kind != Token::kText) {
        error_ = std::to_string(cur_.line) + ": expected a value" + Found();
        return false;
      }
      ScriptValue v;
      v.line = cur_.line;
      v.quoted = cur_.kind == Token::kText;
      v.text = cur_.text;
      s->values.push_back(v);
      if (!Advance()) return false;
      if (cur_.kind == Token::kMark && cur_.text == ")") break;
      if (!Expect(",")) return false;
    }
    if (s->values.size() != s->fields.size()) {
      error_ = std::to_string(cur_.line) + ": " + std::to_string(s->fields.size()) + " fields but " +
               std::to_string(s->values.size()) + " values";
      return false;
    }
    return Advance() && Expect(";");
  }

  Lexer lex_;
  Token cur_;
  std::string error_;
};

bool ParseInteger(const std::string& s, long long lo, long long hi, long long* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(s.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

void PutLittleEndian(std::string& image, size_t pos, unsigned long long v, int bytes) {
  for (int i = 0; i < bytes; ++i) image[pos + i] = char((v >> (8 * i)) & 0xFF);
}

unsigned long long GetLittleEndian(const std::string& image, size_t pos, int bytes) {
  unsigned long long v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(image[pos + i]);
  return v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The shortest text that reads back as the same value.
std::string FormatReal(double v, int digits) {
  char buf[64];
  for (int p = digits - 2; p <= digits; ++p) {
    snprintf(buf, sizeof buf, "%.*g", p, v);
    if (digits == 9 ? float(strtod(buf, nullptr)) == float(v) : strtod(buf, nullptr) == v) break;
  }
  return buf;
}

bool EncodeValue(const FieldDesc& f, const std::string& name, const ScriptValue& v, std::string& image,
                 size_t pos, std::string* error) {
  auto fail = [&](const std::string& what) {
    *error = std::to_string(v.line) + ": field " + name + ": " + what;
    return false;
  };
  bool isUnsigned = (f.flags & FieldDesc::kUnsigned) != 0;
  if (f.type == 'c') {
    if (f.length == 1) {
      if (v.quoted || v.text.size() != 2 || HexDigit(v.text[0]) < 0 || HexDigit(v.text[1]) < 0)
        return fail("a one-byte field takes two hexadecimal digits, not '" + v.text + "'");
      image[pos] = char(HexDigit(v.text[0]) * 16 + HexDigit(v.text[1]));
      return true;
    }
    if (!v.quoted) return fail("a text field takes a quoted text, not '" + v.text + "'");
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
      if (!ParseInteger(v.text, isUnsigned || f.type == 'd' ? 0 : -2147483648LL,
                        isUnsigned || f.type == 'd' ? 4294967295LL : 2147483647LL, &n))
        return fail("'" + v.text + "' is not a " +
                    (f.type == 'd' ? "dbaddr" : isUnsigned ? "ulong" : "long") + " number");
      PutLittleEndian(image, pos, static_cast<unsigned long long>(n), 4);
      return true;
    case 'f':
    case 'F': {
      errno = 0;
      char* end = nullptr;
      double d = strtod(v.text.c_str(), &end);
      if (v.text.empty() || errno || *end || !std::isfinite(d) ||
          (f.type == 'f' && !std::isfinite(float(d))))
        return fail("'" + v.text + "' is not a number");
      if (f.type == 'f') {
        float x = float(d);
        memcpy(&image[pos], &x, 4);
      } else {
        memcpy(&image[pos], &d, 8);
      }
      return true;
    }
    default:
      return fail("the field cannot take a value");
  }
}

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
      std::string out = "'";
      for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
      }
      return out + "'";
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
      return FormatReal(x, 9);
    }
    case 'F': {
      double x;
      memcpy(&x, &image[pos], 8);
      return FormatReal(x, 17);
    }
    default:
      return "0";
  }
}

}  // namespace

bool ParseInsertScript(const std::string& text, std::vector<InsertStatement>* out,
                       std::string* error) {
  return Parser(text).Run(out, error);
}

int FindTable(const DbStruct& dict, const std::string& table) {
  int id = dict.GetTableId(table);
  return id < 0 ? -1 : id - 10000;
}

bool BuildRecordImage(const DbStruct& dict, const InsertStatement& s, std::string* image,
                      std::string* error) {
  int index = FindTable(dict, s.table);
  if (index < 0) {
    *error = std::to_string(s.line) + ": database " + s.db + " has no table '" + s.table + "'";
    return false;
  }
  TableDesc td = dict.GetTableDescs()[size_t(index)];
  FieldDescList descs;
  StrVector names;
  dict.GetFieldDescList(10000 + index, descs, false);
  dict.GetFieldNameList(10000 + index, names, false);
  std::string out(size_t(td.recordLength - td.dataOffset), '\0');
  for (size_t i = 0; i < s.fields.size(); ++i) {
    std::string name = Upper(s.fields[i]);
    size_t k = 0;
    while (k < names.size() && names[k] != name) ++k;
    if (k == names.size()) {
      *error = std::to_string(s.values[i].line) + ": table " + s.table + " has no field '" +
               s.fields[i] + "'";
      return false;
    }
    const FieldDesc& f = descs[k];
    long pos = long(f.offset) - td.dataOffset;
    if (pos < 0 || pos + f.length > long(out.size())) {
      *error = std::to_string(s.values[i].line) + ": field " + name + " lies outside the record";
      return false;
    }
    if (!EncodeValue(f, name, s.values[i], out, size_t(pos), error)) return false;
  }
  *image = out;
  return true;
}

std::string FormatInsert(const DbStruct& dict, const std::string& db, int tableIndex,
                         const std::string& image) {
  TableDesc td = dict.GetTableDescs()[size_t(tableIndex)];
  FieldDescList descs;
  StrVector names;
  dict.GetFieldDescList(10000 + tableIndex, descs, false);
  dict.GetFieldNameList(10000 + tableIndex, names, false);
  std::string out = "insert into " + db + "." + dict.GetTableNames()[size_t(tableIndex)] + "(";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + names[i];
  out += ")\n\tvalues(";
  for (size_t i = 0; i < descs.size(); ++i) {
    long pos = long(descs[i].offset) - td.dataOffset;
    std::string value = pos >= 0 && pos + descs[i].length <= long(image.size())
                            ? FormatValue(descs[i], image, size_t(pos))
                            : std::string("0");
    out += (i ? ", " : "") + value;
  }
  return out + ");\n";
}

}  // namespace qedb
