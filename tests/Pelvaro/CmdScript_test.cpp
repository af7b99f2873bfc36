/*
 * Tests how CmdScript loads and tokenizes script files, using only its public calls. Read writes a
 * byte string to a fresh file, loads it without a key and walks every line with NextCommand and
 * NextToken, so each table case only states the tokens expected per line. The other tests cover
 * what refuses to load, that a failed Load drops the earlier script, token access by index, line
 * positions through SetLine and GetLine, and scripts encoded with a DataCoder key. One test forks
 * a child so that a load blocking on a FIFO cannot hang the suite.
 */
#include "Utils/Pelvaro/CmdScript.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QesCoders/DataCoder.h"
#include "tests/Platform/TempDir.h"

namespace {

using Tokens = std::vector<std::string>;

class CmdScriptTest : public ::testing::Test {
 protected:
  // Every helper builds its file names under dir_, so an empty path ends the test here.
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    dir_ = tmp_.Path();
  }

  std::string Write(const std::string& bytes) {
    // The files_ counter gives each call its own name (s0.pel, s1.pel, ...), so several scripts
    // written in one test never overwrite each other.
    std::string path = dir_ + "/s" + std::to_string(files_++) + ".pel";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The tokens of every line of a script, or {"<rejected>"} for a rejected line.
  std::vector<Tokens> Read(const std::string& bytes) {
    CmdScript script("", "");
    EXPECT_TRUE(script.Load(Write(bytes), ""));
    std::vector<Tokens> lines;
    // The loop runs exactly LineCount times instead of stopping at the first false NextCommand. A
    // rejected line returns false but is still consumed, so the lines after it are read and the
    // check after the loop proves none is left over.
    for (int n = 1; n <= script.LineCount(); ++n) {
      if (!script.NextCommand()) {
        lines.push_back({"<rejected>"});
        // A rejected line must leave no tokens behind from the previous line.
        EXPECT_EQ(script.TokenCount(), 0);
        continue;
      }
      Tokens tokens;
      std::string t;
      while (script.NextToken(t)) tokens.push_back(t);
      // TokenCount has to agree with the number of tokens NextToken actually yielded.
      EXPECT_EQ(int(tokens.size()), script.TokenCount());
      lines.push_back(tokens);
    }
    EXPECT_FALSE(script.NextCommand());
    return lines;
  }

  TempDir tmp_;
  std::string dir_;
  int files_ = 0;
};

// Taken together, the cases show the rules. Unquoted a-z is upper-cased and quoted text is kept as
// written. A blank, tab or hyphen separates tokens, and two separators in a row yield an empty
// token. Runs of CR and LF make no empty lines, a backslash rejects its line, and NUL ends the
// text. For example, "ADD -5 x 10" gives ADD, "", 5, X, 10, because the blank and the hyphen are
// two separators.
TEST_F(CmdScriptTest, Format) {
  const Tokens rejected = {"<rejected>"};
  struct {
    const char* name;
    std::string bytes;
    std::vector<Tokens> lines;
  } cases[] = {
      {"line breaks", "add 1 Name 27\r\n\r\ndel 2", {{"ADD", "1", "NAME", "27"}, {"DEL", "2"}}},
      {"CR and LF runs", "\n\ra\r\r\n\nb\n\r", {{"A"}, {"B"}}},
      {"two blanks", "ADD  1", {{"ADD", "", "1"}}},
      {"trailing blank", "ADD 1 ", {{"ADD", "1", ""}}},
      {"hyphen separates", "ADD -5 x 10", {{"ADD", "", "5", "X", "10"}}},
      {"tab", "a\tb", {{"A", "B"}}},
      {"quoted", "ADD 7 \"Fele-más kis szöveg\" 27", {{"ADD", "7", "Fele-más kis szöveg", "27"}}},
      {"quotes inside a token", "ab\"cd e\"fg", {{"ABcd eFG"}}},
      {"empty quotes", "a \"\" b", {{"A", "", "B"}}},
      {"escaped quote", "x \"say \\\"hi\\\"\"", {{"X", "say \"hi\""}}},
      {"open quote", "x \"to the end ", {{"X", "to the end "}}},
      {"backslash outside", "a\\b", {rejected}},
      {"backslash in quotes", "\"a\\b\"", {rejected}},
      {"backslash ends quoted line", "\"ab\\", {rejected}},
      {"rejected line in between", "a\nb\\\nc", {{"A"}, rejected, {"C"}}},
      {"only a-z upper-cased", "árvíz z{}@`~", {{"áRVíZ", "Z{}@`~"}}},
      {"NUL ends the text", std::string("a b\nc\0d\ne", 9), {{"A", "B"}, {"C"}}},
      {"lone separators", " ", {{"", ""}}},
  };
  // The case name is streamed only on failure, to tell which row broke.
  for (auto& c : cases) {
    EXPECT_EQ(Read(c.bytes), c.lines) << c.name;
  }
}

// An empty file, a file that begins with NUL, an empty name, a missing path and a directory all
// fail to load. A file made only of line breaks does load, but with zero lines.
TEST_F(CmdScriptTest, WhatDoesNotLoad) {
  CmdScript script(Write(""), "");
  EXPECT_FALSE(script.IsLoaded());
  EXPECT_FALSE(script.Load(Write(std::string("\0abc", 4)), ""));
  EXPECT_FALSE(script.Load("", ""));
  EXPECT_FALSE(script.Load(dir_ + "/missing", ""));
  EXPECT_FALSE(script.Load(dir_, "")) << "a directory";
  EXPECT_FALSE(script.NextCommand());
  std::string t = "x";
  EXPECT_FALSE(script.NextToken(t));
  // t held "x" before the call, so this shows that a failed NextToken empties its output.
  EXPECT_EQ(t, "");

  EXPECT_TRUE(script.Load(Write("\r\n\n"), ""));
  EXPECT_TRUE(script.IsLoaded());
  EXPECT_EQ(script.LineCount(), 0);
  EXPECT_FALSE(script.NextCommand());
}

// A FIFO, /dev/null and /dev/zero are not regular files; the child exits 0 only if all three are
// refused.
TEST_F(CmdScriptTest, OnlyARegularFileIsAScript) {
  std::string fifo = dir_ + "/fifo.pel";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // In a child, so that a load waiting for a writer of the FIFO is ended
  // (by the alarm, a safety net) and fails the test instead of hanging it.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // If a load blocks, SIGALRM ends the child after 60 seconds, so WIFEXITED is false and the
    // parent's check fails.
    alarm(60);
    CmdScript script("", "");
    bool loaded =
        script.Load(fifo, "") || script.Load("/dev/null", "") || script.Load("/dev/zero", "");
    // _exit keeps the forked copy from running gtest's and the process's exit handlers a second
    // time.
    _exit(loaded ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A failed Load leaves nothing of the script loaded before it: no lines, no tokens, not loaded.
TEST_F(CmdScriptTest, LoadStartsAfresh) {
  CmdScript script(Write("a b\nc"), "");
  ASSERT_TRUE(script.NextCommand());
  EXPECT_FALSE(script.Load(dir_ + "/missing", ""));
  EXPECT_FALSE(script.IsLoaded());
  EXPECT_EQ(script.LineCount(), 0);
  EXPECT_EQ(script.TokenCount(), 0);
}

// An index jumps to that 1-based token, and a plain NextToken then continues after it. An index
// past the count, or a negative one, fails.
TEST_F(CmdScriptTest, TokensByIndex) {
  CmdScript script(Write("one two three\nsolo"), "");
  ASSERT_TRUE(script.NextCommand());
  std::string t;
  EXPECT_TRUE(script.NextToken(t, 3));
  EXPECT_EQ(t, "THREE");
  EXPECT_FALSE(script.NextToken(t));
  EXPECT_EQ(t, "");
  EXPECT_TRUE(script.NextToken(t, 1));
  EXPECT_EQ(t, "ONE");
  EXPECT_TRUE(script.NextToken(t));
  EXPECT_EQ(t, "TWO");
  EXPECT_FALSE(script.NextToken(t, 4));
  EXPECT_FALSE(script.NextToken(t, -1));
  ASSERT_TRUE(script.NextCommand());
  // A failed indexed call does not move the cursor: the next plain call still yields the line's
  // first token, SOLO.
  EXPECT_FALSE(script.NextToken(t, 2));
  EXPECT_TRUE(script.NextToken(t));
  EXPECT_EQ(t, "SOLO");
}

TEST_F(CmdScriptTest, LinePositions) {
  CmdScript script(Write("a\nb\\\nc"), "");
  EXPECT_EQ(script.LineCount(), 3);
  EXPECT_FALSE(script.SetLine(0));
  EXPECT_FALSE(script.SetLine(4));
  std::string line;
  EXPECT_TRUE(script.GetLine(line, 3));
  EXPECT_EQ(line, "c");
  EXPECT_FALSE(script.GetLine(line, 0)) << "past the end";
  EXPECT_EQ(line, "");
  EXPECT_FALSE(script.GetLine(line, 2));
  EXPECT_EQ(line, "b\\") << "a rejected line still gives its text";
  EXPECT_TRUE(script.GetLine(line, 0)) << "the cursor moved past the rejected line";
  EXPECT_EQ(line, "c");
  EXPECT_FALSE(script.GetLine(line, 9));
  EXPECT_TRUE(script.SetLine(1));
  EXPECT_TRUE(script.GetLine(line, 0));
  EXPECT_EQ(line, "a");
}

// The file holds DataCoder output for the key, and Load with the same key decodes it before
// parsing.
TEST_F(CmdScriptTest, KeyedScripts) {
  std::string coded = DataCoder("4711").Encode("add 1\r\ndel 2\r\n");
  CmdScript script(Write(coded), "4711");
  ASSERT_TRUE(script.IsLoaded());
  EXPECT_EQ(script.LineCount(), 2);
  std::string t;
  ASSERT_TRUE(script.NextCommand());
  EXPECT_TRUE(script.NextToken(t));
  EXPECT_EQ(t, "ADD");

  std::string damaged = coded;
  // Flipping one bit in an encoded byte makes decoding throw QesExceptCript, and the script stays
  // unloaded.
  damaged[3] = char(damaged[3] ^ 0x01);
  EXPECT_THROW(script.Load(Write(damaged), "4711"), QesExceptCript);
  EXPECT_FALSE(script.IsLoaded());
  // A file that decodes to an empty text does not load, just like an empty plain file.
  EXPECT_FALSE(script.Load(Write(DataCoder("3").Encode("")), "3")) << "decodes to nothing";
}

}  // namespace
