// The connection's administration calls, against a real service and with
// chosen entries of the binder replaced.
#include "QesCliStl/QeConn.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/FunctionLoader.h"
#include "dbdesc_fake/TestDict.h"
#include "qeconn/ConnFixture.h"
#include "tests/QesCliStl/Raised.h"

namespace {

using conntest::ConnFixture;
using conntest::EntrySwap;

// Returns the code of the DbDescError that Raised takes from f, and copies that error's arguments
// into *args when args is given. Callers pre-fill args with "stale", so an empty list afterwards
// shows the error really carried no arguments.
int ErrorCode(const std::function<void()>& f, StrVector* args = nullptr) {
  const DbDescError e = Raised(f);
  if (args) *args = e.GetArgs();
  return e.GetCode();
}

// True when stat succeeds on the path. It is used to see that an archive file was written.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// What the replaced entries saw.
struct Calls {
  // reindex8 and reindex4 count calls to the per-table and whole-database replacements, lastTable
  // keeps the table the per-table one was given, and result is the code both return. It is 0
  // unless a test sets it.
  int reindex8 = 0, reindex4 = 0, lastTable = 0, result = 0;
  // created counts CreateHandler calls, freedHandlers counts FreeHandler calls on handle 4242
  // only, and freedBlocks counts FreeBlock calls.
  int created = 0, freedHandlers = 0, freedBlocks = 0;
  void* lastBlock = nullptr;
};
// Global because the replacements are plain functions and captureless lambdas, which can reach no
// other state.
Calls g_calls;

class QeConnAdminTest : public ConnFixture {
 protected:
  void SetUp() override {
    ConnFixture::SetUp();
    // A skipped fixture leaves nothing to reset.
    if (IsSkipped()) return;
    g_calls = Calls();
  }
  // The process-wide loader whose entries the tests replace. Each EntrySwap is scoped so its
  // replacement holds only within its block.
  FunctionLoader& F() { return ProcessFunctionLoader(); }
};

TEST_F(QeConnAdminTest, CallsOnTheHandlerNeedAConnectionFirst) {
  QeConn conn;
  // pfArchiveDb is gone from the start, yet the unconnected calls still raise 10014 with no
  // arguments, so the connection is checked before the entry.
  EntrySwap<PfArchiveDb> gone(F().pfArchiveDb, nullptr);
  const std::vector<std::function<void()>> calls = {
      [&] { conn.ArchiveDb(); },       [&] { conn.RestoreArchive("x"); },
      [&] { conn.DropDatabase("x"); }, [&] { conn.CreateTablespace("x"); },
      [&] { conn.Reindex(); },
  };
  for (const auto& call : calls) {
    StrVector args("stale");
    EXPECT_EQ(ErrorCode(call, &args), 10014);
    EXPECT_TRUE(args.empty());
  }
  // Once connected, the missing entry is what ArchiveDb meets: 10038 with the entry's name as its
  // one argument.
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  StrVector args;
  EXPECT_EQ(ErrorCode([&] { conn.ArchiveDb(); }, &args), 10038);
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0], "pfArchiveDb");
}

TEST_F(QeConnAdminTest, ArchiveTablespacesAndDatabasesOnTheServer) {
  QeConn conn;
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  EXPECT_TRUE(conn.ArchiveDb());
  // A server-side archive of the TEST service lands in the test directory.
  EXPECT_TRUE(Exists(dir_ + "/TEST.arc"));

  DbStruct dict;
  const std::string image = testdict::Image();
  // The test dictionary is loaded under ALAP and saved into the service directory, so that
  // CreateTablespace("ALAP") has a file to work from.
  ASSERT_EQ(dict.Load(image.data(), int(image.size()), "ALAP", 0), 0);
  ASSERT_EQ(dict.SaveFile(dir_ + "/"), 0);
  conn.CreateTablespace("ALAP");
  EXPECT_TRUE(conn.GetDatabases().OpenTablespace("ALAP", 0, 0, false));
  StrVector args("stale");
  // NINCS has no saved dictionary. Any code is accepted here; what matters is that it raises and
  // carries no arguments.
  EXPECT_NE(ErrorCode([&] { conn.CreateTablespace("NINCS"); }, &args), -1);
  EXPECT_TRUE(args.empty());

  conn.Disconnect();
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  conn.DropDatabase("ALAP");
  // A second drop of the same database raises with the database name as its one argument.
  EXPECT_NE(ErrorCode([&] { conn.DropDatabase("ALAP"); }, &args), -1);
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0], "ALAP");
  // A missing archive raises with the archive's file name as its one argument.
  EXPECT_NE(ErrorCode([&] { conn.RestoreArchive("NINCS.arc"); }, &args), -1);
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0], "NINCS.arc");
}

// Replaces pfReindex. It records the table it was asked for and returns g_calls.result, which is 0
// unless set.
int Reindex8(int, int table) {
  ++g_calls.reindex8;
  g_calls.lastTable = table;
  return g_calls.result;
}
// Replaces pfReindexAll, which takes no table.
int Reindex4(int) {
  ++g_calls.reindex4;
  return g_calls.result;
}

TEST_F(QeConnAdminTest, ReindexTakesTheWholeDatabaseEntryOnlyForAllTables) {
  QeConn conn;
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  // Reindex with no table succeeds against the real library before any entry is replaced.
  EXPECT_TRUE(conn.Reindex());  // the real library

  // one and all say whether pfReindex and pfReindexAll are present. The wants give the expected
  // call counts and table, and canOne and canAny give the expected CanReindex(true) and
  // CanReindex(false). For example, {false, true, 5} has a table with only the whole-database
  // entry present, so neither entry runs and Reindex raises.
  struct Case {
    bool one, all;
    int table;
    int want8, want4, wantTable;
    bool canOne, canAny;
  } cases[] = {
      {true, true, -1, 0, 1, 0, true, true},     {true, false, -1, 1, 0, -1, true, true},
      {true, true, 5, 1, 0, 5, true, true},      {false, true, 5, 0, 0, 0, false, true},
      {false, false, -1, 0, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    g_calls = Calls();
    // Each case swaps both entries in its own iteration, so the next case starts from the real
    // bindings again.
    EntrySwap<PfReindex_8> one(F().pfReindex, c.one ? &Reindex8 : nullptr);
    EntrySwap<PfReindex_4> all(F().pfReindexAll, c.all ? &Reindex4 : nullptr);
    EXPECT_EQ(QeConn::CanReindex(true), c.canOne);
    EXPECT_EQ(QeConn::CanReindex(false), c.canAny);
    // When no entry may run, Reindex raises 10038 naming pfReindex. This holds even in the case
    // where both entries are gone.
    if (c.want8 + c.want4 == 0) {
      StrVector args;
      EXPECT_EQ(ErrorCode([&] { conn.Reindex(c.table); }, &args), 10038);
      ASSERT_EQ(args.size(), 1u);
      EXPECT_EQ(args[0], "pfReindex");
    } else {
      EXPECT_TRUE(conn.Reindex(c.table));
    }
    EXPECT_EQ(g_calls.reindex8, c.want8);
    EXPECT_EQ(g_calls.reindex4, c.want4);
    // lastTable means something only when the per-table entry ran. Table -1 reaches it only when
    // pfReindexAll is missing.
    if (c.want8) {
      EXPECT_EQ(g_calls.lastTable, c.wantTable);
    }
  }
  g_calls = Calls();
  g_calls.result = 10044;
  // A failing whole-database entry makes Reindex raise its very code, 10044, with no arguments.
  EntrySwap<PfReindex_4> all(F().pfReindexAll, &Reindex4);
  StrVector args("stale");
  EXPECT_EQ(ErrorCode([&] { conn.Reindex(); }, &args), 10044);
  EXPECT_TRUE(args.empty());
}

// Replaces pfFreePtr. It counts and records each release, and frees with std::free to match the
// malloc and calloc of the replacements that hand out blocks.
int FreeBlock(void* block) {
  ++g_calls.freedBlocks;
  g_calls.lastBlock = block;
  std::free(block);
  return 0;
}

TEST_F(QeConnAdminTest, ServiceNamesComeFromTheServerAndTheBlockIsAlwaysReleased) {
  QeConn conn;
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  // A second database gives the server two service names to report.
  conn.CreateDatabase(dir_, "MASODIK", "valaki", "titok");
  StrVector names("KEEP");
  conn.GetServiceNames(names);
  // Three entries with KEEP kept: the server's names are appended, MASODIK before TEST.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1], "MASODIK");
  EXPECT_EQ(names[2], "TEST");

  EntrySwap<PfFreePtr> release(F().pfFreePtr, &FreeBlock);
  {
    // A block with a count of 0 and junk in the unused out-value must add no names, yet the block
    // is still released exactly once.
    EntrySwap<PfGetServiceNames> none(F().pfGetServiceNames,
                                      [](int, char** block, int* unused, int* count) {
                                        *block = static_cast<char*>(std::malloc(1));
                                        *unused = 99;
                                        *count = 0;
                                        return 0;
                                      });
    StrVector empty;
    conn.GetServiceNames(empty);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(g_calls.freedBlocks, 1);
    EXPECT_NE(g_calls.lastBlock, nullptr);
  }
  {
    // A failing entry hands out no block. Its code, 10057, is raised with no arguments.
    EntrySwap<PfGetServiceNames> failing(F().pfGetServiceNames,
                                         [](int, char**, int*, int*) { return 10057; });
    StrVector args("stale");
    EXPECT_EQ(ErrorCode([&] { conn.GetServiceNames(names); }, &args), 10057);
    EXPECT_TRUE(args.empty());
  }
}

// Hands out handle 4242 so that FreeHandler can tell the handlers it made from real ones.
int CreateHandler(int* handler) {
  ++g_calls.created;
  *handler = 4242;
  return 0;
}
int FreeHandler(int handler) {
  if (handler == 4242) ++g_calls.freedHandlers;
  return 0;
}

TEST_F(QeConnAdminTest, CreateDatabaseReleasesItsHandlerOnEveryWayOut) {
  QeConn conn;
  StrVector args;
  // Created while unconnected. The registry entries below let a fresh connection prove the
  // database exists.
  conn.CreateDatabase(dir_, "UJ", "valaki", "titok");
  SetText("UJ", "server", server_);
  SetText("UJ", "service", "UJ");
  QeConn fresh;
  EXPECT_TRUE(fresh.Login("uj", "valaki", "titok", false, ""));
  fresh.Disconnect();
  // Creating it again raises with "server::name" as the one argument.
  EXPECT_NE(ErrorCode([&] { conn.CreateDatabase(dir_, "UJ", "valaki", "titok"); }, &args), -1);
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0], dir_ + "::UJ");

  EntrySwap<PfCreateDbHandler> create(F().pfCreateDbHandler, &CreateHandler);
  EntrySwap<PfFreeDbHandler> release(F().pfFreeDbHandler, &FreeHandler);
  {
    // A failing connect raises its own code with no arguments, and the handler made for it is
    // still freed.
    EntrySwap<PfConnect> failing(F().pfConnect, [](int, const char*) { return 10058; });
    args = StrVector("stale");
    EXPECT_EQ(ErrorCode([&] { conn.CreateDatabase(dir_, "HARMADIK", "a", "b"); }, &args), 10058);
    EXPECT_TRUE(args.empty());
    EXPECT_EQ(g_calls.freedHandlers, 1);
  }
  {
    EntrySwap<PfConnect> ok(F().pfConnect, [](int, const char*) { return 0; });
    EntrySwap<PfCreateDatabase> failing(
        F().pfCreateDatabase, [](int, const char*, const char*, const char*) { return 10005; });
    // Failure after connecting names "srv::NEV" and frees the handler, bringing the count to 2.
    EXPECT_EQ(ErrorCode([&] { conn.CreateDatabase("srv", "NEV", "a", "b"); }, &args), 10005);
    EXPECT_EQ(args[0], "srv::NEV");
    EXPECT_EQ(g_calls.freedHandlers, 2);
  }
  {
    EntrySwap<PfCreateDatabase> gone(F().pfCreateDatabase, nullptr);
    EXPECT_EQ(ErrorCode([&] { conn.CreateDatabase("srv", "NEV", "a", "b"); }, &args), 10038);
    EXPECT_EQ(args[0], "pfCreateDatabase");
    // With pfCreateDatabase gone, no further handler is made, so the entry is checked before
    // CreateHandler runs.
    EXPECT_EQ(g_calls.created, 2);  // tested before anything was made
  }
}

TEST_F(QeConnAdminTest, RestoreTimestampsChecksTheUserOnATemporaryHandler) {
  QeConn conn;
  // Works on an unconnected object and leaves it unconnected.
  EXPECT_TRUE(conn.RestoreTimestamps("DEMO", "teszt", "jelszo", false, false));
  EXPECT_FALSE(conn.IsConnected());
  StrVector args;
  EXPECT_EQ(
      ErrorCode([&] { conn.RestoreTimestamps("DEMO", "teszt", "rossz", false, false); }, &args),
      10066);
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0], "DEMO");
  EXPECT_EQ(
      ErrorCode([&] { conn.RestoreTimestamps("nope", "teszt", "jelszo", false, false); }, &args),
      10039);
  EXPECT_EQ(args[0], "nope");
  EntrySwap<PfCreateDbHandler> create(F().pfCreateDbHandler, &CreateHandler);
  EntrySwap<PfRestoreTimestamps> gone(F().pfRestoreTimestamps, nullptr);
  EXPECT_EQ(
      ErrorCode([&] { conn.RestoreTimestamps("nope", "teszt", "jelszo", false, false); }, &args),
      10038);
  EXPECT_EQ(args[0], "pfRestoreTimestamps");
  EXPECT_EQ(g_calls.created, 0);
}

TEST_F(QeConnAdminTest, FileInformationCoversEveryDataFile) {
  QeConn conn;
  DbFileInfo kept = {};
  kept.info1 = 77;
  // GetFileInfo appends to the vector, so the first record must survive untouched.
  std::vector<DbFileInfo> result(1, kept);
  conn.GetFileInfo("demo", &result);
  ASSERT_GT(result.size(), 1u);
  EXPECT_EQ(result[0].info1, 77u);  // not emptied first
  bool sawUsers = false;
  for (size_t i = 1; i < result.size(); ++i) {
    EXPECT_EQ(result[i].file.type, 'd');
    // 10011 is the code the damaged-block test expects, so no real file may carry it.
    EXPECT_NE(result[i].info1, 10011u) << result[i].file.name;
    if (strcasecmp(result[i].file.name, "dbuser") == 0) {
      sawUsers = true;
      EXPECT_GE(result[i].info1, 3u);  // three users
    }
  }
  EXPECT_TRUE(sawUsers);

  EntrySwap<PfCreateDbHandler> create(F().pfCreateDbHandler, &CreateHandler);
  StrVector args;
  // The settings are read before any handler is made.
  EXPECT_EQ(ErrorCode([&] { conn.GetFileInfo("nope", &result); }, &args), 10039);
  EXPECT_EQ(args[0], "nope");
  EXPECT_EQ(g_calls.created, 0);
}

TEST_F(QeConnAdminTest, ADamagedDescriptorBlockIsAnErrorNotAnOverread) {
  EntrySwap<PfCreateDbHandler> create(F().pfCreateDbHandler, &CreateHandler);
  EntrySwap<PfFreeDbHandler> release(F().pfFreeDbHandler, &FreeHandler);
  // Every entry GetFileInfo reaches is replaced, so no server takes part.
  EntrySwap<PfConnect> connect(F().pfConnect, [](int, const char*) { return 0; });
  EntrySwap<PfFreePtr> freeBlock(F().pfFreePtr, &FreeBlock);
  // Static so that the captureless lambda below can read it.
  static int lengthToGive;
  EntrySwap<PfGetAllBinaryDescriptor> describe(
      F().pfGetAllBinaryDescriptor, [](int, const char*, void** block, int* length) {
        // One database claimed, its name cut short.
        unsigned char* b = static_cast<unsigned char*>(std::calloc(64, 1));
        b[0] = 1;
        *block = b;
        *length = lengthToGive;
        return 0;
      });
  QeConn conn;
  std::vector<DbFileInfo> result;
  // The length given claims the whole allocation, two bytes, and nothing. Each must raise 10011
  // naming DEMO, and in each the block and the handler are freed once.
  for (int length : {64, 2, 0}) {
    g_calls = Calls();
    lengthToGive = length;
    StrVector args;
    EXPECT_EQ(ErrorCode([&] { conn.GetFileInfo("DEMO", &result); }, &args), 10011) << length;
    EXPECT_EQ(args[0], "DEMO");
    EXPECT_EQ(g_calls.freedBlocks, 1);
    EXPECT_EQ(g_calls.freedHandlers, 1);
  }
  // No record is appended from any refused block.
  EXPECT_TRUE(result.empty());
}

}  // namespace
