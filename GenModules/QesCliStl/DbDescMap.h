#ifndef QESCLISTL_DBDESCMAP_H_
#define QESCLISTL_DBDESCMAP_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbStruct.h"
#include "QesUtils/StrVector.h"

class CountryTable;

// The dictionaries of every database opened on a server handler, by handler
// and upper-case database name. Entries are made on first use and never
// removed, so every DbDesc of one database on one handler shares one
// dictionary for the life of the process, whichever map loaded it.
typedef std::map<int, std::map<std::string, DbStruct>> DbStructCache;
DbStructCache& ProcessDbStructCache();
extern DbStructCache& g_dbStructCache;

// One table of a multi-record lock request: the table name, optionally
// qualified by a database name and ".", and the mode, of which the first
// character counts.
struct LockRequest {
  std::string name;
  std::string mode;
};

// The databases (tablespaces) open on one server handler, each a DbDesc under
// its upper-case name, with the handler-wide calls: transactions, server
// parameters, multi-record locks, table options over every database and the
// resolution of names qualified by a database name and ".". The map owns the
// server's collation table but never the handler, which the connection frees.
class DbDescMap : public std::map<std::string, DbDesc> {
 public:
  DbDescMap();
  DbDescMap(const DbDescMap& other);
  DbDescMap& operator=(const DbDescMap& other);
  ~DbDescMap();

  // --- Handler and collation table --------------------------------------

  // Also loads the server's "country_table"; no failure of that reading
  // keeps the handler from being set.
  void SetHandler(int handler);
  int GetHandler() const { return handler_; }
  CountryTable* GetCountryTable() { return countryTable_; }
  const CountryTable* GetCountryTable() const { return countryTable_; }

  // --- Opening ----------------------------------------------------------

  // SYSDB and every database its tablespace table lists; a database that
  // does not open is skipped. False only when SYSDB or its list cannot be read.
  bool OpenAll(int openMode);
  // Opens name by the dbid SYSDB's tablespace table gives it (else dbid).
  bool OpenTablespace(const char* name, int dbid, int openMode, bool noThrow);
  // Opens the database on the server unless it is already open there, then
  // loads its dictionary. A refusal raises unless noThrow.
  bool OpenDbEx(const char* name, int dbid, int openMode, bool noThrow);
  // Loads the dictionary of a database the server has open for the handler.
  bool DescribeDatabase(int dbid, const char* name);
  // Parses image into the shared dictionary of the database and inserts a
  // new DbDesc on it. An error reading its version row is shown in a message
  // box and the database is still inserted.
  bool LoadDescription(const void* image, int length, const char* name, int dbid);
  // Replaces the entry under desc's database name by a copy of desc.
  bool Insert(const DbDesc& desc);
  bool Remove(const std::string& name);
  void Clear() { clear(); }

  // --- Lookup (names compared upper-cased; a miss raises kErrNoTablespace) --

  DbDesc& Get(const std::string& name);
  const DbDesc& Get(const std::string& name) const;
  // The entry at index in name order.
  DbDesc& GetAt(int index);
  const DbDesc& GetAt(int index) const;
  bool HasDatabase(const std::string& name) const;
  bool HasTable(const std::string& database, const std::string& table) const;
  int Count() const { return int(size()); }

  // --- Handler-wide calls -----------------------------------------------

  int BeginTransactionRaw(const std::string& name);
  int EndTransactionRaw(bool commit);
  // Without strict, a transaction already active gives false.
  bool BeginTransaction(const std::string& name, bool strict);
  void EndTransaction(bool commit);
  // Without mustExist, a parameter the server lacks gives false and "".
  bool GetServerParam(const char* name, std::string& value, bool mustExist);
  void SetServerParam(const char* name, const char* value);
  // Locks every table the requests name, in one call.
  void LockRecords(const std::vector<LockRequest>& requests);

  void AddOptionAllTables(int option);
  void RemoveOptionAllTables(int option);
  void AddOptionsAllTables(const std::set<int>& options);
  void RemoveOptionsAllTables(const std::set<int>& options);
  void SetOptionsAllTables(const std::set<int>& options);

  // --- Names qualified by "." (every part upper-cased) ------------------

  // Appends the non-empty parts of name.
  static void SplitName(const std::string& name, StrVector& parts);
  // Walks the databases in name order until a second one knows the table;
  // count tells how many did (the caller passes 0), dbid the last of them.
  // The last table id found, or -1.
  int FindTableInAll(const std::string& table, int& count, int& dbid) const;
  // "TABLE" (in exactly one database) or "DATABASE.TABLE"; raises
  // kErrNoTablespace, kErrNoTable, kErrBadObjectName or kErrAmbiguousTable.
  void ResolveTableName(const std::string& name, int& dbid, int& tableId) const;
  // Whatever of database, table and field name denotes; -1 for the rest.
  void ResolveName(const std::string& name, int& dbid, int& tableId, int& fieldId) const;
  // Two parts are a database and a table when the first names an open
  // database, else a table and a field.
  void SplitQualifiedName(const std::string& name, std::string& database, std::string& table,
                          std::string& field) const;

 private:
  const_iterator Find(const std::string& name) const;

  iterator cursor_;
  int handler_;
  CountryTable* countryTable_;
};

#endif  // QESCLISTL_DBDESCMAP_H_
