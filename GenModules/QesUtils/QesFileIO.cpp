#include "QesUtils/QesFileIO.h"

#include <cstring>

#include "Platform/file.h"
#include "Platform/fs.h"
#include "Platform/last_error.h"
#include "QesUtils/QesDirTree.h"
#include "QesUtils/QesFile.h"
#include "QesUtils/QesFileSys.h"
#include "QesUtils/QesWinUtils.h"

namespace {

const char kModule[] = "File";

bool Fail(DWORD err, const std::string& path, bool throwOnError) {
  if (throwOnError) throw QesExceptSys(err, QES_POS(kModule), StrVector().Add(path), nullptr);
  SetLastError(err);
  return false;
}

// Where the content goes: a link's target, so that the link stays a link;
// a link whose chain leads to no file (or cannot be followed to its end) is
// replaced itself. A link the system would not follow, planted in a shared
// directory by another user, is refused with ERROR_ACCESS_DENIED and
// *target naming it, as the system refuses to open through it.
DWORD ResolveTarget(const std::string& full, std::string* target) {
  std::string real;
  DWORD e = FollowLinks(full, &real);
  if (e == ERROR_ACCESS_DENIED) {
    *target = real;
    return e;
  }
  if (e != ERROR_SUCCESS || real == full ||
      GetFileAttributesA(real.c_str()) == INVALID_FILE_ATTRIBUTES || !CanonicalPath(real, target))
    *target = full;
  return ERROR_SUCCESS;
}

}  // namespace

bool ReadFileToBuf(const std::string& path, QesBuf& buf, bool throwOnError) {
  std::string full = GetFullPath(path, true);
  QesFile file(full, "rs", false, throwOnError);
  if (!file.IsOpen()) return false;
  SetLastError(ERROR_SUCCESS);
  DWORD size = file.GetSize(false);
  if (size == 0xFFFFFFFFu && GetLastError() != ERROR_SUCCESS)
    return Fail(GetLastError(), full, throwOnError);
  buf.AssignFill(0, size);
  if (size == 0) return file.Close(throwOnError);
  DWORD read = 0;
  if (file.ReadAt(buf.Data(), size, 0, &read, throwOnError) != ERROR_SUCCESS) {
    file.Close(throwOnError);
    return false;
  }
  if (read < size) buf.Assign(buf.Data(), read);
  return file.Close(throwOnError);
}

bool ReadFileToString(const std::string& path, std::string& text, bool throwOnError) {
  text.clear();
  QesBuf buf;
  if (!ReadFileToBuf(path, buf, throwOnError)) return false;
  if (!buf.IsEmpty()) text.append(buf.Data(), buf.Size());
  return true;
}

bool WriteBufToFile(const QesBuf& buf, const std::string& path, bool throwOnError,
                    bool clearReadOnly, bool createDirs) {
  // The new file takes one name of the old: a file of more names would keep
  // its old content under the others, so it is refused before anything
  // changes.
  FileStatus status;
  if (PathStat(path, &status) == ERROR_SUCCESS && status.kind == FileKind::kRegular &&
      status.links > 1)
    return Fail(ERROR_NOT_SUPPORTED, GetFullPath(path, true), throwOnError);
  // A file that is not replaced after all keeps its attribute.
  ReadOnlyLift lift;
  if (clearReadOnly && !lift.Lift(path, throwOnError)) return false;
  std::string full = GetFullPath(path, true);
  DWORD refused = ResolveTarget(full, &full);
  if (refused != ERROR_SUCCESS) return Fail(refused, full, throwOnError);
  DWORD denied = CheckReplaceAllowed(full.c_str());
  if (denied != ERROR_SUCCESS) return Fail(denied, full, throwOnError);
  DWORD attributes = GetFileAttributesA(full.c_str());
  // A directory takes no content: refused as opening it for writing is.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Fail(ERROR_ACCESS_DENIED, full, throwOnError);
  if (createDirs) CreateDirTree(ExtractFileDir(full, false, false), throwOnError);

  // A new file is private until it holds the content and the old file's
  // permissions; one that replaces nothing gets those of any new file.
  bool replaces = attributes != INVALID_FILE_ATTRIBUTES;
  DWORD err =
      ReplaceFileDurably(full, replaces ? 0600 : 0666, false, [&](int fd, const std::string& temp) {
        DWORD e = FileWriteAt(fd, buf.Data(), buf.Size(), 0);
        if (e == ERROR_SUCCESS && replaces && !CopyFileAccess(full.c_str(), fd, temp.c_str()))
          e = GetLastError();
        return e;
      });
  if (err != ERROR_SUCCESS) return Fail(err, full, throwOnError);
  return true;
}

bool WriteStringToFile(const std::string& text, const std::string& path, bool throwOnError,
                       bool clearReadOnly, bool createDirs) {
  QesBuf buf(text.c_str(), unsigned(std::strlen(text.c_str())));
  return WriteBufToFile(buf, path, throwOnError, clearReadOnly, createDirs);
}
