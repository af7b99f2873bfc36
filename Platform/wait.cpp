/*
 * Emulates a wait on several handles by polling file descriptors. A handle is its descriptor plus
 * one, and a descriptor counts as signalled while it is readable or hung up. Without waitAll, the
 * index of the lowest signalled handle is returned. With waitAll, success needs all of them ready
 * in the same poll round, and each round lasts at most 10 ms before readiness is checked again.
 */
#include "Platform/wait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "Platform/last_error.h"

// The added one keeps descriptor 0 from becoming a null handle: fd 0 gives handle 1, and FdOf maps
// 1 back to 0.
HANDLE HandleFromFd(int fd) { return reinterpret_cast<HANDLE>(intptr_t(fd) + 1); }

namespace {
int FdOf(HANDLE h) { return int(reinterpret_cast<intptr_t>(h) - 1); }
}  // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > 64 || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<pollfd> fds(count);
  for (DWORD i = 0; i < count; ++i) {
    if (handles[i] == nullptr || FdOf(handles[i]) < 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    fds[i] = pollfd{FdOf(handles[i]), POLLIN, 0};
  }
  // For INFINITE this deadline is computed but never consulted.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int timeout = -1;
    if (milliseconds != INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // A deadline already passed gives a zero timeout, so a last poll still reports what is
      // ready.
      timeout = left.count() < 0 ? 0 : int(left.count());
    }
    int n =
        poll(fds.data(), fds.size(), waitAll ? std::min(timeout < 0 ? 10 : timeout, 10) : timeout);
    if (n < 0) {
      // A signal interrupting poll just restarts the round with the remaining time.
      if (errno == EINTR) continue;
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    DWORD ready = 0, first = count;
    for (DWORD i = 0; i < count; ++i) {
      if (fds[i].revents & POLLNVAL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
      // POLLHUP counts because a pipe whose writers closed reads end-of-file and would not block.
      if (fds[i].revents & (POLLIN | POLLHUP)) {
        ++ready;
        if (first == count) first = i;
      }
    }
    if (!waitAll && ready > 0) return WAIT_OBJECT_0 + first;
    if (waitAll && ready == count) return WAIT_OBJECT_0;
    // With a zero timeout, one round is all there is, e.g. milliseconds 0 is a pure check.
    if (timeout == 0) return WAIT_TIMEOUT;
    if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline)
      return WAIT_TIMEOUT;
  }
}
