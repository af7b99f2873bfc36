#include "QesUtils/QesFileIO.h"

#include <cstring>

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

// Removes the unfinished replacement whichever way the write ends.
class TempFileGuard {
 public:
  explicit TempFileGuard(const std::string& path) : path_(path) {}
  ~TempFileGuard() {
    if (!path_.empty()) DeleteFileA(path_.c_str());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

// Where the content goes: a link's target, so that the link stays a link.
std::string ResolveTarget(const std::string& full) {
  DWORD attributes = GetFileAttributesA(full.c_str());
  std::string real;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      CanonicalPath(full, &real))
    return real;
  return full;
}

}  // namespace

bool ReadFileToBuf(const std::string& path, QesBuf& buf, bool throwOnError) {
  std::string full = GetFullPath(path, true);
  QesFile file(full, "rs", false, throwOnError);
  if (!file.IsOpen()) return false;
  SetLastError(ERROR_SUCCESS);
  DWORD size = file.GetSize(false);
  if (size == 0xFFFFFFFFu && GetLastError() != ERROR_SUCCESS) return Fail(GetLastError(), full, throwOnError);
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

bool WriteBufToFile(const QesBuf& buf, const std::string& path, bool throwOnError, bool clearReadOnly,
                    bool createDirs) {
  if (clearReadOnly && IsReadOnly(path) &&
      SetAttributes(path, kFileAttrReadOnly, false, throwOnError) == kNoFileAttributes)
    return false;
  std::string full = ResolveTarget(GetFullPath(path, true));
  DWORD denied = CheckWriteAllowed(full.c_str());
  if (denied != ERROR_SUCCESS) return Fail(denied, full, throwOnError);
  std::string dir = ExtractFileDir(full, false, false);
  if (createDirs) CreateDirTree(dir, throwOnError);

  std::string temp;
  if (!CreateSiblingFile(full, &temp)) return Fail(GetLastError(), full, throwOnError);
  TempFileGuard guard(temp);
  QesFile file(temp, "Ws", false, false);
  if (!file.IsOpen()) return Fail(GetLastError(), full, throwOnError);
  DWORD err = ERROR_SUCCESS;
  if (buf.Size() > 0) err = file.Append(buf.Data(), buf.Size(), nullptr, false);
  if (err == ERROR_SUCCESS) err = file.Flush(false);
  if (err != ERROR_SUCCESS) {
    file.Close(false);
    return Fail(err, full, throwOnError);
  }
  if (!file.Close(false)) return Fail(GetLastError(), full, throwOnError);
  if (GetFileAttributesA(full.c_str()) != INVALID_FILE_ATTRIBUTES && !CopyFileAccess(full.c_str(), temp.c_str()))
    return Fail(GetLastError(), full, throwOnError);
  if (!MoveFileExA(temp.c_str(), full.c_str(), MOVEFILE_REPLACE_EXISTING))
    return Fail(GetLastError(), full, throwOnError);
  guard.Release();
  return true;
}

bool WriteStringToFile(const std::string& text, const std::string& path, bool throwOnError,
                       bool clearReadOnly, bool createDirs) {
  QesBuf buf(text.c_str(), unsigned(std::strlen(text.c_str())));
  return WriteBufToFile(buf, path, throwOnError, clearReadOnly, createDirs);
}
