#ifndef QESCLISTL_RDMBLOB_H_
#define QESCLISTL_RDMBLOB_H_

#include <string>

class DbDesc;
class QesBuf;
class RdmFld;
class RdmTable;

// The blob behind an int field of a table: the field holds the blob's id (-1
// for none) in the table's record buffer. Reads take the id from the current
// record; writes store the new id (or -1) in the record buffer, and only the
// table's record writes bring it to the server. Holds no server state, so it
// can be made for one call and dropped.
//
// Texts are stored with their terminating NUL; reading a text drops every
// NUL at the end of the blob.
class RdmBlobFld {
 public:
  RdmBlobFld();
  RdmBlobFld(DbDesc* desc, const std::string& table, const std::string& field);
  // The view's database and table; the field name is not an alias.
  RdmBlobFld(RdmTable* view, const std::string& field);
  explicit RdmBlobFld(RdmFld* field);
  RdmBlobFld(const RdmBlobFld& other) = default;
  RdmBlobFld& operator=(const RdmBlobFld& other) = default;
  ~RdmBlobFld() = default;

  // Returns the field's id, -1 when the dictionary lacks it (no error here).
  int Set(DbDesc* desc, const std::string& table, const std::string& field);

  // Every operation below raises kErrNotInitialized {"RdmBlobFld::pDsc"}
  // without a database. A missing blob is a false result.

  // A new block (std::malloc) that the caller releases with std::free.
  bool ReadRaw(char** data, int* length);
  // On false the buffer is left empty.
  bool Read(QesBuf& out);
  // On false the text is left unchanged.
  bool ReadString(std::string& out);

  // Null data deletes the blob; otherwise replaces it.
  bool Write(const void* data, int length);
  bool Write(const QesBuf& buf);
  // An empty text deletes the blob.
  void WriteString(const std::string& text);
  // Creates a new blob, leaving the old one on the server.
  bool Insert(const void* data, int length);
  bool Insert(const QesBuf& buf);
  bool InsertString(const std::string& text);
  bool Replace(const void* data, int length);
  bool Replace(const QesBuf& buf);
  // An empty text gives a one-byte blob.
  bool ReplaceString(const std::string& text);
  bool Delete();

  std::string GetFieldName() const { return field_; }
  const char* GetFieldNameCStr() const { return field_.c_str(); }
  int GetFieldId() const { return fieldId_; }

 private:
  DbDesc* GetDesc() const;
  bool WriteText(const std::string& text, bool replace);

  DbDesc* pDsc_;
  std::string table_;
  std::string field_;
  int fieldId_;
};

#endif  // QESCLISTL_RDMBLOB_H_
