#ifndef PLATFORM_MSGBOX_H_
#define PLATFORM_MSGBOX_H_

#include <string>
#include <vector>

#include "Platform/wintypes.h"

// Message boxes without a window system. A box is drawn as text on standard
// error, never on standard output (the tool's standard output is part of its
// contract). It waits for a key only when both standard input and standard
// error are terminals; otherwise its default button answers at once, so a run
// under a script or cron can never hang on a box.
//
// Choices made here:
// - A button is chosen by its accelerator (the letter after '&', or the first
//   letter of a caption that has none), case-insensitively; Enter picks the
//   default button and Escape asks for cancel. Other keys are ignored, and the
//   end of the input counts as Enter.
// - The button row reads "[OK] [Mégse]": captions without their ampersands.
// - Colour and bold are written only when standard error is a colour terminal
//   (TERM set and not "dumb", NO_COLOR unset).

// Part-local style bits and window messages, in Windows numbering.
enum : DWORD {
  WS_POPUP = 0x80000000,
  WS_CHILD = 0x40000000,
  WS_VISIBLE = 0x10000000,
  WS_DISABLED = 0x08000000,
  WS_CAPTION = 0x00C00000,
  WS_BORDER = 0x00800000,
  WS_VSCROLL = 0x00200000,
  WS_SYSMENU = 0x00080000,
  WS_GROUP = 0x00020000,
  WS_TABSTOP = 0x00010000,
  WS_EX_TOPMOST = 0x00000008,
  WS_EX_RTLREADING = 0x00002000,
  DS_SETFONT = 0x40,
  DS_MODALFRAME = 0x80,
  DS_CENTER = 0x800,
  ES_CENTER = 0x1,
  ES_RIGHT = 0x2,
  ES_MULTILINE = 0x4,
  ES_UPPERCASE = 0x8,
  ES_PASSWORD = 0x20,
  ES_READONLY = 0x800,
  SS_ICON = 0x3,
  BS_DEFPUSHBUTTON = 0x1,
};

enum : UINT {
  WM_HELP = 0x0053,
  WM_INITDIALOG = 0x0110,
  WM_COMMAND = 0x0111,
  WM_CTLCOLOREDIT = 0x0133,
  WM_CTLCOLORSTATIC = 0x0138,
  MB_RIGHT = 0x00080000,
  MB_RTLREADING = 0x00100000,
};

enum : int { GWL_STYLE = -16, GWL_EXSTYLE = -20 };

typedef intptr_t INT_PTR;

// What a box shows, as the terminal draws it.
struct TextBoxBlock {
  std::vector<std::string> lines;
  bool bold = false;
  COLORREF color = 0;  // the resolved text colour
};

struct TextBoxButton {
  int id = 0;
  std::string caption;  // with its '&'
};

struct TextBoxView {
  std::string caption;
  std::vector<TextBoxBlock> blocks;  // message, then the details when open
  std::vector<TextBoxButton> buttons;
  int defaultIndex = 0;
};

// The bytes that RenderTextBox writes (before the console layer's encoding).
std::string FormatTextBox(const TextBoxView& view, bool colour);
void RenderTextBox(const TextBoxView& view);

// The ANSI colour number (0-7) nearest a colour, -1 for black (left as the
// terminal's own colour).
int AnsiColorOf(COLORREF color);

// Whether a box may wait for the user.
bool BoxAttended();

// Waits for one key on standard input and returns the id of the button it
// picks, IDCANCEL for Escape, 0 when the input ended. Call only when
// BoxAttended().
int ReadBoxChoice(const TextBoxView& view);

// The accelerator of a caption, upper-cased; 0 when it has none.
char AcceleratorOf(const std::string& caption);

// The standard button set of a message-box type (low four bits; any value
// not listed is MB_OK), left to right, with the message-table id of each
// caption; cancelId receives the id that Escape may use (0 for none).
struct StandardButton {
  int id;
  UINT captionId;
};
std::vector<StandardButton> StandardButtonSet(UINT type, int* cancelId);

// A plain box with the standard buttons of type (low four bits; captions from
// the message table) and the default of MB_DEFBUTTONn; returns the button id.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

// Dialog templates of the executable. Only the executable holds resources:
// another module fails with ERROR_RESOURCE_TYPE_NOT_FOUND, an absent template
// with ERROR_RESOURCE_NAME_NOT_FOUND (last error set, false returned).
bool FindDialogTemplate(HINSTANCE module, int id);
// Tests only: marks a template present or absent (all are present at start).
void SetDialogTemplatePresent(int id, bool present);

// The calling thread's top-level windows. Nothing but tests creates them
// here, yet a task-modal box must still disable and restore them.
HWND CreateTopLevelWindow(DWORD style, DWORD exStyle);
void DestroyTopLevelWindow(HWND window);
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);
DWORD GetCurrentThreadId();
LONG GetWindowLongA(HWND window, int index);  // 0 and 1400 for a bad handle
BOOL IsWindowEnabled(HWND window);
// Returns nonzero when the window was disabled before; 0 with the last error
// 1400 for a bad handle (and 0 with no error when it was enabled).
BOOL EnableWindow(HWND window, BOOL enable);

#endif  // PLATFORM_MSGBOX_H_
