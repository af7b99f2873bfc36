#include "QesCliStl/RecordList.h"

#include <cstring>

const uint8_t* RecordList::Record(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return data_.data() + size_t(index) * size_t(recordLength_);
}

uint8_t* RecordList::Record(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  return data_.data() + size_t(index) * size_t(recordLength_);
}

void RecordList::Set(const void* data, int length) {
  data_.clear();
  if (data != nullptr && length > 0) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    data_.assign(bytes, bytes + length);
  }
  position = 0;
}

void RecordList::Append(const void* data, int length) {
  if (data == nullptr || length <= 0) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  data_.insert(data_.end(), bytes, bytes + length);
}

void RecordList::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  position = -1;
}

bool RecordList::Remove(int index) {
  if (index < 0 || index >= Count()) return false;
  const size_t at = size_t(index) * size_t(recordLength_);
  data_.erase(data_.begin() + at, data_.begin() + at + size_t(recordLength_));
  return true;
}

void RecordList::Reorder(const std::vector<int>& order) {
  if (data_.empty()) return;
  std::vector<uint8_t> sorted(data_.size());
  size_t at = 0;
  for (int index : order) {
    std::memcpy(sorted.data() + at, Record(index), size_t(recordLength_));
    at += size_t(recordLength_);
  }
  // Bytes past the last whole record (never expected) are kept in place.
  std::memcpy(sorted.data() + at, data_.data() + at, data_.size() - at);
  data_.swap(sorted);
}
