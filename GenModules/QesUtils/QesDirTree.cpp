#include "QesUtils/QesDirTree.h"

#include "Platform/fs.h"
#include "Platform/last_error.h"
#include "QesUtils/QesFileExcept.h"
#include "QesUtils/QesWinUtils.h"

namespace {

const char kModule[] = "File";

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CreateOneDir(const std::string& path, bool throwOnError) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return true;
  DWORD err = GetLastError();
  // Someone else may have made it between the test and the call.
  DWORD attributes = GetFileAttributesA(path.c_str());
  if ((err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) &&
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  if (throwOnError) throw QesExceptSys(err, QES_POS(kModule), StrVector().Add(path), nullptr);
  return false;
}

}  // namespace

bool CreateDirTree(const std::string& path, bool throwOnError) {
  if (path.empty()) return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (Exists(p)) return true;
  try {
    // Each parent in turn, from the top; the root and empty components are
    // never made.
    for (size_t i = 1; i < p.size(); ++i) {
      if (p[i] != '/' || p[i - 1] == '/') continue;
      std::string prefix = p.substr(0, i);
      if (!Exists(prefix) && !CreateOneDir(prefix, throwOnError)) return false;
    }
    return CreateOneDir(p, throwOnError);
  } catch (const QesExceptSys& e) {
    throw QesFileExcept(709, StrVector().Add(p).Add(e.what()), nullptr);
  }
}
