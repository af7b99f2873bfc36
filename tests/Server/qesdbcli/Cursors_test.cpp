// Cursors, bookmarks and blob streams never outlive what they point at: a
// rollback, a dropped tablespace or a deleted blob takes them along, and a
// later use answers 10002.

#include <cstring>
#include <fstream>

#include "tests/Server/qesdbcli/LibraryFixture.h"

using namespace qesdbtest;

namespace {

// The dbid CreateTablespace gives the first new tablespace: one above SYSDB's.
const int kNewDb = QESDB_SYSDB_ID + 1;

class CursorTest : public LibraryTest {
 protected:
  // A dictionary file for CreateTablespace; its one table differs from ITEM.
  void WriteDictionary(const std::string& name) {
    std::vector<qesdb::SchemaTablespace> spaces;
    std::string error;
    ASSERT_TRUE(qesdb::CompileSchema("database " + name + " id 1\n  table T\n    A long unique\n",
                                     "test", &spaces, &error))
        << error;
    std::string image = spaces[0].dict.Image();
    std::ofstream(dir_.Path() + "/" + name + ".dbd", std::ios::binary)
        .write(image.data(), image.size());
  }
};

}  // namespace

TEST_F(CursorTest, ARollbackThatRemovesTheTablespaceTakesItsCursorsAndBookmarks) {
  WriteDictionary("UJDB");
  int h = Open();
  ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
  ASSERT_EQ(0, L().pfCreateTablespace(h, "UJDB"));
  ASSERT_EQ(0, L().pfOpenDbExA(h, kNewDb, "UJDB", 0));
  int cursor = 0, mark = 0;
  ASSERT_EQ(0, L().pfCursorCreate(h, kNewDb, 10000, 0, &cursor));
  ASSERT_EQ(0, L().pfBookmarkCreate(h, kNewDb, 10000, &mark));
  ASSERT_EQ(0, L().pfEndTransaction(h, false));

  std::string buffer(ItemSize(), '\0');
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfCursorOperation(h, cursor, QESDB_CURSOR_NEXT, 4, &buffer[0]));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_SET));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_GOTO));

  // Another tablespace under the same dbid is not the one they were made on.
  WriteDictionary("MASIK");
  ASSERT_EQ(0, L().pfCreateTablespace(h, "MASIK"));
  ASSERT_EQ(0, L().pfOpenDbExA(h, kNewDb, "MASIK", 0));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfCursorOperation(h, cursor, QESDB_CURSOR_FIRST, 4, &buffer[0]));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_GOTO));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfCursorDrop(h, cursor));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfBookmarkDrop(h, mark));
}

TEST_F(CursorTest, ARollbackKeepsTheCursorsOfTheTablespacesItLeaves) {
  WriteDictionary("UJDB");
  int h = Open();
  int cursor = 0;
  ASSERT_EQ(0, L().pfCursorCreate(h, kTestDb, kItemTable, kId, &cursor));
  ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
  ASSERT_EQ(0, L().pfCreateTablespace(h, "UJDB"));
  ASSERT_EQ(0, L().pfEndTransaction(h, false));
  std::string buffer(ItemSize(), '\0');
  ASSERT_EQ(0, L().pfCursorOperation(h, cursor, QESDB_CURSOR_LAST, ItemSize(), &buffer[0]));
  EXPECT_EQ(5, ItemId(buffer.data()));
}

TEST_F(CursorTest, ADroppedTablespaceTakesItsCursorsAndBookmarks) {
  int h = Open();
  int cursor = 0, mark = 0;
  ASSERT_EQ(0, L().pfCursorCreate(h, kTestDb, kItemTable, kName, &cursor));
  ASSERT_EQ(0, L().pfBookmarkCreate(h, kTestDb, kItemTable, &mark));
  ASSERT_EQ(0, L().pfDropDatabase(h, "TESTDB"));
  std::string buffer(ItemSize(), '\0');
  EXPECT_EQ(QESDB_NOT_FOUND,
            L().pfCursorOperation(h, cursor, QESDB_CURSOR_FIRST, ItemSize(), &buffer[0]));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_GOTO));
}

TEST_F(CursorTest, AStreamEndsWithItsBlob) {
  int h = Open();
  ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
  int blob = 0;
  ASSERT_EQ(0, L().pfNewBlob(h, &blob, 3, "abc"));
  ASSERT_EQ(0, L().pfCreateBlobStream(h, 1, blob));
  ASSERT_EQ(0, L().pfEndTransaction(h, false));
  // The rolled-back blob's id never comes round again.
  int again = 0;
  ASSERT_EQ(0, L().pfNewBlob(h, &again, 5, "other"));
  EXPECT_GT(again, blob);
  int length = 0;
  void* data = nullptr;
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfFindBlob(h, blob, &length, &data));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfReadBlobStream(h, 1, &length, &data));
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfWriteBlobStream(h, 1, 0, 10));

  ASSERT_EQ(0, L().pfCreateBlobStream(h, 2, again));
  ASSERT_EQ(0, L().pfDelBlob(h, again));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfWriteBlobStream(h, 2, 0, 10));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfCloseBlobStream(h, 2, false));
}

// A current record, cursor or bookmark on a record a rollback took back
// finds nothing afterwards, whoever inserts next (after SQLite's own
// rollback the next insert may even get its number), and moves go on from
// its place.
TEST_F(CursorTest, APositionOnARecordTheRollbackTookBackFindsNoOtherRecord) {
  for (bool byOther : {false, true}) {
    SCOPED_TRACE(byOther ? "another handler inserts" : "the same handler inserts");
    const int rolledBack = byOther ? 1100 : 100, next = rolledBack + 100;
    int h = Open();
    int inserter = byOther ? Open() : h;
    auto insert = [&](int handler, int id) {
      std::string rec = ItemImage({id, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
      void* p = &rec[0];
      return L().pfNewRec(handler, kTestDb, kItemTable, ItemSize(), &p);
    };
    std::string buffer(ItemSize(), '\0');
    auto cursorAt = [&](int cursor, int op) {
      int code = L().pfCursorOperation(h, cursor, op, ItemSize(), &buffer[0]);
      return code == 0 ? ItemId(buffer.data()) : -code;
    };
    int cursor = 0, mark = 0, created = 0;
    ASSERT_EQ(0, L().pfCursorCreate(h, kTestDb, kItemTable, kId, &cursor));
    ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
    ASSERT_EQ(0, insert(h, rolledBack));
    ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
    std::string key = ItemImage({rolledBack, "", 0, 0, 0.0, 0.0f, 'A', ""});
    ASSERT_EQ(0, Find(L().pfFindRec, h, key));
    ASSERT_EQ(0, L().pfBookmarkCreate(h, kTestDb, kItemTable, &mark));
    ASSERT_EQ(0, L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_SET));
    ASSERT_EQ(rolledBack, cursorAt(cursor, QESDB_CURSOR_LAST));
    ASSERT_EQ(0, L().pfEndTransaction(h, false));
    // A bookmark made on the current record after the rollback.
    ASSERT_EQ(0, L().pfBookmarkCreate(h, kTestDb, kItemTable, &created));
    EXPECT_EQ(-QESDB_NOT_FOUND, Current(h));

    ASSERT_EQ(0, insert(inserter, next));
    // The inserting handler's current record is its new record.
    EXPECT_EQ(byOther ? -QESDB_NOT_FOUND : next, Current(h));
    EXPECT_EQ(-QESDB_NOT_FOUND, cursorAt(cursor, QESDB_CURSOR_REREAD));
    for (int b : {mark, created}) {
      EXPECT_EQ(QESDB_NOT_FOUND, L().pfBookmarkOperation(h, b, QESDB_BOOKMARK_GOTO));
      EXPECT_EQ(byOther ? -QESDB_NOT_FOUND : next, Current(h));
    }
    // Moves go on from where the record stood in the cursor's key.
    EXPECT_EQ(next, cursorAt(cursor, QESDB_CURSOR_NEXT));
    EXPECT_EQ(next, cursorAt(cursor, QESDB_CURSOR_REREAD));
  }
}

// A handler's open tablespace is the one it opened: once another handler
// drops it, it answers 10057 until it is opened again, even when a new
// tablespace (of the same layout, or the same one made again) takes its
// dbid; its cursors and bookmarks find nothing.
TEST_F(CursorTest, ATablespaceAnotherHandlerDroppedStaysDroppedForTheOneThatOpenedIt) {
  WriteDictionary("UJDB");
  WriteDictionary("MASIK");
  struct Case {
    bool readBetween;  // a read after the drop, before the new tablespace
    const char* next;
  };
  for (const Case& c : {Case{true, "MASIK"}, Case{false, "MASIK"}, Case{false, "UJDB"}}) {
    SCOPED_TRACE(std::string(c.next) + (c.readBetween ? ", read between" : ""));
    int b = Open();
    int a = Open();
    const int kTable = 10000;
    auto newRec = [&](int handler, int32_t value) {
      std::string rec(4, '\0');
      std::memcpy(&rec[0], &value, 4);
      void* p = &rec[0];
      return L().pfNewRec(handler, kNewDb, kTable, 4, &p);
    };
    // The value of the first record b reads, or the code.
    auto first = [&] {
      void* rec = nullptr;
      int code = L().pfFirstRec(b, kNewDb, kTable, 4, &rec);
      int32_t value = 0;
      if (code == 0) std::memcpy(&value, rec, 4);
      L().pfFreePtr(rec);
      return code == 0 ? value : -code;
    };
    ASSERT_EQ(0, L().pfCreateTablespace(a, "UJDB"));
    ASSERT_EQ(0, L().pfOpenDbExA(b, kNewDb, "UJDB", 0));
    ASSERT_EQ(0, newRec(b, 1));
    int cursor = 0, mark = 0;
    ASSERT_EQ(0, L().pfCursorCreate(b, kNewDb, kTable, 0, &cursor));
    ASSERT_EQ(0, L().pfBookmarkCreate(b, kNewDb, kTable, &mark));
    ASSERT_EQ(1, first());

    ASSERT_EQ(0, L().pfDropDatabase(a, "UJDB"));
    if (c.readBetween) {
      EXPECT_EQ(-QESDB_SERVER_ERROR, first());
    }
    ASSERT_EQ(0, L().pfCreateTablespace(a, c.next));
    ASSERT_EQ(0, L().pfOpenDbExA(a, kNewDb, c.next, 0));
    ASSERT_EQ(0, newRec(a, 7));

    EXPECT_EQ(-QESDB_SERVER_ERROR, first());
    EXPECT_EQ(QESDB_SERVER_ERROR, newRec(b, 2));
    int count = 0;
    EXPECT_EQ(QESDB_SERVER_ERROR, L().pfGetCount(b, kNewDb, kTable, &count));
    std::string buffer(4, '\0');
    EXPECT_EQ(QESDB_NOT_FOUND, L().pfCursorOperation(b, cursor, QESDB_CURSOR_FIRST, 4, &buffer[0]));
    EXPECT_EQ(QESDB_NOT_FOUND, L().pfBookmarkOperation(b, mark, QESDB_BOOKMARK_GOTO));
    ASSERT_EQ(0, L().pfGetCount(a, kNewDb, kTable, &count));
    EXPECT_EQ(1, count);  // b wrote nothing into it

    // Opened again, it is the new one.
    ASSERT_EQ(0, L().pfOpenDbExA(b, kNewDb, "", 0));
    EXPECT_EQ(7, first());
    ASSERT_EQ(0, L().pfDropDatabase(a, c.next));
  }
}
