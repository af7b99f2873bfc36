// RestoreArchive through the real library: an archive is checked whole
// before it replaces the service, and a restore is a change of the whole
// file for every other handler, whose numbers never come again.

#include <sqlite3.h>

#include <functional>

#include "tests/Server/qesdbcli/LibraryFixture.h"

using namespace qesdbtest;

namespace {

// Runs sql on the file with its schema writable, as someone editing the
// file would; "" or the error.
std::string Edit(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = "cannot open " + file;
  } else {
    char* message = nullptr;
    if (sqlite3_exec(db, ("PRAGMA writable_schema = ON;" + sql).c_str(), nullptr, nullptr,
                     &message) != SQLITE_OK)
      error = message ? message : "failed";
    sqlite3_free(message);
  }
  sqlite3_close(db);
  return error;
}

// The root page of a b-tree of the file's schema as sql that reads it.
std::string RootOf(const std::string& name) {
  return "(SELECT rootpage FROM sqlite_schema WHERE name = '" + name + "')";
}

int WriteItem(PfFindRec entry, int handler, int id, const std::string& name) {
  std::string rec = ItemImage({id, name, 1, 1, 1.0, 1.0f, 'A', ""});
  void* p = &rec[0];
  return entry(handler, kTestDb, kItemTable, ItemSize(), &p);
}

}  // namespace

// An archive whose b-trees do not hold what its tables hold, with every
// text of its schema as the engine writes it, is refused, and the service
// stays as it was.
TEST_F(LibraryTest, ARestoreRefusesAnArchiveWhoseIndexesAreNotItsTables) {
  const std::string archive = dir_.Path() + "/TEST.arc";
  // The unique index of ITEM's ID is rec_1_0_k0, the key of its NAME rec_1_0_k1.
  const std::pair<const char*, std::string> damages[] = {
      {"the unique index on an empty orphan b-tree",
       "CREATE TABLE o(x); CREATE INDEX oi ON o(x);"
       "UPDATE sqlite_schema SET rootpage = " +
           RootOf("oi") +
           " WHERE name = 'rec_1_0_k0';"
           "DELETE FROM sqlite_schema WHERE name IN ('o', 'oi');"},
      {"the root pages of two indexes swapped",
       "UPDATE sqlite_schema SET rootpage = CASE name WHEN 'rec_1_0_k0' THEN " +
           RootOf("rec_1_0_k1") + " ELSE " + RootOf("rec_1_0_k0") +
           " END WHERE name IN ('rec_1_0_k0', 'rec_1_0_k1');"},
  };
  int h = Open();
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.first);
    ASSERT_EQ(0, L().pfArchiveDb(h));
    ASSERT_EQ("", Edit(archive, damage.second));
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, L().pfRestoreArchive(h, "TEST"));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), AllIds(h));
    EXPECT_EQ(QESDB_DUPLICATE, WriteItem(L().pfNewRec, h, 1, "dup"));
  }
}

// After one handler's restore, what another handler held of the file
// before reads nothing: its current record, cursors, bookmark and blob
// stream are gone, and the records and blobs made after the restore take
// numbers that none of them had.
TEST_F(LibraryTest, ARestoreLeavesNoOtherHandlerOnTheFileBefore) {
  int h = Open();
  int other = Open();
  ASSERT_EQ(0, L().pfArchiveDb(h));
  // Made after the archive: record number 6 and blob 1.
  ASSERT_EQ(0, WriteItem(L().pfNewRec, other, 9, "uj"));
  int blob = 0, mark = 0;
  ASSERT_EQ(0, L().pfNewBlob(other, &blob, 3, "abc"));
  ASSERT_EQ(0, L().pfCreateBlobStream(other, 1, blob));
  ASSERT_EQ(0, L().pfBookmarkCreate(other, kTestDb, kItemTable, &mark));
  std::string buffer(ItemSize(), '\0');
  std::vector<int> cursors;
  for (int op : {QESDB_CURSOR_LAST, QESDB_CURSOR_FIRST}) {  // on records 6 and 1
    int cursor = 0;
    ASSERT_EQ(0, L().pfCursorCreate(other, kTestDb, kItemTable, -1, &cursor));
    ASSERT_EQ(0, L().pfCursorOperation(other, cursor, op, ItemSize(), &buffer[0]));
    cursors.push_back(cursor);
  }

  ASSERT_EQ(0, L().pfRestoreArchive(h, "TEST"));
  ASSERT_EQ(0, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0));
  ASSERT_EQ(0, WriteItem(L().pfNewRec, h, 10, "restored"));
  int theirs = 0;
  ASSERT_EQ(0, L().pfNewBlob(h, &theirs, 5, "their"));
  EXPECT_GT(theirs, blob);

  int length = 0;
  void* data = nullptr;
  const std::pair<const char*, std::function<int()>> reads[] = {
      {"ReadCurrentRec", [&] { return -Current(other); }},
      {"CursorOperation on record 6",
       [&] {
         return L().pfCursorOperation(other, cursors[0], QESDB_CURSOR_REREAD, ItemSize(),
                                      &buffer[0]);
       }},
      {"CursorOperation on record 1",
       [&] {
         return L().pfCursorOperation(other, cursors[1], QESDB_CURSOR_REREAD, ItemSize(),
                                      &buffer[0]);
       }},
      {"BookmarkOperation",
       [&] { return L().pfBookmarkOperation(other, mark, QESDB_BOOKMARK_GOTO); }},
      {"ReadBlobStream", [&] { return L().pfReadBlobStream(other, 1, &length, &data); }},
      {"FindBlob", [&] { return L().pfFindBlob(other, blob, &length, &data); }},
  };
  for (const auto& read : reads) {
    EXPECT_EQ(QESDB_NOT_FOUND, read.second()) << read.first;
    EXPECT_EQ(nullptr, data) << read.first;
  }
  // The handler reads the file as the restore made it.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 10}), AllIds(other));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 10}), Walk(other, kId, true));
}

// A restore waits for the write lock up to the handler's timeout every
// time, also after one that timed out: the next one waits until the other
// process lets the lock go (FirstWait lets it go once the restore waits).
TEST_F(LibraryTest, ARestoreAfterOneThatTimedOutWaitsForTheLockToo) {
  FirstWait wait;
  int h = Open(1);
  ASSERT_EQ(0, L().pfArchiveDb(h));
  int other = 0;
  Child holder([&] { return L().pfBeginTransaction(other = Open(), "holder", 0, 0) == 0; },
               [&] { return L().pfEndTransaction(other, false) == 0; });
  ASSERT_TRUE(holder.Ready());
  EXPECT_EQ(QESDB_TIMEOUT, L().pfRestoreArchive(h, "TEST"));
  wait.Arm([&holder] { EXPECT_TRUE(holder.Then()); });
  EXPECT_EQ(0, L().pfRestoreArchive(h, "TEST"));
  EXPECT_TRUE(wait.Fired());
}

// An archive is of what is committed: inside the handler's own
// transaction it is refused, as a restore is, and no archive is made;
// beside another handler's transaction it holds none of that one's writes.
TEST_F(LibraryTest, AnArchiveInTheHandlersOwnTransactionIsRefusedAsARestoreIs) {
  const std::string archive = dir_.Path() + "/TEST.arc";
  int h = Open();
  ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
  ASSERT_EQ(0, WriteItem(L().pfNewRec, h, 9, "uj"));
  EXPECT_EQ(QESDB_TRANSACTION_ACTIVE, L().pfArchiveDb(h));
  EXPECT_EQ(QESDB_TRANSACTION_ACTIVE, L().pfRestoreArchive(h, "TEST"));
  EXPECT_FALSE(TempDir::Exists(archive));

  int other = Open();
  EXPECT_EQ(0, L().pfArchiveDb(other));
  ASSERT_EQ(0, L().pfEndTransaction(h, true));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 9}), AllIds(h));
  ASSERT_EQ(0, L().pfRestoreArchive(h, "TEST"));
  ASSERT_EQ(0, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), AllIds(h));
}
