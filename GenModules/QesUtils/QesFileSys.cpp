/*
 * Path helpers, existence and attribute queries, directory listings, disk space and size text over
 * the system's find and attribute calls. Listings share ForEachMatch, which runs a callback over
 * each entry a find pattern matches; CollectInto walks real subdirectories only, so links are
 * listed but never entered. ReadOnlyLift clears a file's read-only attribute and, when destroyed,
 * may set it again. Failures give empty, false or kNoFileAttributes, or raise when asked.
 */
#include "QesUtils/QesFileSys.h"

#include <cstdio>

#include "Platform/file.h"
#include "Platform/fs.h"
#include "Platform/last_error.h"
#include "QesUtils/QesWinUtils.h"

namespace {

const char kModule[] = "File";

// Attempts at a temporary name whose extension is taken already.
const int kTempNameAttempts = 100;

// Raises with whatever the last system call left, so it must run before anything else resets that
// error.
[[noreturn]] void ThrowLastError() {
  throw QesExceptSys(GetLastError(), QES_POS(kModule), StrVector(), nullptr);
}

// Calls f for every entry that pattern matches; false when nothing does.
template <typename F>
bool ForEachMatch(const std::string& pattern, F f) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindGuard guard(h);
  // The do-while hands over the entry the first find already returned before asking for the next.
  do {
    f(data);
  } while (FindNextFileA(h, &data));
  return true;
}

// base must end with its separator. Subdirectories are found with "*", so the mask narrows the
// entries kept, never the directories walked; a directory's matches come before its
// subdirectories' matches.
void CollectInto(const std::string& base, const std::string& mask, QesFileInfoList& out,
                 bool recursive, bool includeDirs) {
  ForEachMatch(base + mask, [&](const WIN32_FIND_DATAA& data) {
    QesFileInfo info = MakeFileInfo(base, data);
    // Non-directories are always kept; a matched directory only with includeDirs, and never "." or
    // "..".
    if (!info.IsDirectory() || (includeDirs && IsNotDotEntry(info))) out.push_back(info);
  });
  if (!recursive) return;
  QesFileInfoList subs;
  FindSubDirs(base, "*", subs);
  for (const QesFileInfo& sub : subs)
    CollectInto(AddTrailingSep(sub.fullPath), mask, out, recursive, includeDirs);
}

}  // namespace

// A path with a trailing separator or naming an existing directory (a link to one included) has no
// file name.
std::string ExtractFileNameIfFile(const std::string& path, bool withExt) {
  if (EndsWithSep(path) || DirectoryExists(path, false)) return "";
  return ExtractFileName(path, withExt);
}

// A directory path is taken whole, made full when relative unless noFullPath; otherwise its
// directory part, or empty when that does not exist.
std::string ExtractExistingDir(const std::string& path, bool withTrailingSep, bool noFullPath) {
  if (EndsWithSep(path) || DirectoryExists(path, false)) {
    if (!noFullPath && IsRelativePath(path, true)) return GetFullPath(path, true);
    return path;
  }
  std::string dir = ExtractFileDir(path, withTrailingSep, noFullPath);
  return DirectoryExists(dir, false) ? dir : "";
}

// base "/a/b.txt" (a file or missing) and path "c" give "/a/c"; an absolute path, or a base
// without directory part, comes back unchanged.
std::string CombinePath(const std::string& base, const std::string& path) {
  std::string dir = IsDirectory(base) ? base : ExtractFileDir(base, true, false);
  if (IsRelativePath(path, true) && !dir.empty()) return AddTrailingSep(dir) + path;
  return path;
}

std::string GetCurrentDir(bool throwOnError) {
  std::string dir;
  if (GetCurrentDirectoryA(&dir)) return dir;
  if (throwOnError) ThrowLastError();
  return "";
}

// The previous directory is read first, so it is returned even when the change fails without
// throwOnError.
std::string SetCurrentDir(const std::string& path, bool throwOnError) {
  std::string previous = GetCurrentDir(throwOnError);
  if (!SetCurrentDirectoryA(path.c_str()) && throwOnError) ThrowLastError();
  return previous;
}

std::string GetTempDir(bool throwOnError) {
  std::string dir;
  if (GetTempPathA(&dir)) return dir;
  if (throwOnError) ThrowLastError();
  return "";
}

// The system's unique name is held as a placeholder while the file with ext is created, then
// removed. A taken name with ext (ERROR_FILE_EXISTS) gets a fresh number, up to kTempNameAttempts
// times; any other failure stops at once.
std::string MakeTempFileName(const std::string& prefix, const std::string& ext, bool inTempDir,
                             bool, bool throwOnError) {
  std::string dir = inTempDir ? GetTempDir(throwOnError) : GetCurrentDir(throwOnError);
  if (dir.empty()) return "";
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::string name;
    if (GetTempFileNameA(dir.c_str(), prefix.c_str(), 0, &name) == 0) break;
    if (ext.empty()) return name;
    // The placeholder keeps the number ours until the renamed file exists.
    std::string renamed = ChangeFileExt(name, ext);
    bool created = CreateNewFile(renamed.c_str(), true);
    // Saved before DeleteFileA can overwrite it, and put back when the create failed.
    DWORD err = GetLastError();
    DeleteFileA(name.c_str());
    if (created) return renamed;
    SetLastError(err);
    if (err != ERROR_FILE_EXISTS) break;
  }
  if (throwOnError) ThrowLastError();
  return "";
}

bool FileExists(const std::string& path, bool throwOnError) {
  std::string p = StripTrailingSep(path);
  WIN32_FIND_DATAA data;
  // An empty path after stripping is not looked up and counts as missing.
  HANDLE h = p.empty() ? INVALID_HANDLE_VALUE : FindFirstFileA(p.c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    FindClose(h);
    return true;
  }
  if (throwOnError) throw QesFileExcept(705, StrVector().Add(p), nullptr);
  return false;
}

bool DirectoryExists(const std::string& path, bool throwOnError) {
  QesFileInfo info;
  // A link to a directory counts too, as it carries the Directory flag.
  if (GetFileInfo(path, info) && info.IsDirectory()) return true;
  if (throwOnError) throw QesFileExcept(705, StrVector().Add(path), nullptr);
  return false;
}

void CheckExists(const std::string& path) {
  if (!FileExists(path, false)) throw QesFileExcept(705, StrVector().Add(path), nullptr);
}

int GetAttributes(const std::string& path, bool throwOnError) {
  DWORD bits = GetFileAttributesA(path.c_str());
  if (bits != INVALID_FILE_ATTRIBUTES) return ToOwnAttributes(bits);
  if (throwOnError) ThrowLastError();
  return kNoFileAttributes;
}

// Returns the flags from before the change: old Archive|ReadOnly (20), mask ReadOnly, set false
// writes Archive (16) and returns 20.
int SetAttributes(const std::string& path, int mask, bool set, bool throwOnError) {
  int old = GetAttributes(path, throwOnError);
  if (old == kNoFileAttributes) return kNoFileAttributes;
  int flags = set ? (old | mask) : (old & ~mask);
  if (SetFileAttributesA(path.c_str(), ToSystemAttributes(flags))) return old;
  if (throwOnError) ThrowLastError();
  return kNoFileAttributes;
}

bool HasAttribute(const std::string& path, int mask) {
  int flags = GetAttributes(path, false);
  return flags != kNoFileAttributes && (flags & mask) != 0;
}

bool IsReadOnly(const std::string& path) { return HasAttribute(path, kFileAttrReadOnly); }

// Nothing is recorded when the file was not read-only or its identity cannot be read, so the
// destructor then leaves the file alone.
bool ReadOnlyLift::Lift(const std::string& path, bool throwOnError) {
  if (!IsReadOnly(path)) return true;
  if (SetAttributes(path, kFileAttrReadOnly, false, throwOnError) == kNoFileAttributes)
    return false;
  FileStatus lifted;
  if (PathStat(path, &lifted) == ERROR_SUCCESS) {
    path_ = path;
    device_ = lifted.device;
    inode_ = lifted.inode;
  }
  return true;
}

// Sets read-only again only when the path still leads to the same device and inode, so a new file
// renamed over the name gains nothing; the last error survives the restore.
ReadOnlyLift::~ReadOnlyLift() {
  if (path_.empty()) return;
  const DWORD error = GetLastError();  // the replacement's
  FileStatus now;
  if (PathStat(path_, &now) == ERROR_SUCCESS && now.device == device_ && now.inode == inode_)
    SetAttributes(path_, kFileAttrReadOnly, true, false);
  SetLastError(error);
}

bool IsDirectory(const std::string& path) { return HasAttribute(path, kFileAttrDirectory); }

bool IsNotDirectory(const std::string& path) { return !IsDirectory(path); }

// Names only, without the directory; nothing is filtered, so "." and ".." come through when
// matched.
bool ListDirNames(const std::string& pattern, QesPathList& out) {
  return ForEachMatch(pattern,
                      [&](const WIN32_FIND_DATAA& data) { out.push_back(data.cFileName); });
}

// Appends to out and is true only when this call added entries; an empty dir gives false without a
// lookup.
bool CollectFiles(const std::string& dir, const std::string& mask, QesFileInfoList& out,
                  bool recursive, bool includeDirs) {
  if (dir.empty()) return false;
  size_t before = out.size();
  CollectInto(AddTrailingSep(dir), mask, out, recursive, includeDirs);
  return out.size() > before;
}

bool FindFiles(const std::string& dir, const std::string& mask, QesFileInfoList& out,
               bool recursive) {
  return CollectFiles(dir, mask, out, recursive, false);
}

bool ListFiles(const std::string& dir, const std::string& mask, QesPathList& out, bool recursive) {
  QesFileInfoList files;
  bool found = CollectFiles(dir, mask, files, recursive, false);
  for (const QesFileInfo& f : files) out.push_back(f.fullPath);
  return found;
}

bool FindSubDirs(const std::string& dir, const std::string& mask, QesFileInfoList& out) {
  if (dir.empty()) return false;
  std::string base = AddTrailingSep(dir);
  return ForEachMatch(base + mask, [&](const WIN32_FIND_DATAA& data) {
    QesFileInfo info = MakeFileInfo(base, data);
    // Links to directories are neither listed nor, through CollectInto, walked.
    if (info.IsRealDirectory() && IsNotDotEntry(info)) out.push_back(info);
  });
}

bool ListSubDirs(const std::string& dir, const std::string& mask, QesPathList& out) {
  QesFileInfoList dirs;
  bool found = FindSubDirs(dir, mask, dirs);
  for (const QesFileInfo& d : dirs) out.push_back(d.fullPath);
  return found;
}

bool IsNotDotEntry(const QesFileInfo& info) { return info.name != "." && info.name != ".."; }

bool GetDiskSpace(const std::string& dir, qeLongLong* available, qeLongLong* total,
                  qeLongLong* free) {
  uint64_t a = 0, t = 0, f = 0;
  bool ok = GetDiskFreeSpaceExA(AddTrailingSep(dir).c_str(), &a, &t, &f);
  // On failure all three outputs read zero; any output may be null.
  if (!ok) a = t = f = 0;
  if (available) *available = a;
  if (total) *total = t;
  if (free) *free = f;
  return ok;
}

qeLongLong GetFreeSpace(const std::string& dir) {
  qeLongLong free;
  GetDiskSpace(dir, nullptr, nullptr, &free);
  return free;
}

qeLongLong GetDirSize(const std::string& dir, bool recursive) {
  QesFileInfoList files;
  CollectFiles(dir, "*", files, recursive, false);
  return SumFileSizes(files);
}

qeLongLong SumFileSizes(const QesFileInfoList& files) {
  qeLongLong sum;
  for (const QesFileInfo& f : files) sum += f.size;
  return sum;
}

// 5 GiB + 3 KiB has high 1 and low 1 GiB + 3072: 1 * 4 + 1 gives "5 Gb + ", then "3 Kb". Under 1
// GiB only the Kb part shows, as "0 Kb" for zero.
std::string FormatSizeText(const qeLongLong& bytes) {
  const uint32_t kGiB = 1u << 30;
  uint32_t high = bytes.GetHigh();
  uint32_t low = bytes.GetLow();
  char buf[64];
  std::string text;
  if (high != 0 || low >= kGiB) {
    // From 2^30 on, high * 4 would overflow 32 bits; up to that, high * 4 plus at most 3 still
    // fits.
    if (high > kGiB - 1)
      throw QesExceptBaseArg(12, QES_POS(kModule), StrVector().Add(high).Add(low), nullptr);
    std::snprintf(buf, sizeof(buf), "%u Gb + ", unsigned(high * 4 + (low >> 30)));
    text = buf;
  }
  // low % kGiB drops the gibibytes already counted; the shift drops bytes below a kibibyte.
  std::snprintf(buf, sizeof(buf), "%u Kb", unsigned((low % kGiB) >> 10));
  return text + buf;
}

bool CanWriteToDir(const std::string& dir) {
  std::string probe;
  // Probes by creating a uniquely named file; a probe that cannot be removed again raises 708 with
  // its path.
  if (dir.empty() || GetTempFileNameA(dir.c_str(), "qes", 0, &probe) == 0) return false;
  if (!DeleteFileA(probe.c_str())) throw QesFileExcept(708, StrVector().Add(probe), nullptr);
  return true;
}
