#include "QesCliStl/RecordMark.h"

#include <algorithm>
#include <cstring>

#include "QesCliStl/DbIds.h"
#include "QesCliStl/DbStruct.h"

namespace {

bool Contains(const std::vector<int>& places, int place) {
  return std::find(places.begin(), places.end(), place) != places.end();
}

bool Bit(uint32_t bits, int ordinal) { return ordinal < 32 && (bits >> ordinal & 1u) != 0; }
// Whether two short runs of bytes are the same; the keys' members are a few
// bytes long, too short to pay for a call.
template <class T>
bool SameWord(const uint8_t* a, const uint8_t* b) {
  T x;
  T y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y;
}

bool SameRun(const uint8_t* a, const uint8_t* b, int length) {
  switch (length) {
    case 1: return *a == *b;
    case 2: return SameWord<uint16_t>(a, b);
    case 4: return SameWord<uint32_t>(a, b);
    case 8: return SameWord<uint64_t>(a, b);
    default: return std::memcmp(a, b, size_t(length)) == 0;
  }
}

void SetBit(uint32_t& bits, int ordinal) {
  if (ordinal < 32) bits |= 1u << ordinal;
}
void ClearBit(uint32_t& bits, int ordinal) {
  if (ordinal < 32) bits &= ~(1u << ordinal);
}

}  // namespace

std::atomic<uint64_t> g_lastMarkId{0};

void TableKeys::Build(const DbStruct& dict, int tableIndex, int recordSize) {
  built_ = true;
  members_.clear();
  keys_.clear();
  const int tableId = dbids::TableId(tableIndex);
  FieldDescList fields;
  dict.GetFieldDescList(tableId, fields, true);
  ordinals_.assign(fields.size(), int8_t(-1));
  const int dataOffset = dict.GetTableDescByIndex(int16_t(tableIndex)).dataOffset;
  for (size_t position = 0; position < fields.size() && keys_.size() < size_t(kMaxKeys);
       ++position) {
    const FieldDesc& field = fields[position];
    if (field.keyKind == 'n') continue;
    Key key{dbids::FieldId(tableIndex, int(position)), field.keyKind == 'u', int(members_.size()),
            0};
    FieldDescList parts;
    if (field.type == 'k') {
      dict.GetCompoundKeyFieldDescs(key.fieldId, parts);
    } else {
      parts.Add(field);
    }
    for (const FieldDesc& part : parts) {
      // The bytes the server reads of each letter; a member that lies
      // outside the record is compared as text, so that it proves nothing.
      Member member{int(part.offset) - dataOffset, int(part.length), kBytes};
      switch (part.type) {
        case 's': member.length = std::min(member.length, 2); break;
        case 'i':
        case 'l':
        case 'd': member.length = std::min(member.length, 4); break;
        case 'f':
        case 'F': member.compare = kReal; break;
        case 'c':
          if (part.length != 1 && (part.flags & FieldDesc::kUnsigned) == 0) member.compare = kText;
          break;
        default: continue;  // a group has no value of its own
      }
      if (member.offset < 0 || member.length < 0 || member.offset + member.length > recordSize) {
        member.offset = 0;
        member.length = 0;
        member.compare = kText;
      }
      members_.push_back(member);
      ++key.memberCount;
    }
    ordinals_[position] = int8_t(keys_.size());
    keys_.push_back(key);
  }
}

int TableKeys::OrdinalOf(int keyFieldId) const {
  if (keyFieldId < 0) return -1;
  const int position = dbids::FieldPosition(keyFieldId);
  if (size_t(position) >= ordinals_.size()) return -1;
  const int ordinal = ordinals_[size_t(position)];
  return ordinal >= 0 && keys_[size_t(ordinal)].fieldId == keyFieldId ? ordinal : -1;
}

Known TableKeys::Equal(int ordinal, const uint8_t* a, const uint8_t* b) const {
  const Key& key = keys_[size_t(ordinal)];
  Known result = Known::kYes;
  for (int m = key.firstMember; m < key.firstMember + key.memberCount; ++m) {
    const Member& member = members_[size_t(m)];
    const uint8_t* x = a + member.offset;
    const uint8_t* y = b + member.offset;
    if (member.compare == kText && member.length == 0) {
      result = Known::kCannotTell;
      continue;
    }
    if (SameRun(x, y, member.length)) continue;
    if (member.compare == kBytes) return Known::kNo;
    if (member.compare == kText) {
      result = Known::kCannotTell;
      continue;
    }
    // Reals: only the two zeros may be equal with other bytes.
    bool zeros = true;
    for (int i = 0; i < member.length && zeros; ++i) {
      const uint8_t sign = i == member.length - 1 ? 0x7F : 0xFF;
      zeros = (x[i] & sign) == 0 && (y[i] & sign) == 0;
    }
    if (!zeros) return Known::kNo;
    result = Known::kCannotTell;
  }
  return result;
}

bool TableKeys::SameBytes(int ordinal, const uint8_t* a, const uint8_t* b) const {
  const Key& key = keys_[size_t(ordinal)];
  for (int m = key.firstMember; m < key.firstMember + key.memberCount; ++m) {
    const Member& member = members_[size_t(m)];
    if (std::memcmp(a + member.offset, b + member.offset, size_t(member.length)) != 0) return false;
  }
  return true;
}

bool TableKeys::SameKeys(const uint8_t* a, const uint8_t* b) const {
  for (const Member& member : members_)
    if (std::memcmp(a + member.offset, b + member.offset, size_t(member.length)) != 0) return false;
  return true;
}

Known SameRecord(const TableKeys& keys, const RecordMark& a, const RecordMark& b) {
  if (a.id == b.id) return Known::kYes;
  if (a.kind == RecordMark::kUnknown || b.kind == RecordMark::kUnknown) return Known::kCannotTell;
  // A new record is no stored one, and two new records are two.
  if (!a.IsStored() || !b.IsStored()) return Known::kNo;
  if (!a.keysKnown || !b.keysKnown) return Known::kCannotTell;
  if (a.load != 0 && a.load == b.load && a.index != b.index) return Known::kNo;
  // One record has one stored image at a time.
  if (a.exact && b.exact && a.image != b.image) return Known::kNo;
  Known same = Known::kCannotTell;
  for (int k = 0; k < keys.Count(); ++k) {
    const Known equal = keys.Equal(k, a.image.data(), b.image.data());
    if (equal == Known::kNo) return Known::kNo;
    if (equal != Known::kYes) continue;
    // One stored record holds a value of a unique key, and one is the first
    // of a value of any key.
    if (keys.IsUnique(k) || (Bit(a.first, k) && Bit(b.first, k))) same = Known::kYes;
    if ((Bit(a.first, k) && Bit(b.notFirst, k)) || (Bit(a.notFirst, k) && Bit(b.first, k)))
      return Known::kNo;
  }
  return same;
}

Known IsFirstMatch(const TableKeys& keys, const RecordMark& mark, int ordinal,
                   const uint8_t* value) {
  if (mark.kind == RecordMark::kUnknown) return Known::kCannotTell;
  if (!mark.IsStored()) return Known::kNo;
  if (!mark.keysKnown) return Known::kCannotTell;
  const Known equal = keys.Equal(ordinal, mark.image.data(), value);
  if (equal != Known::kYes) return equal;
  if (keys.IsUnique(ordinal) || Bit(mark.first, ordinal)) return Known::kYes;
  return Bit(mark.notFirst, ordinal) ? Known::kNo : Known::kCannotTell;
}

Known Reaches(const TableKeys& keys, const WriteTarget& target, const RecordMark& mark) {
  if (target.kind == WriteTarget::kNewRecord) {
    if (mark.kind == RecordMark::kUnknown) return Known::kCannotTell;
    return mark.kind == RecordMark::kNew && mark.id == target.newId ? Known::kYes : Known::kNo;
  }
  if (mark.kind == RecordMark::kUnknown) return Known::kCannotTell;
  // A record no write stored is reached by none but its own NewRec.
  if (!mark.IsStored()) return Known::kNo;
  switch (target.kind) {
    case WriteTarget::kNone: return Known::kNo;
    case WriteTarget::kCurrent: return SameRecord(keys, mark, *target.current);
    case WriteTarget::kFirstMatch: return IsFirstMatch(keys, mark, target.ordinal, target.value);
    case WriteTarget::kCurrentOrFirstMatch: {
      const Known current = SameRecord(keys, mark, *target.current);
      const Known first = IsFirstMatch(keys, mark, target.ordinal, target.value);
      return current == first ? current : Known::kCannotTell;
    }
    default: return Known::kCannotTell;
  }
}

void AfterWrite(const TableKeys& keys, const WriteDone& write, Known reached, RecordMark& mark) {
  if (!mark.IsStored() || write.kind == WriteDone::kInsert) return;
  const bool keysKept = write.keysKept;
  if (reached == Known::kYes && write.kind == WriteDone::kDelete) {
    // Its record is gone: what the buffer holds of it can only be stored
    // anew, as another record.
    mark.BecomeNew(NewMarkId());
    return;
  }
  if (reached == Known::kYes) {
    for (int k = 0; k < keys.Count() && !keysKept; ++k) {
      if (write.before != nullptr && keys.SameBytes(k, write.before, write.after)) continue;
      ClearBit(mark.first, k);
      ClearBit(mark.notFirst, k);
    }
    CopyImage(mark.image, write.after, size_t(write.size));
    mark.keysKnown = mark.exact = true;
    return;
  }
  // Another record's write leaves its image as it was; one that may be its
  // own leaves its keys at most.
  if (reached == Known::kCannotTell) mark.exact = false;
  if (keysKept || !mark.keysKnown) return;
  if (reached == Known::kCannotTell) {
    // It may be the record written: its key values may have changed, or it
    // may be gone.
    mark.keysKnown = false;
    mark.first = mark.notFirst = 0;
    return;
  }
  const uint8_t* own = mark.image.data();
  for (int k = 0; k < keys.Count(); ++k) {
    if (write.kind == WriteDone::kModify && write.before != nullptr &&
        keys.SameBytes(k, write.before, write.after))
      continue;
    // The record written joins the value's records (it may come first) or
    // leaves them (one before it may have been that one).
    const bool wasIn = write.before != nullptr && keys.Equal(k, write.before, own) == Known::kYes;
    const bool wasOut = write.before != nullptr && keys.Equal(k, write.before, own) == Known::kNo;
    if (write.kind == WriteDone::kModify && !wasIn && keys.Equal(k, write.after, own) != Known::kNo)
      ClearBit(mark.first, k);
    if (!wasOut) ClearBit(mark.notFirst, k);
  }
}

void FactsFromList(const TableKeys& keys, const RecordList& list, int index, RecordMark& mark) {
  const ListOrigin& origin = list.origin;
  if (!origin.valid || origin.source != ListOrigin::kServer || index < 0 || index >= origin.count ||
      Contains(origin.gone, index) || Contains(origin.changed, index))
    return;
  const uint8_t* own = list.Record(index);
  // The key the list searched by, if its field is one.
  const int searched = origin.field == -1 ? -1 : keys.OrdinalOf(origin.field);
  for (int k = 0; k < keys.Count(); ++k) {
    // A unique key names its record by its value alone.
    if (keys.IsUnique(k)) continue;
    bool ordered = false;   // records of equal values stand in record-number order
    bool complete = false;  // every record of the value is in the list
    switch (origin.order) {
      case ListOrigin::kAllRecords: ordered = complete = true; break;
      case ListOrigin::kSomeRecords: ordered = true; break;
      case ListOrigin::kFieldValue:
        ordered = true;
        complete = k == searched;
        break;
      case ListOrigin::kFieldRange: ordered = complete = k == searched; break;
      default: break;
    }
    if (!ordered) continue;
    bool first = complete;
    bool before = false;
    for (int j = 0; j < index && (first || !before); ++j) {
      if (Contains(origin.gone, j)) continue;
      // Every record of a list of one key value holds that value, as the
      // server compares it; one whose key changed since may not.
      Known equal = Known::kCannotTell;
      if (!Contains(origin.changed, j))
        equal = origin.order == ListOrigin::kFieldValue && k == searched
                    ? Known::kYes
                    : keys.Equal(k, list.Record(j), own);
      if (equal != Known::kNo) first = false;
      if (equal == Known::kYes) before = true;
    }
    if (first) SetBit(mark.first, k);
    if (before) SetBit(mark.notFirst, k);
  }
}
