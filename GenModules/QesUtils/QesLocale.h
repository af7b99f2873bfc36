#ifndef QESUTILS_QESLOCALE_H_
#define QESUTILS_QESLOCALE_H_

// Locale ids by name, the library's one lock, and the readers of single
// locale items.

#include <mutex>
#include <string>

#include "Platform/locale_table.h"
#include "Platform/wintypes.h"

namespace qesutils {

// The library's lock: a recursive critical section, as on Windows.
class critical_base_data {
 public:
  critical_base_data() = default;
  critical_base_data(const critical_base_data&) = delete;
  critical_base_data& operator=(const critical_base_data&) = delete;
  virtual ~critical_base_data();

  void Enter() { section_.lock(); }
  void Leave() { section_.unlock(); }

 private:
  std::recursive_mutex section_;
};

// The state of one search of the installed locales by name. The
// enumeration callback gets no context, so the one instance is global and
// doubles as the lock that makes searches run one at a time.
class critical_locale_data : public critical_base_data {
 public:
  critical_locale_data() { Reset(); }

  void Reset();
  // Upper-cases the name into `name` and points the parts into it: a
  // three-letter abbreviation, a two-letter ISO 639 name, or
  // "LANGUAGE[_COUNTRY][.CODEPAGE]" in English.
  void Split(const char* text);

  LCID foundLcid;
  char name[120];
  char* abbreviation;
  char* isoName;
  char* language;
  char* country;
  char* codePage;
};

// The process-wide search state and lock.
critical_locale_data& LocaleSearchState();

}  // namespace qesutils

// 0x400 for null; 0 when no installed locale matches or a long name matches
// more than one. Results are cached by the exact text given.
LCID LocaleIdFromName(const char* name);

// Each returns 0 or the Windows error of the failed read.
DWORD LocaleInfoString(LCID locale, LCTYPE item, std::string& out, bool throwOnError);
// Fails with ERROR_INSUFFICIENT_BUFFER for an item longer than one character.
DWORD LocaleInfoChar(LCID locale, LCTYPE item, char* out, bool throwOnError);
DWORD LocaleInfoNumber(LCID locale, LCTYPE item, DWORD* out, bool throwOnError);
// "hu" with iso639, else "HUN"; empty on failure without throwOnError.
std::string LocaleLanguageName(LCID locale, bool iso639, bool throwOnError);

#endif  // QESUTILS_QESLOCALE_H_
