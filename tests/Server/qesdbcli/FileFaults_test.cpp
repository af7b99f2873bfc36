// A service file the system will not let the engine use: each fault made
// for real, answered with the code that names it and a text that names the
// file (through the library and through the administration face alike);
// a creation that fails on the way leaves no file of it.
// Permission cases run in a child process as an unprivileged user, as the
// tests themselves run as root.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/Server/qesdbcli/ServerDirs.h"

using namespace qesdbtest;

namespace {

class FileFaultTest : public ServerDirTest {};

struct FaultCase {
  const char* what;
  bool unprivileged;
  std::function<void(const std::string& server)> make;
  int code;
  const char* named;  // the file the text names, relative to the server
};

TEST_F(FileFaultTest, EachFaultGetsTheCodeThatNamesIt) {
  const FaultCase cases[] = {
      {"a directory the user cannot write", true,
       [](const std::string& server) {
         chown((server + "/TEST.db").c_str(), kNobody, kNobody);
         chmod(server.c_str(), 0555);
       },
       QESDB_NO_DIRECTORY, ""},
      // In a directory everyone may write in but nobody may remove from,
      // which the engine lets hold a service.
      {"a file the user may not read", true,
       [](const std::string& server) {
         chmod((server + "/TEST.db").c_str(), 0600);
         chmod(server.c_str(), 01777);
       },
       QESDB_NOT_PERMITTED, "/TEST.db"},
      {"a -wal file that is a link", false,
       [](const std::string& server) {
         symlink((server + "/elsewhere").c_str(), (server + "/TEST.db-wal").c_str());
       },
       QESDB_NOT_PERMITTED, "/TEST.db-wal"},
      {"a -shm file that is a link", false,
       [](const std::string& server) {
         symlink((server + "/elsewhere").c_str(), (server + "/TEST.db-shm").c_str());
       },
       QESDB_NOT_PERMITTED, "/TEST.db-shm"},
      {"a file that is not a database", false,
       [](const std::string& server) {
         std::ofstream(server + "/TEST.db") << std::string(8192, 'x');
       },
       QESDB_DATABASE_DAMAGED, "/TEST.db"},
  };
  int n = 0;
  for (const FaultCase& c : cases) {
    std::string server = Server("s" + std::to_string(n++));
    c.make(server);
    EXPECT_EQ(c.code, InChild(c.unprivileged, [&] { return Login(server); }).code) << c.what;
    Outcome admin = InChild(c.unprivileged, [&] { return AdminOpen(server); });
    EXPECT_EQ(c.code, admin.code) << c.what;
    EXPECT_NE(std::string::npos, admin.text.find(server + c.named)) << c.what << ": " << admin.text;
    EXPECT_FALSE(TempDir::Exists(server + "/elsewhere")) << c.what;
  }
}

TEST_F(FileFaultTest, AnEmptyServiceFileIsLeftAsFound) {
  std::string server = servers_.Mkdir("s");
  std::ofstream(server + "/TEST.db").flush();
  EXPECT_EQ(QESDB_DATABASE_DAMAGED, Login(server).code);
  Outcome admin = AdminOpen(server);
  EXPECT_EQ(QESDB_DATABASE_DAMAGED, admin.code);
  EXPECT_NE(std::string::npos, admin.text.find(server + "/TEST.db")) << admin.text;
  EXPECT_EQ(0u, std::filesystem::file_size(server + "/TEST.db"));
  EXPECT_FALSE(TempDir::Exists(server + "/TEST.db-wal"));
  EXPECT_FALSE(TempDir::Exists(server + "/TEST.db-shm"));
}

TEST_F(FileFaultTest, AFileTheUserMayReadButNotWriteRefusesWrites) {
  std::string server = Server("s");
  chmod(server.c_str(), 01777);
  chmod((server + "/TEST.db").c_str(), 0644);
  Outcome o = InChild(true, [&] {
    Outcome r;
    int h = QESDB_NO_HANDLER;
    L().pfCreateDbHandler(&h);
    DbUserInfo info = TestUserInfo(LoginServer(server), "TEST", "TESZT", "JELSZO");
    r.code = L().pfInitUserEx(h, &info);
    if (r.code == 0) r.code = L().pfOpenDbExA(h, kTestDb, "TESTDB", 0);
    std::string rec = ItemImage({9, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
    void* p = &rec[0];
    if (r.code == 0) r.code = L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p);
    L().pfFreeDbHandler(h);
    return r;
  });
  EXPECT_EQ(QESDB_NOT_PERMITTED, o.code);
}

// A small file system of its own, in a mount namespace of the child, filled
// up to room free bytes.
Outcome OnAFullDisk(const std::string& server, const std::string& service, size_t room,
                    const std::function<Outcome()>& body) {
  return InChild(false, [&] {
    Outcome o;
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", server.c_str(), "tmpfs", 0, "size=2m") != 0) {
      o.code = -2;
      o.text = "no mount namespace for a small file system here";
      return o;
    }
    std::filesystem::copy_file(service, server + "/TEST.db");
    std::ofstream filler(server + "/filler", std::ios::binary);
    const std::string chunk(4096, 'f');
    struct statvfs vfs;
    while (statvfs(server.c_str(), &vfs) == 0 &&
           vfs.f_bavail * vfs.f_frsize > room + chunk.size() &&
           filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())).flush()) {
    }
    if (room == 0)
      while (filler.write("f", 1).flush()) {
      }
    return body();
  });
}

TEST_F(FileFaultTest, AFullDiskIsAWriteError) {
  std::string server = servers_.Mkdir("s");
  Outcome login = OnAFullDisk(server, dir_ / "TEST.db", 0, [&] { return Login(server); });
  if (login.code == -2) GTEST_SKIP() << login.text;
  EXPECT_EQ(QESDB_WRITE_ERROR, login.code);

  // A load the disk cannot hold says so, and not what the cleanup after it met.
  Outcome load = OnAFullDisk(server, dir_ / "TEST.db", 128 * 1024, [&] {
    Outcome o;
    std::unique_ptr<qesdb::ServiceAdmin> admin;
    if ((o.code = qesdb::ServiceAdmin::Open(server + "/TEST.db", &admin, &o.text)) != 0) return o;
    if ((o.code = admin->Begin()) != 0) return Outcome{o.code, admin->ErrorText()};
    for (int id = 100; id < 20100; ++id) {
      if ((o.code = admin->InsertImage("TESTDB", "ITEM",
                                       ItemImage({id, "tetel", 1, 1, 1.0, 1.0f, 'A', ""}))) != 0) {
        o.text = admin->ErrorText();
        admin->Rollback();
        return o;
      }
    }
    o.code = admin->Commit();
    o.text = admin->ErrorText();
    admin->Rollback();
    return o;
  });
  EXPECT_EQ(QESDB_WRITE_ERROR, load.code);
  EXPECT_NE(std::string::npos, load.text.find("disk is full")) << load.text;
  EXPECT_NE(std::string::npos, load.text.find(server + "/TEST.db")) << load.text;
}

// A transaction lost on a full disk leaves its positions gone: a commit
// that the disk cannot hold raises at once the record numbers it handed
// out, and after a rollback whose raise cannot be written, when another
// handler has taken one of them, no later rollback of the handler makes its
// positions on the lost records read that handler's record.
TEST_F(FileFaultTest, ATransactionLostOnAFullDiskLeavesItsPositionsGone) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "a failed commit" : "a rollback whose raise cannot be written");
    std::string server = servers_.Mkdir(commit ? "commit" : "rollback");
    Outcome o = OnAFullDisk(server, dir_ / "TEST.db", 128 * 1024, [&] {
      Outcome r{0, ""};
      auto expect = [&](bool ok, const std::string& what) {
        if (!ok && r.code == 0) r = Outcome{1, what};
      };
      auto login = [&] {
        int h = QESDB_NO_HANDLER;
        L().pfCreateDbHandler(&h);
        DbUserInfo info = TestUserInfo(LoginServer(server), "TEST", "TESZT", "JELSZO");
        expect(L().pfInitUserEx(h, &info) == 0 && L().pfOpenDbExA(h, kTestDb, "TESTDB", 0) == 0,
               "login");
        return h;
      };
      auto insert = [&](int h, int id, const char* name) {
        std::string rec = ItemImage({id, name, 1, 1, 1.0, 1.0f, 'A', ""});
        void* p = &rec[0];
        return L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p);
      };
      int h = login(), other = login();
      expect(L().pfBeginTransaction(h, "t", 0, 0) == 0, "begin");
      expect(insert(h, 100000, "uj") == 0, "the insert");
      std::string buffer(ItemSize(), '\0');
      std::vector<int> cursors;
      for (int key : {int(kId), int(kName), -1}) {
        int cursor = 0;
        expect(L().pfCursorCreate(h, kTestDb, kItemTable, key, &cursor) == 0 &&
                   L().pfCursorOperation(h, cursor, QESDB_CURSOR_LAST, ItemSize(), &buffer[0]) == 0,
               "a cursor on the insert");
        cursors.push_back(cursor);
      }
      int mark = 0;
      expect(L().pfBookmarkCreate(h, kTestDb, kItemTable, &mark) == 0, "the bookmark");
      if (commit) {
        for (int id = 100; id < 20100 && r.code == 0; ++id)
          expect(insert(h, id, "tetel") == 0, "load");
        expect(L().pfEndTransaction(h, true) == QESDB_WRITE_ERROR, "the commit fails");
      } else {
        const std::string filler = server + "/filler";
        {
          std::ofstream fill(filler, std::ios::binary | std::ios::app);
          while (fill.write("f", 1).flush()) {
          }
        }
        expect(L().pfEndTransaction(h, false) == 0, "the rollback");
        expect(insert(h, 100002, "uj") == QESDB_WRITE_ERROR, "the raise cannot be written");
        std::filesystem::resize_file(filler, 0);  // room again
      }
      expect(insert(other, 100001, "masik") == 0, "the other handler's insert");
      for (int i = 0; i < 2; ++i) {
        expect(L().pfBeginTransaction(h, "t", 0, 0) == 0 && L().pfEndTransaction(h, false) == 0,
               "an empty transaction");
        void* rec = nullptr;
        expect(L().pfReadCurrentRec(h, kTestDb, kItemTable, ItemSize(), &rec) == QESDB_NOT_FOUND,
               "the current record is gone");
        L().pfFreePtr(rec);
        for (int cursor : cursors)
          expect(L().pfCursorOperation(h, cursor, QESDB_CURSOR_REREAD, ItemSize(), &buffer[0]) ==
                     QESDB_NOT_FOUND,
                 "a cursor is gone");
        expect(L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_GOTO) == QESDB_NOT_FOUND,
               "the bookmark is gone");
      }
      L().pfFreeDbHandler(h);
      L().pfFreeDbHandler(other);
      return r;
    });
    if (o.code == -2) GTEST_SKIP() << o.text;
    EXPECT_EQ(0, o.code) << o.text;
  }
}

// The files a server directory holds, by name, but for the disk's filler.
std::vector<std::string> FilesOf(const std::string& server) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(server))
    if (e.path().filename() != "filler") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What is wrong with the outcome of a creation of server/NEW.db, "" when
// nothing: a service made whole that logs in, or a failure that says why
// and leaves no file of it behind.
std::string CreationFault(const std::string& server, int code, const std::string& error,
                          bool mustSayDiskFull) {
  const std::string file = server + "/NEW.db";
  if (code == 0) {
    std::unique_ptr<qesdb::ServiceAdmin> admin;
    std::string text;
    if (qesdb::ServiceAdmin::Open(file, &admin, &text) != 0)
      return "made, but it opens not: " + text;
    std::string image;
    if (admin->GetImage("SYSDB", &image, nullptr) != 0) return "made without its catalogue";
    std::vector<std::string> users, spaces;
    if (admin->ReadAll("SYSDB", "dbuser", &users) != 0 || users.size() != 1)
      return "made without its user";
    if (admin->ReadAll("SYSDB", "tablespace", &spaces) != 0 || spaces.size() != 1)
      return "made without its tablespace row";
    admin.reset();
    qesdb::Session session;
    if (session.OpenFile(file) != 0) return "made, but it opens not: " + session.ErrorText();
    qesdb::Block value;
    if (session.GetServerParam("country_table", value) != 0 || value.size() == 0)
      return "made without its collation table";
    if (session.CheckUser("UJ", "TITOK") != 0) return "made, but its user cannot log in";
    return "";
  }
  if (code == QESDB_DUPLICATE) return "a creation that failed says the file exists: " + error;
  if (error.empty()) return "a creation that failed with " + std::to_string(code) + " says nothing";
  if (mustSayDiskFull &&
      (code != QESDB_WRITE_ERROR || error.find("disk is full") == std::string::npos))
    return "a creation on a full disk failed with " + std::to_string(code) + ": " + error;
  for (const std::string& name : FilesOf(server))
    if (name.compare(0, 3, "NEW") == 0)
      return "a creation that failed with " + std::to_string(code) + " (" + error + ") left " +
             name;
  return "";
}

// Makes one allocation of SQLite's fail: the one that follows countdown
// others.
struct AllocationFault {
  static sqlite3_mem_methods real;
  static long countdown;  // -1: none fails
  static bool hit;

  static bool Now() {
    if (countdown < 0 || countdown-- > 0) return false;
    hit = true;
    return true;
  }
  static void* Malloc(int n) { return Now() ? nullptr : real.xMalloc(n); }
  static void* Realloc(void* p, int n) { return Now() ? nullptr : real.xRealloc(p, n); }

  // In a child only: SQLite starts again with this allocator.
  static bool Install() {
    static sqlite3_mem_methods methods;
    if (sqlite3_shutdown() != SQLITE_OK ||
        sqlite3_config(SQLITE_CONFIG_GETMALLOC, &real) != SQLITE_OK)
      return false;
    methods = real;
    methods.xMalloc = Malloc;
    methods.xRealloc = Realloc;
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK &&
           sqlite3_initialize() == SQLITE_OK;
  }
};
sqlite3_mem_methods AllocationFault::real;
long AllocationFault::countdown = -1;
bool AllocationFault::hit = false;

TEST_F(FileFaultTest, ACreationOnAFullDiskSaysSoAndLeavesNoFile) {
  std::string server = servers_.Mkdir("s");
  // qedb's creation (with its text) and the library's (a code only).
  const std::function<Outcome()> creations[] = {
      [&] {
        Outcome r;
        r.code = qesdb::ServiceAdmin::Create(server + "/NEW.db", "UJ", "TITOK", &r.text);
        r.text = CreationFault(server, r.code, r.text, true);
        return r;
      },
      [&] {
        Outcome r;
        int h = QESDB_NO_HANDLER;
        L().pfCreateDbHandler(&h);
        L().pfConnect(h, server.c_str());
        r.code = L().pfCreateDatabase(h, "NEW", "uj", "titok");
        L().pfFreeDbHandler(h);
        r.text = CreationFault(server, r.code, r.code ? "(the library gives no text)" : "", false);
        if (r.code && r.code != QESDB_WRITE_ERROR && r.text.empty())
          r.text = "a creation on a full disk failed with " + std::to_string(r.code);
        return r;
      },
  };
  int made = 0, refused = 0;
  // From no room at all to room for the whole service, a page at a time.
  for (size_t room = 0; room <= 160 * 1024; room += 4096)
    for (const auto& create : creations) {
      Outcome o = OnAFullDisk(server, dir_ / "TEST.db", room, create);
      if (o.code == -2) GTEST_SKIP() << o.text;
      EXPECT_EQ("", o.text) << "room " << room;
      ++(o.code ? refused : made);
    }
  EXPECT_GT(made, 0);
  EXPECT_GT(refused, 0);
}

// No creation step may fail unseen: each allocation of SQLite's in turn
// fails, and every creation is made whole or fails with its cause and no
// file left.
TEST_F(FileFaultTest, ACreationThatFailsAnywhereSaysWhyAndLeavesNoFile) {
  std::string server = servers_.Mkdir("s");
  Outcome o = InChild(false, [&] {
    Outcome r;
    // A file system in memory where the child may have one: a few thousand
    // creations, each synchronised, take long on a disk.
    if (unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
      mount("tmpfs", server.c_str(), "tmpfs", 0, "size=16m");
    if (!AllocationFault::Install()) return Outcome{-2, "cannot change SQLite's allocator"};
    int failures = 0;
    for (long n = 0;; ++n) {
      AllocationFault::countdown = n;
      AllocationFault::hit = false;
      std::string error;
      int code = qesdb::ServiceAdmin::Create(server + "/NEW.db", "UJ", "TITOK", &error);
      AllocationFault::countdown = -1;
      std::string fault = CreationFault(server, code, error, false);
      if (!fault.empty()) return Outcome{1, "allocation " + std::to_string(n) + ": " + fault};
      if (code) ++failures;
      for (const std::string& name : FilesOf(server)) std::filesystem::remove(server + "/" + name);
      if (!AllocationFault::hit) break;
    }
    r.code = failures > 0 ? 0 : 1;
    r.text = std::to_string(failures) + " creations failed";
    return r;
  });
  if (o.code == -2) GTEST_SKIP() << o.text;
  EXPECT_EQ(0, o.code) << o.text;
}

}  // namespace
