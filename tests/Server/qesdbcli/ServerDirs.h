#ifndef TESTS_SERVER_QESDBCLI_SERVERDIRS_H_
#define TESTS_SERVER_QESDBCLI_SERVERDIRS_H_

// Server directories of their own, each with a copy of the test service,
// that an unprivileged user reaches; and a body run in a child process, as
// that user or an account of the test's when asked (the tests themselves
// run as root), that hands back a code and a text.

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

// The uid and gid of the unprivileged user (Nobody()).
const unsigned kNobody = 65534;

struct Outcome {
  int code = -1;
  std::string text;
};

// Hands the outcome to another process through the write end fd of a
// pipe: its code, then its text to the end.
inline bool SendOutcome(int fd, const Outcome& o) {
  return write(fd, &o.code, sizeof(o.code)) == sizeof(o.code) &&
         write(fd, o.text.data(), o.text.size()) == static_cast<ssize_t>(o.text.size());
}

// The outcome another process sent through the read end fd of a pipe, read
// until it closes its end; code -1 when none came.
inline Outcome ReceiveOutcome(int fd) {
  Outcome o;
  if (read(fd, &o.code, sizeof(o.code)) != sizeof(o.code)) o.code = -1;
  char buffer[512];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) o.text.append(buffer, static_cast<size_t>(n));
  return o;
}

// Runs body in a child process, as the account a when one is given (else as
// this process runs), and hands back what it found.
inline Outcome InChildAs(const Account* a, const std::function<Outcome()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return Outcome();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Outcome o = !a || BecomeAccount(*a) ? body() : Outcome{-1, "cannot become the user"};
    _exit(SendOutcome(fds[1], o) ? 0 : 1);
  }
  close(fds[1]);
  const Outcome o = ReceiveOutcome(fds[0]);
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  return o;
}

inline Outcome InChildAs(const Account& a, const std::function<Outcome()>& body) {
  return InChildAs(&a, body);
}

// Runs body in a child process, as the unprivileged user when asked.
inline Outcome InChild(bool unprivileged, const std::function<Outcome()>& body) {
  const Account nobody = Nobody();
  return InChildAs(unprivileged ? &nobody : nullptr, body);
}

// The rollback journal that a run killed in the middle of a transaction
// leaves beside copy, a copy of the test service at service without item 1:
// played back into the service, it gives it the copy's pages. "" when it
// cannot be made.
inline std::string HotJournal(const std::string& service, const std::string& copy) {
  std::filesystem::copy_file(service, copy, std::filesystem::copy_options::overwrite_existing);
  Outcome o = InChildAs(nullptr, [&]() -> Outcome {
    sqlite3* db = nullptr;
    if (sqlite3_open(copy.c_str(), &db) != SQLITE_OK) return Outcome{1, ""};
    // Without syncs the journal is hot from its first page on.
    int rc = sqlite3_exec(db,
                          "PRAGMA journal_mode=DELETE; DELETE FROM rec_1_0 WHERE rowid = 1;"
                          "PRAGMA synchronous=OFF; BEGIN; DELETE FROM rec_1_0;",
                          nullptr, nullptr, nullptr);
    // The child ends without a commit or a close, as a killed run does.
    return Outcome{rc, ""};
  });
  if (o.code != 0) return "";
  std::string journal = TempDir::Read(copy + "-journal");
  std::filesystem::remove(copy + "-journal");
  return journal;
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
