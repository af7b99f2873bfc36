// Counters, server parameters and data items: the small values a service
// keeps beside its records.

#include <strings.h>

#include "Server/engine/Session.h"
#include "qesdbcli.h"

namespace qesdb {

// One upsert creates a missing counter at 1 or adds 1 to an existing one and returns the result:
// the first call for a name yields 1, the next 2.
int Session::GetNextId(const std::string& name, int* id) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  int code = WriteBegin();
  if (code) return code;
  StmtUse s = db_.Prepare(
      "INSERT INTO qe_counter VALUES(?1, 1) ON CONFLICT(name) DO UPDATE SET value = value + 1 "
      "RETURNING value");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->BindText(1, name);
  int rc = s->Step();
  int64_t value = rc == SQLITE_ROW ? s->Int(0) : 0;
  // A second step must reach SQLITE_DONE for the upsert to count as finished.
  if (rc == SQLITE_ROW) rc = s->Step();
  // A busy result keeps its mapped code; any other failure reports QESDB_ID_GENERATION_FAILED.
  if (rc != SQLITE_DONE)
    return Fail(MapBusy(rc) ? MapBusy(rc) : QESDB_ID_GENERATION_FAILED, db_.ErrorMessage());
  *id = static_cast<int>(value);
  return 0;
}

int Session::GetServerParam(const std::string& name, Block& out) {
  if (int code = ReadBegin()) return code;
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  StmtUse s = db_.Prepare("SELECT value FROM qe_param WHERE name = ?1");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->BindText(1, name);
  int rc = s->Step();
  std::string value = rc == SQLITE_ROW ? s->Blob(0) : std::string();
  if (rc == SQLITE_DONE) return QESDB_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(MapBusy(rc), db_.ErrorMessage());
  // A zero byte is appended so the caller can read the value as a C string; an empty value comes
  // back as that one byte.
  value += '\0';
  return out.Assign(value) ? 0 : QESDB_NO_MEMORY;
}

int Session::SetServerParam(const std::string& name, const std::string& value) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  int code = WriteBegin();
  if (code) return code;
  // A new collation re-encodes the text keys of every tablespace the file
  // holds.
  bool collation = strcasecmp(name.c_str(), "country_table") == 0;
  // The name matches case-insensitively; a collation change takes a schema write, any other
  // parameter a plain write, and both are closed by CloseWrite below.
  if ((code = collation ? OpenSchemaWrite("param") : OpenWrite("param")) != 0) return code;
  StmtUse s = db_.Prepare(
      "INSERT INTO qe_param VALUES(?1, ?2) ON CONFLICT(name) DO UPDATE SET value = excluded.value");
  int rc = SQLITE_ERROR;
  if (s) {
    s->BindText(1, name).BindBlob(2, value.data(), static_cast<int>(value.size()));
    rc = s->Step();
    s.Done();
  }
  code = rc == SQLITE_DONE
             ? 0
             : Fail(MapBusy(rc) ? MapBusy(rc) : QESDB_SERVER_ERROR, db_.ErrorMessage());
  // The old collation is kept so it can be put back if the write or any re-encode fails.
  CountryTable previous(collation_);
  if (code == 0 && collation) {
    // Every text key is encoded under the table: re-encode them all.
    collation_.Load(value.data(), static_cast<unsigned>(value.size()));
    // Once a Reencode fails, code stays nonzero and the remaining tables are skipped.
    for (const auto& e : spaces_)
      for (const TableInfo& t : e.second->tables)
        if (code == 0) code = Reencode(t);
  }
  // CloseWrite receives the code so far and decides the outcome; memoryChanged_ is marked only for
  // a collation change inside a transaction.
  if ((code = CloseWrite("param", code)) == 0) {
    if (collation && inTransaction_) memoryChanged_ = true;
    return 0;
  }
  // On failure the in-memory collation returns to what it was before the call.
  if (collation) collation_ = previous;
  return code;
}

int Session::WriteData(int dbid, char kind, int key, int value, int extra) {
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  // The handler must know the tablespace before any write begins.
  if (!FindTablespace(dbid)) return QESDB_BAD_DATABASE;
  int code = WriteBegin();
  if (code) return code;
  // The item is written only while the file holds the tablespace: one that
  // another process dropped since the handler read it would leave an item
  // for the next tablespace of its dbid. The statement reads and writes
  // under one write lock.
  StmtUse s = db_.Prepare(
      "INSERT INTO qe_data SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS (SELECT 1 FROM qe_tablespace"
      " WHERE dbid = ?1) ON CONFLICT(dbid, kind, key)"
      " DO UPDATE SET value = excluded.value, extra = excluded.extra");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  // kind is bound as unsigned char, so a char of -1 is stored as 255 rather than a negative
  // number.
  s->Bind(1, dbid)
      .Bind(2, static_cast<unsigned char>(kind))
      .Bind(3, key)
      .Bind(4, value)
      .Bind(5, extra);
  int rc = s->Step();
  if (rc != SQLITE_DONE) return Fail(MapBusy(rc), db_.ErrorMessage());
  // No changed row means the EXISTS test found no tablespace with this dbid in the file, reported
  // as QESDB_BAD_DATABASE.
  return sqlite3_changes(db_.handle()) ? 0 : QESDB_BAD_DATABASE;
}

int Session::FindData(int dbid, char kind, int key, Block& out) {
  if (int code = ReadBegin()) return code;
  if (!db_.IsOpen()) return QESDB_DATABASE_CLOSED;
  if (!FindTablespace(dbid)) return QESDB_BAD_DATABASE;
  StmtUse s =
      db_.Prepare("SELECT value, extra FROM qe_data WHERE dbid = ?1 AND kind = ?2 AND key = ?3");
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->Bind(1, dbid).Bind(2, static_cast<unsigned char>(kind)).Bind(3, key);
  int rc = s->Step();
  // Both columns are read while the row is current, before the status checks return.
  int64_t value = rc == SQLITE_ROW ? s->Int(0) : 0, extra = rc == SQLITE_ROW ? s->Int(1) : 0;
  if (rc == SQLITE_DONE) return QESDB_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(MapBusy(rc), db_.ErrorMessage());
  // value and extra are cut to 32 bits and appended in order, giving 8 bytes in out.
  bool ok =
      out.AppendU32(static_cast<uint32_t>(value)) && out.AppendU32(static_cast<uint32_t>(extra));
  return ok ? 0 : QESDB_NO_MEMORY;
}

}  // namespace qesdb
