#include "Server/engine/LockFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "Server/engine/FileLayer.h"
#include "Server/engine/ServiceAccess.h"
#include "Server/engine/ServiceSchema.h"
#include "Server/engine/SideFiles.h"
#include "qesdbcli.h"

namespace qesdb {

std::string LockFilePath(const std::string& servicePath) {
  const std::string ext = ".db";
  bool hasExt = servicePath.size() > ext.size() &&
                servicePath.compare(servicePath.size() - ext.size(), ext.size(), ext) == 0;
  return (hasExt ? servicePath.substr(0, servicePath.size() - ext.size()) : servicePath) + ".lck";
}

std::string ThisComputer() {
  char name[256] = {0};
  gethostname(name, sizeof(name) - 1);
  return name;
}

namespace {

// Whether the user running may write the file at path; one that is not
// there yet it makes.
bool Writable(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

// The directory that holds the lock file at path.
std::string DirOf(const std::string& path) { return DirectoryOf(ResolvedPath(path, false)); }

// Removes what a run killed while it made the lock file at path anew left
// in dir: the files MakeBesideFile names after it (path, a dot and six
// letters or digits) and SQLite's side files of them. Called by the one run
// that makes it anew, so nobody is filling them.
void RemoveLeftMade(const std::string& path, const std::string& dir) {
  const size_t slash = path.rfind('/');
  const std::string stem = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> left;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, stem.size(), stem) != 0 || name.size() < stem.size() + 6) continue;
    const std::string rest = name.substr(stem.size() + 6);
    bool made = rest.empty() || rest == "-wal" || rest == "-shm" || rest == "-journal";
    for (size_t i = stem.size(); made && i < stem.size() + 6; ++i)
      made = std::isalnum(static_cast<unsigned char>(name[i])) != 0;
    if (made) left.push_back(name);
  }
  closedir(d);
  for (const std::string& name : left) {
    struct stat st;
    const std::string file = dir + "/" + name;
    if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
  }
}

// Whether the user uid may remove a file of fileUid from the directory of
// dir: it may write and search the directory (mayEnter, told for the user
// running by the system, for another by the account database and the
// permission bits), and, when the directory is sticky, the file or the
// directory is its own.
bool MayRemove(uid_t uid, uid_t fileUid, const struct stat& dir, bool mayEnter) {
  if (uid == 0) return true;
  return mayEnter && (!(dir.st_mode & S_ISVTX) || uid == fileUid || uid == dir.st_uid);
}

bool MayEnter(uid_t uid, const struct stat& dir) {
  const int shift = uid == dir.st_uid ? 6 : InGroup(uid, dir.st_gid) ? 3 : 0;
  return uid == 0 || ((dir.st_mode >> shift) & 3) == 3;
}

std::string User(uid_t uid) { return "user " + UserName(uid); }

// The file the name path stands for now, not through a link; none (0, 0)
// when there is none.
FileId IdOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return FileId();
  return {st.st_dev, st.st_ino};
}

}  // namespace

LockFile::Standing LockFile::Judge(const std::string& service, int* code, std::string* text) {
  const std::string path = LockFilePath(service);
  bool plain = false;
  if ((*code = CheckSQLiteFileBeside(path, service, text, &plain)))
    return *code == QESDB_NOT_PERMITTED && plain ? Standing::kUnfit : Standing::kRefused;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || st.st_size == 0) return Standing::kMissing;
  // What the check lets through must also serve the user running when that
  // user may write the service: a lock file one cannot write takes no lock.
  if (!Writable(service)) return Standing::kServes;
  for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
    if (Writable(file)) continue;
    *text = file + " may not be written by " + User(geteuid()) + ", who may write " + service;
    *code = QESDB_NOT_PERMITTED;
    return Standing::kUnwritable;
  }
  return Standing::kServes;
}

int LockFile::Make(const std::string& service, unsigned timeoutMs, std::string* text) {
  const std::string path = LockFilePath(service);
  const std::string dir = DirOf(path);
  // Claimed, no other process uses the lock file or is about to: each says
  // so before its open, and asks again once it holds its claim.
  LockFileUse claim;
  LockFileUse::Result claimed;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::chrono::microseconds pause(200);
  int code = 0;
  std::string why;
  Standing standing;
  for (;;) {
    claimed = claim.Claim(service);
    // Another process may have made it meanwhile.
    standing = Judge(service, &code, &why);
    *text = why;
    if (standing == Standing::kServes || standing == Standing::kRefused) return code;
    // Another run makes it anew now: its file is waited for.
    if (claimed != LockFileUse::kMaking) break;
    if (std::chrono::steady_clock::now() >= end) {
      *text = "another process that makes " + path + " anew does not end";
      return QESDB_TIMEOUT;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
  if (standing == Standing::kMissing) why = path + " is missing";
  ServiceAccess access;
  struct stat dirStat;
  if (!ReadServiceAccess(service, &access) || stat(dir.c_str(), &dirStat) != 0)
    return QESDB_NOT_PERMITTED;
  const std::vector<std::string> files{path, path + "-wal", path + "-shm", path + "-journal"};
  // Who could make it anew: the service file's owner, when it may remove
  // every one of the files, and root.
  bool ownerMay = true;
  const bool ownerEnters = MayEnter(access.uid, dirStat);
  for (const std::string& file : files) {
    struct stat st;
    if (lstat(file.c_str(), &st) == 0 && !MayRemove(access.uid, st.st_uid, dirStat, ownerEnters))
      ownerMay = false;
  }
  const std::string once =
      (ownerMay ? "the owner of " + service + " (" + User(access.uid) + ") or root" : "root") +
      " should use the service once, which makes it anew";
  const auto refuse = [&](const std::string& reason) {
    *text = why + "; " + reason;
    return QESDB_NOT_PERMITTED;
  };
  const std::string me = User(geteuid());
  if (claimed == LockFileUse::kInUse)
    return refuse(
        "a running process holds it, and its locks stay: the first run after no process holds it "
        "makes it anew");
  if (claimed == LockFileUse::kUntold && Writable(service))
    return refuse("whether a running process holds it cannot be told, as " + me + " cannot open " +
                  service + " or its file system takes no lock of an open file: " + once);
  if (!Writable(service))
    return refuse(me + " may not write " + service + ", and so does not make it anew: " + once);
  const bool enters = faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  for (const std::string& file : files) {
    struct stat st;
    if (lstat(file.c_str(), &st) == 0 && !MayRemove(geteuid(), st.st_uid, dirStat, enters))
      return refuse("no running process holds it, but " + me + " may not remove " + file +
                    " from " + dir + ": " + once);
  }
  RemoveLeftMade(path, dir);
  // Nothing of it is read: a new lock file of the service's group and mode
  // takes its place, with its side files gone. It holds its table already,
  // so that the runs waiting for it open it as they open any other.
  std::string made;
  FileId id;
  if ((code = MakeBesideFile(path, service, &made, &id, text))) return code;
  {
    Db fresh;
    int rc = fresh.Open(made, false, service);
    if (rc == SQLITE_OK) rc = fresh.Exec("PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK) rc = fresh.Exec(LockTableDdl());
    if (rc != SQLITE_OK) {
      code = QESDB_LOCK_ERROR;
      *text = "cannot make " + path + ": " + fresh.ErrorMessage();
    }
  }
  if (code == 0) code = ReplaceBeside(made, id, path, text);
  if (code) RemoveMade(made, id);
  return code;
}

LockFile::Standing LockFile::JudgeWhole(const std::string& service, int* code, std::string* text) {
  const std::string path = LockFilePath(service);
  Standing standing = Standing::kRefused;
  // A lock file another run made anew while it was looked at is looked at
  // again, as it stands now: its refusal would be of a file that is gone.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const FileId before = IdOf(path);
    standing = Judge(service, code, text);
    const FileId after = IdOf(path);
    if (standing != Standing::kRefused || (before.dev == after.dev && before.ino == after.ino))
      break;
  }
  return standing;
}

int LockFile::Check(const std::string& service, unsigned timeoutMs, std::string* text) {
  int code = 0;
  switch (JudgeWhole(service, &code, text)) {
    case Standing::kServes: return 0;
    case Standing::kRefused: return code;
    case Standing::kUnfit: return Make(service, timeoutMs, text);
    // The open makes it.
    case Standing::kMissing: return 0;
    // One that cannot be made anew serves as it ever did: the run goes on,
    // and takes no record lock.
    case Standing::kUnwritable: Make(service, timeoutMs, text); return 0;
  }
  return code;
}

int LockFile::Code(int rc) const {
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return QESDB_TIMEOUT;
  // Someone changed the lock file's schema to one the check refuses.
  if (rc == SQLITE_SCHEMA && db_.Fault(rc) == QESDB_DATABASE_DAMAGED) return QESDB_DATABASE_DAMAGED;
  return rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW ? 0 : QESDB_LOCK_ERROR;
}

int LockFile::Open(const std::string& service, unsigned timeoutMs, std::string* text) {
  const std::string path = LockFilePath(service);
  // A file the engine's file system refused is named; one that cannot be
  // opened otherwise leaves the service without record locks.
  auto failed = [&](int code) {
    *text = db_.ErrorMessage();
    code = LastFileRefusal().code ? LastFileRefusal().code : code;
    db_.Close();
    return code;
  };
  bool made = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The lock file is an SQLite file beside the service, held to the rule
    // of every file there and checked as the service is: its side files,
    // and a schema of its one table or none yet. It is judged before this
    // run says it uses it, so that a run that would make it anew never
    // meets another one's use that is only a look.
    const FileId judged = IdOf(path);
    int code = 0;
    const Standing standing = JudgeWhole(service, &code, text);
    if (standing == Standing::kRefused) return code;
    const bool bestEffort = standing == Standing::kMissing || standing == Standing::kUnwritable;
    if (standing == Standing::kUnfit || (bestEffort && !made)) {
      const int makes = Make(service, timeoutMs, text);
      if (!bestEffort && makes) return makes;
      made = true;
      continue;
    }
    // Said from before the open until the close: nobody makes the file
    // anew meanwhile. Where the kernel cannot say it, the file is used
    // without, and nobody makes it anew.
    if (use_.Share(service, timeoutMs) == LockFileUse::kMaking) {
      *text = "another process that makes " + path + " anew does not end";
      return QESDB_TIMEOUT;
    }
    // One made anew between the look and the use is looked at again.
    const FileId now = IdOf(path);
    if (now.dev != judged.dev || now.ino != judged.ino) {
      use_.Release();
      continue;
    }
    if (db_.Open(path, true, service) != SQLITE_OK) {
      // One that stopped serving since it was looked at is looked at again,
      // and made anew where nobody uses it.
      if (LastFileRefusal().code == QESDB_NOT_PERMITTED && attempt + 1 < 8) {
        db_.Close();
        use_.Release();
        continue;
      }
      return failed(QESDB_LOCK_ERROR);
    }
    sqlite3_busy_timeout(db_.handle(), static_cast<int>(timeoutMs));
    db_.WatchSchema(CheckLockSchema);
    if ((code = db_.Verify()))
      return failed(code == QESDB_DATABASE_DAMAGED ? code : QESDB_LOCK_ERROR);
    db_.Exec("PRAGMA journal_mode=WAL");
    code = Code(db_.Exec(LockTableDdl()));
    if (code) return failed(code == QESDB_DATABASE_DAMAGED ? code : QESDB_LOCK_ERROR);
    // A handler that holds no slot takes no lock; the locks left under the
    // slot it takes are those of a handler that has ended.
    if (slot_.Take(path) && HasLocks(slot_.Number()) && DropSlot(slot_.Number())) slot_.Release();
    return 0;
  }
  *text = path + " is made anew again and again by other processes; it is not used";
  return QESDB_NOT_PERMITTED;
}

bool LockFile::HasLocks(int64_t slot) {
  StmtUse s = db_.Prepare("SELECT 1 FROM locks WHERE handler = ?1 LIMIT 1");
  if (!s) return true;
  s->Bind(1, slot);
  return s->Step() != SQLITE_DONE;
}

int LockFile::DropSlot(int64_t slot) {
  StmtUse d = db_.Prepare("DELETE FROM locks WHERE handler = ?1");
  if (!d) return QESDB_LOCK_ERROR;
  d->Bind(1, slot);
  return Code(d->Step());
}

bool LockFile::DropVoid() {
  std::vector<int64_t> gone;
  {
    StmtUse s = db_.Prepare("SELECT DISTINCT handler FROM locks");
    if (!s) return false;
    while (s->Step() == SQLITE_ROW)
      if (!slot_.Live(s->Int(0))) gone.push_back(s->Int(0));
  }
  bool dropped = false;
  for (int64_t slot : gone) dropped = DropSlot(slot) == 0 || dropped;
  return dropped;
}

int LockFile::Lock(int dbid, int tableId, int record, const LockOwner& owner) {
  if (!slot_.Number()) return QESDB_LOCK_ERROR;
  for (int attempt = 0; attempt < 2; ++attempt) {
    StmtUse s = db_.Prepare(
        "INSERT INTO locks VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
        " ON CONFLICT(dbid, tableid, record) DO UPDATE SET user = excluded.user"
        " WHERE handler = excluded.handler");
    if (!s) return QESDB_LOCK_ERROR;
    s->Bind(1, dbid)
        .Bind(2, tableId)
        .Bind(3, record)
        .BindText(4, owner.computer)
        .Bind(5, owner.pid);
    s->Bind(6, slot_.Number()).BindText(7, owner.user);
    int rc = s->Step();
    int changed = sqlite3_changes(db_.handle());
    if (rc != SQLITE_DONE) return Code(rc);
    if (changed > 0) return 0;
    if (attempt == 0 && !DropVoid()) break;
  }
  return QESDB_DUPLICATE;
}

int LockFile::Unlock(int dbid, int tableId, int record) {
  if (!slot_.Number()) return QESDB_LOCK_ERROR;
  StmtUse s = db_.Prepare(
      "DELETE FROM locks WHERE dbid = ?1 AND tableid = ?2 AND record = ?3 AND handler = ?4");
  if (!s) return QESDB_LOCK_ERROR;
  s->Bind(1, dbid).Bind(2, tableId).Bind(3, record).Bind(4, slot_.Number());
  int rc = s->Step();
  int changed = sqlite3_changes(db_.handle());
  if (rc != SQLITE_DONE) return Code(rc);
  if (changed > 0) return 0;
  std::string holder;
  return Who(dbid, tableId, record, &holder) == 0 ? QESDB_DUPLICATE : QESDB_NOT_FOUND;
}

int LockFile::Who(int dbid, int tableId, int record, std::string* user) {
  DropVoid();
  StmtUse s =
      db_.Prepare("SELECT user FROM locks WHERE dbid = ?1 AND tableid = ?2 AND record = ?3");
  if (!s) return QESDB_LOCK_ERROR;
  s->Bind(1, dbid).Bind(2, tableId).Bind(3, record);
  int rc = s->Step();
  if (rc == SQLITE_ROW) *user = s->Blob(0);
  return rc == SQLITE_ROW ? 0 : rc == SQLITE_DONE ? QESDB_NOT_FOUND : Code(rc);
}

int LockFile::List(std::vector<LockEntry>* out) {
  DropVoid();
  StmtUse s =
      db_.Prepare("SELECT dbid, tableid, record, user FROM locks ORDER BY dbid, tableid, record");
  if (!s) return QESDB_LOCK_ERROR;
  int rc;
  while ((rc = s->Step()) == SQLITE_ROW)
    out->push_back({static_cast<int>(s->Int(0)), static_cast<int>(s->Int(1)),
                    static_cast<int>(s->Int(2)), s->Blob(3)});
  return rc == SQLITE_DONE ? 0 : Code(rc);
}

void LockFile::ReleaseAll() {
  if (slot_.Number()) DropSlot(slot_.Number());
}

}  // namespace qesdb
