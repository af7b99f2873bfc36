#ifndef TESTS_PLATFORM_ACCOUNTS_H_
#define TESTS_PLATFORM_ACCOUNTS_H_

// Users and a group made for one test and removed when it ends, so that a
// case of files a group shares runs with real accounts: each user has a
// primary group of its own, as `useradd` gives, and the members are in the
// shared group besides. Making accounts needs root; without it Made() is
// false and the test skips. Names carry the process id and a count, so
// tests that run at once never meet each other's accounts.
//
// Also: a body run in a child process as one of those users (or any uid),
// a program started as one, and where to put directories they must reach.

#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/wintypes.h"
#include "tests/Platform/Program.h"

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;              // the user's own primary group
  std::vector<gid_t> groups;  // every group the user is in, gid first
};

class TestAccounts {
 public:
  // A group and `members` users in it, and `others` users outside it.
  explicit TestAccounts(int members, int others = 0) {
    static int made = 0;
    prefix_ = "qet" + std::to_string(getpid()) + "x" + std::to_string(made++);
    if (geteuid() != 0) return;
    group_.name = prefix_ + "g";
    if (!Tool({"/usr/sbin/groupadd", group_.name})) return;
    groupMade_ = true;
    if (struct group* g = getgrnam(group_.name.c_str())) group_.gid = g->gr_gid;
    for (int i = 0; i < members + others; ++i) {
      const std::string name = prefix_ + "u" + std::to_string(i);
      std::vector<std::string> args{"/usr/sbin/useradd", "--no-create-home", "--user-group",
                                    "--shell", "/usr/sbin/nologin"};
      if (i < members) args.insert(args.end(), {"--groups", group_.name});
      args.push_back(name);
      if (!Tool(args)) return;
      users_.push_back(Lookup(name));
    }
    made_ = true;
  }
  ~TestAccounts() {
    for (const Account& a : users_) {
      Tool({"/usr/sbin/userdel", a.name});
      // The user's own group goes with the user; this takes it where the
      // system keeps it.
      if (getgrnam(a.name.c_str())) Tool({"/usr/sbin/groupdel", a.name});
    }
    if (groupMade_) Tool({"/usr/sbin/groupdel", group_.name});
    for (const Account& g : groups_) Tool({"/usr/sbin/groupdel", g.name});
  }
  TestAccounts(const TestAccounts&) = delete;
  TestAccounts& operator=(const TestAccounts&) = delete;

  bool Made() const { return made_; }
  // The shared group; its gid and name.
  gid_t Group() const { return group_.gid; }
  const std::string& GroupName() const { return group_.name; }
  // The i-th user: members first, then the others.
  const Account& User(int i) const { return users_.at(static_cast<size_t>(i)); }

  // Changes of the account database, as an administrator makes them; each
  // keeps User() as the database has the user afterwards, and is false (or
  // 0) when the tool refuses.
  //
  // Another group, made for the test and removed with it, with the users i
  // of members in it; its gid.
  gid_t AnotherGroup(const std::vector<int>& members) {
    Account g;
    g.name = prefix_ + "h" + std::to_string(groups_.size());
    if (!Tool({"/usr/sbin/groupadd", g.name})) return 0;
    if (struct group* found = getgrnam(g.name.c_str())) g.gid = found->gr_gid;
    groups_.push_back(g);
    for (int i : members)
      if (!Join(i, g.name)) return 0;
    return g.gid;
  }
  // The user i is in the group name besides its others.
  bool Join(int i, const std::string& name) {
    return Tool({"/usr/bin/gpasswd", "--add", User(i).name, name}) && Refresh(i);
  }
  // The user i leaves the shared group, as `gpasswd --delete` has it.
  bool Leave(int i) {
    return Tool({"/usr/bin/gpasswd", "--delete", User(i).name, group_.name}) && Refresh(i);
  }
  // The user i's primary group becomes gid (`usermod -g`).
  bool SetPrimaryGroup(int i, gid_t gid) {
    return Tool({"/usr/sbin/usermod", "-g", std::to_string(gid), User(i).name}) && Refresh(i);
  }

 private:
  // Runs an account tool; a busy account database is tried again, as the
  // tools give up on a lock another test holds for long.
  static bool Tool(const std::vector<std::string>& args) {
    std::vector<std::string> rest(args.begin() + 1, args.end());
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::string out, err;
      const int code = RunProgram(args[0], rest, &out, &err);
      if (code == 0) return true;
      if (err.find("lock") == std::string::npos) return false;
      sleep(1);
    }
    return false;
  }
  bool Refresh(int i) {
    Account& a = users_.at(static_cast<size_t>(i));
    a = Lookup(a.name);
    return a.uid != 0;
  }
  static Account Lookup(const std::string& name) {
    Account a;
    a.name = name;
    if (struct passwd* p = getpwnam(name.c_str())) {
      a.uid = p->pw_uid;
      a.gid = p->pw_gid;
      int n = 64;
      a.groups.resize(static_cast<size_t>(n));
      if (getgrouplist(name.c_str(), a.gid, a.groups.data(), &n) >= 0)
        a.groups.resize(static_cast<size_t>(n));
      else
        a.groups.assign(1, a.gid);
    }
    return a;
  }

  std::string prefix_;
  Account group_;  // only its name and gid
  bool groupMade_ = false;
  bool made_ = false;
  std::vector<Account> users_;
  std::vector<Account> groups_;  // the other groups, only their names and gids
};

// The system's unprivileged user as an account, in its own group alone.
inline Account Nobody() { return {"nobody", 65534, 65534, {65534}}; }

// Becomes the account in this process: its groups, then its gid and uid.
// False when the system refuses.
inline bool BecomeAccount(const Account& a) {
  return setgroups(a.groups.size(), a.groups.data()) == 0 && setgid(a.gid) == 0 &&
         setuid(a.uid) == 0;
}

// Runs body in a child process as the account; body's result, or -1 when the
// child could not become the account or did not end by itself.
inline int RunAs(const Account& a, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(BecomeAccount(a) ? body() & 0xff : 255);
  const int code = WaitProgram(pid);
  return code == 255 ? -1 : code;
}

// RunAs for a body whose result is a Windows error code: the whole code, or
// kNoResult when the child could not become the account or gave none.
const DWORD kNoResult = 0xFFFFFFFFu;
inline DWORD ResultAs(const Account& a, const std::function<DWORD()>& body) {
  int result[2];
  if (pipe(result) != 0) return kNoResult;
  RunAs(a, [&] {
    const DWORD code = body();
    return write(result[1], &code, sizeof code) == sizeof code ? 0 : 1;
  });
  close(result[1]);
  DWORD code = kNoResult;
  if (read(result[0], &code, sizeof code) != sizeof code) code = kNoResult;
  close(result[0]);
  return code;
}

// Starts the program as the account, its standard output and error going to
// the files out and err, as StartProgram does; the child's id, or -1. Its
// exit code 255 says it could not become the account or run the program.
inline pid_t StartProgramAs(const Account& a, const std::string& path,
                            const std::vector<std::string>& args, const std::string& out,
                            const std::string& err) {
  pid_t pid = fork();
  if (pid == 0) {
    // The output files are opened before the user is taken on, so that
    // their directory need not be the user's.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    int o = open(out.c_str(), flags, 0600), e = open(err.c_str(), flags, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || !BecomeAccount(a)) _exit(255);
    std::vector<std::string> copy(args);
    std::string program = path;
    std::vector<char*> argv{&program[0]};
    for (std::string& s : copy) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), environ);
    _exit(255);
  }
  return pid;
}

// Runs the program as the account to its end, as RunProgram does.
inline int RunProgramAs(const Account& a, const std::string& path,
                        const std::vector<std::string>& args, std::string* out = nullptr,
                        std::string* err = nullptr) {
  TempDir scratch;
  const std::string outPath = scratch / "out", errPath = scratch / "err";
  const int code = WaitProgram(StartProgramAs(a, path, args, outPath, errPath));
  if (out) *out = TempDir::Read(outPath);
  if (err) *err = TempDir::Read(errPath);
  return code == 255 ? -1 : code;
}

// A base for directories that other users must reach: TMPDIR when every
// directory down to it lets others through, /tmp otherwise.
inline std::string ReachableBase() {
  const std::string base = TempDir::DefaultBase();
  for (size_t end = base.find('/', 1);; end = base.find('/', end + 1)) {
    struct stat st;
    if (stat(base.substr(0, end).c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return "/tmp";
    if (end == std::string::npos) return base;
  }
}

#endif  // TESTS_PLATFORM_ACCOUNTS_H_
