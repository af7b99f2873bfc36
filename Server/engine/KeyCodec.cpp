/*
 * Turns a record's key fields into bytes whose plain byte order matches the values' order. Each
 * member is read little-endian from the record image, remapped by its type and written most
 * significant byte first. EncodeKey joins the members in key order.
 */
#include "Server/engine/KeyCodec.h"

#include <cstring>

namespace qesdb {

namespace {

void AppendBigEndian(uint64_t value, int bytes, std::string& out) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t ReadLittleEndian(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

void AppendMemberKey(const KeyMember& member, const unsigned char* image, int imageSize,
                     const CountryTable& collation, std::string& out) {
  // A negative length counts as zero, so fixed-width types then append nothing.
  int length = member.length > 0 ? member.length : 0;
  // Copy the member's bytes so a field that runs past the image reads zeros.
  unsigned char local[8];
  std::string wide;
  unsigned char* value = local;
  // Values up to 8 bytes use the stack buffer; longer text uses wide.
  if (length > static_cast<int>(sizeof(local))) {
    wide.assign(length, '\0');
    value = reinterpret_cast<unsigned char*>(&wide[0]);
  }
  std::memset(value, 0, length);
  // A member starting outside the image stays all zeros; one running past the image's end is
  // zero-padded.
  if (member.position >= 0 && member.position < imageSize) {
    int avail = imageSize - member.position;
    std::memcpy(value, image + member.position, avail < length ? avail : length);
  }

  switch (member.type) {
    case 's':
    case 'i':
    case 'l': {
      int bytes = member.type == 's' ? 2 : 4;
      if (length < bytes) bytes = length;
      uint64_t v = ReadLittleEndian(value, bytes);
      // Flipping the sign bit puts signed values in unsigned order: 16-bit -1 (0xFFFF) becomes
      // 0x7FFF, below 1, which becomes 0x8001.
      if (!member.isUnsigned && bytes > 0) v ^= uint64_t(1) << (8 * bytes - 1);
      AppendBigEndian(v, bytes, out);
      break;
    }
    case 'd':
      AppendBigEndian(ReadLittleEndian(value, length < 4 ? length : 4), length < 4 ? length : 4,
                      out);
      break;
    case 'f': {
      // A field shorter than a float appends nothing.
      if (length < 4) break;
      uint32_t bits = static_cast<uint32_t>(ReadLittleEndian(value, 4));
      if (bits == 0x80000000u) bits = 0;  // -0 equals 0
      // Negatives are inverted so larger magnitudes sort lower: 1.0f (0x3F800000) becomes
      // 0xBF800000, and -1.0f becomes 0x407FFFFF, below it.
      bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
      AppendBigEndian(bits, 4, out);
      break;
    }
    case 'F': {
      if (length < 8) break;
      uint64_t bits = ReadLittleEndian(value, 8);
      const uint64_t sign = uint64_t(1) << 63;
      if (bits == sign) bits = 0;
      bits = (bits & sign) ? ~bits : (bits | sign);
      AppendBigEndian(bits, 8, out);
      break;
    }
    case 'c':
      // Single-byte or unsigned text compares by its raw bytes; other text uses the collation sort
      // key.
      if (length == 1 || member.isUnsigned)
        out.append(reinterpret_cast<const char*>(value), length);
      else
        out += collation.SortKey(value, length);
      break;
    default: break;  // groups and compound keys carry no value of their own
  }
}

std::string EncodeKey(const KeyInfo& key, const unsigned char* image, int imageSize,
                      const CountryTable& collation) {
  std::string out;
  for (const KeyMember& m : key.members) AppendMemberKey(m, image, imageSize, collation, out);
  return out;
}

}  // namespace qesdb
