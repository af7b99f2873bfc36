// Keys, moves, finds and record writes of a handler.

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "QesCliStl/DbIds.h"
#include "Server/engine/Session.h"
#include "Server/engine/SessionState.h"
#include "qesdbcli.h"

namespace qesdb {

namespace {

std::string Col(const KeyInfo& key) { return "k" + std::to_string(key.fieldIndex); }

// The steps from a position (?1 the key encoding, ?2 the record number) to
// the next ?3 records in (key, record number) order, or the previous ones.
// The position need not exist any more: a deleted and re-inserted key value
// comes after it by its new record number.
std::string StepSql(const TableInfo& table, const KeyInfo* key, bool fromPos, bool forward) {
  const std::string& t = table.sqlName;
  const char* dir = forward ? "" : " DESC";
  const char* beyond = forward ? " > " : " < ";
  if (!key)
    return "SELECT id, rec FROM " + t +
           (fromPos ? std::string(" WHERE id") + beyond + "?2" : std::string()) + " ORDER BY id" +
           dir + " LIMIT ?3";
  const std::string col = Col(*key);
  const std::string order = " ORDER BY " + col + dir + ", id" + dir + " LIMIT ?3";
  if (!fromPos) return "SELECT id, rec FROM " + t + order;
  // A unique key holds at most one row of the current value, so one seek
  // to the value's start filters at most that row.
  if (key->unique)
    return "SELECT id, rec FROM " + t + " WHERE " + col + (forward ? " >= " : " <= ") + "?1 AND (" +
           col + beyond + "?1 OR id" + beyond + "?2)" + order;
  // A long run of equal values needs a seek into the run by record number,
  // and only where the run ends a seek to the next value; the second arm of
  // the compound runs only when the first has not given enough rows.
  return "SELECT id, rec FROM (SELECT id, rec FROM " + t + " WHERE " + col + " = ?1 AND id" +
         beyond + "?2 ORDER BY id" + dir +
         " LIMIT ?3) UNION ALL SELECT id, rec FROM (SELECT id, rec FROM " + t + " WHERE " + col +
         beyond + "?1" + order + ") LIMIT ?3";
}

// The most records, and about the most bytes, a walk reads ahead: each
// statement's cost (outside a transaction its read transaction too) is paid
// once for them.
const int kMaxReadAhead = 64;
const int kMaxReadAheadBytes = 64 * 1024;

uint64_t StmtKey(TableStmtOp op, const TableInfo& t, uint64_t variant) {
  return TableStmtKey(op, t.dbid, t.index, variant);
}

// Whether a key's member bytes are the same in two images (then so are
// their encodings).
bool SameMembers(const KeyInfo& key, const void* a, size_t aSize, const std::string& b) {
  for (const KeyMember& m : key.members) {
    size_t end = size_t(m.position) + m.length;
    if (end > aSize || end > b.size()) return false;
    if (std::memcmp(static_cast<const char*>(a) + m.position, b.data() + m.position, m.length) != 0)
      return false;
  }
  return true;
}

bool SameMembers(const KeyInfo& key, const std::string& a, const std::string& b) {
  return SameMembers(key, a.data(), a.size(), b);
}

}  // namespace

int Session::DefineKey(int dbid, int tableId, int keyFieldId) {
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  int index = -1;
  if (keyFieldId != -1) {
    index = KeyIndexOf(*table, keyFieldId);
    if (index < 0) return QESDB_BAD_KEY;
  }
  // The current record is a record number plus its image, so it keeps its
  // place under any key.
  State(dbid, table->index).keyIndex = index;
  return 0;
}

int Session::ReadRow(const TableInfo& table, int64_t rowid, std::string* image) {
  // A restore met on the way (by the prepare too) makes rowid a number of
  // the file before, which names no record of it.
  uint64_t restores = restores_;
  StmtUse s = db_.Prepare(StmtKey(kReadStmt, table, 0),
                          [&] { return "SELECT rec FROM " + table.sqlName + " WHERE id = ?1"; });
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->Bind(1, rowid);
  int rc = s->Step();
  if (restores_ != restores) return QESDB_NOT_FOUND;
  if (rc == SQLITE_ROW) *image = s->Blob(0);
  if (rc == SQLITE_ROW) return 0;
  return rc == SQLITE_DONE ? QESDB_NOT_FOUND : MapBusy(rc);
}

int Session::StepRows(const TableInfo& table, const KeyInfo* key, const Position* pos, bool forward,
                      int limit, std::vector<std::pair<int64_t, std::string>>* rows) {
  rows->clear();
  // Steps from a position of the file before a restore find nothing.
  uint64_t restores = restores_;
  uint64_t keyNo = key ? uint64_t(key - &table.keys[0]) + 1 : 0;
  uint64_t variant = (keyNo << 2) | (pos ? 2u : 0u) | (forward ? 1u : 0u);
  StmtUse s = db_.Prepare(StmtKey(kStepStmt, table, variant),
                          [&] { return StepSql(table, key, pos != nullptr, forward); });
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  if (pos && restores_ != restores) return 0;
  std::string from;
  if (key && pos) {
    from = KeyOf(*key, pos->image);
    s->BindKept(1, from);
  }
  if (pos) s->Bind(2, pos->rowid);
  s->Bind(3, int64_t(limit));
  int rc;
  while ((rc = s->Step()) == SQLITE_ROW) rows->emplace_back(s->Int(0), s->Blob(1));
  if (pos && restores_ != restores) rows->clear();
  return rc == SQLITE_DONE ? 0 : Fail(MapBusy(rc), db_.ErrorMessage());
}

int Session::Step(const TableInfo& table, const KeyInfo* key, const Position* pos, bool forward,
                  int64_t* rowid, std::string* image) {
  std::vector<std::pair<int64_t, std::string>> rows;
  if (int code = StepRows(table, key, pos, forward, 1, &rows)) return code;
  if (rows.empty()) return QESDB_NOT_FOUND;
  *rowid = rows[0].first;
  *image = std::move(rows[0].second);
  return 0;
}

int Session::MoveStep(const TableInfo& table, const TableState& state, const KeyInfo* key,
                      const Position* pos, bool forward, int64_t* rowid, std::string* image) {
  ReadAhead& ahead = readAhead_;
  // A walk goes on from the last row handed out, in the same order, in the
  // same transaction (or outside one).
  bool walking = pos && !pos->gone && ahead.epoch == epoch_ && ahead.dbid == table.dbid &&
                 ahead.tableIndex == table.index && ahead.keyIndex == state.keyIndex &&
                 ahead.forward == forward && ahead.next > 0 &&
                 ahead.rows[ahead.next - 1].first == pos->rowid &&
                 ahead.rows[ahead.next - 1].second == pos->image;
  // Inside a transaction only the handler itself can change the database
  // (it holds the write lock, and reads refuse once SQLite has let it go);
  // outside one any process can.
  auto unchanged = [&] {
    if (db_.Generation() != ahead.generation) return false;
    return inTransaction_ ? db_.TotalChanges() == ahead.changes : db_.Stamp().Same(ahead.stamp);
  };
  if (walking && (ahead.next < ahead.rows.size() || ahead.atEnd) && unchanged()) {
    if (ahead.next == ahead.rows.size()) return QESDB_NOT_FOUND;
    *rowid = ahead.rows[ahead.next].first;
    *image = ahead.rows[ahead.next].second;
    ++ahead.next;
    return 0;
  }
  // A single move reads one row; a walk reads more each time.
  int most =
      std::max(1, std::min(kMaxReadAhead, kMaxReadAheadBytes / std::max(1, table.imageSize)));
  int limit = walking ? std::min(ahead.limit * 2, most) : 1;
  ahead = ReadAhead();
  CommitStamp before = inTransaction_ ? CommitStamp() : db_.Stamp();
  std::vector<std::pair<int64_t, std::string>> rows;
  if (int code = StepRows(table, key, pos, forward, limit, &rows)) return code;
  if (rows.empty()) return QESDB_NOT_FOUND;
  *rowid = rows[0].first;
  *image = rows[0].second;
  // Outside a transaction the rows stand for later moves only when no
  // commit came between the two stamps, so that they are what the database
  // holds at the second.
  if (!inTransaction_) {
    ahead.stamp = db_.Stamp();
    if (!before.Same(ahead.stamp)) return 0;
  }
  ahead.epoch = epoch_;
  ahead.generation = db_.Generation();
  ahead.changes = db_.TotalChanges();
  ahead.dbid = table.dbid;
  ahead.tableIndex = table.index;
  ahead.keyIndex = state.keyIndex;
  ahead.forward = forward;
  ahead.atEnd = static_cast<int>(rows.size()) < limit;
  ahead.limit = limit;
  // A stored image of the wrong size is never held: the read-ahead stops
  // before it, so the move that reaches it reads it again and refuses it.
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].second.size() != size_t(table.imageSize)) {
      rows.resize(i);
      ahead.atEnd = false;
      break;
    }
  }
  ahead.rows = std::move(rows);
  ahead.next = 1;
  return 0;
}

int Session::Move(MoveOp op, int dbid, int tableId, int recLen, Block& out) {
  if (int code = ReadBegin()) return code;
  const Tablespace* ts;
  const TableInfo* table;
  TableState* state;
  int code = ResolveOpen(dbid, tableId, recLen, &ts, &table, &state);
  if (code) return code;
  int64_t rowid = 0;
  std::string image;
  const KeyInfo* key = CurrentKey(*table, *state);
  const Position* from = state->pos.valid ? &state->pos : nullptr;
  switch (op) {
    case kFirst: code = MoveStep(*table, *state, key, nullptr, true, &rowid, &image); break;
    case kLast: code = MoveStep(*table, *state, key, nullptr, false, &rowid, &image); break;
    case kNext: code = MoveStep(*table, *state, key, from, true, &rowid, &image); break;
    case kPrev: code = MoveStep(*table, *state, key, from, false, &rowid, &image); break;
    case kCurrent:
      if (!state->pos.valid || state->pos.gone) return QESDB_NOT_FOUND;
      rowid = state->pos.rowid;
      code = ReadRow(*table, rowid, &image);
      break;
  }
  if (code) return code;
  if ((code = CheckStored(*table, image.size())) != 0) return code;
  if (!out.Assign(image)) return QESDB_NO_MEMORY;
  state->pos.Set(rowid, std::move(image));
  state->epoch = inTransaction_ ? epoch_ : 0;
  return 0;
}

int Session::Find(FindOp op, int dbid, int tableId, int recLen, void* rec) {
  if (int code = ReadBegin()) return code;
  const Tablespace* ts;
  const TableInfo* table;
  TableState* state;
  int code = ResolveOpen(dbid, tableId, recLen, &ts, &table, &state);
  if (code) return code;
  const KeyInfo* key = CurrentKey(*table, *state);
  if (!key) return QESDB_NO_KEY;
  std::string enc = KeyOf(*key, rec, recLen);
  // The next or previous of a current record of the file before a restore
  // met on the way (by the prepare too) is none.
  uint64_t restores = restores_;
  int64_t current = state->pos.rowid;
  bool afterCurrent = false;
  if (op != kFindEqual && state->pos.valid) {
    int cmp = KeyOf(*key, state->pos.image).compare(enc);
    if (op == kFindNext ? cmp > 0 : cmp < 0) return QESDB_NOT_FOUND;
    afterCurrent = cmp == 0;
  }
  bool backward = op == kFindPrev;
  uint64_t variant =
      (uint64_t(state->keyIndex) << 4) | (uint64_t(op) << 1) | (afterCurrent ? 1u : 0u);
  StmtUse s = db_.Prepare(StmtKey(kFindStmt, *table, variant), [&] {
    std::string after = afterCurrent ? (backward ? " AND id < ?2" : " AND id > ?2") : "";
    return "SELECT id, rec FROM " + table->sqlName + " WHERE " + Col(*key) + " = ?1" + after +
           " ORDER BY id" + (backward ? " DESC" : "") + " LIMIT 1";
  });
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->BindKept(1, enc);
  if (afterCurrent) s->Bind(2, current);
  int rc = s->Step();
  if (op != kFindEqual && restores_ != restores) return QESDB_NOT_FOUND;
  if (rc != SQLITE_ROW)
    return rc == SQLITE_DONE ? QESDB_NOT_FOUND : Fail(MapBusy(rc), db_.ErrorMessage());
  int64_t rowid = s->Int(0);
  std::string image = s->Blob(1);
  if ((code = CheckStored(*table, image.size())) != 0) return code;
  std::memcpy(rec, image.data(), recLen);
  state->pos.Set(rowid, std::move(image));
  state->epoch = inTransaction_ ? epoch_ : 0;
  return 0;
}

int Session::InsertImage(const Tablespace& ts, const TableInfo& table, const std::string& image) {
  (void)ts;
  StmtUse s = db_.Prepare(StmtKey(kInsertStmt, table, 0), [&] {
    std::string sql = "INSERT INTO " + table.sqlName + "(rec";
    std::string values = "?1";
    for (size_t i = 0; i < table.keys.size(); ++i) {
      sql += ", " + Col(table.keys[i]);
      values += ", ?" + std::to_string(i + 2);
    }
    return sql + ") VALUES(" + values + ")";
  });
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  std::vector<std::string> encs;
  encs.reserve(table.keys.size());
  for (const KeyInfo& k : table.keys) encs.push_back(KeyOf(k, image));
  s->BindKept(1, image);
  for (size_t i = 0; i < encs.size(); ++i) s->BindKept(static_cast<int>(i + 2), encs[i]);
  int rc = s->Step();
  if (rc != SQLITE_DONE) return Fail(MapBusy(rc), db_.ErrorMessage());
  if (inTransaction_) {
    int64_t rowid = sqlite3_last_insert_rowid(db_.handle());
    firstNew_.try_emplace(std::make_pair(table.dbid, table.index), NewNumbers{rowid, rowid})
        .first->second.last = rowid;
  }
  return 0;
}

int Session::NewRec(int dbid, int tableId, int recLen, void* rec) {
  const Tablespace* ts;
  const TableInfo* table;
  TableState* state;
  int code = ResolveOpen(dbid, tableId, recLen, &ts, &table, &state);
  if (code) return code;
  if ((code = WriteBegin()) != 0) return code;
  std::string image(static_cast<const char*>(rec), recLen);
  code = InsertImage(*ts, *table, image);
  if (code) return code;
  state->pos.Set(sqlite3_last_insert_rowid(db_.handle()), std::move(image));
  state->epoch = inTransaction_ ? epoch_ : 0;
  return 0;
}

int Session::Locate(const TableInfo& table, TableState& state, const void* rec, int64_t* rowid,
                    std::string* oldImage) {
  const KeyInfo* key = CurrentKey(table, state);
  bool haveCurrent = state.pos.valid && !state.pos.gone;
  bool trusted = haveCurrent && inTransaction_ && state.epoch == epoch_;
  if (!key) {
    if (!haveCurrent) return QESDB_NO_KEY;
    *rowid = state.pos.rowid;
    if (trusted) {
      *oldImage = state.pos.image;
      return 0;
    }
    return ReadRow(table, *rowid, oldImage);
  }
  // The record's key is encoded only when its bytes differ from the
  // current record's, or when a search needs it.
  std::string enc;
  bool encoded = false;
  auto encoding = [&]() -> const std::string& {
    if (!encoded) enc = KeyOf(*key, rec, table.imageSize);
    encoded = true;
    return enc;
  };
  if (haveCurrent && (SameMembers(*key, rec, size_t(table.imageSize), state.pos.image) ||
                      KeyOf(*key, state.pos.image) == encoding())) {
    if (trusted) {
      *rowid = state.pos.rowid;
      *oldImage = state.pos.image;
      return 0;
    }
    std::string stored;
    int code = ReadRow(table, state.pos.rowid, &stored);
    if (code == 0 && KeyOf(*key, stored) == encoding()) {
      *rowid = state.pos.rowid;
      *oldImage = stored;
      return 0;
    }
    if (code && code != QESDB_NOT_FOUND) return code;
  }
  StmtUse s = db_.Prepare(StmtKey(kLocateStmt, table, uint64_t(key - &table.keys[0])), [&] {
    return "SELECT id, rec FROM " + table.sqlName + " WHERE " + Col(*key) +
           " = ?1 ORDER BY id LIMIT 1";
  });
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  s->BindKept(1, encoding());
  int rc = s->Step();
  if (rc == SQLITE_ROW) {
    *rowid = s->Int(0);
    *oldImage = s->Blob(1);
  }
  if (rc == SQLITE_ROW) return 0;
  return rc == SQLITE_DONE ? QESDB_NOT_FOUND : Fail(MapBusy(rc), db_.ErrorMessage());
}

int Session::LocateForWrite(int dbid, int tableId, int recLen, const void* rec,
                            const TableInfo** table, TableState** state, int64_t* rowid,
                            std::string* oldImage) {
  const Tablespace* ts;
  int code = ResolveOpen(dbid, tableId, recLen, &ts, table, state);
  if (code) return code;
  if ((code = WriteBegin()) != 0 || (code = OpenFoundWrite()) != 0) return code;
  code = Locate(**table, **state, rec, rowid, oldImage);
  if (code == 0) code = CheckStored(**table, oldImage->size());
  return code ? CloseFoundWrite(code) : 0;
}

int Session::ModRec(int dbid, int tableId, int recLen, void* rec, void* replaced) {
  const TableInfo* table;
  TableState* state;
  int64_t rowid;
  std::string old;
  if (int code = LocateForWrite(dbid, tableId, recLen, rec, &table, &state, &rowid, &old))
    return code;
  std::string image(static_cast<const char*>(rec), recLen);
  // Only the key columns whose encodings change are written, so unchanged
  // indexes are never touched; a unique index refuses a duplicate itself.
  std::vector<bool> changed(table->keys.size(), false);
  uint64_t mask = 0;
  std::vector<std::string> encs;
  for (size_t i = 0; i < table->keys.size(); ++i) {
    const KeyInfo& k = table->keys[i];
    if (SameMembers(k, image, old)) continue;
    std::string enc = KeyOf(k, image);
    if (enc == KeyOf(k, old)) continue;
    changed[i] = true;
    if (i < 24) mask |= uint64_t(1) << i;
    encs.push_back(std::move(enc));
  }
  auto makeSql = [&] {
    std::string sql = "UPDATE " + table->sqlName + " SET rec = ?1";
    int n = 3;
    for (size_t i = 0; i < table->keys.size(); ++i)
      if (changed[i]) sql += ", " + Col(table->keys[i]) + " = ?" + std::to_string(n++);
    return sql + " WHERE id = ?2";
  };
  // The change set names the statement; a table of very many keys uses
  // the text itself.
  StmtUse s = table->keys.size() <= 24 ? db_.Prepare(StmtKey(kUpdateStmt, *table, mask), makeSql)
                                       : db_.Prepare(makeSql());
  if (!s) return CloseFoundWrite(Fail(QESDB_SERVER_ERROR, db_.ErrorMessage()));
  s->BindKept(1, image).Bind(2, rowid);
  for (size_t i = 0; i < encs.size(); ++i) s->BindKept(static_cast<int>(i + 3), encs[i]);
  int rc = s->Step();
  // A statement that has run to its end holds nothing back from the commit.
  int code = rc == SQLITE_DONE ? 0 : Fail(MapBusy(rc), db_.ErrorMessage());
  if ((code = CloseFoundWrite(code)) != 0) return code;
  if (replaced != nullptr) {
    const size_t kept = std::min(old.size(), size_t(recLen));
    std::memcpy(replaced, old.data(), kept);
    std::memset(static_cast<char*>(replaced) + kept, 0, size_t(recLen) - kept);
  }
  KeepReadAhead(*table, *state, rowid, image,
                state->keyIndex < 0 || !changed[size_t(state->keyIndex)]);
  state->pos.Set(rowid, std::move(image));
  state->epoch = inTransaction_ ? epoch_ : 0;
  return 0;
}

void Session::KeepReadAhead(const TableInfo& table, const TableState& state, int64_t rowid,
                            const std::string& image, bool samePlace) {
  ReadAhead& ahead = readAhead_;
  // The walk stood on the record changed, and that is the only row changed.
  bool onlyCurrent =
      inTransaction_ && samePlace && ahead.epoch == epoch_ && ahead.dbid == table.dbid &&
      ahead.tableIndex == table.index && ahead.keyIndex == state.keyIndex && ahead.next > 0 &&
      state.pos.valid && !state.pos.gone && state.pos.rowid == rowid &&
      ahead.rows[ahead.next - 1].first == rowid &&
      ahead.rows[ahead.next - 1].second == state.pos.image &&
      db_.Generation() == ahead.generation && db_.TotalChanges() == ahead.changes + 1;
  if (!onlyCurrent) return;
  ahead.rows[ahead.next - 1].second = image;
  ahead.changes = db_.TotalChanges();
}

int Session::DelRec(int dbid, int tableId, int recLen, void* rec) {
  const TableInfo* table;
  TableState* state;
  int64_t rowid;
  std::string old;
  if (int code = LocateForWrite(dbid, tableId, recLen, rec, &table, &state, &rowid, &old))
    return code;
  StmtUse s = db_.Prepare(StmtKey(kDeleteStmt, *table, 0),
                          [&] { return "DELETE FROM " + table->sqlName + " WHERE id = ?1"; });
  if (!s) return CloseFoundWrite(Fail(QESDB_SERVER_ERROR, db_.ErrorMessage()));
  s->Bind(1, rowid);
  int rc = s->Step();
  int code = rc == SQLITE_DONE ? 0 : Fail(MapBusy(rc), db_.ErrorMessage());
  if ((code = CloseFoundWrite(code)) != 0) return code;
  std::memcpy(rec, old.data(), recLen);
  // The position stays where the record stood: the next move goes on from there.
  state->pos.Set(rowid, std::move(old));
  state->pos.gone = true;
  state->pos.goneIn = inTransaction_ ? epoch_ : 0;
  return 0;
}

int Session::TruncateFile(int dbid, int tableId) {
  const Tablespace* ts;
  const TableInfo* table;
  // Any table id resolves the tablespace; -1 takes every table of it.
  int code = Resolve(dbid, tableId == -1 ? dbids::TableId(0) : tableId, &ts, &table);
  if (code && !(tableId == -1 && code == QESDB_BAD_TABLE)) return code;
  std::vector<const TableInfo*> tables;
  if (tableId == -1) {
    for (const TableInfo& t : ts->tables) tables.push_back(&t);
  } else {
    tables.push_back(table);
  }
  if ((code = WriteBegin()) != 0 || (code = OpenWrite("truncate")) != 0) return code;
  int rc = SQLITE_OK;
  for (size_t i = 0; rc == SQLITE_OK && i < tables.size(); ++i)
    rc = db_.Exec("DELETE FROM " + tables[i]->sqlName);
  if ((code = CloseWrite("truncate", rc == SQLITE_OK ? 0 : FailSql(rc))) != 0) return code;
  for (const TableInfo* t : tables) {
    TableState& state = State(dbid, t->index);
    if (inTransaction_ && state.truncatedEpoch != epoch_) {
      state.truncated = state.pos;
      state.truncatedEpoch = epoch_;
    }
    state.pos = Position();
  }
  return 0;
}

int Session::GetCount(int dbid, int tableId, int* count) {
  if (int code = ReadBegin()) return code;
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  StmtUse s = db_.Prepare(StmtKey(kCountStmt, *table, 0),
                          [&] { return "SELECT count(*) FROM " + table->sqlName; });
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  int rc = s->Step();
  int64_t n = rc == SQLITE_ROW ? s->Int(0) : 0;
  if (rc != SQLITE_ROW) return Fail(MapBusy(rc), db_.ErrorMessage());
  *count = static_cast<int>(n);
  return 0;
}

}  // namespace qesdb
