/*
 * Converts integers and doubles to text and builds StrVector argument lists from them. All integer
 * overloads meet in ToTextWith, which writes digits backward from the end of a stack buffer.
 * SignedText decides whether a negative value gets a minus sign or its two's complement digits.
 * Each StrVector::Add appends one string and returns the list, so calls chain.
 */
#include "QesUtils/StrVector.h"

#include <climits>

#include "QesUtils/QeMap.h"
#include "QesUtils/QesNumFormat.h"

namespace {

// Digits of value in radix; 65 characters hold a 64-bit value in radix 2.
std::string ToTextWith(unsigned long long value, bool negative, int radix) {
  // An out-of-range radix quietly becomes 10.
  if (radix < 2 || radix > 36) radix = 10;
  char buf[66];
  // Digits go from the buffer's end backward, so the NUL is written first and the most significant
  // digit last; 255 in radix 16 yields f, then f.
  char* p = buf + sizeof buf;
  *--p = '\0';
  // The do loop emits one digit even for 0.
  do {
    int d = int(value % unsigned(radix));
    *--p = char(d < 10 ? '0' + d : 'a' + d - 10);
    value /= unsigned(radix);
  } while (value != 0);
  if (negative) *--p = '-';
  return std::string(p);
}

std::string SignedText(long long value, int radix, unsigned long long twosComplement) {
  if (value < 0 && radix == 10)
    return ToTextWith(0ULL - static_cast<unsigned long long>(value), true, radix);
  // In other radixes a negative value shows the digits of the given two's complement width: int -1
  // in radix 16 gives ffffffff.
  return ToTextWith(value < 0 ? twosComplement : static_cast<unsigned long long>(value), false,
                    radix);
}

}  // namespace

std::string ToText(int value, int radix) {
  return SignedText(value, radix, static_cast<unsigned int>(value));
}

// A Windows long is 32 bits: values of that width keep its 32-bit digits.
std::string ToText(long value, int radix) {
  // So -1L in radix 16 gives ffffffff even where long has 64 bits; only values outside the int
  // range use the 64-bit two's complement.
  bool narrow = value >= INT_MIN && value <= INT_MAX;
  return SignedText(
      value, radix,
      narrow ? static_cast<unsigned int>(value) : static_cast<unsigned long long>(value));
}

std::string ToText(unsigned long value, int radix) { return ToTextWith(value, false, radix); }

std::string ToText(long long value, int radix) {
  return SignedText(value, radix, static_cast<unsigned long long>(value));
}

std::string ToText(unsigned long long value, int radix) { return ToTextWith(value, false, radix); }

std::string ToText(double value, int decimals) { return ToString(value, decimals, nullptr, false); }

StrVector::~StrVector() = default;

StrVector& StrVector::Add(char c) {
  // A NUL character adds an empty string, not a one-character string.
  push_back(c == '\0' ? std::string() : std::string(1, c));
  return *this;
}

StrVector& StrVector::Add(const char* text) {
  // A null pointer adds an empty string.
  push_back(text ? std::string(text) : std::string());
  return *this;
}

StrVector& StrVector::Add(int value) { return Add(ToText(value, 10)); }
StrVector& StrVector::Add(unsigned int value) {
  return Add(ToText(static_cast<unsigned long>(value), 10));
}
StrVector& StrVector::Add(long value) { return Add(ToText(value, 10)); }
StrVector& StrVector::Add(unsigned long value) { return Add(ToText(value, 10)); }
StrVector& StrVector::Add(long long value) { return Add(ToText(value, 10)); }
StrVector& StrVector::Add(unsigned long long value) { return Add(ToText(value, 10)); }
StrVector& StrVector::Add(double value) { return Add(ToText(value, -1)); }

StrVector& StrVector::Add(const std::string& text) {
  push_back(text);
  return *this;
}

QeVectorExcept::~QeVectorExcept() = default;
QeMapExcept::~QeMapExcept() = default;
