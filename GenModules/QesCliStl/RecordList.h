#ifndef QESCLISTL_RECORDLIST_H_
#define QESCLISTL_RECORDLIST_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/wintypes.h"
#include "QesUtils/StrVector.h"

// Where a list's records came from, so far as the client can tell which
// stored records they are (RecordMark.h). The client classes keep it up as
// they load, append, edit and write; a copy carries it.
struct ListOrigin {
  enum Source : uint8_t {
    kCaller,  // images the caller made: records not stored yet
    kServer,  // stored records as the server gave them
    kMixed,   // both, in an order the client does not keep
  };
  enum Order : uint8_t {
    kNoOrder,
    kAllRecords,   // every record of the table, in record-number order
    kFieldValue,   // every record of one value of the field, in record-number order
    kSomeRecords,  // some records, in record-number order
    kFieldRange,   // every record of a range of the field, in the field's order
    kCurrent,      // the server's current record, the mark currentId
  };
  Source source = kCaller;
  Order order = kNoOrder;
  int field = -1;     // the field's id, for kFieldValue and kFieldRange
  uint64_t load = 0;  // names the load; a list never loaded has none
  uint64_t currentId = 0;
  // The images are the stored images of their records: no write the client
  // could not follow came since.
  bool valid = false;
  // No write came since: the images are all of their records as stored.
  bool exact = false;
  // The records of the load; those after them were appended, from the
  // source appended.
  int count = 0;
  Source appended = kCaller;
  std::vector<int> gone;     // places of records deleted since
  std::vector<int> changed;  // places of records whose key values changed since

  // Loaded anew: the records of one search or of the caller.
  void Loaded(Source from, Order by, int fieldId, uint64_t loadId, int records) {
    source = from;
    order = by;
    field = fieldId;
    load = loadId;
    currentId = 0;
    valid = true;
    exact = true;
    count = records;
    appended = from;
    if (!gone.empty()) gone.clear();
    if (!changed.empty()) changed.clear();
  }
};

// One table's list of record images, back to back, with the index of the
// current record (-1: before the first one).
//
// The list owns its bytes and copies duplicate them: two lists never share a
// block, so a copied tablespace can change or drop its lists without touching
// the source's. A large block the client library handed out is kept as it
// came instead of being copied (Take), so a whole table is never held twice.
class RecordList {
 public:
  // The client library's FreePtr.
  typedef int (*FreeBlock)(void* block);

  explicit RecordList(int recordLength = 0);
  RecordList(const RecordList& other);
  RecordList& operator=(const RecordList& other);
  RecordList(RecordList&& other) noexcept;
  RecordList& operator=(RecordList&& other) noexcept;
  ~RecordList();

  // Null when the list holds no bytes.
  const uint8_t* Data() const { return ByteLength() == 0 ? nullptr : Bytes(); }
  uint8_t* Data() { return ByteLength() == 0 ? nullptr : Bytes(); }
  int ByteLength() const { return int(held_ != nullptr ? heldLength_ : data_.size()); }
  int RecordLength() const { return recordLength_; }
  // Whole records only: a block whose length is no multiple of the record
  // length never lets a read run past its end.
  int Count() const { return recordLength_ > 0 ? ByteLength() / recordLength_ : 0; }
  bool IsEmpty() const { return Count() == 0; }

  // The record at index; null outside 0 .. Count() - 1.
  const uint8_t* Record(int index) const;
  uint8_t* Record(int index);

  // Replaces the bytes; position 0.
  void Set(const void* data, int length);
  // Set for a block of the client library. A large block becomes the list's
  // own, released with freeBlock (the library stays loaded until then), and
  // the result is true; a small one is copied and stays the caller's (false).
  bool Take(void* block, int length, FreeBlock freeBlock);
  // Adds the bytes behind the records; the position is kept.
  void Append(const void* data, int length);
  // No bytes, position -1, no origin.
  void Clear();
  // Takes index out; false when there is no such record.
  bool Remove(int index);
  // Replaces the bytes with the records in the given order of old indexes.
  void Reorder(const std::vector<int>& order);

  int position;
  // Carried with the list; nothing in the client fills or reads it.
  StrVector names;
  ListOrigin origin;

 private:
  const uint8_t* Bytes() const { return held_ != nullptr ? held_ : data_.data(); }
  uint8_t* Bytes() { return held_ != nullptr ? held_ : data_.data(); }
  // Gives a taken block back to the library.
  void Drop();
  // Turns a taken block into bytes of the list's own.
  void Own();

  std::vector<uint8_t> data_;
  int recordLength_;
  uint8_t* held_;  // a taken block of the library, or null
  size_t heldLength_;
  FreeBlock freeBlock_;
  HMODULE pin_;  // the library's reference the taken block holds, or null
};

#endif  // QESCLISTL_RECORDLIST_H_
