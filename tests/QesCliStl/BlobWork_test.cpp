// Blob work that waits for the record write (table option 6), through the
// real client library: a write that answers true has done the work of the
// record it reached, whatever the buffer showed in between, on both faces;
// it does no other record's work and drops none; and where the client cannot
// tell which record a write reaches, the write is refused with the work kept.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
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
    "database WORK id 4 version 1.0.0.0\n"
    "  table U\n"
    "    U_ID  long unique\n"
    "    U_TAG long\n"
    "    U_L   long sql(4, 0, 0)\n"
    "  table K\n"
    "    K_K   long key\n"
    "    K_TAG long\n"
    "    K_L   long sql(4, 0, 0)\n";

const char kRows[] =
    "insert into WORK.U(U_ID,U_TAG,U_L) values(1, 1, '');\n"
    "insert into WORK.U(U_ID,U_TAG,U_L) values(2, 2, '');\n"
    "insert into WORK.K(K_K,K_TAG,K_L) values(1, 11, '');\n"
    "insert into WORK.K(K_K,K_TAG,K_L) values(2, 12, '');\n"
    "commit;\n";

class BlobWorkTest : public QedbServiceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QedbServiceTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(MakeLoadedService("WORK", kSchema, kRows));
    desc_ = &Open("WORK", "WORK");
  }

  // The ids of the blobs the service holds, as the file has them.
  std::string BlobIds() {
    sqlite3* db = nullptr;
    std::string ids;
    EXPECT_EQ(SQLITE_OK, sqlite3_open(Service("WORK").c_str(), &db));
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(SQLITE_OK,
              sqlite3_prepare_v2(db, "SELECT group_concat(id) FROM qe_blob", -1, &s, nullptr));
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0) != nullptr)
      ids = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return ids;
  }

  // The records of the table as the server holds them, read through the
  // library on the tablespace's handler, which moves nothing: for each, the
  // value of the field named, and the text of the blob its blob field names.
  std::vector<std::pair<long, std::string>> Stored(const std::string& table,
                                                   const std::string& field) {
    FunctionLoader& f = ProcessFunctionLoader();
    const int size = desc_->GetRecordLength(table);
    int length = size;
    void* block = nullptr;
    std::vector<std::pair<long, std::string>> records;
    const int code = f.pfGetAllRec(desc_->GetDbHandle(), desc_->GetDbId(), desc_->GetTableId(table),
                                   &length, &block);
    if (code != 0) return records;
    for (int at = 0; at + size <= length; at += size) {
      const uint8_t* image = static_cast<const uint8_t*>(block) + at;
      int32_t value = 0;
      int32_t blob = 0;
      desc_->GetFieldRaw(image, &value, table, field);
      desc_->GetFieldRaw(image, &blob, table, table.substr(0, 1) + "_L");
      int blobLength = 0;
      void* data = nullptr;
      std::string text = "none";
      if (blob > 0 && f.pfFindBlob(desc_->GetDbHandle(), blob, &blobLength, &data) == 0) {
        text = std::string(static_cast<const char*>(data), size_t(blobLength));
        text = text.c_str();
        f.pfFreePtr(data);
      } else if (blob > 0) {
        text = "gone";
      }
      records.emplace_back(value, text);
    }
    f.pfFreePtr(block);
    return records;
  }

  // The blob text of the record whose field holds the value.
  std::string BlobOf(const std::string& table, const std::string& field, long value) {
    for (const auto& record : Stored(table, field))
      if (record.first == value) return record.second;
    return "no record";
  }

  // Gives the records of these key values their blobs anew, written at once.
  void Reset(const std::string& table, const std::vector<std::pair<long, std::string>>& blobs) {
    RdmTable view(desc_, table);
    view.RemoveTableOption(6);
    const std::string key = table == "U" ? "U_ID" : "K_K";
    for (const auto& blob : blobs) {
      ASSERT_TRUE(view.ClearRecord());
      view.GetFld(key).SetLong(int(blob.first));
      ASSERT_TRUE(view.FindRec(key, 0));
      view.GetFld(table.substr(0, 1) + "_L").SetString(blob.second);
      ASSERT_TRUE(view.ModRec(true));
    }
  }

  DbDesc* desc_ = nullptr;
};

// The two faces the callers use, each doing the same step its own way.
struct Face {
  const char* name;
  std::function<bool(int)> moveInList;
  std::function<bool(int)> setListPos;
  std::function<bool()> clear;
  std::function<bool(const std::string&)> findRec;
  std::function<bool()> modRec;
};

TEST_F(BlobWorkTest, AWriteThatAnswersTrueDidItsRecordsWorkWhateverTheBufferShowedBetween) {
  RdmTable view(desc_, "K");
  const std::vector<Face> faces = {
      {"DbDesc", [&](int mode) { return desc_->MoveInList(mode, "K"); },
       [&](int pos) { return desc_->SetListPos("K", pos); },
       [&] { return desc_->ClearRecord("K"); },
       [&](const std::string& key) { return desc_->FindRec("K", key); },
       [&] { return desc_->ModRec("K", true); }},
      {"RdmTable", [&](int mode) { return view.MoveInList(mode, 0); },
       [&](int pos) { return view.SetListPos(pos); }, [&] { return view.ClearRecord(); },
       [&](const std::string& key) { return view.FindRec(key, 0); },
       [&] { return view.ModRec(true); }},
  };
  for (const Face& face : faces) {
    // The ways the buffer shows another record and comes back to record 1.
    const std::vector<std::pair<const char*, std::function<void()>>> paths = {
        {"a list move and back",
         [&] {
           ASSERT_TRUE(face.moveInList(2));
           ASSERT_TRUE(face.moveInList(1));
         }},
        {"a list walk",
         [&] {
           ASSERT_TRUE(face.moveInList(0));
           while (face.moveInList(2)) {
           }
           ASSERT_TRUE(face.moveInList(0));
         }},
        {"a search through the list", [&] { EXPECT_EQ(view.IndexInList("K_TAG", "12", 0), 1); }},
        {"ClearRecord and FindRec again",
         [&] {
           ASSERT_TRUE(face.clear());
           view.GetFld("K_K").SetLong(1);
           ASSERT_TRUE(face.findRec("K_K"));
         }},
        {"SetListPos(1) and SetListPos(0)",
         [&] {
           ASSERT_TRUE(face.setListPos(1));
           ASSERT_TRUE(face.setListPos(0));
         }},
        {"the list sorted the other way and the record shown again",
         [&] {
           view.SortList("K_TAG", true, 0);
           ASSERT_TRUE(face.setListPos(1));
         }},
    };
    for (const auto& path : paths) {
      SCOPED_TRACE(std::string(face.name) + ": " + path.first);
      ASSERT_NO_FATAL_FAILURE(Reset("K", {{1, "one"}, {2, "two"}}));
      const size_t blobs = BlobIds().size();
      view.DefineKey("K_K");
      ASSERT_TRUE(view.FindList("", 0));
      ASSERT_EQ(view.GetFld("K_TAG").AsString(), "11");
      view.AddTableOption(6);
      // (What a path before left waiting, where it failed, stays.)
      const size_t waiting = desc_->GetPendingBlobs().size();
      RdmBlobFld blob(&view, "K_L");
      ASSERT_TRUE(blob.ReplaceString("new one"));
      ASSERT_EQ(desc_->GetPendingBlobs().size(), waiting + 1);
      path.second();
      ASSERT_EQ(view.GetFld("K_TAG").AsString(), "11");
      EXPECT_TRUE(face.modRec());
      EXPECT_EQ(desc_->GetPendingBlobs().size(), waiting);
      EXPECT_EQ(BlobOf("K", "K_TAG", 11), "new one");
      EXPECT_EQ(BlobOf("K", "K_TAG", 12), "two");
      // The old blob went, the new one came.
      EXPECT_EQ(BlobIds().size(), blobs);
      view.RemoveTableOption(6);
    }
  }
}

TEST_F(BlobWorkTest, ADeleteOfTheRecordAnEditedKeyNamesKeepsTheWorkOfTheRecordFound) {
  ASSERT_NO_FATAL_FAILURE(Reset("U", {{1, "one"}, {2, "two"}}));
  RdmTable view(desc_, "U");
  view.AddTableOption(6);
  ASSERT_TRUE(view.ClearRecord());
  view.GetFld("U_ID").SetLong(1);
  ASSERT_TRUE(view.FindRec("U_ID", 0));
  ASSERT_TRUE(RdmBlobFld(&view, "U_L").ReplaceString("new one"));
  view.GetFld("U_ID").SetLong(2);
  const std::string ids = BlobIds();
  EXPECT_TRUE(view.DelRec(true));
  EXPECT_EQ(BlobOf("U", "U_ID", 2), "no record");
  EXPECT_EQ(BlobOf("U", "U_ID", 1), "one");
  EXPECT_EQ(BlobIds(), ids);
  ASSERT_EQ(desc_->GetPendingBlobs().size(), 1u);
  // Record 1's own save does its work.
  ASSERT_TRUE(view.ClearRecord());
  view.GetFld("U_ID").SetLong(1);
  ASSERT_TRUE(view.FindRec("U_ID", 0));
  EXPECT_TRUE(view.ModRec(true));
  EXPECT_TRUE(desc_->GetPendingBlobs().empty());
  EXPECT_EQ(BlobOf("U", "U_ID", 1), "new one");
}

TEST_F(BlobWorkTest, AWriteOfAnotherRecordByAnEditedKeyDoesNoneOfTheWork) {
  RdmTable view(desc_, "U");
  const char* works[] = {"a replace", "a delete"};
  const char* writes[] = {"ModRec of record 2 by its key", "NewRec of a copy, record 3"};
  for (int work = 0; work < 2; ++work) {
    for (int write = 0; write < 2; ++write) {
      SCOPED_TRACE(std::string(works[work]) + ", " + writes[write]);
      ASSERT_NO_FATAL_FAILURE(Reset("U", {{1, "one"}, {2, "two"}}));
      view.AddTableOption(6);
      ASSERT_TRUE(view.ClearRecord());
      view.GetFld("U_ID").SetLong(1);
      ASSERT_TRUE(view.FindRec("U_ID", 0));
      RdmBlobFld blob(&view, "U_L");
      ASSERT_TRUE(work == 0 ? blob.ReplaceString("new one") : blob.Delete());
      const std::string ids = BlobIds();
      if (write == 0) {
        view.GetFld("U_ID").SetLong(2);
        EXPECT_TRUE(view.ModRec(true));
      } else {
        view.GetFld("U_ID").SetLong(3);
        view.NewRec();
      }
      // No blob made or deleted, record 1 as it was, its work waiting; the
      // record written holds the image it was given.
      EXPECT_EQ(BlobIds(), ids);
      EXPECT_EQ(BlobOf("U", "U_ID", 1), "one");
      EXPECT_EQ(BlobOf("U", "U_ID", write == 0 ? 2 : 3), "one");
      ASSERT_EQ(desc_->GetPendingBlobs().size(), 1u);
      if (write == 1) {
        ASSERT_TRUE(view.DelRec(true));
      }
      ASSERT_TRUE(view.ClearRecord());
      view.GetFld("U_ID").SetLong(1);
      ASSERT_TRUE(view.FindRec("U_ID", 0));
      EXPECT_TRUE(view.ModRec(true));
      EXPECT_TRUE(desc_->GetPendingBlobs().empty());
      EXPECT_EQ(BlobOf("U", "U_ID", 1), work == 0 ? "new one" : "none");
      view.RemoveTableOption(6);
    }
  }
}

TEST_F(BlobWorkTest, TheWorkOfANewRecordWhoseNewRecWasRefusedIsNoOtherRecords) {
  RdmTable view(desc_, "U");
  // The new record made field by field: another tag, or every byte of
  // record 1's, blob id included.
  for (const bool same : {false, true}) {
    SCOPED_TRACE(same ? "record 1's bytes" : "a tag of its own");
    ASSERT_NO_FATAL_FAILURE(Reset("U", {{1, "one"}}));
    const size_t waiting = desc_->GetPendingBlobs().size();
    ASSERT_TRUE(view.ClearRecord());
    view.GetFld("U_ID").SetLong(1);
    ASSERT_TRUE(view.FindRec("U_ID", 0));
    const std::string id = desc_->GetFieldString("U", "U_L");
    view.AddTableOption(6);
    ASSERT_TRUE(view.ClearRecord());
    view.GetFld("U_ID").SetLong(1);
    view.GetFld("U_TAG").SetLong(same ? 1 : 9);
    if (same) desc_->SetFieldString("U", "U_L", id);
    ASSERT_TRUE(RdmBlobFld(&view, "U_L").ReplaceString("new record's"));
    EXPECT_EQ(Raised([&] { view.NewRec(); }).GetCode(), QESDB_DUPLICATE);
    const std::string ids = BlobIds();
    // Found by the key the buffer holds still, or cleared first.
    if (!same) {
      ASSERT_TRUE(view.ClearRecord());
    }
    view.GetFld("U_ID").SetLong(1);
    ASSERT_TRUE(view.FindRec("U_ID", 0));
    EXPECT_TRUE(view.ModRec(true));
    EXPECT_EQ(BlobOf("U", "U_ID", 1), "one");
    EXPECT_EQ(desc_->GetFieldString("U", "U_L"), id);
    EXPECT_EQ(BlobIds(), ids);
    // The new record's work waits for that record's NewRec, which the
    // buffer no longer holds.
    ASSERT_EQ(desc_->GetPendingBlobs().size(), waiting + 1);
    EXPECT_EQ(desc_->GetPendingBlobs().back().data.Size(), sizeof "new record's");
    desc_->RemoveTableOption("U", 6);
  }
}

TEST_F(BlobWorkTest, AWriteTheClientCannotTellIsRefusedWithTheWorkKept) {
  ASSERT_NO_FATAL_FAILURE(Reset("K", {{1, "one"}, {2, "two"}}));
  RdmTable view(desc_, "K");
  view.DefineKey("K_K");
  ASSERT_TRUE(view.FindList("", 0));
  view.AddTableOption(6);
  ASSERT_TRUE(RdmBlobFld(&view, "K_L").ReplaceString("new one"));
  // A copy on the same handler moves the server's current record.
  DbDesc copy(*desc_);
  RdmTable other(&copy, "K");
  other.GetFld("K_K").SetLong(2);
  ASSERT_TRUE(other.FindRec("K_K", 0));
  const std::string ids = BlobIds();
  DbDescError e = Raised([&] { view.ModRec(true); });
  EXPECT_EQ(e.GetCode(), kErrWriteCacheNotEmpty);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("K"));
  EXPECT_EQ(BlobIds(), ids);
  EXPECT_EQ(BlobOf("K", "K_TAG", 11), "one");
  EXPECT_EQ(desc_->GetPendingBlobs().size(), 1u);
  // Found again, the record is known, and its own save does the work.
  view.GetFld("K_K").SetLong(1);
  ASSERT_TRUE(view.FindRec("K_K", 0));
  EXPECT_TRUE(view.ModRec(true));
  EXPECT_TRUE(desc_->GetPendingBlobs().empty());
  EXPECT_EQ(BlobOf("K", "K_TAG", 11), "new one");

  // After the copy wrote the table, the records the buffer and the list
  // hold may be other records: work asked for them is refused at once.
  ASSERT_TRUE(view.FindList("", 0));
  other.GetFld("K_K").SetLong(2);
  ASSERT_TRUE(other.FindRec("K_K", 0));
  other.GetFld("K_K").SetLong(1);
  ASSERT_TRUE(other.ModRec(true));
  e = Raised([&] { RdmBlobFld(&view, "K_L").ReplaceString("again"); });
  EXPECT_EQ(e.GetCode(), kErrCannotSave);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("K").Add("K_L"));
  EXPECT_TRUE(desc_->GetPendingBlobs().empty());
  view.GetFld("K_K").SetLong(1);
  ASSERT_TRUE(view.FindRec("K_K", 0));
  EXPECT_TRUE(RdmBlobFld(&view, "K_L").ReplaceString("again"));
}

}  // namespace
