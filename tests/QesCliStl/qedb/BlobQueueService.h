// A service of two tables with a blob field each, for the blob work that
// waits for the record write (table option 6): U has a unique key, N a key
// whose values repeat. The records are read as the server holds them, on
// the handler of the object that asks, so that a transaction's own changes
// count; the blobs the file holds are read behind the library's back.
#ifndef TESTS_QESCLISTL_QEDB_BLOBQUEUESERVICE_H_
#define TESTS_QESCLISTL_QEDB_BLOBQUEUESERVICE_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/QesCliStl/qedb/QedbService.h"

class BlobQueueServiceTest : public QedbServiceTest {
 protected:
  static constexpr const char* kSchema =
      "database WORK id 4 version 1.0.0.0\n"
      "  table U\n"
      "    U_K   long unique\n"
      "    U_TAG long\n"
      "    U_L   long sql(4, 0, 0)\n"
      "  table N\n"
      "    N_K   long key\n"
      "    N_TAG long\n"
      "    N_L   long sql(4, 0, 0)\n";

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QedbServiceTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(MakeLoadedService("WORK", kSchema, "commit;\n"));
    desc_ = &Open("WORK", "WORK");
  }

  void TearDown() override {
    other_.reset();
    QedbServiceTest::TearDown();
  }

  // A second login on the service, with its own handler and map; timeout
  // 0 is the connection's default.
  DbDesc& OpenOther(unsigned timeout = 0) {
    FunctionLoader& f = ProcessFunctionLoader();
    int handler = QESDB_NO_HANDLER;
    EXPECT_EQ(0, f.pfCreateDbHandler(&handler));
    handlers_.push_back(handler);
    DbUserInfo info = TestUserInfo(WorkDir::kServer, "WORK", "TESZT", "JELSZO", timeout);
    EXPECT_EQ(0, f.pfInitUserEx(handler, &info));
    other_.reset(new DbDescMap);
    other_->SetHandler(handler);
    EXPECT_TRUE(other_->OpenAll(0));
    return other_->Get("WORK");
  }

  static std::string Field(const std::string& table, const char* name) {
    return table + "_" + name;
  }

  struct Stored {
    int32_t key = 0;
    int32_t tag = 0;
    int32_t blob = -1;
  };

  // The table's records as the server holds them for d's handler, in
  // record-number order.
  std::vector<Stored> Records(DbDesc& d, const std::string& table) {
    FunctionLoader& f = ProcessFunctionLoader();
    const int size = d.GetRecordLength(table);
    int length = size;
    void* block = nullptr;
    std::vector<Stored> records;
    const int code =
        f.pfGetAllRec(d.GetDbHandle(), d.GetDbId(), d.GetTableId(table), &length, &block);
    // An empty table has no list.
    if (code == QESDB_NOT_FOUND) return records;
    EXPECT_EQ(0, code);
    for (int at = 0; block != nullptr && at + size <= length; at += size) {
      const uint8_t* image = static_cast<const uint8_t*>(block) + at;
      Stored r;
      d.GetFieldRaw(image, &r.key, table, Field(table, "K"));
      d.GetFieldRaw(image, &r.tag, table, Field(table, "TAG"));
      d.GetFieldRaw(image, &r.blob, table, Field(table, "L"));
      records.push_back(r);
    }
    f.pfFreePtr(block);
    return records;
  }

  // The blob's text as d's handler reads it; "gone" when the server has
  // none of the id, "none" for an id below 1.
  std::string BlobText(DbDesc& d, int id) {
    if (id < 1) return "none";
    FunctionLoader& f = ProcessFunctionLoader();
    int length = 0;
    void* data = nullptr;
    const int code = f.pfFindBlob(d.GetDbHandle(), id, &length, &data);
    if (code != 0) return code == QESDB_NOT_FOUND ? "gone" : "code " + std::to_string(code);
    std::string text(static_cast<const char*>(data), size_t(length));
    f.pfFreePtr(data);
    return text;
  }

  // The text of the blob each record of the table names, by tag.
  std::multiset<std::string> Texts(DbDesc& d, const std::string& table) {
    std::multiset<std::string> texts;
    for (const Stored& r : Records(d, table))
      texts.insert(std::to_string(r.tag) + ":" + BlobText(d, r.blob));
    return texts;
  }

  // The ids of the blobs the service file holds, committed.
  std::set<int> FileBlobIds() {
    sqlite3* db = nullptr;
    std::set<int> ids;
    EXPECT_EQ(SQLITE_OK, sqlite3_open(Service("WORK").c_str(), &db));
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT id FROM qe_blob", -1, &s, nullptr));
    while (sqlite3_step(s) == SQLITE_ROW) ids.insert(sqlite3_column_int(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return ids;
  }

  // The ids the records of both tables name.
  std::set<int> NamedBlobIds(DbDesc& d) {
    std::set<int> ids;
    for (const char* table : {"U", "N"})
      for (const Stored& r : Records(d, table))
        if (r.blob > 0) ids.insert(r.blob);
    return ids;
  }

  // No record, no blob.
  void Empty(DbDesc& d) {
    for (int id : FileBlobIds())
      ASSERT_EQ(0, ProcessFunctionLoader().pfDelBlob(d.GetDbHandle(), id));
    d.TruncateFile("");
  }

  // A new record of the table with the key and tag, its blob written at
  // once; the table's options are as before.
  void Put(DbDesc& d, const std::string& table, int key, int tag, const std::string& text) {
    const std::set<int> options = d.GetTableOptions(table);
    d.RemoveTableOption(table, 6);
    ASSERT_TRUE(d.ClearRecord(table));
    d.SetFieldString(table, Field(table, "K"), std::to_string(key));
    d.SetFieldString(table, Field(table, "TAG"), std::to_string(tag));
    d.SetFieldString(table, Field(table, "L"), "-1");
    if (!text.empty()) {
      ASSERT_TRUE(d.WriteBlobField(table, Field(table, "L"), text.data(), int(text.size()), false));
    }
    d.NewRec(table);
    d.SetTableOptions(table, options);
  }

  // Finds the first record of the key value by the table's key.
  bool Find(DbDesc& d, const std::string& table, int key) {
    EXPECT_TRUE(d.ClearRecord(table));
    d.DefineKey(table, Field(table, "K"));
    d.SetFieldString(table, Field(table, "K"), std::to_string(key));
    return d.FindRec(table, Field(table, "K"));
  }

  void Queue(DbDesc& d, const std::string& table, const std::string& text, bool replace = true) {
    ASSERT_TRUE(d.WriteBlobField(table, Field(table, "L"), text.data(), int(text.size()), replace));
  }

  DbDesc* desc_ = nullptr;
  std::unique_ptr<DbDescMap> other_;
};

#endif  // TESTS_QESCLISTL_QEDB_BLOBQUEUESERVICE_H_
