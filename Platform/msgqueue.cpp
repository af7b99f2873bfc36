/*
 * Posted messages wait in the posting thread's own deque, so only that thread's PeekMessageA sees
 * them; PeekMessageA scans the deque from the front and can leave or remove the first message that
 * matches. DispatchMessageA looks up the window's procedure in a map shared by all threads and
 * guarded by a mutex.
 */
#include "Platform/msgqueue.h"

#include <deque>
#include <map>
#include <mutex>

namespace {

thread_local std::deque<MSG> t_queue;

std::mutex g_procsMutex;
std::map<HWND, WNDPROC>& Procs() {
  static std::map<HWND, WNDPROC> procs;
  return procs;
}

// A null window matches any window, and a range of 0 to 0 takes every message.
bool Matches(const MSG& m, HWND window, UINT lo, UINT hi) {
  if (window != nullptr && m.hwnd != window) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

}  // namespace

void RegisterWindowProc(HWND window, WNDPROC proc) {
  std::lock_guard<std::mutex> lock(g_procsMutex);
  if (proc == nullptr)
    Procs().erase(window);
  else
    Procs()[window] = proc;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  t_queue.push_back(MSG{window, message, wParam, lParam});
  return TRUE;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  // The first match in posting order wins, so each window's messages come out first in, first out.
  for (auto it = t_queue.begin(); it != t_queue.end(); ++it) {
    if (!Matches(*it, window, filterMin, filterMax)) continue;
    if (msg != nullptr) *msg = *it;
    if (removeFlags & PM_REMOVE) t_queue.erase(it);
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr) return 0;
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_procsMutex);
    auto it = Procs().find(msg->hwnd);
    if (it != Procs().end()) proc = it->second;
  }
  // The procedure runs after the lock is released, so it may itself call RegisterWindowProc
  // without blocking on the same mutex.
  return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}
