/*
 * Encode appends the plain text's four-byte checksum, low byte first, XOR-chains the whole block
 * and packs it; Decode unpacks, unchains, recomputes the checksum over all but the last four bytes
 * and drops them when it matches. lastOk_ is set false on entry and true only on return, so an
 * exception leaves it false. The key is parsed once, in the constructor.
 */
#include "QesCoders/DataCoder.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

const char kModule[] = "GenModules\\QesCoders\\DataCoder";

// Bytes per group before packing, and the group's size after it.
constexpr size_t kGroup = 7;
constexpr size_t kPacked = 8;

[[noreturn]] void RaiseDamaged() {
  throw QesExceptCript(600, QES_POS(kModule), StrVector(), nullptr);
}

}  // namespace

QesExceptCript::QesExceptCript(int code, const StrVector& args, const char* info)
    : QesExceptBaseArg(code, args, info) {}

QesExceptCript::QesExceptCript(int code, const QesErrPos& pos, const StrVector& args,
                               const char* info)
    : QesExceptBaseArg(code, pos, args, info) {}

QesExceptCript::~QesExceptCript() = default;

DataCoder::DataCoder(const std::string& keyText) : key_(0) { SetKey(keyText); }

DataCoder::~DataCoder() = default;

// Parses like atoi: leading white space, one optional sign, then digits up to the first non-digit;
// "12ab" gives 12, and an empty or non-numeric text gives 0, which turns coding off.
bool DataCoder::SetKey(const std::string& keyText) {
  size_t i = 0;
  while (i < keyText.size() && isspace(static_cast<unsigned char>(keyText[i]))) ++i;
  bool negative = false;
  if (i < keyText.size() && (keyText[i] == '+' || keyText[i] == '-'))
    negative = keyText[i++] == '-';
  // Accumulated as a magnitude and clamped, so no key text overflows.
  int64_t value = 0;
  for (; i < keyText.size() && isdigit(static_cast<unsigned char>(keyText[i])); ++i) {
    value = value * 10 + (keyText[i] - '0');
    // Capping the magnitude at 2^31 lets a long negative text end as INT_MIN, while a long
    // positive one is cut to INT_MAX below.
    if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  key_ = int32_t(value);
  return true;
}

// Encode and Decode call this only after their key-0 shortcut, so key 0 never raises code 605.
void DataCoder::RefuseNegativeKey() const {
  if (key_ < 0) throw QesExceptCript(605, QES_POS(kModule), StrVector(), nullptr);
}

// Treats each byte's decimal digits as the next digits of one long decimal number, keeping it
// reduced by key_ before each new digit. With key 7, byte 65 feeds 6 then 5: 0 becomes 6, then 65;
// the next digit first reduces 65 to 2.
int32_t DataCoder::Checksum(const std::string& bytes, size_t length) const {
  // Signed 32-bit arithmetic that wraps; kept in unsigned form so that the
  // wrap is defined.
  uint32_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    char digits[4];
    int n = 0;
    unsigned b = static_cast<unsigned char>(bytes[i]);
    do {
      digits[n++] = char(b % 10);
      b /= 10;
    } while (b != 0);
    while (n > 0) {
      int32_t v = int32_t(value);
      // Subtracting k while the value is not below it leaves the remainder.
      if (v >= key_) v %= key_;
      value = uint32_t(v) * 10u + uint32_t(digits[--n]);
    }
  }
  return int32_t(value);
}

void DataCoder::ChainEncode(std::string& bytes) const {
  // The first byte is XORed with the key's low byte (key 300 gives 0x2C), each later one with the
  // plain byte before it.
  unsigned char before = static_cast<unsigned char>(key_ & 0xFF);
  for (char& c : bytes) {
    unsigned char plain = static_cast<unsigned char>(c);
    c = char(plain ^ before);
    before = plain;
  }
}

void DataCoder::ChainDecode(std::string& bytes) const {
  unsigned char before = static_cast<unsigned char>(key_ & 0xFF);
  for (char& c : bytes) {
    // The decoded plain byte becomes the next seed, matching ChainEncode, which chains on plain
    // bytes.
    before = static_cast<unsigned char>(c) ^ before;
    c = char(before);
  }
}

// Each group of up to 7 bytes becomes that many bytes with bit 7 set, holding each byte's top
// seven bits, then one byte holding the marker bit and the dropped low bits. A group of only 'A'
// (0x41) packs to 0xA0, then 0x03.
void DataCoder::Pack(std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / kGroup + 1);
  for (size_t start = 0; start < bytes.size(); start += kGroup) {
    size_t j = std::min(kGroup, bytes.size() - start);
    // The marker bit j tells the group's length; below it, the low bits of
    // the group's bytes, the first one highest.
    unsigned low = 1u << j;
    for (size_t t = 0; t < j; ++t) {
      unsigned char x = static_cast<unsigned char>(bytes[start + t]);
      out += char(0x80 | (x >> 1));
      low |= unsigned(x & 1) << (j - 1 - t);
    }
    out += char(low);
  }
  bytes.swap(out);
}

// The last byte of each group of 8 (or of the shorter final group) supplies the low bits; its
// marker bit is not read, so each group's length comes from its size alone. Eight packed bytes
// give back seven.
void DataCoder::Unpack(std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t start = 0; start < bytes.size(); start += kPacked) {
    size_t r = std::min(kPacked, bytes.size() - start);
    size_t j = r - 1;
    unsigned low = static_cast<unsigned char>(bytes[start + j]);
    for (size_t t = 0; t < j; ++t) {
      unsigned y = static_cast<unsigned char>(bytes[start + t]);
      out += char(((y << 1) & 0xFF) | ((low >> (j - 1 - t)) & 1));
    }
  }
  bytes.swap(out);
}

std::string DataCoder::Encode(const std::string& text) {
  if (key_ == 0) {
    lastOk_ = true;
    return text;
  }
  lastOk_ = false;
  RefuseNegativeKey();
  std::string block = text;
  // The checksum covers the plain text only, not the four bytes that carry it.
  uint32_t check = uint32_t(Checksum(text, text.size()));
  for (int i = 0; i < 4; ++i) block += char((check >> (8 * i)) & 0xFF);
  ChainEncode(block);
  Pack(block);
  lastOk_ = true;
  return block;
}

std::string DataCoder::Decode(const std::string& text) {
  if (key_ == 0) {
    lastOk_ = true;
    return text;
  }
  lastOk_ = false;
  RefuseNegativeKey();
  // A coded text this short cannot carry the four checksum bytes.
  if (text.size() < 4) RaiseDamaged();
  std::string block = text;
  Unpack(block);
  // Unpacking drops one byte per group, so a 4-byte coded text still falls short here.
  if (block.size() < 4) RaiseDamaged();
  ChainDecode(block);
  size_t n = block.size() - 4;
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i)
    stored |= uint32_t(static_cast<unsigned char>(block[n + i])) << (8 * i);
  // A damaged text raises code 600 here, with lastOk_ left false.
  if (int32_t(stored) != Checksum(block, n)) RaiseDamaged();
  block.resize(n);
  lastOk_ = true;
  return block;
}
