/*
 * Tests RdmBlobFld against the fake DbDesc server. The record's AFA_BLOB field holds the number of
 * a server blob, with -1 meaning none, and S().blobs is the server's store keyed by that number.
 * The tests cover finding the field id, raising 2011 when no descriptor is reachable, reading
 * blobs that have trailing NULs, and missing blobs. They also follow write, insert, replace and
 * delete through the changes of the stored number.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "QesCliStl/RdmBlob.h"
#include "QesCliStl/RdmTable.h"
#include "QesUtils/QesBuf.h"
#include "dbdesc_fake/Fixture.h"

namespace {

using fakeclient::S;

class RdmBlobTest : public DbDescServerTest {
 protected:
  void SetUp() override {
    DbDescServerTest::SetUp();
    // Each test starts with no blob, so the field holds -1.
    desc.SetFieldString("AFA", "AFA_BLOB", "-1");
  }
  // Parses the number the field holds now; std::stoi throws if the text is not numeric.
  int BlobId() { return std::stoi(desc.GetFieldString("AFA", "AFA_BLOB")); }
  std::string Stored(int id) {
    auto it = S().blobs.find(id);
    return it == S().blobs.end() ? "<none>" : std::string(it->second.begin(), it->second.end());
  }
};

TEST_F(RdmBlobTest, SetGivesTheFieldId) {
  RdmBlobFld blob;
  EXPECT_EQ(blob.GetFieldId(), -1);
  EXPECT_EQ(blob.Set(&desc, "AFA", "AFA_BLOB"), testdict::kAfaBlob);
  // An unknown field name gives -1 rather than raising.
  EXPECT_EQ(blob.Set(&desc, "AFA", "NOPE"), -1);
  RdmTable view(&desc, "AFA");
  EXPECT_EQ(RdmBlobFld(&view, "AFA_BLOB").GetFieldId(), testdict::kAfaBlob);
  RdmFld field(view, "AFA_BLOB", false);
  RdmBlobFld fromField(&field);
  EXPECT_EQ(fromField.GetFieldName(), "AFA_BLOB");
  EXPECT_STREQ(fromField.GetFieldNameCStr(), "AFA_BLOB");
}

// Three ways of building a blob field with no database descriptor behind it; each of them fails
// every operation with 2011, and the first argument names the missing member.
TEST_F(RdmBlobTest, WithoutDatabaseEveryOperationRaises2011) {
  RdmTable unbound;
  RdmFld standalone("AFA", "AFA_BLOB", 'l', 0, false);
  for (RdmBlobFld blob :
       {RdmBlobFld(), RdmBlobFld(&unbound, "AFA_BLOB"), RdmBlobFld(&standalone)}) {
    std::string text;
    DbDescError e = Raised([&] { blob.ReadString(text); });
    EXPECT_EQ(e.GetCode(), 2011);
    EXPECT_EQ(e.GetArgs().At(0), "RdmBlobFld::pDsc");
    EXPECT_EQ(Raised([&] { blob.WriteString("x"); }).GetCode(), 2011);
    EXPECT_EQ(Raised([&] { blob.Delete(); }).GetCode(), 2011);
  }
}

// Five stored bytes end in two NULs: ReadString trims them, while Read and ReadRaw keep all five.
TEST_F(RdmBlobTest, ReadStringDropsTrailingNuls) {
  S().blobs[9] = {'a', 'b', 'c', 0, 0};
  desc.SetFieldString("AFA", "AFA_BLOB", "9");
  RdmBlobFld blob(&desc, "AFA", "AFA_BLOB");
  std::string text = "old";
  ASSERT_TRUE(blob.ReadString(text));
  EXPECT_EQ(text, "abc");
  QesBuf buf;
  ASSERT_TRUE(blob.Read(buf));
  EXPECT_EQ(std::string(buf.Data(), buf.Size()), std::string("abc\0\0", 5));
  char* data = nullptr;
  int length = 0;
  // ReadRaw hands back a malloc'd buffer that the caller must release with std::free.
  ASSERT_TRUE(blob.ReadRaw(&data, &length));
  EXPECT_EQ(length, 5);
  std::free(data);
}

// With the field at -1, Read empties the buffer it was given, but ReadString leaves its string
// unchanged.
TEST_F(RdmBlobTest, MissingBlobIsFalse) {
  RdmBlobFld blob(&desc, "AFA", "AFA_BLOB");
  QesBuf buf("xy", 2);
  EXPECT_FALSE(blob.Read(buf));
  EXPECT_TRUE(buf.IsEmpty());
  std::string text = "kept";
  EXPECT_FALSE(blob.ReadString(text));
  EXPECT_EQ(text, "kept");
}

TEST_F(RdmBlobTest, WritesReplacesAndDeletes) {
  RdmBlobFld blob(&desc, "AFA", "AFA_BLOB");
  // WriteString stores the text plus a terminating NUL, so "abc" takes 4 bytes.
  blob.WriteString("abc");
  const int first = BlobId();
  EXPECT_EQ(Stored(first), std::string("abc\0", 4));
  // Insert keeps the old blob on the server.
  ASSERT_TRUE(blob.InsertString("de"));
  const int second = BlobId();
  EXPECT_NE(second, first);
  EXPECT_EQ(Stored(first), std::string("abc\0", 4));
  // Replace drops it.
  ASSERT_TRUE(blob.ReplaceString(""));
  const int third = BlobId();
  EXPECT_EQ(Stored(second), "<none>");
  EXPECT_EQ(Stored(third), std::string(1, '\0'));
  std::string text = "x";
  ASSERT_TRUE(blob.ReadString(text));
  EXPECT_EQ(text, "");
  // An empty WriteString deletes the blob and sets the field back to -1, unlike ReplaceString("").
  blob.WriteString("");
  EXPECT_EQ(BlobId(), -1);
  EXPECT_EQ(Stored(third), "<none>");

  // Byte writes store exactly the bytes given, with no NUL added.
  QesBuf bytes("\x01\x02", 2);
  ASSERT_TRUE(blob.Write(bytes));
  EXPECT_EQ(Stored(BlobId()), "\x01\x02");
  ASSERT_TRUE(blob.Replace(bytes));
  ASSERT_TRUE(blob.Insert(bytes));
  // A null, zero-length write clears the field to -1, as the empty WriteString does.
  ASSERT_TRUE(blob.Write(nullptr, 0));
  EXPECT_EQ(BlobId(), -1);
}

}  // namespace
