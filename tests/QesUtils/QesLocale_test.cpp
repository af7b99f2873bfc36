/*
 * Tests the lookup of locale ids by name and the reading of locale items. LocaleIdFromName matches
 * a name case-insensitively against the installed locales by three-letter abbreviation, two-letter
 * ISO name, or language and country with an optional code page. A name that matches no locale, or
 * more than one, gives 0. The search keeps its parts in a shared critical_locale_data: Split cuts
 * the name up, and its lock may be taken again by the same thread. The item readers return 0 or a
 * Windows error code, or throw a QesExceptSys that records the source position.
 */
#include "QesUtils/QesLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QesUtils/QesWinUtils.h"
#include "tests/Raised.h"

namespace {

// Language or country alone suffices when it picks out one locale, and the code page after the dot
// is not checked. HUNGARIAN_GERMANY fails because both parts must fit the same locale.
TEST(LocaleIdTest, NamesOfTheInstalledLocales) {
  struct Case {
    const char* name;
    LCID want;
  } cases[] = {
      {"HUN", 0x040E},
      {"hun", 0x040E},
      {"DEU", 0x0407},
      {"ENU", 0x0409},
      {"ENG", 0x0809},
      {"de", 0x0407},
      {"Hu", 0x040E},
      {"en", 0x0809},  // the last English locale enumerated
      {"HUNGARIAN_HUNGARY.1250", 0x040E},
      {"Hungarian", 0x040E},
      {"hungarian.852", 0x040E},
      {"english_united states", 0x0409},
      {"ENGLISH_UNITED KINGDOM.1252", 0x0809},
      {"ENGLISH", 0},  // two English locales: ambiguous
      {"", 0},         // every locale matches
      {"X", 0},
      {"_HUNGARY", 0x040E},
      {"HUNGARIAN_", 0x040E},
      {"FRA", 0},
      {"fr", 0},
      {"French_France", 0},
      {"HUNGARIAN_GERMANY", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LocaleIdFromName(c.name), c.want) << c.name;
  EXPECT_EQ(LocaleIdFromName(nullptr), LCID(0x400));
}

TEST(LocaleIdTest, SplitCutsTheNameIntoParts) {
  // Split upper-cases the name and cuts it at the underscore and at the dot; absent parts stay
  // null.
  qesutils::critical_locale_data st;
  st.Split("hungarian_hungary.1250");
  ASSERT_NE(st.language, nullptr);
  ASSERT_NE(st.country, nullptr);
  ASSERT_NE(st.codePage, nullptr);
  EXPECT_STREQ(st.language, "HUNGARIAN");
  EXPECT_STREQ(st.country, "HUNGARY");
  EXPECT_STREQ(st.codePage, "1250");
  EXPECT_EQ(st.abbreviation, nullptr);

  st.Split("german.1252");
  EXPECT_STREQ(st.language, "GERMAN");
  EXPECT_EQ(st.country, nullptr);
  EXPECT_STREQ(st.codePage, "1252");

  st.Split(".1250");
  EXPECT_EQ(st.language, nullptr);
  EXPECT_STREQ(st.codePage, "1250");

  // A name with neither separator is taken, by its length, as a three-letter abbreviation or a
  // two-letter ISO name, and the other field is cleared.
  st.Split("hun");
  EXPECT_STREQ(st.abbreviation, "HUN");
  st.Split("hu");
  EXPECT_STREQ(st.isoName, "HU");
  EXPECT_EQ(st.abbreviation, nullptr);

  const std::string longName(300, 'a');
  st.Split(longName.c_str());
  // The stored copy of the name is capped at 119 characters, so a 300-character name is cut.
  EXPECT_EQ(std::strlen(st.name), 119u);
  st.Reset();
  EXPECT_EQ(st.foundLcid, 0u);
  EXPECT_EQ(st.language, nullptr);
  EXPECT_EQ(st.name[0], '\0');
}

TEST(LocaleIdTest, TheLockIsReentrant) {
  // LocaleSearchState returns the one shared state. Entering twice and then looking up a name
  // shows that nested entries from one thread do not block.
  qesutils::critical_locale_data& st = qesutils::LocaleSearchState();
  st.Enter();
  st.Enter();
  // A lookup takes the same lock again on this thread.
  EXPECT_EQ(LocaleIdFromName("German_Germany"), 0x0407u);
  st.Leave();
  st.Leave();
}

TEST(LocaleInfoTest, ReadsItems) {
  std::string text = "old";
  // Each reader overwrites its output and returns 0 on success.
  EXPECT_EQ(LocaleInfoString(0x040E, LOCALE_SMONTHNAME8, text, true), 0u);
  EXPECT_EQ(text, "augusztus");
  char c = 0;
  EXPECT_EQ(LocaleInfoChar(0x0407, LOCALE_SDECIMAL, &c, true), 0u);
  EXPECT_EQ(c, ',');
  DWORD n = 0;
  EXPECT_EQ(LocaleInfoNumber(0x0409, LOCALE_IFIRSTDAYOFWEEK, &n, true), 0u);
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(LocaleLanguageName(0x040E, true, true), "hu");
  EXPECT_EQ(LocaleLanguageName(0x040E, false, true), "HUN");
}

TEST(LocaleInfoTest, FailuresCarryTheWindowsErrorAndLine) {
  char c = 'x';
  // The abbreviated language name is longer than one character, so the one-character reader fails
  // and leaves c unchanged.
  EXPECT_EQ(LocaleInfoChar(0x040E, LOCALE_SABBREVLANGNAME, &c, false),
            DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(c, 'x');
  struct Case {
    int line;
    std::function<void()> call;
  };
  std::string text;
  DWORD n;
  // Each throwing call must record the QesWinUtils line where its reader raises, with no
  // arguments.
  const Case cases[] = {
      {628, [&] { LocaleInfoChar(0x040E, LOCALE_SABBREVLANGNAME, &c, true); }},
      {662, [&] { LocaleInfoString(0x0411, LOCALE_SDECIMAL, text, true); }},
      {644, [&] { LocaleInfoNumber(0x040E, LOCALE_SDECIMAL, &n, true); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.line);
    const QesExceptSys e = Raised<QesExceptSys>([&] { k.call(); });
    EXPECT_EQ(e.GetPos().GetLine(), k.line);
    EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesUtils\\QesWinUtils");
    EXPECT_EQ(e.GetArgs().size(), 0u);
  }
  // For 0x0411 the string reader fails with ERROR_INVALID_PARAMETER, and the language name comes
  // back empty instead of raising.
  EXPECT_EQ(LocaleInfoString(0x0411, LOCALE_SDECIMAL, text, false), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(LocaleLanguageName(0x0411, true, false), "");
}

TEST(LocaleInfoTest, DefaultLocaleFollowsTheEnvironment) {
  // The user default follows LC_ALL at the time of the call, while the system default stays HUN
  // under the C locale. LC_ALL is unset at the end so later tests see no override.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(LocaleLanguageName(LOCALE_USER_DEFAULT, false, true), "DEU");
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(LocaleLanguageName(LOCALE_SYSTEM_DEFAULT, false, true), "HUN");
  unsetenv("LC_ALL");
}

}  // namespace
