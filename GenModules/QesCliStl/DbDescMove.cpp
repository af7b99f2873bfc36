// Moves, single-record and list searches, and the positions in a table's list.
#include <cstring>
#include <vector>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbDescField.h"
#include "QesCliStl/DbIds.h"
#include "QesCliStl/FunctionLoader.h"
#include "QesUtils/QesStrFunc.h"

namespace {

// Module text from which every QES_POS in this file is built.
const char kModule[] = "GenModules\\QesCliStl\\DbDesc";

// Every library entry used in this file is looked up through this one process-wide loader.
FunctionLoader& Client() { return ProcessFunctionLoader(); }

// A block the library handed out is released by the library; without its
// FreePtr the block cannot be given back.
void Release(void* block) {
  // Built on the first release and reused by every later one.
  static const QesErrPos pos = QES_POS(kModule);
  // FreePtr is fetched again at each release, so a block goes back through whatever entry the
  // loader holds at that moment.
  Client().NeedFreePtr(pos)(block);
}

}  // namespace

// Clearing through ClearListByIndex, not the list alone, also forgets the table's sort field
// before the new bytes go in.
void DbDesc::SetListByIndex(int index, const void* data, int length) {
  ClearListByIndex(index);
  GetRecordList(index).Set(data, length);
}

// Unlike SetListByIndex, appending leaves the table's sort field as it was.
void DbDesc::AppendListByIndex(int index, const void* data, int length) {
  GetRecordList(index).Append(data, length);
}

void DbDesc::ClearListByIndex(int index) {
  GetRecordList(index).Clear();
  // The state map is keyed by the table's name from the dictionary; a table with no state entry
  // only has its list cleared.
  auto state = tableStates_.find(dict_->GetTableName(dbids::TableId(index)));
  if (state != tableStates_.end()) state->second.sortField.clear();
}

void DbDesc::SetList(const std::string& table, const void* data, int length) {
  // An unknown table name throws through IndexOrThrow, whereas ClearList reports it by returning
  // false.
  SetListByIndex(IndexOrThrow(table, __LINE__), data, length);
}

void DbDesc::AppendList(const std::string& table, const void* data, int length) {
  AppendListByIndex(IndexOrThrow(table, __LINE__), data, length);
}

bool DbDesc::ClearList(const std::string& table) {
  const int index = IndexOf(table);
  if (index == -1) return false;
  ClearListByIndex(index);
  return true;
}

// Loads the list's record at pos into the table's buffer. When Record gives nullptr, as past the
// end (pos 3 in a list of 3), the buffer is cleared and the call returns false.
bool DbDesc::ShowListRecord(int index, int pos) {
  const uint8_t* record = GetRecordList(index).Record(pos);
  if (record == nullptr) {
    ClearBuffer(index);
    return false;
  }
  TakeRecord(index, record);
  return true;
}

bool DbDesc::MoveInList(int mode, const std::string& table) {
  const int index = IndexOrThrow(table, __LINE__);
  // The buffer ends holding the record moved to, and cleared on every other
  // way out.
  RecordList& list = GetRecordList(index);
  // Mode 0 goes to the first record, 3 to the last, 1 and 2 one step back or forward, and 5 to
  // before the first. Example: with 4 records at position 3, mode 2 fails because 3 < 3 is false,
  // so the buffer is cleared and the position stays 3.
  const int count = list.Count();
  int target = -1;
  // An empty list skips the switch, so every mode, even 5 or an unknown one, clears the buffer and
  // returns false without touching the position.
  bool moves = list.ByteLength() != 0;
  if (moves) {
    switch (mode) {
      case 0: target = 0; break;
      case 1:
        moves = list.position >= 1;
        target = list.position - 1;
        break;
      case 2:
        moves = list.position < count - 1;
        target = list.position + 1;
        break;
      case 3: target = count - 1; break;
      case 5:
        list.position = -1;
        ClearBuffer(index);
        return true;
      default:
        ClearBuffer(index);
        throw DbDescError(kErrBadMoveDirection, QES_POS(kModule), StrVector().Add(table), nullptr);
    }
  }
  if (!moves) {
    ClearBuffer(index);
    return false;
  }
  // The position is set before the record is shown, so it follows the move even if no record is
  // found there.
  list.position = target;
  return ShowListRecord(index, target);
}

bool DbDesc::NextInList(const std::string& table) {
  const int index = IndexOrThrow(table, __LINE__);
  RecordList& list = GetRecordList(index);
  // The position is advanced unconditionally. Example: with 2 records at position 1 it becomes 2,
  // ShowListRecord finds nothing, and the call returns false with the position left past the end.
  ++list.position;
  return ShowListRecord(index, list.position);
}

int DbDesc::GetListPos(const std::string& table) const {
  return GetRecordList(IndexOrThrow(table, __LINE__)).position;
}

bool DbDesc::SetListPos(const std::string& table, int pos) {
  // Accepted positions run from -1 to Count() - 1. Once they pass, the call returns true whatever
  // ShowListRecord finds.
  if (pos < -1) return false;
  const int index = IndexOrThrow(table, __LINE__);
  RecordList& list = GetRecordList(index);
  if (pos >= list.Count()) return false;
  list.position = pos;
  ShowListRecord(index, pos);
  return true;
}

int DbDesc::GetListCount(const std::string& table) const {
  return GetRecordList(IndexOrThrow(table, __LINE__)).Count();
}

void DbDesc::DefineKey(const std::string& table, const std::string& key) {
  const int index = IndexOrThrow(table, __LINE__);
  // An empty key passes -1 to the library. A named key must exist and must not have key kind 'n'.
  int keyId = -1;
  if (!key.empty()) {
    keyId = GetFieldId(table, key);
    if (keyId == -1)
      throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(key), nullptr);
    if (GetFieldDesc(keyId).keyKind == 'n')
      throw DbDescError(kErrNotAKey, QES_POS(kModule), StrVector().Add(table).Add(key), nullptr);
  }
  const int code =
      Client().NeedDefineKey(QES_POS(kModule))(handler_, GetDbId(), dbids::TableId(index), keyId);
  if (code != 0)
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(table + "." + key), nullptr);
  // The recorded key changes only after the library accepts it, so a refused key leaves the
  // previous one current.
  StateOf(table).currentKey = keyId;
}

std::string DbDesc::GetCurrentKey(const std::string& table) const {
  const std::string upper = ToUpper(table);
  // The state map is keyed by upper-case names. A table with no state throws kErrNoTable, and key
  // -1 (set by an empty key) gives an empty name.
  auto state = tableStates_.find(upper);
  if (state == tableStates_.end())
    throw DbDescError(kErrNoTable, QES_POS(kModule), StrVector().Add(upper), nullptr);
  if (state->second.currentKey == -1) return std::string();
  return GetFieldName(state->second.currentKey);
}

bool DbDesc::Move(int mode, const std::string& table) {
  const int index = IndexOrThrow(table, __LINE__);
  // Any move takes the table out of key-list mode first, even one that then fails.
  keyListTables_.erase(index);
  // Built once: every entry's lookup takes it, on every call.
  static const QesErrPos pos = QES_POS(kModule);
  PfFirstRec entry;
  switch (mode) {
    case 0: entry = Client().NeedFirstRec(pos); break;
    case 1: entry = Client().NeedPrevRec(pos); break;
    case 2: entry = Client().NeedNextRec(pos); break;
    case 3: entry = Client().NeedLastRec(pos); break;
    case 4: entry = Client().NeedReadCurrentRec(pos); break;
    default:
      throw DbDescError(kErrBadMoveDirection, QES_POS(kModule), StrVector().Add(table), nullptr);
  }
  void* block = nullptr;
  const int code = entry(handler_, GetDbId(), dbids::TableId(index), RecordSize(index), &block);
  if (code == QESDB_NOT_FOUND) {
    // Only a failed first or last move empties the buffer and list. A failed previous, next or
    // reread leaves the current record in place.
    if (mode == 0 || mode == 3) {
      ClearBuffer(index);
      ClearListByIndex(index);
    }
    return false;
  }
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
  // A null block gives an empty list. MoveInList(0) then clears the buffer but the call still
  // returns true.
  SetListByIndex(index, block, block != nullptr ? RecordSize(index) : 0);
  // The block goes back once the list has been set from it.
  Release(block);
  MoveInList(0, table);
  return true;
}

bool DbDesc::Move(int mode, const std::string& key, const std::string& table) {
  // The key stays defined after the move, whatever its result.
  DefineKey(table, key);
  return Move(mode, table);
}

// Loads the current record straight into the buffer and leaves the list alone. With mustExist
// false, not-found returns false instead of throwing.
bool DbDesc::ReadCurrentRec(const std::string& table, bool mustExist) {
  const int index = IndexOrThrow(table, __LINE__);
  void* block = nullptr;
  const int code = Client().NeedReadCurrentRec(QES_POS(kModule))(
      handler_, GetDbId(), dbids::TableId(index), RecordSize(index), &block);
  if (code == QESDB_NOT_FOUND && !mustExist) return false;
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
  if (block != nullptr) TakeRecord(index, static_cast<const uint8_t*>(block));
  Release(block);
  return true;
}

bool DbDesc::SearchOne(SearchEntry which, const std::string& name, bool load) {
  const std::string table = ToUpper(name);
  const int index = IndexOrThrow(table, __LINE__);
  // The search works on a copy of the buffer, whose values serve as the search values, so the
  // buffer itself changes only through the list steps below.
  std::vector<uint8_t> copy(records_[size_t(index)]);
  static const QesErrPos pos = QES_POS(kModule);
  PfFindRec entry = which == kFindRec       ? Client().NeedFindRec(pos)
                    : which == kFindRecNext ? Client().NeedFindRecNext(pos)
                                            : Client().NeedFindRecPrev(pos);
  // The library writes the hit into the block it is given.
  void* record = copy.data();
  const int code = entry(handler_, GetDbId(), dbids::TableId(index), RecordSize(index), &record);
  // Key-list mode ends whether the search hits or not.
  keyListTables_.erase(index);
  if (code != 0) {
    if (load && StateOf(table).options.Contains(TableOptions::kClearBufferOnMiss))
      ClearBuffer(index);
    // Every miss empties the list, even for the appending forms. The buffer is cleared only for
    // loading searches whose table has kClearBufferOnMiss.
    ClearListByIndex(index);
    if (code == QESDB_NOT_FOUND) return false;
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
  }
  if (load) {
    // The loading forms replace the list with the single hit and show it. The appending forms add
    // it to the list and leave the buffer as it was.
    SetListByIndex(index, copy.data(), int(copy.size()));
    MoveInList(0, table);
  } else {
    AppendListByIndex(index, copy.data(), int(copy.size()));
  }
  return true;
}

// The Find forms load the hit; the AddFind forms append it to the current list.
bool DbDesc::FindRec(const std::string& table) { return SearchOne(kFindRec, table, true); }
bool DbDesc::FindRecNext(const std::string& table) { return SearchOne(kFindRecNext, table, true); }
bool DbDesc::FindRecPrev(const std::string& table) { return SearchOne(kFindRecPrev, table, true); }
bool DbDesc::AddFindRec(const std::string& table) { return SearchOne(kFindRec, table, false); }
bool DbDesc::AddFindRecNext(const std::string& table) {
  return SearchOne(kFindRecNext, table, false);
}
bool DbDesc::AddFindRecPrev(const std::string& table) {
  return SearchOne(kFindRecPrev, table, false);
}

bool DbDesc::FindRec(const std::string& table, const std::string& key) {
  // The key stays current after the search.
  DefineKey(table, key);
  return FindRec(table);
}
bool DbDesc::FindRecNext(const std::string& table, const std::string& key) {
  DefineKey(table, key);
  return FindRecNext(table);
}
bool DbDesc::FindRecPrev(const std::string& table, const std::string& key) {
  DefineKey(table, key);
  return FindRecPrev(table);
}
bool DbDesc::AddFindRec(const std::string& table, const std::string& key) {
  DefineKey(table, key);
  return AddFindRec(table);
}
bool DbDesc::AddFindRecNext(const std::string& table, const std::string& key) {
  DefineKey(table, key);
  return AddFindRecNext(table);
}
bool DbDesc::AddFindRecPrev(const std::string& table, const std::string& key) {
  DefineKey(table, key);
  return AddFindRecPrev(table);
}

bool DbDesc::TakeListResult(int code, int index, void* block, int length, int listMode, bool load,
                            const std::string& table, const std::string& field, bool freeBound) {
  // The block goes back to the library on every way out, the list move's
  // error included, as long as the library can take it.
  struct Releaser {
    void* block;
    ~Releaser() {
      if (block != nullptr && Client().pfFreePtr != nullptr) Client().pfFreePtr(block);
    }
  } releaser{block};
  // Shared tail of the list searches: the library's code, block and length are turned into the
  // table's list, or into an error.
  keyListTables_.erase(index);
  // A miss clears list and buffer only for loading searches, so appending forms keep what they had
  // gathered.
  if (code == QESDB_NOT_FOUND) {
    if (load) {
      ClearListByIndex(index);
      ClearBuffer(index);
    }
    return false;
  }
  // Any other error clears both list and buffer, appending forms included, before throwing.
  if (code != 0) {
    ClearListByIndex(index);
    ClearBuffer(index);
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  }
  // A null block or negative length is taken as no records.
  if (block == nullptr || length < 0) length = 0;
  if (load) {
    // A large block is kept as the library handed it out, not copied.
    ClearListByIndex(index);
    // When Take keeps the block itself, the releaser is emptied so the block is not handed back
    // twice.
    if (GetRecordList(index).Take(block, length, Client().pfFreePtr)) releaser.block = nullptr;
    // listMode goes to MoveInList, so for example 3 shows the last hit. The name is taken from the
    // dictionary again.
    MoveInList(listMode, dict_->GetTableName(dbids::TableId(index)));
  } else {
    AppendListByIndex(index, block, length);
  }
  // Searches that did not ask for FreePtr before the call find out now,
  // with the list already changed.
  if (!freeBound) Client().NeedFreePtr(QES_POS(kModule));
  return true;
}

bool DbDesc::SearchList(const std::string& table, const std::string& key, int listMode, bool load,
                        bool anyOf) {
  // FreePtr is looked up before the search, so this path passes freeBound as true.
  static const QesErrPos pos = QES_POS(kModule);
  PfFindList findList = nullptr;
  PfFindListOr findListOr = nullptr;
  if (anyOf) {
    findListOr = Client().NeedFindListOr(pos);
  } else {
    findList = Client().NeedFindList(pos);
  }
  Client().NeedFreePtr(pos);
  PfGetAllRec getAll = Client().NeedGetAllRec(pos);
  const int index = IndexOrThrow(table, __LINE__);
  int keyId = -1;
  if (!key.empty()) {
    keyId = GetFieldId(table, key);
    if (keyId == -1)
      throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(key), nullptr);
  }
  void* block = nullptr;
  // length goes in as the record size, or as the list's byte length for the any-of form, and comes
  // back as the result block's length that TakeListResult uses.
  int length = RecordSize(index);
  int code;
  // An empty key fetches every record of the table. A key with anyOf uses each record in the
  // current list as a key record. Otherwise the buffer is the single key record.
  if (key.empty()) {
    code = getAll(handler_, GetDbId(), dbids::TableId(index), &length, &block);
  } else if (anyOf) {
    // The key records are the current list's, taken before the table leaves
    // key-list mode; the list keeps them.
    RecordList& keys = GetRecordList(index);
    void* keyBlock = keys.Data();
    length = keys.ByteLength();
    code =
        findListOr(handler_, &length, &keyBlock, &block, GetDbId(), dbids::TableId(index), keyId);
  } else {
    // A copy of the buffer is sent, so the library cannot write into the buffer itself.
    std::vector<uint8_t> copy(records_[size_t(index)]);
    void* keyRecord = copy.data();
    code = findList(handler_, &length, &keyRecord, &block, GetDbId(), dbids::TableId(index), keyId);
  }
  return TakeListResult(code, index, block, length, listMode, load, table, key, true);
}

bool DbDesc::FindList(const std::string& table, const std::string& key, int listMode) {
  return SearchList(table, key, listMode, true, false);
}
bool DbDesc::AddFindList(const std::string& table, const std::string& key) {
  // Appending forms pass listMode 0, which TakeListResult uses only when loading.
  return SearchList(table, key, 0, false, false);
}
bool DbDesc::FindListOr(const std::string& table, const std::string& key, int listMode) {
  return SearchList(table, key, listMode, true, true);
}
bool DbDesc::AddFindListOr(const std::string& table, const std::string& key) {
  return SearchList(table, key, 0, false, true);
}

bool DbDesc::SearchRange(ListEntry which, const std::string& table, const std::string& field,
                         int listMode, bool load) {
  const int index = IndexOrThrow(table, __LINE__);
  const int fieldId = GetFieldId(table, field);
  if (fieldId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  // The list is cleared before the search, so even the appending forms end with only this search's
  // hits in their list.
  ClearListByIndex(index);
  const QesErrPos pos = QES_POS(kModule);
  PfFindGreater entry =
      which == kFindGreater ? Client().NeedFindGreater(pos) : Client().NeedFindLess(pos);
  // The buffer's value of the field is the bound; a copy of it is sent.
  std::vector<uint8_t> copy(records_[size_t(index)]);
  void* keyRecord = copy.data();
  void* block = nullptr;
  int length = RecordSize(index);
  const int code =
      entry(handler_, &length, &keyRecord, &block, GetDbId(), dbids::TableId(index), fieldId);
  // FreePtr is not fetched before the call here, so freeBound is false.
  return TakeListResult(code, index, block, length, listMode, load, table, field, false);
}

bool DbDesc::FindGreater(const std::string& table, const std::string& field, int listMode) {
  return SearchRange(kFindGreater, table, field, listMode, true);
}
bool DbDesc::AddFindGreater(const std::string& table, const std::string& field) {
  return SearchRange(kFindGreater, table, field, 0, false);
}
bool DbDesc::FindLess(const std::string& table, const std::string& field, int listMode) {
  return SearchRange(kFindLess, table, field, listMode, true);
}
bool DbDesc::AddFindLess(const std::string& table, const std::string& field) {
  return SearchRange(kFindLess, table, field, 0, false);
}

bool DbDesc::SearchNotEqual(const std::string& table, const std::string& field, int listMode,
                            bool load) {
  // This search runs on the client: every record is fetched and only those whose field differs
  // from the buffer's value are kept.
  const int fieldId = GetFieldId(table, field);
  if (fieldId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  const int index = IndexOrThrow(table, __LINE__);
  PfGetAllRec getAll = Client().NeedGetAllRec(QES_POS(kModule));
  const FieldDesc desc = GetFieldDesc(fieldId);
  // Refused before the records pass through the buffer, which holds the
  // value to differ from.
  if (!dbdesc_field::IsComparable(desc)) dbdesc_field::RefuseComparison(table, field);
  // The buffer's own value is the one to differ from: a record equals it as
  // a list search for the value's text would find it.
  FieldDesc located;
  // offset is the field's byte position within a record; the located description is not used
  // further.
  const int offset = FieldLocation(fieldId, located);
  dbdesc_field::Criterion same;
  const int refused = same.Set(desc, GetFieldString(fieldId));
  if (refused != 0)
    throw DbDescError(refused, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  void* block = nullptr;
  int length = RecordSize(index);
  const int code = getAll(handler_, GetDbId(), dbids::TableId(index), &length, &block);
  // An error, a miss or an empty result goes through TakeListResult so that it is handled as for
  // the other list searches.
  if (code != 0 || block == nullptr || length <= 0)
    return TakeListResult(code, index, block, length, listMode, load, table, field, false);
  const int size = RecordSize(index);
  std::vector<uint8_t> kept;
  const uint8_t* records = static_cast<const uint8_t*>(block);
  const uint8_t* last = nullptr;
  try {
    // Records are fixed-size, and a trailing partial record is skipped. Example: length 250 with
    // size 100 examines offsets 0 and 100 only.
    for (int at = 0; size > 0 && at + size <= length; at += size) {
      last = records + at;
      if (!same.MatchesBytes(last + offset)) kept.insert(kept.end(), last, last + size);
    }
  } catch (...) {
    // A failed comparison returns the block before the exception goes on.
    if (Client().pfFreePtr != nullptr) Client().pfFreePtr(block);
    throw;
  }
  // Each record is examined as the record buffer's, so the appending form
  // leaves the last one examined there.
  if (last != nullptr) TakeRecord(index, last);
  keyListTables_.erase(index);
  if (load) {
    SetListByIndex(index, kept.empty() ? nullptr : kept.data(), int(kept.size()));
  } else {
    AppendListByIndex(index, kept.empty() ? nullptr : kept.data(), int(kept.size()));
  }
  Release(block);
  // Only loading forms move; the appending forms keep the last examined record in the buffer.
  if (load) MoveInList(listMode, table);
  return true;
}

bool DbDesc::FindNotEqual(const std::string& table, const std::string& field, int listMode) {
  return SearchNotEqual(table, field, listMode, true);
}
bool DbDesc::AddFindNotEqual(const std::string& table, const std::string& field) {
  return SearchNotEqual(table, field, 0, false);
}

bool DbDesc::SearchBetween(const std::string& table, const std::string& field, int listMode,
                           bool load) {
  const QesErrPos pos = QES_POS(kModule);
  // FreePtr is looked up before the search, so freeBound is true below.
  PfFindBetween entry = Client().NeedFindBetween(pos);
  Client().NeedFreePtr(pos);
  const int index = IndexOrThrow(table, __LINE__);
  const int fieldId = GetFieldId(table, field);
  if (fieldId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  const RecordList& bounds = GetRecordList(index);
  // The list's first two records are the low and high bounds, so a list of fewer than two throws
  // kErrMissingFieldValue.
  if (bounds.Count() < 2)
    throw DbDescError(kErrMissingFieldValue, QES_POS(kModule), StrVector().Add(table).Add(field),
                      nullptr);
  // The bounds are copied: loading the hits replaces the list they live in.
  const std::vector<uint8_t> low(bounds.Record(0), bounds.Record(0) + bounds.RecordLength());
  const std::vector<uint8_t> high(bounds.Record(1), bounds.Record(1) + bounds.RecordLength());
  void* block = nullptr;
  int length = RecordSize(index);
  const int code = entry(handler_, GetDbId(), dbids::TableId(index), low.data(), high.data(),
                         &block, fieldId, &length);
  return TakeListResult(code, index, block, length, listMode, load, table, field, true);
}

bool DbDesc::FindBetween(const std::string& table, const std::string& field, int listMode) {
  return SearchBetween(table, field, listMode, true);
}
bool DbDesc::AddFindBetween(const std::string& table, const std::string& field) {
  return SearchBetween(table, field, 0, false);
}

// Lets callers test for the any-of entry before FindListOr or AddFindListOr look it up themselves.
bool DbDesc::CanFindListOr() const { return Client().pfFindListOr != nullptr; }
