/*
 * Tests a collation table that is either empty, comparing plain bytes, or loaded from text lines
 * whose blank-separated columns give a character, its output character, a weight and up to two
 * sort characters, plus an optional ignorecase line. The cases check how lines are parsed and
 * overridden, how Compare, CompareText and CompareChar order bytes through primary keys, weights
 * and two-character expansions, how SortKey builds byte-ordered keys, and that copies, ReadLine
 * and ToUpperAccented behave as the collation expects.
 */
#include "QesCliStl/CountryTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Casts a literal to the unsigned byte pointer the compare methods take, so bytes such as 0xE1
// stay above 0x7F rather than turning negative.
const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// CompareText returns differences such as 2 or 's', not only a sign, so results are folded to -1,
// 0 or 1; for example Sign(-115) is -1.
int Sign(int v) { return (v > 0) - (v < 0); }

// Passes the explicit size so that embedded NUL bytes reach Load, and returns the table by value,
// which the deep copies checked in CopiesAreDeep keep valid.
CountryTable Loaded(const std::string& text) {
  CountryTable t;
  t.Load(text.data(), unsigned(text.size()));
  return t;
}

// With nothing loaded, 'A' (65) sorts before 'a' (97), a length of 2 never reaches X and Y, a
// length of 10 stops at the shared NUL, and a length of -1 still finds the difference.
TEST(CountryTableTest, WithoutTableComparesBytes) {
  CountryTable t;
  EXPECT_FALSE(t.IsLoaded());
  EXPECT_LT(t.Compare(U("ABC"), U("abc"), 3), 0);
  EXPECT_EQ(t.Compare(U("abX"), U("abY"), 2), 0);
  EXPECT_EQ(t.Compare(U("ab"), U("ab"), 10), 0);
  EXPECT_GT(t.Compare(U("abd"), U("abc"), -1), 0);
  EXPECT_EQ(t.NextChar(255), 0);
  EXPECT_EQ(t.NextChar('a'), 'b');
  EXPECT_STREQ(t.GetText(), "");
}

TEST(CountryTableTest, LineColumnsMakeTheEntry) {
  // x, blank, y, blank, 5: output 'y', weight 5, no sort characters.
  CountryTable t = Loaded("x y 5");
  EXPECT_EQ(t.OutChar('x'), 'y');
  EXPECT_EQ(t.SubSort('x'), 5);
  EXPECT_EQ(t.PrimaryKey('x'), 'x');
  EXPECT_EQ(t.ExpandChar('x'), 0);
  // Column 7 counts only with a column 6.
  const char lines[] = "q Q 2 ST\nr R 3 \0Z\n";
  // Only the literal's final NUL is dropped, so the embedded "\0Z" stays: 'Z' sits in column 7
  // after an empty column 6 and is ignored.
  CountryTable e = Loaded(std::string(lines, sizeof lines - 1));
  EXPECT_EQ(e.PrimaryKey('q'), 'S');
  EXPECT_EQ(e.ExpandChar('q'), 'T');
  EXPECT_EQ(e.PrimaryKey('r'), 'r');
  EXPECT_EQ(e.ExpandChar('r'), 0);
  // A later line for the same character replaces the earlier one.
  CountryTable later = Loaded("a A 1 B\r\n\r\na A 2 C");
  EXPECT_EQ(later.PrimaryKey('a'), 'C');
  EXPECT_EQ(later.SubSort('a'), 2);
  EXPECT_STREQ(later.GetText(), "a A 1 B\r\n\r\na A 2 C");
  // The 18 bytes are "a A 1 B" (7), "\r\n\r\n" (4) and "a A 2 C" (7), so the stored text keeps
  // every byte, blank line included.
  EXPECT_EQ(later.GetTextLength(), 18u);
}

// Each text ends before the weight column, so 'k' is left with weight 0.
TEST(CountryTableTest, ShortLineHasWeightZero) {
  for (const char* text : {"k", "k K", "k K ", "\r\nk"}) {
    CountryTable t = Loaded(text);
    EXPECT_EQ(t.SubSort('k'), 0) << text;
  }
}

// The empty first line before "b B 1 A" does not stop that line from loading, and character 0
// keeps 0 as its primary key.
TEST(CountryTableTest, LeadingLineEndSetsCharacterZero) {
  CountryTable t = Loaded("\r\nb B 1 A");
  EXPECT_EQ(t.PrimaryKey(0), 0);
  EXPECT_EQ(t.PrimaryKey('b'), 'A');
  EXPECT_EQ(t.SubSort('b'), 1);
}

// "# no letters" is only an entry for '#', so case still counts and 'a' sorts after 'A'; under
// ignorecase, NextChar('a') gives the upper-case successor 'B'.
TEST(CountryTableTest, CaseWithAndWithoutIgnoreCase) {
  CountryTable plain = Loaded("# no letters\n");
  EXPECT_GT(plain.Compare(U("abc"), U("ABC"), 3), 0);
  CountryTable ignore = Loaded("ignorecase\n");
  EXPECT_EQ(ignore.Compare(U("abc"), U("ABC"), 3), 0);
  EXPECT_EQ(ignore.NextChar('a'), 'B');
  // ignorecase overrides the letters' own lines; the key word is case-sensitive.
  CountryTable over = Loaded("a A 0 Z\nignorecase and more\n");
  EXPECT_EQ(over.PrimaryKey('a'), 'A');
  CountryTable upper = Loaded("IGNORECASE\n");
  EXPECT_NE(upper.Compare(U("a"), U("A"), 1), 0);
}

TEST(CountryTableTest, CompareTextEdgeCases) {
  // Each case bounds the comparison by length and checks only the sign; a text that ends at its
  // NUL sorts before one that goes on.
  CountryTable t = Loaded("ignorecase\n");
  struct Case {
    const char* lhs;
    const char* rhs;
    int length;
    int sign;
  } cases[] = {
      {"ab", "abc", 5, -1}, {"ab", "abc", 2, 0},  {"abc", "ab", 5, 1}, {"", "", 3, 0},
      {"abd", "abc", 3, 1}, {"abd", "ABC", 2, 0}, {"x", "", 1, 1},     {"", "x", 1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Sign(t.CompareText(U(c.lhs), U(c.rhs), c.length)), c.sign)
        << c.lhs << "/" << c.rhs << "/" << c.length;
  // When the shorter text runs out, the result is exactly -1 rather than a byte difference.
  EXPECT_EQ(t.CompareText(U("ab"), U("abc"), 5), -1);
}

TEST(CountryTableTest, ExpansionComparesAsTwoCharacters) {
  // '#' sorts as "ss"; '$' too but with weight 2; 's' has weight 0.
  CountryTable t = Loaded("# # 0 ss\n$ $ 2 ss\n");
  EXPECT_EQ(t.CompareText(U("#"), U("ss"), 5), 0);
  EXPECT_EQ(t.CompareText(U("ss"), U("#"), 5), 0);
  // The sort characters match, so the weights decide: 2 for '$' minus 0 for 's' gives 2.
  EXPECT_EQ(t.CompareText(U("$"), U("ss"), 5), 2);
  EXPECT_EQ(t.CompareText(U("ss"), U("$"), 5), -2);
  EXPECT_EQ(t.CompareText(U("#a"), U("ssa"), 5), 0);
  EXPECT_LT(t.CompareText(U("#"), U("st"), 5), 0);
  // Both expand: equal second characters end the position's comparison.
  EXPECT_EQ(t.CompareText(U("#"), U("$"), 5), 0);
  // The other text ends where the second sort character needs a partner.
  EXPECT_EQ(t.CompareText(U("#"), U("s"), 5), 's');
  // The mirror case gives -'s', that is -115.
  EXPECT_EQ(t.CompareText(U("s"), U("#"), 5), -'s');
  // Even when the terminator's own entry sorts as that partner, the
  // comparison stops at the terminator.
  const char zero[] = "\0 x 0 s\n# # 0 ss\n";
  // The leading NUL is kept, so the first line is the entry for character 0, which sorts as 's'.
  CountryTable z = Loaded(std::string(zero, sizeof zero - 1));
  // Here the result is 1, not 0 and not 's', because the comparison stops at the terminator.
  EXPECT_EQ(z.CompareText(U("#"), U("s"), 5), 1);
  EXPECT_EQ(z.CompareText(U("s"), U("#"), 5), -1);
}

TEST(CountryTableTest, CompareChar) {
  CountryTable t = Loaded("# # 0 ss\n$ $ 2 st\n\xE1 \xC1 1 A\n");
  EXPECT_EQ(t.CompareChar('a', 'a'), 0);
  EXPECT_LT(t.CompareChar('a', 'b'), 0);
  EXPECT_EQ(t.CompareChar('#', 's'), 0);  // 's' - 's', then weights 0 - 0
  EXPECT_EQ(t.CompareChar('$', 's'), 't' - 's');
  EXPECT_EQ(t.CompareChar('s', '$'), 's' - 't');
  EXPECT_EQ(t.CompareChar('#', '$'), 's' - 't');
  // 0xE1 has 'A' as its primary key, the same as 'A', so the weight decides: 1 against 'A''s 0.
  EXPECT_EQ(t.CompareChar(0xE1, 'A'), 1);
}

// The default text makes case count for nothing and places each accented vowel between its base
// letter and the next letter.
TEST(CountryTableTest, DefaultHungarianTable) {
  const std::string text = DefaultCountryTableText();
  CountryTable t = Loaded(text);
  // Case is ignored; each accented vowel sorts right after its base letter.
  EXPECT_EQ(t.Compare(U("alma"), U("ALMA"), 4), 0);
  EXPECT_EQ(t.Compare(U("\xE1lom"), U("\xC1LOM"), 4), 0);  // álom / ÁLOM
  EXPECT_GT(t.Compare(U("\xE1"), U("a"), 1), 0);
  EXPECT_LT(t.Compare(U("\xE1"), U("b"), 1), 0);
  EXPECT_LT(t.Compare(U("o"), U("\xF3"), 1), 0);     // o < ó
  EXPECT_LT(t.Compare(U("\xF3"), U("\xF6"), 1), 0);  // ó < ö
  EXPECT_LT(t.Compare(U("\xF6"), U("\xF5"), 1), 0);  // ö < ő
  EXPECT_LT(t.Compare(U("\xF5"), U("p"), 1), 0);     // ő < p
  EXPECT_LT(t.Compare(U("\xFA"), U("\xFC"), 1), 0);  // ú < ü
  EXPECT_LT(t.Compare(U("\xFC"), U("\xFB"), 1), 0);  // ü < ű
  EXPECT_EQ(t.Compare(U("\xFB"), U("\xDB"), 1), 0);  // ű = Ű
  EXPECT_EQ(t.PrimaryKey(0xE9), 'E');
  EXPECT_EQ(t.PrimaryKey('z'), 'Z');
}

TEST(CountryTableTest, SortKeyOrdersAsBytes) {
  CountryTable t = Loaded(DefaultCountryTableText());
  auto key = [&](const char* s) { return t.SortKey(U(s), std::strlen(s)); };
  EXPECT_EQ(key("Ab"), key("aB"));
  // The key of "ab" is six bytes: the primary keys "AB" followed by four zero bytes, so comparing
  // keys as strings matches the collation.
  EXPECT_EQ(key("ab"), std::string("AB\0\0\0\0", 6));
  EXPECT_LT(key("a"), key("ab"));
  EXPECT_LT(key("ab"), key("\xE1"
                           "b"));
  EXPECT_LT(key("\xE1"
                "b"),
            key("ac"));
  EXPECT_LT(key("\xF6t"), key("\xF5t"));
  // The length limit and a NUL both end the text.
  EXPECT_EQ(t.SortKey(U("abc"), 2), key("ab"));
  CountryTable none;
  // Without a table the letters keep their case, but the key has the same six-byte shape.
  EXPECT_EQ(none.SortKey(U("ab"), 2), std::string("ab\0\0\0\0", 6));
}

// Reloading a with empty text leaves its copies b and c unchanged, and assigning an empty table
// clears c's loaded state and text.
TEST(CountryTableTest, CopiesAreDeep) {
  CountryTable a = Loaded("ignorecase\n");
  CountryTable b(a);
  CountryTable c;
  c = a;
  a.Load("", 0);
  EXPECT_EQ(b.Compare(U("a"), U("A"), 1), 0);
  EXPECT_EQ(c.Compare(U("a"), U("A"), 1), 0);
  EXPECT_STREQ(c.GetText(), "ignorecase\n");
  EXPECT_NE(a.Compare(U("a"), U("A"), 1), 0);
  CountryTable empty;
  c = empty;
  EXPECT_FALSE(c.IsLoaded());
  EXPECT_STREQ(c.GetText(), "");
  // Loading its own text keeps it.
  b.Load(b.GetText(), b.GetTextLength());
  EXPECT_STREQ(b.GetText(), "ignorecase\n");
}

// A 300-byte line is cut to 255 characters, and pos moves to 304: past all 300 x's and the four
// line-end bytes "\r\n\n\r", so the next call reads "next".
TEST(CountryTableTest, ReadLineCutsAndSkipsLineEnds) {
  std::string text(300, 'x');
  text += "\r\n\n\rnext";
  char line[CountryTable::kLineBuffer];
  unsigned pos = 0;
  EXPECT_EQ(CountryTable::ReadLine(text.data(), unsigned(text.size()), pos, line), 255u);
  EXPECT_EQ(std::strlen(line), 255u);
  EXPECT_EQ(pos, 304u);
  EXPECT_EQ(CountryTable::ReadLine(text.data(), unsigned(text.size()), pos, line), 4u);
  EXPECT_STREQ(line, "next");
  EXPECT_EQ(pos, unsigned(text.size()));
}

// á becomes A, é E, ő O, ű U, and Ü U, while the other non-letter bytes, including 0x8A and 0xF0,
// stay as they are.
TEST(CountryTableTest, ToUpperAccentedChangesOnlyLettersAndAccentedVowels) {
  char text[] = "a\xE1 b\xE9-z\xF5\xFB\xDC!1\x8A\xF0";
  CountryTable::ToUpperAccented(text);
  EXPECT_STREQ(text, "AA BE-ZOUU!1\x8A\xF0");
}

}  // namespace
