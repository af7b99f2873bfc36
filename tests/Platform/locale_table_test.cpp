/*
 * Checks a built-in locale table that knows four locales (0x0407, 0x0409, 0x040E, 0x0809): its
 * item strings, size queries, numeric items, errors, enumeration order, and the default locale
 * taken from the environment. Item turns a failed lookup into "<fail>", so a comparison shows the
 * failure. DefaultLocaleEnv sets LC_ALL and LANG for one case and removes them afterwards. The
 * enumeration callbacks write into a global vector, because they receive only the text.
 */
#include "Platform/locale_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/last_error.h"

namespace {

std::string Item(LCID id, LCTYPE type) {
  char buf[128];
  const int n = GetLocaleInfoA(id, type, buf, sizeof buf);
  // A return of 0 means failure, so an empty item (such as LOCALE_SMONTHNAME13) is not mistaken
  // for "<fail>".
  return n > 0 ? std::string(buf) : std::string("<fail>");
}

// Pins the default locale through the environment for one test.
class DefaultLocaleEnv {
 public:
  // LC_MESSAGES is always cleared so it cannot sway a case. A null value unsets its variable.
  explicit DefaultLocaleEnv(const char* lcAll, const char* lang = nullptr) {
    Set("LC_ALL", lcAll);
    Set("LC_MESSAGES", nullptr);
    Set("LANG", lang);
  }
  // Unsets all three, so later tests see none of them.
  ~DefaultLocaleEnv() {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
  }

 private:
  static void Set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
};

// Each test clears this before enumerating.
std::vector<std::string> g_enumerated;
BOOL Collect(char* text) {
  g_enumerated.push_back(text);
  return TRUE;
}
// Returning FALSE ends the enumeration after the first locale.
BOOL StopAtFirst(char* text) {
  g_enumerated.push_back(text);
  return FALSE;
}

// LOCALE_SMONTHNAME13 exists but is empty for 0x040E. 0x0809 takes day names from 0x0409.
TEST(LocaleTableTest, ItemsOfTheThreeLocales) {
  struct Case {
    LCID id;
    LCTYPE type;
    const char* want;
  } cases[] = {
      {0x040E, LOCALE_SABBREVLANGNAME, "HUN"},
      {0x040E, LOCALE_SISO639LANGNAME, "hu"},
      {0x040E, LOCALE_SENGLANGUAGE, "Hungarian"},
      {0x040E, LOCALE_SENGCOUNTRY, "Hungary"},
      {0x040E, LOCALE_SDECIMAL, ","},
      {0x040E, LOCALE_SSHORTDATE, "yyyy. MM. dd."},
      {0x040E, LOCALE_STIMEFORMAT, "H:mm:ss"},
      {0x040E, LOCALE_SDAYNAME1, "hétfő"},
      {0x040E, LOCALE_SDAYNAME4, "csütörtök"},
      {0x040E, LOCALE_SABBREVDAYNAME7, "V"},
      {0x040E, LOCALE_SMONTHNAME3, "március"},
      {0x040E, LOCALE_SABBREVMONTHNAME4, "ápr."},
      {0x040E, LOCALE_S1159, "de."},
      {0x040E, LOCALE_S2359, "du."},
      {0x040E, LOCALE_SMONTHNAME13, ""},
      {0x0409, LOCALE_SABBREVLANGNAME, "ENU"},
      {0x0409, LOCALE_SDECIMAL, "."},
      {0x0409, LOCALE_SSHORTDATE, "M/d/yyyy"},
      {0x0409, LOCALE_STIMEFORMAT, "h:mm:ss tt"},
      {0x0409, LOCALE_SDAYNAME7, "Sunday"},
      {0x0409, LOCALE_SABBREVMONTHNAME12, "Dec"},
      {0x0407, LOCALE_SABBREVLANGNAME, "DEU"},
      {0x0407, LOCALE_STHOUSAND, "."},
      {0x0407, LOCALE_SMONTHNAME3, "März"},
      {0x0407, LOCALE_SLONGDATE, "dddd, d. MMMM yyyy"},
      {0x0407, LOCALE_SCURRENCY, "€"},
      {0x0809, LOCALE_SABBREVLANGNAME, "ENG"},
      {0x0809, LOCALE_SDAYNAME1, "Monday"},  // shared with English US
      {0x0809, LOCALE_SSHORTDATE, "dd/MM/yyyy"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Item(c.id, c.type), c.want) << std::hex << c.id << " item " << c.type;
}

TEST(LocaleTableTest, EveryDateItemIsPresent) {
  std::vector<LCTYPE> items = {
      LOCALE_SDATE,         LOCALE_STIME,           LOCALE_SSHORTDATE,      LOCALE_SLONGDATE,
      LOCALE_SYEARMONTH,    LOCALE_STIMEFORMAT,     LOCALE_S1159,           LOCALE_S2359,
      LOCALE_ITIMEMARKPOSN, LOCALE_IFIRSTDAYOFWEEK, LOCALE_SDECIMAL,        LOCALE_STHOUSAND,
      LOCALE_SGROUPING,     LOCALE_SMONDECIMALSEP,  LOCALE_SMONTHOUSANDSEP, LOCALE_SMONGROUPING,
      LOCALE_SPOSITIVESIGN, LOCALE_SNEGATIVESIGN};
  // Every LCTYPE value from SDAYNAME1 to SABBREVMONTHNAME12 is added, one per step.
  for (LCTYPE t = LOCALE_SDAYNAME1; t <= LOCALE_SABBREVMONTHNAME12; ++t) items.push_back(t);
  for (LCID id : {0x0407u, 0x0409u, 0x040Eu, 0x0809u})
    for (LCTYPE t : items) EXPECT_GT(GetLocaleInfoA(id, t, nullptr, 0), 0) << id << " " << t;
}

TEST(LocaleTableTest, SizeQueryAndShortBuffer) {
  // The size 4 is "HUN" plus its terminator.
  EXPECT_EQ(GetLocaleInfoA(0x040E, LOCALE_SABBREVLANGNAME, nullptr, 0), 4);
  char buf[3];
  SetLastError(0);
  // A buffer too small for the item gives 0 and ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetLocaleInfoA(0x040E, LOCALE_SABBREVLANGNAME, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(LocaleTableTest, Failures) {
  char buf[16];
  // An unknown locale gives ERROR_INVALID_PARAMETER, while an unknown item, or a number asked of a
  // string item, gives ERROR_INVALID_FLAGS.
  EXPECT_EQ(GetLocaleInfoA(0x0411, LOCALE_SDECIMAL, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetLocaleInfoA(0x040E, 0x7777, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
  EXPECT_EQ(GetLocaleInfoA(0x040E, LOCALE_SDECIMAL | LOCALE_RETURN_NUMBER, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
  // A null buffer with a nonzero size is a parameter error.
  EXPECT_EQ(GetLocaleInfoA(0x040E, LOCALE_SDECIMAL, nullptr, 5), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(LocaleTableTest, ReturnNumber) {
  DWORD value = 99;
  // The number is stored as a DWORD in the buffer, and the call returns 4, the DWORD's size.
  EXPECT_EQ(GetLocaleInfoA(0x0409, LOCALE_IFIRSTDAYOFWEEK | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<char*>(&value), sizeof value),
            4);
  EXPECT_EQ(value, 6u);
  EXPECT_EQ(GetLocaleInfoA(0x040E, LOCALE_ILANGUAGE | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<char*>(&value), sizeof value),
            4);
  EXPECT_EQ(value, 0x040Eu);
  EXPECT_EQ(GetLocaleInfoA(0x040E, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<char*>(&value), sizeof value),
            4);
  EXPECT_EQ(value, 1250u);
}

TEST(LocaleTableTest, EnumeratesInstalledLocalesInIdOrder) {
  g_enumerated.clear();
  // The names are eight uppercase hex digits, in ascending id order.
  EXPECT_TRUE(EnumSystemLocalesA(Collect, LCID_INSTALLED));
  EXPECT_EQ(g_enumerated,
            (std::vector<std::string>{"00000407", "00000409", "0000040E", "00000809"}));
  g_enumerated.clear();
  // When the callback stops early, the call still returns TRUE.
  EXPECT_TRUE(EnumSystemLocalesA(StopAtFirst, LCID_SUPPORTED));
  EXPECT_EQ(g_enumerated.size(), 1u);
  EXPECT_FALSE(EnumSystemLocalesA(Collect, 0x10));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
  EXPECT_FALSE(EnumSystemLocalesA(nullptr, LCID_INSTALLED));
}

// LC_ALL wins over LANG, and an empty LC_ALL counts as unset. A country not in the table (de_AT)
// falls back to its language's locale. An unknown language, "C", or no setting at all gives
// 0x040E.
TEST(LocaleTableTest, DefaultFollowsTheEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lang;
    LCID want;
  } cases[] = {
      {"de_DE.UTF-8", nullptr, 0x0407}, {"en_US", "de_DE", 0x0409},
      {nullptr, "en_GB.UTF-8", 0x0809}, {"hu_HU", nullptr, 0x040E},
      {"C", "de_DE", 0x040E},           {"de_AT.UTF-8", nullptr, 0x0407},
      {"fr_FR", nullptr, 0x040E},       {"", "de_DE", 0x0407},
      {nullptr, nullptr, 0x040E},
  };
  for (const Case& c : cases) {
    DefaultLocaleEnv env(c.lcAll, c.lang);
    EXPECT_EQ(GetUserDefaultLCID(), c.want) << (c.lcAll ? c.lcAll : "-") << (c.lang ? c.lang : "-");
    EXPECT_EQ(GetSystemDefaultLCID(), c.want);
    // LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT both resolve to the chosen locale.
    EXPECT_EQ(Item(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME),
              Item(c.want, LOCALE_SISO3166CTRYNAME));
    EXPECT_EQ(Item(LOCALE_SYSTEM_DEFAULT, LOCALE_SDAYNAME1), Item(c.want, LOCALE_SDAYNAME1));
  }
}

TEST(LocaleTableTest, SortBitsAreIgnored) {
  // The bits above the low 16 are dropped, so 0x0001040E reads as 0x040E.
  EXPECT_EQ(Item(0x0001040E, LOCALE_SABBREVLANGNAME), "HUN");
  EXPECT_TRUE(IsValidLocale(0x0407, LCID_INSTALLED));
  EXPECT_FALSE(IsValidLocale(0x0411, LCID_INSTALLED));
}

}  // namespace
