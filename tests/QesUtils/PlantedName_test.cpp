// A name another user planted in a sticky directory every user may write
// (as /tmp) is neither written nor read, by any open of the registry or of
// the file library, whatever the machine's fs.protected_* settings say (the
// test never changes them): a link there is followed, and a regular file or
// FIFO there opened, only when it belongs to the opener or the directory's
// owner. The refusal is the layer's own, which it says (LastNameRefusal,
// qedb's words), also where the system would refuse the open itself. A
// name that is not a regular file is refused at once by every registry call
// and whole-file write, and nothing waits on it. Every case runs in a
// child process of the opener with an alarm, so that a wait fails the case
// instead of hanging the test; nothing changes anywhere.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/file_name.h"
#include "Platform/fs.h"
#include "Platform/last_error.h"
#include "Platform/registry.h"
#include "QesUtils/QesFile.h"
#include "QesUtils/QesFileIO.h"
#include "QesUtils/QesWinUtils.h"
#include "tests/Platform/Accounts.h"
#include "tests/Platform/RegistryWrites.h"
#include "tests/Platform/SharedDir.h"
#include "tests/Platform/TempDir.h"
#include "tests/Server/qedb/QedbCommand.h"

namespace {

const Account kRoot = {"root", 0, 0, {0}};
const Account kNobody = Nobody();

// How one open ended in the opener's process.
struct Outcome {
  DWORD code = kNoResult;
  NameRefusal why = NameRefusal::kNone;
  std::string name;  // the name the refusal gave, or qedb's words
};

// One open of a name: what it is, and its run on path in the opener's
// process; 0 or its error code, the layer's refusal left for the caller.
struct Open {
  const char* what;
  bool whole;         // a registry call or a whole-file write: refuses a non-regular name
  bool followsLinks;  // a copy replaces a link at its target instead
  std::function<DWORD(const std::string& path, std::string* words)> run;
};

// A file every user may read, for a copy's source.
const std::string& CopySource() {
  static SharedDir dir(0, 0, 0755);
  static const std::string path = dir.Write("source", "copied");
  chmod(path.c_str(), 0644);
  return path;
}

DWORD Registry(const std::string& path, const std::function<LSTATUS()>& call) {
  setenv("QE_REGISTRY", path.c_str(), 1);
  return DWORD(call());
}

std::vector<Open> Opens() {
  std::vector<Open> opens = {
      {"RegOpenKeyExA", true, true,
       [](const std::string& path, std::string*) {
         return Registry(path, [] {
           HKEY k = nullptr;
           LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\shared", 0, KEY_READ, &k);
           if (rc == 0) RegCloseKey(k);
           return rc;
         });
       }},
      {"RegEnumKeyExA", true, true,
       [](const std::string& path, std::string*) {
         return Registry(path, [] {
           char name[64];
           DWORD size = sizeof name;
           return RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &size, nullptr, nullptr, nullptr,
                                nullptr);
         });
       }},
      {"qedb connection", true, true,
       [](const std::string& path, std::string* words) {
         setenv("QE_REGISTRY", path.c_str(), 1);
         return DWORD(RunQedb({"connection", "DEMO", "--server", "srv", "--service", "NEW"},
                              nullptr, words));
       }},
      {"WriteStringToFile", true, true,
       [](const std::string& path, std::string*) {
         return WriteStringToFile("new", path, false, false, false) ? 0 : GetLastError();
       }},
      {"WriteBufToFile", true, true,
       [](const std::string& path, std::string* words) {
         try {
           WriteBufToFile(QesBuf("new", 3), path, true, true, false);
           return DWORD(0);
         } catch (const QesExceptSys& e) {
           *words = e.GetArgs().empty() ? "" : e.GetArgs().At(0);
           return DWORD(e.GetCode());
         }
       }},
      {"CopyFileA onto it", true, false,
       [](const std::string& path, std::string*) {
         return CopyFileA(CopySource().c_str(), path.c_str(), FALSE) ? 0 : GetLastError();
       }},
      // A link as its source is copied as a link, never followed.
      {"CopyFileA from it", false, false,
       [](const std::string& path, std::string*) {
         TempDir target;
         chmod(target.Path().c_str(), 0777);
         return CopyFileA(path.c_str(), (target / "copy").c_str(), FALSE) ? 0 : GetLastError();
       }},
      {"ReadFileToString", false, true,
       [](const std::string& path, std::string*) {
         std::string text;
         return ReadFileToString(path, text, false) ? 0 : GetLastError();
       }},
      {"a file handle opened to read", false, true,
       [](const std::string& path, std::string*) {
         QesFile file(path, "rs", false, false);
         return file.IsOpen() ? 0 : GetLastError();
       }},
      {"a file handle opened to write", false, true,
       [](const std::string& path, std::string*) {
         QesFile file(path, "R+", false, false);
         return file.IsOpen() ? 0 : GetLastError();
       }},
  };
  for (const RegistryWriteCall& c : kRegistryWriteCalls)
    opens.push_back({c.what, true, true, [&c](const std::string& path, std::string*) {
                       return Registry(path, [&c] { return RunRegistryWrite(c); });
                     }});
  return opens;
}

// Runs the open as the account in a process of its own that may take at
// most a few seconds.
Outcome RunOpen(const Open& open, const Account& as, const std::string& path) {
  TempDir scratch(ReachableBase());
  const std::string result = scratch / "result";
  chmod(scratch.Path().c_str(), 0777);
  RunAs(as, [&] {
    // Nothing of the test goes on in this process, an error included.
    try {
      alarm(10);
      std::string words;
      const DWORD code = open.run(path, &words);
      std::string refused;
      const NameRefusal why = LastNameRefusal(&refused);
      std::ofstream(result) << code << " " << int(why) << "\n" << (words.empty() ? refused : words);
    } catch (...) {
      _exit(3);
    }
    return 0;
  });
  Outcome o;
  std::ifstream in(result);
  int why = 0;
  if (in >> o.code >> why) {
    o.why = NameRefusal(why);
    in.ignore(1);
    std::getline(in, o.name, '\0');
  }
  return o;
}

// A sticky directory every user may write, of root's (as /tmp), beside a
// directory of root's own with a registry a planted link leads to.
class Place {
 public:
  Place() : sticky_(0, 0, 01777) {
    mine_ = mineDir_.Write("registry.reg", kRegistrySeed);
    name_ = sticky_ / "registry.reg";
  }
  const std::string& Name() const { return name_; }
  const std::string& Mine() const { return mine_; }
  std::string Shape() const {
    std::ostringstream out;
    for (const auto& e : TreeShape(sticky_.Path())) out << e.first << " " << e.second << "\n";
    out << FileShape::Of(mine_);
    return out.str();
  }

 private:
  SharedDir sticky_;
  TempDir mineDir_;
  std::string mine_, name_;
};

bool AsNobody(const std::function<bool()>& make) {
  return ResultAs(kNobody, [&] { return make() ? 0u : 1u; }) == 0u;
}

struct Planting {
  const char* what;
  NameRefusal why;
  bool fifo;
  std::function<bool(const Place&)> plant;
};

const Planting kPlantings[] = {
    // The system lets anyone write this one: the refusal is the layer's.
    {"a file of another user that every user may write", NameRefusal::kFile, false,
     [](const Place& p) {
       return AsNobody([&] {
         std::ofstream(p.Name()) << kRegistrySeed;
         return chmod(p.Name().c_str(), 0666) == 0;
       });
     }},
    // The system refuses to write this one itself; the layer refuses first,
    // and says so.
    {"a file of another user that only it may write", NameRefusal::kFile, false,
     [](const Place& p) {
       return AsNobody([&] {
         std::ofstream(p.Name()) << kRegistrySeed;
         return chmod(p.Name().c_str(), 0644) == 0;
       });
     }},
    {"a FIFO of another user", NameRefusal::kFile, true,
     [](const Place& p) { return AsNobody([&] { return mkfifo(p.Name().c_str(), 0666) == 0; }); }},
    {"a link of another user to root's registry", NameRefusal::kLink, false,
     [](const Place& p) {
       return AsNobody([&] { return symlink(p.Mine().c_str(), p.Name().c_str()) == 0; });
     }},
};

TEST(PlantedName, ANamePlantedInAStickySharedDirectoryIsNeitherWrittenNorRead) {
  if (geteuid() != 0) GTEST_SKIP() << "names are planted by nobody, which root only may become";
  TestAccounts accounts(0, 1);
  if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
  CopySource();
  CopySource();
  const std::vector<Open> opens = Opens();
  for (const Planting& planting : kPlantings) {
    for (const Account* opener : {&kRoot, &accounts.User(0)}) {
      for (const Open& open : opens) {
        if (planting.why == NameRefusal::kLink && !open.followsLinks) continue;
        SCOPED_TRACE(std::string(open.what) + " by " + opener->name + " of " + planting.what);
        Place p;
        ASSERT_TRUE(planting.plant(p));
        const std::string before = p.Shape();
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = RunOpen(open, *opener, p.Name());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(before, p.Shape());
        if (std::string(open.what) == "qedb connection") {
          EXPECT_EQ(1u, o.code);
          const char* kind = planting.why == NameRefusal::kLink ? "the link " : "the file ";
          EXPECT_NE(o.name.find("cannot write the registry " + p.Name() + ": " + kind + p.Name() +
                                " lies in a sticky directory that every user may write and "
                                "belongs to another user"),
                    std::string::npos)
              << o.name;
          continue;
        }
        if (planting.fifo && std::string(open.what) == "CopyFileA from it") {
          // A copy takes no FIFO at all, before it opens anything.
          EXPECT_EQ(DWORD(ERROR_NOT_SUPPORTED), o.code);
          continue;
        }
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), o.code);
        EXPECT_EQ(planting.why, o.why);
        EXPECT_EQ(p.Name(), o.name);
      }
    }
  }
  unsetenv("QE_REGISTRY");
}

// What the rule lets through: the opener's own file there, the directory
// owner's, and another's file where the directory is not sticky.
TEST(PlantedName, TheOpenersOwnFileAndTheDirectoryOwnersAreOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "names are planted by nobody, which root only may become";
  struct Case {
    const char* what;
    const Account* owner;
    mode_t dirMode;
    const Account* opener;
  } cases[] = {
      {"nobody's own", &kNobody, 01777, &kNobody},
      {"the directory owner's", &kRoot, 01777, &kNobody},
      {"another's where no sticky bit is", &kNobody, 0777, &kRoot},
  };
  CopySource();
  const std::vector<Open> opens = Opens();
  for (const Case& c : cases) {
    for (const Open& open : opens) {
      SCOPED_TRACE(std::string(open.what) + " of " + c.what);
      SharedDir dir(0, 0, c.dirMode);
      const std::string name = dir / "registry.reg";
      std::ofstream(name) << kRegistrySeed;
      ASSERT_EQ(0, chown(name.c_str(), c.owner->uid, c.owner->gid));
      ASSERT_EQ(0, chmod(name.c_str(), 0666));
      const Outcome o = RunOpen(open, *c.opener, name);
      EXPECT_EQ(0u, o.code) << o.name;
      EXPECT_EQ(NameRefusal::kNone, o.why);
      EXPECT_EQ(c.owner->uid, FileShape::Of(name).owner);
    }
  }
  unsetenv("QE_REGISTRY");
}

// A name that is not a regular file (a FIFO, a socket, a device, a
// directory), of root's own in root's own directory, is refused at once by
// every registry call and whole-file write, and never waited on by any open.
TEST(PlantedName, ANameThatIsNoRegularFileIsRefusedAtOnce) {
  struct Kind {
    const char* what;
    DWORD code;
    std::function<bool(const std::string&)> make;
  } kinds[] = {
      {"a FIFO", ERROR_BAD_FILE_TYPE,
       [](const std::string& n) { return mkfifo(n.c_str(), 0666) == 0; }},
      {"a socket", ERROR_BAD_FILE_TYPE,
       [](const std::string& n) {
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         struct sockaddr_un addr = {};
         addr.sun_family = AF_UNIX;
         if (s < 0 || n.size() >= sizeof addr.sun_path) return false;
         memcpy(addr.sun_path, n.c_str(), n.size() + 1);
         const bool bound = bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
         close(s);
         return bound;
       }},
      {"a device", ERROR_BAD_FILE_TYPE,
       [](const std::string& n) {
         return geteuid() == 0 && mknod(n.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       }},
      {"a directory", ERROR_ACCESS_DENIED,
       [](const std::string& n) { return mkdir(n.c_str(), 0755) == 0; }},
  };
  CopySource();
  const std::vector<Open> opens = Opens();
  for (const Kind& k : kinds) {
    TempDir dir;
    const std::string name = dir / "registry.reg";
    if (!k.make(name)) continue;  // a device needs root
    for (const Open& open : opens) {
      SCOPED_TRACE(std::string(open.what) + " of " + k.what);
      const auto start = std::chrono::steady_clock::now();
      const Account self = {"self", geteuid(), getegid(), {getegid()}};
      const Outcome o = RunOpen(open, self, name);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      EXPECT_EQ(1u, TreeShape(dir.Path()).size());
      if (!open.whole) continue;
      if (std::string(open.what) == "qedb connection") {
        EXPECT_EQ(1u, o.code);
        EXPECT_NE(o.name.find("cannot write the registry " + name + ": " + name), std::string::npos)
            << o.name;
        continue;
      }
      EXPECT_EQ(k.code, o.code);
    }
  }
  unsetenv("QE_REGISTRY");
}

}  // namespace
