/*
 * Finds a locale id by name by enumerating the installed locales. The callback gets no context, so
 * it reads the name's parts from the one global critical_locale_data, which LocaleIdFromName fills
 * and clears under that object's lock. Results are cached by the exact text given. The item
 * readers call GetLocaleInfoA and either throw through Fail or return its Windows error.
 */
#include "QesUtils/QesLocale.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "Platform/last_error.h"
#include "QesUtils/QesStrFunc.h"
#include "QesUtils/QesWinUtils.h"

namespace qesutils {

critical_base_data::~critical_base_data() = default;

// The name is zeroed so that the strncpy in Split always leaves it terminated. Each part pointer
// is cleared, so a stale part from an earlier search is never matched.
void critical_locale_data::Reset() {
  foundLcid = 0;
  std::memset(name, 0, sizeof name);
  abbreviation = isoName = language = country = codePage = nullptr;
}

void critical_locale_data::Split(const char* text) {
  Reset();
  if (text == nullptr || text[0] == '\0') return;
  std::strncpy(name, text, sizeof name - 1);
  ToUpperInPlace(name);
  const size_t len = std::strlen(name);
  // "HUN" sets abbreviation and "HU" sets isoName. "hungarian_hungary.1250" becomes language
  // "HUNGARIAN", country "HUNGARY" and codePage "1250". A one-letter name sets no part.
  if (len == 3) {
    abbreviation = name;
  } else if (len == 2) {
    isoName = name;
  } else if (len >= 4) {
    language = name;
    // A leading "_" leaves no language, and a trailing "_" leaves no country.
    if (char* bar = std::strchr(name, '_')) {
      *bar = '\0';
      if (bar == name) language = nullptr;
      if (bar[1] != '\0') {
        country = bar + 1;
        if (char* dot = std::strchr(country, '.')) {
          *dot = '\0';
          codePage = dot + 1;
        }
      }
    } else if (char* dot = std::strchr(name, '.')) {
      *dot = '\0';
      if (dot == name) language = nullptr;
      codePage = dot + 1;
    }
  }
}

critical_locale_data& LocaleSearchState() {
  static critical_locale_data state;
  return state;
}

}  // namespace qesutils

namespace {

const char kModule[] = "GenModules\\QesUtils\\QesWinUtils";

// The cache keeps every result, 0 included, keyed by the text as given, so "hun" and "HUN" are
// cached separately.
std::map<std::string, LCID>& LocaleIdCache() {
  static std::map<std::string, LCID> cache;
  return cache;
}

// The item upper-cased, when it reads and fits in size - 1 characters.
bool ReadUpper(LCID id, LCTYPE item, char* buf, int size) {
  // GetLocaleInfoA fails when the item does not fit in size, so a longer item counts as no match.
  if (GetLocaleInfoA(id, item, buf, size) == 0) return false;
  ToUpperInPlace(buf);
  return true;
}

// The enumeration passes each id as hexadecimal text. Returning TRUE goes on to the next locale.
// For the short forms every locale is checked, and the last one that matches wins.
BOOL MatchLocale(char* idText) {
  qesutils::critical_locale_data& st = qesutils::LocaleSearchState();
  const LCID id = LCID(std::strtoul(idText, nullptr, 16));
  char buf[120];
  if (st.abbreviation != nullptr) {
    if (ReadUpper(id, LOCALE_SABBREVLANGNAME, buf, 4) && std::strcmp(buf, st.abbreviation) == 0)
      st.foundLcid = id;
    return TRUE;
  }
  if (st.isoName != nullptr) {
    if (ReadUpper(id, LOCALE_SISO639LANGNAME, buf, 3) && std::strcmp(buf, st.isoName) == 0)
      st.foundLcid = id;
    return TRUE;
  }
  // In the long form both the language and the country must match when they were given.
  if (st.language != nullptr &&
      !(ReadUpper(id, LOCALE_SENGLANGUAGE, buf, sizeof buf) && std::strcmp(buf, st.language) == 0))
    return TRUE;
  if (st.country != nullptr &&
      !(ReadUpper(id, LOCALE_SENGCOUNTRY, buf, sizeof buf) && std::strcmp(buf, st.country) == 0))
    return TRUE;
  if (st.foundLcid != 0) {
    st.foundLcid = 0;  // a second match: the name is ambiguous
    return FALSE;
  }
  st.foundLcid = id;
  return TRUE;
}

// The error is read first, before anything else can overwrite it, and the given line goes into the
// exception's position.
DWORD Fail(bool throwOnError, int line) {
  const DWORD error = GetLastError();
  if (throwOnError)
    throw QesExceptSys(error, QesErrPos(kModule, "NULL", line), StrVector(), nullptr);
  return error;
}

}  // namespace

LCID LocaleIdFromName(const char* name) {
  if (name == nullptr) return LOCALE_USER_DEFAULT;
  std::map<std::string, LCID>& cache = LocaleIdCache();
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;

  qesutils::critical_locale_data& st = qesutils::LocaleSearchState();
  // The lock covers the split, the enumeration and the reset, since MatchLocale reads the shared
  // state throughout.
  st.Enter();
  st.Split(name);
  EnumSystemLocalesA(MatchLocale, LCID_INSTALLED);
  const LCID id = st.foundLcid;
  st.Reset();
  st.Leave();

  cache.emplace(name, id);
  return id;
}

DWORD LocaleInfoString(LCID locale, LCTYPE item, std::string& out, bool throwOnError) {
  // The first call asks for the size, terminating NUL included; 0 or less means the item cannot be
  // read.
  const int size = GetLocaleInfoA(locale, item, nullptr, 0);
  if (size <= 0) return Fail(throwOnError, 662);
  std::string buf(size_t(size), '\0');
  if (GetLocaleInfoA(locale, item, &buf[0], size) == 0) return Fail(throwOnError, 672);
  // Assigning through c_str drops the terminating NUL that the buffer holds.
  out.assign(buf.c_str());
  return 0;
}

DWORD LocaleInfoChar(LCID locale, LCTYPE item, char* out, bool throwOnError) {
  char buf[2];
  // Two characters hold one character and its NUL.
  if (GetLocaleInfoA(locale, item, buf, sizeof buf) == 0) return Fail(throwOnError, 628);
  *out = buf[0];
  return 0;
}

DWORD LocaleInfoNumber(LCID locale, LCTYPE item, DWORD* out, bool throwOnError) {
  // With LOCALE_RETURN_NUMBER the value comes back as a binary DWORD, and memcpy moves it out of
  // the char buffer.
  char buf[sizeof(DWORD)];
  if (GetLocaleInfoA(locale, item | LOCALE_RETURN_NUMBER, buf, sizeof buf) == 0)
    return Fail(throwOnError, 644);
  std::memcpy(out, buf, sizeof buf);
  return 0;
}

std::string LocaleLanguageName(LCID locale, bool iso639, bool throwOnError) {
  std::string name;
  // Without throwOnError a failed read gives an empty name.
  if (LocaleInfoString(locale, iso639 ? LOCALE_SISO639LANGNAME : LOCALE_SABBREVLANGNAME, name,
                       throwOnError) != 0)
    return std::string();
  return name;
}
