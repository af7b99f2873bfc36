/*
 * Checks the lookups of `DbStruct` over the sample dictionary that `SetUp` loads as database
 * "alap" with id 1. Names map to ids and back, descriptors come by id, name or position, and the
 * tests cover keys, SQL info and the country table. Table ids start at 10000 (AFA 10000, BILLITEM
 * 10001). Field ids are 1000 times the table's position plus the field's position within it, so
 * AFA has 0 to 3 and BILLITEM has 1000 to 1004. Position-based calls index the whole list of nine
 * fields instead. Name lookups ignore case, and failures raise `DbDescError` with 2001 for files,
 * 2002 for tables and 2003 for fields.
 */
#include <gtest/gtest.h>

#include <string>

#include "DictImage.h"
#include "QesCliStl/CountryTable.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbStruct.h"
#include "Raised.h"

namespace {

class DbStructLookupTest : public ::testing::Test {
 protected:
  // Every test starts from a fresh parse of the same sample image.
  void SetUp() override {
    const std::string image = SampleImage();
    db_.Load(image.data(), int(image.size()), "alap", 1);
  }

  DbStruct db_;
};

// 10002 is one past the last table and 9999 is below the first, so both give "". A default-built
// `DbStruct` knows no table and returns -1.
TEST_F(DbStructLookupTest, TableIdsBothWays) {
  EXPECT_EQ(db_.GetTableId("AFA"), 10000);
  EXPECT_EQ(db_.GetTableId("afa"), 10000);
  EXPECT_EQ(db_.GetTableId("BillItem"), 10001);
  EXPECT_EQ(db_.GetTableId("NOPE"), -1);
  EXPECT_EQ(db_.GetTableName(10001), "BILLITEM");
  EXPECT_EQ(db_.GetTableName(10002), "");
  EXPECT_EQ(db_.GetTableName(9999), "");
  EXPECT_EQ(db_.GetTableName(-1), "");
  EXPECT_EQ(db_.GetTableDesc(10001).firstField, 4);
  EXPECT_EQ(db_.GetTableDesc("billitem").firstField, 4);
  EXPECT_EQ(db_.GetTableDescByIndex(0).recordLength, 52);
  EXPECT_EQ(db_.GetRecordLength("AFA"), 48);
  EXPECT_EQ(DbStruct().GetTableId("AFA"), -1);
}

// A by-name error carries the name as given and no source position. A by-id error carries the
// offset from 10000 ("ALAP offset: 2") and the position inside DbStruct.
TEST_F(DbStructLookupTest, TableErrors) {
  DbDescError byName = Raised([&] { db_.GetTableDesc("nope"); });
  EXPECT_EQ(byName.GetCode(), 2002);
  EXPECT_EQ(byName.GetArgs(), StrVector().Add("nope"));
  EXPECT_TRUE(byName.GetPos().IsEmpty());

  DbDescError byId = Raised([&] { db_.GetTableDesc(10002); });
  EXPECT_EQ(byId.GetCode(), 2002);
  EXPECT_EQ(byId.GetArgs(), StrVector().Add("ALAP offset: 2"));
  EXPECT_EQ(byId.GetPos().GetFile(), "GenModules\\QesCliStl\\DbStruct");
  EXPECT_EQ(Raised([&] { db_.GetTableDescByIndex(-1); }).GetArgs(),
            StrVector().Add("ALAP offset: -1"));
  // A far-off id is not narrowed onto a real table.
  EXPECT_EQ(Raised([&] { db_.GetTableDesc(10000 + 65536); }).GetCode(), 2002);

  EXPECT_EQ(Raised([&] { db_.GetRecordLength("X"); }).GetArgs(), StrVector().Add("X"));
  // There are two file entries, so index 1 works and 2 raises 2001.
  EXPECT_EQ(db_.GetFileDesc(1).type, 'k');
  DbDescError file = Raised([&] { db_.GetFileDesc(2); });
  EXPECT_EQ(file.GetCode(), 2001);
  EXPECT_EQ(file.GetArgs(), StrVector().Add("ALAP ID: 2"));
}

// BILLITEM's ids follow its own positions: BLI_GRP is first at 1000, and SRCTYPE_SRCID is fourth
// at 1003.
TEST_F(DbStructLookupTest, FieldIdsBothWays) {
  EXPECT_EQ(db_.GetFieldId("AFA", "AFA_ID"), 0);
  EXPECT_EQ(db_.GetFieldId("afa", "afa_ertek"), 2);
  EXPECT_EQ(db_.GetFieldId("BILLITEM", "BLI_GRP"), 1000);
  EXPECT_EQ(db_.GetFieldId("BILLITEM", "SRCTYPE_SRCID"), 1003);
  EXPECT_EQ(db_.GetFieldId("BILLITEM", "BLI_NOTE"), 1004);
  // A field of another table is not a field of this one.
  EXPECT_EQ(db_.GetFieldId("BILLITEM", "AFA_ID"), -1);
  EXPECT_EQ(db_.GetFieldId("AFA", "BLI_NOTE"), -1);
  EXPECT_EQ(db_.GetFieldId("NOPE", "AFA_ID"), -1);

  // The id form also writes the owning table's name. On a miss it returns "" and leaves `table` as
  // it was: 1005 is past BILLITEM's five fields and 2000 names no table.
  std::string table = "unchanged";
  EXPECT_EQ(db_.GetFieldName(0, &table), "AFA_ID");
  EXPECT_EQ(table, "AFA");
  EXPECT_EQ(db_.GetFieldName(1001, &table), "BLI_SOURCETABLE");
  EXPECT_EQ(table, "BILLITEM");
  table = "unchanged";
  EXPECT_EQ(db_.GetFieldName(2000, &table), "");
  EXPECT_EQ(db_.GetFieldName(1005, &table), "");
  EXPECT_EQ(db_.GetFieldName(-1, &table), "");
  EXPECT_EQ(table, "unchanged");
  // Positions are checked only against the whole field list.
  EXPECT_EQ(db_.GetFieldName(4), "BLI_GRP");
}

// Position 7 in the whole list is SRCTYPE_SRCID, the 'k' field. Id errors read "ALAP.fld: n", name
// errors carry both names, and a position past the nine entries reads "ALAP.fldoffset: 9".
TEST_F(DbStructLookupTest, FieldDescriptorsAndErrors) {
  EXPECT_EQ(db_.GetFieldDesc(1).length, 31);
  EXPECT_EQ(db_.GetFieldDesc("billitem", "bli_sourceid").flags, 4);
  EXPECT_EQ(db_.GetFieldDescByIndex(7).type, 'k');

  DbDescError byId = Raised([&] { db_.GetFieldDesc(-1); });
  EXPECT_EQ(byId.GetCode(), 2003);
  EXPECT_EQ(byId.GetArgs(), StrVector().Add("ALAP.fld: -1"));
  EXPECT_EQ(Raised([&] { db_.GetFieldDesc(3000); }).GetArgs(), StrVector().Add("ALAP.fld: 3000"));
  EXPECT_EQ(Raised([&] { db_.GetFieldDesc("AFA", "X"); }).GetArgs(),
            StrVector().Add("AFA").Add("X"));
  EXPECT_EQ(Raised([&] { db_.GetFieldDescByIndex(9); }).GetArgs(),
            StrVector().Add("ALAP.fldoffset: 9"));
}

// The name list replaces what the vector held. With false, BLI_GRP ('g') and SRCTYPE_SRCID ('k')
// are left out, giving 3 names; with true all 5 appear.
TEST_F(DbStructLookupTest, FieldLists) {
  StrVector names;
  names.Add("stale");
  db_.GetFieldNameList("billitem", names, false);
  EXPECT_EQ(names, StrVector().Add("BLI_SOURCETABLE").Add("BLI_SOURCEID").Add("BLI_NOTE"));
  db_.GetFieldNameList(10001, names, true);
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(names[3], "SRCTYPE_SRCID");
  FieldDescList descs;
  db_.GetFieldDescList(10000, descs, false);
  EXPECT_EQ(descs.size(), 4u);
  db_.GetFieldDescList("BILLITEM", descs, true);
  ASSERT_EQ(descs.size(), 5u);
  EXPECT_EQ(descs[0].type, 'g');
  // An unknown table name or id empties the list instead of raising.
  db_.GetFieldDescList("NOPE", descs, true);
  EXPECT_TRUE(descs.empty());
  db_.GetFieldNameList(10002, names, true);
  EXPECT_TRUE(names.empty());
}

// As text, a 'c' field loses one byte for its trailing NUL. That holds only for BLI_NOTE here: the
// one-byte field and the flag-4 field keep their length, and the 8-byte AFA_ERTEK is unchanged.
TEST_F(DbStructLookupTest, FieldLengthAsText) {
  const struct {
    const char* table;
    const char* field;
    int plain;
    int text;
  } cases[] = {
      {"BILLITEM", "BLI_NOTE", 11, 10},  // 'c' of 11: the NUL is not text
      {"AFA", "AFA_TOROLT", 1, 1},       // 'c' of 1
      {"AFA", "AFA_NEV", 31, 31},        // 'c' filled without NUL (flag 4)
      {"AFA", "AFA_ERTEK", 8, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db_.GetFieldLength(c.table, c.field, false), c.plain) << c.field;
    EXPECT_EQ(db_.GetFieldLength(c.table, c.field, true), c.text) << c.field;
  }
  EXPECT_EQ(Raised([&] { db_.GetFieldLength("AFA", "NOPE", true); }).GetCode(), 2003);
}

// Only AFA has a unique key (id 0). Asking BILLITEM for its key descriptor raises with "ALAP.fld:
// -1", and an empty field name is not a unique key.
TEST_F(DbStructLookupTest, UniqueKey) {
  EXPECT_EQ(db_.GetUniqueKeyId(10000), 0);
  EXPECT_EQ(db_.GetUniqueKeyId("AFA"), 0);
  EXPECT_EQ(db_.GetUniqueKeyId("BILLITEM"), -1);
  EXPECT_EQ(db_.GetUniqueKeyId("NOPE"), -1);
  EXPECT_EQ(db_.GetUniqueKeyDesc("afa").keyKind, 'u');
  DbDescError none = Raised([&] { db_.GetUniqueKeyDesc("BILLITEM"); });
  EXPECT_EQ(none.GetCode(), 2003);
  EXPECT_EQ(none.GetArgs(), StrVector().Add("ALAP.fld: -1"));
  EXPECT_TRUE(db_.IsUniqueKey("AFA", "afa_id"));
  EXPECT_FALSE(db_.IsUniqueKey("AFA", "AFA_TOROLT"));
  EXPECT_FALSE(db_.IsUniqueKey("AFA", ""));
  EXPECT_EQ(Raised([&] { db_.IsUniqueKey("AFA", "NOPE"); }).GetCode(), 2003);
}

// Key 1003 has two member entries, and the first names global field position 5, BLI_SOURCETABLE. A
// field that is not a compound key, and id -1, both give an empty list.
TEST_F(DbStructLookupTest, CompoundKeyMembers) {
  EXPECT_TRUE(db_.IsCompoundKey(1003));
  EXPECT_TRUE(db_.IsCompoundKey("billitem", "srctype_srcid"));
  EXPECT_FALSE(db_.IsCompoundKey(1001));
  EXPECT_EQ(Raised([&] { db_.IsCompoundKey(1009); }).GetCode(), 2003);

  KeyDescList parts;
  db_.GetCompoundKeyParts(1003, parts);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].memberField, 5);
  db_.GetCompoundKeyParts(1001, parts);
  EXPECT_TRUE(parts.empty());
  db_.GetCompoundKeyParts(-1, parts);
  EXPECT_TRUE(parts.empty());

  FieldDescList descs;
  db_.GetCompoundKeyFieldDescs(1003, descs);
  ASSERT_EQ(descs.size(), 2u);
  EXPECT_EQ(descs[1].flags, 4);

  // Names are appended to what the list holds.
  StrVector names;
  names.Add("FIRST");
  // One existing entry plus two members gives 3 names, and the by-name call adds two more for 5.
  // An unknown id, however, empties the list.
  db_.GetCompoundKeyFieldNames(1003, names);
  EXPECT_EQ(names, StrVector().Add("FIRST").Add("BLI_SOURCETABLE").Add("BLI_SOURCEID"));
  db_.GetCompoundKeyFieldNames("BILLITEM", "SRCTYPE_SRCID", names);
  EXPECT_EQ(names.size(), 5u);
  db_.GetCompoundKeyFieldNames(9999, names);
  EXPECT_TRUE(names.empty());
  // An unknown key name raises with both the table and the key name as arguments.
  DbDescError unknown = Raised([&] { db_.GetCompoundKeyFieldNames("BILLITEM", "NOKEY", names); });
  EXPECT_EQ(unknown.GetArgs(), StrVector().Add("BILLITEM").Add("NOKEY"));
}

// A key matches only when every listed name is a member and every member is listed, ignoring case
// and order. A repeated name counts once, so a list naming only BLI_SOURCEID twice still matches.
// An empty list matches nothing.
TEST_F(DbStructLookupTest, FindCompoundKeyIgnoresOrder) {
  const struct {
    StrVector names;
    const char* key;
  } cases[] = {
      {StrVector().Add("BLI_SOURCETABLE").Add("BLI_SOURCEID"), "SRCTYPE_SRCID"},
      {StrVector().Add("bli_sourceid").Add("Bli_SourceTable"), "SRCTYPE_SRCID"},
      {StrVector().Add("BLI_SOURCEID"), ""},
      {StrVector().Add("BLI_SOURCEID").Add("BLI_SOURCETABLE").Add("BLI_NOTE"), ""},
      {StrVector().Add("BLI_SOURCEID").Add("BLI_NOTE"), ""},
      // One member satisfies a repeated name.
      {StrVector().Add("BLI_SOURCEID").Add("BLI_SOURCEID"), "SRCTYPE_SRCID"},
      {StrVector(), ""},
  };
  // AFA has no compound key and NOPE is no table; both give "".
  for (const auto& c : cases) EXPECT_EQ(db_.FindCompoundKey("BILLITEM", c.names), c.key);
  EXPECT_EQ(db_.FindCompoundKey("AFA", cases[0].names), "");
  EXPECT_EQ(db_.FindCompoundKey("NOPE", cases[0].names), "");
}

// The id form compares member names exactly. The name form ignores case and returns false for an
// unknown key.
TEST_F(DbStructLookupTest, FieldInKeyAndKeyFields) {
  EXPECT_TRUE(db_.IsFieldInKey(1003, "BLI_SOURCEID"));
  EXPECT_FALSE(db_.IsFieldInKey(1003, "bli_sourceid"));  // exact by id
  EXPECT_FALSE(db_.IsFieldInKey(1001, "BLI_SOURCETABLE"));
  EXPECT_TRUE(db_.IsFieldInKey("billitem", "srctype_srcid", "bli_sourceid"));
  EXPECT_FALSE(db_.IsFieldInKey("billitem", "nokey", "bli_sourceid"));
  EXPECT_FALSE(db_.IsFieldInKey("billitem", "srctype_srcid", "bli_note"));

  StrVector fields;
  // For a compound key the list becomes its members. For a plain key such as afa_id, the list ends
  // with the key name as it was passed.
  db_.GetKeyFields("BILLITEM", "srctype_srcid", fields);
  EXPECT_EQ(fields, StrVector().Add("BLI_SOURCETABLE").Add("BLI_SOURCEID"));
  db_.GetKeyFields("AFA", "afa_id", fields);
  EXPECT_EQ(fields.back(), "afa_id");
  DbDescError unknown = Raised([&] { db_.GetKeyFields("AFA", "NOPE", fields); });
  EXPECT_EQ(unknown.GetCode(), 2003);
  EXPECT_EQ(unknown.GetArgs(), StrVector().Add("ALAP.fld: -1"));
}

TEST_F(DbStructLookupTest, CheckedIdsRaiseAtTheCallersPosition) {
  const QesErrPos pos("GenModules\\QesCliStl\\RdmTable", "NULL", 321);
  EXPECT_EQ(db_.GetTableIdChecked("afa", pos), 10000);
  EXPECT_EQ(db_.GetFieldIdChecked("afa", "afa_nev", pos), 1);
  int table = 0;
  int field = 0;
  db_.GetIds("BILLITEM", "BLI_NOTE", pos, table, field);
  EXPECT_EQ(table, 10001);
  EXPECT_EQ(field, 1004);

  DbDescError t = Raised([&] { db_.GetIds("NOPE", "X", pos, table, field); });
  EXPECT_EQ(t.GetCode(), 2002);
  EXPECT_EQ(t.GetArgs(), StrVector().Add("NOPE"));
  EXPECT_EQ(t.GetPos().GetLine(), 321);
  DbDescError f = Raised([&] { db_.GetFieldIdChecked("AFA", "X", pos); });
  EXPECT_EQ(f.GetCode(), 2003);
  EXPECT_EQ(f.GetArgs(), StrVector().Add("AFA").Add("X"));
  EXPECT_EQ(f.GetPos().GetFile(), "GenModules\\QesCliStl\\RdmTable");
}

TEST_F(DbStructLookupTest, SqlInformation) {
  FieldSqlInfo info{0x04, 40, 2, 1};
  // The setter takes the global position 8, and the getter reads the same field back by id 1004,
  // BILLITEM's fifth field. Fields never set report sqltype 0.
  db_.SetFieldSqlInfo(8, info);
  EXPECT_EQ(db_.GetFieldSqlInfo(1004).length, 40);
  EXPECT_EQ(db_.GetFieldSqlInfo("billitem", "bli_note").flag, 1);
  EXPECT_EQ(db_.GetFieldSqlInfo(0).sqltype, 0u);
  EXPECT_EQ(Raised([&] { db_.GetFieldSqlInfo(2000); }).GetArgs(),
            StrVector().Add("ALAP.fld: 2000"));
  // 1005 raises with no arguments, while 2000 raises with "ALAP.fld: 2000".
  EXPECT_TRUE(Raised([&] { db_.GetFieldSqlInfo(1005); }).GetArgs().empty());
  EXPECT_EQ(Raised([&] { db_.GetFieldSqlInfo("AFA", "X"); }).GetArgs(),
            StrVector().Add("AFA").Add("X"));
}

// With no table set, the getter raises 10050. After `SetCountryTable` it returns the very pointer
// given, not a copy.
TEST_F(DbStructLookupTest, CountryTableIsLent) {
  DbDescError none = Raised([&] { db_.GetCountryTable(); });
  EXPECT_EQ(none.GetCode(), 10050);
  EXPECT_EQ(none.GetArgs(), StrVector().Add("GetCountryTable::CTableP "));
  CountryTable table;
  db_.SetCountryTable(&table);
  EXPECT_EQ(db_.GetCountryTable(), &table);
}

}  // namespace
