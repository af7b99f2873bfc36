// qedb connection through the real command, when the registry cannot take
// the settings: the cause is said in words, and the registry stays as it
// was. A full disk is a small file system of the test's own, mounted in a
// private mount namespace of a child process; where none can be mounted
// those cases are skipped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Platform/registry.h"
#include "tests/Platform/Accounts.h"
#include "tests/Platform/HeldRegistryWriter.h"
#include "tests/Platform/SharedDir.h"
#include "tests/Platform/TempDir.h"
#include "tests/Server/qedb/QedbCommand.h"

namespace {

const std::vector<std::string> kConnect = {"connection", "DEMO", "--server",  "srv",
                                           "--service",  "NEW",  "--timeout", "30"};
const char kNoSpace[] = "There is not enough space on the disk.";
const int kSkip = 77;

bool SetString(const char* key, const char* name, const std::string& text) {
  HKEY k = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                      nullptr) != 0)
    return false;
  bool set = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            DWORD(text.size() + 1)) == 0;
  RegCloseKey(k);
  return set;
}

// The connection as an earlier run wrote it, and a key of padding that
// brings the file to 10 bytes short of a page: the settings' new timeout
// then needs a second page.
bool ConnectionNearAPage(const std::string& registry) {
  struct stat st;
  if (!SetString("software\\qedbclients\\DEMO", "server", "old") ||
      !SetString("software\\qedbclients\\DEMO", "service", "OLD") ||
      !SetString("software\\pad", "x", "") || stat(registry.c_str(), &st) != 0 ||
      !SetString("software\\pad", "x", std::string(size_t(4096 - 10 - st.st_size), 'p')))
    return false;
  return stat(registry.c_str(), &st) == 0 && st.st_size == 4096 - 10;
}

// Fills the file system of dir until only freePages pages are left.
bool LeaveFreePages(const std::string& dir, unsigned long freePages) {
  int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::string chunk(4096, 'f');
  while (write(fd, chunk.data(), chunk.size()) > 0) {
  }
  while (write(fd, "f", 1) > 0) {
  }
  struct stat st;
  struct statvfs vfs;
  bool ok = fstat(fd, &st) == 0 && statvfs(dir.c_str(), &vfs) == 0;
  // Cutting the last page and freePages more whole pages off the filler.
  const off_t page = off_t(vfs.f_frsize);
  const off_t pages = (st.st_size + page - 1) / page;
  ok = ok && pages > off_t(freePages) + 1 &&
       ftruncate(fd, (pages - off_t(freePages) - 1) * page + 1) == 0 &&
       statvfs(dir.c_str(), &vfs) == 0 && vfs.f_bavail == freePages;
  close(fd);
  return ok;
}

struct DiskCase {
  const char* what;
  std::function<bool(const std::string& registry)> prepare;  // what the disk holds
  unsigned long freePages;
  const char* entries = nullptr;  // the disk's names, when not the registry's alone
};

class QedbConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    setenv("LC_ALL", "C", 1);
  }
  void TearDown() override { unsetenv("QE_REGISTRY"); }

  // Runs qedb connection in a child whose registry lies on a small file
  // system of its own, prepared and then filled as the case says; false
  // when no file system can be mounted here. What the registry was before
  // and after, and the disk's entries, are kept outside the small disk.
  bool RunOnSmallDisk(const DiskCase& c) {
    const std::string disk = tmp_.Mkdir("disk"), registry = disk + "/registry.reg";
    pid_t pid = fork();
    if (pid == 0) {
      if (unshare(CLONE_NEWNS) != 0 ||
          mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        _exit(kSkip);
      setenv("QE_REGISTRY", registry.c_str(), 1);
      if (!c.prepare(registry) || !LeaveFreePages(disk, c.freePages)) _exit(1);
      Keep("before", registry);
      std::string err;
      tmp_.Write("code", std::to_string(RunQedb(kConnect, nullptr, &err)));
      tmp_.Write("err", err);
      Keep("after", registry);
      std::set<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(disk))
        names.insert(e.path().filename().string());
      std::string entries;
      for (const std::string& name : names) entries += name + " ";
      tmp_.Write("entries", entries);
      _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << c.what;
    if (WEXITSTATUS(status) == kSkip) return false;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << ": the small disk was not prepared";
    return true;
  }
  // A copy of the registry file under name, or none when it is missing.
  void Keep(const std::string& name, const std::string& registry) {
    if (TempDir::Exists(registry)) tmp_.Write(name, TempDir::Read(registry));
  }
  std::string Kept(const std::string& name) const { return TempDir::Read(tmp_ / name); }
  bool WasKept(const std::string& name) const { return TempDir::Exists(tmp_ / name); }
  void Forget() {
    for (const char* name : {"before", "after", "code", "err", "entries"})
      std::filesystem::remove(tmp_ / name);
  }

  TempDir tmp_;
};

TEST_F(QedbConnectionTest, AFullDiskIsSaidInWordsAndChangesNothing) {
  const DiskCase cases[] = {
      {"no registry yet, no room", [](const std::string&) { return true; }, 0},
      // Written in place, as no twin can take both its names: the room for
      // its new length is looked for before any of it is written.
      {"a registry of two names with no room beyond its own pages",
       [](const std::string& registry) {
         return ConnectionNearAPage(registry) &&
                link(registry.c_str(), (registry + ".second").c_str()) == 0;
       },
       0, "filler registry.reg registry.reg.second "},
  };
  for (const DiskCase& c : cases) {
    Forget();
    if (!RunOnSmallDisk(c)) GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(Kept("code"), "1") << c.what;
    EXPECT_NE(Kept("err").find("cannot write the registry"), std::string::npos) << c.what;
    EXPECT_NE(Kept("err").find(kNoSpace), std::string::npos) << c.what << ": " << Kept("err");
    EXPECT_EQ(WasKept("after"), WasKept("before")) << c.what;
    EXPECT_EQ(Kept("after"), Kept("before")) << c.what;
    // Nothing left behind: no empty registry, no half-written new one.
    EXPECT_EQ(Kept("entries"), c.entries           ? c.entries
                               : WasKept("before") ? "filler registry.reg "
                                                   : "filler ")
        << c.what;
  }
}

// With no room for a second copy, a registry whose new text fits in the
// pages it has already is written where it stands: the owner is not refused
// a write that needs no more room.
TEST_F(QedbConnectionTest, AFullDiskTakesAWriteThatFitsInTheRegistrysOwnPages) {
  const DiskCase cases[] = {
      {"a registry, no room",
       [](const std::string&) { return SetString("software\\qedbclients\\DEMO", "server", "old"); },
       0},
      {"a registry with room for its old size only", ConnectionNearAPage, 1},
  };
  for (const DiskCase& c : cases) {
    Forget();
    if (!RunOnSmallDisk(c)) GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(Kept("code"), "0") << c.what << ": " << Kept("err");
    EXPECT_NE(Kept("after").find("\"service\"=\"NEW\""), std::string::npos) << c.what;
    EXPECT_EQ(Kept("entries"), "filler registry.reg ") << c.what;
  }
}

TEST_F(QedbConnectionTest, ALineBreakInTheNameIsSaidInWords) {
  const std::string registry = tmp_ / "registry.reg";
  setenv("QE_REGISTRY", registry.c_str(), 1);
  for (const char* name : {"A\nB", "A\r\nB", "DEMO\r"}) {
    std::string err;
    EXPECT_EQ(RunQedb({"connection", name, "--server", "s", "--service", "X"}, nullptr, &err), 2);
    EXPECT_NE(err.find("a connection name cannot hold a line break"), std::string::npos) << err;
    EXPECT_FALSE(TempDir::Exists(registry));
  }
  ASSERT_EQ(RunQedb(kConnect), 0);
  const std::string before = TempDir::Read(registry);
  EXPECT_EQ(RunQedb({"connection", "A\nB", "--server", "s", "--service", "X"}), 2);
  EXPECT_EQ(TempDir::Read(registry), before);
}

TEST_F(QedbConnectionTest, TheTemporaryOfAKilledWriteIsRemovedByTheNextConnection) {
  const std::string dir = tmp_.Mkdir("reg"), registry = dir + "/registry.reg";
  setenv("QE_REGISTRY", registry.c_str(), 1);
  ASSERT_EQ(RunQedb(kConnect), 0);
  {
    HeldRegistryWriter killed;
    ASSERT_TRUE(killed.Held());
    killed.Stop(SIGKILL);
  }
  const auto entries = [&dir] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      names.insert(e.path().filename().string());
    return names;
  };
  ASSERT_EQ(entries().size(), 2u) << "the registry and the killed write's temporary";
  std::string err;
  EXPECT_EQ(RunQedb({"connection", "OTHER", "--server", "s", "--service", "X"}, nullptr, &err), 0)
      << err;
  EXPECT_EQ(entries(), std::set<std::string>{"registry.reg"});
  EXPECT_NE(TempDir::Read(registry).find("qedbclients\\OTHER]"), std::string::npos);
}

// A registry that cannot be read is said to be so, in words, and stays as
// it was: the settings are not written over what it holds.
TEST_F(QedbConnectionTest, AnUnreadableRegistryIsSaidInWordsAndKept) {
  const char* const registries[] = {
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\qedbclients\\DEMO]\n\"server\"=\"old\" ; old\n",
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\qedbclients\\DEMO]\n\"timeout\"=qword:1e\n",
      "[HKEY_LOCAL_MACHINE\\software\\qedbclients\\DEMO]\n\"server\"=\"old\"\n",
  };
  const std::string registry = tmp_ / "registry.reg";
  setenv("QE_REGISTRY", registry.c_str(), 1);
  for (const char* text : registries) {
    tmp_.Write("registry.reg", text);
    std::string err;
    EXPECT_EQ(RunQedb(kConnect, nullptr, &err), 1) << text;
    EXPECT_NE(err.find("cannot write the registry " + registry + ": The registry file is damaged"),
              std::string::npos)
        << text << err;
    EXPECT_EQ(err.find("No text is found"), std::string::npos) << err;
    EXPECT_EQ(TempDir::Read(registry), text);
  }
}

// A registry the group shares (owner:G 0664, in a directory without the
// setgid bit) takes the connections of its owner, of a member who does not
// own it, and of one outside the group who may write it through the others'
// bits, and stays the owner's and the group's.
TEST_F(QedbConnectionTest, ARegistryTheGroupSharesStaysTheGroups) {
  TestAccounts accounts(2, 1);
  if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
  const Account &owner = accounts.User(0), &member = accounts.User(1), &outsider = accounts.User(2);
  SharedDir dir(0, accounts.Group(), 0777);
  const std::string registry = dir / "registry.reg";
  setenv("QE_REGISTRY", registry.c_str(), 1);
  std::ofstream(registry) << "REGEDIT4\n";
  ASSERT_EQ(0, chown(registry.c_str(), owner.uid, accounts.Group()));
  for (const Account* a : {&owner, &member, &outsider}) {
    const mode_t mode = a == &outsider ? 0666 : 0664;
    ASSERT_EQ(0, chmod(registry.c_str(), mode));
    std::string err;
    EXPECT_EQ(0, RunProgramAs(*a, QEDB_PATH, kConnect, nullptr, &err)) << a->name << err;
    const FileShape shape = FileShape::Of(registry);
    EXPECT_EQ(owner.uid, shape.owner) << a->name;
    EXPECT_EQ(accounts.Group(), shape.group) << a->name;
    EXPECT_EQ(mode_t(S_IFREG | mode), shape.mode) << a->name;
    EXPECT_EQ(1u, TreeShape(dir.Path()).size()) << a->name;
  }
}

// A registry name that another user planted as a link in a sticky directory
// every user may write is not followed: the link is named, and nothing
// changes, neither there nor where the link leads.
TEST_F(QedbConnectionTest, ALinkAnotherUserPlantedIsNamedAndNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links are planted by nobody, which root only may become";
  SharedDir sticky(0, 0, 01777);
  const std::string mine = tmp_.Write("mine.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\mine]\n");
  const std::string planted = sticky / "registry.reg", chain = tmp_ / "chain";
  ASSERT_EQ(0u,
            ResultAs(Nobody(), [&] { return symlink(mine.c_str(), planted.c_str()) ? 1u : 0u; }));
  ASSERT_EQ(0, symlink(planted.c_str(), chain.c_str()));
  for (const std::string& name : {planted, chain}) {
    setenv("QE_REGISTRY", name.c_str(), 1);
    const auto stickyBefore = TreeShape(sticky.Path());
    const FileShape mineBefore = FileShape::Of(mine);
    std::string err;
    EXPECT_EQ(1, RunQedb(kConnect, nullptr, &err)) << name;
    EXPECT_NE(err.find("cannot write the registry " + name + ": the link " + planted +
                       " lies in a sticky directory"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Access is denied."), std::string::npos) << err;
    EXPECT_EQ(stickyBefore, TreeShape(sticky.Path())) << name;
    EXPECT_EQ(mineBefore, FileShape::Of(mine)) << name;
  }
}

}  // namespace
