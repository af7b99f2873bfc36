/*
 * Emulates message boxes and a small registry of top-level windows for a console program.
 * MessageBoxA builds a TextBoxView from a caption, one text block, and buttons labelled from
 * string resources, then prints it to standard error with optional ANSI colour. When stdin and
 * stderr are terminals, it reads raw keystrokes until one picks a button; otherwise it returns the
 * default button at once. Window handles are addresses of heap WindowRec records kept in a
 * process-wide set, and every function taking a handle checks membership first. Dialog templates
 * count as present unless marked absent.
 */
#include "Platform/msgbox.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "Platform/console.h"
#include "Platform/last_error.h"
#include "Platform/module.h"
#include "Platform/resources.h"

namespace {

// "&Yes" gives "Yes" and "&&" gives a single '&'; a trailing '&' stays as it is.
std::string StripAmpersands(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

// Colour needs stderr to be a terminal, NO_COLOR unset (any value, even an empty one, turns colour
// off), and TERM set to something other than "dumb".
bool ColourTerminal() {
  if (isatty(2) != 1) return false;
  if (std::getenv("NO_COLOR") != nullptr) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// A failed or empty load gives an empty caption, so the button prints as "[]".
std::string LoadCaption(UINT id) {
  char buf[256];
  int n = LoadStringA(nullptr, id, buf, sizeof buf);
  return std::string(buf, n > 0 ? size_t(n) : 0);
}

// Splits at "\r\n", "\n" or a lone "\r"; a final line end adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  // "a\r\nb\n\nc" gives "a", "b", "", "c", and empty text gives no lines at all.
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// The enabled flag is kept apart from style so EnableWindow need not edit style; GetWindowLongA
// merges the two.
struct WindowRec {
  DWORD style;
  DWORD exStyle;
  DWORD thread;
  bool enabled;
};

std::set<WindowRec*>& Windows() {
  static std::set<WindowRec*> windows;
  return windows;
}

// A handle is the record's address. It is checked against the registry before any dereference, so
// a destroyed or foreign handle fails with ERROR_INVALID_WINDOW_HANDLE.
WindowRec* FindWindowRec(HWND window) {
  WindowRec* rec = reinterpret_cast<WindowRec*>(window);
  if (Windows().count(rec) == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return rec;
}

// Ids in this set are the only dialog templates reported missing.
std::set<int>& AbsentTemplates() {
  static std::set<int> absent;
  return absent;
}

}  // namespace

// COLORREF keeps red in the low byte, and each channel above 127 sets one bit, giving ANSI colour
// 1 for red, 2 for green and 4 for blue. 0x0000FF gives 1 (escape 31) and 0xC80000 gives 4 (escape
// 34). Black, or any colour with every channel at 127 or below, gives -1, meaning no colour code.
int AnsiColorOf(COLORREF color) {
  int r = (color & 0xFF) > 127, g = ((color >> 8) & 0xFF) > 127, b = ((color >> 16) & 0xFF) > 127;
  int ansi = r | (g << 1) | (b << 2);
  return ansi == 0 ? -1 : ansi;
}

std::string FormatTextBox(const TextBoxView& view, bool colour) {
  std::string out;
  if (!view.caption.empty()) out += "== " + view.caption + " ==\n";
  for (size_t b = 0; b < view.blocks.size(); ++b) {
    const TextBoxBlock& block = view.blocks[b];
    if (b > 0) out += "------\n";
    std::string on, off;
    int ansi = AnsiColorOf(block.color);
    // A bold red block opens each line with ESC[1;31m and closes it with ESC[0m, so colour never
    // runs into the next line.
    if (colour && (block.bold || ansi >= 0)) {
      on = "\x1b[";
      if (block.bold) on += "1";
      if (ansi >= 0) on += std::string(block.bold ? ";" : "") + "3" + char('0' + ansi);
      on += "m";
      off = "\x1b[0m";
    }
    for (const std::string& line : block.lines) out += on + line + off + "\n";
  }
  for (size_t i = 0; i < view.buttons.size(); ++i) {
    if (i > 0) out += ' ';
    out += "[" + StripAmpersands(view.buttons[i].caption) + "]";
  }
  out += "\n";
  return out;
}

void RenderTextBox(const TextBoxView& view) {
  ConsoleWrite(2, FormatTextBox(view, ColourTerminal()));
}

// Both the keyboard and the printed box must be terminals; otherwise MessageBoxA takes the default
// button without reading.
bool BoxAttended() { return isatty(0) == 1 && isatty(2) == 1; }

// "&No" gives 'N', "E&xit" gives 'X', and "Retry" gives 'R'. An empty caption gives 0, and
// non-ASCII bytes are kept as they are.
char AcceleratorOf(const std::string& caption) {
  size_t amp = caption.find('&');
  unsigned char c = 0;
  if (amp != std::string::npos && amp + 1 < caption.size())
    c = static_cast<unsigned char>(caption[amp + 1]);
  else if (!caption.empty())
    c = static_cast<unsigned char>(caption[0]);
  return c < 0x80 ? char(std::toupper(c)) : char(c);
}

// Returns a button id, or 0 when input ends or read fails. With ICANON and ECHO off and VMIN at 1,
// each read returns as soon as a key arrives, and the saved settings are restored before
// returning. If tcgetattr fails, the terminal is read in its current mode.
int ReadBoxChoice(const TextBoxView& view) {
  termios saved;
  bool raw = tcgetattr(0, &saved) == 0;
  if (raw) {
    termios t = saved;
    t.c_lflag &= ~tcflag_t(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // TCSANOW keeps keys typed ahead of the box.
    tcsetattr(0, TCSANOW, &t);
  }
  int chosen = 0;
  int defaultId = view.buttons.empty() ? IDOK : view.buttons[size_t(view.defaultIndex)].id;
  for (;;) {
    char keys[16];
    ssize_t n = read(0, keys, sizeof keys);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && chosen == 0; ++i) {
      unsigned char k = static_cast<unsigned char>(keys[i]);
      if (k == '\r' || k == '\n') {
        chosen = defaultId;
      } else if (k == 0x1b) {
        // Escape alone in one read means cancel. An escape followed by more bytes in the same read
        // discards the rest of that read.
        if (n == 1) chosen = IDCANCEL;
        break;  // a cursor or function key sends a longer sequence
      } else {
        // Keys are upper-cased like accelerators, so 'n' and 'N' both pick "&No". When two buttons
        // share a letter the first wins, and keys that match nothing are ignored.
        char up = k < 0x80 ? char(std::toupper(k)) : char(k);
        for (const TextBoxButton& b : view.buttons) {
          if (AcceleratorOf(b.caption) == up) {
            chosen = b.id;
            break;
          }
        }
      }
    }
    if (chosen != 0) break;
  }
  if (raw) tcsetattr(0, TCSANOW, &saved);
  return chosen;
}

// Each pair is a button id and the string resource id of its label. The default case covers MB_OK
// and any unknown type. cancelId receives IDCANCEL only when the set has a Cancel button, and 0
// otherwise.
std::vector<StandardButton> StandardButtonSet(UINT type, int* cancelId) {
  std::vector<StandardButton> set;
  int cancel = 0;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      set = {{IDOK, 24029}, {IDCANCEL, 24026}};
      cancel = IDCANCEL;
      break;
    case MB_ABORTRETRYIGNORE: set = {{IDABORT, 24044}, {IDRETRY, 24031}, {IDIGNORE, 24027}}; break;
    case MB_YESNOCANCEL:
      set = {{IDYES, 24033}, {IDNO, 24028}, {IDCANCEL, 24026}};
      cancel = IDCANCEL;
      break;
    case MB_YESNO: set = {{IDYES, 24033}, {IDNO, 24028}}; break;
    case MB_RETRYCANCEL:
      set = {{IDRETRY, 24031}, {IDCANCEL, 24026}};
      cancel = IDCANCEL;
      break;
    case MB_CANCELTRYCONTINUE:
      set = {{IDCANCEL, 24026}, {IDTRYAGAIN, 24043}, {IDCONTINUE, 24045}};
      cancel = IDCANCEL;
      break;
    default: set = {{IDOK, 24029}}; break;
  }
  if (cancelId != nullptr) *cancelId = cancel;
  return set;
}

// Every button set has at least one button, so the default index always addresses a button. The
// default field shifted down by 8 is a zero-based index: 1 picks the second button, and an index
// past the end falls back to the first. The window argument is not used.
int MessageBoxA(HWND, const char* text, const char* caption, UINT type) {
  int cancelId = 0;
  TextBoxView view;
  view.caption = caption != nullptr ? caption : "Error";
  TextBoxBlock body;
  body.lines = SplitLines(text != nullptr ? text : "");
  view.blocks.push_back(body);
  for (const StandardButton& b : StandardButtonSet(type, &cancelId))
    view.buttons.push_back({b.id, LoadCaption(b.captionId)});
  if (type & MB_HELP) view.buttons.push_back({IDHELP, LoadCaption(24046)});
  int def = int((type & MB_DEFMASK) >> 8);
  view.defaultIndex = def < int(view.buttons.size()) ? def : 0;
  RenderTextBox(view);
  int defaultId = view.buttons[size_t(view.defaultIndex)].id;
  if (!BoxAttended()) return defaultId;
  for (;;) {
    int id = ReadBoxChoice(view);
    if (id == 0) return defaultId;
    // Help does not close the box, so the loop reads again.
    if (id == IDCANCEL && cancelId == 0) continue;  // Escape needs a cancel button
    if (id != IDHELP) return id;
  }
}

// Only the executable, or null, holds templates, and every id not marked absent counts as found.
bool FindDialogTemplate(HINSTANCE module, int id) {
  if (module != nullptr && module != ExecutableModule()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  if (AbsentTemplates().count(id) != 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  return true;
}

void SetDialogTemplatePresent(int id, bool present) {
  if (present)
    AbsentTemplates().erase(id);
  else
    AbsentTemplates().insert(id);
}

// The kernel thread id, the same value CreateTopLevelWindow records and EnumThreadWindows compares
// against.
DWORD GetCurrentThreadId() { return DWORD(gettid()); }

// The calling thread becomes the owner, and the record lives until DestroyTopLevelWindow.
HWND CreateTopLevelWindow(DWORD style, DWORD exStyle) {
  WindowRec* rec = new WindowRec{style, exStyle, GetCurrentThreadId(), (style & WS_DISABLED) == 0};
  Windows().insert(rec);
  return reinterpret_cast<HWND>(rec);
}

void DestroyTopLevelWindow(HWND window) {
  WindowRec* rec = FindWindowRec(window);
  if (rec == nullptr) return;
  Windows().erase(rec);
  delete rec;
}

// Only live windows of threadId are passed to proc. The call returns TRUE even when proc stops it
// early. Windows are visited in the set's order of record addresses.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
  // A copy, so the callback may create or destroy windows.
  std::vector<WindowRec*> list(Windows().begin(), Windows().end());
  for (WindowRec* rec : list) {
    if (Windows().count(rec) == 0 || rec->thread != threadId) continue;
    if (!proc(reinterpret_cast<HWND>(rec), lParam)) break;
  }
  return TRUE;
}

LONG GetWindowLongA(HWND window, int index) {
  WindowRec* rec = FindWindowRec(window);
  if (rec == nullptr) return 0;
  // The reported style follows the current enabled state rather than the style given at creation.
  DWORD style = rec->enabled ? rec->style & ~DWORD(WS_DISABLED) : rec->style | WS_DISABLED;
  if (index == GWL_STYLE) return LONG(style);
  if (index == GWL_EXSTYLE) return LONG(rec->exStyle);
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

BOOL IsWindowEnabled(HWND window) {
  WindowRec* rec = FindWindowRec(window);
  return rec != nullptr && rec->enabled ? TRUE : FALSE;
}

// Returns TRUE when the window was disabled before the call. Success sets ERROR_SUCCESS, so a
// FALSE result can be told apart from an invalid handle, which leaves ERROR_INVALID_WINDOW_HANDLE.
BOOL EnableWindow(HWND window, BOOL enable) {
  WindowRec* rec = FindWindowRec(window);
  if (rec == nullptr) return FALSE;
  bool wasDisabled = !rec->enabled;
  rec->enabled = enable != FALSE;
  SetLastError(ERROR_SUCCESS);
  return wasDisabled ? TRUE : FALSE;
}
