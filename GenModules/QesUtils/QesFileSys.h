#ifndef QESUTILS_QESFILESYS_H_
#define QESUTILS_QESFILESYS_H_

// The file system as the library sees it: current and temporary
// directories, temporary names, existence and attribute tests, listings,
// disk space and the write test. Paths are host (POSIX) paths; the path
// texts themselves are in QesPath.h.
//
// With throwOnError a failed system call raises QesExceptSys (Windows error
// code, module "File", no arguments); without it the result is false, "",
// kNoFileAttributes or an empty listing. Listings append to their queue and
// never empty it first; they return entries sorted by name and never enter
// a symbolic link.

#include <cstdint>
#include <deque>
#include <string>

#include "QesUtils/QesFileInfo.h"
#include "QesUtils/QesPath.h"
#include "QesUtils/qeLongLong.h"

typedef std::deque<QesFileInfo> QesFileInfoList;
typedef std::deque<std::string> QesPathList;

// "" for a path that ends with a separator or names a directory.
std::string ExtractFileNameIfFile(const std::string& path, bool withExt);
// The path when it is a directory (made full unless noFullPath), else its
// directory when that exists, else "".
std::string ExtractExistingDir(const std::string& path, bool withTrailingSep, bool noFullPath);
// A relative path placed in base's directory (base itself when it is one).
std::string CombinePath(const std::string& base, const std::string& path);

std::string GetCurrentDir(bool throwOnError);
// Returns the previous current directory, also when the change failed.
std::string SetCurrentDir(const std::string& path, bool throwOnError);
// With a trailing separator.
std::string GetTempDir(bool throwOnError);
// A new, empty file in the temporary (or the current) directory, named from
// up to three characters of prefix and a hexadecimal number, with ext in
// place of ".TMP" when ext is given. The file is created, not just named, so
// no one else can take the name; the caller removes it. Every name handed
// out is new, so unique is always satisfied. "" when no name can be made
// and throwOnError is false.
std::string MakeTempFileName(const std::string& prefix, const std::string& ext, bool inTempDir,
                             bool unique, bool throwOnError);

// Something matches the path (wildcards allowed; one trailing separator
// ignored). Missing with throwOnError: QesFileExcept 705.
bool FileExists(const std::string& path, bool throwOnError);
// A directory or a link to one. Missing with throwOnError: 705.
bool DirectoryExists(const std::string& path, bool throwOnError);
// QesFileExcept 705 when nothing matches the path.
void CheckExists(const std::string& path);

int GetAttributes(const std::string& path, bool throwOnError);
// Sets or clears the flags of mask and returns the previous flags. System
// attributes without an own flag are cleared by the write.
int SetAttributes(const std::string& path, int mask, bool set, bool throwOnError);
bool HasAttribute(const std::string& path, int mask);
bool IsReadOnly(const std::string& path);
// The read-only attribute of a file about to be replaced, lifted for as
// long as this lives, as no read-only file is replaced: where the same file
// is still there at its end (the replacement failed, or found the file to
// be its own source), the attribute is laid on again, so that only a file
// that is replaced, or that its caller wrote where it stands (Keep), loses
// it. The last error stays the one it found.
class ReadOnlyLift {
 public:
  ReadOnlyLift() = default;
  ~ReadOnlyLift();
  ReadOnlyLift(const ReadOnlyLift&) = delete;
  ReadOnlyLift& operator=(const ReadOnlyLift&) = delete;

  // Lifts it when path is read-only; false, with nothing lifted, when the
  // attribute cannot be cleared (SetAttributes's failure).
  bool Lift(const std::string& path, bool throwOnError);
  // The file was written where it stands: it keeps the attribute lifted.
  void Keep() { path_.clear(); }

 private:
  std::string path_;  // "" while nothing is lifted
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};
bool IsDirectory(const std::string& path);
bool IsNotDirectory(const std::string& path);

// Every name the pattern matches, "." and ".." included.
bool ListDirNames(const std::string& pattern, QesPathList& out);
// The files in dir matching mask (and with includeDirs its subdirectories
// but "." and ".."), with recursive also those of every subdirectory at any
// depth, whatever their names, depth first. True when this call added an
// entry. A link is listed, as a directory when it leads to one, but never
// entered.
bool CollectFiles(const std::string& dir, const std::string& mask, QesFileInfoList& out,
                  bool recursive, bool includeDirs);
bool FindFiles(const std::string& dir, const std::string& mask, QesFileInfoList& out,
               bool recursive);
bool ListFiles(const std::string& dir, const std::string& mask, QesPathList& out, bool recursive);
// The real subdirectories (not links, not "." and "..") matching mask; true
// when the mask matched anything at all.
bool FindSubDirs(const std::string& dir, const std::string& mask, QesFileInfoList& out);
bool ListSubDirs(const std::string& dir, const std::string& mask, QesPathList& out);
bool IsNotDotEntry(const QesFileInfo& info);

// Any of the outputs may be null. False, with the given outputs 0, when the
// volume cannot be asked (which is not the same as a full volume).
bool GetDiskSpace(const std::string& dir, qeLongLong* available, qeLongLong* total,
                  qeLongLong* free);
// All free bytes of the volume (not the caller's quota); 0 on failure.
qeLongLong GetFreeSpace(const std::string& dir);
qeLongLong GetDirSize(const std::string& dir, bool recursive);
qeLongLong SumFileSizes(const QesFileInfoList& files);
// "<n> Gb + <k> Kb" from 1 GiB on, else "<k> Kb".
std::string FormatSizeText(const qeLongLong& bytes);
// Tries to create a new file of a unique name in dir and removes it again;
// never touches an existing file.
bool CanWriteToDir(const std::string& dir);

#endif  // QESUTILS_QESFILESYS_H_
