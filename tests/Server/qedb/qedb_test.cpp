#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/registry.h"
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

const char kScript[] =
    "-- two rates\n"
    "insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT)\n"
    "\tvalues(1, '\xc3\x81ltal\xc3\xa1nos ''27''', 27, 49, 4E);\n"  // UTF-8 text
    "insert into alap.afa(afa_ertek, AFA_ID) values(0.1, -2);\n"
    "commit;\n";

class QedbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Entered());
    dir_ = tmp_.Path();
    service_ = dir_ + "/DEMO.db";
    setenv("QE_REGISTRY", (dir_ + "/registry.reg").c_str(), 1);
    setenv("LC_ALL", "C", 1);  // output bytes as they are
  }
  void TearDown() override { unsetenv("QE_REGISTRY"); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Runs qedb with the arguments; returns its exit code.
  int Run(const std::vector<std::string>& args) { return RunQedb(args, &out_, &err_); }

  void MakeService() {
    ASSERT_EQ(Run({"create", service_, "--user", "sysadm", "--password", "secret"}), 0) << err_;
    ASSERT_EQ(Run({"schema", service_, Write("s.ddl", kSchema)}), 0) << err_;
  }

  WorkDir tmp_;
  std::string dir_, service_, out_, err_;
};

TEST_F(QedbTest, EverySubcommandHasHelp) {
  for (const char* sub : {"create", "schema", "user", "load", "dump", "connection"}) {
    EXPECT_EQ(Run({sub, "--help"}), 0) << sub;
    EXPECT_EQ(out_.compare(0, 12 + strlen(sub), std::string("usage: qedb ") + sub), 0) << out_;
  }
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.find("qedb connection NAME"), std::string::npos);
}

TEST_F(QedbTest, BadArgumentsGiveOneLineAndChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string svc = dir_ + "/NEW.db";
  const Case cases[] = {
      {{}, "usage:"},
      {{"frobnicate"}, "qedb frobnicate: unknown subcommand"},
      {{"create", svc, "--user", "a"}, "qedb create: --user and --password are required"},
      {{"create", svc, "--user", "a", "--password", "b", "--colour", "x"}, "qedb create: unknown option '--colour'"},
      {{"create", dir_ + "/NEW.sqlite", "--user", "a", "--password", "b"}, "a service file is named SERVICE.db"},
      {{"create", dir_ + "/no/NEW.db", "--user", "a", "--password", "b"}, "no such directory"},
      {{"create", svc, "--user", std::string(32, 'u'), "--password", "b"}, "longer than 31 characters"},
      {{"create", svc, "--user", "a", "--password"}, "option '--password' needs a value"},
      {{"create", dir_ + "/" + std::string(32, 'S') + ".db", "--user", "a", "--password", "b"},
       "the service name is 32 characters or more"},
      {{"schema", svc, dir_ + "/none.ddl"}, "cannot read the file"},
      {{"user", svc, "A"}, "expected SERVICE.db NAME PASSWORD"},
      {{"dump", svc, "ALAP"}, "expected DB.TABLE"},
      {{"connection", "DEMO", "--server", dir_}, "--server and --service are required"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), 2) << c.message;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), c.args.empty() ? 8 : 1) << err_;
  }
  struct stat st;
  EXPECT_NE(stat(svc.c_str(), &st), 0);
  EXPECT_NE(stat((dir_ + "/registry.reg").c_str(), &st), 0);
}

TEST_F(QedbTest, CreateLoadDumpRoundTrip) {
  MakeService();
  struct stat st;
  ASSERT_EQ(stat(service_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Run({"create", service_, "--user", "x", "--password", "y"}), 2);
  EXPECT_NE(err_.find("exists already"), std::string::npos);

  ASSERT_EQ(Run({"load", service_, Write("d.sql", kScript)}), 0) << err_;
  ASSERT_EQ(Run({"dump", service_, "alap.afa"}), 0) << err_;
  EXPECT_EQ(out_, kDump);
  ASSERT_EQ(Run({"dump", service_, "ALAP.billitem"}), 0) << err_;
  EXPECT_EQ(out_, "commit;\n");

  // The dump loads into a second service as it stands.
  std::string second = dir_ + "/SECOND.db";
  ASSERT_EQ(Run({"create", second, "--user", "a", "--password", "b"}), 0) << err_;
  ASSERT_EQ(Run({"schema", second, dir_ + "/s.ddl"}), 0) << err_;
  ASSERT_EQ(Run({"load", second, Write("dump.sql", kDump)}), 0) << err_;
  ASSERT_EQ(Run({"dump", second, "ALAP.AFA"}), 0);
  EXPECT_EQ(out_, kDump);

  // Numbers of every width come back as they went in.
  ASSERT_EQ(Run({"load", service_,
                 Write("b.sql",
                       "insert into ALAP.billitem(BLI_SOURCETABLE,BLI_SOURCEID,BLI_AMOUNT,BLI_COUNT)\n"
                       "\tvalues(2147483647, -2147483648, 1.5, 65535);\ncommit;\n")}),
            0)
      << err_;
  ASSERT_EQ(Run({"dump", service_, "ALAP.BILLITEM"}), 0);
  EXPECT_EQ(out_,
            "insert into ALAP.BILLITEM(BLI_SOURCETABLE,BLI_SOURCEID,BLI_AMOUNT,BLI_COUNT)\n"
            "\tvalues(2147483647, -2147483648, 1.5, 65535);\ncommit;\n");
}

TEST_F(QedbTest, SqlInformationReachesTheCatalogue) {
  ASSERT_EQ(Run({"create", service_, "--user", "sysadm", "--password", "secret"}), 0) << err_;
  ASSERT_EQ(Run({"schema", service_,
                 Write("x.ddl", "database X id 7\n table T\n  A long unique sql(4, 10, 2)\n  C short\n")}),
            0)
      << err_;
  ASSERT_EQ(Run({"dump", service_, "SYSDB.fields"}), 0) << err_;
  EXPECT_NE(out_.find("'A', 4, 10, 2);"), std::string::npos) << out_;
  EXPECT_EQ(out_.find("'C'"), std::string::npos) << out_;
  ASSERT_EQ(Run({"dump", service_, "SYSDB.tablespace"}), 0) << err_;
  EXPECT_NE(out_.find("values('X', 7, 1, 0, 0, 0);"), std::string::npos) << out_;
}

TEST_F(QedbTest, SchemaMistakesNameTheirLineAndAddNothing) {
  ASSERT_EQ(Run({"create", service_, "--user", "sysadm", "--password", "secret"}), 0) << err_;
  std::string bad = Write("bad.ddl", std::string(kSchema) + "database WORK id 2\n  table T\n    X lng\n");
  EXPECT_EQ(Run({"schema", service_, bad}), 2);
  EXPECT_EQ(err_, "qedb schema: " + bad + ":16: unknown type 'lng' of field 'X'\n");
  EXPECT_EQ(Run({"dump", service_, "ALAP.AFA"}), 2);
  EXPECT_NE(err_.find("no database 'ALAP'"), std::string::npos) << err_;

  ASSERT_EQ(Run({"schema", service_, Write("s.ddl", kSchema)}), 0) << err_;
  // A second file naming an existing database or id is refused whole.
  std::string again = Write("again.ddl", "database WORK id 2\n  table T\n    X long\ndatabase alap\n  table U\n    Y long\n");
  EXPECT_EQ(Run({"schema", service_, again}), 2);
  EXPECT_NE(err_.find("again.ddl:4: the service has a database ALAP already"), std::string::npos) << err_;
  std::string sameId = Write("id.ddl", "database WORK id 1\n  table T\n    X long\n");
  EXPECT_EQ(Run({"schema", service_, sameId}), 2);
  EXPECT_NE(err_.find("id.ddl:1: the id 1 belongs to ALAP"), std::string::npos) << err_;
  EXPECT_EQ(Run({"dump", service_, "WORK.T"}), 2);
}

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
      {head + "insert into ALAP.AFA(AFA_ID) values(2);\ncommit;\ninsert", "4: nothing may follow commit;", 2},
      {head + "insert into ALAP.AFA(AFA_ID) values('2');\ncommit;\n", "2: field AFA_ID: a number field takes a plain number", 2},
      {head + "insert into ALAP.AFA(AFA_ID) values(2147483648);\ncommit;\n", "2: field AFA_ID: '2147483648' is not a long number", 2},
      {head + "insert into ALAP.AFA(AFA_AKTIV) values(4);\ncommit;\n", "2: field AFA_AKTIV: a one-byte field takes two hexadecimal digits", 2},
      {head + "insert into ALAP.AFA(AFA_NEV) values(\n'" + std::string(31, 'x') + "');\ncommit;\n", "3: field AFA_NEV: the text is longer than 30 characters", 2},
      {head + "insert into ALAP.AFA(AFA_NEV) values(1);\ncommit;\n", "2: field AFA_NEV: a text field takes a quoted text", 2},
      {head + "insert into ALAP.AFA(NOPE) values(1);\ncommit;\n", "2: table AFA has no field 'NOPE'", 2},
      {head + "insert into ALAP.NOPE(X) values(1);\ncommit;\n", "2: database ALAP has no table 'NOPE'", 2},
      {head + "insert into NOPE.AFA(X) values(1);\ncommit;\n", "2: no database 'NOPE' in the service", 2},
      {head + "insert into ALAP.AFA(AFA_ID, AFA_NEV) values(1);\ncommit;\n", "2: 2 fields but 1 values", 2},
      {head + "insert into ALAP.AFA(AFA_ID) values(2)\ncommit;\n", "3: expected ';', found 'commit'", 2},
      {head + "insert ALAP.AFA(AFA_ID) values(2);\ncommit;\n", "2: expected INTO, found 'ALAP.AFA'", 2},
      {head + "insert into ALAP.AFA(AFA_NEV) values('open);\ncommit;\n", "2: the text opened here has no closing quote", 2},
      {head + "\n\ninsert into ALAP.AFA(AFA_ID) values(1);\ncommit;\n", "4: a unique key of ALAP.AFA exists (nothing loaded)", 1},
  };
  for (const Case& c : cases) {
    std::string path = Write("bad.sql", c.script);
    EXPECT_EQ(Run({"load", service_, path}), c.code) << c.script;
    EXPECT_EQ(err_.compare(0, 11 + path.size() + 1, "qedb load: " + path + ":"), 0) << err_;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    ASSERT_EQ(Run({"dump", service_, "ALAP.AFA"}), 0);
    EXPECT_EQ(out_, "commit;\n") << c.script;
  }
}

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
  int h = 0;
  if (CreateDbHandler(&h) != 0) return -1;
  DbUserInfo info = TestUserInfo(dir, "DEMO", user, password);
  int rc = InitUserEx(h, &info);
  FreeDbHandler(h);
  return rc;
}

TEST_F(QedbTest, ScriptsMayBeUtf8OrCodePage1250) {
  MakeService();
  const std::string cp1250 = "insert into ALAP.AFA(AFA_ID,AFA_NEV) values(1, '\xe1rv\xedz');\ncommit;\n";
  ASSERT_EQ(Run({"load", service_, Write("cp.sql", cp1250)}), 0) << err_;
  ASSERT_EQ(Run({"dump", service_, "ALAP.AFA"}), 0);
  EXPECT_NE(out_.find("'\xe1rv\xedz'"), std::string::npos) << out_;
  // Valid UTF-8 with a character the code page lacks is refused, not mangled.
  std::string path = Write("cjk.sql", "insert into ALAP.AFA(AFA_ID,AFA_NEV)\n values(2, '\xe4\xb8\xad');\ncommit;\n");
  EXPECT_EQ(Run({"load", service_, path}), 2);
  EXPECT_EQ(err_, "qedb load: " + path + ":2: a character that code page 1250 lacks\n");
}

TEST_F(QedbTest, UsersAreAddedAndChangedAsTheClientChecksThem) {
  MakeService();
  const std::string dir = WorkDir::kServer;
  EXPECT_EQ(Login(dir, "SYSADM", "SECRET"), 0);
  EXPECT_EQ(Login(dir, "SYSADM", "WRONG"), 10068);
  EXPECT_EQ(Login(dir, "CLERK", "PW"), 10014);
  EXPECT_EQ(Run({"user", service_, "clerk", "pw", "--id", "7"}), 0) << err_;
  EXPECT_EQ(Login(dir, "CLERK", "PW"), 0);
  EXPECT_EQ(Run({"user", service_, "Clerk", "other", "--disabled"}), 0) << err_;
  EXPECT_EQ(Login(dir, "CLERK", "OTHER"), 10067);
  EXPECT_EQ(Run({"user", service_, "CLERK", "other"}), 0) << err_;
  EXPECT_EQ(Login(dir, "CLERK", "OTHER"), 0);
  EXPECT_EQ(Run({"user", service_, "clerk", "pw", "--id", "x"}), 2);
  EXPECT_NE(err_.find("bad user id 'x'"), std::string::npos);
  EXPECT_EQ(Run({"user", dir_ + "/NONE.db", "clerk", "pw"}), 2);
  EXPECT_NE(err_.find("no such service file"), std::string::npos);
}

TEST_F(QedbTest, ConnectionSettingsGoToTheRegistry) {
  EXPECT_EQ(Run({"connection", "DEMO", "--server", "srv", "--service", "DEMO", "--timeout", "5"}), 0) << err_;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients\\DEMO", 0, KEY_READ, &key), 0);
  BYTE buf[64];
  DWORD size = sizeof buf, type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "server", nullptr, &type, buf, &size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), std::string("srv\0", 4));
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key, "timeout", nullptr, &type, buf, &size), 0);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), std::string("\5\0\0\0", 4));
  RegCloseKey(key);

  std::string before = Read(dir_ + "/registry.reg");
  EXPECT_EQ(Run({"connection", "DEMO", "--server", std::string(32, 's'), "--service", "X"}), 2);
  EXPECT_NE(err_.find("32 characters or more"), std::string::npos);
  EXPECT_EQ(Run({"connection", "DEMO", "--server", "s", "--service", "X", "--timeout", "-1"}), 2);
  EXPECT_EQ(Run({"connection", "A\\B", "--server", "s", "--service", "X"}), 2);
  EXPECT_EQ(Read(dir_ + "/registry.reg"), before);
}

TEST_F(QedbTest, TheDemoServiceBuilds) {
  std::string demo = dir_ + "/demo";
  const std::vector<std::string> makeDemo = {QEDB_EXAMPLES "/make-demo.sh", demo, QEDB_PATH};
  ASSERT_EQ(RunProgram("/bin/sh", makeDemo, &out_, &err_), 0) << out_ << err_;
  ASSERT_EQ(Run({"dump", demo + "/DEMO.db", "ALAP.AFA"}), 0) << err_;
  EXPECT_EQ(std::count(out_.begin(), out_.end(), ';'), 6);  // five rates and the commit
  ASSERT_EQ(Run({"dump", demo + "/DEMO.db", "bill.billitem"}), 0) << err_;
  EXPECT_NE(out_.find("BLI_SOURCETABLE,BLI_SOURCEID"), std::string::npos);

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

}  // namespace
