#ifndef TESTS_PLATFORM_PTYCHILD_H_
#define TESTS_PLATFORM_PTYCHILD_H_

// Helpers for tests that run a child on a pseudo-terminal (forkpty) and
// answer its prompts as a person would.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Reads the terminal's output until the text has appeared count times;
// false at its end.
inline bool WaitFor(int master, std::string& seen, const std::string& text, int count = 1) {
  auto occurrences = [&] {
    int n = 0;
    for (size_t at = seen.find(text); at != std::string::npos; at = seen.find(text, at + 1)) ++n;
    return n;
  };
  while (occurrences() < count) {
    pollfd p{master, POLLIN, 0};
    // A safety net against a broken run, not a timing condition.
    if (poll(&p, 1, 20000) <= 0) return false;
    char buf[512];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, size_t(n));
  }
  return true;
}

// The child's wait status; a child still running has failed and is killed.
inline int EndChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return status;
}

// Everything left to read on fd, which is closed.
inline std::string ReadToEnd(int fd) {
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(fd);
  return text;
}

#endif  // TESTS_PLATFORM_PTYCHILD_H_
