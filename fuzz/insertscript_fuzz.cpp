// Feeds arbitrary bytes to qedb's insert-script reader as a script file, and
// builds the record image of every statement it hands out against a database
// with a field of every type. An input that starts with byte 1 is read as
// code page 1250, one that starts with byte 2 as UTF-8 (the byte is dropped);
// any other finds its encoding itself.
//
// What is checked: a failure names the script and a line; a statement has a
// value for each field, on lines at or after its own; a script read in small
// pieces reads as in one; a text without high bytes reads the same in every
// encoding; and a script that loads whole, written again as qedb dump writes
// it, reads back to the same record images and blob texts.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QesCliStl/DbIds.h"
#include "Server/ddl/Schema.h"
#include "Server/engine/UpperAscii.h"
#include "Server/qedb/InsertScript.h"
#include "Server/qedb/ProgramText.h"

namespace {

const char kSchema[] =
    "database F id 1\n"
    "  table T\n"
    "    I  long unique\n"
    "    S  short\n"
    "    US ushort\n"
    "    N  int\n"
    "    UL ulong\n"
    "    A  dbaddr\n"
    "    R  float\n"
    "    D  double\n"
    "    C  char(8)\n"
    "    CF char(4) full\n"
    "    B  char(1)\n"
    "    U  uchar(1)\n"
    "    X  long sql(4, 0, 0)\n"
    "  table AFA\n"
    "    AFA_ID      long unique\n"
    "    AFA_NEV     char(31)\n"
    "    AFA_ERTEK   double\n"
    "    AFA_AKTIV   char(1)\n"
    "    AFA_TOROLT  char(1) key\n"
    "    CREATOR     long\n"
    "    CREATE      long\n"
    "    LASTMOD     long\n"
    "    LASTMDT     long\n"
    "  table K\n"
    "    K1 long\n"
    "    K2 char(3)\n"
    "    key KK (K1, K2)\n";

void Check(bool condition) {
  if (!condition) abort();
}

std::string g_dir;

void RemoveScripts() {
  unlink((g_dir + "/script.sql").c_str());
  unlink((g_dir + "/again.sql").c_str());
  rmdir(g_dir.c_str());
}

std::string ScriptPath(const char* name) {
  if (g_dir.empty()) {
    const char* base = getenv("TMPDIR");
    std::string templ =
        std::string(base && base[0] == '/' ? base : "/tmp") + "/insertscript_fuzz_XXXXXX";
    if (!mkdtemp(&templ[0])) abort();
    g_dir = templ;
    atexit(RemoveScripts);
  }
  return g_dir + "/" + name;
}

void WriteFile(const std::string& path, const char* bytes, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Check(fd >= 0);
  Check(write(fd, bytes, size) == ssize_t(size));
  close(fd);
}

const DbStruct& Dictionary() {
  static DbStruct* dict = [] {
    std::vector<qesdb::SchemaTablespace> spaces;
    std::string error;
    Check(qesdb::CompileSchema(kSchema, "fuzz.ddl", &spaces, &error));
    return new DbStruct(spaces[0].dict);
  }();
  return *dict;
}

const std::set<std::string> kBlobTexts = {"T.X"};

// One statement as it was stored: its table, its record image with zero in
// place of blob ids, and the texts of its blob-text fields by field position.
struct Row {
  int table;
  std::string image;
  qedb::FieldTexts texts;
  bool operator==(const Row& o) const {
    return table == o.table && image == o.image && texts == o.texts;
  }
};

// What reading a script gave: whether it loads whole, its first mistake,
// and the rows of the statements before that.
struct Loaded {
  bool whole = true;
  std::string error;
  std::vector<Row> rows;
  bool operator==(const Loaded& o) const {
    return whole == o.whole && error == o.error && rows == o.rows;
  }
};

bool EncodingMistake(const std::string& error) {
  return error.find(": a character that code page 1250 lacks") != std::string::npos ||
         error.find(": not valid UTF-8") != std::string::npos;
}

// Reads the script at path as qedb load does, up to its commit, in pieces
// of about pieceSize bytes (0: as qedb reads). The reading goes on after a
// statement that does not build, so that the rest of the script is read too.
Loaded Load(const std::string& path, qedb::TextEncoding encoding, size_t pieceSize) {
  Loaded out;
  qedb::ProgramTextFile file;
  if (pieceSize) file.SetPieceSize(pieceSize);
  std::string error;
  Check(file.Open(path, encoding, &error));
  qedb::InsertScriptReader reader(&file);
  qedb::RecordBuilder builder(Dictionary(), kBlobTexts);
  qedb::InsertStatement s;
  std::vector<qedb::BlobText> blobs;
  int lastLine = 0;
  while (true) {
    qedb::InsertScriptReader::Result result = reader.Next(&s, &error);
    if (result == qedb::InsertScriptReader::kFailed) {
      Check(error.compare(0, path.size() + 1, path + ":") == 0 && error.size() > path.size() + 2);
      if (out.whole) out.error = error;
      out.whole = false;
      return out;
    }
    if (result == qedb::InsertScriptReader::kCommit) return out;
    Check(!s.db.empty() && !s.table.empty() && !s.fields.empty());
    Check(s.fields.size() == s.values.size() && s.fields.size() == s.fieldLines.size());
    Check(s.line >= lastLine && s.line >= 1);
    lastLine = s.line;
    for (size_t i = 0; i < s.fields.size(); ++i)
      Check(!s.fields[i].empty() && s.fieldLines[i] >= s.line && s.values[i].line >= s.line);
    if (!out.whole) continue;

    Row row;
    if (!builder.Build(s, &row.image, &blobs, &error)) {
      Check(!error.empty() && error[0] >= '1' && error[0] <= '9');
      out.whole = false;
      out.error = error;
      continue;
    }
    row.table = qedb::FindTable(Dictionary(), s.table);
    Check(row.table >= 0);
    StrVector names;
    Dictionary().GetFieldNameList(dbids::TableId(row.table), names, false);
    FieldDescList descs;
    Dictionary().GetFieldDescList(dbids::TableId(row.table), descs, false);
    // A blob-text field that the statement leaves out has no blob, as one
    // given the empty text.
    for (size_t k = 0; k < descs.size(); ++k)
      if (qedb::HoldsBlobId(descs[k]) &&
          kBlobTexts.count(qesdb::UpperAscii(Dictionary().GetTableNames()[size_t(row.table)]) +
                           "." + names[k]))
        row.texts[k];
    for (const qedb::BlobText& b : blobs) {
      Check(b.value < s.values.size() && b.pos + 4 <= row.image.size());
      Check(qedb::GetBlobId(row.image, b.pos) == 0);
      size_t k = 0;
      while (k < names.size() && names[k] != qesdb::UpperAscii(s.fields[b.value])) ++k;
      Check(k < names.size());
      // Stored with its NUL, and read up to its first NUL.
      Check(s.values[b.value].text.find('\0') == std::string::npos);
      row.texts[k] = s.values[b.value].text;
    }
    out.rows.push_back(row);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  qedb::TextEncoding encoding = qedb::TextEncoding::kDetect;
  if (size > 0 && (bytes[0] == 1 || bytes[0] == 2)) {
    encoding = bytes[0] == 1 ? qedb::TextEncoding::kCp1250 : qedb::TextEncoding::kUtf8;
    ++bytes;
    --size;
  }
  const std::string path = ScriptPath("script.sql");
  WriteFile(path, bytes, size);
  const Loaded loaded = Load(path, encoding, 0);
  // Pieces that meet anywhere read as one piece does. A piece's encoding is
  // checked as the piece is read: a mistake of encoding may then be told
  // before or after a mistake on an earlier line.
  const Loaded small = Load(path, encoding, 4 + size % 13);
  Check(small.whole == loaded.whole);
  if (!EncodingMistake(small.error) && !EncodingMistake(loaded.error)) Check(small == loaded);
  // A text without a high byte reads the same in every encoding.
  if (std::none_of(bytes, bytes + size,
                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    for (qedb::TextEncoding other : {qedb::TextEncoding::kCp1250, qedb::TextEncoding::kUtf8})
      Check(Load(path, other, 0) == loaded);
  }
  if (!loaded.whole) return 0;

  // The dump's form is code page 1250 whatever the script was written in.
  std::string again;
  for (const Row& r : loaded.rows)
    again += qedb::FormatInsert(Dictionary(), "F", r.table, r.image, r.texts);
  again += "commit;\n";
  const std::string againPath = ScriptPath("again.sql");
  WriteFile(againPath, again.data(), again.size());
  const Loaded back = Load(againPath, qedb::TextEncoding::kCp1250, 0);
  Check(back.whole && back.rows == loaded.rows);
  return 0;
}
