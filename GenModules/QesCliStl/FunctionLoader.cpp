#include "QesCliStl/FunctionLoader.h"

#include <string>

#include "Platform/module.h"
#include "Platform/system_locale.h"
#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbDescMap.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\FunctionLoader";

#define QES_DECORATED(type, member, decorated, reported) decorated,
const char* const kDecorated[] = {QES_CLIENT_ENTRIES(QES_DECORATED)};
#undef QES_DECORATED

#define QES_REPORTED(type, member, decorated, reported) reported,
const char* const kReported[] = {QES_CLIENT_ENTRIES(QES_REPORTED)};
#undef QES_REPORTED

static_assert(sizeof kDecorated / sizeof kDecorated[0] == FunctionLoader::kSlotCount,
              "one decorated name per slot");

// The library's own entries are bound by their plain names, and stay null
// where the module lacks them: the class library works without them.
template <typename Entry>
Entry OwnEntry(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Entry>(GetProcAddress(module, name)) : nullptr;
}

}  // namespace

const char FunctionLoader::kLibraryName[] = "qesdbcli.dll";

FunctionLoader::FunctionLoader(bool load) : module_(nullptr) {
  Clear();
  if (load) Load();
}

FunctionLoader::~FunctionLoader() { Unload(); }

bool FunctionLoader::Load() {
  HMODULE module = LoadLibraryA(kLibraryName);
  if (module == nullptr) return false;
  // A second load must not strand the reference the first one holds.
  HMODULE old = module_;
  Bind(module);
  if (old != nullptr) FreeLibrary(old);
  return true;
}

void FunctionLoader::Bind(HMODULE module) {
  module_ = module;
#define QES_BIND(type, member, decorated, reported) \
  pf##member = module ? reinterpret_cast<Pf##type>(GetProcAddress(module, decorated)) : nullptr;
  QES_CLIENT_ENTRIES(QES_BIND)
#undef QES_BIND
  pfModRecReplaced = OwnEntry<PfModRecReplaced>(module, "ModRecReplaced");
  pfGetRefusalText = OwnEntry<PfGetRefusalText>(module, "GetRefusalText");
}

void FunctionLoader::Unload() {
  if (module_ != nullptr) FreeLibrary(module_);
  Clear();
}

void FunctionLoader::Clear() {
  module_ = nullptr;
#define QES_CLEAR(type, member, decorated, reported) pf##member = nullptr;
  QES_CLIENT_ENTRIES(QES_CLEAR)
#undef QES_CLEAR
  pfModRecReplaced = nullptr;
  pfGetRefusalText = nullptr;
}

StrVector FunctionLoader::RefusedArgs(int handler, int code, StrVector args) const {
  if (code != QESDB_NOT_PERMITTED || pfGetRefusalText == nullptr || pfFreePtr == nullptr)
    return args;
  char* text = nullptr;
  if (pfGetRefusalText(handler, &text) == 0 && text != nullptr && *text != '\0') args.Add(text);
  pfFreePtr(text);
  return args;
}

const char* FunctionLoader::DecoratedName(int slot) {
  return slot >= 0 && slot < kSlotCount ? kDecorated[slot] : "";
}

const char* FunctionLoader::ReportedName(int slot) {
  return slot >= 0 && slot < kSlotCount ? kReported[slot] : "";
}

bool FunctionLoader::IsBound(int slot) const {
  int i = 0;
#define QES_IS_BOUND(type, member, decorated, reported) \
  if (i++ == slot) return pf##member != nullptr;
  QES_CLIENT_ENTRIES(QES_IS_BOUND)
#undef QES_IS_BOUND
  return false;
}

#define QES_DEFINE_NEED(type, member, decorated, reported)                                 \
  Pf##type FunctionLoader::Need##member(const QesErrPos& pos) const {                      \
    if (pf##member == nullptr)                                                             \
      throw DbDescError(QESDB_ENTRY_UNAVAILABLE, pos, StrVector().Add(reported), nullptr); \
    return pf##member;                                                                     \
  }
QES_CLIENT_ENTRIES(QES_DEFINE_NEED)
#undef QES_DEFINE_NEED

// The database client's process-wide objects are built in their start-up
// order, the binder last, so that at exit the binder releases the library
// before the dictionaries built ahead of it are destroyed.
FunctionLoader& ProcessFunctionLoader() {
  static FunctionLoader& loader = []() -> FunctionLoader& {
    DbDesc::DefaultDbStruct();
    ProcessDbStructCache();
    static FunctionLoader instance(true);
    return instance;
  }();
  return loader;
}

FunctionLoader& g_functionLoader = ProcessFunctionLoader();

const char* SetLocale(const char* name) {
  // The program's locale stays the classic one: the name is checked and its
  // resulting locale name reported, but the process locale is not switched.
  static std::string result;
  if (!ResolveSystemLocale(name, &result))
    throw DbDescError(0, QES_POS(kModule), StrVector(), nullptr);
  return result.c_str();
}
