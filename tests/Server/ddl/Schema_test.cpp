/*
 * Drives CompileSchema, which turns schema text into one SchemaTablespace per database, and checks
 * the DbStruct dictionary each one carries: file, table, field and key descriptors, the record
 * layout, and the image it writes. Inputs that must compile go through the Compile helper. The
 * error tests call CompileSchema directly so they can check the message and the output vector.
 * Messages take the form "file:line: text" and are matched as prefixes. A failed compile must
 * leave the caller's vector as it was.
 */
#include "Server/ddl/Schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qesdb {
namespace {

// Uses all three key forms: a field marked unique, a field marked key, and a named compound key
// over two earlier fields. The second table line also ends in a # comment, which the parser skips.
const char kExample[] =
    "database ALAP id 1 version 1.2.3.4\n"
    "  table AFA\n"
    "    AFA_ID      long unique\n"
    "    AFA_NEV     char(31)\n"
    "    AFA_ERTEK   double\n"
    "    AFA_AKTIV   char(1)\n"
    "    AFA_TOROLT  char(1) key\n"
    "  table billitem   # a comment\n"
    "    BLI_SOURCETABLE long\n"
    "    BLI_SOURCEID    long\n"
    "    key SRCTYPE_SRCID (BLI_SOURCETABLE, BLI_SOURCEID)\n";

// A compile error fails the calling test and prints the message, but the vector is still returned,
// so callers assert its size before indexing.
std::vector<SchemaTablespace> Compile(const std::string& text) {
  std::vector<SchemaTablespace> out;
  std::string error;
  EXPECT_TRUE(CompileSchema(text, "t.ddl", &out, &error)) << error;
  return out;
}

TEST(CompileSchema, LaysOutTheExampleAsEveryReaderExpects) {
  std::vector<SchemaTablespace> out = Compile(kExample);
  ASSERT_EQ(out.size(), 1u);
  const SchemaTablespace& ts = out[0];
  EXPECT_EQ(ts.name, "ALAP");
  EXPECT_EQ(ts.dbid, 1);
  EXPECT_EQ(ts.line, 1);
  // The four dotted parts of the version land in order in the int array.
  EXPECT_EQ(std::vector<int>(ts.version, ts.version + 4), (std::vector<int>{1, 2, 3, 4}));
  const DbStruct& d = ts.dict;
  EXPECT_EQ(d.GetDbName(), "ALAP");
  EXPECT_EQ(d.GetDbId(), 1);

  // Each table gives one file descriptor of type 'd', named as written. Only the table-name list
  // is upper-cased, as BILLITEM shows below.
  FileDescList files = d.GetFileDescs();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_STREQ(files[0].name, "AFA");
  EXPECT_EQ(files[0].type, 'd');
  EXPECT_STREQ(files[1].name, "billitem");

  TableDescList tables = d.GetTableDescs();
  ASSERT_EQ(tables.size(), 2u);
  // Field data starts at offset 4, so every record length is 4 plus the padded size of the fields.
  EXPECT_EQ(tables[0].dataOffset, 4);
  EXPECT_EQ(tables[0].firstField, 0);
  EXPECT_EQ(tables[0].recordLength, 4 + 56);  // 50 bytes padded to the double's 8
  // Field indices run across the whole database: billitem's fields begin at 5, after AFA's five.
  EXPECT_EQ(tables[1].firstField, 5);
  EXPECT_EQ(tables[1].recordLength, 4 + 8);
  EXPECT_EQ(d.GetTableNames()[1], "BILLITEM");

  struct Expect {
    const char* name;
    char kind, type;
    int length, offset, table, flags;
  };
  // AFA_ID takes bytes 4 to 7 and AFA_NEV 8 to 38. The double is moved from 39 to 44 so that its
  // position past the 4-byte lead, 40, is a multiple of 8. The two one-byte fields then sit at 52
  // and 53. The compound key is field 7, of type 'k', and its length 8 is the sum of its two long
  // members. Its offset is 0 and it takes no record bytes, since billitem's record is only 4 + 8.
  // Kind 'u' is unique, 'd' is key, 'n' is neither.
  const Expect expected[] = {
      {"AFA_ID", 'u', 'l', 4, 4, 0, 0},       {"AFA_NEV", 'n', 'c', 31, 8, 0, 0},
      {"AFA_ERTEK", 'n', 'F', 8, 44, 0, 0},   {"AFA_AKTIV", 'n', 'c', 1, 52, 0, 0},
      {"AFA_TOROLT", 'd', 'c', 1, 53, 0, 0},  {"BLI_SOURCETABLE", 'n', 'l', 4, 4, 1, 0},
      {"BLI_SOURCEID", 'n', 'l', 4, 8, 1, 0}, {"SRCTYPE_SRCID", 'd', 'k', 8, 0, 1, 0},
  };
  FieldDescList fields = d.GetFieldDescs();
  ASSERT_EQ(fields.size(), 8u);
  for (size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(d.GetFieldNames()[i], expected[i].name);
    EXPECT_EQ(fields[i].keyKind, expected[i].kind);
    EXPECT_EQ(fields[i].type, expected[i].type);
    EXPECT_EQ(fields[i].length, expected[i].length);
    EXPECT_EQ(fields[i].offset, expected[i].offset);
    EXPECT_EQ(fields[i].tableIndex, expected[i].table);
    EXPECT_EQ(fields[i].flags, expected[i].flags);
  }
  // A compound key yields one key descriptor per member, each pairing the key field (7) with one
  // member field (5, then 6).
  KeyDescList keys = d.GetKeyDescs();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].keyField, 7);
  EXPECT_EQ(keys[0].memberField, 5);
  EXPECT_EQ(keys[1].keyField, 7);
  EXPECT_EQ(keys[1].memberField, 6);

  // The image reads back to the same dictionary and the same bytes.
  std::string image = d.Image();
  DbStruct back;
  // Parse takes the raw bytes and their count. Re-imaging the parsed copy must give the same
  // bytes, and lookups by the upper-case table name work on it.
  ASSERT_TRUE(back.Parse(image.data(), int(image.size())));
  EXPECT_EQ(back.Image(), image);
  StrVector members;
  back.GetCompoundKeyFieldNames("BILLITEM", "SRCTYPE_SRCID", members);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0], "BLI_SOURCETABLE");
  // AFA's unique key is AFA_ID, the field at index 0.
  EXPECT_EQ(back.GetUniqueKeyId("AFA"), 0);
}

TEST(CompileSchema, EveryTypeHasItsLetterLengthFlagAndAlignment) {
  std::vector<SchemaTablespace> out = Compile(
      "DATABASE D\n TABLE T\n"
      "  a uchar(1)\n  b short\n  c char(3) full\n  d ushort\n  e int\n  f ulong\n"
      "  g float\n  h dbaddr\n  i double\n  j char(2)\n");
  const DbStruct& d = out[0].dict;
  // A database with no id and version clauses gets id 0 and version 1.0.0.0.
  EXPECT_EQ(out[0].dbid, 0);
  EXPECT_EQ(std::vector<int>(out[0].version, out[0].version + 4), (std::vector<int>{1, 0, 0, 0}));
  struct Expect {
    char type;
    int length, pos, flags;
  };
  // Positions are relative to the data offset. b is moved from 1 to 2, d from 7 to 8, e from 10 to
  // 12 and i from 28 to 32, each aligned to its own size. The last field ends at 42, which pads to
  // 48 by the largest alignment, 8. Flag 4 appears only on uchar, char(N) full, ushort and ulong.
  const Expect expected[] = {{'c', 1, 0, 4},  {'s', 2, 2, 0},  {'c', 3, 4, 4},  {'s', 2, 8, 4},
                             {'i', 4, 12, 0}, {'l', 4, 16, 4}, {'f', 4, 20, 0}, {'d', 4, 24, 0},
                             {'F', 8, 32, 0}, {'c', 2, 40, 0}};
  FieldDescList fields = d.GetFieldDescs();
  ASSERT_EQ(fields.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fields[i].type, expected[i].type);
    EXPECT_EQ(fields[i].length, expected[i].length);
    EXPECT_EQ(fields[i].offset - 4, expected[i].pos);
    EXPECT_EQ(fields[i].flags, expected[i].flags);
    EXPECT_EQ(fields[i].keyKind, 'n');
  }
  EXPECT_EQ(d.GetTableDescs()[0].recordLength, 4 + 48);
}

// The words key and unique are read as field names in the name position and as keywords after the
// type. A "unique key" line makes a compound key of kind 'u'.
TEST(CompileSchema, SeveralDatabasesSqlInformationAndAFieldNamedKey) {
  std::vector<SchemaTablespace> out = Compile(
      "# two tablespaces\n"
      "database A id 3\n"
      "  table t1\n"
      "    key char(5) sql(1, 5, 0)\n"
      "    unique long unique sql(4, 10, 2)\n"
      "    n short\n"
      "    unique key BOTH (n, key)\n"
      "database B id 2 version 2.0.0.1\n"
      "  table t2\n"
      "    x double\n");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].name, "B");
  EXPECT_EQ(out[1].dbid, 2);
  // sqlInfo holds one entry per sql(type, length, precision) clause, in declaration order, with
  // the table and field named as written.
  ASSERT_EQ(out[0].sqlInfo.size(), 2u);
  EXPECT_EQ(out[0].sqlInfo[0].table, "t1");
  EXPECT_EQ(out[0].sqlInfo[0].field, "key");
  EXPECT_EQ(out[0].sqlInfo[1].sqltype, 4);
  EXPECT_EQ(out[0].sqlInfo[1].length, 10);
  EXPECT_EQ(out[0].sqlInfo[1].precision, 2);
  FieldDescList fields = out[0].dict.GetFieldDescs();
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[1].keyKind, 'u');
  EXPECT_EQ(fields[3].type, 'k');
  EXPECT_EQ(fields[3].keyKind, 'u');
  KeyDescList keys = out[0].dict.GetKeyDescs();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].memberField, 2);  // declaration order, not field order
  EXPECT_EQ(keys[1].memberField, 0);
}

TEST(CompileSchema, EveryMistakeNamesItsLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"database D\n table T\n  a lng\n", "t.ddl:3: unknown type 'lng' of field 'a'"},
      {"database D\n table T\n  a long\n  A short\n",
       "t.ddl:4: duplicate name 'A' in table 'T' (first on line 3)"},
      {"database D\n table T\n  a long\n table t\n  b long\n", "t.ddl:4: duplicate table name 't'"},
      {"database D\n table T\n  a long\ndatabase d\n", "t.ddl:4: duplicate database name 'd'"},
      {"database D id 4\n table T\n  a long\ndatabase E id 4\n",
       "t.ddl:4: duplicate database id 4"},
      {"database D\n table T\n  a long\n  key K (a, b)\n",
       "t.ddl:4: key 'K' names the missing field 'b'"},
      {"database D\n table T\n  key K (a)\n", "t.ddl:2: table 'T' has no fields"},
      {"database D\n table T\n table U\n  a long\n", "t.ddl:2: table 'T' has no fields"},
      {"database D\n table T\n  a char(0)\n", "t.ddl:3: text field 'a' has length 0"},
      {"database D\n table T\n  a char\n", "t.ddl:3: expected char(N)"},
      {"database D\n table T\n  a uchar(2)\n", "t.ddl:3: uchar takes only the length 1"},
      {"database D\n table T\n  a long full\n", "t.ddl:3: 'full' applies only to char(N)"},
      {"database D\n table T\n  a long unique key\n",
       "t.ddl:3: field 'a' is marked as a key twice"},
      {"database D\n table T\n  a long sql(1, 2)\n",
       "t.ddl:3: expected sql(type, length, precision)"},
      {"database D\n table T\n  a long bogus\n", "t.ddl:3: unexpected 'bogus' after field 'a'"},
      {"database D\n  a long\n", "t.ddl:2: field 'a' outside a table"},
      {"table T\n", "t.ddl:1: table outside a database"},
      {"database D version 1.0\n", "t.ddl:1: bad version '1.0'"},
      {"database D id 19\n", "t.ddl:1: bad database id '19'"},
      {"database SysDb\n", "t.ddl:1: the name SYSDB is reserved"},
      {"database D\n table T\n  a long\n  key K (a, a)\n",
       "t.ddl:4: field 'a' named twice in key 'K'"},
      {"database D\n table T\n  a char(40000)\n", "t.ddl:3: field 'a' is too long"},
      {"database D\n table T\n  a char(20000)\n  b char(20000)\n",
       "t.ddl:4: the record of table 'T' exceeds"},
      {"# nothing\n", "t.ddl:1: no database is defined"},
      {"", "t.ddl:1: no database is defined"},
      {"database D\n table T\n", "t.ddl:2: table 'T' has no fields"},
  };
  for (const Case& c : cases) {
    // The vector is pre-filled with one element so the size check after the call shows a failure
    // leaves it alone.
    std::vector<SchemaTablespace> out(1);
    std::string error;
    EXPECT_FALSE(CompileSchema(c.text, "t.ddl", &out, &error)) << c.text;
    EXPECT_EQ(error.compare(0, strlen(c.error), c.error), 0) << error;
    EXPECT_EQ(out.size(), 1u);  // untouched
  }
  // A NUL inside a number's word is no end of the number.
  using namespace std::string_literals;
  // The s suffix keeps each embedded NUL inside the string. A number followed by a NUL must be
  // refused rather than read up to the NUL, and each expected prefix stops just before it.
  const std::string withNul[][2] = {
      {"database D id 1\0x\n"s, "t.ddl:1: bad database id '1"},
      {"database D version 1.0.0.0\0\n"s, "t.ddl:1: bad version '1.0.0.0"},
      {"database D\n table T\n  a char(4\0)\n"s, "t.ddl:3: bad length '4"},
      {"database D\n table T\n  a long sql(4\0, 0, 0)\n"s, "t.ddl:3: bad number in sql(...)"},
  };
  // Each element of the two-dimensional array decays to a pointer to its pair of strings.
  for (const std::string* c : withNul) {
    std::vector<SchemaTablespace> out;
    std::string error;
    EXPECT_FALSE(CompileSchema(c[0], "t.ddl", &out, &error)) << c[1];
    EXPECT_EQ(error.compare(0, c[1].size(), c[1]), 0) << error;
  }
}

// The dictionary counts and places key members in 16 bits: a database with
// more of them is refused, not written with counts that wrap.
TEST(CompileSchema, ADatabaseHoldsAtMost32767KeyMembers) {
  // Table T gets 36 short fields and 900 keys over all of them, which is 32400 members. Table U
  // then adds 367 one-member keys, for exactly 32767.
  std::string members;
  for (int f = 0; f < 36; ++f) members += (f ? ", F" : "F") + std::to_string(f);
  std::string text = "database D\n table T\n";
  for (int f = 0; f < 36; ++f) text += "  F" + std::to_string(f) + " short\n";
  for (int k = 0; k < 900; ++k) text += "  key K" + std::to_string(k) + " (" + members + ")\n";
  text += " table U\n  G short\n";  // line 939
  // Key names are per table, so U can reuse K0 to K366.
  for (int k = 0; k < 367; ++k) text += "  key K" + std::to_string(k) + " (G)\n";
  std::vector<SchemaTablespace> out;
  std::string error;
  ASSERT_TRUE(CompileSchema(text, "t.ddl", &out, &error)) << error;
  EXPECT_EQ(out[0].dict.GetKeyDescs().size(), 32767u);
  // The header's keyCount holds the member total, 32767, not the 1267 named keys.
  EXPECT_EQ(out[0].dict.GetHeader().keyCount, 32767);
  text += "  key K367 (G)\n";
  // The vector is reset to one element so the refused compile can be shown to leave it untouched.
  out.assign(1, SchemaTablespace());
  EXPECT_FALSE(CompileSchema(text, "t.ddl", &out, &error));
  EXPECT_EQ(error, "t.ddl:939: database 'D' has more than 32767 key members");
  EXPECT_EQ(out.size(), 1u);
}

TEST(CompileSchemaFile, AnUnreadableFileIsAnError) {
  std::vector<SchemaTablespace> out;
  std::string error;
  EXPECT_FALSE(CompileSchemaFile("/nonexistent/x.ddl", &out, &error));
  // Only the path and its colon are checked, whatever reason text follows.
  EXPECT_EQ(error.compare(0, 19, "/nonexistent/x.ddl:"), 0) << error;
}

}  // namespace
}  // namespace qesdb
