/*
 * Keeps, for one library handler, a map from upper-cased database name to DbDesc, and fills it by
 * opening databases through the library. Opening runs from OpenAll or OpenTablespace through
 * OpenDbEx and DescribeDatabase to LoadDescription and Insert. Every database but SYSDB must find
 * SYSDB already in the map, because its tablespace rows give dbids and versions. Each loaded
 * description shares a dictionary kept per handler and name in the process-wide DbStructCache, and
 * is lent a per-dictionary copy of the map's collation table. The map also runs handler-wide
 * transactions, server parameters and record locks, and resolves dotted database.table.field
 * names; every library call here passes handler_.
 */
#include "QesCliStl/DbDescMap.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iterator>

#include "Platform/wintypes.h"
#include "QesCliStl/CountryTable.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/FunctionLoader.h"
#include "QesCliStl/RdmTable.h"
#include "QesUtils/QeMap.h"
#include "QesUtils/QesMsgBox.h"
#include "QesUtils/QesResString.h"
#include "QesUtils/QesStrFunc.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\DbDescMap";
const char kSysDb[] = "SYSDB";
const int kSysDbId = 19;
const int kNoHandler = QESDB_NO_HANDLER;
// One lock entry takes 9 bytes: a 4-byte dbid, a 4-byte table id and one mode byte.
const int kLockEntrySize = 9;
// Mode passed to RdmTable::FindList before the listings step through rows with NextInList.
const int kListBeforeFirst = 5;

FunctionLoader& Client() { return ProcessFunctionLoader(); }

// Upper-cases only ASCII a to z and leaves every other byte alone. Example: "sysdb.Table" becomes
// "SYSDB.TABLE".
std::string Upper(const std::string& text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return upper;
}

// A dictionary outlives every map, but the collation table it is lent
// belongs to one map, and maps come and go (the catalogue's file-blob lookup
// builds a temporary one). Each dictionary is therefore lent a copy that
// lives as long as the dictionary does, refreshed in place by every load.
CountryTable& LentCountryTable(int handler, const std::string& name) {
  // Keyed by handler and then by upper-cased database name. operator[] builds an empty table on
  // first use, and std::map nodes never move, so a reference handed to a dictionary stays valid.
  static std::map<int, std::map<std::string, CountryTable>> copies;
  return copies[handler][name];
}

// Gives a block back to the library however the call ends.
class BlockGuard {
 public:
  // A null block is never freed. Copying is deleted so each block is freed at most once.
  BlockGuard(void* block, PfFreePtr freePtr) : block_(block), freePtr_(freePtr) {}
  BlockGuard(const BlockGuard&) = delete;
  BlockGuard& operator=(const BlockGuard&) = delete;
  ~BlockGuard() {
    if (block_ != nullptr) freePtr_(block_);
  }

 private:
  void* block_;
  PfFreePtr freePtr_;
};

// The version row of a database could not be read: the user is told, and
// the database is opened all the same.
void ShowLoadError(const QesExceptBase& error, int line) {
  const std::string caption = GetResString(24052, "Error occured:", nullptr, false, true, "");
  const std::string additional = GetResString(24050, "Additional datas:", nullptr, false, true, "");
  const std::string codeLabel = GetResString(24051, "ErrCode:", nullptr, false, true, "");
  const std::string what = std::string(error.what()).substr(0, 511);
  const qesutils::_FontInf messageFont("", 14, 1, RGB(164, 0, 0), 255);
  const std::string details =
      Format("%s\n  %s, %i\n  %s\t%d\n  %s", additional.c_str(), kModule, line, codeLabel.c_str(),
             error.GetCode(), error.GetPosText("%s\t%s\n  %s\t%s\n  %s\t%d").c_str());
  qesutils::ShowMsgBox(nullptr, caption, qesutils::_TextInfo(what, messageFont),
                       qesutils::_TextInfo(details), MB_TOPMOST, nullptr);
}

}  // namespace

// The cache is a function-local static, built on the first call. Binding g_dbStructCache through
// this function makes the cache exist before the reference is used, whichever static initializer
// runs first.
DbStructCache& ProcessDbStructCache() {
  static DbStructCache cache;
  return cache;
}

DbStructCache& g_dbStructCache = ProcessDbStructCache();

// --- Construction ------------------------------------------------------

DbDescMap::DbDescMap() : cursor_(end()), handler_(kNoHandler), countryTable_(new CountryTable()) {}

// The copy gets its own collation table. cursor_ restarts at end because an iterator into the
// other map cannot be carried over.
DbDescMap::DbDescMap(const DbDescMap& other)
    : std::map<std::string, DbDesc>(other),
      cursor_(end()),
      handler_(other.handler_),
      countryTable_(new CountryTable(*other.countryTable_)) {}

// The new collation table is copied before this map is touched, so a throw from that copy leaves
// this map unchanged.
DbDescMap& DbDescMap::operator=(const DbDescMap& other) {
  if (this == &other) return *this;
  CountryTable* table = new CountryTable(*other.countryTable_);
  std::map<std::string, DbDesc>::operator=(other);
  cursor_ = end();
  handler_ = other.handler_;
  delete countryTable_;
  countryTable_ = table;
  return *this;
}

DbDescMap::~DbDescMap() {
  clear();
  delete countryTable_;
}

// --- Handler and collation table ---------------------------------------

void DbDescMap::SetHandler(int handler) {
  handler_ = handler;
  // A server without a collation table leaves the map's table empty; no
  // failure here may keep the handler from being set.
  try {
    std::string text;
    GetServerParam("country_table", text, false);
    if (!text.empty()) countryTable_->Load(text.c_str(), unsigned(text.size()));
  } catch (const std::exception&) {
  }
}

// --- Opening -------------------------------------------------------------

bool DbDescMap::OpenAll(int openMode) {
  if (!HasDatabase(kSysDb) && !OpenDbEx(kSysDb, kSysDbId, 0, true)) return false;
  // A copy: the listing must leave the entry's buffers and list alone.
  DbDesc sysdb(Get(kSysDb));
  RdmTable spaces(&sysdb, "TABLESPACE");
  if (!spaces.FindList("", kListBeforeFirst)) return false;
  while (spaces.NextInList()) {
    const std::string name = Upper(spaces.GetFld("name").AsString());
    OpenDbEx(name.c_str(), int(spaces.GetFld("dbid").AsLong()), openMode, true);
  }
  return true;
}

// Looks up the dbid of the row whose upper-cased name matches. The caller's dbid is kept for SYSDB
// or when no row matches. The name is passed on as given, not upper-cased.
bool DbDescMap::OpenTablespace(const char* name, int dbid, int openMode, bool noThrow) {
  const std::string upper = Upper(name ? name : "");
  if (!HasDatabase(kSysDb) && !OpenDbEx(kSysDb, kSysDbId, 0, true)) return false;
  if (upper != kSysDb) {
    DbDesc sysdb(Get(kSysDb));
    RdmTable spaces(&sysdb, "tablespace");
    if (spaces.FindList("", kListBeforeFirst)) {
      while (spaces.NextInList()) {
        if (Upper(spaces.GetFld("name").AsString()) == upper) {
          dbid = int(spaces.GetFld("dbid").AsLong());
          break;
        }
      }
    }
  }
  return OpenDbEx(name, dbid, openMode, noThrow);
}

bool DbDescMap::OpenDbEx(const char* name, int dbid, int openMode, bool noThrow) {
  // A database the server already holds open for this handler needs only
  // its dictionary.
  if (DescribeDatabase(dbid, name)) return true;
  // QESDB_ALREADY_OPEN counts as success, so the description is then loaded as for a fresh open.
  PfOpenDbExA open = Client().NeedOpenDbExA(QES_POS(kModule));
  const int code = open(handler_, dbid, name ? name : "", char(openMode));
  if (code != 0 && code != QESDB_ALREADY_OPEN) {
    if (noThrow) return false;
    throw DbDescError(code, QES_POS(kModule),
                      Client().RefusedArgs(handler_, code, StrVector().Add(name ? name : "")),
                      nullptr);
  }
  return DescribeDatabase(dbid, name);
}

// The guard frees the description block on every exit, including a throw from LoadDescription. A
// nonzero code returns false.
bool DbDescMap::DescribeDatabase(int dbid, const char* name) {
  PfGetDbDescription describe = Client().NeedGetDbDescription(QES_POS(kModule));
  PfFreePtr freePtr = Client().NeedFreePtr(QES_POS(kModule));
  void* image = nullptr;
  int length = 0;
  const int code = describe(handler_, dbid, &image, &length);
  BlockGuard guard(image, freePtr);
  if (code != 0) return false;
  return LoadDescription(image, length, name, dbid);
}

// Builds a DbDesc tied to this handler and to the cached dictionary for the upper-cased name,
// which every description of that database shares. It loads the image with a copy of SYSDB as
// catalogue. It then reads the version from the matching tablespace row and lends the dictionary
// the collation copy. Errors in that second step are shown to the user, not thrown, and the
// description is still inserted.
bool DbDescMap::LoadDescription(const void* image, int length, const char* name, int dbid) {
  const std::string dbName = name ? name : "";
  const std::string upper = Upper(dbName);
  DbDesc desc;
  desc.SetDbHandle(handler_);
  DbStruct& dict = g_dbStructCache[handler_][upper];
  desc.SetDbStruct(&dict);

  // Loading reads the system catalogue, so every database but the catalogue
  // itself needs SYSDB open in this map.
  const bool isSysDb = upper == kSysDb;
  DbDesc sysdb;
  // Get throws kErrNoTablespace when SYSDB is not in the map.
  if (!isSysDb) sysdb = Get(kSysDb);
  if (desc.Load(image, length, dbName, dbid, isSysDb ? nullptr : &sysdb) != 0) return false;

  try {
    RdmTable versions(isSysDb ? &desc : &sysdb, "tablespace");
    versions.GetFld("name").SetString(dbName);
    if (versions.FindRec("name", 0)) {
      desc.SetVersion(
          int(versions.GetFld("vermajor").AsLong()), int(versions.GetFld("verminor").AsLong()),
          int(versions.GetFld("versub").AsLong()), int(versions.GetFld("verbuild").AsLong()));
    }
    CountryTable& lent = LentCountryTable(handler_, upper);
    // Assigning refreshes the lent copy in place, so a dictionary already holding its address sees
    // the new table.
    lent = *countryTable_;
    dict.SetCountryTable(&lent);
  } catch (const QesExceptBase& e) {
    ShowLoadError(e, __LINE__);
  }
  return Insert(desc);
}

// Any entry under the same upper-cased name is replaced, so the emplace normally succeeds.
bool DbDescMap::Insert(const DbDesc& desc) {
  const std::string name = Upper(desc.GetDbName());
  erase(name);
  return emplace(name, desc).second;
}

bool DbDescMap::Remove(const std::string& name) {
  iterator it = find(Upper(name));
  if (it == end()) return false;
  // cursor_ moves to the entry after the removed one, or end.
  cursor_ = erase(it);
  return true;
}

// --- Lookup --------------------------------------------------------------

DbDescMap::const_iterator DbDescMap::Find(const std::string& name) const {
  const std::string upper = Upper(name);
  const_iterator it = find(upper);
  if (it == end())
    throw DbDescError(kErrNoTablespace, QES_POS(kModule), StrVector().Add(upper), nullptr);
  return it;
}

DbDesc& DbDescMap::Get(const std::string& name) {
  // Find is called only for its throw; the second find yields the non-const iterator.
  Find(name);
  return find(Upper(name))->second;
}

const DbDesc& DbDescMap::Get(const std::string& name) const { return Find(name)->second; }

// Walks linearly to the index-th entry in name order and leaves cursor_ there. Example: index 2 of
// 3 entries is the last name alphabetically. Out-of-range indexes throw kErrNoTablespace.
DbDesc& DbDescMap::GetAt(int index) {
  if (index < 0 || index >= Count())
    throw DbDescError(kErrNoTablespace, QES_POS(kModule),
                      StrVector().Add("index: " + std::to_string(index)), nullptr);
  cursor_ = std::next(begin(), index);
  return cursor_->second;
}

// Same bounds check as the other GetAt, but it leaves cursor_ alone.
const DbDesc& DbDescMap::GetAt(int index) const {
  if (index < 0 || index >= Count())
    throw DbDescError(kErrNoTablespace, QES_POS(kModule),
                      StrVector().Add("index: " + std::to_string(index)), nullptr);
  return std::next(begin(), index)->second;
}

bool DbDescMap::HasDatabase(const std::string& name) const { return find(Upper(name)) != end(); }

bool DbDescMap::HasTable(const std::string& database, const std::string& table) const {
  const_iterator it = find(Upper(database));
  return it != end() && it->second.HasTable(table);
}

// --- Handler-wide calls --------------------------------------------------

int DbDescMap::BeginTransactionRaw(const std::string& name) {
  return Client().NeedBeginTransaction(QES_POS(kModule))(handler_, name.c_str(), 0, 0);
}

int DbDescMap::EndTransactionRaw(bool commit) {
  return Client().NeedEndTransaction(QES_POS(kModule))(handler_, commit);
}

bool DbDescMap::BeginTransaction(const std::string& name, bool strict) {
  const int code = BeginTransactionRaw(name);
  if (code == 0) return true;
  // An already active transaction returns false unless strict is set; every other nonzero code
  // throws.
  if (code == QESDB_TRANSACTION_ACTIVE && !strict) return false;
  throw DbDescError(code, QES_POS(kModule), StrVector().Add(name), nullptr);
}

void DbDescMap::EndTransaction(bool commit) {
  const int code = EndTransactionRaw(commit);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector(), nullptr);
}

// A missing parameter returns false with an empty value unless mustExist is set. The text is
// copied into value before the guard frees the library's block at scope end.
bool DbDescMap::GetServerParam(const char* name, std::string& value, bool mustExist) {
  PfGetServerParam get = Client().NeedGetServerParam(QES_POS(kModule));
  PfFreePtr freePtr = Client().NeedFreePtr(QES_POS(kModule));
  char* text = nullptr;
  const int code = get(handler_, name, &text);
  BlockGuard guard(text, freePtr);
  if (code == QESDB_NOT_FOUND && !mustExist) {
    value.clear();
    return false;
  }
  if (code != 0)
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(name ? name : ""), nullptr);
  value = text != nullptr ? text : "";
  return true;
}

void DbDescMap::SetServerParam(const char* name, const char* value) {
  const int code = Client().NeedSetServerParam(QES_POS(kModule))(handler_, name, value);
  if (code != 0)
    throw DbDescError(code, QES_POS(kModule), StrVector().Add(name ? name : ""), nullptr);
}

void DbDescMap::LockRecords(const std::vector<LockRequest>& requests) {
  PfLockRecords lock = Client().NeedLockRecords(QES_POS(kModule));
  // The library reads packed little-endian entries: u32 dbid, u32 table id,
  // the mode byte.
  std::vector<uint8_t> entries;
  entries.reserve(requests.size() * kLockEntrySize);
  for (const LockRequest& request : requests) {
    int dbid = -1;
    int tableId = -1;
    // ResolveTableName throws for an unknown or ambiguous name before the lock call, so nothing is
    // sent. Example: dbid 3, table 7 and mode "r" give bytes 03 00 00 00 07 00 00 00 then 'r'; an
    // empty mode sends 0.
    ResolveTableName(request.name, dbid, tableId);
    const uint32_t values[2] = {uint32_t(dbid), uint32_t(tableId)};
    for (uint32_t v : values)
      for (int shift = 0; shift < 32; shift += 8) entries.push_back(uint8_t(v >> shift));
    entries.push_back(uint8_t(request.mode.empty() ? 0 : request.mode[0]));
  }
  const int code = lock(handler_, int(entries.size()), entries.data());
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector(), nullptr);
}

// The option calls forward to every database in the map.
void DbDescMap::AddOptionAllTables(int option) {
  for (auto& entry : *this) entry.second.AddOptionAllTables(option);
}
void DbDescMap::RemoveOptionAllTables(int option) {
  for (auto& entry : *this) entry.second.RemoveOptionAllTables(option);
}
void DbDescMap::AddOptionsAllTables(const std::set<int>& options) {
  for (auto& entry : *this) entry.second.AddOptionsAllTables(options);
}
void DbDescMap::RemoveOptionsAllTables(const std::set<int>& options) {
  for (auto& entry : *this) entry.second.RemoveOptionsAllTables(options);
}
void DbDescMap::SetOptionsAllTables(const std::set<int>& options) {
  for (auto& entry : *this) entry.second.SetOptionsAllTables(options);
}

// --- Qualified names -----------------------------------------------------

void DbDescMap::SplitName(const std::string& name, StrVector& parts) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    if (dot > start) parts.Add(Upper(name.substr(start, dot - start)));
    start = dot + 1;
  }
}

// Stops after a second match. count adds to the caller's value. The returned table id and dbid are
// those of the last database that matched.
int DbDescMap::FindTableInAll(const std::string& table, int& count, int& dbid) const {
  int tableId = -1;
  for (const_iterator it = begin(); it != end() && count < 2; ++it) {
    const int id = it->second.GetTableId(table);
    if (id == -1) continue;
    dbid = it->second.GetDbId();
    ++count;
    tableId = id;
  }
  return tableId;
}

// One part searches every database and rejects both a missing and an ambiguous table. Two parts
// read database.table. Any other count is a bad object name. A QeMapExcept raised during lookup
// becomes kErrNoTablespace naming the first part.
void DbDescMap::ResolveTableName(const std::string& name, int& dbid, int& tableId) const {
  StrVector parts;
  SplitName(name, parts);
  try {
    if (parts.size() == 1) {
      int count = 0;
      tableId = FindTableInAll(parts[0], count, dbid);
      if (count == 0)
        throw DbDescError(kErrNoTable, QES_POS(kModule), StrVector().Add(parts[0]), nullptr);
      if (count > 1)
        throw DbDescError(kErrAmbiguousTable, QES_POS(kModule), StrVector().Add(parts[0]), nullptr);
    } else if (parts.size() == 2) {
      const std::string joined = parts[0] + "." + parts[1];
      const_iterator it = find(parts[0]);
      if (it == end())
        throw DbDescError(kErrNoTablespace, QES_POS(kModule), StrVector().Add(joined), nullptr);
      tableId = it->second.GetTableId(parts[1]);
      if (tableId == -1)
        throw DbDescError(kErrNoTable, QES_POS(kModule), StrVector().Add(joined), nullptr);
      dbid = it->second.GetDbId();
    } else {
      throw DbDescError(kErrBadObjectName, QES_POS(kModule), StrVector().Add(name), nullptr);
    }
  } catch (const QeMapExcept&) {
    throw DbDescError(kErrNoTablespace, QES_POS(kModule),
                      StrVector().Add(parts.empty() ? std::string() : parts[0]), nullptr);
  }
}

// Never throws for unknown names; anything not found stays -1. Two parts read database.table when
// the first part is a loaded database. Otherwise they read table.field, with the field looked up
// in the database whose dbid matched. Three parts read database.table.field.
void DbDescMap::ResolveName(const std::string& name, int& dbid, int& tableId, int& fieldId) const {
  dbid = tableId = fieldId = -1;
  StrVector parts;
  SplitName(name, parts);
  if (parts.size() == 1) {
    int count = 0;
    tableId = FindTableInAll(parts[0], count, dbid);
  } else if (parts.size() == 2) {
    const_iterator it = find(parts[0]);
    if (it != end()) {
      tableId = it->second.GetTableId(parts[1]);
      dbid = it->second.GetDbId();
    } else {
      int count = 0;
      tableId = FindTableInAll(parts[0], count, dbid);
      if (dbid != -1) {
        for (const auto& entry : *this) {
          if (entry.second.GetDbId() == dbid) {
            fieldId = entry.second.GetFieldId(parts[0], parts[1]);
            break;
          }
        }
      }
    }
  } else if (parts.size() == 3) {
    const_iterator it = find(parts[0]);
    if (it != end()) {
      tableId = it->second.GetTableId(parts[1]);
      if (tableId != -1) {
        dbid = it->second.GetDbId();
        fieldId = it->second.GetFieldId(parts[1], parts[2]);
      }
    }
  }
}

// One part stores the name as given, not upper-cased; two or three parts store upper-cased
// segments. Two parts mean database.table only when the first part is a loaded database. Any other
// count leaves every output untouched.
void DbDescMap::SplitQualifiedName(const std::string& name, std::string& database,
                                   std::string& table, std::string& field) const {
  StrVector parts;
  SplitName(name, parts);
  if (parts.size() == 1) {
    table = name;
  } else if (parts.size() == 2) {
    if (HasDatabase(parts[0])) {
      database = parts[0];
      table = parts[1];
    } else {
      table = parts[0];
      field = parts[1];
    }
  } else if (parts.size() == 3) {
    database = parts[0];
    table = parts[1];
    field = parts[2];
  }
}
