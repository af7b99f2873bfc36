/*
 * Loads message texts by id, first from an in-memory table of texts per upper-case language name
 * and then from a module's string resources. LoadStringText reads one resource with LoadStringA,
 * and LoadResString chooses between the table and the resources. The GetResString overloads wrap
 * LoadResString and decide what a failure gives: a thrown QesExceptSys, the caller's default text,
 * or the system error text with its number. The table and the default language are function-local
 * statics that SetStringTable replaces together. GetDefaultLanguage fills the language from the
 * locale on first use.
 */
#include "QesUtils/QesResString.h"

#include <cstdio>
#include <vector>

#include "Platform/last_error.h"
#include "Platform/resources.h"
#include "QesUtils/QesNumFormat.h"
#include "QesUtils/QesStrFunc.h"
#include "QesUtils/QesWinUtils.h"

namespace {

const char kModule[] = "GenModules\\QesUtils\\QesUtils";

QesStringTable& MemoryTable() {
  static QesStringTable table;
  return table;
}

std::string& DefaultLanguage() {
  static std::string language;
  return language;
}

// Only these three "not found" codes make LoadResString retry in the executable; any other error
// is returned as it stands.
bool IsResourceMiss(DWORD err) {
  return err == ERROR_RESOURCE_TYPE_NOT_FOUND || err == ERROR_RESOURCE_NAME_NOT_FOUND ||
         err == ERROR_RESOURCE_LANG_NOT_FOUND;
}

// A '&' is dropped and the character after it is always kept, so "&File" gives "File" and "a&&b"
// gives "a&b"; a lone trailing '&' disappears.
std::string StripAmpersands(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (++i >= s.size()) break;
    }
    out += s[i];
  }
  return out;
}

}  // namespace

DWORD LoadStringText(UINT id, HINSTANCE module, std::string& out, bool stripAmpersands) {
  // The buffer grows by 256 per round. For a 300-character text, round 256 copies 255 characters
  // (size - 1), so it retries; round 512 copies 300 and returns.
  for (int size = 256;; size += 256) {
    std::vector<char> buffer(size_t(size), '\0');
    int n = LoadStringA(module, id, buffer.data(), size);
    // No characters copied counts as a failure: the thread's last error is returned and out keeps
    // its old value.
    if (n == 0) return GetLastError();
    if (n == size - 1) continue;  // may have been cut
    std::string text(buffer.data(), size_t(n));
    out = stripAmpersands ? StripAmpersands(text) : text;
    return 0;
  }
}

DWORD LoadResString(UINT id, HINSTANCE module, std::string& out, bool stripAmpersands,
                    const std::string& language) {
  // Table texts are returned as stored; stripAmpersands applies only to texts read from resources.
  const QesStringTable& table = MemoryTable();
  auto entry = table.find(id);
  if (entry != table.end()) {
    std::string lang = ToUpper(language);
    // An empty language skips the per-language lookup and goes straight to the default language's
    // entry.
    auto text = lang.empty() ? entry->second.end() : entry->second.find(lang);
    // The default language is looked up exactly as stored, without upper-casing; when neither
    // language has a text, the resources are tried.
    if (text == entry->second.end()) text = entry->second.find(GetDefaultLanguage());
    if (text != entry->second.end()) {
      out = text->second;
      return 0;
    }
  }
  DWORD err = LoadStringText(id, module, out, stripAmpersands);
  // The retry with a null module happens only when a module was given and the miss was a not-found
  // error.
  if (IsResourceMiss(err) && module != nullptr)
    err = LoadStringText(id, nullptr, out, stripAmpersands);
  return err;
}

std::string GetResString(UINT id, HINSTANCE module, bool throwOnError, bool stripAmpersands,
                         const std::string& language) {
  std::string text;
  DWORD err = LoadResString(id, module, text, stripAmpersands, language);
  // Without throwOnError a failure returns an empty string.
  if (err != 0 && throwOnError)
    throw QesExceptSys(err, QES_POS(kModule), StrVector().Add(static_cast<unsigned int>(id)),
                       nullptr);
  return text;
}

std::string GetResString(UINT id, const std::string& defaultText, HINSTANCE module,
                         bool throwOnError, bool stripAmpersands, const std::string& language) {
  std::string text;
  DWORD err = LoadResString(id, module, text, stripAmpersands, language);
  if (err == 0) return text;
  if (throwOnError) throw QesExceptSys(err, QES_POS(kModule), StrVector(), nullptr);
  if (!defaultText.empty()) return defaultText;
  // Error 123 with no default text yields the system's text for 123 followed by " (123)".
  std::string sys = GetSystemErrorText(err, GetDefaultLanguage());
  char number[16];
  std::snprintf(number, sizeof number, "%d", int(err));
  return sys + " (" + number + ")";
}

std::string GetResString(UINT id, const std::string& moduleName, bool throwOnError,
                         bool stripAmpersands, const std::string& language) {
  // The name is turned into a handle by ModuleHandle, and the handle overload does the rest.
  return GetResString(id, ModuleHandle(moduleName, false), throwOnError, stripAmpersands, language);
}

std::string GetResString(UINT id, const std::string& defaultText, const std::string& moduleName,
                         bool throwOnError, bool stripAmpersands, const std::string& language) {
  return GetResString(id, defaultText, ModuleHandle(moduleName, false), throwOnError,
                      stripAmpersands, language);
}

std::string GetResString(UINT id, const std::string& language, bool stripAmpersands,
                         bool throwOnError) {
  // A null module sends the lookup to the executable's resources.
  return GetResString(id, static_cast<HINSTANCE>(nullptr), throwOnError, stripAmpersands, language);
}

std::string GetResString(UINT id, const std::string& defaultText, const std::string& language,
                         bool stripAmpersands, bool throwOnError) {
  return GetResString(id, defaultText, static_cast<HINSTANCE>(nullptr), throwOnError,
                      stripAmpersands, language);
}

const std::string& GetDefaultLanguage() {
  std::string& language = DefaultLanguage();
  // The language is worked out again on every call while the stored value stays empty.
  if (language.empty()) language = GetLocaleName(true, false, false);
  return language;
}

// The language is stored as given. An empty one makes GetDefaultLanguage fall back to the locale
// again.
void SetStringTable(const std::string& language, const QesStringTable& texts) {
  DefaultLanguage() = language;
  MemoryTable() = texts;
}
