#ifndef TESTS_PLATFORM_TRACEDCHILD_H_
#define TESTS_PLATFORM_TRACEDCHILD_H_

// A child of the test that runs a body under the test's trace, stopped at
// the system calls the test names: so the test puts a step of its own (or
// another process's) between two steps of the child, at that point and no
// other, and looks at the child there (its blocked signals). Where the
// system lets no process be traced, Traced() is false and the test skips.
// A child still running at the end is killed.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

class TracedChild {
 public:
  explicit TracedChild(const std::function<int()>& body) {
    pid_ = fork();
    if (pid_ == 0) {
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNoTrace);
      raise(SIGSTOP);
      _exit(body() & 0xff);
    }
    int status = 0;
    if (pid_ < 0 || waitpid(pid_, &status, 0) != pid_) return;
    if (!WIFSTOPPED(status)) {
      pid_ = -1;
      return;
    }
    // A body may run another program: its start is a stop of the trace, no
    // signal for it.
    traced_ = ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
                     PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC) == 0;
    // A system that cannot tell a system call's arguments traces nothing here.
    struct __ptrace_syscall_info info = {};
    traced_ = traced_ && ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) > 0;
  }
  ~TracedChild() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  TracedChild(const TracedChild&) = delete;
  TracedChild& operator=(const TracedChild&) = delete;

  bool Traced() const { return traced_; }
  pid_t Pid() const { return pid_; }

  // Runs the child to its next entry into the system call nr whose
  // arguments match says yes to, and keeps it stopped there; false when
  // the child ended first. Signals of its own reach it on the way.
  bool RunTo(uint64_t nr, const std::function<bool(const uint64_t* args)>& match) {
    return RunToCall(
        [&](uint64_t call, const uint64_t* args) { return call == nr && match(args); });
  }
  // Runs the child to its next entry into whichever system call match says
  // yes to, by its number and arguments; as RunTo.
  bool RunToCall(const std::function<bool(uint64_t nr, const uint64_t* args)>& match) {
    int sig = 0;
    for (;;) {
      int status = 0;
      if (!attached_ || ptrace(PTRACE_SYSCALL, pid_, nullptr, sig) != 0 ||
          waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status))
        return false;
      sig = 0;
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) continue;
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        sig = WSTOPSIG(status);
        continue;
      }
      struct __ptrace_syscall_info info = {};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0) return false;
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY &&
          match(info.entry.nr, reinterpret_cast<const uint64_t*>(info.entry.args)))
        return true;
    }
  }
  // The file the child's descriptor fd names.
  std::string FdPath(uint64_t fd) const {
    std::error_code ec;
    return std::filesystem::read_symlink(Proc() + "/fd/" + std::to_string(fd), ec).string();
  }
  // A text in the child's memory, at address, to its NUL.
  std::string TextAt(uint64_t address) const {
    std::ifstream mem(Proc() + "/mem", std::ios::binary);
    mem.seekg(std::streamoff(address));
    std::string text;
    std::getline(mem, text, '\0');
    return text;
  }
  // The signals the child holds (blocks) now.
  uint64_t BlockedSignals() const {
    std::ifstream in(Proc() + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
  }
  // Lets the child run on untraced from where it stopped.
  void Detach() {
    if (attached_) ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    attached_ = false;
  }
  // Waits for the child's end; its wait status.
  int Wait() {
    Detach();
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  static const int kNoTrace = 77;
  std::string Proc() const { return "/proc/" + std::to_string(pid_); }

  pid_t pid_ = -1;
  bool traced_ = false;
  bool attached_ = true;
};

#endif  // TESTS_PLATFORM_TRACEDCHILD_H_
