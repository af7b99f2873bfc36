// Transactions: rollback, the service's write lock across processes, a
// process killed in the middle of a transaction, and a transaction that
// SQLite rolled back by itself after a failed write.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "Server/engine/Record.h"
#include "tests/Server/qesdbcli/LibraryFixture.h"

using namespace qesdbtest;

namespace {

std::string Image(int id, const std::string& name) {
  return ItemImage({id, name, 1, 1, 1.0, 1.0f, 'A', ""});
}

// A record write (or find) through entry of the ITEM with that id and name.
int WriteItem(PfFindRec entry, int handler, int id, const std::string& name) {
  std::string rec = Image(id, name);
  void* p = &rec[0];
  return entry(handler, kTestDb, kItemTable, ItemSize(), &p);
}

// "id name" of an ITEM image.
std::string IdAndName(const void* image) {
  const qesdb::Tablespace& ts = TestSpace();
  qesdb::Record r(ts, ts.tables[0],
                  std::string(static_cast<const char*>(image), ts.tables[0].imageSize));
  return std::to_string(r.Int("ID")) + " " + r.Text("NAME");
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

// A transaction's begin waits for the write lock that another process
// holds, and takes it when that process lets it go.
TEST_F(LibraryTest, ABeginWaitsForTheWriteLockOfAnotherProcess) {
  Child holder([this] {
    int h = Open();
    return L().pfBeginTransaction(h, "holder", 0, 0) == 0;
  });
  ASSERT_TRUE(holder.Ready());
  int h = Open();  // the default 30 seconds
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.Kill();
  });
  EXPECT_EQ(0, L().pfBeginTransaction(h, "waiter", 0, 0));
  release.join();
  EXPECT_EQ(0, WriteItem(L().pfNewRec, h, 9, "uj"));
  EXPECT_EQ(0, L().pfEndTransaction(h, true));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 9}), AllIds(Open()));
}

// Every entry that writes waits for the write lock that another process's
// transaction holds, up to the handler's timeout, and succeeds once that
// process lets it go.
TEST_F(LibraryTest, EveryWriteWaitsForTheWriteLockOfAnotherProcess) {
  {
    std::ofstream out(dir_.Path() + "/UJDB.dbd", std::ios::binary);
    std::string image = TestImage();
    out.write(image.data(), image.size());
  }
  int h = Open(5);
  int admin = NewHandler();
  ASSERT_EQ(0, L().pfConnect(admin, dir_.Path().c_str()));
  ASSERT_EQ(0, L().pfArchiveDb(h));
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
  int blob = 0, id = 0, value = 7;
  const std::pair<const char*, std::function<int()>> writes[] = {
      {"NewRec", [&] { return WriteItem(L().pfNewRec, h, 9, "uj"); }},
      {"ModRec", [&] { return WriteItem(L().pfModRec, h, 9, "modositott"); }},
      {"DelRec", [&] { return WriteItem(L().pfDelRec, h, 9, ""); }},
      {"NewBlob", [&] { return L().pfNewBlob(h, &blob, 3, "abc"); }},
      {"DelBlob", [&] { return L().pfDelBlob(h, blob); }},
      {"CloseBlobStream",
       [&] {
         int code = L().pfNewBlob(h, &blob, 3, "abc");
         if (code == 0) code = L().pfCreateBlobStream(h, 1, blob);
         return code ? code : L().pfCloseBlobStream(h, 1, true);
       }},
      {"GetNextId", [&] { return L().pfGetNextId(h, "szamla", &id); }},
      {"WriteData", [&] { return L().pfWriteData(h, 1, &value, 0, kTestDb, 2); }},
      {"SetServerParam", [&] { return L().pfSetServerParam(h, "mine", "1"); }},
      {"TruncateFile", [&] { return L().pfTruncateFile(h, kTestDb, kEmptyTable); }},
      {"CreateTablespace", [&] { return L().pfCreateTablespace(h, "UJDB"); }},
      {"DropDatabase", [&] { return L().pfDropDatabase(h, "UJDB"); }},
      {"Reindex", [&] { return L().pfReindex(h, kItemTable); }},
      {"ReindexAll", [&] { return L().pfReindexAll(h); }},
      {"RestoreTimestamps", [&] { return L().pfRestoreTimestamps(h, "TEST", "teszt", "jelszo"); }},
      {"RestoreTimestamps on a connected handler",
       [&] { return L().pfRestoreTimestamps(admin, "TEST", "teszt", "jelszo"); }},
      {"BeginTransaction",
       [&] {
         int code = L().pfBeginTransaction(h, "t", 0, 0);
         return code ? code : L().pfEndTransaction(h, true);
       }},
      {"RestoreArchive", [&] { return L().pfRestoreArchive(h, "TEST"); }},
  };
  for (const auto& write : writes) {
    Child holder([this] {
      int other = Open();
      return L().pfBeginTransaction(other, "holder", 0, 0) == 0;
    });
    ASSERT_TRUE(holder.Ready()) << write.first;
    std::thread release([&holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      holder.Kill();
    });
    EXPECT_EQ(0, write.second()) << write.first;
    release.join();
  }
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

TEST_F(LibraryTest, ATransactionThatSqliteRolledBackAnswersNoReadUntilItEnds) {
  StatementInterrupt fault;
  int h = Open();
  int other = Open();
  // "id name" of the record a move reaches, or its code.
  auto move = [&](PfNextRec entry) {
    void* rec = nullptr;
    int code = entry(h, kTestDb, kItemTable, ItemSize(), &rec);
    std::string seen = code == 0 ? IdAndName(rec) : std::to_string(code);
    L().pfFreePtr(rec);
    return seen;
  };
  for (int id : {6, 7, 8}) ASSERT_EQ(0, WriteItem(L().pfNewRec, h, id, "v1"));
  int blob = 0, cursor = 0, mark = 0, added = 0, value = 7;
  ASSERT_EQ(0, L().pfNewBlob(h, &blob, 3, "abc"));
  ASSERT_EQ(0, L().pfCreateBlobStream(h, 1, blob));
  ASSERT_EQ(0, L().pfWriteData(h, 1, &value, 0, kTestDb, 2));
  ASSERT_EQ(0, L().pfCursorCreate(h, kTestDb, kItemTable, kId, &cursor));
  ASSERT_EQ(0, L().pfBookmarkCreate(h, kTestDb, kItemTable, &mark));

  ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
  ASSERT_EQ(0, WriteItem(L().pfFindRec, h, 5, ""));
  ASSERT_EQ(0, WriteItem(L().pfModRec, h, 5, "v2"));
  ASSERT_EQ(0, WriteItem(L().pfNewRec, h, 9, "v1"));
  ASSERT_EQ(0, L().pfBookmarkCreate(h, kTestDb, kItemTable, &added));
  // A walk by the unique key reads ahead of the record it stands on: 5 (as
  // the transaction changed it), 6 and 7 are read already at 4.
  EXPECT_EQ("1 alma", move(L().pfFirstRec));
  for (const char* seen : {"2 Alma", "3 \xC1RPA", "4 barack"}) EXPECT_EQ(seen, move(L().pfNextRec));
  ASSERT_EQ(0, L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_SET));

  fault.Arm();
  EXPECT_NE(0, WriteItem(L().pfModRec, h, 4, "v3"));
  ASSERT_TRUE(fault.Fired());
  const std::string code = std::to_string(QESDB_TRANSACTION_REQUIRED);
  EXPECT_EQ(code, move(L().pfNextRec));  // not the change the rollback took back
  // The service's write lock went with SQLite's transaction.
  ASSERT_EQ(0, L().pfDefineKey(other, kTestDb, kItemTable, kId));
  ASSERT_EQ(0, WriteItem(L().pfFindRec, other, 6, ""));
  ASSERT_EQ(0, WriteItem(L().pfModRec, other, 6, "v7"));
  EXPECT_EQ(code, move(L().pfNextRec));                    // not the image before that commit
  ASSERT_EQ(0, WriteItem(L().pfNewRec, other, 10, "v1"));  // under record 9's number

  std::string buffer(ItemSize(), '\0');
  int size = 0, length = 0, count = 0;
  void* block = nullptr;
  char* text = nullptr;
  std::string key = Image(0, "alma");
  void* keyPtr = &key[0];
  const std::pair<const char*, std::function<int()>> reads[] = {
      {"ReadCurrentRec", [&] { return std::stoi(move(L().pfReadCurrentRec)); }},
      {"FirstRec", [&] { return std::stoi(move(L().pfFirstRec)); }},
      {"LastRec", [&] { return std::stoi(move(L().pfLastRec)); }},
      {"FindRec", [&] { return WriteItem(L().pfFindRec, h, 2, ""); }},
      {"FindRecNext", [&] { return WriteItem(L().pfFindRecNext, h, 4, ""); }},
      {"GetAllRec", [&] { return L().pfGetAllRec(h, kTestDb, kItemTable, &size, &block); }},
      {"FindList",
       [&] {
         size = ItemSize();
         return L().pfFindList(h, &size, &keyPtr, &block, kTestDb, kItemTable, kName);
       }},
      {"FindListOr",
       [&] {
         size = ItemSize();
         return L().pfFindListOr(h, &size, &keyPtr, &block, kTestDb, kItemTable, kName);
       }},
      {"FindBetween",
       [&] {
         size = ItemSize();
         return L().pfFindBetween(h, kTestDb, kItemTable, keyPtr, keyPtr, &block, kName, &size);
       }},
      {"GetCount", [&] { return L().pfGetCount(h, kTestDb, kItemTable, &count); }},
      {"GetV3FileInfo",
       [&] {
         unsigned records = 0, bytes = 0, changed = 0;
         return L().pfGetV3FileInfo(h, "TEST", "ITEM", &records, &bytes, &changed);
       }},
      {"FindBlob", [&] { return L().pfFindBlob(h, blob, &length, &block); }},
      {"CreateBlobStream", [&] { return L().pfCreateBlobStream(h, 2, blob); }},
      {"ReadBlobStream", [&] { return L().pfReadBlobStream(h, 1, &length, &block); }},
      {"GetServerParam", [&] { return L().pfGetServerParam(h, "country_table", &text); }},
      {"FindData", [&] { return L().pfFindData(h, &length, &block, 1, 0, kTestDb, 2); }},
      {"CursorOperation",
       [&] {
         return L().pfCursorOperation(h, cursor, QESDB_CURSOR_FIRST, ItemSize(), &buffer[0]);
       }},
      {"BookmarkOperation", [&] { return L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_GOTO); }},
  };
  for (const auto& read : reads) {
    EXPECT_EQ(QESDB_TRANSACTION_REQUIRED, read.second()) << read.first;
    EXPECT_EQ(nullptr, block) << read.first;
    EXPECT_EQ(nullptr, text) << read.first;
  }

  EXPECT_EQ(QESDB_TRANSACTION_REQUIRED, L().pfEndTransaction(h, true));
  // From there on the handler reads what the file holds.
  EXPECT_EQ("5 alma", move(L().pfNextRec));
  EXPECT_EQ("6 v7", move(L().pfNextRec));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfBookmarkOperation(h, added, QESDB_BOOKMARK_GOTO));
  ASSERT_EQ(0, L().pfGetCount(h, kTestDb, kItemTable, &count));
  EXPECT_EQ(9, count);
}

// A stream on a blob that SQLite's own rollback took back ends with it, even
// when another handler's blob has taken the blob's id meanwhile.
TEST_F(LibraryTest, AStreamOnABlobThatSqliteRolledBackIsGone) {
  StatementInterrupt fault;
  int h = Open();
  int other = Open();
  ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
  int blob = 0;
  ASSERT_EQ(0, L().pfNewBlob(h, &blob, 3, "abc"));
  ASSERT_EQ(0, L().pfCreateBlobStream(h, 1, blob));
  fault.Arm();
  std::string rec = Image(9, "uj");
  void* p = &rec[0];
  EXPECT_NE(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p));
  ASSERT_TRUE(fault.Fired());
  int theirs = 0;
  ASSERT_EQ(0, L().pfNewBlob(other, &theirs, 5, "their"));
  ASSERT_EQ(0, L().pfEndTransaction(h, false));
  int length = 0;
  void* data = nullptr;
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfReadBlobStream(h, 1, &length, &data));
  EXPECT_EQ(nullptr, data);
  L().pfFreePtr(data);
}

// Record numbers and blob ids that a rolled-back transaction handed out are
// never handed out again, however the transaction was rolled back.
TEST_F(LibraryTest, NumbersARollbackTookBackNeverComeAgain) {
  StatementInterrupt fault;
  const std::string file = dir_.Path() + "/TEST.db";
  // The service's record numbers of ITEM, or its sequence (as the file holds them).
  auto numbers = [&](const char* sql) {
    std::vector<int64_t> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql, -1, &s, nullptr));
    while (sqlite3_step(s) == SQLITE_ROW) out.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
  };
  const char* kWays[] = {"EndTransaction", "FreeDbHandler", "SQLite's own rollback"};
  int id = 100;
  for (const char* way : kWays) {
    SCOPED_TRACE(way);
    int h = Open();
    int other = Open();
    auto insert = [&](int handler) {
      std::string rec = Image(++id, "uj");
      void* p = &rec[0];
      return L().pfNewRec(handler, kTestDb, kItemTable, ItemSize(), &p);
    };
    std::vector<int64_t> seq = numbers("SELECT seq FROM sqlite_sequence WHERE name = 'rec_1_0'");
    ASSERT_EQ(1u, seq.size());
    const int64_t rolledBack = seq[0] + 1;
    ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
    ASSERT_EQ(0, insert(h));
    int blob = 0;
    ASSERT_EQ(0, L().pfNewBlob(h, &blob, 3, "abc"));
    if (way == kWays[0]) {
      ASSERT_EQ(0, L().pfEndTransaction(h, false));
    } else if (way == kWays[1]) {
      ASSERT_EQ(0, L().pfFreeDbHandler(h));
      handlers_.erase(std::find(handlers_.begin(), handlers_.end(), h));
    } else {
      fault.Arm();
      EXPECT_NE(0, insert(h));
      ASSERT_TRUE(fault.Fired());
      ASSERT_EQ(0, L().pfEndTransaction(h, false));
      ASSERT_EQ(0, insert(h));  // the handler's next write
    }
    ASSERT_EQ(0, insert(other));
    int theirs = 0;
    ASSERT_EQ(0, L().pfNewBlob(other, &theirs, 5, "their"));
    EXPECT_GT(theirs, blob);
    int length = 0;
    void* data = nullptr;
    EXPECT_EQ(QESDB_NOT_FOUND, L().pfFindBlob(other, blob, &length, &data));
    L().pfFreePtr(data);
    std::vector<int64_t> stored = numbers("SELECT id FROM rec_1_0");
    EXPECT_EQ(stored.end(), std::find(stored.begin(), stored.end(), rolledBack));
  }
}

// A rollback stores again what the transaction deleted: the current record,
// a cursor and a bookmark on a record it deleted or truncated read it again,
// as the file holds it then.
TEST_F(LibraryTest, TheCurrentRecordARolledBackDeleteTookIsValidAgain) {
  StatementInterrupt fault;
  for (bool truncate : {false, true}) {
    for (bool lost : {false, true}) {
      SCOPED_TRACE(std::string(truncate ? "TruncateFile" : "DelRec") +
                   (lost ? ", SQLite's own rollback" : ", EndTransaction"));
      int h = Open();
      int other = Open();
      std::string buffer(ItemSize(), '\0');
      int cursor = 0, mark = 0;
      ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
      ASSERT_EQ(0, L().pfCursorCreate(h, kTestDb, kItemTable, kId, &cursor));
      ASSERT_EQ(0, L().pfCursorOperation(h, cursor, QESDB_CURSOR_LAST, ItemSize(), &buffer[0]));
      ASSERT_EQ(0, WriteItem(L().pfFindRec, h, 5, ""));
      ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
      if (truncate)
        ASSERT_EQ(0, L().pfTruncateFile(h, kTestDb, kItemTable));
      else
        ASSERT_EQ(0, WriteItem(L().pfDelRec, h, 5, ""));
      // A bookmark of the current record that the delete left gone.
      if (!truncate) {
        ASSERT_EQ(0, L().pfBookmarkCreate(h, kTestDb, kItemTable, &mark));
      }
      std::string name = "alma";
      if (lost) {
        fault.Arm();
        EXPECT_NE(0, WriteItem(L().pfNewRec, h, 9, "uj"));
        ASSERT_TRUE(fault.Fired());
        // Another handler changes the record before the rollback is seen.
        ASSERT_EQ(0, L().pfDefineKey(other, kTestDb, kItemTable, kId));
        ASSERT_EQ(0, WriteItem(L().pfFindRec, other, 5, ""));
        name = "masik";
        ASSERT_EQ(0, WriteItem(L().pfModRec, other, 5, name));
      }
      ASSERT_EQ(0, L().pfEndTransaction(h, false));
      EXPECT_EQ(5, Current(h));
      ASSERT_EQ(0, L().pfCursorOperation(h, cursor, QESDB_CURSOR_REREAD, ItemSize(), &buffer[0]));
      EXPECT_EQ("5 " + name, IdAndName(buffer.data()));
      if (!truncate) {
        ASSERT_EQ(0, L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_GOTO));
        EXPECT_EQ(5, Current(h));
      }
      // With no current key the current record is the one a write changes.
      ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, -1));
      ASSERT_EQ(0, WriteItem(L().pfModRec, h, 5, "modositott"));
      ASSERT_EQ(0, L().pfDefineKey(other, kTestDb, kItemTable, kId));
      std::string key = Image(5, "");
      ASSERT_EQ(0, Find(L().pfFindRec, other, key));
      EXPECT_EQ("5 modositott", IdAndName(key.data()));
      ASSERT_EQ(0, WriteItem(L().pfModRec, h, 5, "alma"));
    }
  }
}

// A position on a record that a lost transaction inserted stays gone: when
// another handler has taken the record's number meanwhile, no later
// rollback of the handler, even of an empty transaction, makes it read that
// record.
TEST_F(LibraryTest, ALaterRollbackRevivesNoPositionOnARecordALostTransactionMade) {
  StatementInterrupt fault;
  int h = Open();
  int other = Open();
  ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
  ASSERT_EQ(0, WriteItem(L().pfNewRec, h, 9, "uj"));
  std::string buffer(ItemSize(), '\0');
  std::vector<int> cursors;
  for (int key : {int(kId), int(kName), -1}) {
    int cursor = 0;
    ASSERT_EQ(0, L().pfCursorCreate(h, kTestDb, kItemTable, key, &cursor));
    ASSERT_EQ(0, L().pfCursorOperation(h, cursor, QESDB_CURSOR_LAST, ItemSize(), &buffer[0]));
    ASSERT_EQ("9 uj", IdAndName(buffer.data()));
    cursors.push_back(cursor);
  }
  int mark = 0;
  ASSERT_EQ(0, L().pfBookmarkCreate(h, kTestDb, kItemTable, &mark));
  fault.Arm();
  EXPECT_NE(0, WriteItem(L().pfNewRec, h, 10, "uj"));
  ASSERT_TRUE(fault.Fired());
  ASSERT_EQ(0, L().pfEndTransaction(h, false));
  ASSERT_EQ(0, WriteItem(L().pfNewRec, other, 11, "masik"));
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
    ASSERT_EQ(0, L().pfEndTransaction(h, false));
    EXPECT_EQ(-QESDB_NOT_FOUND, Current(h));
    for (int cursor : cursors)
      EXPECT_EQ(QESDB_NOT_FOUND,
                L().pfCursorOperation(h, cursor, QESDB_CURSOR_REREAD, ItemSize(), &buffer[0]));
    EXPECT_EQ(QESDB_NOT_FOUND, L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_GOTO));
  }
}

// A stream's close with the delete of its blob that times out behind
// another handler's transaction leaves the stream as it was, as a timed-out
// record write leaves the record: it reads on, and the close can be made
// again. Made once the write lock is free, the close ends the stream and
// every other stream on the blob.
TEST_F(LibraryTest, AStreamsDeleteThatTimedOutLeavesTheStreamAsItWas) {
  int h = Open(1);  // a one-second timeout
  int blob = 0;
  ASSERT_EQ(0, L().pfNewBlob(h, &blob, 6, "abcdef"));
  ASSERT_EQ(0, L().pfCreateBlobStream(h, 1, blob));
  ASSERT_EQ(0, L().pfCreateBlobStream(h, 2, blob));
  ASSERT_EQ(0, L().pfWriteBlobStream(h, 1, 0, 3));
  auto read = [&](int stream) {
    int length = 0;
    void* data = nullptr;
    const int code = L().pfReadBlobStream(h, stream, &length, &data);
    std::string text =
        code == 0 ? std::string(static_cast<char*>(data), size_t(length)) : std::to_string(code);
    L().pfFreePtr(data);
    return text;
  };
  EXPECT_EQ("abc", read(1));
  int other = Open();
  ASSERT_EQ(0, L().pfBeginTransaction(other, "holder", 0, 0));
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(QESDB_TIMEOUT, L().pfCloseBlobStream(h, 1, true));
    EXPECT_EQ(attempt == 0 ? "def" : std::to_string(QESDB_NO_MORE_DATA), read(1));
  }
  ASSERT_EQ(0, L().pfEndTransaction(other, false));
  EXPECT_EQ(0, L().pfCloseBlobStream(h, 1, true));
  const std::string gone = std::to_string(QESDB_NOT_FOUND);
  EXPECT_EQ(gone, read(1));
  EXPECT_EQ(gone, read(2));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfCloseBlobStream(h, 1, true));
  int length = 0;
  void* data = nullptr;
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfFindBlob(h, blob, &length, &data));
}
