#ifndef QESCLISTL_RDMTABLE_H_
#define QESCLISTL_RDMTABLE_H_

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QesCliStl/DbStruct.h"
#include "QesCliStl/RdmBookmark.h"
#include "QesCliStl/RdmCursor.h"
#include "QesUtils/QeMap.h"
#include "QesUtils/StrVector.h"
#include "qesclistl/rdmfld.h"

class DbDesc;

// A named view of one table of a DbDesc: one field object per field, alias
// names for the fields, the table's id counter name, and named bookmarks and
// cursors. The view owns no records: the record buffer, the list, the key
// list, the current key, the sort field and the options live in the DbDesc,
// so every view of the same table sees the same current record and list.
//
// Names that callers pass are translated before they reach the DbDesc:
// - key names (K): upper-cased and looked up among the aliases; a hit sends
//   the aliased field's name, a miss sends the name as the caller gave it;
// - field names (F): resolved through GetFld, which raises kErrNoField {table,
//   NAME} for a name that is no alias.
// A field that has been given an alias is reachable only by that alias.
//
// An unbound (default-constructed) view raises kErrNotInitialized on every
// operation that needs the database. Errors of the DbDesc pass through
// unchanged.
//
// The virtual operations keep this order; derived views rely on it.
class RdmTable {
 public:
  typedef std::vector<std::pair<std::string, std::string>> NamePairs;

  RdmTable();
  // kErrNoTable {database, table} when the dictionary lacks the table.
  RdmTable(DbDesc* desc, const std::string& table);
  RdmTable(const RdmTable& other);
  RdmTable& operator=(const RdmTable& other);

  virtual ~RdmTable();
  // Moves: 0 first, 1 previous, 2 next, 3 last, 4 re-read the current record.
  virtual bool Move(int mode, int);
  virtual bool Move(int mode, const std::string& key, int);  // the key untranslated
  virtual bool GoToListRec(int index, int);
  // List moves: 0 first, 1 previous, 2 next, 3 last, 5 before the first.
  virtual bool MoveInList(int mode, int);
  virtual void DefineKey(const std::string& key);  // K
  // The alias of a field key; other keys as the DbDesc gives them.
  virtual std::string GetCurrentKey();
  virtual std::string GetUniqueKey();
  virtual bool DefineUniqueKey();
  virtual bool IsUniqueKeyField(const std::string& field);  // F
  virtual bool IsUniqueKey(const std::string& key);         // K
  virtual bool FindRec(int);
  virtual bool FindRec(const std::string& key, int);  // K, as every keyed find below
  virtual bool FindRecNext(int);
  virtual bool FindRecNext(const std::string& key, int);
  virtual bool FindRecPrev(int);
  virtual bool FindRecPrev(const std::string& key, int);
  virtual bool AddFindRec(int);
  virtual bool AddFindRec(const std::string& key, int);
  virtual bool AddFindRecNext(int);
  virtual bool AddFindRecNext(const std::string& key, int);
  virtual bool AddFindRecPrev(int);
  virtual bool AddFindRecPrev(const std::string& key, int);
  virtual void BeginKeyList();
  // An empty key lists every record.
  virtual bool FindList(const std::string& key, int listMode);
  virtual bool FindListOr(const std::string& key, int listMode);
  virtual bool FindGreater(const std::string& field, int listMode);
  virtual bool FindLess(const std::string& field, int listMode);
  virtual bool FindNotEqual(const std::string& field, int listMode);
  virtual bool FindBetween(const std::string& field, int listMode);
  virtual bool AddFindList(const std::string& key);
  virtual bool AddFindListOr(const std::string& key);
  virtual bool AddFindGreater(const std::string& field);
  virtual bool AddFindLess(const std::string& field);
  virtual bool AddFindNotEqual(const std::string& field);
  virtual bool AddFindBetween(const std::string& field);
  virtual bool NextInList();
  // op 0 count, 1 sum, 2 average, 3 maximum, 4 minimum; the field is
  // resolved for every op, the count included.
  virtual std::string Aggregate(const std::string& field, int op);
  virtual void NewRec();
  virtual bool ModRec(bool mustExist);
  virtual bool DelRec(bool mustExist);
  virtual void TruncateFile();
  virtual bool UpdateListRecord(bool mustHavePos);
  virtual bool RemoveCurrentFromList();
  virtual int GetListPos();
  virtual bool SetListPos(int index);
  virtual bool ClearRecord();
  virtual bool ClearList();
  virtual int GetRecordLength();
  virtual int GetFieldLength(const std::string& field, bool textLength);
  virtual bool ReadCurrentRec(bool mustExist);
  virtual int GetListCount();
  virtual bool IsListEmpty();
  virtual void SortList(const std::string& field, bool descending, int);  // F
  virtual std::string GetSortField();
  // The names come back as aliases.
  virtual void GetCompoundKeyFieldNames(const std::string& key, StrVector& out);  // K
  virtual bool IsCompoundKey(const std::string& name);                            // K
  virtual bool IsFieldInKey(const std::string& key,
                            const std::string& field);                   // K, field untranslated
  virtual void GetKeyFields(const std::string& key, StrVector& out);     // K; aliases out
  virtual void GetFieldStrings(const StrVector& names, StrVector& out);  // F
  virtual bool FindInList(const NamePairs& pairs, int start);            // F
  virtual bool FindInList(const std::string& field, const std::string& value, int start);
  virtual int IndexInList(const NamePairs& pairs, int start);
  virtual int IndexInList(const std::string& field, const std::string& value, int start);
  virtual bool RemoveFromList(int index);
  virtual int RemoveFirstFromList(const std::string& field, const std::string& value, int start);
  virtual void RemoveAllFromList(const std::string& field, const std::string& value, int start);
  virtual const std::string& GetNextIdName();
  virtual void SetNextIdName(const std::string& name);
  virtual int GetNextId();
  virtual int GetCount();
  // Aliases: kErrBadAlias {ALIAS} when the alias names another field,
  // kErrNoField {FIELD} when the field is not reachable by that name.
  virtual bool SetAlias(const std::string& alias, const std::string& field);
  virtual bool SetAliases(const NamePairs& pairs);
  virtual std::string GetAlias(const std::string& field, bool mustExist);
  virtual void NotSupported();  // always QESDB_ENTRY_UNAVAILABLE
  // Field name -> alias; keys out already holds keep their values.
  virtual void GetAliases(QeMap<std::string, std::string>& out);
  // The position in the byte order of the field names, not the dictionary order.
  virtual short GetFieldIndex(const std::string& name);
  // Bookmark and cursor names are compared as given.
  virtual bool CreateBookmark(const std::string& name);
  virtual void DropBookmark(const std::string& name);
  virtual bool BookmarkOperation1(const std::string& name);
  virtual bool BookmarkOperation0(const std::string& name);
  virtual bool CreateCursor(const std::string& name, const std::string& key);  // K
  virtual void DropCursor(const std::string& name);
  virtual bool MoveCursor(const std::string& name, int mode, int);

  // --- Field objects ------------------------------------------------------

  RdmFld& GetFld(const std::string& name);
  const RdmFld& GetFld(const std::string& name) const;
  // In dictionary order; kErrNoField {table, index} out of range.
  RdmFld& GetFld(short index);
  const RdmFld& GetFld(short index) const;
  int GetFieldCount() const { return int(fields_.size()); }
  // Among the fields (field) or the aliases (!field), upper-cased.
  bool HasName(const std::string& name, bool field) const;
  void SetFields(StrVector names);
  void CopyFieldsFrom(const RdmTable& other);
  // kErrNoField {name} when the name is already an alias, kErrNoField {} when
  // it is empty.
  void AddField(const RdmFld& field);
  bool GetChanged() const { return changed_; }
  void SetChanged(bool changed) { changed_ = changed; }

  // --- Names and descriptors ------------------------------------------------

  const char* GetName() const { return name_.c_str(); }
  const char* GetDbName() const;
  std::string GetFullName() const;  // "DB.TABLE"
  DbDesc* GetDescNoCheck() const { return desc_; }
  void GetFieldNameList(StrVector& out) const { out = fieldNames_; }
  void GetFieldDescList(FieldDescList& out) const;
  FieldSqlInfo GetFieldSqlInfo(int fieldId) const;
  FieldSqlInfo GetFieldSqlInfo(const std::string& field) const;
  std::string FindCompoundKey(const StrVector& fields) const;

  // --- Further forwarders -----------------------------------------------------

  void AddKeyRecord();
  bool AddKeyValues(const std::string& field, const StrVector& values);
  bool AddKeyValues(const std::map<std::string, StrVector>& columns);
  void SetList(const void* data, int length);
  void SetTableOptions(const std::set<int>& options);
  std::set<int> GetTableOptions() const;
  void AddTableOption(int option);
  void RemoveTableOption(int option);
  bool LockRecord(int record, std::string* who);
  bool UnlockRecord(int record);
  bool WhoMadeLock(int record, std::string* who);
  // These concern the whole connection, not the table.
  bool BeginTransaction(const std::string& name, bool strict);
  void EndTransaction(bool commit);

  // --- Insert-script export -------------------------------------------------

  // One insert statement per record of the list after its position (or, from
  // the server, per record in the current key's order), then "commit;".
  void WriteInsertScript(FILE* file, bool fromServer);
  // One insert statement for the record buffer.
  void WriteInsert(FILE* file);

 private:
  // kErrNotInitialized at line when unbound.
  DbDesc* GetDesc(int line) const;
  // Key translation.
  std::string KeyName(const std::string& key) const;
  // Field resolution, as the name the DbDesc knows.
  std::string FieldName(const std::string& name) const;
  NamePairs ResolvePairs(const NamePairs& pairs) const;
  void AliasAll(StrVector& names);
  [[noreturn]] void Fail(int code, const StrVector& args, int line) const;

  std::string name_;
  int tableId_;
  DbDesc* desc_;
  QeMap<std::string, RdmFld> fields_;
  TableDesc tableDesc_;
  StrVector fieldNames_;
  std::string nextIdName_;
  QeMap<std::string, std::string> aliases_;
  bool changed_;
  QeMap<std::string, RdmBookmark> bookmarks_;
  QeMap<std::string, RdmCursor> cursors_;
};

#endif  // QESCLISTL_RDMTABLE_H_
