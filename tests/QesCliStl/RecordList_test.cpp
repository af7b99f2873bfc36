#include "QesCliStl/RecordList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int kLength = 8;
const int kLarge = 64 * 1024;  // records in a block the list keeps as it came

std::vector<void*>& Freed() {
  static std::vector<void*> freed;
  return freed;
}

int FreeBlock(void* block) {
  Freed().push_back(block);
  std::free(block);
  return 0;
}

// A malloc'ed block of count records, record i filled with the byte i % 251.
void* MakeBlock(int count) {
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size_t(count) * kLength));
  for (int i = 0; i < count; ++i) std::memset(block + size_t(i) * kLength, i % 251, kLength);
  return block;
}

int First(const RecordList& list, int index) { return list.Record(index)[0]; }

class RecordListTest : public ::testing::Test {
 protected:
  void SetUp() override { Freed().clear(); }
};

TEST_F(RecordListTest, ALargeBlockIsKeptAndGivenBackOnce) {
  void* block = MakeBlock(kLarge);
  {
    RecordList list(kLength);
    ASSERT_TRUE(list.Take(block, kLarge * kLength, FreeBlock));
    EXPECT_EQ(list.Data(), block);  // no copy
    EXPECT_EQ(list.Count(), kLarge);
    EXPECT_EQ(list.position, 0);
    RecordList copy(list);  // a copy has bytes of its own
    EXPECT_NE(copy.Data(), block);
    EXPECT_EQ(First(copy, 300), 300 % 251);
    ASSERT_TRUE(list.Remove(1));
    EXPECT_EQ(list.Count(), kLarge - 1);
    EXPECT_EQ(First(list, 1), 2);
    EXPECT_EQ(First(copy, 1), 1);
    RecordList moved(std::move(list));
    EXPECT_TRUE(Freed().empty());
    moved.Reorder({2, 0});                            // the records past the order stay in place
    EXPECT_EQ(Freed(), std::vector<void*>({block}));  // the sorted bytes are the list's own
    EXPECT_EQ(moved.Count(), kLarge - 1);
    EXPECT_EQ(First(moved, 0), 3);
    EXPECT_EQ(First(moved, 1), 0);
  }
  EXPECT_EQ(Freed().size(), 1u);
}

TEST_F(RecordListTest, EveryChangeOfAKeptBlockGivesItBack) {
  struct Case {
    const char* what;
    void (*change)(RecordList&);
    int count;  // records afterwards
  } cases[] = {
      {"Set", [](RecordList& l) { l.Set("abcdefgh", kLength); }, 1},
      {"Clear", [](RecordList& l) { l.Clear(); }, 0},
      {"Append", [](RecordList& l) { l.Append("abcdefgh", kLength); }, kLarge + 1},
      {"assignment", [](RecordList& l) { l = RecordList(kLength); }, 0},
  };
  for (const Case& c : cases) {
    Freed().clear();
    void* block = MakeBlock(kLarge);
    RecordList list(kLength);
    ASSERT_TRUE(list.Take(block, kLarge * kLength, FreeBlock));
    c.change(list);
    EXPECT_EQ(Freed(), std::vector<void*>({block})) << c.what;
    EXPECT_EQ(list.Count(), c.count) << c.what;
    if (c.count > 1) {
      EXPECT_EQ(First(list, c.count - 2), (c.count - 2) % 251) << c.what;
    }
  }
}

TEST_F(RecordListTest, ASmallBlockIsCopiedAndStaysTheCallers) {
  void* block = MakeBlock(3);
  {
    RecordList list(kLength);
    EXPECT_FALSE(list.Take(block, 3 * kLength, FreeBlock));
    EXPECT_NE(list.Data(), block);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(First(list, 2), 2);
    // Without a way to give it back a large block is copied too.
    void* large = MakeBlock(kLarge);
    EXPECT_FALSE(list.Take(large, kLarge * kLength, nullptr));
    EXPECT_EQ(list.Count(), kLarge);
    std::free(large);
  }
  EXPECT_TRUE(Freed().empty());
  std::free(block);
}

}  // namespace
