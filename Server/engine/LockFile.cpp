#include "Server/engine/LockFile.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "Server/engine/FileLayer.h"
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

bool ProcessGone(uint32_t pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

int LockFile::Code(int rc) const {
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return QESDB_TIMEOUT;
  // Someone changed the lock file's schema to one the check refuses.
  if (rc == SQLITE_SCHEMA && db_.Fault(rc) == QESDB_DATABASE_DAMAGED) return QESDB_DATABASE_DAMAGED;
  return rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW ? 0 : QESDB_LOCK_ERROR;
}

int LockFile::Check(const std::string& service, std::string* text) {
  return CheckSQLiteFileBeside(LockFilePath(service), service, text);
}

int LockFile::Open(const std::string& service, unsigned timeoutMs, std::string* text) {
  // The lock file is an SQLite file beside the service, held to the rule of
  // every file there and checked as the service is: its side files, and a
  // schema of its one table or none yet.
  if (int code = Check(service, text)) return code;
  const std::string path = LockFilePath(service);
  // A file the engine's file system refused is named; one that cannot be
  // opened otherwise leaves the service without record locks.
  auto failed = [&](int code) {
    *text = db_.ErrorMessage();
    code = LastFileRefusal().code ? LastFileRefusal().code : code;
    db_.Close();
    return code;
  };
  if (db_.Open(path, true, service) != SQLITE_OK) return failed(QESDB_LOCK_ERROR);
  sqlite3_busy_timeout(db_.handle(), static_cast<int>(timeoutMs));
  db_.WatchSchema(CheckLockSchema);
  if (int code = db_.Verify())
    return failed(code == QESDB_DATABASE_DAMAGED ? code : QESDB_LOCK_ERROR);
  db_.Exec("PRAGMA journal_mode=WAL");
  int code = Code(db_.Exec(LockTableDdl()));
  if (code == 0) return 0;
  return failed(code == QESDB_DATABASE_DAMAGED ? code : QESDB_LOCK_ERROR);
}

bool LockFile::DropVoid() {
  std::vector<int64_t> gone;
  {
    StmtUse s = db_.Prepare("SELECT DISTINCT pid FROM locks WHERE computer = ?1");
    if (!s) return false;
    s->BindText(1, ThisComputer());
    while (s->Step() == SQLITE_ROW)
      if (ProcessGone(static_cast<uint32_t>(s->Int(0)))) gone.push_back(s->Int(0));
  }
  for (int64_t pid : gone) {
    StmtUse d = db_.Prepare("DELETE FROM locks WHERE computer = ?1 AND pid = ?2");
    if (!d) return false;
    d->BindText(1, ThisComputer()).Bind(2, pid);
    d->Step();
  }
  return !gone.empty();
}

int LockFile::Lock(int dbid, int tableId, int record, const LockOwner& owner) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    StmtUse s = db_.Prepare(
        "INSERT INTO locks VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
        " ON CONFLICT(dbid, tableid, record) DO UPDATE SET user = excluded.user"
        " WHERE computer = excluded.computer AND pid = excluded.pid AND handler = "
        "excluded.handler");
    if (!s) return QESDB_LOCK_ERROR;
    s->Bind(1, dbid)
        .Bind(2, tableId)
        .Bind(3, record)
        .BindText(4, owner.computer)
        .Bind(5, owner.pid);
    s->Bind(6, owner.handler).BindText(7, owner.user);
    int rc = s->Step();
    int changed = sqlite3_changes(db_.handle());
    if (rc != SQLITE_DONE) return Code(rc);
    if (changed > 0) return 0;
    if (attempt == 0 && !DropVoid()) break;
  }
  return QESDB_DUPLICATE;
}

int LockFile::Unlock(int dbid, int tableId, int record, const LockOwner& owner) {
  StmtUse s = db_.Prepare(
      "DELETE FROM locks WHERE dbid = ?1 AND tableid = ?2 AND record = ?3"
      " AND computer = ?4 AND pid = ?5 AND handler = ?6");
  if (!s) return QESDB_LOCK_ERROR;
  s->Bind(1, dbid).Bind(2, tableId).Bind(3, record).BindText(4, owner.computer).Bind(5, owner.pid);
  s->Bind(6, owner.handler);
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

void LockFile::ReleaseAll(const LockOwner& owner) {
  StmtUse s = db_.Prepare("DELETE FROM locks WHERE computer = ?1 AND pid = ?2 AND handler = ?3");
  if (!s) return;
  s->BindText(1, owner.computer).Bind(2, owner.pid).Bind(3, owner.handler);
  s->Step();
}

}  // namespace qesdb
