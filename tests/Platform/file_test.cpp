#include "Platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/file_name.h"
#include "Platform/file_replace.h"
#include "Platform/last_error.h"
#include "tests/Platform/TempDir.h"

namespace {

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  return names;
}

TEST(PlatformFile, PositionedAndSequentialTransfers) {
  TempDir t;
  int fd;
  ASSERT_EQ(FileOpen(t / "f", kFileRead | kFileWrite | kFileCreate | kFileExclusive, 0600, &fd),
            0u);
  EXPECT_EQ(FileWriteAt(fd, "world", 5, 6), 0u);
  EXPECT_EQ(FileWriteAt(fd, "hello ", 6, 0), 0u);
  char buf[16] = {};
  size_t done = 0;
  EXPECT_EQ(FileReadAt(fd, buf, sizeof buf, 3, &done), 0u);
  EXPECT_EQ(std::string(buf, done), "lo world");
  FileStatus st;
  ASSERT_EQ(FileStat(fd, &st), 0u);
  EXPECT_EQ(st.kind, FileKind::kRegular);
  EXPECT_EQ(st.size, 11u);
  EXPECT_EQ(st.mode, 0600u);
  std::string all;
  EXPECT_EQ(FileRewind(fd), 0u);
  EXPECT_EQ(FileReadToEnd(fd, &all), 0u);
  EXPECT_EQ(all, "hello world");
  EXPECT_EQ(FileClose(fd), 0u);

  EXPECT_EQ(FileOpen(t / "f", kFileWrite | kFileCreate | kFileExclusive, 0600, &fd),
            DWORD(ERROR_FILE_EXISTS));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(FileOpen(t / "missing", kFileRead, 0, &fd), DWORD(ERROR_FILE_NOT_FOUND));

  // A pipe takes more than it holds at once only when its reader keeps up.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::string big(1 << 20, 'x');
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipeFds[0]);
    _exit(FileWrite(pipeFds[1], big.data(), big.size()) == 0 ? 0 : 1);
  }
  close(pipeFds[1]);
  std::string got;
  EXPECT_EQ(FileReadToEnd(pipeFds[0], &got), 0u);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got.size(), big.size());
}

TEST(PlatformFile, AFifoOpensWithoutWaitingForItsWriter) {
  TempDir t;
  std::string fifo = t / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fd;
  FileStatus st;
  ASSERT_EQ(PathStat(fifo, &st), 0u);
  EXPECT_EQ(st.kind, FileKind::kOther);
  ASSERT_EQ(FileOpen(fifo, kFileRead | kFileNoWait, 0, &fd), 0u);
  ASSERT_EQ(FileStat(fd, &st), 0u);
  EXPECT_EQ(st.kind, FileKind::kOther);
  FileClose(fd);
  ASSERT_EQ(PathStat(t.Path(), &st), 0u);
  EXPECT_EQ(st.kind, FileKind::kDirectory);
}

// A whole-file write that fails before its file takes the name (a failing
// disk, here a finish that says so) leaves the old file and no temporary;
// one into a name that another process made meanwhile does not replace it.
TEST(PlatformFile, AWholeFileWriteIsWholeOrNothing) {
  TempDir t;
  const std::string target = t.Write("target", "old");
  const NewContent half{"half", 4}, fresh{"new", 3};
  auto failing = [](int, bool) { return DWORD(ERROR_WRITE_FAULT); };
  WriteCleanup cleanup;
  NamedFile file;
  ASSERT_EQ(file.Open(target, kFileWrite | kFileRegularOnly, 0), 0u);
  {
    FileReplacement failed(cleanup);
    failed.SetFinish(failing);
    EXPECT_EQ(failed.Replace(file, half), DWORD(ERROR_WRITE_FAULT));
    EXPECT_FALSE(failed.InPlace());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT));
  }
  EXPECT_EQ(TempDir::Read(target), "old");
  EXPECT_EQ(Names(t.Path()), std::vector<std::string>{"target"});

  NamedFile place;
  ASSERT_EQ(place.Find(t / "made", 0), DWORD(ERROR_FILE_NOT_FOUND));
  t.Write("made", "theirs");
  FileReplacement replacement(cleanup);
  EXPECT_EQ(replacement.Create(place, fresh, 0640, true), DWORD(ERROR_FILE_EXISTS));
  EXPECT_EQ(TempDir::Read(t / "made"), "theirs");
  EXPECT_EQ(Names(t.Path()).size(), 2u);

  EXPECT_EQ(replacement.Replace(file, fresh), 0u);
  EXPECT_EQ(TempDir::Read(target), "new");
  ASSERT_EQ(place.Find(t / "fresh", 0), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(replacement.Create(place, fresh, 0600, true), 0u);
  EXPECT_EQ(TempDir::Read(t / "fresh"), "new");
  EXPECT_EQ(Names(t.Path()).size(), 3u);
}

// A file system with no room for a second copy of the file (here the
// twin's finish says so) has the file written where it stands, which needs
// no more room than the new content: the owner can still shrink a file on a
// full disk.
TEST(PlatformFile, AWriteWithNoRoomForATwinGoesInPlace) {
  TempDir t;
  const std::string target = t.Write("target", "the old, longer content");
  FileStatus before;
  ASSERT_EQ(PathStat(target, &before), 0u);
  WriteCleanup cleanup;
  NamedFile file;
  ASSERT_EQ(file.Open(target, kFileWrite | kFileRegularOnly, 0), 0u);
  FileReplacement replacement(cleanup);
  replacement.SetFinish(
      [](int, bool inPlace) { return inPlace ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_DISK_FULL); });
  EXPECT_EQ(replacement.Replace(file, NewContent{"new", 3}), 0u);
  EXPECT_TRUE(replacement.InPlace());
  EXPECT_EQ(TempDir::Read(target), "new");
  FileStatus after;
  ASSERT_EQ(PathStat(target, &after), 0u);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(Names(t.Path()), std::vector<std::string>{"target"});
}

}  // namespace
