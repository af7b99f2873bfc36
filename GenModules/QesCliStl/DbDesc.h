#ifndef QESCLISTL_DBDESC_H_
#define QESCLISTL_DBDESC_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QesCliStl/DbDescField.h"
#include "QesCliStl/DbStruct.h"
#include "QesCliStl/RecordList.h"
#include "QesUtils/QeMap.h"
#include "QesUtils/QesBuf.h"
#include "QesUtils/QesExceptBase.h"
#include "QesUtils/StrVector.h"

class CountryTable;
class DbDesc;

// A table's option numbers. 0: record writes find the record by the unique
// key; 5: a failed loading single-record search clears the record buffer;
// 6: blob writes and deletes wait for the table's next record write.
class TableOptions : public std::set<int> {
 public:
  enum : int {
    kByUniqueKey = 0,
    kClearBufferOnMiss = 5,
    kDeferBlobs = 6,
  };

  TableOptions() = default;
  TableOptions(std::initializer_list<int> options) : std::set<int>(options) {}
  TableOptions(const std::set<int>& options) : std::set<int>(options) {}

  bool Contains(int option) const { return count(option) != 0; }
  void Add(int option) { insert(option); }
  void Remove(int option) { erase(option); }
  void AddAll(const std::set<int>& options) { insert(options.begin(), options.end()); }
  void RemoveAll(const std::set<int>& options) {
    for (int option : options) erase(option);
  }
  void Assign(const std::set<int>& options) { *this = TableOptions(options); }
};

// {5}: the set every table starts with.
TableOptions DefaultTableOptions();

struct TableState {
  int currentKey = -1;    // field id of the key defined last, -1 for none
  std::string sortField;  // upper case; "" when the list is not sorted
  TableOptions options = DefaultTableOptions();
};

// A blob write or delete waiting for the table's next record write.
struct PendingBlobOp {
  enum : uint8_t { kDelete = 1, kWrite = 2, kReplace = 4 };
  uint8_t flags = 0;
  std::string table;  // upper case
  std::string field;  // as the caller gave it
  QesBuf data;
};

// One record lock as the server reports it: 28 little-endian bytes {u32
// dbid, u32 table id, i32 record, 16-byte NUL-terminated user name}, kept as
// they came.
struct DbLockEntry {
  static constexpr int kSize = 28;
  uint8_t bytes[kSize];

  uint32_t DbId() const;
  uint32_t TableId() const;
  int32_t Record() const;
  std::string User() const;
};

// One opened database (tablespace) of the server: its dictionary, the
// client library's handler, the version numbers, and per table a record
// buffer, a result list, a key list and a state (current key, sort field,
// options). Every view and field object on the same DbDesc works on these
// per-table objects, so they all see one current record and one list.
//
// The dictionary is not owned: a new object points at the process-wide
// default dictionary until the database map points it at the one it shares
// among every DbDesc of the database. Copies share the dictionary and get
// their own buffers, lists and states.
//
// Blocks handed to the caller (record copies, blobs, stream chunks) are
// allocated with std::malloc and released by the caller with std::free.
class DbDesc {
 public:
  DbDesc();
  DbDesc(const DbDesc& other);
  DbDesc& operator=(const DbDesc& src);
  ~DbDesc();

  // --- Loading ----------------------------------------------------------

  // Parses the image into the dictionary and builds a zeroed record buffer
  // and two empty lists per table; table states already present are kept.
  // The catalogue sysdb (null for the catalogue itself) adds the fields' SQL
  // information and the file-blob aliases. 0.
  int Load(const void* image, int length, const std::string& dbName, int dbId, DbDesc* sysdb);
  // 0, QESDB_READ_ERROR (cannot open or read the whole file) or
  // QESDB_NO_MEMORY.
  int LoadFile(const std::string& path, const std::string& dbName, int dbId);

  void SetDbHandle(int handler) { handler_ = handler; }
  int GetDbHandle() const { return handler_; }
  void SetVersion(int vermajor, int verminor, int versub, int verbuild);
  int GetVerMajor() const { return vermajor_; }
  int GetVerMinor() const { return verminor_; }
  int GetVerSub() const { return versub_; }
  int GetVerBuild() const { return verbuild_; }

  // The dictionary this object reads and loads into; never null.
  DbStruct* GetDbStruct() const { return dict_; }
  void SetDbStruct(DbStruct* dict);
  static DbStruct& DefaultDbStruct();

  DbDesc* GetDbDesc() { return this; }

  // --- Dictionary lookups (forwarded; DbStruct gives their failures) -----

  int GetDbId() const { return dict_->GetDbId(); }
  const char* GetDbName() const { return dict_->GetDbName().c_str(); }
  DictHeader GetDictHeader() const { return dict_->GetHeader(); }
  FileDesc GetFileDesc(int fileId) const { return dict_->GetFileDesc(int16_t(fileId)); }
  FileDescList GetFileDescs() const { return dict_->GetFileDescs(); }
  TableDesc GetTableDesc(int tableId) const;
  TableDesc GetTableDesc(const std::string& table) const { return dict_->GetTableDesc(table); }
  TableDesc GetTableDescByIndex(int index) const;
  FieldDesc GetFieldDesc(int fieldId) const { return dict_->GetFieldDesc(fieldId); }
  FieldDesc GetFieldDesc(const std::string& table, const std::string& field) const {
    return dict_->GetFieldDesc(table, field);
  }
  FieldDesc GetFieldDescByIndex(int index) const {
    return dict_->GetFieldDescByIndex(int16_t(index));
  }
  int GetTableId(const std::string& table) const { return dict_->GetTableId(table); }
  std::string GetTableName(int tableId) const { return dict_->GetTableName(tableId); }
  int GetFieldId(const std::string& table, const std::string& field) const {
    return dict_->GetFieldId(table, field);
  }
  std::string GetFieldName(int fieldId, std::string* tableOut = nullptr) const {
    return dict_->GetFieldName(fieldId, tableOut);
  }
  StrVector GetTableNames() const { return dict_->GetTableNames(); }
  TableDescList GetTableDescs() const { return dict_->GetTableDescs(); }
  FieldDescList GetFieldDescs() const { return dict_->GetFieldDescs(); }
  StrVector GetFieldNames() const { return dict_->GetFieldNames(); }
  void GetCompoundKeyParts(int keyId, KeyDescList& out) const {
    dict_->GetCompoundKeyParts(keyId, out);
  }
  void GetCompoundKeyFieldDescs(int keyId, FieldDescList& out) const {
    dict_->GetCompoundKeyFieldDescs(keyId, out);
  }
  void GetCompoundKeyFieldNames(int keyId, StrVector& out) const {
    dict_->GetCompoundKeyFieldNames(keyId, out);
  }
  void GetCompoundKeyFieldNames(const std::string& table, const std::string& key,
                                StrVector& out) const {
    dict_->GetCompoundKeyFieldNames(table, key, out);
  }
  std::string FindCompoundKey(const std::string& table, const StrVector& fields) const {
    return dict_->FindCompoundKey(table, fields);
  }
  int GetUniqueKeyId(int tableId) const { return dict_->GetUniqueKeyId(tableId); }
  int GetUniqueKeyId(const std::string& table) const {
    return dict_->GetUniqueKeyId(GetTableId(table));
  }
  bool IsUniqueKey(const std::string& table, const std::string& key) const {
    return dict_->IsUniqueKey(table, key);
  }
  void GetFieldDescList(int tableId, FieldDescList& out, bool withKeys) const {
    dict_->GetFieldDescList(tableId, out, withKeys);
  }
  void GetFieldDescList(const std::string& table, FieldDescList& out, bool withKeys) const {
    dict_->GetFieldDescList(GetTableId(table), out, withKeys);
  }
  void GetFieldNameList(int tableId, StrVector& out, bool withKeys) const {
    dict_->GetFieldNameList(tableId, out, withKeys);
  }
  void GetFieldNameList(const std::string& table, StrVector& out, bool withKeys) const {
    dict_->GetFieldNameList(GetTableId(table), out, withKeys);
  }
  int GetRecordLength(const std::string& table) const { return dict_->GetRecordLength(table); }
  int GetFieldLength(const std::string& table, const std::string& field, bool asText) const {
    return dict_->GetFieldLength(table, field, asText);
  }
  FieldSqlInfo GetFieldSqlInfo(int fieldId) const { return dict_->GetFieldSqlInfo(fieldId); }
  FieldSqlInfo GetFieldSqlInfo(const std::string& table, const std::string& field) const {
    return dict_->GetFieldSqlInfo(table, field);
  }
  // The id of a file blob by its alias (case-blind), from the dictionary's
  // cache or else from the catalogue; -1 when unknown; with mustExist an
  // unknown alias raises kErrNoField.
  int GetFileBlobId(const std::string& alias, bool mustExist);
  std::string GetFieldTypeName(char type) const { return DbStruct::GetFieldTypeName(type); }
  CountryTable& GetCountryTable() { return *dict_->GetCountryTable(); }
  const CountryTable& GetCountryTable() const { return *dict_->GetCountryTable(); }
  int Serialize(void*& image, int& length) const { return dict_->Serialize(image, length); }
  int SaveFile(const std::string& dir) const { return dict_->SaveFile(dir); }
  // Raises the code of a failed Serialize with the database name; false.
  bool CheckSerialize() const;

  // --- Ids --------------------------------------------------------------

  bool HasTable(const std::string& table) const { return GetTableId(table) != -1; }
  bool HasField(const std::string& table, const std::string& field) const {
    return GetFieldId(table, field) != -1;
  }
  // kErrNoTable {table} and kErrNoField {table, field} at pos.
  int GetTableIdOrThrow(const std::string& table, const QesErrPos& pos) const;
  int GetFieldIdOrThrow(const std::string& table, const std::string& field,
                        const QesErrPos& pos) const;
  // The field's offset in the table's record image; kErrNoTable or kErrNoField.
  int FieldOffsetInRecord(const std::string& table, const std::string& field) const;
  std::pair<int, int> GetTableAndFieldIds(const std::string& table, const std::string& field,
                                          const QesErrPos& pos) const;

  // --- Record buffers (false for an unknown table) ----------------------

  bool ClearRecord(const std::string& table);
  bool SetRecord(const void* image, const std::string& table);
  bool GetRecordCopy(void*& out, const std::string& table) const;

  // --- Field values as text ---------------------------------------------

  std::string GetFieldString(int fieldId) const;
  std::string GetFieldString(const std::string& table, const std::string& field) const;
  bool SetFieldString(int fieldId, const std::string& text);
  bool SetFieldString(const std::string& table, const std::string& field, const std::string& text);
  // The record buffer of the table of that index and its size, for callers
  // that take or store a field's value without its text; null when this
  // object holds no buffer for the table (not loaded).
  uint8_t* RecordBytes(int tableIndex, int* size);
  // The conversions by the field's type letter; false for a letter without
  // one ('g', 'k', ...). fieldBytes point at the field inside a record.
  bool FieldToString(const void* fieldBytes, std::string& text, int fieldId) const;
  bool StringToField(void* fieldBytes, const std::string& text, int fieldId) const;
  // "", one character, or two hexadecimal digits with an optional "0x";
  // anything else raises kErrBadFieldValue {text}.
  static char ParseOneChar(const std::string& text);
  static std::string CharToHex(char c);  // "0x41"
  void GetFieldRaw(const void* image, void* out, int fieldId) const;
  void SetFieldRaw(void* image, const void* bytes, int fieldId) const;
  void GetFieldRaw(const void* image, void* out, const std::string& table,
                   const std::string& field) const;
  void SetFieldRaw(void* image, const void* bytes, const std::string& table,
                   const std::string& field) const;

  // --- Key-list mode ----------------------------------------------------

  bool SetKeyListMode(int tableId, bool on);
  void SetKeyListMode(const std::string& table, bool on);  // kErrNoTable
  bool IsKeyListMode(int index) const { return keyListTables_.count(index) != 0; }
  // The table's current list: its key list in key-list mode, else its result list.
  RecordList& GetRecordList(int index);
  const RecordList& GetRecordList(int index) const;

  // --- Lists (by table index, then by name) -----------------------------

  void SetListByIndex(int index, const void* data, int length);
  void AppendListByIndex(int index, const void* data, int length);
  void ClearListByIndex(int index);
  void SetList(const std::string& table, const void* data, int length);     // kErrNoTable
  void AppendList(const std::string& table, const void* data, int length);  // kErrNoTable
  bool ClearList(const std::string& table);

  // List modes: 0 first, 1 previous, 2 next, 3 last, 5 before the first.
  bool MoveInList(int mode, const std::string& table);
  bool NextInList(const std::string& table);
  int GetListPos(const std::string& table) const;
  bool SetListPos(const std::string& table, int pos);
  bool SetListPos(int pos, const std::string& table) { return SetListPos(table, pos); }
  int GetListCount(const std::string& table) const;
  bool IsListEmpty(const std::string& table) const { return GetListCount(table) == 0; }

  // --- Keys, moves and searches -----------------------------------------

  // An empty key clears the current key (record-number order).
  void DefineKey(const std::string& table, const std::string& key);
  std::string GetCurrentKey(const std::string& table) const;

  // Modes: 0 first, 1 previous, 2 next, 3 last, 4 the server's current record.
  bool Move(int mode, const std::string& table);
  bool Move(int mode, const std::string& key, const std::string& table);
  bool ReadCurrentRec(const std::string& table, bool mustExist);

  // The record buffer holds the key value. Load forms make the hit the list
  // and the record; Add forms append it to the list.
  bool FindRec(const std::string& table);
  bool FindRecNext(const std::string& table);
  bool FindRecPrev(const std::string& table);
  bool AddFindRec(const std::string& table);
  bool AddFindRecNext(const std::string& table);
  bool AddFindRecPrev(const std::string& table);
  bool FindRec(const std::string& table, const std::string& key);
  bool FindRecNext(const std::string& table, const std::string& key);
  bool FindRecPrev(const std::string& table, const std::string& key);
  bool AddFindRec(const std::string& table, const std::string& key);
  bool AddFindRecNext(const std::string& table, const std::string& key);
  bool AddFindRecPrev(const std::string& table, const std::string& key);

  bool FindList(const std::string& table, const std::string& key, int listMode);
  bool AddFindList(const std::string& table, const std::string& key);
  bool FindListOr(const std::string& table, const std::string& key, int listMode);
  bool AddFindListOr(const std::string& table, const std::string& key);
  bool FindGreater(const std::string& table, const std::string& field, int listMode);
  bool AddFindGreater(const std::string& table, const std::string& field);
  bool FindLess(const std::string& table, const std::string& field, int listMode);
  bool AddFindLess(const std::string& table, const std::string& field);
  bool FindNotEqual(const std::string& table, const std::string& field, int listMode);
  bool AddFindNotEqual(const std::string& table, const std::string& field);
  bool FindBetween(const std::string& table, const std::string& field, int listMode);
  bool AddFindBetween(const std::string& table, const std::string& field);
  bool CanFindListOr() const;

  // --- Key lists, list editing, sorting, aggregates ---------------------

  void BeginKeyList(const std::string& table);
  void AddKeyRecord(const std::string& table);
  bool AddKeyValues(const std::string& table, const std::string& field, const StrVector& values);
  bool AddKeyValues(const std::string& table, const std::map<std::string, StrVector>& columns);

  bool UpdateListRecord(const std::string& table, bool mustHavePos);
  bool RemoveFromList(const std::string& table, int index);
  bool RemoveCurrentFromList(const std::string& table);
  // The list searches refuse a criterion (an unknown field, a field that
  // cannot be compared, a value its setter refuses) before they touch the
  // buffer, also on an empty list or from its end; a start below 0 is -1.
  int IndexInList(const std::string& table, const std::string& field, const std::string& value,
                  int start);
  int IndexInList(const std::string& table,
                  const std::vector<std::pair<std::string, std::string>>& pairs, int start);
  bool FindInList(const std::string& table, const std::string& field, const std::string& value,
                  int start);
  bool FindInList(const std::string& table,
                  const std::vector<std::pair<std::string, std::string>>& pairs, int start);
  int RemoveFirstFromList(const std::string& table, const std::string& field,
                          const std::string& value, int start);
  void RemoveAllFromList(const std::string& table, const std::string& field,
                         const std::string& value, int start);

  // An empty field sorts by the table's sort field again.
  void SortList(const std::string& table, const std::string& field, bool descending);
  std::string GetSortField(const std::string& table) const;
  // op 0 count ("*" allowed), 1 sum, 2 average, 3 maximum, 4 minimum.
  std::string Aggregate(const std::string& table, const std::string& field, int op);

  int GetCount(const std::string& table);
  int GetNextId(const std::string& counterName);

  std::string GetUniqueKey(const std::string& table) const;
  bool DefineUniqueKey(const std::string& table);
  bool IsUniqueKeyField(const std::string& table, const std::string& field) const;
  FieldDesc GetUniqueKeyDesc(const std::string& table) const;
  bool IsCompoundKey(const std::string& table, const std::string& name) const;
  bool IsCompoundKeyId(int fieldId) const;
  bool IsMemberOfCompoundKey(int keyId, const std::string& field) const;
  bool IsFieldInKey(const std::string& table, const std::string& key,
                    const std::string& field) const;
  void GetKeyFields(const std::string& table, const std::string& key, StrVector& out) const;
  void GetFieldStrings(const std::string& table, const StrVector& names, StrVector& out) const;

  // --- Table options (a table without a state raises QeMapExcept) -------

  void AddTableOption(const std::string& table, int option);
  void RemoveTableOption(const std::string& table, int option);
  void AddTableOptions(const std::string& table, const std::set<int>& options);
  void RemoveTableOptions(const std::string& table, const std::set<int>& options);
  void SetTableOptions(const std::string& table, const std::set<int>& options);
  std::set<int> GetTableOptions(const std::string& table) const;
  void AddOptionAllTables(int option);
  void RemoveOptionAllTables(int option);
  void AddOptionsAllTables(const std::set<int>& options);
  void RemoveOptionsAllTables(const std::set<int>& options);
  void SetOptionsAllTables(const std::set<int>& options);

  // --- Record writes (the record buffer is the record) ------------------
  //
  // With blob work queued for the table (option 6), NewRec and ModRec first
  // make its blobs and name them in the buffer, so the record they store,
  // whichever the server takes, holds them; the queue then has no work of
  // the table. ModRec deletes the blobs the replaced record named in those
  // fields, as the server reports that record; NewRec replaces none and
  // deletes nothing. DelRec drops the table's work undone. A write the
  // server refuses leaves the buffer, the queue and every blob as they were.

  void NewRec(const std::string& table);
  bool ModRec(const std::string& table, bool mustExist);
  bool DelRec(const std::string& table, bool mustExist);
  // An empty name empties every table of the database.
  void TruncateFile(const std::string& table);

  // --- Blobs ------------------------------------------------------------

  bool FindBlob(int id, char*& data, int& length);
  bool FindBlob(int id, QesBuf& out);
  bool NewBlob(int& id, const void* data, int length, bool replace);
  bool NewBlob(int& id, const QesBuf& data, bool replace);
  bool DelBlob(int& id);
  bool ReadBlobField(const std::string& table, const std::string& field, char*& data, int& length);
  bool WriteBlobField(const std::string& table, const std::string& field, const void* data,
                      int length, bool replace);
  bool DeleteBlobField(const std::string& table, const std::string& field);
  // Queues the operation for the table's next record write: one entry per
  // table and field, merged.
  bool AddPendingBlob(const std::string& table, const std::string& field, const void* data,
                      int length, uint8_t flags);
  // Makes the blobs of the table's queued operations at once and names them
  // in the record buffer; since no record is written, no blob is deleted.
  void FlushPendingBlobs(const std::string& table);
  const std::vector<PendingBlobOp>& GetPendingBlobs() const { return pendingBlobs_; }

  // --- Locks ------------------------------------------------------------

  bool LockRecord(const std::string& table, int record, std::string* who);
  bool UnlockRecord(const std::string& table, int record);
  bool WhoMadeLock(const std::string& table, int record, std::string* who);
  void GetLockList(std::vector<DbLockEntry>& out);

  // --- Transactions and server parameters -------------------------------

  // Without strict, a transaction already active gives false.
  bool BeginTransaction(const std::string& name, bool strict);
  void EndTransaction(bool commit);
  // Without strict, an unknown parameter gives true and "".
  bool GetServerParam(const char* name, std::string& value, bool strict);
  void SetServerParam(const char* name, const char* value);

  // --- Pass-through calls (codes as the library gives them) -------------

  int BookmarkCreate(int& id, const std::string& table);
  int BookmarkDrop(int id);
  int BookmarkOperation(int id, int op);
  int CursorCreate(int& id, const std::string& table, const std::string& key);
  int CursorDrop(int id);
  bool CursorOperation(int cursor, const std::string& table, int op);
  int CreateBlobStream(int stream, int value);
  int WriteBlobStream(int stream, int value1, int value2);
  bool ReadBlobStream(int stream, int& length, void*& data);
  int CloseBlobStream(int stream, bool flag);
  int DestroyBlobStream(int stream);
  // Copies at most outSize bytes of the item into out; returns the length
  // the library reported.
  int FindData(int value1, int value2, void* out, int outSize, char kind, int dbId);
  int WriteData(int value1, int value2, int value3, char kind, int dbId);

 private:
  // The table's index, or -1.
  int IndexOf(const std::string& table) const;
  // The table's index; kErrNoTable {table} at line when unknown.
  int IndexOrThrow(const std::string& table, int line) const;
  int RecordSize(int index) const { return int(records_[size_t(index)].size()); }
  uint8_t* RecordBuffer(int index) { return records_[size_t(index)].data(); }
  // The buffer holds no record (all zero bytes).
  void ClearBuffer(int index);
  // The buffer holds a copy of a record image, from the server, a list or
  // the caller.
  void TakeRecord(int index, const uint8_t* image);
  // The buffer holds the list record at the position, or none (cleared)
  // when the position holds none; false then.
  bool ShowListRecord(int index, int pos);
  // The field's descriptor and its bytes' offset in the record image, or
  // kErrNoField with the database name and the id when the field has no bytes
  // inside the record.
  int FieldLocation(int fieldId, FieldDesc& desc) const;
  void ReleaseBuffers();
  TableState& StateOf(const std::string& table);
  const TableState& StateOf(const std::string& table) const;

  enum SearchEntry { kFindRec, kFindRecNext, kFindRecPrev };
  bool SearchOne(SearchEntry entry, const std::string& table, bool load);
  enum ListEntry { kFindGreater, kFindLess };
  bool SearchList(const std::string& table, const std::string& key, int listMode, bool load,
                  bool anyOf);
  bool SearchRange(ListEntry entry, const std::string& table, const std::string& field,
                   int listMode, bool load);
  bool SearchNotEqual(const std::string& table, const std::string& field, int listMode, bool load);
  bool SearchBetween(const std::string& table, const std::string& field, int listMode, bool load);
  // Step 4-6 of every list search; table and field name a failure.
  bool TakeListResult(int code, int index, void* block, int length, int listMode, bool load,
                      const std::string& table, const std::string& field, bool freeBound);
  // A field's offset in the record image and what it is matched against.
  using ListCriterion = std::pair<int, dbdesc_field::Criterion>;
  int MatchIndex(int index, const std::vector<ListCriterion>& criteria, int start);
  bool WriteRecord(bool modify, const std::string& table, bool mustExist);

  // A queued blob operation carried out for a record write: the record
  // buffer's field names newId (-1 for none) in place of oldBytes.
  struct CarriedBlobOp {
    std::string field;
    int fieldId;
    int newId;
    bool dropsOld;         // the record stops naming the blob it held there
    std::string oldBytes;  // the field as it was, put back on a refusal
  };
  // Makes the blobs of the table's queued operations and names them in the
  // record buffer; the queue is left as it is. Refused, the buffer is as it
  // was and the queue too, but for an operation whose field refused it,
  // which is dropped.
  std::vector<CarriedBlobOp> CarryOutPendingBlobs(const std::string& table);
  // The table's queued work is done or gone.
  void DropPendingBlobs(const std::string& table);
  // A refused write: the blobs made for it go again and the fields hold
  // their old bytes.
  void UndoCarried(std::vector<CarriedBlobOp>& done);
  // ModRec of the record buffer with work carried out: refused, as
  // UndoCarried; written, the queue drops the table's work and the blobs
  // that the replaced record, as the server reports it, named in those
  // fields are deleted. The library's code.
  int ModifyCarrying(const std::string& table, int index, void** record,
                     std::vector<CarriedBlobOp>& carried);
  void DelBlobQuietly(int& id);
  int BlobIdOf(const std::string& table, const std::string& field);
  // The bytes of a field in its table's record buffer, and putting them back.
  std::string FieldBytes(int fieldId) const;
  void PutFieldBytes(int fieldId, const std::string& bytes);
  // Names the blob id in the field of the record buffer, or for an id below
  // 1 no blob, as the field's type says it (dbdesc_field::NoBlobText);
  // refused, with the field as it was, when the field cannot give a blob's
  // id back (a short field and an id above 32767, a text field too short for
  // its digits): 2004 or the setter's own refusal, {table, field}.
  void StoreBlobId(const std::string& table, const std::string& field, int id);

  int vermajor_;
  int verminor_;
  int versub_;
  int verbuild_;
  std::vector<std::vector<uint8_t>> records_;
  std::vector<RecordList> resultLists_;
  std::vector<RecordList> keyLists_;
  std::set<int> keyListTables_;
  QeMap<std::string, TableState> tableStates_;
  int handler_;
  std::vector<PendingBlobOp> pendingBlobs_;
  DbStruct* dict_;
};

#endif  // QESCLISTL_DBDESC_H_
