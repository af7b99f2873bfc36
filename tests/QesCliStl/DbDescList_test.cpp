/*
 * Tests DbDesc's in-memory record lists on the DbDescServerTest fixture and its fake client, using
 * AFA and other tables of the test dictionary. The List helpers hand DbDesc one block of
 * concatenated AFA rows. The tests then cover key lists, updates and removals at the list
 * position, searches, sorting and aggregates, and finally server counts, ids and key metadata.
 * Most checks read the list back through ListIds and the record buffer through Id, so each step
 * shows both what the list holds and which record the buffer shows.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "dbdesc_fake/Fixture.h"

namespace {

using fakeclient::S;

class DbDescListTest : public DbDescServerTest {
 protected:
  // Rows are laid end to end in one byte block, the form SetList takes. The id overload names each
  // row "n" followed by its id.
  void List(const std::vector<fakeclient::Bytes>& rows) {
    std::vector<uint8_t> block;
    for (const auto& r : rows) block.insert(block.end(), r.begin(), r.end());
    desc.SetList("AFA", block.data(), int(block.size()));
  }
  void List(std::initializer_list<int> ids) {
    std::vector<fakeclient::Bytes> rows;
    for (int id : ids) rows.push_back(Afa(id, "n" + std::to_string(id)));
    List(rows);
  }
};

TEST_F(DbDescListTest, KeyRecordsGoToTheCurrentList) {
  SetId(1);
  // Outside key-list mode, AddKeyRecord puts the buffer's record, id 1, on the ordinary list.
  // BeginKeyList matches the table name without regard to case and switches to an empty key list.
  // AddKeyValues then adds one record per value.
  desc.AddKeyRecord("AFA");
  EXPECT_FALSE(desc.IsKeyListMode(0));
  EXPECT_EQ(ListIds(), std::vector<int>({1}));
  desc.BeginKeyList("afa");
  EXPECT_TRUE(desc.IsListEmpty("AFA"));
  EXPECT_TRUE(desc.AddKeyValues("AFA", "AFA_ID", StrVector().Add("4").Add("5").Add("6")));
  EXPECT_EQ(ListIds(), std::vector<int>({4, 5, 6}));
  // Zero except in the field.
  const RecordList& keys = desc.GetRecordList(0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys.Record(2)) + 4, testdict::kAfaSize - 4),
            std::string(testdict::kAfaSize - 4, '\0'));
  // An empty value vector adds nothing and reports false, and an unknown field raises 2003. A
  // 31-character name raises 2040 without adding even the valid "a", so the count stays 3.
  EXPECT_FALSE(desc.AddKeyValues("AFA", "AFA_ID", StrVector()));
  EXPECT_EQ(Raised([&] { desc.AddKeyValues("AFA", "NOPE", StrVector().Add("1")); }).GetCode(),
            2003);
  EXPECT_EQ(Raised([&] {
              desc.AddKeyValues("AFA", "AFA_NEV", StrVector().Add("a").Add(std::string(31, 'x')));
            }).GetCode(),
            2040);
  EXPECT_EQ(desc.GetListCount("AFA"), 3);
  // Leaving key-list mode brings back the ordinary list, which still holds record 1.
  desc.SetKeyListMode("AFA", false);
  EXPECT_EQ(ListIds(), std::vector<int>({1}));
}

TEST_F(DbDescListTest, KeyValueColumnsMustHaveOneLength) {
  desc.BeginKeyList("BILLITEM");
  std::map<std::string, StrVector> columns;
  columns["BLI_SOURCETABLE"] = StrVector().Add("1").Add("2");
  columns["BLI_SOURCEID"] = StrVector().Add("7").Add("8").Add("9");
  // Column lengths 2 and 3 differ, so nothing is added. With matching lengths each index forms one
  // record, so position 1 shows the second value of every column.
  EXPECT_FALSE(desc.AddKeyValues("BILLITEM", columns));
  EXPECT_TRUE(desc.IsListEmpty("BILLITEM"));
  columns["BLI_SOURCEID"] = StrVector().Add("7").Add("8");
  EXPECT_TRUE(desc.AddKeyValues("BILLITEM", columns));
  ASSERT_EQ(desc.GetListCount("BILLITEM"), 2);
  ASSERT_TRUE(desc.SetListPos("BILLITEM", 1));
  EXPECT_EQ(desc.GetFieldString("BILLITEM", "BLI_SOURCETABLE"), "2");
  EXPECT_EQ(desc.GetFieldString("BILLITEM", "BLI_SOURCEID"), "8");
  EXPECT_FALSE(desc.AddKeyValues("BILLITEM", std::map<std::string, StrVector>()));
  columns["NOPE"] = StrVector().Add("1").Add("2");
  EXPECT_EQ(Raised([&] { desc.AddKeyValues("BILLITEM", columns); }).GetCode(), 2003);
}

TEST_F(DbDescListTest, UpdateListRecordNeedsAPosition) {
  List({1, 2});
  SetId(9);
  // After SetList the position is 0, so the buffer's record 9 replaces record 1. With no position,
  // false reports false and true raises 10002, and the list stays as it was.
  EXPECT_TRUE(desc.UpdateListRecord("AFA", true));
  EXPECT_EQ(ListIds(), std::vector<int>({9, 2}));
  desc.SetListPos("AFA", -1);
  EXPECT_FALSE(desc.UpdateListRecord("AFA", false));
  EXPECT_EQ(Raised([&] { desc.UpdateListRecord("AFA", true); }).GetCode(), 10002);
  EXPECT_EQ(ListIds(), std::vector<int>({9, 2}));
}

// Position and buffer after a removal, by where the position stood.
TEST_F(DbDescListTest, RemoveFromListFollowsThePosition) {
  struct Case {
    int count, pos, index;
    std::vector<int> left;
    int newPos;
    const char* buffer;  // "" when cleared, "same" when unchanged
  } cases[] = {
      {3, 2, 2, {1, 2}, 1, "2"},    {4, 2, 0, {2, 3, 4}, 1, "same"},
      {1, 0, 0, {}, 0, ""},         {3, 1, 1, {1, 3}, 1, "3"},
      {3, 0, 2, {1, 2}, 0, "same"}, {2, 4, 0, {2}, 1, "same"},
      {3, 3, 1, {1, 3}, 2, "same"}, {1, 3, 0, {}, 0, ""},
      {1, -1, 0, {}, -1, ""},
  };
  // Trace {3, 1, 1}: the removed record stood at the position, which keeps its number and now
  // shows record 3. Removing the last record at the position, as in {3, 2, 2}, moves the position
  // back to 1. A removal before the position, as in {4, 2, 0}, lowers it by one, and a removal
  // after it leaves it alone. A position at or past the end becomes the new count, -1 stays -1,
  // and an emptied list clears the buffer.
  for (const Case& c : cases) {
    std::vector<fakeclient::Bytes> rows;
    for (int i = 1; i <= c.count; ++i) rows.push_back(Afa(i));
    List(rows);
    desc.GetRecordList(0).position = c.pos;
    // Id 77 marks the buffer before each removal, so "same" means the removal did not reload it.
    SetId(77);
    ASSERT_TRUE(desc.RemoveFromList("AFA", c.index)) << c.count << " " << c.pos;
    EXPECT_EQ(ListIds(), c.left) << c.count << " " << c.pos;
    EXPECT_EQ(desc.GetListPos("AFA"), c.newPos) << c.count << " " << c.pos;
    const std::string buffer = c.buffer;
    if (buffer.empty()) {
      EXPECT_TRUE(BufferIsZero());
    } else {
      EXPECT_EQ(Id(), buffer == "same" ? "77" : buffer) << c.count << " " << c.pos;
    }
  }
  // Indexes out of range, and any index on the emptied list, report false. RemoveCurrentFromList
  // removes at the position, here 0.
  EXPECT_FALSE(desc.RemoveFromList("AFA", -1));
  EXPECT_FALSE(desc.RemoveFromList("AFA", 0));
  List({1, 2});
  EXPECT_FALSE(desc.RemoveFromList("AFA", 2));
  EXPECT_TRUE(desc.RemoveCurrentFromList("AFA"));
  EXPECT_EQ(ListIds(), std::vector<int>({2}));
}

TEST_F(DbDescListTest, IndexInListComparesByTypeLetter) {
  std::vector<fakeclient::Bytes> rows = {Afa(1, "alma", 5), Afa(2, "Körte", 6), Afa(3, "ALMA", 6)};
  List(rows);
  // The text field matches without regard to case, from the start index onward, so "alma" from 1
  // finds "ALMA" at 2. The id text " 2" is read as a number, so its leading blank does not matter.
  EXPECT_EQ(desc.IndexInList("AFA", "AFA_NEV", "ALMA", 0), 0);
  EXPECT_EQ(desc.IndexInList("AFA", "AFA_NEV", "alma", 1), 2);
  EXPECT_EQ(desc.IndexInList("AFA", "AFA_ID", " 2", 0), 1);
  // The buffer shows the current record again.
  EXPECT_EQ(Id(), "1");
  // With pairs, all must match in one record: "alma" with AFA_S 6 is record 3 at index 2. An empty
  // vector returns the start index, and a start of -1 or past the end returns -1.
  EXPECT_EQ(desc.IndexInList("AFA", {{"AFA_NEV", "alma"}, {"AFA_S", "6"}}, 0), 2);
  // Each pair matches some record, never both in one.
  EXPECT_EQ(desc.IndexInList("AFA", {{"AFA_NEV", "körte"}, {"AFA_S", "5"}}, 0), -1);
  EXPECT_EQ(desc.IndexInList("AFA", std::vector<std::pair<std::string, std::string>>(), 1), 1);
  EXPECT_EQ(desc.IndexInList("AFA", "AFA_ID", "1", -1), -1);
  EXPECT_EQ(desc.IndexInList("AFA", "AFA_ID", "1", 3), -1);
  EXPECT_EQ(Raised([&] { desc.IndexInList("AFA", "NOPE", "1", 0); }).GetCode(), 2003);
  // Without a position, the buffer afterwards shows record 3, the last in the list. FindInList
  // moves the position to the match it finds.
  desc.SetListPos("AFA", -1);
  EXPECT_EQ(desc.IndexInList("AFA", "AFA_ID", "9", 0), -1);
  EXPECT_EQ(Id(), "3");
  EXPECT_TRUE(desc.FindInList("AFA", "AFA_ID", "2", 0));
  EXPECT_EQ(desc.GetListPos("AFA"), 1);
  EXPECT_FALSE(desc.FindInList("AFA", {{"AFA_ID", "9"}}, 0));
}

TEST_F(DbDescListTest, RemoveMatchesFromTheList) {
  std::vector<fakeclient::Bytes> rows = {Afa(1, "", 5), Afa(2, "", 6), Afa(3, "", 5),
                                         Afa(4, "", 5)};
  List(rows);
  // From index 1, the first AFA_S of 5 is record 3 at index 2, and that index is returned; no
  // match returns -1. RemoveAllFromList from 0 then drops records 1 and 4.
  EXPECT_EQ(desc.RemoveFirstFromList("AFA", "AFA_S", "5", 1), 2);
  EXPECT_EQ(ListIds(), std::vector<int>({1, 2, 4}));
  EXPECT_EQ(desc.RemoveFirstFromList("AFA", "AFA_S", "7", 0), -1);
  desc.RemoveAllFromList("AFA", "AFA_S", "5", 0);
  EXPECT_EQ(ListIds(), std::vector<int>({2}));
}

TEST_F(DbDescListTest, SortListIsStableAndRemembersItsField) {
  std::vector<fakeclient::Bytes> rows = {Afa(1, "", 2), Afa(2, "", 1), Afa(3, "", 2)};
  List(rows);
  // The ascending sort is stable: ids 1 and 3 share AFA_S 2 and keep their order, giving 2, 1, 3.
  // The field name is remembered uppercased.
  desc.SortList("AFA", "afa_s", false);
  EXPECT_EQ(ListIds(), std::vector<int>({2, 1, 3}));
  EXPECT_EQ(desc.GetSortField("afa"), "AFA_S");
  // The position kept its number and the buffer shows the record now there.
  EXPECT_EQ(Id(), "2");
  // An empty field reuses the remembered AFA_S. Descending here gives 3, 1, 2, the ascending order
  // reversed, where a stable descending sort would give 1, 3, 2.
  desc.SortList("AFA", "", true);
  EXPECT_EQ(ListIds(), std::vector<int>({3, 1, 2}));
  // An unknown field raises 2003 and leaves both the order and the remembered field alone. A new
  // SetList forgets the field.
  EXPECT_EQ(Raised([&] { desc.SortList("AFA", "NOPE", false); }).GetCode(), 2003);
  EXPECT_EQ(ListIds(), std::vector<int>({3, 1, 2}));
  EXPECT_EQ(desc.GetSortField("AFA"), "AFA_S");
  // Unsigned shorts order by their unsigned value.
  DbDesc& d = desc;
  std::vector<fakeclient::Bytes> big = {Afa(1), Afa(2)};
  List(big);
  EXPECT_EQ(desc.GetSortField("AFA"), "");
  d.SetListPos("AFA", 0);
  // Records 1 and 2 get AFA_US 40000 and 1 through the buffer and UpdateListRecord at each
  // position. Read unsigned, 40000 sorts after 1.
  d.SetFieldString("AFA", "AFA_US", "40000");
  d.UpdateListRecord("AFA", true);
  d.SetListPos("AFA", 1);
  d.SetFieldString("AFA", "AFA_US", "1");
  d.UpdateListRecord("AFA", true);
  desc.SortList("AFA", "AFA_US", false);
  EXPECT_EQ(ListIds(), std::vector<int>({2, 1}));
  EXPECT_EQ(Raised([&] { desc.SortList("AFA", "AFA_D", false); }).GetCode(), 2006);
  // The error carries the table name uppercased.
  EXPECT_EQ(Raised([&] { desc.GetSortField("nope"); }).GetArgs(), StrVector().Add("NOPE"));
}

TEST_F(DbDescListTest, AggregatesOverTheList) {
  std::vector<fakeclient::Bytes> rows = {Afa(1, "b", 1), Afa(2, "c", 2), Afa(3, "a", -4)};
  List(rows);
  // Operations by number: 0 counts (with "*" only), 1 sums, 2 averages, 3 takes the maximum and 4
  // the minimum. With AFA_S values 1, 2 and -4 the sum is -1, and the maximum of a text field
  // compares as text, giving "c". Summing text raises 2006, operation 5 raises 2007, and "*" with
  // anything but counting raises 2003.
  EXPECT_EQ(desc.Aggregate("AFA", "*", 0), "3");
  EXPECT_EQ(desc.Aggregate("AFA", "AFA_S", 1), "-1");
  EXPECT_EQ(desc.Aggregate("AFA", "AFA_ID", 2), "2");
  EXPECT_EQ(desc.Aggregate("AFA", "AFA_S", 3), "2");
  EXPECT_EQ(desc.Aggregate("AFA", "AFA_S", 4), "-4");
  EXPECT_EQ(desc.Aggregate("AFA", "AFA_NEV", 3), "c");
  EXPECT_EQ(Raised([&] { desc.Aggregate("AFA", "AFA_NEV", 1); }).GetCode(), 2006);
  EXPECT_EQ(Raised([&] { desc.Aggregate("AFA", "AFA_S", 5); }).GetCode(), 2007);
  EXPECT_EQ(Raised([&] { desc.Aggregate("AFA", "*", 1); }).GetCode(), 2003);
  List({1, 2});
  // Averages keep their fraction, (1 + 2) / 2 = 1.5. An empty list gives 0 for both sum and
  // minimum.
  EXPECT_EQ(desc.Aggregate("AFA", "AFA_ID", 2), "1.5");
  desc.ClearList("AFA");
  EXPECT_EQ(desc.Aggregate("AFA", "AFA_ID", 1), "0");
  EXPECT_EQ(desc.Aggregate("AFA", "AFA_ID", 4), "0");
}

TEST_F(DbDescListTest, ServerCountsAndIds) {
  // Seed puts two records on the fake server. A forced 10002 from GetCount yields a count of 0,
  // while 10012 raises with the table name as argument. GetNextId counts 1, then 2, and a forced
  // failure raises with the given name.
  Seed({1, 2});
  EXPECT_EQ(desc.GetCount("AFA"), 2);
  S().forced["GetCount"] = 10002;
  EXPECT_EQ(desc.GetCount("AFA"), 0);
  S().forced["GetCount"] = 10012;
  EXPECT_EQ(Raised([&] { desc.GetCount("AFA"); }).GetArgs(), StrVector().Add("AFA"));
  EXPECT_EQ(desc.GetNextId("ALAP.AFA"), 1);
  EXPECT_EQ(desc.GetNextId("ALAP.AFA"), 2);
  S().forced["GetNextId"] = 10061;
  EXPECT_EQ(Raised([&] { desc.GetNextId("X"); }).GetArgs(), StrVector().Add("X"));
  // With pfFreePtr removed from the loader, GetCount raises naming that function.
  ProcessFunctionLoader().pfFreePtr = nullptr;
  EXPECT_EQ(Raised([&] { desc.GetCount("AFA"); }).GetArgs(), StrVector().Add("pfFreePtr"));
}

TEST_F(DbDescListTest, KeysOfATable) {
  // AFA's unique key is AFA_ID. NOKEY has none, so DefineUniqueKey reports false, while for
  // BILLITEM it makes the compound key SRCTYPE_SRCID current.
  EXPECT_EQ(desc.GetUniqueKey("AFA"), "AFA_ID");
  EXPECT_EQ(desc.GetUniqueKey("NOKEY"), "");
  EXPECT_FALSE(desc.DefineUniqueKey("NOKEY"));
  EXPECT_TRUE(desc.DefineUniqueKey("BILLITEM"));
  EXPECT_EQ(desc.GetCurrentKey("BILLITEM"), "SRCTYPE_SRCID");
  EXPECT_TRUE(desc.IsUniqueKeyField("AFA", "AFA_ID"));
  EXPECT_FALSE(desc.IsUniqueKeyField("AFA", "AFA_NEV"));
  EXPECT_TRUE(desc.IsUniqueKeyField("BILLITEM", "BLI_SOURCEID"));
  EXPECT_FALSE(desc.IsUniqueKeyField("BILLITEM", "BLI_NOTE"));
  // For a table without a unique key, IsUniqueKeyField raises instead of answering false.
  EXPECT_EQ(Raised([&] { desc.IsUniqueKeyField("NOKEY", "NK_V"); }).GetArgs(),
            StrVector().Add("ALAP.fld: -1"));
  EXPECT_EQ(desc.GetUniqueKeyDesc("AFA").type, 'l');
  EXPECT_TRUE(desc.IsCompoundKey("BILLITEM", "SRCTYPE_SRCID"));
  EXPECT_FALSE(desc.IsCompoundKey("BILLITEM", "BLI_NOTE"));
  EXPECT_EQ(Raised([&] { desc.IsCompoundKey("BILLITEM", "NOPE"); }).GetCode(), 2003);
  // IsFieldInKey matches table and field names without regard to case. IsMemberOfCompoundKey,
  // given the key itself, answers false for the lowercase field name.
  EXPECT_TRUE(desc.IsFieldInKey("billitem", "SRCTYPE_SRCID", "bli_sourcetable"));
  EXPECT_FALSE(desc.IsFieldInKey("BILLITEM", "NOPE", "BLI_SOURCEID"));
  EXPECT_FALSE(desc.IsMemberOfCompoundKey(testdict::kSrcTypeSrcId, "bli_sourceid"));
  StrVector fields;
  // GetKeyFields lists a compound key's fields in key order. GetFieldStrings gives the buffer's
  // values in the requested order, and after SetId(12) AFA_S reads 0.
  desc.GetKeyFields("BILLITEM", "SRCTYPE_SRCID", fields);
  EXPECT_EQ(fields, StrVector().Add("BLI_SOURCETABLE").Add("BLI_SOURCEID"));
  desc.GetKeyFields("AFA", "AFA_ID", fields);
  EXPECT_EQ(fields.back(), "AFA_ID");
  SetId(12);
  desc.GetFieldStrings("AFA", StrVector().Add("AFA_ID").Add("AFA_S"), fields);
  EXPECT_EQ(fields, StrVector().Add("12").Add("0"));
}

}  // namespace
