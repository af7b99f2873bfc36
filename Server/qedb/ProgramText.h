#ifndef SERVER_QEDB_PROGRAMTEXT_H_
#define SERVER_QEDB_PROGRAMTEXT_H_

// Text files may be UTF-8 (as Linux editors write them) or the program's own
// code page 1250; inside, everything is code page 1250. Unless the caller
// says which, a file that is valid UTF-8 throughout is taken as UTF-8, any
// other as code page 1250, so the whole file is looked at once before its
// first piece is handed out. Code-page-1250 text can be valid UTF-8 by
// chance, so a caller that knows the file's encoding names it. A UTF-8 file
// with a character that code page 1250 lacks, or (when UTF-8 was named) with
// bytes that are not UTF-8, is refused at the line that holds them.
//
// Only a regular file is read: a FIFO would wait for a writer for ever and a
// device such as /dev/zero might never end.

#include <cstddef>
#include <string>

namespace qedb {

enum class TextEncoding { kDetect, kCp1250, kUtf8 };

class ProgramTextFile {
 public:
  ProgramTextFile();
  ~ProgramTextFile();
  ProgramTextFile(const ProgramTextFile&) = delete;
  ProgramTextFile& operator=(const ProgramTextFile&) = delete;

  // False with *error = "<path>: <what>" when the file cannot be read or is
  // not a regular file.
  bool Open(const std::string& path, TextEncoding encoding, std::string* error);

  // Appends the next piece of the text to *text; a piece never ends inside
  // a character. False at the end of the file (*error empty) or on a failure
  // (*error = "<path>:<line>: <what>" or "<path>: <what>").
  bool Read(std::string* text, std::string* error);

  const std::string& path() const { return path_; }

  // Before Open: pieces of about bytes (at least 4) instead of a megabyte,
  // so that tests reach the places where pieces meet with short texts.
  void SetPieceSize(size_t bytes);

 private:
  // The next raw piece, ended after its last ASCII byte where it holds one.
  bool ReadRaw(std::string* raw, std::string* error);
  void Close();

  std::string path_;
  size_t pieceSize_;
  int fd_ = -1;
  bool ended_ = false;
  bool utf8_ = false;
  std::string carry_;  // raw bytes after the last piece's end
  int line_ = 1;       // of the next piece's first byte
};

// The whole text of a file, as ProgramTextFile hands it out when it finds
// the encoding itself.
bool ReadProgramText(const std::string& path, std::string* text, std::string* error);

}  // namespace qedb

#endif  // SERVER_QEDB_PROGRAMTEXT_H_
