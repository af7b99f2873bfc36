/*
 * Checks qesDate's locale data: converting date pictures such as "dd.MM.yyyy" to strftime-style
 * formats and back, keeping only chosen fields of a picture or format, and the per-locale records
 * that GetDateLocale and GetDateLocaleByName fill from the platform table and cache. LC_ALL is set
 * to hu_HU.UTF-8 when the file loads, so the default locale is the Hungarian record. Records are
 * returned by reference and kept, so one name always gives the same object and a change to it is
 * seen by later calls.
 */
#include "QesUtils/QesDateLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/locale_table.h"
#include "QesUtils/QesExcept.h"
#include "tests/Raised.h"

namespace qesDate {
namespace {

// Setting the environment in a static initializer, before any test runs, fixes the default locale
// for the whole file.
const bool kLocalePinned = (setenv("LC_ALL", "hu_HU.UTF-8", 1), true);

TEST(QesDateLocaleTest, PicturesConvertToFormatsAndBack) {
  struct Case {
    const char* picture;
    const char* format;
  } cases[] = {
      {"dddd, MMMM dd, yyyy", "%A, %B %d, %Y"},
      {"dd.MM.yyyy", "%d.%m.%Y"},
      {"H:mm", "%#H:%M"},
      {"h:mm:ss tt", "%#I:%M:%S %p"},
      {"yyyy. MMMM d.", "%Y. %B %#d."},
      {"ddd MMM t", "%a %b %#p"},
      {"yyy", "%yy"},  // "yy" matches first, the third "y" is copied
  };
  // Longer tokens are tried first, so "dddd" becomes %A rather than two %d, while single d, M, H
  // and h map to the %# forms.
  for (const Case& c : cases) {
    EXPECT_EQ(PictureToFormat(c.picture), c.format) << c.picture;
  }
  EXPECT_EQ(FormatToPicture("%#d/%#m/%y"), "d/M/yy");
  EXPECT_EQ(FormatToPicture("%A, %B %d, %Y"), "dddd, MMMM dd, yyyy");
  EXPECT_EQ(FormatToPicture("%#H:%M:%S"), "H:mm:ss");
}

TEST(QesDateLocaleTest, QuotedPictureTextStaysLiteral) {
  struct Case {
    const char* picture;
    const char* format;
  } cases[] = {
      {"dd 'de' MMMM", "%d de %B"},
      {"yyyy'. év' MM", "%Y. év %m"},
      {"'100%' d", "100%% %#d"},
      {"d '%' M", "%#d %% %#m"},
      {"h 'o''clock' tt", "%#I o'clock %p"},
      {"dd''MM", "%d'%m"},
      {"'unclosed d", "unclosed d"},
  };
  // Quoted text is copied literally, a doubled quote gives one quote, a literal % becomes %%, and
  // an unclosed quote runs to the end of the picture.
  for (const Case& c : cases) {
    EXPECT_EQ(PictureToFormat(c.picture), c.format) << c.picture;
  }
  // Literal letters go back into quotes, so the picture reads as before.
  EXPECT_EQ(FormatToPicture("%d de %B"), "dd 'de' MMMM");
  EXPECT_EQ(FormatToPicture("100%% %#d"), "100% d");
  EXPECT_EQ(FormatToPicture("%#I o'clock"), "h 'o''clock'");
  // Going picture to format, back to a picture and to a format again gives the first format
  // unchanged.
  for (const char* picture : {"dd 'de' MMMM", "h 'o''clock' tt", "yyyy'. év' MM"}) {
    EXPECT_EQ(PictureToFormat(FormatToPicture(PictureToFormat(picture))), PictureToFormat(picture))
        << picture;
  }
}

TEST(QesDateLocaleTest, FilterKeepsSelectedFields) {
  struct Case {
    int mask;
    const char* text;
    bool formatColumn, keepTrailing;
    const char* want;
  } cases[] = {
      {kYearField | kMonthField, "dd.MM.yyyy", false, true, "MM.yyyy"},
      {kDayField, "MM/dd/yy", false, true, "dd/"},
      {kAmPmField, "HH:mm:ss", false, true, ""},
      {kHourField | kMinuteField, "HH:mm:ss", false, false, "HH:mm"},
      {kHourField | kMinuteField, "HH:mm:ss", false, true, "HH:mm:"},
      // The separator is the text after the last kept field.
      {kYearField | kDayField, "yyyy. MM. dd.", false, true, "yyyy. dd."},
      {kMonthField, "yyyy. MMMM d.", false, false, "MMMM"},
      // A kept field right after a dropped one is found again.
      {kMonthField, "%d%m", true, true, "%m"},
      {kMonthField | kYearField, "%#d.%#m.%Y", true, false, "%#m.%Y"},
      {kMinuteField, "%#H:%M:%S", true, false, "%M"},
      // Quoted text and "%%" are separators, never fields.
      {kDayField | kMonthField, "dd 'de' MMMM", false, false, "dd 'de' MMMM"},
      {kMonthField, "'day' MM", false, true, "MM"},
      {kDayField | kMonthField, "%d %% %m", true, false, "%d %% %m"},
  };
  // formatColumn reads the text as a format rather than a picture; keepTrailing keeps the
  // separator after the last kept field, as "HH:mm:" against "HH:mm" shows.
  for (const Case& c : cases) {
    EXPECT_EQ(FilterPicture(c.mask, c.text, c.formatColumn, c.keepTrailing), c.want)
        << c.mask << " " << c.text;
  }
  EXPECT_EQ(JoinWithSpace("a", "b"), "a b");
}

TEST(QesDateLocaleTest, TokenTableHasTwentyRowsInMatchOrder) {
  const std::vector<PictureToken>& rows = GetPictureTokens();
  // The count and order matter because the first matching row wins; row 12 is the am/pm field.
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0].picture, "yyyy");
  EXPECT_EQ(rows[19].format, "%#p");
  EXPECT_EQ(rows[12].mask, kAmPmField);
  // ReplaceByPairs tries the pairs in order at each place: in "aab" the first a is not followed by
  // b, so it becomes Y, then "ab" becomes X. With the flags swapped it maps replacements back to
  // their keys.
  EXPECT_EQ(ReplaceByPairs({{"ab", "X"}, {"a", "Y"}}, "aab", true, false), "YX");
  EXPECT_EQ(ReplaceByPairs({{"ab", "X"}}, "XX", false, true), "abab");
}

TEST(QesDateLocaleTest, CRecordIsTheEnglishFallback) {
  // The C record is filled with English names and formats once and cached, so a second lookup
  // returns the same object.
  DateLocaleInfo& c = GetDateLocaleByName("C", true);
  EXPECT_EQ(&c, &GetDateLocaleByName("C", true));
  EXPECT_EQ(c.name, "C");
  EXPECT_EQ(c.dayNames[0], "Monday");
  EXPECT_EQ(c.abbrevDayNames[6], "Sun");
  EXPECT_EQ(c.monthNames[11], "December");
  EXPECT_EQ(c.ampm[1], "PM");
  EXPECT_EQ(c.shortDateFormat, "%m/%d/%y");
  EXPECT_EQ(c.longDateFormat, "%A, %B %d, %Y");
  EXPECT_EQ(c.shortTimeFormat, "%H:%M");
  EXPECT_EQ(c.firstDayOfWeek, 1);
  EXPECT_EQ(c.firstWeekRule, 2);
  EXPECT_EQ(c.ampmLetters[0], "");
  // FillCDateLocale leaves a record that already has a name alone, so the change stays; the test
  // then restores Monday for later tests sharing the cache.
  c.dayNames[0] = "changed";
  FillCDateLocale(c);  // filled once: a named record is left alone
  EXPECT_EQ(c.dayNames[0], "changed");
  c.dayNames[0] = "Monday";
}

TEST(QesDateLocaleTest, RecordsComeFromThePlatformTable) {
  const DateLocaleInfo& hu = GetDateLocaleByName("HUN", true);
  EXPECT_EQ(hu.name, "HUN");
  EXPECT_EQ(hu.dayNames[1], "kedd");
  EXPECT_EQ(hu.monthNames[2], "március");
  EXPECT_EQ(hu.ampm[0], "de.");
  EXPECT_EQ(hu.ampmLetters[1], "d");
  EXPECT_EQ(hu.shortDateFormat, "%Y. %m. %d.");
  EXPECT_EQ(hu.longTimePicture, "H:mm:ss");
  EXPECT_EQ(hu.shortTimePicture, "H:mm");
  EXPECT_EQ(hu.longTimeFormat, "%#H:%M:%S");
  EXPECT_EQ(hu.shortTimeFormat, "%#H:%M");
  EXPECT_EQ(hu.firstDayOfWeek, 1);
  // Looking up by LCID returns the same cached record as looking up by name.
  EXPECT_EQ(&hu, &GetDateLocale(LCID_HUNGARIAN, true));

  const DateLocaleInfo& en = GetDateLocaleByName("ENU", true);
  EXPECT_EQ(en.dayNames[6], "Sunday");
  EXPECT_EQ(en.firstDayOfWeek, 7);
  EXPECT_EQ(en.shortDateFormat, "%#m/%#d/%Y");
  // Seconds inside the picture are kept.
  EXPECT_EQ(en.shortTimePicture, "h:mm:ss tt");

  const DateLocaleInfo& de = GetDateLocaleByName("DEU", true);
  EXPECT_EQ(de.longDateFormat, "%A, %#d. %B %Y");
  EXPECT_EQ(de.shortTimePicture, "HH:mm");

  // The default locale follows the environment: Hungarian here.
  EXPECT_EQ(&GetDateLocaleByName("", true), &GetDefaultDateLocale(true, true));
  EXPECT_EQ(GetDefaultDateLocale(true, true).name, "HUN");
  EXPECT_EQ(GetDatePicture(true, true, true), "yyyy. MM. dd.");
  EXPECT_EQ(GetDatePictureByName("DEU", true, true), "dd.MM.yyyy");
  EXPECT_EQ(GetDateTimePictureByName("ENU", false, true, true), "M/d/yyyy h:mm:ss tt");
  // Part pictures keep the chosen fields with their separators: DEU's "dd.MM.yyyy" with month and
  // day gives "dd.MM."; asking a time picture for a date field gives an empty string.
  EXPECT_EQ(GetDatePartPictureByName(kMonthField | kDayField, "DEU", true, true), "dd.MM.");
  EXPECT_EQ(GetTimePartPictureByName(kHourField | kAmPmField, "ENU", false, true), "h:tt");
  EXPECT_EQ(GetTimePartPictureByName(kYearField, "ENU", false, true), "");
  EXPECT_EQ(GetDateTimePartPictureByName(kYearField | kHourField, "DEU", true, true, true),
            "yyyy HH");
}

TEST(QesDateLocaleTest, UnknownNamesRaiseOrFallBack) {
  {
    // An unknown name raises code 13 with the name as its argument when raising is on, and
    // otherwise falls back to the default record.
    const QesExceptBaseArg e =
        Raised<QesExceptBaseArg>([&] { GetDateLocaleByName("Klingon", true); });
    EXPECT_EQ(e.GetCode(), 13);
    EXPECT_EQ(e.GetArgs().At(0), "Klingon");
    EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesUtils\\QesDateUtils");
  }
  EXPECT_EQ(&GetDateLocaleByName("Klingon", false), &GetDefaultDateLocale(true, false));
}

TEST(QesDateLocaleTest, RecordThatFailedToFillIsNotCached) {
  const LCID swedish = 0x041D;  // not in the table
  // A fill that fails with raising leaves nothing in the cache, so the next call tries again and
  // raises again.
  EXPECT_THROW(GetDateLocale(swedish, true), QesExceptBase);
  EXPECT_EQ(GetDateLocaleCache().count(int(swedish)), 0u);
  EXPECT_THROW(GetDateLocale(swedish, true), QesExceptBase);
  // Without raising the items stay empty and the record is kept.
  EXPECT_EQ(GetDateLocale(swedish, false).dayNames[0], "");
  EXPECT_EQ(GetDateLocaleCache().count(int(swedish)), 1u);
}

// The defaults come from the Hungarian record; a date-part mask holding only time fields, or a
// zero mask, gives empty text.
TEST(QesDateLocaleTest, DefaultFormats) {
  EXPECT_EQ(GetDefaultDateFormat(false), "%Y. %m. %d.");
  EXPECT_EQ(GetDefaultDateFormat(true), "%Y. %B %#d.");
  EXPECT_EQ(GetDefaultTimeFormat(false), "%#H:%M");
  EXPECT_EQ(GetDefaultDateTimeFormat(true, false), "%Y. %m. %d. %#H:%M:%S");
  EXPECT_EQ(GetDefaultDatePartFormat(kHourField, false), "");
  EXPECT_EQ(GetDefaultDatePartFormat(kMonthField | kDayField, false), "%m. %d.");
  EXPECT_EQ(GetDefaultTimePartFormat(0, true), "");
  EXPECT_EQ(GetDefaultTimePartFormat(kHourField | kMinuteField, true), "%#H:%M:");
  EXPECT_EQ(GetDefaultDateTimePartFormat(kYearField | kMonthField | kHourField | kMinuteField, true,
                                         false),
            "%Y. %m. %#H:%M");
  EXPECT_EQ(GetDefaultDateTimePartFormat(kHourField, true, false), "%#H");
  EXPECT_EQ(GetDefaultDateTimePartFormat(0, true, false), "");
}

}  // namespace
}  // namespace qesDate
