// Transactions: rollback, the service's write lock across processes, and a
// process killed in the middle of a transaction.

#include <algorithm>
#include <fstream>

#include "tests/Server/qesdbcli/LibraryFixture.h"

using namespace qesdbtest;

namespace {

std::string Image(int id, const std::string& name) {
  return ItemImage({id, name, 1, 1, 1.0, 1.0f, 'A', ""});
}

}  // namespace

TEST_F(LibraryTest, RollbackRestoresRecordsBlobsAndCounters) {
  int h = Open();
  int id = 0;
  ASSERT_EQ(0, L().pfGetNextId(h, "szamla", &id));
  EXPECT_EQ(1, id);
  int blob = 0;
  ASSERT_EQ(0, L().pfNewBlob(h, &blob, 3, "abc"));
  EXPECT_EQ(1, blob);

  EXPECT_EQ(QESDB_NOT_INITIALIZED, L().pfEndTransaction(h, true));
  ASSERT_EQ(0, L().pfBeginTransaction(h, "teszt", 0, 0));
  EXPECT_EQ(QESDB_TRANSACTION_ACTIVE, L().pfBeginTransaction(h, "teszt", 0, 0));
  std::string rec = Image(9, "uj");
  void* p = &rec[0];
  ASSERT_EQ(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p));
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
  std::string del = Image(2, "");
  p = &del[0];
  ASSERT_EQ(0, L().pfDelRec(h, kTestDb, kItemTable, ItemSize(), &p));
  ASSERT_EQ(0, L().pfGetNextId(h, "SZAMLA", &id));  // names ignore case
  EXPECT_EQ(2, id);
  int blob2 = 0;
  ASSERT_EQ(0, L().pfNewBlob(h, &blob2, 2, "xy"));
  ASSERT_EQ(0, L().pfDelBlob(h, blob));
  ASSERT_EQ(0, L().pfSetServerParam(h, "mine", "1"));
  ASSERT_EQ(0, L().pfEndTransaction(h, false));

  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), AllIds(h));
  int length = 0;
  void* data = nullptr;
  ASSERT_EQ(0, L().pfFindBlob(h, blob, &length, &data));
  EXPECT_EQ("abc", std::string(static_cast<char*>(data), length));
  L().pfFreePtr(data);
  char* value = nullptr;
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfGetServerParam(h, "mine", &value));
  ASSERT_EQ(0, L().pfGetNextId(h, "szamla", &id));
  EXPECT_EQ(2, id);

  // A commit keeps everything.
  ASSERT_EQ(0, L().pfBeginTransaction(h, "teszt", 0, 0));
  p = &rec[0];
  ASSERT_EQ(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p));
  ASSERT_EQ(0, L().pfEndTransaction(h, true));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 9}), AllIds(Open()));
}

TEST_F(LibraryTest, FreeDbHandlerRollsBackAnOpenTransaction) {
  int h = Open();
  ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
  std::string rec = Image(9, "uj");
  void* p = &rec[0];
  ASSERT_EQ(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p));
  ASSERT_EQ(0, L().pfFreeDbHandler(h));
  handlers_.erase(std::find(handlers_.begin(), handlers_.end(), h));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), AllIds(Open()));
}

TEST_F(LibraryTest, ASecondProcessWaitsForTheWriteLockThenTimesOut) {
  Child holder([this] {
    int h = Open();
    return L().pfBeginTransaction(h, "holder", 0, 0) == 0;
  });
  ASSERT_TRUE(holder.Ready());
  int h = Open(1);  // a one-second timeout
  EXPECT_EQ(QESDB_TIMEOUT, L().pfBeginTransaction(h, "waiter", 0, 0));
  std::string rec = Image(9, "uj");
  void* p = &rec[0];
  EXPECT_EQ(QESDB_TIMEOUT, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p));
  // Readers are never blocked.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), AllIds(h));
}

TEST_F(LibraryTest, AKilledProcessLeavesTheServiceAsBeforeItsTransaction) {
  int before = Open();
  int size = 0;
  void* block = nullptr;
  ASSERT_EQ(0, L().pfGetAllRec(before, kTestDb, kItemTable, &size, &block));
  std::string snapshot(static_cast<char*>(block), size);
  L().pfFreePtr(block);
  char* param = nullptr;
  ASSERT_EQ(0, L().pfGetServerParam(before, "country_table", &param));
  std::string table = param;
  L().pfFreePtr(param);
  // No connection may cross the fork.
  ASSERT_EQ(0, L().pfFreeDbHandler(before));
  handlers_.clear();

  Child writer([this] {
    int h = Open();
    if (L().pfBeginTransaction(h, "writer", 0, 0) != 0) return false;
    for (int i = 100; i < 2100; ++i) {
      std::string rec = Image(i, "tomeges");
      void* p = &rec[0];
      if (L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p) != 0) return false;
    }
    L().pfDefineKey(h, kTestDb, kItemTable, kId);
    std::string del = Image(1, "");
    void* p = &del[0];
    int blob;
    return L().pfDelRec(h, kTestDb, kItemTable, ItemSize(), &p) == 0 &&
           L().pfSetServerParam(h, "country_table", "ignorecase\n") == 0 &&
           L().pfNewBlob(h, &blob, 1, "z") == 0;
  });
  ASSERT_TRUE(writer.Ready());
  writer.Kill();

  int after = Open();
  block = nullptr;
  ASSERT_EQ(0, L().pfGetAllRec(after, kTestDb, kItemTable, &size, &block));
  EXPECT_EQ(snapshot, std::string(static_cast<char*>(block), size));
  L().pfFreePtr(block);
  ASSERT_EQ(0, L().pfGetServerParam(after, "country_table", &param));
  EXPECT_EQ(table, param);
  L().pfFreePtr(param);
  int length;
  void* data = nullptr;
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfFindBlob(after, 1, &length, &data));
  // And the write lock went with the process.
  EXPECT_EQ(0, L().pfBeginTransaction(after, "next", 0, 0));
  EXPECT_EQ(0, L().pfEndTransaction(after, true));
}

TEST_F(LibraryTest, RollbackUndoesTablespacesAndTheCollationInMemoryToo) {
  int h = Open();
  {
    std::ofstream out(dir_.Path() + "/UJDB.dbd", std::ios::binary);
    std::string image = TestImage();
    out.write(image.data(), image.size());
  }
  ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
  ASSERT_EQ(0, L().pfCreateTablespace(h, "UJDB"));
  ASSERT_EQ(0, L().pfSetServerParam(h, "country_table", "x 0 0\n"));
  EXPECT_EQ((std::vector<int>{2, 1, 5, 4, 3}), Walk(h, kName, true));
  ASSERT_EQ(0, L().pfEndTransaction(h, false));
  EXPECT_EQ(QESDB_NO_SUCH_DATABASE, L().pfOpenDbExA(h, 0, "UJDB", 0));
  EXPECT_EQ((std::vector<int>{1, 2, 5, 3, 4}), Walk(h, kName, true));
  // Committed, they stay.
  ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
  ASSERT_EQ(0, L().pfCreateTablespace(h, "UJDB"));
  ASSERT_EQ(0, L().pfEndTransaction(h, true));
  EXPECT_EQ(0, L().pfOpenDbExA(Open(), 0, "UJDB", 0));
}
