// A group shares a service the usual way: a setgid directory of the group
// and the service file of a member, open to the group. Every member, the
// owner and root use it in any order, at the same time and in turn, and
// what one of them left (a live log and index, a lock file, a killed run's
// log) serves the others; a file of someone who may not write the service
// is refused. The accounts are made for the test and removed after it; it
// is skipped without root.

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "tests/Server/qesdbcli/ServerDirs.h"

using namespace qesdbtest;

namespace {

class SharedServiceTest : public ServerDirTest {
 protected:
  void SetUp() override {
    ServerDirTest::SetUp();
    if (!accounts_.Made()) GTEST_SKIP() << "accounts are made as root only";
  }

  // The owner of the service, two more members and one user outside the
  // group; null stands for root.
  const Account* A() const { return &accounts_.User(0); }
  const Account* B() const { return &accounts_.User(1); }
  const Account* C() const { return &accounts_.User(2); }
  const Account* N() const { return &accounts_.User(3); }
  std::string Name(const Account* who) const { return who ? who->name : "root"; }

  // A server directory of the group, of owner (root when none), with the
  // test service of A's with mode.
  std::string Shared(const std::string& name, mode_t mode = 02770, mode_t service = 0660,
                     const Account* owner = nullptr) {
    const std::string server = Server(name);
    chown(server.c_str(), owner ? owner->uid : 0, accounts_.Group());
    chmod(server.c_str(), mode);
    chown((server + "/TEST.db").c_str(), A()->uid, accounts_.Group());
    chmod((server + "/TEST.db").c_str(), service);
    return server;
  }

  // Runs body as who: root in this process, anyone else in a child.
  Outcome As(const Account* who, const std::function<Outcome()>& body) {
    return who ? InChildAs(*who, body) : body();
  }

  // A logged-in handler with TESTDB open, as the user running; 0 or the
  // first refusal in o, the step that met it in its text.
  int Open(const std::string& server, Outcome* o) {
    int h = QESDB_NO_HANDLER;
    L().pfCreateDbHandler(&h);
    DbUserInfo info = TestUserInfo(LoginServer(server), "TEST", "TESZT", "JELSZO");
    o->code = L().pfInitUserEx(h, &info);
    o->text = "login";
    if (o->code == 0) {
      o->code = L().pfOpenDbExA(h, kTestDb, "TESTDB", 0);
      o->text = "open";
    }
    return h;
  }

  // Locks record lock on the handler h and adds the item id, when o says
  // the steps before went well; o's code afterwards.
  static int Write(int h, int id, int lock, Outcome* o) {
    std::string rec = ItemImage({id, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
    void* p = &rec[0];
    if (o->code == 0) {
      o->code = L().pfLockRecord(h, kTestDb, kItemTable, lock);
      o->text = "lock";
    }
    if (o->code == 0) {
      o->code = L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p);
      o->text = "write";
    }
    return o->code;
  }

  // A Child's body: becomes a, logs in, locks lock and adds the item id,
  // and leaves its handler open; true when all of it went well.
  bool WritesAndStays(const Account& a, const std::string& server, int id, int lock) {
    Outcome o;
    return BecomeAccount(a) && Write(Open(server, &o), id, lock, &o) == 0;
  }

  // What a user does who logs in, locks, writes and reads, then leaves.
  Outcome Use(const std::string& server, int id, int lock) {
    Outcome o;
    int h = Open(server, &o);
    Write(h, id, lock, &o);
    if (o.code == 0 && !Holds(h, id)) o = Outcome{1, "the item written is not there"};
    L().pfFreeDbHandler(h);
    return o;
  }

  bool Holds(int h, int id) {
    const std::vector<int> ids = AllIds(h);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }

  TestAccounts accounts_{3, 1};
};

// Whoever comes first makes the lock file, with the service file's group
// and mode, and everyone after uses it and the log.
TEST_F(SharedServiceTest, EveryoneWhoMayWriteTheServiceUsesItInAnyOrder) {
  int n = 0, id = 10;
  for (mode_t mode : {02770, 02775}) {
    for (const Account* first : {B(), A(), static_cast<const Account*>(nullptr)}) {
      const std::string server = Shared("s" + std::to_string(n++), mode);
      std::vector<const Account*> order{first};
      for (const Account* who : {A(), B(), C(), static_cast<const Account*>(nullptr)})
        if (who != first) order.push_back(who);
      for (const Account* who : order) {
        Outcome o = As(who, [&] { return Use(server, id, 1); });
        EXPECT_EQ(0, o.code) << Name(first) << " first, then " << Name(who) << ": " << o.text;
        ++id;
      }
      const FileShape lock = FileShape::Of(server + "/TEST.lck");
      EXPECT_EQ(accounts_.Group(), lock.group) << Name(first) << " first";
      EXPECT_EQ(0660u, lock.mode & 07777) << Name(first) << " first";
    }
  }
}

// While a member's handler is open, with its log, index and a record lock,
// the owner, root and another member log in, write and meet its lock.
TEST_F(SharedServiceTest, AMembersOpenHandlerLeavesTheServiceToEveryoneElse) {
  const std::string server = Shared("s");
  Child holder([&] { return WritesAndStays(*B(), server, 50, 1); });
  ASSERT_TRUE(holder.Ready());
  int lock = 2, id = 60;
  for (const Account* who : {A(), static_cast<const Account*>(nullptr), C()}) {
    Outcome o = As(who, [&] {
      Outcome r;
      int h = Open(server, &r);
      if (r.code == 0 && L().pfLockRecord(h, kTestDb, kItemTable, 1) != QESDB_DUPLICATE)
        r = Outcome{1, "the member's lock is not seen"};
      Write(h, id, lock, &r);
      if (r.code == 0 && !Holds(h, 50)) r = Outcome{1, "the member's item is not seen"};
      L().pfFreeDbHandler(h);
      return r;
    });
    EXPECT_EQ(0, o.code) << Name(who) << ": " << o.text;
    ++lock;
    ++id;
  }
}

// A member's run killed after its commit leaves its log and the lock file's
// log behind: the owner's login plays the commit back, and the dead run's
// lock is void.
TEST_F(SharedServiceTest, AMembersKilledRunIsPlayedBackByTheOwner) {
  const std::string server = Shared("s");
  Child run([&] { return WritesAndStays(*B(), server, 77, 3); });
  ASSERT_TRUE(run.Ready());
  run.Kill();
  ASSERT_EQ(B()->uid, FileShape::Of(server + "/TEST.db-wal").owner);
  ASSERT_EQ(B()->uid, FileShape::Of(server + "/TEST.lck-wal").owner);
  Outcome o = As(A(), [&] {
    Outcome r;
    int h = Open(server, &r);
    if (r.code == 0 && !Holds(h, 77)) r = Outcome{1, "the killed run's commit is lost"};
    Write(h, 78, 3, &r);
    L().pfFreeDbHandler(h);
    return r;
  });
  EXPECT_EQ(0, o.code) << o.text;
}

// A lock file made while the service was its owner's alone serves the
// group once the owner, or root, has used the service after opening it to
// the group.
TEST_F(SharedServiceTest, AMembersLockWorksOnceTheOwnerOpenedTheLockFileToTheGroup) {
  int n = 0;
  for (const Account* opener : {A(), static_cast<const Account*>(nullptr)}) {
    const std::string server = Shared("s" + std::to_string(n++), 02750, 0600, A());
    Outcome o = As(A(), [&] { return Use(server, 20, 1); });
    ASSERT_EQ(0, o.code) << o.text;
    ASSERT_EQ(0600u, FileShape::Of(server + "/TEST.lck").mode & 07777);
    chmod((server + "/TEST.db").c_str(), 0660);
    chmod(server.c_str(), 02770);
    o = As(opener, [&] { return Use(server, 21, 1); });
    EXPECT_EQ(0, o.code) << Name(opener) << ": " << o.text;
    EXPECT_EQ(0660u, FileShape::Of(server + "/TEST.lck").mode & 07777) << Name(opener);
    o = As(B(), [&] { return Use(server, 22, 2); });
    EXPECT_EQ(0, o.code) << "after " << Name(opener) << ": " << o.text;
  }
}

struct RefusedCase {
  const char* what;
  mode_t mode;     // of the server directory
  mode_t service;  // of the service file
  const char* file;
  int planter;  // the user whose file it is: 1 a member, 3 outside the group
};

// A file beside the service of someone who may not write the service is
// refused to the owner and to root, names itself and its owner, and is left
// as it was.
TEST_F(SharedServiceTest, AFileOfSomeoneWhoMayNotWriteTheServiceIsRefused) {
  const RefusedCase cases[] = {
      {"a lock file of a user outside the group", 02770, 0660, "TEST.lck", 3},
      {"a member's log, the group may only read the service", 03770, 0640, "TEST.db-wal", 1},
  };
  int n = 0;
  for (const RefusedCase& c : cases) {
    const std::string server = Shared("s" + std::to_string(n++), c.mode, c.service);
    const std::string file = server + "/" + c.file;
    const Account& planter = accounts_.User(c.planter);
    ASSERT_TRUE(std::ofstream(file).good());
    chown(file.c_str(), planter.uid, accounts_.Group());
    chmod(file.c_str(), 0660);
    const auto before = TreeShape(server);
    for (const Account* who : {A(), static_cast<const Account*>(nullptr)}) {
      Outcome o = As(who, [&] { return Use(server, 30, 1); });
      EXPECT_EQ(QESDB_NOT_PERMITTED, o.code) << c.what << ", " << Name(who) << ": " << o.text;
    }
    Outcome admin = AdminOpen(server);
    EXPECT_EQ(QESDB_NOT_PERMITTED, admin.code) << c.what;
    EXPECT_NE(std::string::npos,
              admin.text.find(file + " belongs to user " + std::to_string(planter.uid) +
                              ", who may not write " + server + "/TEST.db"))
        << c.what << ": " << admin.text;
    EXPECT_EQ(before, TreeShape(server)) << c.what;
  }
}

}  // namespace
