/*
 * Tests the command-line front end PelvaroMain by handing it FakeRunner in place of the real
 * script run. The fake records the connect text, script path, console output code page and
 * g_skipMissing as it saw them during the call, and can return a set code, throw one of three
 * kinds of error, or split the connect text itself. Each fixture test starts from a cleared fake
 * and code page 852, so a run's switch to 1250 and the restore afterwards are both visible.
 * Standard output is captured around each call and compared exactly. The remaining tests call the
 * helpers directly: password hiding, connect splitting, exit status mapping and printing.
 */
#include "Utils/Pelvaro/CmdLine.h"

#include <stdlib.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/console.h"
#include "QesUtils/QesExceptBase.h"
#include "gtest/gtest.h"
#include "tests/Pelvaro/StdoutCapture.h"

namespace {

// What the fake runner saw and does.
struct FakeRun {
  // Counts runs; usage and bad-command-line tests expect it to stay 0.
  int calls = 0;
  std::string connect;
  std::string script;
  UINT codePage = 0;
  bool skipMissing = false;
  int result = 0;
  int raise = 0;  // 1 QesExceptBase, 2 std::exception, 3 anything else
  // When set, the runner's result is SplitConnectString's verdict on the connect text, so a test
  // sees how the main routine's argument parses.
  bool split = false;
};
// Shared by FakeRunner and the tests; SetUp resets it before each fixture test.
FakeRun g_fake;

int FakeRunner(const char* connect, const char* scriptPath) {
  ++g_fake.calls;
  g_fake.connect = connect;
  g_fake.script = scriptPath;
  // Read inside the run, so this is the page PelvaroMain set for the script, not the one it
  // restores afterwards.
  g_fake.codePage = GetConsoleOutputCP();
  g_fake.skipMissing = g_skipMissing;
  if (g_fake.raise == 1) throw QesExceptBase("boom", nullptr);
  if (g_fake.raise == 2) throw std::runtime_error("std boom");
  if (g_fake.raise == 3) throw 42;
  if (g_fake.split) {
    // A writable copy with its NUL, since SplitConnectString cuts its text in place and connect is
    // const.
    std::vector<char> text(connect, connect + std::strlen(connect) + 1);
    std::string database, user, password;
    return SplitConnectString(text.data(), database, user, password);
  }
  return g_fake.result;
}

struct MainOutcome {
  int code;
  std::string out;
};

// args is taken by value so &a[0] gives writable buffers this call owns, which PelvaroMain may
// mask; argv ends with nullptr as a real one does.
MainOutcome RunMain(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  StdoutCapture capture;
  int code = PelvaroMain(int(args.size()), argv.data(), FakeRunner);
  return {code, capture.Stop()};
}

// Expected usage for a program named pelvaro; the name comes from argv[0] with its directories
// stripped.
const char kUsage[] = "\n\nUsage:\n\n  pelvaro user/passvord@database @command_script_file\n\n\n\n";

class CmdLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bytes pass to standard output unconverted.
    setenv("LC_ALL", "C", 1);
    g_fake = FakeRun();
    // A page other than 1250, so a test can tell the run's page from the restored one.
    SetConsoleOutputCP(852);
  }
};

TEST_F(CmdLineTest, TooFewArgumentsPrintUsageAndRestoreCodePage) {
  // No argument, both help switches and a connect text without script all print usage, return 0
  // and never run.
  const std::vector<std::vector<std::string>> cases = {{"/opt/tools/pelvaro"},
                                                       {"/opt/tools/pelvaro", "-?"},
                                                       {"/opt/tools/pelvaro", "/?"},
                                                       {"/opt/tools/pelvaro", "SYSADM/DEMO@DEMO"}};
  for (const auto& args : cases) {
    MainOutcome r = RunMain(args);
    EXPECT_EQ(0, r.code) << args.size();
    EXPECT_EQ(kUsage, r.out);
    EXPECT_EQ(852u, GetConsoleOutputCP());
  }
  EXPECT_EQ(0, g_fake.calls);
}

TEST_F(CmdLineTest, UsageNamesTheProgramFile) {
  // The Windows style cuts after a backslash or a drive colon; the default style only after a
  // slash.
  EXPECT_EQ("name.exe", UsageProgramName("D:\\tools\\name.exe", PathStyle::kWindows));
  EXPECT_EQ("name.exe", UsageProgramName("D:name.exe", PathStyle::kWindows));
  EXPECT_EQ("name.exe", UsageProgramName("name.exe", PathStyle::kWindows));
  EXPECT_EQ("pelvaro", UsageProgramName("/usr/local/bin/pelvaro"));
  EXPECT_EQ("pelvaro", UsageProgramName("pelvaro"));
  MainOutcome r = RunMain({"name.exe"});
  EXPECT_EQ("\n\nUsage:\n\n  name.exe user/passvord@database @command_script_file\n\n\n\n", r.out);
}

TEST_F(CmdLineTest, RunsTheScriptInCodePage1250) {
  g_fake.result = 10011;
  // The leading '@' is dropped from the script path, and the runner's result becomes the exit
  // code.
  MainOutcome r = RunMain({"pelvaro", "SYSADM/DEMO@DEMO", "@dir/script.pel"});
  EXPECT_EQ(10011, r.code);
  EXPECT_EQ("\n", r.out);
  EXPECT_EQ(1, g_fake.calls);
  EXPECT_EQ("SYSADM/DEMO@DEMO", g_fake.connect);
  EXPECT_EQ("dir/script.pel", g_fake.script);
  EXPECT_EQ(1250u, g_fake.codePage);
  EXPECT_FALSE(g_fake.skipMissing);
  EXPECT_EQ(852u, GetConsoleOutputCP());
}

// The process's own argument while the run goes on.
const char* g_argument = nullptr;
std::string g_argumentDuringRun;

int ArgumentWatcher(const char* connect, const char*) {
  // Copies the 18 original bytes and the terminator from the argument buffer, so bytes left behind
  // the masked text are seen too.
  g_argumentDuringRun.assign(g_argument, std::strlen("SYSADM/secret@DEMO") + 1);
  g_fake.connect = connect;
  return 0;
}

TEST_F(CmdLineTest, TheArgumentHidesThePasswordWhileTheRunGoesOn) {
  char program[] = "pelvaro", connect[] = "SYSADM/secret@DEMO", script[] = "@s.pel";
  char* argv[] = {program, connect, script, nullptr};
  g_argument = connect;
  StdoutCapture capture;
  EXPECT_EQ(0, PelvaroMain(3, argv, ArgumentWatcher));
  EXPECT_EQ("\n", capture.Stop());
  EXPECT_EQ("SYSADM/secret@DEMO", g_fake.connect);
  EXPECT_EQ(std::string("SYSADM/***@DEMO\0\0\0\0", 19), g_argumentDuringRun);
}

TEST_F(CmdLineTest, EveryPathHidesThePassword) {
  // Usage, a script without '@', an extra argument after -x and a normal run must all leave
  // argv[1] masked; 18 bytes is the string's original size.
  const std::vector<std::vector<std::string>> cases = {
      {"pelvaro", "SYSADM/secret@DEMO"},
      {"pelvaro", "SYSADM/secret@DEMO", "s.pel"},
      {"pelvaro", "SYSADM/secret@DEMO", "@s.pel", "-x", "more"},
      {"pelvaro", "SYSADM/secret@DEMO", "@s.pel"},
  };
  for (std::vector<std::string> args : cases) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    StdoutCapture capture;
    PelvaroMain(int(args.size()), argv.data(), FakeRunner);
    capture.Stop();
    EXPECT_EQ(std::string("SYSADM/***@DEMO\0\0\0", 18), args[1]) << args.size();
  }
}

// The program hides the argument before its static objects are built, and
// the main routine runs with the argument as it was given.
TEST_F(CmdLineTest, AnArgumentTakenBeforeTheMainRoutineReachesTheRun) {
  char program[] = "pelvaro", connect[] = "SYSADM/secret@DEMO", script[] = "@s.pel";
  char* argv[] = {program, connect, script, nullptr};
  // The second call sees an argument already masked, yet the main routine must still get the real
  // text taken by the first.
  TakeConnectArgument(3, argv);
  EXPECT_STREQ("SYSADM/***@DEMO", connect);
  TakeConnectArgument(3, argv);
  StdoutCapture capture;
  EXPECT_EQ(0, PelvaroMain(3, argv, FakeRunner));
  capture.Stop();
  EXPECT_EQ("SYSADM/secret@DEMO", g_fake.connect);
  EXPECT_STREQ("SYSADM/***@DEMO", connect);
}

TEST(HideConnectPasswordTest, Cases) {
  // Passwords of three or more characters become three stars and shorter ones keep their length
  // ("ab" gives "**"); text with no password, an empty user, or nothing at all stays as it is.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"SYSADM/DEMO@DEMO", "SYSADM/***@DEMO"},
      {"//u//secret@@db x", "//u/***@@db x"},
      {"u/ab@db", "u/**@db"},
      {"u/longer@", "u/***@"},
      {"u/secret", "u/***"},
      {"SYSADM@DEMO", "SYSADM@DEMO"},
      {"/DEMO@DEMO", "/DEMO@DEMO"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
    HideConnectPassword(text.data());
    EXPECT_STREQ(c.shown, text.data()) << c.text;
    // Every byte past the shown text must be zero, so no trace of the password stays behind the
    // terminator.
    for (size_t i = std::strlen(c.shown); i < text.size(); ++i) EXPECT_EQ('\0', text[i]) << c.text;
  }
  HideConnectPassword(nullptr);
}

TEST_F(CmdLineTest, OnlyTheExactSwitchSkipsMissing) {
  const struct {
    const char* arg;
    bool on;
  } cases[] = {{"-x", true}, {"/x", true},   {"-X", true}, {"/X", true},
               {"x", false}, {"-xx", false}, {"", false},  {"--x", false}};
  for (const auto& c : cases) {
    // Set on first, to show the main routine clears it when the switch does not match exactly.
    g_skipMissing = true;  // the main routine starts from off
    MainOutcome r = RunMain({"pelvaro", "a/b@c", "@s", c.arg});
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(c.on, g_fake.skipMissing) << c.arg;
    EXPECT_EQ(c.on, g_skipMissing) << c.arg;
  }
}

TEST_F(CmdLineTest, BadCommandLines) {
  const struct {
    std::vector<std::string> args;
    int code;
    const char* out;
  } cases[] = {
      {{"pelvaro", "a/b@c", "@s", "-x", "more"}, 1, "Can not connect to database.\n\n"},
      {{"pelvaro", "a/b@c", "script.pel"}, 2, "Command script parameter not found.\n\n"},
      {{"pelvaro", "a/b@c", ""}, 2, "Command script parameter not found.\n\n"},
  };
  for (const auto& c : cases) {
    MainOutcome r = RunMain(c.args);
    EXPECT_EQ(c.code, r.code);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(852u, GetConsoleOutputCP());
  }
  EXPECT_EQ(0, g_fake.calls);
}

TEST_F(CmdLineTest, QuestionMarkWithAScriptIsARun) {
  g_fake.split = true;
  // With a script argument "-?" is taken as the connect text; it has no slash, so the fake's split
  // prints the password message and returns 3.
  MainOutcome r = RunMain({"pelvaro", "-?", "@file"});
  EXPECT_EQ(3, r.code);
  EXPECT_EQ("Bad  password param!\n", r.out);
}

TEST_F(CmdLineTest, ErrorsEscapingTheRunBecomeNegativeCodes) {
  const struct {
    int raise;
    int code;
    const char* out;
  } cases[] = {{1, -2, "boom\n\n"}, {2, -3, "std boom\n\n"}, {3, -4, "Unknown exception!\n\n"}};
  for (const auto& c : cases) {
    g_fake.raise = c.raise;
    MainOutcome r = RunMain({"pelvaro", "a/b@c", "@s"});
    EXPECT_EQ(c.code, r.code);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(852u, GetConsoleOutputCP());
  }
}

TEST(ProcessExitStatusTest, FailuresNeverLookLikeSuccess) {
  // 256, 512 and -20480 have a zero low byte and would read as success in a process status, so
  // they become 1; -1 has low byte 0xFF and passes unchanged.
  const int cases[][2] = {{0, 0},   {3, 3},   {10011, 10011}, {-1, -1},  {-2, -2},
                          {256, 1}, {512, 1}, {-20480, 1},    {255, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(c[1], ProcessExitStatus(c[0])) << c[0];
    EXPECT_EQ(c[0] == 0, (ProcessExitStatus(c[0]) & 0xFF) == 0) << c[0];
  }
}

TEST(PrintAndReturnTest, PrintsTheTextAsData) {
  setenv("LC_ALL", "C", 1);
  StdoutCapture capture;
  // The % directives must come out literally, so the text is printed as data rather than used as a
  // format.
  EXPECT_EQ(7, PrintAndReturn("100% %s %d\r\n", 7));
  EXPECT_EQ("100% %s %d\r\n", capture.Stop());
}

TEST(SplitConnectStringTest, Cases) {
  setenv("LC_ALL", "C", 1);
  // The first '@' ends the password ("p@ss@conn" gives database "ss@conn"), the database stops at
  // a space and drops leading spaces, and each failure prints its message and returns 3 with
  // outputs untouched.
  const struct {
    const char* connect;
    int result;
    const char* user;
    const char* password;
    const char* database;
    const char* out;
  } cases[] = {
      {"user/pw@conn", 0, "user", "pw", "conn", ""},
      {"//user//pw@@conn", 0, "user", "/pw", "@conn", ""},
      {"user/p@ss@conn", 0, "user", "p", "ss@conn", ""},
      {"user/pw@conn name", 0, "user", "pw", "conn", ""},
      {"user/pw@  conn", 0, "user", "pw", "conn", ""},
      {"user/@conn", 3, "", "", "", "Bad connection param!"},
      {"user@conn", 3, "", "", "", "Bad  password param!"},
      {"/pw@conn", 3, "", "", "", "Bad  password param!"},
      {"user/pw@", 3, "", "", "", "Bad connection param!"},
      {"user/pw@   ", 3, "", "", "", "Bad connection param!"},
      {"", 3, "", "", "", "Bad  username param!"},
      {"///", 3, "", "", "", "Bad  username param!"},
  };
  for (const auto& c : cases) {
    std::vector<char> text(c.connect, c.connect + std::strlen(c.connect) + 1);
    std::string database = "", user = "", password = "";
    StdoutCapture capture;
    int result = SplitConnectString(text.data(), database, user, password);
    EXPECT_EQ(c.result, result) << c.connect;
    EXPECT_EQ(c.out, capture.Stop()) << c.connect;
    EXPECT_EQ(c.user, user) << c.connect;
    EXPECT_EQ(c.password, password) << c.connect;
    EXPECT_EQ(c.database, database) << c.connect;
  }
}

TEST(SplitConnectStringTest, FailureLeavesOutputsAndCutsInPlace) {
  setenv("LC_ALL", "C", 1);
  // A char array, because the split writes a terminator over the '/' in place.
  char text[] = "user/pw";
  std::string database = "d", user = "u", password = "p";
  StdoutCapture capture;
  EXPECT_EQ(3, SplitConnectString(text, database, user, password));
  capture.Stop();
  EXPECT_EQ("d", database);
  EXPECT_EQ("u", user);
  EXPECT_EQ("p", password);
  EXPECT_STREQ("user", text);  // the delimiter is overwritten
}

}  // namespace
