// A service in a sticky directory every user may write (as /tmp) is opened
// by the engine only when its file, and a link at its name, belong to the
// user running or to the directory's owner, as every name the program opens
// is: another user's file or link there is refused before it is read, and
// nothing changes; root's own service there and the directory owner's serve.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/Platform/Accounts.h"
#include "tests/Platform/SharedDir.h"
#include "tests/Platform/TempDir.h"
#include "tests/Server/qedb/QedbCommand.h"

namespace {

// Gives path and, beside it, whatever the engine made with it to the user.
void Give(const std::string& path, uid_t uid, gid_t gid) {
  for (const char* side : {"", "-wal", "-shm", "-journal"}) {
    const std::string p = path + side;
    if (TempDir::Exists(p) && lchown(p.c_str(), uid, gid) != 0) ADD_FAILURE() << "chown " << p;
  }
}

TEST(PlantedService, AServiceOrLinkOfAnotherUserInAStickySharedDirectoryIsNotOpened) {
  TestAccounts accounts(0, 2);
  if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
  const Account &planter = accounts.User(0), &dirOwner = accounts.User(1);
  struct Case {
    const char* what;
    uid_t dirUid;
    uid_t fileUid;  // the service file's owner
    bool link;      // the name is a link, of fileUid, to a service of fileUid's elsewhere
    bool served;
  } cases[] = {
      {"another user's service file", 0, planter.uid, false, false},
      {"another user's link to their own service", 0, planter.uid, true, false},
      {"root's own service", 0, 0, false, true},
      {"root's own link to its service", 0, 0, true, true},
      {"the directory owner's service", dirOwner.uid, dirOwner.uid, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedDir sticky(c.dirUid, 0, 01777, ReachableBase());
    SharedDir elsewhere(0, 0, 0755, ReachableBase());
    const std::string made = elsewhere / "TEST.db";
    std::string err;
    ASSERT_EQ(0, RunQedb({"create", made, "--user", "sysadm", "--password", "pw"}, nullptr, &err))
        << err;
    const std::string name = sticky / "TEST.db";
    if (c.link) {
      ASSERT_EQ(0, symlink(made.c_str(), name.c_str()));
      ASSERT_EQ(0, lchown(name.c_str(), c.fileUid, c.fileUid == 0 ? 0 : planter.gid));
      Give(made, c.fileUid, 0);
    } else {
      std::filesystem::rename(made, name);
      Give(name, c.fileUid, 0);
    }
    const auto before = TreeShape(sticky.Path());
    const int code = RunQedb({"user", name, "someone", "secret"}, nullptr, &err);
    if (c.served) {
      EXPECT_EQ(0, code) << err;
      continue;
    }
    EXPECT_NE(0, code);
    EXPECT_NE(std::string::npos, err.find("lies in a sticky directory that every user may write "
                                          "and belongs to another user"))
        << err;
    EXPECT_EQ(before, TreeShape(sticky.Path()));
  }
}

// The files beside a service keep the rule too: a log another user put
// beside root's service (one every user may write, so that the engine's own
// judgement of who may write the service lets them) is not opened, and
// nothing changes; the directory owner's log beside their service serves.
TEST(PlantedService, ALogOfAnotherUserBesideTheServiceInAStickySharedDirectoryIsNotOpened) {
  TestAccounts accounts(0, 2);
  if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
  const Account &planter = accounts.User(0), &dirOwner = accounts.User(1);
  struct Case {
    const char* what;
    uid_t dirUid;
    uid_t logUid;  // and the service's owner's
    bool served;
  } cases[] = {
      {"another user's log beside root's service", 0, planter.uid, false},
      {"the directory owner's log beside their service", dirOwner.uid, dirOwner.uid, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedDir sticky(c.dirUid, 0, 01777, ReachableBase());
    SharedDir elsewhere(0, 0, 0755, ReachableBase());
    const std::string made = elsewhere / "TEST.db", name = sticky / "TEST.db";
    std::string err;
    ASSERT_EQ(0, RunQedb({"create", made, "--user", "sysadm", "--password", "pw"}, nullptr, &err))
        << err;
    std::filesystem::rename(made, name);
    if (c.served) Give(name, c.logUid, dirOwner.gid);
    ASSERT_EQ(0, chmod(name.c_str(), 0666));
    for (const char* side : {"-wal", "-shm"}) {
      const std::string log = name + side;
      std::ofstream(log).flush();
      ASSERT_EQ(
          0, chown(log.c_str(), c.logUid, c.logUid == dirOwner.uid ? dirOwner.gid : planter.gid));
      ASSERT_EQ(0, chmod(log.c_str(), 0666));
    }
    const auto before = TreeShape(sticky.Path());
    const int code = RunQedb({"user", name, "someone", "secret"}, nullptr, &err);
    if (c.served) {
      EXPECT_EQ(0, code) << err;
      continue;
    }
    EXPECT_NE(0, code);
    EXPECT_NE(std::string::npos, err.find("the file " + name + "-wal lies in a sticky directory"))
        << err;
    EXPECT_EQ(before, TreeShape(sticky.Path()));
  }
}

}  // namespace
