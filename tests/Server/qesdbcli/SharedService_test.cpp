// A group shares a service the usual way: a setgid directory of the group
// and the service file of a member, open to the group. Every member, the
// owner and root use it in any order, at the same time and in turn, and
// what one of them left (a live log and index, a lock file, a killed run's
// log) serves the others; a file of someone who may not write the service
// is refused, and one that may hold changes says how root keeps them. A
// member who leaves the group, or a service given to another group, shuts
// nobody out: the lock file its maker may no longer use is made anew once
// no running process holds it. The accounts are made for the test and
// removed after it; it is skipped without root.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Server/engine/Session.h"
#include "tests/Platform/TracedChild.h"
#include "tests/Server/qesdbcli/ServerDirs.h"

using namespace qesdbtest;

namespace {

// Why this process may make no PID namespace with a mount namespace; empty
// when it may.
std::string NoNamespaces() {
  const pid_t pid = fork();
  if (pid == 0) _exit(unshare(CLONE_NEWPID | CLONE_NEWNS) == 0 ? 0 : errno & 0xff);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return "no child can be forked";
  const int err = WIFEXITED(status) ? WEXITSTATUS(status) : EINVAL;
  return err ? std::string("unshare(CLONE_NEWPID | CLONE_NEWNS): ") + std::strerror(err) : "";
}

// Moves the rest of a child's body into a PID namespace of its own with its
// own /proc, as `unshare --pid --fork --mount-proc` does, in a mount
// namespace of its own, where view (when given) is the directory server
// bound there. The process called stays outside, waits for the namespace's
// first process and ends with it; that one (pid 1 in there) goes on, and
// dies with the one outside. False where it cannot be made.
bool IntoNamespaces(const std::string& server = "", const std::string& view = "") {
  if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return false;
  const pid_t inner = fork();
  if (inner < 0) return false;
  if (inner > 0) {
    int status = 0;
    waitpid(inner, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return false;
  if (!view.empty() && mount(server.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return false;
  return getpid() == 1;
}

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

  // A Child's body: in namespaces of its own when inside (reaching the
  // service through view there when given), becomes who (root when null),
  // logs in, locks lock and adds the item id; its handler in *h.
  bool OpensAndLocks(const Account* who, const std::string& server, bool inside,
                     const std::string& view, int id, int lock, int* h) {
    if (inside && !IntoNamespaces(server, view)) return false;
    if (who && !BecomeAccount(*who)) return false;
    Outcome o;
    *h = Open(inside && !view.empty() ? view : server, &o);
    return Write(*h, id, lock, &o) == 0;
  }

  // Use as who (root when null), in namespaces of its own when inside.
  Outcome UseAs(const Account* who, bool inside, const std::string& server, int id, int lock) {
    return InChildAs(nullptr, [&] {
      if (inside && !IntoNamespaces()) return Outcome{-2, "no namespace"};
      if (who && !BecomeAccount(*who)) return Outcome{-3, "no account"};
      return Use(server, id, lock);
    });
  }

  // Whether root's handler on the server finds the record lock taken by
  // another owner.
  bool LockedByAnother(const std::string& server, int lock) {
    Outcome o;
    const int h = Open(server, &o);
    const int code = o.code ? o.code : L().pfLockRecord(h, kTestDb, kItemTable, lock);
    if (code == 0) L().pfUnlockRecord(h, kTestDb, kItemTable, lock);
    L().pfFreeDbHandler(h);
    return code == QESDB_DUPLICATE;
  }

  // Whether the lock file at path holds a lock of record, as SQLite reads
  // the file.
  static bool LockRowInPlace(const std::string& path, int record) {
    sqlite3* db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT 1 FROM locks WHERE record = ?1", -1, &s, nullptr) ==
          SQLITE_OK) {
        sqlite3_bind_int(s, 1, record);
        found = sqlite3_step(s) == SQLITE_ROW;
      }
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return found;
  }

  bool Holds(int h, int id) {
    const std::vector<int> ids = AllIds(h);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }

  // Whether who may write a service file of A's open to the group gid, as
  // the account database has it now: the oracle of who is let in.
  bool MayWriteNow(const Account* who, gid_t gid) const {
    return !who || who->uid == A()->uid ||
           std::find(who->groups.begin(), who->groups.end(), gid) != who->groups.end();
  }

  // The lock file serves the group gid: its group and the service's mode.
  static void ServesTheGroup(const std::string& server, gid_t gid, const std::string& what) {
    const FileShape lock = FileShape::Of(server + "/TEST.lck");
    EXPECT_EQ(gid, lock.group) << what;
    EXPECT_EQ(0100660u, lock.mode) << what;
  }

  // The administration face's refusal of the server's service, as who.
  Outcome AdminAs(const Account* who, const std::string& server) {
    return As(who, [&] { return AdminOpen(server); });
  }

  // The library's words for its handler's last refusal; "" when it gives
  // none, and the entry's result where it fails.
  static std::string RefusalWords(int h) {
    char* text = nullptr;
    const int code = L().pfGetRefusalText(h, &text);
    std::string words = code ? "error " + std::to_string(code) : text ? text : "(null)";
    L().pfFreePtr(text);
    return words;
  }

  // As the user running, the refusal of the login on the server's service,
  // and the words of each call that meets the refusal: the login's, then
  // those of the administration calls that name the service, then those
  // after a call that is refused for another reason, each on a line.
  Outcome RefusalsOf(const std::string& server) {
    Outcome o;
    int h = QESDB_NO_HANDLER;
    L().pfCreateDbHandler(&h);
    DbUserInfo info = TestUserInfo(LoginServer(server), "TEST", "TESZT", "JELSZO");
    o.code = L().pfInitUserEx(h, &info);
    o.text = RefusalWords(h);
    L().pfFreeDbHandler(h);
    h = QESDB_NO_HANDLER;
    L().pfCreateDbHandler(&h);
    L().pfConnect(h, LoginServer(server).c_str());
    void* block = nullptr;
    int length = 0;
    unsigned a = 0, b = 0, c = 0;
    const int calls[] = {
        L().pfGetAllBinaryDescriptor(h, "TEST", &block, &length),
        (o.text += "\n" + RefusalWords(h), L().pfRestoreTimestamps(h, "TEST", "TESZT", "JELSZO")),
        (o.text += "\n" + RefusalWords(h),
         L().pfGetV3FileInfo(h, "TEST", "TESTDB.ITEM", &a, &b, &c)),
        (o.text += "\n" + RefusalWords(h),
         L().pfGetAllBinaryDescriptor(h, "NOPE", &block, &length))};
    o.text += "\n" + RefusalWords(h);
    L().pfFreePtr(block);
    L().pfFreeDbHandler(h);
    for (int code : {calls[0], calls[1], calls[2]})
      if (code != o.code) o.text += "\na call answered " + std::to_string(code);
    return o;
  }

  // The command a refusal gives in its parentheses after "(chown ", split
  // at its blanks; empty when it gives none.
  static std::vector<std::string> GiveCommand(const std::string& text) {
    const size_t start = text.find("(chown ");
    const size_t end = text.find(')', start);
    std::vector<std::string> words;
    if (start == std::string::npos || end == std::string::npos) return words;
    std::istringstream in(text.substr(start + 1, end - start - 1));
    for (std::string word; in >> word;) words.push_back(word);
    return words;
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

// Gives the server and its service to the group gid.
gid_t GiveTo(const std::string& server, gid_t gid) {
  chown(server.c_str(), uid_t(-1), gid);
  chmod(server.c_str(), 02770);
  chown((server + "/TEST.db").c_str(), uid_t(-1), gid);
  chmod((server + "/TEST.db").c_str(), 0660);
  return gid;
}

// A lock file that the user running may not write, though it may write the
// service: one made while the service was its owner's alone, met by a
// member once the service is open to the group; and a member's, kept in its
// old group after the service went to a new one, met by a user of the new
// group alone. The user makes it anew and locks.
TEST_F(SharedServiceTest, ALockFileTheUserMayNotWriteIsMadeAnewWhenNoRunHoldsIt) {
  const std::string owners = Shared("o", 02750, 0600, A());
  ASSERT_EQ(0, As(A(), [&] { return Use(owners, 20, 1); }).code);
  ASSERT_EQ(0600u, FileShape::Of(owners + "/TEST.lck").mode & 07777);
  chmod((owners + "/TEST.db").c_str(), 0660);
  chmod(owners.c_str(), 02770);
  Outcome o = As(B(), [&] { return Use(owners, 21, 2); });
  EXPECT_EQ(0, o.code) << o.text;
  EXPECT_EQ(B()->uid, FileShape::Of(owners + "/TEST.lck").owner);
  ServesTheGroup(owners, accounts_.Group(), "the owner's");

  const std::string server = Shared("s");
  ASSERT_EQ(0, As(B(), [&] { return Use(server, 30, 3); }).code);
  const gid_t other = GiveTo(server, accounts_.AnotherGroup({0, 1, 3}));
  o = As(N(), [&] { return Use(server, 31, 4); });
  EXPECT_EQ(0, o.code) << o.text;
  EXPECT_EQ(N()->uid, FileShape::Of(server + "/TEST.lck").owner);
  ServesTheGroup(server, other, "the member's");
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

struct AccountChange {
  const char* what;
  // What the administrator does once B's run made the lock file: changes
  // of the account database and of the service's group; the service's group
  // afterwards.
  std::function<gid_t(TestAccounts& accounts, const std::string& server)> change;
  // Before B's run: B a member by its primary group alone.
  bool primary = false;
};

// B makes the lock file with its run, then leaves the group, or the service
// goes to another group; afterwards the owner, root and another member each
// come first. Everyone the account database lets write the service uses it
// (the first whom the lock file does not serve makes it anew), nobody else
// is let in, and the lock file ends with the service's group and mode.
TEST_F(SharedServiceTest, ALockFileItsMakerMayNoLongerUseIsMadeAnewByWhoeverComesNext) {
  const gid_t own = B()->gid;
  const AccountChange changes[] = {
      {"B leaves the group (gpasswd --delete)",
       [](TestAccounts& accounts, const std::string&) {
         EXPECT_TRUE(accounts.Leave(1));
         return accounts.Group();
       }},
      {"B's primary group, the group, becomes its own again (usermod -g)",
       [own](TestAccounts& accounts, const std::string&) {
         EXPECT_TRUE(accounts.SetPrimaryGroup(1, own));
         return accounts.Group();
       },
       true},
      {"the service and its directory go to another group, without B (chgrp)",
       [](TestAccounts& accounts, const std::string& server) {
         return GiveTo(server, accounts.AnotherGroup({0, 2}));
       }},
      {"the service and its directory go to another group, B in it too (chgrp)",
       [](TestAccounts& accounts, const std::string& server) {
         return GiveTo(server, accounts.AnotherGroup({0, 1, 2}));
       }},
  };
  int n = 0, id = 100;
  for (const AccountChange& c : changes) {
    for (const Account* first : {A(), static_cast<const Account*>(nullptr), C()}) {
      const std::string what = std::string(c.what) + ", " + Name(first) + " first";
      const std::string server = Shared("s" + std::to_string(n++));
      if (c.primary) {
        ASSERT_TRUE(accounts_.SetPrimaryGroup(1, accounts_.Group()));
        ASSERT_TRUE(accounts_.Leave(1));
      }
      ASSERT_EQ(0, As(B(), [&] { return Use(server, id, 1); }).code) << what;
      ++id;
      ASSERT_EQ(B()->uid, FileShape::Of(server + "/TEST.lck").owner) << what;
      const gid_t group = c.change(accounts_, server);
      std::vector<const Account*> order{first};
      for (const Account* who : {A(), B(), C(), N(), static_cast<const Account*>(nullptr)})
        if (who != first) order.push_back(who);
      for (const Account* who : order) {
        const Outcome o = As(who, [&] { return Use(server, id, 2); });
        EXPECT_EQ(MayWriteNow(who, group) ? 0 : QESDB_NOT_PERMITTED, o.code)
            << what << ", then " << Name(who) << ": " << o.text;
        ++id;
      }
      ServesTheGroup(server, group, what);
      // B back in the group, as every case begins.
      if (!MayWriteNow(B(), accounts_.Group())) {
        ASSERT_TRUE(accounts_.Join(1, accounts_.GroupName()));
      }
    }
  }
}

// While another member's run holds the lock file that B made, logged in
// but with no lock taken yet, B leaves the group: the lock file stays that
// run's, which takes its locks in it, and the owner and root are refused
// with words that say why; once the run ends, the owner, root and the
// member each use the service, and the run's locks are void.
TEST_F(SharedServiceTest, ALockFileAMembersRunHoldsKeepsItsLocksUntilThatRunEnds) {
  const std::string server = Shared("s");
  ASSERT_EQ(0, As(B(), [&] { return Use(server, 40, 1); }).code);
  const FileShape made = FileShape::Of(server + "/TEST.lck");
  ASSERT_EQ(B()->uid, made.owner);
  int h = -1;
  Child run(
      [&] {
        Outcome o;
        return BecomeAccount(*C()) && (h = Open(server, &o), o.code == 0);
      },
      // The run locks in the lock file it holds, and its locks are its own.
      [&] {
        Outcome o{0, ""};
        void* list = nullptr;
        int size = 0;
        const bool ok = Write(h, 41, 5, &o) == 0 &&
                        L().pfLockRecord(h, kTestDb, kItemTable, 6) == 0 &&
                        L().pfGetLockList(h, &size, &list) == 0 && size == 2 * 28;
        L().pfFreePtr(list);
        return ok;
      });
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(accounts_.Leave(1));
  for (const Account* who : {A(), static_cast<const Account*>(nullptr)}) {
    EXPECT_EQ(QESDB_NOT_PERMITTED, As(who, [&] { return Use(server, 42, 2); }).code) << Name(who);
    const Outcome admin = AdminAs(who, server);
    EXPECT_EQ(QESDB_NOT_PERMITTED, admin.code) << Name(who);
    EXPECT_NE(std::string::npos,
              admin.text.find(server + "/TEST.lck belongs to user " + std::to_string(B()->uid)))
        << Name(who) << ": " << admin.text;
    EXPECT_NE(std::string::npos, admin.text.find("holds it, and its locks stay"))
        << Name(who) << ": " << admin.text;
    const FileShape now = FileShape::Of(server + "/TEST.lck");
    EXPECT_EQ(made.inode, now.inode) << Name(who);
    EXPECT_EQ(made.owner, now.owner) << Name(who);
  }
  EXPECT_TRUE(run.Then());
  run.Kill();
  int id = 43;
  for (const Account* who : {A(), static_cast<const Account*>(nullptr), C()}) {
    const Outcome o = As(who, [&] { return Use(server, id, 5); });
    EXPECT_EQ(0, o.code) << Name(who) << ": " << o.text;
    ++id;
  }
  EXPECT_EQ(A()->uid, FileShape::Of(server + "/TEST.lck").owner);
  ServesTheGroup(server, accounts_.Group(), "after the run");
}

// Two members who meet a lock file its maker may no longer use, or none,
// at the same moment: neither is refused, and both take their locks in the
// one lock file made, where root meets both.
TEST_F(SharedServiceTest, RunsThatMeetALockFileNoOneHoldsOrNoneAtOnceShareTheOneMade) {
  const std::string server = Shared("s");
  ASSERT_TRUE(accounts_.Leave(1));
  for (int round = 0; round < 12; ++round) {
    for (const char* side : {"", "-wal", "-shm", "-journal"})
      ::remove((server + "/TEST.lck" + side).c_str());
    // None, or a lock file of B's, as its runs left it before B left the
    // group.
    const std::string lock = server + "/TEST.lck";
    if (round % 2) {
      ASSERT_TRUE(std::ofstream(lock).good());
      chown(lock.c_str(), B()->uid, accounts_.Group());
      chmod(lock.c_str(), 0660);
    }
    Child a([&] { return WritesAndStays(*A(), server, 200 + 2 * round, 7); });
    Child c([&] { return WritesAndStays(*C(), server, 201 + 2 * round, 8); });
    EXPECT_TRUE(a.Ready()) << round;
    EXPECT_TRUE(c.Ready()) << round;
    Outcome o;
    const int h = Open(server, &o);
    EXPECT_EQ(0, o.code) << round;
    EXPECT_EQ(QESDB_DUPLICATE, L().pfLockRecord(h, kTestDb, kItemTable, 7)) << round;
    EXPECT_EQ(QESDB_DUPLICATE, L().pfLockRecord(h, kTestDb, kItemTable, 8)) << round;
    L().pfFreeDbHandler(h);
    ServesTheGroup(server, accounts_.Group(), "round " + std::to_string(round));
  }
}

// A file the engine makes beside the service (the log and its index of
// the service and of the lock file) stands at its name only once it serves
// every member: stopped at any step where its maker gives it the service's
// group and mode, a member's run leaves no name there that another member
// may not open for reading and writing, as the system answers for that
// member. So members who start at once never refuse each other.
TEST_F(SharedServiceTest, AFileTheEngineMakesIsNamedOnlyOnceEveryMemberMayUseIt) {
  const std::string server = Shared("s");
  TracedChild run([&] {
    Outcome o;
    return BecomeAccount(*B()) ? Write(Open(server, &o), 90, 9, &o) : -1;
  });
  if (!run.Traced()) GTEST_SKIP() << "no process may be traced here";
  int stops = 0;
  while (run.RunToCall(
      [](uint64_t nr, const uint64_t*) { return nr == SYS_fchown || nr == SYS_fchmod; })) {
    ++stops;
    for (const char* name :
         {"TEST.db-wal", "TEST.db-shm", "TEST.lck", "TEST.lck-wal", "TEST.lck-shm"}) {
      const std::string path = server + "/" + name;
      if (!FileShape::Of(path).exists) continue;
      const Outcome o = InChildAs(*C(), [&] {
        const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return Outcome{errno, "open"};
        close(fd);
        return Outcome{0, ""};
      });
      EXPECT_EQ(0, o.code) << name << " at stop " << stops << ": " << std::strerror(o.code);
    }
  }
  EXPECT_GT(stops, 0);
  run.Wait();
  Outcome o;
  const int h = Open(server, &o);
  EXPECT_EQ(0, o.code) << o.text;
  EXPECT_TRUE(Holds(h, 90));
  L().pfFreeDbHandler(h);
  EXPECT_EQ(0, As(C(), [&] { return Use(server, 91, 10); }).code);
}

// In a sticky directory only root, the directory's owner and the file's
// may remove the lock file that B left: a member who may not is refused,
// told who should use the service once, and one of them does, after which
// the member goes on.
TEST_F(SharedServiceTest, AMemberWhoMayNotRemoveTheLockFileIsToldWhoMay) {
  int n = 0;
  for (const Account* owner : {static_cast<const Account*>(nullptr), A()}) {
    const std::string server = Shared("s" + std::to_string(n++), 03770, 0660, owner);
    ASSERT_EQ(0, As(B(), [&] { return Use(server, 50, 1); }).code);
    ASSERT_TRUE(accounts_.Leave(1));
    const FileShape made = FileShape::Of(server + "/TEST.lck");
    const std::string who = owner ? "the owner of " + server + "/TEST.db (user " + A()->name +
                                        ") or root should use the service once"
                                  : ": root should use the service once";
    std::vector<const Account*> refused{C()};
    if (!owner) refused.push_back(A());
    for (const Account* member : refused) {
      EXPECT_EQ(QESDB_NOT_PERMITTED, As(member, [&] { return Use(server, 51, 2); }).code)
          << Name(owner) << "'s, " << Name(member);
      const Outcome admin = AdminAs(member, server);
      EXPECT_NE(std::string::npos, admin.text.find("may not remove " + server + "/TEST.lck"))
          << admin.text;
      EXPECT_NE(std::string::npos, admin.text.find(who)) << admin.text;
      EXPECT_EQ(made, FileShape::Of(server + "/TEST.lck")) << Name(owner) << "'s";
    }
    EXPECT_EQ(0, As(owner, [&] { return Use(server, 52, 2); }).code) << Name(owner) << "'s";
    EXPECT_EQ(A()->uid, FileShape::Of(server + "/TEST.lck").owner) << Name(owner) << "'s";
    ServesTheGroup(server, accounts_.Group(), Name(owner) + "'s");
    EXPECT_EQ(0, As(C(), [&] { return Use(server, 53, 3); }).code) << Name(owner) << "'s";
    ASSERT_TRUE(accounts_.Join(1, accounts_.GroupName()));
  }
}

// B's run is killed after its commit, before the commit reaches the
// service file, and B leaves the group: its log, the one copy of the
// commit, is refused, and the refusal says the log may hold changes not yet
// in the service, that root giving it to the service's owner keeps them (by
// the command to run) and that removing it drops them. Root runs that
// command, and the owner, root and a member see the commit. So too a
// journal a departed member's killed run left, and the archive's log.
TEST_F(SharedServiceTest, ARefusedFileThatMayHoldChangesSaysHowRootKeepsThem) {
  const std::string server = Shared("s");
  Child run([&] { return WritesAndStays(*B(), server, 77, 3); });
  ASSERT_TRUE(run.Ready());
  run.Kill();
  const std::string real = std::filesystem::canonical(server).string();
  const std::string wal = real + "/TEST.db-wal";
  ASSERT_GT(FileShape::Of(wal).content.size(), 32u);
  ASSERT_TRUE(accounts_.Leave(1));
  std::vector<std::string> give;
  for (const Account* who : {A(), static_cast<const Account*>(nullptr)}) {
    EXPECT_EQ(QESDB_NOT_PERMITTED, As(who, [&] { return Use(server, 78, 4); }).code);
    const Outcome admin = AdminAs(who, server);
    EXPECT_EQ(QESDB_NOT_PERMITTED, admin.code) << Name(who);
    for (const std::string& words :
         {server + "/TEST.db-wal belongs to user " + std::to_string(B()->uid),
          "it may hold changes not yet in " + server + "/TEST.db",
          "root giving it to the service file's owner keeps them (chown " + A()->name + ":" +
              accounts_.GroupName() + " " + wal + " " + real + "/TEST.db-shm)",
          std::string("removing it drops them")})
      EXPECT_NE(std::string::npos, admin.text.find(words)) << Name(who) << ": " << admin.text;
    give = GiveCommand(admin.text);
    // The library hands the same words out for the login and for each
    // administration call that names the service, and none after a call
    // refused for another reason.
    const Outcome said = As(who, [&] { return RefusalsOf(server); });
    EXPECT_EQ(QESDB_NOT_PERMITTED, said.code) << Name(who);
    const std::string named = LoginServer(server) + "/TEST.db";
    const std::string words =
        named + "-wal belongs to user " + std::to_string(B()->uid) + ", who may not write " +
        named + " (user " + std::to_string(A()->uid) + ", group " +
        std::to_string(accounts_.Group()) + ", mode 0660); it may hold changes not yet in " +
        named + ": root giving it to the service file's owner keeps them (chown " + A()->name +
        ":" + accounts_.GroupName() + " " + wal + " " + real +
        "/TEST.db-shm), and removing it drops them";
    EXPECT_EQ(words + "\n" + words + "\n" + words + "\n" + words + "\n", said.text) << Name(who);
  }
  ASSERT_EQ(4u, give.size());
  ASSERT_EQ(0, RunProgram("/bin/chown", {give.begin() + 1, give.end()}));
  int id = 79;
  for (const Account* who : {A(), static_cast<const Account*>(nullptr), C()}) {
    const Outcome o = As(who, [&] {
      Outcome r;
      const int h = Open(server, &r);
      if (r.code == 0 && !Holds(h, 77)) r = Outcome{1, "the killed run's commit is lost"};
      Write(h, id, 3, &r);
      L().pfFreeDbHandler(h);
      return r;
    });
    EXPECT_EQ(0, o.code) << Name(who) << ": " << o.text;
    ++id;
  }

  // A hot journal of B's: the pages before a write that was cut off.
  const std::string other = Shared("j");
  const std::string journal = HotJournal(other + "/TEST.db", servers_ / "copy.db");
  ASSERT_FALSE(journal.empty());
  const std::string planted = other + "/TEST.db-journal";
  ASSERT_TRUE(std::ofstream(planted) << journal);
  chown(planted.c_str(), B()->uid, accounts_.Group());
  chmod(planted.c_str(), 0660);
  const Outcome admin = AdminAs(A(), other);
  EXPECT_EQ(QESDB_NOT_PERMITTED, admin.code);
  EXPECT_NE(std::string::npos, admin.text.find("it may hold the pages of " + other + "/TEST.db"))
      << admin.text;
  EXPECT_NE(std::string::npos,
            admin.text.find("removing it may leave " + other + "/TEST.db damaged"))
      << admin.text;
  give = GiveCommand(admin.text);
  ASSERT_EQ(3u, give.size()) << admin.text;
  ASSERT_EQ(0, RunProgram("/bin/chown", {give.begin() + 1, give.end()}));
  const Outcome played = As(A(), [&] {
    Outcome r;
    const int h = Open(other, &r);
    if (r.code == 0 && AllIds(h) != std::vector<int>{2, 3, 4, 5})
      r = Outcome{1, "the journal was not played back"};
    L().pfFreeDbHandler(h);
    return r;
  });
  EXPECT_EQ(0, played.code) << played.text;

  // The archive's log, met by ArchiveDb and RestoreArchive.
  const auto archive = [&](bool restore) {
    return As(A(), [&] {
      qesdb::Session session;
      int code = session.OpenFile(server + "/TEST.db");
      session.SetUser("TESZT");
      Outcome r{code ? code : session.ArchiveTo(server + "/TEST.arc"), ""};
      r.text = session.ErrorText();
      if (restore) {
        const int restored = session.RestoreFrom(server + "/TEST.arc");
        r.code = r.code == QESDB_NOT_PERMITTED && restored == QESDB_NOT_PERMITTED ? 0 : 1;
        r.text += "\n" + session.ErrorText();
      }
      return r;
    });
  };
  ASSERT_EQ(0, archive(false).code);
  const std::string log = server + "/TEST.arc-wal";
  ASSERT_TRUE(std::ofstream(log) << std::string(100, 'x'));
  chown(log.c_str(), B()->uid, accounts_.Group());
  chmod(log.c_str(), 0660);
  const Outcome archived = archive(true);
  EXPECT_EQ(0, archived.code) << archived.text;
  const std::string keeps = "/TEST.arc-wal belongs to user " + std::to_string(B()->uid) +
                            ", who may not write " + server + "/TEST.db (user " +
                            std::to_string(A()->uid);
  const std::string words = "; it may hold changes not yet in " + server +
                            "/TEST.arc: root giving it to the service file's owner keeps them "
                            "(chown " +
                            A()->name + ":" + accounts_.GroupName() + " " + real +
                            "/TEST.arc-wal), and removing it drops them";
  for (size_t at = 0, seen = 0; seen < 2; ++seen) {
    at = archived.text.find(keeps, at);
    ASSERT_NE(std::string::npos, at) << seen << ": " << archived.text;
    EXPECT_NE(std::string::npos, archived.text.find(words, at)) << archived.text;
    ++at;
  }
}

// Runs in PID namespaces of their own, each with its own /proc, and in
// mount namespaces, one reaching the service through a directory bound
// elsewhere. While runs hold the lock file that B made and B leaves the
// group, whoever would make it anew is refused with words that say so,
// wherever each runs, and the lock file stays as it is; no record has two
// holders. Once the runs end, the owner, root and a member get in, and a
// lock taken inside a namespace holds outside it.
TEST_F(SharedServiceTest, RunsInOtherNamespacesKeepTheLockFileTheyUseAndTheirLocks) {
  const std::string no = NoNamespaces();
  if (!no.empty()) GTEST_SKIP() << "no namespace can be made here: " << no;
  struct Case {
    const char* what;
    bool remakerInside, holdersInside, view;
  };
  const Case cases[] = {
      {"the remaker in namespaces of its own, the holders outside", true, false, false},
      {"the holders in namespaces of their own, the remaker outside", false, true, false},
      {"the holders in namespaces through a bound directory, the remaker in others", true, true,
       true},
  };
  int n = 0, id = 300;
  for (const Case& c : cases) {
    const std::string server = Shared("ns" + std::to_string(n));
    const std::string view = c.view ? servers_.Mkdir("view" + std::to_string(n)) : "";
    ++n;
    ASSERT_EQ(0, As(B(), [&] { return Use(server, id, 1); }).code) << c.what;
    ++id;
    const FileShape made = FileShape::Of(server + "/TEST.lck");
    {
      // The member's run locks record 5 and root's run record 6; each then
      // asks for the other's.
      int hc = -1, hr = -1;
      Child member([&] { return OpensAndLocks(C(), server, c.holdersInside, view, id, 5, &hc); },
                   [&] {
                     void* list = nullptr;
                     int size = 0;
                     const bool ok =
                         L().pfLockRecord(hc, kTestDb, kItemTable, 6) == QESDB_DUPLICATE &&
                         L().pfGetLockList(hc, &size, &list) == 0 && size == 2 * 28;
                     L().pfFreePtr(list);
                     return ok;
                   });
      ASSERT_TRUE(member.Ready()) << c.what;
      Child root(
          [&] { return OpensAndLocks(nullptr, server, c.holdersInside, view, id + 1, 6, &hr); },
          [&] { return L().pfLockRecord(hr, kTestDb, kItemTable, 5) == QESDB_DUPLICATE; });
      ASSERT_TRUE(root.Ready()) << c.what;
      id += 2;
      ASSERT_TRUE(accounts_.Leave(1));
      for (const Account* who : {A(), static_cast<const Account*>(nullptr)}) {
        const Outcome used = UseAs(who, c.remakerInside, server, id++, 7);
        EXPECT_EQ(QESDB_NOT_PERMITTED, used.code) << c.what << ", " << Name(who);
        const Outcome admin = InChildAs(nullptr, [&] {
          if (c.remakerInside && !IntoNamespaces()) return Outcome{-2, "no namespace"};
          if (who && !BecomeAccount(*who)) return Outcome{-3, "no account"};
          return AdminOpen(server);
        });
        EXPECT_NE(std::string::npos, admin.text.find("holds it, and its locks stay"))
            << c.what << ", " << Name(who) << ": " << admin.text;
        EXPECT_EQ(made, FileShape::Of(server + "/TEST.lck")) << c.what << ", " << Name(who);
      }
      EXPECT_TRUE(member.Then()) << c.what;
      EXPECT_TRUE(root.Then()) << c.what;
    }
    for (const Account* who : {A(), static_cast<const Account*>(nullptr), C()}) {
      const Outcome o = UseAs(who, c.remakerInside && who == A(), server, id++, 8);
      EXPECT_EQ(0, o.code) << c.what << ", then " << Name(who) << ": " << o.text;
    }
    ServesTheGroup(server, accounts_.Group(), c.what);
    {
      int h = -1;
      Child inside([&] { return OpensAndLocks(A(), server, true, view, id, 9, &h); });
      ASSERT_TRUE(inside.Ready()) << c.what;
      EXPECT_TRUE(LockedByAnother(server, 9)) << c.what;
    }
    EXPECT_FALSE(LockedByAnother(server, 9)) << c.what;
    ++id;
    ASSERT_TRUE(accounts_.Join(1, accounts_.GroupName()));
  }
}

// Two runs in two PID namespaces are both pid 1, each with its first
// handler: the one takes record 5, and the other is refused it; the other
// ends, and the first one's lock stays its own, refused to root, until it
// unlocks it.
TEST_F(SharedServiceTest, TwoRunsOfOnePidInTwoNamespacesOwnTheirLocksApart) {
  const std::string no = NoNamespaces();
  if (!no.empty()) GTEST_SKIP() << "no namespace can be made here: " << no;
  const std::string server = Shared("s");
  int hx = -1;
  Child x([&] { return OpensAndLocks(C(), server, true, "", 500, 5, &hx); },
          [&] { return L().pfUnlockRecord(hx, kTestDb, kItemTable, 5) == 0; });
  ASSERT_TRUE(x.Ready());
  {
    int hy = -1;
    Child y(
        [&] {
          Outcome o;
          if (!IntoNamespaces() || !BecomeAccount(*A())) return false;
          hy = Open(server, &o);
          char who[32] = {0};
          return o.code == 0 && L().pfLockRecord(hy, kTestDb, kItemTable, 5) == QESDB_DUPLICATE &&
                 L().pfWhoMadeLock(hy, kTestDb, kItemTable, 5, who) == 0 &&
                 std::string(who) == "TESZT";
        },
        [&] {
          L().pfFreeDbHandler(hy);
          return true;
        });
    ASSERT_TRUE(y.Ready());
    EXPECT_TRUE(y.Then());
  }
  EXPECT_TRUE(LockedByAnother(server, 5));
  EXPECT_TRUE(x.Then());
  EXPECT_FALSE(LockedByAnother(server, 5));
}

// A member's run about to use the lock file is stopped at each system call
// from its first look at the lock file to its first read of it, and there
// the lock file stops serving (it is given to a user who may not write the
// service) and the owner, in namespaces of its own, would make it anew: the
// owner is let in or refused because the run uses the lock file, at once,
// and the member's run goes on and its lock stands in the lock file in
// place, whichever came first.
TEST_F(SharedServiceTest, ARemakeRacedByARunAboutToUseTheLockFileDropsNoLock) {
  const std::string no = NoNamespaces();
  if (!no.empty()) GTEST_SKIP() << "no namespace can be made here: " << no;
  const std::string server = Shared("s");
  const std::string lock = server + "/TEST.lck";
  // The service's own log index stays made throughout, by another program
  // that keeps the service open: a run stopped while it makes that index
  // would keep the others from the service itself.
  Outcome first;
  const int h0 = Open(server, &first);
  ASSERT_EQ(0, first.code);
  int in[2], out[2];
  ASSERT_EQ(0, pipe(in));
  ASSERT_EQ(0, pipe(out));
  const pid_t keeper = fork();
  if (keeper == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execl("/usr/bin/python3", "python3", "-c",
          "import sqlite3, sys\n"
          "c = sqlite3.connect(sys.argv[1])\n"
          "c.execute('SELECT count(*) FROM sqlite_master').fetchall()\n"
          "sys.stdout.write('y'); sys.stdout.flush(); sys.stdin.read()\n",
          (server + "/TEST.db").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  char kept = 0;
  const bool keeps = read(out[0], &kept, 1) == 1;
  L().pfFreeDbHandler(h0);
  const auto endKeeper = [&] {
    close(in[1]);
    close(out[0]);
    waitpid(keeper, nullptr, 0);
  };
  if (!keeps) {
    endKeeper();
    GTEST_SKIP() << "no python3 with sqlite3 here to keep the service open";
  }
  const auto isLock = [](const std::string& name) {
    return name.size() >= 9 && name.compare(name.size() - 9, 9, "/TEST.lck") == 0;
  };
  int id = 600;
  bool ended = false;
  for (int at = 0; !ended; at += 3) {
    ASSERT_EQ(0, Use(server, id++, 1).code) << at;
    int done[2], go[2];
    ASSERT_EQ(0, pipe(done));
    ASSERT_EQ(0, pipe(go));
    const int record = 20 + at;
    TracedChild member([&] {
      close(done[0]);
      close(go[1]);
      Outcome o;
      char c = 'y';
      if (!BecomeAccount(*C()) || Write(Open(server, &o), id, record, &o) != 0) c = 'n';
      if (write(done[1], &c, 1) != 1 || read(go[0], &c, 1) < 0) return 1;
      return 0;
    });
    close(done[1]);
    close(go[0]);
    if (!member.Traced()) GTEST_SKIP() << "no process may be traced here";
    ++id;
    int seen = -1;
    const bool stopped = member.RunToCall([&](uint64_t nr, const uint64_t* args) {
      if (seen < 0) {
        // Its first look: a stat of the lock file's name.
        if ((nr == SYS_newfstatat || nr == SYS_statx) && isLock(member.TextAt(args[1]))) seen = 0;
        return seen == at;
      }
      ++seen;
      if (nr == SYS_pread64 && isLock(member.FdPath(args[0]))) ended = seen <= at;
      return seen == at;
    });
    if (stopped) {
      chown(lock.c_str(), N()->uid, uid_t(-1));
      const Outcome remade = InChildAs(nullptr, [&] {
        if (!IntoNamespaces() || !BecomeAccount(*A())) return Outcome{-2, "no namespace"};
        Outcome o;
        int h = QESDB_NO_HANDLER;
        L().pfCreateDbHandler(&h);
        DbUserInfo info = TestUserInfo(LoginServer(server), "TEST", "TESZT", "JELSZO", 1);
        o.code = L().pfInitUserEx(h, &info);
        L().pfFreeDbHandler(h);
        return o;
      });
      EXPECT_TRUE(remade.code == 0 || remade.code == QESDB_NOT_PERMITTED)
          << "stopped at call " << at << ": " << remade.code;
    } else {
      ended = true;
    }
    member.Detach();
    char c = 0;
    EXPECT_TRUE(read(done[0], &c, 1) == 1 && c == 'y') << "stopped at call " << at;
    // The lock stands in the lock file in place, as SQLite reads it there;
    // root meets it, or is refused as the member's run uses that file.
    EXPECT_TRUE(LockRowInPlace(lock, record)) << "stopped at call " << at;
    const Outcome admin = AdminOpen(server);
    if (admin.code == 0) {
      EXPECT_TRUE(LockedByAnother(server, record)) << "stopped at call " << at;
    } else {
      EXPECT_NE(std::string::npos, admin.text.find("holds it, and its locks stay"))
          << "stopped at call " << at << ": " << admin.text;
    }
    close(go[1]);
    close(done[0]);
    member.Wait();
  }
  endKeeper();
  for (const Account* who : {A(), static_cast<const Account*>(nullptr), C()}) {
    EXPECT_EQ(0, As(who, [&] { return Use(server, id, 2); }).code) << Name(who);
    ++id;
  }
}

// A member's run that makes the lock file anew is killed at each system
// call from the making of the new file to its rename into place: every
// time, a member, the owner and root get in afterwards, every item written
// before is there, and no file the killed run began stays after the next
// run.
TEST_F(SharedServiceTest, ARunKilledWhileItMakesTheLockFileAnewLeavesNothingBehind) {
  const std::string server = Shared("s");
  const std::string lock = server + "/TEST.lck";
  ASSERT_TRUE(accounts_.Leave(1));
  const auto leftovers = [&] {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(server))
      if (entry.path().filename().string().rfind("TEST.lck.", 0) == 0)
        left.push_back(entry.path().filename().string());
    return left;
  };
  std::vector<int> written;
  int id = 700;
  bool traced = true, ended = false;
  for (int at = 0; !ended && traced; ++at) {
    for (const char* side : {"", "-wal", "-shm", "-journal"}) ::remove((lock + side).c_str());
    // A lock file as B's runs left it before B left the group.
    ASSERT_TRUE(std::ofstream(lock).good());
    chown(lock.c_str(), B()->uid, accounts_.Group());
    chmod(lock.c_str(), 0660);
    TracedChild run([&] {
      Outcome o;
      return BecomeAccount(*C()) ? Write(Open(server, &o), id, 3, &o) : -1;
    });
    if (!(traced = run.Traced())) break;
    int seen = -1;
    const bool stopped = run.RunToCall([&](uint64_t nr, const uint64_t* args) {
      if (seen < 0) {
        // The new file's make: an open that creates a name after the lock file's.
        if (nr == SYS_openat && (args[2] & O_CREAT) &&
            run.TextAt(args[1]).find("/TEST.lck.") != std::string::npos)
          seen = 0;
        return seen == at;
      }
      ++seen;
      // Its rename into place is the last step of the making.
      const uint64_t to = nr == SYS_rename ? args[1] : args[3];
      if ((nr == SYS_rename || nr == SYS_renameat || nr == SYS_renameat2) &&
          run.TextAt(to).size() >= 9 &&
          run.TextAt(to).compare(run.TextAt(to).size() - 9, 9, "/TEST.lck") == 0)
        ended = seen <= at;
      return seen == at;
    });
    if (stopped) {
      kill(run.Pid(), SIGKILL);
      run.Wait();
    } else {
      // Past the rename, the run went to its end.
      run.Wait();
      ended = true;
      written.push_back(id);
    }
    ++id;
    int who = 0;
    for (const Account* user : {C(), A(), static_cast<const Account*>(nullptr)}) {
      const Outcome o = As(user, [&] { return Use(server, id, 4 + who); });
      EXPECT_EQ(0, o.code) << "killed at call " << at << ", then " << Name(user) << ": " << o.text;
      if (o.code == 0) written.push_back(id);
      ++id;
      ++who;
      EXPECT_EQ(std::vector<std::string>(), leftovers()) << "killed at call " << at;
    }
  }
  if (!traced) GTEST_SKIP() << "no process may be traced here";
  Outcome o;
  const int h = Open(server, &o);
  ASSERT_EQ(0, o.code);
  for (int item : written) EXPECT_TRUE(Holds(h, item)) << item;
  L().pfFreeDbHandler(h);
}

}  // namespace

// The rows of the table of items in the service file alone, as plain SQLite
// reads a copy of it without its log; -1 when it cannot be read.
int RowsInTheFileAlone(const std::string& service, const std::string& copy) {
  std::filesystem::copy_file(service, copy, std::filesystem::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  int rows = -1;
  if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM rec_1_0", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      rows = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return rows;
}

// B's run writes and commits; while it has the service open, the service
// and its directory go to a group without B. The run then ends as it
// should: through what it has open it puts its commit into the service file
// and empties its log. The service file alone holds the commit, and the log
// it may no longer remove holds nothing; the refusal of that log says so,
// and once the owner removes it and its index as the words say, the owner,
// root and a member of the new group get in and see the commit.
TEST_F(SharedServiceTest, ARunThatEndsAfterAChgrpPutsItsCommitIntoTheServiceFile) {
  const std::string server = Shared("s");
  const std::string service = server + "/TEST.db";
  const int before = RowsInTheFileAlone(service, servers_ / "before.db");
  ASSERT_GT(before, 0);
  {
    int h = QESDB_NO_HANDLER;
    Child run(
        [&] {
          Outcome o;
          return BecomeAccount(*B()) && Write(h = Open(server, &o), 90, 3, &o) == 0;
        },
        [&] { return L().pfFreeDbHandler(h) == 0; });
    ASSERT_TRUE(run.Ready());
    ASSERT_GT(FileShape::Of(service + "-wal").content.size(), 32u);
    ASSERT_NE(0u, GiveTo(server, accounts_.AnotherGroup({0, 2})));
    ASSERT_TRUE(run.Then());
  }
  EXPECT_EQ(before + 1, RowsInTheFileAlone(service, servers_ / "after.db"));
  EXPECT_EQ(0u, FileShape::Of(service + "-wal").content.size());
  const Outcome admin = AdminAs(A(), server);
  EXPECT_EQ(QESDB_NOT_PERMITTED, admin.code);
  EXPECT_NE(std::string::npos,
            admin.text.find("; it holds no changes: removing it, and its index " + service +
                            "-shm with it, loses nothing"))
      << admin.text;
  ASSERT_EQ(0, As(A(), [&] {
                 return Outcome{
                     ::remove((service + "-wal").c_str()) || ::remove((service + "-shm").c_str()),
                     ""};
               }).code);
  int id = 91;
  for (const Account* who : {A(), static_cast<const Account*>(nullptr), C()}) {
    const Outcome o = As(who, [&] {
      Outcome r;
      const int h = Open(server, &r);
      if (r.code == 0 && !Holds(h, 90)) r = Outcome{1, "the commit is not there"};
      Write(h, id, 4, &r);
      L().pfFreeDbHandler(h);
      return r;
    });
    EXPECT_EQ(0, o.code) << Name(who) << ": " << o.text;
    ++id;
  }
}
