#include "QesUtils/QesDirTree.h"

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
