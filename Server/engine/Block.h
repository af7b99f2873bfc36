#ifndef SERVER_ENGINE_BLOCK_H_
#define SERVER_ENGINE_BLOCK_H_

// A block the engine fills and the client library hands out: malloc'ed so
// that the library's FreePtr (free) releases it, and reserved to its exact
// size where the size is known, so a list never holds two copies.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qesdb {

class Block {
 public:
  // The largest block the library may hand out.
  static const size_t kMaxSize = 0x7FFFFFFF;

  Block() : data_(nullptr), size_(0), capacity_(0) {}
  ~Block() { std::free(data_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // false when the block would exceed kMaxSize or memory runs out.
  bool Reserve(size_t capacity) {
    if (capacity > kMaxSize) return false;
    if (capacity <= capacity_) return true;
    void* p = std::realloc(data_, capacity ? capacity : 1);
    if (!p) return false;
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    return true;
  }
  bool Append(const void* bytes, size_t length) {
    if (length > kMaxSize - size_) return false;
    if (size_ + length > capacity_) {
      // Doubling from the first answer's own size: a one-record answer
      // takes only its bytes.
      size_t want = capacity_ * 2;
      if (want < size_ + length) want = size_ + length;
      if (want > kMaxSize) want = kMaxSize;
      if (!Reserve(want)) return false;
    }
    if (length) std::memcpy(data_ + size_, bytes, length);
    size_ += length;
    return true;
  }
  // A 32-bit value little-endian, as every block the client reads holds it.
  bool AppendU32(uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    return Append(b, 4);
  }
  bool Assign(const std::string& bytes) {
    size_ = 0;
    return Reserve(bytes.size()) && Append(bytes.data(), bytes.size());
  }
  void Clear() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  size_t size() const { return size_; }
  const char* data() const { return data_; }

  // Hands the block to the caller (never null, even when empty).
  void* Release() {
    if (!data_) Reserve(1);
    void* p = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return p;
  }

 private:
  char* data_;
  size_t size_;
  size_t capacity_;
};

}  // namespace qesdb

#endif  // SERVER_ENGINE_BLOCK_H_
