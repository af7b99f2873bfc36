#ifndef QESUTILS_QESBUF_H_
#define QESUTILS_QESBUF_H_

#include "Platform/wintypes.h"

// An owned block of bytes with a position cursor. The block is always exactly
// Size() bytes: every change of content allocates a new zero-filled block of
// the new size and releases the old one, so there is no spare capacity to
// reason about. Blocks come from new[] and go back with delete[]; that is
// also the contract of Attach and Detach.
//
// A failed allocation leaves the buffer as it was and lets std::bad_alloc
// pass out; a size that does not fit in 32 bits is such a failure.
class QesBuf {
 public:
  QesBuf();
  QesBuf(const void* src, unsigned len);
  QesBuf(char fill, unsigned len);
  QesBuf(const QesBuf& other);
  QesBuf& operator=(const QesBuf& other);
  virtual ~QesBuf();

  // Never null: an empty buffer hands out a static empty byte.
  char* Data();
  const char* Data() const;
  unsigned Size() const { return size_; }
  bool IsEmpty() const { return size_ == 0; }

  void Clear();
  // src may point into this buffer's own block.
  void Assign(const void* src, unsigned len);
  // A null src or a len of 0 changes nothing, the cursor included; any
  // other append moves the cursor back to 0.
  void Append(const void* src, unsigned len);
  void Append(const QesBuf& other);
  void AssignFill(char fill, unsigned len);
  void AppendFill(char fill, unsigned len);

  // Hands the block to the caller, who releases it with delete[]; the
  // buffer becomes empty. An empty buffer hands out {null, 0}.
  void Detach(void** data, unsigned* size);
  void Detach(BYTE** data, unsigned* size);
  // Takes ownership of a block allocated with new[].
  void Attach(void* data, unsigned size);
  // Drops the block without releasing it, for when its owner took it out
  // by other means.
  void Forget();

  // Copies len bytes to pos. Out of range: code 12, or false.
  bool Write(unsigned pos, const void* src, unsigned len, bool throwOnError);
  // Hands out a new block of len bytes holding the bytes at pos (len 0:
  // up to the end); an empty range hands out null. With freeOld a
  // non-null *dst is released first. Out of range: code 12, or false.
  bool CopyOut(void** dst, unsigned* outLen, bool freeOld, unsigned pos, unsigned len,
               bool throwOnError);

  unsigned GetPos() const { return cursor_.pos; }
  // Beyond the end: code 10.
  void SetPos(unsigned pos);
  // Before the start: code 11, or the cursor stops at 0; beyond the end:
  // code 10, or the cursor stops at the end. Returns the new position.
  unsigned Seek(int offset, bool throwOnError);

 private:
  // The cursor knows its buffer so that a position is never read against
  // another buffer's size.
  struct Cursor {
    QesBuf* owner;
    unsigned pos;
  };

  // Replaces the block by one of newSize zero bytes whose first keep bytes
  // are the old ones; the cursor returns to 0.
  char* Reallocate(unsigned newSize, unsigned keep);
  void Release();

  char* data_;
  unsigned size_;
  Cursor cursor_;
};

bool operator==(const QesBuf& a, const QesBuf& b);
bool operator==(const QesBuf& a, const void* bytes);
inline bool operator!=(const QesBuf& a, const QesBuf& b) { return !(a == b); }
inline bool operator!=(const QesBuf& a, const void* bytes) { return !(a == bytes); }

#endif  // QESUTILS_QESBUF_H_
