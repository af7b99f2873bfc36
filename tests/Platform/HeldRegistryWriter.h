#ifndef TESTS_PLATFORM_HELDREGISTRYWRITER_H_
#define TESTS_PLATFORM_HELDREGISTRYWRITER_H_

// A registry writer in a child of the test, held in its write (of a value
// of 1 MB) once its temporary file holds the whole new text, or once it
// holds the registry's lock, through the registry's hooks: the test then
// stops it as it likes, at that point and no other, or lets it go on to the
// end of its write. A writer the test does not stop is killed at the end.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Platform/registry.h"

class HeldRegistryWriter {
 public:
  enum Point { kTempWritten, kLocked };

  // The child writes to the registry that QE_REGISTRY names now, after
  // setup (if any) ran in it.
  explicit HeldRegistryWriter(void (*setup)() = nullptr, Point at = kTempWritten) {
    int ready[2], go[2];
    if (pipe(ready) != 0) return;
    if (pipe(go) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      readyFd_ = ready[1];
      goFd_ = go[0];
      if (setup) setup();
      (at == kLocked ? SetRegistryLockHook : SetRegistryWriteHook)(Hold);
      const std::string big(1 << 20, 'b');
      const RegValueSet value = {"big", REG_BINARY, reinterpret_cast<const BYTE*>(big.data()),
                                 DWORD(big.size())};
      RegSetKeyValuesA(HKEY_LOCAL_MACHINE, "software\\big", &value, 1);
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char c;
    held_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~HeldRegistryWriter() {
    if (pid_ > 0) Stop(SIGKILL);
    if (go_ >= 0) close(go_);
  }
  HeldRegistryWriter(const HeldRegistryWriter&) = delete;
  HeldRegistryWriter& operator=(const HeldRegistryWriter&) = delete;

  bool Held() const { return held_; }
  // Sends sig and gives the child's wait status.
  int Stop(int sig) {
    int status = 0;
    if (pid_ <= 0) return status;
    kill(pid_, sig);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  // Lets the write go on to its end and gives the child's wait status.
  int Release() {
    int status = 0;
    if (pid_ <= 0) return status;
    char c = 'g';
    if (write(go_, &c, 1) == 1) waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  static void Hold() {
    char c = 'h';
    if (write(readyFd_, &c, 1) != 1) _exit(2);
    while (read(goFd_, &c, 1) != 1) pause();
  }
  static inline int readyFd_ = -1;
  static inline int goFd_ = -1;  // in the child: what Release writes to
  int go_ = -1;                  // in the test
  pid_t pid_ = -1;
  bool held_ = false;
};

#endif  // TESTS_PLATFORM_HELDREGISTRYWRITER_H_
