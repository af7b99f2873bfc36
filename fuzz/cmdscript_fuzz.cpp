// Feeds arbitrary bytes to the command-script reader as a script file. An
// input that starts with 'K' is read as a keyed script (key "4711") made of
// the bytes after the 'K'.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "QesUtils/QesExceptBase.h"
#include "Utils/Pelvaro/CmdScript.h"

namespace {

std::string g_dir;
std::string g_path;

void RemoveScript() {
  unlink(g_path.c_str());
  rmdir(g_dir.c_str());
}

const std::string& ScriptPath() {
  if (g_path.empty()) {
    const char* base = getenv("TMPDIR");
    std::string templ =
        std::string(base && base[0] == '/' ? base : "/tmp") + "/cmdscript_fuzz_XXXXXX";
    if (!mkdtemp(&templ[0])) abort();
    g_dir = templ;
    g_path = g_dir + "/script.pel";
    atexit(RemoveScript);
  }
  return g_path;
}

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  std::string key;
  if (size > 0 && bytes[0] == 'K') {
    key = "4711";
    ++bytes;
    --size;
  }
  int fd = open(ScriptPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Check(fd >= 0);
  Check(write(fd, bytes, size) == ssize_t(size));
  close(fd);

  CmdScript script("", "");
  try {
    if (!script.Load(ScriptPath(), key)) {
      Check(!script.IsLoaded() && script.LineCount() == 0);
      return 0;
    }
  } catch (const QesExceptBase& e) {
    // Only a keyed text may fail to load, and only as a damaged one.
    Check(!key.empty() && e.GetCode() == 600);
    return 0;
  }
  int lines = script.LineCount();
  for (int n = 1; n <= lines; ++n) {
    std::string line;
    bool ok = script.GetLine(line, n);
    Check(!line.empty() && line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    if (!ok) {
      Check(script.TokenCount() == 0);
      continue;
    }
    Check(script.TokenCount() >= 1);
    int count = 0;
    std::string token;
    while (script.NextToken(token)) {
      ++count;
      Check(token.size() <= line.size());
    }
    Check(count == script.TokenCount());
    Check(script.NextToken(token, count) && !script.NextToken(token, count + 1));
  }
  Check(!script.NextCommand());
  Check(!script.SetLine(0) && !script.SetLine(lines + 1));
  return 0;
}
