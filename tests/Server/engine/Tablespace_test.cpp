// The table layout the engine reads from a dictionary image: ids, keys and
// positions, and no crash on an image that is cut or scrambled (a damaged
// service file hands the engine such bytes).

#include <gtest/gtest.h>

#include "QesCliStl/CountryTable.h"
#include "tests/Server/engine/ServiceFixture.h"

using namespace qesdbtest;

TEST(Tablespace, LayoutFollowsTheDictionary) {
  const qesdb::Tablespace& ts = TestSpace();
  ASSERT_EQ(2u, ts.tables.size());
  const qesdb::TableInfo& item = ts.tables[0];
  EXPECT_EQ("ITEM", item.name);
  EXPECT_EQ("rec_1_0", item.sqlName);
  ASSERT_EQ(10u, item.fields.size());       // nine stored fields and the compound key
  EXPECT_EQ(0, item.fields[kId].position);  // the data offset is not in the image
  EXPECT_EQ(4, item.fields[kName].position);
  EXPECT_EQ(24, item.fields[kQty].position);
  EXPECT_EQ(32, item.fields[kPrice].position);  // a double at its natural alignment
  // Keys: every field marked 'u' or 'd', and the compound key.
  std::vector<int> keyIds;
  for (const qesdb::KeyInfo& k : item.keys) keyIds.push_back(k.fieldId);
  EXPECT_EQ((std::vector<int>{kId, kName, kQty, kUqty, kPrice, kRate, kFlag, kGroup}), keyIds);
  EXPECT_TRUE(item.keys[0].unique);
  EXPECT_FALSE(item.keys[1].unique);
  ASSERT_EQ(2u, item.keys.back().members.size());
  EXPECT_EQ('c', item.keys.back().members[0].type);
  EXPECT_EQ('s', item.keys.back().members[1].type);
  EXPECT_EQ(1000, ts.tables[1].keys[0].fieldId);
}

TEST(Tablespace, DamagedImagesNeverReadOutOfBounds) {
  const std::string image = TestImage();
  CountryTable collation;
  std::string record(64, '\x5a');
  auto exercise = [&](const std::string& bytes) {
    qesdb::Tablespace ts;
    if (!qesdb::BuildTablespace(3, "X", bytes, ts)) return;
    for (const qesdb::TableInfo& t : ts.tables)
      for (const qesdb::KeyInfo& k : t.keys)
        qesdb::EncodeKey(k, reinterpret_cast<const unsigned char*>(record.data()),
                         static_cast<int>(record.size()), collation);
  };
  for (size_t cut = 0; cut < image.size(); ++cut) exercise(image.substr(0, cut));
  for (size_t at = 0; at < image.size(); ++at)
    for (int value : {0x00, 0x7F, 0x80, 0xFF}) {
      std::string bytes = image;
      bytes[at] = static_cast<char>(value);
      exercise(bytes);
    }
}
