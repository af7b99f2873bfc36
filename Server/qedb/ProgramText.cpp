#include "Server/qedb/ProgramText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/codepage.h"
#include "Platform/file.h"

namespace qedb {

namespace {

// Large enough that the per-piece work vanishes beside the bytes, small
// enough that a script of any size is read in constant memory.
const size_t kPieceSize = 1 << 20;
// The longest UTF-8 character: a smaller piece could not end after one.
const size_t kMinPieceSize = 4;

bool HasHighByte(const std::string& s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

ProgramTextFile::ProgramTextFile() : pieceSize_(kPieceSize) {}

ProgramTextFile::~ProgramTextFile() { Close(); }

void ProgramTextFile::Close() {
  if (fd_ >= 0) FileClose(fd_);
  fd_ = -1;
}

bool ProgramTextFile::Open(const std::string& path, TextEncoding encoding, std::string* error) {
  error->clear();
  Close();
  path_ = path;
  ended_ = false;
  carry_.clear();
  line_ = 1;
  // Opened without waiting, so that a FIFO without a writer is refused below
  // rather than held open for ever.
  if (FileOpen(path, kFileRead | kFileNoWait, 0, &fd_) != ERROR_SUCCESS) {
    *error = path + ": cannot read the file: " + strerror(errno);
    return false;
  }
  FileStatus status;
  if (FileStat(fd_, &status) != ERROR_SUCCESS) {
    *error = path + ": cannot read the file: " + strerror(errno);
    return false;
  }
  if (status.kind != FileKind::kRegular) {
    *error = path + ": not a regular file";
    return false;
  }
  utf8_ = encoding != TextEncoding::kCp1250;
  if (encoding != TextEncoding::kDetect) return true;
  std::string raw;
  while (utf8_ && ReadRaw(&raw, error)) {
    if (HasHighByte(raw) && !IsUtf8(raw)) utf8_ = false;
    raw.clear();
  }
  if (!error->empty()) return false;
  if (FileRewind(fd_) != ERROR_SUCCESS) {
    *error = path + ": cannot read the file: " + strerror(errno);
    return false;
  }
  ended_ = false;
  carry_.clear();
  return true;
}

void ProgramTextFile::SetPieceSize(size_t bytes) { pieceSize_ = std::max(bytes, kMinPieceSize); }

bool ProgramTextFile::ReadRaw(std::string* raw, std::string* error) {
  raw->swap(carry_);
  carry_.clear();
  char buf[64 * 1024];
  while (raw->size() < pieceSize_ && !ended_) {
    const size_t want = std::min(sizeof buf, pieceSize_ - raw->size());
    size_t done = 0;
    if (FileRead(fd_, buf, want, &done) != ERROR_SUCCESS) {
      *error = path_ + ": cannot read the file: " + strerror(errno);
      return false;
    }
    raw->append(buf, done);
    ended_ = done < want;
  }
  if (ended_) return !raw->empty();
  // The cut goes after an ASCII byte or before the first byte of a UTF-8
  // sequence, so it never splits a character.
  size_t end = raw->size() - 1;
  while (end > 0 && (static_cast<unsigned char>((*raw)[end]) & 0xC0) == 0x80) --end;
  if (static_cast<unsigned char>((*raw)[end]) < 0x80) ++end;
  if (end == 0) return true;  // not text at all: handed out whole
  carry_.assign(*raw, end, std::string::npos);
  raw->resize(end);
  return true;
}

bool ProgramTextFile::Read(std::string* text, std::string* error) {
  error->clear();
  std::string raw;
  if (!ReadRaw(&raw, error)) return false;
  if (!utf8_ || !HasHighByte(raw)) {
    text->append(raw);
  } else {
    std::string converted;
    if (!ConvertText(raw, CP_UTF8, 1250, true, &converted)) {
      int line = line_;
      std::string bad;
      for (size_t from = 0; from < raw.size(); ++line) {
        size_t eol = raw.find('\n', from);
        size_t end = eol == std::string::npos ? raw.size() : eol + 1;
        bad.assign(raw, from, end - from);
        if (!ConvertText(bad, CP_UTF8, 1250, true, &converted)) break;
        from = end;
      }
      *error = path_ + ":" + std::to_string(line) +
               (IsUtf8(bad) ? ": a character that code page 1250 lacks" : ": not valid UTF-8");
      return false;
    }
    text->append(converted);
  }
  if (utf8_)
    line_ += int(std::count(raw.begin(), raw.end(), '\n'));  // only a UTF-8 file's errors tell it
  return true;
}

bool ReadProgramText(const std::string& path, std::string* text, std::string* error) {
  ProgramTextFile file;
  if (!file.Open(path, TextEncoding::kDetect, error)) return false;
  text->clear();
  while (file.Read(text, error)) {
  }
  return error->empty();
}

}  // namespace qedb
