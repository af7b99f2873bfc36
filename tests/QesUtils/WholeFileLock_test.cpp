// Whole-file writes and reads of one file by several processes at once, and
// locks held by a user who may only read it. The order the writers end in is
// the oracle: the one that ends last stands, as two `cat NEW > FILE` in that
// order would leave it, so no write may answer success and land in a file
// that has lost its name. A reader beside them reads one whole content and
// never fails. A lock held by someone who may only read the file holds up
// no writer for longer than its bound, and the refusal changes nothing.
// Accounts are made for the test and removed after it; without root the
// tests of other accounts skip.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Platform/file_replace.h"
#include "Platform/fs.h"
#include "Platform/last_error.h"
#include "Platform/registry.h"
#include "QesUtils/QesFileIO.h"
#include "tests/Platform/Accounts.h"
#include "tests/Platform/SharedDir.h"
#include "tests/Platform/TempDir.h"
#include "tests/Platform/TracedChild.h"
#include "tests/Server/qedb/QedbCommand.h"

namespace {

// A root:G 2775 directory holding an owner:G 0664 file: its owner writes it
// through a twin, a member of G in place, and a user outside G may read it.
class GroupFile {
 public:
  GroupFile() : accounts_(2, 1) {
    if (!accounts_.Made()) return;
    dir_ = std::make_unique<SharedDir>(0, accounts_.Group(), 02775, ReachableBase());
    path_ = *dir_ / "file";
    Put("old");
  }
  bool Made() const { return accounts_.Made(); }
  const Account& Owner() const { return accounts_.User(0); }
  const Account& Member() const { return accounts_.User(1); }
  const Account& Reader() const { return accounts_.User(2); }
  const std::string& Path() const { return path_; }
  const std::string& Dir() const { return dir_->Path(); }
  void Put(const std::string& content) {
    unlink(path_.c_str());
    std::ofstream(path_, std::ios::binary) << content;
    if (chown(path_.c_str(), Owner().uid, accounts_.Group()) != 0 ||
        chmod(path_.c_str(), 0664) != 0)
      ADD_FAILURE() << "cannot give " << path_ << " its owner and mode";
  }

 private:
  TestAccounts accounts_;
  std::unique_ptr<SharedDir> dir_;
  std::string path_;
};

// A source file of content that every account may read, for a copy; of
// the target's mode, which a copy gives where it may.
std::string Source(const SharedDir& dir, const std::string& name, const std::string& content) {
  const std::string path = dir.Write(name, content);
  chmod(path.c_str(), 0664);
  return path;
}

// One writer of a content onto path, in the writer's own process: 0 or its
// error code.
struct Writer {
  const char* what;
  std::function<DWORD(const std::string& path, const std::string& content,
                      const std::string& source)>
      write;
};

const Writer kWriters[] = {
    {"WriteStringToFile",
     [](const std::string& path, const std::string& content, const std::string&) {
       return WriteStringToFile(content, path, false, false, false) ? 0 : GetLastError();
     }},
    {"CopyFileA",
     [](const std::string& path, const std::string&, const std::string& source) {
       return CopyFileA(source.c_str(), path.c_str(), FALSE) ? 0 : GetLastError();
     }},
};

pid_t StartAs(const Account& a, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(BecomeAccount(a) ? body() & 0xff : 255);
  return pid;
}

int ExitOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 256; }

bool Ended(pid_t pid, int* status) { return waitpid(pid, status, WNOHANG) == pid; }

bool IsRename(uint64_t nr) { return nr == SYS_rename || nr == SYS_renameat || nr == SYS_renameat2; }

// One writer is stopped inside its write (the member at its write in place,
// the owner at its rename), and the other writes meanwhile; the one that
// ends last must stand.
TEST(WholeFileLock, TheWriterThatEndsLastStandsWhetherInPlaceOrThroughATwin) {
  GroupFile f;
  if (!f.Made()) GTEST_SKIP() << "accounts are made as root only";
  SharedDir sources(0, 0, 0755);
  for (const Writer& w : kWriters) {
    for (bool memberStopped : {true, false}) {
      SCOPED_TRACE(std::string(w.what) + (memberStopped ? ", the member stopped in its write"
                                                        : ", the owner stopped at its rename"));
      f.Put("old");
      const std::string fromMember = Source(sources, "member", "the member's");
      const std::string fromOwner = Source(sources, "owner", "the owner's content");
      const Account& stopped = memberStopped ? f.Member() : f.Owner();
      const Account& other = memberStopped ? f.Owner() : f.Member();
      const std::string stoppedText = memberStopped ? "the member's" : "the owner's content";
      const std::string otherText = memberStopped ? "the owner's content" : "the member's";
      const std::string path = f.Path();
      TracedChild writer([&] {
        if (!BecomeAccount(stopped)) return 255;
        return int(w.write(path, stoppedText, memberStopped ? fromMember : fromOwner));
      });
      if (!writer.Traced()) GTEST_SKIP() << "no process can be traced here";
      ASSERT_TRUE(writer.RunToCall([&](uint64_t nr, const uint64_t* args) {
        if (memberStopped) return nr == SYS_pwrite64 && writer.FdPath(args[0]) == path;
        return IsRename(nr);
      })) << "the write ended before the step it is stopped at";
      const pid_t pid = StartAs(other, [&] {
        return int(w.write(path, otherText, memberStopped ? fromOwner : fromMember));
      });
      // The other writer's time to end, if it does not wait for the one
      // stopped; nothing is timed but the order the two end in.
      usleep(300000);
      int otherStatus = 0;
      const bool otherFirst = Ended(pid, &otherStatus);
      writer.Detach();
      const int stoppedStatus = writer.Wait();
      if (!otherFirst) waitpid(pid, &otherStatus, 0);
      EXPECT_EQ(0, ExitOf(stoppedStatus));
      EXPECT_EQ(0, ExitOf(otherStatus));
      EXPECT_EQ(otherFirst ? stoppedText : otherText, TempDir::Read(path))
          << (otherFirst ? "the stopped writer ended last" : "the other writer ended last");
      const FileShape shape = FileShape::Of(path);
      EXPECT_EQ(f.Owner().uid, shape.owner);
      EXPECT_EQ(mode_t(S_IFREG | 0664), shape.mode);
    }
  }
}

// Many rounds at once: the owner through a twin, a member in place, a
// reader beside them. Every write and read succeeds, every read is one
// whole content, and the file ends as one of the two last writes left it.
TEST(WholeFileLock, WritersAndAReaderAtOnceNeverFailAndReadWholeContents) {
  GroupFile f;
  if (!f.Made()) GTEST_SKIP() << "accounts are made as root only";
  const int kRounds = 150;
  auto content = [](const char* who, int i) {
    return std::string(who) + " " + std::to_string(i) + " " + std::string(size_t(2000 + i), 'x');
  };
  const std::string path = f.Path(), stop = f.Dir() + "/stop";
  auto writes = [&](const char* who) {
    return [&, who] {
      for (int i = 0; i < kRounds; ++i)
        if (!WriteStringToFile(content(who, i), path, false, false, false)) return 1;
      return 0;
    };
  };
  const pid_t owner = StartAs(f.Owner(), writes("owner"));
  const pid_t member = StartAs(f.Member(), writes("member"));
  const pid_t reader = StartAs(f.Reader(), [&] {
    int reads = 0;
    while (!TempDir::Exists(stop) || reads < 10) {
      std::string text;
      if (!ReadFileToString(path, text, false)) return 1;
      if (text != "old" && text.compare(0, 6, "owner ") != 0 && text.compare(0, 7, "member ") != 0)
        return 2;
      // Whole: as long as its number says.
      const size_t first = text.find(' '), second = text.find(' ', first + 1);
      if (text != "old" && (second == std::string::npos ||
                            text.size() != second + 1 + 2000 + std::stoul(text.substr(first + 1))))
        return 3;
      ++reads;
    }
    return 0;
  });
  int status = 0;
  waitpid(owner, &status, 0);
  EXPECT_EQ(0, ExitOf(status)) << "the owner's writes";
  waitpid(member, &status, 0);
  EXPECT_EQ(0, ExitOf(status)) << "the member's writes";
  std::ofstream(stop) << "";
  waitpid(reader, &status, 0);
  EXPECT_EQ(0, ExitOf(status)) << "the reads";
  const std::string last = TempDir::Read(path);
  EXPECT_TRUE(last == content("owner", kRounds - 1) || last == content("member", kRounds - 1));
  EXPECT_EQ(1u, TreeShape(f.Dir()).size() - TempDir::Exists(stop));
}

// The kinds of lock a user who may only read the file can take on it.
struct ReadersLock {
  const char* what;
  bool (*take)(int fd);
};

const ReadersLock kReadersLocks[] = {
    {"a POSIX read lock",
     [](int fd) {
       struct flock l = {};
       l.l_type = F_RDLCK;
       l.l_whence = SEEK_SET;
       return fcntl(fd, F_SETLK, &l) == 0;
     }},
    {"an open-file-description read lock",
     [](int fd) {
       struct flock l = {};
       l.l_type = F_RDLCK;
       l.l_whence = SEEK_SET;
       return fcntl(fd, F_OFD_SETLK, &l) == 0;
     }},
    {"flock -x", [](int fd) { return flock(fd, LOCK_EX) == 0; }},
};

// A process of the account that holds the lock on path, opened for reading
// only, until it is killed.
class LockHolder {
 public:
  LockHolder(const Account& a, const std::string& path, const ReadersLock& lock) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      int fd = BecomeAccount(a) ? open(path.c_str(), O_RDONLY) : -1;
      const char ok = fd >= 0 && lock.take(fd) ? 1 : 0;
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char ok = 0;
    held_ = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool Held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Each writer, as the owner (a twin) and as a member (in place), returns
// while such a lock is held, refused as another process's use of the file,
// and the file is unchanged; a reader reads it.
TEST(WholeFileLock, ALockOfAUserWhoMayOnlyReadHoldsUpNoWriterBeyondItsBound) {
  GroupFile f;
  if (!f.Made()) GTEST_SKIP() << "accounts are made as root only";
  SharedDir sources(0, 0, 0755);
  const std::string source = Source(sources, "source", "copied");
  const std::string path = f.Path();
  for (const ReadersLock& lock : kReadersLocks) {
    for (const Account* who : {&f.Owner(), &f.Member()}) {
      SCOPED_TRACE(std::string(lock.what) + " held; written by " +
                   (who == &f.Owner() ? "the owner" : "a member"));
      f.Put("old");
      const FileShape before = FileShape::Of(path);
      LockHolder holder(f.Reader(), path, lock);
      ASSERT_TRUE(holder.Held());
      for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.what);
        const DWORD code = ResultAs(*who, [&] {
          SetWholeFileLockWait(200);
          return w.write(path, "new", source);
        });
        EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), code);
        EXPECT_EQ(before, FileShape::Of(path));
      }
      // A reader waits for writers only: such a lock holds up no read.
      EXPECT_EQ(0u, ResultAs(*who, [&] {
                  SetWholeFileLockWait(200);
                  std::string text;
                  return ReadFileToString(path, text, false) && text == "old"
                             ? 0
                             : 0x10000u | GetLastError();
                }));
      // The registry's writes, and qedb connection's, as the connection's
      // timeout bounds them.
      const DWORD reg = ResultAs(*who, [&] {
        setenv("QE_REGISTRY", path.c_str(), 1);
        SetRegistryLockWait(200);
        const RegValueSet v = {"v", REG_SZ, reinterpret_cast<const BYTE*>("1"), 2};
        return DWORD(RegSetKeyValuesA(HKEY_LOCAL_MACHINE, "software\\locked", &v, 1));
      });
      EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), reg);
      EXPECT_EQ(before, FileShape::Of(path));
      setenv("QE_REGISTRY", path.c_str(), 1);
      std::string err;
      const int exit = RunProgramAs(
          *who, QEDB_PATH,
          {"connection", "DEMO", "--server", "srv", "--service", "NEW", "--timeout", "1"}, nullptr,
          &err);
      unsetenv("QE_REGISTRY");
      EXPECT_NE(0, exit);
      EXPECT_NE(std::string::npos, err.find("cannot write the registry " + path + ": " +
                                            "Another process is using the file."))
          << err;
      EXPECT_EQ(before, FileShape::Of(path));
    }
  }
}

// A name that is no regular file is refused at once by a whole-file read:
// nothing waits on a FIFO without a writer, nor reads a device without end.
TEST(WholeFileLock, AReadOfAFifoADeviceOrASocketIsRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir / "fifo", socketPath = dir / "socket";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
  memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(0, bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr));
  for (const std::string& name : {fifo, std::string("/dev/zero"), socketPath}) {
    SCOPED_TRACE(name);
    pid_t pid = fork();
    if (pid == 0) {
      alarm(10);  // a wait fails the case instead of hanging the test
      std::string text = "stale";
      QesBuf buf;
      const bool read = ReadFileToString(name, text, false);
      const DWORD code = GetLastError();
      const bool readBuf = ReadFileToBuf(name, buf, false);
      _exit(!read && !readBuf && code == ERROR_BAD_FILE_TYPE &&
                    GetLastError() == ERROR_BAD_FILE_TYPE && text.empty()
                ? 0
                : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  close(s);
}

}  // namespace
