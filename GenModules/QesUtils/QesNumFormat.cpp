#include "QesUtils/QesNumFormat.h"

#include <cstdio>

// Provisional until the number formats land.
std::string GetLocaleName(bool, bool iso639, bool) { return iso639 ? "hu" : "HUN"; }

std::string ToString(double x, int decimals, char) {
  char buf[400];
  if (decimals < 0) std::snprintf(buf, sizeof buf, "%.15g", x);
  else std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return buf;
}

std::string ToString(double x, int decimals, const std::locale*, bool) {
  return ToString(x, decimals, '.');
}
