// Field values at the edges of their types, on rows that the qedb command
// loaded into a service of the real client library: what a field reads it
// takes back unchanged, what no field of its type can hold is refused, and
// the aggregates of a list read unsigned numbers as unsigned.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/RdmTable.h"
#include "QesCliStl/rdmfld.h"
#include "tests/QesCliStl/Raised.h"
#include "tests/QesCliStl/qedb/QedbService.h"

namespace {

// ERTEK has one field for each unsigned and real type, with a long unique id. OSSZEG repeats the
// unsigned types over three rows for the aggregate test.
const char kSchema[] =
    "database ADAT id 3 version 1.0.0.0\n"
    "  table ERTEK\n"
    "    E_ID   long unique\n"
    "    E_US   ushort\n"
    "    E_UL   ulong\n"
    "    E_ADDR dbaddr\n"
    "    E_BAJT uchar(1)\n"
    "    E_F    float\n"
    "    E_D    double\n"
    "  table OSSZEG\n"
    "    O_ID   long unique\n"
    "    O_US   ushort\n"
    "    O_UL   ulong\n"
    "    O_ADDR dbaddr\n";

// Every unsigned type at its largest value and above the signed range, the
// reals at their largest magnitudes.
const char kRows[] =
    "insert into ADAT.ERTEK(E_ID,E_US,E_UL,E_ADDR,E_BAJT,E_F,E_D)\n"
    " values(1, 65535, 4294967295, 4294967295, FF, 3.40282347e38, 1.7976931348623157e308);\n"
    "insert into ADAT.ERTEK(E_ID,E_US,E_UL,E_ADDR,E_BAJT,E_F,E_D)\n"
    " values(2, 40000, 4000000000, 3000000000, 80, -3.40282347e38, -1.7976931348623157e308);\n"
    "insert into ADAT.OSSZEG(O_ID,O_US,O_UL,O_ADDR) values(1, 40000, 4000000000, 3000000000);\n"
    "insert into ADAT.OSSZEG(O_ID,O_US,O_UL,O_ADDR) values(2, 2, 5, 1);\n"
    "insert into ADAT.OSSZEG(O_ID,O_US,O_UL,O_ADDR) values(3, 2, 5, 1);\n"
    "commit;\n";

class FieldValuesTest : public QedbServiceTest {
 protected:
  // A fatal failure in the base SetUp or in loading ends SetUp before desc_ is set, and gtest then
  // skips the test body.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QedbServiceTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(MakeLoadedService("ADAT", kSchema, kRows));
    desc_ = &Open("ADAT", "ADAT");
  }

  // The record buffer of the table as bytes.
  std::string Record(const std::string& table) {
    // The copy is allocated for the caller and released with free after its bytes are taken.
    void* copy = nullptr;
    EXPECT_TRUE(desc_->GetRecordCopy(copy, table));
    const std::string bytes(static_cast<const char*>(copy), size_t(desc_->GetRecordLength(table)));
    std::free(copy);
    return bytes;
  }

  // The bytes of a field of ERTEK in the record buffer.
  std::string Bytes(const std::string& field) {
    const std::string image = Record("ERTEK");
    // Eight bytes cover the widest field here, the double E_D; only the field's own length is
    // returned.
    char bytes[8] = {0};
    desc_->GetFieldRaw(image.data(), bytes, "ERTEK", field);
    return std::string(bytes, size_t(desc_->GetFieldLength("ERTEK", field, false)));
  }
  template <class T>
  static std::string BytesOf(T value) {
    // The host bytes of a value, to compare with what a field stores.
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    return std::string(bytes, sizeof bytes);
  }

  DbDesc* desc_ = nullptr;
};

using FieldOp = std::function<void(RdmFld&)>;

// Within each row every trip must leave the record buffer exactly as it was. ModRec writes each
// row back, and the final dump must equal the one taken before.
TEST_F(FieldValuesTest, WhatAFieldReadsItTakesBackUnchanged) {
  struct Trip {
    const char* how;
    FieldOp op;
  };
  const Trip asLong{"SetLong(AsLong())", [](RdmFld& f) { f.SetLong(f.AsLong()); }};
  const Trip asInt{"SetInt(AsInt())", [](RdmFld& f) { f.SetInt(f.AsInt()); }};
  const Trip asShort{"SetShort(AsShort())", [](RdmFld& f) { f.SetShort(f.AsShort()); }};
  const Trip asChar{"SetChar(AsChar())", [](RdmFld& f) { f.SetChar(f.AsChar()); }};
  const Trip asFloat{"SetFloat(AsFloat())", [](RdmFld& f) { f.SetFloat(f.AsFloat()); }};
  const Trip asDouble{"SetDouble(AsDouble())", [](RdmFld& f) { f.SetDouble(f.AsDouble()); }};
  const Trip asString{"SetString(AsString())", [](RdmFld& f) { f.SetString(f.AsString()); }};
  // Writes back the raw bytes the same field holds at this moment.
  const Trip raw{"SetRaw", [this](RdmFld& f) { f.SetRaw(Bytes(f.GetFieldName()).data()); }};
  struct Case {
    const char* field;
    std::vector<Trip> trips;
  } cases[] = {
      {"E_US", {asLong, asInt, asShort, raw, asString, asDouble}},
      {"E_UL", {asLong, asInt, raw, asString, asDouble}},
      {"E_ADDR", {asLong, asInt, raw, asString, asDouble}},
      {"E_BAJT", {asChar, asString}},
      {"E_F", {asFloat, asDouble, raw, asString}},
      {"E_D", {asDouble, raw, asString}},
  };
  const std::string stored = Dump("ADAT", "ADAT.ERTEK");
  RdmTable view(desc_, "ERTEK");
  ASSERT_TRUE(view.FindList("", 5));
  ASSERT_TRUE(view.DefineUniqueKey());
  int rows = 0;
  while (view.NextInList()) {
    ++rows;
    const std::string before = Record("ERTEK");
    for (const Case& c : cases) {
      for (const Trip& t : c.trips) {
        SCOPED_TRACE(view.GetFld("E_ID").AsString() + " " + c.field + " " + t.how);
        RdmFld f(view, c.field, false);
        EXPECT_NO_THROW(t.op(f));
        // Compares the whole buffer, so a trip that also changed some other field would fail here
        // too.
        EXPECT_EQ(Record("ERTEK"), before);
      }
    }
    EXPECT_TRUE(view.ModRec(true));
  }
  // Both inserted rows must be visited.
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(Dump("ADAT", "ADAT.ERTEK"), stored);
}

// Row 1 holds FLT_MAX and DBL_MAX, so both must read back exactly.
TEST_F(FieldValuesTest, TheLargestRealsAreValues) {
  RdmTable view(desc_, "ERTEK");
  ASSERT_TRUE(view.FindList("", 5));
  ASSERT_TRUE(view.NextInList());
  RdmFld f(view, "E_F", false), d(view, "E_D", false);
  EXPECT_EQ(f.AsFloat(), FLT_MAX);
  EXPECT_EQ(d.AsDouble(), DBL_MAX);
  EXPECT_EQ(Bytes("E_D"), BytesOf(DBL_MAX));

  struct Case {
    const char* how;
    FieldOp op;
    const char* field;
    double stored;
  } cases[] = {
      {"the shortest text of the largest float", [](RdmFld& x) { x.SetString("3.4028235e38"); },
       "E_F", FLT_MAX},
      {"the largest number that rounds to the largest float",
       [](RdmFld& x) { x.SetString("340282356779733661637539395458142568447"); }, "E_F", FLT_MAX},
      {"its negative", [](RdmFld& x) { x.SetString("-340282356779733661637539395458142568447"); },
       "E_F", -FLT_MAX},
      {"SetFloat(-FLT_MAX)", [](RdmFld& x) { x.SetFloat(-FLT_MAX); }, "E_F", -FLT_MAX},
      {"SetFloat(FLT_MAX)", [](RdmFld& x) { x.SetFloat(FLT_MAX); }, "E_F", FLT_MAX},
      {"SetDouble(-DBL_MAX)", [](RdmFld& x) { x.SetDouble(-DBL_MAX); }, "E_D", -DBL_MAX},
      {"SetDouble(DBL_MAX)", [](RdmFld& x) { x.SetDouble(DBL_MAX); }, "E_D", DBL_MAX},
      {"the 15-digit text of the largest double",
       [](RdmFld& x) { x.SetString("1.79769313486232e308"); }, "E_D", DBL_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    RdmFld x(view, c.field, false);
    // Storing 1 first means the byte check below sees what the op wrote, not the value left from
    // the row.
    x.SetString("1");
    EXPECT_NO_THROW(c.op(x));
    // c.field[2] picks the type: "E_F"[2] is 'F', so the float bytes are compared, and "E_D"[2] is
    // 'D', so the double bytes are.
    EXPECT_EQ(Bytes(c.field), c.field[2] == 'F' ? BytesOf(float(c.stored)) : BytesOf(c.stored));
    const std::string text = x.AsString();
    const std::string image = Record("ERTEK");
    // Writing back the text AsString gave must reproduce the same record, so the text is exact.
    x.SetString(text);
    EXPECT_EQ(Record("ERTEK"), image) << text;
  }
}

// Each refused write raises kErrBadFieldValue and leaves the record buffer unchanged. 65536 is one
// above the ushort range and 4294967296 one above ulong. The float text ending in ...448 is
// exactly halfway between FLT_MAX and the next power of two, so it rounds to infinity, while the
// ...447 text in the test above rounds to FLT_MAX.
TEST_F(FieldValuesTest, WhatNoFieldOfTheTypeHoldsIsRefused) {
  struct Case {
    const char* field;
    const char* how;
    FieldOp op;
  } cases[] = {
      {"E_US", "SetInt(-1)", [](RdmFld& f) { f.SetInt(-1); }},
      {"E_US", "SetLong(65536)", [](RdmFld& f) { f.SetLong(65536); }},
      {"E_US", "-1", [](RdmFld& f) { f.SetString("-1"); }},
      {"E_US", "65536", [](RdmFld& f) { f.SetString("65536"); }},
      {"E_UL", "SetLong(4294967296)", [](RdmFld& f) { f.SetLong(4294967296L); }},
      {"E_UL", "SetLong(-2147483649)", [](RdmFld& f) { f.SetLong(-2147483649L); }},
      {"E_UL", "-1", [](RdmFld& f) { f.SetString("-1"); }},
      {"E_UL", "4294967296", [](RdmFld& f) { f.SetString("4294967296"); }},
      {"E_ADDR", "SetShort(-1)", [](RdmFld& f) { f.SetShort(-1); }},
      {"E_ADDR", "-1", [](RdmFld& f) { f.SetString("-1"); }},
      {"E_F", "3.5e38", [](RdmFld& f) { f.SetString("3.5e38"); }},
      {"E_F", "SetDouble(DBL_MAX)", [](RdmFld& f) { f.SetDouble(DBL_MAX); }},
      {"E_F", "inf", [](RdmFld& f) { f.SetString("inf"); }},
      {"E_D", "1.79769313486233e308", [](RdmFld& f) { f.SetString("1.79769313486233e308"); }},
      {"E_D", "-1e309", [](RdmFld& f) { f.SetString("-1e309"); }},
      {"E_D", "nan", [](RdmFld& f) { f.SetString("nan"); }},
      {"E_F", "halfway to infinity",
       [](RdmFld& f) { f.SetString("340282356779733661637539395458142568448"); }},
      {"E_D", "0x1p1024", [](RdmFld& f) { f.SetString("0x1p1024"); }},
      {"E_D", "-0x1p1024", [](RdmFld& f) { f.SetString("-0x1p1024"); }},
      {"E_D", "1.7976931348623159e308", [](RdmFld& f) { f.SetString("1.7976931348623159e308"); }},
  };
  RdmTable view(desc_, "ERTEK");
  ASSERT_TRUE(view.FindList("", 5));
  ASSERT_TRUE(view.NextInList());
  const std::string before = Record("ERTEK");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.how);
    RdmFld f(view, c.field, false);
    DbDescError e = Raised([&] { c.op(f); });
    EXPECT_EQ(e.GetCode(), kErrBadFieldValue);
    EXPECT_EQ(Record("ERTEK"), before);
  }
}

TEST_F(FieldValuesTest, AggregatesReadUnsignedNumbersAsUnsigned) {
  RdmTable view(desc_, "OSSZEG");
  ASSERT_TRUE(view.FindList("", 5));
  // Three rows, one of them with values above the signed ranges.
  ASSERT_EQ(view.GetListCount(), 3);
  struct Case {
    const char* field;
    int op;
    const char* result;
  } cases[] = {
      {"O_US", 1, "40004"},      {"O_US", 2, "13334.7"}, {"O_US", 3, "40000"},
      {"O_US", 4, "2"},          {"O_UL", 1, "4e+09"},   {"O_UL", 2, "1.33333e+09"},
      {"O_UL", 3, "4000000000"}, {"O_UL", 4, "5"},       {"O_ADDR", 1, "3e+09"},
      {"O_ADDR", 2, "1e+09"},
  };
  for (const Case& c : cases) {
    // For O_US, op 1 gives 40004, that is 40000 + 2 + 2, which holds only if 40000 is read as
    // unsigned. The same goes for O_UL's 4000000000, which is beyond the signed 32-bit range.
    EXPECT_EQ(view.Aggregate(c.field, c.op), c.result) << c.field << " " << c.op;
  }
}

}  // namespace
