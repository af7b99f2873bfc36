/*
 * Tests DbDesc record handling on the test dictionary image alone, with no server. Each fixture
 * loads the image as "alap" with dbid 1 into a DbStruct of its own and then checks ids, zeroed
 * buffers, text conversion by field type letter, error codes with their arguments, copy and
 * assignment, reloading, reading from a file and the file blob cache. A last test builds a
 * dictionary whose field lies outside its record and checks that reads and writes raise.
 */
#include "QesCliStl/DbDesc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "QesCliStl/DbDescError.h"
#include "Raised.h"
#include "dbdesc_fake/TestDict.h"
#include "tests/Platform/TempDir.h"

namespace {

using namespace testdict;

// Each test loads into a dictionary of its own, as the database map does.
class DbDescRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dictionary is attached before Load, which fills it.
    desc.SetDbStruct(&dict);
    const std::string image = Image();
    ASSERT_EQ(desc.Load(image.data(), int(image.size()), "alap", 1, nullptr), 0);
  }

  // GetRecordCopy allocates the copy, which is released with std::free. Its length comes from
  // GetRecordLength.
  std::string Buffer(const std::string& table) {
    void* copy = nullptr;
    EXPECT_TRUE(desc.GetRecordCopy(copy, table));
    std::string bytes(static_cast<const char*>(copy), size_t(desc.GetRecordLength(table)));
    std::free(copy);
    return bytes;
  }

  // dict is declared before desc, so it is destroyed after desc, which holds a pointer to it.
  DbStruct dict;
  DbDesc desc;
};

TEST_F(DbDescRecordTest, LoadBuildsZeroedBuffersIdsAndName) {
  EXPECT_EQ(desc.GetDbId(), 1);
  // The name loaded as "alap" is stored as "ALAP".
  EXPECT_STREQ(desc.GetDbName(), "ALAP");
  EXPECT_EQ(desc.GetDbHandle(), 10014);
  // No version has been set, so it reads -1.
  EXPECT_EQ(desc.GetVerMajor(), -1);
  EXPECT_EQ(desc.GetTableId("afa"), 10000);
  EXPECT_EQ(desc.GetFieldId("billitem", "bli_note"), kBliNote);
  EXPECT_EQ(desc.GetRecordLength("AFA"), kAfaSize);
  EXPECT_EQ(Buffer("AFA"), std::string(kAfaSize, '\0'));
  EXPECT_EQ(desc.GetListCount("AFA"), 0);
  EXPECT_EQ(desc.GetListPos("AFA"), -1);
  EXPECT_EQ(desc.GetTableOptions("afa"), std::set<int>({5}));
  EXPECT_EQ(desc.GetCurrentKey("AFA"), "");
  EXPECT_EQ(desc.FieldOffsetInRecord("AFA", "AFA_BLOB"), 68);
  EXPECT_TRUE(desc.HasField("AFA", "AFA_ID"));
  EXPECT_FALSE(desc.HasTable("NOPE"));
  EXPECT_EQ(desc.GetUniqueKeyId("BILLITEM"), kSrcTypeSrcId);
  EXPECT_FALSE(desc.CheckSerialize());
}

TEST_F(DbDescRecordTest, IdsWithAFailureRaiseAtTheCallersPosition) {
  const QesErrPos pos("GenModules\\QesCliStl\\RdmTable", "NULL", 77);
  DbDescError e = Raised([&] { desc.GetTableIdOrThrow("NOPE", pos); });
  EXPECT_EQ(e.GetCode(), 2002);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("NOPE"));
  EXPECT_EQ(e.GetPos().GetLine(), 77);
  e = Raised([&] { desc.GetTableAndFieldIds("AFA", "NOPE", pos); });
  EXPECT_EQ(e.GetCode(), 2003);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("AFA").Add("NOPE"));
  // The pair is the table id and then the field id.
  EXPECT_EQ(desc.GetTableAndFieldIds("billitem", "BLI_SOURCEID", pos),
            std::make_pair(10001, int(kBliSourceId)));
}

// Text in, text out, by type letter.
TEST_F(DbDescRecordTest, FieldTextRoundTripsByTypeLetter) {
  // Numeric fields skip leading blanks and stop at the first non-digit, and text that is not a
  // number becomes 0. The one-character field takes a character, 0x or 0X hex, or two bare hex
  // digits. AFA_FULL holds exactly four characters.
  struct Case {
    const char* field;
    const char* in;
    const char* out;
  } cases[] = {
      {"AFA_ID", "-42", "-42"},      {"AFA_ID", "  17abc", "17"},
      {"AFA_ID", "x", "0"},          {"AFA_NEV", "Áfa 27%", "Áfa 27%"},
      {"AFA_ERTEK", "27.5", "27.5"}, {"AFA_ERTEK", "0.1", "0.1"},
      {"AFA_TOROLT", "I", "I"},      {"AFA_TOROLT", "0x49", "I"},
      {"AFA_TOROLT", "0X49", "I"},   {"AFA_TOROLT", "49", "I"},
      {"AFA_TOROLT", "", ""},        {"AFA_S", "-1", "-1"},
      {"AFA_S", "-32768", "-32768"}, {"AFA_US", "65535", "65535"},
      {"AFA_US", "0", "0"},          {"AFA_D", "4000000000", "4000000000"},
      {"AFA_F", "1.5", "1.5"},       {"AFA_I", "-7", "-7"},
      {"AFA_FULL", "ABCD", "ABCD"},  {"AFA_FULL", "AB", "AB"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(desc.SetFieldString("AFA", c.field, c.in)) << c.field << " " << c.in;
    EXPECT_EQ(desc.GetFieldString("AFA", c.field), c.out) << c.field << " " << c.in;
  }
}

TEST_F(DbDescRecordTest, OneByteFieldReadsZeroByFlag) {
  // The empty one-character field reads as "", while AFA_RAW reads its single zero byte. So which
  // way a zero byte reads depends on the field.
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_TOROLT"), "");
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_RAW"), std::string(1, '\0'));
  // Uppercase hex with a 0x prefix, which ParseOneChar turns back into the same byte.
  EXPECT_EQ(DbDesc::CharToHex('A'), "0x41");
  EXPECT_EQ(DbDesc::CharToHex(char(0xE9)), "0xE9");
  EXPECT_EQ(DbDesc::ParseOneChar(DbDesc::CharToHex(char(0xE9))), char(0xE9));
}

TEST_F(DbDescRecordTest, BadOneCharacterTextRaises2004AndKeepsTheField) {
  // Z is set first so that each failed write can be seen to leave the field alone.
  ASSERT_TRUE(desc.SetFieldString("AFA", "AFA_TOROLT", "Z"));
  for (const char* text : {"0x4g", "123", "1x41", "G1"}) {
    DbDescError e = Raised([&] { desc.SetFieldString("AFA", "AFA_TOROLT", text); });
    EXPECT_EQ(e.GetCode(), 2004) << text;
    EXPECT_EQ(e.GetArgs(), StrVector().Add("AFA").Add("AFA_TOROLT")) << text;
    EXPECT_EQ(desc.GetFieldString("AFA", "AFA_TOROLT"), "Z");
  }
  // ParseOneChar alone raises with the text as its argument.
  DbDescError e = Raised([] { DbDesc::ParseOneChar("0x4g"); });
  EXPECT_EQ(e.GetArgs(), StrVector().Add("0x4g"));
}

TEST_F(DbDescRecordTest, TextLongerThanTheFieldRaises2040AndKeepsTheField) {
  const std::string thirty(30, 'a');
  // 30 characters fit in AFA_NEV; 31 raise 2040 and keep the old value.
  ASSERT_TRUE(desc.SetFieldString("AFA", "AFA_NEV", thirty));
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_NEV"), thirty);
  DbDescError e = Raised([&] { desc.SetFieldString("AFA", "AFA_NEV", thirty + "b"); });
  EXPECT_EQ(e.GetCode(), 2040);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("AFA").Add("AFA_NEV"));
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_NEV"), thirty);
  // A field without NUL takes its whole length, and not one more.
  EXPECT_EQ(Raised([&] { desc.SetFieldString("AFA", "AFA_FULL", "ABCDE"); }).GetCode(), 2040);
}

TEST_F(DbDescRecordTest, ShorterTextLeavesNoOldBytesBehind) {
  ASSERT_TRUE(desc.SetFieldString("AFA", "AFA_NEV", "abcdef"));
  ASSERT_TRUE(desc.SetFieldString("AFA", "AFA_NEV", "xy"));
  // AFA_NEV begins at offset 4. Writing "xy" zeroes the rest of its 31 bytes, so nothing of
  // "abcdef" is left.
  EXPECT_EQ(Buffer("AFA").substr(4, 31), std::string("xy") + std::string(29, '\0'));
}

TEST_F(DbDescRecordTest, UnknownFieldIdsRaise2003WithTheDatabaseName) {
  // Out-of-range ids raise with the database name and the id as "ALAP.fld: id".
  for (int id : {-1, 99, 5000}) {
    DbDescError e = Raised([&] { desc.GetFieldString(id); });
    EXPECT_EQ(e.GetCode(), 2003);
    EXPECT_EQ(e.GetArgs(), StrVector().Add("ALAP.fld: " + std::to_string(id)));
  }
  EXPECT_EQ(Raised([&] { desc.SetFieldString("AFA", "NOPE", "1"); }).GetArgs(),
            StrVector().Add("AFA").Add("NOPE"));
  // A compound key has no bytes of its own.
  EXPECT_EQ(desc.GetFieldString(kSrcTypeSrcId), "");
  EXPECT_FALSE(desc.SetFieldString(kSrcTypeSrcId, "1"));
  uint8_t image[kBillSize] = {};
  int32_t out = 0;
  EXPECT_EQ(Raised([&] { desc.GetFieldRaw(image, &out, kSrcTypeSrcId); }).GetCode(), 2003);
}

TEST_F(DbDescRecordTest, NotLoadedObjectKnowsTheTableButHasNoBuffers) {
  DbDesc other;
  other.SetDbStruct(&dict);
  // Without a load the object still knows the dictionary's name, but has no buffers: the read
  // raises, and the writes and the copy return false.
  EXPECT_EQ(Raised([&] { other.GetFieldString(kAfaId); }).GetArgs(),
            StrVector().Add("ALAP.fld: 0"));
  EXPECT_FALSE(other.SetFieldString(kAfaId, "1"));
  EXPECT_FALSE(other.ClearRecord("AFA"));
  void* copy = nullptr;
  EXPECT_FALSE(other.GetRecordCopy(copy, "AFA"));
}

TEST_F(DbDescRecordTest, RawFieldCopiesAndRecordBuffers) {
  uint8_t image[kAfaSize] = {};
  const int32_t id = 1234;
  // The raw calls work on the caller's image, not on desc's buffer. SetRecord then copies the
  // image in.
  desc.SetFieldRaw(image, &id, "AFA", "AFA_ID");
  int32_t back = 0;
  desc.GetFieldRaw(image, &back, kAfaId);
  EXPECT_EQ(back, 1234);
  ASSERT_TRUE(desc.SetRecord(image, "afa"));
  EXPECT_EQ(desc.GetFieldString(kAfaId), "1234");
  ASSERT_TRUE(desc.ClearRecord("AFA"));
  // ClearRecord zeroes the buffer, so the number reads 0.
  EXPECT_EQ(desc.GetFieldString(kAfaId), "0");
  EXPECT_FALSE(desc.SetRecord(image, "NOPE"));
  EXPECT_EQ(Raised([&] { desc.GetFieldRaw(image, &back, "AFA", "NOPE"); }).GetCode(), 2003);
}

TEST_F(DbDescRecordTest, CopyHasItsOwnBuffersAndListsButNoKeyListModeOrQueue) {
  desc.SetDbHandle(7);
  desc.SetVersion(1, 2, 3, 4);
  ASSERT_TRUE(desc.SetFieldString("AFA", "AFA_ID", "5"));
  // The key record goes to the result list because key-list mode is switched on only afterwards.
  desc.AddKeyRecord("AFA");
  desc.SetKeyListMode("AFA", true);
  desc.AddTableOption("AFA", 6);
  desc.WriteBlobField("AFA", "AFA_BLOB", "x", 1, false);
  ASSERT_EQ(desc.GetPendingBlobs().size(), 1u);

  // The copy takes the handle, versions, dictionary, buffer, options and lists, but not key-list
  // mode or the pending blob queue.
  DbDesc copy(desc);
  EXPECT_EQ(copy.GetDbHandle(), 7);
  EXPECT_EQ(copy.GetVerBuild(), 4);
  EXPECT_EQ(copy.GetDbStruct(), &dict);
  EXPECT_EQ(copy.GetFieldString("AFA", "AFA_ID"), "5");
  EXPECT_TRUE(copy.GetTableOptions("AFA").count(6));
  EXPECT_FALSE(copy.IsKeyListMode(0));
  EXPECT_TRUE(copy.GetPendingBlobs().empty());
  // The result list got the key record before the mode was switched on.
  EXPECT_EQ(copy.GetListCount("AFA"), 1);
  ASSERT_TRUE(copy.SetFieldString("AFA", "AFA_ID", "6"));
  // Buffers are separate: changing the copy leaves desc at 5.
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_ID"), "5");
  copy.ClearList("AFA");
  desc.SetKeyListMode("AFA", false);
  // Clearing the copy's list did not touch desc's list.
  EXPECT_EQ(desc.GetListCount("AFA"), 1);

  // An assigned-to object keeps its own key-list set and queue.
  DbDesc target;
  target.SetDbStruct(&dict);
  // The field values come over, while target keeps its own empty blob queue. Self-assignment
  // changes nothing.
  target = desc;
  target = target;
  EXPECT_EQ(target.GetFieldString("AFA", "AFA_ID"), "5");
  EXPECT_TRUE(target.GetPendingBlobs().empty());
}

TEST_F(DbDescRecordTest, ReloadKeepsTableStates) {
  desc.AddTableOption("AFA", 0);
  desc.RemoveTableOption("AFA", 5);
  desc.SortList("AFA", "AFA_ID", false);
  ASSERT_TRUE(desc.SetFieldString("AFA", "AFA_ID", "9"));
  const std::string image = Image();
  // Reloading keeps the table options and sort field, but zeroes the buffers and takes the new,
  // empty name.
  ASSERT_EQ(desc.Load(image.data(), int(image.size()), "", 1, nullptr), 0);
  EXPECT_EQ(desc.GetTableOptions("AFA"), std::set<int>({0}));
  EXPECT_EQ(desc.GetSortField("AFA"), "AFA_ID");
  EXPECT_EQ(desc.GetFieldString("AFA", "AFA_ID"), "0");
  EXPECT_STREQ(desc.GetDbName(), "");
}

TEST_F(DbDescRecordTest, LoadFileReadsAnImageOrReportsByItsResult) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string path = dir / "ALAP.dbd";
  DbStruct other;
  DbDesc fresh;
  fresh.SetDbStruct(&other);
  // A missing file returns 10011 and loads nothing.
  EXPECT_EQ(fresh.LoadFile(path, "ALAP", 1), 10011);
  EXPECT_FALSE(fresh.HasTable("AFA"));
  const std::string image = Image();
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(image.data(), 1, image.size(), f);
  fclose(f);
  // The dbid comes from the argument, 3, not from the image.
  EXPECT_EQ(fresh.LoadFile(path, "alap", 3), 0);
  EXPECT_EQ(fresh.GetDbId(), 3);
  EXPECT_EQ(fresh.GetRecordLength("BILLITEM"), kBillSize);
}

TEST_F(DbDescRecordTest, ACachedFileBlobAliasNeedsNoServer) {
  // Cached under an uppercase name; either spelling and either flag finds 12 without any server
  // call.
  dict.FileBlobCache()["LOGO"] = 12;
  EXPECT_EQ(desc.GetFileBlobId("logo", true), 12);
  EXPECT_EQ(desc.GetFileBlobId("Logo", false), 12);
}

// A field that the dictionary places beyond the record is refused, not read.
TEST(DbDescDamagedDictTest, FieldOutsideTheRecordRaises2003) {
  DictHeader header;
  std::memset(&header, 0, sizeof header);
  TableDescList tables;
  tables.Add(Table(8, 0));
  FieldDescList fields;
  fields.Add(Field('n', 'F', 8, 4, 0, 0));
  StrVector tableNames, fieldNames;
  tableNames.Add("T");
  fieldNames.Add("F");
  DbStruct source;
  source.Assign(header, FileDescList(), tables, fields, KeyDescList(), tableNames, fieldNames);
  const std::string image = source.Image();
  DbStruct dict;
  DbDesc desc;
  desc.SetDbStruct(&dict);
  // Load accepts the damaged dictionary; only the field access raises.
  ASSERT_EQ(desc.Load(image.data(), int(image.size()), "X", 2, nullptr), 0);
  {
    const DbDescError e = Raised<DbDescError>([&] { desc.GetFieldString("T", "F"); });
    EXPECT_EQ(e.GetCode(), 2003);
  }
  // A write to the same field throws DbDescError as well.
  EXPECT_THROW(desc.SetFieldString("T", "F", "1"), DbDescError);
}

}  // namespace
