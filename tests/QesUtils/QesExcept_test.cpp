/*
 * Checks the QesExcept error types and their text formatting. FormatArgs fills %n placeholders
 * from an argument list and can hand back the arguments it did not use. FormatText also fills each
 * %s in turn and appends whatever is left. QesExceptBase maps a code to a message resource id, a
 * criticality flag and a text with an optional position. The expected texts come from the platform
 * resource table.
 */
#include "QesUtils/QesExcept.h"

#include <gtest/gtest.h>

#include "Platform/resources.h"

namespace {

// Module path given to QES_POS for the errors built here.
const char kModule[] = "GenModules\\QesUtils\\QesUtils";

struct FormatCase {
  const char* text;
  std::vector<std::string> args;
  const char* expected;
};

TEST(FormatArgs, Placeholders) {
  // %n takes argument n, counted from 1. A %n beyond the list, even one too long for an int, keeps
  // its digits and drops the percent sign. %% gives %. A % before a non-digit, before 0 or at the
  // end stays as it is, and bytes above 0x7f pass through.
  const FormatCase cases[] = {
      {"run '%1 %2' failed: %3", {"a", "b", "c"}, "run 'a b' failed: c"},
      {"x %5 y", {"a"}, "x 5 y"},
      {"100%% %x %0", {}, "100% %x %0"},
      {"abc%", {}, "abc%"},
      {"%1%1", {"q"}, "qq"},
      {"%12", {"a"}, "12"},
      {"%99999999999", {"a"}, "99999999999"},
      {"\xe9%1",
       {"a"},
       "\xe9"
       "a"},
      {"%\xe9", {}, "%\xe9"},
  };
  for (const FormatCase& c : cases) {
    StrVector args;
    for (const std::string& a : c.args) args.Add(a);
    EXPECT_EQ(FormatArgs(c.text, args, nullptr), c.expected) << c.text;
  }
}

TEST(FormatArgs, Leftover) {
  StrVector left;
  // %2 uses only b, so a and c remain, in order; with no placeholder every argument remains.
  FormatArgs("%2", StrVector().Add("a").Add("b").Add("c"), &left);
  EXPECT_EQ(left, (StrVector().Add("a").Add("c")));
  FormatArgs("none", StrVector().Add("a").Add("b"), &left);
  EXPECT_EQ(left, (StrVector().Add("a").Add("b")));
}

TEST(FormatText, FillsPercentSAndAppendsTheRest) {
  struct {
    const char* text;
    StrVector args;
    const char* expected;
  } cases[] = {
      {"%1 and %s", StrVector().Add("a").Add("b"), "a and b"},
      {"%s", StrVector().Add("a").Add("b").Add("c"), "a\r\n (b, c)"},
      {"keep %1", StrVector(), "keep %1"},
      // A "%s" that an argument brings in is not filled by the next one.
      {"%s then %s", StrVector().Add("x%sy").Add("b"), "x%sy then b"},
  };
  for (auto& c : cases) {
    // %n is filled first, then each %s takes the next unused argument. Anything still left is
    // appended after CRLF in parentheses, separated by commas.
    QesExceptBaseArg err(c.text, QesErrPos(), c.args, nullptr);
    EXPECT_EQ(err.FormatText(c.text), c.expected) << c.text;
  }
}

TEST(QesExceptBase, TextOfACommonCodeWithAnArgument) {
  QesExceptBaseArg e(17, QES_POS(kModule), StrVector().Add("AFA_ID"), nullptr);
  // The argument follows the code's resource text on a new line in parentheses; info stays empty.
  EXPECT_STREQ(e.what(), "Az adat nem található!\r\n (AFA_ID)");
  EXPECT_EQ(e.GetCode(), 17);
  EXPECT_STREQ(e.GetInfo(), "");
}

TEST(QesExceptBase, WhatPointerStaysValid) {
  QesExceptBaseArg e(17, QES_POS(kModule), StrVector().Add("A"), nullptr);
  const char* first = e.what();
  std::string copy = first;
  // Reading again in another language must leave the first returned pointer readable with its old
  // text.
  e.what("ENU");
  e.what();
  EXPECT_EQ(copy, first);
}

TEST(QesExceptBase, TextOnlyErrors) {
  EXPECT_STREQ(QesExceptBase("ready", nullptr).what(), "ready");
  // An empty text falls back to the unknown-error text with code -1; given both a code and a text,
  // the text wins.
  EXPECT_STREQ(QesExceptBase("", nullptr).what(), "Ismeretlen hiba! (-1)");
  EXPECT_STREQ(QesExceptBase(5, "given", QesErrPos(), nullptr).what(), "given");
}

TEST(QesExceptBase, CodeOutsideEveryRangeGivesTheResourceErrorText) {
  QesExceptBase e(300, nullptr);
  // A code outside every range maps to message id 22, the system text for a missing resource.
  EXPECT_EQ(e.GetMessageId(), 22);
  EXPECT_STREQ(e.what(), "The resource name cannot be found in the image file.\r\n");
}

TEST(QesExceptBase, MissingTextInAPresentBlock) {
  // 20023 lies in the block of 20016-20031, which holds other texts.
  QesExceptBase withPos(23, QesErrPos("GenModules\\QesUtils\\X", "NULL", 7), nullptr);
  // A missing text names its code, then the handler class and the position, which is left blank
  // when there is none.
  EXPECT_EQ(
      std::string(withPos.what()),
      "A 23 azonosítójú hibaszöveg hiányzik!\r\n  (Hibakezelő: class QesExceptBase Hiba helye: "
      "Modul: GenModules\\QesUtils\\X, Eljárás: NULL, Sor: 7)");
  QesExceptBase noPos(23, nullptr);
  EXPECT_EQ(
      std::string(noPos.what()),
      "A 23 azonosítójú hibaszöveg hiányzik!\r\n  (Hibakezelő: class QesExceptBase Hiba helye: )");
}

TEST(QesExceptBase, FirstLanguageFixesTheText) {
  QesExceptBase e(3, nullptr);
  // The first what() fixes the text, so a later request in another language returns the same
  // string.
  std::string first = e.what("HUN");
  EXPECT_EQ(first, "Hibás adatméret!");
  EXPECT_EQ(std::string(e.what("ENU")), first);
}

TEST(QesExceptBase, PositionTexts) {
  QesExceptBase e(1, QesErrPos("GenModules\\QesUtils\\QesBuf", "NULL", 42), nullptr);
  // The one-line form separates fields with commas. The multi-line form pads labels to one width
  // and uses CRLF, and no position gives "".
  EXPECT_EQ(e.GetPosText(false), "Modul: GenModules\\QesUtils\\QesBuf, Eljárás: NULL, Sor: 42");
  EXPECT_EQ(e.GetPosText(true),
            "Modul:      GenModules\\QesUtils\\QesBuf\r\nEljárás:    NULL\r\nSor:        42");
  EXPECT_EQ(QesExceptBase(1, nullptr).GetPosText(true), "");
  QesErrPos out;
  EXPECT_EQ(e.GetPos(out).GetLine(), 42);
}

TEST(QesExceptBase, MessageIdsAndCriticality) {
  struct {
    int code;
    uint16_t id;
    bool critical;
  } cases[] = {
      {0, 20000, false},   {1, 20001, true},    {9, 20009, true}, {10, 20010, false},
      {250, 20250, false}, {251, 20251, false}, {300, 22, true},  {-5, 22, true},
  };
  for (auto& c : cases) {
    QesExceptBase e(c.code, nullptr);
    EXPECT_EQ(e.GetMessageId(), c.id) << c.code;
    EXPECT_EQ(e.IsCritical(), c.critical) << c.code;
  }
}

TEST(QesExceptBase, LongTextIsReadWhole) {
  std::string longText(700, 'x');
  SetResourceStringForTest(20023, longText.c_str());
  // A 700-character text comes back whole; the entry is emptied afterwards for later tests.
  EXPECT_EQ(std::string(QesExceptBase(23, nullptr).what()), longText);
  SetResourceStringForTest(20023, "");
}

}  // namespace
