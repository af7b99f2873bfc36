#ifndef QESCODERS_DATACODER_H_
#define QESCODERS_DATACODER_H_

#include <cstdint>
#include <string>

#include "QesCoders/BaseTextCoder.h"
#include "QesUtils/QesExcept.h"

// The coder's errors, codes 600-649; every one is critical.
class QesExceptCript : public QesExceptBaseArg {
 public:
  QesExceptCript(int code, const StrVector& args, const char* info);
  QesExceptCript(int code, const QesErrPos& pos, const StrVector& args, const char* info);
  QesExceptCript(const QesExceptCript&) = default;
  ~QesExceptCript() override;

  bool IsCritical() const override { return true; }
  std::pair<int, int> GetCodeRange() const override { return {600, 649}; }
  uint16_t GetMessageBase() const override { return 20600; }
};

// Codes a text with a numeric key: a keyed check value is appended, every
// byte is chained with the one before it, and each 7 bytes are spread over 8
// that are never zero, so a coded text is a C string. A text whose check
// value does not match does not decode (code 600).
//
// The key is the decimal value of the key text, as atoi reads it (clamped
// to 32 bits); key 0 means no coding. The check value's reduction has no
// end for a negative key, so a negative key codes nothing: both directions
// raise code 605.
class DataCoder : public BaseTextCoder {
 public:
  explicit DataCoder(const std::string& keyText);
  ~DataCoder() override;

  std::string Encode(const std::string& text) override;
  std::string Decode(const std::string& text) override;

 private:
  bool SetKey(const std::string& keyText);
  void RefuseNegativeKey() const;
  int32_t Checksum(const std::string& bytes, size_t length) const;
  void ChainEncode(std::string& bytes) const;
  void ChainDecode(std::string& bytes) const;
  static void Pack(std::string& bytes);
  static void Unpack(std::string& bytes);

  int32_t key_;
};

#endif  // QESCODERS_DATACODER_H_
