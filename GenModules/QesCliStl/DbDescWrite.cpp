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

// Module text from which the QES_POS calls in this file are built, apart from the field lookups
// that name their own.
const char kModule[] = "GenModules\\QesCliStl\\DbDesc";
// Table options checked by the blob writes and by WriteRecord.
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

// Error argument made of "ID: " and ToText of the id.
StrVector IdArgs(int id) { return StrVector().Add("ID: " + ToText(id, 10)); }
StrVector NumberArgs(int value) { return StrVector().Add(ToText(value, 10)); }

}  // namespace

// --- Options ------------------------------------------------------------

void DbDesc::AddTableOption(const std::string& table, int option) {
  // Per-table options are reached through StateOf.
  StateOf(table).options.Add(option);
}
void DbDesc::RemoveTableOption(const std::string& table, int option) {
  StateOf(table).options.Remove(option);
}
void DbDesc::AddTableOptions(const std::string& table, const std::set<int>& options) {
  StateOf(table).options.AddAll(options);
}
void DbDesc::RemoveTableOptions(const std::string& table, const std::set<int>& options) {
  StateOf(table).options.RemoveAll(options);
}
void DbDesc::SetTableOptions(const std::string& table, const std::set<int>& options) {
  StateOf(table).options.Assign(options);
}
std::set<int> DbDesc::GetTableOptions(const std::string& table) const {
  return StateOf(table).options;
}

void DbDesc::AddOptionAllTables(int option) {
  // The all-tables forms reach only the tables present in tableStates_ at the time of the call.
  for (auto& state : tableStates_) state.second.options.Add(option);
}
void DbDesc::RemoveOptionAllTables(int option) {
  for (auto& state : tableStates_) state.second.options.Remove(option);
}
void DbDesc::AddOptionsAllTables(const std::set<int>& options) {
  for (auto& state : tableStates_) state.second.options.AddAll(options);
}
void DbDesc::RemoveOptionsAllTables(const std::set<int>& options) {
  for (auto& state : tableStates_) state.second.options.RemoveAll(options);
}
void DbDesc::SetOptionsAllTables(const std::set<int>& options) {
  for (auto& state : tableStates_) state.second.options.Assign(options);
}

// --- Record writes ------------------------------------------------------

void DbDesc::NewRec(const std::string& table) {
  const int index = IndexOrThrow(table, __LINE__);
  // The queued blob work is carried out before the write, so the new blob ids are in the buffer
  // copy that is sent.
  PfNewRec entry = Client().NeedNewRec(QES_POS(kModule));
  // A new record replaces none, so its queued work only makes blobs: the
  // blobs the buffer named before stay, whoever else names them.
  std::vector<CarriedBlobOp> carried = CarryOutPendingBlobs(table);
  std::vector<uint8_t> copy(records_[size_t(index)]);
  void* record = copy.data();
  const int code = entry(handler_, GetDbId(), dbids::TableId(index), RecordSize(index), &record);
  if (code != 0) {
    // A refused record takes its blobs back and restores the fields' former bytes.
    UndoCarried(carried);
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
  }
  if (!carried.empty()) DropPendingBlobs(table);
  // The record as the server stored it, values it filled in included.
  std::memcpy(RecordBuffer(index), copy.data(), copy.size());
}

bool DbDesc::ModRec(const std::string& table, bool mustExist) {
  return WriteRecord(true, table, mustExist);
}
bool DbDesc::DelRec(const std::string& table, bool mustExist) {
  return WriteRecord(false, table, mustExist);
}

// Shared body of ModRec and DelRec. With kByUniqueKey set, the current key is remembered, a unique
// key is made current for the write, and the remembered key is defined again afterwards.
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
    // A deleted record takes the table's queued work with it, undone: no
    // blob is made for a record that is gone, and the blobs it named stay.
    std::vector<CarriedBlobOp> carried;
    // Only a modify carries out the queue. A delete leaves the queue for the table until the
    // delete succeeds and drops it.
    if (modify) carried = CarryOutPendingBlobs(table);
    std::vector<uint8_t> copy(records_[size_t(index)]);
    void* record = copy.data();
    const int tableId = dbids::TableId(index);
    if (carried.empty()) {
      code = entry(handler_, GetDbId(), tableId, RecordSize(index), &record);
      if (!modify && code == 0) DropPendingBlobs(table);
    } else {
      code = ModifyCarrying(table, index, &record, carried);
    }
    // A successful modify copies back the record as the server stored it; a delete leaves the
    // buffer as it was.
    if (modify && code == 0) std::memcpy(RecordBuffer(index), copy.data(), copy.size());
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
  // On the normal path a failure to restore the key is thrown, unlike on the exception path, where
  // it is swallowed.
  if (byUniqueKey) DefineKey(table, keptKey);
  if (code == 0) return true;
  // Not-found turns into false only when mustExist is false; every other nonzero code throws.
  if (code == QESDB_NOT_FOUND && !mustExist) return false;
  throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
}

int DbDesc::ModifyCarrying(const std::string& table, int index, void** record,
                           std::vector<CarriedBlobOp>& carried) {
  const int size = RecordSize(index);
  const int tableId = dbids::TableId(index);
  // When the library offers ModRecReplaced, it also returns the replaced record, into the
  // zero-filled buffer of record size.
  PfModRecReplaced modifyReplacing = Client().pfModRecReplaced;
  std::vector<uint8_t> replaced(size_t(size), 0);
  const int code =
      modifyReplacing != nullptr
          ? modifyReplacing(handler_, GetDbId(), tableId, size, record, replaced.data())
          : Client().NeedModRec(QES_POS(kModule))(handler_, GetDbId(), tableId, size, record);
  // A refused write takes back the blobs made for it and restores the fields' bytes.
  if (code != 0) {
    UndoCarried(carried);
    return code;
  }
  DropPendingBlobs(table);
  // Only the server knows which record the write reached; a library that
  // does not say what it replaced leaves the old blobs unnamed rather than
  // delete one that a record may still name.
  if (modifyReplacing == nullptr) return code;
  for (const CarriedBlobOp& op : carried) {
    // Only queued deletes and replaces drop the blob the replaced record named; its id is read
    // from that record's bytes at the field's offset.
    if (!op.dropsOld) continue;
    // The record is written; a blob that cannot be deleted now is only left
    // unnamed, and the caller is told of the write's success.
    try {
      FieldDesc desc;
      const int offset = FieldLocation(op.fieldId, desc);
      int oldId = dbdesc_field::BlobIdOf(
          desc, dbdesc_field::RawToText(desc, replaced.data() + offset, table, op.field), table,
          op.field);
      DelBlob(oldId);
    } catch (const QesExceptBase&) {
    }
  }
  return code;
}

void DbDesc::TruncateFile(const std::string& name) {
  const std::string table = ToUpper(name);
  int tableId = -1;
  // An empty name passes table id -1 to the library; any other name must be a known table or the
  // call throws.
  if (!table.empty()) tableId = GetTableIdOrThrow(table, QES_POS(kModule));
  const int code = Client().NeedTruncateFile(QES_POS(kModule))(handler_, GetDbId(), tableId);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
}

// --- Blobs --------------------------------------------------------------

bool DbDesc::FindBlob(int id, char*& data, int& length) {
  // Ids start at 1: anything below names no blob.
  if (id < 1) return false;
  void* block = nullptr;
  int size = 0;
  // size and block come back from the library; a null block or negative size counts as empty.
  const int code = Client().NeedFindBlob(QES_POS(kModule))(handler_, id, &size, &block);
  if (code == QESDB_NOT_FOUND) return false;
  if (code != 0) throw DbDescError(code, QES_POS(kModule), IdArgs(id), nullptr);
  if (block == nullptr || size < 0) size = 0;
  char* copy = static_cast<char*>(CopyBlock(block, size));
  // Without a FreePtr entry the call fails: the copy is freed and data and length are left
  // untouched.
  if (Client().pfFreePtr == nullptr) {
    std::free(copy);
    throw DbDescError(QESDB_ENTRY_UNAVAILABLE, QES_POS(kModule), StrVector().Add("pfFreePtr"),
                      nullptr);
  }
  Client().pfFreePtr(block);
  // data points to std::malloc memory that the caller frees with std::free.
  data = copy;
  length = size;
  return true;
}

bool DbDesc::FindBlob(int id, QesBuf& out) {
  char* data = nullptr;
  int length = 0;
  if (!FindBlob(id, data, length)) return false;
  try {
    // data is freed on both paths, whether Assign throws or not.
    out.Assign(data, unsigned(length));
  } catch (...) {
    std::free(data);
    throw;
  }
  std::free(data);
  return true;
}

bool DbDesc::NewBlob(int& id, const void* data, int length, bool replace) {
  // With replace, the blob that id names is deleted first, which sets id to -1. id then receives
  // the new blob's id, and any nonzero code throws.
  if (replace) DelBlob(id);
  const int code = Client().NeedNewBlob(QES_POS(kModule))(handler_, &id, length, data);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), IdArgs(id), nullptr);
  return true;
}

bool DbDesc::NewBlob(int& id, const QesBuf& data, bool replace) {
  return NewBlob(id, data.Data(), int(data.Size()), replace);
}

bool DbDesc::DelBlob(int& id) {
  // Ids below 1 count as nothing to delete and succeed. A deleted blob sets id to -1, while a
  // missing blob returns false with id unchanged.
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
  // Ids below 1, as DelBlob leaves them, are stored as the field's no-blob text.
  const FieldDesc desc = GetFieldDesc(fieldId);
  // No blob goes in as the field's own word for none, which every field
  // can hold.
  if (id < 1) {
    SetFieldString(fieldId, dbdesc_field::NoBlobText(desc));
    return;
  }
  const std::string text = ToText(id, 10);
  std::string stored;
  // The id's text is converted to the field's stored form and read back as a number, so a field
  // that cannot hold the id exactly is refused before anything is written.
  int code = dbdesc_field::StoredText(desc, text, stored);
  // A one-byte field takes a digit as a character and gives back its code.
  if (code == 0 && dbdesc_field::AsLong(desc, stored, table, field) != id) code = kErrBadFieldValue;
  if (code != 0)
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  // The plain text of the id is written, not the converted form.
  SetFieldString(fieldId, text);
}

int DbDesc::BlobIdOf(const std::string& table, const std::string& field) {
  const int fieldId = GetFieldId(table, field);
  if (fieldId == -1)
    throw DbDescError(kErrNoField, QES_POS("GenModules\\QesCliStl\\RdmFld"),
                      StrVector().Add(table).Add(field), nullptr);
  // The id comes from the field's current text in the buffer.
  return dbdesc_field::BlobIdOf(GetFieldDesc(fieldId), GetFieldString(fieldId), table, field);
}

bool DbDesc::ReadBlobField(const std::string& table, const std::string& field, char*& data,
                           int& length) {
  // Chains BlobIdOf and FindBlob; data must be freed with std::free.
  return FindBlob(BlobIdOf(table, field), data, length);
}

bool DbDesc::WriteBlobField(const std::string& name, const std::string& field, const void* data,
                            int length, bool replace) {
  const std::string table = ToUpper(name);
  // With kDeferBlobs the blob is only queued, and the record's next write makes it.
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
    DelBlobQuietly(id);
    throw;
  }
  // With replace, a failed delete of the old blob throws after the field already names the new
  // one.
  if (replace) DelBlob(oldId);
  return true;
}

bool DbDesc::DeleteBlobField(const std::string& name, const std::string& field) {
  const std::string table = ToUpper(name);
  if (tableStates_.Get(table).options.Contains(kDeferBlobs))
    return AddPendingBlob(table, field, nullptr, 0, PendingBlobOp::kDelete);
  // Deletes the named blob and writes the reset id (-1) back as the no-blob text.
  int id = BlobIdOf(table, field);
  // A blob the server does not have leaves the field as it was.
  if (!DelBlob(id)) return false;
  StoreBlobId(table, field, id);
  return true;
}

bool DbDesc::AddPendingBlob(const std::string& table, const std::string& field, const void* data,
                            int length, uint8_t flags) {
  // The queue holds one entry per table and field; a later call changes that entry's flags and, if
  // given, its data.
  auto entry =
      std::find_if(pendingBlobs_.begin(), pendingBlobs_.end(),
                   [&](const PendingBlobOp& op) { return op.table == table && op.field == field; });
  if (entry == pendingBlobs_.end()) {
    PendingBlobOp op;
    op.table = table;
    op.field = field;
    pendingBlobs_.push_back(op);
    entry = pendingBlobs_.end() - 1;
  }
  // A write after a queued delete must replace the blob the record still
  // names; a delete simply supersedes a queued write.
  if (flags == PendingBlobOp::kWrite && entry->flags == PendingBlobOp::kDelete) {
    entry->flags = PendingBlobOp::kReplace;
  } else {
    entry->flags = flags;
  }
  // A delete passes no data, so an entry keeps the bytes of an earlier write.
  if (data != nullptr && length != 0) entry->data.Assign(data, unsigned(length));
  return true;
}

void DbDesc::FlushPendingBlobs(const std::string& name) {
  // No record is written here, so none is known to stop naming a blob: the
  // blobs the buffer named before stay on the server.
  if (!CarryOutPendingBlobs(name).empty()) DropPendingBlobs(name);
}

// For each queued operation on the table, a write or replace makes a new blob. Its id, or -1 for a
// delete, is stored in the buffer's field, and the field's former bytes are kept. The result lets
// the caller undo the work or drop the queue.
std::vector<DbDesc::CarriedBlobOp> DbDesc::CarryOutPendingBlobs(const std::string& name) {
  std::vector<CarriedBlobOp> done;
  if (pendingBlobs_.empty()) return done;
  // The queue holds upper-case names, whatever form the caller used.
  const std::string table = ToUpper(name);
  try {
    for (size_t i = 0; i < pendingBlobs_.size(); ++i) {
      const PendingBlobOp& op = pendingBlobs_[i];
      if (op.table != table) continue;
      // dropsOld marks deletes and replaces, whose old blob ModifyCarrying deletes once the write
      // succeeds.
      CarriedBlobOp carried{
          op.field, GetFieldId(table, op.field), -1,
          op.flags == PendingBlobOp::kDelete || op.flags == PendingBlobOp::kReplace, std::string()};
      // An operation that its field refuses could never be carried out: it
      // is reported once and dropped, with the blob made for it, so that the
      // table's later writes are not refused for it again.
      try {
        if (carried.fieldId == -1)
          throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(op.field),
                            nullptr);
        carried.oldBytes = FieldBytes(carried.fieldId);
      } catch (const DbDescError&) {
        pendingBlobs_.erase(pendingBlobs_.begin() + long(i));
        throw;
      }
      if (op.flags == PendingBlobOp::kWrite || op.flags == PendingBlobOp::kReplace)
        NewBlob(carried.newId, op.data.Data(), int(op.data.Size()), false);
      try {
        StoreBlobId(table, op.field, carried.newId);
      } catch (const DbDescError&) {
        DelBlobQuietly(carried.newId);
        pendingBlobs_.erase(pendingBlobs_.begin() + long(i));
        throw;
      } catch (...) {
        DelBlobQuietly(carried.newId);
        throw;
      }
      done.push_back(carried);
    }
  } catch (...) {
    // Nothing is written: the fields hold their bytes again, and the queue
    // keeps every operation the field did not refuse.
    UndoCarried(done);
    throw;
  }
  return done;
}

// Removes every queued operation for the table, whatever its flags.
void DbDesc::DropPendingBlobs(const std::string& name) {
  if (pendingBlobs_.empty()) return;
  const std::string table = ToUpper(name);
  pendingBlobs_.erase(std::remove_if(pendingBlobs_.begin(), pendingBlobs_.end(),
                                     [&](const PendingBlobOp& op) { return op.table == table; }),
                      pendingBlobs_.end());
}

void DbDesc::UndoCarried(std::vector<CarriedBlobOp>& done) {
  // Undone in reverse order of carrying out. A delete's newId is -1, so DelBlob does nothing for
  // it.
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    DelBlobQuietly(it->newId);
    // The field's own bytes: a narrow field's text of the id need not be
    // what it held.
    PutFieldBytes(it->fieldId, it->oldBytes);
  }
  // The vector is emptied, so a second undo does nothing.
  done.clear();
}

void DbDesc::DelBlobQuietly(int& id) {
  // A new blob that cannot be taken back is left unnamed on the server; the
  // refusal the caller gets matters more than that.
  try {
    DelBlob(id);
  } catch (const QesExceptBase&) {
  }
}

// --- Locks --------------------------------------------------------------

bool DbDesc::LockRecord(const std::string& table, int record, std::string* who) {
  // QESDB_DUPLICATE means the record is already locked: who is filled through WhoMadeLock, which
  // may itself throw, and the call returns false.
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
  // The library writes the holder's name into 32 bytes. strnlen keeps the read inside them even
  // without a terminator, and who may be null.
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
  // FreePtr is fetched before the call, so a missing entry fails before any block is handed out.
  PfFreePtr freePtr = Client().NeedFreePtr(pos);
  int length = 0;
  void* block = nullptr;
  const int code = entry(handler_, &length, &block);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector(), nullptr);
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  // Entries are fixed kSize records appended to out, which is not cleared. A trailing partial
  // entry is ignored.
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
  if (code == 0) return true;
  // An active transaction returns false unless strict; every other nonzero code throws.
  if (code == QESDB_TRANSACTION_ACTIVE && !strict) return false;
  throw DbDescError(code, QES_POS(kModule), StrVector().Add(name), nullptr);
}

void DbDesc::EndTransaction(bool commit) {
  const int code = Client().NeedEndTransaction(QES_POS(kModule))(handler_, commit);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector(), nullptr);
}

bool DbDesc::GetServerParam(const char* name, std::string& value, bool strict) {
  char* text = nullptr;
  const int code = Client().NeedGetServerParam(QES_POS(kModule))(handler_, name, &text);
  // A missing parameter gives an empty value and true unless strict.
  if (code == QESDB_NOT_FOUND && !strict) {
    value.clear();
    return true;
  }
  if (code != 0)
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(name ? name : ""), nullptr);
  value = text != nullptr ? text : "";
  // The text goes back to the library once copied into value.
  Client().NeedFreePtr(QES_POS(kModule))(text);
  return true;
}

void DbDesc::SetServerParam(const char* name, const char* value) {
  const int code = Client().NeedSetServerParam(QES_POS(kModule))(handler_, name, value);
  if (code != 0)
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(name ? name : ""), nullptr);
}

// --- Pass-through calls -------------------------------------------------

int DbDesc::BookmarkCreate(int& id, const std::string& table) {
  // id is reset first. These pass-through calls return the library's code instead of throwing,
  // apart from a table or key name that is unknown.
  id = -1;
  const int tableId = GetTableIdOrThrow(table, QES_POS(kModule));
  return Client().NeedBookmarkCreate(QES_POS(kModule))(handler_, GetDbId(), tableId, &id);
}

int DbDesc::BookmarkDrop(int id) {
  return Client().NeedBookmarkDrop(QES_POS(kModule))(handler_, id);
}

int DbDesc::BookmarkOperation(int id, int op) {
  return Client().NeedBookmarkOperation(QES_POS(kModule))(handler_, id, op);
}

int DbDesc::CursorCreate(int& id, const std::string& table, const std::string& key) {
  id = -1;
  const int tableId = GetTableIdOrThrow(table, QES_POS(kModule));
  // An empty key passes key id -1.
  const int keyId = key.empty() ? -1 : GetFieldIdOrThrow(table, key, QES_POS(kModule));
  return Client().NeedCursorCreate(QES_POS(kModule))(handler_, GetDbId(), tableId, keyId, &id);
}

int DbDesc::CursorDrop(int id) { return Client().NeedCursorDrop(QES_POS(kModule))(handler_, id); }

bool DbDesc::CursorOperation(int cursor, const std::string& table, int op) {
  PfCursorOperation entry = Client().NeedCursorOperation(QES_POS(kModule));
  const int index = IndexOrThrow(table, __LINE__);
  std::vector<uint8_t> copy(records_[size_t(index)]);
  const int code = entry(handler_, cursor, op, RecordSize(index), copy.data());
  // As in Move, a miss on op 0 or 3 clears buffer and list, and any other miss leaves them.
  if (code == QESDB_NOT_FOUND) {
    if (op == 0 || op == 3) {
      ClearBuffer(index);
      ClearListByIndex(index);
    }
    return false;
  }
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
  // A hit replaces the list with the one record; the buffer is not loaded from it.
  SetListByIndex(index, copy.data(), int(copy.size()));
  return true;
}

int DbDesc::CreateBlobStream(int stream, int value) {
  const int code = Client().NeedCreateBlobStream(QES_POS(kModule))(handler_, stream, value);
  // Any nonzero code throws, so the call returns only when the code is 0.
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
  // QESDB_NO_MORE_DATA ends reading with false; each chunk is returned in std::malloc memory.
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
  // Kind 2 needs an explicit database id; otherwise -1 stands for this descriptor's own database.
  if (kind == 2 && dbId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), NumberArgs(dbId), nullptr);
  PfFindData entry = Client().NeedFindData(QES_POS(kModule));
  int length = 0;
  void* block = nullptr;
  // value2 is passed to the entry before value1.
  const int code =
      entry(handler_, &length, &block, value2, value1, dbId == -1 ? GetDbId() : dbId, kind);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), NumberArgs(dbId), nullptr);
  // The destination holds outSize bytes; a longer item is cut to fit.
  const int copied = std::min(std::max(length, 0), std::max(outSize, 0));
  if (copied > 0 && out != nullptr && block != nullptr) std::memcpy(out, block, size_t(copied));
  Client().NeedFreePtr(QES_POS(kModule))(block);
  // The full length is returned even when less was copied. Example: an item of 300 bytes with
  // outSize 256 copies 256 and returns 300.
  return length;
}

int DbDesc::WriteData(int value1, int value2, int value3, char kind, int dbId) {
  if (kind == 2 && dbId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), NumberArgs(dbId), nullptr);
  // value1 is passed by address, and the library may write back through it into the local copy.
  const int code = Client().NeedWriteData(QES_POS(kModule))(handler_, value2, &value1, value3,
                                                            dbId == -1 ? GetDbId() : dbId, kind);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), NumberArgs(dbId), nullptr);
  return code;
}
