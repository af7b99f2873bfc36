/*
 * Exercises QesBuf, a byte block with a cursor: construction, append and assign (also from its own
 * bytes), copy, handing the block out and back by Detach, Attach and Forget, ranged Write and
 * CopyOut, cursor moves, equality, and refusal of sizes past 32 bits. Failures go through
 * ExpectError, which takes the QesExceptBaseArg that Raised returns and compares its code,
 * arguments and source file.
 */
#include "QesUtils/QesBuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QesUtils/QesExcept.h"
#include "tests/Raised.h"

namespace {

std::string Bytes(const QesBuf& b) { return std::string(b.Data(), b.Size()); }

// Runs f, which must raise code with exactly args from the buffer's module.
template <typename F>
void ExpectError(F f, int code, const std::vector<std::string>& args) {
  const QesExceptBaseArg e = Raised<QesExceptBaseArg>(f);
  EXPECT_EQ(e.GetCode(), code);
  EXPECT_EQ(std::vector<std::string>(e.GetArgs().begin(), e.GetArgs().end()), args);
  EXPECT_EQ(e.GetPos().GetFile(), "GenModules\\QesUtils\\QesBuf");
}

TEST(QesBuf, ConstructionAndContent) {
  QesBuf empty;
  EXPECT_TRUE(empty.IsEmpty());
  // Even an empty buffer has a non-null block, so Data() can be read without a check.
  ASSERT_NE(empty.Data(), nullptr);
  EXPECT_EQ(empty.GetPos(), 0u);

  QesBuf fill0('x', 0);
  EXPECT_TRUE(fill0.IsEmpty());
  EXPECT_NE(fill0.Data(), nullptr);

  EXPECT_EQ(Bytes(QesBuf("abc", 3)), "abc");
  EXPECT_EQ(Bytes(QesBuf('z', 4)), "zzzz");
  EXPECT_TRUE(QesBuf(nullptr, 5).IsEmpty());
}

TEST(QesBuf, AppendAndAssign) {
  QesBuf b("ab", 2);
  b.SetPos(1);
  b.Append(nullptr, 3);
  b.Append("x", 0);
  EXPECT_EQ(Bytes(b), "ab");
  EXPECT_EQ(b.GetPos(), 1u) << "an empty append keeps the cursor";

  b.Append("cd", 2);
  EXPECT_EQ(Bytes(b), "abcd");
  // A non-empty append resets the cursor to 0, unlike the two empty ones above.
  EXPECT_EQ(b.GetPos(), 0u);

  // Appending the buffer to itself takes its four bytes before it grows, so the result is those
  // bytes twice.
  b.Append(b);
  EXPECT_EQ(Bytes(b), "abcdabcd");

  b.AppendFill('-', 2);
  EXPECT_EQ(Bytes(b), "abcdabcd--");

  // Assigning bytes of the buffer's own block.
  b.Assign(b.Data() + 2, 3);
  EXPECT_EQ(Bytes(b), "cda");

  b.AssignFill('q', 2);
  EXPECT_EQ(Bytes(b), "qq");
  b.Clear();
  EXPECT_TRUE(b.IsEmpty());
}

TEST(QesBuf, CopyKeepsTheCursorAndSelfAssignmentKeepsBytes) {
  QesBuf a("hello", 5);
  a.SetPos(3);
  QesBuf b(a);
  EXPECT_EQ(Bytes(b), "hello");
  EXPECT_EQ(b.GetPos(), 3u);
  QesBuf c;
  c = a;
  EXPECT_EQ(c.GetPos(), 3u);
  QesBuf& alias = a;
  a = alias;
  EXPECT_EQ(Bytes(a), "hello");
  EXPECT_EQ(a.GetPos(), 3u);
}

TEST(QesBuf, DetachAttachForget) {
  QesBuf empty;
  void* p = reinterpret_cast<void*>(1);
  unsigned n = 7;
  // Detaching an empty buffer overwrites the caller's values, 1 and 7 here, with null and 0.
  empty.Detach(&p, &n);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(n, 0u);

  QesBuf b("xyz", 3);
  b.SetPos(2);
  BYTE* bytes = nullptr;
  b.Detach(&bytes, &n);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), n), "xyz");
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.GetPos(), 0u);

  // Attach takes the detached block back; Forget then drops it without freeing, so the test frees
  // it with delete[].
  b.Attach(bytes, n);
  EXPECT_EQ(Bytes(b), "xyz");
  char* raw = b.Data();
  b.Forget();
  EXPECT_TRUE(b.IsEmpty());
  delete[] raw;
}

TEST(QesBuf, WriteRange) {
  QesBuf b('.', 4);
  EXPECT_TRUE(b.Write(2, "ab", 2, true));
  EXPECT_EQ(Bytes(b), "..ab");
  // With the last flag false an out-of-range write returns false and leaves the bytes; with it
  // true it raises code 12 with the size 4 and position 3 as arguments.
  EXPECT_FALSE(b.Write(3, "ab", 2, false));
  EXPECT_EQ(Bytes(b), "..ab");
  ExpectError([&] { b.Write(3, "ab", 2, true); }, 12, {"4", "3"});
  // pos + len would wrap round to a small number.
  EXPECT_FALSE(b.Write(2, "ab", 0xFFFFFFFFu, false));
  EXPECT_FALSE(b.Write(0xFFFFFFFFu, "ab", 2, false));
  EXPECT_TRUE(b.Write(4, "", 0, false));
}

TEST(QesBuf, CopyOutTakesTheBytesAtThePosition) {
  QesBuf b("0123456789", 10);
  struct {
    unsigned pos, len;
    bool ok;
    const char* bytes;
  } cases[] = {
      {3, 4, true, "3456"},
      {3, 0, true, "3456789"},
      {0, 0, true, "0123456789"},
      {10, 0, true, ""},
      {8, 3, false, nullptr},
      {11, 0, false, nullptr},
      {5, 0xFFFFFFFEu, false, nullptr},
  };
  // A len of 0 means up to the end: pos 3 gives "3456789" and pos 10 the empty tail; pos 8 with 3
  // bytes reaches 11, past 10, so the copy fails and out stays null.
  for (auto& c : cases) {
    void* out = nullptr;
    unsigned len = 99;
    EXPECT_EQ(b.CopyOut(&out, &len, true, c.pos, c.len, false), c.ok) << c.pos << "/" << c.len;
    if (c.ok) {
      EXPECT_EQ(len, strlen(c.bytes));
      EXPECT_EQ(std::string(static_cast<char*>(out), len), c.bytes);
    } else {
      EXPECT_EQ(out, nullptr);
    }
    delete[] static_cast<char*>(out);
  }
  void* out = nullptr;
  ExpectError([&] { b.CopyOut(&out, nullptr, false, 8, 3, true); }, 12, {"10", "8"});

  // freeOld releases the caller's previous block (ASan checks it).
  out = new char[5];
  unsigned len = 0;
  EXPECT_TRUE(b.CopyOut(&out, &len, true, 0, 2, true));
  EXPECT_EQ(std::string(static_cast<char*>(out), len), "01");
  delete[] static_cast<char*>(out);
}

TEST(QesBuf, Cursor) {
  QesBuf b("abcd", 4);
  b.SetPos(4);
  // SetPos past the size raises code 10 with the position and leaves the cursor at 4.
  ExpectError([&] { b.SetPos(5); }, 10, {"5"});
  EXPECT_EQ(b.GetPos(), 4u);

  struct {
    unsigned start;
    int offset;
    unsigned expected;
  } clamped[] = {{0, -1, 0},        {4, 1, 4}, {2, 1, 3}, {2, -2, 0}, {1, -2147483647 - 1, 0},
                 {3, 2147483647, 4}};
  // Without raising, Seek clamps to 0..size: from 1 by INT_MIN gives 0 and from 3 by INT_MAX gives
  // 4, with no overflow. With raising, a move below 0 gives code 11 and one past the end code 10.
  for (auto& c : clamped) {
    b.SetPos(c.start);
    EXPECT_EQ(b.Seek(c.offset, false), c.expected) << c.start << "+" << c.offset;
    EXPECT_EQ(b.GetPos(), c.expected);
  }
  b.SetPos(0);
  ExpectError([&] { b.Seek(-1, true); }, 11, {"-1"});
  b.SetPos(4);
  ExpectError([&] { b.Seek(1, true); }, 10, {"1"});
  EXPECT_EQ(b.GetPos(), 4u);
}

TEST(QesBuf, Equality) {
  QesBuf empty, other;
  EXPECT_TRUE(empty == other);
  // An empty buffer equals a null pointer but not a non-null one; a non-empty buffer compares its
  // bytes with those at the pointer.
  EXPECT_TRUE(empty == static_cast<const void*>(nullptr));
  EXPECT_FALSE(empty == static_cast<const void*>("x"));
  QesBuf ab("ab", 2);
  EXPECT_FALSE(ab == empty);
  EXPECT_FALSE(ab == static_cast<const void*>(nullptr));
  EXPECT_TRUE(ab == QesBuf("ab", 2));
  EXPECT_FALSE(ab == QesBuf("abc", 3));
  EXPECT_FALSE(ab == QesBuf("ax", 2));
  EXPECT_TRUE(ab == static_cast<const void*>("ab"));
  EXPECT_TRUE(ab != static_cast<const void*>("aX"));
}

TEST(QesBuf, SizesBeyond32BitsAreRefusedAndKeepTheContent) {
  QesBuf b("ab", 2);
  // A size that would pass 32 bits raises std::bad_alloc before anything changes, so the two bytes
  // stay.
  EXPECT_THROW(b.AppendFill('x', 0xFFFFFFFFu), std::bad_alloc);
  EXPECT_EQ(Bytes(b), "ab");
  EXPECT_THROW(b.Append("x", 0xFFFFFFFFu), std::bad_alloc);
  EXPECT_EQ(Bytes(b), "ab");
}

}  // namespace
