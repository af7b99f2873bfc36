/*
 * Tests DbDesc's list navigation and server searches on top of DbDescServerTest. The fixture
 * supplies desc with helpers: Seed puts rows where Move and the Find calls reach them, SetId and
 * Id write and read AFA_ID in the record buffer, ListIds reads the result list, and BufferIsZero
 * checks the buffer. Each test fills rows or a list, moves or searches, and then checks the
 * buffer, list contents, list position and raised codes. Entries are also nulled or made to return
 * codes, to show which loader entry each path needs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dbdesc_fake/Fixture.h"

namespace {

using fakeclient::S;

class DbDescMoveTest : public DbDescServerTest {
 protected:
  // A list of the given ids, loaded without the server.
  void List(std::initializer_list<int> ids) {
    // Records from Afa are laid end to end into one block. SetList takes that block as the list
    // without calling the server.
    std::vector<uint8_t> block;
    for (int id : ids) {
      fakeclient::Bytes r = Afa(id);
      block.insert(block.end(), r.begin(), r.end());
    }
    desc.SetList("AFA", block.data(), int(block.size()));
  }
};

TEST_F(DbDescMoveTest, MoveInListRefusesToStepOffTheEnds) {
  List({1, 2, 3});
  // A freshly set list sits on its first element.
  EXPECT_EQ(desc.GetListPos("AFA"), 0);
  // A marker, so clearing of the buffer by a refused move becomes visible.
  SetId(9);
  // Mode 1 goes back one element. At the first element it is refused, clears the buffer and keeps
  // the position.
  EXPECT_FALSE(desc.MoveInList(1, "AFA"));
  EXPECT_TRUE(BufferIsZero());
  EXPECT_EQ(desc.GetListPos("AFA"), 0);
  EXPECT_TRUE(desc.MoveInList(3, "AFA"));
  EXPECT_EQ(Id(), "3");
  // Mode 2 at the last element is refused and stays at index 2, unlike NextInList, which steps
  // past the end.
  EXPECT_FALSE(desc.MoveInList(2, "AFA"));
  EXPECT_EQ(desc.GetListPos("AFA"), 2);
  EXPECT_TRUE(desc.MoveInList(1, "AFA"));
  EXPECT_EQ(Id(), "2");
  // Mode 5 moves before the first element (position -1) and clears the buffer. The next mode 2
  // then lands on the first element.
  EXPECT_TRUE(desc.MoveInList(5, "AFA"));
  EXPECT_EQ(desc.GetListPos("AFA"), -1);
  EXPECT_TRUE(BufferIsZero());
  EXPECT_TRUE(desc.MoveInList(2, "AFA"));
  EXPECT_EQ(Id(), "1");
  // Mode 4 is rejected for lists with 2005. An unknown table raises with its name exactly as
  // passed.
  EXPECT_EQ(Raised([&] { desc.MoveInList(4, "AFA"); }).GetCode(), 2005);
  EXPECT_EQ(Raised([&] { desc.MoveInList(0, "NOPE"); }).GetArgs(), StrVector().Add("NOPE"));
  desc.ClearList("AFA");
  EXPECT_FALSE(desc.MoveInList(0, "AFA"));
}

TEST_F(DbDescMoveTest, NextInListAndSetListPos) {
  List({1, 2});
  // SetListPos accepts the name and the index in either order. -1 clears the buffer like mode 5.
  EXPECT_TRUE(desc.SetListPos("AFA", -1));
  EXPECT_TRUE(BufferIsZero());
  EXPECT_TRUE(desc.NextInList("AFA"));
  EXPECT_TRUE(desc.NextInList("AFA"));
  EXPECT_EQ(Id(), "2");
  EXPECT_FALSE(desc.NextInList("AFA"));
  EXPECT_EQ(desc.GetListPos("AFA"), 2);
  // Each failed NextInList still advances the position: 2, then 3 for a two-element list.
  EXPECT_FALSE(desc.NextInList("AFA"));
  EXPECT_EQ(desc.GetListPos("AFA"), 3);
  EXPECT_TRUE(desc.SetListPos(0, "AFA"));
  EXPECT_EQ(Id(), "1");
  // An index past the last element, or an unknown table, returns false without raising. Position
  // and buffer stay on element 0.
  EXPECT_FALSE(desc.SetListPos("AFA", 2));
  EXPECT_FALSE(desc.SetListPos("NOPE", -2));
  EXPECT_EQ(desc.GetListPos("AFA"), 0);
  EXPECT_EQ(Id(), "1");
}

TEST_F(DbDescMoveTest, MovesWalkTheServerAndMissesKeepOrClear) {
  SetId(9);
  // With no rows on the server, Move(0) fails, clears the buffer and leaves the list empty, even
  // after a key record was added.
  desc.AddKeyRecord("AFA");
  EXPECT_FALSE(desc.Move(0, "AFA"));
  EXPECT_TRUE(BufferIsZero());
  EXPECT_TRUE(desc.IsListEmpty("AFA"));
  Seed({10, 20});
  EXPECT_TRUE(desc.Move(0, "AFA"));
  EXPECT_EQ(Id(), "10");
  // A server move leaves only the record it landed on in the list.
  EXPECT_EQ(ListIds(), std::vector<int>({10}));
  EXPECT_TRUE(desc.Move(2, "AFA"));
  // Moving past the last row fails but keeps the buffer on 20.
  EXPECT_FALSE(desc.Move(2, "AFA"));
  EXPECT_EQ(Id(), "20");
  EXPECT_EQ(ListIds(), std::vector<int>({20}));
  EXPECT_TRUE(desc.Move(1, "AFA"));
  EXPECT_TRUE(desc.Move(4, "AFA"));
  EXPECT_EQ(Id(), "10");
  // The key-name overload also makes AFA_ID the table's current key.
  EXPECT_TRUE(desc.Move(3, "AFA_ID", "AFA"));
  EXPECT_EQ(Id(), "20");
  EXPECT_EQ(desc.GetCurrentKey("afa"), "AFA_ID");
  EXPECT_EQ(Raised([&] { desc.Move(7, "AFA"); }).GetCode(), 2005);
  S().forced["NextRec"] = 10015;
  // A server error from NextRec is raised with the table name and DbDesc's position.
  DbDescError e = Raised([&] { desc.Move(2, "AFA"); });
  EXPECT_EQ(e.GetCode(), 10015);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("AFA"));
  EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesCliStl\\DbDesc");
  // A null entry is reported as 10038 with the entry's name. The last-record move needs pfLastRec.
  ProcessFunctionLoader().pfLastRec = nullptr;
  e = Raised([&] { desc.Move(3, "AFA"); });
  EXPECT_EQ(e.GetCode(), 10038);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("pfLastRec"));
}

TEST_F(DbDescMoveTest, ReadCurrentRecLeavesTheListAlone) {
  Seed({10, 20});
  // With nothing moved to yet, the read fails quietly, or raises 10002 when asked to throw.
  EXPECT_FALSE(desc.ReadCurrentRec("AFA", false));
  EXPECT_EQ(Raised([&] { desc.ReadCurrentRec("AFA", true); }).GetCode(), 10002);
  ASSERT_TRUE(desc.Move(0, "AFA"));
  desc.ClearList("AFA");
  EXPECT_TRUE(desc.ReadCurrentRec("AFA", true));
  EXPECT_EQ(Id(), "10");
  // Rereading the current record fills the buffer but leaves the cleared list empty.
  EXPECT_TRUE(desc.IsListEmpty("AFA"));
}

TEST_F(DbDescMoveTest, DefineKeyChecksTheKeyAndRemembersIt) {
  // Names match without regard to case. AFA_TOROLT is passed to the server as key number 3 and
  // remembered in upper case.
  desc.DefineKey("afa", "afa_torolt");
  EXPECT_EQ(S().calls.back(), "DefineKey 3");
  EXPECT_EQ(desc.GetCurrentKey("AFA"), "AFA_TOROLT");
  // AFA_NEV is a field but not a key, so it gets 2009. An unknown key raises with the table and
  // key names.
  EXPECT_EQ(Raised([&] { desc.DefineKey("AFA", "AFA_NEV"); }).GetCode(), 2009);
  EXPECT_EQ(Raised([&] { desc.DefineKey("AFA", "NOPE"); }).GetArgs(),
            StrVector().Add("AFA").Add("NOPE"));
  EXPECT_EQ(Raised([&] { desc.GetCurrentKey("nope"); }).GetArgs(), StrVector().Add("NOPE"));
  // An empty key name sends -1 and forgets the current key.
  desc.DefineKey("AFA", "");
  EXPECT_EQ(S().calls.back(), "DefineKey -1");
  EXPECT_EQ(desc.GetCurrentKey("AFA"), "");
  // A server error from DefineKey is raised with table.key as its single argument.
  ProcessFunctionLoader().pfDefineKey = [](int, int, int, int) { return 10013; };
  DbDescError e = Raised([&] { desc.DefineKey("AFA", "AFA_ID"); });
  EXPECT_EQ(e.GetCode(), 10013);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("AFA.AFA_ID"));
}

TEST_F(DbDescMoveTest, FindRecLoadsOrAppendsAndMissesEmptyTheList) {
  // Id 20 appears twice, so there is a next record under the same key.
  Seed({10, 20, 20});
  desc.DefineKey("AFA", "AFA_ID");
  SetId(20);
  EXPECT_TRUE(desc.FindRec("afa"));
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_NEV"), "n20");
  // FindRec replaces the list with the one record found; AddFindRecNext appends the duplicate and
  // keeps the position at 0.
  EXPECT_EQ(ListIds(), std::vector<int>({20}));
  EXPECT_TRUE(desc.AddFindRecNext("AFA"));
  EXPECT_EQ(ListIds(), std::vector<int>({20, 20}));
  EXPECT_EQ(desc.GetListPos("AFA"), 0);
  // With option 5 on, a miss here clears the buffer and empties the list.
  EXPECT_FALSE(desc.FindRecNext("AFA"));
  // Option 5 decides whether a loading miss clears the buffer.
  EXPECT_TRUE(BufferIsZero());
  EXPECT_TRUE(desc.IsListEmpty("AFA"));
  desc.RemoveTableOption("AFA", 5);
  SetId(30);
  // With option 5 off, a miss keeps the buffer: Id stays 30.
  EXPECT_FALSE(desc.FindRec("AFA"));
  EXPECT_EQ(Id(), "30");
  SetId(10);
  EXPECT_TRUE(desc.AddFindRec("AFA"));
  SetId(30);
  // A miss in the appending variant still empties the list, which held 10.
  EXPECT_FALSE(desc.AddFindRec("AFA"));
  EXPECT_TRUE(desc.IsListEmpty("AFA"));
  EXPECT_EQ(Id(), "30");
  SetId(20);
  ASSERT_TRUE(desc.FindRec("AFA"));
  ASSERT_TRUE(desc.FindRecNext("AFA"));
  // The key-name overload also sets the current key.
  EXPECT_TRUE(desc.FindRecPrev("AFA", "AFA_ID"));
  EXPECT_EQ(desc.GetCurrentKey("AFA"), "AFA_ID");
  S().forced["FindRec"] = 10036;
  // A server error from FindRec is raised with the uppercased table name.
  EXPECT_EQ(Raised([&] { desc.FindRec("afa"); }).GetArgs(), StrVector().Add("AFA"));
}

TEST_F(DbDescMoveTest, FindListLoadsAppendsAndEmptiesOnErrors) {
  Seed({1, 2, 2, 3});
  SetId(7);
  // An empty key name loads every row. List mode 5 leaves the position at -1 with a cleared
  // buffer.
  EXPECT_TRUE(desc.FindList("AFA", "", 5));
  EXPECT_EQ(ListIds(), std::vector<int>({1, 2, 2, 3}));
  EXPECT_EQ(desc.GetListPos("AFA"), -1);
  EXPECT_TRUE(BufferIsZero());
  SetId(2);
  // List mode 3 ends on the last of the two matches, index 1.
  EXPECT_TRUE(desc.FindList("AFA", "AFA_ID", 3));
  EXPECT_EQ(ListIds(), std::vector<int>({2, 2}));
  EXPECT_EQ(desc.GetListPos("AFA"), 1);
  SetId(9);
  // An appending miss keeps both the list and the buffer, unlike the loading FindList miss further
  // down.
  EXPECT_FALSE(desc.AddFindList("AFA", "AFA_ID"));
  EXPECT_EQ(ListIds(), std::vector<int>({2, 2}));
  EXPECT_EQ(Id(), "9");
  SetId(3);
  EXPECT_TRUE(desc.AddFindList("AFA", "AFA_ID"));
  EXPECT_EQ(ListIds(), std::vector<int>({2, 2, 3}));
  SetId(9);
  // A loading miss empties the list and clears the buffer.
  EXPECT_FALSE(desc.FindList("AFA", "AFA_ID", 0));
  EXPECT_TRUE(desc.IsListEmpty("AFA"));
  EXPECT_TRUE(BufferIsZero());
  SetId(1);
  ASSERT_TRUE(desc.FindList("AFA", "AFA_ID", 0));
  S().forced["FindList"] = 10013;
  SetId(2);
  // After a server error the list is emptied and the buffer cleared. The arguments are the table
  // and key names.
  DbDescError e = Raised([&] { desc.AddFindList("AFA", "AFA_ID"); });
  EXPECT_EQ(e.GetArgs(), StrVector().Add("AFA").Add("AFA_ID"));
  EXPECT_TRUE(desc.IsListEmpty("AFA"));
  EXPECT_TRUE(BufferIsZero());
  EXPECT_EQ(Raised([&] { desc.FindList("AFA", "NOPE", 0); }).GetCode(), 2003);
  // The list is in place when the list mode turns out to be bad.
  EXPECT_EQ(Raised([&] { desc.FindList("AFA", "", 4); }).GetCode(), 2005);
  EXPECT_EQ(desc.GetListCount("AFA"), 4);
  // Even the keyed search fails with 10038 naming pfGetAllRec once that entry is null.
  ProcessFunctionLoader().pfGetAllRec = nullptr;
  EXPECT_EQ(Raised([&] { desc.FindList("AFA", "AFA_ID", 0); }).GetArgs(),
            StrVector().Add("pfGetAllRec"));
}

TEST_F(DbDescMoveTest, FindListOrSendsTheKeyListAndKeepsIt) {
  Seed({1, 2, 3, 4});
  // Between BeginKeyList and the search, AddKeyRecord collects key records instead of searching.
  desc.BeginKeyList("AFA");
  SetId(2);
  desc.AddKeyRecord("AFA");
  SetId(4);
  desc.AddKeyRecord("AFA");
  EXPECT_TRUE(desc.IsKeyListMode(0));
  EXPECT_TRUE(desc.FindListOr("AFA", "AFA_ID", 0));
  // Both key records are sent in one block of two AFA record lengths. The results 2 and 4 come
  // back, with the first one in the buffer.
  EXPECT_EQ(S().lastKeys.size(), size_t(2 * testdict::kAfaSize));
  EXPECT_EQ(ListIds(), std::vector<int>({2, 4}));
  EXPECT_EQ(Id(), "2");
  // The search ends key-list mode.
  EXPECT_FALSE(desc.IsKeyListMode(0));
  desc.SetKeyListMode("AFA", true);
  EXPECT_EQ(desc.GetListCount("AFA"), 2);
  desc.SetKeyListMode("AFA", false);
  // CanFindListOr follows whether pfFindListOr is present.
  EXPECT_TRUE(desc.CanFindListOr());
  ProcessFunctionLoader().pfFindListOr = nullptr;
  EXPECT_FALSE(desc.CanFindListOr());
}

TEST_F(DbDescMoveTest, RangeSearchesEmptyTheCurrentListFirst) {
  Seed({1, 2, 3});
  ASSERT_TRUE(desc.FindList("AFA", "", 0));
  SetId(1);
  // The add variant does not keep the earlier list {1,2,3}: the list becomes just the rows greater
  // than 1, positioned at -1.
  EXPECT_TRUE(desc.AddFindGreater("AFA", "AFA_ID"));
  EXPECT_EQ(ListIds(), std::vector<int>({2, 3}));
  EXPECT_EQ(desc.GetListPos("AFA"), -1);
  SetId(1);
  // No row is below 1, so the list ends up empty.
  EXPECT_FALSE(desc.AddFindLess("AFA", "AFA_ID"));
  EXPECT_TRUE(desc.IsListEmpty("AFA"));
  SetId(3);
  EXPECT_TRUE(desc.FindLess("AFA", "AFA_ID", 0));
  EXPECT_EQ(ListIds(), std::vector<int>({1, 2}));
  EXPECT_EQ(Id(), "1");
  // With pfFreePtr null the search raises naming it, after the list is already filled with 1, 2
  // and 3.
  ProcessFunctionLoader().pfFreePtr = nullptr;
  SetId(0);
  EXPECT_EQ(Raised([&] { desc.FindGreater("AFA", "AFA_ID", 0); }).GetArgs(),
            StrVector().Add("pfFreePtr"));
  EXPECT_EQ(desc.GetListCount("AFA"), 3);
  // Nothing could give the block back.
  fakeclient::ReclaimAll();
}

TEST_F(DbDescMoveTest, FindBetweenNeedsTwoBounds) {
  Seed({1, 2, 3, 4});
  SetId(2);
  desc.BeginKeyList("AFA");
  desc.AddKeyRecord("AFA");
  // One key record is not enough for FindBetween, which raises 2039. The key list and key-list
  // mode stay as they were.
  EXPECT_EQ(Raised([&] { desc.FindBetween("AFA", "AFA_ID", 0); }).GetCode(), 2039);
  EXPECT_EQ(desc.GetListCount("AFA"), 1);
  EXPECT_TRUE(desc.IsKeyListMode(0));
  SetId(3);
  desc.AddKeyRecord("AFA");
  // With bounds 2 and 3 the list holds both ends, and key-list mode is off afterwards.
  EXPECT_TRUE(desc.FindBetween("AFA", "AFA_ID", 0));
  EXPECT_EQ(ListIds(), std::vector<int>({2, 3}));
  EXPECT_FALSE(desc.IsKeyListMode(0));
}

TEST_F(DbDescMoveTest, FindNotEqualFiltersInTheClient) {
  S().tables[10000].rows = {Afa(1, "a"), Afa(2, "b"), Afa(3, "A")};
  desc.SetFieldString("AFA", "AFA_NEV", "a");
  // "a" and "A" are treated as equal, so only row 2 differs from "a".
  EXPECT_TRUE(desc.AddFindNotEqual("AFA", "AFA_NEV"));
  EXPECT_EQ(ListIds(), std::vector<int>({2}));
  // The last record examined stays in the buffer.
  EXPECT_EQ(Id(), "3");
  desc.SetFieldString("AFA", "AFA_NEV", "b");
  EXPECT_TRUE(desc.FindNotEqual("AFA", "AFA_NEV", 0));
  EXPECT_EQ(ListIds(), std::vector<int>({1, 3}));
  S().tables[10000].rows = {Afa(5, "x"), Afa(6, "x")};
  desc.SetFieldString("AFA", "AFA_NEV", "X");
  // When every row equals the value, the search still returns true, with an empty list.
  EXPECT_TRUE(desc.FindNotEqual("AFA", "AFA_NEV", 0));
  EXPECT_TRUE(desc.IsListEmpty("AFA"));
  EXPECT_EQ(Raised([&] { desc.FindNotEqual("AFA", "NOPE", 0); }).GetCode(), 2003);
  // A 'd' field has no comparison.
  EXPECT_EQ(Raised([&] { desc.FindNotEqual("AFA", "AFA_D", 0); }).GetCode(), 2006);
}

}  // namespace
