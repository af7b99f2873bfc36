// Blob fields on a service of the real client library: a new blob whose id
// the field cannot hold is refused before the field's old blob goes, at
// once and when the blob writes wait for the record write; blob work that
// waits is done by the table's next write; and every field's word for no
// blob, the older clients' "-1" among them, names none.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/RdmBlob.h"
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
    "    J_L  long sql(4, 0, 0)\n"
    "    J_B  char(1) sql(4, 0, 0)\n"
    "    J_2  char(2) sql(4, 0, 0)\n"
    "    J_3  char(3) sql(4, 0, 0)\n"
    "    J_U  ushort sql(4, 0, 0)\n"
    "  table H\n"
    "    H_ID long unique\n"
    "    H_3  char(3) sql(4, 0, 0)\n"
    "    H_4  char(4) sql(4, 0, 0)\n"
    "    H_5  char(5) sql(4, 0, 0)\n"
    "    H_6  char(6) sql(4, 0, 0)\n"
    "    H_7  char(7) sql(4, 0, 0)\n"
    "    H_8  char(8) sql(4, 0, 0)\n"
    "    H_T  char(10)\n"
    "  table K\n"
    "    K_K  long key\n"
    "    K_L  long sql(4, 0, 0)\n";

const char kRows[] =
    "insert into JEGY.J(J_ID,J_S,J_C,J_L) values(1, -1, '', '');\n"
    "insert into JEGY.K(K_K,K_L) values(1, '');\n"
    "insert into JEGY.K(K_K,K_L) values(2, '');\n"
    "commit;\n";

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

  // Whether the record buffer goes into an insert script.
  bool Exports(RdmTable& view) {
    std::FILE* file = std::tmpfile();
    bool done = true;
    try {
      view.WriteInsert(file);
    } catch (const DbDescError&) {
      done = false;
    }
    std::fclose(file);
    return done;
  }

  // The field, by the id it holds, names the blob of the text.
  void Names(const char* field, const std::string& text, const std::string& id) {
    EXPECT_EQ(desc_->GetFieldString("J", field), id);
    RdmFld f(desc_, "J", field, false);
    EXPECT_EQ(f.AsString(), text);
  }

  // The field of J's record buffer names a new blob of the text, at once;
  // returns the field's text. A one-byte field holds no id its text gives
  // back, so it is given the byte of a blob that another field made.
  std::string GiveBlob(RdmTable& view, const std::string& field, const std::string& text) {
    if (field != "J_B") {
      view.GetFld(field).SetString(text);
      return desc_->GetFieldString("J", field);
    }
    view.GetFld("J_S").SetString(text);
    const int n = std::stoi(desc_->GetFieldString("J", "J_S"));
    EXPECT_LT(n, 128);
    desc_->SetFieldString("J", "J_S", "-1");
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", n);
    desc_->SetFieldString("J", "J_B", hex);
    return std::string(1, char(n));
  }

  // Finds record n of J by its unique key.
  bool Find(RdmTable& view, int n) {
    EXPECT_TRUE(view.ClearRecord());
    view.GetFld("J_ID").SetLong(n);
    return view.FindRec(0);
  }

  // Record n of J as the service holds it: its J_L blob's text and the id
  // the field holds.
  std::string Record(RdmTable& view, int n) {
    if (!Find(view, n)) return "no record";
    return view.GetFld("J_L").AsString() + "|" + desc_->GetFieldString("J", "J_L");
  }

  // Record n of J names a blob of the text in J_L, written at once; a new
  // record when there is none.
  void Put(RdmTable& view, int n, const std::string& text) {
    view.RemoveTableOption(6);
    const bool found = Find(view, n);
    if (!found) view.GetFld("J_ID").SetLong(n);
    view.GetFld("J_L").SetString(text);
    if (found) {
      ASSERT_TRUE(view.ModRec(true));
    } else {
      view.NewRec();
    }
    ASSERT_EQ(Record(view, n).substr(0, text.size() + 1), text + "|");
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

TEST_F(BlobIdsTest, ADeleteLeavesTheFieldsOwnWordForNoBlob) {
  RdmTable view(desc_, "J");
  ASSERT_TRUE(view.DefineUniqueKey());
  ASSERT_TRUE(view.FindList("", 0));
  // The word for no blob reads back as no blob: -1 where the field holds
  // and reads it, the empty text or 0 where it does not.
  struct Case {
    const char* field;
    const char* none;
  } cases[] = {{"J_2", ""},   {"J_B", ""},   {"J_3", ""}, {"J_U", "0"},
               {"J_L", "-1"}, {"J_S", "-1"}, {"J_C", ""}};
  // Every way to delete: at once, as an empty text, as no data, and waiting
  // for the record write. The char(2) field comes first, while the ids have
  // one digit. Then once more, where no blob is left to delete.
  for (const Case& c : cases) {
    for (int how = 0; how < 4; ++how) {
      SCOPED_TRACE(std::string(c.field) + " way " + std::to_string(how));
      view.RemoveTableOption(6);
      const std::string id = GiveBlob(view, c.field, "blob");
      ASSERT_NO_FATAL_FAILURE(Names(c.field, "blob", id));
      ASSERT_TRUE(view.ModRec(true));
      const std::string before = BlobIds();
      RdmBlobFld blob(&view, c.field);
      if (how == 0) {
        EXPECT_TRUE(blob.Delete());
      } else if (how == 1) {
        blob.WriteString("");
      } else if (how == 2) {
        EXPECT_TRUE(blob.Write(nullptr, 0));
      } else {
        view.AddTableOption(6);
        EXPECT_TRUE(blob.Delete());
        EXPECT_EQ(desc_->GetFieldString("J", c.field), id);
      }
      ASSERT_TRUE(view.ModRec(true));
      EXPECT_TRUE(desc_->GetPendingBlobs().empty());
      ASSERT_NO_FATAL_FAILURE(Names(c.field, "", c.none));
      EXPECT_NE(BlobIds(), before);
      EXPECT_TRUE(Exports(view));
      ASSERT_TRUE(view.FindList("", 0));
      ASSERT_NO_FATAL_FAILURE(Names(c.field, "", c.none));
      const std::string after = BlobIds();
      view.RemoveTableOption(6);
      EXPECT_TRUE(blob.Delete());
      view.AddTableOption(6);
      EXPECT_TRUE(blob.Delete());
      ASSERT_TRUE(view.ModRec(true));
      std::string text = "kept";
      EXPECT_FALSE(blob.ReadString(text));
      EXPECT_EQ(text, "kept");
      ASSERT_NO_FATAL_FAILURE(Names(c.field, "", c.none));
      EXPECT_EQ(BlobIds(), after);
    }
  }
}

TEST_F(BlobIdsTest, AWaitingBlobTheFieldRefusesIsDroppedOnce) {
  RdmTable view(desc_, "J");
  ASSERT_TRUE(view.DefineUniqueKey());
  ASSERT_TRUE(view.FindList("", 0));
  view.GetFld("J_3").SetString("old 3");
  ASSERT_TRUE(view.ModRec(true));
  const std::string ids = BlobIds();
  ASSERT_EQ(desc_->GetFieldString("J", "J_3"), ids);
  view.AddTableOption(6);

  // No new id fits a one-byte field; the refusal leaves its byte as it was.
  view.GetFld("J_B").SetString("b");
  view.GetFld("J_L").SetString("l");
  EXPECT_EQ(Raised([&] { view.ModRec(true); }).GetCode(), kErrBadFieldValue);
  ASSERT_NO_FATAL_FAILURE(Names("J_B", "", ""));
  EXPECT_EQ(BlobIds(), ids);
  // The refused blob is gone from the queue; the other one waits and goes
  // with the next write.
  ASSERT_EQ(desc_->GetPendingBlobs().size(), 1u);
  EXPECT_EQ(desc_->GetPendingBlobs()[0].field, "J_L");
  ASSERT_TRUE(view.ModRec(true));
  ASSERT_TRUE(view.FindList("", 0));
  ASSERT_NO_FATAL_FAILURE(Names("J_L", "l", desc_->GetFieldString("J", "J_L")));
  ASSERT_NO_FATAL_FAILURE(Names("J_B", "", ""));

  // Ids from 40001 on are beyond the digits of a char(2) and a char(3) field.
  Sql("INSERT INTO qe_blob(id, data) VALUES(40000, x'00'); DELETE FROM qe_blob WHERE id = 40000;");
  for (const char* field : {"J_2", "J_3"}) {
    SCOPED_TRACE(field);
    const std::string id = desc_->GetFieldString("J", field);
    const std::string text = RdmFld(desc_, "J", field, false).AsString();
    const std::string held = BlobIds();
    view.GetFld(field).SetString("new");
    EXPECT_EQ(Raised([&] { view.ModRec(true); }).GetCode(), kErrBadFieldSize);
    EXPECT_TRUE(desc_->GetPendingBlobs().empty());
    EXPECT_EQ(BlobIds(), held);
    ASSERT_NO_FATAL_FAILURE(Names(field, text, id));
    view.GetFld("J_ID").SetLong(1);
    EXPECT_TRUE(view.ModRec(true));
    ASSERT_TRUE(view.FindList("", 0));
    ASSERT_NO_FATAL_FAILURE(Names(field, text, id));
  }
}

TEST_F(BlobIdsTest, ARecordWriteTheServerRefusesGivesTheFieldsTheirBytesBack) {
  RdmTable view(desc_, "J");
  ASSERT_TRUE(view.DefineUniqueKey());
  ASSERT_TRUE(view.FindList("", 0));
  view.AddTableOption(0);
  view.AddTableOption(6);
  // Empty, the char(3) field names no blob; the text of that, 0, is not
  // what it held.
  view.GetFld("J_3").SetString("three");
  view.GetFld("J_ID").SetLong(99);
  EXPECT_FALSE(view.ModRec(false));
  EXPECT_EQ(desc_->GetFieldString("J", "J_3"), "");
  EXPECT_EQ(BlobIds(), "");
  ASSERT_EQ(desc_->GetPendingBlobs().size(), 1u);
  view.GetFld("J_ID").SetLong(1);
  ASSERT_TRUE(view.ModRec(true));
  ASSERT_TRUE(view.FindList("", 0));
  ASSERT_NO_FATAL_FAILURE(Names("J_3", "three", BlobIds()));
}

TEST_F(BlobIdsTest, TheWaitingWorkOfADeletedRecordIsDropped) {
  RdmTable view(desc_, "J");
  ASSERT_TRUE(view.DefineUniqueKey());
  ASSERT_NO_FATAL_FAILURE(Put(view, 1, "one"));
  ASSERT_NO_FATAL_FAILURE(Put(view, 2, "two"));
  const std::string ids = BlobIds();
  view.AddTableOption(6);
  ASSERT_TRUE(view.FindList("", 0));
  view.GetFld("J_L").SetString("one again");
  view.GetFld("J_3").SetString("three");
  ASSERT_EQ(desc_->GetPendingBlobs().size(), 2u);
  // The table's work goes with the deletion, undone: no blob is made, and
  // the deleted record's blobs stay.
  EXPECT_TRUE(view.DelRec(true));
  EXPECT_TRUE(desc_->GetPendingBlobs().empty());
  EXPECT_EQ(BlobIds(), ids);
  EXPECT_EQ(Record(view, 1), "no record");
  EXPECT_EQ(Record(view, 2).substr(0, 4), "two|");
}

TEST_F(BlobIdsTest, TheRecordsOwnWriteDoesItsWaitingWork) {
  RdmTable view(desc_, "J");
  ASSERT_TRUE(view.DefineUniqueKey());
  ASSERT_NO_FATAL_FAILURE(Put(view, 1, "one"));
  ASSERT_NO_FATAL_FAILURE(Put(view, 2, "two"));
  view.AddTableOption(6);
  // Between the work and the write: nothing; a list search, which passes
  // the records through the buffer; a move away and back; a new search by
  // the key; an edit of another field.
  const std::vector<std::pair<const char*, std::function<void()>>> betweens = {
      {"nothing", [] {}},
      {"a list search", [&] { EXPECT_EQ(view.IndexInList("J_ID", "2", 0), 1); }},
      {"away and back",
       [&] {
         ASSERT_TRUE(view.SetListPos(1));
         ASSERT_TRUE(view.SetListPos(0));
       }},
      {"found again", [&] { ASSERT_TRUE(Find(view, 1)); }},
      {"an edit", [&] { view.GetFld("J_S").SetLong(-1); }},
  };
  int round = 0;
  for (const auto& between : betweens) {
    SCOPED_TRACE(between.first);
    const std::string text = "text " + std::to_string(++round);
    const std::string two = Record(view, 2);
    ASSERT_TRUE(view.FindList("", 0));
    view.GetFld("J_L").SetString(text);
    between.second();
    EXPECT_TRUE(view.ModRec(true));
    EXPECT_TRUE(desc_->GetPendingBlobs().empty());
    EXPECT_EQ(Record(view, 1).substr(0, text.size() + 1), text + "|");
    EXPECT_EQ(Record(view, 2), two);
  }
  // A new record's work, asked for before its key is set.
  ASSERT_TRUE(view.ClearRecord());
  view.GetFld("J_L").SetString("three");
  view.GetFld("J_ID").SetLong(3);
  view.NewRec();
  EXPECT_TRUE(desc_->GetPendingBlobs().empty());
  EXPECT_EQ(Record(view, 3).substr(0, 6), "three|");
}

TEST_F(BlobIdsTest, TheMinusOneOfOlderClientsNamesNoBlob) {
  const char* fields[] = {"H_3", "H_4", "H_5", "H_6", "H_7", "H_8"};
  RdmTable view(desc_, "H");
  ASSERT_TRUE(view.DefineUniqueKey());
  // Three records as an older client left them, "-1" in every blob field.
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(view.ClearRecord());
    view.GetFld("H_ID").SetLong(n);
    view.GetFld("H_T").SetString("record " + std::to_string(n));
    for (const char* field : fields) ASSERT_TRUE(desc_->SetFieldString("H", field, "-1"));
    view.NewRec();
  }
  ASSERT_TRUE(view.FindList("", 5));

  // The export writes every record, both ways, and the script loads.
  for (bool fromServer : {false, true}) {
    SCOPED_TRACE(fromServer ? "from the server" : "from the list");
    ASSERT_TRUE(view.SetListPos(-1));
    std::FILE* file = std::tmpfile();
    EXPECT_NO_THROW(view.WriteInsertScript(file, fromServer));
    std::string script(size_t(std::ftell(file)), '\0');
    std::rewind(file);
    ASSERT_EQ(std::fread(&script[0], 1, script.size(), file), script.size());
    std::fclose(file);
    size_t inserts = 0;
    for (size_t at = script.find("insert into JEGY.H("); at != std::string::npos;
         at = script.find("insert into JEGY.H(", at + 1))
      ++inserts;
    EXPECT_EQ(inserts, 3u) << script;
    EXPECT_EQ(script.substr(script.size() - 8), "commit;\n");
    const std::string copy = fromServer ? "SERVED" : "LISTED";
    ASSERT_NO_FATAL_FAILURE(MakeService(copy, "JEGY.ddl"));
    ASSERT_NO_FATAL_FAILURE(Load(copy, script));
  }

  // Every field reads as no blob in every record; a delete and a new write
  // work on it.
  const std::string ids = BlobIds();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(view.FindList("", 0));
    ASSERT_TRUE(view.SetListPos(i));
    for (const char* field : fields) {
      SCOPED_TRACE(std::string(field) + " of record " + std::to_string(i + 1));
      EXPECT_EQ(view.GetFld(field).AsString(), "");
      std::string text = "kept";
      RdmBlobFld blob(&view, field);
      EXPECT_FALSE(blob.ReadString(text));
      EXPECT_EQ(text, "kept");
      if (i == 0) {
        EXPECT_TRUE(blob.Delete());
        EXPECT_EQ(desc_->GetFieldString("H", field), "");
      } else if (i == 1) {
        view.GetFld(field).SetString(std::string("new ") + field);
      }
    }
    EXPECT_TRUE(view.ModRec(true));
  }
  ASSERT_TRUE(view.FindList("", 0));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(view.SetListPos(i));
    for (const char* field : fields) {
      SCOPED_TRACE(std::string(field) + " of record " + std::to_string(i + 1));
      EXPECT_EQ(view.GetFld(field).AsString(), i == 1 ? std::string("new ") + field : "");
      // Deleted: the field's own word; untouched: the older one.
      if (i != 1) {
        EXPECT_EQ(desc_->GetFieldString("H", field), i == 0 ? "" : "-1");
      }
    }
  }
  EXPECT_NE(BlobIds(), ids);
}

TEST_F(BlobIdsTest, AnIdBelowOneNamesNoBlob) {
  RdmTable view(desc_, "J");
  ASSERT_TRUE(view.DefineUniqueKey());
  ASSERT_TRUE(view.FindList("", 0));
  for (const char* held : {"0", "-7", "-1"}) {
    SCOPED_TRACE(held);
    ASSERT_TRUE(desc_->SetFieldString("J", "J_L", held));
    RdmBlobFld blob(&view, "J_L");
    std::string text = "kept";
    EXPECT_FALSE(blob.ReadString(text));
    EXPECT_TRUE(blob.Delete());
    EXPECT_EQ(desc_->GetFieldString("J", "J_L"), "-1");
    ASSERT_TRUE(desc_->SetFieldString("J", "J_L", held));
    view.GetFld("J_L").SetString("z");
    EXPECT_EQ(view.GetFld("J_L").AsString(), "z");
    EXPECT_TRUE(blob.Delete());
  }
  for (int id : {0, -7, INT32_MIN}) {
    SCOPED_TRACE(id);
    char* data = nullptr;
    int length = 0;
    EXPECT_FALSE(desc_->FindBlob(id, data, length));
    int deleted = id;
    EXPECT_TRUE(desc_->DelBlob(deleted));
  }
}

}  // namespace
