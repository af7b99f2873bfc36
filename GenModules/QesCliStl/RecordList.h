#ifndef QESCLISTL_RECORDLIST_H_
#define QESCLISTL_RECORDLIST_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/wintypes.h"
#include "QesUtils/StrVector.h"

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
