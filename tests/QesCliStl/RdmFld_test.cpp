/*
 * Tests RdmFld, a typed handle on one record field. Bound fields read and write the DbDesc record
 * buffer of the fake dictionary's table AFA, while standalone fields carry their own description
 * and value. The tests cover lookup errors and the conversions between text and numbers for each
 * type letter. They check that values outside a field's range are refused with 2004 and leave the
 * old value in place. Comparisons, Save, MakeStandalone, text blobs, and SQL width and decimals
 * taken from FieldSqlInfo are covered as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "QesCliStl/RdmTable.h"
#include "QesCliStl/rdmfld.h"
#include "dbdesc_fake/Fixture.h"

namespace {

using fakeclient::S;

// Expected source positions of raised errors: comparison failures come from the first module,
// conversion failures from the second.
const char kCompareModule[] = "Common\\Include\\qesclistl\\rdmfld";
const char kFieldModule[] = "GenModules\\QesCliStl\\RdmFld";

class RdmFldTest : public DbDescServerTest {
 protected:
  RdmFld Bound(const std::string& field) { return RdmFld(&desc, "AFA", field, false); }
  // Zeroes the whole struct before setting three members, so the members not set carry no leftover
  // bytes.
  void SetSqlInfo(int fieldIndex, uint32_t sqltype, int16_t length, int16_t precision) {
    FieldSqlInfo info;
    std::memset(&info, 0, sizeof info);
    info.sqltype = sqltype;
    info.length = length;
    info.precision = precision;
    dict.SetFieldSqlInfo(fieldIndex, info);
  }
};

// Field names are found without regard to case, and both handles share the one record buffer, so a
// write through a shows through b and in the descriptor.
TEST_F(RdmFldTest, BoundFieldsShareTheRecordBuffer) {
  desc.SetFieldString("AFA", "AFA_I", "42");
  RdmFld a = Bound("AFA_I");
  RdmFld b = Bound("afa_i");
  EXPECT_EQ(a.AsString(), "42");
  EXPECT_EQ(a.AsInt(), 42);
  a.SetInt(7);
  EXPECT_EQ(b.AsInt(), 7);
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_I"), "7");
  EXPECT_FALSE(a.IsStandalone());
  EXPECT_STREQ(a.GetDbName(), "ALAP");
  EXPECT_EQ(a.GetQualifiedName(), "ALAP.AFA.AFA_I");
}

// An unknown field raises 2003 with the table and field as arguments; a null descriptor raises
// 2011.
TEST_F(RdmFldTest, UnknownFieldAndMissingDatabase) {
  DbDescError e = Raised([&] { RdmFld f(&desc, "AFA", "NOPE", false); });
  EXPECT_EQ(e.GetCode(), 2003);
  EXPECT_EQ(e.GetArgs().At(0), "AFA");
  EXPECT_EQ(e.GetArgs().At(1), "NOPE");
  EXPECT_EQ(Raised([&] { RdmFld f(nullptr, "AFA", "AFA_I", false); }).GetCode(), 2011);
}

TEST_F(RdmFldTest, FromAView) {
  // The lower-case view name still resolves to table AFA.
  RdmTable view(&desc, "afa");
  RdmFld f(view, "AFA_NEV", false);
  EXPECT_STREQ(f.GetTableName(), "AFA");
  EXPECT_EQ(f.GetFieldId(), testdict::kAfaNev);
  EXPECT_EQ(f.GetTypeName(), DbStruct::GetFieldTypeName('c'));
  // A bound field whose table has no current record reports it, while a default field does not.
  EXPECT_TRUE(f.HasNoCurrentRecord());
  EXPECT_FALSE(RdmFld().HasNoCurrentRecord());
  // The cached text of a bound field follows the record, not the setter.
  f.SetString("abc");
  EXPECT_EQ(f.AsString(), "abc");
  RdmTable unbound;
  EXPECT_EQ(Raised([&] { RdmFld g(unbound, "AFA_NEV", false); }).GetCode(), 2011);
}

// A long character field is parsed as a number: leading zeros are accepted, empty text reads 0,
// eleven digits raise 10049 and a letter raises 2006. Both errors come from the field module.
TEST_F(RdmFldTest, LongCharacterFieldReadAsLong) {
  struct Case {
    const char* text;
    long value;
    int code;
  };
  const Case cases[] = {{"0123456789", 123456789, 0},
                        {"42", 42, 0},
                        {"", 0, 0},
                        {"12345678901", 0, 10049},
                        {"12a", 0, 2006}};
  RdmFld f = Bound("AFA_NEV");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    desc.SetFieldString("AFA", "AFA_NEV", c.text);
    if (c.code == 0) {
      EXPECT_EQ(f.AsLong(), c.value);
    } else {
      DbDescError e = Raised([&] { f.AsLong(); });
      EXPECT_EQ(e.GetCode(), c.code);
      EXPECT_EQ(e.GetArgs().At(1), "AFA_NEV");
      EXPECT_EQ(e.GetPos().GetFile(), kFieldModule);
    }
  }
}

// A character field refuses int, short, float and double reads with 2006.
TEST_F(RdmFldTest, NumericGettersOfCharacterFields) {
  RdmFld name = Bound("AFA_NEV");
  for (int which = 0; which < 4; ++which) {
    DbDescError e = Raised([&] {
      if (which == 0) name.AsInt();
      if (which == 1) name.AsShort();
      if (which == 2) name.AsFloat();
      if (which == 3) name.AsDouble();
    });
    EXPECT_EQ(e.GetCode(), 2006);
  }
  // A one-byte field reads as a signed char: byte 0xE9 is 233, and 233 - 256 = -23.
  desc.SetFieldString("AFA", "AFA_TOROLT", "\xE9");
  RdmFld one = Bound("AFA_TOROLT");
  EXPECT_EQ(one.AsInt(), -23);
  EXPECT_EQ(one.AsLong(), -23);
  EXPECT_EQ(one.AsChar(), '\xE9');
}

TEST_F(RdmFldTest, GroupAndKeyEntriesHaveNoValue) {
  // The BILLITEM entry SRCTYPE_SRCID has no value of its own, so reading it raises 2006.
  RdmFld key(&desc, "BILLITEM", "SRCTYPE_SRCID", false);
  EXPECT_EQ(Raised([&] { key.AsString(); }).GetCode(), 2006);
  EXPECT_EQ(Raised([&] { key.AsLong(); }).GetCode(), 2006);
}

TEST_F(RdmFldTest, TypedStandaloneFields) {
  struct Case {
    char type;
    short length;
    short expected;
  };
  // Standalone lengths follow the type letter: 'F' is 8, 'd' ignores the 9 it is given and is 4,
  // and only 'c' takes the given length.
  const Case cases[] = {{'F', 0, 8}, {'d', 9, 4}, {'f', 0, 4}, {'i', 0, 4},
                        {'l', 0, 4}, {'s', 0, 2}, {'c', 5, 5}};
  for (const Case& c : cases) {
    RdmFld f("T", "F", c.type, c.length, false);
    EXPECT_EQ(f.GetFieldDesc()->length, c.expected) << c.type;
    EXPECT_TRUE(f.IsStandalone());
    EXPECT_EQ(f.GetFieldId(), -1);
  }
  // An unknown type letter, or a 'c' field of length 0, raises 2006.
  EXPECT_EQ(Raised([] { RdmFld f("T", "F", 'x', 4, false); }).GetCode(), 2006);
  EXPECT_EQ(Raised([] { RdmFld f("T", "F", 'c', 0, false); }).GetCode(), 2006);
  // A true last argument shows up as 4 in the field's flags.
  EXPECT_EQ(RdmFld("T", "F", 'i', 0, true).GetFieldDesc()->flags, 4);
  // With no database the qualified name starts with the dot.
  EXPECT_EQ(RdmFld("T", "F", 'i', 0, false).GetQualifiedName(), ".T.F");
}

// Setters return the field, so a chain can read back at once; a NUL char and a null string both
// give empty text.
TEST_F(RdmFldTest, SettersGiveTheirTextForms) {
  RdmFld f("T", "F", 'F', 0, false);
  EXPECT_EQ(f.SetDouble(2.5).AsString(), "2.5");
  EXPECT_EQ(f.SetLong(-12).AsString(), "-12");
  EXPECT_EQ(f.SetShort(300).AsString(), "300");
  EXPECT_EQ(f.SetChar('\0').AsString(), "");
  EXPECT_EQ(f.SetChar('x').AsString(), "x");
  EXPECT_EQ(f.SetString(nullptr).AsString(), "");
  f = std::string("1.25");
  EXPECT_DOUBLE_EQ(f.AsDouble(), 1.25);
}

TEST_F(RdmFldTest, NumbersOutsideTheFieldAreRefusedAndLeaveTheRecord) {
  struct Case {
    const char* field;
    const char* text;
    const char* kept;  // the field's text, which the refusal must leave
  } cases[] = {
      {"AFA_ID", "4294967297", "1"}, {"AFA_ID", "2147483648", "1"}, {"AFA_ID", "-2147483649", "1"},
      {"AFA_I", "4294967296", "1"},  {"AFA_D", "4294967296", "1"},  {"AFA_D", "-1", "1"},
      {"AFA_S", "32768", "1"},       {"AFA_US", "65536", "1"},      {"AFA_US", "-1", "1"},
      {"AFA_ERTEK", "1e309", "1"},   {"AFA_ERTEK", "nan", "1"},     {"AFA_ERTEK", "-inf", "1"},
      {"AFA_F", "3.5e38", "1"},      {"AFA_F", "inf", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    RdmFld f = Bound(c.field);
    f.SetString("1");
    DbDescError e = Raised([&] { f.SetString(c.text); });
    EXPECT_EQ(e.GetCode(), 2004);
    ASSERT_EQ(e.GetArgs().size(), 2u);
    EXPECT_EQ(e.GetArgs().At(0), "AFA");
    EXPECT_EQ(e.GetArgs().At(1), c.field);
    EXPECT_EQ(f.AsString(), c.kept);
  }
  // Values at the type bounds are accepted. Parsing skips leading spaces and stops at the first
  // character that is not part of a number: "  -20x" gives -20, "x" 0, and "1,5" 1. 3.4e38 is kept
  // as a float and printed with all its digits.
  struct Fit {
    const char* field;
    const char* text;
    const char* read;
  } fits[] = {
      {"AFA_ID", "2147483647", "2147483647"},
      {"AFA_ID", "-2147483648", "-2147483648"},
      {"AFA_D", "4294967295", "4294967295"},
      {"AFA_US", "65535", "65535"},
      {"AFA_S", "-32768", "-32768"},
      {"AFA_ID", "  -20x", "-20"},
      {"AFA_ID", "x", "0"},
      {"AFA_ERTEK", "1,5", "1"},
      {"AFA_F", "3.4e38", "339999995214436000000000000000000000000"},
  };
  for (const Fit& c : fits) {
    RdmFld f = Bound(c.field);
    f.SetString(c.text);
    EXPECT_EQ(f.AsString(), c.read) << c.field << " " << c.text;
  }
}

// SetRaw reads memory as wide as the type letter: 4 bytes for 'l', 8 for 'F', 2 for 's', and up to
// the length for 'c', so a 3-long field takes "abc" from "abcd".
TEST_F(RdmFldTest, SetRawByTypeLetter) {
  const int32_t l = -5;
  const double d = 0.5;
  const int16_t s = -3;
  const char text[] = "abcd";  // a full 4-byte field without its NUL
  RdmFld lf("T", "F", 'l', 0, false), df("T", "F", 'F', 0, false), sf("T", "F", 's', 0, false);
  RdmFld cf("T", "F", 'c', 3, false), full("T", "F", 'c', 4, true);
  EXPECT_EQ(lf.SetRaw(&l).AsString(), "-5");
  EXPECT_EQ(df.SetRaw(&d).AsString(), "0.5");
  EXPECT_EQ(sf.SetRaw(&s).AsString(), "-3");
  EXPECT_EQ(cf.SetRaw(text).AsString(), "abc");
  // The same four bytes given to a 4-long 'c' field with a true last argument raise 2006.
  EXPECT_EQ(Raised([&] { full.SetRaw(text); }).GetCode(), 2006);
  RdmFld bound = Bound("AFA_NEV");
  bound.SetRaw("xyz");
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_NEV"), "xyz");
}

// Character comparisons ignore case; numeric fields compare with plain int and double values.
TEST_F(RdmFldTest, ComparisonsByTypeLetter) {
  desc.SetFieldString("AFA", "AFA_NEV", "abc");
  RdmFld name = Bound("AFA_NEV");
  EXPECT_TRUE(name == std::string("ABC"));
  EXPECT_TRUE(name != std::string("abd"));
  EXPECT_TRUE(name == "Abc");

  desc.SetFieldString("AFA", "AFA_I", "42");
  RdmFld i = Bound("AFA_I");
  EXPECT_TRUE(i == 42);
  EXPECT_TRUE(i != 41);
  desc.SetFieldString("AFA", "AFA_ERTEK", "27.5");
  RdmFld d = Bound("AFA_ERTEK");
  EXPECT_TRUE(d == 27.5);

  // With a true last argument a 's' field compares 40000 as unsigned and so above 1. With false it
  // is a signed short, 40000 - 65536 = -25536, which is below 1.
  RdmFld big("T", "F", 's', 0, true), one("T", "F", 's', 0, true);
  big.SetString("40000");
  one.SetString("1");
  EXPECT_TRUE(big > one);
  EXPECT_FALSE(big < one);
  RdmFld sbig("T", "F", 's', 0, false), sone("T", "F", 's', 0, false);
  sbig.SetString("40000");
  sone.SetString("1");
  EXPECT_TRUE(sbig < sone);

  // 3000000000 in an 'l' field with true compares above 1, and RdmFldLess orders the pair the same
  // way.
  RdmFld ul("T", "F", 'l', 0, true), ul1("T", "F", 'l', 0, true);
  ul.SetString("3000000000");
  ul1.SetString("1");
  EXPECT_TRUE(ul > ul1);
  EXPECT_TRUE(RdmFldLess()(ul1, ul));
  EXPECT_FALSE(RdmFldLess()(ul, ul1));
}

// Comparing 'd' fields raises 2006 from the comparison module, with the left field's name as
// argument 1.
TEST_F(RdmFldTest, DatesDoNotCompare) {
  RdmFld a("T", "F", 'd', 0, false), b("T", "G", 'd', 0, false);
  DbDescError e = Raised([&] { (void)(a == b); });
  EXPECT_EQ(e.GetCode(), 2006);
  EXPECT_EQ(e.GetPos().GetFile(), kCompareModule);
  EXPECT_EQ(e.GetArgs().At(1), "F");
}

// A copy, and an assignment from it, still compare by their own current values.
TEST_F(RdmFldTest, CopiesDoNotShareTheComparisonField) {
  RdmFld a("T", "F", 'i', 0, false);
  a.SetInt(3);
  EXPECT_TRUE(a == 3);
  RdmFld b(a);
  EXPECT_TRUE(b == 3);
  a = b;
  EXPECT_TRUE(a != 4);
}

TEST_F(RdmFldTest, SaveWritesTheRecordBack) {
  RdmFld f("T", "F", 'i', 0, false);
  // A standalone field has no record to save and raises 2010.
  EXPECT_EQ(Raised([&] { f.Save(); }).GetCode(), 2010);
  // Seeds one row into the fake server's table so that FindRec with id 1 gives the record a
  // current row; Save then sends ModRec.
  fakeclient::S().tables[10000].rows.push_back(Afa(1, "a"));
  SetId(1);
  ASSERT_TRUE(desc.FindRec("AFA", "AFA_ID"));
  RdmFld name = Bound("AFA_NEV");
  name.SetString("b");
  S().calls.clear();
  name.Save();
  EXPECT_NE(std::find(S().calls.begin(), S().calls.end(), "ModRec"), S().calls.end());
}

// MakeStandalone keeps the text it last read, so later changes to the record no longer show, and
// the database name becomes empty.
TEST_F(RdmFldTest, MakeStandaloneKeepsTheLastText) {
  desc.SetFieldString("AFA", "AFA_I", "5");
  RdmFld f = Bound("AFA_I");
  EXPECT_EQ(f.AsInt(), 5);
  f.MakeStandalone();
  desc.SetFieldString("AFA", "AFA_I", "6");
  EXPECT_EQ(f.AsInt(), 5);
  EXPECT_STREQ(f.GetDbName(), "");
}

// Numbers read through narrower types keep only their low bits: 2147483647 read as a short gives
// -1, 4294967295 reads as -1 through long and short, and -2147483648 read as a short gives 0.
// Empty text reads 0 everywhere.
TEST_F(RdmFldTest, NumbersAndBytesReadAsTheirRecordTextDoes) {
  struct Case {
    const char* field;
    const char* stored;
    long asLong;
    short asShort;
    double asDouble;
    const char* text;  // what the field keeps once made standalone
  } cases[] = {
      {"AFA_ID", "-7", -7, -7, -7, "-7"},
      {"AFA_ID", "2147483647", 2147483647, -1, 2147483647.0, "2147483647"},
      {"AFA_D", "4294967295", -1, -1, 4294967295.0, "4294967295"},
      {"AFA_I", "-2147483648", -2147483647 - 1, 0, -2147483648.0, "-2147483648"},
      {"AFA_S", "-2", -2, -2, -2, "-2"},
      {"AFA_US", "65535", 65535, -1, 65535, "65535"},
      {"AFA_TOROLT", "\xE9", -23, -23, -23, "\xE9"},
      {"AFA_TOROLT", "", 0, 0, 0, ""},
      {"AFA_RAW", "", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.stored);
    desc.SetFieldString("AFA", c.field, c.stored);
    RdmFld f = Bound(c.field);
    EXPECT_EQ(f.AsLong(), c.asLong);
    EXPECT_EQ(f.AsShort(), c.asShort);
    EXPECT_EQ(f.AsDouble(), c.asDouble);
    EXPECT_EQ(f.AsInt(), int(c.asLong));
    // The copy is made while still bound; both keep the same text once made standalone, even after
    // the record changes to "1".
    RdmFld copy(f);
    f.MakeStandalone();
    desc.SetFieldString("AFA", c.field, "1");
    EXPECT_EQ(f.AsString(), c.text);
    copy.MakeStandalone();
    EXPECT_EQ(copy.AsString(), c.text);
  }
}

// Number setters store what their text form would. SetChar('\x01') stores that byte, and
// SetChar('\0') stores empty text.
TEST_F(RdmFldTest, NumberSettersStoreAsTheirTextWould) {
  RdmFld id = Bound("AFA_ID"), us = Bound("AFA_US"), d = Bound("AFA_D"), flag = Bound("AFA_TOROLT");
  id.SetLong(-5);
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_ID"), "-5");
  us.SetInt(65535);
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_US"), "65535");
  flag.SetChar('\x01');
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_TOROLT"), "\x01");
  flag.SetChar('\0');
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_TOROLT"), "");
  d.SetLong(7);
  d.MakeStandalone();
  EXPECT_EQ(d.AsString(), "7");
  // What does not fit is refused as its text would be, and leaves the field.
  for (RdmFld* f : {&us, &id}) {
    DbDescError e = Raised([&] {
      if (f == &us) f->SetInt(-1);
      if (f == &id) f->SetLong(4294967297L);
    });
    EXPECT_EQ(e.GetCode(), 2004);
  }
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_US"), "65535");
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_ID"), "-5");
}

TEST_F(RdmFldTest, BlobTextFields) {
  // With this SQL info AFA_BLOB is read and written as text in a server blob. -1 reads as empty,
  // and "hello" is stored as 6 bytes, including its NUL, under a positive number.
  SetSqlInfo(testdict::kAfaBlob, 4, 0, 0);
  RdmFld f = Bound("AFA_BLOB");
  desc.SetFieldString("AFA", "AFA_BLOB", "-1");
  EXPECT_EQ(f.AsString(), "");
  f.SetString("hello");
  const int id = std::stoi(desc.GetFieldString("AFA", "AFA_BLOB"));
  ASSERT_GT(id, 0);
  EXPECT_EQ(S().blobs[id].size(), 6u);
  EXPECT_EQ(f.AsString(), "hello");
  // An empty string still stores a one-byte blob rather than clearing the field to -1.
  f.SetString("");
  EXPECT_EQ(f.AsString(), "");
  const int replaced = std::stoi(desc.GetFieldString("AFA", "AFA_BLOB"));
  EXPECT_GT(replaced, 0);
  EXPECT_EQ(S().blobs[replaced].size(), 1u);
}

TEST_F(RdmFldTest, SqlWidthAndDecimals) {
  // Widths and lengths come first from the dictionary's defaults; the SqlInfo set below then
  // changes what is reported.
  EXPECT_EQ(Bound("AFA_I").GetSqlWidth(), 12);
  EXPECT_EQ(Bound("AFA_NEV").GetSqlWidth(), 30);
  EXPECT_EQ(Bound("AFA_FULL").GetSqlWidth(), 4);
  EXPECT_EQ(Bound("AFA_TOROLT").GetSqlWidth(), 1);
  EXPECT_EQ(Bound("AFA_ERTEK").GetSqlWidth(), 15);
  EXPECT_EQ(Bound("AFA_D").GetSqlWidth(), 0);
  EXPECT_EQ(Bound("AFA_I").GetSqlLength(), 4);
  SetSqlInfo(testdict::kAfaD, 8, 0, 0);
  // This SQL type has no width and raises 2022 naming the table and field.
  DbDescError e = Raised([&] { Bound("AFA_D").GetSqlWidth(); });
  EXPECT_EQ(e.GetCode(), 2022);
  EXPECT_EQ(e.GetArgs().At(0), "AFA.AFA_D");
  SetSqlInfo(testdict::kAfaErtek, 2, 0, 3);
  EXPECT_EQ(Bound("AFA_ERTEK").GetSqlWidth(), 16);
  EXPECT_EQ(Bound("AFA_ERTEK").GetSqlDecimals(), 3);
  SetSqlInfo(testdict::kAfaI, 2, 0, 2);
  EXPECT_EQ(Bound("AFA_I").GetSqlWidth(), 12);
  EXPECT_EQ(Raised([&] { Bound("AFA_I").GetSqlDecimals(); }).GetCode(), 2022);
  // A negative SQL length raises 2040, while a length of 9 becomes both the width and the length.
  SetSqlInfo(testdict::kAfaS, 8, -1, 0);
  EXPECT_EQ(Raised([&] { Bound("AFA_S").GetSqlWidth(); }).GetCode(), 2040);
  SetSqlInfo(testdict::kAfaS, 8, 9, 0);
  EXPECT_EQ(Bound("AFA_S").GetSqlWidth(), 9);
  EXPECT_EQ(Bound("AFA_S").GetSqlLength(), 9);
}

}  // namespace
