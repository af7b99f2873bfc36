// The registry written by several users. A registry that a group shares
// stays the group's whoever of it writes, and a writer who cannot keep its
// group changes nothing. The cases make their accounts and remove them
// after, and skip without root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/registry.h"
#include "tests/Platform/Accounts.h"
#include "tests/Platform/SharedDir.h"
#include "tests/Platform/TempDir.h"

namespace {

const char kSeed[] =
    "REGEDIT4\n"
    "[HKEY_LOCAL_MACHINE\\software\\shared]\n\"a\"=\"1\"\n\"b\"=\"2\"\n"
    "[HKEY_LOCAL_MACHINE\\software\\shared\\x]\n\"v\"=\"x\"\n"
    "[HKEY_LOCAL_MACHINE\\software\\shared\\y]\n\"v\"=\"y\"\n";

LSTATUS SetValue(const char* key, const char* name, const std::string& text) {
  const RegValueSet value = {name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             DWORD(text.size() + 1)};
  return RegSetKeyValuesA(HKEY_LOCAL_MACHINE, key, &value, 1);
}

std::string Value(const char* key, const char* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != 0) return "(no key)";
  char buf[260] = {};
  DWORD size = sizeof buf - 1;
  LSTATUS rc = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return rc == 0 ? std::string(buf) : "(none)";
}

// The five calls that write the registry, each through a handle of
// software\shared of a registry of kSeed.
struct WriteCall {
  const char* what;
  LSTATUS (*call)(HKEY shared);
};

const WriteCall kWriteCalls[] = {
    {"RegCreateKeyExA",
     [](HKEY shared) {
       HKEY k = nullptr;
       LSTATUS rc =
           RegCreateKeyExA(shared, "new", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
       if (rc == 0) RegCloseKey(k);
       return rc;
     }},
    {"RegSetValueExA",
     [](HKEY shared) {
       return RegSetValueExA(shared, "c", 0, REG_SZ, reinterpret_cast<const BYTE*>("3"), 2);
     }},
    {"RegSetKeyValuesA",
     [](HKEY shared) {
       const RegValueSet value = {"c", REG_SZ, reinterpret_cast<const BYTE*>("3"), 2};
       return RegSetKeyValuesA(shared, nullptr, &value, 1);
     }},
    {"RegDeleteValueA", [](HKEY shared) { return RegDeleteValueA(shared, "a"); }},
    {"RegDeleteKeyA", [](HKEY shared) { return RegDeleteKeyA(shared, "x"); }},
};

HKEY OpenShared() {
  HKEY k = nullptr;
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\shared", 0, KEY_ALL_ACCESS, &k) == 0
             ? k
             : nullptr;
}

// The call on the registry that QE_REGISTRY names.
DWORD Write(const WriteCall& c) {
  HKEY shared = OpenShared();
  if (!shared) return kNoResult;
  const LSTATUS rc = c.call(shared);
  RegCloseKey(shared);
  return DWORD(rc);
}

// A file of kSeed at path, of owner:group and mode.
void Seed(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
  unlink(path.c_str());
  std::ofstream(path, std::ios::binary) << kSeed;
  ASSERT_EQ(0, chown(path.c_str(), owner, group));
  ASSERT_EQ(0, chmod(path.c_str(), mode));
}

class RegistrySharedTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("QE_REGISTRY"); }
  void Use(const std::string& registry) { setenv("QE_REGISTRY", registry.c_str(), 1); }
};

// In a directory the group may write, without the setgid bit that would
// give new files its group: the registry is owner:G 0664.
TEST_F(RegistrySharedTest, ARegistryTheGroupSharesStaysTheGroupsWhoeverOfItWrites) {
  TestAccounts accounts(2);
  if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
  const Account &owner = accounts.User(0), &member = accounts.User(1);
  const gid_t group = accounts.Group();
  SharedDir dir(0, group, 0775);
  const std::string path = dir / "registry.reg";
  Use(path);
  for (const WriteCall& c : kWriteCalls) {
    SCOPED_TRACE(c.what);
    Seed(path, owner.uid, group, 0664);
    EXPECT_EQ(0u, ResultAs(owner, [] { return DWORD(SetValue("software\\shared", "o", "1")); }));
    FileShape shape = FileShape::Of(path);
    EXPECT_EQ(owner.uid, shape.owner);
    EXPECT_EQ(group, shape.group);
    EXPECT_EQ(mode_t(S_IFREG | 0664), shape.mode);
    // A member who does not own it writes it, and it stays the group's; it
    // is the member's now, as no one but root may give a file away.
    EXPECT_EQ(0u, ResultAs(member, [&] { return Write(c); }));
    shape = FileShape::Of(path);
    EXPECT_EQ(member.uid, shape.owner);
    EXPECT_EQ(group, shape.group);
    EXPECT_EQ(mode_t(S_IFREG | 0664), shape.mode);
    EXPECT_EQ(0u, ResultAs(owner, [] { return DWORD(SetValue("software\\shared", "o", "2")); }));
    EXPECT_EQ("2", Value("software\\shared", "o"));
    EXPECT_EQ(std::vector<std::string>{"registry.reg"}, [&] {
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
      return names;
    }());
  }
  // Root's write keeps the group and the mode too.
  ASSERT_EQ(0, SetValue("software\\shared", "r", "1"));
  FileShape shape = FileShape::Of(path);
  EXPECT_EQ(group, shape.group);
  EXPECT_EQ(mode_t(S_IFREG | 0664), shape.mode);
  // Two members writing at once lose nothing and leave it the group's.
  const int kRounds = 10;
  std::vector<pid_t> writers;
  for (const Account* a : {&owner, &member}) {
    pid_t pid = fork();
    if (pid == 0) {
      if (!BecomeAccount(*a)) _exit(2);
      for (int i = 0; i < kRounds; ++i)
        if (SetValue("software\\shared", (a->name + std::to_string(i)).c_str(), "v") != 0) _exit(1);
      _exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) EXPECT_EQ(0, WaitProgram(pid));
  for (const Account* a : {&owner, &member})
    for (int i = 0; i < kRounds; ++i)
      EXPECT_EQ("v", Value("software\\shared", (a->name + std::to_string(i)).c_str()));
  shape = FileShape::Of(path);
  EXPECT_EQ(group, shape.group);
  EXPECT_EQ(mode_t(S_IFREG | 0664), shape.mode);
}

// A user outside the group who may write the file through the others' bits
// cannot give its replacement the group: the write is refused before
// anything changes, rather than leave the group unable to write it.
TEST_F(RegistrySharedTest, AWriterWhoCannotKeepTheGroupChangesNothing) {
  TestAccounts accounts(1, 1);
  if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
  const Account &owner = accounts.User(0), &outsider = accounts.User(1);
  SharedDir dir(0, accounts.Group(), 0777);
  const std::string path = dir / "registry.reg";
  Use(path);
  for (const WriteCall& c : kWriteCalls) {
    SCOPED_TRACE(c.what);
    Seed(path, owner.uid, accounts.Group(), 0666);
    const auto before = TreeShape(dir.Path());
    EXPECT_EQ(DWORD(ERROR_INVALID_PRIMARY_GROUP), ResultAs(outsider, [&] { return Write(c); }));
    EXPECT_EQ(before, TreeShape(dir.Path()));
  }
}

}  // namespace
