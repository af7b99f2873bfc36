#include "QesUtils/QesFileIO.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "Platform/last_error.h"
#include "QesUtils/QesFileSys.h"
#include "QesUtils/QesWinUtils.h"
#include "tests/Platform/Accounts.h"
#include "tests/Platform/SharedDir.h"
#include "tests/Platform/TempDir.h"
#include "tests/Raised.h"

namespace {

std::vector<std::string> Entries(const std::string& dir) {
  QesPathList names;
  ListDirNames(dir + "/*", names);
  return std::vector<std::string>(names.begin(), names.end());
}

DWORD SysErrorOf(const std::function<void()>& f, std::string* arg = nullptr) {
  const QesExceptSys e = Raised<QesExceptSys>(f);
  if (arg && !e.GetArgs().empty()) *arg = e.GetArgs().At(0);
  return DWORD(e.GetCode());
}

TEST(QesFileIO, MissingFileInBothModes) {
  TempDir t;
  std::string text = "stale";
  EXPECT_FALSE(ReadFileToString(t / "missing", text, false));
  EXPECT_EQ("", text);
  std::string arg;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            SysErrorOf([&] { ReadFileToString(t / "missing", text, true); }, &arg));
  EXPECT_EQ(t / "missing", arg);
  QesBuf buf;
  EXPECT_FALSE(ReadFileToBuf(t / "missing", buf, false));
  {
    const QesFileExcept e = Raised<QesFileExcept>([&] { ReadFileToBuf("", buf, false); });
    EXPECT_EQ(705, e.GetCode());
  }
}

TEST(QesFileIO, RoundTripKeepsBytesAndStopsStringsAtNul) {
  TempDir t;
  std::string bytes("a\0b\0\xff", 5);
  QesBuf buf(bytes.data(), unsigned(bytes.size()));
  ASSERT_TRUE(WriteBufToFile(buf, t / "bin", true, false, false));
  std::string text;
  ASSERT_TRUE(ReadFileToString(t / "bin", text, true));
  EXPECT_EQ(bytes, text);
  QesBuf back;
  ASSERT_TRUE(ReadFileToBuf(t / "bin", back, true));
  EXPECT_EQ(buf, back);

  ASSERT_TRUE(WriteStringToFile(std::string("ab\0cd", 5), t / "str", true, false, false));
  EXPECT_EQ("ab", TempDir::Read(t / "str"));

  ASSERT_TRUE(WriteStringToFile("", t / "empty", true, false, false));
  ASSERT_TRUE(ReadFileToString(t / "empty", text, true));
  EXPECT_EQ("", text);
  EXPECT_TRUE(ReadFileToBuf(t / "empty", back, true));
  EXPECT_TRUE(back.IsEmpty());
  // Nothing but the three files: no replacement was left behind.
  EXPECT_EQ((std::vector<std::string>{".", "..", "bin", "empty", "str"}), Entries(t.Path()));
}

TEST(QesFileIO, ReadOnlyTargetsAndMissingDirectories) {
  TempDir t;
  std::string f = t.Write("ro.txt", "old");
  SetAttributes(f, kFileAttrReadOnly, true, true);
  EXPECT_FALSE(WriteStringToFile("new", f, false, false, false));
  std::string arg;
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            SysErrorOf([&] { WriteStringToFile("new", f, true, false, false); }, &arg));
  EXPECT_EQ(f, arg);
  EXPECT_EQ("old", TempDir::Read(f));
  EXPECT_TRUE(IsReadOnly(f));
  ASSERT_TRUE(WriteStringToFile("new", f, true, true, false));
  EXPECT_EQ("new", TempDir::Read(f));
  EXPECT_FALSE(IsReadOnly(f));

  std::string deep = t / "a/b/c.txt";
  EXPECT_FALSE(WriteStringToFile("x", deep, false, false, false));
  EXPECT_NE(0u, SysErrorOf([&] { WriteStringToFile("x", deep, true, false, false); }));
  EXPECT_FALSE(TempDir::Exists(t / "a"));
  ASSERT_TRUE(WriteStringToFile("x", deep, true, false, true));
  EXPECT_EQ("x", TempDir::Read(deep));
  // A new file gets the permissions any new file gets.
  mode_t mask = umask(022);
  umask(mask);
  struct stat st;
  ASSERT_EQ(0, stat(deep.c_str(), &st));
  EXPECT_EQ(0666u & ~mask, st.st_mode & 0777);

  std::string blocked = t.Write("file", "f");
  {
    const QesFileExcept e = Raised<QesFileExcept>(
        [&] { WriteStringToFile("x", blocked + "/sub/x.txt", true, false, true); });
    EXPECT_EQ(709, e.GetCode());
  }
}

TEST(QesFileIO, ReplacementKeepsModeAndLinks) {
  TempDir t;
  std::string f = t.Write("private", "old");
  ASSERT_EQ(0, chmod(f.c_str(), 0600));
  std::string link = t / "link";
  ASSERT_EQ(0, symlink(f.c_str(), link.c_str()));
  ASSERT_TRUE(WriteStringToFile("through the link", link, true, false, false));
  struct stat st;
  ASSERT_EQ(0, lstat(link.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("through the link", TempDir::Read(f));
  ASSERT_EQ(0, stat(f.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
}

// A file of two names is written where it stands, so that both read the
// new content: by either name and through a link, also a read-only one
// with clearReadOnly; without it a read-only one is refused, by any name.
TEST(QesFileIO, AFileOfSeveralNamesIsWrittenUnderEveryName) {
  TempDir t;
  const std::string one = t.Write("one", "old"), two = t / "two", link = t / "link";
  ASSERT_EQ(0, ::link(one.c_str(), two.c_str()));
  ASSERT_EQ(0, symlink(one.c_str(), link.c_str()));
  for (const std::string& path : {one, two, link}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(0, chmod(one.c_str(), 0444));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(WriteStringToFile("new", path, false, false, false));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ("old", TempDir::Read(one));
    EXPECT_TRUE(IsReadOnly(one));
    EXPECT_TRUE(WriteStringToFile("new " + path, path, true, true, false));
    EXPECT_EQ("new " + path, TempDir::Read(one));
    EXPECT_EQ("new " + path, TempDir::Read(two));
    EXPECT_FALSE(IsReadOnly(one));
    ASSERT_TRUE(WriteBufToFile(QesBuf("old", 3), path, true, false, false));
    EXPECT_EQ("old", TempDir::Read(two));
  }
  struct stat st;
  ASSERT_EQ(0, stat(one.c_str(), &st));
  EXPECT_EQ(2u, st.st_nlink);
  EXPECT_EQ((std::vector<std::string>{".", "..", "link", "one", "two"}), Entries(t.Path()));
}

// A directory takes no content, by its own name, with a trailing
// separator or through a link: access denied, as opening it for writing
// answers, and the directory stays as it was.
TEST(QesFileIO, WritingOntoADirectoryIsAccessDenied) {
  TempDir t;
  std::string dir = t.Mkdir("dir");
  std::string link = t / "link";
  ASSERT_EQ(0, symlink(dir.c_str(), link.c_str()));
  QesBuf buf("x", 1);
  for (const std::string& path : {dir, dir + "/", link}) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(WriteStringToFile("x", path, false, false, false)) << path;
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError()) << path;
    EXPECT_FALSE(WriteBufToFile(buf, path, false, true, true)) << path;
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError()) << path;
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              SysErrorOf([&] { WriteStringToFile("x", path, true, false, false); }))
        << path;
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              SysErrorOf([&] { WriteBufToFile(buf, path, true, false, true); }))
        << path;
  }
  EXPECT_EQ((std::vector<std::string>{".", ".."}), Entries(dir));
  EXPECT_EQ((std::vector<std::string>{".", "..", "dir", "link"}), Entries(t.Path()));
}

TEST(QesFileIO, FilesBeyondFourGigabytesAreRefused) {
  TempDir t;
  std::string big = t / "big";
  { std::ofstream(big) << ""; }
  if (truncate(big.c_str(), (4LL << 30) + 10) != 0) GTEST_SKIP() << "no sparse files here";
  QesBuf buf;
  EXPECT_FALSE(ReadFileToBuf(big, buf, false));
  EXPECT_EQ(ERROR_FILE_TOO_LARGE, SysErrorOf([&] { ReadFileToBuf(big, buf, true); }));
}

// A file of "old" at path, of owner:group and mode.
void OldFile(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
  unlink(path.c_str());
  std::ofstream(path) << "old";
  ASSERT_EQ(0, chown(path.c_str(), owner, group));
  ASSERT_EQ(0, chmod(path.c_str(), mode));
}

// The two whole-file writes of "new", by the error they give: 0, the last
// error, or the code raised, with the path it names (when given where).
struct WholeWrite {
  const char* what;
  DWORD (*write)(const std::string& path, std::string* where, bool clearReadOnly);
};

const WholeWrite kWholeWrites[] = {
    {"WriteStringToFile",
     [](const std::string& path, std::string*, bool clearReadOnly) {
       return WriteStringToFile("new", path, false, clearReadOnly, false) ? 0 : GetLastError();
     }},
    {"WriteBufToFile",
     [](const std::string& path, std::string* where, bool clearReadOnly) {
       try {
         WriteBufToFile(QesBuf("new", 3), path, true, clearReadOnly, false);
         return DWORD(0);
       } catch (const QesExceptSys& e) {
         if (where) *where = e.GetArgs().At(0);
         return DWORD(e.GetCode());
       }
     }},
};

// clearReadOnly acts on the file a link leads to as on the file by its own
// name: the attribute is lifted and the file written, and the link stays.
TEST(QesFileIO, AReadOnlyFileReachedThroughALinkIsWrittenAsByItsName) {
  TempDir t;
  const std::string file = t.Write("file", "old"), link = t / "link";
  ASSERT_EQ(0, symlink("file", link.c_str()));
  for (const WholeWrite& w : kWholeWrites) {
    SCOPED_TRACE(w.what);
    ASSERT_EQ(0, chmod(file.c_str(), 0444));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), w.write(link, nullptr, false));
    EXPECT_EQ("old", TempDir::Read(file));
    EXPECT_EQ(0u, w.write(link, nullptr, true));
    EXPECT_EQ("new", TempDir::Read(file));
    EXPECT_FALSE(IsReadOnly(file));
    EXPECT_EQ("file", FileShape::Of(link).content);
    ASSERT_TRUE(WriteStringToFile("old", file, true, false, false));
  }
}

// A reader of a file that a write in place (a file of two names) turns
// between a large content and a small one reads one of them whole, or,
// where it meets the write going on, fails as its locked read does.
TEST(QesFileIO, AReadWhileAWriteInPlaceGoesOnGetsOneContentWhole) {
  TempDir t;
  const std::string file = t / "file", second = t / "second", stop = t / "stop";
  const std::string large(300000, 'a'), small(30000, 'b');
  ASSERT_TRUE(WriteStringToFile(large, file, true, false, false));
  ASSERT_EQ(0, link(file.c_str(), second.c_str()));
  pid_t reader = fork();
  if (reader == 0) {
    int whole = 0;
    while (!TempDir::Exists(stop) || whole < 10) {
      std::string text;
      // The read waits for the write: it never fails.
      if (!ReadFileToString(file, text, false)) _exit(1);
      ++whole;
      if (!text.empty() && text != large && text != small) _exit(2);
    }
    _exit(0);
  }
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(WriteStringToFile(i % 2 ? large : small, second, true, false, false));
  std::ofstream(stop) << "";
  EXPECT_EQ(0, WaitProgram(reader));
  EXPECT_EQ(large, TempDir::Read(file));
}

// A file the group shares (owner:G 0664, in a directory without the setgid
// bit) stays the group's and its owner's whoever writes it: the owner, a
// member, root, and a user outside the group who may write it through the
// others' bits, who cannot give a new file the group and writes it where it
// stands.
TEST(QesFileIO, AFileTheGroupSharesStaysTheGroups) {
  TestAccounts accounts(2, 1);
  if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
  const Account root = {"root", 0, 0, {0}};
  const Account &owner = accounts.User(0), &member = accounts.User(1), &outsider = accounts.User(2);
  const gid_t group = accounts.Group();
  SharedDir dir(0, group, 0777);
  const std::string path = dir / "shared";
  struct Writer {
    const Account* who;
    mode_t mode;
  } writers[] = {{&owner, 0664}, {&member, 0664}, {&root, 0664}, {&outsider, 0666}};
  for (const WholeWrite& w : kWholeWrites) {
    for (const Writer& writer : writers) {
      SCOPED_TRACE(std::string(w.what) + " by " + writer.who->name);
      OldFile(path, owner.uid, group, writer.mode);
      EXPECT_EQ(0u, ResultAs(*writer.who, [&] { return w.write(path, nullptr, false); }));
      const FileShape shape = FileShape::Of(path);
      EXPECT_EQ("new", shape.content);
      EXPECT_EQ(owner.uid, shape.owner);
      EXPECT_EQ(group, shape.group);
      EXPECT_EQ(mode_t(S_IFREG | writer.mode), shape.mode);
      EXPECT_EQ(1u, TreeShape(dir.Path()).size());
    }
  }
}

// clearReadOnly lifts the attribute for the write and leaves it lifted only
// on a file that the write replaced: a write refused after the lift keeps
// it, as one onto a read-only directory is.
TEST(QesFileIO, ClearReadOnlyKeepsTheAttributeWhereNothingIsReplaced) {
  TempDir t;
  const std::string dir = t.Mkdir("dir");
  for (const WholeWrite& w : kWholeWrites) {
    SCOPED_TRACE(w.what);
    ASSERT_EQ(0, chmod(dir.c_str(), 0555));
    const auto before = TreeShape(t.Path());
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), w.write(dir, nullptr, true));
    EXPECT_EQ(before, TreeShape(t.Path()));
    EXPECT_TRUE(IsReadOnly(dir));
  }
  ASSERT_EQ(0, chmod(dir.c_str(), 0755));
}

// A read-only file the group shares, written with clearReadOnly by its
// owner: one outside the group, who cannot give a new file the group, writes
// it where it stands, a member replaces it; either way it stays the owner's
// and the group's and loses the attribute.
TEST(QesFileIO, ClearReadOnlyLiftsTheAttributeOfAFileWrittenWhereItStands) {
  TestAccounts accounts(1, 1);
  if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
  const Account &member = accounts.User(0), &outsider = accounts.User(1);
  const gid_t group = accounts.Group();
  SharedDir dir(0, group, 0777);
  const std::string path = dir / "shared";
  for (const WholeWrite& w : kWholeWrites) {
    for (const Account* owner : {&outsider, &member}) {
      SCOPED_TRACE(std::string(w.what) + " by " + owner->name);
      OldFile(path, owner->uid, group, 0444);
      EXPECT_EQ(0u, ResultAs(*owner, [&] { return w.write(path, nullptr, true); }));
      const FileShape shape = FileShape::Of(path);
      EXPECT_EQ("new", shape.content);
      EXPECT_EQ(owner->uid, shape.owner);
      EXPECT_EQ(group, shape.group);
      EXPECT_EQ(mode_t(S_IFREG | 0644), shape.mode);
    }
  }
}

// A link that another user planted in a sticky directory every user may
// write (as /tmp) is not written through: the write is refused, naming the
// link, as the system refuses to open through it, whatever the machine's
// own guard says, and nothing changes. The user's own link there, and
// another's link in a directory without the sticky bit, are written
// through as before.
TEST(QesFileIO, ALinkAnotherUserPlantedInAStickyDirectoryIsNotWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "links are planted by nobody, which root only may become";
  const Account nobody = Nobody();
  SharedDir sticky(0, 0, 01777), open(0, 0, 0777);
  TempDir mine;
  const std::string file = mine.Write("file", "root's"), planted = sticky / "planted";
  auto plant = [&](const std::string& name) {
    return ResultAs(nobody, [&] { return symlink(file.c_str(), name.c_str()) == 0 ? 0u : 1u; });
  };
  ASSERT_EQ(0u, plant(planted));
  const std::string chain = mine / "chain";
  ASSERT_EQ(0, symlink(planted.c_str(), chain.c_str()));
  auto shape = [&] {
    auto all = TreeShape(sticky.Path());
    for (const auto& e : TreeShape(mine.Path())) all["mine" + e.first] = e.second;
    return all;
  };
  for (const WholeWrite& w : kWholeWrites) {
    for (const std::string& path : {planted, chain}) {
      SCOPED_TRACE(std::string(w.what) + " to " + path);
      const auto before = shape();
      std::string where;  // what the raised error names
      EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), w.write(path, &where, false));
      if (!where.empty()) {
        EXPECT_EQ(planted, where);
      }
      EXPECT_EQ(before, shape());
    }
  }
  const std::string own = sticky / "own", elsewhere = open / "elsewhere";
  ASSERT_EQ(0, symlink(file.c_str(), own.c_str()));
  ASSERT_EQ(0u, plant(elsewhere));
  for (const WholeWrite& w : kWholeWrites) {
    for (const std::string& path : {own, elsewhere}) {
      SCOPED_TRACE(std::string(w.what) + " to " + path);
      ASSERT_TRUE(WriteStringToFile("old", file, true, false, false));
      EXPECT_EQ(0u, w.write(path, nullptr, false));
      EXPECT_EQ("new", TempDir::Read(file));
      EXPECT_EQ(file, FileShape::Of(path).content) << "the link stays a link";
    }
  }
}

}  // namespace
