#ifndef QESUTILS_QESDIRTREE_H_
#define QESUTILS_QESDIRTREE_H_

#include <string>

// Creates a directory with every missing parent. An existing entry of that
// name counts as done. Failure: false, or QesFileExcept 709 with the
// directory and the system's text.
bool CreateDirTree(const std::string& path, bool throwOnError);

#endif  // QESUTILS_QESDIRTREE_H_
