#ifndef QESUTILS_STRVECTOR_H_
#define QESUTILS_STRVECTOR_H_

#include <string>

#include "QesUtils/QeVector.h"

// Decimal (or radix 2-36, digits above 9 as a-z) text of a number; a minus
// sign only for negative values of the signed types in radix 10, otherwise
// the two's complement digits, as the platform's integer-to-text calls give them.
std::string ToText(int value, int radix);
std::string ToText(long value, int radix);
std::string ToText(unsigned long value, int radix);
std::string ToText(long long value, int radix);
std::string ToText(unsigned long long value, int radix);
// decimals -1: up to 15 significant digits, '.' as the decimal point.
std::string ToText(double value, int decimals);

// A list of texts; the message arguments of every error. Add returns the
// list, so throw sites chain their arguments.
class StrVector : public QeVector<std::string> {
 public:
  StrVector() = default;
  StrVector(const char* text) { Add(text); }
  StrVector(const std::string& text) { Assign(text); }
  StrVector(long value) { Add(value); }
  StrVector(unsigned long value) { Add(value); }
  StrVector(double value) { Add(value); }
  StrVector(const StrVector&) = default;
  StrVector& operator=(const StrVector&) = default;
  virtual ~StrVector();

  StrVector& Add(char c);
  StrVector& Add(const char* text);
  StrVector& Add(char* text) { return Add(static_cast<const char*>(text)); }
  StrVector& Add(short value) { return Add(int(value)); }
  StrVector& Add(unsigned short value) { return Add(unsigned(value)); }
  StrVector& Add(int value);
  StrVector& Add(unsigned int value);
  StrVector& Add(long value);
  StrVector& Add(unsigned long value);
  StrVector& Add(long long value);
  StrVector& Add(unsigned long long value);
  StrVector& Add(double value);
  StrVector& Add(float value) { return Add(double(value)); }
  StrVector& Add(const std::string& text);
};

#endif  // QESUTILS_STRVECTOR_H_
