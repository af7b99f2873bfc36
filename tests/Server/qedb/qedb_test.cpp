/*
 * Runs the qedb command end to end: services are created and given a schema, scripts are loaded
 * and tables dumped back, users and connection settings are written, and the results are read with
 * the real client library and with sqlite directly. The QedbTest fixture gives every test its own
 * work directory, points QE_REGISTRY there, and keeps each run's output and error text in out_ and
 * err_, which the next Run overwrites. MakeService must come first in most tests, since loads,
 * dumps and Client reads need the ALAP schema in place. Full-disk cases run qedb in a forked child
 * with a private mount namespace and bring its results back through files.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/registry.h"
#include "QesCliStl/DbIds.h"
#include "QesCliStl/DbStruct.h"
#include "Server/engine/Engine.h"
#include "qesdbcli.h"
#include "tests/Platform/TempDir.h"
#include "tests/Server/qedb/QedbCommand.h"
#include "tests/Server/qesdbcli/TestUserInfo.h"

namespace {

const char kSchema[] =
    "database ALAP id 1 version 1.0.0.0\n"
    "  table AFA\n"
    "    AFA_ID      long unique\n"
    "    AFA_NEV     char(31)\n"
    "    AFA_ERTEK   double\n"
    "    AFA_AKTIV   char(1)\n"
    "    AFA_TOROLT  char(1) key\n"
    "  table billitem\n"
    "    BLI_SOURCETABLE long\n"
    "    BLI_SOURCEID    long\n"
    "    BLI_AMOUNT      float\n"
    "    BLI_COUNT       ushort\n"
    "    key SRCTYPE_SRCID (BLI_SOURCETABLE, BLI_SOURCEID)\n";

// The dump of the script below: every field, in dictionary order.
const char kDump[] =
    "insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT)\n"
    "\tvalues(1, '\xc1ltal\xe1nos ''27''', 27, 49, 4E);\n"
    "insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT)\n"
    "\tvalues(-2, '', 0.1, 00, 00);\n"
    "commit;\n";

// The first insert names every field; the second uses lower-case names, lists only two fields in
// another order and leaves the rest to be filled. kDump is what this loads to: the UTF-8 text
// comes back as its code-page-1250 bytes, the omitted text as '' and the omitted one-byte fields
// as 00.
const char kScript[] =
    "-- two rates\n"
    "insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT)\n"
    "\tvalues(1, '\xc3\x81ltal\xc3\xa1nos ''27''', 27, 49, 4E);\n"  // UTF-8 text
    "insert into alap.afa(afa_ertek, AFA_ID) values(0.1, -2);\n"
    "commit;\n";

// Each test runs qedb as a child process in its own work directory, so services, scripts and the
// registry never mix between tests.
class QedbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing below may run before the work directory is ready, because every path is built from
    // dir_.
    ASSERT_TRUE(tmp_.Entered());
    dir_ = tmp_.Path();
    service_ = dir_ + "/DEMO.db";
    // The registry file lies in the work directory, so connection tests start with no registry,
    // and the in-process Reg* calls in the tests read the same file qedb wrote. TearDown unsets
    // the variable so that a later test does not inherit this path.
    setenv("QE_REGISTRY", (dir_ + "/registry.reg").c_str(), 1);
    setenv("LC_ALL", "C", 1);  // output bytes as they are
  }
  void TearDown() override { unsetenv("QE_REGISTRY"); }

  // Writes text byte for byte, replacing any earlier file of that name, and gives the full path so
  // the result can be passed straight to Run.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Gives the file's bytes unchanged, or an empty string when the file cannot be opened.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Runs qedb with the arguments; returns its exit code.
  int Run(const std::vector<std::string>& args) { return RunQedb(args, &out_, &err_); }

  // Leaves s.ddl in dir_; other tests pass that file to schema again for a second service, so the
  // name must stay.
  void MakeService() {
    ASSERT_EQ(Run({"create", service_, "--user", "sysadm", "--password", "secret"}), 0) << err_;
    ASSERT_EQ(Run({"schema", service_, Write("s.ddl", kSchema)}), 0) << err_;
  }

  // out_ and err_ hold only the latest Run's output; a check must read them before the next Run.
  WorkDir tmp_;
  std::string dir_, service_, out_, err_;
};

// 12 is the length of "usage: qedb ", so each help text must begin with the usage line of its own
// subcommand.
TEST_F(QedbTest, EverySubcommandHasHelp) {
  for (const char* sub : {"create", "schema", "user", "load", "dump", "connection"}) {
    EXPECT_EQ(Run({sub, "--help"}), 0) << sub;
    EXPECT_EQ(out_.compare(0, 12 + strlen(sub), std::string("usage: qedb ") + sub), 0) << out_;
  }
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.find("qedb connection NAME"), std::string::npos);
}

// Each case is a mistake in the arguments alone: qedb must exit with 2 and a single error line,
// and must not create the service file or the registry while rejecting them.
TEST_F(QedbTest, BadArgumentsGiveOneLineAndChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // NEW.db is never meant to exist; the stat checks after the loop prove that no case made it.
  const std::string svc = dir_ + "/NEW.db";
  const Case cases[] = {
      {{}, "usage:"},
      {{"frobnicate"}, "qedb frobnicate: unknown subcommand"},
      {{"create", svc, "--user", "a"}, "qedb create: --user and --password are required"},
      {{"create", svc, "--user", "a", "--password", "b", "--colour", "x"},
       "qedb create: unknown option '--colour'"},
      {{"create", dir_ + "/NEW.sqlite", "--user", "a", "--password", "b"},
       "a service file is named SERVICE.db"},
      {{"create", dir_ + "/no/NEW.db", "--user", "a", "--password", "b"}, "no such directory"},
      {{"create", svc, "--user", std::string(32, 'u'), "--password", "b"},
       "longer than 31 characters"},
      {{"create", svc, "--user", "a", "--password"}, "option '--password' needs a value"},
      {{"create", dir_ + "/" + std::string(32, 'S') + ".db", "--user", "a", "--password", "b"},
       "the service name is 32 characters or more"},
      {{"schema", svc, dir_ + "/none.ddl"}, "cannot read the file"},
      {{"user", svc, "A"}, "expected SERVICE.db NAME PASSWORD"},
      {{"dump", svc, "ALAP"}, "expected DB.TABLE"},
      {{"load", svc, dir_ + "/none.sql", "--encoding", "latin2"},
       "qedb load: unknown encoding 'latin2' (cp1250 or utf-8)"},
      {{"connection", "DEMO", "--server", dir_}, "--server and --service are required"},
  };
  // With no arguments at all the whole usage text, eight lines, goes to the error stream; every
  // other case must give exactly one line.
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), 2) << c.message;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), c.args.empty() ? 8 : 1) << err_;
  }
  // stat failing on both paths shows that no refused command left a service file or a registry
  // behind.
  struct stat st;
  EXPECT_NE(stat(svc.c_str(), &st), 0);
  EXPECT_NE(stat((dir_ + "/registry.reg").c_str(), &st), 0);
}

// Loading kScript and dumping must give kDump exactly, and kDump must load unchanged into a second
// service, so the dump format is also a valid load script.
TEST_F(QedbTest, CreateLoadDumpRoundTrip) {
  MakeService();
  struct stat st;
  ASSERT_EQ(stat(service_.c_str(), &st), 0);
  // The service file is created readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second create on an existing file is an argument mistake (exit 2), and the service already
  // there is kept as it is.
  EXPECT_EQ(Run({"create", service_, "--user", "x", "--password", "y"}), 2);
  EXPECT_NE(err_.find("exists already"), std::string::npos);

  ASSERT_EQ(Run({"load", service_, Write("d.sql", kScript)}), 0) << err_;
  // The table is named in lower case; the dump still writes ALAP.AFA, so names are matched without
  // regard to case.
  ASSERT_EQ(Run({"dump", service_, "alap.afa"}), 0) << err_;
  EXPECT_EQ(out_, kDump);
  ASSERT_EQ(Run({"dump", service_, "ALAP.billitem"}), 0) << err_;
  // An empty table dumps as the bare commit line.
  EXPECT_EQ(out_, "commit;\n");

  // The dump loads into a second service as it stands.
  std::string second = dir_ + "/SECOND.db";
  // s.ddl was written by MakeService, so both services have the same dictionary.
  ASSERT_EQ(Run({"create", second, "--user", "a", "--password", "b"}), 0) << err_;
  ASSERT_EQ(Run({"schema", second, dir_ + "/s.ddl"}), 0) << err_;
  ASSERT_EQ(Run({"load", second, Write("dump.sql", kDump)}), 0) << err_;
  ASSERT_EQ(Run({"dump", second, "ALAP.AFA"}), 0);
  EXPECT_EQ(out_, kDump);

  // Numbers of every width come back as they went in.
  ASSERT_EQ(
      Run({"load", service_,
           Write("b.sql",
                 "insert into ALAP.billitem(BLI_SOURCETABLE,BLI_SOURCEID,BLI_AMOUNT,BLI_COUNT)\n"
                 "\tvalues(2147483647, -2147483648, 1.5, 65535);\ncommit;\n")}),
      0)
      << err_;
  // The dump upper-cases the table name that was asked for, whatever its case in the dictionary.
  ASSERT_EQ(Run({"dump", service_, "ALAP.BILLITEM"}), 0);
  EXPECT_EQ(out_,
            "insert into ALAP.BILLITEM(BLI_SOURCETABLE,BLI_SOURCEID,BLI_AMOUNT,BLI_COUNT)\n"
            "\tvalues(2147483647, -2147483648, 1.5, 65535);\ncommit;\n");
}

// A field declared with sql(...) gets a row in SYSDB.fields carrying those three numbers; a field
// declared without it gets none.
TEST_F(QedbTest, SqlInformationReachesTheCatalogue) {
  ASSERT_EQ(Run({"create", service_, "--user", "sysadm", "--password", "secret"}), 0) << err_;
  ASSERT_EQ(Run({"schema", service_,
                 Write("x.ddl",
                       "database X id 7\n table T\n  A long unique sql(4, 10, 2)\n  C short\n")}),
            0)
      << err_;
  ASSERT_EQ(Run({"dump", service_, "SYSDB.fields"}), 0) << err_;
  EXPECT_NE(out_.find("'A', 4, 10, 2);"), std::string::npos) << out_;
  EXPECT_EQ(out_.find("'C'"), std::string::npos) << out_;
  // The new database X, with id 7, must show in the catalogue's tablespace table.
  ASSERT_EQ(Run({"dump", service_, "SYSDB.tablespace"}), 0) << err_;
  EXPECT_NE(out_.find("values('X', 7, 1, 0, 0, 0);"), std::string::npos) << out_;
}

TEST_F(QedbTest, SchemaMistakesNameTheirLineAndAddNothing) {
  ASSERT_EQ(Run({"create", service_, "--user", "sysadm", "--password", "secret"}), 0) << err_;
  std::string bad =
      Write("bad.ddl", std::string(kSchema) + "database WORK id 2\n  table T\n    X lng\n");
  EXPECT_EQ(Run({"schema", service_, bad}), 2);
  // The whole message is compared, so the exact wording and the single line are part of the
  // contract.
  EXPECT_EQ(err_, "qedb schema: " + bad + ":16: unknown type 'lng' of field 'X'\n");
  // ALAP, although valid and placed before the mistake, was not added: a schema file goes in whole
  // or not at all.
  EXPECT_EQ(Run({"dump", service_, "ALAP.AFA"}), 2);
  EXPECT_NE(err_.find("no database 'ALAP'"), std::string::npos) << err_;

  // The service now holds ALAP, which the next two files collide with.
  ASSERT_EQ(Run({"schema", service_, Write("s.ddl", kSchema)}), 0) << err_;
  // A second file naming an existing database or id is refused whole.
  std::string again =
      Write("again.ddl",
            "database WORK id 2\n  table T\n    X long\ndatabase alap\n  table U\n    Y long\n");
  EXPECT_EQ(Run({"schema", service_, again}), 2);
  EXPECT_NE(err_.find("again.ddl:4: the service has a database ALAP already"), std::string::npos)
      << err_;
  // Reusing ALAP's id 1 under a new name is refused too, on the line that declares it.
  std::string sameId = Write("id.ddl", "database WORK id 1\n  table T\n    X long\n");
  EXPECT_EQ(Run({"schema", service_, sameId}), 2);
  EXPECT_NE(err_.find("id.ddl:1: the id 1 belongs to ALAP"), std::string::npos) << err_;
  // WORK.T exists after neither refusal.
  EXPECT_EQ(Run({"dump", service_, "WORK.T"}), 2);
}

// Every script opens with a valid insert; after each refusal the table must still be empty, so a
// load is all or nothing. Exit 2 marks a mistake found while reading the script, and 1 a failure
// while storing it.
TEST_F(QedbTest, ScriptMistakesNameTheirLineAndLoadNothing) {
  MakeService();
  const std::string head = "insert into ALAP.AFA(AFA_ID,AFA_NEV) values(1, 'ok');\n";
  struct Case {
    std::string script;
    const char* message;
    int code;
  };
  const Case cases[] = {
      {head, "2: the script does not end with commit;", 2},
      {head + "insert into ALAP.AFA(AFA_ID) values(2);\ncommit;\ninsert",
       "4: nothing may follow commit;", 2},
      {head + "insert into ALAP.AFA(AFA_ID) values('2');\ncommit;\n",
       "2: field AFA_ID: a number field takes a plain number", 2},
      {head + "insert into ALAP.AFA(AFA_ID) values(2147483648);\ncommit;\n",
       "2: field AFA_ID: '2147483648' is not a long number", 2},
      {head + "insert into ALAP.AFA(AFA_AKTIV) values(4);\ncommit;\n",
       "2: field AFA_AKTIV: a one-byte field takes two hexadecimal digits", 2},
      {head + "insert into ALAP.AFA(AFA_NEV) values(\n'" + std::string(31, 'x') + "');\ncommit;\n",
       "3: field AFA_NEV: the text is longer than 30 characters", 2},
      {head + "insert into ALAP.AFA(AFA_NEV) values(1);\ncommit;\n",
       "2: field AFA_NEV: a text field takes a quoted text", 2},
      {head + "insert into ALAP.AFA(NOPE) values(1);\ncommit;\n",
       "2: table AFA has no field 'NOPE'", 2},
      {head + "insert into ALAP.NOPE(X) values(1);\ncommit;\n",
       "2: database ALAP has no table 'NOPE'", 2},
      {head + "insert into NOPE.AFA(X) values(1);\ncommit;\n",
       "2: no database 'NOPE' in the service", 2},
      {head + "insert into ALAP.AFA(AFA_ID, AFA_NEV) values(1);\ncommit;\n",
       "2: 2 fields but 1 values", 2},
      {head + "insert into ALAP.AFA(AFA_ID) values(2)\ncommit;\n",
       "3: expected ';', found 'commit'", 2},
      {head + "insert ALAP.AFA(AFA_ID) values(2);\ncommit;\n", "2: expected INTO, found 'ALAP.AFA'",
       2},
      {head + "insert into ALAP.AFA(AFA_NEV) values('open);\ncommit;\n",
       "2: the text opened here has no closing quote", 2},
      {head + "\n\ninsert into ALAP.AFA(AFA_ID) values(1);\ncommit;\n",
       "4: a unique key of ALAP.AFA exists (nothing loaded)", 1},
  };
  // Each case overwrites bad.sql, and the error must begin with "qedb load: " followed by the path
  // and a colon, that is, 11 + path.size() + 1 characters.
  for (const Case& c : cases) {
    std::string path = Write("bad.sql", c.script);
    EXPECT_EQ(Run({"load", service_, path}), c.code) << c.script;
    EXPECT_EQ(err_.compare(0, 11 + path.size() + 1, "qedb load: " + path + ":"), 0) << err_;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    ASSERT_EQ(Run({"dump", service_, "ALAP.AFA"}), 0);
    EXPECT_EQ(out_, "commit;\n") << c.script;
  }
}

// A file of 4096 repeated bytes and an empty file are both refused with exit 1 and one line; the
// damaged file's bytes are left untouched.
TEST_F(QedbTest, ACorruptServiceFileIsRefused) {
  Write("BAD.db", std::string(4096, '\x5a'));
  Write("EMPTY.db", "");
  for (const char* file : {"BAD.db", "EMPTY.db"}) {
    EXPECT_EQ(Run({"dump", dir_ + "/" + file, "ALAP.AFA"}), 1) << file;
    EXPECT_EQ(err_.compare(0, 10, "qedb dump:"), 0) << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
  }
  EXPECT_EQ(Read(dir_ + "/BAD.db"), std::string(4096, '\x5a'));
}

// The login of the real client library, as the client sends it (upper-cased).
int Login(const std::string& dir, const char* user, const char* password) {
  // Each call creates its own handler and frees it after the login, so calls do not share a
  // session; -1 means that no handler could be made.
  int h = 0;
  if (CreateDbHandler(&h) != 0) return -1;
  DbUserInfo info = TestUserInfo(dir, "DEMO", user, password);
  int rc = InitUserEx(h, &info);
  FreeDbHandler(h);
  return rc;
}

// These script bytes are not valid UTF-8, so they are taken as code page 1250 and stored, and
// dumped, byte for byte.
TEST_F(QedbTest, ScriptsMayBeUtf8OrCodePage1250) {
  MakeService();
  const std::string cp1250 =
      "insert into ALAP.AFA(AFA_ID,AFA_NEV) values(1, '\xe1rv\xedz');\ncommit;\n";
  ASSERT_EQ(Run({"load", service_, Write("cp.sql", cp1250)}), 0) << err_;
  ASSERT_EQ(Run({"dump", service_, "ALAP.AFA"}), 0);
  EXPECT_NE(out_.find("'\xe1rv\xedz'"), std::string::npos) << out_;
  // Valid UTF-8 with a character the code page lacks is refused, not mangled.
  std::string path = Write(
      "cjk.sql", "insert into ALAP.AFA(AFA_ID,AFA_NEV)\n values(2, '\xe4\xb8\xad');\ncommit;\n");
  EXPECT_EQ(Run({"load", service_, path}), 2);
  EXPECT_EQ(err_, "qedb load: " + path + ":2: a character that code page 1250 lacks\n");
}

// The class library's export writes its texts as their code-page-1250
// bytes, and those bytes may form valid UTF-8 by chance.
TEST_F(QedbTest, AScriptLoadsInTheEncodingItIsSaidToBe) {
  MakeService();
  const std::string row =
      "insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT)\n\tvalues(";
  ASSERT_EQ(Run({"load", service_, Write("utf8.sql", kScript), "--encoding", "utf-8"}), 0) << err_;
  // The fourth line holds code-page-1250 bytes that are not UTF-8, so --encoding utf-8 refuses the
  // file; row 3 on the line before it is not loaded either.
  std::string cp1250 = Write(
      "cp.sql", row + "3, 'x', 0, 00, 00);\n" + row + "4, '\xe1rv\xedz', 0, 00, 00);\ncommit;\n");
  EXPECT_EQ(Run({"load", service_, cp1250, "--encoding", "utf-8"}), 2);
  EXPECT_EQ(err_, "qedb load: " + cp1250 + ":4: not valid UTF-8\n");

  // Taken as UTF-8, the first text would be stored as two other bytes and the
  // second would be a character that code page 1250 lacks.
  const std::string exported = row + "5, '\xc3\xa1\xc5\xbe', 27, 01, 00);\n" + row +
                               "6, 'x\xe4\xb8\xad', 5, 00, 01);\ncommit;\n";
  std::string path = Write("export.sql", exported);
  EXPECT_EQ(Run({"load", service_, path}), 2);
  EXPECT_EQ(err_, "qedb load: " + path + ":4: a character that code page 1250 lacks\n");
  ASSERT_EQ(Run({"load", service_, path, "--encoding", "cp1250"}), 0) << err_;
  ASSERT_EQ(Run({"dump", service_, "ALAP.AFA"}), 0) << err_;
  // The table then holds kDump's two rows followed by the export byte for byte: rows 3 and 4 were
  // never loaded.
  EXPECT_EQ(out_, std::string(kDump, strlen(kDump) - strlen("commit;\n")) + exported);

  // The load help must state both encodings and the code page of the export.
  ASSERT_EQ(Run({"load", "--help"}), 0);
  EXPECT_NE(out_.find("[--encoding cp1250|utf-8]"), std::string::npos) << out_;
  EXPECT_NE(out_.find("export is written in code page 1250"), std::string::npos) << out_;
}

// A FIFO would hold the open for ever and /dev/zero never end: only a regular
// file is read as a script or a schema.
TEST_F(QedbTest, OnlyARegularFileIsAScript) {
  MakeService();
  const std::string fifo = dir_ + "/fifo.sql";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir_, std::string("/dev/zero")}) {
    for (const char* sub : {"load", "schema"}) {
      std::string err;
      EXPECT_EQ(RunQedbOrKill({sub, service_, path}, 20, &err), 2) << sub << " " << path;
      EXPECT_EQ(err, std::string("qedb ") + sub + ": " + path + ": not a regular file\n");
    }
  }
  // None of the refused loads or schemas changed the table.
  ASSERT_EQ(Run({"dump", service_, "ALAP.AFA"}), 0);
  EXPECT_EQ(out_, "commit;\n");
}

// The user name is folded to upper case by qedb ("clerk", "Clerk" and "CLERK" are one user), and
// the client library upper-cases what it sends. The login checks pin the exact codes the library
// returns for each refusal.
TEST_F(QedbTest, UsersAreAddedAndChangedAsTheClientChecksThem) {
  MakeService();
  // The client library is pointed at WorkDir::kServer, not at dir_ itself.
  const std::string dir = WorkDir::kServer;
  EXPECT_EQ(Login(dir, "SYSADM", "SECRET"), 0);
  EXPECT_EQ(Login(dir, "SYSADM", "WRONG"), 10068);
  EXPECT_EQ(Login(dir, "CLERK", "PW"), 10014);
  EXPECT_EQ(Run({"user", service_, "clerk", "pw", "--id", "7"}), 0) << err_;
  EXPECT_EQ(Login(dir, "CLERK", "PW"), 0);
  // Re-adding an existing user with --disabled replaces the password and disables the user; a
  // later run without the flag enables them again.
  EXPECT_EQ(Run({"user", service_, "Clerk", "other", "--disabled"}), 0) << err_;
  EXPECT_EQ(Login(dir, "CLERK", "OTHER"), 10067);
  EXPECT_EQ(Run({"user", service_, "CLERK", "other"}), 0) << err_;
  EXPECT_EQ(Login(dir, "CLERK", "OTHER"), 0);
  // A non-numeric --id and a service file that does not exist are both argument mistakes, with
  // exit 2.
  EXPECT_EQ(Run({"user", service_, "clerk", "pw", "--id", "x"}), 2);
  EXPECT_NE(err_.find("bad user id 'x'"), std::string::npos);
  EXPECT_EQ(Run({"user", dir_ + "/NONE.db", "clerk", "pw"}), 2);
  EXPECT_NE(err_.find("no such service file"), std::string::npos);
}

// The registry file named by QE_REGISTRY is read back through the same Reg* calls a client would
// use.
TEST_F(QedbTest, ConnectionSettingsGoToTheRegistry) {
  EXPECT_EQ(Run({"connection", "DEMO", "--server", "srv", "--service", "DEMO", "--timeout", "5"}),
            0)
      << err_;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients\\DEMO", 0, KEY_READ, &key), 0);
  BYTE buf[64];
  DWORD size = sizeof buf, type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "server", nullptr, &type, buf, &size), 0);
  // A string value is stored with its terminating NUL, so "srv" reads back as four bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), std::string("srv\0", 4));
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key, "timeout", nullptr, &type, buf, &size), 0);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  // The timeout is stored as a REG_DWORD, whose four bytes hold 5 in little-endian order.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), std::string("\5\0\0\0", 4));
  RegCloseKey(key);

  // A 32-character server, a negative timeout and a backslash in the name are each refused with
  // exit 2, and the registry file stays byte for byte as before.
  std::string before = Read(dir_ + "/registry.reg");
  EXPECT_EQ(Run({"connection", "DEMO", "--server", std::string(32, 's'), "--service", "X"}), 2);
  EXPECT_NE(err_.find("32 characters or more"), std::string::npos);
  EXPECT_EQ(Run({"connection", "DEMO", "--server", "s", "--service", "X", "--timeout", "-1"}), 2);
  EXPECT_EQ(Run({"connection", "A\\B", "--server", "s", "--service", "X"}), 2);
  EXPECT_EQ(Read(dir_ + "/registry.reg"), before);
}

// The example script is given the target directory and the qedb of this build, and it builds a
// service and a registry in that directory.
TEST_F(QedbTest, TheDemoServiceBuilds) {
  std::string demo = dir_ + "/demo";
  const std::vector<std::string> makeDemo = {QEDB_EXAMPLES "/make-demo.sh", demo, QEDB_PATH};
  ASSERT_EQ(RunProgram("/bin/sh", makeDemo, &out_, &err_), 0) << out_ << err_;
  ASSERT_EQ(Run({"dump", demo + "/DEMO.db", "ALAP.AFA"}), 0) << err_;
  // The semicolons count the dumped statements, and AFA holds five rows.
  EXPECT_EQ(std::count(out_.begin(), out_.end(), ';'), 6);  // five rates and the commit
  ASSERT_EQ(Run({"dump", demo + "/DEMO.db", "bill.billitem"}), 0) << err_;
  EXPECT_NE(out_.find("BLI_SOURCETABLE,BLI_SOURCEID"), std::string::npos);

  // From here the Reg* calls read the demo's registry rather than the fixture's.
  setenv("QE_REGISTRY", (demo + "/registry.reg").c_str(), 1);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients\\DEMO", 0, KEY_READ, &key), 0);
  BYTE buf[64];
  DWORD size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key, "service", nullptr, nullptr, buf, &size), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "DEMO");
  RegCloseKey(key);

  // A second build into the same directory changes nothing.
  EXPECT_NE(RunProgram("/bin/sh", makeDemo), 0);
}

// A logged-in handler of the real client library on dir/DEMO.db, with one
// database open: records go in and come out as a program writes and reads
// them.
class Client {
 public:
  // A failed step is reported but does not stop construction, so the test carries on and later
  // calls fail in their turn.
  Client(const std::string& dir, int dbid, const char* db) : dbid_(dbid) {
    EXPECT_EQ(CreateDbHandler(&h_), 0);
    DbUserInfo info = TestUserInfo(dir, "DEMO", "SYSADM", "SECRET");
    EXPECT_EQ(InitUserEx(h_, &info), 0);
    EXPECT_EQ(OpenDbExA(h_, dbid, db, 0), 0);
  }
  // The handler is released once, when the Client goes out of scope.
  ~Client() { FreeDbHandler(h_); }

  // image is taken by value so that its buffer is writable and can be handed to NewRec through
  // rec.
  void Insert(int table, std::string image) {
    void* rec = &image[0];
    EXPECT_EQ(NewRec(h_, dbid_, dbids::TableId(table), int(image.size()), &rec), 0);
  }
  // GetAllRec gives one block; the loop cuts it into whole records of imageSize bytes and drops
  // any shorter tail. The block is freed with the library's FreePtr, and a failed read gives an
  // empty vector.
  std::vector<std::string> All(int table, size_t imageSize) {
    int size = int(imageSize);
    void* block = nullptr;
    std::vector<std::string> out;
    if (GetAllRec(h_, dbid_, dbids::TableId(table), &size, &block) != 0) return out;
    for (int at = 0; at + int(imageSize) <= size; at += int(imageSize))
      out.emplace_back(static_cast<char*>(block) + at, imageSize);
    FreePtr(block);
    return out;
  }
  // The blob's bytes, or "<none>".
  std::string Blob(int32_t id) {
    int length = 0;
    void* data = nullptr;
    if (FindBlob(h_, id, &length, &data) != 0) return "<none>";
    std::string out(static_cast<char*>(data), size_t(length));
    FreePtr(data);
    return out;
  }

 private:
  int h_ = 0;
  int dbid_;
};

#if defined(__SANITIZE_ADDRESS__)
// Set when the address sanitizer is on, so that ALargeScriptLoadsInLittleMemory can leave out its
// memory bound.
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

// Database NUM with id 5 has one table whose record is a double at offset 0 and a float at offset
// 8, 16 bytes in all.
const char kNumberSchema[] =
    "database NUM id 5\n"
    "  table R\n"
    "    D double\n"
    "    F float\n";

// Edge values of both widths are written as raw record images through the client, dumped, loaded
// into a fresh service and read back, and the bytes must match. NaN is checked only as NaN, since
// the bits of its payload are not compared.
TEST_F(QedbTest, DumpedNumbersLoadBackAsTheSameValues) {
  MakeService();
  ASSERT_EQ(Run({"schema", service_, Write("n.ddl", kNumberSchema)}), 0) << err_;
  const double d[] = {std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity(),
                      std::nan(""),
                      0.1 + 0.2,
                      std::numeric_limits<double>::min(),
                      std::numeric_limits<double>::denorm_min(),
                      -0.0,
                      std::numeric_limits<double>::max(),
                      1e-7,
                      -123456.75};
  const float f[] = {std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity(),
                     std::nanf(""),
                     0.1f,
                     std::numeric_limits<float>::min(),
                     std::numeric_limits<float>::denorm_min(),
                     -0.0f,
                     std::numeric_limits<float>::max(),
                     1e-7f,
                     3.0f};
  // The Client scope closes its handler before qedb opens the same service to dump it.
  std::vector<std::string> stored;
  {
    Client client(WorkDir::kServer, 5, "NUM");
    for (size_t i = 0; i < sizeof d / sizeof d[0]; ++i) {
      // 16 bytes per record: the double's 8 bytes, the float's 4, and 4 zero bytes of padding.
      std::string image(16, '\0');
      memcpy(&image[0], &d[i], 8);
      memcpy(&image[8], &f[i], 4);
      client.Insert(0, image);
    }
    stored = client.All(0, 16);
  }
  ASSERT_EQ(stored.size(), 10u);
  ASSERT_EQ(Run({"dump", service_, "NUM.R"}), 0) << err_;
  const std::string dump = out_;
  // The dump writes the shortest text that reads back to the same value, for example
  // 0.30000000000000004 for 0.1 + 0.2 and 0.1 for the float 0.1f, and writes -0 for negative zero.
  for (const char* text :
       {"values(inf, inf);", "values(-inf, -inf);", "values(nan, nan);",
        "values(0.30000000000000004, 0.1);", "values(-0, -0);", "values(-123456.75, 3);"})
    EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
  // Plain decimals, never an exponent: the smallest normal double in full.
  for (const char* exponent : {"e-", "e+", "E-", "E+"})
    EXPECT_EQ(dump.find(exponent), std::string::npos) << dump;
  // The smallest normal double, about 2.2250738585072014e-308, written with no exponent is "0.",
  // 307 zeros and then its digits.
  EXPECT_NE(dump.find("0." + std::string(307, '0') + "22250738585072014,"), std::string::npos)
      << dump;

  std::string second = dir_ + "/copy";
  ASSERT_EQ(mkdir(second.c_str(), 0700), 0);
  ASSERT_EQ(Run({"create", second + "/DEMO.db", "--user", "sysadm", "--password", "secret"}), 0)
      << err_;
  ASSERT_EQ(Run({"schema", second + "/DEMO.db", dir_ + "/n.ddl"}), 0) << err_;
  ASSERT_EQ(Run({"load", second + "/DEMO.db", Write("dump.sql", dump)}), 0) << err_;
  // The Client is a temporary, so its handler is freed as soon as All returns.
  std::vector<std::string> loaded =
      Client(WorkDir::kServer + std::string("/copy"), 5, "NUM").All(0, 16);
  ASSERT_EQ(loaded.size(), stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    double x;
    float y;
    memcpy(&x, &loaded[i][0], 8);
    memcpy(&y, &loaded[i][8], 4);
    if (std::isnan(d[i])) {
      EXPECT_TRUE(std::isnan(x) && std::isnan(y)) << i;
    } else {
      EXPECT_EQ(loaded[i], stored[i]) << i;
    }
  }
  ASSERT_EQ(Run({"dump", second + "/DEMO.db", "NUM.R"}), 0) << err_;
  // A dump of the reloaded service equals the first dump, so the text round trip is exact as well.
  EXPECT_EQ(out_, dump);
}

TEST_F(QedbTest, NumbersOutsideTheirFieldAreRefused) {
  MakeService();
  ASSERT_EQ(Run({"schema", service_, Write("n.ddl", kNumberSchema)}), 0) << err_;
  const std::string head = "insert into NUM.R(D) values(1);\n";
  struct Case {
    std::string value;
    const char* message;
  };
  // 65536 and -1 lie outside ushort, and -2147483649 and a 20-digit number outside long. 1e39
  // exceeds the largest float; 1e400 overflows and 1e-400 underflows a double. The word infinity
  // is refused although inf is accepted, and "nan(1)" stops at the parenthesis.
  const Case cases[] = {
      {"insert into ALAP.billitem(BLI_COUNT) values(65536);",
       "field BLI_COUNT: '65536' is not a ushort number"},
      {"insert into ALAP.billitem(BLI_COUNT) values(-1);",
       "field BLI_COUNT: '-1' is not a ushort number"},
      {"insert into ALAP.billitem(BLI_SOURCEID) values(-2147483649);",
       "'-2147483649' is not a long number"},
      {"insert into ALAP.billitem(BLI_SOURCEID) values(99999999999999999999);",
       "is not a long number"},
      {"insert into NUM.R(F) values(1e39);", "field F: '1e39' is not a float number"},
      {"insert into NUM.R(D) values(1e400);", "field D: '1e400' is not a double number"},
      {"insert into NUM.R(D) values(1e-400);", "field D: '1e-400' is not a double number"},
      {"insert into NUM.R(D) values(infinity);", "field D: 'infinity' is not a double number"},
      {"insert into NUM.R(D) values(nan(1));", "expected ','"},
  };
  // The line-number checks work out of the whole message: err_ must equal the path prefix plus
  // ":2: " followed by everything after the first ":2: ", so the line is 2 and nothing comes
  // before it.
  for (const Case& c : cases) {
    std::string path = Write("bad.sql", head + c.value + "\ncommit;\n");
    EXPECT_EQ(Run({"load", service_, path}), 2) << c.value;
    EXPECT_EQ(err_, "qedb load: " + path + ":2: " + err_.substr(err_.find(":2: ") + 4)) << err_;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    ASSERT_EQ(Run({"dump", service_, "NUM.R"}), 0);
    EXPECT_EQ(out_, "commit;\n") << c.value;
  }
  // The tiniest values are kept, not refused.
  ASSERT_EQ(Run({"load", service_,
                 Write("tiny.sql",
                       "insert into NUM.R(D, F) values(0." + std::string(323, '0') +
                           "5, 0.000000000000000000000000000000000000000000001);\ncommit;\n")}),
            0)
      << err_;
  ASSERT_EQ(Run({"dump", service_, "NUM.R"}), 0);
  EXPECT_NE(
      out_.find(std::string(323, '0') + "5, 0.000000000000000000000000000000000000000000001);"),
      std::string::npos)
      << out_;
}

// Blob-text fields, in both layouts of the catalogue.
TEST_F(QedbTest, BlobTextsLoadAsBlobsAndDumpAsTheirTexts) {
  // N_TEXT and N_REF are both longs, told apart only by their sql() type, so each record is three
  // longs, 12 bytes, with N_TEXT at offset 4.
  const char schema[] =
      "database DOC id 6\n"
      "  table NOTE\n"
      "    N_ID   long unique\n"
      "    N_TEXT long sql(4, 0, 0)\n"
      "    N_REF  long sql(8, 0, 0)\n";
  const std::string script =
      "insert into DOC.NOTE(N_ID,N_TEXT,N_REF)\n\tvalues(1, 'first ''note''\nsecond line', 7);\n"
      "insert into DOC.NOTE(N_ID,N_TEXT,N_REF)\n\tvalues(2, '', 8);\n"
      "insert into DOC.NOTE(N_ID,N_REF)\n\tvalues(3, 9);\n"
      "commit;\n";
  // The omitted N_TEXT of row 3 dumps as '', the same as row 2's empty text.
  const std::string dump =
      "insert into DOC.NOTE(N_ID,N_TEXT,N_REF)\n\tvalues(1, 'first ''note''\nsecond line', 7);\n"
      "insert into DOC.NOTE(N_ID,N_TEXT,N_REF)\n\tvalues(2, '', 8);\n"
      "insert into DOC.NOTE(N_ID,N_TEXT,N_REF)\n\tvalues(3, '', 9);\n"
      "commit;\n";
  // The first layout is made by qedb create; the second is made in process through
  // ServiceAdmin::Create, since qedb offers no choice of layout.
  for (const char* layout : {"first", "second"}) {
    SCOPED_TRACE(layout);
    std::string server = dir_ + "/" + layout;
    ASSERT_EQ(mkdir(server.c_str(), 0700), 0);
    std::string svc = server + "/DEMO.db";
    if (std::string(layout) == "first") {
      ASSERT_EQ(Run({"create", svc, "--user", "sysadm", "--password", "secret"}), 0) << err_;
    } else {
      std::string error;
      ASSERT_EQ(qesdb::ServiceAdmin::Create(svc, "SYSADM", "SECRET", &error,
                                            qesdb::CatalogLayout::kSecond),
                0)
          << error;
    }
    ASSERT_EQ(Run({"schema", svc, Write("doc.ddl", schema)}), 0) << err_;
    ASSERT_EQ(Run({"load", svc, Write("doc.sql", script)}), 0) << err_;
    ASSERT_EQ(Run({"dump", svc, "DOC.NOTE"}), 0) << err_;
    EXPECT_EQ(out_, dump);

    // The record holds the blob's id; the blob the text and its NUL; an empty
    // text no blob at all.
    Client client(WorkDir::kServer + std::string("/") + layout, 6, "DOC");
    // rows must hold three records of 12 bytes each, the size the schema gives.
    std::vector<std::string> rows = client.All(0, 12);
    ASSERT_EQ(rows.size(), 3u);
    int32_t ids[3];
    for (int i = 0; i < 3; ++i) memcpy(&ids[i], &rows[size_t(i)][4], 4);
    EXPECT_GE(ids[0], 1);
    // "first 'note'", a line break and "second line" come to 24 characters; the blob holds 25
    // bytes, the last being the NUL.
    EXPECT_EQ(client.Blob(ids[0]), std::string("first 'note'\nsecond line", 25));
    // An empty text stores -1 and an omitted one 0; neither points to a blob.
    EXPECT_EQ(ids[1], -1);
    EXPECT_EQ(ids[2], 0);

    // A number where a blob-text field expects a quoted text is refused at load time with exit 2.
    std::string bad =
        Write("bad.sql", "insert into DOC.NOTE(N_ID,N_TEXT) values(4, 12);\ncommit;\n");
    EXPECT_EQ(Run({"load", svc, bad}), 2);
    EXPECT_EQ(err_, "qedb load: " + bad +
                        ":1: field N_TEXT: a blob-text field takes a quoted text, not '12'\n");
    // The client reads a blob text up to its first NUL and the dump ends the
    // text there, so a NUL in it is refused rather than lost.
    using namespace std::string_literals;
    for (const std::string& text : {"a\0"s, "b\0c"s}) {
      bad = Write("nul.sql",
                  "insert into DOC.NOTE(N_ID,N_TEXT)\n\tvalues(4, '" + text + "');\ncommit;\n");
      EXPECT_EQ(Run({"load", svc, bad}), 2);
      EXPECT_EQ(err_, "qedb load: " + bad + ":2: field N_TEXT: the text holds a NUL\n");
    }
    // Neither refused load changed the table.
    ASSERT_EQ(Run({"dump", svc, "DOC.NOTE"}), 0) << err_;
    EXPECT_EQ(out_, dump);
  }
}

// The script is read as it is loaded: its size does not show in the memory
// qedb takes, and a mistake at its very end still loads nothing.
TEST_F(QedbTest, ALargeScriptLoadsInLittleMemory) {
  // 150000 two-line inserts; the reserve assumes about 100 bytes each so that building the text
  // needs no reallocation.
  MakeService();
  const int kRows = 150000;
  std::string text;
  text.reserve(size_t(kRows) * 100);
  for (int i = 1; i <= kRows; ++i)
    text +=
        "insert into ALAP.billitem(BLI_SOURCETABLE,BLI_SOURCEID,BLI_AMOUNT,BLI_COUNT)\n\tvalues(" +
        std::to_string(i % 7) + ", " + std::to_string(i) + ", 1.5, " + std::to_string(i % 65536) +
        ");\n";
  std::string bad =
      Write("bad.sql", text + "insert into ALAP.billitem(BLI_COUNT) values(70000);\ncommit;\n");
  EXPECT_EQ(Run({"load", service_, bad}), 2);
  EXPECT_EQ(err_, "qedb load: " + bad + ":" + std::to_string(2 * kRows + 1) +
                      ": field BLI_COUNT: '70000' is not a ushort number\n");
  ASSERT_EQ(Run({"dump", service_, "ALAP.billitem"}), 0);
  EXPECT_EQ(out_, "commit;\n");

  std::string good = Write("good.sql", text + "commit;\n");
  ASSERT_EQ(Run({"load", service_, good}), 0) << err_;
  // RUSAGE_CHILDREN reports the peak of the largest child waited for so far, in KiB on Linux, so
  // the bound covers every qedb this test ran.
  struct rusage usage;
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  // Under the address sanitizer its own bookkeeping hides what qedb takes.
  if (!kSanitized) {
    EXPECT_LT(usage.ru_maxrss, 80L * 1024)
        << "KiB at most, for a script of " << text.size() / 1024 << " KiB";
  }
  ASSERT_EQ(Run({"dump", service_, "ALAP.billitem"}), 0);
  // kRows inserts and the commit give kRows + 1 semicolons.
  EXPECT_EQ(std::count(out_.begin(), out_.end(), ';'), kRows + 1);
}

// Pieces of a large UTF-8 script end anywhere: inside a quoted text, between
// the bytes of a character, inside a comment.
TEST_F(QedbTest, ALargeUtf8ScriptLoadsWhole) {
  // Row i has i % 14 two-byte characters, each dumped as one byte, and every fifth row puts a line
  // break inside its text, so chunk boundaries fall everywhere.
  MakeService();
  std::string script, expected;
  const int kRows = 40000;
  for (int i = 1; i <= kRows; ++i) {
    std::string utf8, cp1250;
    for (int k = 0; k < i % 14; ++k) {
      utf8 += "\xc3\xa1";  // a with acute
      cp1250 += "\xe1";
    }
    std::string line = i % 5 ? "" : "\n";
    script += "-- row " + std::to_string(i) +
              "\ninsert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT)\n\tvalues(" +
              std::to_string(i) + ", '" + utf8 + line + "''x', 0.5, 41, 00);\n";
    expected += "insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT)\n\tvalues(" +
                std::to_string(i) + ", '" + cp1250 + line + "''x', 0.5, 41, 00);\n";
  }
  // Over 3 MiB of script ensures that the reader's chunks end at many different points in the
  // text.
  ASSERT_GT(script.size(), 3u << 20);
  // A character the code page lacks is found at its line, far down.
  std::string path =
      Write("cjk.sql",
            script + "insert into ALAP.AFA(AFA_ID,AFA_NEV) values(0, '\xe4\xb8\xad');\ncommit;\n");
  EXPECT_EQ(Run({"load", service_, path}), 2);
  // Each row is three lines (comment, insert, values) and every fifth row adds one inside its
  // text, so the bad line is 3 * 40000 + 8000 + 1 = 128001.
  EXPECT_EQ(err_, "qedb load: " + path + ":" + std::to_string(3 * kRows + kRows / 5 + 1) +
                      ": a character that code page 1250 lacks\n");
  ASSERT_EQ(Run({"load", service_, Write("big.sql", script + "commit;\n")}), 0) << err_;
  ASSERT_EQ(Run({"dump", service_, "ALAP.AFA"}), 0) << err_;
  // Compared with EXPECT_TRUE so a failure prints the sizes rather than megabytes of text.
  EXPECT_TRUE(out_ == expected + "commit;\n")
      << out_.size() << " bytes, not " << expected.size() + 8;
}

// A full disk is told as such, and nothing is loaded.
TEST_F(QedbTest, AFullDiskIsToldAndLoadsNothing) {
  // 40000 rows of 30-character texts are meant to overflow the 1 MiB file system that is mounted
  // at small.
  std::string mnt = dir_ + "/small";
  ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
  std::string text;
  for (int i = 1; i <= 40000; ++i)
    text += "insert into ALAP.AFA(AFA_ID,AFA_NEV) values(" + std::to_string(i) + ", '" +
            std::string(30, 'x') + "');\n";
  const std::string script = Write("full.sql", text + "commit;\n");
  const std::string schema = Write("s.ddl", kSchema);
  const std::string svc = mnt + "/DEMO.db";
  // kLoaded is 0, and each later value is the step the child could not get past.
  enum { kLoaded, kNoNamespace, kNoMount, kNoService };
  // The small file system lives in a mount namespace of a child, and with it
  // every qedb the child runs; what they say comes back in files.
  const pid_t pid = fork();
  // In the child only small is replaced; dir_ stays the shared directory, so Write puts err, rc
  // and out where the parent can read them.
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0) _exit(kNoNamespace);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
      _exit(kNoMount);
    if (RunQedb({"create", svc, "--user", "a", "--password", "b"}) != 0 ||
        RunQedb({"schema", svc, schema}) != 0)
      _exit(kNoService);
    std::string err, out;
    const int rc = RunQedb({"load", svc, script}, nullptr, &err);
    RunQedb({"dump", svc, "ALAP.AFA"}, &out);
    // Only a child that reached the load writes these files, so the parent reads them only after
    // seeing kLoaded.
    Write("err", err);
    Write("rc", std::to_string(rc));
    Write("out", out);
    _exit(kLoaded);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no mount namespace here";
  if (WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "cannot mount a small file system here";
  ASSERT_EQ(WEXITSTATUS(status), kLoaded);
  std::string err = Read(dir_ + "/err");
  // A full disk is exit 1 with a single line that names the disk as full and says nothing of a
  // rollback, and the table stays empty.
  EXPECT_EQ(Read(dir_ + "/rc"), "1");
  EXPECT_NE(err.find("disk is full"), std::string::npos) << err;
  EXPECT_EQ(err.find("rollback"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(Read(dir_ + "/out"), "commit;\n");
}

// The dictionary image of database db in the service, read and replaced
// behind the engine's back.
std::string StoredImage(const std::string& service, const char* db) {
  // Opens the service with sqlite alone, not with the engine, and gives the dictionary blob of db,
  // or an empty string on any failure.
  sqlite3* h = nullptr;
  sqlite3_stmt* s = nullptr;
  std::string image;
  if (sqlite3_open(service.c_str(), &h) == SQLITE_OK &&
      sqlite3_prepare_v2(h, "SELECT image FROM qe_tablespace WHERE name = ?1", -1, &s, nullptr) ==
          SQLITE_OK &&
      sqlite3_bind_text(s, 1, db, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    image.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                 size_t(sqlite3_column_bytes(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(h);
  return image;
}

// True only when exactly one dictionary row was replaced; SQLITE_TRANSIENT makes sqlite copy the
// image before image goes out of scope.
bool StoreImage(const std::string& service, const char* db, const std::string& image) {
  sqlite3* h = nullptr;
  sqlite3_stmt* s = nullptr;
  bool done =
      sqlite3_open(service.c_str(), &h) == SQLITE_OK &&
      sqlite3_prepare_v2(h, "UPDATE qe_tablespace SET image = ?1 WHERE name = ?2", -1, &s,
                         nullptr) == SQLITE_OK &&
      sqlite3_bind_blob(s, 1, image.data(), int(image.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
      sqlite3_bind_text(s, 2, db, -1, SQLITE_STATIC) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_DONE && sqlite3_changes(h) == 1;
  sqlite3_finalize(s);
  sqlite3_close(h);
  return done;
}

// Whatever a damaged dictionary makes one command refuse, every command
// refuses, with one line that says why, and the service stays as it was.
TEST_F(QedbTest, EveryCommandRefusesADamagedDictionary) {
  // The fresh service is kept as CLEAN.db, and each damage starts from a copy of it under the
  // original name.
  MakeService();
  const std::string clean = dir_ + "/CLEAN.db";
  ASSERT_EQ(rename(service_.c_str(), clean.c_str()), 0);
  const std::string sysdb = StoredImage(clean, "SYSDB"), alap = StoredImage(clean, "ALAP");
  // Greater than 903 so that the cuts at 896 and at 903 both fall inside the image.
  ASSERT_GT(sysdb.size(), 903u);
  std::string renamed = sysdb;
  // Renaming to a name of the same length moves no offset in the image, so only the lookup of
  // TABNAME fails.
  const size_t tabname = renamed.find("TABNAME\n");
  ASSERT_NE(tabname, std::string::npos);
  renamed.replace(tabname, 8, "TABNAMX\n");
  // The catalogue with its field TABLES.TABNAME placed outside the record.
  DbStruct outside;
  outside.Parse(sysdb.data(), int(sysdb.size()));
  FieldDescList fields = outside.GetFieldDescs();
  const int tables = dbids::TableIndex(outside.GetTableId("TABLES"));
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].tableIndex == tables && outside.GetFieldNames()[i] == "TABNAME")
      fields[i].offset = 30000;
  outside.Assign(outside.GetHeader(), outside.GetFileDescs(), outside.GetTableDescs(), fields,
                 outside.GetKeyDescs(), outside.GetTableNames(), outside.GetFieldNames());
  ASSERT_NE(outside.Image(), sysdb);
  struct Damage {
    const char* what;
    const char* db;
    std::string image;
    const char* message;
  };
  const Damage damages[] = {
      // Cuts inside the catalogue's names: the last names are missing.
      {"catalogue cut at 896", "SYSDB", sysdb.substr(0, 896),
       "damaged dictionary of tablespace 19 (SYSDB)"},
      {"catalogue cut at 903", "SYSDB", sysdb.substr(0, 903),
       "damaged dictionary of tablespace 19 (SYSDB)"},
      {"catalogue cut inside its entries", "SYSDB", sysdb.substr(0, 300),
       "damaged dictionary of tablespace 19"},
      {"database without its last name", "ALAP", alap.substr(0, alap.rfind('\n', alap.size() - 2)),
       "damaged dictionary of tablespace 1 (ALAP)"},
      {"catalogue without a field that is read", "SYSDB", renamed, "(TABLES, TABNAME)"},
      {"catalogue with a field outside its record", "SYSDB", outside.Image(),
       "damaged catalogue: the catalogue's field TABLES.TABNAME does not fit its record"},
  };
  const std::string script = Write("one.sql", "insert into ALAP.AFA(AFA_ID) values(7);\ncommit;\n");
  const std::string ddl =
      Write("more.ddl", "database MORE id 40\n  table T\n    T_ID long unique\n");
  // Two dumps, a load, a schema and a user command; each has at least three arguments, since
  // args[2] is read below.
  const std::vector<std::vector<std::string>> commands = {
      {"dump", service_, "ALAP.AFA"},  {"dump", service_, "SYSDB.dbuser"},
      {"load", service_, script},      {"schema", service_, ddl},
      {"user", service_, "BOB", "PW"},
  };
  // Every command must refuse every damage with exit 1, a single line naming the command and the
  // cause, no output, and the service file unchanged.
  for (const Damage& d : damages) {
    Write("DEMO.db", Read(clean));
    ASSERT_TRUE(StoreImage(service_, d.db, d.image)) << d.what;
    const std::string before = Read(service_);
    for (const std::vector<std::string>& args : commands) {
      const std::string what = std::string(d.what) + ", qedb " + args[0] + " " + args[2];
      EXPECT_EQ(Run(args), 1) << what << ": " << err_;
      // The prefix is "qedb ", the subcommand and a colon, that is, 6 + args[0].size() characters.
      EXPECT_EQ(err_.compare(0, 6 + args[0].size(), "qedb " + args[0] + ":"), 0) << what << err_;
      EXPECT_NE(err_.find(d.message), std::string::npos) << what << ": " << err_;
      EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << what << ": " << err_;
      EXPECT_EQ(out_, "") << what;
      EXPECT_EQ(Read(service_), before) << what;
    }
    // The damaged service is removed, and the next round copies CLEAN.db afresh.
    ASSERT_EQ(remove(service_.c_str()), 0);
  }
}

}  // namespace
