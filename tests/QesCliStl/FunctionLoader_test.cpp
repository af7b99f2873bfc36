/*
 * Tests the binder that ties the client module's exports to numbered slots. It covers the name
 * table, which gives each slot a decorated export name and a reported name. It also covers the
 * errors that the Need accessors raise for empty slots, and binding test modules whose entries
 * return their own slot numbers. The last cases cover rebinding after Unload, Clear, and
 * SetLocale's check of a locale name.
 */
#include "QesCliStl/FunctionLoader.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/module.h"
#include "QesCliStl/DbDescError.h"
#include "tests/Raised.h"

namespace {

// Builds the path from QES_TEST_MODULE_DIR, so the stem "qes_full_module" gives
// "<dir>/libqes_full_module.so". EXPECT rather than ASSERT lets a failed load record the failure
// and still return null to the caller.
HMODULE LoadTestModule(const char* stem) {
  std::string path = std::string(QES_TEST_MODULE_DIR) + "/lib" + stem + ".so";
  HMODULE module = LoadLibraryA(path.c_str());
  EXPECT_NE(module, nullptr) << path;
  return module;
}

// The reported name of every slot: "pf" and the export's name without its
// underscore and "@" suffix, except the lock list and the two reindex entries.
TEST(FunctionLoaderTest, SlotTableNamesEveryEntry) {
  ASSERT_EQ(FunctionLoader::kSlotCount, 90);
  int exceptions = 0;
  for (int slot = 0; slot < FunctionLoader::kSlotCount; ++slot) {
    std::string decorated = FunctionLoader::DecoratedName(slot);
    ASSERT_EQ(decorated[0], '_') << slot;
    // Takes the text between the leading underscore and the '@', so "_FreePtr@4" becomes
    // "FreePtr". Without an '@', find gives npos and substr keeps the rest of the string.
    std::string plain = decorated.substr(1, decorated.find('@') - 1);
    std::string reported = FunctionLoader::ReportedName(slot);
    if (plain == "GetRecLocks") {
      EXPECT_EQ(reported, "pfGetLockList");
      ++exceptions;
    } else {
      EXPECT_EQ(reported, "pf" + plain) << slot;
    }
  }
  // Only the lock-list entry breaks the "pf" plus name rule. Both "_Reindex@8" and "_Reindex@4"
  // strip to "Reindex" and report "pfReindex", so neither is counted here.
  EXPECT_EQ(exceptions, 1);
  EXPECT_STREQ(FunctionLoader::DecoratedName(0), "_FreePtr@4");
  EXPECT_STREQ(FunctionLoader::DecoratedName(11), "_Reindex@8");
  EXPECT_STREQ(FunctionLoader::DecoratedName(12), "_Reindex@4");
  EXPECT_STREQ(FunctionLoader::ReportedName(12), "pfReindex");
  EXPECT_STREQ(FunctionLoader::DecoratedName(89), "_WriteDbLog@20");
  // Slot 90 is one past the last slot and reports an empty name.
  EXPECT_STREQ(FunctionLoader::ReportedName(90), "");
}

TEST(FunctionLoaderTest, UnloadedBinderRaisesEntryUnavailable) {
  FunctionLoader loader(false);
  EXPECT_FALSE(loader.IsLoaded());
  for (int slot = 0; slot < FunctionLoader::kSlotCount; ++slot) EXPECT_FALSE(loader.IsBound(slot));
  QesErrPos pos("GenModules\\QesCliStl\\QeConn", "NULL", 42);
  {
    // On an unbound slot, a Need accessor raises code 10038. Its only argument is the slot's
    // reported name, and it carries the position the caller passed in.
    const DbDescError e = Raised<DbDescError>([&] { loader.NeedCreateDbHandler(pos); });
    EXPECT_EQ(e.GetCode(), 10038);
    ASSERT_EQ(e.GetArgs().size(), 1u);
    EXPECT_EQ(e.GetArgs()[0], "pfCreateDbHandler");
    EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesCliStl\\QeConn");
    EXPECT_EQ(e.GetPos().GetLine(), 42);
    EXPECT_FALSE(e.IsCritical());
  }
  {
    const DbDescError e = Raised<DbDescError>([&] { loader.NeedGetLockList(pos); });
    EXPECT_EQ(e.GetArgs()[0], "pfGetLockList");
  }
  {
    const DbDescError e = Raised<DbDescError>([&] { loader.NeedReindexAll(pos); });
    EXPECT_EQ(e.GetArgs()[0], "pfReindex");
  }
}

// Every slot reaches the export of its own name: the full module's entries
// return their slot numbers.
TEST(FunctionLoaderTest, BindsEverySlotToItsExport) {
  FunctionLoader loader(false);
  loader.Bind(LoadTestModule("qes_full_module"));
  ASSERT_TRUE(loader.IsLoaded());
  for (int slot = 0; slot < FunctionLoader::kSlotCount; ++slot)
    EXPECT_TRUE(loader.IsBound(slot)) << slot;
  EXPECT_EQ(loader.pfFreePtr(nullptr), 0);
  EXPECT_EQ(loader.pfCreateDbHandler(nullptr), 1);
  // Both Reindex exports bind: the table form to slot 11 and the whole-database form to slot 12.
  // Each one answers with its own slot number.
  EXPECT_EQ(loader.pfReindex(0, -1), 11);
  EXPECT_EQ(loader.pfReindexAll(0), 12);
  EXPECT_EQ(loader.pfOpenDbExA(0, 19, "SYSDB", 0), 27);
  EXPECT_EQ(loader.pfEndTransaction(0, true), 32);
  EXPECT_EQ(loader.pfGetLockList(0, nullptr, nullptr), 72);
  EXPECT_EQ(loader.pfFindBetween(0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr), 80);
  EXPECT_EQ(loader.pfCloseBlobStream(0, 0, false), 86);
  EXPECT_EQ(loader.pfWriteDbLog(0, 0, 0, 0, 0), 89);
  // With the slot bound, NeedFindRec hands back the entry, and the call returns FindRec's slot
  // number, 42.
  EXPECT_EQ(loader.NeedFindRec(QesErrPos())(0, 0, 0, 0, nullptr), 42);
  loader.Unload();
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_FALSE(loader.IsBound(0));
}

TEST(FunctionLoaderTest, ModuleWithoutWholeReindexKeepsTableReindex) {
  FunctionLoader loader(false);
  // This module lacks the "_Reindex@4" export, so slot 12 stays empty while slot 11 still binds.
  loader.Bind(LoadTestModule("qes_noreindexall_module"));
  EXPECT_TRUE(loader.IsBound(11));
  EXPECT_FALSE(loader.IsBound(12));
  EXPECT_EQ(loader.pfReindexAll, nullptr);
  ASSERT_NE(loader.pfReindex, nullptr);
  EXPECT_EQ(loader.pfReindex(0, -1), 11);
}

// The library's own entries beyond the slots are bound by name where the
// module has them; a module without them leaves them null.
TEST(FunctionLoaderTest, TheLibrarysOwnEntriesAreBoundWhereTheModuleHasThem) {
  FunctionLoader loader(false);
  loader.Bind(LoadTestModule("qes_full_module"));
  // The full module has no export for this entry, so it stays null after Bind.
  EXPECT_EQ(loader.pfModRecReplaced, nullptr);
  loader.Clear();
  EXPECT_EQ(loader.pfModRecReplaced, nullptr);
}

// A client-module switch: Unload the old module, Bind the new one; members
// the new module lacks become null.
TEST(FunctionLoaderTest, RebindingClearsEntriesTheNewModuleLacks) {
  FunctionLoader loader(false);
  loader.Bind(LoadTestModule("qes_full_module"));
  HMODULE sparse = LoadTestModule("qes_sparse_module");
  loader.Unload();
  loader.Bind(sparse);
  EXPECT_EQ(loader.GetModule(), sparse);
  int bound = 0;
  for (int slot = 0; slot < FunctionLoader::kSlotCount; ++slot) bound += loader.IsBound(slot);
  // The sparse module exports just FreePtr, CreateDbHandler and the table Reindex. Each returns
  // 100 plus its slot number: 100, 101 and 111.
  EXPECT_EQ(bound, 3);
  EXPECT_EQ(loader.pfFreePtr(nullptr), 100);
  int handler = 0;
  EXPECT_EQ(loader.pfCreateDbHandler(&handler), 101);
  EXPECT_EQ(loader.pfReindex(0, 1), 111);
  EXPECT_EQ(loader.pfReindexAll, nullptr);
  EXPECT_EQ(loader.pfFindRec, nullptr);
  // InitUserEx is not among the sparse module's exports, so its Need accessor raises.
  EXPECT_THROW(loader.NeedInitUserEx(QesErrPos()), DbDescError);
}

TEST(FunctionLoaderTest, ClearForgetsWithoutFreeing) {
  FunctionLoader loader(false);
  HMODULE module = LoadTestModule("qes_sparse_module");
  loader.Bind(module);
  // Clear drops the pointers and the module handle but does not call FreeLibrary. That is why the
  // test frees the module itself below.
  loader.Clear();
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_EQ(loader.pfFreePtr, nullptr);
  // The module is still loaded: the binder did not free it.
  EXPECT_NE(GetProcAddress(module, "_FreePtr@4"), nullptr);
  FreeLibrary(module);
}

TEST(FunctionLoaderTest, SetLocaleChecksNameWithoutSwitching) {
  EXPECT_STREQ(SetLocale("C"), "C");
  {
    // An unknown locale name raises a DbDescError with code 0 and no arguments.
    const DbDescError e = Raised<DbDescError>([&] { SetLocale("no_SUCH.locale"); });
    EXPECT_EQ(e.GetCode(), 0);
    EXPECT_TRUE(e.GetArgs().empty());
  }
}

}  // namespace
