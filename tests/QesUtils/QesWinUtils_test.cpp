/*
 * Tests the Windows-style helpers: errno and system error texts, QesExceptSys messages, module
 * handles and names, waiting on several handles, and the message pump. The pump test registers a
 * window procedure for a made-up handle, counts its calls in a global, and removes the procedure
 * at the end.
 */
#include "QesUtils/QesWinUtils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/msgqueue.h"
#include "Platform/wait.h"

namespace {

TEST(ErrnoToText, KnownAndUnknownNumbers) {
  EXPECT_EQ(ErrnoToText(2), "Nincs ilyen fájl, vagy a könyvtár!");
  // An errno with no text of its own gives the unknown-error text instead of failing.
  EXPECT_EQ(ErrnoToText(5), "Ismeretlen hiba!");
  errno = 13;
  int err = 0;
  // LastErrnoText reads errno and passes its number back through the pointer.
  EXPECT_EQ(LastErrnoText(&err), "Hozzáférés megtagadva!");
  EXPECT_EQ(err, 13);
}

TEST(QesExceptSys, SystemTextThenArguments) {
  QesExceptSys e(2, QES_POS("GenModules\\QesUtils\\QesWinUtils"), StrVector("ModuleName"), nullptr);
  // The message is the system text for the code, followed by the arguments in parentheses.
  EXPECT_STREQ(e.what(), "The file cannot be found.\r\n\r\n (ModuleName)");
}

TEST(QesExceptSys, UnknownCodeNotesTheOriginalOnce) {
  QesExceptSys e(99999, QesErrPos(), StrVector(), nullptr);
  std::string first = e.what();
  EXPECT_EQ(first,
            "No text is found for this message number.\r\n\r\n (Original error code: 99999)");
  // The original code is noted as an argument once, so a second what() gives the same text and one
  // argument remains.
  EXPECT_EQ(std::string(e.what()), first);
  EXPECT_EQ(e.GetArgs().size(), 1u);
}

TEST(GetSystemErrorText, Fallbacks) {
  EXPECT_EQ(GetSystemErrorText(5, ""), "Access is denied.\r\n");
  EXPECT_EQ(GetSystemErrorText(99999, "HUN"),
            "No text is found for this message number.\r\n (99999)");
  // For 317 the fallback text comes without the number appended.
  EXPECT_EQ(GetSystemErrorText(317, ""), "No text is found for this message number.\r\n");
}

TEST(Modules, ExecutableHandleAndName) {
  // An empty name gives the executable's handle; an unknown library gives null, or throws when the
  // second argument is true.
  EXPECT_NE(ModuleHandle("", false), nullptr);
  EXPECT_EQ(ModuleHandle("nosuchlib.dll", false), nullptr);
  EXPECT_THROW(ModuleHandle("nosuchlib.dll", true), QesExceptSys);
  EXPECT_EQ(ModuleHandleByObject(nullptr, false), ModuleHandle("", false));
  std::string name = ModuleName(nullptr, true);
  EXPECT_NE(name.find("QesWinUtils_test"), std::string::npos);
  EXPECT_EQ(ModuleNameByObject(nullptr, false), name);
}

TEST(WaitForHandles, SkipsNullEntries) {
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  HANDLE handles[3] = {HandleFromFd(a[0]), nullptr, HandleFromFd(b[0])};
  // The null entry is skipped and not counted, so data in the pipe at slot 2 reports as
  // WAIT_OBJECT_0 + 1; waiting for all times out until both pipes hold data.
  EXPECT_EQ(WaitForHandles(3, handles, false, 10), DWORD(WAIT_TIMEOUT));
  ASSERT_EQ(write(b[1], "x", 1), 1);
  EXPECT_EQ(WaitForHandles(3, handles, false, 1000), DWORD(WAIT_OBJECT_0 + 1));
  EXPECT_EQ(WaitForHandles(3, handles, true, 10), DWORD(WAIT_TIMEOUT));
  ASSERT_EQ(write(a[1], "x", 1), 1);
  EXPECT_EQ(WaitForHandles(3, handles, true, 1000), DWORD(WAIT_OBJECT_0));
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

int g_dispatched = 0;
LRESULT CountProc(HWND, UINT, WPARAM, LPARAM) {
  ++g_dispatched;
  return 0;
}

TEST(PumpMessages, DispatchesWaitingMessages) {
  HWND w = reinterpret_cast<HWND>(0x10);
  RegisterWindowProc(w, CountProc);
  // With nothing waiting the pump returns false; after two posts it dispatches both to CountProc
  // and returns true.
  EXPECT_FALSE(PumpMessages());
  PostMessageA(w, 1, 0, 0);
  PostMessageA(w, 2, 0, 0);
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(g_dispatched, 2);
  RegisterWindowProc(w, nullptr);
  EXPECT_TRUE(IsWinNT());
}

}  // namespace
