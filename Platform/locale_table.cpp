/*
 * Answers Windows locale queries from fixed tables for four locales. GetLocaleInfoA resolves the
 * LCID, mapping the default and neutral ids to the locale named by LC_ALL, LC_MESSAGES or LANG. It
 * then looks the item up in that locale, then along its base chain, then among the items every
 * locale shares. Text comes back as a NUL-terminated copy, and with LOCALE_RETURN_NUMBER a numeric
 * item comes back as a parsed DWORD. EnumSystemLocalesA, the default-locale getters and
 * IsValidLocale read the same kLocales table. Failures set the thread's last error and return zero
 * or FALSE.
 */
#include "Platform/locale_table.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/last_error.h"

// The locale facts below are written from the conventions of each country;
// the language and country names (LOCALE_SLANGUAGE, LOCALE_SCOUNTRY) are
// given as an English user interface shows them.

namespace {

// One locale fact: the LCTYPE it answers and its text as GetLocaleInfoA returns it. Numeric items
// are stored as text as well and are parsed only when LOCALE_RETURN_NUMBER asks for them.
struct Item {
  LCTYPE type;
  const char* text;
};

// Items every locale of the table shares.
const Item kCommonItems[] = {
    {LOCALE_SNATIVEDIGITS, "0123456789"},
    {LOCALE_ICALENDARTYPE, "1"},
    {LOCALE_ICENTURY, "1"},
    {LOCALE_SMONTHNAME13, ""},
    {LOCALE_SABBREVMONTHNAME13, ""},
    {LOCALE_IPOSSIGNPOSN, "3"},
    {LOCALE_INEGSIGNPOSN, "0"},
};

// Items may appear in any order because FindItem scans linearly; a type listed twice only ever
// returns its first entry. LOCALE_ILANGUAGE and LOCALE_IDEFAULTLANGUAGE hold hexadecimal text, and
// every other numeric item holds decimal text, matching the base GetLocaleInfoA picks when it
// parses them.
const Item kHungarian[] = {
    {LOCALE_ILANGUAGE, "040e"},
    {LOCALE_IDEFAULTLANGUAGE, "040e"},
    {LOCALE_SLANGUAGE, "Hungarian"},
    {LOCALE_SENGLANGUAGE, "Hungarian"},
    {LOCALE_SNATIVELANGNAME, "magyar"},
    {LOCALE_SABBREVLANGNAME, "HUN"},
    {LOCALE_SISO639LANGNAME, "hu"},
    {LOCALE_ICOUNTRY, "36"},
    {LOCALE_IDEFAULTCOUNTRY, "36"},
    {LOCALE_SCOUNTRY, "Hungary"},
    {LOCALE_SENGCOUNTRY, "Hungary"},
    {LOCALE_SNATIVECTRYNAME, "Magyarország"},
    {LOCALE_SABBREVCTRYNAME, "HUN"},
    {LOCALE_SISO3166CTRYNAME, "HU"},
    {LOCALE_IDEFAULTANSICODEPAGE, "1250"},
    {LOCALE_IDEFAULTCODEPAGE, "852"},
    {LOCALE_SLIST, ";"},
    {LOCALE_IMEASURE, "0"},
    {LOCALE_SDECIMAL, ","},
    {LOCALE_STHOUSAND, "\u00a0"},
    {LOCALE_SGROUPING, "3;0"},
    {LOCALE_IDIGITS, "2"},
    {LOCALE_ILZERO, "1"},
    {LOCALE_INEGNUMBER, "1"},
    {LOCALE_SCURRENCY, "Ft"},
    {LOCALE_SINTLSYMBOL, "HUF"},
    {LOCALE_SENGCURRNAME, "Hungarian Forint"},
    {LOCALE_SNATIVECURRNAME, "forint"},
    {LOCALE_SMONDECIMALSEP, ","},
    {LOCALE_SMONTHOUSANDSEP, "\u00a0"},
    {LOCALE_SMONGROUPING, "3;0"},
    {LOCALE_ICURRDIGITS, "2"},
    {LOCALE_IINTLCURRDIGITS, "2"},
    {LOCALE_ICURRENCY, "3"},
    {LOCALE_INEGCURR, "8"},
    {LOCALE_SPOSITIVESIGN, ""},
    {LOCALE_SNEGATIVESIGN, "-"},
    {LOCALE_IPOSSYMPRECEDES, "0"},
    {LOCALE_IPOSSEPBYSPACE, "1"},
    {LOCALE_INEGSYMPRECEDES, "0"},
    {LOCALE_INEGSEPBYSPACE, "1"},
    {LOCALE_SDATE, "."},
    {LOCALE_STIME, ":"},
    {LOCALE_SSHORTDATE, "yyyy. MM. dd."},
    {LOCALE_SLONGDATE, "yyyy. MMMM d."},
    {LOCALE_SYEARMONTH, "yyyy. MMMM"},
    {LOCALE_STIMEFORMAT, "H:mm:ss"},
    {LOCALE_IDATE, "2"},
    {LOCALE_ILDATE, "2"},
    {LOCALE_ITIME, "1"},
    {LOCALE_ITIMEMARKPOSN, "0"},
    {LOCALE_ITLZERO, "0"},
    {LOCALE_IDAYLZERO, "1"},
    {LOCALE_IMONLZERO, "1"},
    {LOCALE_S1159, "de."},
    {LOCALE_S2359, "du."},
    {LOCALE_IFIRSTDAYOFWEEK, "0"},
    {LOCALE_IFIRSTWEEKOFYEAR, "2"},
    {LOCALE_SDAYNAME1, "hétfő"},
    {LOCALE_SDAYNAME2, "kedd"},
    {LOCALE_SDAYNAME3, "szerda"},
    {LOCALE_SDAYNAME4, "csütörtök"},
    {LOCALE_SDAYNAME5, "péntek"},
    {LOCALE_SDAYNAME6, "szombat"},
    {LOCALE_SDAYNAME7, "vasárnap"},
    {LOCALE_SABBREVDAYNAME1, "H"},
    {LOCALE_SABBREVDAYNAME2, "K"},
    {LOCALE_SABBREVDAYNAME3, "Sze"},
    {LOCALE_SABBREVDAYNAME4, "Cs"},
    {LOCALE_SABBREVDAYNAME5, "P"},
    {LOCALE_SABBREVDAYNAME6, "Szo"},
    {LOCALE_SABBREVDAYNAME7, "V"},
    {LOCALE_SMONTHNAME1, "január"},
    {LOCALE_SMONTHNAME2, "február"},
    {LOCALE_SMONTHNAME3, "március"},
    {LOCALE_SMONTHNAME4, "április"},
    {LOCALE_SMONTHNAME5, "május"},
    {LOCALE_SMONTHNAME6, "június"},
    {LOCALE_SMONTHNAME7, "július"},
    {LOCALE_SMONTHNAME8, "augusztus"},
    {LOCALE_SMONTHNAME9, "szeptember"},
    {LOCALE_SMONTHNAME10, "október"},
    {LOCALE_SMONTHNAME11, "november"},
    {LOCALE_SMONTHNAME12, "december"},
    {LOCALE_SABBREVMONTHNAME1, "jan."},
    {LOCALE_SABBREVMONTHNAME2, "febr."},
    {LOCALE_SABBREVMONTHNAME3, "márc."},
    {LOCALE_SABBREVMONTHNAME4, "ápr."},
    {LOCALE_SABBREVMONTHNAME5, "máj."},
    {LOCALE_SABBREVMONTHNAME6, "jún."},
    {LOCALE_SABBREVMONTHNAME7, "júl."},
    {LOCALE_SABBREVMONTHNAME8, "aug."},
    {LOCALE_SABBREVMONTHNAME9, "szept."},
    {LOCALE_SABBREVMONTHNAME10, "okt."},
    {LOCALE_SABBREVMONTHNAME11, "nov."},
    {LOCALE_SABBREVMONTHNAME12, "dec."},
};

// A complete list, because en_GB uses it as its base. Removing an item here also changes what the
// UK locale returns for that item, unless kEnglishUk lists the item itself.
const Item kEnglishUs[] = {
    {LOCALE_ILANGUAGE, "0409"},
    {LOCALE_IDEFAULTLANGUAGE, "0409"},
    {LOCALE_SLANGUAGE, "English"},
    {LOCALE_SENGLANGUAGE, "English"},
    {LOCALE_SNATIVELANGNAME, "English"},
    {LOCALE_SABBREVLANGNAME, "ENU"},
    {LOCALE_SISO639LANGNAME, "en"},
    {LOCALE_ICOUNTRY, "1"},
    {LOCALE_IDEFAULTCOUNTRY, "1"},
    {LOCALE_SCOUNTRY, "United States"},
    {LOCALE_SENGCOUNTRY, "United States"},
    {LOCALE_SNATIVECTRYNAME, "United States"},
    {LOCALE_SABBREVCTRYNAME, "USA"},
    {LOCALE_SISO3166CTRYNAME, "US"},
    {LOCALE_IDEFAULTANSICODEPAGE, "1252"},
    {LOCALE_IDEFAULTCODEPAGE, "437"},
    {LOCALE_SLIST, ","},
    {LOCALE_IMEASURE, "1"},
    {LOCALE_SDECIMAL, "."},
    {LOCALE_STHOUSAND, ","},
    {LOCALE_SGROUPING, "3;0"},
    {LOCALE_IDIGITS, "2"},
    {LOCALE_ILZERO, "1"},
    {LOCALE_INEGNUMBER, "1"},
    {LOCALE_SCURRENCY, "$"},
    {LOCALE_SINTLSYMBOL, "USD"},
    {LOCALE_SENGCURRNAME, "US Dollar"},
    {LOCALE_SNATIVECURRNAME, "US Dollar"},
    {LOCALE_SMONDECIMALSEP, "."},
    {LOCALE_SMONTHOUSANDSEP, ","},
    {LOCALE_SMONGROUPING, "3;0"},
    {LOCALE_ICURRDIGITS, "2"},
    {LOCALE_IINTLCURRDIGITS, "2"},
    {LOCALE_ICURRENCY, "0"},
    {LOCALE_INEGCURR, "0"},
    {LOCALE_SPOSITIVESIGN, ""},
    {LOCALE_SNEGATIVESIGN, "-"},
    {LOCALE_IPOSSYMPRECEDES, "1"},
    {LOCALE_IPOSSEPBYSPACE, "0"},
    {LOCALE_INEGSYMPRECEDES, "1"},
    {LOCALE_INEGSEPBYSPACE, "0"},
    {LOCALE_SDATE, "/"},
    {LOCALE_STIME, ":"},
    {LOCALE_SSHORTDATE, "M/d/yyyy"},
    {LOCALE_SLONGDATE, "dddd, MMMM d, yyyy"},
    {LOCALE_SYEARMONTH, "MMMM yyyy"},
    {LOCALE_STIMEFORMAT, "h:mm:ss tt"},
    {LOCALE_IDATE, "0"},
    {LOCALE_ILDATE, "0"},
    {LOCALE_ITIME, "0"},
    {LOCALE_ITIMEMARKPOSN, "0"},
    {LOCALE_ITLZERO, "0"},
    {LOCALE_IDAYLZERO, "0"},
    {LOCALE_IMONLZERO, "0"},
    {LOCALE_S1159, "AM"},
    {LOCALE_S2359, "PM"},
    {LOCALE_IFIRSTDAYOFWEEK, "6"},
    {LOCALE_IFIRSTWEEKOFYEAR, "0"},
    {LOCALE_SDAYNAME1, "Monday"},
    {LOCALE_SDAYNAME2, "Tuesday"},
    {LOCALE_SDAYNAME3, "Wednesday"},
    {LOCALE_SDAYNAME4, "Thursday"},
    {LOCALE_SDAYNAME5, "Friday"},
    {LOCALE_SDAYNAME6, "Saturday"},
    {LOCALE_SDAYNAME7, "Sunday"},
    {LOCALE_SABBREVDAYNAME1, "Mon"},
    {LOCALE_SABBREVDAYNAME2, "Tue"},
    {LOCALE_SABBREVDAYNAME3, "Wed"},
    {LOCALE_SABBREVDAYNAME4, "Thu"},
    {LOCALE_SABBREVDAYNAME5, "Fri"},
    {LOCALE_SABBREVDAYNAME6, "Sat"},
    {LOCALE_SABBREVDAYNAME7, "Sun"},
    {LOCALE_SMONTHNAME1, "January"},
    {LOCALE_SMONTHNAME2, "February"},
    {LOCALE_SMONTHNAME3, "March"},
    {LOCALE_SMONTHNAME4, "April"},
    {LOCALE_SMONTHNAME5, "May"},
    {LOCALE_SMONTHNAME6, "June"},
    {LOCALE_SMONTHNAME7, "July"},
    {LOCALE_SMONTHNAME8, "August"},
    {LOCALE_SMONTHNAME9, "September"},
    {LOCALE_SMONTHNAME10, "October"},
    {LOCALE_SMONTHNAME11, "November"},
    {LOCALE_SMONTHNAME12, "December"},
    {LOCALE_SABBREVMONTHNAME1, "Jan"},
    {LOCALE_SABBREVMONTHNAME2, "Feb"},
    {LOCALE_SABBREVMONTHNAME3, "Mar"},
    {LOCALE_SABBREVMONTHNAME4, "Apr"},
    {LOCALE_SABBREVMONTHNAME5, "May"},
    {LOCALE_SABBREVMONTHNAME6, "Jun"},
    {LOCALE_SABBREVMONTHNAME7, "Jul"},
    {LOCALE_SABBREVMONTHNAME8, "Aug"},
    {LOCALE_SABBREVMONTHNAME9, "Sep"},
    {LOCALE_SABBREVMONTHNAME10, "Oct"},
    {LOCALE_SABBREVMONTHNAME11, "Nov"},
    {LOCALE_SABBREVMONTHNAME12, "Dec"},
};

// Shares the English names with English US; only what differs is listed,
// and the lookup falls through to kEnglishUs for the rest.
const Item kEnglishUk[] = {
    {LOCALE_ILANGUAGE, "0809"},
    {LOCALE_IDEFAULTLANGUAGE, "0809"},
    {LOCALE_SABBREVLANGNAME, "ENG"},
    {LOCALE_ICOUNTRY, "44"},
    {LOCALE_IDEFAULTCOUNTRY, "44"},
    {LOCALE_SCOUNTRY, "United Kingdom"},
    {LOCALE_SENGCOUNTRY, "United Kingdom"},
    {LOCALE_SNATIVECTRYNAME, "United Kingdom"},
    {LOCALE_SABBREVCTRYNAME, "GBR"},
    {LOCALE_SISO3166CTRYNAME, "GB"},
    {LOCALE_IDEFAULTCODEPAGE, "850"},
    {LOCALE_IMEASURE, "0"},
    {LOCALE_SCURRENCY, "?"},  // the pound sign has no CP1250 byte
    {LOCALE_SINTLSYMBOL, "GBP"},
    {LOCALE_SENGCURRNAME, "UK Pound Sterling"},
    {LOCALE_SNATIVECURRNAME, "Pound Sterling"},
    {LOCALE_INEGCURR, "1"},
    {LOCALE_SDATE, "/"},
    {LOCALE_SSHORTDATE, "dd/MM/yyyy"},
    {LOCALE_SLONGDATE, "dd MMMM yyyy"},
    {LOCALE_STIMEFORMAT, "HH:mm:ss"},
    {LOCALE_IDATE, "1"},
    {LOCALE_ILDATE, "1"},
    {LOCALE_ITIME, "1"},
    {LOCALE_ITLZERO, "1"},
    {LOCALE_IDAYLZERO, "1"},
    {LOCALE_IMONLZERO, "1"},
    {LOCALE_S1159, "AM"},
    {LOCALE_S2359, "PM"},
    {LOCALE_IFIRSTDAYOFWEEK, "0"},
    {LOCALE_IFIRSTWEEKOFYEAR, "2"},
};

// A complete list with no base. The empty AM/PM designators are real entries, so asking for them
// returns a one-byte empty string rather than failing.
const Item kGerman[] = {
    {LOCALE_ILANGUAGE, "0407"},
    {LOCALE_IDEFAULTLANGUAGE, "0407"},
    {LOCALE_SLANGUAGE, "German"},
    {LOCALE_SENGLANGUAGE, "German"},
    {LOCALE_SNATIVELANGNAME, "Deutsch"},
    {LOCALE_SABBREVLANGNAME, "DEU"},
    {LOCALE_SISO639LANGNAME, "de"},
    {LOCALE_ICOUNTRY, "49"},
    {LOCALE_IDEFAULTCOUNTRY, "49"},
    {LOCALE_SCOUNTRY, "Germany"},
    {LOCALE_SENGCOUNTRY, "Germany"},
    {LOCALE_SNATIVECTRYNAME, "Deutschland"},
    {LOCALE_SABBREVCTRYNAME, "DEU"},
    {LOCALE_SISO3166CTRYNAME, "DE"},
    {LOCALE_IDEFAULTANSICODEPAGE, "1252"},
    {LOCALE_IDEFAULTCODEPAGE, "850"},
    {LOCALE_SLIST, ";"},
    {LOCALE_IMEASURE, "0"},
    {LOCALE_SDECIMAL, ","},
    {LOCALE_STHOUSAND, "."},
    {LOCALE_SGROUPING, "3;0"},
    {LOCALE_IDIGITS, "2"},
    {LOCALE_ILZERO, "1"},
    {LOCALE_INEGNUMBER, "1"},
    {LOCALE_SCURRENCY, "€"},
    {LOCALE_SINTLSYMBOL, "EUR"},
    {LOCALE_SENGCURRNAME, "Euro"},
    {LOCALE_SNATIVECURRNAME, "Euro"},
    {LOCALE_SMONDECIMALSEP, ","},
    {LOCALE_SMONTHOUSANDSEP, "."},
    {LOCALE_SMONGROUPING, "3;0"},
    {LOCALE_ICURRDIGITS, "2"},
    {LOCALE_IINTLCURRDIGITS, "2"},
    {LOCALE_ICURRENCY, "3"},
    {LOCALE_INEGCURR, "8"},
    {LOCALE_SPOSITIVESIGN, ""},
    {LOCALE_SNEGATIVESIGN, "-"},
    {LOCALE_IPOSSYMPRECEDES, "0"},
    {LOCALE_IPOSSEPBYSPACE, "1"},
    {LOCALE_INEGSYMPRECEDES, "0"},
    {LOCALE_INEGSEPBYSPACE, "1"},
    {LOCALE_SDATE, "."},
    {LOCALE_STIME, ":"},
    {LOCALE_SSHORTDATE, "dd.MM.yyyy"},
    {LOCALE_SLONGDATE, "dddd, d. MMMM yyyy"},
    {LOCALE_SYEARMONTH, "MMMM yyyy"},
    {LOCALE_STIMEFORMAT, "HH:mm:ss"},
    {LOCALE_IDATE, "1"},
    {LOCALE_ILDATE, "1"},
    {LOCALE_ITIME, "1"},
    {LOCALE_ITIMEMARKPOSN, "0"},
    {LOCALE_ITLZERO, "1"},
    {LOCALE_IDAYLZERO, "1"},
    {LOCALE_IMONLZERO, "1"},
    {LOCALE_S1159, ""},
    {LOCALE_S2359, ""},
    {LOCALE_IFIRSTDAYOFWEEK, "0"},
    {LOCALE_IFIRSTWEEKOFYEAR, "2"},
    {LOCALE_SDAYNAME1, "Montag"},
    {LOCALE_SDAYNAME2, "Dienstag"},
    {LOCALE_SDAYNAME3, "Mittwoch"},
    {LOCALE_SDAYNAME4, "Donnerstag"},
    {LOCALE_SDAYNAME5, "Freitag"},
    {LOCALE_SDAYNAME6, "Samstag"},
    {LOCALE_SDAYNAME7, "Sonntag"},
    {LOCALE_SABBREVDAYNAME1, "Mo"},
    {LOCALE_SABBREVDAYNAME2, "Di"},
    {LOCALE_SABBREVDAYNAME3, "Mi"},
    {LOCALE_SABBREVDAYNAME4, "Do"},
    {LOCALE_SABBREVDAYNAME5, "Fr"},
    {LOCALE_SABBREVDAYNAME6, "Sa"},
    {LOCALE_SABBREVDAYNAME7, "So"},
    {LOCALE_SMONTHNAME1, "Januar"},
    {LOCALE_SMONTHNAME2, "Februar"},
    {LOCALE_SMONTHNAME3, "März"},
    {LOCALE_SMONTHNAME4, "April"},
    {LOCALE_SMONTHNAME5, "Mai"},
    {LOCALE_SMONTHNAME6, "Juni"},
    {LOCALE_SMONTHNAME7, "Juli"},
    {LOCALE_SMONTHNAME8, "August"},
    {LOCALE_SMONTHNAME9, "September"},
    {LOCALE_SMONTHNAME10, "Oktober"},
    {LOCALE_SMONTHNAME11, "November"},
    {LOCALE_SMONTHNAME12, "Dezember"},
    {LOCALE_SABBREVMONTHNAME1, "Jan"},
    {LOCALE_SABBREVMONTHNAME2, "Feb"},
    {LOCALE_SABBREVMONTHNAME3, "Mrz"},
    {LOCALE_SABBREVMONTHNAME4, "Apr"},
    {LOCALE_SABBREVMONTHNAME5, "Mai"},
    {LOCALE_SABBREVMONTHNAME6, "Jun"},
    {LOCALE_SABBREVMONTHNAME7, "Jul"},
    {LOCALE_SABBREVMONTHNAME8, "Aug"},
    {LOCALE_SABBREVMONTHNAME9, "Sep"},
    {LOCALE_SABBREVMONTHNAME10, "Okt"},
    {LOCALE_SABBREVMONTHNAME11, "Nov"},
    {LOCALE_SABBREVMONTHNAME12, "Dez"},
};

// One row of the locale table: the LCID callers pass, the name matched against environment values,
// the item array with its length, and an optional base whose items are searched after this row's
// own.
struct Locale {
  LCID id;
  const char* posixName;  // language_COUNTRY of the environment variables
  const Item* items;
  // Must equal the length of items; every row fills it with Count so the two cannot drift apart.
  size_t count;
  const Locale* base;  // consulted for items this locale does not list
};

// Element count of an Item array, deduced from the array's type at compile time.
template <size_t N>
constexpr size_t Count(const Item (&)[N]) {
  return N;
}

// Named on its own so the en_GB row can point at it as its base. kLocales holds a copy of this
// row, and both the copy and the original refer to the same kEnglishUs array.
const Locale kEnglishUsLocale = {LCID_ENGLISH_US, "en_US", kEnglishUs, Count(kEnglishUs), nullptr};

// Enumeration order: ascending ids, as Windows lists them.
const Locale kLocales[] = {
    {LCID_GERMAN_GERMANY, "de_DE", kGerman, Count(kGerman), nullptr},
    kEnglishUsLocale,
    {LCID_HUNGARIAN, "hu_HU", kHungarian, Count(kHungarian), nullptr},
    {LCID_ENGLISH_UK, "en_GB", kEnglishUk, Count(kEnglishUk), &kEnglishUsLocale},
};

// Linear search for an exact LCID. Callers pass the id after Resolve, so the sort-id bits are
// already gone. A null result means the locale is not in the table.
const Locale* FindLocale(LCID id) {
  for (const Locale& l : kLocales)
    if (l.id == id) return &l;
  return nullptr;
}

// Searches the locale, then each base in turn, then kCommonItems, so a locale overrides its base
// and both override the shared items. For en_GB, LOCALE_SCURRENCY comes from kEnglishUk,
// LOCALE_SDECIMAL comes from kEnglishUs as ".", and LOCALE_ICENTURY comes from kCommonItems as
// "1". A null result means no table holds the type.
const char* FindItem(const Locale* locale, LCTYPE type) {
  for (; locale != nullptr; locale = locale->base)
    for (size_t i = 0; i < locale->count; ++i)
      if (locale->items[i].type == type) return locale->items[i].text;
  for (const Item& item : kCommonItems)
    if (item.type == type) return item.text;
  return nullptr;
}

// The only item types GetLocaleInfoA accepts together with LOCALE_RETURN_NUMBER. Any other type
// asked for as a number fails with ERROR_INVALID_FLAGS, even when its text happens to be all
// digits.
bool IsNumericItem(LCTYPE type) {
  switch (type) {
    case LOCALE_ILANGUAGE:
    case LOCALE_ICOUNTRY:
    case LOCALE_IDEFAULTLANGUAGE:
    case LOCALE_IDEFAULTCOUNTRY:
    case LOCALE_IDEFAULTCODEPAGE:
    case LOCALE_IMEASURE:
    case LOCALE_IDIGITS:
    case LOCALE_ILZERO:
    case LOCALE_ICURRDIGITS:
    case LOCALE_IINTLCURRDIGITS:
    case LOCALE_ICURRENCY:
    case LOCALE_INEGCURR:
    case LOCALE_IDATE:
    case LOCALE_ILDATE:
    case LOCALE_ITIME:
    case LOCALE_ICENTURY:
    case LOCALE_ITLZERO:
    case LOCALE_IDAYLZERO:
    case LOCALE_IMONLZERO:
    case LOCALE_IPOSSIGNPOSN:
    case LOCALE_INEGSIGNPOSN:
    case LOCALE_IPOSSYMPRECEDES:
    case LOCALE_IPOSSEPBYSPACE:
    case LOCALE_INEGSYMPRECEDES:
    case LOCALE_INEGSEPBYSPACE:
    case LOCALE_IDEFAULTANSICODEPAGE:
    case LOCALE_ITIMEMARKPOSN:
    case LOCALE_ICALENDARTYPE:
    case LOCALE_IFIRSTDAYOFWEEK:
    case LOCALE_IFIRSTWEEKOFYEAR:
    case LOCALE_INEGNUMBER: return true;
    default: return false;
  }
}

// The table entry an environment value such as "hu_HU.UTF-8" names.
const Locale* LocaleOfEnvValue(const std::string& value) {
  // Drops a codeset or modifier suffix, so "hu_HU.UTF-8" and "hu_HU@euro" both become "hu_HU".
  std::string name = value.substr(0, value.find_first_of(".@"));
  for (const Locale& l : kLocales)
    if (name == l.posixName) return &l;
  // When no name matches exactly, the first locale of the same language in kLocales order is used.
  // "en_AU" gives en_US because en_US comes before en_GB. A name without '_', such as "de", is
  // taken whole as the language. "C" and "POSIX" match nothing and yield null.
  std::string language = name.substr(0, name.find('_'));
  // An empty language, as from ".UTF-8" or "_US", is rejected outright instead of being tried as a
  // zero-length prefix.
  if (language.empty()) return nullptr;
  // The character after the prefix must be '_', so a language such as "e" cannot match "en_US"
  // through a shorter prefix.
  for (const Locale& l : kLocales)
    if (std::strncmp(l.posixName, language.c_str(), language.size()) == 0 &&
        l.posixName[language.size()] == '_')
      return &l;
  return nullptr;
}

// The first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty decides alone; later
// variables are not read even if that value names no table locale. That case, and the case where
// no variable is set, both give Hungarian. The result is therefore always an id present in
// kLocales.
LCID DefaultLocale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value == nullptr || value[0] == '\0') continue;
    const Locale* l = LocaleOfEnvValue(value);
    return l != nullptr ? l->id : LCID_HUNGARIAN;
  }
  return LCID_HUNGARIAN;
}

// Drops everything above the low 16 bits, so an id carrying a sort id finds the same row as the
// plain id. The default and neutral ids are then replaced by the environment's locale.
LCID Resolve(LCID id) {
  id &= 0xFFFF;  // the sort id does not change any item of the table
  if (id == LOCALE_NEUTRAL || id == LOCALE_USER_DEFAULT || id == LOCALE_SYSTEM_DEFAULT)
    return DefaultLocale();
  return id;
}

}  // namespace

// Returns the number of bytes written, or the size needed when cch is 0: strlen plus one for text,
// or sizeof(DWORD) for a number. For en_US, LOCALE_SCURRENCY needs 2 bytes, "$" and its
// terminator. With LOCALE_RETURN_NUMBER, LOCALE_ILANGUAGE "040e" is parsed in base 16 to 1038, and
// Hungarian LOCALE_ICOUNTRY "36" is parsed in base 10 to 36.
int GetLocaleInfoA(LCID locale, LCTYPE item, char* data, int cch) {
  const Locale* l = FindLocale(Resolve(locale));
  // A negative cch, or a null buffer with room claimed, is rejected like an unknown locale. A null
  // buffer with cch 0 is the size query.
  if (l == nullptr || cch < 0 || (data == nullptr && cch > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool asNumber = (item & LOCALE_RETURN_NUMBER) != 0;
  // LOCALE_NOUSEROVERRIDE and LOCALE_USE_CP_ACP change nothing, because the table has no user
  // overrides. They are masked off together with the number flag, leaving the bare item type for
  // the lookup.
  const LCTYPE type = item & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
  const char* text = FindItem(l, type);
  // An item that no table holds and a text item asked for as a number both report
  // ERROR_INVALID_FLAGS.
  if (text == nullptr || (asNumber && !IsNumericItem(type))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (asNumber) {
    const int base = (type == LOCALE_ILANGUAGE || type == LOCALE_IDEFAULTLANGUAGE) ? 16 : 10;
    // strtoul stops at the first character that is not a digit in the base, so text without
    // leading digits parses as 0.
    const DWORD value = DWORD(std::strtoul(text, nullptr, base));
    if (cch == 0) return int(sizeof value);
    // A buffer smaller than a DWORD fails rather than receiving part of the value.
    if (cch < int(sizeof value)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    // Copied byte by byte because data need not be aligned for a DWORD.
    std::memcpy(data, &value, sizeof value);
    return int(sizeof value);
  }
  // The terminator is part of the count, so an empty item such as LOCALE_SPOSITIVESIGN still needs
  // and returns 1.
  const int size = int(std::strlen(text)) + 1;
  if (cch == 0) return size;
  // Text that does not fit is not cut short: nothing is written and the call fails.
  if (cch < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, text, size_t(size));
  return size;
}

// Calls proc with each table id, in kLocales order, as eight upper-case hex digits with the most
// significant first; an id of 0x1A2B is passed as "00001A2B". Both accepted flags give the same
// list. The call returns TRUE even when proc stops it early by returning FALSE.
BOOL EnumSystemLocalesA(LOCALE_ENUMPROCA proc, DWORD flags) {
  if (proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (flags != LCID_INSTALLED && flags != LCID_SUPPORTED) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  for (const Locale& l : kLocales) {
    // Eight digits plus the terminator. The buffer lives only for one callback, so proc must copy
    // the text to keep it.
    char text[9];
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) text[i] = kDigits[(l.id >> (28 - 4 * i)) & 0xF];
    text[8] = '\0';
    if (!proc(text)) break;
  }
  return TRUE;
}

// The user and system defaults are the same here. Both are read from the environment on each call,
// so changing LANG later changes the answer.
LCID GetUserDefaultLCID() { return DefaultLocale(); }
LCID GetSystemDefaultLCID() { return DefaultLocale(); }
LANGID GetUserDefaultLangID() { return LANGID(DefaultLocale()); }
LANGID GetSystemDefaultLangID() { return LANGID(DefaultLocale()); }

// The flags argument is ignored. Default and neutral ids are always valid, since Resolve maps them
// to a locale that DefaultLocale takes from the table. Other ids are valid only if listed once
// their sort-id bits are dropped.
bool IsValidLocale(LCID locale, DWORD) { return FindLocale(Resolve(locale)) != nullptr; }
