/*
 * Tests how RdmBookmark copies share one server bookmark, and how RdmCursor handles the current
 * key, by counting the commands the fake server logs in S().calls. A bookmark and all its copies
 * share the id the fake hands out (500). Only the last holder to be destroyed sends a drop, a
 * failed create sends none, and Set lets go of the bookmark. The cursor tests check that Move puts
 * the table's current key back after a step, at the end of the rows (10002), and when an error is
 * thrown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "QesCliStl/RdmBookmark.h"
#include "QesCliStl/RdmCursor.h"
#include "QesCliStl/RdmTable.h"
#include "dbdesc_fake/Fixture.h"

namespace {

using fakeclient::S;

class RdmBookmarkTest : public DbDescServerTest {
 protected:
  // Counts only the exact drop command for id 500, so drops of other ids are not counted.
  int Drops() { return int(std::count(S().calls.begin(), S().calls.end(), "BookmarkDrop 500")); }
};

TEST_F(RdmBookmarkTest, LastHolderDropsOnce) {
  // Every order of destroying the original and two copies.
  const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) {
    S().calls.clear();
    // std::optional lets each holder be destroyed at a chosen moment through reset.
    std::optional<RdmBookmark> b[3];
    b[0].emplace(&desc, "AFA");
    ASSERT_EQ(b[0]->Create(), 0);
    EXPECT_EQ(b[0]->GetId(), 500);
    b[1].emplace(*b[0]);
    // The third holder is default-built and then assigned, so copy assignment is covered as well
    // as copy construction.
    b[2].emplace();
    *b[2] = *b[1];
    EXPECT_EQ(b[2]->GetTableName(), "AFA");
    for (int i = 0; i < 3; ++i) {
      // Checked before each reset, so a drop sent before the last holder goes is caught.
      EXPECT_EQ(Drops(), 0);
      b[order[i]].reset();
    }
    EXPECT_EQ(Drops(), 1);
  }
}

// A forced 10005 makes the create fail; Create returns the code instead of throwing, and neither
// the failed bookmark nor its copy sends a drop.
TEST_F(RdmBookmarkTest, FailedCreateDropsNothing) {
  S().forced["BookmarkCreate"] = 10005;
  {
    RdmBookmark b(&desc, "AFA");
    EXPECT_EQ(b.Create(), 10005);
    RdmBookmark copy(b);
  }
  EXPECT_EQ(std::count_if(S().calls.begin(), S().calls.end(),
                          [](const std::string& c) { return c.rfind("BookmarkDrop", 0) == 0; }),
            0);
}

// A copy made before Create still sees the id that the later Create gets, and one drop follows
// when the last of the two goes.
TEST_F(RdmBookmarkTest, UncreatedCopiesShareTheLaterCreate) {
  std::optional<RdmBookmark> a(std::in_place, &desc, "AFA");
  std::optional<RdmBookmark> b(std::in_place, *a);
  ASSERT_EQ(b->Create(), 0);
  EXPECT_EQ(a->GetId(), 500);
  b.reset();
  EXPECT_EQ(Drops(), 0);
  a.reset();
  EXPECT_EQ(Drops(), 1);
}

// Operations on a bookmark that has not been created return 2034; creating on the server without a
// descriptor raises 2011 with no arguments.
TEST_F(RdmBookmarkTest, OperationsAndErrors) {
  RdmBookmark none;
  EXPECT_EQ(none.Operation1(), 2034);
  EXPECT_EQ(none.GetId(), -1);
  int id = 0;
  DbDescError e = Raised([&] { none.CreateOnServer(&id); });
  EXPECT_EQ(e.GetCode(), 2011);
  EXPECT_EQ(e.GetArgs().size(), 0u);

  RdmTable view(&desc, "AFA");
  RdmBookmark b(view);
  EXPECT_EQ(b.Operation0(), 2034);
  ASSERT_EQ(b.Create(), 0);
  // Forced errors are keyed by command, bookmark id and operation number, so only Operation1
  // fails.
  S().forced["BookmarkOperation 500 1"] = 10007;
  EXPECT_EQ(b.Operation1(), 10007);
  EXPECT_EQ(b.Operation0(), 0);
}

TEST_F(RdmBookmarkTest, AnObjectNeverGivenADatabaseHasNothingToCreate) {
  RdmCursor cursor;
  DbDescError e = Raised([&] { cursor.Create(); });
  EXPECT_EQ(e.GetCode(), 2011);
  EXPECT_EQ(e.GetArgs().size(), 0u);
  RdmBookmark bookmark;
  EXPECT_EQ(Raised([&] { bookmark.Create(); }).GetCode(), 2011);
  EXPECT_EQ(bookmark.GetId(), -1);
}

// Assigning a holder to itself, and assigning to a copy, must not add holders that drop twice: the
// block ends with exactly one drop.
TEST_F(RdmBookmarkTest, SelfAssignmentAndReuse) {
  {
    RdmBookmark b(&desc, "AFA");
    ASSERT_EQ(b.Create(), 0);
    RdmBookmark& same = b;
    b = same;
    RdmBookmark copy(b);
    copy = b;
  }
  EXPECT_EQ(Drops(), 1);
  RdmBookmark b(&desc, "AFA");
  ASSERT_EQ(b.Create(), 0);
  // Setting the object again lets go of the created bookmark.
  b.Set(&desc, "NOKEY");
  EXPECT_EQ(Drops(), 2);
  EXPECT_EQ(b.GetId(), -1);
  EXPECT_EQ(b.Release(), 0);
}

// Rows 1 and 2 are seeded and AFA_TOROLT is the current key, while the cursor walks by AFA_ID.
// Move(0) lands on 1, Move(2) on 2, and a further Move(2) returns 10002.
TEST_F(RdmBookmarkTest, CursorMoveRestoresTheKey) {
  Seed({1, 2});
  desc.DefineKey("AFA", "AFA_TOROLT");
  RdmCursor cursor(&desc, "AFA", "AFA_ID");
  EXPECT_EQ(cursor.Create(), 0);
  EXPECT_EQ(cursor.Move(0), 0);
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_ID"), "1");
  EXPECT_EQ(cursor.Move(2), 0);
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_ID"), "2");
  EXPECT_EQ(desc.GetCurrentKey("AFA"), "AFA_TOROLT");
  EXPECT_EQ(cursor.Move(2), 10002);
  EXPECT_EQ(desc.GetCurrentKey("AFA"), "AFA_TOROLT");
  // A forced NextRec error is thrown rather than returned, and the key is still put back.
  S().forced["NextRec"] = 10005;
  EXPECT_THROW(cursor.Move(2), DbDescError);
  EXPECT_EQ(desc.GetCurrentKey("AFA"), "AFA_TOROLT");

  // A copy keeps the cursor's key name.
  RdmCursor copy(cursor);
  EXPECT_EQ(copy.GetKey(), "AFA_ID");
  RdmCursor none;
  EXPECT_EQ(Raised([&] { none.Move(0); }).GetCode(), 2011);
}

}  // namespace
