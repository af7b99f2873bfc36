#ifndef TESTS_SERVER_QESDBCLI_SERVERDIRS_H_
#define TESTS_SERVER_QESDBCLI_SERVERDIRS_H_

// Server directories of their own, each with a copy of the test service,
// that an unprivileged user reaches; and a body run in a child process, as
// that user or an account of the test's when asked (the tests themselves
// run as root), that hands back a code and a text.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/Platform/Accounts.h"
#include "tests/Platform/SharedDir.h"
#include "tests/Server/qesdbcli/LibraryFixture.h"

namespace qesdbtest {

const unsigned kNobody = 65534;

struct Outcome {
  int code = -1;
  std::string text;
};

// Runs body in a child process that has become someone else by become (or
// stayed as it is when become is empty), and hands back what it found.
inline Outcome InChildAs(const std::function<bool()>& become,
                         const std::function<Outcome()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return Outcome();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Outcome o;
    if (!become || become())
      o = body();
    else
      o.text = "cannot become the user";
    bool sent = write(fds[1], &o.code, sizeof(o.code)) == sizeof(o.code) &&
                write(fds[1], o.text.data(), o.text.size()) == static_cast<ssize_t>(o.text.size());
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  Outcome o;
  if (read(fds[0], &o.code, sizeof(o.code)) != sizeof(o.code)) o.code = -1;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
    o.text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  return o;
}

// Becomes the unprivileged user in this process.
inline bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// Runs body in a child process, as the unprivileged user when asked.
inline Outcome InChild(bool unprivileged, const std::function<Outcome()>& body) {
  return InChildAs(unprivileged ? std::function<bool()>(BecomeNobody) : nullptr, body);
}

// Runs body in a child process as the account.
inline Outcome InChildAs(const Account& a, const std::function<Outcome()>& body) {
  return InChildAs([&] { return BecomeAccount(a); }, body);
}

class ServerDirTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(servers_.Entered());
    // The unprivileged user must reach the servers below.
    chmod(servers_.Path().c_str(), 0755);
  }

  // A server directory with a copy of the test service.
  std::string Server(const std::string& name) {
    std::string server = servers_.Mkdir(name);
    std::filesystem::copy_file(dir_ / "TEST.db", server + "/TEST.db");
    return server;
  }

  // The server's name in a login: relative to the working directory, as a
  // login holds fewer characters than many a scratch path.
  std::string LoginServer(const std::string& server) const {
    return WorkDir::kServer + server.substr(servers_.Path().size());
  }

  // InitUserEx's result on the server's TEST service.
  Outcome Login(const std::string& server) {
    Outcome o;
    int h = QESDB_NO_HANDLER;
    L().pfCreateDbHandler(&h);
    DbUserInfo info = TestUserInfo(LoginServer(server), "TEST", "TESZT", "JELSZO");
    o.code = L().pfInitUserEx(h, &info);
    L().pfFreeDbHandler(h);
    return o;
  }

  // What the administration face answers, and its text.
  static Outcome AdminOpen(const std::string& server) {
    Outcome o;
    std::unique_ptr<qesdb::ServiceAdmin> admin;
    o.code = qesdb::ServiceAdmin::Open(server + "/TEST.db", &admin, &o.text);
    return o;
  }

  // Where the servers are, the working directory while the test runs; each
  // server copies the fixture's service.
  WorkDir servers_{ReachableBase()};
};

}  // namespace qesdbtest

#endif  // TESTS_SERVER_QESDBCLI_SERVERDIRS_H_
