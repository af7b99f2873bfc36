// Moves from a position whose record another handler deleted, re-inserted or
// moved: the order is (key, record number) whatever happened to the record.
// A walk outside a transaction sees what others commit between its moves.

#include <tuple>

#include "tests/Server/qesdbcli/LibraryFixture.h"

using namespace qesdbtest;

namespace {

std::string Image(int id, const std::string& name) {
  return ItemImage({id, name, 0, 0, 0.0, 0.0f, 'A', ""});
}

class MovesTest : public LibraryTest {
 public:
  using LibraryTest::L;

  // The id of the record a move reaches, or minus its code.
  int Move(PfNextRec entry, int h) {
    void* rec = nullptr;
    int code = entry(h, kTestDb, kItemTable, ItemSize(), &rec);
    int id = code == 0 ? ItemId(rec) : -code;
    L().pfFreePtr(rec);
    return id;
  }

  // A handler whose current record is the one with this id, under key.
  int At(int id, int key) {
    int h = Open();
    EXPECT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
    std::string image = Image(id, "");
    EXPECT_EQ(0, Find(L().pfFindRec, h, image));
    EXPECT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, key));
    return h;
  }

  int Write(PfFindRec entry, int h, int id, const std::string& name) {
    std::string image = Image(id, name);
    return Find(entry, h, image);
  }
};

TEST_F(MovesTest, AUniqueKeyValueDeletedAndInsertedAgainComesAfterThePosition) {
  int next = At(3, kId), prev = At(3, kId);
  int writer = At(3, kId);
  ASSERT_EQ(0, Write(L().pfDelRec, writer, 3, ""));
  ASSERT_EQ(0, Write(L().pfNewRec, writer, 3, "uj"));  // record number 6
  EXPECT_EQ(3, Move(L().pfNextRec, next));
  EXPECT_EQ(4, Move(L().pfNextRec, next));
  EXPECT_EQ(2, Move(L().pfPrevRec, prev));

  // Record 1 takes the value 4 of deleted record 4: it now stands before
  // the position of 4, not after it.
  int before = At(4, kId), after = At(4, kId);
  ASSERT_EQ(0, Write(L().pfDelRec, At(4, kId), 4, ""));
  int mover = At(1, -1);
  ASSERT_EQ(0, Write(L().pfModRec, mover, 4, "moved"));
  EXPECT_EQ(4, Move(L().pfPrevRec, before));
  EXPECT_EQ(3, Move(L().pfPrevRec, before));
  EXPECT_EQ(2, Move(L().pfPrevRec, before));
  EXPECT_EQ(-QESDB_NOT_FOUND, Move(L().pfPrevRec, before));
  EXPECT_EQ(5, Move(L().pfNextRec, after));
  EXPECT_EQ(-QESDB_NOT_FOUND, Move(L().pfNextRec, after));
}

TEST_F(MovesTest, ADuplicateKeyRunKeepsRecordNumberOrderAcrossChanges) {
  // NAME order: alma 1, Alma 2, alma 5, ÁRPA 3, barack 4.
  int next = At(2, kName), prev = At(2, kName);
  int writer = At(2, kId);
  ASSERT_EQ(0, Write(L().pfDelRec, writer, 2, ""));
  ASSERT_EQ(0, Write(L().pfNewRec, writer, 6, "ALMA"));  // record number 6, in the run
  EXPECT_EQ(5, Move(L().pfNextRec, next));
  EXPECT_EQ(6, Move(L().pfNextRec, next));
  EXPECT_EQ(3, Move(L().pfNextRec, next));
  EXPECT_EQ(4, Move(L().pfNextRec, next));
  EXPECT_EQ(-QESDB_NOT_FOUND, Move(L().pfNextRec, next));
  EXPECT_EQ(1, Move(L().pfPrevRec, prev));
  EXPECT_EQ(-QESDB_NOT_FOUND, Move(L().pfPrevRec, prev));
  EXPECT_EQ((std::vector<int>{1, 5, 6, 3, 4}), Walk(prev, kName, true));
  EXPECT_EQ((std::vector<int>{4, 3, 6, 5, 1}), Walk(prev, kName, false));
}

TEST_F(MovesTest, AWalkInATransactionFollowsTheHandlersOwnChanges) {
  int h = Open();
  ASSERT_EQ(0, L().pfBeginTransaction(h, "walk", 0, 0));
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kName));
  EXPECT_EQ(1, Move(L().pfFirstRec, h));
  EXPECT_EQ(2, Move(L().pfNextRec, h));  // the walk reads ahead from here
  // Case counts now: A < a < b < Á, so after "Alma" (2) comes "alma" (1).
  ASSERT_EQ(0, L().pfSetServerParam(h, "country_table", "x 0 0\n"));
  EXPECT_EQ(1, Move(L().pfNextRec, h));
  EXPECT_EQ(5, Move(L().pfNextRec, h));
  EXPECT_EQ(4, Move(L().pfNextRec, h));
  EXPECT_EQ(0, L().pfEndTransaction(h, false));
  // The rollback brings the old order back.
  EXPECT_EQ((std::vector<int>{1, 2, 5, 3, 4}), Walk(h, kName, true));
}

// Each record the walk stands on changed: its note, and record 5's UQTY (a
// key, but not the walk's).
Item Changed(int id) {
  Item item = StandardItems()[size_t(id - 1)];
  item.note = "seen";
  if (id == 5) item.uqty = 9;
  return item;
}

TEST_F(MovesTest, AWalkInATransactionGoesOnFromTheRecordsItChanges) {
  int h = Open();
  ASSERT_EQ(0, L().pfBeginTransaction(h, "walk", 0, 0));
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kQty));
  void* rec = nullptr;
  std::vector<int> seen;
  for (int code = L().pfFirstRec(h, kTestDb, kItemTable, ItemSize(), &rec);
       code == 0 && seen.size() < 10;
       code = L().pfNextRec(h, kTestDb, kItemTable, ItemSize(), &rec)) {
    int id = ItemId(rec);
    L().pfFreePtr(rec);
    rec = nullptr;
    seen.push_back(id);
    std::string changed = ItemImage(Changed(id));
    ASSERT_EQ(0, Find(L().pfModRec, h, changed));
  }
  EXPECT_EQ((std::vector<int>{2, 5, 1, 3, 4}), seen);
  EXPECT_EQ((std::vector<int>{4, 3, 1, 5, 2}), Walk(h, kQty, false));
  EXPECT_EQ(0, L().pfEndTransaction(h, true));
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
  for (int id = 1; id <= 5; ++id) {
    std::string image = Image(id, "");
    ASSERT_EQ(0, Find(L().pfFindRec, h, image));
    EXPECT_EQ(ItemImage(Changed(id)), image);
  }
}

// Changes another writer commits while a walk by ID stands on record 2, and
// the ids the walk goes on with.
struct Change {
  const char* what;
  bool (*write)(MovesTest& t, int writer);
  std::vector<int> rest;
};

const Change kChanges[] = {
    {"deleted",
     [](MovesTest& t, int w) { return t.Write(MovesTest::L().pfDelRec, w, 3, "") == 0; },
     {4, 5}},
    {"moved to the end",
     [](MovesTest& t, int w) {
       return MovesTest::L().pfDefineKey(w, kTestDb, kItemTable, -1) == 0 &&
              t.Write(MovesTest::L().pfModRec, w, 9, "") == 0;
     },
     {4, 5, 9}},
    {"added",
     [](MovesTest& t, int w) { return t.Write(MovesTest::L().pfNewRec, w, 7, "uj") == 0; },
     {3, 4, 5, 7}},
};

// A change and whether another process makes it (else another handler).
class WalkTest : public MovesTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(WalkTest, AWalkOutsideATransactionSeesWhatOthersCommitMeanwhile) {
  const Change& c = kChanges[std::get<0>(GetParam())];
  int walker = Open();
  ASSERT_EQ(0, L().pfDefineKey(walker, kTestDb, kItemTable, kId));
  EXPECT_EQ(1, Move(L().pfFirstRec, walker));
  EXPECT_EQ(2, Move(L().pfNextRec, walker));  // the walk reads ahead from here
  if (std::get<1>(GetParam())) {
    Child child([&] { return c.write(*this, At(3, kId)); });
    ASSERT_TRUE(child.Ready());
  } else {
    ASSERT_TRUE(c.write(*this, At(3, kId)));
  }
  std::vector<int> rest;
  for (int id; (id = Move(L().pfNextRec, walker)) > 0;) rest.push_back(id);
  EXPECT_EQ(c.rest, rest);
  // At the end it stays at the end until a record is added.
  EXPECT_EQ(-QESDB_NOT_FOUND, Move(L().pfNextRec, walker));
  ASSERT_EQ(0, Write(L().pfNewRec, At(1, kId), 20, "utolso"));
  EXPECT_EQ(20, Move(L().pfNextRec, walker));
}

INSTANTIATE_TEST_SUITE_P(Writers, WalkTest,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Bool()));

}  // namespace
