#ifndef PELVARO_CMDSCRIPT_H_
#define PELVARO_CMDSCRIPT_H_

#include <string>
#include <vector>

// Reads a command script into memory in one piece and hands it out line by
// line, each line split into tokens.
//
// The format: single-byte text, ended by the file's end or its first NUL.
// Every run of CR and LF separates lines, so empty lines vanish. Within a
// line, blanks, tabs and hyphens outside double quotes separate tokens,
// each separator ending one token even when it is empty; the letters a-z
// outside quotes are upper-cased, nothing else. Inside quotes everything is
// kept as it stands, and \" stands for a quote. Any other backslash rejects
// the line. A quote left open ends with the line.
class CmdScript {
 public:
  // Loads path; a failed load leaves the reader empty.
  CmdScript(const std::string& path, const std::string& key);
  ~CmdScript();

  // True when the text (decoded with key, when one is given) is not empty,
  // even if it holds only line breaks. A missing or unreadable file, and a
  // path that names no regular file (a FIFO, a device, a directory), is
  // false, at once; a failing read raises QesExceptSys and a text that does not
  // decode QesExceptCript 600.
  bool Load(const std::string& path, const std::string& key);

  // Takes the next line and splits it; false past the last line and for a
  // rejected line, after which the next call takes the line after it.
  bool NextCommand();
  // The next token of the current line, or the one numbered index (1-based)
  // when index is not 0.
  bool NextToken(std::string& out, int index = 0);
  // Makes line n (1-based) the next one NextCommand takes.
  bool SetLine(int n);
  // Positions on line n unless n is 0, takes the line and gives its text,
  // also when the line is rejected.
  bool GetLine(std::string& out, int n);

  int LineCount() const { return int(lines_.size()); }
  int TokenCount() const { return int(tokens_.size()); }
  bool IsLoaded() const { return loaded_; }

 private:
  void Reset();
  void SplitLines(const std::string& text);
  // Fills tokens_ from the line; false when the line is rejected.
  bool SplitTokens(const std::string& line);

  bool loaded_;
  std::vector<std::string> lines_;
  std::vector<std::string> tokens_;
  int lineCursor_;
  int tokenCursor_;
  std::string currentLine_;
  std::string currentToken_;
};

#endif  // PELVARO_CMDSCRIPT_H_
