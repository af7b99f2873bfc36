#ifndef QESUTILS_QESDIRTREE_H_
#define QESUTILS_QESDIRTREE_H_

#include <string>

// One directory; its parent must exist. Failure: false, or QesExceptSys
// with the Windows error code and the path.
bool CreateDir(const std::string& path, bool throwOnError);

// A directory with every missing parent. An existing directory (or link to
// one) is done; an existing file of that name is a failure, never taken for
// a directory, and so is a file in a parent's place. Failure: false, or
// QesFileExcept 709 with the directory that could not be made and the
// system's text.
bool CreateDirTree(const std::string& path, bool throwOnError);

// The directories that a transfer puts entries in lie below its target
// root: root is taken as the caller named it (links in it are followed),
// rel (relative, its components separated as paths are) names directories
// below it. Below root a link is never entered, so nothing that the
// transfer writes lands outside the target.

// The first component of rel below root that is a link, as a full path; ""
// when there is none up to the first component that is missing.
std::string FirstLinkBelow(const std::string& root, const std::string& rel);
// The directories of rel below the existing root, each made as CreateDir
// makes one. A link in a directory's place is replaced by the directory
// (what it leads to stays as it is), as a replacing transfer replaces any
// link; a file there is a failure. Failure: QesFileExcept 709 as in
// CreateDirTree.
void CreateDirTreeBelow(const std::string& root, const std::string& rel);

#endif  // QESUTILS_QESDIRTREE_H_
