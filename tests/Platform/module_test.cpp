/*
 * Checks the library layer: DLL names become lowercase lib*.so names, a missing library sets
 * ERROR_MOD_NOT_FOUND, and GetProcAddress finds a plain symbol from its decorated "_name@n" form.
 */
#include "Platform/module.h"

#include <gtest/gtest.h>

#include "Platform/last_error.h"

namespace {

TEST(MapLibraryName, DllNamesBecomeSharedObjects) {
  char out[64];
  // The name is lowercased, given "lib", and its ".DLL" becomes ".so". A path already ending in
  // ".so" passes unchanged.
  EXPECT_STREQ(MapLibraryName("QesDbCli.DLL", out, sizeof out), "libqesdbcli.so");
  EXPECT_STREQ(MapLibraryName("/opt/x/libfoo.so", out, sizeof out), "/opt/x/libfoo.so");
}

TEST(LoadLibraryA, MissingLibrarySetsTheError) {
  EXPECT_EQ(LoadLibraryA("nosuch.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST(GetProcAddress, DecoratedNamesFindPlainSymbols) {
  HMODULE libc = LoadLibraryA("libc.so.6");
  ASSERT_NE(libc, nullptr);
  // "_strlen@4" is stripped to find plain strlen.
  EXPECT_NE(GetProcAddress(libc, "_strlen@4"), nullptr);
  EXPECT_NE(GetProcAddress(libc, "strlen"), nullptr);
  EXPECT_EQ(GetProcAddress(libc, "_NoSuchEntry@8"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(libc));
}

}  // namespace
