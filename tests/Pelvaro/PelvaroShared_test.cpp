// The tool and qedb, run as the members of a group that shares the demo
// service (a setgid directory of the group, the service file of a member
// open to the group), in turn and at once: whoever ran first, everyone who
// may write the service goes on using it. A file beside it of a user
// outside the group, or a directory others may write, refuses the run
// (exit 82, 10066) and the command, which says why. The accounts are made
// for the test and removed after it; it is skipped without root.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/Platform/Accounts.h"
#include "tests/Server/qedb/QedbCommand.h"

namespace {

const int kRefused = 10066 % 256;

class PelvaroSharedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!accounts_.Made()) GTEST_SKIP() << "accounts are made as root only";
    ASSERT_TRUE(dir_.Entered());
    setenv("LC_ALL", "C", 1);
    setenv("QE_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    service_ = dir_ / "DEMO.db";
    ASSERT_EQ(0, RunQedb({"create", service_, "--user", "SYSADM", "--password", "DEMO"}));
    ASSERT_EQ(0, RunQedb({"schema", service_, PELVARO_EXAMPLES_DIR "/demo.ddl"}));
    ASSERT_EQ(0, RunQedb({"load", service_, PELVARO_EXAMPLES_DIR "/demo.sql"}));
    ASSERT_EQ(0,
              RunQedb({"connection", "DEMO", "--server", WorkDir::kServer, "--service", "DEMO"}));
    chmod((dir_ / "registry.reg").c_str(), 0644);
    // Shared by the group from here on, before anyone has used it: qedb's
    // lock file goes.
    ASSERT_EQ(0, remove((dir_ / "DEMO.lck").c_str()));
    chown(service_.c_str(), A().uid, accounts_.Group());
    chmod(service_.c_str(), 0660);
    chown(dir_.Path().c_str(), 0, accounts_.Group());
    chmod(dir_.Path().c_str(), 02770);
  }

  // The owner of the service, two more members, a user outside the group.
  const Account& A() const { return accounts_.User(0); }
  const Account& B() const { return accounts_.User(1); }
  const Account& C() const { return accounts_.User(2); }
  const Account& N() const { return accounts_.User(3); }

  // A script that adds the rate id; its argument to the tool.
  std::string Adds(int id) {
    const std::string name = "add" + std::to_string(id) + ".pel";
    dir_.Write(name, "ADD " + std::to_string(id) + " \"R" + std::to_string(id) + "\" 5\n");
    chmod((dir_ / name).c_str(), 0644);
    return "@" + name;
  }
  // The tool's run as a, root when none; its exit code.
  int Run(const Account* a, int id, std::string* said) {
    const std::vector<std::string> args{"SYSADM/DEMO@DEMO", Adds(id)};
    std::string out, err;
    const int code = a ? RunProgramAs(*a, PELVARO_PATH, args, &out, &err)
                       : RunProgram(PELVARO_PATH, args, &out, &err);
    *said = out + err;
    return code;
  }
  // qedb dump of the rates as a; its exit code, output and error.
  int Dump(const Account& a, std::string* out, std::string* err) {
    return RunProgramAs(a, QEDB_PATH, {"dump", service_, "ALAP.AFA"}, out, err);
  }
  static bool HasRate(const std::string& dump, int id) {
    return dump.find("values(" + std::to_string(id) + ",") != std::string::npos;
  }

  TestAccounts accounts_{3, 1};
  WorkDir dir_{ReachableBase()};
  std::string service_;
};

TEST_F(PelvaroSharedTest, MembersRunTheToolAndQedbWhoeverCameFirst) {
  std::string out, err;
  // A member first, who makes the lock file; then the owner, root, and two
  // members at once.
  ASSERT_EQ(0, Run(&B(), 7, &out)) << out;
  EXPECT_EQ(0, Dump(A(), &out, &err)) << err;
  EXPECT_TRUE(HasRate(out, 7)) << out;
  EXPECT_EQ(0, Run(nullptr, 8, &out)) << out;
  EXPECT_EQ(0, Run(&A(), 9, &out)) << out;
  TempDir scratch;
  const pid_t b = StartProgramAs(B(), PELVARO_PATH, {"SYSADM/DEMO@DEMO", Adds(10)},
                                 scratch / "b.out", scratch / "b.err");
  const pid_t c = StartProgramAs(C(), PELVARO_PATH, {"SYSADM/DEMO@DEMO", Adds(11)},
                                 scratch / "c.out", scratch / "c.err");
  EXPECT_EQ(0, WaitProgram(b)) << TempDir::Read(scratch / "b.out");
  EXPECT_EQ(0, WaitProgram(c)) << TempDir::Read(scratch / "c.out");
  EXPECT_EQ(0, Dump(C(), &out, &err)) << err;
  for (int id : {7, 8, 9, 10, 11}) EXPECT_TRUE(HasRate(out, id)) << id << ": " << out;
}

TEST_F(PelvaroSharedTest, AFileOfAUserOutsideTheGroupOrAnOpenDirectoryRefusesTheRun) {
  std::string out, err;
  ASSERT_EQ(0, Run(&B(), 7, &out)) << out;
  const std::string planted = service_ + "-wal";
  ASSERT_TRUE(std::ofstream(planted).good());
  chown(planted.c_str(), N().uid, accounts_.Group());
  chmod(planted.c_str(), 0660);
  EXPECT_EQ(kRefused, Run(&A(), 8, &out)) << out;
  EXPECT_EQ(1, Dump(A(), &out, &err));
  EXPECT_NE(std::string::npos, err.find(planted + " belongs to user " + std::to_string(N().uid) +
                                        ", who may not write " + service_))
      << err;
  ASSERT_EQ(0, remove(planted.c_str()));

  chmod(dir_.Path().c_str(), 0777);
  EXPECT_EQ(kRefused, Run(&B(), 9, &out)) << out;
  EXPECT_EQ(1, Dump(A(), &out, &err));
  const std::string named = std::filesystem::canonical(dir_.Path()).string();
  EXPECT_NE(std::string::npos, err.find("the directory " + named + ", which holds " + service_ +
                                        ", may be written by"))
      << err;
  EXPECT_NE(std::string::npos, err.find("or set its sticky bit")) << err;
  chmod(dir_.Path().c_str(), 02770);
  EXPECT_EQ(0, Dump(A(), &out, &err)) << err;
  EXPECT_TRUE(HasRate(out, 7));
  EXPECT_FALSE(HasRate(out, 8));
  EXPECT_FALSE(HasRate(out, 9));
}

}  // namespace
