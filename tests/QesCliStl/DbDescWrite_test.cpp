/*
 * Exercises the write side of the table descriptor `desc` against a fake client whose shared state
 * `S()` holds the stored rows, blobs, locks, chunks, an ordered log of library calls and a map of
 * forced error codes. Each test prepares that state with `S()` and the fixture helpers `Seed` and
 * `SetId`, calls `desc`, and then checks the return value or the `DbDescError` that `Raised`
 * caught from the lambda. It also checks what the fake recorded. Setting `S().forced[name]` makes
 * the fake answer that call with the given code, which drives the failure paths. The call log lets
 * tests check the order of library calls as well as their arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QesUtils/QeMap.h"
#include "dbdesc_fake/Fixture.h"

namespace {

using fakeclient::S;

class DbDescWriteTest : public DbDescServerTest {
 protected:
  std::string Blob(int id) {
    auto it = S().blobs.find(id);
    return it == S().blobs.end() ? "<none>" : std::string(it->second.begin(), it->second.end());
  }
  // True when the exact call string appears anywhere in the fake's call log, whatever its
  // position.
  bool Called(const std::string& call) {
    return std::find(S().calls.begin(), S().calls.end(), call) != S().calls.end();
  }
};

// Table names match without regard to case, so "afa" and "AFA" share one option set. Removing an
// option that is not set, such as 5 here, changes nothing.
TEST_F(DbDescWriteTest, TableOptions) {
  desc.AddTableOption("afa", 0);
  desc.AddTableOptions("AFA", {6, 7});
  desc.RemoveTableOptions("AFA", {7, 5});
  EXPECT_EQ(desc.GetTableOptions("AFA"), std::set<int>({0, 6}));
  desc.SetTableOptions("AFA", {1});
  EXPECT_EQ(desc.GetTableOptions("AFA"), std::set<int>({1}));
  // The all-tables forms also reach NOKEY, which had no options of its own. Traced for AFA: {1}
  // plus 3 gives {1,3}, plus 8 and 9 gives {1,3,8,9}, and minus 3 and 9 leaves {1,8}.
  desc.AddOptionAllTables(3);
  desc.RemoveOptionAllTables(5);
  EXPECT_EQ(desc.GetTableOptions("NOKEY"), std::set<int>({3}));
  desc.AddOptionsAllTables({8, 9});
  desc.RemoveOptionsAllTables({3, 9});
  EXPECT_EQ(desc.GetTableOptions("AFA"), std::set<int>({1, 8}));
  desc.SetOptionsAllTables(DefaultTableOptions());
  EXPECT_EQ(desc.GetTableOptions("BILLITEM"), std::set<int>({5}));
  // An unknown table name raises the map's own `QeMapExcept` here, not a `DbDescError`.
  EXPECT_THROW(desc.AddTableOption("NOPE", 1), QeMapExcept);
}

// `stampOnNew` makes the fake write 99 into AFA_I of the stored row. The buffer then shows "99",
// so `NewRec` copies the stored record back into the buffer.
TEST_F(DbDescWriteTest, NewRecTakesBackTheStoredRecord) {
  S().stampOnNew = 99;
  SetId(5);
  desc.NewRec("AFA");
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_I"), "99");
  ASSERT_EQ(S().tables[10000].rows.size(), 1u);
  desc.SetFieldString("AFA", "AFA_I", "1");
  // A second insert with the same id fails with code 10005. Its argument keeps the name as the
  // caller wrote it ("afa"), and the buffer keeps the value that was set before the call.
  DbDescError e = Raised([&] { desc.NewRec("afa"); });
  EXPECT_EQ(e.GetCode(), 10005);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("afa"));
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_I"), "1");
  EXPECT_EQ(Raised([&] { desc.NewRec("NOPE"); }).GetCode(), 2002);
}

// With the flag false, a miss only returns false. With the flag true, it raises 10002 with the
// upper-cased name "AFA", even though "afa" was passed.
TEST_F(DbDescWriteTest, ModRecAndDelRecReportAMissByTheirFlag) {
  Seed({1, 2, 3});
  desc.DefineKey("AFA", "AFA_ID");
  SetId(9);
  EXPECT_FALSE(desc.ModRec("AFA", false));
  DbDescError e = Raised([&] { desc.ModRec("afa", true); });
  EXPECT_EQ(e.GetCode(), 10002);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("AFA"));
  EXPECT_FALSE(desc.DelRec("AFA", false));
  SetId(2);
  desc.SetFieldString("AFA", "AFA_NEV", "new");
  EXPECT_TRUE(desc.ModRec("AFA", true));
  // After `Seed({1, 2, 3})`, rows[1] is the record with id 2, which now carries the new name.
  EXPECT_EQ(S().tables[10000].rows[1], Afa(2, "new"));
  EXPECT_TRUE(desc.DelRec("AFA", true));
  EXPECT_EQ(S().tables[10000].rows.size(), 2u);
  // The server goes on with the record after the deleted one.
  EXPECT_TRUE(desc.Move(2, "AFA"));
  EXPECT_EQ(Id(), "3");
}

// Option 0 on a table without a unique key raises 10028 before any write.
TEST_F(DbDescWriteTest, OptionZeroWritesByTheUniqueKeyAndRestoresTheKey) {
  desc.AddTableOption("NOKEY", 0);
  DbDescError e = Raised([&] { desc.ModRec("nokey", false); });
  EXPECT_EQ(e.GetCode(), 10028);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("NOKEY"));
  Seed({1});
  desc.DefineKey("AFA", "AFA_TOROLT");
  desc.AddTableOption("AFA", 0);
  SetId(1);
  S().calls.clear();
  EXPECT_TRUE(desc.ModRec("AFA", true));
  // AFA_TOROLT is field id 3 and the unique key is id 0. With option 0 the write switches to key
  // 0, writes, and then defines key 3 again, so the caller's current key survives.
  EXPECT_EQ(S().calls, std::vector<std::string>({"DefineKey 0", "ModRec", "DefineKey 3"}));
  EXPECT_EQ(desc.GetCurrentKey("AFA"), "AFA_TOROLT");
  // A forced `DelRec` failure still ends with DefineKey 3, so the key is restored on the error
  // path too.
  S().forced["DelRec"] = 10036;
  EXPECT_EQ(Raised([&] { desc.DelRec("AFA", true); }).GetCode(), 10036);
  EXPECT_EQ(desc.GetCurrentKey("AFA"), "AFA_TOROLT");
  EXPECT_EQ(S().calls.back(), "DefineKey 3");
  // Also when the write fails before the library is called.
  desc.AddTableOption("AFA", 6);
  // With option 6 this blob write is only queued. The next `ModRec` must run the queued `NewBlob`,
  // which is forced to fail before the record write is reached.
  desc.WriteBlobField("AFA", "AFA_BLOB", "b", 1, false);
  S().forced["NewBlob"] = 10016;
  EXPECT_EQ(Raised([&] { desc.ModRec("AFA", true); }).GetCode(), 10016);
  EXPECT_EQ(desc.GetCurrentKey("AFA"), "AFA_TOROLT");
  EXPECT_EQ(S().calls.back(), "DefineKey 3");
}

// The name is looked up without regard to case, giving table id 10000. An empty name passes -1 to
// the library, and an unknown name raises with its upper-cased form.
TEST_F(DbDescWriteTest, TruncateFile) {
  Seed({1});
  desc.TruncateFile("afa");
  EXPECT_EQ(S().calls.back(), "TruncateFile 10000");
  desc.TruncateFile("");
  EXPECT_EQ(S().calls.back(), "TruncateFile -1");
  EXPECT_EQ(Raised([&] { desc.TruncateFile("nope"); }).GetArgs(), StrVector().Add("NOPE"));
}

// `DelBlob` on id -1 returns true without calling the library. `NewBlob` writes the new id back
// through the reference, and the first id is 1.
TEST_F(DbDescWriteTest, BlobsByIdAndByField) {
  int id = -1;
  EXPECT_TRUE(desc.DelBlob(id));
  EXPECT_TRUE(S().calls.empty());
  EXPECT_TRUE(desc.NewBlob(id, "abc", 3, false));
  EXPECT_EQ(id, 1);
  QesBuf buf;
  EXPECT_TRUE(desc.FindBlob(id, buf));
  EXPECT_EQ(std::string(buf.Data(), buf.Size()), "abc");
  // With the replace flag true, blob 1 is deleted and the new data gets id 2.
  EXPECT_TRUE(desc.NewBlob(id, QesBuf("de", 2), true));
  EXPECT_EQ(id, 2);
  EXPECT_EQ(Blob(1), "<none>");
  // A successful delete resets the id to -1. A miss returns false and leaves the caller's id as it
  // was.
  EXPECT_TRUE(desc.DelBlob(id));
  EXPECT_EQ(id, -1);
  int gone = 2;
  EXPECT_FALSE(desc.DelBlob(gone));
  EXPECT_EQ(gone, 2);
  char* data = nullptr;
  int length = 0;
  // A FindBlob miss returns false, but a forced error raises with the argument "ID: 2".
  EXPECT_FALSE(desc.FindBlob(-1, data, length));
  EXPECT_FALSE(desc.FindBlob(2, data, length));
  S().forced["FindBlob"] = 10057;
  EXPECT_EQ(Raised([&] { desc.FindBlob(2, data, length); }).GetArgs(), StrVector().Add("ID: 2"));

  // `WriteBlobField` stores the new blob id into the field as text. Blob ids 1 and 2 are used, so
  // this one is "3".
  EXPECT_TRUE(desc.WriteBlobField("afa", "AFA_BLOB", "xyz", 3, false));
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_BLOB"), "3");
  // The read hands back a heap buffer that the caller releases with `free`.
  ASSERT_TRUE(desc.ReadBlobField("AFA", "AFA_BLOB", data, length));
  EXPECT_EQ(std::string(data, size_t(length)), "xyz");
  std::free(data);
  // Replacing deletes blob 3 and stores the new id 4. `DeleteBlobField` then puts "-1" into the
  // field.
  EXPECT_TRUE(desc.WriteBlobField("AFA", "AFA_BLOB", "q", 1, true));
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_BLOB"), "4");
  EXPECT_EQ(Blob(3), "<none>");
  EXPECT_TRUE(desc.DeleteBlobField("AFA", "AFA_BLOB"));
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_BLOB"), "-1");
  // With the `pfFreePtr` entry cleared, the raw-pointer `FindBlob` raises with that entry's name
  // as its argument.
  ProcessFunctionLoader().pfFreePtr = nullptr;
  EXPECT_TRUE(desc.NewBlob(id, "k", 1, false));
  EXPECT_EQ(Raised([&] { desc.FindBlob(id, data, length); }).GetArgs(),
            StrVector().Add("pfFreePtr"));
  fakeclient::ReclaimAll();
}

// Under option 6 blob writes queue one entry per field. A write followed by a delete on the same
// field merges into one kDelete entry, and a later write turns it into kReplace. A different field
// adds a second entry, and nothing reaches the fake until the record is written.
TEST_F(DbDescWriteTest, DeferredBlobOperationsMergePerField) {
  desc.AddTableOption("AFA", 6);
  EXPECT_TRUE(desc.WriteBlobField("afa", "AFA_BLOB", "one", 3, false));
  EXPECT_TRUE(desc.DeleteBlobField("AFA", "AFA_BLOB"));
  ASSERT_EQ(desc.GetPendingBlobs().size(), 1u);
  EXPECT_EQ(desc.GetPendingBlobs()[0].flags, PendingBlobOp::kDelete);
  EXPECT_EQ(desc.GetPendingBlobs()[0].table, "AFA");
  EXPECT_TRUE(desc.WriteBlobField("AFA", "AFA_BLOB", "two", 3, false));
  EXPECT_EQ(desc.GetPendingBlobs()[0].flags, PendingBlobOp::kReplace);
  EXPECT_TRUE(desc.WriteBlobField("AFA", "AFA_I", "three", 5, false));
  ASSERT_EQ(desc.GetPendingBlobs().size(), 2u);
  EXPECT_TRUE(S().blobs.empty());

  // The record write carries them out first and stores the new ids.
  SetId(1);
  // The insert first runs the queue in order, so AFA_BLOB gets blob id 1 and AFA_I gets id 2. It
  // then empties the queue and keeps option 6 set.
  desc.NewRec("afa");
  EXPECT_TRUE(desc.GetPendingBlobs().empty());
  EXPECT_TRUE(desc.GetTableOptions("AFA").count(6));
  EXPECT_EQ(Blob(1), "two");
  EXPECT_EQ(Blob(2), "three");
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_BLOB"), "1");
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_I"), "2");
  ASSERT_EQ(S().tables[10000].rows.size(), 1u);
  // The stored row equals the buffer, so the new blob ids were written into the buffer before the
  // record was inserted. `GetRecordCopy` returns a heap copy of `kAfaSize` bytes.
  EXPECT_EQ(S().tables[10000].rows[0], [&] {
    void* copy = nullptr;
    desc.GetRecordCopy(copy, "AFA");
    fakeclient::Bytes b(static_cast<uint8_t*>(copy),
                        static_cast<uint8_t*>(copy) + testdict::kAfaSize);
    std::free(copy);
    return b;
  }());
}

TEST_F(DbDescWriteTest, FailedDeferredWriteKeepsTheQueueAndTheOption) {
  desc.AddTableOption("AFA", 6);
  // Only the first NOKEY write goes straight to the fake, because NOKEY gets option 6 after it.
  // The queue then holds one AFA entry and one NOKEY entry.
  desc.WriteBlobField("AFA", "AFA_BLOB", "one", 3, false);
  desc.WriteBlobField("NOKEY", "NK_V", "other", 5, false);
  desc.AddTableOption("NOKEY", 6);
  desc.WriteBlobField("NOKEY", "NK_V", "other", 5, false);
  S().forced["NewBlob"] = 10016;
  SetId(1);
  // The failed queued `NewBlob` leaves no row, both queue entries and option 6 in place, so the
  // write can be retried.
  EXPECT_EQ(Raised([&] { desc.NewRec("AFA"); }).GetCode(), 10016);
  EXPECT_TRUE(S().tables[10000].rows.empty());
  EXPECT_EQ(desc.GetPendingBlobs().size(), 2u);
  EXPECT_TRUE(desc.GetTableOptions("AFA").count(6));
  // After the retried insert only the NOKEY entry remains, so a record write runs only its own
  // table's queued entries.
  desc.NewRec("AFA");
  ASSERT_EQ(desc.GetPendingBlobs().size(), 1u);
  EXPECT_EQ(desc.GetPendingBlobs()[0].table, "NOKEY");
}

TEST_F(DbDescWriteTest, Locks) {
  std::string who = "-";
  // A lock that is granted leaves `who` untouched. A lock already held elsewhere returns false and
  // writes the holder's name into `who`.
  EXPECT_TRUE(desc.LockRecord("AFA", 4, &who));
  EXPECT_EQ(who, "-");
  S().locks[std::make_pair(10000, 5)] = "KOVACS";
  EXPECT_FALSE(desc.LockRecord("AFA", 5, &who));
  EXPECT_EQ(who, "KOVACS");
  // For a lock this client holds, the fake reports "ME". A record without a lock returns false.
  EXPECT_TRUE(desc.WhoMadeLock("AFA", 4, &who));
  EXPECT_EQ(who, "ME");
  EXPECT_FALSE(desc.WhoMadeLock("AFA", 6, &who));
  // Unlocking the same record twice fails the second time. The list therefore holds only the other
  // client's lock on record 5 of table 10000 in database 1.
  EXPECT_TRUE(desc.UnlockRecord("AFA", 4));
  EXPECT_FALSE(desc.UnlockRecord("AFA", 4));
  std::vector<DbLockEntry> locks;
  desc.GetLockList(locks);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].DbId(), 1u);
  EXPECT_EQ(locks[0].TableId(), 10000u);
  EXPECT_EQ(locks[0].Record(), 5);
  EXPECT_EQ(locks[0].User(), "KOVACS");
  S().forced["LockRecord"] = 10024;
  // A forced lock error raises with the table name, and a null `who` pointer is accepted.
  EXPECT_EQ(Raised([&] { desc.LockRecord("AFA", 1, nullptr); }).GetArgs(), StrVector().Add("AFA"));
  ProcessFunctionLoader().pfGetLockList = nullptr;
  EXPECT_EQ(Raised([&] { desc.GetLockList(locks); }).GetArgs(), StrVector().Add("pfGetLockList"));
}

// Beginning the same transaction again returns false with the flag false. With the flag true it
// raises 10023 with the transaction name.
TEST_F(DbDescWriteTest, TransactionsAndServerParameters) {
  EXPECT_TRUE(desc.BeginTransaction("Pelvaro Util", false));
  EXPECT_FALSE(desc.BeginTransaction("Pelvaro Util", false));
  DbDescError e = Raised([&] { desc.BeginTransaction("T", true); });
  EXPECT_EQ(e.GetCode(), 10023);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("T"));
  // Ending with true commits. Ending again, with no transaction open, raises 10060 with no
  // arguments.
  desc.EndTransaction(true);
  EXPECT_EQ(S().calls.back(), "Commit");
  e = Raised([&] { desc.EndTransaction(false); });
  EXPECT_EQ(e.GetCode(), 10060);
  EXPECT_TRUE(e.GetArgs().empty());

  // An unknown parameter with the flag false still returns true and empties `value`. With the flag
  // true it raises with the parameter name.
  std::string value = "old";
  EXPECT_TRUE(desc.GetServerParam("nope", value, false));
  EXPECT_EQ(value, "");
  EXPECT_EQ(Raised([&] { desc.GetServerParam("nope", value, true); }).GetArgs(),
            StrVector().Add("nope"));
  desc.SetServerParam("country_table", "abc");
  EXPECT_TRUE(desc.GetServerParam("country_table", value, true));
  EXPECT_EQ(value, "abc");
  S().forced["SetServerParam"] = 10069;
  EXPECT_EQ(Raised([&] { desc.SetServerParam("x", "1"); }).GetCode(), 10069);
}

// A failed `BookmarkCreate` sets the id to -1 before raising 2002. On success the fake hands out
// id 501.
TEST_F(DbDescWriteTest, BookmarksAndCursorsPassTheirCodes) {
  int id = 0;
  EXPECT_EQ(Raised([&] { desc.BookmarkCreate(id, "NOPE"); }).GetCode(), 2002);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(desc.BookmarkCreate(id, "BILLITEM"), 0);
  EXPECT_EQ(id, 501);
  S().forced["BookmarkOperation 501 1"] = 10002;
  // Bookmark and cursor calls return the library's code instead of raising, as the forced 10002
  // shows.
  EXPECT_EQ(desc.BookmarkOperation(id, 1), 10002);
  EXPECT_EQ(desc.BookmarkDrop(id), 0);
  // An unknown key raises 2003. An empty key passes -1, and a named key passes its field id, which
  // is 3 for AFA_TOROLT.
  EXPECT_EQ(Raised([&] { desc.CursorCreate(id, "AFA", "NOPE"); }).GetCode(), 2003);
  EXPECT_EQ(desc.CursorCreate(id, "AFA", ""), 0);
  EXPECT_EQ(S().calls.back(), "CursorCreate 10000 -1");
  EXPECT_EQ(desc.CursorCreate(id, "AFA", "AFA_TOROLT"), 0);
  EXPECT_EQ(S().calls.back(), "CursorCreate 10000 3");
  EXPECT_EQ(id, 800);

  // The list starts with one record, id 3. Operation 2 misses, returns false, and leaves both the
  // buffer id 8 and the list alone.
  const fakeclient::Bytes three = Afa(3);
  desc.SetList("AFA", three.data(), int(three.size()));
  SetId(8);
  EXPECT_FALSE(desc.CursorOperation(id, "AFA", 2));
  EXPECT_EQ(Id(), "8");
  EXPECT_EQ(desc.GetListCount("AFA"), 1);
  // Operation 0 on an empty server returns false, zeroes the buffer and empties the list.
  EXPECT_FALSE(desc.CursorOperation(id, "AFA", 0));
  EXPECT_TRUE(BufferIsZero());
  EXPECT_TRUE(desc.IsListEmpty("AFA"));
  Seed({4});
  SetId(8);
  // After seeding record 4, operation 0 fills the list with it at position 0, and the buffer id is
  // still 8.
  EXPECT_TRUE(desc.CursorOperation(id, "AFA", 0));
  EXPECT_EQ(ListIds(), std::vector<int>({4}));
  EXPECT_EQ(desc.GetListPos("AFA"), 0);
  EXPECT_EQ(Id(), "8");
  S().forced["CursorOperation"] = 10015;
  EXPECT_EQ(Raised([&] { desc.CursorOperation(id, "AFA", 1); }).GetArgs(), StrVector().Add("AFA"));
  EXPECT_EQ(desc.CursorDrop(id), 0);
}

TEST_F(DbDescWriteTest, BlobStreamsAndDataItems) {
  // `ReadBlobStream` returns one chunk of `S().chunks` per call in a heap buffer, and it returns
  // false once the chunks run out.
  EXPECT_EQ(desc.CreateBlobStream(1, 5), 0);
  EXPECT_EQ(desc.WriteBlobStream(1, 0, 2), 0);
  S().chunks = {{'a', 'b'}, {'c'}};
  int length = 0;
  void* data = nullptr;
  ASSERT_TRUE(desc.ReadBlobStream(1, length, data));
  EXPECT_EQ(std::string(static_cast<char*>(data), size_t(length)), "ab");
  std::free(data);
  ASSERT_TRUE(desc.ReadBlobStream(1, length, data));
  std::free(data);
  EXPECT_FALSE(desc.ReadBlobStream(1, length, data));
  EXPECT_EQ(desc.CloseBlobStream(1, false), 0);
  EXPECT_EQ(desc.DestroyBlobStream(1), 0);
  S().forced["CreateBlobStream"] = 10016;
  // A forced create error raises with the stream id as text.
  EXPECT_EQ(Raised([&] { desc.CreateBlobStream(3, 5); }).GetArgs(), StrVector().Add("3"));

  // With -1 as the last argument, `WriteData` raises with "-1" and `FindData` raises 2003.
  // `WriteData(11, 7, 13, 1, -1)` logs "WriteData 1".
  EXPECT_EQ(Raised([&] { desc.WriteData(1, 2, 3, 2, -1); }).GetArgs(), StrVector().Add("-1"));
  EXPECT_EQ(Raised([&] { desc.FindData(1, 2, nullptr, 0, 2, -1); }).GetCode(), 2003);
  EXPECT_EQ(desc.WriteData(11, 7, 13, 1, -1), 0);
  EXPECT_EQ(S().calls.back(), "WriteData 1");
  int32_t item[2] = {0, 0};
  // `FindData` returns the item's size, 8 bytes, and copies both values 11 and 13 when the
  // destination holds eight bytes.
  EXPECT_EQ(desc.FindData(0, 7, item, sizeof item, 1, 1), 8);
  EXPECT_EQ(item[0], 11);
  EXPECT_EQ(item[1], 13);
  // A destination smaller than the item takes what fits.
  int32_t small = 0;
  EXPECT_EQ(desc.FindData(0, 7, &small, sizeof small, 1, -1), 8);
  EXPECT_EQ(small, 11);
  // An item id that was never written raises 10002.
  EXPECT_EQ(Raised([&] { desc.FindData(0, 99, &small, sizeof small, 1, 1); }).GetCode(), 10002);
}

}  // namespace
