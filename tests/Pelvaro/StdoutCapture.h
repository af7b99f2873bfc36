#ifndef TESTS_PELVARO_STDOUTCAPTURE_H_
#define TESTS_PELVARO_STDOUTCAPTURE_H_

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "tests/Platform/TempDir.h"

// Collects what the code under test writes to standard output (file
// descriptor 1) in a file of a temporary directory of its own.
class StdoutCapture {
 public:
  StdoutCapture() : path_(dir_ / "stdout") {
    fflush(stdout);
    saved_ = dup(1);
    int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(fd, 1);
    close(fd);
  }
  ~StdoutCapture() { Stop(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Restores standard output and returns what was written.
  std::string Stop() {
    if (saved_ >= 0) {
      fflush(stdout);
      dup2(saved_, 1);
      close(saved_);
      saved_ = -1;
    }
    std::string text;
    int fd = open(path_.c_str(), O_RDONLY);
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    if (fd >= 0) close(fd);
    return text;
  }

 private:
  TempDir dir_;
  std::string path_;
  int saved_;
};

#endif  // TESTS_PELVARO_STDOUTCAPTURE_H_
