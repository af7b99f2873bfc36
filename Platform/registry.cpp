#include "Platform/registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/codepage.h"
#include "Platform/file.h"
#include "Platform/file_name.h"
#include "Platform/file_replace.h"
#include "Platform/last_error.h"
#include "Platform/registry_file.h"

// An open key: the path of the key it names, so that it follows the file as
// other processes rewrite it.
struct QesOpaqueRegKey {
  int root;
  std::vector<std::string> path;  // UTF-8 components
  REGSAM access;
};

namespace {

// ---- text ---------------------------------------------------------------

bool IsAscii(const std::string& s) { return AsciiLength(s) == s.size(); }

// Texts of the file are UTF-8 inside the store; the calls speak CP1250.
// Both are ASCII where a text is, which spares most names a conversion.
std::string Cp1250ToUtf8(const std::string& s) {
  std::string out;
  if (IsAscii(s)) return s;
  return ConvertText(s, 1250, CP_UTF8, false, &out) ? out : s;
}

// Characters the code page lacks become '?', as Windows substitutes them.
std::string Utf8ToCp1250(const std::string& s) {
  std::string out;
  if (IsAscii(s)) return s;
  return ConvertText(s, CP_UTF8, 1250, false, &out) ? out : s;
}

std::string Utf16leToUtf8(std::string_view s) {
  std::u16string wide;
  wide.reserve(s.size() / 2);
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    wide += char16_t(uint8_t(s[i]) | (uint8_t(s[i + 1]) << 8));
  int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &out[0], n, nullptr, nullptr);
  return out;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// What a name is found by in an index: names compare ignoring the case of
// a-z.
std::string NameKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = FoldAscii(c);
  return key;
}

// ---- the document -------------------------------------------------------

struct Value {
  std::string name;  // UTF-8; "" is the default value
  DWORD type = REG_SZ;
  bool isText = false;  // a "..." string: text holds UTF-8 without the NUL
  std::string data;     // text, or the raw bytes
  bool removed = false;
};

// Positions of the live entries of one list by name. A short list is
// searched entry by entry, which is as fast and much smaller; a long one
// gets a hash index, so that a key of many entries costs no more per entry
// than a small one. nameAt(i) gives entry i's name, or null for a hole.
class NameIndex {
 public:
  static const size_t kNone = size_t(-1);

  template <typename NameAt>
  size_t Find(const std::string& name, size_t count, NameAt nameAt) const {
    if (index_) {
      auto it = index_->find(NameKey(name));
      return it == index_->end() ? kNone : it->second;
    }
    for (size_t i = 0; i < count; ++i) {
      const std::string* n = nameAt(i);
      if (n && SameName(*n, name)) return i;
    }
    return kNone;
  }
  // The list has count entries, the last one just added.
  template <typename NameAt>
  void Added(size_t count, NameAt nameAt) {
    if (index_)
      (*index_)[NameKey(*nameAt(count - 1))] = count - 1;
    else if (count > kListed)
      Rebuild(count, nameAt);
  }
  void Removed(const std::string& name) {
    if (index_) index_->erase(NameKey(name));
  }
  template <typename NameAt>
  void Rebuild(size_t count, NameAt nameAt) {
    index_.reset();
    if (count <= kListed) return;
    index_ = std::make_unique<std::unordered_map<std::string, size_t>>();
    for (size_t i = 0; i < count; ++i)
      if (const std::string* n = nameAt(i)) (*index_)[NameKey(*n)] = i;
  }

 private:
  static const size_t kListed = 8;  // entries searched one by one
  std::unique_ptr<std::unordered_map<std::string, size_t>> index_;
};

// One key: its values and subkeys in file order. A removal leaves a hole
// that Compact closes, so that many removals in one file cost one pass;
// values and children are read as lists only after it.
struct Node {
  std::string name;  // UTF-8
  std::vector<Value> values;
  std::vector<Node*> children;  // owned by the document; a removed child is null

 private:
  // Defined before their use, which deduces their type.
  auto ChildName() const {
    return [this](size_t i) { return children[i] ? &children[i]->name : nullptr; };
  }
  auto ValueName() const {
    return [this](size_t i) { return values[i].removed ? nullptr : &values[i].name; };
  }

 public:
  Node* Child(const std::string& n) const {
    size_t i = childAt_.Find(n, children.size(), ChildName());
    return i == NameIndex::kNone ? nullptr : children[i];
  }
  void AddChild(Node* child) {
    children.push_back(child);
    childAt_.Added(children.size(), ChildName());
  }
  void RemoveChild(const std::string& n) {
    size_t i = childAt_.Find(n, children.size(), ChildName());
    if (i == NameIndex::kNone) return;
    childAt_.Removed(n);
    children[i] = nullptr;
    holes_ = true;
  }

  Value* Find(const std::string& n) {
    size_t i = valueAt_.Find(n, values.size(), ValueName());
    return i == NameIndex::kNone ? nullptr : &values[i];
  }
  // Replaces the value of that name, its spelling included, or appends it.
  void Put(Value v) {
    if (Value* old = Find(v.name)) {
      *old = std::move(v);
      return;
    }
    values.push_back(std::move(v));
    valueAt_.Added(values.size(), ValueName());
  }
  void RemoveValue(const std::string& n) {
    Value* v = Find(n);
    if (!v) return;
    valueAt_.Removed(n);
    v->removed = true;
    holes_ = true;
  }

  void Compact() {
    if (!holes_) return;
    holes_ = false;
    children.erase(std::remove(children.begin(), children.end(), nullptr), children.end());
    values.erase(
        std::remove_if(values.begin(), values.end(), [](const Value& v) { return v.removed; }),
        values.end());
    childAt_.Rebuild(children.size(), ChildName());
    valueAt_.Rebuild(values.size(), ValueName());
  }

 private:
  NameIndex valueAt_;
  NameIndex childAt_;
  bool holes_ = false;
};

const char* const kRootNames[] = {
    "HKEY_CLASSES_ROOT",  "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS", nullptr,
    "HKEY_CURRENT_CONFIG"};
const char* const kRootShort[] = {"HKCR", "HKCU", "HKLM", "HKU", nullptr, "HKCC"};
const int kRootCount = 6;

// Keys lie at most this many levels below their root, as on Windows; the
// writer walks the tree by recursion, one frame a level.
const size_t kMaxDepth = 512;

enum class Encoding { kUtf8, kCp1250 };

const char kUtf8Mark[] = "\xEF\xBB\xBF";

struct Doc {
  std::string header = "Windows Registry Editor Version 5.00";
  Encoding encoding = Encoding::kUtf8;
  bool utf8Mark = false;  // the file began with the UTF-8 mark
  Node roots[kRootCount];

  Doc() {
    for (int r = 0; r < kRootCount; ++r)
      if (kRootNames[r]) roots[r].name = kRootNames[r];
  }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  Node* Find(int root, const std::vector<std::string>& path) {
    Node* n = &roots[root];
    for (const std::string& c : path) {
      n = n->Child(c);
      if (!n) return nullptr;
    }
    return n;
  }
  Node* Make(int root, const std::vector<std::string>& path, bool* created) {
    Node* n = &roots[root];
    bool made = false;  // below a key just made, none is to be found
    for (const std::string& c : path) {
      Node* next = made ? nullptr : n->Child(c);
      if (!next) {
        next = &nodes_.emplace_back();
        next->name = c;
        n->AddChild(next);
        made = true;
      }
      n = next;
    }
    if (made && created) *created = true;
    return n;
  }
  void Remove(int root, const std::vector<std::string>& path) {
    if (path.empty()) return;
    Node* parent = Find(root, std::vector<std::string>(path.begin(), path.end() - 1));
    if (parent) parent->RemoveChild(path.back());
    holes_ = true;
  }
  void RemoveValue(Node* n, const std::string& name) {
    n->RemoveValue(name);
    holes_ = true;
  }
  // Closes the holes of every removal, before the document is read.
  void Compact() {
    if (!holes_) return;
    holes_ = false;
    std::vector<Node*> todo;
    for (Node& r : roots) todo.push_back(&r);
    while (!todo.empty()) {
      Node* n = todo.back();
      todo.pop_back();
      n->Compact();
      for (Node* c : n->children) todo.push_back(c);
    }
  }

 private:
  // Every key below the roots, removed ones included: one block of them
  // rather than an allocation each, and no recursion to free them.
  std::deque<Node> nodes_;
  bool holes_ = false;  // a removal since the last Compact
};

// The names of path's components, at most limit of them: false when it has
// more, whose names are not taken (a line of a key far too deep costs no
// more than one that is just too deep).
bool SplitPath(std::string_view path, size_t limit, std::vector<std::string>* out) {
  out->clear();
  out->reserve(std::min(path.size() / 2 + 1, limit));
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (out->size() == limit) return false;
      out->emplace_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return true;
}

int RootIndex(const std::string& name) {
  for (int r = 0; r < kRootCount; ++r)
    if (kRootNames[r] && (SameName(name, kRootNames[r]) || SameName(name, kRootShort[r]))) return r;
  return -1;
}

// ---- reading the file ---------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = FoldAscii(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text with \\ and \" escapes starting at s[i] == '"'.
bool ReadQuoted(std::string_view s, size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  out.clear();
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\' && i + 1 < s.size()) c = s[++i];
    out += c;
  }
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
}

std::string_view TrimBlanks(std::string_view s) {
  size_t i = 0;
  SkipBlanks(s, i);
  s.remove_prefix(i);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool ParseHexBytes(std::string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size() / 3 + 1);
  size_t i = 0;
  while (true) {
    SkipBlanks(s, i);
    if (i >= s.size()) return true;
    if (i + 1 >= s.size()) return false;
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += char(hi * 16 + lo);
    i += 2;
    SkipBlanks(s, i);
    if (i >= s.size()) return true;
    if (s[i] != ',') return false;
    ++i;
  }
}

bool StartsWithFolded(std::string_view s, const char* lower) {
  size_t n = strlen(lower);
  if (s.size() < n) return false;
  for (size_t k = 0; k < n; ++k)
    if (tolower(static_cast<unsigned char>(s[k])) != lower[k]) return false;
  return true;
}

// Parses the value part after '='; *remove is set for "-".
bool ParseValueData(std::string_view s, Value& v, bool* remove) {
  *remove = false;
  std::string_view rest = TrimBlanks(s);
  if (rest == "-") {
    *remove = true;
    return true;
  }
  if (!rest.empty() && rest[0] == '"') {
    size_t j = 0;
    if (!ReadQuoted(rest, j, v.data) || j != rest.size()) return false;
    v.type = REG_SZ;
    v.isText = true;
    return true;
  }
  if (StartsWithFolded(rest, "dword:")) {
    std::string_view hex = rest.substr(6);
    if (hex.empty() || hex.size() > 8) return false;
    uint32_t n = 0;
    for (char c : hex) {
      int d = HexDigit(c);
      if (d < 0) return false;
      n = n * 16 + uint32_t(d);
    }
    v.type = REG_DWORD;
    v.isText = false;
    v.data.assign(4, '\0');
    for (int k = 0; k < 4; ++k) v.data[size_t(k)] = char((n >> (8 * k)) & 0xFF);
    return true;
  }
  if (StartsWithFolded(rest, "hex:")) {
    v.type = REG_BINARY;
    v.isText = false;
    return ParseHexBytes(rest.substr(4), v.data);
  }
  if (StartsWithFolded(rest, "hex(")) {
    size_t close = rest.find(')');
    if (close == std::string_view::npos || close == 4 || close + 1 >= rest.size() ||
        rest[close + 1] != ':')
      return false;
    uint32_t type = 0;
    for (size_t k = 4; k < close; ++k) {
      int d = HexDigit(rest[k]);
      if (d < 0 || k - 4 >= 8) return false;
      type = type * 16 + uint32_t(d);
    }
    v.type = type;
    v.isText = false;
    return ParseHexBytes(rest.substr(close + 2), v.data);
  }
  return false;
}

// The file's text as UTF-8, and how to write it back (doc's encoding and
// mark): a view of bytes where they are UTF-8 already, else of *converted.
// The bytes after a UTF-8 mark are classified as any file's are: a mark
// before bytes that are not UTF-8 is taken for an editor's, not for the
// text's, so they are CP1250 and are written back so, behind the mark.
std::string_view DecodeFile(const std::string& bytes, std::string* converted, Doc& doc) {
  std::string_view all = bytes;
  doc.encoding = Encoding::kUtf8;
  if (all.size() >= 2 && uint8_t(all[0]) == 0xFF && uint8_t(all[1]) == 0xFE) {
    *converted = Utf16leToUtf8(all.substr(2));
    return *converted;
  }
  doc.utf8Mark = all.compare(0, 3, kUtf8Mark) == 0;
  if (doc.utf8Mark) all.remove_prefix(3);
  if (IsUtf8(all)) return all;
  doc.encoding = Encoding::kCp1250;
  *converted = Cp1250ToUtf8(std::string(all));
  return *converted;
}

// What a physical line that ends in a backslash does to the next one: a
// value line goes on in it (the hex data of a long value); a key's line
// ends there, and so does a comment, whose next line still goes with it
// when it can only be the rest of a value commented out (see IsHexRun).
enum class LineEnd { kEnds, kValueGoesOn, kCommentGoesOn };

LineEnd EndOf(std::string_view part) {
  if (part.empty() || part.back() != '\\') return LineEnd::kEnds;
  size_t k = 0;
  SkipBlanks(part, k);
  if (k >= part.size()) return LineEnd::kEnds;
  if (part[k] == '"' || part[k] == '@') return LineEnd::kValueGoesOn;
  return part[k] == ';' ? LineEnd::kCommentGoesOn : LineEnd::kEnds;
}

// Whether a line holds nothing but the hex data of a long value, as the
// lines that carry it on do: blanks, pairs of hex digits separated by
// commas (perhaps one after the last), and perhaps a backslash at the end.
// No line of any other kind looks like that, so after a comment ending in
// a backslash such a line is the rest of a value commented out by hand.
bool IsHexRun(std::string_view part) {
  const bool goesOn = !part.empty() && part.back() == '\\';
  if (goesOn) part.remove_suffix(1);
  std::string bytes;
  return ParseHexBytes(part, bytes) && (!bytes.empty() || goesOn);
}

// Hands out the file's logical lines: the CR before a line feed dropped,
// and a value line that ends in a backslash joined with the next (whose
// leading blanks go). The lines that carry on a value commented out go
// with the comment: they are not handed out. A line that joins nothing is
// handed out in place.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view* line) {
    bool joining = false;
    joined_.clear();
    while (pos_ < text_.size()) {
      size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view part = text_.substr(pos_, end - pos_);
      pos_ = end + 1;
      if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
      if (!joining) {
        if (inComment_ && IsHexRun(part)) {
          inComment_ = part.back() == '\\';
          continue;
        }
        LineEnd lineEnd = EndOf(part);
        if (lineEnd != LineEnd::kValueGoesOn) {
          inComment_ = lineEnd == LineEnd::kCommentGoesOn;
          *line = part;
          return true;
        }
        joined_.assign(part.data(), part.size() - 1);
        joining = true;
        continue;
      }
      size_t k = 0;
      SkipBlanks(part, k);
      joined_.append(part.substr(k));
      if (joined_.back() == '\\') {
        joined_.pop_back();
        continue;
      }
      *line = joined_;
      return true;
    }
    // A continuation at the very end of the file still counts.
    if (joined_.empty()) return false;
    *line = joined_;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  std::string joined_;
  bool inComment_ = false;  // the last line was a comment, or its rest, going on
};

bool ParseDoc(const std::string& bytes, Doc& doc) {
  std::string converted;
  LineReader lines(DecodeFile(bytes, &converted, doc));
  bool haveHeader = false;
  Node* section = nullptr;
  bool skipSection = false;
  std::string_view line;
  while (lines.Next(&line)) {
    std::string_view body = TrimBlanks(line);
    if (body.empty() || body[0] == ';') continue;
    if (!haveHeader) {
      if (body != "REGEDIT4" && body != "Windows Registry Editor Version 5.00") return false;
      doc.header = std::string(body);
      haveHeader = true;
      continue;
    }
    if (body[0] == '[') {
      if (body.back() != ']') return false;
      bool remove = body.size() > 1 && body[1] == '-';
      std::vector<std::string> path;
      // The root and one level more than a key may have.
      bool whole = SplitPath(body.substr(remove ? 2 : 1, body.size() - (remove ? 3 : 2)),
                             kMaxDepth + 2, &path);
      if (path.empty()) return false;
      int root = RootIndex(path[0]);
      if (root < 0) return false;
      path.erase(path.begin());
      if (remove) {
        // A key too deep to be is removed already.
        if (whole) doc.Remove(root, path);
        section = nullptr;
        skipSection = true;
      } else {
        if (path.size() > kMaxDepth) return false;
        section = doc.Make(root, path, nullptr);
        skipSection = false;
      }
      continue;
    }
    Value v;
    size_t j = 0;
    if (body[0] == '@') {
      j = 1;
    } else if (!ReadQuoted(body, j, v.name)) {
      return false;
    }
    SkipBlanks(body, j);
    if (j >= body.size() || body[j] != '=') return false;
    bool remove;
    if (!ParseValueData(body.substr(j + 1), v, &remove)) return false;
    if (skipSection) continue;
    if (!section) return false;
    if (remove)
      doc.RemoveValue(section, v.name);
    else
      section->Put(std::move(v));
  }
  doc.Compact();
  return true;
}

// ---- writing the file ---------------------------------------------------

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

void WriteHex(std::string& out, const std::string& prefix, const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  size_t col = prefix.size();
  out += prefix;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = uint8_t(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
    col += 2;
    if (i + 1 < bytes.size()) {
      out += ',';
      ++col;
      if (col > 76) {
        out += "\\\n  ";
        col = 2;
      }
    }
  }
}

void WriteValue(std::string& out, const Value& v) {
  std::string line = v.name.empty() ? "@=" : "\"" + Escape(v.name) + "\"=";
  if (v.isText) {
    out += line + "\"" + Escape(v.data) + "\"\n";
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    char buf[16];
    uint32_t d = uint8_t(v.data[0]) | (uint8_t(v.data[1]) << 8) | (uint8_t(v.data[2]) << 16) |
                 (uint32_t(uint8_t(v.data[3])) << 24);
    snprintf(buf, sizeof buf, "dword:%08x", d);
    out += line + buf + "\n";
  } else {
    char buf[24];
    if (v.type == REG_BINARY)
      snprintf(buf, sizeof buf, "hex:");
    else
      snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.type));
    WriteHex(out, line + buf, v.data);
    out += "\n";
  }
}

// Writes n, whose path is in path, and the keys below it; path is given
// back as it came. A key that holds no values but has subkeys gets no line:
// its first subkey's line implies it, in its place among its siblings.
// Every line names a whole path, so a line for each parent of a deep key
// would repeat its path once a level; this way each line written stands
// for a key's line or a removal's in what was read, and the file costs
// what it holds.
void WriteNode(std::string& out, const Node& n, std::string& path, bool isRoot) {
  if (!n.values.empty() || (!isRoot && n.children.empty())) {
    out += '[';
    out += path;
    out += "]\n";
    for (const Value& v : n.values) WriteValue(out, v);
    out += '\n';
  }
  const size_t length = path.size();
  for (const Node* c : n.children) {
    path += '\\';
    path += c->name;
    WriteNode(out, *c, path, false);
    path.resize(length);
  }
}

// The file's bytes for doc, and in *content its text as UTF-8.
std::string SerializeDoc(const Doc& doc, std::string* content = nullptr) {
  std::string out = doc.header + "\n\n";
  std::string path;
  for (int r = 0; r < kRootCount; ++r) {
    if (!kRootNames[r]) continue;
    path = kRootNames[r];
    WriteNode(out, doc.roots[r], path, true);
  }
  if (content) *content = out;
  if (doc.encoding == Encoding::kCp1250) {
    std::string text = Utf8ToCp1250(out);
    // Code page text whose bytes form UTF-8 by chance would read back as
    // UTF-8, changed (once the comment or value that was not UTF-8 is
    // gone): such text is written as UTF-8, which reads back as it is.
    if (IsAscii(text) || !IsUtf8(text)) out.swap(text);
  }
  if (doc.utf8Mark) out.insert(0, kUtf8Mark);
  return out;
}

// ---- the file -----------------------------------------------------------

// Parses of this image's copy of the layer, for the tests.
std::atomic<uint64_t> g_parses{0};
// How long a call waits for another process's lock of the file: a
// connection's timeout when none is given.
std::atomic<unsigned> g_lockWait{30000};

// Whether the cache below still exists: a plain flag outlives it, so that
// objects torn down after it may still read the registry, uncached.
bool g_cacheAlive = false;

// The document of the file's last version read, kept with the file open:
// an inode that stays in use cannot be given to a new file, so the same
// device, inode, size and write time mean the same content even when
// writers rename new files over the path faster than the clock ticks (a
// write in place always moves the write time on).
struct DocCache {
  DocCache() { g_cacheAlive = true; }
  ~DocCache() {
    g_cacheAlive = false;
    if (fd >= 0) FileClose(fd);
  }
  DocCache(const DocCache&) = delete;
  DocCache& operator=(const DocCache&) = delete;

  std::mutex mu;
  std::string path;
  FileStatus status;
  int fd = -1;
  std::shared_ptr<Doc> doc;
};

DocCache* Cache() {
  static DocCache cache;
  return g_cacheAlive ? &cache : nullptr;
}

bool ParseCounted(const std::string& bytes, Doc& doc) {
  ++g_parses;
  return ParseDoc(bytes, doc);
}

// The current document. It is read under the file's read lock, so that a
// write in place is seen whole or not at all, and parsed again only when
// the path names another version. The name is opened as every name is
// (NamedFile): a link or a file that another user planted in a shared
// sticky directory is refused, and so is a name that is no regular file,
// at once.
DWORD LoadDoc(std::shared_ptr<Doc>& out) {
  std::string path = RegistryPath();
  DocCache* cache = Cache();
  FileStatus now;
  if (cache && PathStat(path, &now) == ERROR_SUCCESS) {
    std::lock_guard<std::mutex> lock(cache->mu);
    if (cache->fd >= 0 && cache->path == path && cache->doc && now.SameVersion(cache->status)) {
      out = cache->doc;
      return ERROR_SUCCESS;
    }
  }
  NamedFile file;
  DWORD e = file.Open(path, kFileRead | kFileRegularOnly, 0);
  if (e == ERROR_FILE_NOT_FOUND) {
    out = std::make_shared<Doc>();
    return ERROR_SUCCESS;
  }
  if (e != ERROR_SUCCESS) return e;
  // The version is taken before the content, so that a change made after
  // the read shows as a newer version next time.
  FileStatus status;
  std::string bytes;
  {
    LockWait wait(g_lockWait.load());
    WholeFileRead reading(file.Fd(), wait);
    e = reading.Error();
    if (e == ERROR_SUCCESS) e = FileStat(file.Fd(), &status);
    if (e == ERROR_SUCCESS) e = FileReadToEnd(file.Fd(), &bytes);
  }
  auto doc = std::make_shared<Doc>();
  if (e == ERROR_SUCCESS && !ParseCounted(bytes, *doc)) e = ERROR_BADDB;
  if (e != ERROR_SUCCESS) return e;
  if (cache) {
    std::lock_guard<std::mutex> lock(cache->mu);
    if (cache->fd >= 0) FileClose(cache->fd);
    cache->path = path;
    cache->status = status;
    cache->fd = file.Release();
    cache->doc = doc;
  }
  out = doc;
  return ERROR_SUCCESS;
}

// ---- writing the file ----------------------------------------------------

void (*g_lockHook)() = nullptr;
void (*g_writeHook)() = nullptr;

// Opens the registry's file for its write and takes its lock, which every
// whole-file writer takes (LockForWrite): on the file the name leads to at
// that moment; a writer that renamed a new file in meanwhile makes us open
// the name again. An empty file made to hold the lock of a registry that was
// missing is noted for the signal handler only once it is locked and still
// in place (until then another writer may have put its registry there).
// Signals wait from its making until then, but never while a lock is waited
// for: no writer waits for a file just made, so its lock is taken at once,
// unless another writer found the file first; that writer's lock is waited
// for with signals free, as any other's, and no longer than wait allows.
DWORD OpenLocked(const std::string& path, NamedFile& file, WriteCleanup& cleanup, LockWait& wait) {
  const unsigned flags = kFileRead | kFileWrite | kFileRegularOnly;
  while (true) {
    DWORD e = file.Open(path, flags, 0);
    bool created = false;
    if (e == ERROR_FILE_NOT_FOUND && file.DirFd() >= 0) {
      SignalsHeld held;
      e = file.Create(flags, 0666);
      if (e == ERROR_FILE_EXISTS) continue;  // another writer made it first
      created = e == ERROR_SUCCESS;
      if (created) {
        // Nobody waits for a file just made: taken at once, or by the
        // writer that found it first, which is waited for below.
        LockWait none(0);
        bool renamed = false;
        if (LockForWrite(file, none, &renamed) == ERROR_SUCCESS) {
          if (!renamed) {
            cleanup.MadeFile(file.DirFd(), file.Name());
            return ERROR_SUCCESS;
          }
          continue;  // another writer's registry has taken its name already
        }
      }
    } else if (e == ERROR_FILE_NOT_FOUND) {
      return ERROR_PATH_NOT_FOUND;
    }
    if (e != ERROR_SUCCESS) return e;
    bool renamed = false;
    e = LockForWrite(file, wait, &renamed);
    SignalsHeld held(created);
    if (e == ERROR_SUCCESS && !renamed) {
      if (created) cleanup.MadeFile(file.DirFd(), file.Name());
      return ERROR_SUCCESS;
    }
    if (e != ERROR_SUCCESS) {
      // The file made here goes again, unless another writer that found it
      // first has written it meanwhile (its lock outlasted the wait) or put
      // its own in its place.
      FileStatus made;
      if (created && file.StillNamed() && FileStat(file.Fd(), &made) == ERROR_SUCCESS &&
          made.size == 0)
        unlinkat(file.DirFd(), file.Name().c_str(), 0);
      return e;
    }
  }
}

// Runs change on the current document under the file's lock and, when it
// succeeds, writes the result in the file's place (FileReplacement: through
// a twin where it can be one, else in place). The file is the one the
// registry's name leads to, so that a link to it stays a link and a file of
// several names is written under each.
DWORD ModifyDoc(const std::function<DWORD(Doc&)>& change) {
  WriteCleanup cleanup;
  NamedFile file;
  LockWait wait(g_lockWait.load());
  DWORD e = OpenLocked(RegistryPath(), file, cleanup, wait);
  if (e != ERROR_SUCCESS) return e;
  if (g_lockHook) g_lockHook();
  std::string bytes;
  e = FileReadToEnd(file.Fd(), &bytes);
  Doc doc;
  if (e == ERROR_SUCCESS && !ParseCounted(bytes, doc)) e = ERROR_BADDB;
  if (e == ERROR_SUCCESS) e = change(doc);
  if (e == ERROR_SUCCESS) {
    doc.Compact();
    const std::string text = SerializeDoc(doc);
    FileReplacement replacement(cleanup);
    replacement.RemoveStaleTemps();
    replacement.SetWrittenHook(g_writeHook);
    e = replacement.Replace(file, NewContent{text.data(), text.size()});
    // The made file is the registry now.
    if (e == ERROR_SUCCESS) cleanup.Forget();
  }
  // The empty file made only to hold the lock goes when nothing took its
  // place: a registry that was missing stays missing. Still under the lock,
  // the name leads to it; a writer waiting for it finds the name changed.
  if (e != ERROR_SUCCESS && file.Created()) {
    SignalsHeld held;
    unlinkat(file.DirFd(), file.Name().c_str(), 0);
    cleanup.Forget();
  }
  return e;
}

}  // namespace

std::string RegistryPath() {
  const char* env = getenv("QE_REGISTRY");
  return env && *env ? env : "/etc/qe/registry.reg";
}

uint64_t RegistryParseCount() { return g_parses; }

void SetRegistryLockHook(void (*hook)()) { g_lockHook = hook; }

void SetRegistryLockWait(unsigned milliseconds) { g_lockWait.store(milliseconds); }

void SetRegistryWriteHook(void (*hook)()) { g_writeHook = hook; }

bool RewriteRegistryText(const std::string& bytes, std::string* text, std::string* content) {
  Doc doc;
  if (!ParseDoc(bytes, doc)) return false;
  *text = SerializeDoc(doc, content);
  return true;
}

namespace {

// ---- handles ------------------------------------------------------------

std::mutex& HandleMutex() {
  static std::mutex mu;
  return mu;
}

std::set<HKEY>& LiveHandles() {
  static std::set<HKEY> handles;
  return handles;
}

int PredefinedRoot(HKEY key) {
  uintptr_t v = reinterpret_cast<uintptr_t>(key);
  if (v >= 0x80000000u && v <= 0x80000005u && kRootNames[v - 0x80000000u])
    return int(v - 0x80000000u);
  return -1;
}

// The key a handle names, with the subkey text appended.
struct Target {
  int root = -1;
  std::vector<std::string> path;
  REGSAM access = 0;
  bool predefined = false;
};

DWORD Resolve(HKEY key, const char* subKey, Target& t) {
  int root = PredefinedRoot(key);
  if (root >= 0) {
    t.root = root;
    t.access = KEY_ALL_ACCESS;
    t.predefined = true;
  } else {
    std::lock_guard<std::mutex> lock(HandleMutex());
    if (!key || !LiveHandles().count(key)) return ERROR_INVALID_HANDLE;
    t.root = key->root;
    t.path = key->path;
    t.access = key->access;
  }
  if (subKey) {
    // A line break would end the key's line in the file.
    if (strpbrk(subKey, "\r\n")) return ERROR_INVALID_PARAMETER;
    std::vector<std::string> parts;
    SplitPath(Cp1250ToUtf8(subKey), std::string::npos, &parts);
    for (std::string& c : parts) t.path.push_back(c);
  }
  return ERROR_SUCCESS;
}

HKEY NewHandle(const Target& t, REGSAM access) {
  HKEY h = new QesOpaqueRegKey{t.root, t.path, access};
  std::lock_guard<std::mutex> lock(HandleMutex());
  LiveHandles().insert(h);
  return h;
}

// The value a set call stores, checked as RegSetValueExA checks it.
DWORD MakeValue(const RegValueSet& in, Value* v) {
  if (!in.data && in.size) return ERROR_NOACCESS;
  if (in.name && strpbrk(in.name, "\r\n")) return ERROR_INVALID_PARAMETER;
  v->name = Cp1250ToUtf8(in.name ? in.name : "");
  v->type = in.type;
  std::string image(reinterpret_cast<const char*>(in.data), in.data ? in.size : 0);
  // Only an image that reads back as the same string is written as "text".
  if (in.type == REG_SZ && !image.empty() && image.find('\0') == image.size() - 1 &&
      image.find_first_of("\r\n") == std::string::npos) {
    v->isText = true;
    v->data = Cp1250ToUtf8(image.substr(0, image.size() - 1));
  } else {
    v->data = image;
  }
  return ERROR_SUCCESS;
}

// A value set again keeps the spelling of its name.
void SetValue(Node* n, Value v) {
  if (Value* old = n->Find(v.name)) v.name = old->name;
  n->Put(std::move(v));
}

LSTATUS Fail(DWORD code) {
  if (code != ERROR_SUCCESS) SetLastError(code);
  return LSTATUS(code);
}

std::string ValueImage(const Value& v) {
  if (!v.isText) return v.data;
  return Utf8ToCp1250(v.data) + '\0';
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result) {
  if (!result) return Fail(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  Target t;
  DWORD e = Resolve(key, subKey, t);
  if (e != ERROR_SUCCESS) return Fail(e);
  std::shared_ptr<Doc> doc;
  if ((e = LoadDoc(doc)) != ERROR_SUCCESS) return Fail(e);
  if (!doc->Find(t.root, t.path)) return Fail(ERROR_FILE_NOT_FOUND);
  *result = NewHandle(t, access);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM access, void*,
                        HKEY* result, DWORD* disposition) {
  if (!result) return Fail(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  Target t;
  DWORD e = Resolve(key, subKey, t);
  if (e != ERROR_SUCCESS) return Fail(e);
  if (t.path.size() > kMaxDepth) return Fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<Doc> current;
  if ((e = LoadDoc(current)) != ERROR_SUCCESS) return Fail(e);
  bool created = false;
  if (!current->Find(t.root, t.path)) {
    e = ModifyDoc([&](Doc& doc) {
      doc.Make(t.root, t.path, &created);
      return DWORD(ERROR_SUCCESS);
    });
    if (e != ERROR_SUCCESS) return Fail(e);
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(t, access);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (PredefinedRoot(key) >= 0) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(HandleMutex());
    if (!key || !LiveHandles().erase(key)) return Fail(ERROR_INVALID_HANDLE);
  }
  delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data,
                         DWORD* size) {
  Target t;
  DWORD e = Resolve(key, nullptr, t);
  if (e != ERROR_SUCCESS) return Fail(e);
  if (!(t.access & KEY_QUERY_VALUE)) return Fail(ERROR_ACCESS_DENIED);
  if (data && !size) return Fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<Doc> doc;
  if ((e = LoadDoc(doc)) != ERROR_SUCCESS) return Fail(e);
  Node* n = doc->Find(t.root, t.path);
  if (!n) return Fail(ERROR_KEY_DELETED);
  Value* v = n->Find(Cp1250ToUtf8(valueName ? valueName : ""));
  if (!v) return Fail(ERROR_FILE_NOT_FOUND);
  std::string image = ValueImage(*v);
  if (type) *type = v->type;
  if (!size) return ERROR_SUCCESS;
  DWORD room = *size;
  *size = DWORD(image.size());
  if (!data) return ERROR_SUCCESS;
  if (room < image.size()) return Fail(ERROR_MORE_DATA);
  memcpy(data, image.data(), image.size());
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD size) {
  Target t;
  DWORD e = Resolve(key, nullptr, t);
  if (e != ERROR_SUCCESS) return Fail(e);
  if (!(t.access & KEY_SET_VALUE)) return Fail(ERROR_ACCESS_DENIED);
  Value v;
  if ((e = MakeValue(RegValueSet{valueName, type, data, size}, &v)) != ERROR_SUCCESS)
    return Fail(e);
  e = ModifyDoc([&](Doc& doc) {
    Node* n = doc.Find(t.root, t.path);
    if (!n) return DWORD(ERROR_KEY_DELETED);
    SetValue(n, v);
    return DWORD(ERROR_SUCCESS);
  });
  return Fail(e);
}

LSTATUS RegSetKeyValuesA(HKEY key, const char* subKey, const RegValueSet* values, DWORD count) {
  if (count && !values) return Fail(ERROR_INVALID_PARAMETER);
  Target t;
  DWORD e = Resolve(key, subKey, t);
  if (e != ERROR_SUCCESS) return Fail(e);
  if ((!subKey || !*subKey) && !(t.access & KEY_SET_VALUE)) return Fail(ERROR_ACCESS_DENIED);
  if (t.path.size() > kMaxDepth) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<Value> made(count);
  for (DWORD i = 0; i < count; ++i)
    if ((e = MakeValue(values[i], &made[i])) != ERROR_SUCCESS) return Fail(e);
  e = ModifyDoc([&](Doc& doc) {
    Node* n = doc.Make(t.root, t.path, nullptr);
    for (const Value& v : made) SetValue(n, v);
    return DWORD(ERROR_SUCCESS);
  });
  return Fail(e);
}

LSTATUS RegDeleteValueA(HKEY key, const char* valueName) {
  Target t;
  DWORD e = Resolve(key, nullptr, t);
  if (e != ERROR_SUCCESS) return Fail(e);
  if (!(t.access & KEY_SET_VALUE)) return Fail(ERROR_ACCESS_DENIED);
  std::string name = Cp1250ToUtf8(valueName ? valueName : "");
  e = ModifyDoc([&](Doc& doc) {
    Node* n = doc.Find(t.root, t.path);
    if (!n) return DWORD(ERROR_KEY_DELETED);
    if (!n->Find(name)) return DWORD(ERROR_FILE_NOT_FOUND);
    doc.RemoveValue(n, name);
    return DWORD(ERROR_SUCCESS);
  });
  return Fail(e);
}

LSTATUS RegDeleteKeyA(HKEY key, const char* subKey) {
  if (!subKey || !*subKey) return Fail(ERROR_INVALID_PARAMETER);
  Target t;
  DWORD e = Resolve(key, nullptr, t);
  if (e != ERROR_SUCCESS) return Fail(e);
  size_t own = t.path.size();
  if ((e = Resolve(key, subKey, t)) != ERROR_SUCCESS) return Fail(e);
  if (t.path.size() == own) return Fail(ERROR_INVALID_PARAMETER);
  e = ModifyDoc([&](Doc& doc) {
    Node* n = doc.Find(t.root, t.path);
    if (!n) return DWORD(ERROR_FILE_NOT_FOUND);
    if (!n->children.empty()) return DWORD(ERROR_ACCESS_DENIED);
    doc.Remove(t.root, t.path);
    return DWORD(ERROR_SUCCESS);
  });
  return Fail(e);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char* keyClass,
                      DWORD* classSize, void*) {
  if (!name || !nameSize) return Fail(ERROR_INVALID_PARAMETER);
  Target t;
  DWORD e = Resolve(key, nullptr, t);
  if (e != ERROR_SUCCESS) return Fail(e);
  if (!(t.access & KEY_ENUMERATE_SUB_KEYS)) return Fail(ERROR_ACCESS_DENIED);
  std::shared_ptr<Doc> doc;
  if ((e = LoadDoc(doc)) != ERROR_SUCCESS) return Fail(e);
  Node* n = doc->Find(t.root, t.path);
  if (!n) return Fail(ERROR_KEY_DELETED);
  if (index >= n->children.size()) return Fail(ERROR_NO_MORE_ITEMS);
  std::string child = Utf8ToCp1250(n->children[index]->name);
  if (child.size() + 1 > *nameSize) return Fail(ERROR_MORE_DATA);
  memcpy(name, child.c_str(), child.size() + 1);
  *nameSize = DWORD(child.size());
  if (keyClass && classSize && *classSize) keyClass[0] = '\0';
  if (classSize) *classSize = 0;
  return ERROR_SUCCESS;
}
