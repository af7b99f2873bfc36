// The tablespace against the real client library and its server: a fresh
// service in a temporary directory, the test dictionary as its tablespace.
#include "QesCliStl/DbDesc.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/FunctionLoader.h"
#include "dbdesc_fake/TestDict.h"
#include "tests/Platform/TempDir.h"
#include "tests/QesCliStl/LibraryWorkDir.h"
#include "tests/Raised.h"
#include "tests/Server/qesdbcli/TestUserInfo.h"

namespace {

// Each test gets a fresh service. SetUp enters a temporary library work directory and saves the
// test dictionary there. It then creates a database through an administrator handle, opens
// tablespace ALAP as the test user and loads its description into desc_. Each step builds on the
// one before, and the first failing ASSERT ends SetUp; TearDown then frees whatever handle exists.
class DbDescLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EnterLibraryWorkDir(tmp_, &dir_));
    FunctionLoader& f = ProcessFunctionLoader();

    // The dictionary image is loaded under the tablespace name ALAP and written as files into the
    // work directory before the database is created.
    DbStruct source;
    const std::string image = testdict::Image();
    ASSERT_EQ(source.Load(image.data(), int(image.size()), "ALAP", 0), 0);
    ASSERT_EQ(source.SaveFile(dir_ + "/"), 0);

    // A separate handle, freed right after, only creates the database TEST. The user handle below
    // logs in to that database.
    int admin = QESDB_NO_HANDLER;
    ASSERT_EQ(f.pfCreateDbHandler(&admin), 0);
    ASSERT_EQ(f.pfConnect(admin, dir_.c_str()), 0);
    ASSERT_EQ(f.pfCreateDatabase(admin, "TEST", "teszt", "jelszo"), 0);
    f.pfFreeDbHandler(admin);

    ASSERT_EQ(f.pfCreateDbHandler(&handler_), 0);
    DbUserInfo info = TestUserInfo(WorkDir::kServer, "TEST", "TESZT", "JELSZO");
    ASSERT_EQ(f.pfInitUserEx(handler_, &info), 0);
    ASSERT_EQ(f.pfCreateTablespace(handler_, "ALAP"), 0);
    ASSERT_EQ(f.pfOpenDbExA(handler_, 0, "ALAP", 0), 0);
    void* block = nullptr;
    int length = 0;
    int dbid = 1;
    // Database ids are tried from 1 up, skipping the system database, until the library returns a
    // description block. If none below 100 does, block stays null and the assertion fails.
    while (dbid < 100 &&
           (dbid == QESDB_SYSDB_ID || f.pfGetDbDescription(handler_, dbid, &block, &length) != 0))
      ++dbid;
    ASSERT_NE(block, nullptr);
    // desc_ is tied to the local dictionary and the open handle before Load reads the block as
    // database dbid of ALAP. The block is then released through the library's pfFreePtr.
    desc_.SetDbStruct(&dict_);
    desc_.SetDbHandle(handler_);
    ASSERT_EQ(desc_.Load(block, length, "ALAP", dbid, nullptr), 0);
    f.pfFreePtr(block);
  }

  void TearDown() override {
    // Only a handle that SetUp actually created is freed.
    if (handler_ != QESDB_NO_HANDLER) ProcessFunctionLoader().pfFreeDbHandler(handler_);
  }

  // Clearing first keeps fields of the previous Add from carrying over into the new record.
  void Add(int id, const std::string& name, const std::string& torolt) {
    desc_.ClearRecord("AFA");
    desc_.SetFieldString("AFA", "AFA_ID", std::to_string(id));
    desc_.SetFieldString("AFA", "AFA_NEV", name);
    desc_.SetFieldString("AFA", "AFA_TOROLT", torolt);
    desc_.NewRec("AFA");
  }
  std::string Id() { return desc_.GetFieldString("AFA", "AFA_ID"); }

  WorkDir tmp_;
  std::string dir_;
  int handler_ = QESDB_NO_HANDLER;
  DbStruct dict_;
  DbDesc desc_;
};

TEST_F(DbDescLibraryTest, RecordsGoInAndComeBackByKey) {
  Add(3, "harom", "N");
  Add(1, "egy", "I");
  Add(2, "ketto", "N");
  EXPECT_EQ(desc_.GetCount("AFA"), 3);
  // A duplicate unique key does not go in.
  EXPECT_EQ(Raised<DbDescError>([&] { Add(2, "again", "N"); }).GetCode(), 10005);

  // With AFA_ID as the current key, Move walks in key order. As the checks show, 0 goes to the
  // first record, 2 to the next and 3 to the last. A 2 past the end returns false and leaves the
  // buffer on record 3.
  desc_.DefineKey("AFA", "AFA_ID");
  ASSERT_TRUE(desc_.Move(0, "AFA"));
  EXPECT_EQ(Id(), "1");
  ASSERT_TRUE(desc_.Move(2, "AFA"));
  EXPECT_EQ(desc_.GetFieldString("AFA", "AFA_NEV"), "ketto");
  ASSERT_TRUE(desc_.Move(3, "AFA"));
  EXPECT_FALSE(desc_.Move(2, "AFA"));
  EXPECT_EQ(Id(), "3");

  desc_.ClearRecord("AFA");
  desc_.SetFieldString("AFA", "AFA_TOROLT", "N");
  // FindList selects by the buffer's AFA_TOROLT value, giving records 3 and 2. Sorting with true
  // puts 3 first, and Aggregate operation 1 sums the ids: 3 + 2 = 5.
  ASSERT_TRUE(desc_.FindList("AFA", "AFA_TOROLT", 0));
  EXPECT_EQ(desc_.GetListCount("AFA"), 2);
  desc_.SortList("AFA", "AFA_ID", true);
  EXPECT_EQ(Id(), "3");
  EXPECT_EQ(desc_.Aggregate("AFA", "AFA_ID", 1), "5");

  // FindRec finds the record by AFA_ID, and ModRec writes the changed AFA_ERTEK back. A cleared
  // buffer and a fresh FindRec then read the stored value again.
  desc_.SetFieldString("AFA", "AFA_ID", "1");
  ASSERT_TRUE(desc_.FindRec("AFA", "AFA_ID"));
  EXPECT_EQ(desc_.GetFieldString("AFA", "AFA_NEV"), "egy");
  desc_.SetFieldString("AFA", "AFA_ERTEK", "27.5");
  EXPECT_TRUE(desc_.ModRec("AFA", true));
  desc_.ClearRecord("AFA");
  desc_.SetFieldString("AFA", "AFA_ID", "1");
  ASSERT_TRUE(desc_.FindRec("AFA"));
  EXPECT_EQ(desc_.GetFieldString("AFA", "AFA_ERTEK"), "27.5");

  desc_.SetFieldString("AFA", "AFA_ID", "9");
  EXPECT_FALSE(desc_.FindRec("AFA"));
  // DelRec on the missing record 9 reports false. Record 2 is deleted and the count drops from 3
  // to 2.
  EXPECT_FALSE(desc_.DelRec("AFA", false));
  desc_.SetFieldString("AFA", "AFA_ID", "2");
  EXPECT_TRUE(desc_.DelRec("AFA", true));
  EXPECT_EQ(desc_.GetCount("AFA"), 2);
}

TEST_F(DbDescLibraryTest, OptionZeroAndKeyListsAgainstTheServer) {
  Add(1, "a", "I");
  Add(2, "b", "N");
  Add(3, "c", "N");
  // Three records, 1 to 3, get the non-unique AFA_TOROLT as current key and option 0 on the table.
  // ModRec still rewrites record 3, whose new name "cc" FindInList later finds as "CC", and the
  // current key stays as it was.
  desc_.DefineKey("AFA", "AFA_TOROLT");
  desc_.AddTableOption("AFA", 0);
  desc_.ClearRecord("AFA");
  desc_.SetFieldString("AFA", "AFA_ID", "3");
  desc_.SetFieldString("AFA", "AFA_NEV", "cc");
  desc_.SetFieldString("AFA", "AFA_TOROLT", "N");
  EXPECT_TRUE(desc_.ModRec("AFA", true));
  EXPECT_EQ(desc_.GetCurrentKey("AFA"), "AFA_TOROLT");

  // The key list holds ids 1 and 3, and FindListOr with 5 lists both. FindGreater from id 1 then
  // lists the two records with a greater id.
  desc_.BeginKeyList("AFA");
  EXPECT_TRUE(desc_.AddKeyValues("AFA", "AFA_ID", StrVector().Add("1").Add("3")));
  ASSERT_TRUE(desc_.FindListOr("AFA", "AFA_ID", 5));
  EXPECT_EQ(desc_.GetListCount("AFA"), 2);
  ASSERT_TRUE(desc_.FindInList("AFA", "AFA_NEV", "CC", 0));
  EXPECT_EQ(Id(), "3");
  desc_.ClearRecord("AFA");
  desc_.SetFieldString("AFA", "AFA_ID", "1");
  ASSERT_TRUE(desc_.FindGreater("AFA", "AFA_ID", 0));
  EXPECT_EQ(desc_.GetListCount("AFA"), 2);
}

TEST_F(DbDescLibraryTest, RollbackUndoesAndBlobsAndParametersWork) {
  // A second BeginTransaction while one is open reports false. EndTransaction(false) discards the
  // record added inside, leaving the table empty.
  EXPECT_TRUE(desc_.BeginTransaction("Pelvaro Util", true));
  EXPECT_FALSE(desc_.BeginTransaction("Pelvaro Util", false));
  Add(1, "a", "I");
  desc_.EndTransaction(false);
  EXPECT_EQ(desc_.GetCount("AFA"), 0);

  desc_.ClearRecord("AFA");
  // The written length 10 includes the terminator of the 9-character text, so the read-back
  // compares as a C string. ReadBlobField allocates data, which the caller frees with std::free.
  // DeleteBlobField puts -1 back into the field.
  desc_.SetFieldString("AFA", "AFA_BLOB", "-1");
  ASSERT_TRUE(desc_.WriteBlobField("AFA", "AFA_BLOB", "blob text", 10, false));
  char* data = nullptr;
  int length = 0;
  ASSERT_TRUE(desc_.ReadBlobField("AFA", "AFA_BLOB", data, length));
  EXPECT_STREQ(data, "blob text");
  std::free(data);
  EXPECT_TRUE(desc_.DeleteBlobField("AFA", "AFA_BLOB"));
  EXPECT_EQ(desc_.GetFieldString("AFA", "AFA_BLOB"), "-1");

  std::string value;
  // An unknown parameter asked for with false still returns true, with an empty value. GetNextId
  // matches the table name without regard to case, so the two calls share one sequence.
  EXPECT_TRUE(desc_.GetServerParam("country_table", value, true));
  EXPECT_FALSE(value.empty());
  EXPECT_TRUE(desc_.GetServerParam("no such parameter", value, false));
  EXPECT_EQ(value, "");
  EXPECT_EQ(desc_.GetNextId("ALAP.AFA"), 1);
  EXPECT_EQ(desc_.GetNextId("alap.afa"), 2);

  Add(7, "x", "N");
  // The lock's owner is TESZT, the user SetUp logged in with, and the lock list shows its table as
  // id 10000. A second unlock of the same lock reports false.
  EXPECT_TRUE(desc_.LockRecord("AFA", 1, nullptr));
  std::string who;
  EXPECT_TRUE(desc_.WhoMadeLock("AFA", 1, &who));
  EXPECT_EQ(who, "TESZT");
  std::vector<DbLockEntry> locks;
  desc_.GetLockList(locks);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].TableId(), 10000u);
  EXPECT_TRUE(desc_.UnlockRecord("AFA", 1));
  EXPECT_FALSE(desc_.UnlockRecord("AFA", 1));
}

TEST_F(DbDescLibraryTest, ARefusedRecordWriteKeepsTheBlobItsRecordNames) {
  desc_.ClearRecord("AFA");
  desc_.SetFieldString("AFA", "AFA_ID", "1");
  desc_.SetFieldString("AFA", "AFA_BLOB", "-1");
  ASSERT_TRUE(desc_.WriteBlobField("AFA", "AFA_BLOB", "old text", 9, false));
  desc_.NewRec("AFA");
  // oldId is the blob id record 1 was stored with; Add then clears the buffer for record 2.
  const std::string oldId = desc_.GetFieldString("AFA", "AFA_BLOB");
  Add(2, "other", "N");

  // Record 1 becomes current; without a current key the write goes to it,
  // and its new key value is record 2's.
  desc_.AddTableOption("AFA", 6);
  desc_.DefineKey("AFA", "AFA_ID");
  desc_.SetFieldString("AFA", "AFA_ID", "1");
  ASSERT_TRUE(desc_.FindRec("AFA"));
  desc_.DefineKey("AFA", "");
  // Passing true defers this blob write, so a pending entry stays until a record write succeeds.
  ASSERT_TRUE(desc_.WriteBlobField("AFA", "AFA_BLOB", "new text", 9, true));
  desc_.SetFieldString("AFA", "AFA_ID", "2");
  // Setting AFA_ID to 2 makes the rewrite of record 1 clash with record 2's unique key.
  EXPECT_EQ(Raised<DbDescError>([&] { desc_.ModRec("AFA", true); }).GetCode(), QESDB_DUPLICATE)
      << "a duplicate unique key was written";
  // Nothing changed: the buffer names the old blob, which still holds its
  // text, and the write waits for the next record write.
  EXPECT_EQ(desc_.GetFieldString("AFA", "AFA_BLOB"), oldId);
  ASSERT_EQ(desc_.GetPendingBlobs().size(), 1u);
  EXPECT_EQ(desc_.GetPendingBlobs()[0].flags, PendingBlobOp::kReplace);
  char* data = nullptr;
  int length = 0;
  ASSERT_TRUE(desc_.FindBlob(std::stoi(oldId), data, length));
  EXPECT_STREQ(data, "old text");
  std::free(data);

  // Back on its own key, the rewrite succeeds and the pending replace runs. The field gets a new
  // blob id, the old blob is gone, and the record read anew names the new blob with its text.
  desc_.SetFieldString("AFA", "AFA_ID", "1");
  ASSERT_TRUE(desc_.ModRec("AFA", true));
  EXPECT_TRUE(desc_.GetPendingBlobs().empty());
  const std::string newId = desc_.GetFieldString("AFA", "AFA_BLOB");
  EXPECT_NE(newId, oldId);
  EXPECT_FALSE(desc_.FindBlob(std::stoi(oldId), data, length));
  desc_.DefineKey("AFA", "AFA_ID");
  desc_.ClearRecord("AFA");
  desc_.SetFieldString("AFA", "AFA_ID", "1");
  ASSERT_TRUE(desc_.FindRec("AFA"));
  EXPECT_EQ(desc_.GetFieldString("AFA", "AFA_BLOB"), newId);
  ASSERT_TRUE(desc_.ReadBlobField("AFA", "AFA_BLOB", data, length));
  EXPECT_STREQ(data, "new text");
  std::free(data);
}

}  // namespace
