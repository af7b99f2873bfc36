// Who may reach a service is who may write its file: a file beside it may
// come from its owner, a member of its group when the file grants the group
// write, anyone when it grants others write, root and the user running; and
// the directory that holds it is written by nobody else, or is sticky.
// Cases with accounts of their own (a group, its members and a user outside
// it) are skipped without root.

#include "Server/engine/ServiceAccess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "Server/engine/SideFiles.h"
#include "qesdbcli.h"
#include "tests/Platform/Accounts.h"
#include "tests/Platform/SharedDir.h"

namespace {

// A uid the account database does not know.
const uid_t kNoAccount = 54321;

// The path with every link in it resolved, as a refusal names it.
std::string Real(const std::string& path) { return std::filesystem::canonical(path).string(); }

// A database file of uid and gid with mode.
std::string Database(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  sqlite3* raw = nullptr;
  sqlite3_open(path.c_str(), &raw);
  sqlite3_exec(raw, "CREATE TABLE t(a); INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  chown(path.c_str(), uid, gid);
  chmod(path.c_str(), mode);
  return path;
}

// The users a case names: A owns the service, B is another member of the
// group, N is outside it.
enum Who { kRoot, kA, kB, kN, kStranger };

class ServiceAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!accounts_.Made()) GTEST_SKIP() << "accounts are made as root only";
  }
  uid_t Uid(Who who) const {
    switch (who) {
      case kRoot: return 0;
      case kA: return accounts_.User(0).uid;
      case kB: return accounts_.User(1).uid;
      case kN: return accounts_.User(2).uid;
      case kStranger: break;
    }
    return kNoAccount;
  }
  // Who's own primary group (the shared one for nobody's).
  gid_t OwnGroup(Who who) const {
    return who == kRoot ? 0 : who == kStranger ? accounts_.Group() : accounts_.User(who - 1).gid;
  }
  // Runs body as who: root in this process, the others in a child; 0 when
  // body gives 0.
  int As(Who who, const std::function<int()>& body) {
    return who == kRoot ? body() : RunAs(accounts_.User(who - 1), body);
  }

  TestAccounts accounts_{2, 1};
};

struct BesideCase {
  const char* what;
  mode_t service;  // A's service file, of the shared group
  Who runs;
  Who owner;      // of the -wal beside it
  bool ownGroup;  // the -wal is of its owner's own group, else of the shared one
  mode_t mode;
  bool used;
  mode_t after;  // the -wal's permissions afterwards
  bool shared;   // and its group then the shared one
};

TEST_F(ServiceAccessTest, AFileBesideTheServiceMayComeFromAnyoneWhoMayWriteIt) {
  const BesideCase cases[] = {
      {"a member's, the service open to the group", 0660, kRoot, kB, false, 0660, true, 0660, true},
      {"a member's, used by another member", 0660, kA, kB, false, 0660, true, 0660, true},
      {"a member's, the group may only read the service", 0640, kRoot, kB, false, 0660, false, 0660,
       true},
      {"a non-member's", 0660, kRoot, kN, true, 0600, false, 0600, false},
      {"a non-member's of the shared group", 0660, kA, kN, false, 0660, false, 0660, true},
      {"a non-member's, the service open to all", 0666, kRoot, kN, true, 0640, true, 0600, false},
      {"a uid without an account, of the shared group", 0660, kRoot, kStranger, false, 0660, false,
       0660, true},
      {"the owner's made while the service was 0600, root runs", 0660, kRoot, kA, true, 0600, true,
       0660, true},
      {"the owner's made while the service was 0600, the owner runs", 0660, kA, kA, true, 0600,
       true, 0660, true},
      {"the owner's made while the service was 0600, a member runs", 0660, kB, kA, true, 0600, true,
       0600, false},
      {"root's, root runs", 0660, kRoot, kRoot, true, 0644, true, 0660, true},
  };
  for (const BesideCase& c : cases) {
    TempDir dir(ReachableBase());
    chmod(dir.Path().c_str(), 0755);
    const std::string db = Database(dir / "x.db", Uid(kA), accounts_.Group(), c.service);
    const std::string wal = dir.Write("x.db-wal", "");
    chown(wal.c_str(), Uid(c.owner), c.ownGroup ? OwnGroup(c.owner) : accounts_.Group());
    chmod(wal.c_str(), c.mode);
    std::string text;
    const int code = As(c.runs, [&] { return qesdb::CheckSideFiles(db, db, &text); });
    EXPECT_EQ(c.used, code == 0) << c.what << ": " << text;
    if (!c.used && c.runs == kRoot) {
      EXPECT_NE(std::string::npos,
                text.find(wal + " belongs to user " + std::to_string(Uid(c.owner)) +
                          ", who may not write " + db))
          << c.what << ": " << text;
    }
    const FileShape after = FileShape::Of(wal);
    EXPECT_EQ(Uid(c.owner == kRoot ? kA : c.owner), after.owner) << c.what;
    EXPECT_EQ(c.after, after.mode & 07777) << c.what;
    EXPECT_EQ(c.shared, after.group == accounts_.Group()) << c.what;
  }
}

// What the engine makes beside a service, whoever runs, is of the service
// file's group with exactly its permissions, whatever the umask.
TEST_F(ServiceAccessTest, WhatTheEngineMakesGetsTheServicesGroupAndMode) {
  for (Who runs : {kRoot, kA, kB}) {
    TempDir dir(ReachableBase());
    chown(dir.Path().c_str(), 0, accounts_.Group());
    chmod(dir.Path().c_str(), 0770);
    const std::string db = Database(dir / "x.db", Uid(kA), accounts_.Group(), 0660);
    std::string text;
    EXPECT_EQ(0, As(runs,
                    [&] {
                      umask(077);
                      return qesdb::PrepareBeside(db + "-wal", db, true, &text);
                    }))
        << runs << ": " << text;
    const FileShape made = FileShape::Of(db + "-wal");
    EXPECT_EQ(Uid(runs == kRoot ? kA : runs), made.owner) << runs;
    EXPECT_EQ(accounts_.Group(), made.group) << runs;
    EXPECT_EQ(0660u, made.mode & 07777) << runs;
  }
}

struct DirectoryCase {
  const char* what;
  Who owner;  // of the directory
  Who group;  // the directory is of that user's own group; kStranger: the shared one
  mode_t mode;
  mode_t service;  // A's service file, of the shared group; 0: not made yet
  bool link;       // the service's directory is reached through a link
  bool allowed;
  const char* says;  // a part of the refusal
};

TEST_F(ServiceAccessTest, AServiceIsOpenedOnlyFromADirectoryNobodyElseMayWrite) {
  const char* const kGroupWrite = "may be written by its group";
  const char* const kOthersWrite = "others, who may not all write";
  const char* const kSticky = "or set its sticky bit";
  const char* const kPlanted = "lies in a sticky directory that every user may write";
  const DirectoryCase cases[] = {
      {"root's", kRoot, kRoot, 0755, 0660, false, true, ""},
      {"the owner's", kA, kA, 0700, 0600, false, true, ""},
      {"a member's, of the group", kB, kStranger, 02770, 0660, false, true, ""},
      {"a member's, the group may only read the service", kB, kB, 0755, 0640, false, false,
       "belongs to user"},
      {"a non-member's", kN, kN, 0755, 0660, false, false, "belongs to user"},
      {"a non-member's, sticky", kN, kN, 01777, 0660, false, false, "belongs to user"},
      {"open to all", kRoot, kRoot, 0777, 0660, false, false, kOthersWrite},
      // Another user's file in a sticky directory every user may write is
      // not opened by its name (there, anyone may have put it); the
      // directory owner's is.
      {"open to all, sticky", kRoot, kRoot, 01777, 0600, false, false, kPlanted},
      {"open to all, sticky, the owner's", kA, kA, 01777, 0600, false, true, ""},
      {"open to all, so is the service", kRoot, kRoot, 0777, 0666, false, true, ""},
      {"the group's, the service open to the group", kRoot, kStranger, 02775, 0660, false, true,
       ""},
      {"the group's, the group may only read the service", kRoot, kStranger, 02775, 0640, false,
       false, kGroupWrite},
      {"the group's and others'", kRoot, kStranger, 02777, 0660, false, false, kOthersWrite},
      {"another group's", kRoot, kN, 02775, 0660, false, false, kGroupWrite},
      {"the owner's, open to the owner's own group", kA, kA, 0775, 0600, false, true, ""},
      {"the owner's, open to another member's own group", kA, kB, 0775, 0600, false, false,
       kGroupWrite},
      {"a new service, open to another user's own group", kRoot, kA, 0775, 0, false, false,
       kGroupWrite},
      {"the group's, sticky, the service not open to it", kRoot, kStranger, 03770, 0600, false,
       true, ""},
      {"reached through a link, open to all", kRoot, kRoot, 0777, 0660, true, false, kOthersWrite},
      {"reached through a link, root's", kRoot, kRoot, 0755, 0660, true, true, ""},
      {"a new service in root's", kRoot, kRoot, 0755, 0, false, true, ""},
      {"a new service in the group's", kRoot, kStranger, 02770, 0, false, false, kGroupWrite},
      {"a new service in the group's, sticky", kRoot, kStranger, 03770, 0, false, true, ""},
      {"a new service through a link, open to all", kRoot, kRoot, 0777, 0, true, false,
       kOthersWrite},
  };
  for (const DirectoryCase& c : cases) {
    TempDir base(ReachableBase());
    chmod(base.Path().c_str(), 0755);
    const std::string real = base.Mkdir("real");
    const std::string dir = c.link ? base / "link" : real;
    if (c.link) {
      ASSERT_EQ(0, symlink(real.c_str(), dir.c_str()));
    }
    const std::string db = dir + "/x.db";
    if (c.service) Database(db, Uid(kA), accounts_.Group(), c.service);
    chown(real.c_str(), Uid(c.owner), OwnGroup(c.group));
    chmod(real.c_str(), c.mode);
    std::string text;
    const int code = qesdb::CheckServiceDirectory(db, &text);
    EXPECT_EQ(c.allowed ? 0 : QESDB_NOT_PERMITTED, code) << c.what << ": " << text;
    if (!c.allowed && c.says == std::string(kPlanted)) {
      EXPECT_EQ(
          "the file " + db + " " + kPlanted + " and belongs to another user, so it is not opened",
          text)
          << c.what;
    } else if (!c.allowed) {
      EXPECT_EQ(0u, text.find("the directory " + Real(real) +
                              (c.service ? ", which holds " : ", where ") + db))
          << c.what << ": " << text;
      EXPECT_NE(std::string::npos, text.find(c.says)) << c.what << ": " << text;
      if (c.says != std::string("belongs to user")) {
        EXPECT_NE(std::string::npos, text.find(kSticky)) << c.what << ": " << text;
      }
    }
  }
}

// The service file may stand in a directory of its own through a link: the
// directory of its name holds the lock file and the archive, the one it
// leads to SQLite's files, and both are judged.
TEST_F(ServiceAccessTest, BothDirectoriesOfAServiceFileThatIsALinkAreJudged) {
  for (bool openTarget : {false, true}) {
    TempDir base(ReachableBase());
    chmod(base.Path().c_str(), 0755);
    const std::string named = base.Mkdir("named"), target = base.Mkdir("target");
    const std::string db = Database(target + "/x.db", Uid(kA), accounts_.Group(), 0600);
    ASSERT_EQ(0, symlink(db.c_str(), (named + "/x.db").c_str()));
    chmod((openTarget ? target : named).c_str(), 0777);
    std::string text;
    EXPECT_EQ(QESDB_NOT_PERMITTED, qesdb::CheckServiceDirectory(named + "/x.db", &text));
    EXPECT_EQ(0u, text.find("the directory " + Real(openTarget ? target : named))) << text;
  }
}

}  // namespace
