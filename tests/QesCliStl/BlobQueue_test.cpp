// Blob work that waits for the record write (table option 6), through the
// real client library: the table's next write carries the queue into the
// record it stores, whatever record the buffer showed; a blob goes only
// when the record the server replaced named it; a refused write changes
// nothing; and no use of the object's copies or of other logins refuses it.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "QesCliStl/DbDescError.h"
#include "tests/QesCliStl/Raised.h"
#include "tests/QesCliStl/qedb/BlobQueueService.h"

namespace {

class BlobQueueTest : public BlobQueueServiceTest {
 protected:
  // Every id a record names is a live blob; with alone, the file holds no
  // other.
  void ExpectNamedAreLive(DbDesc& d, bool alone) {
    const std::set<int> named = NamedBlobIds(d);
    for (int id : named) EXPECT_NE(BlobText(d, id), "gone") << id;
    if (alone) {
      EXPECT_EQ(FileBlobIds(), named);
    }
  }

  // Record 1 of the table names a blob "one", and a replace by "X" waits for
  // it in the buffer; blobs receives the file's blob ids before the work.
  void OneRecordWithWork(const std::string& table, std::set<int>* blobs) {
    ASSERT_NO_FATAL_FAILURE(Put(*desc_, table, 1, 11, "one"));
    *blobs = FileBlobIds();
    desc_->AddTableOption(table, 6);
    ASSERT_TRUE(Find(*desc_, table, 1));
    ASSERT_NO_FATAL_FAILURE(Queue(*desc_, table, "X"));
  }

  static size_t Ending(const std::multiset<std::string>& texts, const std::string& end) {
    size_t n = 0;
    for (const std::string& text : texts)
      n +=
          text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    return n;
  }
};

// The ways a write reaches another record than the one the buffer shows.
TEST_F(BlobQueueTest, AWriteDeletesOnlyTheBlobTheRecordItReplacedHeld) {
  struct Case {
    const char* name;
    const char* table;
    std::function<void()> show;  // from the first record found
    std::function<void()> write;
    std::multiset<std::string> after;  // empty: whichever record the server took
  };
  const std::vector<Case> cases = {
      // Two records of N_K 1: the list shows the second, and the server
      // writes the record its own rule takes.
      {"a list of the key value shows another record",
       "N",
       [this] {
         ASSERT_TRUE(desc_->FindList("N", "N_K", 0));
         ASSERT_TRUE(desc_->SetListPos("N", 1));
       },
       [this] { EXPECT_TRUE(desc_->ModRec("N", true)); },
       {}},
      // The key edited by hand to the other record's value.
      {"the key edited to another record's",
       "U",
       [this] { desc_->SetFieldString("U", "U_K", "2"); },
       [this] { EXPECT_TRUE(desc_->ModRec("U", true)); },
       {"11:one", "11:X", "13:three"}},
      // The record found is the template of a new one: it replaces none.
      {"a found record as a new one's template",
       "U",
       [this] { desc_->SetFieldString("U", "U_K", "4"); },
       [this] { desc_->NewRec("U"); },
       {"11:one", "11:X", "12:two", "13:three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = c.table;
    ASSERT_NO_FATAL_FAILURE(Empty(*desc_));
    const int second = table == "N" ? 1 : 2;
    ASSERT_NO_FATAL_FAILURE(Put(*desc_, table, 1, 11, "one"));
    ASSERT_NO_FATAL_FAILURE(Put(*desc_, table, second, 12, "two"));
    ASSERT_NO_FATAL_FAILURE(Put(*desc_, table, 3, 13, "three"));
    desc_->AddTableOption(table, 6);
    ASSERT_TRUE(Find(*desc_, table, 1));
    ASSERT_NO_FATAL_FAILURE(Queue(*desc_, table, "X"));
    c.show();
    c.write();
    EXPECT_TRUE(desc_->GetPendingBlobs().empty());
    const std::multiset<std::string> texts = Texts(*desc_, table);
    if (!c.after.empty()) {
      EXPECT_EQ(texts, c.after);
    }
    EXPECT_EQ(Ending(texts, ":X"), 1u);
    EXPECT_EQ(texts.size(), table == "N" ? 3u : c.after.size());
    ExpectNamedAreLive(*desc_, true);
    desc_->RemoveTableOption(table, 6);
  }
}

// A write that answers true did the table's queued work, whichever record
// it reached after others changed the records.
TEST_F(BlobQueueTest, AWriteThatAnswersTrueCarriedTheQueueIntoTheRecordItStored) {
  struct Case {
    const char* name;
    std::function<void()> between;
  };
  const std::vector<Case> cases = {
      {"another login deletes the record shown",
       [this] {
         DbDesc& other = OpenOther();
         ASSERT_TRUE(Find(other, "N", 1));
         ASSERT_TRUE(other.DelRec("N", true));
       }},
      {"a copy on the handler deletes it",
       [this] {
         DbDesc copy(*desc_);
         ASSERT_TRUE(Find(copy, "N", 1));
         ASSERT_TRUE(copy.DelRec("N", true));
       }},
      {"a rolled-back transaction deleted it",
       [this] {
         DbDesc copy(*desc_);
         ASSERT_TRUE(copy.BeginTransaction("t", true));
         ASSERT_TRUE(Find(copy, "N", 1));
         ASSERT_TRUE(copy.DelRec("N", true));
         copy.EndTransaction(false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Empty(*desc_));
    ASSERT_NO_FATAL_FAILURE(Put(*desc_, "N", 1, 11, "one"));
    ASSERT_NO_FATAL_FAILURE(Put(*desc_, "N", 1, 12, "two"));
    desc_->AddTableOption("N", 6);
    ASSERT_TRUE(Find(*desc_, "N", 1));
    ASSERT_NO_FATAL_FAILURE(Queue(*desc_, "N", "X"));
    c.between();
    for (int round = 0; round < 2; ++round) EXPECT_TRUE(desc_->ModRec("N", true));
    EXPECT_TRUE(desc_->GetPendingBlobs().empty());
    const std::multiset<std::string> texts = Texts(*desc_, "N");
    EXPECT_EQ(texts.count("11:X"), 1u);
    // The record the other deleted keeps its blob on the server.
    ExpectNamedAreLive(*desc_, false);
    desc_->RemoveTableOption("N", 6);
  }
}

// Copies, a second map on the handler and other logins read and write the
// table; the object's queued work is neither refused nor asked about.
TEST_F(BlobQueueTest, OthersReadingOrWritingTheTableRefuseNoWorkOfTheObject) {
  ASSERT_NO_FATAL_FAILURE(Put(*desc_, "U", 1, 11, "one"));
  ASSERT_NO_FATAL_FAILURE(Put(*desc_, "U", 2, 12, "two"));
  desc_->AddTableOption("U", 6);
  ASSERT_TRUE(Find(*desc_, "U", 1));
  ASSERT_NO_FATAL_FAILURE(Queue(*desc_, "U", "X"));
  {
    DbDesc copy(*desc_);
    EXPECT_TRUE(copy.GetPendingBlobs().empty());
    ASSERT_TRUE(Find(copy, "U", 2));
    EXPECT_TRUE(copy.ModRec("U", true));
    DbDescMap second;
    second.SetHandler(desc_->GetDbHandle());
    ASSERT_TRUE(second.OpenAll(0));
    ASSERT_TRUE(Find(second.Get("WORK"), "U", 2));
    DbDesc& other = OpenOther();
    ASSERT_TRUE(Find(other, "U", 2));
    EXPECT_TRUE(other.ModRec("U", true));
  }
  EXPECT_TRUE(desc_->ModRec("U", true));
  EXPECT_EQ(Texts(*desc_, "U"), (std::multiset<std::string>{"11:X", "12:two"}));
  // New work of the object, and its delete, after all that.
  ASSERT_NO_FATAL_FAILURE(Queue(*desc_, "U", "Y"));
  EXPECT_TRUE(desc_->ModRec("U", true));
  EXPECT_EQ(Texts(*desc_, "U"), (std::multiset<std::string>{"11:Y", "12:two"}));
  ASSERT_TRUE(desc_->DeleteBlobField("U", "U_L"));
  EXPECT_TRUE(desc_->DelRec("U", true));
  EXPECT_TRUE(desc_->GetPendingBlobs().empty());
  // The deleted record's blob stays on the server, as a deletion leaves it.
  EXPECT_EQ(Texts(*desc_, "U"), (std::multiset<std::string>{"12:two"}));
  EXPECT_EQ(FileBlobIds().size(), 2u);
}

// The server refuses the write: no blob is made or deleted, the buffer and
// the queue are as before, and the same call succeeds once the cause goes.
// The object is a login that waits one second; the fixture's own login holds
// a transaction where a case needs one.
TEST_F(BlobQueueTest, ARefusedWriteChangesNothingAndCanBeMadeAgain) {
  struct Case {
    const char* name;
    int code;
    std::function<void(DbDesc&)> write;  // refused
    std::function<void(DbDesc&)> mend;
    std::function<bool(DbDesc&)> again;
  };
  const std::vector<Case> cases = {
      {"a new record of a key that exists", QESDB_DUPLICATE, [](DbDesc& d) { d.NewRec("U"); },
       [](DbDesc& d) { d.SetFieldString("U", "U_K", "5"); },
       [](DbDesc& d) {
         d.NewRec("U");
         return true;
       }},
      {"a change of a record that is not there", QESDB_NOT_FOUND,
       [](DbDesc& d) {
         d.SetFieldString("U", "U_K", "9");
         d.ModRec("U", true);
       },
       [](DbDesc& d) { d.SetFieldString("U", "U_K", "1"); },
       [](DbDesc& d) { return d.ModRec("U", true); }},
      {"a change behind another login's transaction", QESDB_TIMEOUT,
       [this](DbDesc& d) {
         EXPECT_TRUE(desc_->BeginTransaction("holder", true));
         d.ModRec("U", true);
       },
       [this](DbDesc&) { desc_->EndTransaction(false); },
       [](DbDesc& d) { return d.ModRec("U", true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbDesc& d = OpenOther(1);
    ASSERT_NO_FATAL_FAILURE(Empty(d));
    ASSERT_NO_FATAL_FAILURE(Put(d, "U", 1, 11, "one"));
    d.AddTableOption("U", 6);
    ASSERT_TRUE(Find(d, "U", 1));
    ASSERT_NO_FATAL_FAILURE(Queue(d, "U", "X"));
    const std::string buffer = d.GetFieldString("U", "U_L");
    const std::set<int> blobs = FileBlobIds();
    EXPECT_EQ(Raised([&] { c.write(d); }).GetCode(), c.code);
    EXPECT_EQ(d.GetFieldString("U", "U_L"), buffer);
    ASSERT_EQ(d.GetPendingBlobs().size(), 1u);
    EXPECT_EQ(d.GetPendingBlobs()[0].flags, PendingBlobOp::kReplace);
    c.mend(d);
    EXPECT_EQ(FileBlobIds(), blobs);
    EXPECT_EQ(Texts(d, "U"), (std::multiset<std::string>{"11:one"}));
    EXPECT_TRUE(c.again(d));
    EXPECT_TRUE(d.GetPendingBlobs().empty());
    const std::multiset<std::string> texts = Texts(d, "U");
    EXPECT_EQ(texts.count("11:X"), 1u);
    ExpectNamedAreLive(d, true);
  }
}

// Inside a transaction that is rolled back, the write's work goes back with
// it: the record names its old blob, the new one is gone, and nothing of the
// work waits again.
TEST_F(BlobQueueTest, ARolledBackWriteTakesItsWorkBackWithIt) {
  std::set<int> blobs;
  ASSERT_NO_FATAL_FAILURE(OneRecordWithWork("N", &blobs));
  ASSERT_TRUE(desc_->BeginTransaction("t", true));
  EXPECT_TRUE(desc_->ModRec("N", true));
  EXPECT_EQ(Texts(*desc_, "N"), (std::multiset<std::string>{"11:X"}));
  desc_->EndTransaction(false);
  EXPECT_TRUE(desc_->GetPendingBlobs().empty());
  EXPECT_EQ(Texts(*desc_, "N"), (std::multiset<std::string>{"11:one"}));
  EXPECT_EQ(FileBlobIds(), blobs);
}

// A library that does not say which record a change replaced: the work is
// done, and the old blob is left on the server rather than deleted by the
// buffer's id, which may name another record's blob.
TEST_F(BlobQueueTest, WithoutTheReplacedRecordNoOldBlobIsDeleted) {
  std::set<int> blobs;
  ASSERT_NO_FATAL_FAILURE(OneRecordWithWork("U", &blobs));
  FunctionLoader& f = ProcessFunctionLoader();
  const PfModRecReplaced bound = f.pfModRecReplaced;
  f.pfModRecReplaced = nullptr;
  const bool written = desc_->ModRec("U", true);
  f.pfModRecReplaced = bound;
  EXPECT_TRUE(written);
  EXPECT_TRUE(desc_->GetPendingBlobs().empty());
  EXPECT_EQ(Texts(*desc_, "U"), (std::multiset<std::string>{"11:X"}));
  const std::set<int> now = FileBlobIds();
  for (int id : blobs) EXPECT_EQ(now.count(id), 1u) << id;
  EXPECT_EQ(now.size(), blobs.size() + 1);
}

// The queue as it merges: one entry per table and field, a delete
// superseding a write and a write after a delete replacing the blob, and a
// write of the other table leaving it alone.
TEST_F(BlobQueueTest, TheQueueKeepsOneEntryPerTableAndField) {
  desc_->AddTableOption("U", 6);
  desc_->AddTableOption("N", 6);
  ASSERT_TRUE(desc_->ClearRecord("U"));
  ASSERT_NO_FATAL_FAILURE(Queue(*desc_, "U", "a", false));
  ASSERT_TRUE(desc_->DeleteBlobField("U", "U_L"));
  ASSERT_EQ(desc_->GetPendingBlobs().size(), 1u);
  EXPECT_EQ(desc_->GetPendingBlobs()[0].flags, PendingBlobOp::kDelete);
  ASSERT_NO_FATAL_FAILURE(Queue(*desc_, "U", "b", false));
  ASSERT_EQ(desc_->GetPendingBlobs().size(), 1u);
  EXPECT_EQ(desc_->GetPendingBlobs()[0].flags, PendingBlobOp::kReplace);
  ASSERT_NO_FATAL_FAILURE(Queue(*desc_, "N", "n", false));
  ASSERT_EQ(desc_->GetPendingBlobs().size(), 2u);
  // A record the buffer loads keeps the work; a new record of U takes U's.
  ASSERT_NO_FATAL_FAILURE(Put(*desc_, "U", 1, 11, ""));
  EXPECT_EQ(desc_->GetPendingBlobs().size(), 1u);
  EXPECT_EQ(Texts(*desc_, "U"), (std::multiset<std::string>{"11:b"}));
  EXPECT_FALSE(Find(*desc_, "N", 1));
  desc_->SetFieldString("N", "N_K", "1");
  desc_->SetFieldString("N", "N_TAG", "21");
  desc_->NewRec("N");
  EXPECT_TRUE(desc_->GetPendingBlobs().empty());
  EXPECT_EQ(Texts(*desc_, "N"), (std::multiset<std::string>{"21:n"}));
  ExpectNamedAreLive(*desc_, true);
}

}  // namespace
