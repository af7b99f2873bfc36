// A write that reads what it changes first changes what it read: outside a
// transaction the read and the write are one write under the service's
// write lock. Another process holds the lock with its change made but not
// committed; the handler's write waits for the lock, and the other process
// commits while it waits (FirstWait), so that its change comes between the
// handler's call and the handler's write. The write then acts on the file as
// that change left it, or finds nothing, and no index column disagrees with
// its record's image.

#include <fstream>
#include <functional>
#include <memory>

#include "Server/engine/Engine.h"
#include "Server/engine/Record.h"
#include "tests/Server/qesdbcli/LibraryFixture.h"

using namespace qesdbtest;

namespace {

// The standard item of that id, changed by change: a record write's image.
std::string ItemWith(int id, const std::function<void(Item&)>& change) {
  Item item = StandardItems()[size_t(id - 1)];
  change(item);
  return ItemImage(item);
}

std::string Noted(int id, const std::string& note) {
  return ItemWith(id, [&](Item& i) { i.note = note; });
}

std::string Named(int id, const std::string& name) {
  return ItemWith(id, [&](Item& i) { i.name = name; });
}

std::string Numbered(int id, int newId) {
  return ItemWith(id, [&](Item& i) { i.id = newId; });
}

// "id name note" of an ITEM image.
std::string Described(const std::string& image) {
  const qesdb::Tablespace& ts = TestSpace();
  qesdb::Record r(ts, ts.tables[0], image);
  return std::to_string(r.Int("ID")) + " " + r.Text("NAME") + " " + r.Text("NOTE");
}

class FoundWriteTest : public LibraryTest {
 protected:
  // The entry on a copy of image, in place.
  static int Write(PfFindRec entry, int h, std::string image) {
    void* p = &image[0];
    return entry(h, kTestDb, kItemTable, ItemSize(), &p);
  }

  // "id name note" of the record that FindRec by key finds with image's key
  // value, or its code.
  static std::string FoundBy(int h, int key, std::string image) {
    if (int code = L().pfDefineKey(h, kTestDb, kItemTable, key)) return std::to_string(code);
    void* p = &image[0];
    if (int code = L().pfFindRec(h, kTestDb, kItemTable, ItemSize(), &p))
      return std::to_string(code);
    return Described(image);
  }

  // The standard item of that id made current by FindRec by ID.
  static bool Current(int h, int id) {
    const std::string item = ItemWith(id, [](Item&) {});
    return FoundBy(h, kId, item) == Described(item);
  }

  // A process of its own that holds the service's write lock in a
  // transaction in which change made its change; then ends it, by default
  // with a commit.
  std::unique_ptr<Child> Holding(
      std::function<bool(int handler)> change,
      std::function<bool(int handler)> then = [](int handler) {
        return L().pfEndTransaction(handler, true) == 0;
      }) {
    auto handler = std::make_shared<int>(0);
    return std::make_unique<Child>(
        [this, handler, change] {
          *handler = Open();
          return L().pfBeginTransaction(*handler, "other", 0, 0) == 0 && change(*handler);
        },
        [handler, then] { return then(*handler); });
  }

  // The code of write, which other's then comes in the middle of: it runs
  // once the write waits for the lock that other holds.
  int Between(Child& other, const std::function<int()>& write) {
    wait_.Arm([&other] { EXPECT_TRUE(other.Then()); });
    int code = write();
    EXPECT_TRUE(wait_.Fired()) << "the write did not wait for the lock";
    return code;
  }

  // A write that the other process's change comes in the middle of.
  struct Case {
    const char* what;
    std::function<void()> before;  // the handler's part before the other process starts
    std::function<std::unique_ptr<Child>()> other;
    std::function<int()> write;
    int code;
    std::function<void()> check;  // what the file holds afterwards
  };

  void Run(const Case& c) {
    SCOPED_TRACE(c.what);
    Remake();
    c.before();
    std::unique_ptr<Child> other = c.other();
    ASSERT_TRUE(other->Ready());
    EXPECT_EQ(c.code, Between(*other, c.write));
    c.check();
  }

  FirstWait wait_;
};

// A change of a record's key, of its ID or its deletion comes between the
// find of ModRec or DelRec and the write, by a key or as the current
// record: the write goes to the record as the other process left it, or
// finds none.
TEST_F(FoundWriteTest, ARecordWriteActsOnTheRecordAsAnotherProcessLeftIt) {
  int h = 0;
  auto byId = [&] {
    h = Open(5);
    ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
  };
  // The other process's change to the record of an id: found by ID, and
  // written as the current record (no current key), so that its ID can
  // change too.
  auto change = [this](int id, PfFindRec entry, std::string image) {
    return Holding([=](int other) {
      return Current(other, id) && L().pfDefineKey(other, kTestDb, kItemTable, -1) == 0 &&
             Write(entry, other, image) == 0;
    });
  };
  const Case cases[] = {
      {"ModRec keeps the NAME that another process changes", byId,
       [&] { return change(4, L().pfModRec, Named(4, "korte")); },
       [&] { return Write(L().pfModRec, h, Noted(4, "uj")); }, 0,
       [&] {
         int c = Open();
         EXPECT_EQ("4 barack uj", FoundBy(c, kName, Noted(4, "")));
         EXPECT_EQ("10002", FoundBy(c, kName, Named(4, "korte")));
         EXPECT_EQ("4 barack uj", FoundBy(c, kId, Noted(4, "")));
       }},
      {"ModRec keeps the ID that another process changes", byId,
       [&] { return change(1, L().pfModRec, Numbered(1, 51)); },
       [&] { return Write(L().pfModRec, h, Noted(1, "uj")); }, QESDB_NOT_FOUND,
       [&] {
         int c = Open();
         EXPECT_EQ(0, Write(L().pfNewRec, c, Noted(1, "uj")));
         EXPECT_EQ("51 alma x", FoundBy(c, kId, Numbered(1, 51)));
         EXPECT_EQ("1 alma uj", FoundBy(c, kId, Noted(1, "")));
         EXPECT_EQ((std::vector<int>{51, 2, 3, 4, 5, 1}), AllIds(c));
       }},
      {"DelRec of an ID that another process changes", byId,
       [&] { return change(5, L().pfModRec, Numbered(5, 50)); },
       [&] { return Write(L().pfDelRec, h, Noted(5, "")); }, QESDB_NOT_FOUND,
       [&] { EXPECT_EQ("50 alma y", FoundBy(Open(), kId, Numbered(5, 50))); }},
      {"ModRec of an ID that another process deletes", byId,
       [&] { return change(2, L().pfDelRec, Noted(2, "")); },
       [&] { return Write(L().pfModRec, h, Noted(2, "uj")); }, QESDB_NOT_FOUND,
       [&] {
         EXPECT_EQ((std::vector<int>{1, 3, 4, 5}), AllIds(Open()));
       }},
      {"ModRec of the current record, with no current key, that another process deletes",
       [&] {
         byId();
         ASSERT_TRUE(Current(h, 3));
         ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, -1));
       },
       [&] { return change(3, L().pfDelRec, Noted(3, "")); },
       [&] { return Write(L().pfModRec, h, Noted(3, "uj")); }, QESDB_NOT_FOUND,
       [&] {
         EXPECT_EQ((std::vector<int>{1, 2, 4, 5}), AllIds(Open()));
       }},
  };
  for (const Case& c : cases) Run(c);
}

// Every other write that reads before it writes: what it read is what the
// file holds when it writes.
TEST_F(FoundWriteTest, EveryWriteThatReadsFirstActsOnTheFileAsItWrites) {
  const std::string file = dir_.Path() + "/TEST.db";
  for (const char* name : {"UJDB", "MASIK"}) {
    std::ofstream out(dir_.Path() + "/" + name + ".dbd", std::ios::binary);
    std::string image = TestImage();
    out.write(image.data(), image.size());
  }
  const int kNewDb = 20;  // the dbid a first new tablespace takes, after SYSDB's 19
  const int version[4] = {1, 0, 0, 0};
  int h = 0, blob = 0, value = 7;
  std::unique_ptr<qesdb::ServiceAdmin> ours, theirs;
  std::unique_ptr<qesdb::Session> session;
  std::string error;
  auto open = [&] { h = Open(5); };
  auto admin = [&] { ASSERT_EQ(0, qesdb::ServiceAdmin::Open(file, &ours, &error)) << error; };
  const Case cases[] = {
      {"CloseBlobStream deletes the blob of the stream while another process restores",
       [&] {
         open();
         ASSERT_EQ(0, L().pfNewBlob(h, &blob, 3, "abc"));
         ASSERT_EQ(0, L().pfArchiveDb(h));
         ASSERT_EQ(0, L().pfCreateBlobStream(h, 1, blob));
       },
       [&] {
         return Holding([](int) { return true; },
                        [](int other) {
                          return L().pfEndTransaction(other, false) == 0 &&
                                 L().pfRestoreArchive(other, "TEST") == 0;
                        });
       },
       [&] { return L().pfCloseBlobStream(h, 1, true); }, QESDB_NOT_FOUND,
       [&] {
         int length = 0;
         void* data = nullptr;
         ASSERT_EQ(0, L().pfFindBlob(Open(), blob, &length, &data));
         EXPECT_EQ("abc", std::string(static_cast<char*>(data), length));
         L().pfFreePtr(data);
       }},
      {"a user added (qedb user) while another process adds one", admin,
       [&] {
         return std::make_unique<Child>(
             [&] {
               return qesdb::ServiceAdmin::Open(file, &theirs, &error) == 0 &&
                      theirs->Begin() == 0 && theirs->SetUser("MASIK", "X", true, -1) == 0;
             },
             [&] { return theirs->Commit() == 0; });
       },
       [&] { return ours->SetUser("UJ", "TITOK", true, -1); }, 0,
       [&] {
         int code = -1;
         Login(&code, "UJ", "TITOK");
         EXPECT_EQ(0, code);
         Login(&code, "MASIK", "X");
         EXPECT_EQ(0, code);
       }},
      {"CreateTablespace while another process creates one", open,
       [&] {
         return Holding([](int other) { return L().pfCreateTablespace(other, "MASIK") == 0; });
       },
       [&] { return L().pfCreateTablespace(h, "UJDB"); }, 0,
       [&] {
         int c = Open();
         EXPECT_EQ(0, L().pfOpenDbExA(c, 0, "MASIK", 0));
         EXPECT_EQ(0, L().pfOpenDbExA(c, 0, "UJDB", 0));
       }},
      {"a collation set while another process creates a tablespace", open,
       [&] {
         return Holding([](int other) {
           std::string rec = ItemImage({9, "korte", 1, 1, 1.0, 1.0f, 'A', ""});
           void* p = &rec[0];
           return L().pfCreateTablespace(other, "UJDB") == 0 &&
                  L().pfOpenDbExA(other, kNewDb, "UJDB", 0) == 0 &&
                  L().pfNewRec(other, kNewDb, kItemTable, ItemSize(), &p) == 0;
         });
       },
       [&] { return L().pfSetServerParam(h, "country_table", "x 0 0\n"); }, 0,
       [&] {
         int c = Open();
         ASSERT_EQ(0, L().pfOpenDbExA(c, kNewDb, "UJDB", 0));
         ASSERT_EQ(0, L().pfDefineKey(c, kNewDb, kItemTable, kName));
         std::string rec = ItemImage({0, "korte", 0, 0, 0.0, 0.0f, 'A', ""});
         void* p = &rec[0];
         EXPECT_EQ(0, L().pfFindRec(c, kNewDb, kItemTable, ItemSize(), &p));
         EXPECT_EQ(9, ItemId(rec.data()));
       }},
      {"WriteData to a tablespace that another process drops",
       [&] {
         open();
         ASSERT_EQ(0, L().pfCreateTablespace(h, "UJDB"));
       },
       [&] { return Holding([](int other) { return L().pfDropDatabase(other, "UJDB") == 0; }); },
       [&] { return L().pfWriteData(h, 1, &value, 0, kNewDb, 2); }, QESDB_BAD_DATABASE,
       [&] {
         // A tablespace made again under the dbid finds no item of the one before.
         int c = Open();
         ASSERT_EQ(0, L().pfCreateTablespace(c, "UJDB"));
         int length = 0;
         void* data = nullptr;
         EXPECT_EQ(QESDB_NOT_FOUND, L().pfFindData(c, &length, &data, 1, 0, kNewDb, 2));
         L().pfFreePtr(data);
       }},
      {"a load (qedb load) while another process replaces the tablespace it loads", admin,
       [&] {
         return std::make_unique<Child>(
             [&] {
               session.reset(new qesdb::Session);
               if (session->OpenFile(file) != 0) return false;
               session->SetAdministrator();
               return session->BeginTransaction() == 0 && session->DropTablespace("TESTDB") == 0 &&
                      session->AddTablespace("TESTDB", kTestDb, TestImage(20), version, {}) == 0;
             },
             [&] { return session->EndTransaction(true) == 0; });
       },
       [&] {
         int code = ours->Begin();
         if (code == 0) code = ours->InsertFields("TESTDB", "ITEM", {{"ID", "9"}, {"NOTE", "uj"}});
         return code ? code : ours->Commit();
       },
       0,
       [&] {
         qesdb::Tablespace wider;
         ASSERT_TRUE(qesdb::BuildTablespace(kTestDb, "TESTDB", TestImage(20), wider));
         void* rec = nullptr;
         EXPECT_EQ(0, L().pfFirstRec(Open(), kTestDb, kItemTable, wider.tables[0].imageSize, &rec));
         L().pfFreePtr(rec);
       }},
  };
  for (const Case& c : cases) Run(c);
}

}  // namespace
