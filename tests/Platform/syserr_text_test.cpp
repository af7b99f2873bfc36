#include "Platform/syserr_text.h"

#include <gtest/gtest.h>

#include "Platform/errno_map.h"
#include "Platform/registry.h"

namespace {

bool HasText(DWORD code) {
  char buffer[512];
  return FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, sizeof buffer,
                        nullptr) > 0;
}

// What the registry layer returns is shown to the user through these texts:
// its own codes and whatever the file layer maps from errno.
TEST(SystemErrorText, EveryCodeOfTheRegistryLayerHasAText) {
  const DWORD own[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                       ERROR_INVALID_HANDLE, ERROR_FILE_EXISTS,    ERROR_INVALID_PARAMETER,
                       ERROR_MORE_DATA,      ERROR_NO_MORE_ITEMS,  ERROR_NOACCESS,
                       ERROR_BADDB,          ERROR_KEY_DELETED};
  for (DWORD code : own) EXPECT_TRUE(HasText(code)) << code;
  for (int err = 0; err < 256; ++err)
    EXPECT_TRUE(HasText(WinErrorFromErrno(err))) << "errno " << err;
}

}  // namespace
