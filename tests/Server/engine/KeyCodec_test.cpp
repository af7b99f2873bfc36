/*
 * Checks that AppendMemberKey and EncodeKey turn field values in a record image into byte strings
 * whose plain byte order matches the order of the values. Tests describe fields with Member and
 * lay values into zeroed images. Encodings are compared with std::string's operators, which
 * compare bytes as unsigned char. Text members are collated through the Hungarian country table,
 * loaded once from its default text and shared by every call.
 */
#include "Server/engine/KeyCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QesCliStl/CountryTable.h"

using qesdb::AppendMemberKey;
using qesdb::KeyInfo;
using qesdb::KeyMember;

namespace {

// Position is the field's byte offset in the image. Length and position are narrowed to 16 bits.
KeyMember Member(char type, int length, bool isUnsigned = false, int position = 0) {
  KeyMember m;
  m.type = type;
  m.length = static_cast<int16_t>(length);
  m.position = static_cast<int16_t>(position);
  m.isUnsigned = isUnsigned;
  return m;
}

const CountryTable& Hungarian() {
  // The table is built on first use and never deleted, so it outlives every test that borrows it.
  static CountryTable* table = [] {
    CountryTable* t = new CountryTable;
    std::string text = DefaultCountryTableText();
    t->Load(text.data(), static_cast<unsigned>(text.size()));
    return t;
  }();
  return *table;
}

template <class T>
std::string Encode(const KeyMember& m, T value) {
  // The value sits at offset 0 of a 16-byte zeroed image, so position-0 members read it and any
  // spare bytes are zero.
  unsigned char image[16] = {0};
  std::memcpy(image, &value, sizeof(value));
  std::string out;
  AppendMemberKey(m, image, sizeof(image), Hungarian(), out);
  return out;
}

std::string EncodeText(const KeyMember& m, const std::string& text) {
  // The image is exactly m.length zero-filled bytes, with the text cut to fit, so a shorter text
  // is followed by NULs.
  std::string image(m.length, '\0');
  std::memcpy(&image[0], text.data(), text.size() < image.size() ? text.size() : image.size());
  std::string out;
  AppendMemberKey(m, reinterpret_cast<const unsigned char*>(image.data()), m.length, Hungarian(),
                  out);
  return out;
}

// Each list is in ascending value order: its encodings must be strictly so.
template <class T>
void ExpectAscending(const KeyMember& m, const std::vector<T>& values) {
  // Strict less-than also means two distinct values never share an encoding.
  for (size_t i = 1; i < values.size(); ++i)
    EXPECT_LT(Encode(m, values[i - 1]), Encode(m, values[i])) << "at " << i;
}

}  // namespace

TEST(KeyCodec, NumbersOrderAsValues) {
  ExpectAscending<int16_t>(Member('s', 2), {-32768, -300, -1, 0, 1, 255, 256, 32767});
  ExpectAscending<uint16_t>(Member('s', 2, true), {0, 1, 255, 256, 32768, 65535});
  ExpectAscending<int32_t>(Member('l', 4), {INT32_MIN, -70000, -1, 0, 1, 65536, INT32_MAX});
  ExpectAscending<int32_t>(Member('i', 4), {-5, 0, 5});
  // Unsigned members must place 0x80000000 above 0x7FFFFFFF, where a signed reading would put it
  // below.
  ExpectAscending<uint32_t>(Member('l', 4, true), {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu});
  // Type 'd' orders as unsigned even without isUnsigned set.
  ExpectAscending<uint32_t>(Member('d', 4), {0u, 7u, 0x80000000u, 0xFFFFFFFFu});
  ExpectAscending<double>(Member('F', 8), {-1e300, -2.5, -1e-300, 0.0, 1e-300, 0.27, 2.5, 1e300});
  ExpectAscending<float>(Member('f', 4), {-1e30f, -0.5f, 0.0f, 0.25f, 3.0f});
}

// Both zeros must give the same key bytes.
TEST(KeyCodec, NegativeZeroEqualsZero) {
  EXPECT_EQ(Encode(Member('F', 8), -0.0), Encode(Member('F', 8), 0.0));
  EXPECT_EQ(Encode(Member('f', 4), -0.0f), Encode(Member('f', 4), 0.0f));
}

TEST(KeyCodec, OneByteFieldsAreTheirByte) {
  EXPECT_EQ(Encode(Member('c', 1), static_cast<unsigned char>(0xE9)), std::string("\xE9"));
  // A (0x41) sorts below a (0x61) because one-byte fields are not case-folded.
  EXPECT_LT(Encode(Member('c', 1), 'A'), Encode(Member('c', 1), 'a'));  // no folding for one byte
  // With isUnsigned set, a four-byte text member keeps its raw bytes, NUL padding included.
  EXPECT_EQ(EncodeText(Member('c', 4, true), "ab"), std::string("ab\0\0", 4));
}

TEST(KeyCodec, TextIgnoresCaseAndSortsAccentsBesideTheirBase) {
  KeyMember text = Member('c', 20);
  EXPECT_EQ(EncodeText(text, "abc"), EncodeText(text, "ABC"));
  // Code page 1250 bytes written out, so the test reads the same whatever
  // the literals' encoding: \xE1 a-acute, \xC1 A-acute, \xC9 E-acute, \xF3 o-acute,
  // \xF6 o-umlaut, \xF5 o-double-acute, \xFA u-acute, \xFC u-umlaut, \xFB u-double-acute.
  EXPECT_EQ(EncodeText(text,
                       "Kov\xE1"
                       "cs"),
            EncodeText(text,
                       "KOV\xC1"
                       "CS"));
  // Accents are not erased: a and a-acute give different keys.
  EXPECT_NE(EncodeText(text, "a"), EncodeText(text, "\xE1"));
  // Ascending under the collation.
  const std::vector<std::string> order = {"",
                                          "A",
                                          "a b",
                                          "ab",
                                          "\xC1"
                                          "B",
                                          "abc",
                                          "B",
                                          "e",
                                          "\xC9",
                                          "ez",
                                          "o",
                                          "\xF3",
                                          "\xF6",
                                          "\xF5",
                                          "p",
                                          "u",
                                          "\xFA",
                                          "\xFC",
                                          "\xFB",
                                          "z"};
  // A space sorts before letters, so "a b" comes before "ab". Accented letters follow their base
  // letter and precede the next base letter, so A-acute B falls between ab and abc.
  for (size_t i = 1; i < order.size(); ++i) {
    std::string lo = EncodeText(text, order[i - 1]), hi = EncodeText(text, order[i]);
    EXPECT_LT(lo, hi) << i;
  }
  // The value ends at its NUL: bytes after it do not count.
  std::string image("AB\0XY", 5);
  // The image is padded to the member's 20 bytes. AB followed by a NUL and XY must encode exactly
  // as ab.
  image.resize(20, '\0');
  std::string out;
  AppendMemberKey(text, reinterpret_cast<const unsigned char*>(image.data()), 20, Hungarian(), out);
  EXPECT_EQ(out, EncodeText(text, "ab"));
}

TEST(KeyCodec, CompoundKeysOrderMemberByMember) {
  KeyInfo key;
  // The members sit at offsets 0 and 2 of a 4-byte image, and byte 1 is padding.
  key.members = {Member('c', 1, false, 0), Member('s', 2, false, 2)};
  auto image = [](char flag, int16_t qty) {
    std::string s(4, '\0');
    s[0] = flag;
    std::memcpy(&s[2], &qty, 2);
    return s;
  };
  auto enc = [&](char f, int16_t q) {
    std::string s = image(f, q);
    return qesdb::EncodeKey(key, reinterpret_cast<const unsigned char*>(s.data()), 4, Hungarian());
  };
  EXPECT_LT(enc('A', 5), enc('A', 6));
  // The first member decides first: A with 100 sorts below B with -100.
  EXPECT_LT(enc('A', 100), enc('B', -100));
  EXPECT_EQ(enc('C', 3), enc('C', 3));
}

TEST(KeyCodec, FieldsPastTheImageReadAsZero) {
  // Position 8 lies past the 4-byte image, so the member encodes like a zero long.
  KeyMember m = Member('l', 4, false, 8);
  unsigned char image[4] = {1, 2, 3, 4};
  std::string out;
  AppendMemberKey(m, image, 4, Hungarian(), out);
  EXPECT_EQ(out, Encode(Member('l', 4), int32_t(0)));
}
