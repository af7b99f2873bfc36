/*
 * Tests MklAfaCorr, which gives work-sheet items holding one of the old rate ids the new rate,
 * unless the item sits on an active bill of its sheet's bill class. The VatServiceTest fixture
 * loads the SQL rows built here, connects, and provides correction_ and map_. Build wraps the
 * process's pfFindRec with a counting hook so the tests can see how often the bill table is read,
 * and TearDown restores the real function. BaseRows lays out one item per case, and kMoved holds
 * the afa_id every item should end with after a run that moves old ids 5 and 6 to 9.
 */
#include "Utils/Pelvaro/MklAfaCorr.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "QesCliStl/DbDescMap.h"
#include "tests/Pelvaro/VatServiceFixture.h"

namespace {

using vattest::Catch;
using vattest::Column;
using vattest::Raised;

// The module name that raised errors must carry; the backslashes are escaped.
const char kModule[] = "Utils\\Pelvaro\\mklafacorr";

// Finds on the bill table (BILL has database id 4, bill is its first table).
int& BillReads() {
  // Function-local statics, because CountingFindRec is installed as a plain function pointer and
  // can reach no captured state.
  static int reads = 0;
  return reads;
}
PfFindRec& RealFindRec() {
  static PfFindRec real = nullptr;
  return real;
}
int CountingFindRec(int handler, int dbid, int tableId, int recLen, void** rec) {
  // Only bill-table finds are counted. Every call, counted or not, is forwarded to the saved real
  // function, so the results are unchanged.
  if (dbid == 4 && tableId == 10000) ++BillReads();
  return RealFindRec()(handler, dbid, tableId, recLen, rec);
}

// A deleted item has MUT_Torolt written as 01 and a live one as 00. mtt_id is always 7.
std::string Item(int id, int sheet, int rate, bool deleted = false) {
  return "insert into WORK.munkatetel(mut_id,ml_id,mtt_id,afa_id,MUT_Nev,MUT_Torolt) values(" +
         std::to_string(id) + ", " + std::to_string(sheet) + ", 7, " + std::to_string(rate) +
         ", 't', " + (deleted ? "01" : "00") + ");\n";
}
std::string Bill(int id, int billClass, int type) {
  return "insert into BILL.bill(BIL_ID,BLC_ID,BLT_ID,BIL_Szam) values(" + std::to_string(id) +
         ", " + std::to_string(billClass) + ", " + std::to_string(type) + ", 'b');\n";
}
// Bill items with source table 7 point at an item by its id. storned and storno default to -1 when
// the item has no such link.
std::string BillItem(int id, int bill, int sourceTable, int sourceId, int storned = -1,
                     int storno = -1) {
  return "insert into "
         "BILL.billitem(BLI_ID,BIL_ID,BLI_SOURCETABLE,BLI_SOURCEID,BLI_STORNEDID,BLI_STORNOID) "
         "values(" +
         std::to_string(id) + ", " + std::to_string(bill) + ", " + std::to_string(sourceTable) +
         ", " + std::to_string(sourceId) + ", " + std::to_string(storned) + ", " +
         std::to_string(storno) + ");\n";
}

// Sheet 1 counts bills of class 1, sheet 2 those of class 2. Bill 1 and 7
// are active bills of class 1, 2 to 5 are of the types that are not active
// bills, 6 is an active bill of class 2.
std::string BaseRows() {
  // Two sheets are mapped to classes 1 and 2, then seven bills, then items and bill items in the
  // cases noted beside them.
  return "insert into WORK.munkalap(ml_id,ML_Szam,BLC_ID) values(1, 'ML1', 1);\n"
         "insert into WORK.munkalap(ml_id,ML_Szam,BLC_ID) values(2, 'ML2', 2);\n" +
         Bill(1, 1, 1) + Bill(2, 1, 14) + Bill(3, 1, 10) + Bill(4, 1, 15) + Bill(5, 1, 18) +
         Bill(6, 2, 1) + Bill(7, 1, 3) + Item(1, 1, 5) +
         BillItem(1, 1, 7, 1) +                         // on an active bill
         Item(2, 1, 5, true) +                          // deleted
         Item(3, 1, 2) +                                // another rate
         Item(4, 1, 5) + BillItem(14, 1, 8, 4) +        // no bill item of its source
         Item(5, 1, 5) + BillItem(2, 1, 7, 5, 3, -1) +  // storno only
         Item(6, 1, 6) + BillItem(3, 2, 7, 6) + BillItem(4, 3, 7, 6) +  // inactive types only
         BillItem(5, 4, 7, 6) + BillItem(6, 5, 7, 6) +                  //
         Item(7, 1, 5) + BillItem(7, 6, 7, 7) +                         // a bill of another class
         Item(8, 2, 5) + BillItem(8, 6, 7, 8) +  // active for its sheet's class
         Item(9, 2, 5) + BillItem(9, 1, 7, 9) +  // class 1 does not count on sheet 2
         Item(10, 1, 5) + BillItem(10, 1, 7, 10) + BillItem(11, 7, 7, 10) +  // two active bills
         Item(11, 1, 6) + BillItem(12, 1, 7, 11, -1, 5) + BillItem(13, 2, 7, 11);
}

// Only items 1, 8 and 10 keep rate 5, because each is on an active bill of its sheet's class. Item
// 2 keeps 5 because it is deleted, and item 3 keeps 2 because 2 is not an old id. Every other item
// gets 9.
const Column kMoved = {{1, "5"}, {2, "5"}, {3, "2"}, {4, "9"},  {5, "9"}, {6, "9"},
                       {7, "9"}, {8, "5"}, {9, "9"}, {10, "5"}, {11, "9"}};

class MklAfaCorrTest : public vattest::VatServiceTest {
 protected:
  // The real pointer is put back only if Build swapped it, and is then cleared so the next test
  // starts without a saved function.
  void TearDown() override {
    if (RealFindRec()) ProcessFunctionLoader().pfFindRec = RealFindRec();
    RealFindRec() = nullptr;
    VatServiceTest::TearDown();
  }

  // The hook goes in after Connect, and the counter is zeroed last, so only reads made by the
  // test's own calls count.
  void Build(const std::string& extra = std::string()) {
    Load(BaseRows() + extra);
    Connect();
    FunctionLoader& f = ProcessFunctionLoader();
    RealFindRec() = f.pfFindRec;
    f.pfFindRec = CountingFindRec;
    BillReads() = 0;
  }

  Column Items() { return Values("WORK", "munkatetel", "afa_id"); }
};

TEST_F(MklAfaCorrTest, ItemsOnNoActiveBillOfTheirSheetsClassGetTheNewRate) {
  Build();
  EXPECT_EQ(0, correction_->Run(*map_, {5, 6}, 9, false));
  EXPECT_EQ(kMoved, Items());
}

// The first Run reads each of the seven bills once. A second Run on the same correction_ adds no
// reads, so bills met in an earlier Run are not read again.
TEST_F(MklAfaCorrTest, EachBillIsReadOncePerRun) {
  Build();
  correction_->Run(*map_, {5, 6}, 9, false);
  EXPECT_EQ(7, BillReads());
  // Items 1, 8 and 10 are still on their bills; the bills are known now.
  EXPECT_EQ(0, correction_->Run(*map_, {5}, 9, false));
  // Moving only id 5 again changes nothing, since the earlier Run already moved every item that
  // was due.
  EXPECT_EQ(7, BillReads());
  EXPECT_EQ(kMoved, Items());
}

TEST_F(MklAfaCorrTest, NoOldIdsChangeNothing) {
  Build();
  const Column before = Items();
  // With no old ids, no item is touched and no bill is read at all.
  EXPECT_EQ(0, correction_->Run(*map_, {}, 9, false));
  EXPECT_EQ(before, Items());
  EXPECT_EQ(0, BillReads());
}

// Open must come before FindActiveBill. The arguments are the bill class, the source table and the
// source id, and the result is the bill id or -1. Item 10 sits on bills 1 and 7 through bill items
// 10 and 11; the higher-numbered bill item wins, so the answer is 7.
TEST_F(MklAfaCorrTest, TheNewestActiveBillItemDecides) {
  Build();
  correction_->Open(*map_);
  EXPECT_EQ(7, correction_->FindActiveBill(1, 7, 10));
  EXPECT_EQ(1, correction_->FindActiveBill(1, 7, 1));
  EXPECT_EQ(-1, correction_->FindActiveBill(1, 7, 6));
  EXPECT_EQ(-1, correction_->FindActiveBill(1, 7, 5));
  EXPECT_EQ(-1, correction_->FindActiveBill(1, 7, 4));
  EXPECT_EQ(6, correction_->FindActiveBill(2, 7, 8));
  EXPECT_EQ(-1, correction_->FindActiveBill(2, 7, 9));
}

TEST_F(MklAfaCorrTest, AMissingWorkSheetStopsTheRunUnlessSkipped) {
  // Item 12 names sheet 3, which has no munkalap row. The run raises code -1 with ML_ID and 3 as
  // its arguments.
  Build(Item(12, 3, 5));
  const Raised r = Catch([&] { correction_->Run(*map_, {5, 6}, 9, false); });
  EXPECT_EQ(-1, r.code);
  EXPECT_EQ(kModule, r.module);
  EXPECT_EQ(std::vector<std::string>({"ML_ID", "3"}), r.args);
  // The same failure is raised again to read its text, which must start with missing-mkl.
  const QesExceptBase e = ::Raised<QesExceptBase>([&] {
    correction_->Run(*map_, {5, 6}, 9, false);
  });
  // rfind starting at position 0 is a prefix test.
  EXPECT_EQ(0, std::string(e.what()).rfind("missing-mkl", 0)) << e.what();

  EXPECT_EQ(0, correction_->Run(*map_, {5, 6}, 9, true));
  Column want = kMoved;
  // With skipping on, item 12 is left alone, still at 5, and the rest move as usual.
  want[12] = "5";
  EXPECT_EQ(want, Items());
}

TEST_F(MklAfaCorrTest, AMissingBillStopsTheRunUnlessSkipped) {
  // Bill item 15 points at bill 99, which has no row, so the run raises 10002 and names that id.
  Build(Item(12, 1, 5) + BillItem(15, 99, 7, 12));
  const Raised r = Catch([&] { correction_->Run(*map_, {5, 6}, 9, false); });
  EXPECT_EQ(10002, r.code);
  EXPECT_EQ(kModule, r.module);
  EXPECT_EQ(std::vector<std::string>({"missing-bill BIL_ID", "99"}), r.args);

  EXPECT_EQ(0, correction_->Run(*map_, {5, 6}, 9, true));
  Column want = kMoved;
  want[12] = "5";
  EXPECT_EQ(want, Items());
}

TEST_F(MklAfaCorrTest, MissingDatabasesRaise2000) {
  Build();
  for (const char* name : {"BILL", "WORK"}) {
    // A copy of the map with one database removed; missing either BILL or WORK raises 2000.
    DbDescMap partial(*map_);
    ASSERT_TRUE(partial.Remove(name));
    const Raised r = Catch([&] { correction_->Run(partial, {5}, 9, false); });
    EXPECT_EQ(2000, r.code) << name;
  }
}

// Both predicates are static and are checked over every type from -1 to 20.
TEST(MklAfaCorrTypes, TypesThatAreNoActiveBill) {
  for (int type = -1; type <= 20; ++type) {
    EXPECT_EQ(type == 10 || type == 18, MklAfaCorr::IsBillType10or18(type)) << type;
    EXPECT_EQ(type == 14 || type == 15, MklAfaCorr::IsBillType14or15(type)) << type;
  }
}

}  // namespace
