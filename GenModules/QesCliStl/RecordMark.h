#ifndef QESCLISTL_RECORDMARK_H_
#define QESCLISTL_RECORDMARK_H_

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QesCliStl/RecordList.h"

class DbStruct;

// The records of a table as the client can tell them apart: from what it
// told the server and what the server answered, never from a guess. The
// blob work that waits for a record write names its record this way, and a
// write does the work of the record it reaches.
//
// The server decides which record a write reaches. NewRec stores a new one.
// ModRec and DelRec take, under the table's current key, the current record
// when its key value is the image's, else the first record of that value in
// key order (ties by record number); with no current key, the current
// record. Finds and moves make their hit current, lists never change it, and
// a key's definition keeps it.

// An answer the client can give, or not.
enum class Known : uint8_t { kNo, kYes, kCannotTell };

// The keys of one table as the server compares their values: numbers and
// one-byte characters by their bytes, reals by their bytes but for the two
// zeros, longer texts by the collation, so that only the same bytes are
// known to be equal and no different bytes to differ.
class TableKeys {
 public:
  // Keys beyond this many tell no record apart.
  static constexpr int kMaxKeys = 32;

  void Build(const DbStruct& dict, int tableIndex, int recordSize);
  bool IsBuilt() const { return built_; }
  int Count() const { return int(keys_.size()); }
  // A bit for each key.
  uint32_t All() const { return keys_.size() >= 32 ? ~0u : (1u << keys_.size()) - 1u; }
  // The key's place among the table's keys; -1 for a field that is none.
  int OrdinalOf(int keyFieldId) const;
  bool IsUnique(int ordinal) const { return keys_[size_t(ordinal)].unique; }
  int FieldIdOf(int ordinal) const { return keys_[size_t(ordinal)].fieldId; }
  // Whether the key's values in two record images are equal for the server.
  Known Equal(int ordinal, const uint8_t* a, const uint8_t* b) const;
  // Whether the key's value has the same bytes in both images; every key's.
  bool SameBytes(int ordinal, const uint8_t* a, const uint8_t* b) const;
  bool SameKeys(const uint8_t* a, const uint8_t* b) const;

 private:
  enum Compare : uint8_t { kBytes, kReal, kText };
  struct Member {
    int offset;
    int length;
    Compare compare;
  };
  struct Key {
    int fieldId;
    bool unique;
    int firstMember;
    int memberCount;
  };
  bool built_ = false;
  std::vector<Member> members_;
  std::vector<Key> keys_;
  std::vector<int8_t> ordinals_;  // by the field's place in the table; -1 for none
};

// A record as the client knows it.
struct RecordMark {
  enum Kind : uint8_t {
    kNew,      // the record a buffer is being made into; no write stored it yet
    kStored,   // a stored record
    kUnknown,  // a record whose origin the client does not know
  };
  uint64_t id = 0;  // never given to another mark of another record
  Kind kind = kNew;
  // The record's stored key values are those of image; false when a write
  // the client cannot follow may have changed them.
  bool keysKnown = false;
  // The image is all of the record as stored now, not its keys alone.
  bool exact = false;
  std::vector<uint8_t> image;
  // Per key (bit by ordinal): no record of the same key value comes before
  // it in key order (first), or one does (notFirst).
  uint32_t first = 0;
  uint32_t notFirst = 0;
  // A load of records in record-number order that it came from, and its
  // place there; two places of one load are two records. 0: none.
  uint64_t load = 0;
  int index = -1;

  bool IsStored() const { return kind == kStored; }
  // A new record in the making, of this number: nothing known of a stored one.
  void BecomeNew(uint64_t newId) {
    id = newId;
    kind = kNew;
    keysKnown = exact = false;
    first = notFirst = 0;
    load = 0;
    index = -1;
  }
};

// The image's bytes into the mark's, of the same size after the first.
inline void CopyImage(std::vector<uint8_t>& to, const uint8_t* from, size_t size) {
  if (to.size() != size) to.resize(size);
  if (size != 0) std::memcpy(to.data(), from, size);
}

// A number no mark and no list load of the process was given before: they
// are numbered across the process, so that a copied tablespace's numbers
// never name another object's records.
extern std::atomic<uint64_t> g_lastMarkId;
inline uint64_t NewMarkId() { return ++g_lastMarkId; }

// Whether two marks name one stored record.
Known SameRecord(const TableKeys& keys, const RecordMark& a, const RecordMark& b);
// Whether the mark's record is the first in key order whose key value is
// the one value holds.
Known IsFirstMatch(const TableKeys& keys, const RecordMark& mark, int ordinal,
                   const uint8_t* value);

// The record a write will reach, as the client can tell it.
struct WriteTarget {
  enum Kind : uint8_t {
    kNewRecord,  // NewRec: the buffer's new record (newId), or a new copy
    kNone,       // no record: the write fails
    kCurrent,    // the current record
    kFirstMatch,
    kCurrentOrFirstMatch,  // one of the two; which, the client cannot tell
    kUnknown,
  };
  Kind kind = kUnknown;
  const RecordMark* current = nullptr;
  int ordinal = -1;
  const uint8_t* value = nullptr;
  uint64_t newId = 0;
};
Known Reaches(const TableKeys& keys, const WriteTarget& target, const RecordMark& mark);

// A write the server did: the reached record's stored image before it (null
// when the client does not know it) and after it (null for a deletion).
struct WriteDone {
  enum Kind : uint8_t { kInsert, kModify, kDelete };
  Kind kind;
  const uint8_t* before;
  const uint8_t* after;
  int size;  // of the images
  // A modification known to have kept every key's bytes.
  bool keysKept;
};
// What a mark still knows after the write: that of a record known to be
// another record (reached false), the reached record's own (reached true),
// or one that may be either.
void AfterWrite(const TableKeys& keys, const WriteDone& write, Known reached, RecordMark& mark);

// The facts a list of the given origin gives of its record at index: the
// mark's first and notFirst bits. Nothing for a list whose origin gives
// none.
void FactsFromList(const TableKeys& keys, const RecordList& list, int index, RecordMark& mark);

#endif  // QESCLISTL_RECORDMARK_H_
