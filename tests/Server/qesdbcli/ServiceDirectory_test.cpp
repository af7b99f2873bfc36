// A service is opened only from a directory that nobody but those who may
// write the service file may write, or whose sticky bit keeps everyone from
// renaming or removing a file not theirs: every way in (a login, a qedb
// command, ArchiveDb, RestoreArchive, RestoreTimestamps and RestoreArchive
// by name, CreateDatabase and qedb create) refuses any other with 10066,
// names the directory it leads to and makes nothing beside the service.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "Platform/module.h"
#include "Server/engine/ServiceAccess.h"
#include "tests/Server/qedb/QedbCommand.h"
#include "tests/Server/qesdbcli/ServerDirs.h"

using namespace qesdbtest;

namespace {

// The names in dir.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.insert(e.path().filename().string());
  return out;
}

// A gid that no file of the fixture has.
const gid_t kGroup = 4242;

struct DirectoryCase {
  const char* what;
  // Makes the server what the case says; the directory the server's name
  // then leads to.
  std::function<std::string(const std::string& server)> make;
  bool opens;    // a service there may be opened
  bool creates;  // and one of root's made there
};

// The server as a link to the directory it was.
std::string Linked(const std::string& server, mode_t mode) {
  const std::string real = server + ".real";
  std::filesystem::rename(server, real);
  std::filesystem::create_directory_symlink(real, server);
  chmod(real.c_str(), mode);
  return real;
}

// Both services of the server as the user's and group's, with mode.
void Services(const std::string& server, uid_t uid, gid_t gid, mode_t mode) {
  for (const char* service : {"/TEST.db", "/OTHER.db"}) {
    chown((server + service).c_str(), uid, gid);
    chmod((server + service).c_str(), mode);
  }
}

// The server as a directory of the group, the services of its group with
// mode.
std::string Grouped(const std::string& server, mode_t mode) {
  chown(server.c_str(), 0, kGroup);
  chmod(server.c_str(), 02775);
  Services(server, 0, kGroup, mode);
  return server;
}

class ServiceDirectoryTest : public ServerDirTest {
 protected:
  int LoggedIn(const std::string& server) {
    int h = NewHandler();
    DbUserInfo info = TestUserInfo(LoginServer(server), "TEST", "TESZT", "JELSZO");
    EXPECT_EQ(0, L().pfInitUserEx(h, &info));
    EXPECT_EQ(0, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0));
    return h;
  }
  int Connected(const std::string& server) {
    int h = NewHandler();
    EXPECT_EQ(0, L().pfConnect(h, LoginServer(server).c_str()));
    return h;
  }
};

TEST_F(ServiceDirectoryTest, EveryWayInRefusesADirectoryOthersMayWrite) {
  const DirectoryCase cases[] = {
      {"root's", [](const std::string& s) { return s; }, true, true},
      {"owned by another user",
       [](const std::string& s) {
         chown(s.c_str(), kNobody, kNobody);
         return s;
       },
       false, false},
      {"the service owner's",
       [](const std::string& s) {
         chown(s.c_str(), kNobody, kNobody);
         Services(s, kNobody, kNobody, 0600);
         chmod(s.c_str(), 0700);
         return s;
       },
       true, false},
      {"open to all",
       [](const std::string& s) {
         chmod(s.c_str(), 0777);
         return s;
       },
       false, false},
      {"open to all, sticky",
       [](const std::string& s) {
         chmod(s.c_str(), 01777);
         return s;
       },
       true, true},
      {"the group's, the service 0640", [](const std::string& s) { return Grouped(s, 0640); },
       false, false},
      {"the group's, the service 0660", [](const std::string& s) { return Grouped(s, 0660); }, true,
       false},
      {"reached through a link, open to all", [](const std::string& s) { return Linked(s, 0777); },
       false, false},
      {"reached through a link, root's", [](const std::string& s) { return Linked(s, 0755); }, true,
       true},
  };
  int n = 0;
  for (const DirectoryCase& c : cases) {
    const std::string server = Server("s" + std::to_string(n++));
    // Handlers that reached the service before its directory became what
    // the case says; an archive of it, and another service with one.
    const int h = LoggedIn(server);
    ASSERT_EQ(0, L().pfArchiveDb(h)) << c.what;
    std::filesystem::copy_file(server + "/TEST.db", server + "/OTHER.db");
    std::filesystem::copy_file(server + "/TEST.arc", server + "/OTHER.arc");
    std::string rec = ItemImage({9, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
    void* p = &rec[0];
    ASSERT_EQ(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p)) << c.what;
    const int connected = Connected(server);
    const std::string archive = TempDir::Read(server + "/TEST.arc");

    const std::string real = std::filesystem::canonical(c.make(server)).string();
    const auto before = Names(real);
    const int open = c.opens ? 0 : QESDB_NOT_PERMITTED;
    const int create = c.creates ? 0 : QESDB_NOT_PERMITTED;
    const auto refuses = [&](const std::string& text, const char* way) {
      EXPECT_NE(std::string::npos, text.find("the directory " + real + ", "))
          << c.what << ", " << way << ": " << text;
    };

    EXPECT_EQ(open, Login(server).code) << c.what;
    std::string out, err;
    EXPECT_EQ(c.opens ? 0 : 1, RunQedb({"dump", server + "/TEST.db", "TESTDB.ITEM"}, &out, &err))
        << c.what << ": " << err;
    if (!c.opens) refuses(err, "qedb dump");
    Outcome admin = AdminOpen(server);
    EXPECT_EQ(open, admin.code) << c.what;
    if (!c.opens) refuses(admin.text, "the administration face");
    EXPECT_EQ(open, L().pfRestoreTimestamps(connected, "TEST", "TESZT", "JELSZO")) << c.what;
    EXPECT_EQ(open, L().pfRestoreArchive(h, "OTHER")) << c.what;
    if (!c.opens) {
      EXPECT_EQ(before, Names(real)) << c.what;
    }
    // A restore that is let through takes record 9 back.
    EXPECT_EQ(open, L().pfRestoreArchive(h, "TEST")) << c.what;
    if (c.opens) {
      EXPECT_EQ(0, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0)) << c.what;
    }
    const std::vector<int> kept =
        c.opens ? std::vector<int>{1, 2, 3, 4, 5} : std::vector<int>{1, 2, 3, 4, 5, 9};
    EXPECT_EQ(kept, AllIds(h)) << c.what;
    EXPECT_EQ(open, L().pfArchiveDb(h)) << c.what;
    if (!c.opens) {
      EXPECT_EQ(before, Names(real)) << c.what;
      EXPECT_EQ(archive, TempDir::Read(server + "/TEST.arc")) << c.what;
    }

    const auto made = Names(real);
    EXPECT_EQ(create, L().pfCreateDatabase(connected, "NEW", "U", "P")) << c.what;
    EXPECT_EQ(
        c.creates ? 0 : 1,
        RunQedb({"create", server + "/NEW2.db", "--user", "U", "--password", "P"}, &out, &err))
        << c.what << ": " << err;
    if (!c.creates) {
      refuses(err, "qedb create");
      EXPECT_EQ(made, Names(real)) << c.what;
    }
  }
}

// Where each user has a group of their own and a umask of 002, a user's
// directories are open to that group. A directory open to a group whose
// every member may write the service lets nobody else in: the user's own
// group, or a group whose one member is the user, serves the user's
// services, made there or opened; a group with a member who may not write
// them refuses both. Through qedb, run as the user.
TEST(ServiceDirectoryGroupTest, ADirectoryOpenOnlyToThoseWhoMayWriteTheServiceServesThem) {
  TestAccounts accounts(1, 1);
  if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
  const Account& a = accounts.User(0);
  const Account& other = accounts.User(1);
  WorkDir base(ReachableBase());
  ASSERT_TRUE(base.Entered());
  chmod(base.Path().c_str(), 0755);
  const struct {
    const char* what;
    gid_t group;
    bool serves;
  } cases[] = {
      {"the user's own group", a.gid, true},
      {"a group whose one member is the user", accounts.Group(), true},
      {"another user's own group", other.gid, false},
  };
  for (const auto& c : cases) {
    const std::string dir = base.Mkdir(c.what);
    chown(dir.c_str(), a.uid, a.gid);
    chmod(dir.c_str(), 0755);
    std::string out, err;
    ASSERT_EQ(
        0, RunProgramAs(a, QEDB_PATH,
                        {"create", dir + "/DEMO.db", "--user", "U", "--password", "P"}, &out, &err))
        << c.what << ": " << err;
    chown(dir.c_str(), a.uid, c.group);
    chmod(dir.c_str(), 0775);
    const int code = c.serves ? 0 : 1;
    EXPECT_EQ(code, RunProgramAs(a, QEDB_PATH, {"user", dir + "/DEMO.db", "V", "Q"}, &out, &err))
        << c.what << ": " << err;
    EXPECT_EQ(code, RunProgramAs(a, QEDB_PATH,
                                 {"create", dir + "/NEW.db", "--user", "U", "--password", "P"},
                                 &out, &err))
        << c.what << ": " << err;
    if (!c.serves) {
      EXPECT_NE(std::string::npos, err.find("may be written by its group")) << err;
      EXPECT_FALSE(TempDir::Exists(dir + "/NEW.db")) << c.what;
    }
  }
}

// A group's own directory (setgid, not sticky) that refuses a service says
// how to keep it the group's: its sticky bit, or for a new service one made
// elsewhere, opened to the group and moved in, or for a service of its
// owner's alone one opened to the group; never that the group lose its
// write. Each way it names works, through qedb run as the members.
TEST(ServiceDirectoryGroupTest, AGroupsDirectoryIsNeverToldToTakeTheGroupsWriteAway) {
  TestAccounts accounts(2);
  if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
  const Account& a = accounts.User(0);
  const Account& b = accounts.User(1);
  WorkDir base(ReachableBase());
  ASSERT_TRUE(base.Entered());
  chmod(base.Path().c_str(), 0755);
  const std::string dir = base.Mkdir("group");
  chown(dir.c_str(), 0, accounts.Group());
  chmod(dir.c_str(), 02770);
  const std::string real = std::filesystem::canonical(dir).string();
  const std::string group = accounts.GroupName();
  const auto run = [&](const Account& who, const std::vector<std::string>& args, std::string* err) {
    std::string out;
    return RunProgramAs(who, QEDB_PATH, args, &out, err);
  };
  std::string err;
  ASSERT_EQ(1, run(a, {"create", dir + "/DEMO.db", "--user", "U", "--password", "P"}, &err));
  for (const std::string& words :
       {"the directory " + real + ", where " + dir +
            "/DEMO.db is to be made, may be written by its "
            "group",
        ": make the service in another directory, open it to the group there (chgrp " + group +
            " DEMO.db; chmod 0660 DEMO.db) and move it in, or set its sticky bit (chmod +t " +
            real + ")"})
    EXPECT_NE(std::string::npos, err.find(words)) << err;
  EXPECT_EQ(std::string::npos, err.find("remove the write permission")) << err;
  EXPECT_FALSE(TempDir::Exists(dir + "/DEMO.db"));

  // Made elsewhere, opened to the group there and moved in.
  const std::string own = base.Mkdir("own");
  chown(own.c_str(), a.uid, a.gid);
  chmod(own.c_str(), 0700);
  ASSERT_EQ(0, run(a, {"create", own + "/DEMO.db", "--user", "U", "--password", "P"}, &err)) << err;
  std::string out;
  ASSERT_EQ(0, RunProgramAs(a, "/bin/chgrp", {group, own + "/DEMO.db"}, &out, &err)) << err;
  ASSERT_EQ(0, RunProgramAs(a, "/bin/chmod", {"0660", own + "/DEMO.db"}, &out, &err)) << err;
  ASSERT_EQ(0, RunProgramAs(a, "/bin/mv", {own + "/DEMO.db", dir + "/DEMO.db"}, &out, &err)) << err;
  EXPECT_EQ(0, run(b, {"user", dir + "/DEMO.db", "V", "Q"}, &err)) << err;
  EXPECT_EQ(0, run(a, {"user", dir + "/DEMO.db", "W", "Q"}, &err)) << err;

  // A service of its owner's alone there: opened to the group, it serves.
  ASSERT_EQ(0, chmod((dir + "/DEMO.db").c_str(), 0640));
  ASSERT_EQ(1, run(a, {"user", dir + "/DEMO.db", "X", "Q"}, &err));
  EXPECT_NE(
      std::string::npos,
      err.find(": open " + dir + "/DEMO.db to the group (chgrp " + group + " " + dir +
               "/DEMO.db; chmod g+w " + dir + "/DEMO.db), or set its sticky bit (chmod +t " + real +
               "); a service meant for its owner alone belongs in a directory only "
               "its owner may write"))
      << err;
  EXPECT_EQ(std::string::npos, err.find("remove the write permission")) << err;
  ASSERT_EQ(0, RunProgramAs(a, "/bin/chmod", {"g+w", dir + "/DEMO.db"}, &out, &err)) << err;
  EXPECT_EQ(0, run(b, {"user", dir + "/DEMO.db", "Y", "Q"}, &err)) << err;

  // Sticky, it takes a new service made there.
  ASSERT_EQ(0, chmod(dir.c_str(), 03770));
  EXPECT_EQ(0, run(a, {"create", dir + "/NEW.db", "--user", "U", "--password", "P"}, &err)) << err;
}

}  // namespace

// The server's words for a refused directory go with the class library's
// error: after the Part's own arguments, for the login and for the calls
// that name a service; not for another result, not once a call went well,
// and not from a library without the entry, whose error stays as it was.
TEST_F(ServiceDirectoryTest, TheWordsOfARefusalGoWithTheError) {
  const std::string server = Server("w");
  chmod(server.c_str(), 0777);
  std::string words;
  ASSERT_EQ(QESDB_NOT_PERMITTED,
            qesdb::CheckServiceDirectory(LoginServer(server) + "/TEST.db", &words));
  const StrVector args = StrVector().Add("TEST").Add("InitUserEx");
  const StrVector said = StrVector().Add("TEST").Add("InitUserEx").Add(words);
  int h = NewHandler();
  DbUserInfo info = TestUserInfo(LoginServer(server), "TEST", "TESZT", "JELSZO");
  ASSERT_EQ(QESDB_NOT_PERMITTED, L().pfInitUserEx(h, &info));
  EXPECT_EQ(said, L().RefusedArgs(h, QESDB_NOT_PERMITTED, args));
  EXPECT_EQ(args, L().RefusedArgs(h, QESDB_DATABASE_DAMAGED, args));

  FunctionLoader variant(false);
  HMODULE module = LoadLibraryA("qesdbcli_norefusaltext.dll");
  ASSERT_NE(nullptr, module);
  variant.Bind(module);
  EXPECT_EQ(nullptr, variant.pfGetRefusalText);
  EXPECT_NE(nullptr, variant.pfInitUserEx);
  int v = QESDB_NO_HANDLER;
  ASSERT_EQ(0, variant.pfCreateDbHandler(&v));
  ASSERT_EQ(QESDB_NOT_PERMITTED, variant.pfInitUserEx(v, &info));
  EXPECT_EQ(args, variant.RefusedArgs(v, QESDB_NOT_PERMITTED, args));
  variant.pfFreeDbHandler(v);

  const int c = Connected(server);
  ASSERT_EQ(QESDB_NOT_PERMITTED, L().pfCreateDatabase(c, "NEW", "TESZT", "JELSZO"));
  std::string made;
  qesdb::CheckServiceDirectory(LoginServer(server) + "/NEW.db", &made);
  EXPECT_EQ(StrVector().Add("NEW").Add(made),
            L().RefusedArgs(c, QESDB_NOT_PERMITTED, StrVector().Add("NEW")));
  ASSERT_EQ(QESDB_NOT_PERMITTED, L().pfRestoreTimestamps(c, "TEST", "TESZT", "JELSZO"));
  EXPECT_EQ(StrVector().Add(words), L().RefusedArgs(c, QESDB_NOT_PERMITTED, StrVector()));

  chmod(server.c_str(), 0755);
  ASSERT_EQ(0, L().pfInitUserEx(h, &info));
  EXPECT_EQ(args, L().RefusedArgs(h, QESDB_NOT_PERMITTED, args));
  ASSERT_EQ(0, L().pfRestoreTimestamps(c, "TEST", "TESZT", "JELSZO"));
  EXPECT_EQ(args, L().RefusedArgs(c, QESDB_NOT_PERMITTED, args));
}
