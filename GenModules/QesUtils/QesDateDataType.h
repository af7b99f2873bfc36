#ifndef QESUTILS_QESDATEDATATYPE_H_
#define QESUTILS_QESDATEDATATYPE_H_

#include <cstdint>
#include <string>
#include <utility>

#include "QesUtils/QesExcept.h"

namespace qesDate {

// A date packed as the decimal number yyyymmdd, with the leap-year flag of its
// year. 0 is the empty date, -1 the result of a failed conversion. Because the
// number is decimal, numeric order is calendar order.
struct QesDateDataType {
  explicit QesDateDataType(int32_t d = 0, bool isLeap = false) : date(d), leap(isLeap) {}
  QesDateDataType(const QesDateDataType&) = default;
  QesDateDataType& operator=(const QesDateDataType&) = default;
  virtual ~QesDateDataType();

  int32_t date;
  uint8_t leap;
};

// A date with a time of day packed as hhmmss (0 is midnight). The empty value
// has date and time 0; a failed conversion gives -1 in both.
struct QesDateTimeDataType : public QesDateDataType {
  QesDateTimeDataType() : time(0) {}
  QesDateTimeDataType(int32_t d, int32_t t, bool isLeap) : QesDateDataType(d, isLeap), time(t) {}
  explicit QesDateTimeDataType(const QesDateDataType& d, int32_t t = 0)
      : QesDateDataType(d), time(t) {}
  QesDateTimeDataType(const QesDateTimeDataType&) = default;
  QesDateTimeDataType& operator=(const QesDateTimeDataType&) = default;
  ~QesDateTimeDataType() override;

  int32_t time;
};

// Dates compare by their date numbers only.
bool operator==(const QesDateDataType& a, const QesDateDataType& b);
bool operator<(const QesDateDataType& a, const QesDateDataType& b);
bool operator>(const QesDateDataType& a, const QesDateDataType& b);
bool operator>=(const QesDateDataType& a, const QesDateDataType& b);

// Date-times compare by date, then time.
bool operator==(const QesDateTimeDataType& a, const QesDateTimeDataType& b);
bool operator<(const QesDateTimeDataType& a, const QesDateTimeDataType& b);
bool operator>(const QesDateTimeDataType& a, const QesDateTimeDataType& b);
bool operator>=(const QesDateTimeDataType& a, const QesDateTimeDataType& b);

// The parts of a packed number: the year or hour (value / 10000), the month
// or minute, the day or second. These change digits and never validate.
int16_t PackedHigh(int32_t packed);
int16_t PackedMid(int32_t packed);
int16_t PackedLow(int32_t packed);
void SetPackedHigh(int32_t& packed, int16_t v);
void SetPackedMid(int32_t& packed, int16_t v);
void SetPackedLow(int32_t& packed, int16_t v);
void MakePacked(int32_t& packed, int16_t high, int16_t mid, int16_t low);

// The date library's error: codes 650-699 map to messages 20650 up; other
// codes (the library raises 18 too) map by the common rules.
class QesExceptDateTime : public QesExceptBaseArg {
 public:
  QesExceptDateTime(int code, const StrVector& args, const char* info);
  QesExceptDateTime(int code, const QesErrPos& pos, const StrVector& args, const char* info);
  QesExceptDateTime(const QesExceptDateTime&) = default;
  ~QesExceptDateTime() override;

  std::pair<int, int> GetCodeRange() const override;
  uint16_t GetMessageBase() const override;
};

}  // namespace qesDate

#endif  // QESUTILS_QESDATEDATATYPE_H_
