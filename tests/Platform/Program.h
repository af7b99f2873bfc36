#ifndef TESTS_PLATFORM_PROGRAM_H_
#define TESTS_PLATFORM_PROGRAM_H_

// Runs a program from a test without a shell, so arguments reach it as they
// are; its standard output and error are caught in files.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/Platform/TempDir.h"

extern char** environ;

// Starts path with args, its standard output and error going to the files
// out and err (the null device when empty); the child's id, or -1.
inline pid_t StartProgram(const std::string& path, const std::vector<std::string>& args,
                          const std::string& out = "", const std::string& err = "") {
  std::vector<std::string> copy(args);
  std::string program = path;
  std::vector<char*> argv{&program[0]};
  for (std::string& a : copy) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(), flags,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(), flags,
                                   0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The exit code of the child, or -1 when it did not exit by itself.
inline int WaitProgram(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs path with args to its end; its exit code (-1 when it could not run
// or did not exit by itself), its output and error text in out and err.
inline int RunProgram(const std::string& path, const std::vector<std::string>& args,
                      std::string* out = nullptr, std::string* err = nullptr) {
  TempDir scratch;
  const int code = WaitProgram(StartProgram(path, args, scratch / "out", scratch / "err"));
  if (out) *out = TempDir::Read(scratch / "out");
  if (err) *err = TempDir::Read(scratch / "err");
  return code;
}

#endif  // TESTS_PLATFORM_PROGRAM_H_
