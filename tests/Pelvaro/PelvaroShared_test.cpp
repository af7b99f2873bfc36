// The tool and qedb, run as the members of a group that shares the demo
// service (a setgid directory of the group, the service file of a member
// open to the group), in turn and at once: whoever ran first, everyone who
// may write the service goes on using it, also after a member left the
// group or the service went to another group. A file beside it of a user
// outside the group, or a directory others may write, refuses the run
// (exit 82, 10066) and the command, which says why; for a log that may
// hold a killed run's commit both say how root keeps it. The accounts are made
// for the test and removed after it; it is skipped without root.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Platform/Accounts.h"
#include "tests/Platform/SharedDir.h"
#include "tests/Platform/TracedChild.h"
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

// A member's run makes the lock file and the member leaves the group; then
// another member's run makes it, and the service and its directory go to
// another group without that member. Each time the owner, root and the
// members who may still write the service run the tool and qedb, and the
// one who left is refused.
TEST_F(PelvaroSharedTest, AMemberWhoLeavesOrAServiceGivenToAnotherGroupShutsNobodyOut) {
  std::string out, err;
  ASSERT_EQ(0, Run(&B(), 7, &out)) << out;
  ASSERT_EQ(B().uid, FileShape::Of(dir_ / "DEMO.lck").owner);
  ASSERT_TRUE(accounts_.Leave(1));
  EXPECT_EQ(0, Run(&A(), 8, &out)) << out;
  EXPECT_EQ(0, Run(nullptr, 9, &out)) << out;
  EXPECT_EQ(0, Run(&C(), 10, &out)) << out;
  // Who left reaches neither the service nor the connection's registry.
  EXPECT_NE(0, Run(&B(), 11, &out)) << out;

  ASSERT_EQ(0, remove((dir_ / "DEMO.lck").c_str()));
  ASSERT_EQ(0, Run(&C(), 12, &out)) << out;
  ASSERT_EQ(C().uid, FileShape::Of(dir_ / "DEMO.lck").owner);
  ASSERT_TRUE(accounts_.Join(1, accounts_.GroupName()));
  const gid_t other = accounts_.AnotherGroup({0, 1});
  ASSERT_NE(0u, other);
  for (const std::string& path : {dir_.Path(), service_}) chown(path.c_str(), uid_t(-1), other);
  chmod(dir_.Path().c_str(), 02770);
  chmod(service_.c_str(), 0660);
  EXPECT_EQ(0, Dump(B(), &out, &err)) << err;
  EXPECT_EQ(0, Run(&B(), 13, &out)) << out;
  EXPECT_EQ(0, Run(nullptr, 14, &out)) << out;
  EXPECT_EQ(0, Run(&A(), 15, &out)) << out;
  EXPECT_NE(0, Run(&C(), 16, &out)) << out;
  const FileShape lock = FileShape::Of(dir_ / "DEMO.lck");
  EXPECT_EQ(other, lock.group);
  EXPECT_EQ(0100660u, lock.mode);
  EXPECT_EQ(0, Dump(A(), &out, &err)) << err;
  for (int id : {7, 8, 9, 10, 12, 13, 14, 15}) EXPECT_TRUE(HasRate(out, id)) << id << ": " << out;
  for (int id : {11, 16}) EXPECT_FALSE(HasRate(out, id)) << id;
}

// A member's run is stopped after its commit, at its first write of the
// commit into the service file, and killed there: the log holds the only
// copy of the commit. The member leaves the group. The log is refused, and
// the tool, for the owner and root, and qedb say it may hold changes not yet
// in the service, how root keeps them and that a removal drops them; root
// runs what it says, and the commit is there for the owner's qedb and the
// next runs.
TEST_F(PelvaroSharedTest, AKilledRunsCommitIsKeptOnceRootGivesItsLogToTheOwner) {
  TempDir scratch;
  const std::string script = Adds(7);
  TracedChild run([&] {
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    const int o = open((scratch / "out").c_str(), flags, 0600);
    if (o < 0 || dup2(o, 1) < 0 || dup2(o, 2) < 0 || !BecomeAccount(B())) return 1;
    std::string program = PELVARO_PATH, login = "SYSADM/DEMO@DEMO", at = script;
    char* argv[] = {&program[0], &login[0], &at[0], nullptr};
    execv(program.c_str(), argv);
    return 2;
  });
  if (!run.Traced()) GTEST_SKIP() << "no process may be traced here";
  const std::string db = std::filesystem::canonical(service_).string();
  ASSERT_TRUE(run.RunTo(SYS_pwrite64, [&](const uint64_t* args) {
    return run.FdPath(args[0]) == db;
  })) << TempDir::Read(scratch / "out");
  kill(run.Pid(), SIGKILL);
  run.Wait();
  const std::string wal = db + "-wal";
  ASSERT_GT(FileShape::Of(wal).content.size(), 32u);
  ASSERT_EQ(B().uid, FileShape::Of(wal).owner);
  ASSERT_TRUE(accounts_.Leave(1));

  std::string out, err;
  const std::string give =
      "chown " + A().name + ":" + accounts_.GroupName() + " " + wal + " " + db + "-shm";
  // The tool's error block: the refusal's text, the connection and entry,
  // and the server's words, the command root runs among them.
  const std::string named = std::string(WorkDir::kServer) + "/DEMO.db";
  const std::string block =
      "A m\xfbveletet v\xe9grehajt\xe1s\xe1hoz nincs joga!\r\n (DEMO, InitUserEx, " + named +
      "-wal belongs to user " + std::to_string(B().uid) + ", who may not write " + named +
      " (user " + std::to_string(A().uid) + ", group " + std::to_string(accounts_.Group()) +
      ", mode 0660); it may hold changes not yet in " + named +
      ": root giving it to the service file's owner keeps them (" + give +
      "), and removing it drops them)\n-----";
  for (const Account* who : {&A(), static_cast<const Account*>(nullptr)}) {
    EXPECT_EQ(kRefused, Run(who, 8, &out)) << out;
    EXPECT_EQ(0u, out.find(block)) << (who ? who->name : "root") << ":\n" << out;
  }
  EXPECT_EQ(1, Dump(A(), &out, &err));
  for (const std::string& words : {service_ + "-wal belongs to user " + std::to_string(B().uid) +
                                       ", who may not write " + service_,
                                   "; it may hold changes not yet in " + service_ +
                                       ": root giving it to the service file's owner keeps them (" +
                                       give + "), and removing it drops them"})
    EXPECT_NE(std::string::npos, err.find(words)) << err;
  std::vector<std::string> command;
  std::istringstream words(give);
  for (std::string word; words >> word;) command.push_back(word);
  ASSERT_EQ(0, RunProgram("/bin/chown", {command.begin() + 1, command.end()}));
  EXPECT_EQ(0, Dump(A(), &out, &err)) << err;
  EXPECT_TRUE(HasRate(out, 7)) << out;
  EXPECT_EQ(0, Run(&A(), 8, &out)) << out;
  EXPECT_EQ(0, Run(nullptr, 9, &out)) << out;
  EXPECT_EQ(0, Run(&C(), 10, &out)) << out;
  EXPECT_EQ(0, Dump(C(), &out, &err)) << err;
  for (int id : {7, 8, 9, 10}) EXPECT_TRUE(HasRate(out, id)) << id << ": " << out;
}

}  // namespace
