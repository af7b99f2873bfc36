#ifndef PLATFORM_MSGQUEUE_H_
#define PLATFORM_MSGQUEUE_H_

#include "Platform/wintypes.h"

// A per-thread message queue: the only windows here are the ones a caller
// registers with a procedure, so dispatching calls that procedure.

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };

void RegisterWindowProc(HWND window, WNDPROC proc);  // null proc forgets it
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);

#endif  // PLATFORM_MSGQUEUE_H_
