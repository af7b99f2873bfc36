/*
 * Implements the date and date-time comparisons, the digit arithmetic on packed decimal numbers,
 * and the date library's exception class. The comparisons read only the packed numbers and never
 * the leap flag, so two values that differ only in leap compare equal.
 */
#include "QesUtils/QesDateDataType.h"

namespace qesDate {

QesDateDataType::~QesDateDataType() = default;
QesDateTimeDataType::~QesDateTimeDataType() = default;

bool operator==(const QesDateDataType& a, const QesDateDataType& b) { return a.date == b.date; }
bool operator<(const QesDateDataType& a, const QesDateDataType& b) { return a.date < b.date; }
bool operator>(const QesDateDataType& a, const QesDateDataType& b) { return a.date > b.date; }
bool operator>=(const QesDateDataType& a, const QesDateDataType& b) { return a.date >= b.date; }

bool operator==(const QesDateTimeDataType& a, const QesDateTimeDataType& b) {
  return a.date == b.date && a.time == b.time;
}
// Date decides first; time decides only between equal dates, and > and >= are derived from <.
bool operator<(const QesDateTimeDataType& a, const QesDateTimeDataType& b) {
  return a.date < b.date || (a.date == b.date && a.time < b.time);
}
bool operator>(const QesDateTimeDataType& a, const QesDateTimeDataType& b) { return b < a; }
bool operator>=(const QesDateTimeDataType& a, const QesDateTimeDataType& b) { return !(a < b); }

// Integer division and remainder split the decimal digits: 123456 gives 12, 34 and 56. Because C++
// truncates toward zero, -1 gives 0, 0 and -1.
int16_t PackedHigh(int32_t packed) { return int16_t(packed / 10000); }
int16_t PackedMid(int32_t packed) { return int16_t((packed / 100) % 100); }
int16_t PackedLow(int32_t packed) { return int16_t(packed % 100); }

// Each setter adds the difference between the new part and the old part at that part's weight,
// which leaves the other digits alone: SetPackedMid on 123456 with 7 adds (7 - 34) * 100, giving
// 120756.
void SetPackedHigh(int32_t& packed, int16_t v) {
  packed += (int32_t(v) - PackedHigh(packed)) * 10000;
}
void SetPackedMid(int32_t& packed, int16_t v) { packed += (int32_t(v) - PackedMid(packed)) * 100; }
void SetPackedLow(int32_t& packed, int16_t v) { packed += int32_t(v) - PackedLow(packed); }

// Builds the number from scratch; for example, 12, 7 and 5 give 120705.
void MakePacked(int32_t& packed, int16_t high, int16_t mid, int16_t low) {
  packed = int32_t(high) * 10000 + int32_t(mid) * 100 + int32_t(low);
}

QesExceptDateTime::QesExceptDateTime(int code, const StrVector& args, const char* info)
    : QesExceptBaseArg(code, args, info) {}
QesExceptDateTime::QesExceptDateTime(int code, const QesErrPos& pos, const StrVector& args,
                                     const char* info)
    : QesExceptBaseArg(code, pos, args, info) {}
QesExceptDateTime::~QesExceptDateTime() = default;

// These override QesExceptBaseArg's virtuals, giving this class the code range 650 to 699 and the
// message base 20650.
std::pair<int, int> QesExceptDateTime::GetCodeRange() const { return {650, 699}; }
uint16_t QesExceptDateTime::GetMessageBase() const { return 20650; }

}  // namespace qesDate
