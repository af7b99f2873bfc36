// A whole-table list through the real library, as the client classes hold it.

#include "QesCliStl/RecordList.h"
#include "tests/Server/qesdbcli/LibraryFixture.h"

using namespace qesdbtest;

TEST_F(LibraryTest, AClientListKeepsTheLibrarysBlockOfALargeTable) {
  int h = Open();
  ASSERT_EQ(0, L().pfBeginTransaction(h, "fill", 0, 0));
  const int count = 300 * 1024 / ItemSize() + 1;  // more than the list copies
  for (int id = 6; id <= count; ++id) {
    std::string image = ItemImage({id, "tomeges", 0, 0, 0.0, 0.0f, 'A', ""});
    ASSERT_EQ(0, Find(L().pfNewRec, h, image));
  }
  ASSERT_EQ(0, L().pfEndTransaction(h, true));
  int size = 0;
  void* block = nullptr;
  ASSERT_EQ(0, L().pfGetAllRec(h, kTestDb, kItemTable, &size, &block));
  RecordList list(ItemSize());
  // Kept as it came: the library stays loaded for its FreePtr until the
  // list gives the block back.
  ASSERT_TRUE(list.Take(block, size, L().pfFreePtr));
  EXPECT_EQ(block, list.Data());
  ASSERT_EQ(count, list.Count());
  EXPECT_EQ(count, ItemId(list.Record(count - 1)));
  EXPECT_EQ(1, ItemId(list.Record(0)));
}
