/*
 * Checks reading and writing of the binary dictionary image. The image is a 22-byte header of
 * counts, then fixed-size entry arrays for files, tables, fields and keys, then line-feed-ended
 * names for tables and then fields. `Parse` fills the lists from the image and `Image` or
 * `Serialize` writes them back, so the tests compare bytes both ways. They also cover cut and
 * malformed input, building an image from parts, and the file round trip through `SaveFile` and
 * `LoadFile`. Copies and `Clear` are checked for their effect on one another.
 */
#include "QesCliStl/DbStruct.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "DictImage.h"
#include "QesCliStl/CountryTable.h"
#include "tests/Platform/TempDir.h"

namespace {

// Copies the first `length` bytes of the image into a buffer of exactly that size. A zero length
// still allocates one byte so the pointer is valid, while `Parse` gets 0.
bool ParseCopy(DbStruct& db, const std::string& image, size_t length) {
  // An exact-size heap copy, so that any read past length is caught.
  std::unique_ptr<char[]> copy(new char[length ? length : 1]);
  std::memcpy(copy.get(), image.data(), length);
  return db.Parse(copy.get(), int(length));
}

// Reads a whole file as raw bytes. A file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// 22 zero bytes form a header whose counts are all zero, so nothing is read. `Image` gives back
// the same 22 bytes.
TEST(DbStructTest, NewAndEmptyImage) {
  DbStruct db;
  EXPECT_EQ(db.GetDbId(), -1);
  EXPECT_EQ(db.GetDbName(), "");
  EXPECT_TRUE(db.GetTableNames().empty());
  std::string image(22, '\0');
  EXPECT_TRUE(db.Parse(image.data(), 22));
  EXPECT_TRUE(db.GetFileDescs().empty());
  EXPECT_TRUE(db.GetFieldDescs().empty());
  EXPECT_EQ(db.GetTableId("AFA"), -1);
  EXPECT_EQ(db.Image(), image);
}

// The counts are 2 files, 2 tables, 9 fields and 2 keys. Reserved fields in the header and entries
// survive parsing unchanged.
TEST(DbStructTest, ParsesEveryEntryAndUpperCasesNames) {
  DbStruct db;
  ASSERT_TRUE(db.Parse(SampleImage().data(), int(SampleImage().size())));
  DictHeader h = db.GetHeader();
  EXPECT_EQ(std::memcmp(h.reserved, "HDR\x01\x02\x03\x04\xFF", 8), 0);
  EXPECT_EQ(h.fileCount, 2);
  EXPECT_EQ(h.tableCount, 2);
  EXPECT_EQ(h.fieldCount, 9);
  EXPECT_EQ(h.keyCount, 2);

  FileDescList files = db.GetFileDescs();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_STREQ(files[0].name, "alap.dat");
  EXPECT_EQ(files[0].type, 'd');
  EXPECT_EQ(files[1].type, 'k');
  EXPECT_EQ(files[0].reserved48, 0x1234);
  EXPECT_EQ(files[0].reserved52[3], 4);

  TableDescList tables = db.GetTableDescs();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].recordLength, 52);
  EXPECT_EQ(tables[0].dataOffset, 4);
  EXPECT_EQ(tables[1].firstField, 4);
  EXPECT_EQ(tables[1].reserved10, 0x77);

  FieldDescList fields = db.GetFieldDescs();
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_EQ(fields[0].keyKind, 'u');
  EXPECT_EQ(fields[0].type, 'l');
  EXPECT_EQ(fields[1].length, 31);
  EXPECT_EQ(fields[2].offset, 40);
  EXPECT_EQ(fields[4].type, 'g');
  EXPECT_EQ(fields[7].type, 'k');
  EXPECT_EQ(fields[7].tableIndex, 1);
  EXPECT_EQ(fields[6].flags, 4);
  EXPECT_EQ(fields[3].reserved4[4], 0x104);

  KeyDescList keys = db.GetKeyDescs();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].keyField, 7);
  EXPECT_EQ(keys[1].memberField, 6);

  StrVector tn = db.GetTableNames();
  EXPECT_EQ(tn, (StrVector().Add("AFA").Add("BILLITEM")));
  StrVector fn = db.GetFieldNames();
  ASSERT_EQ(fn.size(), 9u);
  EXPECT_EQ(fn[1], "AFA_NEV");
  EXPECT_EQ(fn[4], "BLI_GRP");
  EXPECT_EQ(fn[7], "SRCTYPE_SRCID");
  EXPECT_EQ(db.GetFieldSqlInfo(0).sqltype, 0u);
}

TEST(DbStructTest, SerializeRoundTrip) {
  DbStruct db;
  const std::string upper = SampleImage(true);
  db.Parse(upper.data(), int(upper.size()));
  void* block = nullptr;
  int length = 0;
  // `Serialize` returns 0 and a heap block of the image's exact size, which the caller frees.
  ASSERT_EQ(db.Serialize(block, length), 0);
  ASSERT_EQ(size_t(length), upper.size());
  EXPECT_EQ(std::memcmp(block, upper.data(), upper.size()), 0);
  std::free(block);

  // Mixed-case names come back upper-cased; a missing last line feed is added.
  db.Parse(SampleImage(false, false).data(), int(SampleImage(false, false).size()));
  EXPECT_EQ(db.Image(), upper);
}

// Set, member and sort entries are not written, so the written header counts
// none of them and the image parses back.
TEST(DbStructTest, WrittenHeaderCountsWhatIsWritten) {
  // The header here counts two member entries and some set and sort entries, and the raw runs fill
  // their space. After parsing, `memberCount` still reads 2, but the written header carries zeros
  // in those slots.
  ImageWriter w;
  w.Header(0, 1, 1, 1, 2, 1, 0).Table(8, 4, 0).Field('u', 'l', 4, 4, 0, 0);
  w.Raw(std::string(12, 'S')).Raw(std::string(16, 'M')).Raw(std::string(4, 'O'));
  w.Raw("T\nF\n");
  DbStruct db;
  ASSERT_TRUE(db.Parse(w.bytes.data(), int(w.bytes.size())));
  EXPECT_EQ(db.GetFieldName(0), "F");
  EXPECT_EQ(db.GetHeader().memberCount, 2);

  const std::string image = db.Image();
  ImageWriter expected;
  expected.Header(0, 1, 1, 0, 0, 0, 0).Table(8, 4, 0).Field('u', 'l', 4, 4, 0, 0).Raw("T\nF\n");
  EXPECT_EQ(image, expected.bytes);
  DbStruct back;
  ASSERT_TRUE(back.Parse(image.data(), int(image.size())));
  EXPECT_EQ(back.GetTableName(10000), "T");
  EXPECT_EQ(back.GetFieldName(0), "F");
}

TEST(DbStructTest, MissingNamesAreEmpty) {
  std::string image = SampleImage();
  // The cut keeps the entries plus "Afa\n". The second table name and all nine field names come
  // back empty, while both name lists keep one slot per descriptor.
  image.resize(SampleEntriesEnd() + 4);  // "Afa\n" only
  DbStruct db;
  EXPECT_TRUE(db.Parse(image.data(), int(image.size())));
  EXPECT_EQ(db.GetTableNames(), (StrVector().Add("AFA").Add("")));
  EXPECT_EQ(db.GetFieldNames().size(), 9u);
  EXPECT_EQ(db.GetFieldNames()[0], "");
}

// Every cut of an image parses without reading past its length; a cut
// inside the header or the entries is reported and keeps the whole entries.
TEST(DbStructTest, TruncatedImagesAreCut) {
  // For every length from 0 to the full size, `Parse` reports true only once all entries fit. The
  // name lists always match the descriptor counts, and the image of whatever was kept parses back.
  const std::string image = SampleImage();
  for (size_t length = 0; length <= image.size(); ++length) {
    DbStruct db;
    bool whole = ParseCopy(db, image, length);
    EXPECT_EQ(whole, length >= SampleEntriesEnd()) << length;
    EXPECT_EQ(db.GetTableNames().size(), db.GetTableDescs().size()) << length;
    EXPECT_EQ(db.GetFieldNames().size(), db.GetFieldDescs().size()) << length;
    DbStruct back;
    std::string again = db.Image();
    EXPECT_TRUE(back.Parse(again.data(), int(again.size()))) << length;
  }
  DbStruct db;
  // 22 + 60 + 30 covers the header, one 60-byte file entry and half of the next. Only the whole
  // entry is kept, and no table entries are read.
  ParseCopy(db, image, 22 + 60 + 30);  // one file entry and half of the next
  EXPECT_EQ(db.GetFileDescs().size(), 1u);
  EXPECT_TRUE(db.GetTableDescs().empty());
  // Null data or a negative length makes `Parse` return false.
  EXPECT_FALSE(db.Parse(nullptr, 100));
  EXPECT_FALSE(db.Parse(image.data(), -5));
}

TEST(DbStructTest, NegativeCountsReadNothing) {
  ImageWriter w;
  // Negative counts read no entries, and the parse still succeeds.
  w.Header(-1, -3, 0, 0, 0, 0, -32768).Raw("X\n");
  DbStruct db;
  EXPECT_TRUE(db.Parse(w.bytes.data(), int(w.bytes.size())));
  EXPECT_TRUE(db.GetTableNames().empty());
  EXPECT_TRUE(db.GetKeyDescs().empty());
}

TEST(DbStructTest, LoadSetsNameAndIdAndCopiesShareTheCollation) {
  DbStruct db;
  // `Load` upper-cases the database name.
  EXPECT_EQ(db.Load(SampleImage().data(), int(SampleImage().size()), "alap", 1), 0);
  EXPECT_EQ(db.GetDbName(), "ALAP");
  EXPECT_EQ(db.GetDbId(), 1);
  CountryTable table;
  CountryTable* lent = &table;
  db.SetCountryTable(lent);
  db.FindCompoundKey("BILLITEM", StrVector().Add("BLI_SOURCEID").Add("BLI_SOURCETABLE"));
  // The copy shares the country table pointer and the names. `Clear` on the original leaves the
  // assigned copy's nine field names in place.
  DbStruct copy(db);
  EXPECT_EQ(copy.GetCountryTable(), lent);
  EXPECT_EQ(copy.GetTableNames(), db.GetTableNames());
  DbStruct assigned;
  assigned = db;
  EXPECT_EQ(assigned.GetDbName(), "ALAP");
  db.Clear();
  EXPECT_EQ(db.GetDbId(), -1);
  EXPECT_TRUE(db.GetFieldNames().empty());
  EXPECT_EQ(assigned.GetFieldNames().size(), 9u);
}

TEST(DbStructTest, AssignBuildsAnImage) {
  DbStruct db;
  db.Load(SampleImage().data(), int(SampleImage().size()), "ALAP", 1);
  DbStruct built;
  // Built from parts with lower-case table names, the image equals the upper-case sample, so
  // `Assign` upper-cases names as well.
  built.Assign(db.GetHeader(), db.GetFileDescs(), db.GetTableDescs(), db.GetFieldDescs(),
               db.GetKeyDescs(), StrVector().Add("afa").Add("billitem"), db.GetFieldNames());
  EXPECT_EQ(built.Image(), SampleImage(true));
}

TEST(DbStructTest, SaveFileNamesTheFileAfterTheDatabase) {
  TempDir dir;
  DbStruct db;
  db.Load(SampleImage().data(), int(SampleImage().size()), "alap", 1);
  // The file name is the given prefix plus the upper-cased database name and ".dbd", joined as is.
  EXPECT_EQ(db.SaveFile(dir.Path() + "/dict"), 0);
  EXPECT_EQ(ReadAll(dir.Path() + "/dictALAP.dbd"), SampleImage(true));
  EXPECT_EQ(db.SaveFile(dir.Path() + "/"), 0);
  EXPECT_EQ(ReadAll(dir.Path() + "/ALAP.dbd"), SampleImage(true));
  // No separator is put in: a Windows-style one is just a character here.
  EXPECT_EQ(db.SaveFile(dir.Path() + "/dict\\"), 0);
  EXPECT_EQ(ReadAll(dir.Path() + "/dict\\ALAP.dbd"), SampleImage(true));
  // Saving again replaces the content.
  DbStruct small;
  small.Load(std::string(22, '\0').data(), 22, "ALAP", 1);
  EXPECT_EQ(small.SaveFile(dir.Path() + "/"), 0);
  EXPECT_EQ(ReadAll(dir.Path() + "/ALAP.dbd").size(), 22u);
  // A directory that does not exist makes `SaveFile` return 10006.
  EXPECT_EQ(db.SaveFile(dir.Path() + "/missing/"), 10006);
}

TEST(DbStructTest, LoadFileKeepsTheNameAsGiven) {
  TempDir dir;
  DbStruct db;
  db.Load(SampleImage().data(), int(SampleImage().size()), "ALAP", 1);
  ASSERT_EQ(db.SaveFile(dir.Path() + "/"), 0);
  DbStruct loaded;
  // Unlike `Load`, `LoadFile` keeps the database name's case, as "alap" shows.
  EXPECT_EQ(loaded.LoadFile(dir.Path() + "/ALAP.dbd", "alap", 7), 0);
  EXPECT_EQ(loaded.GetDbName(), "alap");
  EXPECT_EQ(loaded.GetDbId(), 7);
  EXPECT_EQ(loaded.GetTableId("billitem"), 10001);
  // A file that does not exist, or a directory path, makes `LoadFile` return 10011.
  EXPECT_EQ(loaded.LoadFile(dir.Path() + "/none.dbd", "X", 1), 10011);
  EXPECT_EQ(loaded.LoadFile(dir.Path(), "X", 1), 10011);
}

// The nine listed letters have names, including 'F'. Any other letter, such as 'C' or NUL, yields
// an empty string.
TEST(DbStructTest, FieldTypeNames) {
  const struct {
    char type;
    const char* name;
  } cases[] = {{'F', "DB_DOUBLE"},
               {'c', "DB_CHARACTER"},
               {'d', "DB_DBADDR"},
               {'f', "DB_FLOAT"},
               {'g', "DB_GROUPED"},
               {'i', "DB_REGINT"},
               {'k', "DB_COMKEY"},
               {'l', "DB_LONGINT"},
               {'s', "DB_SHORTINT"},
               {'C', ""},
               {'\0', ""}};
  for (const auto& c : cases) EXPECT_STREQ(DbStruct::GetFieldTypeName(c.type), c.name) << c.type;
}

}  // namespace
