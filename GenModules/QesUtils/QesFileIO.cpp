#include "QesUtils/QesFileIO.h"

#include <cstring>

#include "Platform/file_name.h"
#include "Platform/file_replace.h"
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

// The name an error of target's walk is about: a link or file refused, or
// the path as given.
const std::string& NameOf(const NamedFile& target, const std::string& full) {
  return target.Refusal() == NameRefusal::kNone ? full : target.RefusedName();
}

// A transfer that a write in place may have overtaken is tried this many
// times before the reader gives up.
const int kReadTries = 8;

}  // namespace

bool ReadFileToBuf(const std::string& path, QesBuf& buf, bool throwOnError) {
  std::string full = GetFullPath(path, true);
  QesFile file(full, "rs", false, throwOnError);
  if (!file.IsOpen()) return false;
  for (int attempt = 1;; ++attempt) {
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
    // A file that is as long as what was read is one version of it: a write
    // in place that came between the size and the transfer made it longer.
    SetLastError(ERROR_SUCCESS);
    const DWORD now = file.GetSize(false);
    if (now == read || !file.IsRegularFile()) break;
    if (attempt == kReadTries) {
      file.Close(false);
      return Fail(ERROR_LOCK_VIOLATION, full, throwOnError);
    }
  }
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
  const std::string full = GetFullPath(path, true);
  const NewContent content{buf.Data(), buf.Size()};
  WriteCleanup cleanup;
  NamedFile target;
  DWORD e = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 8; ++attempt) {
    e = target.Find(full, kFileRegularOnly);
    if (e == ERROR_PATH_NOT_FOUND && createDirs) {
      CreateDirTree(ExtractFileDir(full, false, false), throwOnError);
      e = target.Find(full, kFileRegularOnly);
    }
    if (e != ERROR_FILE_NOT_FOUND || target.DirFd() < 0) break;
    // A new file, made whole under the name, with the permissions any new
    // file gets; a read-only directory gains no entry.
    if ((target.DirStatus().mode & 0222) == 0) return Fail(ERROR_ACCESS_DENIED, full, throwOnError);
    FileReplacement replacement(cleanup);
    e = replacement.Create(target, content, 0666, true);
    if (e == ERROR_SUCCESS) return true;
    if (e != ERROR_FILE_EXISTS) return Fail(e, full, throwOnError);
    // Another process made it meanwhile: it is written as it stands.
  }
  if (e != ERROR_SUCCESS) return Fail(e, NameOf(target, full), throwOnError);
  // The attribute of the file the name leads to, lifted for the write; a
  // file that is not written after all keeps it.
  ReadOnlyLift lift;
  if ((target.Status().mode & 0222) == 0) {
    if (!clearReadOnly) return Fail(ERROR_ACCESS_DENIED, full, throwOnError);
    if (!lift.Lift(target.Path(), throwOnError)) return false;
  }
  e = target.Reopen(kFileWrite);
  if (e == ERROR_SUCCESS) {
    FileReplacement replacement(cleanup);
    e = replacement.Replace(target, content);
  }
  if (e != ERROR_SUCCESS) return Fail(e, full, throwOnError);
  lift.Keep();
  return true;
}

bool WriteStringToFile(const std::string& text, const std::string& path, bool throwOnError,
                       bool clearReadOnly, bool createDirs) {
  QesBuf buf(text.c_str(), unsigned(std::strlen(text.c_str())));
  return WriteBufToFile(buf, path, throwOnError, clearReadOnly, createDirs);
}
