#include "QesCliStl/DbDescError.h"

#include <gtest/gtest.h>

#include <string>

#include "QesUtils/QesResString.h"
#include "tests/Raised.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\DbDesc";

DbDescError Make(int code, StrVector args = StrVector()) {
  return DbDescError(code, QesErrPos(kModule, "NULL", 77), args, nullptr);
}

struct TextCase {
  int code;
  unsigned messageId;
  const char* text;
};

// The expected ids follow two offsets: 2000 to 2045 map to code + 20000 (2018 gives 22018), and
// 10000 to 10073 map to code + 13000 (10073 gives 23073). Every code outside these ranges,
// negatives included, maps to 23044, which has one shared text.
TEST(DbDescErrorTest, TextsOfClientLibraryAndUnknownCodes) {
  const TextCase cases[] = {
      {2000, 22000, "Táblatér nem elérhető!"},
      {2018, 22018, "Hibás kulcsszó: %1!"},
      {2045, 22045, "Üres FROM utasítás!"},
      {10000, 23000, "Lockolási hiba!"},
      {10002, 23002, "Sikertelen keresés!"},
      {10014, 23014, "Nem létező felhasználó!"},
      {10038, 23038, "A függvény nem használható!"},
      {10073, 23073, "Nincs több adat a listában."},
      {0, 23044, "Ismeretlen hibakód!"},
      {1999, 23044, "Ismeretlen hibakód!"},
      {2046, 23044, "Ismeretlen hibakód!"},
      {3000, 23044, "Ismeretlen hibakód!"},
      {9999, 23044, "Ismeretlen hibakód!"},
      {10074, 23044, "Ismeretlen hibakód!"},
      {-20000, 23044, "Ismeretlen hibakód!"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(DbDescError::MessageIdOf(c.code), c.messageId) << c.code;
    DbDescError e = Make(c.code);
    EXPECT_STREQ(e.GetErrorText(""), c.text) << c.code;
    // A second call gives the same text.
    EXPECT_STREQ(e.GetErrorText(""), c.text) << c.code;
  }
}

TEST(DbDescErrorTest, ArgumentsFillTheText) {
  // A %1 in the text takes the first argument. A text without a placeholder, as for 2002 and
  // 10038, gets the argument appended on a new line inside parentheses.
  EXPECT_STREQ(Make(2018, StrVector().Add("SELEKT")).what(), "Hibás kulcsszó: SELEKT!");
  EXPECT_STREQ(Make(2002, StrVector().Add("AFA")).what(), "Tábla nem elérhető!\r\n (AFA)");
  EXPECT_STREQ(Make(10038, StrVector().Add("pfFindRec")).what(),
               "A függvény nem használható!\r\n (pfFindRec)");
}

// Codes of the library's range whose id the message table lacks (inside a
// present block) say that the text is missing, with the code and position.
TEST(DbDescErrorTest, MissingTextInPresentBlockGivesMissingTextMessage) {
  for (int code : {10008, 10042, 10045, 10046}) {
    DbDescError e = Make(code);
    std::string text = e.GetErrorText("");
    // The missing-text sentence must open the text, so find returns 0. The class name and module
    // may appear anywhere after it.
    EXPECT_EQ(text.find("A " + std::to_string(code) + " azonosítójú hibaszöveg hiányzik!"), 0u)
        << text;
    EXPECT_NE(text.find("class DbDescError"), std::string::npos) << text;
    EXPECT_NE(text.find("GenModules\\QesCliStl\\DbDesc"), std::string::npos) << text;
  }
  // Built with an empty QesErrPos, so the position part is empty and its label runs straight into
  // the closing parenthesis.
  DbDescError noPos(10008, QesErrPos(), StrVector(), nullptr);
  std::string text = noPos.GetErrorText("");
  EXPECT_NE(text.find("Hiba helye: )"), std::string::npos) << text;
}

TEST(DbDescErrorTest, SocketErrorsTakeTheSystemText) {
  const std::string label =
      GetResString(24051, "", static_cast<HINSTANCE>(nullptr), false, true, "");
  ASSERT_FALSE(label.empty());
  // Socket error 10061 has a system text, which ends with its line end.
  std::string text = Make(-20061).GetErrorText("");
  const std::string tail = label + " WSA-10061.";
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.substr(text.size() - tail.size() - 2, 2), "\r\n");
  // An error number the system has no text for.
  EXPECT_EQ(std::string(Make(-30000).GetErrorText("")),
            "Unknown WSA error! " + label + " WSA-20000.");
  EXPECT_TRUE(Make(-20061).IsCritical());
}

TEST(DbDescErrorTest, IsCriticalByCode) {
  const int critical[] = {10001, 10003, 10004, 10006, 10010, 10014, 10018, 10021, 10028,
                          10037, 10039, 10042, 10047, 10053, 10055, 10057, 10065, 10070};
  const int notCritical[] = {0,     10000, 10002, 10005, 10019, 10020, 10038, 10040, 10041, 10054,
                             10056, 10058, 10060, 10064, 10066, 10067, 10068, 10069, 10071, 10073};
  for (int code : critical) EXPECT_TRUE(Make(code).IsCritical()) << code;
  for (int code : notCritical) EXPECT_FALSE(Make(code).IsCritical()) << code;
  // Codes with no text of their own, such as 1 or 9999, are critical, and so is the socket code; 0
  // is not.
  for (int code : {1, 2000, 2003, 2045, 3000, 9999, 10074, -20061})
    EXPECT_TRUE(Make(code).IsCritical()) << code;
  // The whole range: exactly 50 codes of 10000-10073 are critical.
  int count = 0;
  // Adds one per critical code, since bool converts to 0 or 1. The terms of the expected sum add
  // up to 50 of the 74 codes.
  for (int code = 10000; code <= 10073; ++code) count += Make(code).IsCritical();
  EXPECT_EQ(count, 1 + 2 + 13 + 17 + 1 + 12 + 1 + 1 + 1 + 1);
}

TEST(DbDescErrorTest, IsAQesExceptBaseArgWithPosition) {
  const QesExceptBaseArg e =
      Raised<QesExceptBaseArg>([] { throw Make(2003, StrVector().Add("AFA").Add("AFA_X")); });
  EXPECT_EQ(e.GetCode(), 2003);
  EXPECT_EQ(e.GetPos().GetLine(), 77);
  EXPECT_EQ(e.GetArgs().size(), 2u);
  EXPECT_TRUE(e.IsCritical());
}

}  // namespace
