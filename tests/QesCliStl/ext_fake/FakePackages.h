#ifndef TESTS_QESCLISTL_EXT_FAKE_FAKEPACKAGES_H_
#define TESTS_QESCLISTL_EXT_FAKE_FAKEPACKAGES_H_

// In-process package entries bound into the process's binder: every call is
// logged, the next call's result and reply can be set, and the blocks handed
// out are counted until FreePtr takes them back.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QesCliStl/FunctionLoader.h"

namespace fakepkg {

struct State {
  std::vector<std::string> calls;
  int openResult = 0;
  int callResult = 0;
  std::string reply;      // handed out when not empty
  std::string lastInput;  // what the last call received
  int lastInputLength = -1;
  bool lastInputNull = false;
  int outstanding = 0;
};

inline State& S() {
  static State state;
  return state;
}

inline int FreePtr(void* block) {
  if (block != nullptr) {
    --S().outstanding;
    std::free(block);
  }
  return 0;
}
inline int OpenExtPackage(int handler, const char* name) {
  S().calls.push_back("Open " + std::to_string(handler) + " " + name);
  return S().openResult;
}
inline int CloseExtPackage(int handler, const char* name) {
  S().calls.push_back("Close " + std::to_string(handler) + " " + name);
  return 0;
}
inline int CallExtFnc(int handler, const char* package, const char* function, const void* input,
                      void** reply, int* length) {
  S().calls.push_back("Call " + std::to_string(handler) + " " + package + " " + function);
  S().lastInputNull = input == nullptr;
  S().lastInputLength = *length;
  S().lastInput.assign(static_cast<const char*>(input ? input : ""), input ? size_t(*length) : 0);
  *length = int(S().reply.size());
  if (!S().reply.empty()) {
    *reply = std::malloc(S().reply.size());
    std::memcpy(*reply, S().reply.data(), S().reply.size());
    ++S().outstanding;
  }
  return S().callResult;
}

// A fresh state, bound into the process's binder in place of the library.
inline void Install() {
  S() = State();
  FunctionLoader& f = ProcessFunctionLoader();
  f.Unload();
  f.pfFreePtr = FreePtr;
  f.pfOpenExtPackage = OpenExtPackage;
  f.pfCloseExtPackage = CloseExtPackage;
  f.pfCallExtFnc = CallExtFnc;
}

}  // namespace fakepkg

#endif  // TESTS_QESCLISTL_EXT_FAKE_FAKEPACKAGES_H_
