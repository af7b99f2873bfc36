#include "Platform/registry.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/codepage.h"
#include "Platform/file.h"
#include "Platform/last_error.h"

// An open key: the path of the key it names, so that it follows the file as
// other processes rewrite it.
struct QesOpaqueRegKey {
  int root;
  std::vector<std::string> path;  // UTF-8 components
  REGSAM access;
};

namespace {

// ---- text ---------------------------------------------------------------

// Texts of the file are UTF-8 inside the store; the calls speak CP1250.
std::string Cp1250ToUtf8(const std::string& s) {
  std::string out;
  return ConvertText(s, 1250, CP_UTF8, false, &out) ? out : s;
}

// Characters the code page lacks become '?', as Windows substitutes them.
std::string Utf8ToCp1250(const std::string& s) {
  std::string out;
  return ConvertText(s, CP_UTF8, 1250, false, &out) ? out : s;
}

bool IsUtf8(const std::string& s) {
  std::string out;
  return ConvertText(s, CP_UTF8, CP_UTF8, true, &out);
}

std::string Utf16leToUtf8(const std::string& s) {
  std::u16string wide;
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

// ---- the document -------------------------------------------------------

struct Value {
  std::string name;  // UTF-8; "" is the default value
  DWORD type = REG_SZ;
  bool isText = false;  // a "..." string: text holds UTF-8 without the NUL
  std::string data;     // text, or the raw bytes
};

struct Node {
  std::string name;  // UTF-8
  std::vector<Value> values;
  std::vector<std::unique_ptr<Node>> children;

  Node* Child(const std::string& n) const {
    for (const auto& c : children)
      if (SameName(c->name, n)) return c.get();
    return nullptr;
  }
  Value* Find(const std::string& n) {
    for (Value& v : values)
      if (SameName(v.name, n)) return &v;
    return nullptr;
  }
};

const char* const kRootNames[] = {
    "HKEY_CLASSES_ROOT",  "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS", nullptr,
    "HKEY_CURRENT_CONFIG"};
const char* const kRootShort[] = {"HKCR", "HKCU", "HKLM", "HKU", nullptr, "HKCC"};
const int kRootCount = 6;

enum class Encoding { kUtf8, kCp1250 };

struct Doc {
  std::string header = "Windows Registry Editor Version 5.00";
  Encoding encoding = Encoding::kUtf8;
  Node roots[kRootCount];

  Doc() {
    for (int r = 0; r < kRootCount; ++r)
      if (kRootNames[r]) roots[r].name = kRootNames[r];
  }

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
    for (const std::string& c : path) {
      Node* next = n->Child(c);
      if (!next) {
        n->children.push_back(std::make_unique<Node>());
        next = n->children.back().get();
        next->name = c;
        if (created) *created = true;
      }
      n = next;
    }
    return n;
  }
  void Remove(int root, const std::vector<std::string>& path) {
    if (path.empty()) return;
    Node* parent = Find(root, std::vector<std::string>(path.begin(), path.end() - 1));
    if (!parent) return;
    for (auto it = parent->children.begin(); it != parent->children.end(); ++it)
      if (SameName((*it)->name, path.back())) {
        parent->children.erase(it);
        return;
      }
  }
};

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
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
bool ReadQuoted(const std::string& s, size_t& i, std::string& out) {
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

void SkipBlanks(const std::string& s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

bool ParseHexBytes(const std::string& s, std::string& out) {
  out.clear();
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

// Parses the value part after '='; *remove is set for "-".
bool ParseValueData(const std::string& s, Value& v, bool* remove) {
  *remove = false;
  size_t i = 0;
  SkipBlanks(s, i);
  std::string rest = s.substr(i);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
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
  std::string lower;
  for (char c : rest.substr(0, 6)) lower += char(tolower(static_cast<unsigned char>(c)));
  if (lower.compare(0, 6, "dword:") == 0) {
    std::string hex = rest.substr(6);
    if (hex.empty() || hex.size() > 8) return false;
    uint32_t n = 0;
    for (char c : hex) {
      int d = HexDigit(c);
      if (d < 0) return false;
      n = n * 16 + d;
    }
    v.type = REG_DWORD;
    v.isText = false;
    v.data.assign(4, '\0');
    for (int k = 0; k < 4; ++k) v.data[k] = char((n >> (8 * k)) & 0xFF);
    return true;
  }
  if (lower.compare(0, 4, "hex:") == 0) {
    v.type = REG_BINARY;
    v.isText = false;
    return ParseHexBytes(rest.substr(4), v.data);
  }
  if (lower.compare(0, 4, "hex(") == 0) {
    size_t close = rest.find(')');
    if (close == std::string::npos || close == 4 || close + 1 >= rest.size() ||
        rest[close + 1] != ':')
      return false;
    uint32_t type = 0;
    for (size_t k = 4; k < close; ++k) {
      int d = HexDigit(rest[k]);
      if (d < 0 || k - 4 >= 8) return false;
      type = type * 16 + d;
    }
    v.type = type;
    v.isText = false;
    return ParseHexBytes(rest.substr(close + 2), v.data);
  }
  return false;
}

// Turns the file's bytes into UTF-8 text and notes how to write it back.
std::string DecodeFile(const std::string& bytes, Encoding* enc) {
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    *enc = Encoding::kUtf8;
    return Utf16leToUtf8(bytes.substr(2));
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    *enc = Encoding::kUtf8;
    return bytes.substr(3);
  }
  if (IsUtf8(bytes)) {
    *enc = Encoding::kUtf8;
    return bytes;
  }
  *enc = Encoding::kCp1250;
  return Cp1250ToUtf8(bytes);
}

bool ParseDoc(const std::string& bytes, Doc& doc) {
  std::string text = DecodeFile(bytes, &doc.encoding);
  // Logical lines: CR dropped, a trailing backslash joins the next line.
  std::vector<std::string> lines;
  std::string cur;
  bool joining = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (joining) {
      size_t k = 0;
      SkipBlanks(line, k);
      line = line.substr(k);
    }
    cur += line;
    if (!cur.empty() && cur.back() == '\\' && cur[0] != '[') {
      cur.pop_back();
      joining = true;
      continue;
    }
    joining = false;
    lines.push_back(cur);
    cur.clear();
  }
  if (!cur.empty()) lines.push_back(cur);

  bool haveHeader = false;
  Node* section = nullptr;
  bool skipSection = false;
  for (std::string& line : lines) {
    size_t i = 0;
    SkipBlanks(line, i);
    if (i == line.size() || line[i] == ';') continue;
    std::string body = line.substr(i);
    while (!body.empty() && (body.back() == ' ' || body.back() == '\t')) body.pop_back();
    if (!haveHeader) {
      if (body != "REGEDIT4" && body != "Windows Registry Editor Version 5.00") return false;
      doc.header = body;
      haveHeader = true;
      continue;
    }
    if (body[0] == '[') {
      if (body.back() != ']') return false;
      bool remove = body.size() > 1 && body[1] == '-';
      std::vector<std::string> path =
          SplitPath(body.substr(remove ? 2 : 1, body.size() - (remove ? 3 : 2)));
      if (path.empty()) return false;
      int root = RootIndex(path[0]);
      if (root < 0) return false;
      path.erase(path.begin());
      if (remove) {
        doc.Remove(root, path);
        section = nullptr;
        skipSection = true;
      } else {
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
    Value* old = section->Find(v.name);
    if (remove) {
      if (old) section->values.erase(section->values.begin() + (old - section->values.data()));
    } else if (old) {
      *old = v;
    } else {
      section->values.push_back(v);
    }
  }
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
    uint8_t b = bytes[i];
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

void WriteNode(std::string& out, const Node& n, const std::string& path, bool isRoot) {
  if (!isRoot || !n.values.empty()) {
    out += "[" + path + "]\n";
    for (const Value& v : n.values) {
      std::string line = v.name.empty() ? "@=" : "\"" + Escape(v.name) + "\"=";
      if (v.isText) {
        line += "\"" + Escape(v.data) + "\"";
      } else if (v.type == REG_DWORD && v.data.size() == 4) {
        char buf[16];
        uint32_t d = uint8_t(v.data[0]) | (uint8_t(v.data[1]) << 8) | (uint8_t(v.data[2]) << 16) |
                     (uint32_t(uint8_t(v.data[3])) << 24);
        snprintf(buf, sizeof buf, "dword:%08x", d);
        line += buf;
      } else {
        char buf[24];
        if (v.type == REG_BINARY)
          snprintf(buf, sizeof buf, "hex:");
        else
          snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.type));
        std::string hex;
        WriteHex(hex, line + buf, v.data);
        line = hex;
      }
      out += line + "\n";
    }
    out += "\n";
  }
  for (const auto& c : n.children) WriteNode(out, *c, path + "\\" + c->name, false);
}

std::string SerializeDoc(const Doc& doc) {
  std::string out = doc.header + "\n\n";
  for (int r = 0; r < kRootCount; ++r)
    if (kRootNames[r]) WriteNode(out, doc.roots[r], kRootNames[r], true);
  return doc.encoding == Encoding::kCp1250 ? Utf8ToCp1250(out) : out;
}

// ---- the file -----------------------------------------------------------

std::string RegistryPath() {
  const char* env = getenv("QE_REGISTRY");
  return env && *env ? env : "/etc/qe/registry.reg";
}

// Parses of this image's copy of the layer, for the tests.
std::atomic<uint64_t> g_parses{0};

// Whether the cache below still exists: a plain flag outlives it, so that
// objects torn down after it may still read the registry, uncached.
bool g_cacheAlive = false;

// The document of the file's last version read, kept with the file open:
// an inode that stays in use cannot be given to a new file, so the same
// device, inode, size and write time mean the same content even when
// writers rename new files over the path faster than the clock ticks.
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

bool StillCurrent(const DocCache& cache, const std::string& path, const FileStatus& now) {
  if (cache.fd < 0 || cache.path != path || !cache.doc) return false;
  // A pipe cannot be read again: what it gave is the registry for good.
  if (cache.status.kind != FileKind::kRegular)
    return now.device == cache.status.device && now.inode == cache.status.inode;
  return now.SameVersion(cache.status);
}

// The current document, read without a lock: writers replace the file
// whole. It is parsed again only when the path names another version.
DWORD LoadDoc(std::shared_ptr<Doc>& out) {
  std::string path = RegistryPath();
  DocCache* cache = Cache();
  FileStatus now;
  if (cache && PathStat(path, &now) == ERROR_SUCCESS) {
    std::lock_guard<std::mutex> lock(cache->mu);
    if (StillCurrent(*cache, path, now)) {
      out = cache->doc;
      return ERROR_SUCCESS;
    }
  }
  int fd;
  DWORD e = FileOpen(path, kFileRead, 0, &fd);
  if (e == ERROR_FILE_NOT_FOUND) {
    out = std::make_shared<Doc>();
    return ERROR_SUCCESS;
  }
  if (e != ERROR_SUCCESS) return e;
  // The version is taken before the content, so that a change made while
  // reading shows as a newer version next time.
  FileStatus status;
  std::string bytes;
  e = FileStat(fd, &status);
  if (e == ERROR_SUCCESS) e = FileReadToEnd(fd, &bytes);
  auto doc = std::make_shared<Doc>();
  if (e == ERROR_SUCCESS && !ParseCounted(bytes, *doc)) e = ERROR_BADDB;
  if (e != ERROR_SUCCESS || !cache) {
    FileClose(fd);
    if (e == ERROR_SUCCESS) out = doc;
    return e;
  }
  {
    std::lock_guard<std::mutex> lock(cache->mu);
    if (cache->fd >= 0) FileClose(cache->fd);
    cache->path = path;
    cache->status = status;
    cache->fd = fd;
    cache->doc = doc;
  }
  out = doc;
  return ERROR_SUCCESS;
}

// Runs change on the current document under the file's lock and, when it
// succeeds, replaces the file with the result.
DWORD ModifyDoc(const std::function<DWORD(Doc&)>& change) {
  std::string path = RegistryPath();
  int fd = -1;
  FileStatus st;
  // The lock is taken on the file the path names at that moment; a writer
  // that renamed a new file in meanwhile makes us lock again.
  while (true) {
    DWORD e = FileOpen(path, kFileRead | kFileWrite | kFileCreate, 0666, &fd);
    if (e == ERROR_FILE_NOT_FOUND) return ERROR_PATH_NOT_FOUND;
    if (e != ERROR_SUCCESS) return e;
    e = FileLockWhole(fd);
    if (e == ERROR_SUCCESS) e = FileStat(fd, &st);
    if (e != ERROR_SUCCESS) {
      FileClose(fd);
      return e;
    }
    FileStatus now;
    if (PathStat(path, &now) == ERROR_SUCCESS && now.device == st.device && now.inode == st.inode)
      break;
    FileClose(fd);
  }
  std::string bytes;
  DWORD e = FileReadToEnd(fd, &bytes);
  Doc doc;
  if (e == ERROR_SUCCESS && !ParseCounted(bytes, doc)) e = ERROR_BADDB;
  if (e == ERROR_SUCCESS) e = change(doc);
  if (e == ERROR_SUCCESS) {
    std::string text = SerializeDoc(doc);
    e = ReplaceFileDurably(path, 0600, false, [&](int out, const std::string&) {
      DWORD r = FileSetMode(out, st.mode);
      return r == ERROR_SUCCESS ? FileWrite(out, text.data(), text.size()) : r;
    });
  }
  FileClose(fd);
  return e;
}

}  // namespace

uint64_t RegistryParseCount() { return g_parses; }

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
    for (std::string& c : SplitPath(Cp1250ToUtf8(subKey))) t.path.push_back(c);
  }
  return ERROR_SUCCESS;
}

HKEY NewHandle(const Target& t, REGSAM access) {
  HKEY h = new QesOpaqueRegKey{t.root, t.path, access};
  std::lock_guard<std::mutex> lock(HandleMutex());
  LiveHandles().insert(h);
  return h;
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
  if (!data && size) return Fail(ERROR_NOACCESS);
  if (valueName && strpbrk(valueName, "\r\n")) return Fail(ERROR_INVALID_PARAMETER);
  Value v;
  v.name = Cp1250ToUtf8(valueName ? valueName : "");
  v.type = type;
  std::string image(reinterpret_cast<const char*>(data), data ? size : 0);
  // Only an image that reads back as the same string is written as "text".
  if (type == REG_SZ && !image.empty() && image.find('\0') == image.size() - 1 &&
      image.find_first_of("\r\n") == std::string::npos) {
    v.isText = true;
    v.data = Cp1250ToUtf8(image.substr(0, image.size() - 1));
  } else {
    v.data = image;
  }
  e = ModifyDoc([&](Doc& doc) {
    Node* n = doc.Find(t.root, t.path);
    if (!n) return DWORD(ERROR_KEY_DELETED);
    if (Value* old = n->Find(v.name)) {
      v.name = old->name;
      *old = v;
    } else {
      n->values.push_back(v);
    }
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
    Value* v = n->Find(name);
    if (!v) return DWORD(ERROR_FILE_NOT_FOUND);
    n->values.erase(n->values.begin() + (v - n->values.data()));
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
