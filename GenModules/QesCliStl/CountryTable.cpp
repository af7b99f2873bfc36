/*
 * Builds a 256-entry collation table of four bytes per character code from fixed-column text,
 * keeps a copy of that text, and compares texts by it. Compare picks a plain strncmp-style byte
 * loop while no table is loaded and CompareText once one is. CompareText, CompareChar and SortKey
 * all apply the same three levels through PrimaryKey, ExpandChar and SubSort. Every lookup falls
 * back to the character itself or to 0 while table_ is null, so these calls work before Load.
 * SetIgnoreCase runs after the lines are read, so it overrides what any line gave a-z.
 */
#include "QesCliStl/CountryTable.h"

#include <cstring>

namespace {

// 256 character codes of kEntrySize (4) bytes each; every allocation and copy of table_ uses this
// size.
const unsigned kTableBytes = 256 * 4;
// Matched as a prefix of a line, so "ignorecase" followed by anything still counts; sizeof minus 1
// leaves out the terminator.
const char kIgnoreCase[] = "ignorecase";

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

CountryTable::CountryTable() : length_(0) {}

CountryTable::CountryTable(const CountryTable& other) : length_(0) { *this = other; }

// Copies both buffers. table_ storage is reused when it is already allocated, since its size is
// fixed; text_ storage is reused only when the lengths match.
CountryTable& CountryTable::operator=(const CountryTable& other) {
  if (this == &other) return *this;
  if (other.table_) {
    if (!table_) table_.reset(new unsigned char[kTableBytes]);
    std::memcpy(table_.get(), other.table_.get(), kTableBytes);
  } else {
    table_.reset();
  }
  if (other.text_) {
    // length_ + 1 covers the terminating zero that Load always writes after the text.
    if (!text_ || length_ != other.length_) text_.reset(new char[other.length_ + 1]);
    std::memcpy(text_.get(), other.text_.get(), other.length_ + 1);
  } else {
    text_.reset();
  }
  // Set only after the copy, so the reallocation test above compares against the old length.
  length_ = other.length_;
  return *this;
}

CountryTable::~CountryTable() = default;

// Characters past kLineBuffer - 1 still advance position, so an over-long line is cut short rather
// than read as two lines.
unsigned CountryTable::ReadLine(const char* text, unsigned length, unsigned& position, char* line) {
  unsigned n = 0;
  while (position < length && !IsLineEnd(text[position])) {
    if (n < kLineBuffer - 1) line[n++] = text[position];
    ++position;
  }
  line[n] = '\0';
  while (position < length && IsLineEnd(text[position])) ++position;
  return n;
}

// A null text is read as empty. The result is an all-zero table, under which every character sorts
// as itself.
void CountryTable::Load(const char* text, unsigned length) {
  if (text == nullptr) length = 0;
  // The trailing () zero-fills the table. A character that no line names keeps itself as primary
  // key, has no expansion, weight 0 and output 0.
  table_.reset(new unsigned char[kTableBytes]());
  bool ignoreCase = false;
  char line[kLineBuffer];
  unsigned position = 0;
  while (position < length) {
    // While position < length, ReadLine always moves past at least one character or line end, so
    // the loop ends.
    const unsigned n = ReadLine(text, length, position, line);
    if (n >= sizeof kIgnoreCase - 1 &&
        std::memcmp(line, kIgnoreCase, sizeof kIgnoreCase - 1) == 0) {
      ignoreCase = true;
      // The ignorecase line itself fills no entry.
      continue;
    }
    auto column = [&](unsigned k) -> unsigned char {
      return k < n ? static_cast<unsigned char>(line[k]) : 0;
    };
    // Column 0 selects the entry, and a later line for the same character overwrites an earlier
    // one. An empty line can occur only when the text starts with CR or LF; it writes zeros into
    // the entry of code 0.
    unsigned char* entry = &table_[size_t(column(0)) * kEntrySize];
    entry[kOutChar] = column(2);
    // A line without a weight column has weight 0, not 0 - '0'.
    entry[kSubSort] = column(4) != 0 ? static_cast<unsigned char>(column(4) - '0') : 0;
    entry[kSortChar] = column(6);
    // A second sort character is taken only when a primary one is given. Example: the line "x y 1
    // AE" gives primary 'A' and expansion 'E'.
    entry[kExpandChar] = column(6) != 0 ? column(7) : 0;
  }
  // Applied after every line, so it overrides any sort characters the lines gave to a-z.
  if (ignoreCase) SetIgnoreCase();
  // Reloading from GetText() passes the kept buffer itself; the copy is skipped then, so the text
  // is not freed while it is being copied.
  if (text != text_.get()) {
    std::unique_ptr<char[]> copy(new char[length + 1]);
    if (length > 0) std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    text_ = std::move(copy);
    length_ = length;
  }
}

// Writes only the sort byte of a-z ('a' - 32 is 'A') and leaves their other three bytes alone. It
// allocates a zeroed table when none exists yet.
void CountryTable::SetIgnoreCase() {
  if (!table_) table_.reset(new unsigned char[kTableBytes]());
  for (unsigned c = 'a'; c <= 'z'; ++c)
    table_[c * kEntrySize + kSortChar] = static_cast<unsigned char>(c - 32);
}

unsigned char CountryTable::PrimaryKey(unsigned char c) const {
  if (!table_) return c;
  const unsigned char sort = Entry(c, kSortChar);
  return sort != 0 ? sort : c;
}

unsigned char CountryTable::ExpandChar(unsigned char c) const {
  return table_ ? Entry(c, kExpandChar) : 0;
}
unsigned char CountryTable::SubSort(unsigned char c) const {
  return table_ ? Entry(c, kSubSort) : 0;
}
unsigned char CountryTable::OutChar(unsigned char c) const {
  return table_ ? Entry(c, kOutChar) : 0;
}

int16_t CountryTable::Compare(const unsigned char* lhs, const unsigned char* rhs,
                              int length) const {
  if (table_) return CompareText(lhs, rhs, length);
  // As strncmp: the count is unsigned, so a negative one runs to the end.
  const size_t n = size_t(length);
  for (size_t i = 0; i < n; ++i) {
    if (lhs[i] != rhs[i]) return int16_t(int(lhs[i]) - int(rhs[i]));
    // Stops at the first common terminator, as strncmp does.
    if (lhs[i] == 0) break;
  }
  return 0;
}

int16_t CountryTable::CompareText(const unsigned char* lhs, const unsigned char* rhs,
                                  int length) const {
  // length is counted down once per step, so a negative length never reaches 0 and both texts are
  // read up to a terminator.
  while (length != 0 && *lhs != 0 && *rhs != 0) {
    int d = int(PrimaryKey(*lhs)) - int(PrimaryKey(*rhs));
    if (d != 0) return int16_t(d);
    const unsigned char a = ExpandChar(*lhs);
    const unsigned char b = ExpandChar(*rhs);
    // When both characters expand, their second sort characters decide and the secondary weights
    // are not compared.
    if (a != 0 && b != 0) {
      if (a != b) return int16_t(int(a) - int(b));
    } else {
      // The second sort character meets the next character of the other
      // text. Should that be the other text's terminator and still compare
      // equal, the expanded text sorts after: the comparison never steps
      // past a terminator.
      if (a != 0) {
        ++rhs;
        d = int(a) - int(PrimaryKey(*rhs));
        if (d != 0) return int16_t(d);
        if (*rhs == 0) return 1;
      } else if (b != 0) {
        ++lhs;
        d = int(PrimaryKey(*lhs)) - int(b);
        if (d != 0) return int16_t(d);
        if (*lhs == 0) return -1;
      }
      // Weights are compared at the characters now under the pointers. After an expansion, the
      // other side's weight is therefore that of the character the expansion consumed.
      d = int(SubSort(*lhs)) - int(SubSort(*rhs));
      if (d != 0) return int16_t(d);
    }
    ++lhs;
    ++rhs;
    --length;
  }
  // If all length steps matched, the texts are equal whatever follows. Otherwise the text that
  // still has characters sorts after.
  if (length == 0) return 0;
  if (*lhs != 0) return 1;
  if (*rhs != 0) return -1;
  return 0;
}

// Follows one step of CompareText but has no next character. An expansion is compared against the
// other character's primary key alone.
int16_t CountryTable::CompareChar(unsigned char c1, unsigned char c2) const {
  int d = int(PrimaryKey(c1)) - int(PrimaryKey(c2));
  if (d != 0) return int16_t(d);
  const unsigned char e1 = ExpandChar(c1);
  const unsigned char e2 = ExpandChar(c2);
  if (e1 != 0 && e2 != 0) return int16_t(int(e1) - int(e2));
  if (e1 != 0) {
    d = int(e1) - int(PrimaryKey(c2));
    if (d != 0) return int16_t(d);
  } else if (e2 != 0) {
    d = int(PrimaryKey(c1)) - int(e2);
    if (d != 0) return int16_t(d);
  }
  return int16_t(int(SubSort(c1)) - int(SubSort(c2)));
}

// The addition is done in int and then cast, so primary key 255 wraps to 0.
unsigned char CountryTable::NextChar(unsigned char c) const {
  return static_cast<unsigned char>(PrimaryKey(c) + 1);
}

// An expanding character adds two primary bytes and two copies of its weight, which keeps the two
// parts aligned. Example: under ignorecase, "a" gives 'A', 0, weight 0, 0.
std::string CountryTable::SortKey(const unsigned char* text, size_t length) const {
  std::string primary;
  std::string secondary;
  for (size_t i = 0; i < length && text[i] != 0; ++i) {
    const unsigned char c = text[i];
    const unsigned char expand = ExpandChar(c);
    for (int k = expand != 0 ? 2 : 1; k > 0; --k) secondary += char(SubSort(c));
    primary += char(PrimaryKey(c));
    if (expand != 0) primary += char(expand);
  }
  // A primary byte is never 0: the loop stops at NUL, and a zero sort byte falls back to the
  // nonzero character. The separator therefore makes a prefix sort before its longer texts.
  return primary + '\0' + secondary + '\0';
}

// Bytes at or above 0x80 are negative when char is signed, so the a-z test in the default branch
// never changes them.
void CountryTable::ToUpperAccented(char* text) {
  for (; *text != '\0'; ++text) {
    switch (static_cast<unsigned char>(*text)) {
      case 0xE1:
      case 0xC1: *text = 'A'; break;
      case 0xE9:
      case 0xC9: *text = 'E'; break;
      case 0xED:
      case 0xCD: *text = 'I'; break;
      case 0xF3:
      case 0xF5:
      case 0xF6:
      case 0xD3:
      case 0xD5:
      case 0xD6: *text = 'O'; break;
      case 0xFA:
      case 0xFB:
      case 0xFC:
      case 0xDA:
      case 0xDB:
      case 0xDC: *text = 'U'; break;
      default:
        if (*text >= 'a' && *text <= 'z') *text = char(*text - 32);
        break;
    }
  }
}

// Meant for Load. After the ignorecase line, every line fills columns 0, 2, 4 and 6 and leaves
// column 7 empty, so no character expands.
std::string DefaultCountryTableText() {
  // Code page 1250 bytes are spelled out so the table does not depend on how
  // the source is compiled. Each line: character, output form, secondary
  // weight, primary sort character.
  return "ignorecase\n"
         "\xE1 \xC1 1 A\n"   // á
         "\xC1 \xC1 1 A\n"   // Á
         "\xE9 \xC9 1 E\n"   // é
         "\xC9 \xC9 1 E\n"   // É
         "\xED \xCD 1 I\n"   // í
         "\xCD \xCD 1 I\n"   // Í
         "\xF3 \xD3 1 O\n"   // ó
         "\xD3 \xD3 1 O\n"   // Ó
         "\xF6 \xD6 2 O\n"   // ö
         "\xD6 \xD6 2 O\n"   // Ö
         "\xF5 \xD5 3 O\n"   // ő
         "\xD5 \xD5 3 O\n"   // Ő
         "\xFA \xDA 1 U\n"   // ú
         "\xDA \xDA 1 U\n"   // Ú
         "\xFC \xDC 2 U\n"   // ü
         "\xDC \xDC 2 U\n"   // Ü
         "\xFB \xDB 3 U\n"   // ű
         "\xDB \xDB 3 U\n";  // Ű
}
