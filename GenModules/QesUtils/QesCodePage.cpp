/*
 * Converts text between multibyte code pages and UTF-16 using the system's two-call conversion
 * routines. Each primitive first asks for the needed size (the -1 length makes the count include
 * the terminator), allocates exactly that, and then converts. ConvertCodePage chains a
 * multibyte-to-wide step and a wide-to-multibyte step, and falls back to a copy of the source. The
 * named UTF-8, ANSI and wide forms fix the code pages. The buffer and string forms wrap one
 * primitive and either take over or copy its new[] block.
 */
#include "QesUtils/QesCodePage.h"

#include <cstring>
#include <memory>

#include "Platform/codepage.h"
#include "Platform/last_error.h"
#include "QesUtils/QesBuf.h"
#include "QesUtils/QesWinUtils.h"

namespace {

const char kModule[] = "GenModules\\QesUtils\\QesWinUtils";

// With throwOnError the last system error is raised, tagged with the given number as its position;
// otherwise 0 is returned, which the primitives pass on as their failure result.
int Fail(bool throwOnError, int line) {
  if (throwOnError)
    throw QesExceptSys(GetLastError(), QesErrPos(kModule, "NULL", line), StrVector(), nullptr);
  return 0;
}

// The forms that hand a converted text to a string or a buffer share these.
bool TakeText(char* block, int count, std::string& out) {
  // The block is freed here whether or not it is used, because the string copies the text; a null
  // block (count 0) is released harmlessly.
  std::unique_ptr<char[]> owner(block);
  if (count == 0) return false;
  out.assign(block);
  return true;
}

// Unlike TakeText, the block itself moves into the buffer, terminator included, so its size is
// count bytes; on count 0 no block was produced and out keeps its content.
bool TakeBlock(char* block, int count, QesBuf& out) {
  if (count == 0) return false;
  out.Attach(block, unsigned(count));
  return true;
}

}  // namespace

// unique_ptr holds the block until the second call succeeds, so a failed call or a throw from Fail
// frees it; *out is null on every failure path. Example: "ab" measures 3 units, allocates 3
// char16_t and returns 3.
int MultiByteToWide(const char* text, UINT codePage, char16_t** out, bool throwOnError) {
  if (out == nullptr) return 0;
  *out = nullptr;
  const int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (size < 1) return Fail(throwOnError, 375);
  std::unique_ptr<char16_t[]> block(new char16_t[size_t(size)]);
  const int n = MultiByteToWideChar(codePage, 0, text, -1, block.get(), size);
  if (n < 1) return Fail(throwOnError, 375);
  *out = block.release();
  return n;
}

int WideToMultiByte(const char16_t* text, char** out, UINT codePage, bool throwOnError) {
  if (out == nullptr) return 0;
  *out = nullptr;
  // The result is in bytes of the target page, so one non-ASCII character can take several bytes.
  const int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size < 1) return Fail(throwOnError, 410);
  std::unique_ptr<char[]> block(new char[size_t(size)]);
  const int n = WideCharToMultiByte(codePage, 0, text, -1, block.get(), size, nullptr, nullptr);
  if (n < 1) return Fail(throwOnError, 410);
  *out = block.release();
  return n;
}

int ConvertCodePage(const char* text, UINT fromCodePage, char** out, UINT toCodePage,
                    bool throwOnError) {
  *out = nullptr;
  // A null text converts as the empty string.
  const char* source = text != nullptr ? text : "";
  DWORD error = 0;
  int result = 0;
  const int wideSize = MultiByteToWideChar(fromCodePage, 0, source, -1, nullptr, 0);
  // If measuring the source fails, error stays 0, so nothing is thrown even with throwOnError and
  // the source copy below is returned.
  if (wideSize >= 1) {
    std::unique_ptr<char16_t[]> wide(new char16_t[size_t(wideSize)]);
    MultiByteToWideChar(fromCodePage, 0, source, -1, wide.get(), wideSize);
    const int size =
        WideCharToMultiByte(toCodePage, 0, wide.get(), -1, nullptr, 0, nullptr, nullptr);
    if (size >= 1) {
      std::unique_ptr<char[]> block(new char[size_t(size)]);
      result =
          WideCharToMultiByte(toCodePage, 0, wide.get(), -1, block.get(), size, nullptr, nullptr);
      if (result >= 1)
        *out = block.release();
      else
        error = GetLastError();
    } else {
      error = GetLastError();
    }
  }
  // The error is raised only here, after the wide and target blocks have left scope and been
  // freed.
  if (error != 0 && throwOnError)
    throw QesExceptSys(error, QesErrPos(kModule, "NULL", 454), StrVector(), nullptr);
  // Every quiet failure ends here: the source is copied with its terminator, so "abc" gives a
  // 4-byte block and result 4, and callers always get a block unless something is thrown.
  if (*out == nullptr) {
    const size_t len = std::strlen(source);
    *out = new char[len + 1];
    std::memcpy(*out, source, len + 1);
    result = int(len + 1);
  }
  return result;
}

int Utf8ToAnsi(const char* text, char** out, bool throwOnError) {
  return ConvertCodePage(text, CP_UTF8, out, CP_ACP, throwOnError);
}

int AnsiToUtf8(const char* text, char** out, bool throwOnError) {
  return ConvertCodePage(text, CP_ACP, out, CP_UTF8, throwOnError);
}

bool Utf8ToAnsi(const char* text, QesBuf& out, bool throwOnError) {
  char* block = nullptr;
  const int n = Utf8ToAnsi(text, &block, throwOnError);
  return TakeBlock(block, n, out);
}

bool AnsiToUtf8(const char* text, QesBuf& out, bool throwOnError) {
  char* block = nullptr;
  const int n = AnsiToUtf8(text, &block, throwOnError);
  return TakeBlock(block, n, out);
}

bool Utf8ToAnsi(const std::string& text, std::string& out, bool throwOnError) {
  char* block = nullptr;
  const int n = Utf8ToAnsi(text.c_str(), &block, throwOnError);
  return TakeText(block, n, out);
}

bool AnsiToUtf8(const std::string& text, std::string& out, bool throwOnError) {
  char* block = nullptr;
  const int n = AnsiToUtf8(text.c_str(), &block, throwOnError);
  return TakeText(block, n, out);
}

// The bool is dropped; a quiet failure still yields text through ConvertCodePage's copy.
std::string Utf8ToAnsi(const std::string& text, bool throwOnError) {
  std::string out;
  Utf8ToAnsi(text, out, throwOnError);
  return out;
}

std::string AnsiToUtf8(const std::string& text, bool throwOnError) {
  std::string out;
  AnsiToUtf8(text, out, throwOnError);
  return out;
}

// These go straight to a primitive, so a failure gives 0 and no fallback copy.
int WideToAnsi(const char16_t* text, char** out, bool throwOnError) {
  return WideToMultiByte(text, out, CP_ACP, throwOnError);
}

int AnsiToWide(const char* text, char16_t** out, bool throwOnError) {
  return MultiByteToWide(text, CP_ACP, out, throwOnError);
}

bool WideToAnsi(const char16_t* text, QesBuf& out, bool throwOnError) {
  char* block = nullptr;
  const int n = WideToAnsi(text, &block, throwOnError);
  return TakeBlock(block, n, out);
}

bool AnsiToWide(const char* text, QesBuf& out, bool throwOnError) {
  char16_t* wide = nullptr;
  const int n = AnsiToWide(text, &wide, throwOnError);
  std::unique_ptr<char16_t[]> owner(wide);
  if (n == 0) return false;
  // The buffer releases a byte block, so the wide text moves into one.
  const unsigned size = unsigned(n) * sizeof(char16_t);
  char* block = new char[size];
  std::memcpy(block, wide, size);
  out.Attach(block, size);
  return true;
}

bool WideToAnsi(const std::u16string& text, std::string& out, bool throwOnError) {
  char* block = nullptr;
  const int n = WideToAnsi(text.c_str(), &block, throwOnError);
  return TakeText(block, n, out);
}

bool AnsiToWide(const std::string& text, std::u16string& out, bool throwOnError) {
  char16_t* wide = nullptr;
  const int n = AnsiToWide(text.c_str(), &wide, throwOnError);
  std::unique_ptr<char16_t[]> owner(wide);
  if (n == 0) return false;
  out.assign(wide);
  return true;
}

// A quiet failure returns an empty string.
std::string WideToAnsi(const std::u16string& text, bool throwOnError) {
  std::string out;
  WideToAnsi(text, out, throwOnError);
  return out;
}

std::u16string AnsiToWide(const std::string& text, bool throwOnError) {
  std::u16string out;
  AnsiToWide(text, out, throwOnError);
  return out;
}
