/*
 * Keeps a heap block of size_ bytes, null for size 0, and a cursor whose pos each growth or
 * reassignment sets back to 0. Growth never works in place: each append builds a new zero-filled
 * block of the summed size, copies old and new bytes in, then frees the old block. Detach hands
 * the block to the caller and Attach takes one over; Release frees with delete[], so an attached
 * block must come from new[].
 */
#include "QesUtils/QesBuf.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "QesUtils/QesExcept.h"

namespace {

const char kModule[] = "GenModules\\QesUtils\\QesBuf";

// Data returns this shared zero byte for an empty buffer, so callers never get null.
char g_emptyByte = 0;

// A zero-filled block of len bytes; null for 0.
char* NewBlock(unsigned len) {
  if (len == 0) return nullptr;
  return new char[len]();
}

// The sum of two sizes, or bad_alloc when no 32-bit size can hold it.
unsigned AddSizes(unsigned a, unsigned b) {
  if (b > UINT32_MAX - a) throw std::bad_alloc();
  return a + b;
}

// Whether [pos, pos + len) lies inside size bytes, without letting
// pos + len wrap round.
bool InRange(unsigned size, unsigned pos, unsigned len) { return pos <= size && len <= size - pos; }

}  // namespace

QesBuf::QesBuf() : data_(nullptr), size_(0), cursor_{this, 0} {}

QesBuf::QesBuf(const void* src, unsigned len) : QesBuf() { Append(src, len); }

QesBuf::QesBuf(char fill, unsigned len) : QesBuf() { AppendFill(fill, len); }

// The copy takes the source's cursor position, which the Append had reset to 0.
QesBuf::QesBuf(const QesBuf& other) : QesBuf() {
  Append(other);
  cursor_.pos = other.cursor_.pos;
}

QesBuf& QesBuf::operator=(const QesBuf& other) {
  if (this != &other) {
    Assign(other.data_, other.size_);
    cursor_.pos = other.cursor_.pos;
  }
  return *this;
}

QesBuf::~QesBuf() { Release(); }

char* QesBuf::Data() { return data_ ? data_ : &g_emptyByte; }

const char* QesBuf::Data() const { return data_ ? data_ : &g_emptyByte; }

void QesBuf::Release() {
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
  cursor_.pos = 0;
}

void QesBuf::Clear() { Release(); }

// Copies keep bytes of the old block into a fresh zero-filled one of newSize; keep must not exceed
// either the old size or newSize.
char* QesBuf::Reallocate(unsigned newSize, unsigned keep) {
  char* block = NewBlock(newSize);
  if (keep > 0) memcpy(block, data_, keep);
  delete[] data_;
  data_ = block;
  size_ = newSize;
  cursor_.pos = 0;
  return block;
}

void QesBuf::Assign(const void* src, unsigned len) {
  if (src == nullptr || len == 0) {
    Clear();
    return;
  }
  // The new block is filled before the old one goes, so src may lie in it.
  char* block = NewBlock(len);
  memcpy(block, src, len);
  delete[] data_;
  data_ = block;
  size_ = len;
  cursor_.pos = 0;
}

void QesBuf::Append(const void* src, unsigned len) {
  if (src == nullptr || len == 0) return;
  unsigned old = size_;
  // AddSizes throws bad_alloc before anything is allocated or freed, so an append past 32 bits
  // leaves the buffer whole.
  char* block = NewBlock(AddSizes(old, len));
  if (old > 0) memcpy(block, data_, old);
  memcpy(block + old, src, len);
  delete[] data_;
  data_ = block;
  size_ = old + len;
  cursor_.pos = 0;
}

void QesBuf::Append(const QesBuf& other) {
  if (&other == this) {
    // Appending to itself reads the bytes that the append replaces.
    QesBuf copy(other);
    Append(copy.data_, copy.size_);
    return;
  }
  Append(other.data_, other.size_);
}

void QesBuf::AssignFill(char fill, unsigned len) {
  Clear();
  AppendFill(fill, len);
}

void QesBuf::AppendFill(char fill, unsigned len) {
  if (len == 0) return;
  unsigned old = size_;
  // Reallocate keeps the old bytes and only the tail is then filled: 3 bytes plus a fill of 2 'x'
  // gives 5 bytes ending in "xx".
  char* block = Reallocate(AddSizes(old, len), old);
  memset(block + old, fill, len);
}

void QesBuf::Detach(void** data, unsigned* size) {
  if (data) *data = data_;
  if (size) *size = size_;
  // Forget drops the pointer without freeing it, so the caller now owns the block and frees it
  // with delete[].
  Forget();
}

void QesBuf::Detach(BYTE** data, unsigned* size) {
  void* block = nullptr;
  Detach(&block, size);
  if (data) *data = static_cast<BYTE*>(block);
}

void QesBuf::Attach(void* data, unsigned size) {
  Release();
  if (data == nullptr || size == 0) {
    // A block that holds nothing is not kept, so the buffer stays {null, 0}.
    delete[] static_cast<char*>(data);
    return;
  }
  data_ = static_cast<char*>(data);
  size_ = size;
}

void QesBuf::Forget() {
  data_ = nullptr;
  size_ = 0;
  cursor_.pos = 0;
}

// Only overwrites bytes inside the current size and never grows the buffer; memmove lets src
// overlap it. A null src with a valid range succeeds and writes nothing.
bool QesBuf::Write(unsigned pos, const void* src, unsigned len, bool throwOnError) {
  if (!InRange(size_, pos, len)) {
    if (throwOnError) {
      throw QesExceptBaseArg(12, QES_POS(kModule), StrVector().Add(size_).Add(pos), nullptr);
    }
    return false;
  }
  if (len > 0 && src != nullptr) memmove(data_ + pos, src, len);
  return true;
}

bool QesBuf::CopyOut(void** dst, unsigned* outLen, bool freeOld, unsigned pos, unsigned len,
                     bool throwOnError) {
  // A len of 0 means the rest from pos: size 10, pos 4 copies 6 bytes. With pos equal to size the
  // copy is empty and *dst becomes null.
  if (pos <= size_ && len == 0) len = size_ - pos;
  if (!InRange(size_, pos, len)) {
    if (throwOnError) {
      throw QesExceptBaseArg(12, QES_POS(kModule), StrVector().Add(size_).Add(pos), nullptr);
    }
    return false;
  }
  // The old block is freed only after the range has passed, so a failed call leaves *dst as it
  // was.
  if (freeOld && *dst != nullptr) {
    delete[] static_cast<char*>(*dst);
    *dst = nullptr;
  }
  char* block = NewBlock(len);
  if (len > 0) memcpy(block, data_ + pos, len);
  *dst = block;
  if (outLen) *outLen = len;
  return true;
}

void QesBuf::SetPos(unsigned pos) {
  // pos may equal size, the place just past the last byte.
  if (pos > size_) throw QesExceptBaseArg(10, QES_POS(kModule), StrVector().Add(pos), nullptr);
  cursor_.pos = pos;
}

unsigned QesBuf::Seek(int offset, bool throwOnError) {
  // Worked out in 64 bits so that neither INT_MIN nor pos + offset wraps.
  int64_t target = int64_t(cursor_.pos) + offset;
  if (target < 0) {
    if (throwOnError) {
      throw QesExceptBaseArg(11, QES_POS(kModule), StrVector().Add(offset), nullptr);
    }
    // Without throwing, an out-of-range move clamps: from pos 3, offset -5 gives 0.
    cursor_.pos = 0;
  } else if (target > int64_t(size_)) {
    if (throwOnError) {
      throw QesExceptBaseArg(10, QES_POS(kModule), StrVector().Add(offset), nullptr);
    }
    cursor_.pos = size_;
  } else {
    cursor_.pos = unsigned(target);
  }
  return cursor_.pos;
}

bool operator==(const QesBuf& a, const QesBuf& b) {
  // Any two empty buffers are equal, and an empty one equals no non-empty one.
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  return a.Size() == b.Size() && memcmp(a.Data(), b.Data(), a.Size()) == 0;
}

bool operator==(const QesBuf& a, const void* bytes) {
  // A null pointer matches only an empty buffer.
  if (bytes == nullptr) return a.IsEmpty();
  if (a.IsEmpty()) return false;
  // Reads a.Size() bytes from bytes, so it must hold at least that many.
  return memcmp(a.Data(), bytes, a.Size()) == 0;
}
