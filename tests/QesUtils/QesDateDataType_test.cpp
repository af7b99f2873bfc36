/*
 * Checks the packed yyyymmdd integers of qesDate, the date and date-time value types with their
 * comparisons, and how QesExceptDateTime maps codes to messages and message ids. Each test builds
 * values from literals and compares them.
 */
#include "QesUtils/QesDateDataType.h"

#include <gtest/gtest.h>

namespace qesDate {
namespace {

TEST(QesDateDataTypeTest, PackedPartsReadAndChangeDigits) {
  int32_t v = 0;
  // 2024, 2 and 29 pack as 2024*10000 + 2*100 + 29 = 20240229, and the readers take the three
  // parts back out.
  MakePacked(v, 2024, 2, 29);
  EXPECT_EQ(v, 20240229);
  EXPECT_EQ(PackedHigh(v), 2024);
  EXPECT_EQ(PackedMid(v), 2);
  EXPECT_EQ(PackedLow(v), 29);

  // The setters change digits and never validate.
  int32_t w = 20240131;
  SetPackedMid(w, 2);
  EXPECT_EQ(w, 20240231);
  SetPackedHigh(w, 1999);
  EXPECT_EQ(w, 19990231);
  SetPackedLow(w, 5);
  EXPECT_EQ(w, 19990205);
}

TEST(QesDateDataTypeTest, ValuesAndComparisons) {
  QesDateDataType empty;
  EXPECT_EQ(empty.date, 0);
  EXPECT_FALSE(empty.leap);
  // A date-time built from a date takes its number and leap flag, with time 0.
  QesDateTimeDataType midnight(QesDateDataType(20240101, true));
  EXPECT_EQ(midnight.date, 20240101);
  EXPECT_EQ(midnight.time, 0);
  EXPECT_TRUE(midnight.leap);

  EXPECT_TRUE(QesDateDataType(20231231) < QesDateDataType(20240101));
  EXPECT_TRUE(QesDateDataType(20240101) >= QesDateDataType(20240101));
  EXPECT_TRUE(QesDateDataType(20240102) > QesDateDataType(20240101));
  // Dates compare by their numbers only, date-times by date and then time.
  EXPECT_TRUE(QesDateDataType(20240101, true) == QesDateDataType(20240101, false));
  QesDateTimeDataType a(20240101, 100000, true), b(20240101, 100001, true);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b > a);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a >= a);
  EXPECT_TRUE(QesDateTimeDataType(20231231, 235959, false) <
              QesDateTimeDataType(20240101, 0, true));
}

TEST(QesDateDataTypeTest, ErrorCodesMapToTheirMessages) {
  QesExceptDateTime hour(656, StrVector(), nullptr);
  EXPECT_STREQ(hour.what(), "Érvénytelen óra!");
  // The message id is the code plus 20000: 656 gives 20656, and the common code 18 gives 20018.
  EXPECT_EQ(hour.GetMessageId(), 20656);
  QesExceptDateTime mask(659, QES_POS("GenModules\\QesUtils\\QesDateTime"), StrVector(), nullptr);
  EXPECT_STREQ(mask.what(), "Érvénytelen dátum maszk!");
  EXPECT_EQ(mask.GetPos().GetFile(), "GenModules\\QesUtils\\QesDateTime");
  // The common code 18 maps by the common rules.
  QesExceptDateTime data(18, StrVector(), nullptr);
  EXPECT_EQ(data.GetMessageId(), 20018);
  EXPECT_EQ(QesExceptDateTime(665, StrVector(), nullptr).GetMessageId(), 20665);
}

}  // namespace
}  // namespace qesDate
