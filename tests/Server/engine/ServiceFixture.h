#ifndef TESTS_SERVER_ENGINE_SERVICEFIXTURE_H_
#define TESTS_SERVER_ENGINE_SERVICEFIXTURE_H_

// A temporary server directory with one service: the catalogue, user
// "TESZT"/"JELSZO" (and a disabled "TILTOTT"), and the test tablespace
// TESTDB (dbid 1) whose table ITEM has keys of every kind.

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Server/ddl/Schema.h"
#include "Server/engine/Catalog.h"
#include "Server/engine/Engine.h"
#include "Server/engine/Record.h"
#include "Server/engine/Session.h"
#include "tests/Platform/TempDir.h"

namespace qesdbtest {

// A scratch directory with a registry file of its own, so the scrambler's
// key setting comes from nowhere outside the test; it is the working
// directory while it lives, so a login names it WorkDir::kServer.
class ServiceDir : public WorkDir {
 public:
  ServiceDir() { setenv("QE_REGISTRY", (*this / "absent.reg").c_str(), 1); }
};

enum { kTestDb = 1, kItemTable = 10000, kEmptyTable = 10001 };
// Field ids of ITEM: table index 0, so the position.
enum { kId = 0, kName, kQty, kUqty, kPrice, kRate, kFlag, kCode, kNote, kGroup };

// The dictionary of TESTDB; another NOTE width makes another record size
// under the same keys.
inline std::string TestImage(int noteWidth = 10) {
  const std::string text =
      "database TESTDB id 1\n"
      "  table ITEM\n"
      "    ID    long unique\n"
      "    NAME  char(20) key\n"
      "    QTY   short key\n"
      "    UQTY  ushort key\n"
      "    PRICE double key\n"
      "    RATE  float key\n"
      "    FLAG  char(1) key\n"
      "    CODE  char(4) full\n"
      "    NOTE  char(" +
      std::to_string(noteWidth) +
      ")\n"
      "    key GRP (FLAG, QTY)\n"
      "  table EMPTY\n"
      "    ID    long unique\n";
  std::vector<qesdb::SchemaTablespace> spaces;
  std::string error;
  if (!qesdb::CompileSchema(text, "test", &spaces, &error)) throw std::logic_error(error);
  return spaces[0].dict.Image();
}

// The layout of TESTDB, for building record images in tests.
inline const qesdb::Tablespace& TestSpace() {
  static qesdb::Tablespace* ts = [] {
    qesdb::Tablespace* t = new qesdb::Tablespace;
    qesdb::BuildTablespace(kTestDb, "TESTDB", TestImage(), *t);
    return t;
  }();
  return *ts;
}

struct Item {
  int id;
  std::string name;
  int qty;
  int uqty;
  double price;
  float rate;
  char flag;
  std::string note;
};

inline std::string ItemImage(const Item& item) {
  const qesdb::Tablespace& ts = TestSpace();
  qesdb::Record r(ts, ts.tables[0]);
  r.SetInt("ID", item.id);
  r.SetText("NAME", item.name);
  r.SetInt("QTY", item.qty);
  r.SetInt("UQTY", item.uqty);
  r.SetDouble("PRICE", item.price);
  r.SetDouble("RATE", item.rate);
  r.SetText("FLAG", std::string(1, item.flag));
  r.SetText("CODE", "ABCD");
  r.SetText("NOTE", item.note);
  return r.image();
}

inline int ItemId(const void* image) {
  const qesdb::Tablespace& ts = TestSpace();
  qesdb::Record r(ts, ts.tables[0],
                  std::string(static_cast<const char*>(image), ts.tables[0].imageSize));
  return static_cast<int>(r.Int("ID"));
}

inline int ItemSize() { return TestSpace().tables[0].imageSize; }

// The ids of a block of ITEM images, in block order.
inline std::vector<int> Ids(const void* block, int size) {
  std::vector<int> ids;
  for (int off = 0; off + ItemSize() <= size; off += ItemSize())
    ids.push_back(ItemId(static_cast<const char*>(block) + off));
  return ids;
}

// The bytes of a hot journal (its first byte is not 0) whose end names
// super as its super-journal, as SQLite reads it: the name, its length and
// checksum (the sum of its bytes) as big-endian 32-bit numbers, the magic.
inline std::string JournalNaming(const std::string& super) {
  std::string bytes = "x" + super;
  uint32_t sum = 0;
  for (unsigned char c : super) sum += c;
  for (uint32_t v : {static_cast<uint32_t>(super.size()), sum})
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
  return bytes + "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
}

// Creates <dir>/TEST.db with the users and TESTDB; the items go in too.
inline std::string MakeService(const std::string& dir, const std::vector<Item>& items,
                               qesdb::CatalogLayout layout = qesdb::CatalogLayout::kFirst) {
  std::string file = dir + "/TEST.db";
  std::string error;
  if (qesdb::ServiceAdmin::Create(file, "TESZT", "JELSZO", &error, layout) != 0)
    return "create: " + error;
  std::unique_ptr<qesdb::ServiceAdmin> admin;
  if (qesdb::ServiceAdmin::Open(file, &admin, &error) != 0) return "open: " + error;
  const int version[4] = {2, 1, 0, 7};
  std::vector<qesdb::SqlFieldInfo> sql = {{"ITEM", "NAME", 1, 20, 0}};
  if (admin->AddTablespace("TESTDB", kTestDb, TestImage(), version, sql) != 0)
    return admin->ErrorText();
  if (admin->SetUser("TILTOTT", "X", false, -1) != 0) return admin->ErrorText();
  for (const Item& item : items)
    if (admin->InsertImage("TESTDB", "ITEM", ItemImage(item)) != 0) return admin->ErrorText();
  return "";
}

}  // namespace qesdbtest

#endif  // TESTS_SERVER_ENGINE_SERVICEFIXTURE_H_
