#ifndef QESCLISTL_RECORDLIST_H_
#define QESCLISTL_RECORDLIST_H_

#include <cstdint>
#include <vector>

#include "QesUtils/StrVector.h"

// One table's list of record images, back to back, with the index of the
// current record (-1: before the first one).
//
// The list owns its bytes and copies duplicate them: two lists never share a
// block, so a copied tablespace can change or drop its lists without touching
// the source's.
class RecordList {
 public:
  explicit RecordList(int recordLength = 0) : position(-1), recordLength_(recordLength) {}

  // Null when the list holds no bytes.
  const uint8_t* Data() const { return data_.empty() ? nullptr : data_.data(); }
  uint8_t* Data() { return data_.empty() ? nullptr : data_.data(); }
  int ByteLength() const { return int(data_.size()); }
  int RecordLength() const { return recordLength_; }
  // Whole records only: a block whose length is no multiple of the record
  // length never lets a read run past its end.
  int Count() const { return recordLength_ > 0 ? int(data_.size()) / recordLength_ : 0; }
  bool IsEmpty() const { return Count() == 0; }

  // The record at index; null outside 0 .. Count() - 1.
  const uint8_t* Record(int index) const;
  uint8_t* Record(int index);

  // Replaces the bytes; position 0.
  void Set(const void* data, int length);
  // Adds the bytes behind the records; the position is kept.
  void Append(const void* data, int length);
  // No bytes, position -1.
  void Clear();
  // Takes index out; false when there is no such record.
  bool Remove(int index);
  // Replaces the bytes with the records in the given order of old indexes.
  void Reorder(const std::vector<int>& order);

  int position;
  // Carried with the list; nothing in the client fills or reads it.
  StrVector names;

 private:
  std::vector<uint8_t> data_;
  int recordLength_;
};

#endif  // QESCLISTL_RECORDLIST_H_
