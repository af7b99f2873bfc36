#include "QesUtils/QesFileCopy.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include "Platform/file.h"
#include "Platform/fs.h"
#include "Platform/last_error.h"
#include "QesUtils/QesWinUtils.h"

namespace {

const char kModule[] = "File";

// Where the room is looked for: the directory of target read as a file path.
std::string TargetDirOf(const std::string& target) {
  return ExtractFileDir(GetFullPath(target, true), true, false);
}

// The target directory must take need more bytes. A move that stays on one
// file system only renames, so it needs no room.
void CheckRoom(const qeLongLong& need, const std::string& targetDir, bool sameVolumeMove) {
  if (!CanWriteToDir(targetDir)) throw QesFileExcept(707, StrVector().Add(targetDir), nullptr);
  if (sameVolumeMove) return;
  qeLongLong free;
  if (!GetDiskSpace(targetDir, nullptr, nullptr, &free))
    throw QesExceptSys(GetLastError(), QES_POS(kModule), StrVector().Add(targetDir), nullptr);
  if (need > free)
    throw QesFileExcept(
        706, StrVector().Add(targetDir).Add(FormatSizeText(need)).Add(FormatSizeText(free)),
        nullptr);
}

qeLongLong SourceSize(const std::string& source, bool recursive) {
  QesFileInfo info;
  if (!GetFileInfo(source, info)) return qeLongLong();
  return info.IsRealDirectory() ? GetDirSize(source, recursive) : info.size;
}

void CheckSpace(const std::string& source, const std::string& target, bool recursive, bool move) {
  if (!FileExists(source, false)) throw QesFileExcept(705, StrVector().Add(source), nullptr);
  std::string dir = TargetDirOf(target);
  CheckRoom(SourceSize(source, recursive), dir, move && IsSameVolume(source, dir));
}

bool Replaces(int mode) { return mode == kIfExistsReplace || mode == kIfExistsReplaceReadOnly; }

// A link to a directory is a name like any other: it can be replaced, and
// only a directory itself cannot.
bool IsRealDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whether the mode replaces an existing target; one that cannot be replaced
// raises 708 when asked to.
bool MayReplace(const std::string& target, int mode, bool throwOnError) {
  if (!Replaces(mode)) return false;
  if (IsRealDirectory(target) || (mode == kIfExistsReplace && IsReadOnly(target))) {
    if (throwOnError) throw QesFileExcept(708, StrVector().Add(target), nullptr);
    return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether both paths lead to one file, links followed.
bool SameFile(const std::string& a, const std::string& b) {
  FileStatus sa, sb;
  return PathStat(a, &sa) == ERROR_SUCCESS && PathStat(b, &sb) == ERROR_SUCCESS &&
         sa.device == sb.device && sa.inode == sb.inode;
}

bool CopyOne(const std::string& source, const std::string& target, int mode) {
  return CopyFileA(source.c_str(), target.c_str(), Replaces(mode) ? FALSE : TRUE);
}

bool MoveOne(const std::string& source, const std::string& target, int mode) {
  DWORD flags = MOVEFILE_COPY_ALLOWED;
  if (Replaces(mode)) flags |= MOVEFILE_REPLACE_EXISTING;
  return MoveFileExA(source.c_str(), target.c_str(), flags);
}

[[noreturn]] void ThrowTransfer(const std::string& source, const std::string& target) {
  throw QesExceptSys(GetLastError(), QES_POS(kModule), StrVector().Add(source).Add(target),
                     nullptr);
}

enum class Outcome { kDone, kKept, kFailed };

// Copies or moves source onto target by the mode: an existing target that
// the mode keeps is kKept (or raises 708 where it cannot be replaced and
// throwKept); a failed transfer is kFailed, its error the last error.
Outcome TransferOne(const std::string& source, const std::string& target, int mode, bool move,
                    bool throwKept) {
  const bool exists = Exists(target);
  if (exists && !MayReplace(target, mode, throwKept)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return Outcome::kKept;
  }
  ReadOnlyLift lift;
  if (exists && mode == kIfExistsReplaceReadOnly) lift.Lift(target, false);
  // A source that is the target itself (a link to it, another of its names)
  // leaves it as it was, and so its attribute.
  const bool itself = exists && SameFile(source, target);
  const bool done = move ? MoveOne(source, target, mode) : CopyOne(source, target, mode);
  // Written where it stands, the file keeps the attribute lifted.
  if (done && !itself) lift.Keep();
  return done ? Outcome::kDone : Outcome::kFailed;
}

struct Planned {
  std::string source;
  std::string below;  // the target's directory below the target root
  std::string target;
};

// Where every listed file lands, as the transfer loop will put it; root is
// dst made full, as the mapping of subdirectories gives it.
std::vector<Planned> PlanTargets(const QesFileInfoList& files, const std::string& srcDir,
                                 const std::string& dst, const std::string& root,
                                 const std::string& newExt, bool recursive) {
  std::vector<Planned> plan;
  for (const QesFileInfo& f : files) {
    Planned p;
    p.source = f.fullPath;
    std::string targetDir = dst;
    if (recursive) {
      targetDir = MapToTargetDir(srcDir, dst, ExtractFileDir(f.fullPath, true, false), false);
      p.below = targetDir.substr(root.size());
    }
    p.target = targetDir + (newExt.empty() ? f.name : ChangeFileExt(f.name, newExt));
    plan.push_back(p);
  }
  return plan;
}

// A link in the place of a directory that entries are to go in is replaced
// by a directory in the replacing modes; the other modes keep it, and so
// cannot put the entries anywhere: the transfer is refused before anything
// moves. Walking through the link would write outside the target.
void RefuseKeptLinks(const std::string& root, const QesPathList& dirs, int mode) {
  if (Replaces(mode)) return;
  for (const std::string& dir : dirs) {
    std::string link = FirstLinkBelow(root, dir);
    if (!link.empty()) throw QesFileExcept(704, StrVector().Add(link), nullptr);
  }
}

// Two sources that would land on one target (a.doc and a.txt given one new
// extension) are refused before anything moves: the second would silently
// replace the first, and a move would lose it for good.
void RefuseSharedTargets(const std::vector<Planned>& plan) {
  std::set<std::string> seen;
  for (const Planned& p : plan)
    if (!seen.insert(p.target).second) throw QesFileExcept(704, StrVector().Add(p.target), nullptr);
}

struct TransferResult {
  bool collected = false;
  bool failed = false;
  DWORD error = ERROR_SUCCESS;  // of the last transfer that failed

  // The result of the whole, and its failure's code as the last error,
  // whatever the steps after it left there.
  bool Done() const {
    if (failed) SetLastError(error);
    return collected && !failed;
  }
};

// The files of srcDir that the transfer takes; with withDirLinks the links
// to directories as well, which a whole directory must take along as links.
QesFileInfoList TransferredFiles(const std::string& srcDir, const std::string& mask, bool recursive,
                                 bool withDirLinks) {
  QesFileInfoList files;
  CollectFiles(srcDir, mask, files, recursive, withDirLinks);
  if (withDirLinks)
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const QesFileInfo& f) { return f.IsRealDirectory(); }),
                files.end());
  return files;
}

TransferResult TransferFiles(const std::string& srcDir, const std::string& dstDir,
                             const std::string& mask, const std::string& newExt, int mode,
                             bool recursive, bool move, bool withDirLinks) {
  TransferResult result;
  std::string dst = AddTrailingSep(dstDir);
  QesFileInfoList files = TransferredFiles(srcDir, mask, recursive, withDirLinks);
  if (files.empty()) return result;
  result.collected = true;
  std::string root = ExtractFileDir(dst, true, false);
  CheckRoom(SumFileSizes(files), root, move && IsSameVolume(srcDir, root));
  std::vector<Planned> plan = PlanTargets(files, srcDir, dst, root, newExt, recursive);
  RefuseSharedTargets(plan);
  // The files of one directory come one after another in the listing.
  QesPathList dirs;
  for (const Planned& p : plan)
    if (dirs.empty() || dirs.back() != p.below) dirs.push_back(p.below);
  RefuseKeptLinks(root, dirs, mode);
  if (mode == kIfExistsFail)
    for (const Planned& p : plan)
      if (Exists(p.target)) throw QesFileExcept(704, StrVector().Add(p.target), nullptr);
  // Each directory is made just before its first file.
  size_t next = 0;
  for (const Planned& p : plan) {
    if (recursive && next < dirs.size() && dirs[next] == p.below)
      CreateDirTreeBelow(root, dirs[next++]);
    // Skipping is what modes 0 and 1 ask for; a replacement that could not
    // be made is a failure.
    Outcome done = TransferOne(p.source, p.target, mode, move, move);
    if (done == Outcome::kFailed || (done == Outcome::kKept && Replaces(mode))) {
      result.failed = true;
      result.error = GetLastError();
    }
  }
  return result;
}

// The real subdirectories below dir, parents before children.
void CollectSubDirs(const std::string& dir, QesPathList& out) {
  QesPathList subs;
  ListSubDirs(dir, "*", subs);
  for (const std::string& sub : subs) {
    out.push_back(AddTrailingSep(sub));
    CollectSubDirs(sub, out);
  }
}

// Removes the emptied directories of a moved tree, deepest first; one that
// still holds anything (what the mode skipped, or subdirectories without
// recursive) stays. False when an emptied directory could not be removed:
// the move did not take everything.
bool RemoveEmptiedDirs(const std::string& src, bool recursive) {
  QesPathList dirs;
  if (recursive) CollectSubDirs(src, dirs);
  dirs.push_front(src);
  bool ok = true;
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    std::string dir = StripTrailingSep(*it);
    QesFileInfoList left;
    if (CollectFiles(dir, "*", left, false, true)) continue;
    // One that stays keeps its attribute.
    ReadOnlyLift lift;
    lift.Lift(dir, false);
    if (!RemoveDirectoryA(dir.c_str())) ok = false;
  }
  return ok;
}

bool TransferDirectory(const std::string& srcDir, const std::string& dstDir, bool recursive,
                       int mode, bool move) {
  std::string dst = AddTrailingSep(dstDir);
  std::string src = AddTrailingSep(srcDir);
  DWORD attributes = GetFileAttributesA(StripTrailingSep(src).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    throw QesFileExcept(705, StrVector().Add(src), nullptr);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    throw QesFileExcept(711, StrVector().Add(src), nullptr);
  std::string name = ExtractFileName(StripTrailingSep(src));
  std::string newDir = dst + name + "/";
  // Links included: a target that resolves into the source would copy the
  // tree into itself, or move it away from under itself. The new
  // directory's own name belongs to the target, and a link there is taken
  // as a link, never followed.
  std::string realSrc, realDst;
  if (!CanonicalPath(src, &realSrc) || !CanonicalPath(dst, &realDst))
    throw QesExceptSys(GetLastError(), QES_POS(kModule), StrVector().Add(src).Add(newDir), nullptr);
  std::string realNew = AddTrailingSep(realDst) + name;
  if (realNew == realSrc || IsInsidePath(realSrc, realNew))
    throw QesFileExcept(714, QES_POS(kModule), StrVector().Add(newDir).Add(src), nullptr);
  std::string room = TargetDirOf(dst);
  bool sameVolume = IsSameVolume(src, room);
  CheckRoom(SourceSize(src, recursive), room, move && sameVolume);
  if (move && recursive && sameVolume && !Exists(StripTrailingSep(newDir))) {
    // The whole tree in one rename; nothing to merge, nothing to copy.
    CreateDirTree(dst, true);
    if (MoveFileExA(StripTrailingSep(src).c_str(), StripTrailingSep(newDir).c_str(), 0))
      return true;
  }
  // The directories of the tree below dst, parents first: its own and the
  // source's subdirectories, empty ones included, so that it arrives whole.
  QesPathList dirs, subs;
  if (recursive) CollectSubDirs(src, subs);
  dirs.push_back(name + "/");
  for (const std::string& sub : subs) dirs.push_back(name + "/" + sub.substr(src.size()));
  RefuseKeptLinks(dst, dirs, mode);
  CreateDirTreeBelow(dst, dirs.front());
  TransferResult result = TransferFiles(src, newDir, "*", "", mode, recursive, move, true);
  // The subdirectories that held no file.
  for (auto dir = std::next(dirs.begin()); dir != dirs.end(); ++dir) CreateDirTreeBelow(dst, *dir);
  if (result.failed) return result.Done();
  return !move || RemoveEmptiedDirs(src, recursive);
}

template <typename List, typename NameOf>
bool AnyTargetExistsIn(const List& files, const std::string& dstDir, const std::string& newExt,
                       bool allMode, std::string* first, NameOf nameOf) {
  std::string dir = AddTrailingSep(dstDir);
  for (const auto& f : files) {
    std::string name = nameOf(f);
    std::string target = dir + (newExt.empty() ? name : ChangeFileExt(name, newExt));
    bool exists = FileExists(target, false);
    if (!allMode && exists) {
      if (first) *first = target;
      return true;
    }
    if (allMode && !exists) return false;
  }
  return allMode;
}

}  // namespace

bool RemoveFile(const std::string& path, bool clearReadOnly, bool throwOnError) {
  std::string p = StripTrailingSep(path);
  if (!Exists(p)) return true;
  // A file that stays keeps its attribute.
  ReadOnlyLift lift;
  if (clearReadOnly) lift.Lift(p, false);
  if (DeleteFileA(p.c_str())) return true;
  if (throwOnError) throw QesFileExcept(708, StrVector().Add(p), nullptr);
  return false;
}

void CheckSpaceForCopy(const std::string& source, const std::string& target) {
  CheckSpace(source, target, false, false);
}

void CheckSpaceForList(const QesFileInfoList& files, const std::string& dstDir) {
  CheckRoom(SumFileSizes(files), ExtractFileDir(dstDir, true, false), false);
}

bool AnyTargetExists(const QesFileInfoList& files, const std::string& dstDir,
                     const std::string& newExt, bool allMode, std::string* first) {
  return AnyTargetExistsIn(files, dstDir, newExt, allMode, first,
                           [](const QesFileInfo& f) { return f.name; });
}

bool AnyTargetExists(const QesPathList& files, const std::string& dstDir, const std::string& newExt,
                     bool allMode, std::string* first) {
  return AnyTargetExistsIn(files, dstDir, newExt, allMode, first,
                           [](const std::string& f) { return ExtractFileName(f, true); });
}

bool MoveFileByMode(const std::string& source, const std::string& target, int mode,
                    bool throwOnError) {
  Outcome done = TransferOne(source, target, mode, true, throwOnError);
  if (done == Outcome::kFailed && throwOnError) ThrowTransfer(source, target);
  return done == Outcome::kDone;
}

bool MoveFileChecked(const std::string& source, const std::string& target, int mode,
                     bool throwOnError) {
  CheckSpace(source, target, false, true);
  return MoveFileByMode(source, target, mode, throwOnError);
}

namespace {

bool TransferFileToDir(const std::string& source, const std::string& dir, const std::string& name,
                       int mode, bool throwOnError, bool move) {
  std::string s = StripTrailingSep(source);
  std::string d = AddTrailingSep(dir);
  CheckSpace(s, d, false, move);
  if (IsDirectory(s)) throw QesFileExcept(712, StrVector().Add(s), nullptr);
  std::string target = d + name;
  Outcome done = TransferOne(s, target, mode, move, true);
  if (done == Outcome::kFailed && throwOnError) ThrowTransfer(s, target);
  return done == Outcome::kDone;
}

std::string NameWithExt(const std::string& source, const std::string& newExt) {
  std::string name = ExtractFileName(StripTrailingSep(source), true);
  return newExt.empty() ? name : ChangeFileExt(name, newExt);
}

}  // namespace

bool MoveFileToDir(const std::string& source, const std::string& dir, const std::string& newExt,
                   int mode, bool throwOnError) {
  return TransferFileToDir(source, dir, NameWithExt(source, newExt), mode, throwOnError, true);
}

bool CopyFileToDir(const std::string& source, const std::string& dir, const std::string& newExt,
                   int mode, bool throwOnError) {
  return TransferFileToDir(source, dir, NameWithExt(source, newExt), mode, throwOnError, false);
}

bool CopyFileAs(const std::string& source, const std::string& dir, const std::string& newName,
                int mode, bool throwOnError) {
  return TransferFileToDir(source, dir, newName, mode, throwOnError, false);
}

bool CopyFiles(const std::string& srcDir, const std::string& dstDir, const std::string& mask,
               const std::string& newExt, int mode, bool recursive) {
  return TransferFiles(srcDir, dstDir, mask, newExt, mode, recursive, false, false).Done();
}

bool MoveFiles(const std::string& srcDir, const std::string& dstDir, const std::string& mask,
               const std::string& newExt, int mode, bool recursive) {
  return TransferFiles(srcDir, dstDir, mask, newExt, mode, recursive, true, false).Done();
}

bool DeleteFiles(const std::string& dir, const std::string& mask, bool clearReadOnly,
                 bool recursive) {
  CheckExists(dir);
  QesFileInfoList entries;
  if (!CollectFiles(dir, mask, entries, false, true)) return true;
  for (const QesFileInfo& e : entries) {
    bool ok;
    if (e.IsLink()) {
      // The link goes, never what it leads to.
      ok = DeleteFileA(e.fullPath.c_str());
    } else if (e.IsDirectory() && !recursive) {
      continue;
    } else {
      ReadOnlyLift lift;
      if (e.attributes & kFileAttrReadOnly) {
        if (!clearReadOnly) throw QesFileExcept(708, StrVector().Add(e.fullPath), nullptr);
        lift.Lift(e.fullPath, false);
      }
      ok = e.IsDirectory() ? RemoveDirCore(e.fullPath, true, clearReadOnly, true)
                           : DeleteFileA(e.fullPath.c_str());
    }
    if (!ok) return false;
  }
  return true;
}

bool RemoveDirCore(const std::string& dir, bool recursive, bool clearReadOnly, bool throwOnError) {
  std::string p = StripTrailingSep(dir);
  bool ok;
  DWORD attributes = GetFileAttributesA(p.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ok = DeleteFileA(p.c_str());
  } else {
    QesFileInfoList entries;
    bool holdsAnything = CollectFiles(p, "*", entries, false, true);
    ok = recursive || !holdsAnything;
    if (ok) {
      // Cleared before the entries go, since a read-only directory keeps
      // them; a directory that stays keeps its attribute.
      ReadOnlyLift lift;
      if (clearReadOnly) lift.Lift(p, false);
      if (holdsAnything) ok = DeleteFiles(p, "*", clearReadOnly, true);
      if (ok) ok = RemoveDirectoryA(p.c_str());
    }
  }
  if (!ok && throwOnError) throw QesFileExcept(710, StrVector().Add(p), nullptr);
  return ok;
}

bool RemoveDirTree(const std::string& dir, bool recursive, bool clearReadOnly, bool throwOnError) {
  std::string p = StripTrailingSep(dir);
  CheckExists(p);
  return RemoveDirCore(p, recursive, clearReadOnly, throwOnError);
}

bool CopyDirectory(const std::string& srcDir, const std::string& dstDir, bool recursive, int mode) {
  return TransferDirectory(srcDir, dstDir, recursive, mode, false);
}

bool MoveDirectory(const std::string& srcDir, const std::string& dstDir, bool recursive, int mode) {
  return TransferDirectory(srcDir, dstDir, recursive, mode, true);
}
