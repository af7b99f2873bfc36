#ifndef TESTS_SERVER_QEDB_QEDBCOMMAND_H_
#define TESTS_SERVER_QEDB_QEDBCOMMAND_H_

// The qedb command of this build, run from a test. The build names it in
// QEDB_PATH; a test that uses it does not build without.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/Platform/Program.h"

#ifndef QEDB_PATH
#error "QEDB_PATH must name the qedb command of this build"
#endif

// Runs qedb with args; its exit code, its output and error text.
inline int RunQedb(const std::vector<std::string>& args, std::string* out = nullptr,
                   std::string* err = nullptr) {
  return RunProgram(QEDB_PATH, args, out, err);
}

// RunQedb for a run that might never end by itself (an input that waits or
// reads for ever): after seconds the child is killed and -1 returned, so the
// test fails instead of hanging.
inline int RunQedbOrKill(const std::vector<std::string>& args, int seconds,
                         std::string* err = nullptr) {
  TempDir scratch;
  const pid_t pid = StartProgram(QEDB_PATH, args, "", scratch / "err");
  if (pid < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (err) *err = TempDir::Read(scratch / "err");
  return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif  // TESTS_SERVER_QEDB_QEDBCOMMAND_H_
