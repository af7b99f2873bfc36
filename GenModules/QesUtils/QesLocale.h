#ifndef QESUTILS_QESLOCALE_H_
#define QESUTILS_QESLOCALE_H_

#include "Platform/wintypes.h"

LCID LocaleIdFromName(const char* name);

#endif  // QESUTILS_QESLOCALE_H_
