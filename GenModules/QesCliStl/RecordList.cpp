/*
 * RecordList keeps one table's record images back to back, either in its own vector or in a large
 * block handed over by the client library through Take. For a taken block, the module holding the
 * block's free function is pinned, so that code stays loaded until Drop frees the block and then
 * releases the pin. Copies always duplicate the bytes into their own vector. Moves hand the taken
 * block over and clear the source, so only one list frees it.
 */
#include "QesCliStl/RecordList.h"

#include <cstring>
#include <utility>

#include "Platform/module.h"

namespace {

// Below this size a block is copied: the copy costs less than keeping the
// library loaded for it, and two copies of it are no burden.
const int kTakeThreshold = 256 * 1024;

// A reference to the module that holds code, so the module stays loaded
// while a block it must release is held; null when none is needed (the
// executable) or none can be had (*ok false).
HMODULE PinModuleOf(const void* code, bool* ok) {
  // *ok stays false unless the executable is found or a pin is taken.
  HMODULE module = nullptr;
  *ok = false;
  // The address flag finds the module that contains the free function's code.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<const char*>(code),
                          &module))
    return nullptr;
  // The executable is not unloaded while this code runs, so no pin is needed, but the taking still
  // succeeds.
  if (module == ExecutableModule()) {
    *ok = true;
    return nullptr;
  }
  char path[4096];
  DWORD n = GetModuleFileNameA(module, path, sizeof path);
  // A result equal to the buffer size means the path was cut short, so nothing is loaded.
  if (n == 0 || n >= sizeof path) return nullptr;
  // Loading a module that is already loaded adds a reference, which Drop gives back with
  // FreeLibrary.
  HMODULE pin = LoadLibraryA(path);
  *ok = pin != nullptr;
  return pin;
}

}  // namespace

RecordList::RecordList(int recordLength)
    : position(-1),
      recordLength_(recordLength),
      held_(nullptr),
      heldLength_(0),
      freeBlock_(nullptr),
      pin_(nullptr) {}

RecordList::RecordList(const RecordList& other)
    : position(other.position),
      names(other.names),
      data_(other.Bytes(), other.Bytes() + other.ByteLength()),
      recordLength_(other.recordLength_),
      held_(nullptr),
      heldLength_(0),
      freeBlock_(nullptr),
      pin_(nullptr) {}

RecordList& RecordList::operator=(const RecordList& other) {
  if (this != &other) {
    // The copy is built first, so a throwing copy leaves this list as it was; the move then
    // releases any block this list held.
    RecordList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

RecordList::RecordList(RecordList&& other) noexcept
    : position(other.position),
      names(std::move(other.names)),
      data_(std::move(other.data_)),
      recordLength_(other.recordLength_),
      held_(other.held_),
      heldLength_(other.heldLength_),
      freeBlock_(other.freeBlock_),
      pin_(other.pin_) {
  // Clearing held_ keeps the source's Drop from freeing the block a second time.
  other.held_ = nullptr;
  other.heldLength_ = 0;
  other.pin_ = nullptr;
}

RecordList& RecordList::operator=(RecordList&& other) noexcept {
  if (this != &other) {
    // This list's own taken block is freed before it takes over the other's.
    Drop();
    position = other.position;
    names = std::move(other.names);
    data_ = std::move(other.data_);
    recordLength_ = other.recordLength_;
    held_ = other.held_;
    heldLength_ = other.heldLength_;
    freeBlock_ = other.freeBlock_;
    pin_ = other.pin_;
    other.held_ = nullptr;
    other.heldLength_ = 0;
    other.pin_ = nullptr;
  }
  return *this;
}

RecordList::~RecordList() { Drop(); }

void RecordList::Drop() {
  if (held_ == nullptr) return;
  // The block is freed before the pin is released, because freeBlock_'s code lives in the pinned
  // module.
  freeBlock_(held_);
  held_ = nullptr;
  heldLength_ = 0;
  if (pin_ != nullptr) FreeLibrary(pin_);
  pin_ = nullptr;
}

void RecordList::Own() {
  if (held_ == nullptr) return;
  data_.assign(held_, held_ + heldLength_);
  Drop();
}

const uint8_t* RecordList::Record(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  // Offsets are computed in size_t; for example, index 10 with 100-byte records gives offset 1000.
  return Bytes() + size_t(index) * size_t(recordLength_);
}

uint8_t* RecordList::Record(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  return Bytes() + size_t(index) * size_t(recordLength_);
}

void RecordList::Set(const void* data, int length) {
  Drop();
  data_.clear();
  if (data != nullptr && length > 0) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    data_.assign(bytes, bytes + length);
  }
  position = 0;
}

bool RecordList::Take(void* block, int length, FreeBlock freeBlock) {
  bool pinned = false;
  HMODULE pin = nullptr;
  // Only a block of at least 256 KiB that comes with a free function is kept; a 100 KiB block is
  // copied, and the caller still frees it.
  if (block != nullptr && length >= kTakeThreshold && freeBlock != nullptr)
    pin = PinModuleOf(reinterpret_cast<const void*>(freeBlock), &pinned);
  if (!pinned) {
    Set(block, length);
    return false;
  }
  Drop();
  data_.clear();
  // Releasing the vector's memory keeps a whole table from being held twice.
  data_.shrink_to_fit();
  held_ = static_cast<uint8_t*>(block);
  heldLength_ = size_t(length);
  freeBlock_ = freeBlock;
  pin_ = pin;
  position = 0;
  return true;
}

void RecordList::Append(const void* data, int length) {
  if (data == nullptr || length <= 0) return;
  // A taken block cannot grow, so it is copied into the list's own bytes first.
  Own();
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  data_.insert(data_.end(), bytes, bytes + length);
}

void RecordList::Clear() {
  Drop();
  data_.clear();
  data_.shrink_to_fit();
  position = -1;
}

bool RecordList::Remove(int index) {
  if (index < 0 || index >= Count()) return false;
  const size_t at = size_t(index) * size_t(recordLength_);
  const size_t length = size_t(ByteLength());
  // The tail moves down one record; with three 10-byte records, removing index 1 moves 10 bytes
  // from offset 20 to 10. A taken block only shortens, and it is still freed whole.
  std::memmove(Bytes() + at, Bytes() + at + size_t(recordLength_),
               length - at - size_t(recordLength_));
  if (held_ != nullptr)
    heldLength_ -= size_t(recordLength_);
  else
    data_.resize(length - size_t(recordLength_));
  return true;
}

void RecordList::Reorder(const std::vector<int>& order) {
  if (ByteLength() == 0) return;
  const size_t length = size_t(ByteLength());
  std::vector<uint8_t> sorted(length);
  size_t at = 0;
  for (int index : order) {
    std::memcpy(sorted.data() + at, Record(index), size_t(recordLength_));
    at += size_t(recordLength_);
  }
  // Bytes past the last whole record (never expected) are kept in place.
  std::memcpy(sorted.data() + at, Bytes() + at, length - at);
  // The taken block is freed only after its records have been copied, so the list ends up holding
  // its own bytes.
  Drop();
  data_.swap(sorted);
}
