// password_bench: how long the password of the connect argument stays
// visible to other users of the machine after pelvaro is started.
//
//   password_bench [--runs N] PELVARO...        (default: 20 runs)
//
// Several programs (say an older build and this one) are timed side by
// side, their runs taking turns. Each run forks, and the child execs the
// program with the connect argument "SYSADM/SECRETPW@NOSUCH" and a script
// argument, in a scratch directory without a registry, so the run ends soon
// after. The clock starts in the child just before the exec; the parent
// learns of the exec from the end of a close-on-exec pipe and from then on
// reads /proc/PID/cmdline every 20 microseconds, as any user of the machine
// may, until it shows the program's arguments without the password or the
// process has ended. Two command lines are timed: a script run ("@s.pel")
// and a wrong one (the script without its at-sign). For each and for each
// program it prints every run's visible time, the median and the range, and
// how many runs hid the password before they ended (the others showed it as
// long as they ran).

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kPassword[] = "SECRETPW";
const char kConnect[] = "SYSADM/SECRETPW@NOSUCH";

using Clock = std::chrono::steady_clock;

struct Seen {
  double visibleMs = 0;  // from the exec until the password was gone
  bool hidden = false;   // gone while the process still ran
};

// The process's arguments as others see them; empty once it has ended.
std::string Arguments(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(fd);
  return text;
}

// True once the process has ended; it is left to be reaped.
bool Ended(pid_t pid) {
  siginfo_t info;
  info.si_pid = 0;
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

bool Run(const std::string& pelvaro, const std::string& script, Seen* seen) {
  int exec[2];
  if (pipe2(exec, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(exec[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    const char* argv[] = {pelvaro.c_str(), kConnect, script.c_str(), nullptr};
    // The clock starts here, in the child: the parent may wake up late.
    const Clock::time_point start = Clock::now();
    ssize_t sent = write(exec[1], &start, sizeof start);
    if (sent == sizeof start) execv(pelvaro.c_str(), const_cast<char* const*>(argv));
    int err = errno;
    sent = write(exec[1], &err, sizeof err);
    _exit(127);
  }
  close(exec[1]);
  Clock::time_point start;
  int err = 0;
  // Nothing to read after the start means the exec closed the pipe: the new
  // program runs.
  bool started =
      read(exec[0], &start, sizeof start) == sizeof start && read(exec[0], &err, sizeof err) == 0;
  close(exec[0]);
  if (started) {
    const timespec pause = {0, 20000};
    // Until the exec has set up the new program's arguments they read empty
    // or as this program's own; they read empty again once it has ended.
    const std::string shown = pelvaro + '\0';
    for (;;) {
      std::string args = Arguments(pid);
      if (args.empty() && Ended(pid)) break;
      if (args.compare(0, shown.size(), shown) == 0 && args.find(kPassword) == std::string::npos) {
        seen->hidden = true;
        break;
      }
      nanosleep(&pause, nullptr);
    }
    seen->visibleMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  } else {
    std::fprintf(stderr, "cannot run %s: %s\n", pelvaro.c_str(), std::strerror(err));
  }
  int status;
  waitpid(pid, &status, 0);
  return started;
}

void Report(const std::string& program, const std::vector<Seen>& seen) {
  std::vector<double> ms;
  int hidden = 0;
  std::printf("  %s:", program.c_str());
  for (const Seen& s : seen) {
    std::printf(" %.2f", s.visibleMs);
    ms.push_back(s.visibleMs);
    hidden += s.hidden;
  }
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  std::printf(
      "\n    visible for a median of %.2f ms (%.2f to %.2f); hidden before the end in %d of %zu\n",
      median, ms.front(), ms.back(), hidden, n);
}

bool Measure(const char* label, const std::vector<std::string>& programs, const std::string& script,
             int runs) {
  std::vector<std::vector<Seen>> seen(programs.size(),
                                      std::vector<Seen>(static_cast<size_t>(runs)));
  for (size_t run = 0; run < static_cast<size_t>(runs); ++run)
    for (size_t p = 0; p < programs.size(); ++p)
      if (!Run(programs[p], script, &seen[p][run])) return false;
  std::printf("%s (%s %s), ms visible per run:\n", label, kConnect, script.c_str());
  for (size_t p = 0; p < programs.size(); ++p) Report(programs[p], seen[p]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--runs") == 0) {
    runs = std::atoi(argv[2]);
    first = 3;
  }
  if (first >= argc || runs < 1) {
    std::fprintf(stderr, "usage: %s [--runs N] PELVARO...\n", argv[0]);
    return 2;
  }
  std::vector<std::string> programs;
  for (int i = first; i < argc; ++i) {
    char* resolved = realpath(argv[i], nullptr);
    if (resolved == nullptr) {
      std::fprintf(stderr, "%s: %s\n", argv[i], std::strerror(errno));
      return 2;
    }
    programs.push_back(resolved);
    free(resolved);
  }
  // A directory of its own and a registry that does not exist: the login
  // finds no connection NOSUCH and the run ends.
  char dir[] = "/tmp/pwbenchXXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    std::perror("scratch directory");
    return 1;
  }
  setenv("QE_REGISTRY", (std::string(dir) + "/registry.reg").c_str(), 1);
  setenv("LC_ALL", "C", 1);
  bool ok = Measure("script run", programs, "@s.pel", runs) &&
            Measure("wrong command line", programs, "s.pel", runs);
  if (chdir("/") != 0 || rmdir(dir) != 0) std::perror(dir);
  return ok ? 0 : 1;
}
