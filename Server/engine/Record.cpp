/*
 * Holds a fixed-size byte image of one table record and reads and writes its fields by name. Each
 * accessor first resolves the name through Member, which goes through the tablespace dictionary to
 * the table's KeyMember for the field's position, length and type letter, and gives up on anything
 * it cannot place. Integers are kept low byte first in the field's length, floats as 4 or 8 native
 * bytes, and texts padded with NULs. The tablespace and table are held by reference, so they must
 * outlive the record.
 */
#include "Server/engine/Record.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "QesCliStl/DbIds.h"

namespace qesdb {

Record::Record(const Tablespace& ts, const TableInfo& table)
    : ts_(ts), table_(table), image_(table.imageSize, '\0') {}

Record::Record(const Tablespace& ts, const TableInfo& table, const std::string& image)
    : ts_(ts), table_(table), image_(image) {
  // The given image is padded with NULs or cut to the table's image size, so every field Member
  // accepts lies inside it.
  image_.resize(table.imageSize, '\0');
}

const KeyMember* Record::Member(const std::string& field) const {
  int id = ts_.dict.GetFieldId(table_.name, field);
  if (id < 0) return nullptr;
  // The field's id gives its index in the table's field list; an index past the list counts as no
  // field.
  size_t position = static_cast<size_t>(dbids::FieldPosition(id));
  if (position >= table_.fields.size()) return nullptr;
  const KeyMember& m = table_.fields[position];
  // Members typed 'g' or 'k' count as no stored field, so Has is false for them.
  if (m.type == 'g' || m.type == 'k') return nullptr;
  // A member whose bytes would run past the image is refused, e.g. position 10 and length 4 in a
  // 12-byte image.
  if (m.position < 0 || m.position + m.length > table_.imageSize) return nullptr;
  return &m;
}

bool Record::Has(const std::string& field) const { return Member(field) != nullptr; }

bool Record::SetText(const std::string& field, const std::string& text) {
  const KeyMember* m = Member(field);
  if (!m || m->type != 'c') return false;
  // A "full" (isUnsigned) or one-byte field takes all its bytes; others keep the last byte for the
  // NUL, so "ABCDEFGHIJ" into 8 bytes stores "ABCDEFG".
  size_t room = m->isUnsigned || m->length == 1 ? m->length : m->length - 1;
  size_t n = text.size() < room ? text.size() : room;
  // Clearing the whole field first leaves no bytes of a longer earlier text behind.
  std::memset(&image_[m->position], 0, m->length);
  std::memcpy(&image_[m->position], text.data(), n);
  return true;
}

bool Record::SetInt(const std::string& field, int64_t value) {
  const KeyMember* m = Member(field);
  if (!m) return false;
  unsigned char bytes[8];
  switch (m->type) {
    case 's':
    case 'i':
    case 'l':
    case 'd':
    case 'c':
      for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
      // Only the field's length is written, so the high bytes are dropped: 0x12345 into 2 bytes
      // reads back as 0x2345.
      std::memcpy(&image_[m->position], bytes, m->length < 8 ? m->length : 8);
      return true;
    case 'f':
    case 'F': return SetDouble(field, static_cast<double>(value));
    default: return false;
  }
}

bool Record::SetDouble(const std::string& field, double value) {
  const KeyMember* m = Member(field);
  if (!m) return false;
  // The type letter must agree with the width: 'F' with 8 bytes, 'f' with 4; any other pairing
  // sets nothing.
  if (m->type == 'F' && m->length == 8) {
    std::memcpy(&image_[m->position], &value, 8);
    return true;
  }
  if (m->type == 'f' && m->length == 4) {
    float f = static_cast<float>(value);
    std::memcpy(&image_[m->position], &f, 4);
    return true;
  }
  return false;
}

bool Record::SetFromText(const std::string& field, const std::string& text) {
  const KeyMember* m = Member(field);
  if (!m) return false;
  if (m->type == 'c') {
    if (m->length == 1) {
      if (text.size() > 1) return false;
      image_[m->position] = text.empty() ? '\0' : text[0];
      return true;
    }
    // Unlike SetText, a text too long is refused rather than cut, and so is one with a NUL, which
    // Text would stop at.
    size_t room = m->isUnsigned ? m->length : m->length - 1;
    if (text.size() > room || text.find('\0') != std::string::npos) return false;
    return SetText(field, text);
  }
  if (text.empty()) return false;
  char* end = nullptr;
  // Cleared so a range error seen below comes from this conversion alone.
  errno = 0;
  if (m->type == 'f' || m->type == 'F') {
    double v = std::strtod(text.c_str(), &end);
    // A nonzero *end means bytes after the number, as in "12x".
    if (errno || *end) return false;
    return SetDouble(field, v);
  }
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno || *end) return false;
  // The value must fit the field's width and sign.
  int bits = m->type == 's' ? 16 : 32;
  bool isUnsigned = m->isUnsigned || m->type == 'd';  // a database address has no sign
  long long lo = isUnsigned ? 0 : -(1LL << (bits - 1));
  // E.g. a signed 's' takes -32768 to 32767, an unsigned one 0 to 65535; a 'd' field takes 0 to
  // 4294967295.
  long long hi = isUnsigned ? (1LL << bits) - 1 : (1LL << (bits - 1)) - 1;
  if (v < lo || v > hi) return false;
  return SetInt(field, v);
}

std::string Record::Text(const std::string& field) const {
  const KeyMember* m = Member(field);
  if (!m || m->type != 'c') return std::string();
  const char* p = &image_[m->position];
  size_t n = 0;
  while (n < static_cast<size_t>(m->length) && p[n]) ++n;
  return std::string(p, n);
}

int64_t Record::Int(const std::string& field) const {
  const KeyMember* m = Member(field);
  // An unknown field reads as 0.
  if (!m) return 0;
  int bytes = m->length < 8 ? m->length : 8;
  uint64_t v = 0;
  // The bytes are gathered from the highest down, undoing SetInt's low-first order.
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(image_[m->position + i]);
  // A signed field shorter than 8 bytes with its top bit set is sign-extended: a 2-byte 0xFFFE
  // reads as -2. Unsigned, 'd' and 'c' fields stay zero-extended.
  if (!m->isUnsigned && m->type != 'd' && m->type != 'c' && bytes > 0 && bytes < 8 &&
      (v >> (8 * bytes - 1)) & 1)
    v |= ~uint64_t(0) << (8 * bytes);
  return static_cast<int64_t>(v);
}

}  // namespace qesdb
