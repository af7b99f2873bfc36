// The tests' scratch directory: one that cannot be made fails the test that
// wanted it, rather than leave it to write below the root of the file system.

#include "tests/Platform/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(TempDirTest, ADirectoryThatCannotBeMadeEndsTheTest) {
  TempDir t;
  // Nothing can be made below a plain file, whoever asks.
  const std::string file = t.Write("file", "x");
  EXPECT_THROW(TempDir below(file), std::runtime_error);
  EXPECT_THROW(WorkDir below(file), std::runtime_error);

  TempDir optional(file, TempDir::kMayFail);
  EXPECT_TRUE(optional.Path().empty());
  EXPECT_THROW(optional / "x", std::logic_error);
  EXPECT_THROW(optional.Write("x", "y"), std::logic_error);
  EXPECT_THROW(optional.Mkdir("x"), std::logic_error);
}

TEST(TempDirTest, ADirectoryThatCanBeMadeIsThere) {
  std::string path;
  {
    TempDir t(TempDir::DefaultBase(), TempDir::kMayFail);
    path = t.Path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path + "/x", t / "x");
    EXPECT_TRUE(TempDir::Exists(t.Mkdir("a/b")));
  }
  EXPECT_FALSE(TempDir::Exists(path));
}

}  // namespace
