/*
 * Checks the Win32-named file calls (find, attributes, copy, move, full and canonical paths, temp
 * names, free space) against what POSIX shows through symlink, stat and chmod, and checks the last
 * error each call leaves. Each test builds its files in a fresh TempDir. The List helper wraps the
 * FindFirstFileA and FindNextFileA loop. Tests that need root, a second file system under
 * /dev/shm, or a traceable child skip themselves when these are absent.
 */
#include "Platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <utility>
#include <vector>

#include "Platform/last_error.h"
#include "tests/Platform/Accounts.h"
#include "tests/Platform/SharedDir.h"
#include "tests/Platform/TempDir.h"
#include "tests/Platform/TracedChild.h"

namespace {

// Gathers every name the pattern matches, in the order the find calls give them, and, when attrs
// is given, each entry's attributes at the same index. No match and a failed search both give an
// empty vector, so tests that must tell these apart call FindFirstFileA themselves.
std::vector<std::string> List(const std::string& pattern, std::vector<DWORD>* attrs = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(data.cFileName);
    if (attrs) attrs->push_back(data.dwFileAttributes);
  } while (FindNextFileA(h, &data));
  // The loop may end only because the entries ran out; any other last error fails the calling
  // test.
  EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
  // FindClose comes after the check, so the error checked is still the one FindNextFileA left.
  FindClose(h);
  return names;
}

// The matching is case-sensitive ("a.TXT" fails "*.txt"). "*.*" and "a.*" also match names with no
// dot ("abc", "a"), while "*." does not match "a". An empty pattern matches only the empty name.
// The "*x" case makes the matcher try each start before it may answer false.
TEST(FsWildcard, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "abc", true},
      {"*.*", "abc", true},
      {"*.*", "a.b.c", true},
      {"*.txt", "a.txt", true},
      {"*.txt", "a.txtx", false},
      {"*.txt", "a.TXT", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"a.*", "a", true},
      {"a.*", "ab", false},
      {"*x", "xxxxxxxxxxy", false},
      {"", "", true},
      {"", "a", false},
      {"?", "", false},
      {"*.", "a", false},
      {"**a", "ba", true},
  };
  // The pattern and name are streamed with the result, so a failure names its row.
  for (const Case& c : cases)
    EXPECT_EQ(c.match, MatchWildcard(c.pattern, c.name)) << c.pattern << " " << c.name;
}

TEST(FsFind, SortedWithDotsAndLinksMarked) {
  TempDir t;
  t.Write("b.txt", "1");
  t.Write("a.txt", "22");
  t.Mkdir("c.dir");
  TempDir outside;
  // d.lnk leads to a directory outside t, so its directory bit comes from the target.
  ASSERT_EQ(0, symlink(outside.Path().c_str(), (t / "d.lnk").c_str()));
  std::vector<DWORD> attrs;
  std::vector<std::string> names = List(t / "*", &attrs);
  // After "." and "..", the names come sorted byte-wise, whatever order they were made in.
  ASSERT_EQ((std::vector<std::string>{".", "..", "a.txt", "b.txt", "c.dir", "d.lnk"}), names);
  // Index 4 is c.dir. Only its directory bit is checked, so other bits may be set.
  EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), attrs[4] & FILE_ATTRIBUTE_DIRECTORY);
  // Index 5 is the link: exactly the reparse and directory bits, with nothing of its target's
  // other bits.
  EXPECT_EQ(DWORD(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY), attrs[5]);
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), List(t / "*.txt"));
  // A pattern with no wildcard finds just that one name.
  EXPECT_EQ((std::vector<std::string>{"b.txt"}), List(t / "b.txt"));

  WIN32_FIND_DATAA data;
  // A pattern that matches nothing in a directory that exists gives ERROR_FILE_NOT_FOUND, while a
  // missing directory gives ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA((t / "*.none").c_str(), &data));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA((t / "missing/*").c_str(), &data));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
  HANDLE h = FindFirstFileA((t / "a.txt").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // The size is 2 because a.txt holds "22".
  EXPECT_EQ(2u, data.nFileSizeLow);
  EXPECT_GT(data.ftLastWriteTime, kFileTimeUnixEpoch);
  FindClose(h);
  // The root has no last component, so its single entry has an empty name.
  EXPECT_EQ((std::vector<std::string>{""}), List("/"));
}

// While the read-only bit is set, it blocks deleting, copying over and moving over a file. For a
// directory it blocks making entries in it and removing it. The other bits are stored just as they
// were set.
TEST(FsAttributes, ReadOnlyEnforcedAndStoredBits) {
  TempDir t;
  std::string f = t.Write("f", "x");
  // A file with no bits set reports FILE_ATTRIBUTE_NORMAL alone.
  EXPECT_EQ(DWORD(FILE_ATTRIBUTE_NORMAL), GetFileAttributesA(f.c_str()));
  ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  EXPECT_EQ(
      DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED),
      GetFileAttributesA(f.c_str()));
  EXPECT_FALSE(DeleteFileA(f.c_str()));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  // CheckWriteAllowed returns an error code, with 0 meaning the write may go ahead.
  EXPECT_EQ(ERROR_ACCESS_DENIED, CheckWriteAllowed(f.c_str()));
  std::string src = t.Write("src", "new");
  EXPECT_FALSE(CopyFileA(src.c_str(), f.c_str(), FALSE));
  EXPECT_FALSE(MoveFileExA(src.c_str(), f.c_str(), MOVEFILE_REPLACE_EXISTING));
  // Both refused transfers left the old content in place.
  EXPECT_EQ("x", TempDir::Read(f));
  // The set replaces all the bits, so setting ARCHIVE alone clears READONLY.
  ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA(f.c_str()));
  EXPECT_EQ(0u, CheckWriteAllowed(f.c_str()));
  EXPECT_TRUE(DeleteFileA(f.c_str()));

  std::string d = t.Mkdir("ro");
  ASSERT_TRUE(SetFileAttributesA(d.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY),
            GetFileAttributesA(d.c_str()));
  EXPECT_FALSE(CreateNewFile((d + "/x").c_str()));
  EXPECT_FALSE(CreateDirectoryA((d + "/x").c_str(), nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, CheckWriteAllowed((d + "/x").c_str()));
  // The directory is empty, yet the read-only bit still blocks its removal.
  EXPECT_FALSE(RemoveDirectoryA(d.c_str()));
  EXPECT_FALSE(TempDir::Exists(d + "/x"));

  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((t / "missing").c_str()));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST(FsAttributes, LinksKeepTheirTargetUntouched) {
  TempDir t;
  std::string target = t.Write("target", "keep");
  std::string link = t / "link";
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  // The attributes are those of the link itself, not of its target.
  EXPECT_EQ(DWORD(FILE_ATTRIBUTE_REPARSE_POINT), GetFileAttributesA(link.c_str()));
  EXPECT_FALSE(SetFileAttributesA(link.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(DWORD(FILE_ATTRIBUTE_NORMAL), GetFileAttributesA(target.c_str()));
  EXPECT_FALSE(RemoveDirectoryA(link.c_str()));
  // A link to a file is removed with DeleteFileA, not RemoveDirectoryA, and removing it leaves the
  // target.
  EXPECT_TRUE(DeleteFileA(link.c_str()));
  EXPECT_EQ("keep", TempDir::Read(target));
}

TEST(FsTransfer, CopyReplacesAndMoveRefusesExisting) {
  TempDir t;
  std::string a = t.Write("a", "alpha");
  std::string b = t.Write("b", "beta");
  ASSERT_TRUE(SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_HIDDEN));
  // With bFailIfExists TRUE, an existing target gives ERROR_FILE_EXISTS.
  EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), TRUE));
  EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
  EXPECT_TRUE(CopyFileA(a.c_str(), b.c_str(), FALSE));
  EXPECT_EQ("alpha", TempDir::Read(b));
  // The copy takes the source's attributes, so b becomes hidden like a.
  EXPECT_EQ(DWORD(FILE_ATTRIBUTE_HIDDEN), GetFileAttributesA(b.c_str()));
  // Nothing but the two files: the replacement left no temporary behind.
  EXPECT_EQ((std::vector<std::string>{".", "..", "a", "b"}), List(t / "*"));

  std::string c = t.Write("c", "gamma");
  // Without MOVEFILE_REPLACE_EXISTING, the error is ERROR_ALREADY_EXISTS rather than the
  // ERROR_FILE_EXISTS a copy reports.
  EXPECT_FALSE(MoveFileA(c.c_str(), b.c_str()));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_TRUE(MoveFileExA(c.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ("gamma", TempDir::Read(b));
  EXPECT_FALSE(TempDir::Exists(c));
  EXPECT_TRUE(MoveFileA(b.c_str(), (t / "moved").c_str()));

  std::string l = t / "l";
  // The link text is relative ("a"), and it is copied as text.
  ASSERT_EQ(0, symlink("a", l.c_str()));
  EXPECT_TRUE(CopyFileA(l.c_str(), (t / "l2").c_str(), TRUE));
  EXPECT_EQ(DWORD(FILE_ATTRIBUTE_REPARSE_POINT), GetFileAttributesA((t / "l2").c_str()));
  // A directory cannot be copied.
  EXPECT_FALSE(CopyFileA(t.Path().c_str(), (t / "dircopy").c_str(), FALSE));
}

TEST(FsTransfer, MovesAcrossFileSystems) {
  TempDir t;
  TempDir other("/dev/shm", TempDir::kMayFail);
  if (other.Path().empty() || IsSameVolume(t.Path(), other.Path()))
    GTEST_SKIP() << "one file system only";
  std::string a = t.Write("a", "alpha");
  ASSERT_EQ(0, chmod(a.c_str(), 0640));
  std::string target = other / "a";
  // Without MOVEFILE_COPY_ALLOWED, a rename across file systems is refused with
  // ERROR_NOT_SAME_DEVICE.
  EXPECT_FALSE(MoveFileExA(a.c_str(), target.c_str(), 0));
  EXPECT_EQ(ERROR_NOT_SAME_DEVICE, GetLastError());
  // MoveFileA succeeds where flags 0 failed, so it allows the copy-and-delete fallback.
  ASSERT_TRUE(MoveFileA(a.c_str(), target.c_str()));
  EXPECT_FALSE(TempDir::Exists(a));
  EXPECT_EQ("alpha", TempDir::Read(target));
  struct stat st;
  ASSERT_EQ(0, stat(target.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  std::string b = t.Write("b", "beta");
  EXPECT_FALSE(MoveFileA(b.c_str(), target.c_str()));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  ASSERT_TRUE(
      MoveFileExA(b.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ("beta", TempDir::Read(target));
  // Only "a" is left in other, so replacing the target across file systems left no temporary file.
  EXPECT_EQ((std::vector<std::string>{".", "..", "a"}), List(other / "*"));
  std::string d = t.Mkdir("d");
  // A directory is refused across file systems even by MoveFileA.
  EXPECT_FALSE(MoveFileA(d.c_str(), (other / "d").c_str()));
  EXPECT_EQ(ERROR_NOT_SAME_DEVICE, GetLastError());
}

// A link moved over the file it leads to is that file moved onto itself:
// the file keeps its content and the link stays, however the link leads
// there.
TEST(FsTransfer, ALinkMovedOverItsTargetLosesNothing) {
  struct Case {
    const char* what;
    // Links are made in the listed order, and each one's text is resolved relative to its own
    // directory.
    std::vector<std::pair<const char*, const char*>> links;  // name, text
    const char* source;
    const char* target;
  };
  // In the last case, the target l2 is a link itself. Moving l1 onto it must still count as f
  // moved onto itself, since l1 leads through l2.
  const Case cases[] = {
      {"a relative link", {{"l", "f"}}, "l", "f"},
      {"a link from another directory", {{"d/l", "../f"}}, "d/l", "f"},
      {"a chain of links", {{"l2", "f"}, {"l1", "l2"}}, "l1", "f"},
      {"a chain onto its middle link", {{"l2", "f"}, {"l1", "l2"}}, "l1", "l2"},
  };
  // Each case gets a fresh TempDir, so one case's outcome cannot reach the next.
  for (const Case& c : cases) {
    TempDir t;
    t.Write("f", "keep");
    t.Mkdir("d");
    for (const auto& link : c.links) ASSERT_EQ(0, symlink(link.second, (t / link.first).c_str()));
    std::string source = t / c.source, target = t / c.target;
    // Both flag sets must behave as a do-nothing success. With the copy allowed, the fallback must
    // not truncate f through the link.
    for (DWORD flags : {DWORD(MOVEFILE_REPLACE_EXISTING),
                        DWORD(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)}) {
      // The error is cleared first, so a success that leaves any last error fails.
      SetLastError(ERROR_SUCCESS);
      EXPECT_TRUE(MoveFileExA(source.c_str(), target.c_str(), flags)) << c.what;
      EXPECT_EQ(DWORD(ERROR_SUCCESS), GetLastError()) << c.what;
      EXPECT_EQ("keep", TempDir::Read(target)) << c.what;
      EXPECT_EQ("keep", TempDir::Read(source)) << c.what;
    }
    // Even as a move onto itself, no replace flag still means ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(MoveFileA(source.c_str(), target.c_str())) << c.what;
    EXPECT_EQ(DWORD(ERROR_ALREADY_EXISTS), GetLastError()) << c.what;
    EXPECT_EQ("keep", TempDir::Read(t / "f")) << c.what;
    // A copy is a link too: over the file it leads to it must not lead to itself.
    SetLastError(ERROR_SUCCESS);
    EXPECT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE)) << c.what;
    EXPECT_EQ(DWORD(ERROR_SUCCESS), GetLastError()) << c.what;
    EXPECT_EQ("keep", TempDir::Read(target)) << c.what;
    EXPECT_EQ("keep", TempDir::Read(source)) << c.what;
    // With bFailIfExists TRUE, the copy is refused before any self check.
    EXPECT_FALSE(CopyFileA(source.c_str(), target.c_str(), TRUE)) << c.what;
    EXPECT_EQ(DWORD(ERROR_FILE_EXISTS), GetLastError()) << c.what;
    EXPECT_EQ("keep", TempDir::Read(t / "f")) << c.what;
  }
  // A link over another link to the same file replaces it, as before.
  TempDir t;
  t.Write("f", "keep");
  ASSERT_EQ(0, symlink("f", (t / "a").c_str()));
  ASSERT_EQ(0, symlink("f", (t / "b").c_str()));
  // a and b are two separate links to f, so a replaces b and disappears, and f is never touched.
  EXPECT_TRUE(MoveFileExA((t / "a").c_str(), (t / "b").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(TempDir::Exists(t / "a"));
  EXPECT_EQ("keep", TempDir::Read(t / "b"));
}

// The system follows 40 links in one path. A longer chain, or a loop, might
// lead to the file it is put over, so it is refused there; the file keeps
// its content and the link stays.
TEST(FsTransfer, ALinkChainTooLongToFollowIsNeverPutOverAFile) {
  struct Case {
    const char* what;
    // With loop set, the last link leads to l1 instead of f.
    int links;  // l1 -> l2 -> ... -> f, or the last back to l1
    bool loop;
    bool refused;
  };
  // The limit is exact: a chain of 40 counts as reaching f, while 41 and a loop cannot be resolved
  // and are refused.
  const Case cases[] = {
      {"40 links to the file", 40, false, false},
      {"41 links to the file", 41, false, true},
      {"a loop", 2, true, true},
  };
  for (const Case& c : cases) {
    TempDir t;
    std::string f = t.Write("f", "keep");
    // Link li leads to l(i+1), and the last leads to f or, for a loop, back to l1. With links 2
    // and loop set, this gives l1 -> l2 -> l1.
    for (int i = 1; i <= c.links; ++i) {
      std::string next = i < c.links ? "l" + std::to_string(i + 1) : (c.loop ? "l1" : "f");
      ASSERT_EQ(0, symlink(next.c_str(), (t / ("l" + std::to_string(i))).c_str()));
    }
    std::string source = t / "l1";
    // Move and copy run on the same files, which works because both outcomes leave them unchanged.
    for (bool move : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (move ? " moved" : " copied"));
      SetLastError(ERROR_SUCCESS);
      BOOL done = move ? MoveFileExA(source.c_str(), f.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)
                       : CopyFileA(source.c_str(), f.c_str(), FALSE);
      EXPECT_EQ(!c.refused, bool(done));
      // A refusal is reported as ERROR_BAD_PATHNAME, and an allowed do-nothing transfer leaves no
      // error.
      EXPECT_EQ(c.refused ? DWORD(ERROR_BAD_PATHNAME) : DWORD(ERROR_SUCCESS), GetLastError());
      struct stat st;
      // lstat does not follow links, so this shows f is still a regular file and no link was put
      // in its place.
      ASSERT_EQ(0, lstat(f.c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ("keep", TempDir::Read(f));
      EXPECT_EQ(DWORD(FILE_ATTRIBUTE_REPARSE_POINT), GetFileAttributesA(source.c_str()));
    }
  }
}

// The rename refused across file systems is no error once the copy is
// done: a successful move leaves the last error at 0.
TEST(FsTransfer, AMoveAcrossFileSystemsLeavesNoError) {
  TempDir t;
  TempDir other("/dev/shm", TempDir::kMayFail);
  if (other.Path().empty() || IsSameVolume(t.Path(), other.Path()))
    GTEST_SKIP() << "no second file system here: /dev/shm is missing or on the test's own";
  std::string a = t.Write("a", "alpha"), b = t.Write("b", "beta");
  std::string target = other / "a";
  // The error is cleared before each move, so an error left by the rename that fell back to a copy
  // would show.
  SetLastError(ERROR_SUCCESS);
  ASSERT_TRUE(MoveFileA(a.c_str(), target.c_str()));
  EXPECT_EQ(DWORD(ERROR_SUCCESS), GetLastError());
  SetLastError(ERROR_SUCCESS);
  ASSERT_TRUE(
      MoveFileExA(b.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(DWORD(ERROR_SUCCESS), GetLastError());
  EXPECT_EQ("beta", TempDir::Read(target));
}

// Across file systems the move is done once its target is replaced: a
// source that cannot be removed then (here one of root's in a sticky
// directory, which another user may read but not remove) leaves the move
// a success, with the last error saying why the source stays.
TEST(FsTransfer, AMoveAcrossFileSystemsSucceedsOnceTheTargetIsReplaced) {
  // ResultAs must switch to nobody, which only root may do.
  if (geteuid() != 0) GTEST_SKIP() << "the mover is nobody, which root only may become";
  const Account nobody = Nobody();
  // The directory is root's, mode 01777, so nobody may read root's file in it but not unlink it.
  SharedDir sticky(0, 0, 01777, ReachableBase());
  // other is nobody's, so nobody may create the target there.
  SharedDir other(nobody.uid, nobody.gid, 0755, "/dev/shm");
  if (other.Path().empty() || IsSameVolume(sticky.Path(), other.Path()))
    GTEST_SKIP() << "no second file system here: /dev/shm is missing or on the test's own";
  const std::string source = sticky.Write("source", "moved");
  ASSERT_EQ(0, chmod(source.c_str(), 0644));
  const std::string target = other / "target";
  // ResultAs returns the DWORD the body computed as nobody.
  const DWORD result = ResultAs(nobody, [&] {
    const BOOL moved = MoveFileExA(source.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    // A failed move is marked with 0x10000, so it can never equal the bare ERROR_ACCESS_DENIED
    // that a successful move returns. For example, a failure with that same error would give
    // 0x10000 plus its value.
    return moved ? GetLastError() : 0x10000u | GetLastError();
  });
  EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), result) << "success, and why the source stays";
  EXPECT_EQ("moved", TempDir::Read(target));
  EXPECT_EQ("moved", TempDir::Read(source));
}

// The read-only attribute is cleared on the file the call looked at: a
// link put in its name meanwhile (here just before the change of its mode)
// leads nowhere the change goes.
TEST(FsAttributes, TheReadOnlyClearChangesTheFileLookedAtNotALinkPutInItsPlace) {
  TempDir t;
  const std::string file = t.Write("file", "x"), victim = t.Write("victim", "v");
  // Mode 0444 is what the call reads as read-only.
  ASSERT_EQ(0, chmod(file.c_str(), 0444));
  // The victim's 0400 would change if the mode change followed the planted link.
  ASSERT_EQ(0, chmod(victim.c_str(), 0400));
  // The call runs in a traced child that exits 0 on success, so it can be stopped mid-call.
  TracedChild child(
      [&] { return SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL) ? 0 : 1; });
  if (!child.Traced()) GTEST_SKIP() << "no process can be traced here";
  // The child is stopped as it enters its first chmod-family system call, before that call runs.
  ASSERT_TRUE(child.RunToCall([](uint64_t nr, const uint64_t*) {
    return nr == SYS_chmod || nr == SYS_fchmodat || nr == SYS_fchmod;
  })) << "the call ended before it changed a mode";
  // While the child is stopped, the file it looked at is renamed away and a link to the victim
  // takes its name.
  ASSERT_EQ(0, rename(file.c_str(), (t / "moved").c_str()));
  ASSERT_EQ(0, symlink(victim.c_str(), file.c_str()));
  // Detaching lets the stopped mode change go ahead.
  child.Detach();
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat st;
  ASSERT_EQ(0, stat(victim.c_str(), &st));
  EXPECT_EQ(0400u, st.st_mode & 07777);
  ASSERT_EQ(0, stat((t / "moved").c_str(), &st));
  // The renamed original got the owner write bit (0444 to 0644), so the change went to the file
  // first looked at.
  EXPECT_EQ(0644u, st.st_mode & 07777);
}

// A copy that takes the place of a file the group shares (owner:G 0664, in
// a directory without the setgid bit) keeps its owner and the group, also
// across file systems: the group may still write it, whoever copied.
TEST(FsTransfer, ACopyOverAFileTheGroupSharesKeepsTheGroup) {
  // As the test uses them, User(0) and User(1) are in Group() and User(2) is not.
  TestAccounts accounts(2, 1);
  if (!accounts.Made()) GTEST_SKIP() << "accounts are made as root only";
  const Account &owner = accounts.User(0), &member = accounts.User(1), &outsider = accounts.User(2);
  const gid_t group = accounts.Group();
  // Both directories are root:group 0777 with no setgid bit, so a new file would not get the
  // group.
  SharedDir dir(0, group, 0777), other(0, group, 0777, "/dev/shm");
  const bool across = !other.Path().empty() && !IsSameVolume(dir.Path(), other.Path());
  const std::string target = dir / "shared";
  // Remakes the target with content "old", as owner:group with the given mode, before each writer.
  auto oldFile = [&](mode_t mode) {
    unlink(target.c_str());
    std::ofstream(target) << "old";
    ASSERT_EQ(0, chown(target.c_str(), owner.uid, group));
    ASSERT_EQ(0, chmod(target.c_str(), mode));
  };
  struct Way {
    const char* what;
    bool move;
    bool acrossFileSystems;
  } ways[] = {{"CopyFileA", false, false}, {"MoveFileExA across file systems", true, true}};
  for (const Way& way : ways) {
    if (way.acrossFileSystems && !across) continue;
    SCOPED_TRACE(way.what);
    // For the move, the source sits on the other file system, so the move has to fall back to a
    // copy.
    const std::string source = (way.acrossFileSystems ? other : dir) / "source";
    // Writes a fresh source as the account, then returns 0 on success or the last error.
    auto transfer = [&](const Account& a) {
      return ResultAs(a, [&] {
        std::ofstream(source) << "new";
        chmod(source.c_str(), 0664);
        const BOOL done = way.move ? MoveFileExA(source.c_str(), target.c_str(),
                                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)
                                   : CopyFileA(source.c_str(), target.c_str(), FALSE);
        return done ? 0 : GetLastError();
      });
    };
    // A member, and one outside the group who may write the file through
    // the others' bits: neither may give a new file the owner or the group,
    // so the file is written where it stands, and keeps its own mode.
    for (const Account* writer : {&member, &outsider}) {
      SCOPED_TRACE(writer->name);
      // The member may write through the group bits (0664), and the outsider only through the
      // others' bits (0666).
      oldFile(writer == &member ? 0664 : 0666);
      const FileShape before = FileShape::Of(target);
      EXPECT_EQ(0u, transfer(*writer));
      const FileShape shape = FileShape::Of(target);
      EXPECT_EQ("new", shape.content);
      EXPECT_EQ(owner.uid, shape.owner);
      EXPECT_EQ(group, shape.group);
      EXPECT_EQ(before.mode, shape.mode);
      // The same inode shows the content was written into the existing file, not into a
      // replacement.
      EXPECT_EQ(before.inode, shape.inode);
      // Only the copy leaves a source, since a successful move has already removed it.
      unlink(source.c_str());
    }
  }
}

TEST(FsPaths, FullPathIsLexical) {
  std::string cwd;
  // This GetCurrentDirectoryA fills a std::string.
  ASSERT_TRUE(GetCurrentDirectoryA(&cwd));
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"/", "/"},
      {"/a/b/../c", "/a/c"},
      {"/a/./b/", "/a/b/"},
      {"//a//b", "/a/b"},
      {"/..", "/"},
      {"/a/b/..", "/a"},
      {"x", cwd == "/" ? "/x" : cwd + "/x"},
  };
  // The results are lexical: ".." above the root stays at "/", a trailing slash is kept, and
  // repeated slashes collapse.
  for (const Case& c : cases) {
    std::string full;
    ASSERT_TRUE(GetFullPathNameA(c.in, &full));
    EXPECT_EQ(c.out, full) << c.in;
  }
  std::string full;
  // An empty path fails.
  EXPECT_FALSE(GetFullPathNameA("", &full));
}

TEST(FsNames, TempFileIsCreatedAndCanonicalResolvesLinks) {
  TempDir t;
  std::string name;
  // With unique 0, a name is picked and the file is created. Only the first three characters of
  // the prefix are used ("abcdef" becomes "abc"), and ".TMP" is added.
  UINT n = GetTempFileNameA(t.Path().c_str(), "abcdef", 0, &name);
  ASSERT_NE(0u, n);
  EXPECT_TRUE(TempDir::Exists(name));
  EXPECT_EQ(0u, name.find(t / "abc"));
  EXPECT_EQ(".TMP", name.substr(name.size() - 4));
  std::string other;
  GetTempFileNameA(t.Path().c_str(), "abc", 0, &other);
  // The first file exists, so the second call picks another name.
  EXPECT_NE(name, other);
  // A nonzero unique is returned as given and spelled into the name, so "q" with 7 gives "q7.TMP".
  EXPECT_EQ(7u, GetTempFileNameA(t.Path().c_str(), "q", 7, &other));
  EXPECT_EQ(t / "q7.TMP", other);

  std::string real, viaLink;
  // t itself may sit behind links, so the expected path is built from its canonical form.
  ASSERT_TRUE(CanonicalPath(t.Path(), &real));
  t.Mkdir("d");
  ASSERT_EQ(0, symlink((t / "d").c_str(), (t / "l").c_str()));
  // The existing part resolves through l to d, and the missing "missing/x" is kept as written.
  ASSERT_TRUE(CanonicalPath(t / "l/missing/x", &viaLink));
  EXPECT_EQ(real + "/d/missing/x", viaLink);
  // IsSameVolume accepts a path that does not exist.
  EXPECT_TRUE(IsSameVolume(t / "d", t / "nothing/here"));

  uint64_t avail = 0, total = 0, free = 0;
  EXPECT_TRUE(GetDiskFreeSpaceExA(t.Path().c_str(), &avail, &total, &free));
  EXPECT_GT(total, 0u);
  // The free bytes can never be fewer than the bytes available to the caller.
  EXPECT_GE(free, avail);
  // A missing path fails, and null total and free pointers are accepted.
  EXPECT_FALSE(GetDiskFreeSpaceExA((t / "missing").c_str(), &avail, nullptr, nullptr));
}

}  // namespace
