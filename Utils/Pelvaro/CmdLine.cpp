#include "Utils/Pelvaro/CmdLine.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Platform/console.h"
#include "QesUtils/QesExceptBase.h"

bool g_skipMissing = false;

namespace {

const UINT kToolCodePage = 1250;

void Print(const std::string& text) { ConsoleWrite(1, text); }

bool IsSkipSwitch(const char* arg) {
  return std::strcmp(arg, "-x") == 0 || std::strcmp(arg, "/x") == 0 ||
         std::strcmp(arg, "-X") == 0 || std::strcmp(arg, "/X") == 0;
}

// Takes the next token of the text at cursor: skips leading delimiters, ends
// the token at the next delimiter by overwriting it, and leaves cursor behind
// it (or at the end of the text). Null when only delimiters were left.
char* CutToken(char*& cursor, const char* delimiters) {
  char* start = cursor + std::strspn(cursor, delimiters);
  if (*start == '\0') {
    cursor = start;
    return nullptr;
  }
  char* end = start + std::strcspn(start, delimiters);
  if (*end != '\0') {
    *end = '\0';
    cursor = end + 1;
  } else {
    cursor = end;
  }
  return start;
}

// Restores the console output code page however the main routine is left.
class CodePageGuard {
 public:
  explicit CodePageGuard(UINT codePage) : saved_(GetConsoleOutputCP()) {
    SetConsoleOutputCP(codePage);
  }
  ~CodePageGuard() { SetConsoleOutputCP(saved_); }
  CodePageGuard(const CodePageGuard&) = delete;
  CodePageGuard& operator=(const CodePageGuard&) = delete;

 private:
  UINT saved_;
};

}  // namespace

void HideConnectPassword(char* connect) {
  if (connect == nullptr) return;
  // The password is found as SplitConnectString finds it, on a copy.
  std::vector<char> copy(connect, connect + std::strlen(connect) + 1);
  char* cursor = copy.data();
  const char* password = CutToken(cursor, "/") ? CutToken(cursor, "@") : nullptr;
  if (password != nullptr) {
    size_t start = size_t(password - copy.data());
    size_t length = std::strlen(password);
    size_t total = std::strlen(connect);
    size_t stars = std::min<size_t>(length, 3);
    std::memset(connect + start, '*', stars);
    std::memmove(connect + start + stars, connect + start + length, total - start - length);
    std::memset(connect + total - (length - stars), '\0', length - stars);
  }
  std::fill(copy.begin(), copy.end(), '\0');
}

int PelvaroMain(int argc, char** argv, ScriptRunner run) {
  g_skipMissing = false;
  CodePageGuard codePage(kToolCodePage);
  int result = 0;
  bool usage = false;
  // argc counts the program itself.
  const int args = argc - 1;
  try {
    if (args < 2) {
      usage = true;
      result = PrintUsage(argc > 0 ? argv[0] : "");
    } else if (args <= 3) {
      if (args == 3 && IsSkipSwitch(argv[3])) g_skipMissing = true;
      if (argv[2][0] == '@') {
        std::string connect = argv[1];
        HideConnectPassword(argv[1]);
        result = run(connect.c_str(), argv[2] + 1);
        std::fill(connect.begin(), connect.end(), '\0');
      } else {
        result = PrintAndReturn("Command script parameter not found.\n", 2);
      }
    } else {
      result = PrintAndReturn("Can not connect to database.\n", 1);
    }
  } catch (const QesExceptBase& e) {
    result = PrintAndReturn((std::string(e.what()) + "\n").c_str(), -2);
  } catch (const std::exception& e) {
    result = PrintAndReturn((std::string(e.what()) + "\n").c_str(), -3);
  } catch (...) {
    result = PrintAndReturn("Unknown exception!\n", -4);
  }
  if (!usage) Print("\n");
  return result;
}

int ProcessExitStatus(int result) { return result != 0 && (result & 0xFF) == 0 ? 1 : result; }

std::string UsageProgramName(const std::string& programPath, PathStyle style) {
  return ExtractFileName(programPath, true, style);
}

int PrintUsage(const char* programPath) {
  Print("\n\nUsage:\n\n");
  Print("  " + UsageProgramName(programPath ? programPath : "") +
        " user/passvord@database @command_script_file\n\n");
  Print("\n\n");
  return 0;
}

int PrintAndReturn(const char* text, int code) {
  if (text) Print(text);
  return code;
}

int SplitConnectString(char* connect, std::string& database, std::string& user,
                       std::string& password) {
  char empty[] = "";
  char* cursor = connect ? connect : empty;
  const char* userPart = CutToken(cursor, "/");
  if (!userPart) return PrintAndReturn("Bad  username param!", 3);
  const char* passwordPart = CutToken(cursor, "@");
  if (!passwordPart) return PrintAndReturn("Bad  password param!", 3);
  const char* databasePart = CutToken(cursor, " ");
  if (!databasePart) return PrintAndReturn("Bad connection param!", 3);
  user = userPart;
  password = passwordPart;
  database = databasePart;
  return 0;
}
