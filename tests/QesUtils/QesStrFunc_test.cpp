/*
 * Exercises the QesStrFunc helpers through gtest: formatting, splitting with upper-casing and
 * wrapping, comparison, counting, ASCII-only case changes, word, text and character-class
 * searches, trimming, replacing, tab expansion and wildcard matching. Most functions take a start
 * and a length, where kToEnd means the rest of the text. A start past the end raises
 * QesExceptBaseArg with code 10. The local helpers copy a StrVector into a std::vector, so a whole
 * result is compared, and printed on failure, in one EXPECT_EQ.
 */
#include "QesUtils/QesStrFunc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QesUtils/QesExcept.h"
#include "QesUtils/StrVector.h"
#include "tests/Raised.h"

namespace {

std::vector<std::string> Pieces(const StrVector& v) {
  return std::vector<std::string>(v.begin(), v.end());
}

// Calls the char-separator overload of Split into a fresh vector; SplitStr below does the same
// with a string separator, so both overloads are held to the same expectations.
std::vector<std::string> SplitChar(const std::string& s, char sep, bool upper = false,
                                   unsigned maxLen = 0) {
  StrVector out;
  Split(s, out, sep, upper, maxLen);
  return Pieces(out);
}

std::vector<std::string> SplitStr(const std::string& s, const std::string& sep, bool upper = false,
                                  unsigned maxLen = 0) {
  StrVector out;
  Split(s, out, sep, upper, maxLen);
  return Pieces(out);
}

typedef std::vector<std::string> V;

TEST(StrFuncTest, FormatGrowsPastOneBlock) {
  EXPECT_EQ(Format("%d-%s", 12, "ab"), "12-ab");
  EXPECT_EQ(Format(std::string("pre:"), "%03d", 7), "pre:007");
  EXPECT_EQ(Format("%s", "abc"), "abc");  // a plain text is the format, never a prefix
  // Lengths on both sides of 1000, and well past it, check that a long result comes back whole and
  // is never cut.
  for (size_t len : {998u, 999u, 1000u, 2500u}) {
    const std::string big(len, 'x');
    EXPECT_EQ(Format("%s", big.c_str()), big) << len;
  }
}

TEST(StrFuncTest, SplitPieces) {
  // A leading or trailing separator yields an empty piece, while a '\0' or empty separator leaves
  // the text in one piece.
  EXPECT_EQ(SplitChar("a,b,", ','), (V{"a", "b", ""}));
  EXPECT_EQ(SplitChar(",a", ','), (V{"", "a"}));
  EXPECT_EQ(SplitChar("a,b", '\0'), (V{"a,b"}));
  EXPECT_EQ(SplitStr("a,b", ""), (V{"a,b"}));
  EXPECT_EQ(SplitStr("a::b::c", "::"), (V{"a", "b", "c"}));
  EXPECT_EQ(SplitChar("ab,c", ',', true), (V{"AB", "C"}));
  StrVector out;
  out.Add("kept");
  // An empty input adds nothing and returns false; Split appends, so "kept" stays ahead of the new
  // pieces.
  EXPECT_FALSE(Split("", out, ','));
  EXPECT_EQ(Pieces(out), (V{"kept"}));
  EXPECT_TRUE(Split("x", out, ','));
  EXPECT_EQ(Pieces(out), (V{"kept", "x"}));
}

TEST(StrFuncTest, SplitWraps) {
  // The blank at 4 plus the slack (2, or 3) is below 10: a hard cut.
  EXPECT_EQ(SplitChar("abcd efghijklmnop", ',', false, 10), (V{"abcd efghi", "jklmnop"}));
  EXPECT_EQ(SplitStr("abcd efghijklmnop", ",", false, 10), (V{"abcd efghi", "jklmnop"}));
  // A blank near the limit takes the cut, and one blank is dropped there.
  EXPECT_EQ(SplitChar("abcdefghi jklmn", ',', false, 10), (V{"abcdefghi", "jklmn"}));
  // Only blanks behind the cut.
  EXPECT_EQ(SplitStr("abcdefghij   ", ",", false, 10), (V{"abcdefghij", ""}));
  // Unlike the string overload at 129, the char overload keeps the two blanks left after the one
  // dropped at the cut.
  EXPECT_EQ(SplitChar("abcdefghij   ", ',', false, 10), (V{"abcdefghij", "  "}));
  // Wrapping and separating combine: the 22-letter run is cut after 10 and 20 letters, leaving
  // "UV", and the ',' then starts "X".
  EXPECT_EQ(SplitChar("abcdefghijklmnopqrstuv,x", ',', true, 10),
            (V{"ABCDEFGHIJ", "KLMNOPQRST", "UV", "X"}));
}

TEST(StrFuncTest, SplitByClassRuns) {
  StrVector out;
  out.Add("old");
  // Each maximal run of digits becomes one piece, and with the last argument true the earlier
  // "old" entry is no longer in the result.
  SplitByClass("ab12cd345e6", out, kClassDigit, 0, kToEnd, nullptr, true);
  EXPECT_EQ(Pieces(out), (V{"12", "345", "6"}));
  out.clear();
  SplitByClass("ab12cd345e6", out, kClassDigit, 0, 7);  // the run at 6 is cut at 7
  EXPECT_EQ(Pieces(out), (V{"12", "3"}));
}

TEST(StrFuncTest, CompareEmptyAndCase) {
  EXPECT_EQ(Compare("", "", false), 0);
  // Against an empty string the result is exactly -1 or 1, not just a sign.
  EXPECT_EQ(Compare("", "a", false), -1);
  EXPECT_EQ(Compare("a", "", false), 1);
  EXPECT_LT(Compare("abc", "abd", false), 0);
  EXPECT_EQ(Compare("abc", "ABC", true), 0);
  EXPECT_NE(Compare("abc", "ABC", false), 0);
  const std::locale classic = std::locale::classic();
  EXPECT_EQ(Compare("abc", "ABC", &classic, true), 0);
  EXPECT_LT(Compare("abc", "abd", &classic, false), 0);
  // No locale: the default one collates rather than a crash.
  EXPECT_LT(Compare("abc", "abd", static_cast<const std::locale*>(nullptr), false), 0);
  EXPECT_EQ(Compare("", "x", static_cast<const std::locale*>(nullptr), false), -1);
}

TEST(StrFuncTest, Counting) {
  EXPECT_EQ(CountChar("banana", 'a'), 3);
  EXPECT_EQ(CountChar("banana", '\0'), 0);
  // Occurrences do not overlap, so "aaaa" holds "aa" twice, not three times; an empty needle, like
  // '\0' above, counts 0.
  EXPECT_EQ(CountString("aaaa", "aa"), 2);
  EXPECT_EQ(CountString("aaaa", ""), 0);
  // Each character found in the set counts once: two 'n's and one 'b' make 3.
  EXPECT_EQ(CountAnyOf("banana", "nb"), 3);
  EXPECT_EQ(CountAnyOf("banana", ""), 0);
}

TEST(StrFuncTest, CaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(ToUpper("abc xyz áé"), "ABC XYZ áé");
  EXPECT_EQ(ToLower("ABC ÁÉ"), "abc ÁÉ");
  // The arguments are start and length: (2,2) changes "cd", a length past the end is cut to it,
  // and a start equal to the size changes nothing.
  EXPECT_EQ(ToUpper("abcdef", 2, 2), "abCDef");
  EXPECT_EQ(ToUpper("abcdef", 4, 100), "abcdEF");
  EXPECT_EQ(ToUpper("abc", 3), "abc");
  const std::locale classic = std::locale::classic();
  EXPECT_EQ(ToUpper("abc", &classic, 1), "aBC");
  char text[] = "hello";
  // The in-place versions change the buffer and return it, so the lowercase call at 179 starts
  // from "hELLo"; a null pointer comes back null.
  EXPECT_STREQ(ToUpperInPlace(text, 1, 3), "hELLo");
  EXPECT_STREQ(ToLowerInPlace(text), "hello");
  EXPECT_EQ(ToUpperInPlace(nullptr), nullptr);
}

TEST(StrFuncTest, FindWordSkipsEmbeddedOccurrences) {
  // Only a whole word matches: "subcat" is passed over for the "cat" at 7, and "cats" fails
  // because a letter follows.
  EXPECT_EQ(FindWord("subcat cat", "cat"), 7);
  EXPECT_EQ(RFindWord("cat dog bobcat", "cat"), 0);
  EXPECT_EQ(FindWord("bobcat cats", "cat"), -1);
  EXPECT_EQ(RFindWord("bobcat cats", "cat"), -1);
  EXPECT_EQ(FindWord("cat", ""), -1);
  EXPECT_EQ(FindWord("cat x cat", "cat", 1), 6);
  EXPECT_EQ(FindWord("x cat", "cat", 0, 2), -1);  // starts behind the range
  EXPECT_EQ(FindWord("x cat", "cat", 0, 3), 2);   // may end behind it
  // Backward, the match must start before the position: from 5 only the "cat" at 0 fits; with
  // length 3 counted back from the end, the one at 6 is found.
  EXPECT_EQ(RFindWord("cat x cat", "cat", 5), 0);
  EXPECT_EQ(RFindWord("cat x cat", "cat", kToEnd, 3), 6);
}

TEST(StrFuncTest, FindWordIgnoringCase) {
  EXPECT_EQ(FindWord("the CAT sat", "cat", 0, kToEnd, true), 4);
  // The range starts inside "bobcat": its start counts as a word start.
  EXPECT_EQ(FindWord("bobcat", "CAT", 3, kToEnd, true), 3);
  EXPECT_EQ(FindWord("bobcat", "CAT", 0, kToEnd, true), -1);
  // The case-insensitive backward search passes over "bobcat" and returns the leading "Cat" at 0.
  EXPECT_EQ(RFindWord("Cat bobcat", "cAT", kToEnd, kToEnd, true), 0);
}

TEST(StrFuncTest, FindTextInsideRange) {
  EXPECT_EQ(FindText("abcabc", "bc", 2), 4);
  EXPECT_EQ(FindText("abcabc", "bc", 2, 3), -1);  // would end behind the range
  EXPECT_EQ(FindText("abcABC", "abc", 1, kToEnd, true), 3);
  EXPECT_EQ(RFindText("abcabc", "bc"), 4);
  // A backward match must end by the position: from 5 the "bc" at 4 would end at 6, so the one at
  // 1 is returned. At 210 the range 4..6 misses the "ab" starting at 3.
  EXPECT_EQ(RFindText("abcabc", "bc", 5), 1);
  EXPECT_EQ(RFindText("abcabc", "ab", 6, 2), -1);
  EXPECT_EQ(RFindText("xABCx", "abc", kToEnd, kToEnd, true), 1);
}

TEST(StrFuncTest, FindClass) {
  EXPECT_EQ(FindClass("abc123", kClassDigit, 0, 3), 3);  // the range's end, not -1
  EXPECT_EQ(FindClass("abcdef", kClassDigit), -1);
  int run = 0;
  // With the sixth argument true the search looks for members of the class, and run gets the run's
  // length: five digits from 2. With false at 220 it looks for a non-member, the 'x' at 3, with a
  // run of 1.
  EXPECT_EQ(FindClass("ab12345c", kClassDigit, 0, kToEnd, nullptr, true, &run), 2);
  EXPECT_EQ(run, 5);
  EXPECT_EQ(FindClass("   x ", kClassSpace, 0, kToEnd, nullptr, false, &run), 3);
  EXPECT_EQ(run, 1);
  // A character in any listed class counts: ".1" is a run of 2 from 2; searching "1.ab" for
  // non-members finds 'a' at 2.
  EXPECT_EQ(FindOfClasses({kClassDigit, kClassPunct}, "ab.1", 0, kToEnd, nullptr, true, &run), 2);
  EXPECT_EQ(run, 2);
  EXPECT_EQ(FindOfClasses({kClassDigit, kClassPunct}, "1.ab", 0, kToEnd, nullptr, false), 2);
}

TEST(StrFuncTest, ClassTests) {
  EXPECT_TRUE(IsDigits("0123"));
  EXPECT_FALSE(IsDigits("01a3"));
  // An empty text is not digits, yet IsAllOfClasses holds for it at 235, and an empty class list
  // admits no character at 236.
  EXPECT_FALSE(IsDigits(""));
  EXPECT_TRUE(IsDigits("ab12", 2));
  EXPECT_TRUE(IsPuncts("+-."));
  EXPECT_TRUE(IsSpaces(" \t\r\n"));
  EXPECT_TRUE(IsAllOfClasses({kClassDigit, kClassAlpha}, "a1b2"));
  EXPECT_TRUE(IsAllOfClasses({kClassDigit}, ""));
  EXPECT_FALSE(IsAllOfClasses({}, "a"));
  EXPECT_TRUE(IsAllOfClass(kClassXdigit, "09afAF"));
  EXPECT_FALSE(IsAllOfClass(kClassAlpha, "é"));  // the classic classifiers know only ASCII letters
  const std::locale classic = std::locale::classic();
  // Class bits may be combined, with or without a locale.
  EXPECT_TRUE(IsAllOfClass(kClassDigit | kClassSpace, "1 2", 0, kToEnd, &classic));
  EXPECT_TRUE(IsAllOfClass(kClassDigit | kClassSpace, "1 2"));
  // Each listed mask has a classifier, but 3 gets null, so not every combination of bits is
  // served.
  for (int mask : {1, 2, 4, 8, 16, 32, 64, 96, 128, 224, 256})
    EXPECT_NE(GetClassifier(mask), nullptr);
  EXPECT_EQ(GetClassifier(3), nullptr);
  EXPECT_TRUE(IsOfClass(kClassAlnum, 'a'));
  EXPECT_TRUE(IsOfClass(kClassGraph, '!'));
  EXPECT_FALSE(IsOfClass(kClassGraph, ' '));
}

TEST(StrFuncTest, Trims) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {TrimLeft("xxabxx", 'x'), "abxx"},
      {TrimRight("xxabxx", 'x'), "xxab"},
      {Trim("xxabxx", 'x'), "ab"},
      {Trim("xxxx", 'x'), ""},
      {TrimLeftAny("abcXcba", "cab"), "Xcba"},
      {TrimRightAny("abcXcba", "cab"), "abcX"},
      {TrimAny("abcXcba", "abc"), "X"},
      {TrimLeftAny("abab", "ab"), ""},
      {TrimRightAny("abab", "ab"), ""},
      {TrimLeftAny("ab", ""), "ab"},
      {TrimStrLeft("ababxab", "ab"), "xab"},
      {TrimStrRight("ababxabab", "ab"), "ababx"},
      {TrimStr("abxab", "ab"), "x"},
      {TrimStr("abxab", ""), "abxab"},
      {TrimStrLeft("abxab", ""), "abxab"},
      {TrimStrRight("abxab", ""), "abxab"},
      {TrimStrRight("aaa", "aa"), "a"},
  };
  // The Any variants strip any character of the set, repeatedly; the Str variants strip whole
  // copies, so "ababxabab" loses both trailing "ab", "aaa" keeps "a", and an empty set or string
  // changes nothing.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(StrFuncTest, ReplaceInRange) {
  EXPECT_EQ(Replace("aXbXc", "X", "--"), "a--b--c");
  EXPECT_EQ(Replace("XXaX", "X", "Y", 0, 2), "YYaX");  // the one behind the range stays
  EXPECT_EQ(Replace("aXa", "X", "XX"), "aXXa");        // the replacement is not searched again
  EXPECT_EQ(Replace("abc", "", "x"), "abc");
  EXPECT_EQ(Replace("abc", "b", "b"), "abc");
  EXPECT_EQ(Replace("abcbc", "bc", "", 1, 3), "abc");  // the second lies partly outside
  // From 2 only the second "bc" is replaced; the text before the start is kept.
  EXPECT_EQ(Replace("bcbc", "bc", "X", 2), "bcX");
}

TEST(StrFuncTest, RemoveAnyKeepsTextAroundTheRange) {
  EXPECT_EQ(RemoveAny("a-b-c", "-"), "abc");
  // The range (1,3) covers "-b-", so both of its dashes go and the last one stays.
  EXPECT_EQ(RemoveAny("a-b-c-d", "-", 1, 3), "abc-d");
  EXPECT_EQ(RemoveAny("a-b", ""), "a-b");
}

TEST(StrFuncTest, ExpandTabs) {
  // A tab fills to the next multiple of the width: from column 1 to 4 takes three blanks, and from
  // column 4 a full four.
  EXPECT_EQ(ExpandTabs("a\tb", 4, "\n"), "a   b");
  EXPECT_EQ(ExpandTabs("abcd\tb", 4, "\n"), "abcd    b");
  EXPECT_EQ(ExpandTabs("\tx", 4, "\n"), "    x");
  // The column restarts after each "\r\n", so "x\ty" gets three blanks, as at the line start.
  EXPECT_EQ(ExpandTabs("ab\tc\r\nx\ty\r\n", 4, "\r\n"), "ab  c\r\nx   y\r\n");
  // A width below 1 has no next stop: the text stays as it is.
  EXPECT_EQ(ExpandTabs("a\tb", 0, "\n"), "a\tb");
  EXPECT_EQ(ExpandTabs("a\tb", -3, "\n"), "a\tb");
  EXPECT_EQ(ExpandTabs("a\tb\nc\td", 2, ""), "a b\nc d");
}

TEST(StrFuncTest, Wildcards) {
  struct Case {
    const char* pattern;
    const char* text;
    bool want;
  } cases[] = {
      {"", "", true},           {"", "a", false},           {"*", "", true},
      {"*", "abc", true},       {"?", "", false},           {"?", "a", true},
      {"a?c", "abc", true},     {"a?c", "abbc", false},     {"*bc", "bcxbc", true},
      {"a*b*c", "axbxc", true}, {"a*b*c", "axbxcx", false}, {"*a?c", "xaxabc", true},
      {"*ab", "aab", true},     {"a*", "a", true},          {"a**", "a", true},
      {"ab", "Ab", false},      {"*?", "", false},          {"*x*y", "xxay", true},
  };
  // '?' needs exactly one character, '*' any run including none, case counts, and the whole text
  // must match; "*bc" against "bcxbc" has to reach the last "bc".
  for (const Case& c : cases)
    EXPECT_EQ(MatchWildcard(c.pattern, c.text), c.want) << c.pattern << " ~ " << c.text;
  // MatchLike uses '_' and '%' in place of '?' and '*'. WildcardMatch at 321 takes both wildcards
  // as arguments, and a null pattern matches the empty text.
  EXPECT_TRUE(MatchLike("a_c%", "abcdef"));
  EXPECT_FALSE(MatchLike("a_c", "abcdef"));
  EXPECT_TRUE(MatchLike("%", ""));
  EXPECT_FALSE(MatchLike("a*", "ab"));  // '*' is a literal here
  EXPECT_TRUE(WildcardMatch(nullptr, "", '?', '*'));
}

TEST(StrFuncTest, StartBeyondTheTextRaisesCode10) {
  {
    // The caught exception has code 10, no position, and as arguments the text, a label, the start
    // 4 and the size 3.
    const QesExceptBaseArg e = Raised<QesExceptBaseArg>([&] { ToUpper("abc", 4); });
    EXPECT_EQ(e.GetCode(), 10);
    EXPECT_TRUE(e.GetPos().IsEmpty());
    EXPECT_EQ(Pieces(e.GetArgs()), (V{"abc", "\r\npos, size: ", "4", "3"}));
  }
  unsigned pos = 9, len = kToEnd;
  // Start 9 on "abc" and start 3 on "ab" both throw, and the search and replace functions check
  // their ranges the same way.
  EXPECT_THROW(CheckRangeBack(std::string("abc"), pos, len), QesExceptBaseArg);
  EXPECT_THROW(CheckRange("ab", 3, len), QesExceptBaseArg);
  EXPECT_THROW(FindWord("ab", "a", 3), QesExceptBaseArg);
  EXPECT_THROW(Replace("ab", "a", "b", 3), QesExceptBaseArg);
}

TEST(StrFuncTest, RangeRules) {
  unsigned len = kToEnd;
  // The length is cut to what lies after the start: 6 - 2 = 4; a start equal to the size is
  // allowed and gives 0.
  CheckRange(std::string("abcdef"), 2, len);
  EXPECT_EQ(len, 4u);
  len = 99;
  CheckRange("abcdef", 6, len);
  EXPECT_EQ(len, 0u);
  unsigned pos = kToEnd;
  len = kToEnd;
  // A kToEnd position becomes the size and the length is capped at it: 6 and 6; from 3, a length
  // of 9 becomes 3.
  CheckRangeBack(std::string("abcdef"), pos, len);
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(len, 6u);
  pos = 3;
  len = 9;
  CheckRangeBack("abcdef", pos, len);
  EXPECT_EQ(len, 3u);
}

TEST(StrFuncTest, CheckIteratorsNamesTheFailedTest) {
  const std::string s = "abcd";
  const char* b = s.data();
  const char* e = s.data() + s.size();
  // Iterators within the string make CheckIterators return the end iterator.
  EXPECT_EQ(CheckIterators(s, b, e), e);
  struct Case {
    const char* first;
    const char* last;
    int code;
    const char* arg;
  } cases[] = {
      {b - 1, e, 11, "startIt < target.begin()"},
      {e + 1, e + 1, 10, "startIt > target.end()"},
      {b, e + 1, 10, "endIt > target.end()"},
      {b + 2, b + 1, 10, "endIt < startIt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.arg);
    const QesExceptBaseArg ex =
        Raised<QesExceptBaseArg>([&] { CheckIterators(s, c.first, c.last); });
    EXPECT_EQ(ex.GetCode(), c.code);
    EXPECT_EQ(Pieces(ex.GetArgs()), (V{c.arg}));
  }
}

}  // namespace
