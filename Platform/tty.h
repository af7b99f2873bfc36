#ifndef PLATFORM_TTY_H_
#define PLATFORM_TTY_H_

#include <string>

// The controlling terminal (/dev/tty), for the prompts that must reach a
// person even while standard input and output are redirected. Without a
// controlling terminal nothing is opened and every prompt fails at once, so
// an unattended run never waits.
//
// Text is program text (code page 1250): it is written and read in the
// user's locale charset, UTF-8 or single-byte, as the console layer does.
class TtyPrompt {
 public:
  TtyPrompt();
  TtyPrompt(const TtyPrompt&) = delete;
  TtyPrompt& operator=(const TtyPrompt&) = delete;
  ~TtyPrompt();

  bool IsOpen() const { return fd_ >= 0; }
  bool Write(const std::string& text);
  // Shows the prompt and reads one line without its end; false at the end of
  // the input or without a terminal. With echo false the echo is off before
  // the prompt appears, so nothing typed for it is ever shown; it comes back
  // afterwards, also when the process is interrupted while reading.
  bool Ask(const std::string& prompt, std::string& line, bool echo);

 private:
  int fd_ = -1;
};

// Overwrites a string's characters before it is released, so a secret does
// not linger in freed memory.
void SecureClear(std::string& secret);

#endif  // PLATFORM_TTY_H_
