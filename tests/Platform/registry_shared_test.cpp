// The registry written by several users. A registry that a group shares
// stays the group's and its owner's whoever of it writes, also one who
// cannot give a new file its group; a link that another user planted in a sticky
// directory every user may write is never followed, whatever the machine's
// own guard says. The group cases make their accounts and remove them
// after, and skip without root; links are planted by nobody.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include "tests/Platform/RegistryWrites.h"
#include "tests/Platform/SharedDir.h"
#include "tests/Platform/TempDir.h"
#include "tests/Platform/TracedChild.h"

namespace {

const Account kNobody = Nobody();
const Account kRoot = {"root", 0, 0, {0}};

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

// The call on the registry that QE_REGISTRY names.
DWORD Write(const RegistryWriteCall& c) { return DWORD(RunRegistryWrite(c)); }

// A file of kRegistrySeed at path, of owner:group and mode.
void Seed(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
  unlink(path.c_str());
  std::ofstream(path, std::ios::binary) << kRegistrySeed;
  ASSERT_EQ(0, chown(path.c_str(), owner, group));
  ASSERT_EQ(0, chmod(path.c_str(), mode));
}

class RegistrySharedTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("QE_REGISTRY"); }
  void Use(const std::string& registry) { setenv("QE_REGISTRY", registry.c_str(), 1); }
};

// A registry of a user's own, which root writes for them, stays theirs to
// write: root's write keeps its owner.
TEST_F(RegistrySharedTest, ARegistryRootWritesStaysItsOwnersToWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "as root only";
  const Account user = Nobody();
  SharedDir dir(user.uid, user.gid, 0755);
  const std::string path = dir / "registry.reg";
  Use(path);
  Seed(path, user.uid, user.gid, 0644);
  ASSERT_EQ(0, SetValue("software\\shared", "r", "1"));
  const FileShape shape = FileShape::Of(path);
  EXPECT_EQ(user.uid, shape.owner);
  EXPECT_EQ(user.gid, shape.group);
  EXPECT_EQ(mode_t(S_IFREG | 0644), shape.mode);
  EXPECT_EQ(0u, ResultAs(user, [] { return DWORD(SetValue("software\\shared", "u", "1")); }));
  EXPECT_EQ("1", Value("software\\shared", "u"));
}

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
  for (const RegistryWriteCall& c : kRegistryWriteCalls) {
    SCOPED_TRACE(c.what);
    Seed(path, owner.uid, group, 0664);
    EXPECT_EQ(0u, ResultAs(owner, [] { return DWORD(SetValue("software\\shared", "o", "1")); }));
    FileShape shape = FileShape::Of(path);
    EXPECT_EQ(owner.uid, shape.owner);
    EXPECT_EQ(group, shape.group);
    EXPECT_EQ(mode_t(S_IFREG | 0664), shape.mode);
    // A member who does not own it writes it where it stands: it stays the
    // owner's and the group's.
    EXPECT_EQ(0u, ResultAs(member, [&] { return Write(c); }));
    shape = FileShape::Of(path);
    EXPECT_EQ(owner.uid, shape.owner);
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
  // Root's write keeps the owner, the group and the mode.
  ASSERT_EQ(0, SetValue("software\\shared", "r", "1"));
  FileShape shape = FileShape::Of(path);
  EXPECT_EQ(owner.uid, shape.owner);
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
// cannot give a new file the group: the file is written where it stands, as
// the system lets that user, and stays its owner's and the group's, with no
// other entry made.
TEST_F(RegistrySharedTest, AWriterWhoCannotGiveTheGroupWritesTheFileWhereItStands) {
  TestAccounts accounts(1, 1);
  if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
  const Account &owner = accounts.User(0), &outsider = accounts.User(1);
  SharedDir dir(0, accounts.Group(), 0777);
  const std::string path = dir / "registry.reg";
  Use(path);
  for (const RegistryWriteCall& c : kRegistryWriteCalls) {
    SCOPED_TRACE(c.what);
    Seed(path, owner.uid, accounts.Group(), 0666);
    const FileShape before = FileShape::Of(path);
    EXPECT_EQ(0u, ResultAs(outsider, [&] { return Write(c); }));
    const FileShape after = FileShape::Of(path);
    EXPECT_NE(before.content, after.content);
    EXPECT_EQ(before.inode, after.inode);
    EXPECT_EQ(owner.uid, after.owner);
    EXPECT_EQ(accounts.Group(), after.group);
    EXPECT_EQ(mode_t(S_IFREG | 0666), after.mode);
    EXPECT_EQ(1u, TreeShape(dir.Path()).size());
  }
}

// ResultAs, but root's body runs in the test's own process.
DWORD ResultOf(const Account& a, const std::function<DWORD()>& body) {
  return a.uid == 0 ? body() : ResultAs(a, body);
}

// Plants name as a link with text, as the account; errno or 0.
DWORD Plant(const Account& a, const std::string& name, const std::string& text) {
  return ResultOf(a, [&] { return symlink(text.c_str(), name.c_str()) == 0 ? 0 : DWORD(errno); });
}

struct Link {
  const char* name;  // below the case's directories: "sticky/...", "mine/..."
  const char* text;  // the same, or a path of its own
  const Account* by;
};

// The directories of a link case: sticky (root's, 1777, as /tmp), mine
// (root's own, 0700) with an empty file, a directory and another registry.
class LinkCase {
 public:
  explicit LinkCase(uid_t stickyOwner = 0, mode_t stickyMode = 01777)
      : sticky_(stickyOwner, stickyOwner, stickyMode) {
    tmp_.Write("empty", "");
    tmp_.Mkdir("d");
    tmp_.Write("other.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\other]\n\"v\"=\"1\"\n");
    tmp_.Write("seed.reg", kRegistrySeed);
  }
  std::string Path(const std::string& rel) const {
    if (rel.rfind("sticky/", 0) == 0) return sticky_ / rel.substr(7);
    if (rel.rfind("mine/", 0) == 0) return tmp_ / rel.substr(5);
    return rel;
  }
  bool Plant(const std::vector<Link>& links) const {
    for (const Link& l : links)
      if (::Plant(*l.by, Path(l.name), Path(l.text)) != 0) return false;
    return true;
  }
  std::map<std::string, FileShape> Shape() const {
    auto shape = TreeShape(sticky_.Path());
    for (const auto& e : TreeShape(tmp_.Path())) shape["mine" + e.first] = e.second;
    return shape;
  }

 private:
  SharedDir sticky_;
  TempDir tmp_;
};

TEST_F(RegistrySharedTest, ALinkAnotherUserPlantedInAStickySharedDirectoryIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links are planted by nobody, which root only may become";
  struct Case {
    const char* what;
    std::vector<Link> links;
    const char* registry;
  } cases[] = {
      {"to an empty file of root's",
       {{"sticky/registry.reg", "mine/empty", &kNobody}},
       "sticky/registry.reg"},
      {"to a name in a directory of root's",
       {{"sticky/registry.reg", "mine/d/new", &kNobody}},
       "sticky/registry.reg"},
      {"to another registry of root's",
       {{"sticky/registry.reg", "mine/other.reg", &kNobody}},
       "sticky/registry.reg"},
      {"reached through root's own link there",
       {{"sticky/hop", "mine/other.reg", &kNobody}, {"sticky/registry.reg", "hop", &kRoot}},
       "sticky/registry.reg"},
      {"reached through a link of root's own directory",
       {{"sticky/hop", "mine/other.reg", &kNobody}, {"mine/registry.reg", "sticky/hop", &kRoot}},
       "mine/registry.reg"},
  };
  for (const Case& c : cases) {
    for (const RegistryWriteCall& call : kRegistryWriteCalls) {
      SCOPED_TRACE(std::string(c.what) + ", " + call.what);
      LinkCase place;
      ASSERT_TRUE(place.Plant(c.links));
      // The handle is of a registry of root's own; the write goes to the
      // registry the link stands for.
      Use(place.Path("mine/seed.reg"));
      HKEY shared = OpenSharedKey();
      ASSERT_NE(nullptr, shared);
      Use(place.Path(c.registry));
      const auto before = place.Shape();
      EXPECT_EQ(LSTATUS(ERROR_ACCESS_DENIED), call.call(shared));
      EXPECT_EQ(before, place.Shape());
      RegCloseKey(shared);
    }
  }
}

// A link planted once the walk of links has ended at a missing name, and
// before the write makes that name, is walked in its turn: it is not
// followed either. The writer is traced to the making of the name.
TEST_F(RegistrySharedTest, ALinkPlantedAsTheWriteBeginsIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links are planted by nobody, which root only may become";
  LinkCase place;
  const std::string name = place.Path("sticky/registry.reg");
  Use(name);
  TracedChild writer([] { return int(SetValue("software\\planted", "v", "1")); });
  if (!writer.Traced()) GTEST_SKIP() << "no process can be traced here";
  ASSERT_TRUE(writer.RunTo(SYS_openat, [&](const uint64_t* args) {
    return writer.TextAt(args[1]) == "registry.reg" && (args[2] & O_CREAT);
  })) << "the write ended before it made the registry";
  ASSERT_TRUE(place.Plant({{"sticky/registry.reg", "mine/other.reg", &kNobody}}));
  const auto before = place.Shape();
  const int status = writer.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == ERROR_ACCESS_DENIED) << status;
  EXPECT_EQ(before, place.Shape());
}

// The links the guard lets be followed: the user's own, the directory
// owner's, and any in a directory without the sticky bit.
TEST_F(RegistrySharedTest, TheUsersOwnLinksAndTheDirectoryOwnersAreFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links are planted by nobody, which root only may become";
  SharedDir nobodys(kNobody.uid, kNobody.gid, 0755);
  const std::string nobodysRegistry = nobodys / "registry.reg";
  struct Case {
    const char* what;
    uid_t stickyOwner;
    mode_t stickyMode;
    const Account* planter;
    const Account* writer;
    std::string target;  // "mine/..." or a path
  } cases[] = {
      {"root's own link", 0, 01777, &kRoot, &kRoot, "mine/other.reg"},
      {"the directory owner's link", kNobody.uid, 01777, &kNobody, &kRoot, "mine/other.reg"},
      {"another's link where no sticky bit is", 0, 0777, &kNobody, &kRoot, "mine/other.reg"},
      {"another's link where not every user may write", 0, 01775, &kRoot, &kNobody,
       nobodysRegistry},
      {"nobody's own link, written by nobody", 0, 01777, &kNobody, &kNobody, nobodysRegistry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkCase place(c.stickyOwner, c.stickyMode);
    std::ofstream(nobodysRegistry) << "REGEDIT4\n";
    ASSERT_EQ(0, chown(nobodysRegistry.c_str(), kNobody.uid, kNobody.gid));
    const std::string link = place.Path("sticky/registry.reg"), target = place.Path(c.target);
    ASSERT_TRUE(place.Plant({{"sticky/registry.reg", c.target.c_str(), c.planter}}));
    Use(link);
    const DWORD rc =
        ResultOf(*c.writer, [] { return DWORD(SetValue("software\\followed", "v", "2")); });
    EXPECT_EQ(0u, rc);
    EXPECT_EQ(target, FileShape::Of(link).content) << "the link stays a link";
    Use(target);
    EXPECT_EQ("2", Value("software\\followed", "v"));
  }
}

}  // namespace
