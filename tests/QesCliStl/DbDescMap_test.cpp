// The database map against the real client library and its server: a fresh
// service in a temporary directory with two tablespaces of the same layout,
// ALAP and MASIK. Some entries are wrapped to count or to bend their calls.
#include "QesCliStl/DbDescMap.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QesCliStl/CountryTable.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/FunctionLoader.h"
#include "Raised.h"
#include "dbdesc_fake/TestDict.h"
#include "tests/Platform/TempDir.h"
#include "tests/QesCliStl/LibraryWorkDir.h"
#include "tests/Server/qesdbcli/TestUserInfo.h"

namespace {

// The wrapped entries and what they saw.
struct Wrap {
  // Original loader entries, kept so the wrappers can forward to them and TearDown can put them
  // back. A null value means SetUp failed before capturing it, and TearDown then leaves that entry
  // as it is.
  PfOpenDbExA realOpen = nullptr;
  PfLockRecords realLock = nullptr;
  PfFindRec realFind = nullptr;
  // Any nonzero value is returned without calling the real FindRec. That lets a test make one
  // lookup fail while the server stays untouched.
  int findResult = 0;  // forced result of FindRec, 0: the real one
  int opens = 0;
  // The real open still runs, so the server state changes. Only the code handed back is replaced:
  // with 10020 the database is opened, but the map sees 10020.
  int openResult = -1;  // forced result after the real call, -1: the real one
  // Exact bytes of the last block handed to LockRecords, kept so the packing can be checked byte
  // by byte.
  std::string lockBytes;
};
// The wrappers are plain functions with no context argument, so their state lives in one
// function-local static. SetUp resets it for each test.
Wrap& W() {
  static Wrap wrap;
  return wrap;
}
// Counts every call, including ones whose result is forced afterwards.
int CountingOpen(int handler, int dbid, const char* name, char mode) {
  ++W().opens;
  const int code = W().realOpen(handler, dbid, name, mode);
  return W().openResult >= 0 ? W().openResult : code;
}
// Copies the block before forwarding, so the test still sees it if the real call fails.
int RecordingLock(int handler, int bytes, const void* entries) {
  W().lockBytes.assign(static_cast<const char*>(entries), size_t(bytes));
  return W().realLock(handler, bytes, entries);
}

// The real FindRec is reached only while findResult is 0.
int FailingFind(int handler, int dbid, int tableId, int recLen, void** rec) {
  if (W().findResult != 0) return W().findResult;
  return W().realFind(handler, dbid, tableId, recLen, rec);
}

class DbDescMapTest : public ::testing::Test {
 protected:
  // Order matters: the dictionary files are written before the database exists, the tablespaces
  // are created through the user handler, and the wrappers go in last. That way none of these
  // setup calls is counted or bent.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EnterLibraryWorkDir(tmp_, &dir_));
    FunctionLoader& f = ProcessFunctionLoader();

    // One image saved under two names gives ALAP and MASIK the same tables and ids, which the
    // resolution tests depend on.
    const std::string image = testdict::Image();
    for (const char* name : {"ALAP", "MASIK"}) {
      DbStruct source;
      ASSERT_EQ(source.Load(image.data(), int(image.size()), name, 0), 0);
      ASSERT_EQ(source.SaveFile(dir_ + "/"), 0);
    }
    int admin = QESDB_NO_HANDLER;
    ASSERT_EQ(f.pfCreateDbHandler(&admin), 0);
    ASSERT_EQ(f.pfConnect(admin, dir_.c_str()), 0);
    ASSERT_EQ(f.pfCreateDatabase(admin, "TEST", "teszt", "jelszo"), 0);
    // The admin handler only creates the database. Every later call goes through handler_.
    f.pfFreeDbHandler(admin);

    ASSERT_EQ(f.pfCreateDbHandler(&handler_), 0);
    DbUserInfo info = TestUserInfo(WorkDir::kServer, "TEST", "TESZT", "JELSZO");
    ASSERT_EQ(f.pfInitUserEx(handler_, &info), 0);
    ASSERT_EQ(f.pfCreateTablespace(handler_, "ALAP"), 0);
    ASSERT_EQ(f.pfCreateTablespace(handler_, "MASIK"), 0);

    // Clears counts and forced results from an earlier test before the real entries are captured
    // again.
    W() = Wrap();
    W().realOpen = f.pfOpenDbExA;
    W().realLock = f.pfLockRecords;
    W().realFind = f.pfFindRec;
    // These are entries of the process-wide loader, so every map in the process calls the wrappers
    // until TearDown restores them.
    f.pfFindRec = FailingFind;
    f.pfOpenDbExA = CountingOpen;
    f.pfLockRecords = RecordingLock;
  }

  // Entries are restored before the handler is freed, so later tests start with the real library.
  void TearDown() override {
    FunctionLoader& f = ProcessFunctionLoader();
    if (W().realOpen) f.pfOpenDbExA = W().realOpen;
    if (W().realLock) f.pfLockRecords = W().realLock;
    if (W().realFind) f.pfFindRec = W().realFind;
    if (handler_ != QESDB_NO_HANDLER) f.pfFreeDbHandler(handler_);
  }

  // A map on the test's handler with every database open.
  void OpenAll(DbDescMap& map) {
    // The handler must be set before OpenAll, since the opens go to it.
    map.SetHandler(handler_);
    ASSERT_TRUE(map.OpenAll(0));
  }

  WorkDir tmp_;
  std::string dir_;
  // QESDB_NO_HANDLER marks a handler that was never created; TearDown skips freeing it.
  int handler_ = QESDB_NO_HANDLER;
};

TEST_F(DbDescMapTest, OpenAllOpensEveryTablespaceWithItsVersion) {
  DbDescMap map;
  OpenAll(map);
  // The count is the two tablespaces plus the SYSDB catalogue, ordered by name. The lowercase
  // lookups below show that names match without regard to case.
  ASSERT_EQ(map.Count(), 3);
  EXPECT_EQ(std::string(map.GetAt(0).GetDbName()), "ALAP");
  EXPECT_EQ(std::string(map.GetAt(1).GetDbName()), "MASIK");
  EXPECT_EQ(std::string(map.GetAt(2).GetDbName()), "SYSDB");
  EXPECT_EQ(map.Get("sysdb").GetDbId(), 19);
  EXPECT_TRUE(map.HasDatabase("masik"));
  EXPECT_TRUE(map.HasTable("alap", "afa"));
  EXPECT_FALSE(map.HasTable("alap", "nincs"));
  EXPECT_FALSE(map.HasTable("nincs", "afa"));

  // The versions come from ALAP's row in the catalogue.
  DbDesc sysdb(map.Get("SYSDB"));
  // sysdb is a copy with buffers of its own, so writing the search field and finding the row leave
  // the map's SYSDB entry untouched.
  sysdb.SetFieldString("tablespace", "name", "ALAP");
  ASSERT_TRUE(sysdb.FindRec("tablespace", "name"));
  const DbDesc& alap = map.Get("alap");
  EXPECT_EQ(alap.GetDbId(), std::stoi(sysdb.GetFieldString("tablespace", "dbid")));
  EXPECT_EQ(alap.GetVerMajor(), std::stoi(sysdb.GetFieldString("tablespace", "vermajor")));
  EXPECT_EQ(alap.GetVerBuild(), std::stoi(sysdb.GetFieldString("tablespace", "verbuild")));
  // -1 is the version of a description whose versions were never set. This check stops both sides
  // from matching only because nothing was read.
  EXPECT_NE(alap.GetVerMajor(), -1);
  EXPECT_EQ(alap.GetDbHandle(), handler_);
}

TEST_F(DbDescMapTest, LookupMissesRaise2000) {
  DbDescMap map;
  OpenAll(map);
  // Each case pairs a call that must throw with its single expected argument. Names come back
  // uppercased and indexes as "index: n".
  struct Case {
    std::function<void()> call;
    const char* arg;
  } cases[] = {
      {[&] { map.Get("nincs"); }, "NINCS"},
      {[&] { static_cast<const DbDescMap&>(map).Get("x"); }, "X"},
      {[&] { map.GetAt(3); }, "index: 3"},
      {[&] { map.GetAt(-1); }, "index: -1"},
      {[&] { static_cast<const DbDescMap&>(map).GetAt(7); }, "index: 7"},
  };
  for (const Case& c : cases) {
    // Raised runs the call and hands back the DbDescError it threw.
    DbDescError e = Raised(c.call);
    EXPECT_EQ(e.GetCode(), 2000) << c.arg;
    EXPECT_EQ(e.GetArgs(), StrVector().Add(c.arg));
    EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesCliStl\\DbDescMap");
  }
}

// Opens are counted through the CountingOpen wrapper.
TEST_F(DbDescMapTest, AlreadyOpenDatabasesAreNotOpenedAgainAndShareOneDictionary) {
  DbDescMap first;
  first.SetHandler(handler_);
  ASSERT_TRUE(first.OpenDbEx("SYSDB", 19, 0, false));
  EXPECT_EQ(W().opens, 1);
  ASSERT_TRUE(first.OpenAll(0));
  // OpenAll skips SYSDB because the map already holds it. That makes two new opens, three in all.
  EXPECT_EQ(W().opens, 3);  // ALAP and MASIK; SYSDB is in the map already

  // The server holds every database open for this handler now.
  DbDescMap second;
  OpenAll(second);
  EXPECT_EQ(W().opens, 3);
  // Both maps point at one DbStruct in g_dbStructCache, keyed by handler and then by database
  // name. Different databases get different structs.
  EXPECT_EQ(first.Get("ALAP").GetDbStruct(), second.Get("ALAP").GetDbStruct());
  EXPECT_EQ(first.Get("ALAP").GetDbStruct(), &g_dbStructCache[handler_]["ALAP"]);
  EXPECT_NE(first.Get("ALAP").GetDbStruct(), first.Get("MASIK").GetDbStruct());
}

TEST_F(DbDescMapTest, OpenResultsAndRefusals) {
  DbDescMap map;
  map.SetHandler(handler_);
  // The name may be lowercase. 19 is the catalogue's dbid throughout these tests.
  ASSERT_TRUE(map.OpenTablespace("sysdb", 19, 0, false));
  // The copy is used to read ALAP's dbid from the catalogue without disturbing the map's own SYSDB
  // buffer.
  DbDesc sysdb(map.Get("SYSDB"));
  sysdb.SetFieldString("tablespace", "name", "ALAP");
  ASSERT_TRUE(sysdb.FindRec("tablespace", "name"));
  const int alapId = std::stoi(sysdb.GetFieldString("tablespace", "dbid"));
  // "Already open" counts as opened.
  W().openResult = 10020;
  EXPECT_TRUE(map.OpenDbEx("ALAP", alapId, 0, false));
  EXPECT_TRUE(map.HasDatabase("ALAP"));
  // Back to passing the real result through.
  W().openResult = -1;
  // OpenTablespace takes the dbid from the catalogue.
  EXPECT_TRUE(map.OpenTablespace("masik", 999, 0, false));
  EXPECT_TRUE(map.HasDatabase("MASIK"));

  // With the last argument true the failure only returns false. With false it raises 10003 naming
  // the database in upper case. Neither call adds an entry.
  EXPECT_FALSE(map.OpenDbEx("NINCS", 77, 0, true));
  DbDescError e = Raised([&] { map.OpenDbEx("NINCS", 77, 0, false); });
  EXPECT_EQ(e.GetCode(), 10003);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("NINCS"));
  EXPECT_FALSE(map.HasDatabase("NINCS"));
}

TEST_F(DbDescMapTest, TransactionsAndServerParameters) {
  DbDescMap map;
  map.SetHandler(handler_);
  // The country table is filled in during SetHandler; MissingEntriesRaise10038 shows it stays
  // unloaded when the parameter entry is absent.
  ASSERT_TRUE(map.GetCountryTable()->IsLoaded());  // the service publishes one

  EXPECT_TRUE(map.BeginTransaction("Pelvaro Util", true));
  // A second begin while one is active returns false, or raises 10023 naming the transaction when
  // its flag is true.
  EXPECT_FALSE(map.BeginTransaction("again", false));
  DbDescError active = Raised([&] { map.BeginTransaction("again", true); });
  EXPECT_EQ(active.GetCode(), 10023);
  EXPECT_EQ(active.GetArgs(), StrVector().Add("again"));
  // After this end no transaction is active, so the next end, with true, raises 10060.
  map.EndTransaction(false);
  EXPECT_EQ(Raised([&] { map.EndTransaction(true); }).GetCode(), 10060);

  // "old" shows that a miss empties the output even when it does not raise.
  std::string value = "old";
  EXPECT_FALSE(map.GetServerParam("nincs_ilyen", value, false));
  EXPECT_EQ(value, "");
  DbDescError missing = Raised([&] { map.GetServerParam("nincs_ilyen", value, true); });
  EXPECT_EQ(missing.GetCode(), 10002);
  EXPECT_EQ(missing.GetArgs(), StrVector().Add("nincs_ilyen"));
  // The non-ASCII value comes back byte for byte.
  map.SetServerParam("h12_param", "érték");
  EXPECT_TRUE(map.GetServerParam("h12_param", value, true));
  EXPECT_EQ(value, "érték");
}

TEST_F(DbDescMapTest, MissingEntriesRaise10038) {
  DbDescMap map;
  map.SetHandler(handler_);
  FunctionLoader& f = ProcessFunctionLoader();
  // The entry is nulled only around the one call and restored at once, so TearDown and later tests
  // see it. The error's argument is the entry's name.
  const PfBeginTransaction begin = f.pfBeginTransaction;
  f.pfBeginTransaction = nullptr;
  DbDescError e = Raised([&] { map.BeginTransaction("t", true); });
  f.pfBeginTransaction = begin;
  EXPECT_EQ(e.GetCode(), 10038);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("pfBeginTransaction"));

  // Without the parameter entry the handler is still taken.
  const PfGetServerParam get = f.pfGetServerParam;
  f.pfGetServerParam = nullptr;
  DbDescMap other;
  other.SetHandler(handler_);
  f.pfGetServerParam = get;
  EXPECT_EQ(other.GetHandler(), handler_);
  EXPECT_FALSE(other.GetCountryTable()->IsLoaded());
}

TEST_F(DbDescMapTest, ResolvesQualifiedNames) {
  DbDescMap map;
  OpenAll(map);
  // AFA, BILLITEM and NOKEY have table ids 10000, 10001 and 10002 in both tablespaces, since both
  // were saved from the same image.
  const int alapId = map.Get("ALAP").GetDbId();
  int dbid = -1, tableId = -1, fieldId = -1;
  map.ResolveTableName("alap.billitem", dbid, tableId);
  EXPECT_EQ(dbid, alapId);
  EXPECT_EQ(tableId, 10001);

  // AFA exists in both ALAP and MASIK, so an unqualified AFA raises 2042. An unknown table raises
  // 2002, an unknown database 2000, and three parts or an empty name 2019. Arguments are
  // uppercased.
  struct Case {
    const char* name;
    int code;
    const char* arg;
  } cases[] = {
      {"AFA", 2042, "AFA"},
      {"nincs", 2002, "NINCS"},
      {"NINCS.AFA", 2000, "NINCS.AFA"},
      {"alap.nincs", 2002, "ALAP.NINCS"},
      {"ALAP.AFA.AFA_ID", 2019, "ALAP.AFA.AFA_ID"},
      {"", 2019, ""},
  };
  for (const Case& c : cases) {
    DbDescError e = Raised([&] { map.ResolveTableName(c.name, dbid, tableId); });
    EXPECT_EQ(e.GetCode(), c.code) << c.name;
    EXPECT_EQ(e.GetArgs(), StrVector().Add(c.arg)) << c.name;
  }
  // "TABLESPACE" is SYSDB's alone.
  map.ResolveTableName("tablespace", dbid, tableId);
  EXPECT_EQ(dbid, 19);

  // ResolveName takes database.table.field or table.field. For database.table it leaves fieldId at
  // -1.
  map.ResolveName("alap.afa.afa_nev", dbid, tableId, fieldId);
  EXPECT_EQ(dbid, alapId);
  EXPECT_EQ(tableId, 10000);
  EXPECT_EQ(fieldId, 1);
  map.ResolveName("masik.nokey", dbid, tableId, fieldId);
  EXPECT_EQ(dbid, map.Get("MASIK").GetDbId());
  EXPECT_EQ(tableId, 10002);
  EXPECT_EQ(fieldId, -1);
  map.ResolveName("tablespace.dbid", dbid, tableId, fieldId);
  EXPECT_EQ(dbid, 19);
  EXPECT_EQ(fieldId, map.Get("SYSDB").GetFieldId("TABLESPACE", "DBID"));
  // An unknown database does not raise here: dbid and tableId are set back to -1, though the
  // previous call had left 19 in dbid.
  map.ResolveName("nincs.afa.x", dbid, tableId, fieldId);
  EXPECT_EQ(dbid, -1);
  EXPECT_EQ(tableId, -1);

  StrVector parts;
  // Empty parts are dropped and the rest uppercased, so "a..b." gives A, B.
  DbDescMap::SplitName("a..b.", parts);
  EXPECT_EQ(parts, StrVector().Add("A").Add("B"));

  std::string db, table, field;
  // A single part is taken as the table name and kept as written, not uppercased.
  map.SplitQualifiedName("afa", db, table, field);
  EXPECT_EQ(table, "afa");
  map.SplitQualifiedName("alap.afa", db, table, field);
  EXPECT_EQ(db + "|" + table, "ALAP|AFA");
  // Cleared because the next expectation needs db empty and the test does not rely on the call to
  // clear it.
  db.clear();
  // Two parts split by name: alap.afa was database and table, while tablespace.dbid comes back as
  // table and field with no database.
  map.SplitQualifiedName("tablespace.dbid", db, table, field);
  EXPECT_EQ(db + "|" + table + "|" + field, "|TABLESPACE|DBID");
  map.SplitQualifiedName("x.y.z", db, table, field);
  EXPECT_EQ(db + "|" + table + "|" + field, "X|Y|Z");
}

TEST_F(DbDescMapTest, LockRecordsHandsOnePackedEntryPerRequest) {
  DbDescMap map;
  OpenAll(map);
  // Each request packs into 9 bytes: a little-endian 4-byte dbid, a 4-byte table id and the mode
  // byte. Three requests give 27 bytes.
  map.LockRecords({{"ALAP.AFA", "w"}, {"masik.billitem", "r"}, {"tablespace", "x"}});
  ASSERT_EQ(W().lockBytes.size(), 27u);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(W().lockBytes.data());
  // Little-endian read, matching the packing checked above.
  auto u32 = [](const uint8_t* b) {
    return uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
  };
  EXPECT_EQ(u32(p), uint32_t(map.Get("ALAP").GetDbId()));
  EXPECT_EQ(u32(p + 4), 10000u);
  EXPECT_EQ(p[8], 'w');
  EXPECT_EQ(u32(p + 9), uint32_t(map.Get("MASIK").GetDbId()));
  EXPECT_EQ(u32(p + 13), 10001u);
  EXPECT_EQ(p[17], 'r');
  EXPECT_EQ(u32(p + 18), 19u);
  EXPECT_EQ(p[26], 'x');

  // A marker value: the unqualified AFA fails to resolve with 2042 before the lock entry is ever
  // called, so the marker must survive.
  W().lockBytes = "untouched";
  EXPECT_EQ(Raised([&] { map.LockRecords({{"AFA", "w"}}); }).GetCode(), 2042);
  EXPECT_EQ(W().lockBytes, "untouched");
}

TEST_F(DbDescMapTest, OptionsOverEveryTable) {
  DbDescMap map;
  OpenAll(map);
  // Loaded tables start with option 5.
  EXPECT_EQ(map.Get("ALAP").GetTableOptions("AFA"), std::set<int>({5}));
  // The all-tables calls reach every table of every open database, SYSDB's TABLESPACE included.
  map.RemoveOptionAllTables(5);
  map.AddOptionsAllTables({0, 6});
  for (const char* db : {"ALAP", "MASIK"})
    EXPECT_EQ(map.Get(db).GetTableOptions("NOKEY"), std::set<int>({0, 6})) << db;
  EXPECT_EQ(map.Get("SYSDB").GetTableOptions("TABLESPACE"), std::set<int>({0, 6}));
  // Set replaces the whole set: {1}, then add 2 gives {1,2}, then remove 1 leaves {2}.
  map.SetOptionsAllTables({1});
  map.AddOptionAllTables(2);
  map.RemoveOptionsAllTables({1});
  EXPECT_EQ(map.Get("MASIK").GetTableOptions("AFA"), std::set<int>({2}));
}

TEST_F(DbDescMapTest, CopiesOwnTheirCollationTableAndEntries) {
  DbDescMap map;
  OpenAll(map);
  // A copy shares the handler and the DbStruct entries but owns a separate country table holding
  // the same text.
  DbDescMap copy(map);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.GetHandler(), handler_);
  EXPECT_NE(copy.GetCountryTable(), map.GetCountryTable());
  EXPECT_STREQ(copy.GetCountryTable()->GetText(), map.GetCountryTable()->GetText());
  EXPECT_EQ(copy.Get("ALAP").GetDbStruct(), map.Get("ALAP").GetDbStruct());

  DbDescMap assigned;
  assigned = map;
  // Self-assignment must leave the three entries in place.
  assigned = assigned;
  EXPECT_EQ(assigned.Count(), 3);
  // Remove succeeds once and then reports false. Only the assigned map changes; the source keeps
  // its three entries.
  EXPECT_TRUE(assigned.Remove("alap"));
  EXPECT_FALSE(assigned.Remove("alap"));
  EXPECT_EQ(map.Count(), 3);
  EXPECT_TRUE(assigned.Insert(map.Get("ALAP")));
  // An entry with a name already present is replaced, so the count stays at 3.
  EXPECT_TRUE(assigned.Insert(map.Get("ALAP")));  // replaces
  EXPECT_EQ(assigned.Count(), 3);
  assigned.Clear();
  EXPECT_EQ(assigned.Count(), 0);
}

// A dictionary outlives the map that loaded it, so the collation table it
// was lent must outlive that map too.
TEST_F(DbDescMapTest, DictionaryKeepsItsCollationAfterTheMapIsGone) {
  DbDescMap map;
  OpenAll(map);
  // Copied before the temporary map exists, for comparison once it is gone.
  const std::string text = map.GetCountryTable()->GetText();
  ASSERT_FALSE(text.empty());
  {
    // The temporary shares the cached dictionary with map, and its destruction must not invalidate
    // that dictionary's country table.
    DbDescMap temporary;
    OpenAll(temporary);
  }
  DbStruct& dict = g_dbStructCache[handler_]["ALAP"];
  EXPECT_EQ(std::string(dict.GetCountryTable()->GetText()), text);
  // The table still works: it compares 'a' and 'A' as equal.
  EXPECT_EQ(map.Get("ALAP").GetCountryTable().CompareChar('a', 'A'), 0);
}

// The box is written to standard error and, without a terminal, answered at
// once; the database is opened without its versions.
TEST_F(DbDescMapTest, VersionRowErrorIsShownAndTheDatabaseStillOpens) {
  DbDescMap map;
  map.SetHandler(handler_);
  // SYSDB is opened first, so the forced FindRec result hits the version lookup in the catalogue.
  ASSERT_TRUE(map.OpenDbEx("SYSDB", 19, 0, false));
  W().findResult = 10057;
  testing::internal::CaptureStderr();
  // The FindRec failure does not stop the open; only its text appears on standard error.
  EXPECT_TRUE(map.OpenTablespace("ALAP", 0, 0, false));
  const std::string shown = testing::internal::GetCapturedStderr();
  // Reset at once so later lookups use the real FindRec.
  W().findResult = 0;
  ASSERT_TRUE(map.HasDatabase("ALAP"));
  // -1 shows that no version was set.
  EXPECT_EQ(map.Get("ALAP").GetVerMajor(), -1);
  // The message is the error's text (10057, with the table's name).
  EXPECT_NE(shown.find("Szerver oldali hiba!"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(TABLESPACE)"), std::string::npos) << shown;
}

TEST_F(DbDescMapTest, DescriptionsThatDoNotLoad) {
  DbDescMap map;
  // No database has been opened for this handler.
  map.SetHandler(handler_);
  // The server has no such database open for the handler.
  EXPECT_FALSE(map.DescribeDatabase(5, "ALAP"));
  // Every database but the catalogue needs the catalogue.
  const std::string image = testdict::Image();
  // The image is loaded as ALAP with dbid 1 while the map has no SYSDB, which raises 2000 and
  // leaves the map empty.
  EXPECT_EQ(
      Raised([&] { map.LoadDescription(image.data(), int(image.size()), "ALAP", 1); }).GetCode(),
      2000);
  EXPECT_EQ(map.Count(), 0);
}

}  // namespace
