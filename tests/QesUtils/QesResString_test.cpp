/*
 * Checks the resource-string loaders. LoadResString fills its out string and returns 0 or an error
 * code. GetResString turns a failed load into a given default, a system error text, an empty
 * string or an exception. SetStringTable installs in-memory texts that are looked up before
 * resources. That table is process state, so the last test installs an empty one again.
 */
#include "QesUtils/QesResString.h"
#include "QesUtils/QesExcept.h"

#include <gtest/gtest.h>

#include "Platform/module.h"

namespace {

TEST(LoadResString, StripsAmpersandsOnRequest) {
  std::string out;
  // The fourth argument asks for '&' marks to be removed; with false at 17 the stored "Rés&zletek"
  // comes back as it is.
  EXPECT_EQ(LoadResString(24049, nullptr, out, true, ""), 0u);
  EXPECT_EQ(out, "Sor:");
  EXPECT_EQ(LoadResString(24110, nullptr, out, true, ""), 0u);
  EXPECT_EQ(out, "Részletek");
  EXPECT_EQ(LoadResString(24110, nullptr, out, false, ""), 0u);
  EXPECT_EQ(out, "Rés&zletek");
}

TEST(LoadResString, AbsentBlockFailsAndKeepsOut) {
  std::string out = "unchanged";
  // On failure out keeps its old value, so a caller must check the returned code rather than the
  // string.
  EXPECT_EQ(LoadResString(22, nullptr, out, true, ""), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(out, "unchanged");
}

TEST(LoadResString, AnotherModuleFallsBackToTheExecutable) {
  HMODULE other = reinterpret_cast<HMODULE>(0x1234);
  std::string out;
  // Given an arbitrary handle, LoadResString still finds the text in the executable, while
  // LoadStringText at 32 reports failure for that module alone.
  EXPECT_EQ(LoadResString(24049, other, out, true, ""), 0u);
  EXPECT_EQ(out, "Sor:");
  EXPECT_EQ(LoadStringText(24049, other, out, true), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(GetResString, DefaultTextsAndFallbacks) {
  EXPECT_EQ(GetResString(24049, "line", static_cast<HINSTANCE>(nullptr), false, true, ""), "Sor:");
  EXPECT_EQ(GetResString(22, "dflt", static_cast<HINSTANCE>(nullptr), false, true, ""), "dflt");
  // With an empty default, the system text and the error number in parentheses are returned; the
  // overload without a default returns "" at 40 and throws at 41 when its third argument is true.
  EXPECT_EQ(GetResString(22, "", static_cast<HINSTANCE>(nullptr), false, true, ""),
            "The resource name cannot be found in the image file.\r\n (1814)");
  EXPECT_EQ(GetResString(22, static_cast<HINSTANCE>(nullptr), false, true, ""), "");
  EXPECT_THROW(GetResString(22, static_cast<HINSTANCE>(nullptr), true, true, ""), QesExceptBase);
  EXPECT_EQ(GetResString(24029, std::string("HUN"), true, false), "OK");
  EXPECT_EQ(GetResString(24049, "x", std::string(""), false, true, ""), "Sor:");
}

TEST(SetStringTable, InMemoryTextsComeFirst) {
  QesStringTable table;
  table[20001]["HUN"] = "&Memória";
  SetStringTable("HUN", table);
  std::string out;
  // The entry stored under "HUN" is found with "hun" and with "ENU", its '&' is kept despite the
  // strip flag, and 20002, absent from the table, comes from resources.
  EXPECT_EQ(LoadResString(20001, nullptr, out, true, "hun"), 0u);
  EXPECT_EQ(out, "&Memória");
  EXPECT_EQ(LoadResString(20001, nullptr, out, true, "ENU"), 0u);
  EXPECT_EQ(out, "&Memória");
  EXPECT_EQ(LoadResString(20002, nullptr, out, true, "ENU"), 0u);
  EXPECT_EQ(out, "Nincs elég memória!");
  // An empty table clears the in-memory texts for later tests; the default language stays "HUN".
  SetStringTable("", QesStringTable());
  EXPECT_EQ(GetDefaultLanguage(), "HUN");
}

}  // namespace
