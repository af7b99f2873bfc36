/*
 * Opens the controlling terminal for prompts and reads one line at a time from it, one byte per
 * read. For hidden input, Ask saves the terminal settings in globals and installs handlers for
 * interrupt-style signals that restore those settings and re-raise the signal. It then turns echo
 * off and undoes both steps once the line is read. Read bytes go from UTF-8 to program text when
 * the console locale is UTF-8, and the raw copy is wiped with SecureClear.
 */
#include "Platform/tty.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "Platform/codepage.h"
#include "Platform/console.h"
#include "Platform/file.h"

namespace {

// What a signal handler needs to give the terminal its echo back.
int g_echoFd = -1;
termios g_echoSaved;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
// One saved action per entry of kSignals, by the same index, so Ask can put each back afterwards.
struct sigaction g_oldActions[sizeof kSignals / sizeof kSignals[0]];

// Gives the echo back first, then restores the default action and re-raises, so the process ends
// or stops as it would have without the handler.
void RestoreEchoAndRaise(int sig) {
  if (g_echoFd >= 0) tcsetattr(g_echoFd, TCSANOW, &g_echoSaved);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Input in the locale's charset back to program text.
std::string FromTerminal(const std::string& bytes) {
  // Other locales and any conversion that fails leave the bytes unchanged.
  if (bytes.empty() || !ConsoleLocaleIsUtf8()) return bytes;
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  if (n <= 0) return bytes;
  std::vector<char16_t> wide(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), wide.data(), n);
  int m = WideCharToMultiByte(1250, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  if (m <= 0) return bytes;
  std::string out(size_t(m), '\0');
  WideCharToMultiByte(1250, 0, wide.data(), n, &out[0], m, nullptr, nullptr);
  // The wide copy held the secret too, so it is zeroed before it is freed.
  for (char16_t& c : wide) c = 0;
  return out;
}

}  // namespace

void SecureClear(std::string& secret) {
  // Writes go through a volatile pointer so they are not dropped as dead stores; for an empty
  // string the loop does not run.
  volatile char* p = secret.empty() ? nullptr : &secret[0];
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

// O_NOCTTY keeps this open from acquiring a controlling terminal; on failure fd_ stays -1 and
// every call returns false.
TtyPrompt::TtyPrompt() { fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

TtyPrompt::~TtyPrompt() {
  if (fd_ >= 0) close(fd_);
}

bool TtyPrompt::Write(const std::string& text) {
  if (fd_ < 0) return false;
  std::string data = ConsoleEncode(text);
  return FileWrite(fd_, data.data(), data.size()) == ERROR_SUCCESS;
}

bool TtyPrompt::Ask(const std::string& prompt, std::string& line, bool echo) {
  if (fd_ < 0) return false;
  bool quiet = false;
  // Without saved settings (tcgetattr failed) the line is read with echo as it is.
  if (!echo && tcgetattr(fd_, &g_echoSaved) == 0) {
    struct sigaction act = {};
    act.sa_handler = RestoreEchoAndRaise;
    sigemptyset(&act.sa_mask);
    g_echoFd = fd_;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
      sigaction(kSignals[i], &act, &g_oldActions[i]);
    termios t = g_echoSaved;
    t.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK);
    // ECHONL still shows the newline of Enter, so the next output starts on a fresh line.
    t.c_lflag |= ECHONL;
    // Flushing drops keys typed before the prompt; they were shown already.
    quiet = tcsetattr(fd_, TCSAFLUSH, &t) == 0;
  }
  bool ok = Write(prompt);
  std::string bytes;
  bool gotLine = false;
  while (ok) {
    char c;
    size_t n = 0;
    if (FileRead(fd_, &c, 1, &n) != ERROR_SUCCESS || n == 0) break;
    if (c == '\n') {
      gotLine = true;
      break;
    }
    bytes += c;
  }
  // g_echoFd is set only when the handlers were installed, so this undoes exactly what the hidden
  // branch did.
  if (!echo && g_echoFd >= 0) {
    if (quiet) tcsetattr(fd_, TCSANOW, &g_echoSaved);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
      sigaction(kSignals[i], &g_oldActions[i], nullptr);
    g_echoFd = -1;
  }
  // Drops the carriage return of a CRLF line end.
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  // A last line without its end still counts.
  if (!gotLine && bytes.empty()) return false;
  line = FromTerminal(bytes);
  SecureClear(bytes);
  return true;
}
