// Which records a table's buffer, lists and the server's current record
// are, as far as the client can tell, and which record a write reaches
// (RecordMark.h); what other objects on the handler did, from its log.
#include <algorithm>
#include <cstring>
#include <vector>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbIds.h"
#include "QesCliStl/FunctionLoader.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\DbDesc";

}  // namespace

void DbDesc::SetDbHandle(int handler) {
  if (handler == handler_ && log_) return;
  handler_ = handler;
  ResolveLog(true);
}

void DbDesc::ResolveLog(bool forget) {
  log_ = HandlerLog::Of(handler_);
  seenEvents_ = log_->Events();
  seenUpheavals_ = log_->Upheavals();
  seenCollations_ = log_->Collations();
  seenEnds_ = log_->Ends();
  ResolveStates();
  const int dbId = GetDbId();
  for (size_t i = 0; i < tracks_.size(); ++i) {
    TableTrack& track = tracks_[i];
    track.log = &log_->TableOf(dbId, int(i));
    track.seenMoves = track.log->moves;
    track.seenWrites = track.log->writes;
    track.wroteIn = 0;
    if (!forget) continue;
    // A database this handler opened just now has no current records, and
    // its keys are none, as every table's state starts.
    const bool fresh = log_->IsFresh(dbId, int(i));
    track.keyId = track.state == nullptr ? -1 : track.state->currentKey;
    track.current = fresh ? TableTrack::kNoCurrent : TableTrack::kCurrentUnknown;
    track.keyKnown = fresh && track.keyId == -1;
    track.heldIsCurrent = false;
    track.held.BecomeNew(NewMarkId());
    track.keys = TableKeys();
    track.keyOrdinal = -2;
  }
  if (!forget) return;
  // The queue's records are another server's, or another tablespace's.
  for (PendingBlobOp& op : pendingBlobs_)
    if (op.record.IsStored()) op.record.keysKnown = op.record.exact = false;
  snapshotOf_ = 0;
  snapshot_.clear();
}

// --- The buffer -----------------------------------------------------------

void DbDesc::ClearBuffer(int index) {
  std::vector<uint8_t>& buffer = records_[size_t(index)];
  std::fill(buffer.begin(), buffer.end(), uint8_t(0));
  TableTrack& track = tracks_[size_t(index)];
  track.heldIsCurrent = false;
  track.held.BecomeNew(NewMarkId());
}

void DbDesc::TakeRecord(int index, const uint8_t* image) {
  std::vector<uint8_t>& buffer = records_[size_t(index)];
  if (!buffer.empty()) std::memcpy(buffer.data(), image, buffer.size());
}

bool DbDesc::ShowListRecord(int index, int pos) {
  const RecordList& list = GetRecordList(index);
  const uint8_t* record = list.Record(pos);
  if (record == nullptr) {
    ClearBuffer(index);
    return false;
  }
  TakeRecord(index, record);
  TableTrack& track = tracks_[size_t(index)];
  const ListOrigin& origin = list.origin;
  if (origin.order == ListOrigin::kCurrent && pos == 0 &&
      track.current == TableTrack::kCurrentKnown && track.cur.id == origin.currentId) {
    track.heldIsCurrent = true;
    return true;
  }
  track.heldIsCurrent = false;
  RecordMark& held = track.held;
  held.id = NewMarkId();
  const ListOrigin::Source source = pos < origin.count ? origin.source : origin.appended;
  held.kind = source == ListOrigin::kServer   ? RecordMark::kStored
              : source == ListOrigin::kCaller ? RecordMark::kNew
                                              : RecordMark::kUnknown;
  const bool gone = !origin.gone.empty() &&
                    std::find(origin.gone.begin(), origin.gone.end(), pos) != origin.gone.end();
  // A deleted record's image can only be stored anew (unless a write the
  // client could not follow, a rollback say, may have brought it back).
  if (held.kind == RecordMark::kStored && gone && origin.valid) held.kind = RecordMark::kNew;
  held.keysKnown =
      held.kind == RecordMark::kStored && origin.valid &&
      (origin.changed.empty() ||
       std::find(origin.changed.begin(), origin.changed.end(), pos) == origin.changed.end());
  held.exact = held.keysKnown && origin.exact;
  CopyImage(held.image, record, size_t(list.RecordLength()));
  held.first = held.notFirst = 0;
  // The records of one search are each another record; those appended may
  // repeat them.
  const bool ofLoad = held.kind == RecordMark::kStored && pos < origin.count && origin.load != 0;
  held.load = ofLoad ? origin.load : 0;
  held.index = ofLoad ? pos : -1;
  return true;
}

void DbDesc::HoldFound(int index, const uint8_t* image) {
  TakeRecord(index, image);
  TableTrack& track = tracks_[size_t(index)];
  track.heldIsCurrent = false;
  RecordMark& held = track.held;
  held.id = NewMarkId();
  held.kind = RecordMark::kStored;
  held.keysKnown = held.exact = true;
  CopyImage(held.image, image, size_t(RecordSize(index)));
  held.first = held.notFirst = 0;
  held.load = 0;
  held.index = -1;
}

RecordMark DbDesc::MarkToQueue(int index) {
  RecordMark mark = HeldMark(index);
  if (mark.load == 0 || !mark.keysKnown) return mark;
  // The facts of the record's place in its list, if the list still holds
  // that load.
  const TableKeys& keys = KeysOf(index);
  for (const RecordList* list : {&resultLists_[size_t(index)], &keyLists_[size_t(index)]})
    if (list->origin.load == mark.load) FactsFromList(keys, *list, mark.index, mark);
  return mark;
}

// --- The server's current record ------------------------------------------

void DbDesc::SetCurrent(int index, const uint8_t* image, uint32_t first, bool bufferFollows) {
  TableTrack& track = tracks_[size_t(index)];
  if (!bufferFollows) DetachHeld(index);
  track.current = TableTrack::kCurrentKnown;
  RecordMark& cur = track.cur;
  cur.id = NewMarkId();
  cur.kind = RecordMark::kStored;
  cur.keysKnown = cur.exact = true;
  CopyImage(cur.image, image, size_t(RecordSize(index)));
  cur.first = first;
  cur.notFirst = 0;
  cur.load = 0;
  cur.index = -1;
}

void DbDesc::MoveFacts(int index, int mode, const uint8_t* hit, uint32_t* first,
                       uint32_t* notFirst) {
  *first = *notFirst = 0;
  TableTrack& track = tracks_[size_t(index)];
  const int currentKey = track.keyId;
  if (!track.keyKnown) return;
  const TableKeys& keys = KeysOf(index);
  const int ordinal = KeyOrdinal(index);
  if (currentKey != -1 && (ordinal < 0 || ordinal >= 32)) return;
  const uint32_t bit = ordinal >= 0 ? 1u << ordinal : 0;
  // The first record in the order of a key is the first of its value; in
  // record-number order, of its values of every key. The next move without
  // a position is a first move.
  if (mode == 0 || (mode == 2 && track.current == TableTrack::kNoCurrent)) {
    *first = currentKey == -1 ? keys.All() : bit;
    return;
  }
  const bool real = track.current == TableTrack::kCurrentKnown;
  if (mode != 2 || !(real || track.current == TableTrack::kGone) || !track.cur.keysKnown) return;
  const uint8_t* from = track.cur.image.data();
  if (currentKey == -1) {
    // A later number: after every record it has a value of, but for the
    // one a deletion took.
    for (int k = 0; k < keys.Count() && k < 32 && real; ++k)
      if (keys.Equal(k, from, hit) == Known::kYes) *notFirst |= 1u << k;
    return;
  }
  // The next in key order: the first of a value beyond the position's, or
  // after the current record in its own.
  const Known equal = keys.Equal(ordinal, from, hit);
  if (equal == Known::kNo) *first = bit;
  if (equal == Known::kYes && real) *notFirst = bit;
}

void DbDesc::LearnCurrent(int index) {
  TableTrack& track = tracks_[size_t(index)];
  FunctionLoader& client = ProcessFunctionLoader();
  if (track.current != TableTrack::kCurrentUnknown || client.pfReadCurrentRec == nullptr ||
      client.pfFreePtr == nullptr)
    return;
  void* block = nullptr;
  const int code = client.pfReadCurrentRec(handler_, GetDbId(), dbids::TableId(index),
                                           RecordSize(index), &block);
  if (code == 0 && block != nullptr) {
    SetCurrent(index, static_cast<const uint8_t*>(block), 0, false);
  } else if (code == QESDB_NOT_FOUND) {
    // No record there, and a position the client does not know.
    DetachHeld(index);
    track.current = TableTrack::kGone;
    track.cur.BecomeNew(NewMarkId());
  }
  client.pfFreePtr(block);
}

void DbDesc::ForgetCurrent(int index) {
  DetachHeld(index);
  tracks_[size_t(index)].current = TableTrack::kCurrentUnknown;
}

// --- Lists ----------------------------------------------------------------

void DbDesc::LoadedList(int index, ListOrigin::Source source, ListOrigin::Order order, int field) {
  RecordList& list = GetRecordList(index);
  // One record is one record: the current record's load needs no name.
  const bool current = order == ListOrigin::kCurrent;
  list.origin.Loaded(source, order, field, current ? 0 : NewMarkId(), list.Count());
  if (current) list.origin.currentId = tracks_[size_t(index)].cur.id;
}

void DbDesc::AppendedList(int index, int before, ListOrigin::Source source) {
  RecordList& list = GetRecordList(index);
  ListOrigin& origin = list.origin;
  if (before == 0 && origin.load == 0) {
    // The first records of a list never loaded are the list's own.
    origin.Loaded(source, ListOrigin::kNoOrder, -1, 0, list.Count());
    return;
  }
  if (list.Count() == before) return;
  if (origin.count == before) {
    origin.appended = source;
  } else if (origin.appended != source) {
    origin.appended = ListOrigin::kMixed;
  }
}

void DbDesc::ReshapedList(int index) {
  ListOrigin& origin = GetRecordList(index).origin;
  // The places no longer are those of the load: a new load of no order,
  // the records' sources kept where they are one.
  const bool oneSource =
      origin.count == GetRecordList(index).Count() || origin.appended == origin.source;
  const ListOrigin::Source source = oneSource ? origin.source : ListOrigin::kMixed;
  const bool valid = origin.valid && origin.gone.empty() && origin.changed.empty();
  origin.Loaded(source, ListOrigin::kNoOrder, -1, NewMarkId(), GetRecordList(index).Count());
  origin.valid = valid;
}

// --- What other objects did -----------------------------------------------

void DbDesc::NoteOptions() {
  for (TableTrack& track : tracks_)
    track.defers =
        track.state != nullptr && track.state->options.Contains(TableOptions::kDeferBlobs);
}

void DbDesc::ResolveStates() {
  for (size_t i = 0; i < tracks_.size(); ++i) {
    const auto state = tableStates_.find(TableNameOf(int(i)));
    tracks_[i].state = state == tableStates_.end() ? nullptr : &state->second;
  }
  NoteOptions();
}

HandlerLog& DbDesc::Log() {
  if (!log_) ResolveLog(true);
  return *log_;
}

void DbDesc::SyncTable(int index) {
  if (log_->Events() != seenEvents_) SyncHandler();
  TableTrack& track = tracks_[size_t(index)];
  if (track.log->moves == track.seenMoves && track.log->writes == track.seenWrites) return;
  // Another object moved the current record or defined a key; or it wrote.
  ForgetCurrent(index);
  track.keyKnown = false;
  if (track.log->writes != track.seenWrites) ForgetContent(index, true);
  track.seenMoves = track.log->moves;
  track.seenWrites = track.log->writes;
}

std::string DbDesc::TableNameOf(int index) const {
  return dict_->GetTableName(dbids::TableId(index));
}

void DbDesc::ForgetContent(int index, bool queued) {
  // The records may be others; the current key is the handler's still.
  ForgetCurrent(index);
  TableTrack& track = tracks_[size_t(index)];
  if (track.held.IsStored()) {
    track.held.keysKnown = track.held.exact = false;
    track.held.first = track.held.notFirst = 0;
  }
  resultLists_[size_t(index)].origin.valid = false;
  keyLists_[size_t(index)].origin.valid = false;
  if (!queued) return;
  const std::string table = TableNameOf(index);
  for (PendingBlobOp& op : pendingBlobs_) {
    if (op.table != table || !op.record.IsStored()) continue;
    op.record.keysKnown = op.record.exact = false;
    op.record.first = op.record.notFirst = 0;
  }
}

void DbDesc::SyncHandler() {
  HandlerLog& log = *log_;
  seenEvents_ = log.Events();
  if (log.Upheavals() != seenUpheavals_) {
    // The service may hold other records altogether.
    for (size_t i = 0; i < tracks_.size(); ++i) ForgetContent(int(i), true);
    seenUpheavals_ = log.Upheavals();
  }
  if (log.Collations() != seenCollations_) {
    // Texts compare anew: what was first of its value may not be.
    for (TableTrack& track : tracks_) {
      track.cur.first = track.cur.notFirst = 0;
      track.held.first = track.held.notFirst = 0;
    }
    for (PendingBlobOp& op : pendingBlobs_) op.record.first = op.record.notFirst = 0;
    for (RecordList& list : resultLists_) list.origin.order = ListOrigin::kNoOrder;
    for (RecordList& list : keyLists_) list.origin.order = ListOrigin::kNoOrder;
    seenCollations_ = log.Collations();
  }
  // A transaction this object saw begin has ended: rolled back, its queue
  // is as the transaction found it, the work asked since gone with the
  // writes, the work done since waiting again.
  if (snapshotOf_ != 0 && (!log.InTransaction() || log.Transaction() != snapshotOf_)) {
    if (log.WasRolledBack(snapshotOf_)) pendingBlobs_ = snapshot_;
    snapshotOf_ = 0;
    snapshot_.clear();
  }
  if (log.Ends() != seenEnds_) {
    // What a rolled-back transaction wrote is as it was before it: what this
    // object learned of the tables it wrote there may be wrong. (Another
    // object's writes it hears of as such.) The queue's records are as the
    // transaction found them.
    for (size_t i = 0; i < tracks_.size(); ++i) {
      TableTrack& track = tracks_[i];
      if (track.wroteIn == 0) continue;
      if (log.WasRolledBack(track.wroteIn)) ForgetContent(int(i), false);
      if (!log.InTransaction() || log.Transaction() != track.wroteIn) track.wroteIn = 0;
    }
    seenEnds_ = log.Ends();
  }
  if (log.InTransaction() && snapshotOf_ != log.Transaction()) {
    snapshot_ = pendingBlobs_;
    snapshotOf_ = log.Transaction();
  }
}

// --- Writes ---------------------------------------------------------------

bool DbDesc::ReachesCurrent(int index) {
  const TableTrack& track = tracks_[size_t(index)];
  if (!track.heldIsCurrent || !track.keyKnown || track.current != TableTrack::kCurrentKnown ||
      !track.cur.keysKnown)
    return false;
  if (track.keyId == -1) return true;
  const int ordinal = KeyOrdinal(index);
  return ordinal >= 0 &&
         KeysOf(index).Equal(ordinal, track.cur.image.data(), RecordBuffer(index)) == Known::kYes;
}

WriteTarget DbDesc::TargetOf(int index) {
  TableTrack& track = tracks_[size_t(index)];
  const int currentKey = track.keyId;
  const TableKeys& keys = KeysOf(index);
  WriteTarget target;
  if (!track.keyKnown) return target;
  const bool known = track.current == TableTrack::kCurrentKnown;
  if (known) target.current = &track.cur;
  // No current record: none yet, or the position of one deleted.
  const bool none = track.current == TableTrack::kNoCurrent || track.current == TableTrack::kGone;
  if (currentKey == -1) {
    target.kind = known ? WriteTarget::kCurrent : none ? WriteTarget::kNone : WriteTarget::kUnknown;
    return target;
  }
  target.ordinal = KeyOrdinal(index);
  target.value = RecordBuffer(index);
  if (target.ordinal < 0) return target;
  // The current record holds a unique key's value only when it is the
  // record of that value.
  if (keys.IsUnique(target.ordinal) || none) {
    target.kind = WriteTarget::kFirstMatch;
    return target;
  }
  if (!known) return target;
  const Known equal = track.cur.keysKnown
                          ? keys.Equal(target.ordinal, track.cur.image.data(), target.value)
                          : Known::kCannotTell;
  target.kind = equal == Known::kYes  ? WriteTarget::kCurrent
                : equal == Known::kNo ? WriteTarget::kFirstMatch
                                      : WriteTarget::kCurrentOrFirstMatch;
  return target;
}

std::vector<Known> DbDesc::Decide(int index, const std::string& table, const WriteTarget& target) {
  std::vector<Known> decided(pendingBlobs_.size(), Known::kNo);
  for (size_t i = 0; i < pendingBlobs_.size(); ++i) {
    if (pendingBlobs_[i].table != table) continue;
    decided[i] = Reaches(KeysOf(index), target, pendingBlobs_[i].record);
    if (decided[i] == Known::kCannotTell)
      decided[i] = AskServer(index, target, pendingBlobs_[i].record);
    if (decided[i] == Known::kCannotTell)
      throw DbDescError(kErrWriteCacheNotEmpty, QES_POS(kModule), StrVector().Add(table), nullptr);
  }
  return decided;
}

bool DbDesc::PlaceAmongValue(int index, int ordinal, const uint8_t* value, const RecordMark& record,
                             int* place) {
  FunctionLoader& client = ProcessFunctionLoader();
  if (client.pfFindList == nullptr || client.pfFreePtr == nullptr) return false;
  const int size = RecordSize(index);
  std::vector<uint8_t> key(value, value + size);
  void* keyRecord = key.data();
  void* block = nullptr;
  int length = size;
  const int code = client.pfFindList(handler_, &length, &keyRecord, &block, GetDbId(),
                                     dbids::TableId(index), KeysOf(index).FieldIdOf(ordinal));
  int found = 0;
  for (int at = 0; code == 0 && block != nullptr && size > 0 && at + size <= length; at += size) {
    if (std::memcmp(static_cast<const uint8_t*>(block) + at, record.image.data(), size_t(size)) !=
        0)
      continue;
    *place = at / size;
    ++found;
  }
  client.pfFreePtr(block);
  return code == 0 && found == 1;
}

Known DbDesc::SameRecordAsked(int index, const RecordMark& a, const RecordMark& b) {
  const Known same = SameRecord(KeysOf(index), a, b);
  if (same != Known::kCannotTell || !a.IsStored() || !b.IsStored() || !a.exact || !b.exact ||
      KeysOf(index).Count() == 0)
    return same;
  int place = 0;
  return PlaceAmongValue(index, 0, a.image.data(), a, &place) ? Known::kYes : Known::kCannotTell;
}

Known DbDesc::AskServer(int index, const WriteTarget& target, const RecordMark& record) {
  // Only a record whose whole stored image the client has is found by it.
  if (!record.IsStored() || !record.exact) return Known::kCannotTell;
  const TableKeys& keys = KeysOf(index);
  Known first = Known::kCannotTell;
  if (target.kind == WriteTarget::kFirstMatch || target.kind == WriteTarget::kCurrentOrFirstMatch) {
    // The first of the records of the image's value is the one reached.
    int place = 0;
    if (PlaceAmongValue(index, target.ordinal, target.value, record, &place))
      first = place == 0 ? Known::kYes : Known::kNo;
    if (target.kind == WriteTarget::kFirstMatch) return first;
  }
  if (target.kind != WriteTarget::kCurrent && target.kind != WriteTarget::kCurrentOrFirstMatch)
    return Known::kCannotTell;
  // The current record as stored now: another image is another record; the
  // same image, the record when no other record has it.
  FunctionLoader& client = ProcessFunctionLoader();
  if (client.pfReadCurrentRec == nullptr || client.pfFreePtr == nullptr || keys.Count() == 0)
    return Known::kCannotTell;
  const int size = RecordSize(index);
  void* block = nullptr;
  const int code =
      client.pfReadCurrentRec(handler_, GetDbId(), dbids::TableId(index), size, &block);
  Known current = Known::kCannotTell;
  if (code == 0 && block != nullptr) {
    int place = 0;
    if (std::memcmp(block, record.image.data(), size_t(size)) != 0) {
      current = Known::kNo;
    } else if (PlaceAmongValue(index, 0, record.image.data(), record, &place)) {
      current = Known::kYes;
    }
  }
  client.pfFreePtr(block);
  if (target.kind == WriteTarget::kCurrent) return current;
  return current == first ? current : Known::kCannotTell;
}

DbDesc::Reached DbDesc::ReachedBy(int index, const WriteTarget& target,
                                  const std::vector<Known>& decided) {
  TableTrack& track = tracks_[size_t(index)];
  const TableKeys& keys = KeysOf(index);
  Reached reached;
  if (target.kind == WriteTarget::kFirstMatch) reached.firstOf = target.ordinal;
  if (track.current == TableTrack::kCurrentKnown)
    reached.current = Reaches(keys, target, track.cur);
  reached.held = track.heldIsCurrent ? reached.current : Reaches(keys, target, HeldMark(index));
  const RecordMark* mark = nullptr;
  if (reached.current == Known::kYes) mark = &track.cur;
  if (mark == nullptr && reached.held == Known::kYes) mark = &HeldMark(index);
  bool queued = false;
  for (size_t i = 0; i < decided.size() && mark == nullptr; ++i) {
    if (decided[i] != Known::kYes) continue;
    mark = &pendingBlobs_[i].record;
    queued = true;
  }
  if (mark == nullptr) return reached;
  if (mark->keysKnown && queued) {
    reached.copied = mark->image;
  } else if (mark->keysKnown) {
    reached.before = mark->image.data();
  }
  reached.load = mark->load;
  reached.index = mark->index;
  return reached;
}

void DbDesc::KnowWrite(int index, const std::string& table, const WriteDone& done,
                       const Reached& reached) {
  TableTrack& track = tracks_[size_t(index)];
  const TableKeys& keys = KeysOf(index);
  if (done.kind == WriteDone::kModify && done.keysKept && reached.current == Known::kYes) {
    // The current record changed but for its keys: nothing else the client
    // knows changes. It is current, and the buffer holds it as stored.
    CopyImage(track.cur.image, done.after, size_t(done.size));
    track.cur.exact = true;
    // Other images of the record in the lists are not all of it now.
    resultLists_[size_t(index)].origin.exact = false;
    keyLists_[size_t(index)].origin.exact = false;
    track.heldIsCurrent = true;
    Wrote(index);
    Moved(index);
    return;
  }
  for (PendingBlobOp& op : pendingBlobs_)
    if (op.table == table) AfterWrite(keys, done, Known::kNo, op.record);

  if (done.kind == WriteDone::kInsert) {
    // The new record: the buffer's new record stored, or a new copy. Its
    // number is the highest: every stored record the client knows of its
    // key value comes before it.
    uint32_t after = 0;
    auto before = [&](const RecordMark& mark) {
      if (!mark.IsStored() || !mark.keysKnown) return;
      for (int k = 0; k < keys.Count() && k < 32; ++k)
        if (!keys.IsUnique(k) && keys.Equal(k, mark.image.data(), done.after) == Known::kYes)
          after |= 1u << k;
    };
    for (const PendingBlobOp& op : pendingBlobs_)
      if (op.table == table) before(op.record);
    if (track.current == TableTrack::kCurrentKnown) before(track.cur);
    before(HeldMark(index));
    const RecordMark& held = HeldMark(index);
    const uint64_t id = held.kind == RecordMark::kNew ? held.id : NewMarkId();
    SetCurrent(index, done.after, 0, true);
    track.cur.id = id;
    track.cur.notFirst = after;
    track.heldIsCurrent = true;
    Wrote(index);
    Moved(index);
    return;
  }
  // Lists: a write that kept every key value changes nothing they tell; one
  // of a record known to be a record of the list marks that place; any other
  // leaves them telling nothing.
  for (RecordList* list : {&resultLists_[size_t(index)], &keyLists_[size_t(index)]})
    list->origin.exact = false;
  if (!done.keysKept) {
    for (RecordList* list : {&resultLists_[size_t(index)], &keyLists_[size_t(index)]}) {
      ListOrigin& origin = list->origin;
      if (reached.load != 0 && reached.load == origin.load) {
        (done.kind == WriteDone::kDelete ? origin.gone : origin.changed).push_back(reached.index);
      } else {
        origin.valid = false;
      }
    }
  }
  if (done.kind == WriteDone::kDelete) {
    // DelRec leaves the position where the record stood: no current record.
    if (track.heldIsCurrent && reached.current == Known::kYes) {
      // Its record is gone: what the buffer holds of it can only be stored
      // anew.
      track.held.BecomeNew(NewMarkId());
      track.heldIsCurrent = false;
    } else {
      DetachHeld(index);
      AfterWrite(keys, done, reached.held, track.held);
    }
    track.current = TableTrack::kGone;
    track.cur.id = NewMarkId();
    track.cur.kind = RecordMark::kNew;
    track.cur.keysKnown = true;
    track.cur.exact = false;
    CopyImage(track.cur.image, done.before, size_t(done.size));
    track.cur.first = track.cur.notFirst = 0;
    track.cur.load = 0;
    track.cur.index = -1;
  } else if (reached.current == Known::kYes) {
    // ModRec makes the record it changed current, and the buffer holds it
    // as stored.
    AfterWrite(keys, done, Known::kYes, track.cur);
    track.heldIsCurrent = true;
  } else if (reached.held == Known::kYes) {
    track.cur = track.held;
    track.current = TableTrack::kCurrentKnown;
    AfterWrite(keys, done, Known::kYes, track.cur);
    track.heldIsCurrent = true;
  } else {
    SetCurrent(index, done.after, 0, true);
    track.heldIsCurrent = true;
  }
  // The record of the first match stays the first of the value it was
  // written with.
  if (done.kind == WriteDone::kModify && reached.firstOf >= 0 && reached.firstOf < 32) {
    track.cur.first |= 1u << reached.firstOf;
    track.cur.notFirst &= ~(1u << reached.firstOf);
  }
  Wrote(index);
  Moved(index);
}
