// The catalogue's SQL information and file-blob aliases, read into loaded
// dictionaries over the real client library, in both catalogue layouts. The
// program installs nothing: the library reads the catalogue by itself.
#include "QesCliStl/DbCatalog.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbDescMap.h"
#include "QesCliStl/FunctionLoader.h"
#include "QesCliStl/QeConn.h"
#include "QesCliStl/RdmTable.h"
#include "Server/ddl/Schema.h"
#include "Server/engine/Engine.h"
#include "qesdbcli.h"
#include "tests/Platform/TempDir.h"
#include "tests/QesCliStl/LibraryWorkDir.h"
#include "tests/Raised.h"
#include "tests/Server/qesdbcli/TestUserInfo.h"

namespace {

using qesdb::CatalogLayout;
using qesdb::FieldText;

// Database ALAP, id 1: AFA_TOROLT and ARU_AFA have no sql clause, and AFA_MEGJ's sql(4, 0, 0)
// makes it the blob-text field the last test writes through.
const char kSchema[] =
    "database ALAP id 1 version 1.0.0.0\n"
    "  table AFA\n"
    "    AFA_ID     long unique sql(8, 10, 0)\n"
    "    AFA_NEV    char(31) sql(257, 30, 0)\n"
    "    AFA_ERTEK  double sql(514, 12, 2)\n"
    "    AFA_TOROLT char(1) key\n"
    "    AFA_MEGJ   long sql(4, 0, 0)\n"
    "  table ARU\n"
    "    ARU_ID     long unique sql(8, 9, 0)\n"
    "    ARU_AFA    long\n";

// One field's expected SQL information, compared member by member with the FieldSqlInfo the
// dictionary returns.
struct Expected {
  const char* table;
  const char* field;
  uint32_t sqltype;
  int16_t length;
  int16_t precision;
  uint8_t flag;
};

// What the schema's sql(...) clauses give once the type number's flag bit
// is split off; fields without a clause stay zero.
const Expected kExpected[] = {
    {"AFA", "AFA_ID", 8, 10, 0, 0},    {"AFA", "AFA_NEV", 1, 30, 0, 1},
    {"AFA", "AFA_ERTEK", 2, 12, 2, 0}, {"AFA", "AFA_TOROLT", 0, 0, 0, 0},
    {"AFA", "AFA_MEGJ", 4, 0, 0, 0},   {"ARU", "ARU_ID", 8, 9, 0, 0},
    {"ARU", "ARU_AFA", 0, 0, 0, 0},
};

void ExpectInfo(const FieldSqlInfo& info, const Expected& e) {
  // Names the field, so that a failure inside the loops over kExpected shows which entry failed.
  SCOPED_TRACE(std::string(e.table) + "." + e.field);
  EXPECT_EQ(info.sqltype, e.sqltype);
  EXPECT_EQ(info.length, e.length);
  EXPECT_EQ(info.precision, e.precision);
  EXPECT_EQ(info.flag, e.flag);
}

// Runs once per catalogue layout. SetUp builds a service file holding ALAP with its SQL
// information, foreign catalogue rows and two file-blob aliases, then logs in on a new handler and
// opens every database.
class DbCatalogTest : public ::testing::TestWithParam<CatalogLayout> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EnterLibraryWorkDir(tmp_, &dir_));
    FunctionLoader& f = ProcessFunctionLoader();

    std::vector<qesdb::SchemaTablespace> spaces;
    std::string error;
    // spaces[0] is ALAP; its dictionary image is kept so that later tests can parse a DbStruct
    // without a server.
    ASSERT_TRUE(qesdb::CompileSchema(kSchema, "alap.ddl", &spaces, &error)) << error;
    image_ = spaces[0].dict.Image();
    std::vector<qesdb::SqlFieldInfo> sqlInfo;
    // Copies each compiled sql clause into the SqlFieldInfo form that AddTablespace takes.
    for (const qesdb::SchemaSqlInfo& s : spaces[0].sqlInfo) {
      qesdb::SqlFieldInfo info;
      info.table = s.table;
      info.field = s.field;
      info.sqltype = s.sqltype;
      info.length = s.length;
      info.precision = s.precision;
      sqlInfo.push_back(info);
    }

    const std::string file = dir_ + "/TEST.db";
    // GetParam() chooses which of the two catalogue layouts the service file is created with.
    ASSERT_EQ(qesdb::ServiceAdmin::Create(file, "TESZT", "JELSZO", &error, GetParam()), 0) << error;
    {
      std::unique_ptr<qesdb::ServiceAdmin> admin;
      ASSERT_EQ(qesdb::ServiceAdmin::Open(file, &admin, &error), 0) << error;
      const int version[4] = {1, 0, 0, 0};
      // Id 1 matches the schema's "id 1", the id the later LoadSqlInfo(dict, 1, ...) calls ask
      // for.
      ASSERT_EQ(admin->AddTablespace("ALAP", 1, image_, version, sqlInfo), 0) << admin->ErrorText();
      AddForeignRows(*admin);
      // The aliases are stored in mixed case; the cache keys them in upper case, as the alias test
      // checks.
      Insert(*admin, "fileblobs", {{"fb_alias", "Logo"}, {"fb_id", "7"}});
      Insert(*admin, "fileblobs", {{"fb_alias", "ikon"}, {"fb_id", "8"}});
    }

    ASSERT_EQ(f.pfCreateDbHandler(&handler_), 0);
    DbUserInfo info = TestUserInfo(WorkDir::kServer, "TEST", "TESZT", "JELSZO");
    ASSERT_EQ(f.pfInitUserEx(handler_, &info), 0);

    map_.SetHandler(handler_);
    ASSERT_TRUE(map_.OpenAll(0));
    ASSERT_TRUE(map_.HasDatabase("ALAP"));
  }

  // The descriptors are dropped before the handler they use is freed, and the handler is freed
  // only if SetUp created it.
  void TearDown() override {
    map_.clear();
    if (handler_ != QESDB_NO_HANDLER) ProcessFunctionLoader().pfFreeDbHandler(handler_);
  }

  static void Insert(qesdb::ServiceAdmin& admin, const std::string& table,
                     const std::vector<FieldText>& values) {
    ASSERT_EQ(admin.InsertFields("SYSDB", table, values), 0) << admin.ErrorText();
  }

  // Rows that must not reach ALAP's dictionary: another database's field of
  // the same name, a table ALAP lacks, and a field ALAP's AFA lacks.
  void AddForeignRows(qesdb::ServiceAdmin& admin) {
    // kFirst links fields rows to tables rows by tableid, and tables rows to a database by id;
    // kSecond names the tablespace and table in each fields row.
    if (GetParam() == CatalogLayout::kFirst) {
      Insert(admin, "tables", {{"id", "2"}, {"tableid", "2000"}, {"tabname", "AFA"}});
      Insert(admin, "fields", {{"tableid", "2000"}, {"fldname", "AFA_TOROLT"}, {"sqltype", "99"}});
      Insert(admin, "tables", {{"id", "1"}, {"tableid", "1099"}, {"tabname", "NINCS"}});
      Insert(admin, "fields", {{"tableid", "1099"}, {"fldname", "X"}, {"sqltype", "1"}});
      Insert(admin, "fields", {{"tableid", "1000"}, {"fldname", "NEMLETEZO"}, {"sqltype", "1"}});
    } else {
      Insert(
          admin, "fields",
          {{"tspname", "MASIK"}, {"tabname", "AFA"}, {"fldname", "AFA_TOROLT"}, {"sqltype", "99"}});
      Insert(admin, "fields",
             {{"tspname", "ALAP"}, {"tabname", "NINCS"}, {"fldname", "X"}, {"sqltype", "1"}});
      Insert(admin, "fields",
             {{"tspname", "ALAP"}, {"tabname", "AFA"}, {"fldname", "NEMLETEZO"}, {"sqltype", "1"}});
    }
  }

  DbDesc& Alap() { return map_.Get("ALAP"); }
  QeMap<std::string, int>& Cache() { return Alap().GetDbStruct()->FileBlobCache(); }
  // The cache is copied into a std::map so that it can be compared with an expected map in one
  // check.
  std::map<std::string, int> Aliases() { return Cache(); }

  WorkDir tmp_;
  std::string dir_;
  std::string image_;
  int handler_ = QESDB_NO_HANDLER;
  DbDescMap map_;
};

TEST_P(DbCatalogTest, LoadingFillsTheSqlInformationOfTheDatabasesOwnFields) {
  for (const Expected& e : kExpected) ExpectInfo(Alap().GetFieldSqlInfo(e.table, e.field), e);
  // The catalogue's own dictionary is loaded without a catalogue.
  const FieldSqlInfo own = map_.Get("SYSDB").GetFieldSqlInfo("fields", "sqltype");
  EXPECT_EQ(own.sqltype, 0u);
  EXPECT_EQ(own.length, 0);
}

TEST_P(DbCatalogTest, LoadingFillsTheFileBlobCacheUnderUpperCaseAliases) {
  const std::map<std::string, int> expected{{"IKON", 8}, {"LOGO", 7}};
  EXPECT_EQ(Aliases(), expected);
  EXPECT_EQ(Alap().GetFileBlobId("logo", true), 7);
}

TEST_P(DbCatalogTest, WithoutACatalogueNothingIsRead) {
  // With a null catalogue, LoadSqlInfo leaves every field zero and the alias cache empty.
  DbStruct dict;
  ASSERT_TRUE(dict.Parse(image_.data(), int(image_.size())));
  LoadSqlInfo(dict, 1, nullptr);
  for (const Expected& e : kExpected)
    ExpectInfo(dict.GetFieldSqlInfo(e.table, e.field), {e.table, e.field, 0, 0, 0, 0});
  EXPECT_TRUE(dict.FileBlobCache().empty());
}

TEST_P(DbCatalogTest, ACatalogueWithoutItsTablesRaisesWhatTheViewsRaise) {
  // ALAP lacks the catalogue's tables, so reading it as a catalogue raises code 2002.
  DbDesc notACatalogue(Alap());
  DbStruct dict;
  ASSERT_TRUE(dict.Parse(image_.data(), int(image_.size())));
  {
    SCOPED_TRACE("a database without the catalogue's tables must not be read as one");
    const DbDescError e = Raised<DbDescError>([&] { LoadSqlInfo(dict, 1, &notACatalogue); });
    EXPECT_EQ(e.GetCode(), 2002);
  }
}

TEST_P(DbCatalogTest, ADatabaseTheCatalogueDoesNotListGetsNoFieldInformation) {
  // The catalogue's buffer still names ALAP and keeps it after a failed
  // find: nothing of ALAP may be read for another database.
  DbDesc catalogue(map_.Get("SYSDB"));
  catalogue.RemoveTableOption("tablespace", 5);
  catalogue.SetFieldString("tablespace", "name", "ALAP");
  DbStruct dict;
  ASSERT_TRUE(dict.Parse(image_.data(), int(image_.size())));
  // No database has id 77, so every field stays zero, yet both aliases still load because they
  // belong to the service.
  LoadSqlInfo(dict, 77, &catalogue);
  for (const Expected& e : kExpected)
    ExpectInfo(dict.GetFieldSqlInfo(e.table, e.field), {e.table, e.field, 0, 0, 0, 0});
  EXPECT_EQ(dict.FileBlobCache().size(), 2u);  // the aliases are the service's, not the database's

  // The same catalogue with id 1 then fills in every expected field.
  LoadSqlInfo(dict, 1, &catalogue);
  for (const Expected& e : kExpected) ExpectInfo(dict.GetFieldSqlInfo(e.table, e.field), e);
}

TEST_P(DbCatalogTest, AnUncachedAliasIsAskedOnceInAnyCase) {
  // With the cache cleared, a lookup in any case reaches the server and stores only the upper-case
  // key LOGO.
  Cache().clear();
  EXPECT_EQ(GetFileBlobId("lOgO", false, Alap()), 7);
  const std::map<std::string, int> expected{{"LOGO", 7}};
  EXPECT_EQ(Aliases(), expected);

  // A copy on a handler the library does not know shares the dictionary:
  // the cached alias needs no server, an uncached one fails there.
  DbDesc offline(Alap());
  // The library does not know handle 999999, so only the cached LOGO succeeds and the uncached
  // ikon raises.
  offline.SetDbHandle(999999);
  EXPECT_EQ(GetFileBlobId("Logo", true, offline), 7);
  EXPECT_THROW(GetFileBlobId("ikon", false, offline), DbDescError);

  // The tablespace's own lookup takes the same road.
  EXPECT_EQ(Alap().GetFileBlobId("IKON", true), 8);
  // The IKON lookup filled the cache, so it holds two entries again.
  EXPECT_EQ(Cache().size(), 2u);
}

TEST_P(DbCatalogTest, AnUnknownAliasIsMinusOneOrRaisesAndIsNotCached) {
  const size_t before = Cache().size();
  // An unknown alias gives -1 without the raise flag, raises 2003 with it, and is cached in
  // neither case.
  EXPECT_EQ(GetFileBlobId("nincs", false, Alap()), -1);
  EXPECT_EQ(Cache().size(), before);
  {
    SCOPED_TRACE("an unknown alias must not be found");
    const DbDescError e = Raised<DbDescError>([&] { GetFileBlobId("nincs", true, Alap()); });
    EXPECT_EQ(e.GetCode(), 2003);
    ASSERT_EQ(e.GetArgs().size(), 1u);
    EXPECT_EQ(e.GetArgs()[0], "SYS.FILEBLOBS.FB_ALIAS: nincs");
    EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesCliStl\\DbStruct");
  }
  EXPECT_EQ(Cache().size(), before);
}

// What any program that links the client classes gets, one that only logs
// in and opens its databases.
TEST_P(DbCatalogTest, AProgramThatOnlyLogsInSeesTheCatalogue) {
  const DbUserInfo settings = TestUserInfo(WorkDir::kServer, "TEST", "", "");
  QeConn conn;
  ASSERT_TRUE(conn.SaveSettings("CATALOG", settings));
  // Logs in with lower-case spellings of the saved setting name, user and password.
  ASSERT_TRUE(conn.Login("catalog", "teszt", "jelszo", false, ""));
  DbDescMap databases;
  databases.SetHandler(conn.GetHandler());
  ASSERT_TRUE(databases.OpenAll(0));
  DbDesc alap(databases.Get("ALAP"));
  for (const Expected& e : kExpected) ExpectInfo(alap.GetFieldSqlInfo(e.table, e.field), e);
  EXPECT_EQ(alap.GetFileBlobId("LOGO", true), 7);

  RdmTable afa(&alap, "AFA");
  // The widths and decimals come from the sql clauses: 30, and 12 with 2 decimals; AFA_MEGJ has
  // width 0.
  EXPECT_EQ(afa.GetFld("AFA_NEV").GetSqlWidth(), 30);
  EXPECT_EQ(afa.GetFld("AFA_ERTEK").GetSqlWidth(), 12);
  EXPECT_EQ(afa.GetFld("AFA_ERTEK").GetSqlDecimals(), 2);
  EXPECT_EQ(afa.GetFld("AFA_MEGJ").GetSqlWidth(), 0);

  // A blob-text field takes its text into a blob, and the record keeps it.
  afa.ClearRecord();
  afa.GetFld("AFA_ID").SetLong(1);
  afa.GetFld("AFA_MEGJ").SetLong(-1);
  afa.GetFld("AFA_MEGJ").SetString("some text");
  afa.NewRec();
  afa.ClearRecord();
  afa.GetFld("AFA_ID").SetLong(1);
  ASSERT_TRUE(afa.FindRec("AFA_ID", 0));
  // Read back, the blob field holds the id of the blob the text went into, which is at least 1,
  // while AsString returns the text itself.
  EXPECT_GE(std::stoi(alap.GetFieldString("AFA", "AFA_MEGJ")), 1);
  EXPECT_EQ(afa.GetFld("AFA_MEGJ").AsString(), "some text");
}

// Names the two instances after how each layout finds a field's table: by table ids, or by
// tablespace name.
INSTANTIATE_TEST_SUITE_P(Layouts, DbCatalogTest,
                         ::testing::Values(CatalogLayout::kFirst, CatalogLayout::kSecond),
                         [](const ::testing::TestParamInfo<CatalogLayout>& layout) {
                           return layout.param == CatalogLayout::kFirst
                                      ? std::string("ByTableIds")
                                      : std::string("ByTablespaceName");
                         });

}  // namespace
