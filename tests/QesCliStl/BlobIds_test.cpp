// Blob fields narrower than the ids of the blobs they name, on a service of
// the real client library: a new blob whose id the field cannot hold is
// refused before the field's old blob goes, at once and when the blob
// writes wait for the record write.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/RdmTable.h"
#include "QesCliStl/rdmfld.h"
#include "tests/QesCliStl/Raised.h"
#include "tests/QesCliStl/qedb/QedbService.h"

namespace {

const char kSchema[] =
    "database JEGY id 3 version 1.0.0.0\n"
    "  table J\n"
    "    J_ID long unique\n"
    "    J_S  short sql(4, 0, 0)\n"
    "    J_C  char(5) sql(4, 0, 0)\n"
    "    J_L  long sql(4, 0, 0)\n";

const char kRows[] = "insert into JEGY.J(J_ID,J_S,J_C,J_L) values(1, -1, '', '');\ncommit;\n";

class BlobIdsTest : public QedbServiceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QedbServiceTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(MakeLoadedService("JEGY", kSchema, kRows));
    desc_ = &Open("JEGY", "JEGY");
  }

  // Runs SQL on the service file behind the client library's back; returns
  // the first column of the last row, as text.
  std::string Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value;
    EXPECT_EQ(SQLITE_OK, sqlite3_open(Service("JEGY").c_str(), &db));
    sqlite3_stmt* s = nullptr;
    const char* rest = sql.c_str();
    while (*rest != '\0' && sqlite3_prepare_v2(db, rest, -1, &s, &rest) == SQLITE_OK && s) {
      int rc;
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(s, 0);
        value = text ? reinterpret_cast<const char*>(text) : "";
      }
      EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
      sqlite3_finalize(s);
      s = nullptr;
    }
    sqlite3_close(db);
    return value;
  }

  // The ids of the blobs the service holds.
  std::string BlobIds() { return Sql("SELECT group_concat(id) FROM qe_blob ORDER BY id"); }

  // The record as the service holds it, its blobs' texts.
  std::string Stored(RdmTable& view) {
    EXPECT_TRUE(view.FindList("", 0));
    return view.GetFld("J_S").AsString() + "|" + view.GetFld("J_C").AsString() + "|" +
           view.GetFld("J_L").AsString();
  }

  DbDesc* desc_ = nullptr;
};

TEST_F(BlobIdsTest, ANewIdTheFieldCannotHoldKeepsTheOldBlob) {
  RdmTable view(desc_, "J");
  ASSERT_TRUE(view.DefineUniqueKey());
  ASSERT_TRUE(view.FindList("", 0));
  view.GetFld("J_S").SetString("old s");
  view.GetFld("J_C").SetString("old c");
  ASSERT_TRUE(view.ModRec(true));
  ASSERT_EQ(BlobIds(), "1,2");
  // The next blob's id is 40001: beyond a short field and the four digits
  // of a char(5) one.
  Sql("INSERT INTO qe_blob(id, data) VALUES(40000, x'00'); DELETE FROM qe_blob WHERE id = 40000;");

  struct Case {
    const char* field;
    int code;
  } cases[] = {{"J_S", kErrBadFieldValue}, {"J_C", kErrBadFieldSize}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string id = desc_->GetFieldString("J", c.field);
    DbDescError e = Raised([&] { view.GetFld(c.field).SetString("new"); });
    EXPECT_EQ(e.GetCode(), c.code);
    EXPECT_EQ(e.GetArgs().At(0), "J");
    EXPECT_EQ(e.GetArgs().At(1), c.field);
    EXPECT_EQ(desc_->GetFieldString("J", c.field), id);
  }
  // A field wide enough takes the id.
  view.GetFld("J_L").SetString("new l");
  EXPECT_EQ(desc_->GetFieldString("J", "J_L"), "40003");
  ASSERT_TRUE(view.ModRec(true));
  EXPECT_EQ(Stored(view), "old s|old c|new l");
  EXPECT_EQ(BlobIds(), "1,2,40003");

  // Waiting for the record write, the new blob is refused with the write.
  view.AddTableOption(6);
  view.GetFld("J_S").SetString("deferred");
  EXPECT_EQ(Raised([&] { view.ModRec(true); }).GetCode(), kErrBadFieldValue);
  EXPECT_EQ(desc_->GetFieldString("J", "J_S"), "1");
  EXPECT_EQ(Stored(view), "old s|old c|new l");
  EXPECT_EQ(BlobIds(), "1,2,40003");
}

}  // namespace
