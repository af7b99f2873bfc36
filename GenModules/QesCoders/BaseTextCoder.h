#ifndef QESCODERS_BASETEXTCODER_H_
#define QESCODERS_BASETEXTCODER_H_

#include <string>

// Turns a text into a coded text and back. This base coder changes nothing
// and leaves the state alone; coders that can fail report through IsOk
// whether their last operation finished.
class BaseTextCoder {
 public:
  BaseTextCoder() = default;
  virtual ~BaseTextCoder();

  virtual std::string Encode(const std::string& text);
  virtual std::string Decode(const std::string& text);
  // False before the first operation, while one runs and after one failed.
  virtual bool IsOk() const { return lastOk_; }

 protected:
  bool lastOk_ = false;
};

#endif  // QESCODERS_BASETEXTCODER_H_
