/*
 * Exercises QesFile, a file handle that opens by mode letters or by a single letter, transfers
 * bytes at offsets under range locks, and reports failures in one of two ways. Without throwing,
 * it returns a value and leaves a Windows-style error code in GetLastError. With throwing, it
 * raises an exception, and ThrownCode pulls out its code and arguments. Each fixture test works in
 * a fresh temporary directory and checks the bytes on disk with plain streams, so the checks do
 * not depend on the class under test. The letters form of Open takes the path, the letters,
 * whether to create missing parent directories, and whether to throw.
 */
#include "QesUtils/QesFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/file_lock.h"
#include "Platform/last_error.h"
#include "QesUtils/QesDirTree.h"
#include "QesUtils/QesFileExcept.h"
#include "QesUtils/QesWinUtils.h"
#include "tests/Platform/TempDir.h"
#include "tests/Raised.h"

namespace {

// Gives each test its own temporary directory, with helpers that read and write files there
// directly rather than through QesFile.
class QesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty directory every Path would name a file at the filesystem root, so the test
    // stops here.
    ASSERT_FALSE(tmp_.Path().empty());
    dir_ = tmp_.Path();
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const {
    // The temporary ofstream is flushed and closed at the end of the statement, so the bytes are
    // on disk before the next step.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // F_OK only tests for existence, so this works for directories and for files the test cannot
  // read.
  bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }

  TempDir tmp_;
  std::string dir_;
};

// Runs f and expects a QesExceptSys raised from position file "File". It copies the exception's
// arguments into args when given, and returns the code for comparison with the Windows error
// constants.
DWORD ThrownCode(const std::function<void()>& f, std::vector<std::string>* args = nullptr) {
  const QesExceptSys e = Raised<QesExceptSys>(f);
  EXPECT_EQ(e.GetPos().GetFile(), "File");
  if (args) *args = std::vector<std::string>(e.GetArgs().begin(), e.GetArgs().end());
  return DWORD(e.GetCode());
}

// Observed rules: r and R read, w and W write, and + adds the other access. r opens only an
// existing file, R opens always, W creates always and w creates only a new file. A write letter
// outweighs a read letter in either order (rw, wr, WR), and s adds read sharing while s+ adds
// write sharing too. With no access letter (s, +, empty or unknown letters), access and creation
// stay 0.
TEST(QesFileMode, Letters) {
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
  struct {
    const char* letters;
    DWORD access, share, creation;
  } cases[] = {
      {"r", R, 0, OPEN_EXISTING},
      {"r+", RW, 0, OPEN_EXISTING},
      {"R", R, 0, OPEN_ALWAYS},
      {"R+", RW, 0, OPEN_ALWAYS},
      {"W", W, 0, CREATE_ALWAYS},
      {"W+", RW, 0, CREATE_ALWAYS},
      {"w", W, 0, CREATE_NEW},
      {"w+", RW, 0, CREATE_NEW},
      {"rw", W, 0, CREATE_NEW},
      {"Rw", W, 0, CREATE_NEW},
      {"wr", W, 0, CREATE_NEW},
      {"WR", W, 0, CREATE_ALWAYS},
      {"Wr", W, 0, CREATE_ALWAYS},
      {"R+w", W, 0, CREATE_NEW},
      {"w+R", RW, 0, OPEN_ALWAYS},
      {"rs", R, FILE_SHARE_READ, OPEN_EXISTING},
      {"Ws", W, FILE_SHARE_READ, CREATE_ALWAYS},
      {"s+r", R, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING},
      {"s", 0, FILE_SHARE_READ, 0},
      {"+", 0, 0, 0},
      {"", 0, 0, 0},
      {"xyz+", 0, 0, 0},
  };
  for (auto& c : cases) {
    QesFileMode m = ParseFileMode(c.letters);
    EXPECT_EQ(m.access, c.access) << c.letters;
    EXPECT_EQ(m.share, c.share) << c.letters;
    EXPECT_EQ(m.creation, c.creation) << c.letters;
  }
}

// What an open by mode letters does to a missing and to an existing file.
TEST_F(QesFileTest, ModeLetterOpens) {
  // Each case opens its own file f0, f1, … so no case sees another's file, and existing files
  // start as "abc". The probe reads three bytes at offset 0 and writes two bytes at offset 5, past
  // the end, so a write-only handle fails the read and a read-only one fails the write.
  struct {
    const char* letters;
    bool existing;
    DWORD error;       // of the open
    const char* left;  // the file's bytes after the open; null: no file
    bool canRead, canWrite;
  } cases[] = {
      {"r", false, ERROR_FILE_NOT_FOUND, nullptr, false, false},
      {"r", true, 0, "abc", true, false},
      {"r+", true, 0, "abc", true, true},
      {"R", false, 0, "", true, false},
      {"R", true, 0, "abc", true, false},
      {"R+", false, 0, "", true, true},
      {"W", true, 0, "", false, true},
      {"W+", true, 0, "", true, true},
      {"W+", false, 0, "", true, true},
      {"w", false, 0, "", false, true},
      {"w", true, ERROR_FILE_EXISTS, "abc", false, false},
      {"w+", false, 0, "", true, true},
      {"rw", false, 0, "", false, true},
      {"wr", true, ERROR_FILE_EXISTS, "abc", false, false},
      {"WR", true, 0, "", false, true},
      {"rs", true, 0, "abc", true, false},
      {"s", true, ERROR_INVALID_PARAMETER, "abc", false, false},
      {"+", false, ERROR_INVALID_PARAMETER, nullptr, false, false},
  };
  int n = 0;
  for (auto& c : cases) {
    std::string name = "f" + std::to_string(n++);
    if (c.existing) Put(name, "abc");
    SCOPED_TRACE(std::string(c.letters) + (c.existing ? " existing" : " missing"));
    QesFile f;
    bool ok = f.Open(Path(name), c.letters, false, false);
    EXPECT_EQ(ok, c.error == 0);
    // The last error is compared on success too, so a successful open must leave it at 0.
    EXPECT_EQ(GetLastError(), c.error);
    // A failed letters open leaves the path empty, unlike the one-letter form in OneLetterOpens.
    EXPECT_EQ(f.GetPath(), ok ? Path(name) : "");
    if (c.left) {
      EXPECT_EQ(Get(name), c.left);
    } else {
      EXPECT_FALSE(Exists(name));
    }
    if (!ok) continue;
    char buf[4] = {};
    DWORD count = 0;
    // ReadAt and WriteAt return 0 on success or an error code; with the throw flag false they
    // return the code instead of raising.
    EXPECT_EQ(f.ReadAt(buf, 3, 0, &count, false) == 0, c.canRead);
    EXPECT_EQ(f.WriteAt("xy", 5, 2, &count, false) == 0, c.canWrite);
  }
}

// The thrown exception carries the path as its only argument, whether the letters are unusable (s
// has no access) or the file system refuses.
TEST_F(QesFileTest, FailedModeLetterOpenThrowsWithThePath) {
  std::vector<std::string> args;
  QesFile f;
  EXPECT_EQ(ThrownCode([&] { f.Open(Path("x"), "s", false, true); }, &args),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(args, std::vector<std::string>{Path("x")});
  EXPECT_EQ(ThrownCode([&] { QesFile g(Path("missing"), "r", false, true); }, &args),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(args, std::vector<std::string>{Path("missing")});
  // A missing parent directory, without the create-parents flag, gives ERROR_PATH_NOT_FOUND rather
  // than ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(ThrownCode([&] { QesFile g(Path("no/dir/x"), "W", false, true); }),
            ERROR_PATH_NOT_FOUND);
}

TEST_F(QesFileTest, OneLetterOpens) {
  Put("old", "abc");
  // The one-letter 'w' opens an existing file for writing without truncating it, and creates a
  // missing one.
  QesFile w(Path("old"), 'w', true);
  EXPECT_TRUE(w.IsOpen());
  EXPECT_EQ(Get("old"), "abc") << "an existing file is not truncated";
  // WriteAt takes data, offset and length, so one byte at offset 0 replaces the 'a'.
  EXPECT_EQ(w.WriteAt("Z", 0, 1, nullptr, true), 0u);
  EXPECT_EQ(Get("old"), "Zbc");

  QesFile n(Path("new"), 'w', true);
  EXPECT_TRUE(n.IsOpen());
  EXPECT_TRUE(Exists("new"));

  QesFile r;
  EXPECT_FALSE(r.Open(Path("missing"), 'r', false));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(r.GetPath(), Path("missing")) << "a failed one-letter open keeps the path";
  // 'q' opens read-only like any letter but 'w', so the missing file is its only reason to fail.
  EXPECT_FALSE(r.Open(Path("missing"), 'q', false));
  EXPECT_TRUE(r.Open(Path("old"), 'q', false));
  EXPECT_EQ(r.WriteAt("x", 0, 1, nullptr, false), ERROR_ACCESS_DENIED)
      << "any other letter reads only";
}

TEST_F(QesFileTest, OneLetterWReportsItsOwnFailure) {
  // A missing file in a read-only directory: the creation is refused and
  // no open of an existing file may be tried in its place.
  ASSERT_EQ(mkdir(Path("ro").c_str(), 0555), 0);
  QesFile f;
  EXPECT_FALSE(f.Open(Path("ro/x"), 'w', false));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(Exists("ro/x"));
}

TEST_F(QesFileTest, DirectoriesAndLongPathsAreRefused) {
  // A directory is refused with ERROR_ACCESS_DENIED by a one-letter read, by R+ and by the
  // truncating W alike.
  ASSERT_EQ(mkdir(Path("d").c_str(), 0755), 0);
  QesFile f;
  EXPECT_FALSE(f.Open(Path("d"), 'r', false));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(f.Open(Path("d"), "R+", false, false));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(f.Open(Path("d"), "W", false, false));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // A name of MAX_PATH characters pushes the full path past the limit, so the open is refused
  // before any file is made and no path is kept.
  std::string longName(MAX_PATH, 'n');
  EXPECT_FALSE(f.Open(Path(longName), 'w', false));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(f.GetPath(), "");
  EXPECT_FALSE(Exists(longName));
}

TEST_F(QesFileTest, ReadOnlyFilesAreNotOpenedForWriting) {
  Put("ro", "abc");
  // With write permission removed, a W open must fail without truncating, leaving the bytes as
  // they were.
  chmod(Path("ro").c_str(), 0444);
  QesFile f;
  EXPECT_FALSE(f.Open(Path("ro"), "W", false, false));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get("ro"), "abc");
  EXPECT_TRUE(f.Open(Path("ro"), "r", false, false));
}

// On a closed handle each call answers with a neutral value rather than raising, even with the
// throw flag set: size 0, flush 0, rewind -1, close true, AppendLocked -1 and ReadLocked 0 bytes.
// Only ReadAt reports ERROR_INVALID_HANDLE.
TEST_F(QesFileTest, ClosedHandle) {
  QesFile f;
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.GetPath(), "");
  EXPECT_EQ(f.GetSize(true), 0u);
  EXPECT_EQ(f.Flush(true), 0u);
  EXPECT_EQ(f.Rewind(true), -1);
  EXPECT_TRUE(f.Close(true));
  EXPECT_EQ(f.AppendLocked("x", 1), -1);
  char buf[1];
  EXPECT_EQ(f.ReadLocked(buf, 1, 0), 0u);
  EXPECT_EQ(f.ReadAt(buf, 1, 0, nullptr, false), ERROR_INVALID_HANDLE);
}

// The count pointer is overwritten on success: 99 becomes 5 after "hello".
TEST_F(QesFileTest, TransfersAndTheirCounts) {
  QesFile f(Path("t"), "W+", false, true);
  DWORD n = 99;
  EXPECT_EQ(f.WriteAt("hello", 0, 5, &n, true), 0u);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(f.Append(" you", 4, &n, true), 0u);
  EXPECT_EQ(Get("t"), "hello you");
  EXPECT_EQ(f.GetSize(true), 9u);

  char buf[16] = {};
  // ReadAt takes buffer, size and offset, an order unlike WriteAt's. Reading 16 bytes from offset
  // 6 of the 9-byte "hello you" yields 3, and an offset past the end yields 0 with no error.
  EXPECT_EQ(f.ReadAt(buf, 16, 6, &n, true), 0u);
  EXPECT_EQ(n, 3u) << "a short read at the end is no error";
  EXPECT_STREQ(buf, "you");
  n = 99;
  EXPECT_EQ(f.ReadAt(buf, 4, 100, &n, true), 0u);
  EXPECT_EQ(n, 0u);
  // ReadLocked returns the number of bytes read, not an error code.
  EXPECT_EQ(f.ReadLocked(buf, 5, 0), 5u);
  EXPECT_EQ(f.Rewind(true), 0);
  EXPECT_EQ(f.Flush(true), 0u);
  // A zero-length write succeeds and sets the count to 0.
  EXPECT_EQ(f.WriteAt("", 3, 0, &n, true), 0u);
  EXPECT_EQ(n, 0u);
}

// AppendLocked returns the offset where its bytes landed, taken from the file's end at the time of
// the call. An append through another handle therefore moves the next one: 0, then 3 for "12",
// then 5 for "de".
TEST_F(QesFileTest, AppendLockedWritesAtTheEnd) {
  QesFile f(Path("a"), 'w', true);
  EXPECT_EQ(f.AppendLocked("abc", 3), 0);
  EXPECT_EQ(Get("a"), "abc");
  // Another handle appends in between.
  QesFile other(Path("a"), 'w', true);
  EXPECT_EQ(other.AppendLocked("12", 2), 3);
  EXPECT_EQ(f.AppendLocked("de", 2), 5);
  EXPECT_EQ(Get("a"), "abc12de");
}

// A second descriptor locks bytes 4 and 5. Any transfer that touches them fails with
// ERROR_LOCK_VIOLATION and leaves the buffer, the count and the file unchanged.
TEST_F(QesFileTest, LockedRangesAreRefusedAndNothingMoves) {
  Put("l", "0123456789");
  int holder = open(Path("l").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(LockFileRange(holder, 4, 2), 0u);

  QesFile f(Path("l"), "r+", false, true);
  char buf[11] = "----------";
  DWORD n = 99;
  EXPECT_EQ(f.ReadAt(buf, 10, 0, &n, false), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(n, 0u);
  EXPECT_STREQ(buf, "----------");
  EXPECT_EQ(ThrownCode([&] { f.ReadAt(buf, 1, 5, nullptr, true); }), ERROR_LOCK_VIOLATION);
  // Offset 3 with length 2 covers bytes 3 and 4, overlapping the lock by one byte.
  EXPECT_EQ(f.WriteAt("xx", 3, 2, &n, false), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(f.ReadLocked(buf, 10, 0), 0u);
  // Rewind also answers -1 while bytes 4 and 5 are locked.
  EXPECT_EQ(f.Rewind(false), -1);
  EXPECT_EQ(Get("l"), "0123456789");

  // Ranges beside the lock are free, and a transfer leaves no lock behind.
  EXPECT_EQ(f.ReadAt(buf, 4, 0, &n, true), 0u);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(f.WriteAt("ab", 6, 2, &n, true), 0u);
  EXPECT_EQ(LockFileRange(holder, 0, 4), 0u);
  UnlockFileRange(holder, 0, 10);

  // The end of the file locked: appends are refused.
  ASSERT_EQ(LockFileRange(holder, 10, 5), 0u);
  // With the range from offset 10, the current end, locked, AppendLocked returns -1 and writes
  // nothing.
  EXPECT_EQ(f.AppendLocked("zz", 2), -1);
  EXPECT_EQ(Get("l"), "012345ab89");
  close(holder);
}

// Makes a sparse file of exactly 2^32 bytes with ftruncate, and skips the test where the file
// system cannot.
TEST_F(QesFileTest, FilesOf4GiBAreRefused) {
  {
    int fd = open(Path("big").c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    if (ftruncate(fd, off_t(1) << 32) != 0) GTEST_SKIP() << "no sparse files here";
    close(fd);
  }
  QesFile f;
  // A size that does not fit in 32 bits is refused at open with ERROR_FILE_TOO_LARGE.
  EXPECT_FALSE(f.Open(Path("big"), 'r', false));
  EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
  EXPECT_FALSE(f.Open(Path("big"), "R+", false, false));

  // A write that would make one is refused before anything is written.
  ASSERT_TRUE(f.Open(Path("small"), "W+", false, true));
  // 0xFFFFFFFE plus 2 bytes would end at 2^32, one past the largest 32-bit size, so nothing is
  // written and the size stays 0. With 1 byte the file ends at 0xFFFFFFFF and the write succeeds.
  EXPECT_EQ(f.WriteAt("ab", 0xFFFFFFFEu, 2, nullptr, false), ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(f.GetSize(true), 0u);
  EXPECT_EQ(f.WriteAt("a", 0xFFFFFFFEu, 1, nullptr, false), 0u);
  EXPECT_EQ(f.GetSize(true), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), 0u) << "the largest size is a size, not a failure";
  // At the largest size one more byte is refused by both Append and AppendLocked.
  EXPECT_EQ(f.Append("b", 1, nullptr, false), ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(f.AppendLocked("b", 1), -1);
}

// The descriptor a handle holds on path, found through /proc.
int DescriptorOf(const std::string& path) {
  // Reads each /proc/self/fd entry as a symlink and keeps the number whose target equals path. The
  // buffer is zeroed and one byte held back because readlink does not terminate the string. When
  // several entries match, the last one read wins; -1 means none matched.
  DIR* d = opendir("/proc/self/fd");
  int found = -1;
  while (dirent* e = readdir(d)) {
    char target[PATH_MAX] = {};
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof(target) - 1) > 0 && path == target) {
      found = atoi(e->d_name);
    }
  }
  closedir(d);
  return found;
}

// The descriptor is closed behind the handle's back, so Close fails with ERROR_INVALID_HANDLE yet
// still leaves the handle closed.
TEST_F(QesFileTest, AFailedCloseGivesUpTheDescriptor) {
  QesFile f(Path("c"), 'w', true);
  int fd = DescriptorOf(Path("c"));
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(ThrownCode([&] { f.Close(true); }), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(f.IsOpen());
  // The number may now belong to another file; nothing closes it again.
  int reused = open(Path("c").c_str(), O_RDONLY);
  // Closing the already-closed handle returns true without touching any descriptor, so the newly
  // opened file stays open.
  EXPECT_TRUE(f.Close(true));
  EXPECT_NE(fcntl(reused, F_GETFD), -1) << "the other file is still open";
  close(reused);
}

TEST_F(QesFileTest, CloseAndRecreate) {
  QesFile f(Path("r"), 'w', true);
  EXPECT_EQ(f.AppendLocked("data", 4), 0);
  // Recreate reopens the same path and empties the file; after Close the path is cleared and
  // Recreate has nothing to reopen.
  EXPECT_TRUE(f.Recreate());
  EXPECT_EQ(f.GetSize(true), 0u);
  EXPECT_EQ(f.GetPath(), Path("r"));
  EXPECT_TRUE(f.Close(true));
  EXPECT_EQ(f.GetPath(), "");
  EXPECT_FALSE(f.Recreate()) << "nothing to reopen";
}

// Parents are made only when the create-parents flag is set and the mode writes. A write open
// without the flag and a read open with it both fail and make no directory.
TEST_F(QesFileTest, CreatesMissingParentsForWriting) {
  QesFile f;
  EXPECT_FALSE(f.Open(Path("a/b/c.txt"), "Ws", false, false));
  EXPECT_FALSE(f.Open(Path("a/b/c.txt"), "rs", true, false)) << "only for write access";
  EXPECT_FALSE(Exists("a"));
  EXPECT_TRUE(f.Open(Path("a/b/c.txt"), "Ws", true, true));
  EXPECT_TRUE(Exists("a/b/c.txt"));
  EXPECT_TRUE(f.Open(Path("a/b/d.txt"), "W+", true, true)) << "existing parents are fine";
}

// When a plain file stands where a parent should be, the throwing open raises QesFileExcept with
// code 709 and the directory as first argument, not a system error.
TEST_F(QesFileTest, ParentsThatCannotBeMade) {
  Put("file", "x");
  QesFile f;
  {
    const QesFileExcept e =
        Raised<QesFileExcept>([&] { f.Open(Path("file/sub/x.txt"), "W", true, true); });
    EXPECT_EQ(e.GetCode(), 709);
    ASSERT_EQ(e.GetArgs().size(), 2u);
    EXPECT_EQ(e.GetArgs()[0], Path("file/sub"));
    // find returning 0 means the message starts with the directory text.
    EXPECT_EQ(std::string(e.what()).find("A " + Path("file/sub") + " könyvtár nem hozható létre!"),
              0u);
  }
  // Without throwing, the open is still tried and fails on its own.
  EXPECT_FALSE(f.Open(Path("file/sub/x.txt"), "W", true, false));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// CreateDirTree takes a path and a throw flag. Doubled and trailing slashes are accepted, an
// existing directory counts as success, and an empty path fails without throwing.
TEST_F(QesFileTest, CreateDirTree) {
  EXPECT_FALSE(CreateDirTree("", true));
  EXPECT_TRUE(CreateDirTree(Path("a//b/c/"), true));
  struct stat st;
  EXPECT_EQ(stat(Path("a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(CreateDirTree(Path("a/b"), true)) << "an existing directory";
  Put("a/f", "x");
  EXPECT_THROW(CreateDirTree(Path("a/f"), true), QesFileExcept) << "a file is no directory";
  // A file inside the path fails the tree: false without throwing, QesFileExcept with it.
  EXPECT_FALSE(CreateDirTree(Path("a/f/g/h"), false));
  EXPECT_THROW(CreateDirTree(Path("a/f/g/h"), true), QesFileExcept);
  EXPECT_FALSE(Exists("a/f/g"));
}

}  // namespace
