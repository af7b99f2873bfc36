/*
 * Queries system locales through newlocale objects that are freed before returning.
 */
#include "Platform/system_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

bool ResolveSystemLocale(const char* name, std::string* resolved) {
  if (name == nullptr) return false;
  locale_t loc = newlocale(LC_ALL_MASK, name, locale_t(0));
  if (loc == locale_t(0)) return false;
  *resolved = nl_langinfo_l(_NL_LOCALE_NAME(LC_CTYPE), loc);
  freelocale(loc);
  return true;
}

bool SystemLocaleIsUtf8(const char* name) {
  // Only the character-type category is loaded, since only its codeset is read.
  locale_t loc = newlocale(LC_CTYPE_MASK, name, locale_t(0));
  if (loc == locale_t(0)) return false;
  const char* cs = nl_langinfo_l(CODESET, loc);
  // Both spellings of the UTF-8 codeset name count.
  bool utf8 = cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
  freelocale(loc);
  return utf8;
}
