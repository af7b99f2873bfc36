/*
 * Tests the path-string helpers under both Windows and POSIX rules, chosen per call by PathStyle.
 * Covered are trailing separators, file names and extensions, directory extraction, absolute and
 * relative checks, normalisation to full paths, containment, walking of path prefixes, and mapping
 * a file's directory from a source tree into a target tree. Most tests are case tables that run
 * several functions on each input. Failures are checked through the QesFileExcept codes 705 and
 * 714 returned by FileErrorOf.
 */
#include "QesUtils/QesPath.h"

#include <gtest/gtest.h>

#include <functional>

#include "QesUtils/QesFileExcept.h"
#include "tests/Raised.h"

namespace {

// These short aliases keep the case tables narrow.
const PathStyle W = PathStyle::kWindows;
const PathStyle P = PathStyle::kPosix;

// The code of the QesFileExcept that f raises.
int FileErrorOf(const std::function<void()>& f) { return Raised<QesFileExcept>(f).GetCode(); }

TEST(QesPath, SeparatorsAndTheRoot) {
  struct Case {
    PathStyle style;
    const char* in;
    const char* added;
    const char* stripped;
    bool endsWithSep;
  } cases[] = {
      {W, "", "", "", false},
      {W, "D:\\a", "D:\\a\\", "D:\\a", false},
      {W, "D:\\a\\", "D:\\a\\", "D:\\a", true},
      {W, "D:\\", "D:\\", "D:", true},
      {W, "D:", "D:\\", "D:", true},
      {P, "", "", "", false},
      {P, "/a", "/a/", "/a", false},
      {P, "/a/", "/a/", "/a", true},
      {P, "/", "/", "/", true},
      {P, "a:", "a:/", "a:", false},
  };
  for (const Case& c : cases) {
    // A drive root counts as ending with a separator: "D:" gains a backslash, and stripping "D:\\"
    // leaves "D:". The POSIX root "/" is never stripped, and "a:" is not a drive under POSIX.
    EXPECT_EQ(c.added, AddTrailingSep(c.in, c.style)) << c.in;
    EXPECT_EQ(c.stripped, StripTrailingSep(c.in, c.style)) << c.in;
    EXPECT_EQ(c.endsWithSep, EndsWithSep(c.in, c.style)) << c.in;
  }
}

TEST(QesPath, NamesAndExtensions) {
  struct Case {
    PathStyle style;
    const char* path;
    const char* ext;
    const char* changed;
    const char* name;
    const char* bareName;
    const char* extOf;
  } cases[] = {
      {W, "D:\\dir.old\\name", "txt", "D:\\dir.old\\name.txt", "name", "name", ""},
      {P, "/dir.old/name", "txt", "/dir.old/name.txt", "name", "name", ""},
      {W, "name.tar.gz", ".zip", "name.tar.zip", "name.tar.gz", "name.tar", "gz"},
      {P, "name.tar.gz", ".zip", "name.tar.zip", "name.tar.gz", "name.tar", "gz"},
      {W, "name.txt", ".", "name", "name.txt", "name", "txt"},
      {P, "name.txt", ".", "name", "name.txt", "name", "txt"},
      {W, "dir\\", "txt", "dir.txt", "", "", ""},
      {P, "dir/", "txt", "dir.txt", "", "", ""},
      {W, "D:\\a\\b.txt", "", "D:\\a\\b", "b.txt", "b", "txt"},
      {P, "/a/b.txt", "", "/a/b", "b.txt", "b", "txt"},
      {W, "D:b.txt", "doc", "D:b.doc", "b.txt", "b", "txt"},
      {W, "D:\\a.b\\c", "", "D:\\a.b\\c", "c", "c", ""},
      {P, "/a.b/c", "", "/a.b/c", "c", "c", ""},
      {P, "/usr/bin/pelvaro", "", "/usr/bin/pelvaro", "pelvaro", "pelvaro", ""},
      {W, "D:\\a\\b\\c", "", "D:\\a\\b\\c", "c", "c", ""},
  };
  for (const Case& c : cases) {
    // Only a dot in the last component counts as an extension, so "dir.old" is ignored. Just the
    // final ".gz" of "name.tar.gz" is replaced, and "." or "" removes the extension. A trailing
    // separator gives an empty name, and the new extension then replaces that separator.
    EXPECT_EQ(c.changed, ChangeFileExt(c.path, c.ext, c.style)) << c.path;
    EXPECT_EQ(c.name, ExtractFileName(c.path, true, c.style)) << c.path;
    EXPECT_EQ(c.bareName, ExtractFileName(c.path, false, c.style)) << c.path;
    EXPECT_EQ(c.extOf, ExtractFileExt(c.path, false, c.style)) << c.path;
  }
  EXPECT_EQ("txt", ExtractFileExt("c.txt", false, W));
  // The flag decides whether the leading dot is kept.
  EXPECT_EQ(".txt", ExtractFileExt("c.txt", true, W));
  EXPECT_EQ(".txt", ExtractFileExt("c.txt", true, P));
}

TEST(QesPath, Directories) {
  struct Case {
    PathStyle style;
    const char* path;
    bool noFullPath;
    const char* dir;
    const char* dirWithSep;
  } cases[] = {
      {W, "D:\\a\\b.txt", false, "D:\\a", "D:\\a\\"},
      {P, "/a/b.txt", false, "/a", "/a/"},
      {W, "b.txt", true, ".", ".\\"},
      {P, "b.txt", true, ".", "./"},
      {W, "D:\\a\\", true, "D:\\a", "D:\\a\\"},
      {P, "/a/", true, "/a", "/a/"},
      {P, "/x", false, "/", "/"},
      {P, "/", false, "/", "/"},
      {P, "a/b", true, "a", "a/"},
      {W, "D:b.txt", false, "D", "D:"},
  };
  for (const Case& c : cases) {
    // With noFullPath, a bare name gives "." as its directory. A path ending in a separator is its
    // own directory, and "D:b.txt" gives "D", or "D:" with the separator.
    EXPECT_EQ(c.dir, ExtractFileDir(c.path, false, c.noFullPath, c.style)) << c.path;
    EXPECT_EQ(c.dirWithSep, ExtractFileDir(c.path, true, c.noFullPath, c.style)) << c.path;
  }
  // A relative POSIX path is made full against the current directory.
  std::string full = ExtractFileDir("b.txt", true, false, P);
  // The relative POSIX name resolves to a directory that starts at the root and ends with a
  // separator.
  EXPECT_EQ('/', full.front());
  EXPECT_EQ('/', full.back());
  // Windows-style relative paths cannot be resolved against the current directory here, so they
  // raise 705.
  EXPECT_EQ(705, FileErrorOf([] { ExtractFileDir("b.txt", true, false, W); }));
}

TEST(QesPath, AbsoluteAndFull) {
  // A UNC path and the drive-relative "D:x" count as absolute, while the root-relative "\\dir"
  // does not. With the check flag, "ab:c" raises 714; without it, it is simply relative.
  EXPECT_TRUE(IsAbsolutePath("\\\\server\\share", true, W));
  EXPECT_FALSE(IsAbsolutePath("\\dir", true, W));
  EXPECT_TRUE(IsAbsolutePath("D:x", true, W));
  EXPECT_FALSE(IsAbsolutePath("x", true, W));
  EXPECT_EQ(714, FileErrorOf([] { IsAbsolutePath("ab:c", true, W); }));
  EXPECT_FALSE(IsAbsolutePath("ab:c", false, W));
  EXPECT_TRUE(IsRelativePath("ab:c", false, W));
  EXPECT_TRUE(IsAbsolutePath("/dir", true, P));
  EXPECT_FALSE(IsAbsolutePath("ab:c", true, P));
  EXPECT_FALSE(IsAbsolutePath("", true, P));
  EXPECT_TRUE(IsRelativePath("dir", true, P));

  // "." and ".." components are folded and a trailing separator is kept. A UNC server and share
  // act as the root, so "\\\\s\\sh\\y\\..\\x" gives "\\\\s\\sh\\x".
  EXPECT_EQ("D:\\b", GetFullPath("D:\\a\\..\\b", true, W));
  EXPECT_EQ("D:\\a\\b\\", GetFullPath("D:\\a\\.\\b\\", true, W));
  EXPECT_EQ("\\\\s\\sh\\x", GetFullPath("\\\\s\\sh\\y\\..\\x", true, W));
  EXPECT_EQ("/a/c", GetFullPath("/a/b/../c", true, P));
  // Relative or empty input raises 705 when the flag is set; with the flag cleared, the text is
  // returned unchanged.
  EXPECT_EQ(705, FileErrorOf([] { GetFullPath("rel", true, W); }));
  EXPECT_EQ("rel", GetFullPath("rel", false, W));
  EXPECT_EQ(705, FileErrorOf([] { GetFullPath("", true, P); }));
}

TEST(QesPath, InsideComparesWholeComponents) {
  struct Case {
    PathStyle style;
    const char* parent;
    const char* child;
    bool inside;
  } cases[] = {
      {W, "D:\\a", "D:\\a\\b", true},
      {W, "D:\\a", "D:\\ab", false},
      {W, "D:\\a\\", "D:\\a\\", false},
      {W, "D:\\a", "D:\\A\\b", false},
      {P, "/a", "/a/b", true},
      {P, "/a", "/ab", false},
      {P, "/a", "/a", false},
      {P, "/a/", "/a", false},
      {P, "/", "/x", true},
      {P, "/a", "/a/b/../../c", false},
      {P, "/a/x/..", "/a/b", true},
      {P, "/a/b", "/a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.inside, IsInsidePath(c.parent, c.child, c.style)) << c.parent << " " << c.child;
}

TEST(QesPath, PrefixWalkSkipsTheRoot) {
  struct Case {
    PathStyle style;
    const char* path;
    std::vector<std::string> prefixes;
  } cases[] = {
      {W, "D:\\a\\b\\c", {"D:\\a", "D:\\a\\b"}},
      {W, "\\a\\b\\c", {"\\a", "\\a\\b"}},
      {W, "\\\\srv\\share\\a\\b", {"\\\\srv\\share\\a"}},
      {W, "a\\b", {"a"}},
      {P, "/a/b/c", {"/a", "/a/b"}},
      {P, "a/b/c", {"a", "a/b"}},
      {P, "/a", {}},
      {P, "/", {}},
  };
  for (const Case& c : cases) {
    // pos is the cursor shared across calls. Each call returns the next prefix that ends before a
    // later component, and the root alone ("/", "D:" or a UNC share) is never returned.
    size_t pos = 0;
    std::vector<std::string> got;
    for (std::string p; !(p = NextPathPrefix(c.path, pos, c.style)).empty();) got.push_back(p);
    EXPECT_EQ(c.prefixes, got) << c.path;
    // Once the walk is exhausted, further calls return empty text and leave pos where it was.
    size_t before = pos;
    EXPECT_EQ("", NextPathPrefix(c.path, pos, c.style));
    EXPECT_EQ(before, pos);
  }
}

TEST(QesPath, MapToTargetDir) {
  // The file's directory relative to the base is appended to the target. A base with a trailing
  // separator maps its contents, while "D:\\src" without one keeps "src" under the target.
  EXPECT_EQ("D:\\dst\\x\\y\\",
            MapToTargetDir("D:\\src\\", "D:\\dst\\", "D:\\src\\x\\y\\f.txt", false, W));
  EXPECT_EQ("D:\\dst\\", MapToTargetDir("D:\\src\\", "D:\\dst\\", "D:\\src\\f.txt", false, W));
  EXPECT_EQ("D:\\dst\\src\\x\\", MapToTargetDir("D:\\src", "D:\\dst\\", "D:\\src\\x\\f", false, W));
  EXPECT_EQ("/dst/x/y/", MapToTargetDir("/src/", "/dst/", "/src/x/y/f.txt", false, P));
  EXPECT_EQ("/dst/src/x/", MapToTargetDir("/src", "/dst/", "/src/x/f", false, P));
  EXPECT_EQ("/dst/", MapToTargetDir("/", "/dst/", "/f", false, P));
  // A file outside the base raises 714, including a directory whose name only starts like the
  // base.
  EXPECT_EQ(714,
            FileErrorOf([] { MapToTargetDir("D:\\src\\", "D:\\dst\\", "D:\\f.txt", false, W); }));
  EXPECT_EQ(714, FileErrorOf([] { MapToTargetDir("/src/", "/dst/", "/f.txt", false, P); }));
  // Beside the base, and a name that only starts like the base.
  EXPECT_EQ(714, FileErrorOf([] { MapToTargetDir("/src/", "/dst/", "/other/f", false, P); }));
  EXPECT_EQ(714, FileErrorOf([] { MapToTargetDir("/src/", "/dst/", "/srcx/f", false, P); }));
  const QesFileExcept e =
      Raised<QesFileExcept>([] { MapToTargetDir("/src/", "/dst/", "/f.txt", false, P); });
  // The exception carries the base and the file's directory as its two arguments.
  EXPECT_EQ("/src/", e.GetArgs().At(0));
  EXPECT_EQ("/", e.GetArgs().At(1));
  EXPECT_EQ("File", e.GetPos().GetFile());
}

}  // namespace
