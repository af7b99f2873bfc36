/*
 * Tests RdmTable, a view of one named table of a DbDesc, against a fake client. The fake's shared
 * state S() logs each call as text, keeps counters and table rows, and can force a named call to
 * fail with a chosen code. The fixture's desc is the database ALAP, and Seed fills AFA with the
 * given ids, each named n plus its id. Views of one table share one current record, so a change
 * made through one view shows in every other view and copy. Failures come back as DbDescError with
 * a numeric code and text arguments, caught here through Raised.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "QesCliStl/RdmTable.h"
#include "dbdesc_fake/Fixture.h"

namespace {

using fakeclient::S;

class RdmTableTest : public DbDescServerTest {
 protected:
  // Counts log entries equal to the whole string, so "DefineKey N" matches only that key number.
  // Tests clear S().calls first so the count covers only the later steps.
  int Count(const std::string& call) {
    return int(std::count(S().calls.begin(), S().calls.end(), call));
  }
  // What the view's export writes, captured in memory.
  template <class F>
  std::string Written(F write) {
    char* data = nullptr;
    size_t size = 0;
    // open_memstream sets data and size only when the stream is flushed or closed. The text is
    // therefore copied after fclose, and then the buffer the stream allocated is freed.
    FILE* file = open_memstream(&data, &size);
    write(file);
    std::fclose(file);
    std::string text(data, size);
    std::free(data);
    return text;
  }
};

TEST_F(RdmTableTest, UnboundViewRaises2011) {
  RdmTable view;
  EXPECT_STREQ(view.GetName(), "");
  EXPECT_EQ(view.GetDescNoCheck(), nullptr);
  EXPECT_EQ(view.GetFieldCount(), 0);
  // A default view has no table, so each listed call raises 2011 with no arguments. GetFld instead
  // raises 2003, as it does for an unknown field.
  auto unbound = [&](auto op) {
    DbDescError e = Raised(op);
    EXPECT_EQ(e.GetCode(), 2011);
    EXPECT_EQ(e.GetArgs().size(), 0u);
  };
  unbound([&] { view.FindRec(0); });
  unbound([&] { view.Move(0, 0); });
  unbound([&] { view.DefineKey("X"); });
  unbound([&] { view.GetListCount(); });
  unbound([&] { view.IsListEmpty(); });
  unbound([&] { view.NewRec(); });
  unbound([&] { view.GetDbName(); });
  unbound([&] { view.CreateBookmark("b"); });
  EXPECT_EQ(Raised([&] { view.GetFld("X"); }).GetCode(), 2003);
  // An unbound view can take a bound one.
  view = RdmTable(&desc, "AFA");
  EXPECT_EQ(view.GetFieldCount(), 12);
}

TEST_F(RdmTableTest, ConstructionNamesAndFields) {
  // An unknown table raises 2002 with the database name and the table name exactly as given.
  DbDescError e = Raised([&] { RdmTable v(&desc, "nope"); });
  EXPECT_EQ(e.GetCode(), 2002);
  EXPECT_EQ(e.GetArgs().At(0), "ALAP");
  EXPECT_EQ(e.GetArgs().At(1), "nope");

  // Table lookup ignores letter case, and the view keeps the upper-case name. The next-id counter
  // name still keeps the letter case that was passed in.
  RdmTable view(&desc, "afa");
  EXPECT_STREQ(view.GetName(), "AFA");
  EXPECT_EQ(view.GetNextIdName(), "ALAP_afa_NextID");
  EXPECT_EQ(view.GetFullName(), "ALAP.AFA");
  EXPECT_TRUE(view.GetChanged());
  // GetNextId returned 1, and the fake's counter under that name now holds 1.
  EXPECT_EQ(view.GetNextId(), 1);
  EXPECT_EQ(S().counters["ALAP_afa_NextID"], 1);
  EXPECT_STREQ(view.GetFld(short(1)).GetFieldName(), "AFA_NEV");
  EXPECT_TRUE(view.HasName("afa_nev", true));
  StrVector names;
  view.GetFieldNameList(names);
  EXPECT_EQ(names.size(), 12u);

  // Compound keys and groups get no field object.
  RdmTable bill(&desc, "BILLITEM");
  // BILLITEM has 3 field objects but 4 descriptions. The compound key SRCTYPE_SRCID is listed but
  // is not a field name, and FindCompoundKey maps its member fields back to it.
  EXPECT_EQ(bill.GetFieldCount(), 3);
  EXPECT_FALSE(bill.HasName("SRCTYPE_SRCID", true));
  FieldDescList all;
  bill.GetFieldDescList(all);
  EXPECT_EQ(all.size(), 4u);
  StrVector keyFields;
  keyFields.Add("BLI_SOURCETABLE").Add("BLI_SOURCEID");
  EXPECT_EQ(bill.FindCompoundKey(keyFields), "SRCTYPE_SRCID");
}

TEST_F(RdmTableTest, FieldIndexOutOfRange) {
  RdmTable view(&desc, "AFA");
  // The 12 fields have indices 0 to 11. The out-of-range neighbours -1 and 12 each raise 2003 with
  // the table and the index as text.
  for (short index : {short(-1), short(12)}) {
    DbDescError e = Raised([&] { view.GetFld(index); });
    EXPECT_EQ(e.GetCode(), 2003);
    EXPECT_EQ(e.GetArgs().At(0), "AFA");
    EXPECT_EQ(e.GetArgs().At(1), std::to_string(index));
  }
}

TEST_F(RdmTableTest, ViewsOfOneTableShareTheRecord) {
  Seed({1, 2, 3});
  RdmTable first(&desc, "AFA");
  RdmTable second(&desc, "afa");
  first.GetFld("afa_id").SetInt(2);
  // FindRec on the first view loads id 2 into the shared record, so the second view reads the name
  // n2 without a find of its own.
  ASSERT_TRUE(first.FindRec("afa_id", 0));
  EXPECT_EQ(second.GetFld("AFA_NEV").AsString(), "n2");
  EXPECT_EQ(second.GetListCount(), 1);
  EXPECT_FALSE(second.IsListEmpty());
  ASSERT_TRUE(second.FindList("", 0));
  EXPECT_EQ(first.GetListCount(), 3);
  // After FindList with an empty filter, the list holds all three seeded rows. IndexInList counts
  // from 0, so id 3 is at 2 and id 2 is at 1.
  EXPECT_EQ(first.IndexInList("afa_id", "3", 0), 2);
  RdmTable::NamePairs pairs = {{"AFA_ID", "2"}};
  EXPECT_EQ(first.IndexInList(pairs, 0), 1);
  EXPECT_TRUE(first.GoToListRec(2, 0));
  EXPECT_EQ(first.GetListPos(), 2);
  StrVector values;
  first.GetFieldStrings(StrVector().Add("afa_id").Add("afa_nev"), values);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], "3");
  EXPECT_EQ(values[1], "n3");
  // With mode 1 the result over ids 1, 2 and 3 is 6, their sum.
  EXPECT_EQ(first.Aggregate("afa_id", 1), "6");
  EXPECT_EQ(first.GetCount(), 3);
  ASSERT_TRUE(first.ClearList());
  EXPECT_TRUE(first.IsListEmpty());
}

TEST_F(RdmTableTest, AliasesTranslateKeysAndFields) {
  Seed({1, 2});
  RdmTable view(&desc, "AFA");
  ASSERT_TRUE(view.SetAlias("newname", "afa_id"));
  view.GetFld("NEWNAME").SetInt(2);
  S().calls.clear();
  // The alias stands in for the field name: finding by the alias defines the afa_id key exactly
  // once. afa_id itself no longer resolves and raises 2003 with the name upper-cased.
  ASSERT_TRUE(view.FindRec("newname", 0));
  EXPECT_EQ(Count("DefineKey " + std::to_string(testdict::kAfaId)), 1);
  EXPECT_EQ(view.GetFld("afa_nev").AsString(), "n2");
  DbDescError e = Raised([&] { view.GetFld("afa_id"); });
  EXPECT_EQ(e.GetCode(), 2003);
  EXPECT_EQ(e.GetArgs().At(0), "AFA");
  EXPECT_EQ(e.GetArgs().At(1), "AFA_ID");
  // The current key is reported under the alias, not the field name.
  view.DefineKey("NEWNAME");
  EXPECT_EQ(view.GetCurrentKey(), "NEWNAME");
  // A name that is no alias goes on in its own letter case.
  view.DefineKey("afa_torolt");
  EXPECT_EQ(view.GetCurrentKey(), "AFA_TOROLT");
  EXPECT_EQ(view.GetAlias("afa_id", false), "NEWNAME");
  // For a name that is not a field, GetAlias returns an empty string when the flag is false and
  // raises with the upper-cased name when it is true.
  EXPECT_EQ(view.GetAlias("nothing", false), "");
  EXPECT_EQ(Raised([&] { view.GetAlias("nothing", true); }).GetArgs().At(1), "NOTHING");
  QeMap<std::string, std::string> out;
  out.Insert("AFA_NEV", "kept");
  // GetAliases adds field-to-alias pairs and leaves entries already in the map untouched.
  view.GetAliases(out);
  EXPECT_EQ(out.Get("AFA_ID"), "NEWNAME");
  EXPECT_EQ(out.Get("AFA_NEV"), "kept");
  EXPECT_TRUE(view.IsUniqueKeyField("newname"));
  EXPECT_TRUE(view.IsUniqueKey("newname"));
}

TEST_F(RdmTableTest, SetAliasRules) {
  RdmTable view(&desc, "AFA");
  view.SetChanged(false);
  // An alias equal to the field's own name, in any letter case, is accepted but changes nothing,
  // so the changed flag stays false. A real alias sets the flag.
  EXPECT_TRUE(view.SetAlias("afa_nev", "AFA_NEV"));
  EXPECT_FALSE(view.GetChanged());
  ASSERT_TRUE(view.SetAlias("b", "afa_nev"));
  EXPECT_TRUE(view.GetChanged());
  // Repeating an alias for the same field in another letter case is accepted. Giving a taken alias
  // to a different field raises 2015.
  EXPECT_TRUE(view.SetAlias("B", "afa_nev"));
  DbDescError taken = Raised([&] { view.SetAlias("b", "afa_id"); });
  EXPECT_EQ(taken.GetCode(), 2015);
  EXPECT_EQ(taken.GetArgs().At(0), "B");
  // An alias of an alias renames the field again: D now reaches AFA_NEV and B is gone. AFA_NEV is
  // no longer a usable name, so aliasing it raises 2003.
  ASSERT_TRUE(view.SetAlias("d", "b"));
  EXPECT_STREQ(view.GetFld("D").GetFieldName(), "AFA_NEV");
  EXPECT_FALSE(view.HasName("B", false));
  DbDescError gone = Raised([&] { view.SetAlias("x", "afa_nev"); });
  EXPECT_EQ(gone.GetCode(), 2003);
  EXPECT_EQ(gone.GetArgs().At(0), "AFA_NEV");
  EXPECT_TRUE(view.SetAliases({{"e", "afa_i"}, {"f", "afa_s"}}));
  EXPECT_STREQ(view.GetFld("F").GetFieldName(), "AFA_S");
  // The key order of the field names, not the dictionary order.
  EXPECT_EQ(view.GetFieldIndex("afa_blob"), 0);
  EXPECT_EQ(view.GetFieldIndex("afa_d"), 1);
  EXPECT_EQ(Raised([&] { view.GetFieldIndex("afa_nev"); }).GetArgs().At(0), "AFA_NEV");
}

TEST_F(RdmTableTest, KeyFieldNamesComeBackAsAliases) {
  RdmTable bill(&desc, "BILLITEM");
  // The compound key's member fields come back in key order, with the alias in place of the field
  // name.
  ASSERT_TRUE(bill.SetAlias("SRC", "BLI_SOURCEID"));
  StrVector out;
  bill.GetCompoundKeyFieldNames("srctype_srcid", out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "BLI_SOURCETABLE");
  EXPECT_EQ(out[1], "SRC");
  EXPECT_TRUE(bill.IsCompoundKey("srctype_srcid"));
  EXPECT_TRUE(bill.IsFieldInKey("srctype_srcid", "BLI_SOURCEID"));
}

TEST_F(RdmTableTest, AggregateNeedsAFieldOfTheView) {
  RdmTable view(&desc, "AFA");
  // Aggregate accepts only a field name of the view, so "*" raises 2003 and names "*".
  DbDescError e = Raised([&] { view.Aggregate("*", 0); });
  EXPECT_EQ(e.GetCode(), 2003);
  EXPECT_EQ(e.GetArgs().At(1), "*");
  EXPECT_EQ(Raised([&] { view.NotSupported(); }).GetCode(), 10038);
}

TEST_F(RdmTableTest, AddFieldSetFieldsAndCopyFields) {
  RdmTable view(&desc, "AFA");
  // A name already in the view raises 2003 with the name as given, and adds nothing. A
  // default-constructed field raises with no arguments.
  DbDescError dup = Raised([&] { view.AddField(RdmFld("AFA", "afa_nev", 'c', 5, false)); });
  EXPECT_EQ(dup.GetCode(), 2003);
  EXPECT_EQ(dup.GetArgs().At(0), "afa_nev");
  EXPECT_EQ(view.GetFieldCount(), 12);
  EXPECT_EQ(Raised([&] { view.AddField(RdmFld()); }).GetArgs().size(), 0u);
  // A field renamed by an alias still holds its name.
  ASSERT_TRUE(view.SetAlias("NAME", "AFA_NEV"));
  // Even after the alias, the name AFA_NEV still counts as taken for AddField.
  EXPECT_EQ(Raised([&] { view.AddField(RdmFld("AFA", "AFA_NEV", 'c', 5, false)); }).GetCode(),
            2003);

  // The added field takes the next index, 12, and is standalone: it is not part of the table
  // record.
  view.AddField(RdmFld("AFA", "extra", 'i', 0, false));
  EXPECT_EQ(view.GetFieldCount(), 13);
  EXPECT_TRUE(view.GetFld(short(12)).IsStandalone());
  view.GetFld("EXTRA").SetInt(9);

  RdmTable copy(&desc, "AFA");
  // CopyFieldsFrom brings over the aliases and the added field, keeping its type. Fields that come
  // from the table stay backed by the record.
  copy.CopyFieldsFrom(view);
  EXPECT_EQ(copy.GetFieldCount(), 13);
  EXPECT_STREQ(copy.GetFld("name").GetFieldName(), "AFA_NEV");
  EXPECT_TRUE(copy.GetFld("extra").IsStandalone());
  EXPECT_EQ(copy.GetFld("extra").GetFieldDesc()->type, 'i');
  EXPECT_FALSE(copy.GetFld("afa_id").IsStandalone());

  // SetFields cuts the view down to the named fields, and an unknown name raises 2003.
  view.SetFields(StrVector().Add("AFA_ID").Add("AFA_NEV"));
  EXPECT_EQ(view.GetFieldCount(), 2);
  EXPECT_TRUE(view.HasName("AFA_NEV", false));
  EXPECT_EQ(Raised([&] { view.SetFields(StrVector().Add("NOPE")); }).GetCode(), 2003);
}

TEST_F(RdmTableTest, CopiedViewIsASecondViewOfTheTable) {
  Seed({4});
  RdmTable view(&desc, "AFA");
  ASSERT_TRUE(view.SetAlias("K", "AFA_ID"));
  // The copy shares the desc, the aliases and the record, so moving the original changes what the
  // copy reads.
  RdmTable copy(view);
  EXPECT_EQ(copy.GetDescNoCheck(), &desc);
  EXPECT_STREQ(copy.GetFld("k").GetFieldName(), "AFA_ID");
  ASSERT_TRUE(view.Move(0, 0));
  EXPECT_EQ(copy.GetFld("k").AsInt(), 4);
}

TEST_F(RdmTableTest, CursorsMoveInTheirKeyOrder) {
  Seed({1, 2});
  RdmTable view(&desc, "AFA");
  view.DefineKey("AFA_TOROLT");
  // The cursor has its own key. Moving it defines the afa_id key once, and afterwards the view's
  // key is still AFA_TOROLT.
  ASSERT_TRUE(view.CreateCursor("c", "afa_id"));
  // Cursor names are case-sensitive: repeating a name raises 2038, and "C" is an unknown cursor,
  // raising 2037.
  EXPECT_EQ(Raised([&] { view.CreateCursor("c", "afa_id"); }).GetCode(), 2038);
  EXPECT_EQ(Raised([&] { view.MoveCursor("C", 0, 0); }).GetCode(), 2037);
  S().calls.clear();
  ASSERT_TRUE(view.MoveCursor("c", 0, 0));
  EXPECT_EQ(Count("DefineKey " + std::to_string(testdict::kAfaId)), 1);
  EXPECT_EQ(view.GetFld("AFA_ID").AsInt(), 1);
  EXPECT_EQ(view.GetCurrentKey(), "AFA_TOROLT");
  ASSERT_TRUE(view.MoveCursor("c", 2, 0));
  EXPECT_EQ(view.GetFld("AFA_ID").AsInt(), 2);
  // Moving past the last of the two rows returns false rather than raising.
  EXPECT_FALSE(view.MoveCursor("c", 2, 0));
  EXPECT_EQ(view.GetCurrentKey(), "AFA_TOROLT");
  // Dropping a cursor twice raises nothing, and afterwards the name is unknown again.
  view.DropCursor("c");
  view.DropCursor("c");
  EXPECT_EQ(Raised([&] { view.MoveCursor("c", 0, 0); }).GetCode(), 2037);
}

TEST_F(RdmTableTest, BookmarksByName) {
  Seed({1});
  RdmTable view(&desc, "AFA");
  ASSERT_TRUE(view.Move(0, 0));
  ASSERT_TRUE(view.CreateBookmark("b"));
  // Bookmark names are also case-sensitive: a duplicate raises 2036 and an unknown name raises
  // 2034.
  EXPECT_EQ(Raised([&] { view.CreateBookmark("b"); }).GetCode(), 2036);
  EXPECT_EQ(Raised([&] { view.BookmarkOperation1("B"); }).GetCode(), 2034);
  EXPECT_TRUE(view.BookmarkOperation1("b"));
  EXPECT_TRUE(view.BookmarkOperation0("b"));
  EXPECT_EQ(Count("BookmarkOperation 500 1"), 1);
  // A forced failure of the client call comes back with the forced code and the bookmark name as
  // its argument.
  S().forced["BookmarkOperation 500 0"] = 10005;
  DbDescError e = Raised([&] { view.BookmarkOperation0("b"); });
  EXPECT_EQ(e.GetCode(), 10005);
  EXPECT_EQ(e.GetArgs().At(0), "b");
  { RdmTable copy(view); }
  EXPECT_EQ(Count("BookmarkDrop 500"), 0);
  RdmTable copy(view);
  view.DropBookmark("b");
  view.DropBookmark("b");
  EXPECT_EQ(Count("BookmarkDrop 500"), 0);
  EXPECT_TRUE(copy.BookmarkOperation1("b"));
  copy.DropBookmark("b");
  EXPECT_EQ(Count("BookmarkDrop 500"), 1);
  S().forced["BookmarkCreate"] = 10005;
  // A failed create leaves no bookmark behind, so "x" is unknown afterwards.
  EXPECT_EQ(Raised([&] { view.CreateBookmark("x"); }).GetCode(), 10005);
  EXPECT_EQ(Raised([&] { view.BookmarkOperation1("x"); }).GetCode(), 2034);
}

TEST_F(RdmTableTest, InsertScriptExport) {
  RdmTable view(&desc, "NOKEY");
  // With no rows, the script is only the commit line.
  EXPECT_EQ(Written([&](FILE* f) { view.WriteInsertScript(f, false); }), "commit;\n");
  S().tables[10002].rows.push_back({7, 0, 0, 0});
  S().tables[10002].rows.push_back({8, 0, 0, 0});
  EXPECT_EQ(Written([&](FILE* f) { view.WriteInsertScript(f, true); }),
            "insert into ALAP.NOKEY(NK_V)\n\tvalues(7);\n"
            "insert into ALAP.NOKEY(NK_V)\n\tvalues(8);\n"
            "commit;\n");
  // Even with the list found and its position moved, the export with false still writes both rows
  // from the start.
  ASSERT_TRUE(view.FindList("", 0));
  view.MoveInList(5, 0);
  EXPECT_EQ(Written([&](FILE* f) { view.WriteInsertScript(f, false); }),
            "insert into ALAP.NOKEY(NK_V)\n\tvalues(7);\n"
            "insert into ALAP.NOKEY(NK_V)\n\tvalues(8);\n"
            "commit;\n");

  RdmTable afa(&desc, "AFA");
  // Only the view's fields are written, in the order given. The alias N does not change the column
  // name, a quote is doubled, and a char field is written as two hex digits: 'A' gives 41 and NUL
  // gives 00.
  afa.SetFields(StrVector().Add("AFA_ID").Add("AFA_NEV").Add("AFA_TOROLT"));
  afa.GetFld("AFA_ID").SetInt(3);
  afa.GetFld("AFA_NEV").SetString("it's");
  afa.GetFld("AFA_TOROLT").SetChar('A');
  ASSERT_TRUE(afa.SetAlias("N", "AFA_NEV"));
  EXPECT_EQ(Written([&](FILE* f) { afa.WriteInsert(f); }),
            "insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_TOROLT)\n\tvalues(3, 'it''s', 41);\n");
  afa.GetFld("AFA_TOROLT").SetChar('\0');
  EXPECT_NE(Written([&](FILE* f) { afa.WriteInsert(f); }).find(", 00);"), std::string::npos);
}

TEST_F(RdmTableTest, ForwardedRecordWrites) {
  RdmTable view(&desc, "AFA");
  view.GetFld("AFA_ID").SetInt(5);
  // NewRec, ModRec and DelRec pass the shared record on to the table, and the count follows them:
  // 1, then 0.
  view.NewRec();
  EXPECT_EQ(view.GetCount(), 1);
  view.GetFld("AFA_NEV").SetString("x");
  EXPECT_TRUE(view.ModRec(true));
  EXPECT_TRUE(view.DelRec(true));
  EXPECT_EQ(view.GetCount(), 0);
  // ClearRecord zeros the record. The record and field lengths come straight from the desc.
  EXPECT_TRUE(view.ClearRecord());
  EXPECT_EQ(view.GetFld("AFA_ID").AsInt(), 0);
  EXPECT_EQ(view.GetRecordLength(), desc.GetRecordLength("AFA"));
  EXPECT_EQ(view.GetFieldLength("AFA_NEV", true), desc.GetFieldLength("AFA", "AFA_NEV", true));
  view.AddTableOption(6);
  EXPECT_EQ(view.GetTableOptions().count(6), 1u);
  view.RemoveTableOption(6);
  EXPECT_EQ(view.GetTableOptions().count(6), 0u);
}

}  // namespace
