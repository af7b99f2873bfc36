#include "QesUtils/QesFileIO.h"

#include <cstring>

#include "Platform/file.h"
#include "Platform/file_name.h"
#include "Platform/file_replace.h"
#include "Platform/fs.h"
#include "Platform/last_error.h"
#include "QesUtils/QesDirTree.h"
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

// Files of 4 GiB or more are beyond the library's 32-bit sizes.
const uint64_t kMaxWholeFile = 0xFFFFFFFFull;

}  // namespace

// The file is read under the shared form of its writers' lock, so that a
// write that goes on meanwhile is waited for (a few seconds at most) and
// the content read is the old one or the new one, whole.
bool ReadFileToBuf(const std::string& path, QesBuf& buf, bool throwOnError) {
  const std::string full = GetFullPath(path, true);
  NamedFile file;
  DWORD e = file.Open(full, kFileRead | kFileRegularOnly, 0);
  if (e != ERROR_SUCCESS) return Fail(e, NameOf(file, full), throwOnError);
  {
    LockWait wait(WholeFileLockWait());
    WholeFileRead reading(file.Fd(), wait);
    e = reading.Error();
    FileStatus st;
    if (e == ERROR_SUCCESS) e = FileStat(file.Fd(), &st);
    if (e == ERROR_SUCCESS && st.size > kMaxWholeFile) e = ERROR_FILE_TOO_LARGE;
    size_t read = 0;
    if (e == ERROR_SUCCESS) {
      buf.AssignFill(0, unsigned(st.size));
      if (st.size > 0) e = FileReadAt(file.Fd(), buf.Data(), size_t(st.size), 0, &read);
    }
    if (e == ERROR_SUCCESS && read < st.size) buf.Assign(buf.Data(), unsigned(read));
  }
  if (e != ERROR_SUCCESS) return Fail(e, full, throwOnError);
  e = FileClose(file.Release());
  return e == ERROR_SUCCESS || Fail(e, full, throwOnError);
}

bool ReadFileToString(const std::string& path, std::string& text, bool throwOnError) {
  text.clear();
  QesBuf buf;
  if (!ReadFileToBuf(path, buf, throwOnError)) return false;
  if (!buf.IsEmpty()) text.append(buf.Data(), buf.Size());
  return true;
}

// The write holds its file's writers' lock (LockForWrite), waiting a few
// seconds at most for another process's; a file a writer through a twin
// renamed over the name meanwhile is opened again by the name.
bool WriteBufToFile(const QesBuf& buf, const std::string& path, bool throwOnError,
                    bool clearReadOnly, bool createDirs) {
  const std::string full = GetFullPath(path, true);
  const NewContent content{buf.Data(), buf.Size()};
  WriteCleanup cleanup;
  LockWait wait(WholeFileLockWait());
  for (;;) {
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
      if ((target.DirStatus().mode & 0222) == 0)
        return Fail(ERROR_ACCESS_DENIED, full, throwOnError);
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
    bool renamed = false;
    if (e == ERROR_SUCCESS) e = LockForWrite(target, wait, &renamed);
    if (e == ERROR_SUCCESS && renamed) {
      if (wait.Over()) return Fail(ERROR_SHARING_VIOLATION, full, throwOnError);
      continue;
    }
    if (e == ERROR_SUCCESS) {
      FileReplacement replacement(cleanup);
      e = replacement.Replace(target, content);
    }
    if (e != ERROR_SUCCESS) return Fail(e, full, throwOnError);
    lift.Keep();
    return true;
  }
}

bool WriteStringToFile(const std::string& text, const std::string& path, bool throwOnError,
                       bool clearReadOnly, bool createDirs) {
  QesBuf buf(text.c_str(), unsigned(std::strlen(text.c_str())));
  return WriteBufToFile(buf, path, throwOnError, clearReadOnly, createDirs);
}
