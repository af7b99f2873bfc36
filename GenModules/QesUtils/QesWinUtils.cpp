/*
 * Turns Windows error codes and run-time error numbers into texts, and wraps a few module, wait
 * and message-queue calls. FormatSystemText is the one place that asks the system for a message.
 * QesExceptSys::GetErrorText and GetSystemErrorText both go through it. When it fails, they fall
 * back to the text of the error the lookup itself raised, then to a fixed numeric text. The module
 * helpers either return an empty result or throw QesExceptSys with the system's last error, as
 * throwOnError picks.
 */
#include "QesUtils/QesWinUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Platform/last_error.h"
#include "Platform/module.h"
#include "Platform/msgqueue.h"
#include "Platform/syserr_text.h"
#include "Platform/wait.h"
#include "QesUtils/QesLocale.h"
#include "QesUtils/QesResString.h"

namespace {

// Source position name given to every QesExceptSys thrown from this file.
const char kModule[] = "GenModules\\QesUtils\\QesWinUtils";

// Formats into a fixed 128-byte buffer; snprintf cuts longer output, so the result holds at most
// 127 characters.
std::string Printf2(const char* format, long a, long b) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

// An empty language falls back to the default language, and to the user's default when that too is
// empty; otherwise only the low 16 bits of the locale id are kept, the language id that
// FormatMessageA takes.
DWORD LanguageIdFor(const std::string& language) {
  std::string lang = language.empty() ? GetDefaultLanguage() : language;
  if (lang.empty()) return LANG_USER_DEFAULT;
  return LocaleIdFromName(lang.c_str()) & 0xFFFF;
}

// The system's text of code in languageId, then in the neutral language.
// *last receives the last error after the final call.
bool FormatSystemText(DWORD code, DWORD languageId, std::string* text, DWORD* last) {
  const DWORD flags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  // The second pass with language 0 lets the system choose, so a message missing in the requested
  // language can still be found.
  for (DWORD lang : {languageId, DWORD(0)}) {
    char* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the buffer argument, hence the cast of &buffer; that memory goes back through
    // LocalFree.
    DWORD n =
        FormatMessageA(flags, nullptr, code, lang, reinterpret_cast<char*>(&buffer), 0, nullptr);
    *last = GetLastError();
    if (n != 0 && buffer != nullptr) {
      // n is the length without the terminating NUL, so the system's text is copied exactly,
      // trailing line break included.
      text->assign(buffer, n);
      LocalFree(buffer);
      return true;
    }
  }
  return false;
}

// One row of the table below: a run-time error number, the resource string id of its text, and the
// text used when that resource cannot be loaded.
struct ErrnoText {
  int errnum;
  UINT id;
  const char* fallback;
};

const ErrnoText kErrnoTexts[] = {
    {2, 20310, "No such file or directory"},  {7, 20302, "Arg list too long"},
    {8, 20311, "Exec format error"},          {9, 20304, "Bad file number"},
    {10, 20300, "No child process"},          {11, 20301, "Resource temporarily unavailable"},
    {12, 20312, "Not enough core"},           {13, 20303, "Permission denied"},
    {17, 20307, "File already exists"},       {18, 20315, "Cross-device link"},
    {22, 20308, "Invalid argument"},          {24, 20309, "Too many open files"},
    {28, 20313, "No space left on device"},   {33, 20306, "Math argument"},
    {34, 20314, "Result too large"},          {36, 20305, "Locking violation"},
    {42, 20316, "Illegel sequence of bytes"},
};

}  // namespace

QesExceptSys::QesExceptSys(DWORD systemError, const QesErrPos& pos, const StrVector& args,
                           const char* info)
    : QesExceptBaseArg(int(systemError), pos, args, info) {}

QesExceptSys::~QesExceptSys() = default;

const char* QesExceptSys::GetErrorText(const std::string& language) const {
  DWORD code = DWORD(GetCode());
  std::string text;
  DWORD last = 0;
  bool found = FormatSystemText(code, LanguageIdFor(language), &text, &last);
  // The note on the original code is added once, however often the text is read.
  const std::string note = "Original error code: " + ToText(long(code), 10);
  // When the lookup failed with an error other than the code itself, the text of that lookup error
  // is shown instead, and the original code is kept as an extra argument.
  if (!found && last != code) {
    found = FormatSystemText(last, 0, &text, &last);
    StrVector& args = GetArgs();
    bool noted = false;
    // All arguments are scanned, so repeated calls do not add the note again.
    for (const std::string& a : args) noted = noted || a == note;
    if (!noted) args.Add(note);
  }
  if (!found) {
    // last now holds the error of the most recent lookup, which may be the second one.
    if (last == code) {
      text = Printf2("System-error. Last ErrCode: %ld", long(code), 0);
    } else {
      text = Printf2("System-error. Last error code: %ld, original error code: %ld", long(last),
                     long(code));
      // Both numbers are now in the text itself, so the arguments, note included, are dropped.
      GetArgs().clear();
    }
  }
  SetText(text);
  return Text().c_str();
}

std::string GetSystemErrorText(DWORD code, const std::string& language) {
  std::string text;
  DWORD last = 0;
  if (FormatSystemText(code, LanguageIdFor(language), &text, &last)) return text;
  if (last == code) return Printf2("System-error. Last ErrCode: %ld", long(code), 0);
  // Describes the lookup's own error instead, in the default language, and appends the original
  // code: if code 1234 has no text and the lookup fails with an error whose text is T, the result
  // is T followed by " (1234)".
  std::string t = GetSystemErrorText(last, std::string());
  if (!t.empty()) return t + " (" + ToText(long(code), 10) + ")";
  return Printf2("System-error. Last error code: %ld, original error code: %ld", long(last),
                 long(code));
}

std::string ErrnoToText(int errnum) {
  UINT id = 20332;
  const char* fallback = "Unknown error";
  // The whole table is scanned; an error number not in it keeps the id and text for an unknown
  // error.
  for (const ErrnoText& e : kErrnoTexts) {
    if (e.errnum == errnum) {
      id = e.id;
      fallback = e.fallback;
    }
  }
  std::string text;
  // Any non-zero result of LoadStringText selects the built-in fallback text instead of the loaded
  // one.
  if (LoadStringText(id, nullptr, text, true) != 0) return fallback;
  return text;
}

std::string LastErrnoText(int* errOut) {
  // errno is read once, before another call can change it, and that value is both reported and
  // described.
  int err = errno;
  if (errOut != nullptr) *errOut = err;
  return ErrnoToText(err);
}

std::string ModuleName(HMODULE module, bool throwOnError) {
  char buffer[259];
  DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
  if (n == 0) {
    if (throwOnError)
      throw QesExceptSys(GetLastError(), QesErrPos(kModule, "NULL", 238), StrVector("ModuleName"),
                         nullptr);
    return std::string();
  }
  // The length is the smaller of n and the NUL-terminated length, so the string stays within the
  // characters copied.
  return std::string(buffer, std::min<size_t>(n, std::strlen(buffer)));
}

std::string ModuleNameByObject(const void* address, bool throwOnError) {
  HMODULE module = ModuleHandleByObject(address, throwOnError);
  if (module == nullptr) return std::string();
  return ModuleName(module, throwOnError);
}

HMODULE ModuleHandle(const std::string& name, bool throwOnError) {
  // An empty name asks for the handle of the process's executable file.
  HMODULE module = GetModuleHandleA(name.empty() ? nullptr : name.c_str());
  if (module == nullptr && throwOnError)
    throw QesExceptSys(GetLastError(), QesErrPos(kModule, "NULL", 257), StrVector(name), nullptr);
  return module;
}

HMODULE ModuleHandleByObject(const void* address, bool throwOnError) {
  // Its address lies inside the module holding this code, so a null address resolves to that
  // module.
  static const char self = 0;
  if (address == nullptr) address = &self;
  HMODULE module = nullptr;
  // UNCHANGED_REFCOUNT leaves the module's reference count as it is, so the caller does not
  // release this handle.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const char*>(address), &module)) {
    if (throwOnError)
      throw QesExceptSys(GetLastError(), QesErrPos(kModule, "NULL", 271),
                         StrVector("ModuleHandleByObject"), nullptr);
    return nullptr;
  }
  return module;
}

DWORD WaitForHandles(unsigned count, const HANDLE* handles, bool waitAll, DWORD milliseconds) {
  std::vector<HANDLE> present;
  // Null handles are dropped and the rest keep their order; an index in the result refers to this
  // shortened list, not to the caller's array.
  for (unsigned i = 0; i < count; ++i)
    if (handles[i] != nullptr) present.push_back(handles[i]);
  return WaitForMultipleObjects(DWORD(present.size()), present.data(), waitAll, milliseconds);
}

bool PumpMessages(HWND window, UINT filterMin, UINT filterMax) {
  bool handled = false;
  MSG msg;
  // Removes and dispatches every pending matching message without waiting; the result is true when
  // at least one was handled.
  while (PeekMessageA(&msg, window, filterMin, filterMax, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    handled = true;
  }
  return handled;
}

// A null window and a 0..0 filter take every message of the calling thread.
bool PumpMessages() { return PumpMessages(nullptr, 0, 0); }

// The emulated system belongs to the NT family.
bool IsWinNT() { return true; }
