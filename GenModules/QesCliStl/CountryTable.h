#ifndef QESCLISTL_COUNTRYTABLE_H_
#define QESCLISTL_COUNTRYTABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The server's collation table for single-byte text: per character code its
// primary sort character, an optional second sort character (a character
// that sorts as two) and a secondary weight. Without a table, text compares
// byte by byte.
//
// Source text (the server parameter "country_table"): lines ended by CR or
// LF (runs of them are skipped), read by fixed columns, columns 1, 3 and 5
// being separators:
//   column 0: the character       column 4: secondary weight digit
//   column 2: its output form     column 6: primary sort character (0: itself)
//                                 column 7: second sort character
// A line starting with "ignorecase" makes a-z sort as A-Z. Columns past a
// line's end read as zero; at most 255 characters of a line are read.
class CountryTable {
 public:
  static constexpr int kLineBuffer = 256;

  CountryTable();
  CountryTable(const CountryTable& other);
  CountryTable& operator=(const CountryTable& other);
  ~CountryTable();

  // Replaces every entry with those of text and keeps a copy of it.
  void Load(const char* text, unsigned length);
  bool IsLoaded() const { return table_ != nullptr; }

  // Without a table the plain byte comparison of at most length characters;
  // with one, CompareText.
  int16_t Compare(const unsigned char* lhs, const unsigned char* rhs, int length) const;
  // Character by character: primary keys, second sort characters, then
  // secondary weights; at most length characters of lhs, stopping at a NUL.
  int16_t CompareText(const unsigned char* lhs, const unsigned char* rhs, int length) const;
  int16_t CompareChar(unsigned char c1, unsigned char c2) const;
  // The next character in sort order: the primary key plus one (c + 1
  // without a table), modulo 256.
  unsigned char NextChar(unsigned char c) const;

  // a-z sort as their capitals.
  void SetIgnoreCase();

  // The entry of a character: primary key (sortChar, or c itself), second
  // sort character (0: none), secondary weight and output form.
  unsigned char PrimaryKey(unsigned char c) const;
  unsigned char ExpandChar(unsigned char c) const;
  unsigned char SubSort(unsigned char c) const;
  unsigned char OutChar(unsigned char c) const;

  // A byte string whose plain byte order is the table's order of texts, for
  // keys compared as bytes: the primary keys (a character that sorts as two
  // gives both), a 0 byte, the secondary weights (one per primary), a 0 byte.
  // Reads up to length characters, stopping at a NUL.
  std::string SortKey(const unsigned char* text, size_t length) const;

  // The kept source text ("" before Load).
  const char* GetText() const { return text_ ? text_.get() : ""; }
  unsigned GetTextLength() const { return length_; }

  // In place up to the terminating zero: the accented vowels of code page
  // 1250 become their unaccented capitals and a-z become A-Z; every other
  // byte stays as it is.
  static void ToUpperAccented(char* text);
  // Copies from position up to the next CR or LF (or length) into line (at
  // least kLineBuffer bytes), at most 255 characters, zero-terminated, skips
  // the rest of the line and every CR and LF after it. Returns the number of
  // characters copied.
  static unsigned ReadLine(const char* text, unsigned length, unsigned& position, char* line);

 private:
  enum { kOutChar = 0, kSortChar = 1, kExpandChar = 2, kSubSort = 3, kEntrySize = 4 };

  unsigned char Entry(unsigned char c, int byte) const {
    return table_[size_t(c) * kEntrySize + byte];
  }

  std::unique_ptr<unsigned char[]> table_;  // 256 entries of kEntrySize bytes
  unsigned length_;
  std::unique_ptr<char[]> text_;  // length_ bytes and a zero
};

// The collation the server publishes by default: Hungarian in code page
// 1250, ignoring case, each accented vowel right after its base letter with
// its own secondary weight (a á, e é, i í, o ó ö ő, u ú ü ű).
std::string DefaultCountryTableText();

#endif  // QESCLISTL_COUNTRYTABLE_H_
