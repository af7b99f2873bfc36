// A whole-file write stopped at every step of its own, by a signal that can
// be held and by SIGKILL, and read while it goes on: through a twin and in
// place (a file of two names, which no twin can replace), by the registry
// and by the file layer itself. A signal that can be held leaves the old
// file or the new one; SIGKILL leaves one of them too, but for the one step
// between the write in place and its cut to length, where it leaves the new
// content over the old followed by the old one's rest; a reader meanwhile
// reads one of the two.

#include "Platform/file_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Platform/file_name.h"
#include "Platform/registry.h"
#include "tests/Platform/Program.h"
#include "tests/Platform/TempDir.h"
#include "tests/Platform/TracedChild.h"

namespace {

const char kKey[] = "software\\stopped";

LSTATUS SetText(const char* key, const char* name, const std::string& text) {
  const RegValueSet value = {name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             DWORD(text.size() + 1)};
  return RegSetKeyValuesA(HKEY_LOCAL_MACHINE, key, &value, 1);
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// One whole-file write of the old content (long) to the new (short).
struct Write {
  const char* what;
  bool inPlace;
  bool registry;
};

const Write kWrites[] = {
    {"the registry's, through a twin", false, true},
    {"the registry's, in place", true, true},
    {"the file layer's, through a twin", false, false},
    {"the file layer's, in place", true, false},
};

class StoppedWrite {
 public:
  explicit StoppedWrite(const Write& w) : w_(w) {
    file_ = dir_ / "registry.reg";
    second_ = dir_ / "second.reg";
    // The old registry holds a long value, the new a short one; the new
    // text is what the same write makes of the old elsewhere.
    const std::string reference = dir_ / "reference.reg";
    setenv("QE_REGISTRY", reference.c_str(), 1);
    SetText(kKey, "v", std::string(6000, 'o'));
    old_ = TempDir::Read(reference);
    SetText(kKey, "v", "short");
    new_ = TempDir::Read(reference);
    unlink(reference.c_str());
    setenv("QE_REGISTRY", file_.c_str(), 1);
  }
  ~StoppedWrite() { unsetenv("QE_REGISTRY"); }

  void Prepare() {
    unlink(second_.c_str());
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << old_;
    chmod(file_.c_str(), 0640);
    if (w_.inPlace) link(file_.c_str(), second_.c_str());
  }
  int Run() const {
    if (w_.registry) return SetText(kKey, "v", "short") == 0 ? 0 : 1;
    WriteCleanup cleanup;
    NamedFile file;
    if (file.Open(file_, kFileWrite | kFileRegularOnly, 0) != 0) return 2;
    FileReplacement replacement(cleanup);
    const NewContent content{new_.data(), new_.size()};
    return replacement.Replace(file, content) == 0 && replacement.InPlace() == w_.inPlace ? 0 : 1;
  }
  const std::string& File() const { return file_; }
  const std::string& Old() const { return old_; }
  const std::string& New() const { return new_; }
  // What SIGKILL between the write in place and its cut leaves.
  std::string Mixed() const { return new_ + old_.substr(new_.size()); }
  std::set<std::string> Names() const {
    return w_.inPlace ? std::set<std::string>{"registry.reg", "second.reg"}
                      : std::set<std::string>{"registry.reg"};
  }
  // The entries besides the file's own names: the temporaries a killed
  // writer left, which a later write removes.
  std::set<std::string> Others() const {
    std::set<std::string> others = Entries(dir_.Path());
    for (const std::string& name : Names()) others.erase(name);
    return others;
  }

 private:
  const Write& w_;
  TempDir dir_;
  std::string file_, second_, old_, new_;
};

TEST(WholeFileReplace, AWriteStoppedAtEveryStepLeavesTheOldFileOrTheNew) {
  for (const Write& w : kWrites) {
    for (int sig : {SIGTERM, SIGKILL}) {
      SCOPED_TRACE(std::string(w.what) + (sig == SIGTERM ? ", SIGTERM" : ", SIGKILL"));
      StoppedWrite write(w);
      // The write's system calls, in the order of one run whole. A step is
      // named by its call and the how-manieth of that call it is, which
      // holds in every run, also where the runtime makes calls of its own
      // (the sanitizers' memory) that come and go from run to run.
      std::vector<uint64_t> calls;
      {
        write.Prepare();
        TracedChild whole([&] { return write.Run(); });
        if (!whole.Traced()) GTEST_SKIP() << "no process can be traced here";
        while (whole.RunToCall([&](uint64_t nr, const uint64_t*) {
          calls.push_back(nr);
          return true;
        })) {
        }
      }
      int olds = 0, news = 0, mixed = 0, steps = 0;
      std::map<uint64_t, int> seen;
      for (size_t step = 0; step < calls.size(); ++step) {
        const uint64_t call = calls[step];
        const int occurrence = ++seen[call];
        write.Prepare();
        TracedChild child([&] { return write.Run(); });
        int met = 0;
        const bool reached = child.RunToCall(
            [&](uint64_t nr, const uint64_t*) { return nr == call && ++met == occurrence; });
        if (!reached) {
          // The write ended before that step: it wrote the new file whole.
          const int status = child.Wait();
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
          EXPECT_EQ(write.New(), TempDir::Read(write.File()));
          continue;
        }
        ++steps;
        kill(child.Pid(), sig);
        const int status = child.Wait();
        const std::string now = TempDir::Read(write.File());
        if (now == write.Old()) {
          ++olds;
        } else if (now == write.New()) {
          ++news;
        } else if (sig == SIGKILL && w.inPlace && call == SYS_ftruncate && now == write.Mixed()) {
          ++mixed;
        } else {
          ADD_FAILURE() << "stopped at step " << step << " (system call " << call << " #"
                        << occurrence << ", status " << status << "): " << now.size() << " bytes";
        }
        struct stat st;
        ASSERT_EQ(0, stat(write.File().c_str(), &st));
        EXPECT_EQ(0640u, st.st_mode & 07777) << step;
        EXPECT_EQ(write.Names().size(), st.st_nlink) << step;
        // A write that can clean up after a signal does; one killed outright
        // may leave its temporary, never written in place.
        if (sig == SIGTERM || w.inPlace) {
          EXPECT_TRUE(write.Others().empty()) << "step " << step;
        }
      }
      EXPECT_GT(olds, 0);
      EXPECT_GT(news, 0);
      EXPECT_EQ(sig == SIGKILL && w.inPlace ? 1 : 0, mixed) << steps << " steps";
    }
  }
}

// A file with an access list of its own is written where it stands: a
// twin could not take the list along, and who may write it would change.
TEST(WholeFileReplace, AFileWithAnAccessListIsWrittenWhereItStands) {
  TempDir dir;
  const std::string file = dir.Write("file", "old");
  // user::rw- user:65534:rw- group::r-- mask::rw- other::r--, as the system
  // keeps an access list.
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const uint32_t kNone = 0xFFFFFFFFu;
  const Entry entries[] = {
      {0x01, 6, kNone}, {0x02, 6, 65534}, {0x04, 4, kNone}, {0x10, 6, kNone}, {0x20, 4, kNone}};
  std::string acl(4, '\0');
  acl[0] = 2;  // the version, little-endian
  for (const Entry& e : entries) {
    char bytes[8];
    memcpy(bytes, &e.tag, 2);
    memcpy(bytes + 2, &e.perm, 2);
    memcpy(bytes + 4, &e.id, 4);
    acl.append(bytes, sizeof bytes);
  }
  if (setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no access lists on this file system";
  struct stat before;
  ASSERT_EQ(0, stat(file.c_str(), &before));
  WriteCleanup cleanup;
  NamedFile target;
  ASSERT_EQ(0u, target.Open(file, kFileWrite | kFileRegularOnly, 0));
  FileReplacement replacement(cleanup);
  ASSERT_EQ(0u, replacement.Replace(target, NewContent{"new", 3}));
  EXPECT_TRUE(replacement.InPlace());
  EXPECT_EQ("new", TempDir::Read(file));
  struct stat after;
  ASSERT_EQ(0, stat(file.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(ssize_t(acl.size()), getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0));
}

// Two readers read the registry while a write in place (of a file of two
// names) turns it between a large document and a small one: each read is
// one of the two, whole.
TEST(WholeFileReplace, AReaderSeesTheOldDocumentOrTheNewWhileAWriteInPlaceGoesOn) {
  TempDir dir;
  const std::string file = dir / "registry.reg", second = dir / "second.reg";
  setenv("QE_REGISTRY", file.c_str(), 1);
  const std::string large(200000, 'a'), small(20000, 'b');
  ASSERT_EQ(0, SetText("software\\big", "v", large));
  ASSERT_EQ(0, link(file.c_str(), second.c_str()));
  const std::string stop = dir / "stop";
  std::vector<pid_t> readers;
  for (int r = 0; r < 2; ++r) {
    pid_t pid = fork();
    if (pid == 0) {
      int reads = 0;
      char* buf = new char[large.size() + 1];
      while (!TempDir::Exists(stop) || reads < 10) {
        HKEY k = nullptr;
        DWORD size = DWORD(large.size() + 1);
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\big", 0, KEY_READ, &k) != 0 ||
            RegQueryValueExA(k, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) != 0)
          _exit(1);
        RegCloseKey(k);
        const std::string got(buf, size - 1);
        if (got != large && got != small) _exit(2);
        ++reads;
      }
      _exit(0);
    }
    readers.push_back(pid);
  }
  for (int i = 0; i < 60; ++i) ASSERT_EQ(0, SetText("software\\big", "v", i % 2 ? large : small));
  std::ofstream(stop) << "";
  for (pid_t pid : readers) EXPECT_EQ(0, WaitProgram(pid));
  struct stat st;
  ASSERT_EQ(0, stat(file.c_str(), &st));
  EXPECT_EQ(2u, st.st_nlink);
  unsetenv("QE_REGISTRY");
}

// A reader that read a version of the registry sees every write in place
// after it, also one of the same size within one tick of the clock.
TEST(WholeFileReplace, AReaderThatReadAVersionSeesEveryWriteInPlaceAfterIt) {
  TempDir dir;
  const std::string file = dir / "registry.reg", second = dir / "second.reg";
  setenv("QE_REGISTRY", file.c_str(), 1);
  ASSERT_EQ(0, SetText(kKey, "v", "0"));
  ASSERT_EQ(0, link(file.c_str(), second.c_str()));
  auto read = [] {
    HKEY k = nullptr;
    char buf[8] = {};
    DWORD size = sizeof buf - 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &k) != 0) return std::string("?");
    RegQueryValueExA(k, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    return std::string(buf);
  };
  for (int i = 1; i <= 50; ++i) {
    ASSERT_EQ(std::to_string((i - 1) % 10), read());
    // Another process writes, so that this one's copy of the document is
    // the old one.
    pid_t pid = fork();
    if (pid == 0) _exit(SetText(kKey, "v", std::to_string(i % 10)) == 0 ? 0 : 1);
    ASSERT_EQ(0, WaitProgram(pid));
  }
  EXPECT_EQ("0", read());
  unsetenv("QE_REGISTRY");
}

}  // namespace
