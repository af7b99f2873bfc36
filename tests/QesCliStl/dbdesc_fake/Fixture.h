#ifndef TESTS_QESCLISTL_DBDESC_FAKE_FIXTURE_H_
#define TESTS_QESCLISTL_DBDESC_FAKE_FIXTURE_H_

// A loaded tablespace on the in-process client, with helpers to seed the
// fake server and to look at the record buffer and the list.

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "FakeClient.h"
#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "TestDict.h"
#include "tests/QesCliStl/Raised.h"

class DbDescServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeclient::Install();
    desc.SetDbStruct(&dict);
    desc.SetDbHandle(3);
    const std::string image = testdict::Image();
    ASSERT_EQ(desc.Load(image.data(), int(image.size()), "ALAP", 1, nullptr), 0);
  }
  void TearDown() override {
    // Every block the library handed out went back to it.
    EXPECT_EQ(fakeclient::S().outstanding, 0);
  }

  // An AFA record image with the given id and name.
  fakeclient::Bytes Afa(int id, const std::string& name = "", int s = 0) {
    DbDesc scratch(desc);
    scratch.ClearRecord("AFA");
    scratch.SetFieldString("AFA", "AFA_ID", std::to_string(id));
    scratch.SetFieldString("AFA", "AFA_NEV", name);
    scratch.SetFieldString("AFA", "AFA_S", std::to_string(s));
    void* copy = nullptr;
    scratch.GetRecordCopy(copy, "AFA");
    fakeclient::Bytes bytes(static_cast<uint8_t*>(copy),
                            static_cast<uint8_t*>(copy) + testdict::kAfaSize);
    std::free(copy);
    return bytes;
  }
  void Seed(std::initializer_list<int> ids) {
    for (int id : ids)
      fakeclient::S().tables[10000].rows.push_back(Afa(id, "n" + std::to_string(id)));
  }
  // The list's AFA_ID values, in order.
  std::vector<int> ListIds(const std::string& table = "AFA") {
    std::vector<int> ids;
    const RecordList& list = desc.GetRecordList(desc.GetTableId(table) - 10000);
    for (int i = 0; i < list.Count(); ++i) ids.push_back(fakeclient::KeyOf(list.Record(i)));
    return ids;
  }
  std::string Id() { return desc.GetFieldString("AFA", "AFA_ID"); }
  void SetId(int id) { desc.SetFieldString("AFA", "AFA_ID", std::to_string(id)); }
  bool BufferIsZero() {
    void* copy = nullptr;
    desc.GetRecordCopy(copy, "AFA");
    const std::string bytes(static_cast<const char*>(copy), testdict::kAfaSize);
    std::free(copy);
    return bytes == std::string(testdict::kAfaSize, '\0');
  }

  DbStruct dict;
  DbDesc desc;
};

#endif  // TESTS_QESCLISTL_DBDESC_FAKE_FIXTURE_H_
