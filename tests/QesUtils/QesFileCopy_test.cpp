#include "QesUtils/QesFileCopy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "Platform/last_error.h"
#include "QesUtils/QesWinUtils.h"
#include "tests/Platform/TempDir.h"
#include "tests/Raised.h"

namespace {

// The code of the QesFileExcept that f raises, its text in text.
int FileErrorOf(const std::function<void()>& f, std::string* text = nullptr) {
  const QesFileExcept e = Raised<QesFileExcept>(f);
  if (text) *text = e.what();
  return e.GetCode();
}

void MakeReadOnly(const std::string& path) { SetAttributes(path, kFileAttrReadOnly, true, true); }

// A link's own text; "" for what is no link.
std::string LinkText(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, size_t(n));
}

struct LinkEntry {
  std::string name;
  std::string text;
};

// Every kind of link a tree holds: to a file and to a directory, relative
// (also upwards, also to an ancestor) and absolute, and one that leads
// nowhere. The absolute ones lead to outside.
std::vector<LinkEntry> TreeLinks(const std::string& outside) {
  return {{"flink", "a"},
          {"dlink", "sub"},
          {"gone", "missing"},
          {"out", outside},
          {"sub/up", "../a"},
          {"sub/top", ".."},
          {"sub/secret", outside + "/secret"}};
}

void MakeLinkTree(const std::string& root, const std::vector<LinkEntry>& links) {
  std::filesystem::create_directories(root + "/sub");
  std::filesystem::create_directories(root + "/empty");
  std::ofstream(root + "/a") << "a";
  std::ofstream(root + "/sub/b") << "b";
  for (const LinkEntry& l : links)
    ASSERT_EQ(0, symlink(l.text.c_str(), (root + "/" + l.name).c_str())) << l.name;
}

void ExpectLinkTree(const std::string& root, const std::vector<LinkEntry>& links) {
  EXPECT_EQ("a", TempDir::Read(root + "/a"));
  EXPECT_EQ("b", TempDir::Read(root + "/sub/b"));
  EXPECT_TRUE(DirectoryExists(root + "/empty", false));
  for (const LinkEntry& l : links) EXPECT_EQ(l.text, LinkText(root + "/" + l.name)) << l.name;
}

TEST(QesFileCopy, RemoveFile) {
  TempDir t;
  EXPECT_TRUE(RemoveFile(t / "missing", false, true));
  std::string f = t.Write("ro", "x");
  MakeReadOnly(f);
  EXPECT_FALSE(RemoveFile(f, false, false));
  EXPECT_EQ(708, FileErrorOf([&] { RemoveFile(f, false, true); }));
  EXPECT_TRUE(TempDir::Exists(f));
  EXPECT_TRUE(RemoveFile(f, true, true));
  EXPECT_FALSE(TempDir::Exists(f));
}

// A removal that clears a read-only attribute and then cannot remove the
// entry, as its directory is read-only, leaves the attribute where it was:
// of a file, of the files of a directory, and of a directory tree.
TEST(QesFileCopy, ARemovalThatFailsKeepsTheReadOnlyAttribute) {
  TempDir t;
  const std::string parent = t.Mkdir("p"), dir = t.Mkdir("p/d");
  const std::string file = t.Write("p/d/f", "x");
  ASSERT_EQ(0, chmod(file.c_str(), 0444));
  ASSERT_EQ(0, chmod(dir.c_str(), 0555));
  EXPECT_FALSE(RemoveFile(file, true, false));
  EXPECT_TRUE(IsReadOnly(file));
  EXPECT_FALSE(DeleteFiles(dir, "*", true, false));
  EXPECT_TRUE(IsReadOnly(file));
  // The tree's entries go; the directory its parent keeps stays read-only.
  ASSERT_EQ(0, chmod(parent.c_str(), 0555));
  EXPECT_FALSE(RemoveDirTree(dir, true, true, false));
  EXPECT_FALSE(TempDir::Exists(file));
  EXPECT_TRUE(IsReadOnly(dir));
  ASSERT_EQ(0, chmod(parent.c_str(), 0755));
}

TEST(QesFileCopy, SingleFileModes) {
  TempDir t;
  std::string src = t.Write("a.txt", "new");
  std::string dst = t.Mkdir("dst");
  std::string target = t.Write("dst/a.txt", "old");
  EXPECT_FALSE(CopyFileToDir(src, dst, "", kIfExistsFail, true));
  EXPECT_FALSE(CopyFileToDir(src, dst, "", kIfExistsSkip, true));
  EXPECT_EQ("old", TempDir::Read(target));
  EXPECT_TRUE(CopyFileToDir(src, dst, "", kIfExistsReplace, true));
  EXPECT_EQ("new", TempDir::Read(target));
  EXPECT_EQ("new", TempDir::Read(src));

  t.Write("dst/a.txt", "old");
  MakeReadOnly(target);
  EXPECT_EQ(708, FileErrorOf([&] { CopyFileToDir(src, dst, "", kIfExistsReplace, false); }));
  EXPECT_EQ("old", TempDir::Read(target));
  EXPECT_TRUE(CopyFileToDir(src, dst, "", kIfExistsReplaceReadOnly, true));
  EXPECT_EQ("new", TempDir::Read(target));

  EXPECT_TRUE(CopyFileToDir(src, dst, "bak", kIfExistsFail, true));
  EXPECT_EQ("new", TempDir::Read(t / "dst/a.bak"));
  EXPECT_TRUE(CopyFileAs(src, dst + "/", "other.dat", kIfExistsFail, true));
  EXPECT_EQ("new", TempDir::Read(t / "dst/other.dat"));
  EXPECT_EQ(712, FileErrorOf([&] { CopyFileToDir(dst, t.Path(), "", kIfExistsReplace, true); }));
  EXPECT_EQ(705, FileErrorOf([&] { CopyFileToDir(t / "none", dst, "", kIfExistsReplace, true); }));

  EXPECT_FALSE(MoveFileToDir(src, dst, "", kIfExistsSkip, true));
  EXPECT_TRUE(TempDir::Exists(src));
  EXPECT_TRUE(MoveFileToDir(src, dst, "moved", kIfExistsSkip, true));
  EXPECT_FALSE(TempDir::Exists(src));
  EXPECT_EQ("new", TempDir::Read(t / "dst/a.moved"));

  std::string b = t.Write("b", "b");
  EXPECT_TRUE(MoveFileChecked(b, t / "dst/b2", kIfExistsFail, true));
  EXPECT_FALSE(MoveFileByMode(t / "dst/b2", t / "dst/other.dat", kIfExistsSkip, true));
  EXPECT_TRUE(MoveFileByMode(t / "dst/b2", t / "dst/other.dat", kIfExistsReplace, true));
  EXPECT_EQ("b", TempDir::Read(t / "dst/other.dat"));
  EXPECT_FALSE(MoveFileByMode(t / "none", t / "dst/x", kIfExistsReplace, false));
  EXPECT_THROW(MoveFileByMode(t / "none", t / "dst/x", kIfExistsReplace, true), QesExceptSys);
}

// A link moved over the file it leads to is that file moved onto itself,
// whichever move takes it there: the file keeps its content.
TEST(QesFileCopy, MovesOfALinkOverItsTargetLoseNothing) {
  struct Case {
    const char* what;
    std::function<bool(const TempDir& t)> move;  // src/f over dst/src/f
  };
  const Case cases[] = {
      {"MoveFileByMode",
       [](const TempDir& t) {
         return MoveFileByMode(t / "src/f", t / "dst/src/f", kIfExistsReplace, true);
       }},
      {"MoveFileChecked",
       [](const TempDir& t) {
         return MoveFileChecked(t / "src/f", t / "dst/src/f", kIfExistsReplaceReadOnly, true);
       }},
      {"MoveFileToDir",
       [](const TempDir& t) {
         return MoveFileToDir(t / "src/f", t / "dst/src", "", kIfExistsReplace, true);
       }},
      {"MoveFiles",
       [](const TempDir& t) {
         return MoveFiles(t / "src", t / "dst/src", "*", "", kIfExistsReplace, false);
       }},
      {"MoveDirectory",
       [](const TempDir& t) {
         return MoveDirectory(t / "src", t / "dst", true, kIfExistsReplace);
       }},
  };
  for (const Case& c : cases) {
    TempDir t;
    std::string target = t.Write("dst/src/f", "keep");
    t.Mkdir("src");
    ASSERT_EQ(0, symlink("../dst/src/f", (t / "src/f").c_str()));
    EXPECT_TRUE(c.move(t)) << c.what;
    EXPECT_EQ("keep", TempDir::Read(target)) << c.what;
    EXPECT_EQ("keep", TempDir::Read(t / "src/f")) << c.what;
  }
}

TEST(QesFileCopy, SpaceChecks) {
  TempDir t;
  std::string dst = t.Mkdir("dst");
  EXPECT_EQ(705, FileErrorOf([&] { CheckSpaceForCopy(t / "none", dst + "/"); }));
  std::string ro = t.Mkdir("ro");
  MakeReadOnly(ro);
  std::string small = t.Write("small", "s");
  EXPECT_EQ(707, FileErrorOf([&] { CheckSpaceForCopy(small, ro + "/"); }));
  EXPECT_NO_THROW(CheckSpaceForCopy(small, dst + "/"));

  // A sparse file larger than the free space: no copy fits, a rename does.
  std::string big = t / "big";
  std::ofstream(big) << "";
  uint64_t free = GetFreeSpace(dst).ToUInt64();
  if (truncate(big.c_str(), off_t(free + (1ULL << 30))) != 0)
    GTEST_SKIP() << "no sparse files here";
  std::string text;
  EXPECT_EQ(706, FileErrorOf([&] { CopyFileToDir(big, dst, "", kIfExistsFail, true); }, &text));
  EXPECT_NE(std::string::npos, text.find(dst + "/")) << text;
  EXPECT_NE(std::string::npos, text.find(FormatSizeText(qeLongLong(free + (1ULL << 30))))) << text;
  EXPECT_FALSE(TempDir::Exists(dst + "/big"));
  // The files below the top level count for a recursive directory copy.
  std::string tree = t.Mkdir("tree");
  ASSERT_EQ(0, rename(big.c_str(), t.Mkdir("tree/sub").append("/big").c_str()));
  EXPECT_EQ(706, FileErrorOf([&] { CopyDirectory(tree, dst, true, kIfExistsFail); }));
  EXPECT_FALSE(TempDir::Exists(dst + "/tree"));
  EXPECT_TRUE(CopyDirectory(tree, dst, false, kIfExistsFail));
  // A move within the file system needs no room.
  EXPECT_TRUE(MoveFileToDir(t / "tree/sub/big", dst, "", kIfExistsFail, true));
  EXPECT_TRUE(TempDir::Exists(dst + "/big"));

  // Onto another file system a move is a copy and needs the room.
  TempDir other("/dev/shm", TempDir::kMayFail);
  if (other.Path().empty() || IsSameVolume(t.Path(), other.Path())) return;
  uint64_t otherFree = GetFreeSpace(other.Path()).ToUInt64();
  std::string huge = t / "huge";
  std::ofstream(huge) << "";
  if (truncate(huge.c_str(), off_t(otherFree + (1ULL << 30))) != 0) return;
  EXPECT_EQ(706, FileErrorOf([&] { MoveFileToDir(huge, other.Path(), "", kIfExistsFail, true); }));
  EXPECT_TRUE(TempDir::Exists(huge));
}

TEST(QesFileCopy, FailedReplacementKeepsTheTarget) {
  TempDir t;
  std::string dst = t.Mkdir("dst");
  std::string target = t.Write("dst/pipe", "old");
  std::string pipe = t / "pipe";
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  EXPECT_FALSE(CopyFileToDir(pipe, dst, "", kIfExistsReplace, false));
  EXPECT_EQ("old", TempDir::Read(target));
  EXPECT_FALSE(CopyFiles(t.Path(), dst, "pipe", "", kIfExistsReplaceReadOnly, false));
  EXPECT_EQ("old", TempDir::Read(target));
  EXPECT_EQ(2u + 1, [&] {
    QesPathList names;
    ListDirNames(dst + "/*", names);
    return names.size();
  }());
}

TEST(QesFileCopy, MaskCopyModeZeroLooksWhereFilesLand) {
  TempDir t;
  std::string src = t.Mkdir("src");
  t.Write("src/a.txt", "a");
  t.Write("src/sub/x.txt", "x");
  std::string dst = t.Mkdir("dst");
  // A name in the target's top level that only a subdirectory's file has.
  t.Write("dst/x.txt", "unrelated");
  ASSERT_TRUE(CopyFiles(src + "/", dst, "*.txt", "", kIfExistsFail, true));
  EXPECT_EQ("x", TempDir::Read(t / "dst/sub/x.txt"));
  EXPECT_EQ("unrelated", TempDir::Read(t / "dst/x.txt"));

  std::string dst2 = t.Mkdir("dst2");
  t.Write("dst2/sub/x.txt", "old");
  std::string text;
  EXPECT_EQ(704,
            FileErrorOf([&] { CopyFiles(src + "/", dst2, "*", "", kIfExistsFail, true); }, &text));
  EXPECT_NE(std::string::npos, text.find(t / "dst2/sub/x.txt")) << text;
  EXPECT_FALSE(TempDir::Exists(t / "dst2/a.txt"));

  // Without a trailing separator the source's own name comes in between.
  std::string dst3 = t.Mkdir("dst3");
  ASSERT_TRUE(CopyFiles(src, dst3, "*", "", kIfExistsFail, true));
  EXPECT_EQ("x", TempDir::Read(t / "dst3/src/sub/x.txt"));
  EXPECT_EQ("a", TempDir::Read(t / "dst3/src/a.txt"));

  EXPECT_FALSE(CopyFiles(src, dst3, "*.none", "", kIfExistsFail, true));
  ASSERT_TRUE(CopyFiles(src, dst3, "*.txt", "old", kIfExistsSkip, false));
  EXPECT_EQ("a", TempDir::Read(t / "dst3/a.old"));
}

TEST(QesFileCopy, MaskTransfersRefuseTwoSourcesForOneTarget) {
  for (int mode : {kIfExistsFail, kIfExistsSkip, kIfExistsReplace, kIfExistsReplaceReadOnly}) {
    for (bool move : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (move ? " move" : " copy"));
      TempDir t;
      std::string src = t.Mkdir("src");
      t.Write("src/a.doc", "doc");
      t.Write("src/a.txt", "txt");
      t.Write("src/b.txt", "b");
      std::string dst = t.Mkdir("dst");
      std::string text;
      int code = FileErrorOf(
          [&] {
            if (move)
              MoveFiles(src, dst, "*", "bak", mode, false);
            else
              CopyFiles(src, dst, "*", "bak", mode, false);
          },
          &text);
      EXPECT_EQ(704, code);
      EXPECT_NE(std::string::npos, text.find(t / "dst/a.bak")) << text;
      EXPECT_FALSE(TempDir::Exists(t / "dst/a.bak"));
      EXPECT_FALSE(TempDir::Exists(t / "dst/b.bak"));
      EXPECT_EQ("doc", TempDir::Read(t / "src/a.doc"));
      EXPECT_EQ("txt", TempDir::Read(t / "src/a.txt"));
    }
  }
}

TEST(QesFileCopy, MaskTransfersReportAnyFailure) {
  TempDir t;
  std::string src = t.Mkdir("src");
  t.Write("src/a.txt", "a");
  t.Write("src/b.txt", "b");
  std::string dst = t.Mkdir("dst");
  t.Mkdir("dst/a.txt");  // cannot be replaced by a file
  EXPECT_FALSE(CopyFiles(src, dst, "*", "", kIfExistsReplace, false));
  EXPECT_EQ("b", TempDir::Read(t / "dst/b.txt"));
  // Skipping is no failure.
  EXPECT_TRUE(CopyFiles(src, dst, "*", "", kIfExistsSkip, false));

  std::string msrc = t.Mkdir("msrc");
  t.Write("msrc/a.txt", "a");
  t.Write("msrc/sub/x.txt", "x");
  std::string mdst = t.Mkdir("mdst");
  MakeReadOnly(t.Mkdir("mdst/sub"));
  EXPECT_FALSE(MoveFiles(msrc + "/", mdst, "*", "", kIfExistsFail, true));
  EXPECT_EQ("a", TempDir::Read(t / "mdst/a.txt"));
  EXPECT_FALSE(TempDir::Exists(t / "msrc/a.txt"));
  EXPECT_EQ("x", TempDir::Read(t / "msrc/sub/x.txt"));

  std::string rsrc = t.Mkdir("rsrc");
  t.Write("rsrc/a.txt", "new");
  std::string rdst = t.Mkdir("rdst");
  MakeReadOnly(t.Write("rdst/a.txt", "old"));
  EXPECT_EQ(708, FileErrorOf([&] { MoveFiles(rsrc, rdst, "*", "", kIfExistsReplace, false); }));
  EXPECT_EQ("old", TempDir::Read(t / "rdst/a.txt"));
  EXPECT_TRUE(MoveFiles(rsrc, rdst, "*", "", kIfExistsReplaceReadOnly, false));
  EXPECT_EQ("new", TempDir::Read(t / "rdst/a.txt"));
}

TEST(QesFileCopy, DeleteFilesStopsAtReadOnlyAndNeverFollowsLinks) {
  TempDir t;
  TempDir outside;
  std::string kept = outside.Write("keep.txt", "keep");
  std::string d = t.Mkdir("d");
  t.Write("d/a.txt", "a");
  MakeReadOnly(t.Write("d/b.txt", "b"));
  t.Write("d/c.txt", "c");
  EXPECT_EQ(708, FileErrorOf([&] { DeleteFiles(d, "*.txt", false, false); }));
  EXPECT_FALSE(TempDir::Exists(t / "d/a.txt"));
  EXPECT_TRUE(TempDir::Exists(t / "d/b.txt"));
  EXPECT_TRUE(TempDir::Exists(t / "d/c.txt"));
  EXPECT_TRUE(DeleteFiles(d, "*.txt", true, false));
  EXPECT_FALSE(TempDir::Exists(t / "d/b.txt"));

  t.Write("d/sub/x", "x");
  MakeReadOnly(t / "d/sub");
  ASSERT_EQ(0, symlink(outside.Path().c_str(), (t / "d/out").c_str()));
  EXPECT_TRUE(DeleteFiles(d, "*", false, false));  // directories stay without recursive
  EXPECT_TRUE(TempDir::Exists(t / "d/sub/x"));
  EXPECT_FALSE(TempDir::Exists(t / "d/out"));
  ASSERT_EQ(0, symlink(outside.Path().c_str(), (t / "d/sub2").c_str()));
  EXPECT_TRUE(DeleteFiles(d, "*", true, true));
  EXPECT_FALSE(TempDir::Exists(t / "d/sub"));
  EXPECT_FALSE(TempDir::Exists(t / "d/sub2"));
  EXPECT_EQ("keep", TempDir::Read(kept));
  EXPECT_TRUE(DeleteFiles(d, "*", false, true));
  EXPECT_EQ(705, FileErrorOf([&] { DeleteFiles(t / "none", "*", false, false); }));
}

TEST(QesFileCopy, RemoveDirTree) {
  TempDir t;
  TempDir outside;
  std::string kept = outside.Write("keep.txt", "keep");
  std::string d = t.Write("d/sub/x", "x");
  ASSERT_EQ(0, symlink(outside.Path().c_str(), (t / "d/sub/out").c_str()));
  EXPECT_EQ(710, FileErrorOf([&] { RemoveDirTree(t / "d", false, false, true); }));
  EXPECT_FALSE(RemoveDirTree(t / "d", false, false, false));
  EXPECT_TRUE(TempDir::Exists(d));
  MakeReadOnly(d);
  MakeReadOnly(t / "d/sub");
  MakeReadOnly(t / "d");
  EXPECT_EQ(708, FileErrorOf([&] { RemoveDirTree(t / "d/", true, false, true); }));
  EXPECT_TRUE(RemoveDirTree(t / "d/", true, true, true));
  EXPECT_FALSE(TempDir::Exists(t / "d"));
  EXPECT_EQ("keep", TempDir::Read(kept));
  EXPECT_EQ(705, FileErrorOf([&] { RemoveDirTree(t / "d", true, true, true); }));

  // A link named as the directory goes itself; its target stays whole.
  ASSERT_EQ(0, symlink(outside.Path().c_str(), (t / "l").c_str()));
  EXPECT_TRUE(RemoveDirTree(t / "l", true, true, true));
  EXPECT_FALSE(TempDir::Exists(t / "l"));
  EXPECT_EQ("keep", TempDir::Read(kept));
}

TEST(QesFileCopy, MoveDirectoryWholeAndMerged) {
  TempDir t;
  t.Write("src/a", "a");
  t.Write("src/sub/b", "b");
  t.Mkdir("src/empty");
  std::string dst = t.Mkdir("dst");
  ASSERT_TRUE(MoveDirectory(t / "src", dst, true, kIfExistsFail));
  EXPECT_EQ("b", TempDir::Read(t / "dst/src/sub/b"));
  EXPECT_TRUE(TempDir::Exists(t / "dst/src/empty"));
  EXPECT_FALSE(TempDir::Exists(t / "src"));

  // Into an existing target: a skipped file stays in the source.
  t.Write("src/a", "new a");
  t.Write("src/sub/b", "new b");
  t.Write("src/sub/c", "c");
  t.Mkdir("src/empty2");
  ASSERT_TRUE(MoveDirectory(t / "src/", dst + "/", true, kIfExistsSkip));
  EXPECT_EQ("a", TempDir::Read(t / "dst/src/a"));
  EXPECT_EQ("c", TempDir::Read(t / "dst/src/sub/c"));
  EXPECT_TRUE(TempDir::Exists(t / "dst/src/empty2"));
  EXPECT_EQ("new a", TempDir::Read(t / "src/a"));
  EXPECT_EQ("new b", TempDir::Read(t / "src/sub/b"));
  EXPECT_FALSE(TempDir::Exists(t / "src/sub/c"));
  EXPECT_FALSE(TempDir::Exists(t / "src/empty2"));

  // One file that cannot be moved: false, and the source keeps it.
  MakeReadOnly(t / "dst/src/sub");
  EXPECT_FALSE(MoveDirectory(t / "src", dst, true, kIfExistsReplace));
  EXPECT_EQ("new a", TempDir::Read(t / "dst/src/a"));
  EXPECT_EQ("new b", TempDir::Read(t / "src/sub/b"));

  // Without recursive the subdirectories stay where they are.
  t.Write("flat/top", "t");
  t.Write("flat/sub/deep", "d");
  ASSERT_TRUE(MoveDirectory(t / "flat", dst, false, kIfExistsFail));
  EXPECT_EQ("t", TempDir::Read(t / "dst/flat/top"));
  EXPECT_EQ("d", TempDir::Read(t / "flat/sub/deep"));
  EXPECT_FALSE(TempDir::Exists(t / "flat/top"));
}

TEST(QesFileCopy, DirectoriesNeverGoIntoTheirOwnSubtree) {
  TempDir t;
  t.Write("src/a", "a");
  std::string inner = t.Mkdir("src/inner");
  EXPECT_EQ(714, FileErrorOf([&] { MoveDirectory(t / "src", inner, true, kIfExistsFail); }));
  EXPECT_EQ(714, FileErrorOf([&] { CopyDirectory(t / "src", inner, true, kIfExistsFail); }));
  EXPECT_EQ(714, FileErrorOf([&] { MoveDirectory(t / "src", t.Path(), true, kIfExistsSkip); }));
  // Also when the target reaches the subtree through a link.
  ASSERT_EQ(0, symlink(inner.c_str(), (t / "way").c_str()));
  EXPECT_EQ(714, FileErrorOf([&] { MoveDirectory(t / "src", t / "way", true, kIfExistsFail); }));
  EXPECT_EQ("a", TempDir::Read(t / "src/a"));
  EXPECT_FALSE(TempDir::Exists(inner + "/src"));

  EXPECT_EQ(711, FileErrorOf([&] { CopyDirectory(t / "src/a", t.Path(), true, kIfExistsFail); }));
  EXPECT_EQ(711, FileErrorOf([&] { CopyDirectory(t / "way", t.Mkdir("x"), true, kIfExistsFail); }));
  EXPECT_EQ(705, FileErrorOf([&] { CopyDirectory(t / "none", t.Path(), true, kIfExistsFail); }));
}

TEST(QesFileCopy, CopyDirectoryKeepsTheTreeAndLinks) {
  TempDir t;
  TempDir outside;
  outside.Write("secret", "s");
  t.Write("src/a", "a");
  t.Write("src/sub/b", "b");
  t.Mkdir("src/empty");
  ASSERT_EQ(0, symlink("a", (t / "src/alink").c_str()));
  ASSERT_EQ(0, symlink(outside.Path().c_str(), (t / "src/out").c_str()));
  std::string dst = t.Mkdir("dst");
  ASSERT_TRUE(CopyDirectory(t / "src", dst, true, kIfExistsFail));
  EXPECT_EQ("b", TempDir::Read(t / "dst/src/sub/b"));
  EXPECT_TRUE(TempDir::Exists(t / "dst/src/empty"));
  EXPECT_EQ(int(kFileAttrLink), GetAttributes(t / "dst/src/alink", true));
  // The link to a directory is copied as a link, never entered.
  EXPECT_EQ(outside.Path(), LinkText(t / "dst/src/out"));
  EXPECT_EQ("a", TempDir::Read(t / "src/a"));
  // A second copy with mode 0 finds the first.
  EXPECT_EQ(704, FileErrorOf([&] { CopyDirectory(t / "src", dst, true, kIfExistsFail); }));
  ASSERT_TRUE(CopyDirectory(t / "src", dst, false, kIfExistsReplace));
  ASSERT_TRUE(CopyDirectory(t / "src/empty", dst, true, kIfExistsFail));
}

// A whole directory arrives with all its links, each with its own text, on
// one file system and onto another; a move leaves no source behind.
void ExpectDirectoryTransfersKeepLinks(const TempDir& from, const TempDir& to) {
  enum Target { kNew, kEmpty, kEarlierCopy };  // dst/src before the transfer
  struct Case {
    const char* what;
    bool move;
    int mode;
    Target target;
  };
  const Case cases[] = {
      {"copy", false, kIfExistsFail, kNew},
      {"copy over an earlier copy", false, kIfExistsReplace, kEarlierCopy},
      {"move", true, kIfExistsFail, kNew},
      {"move into an existing directory", true, kIfExistsFail, kEmpty},
      {"move over an earlier copy", true, kIfExistsReplaceReadOnly, kEarlierCopy},
  };
  std::string outside = from.Write("outside/secret", "s");
  outside.erase(outside.rfind('/'));
  const std::vector<LinkEntry> links = TreeLinks(outside);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string src = from / "src", dst = to.Mkdir("dst"), copy = dst + "/src";
    MakeLinkTree(src, links);
    if (c.target == kEmpty) to.Mkdir("dst/src");
    if (c.target == kEarlierCopy) {
      MakeLinkTree(copy, links);
      std::ofstream(copy + "/a") << "old a";
    }
    bool done =
        c.move ? MoveDirectory(src, dst, true, c.mode) : CopyDirectory(src, dst, true, c.mode);
    EXPECT_TRUE(done);
    ExpectLinkTree(copy, links);
    if (c.move)
      EXPECT_FALSE(TempDir::Exists(src));
    else
      ExpectLinkTree(src, links);
    EXPECT_EQ("s", TempDir::Read(outside + "/secret"));
    std::filesystem::remove_all(src);
    std::filesystem::remove_all(dst);
  }
}

TEST(QesFileCopy, DirectoryTransfersKeepEveryLink) {
  TempDir t;
  ExpectDirectoryTransfersKeepLinks(t, t);
}

TEST(QesFileCopy, DirectoryTransfersKeepEveryLinkAcrossFileSystems) {
  TempDir t;
  TempDir other("/dev/shm", TempDir::kMayFail);
  if (other.Path().empty() || IsSameVolume(t.Path(), other.Path()))
    GTEST_SKIP() << "no second file system here: /dev/shm is missing or on the test's own";
  ExpectDirectoryTransfersKeepLinks(t, other);
}

// A move that cannot take everything says so, and what it did not take
// stays in the source.
TEST(QesFileCopy, MoveDirectoryThatLeavesAnythingFails) {
  TempDir t;
  std::string outside = t.Write("outside/secret", "s");
  outside.erase(outside.rfind('/'));
  const std::vector<LinkEntry> links = TreeLinks(outside);

  // A directory in the place of a link cannot be replaced by it.
  MakeLinkTree(t / "src", links);
  t.Write("dst/src/dlink/kept", "k");
  EXPECT_EQ(708, FileErrorOf([&] { MoveDirectory(t / "src", t / "dst", true, kIfExistsReplace); }));
  EXPECT_EQ("sub", LinkText(t / "src/dlink"));
  EXPECT_EQ("k", TempDir::Read(t / "dst/src/dlink/kept"));
  for (const LinkEntry& l : links)
    EXPECT_TRUE(LinkText(t / ("src/" + l.name)) == l.text ||
                LinkText(t / ("dst/src/" + l.name)) == l.text)
        << l.name;

  // A source directory that cannot be removed once emptied.
  std::string parent = t.Mkdir("p");
  MakeLinkTree(parent + "/src", links);
  std::string dst = t.Mkdir("dst2");
  MakeReadOnly(parent);
  EXPECT_FALSE(MoveDirectory(parent + "/src", dst, true, kIfExistsFail));
  ExpectLinkTree(dst + "/src", links);
  EXPECT_TRUE(TempDir::Exists(parent + "/src"));
}

// A transfer that puts src/f over dst/src/f, each way there is, with the
// mode.
struct FileTransfer {
  const char* what;
  std::function<bool(const TempDir& t)> run;
};

std::vector<FileTransfer> TransfersOfOneFile(int mode) {
  return {
      {"MoveDirectory",
       [mode](const TempDir& t) { return MoveDirectory(t / "src", t / "dst", true, mode); }},
      {"CopyDirectory",
       [mode](const TempDir& t) { return CopyDirectory(t / "src", t / "dst", true, mode); }},
      {"MoveFiles",
       [mode](const TempDir& t) {
         return MoveFiles(t / "src", t / "dst/src", "*", "", mode, false);
       }},
      {"CopyFiles",
       [mode](const TempDir& t) {
         return CopyFiles(t / "src", t / "dst/src", "*", "", mode, false);
       }},
      {"MoveFileByMode",
       [mode](const TempDir& t) {
         return MoveFileByMode(t / "src/f", t / "dst/src/f", mode, false);
       }},
      {"MoveFileToDir",
       [mode](const TempDir& t) {
         return MoveFileToDir(t / "src/f", t / "dst/src", "", mode, false);
       }},
      {"CopyFileToDir",
       [mode](const TempDir& t) {
         return CopyFileToDir(t / "src/f", t / "dst/src", "", mode, false);
       }},
      {"CopyFileAs",
       [mode](const TempDir& t) {
         return CopyFileAs(t / "src/f", t / "dst/src", "f", mode, false);
       }},
  };
}

// The system follows 40 links in one path. A longer chain may lead to the
// very file it would replace, so it is refused there, and the file keeps
// its content.
TEST(QesFileCopy, ALinkChainTooLongToFollowNeverReplacesAFile) {
  const std::vector<FileTransfer> transfers = TransfersOfOneFile(kIfExistsReplace);
  for (int links : {40, 41}) {
    for (const FileTransfer& x : transfers) {
      SCOPED_TRACE(std::string(x.what) + " through " + std::to_string(links) + " links");
      TempDir t;
      std::string target = t.Write("dst/src/f", "keep");
      t.Mkdir("src");
      t.Mkdir("chain");
      ASSERT_EQ(0, symlink("../chain/l2", (t / "src/f").c_str()));
      for (int i = 2; i <= links; ++i) {
        std::string next = i < links ? "l" + std::to_string(i + 1) : "../dst/src/f";
        ASSERT_EQ(0, symlink(next.c_str(), (t / ("chain/l" + std::to_string(i))).c_str()));
      }
      // Within the limit the link is the file under another name; beyond it
      // the transfer fails.
      EXPECT_EQ(links <= 40, x.run(t));
      struct stat st;
      ASSERT_EQ(0, lstat(target.c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ("keep", TempDir::Read(target));
      EXPECT_EQ("../chain/l2", LinkText(t / "src/f"));
    }
  }
}

// Mode 3 clears a target's read-only attribute only for a file that it
// replaces: where the transfer fails on the entry (a loop of links, or a
// chain longer than the system follows), or finds it to be the target
// itself (a link that leads there), the target keeps the attribute.
TEST(QesFileCopy, ModeThreeClearsReadOnlyOnlyWhereAFileIsReplaced) {
  const std::vector<FileTransfer> transfers = TransfersOfOneFile(kIfExistsReplaceReadOnly);
  struct Source {
    const char* what;
    int links;  // src/f -> chain/l2 -> ... -> dst/src/f; 0: a file, -1: a loop
    bool replaced;
    bool done;
  } sources[] = {
      {"a file", 0, true, true},
      {"a loop of links", -1, false, false},
      {"41 links", 41, false, false},
      {"40 links to the target", 40, false, true},
  };
  for (const Source& source : sources) {
    for (const FileTransfer& x : transfers) {
      SCOPED_TRACE(std::string(x.what) + " of " + source.what);
      TempDir t;
      std::string target = t.Write("dst/src/f", "keep");
      MakeReadOnly(target);
      t.Mkdir("chain");
      if (source.links == 0) {
        t.Write("src/f", "new");
      } else {
        t.Mkdir("src");
        ASSERT_EQ(0, symlink(source.links < 0 ? "f" : "../chain/l2", (t / "src/f").c_str()));
      }
      for (int i = 2; i <= source.links; ++i) {
        std::string next = i < source.links ? "l" + std::to_string(i + 1) : "../dst/src/f";
        ASSERT_EQ(0, symlink(next.c_str(), (t / ("chain/l" + std::to_string(i))).c_str()));
      }
      EXPECT_EQ(source.done, x.run(t));
      EXPECT_EQ(source.replaced ? "new" : "keep", TempDir::Read(target));
      EXPECT_EQ(!source.replaced, IsReadOnly(target));
    }
  }
}

// A transfer that fails on a source it cannot follow (a loop of links over
// a file it would replace) says so by its last error: the code of the step
// that failed, whatever came after it.
TEST(QesFileCopy, AFailedTransferLeavesTheCodeOfWhatFailed) {
  for (int mode : {kIfExistsReplace, kIfExistsReplaceReadOnly}) {
    for (const FileTransfer& x : TransfersOfOneFile(mode)) {
      SCOPED_TRACE(std::string(x.what) + " in mode " + std::to_string(mode));
      TempDir t;
      t.Write("dst/src/f", "keep");
      t.Write("src/g", "moved");
      ASSERT_EQ(0, symlink("f", (t / "src/f").c_str()));
      SetLastError(ERROR_SUCCESS);
      EXPECT_FALSE(x.run(t));
      EXPECT_EQ(DWORD(ERROR_BAD_PATHNAME), GetLastError());
      EXPECT_EQ("keep", TempDir::Read(t / "dst/src/f"));
    }
  }
}

// How a transfer ended: its result, or the code and first argument of the
// QesFileExcept it raised (code 0 when none).
struct Outcome {
  bool done = false;
  int code = 0;
  std::string arg;
};

Outcome OutcomeOf(const std::function<bool()>& f) {
  Outcome o;
  try {
    o.done = f();
  } catch (const QesFileExcept& e) {
    o.code = e.GetCode();
    if (!e.GetArgs().empty()) o.arg = e.GetArgs().front();
  }
  return o;
}

bool IsRealDir(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a tree holds, by path below root: a file's content, a link's text,
// or a directory. Links are never entered.
std::map<std::string, std::string> TreeImage(const std::string& root) {
  std::map<std::string, std::string> image;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string path = it->path().string();
    std::string rel = path.substr(root.size());
    if (it->is_symlink(ec))
      image[rel] = "link " + LinkText(path);
    else if (it->is_directory(ec))
      image[rel] = "dir";
    else
      image[rel] = "file " + TempDir::Read(path);
  }
  return image;
}

// A link inside the target is taken as the link it is, wherever it stands
// and wherever it leads: replaced by the directory that the tree needs there
// in the modes that replace, the transfer refused before anything moves in
// the modes that keep what exists. Nothing outside the source and the target
// changes, and success means that the tree is in the target.
TEST(QesFileCopy, TransfersNeverWriteThroughALinkInTheTarget) {
  struct Shape {
    const char* what;
    const char* link;  // below the scratch directory
    const char* leadsTo;
    bool wholeOnly;  // only a whole directory takes its empty subdirectories
  };
  const Shape shapes[] = {
      {"the new directory itself", "dst/src", "out/od", false},
      {"the new directory, back to the source", "dst/src", "src", false},
      {"a subdirectory", "dst/src/d", "out/od", false},
      {"a subdirectory two levels down", "dst/src/d/e", "out/od", false},
      {"a link to a file", "dst/src/d", "out/file", false},
      {"a link leading nowhere", "dst/src/d", "out/missing", false},
      {"a link back into the source", "dst/src/d", "src/d", false},
      {"an empty subdirectory", "dst/src/empty", "out/od", true},
  };
  struct Transfer {
    const char* what;
    bool move;
    bool whole;
    std::function<bool(const TempDir& t, int mode)> run;  // src into dst/src
  };
  const Transfer transfers[] = {
      {"CopyDirectory", false, true,
       [](const TempDir& t, int mode) { return CopyDirectory(t / "src", t / "dst", true, mode); }},
      {"MoveDirectory", true, true,
       [](const TempDir& t, int mode) { return MoveDirectory(t / "src", t / "dst", true, mode); }},
      {"CopyFiles", false, false,
       [](const TempDir& t, int mode) {
         return CopyFiles(t / "src", t / "dst", "*", "", mode, true);
       }},
      {"MoveFiles", true, false,
       [](const TempDir& t, int mode) {
         return MoveFiles(t / "src", t / "dst", "*", "", mode, true);
       }},
  };
  const std::map<std::string, std::string> files = {{"a", "a"}, {"d/x", "x"}, {"d/e/y", "y"}};
  for (const Shape& shape : shapes) {
    for (const Transfer& x : transfers) {
      if (shape.wholeOnly && !x.whole) continue;
      for (int mode : {kIfExistsFail, kIfExistsSkip, kIfExistsReplace, kIfExistsReplaceReadOnly}) {
        SCOPED_TRACE(std::string(x.what) + " mode " + std::to_string(mode) + ", link at " +
                     shape.what);
        TempDir t;
        for (const auto& f : files) t.Write("src/" + f.first, f.second);
        t.Mkdir("src/empty");
        t.Write("out/od/x", "outside x");
        t.Write("out/od/y", "outside y");
        t.Write("out/file", "outside file");
        std::string link = t / shape.link;
        std::filesystem::create_directories(std::filesystem::path(link).parent_path());
        ASSERT_EQ(0, symlink((t / shape.leadsTo).c_str(), link.c_str()));
        const auto outside = TreeImage(t / "out");
        const auto source = TreeImage(t / "src");
        const auto target = TreeImage(t / "dst");

        const Outcome o = OutcomeOf([&] { return x.run(t, mode); });
        if (mode == kIfExistsFail || mode == kIfExistsSkip) {
          EXPECT_EQ(704, o.code);
          EXPECT_EQ(link, o.arg);
          EXPECT_EQ(t / shape.leadsTo, LinkText(link));
          EXPECT_EQ(source, TreeImage(t / "src"));
          EXPECT_EQ(target, TreeImage(t / "dst"));
        } else {
          EXPECT_EQ(0, o.code);
          EXPECT_TRUE(o.done);
          EXPECT_TRUE(IsRealDir(link));
          if (x.whole) {
            EXPECT_TRUE(IsRealDir(t / "dst/src/empty"));
          }
          for (const auto& f : files) {
            EXPECT_EQ(f.second, TempDir::Read(t / ("dst/src/" + f.first))) << f.first;
            EXPECT_EQ(!x.move, TempDir::Exists(t / ("src/" + f.first))) << f.first;
          }
          if (!x.move) {
            EXPECT_EQ(source, TreeImage(t / "src"));
          }
        }
        EXPECT_EQ(outside, TreeImage(t / "out"));
      }
    }
  }
}

// A link in the place of a file that a transfer puts in the target is a
// name like any other: replaced in the modes that replace, kept in the
// others; what it leads to never changes.
TEST(QesFileCopy, ALinkInAFilesPlaceIsReplacedNeverWrittenThrough) {
  struct Transfer {
    const char* what;
    bool mask;
    std::function<bool(const TempDir& t, int mode)> run;  // src/f over dst/f
  };
  const Transfer transfers[] = {
      {"CopyFileToDir", false,
       [](const TempDir& t, int mode) {
         return CopyFileToDir(t / "src/f", t / "dst", "", mode, true);
       }},
      {"CopyFileAs", false,
       [](const TempDir& t, int mode) {
         return CopyFileAs(t / "src/f", t / "dst", "f", mode, true);
       }},
      {"MoveFileToDir", false,
       [](const TempDir& t, int mode) {
         return MoveFileToDir(t / "src/f", t / "dst", "", mode, true);
       }},
      {"MoveFileChecked", false,
       [](const TempDir& t, int mode) {
         return MoveFileChecked(t / "src/f", t / "dst/f", mode, true);
       }},
      {"CopyFiles", true,
       [](const TempDir& t, int mode) {
         return CopyFiles(t / "src", t / "dst", "f", "", mode, false);
       }},
      {"MoveFiles", true,
       [](const TempDir& t, int mode) {
         return MoveFiles(t / "src", t / "dst", "f", "", mode, false);
       }},
  };
  for (const Transfer& x : transfers) {
    for (int mode : {kIfExistsFail, kIfExistsSkip, kIfExistsReplace, kIfExistsReplaceReadOnly}) {
      SCOPED_TRACE(std::string(x.what) + " mode " + std::to_string(mode));
      TempDir t;
      t.Write("src/f", "new");
      std::string outside = t.Write("out/f", "outside");
      std::string target = t.Mkdir("dst") + "/f";
      ASSERT_EQ(0, symlink(outside.c_str(), target.c_str()));
      bool replaces = mode == kIfExistsReplace || mode == kIfExistsReplaceReadOnly;
      if (x.mask && mode == kIfExistsFail) {
        EXPECT_EQ(704, FileErrorOf([&] { x.run(t, mode); }));
      } else {
        // A mask transfer counts the skipped file as done.
        EXPECT_EQ(replaces || x.mask, x.run(t, mode));
      }
      EXPECT_EQ(replaces ? "" : outside, LinkText(target));
      if (replaces) {
        EXPECT_EQ("new", TempDir::Read(target));
      }
      EXPECT_EQ("outside", TempDir::Read(outside));
    }
  }
}

// The target directory itself is taken as the caller names it, a link
// included; only below it are links never entered.
TEST(QesFileCopy, TheTargetDirectoryMayBeNamedThroughALink) {
  TempDir t;
  t.Write("src/d/x", "x");
  t.Mkdir("out/od");
  ASSERT_EQ(0, symlink((t / "out/od").c_str(), (t / "dst").c_str()));
  ASSERT_TRUE(CopyDirectory(t / "src", t / "dst", true, kIfExistsFail));
  ASSERT_TRUE(CopyFiles(t / "src/", t / "dst", "*", "", kIfExistsFail, true));
  EXPECT_EQ("x", TempDir::Read(t / "out/od/src/d/x"));
  EXPECT_EQ("x", TempDir::Read(t / "out/od/d/x"));
}

TEST(QesFileCopy, AnyTargetExistsLooksDirectlyInTheDirectory) {
  TempDir t;
  t.Write("dst/a.txt", "a");
  QesPathList files = {t / "src/a.txt", t / "src/sub/b.txt"};
  std::string first;
  EXPECT_TRUE(AnyTargetExists(files, t / "dst", "", false, &first));
  EXPECT_EQ(t / "dst/a.txt", first);
  EXPECT_FALSE(AnyTargetExists(files, t / "dst", "", true, nullptr));
  EXPECT_FALSE(AnyTargetExists(files, t / "dst", "doc", false, nullptr));
  t.Write("dst/b.txt", "b");
  EXPECT_TRUE(AnyTargetExists(files, t / "dst/", "", true, nullptr));
  QesFileInfoList infos;
  FindFiles(t / "dst", "*", infos, false);
  EXPECT_TRUE(AnyTargetExists(infos, t / "dst", "", true, nullptr));
  EXPECT_FALSE(AnyTargetExists(QesFileInfoList(), t / "dst", "", false, nullptr));
}

TEST(QesFileCopy, CreateDirTreeNeverTakesAFileForADirectory) {
  TempDir t;
  t.Mkdir("a");
  EXPECT_TRUE(CreateDirTree(t / "a/b/c/", true));
  EXPECT_TRUE(DirectoryExists(t / "a/b/c", false));
  EXPECT_TRUE(CreateDirTree(t / "a/b", true));
  EXPECT_FALSE(CreateDirTree("", true));
  std::string f = t.Write("file", "f");
  std::string text;
  EXPECT_EQ(709, FileErrorOf([&] { CreateDirTree(f + "/b/c", true); }, &text));
  EXPECT_NE(std::string::npos, text.find(f + "/b")) << text;
  EXPECT_EQ(709, FileErrorOf([&] { CreateDirTree(f, true); }));
  EXPECT_FALSE(CreateDirTree(f, false));
  EXPECT_FALSE(CreateDir(t / "x/y", false));
  EXPECT_THROW(CreateDir(t / "x/y", true), QesExceptSys);
  EXPECT_TRUE(CreateDir(t / "x", true));
}

}  // namespace
