/*
 * Implements the checked arithmetic of qeLongLong on its two 32-bit words. TryAdd and TrySubtract
 * carry or borrow by hand and report failure without touching the value. The operators and
 * narrowing calls turn each failure into code 12 through Raise, with the words involved as
 * arguments.
 */
#include "QesUtils/qeLongLong.h"

#include <string>

#include "QesUtils/QesExcept.h"

namespace {

const char kModule[] = "GenModules\\QesUtils\\qeLongLong";

[[noreturn]] void Raise(const StrVector& args) {
  throw QesExceptBaseArg(12, QES_POS(kModule), args, nullptr);
}

}  // namespace

void qeLongLong::Set(bool negative, uint64_t magnitude) {
  if (negative) {
    // A negative source raises before any word is written, so the old value stays.
    Raise(StrVector().Add(high_).Add("-" + ToText(static_cast<unsigned long long>(magnitude), 10)));
  }
  low_ = uint32_t(magnitude);
  high_ = uint32_t(magnitude >> 32);
}

bool qeLongLong::TryAdd(uint32_t low, uint32_t high) {
  // The high words alone already overflow.
  if (wordMax_ - high_ < high) return false;
  if (wordMax_ - low_ >= low) {
    high_ += high;
    low_ += low;
    return true;
  }
  // A carry is needed; if the high words already sum to the maximum, that carry would overflow.
  if (high_ + high == wordMax_) return false;
  // The low sum wraps: low_ 0xFFFFFFF0 plus 0x20 has 0xF left to the maximum, so newLow is 0x20 -
  // 0xF - 1 = 0x10 and one is carried.
  uint32_t newLow = low - (wordMax_ - low_) - 1;
  high_ += high + 1;
  low_ = newLow;
  return true;
}

bool qeLongLong::TrySubtract(uint32_t low, uint32_t high) {
  if (high_ - wordMin_ < high) return false;
  if (low_ - wordMin_ >= low) {
    high_ -= high;
    low_ -= low;
    return true;
  }
  // A borrow is needed; with no high word left the result would fall below zero.
  if (high_ - high == wordMin_) return false;
  // low_ 0x10 minus 0x20 gives 0xFFFFFFFF + 0x10 - 0x20 + 1 = 0xFFFFFFF0, borrowing one from the
  // high word.
  uint32_t newLow = wordMax_ + (low_ - wordMin_) - low + 1;
  high_ -= high + 1;
  low_ = newLow;
  return true;
}

qeLongLong& qeLongLong::operator+=(const qeLongLong& other) {
  if (!TryAdd(other.low_, other.high_)) Raise(StrVector().Add(high_).Add(other.high_));
  return *this;
}

qeLongLong& qeLongLong::operator-=(const qeLongLong& other) {
  if (!TrySubtract(other.low_, other.high_)) Raise(StrVector().Add(high_).Add(other.high_));
  return *this;
}

qeLongLong& qeLongLong::AddNumber(uint64_t n) {
  if (!TryAdd(uint32_t(n), uint32_t(n >> 32))) {
    Raise(StrVector().Add(high_).Add(static_cast<unsigned long long>(n)));
  }
  return *this;
}

qeLongLong& qeLongLong::SubtractNumber(uint64_t n) {
  if (!TrySubtract(uint32_t(n), uint32_t(n >> 32))) {
    Raise(StrVector().Add(high_).Add(static_cast<unsigned long long>(n)));
  }
  return *this;
}

DWORD qeLongLong::ToULong() const {
  if (high_ != 0) Raise(StrVector().Add(high_));
  return low_;
}

int qeLongLong::ToInt() const {
  // 0x7FFFFFFF is the largest int.
  if (high_ != 0 || low_ > 0x7FFFFFFFu) Raise(StrVector().Add(high_).Add(low_));
  return int(low_);
}
