/*
 * Tests how RunErrorBlock lays out an error report, and RunScript's whole run. A run splits the
 * connect string, logs in through a service made with qedb in a temporary directory, loads the
 * script, runs its commands and then commits or rolls back. Output is taken from stdout through
 * StdoutCapture and compared with the return code. Each RunScriptTest gets its own directory and a
 * registry file named by QE_REGISTRY, so the services and connections it makes stay inside that
 * directory.
 */
#include "Utils/Pelvaro/PelvaroExec.h"

#include <stdlib.h>

#include <cstring>
#include <string>

#include "Platform/module.h"
#include "QesCliStl/FunctionLoader.h"
#include "QesUtils/QesExcept.h"
#include "gtest/gtest.h"
#include "tests/Pelvaro/StdoutCapture.h"
#include "tests/Platform/TempDir.h"
#include "tests/Server/qedb/QedbCommand.h"

namespace {

// The labels of the block in the message table's code page 1250.
const char kLabels[] = "Kiegészítő információk:\n  Utils\\Pelvaro\\Pelvaro, ";

// The rule of 49 hyphens that separates the error text from the labels.
std::string Rule() { return std::string(49, '-'); }

TEST(RunErrorBlockTest, NamesTextCodeAndPosition) {
  setenv("LC_ALL", "C", 1);
  // Code 17 with a full position. The block is what(), the rule, a blank line, the labels with
  // kRunErrorLine, then code, module, procedure and line, each tab-separated on its own indented
  // line.
  QesExceptBaseArg error(17, QesErrPos("Utils\\Pelvaro\\Pelvaro", "NULL", 42),
                         StrVector().Add("ADD: id"), nullptr);
  const std::string expected =
      std::string(error.what()) + "\n" + Rule() + "\n\n" + kLabels + std::to_string(kRunErrorLine) +
      "\n  Hibakód:\t17\n  Modul:\tUtils\\Pelvaro\\Pelvaro\n  Eljárás:\tNULL\n  Sor:\t42";
  EXPECT_EQ(expected, RunErrorBlock(error));
  // what() starts with the message-table text for code 17.
  EXPECT_EQ(0u, std::string(error.what()).find("Az adat nem található!"));
}

TEST(RunErrorBlockTest, TextOnlyErrorWithoutPosition) {
  setenv("LC_ALL", "C", 1);
  // Percent signs in the error text are data, not a format.
  QesExceptBase error("100% %s %d missing", nullptr);
  // An error built from text alone has code -1.
  EXPECT_EQ(-1, error.GetCode());
  // Without a position the block ends right after the code line's indent, with no module,
  // procedure or line entries.
  EXPECT_EQ("100% %s %d missing\n" + Rule() + "\n\n" + kLabels + std::to_string(kRunErrorLine) +
                "\n  Hibakód:\t-1\n  ",
            RunErrorBlock(error));
}

// A directory of its own with a registry file, and services made with qedb.
class RunScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    ASSERT_TRUE(tmp_.Entered());
    dir_ = tmp_.Path();
    registry_ = dir_ + "/registry.reg";
    // The registry named here starts out empty except for its header, so only connections made in
    // this test exist.
    setenv("QE_REGISTRY", registry_.c_str(), 1);
    tmp_.Write("registry.reg", "REGEDIT4\r\n");
    FunctionLoader& loader = ProcessFunctionLoader();
    // The function library is loaded at most once per process; later tests reuse it.
    if (!loader.IsLoaded()) loader.Load();
    // The library keeps process-wide state on the heap; a reference of our
    // own keeps it mapped for the leak checker at exit.
    static HMODULE pin = LoadLibraryA(FunctionLoader::kLibraryName);
    (void)pin;
  }

  // The service DEMO with user SYSADM/DEMO and the connection DEMO; with
  // schema, the demo databases (no rows).
  void MakeService(bool schema) {
    // The service file always goes into the test's own directory.
    const std::string db = dir_ + "/DEMO.db";
    ASSERT_EQ(0, RunQedb({"create", db, "--user", "SYSADM", "--password", "DEMO"}));
    if (schema) {
      ASSERT_EQ(0, RunQedb({"schema", db, PELVARO_EXAMPLES_DIR "/demo.ddl"}));
    }
    ASSERT_EQ(0,
              RunQedb({"connection", "DEMO", "--server", WorkDir::kServer, "--service", "DEMO"}));
  }
  std::string Dump(const std::string& table) {
    std::string out;
    EXPECT_EQ(0, RunQedb({"dump", dir_ + "/DEMO.db", table}, &out));
    return out;
  }
  std::string Script(const std::string& name, const std::string& text) {
    return tmp_.Write(name, text);
  }

  // Runs the script; the result, and the output in out.
  int Run(const char* connect, const std::string& script, std::string& out) {
    // Output is captured only for the length of the run.
    StdoutCapture capture;
    int result = RunScript(connect, script.c_str());
    out = capture.Stop();
    return result;
  }

  WorkDir tmp_;
  std::string dir_;
  std::string registry_;
};

// Each malformed string returns 3 with a message naming the missing part: user, password, or
// connection after @, where a lone blank counts as none. None of these needs a server.
TEST_F(RunScriptTest, ConnectStringWithoutPartsNeedsNoServer) {
  const struct {
    const char* connect;
    const char* out;
  } cases[] = {{"", "Bad  username param!"},
               {"SYSADM@DEMO", "Bad  password param!"},
               {"SYSADM/DEMO", "Bad connection param!"},
               {"SYSADM/DEMO@ ", "Bad connection param!"}};
  for (const auto& c : cases) {
    char connect[64];
    // The string is copied into a buffer so the check after the run can show the caller's text is
    // unchanged.
    std::strcpy(connect, c.connect);
    std::string out;
    EXPECT_EQ(3, Run(connect, "x.pel", out)) << c.connect;
    EXPECT_EQ(c.out, out);
    EXPECT_STREQ(c.connect, connect);  // the run splits a copy
  }
}

// An unknown connection fails in the login with 10039, and the block names QeConn as the module.
TEST_F(RunScriptTest, UnknownConnectionEndsInTheLogin) {
  std::string out;
  EXPECT_EQ(10039, Run("SYSADM/DEMO@NOPE", Script("s.pel", "ADD 1 A 1\n"), out));
  EXPECT_EQ(0u, out.find("Nem létező szolgáltatás!")) << out;
  EXPECT_NE(std::string::npos,
            out.find("\n  Hibakód:\t10039\n  Modul:\tGenModules\\QesCliStl\\QeConn\n"));
}

// A wrong password returns 3 with a fixed message instead of an error block.
TEST_F(RunScriptTest, RefusedLogin) {
  MakeService(false);
  std::string out;
  EXPECT_EQ(3, Run("SYSADM/WRONG@DEMO", Script("s.pel", "ADD 1 A 1\n"), out));
  EXPECT_EQ("Can not create connection!\r\n", out);
}

// A missing, empty or NUL-led file, or an empty name, each return 10011.
TEST_F(RunScriptTest, ScriptThatDoesNotLoad) {
  MakeService(true);
  std::string out;
  const std::string missing = dir_ + "/missing.pel";
  EXPECT_EQ(10011, Run("SYSADM/DEMO@DEMO", missing, out));
  // The script's path is printed straight before the message, with no separator between them.
  EXPECT_EQ(missing + "Script parsing is failed!", out);
  EXPECT_EQ(10011, Run("SYSADM/DEMO@DEMO", Script("empty.pel", ""), out));
  EXPECT_EQ(10011,
            Run("SYSADM/DEMO@DEMO", Script("nul.pel", std::string("\0ADD 1 A 1\n", 11)), out));
  // With an empty name, only the message is printed.
  EXPECT_EQ(10011, Run("SYSADM/DEMO@DEMO", "", out));
  EXPECT_EQ("Script parsing is failed!", out);
}

// A service without the schema fails on the first database lookup with 2000, raised from
// DbDescMap.
TEST_F(RunScriptTest, MissingBaseDatabaseRollsBack) {
  MakeService(false);
  std::string out;
  EXPECT_EQ(2000, Run("SYSADM/DEMO@DEMO", Script("s.pel", "ADD 1 A 1\n"), out));
  EXPECT_NE(std::string::npos,
            out.find("\n  Hibakód:\t2000\n  Modul:\tGenModules\\QesCliStl\\DbDescMap\n"))
      << out;
}

// A lower-case connect string also logs in. A clean run prints nothing and commits every command
// at the end.
TEST_F(RunScriptTest, CommitsAtTheEndAndRollsBackOnAnError) {
  MakeService(true);
  std::string out;
  EXPECT_EQ(0, Run("sysadm/demo@demo", Script("add.pel", "ADD 1 A 1\nADD 2 B 2\n"), out));
  EXPECT_EQ("", out);
  const std::string committed = Dump("ALAP.AFA");
  EXPECT_NE(std::string::npos, committed.find("values(2, 'B', 2, 01, 00, -1, 0, -1, 0);"));

  // The second command fails: the first one is undone as well.
  EXPECT_EQ(10002, Run("SYSADM/DEMO@DEMO", Script("fail.pel", "DELL 1\nDELL 3\nADD 4 D 4\n"), out));
  // DELL 1 succeeds and DELL 3 fails with 10002. The dump is unchanged afterwards, so the first
  // delete was rolled back too.
  EXPECT_EQ(0u, out.find("Sikertelen keresés!")) << out;
  EXPECT_EQ(committed, Dump("ALAP.AFA"));

  // A rate that exists already: the server's refusal ends the run.
  EXPECT_EQ(10005, Run("SYSADM/DEMO@DEMO", Script("dup.pel", "DELL 2\nADD 1 X 1\n"), out));
  // The duplicate ADD fails with 10005, and the DELL 2 before it is undone as well.
  EXPECT_EQ(committed, Dump("ALAP.AFA"));
}

TEST_F(RunScriptTest, RejectedLineEndsTheLoopWithACommit) {
  MakeService(true);
  std::string out;
  EXPECT_EQ(0, Run("SYSADM/DEMO@DEMO", Script("s.pel", "ADD 1 A 1\nADD 2 \\ 2\nADD 3 C 3\n"), out));
  EXPECT_EQ("", out);
  const std::string afa = Dump("ALAP.AFA");
  EXPECT_NE(std::string::npos, afa.find("values(1, 'A'"));
  EXPECT_EQ(std::string::npos, afa.find("values(2,"));
  EXPECT_EQ(std::string::npos, afa.find("values(3,"));
}

}  // namespace
