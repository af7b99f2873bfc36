/*
 * Reads a script file whole, decodes it when a key is given, splits it into lines and serves them
 * through 1-based cursors: NextCommand takes the line under the line cursor and refills the token
 * list that NextToken walks. Each load starts from Reset, so a failed one leaves no lines to
 * serve.
 */
#include "Utils/Pelvaro/CmdScript.h"

#include "QesCoders/DataCoder.h"
#include "QesUtils/QesFile.h"

CmdScript::CmdScript(const std::string& path, const std::string& key) {
  Reset();
  Load(path, key);
}

CmdScript::~CmdScript() = default;

void CmdScript::Reset() {
  loaded_ = false;
  lines_.clear();
  tokens_.clear();
  lineCursor_ = 0;
  tokenCursor_ = 0;
  currentLine_.clear();
  currentToken_.clear();
}

bool CmdScript::Load(const std::string& path, const std::string& key) {
  Reset();
  if (path.empty()) return false;
  QesFile file(path, 'r', false);
  // A FIFO, a device or a directory is no script: reading one could wait
  // for ever or never end.
  if (!file.IsRegularFile()) return false;
  DWORD size = file.GetSize(false);
  // All ones is also the one size whose terminator would not fit.
  if (size == 0xFFFFFFFFu) return false;
  // One byte more than the file, zero-filled, so the text is always NUL-terminated: a 5-byte file
  // gets a 6-byte buffer whose last byte stays 0.
  std::string buffer(size_t(size) + 1, '\0');
  file.ReadAt(&buffer[0], size, 0, nullptr, true);
  // Built from c_str, the text stops at the file's first NUL.
  std::string text(buffer.c_str());
  buffer.clear();
  if (!key.empty()) text = DataCoder(key).Decode(text);
  if (text.empty()) return false;
  SplitLines(text);
  // The line cursor is 1-based; the 0 that Reset leaves makes NextCommand fail until a load
  // succeeds.
  lineCursor_ = 1;
  loaded_ = true;
  return true;
}

void CmdScript::SplitLines(const std::string& text) {
  size_t pos = 0;
  while (true) {
    size_t start = text.find_first_not_of("\r\n", pos);
    if (start == std::string::npos) return;
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines_.push_back(text.substr(start, end - start));
    pos = end;
  }
}

bool CmdScript::SplitTokens(const std::string& line) {
  bool inQuotes = false;
  std::string token;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (inQuotes) {
      if (c == '"') {
        inQuotes = false;
      } else if (c == '\\') {
        if (i + 1 >= line.size() || line[i + 1] != '"') return false;
        token += '"';
        ++i;
      } else {
        token += c;
      }
    } else if (c == ' ' || c == '\t' || c == '-') {
      tokens_.push_back(token);
      token.clear();
    } else if (c == '"') {
      inQuotes = true;
    } else if (c == '\\') {
      return false;
    } else {
      token += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
  }
  // The last token is pushed even when empty or inside an open quote, so an accepted line always
  // yields at least one token.
  tokens_.push_back(token);
  return true;
}

bool CmdScript::NextCommand() {
  currentLine_.clear();
  if (lineCursor_ < 1 || lineCursor_ > LineCount()) return false;
  currentLine_ = lines_[lineCursor_ - 1];
  // The cursor moves before the split, so a rejected line is not taken again by the next call.
  ++lineCursor_;
  tokenCursor_ = 1;
  tokens_.clear();
  if (!SplitTokens(currentLine_)) {
    tokens_.clear();
    return false;
  }
  return true;
}

bool CmdScript::NextToken(std::string& out, int index) {
  currentToken_.clear();
  out.clear();
  if (index != 0) {
    if (index > TokenCount()) return false;
    tokenCursor_ = index;
  }
  if (tokenCursor_ < 1 || tokenCursor_ > TokenCount()) return false;
  currentToken_ = tokens_[tokenCursor_ - 1];
  ++tokenCursor_;
  out = currentToken_;
  return true;
}

bool CmdScript::SetLine(int n) {
  if (n < 1 || n > LineCount()) return false;
  lineCursor_ = n;
  return true;
}

bool CmdScript::GetLine(std::string& out, int n) {
  out.clear();
  if (n != 0 && !SetLine(n)) return false;
  bool result = NextCommand();
  out = currentLine_;
  return result;
}
