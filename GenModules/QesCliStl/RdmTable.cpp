/*
 * Wraps one table of a DbDesc so callers can address its fields and keys by alias. Construction
 * reads the field list from the descriptor into three structures kept in step: fieldNames_ for the
 * field order, fields_ for the field objects, and aliases_ from each alias to a field key. Most
 * operations forward to the descriptor with the upper-cased table name. Before that, key names
 * pass through KeyName, which lets unknown names through, and field names pass through FieldName,
 * which throws on them. Copies share the descriptor pointer and nothing here frees it, and any
 * call made while it is null throws kErrNotInitialized with the calling line.
 */
#include "QesCliStl/RdmTable.h"

#include <cctype>
#include <cstring>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesUtils/QesStrFunc.h"
#include "qesdbcli.h"

namespace {

// The module path stamped into every error position raised here.
const char kModule[] = "GenModules\\QesCliStl\\RdmTable";

// The entry of a name in a map keyed by upper-cased names. A name that
// upper-casing leaves as it is, as most names callers pass are, is looked up
// without making its upper-cased copy.
template <class Map>
typename Map::const_iterator FindUpper(const Map& map, const std::string& name) {
  // Example: "Name" reaches 'a', which upper-casing changes, so "NAME" is looked up. "NAME" runs
  // to the end and is looked up as passed.
  for (char c : name) {
    if (std::toupper(static_cast<unsigned char>(c)) != static_cast<unsigned char>(c))
      return map.find(ToUpper(name));
  }
  // No character changed, so the name is used as it is.
  return map.find(name);
}

TableDesc ZeroTableDesc() {
  TableDesc t;
  // Every byte of the descriptor is zero-filled, so a default-constructed table holds defined
  // values.
  std::memset(&t, 0, sizeof t);
  return t;
}

}  // namespace

// Passes the line of each use, so a missing descriptor is reported at the call that needed it.
#define RDM_DESC GetDesc(__LINE__)

// --- Construction and copying ------------------------------------------------

RdmTable::RdmTable() : tableId_(-1), desc_(nullptr), tableDesc_(ZeroTableDesc()), changed_(false) {}

// A null descriptor throws before any member is filled in.
RdmTable::RdmTable(DbDesc* desc, const std::string& table) : RdmTable() {
  if (desc == nullptr)
    throw DbDescError(kErrNotInitialized, QES_POS(kModule), StrVector(), nullptr);
  tableId_ = desc->GetTableId(table);
  // GetTableId returns -1 for a table the descriptor does not know, and the error names both the
  // database and the table.
  if (tableId_ == -1)
    throw DbDescError(kErrNoTable, QES_POS(kModule), StrVector().Add(desc->GetDbName()).Add(table),
                      nullptr);
  desc_ = desc;
  name_ = table;
  // The counter name keeps the caller's letter case: it is formed before the
  // name is upper-cased.
  nextIdName_ = std::string(desc->GetDbName()) + "_" + table + "_NextID";
  // Example: database "SHOP" and table "orders" give the counter "SHOP_orders_NextID" and the name
  // "ORDERS".
  name_ = ToUpper(name_);
  tableDesc_ = desc->GetTableDesc(tableId_);
  FieldDescList descs;
  desc->GetFieldDescList(tableId_, descs, false);
  desc->GetFieldNameList(tableId_, fieldNames_, false);
  // The shorter of the two lengths is used, so neither the descriptor list nor the name list is
  // read past its end.
  const size_t n = descs.size() < fieldNames_.size() ? descs.size() : fieldNames_.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& field = fieldNames_[i];
    // Each field starts as its own alias and is bound to the descriptor and the upper-cased table
    // name.
    fields_.Insert(field, RdmFld(desc, name_, field, false));
    aliases_.Insert(field, field);
  }
  changed_ = true;
}

// Copying starts from the default state and then reuses assignment, so construction and assignment
// copy the same members.
RdmTable::RdmTable(const RdmTable& other) : RdmTable() { *this = other; }

RdmTable& RdmTable::operator=(const RdmTable& other) {
  // Self-assignment returns at once and leaves every member untouched.
  if (this == &other) return *this;
  tableId_ = other.tableId_;
  name_ = other.name_;
  // Only the pointer is copied, so both tables then work through the same descriptor.
  desc_ = other.desc_;
  fields_ = other.fields_;
  fieldNames_ = other.fieldNames_;
  tableDesc_ = other.tableDesc_;
  nextIdName_ = other.nextIdName_;
  aliases_ = other.aliases_;
  changed_ = other.changed_;
  bookmarks_ = other.bookmarks_;
  cursors_ = other.cursors_;
  return *this;
}

RdmTable::~RdmTable() {}

// --- Helpers -------------------------------------------------------------------

DbDesc* RdmTable::GetDesc(int line) const {
  // The line comes from the caller through RDM_DESC, so the error points at the operation that
  // needed the descriptor.
  if (desc_ == nullptr)
    throw DbDescError(kErrNotInitialized, QesErrPos(kModule, "NULL", line), StrVector(), nullptr);
  return desc_;
}

void RdmTable::Fail(int code, const StrVector& args, int line) const {
  // Always throws, so a caller that falls through to Fail never returns normally.
  throw DbDescError(code, QesErrPos(kModule, "NULL", line), args, nullptr);
}

std::string RdmTable::KeyName(const std::string& key) const {
  auto it = FindUpper(aliases_, key);
  // Example: an alias "CUST" mapped to "CUSTOMER_ID" gives "CUSTOMER_ID". A key "XYZ" with no
  // alias is handed on unchanged for the descriptor to judge.
  return it == aliases_.end() ? key : it->second;
}

std::string RdmTable::FieldName(const std::string& name) const {
  // Resolves through GetFld, so an unknown name throws kErrNoField instead of passing through as
  // it does in KeyName.
  return GetFld(name).GetFieldName();
}

RdmTable::NamePairs RdmTable::ResolvePairs(const NamePairs& pairs) const {
  NamePairs resolved;
  resolved.reserve(pairs.size());
  // Each pair keeps its value and its place in the order; only the names are resolved.
  for (const auto& p : pairs) resolved.emplace_back(FieldName(p.first), p.second);
  return resolved;
}

void RdmTable::AliasAll(StrVector& names) {
  // Each name is rewritten in place with GetAlias's result for it.
  for (std::string& n : names) n = GetAlias(n, true);
}

// --- Field objects -------------------------------------------------------------

const RdmFld& RdmTable::GetFld(const std::string& name) const {
  // The lookup goes to the alias first, then to the field under the alias's target. A missing
  // alias and an alias whose target is not a field end in the same error.
  auto alias = FindUpper(aliases_, name);
  if (alias != aliases_.end()) {
    auto field = fields_.find(alias->second);
    if (field != fields_.end()) return field->second;
  }
  // The error names the table and the upper-cased name asked for. Fail throws, so the function
  // never reaches its end.
  Fail(kErrNoField, StrVector().Add(name_).Add(ToUpper(name)), __LINE__);
}

RdmFld& RdmTable::GetFld(const std::string& name) {
  // Shares the const lookup. The object is non-const here, so casting the result back is well
  // defined.
  return const_cast<RdmFld&>(static_cast<const RdmTable*>(this)->GetFld(name));
}

const RdmFld& RdmTable::GetFld(short index) const {
  // Valid indices run from 0 to GetFieldCount() - 1. A negative or too-large index throws, with
  // the index in the error.
  if (index < 0 || index >= GetFieldCount())
    Fail(kErrNoField, StrVector().Add(name_).Add(int(index)), __LINE__);
  // The index picks a key from fieldNames_, whose order is the field order.
  return fields_.Get(fieldNames_.At(unsigned(index)));
}

RdmFld& RdmTable::GetFld(short index) {
  return const_cast<RdmFld&>(static_cast<const RdmTable*>(this)->GetFld(index));
}

bool RdmTable::HasName(const std::string& name, bool field) const {
  // Unlike GetFld, the name is always upper-cased before the lookup. With field true it searches
  // the field keys; with false it searches the aliases.
  const std::string upper = ToUpper(name);
  return field ? fields_.count(upper) != 0 : aliases_.count(upper) != 0;
}

void RdmTable::SetFields(StrVector names) {
  // Replaces the whole field set: every old field and alias is dropped, and each new name becomes
  // its own alias bound to this table's descriptor.
  fields_.clear();
  aliases_.clear();
  fieldNames_ = names;
  for (const std::string& n : names) {
    fields_.Insert(n, RdmFld(desc_, name_, n, false));
    aliases_.Insert(n, n);
  }
  changed_ = true;
}

void RdmTable::CopyFieldsFrom(const RdmTable& other) {
  // The count and the field objects come from other, while this table keeps its own descriptor and
  // name.
  const int n = other.GetFieldCount();
  fields_.clear();
  aliases_.clear();
  fieldNames_ = other.fieldNames_;
  aliases_ = other.aliases_;
  // Walks other's fields in its field order, so index i here matches position i of the copied
  // fieldNames_.
  for (int i = 0; i < n; ++i) {
    const RdmFld& f = other.GetFld(short(i));
    const std::string field = f.GetFieldName();
    // Under the other view's key, which the copied aliases name: an added
    // field's own name may not be upper case.
    const std::string& key = fieldNames_.At(unsigned(i));
    // A standalone field is rebuilt from its descriptor's type, length and unsigned flag under
    // this table's name. Any other field is bound again to this table's descriptor.
    if (f.IsStandalone()) {
      const FieldDesc* d = f.GetFieldDesc();
      fields_.Insert(key,
                     RdmFld(name_, field, d->type, d->length, d->flags == FieldDesc::kUnsigned));
    } else {
      fields_.Insert(key, RdmFld(desc_, name_, field, false));
    }
  }
  changed_ = true;
}

void RdmTable::AddField(const RdmFld& field) {
  const std::string n = field.GetFieldName();
  const std::string upper = ToUpper(n);
  // A field already present under another alias would otherwise get a
  // second alias and a second place in the field order.
  if (aliases_.count(upper) != 0 || fields_.count(upper) != 0)
    Fail(kErrNoField, StrVector().Add(n), __LINE__);
  // An empty name is refused after the duplicate check, with no arguments in the error.
  if (n.empty()) Fail(kErrNoField, StrVector(), __LINE__);
  // The field is stored upper-cased, appended to the field order and made its own alias. Example:
  // "total" becomes key and alias "TOTAL".
  fields_.Insert(upper, field);
  fieldNames_.Add(upper);
  aliases_.Insert(upper, upper);
  changed_ = true;
}

// --- Names and descriptors -----------------------------------------------------

const char* RdmTable::GetDbName() const { return RDM_DESC->GetDbName(); }

// Example: database "SHOP" and table "orders" give "SHOP.ORDERS".
std::string RdmTable::GetFullName() const { return std::string(GetDbName()) + "." + name_; }

void RdmTable::GetFieldDescList(FieldDescList& out) const {
  RDM_DESC->GetFieldDescList(name_, out, true);
}

FieldSqlInfo RdmTable::GetFieldSqlInfo(int fieldId) const {
  return RDM_DESC->GetFieldSqlInfo(fieldId);
}

FieldSqlInfo RdmTable::GetFieldSqlInfo(const std::string& field) const {
  return RDM_DESC->GetFieldSqlInfo(name_, field);
}

std::string RdmTable::FindCompoundKey(const StrVector& fields) const {
  return RDM_DESC->FindCompoundKey(name_, fields);
}

// --- Further forwarders --------------------------------------------------------

void RdmTable::AddKeyRecord() { RDM_DESC->AddKeyRecord(name_); }
bool RdmTable::AddKeyValues(const std::string& field, const StrVector& values) {
  return RDM_DESC->AddKeyValues(name_, field, values);
}
bool RdmTable::AddKeyValues(const std::map<std::string, StrVector>& columns) {
  return RDM_DESC->AddKeyValues(name_, columns);
}
void RdmTable::SetList(const void* data, int length) { RDM_DESC->SetList(name_, data, length); }
void RdmTable::SetTableOptions(const std::set<int>& options) {
  RDM_DESC->SetTableOptions(name_, options);
}
std::set<int> RdmTable::GetTableOptions() const { return RDM_DESC->GetTableOptions(name_); }
void RdmTable::AddTableOption(int option) { RDM_DESC->AddTableOption(name_, option); }
void RdmTable::RemoveTableOption(int option) { RDM_DESC->RemoveTableOption(name_, option); }
bool RdmTable::LockRecord(int record, std::string* who) {
  return RDM_DESC->LockRecord(name_, record, who);
}
bool RdmTable::UnlockRecord(int record) { return RDM_DESC->UnlockRecord(name_, record); }
bool RdmTable::WhoMadeLock(int record, std::string* who) {
  return RDM_DESC->WhoMadeLock(name_, record, who);
}
bool RdmTable::BeginTransaction(const std::string& name, bool strict) {
  // Transactions go by the name given, not by this table's name.
  return RDM_DESC->BeginTransaction(name, strict);
}
void RdmTable::EndTransaction(bool commit) { RDM_DESC->EndTransaction(commit); }

// --- The virtual operations ----------------------------------------------------

bool RdmTable::Move(int mode, int) { return RDM_DESC->Move(mode, name_); }
bool RdmTable::Move(int mode, const std::string& key, int) {
  return RDM_DESC->Move(mode, key, name_);
}
// Going to a list record is done by setting the list position.
bool RdmTable::GoToListRec(int index, int) { return SetListPos(index); }
bool RdmTable::MoveInList(int mode, int) { return RDM_DESC->MoveInList(mode, name_); }
// Every key-taking forwarder passes its key through KeyName, so aliases reach the descriptor as
// field names.
void RdmTable::DefineKey(const std::string& key) { RDM_DESC->DefineKey(name_, KeyName(key)); }

std::string RdmTable::GetCurrentKey() {
  const std::string key = RDM_DESC->GetCurrentKey(name_);
  // A key that is one of this table's field keys is returned as its alias. Any other key comes
  // back as the descriptor gave it.
  if (fields_.count(key) != 0) return GetAlias(key, false);
  return key;
}

std::string RdmTable::GetUniqueKey() { return RDM_DESC->GetUniqueKey(name_); }
bool RdmTable::DefineUniqueKey() { return RDM_DESC->DefineUniqueKey(name_); }
bool RdmTable::IsUniqueKeyField(const std::string& field) {
  // Fetching the descriptor in its own statement makes the null check run before the field name is
  // resolved. A table with no descriptor therefore reports kErrNotInitialized rather than
  // kErrNoField, and the same order is kept below wherever FieldName is used.
  DbDesc* desc = RDM_DESC;
  return desc->IsUniqueKeyField(name_, FieldName(field));
}
bool RdmTable::IsUniqueKey(const std::string& key) {
  return RDM_DESC->IsUniqueKey(name_, KeyName(key));
}

bool RdmTable::FindRec(int) { return RDM_DESC->FindRec(name_); }
bool RdmTable::FindRec(const std::string& key, int) {
  return RDM_DESC->FindRec(name_, KeyName(key));
}
bool RdmTable::FindRecNext(int) { return RDM_DESC->FindRecNext(name_); }
bool RdmTable::FindRecNext(const std::string& key, int) {
  return RDM_DESC->FindRecNext(name_, KeyName(key));
}
bool RdmTable::FindRecPrev(int) { return RDM_DESC->FindRecPrev(name_); }
bool RdmTable::FindRecPrev(const std::string& key, int) {
  return RDM_DESC->FindRecPrev(name_, KeyName(key));
}
bool RdmTable::AddFindRec(int) { return RDM_DESC->AddFindRec(name_); }
bool RdmTable::AddFindRec(const std::string& key, int) {
  return RDM_DESC->AddFindRec(name_, KeyName(key));
}
bool RdmTable::AddFindRecNext(int) { return RDM_DESC->AddFindRecNext(name_); }
bool RdmTable::AddFindRecNext(const std::string& key, int) {
  return RDM_DESC->AddFindRecNext(name_, KeyName(key));
}
bool RdmTable::AddFindRecPrev(int) { return RDM_DESC->AddFindRecPrev(name_); }
bool RdmTable::AddFindRecPrev(const std::string& key, int) {
  return RDM_DESC->AddFindRecPrev(name_, KeyName(key));
}

void RdmTable::BeginKeyList() { RDM_DESC->BeginKeyList(name_); }
bool RdmTable::FindList(const std::string& key, int listMode) {
  return RDM_DESC->FindList(name_, KeyName(key), listMode);
}
bool RdmTable::FindListOr(const std::string& key, int listMode) {
  return RDM_DESC->FindListOr(name_, KeyName(key), listMode);
}
bool RdmTable::FindGreater(const std::string& field, int listMode) {
  return RDM_DESC->FindGreater(name_, KeyName(field), listMode);
}
bool RdmTable::FindLess(const std::string& field, int listMode) {
  return RDM_DESC->FindLess(name_, KeyName(field), listMode);
}
bool RdmTable::FindNotEqual(const std::string& field, int listMode) {
  return RDM_DESC->FindNotEqual(name_, KeyName(field), listMode);
}
bool RdmTable::FindBetween(const std::string& field, int listMode) {
  return RDM_DESC->FindBetween(name_, KeyName(field), listMode);
}
bool RdmTable::AddFindList(const std::string& key) {
  return RDM_DESC->AddFindList(name_, KeyName(key));
}
bool RdmTable::AddFindListOr(const std::string& key) {
  return RDM_DESC->AddFindListOr(name_, KeyName(key));
}
bool RdmTable::AddFindGreater(const std::string& field) {
  return RDM_DESC->AddFindGreater(name_, KeyName(field));
}
bool RdmTable::AddFindLess(const std::string& field) {
  return RDM_DESC->AddFindLess(name_, KeyName(field));
}
bool RdmTable::AddFindNotEqual(const std::string& field) {
  return RDM_DESC->AddFindNotEqual(name_, KeyName(field));
}
bool RdmTable::AddFindBetween(const std::string& field) {
  return RDM_DESC->AddFindBetween(name_, KeyName(field));
}
bool RdmTable::NextInList() { return RDM_DESC->NextInList(name_); }

std::string RdmTable::Aggregate(const std::string& field, int op) {
  DbDesc* desc = RDM_DESC;
  return desc->Aggregate(name_, FieldName(field), op);
}

void RdmTable::NewRec() { RDM_DESC->NewRec(name_); }
bool RdmTable::ModRec(bool mustExist) { return RDM_DESC->ModRec(name_, mustExist); }
bool RdmTable::DelRec(bool mustExist) { return RDM_DESC->DelRec(name_, mustExist); }
void RdmTable::TruncateFile() { RDM_DESC->TruncateFile(name_); }
bool RdmTable::UpdateListRecord(bool mustHavePos) {
  return RDM_DESC->UpdateListRecord(name_, mustHavePos);
}
bool RdmTable::RemoveCurrentFromList() { return RDM_DESC->RemoveCurrentFromList(name_); }
int RdmTable::GetListPos() { return RDM_DESC->GetListPos(name_); }
bool RdmTable::SetListPos(int index) { return RDM_DESC->SetListPos(name_, index); }
bool RdmTable::ClearRecord() { return RDM_DESC->ClearRecord(name_); }
bool RdmTable::ClearList() { return RDM_DESC->ClearList(name_); }
int RdmTable::GetRecordLength() { return RDM_DESC->GetRecordLength(name_); }
int RdmTable::GetFieldLength(const std::string& field, bool textLength) {
  // The field name goes to the descriptor unresolved, unlike most of the other field-taking calls.
  return RDM_DESC->GetFieldLength(name_, field, textLength);
}
bool RdmTable::ReadCurrentRec(bool mustExist) { return RDM_DESC->ReadCurrentRec(name_, mustExist); }
int RdmTable::GetListCount() { return RDM_DESC->GetListCount(name_); }
// Asks the descriptor for the count each time, and a count of zero means the list is empty.
bool RdmTable::IsListEmpty() { return GetListCount() == 0; }

void RdmTable::SortList(const std::string& field, bool descending, int) {
  DbDesc* desc = RDM_DESC;
  desc->SortList(name_, FieldName(field), descending);
}

std::string RdmTable::GetSortField() { return RDM_DESC->GetSortField(name_); }

void RdmTable::GetCompoundKeyFieldNames(const std::string& key, StrVector& out) {
  RDM_DESC->GetCompoundKeyFieldNames(name_, KeyName(key), out);
  // The descriptor answers in field names, which are turned back into aliases for the caller.
  AliasAll(out);
}

bool RdmTable::IsCompoundKey(const std::string& name) {
  return RDM_DESC->IsCompoundKey(name_, KeyName(name));
}

bool RdmTable::IsFieldInKey(const std::string& key, const std::string& field) {
  // Only the key is resolved; the field name is passed as given.
  return RDM_DESC->IsFieldInKey(name_, KeyName(key), field);
}

void RdmTable::GetKeyFields(const std::string& key, StrVector& out) {
  RDM_DESC->GetKeyFields(name_, KeyName(key), out);
  AliasAll(out);
}

void RdmTable::GetFieldStrings(const StrVector& names, StrVector& out) {
  DbDesc* desc = RDM_DESC;
  StrVector resolved;
  // Every name is resolved before the descriptor is called, so a single unknown name throws and
  // nothing is read.
  for (const std::string& n : names) resolved.Add(FieldName(n));
  desc->GetFieldStrings(name_, resolved, out);
}

bool RdmTable::FindInList(const NamePairs& pairs, int start) {
  DbDesc* desc = RDM_DESC;
  // Each pair's name is resolved to its field, and the values and start position are passed as
  // given.
  return desc->FindInList(name_, ResolvePairs(pairs), start);
}

bool RdmTable::FindInList(const std::string& field, const std::string& value, int start) {
  DbDesc* desc = RDM_DESC;
  return desc->FindInList(name_, FieldName(field), value, start);
}

int RdmTable::IndexInList(const NamePairs& pairs, int start) {
  DbDesc* desc = RDM_DESC;
  return desc->IndexInList(name_, ResolvePairs(pairs), start);
}

int RdmTable::IndexInList(const std::string& field, const std::string& value, int start) {
  DbDesc* desc = RDM_DESC;
  return desc->IndexInList(name_, FieldName(field), value, start);
}

bool RdmTable::RemoveFromList(int index) { return RDM_DESC->RemoveFromList(name_, index); }

int RdmTable::RemoveFirstFromList(const std::string& field, const std::string& value, int start) {
  DbDesc* desc = RDM_DESC;
  return desc->RemoveFirstFromList(name_, FieldName(field), value, start);
}

void RdmTable::RemoveAllFromList(const std::string& field, const std::string& value, int start) {
  DbDesc* desc = RDM_DESC;
  desc->RemoveAllFromList(name_, FieldName(field), value, start);
}

const std::string& RdmTable::GetNextIdName() { return nextIdName_; }
void RdmTable::SetNextIdName(const std::string& name) { nextIdName_ = name; }
// The counter is looked up by nextIdName_, which SetNextIdName can replace, and not by the table
// name.
int RdmTable::GetNextId() { return RDM_DESC->GetNextId(nextIdName_); }
int RdmTable::GetCount() { return RDM_DESC->GetCount(name_); }

// Always throws QESDB_ENTRY_UNAVAILABLE, so a call never returns normally.
void RdmTable::NotSupported() { Fail(QESDB_ENTRY_UNAVAILABLE, StrVector(), __LINE__); }
