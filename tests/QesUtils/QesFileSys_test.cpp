/*
 * Checks the file-system helpers: temporary names, the directory write test, existence and
 * attribute queries, sorted listings that do not descend into links, sizes and free space with
 * their text form, and current-directory and path combining. Each test works in its own TempDir;
 * TmpDirScope redirects TMPDIR so temporary names land there. Entries lists a directory through
 * ListDirNames, whose result includes "." and "..", so the expected lists show that nothing extra
 * was left behind.
 */
#include "QesUtils/QesFileSys.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "QesUtils/QesWinUtils.h"
#include "tests/Platform/TempDir.h"
#include "tests/Raised.h"

namespace {

std::vector<std::string> Names(const QesFileInfoList& list) {
  std::vector<std::string> out;
  for (const QesFileInfo& f : list) out.push_back(f.fullPath);
  return out;
}

std::vector<std::string> Entries(const std::string& dir) {
  QesPathList names;
  ListDirNames(dir + "/*", names);
  return std::vector<std::string>(names.begin(), names.end());
}

// $TMPDIR pointed at a test's own directory while it lives.
class TmpDirScope {
 public:
  explicit TmpDirScope(const std::string& dir) {
    const char* old = getenv("TMPDIR");
    // had_ tells an unset variable from an empty one, so the destructor can unset it rather than
    // set it empty.
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpDirScope() {
    if (had_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  bool had_;
  std::string old_;
};

TEST(QesFileSys, TempNamesAreCreatedAndKept) {
  TempDir t;
  TmpDirScope scope(t.Path());
  // The temporary directory is returned with a trailing separator.
  EXPECT_EQ(t.Path() + "/", GetTempDir(true));
  std::string a = MakeTempFileName("abcdef", "", true, true, true);
  std::string b = MakeTempFileName("abcdef", "", true, false, true);
  EXPECT_NE(a, b);
  // The name starts in TMPDIR with the prefix's first three characters.
  EXPECT_EQ(0u, a.find(t / "abc"));
  EXPECT_TRUE(TempDir::Exists(a));
  EXPECT_TRUE(TempDir::Exists(b));
  std::string c = MakeTempFileName("x", "dat", true, false, true);
  EXPECT_EQ(".dat", c.substr(c.size() - 4));
  EXPECT_TRUE(TempDir::Exists(c));
  struct stat st;
  for (const std::string& name : {a, c}) {
    ASSERT_EQ(0, stat(name.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << name;
  }
  // The placeholder of the renamed one is gone: three names, three files.
  EXPECT_EQ(5u, Entries(t.Path()).size());

  std::string ro = t.Mkdir("ro");
  // Declared after scope, so it is destroyed first and TMPDIR goes back to t, then to its value
  // before the test.
  TmpDirScope roScope(ro);
  SetAttributes(ro, kFileAttrReadOnly, true, true);
  // With the last argument false, failure returns an empty name; with true it raises QesExceptSys.
  EXPECT_EQ("", MakeTempFileName("x", "", true, false, false));
  EXPECT_THROW(MakeTempFileName("x", "", true, false, true), QesExceptSys);
}

TEST(QesFileSys, WriteTestNeverTouchesExistingFiles) {
  TempDir t;
  // A file with the probe's own name must come through unchanged and no further file may appear.
  std::string user = t.Write("w/qesWTest.tmp", "user data");
  EXPECT_TRUE(CanWriteToDir(t / "w"));
  EXPECT_EQ("user data", TempDir::Read(user));
  EXPECT_EQ((std::vector<std::string>{".", "..", "qesWTest.tmp"}), Entries(t / "w"));
  std::string ro = t.Mkdir("ro");
  SetAttributes(ro, kFileAttrReadOnly, true, true);
  EXPECT_FALSE(CanWriteToDir(ro));
  EXPECT_EQ((std::vector<std::string>{".", ".."}), Entries(ro));
  // A missing directory fails the test and is not created by it.
  EXPECT_FALSE(CanWriteToDir(t / "missing"));
  EXPECT_FALSE(TempDir::Exists(t / "missing"));
}

TEST(QesFileSys, ExistenceAndAttributes) {
  TempDir t;
  std::string f = t.Write("d/f.txt", "x");
  ASSERT_EQ(0, symlink((t / "d").c_str(), (t / "dl").c_str()));
  EXPECT_TRUE(FileExists(f, true));
  EXPECT_TRUE(FileExists(t / "d/", true));
  EXPECT_TRUE(FileExists(t / "d/*.txt", true));
  EXPECT_TRUE(FileExists("/", true));
  EXPECT_FALSE(FileExists(t / "d/*.doc", false));
  EXPECT_TRUE(DirectoryExists(t / "d", true));
  EXPECT_TRUE(DirectoryExists(t / "dl", true));
  EXPECT_FALSE(DirectoryExists(f, false));
  {
    // With raising asked, a missing path gives 705 naming the path without its trailing separator.
    const QesFileExcept e = Raised<QesFileExcept>([&] { FileExists(t / "none/", true); });
    EXPECT_EQ(705, e.GetCode());
    EXPECT_EQ(t / "none", e.GetArgs().At(0));
  }
  EXPECT_THROW(DirectoryExists(f, true), QesFileExcept);
  EXPECT_THROW(CheckExists(t / "none"), QesFileExcept);

  ASSERT_TRUE(
      SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  // The own attributes come back (hidden only) and the system bits are rewritten from them, so the
  // not-content-indexed bit is gone.
  EXPECT_EQ(kFileAttrHidden, SetAttributes(f, kFileAttrReadOnly, false, true));
  EXPECT_EQ(DWORD(FILE_ATTRIBUTE_HIDDEN), GetFileAttributesA(f.c_str()));
  EXPECT_EQ(kFileAttrHidden, SetAttributes(f, kFileAttrReadOnly, true, true));
  EXPECT_TRUE(IsReadOnly(f));
  // True when any bit of the mask is set.
  EXPECT_TRUE(HasAttribute(f, kFileAttrReadOnly | kFileAttrSystem));
  EXPECT_FALSE(HasAttribute(f, kFileAttrSystem));
  EXPECT_TRUE(IsNotDirectory(f));
  EXPECT_TRUE(IsDirectory(t / "d"));
  EXPECT_EQ(kNoFileAttributes, GetAttributes(t / "none", false));
  // A missing path gives kNoFileAttributes rather than raising when the last argument is false.
  EXPECT_EQ(kNoFileAttributes, SetAttributes(t / "none", kFileAttrHidden, true, false));
  EXPECT_FALSE(IsReadOnly(t / "none"));
  {
    const QesExceptSys e = Raised<QesExceptSys>([&] { GetAttributes(t / "none", true); });
    EXPECT_EQ(int(ERROR_FILE_NOT_FOUND), e.GetCode());
  }
}

TEST(QesFileSys, ListingsAreSortedAndStayOutOfLinks) {
  TempDir t;
  TempDir outside;
  outside.Write("secret.txt", "s");
  t.Write("b.txt", "22");
  t.Write("a.txt", "1");
  t.Write("c.doc", "333");
  t.Write("sub/x.txt", "4444");
  t.Write("sub/deeper/y.txt", "55555");
  t.Mkdir("sub.txt");
  ASSERT_EQ(0, symlink(outside.Path().c_str(), (t / "link").c_str()));
  ASSERT_EQ(0, symlink((t / "a.txt").c_str(), (t / "flink.txt").c_str()));

  QesFileInfoList files;
  ASSERT_TRUE(CollectFiles(t.Path(), "*.txt", files, true, false));
  // Each level's files come sorted by name before its subdirectories' contents; the sub.txt
  // directory is left out and the link to outside is not entered, so secret.txt never appears.
  EXPECT_EQ((std::vector<std::string>{t / "a.txt", t / "b.txt", t / "flink.txt", t / "sub/x.txt",
                                      t / "sub/deeper/y.txt"}),
            Names(files));
  // Nothing new into a queue that already holds entries is no success.
  EXPECT_FALSE(CollectFiles(t.Path(), "*.none", files, true, false));
  // An empty directory name fails.
  EXPECT_FALSE(CollectFiles("", "*", files, false, false));

  QesFileInfoList withDirs;
  ASSERT_TRUE(CollectFiles(t.Path(), "*", withDirs, false, true));
  EXPECT_EQ((std::vector<std::string>{t / "a.txt", t / "b.txt", t / "c.doc", t / "flink.txt",
                                      t / "link", t / "sub", t / "sub.txt"}),
            Names(withDirs));
  // Index 4 is the directory link, listed but not followed.
  EXPECT_TRUE(withDirs[4].IsLink());

  QesFileInfoList subs;
  ASSERT_TRUE(FindSubDirs(t.Path(), "*", subs));
  // The link to a directory is not counted as a subdirectory.
  EXPECT_EQ((std::vector<std::string>{t / "sub", t / "sub.txt"}), Names(subs));
  QesPathList subPaths;
  // No match for the pattern returns false; "a*" matches only a file, and the call returns true
  // with an empty list.
  EXPECT_TRUE(ListSubDirs(t.Path(), "*.none*", subPaths) == false);
  EXPECT_TRUE(ListSubDirs(t.Path(), "a*", subPaths));
  EXPECT_TRUE(subPaths.empty());

  QesPathList paths;
  ASSERT_TRUE(ListFiles(t / "sub", "*", paths, true));
  EXPECT_EQ((std::vector<std::string>{t / "sub/x.txt", t / "sub/deeper/y.txt"}),
            std::vector<std::string>(paths.begin(), paths.end()));
  EXPECT_EQ((std::vector<std::string>{".", "..", "deeper", "x.txt"}), Entries(t / "sub"));
  // Without recursion only a.txt, b.txt and c.doc count (1+2+3); flink.txt adds nothing.
  EXPECT_EQ(1u + 2 + 3, GetDirSize(t.Path(), false).ToUInt64());
  EXPECT_EQ(1u + 2 + 3 + 4 + 5, GetDirSize(t.Path(), true).ToUInt64());
  // The first listing holds a, b, flink, x and y; the link adds nothing, so 1+2+4+5 = 12.
  EXPECT_EQ(1u + 2 + 4 + 5, SumFileSizes(files).ToUInt64());
}

TEST(QesFileSys, SpaceAndSizeTexts) {
  TempDir t;
  qeLongLong avail, total, free;
  EXPECT_TRUE(GetDiskSpace(t.Path(), &avail, &total, &free));
  EXPECT_GT(total.ToUInt64(), 0u);
  // Other processes write to the same file system: the free space is
  // compared while it held still around the call.
  qeLongLong before, between, after;
  // Up to 20 attempts until the free space is the same before and after, so between is compared
  // against a value that held still.
  for (int attempt = 0; attempt < 20; ++attempt) {
    GetDiskSpace(t.Path(), nullptr, nullptr, &before);
    between = GetFreeSpace(t.Path());
    GetDiskSpace(t.Path(), nullptr, nullptr, &after);
    if (before == after) break;
  }
  EXPECT_EQ(before, between);
  // On failure the returned values are set to zero.
  EXPECT_FALSE(GetDiskSpace(t / "missing", &avail, nullptr, &free));
  EXPECT_EQ(0u, avail.ToUInt64());
  EXPECT_EQ(0u, free.ToUInt64());

  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {2147483648ULL, "2 Gb + 0 Kb"},
      {1073741823ULL, "1048575 Kb"},
      {3ULL * 1073741824 + 512 * 1024 + 100, "3 Gb + 512 Kb"},
      {1000, "0 Kb"},
      {0, "0 Kb"},
      {(1ULL << 62) - 1, "4294967295 Gb + 1048575 Kb"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, FormatSizeText(qeLongLong(c.bytes))) << c.bytes;
  {
    const QesExceptBaseArg e =
        Raised<QesExceptBaseArg>([&] { FormatSizeText(qeLongLong(1ULL << 62)); });
    EXPECT_EQ(12, e.GetCode());
  }
}

TEST(QesFileSys, DirectoriesAndCombinedPaths) {
  TempDir t;
  std::string f = t.Write("d/f.txt", "x");
  std::string previous = SetCurrentDir(t.Path(), true);
  std::string real;
  // The current directory is reported resolved, so it is compared with the canonical form of the
  // temporary path.
  ASSERT_TRUE(CanonicalPath(t.Path(), &real));
  EXPECT_EQ(real, GetCurrentDir(true));
  EXPECT_EQ(real + "/d/f.txt", GetFullPath("d/./f.txt", true));
  // SetCurrentDir returns the directory it left.
  EXPECT_EQ(real, SetCurrentDir(previous, true));
  EXPECT_EQ(previous, GetCurrentDir(true));
  EXPECT_THROW(SetCurrentDir(t / "missing", true), QesExceptSys);
  // Without raising, a failed change returns the current directory and leaves it unchanged.
  EXPECT_EQ(previous, SetCurrentDir(t / "missing", false));
  EXPECT_EQ(previous, GetCurrentDir(true));

  // A directory or a path ending in a separator gives no file name; with false the extension is
  // dropped, "f.txt" giving "f".
  EXPECT_EQ("", ExtractFileNameIfFile(t / "d", true));
  EXPECT_EQ("", ExtractFileNameIfFile(t / "x/", true));
  EXPECT_EQ("f", ExtractFileNameIfFile(f, false));
  EXPECT_EQ(t / "d", ExtractExistingDir(t / "d", true, false));
  // A file yields its directory with a trailing separator, a directory itself stays without one.
  EXPECT_EQ(t / "d/", ExtractExistingDir(f, true, false));
  EXPECT_EQ(t / "d", ExtractExistingDir(t / "d/missing.txt", false, false));
  // A file in a missing directory gives an empty result.
  EXPECT_EQ("", ExtractExistingDir(t / "none/missing.txt", false, false));
  EXPECT_EQ(t / "d/x", CombinePath(t / "d", "x"));
  // A file as the base is replaced by its directory; an absolute second part is returned as it
  // stands.
  EXPECT_EQ(t / "d/x", CombinePath(f, "x"));
  EXPECT_EQ("/abs", CombinePath(f, "/abs"));
  EXPECT_EQ("/x", CombinePath("/", "x"));
}

}  // namespace
