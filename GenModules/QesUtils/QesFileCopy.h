#ifndef QESUTILS_QESFILECOPY_H_
#define QESUTILS_QESFILECOPY_H_

// Removing, copying and moving files, one by one, by mask and as whole
// directories.
//
// What happens to a target that exists already is the mode:
//   0  single files: nothing is done, false. Mask and directory operations:
//      every target (where each file would land, subdirectories included) is
//      looked for first, and one that exists raises QesFileExcept 704 before
//      anything moves.
//   1  skipped; a single-file operation returns false.
//   2  replaced unless it is read-only or a directory (then 708 or a
//      failure); a link to a directory is replaced as any link is.
//   3  replaced, its read-only attribute cleared for it; a target that is
//      not replaced after all (the transfer fails, or the source is a link
//      that leads to it) keeps the attribute.
// A replacement never removes the target first: the new content is written
// beside it and renamed over it, so the target is at every moment either the
// old or the new file.
//
// Before a copy or move the target directory must be writable (707) and,
// unless a move stays on one file system, have room for the sources (706;
// a volume that cannot be asked raises QesExceptSys instead). Symbolic links
// are copied, moved and deleted as links; no walk ever enters one.
//
// Nor does a transfer write through a link inside its target. The target
// directory is taken as the caller names it, but below it (from the new
// directory of a whole-directory transfer on) a link in the place of a
// directory that entries go in is replaced by that directory in modes 2
// and 3; in modes 0 and 1, which keep what exists, it raises 704 with the
// link's path before anything moves. Nothing outside the source and the
// target is created or changed.

#include <string>

#include "QesUtils/QesDirTree.h"
#include "QesUtils/QesFileSys.h"

enum : int {
  kIfExistsFail = 0,
  kIfExistsSkip = 1,
  kIfExistsReplace = 2,
  kIfExistsReplaceReadOnly = 3,
};

// A missing file counts as removed. Failure: false, or QesFileExcept 708.
bool RemoveFile(const std::string& path, bool clearReadOnly, bool throwOnError);

// MoveFileByMode after the space check.
bool MoveFileChecked(const std::string& source, const std::string& target, int mode,
                     bool throwOnError);
// A failed move: false, or QesExceptSys with source and target.
bool MoveFileByMode(const std::string& source, const std::string& target, int mode,
                    bool throwOnError);
// The file into dir under its own name (with newExt when given). A
// directory source raises 712; a read-only target that mode 2 cannot
// replace raises 708 whatever throwOnError says.
bool MoveFileToDir(const std::string& source, const std::string& dir, const std::string& newExt,
                   int mode, bool throwOnError);
bool CopyFileToDir(const std::string& source, const std::string& dir, const std::string& newExt,
                   int mode, bool throwOnError);
bool CopyFileAs(const std::string& source, const std::string& dir, const std::string& newName,
                int mode, bool throwOnError);

// The files of srcDir matching mask into dstDir; with recursive also those
// of its subdirectories, each below dstDir where it lay below srcDir (a
// srcDir without trailing separator puts its own name in between). False
// when nothing matched or when any file failed (the others are done; a file
// the mode skips is not a failure). Directories are created as needed (709).
bool CopyFiles(const std::string& srcDir, const std::string& dstDir, const std::string& mask,
               const std::string& newExt, int mode, bool recursive);
// As CopyFiles; a target that mode 2 cannot replace raises 708.
bool MoveFiles(const std::string& srcDir, const std::string& dstDir, const std::string& mask,
               const std::string& newExt, int mode, bool recursive);
// The matching entries of dir (705 when missing); with recursive matching
// directories go with all they hold. A read-only entry raises 708 unless
// clearReadOnly. Stops at the first failure, which it reports as false.
bool DeleteFiles(const std::string& dir, const std::string& mask, bool clearReadOnly,
                 bool recursive);

// dir, and with recursive all it holds; a non-empty dir without recursive is
// a failure. A link named as dir is removed itself. Failure: false, or 710.
bool RemoveDirCore(const std::string& dir, bool recursive, bool clearReadOnly, bool throwOnError);
// RemoveDirCore of an existing dir (705 when missing).
bool RemoveDirTree(const std::string& dir, bool recursive, bool clearReadOnly, bool throwOnError);

// srcDir as dstDir/<its name>, with its subdirectories when recursive. Its
// links, to directories and leading nowhere included, arrive as links with
// their own text. A source that is no real directory raises 711; a target
// inside the source (or the source itself) raises 714 with both paths
// before anything is done, dstDir's links followed, dstDir/<its name> taken
// as it stands (a link there is one in the target, as above). The result
// is false when any entry failed.
bool CopyDirectory(const std::string& srcDir, const std::string& dstDir, bool recursive, int mode);
// As CopyDirectory, then the source's emptied directories are removed. What
// was not moved (skipped by the mode, failed, or below it without recursive)
// stays where it was, with the directories that hold it. An emptied
// directory that cannot be removed makes the result false.
bool MoveDirectory(const std::string& srcDir, const std::string& dstDir, bool recursive, int mode);

// The source (a file, or the files directly in a directory) must fit into
// the directory of target read as a file path.
void CheckSpaceForCopy(const std::string& source, const std::string& target);
void CheckSpaceForList(const QesFileInfoList& files, const std::string& dstDir);

// Whether the files' names (with newExt) exist directly in dstDir: without
// allMode true at the first that exists (stored in first), with allMode
// false at the first that does not; at the end, allMode.
bool AnyTargetExists(const QesFileInfoList& files, const std::string& dstDir,
                     const std::string& newExt, bool allMode, std::string* first);
bool AnyTargetExists(const QesPathList& files, const std::string& dstDir, const std::string& newExt,
                     bool allMode, std::string* first);

#endif  // QESUTILS_QESFILECOPY_H_
