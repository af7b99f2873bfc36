/*
 * Checks that ResolveSystemLocale and SystemLocaleIsUtf8 judge locale names without changing the
 * process locale, which stays "C". A failed resolve, including one given nullptr, leaves the
 * output string as it was.
 */
#include "Platform/system_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(SystemLocale, NamesAreCheckedWithoutSwitchingTheProcessLocale) {
  std::string resolved = "unchanged";
  EXPECT_TRUE(ResolveSystemLocale("C", &resolved));
  EXPECT_EQ(resolved, "C");
  resolved = "unchanged";
  EXPECT_FALSE(ResolveSystemLocale("xx_NOWHERE.nothing", &resolved));
  EXPECT_FALSE(ResolveSystemLocale(nullptr, &resolved));
  EXPECT_EQ(resolved, "unchanged");

  EXPECT_TRUE(SystemLocaleIsUtf8("C.UTF-8"));
  EXPECT_FALSE(SystemLocaleIsUtf8("C"));
  EXPECT_FALSE(SystemLocaleIsUtf8("xx_NOWHERE.UTF-8"));
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

}  // namespace
