// qedb: builds and inspects service files and writes connection settings.
// Every subcommand checks all of its input before it changes anything; a bad
// argument or input gives one line on standard error and a non-zero exit.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/console.h"
#include "Platform/file_name.h"
#include "Platform/registry.h"
#include "QesCliStl/DbIds.h"
#include "QesCliStl/DbStruct.h"
#include "QesUtils/QesWinUtils.h"
#include "Server/ddl/Schema.h"
#include "Server/engine/Engine.h"
#include "Server/engine/UpperAscii.h"
#include "Server/qedb/BlobTextFields.h"
#include "Server/qedb/InsertScript.h"
#include "Server/qedb/ProgramText.h"
#include "Server/qedb/ServiceCheck.h"
#include "qesdbcli.h"

namespace {

// Error defaults to kExitUsage, so a caller passes kExitFailed explicitly when the service itself
// refused or failed.
const int kExitOk = 0;
const int kExitFailed = 1;  // the input was sound but the service refused or failed
const int kExitUsage = 2;   // bad arguments or bad input

// What the client can carry in its 32-byte connection and login fields.
const size_t kMaxClientText = 31;

// One row of kCommands: main matches name against argv[1], prints usage and help for --help, and
// calls run with the subcommand's name and the arguments after it.
struct Command {
  const char* name;
  const char* usage;
  const char* help;
  int (*run)(const std::string& cmd, const std::vector<std::string>& args);
};

// Descriptor 1 is standard output; Error writes to descriptor 2.
void Out(const std::string& text) { ConsoleWrite(1, text); }

// Returns code so that each subcommand can end with return Error(...); the message is "qedb CMD:
// WHAT" and one line feed.
int Error(const std::string& cmd, const std::string& what, int code = kExitUsage) {
  ConsoleWrite(2, "qedb " + cmd + ": " + what + "\n");
  return code;
}

// An error text on one line: the library's texts put their arguments on a
// line of their own.
std::string OneLine(const std::string& text) {
  // Drops every CR and LF and the spaces after them, and puts one space where a break stood
  // between texts; e.g. "Cannot open\r\n   FOO" gives "Cannot open FOO". A break at the start adds
  // no space, and one at the end is dropped.
  std::string out;
  bool lineBreak = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      lineBreak = true;
      continue;
    }
    if (lineBreak && c == ' ') continue;
    if (lineBreak && !out.empty()) out += ' ';
    lineBreak = false;
    out += c;
  }
  return out;
}

// The system's words for a Windows error code, with the code for reference.
std::string SystemText(DWORD code) {
  // The numeric code is appended after the system's text, e.g. "... (error 5)".
  return OneLine(GetSystemErrorText(code, std::string())) + " (error " + std::to_string(code) + ")";
}

// False when s is shorter than tail, so the compare never starts before the beginning of s.
bool EndsWith(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Any path stat can reach counts, a directory included; a stat failure of any kind reads as
// absent.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Splits "--name value" options from positional arguments.
struct Options {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::map<std::string, bool> flags;
};

// An argument longer than two bytes that starts with "--" must be a known option, while a bare
// "--" or "-x" is positional. A value option takes the next argument whatever it is, even one
// starting with "--", and may be given once; a flag may repeat. A name in both lists would take a
// value and also set its flag.
bool ParseOptions(const std::vector<std::string>& args, const std::vector<std::string>& withValue,
                  const std::vector<std::string>& bare, Options* out, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a.substr(2);
      bool known = false;
      for (const std::string& w : withValue)
        if (w == name) {
          if (i + 1 >= args.size()) {
            *error = "option '" + a + "' needs a value";
            return false;
          }
          if (out->values.count(name)) {
            *error = "option '" + a + "' given twice";
            return false;
          }
          // The ++i consumes the value, so the loop never takes it for a positional argument.
          out->values[name] = args[++i];
          known = true;
        }
      for (const std::string& b : bare)
        if (b == name) {
          out->flags[name] = true;
          known = true;
        }
      if (!known) {
        *error = "unknown option '" + a + "'";
        return false;
      }
    } else {
      out->positional.push_back(a);
    }
  }
  return true;
}

// Only digits from the first byte are accepted, so a sign or leading space that strtoll would take
// is refused; errno catches overflow, *end catches trailing bytes, and lo..hi bounds the result.
// E.g. "30" with 0..4294967295 gives 30, while "30s" and "-1" are refused and *out is left as it
// was.
bool ParseCount(const std::string& s, long long lo, long long hi, long long* out) {
  if (s.empty() || !(isdigit(static_cast<unsigned char>(s[0])))) return false;
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(s.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The user name and password as the client sends them: upper-cased, and short
// enough for its 32-byte fields.
bool CheckLogin(const std::string& user, const std::string& password, std::string* error) {
  // The rules are tried in order, so the first one broken names the error; the callers upper-case
  // both texts first, and the limit counts bytes.
  if (user.empty())
    *error = "the user name is empty";
  else if (password.empty())
    *error = "the password is empty";
  else if (user.size() > kMaxClientText)
    *error = "the user name is longer than 31 characters";
  else if (password.size() > kMaxClientText)
    *error = "the password is longer than 31 characters";
  else
    return true;
  return false;
}

// Returns kExitOk with *admin open, or an exit code after printing its message. A missing file is
// a usage error found before the library is called; once the file is open, CheckService runs, and
// an exception it raises becomes QESDB_STRUCTURE_DAMAGED with a "damaged catalogue" text. Any
// non-zero code exits with kExitFailed.
int OpenService(const std::string& cmd, const std::string& file,
                std::unique_ptr<qesdb::ServiceAdmin>* admin) {
  if (!FileExists(file)) return Error(cmd, file + ": no such service file");
  std::string error;
  int code = qesdb::ServiceAdmin::Open(file, admin, &error);
  if (code == 0) {
    // Shared by both catch clauses, so either exception type gives the same code and the same
    // one-line text.
    const auto damaged = [&](const std::exception& e) {
      code = QESDB_STRUCTURE_DAMAGED;
      error = "damaged catalogue: " + OneLine(e.what());
    };
    try {
      code = qedb::CheckService(**admin, &error);
    } catch (const QesExceptBase& e) {  // a field the catalogue lacks
      damaged(e);
    } catch (const std::runtime_error& e) {  // a field outside its record
      damaged(e);
    }
  }
  if (code != 0)
    return Error(cmd, file + ": " + (error.empty() ? "cannot open the service" : error),
                 kExitFailed);
  return kExitOk;
}

// ---- subcommands --------------------------------------------------------

int RunCreate(const std::string& cmd, const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!ParseOptions(args, {"user", "password"}, {}, &o, &error)) return Error(cmd, error);
  if (o.positional.size() != 1) return Error(cmd, "expected one service file (DIR/SERVICE.db)");
  const std::string& file = o.positional[0];
  // Refuses names without the .db ending and those whose stem would be empty, e.g. "dir/.db" or
  // ".db".
  if (!EndsWith(file, ".db") || EndsWith(file, "/.db") || file == ".db")
    return Error(cmd, file + ": a service file is named SERVICE.db");
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is taken;
  // "data/shop.db" gives the stem "shop".
  std::string stem = file.substr(file.rfind('/') + 1);
  stem.resize(stem.size() - 3);
  if (stem.size() > kMaxClientText)
    return Error(cmd,
                 file + ": the service name is 32 characters or more; the client cannot name it");
  if (!o.values.count("user") || !o.values.count("password"))
    return Error(cmd, "--user and --password are required");
  std::string user = qesdb::UpperAscii(o.values["user"]),
              password = qesdb::UpperAscii(o.values["password"]);
  if (!CheckLogin(user, password, &error)) return Error(cmd, error);
  // Checked after the arguments, so bad options or a bad login are reported even when the file
  // exists.
  if (FileExists(file)) return Error(cmd, file + ": the file exists already");
  // slash > 0 skips a file directly under the root, such as "/x.db"; a name without a slash lives
  // in the current directory and is not checked here.
  size_t slash = file.rfind('/');
  if (slash != std::string::npos && slash > 0 && !FileExists(file.substr(0, slash)))
    return Error(cmd, file + ": no such directory " + file.substr(0, slash));
  int code = qesdb::ServiceAdmin::Create(file, user, password, &error);
  if (code != 0)
    return Error(cmd, file + ": " + (error.empty() ? "cannot create the service" : error),
                 kExitFailed);
  return kExitOk;
}

int RunSchema(const std::string& cmd, const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!ParseOptions(args, {}, {}, &o, &error)) return Error(cmd, error);
  if (o.positional.size() != 2) return Error(cmd, "expected SERVICE.db FILE.ddl");
  std::string text;
  // The schema is read and compiled before the service is opened, so a bad DDL file is a usage
  // error that never touches the service.
  if (!qedb::ReadProgramText(o.positional[1], &text, &error)) return Error(cmd, error);
  std::vector<qesdb::SchemaTablespace> spaces;
  if (!qesdb::CompileSchema(text, o.positional[1], &spaces, &error)) return Error(cmd, error);

  std::unique_ptr<qesdb::ServiceAdmin> admin;
  if (int rc = OpenService(cmd, o.positional[0], &admin)) return rc;
  // Every clash is found before the first tablespace is added.
  std::vector<std::string> names;
  if (admin->ListTablespaces(&names) != 0) return Error(cmd, admin->ErrorText(), kExitFailed);
  // A tablespace whose image cannot be read is left out of ids and so never matched by id below.
  std::map<int, std::string> ids;
  for (const std::string& n : names) {
    std::string image;
    int dbid = 0;
    if (admin->GetImage(n, &image, &dbid) == 0) ids[dbid] = n;
  }
  for (const qesdb::SchemaTablespace& s : spaces) {
    std::string where = o.positional[1] + ":" + std::to_string(s.line) + ": ";
    // Names compare ignoring a-z case, and the first clash returns before Begin, so nothing has
    // been added yet.
    for (const std::string& n : names)
      if (qesdb::UpperAscii(n) == qesdb::UpperAscii(s.name))
        return Error(cmd, where + "the service has a database " + n + " already");
    // A dbid of 0 is never compared with the ids in the service.
    if (s.dbid != 0 && ids.count(s.dbid))
      return Error(cmd, where + "the id " + std::to_string(s.dbid) + " belongs to " + ids[s.dbid]);
  }
  // All tablespaces go in one transaction: the first failed add rolls it back and names the schema
  // line of that tablespace.
  if (admin->Begin() != 0) return Error(cmd, admin->ErrorText(), kExitFailed);
  for (const qesdb::SchemaTablespace& s : spaces) {
    std::vector<qesdb::SqlFieldInfo> sql;
    // Each schema SQL-type entry is copied field by field into the form AddTablespace takes.
    for (const qesdb::SchemaSqlInfo& i : s.sqlInfo) {
      qesdb::SqlFieldInfo f;
      f.table = i.table;
      f.field = i.field;
      f.sqltype = i.sqltype;
      f.length = i.length;
      f.precision = i.precision;
      sql.push_back(f);
    }
    if (admin->AddTablespace(s.name, s.dbid, s.dict.Image(), s.version, sql) != 0) {
      std::string what = admin->ErrorText();
      admin->Rollback();
      return Error(cmd, o.positional[1] + ":" + std::to_string(s.line) + ": " + what, kExitFailed);
    }
  }
  if (admin->Commit() != 0) return Error(cmd, admin->ErrorText(), kExitFailed);
  return kExitOk;
}

int RunUser(const std::string& cmd, const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!ParseOptions(args, {"id"}, {"disabled"}, &o, &error)) return Error(cmd, error);
  if (o.positional.size() != 3) return Error(cmd, "expected SERVICE.db NAME PASSWORD");
  std::string user = qesdb::UpperAscii(o.positional[1]),
              password = qesdb::UpperAscii(o.positional[2]);
  if (!CheckLogin(user, password, &error)) return Error(cmd, error);
  long long id = -1;
  // Without --id, id stays -1; the range check keeps the int conversion exact.
  if (o.values.count("id") && !ParseCount(o.values["id"], 0, 2147483647LL, &id))
    return Error(cmd, "bad user id '" + o.values["id"] + "'");
  std::unique_ptr<qesdb::ServiceAdmin> admin;
  if (int rc = OpenService(cmd, o.positional[0], &admin)) return rc;
  // A missing --disabled reads as false from the map, giving an enabled user.
  if (admin->SetUser(user, password, !o.flags["disabled"], int(id)) != 0)
    return Error(cmd, admin->ErrorText(), kExitFailed);
  return kExitOk;
}

// A database a script writes to, with what its statements need.
struct LoadTarget {
  // name is the service's own spelling of the database, used for GetImage, the blob-text fields
  // and InsertImage; builder is made once per database.
  std::string name;
  std::unique_ptr<qedb::RecordBuilder> builder;
};

// The statements are checked and written as they are read, in one
// transaction that is committed only when the script's closing commit was
// read; so the script never has to be held whole, and any failure leaves
// nothing loaded.
int LoadScript(const std::string& cmd, qesdb::ServiceAdmin& admin, qedb::ProgramTextFile& file) {
  const std::string& script = file.path();
  std::vector<std::string> names;
  if (admin.ListTablespaces(&names) != 0) return Error(cmd, admin.ErrorText(), kExitFailed);
  // Keyed by the upper-cased name, so differently cased spellings share one builder; target and
  // targetText skip the map lookup while statements repeat the same spelling.
  std::map<std::string, LoadTarget> targets;
  LoadTarget* target = nullptr;
  std::string targetText;  // the database as the last statement named it
  qedb::InsertScriptReader reader(&file);
  qedb::InsertStatement s;
  std::string image, error;
  std::vector<qedb::BlobText> blobs;
  while (true) {
    qedb::InsertScriptReader::Result result = reader.Next(&s, &error);
    // A fault in the script is a usage error; the caller rolls back whatever was written.
    if (result == qedb::InsertScriptReader::kFailed) return Error(cmd, error);
    if (result == qedb::InsertScriptReader::kCommit) break;
    auto where = [&](int line) { return script + ":" + std::to_string(line) + ": "; };
    // A script whose first statement fails to resolve its database returns before anything is
    // written.
    if (!target || s.db != targetText) {
      std::string key = qesdb::UpperAscii(s.db);
      auto it = targets.find(key);
      if (it == targets.end()) {
        LoadTarget t;
        // When several names match, the last one wins.
        for (const std::string& n : names)
          if (qesdb::UpperAscii(n) == key) t.name = n;
        std::string dict;
        int dbid = 0;
        // A missing name and an unreadable image are both reported as no such database, at the
        // line of the statement.
        if (t.name.empty() || admin.GetImage(t.name, &dict, &dbid) != 0)
          return Error(cmd, where(s.line) + "no database '" + s.db + "' in the service");
        DbStruct db;
        db.Load(dict.data(), int(dict.size()), t.name, dbid);
        std::set<std::string> blobTexts;
        if (qedb::ReadBlobTextFields(admin, t.name, dbid, &blobTexts) != 0)
          return Error(cmd, admin.ErrorText(), kExitFailed);
        t.builder.reset(new qedb::RecordBuilder(db, blobTexts));
        it = targets.emplace(key, std::move(t)).first;
      }
      target = &it->second;
      targetText = s.db;
    }
    // Build's error is "<line>: <what>", so the path prefix gives "<path>:<line>: <what>".
    if (!target->builder->Build(s, &image, &blobs, &error)) return Error(cmd, script + ":" + error);
    // Each blob is stored before the record, so that its new id can be written into the image at
    // b.pos; an empty text stores nothing and writes kNoBlob.
    for (const qedb::BlobText& b : blobs) {
      std::string& text = s.values[b.value].text;
      int id = qedb::RecordBuilder::kNoBlob;
      if (!text.empty()) {
        // The value's text is changed in place; the next Next call refills the statement anyway.
        text += '\0';  // blob texts are kept with their terminating NUL, as the client writes them
        if (admin.NewBlob(text, &id) != 0)
          return Error(cmd, where(s.values[b.value].line) + admin.ErrorText() + " (nothing loaded)",
                       kExitFailed);
      }
      qedb::RecordBuilder::PutBlobId(&image, b.pos, id);
    }
    // Written into the same transaction as the blobs; a refusal returns, and RunLoad rolls back.
    if (admin.InsertImage(target->name, s.table, image) != 0)
      return Error(cmd, where(s.line) + admin.ErrorText() + " (nothing loaded)", kExitFailed);
  }
  // Reached only after the reader saw the closing commit with nothing after it.
  if (admin.Commit() != 0) return Error(cmd, admin.ErrorText() + " (nothing loaded)", kExitFailed);
  return kExitOk;
}

int RunLoad(const std::string& cmd, const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!ParseOptions(args, {"encoding"}, {}, &o, &error)) return Error(cmd, error);
  qedb::TextEncoding encoding = qedb::TextEncoding::kDetect;
  if (o.values.count("encoding")) {
    const std::string& name = o.values["encoding"];
    if (name == "cp1250")
      encoding = qedb::TextEncoding::kCp1250;
    else if (name == "utf-8")
      encoding = qedb::TextEncoding::kUtf8;
    else
      return Error(cmd, "unknown encoding '" + name + "' (cp1250 or utf-8)");
  }
  if (o.positional.size() != 2) return Error(cmd, "expected SERVICE.db FILE.sql");
  qedb::ProgramTextFile file;
  // With kDetect, Open scans the whole script for its encoding; this happens before the service is
  // opened, so an unreadable script leaves the service untouched.
  if (!file.Open(o.positional[1], encoding, &error)) return Error(cmd, error);
  std::unique_ptr<qesdb::ServiceAdmin> admin;
  if (int rc = OpenService(cmd, o.positional[0], &admin)) return rc;
  if (admin->Begin() != 0) return Error(cmd, admin->ErrorText(), kExitFailed);
  int rc = LoadScript(cmd, *admin, file);
  // A failed write may have ended the transaction already; the message
  // names the first failure, never the rollback's.
  if (rc != kExitOk) admin->Rollback();
  return rc;
}

int RunDump(const std::string& cmd, const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!ParseOptions(args, {}, {}, &o, &error)) return Error(cmd, error);
  if (o.positional.size() != 2) return Error(cmd, "expected SERVICE.db DB.TABLE");
  const std::string& target = o.positional[1];
  // Splits at the first dot, so "SHOP.ITEMS.X" gives database SHOP and table "ITEMS.X"; an empty
  // side on either part is refused.
  size_t dot = target.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == target.size())
    return Error(cmd, "expected DB.TABLE, not '" + target + "'");
  std::string db = target.substr(0, dot), table = target.substr(dot + 1);
  std::unique_ptr<qesdb::ServiceAdmin> admin;
  if (int rc = OpenService(cmd, o.positional[0], &admin)) return rc;
  std::vector<std::string> names;
  if (admin->ListTablespaces(&names) != 0) return Error(cmd, admin->ErrorText(), kExitFailed);
  std::string dbName;
  for (const std::string& n : names)
    if (qesdb::UpperAscii(n) == qesdb::UpperAscii(db)) dbName = n;
  std::string image;
  int dbid = 0;
  if (dbName.empty() || admin->GetImage(dbName, &image, &dbid) != 0)
    return Error(cmd, "no database '" + db + "' in the service");
  DbStruct dict;
  dict.Load(image.data(), int(image.size()), dbName, dbid);
  int index = qedb::FindTable(dict, table);
  if (index < 0) return Error(cmd, "database " + dbName + " has no table '" + table + "'");
  std::vector<std::string> records;
  if (admin->ReadAll(dbName, table, &records) != 0)
    return Error(cmd, admin->ErrorText(), kExitFailed);
  // Blob-text fields are written as their blobs' texts (without the NULs
  // that end them), and an absent blob as an empty text.
  std::set<std::string> blobTexts;
  if (qedb::ReadBlobTextFields(*admin, dbName, dbid, &blobTexts) != 0)
    return Error(cmd, admin->ErrorText(), kExitFailed);
  TableDesc td = dict.GetTableDescs()[size_t(index)];
  FieldDescList descs;
  StrVector fieldNames;
  dict.GetFieldDescList(dbids::TableId(index), descs, false);
  dict.GetFieldNameList(dbids::TableId(index), fieldNames, false);
  std::vector<size_t> blobFields;
  std::string tableName = qesdb::UpperAscii(dict.GetTableNames()[size_t(index)]);
  // A field is written as a blob text only when it can hold a 4-byte id and the catalogue lists
  // "TABLE.FIELD" for it, both names upper-cased.
  for (size_t i = 0; i < descs.size(); ++i)
    if (qedb::HoldsBlobId(descs[i]) &&
        blobTexts.count(tableName + "." + qesdb::UpperAscii(fieldNames[i])))
      blobFields.push_back(i);
  // The whole dump is built in memory and written once, so a failed blob lookup prints no partial
  // script.
  std::string out;
  for (const std::string& r : records) {
    qedb::FieldTexts texts;
    for (size_t i : blobFields) {
      std::string& text = texts[i];
      // The field's position in the record image is its offset less the table's dataOffset.
      int id = qedb::GetBlobId(r, size_t(descs[i].offset - td.dataOffset));
      // Ids below 1 are taken as no blob without a lookup, and a blob that is not found also gives
      // an empty text; any other failure stops the dump.
      int code = id >= 1 ? admin->FindBlob(id, &text) : QESDB_NOT_FOUND;
      if (code == QESDB_NOT_FOUND)
        text.clear();
      else if (code)
        return Error(cmd, admin->ErrorText(), kExitFailed);
      while (!text.empty() && text.back() == '\0') text.pop_back();
    }
    out += qedb::FormatInsert(dict, dbName, index, r, texts);
  }
  // The closing commit that the script reader requires, written even for a table with no records.
  out += "commit;\n";
  Out(out);
  return kExitOk;
}

int RunConnection(const std::string& cmd, const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!ParseOptions(args, {"server", "service", "timeout"}, {}, &o, &error))
    return Error(cmd, error);
  if (o.positional.size() != 1) return Error(cmd, "expected one connection NAME");
  const std::string& name = o.positional[0];
  // A backslash would split the name into subkeys of the path built below; 255 bytes is the
  // longest name accepted.
  if (name.empty() || name.find('\\') != std::string::npos || name.size() > 255)
    return Error(cmd, "bad connection name '" + name + "'");
  // A line break would end the key's line in the registry file.
  if (name.find_first_of("\r\n") != std::string::npos)
    return Error(cmd, "bad connection name: a connection name cannot hold a line break");
  if (!o.values.count("server") || !o.values.count("service"))
    return Error(cmd, "--server and --service are required");
  // The same limit as for the login texts, checked in bytes before anything is written.
  for (const char* key : {"server", "service"}) {
    const std::string& v = o.values[key];
    if (v.empty()) return Error(cmd, std::string("the ") + key + " is empty");
    // The client drops a longer text without a word.
    if (v.size() > kMaxClientText)
      return Error(cmd,
                   std::string("the ") + key + " '" + v +
                       "' is 32 characters or more; use a relative directory or a shorter path");
  }
  long long timeout = -1;
  // The range keeps the value within a DWORD.
  if (o.values.count("timeout") && !ParseCount(o.values["timeout"], 0, 4294967295LL, &timeout))
    return Error(cmd, "bad timeout '" + o.values["timeout"] + "' (seconds)");

  // Another process's lock of the registry is waited for as long as the
  // connection waits for the server's locks (its default when it gives none).
  const unsigned long long waitMs = (timeout > 0 ? (unsigned long long)timeout : 30ull) * 1000ull;
  // A timeout of 0 or none waits 30 s; e.g. --timeout 45 waits 45000 ms. The product is capped at
  // 0xFFFFFFFF ms to fit the unsigned argument.
  SetRegistryLockWait(unsigned(std::min<unsigned long long>(waitMs, 0xFFFFFFFFull)));

  // Every setting in one write: a failed one leaves the registry as it was.
  std::vector<RegValueSet> values;
  // Each REG_SZ size counts the terminating NUL; the pointers refer to the strings held in
  // o.values, which live until the write is done.
  for (const char* value : {"server", "service"}) {
    const std::string& v = o.values[value];
    values.push_back(
        {value, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), DWORD(v.size() + 1)});
  }
  // The DWORD is laid out little-endian by hand, e.g. 300 gives 2C 01 00 00; the bytes are
  // computed even without --timeout, but pushed only when a timeout was given.
  DWORD t = DWORD(timeout);
  const BYTE bytes[4] = {BYTE(t), BYTE(t >> 8), BYTE(t >> 16), BYTE(t >> 24)};
  if (timeout >= 0) values.push_back({"timeout", REG_DWORD, bytes, 4});
  std::string path = "software\\qedbclients\\" + name;
  LSTATUS rc =
      RegSetKeyValuesA(HKEY_LOCAL_MACHINE, path.c_str(), values.data(), DWORD(values.size()));
  if (rc != 0) {
    const std::string file = RegistryPath();
    // The registry gives its code alone; a name it refused to open (a link
    // or a file another user planted in a shared sticky directory, or one
    // that is no regular file) is named here, so that the administrator
    // knows which one to look at.
    std::string refused;
    // Consulted only after a failed write, to learn whether the registry refused to open a name
    // and which one.
    const NameRefusal why = LastNameRefusal(&refused);
    if (why != NameRefusal::kNone)
      return Error(cmd,
                   "cannot write the registry " + file + ": " + NameRefusalText(why, refused) +
                       ": " + SystemText(DWORD(rc)),
                   kExitFailed);
    return Error(cmd, "cannot write the registry " + file + ": " + SystemText(DWORD(rc)),
                 kExitFailed);
  }
  return kExitOk;
}

// Usage lists the commands in this order; main looks them up by an exact, case-sensitive match.
const Command kCommands[] = {
    {"create", "qedb create DIR/SERVICE.db --user NAME --password PW",
     "Creates a service file with its catalogue SYSDB, the default Hungarian collation\n"
     "table and one enabled user. The file must not exist; it is readable by its owner only.\n"
     "The user name and password are upper-cased, as the client sends them.\n",
     RunCreate},
    {"schema", "qedb schema SERVICE.db FILE.ddl",
     "Compiles the schema file and adds its databases (tablespaces) to the service.\n"
     "A database name or id the service has already is refused; nothing is added then.\n",
     RunSchema},
    {"user", "qedb user SERVICE.db NAME PASSWORD [--disabled] [--id N]",
     "Adds a user, or changes the password, state or id of an existing one.\n"
     "Without --id an existing user keeps its id and a new one takes the next free id.\n",
     RunUser},
    {"load", "qedb load SERVICE.db FILE.sql [--encoding cp1250|utf-8]",
     "Runs an insert script in one transaction:\n"
     "  insert into DB.TABLE(F1,F2,...) values(v1, v2, ...);  ...  commit;\n"
     "Numbers plain (a float or double also inf, -inf or nan), texts in single quotes\n"
     "('' for a quote), one-byte characters as two hexadecimal digits. A field that the\n"
     "catalogue marks as a blob text takes the blob's text in quotes ('' for no blob).\n"
     "Any bad line stops the load with its line number; nothing is loaded.\n"
     "Without --encoding a script that is valid UTF-8 throughout is read as UTF-8, any\n"
     "other as code page 1250. The class library's export is written in code page 1250,\n"
     "and its texts may form valid UTF-8 by chance: load it with --encoding cp1250.\n",
     RunLoad},
    {"dump", "qedb dump SERVICE.db DB.TABLE",
     "Prints the table as an insert script, records in record-number order, in the form\n"
     "that load reads back to the same values (blob-text fields as their blobs' texts).\n"
     "Texts are written in code page 1250: load the dump with --encoding cp1250.\n",
     RunDump},
    {"connection", "qedb connection NAME --server DIR --service NAME [--timeout S]",
     "Writes the registry settings of connection NAME (HKEY_LOCAL_MACHINE\\software\\\n"
     "qedbclients\\NAME) in $QE_REGISTRY, else /etc/qe/registry.reg. The server and\n"
     "service texts must be shorter than 32 characters: the client drops longer ones.\n",
     RunConnection},
};

std::string Usage() {
  std::string out = "usage:\n";
  for (const Command& c : kCommands) out += std::string("  ") + c.usage + "\n";
  return out + "Each subcommand takes --help.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // All output is written in code page 1250, the program's internal text, as the dump help tells.
  SetConsoleOutputCP(1250);
  if (argc < 2) {
    ConsoleWrite(2, Usage());
    return kExitUsage;
  }
  std::string sub = argv[1];
  // Asked-for help goes to standard output with exit 0, while a missing subcommand prints the
  // usage to standard error as a usage error.
  if (sub == "--help" || sub == "-h" || sub == "help") {
    Out(Usage());
    return kExitOk;
  }
  for (const Command& c : kCommands) {
    if (sub != c.name) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    // --help anywhere after the subcommand wins over every other argument, even as an option's
    // value, as in "--user --help".
    for (const std::string& a : args)
      if (a == "--help" || a == "-h") {
        Out(std::string("usage: ") + c.usage + "\n" + c.help);
        return kExitOk;
      }
    // Nothing a command raises ends the program unannounced: a damaged
    // service may still hold what the checks at its open do not look at.
    try {
      // A std::exception escaping a subcommand gives its text on one line with kExitFailed;
      // anything else gives a fixed text.
      return c.run(sub, args);
    } catch (const std::exception& e) {
      return Error(sub, OneLine(e.what()), kExitFailed);
    } catch (...) {
      return Error(sub, "an unexpected error stopped the command", kExitFailed);
    }
  }
  // Reached only when no command's name matched argv[1].
  return Error(sub, "unknown subcommand (try qedb --help)");
}
