#ifndef QESCLISTL_ROTCODER_H_
#define QESCLISTL_ROTCODER_H_

#include <cstdint>
#include <memory>
#include <string>

// The scrambler of the user names and passwords in the catalogue's user
// table: each byte is rotated by the digit of the key at its position (key
// digits repeat), so a non-zero byte stays non-zero and Decode undoes Encode.
// Client and server must scramble with the same key, so the default key is a
// setting both read: the registry value "rotcoderkey" of
// HKEY_LOCAL_MACHINE\software\qedbclients, else the built-in 8 digits.
class RotCoder {
 public:
  // The key of the setting (see RotCoderKeySetting).
  RotCoder();
  RotCoder(int16_t length, const char* key);
  RotCoder(const RotCoder&) = delete;
  RotCoder& operator=(const RotCoder&) = delete;
  ~RotCoder();

  // Keeps a copy of the first length characters of key (fewer when its text
  // ends sooner). 0, or QESDB_NO_MEMORY with no key when no memory can be had.
  int SetKey(int length, const char* key);
  void FreeKey();

  // In place. Encode rotates byte i right by key digit (i mod key length)
  // bits, Decode left; a digit 0 or 8 leaves its bytes as they are. Without a
  // key nothing changes.
  void Encode(unsigned length, char* buffer) const;
  void Decode(unsigned length, char* buffer) const;

  const char* GetKey() const { return key_.get(); }
  int16_t GetKeyLength() const { return keyLength_; }

  static const char kBuiltInKey[];

 private:
  void Rotate(unsigned length, char* buffer, bool right) const;

  std::unique_ptr<char[]> key_;  // zero-terminated digits; null when none
  int16_t keyLength_;
};

// The default key: the setting when it holds a non-empty text, else the
// built-in key.
std::string RotCoderKeySetting();

#endif  // QESCLISTL_ROTCODER_H_
