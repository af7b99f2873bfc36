// The tool's run is one transaction: killed at any moment, it leaves every
// table of the service as it was before the run or as the finished run
// leaves it, never a part of the script applied, and a later run goes
// through. The kills land at fractions of a whole run's duration; which side
// of the commit a kill falls on is the machine's affair, the invariant holds
// on both. The script is made long enough that its commands take most of the
// run, and some kill must land among them, before the commit, or the test
// has tested nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/Platform/Program.h"
#include "tests/Platform/TempDir.h"
#include "tests/Server/qedb/QedbCommand.h"

namespace {

// Every table of the demo schema as DB.TABLE.
std::vector<std::string> DemoTables() {
  std::ifstream in(PELVARO_EXAMPLES_DIR "/demo.ddl");
  std::vector<std::string> tables;
  std::string line, db;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word, name;
    words >> word >> name;
    if (word == "database") db = name;
    if (word == "table") tables.push_back(db + "." + name);
  }
  return tables;
}

// The demo service and its connection DEMO in dir, the working directory.
class DemoService {
 public:
  DemoService() {
    setenv("LC_ALL", "C", 1);  // dumps as the bytes stand
    setenv("QE_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    service_ = dir_ / "DEMO.db";
  }

  // The service, big.pel of lines new rates and one re-mapping, and
  // idle.pel, which names no command.
  void Make(int lines) {
    ASSERT_TRUE(dir_.Entered());
    ASSERT_EQ(0, RunQedb({"create", service_, "--user", "SYSADM", "--password", "DEMO"}));
    ASSERT_EQ(0, RunQedb({"schema", service_, PELVARO_EXAMPLES_DIR "/demo.ddl"}));
    ASSERT_EQ(0, RunQedb({"load", service_, PELVARO_EXAMPLES_DIR "/demo.sql"}));
    ASSERT_EQ(0,
              RunQedb({"connection", "DEMO", "--server", WorkDir::kServer, "--service", "DEMO"}));
    std::ostringstream script;
    for (int id = 100; id < 100 + lines; ++id)
      script << "ADD " << id << " \"R" << id << "\" " << id % 50 << "\n";
    script << "MOD 1 6 \"20%\" 20\n";
    dir_.Write("big.pel", script.str());
    dir_.Write("idle.pel", "FOO\n");
  }

  // The dump of every table.
  std::string Dump() {
    std::string all;
    for (const std::string& table : DemoTables()) {
      std::string out;
      EXPECT_EQ(0, RunQedb({"dump", service_, table}, &out)) << table;
      all += out;
    }
    return all;
  }

  pid_t Start(const char* script = "@big.pel") {
    return StartProgram(PELVARO_PATH, {"SYSADM/DEMO@DEMO", script}, dir_ / "out", dir_ / "err");
  }
  // How long a whole run of script takes; -1 ms when it fails.
  std::chrono::milliseconds Time(const char* script) {
    const auto start = std::chrono::steady_clock::now();
    const int code = WaitProgram(Start(script));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(0, code) << Output();
    return code == 0 ? std::chrono::duration_cast<std::chrono::milliseconds>(took)
                     : std::chrono::milliseconds(-1);
  }
  std::string Output() const { return TempDir::Read(dir_ / "out") + TempDir::Read(dir_ / "err"); }

 private:
  WorkDir dir_;
  std::string service_;
};

TEST(PelvaroKillTest, AKilledRunLeavesTheServiceAsBeforeOrAsAfterIt) {
  // The script grows until its commands take most of the run: a run whose
  // script names no command shows what the run takes besides them.
  int lines = 10000;
  std::string before, after;
  std::chrono::milliseconds idle, whole;
  for (;;) {
    DemoService demo;
    ASSERT_NO_FATAL_FAILURE(demo.Make(lines));
    before = demo.Dump();
    idle = demo.Time("@idle.pel");
    ASSERT_EQ(before, demo.Dump());
    whole = demo.Time("@big.pel");
    ASSERT_GE(idle.count(), 0);
    ASSERT_GE(whole.count(), 0);
    after = demo.Dump();
    if (whole >= 8 * idle || lines >= 160000) break;
    lines *= 2;
  }
  ASSERT_FALSE(DemoTables().empty());
  ASSERT_NE(before, after);

  // Sixteenths of the whole run, from its start to beyond its end.
  int amidCommands = 0;  // kills after the run's own work began that undid it
  for (int part : {0, 1, 2, 4, 6, 8, 10, 12, 14, 16, 20}) {
    const std::chrono::milliseconds delay = whole * part / 16;
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " of " +
                 std::to_string(whole.count()) + " ms");
    DemoService demo;
    ASSERT_NO_FATAL_FAILURE(demo.Make(lines));
    const pid_t run = demo.Start();
    ASSERT_GT(run, 0);
    std::this_thread::sleep_for(delay);
    kill(run, SIGKILL);
    WaitProgram(run);
    const std::string left = demo.Dump();
    EXPECT_TRUE(left == before || left == after);
    if (left == before) {
      if (delay > idle) ++amidCommands;
      ASSERT_EQ(0, WaitProgram(demo.Start())) << demo.Output();
      EXPECT_TRUE(demo.Dump() == after);
    }
  }
  EXPECT_GT(amidCommands, 0) << "the run was too short to test anything: no kill landed between "
                             << idle.count() << " ms, when its commands begin, and its commit, "
                             << "of " << whole.count() << " ms in all, " << lines << " lines";
}

}  // namespace
