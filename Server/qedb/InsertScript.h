#ifndef SERVER_QEDB_INSERTSCRIPT_H_
#define SERVER_QEDB_INSERTSCRIPT_H_

// The insert-script format that qedb loads and dumps, the same the client's
// table export writes:
//
//   insert into DB.TABLE(F1,F2,...)
//   	values(v1, v2, ...);
//   commit;
//
// Numbers are plain (a float or double may also be inf, -inf or nan), texts
// are in single quotes with '' for a quote, and a one-byte character field is
// two hexadecimal digits. A field that the catalogue marks as a blob text
// holds a blob's id in the record and is written as the blob's text. Keywords
// ignore case; "--" starts a comment. The script must end with its one
// "commit;", so a cut-off file is refused rather than half loaded.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QesCliStl/DbStruct.h"
#include "Server/qedb/ProgramText.h"

namespace qedb {

struct ScriptValue {
  int line = 0;
  bool quoted = false;
  std::string text;  // a quoted text without its quotes, '' made one
};

struct InsertStatement {
  int line = 0;  // of its "insert"
  std::string db;
  std::string table;
  std::vector<std::string> fields;
  std::vector<int> fieldLines;
  std::vector<ScriptValue> values;
};

// Reads a script one statement at a time, so that a script of any size is
// checked in constant memory.
class InsertScriptReader {
 public:
  enum Result { kStatement, kCommit, kFailed };

  explicit InsertScriptReader(ProgramTextFile* file);
  ~InsertScriptReader();
  InsertScriptReader(const InsertScriptReader&) = delete;
  InsertScriptReader& operator=(const InsertScriptReader&) = delete;

  // The next statement into *s, whose strings and vectors are reused.
  // kCommit once the closing "commit;" was read and nothing follows it;
  // kFailed with *error = "<path>:<line>: <what>".
  Result Next(InsertStatement* s, std::string* error);

 private:
  class Parser;
  std::unique_ptr<Parser> parser_;
};

// A blob-text value of a statement that the caller stores as a blob: the
// position of the id in the record image and the index of the value.
struct BlobText {
  size_t pos;
  size_t value;
};

// Builds record images of one database's tables from statements, resolving
// each table and field list once.
class RecordBuilder {
 public:
  // blobTexts: the "TABLE.FIELD" names (upper case) that hold blob texts.
  RecordBuilder(const DbStruct& dict, const std::set<std::string>& blobTexts);

  // The record image of a statement: listed fields take their values, the
  // others stay zero. Blob-text values are left to the caller (*blobs). False
  // with *error = "<line>: <what>".
  bool Build(const InsertStatement& s, std::string* image, std::vector<BlobText>* blobs,
             std::string* error);

  // The blob id that goes into the record for a blob text: an empty text
  // stores no blob, as the client stores it.
  static const int32_t kNoBlob = -1;
  static void PutBlobId(std::string* image, size_t pos, int32_t id);

 private:
  struct Slot {
    FieldDesc desc;
    std::string name;
    size_t pos;
    bool blobText;
  };
  struct Plan {
    std::string table;
    std::vector<std::string> fields;
    size_t imageSize;
    std::vector<Slot> slots;
  };
  const Plan* Resolve(const InsertStatement& s, std::string* error);

  DbStruct dict_;
  std::set<std::string> blobTexts_;
  std::vector<Plan> plans_;
  size_t last_ = 0;
};

// The texts to write instead of fields' stored values (blob texts), by the
// field's position among the table's fields.
using FieldTexts = std::map<size_t, std::string>;

// One insert statement for a record image of table tableIndex, ended by a
// line feed.
std::string FormatInsert(const DbStruct& dict, const std::string& db, int tableIndex,
                         const std::string& image, const FieldTexts& texts = FieldTexts());

// Whether a field can hold a blob's id (a 4-byte number): only such a field
// is taken as a blob text when the catalogue marks it so.
bool HoldsBlobId(const FieldDesc& f);

// The blob id a 4-byte field at pos of the image holds.
int32_t GetBlobId(const std::string& image, size_t pos);

// The dictionary index of a table compared ignoring case, or -1.
int FindTable(const DbStruct& dict, const std::string& table);

}  // namespace qedb

#endif  // SERVER_QEDB_INSERTSCRIPT_H_
