#ifndef QESUTILS_QESWINUTILS_H_
#define QESUTILS_QESWINUTILS_H_

#include <string>

#include "Platform/wintypes.h"
#include "QesUtils/QesExcept.h"

// The error of a failed system call: its code is the Windows error code and
// its text the system's text, followed by the arguments.
class QesExceptSys : public QesExceptBaseArg {
 public:
  QesExceptSys(DWORD systemError, const QesErrPos& pos, const StrVector& args, const char* info);
  QesExceptSys(const QesExceptSys&) = default;
  ~QesExceptSys() override;

  const char* GetErrorText(const std::string& language) const override;
};

// The system's text of a Windows error code; never empty, never throws.
std::string GetSystemErrorText(DWORD code, const std::string& language);

// Texts of the run-time library's error numbers (errno).
std::string ErrnoToText(int errnum);
std::string LastErrnoText(int* errOut);

std::string ModuleName(HMODULE module, bool throwOnError);
std::string ModuleNameByObject(const void* address, bool throwOnError);
HMODULE ModuleHandle(const std::string& name, bool throwOnError);
// A null address means the module that holds this library's code.
HMODULE ModuleHandleByObject(const void* address, bool throwOnError);

// Waits on the handles that are not null, in their order.
DWORD WaitForHandles(unsigned count, const HANDLE* handles, bool waitAll, DWORD milliseconds);
bool PumpMessages(HWND window, UINT filterMin, UINT filterMax);
bool PumpMessages();
bool IsWinNT();

#endif  // QESUTILS_QESWINUTILS_H_
