#include "QesUtils/QesLocale.h"

#include <cstring>

// Provisional until the locale table lands.
LCID LocaleIdFromName(const char* name) {
  if (name == nullptr) return 0x400;
  return std::strcmp(name, "HUN") == 0 ? 0x040E : 0;
}
