// The engine's administration face: creating services, adding tablespaces
// and users, loading and reading records, and refusing bad input.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "qesdbcli.h"
#include "tests/Server/engine/ServiceFixture.h"

using namespace qesdbtest;
using qesdb::ServiceAdmin;

namespace {

// Fails the calling test when Open returns nonzero, but still returns whatever pointer Open left.
std::unique_ptr<ServiceAdmin> OpenAdmin(const std::string& file) {
  std::unique_ptr<ServiceAdmin> admin;
  std::string error;
  EXPECT_EQ(0, ServiceAdmin::Open(file, &admin, &error)) << error;
  return admin;
}

}  // namespace

TEST(ServiceAdmin, CreateMakesAPrivateServiceWithTheCatalogue) {
  ServiceDir dir;
  std::string file = dir.Path() + "/S.db";
  std::string error;
  // Private whatever the host's umask, which stays the host's.
  mode_t mask = umask(0);
  ASSERT_EQ(0, ServiceAdmin::Create(file, "ADMIN", "PW", &error)) << error;
  // umask returns the previous mask, so 0 here shows Create left the process mask as set above,
  // yet the file still came out 0600.
  EXPECT_EQ(0u, umask(mask));
  struct stat st;
  ASSERT_EQ(0, stat(file.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  // Creating over an existing service is refused and fills the error text.
  EXPECT_EQ(QESDB_DUPLICATE, ServiceAdmin::Create(file, "ADMIN", "PW", &error));
  EXPECT_FALSE(error.empty());

  auto admin = OpenAdmin(file);
  std::vector<std::string> names;
  admin->ListTablespaces(&names);
  EXPECT_EQ(std::vector<std::string>{"SYSDB"}, names);
  std::vector<std::string> rows;
  ASSERT_EQ(0, admin->ReadAll("SYSDB", "tablespace", &rows));
  ASSERT_EQ(1u, rows.size());  // the catalogue describes itself
  // Tablespace names match without case, so sysdb finds SYSDB. DBUSER holds a single row for the
  // one user given to Create.
  ASSERT_EQ(0, admin->ReadAll("sysdb", "DBUSER", &rows));
  EXPECT_EQ(1u, rows.size());

  qesdb::Session session;
  ASSERT_EQ(0, session.OpenFile(file));
  EXPECT_EQ(0, session.CheckUser("ADMIN", "PW"));
}

TEST(ServiceAdmin, OpenRefusesWhatIsNoService) {
  ServiceDir dir;
  std::unique_ptr<ServiceAdmin> admin;
  std::string error;
  EXPECT_EQ(QESDB_NO_SUCH_SERVICE, ServiceAdmin::Open(dir.Path() + "/none.db", &admin, &error));
  {
    // The inner scopes close the stream and the database so the files are complete on disk before
    // Open reads them.
    std::ofstream out(dir.Path() + "/junk.db");
    out << std::string(4096, 'j');
  }
  // Bytes that are not SQLite at all, and a SQLite file without the catalogue, both count as
  // damaged rather than missing.
  EXPECT_EQ(QESDB_DATABASE_DAMAGED, ServiceAdmin::Open(dir.Path() + "/junk.db", &admin, &error));
  // A valid SQLite file without a catalogue.
  {
    qesdb::Db db;
    ASSERT_EQ(SQLITE_OK, db.Open(dir.Path() + "/plain.db", true));
    db.Exec("CREATE TABLE t(x)");
  }
  EXPECT_EQ(QESDB_DATABASE_DAMAGED, ServiceAdmin::Open(dir.Path() + "/plain.db", &admin, &error));
  EXPECT_EQ(nullptr, admin);
}

TEST(ServiceAdmin, TablespacesAndTheirCatalogueRows) {
  ServiceDir dir;
  // MakeService returns an empty string on success and leaves TEST.db in the directory with the
  // TESTDB tablespace.
  ASSERT_EQ("", MakeService(dir.Path(), {}));
  auto admin = OpenAdmin(dir.Path() + "/TEST.db");
  const int version[4] = {1, 0, 0, 0};
  // Both the name, compared without case, and the id must be new: testdb clashes with TESTDB, and
  // kTestDb with its id.
  EXPECT_EQ(QESDB_DUPLICATE, admin->AddTablespace("testdb", 0, TestImage(), version, {}));
  EXPECT_EQ(QESDB_DUPLICATE, admin->AddTablespace("OTHER", kTestDb, TestImage(), version, {}));
  // A byte string that does not parse as a dictionary image is refused as damaged structure.
  EXPECT_EQ(QESDB_STRUCTURE_DAMAGED,
            admin->AddTablespace("BAD", 0, std::string(30, '\x7f'), version, {}));
  // SQL information naming a field the table lacks is refused with QESDB_BAD_KEY.
  EXPECT_EQ(QESDB_BAD_KEY,
            admin->AddTablespace("SQLBAD", 0, TestImage(), version, {{"ITEM", "NOPE", 1, 1, 0}}));
  // A refused tablespace leaves nothing behind.
  std::vector<std::string> names;
  // Only the two earlier tablespaces remain, so each refusal above stored nothing.
  admin->ListTablespaces(&names);
  EXPECT_EQ((std::vector<std::string>{"TESTDB", "SYSDB"}), names);
  ASSERT_EQ(0, admin->AddTablespace("NEXT", 0, TestImage(), version, {}));
  std::string image;
  int dbid = 0;
  // Id 0 asks for an assigned id. GetImage returns the stored image unchanged together with that
  // id.
  ASSERT_EQ(0, admin->GetImage("NEXT", &image, &dbid));
  EXPECT_EQ(20, dbid);  // after the highest id, SYSDB's 19
  EXPECT_EQ(TestImage(), image);

  std::vector<std::string> rows;
  ASSERT_EQ(0, admin->ReadAll("SYSDB", "tables", &rows));
  EXPECT_EQ(4u, rows.size());  // two tables of each tablespace
  ASSERT_EQ(0, admin->ReadAll("SYSDB", "fields", &rows));
  EXPECT_EQ(1u, rows.size());  // only the field given SQL information
  ASSERT_EQ(0, admin->ReadAll("SYSDB", "tablespace", &rows));
  EXPECT_EQ(3u, rows.size());
}

TEST(ServiceAdmin, RecordsFromFieldTextsAndImages) {
  ServiceDir dir;
  ASSERT_EQ("", MakeService(dir.Path(), {}));
  auto admin = OpenAdmin(dir.Path() + "/TEST.db");
  // Inserts between Begin and Commit form one load. A refused insert returns its code without
  // ending the load, since the later image insert and Commit still succeed.
  ASSERT_EQ(0, admin->Begin());
  ASSERT_EQ(0, admin->InsertFields("TESTDB", "ITEM",
                                   {{"ID", "7"},
                                    {"NAME", "k\xF6rte"},
                                    {"QTY", "-12"},
                                    {"UQTY", "65535"},
                                    {"PRICE", "2.5"},
                                    {"FLAG", "X"}}));
  struct Case {
    std::vector<qesdb::FieldText> values;
    int code;
  } bad[] = {
      {{{"ID", "7"}}, QESDB_DUPLICATE},
      {{{"NOPE", "1"}}, QESDB_BAD_KEY},
      {{{"QTY", "40000"}}, QESDB_BAD_FIELD_TYPE},  // does not fit a short
      {{{"UQTY", "-1"}}, QESDB_BAD_FIELD_TYPE},    // unsigned
      {{{"ID", "12x"}}, QESDB_BAD_FIELD_TYPE},
      {{{"FLAG", "XY"}}, QESDB_BAD_FIELD_TYPE},                  // one byte
      {{{"NAME", std::string(20, 'n')}}, QESDB_BAD_FIELD_TYPE},  // 19 characters and a NUL
  };
  // ErrorText gives the message of the last refused call, printed when a code differs.
  for (const Case& c : bad)
    EXPECT_EQ(c.code, admin->InsertFields("TESTDB", "ITEM", c.values)) << admin->ErrorText();
  EXPECT_EQ(QESDB_NO_SUCH_DATABASE,
            admin->InsertImage("NOPE", "ITEM", ItemImage({1, "", 0, 0, 0.0, 0.0f, 'A', ""})));
  EXPECT_EQ(QESDB_BAD_TABLE,
            admin->InsertImage("TESTDB", "NOPE", ItemImage({1, "", 0, 0, 0.0, 0.0f, 'A', ""})));
  // An image whose length differs from the table's record is refused.
  EXPECT_EQ(QESDB_BAD_RECORD_SIZE, admin->InsertImage("TESTDB", "ITEM", std::string(3, '\0')));
  ASSERT_EQ(0,
            admin->InsertImage("TESTDB", "ITEM", ItemImage({8, "alma", 1, 1, 1.0, 1.0f, 'A', ""})));
  ASSERT_EQ(0, admin->Commit());

  std::vector<std::string> rows;
  ASSERT_EQ(0, admin->ReadAll("TESTDB", "ITEM", &rows));
  ASSERT_EQ(2u, rows.size());
  const qesdb::Tablespace& ts = TestSpace();
  // Record decodes a row image with the tablespace's first table, ITEM. Row 0 is the record with
  // ID 7.
  qesdb::Record r(ts, ts.tables[0], rows[0]);
  EXPECT_EQ(7, r.Int("ID"));
  EXPECT_EQ("k\xF6rte", r.Text("NAME"));
  EXPECT_EQ(-12, r.Int("QTY"));
  EXPECT_EQ(65535, r.Int("UQTY"));
  EXPECT_EQ(8, ItemId(rows[1].data()));

  // A rolled-back load leaves nothing.
  ASSERT_EQ(0, admin->Begin());
  ASSERT_EQ(0, admin->InsertFields("TESTDB", "ITEM", {{"ID", "9"}}));
  ASSERT_EQ(0, admin->Rollback());
  ASSERT_EQ(0, admin->ReadAll("TESTDB", "ITEM", &rows));
  EXPECT_EQ(2u, rows.size());
}

TEST(ServiceAdmin, UsersAreAddedAndChanged) {
  ServiceDir dir;
  ASSERT_EQ("", MakeService(dir.Path(), {}));
  auto admin = OpenAdmin(dir.Path() + "/TEST.db");
  // SetUser takes the name, password, enabled flag and id. Id -1 keeps a known user's existing id.
  ASSERT_EQ(0, admin->SetUser("uj", "titok", true, 50));
  EXPECT_EQ(QESDB_DUPLICATE, admin->SetUser("masik", "x", true, 50));  // the id is taken
  // A 32-character name is over the limit.
  EXPECT_EQ(QESDB_NAME_TOO_LONG, admin->SetUser(std::string(32, 'N'), "x", true, -1));
  qesdb::Session session;
  ASSERT_EQ(0, session.OpenFile(dir.Path() + "/TEST.db"));
  int id = 0;
  // CheckUser accepts the upper-case forms of the lower-case name and password given to SetUser,
  // and reports the user's id.
  EXPECT_EQ(0, session.CheckUser("UJ", "TITOK", &id));
  EXPECT_EQ(50, id);
  ASSERT_EQ(0, admin->SetUser("UJ", "MASIK", false, -1));  // keeps its id
  qesdb::Session again;
  ASSERT_EQ(0, again.OpenFile(dir.Path() + "/TEST.db"));
  EXPECT_EQ(QESDB_USER_DISABLED, again.CheckUser("UJ", "MASIK"));
  ASSERT_EQ(0, admin->SetUser("UJ", "MASIK", true, -1));
  // The session opened before re-enabling sees the user enabled again without reopening.
  EXPECT_EQ(0, again.CheckUser("UJ", "MASIK", &id));
  EXPECT_EQ(50, id);
}
