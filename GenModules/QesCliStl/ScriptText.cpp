/*
 * Builds script literals: inner quotes are doubled, and reals are written in fixed notation by
 * to_chars, which ignores the locale.
 */
#include "QesCliStl/ScriptText.h"

#include <charconv>

std::string ScriptQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string ScriptReal(double value, bool isFloat) {
  char buf[400];  // the longest: the smallest subnormal double's digits
  std::to_chars_result end{};
  if (isFloat) {
    // A float's own shortest digits are kept only when parsing them as a double and narrowing
    // gives the same float; otherwise the double's digits are written.
    end = std::to_chars(buf, buf + sizeof buf, float(value), std::chars_format::fixed);
    double back = 0;
    std::from_chars(buf, end.ptr, back, std::chars_format::fixed);
    if (float(back) == float(value)) return std::string(buf, end.ptr);
  }
  end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, end.ptr);
}
