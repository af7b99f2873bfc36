#ifndef QESCLISTL_DBSTRUCT_H_
#define QESCLISTL_DBSTRUCT_H_

#include <cstdint>
#include <string>

#include "QesUtils/QeMap.h"
#include "QesUtils/QeVector.h"
#include "QesUtils/QesExceptBase.h"
#include "QesUtils/StrVector.h"

class CountryTable;

// The dictionary image of a database is a wire format: little-endian, fixed
// entry sizes. Each entry below decodes from and encodes to its exact bytes;
// fields the client does not interpret are carried unchanged.

struct DictHeader {
  static constexpr int kSize = 22;
  uint8_t reserved[8];
  int16_t fileCount;
  int16_t tableCount;
  int16_t fieldCount;
  int16_t setCount;
  int16_t memberCount;
  int16_t sortCount;
  int16_t keyCount;

  static DictHeader Decode(const uint8_t* bytes);
  void Encode(uint8_t* bytes) const;
};

struct FileDesc {
  static constexpr int kSize = 60;
  char name[48];  // NUL-terminated
  int16_t reserved48;
  uint8_t reserved50;
  char type;  // 'd': a data file
  int16_t reserved52[4];

  static FileDesc Decode(const uint8_t* bytes);
  void Encode(uint8_t* bytes) const;
};

struct TableDesc {
  static constexpr int kSize = 12;
  int16_t reserved0;
  int16_t recordLength;  // including the data offset
  int16_t dataOffset;    // bytes of the record before the first stored byte
  int16_t firstField;    // index of the table's first FieldDesc
  int16_t reserved8;
  int16_t reserved10;

  static TableDesc Decode(const uint8_t* bytes);
  void Encode(uint8_t* bytes) const;
};

struct FieldDesc {
  static constexpr int kSize = 20;
  static constexpr int16_t kUnsigned = 4;  // flag: unsigned number, or a text without NUL
  char keyKind;                            // 'u' unique key; any other letter is not a unique key
  char type;                               // F c d f g i k l s (see DbStruct::GetFieldTypeName)
  int16_t length;
  int16_t reserved4[5];
  int16_t offset;  // in the record, data offset included; for type 'k' the first KeyDesc
  int16_t tableIndex;
  int16_t flags;

  static FieldDesc Decode(const uint8_t* bytes);
  void Encode(uint8_t* bytes) const;
};

// One member of a compound key.
struct KeyDesc {
  static constexpr int kSize = 8;
  int16_t keyField;     // FieldDesc index of the compound key
  int16_t memberField;  // FieldDesc index of the member
  int16_t reserved4[2];

  static KeyDesc Decode(const uint8_t* bytes);
  void Encode(uint8_t* bytes) const;
};

// Entries the client never reads, kept as their bytes.
template <int N>
struct OpaqueDesc {
  static constexpr int kSize = N;
  uint8_t bytes[N];
};
typedef OpaqueDesc<12> SetDesc;
typedef OpaqueDesc<8> MemberDesc;
typedef OpaqueDesc<4> SortDesc;

// The catalogue's SQL types (the low byte of its value).
enum SqlType : uint32_t {
  kSqlNone = 0,
  kSqlText = 1,
  kSqlReal = 2,
  kSqlBlobText = 4,  // the field holds the id of a blob that holds the text
  kSqlInteger = 8,
  kSqlDateInLong = 16,
  kSqlDateTimeInDouble = 32,
};

// A field's SQL information from the system catalogue; zero until read.
struct FieldSqlInfo {
  uint32_t sqltype;  // low byte of the catalogue's value; 4: a text kept in a blob
  int16_t length;
  int16_t precision;
  uint8_t flag;  // bit 8 of the catalogue's value
};

typedef QeVector<FileDesc> FileDescList;
typedef QeVector<TableDesc> TableDescList;
typedef QeVector<FieldDesc> FieldDescList;
typedef QeVector<KeyDesc> KeyDescList;

// The parsed dictionary of one database: its data files, tables, fields and
// compound-key members with their upper-case names. Ids: a table is 10000 +
// its index, a field is table index * 1000 + its position in the table's run
// of field entries; -1 is "none". One instance is shared by every tablespace
// object of the database, so lookups never change it (except the
// compound-key result text, the file-blob cache and the lent collation table).
class DbStruct {
 public:
  DbStruct();
  // Copies share the lent collation table; the compound-key result is not copied.
  DbStruct(const DbStruct& other);
  DbStruct& operator=(const DbStruct& other);
  ~DbStruct();

  // --- The image ----------------------------------------------------------

  // Replaces the whole content with the image's. Reads nothing beyond length:
  // entries that do not fit whole are left out (names then stay parallel to
  // the entries that were read, missing names empty). Returns false when the
  // image was shorter than its header announces, true otherwise.
  bool Parse(const void* image, int length);
  // Parse, then dbid and the upper-cased name. Returns 0.
  int Load(const void* image, int length, const std::string& name, int dbid);
  // Reads a ".dbd" file. 0, or QESDB_READ_ERROR or QESDB_NO_MEMORY. The
  // name is kept as given.
  int LoadFile(const std::string& path, const std::string& name, int dbid);
  // Writes directory + name + ".dbd" (the directory text ends with its own
  // separator). 0, or QESDB_WRITE_ERROR.
  int SaveFile(const std::string& directory) const;
  // A new image in a block the caller releases with std::free. Returns 0.
  int Serialize(void*& image, int& length) const;
  // The image as bytes: header, files, tables, fields, keys, table names,
  // field names. The header's counts are those of the lists written; set,
  // member and sort entries are not written and their counts are 0, so the
  // image always parses back.
  std::string Image() const;

  // Fills the dictionary from its parts, for images built outside the client
  // (the schema compiler). Header counts follow the lists; names are
  // upper-cased; SQL information is zeroed.
  void Assign(const DictHeader& header, const FileDescList& files, const TableDescList& tables,
              const FieldDescList& fields, const KeyDescList& keys, const StrVector& tableNames,
              const StrVector& fieldNames);

  void Clear();

  DictHeader GetHeader() const { return header_; }
  int GetDbId() const { return dbid_; }
  void SetDbId(int dbid) { dbid_ = dbid; }
  const std::string& GetDbName() const { return name_; }
  void SetDbName(const std::string& name);  // upper-cased
  FileDescList GetFileDescs() const { return files_; }
  TableDescList GetTableDescs() const { return tables_; }
  FieldDescList GetFieldDescs() const { return fields_; }
  KeyDescList GetKeyDescs() const { return keys_; }
  StrVector GetTableNames() const { return tableNames_; }
  StrVector GetFieldNames() const { return fieldNames_; }

  // "DB_DOUBLE", "DB_CHARACTER", ... for the type letters; "" for any other.
  static const char* GetFieldTypeName(char type);

  // --- Tables -------------------------------------------------------------

  int GetTableId(const std::string& table) const;
  std::string GetTableName(int tableId) const;
  TableDesc GetTableDesc(int tableId) const;               // kErrNoTable
  TableDesc GetTableDesc(const std::string& table) const;  // kErrNoTable {table}, no position
  TableDesc GetTableDescByIndex(int16_t index) const;      // kErrNoTable
  int GetRecordLength(const std::string& table) const;     // record buffer size
  FileDesc GetFileDesc(int16_t index) const;               // kErrNoDataFile

  // --- Fields -------------------------------------------------------------

  int GetFieldId(const std::string& table, const std::string& field) const;
  // "" for a bad id; the table's name into *table when asked and found.
  std::string GetFieldName(int fieldId, std::string* table = nullptr) const;
  // kErrNoField for a field the dictionary lacks.
  FieldDesc GetFieldDesc(int fieldId) const;
  FieldDesc GetFieldDesc(const std::string& table, const std::string& field) const;
  FieldDesc GetFieldDescByIndex(int16_t index) const;
  // The table's run of field entries; 'g' and 'k' entries only withKeys. A
  // bad table leaves the list empty.
  void GetFieldDescList(int tableId, FieldDescList& out, bool withKeys) const;
  void GetFieldDescList(const std::string& table, FieldDescList& out, bool withKeys) const;
  void GetFieldNameList(int tableId, StrVector& out, bool withKeys) const;
  void GetFieldNameList(const std::string& table, StrVector& out, bool withKeys) const;
  // asText leaves out the NUL of a 'c' field of 2 or more bytes without flag 4.
  int GetFieldLength(const std::string& table, const std::string& field, bool asText) const;

  // --- Keys ---------------------------------------------------------------

  // The first 'u' field of the table's run; -1 when none or no such table.
  int GetUniqueKeyId(int tableId) const;
  int GetUniqueKeyId(const std::string& table) const;
  FieldDesc GetUniqueKeyDesc(const std::string& table) const;  // kErrNoField
  bool IsUniqueKey(const std::string& table, const std::string& field) const;
  bool IsCompoundKey(int fieldId) const;
  bool IsCompoundKey(const std::string& table, const std::string& field) const;
  // Member entries of a compound key; empty on any error.
  void GetCompoundKeyParts(int fieldId, KeyDescList& out) const;
  void GetCompoundKeyFieldDescs(int fieldId, FieldDescList& out) const;
  // Appends the members' names (any error empties the list).
  void GetCompoundKeyFieldNames(int fieldId, StrVector& out) const;
  void GetCompoundKeyFieldNames(const std::string& table, const std::string& key,
                                StrVector& out) const;  // kErrNoField {table, key}
  // The compound key with exactly these members, in any order; "" when none.
  // The text stays valid until the next call.
  const std::string& FindCompoundKey(const std::string& table, const StrVector& fields) const;
  // Member names are compared exactly by id, upper-cased by names.
  bool IsFieldInKey(int keyId, const std::string& field) const;
  bool IsFieldInKey(const std::string& table, const std::string& key,
                    const std::string& field) const;
  // Appends a compound key's members, else the key name as given.
  void GetKeyFields(const std::string& table, const std::string& key, StrVector& out) const;

  // --- Checked ids, raised at the caller's position -----------------------

  // kErrNoTable {table} and kErrNoField {table, field}.
  int GetTableIdChecked(const std::string& table, const QesErrPos& pos) const;
  int GetFieldIdChecked(const std::string& table, const std::string& field,
                        const QesErrPos& pos) const;
  void GetIds(const std::string& table, const std::string& field, const QesErrPos& pos,
              int& tableId, int& fieldId) const;

  // --- SQL information, file blobs, collation -----------------------------

  // kErrNoField for a field the dictionary lacks.
  FieldSqlInfo GetFieldSqlInfo(int fieldId) const;
  FieldSqlInfo GetFieldSqlInfo(const std::string& table, const std::string& field) const;
  // The catalogue reading (LoadSqlInfo, GetFileBlobId) fills the SQL
  // information and the file-blob cache through these two.
  void SetFieldSqlInfo(int fieldIndex, const FieldSqlInfo& info);
  QeMap<std::string, int>& FileBlobCache() { return fileBlobs_; }
  const QeMap<std::string, int>& FileBlobCache() const { return fileBlobs_; }

  // Lent by the database map; never owned.
  void SetCountryTable(CountryTable* table) { countryTable_ = table; }
  CountryTable* GetCountryTable() const;  // QESDB_BAD_POINTER when none was lent

 private:
  // The entry index of a field id, or -1 (table part bad: *badTable set).
  int FieldIndex(int fieldId, size_t limit, bool* badTable = nullptr) const;
  bool ValidFieldIndex(int index) const;

  DictHeader header_;
  FileDescList files_;
  TableDescList tables_;
  FieldDescList fields_;
  KeyDescList keys_;
  QeVector<SetDesc> sets_;
  QeVector<MemberDesc> members_;
  QeVector<SortDesc> sorts_;
  StrVector tableNames_;
  StrVector fieldNames_;
  QeVector<FieldSqlInfo> sqlInfo_;
  int dbid_;
  std::string name_;
  mutable std::string compoundKey_;
  QeMap<std::string, int> fileBlobs_;
  CountryTable* countryTable_;
};

#endif  // QESCLISTL_DBSTRUCT_H_
