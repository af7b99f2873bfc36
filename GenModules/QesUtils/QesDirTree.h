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

#endif  // QESUTILS_QESDIRTREE_H_
