// Table options, record writes, blobs and their deferred writes, locks,
// transactions, server parameters and the calls passed through to the
// client library.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbDescField.h"
#include "QesCliStl/DbIds.h"
#include "QesCliStl/FunctionLoader.h"
#include "QesUtils/QesStrFunc.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\DbDesc";
const int kDeferBlobs = TableOptions::kDeferBlobs;
const int kByUniqueKey = TableOptions::kByUniqueKey;

FunctionLoader& Client() { return ProcessFunctionLoader(); }

// A copy of a library block in memory of the caller's own (std::malloc).
void* CopyBlock(const void* block, int length) {
  const size_t size = length > 0 ? size_t(length) : 0;
  void* copy = std::malloc(size > 0 ? size : 1);
  if (copy == nullptr) throw std::bad_alloc();
  if (size > 0 && block != nullptr) std::memcpy(copy, block, size);
  return copy;
}

StrVector IdArgs(int id) { return StrVector().Add("ID: " + ToText(id, 10)); }

StrVector NumberArgs(int value) { return StrVector().Add(ToText(value, 10)); }

}  // namespace

// --- Options ------------------------------------------------------------

void DbDesc::AddTableOption(const std::string& table, int option) {
  StateOf(table).options.Add(option);
  NoteOptions();
}
void DbDesc::RemoveTableOption(const std::string& table, int option) {
  StateOf(table).options.Remove(option);
  NoteOptions();
}
void DbDesc::AddTableOptions(const std::string& table, const std::set<int>& options) {
  StateOf(table).options.AddAll(options);
  NoteOptions();
}
void DbDesc::RemoveTableOptions(const std::string& table, const std::set<int>& options) {
  StateOf(table).options.RemoveAll(options);
  NoteOptions();
}
void DbDesc::SetTableOptions(const std::string& table, const std::set<int>& options) {
  StateOf(table).options.Assign(options);
  NoteOptions();
}
std::set<int> DbDesc::GetTableOptions(const std::string& table) const {
  return StateOf(table).options;
}

void DbDesc::AddOptionAllTables(int option) {
  for (auto& state : tableStates_) state.second.options.Add(option);
  NoteOptions();
}
void DbDesc::RemoveOptionAllTables(int option) {
  for (auto& state : tableStates_) state.second.options.Remove(option);
  NoteOptions();
}
void DbDesc::AddOptionsAllTables(const std::set<int>& options) {
  for (auto& state : tableStates_) state.second.options.AddAll(options);
  NoteOptions();
}
void DbDesc::RemoveOptionsAllTables(const std::set<int>& options) {
  for (auto& state : tableStates_) state.second.options.RemoveAll(options);
  NoteOptions();
}
void DbDesc::SetOptionsAllTables(const std::set<int>& options) {
  for (auto& state : tableStates_) state.second.options.Assign(options);
  NoteOptions();
}

// --- Record writes ------------------------------------------------------

void DbDesc::NewRec(const std::string& name) {
  const int index = IndexOrThrow(name, __LINE__);
  const std::string table = ToUpper(name);
  PfNewRec entry = Client().NeedNewRec(QES_POS(kModule));
  Sync(index);
  // The record stored is the buffer's new record, whose work it does; a
  // stored record's image makes a new copy, whose work no one asked.
  WriteTarget target;
  target.kind = WriteTarget::kNewRecord;
  const RecordMark& held = HeldMark(index);
  target.newId = held.kind == RecordMark::kNew ? held.id : 0;
  std::vector<Known> decided;
  if (!pendingBlobs_.empty()) decided = Decide(index, table, target);
  std::vector<CarriedBlobOp> blobs = CarryOutPendingBlobs(table, decided);
  std::vector<uint8_t> copy(records_[size_t(index)]);
  void* record = copy.data();
  const int code = entry(handler_, GetDbId(), dbids::TableId(index), RecordSize(index), &record);
  FinishPendingBlobs(blobs, code == QESDB_OK);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector().Add(name), nullptr);
  // The record as the server stored it, values it filled in included.
  std::memcpy(RecordBuffer(index), copy.data(), copy.size());
  KnowWrite(index, table,
            WriteDone{WriteDone::kInsert, nullptr, copy.data(), RecordSize(index), false},
            Reached());
}

bool DbDesc::ModRec(const std::string& table, bool mustExist) {
  return WriteRecord(true, table, mustExist);
}
bool DbDesc::DelRec(const std::string& table, bool mustExist) {
  return WriteRecord(false, table, mustExist);
}

bool DbDesc::WriteRecord(bool modify, const std::string& name, bool mustExist) {
  const std::string table = ToUpper(name);
  const TableOptions options = tableStates_.Get(table).options;
  const bool byUniqueKey = options.Contains(kByUniqueKey);
  const std::string keptKey = byUniqueKey ? GetCurrentKey(table) : std::string();
  if (byUniqueKey && !DefineUniqueKey(table))
    throw DbDescError(QESDB_NO_UNIQUE_KEY, QES_POS(kModule), StrVector().Add(table), nullptr);
  int code;
  try {
    const int index = IndexOrThrow(table, __LINE__);
    static const QesErrPos pos = QES_POS(kModule);
    PfModRec entry = modify ? Client().NeedModRec(pos) : Client().NeedDelRec(pos);
    Sync(index);
    // The record the server will locate, and whether each queued operation
    // is that record's; refused, with nothing written, when the client
    // cannot tell. With no work waiting and the buffer holding the current
    // record that the write reaches, that record is all there is to know.
    std::vector<Known> decided;
    Reached reached;
    if (pendingBlobs_.empty() && ReachesCurrent(index)) {
      const RecordMark& cur = tracks_[size_t(index)].cur;
      reached.current = reached.held = Known::kYes;
      reached.before = cur.image.data();
      reached.load = cur.load;
      reached.index = cur.index;
    } else {
      // With work waiting, a current record the client lost track of is read
      // again, which moves nothing.
      if (!pendingBlobs_.empty()) LearnCurrent(index);
      const WriteTarget target = TargetOf(index);
      if (!pendingBlobs_.empty()) decided = Decide(index, table, target);
      reached = ReachedBy(index, target, decided);
    }
    // A deleted record's queued blob work is dropped after the deletion,
    // never carried out: no blob is made for a record that is gone.
    std::vector<CarriedBlobOp> blobs;
    if (modify && !decided.empty()) blobs = CarryOutPendingBlobs(table, decided);
    std::vector<uint8_t> copy(records_[size_t(index)]);
    void* record = copy.data();
    code = entry(handler_, GetDbId(), dbids::TableId(index), RecordSize(index), &record);
    FinishPendingBlobs(blobs, code == QESDB_OK);
    if (code == 0) {
      if (modify) {
        std::memcpy(RecordBuffer(index), copy.data(), copy.size());
        const uint8_t* before = reached.Before();
        const bool kept = before != nullptr && KeysOf(index).SameKeys(before, copy.data());
        KnowWrite(index, table,
                  WriteDone{WriteDone::kModify, before, copy.data(), RecordSize(index), kept},
                  reached);
      } else {
        DropPendingBlobs(decided);
        // The library gives back the record it deleted.
        KnowWrite(index, table,
                  WriteDone{WriteDone::kDelete, copy.data(), nullptr, RecordSize(index), false},
                  reached);
      }
    }
  } catch (...) {
    // The key the caller had is current again on every way out.
    if (byUniqueKey) {
      try {
        DefineKey(table, keptKey);
      } catch (const QesExceptBase&) {
      }
    }
    throw;
  }
  if (byUniqueKey) DefineKey(table, keptKey);
  if (code == 0) return true;
  if (code == QESDB_NOT_FOUND && !mustExist) return false;
  throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
}

void DbDesc::TruncateFile(const std::string& name) {
  const std::string table = ToUpper(name);
  int tableId = -1;
  if (!table.empty()) tableId = GetTableIdOrThrow(table, QES_POS(kModule));
  PfTruncateFile entry = Client().NeedTruncateFile(QES_POS(kModule));
  const int first = tableId == -1 ? 0 : dbids::TableIndex(tableId);
  const int last =
      tableId == -1 ? int(tracks_.size()) - 1 : std::min(first, int(tracks_.size()) - 1);
  for (int index = first; index <= last; ++index) Sync(index);
  const int code = entry(handler_, GetDbId(), tableId);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
  // Every record of those tables is gone, and the queued work of each with
  // it; what the buffers hold of them can only be stored anew.
  for (int index = first; index <= last; ++index) {
    const std::string each = TableNameOf(index);
    pendingBlobs_.erase(std::remove_if(pendingBlobs_.begin(), pendingBlobs_.end(),
                                       [&](const PendingBlobOp& op) {
                                         return op.table == each &&
                                                op.record.kind != RecordMark::kNew;
                                       }),
                        pendingBlobs_.end());
    TableTrack& track = tracks_[size_t(index)];
    DetachHeld(index);
    if (track.held.IsStored() || track.held.kind == RecordMark::kUnknown)
      track.held.BecomeNew(NewMarkId());
    track.current = TableTrack::kNoCurrent;
    resultLists_[size_t(index)].origin.valid = false;
    keyLists_[size_t(index)].origin.valid = false;
    Wrote(index);
    Moved(index);
  }
}

// --- Blobs --------------------------------------------------------------

bool DbDesc::FindBlob(int id, char*& data, int& length) {
  // Ids start at 1: anything below names no blob.
  if (id < 1) return false;
  void* block = nullptr;
  int size = 0;
  const int code = Client().NeedFindBlob(QES_POS(kModule))(handler_, id, &size, &block);
  if (code == QESDB_NOT_FOUND) return false;
  if (code != 0) throw DbDescError(code, QES_POS(kModule), IdArgs(id), nullptr);
  if (block == nullptr || size < 0) size = 0;
  char* copy = static_cast<char*>(CopyBlock(block, size));
  if (Client().pfFreePtr == nullptr) {
    std::free(copy);
    throw DbDescError(QESDB_ENTRY_UNAVAILABLE, QES_POS(kModule), StrVector().Add("pfFreePtr"),
                      nullptr);
  }
  Client().pfFreePtr(block);
  data = copy;
  length = size;
  return true;
}

bool DbDesc::FindBlob(int id, QesBuf& out) {
  char* data = nullptr;
  int length = 0;
  if (!FindBlob(id, data, length)) return false;
  try {
    out.Assign(data, unsigned(length));
  } catch (...) {
    std::free(data);
    throw;
  }
  std::free(data);
  return true;
}

bool DbDesc::NewBlob(int& id, const void* data, int length, bool replace) {
  if (replace) DelBlob(id);
  const int code = Client().NeedNewBlob(QES_POS(kModule))(handler_, &id, length, data);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), IdArgs(id), nullptr);
  return true;
}

bool DbDesc::NewBlob(int& id, const QesBuf& data, bool replace) {
  return NewBlob(id, data.Data(), int(data.Size()), replace);
}

bool DbDesc::DelBlob(int& id) {
  if (id < 1) return true;
  const int code = Client().NeedDelBlob(QES_POS(kModule))(handler_, id);
  if (code == QESDB_NOT_FOUND) return false;
  if (code != 0) throw DbDescError(code, QES_POS(kModule), IdArgs(id), nullptr);
  id = -1;
  return true;
}

void DbDesc::StoreBlobId(const std::string& table, const std::string& field, int id) {
  const int fieldId = GetFieldId(table, field);
  if (fieldId == -1)
    throw DbDescError(kErrNoField, QES_POS("GenModules\\QesCliStl\\RdmFld"),
                      StrVector().Add(table).Add(field), nullptr);
  const FieldDesc desc = GetFieldDesc(fieldId);
  // No blob goes in as the field's own word for none, which every field
  // can hold.
  if (id < 1) {
    SetFieldString(fieldId, dbdesc_field::NoBlobText(desc));
    return;
  }
  const std::string text = ToText(id, 10);
  std::string stored;
  int code = dbdesc_field::StoredText(desc, text, stored);
  // A one-byte field takes a digit as a character and gives back its code.
  if (code == 0 && dbdesc_field::AsLong(desc, stored, table, field) != id) code = kErrBadFieldValue;
  if (code != 0)
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  SetFieldString(fieldId, text);
}

int DbDesc::BlobIdOf(const std::string& table, const std::string& field) {
  const int fieldId = GetFieldId(table, field);
  if (fieldId == -1)
    throw DbDescError(kErrNoField, QES_POS("GenModules\\QesCliStl\\RdmFld"),
                      StrVector().Add(table).Add(field), nullptr);
  return dbdesc_field::BlobIdOf(GetFieldDesc(fieldId), GetFieldString(fieldId), table, field);
}

bool DbDesc::ReadBlobField(const std::string& table, const std::string& field, char*& data,
                           int& length) {
  return FindBlob(BlobIdOf(table, field), data, length);
}

bool DbDesc::WriteBlobField(const std::string& name, const std::string& field, const void* data,
                            int length, bool replace) {
  const std::string table = ToUpper(name);
  if (tableStates_.Get(table).options.Contains(kDeferBlobs))
    return AddPendingBlob(table, field, data, length,
                          replace ? PendingBlobOp::kReplace : PendingBlobOp::kWrite);
  int oldId = BlobIdOf(table, field);
  int id = -1;
  NewBlob(id, data, length, false);
  // The old blob goes only once the record names the new one: a field too
  // narrow for the new id would otherwise be left with neither.
  try {
    StoreBlobId(table, field, id);
  } catch (...) {
    try {
      DelBlob(id);
    } catch (const QesExceptBase&) {
    }
    throw;
  }
  if (replace) DelBlob(oldId);
  return true;
}

bool DbDesc::DeleteBlobField(const std::string& name, const std::string& field) {
  const std::string table = ToUpper(name);
  if (tableStates_.Get(table).options.Contains(kDeferBlobs))
    return AddPendingBlob(table, field, nullptr, 0, PendingBlobOp::kDelete);
  int id = BlobIdOf(table, field);
  // A blob the server does not have leaves the field as it was.
  if (!DelBlob(id)) return false;
  StoreBlobId(table, field, id);
  return true;
}

bool DbDesc::AddPendingBlob(const std::string& table, const std::string& field, const void* data,
                            int length, uint8_t flags) {
  const int index = IndexOrThrow(table, __LINE__);
  Sync(index);
  RecordMark record = MarkToQueue(index);
  // Work for a stored record that no write could be known to reach would
  // wait for ever and hold every write of the table back.
  if (record.kind == RecordMark::kUnknown || (record.IsStored() && !record.keysKnown))
    throw DbDescError(kErrCannotSave, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  // The entry of the field that is this record's takes the work, so that
  // each record has one entry per field. Work waiting on the field for a
  // record the client cannot tell from this one refuses it: two entries of
  // one record could not be done in the order asked.
  auto entry = pendingBlobs_.end();
  for (auto it = pendingBlobs_.begin(); it != pendingBlobs_.end(); ++it) {
    if (it->table != table || it->field != field) continue;
    const Known same = SameRecordAsked(index, it->record, record);
    if (same == Known::kCannotTell)
      throw DbDescError(kErrCannotSave, QES_POS(kModule), StrVector().Add(table).Add(field),
                        nullptr);
    if (same == Known::kYes) entry = it;
  }
  if (entry == pendingBlobs_.end()) {
    PendingBlobOp op;
    op.table = table;
    op.field = field;
    pendingBlobs_.push_back(op);
    entry = pendingBlobs_.end() - 1;
  } else {
    // Both are true of the one record.
    record.first |= entry->record.first;
    record.notFirst |= entry->record.notFirst;
  }
  entry->record = record;
  // A write after a queued delete must replace the blob the record still
  // names; a delete simply supersedes a queued write.
  if (flags == PendingBlobOp::kWrite && entry->flags == PendingBlobOp::kDelete) {
    entry->flags = PendingBlobOp::kReplace;
  } else {
    entry->flags = flags;
  }
  if (data != nullptr && length != 0) entry->data.Assign(data, unsigned(length));
  return true;
}

void DbDesc::FlushPendingBlobs(const std::string& name) {
  const std::string table = ToUpper(name);
  const int index = IndexOrThrow(table, __LINE__);
  Sync(index);
  // The buffer's record's work, as far as the client can tell it.
  const RecordMark held = MarkToQueue(index);
  std::vector<Known> decided(pendingBlobs_.size(), Known::kNo);
  for (size_t i = 0; i < pendingBlobs_.size(); ++i)
    if (pendingBlobs_[i].table == table &&
        SameRecord(KeysOf(index), pendingBlobs_[i].record, held) == Known::kYes)
      decided[i] = Known::kYes;
  std::vector<CarriedBlobOp> done = CarryOutPendingBlobs(table, decided);
  FinishPendingBlobs(done, true);
}

std::vector<DbDesc::CarriedBlobOp> DbDesc::CarryOutPendingBlobs(const std::string& name,
                                                                const std::vector<Known>& mine) {
  std::vector<CarriedBlobOp> done;
  if (std::find(mine.begin(), mine.end(), Known::kYes) == mine.end()) return done;
  std::vector<Known> decided = mine;
  // The queue holds upper-case names, whatever form the caller used.
  const std::string table = ToUpper(name);
  TableOptions& options = tableStates_.Get(table).options;
  const TableOptions saved = options;
  options.Remove(kDeferBlobs);
  // The option set comes back also when a blob operation fails, so later
  // blob writes are still deferred.
  struct Restore {
    TableOptions& options;
    const TableOptions& saved;
    ~Restore() { options = saved; }
  } restore{options, saved};
  try {
    for (size_t i = 0; i < pendingBlobs_.size();) {
      if (decided[i] != Known::kYes) {
        ++i;
        continue;
      }
      CarriedBlobOp carried{pendingBlobs_[i], -1, -1, false, -1, std::string()};
      const PendingBlobOp& op = carried.op;
      // An operation that its field refuses could never be carried out: it
      // is reported once and dropped, with the blob made for it, so that the
      // table's later writes are not refused for it again.
      try {
        carried.fieldId = GetFieldId(table, op.field);
        carried.oldId = BlobIdOf(table, op.field);
        carried.oldBytes = FieldBytes(carried.fieldId);
      } catch (const DbDescError&) {
        pendingBlobs_.erase(pendingBlobs_.begin() + long(i));
        decided.erase(decided.begin() + long(i));
        throw;
      }
      if (op.flags == PendingBlobOp::kWrite || op.flags == PendingBlobOp::kReplace)
        NewBlob(carried.newId, op.data.Data(), int(op.data.Size()), false);
      carried.dropsOld = op.flags == PendingBlobOp::kDelete || op.flags == PendingBlobOp::kReplace;
      pendingBlobs_.erase(pendingBlobs_.begin() + long(i));
      decided.erase(decided.begin() + long(i));
      try {
        StoreBlobId(table, carried.op.field, carried.newId);
      } catch (...) {
        try {
          DelBlob(carried.newId);
        } catch (const QesExceptBase&) {
        }
        throw;
      }
      done.push_back(carried);
    }
  } catch (...) {
    // Nothing is written: the record names its blobs as before, and the
    // operations carried out so far wait in the queue again.
    FinishPendingBlobs(done, false);
    throw;
  }
  return done;
}

void DbDesc::DropPendingBlobs(const std::vector<Known>& decided) {
  size_t at = 0;
  for (size_t i = 0; i < decided.size() && at < pendingBlobs_.size(); ++i) {
    if (decided[i] == Known::kYes) {
      pendingBlobs_.erase(pendingBlobs_.begin() + long(at));
    } else {
      ++at;
    }
  }
}

void DbDesc::FinishPendingBlobs(std::vector<CarriedBlobOp>& done, bool written) {
  if (written) {
    for (CarriedBlobOp& carried : done)
      if (carried.dropsOld) DelBlob(carried.oldId);
    return;
  }
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    // A new blob that cannot be taken back is left unnamed on the server; the
    // refusal the caller gets matters more than that.
    try {
      DelBlob(it->newId);
    } catch (const QesExceptBase&) {
    }
    // The field's own bytes: a narrow field's text of the id need not be
    // what it held.
    PutFieldBytes(it->fieldId, it->oldBytes);
  }
  std::vector<PendingBlobOp> again;
  for (const CarriedBlobOp& carried : done) again.push_back(carried.op);
  pendingBlobs_.insert(pendingBlobs_.begin(), again.begin(), again.end());
}

// --- Locks --------------------------------------------------------------

bool DbDesc::LockRecord(const std::string& table, int record, std::string* who) {
  const int code =
      Client().NeedLockRecord(QES_POS(kModule))(handler_, GetDbId(), GetTableId(table), record);
  if (code == 0) return true;
  if (code == QESDB_DUPLICATE) {
    WhoMadeLock(table, record, who);
    return false;
  }
  throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
}

bool DbDesc::UnlockRecord(const std::string& table, int record) {
  const int code =
      Client().NeedUnlockRecord(QES_POS(kModule))(handler_, GetDbId(), GetTableId(table), record);
  if (code == 0) return true;
  if (code == QESDB_NOT_FOUND) return false;
  throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
}

bool DbDesc::WhoMadeLock(const std::string& table, int record, std::string* who) {
  char name[32] = {};
  const int code = Client().NeedWhoMadeLock(QES_POS(kModule))(handler_, GetDbId(),
                                                              GetTableId(table), record, name);
  if (code == QESDB_NOT_FOUND) return false;
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
  if (who != nullptr) *who = std::string(name, strnlen(name, sizeof name));
  return true;
}

void DbDesc::GetLockList(std::vector<DbLockEntry>& out) {
  const QesErrPos pos = QES_POS(kModule);
  PfGetRecLocks entry = Client().NeedGetLockList(pos);
  PfFreePtr freePtr = Client().NeedFreePtr(pos);
  int length = 0;
  void* block = nullptr;
  const int code = entry(handler_, &length, &block);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector(), nullptr);
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  for (int at = 0; bytes != nullptr && at + DbLockEntry::kSize <= length;
       at += DbLockEntry::kSize) {
    DbLockEntry lock;
    std::memcpy(lock.bytes, bytes + at, DbLockEntry::kSize);
    out.push_back(lock);
  }
  freePtr(block);
}

// --- Transactions and server parameters ---------------------------------

bool DbDesc::BeginTransaction(const std::string& name, bool strict) {
  const int code = Client().NeedBeginTransaction(QES_POS(kModule))(handler_, name.c_str(), 0, 0);
  if (code == 0) {
    Log().Began();
    SyncHandler();
    return true;
  }
  if (code == QESDB_TRANSACTION_ACTIVE && !strict) return false;
  throw DbDescError(code, QES_POS(kModule), StrVector().Add(name), nullptr);
}

void DbDesc::EndTransaction(bool commit) {
  const int code = Client().NeedEndTransaction(QES_POS(kModule))(handler_, commit);
  // A commit that fails leaves nothing of the transaction.
  if (code != QESDB_NOT_INITIALIZED) {
    Log().Ended(!commit || code != 0);
    SyncHandler();
  }
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector(), nullptr);
}

bool DbDesc::GetServerParam(const char* name, std::string& value, bool strict) {
  char* text = nullptr;
  const int code = Client().NeedGetServerParam(QES_POS(kModule))(handler_, name, &text);
  if (code == QESDB_NOT_FOUND && !strict) {
    value.clear();
    return true;
  }
  if (code != 0)
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(name ? name : ""), nullptr);
  value = text != nullptr ? text : "";
  Client().NeedFreePtr(QES_POS(kModule))(text);
  return true;
}

void DbDesc::SetServerParam(const char* name, const char* value) {
  const int code = Client().NeedSetServerParam(QES_POS(kModule))(handler_, name, value);
  if (code != 0)
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(name ? name : ""), nullptr);
  if (HandlerLog::ChangesCollation(name)) Log().Collation();
}

// --- Pass-through calls -------------------------------------------------

int DbDesc::BookmarkCreate(int& id, const std::string& table) {
  id = -1;
  const int tableId = GetTableIdOrThrow(table, QES_POS(kModule));
  return Client().NeedBookmarkCreate(QES_POS(kModule))(handler_, GetDbId(), tableId, &id);
}

int DbDesc::BookmarkDrop(int id) {
  return Client().NeedBookmarkDrop(QES_POS(kModule))(handler_, id);
}

int DbDesc::BookmarkOperation(int id, int op) {
  const int code = Client().NeedBookmarkOperation(QES_POS(kModule))(handler_, id, op);
  // Any operation but the one that moves the bookmark itself may have made
  // its record current, on a table the client does not know.
  if (op != 0 && code == 0) {
    for (size_t index = 0; index < tracks_.size(); ++index) {
      Sync(int(index));
      ForgetCurrent(int(index));
      Moved(int(index));
    }
  }
  return code;
}

int DbDesc::CursorCreate(int& id, const std::string& table, const std::string& key) {
  id = -1;
  const int tableId = GetTableIdOrThrow(table, QES_POS(kModule));
  const int keyId = key.empty() ? -1 : GetFieldIdOrThrow(table, key, QES_POS(kModule));
  return Client().NeedCursorCreate(QES_POS(kModule))(handler_, GetDbId(), tableId, keyId, &id);
}

int DbDesc::CursorDrop(int id) { return Client().NeedCursorDrop(QES_POS(kModule))(handler_, id); }

bool DbDesc::CursorOperation(int cursor, const std::string& table, int op) {
  PfCursorOperation entry = Client().NeedCursorOperation(QES_POS(kModule));
  const int index = IndexOrThrow(table, __LINE__);
  Sync(index);
  std::vector<uint8_t> copy(records_[size_t(index)]);
  const int code = entry(handler_, cursor, op, RecordSize(index), copy.data());
  // What a server cursor does to the table's current record, the client
  // does not know.
  ForgetCurrent(index);
  Moved(index);
  if (code == QESDB_NOT_FOUND) {
    if (op == 0 || op == 3) {
      ClearBuffer(index);
      ClearListByIndex(index);
    }
    return false;
  }
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
  SetFound(index, copy.data(), int(copy.size()), ListOrigin::kNoOrder, -1);
  return true;
}

int DbDesc::CreateBlobStream(int stream, int value) {
  const int code = Client().NeedCreateBlobStream(QES_POS(kModule))(handler_, stream, value);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), NumberArgs(stream), nullptr);
  return code;
}

int DbDesc::WriteBlobStream(int stream, int value1, int value2) {
  const int code = Client().NeedWriteBlobStream(QES_POS(kModule))(handler_, stream, value1, value2);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), NumberArgs(stream), nullptr);
  return code;
}

bool DbDesc::ReadBlobStream(int stream, int& length, void*& data) {
  const QesErrPos pos = QES_POS(kModule);
  PfReadBlobStream entry = Client().NeedReadBlobStream(pos);
  PfFreePtr freePtr = Client().NeedFreePtr(pos);
  void* block = nullptr;
  int size = 0;
  const int code = entry(handler_, stream, &size, &block);
  if (code == QESDB_NO_MORE_DATA) return false;
  if (code != 0) throw DbDescError(code, QES_POS(kModule), NumberArgs(stream), nullptr);
  if (block == nullptr || size < 0) size = 0;
  void* copy = CopyBlock(block, size);
  freePtr(block);
  data = copy;
  length = size;
  return true;
}

int DbDesc::CloseBlobStream(int stream, bool flag) {
  const int code = Client().NeedCloseBlobStream(QES_POS(kModule))(handler_, stream, flag);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), NumberArgs(stream), nullptr);
  return code;
}

int DbDesc::DestroyBlobStream(int stream) {
  const int code = Client().NeedDestroyBlobStream(QES_POS(kModule))(handler_, stream);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), NumberArgs(stream), nullptr);
  return code;
}

int DbDesc::FindData(int value1, int value2, void* out, int outSize, char kind, int dbId) {
  if (kind == 2 && dbId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), NumberArgs(dbId), nullptr);
  PfFindData entry = Client().NeedFindData(QES_POS(kModule));
  int length = 0;
  void* block = nullptr;
  const int code =
      entry(handler_, &length, &block, value2, value1, dbId == -1 ? GetDbId() : dbId, kind);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), NumberArgs(dbId), nullptr);
  // The destination holds outSize bytes; a longer item is cut to fit.
  const int copied = std::min(std::max(length, 0), std::max(outSize, 0));
  if (copied > 0 && out != nullptr && block != nullptr) std::memcpy(out, block, size_t(copied));
  Client().NeedFreePtr(QES_POS(kModule))(block);
  return length;
}

int DbDesc::WriteData(int value1, int value2, int value3, char kind, int dbId) {
  if (kind == 2 && dbId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), NumberArgs(dbId), nullptr);
  const int code = Client().NeedWriteData(QES_POS(kModule))(handler_, value2, &value1, value3,
                                                            dbId == -1 ? GetDbId() : dbId, kind);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), NumberArgs(dbId), nullptr);
  return code;
}
