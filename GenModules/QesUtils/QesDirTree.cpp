#include "QesUtils/QesDirTree.h"

#include <vector>

#include "Platform/fs.h"
#include "Platform/last_error.h"
#include "QesUtils/QesFileExcept.h"
#include "QesUtils/QesPath.h"
#include "QesUtils/QesWinUtils.h"

namespace {

const char kModule[] = "File";

// Asked of the entry itself, so that a name with wildcard characters is
// taken as it stands.
bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectoryEntry(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The successive directories of rel below root, each as a full path.
std::vector<std::string> DirsBelow(const std::string& root, const std::string& rel) {
  std::vector<std::string> dirs;
  std::string dir = AddTrailingSep(root);
  for (size_t i = 0; i < rel.size();) {
    size_t j = rel.find(PathSeparator(), i);
    if (j == std::string::npos) j = rel.size();
    if (j > i) {
      dir += rel.substr(i, j - i);
      dirs.push_back(dir);
      dir += PathSeparator();
    }
    i = j + 1;
  }
  return dirs;
}

}  // namespace

bool CreateDir(const std::string& path, bool throwOnError) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return true;
  DWORD err = GetLastError();
  // Someone else may have made it between the test and the call.
  if (err == ERROR_ALREADY_EXISTS && IsDirectoryEntry(path)) return true;
  if (throwOnError) throw QesExceptSys(err, QES_POS(kModule), StrVector().Add(path), nullptr);
  SetLastError(err);
  return false;
}

bool CreateDirTree(const std::string& path, bool throwOnError) {
  if (path.empty()) return false;
  std::string p = StripTrailingSep(path);
  if (IsDirectoryEntry(p)) return true;
  std::string current = p;
  try {
    size_t pos = 0;
    for (std::string prefix; !(prefix = NextPathPrefix(p, pos)).empty();) {
      // A parent that is no directory makes the next level fail, and that
      // level is the one the error names.
      if (Exists(prefix)) continue;
      current = prefix;
      if (!CreateDir(prefix, throwOnError)) return false;
    }
    current = p;
    return CreateDir(p, throwOnError);
  } catch (const QesExceptSys& e) {
    throw QesFileExcept(709, StrVector().Add(current).Add(e.what()), nullptr);
  }
}

std::string FirstLinkBelow(const std::string& root, const std::string& rel) {
  for (const std::string& dir : DirsBelow(root, rel)) {
    DWORD attributes = GetFileAttributesA(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) break;
    if (IsLink(attributes)) return dir;
  }
  return "";
}

void CreateDirTreeBelow(const std::string& root, const std::string& rel) {
  std::string current;
  try {
    for (const std::string& dir : DirsBelow(root, rel)) {
      current = dir;
      DWORD attributes = GetFileAttributesA(dir.c_str());
      if (IsLink(attributes)) {
        // Taken away as a link, never followed: the directory goes in its
        // place.
        if (!DeleteFileA(dir.c_str()))
          throw QesExceptSys(GetLastError(), QES_POS(kModule), StrVector().Add(dir), nullptr);
      } else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        continue;
      }
      CreateDir(dir, true);
    }
  } catch (const QesExceptSys& e) {
    throw QesFileExcept(709, StrVector().Add(current).Add(e.what()), nullptr);
  }
}
