/*
 * Checks TestAccounts as root: two members and one other each confirm, in a child, their uid and
 * gid and try to create a file in a directory of the shared group with mode 0770, which only
 * members may enter. Running `id -u` as each must print its uid. Once the accounts leave scope,
 * their users and group must be gone.
 */
#include "tests/Platform/Accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/Platform/TempDir.h"

namespace {

// The accounts that group cases stand on: members in the group and others
// outside it, each running with exactly its own groups, and all gone after.
TEST(TestAccounts, MembersAndOthersRunAsThemselvesAndAreRemovedAfter) {
  // Kept outside the block so the names can be looked up after the destructor has removed the
  // accounts.
  std::vector<std::string> names;
  std::string group;
  {
    TestAccounts accounts(2, 1);
    if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
    group = accounts.GroupName();
    TempDir dir("/tmp");
    chown(dir.Path().c_str(), 0, accounts.Group());
    // With root as owner, 0770 lets only the shared group in, so the third user's body returns 1.
    chmod(dir.Path().c_str(), 0770);
    for (int i = 0; i < 3; ++i) {
      const Account& a = accounts.User(i);
      names.push_back(a.name);
      EXPECT_NE(a.gid, accounts.Group());
      const bool member = i < 2;
      EXPECT_EQ(member ? 0 : 1, RunAs(a,
                                      [&] {
                                        struct stat st;
                                        const std::string file = dir / a.name;
                                        return getuid() == a.uid && getgid() == a.gid &&
                                                       stat(dir.Path().c_str(), &st) == 0 &&
                                                       open(file.c_str(), O_CREAT | O_WRONLY,
                                                            0600) >= 0
                                                   ? 0
                                                   : 1;
                                      }))
          << a.name;
      std::string out;
      EXPECT_EQ(0, RunProgramAs(a, "/usr/bin/id", {"-u"}, &out));
      EXPECT_EQ(std::to_string(a.uid) + "\n", out);
    }
  }
  for (const std::string& name : names) EXPECT_EQ(nullptr, getpwnam(name.c_str())) << name;
  EXPECT_EQ(nullptr, getgrnam(group.c_str()));
}

}  // namespace
