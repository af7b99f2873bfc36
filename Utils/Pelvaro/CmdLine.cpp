#include "Utils/Pelvaro/CmdLine.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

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

// The connect argument as given, from TakeConnectArgument to the end of
// PelvaroMain. Plain constant-initialised storage: it may be filled before
// the program's static objects are built, and no constructor runs over it.
const char* g_takenSlot = nullptr;  // the argument whose password was hidden
char* g_taken = nullptr;            // its text as given

// Wipes the kept argument (through a volatile pointer, so the stores are
// not dropped as dead) and frees it.
void ForgetConnectArgument() {
  if (g_taken != nullptr) {
    for (volatile char* p = g_taken; *p != '\0'; ++p) *p = '\0';
    std::free(g_taken);
  }
  g_taken = nullptr;
  g_takenSlot = nullptr;
}

// Forgets the kept argument however the main routine is left.
class TakenArgumentGuard {
 public:
  TakenArgumentGuard() = default;
  ~TakenArgumentGuard() { ForgetConnectArgument(); }
  TakenArgumentGuard(const TakenArgumentGuard&) = delete;
  TakenArgumentGuard& operator=(const TakenArgumentGuard&) = delete;
};

}  // namespace

void HideConnectPassword(char* connect) {
  if (connect == nullptr) return;
  // The password is found as SplitConnectString cuts it, on a copy; the
  // argument itself is only read until it is rewritten. The C library alone
  // is used, as this may run before the C++ library is set up.
  const size_t total = std::strlen(connect);
  char* copy = static_cast<char*>(std::malloc(total + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, connect, total + 1);
  char* cursor = copy;
  const char* found = CutToken(cursor, "/") ? CutToken(cursor, "@") : nullptr;
  if (found != nullptr) {
    char* password = connect + (found - copy);
    const size_t length = std::strlen(found);
    const size_t stars = length < 3 ? length : 3;
    const size_t rest = total - size_t(password - connect) - length;
    // All of it first: a reader of the arguments may look in at any moment,
    // and must never find a part of the password left.
    std::memset(password, '*', length);
    std::memmove(password + stars, password + length, rest);
    std::memset(password + stars + rest, '\0', length - stars);
  }
  for (volatile char* p = copy; p != copy + total; ++p) *p = '\0';
  std::free(copy);
}

void TakeConnectArgument(int argc, char** argv) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr || argv[1] == g_takenSlot) return;
  ForgetConnectArgument();
  const size_t size = std::strlen(argv[1]) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) return;
  std::memcpy(copy, argv[1], size);
  HideConnectPassword(argv[1]);
  g_taken = copy;
  g_takenSlot = argv[1];
}

int PelvaroMain(int argc, char** argv, ScriptRunner run) {
  TakeConnectArgument(argc, argv);
  const TakenArgumentGuard forget;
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
        result = run(g_taken != nullptr ? g_taken : argv[1], argv[2] + 1);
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
