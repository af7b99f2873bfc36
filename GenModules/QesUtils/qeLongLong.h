#ifndef QESUTILS_QELONGLONG_H_
#define QESUTILS_QELONGLONG_H_

#include <cstdint>
#include <type_traits>

#include "Platform/wintypes.h"

// An unsigned 64-bit value held as two 32-bit words whose arithmetic never
// wraps: a result below 0 or above 2^64 - 1, a negative operand where none
// fits, and a narrowing that would lose bits raise code 12 and leave the
// value as it was.
//
// The number operands are any integer type taken at its full width, so a
// 64-bit unsigned long of this platform is not cut to its low word; a
// negative signed operand of += adds nothing but subtracts its magnitude
// (and the other way round), INT_MIN included.
class qeLongLong {
 public:
  qeLongLong() : low_(0), high_(0), wordMin_(0), wordMax_(0xFFFFFFFFu) {}
  qeLongLong(uint32_t low, uint32_t high)
      : low_(low), high_(high), wordMin_(0), wordMax_(0xFFFFFFFFu) {}
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
  qeLongLong(T value) : qeLongLong() {
    Set(IsNegative(value), Magnitude(value));
  }

  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
  qeLongLong& operator=(T value) {
    Set(IsNegative(value), Magnitude(value));
    return *this;
  }

  qeLongLong& operator+=(const qeLongLong& other);
  qeLongLong& operator-=(const qeLongLong& other);
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
  qeLongLong& operator+=(T n) {
    return IsNegative(n) ? SubtractNumber(Magnitude(n)) : AddNumber(Magnitude(n));
  }
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
  qeLongLong& operator-=(T n) {
    return IsNegative(n) ? AddNumber(Magnitude(n)) : SubtractNumber(Magnitude(n));
  }

  // The value as a 32-bit Windows unsigned long; a non-zero high word
  // raises code 12.
  DWORD ToULong() const;
  // A value above 0x7FFFFFFF raises code 12.
  int ToInt() const;
  uint64_t ToUInt64() const { return (uint64_t(high_) << 32) | low_; }

  uint32_t GetLow() const { return low_; }
  uint32_t GetHigh() const { return high_; }

 private:
  template <typename T>
  static bool IsNegative(T n) {
    return std::is_signed<T>::value && n < 0;
  }
  // |n| as 64 bits; correct for the most negative value of every type.
  template <typename T>
  static uint64_t Magnitude(T n) {
    return IsNegative(n) ? 0 - uint64_t(int64_t(n)) : uint64_t(n);
  }

  void Set(bool negative, uint64_t magnitude);
  qeLongLong& AddNumber(uint64_t n);
  qeLongLong& SubtractNumber(uint64_t n);
  // Add or subtract the value of two words; false when the result would
  // leave the range, with the value untouched.
  bool TryAdd(uint32_t low, uint32_t high);
  bool TrySubtract(uint32_t low, uint32_t high);

  uint32_t low_;
  uint32_t high_;
  uint32_t wordMin_;
  uint32_t wordMax_;
};

inline qeLongLong operator+(qeLongLong a, const qeLongLong& b) { return a += b; }
inline qeLongLong operator-(qeLongLong a, const qeLongLong& b) { return a -= b; }
template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
qeLongLong operator+(qeLongLong a, T n) {
  return a += n;
}
template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
qeLongLong operator-(qeLongLong a, T n) {
  return a -= n;
}

// Comparisons between two values, high words first.
inline bool operator==(const qeLongLong& a, const qeLongLong& b) {
  return a.GetHigh() == b.GetHigh() && a.GetLow() == b.GetLow();
}
inline bool operator<(const qeLongLong& a, const qeLongLong& b) {
  return a.GetHigh() != b.GetHigh() ? a.GetHigh() < b.GetHigh() : a.GetLow() < b.GetLow();
}
inline bool operator!=(const qeLongLong& a, const qeLongLong& b) { return !(a == b); }
inline bool operator>(const qeLongLong& a, const qeLongLong& b) { return b < a; }
inline bool operator<=(const qeLongLong& a, const qeLongLong& b) { return !(b < a); }
inline bool operator>=(const qeLongLong& a, const qeLongLong& b) { return !(a < b); }

// Comparisons with a number, in both orders: every value is greater than a
// negative number.
namespace qelonglong_detail {
template <typename T>
int Compare(const qeLongLong& a, T n) {
  if (std::is_signed<T>::value && n < 0) return 1;
  uint64_t v = a.ToUInt64(), m = uint64_t(n);
  return v < m ? -1 : (v > m ? 1 : 0);
}
}  // namespace qelonglong_detail

#define QE_LONGLONG_COMPARE(op)                                                  \
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>> \
  bool operator op(const qeLongLong& a, T n) {                                   \
    return qelonglong_detail::Compare(a, n) op 0;                                \
  }                                                                              \
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>> \
  bool operator op(T n, const qeLongLong& a) {                                   \
    return 0 op qelonglong_detail::Compare(a, n);                                \
  }
QE_LONGLONG_COMPARE(==)
QE_LONGLONG_COMPARE(!=)
QE_LONGLONG_COMPARE(<)
QE_LONGLONG_COMPARE(>)
QE_LONGLONG_COMPARE(<=)
QE_LONGLONG_COMPARE(>=)
#undef QE_LONGLONG_COMPARE

#endif  // QESUTILS_QELONGLONG_H_
