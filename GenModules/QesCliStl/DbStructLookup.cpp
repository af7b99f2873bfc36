/*
 * Answers lookups on a loaded dictionary: tables, fields, compound keys and per-field SQL
 * information. A table id minus dbids::kFirstTableId is the index into tableNames_ and tables_. A
 * field id splits into a table index and a position that is added to that table's firstField,
 * giving the absolute index into fields_, fieldNames_ and sqlInfo_. Each table's fields are taken
 * to be contiguous from firstField, and scans stop at the first field of another table. Id and
 * name finders return -1 or empty on a miss, while the Desc getters and the Checked variants throw
 * DbDescError.
 */
#include <algorithm>
#include <cctype>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbIds.h"
#include "QesCliStl/DbStruct.h"
#include "QesUtils/QesStrFunc.h"
#include "qesdbcli.h"

namespace {

// Module path that QES_POS records in the errors raised here.
const char kModule[] = "GenModules\\QesCliStl\\DbStruct";

// The field lists skip fields of these two types unless withKeys is set.
bool IsGroupOrKey(const FieldDesc& f) { return f.type == 'g' || f.type == 'k'; }

// Whether name, upper-cased as ToUpper does it, is the stored name. The
// dictionary keeps its names upper-cased, so the caller's name need not be
// copied and converted as a whole on every lookup.
bool IsNameOf(const std::string& name, const std::string& stored) {
  // Upper-casing one character at a time keeps the length, so names of different lengths never
  // match.
  if (name.size() != stored.size()) return false;
  if (name == stored) return true;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == stored[i]) continue;
    // Only the caller's character is upper-cased. For example, "abc" matches a stored "ABC", but a
    // stored name holding lower-case letters matches only an exact spelling.
    if (char(std::toupper(static_cast<unsigned char>(name[i]))) != stored[i]) return false;
  }
  return true;
}

}  // namespace

// --- Tables -----------------------------------------------------------------

int DbStruct::GetTableId(const std::string& table) const {
  // Linear scan in which the first matching name wins. Its position becomes the id through
  // dbids::TableId.
  for (size_t i = 0; i < tableNames_.size(); ++i)
    if (IsNameOf(table, tableNames_[i])) return dbids::TableId(int(i));
  return -1;
}

std::string DbStruct::GetTableName(int tableId) const {
  const long index = long(tableId) - dbids::kFirstTableId;
  // Unknown ids give an empty name rather than an exception.
  if (index < 0 || size_t(index) >= tableNames_.size()) return std::string();
  return tableNames_[size_t(index)];
}

TableDesc DbStruct::GetTableDesc(int tableId) const {
  // Checked as a whole number first: narrowing a far-off id to 16 bits could
  // otherwise land on a real table.
  const long index = long(tableId) - dbids::kFirstTableId;
  // tableNames_ and tables_ are separate vectors, so the index must fit both.
  if (index < 0 || size_t(index) >= tableNames_.size() || size_t(index) >= tables_.size())
    throw DbDescError(kErrNoTable, QES_POS(kModule),
                      StrVector().Add(name_ + " offset: " + ToText(index, 10)), nullptr);
  return tables_[size_t(index)];
}

TableDesc DbStruct::GetTableDesc(const std::string& table) const {
  try {
    return GetTableDesc(GetTableId(table));
  } catch (const QesExceptBase& e) {
    // Any QesExceptBase from the lookup is rethrown with the same code and the caller's table name
    // as argument.
    throw DbDescError(e.GetCode(), QesErrPos(), StrVector().Add(table), nullptr);
  }
}

// Here index is a position in tables_, not an id, so no kFirstTableId offset applies.
TableDesc DbStruct::GetTableDescByIndex(int16_t index) const {
  if (index < 0 || size_t(index) >= tableNames_.size() || size_t(index) >= tables_.size())
    throw DbDescError(kErrNoTable, QES_POS(kModule),
                      StrVector().Add(name_ + " offset: " + ToText(int(index), 10)), nullptr);
  return tables_[size_t(index)];
}

int DbStruct::GetRecordLength(const std::string& table) const {
  TableDesc t = GetTableDesc(table);
  // Record length without the leading dataOffset bytes. It throws when the table is unknown.
  return t.recordLength - t.dataOffset;
}

FileDesc DbStruct::GetFileDesc(int16_t index) const {
  if (index < 0 || size_t(index) >= files_.size())
    throw DbDescError(kErrNoDataFile, QES_POS(kModule),
                      StrVector().Add(name_ + " ID: " + ToText(int(index), 10)), nullptr);
  return files_[size_t(index)];
}

// --- Fields -----------------------------------------------------------------

int DbStruct::FieldIndex(int fieldId, size_t limit, bool* badTable) const {
  // Returns the absolute field index, bounded by limit so each caller checks against the array it
  // will read. badTable is only ever set to true, never cleared, so the caller must start it as
  // false.
  const int t = dbids::TableIndexOfField(fieldId);
  if (t < 0 || size_t(t) >= tables_.size()) {
    if (badTable) *badTable = true;
    return -1;
  }
  const long index = long(dbids::FieldPosition(fieldId)) + tables_[size_t(t)].firstField;
  if (index < 0 || size_t(index) >= limit) return -1;
  return int(index);
}

bool DbStruct::ValidFieldIndex(int index) const {
  // Descriptors and names are parallel vectors checked separately, so an index is valid only when
  // it fits both.
  return index >= 0 && size_t(index) < fields_.size() && size_t(index) < fieldNames_.size();
}

int DbStruct::GetFieldId(const std::string& table, const std::string& field) const {
  const int tableId = GetTableId(table);
  if (tableId == -1) return -1;
  const int t = dbids::TableIndex(tableId);
  const int first = tables_[size_t(t)].firstField;
  // A negative firstField marks a table with no fields.
  if (first < 0) return -1;
  for (size_t i = size_t(first); ValidFieldIndex(int(i)) && fields_[i].tableIndex == t; ++i)
    if (IsNameOf(field, fieldNames_[i])) return dbids::FieldId(t, int(i - size_t(first)));
  return -1;
}

std::string DbStruct::GetFieldName(int fieldId, std::string* table) const {
  // Bounded by the shorter array so the index holds in both. The table name is written only on a
  // hit.
  const int index = FieldIndex(fieldId, std::min(fields_.size(), fieldNames_.size()));
  if (index < 0) return std::string();
  if (table) *table = GetTableName(dbids::TableId(dbids::TableIndexOfField(fieldId)));
  return fieldNames_[size_t(index)];
}

FieldDesc DbStruct::GetFieldDesc(int fieldId) const {
  // An out-of-range table or position throws, with the id in the message.
  const int index = FieldIndex(fieldId, fields_.size());
  if (index < 0)
    throw DbDescError(kErrNoField, QES_POS(kModule),
                      StrVector().Add(name_ + ".fld: " + ToText(fieldId, 10)), nullptr);
  return fields_[size_t(index)];
}

FieldDesc DbStruct::GetFieldDesc(const std::string& table, const std::string& field) const {
  const int id = GetFieldId(table, field);
  if (id == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  return GetFieldDesc(id);
}

FieldDesc DbStruct::GetFieldDescByIndex(int16_t index) const {
  if (index < 0 || size_t(index) >= fields_.size())
    throw DbDescError(kErrNoField, QES_POS(kModule),
                      StrVector().Add(name_ + ".fldoffset: " + ToText(int(index), 10)), nullptr);
  return fields_[size_t(index)];
}

void DbStruct::GetFieldDescList(int tableId, FieldDescList& out, bool withKeys) const {
  out.clear();
  const long t = long(tableId) - dbids::kFirstTableId;
  // An unknown table, or one without fields, leaves out empty.
  if (t < 0 || size_t(t) >= tables_.size() || tables_[size_t(t)].firstField < 0) return;
  for (size_t i = size_t(tables_[size_t(t)].firstField);
       i < fields_.size() && fields_[i].tableIndex == t; ++i)
    if (withKeys || !IsGroupOrKey(fields_[i])) out.Add(fields_[i]);
}

void DbStruct::GetFieldDescList(const std::string& table, FieldDescList& out, bool withKeys) const {
  GetFieldDescList(GetTableId(table), out, withKeys);
}

void DbStruct::GetFieldNameList(int tableId, StrVector& out, bool withKeys) const {
  out.clear();
  const long t = long(tableId) - dbids::kFirstTableId;
  if (t < 0 || size_t(t) >= tables_.size() || tables_[size_t(t)].firstField < 0) return;
  for (size_t i = size_t(tables_[size_t(t)].firstField);
       ValidFieldIndex(int(i)) && fields_[i].tableIndex == t; ++i)
    if (withKeys || !IsGroupOrKey(fields_[i])) out.Add(fieldNames_[i]);
}

void DbStruct::GetFieldNameList(const std::string& table, StrVector& out, bool withKeys) const {
  GetFieldNameList(GetTableId(table), out, withKeys);
}

int DbStruct::GetFieldLength(const std::string& table, const std::string& field,
                             bool asText) const {
  const FieldDesc f = GetFieldDesc(table, field);
  // For type 'c' fields of at least length 2 without kUnsigned, the text length is one less: 11
  // becomes 10. Every other case returns the stored length.
  if (asText && f.type == 'c' && f.length >= 2 && (f.flags & FieldDesc::kUnsigned) == 0)
    return f.length - 1;
  return f.length;
}

// --- Keys -------------------------------------------------------------------

int DbStruct::GetUniqueKeyId(int tableId) const {
  const long t = long(tableId) - dbids::kFirstTableId;
  // Returns the id of the table's first field whose keyKind is 'u', or -1 when there is none.
  if (t < 0 || size_t(t) >= tables_.size() || tables_[size_t(t)].firstField < 0) return -1;
  const size_t first = size_t(tables_[size_t(t)].firstField);
  for (size_t i = first; i < fields_.size() && fields_[i].tableIndex == t; ++i)
    if (fields_[i].keyKind == 'u') return dbids::FieldId(int(t), int(i - first));
  return -1;
}

int DbStruct::GetUniqueKeyId(const std::string& table) const {
  return GetUniqueKeyId(GetTableId(table));
}

FieldDesc DbStruct::GetUniqueKeyDesc(const std::string& table) const {
  const int id = GetUniqueKeyId(table);
  if (id == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule),
                      StrVector().Add(name_ + ".fld: " + ToText(-1, 10)), nullptr);
  return GetFieldDesc(id);
}

bool DbStruct::IsUniqueKey(const std::string& table, const std::string& field) const {
  // An empty field name is false without a lookup; any other unknown name throws from
  // GetFieldDesc.
  if (field.empty()) return false;
  return GetFieldDesc(table, field).keyKind == 'u';
}

bool DbStruct::IsCompoundKey(int fieldId) const { return GetFieldDesc(fieldId).type == 'k'; }

bool DbStruct::IsCompoundKey(const std::string& table, const std::string& field) const {
  return GetFieldDesc(table, field).type == 'k';
}

void DbStruct::GetCompoundKeyParts(int fieldId, KeyDescList& out) const {
  out.clear();
  const int keyIndex = FieldIndex(fieldId, fields_.size());
  if (keyIndex < 0) return;
  const FieldDesc& key = fields_[size_t(keyIndex)];
  // For a type 'k' field, offset is the start of its parts in keys_. The parts run on while
  // keyField equals the key's absolute index, and out stays empty when the field is not 'k' or the
  // offset is negative.
  if (key.type != 'k' || key.offset < 0) return;
  for (size_t j = size_t(key.offset); j < keys_.size() && keys_[j].keyField == keyIndex; ++j)
    out.Add(keys_[j]);
}

void DbStruct::GetCompoundKeyFieldDescs(int fieldId, FieldDescList& out) const {
  out.clear();
  KeyDescList parts;
  GetCompoundKeyParts(fieldId, parts);
  for (const KeyDesc& part : parts) {
    // All or nothing: one member outside fields_ empties the whole result.
    if (part.memberField < 0 || size_t(part.memberField) >= fields_.size()) {
      out.clear();
      return;
    }
    out.Add(fields_[size_t(part.memberField)]);
  }
}

void DbStruct::GetCompoundKeyFieldNames(int fieldId, StrVector& out) const {
  // Only an unknown id clears out. On success the member names are appended to whatever out
  // already holds.
  if (FieldIndex(fieldId, fields_.size()) < 0) {
    out.clear();
    return;
  }
  KeyDescList parts;
  GetCompoundKeyParts(fieldId, parts);
  for (const KeyDesc& part : parts) {
    // As above, one member that is invalid in either array empties the result.
    if (!ValidFieldIndex(part.memberField)) {
      out.clear();
      return;
    }
    out.Add(fieldNames_[size_t(part.memberField)]);
  }
}

void DbStruct::GetCompoundKeyFieldNames(const std::string& table, const std::string& key,
                                        StrVector& out) const {
  const int id = GetFieldId(table, key);
  if (id == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(key), nullptr);
  GetCompoundKeyFieldNames(id, out);
}

const std::string& DbStruct::FindCompoundKey(const std::string& table,
                                             const StrVector& fields) const {
  // The result lives in compoundKey_, so the returned reference stays valid only until the next
  // call overwrites it. An empty result means not found.
  compoundKey_.clear();
  const int tableId = GetTableId(table);
  if (tableId == -1) return compoundKey_;
  StrVector wanted;
  // Stored member names are compared with plain equality, so the wanted names are upper-cased
  // first.
  for (const std::string& f : fields) wanted.Add(ToUpper(f));
  const int t = dbids::TableIndex(tableId);
  const int first = tables_[size_t(t)].firstField;
  if (first < 0) return compoundKey_;
  for (size_t i = size_t(first); ValidFieldIndex(int(i)) && fields_[i].tableIndex == t; ++i) {
    if (fields_[i].type != 'k') continue;
    StrVector members;
    GetCompoundKeyFieldNames(dbids::FieldId(t, int(i - size_t(first))), members);
    if (members.size() != wanted.size()) continue;
    // Order does not matter: {"B","A"} matches a key whose members are A and B. The first matching
    // 'k' field in table order wins.
    bool all = std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
      return std::find(members.begin(), members.end(), w) != members.end();
    });
    if (all) {
      compoundKey_ = fieldNames_[i];
      break;
    }
  }
  return compoundKey_;
}

bool DbStruct::IsFieldInKey(int keyId, const std::string& field) const {
  // IsCompoundKey throws on an unknown id. The field name is compared exactly, so it must already
  // be upper-case.
  if (!IsCompoundKey(keyId)) return false;
  StrVector members;
  GetCompoundKeyFieldNames(keyId, members);
  return std::find(members.begin(), members.end(), field) != members.end();
}

bool DbStruct::IsFieldInKey(const std::string& table, const std::string& key,
                            const std::string& field) const {
  // The string overload upper-cases the field before the exact comparison.
  const int keyId = GetFieldId(ToUpper(table), key);
  if (keyId == -1) return false;
  return IsFieldInKey(keyId, ToUpper(field));
}

void DbStruct::GetKeyFields(const std::string& table, const std::string& key,
                            StrVector& out) const {
  const int keyId = GetFieldId(table, key);
  if (keyId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule),
                      StrVector().Add(name_ + ".fld: " + ToText(-1, 10)), nullptr);
  // A compound key yields its member names, and any other key yields its own name. Both append to
  // out.
  if (IsCompoundKey(keyId))
    GetCompoundKeyFieldNames(keyId, out);
  else
    out.Add(key);
}

// --- Checked ids ------------------------------------------------------------

int DbStruct::GetTableIdChecked(const std::string& table, const QesErrPos& pos) const {
  const int id = GetTableId(table);
  // Throws at the caller's position rather than this module's.
  if (id == -1) throw DbDescError(kErrNoTable, pos, StrVector().Add(table), nullptr);
  return id;
}

int DbStruct::GetFieldIdChecked(const std::string& table, const std::string& field,
                                const QesErrPos& pos) const {
  const int id = GetFieldId(table, field);
  if (id == -1) throw DbDescError(kErrNoField, pos, StrVector().Add(table).Add(field), nullptr);
  return id;
}

void DbStruct::GetIds(const std::string& table, const std::string& field, const QesErrPos& pos,
                      int& tableId, int& fieldId) const {
  // On a field failure tableId has already been written with the valid table id.
  tableId = GetTableIdChecked(table, pos);
  fieldId = GetFieldIdChecked(table, field, pos);
}

// --- SQL information, collation ---------------------------------------------

FieldSqlInfo DbStruct::GetFieldSqlInfo(int fieldId) const {
  bool badTable = false;
  const int index = FieldIndex(fieldId, sqlInfo_.size(), &badTable);
  // An unknown table reports the id. A position beyond sqlInfo_ throws with no arguments.
  if (badTable)
    throw DbDescError(kErrNoField, QES_POS(kModule),
                      StrVector().Add(name_ + ".fld: " + ToText(fieldId, 10)), nullptr);
  if (index < 0) throw DbDescError(kErrNoField, QES_POS(kModule), StrVector(), nullptr);
  return sqlInfo_[size_t(index)];
}

FieldSqlInfo DbStruct::GetFieldSqlInfo(const std::string& table, const std::string& field) const {
  const int id = GetFieldId(table, field);
  if (id == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  return GetFieldSqlInfo(id);
}

void DbStruct::SetFieldSqlInfo(int fieldIndex, const FieldSqlInfo& info) {
  // Takes an absolute field index, not an id. An out-of-range index is ignored.
  if (fieldIndex >= 0 && size_t(fieldIndex) < sqlInfo_.size()) sqlInfo_[size_t(fieldIndex)] = info;
}

CountryTable* DbStruct::GetCountryTable() const {
  // Never returns null: an unset table throws QESDB_BAD_POINTER.
  if (countryTable_ == nullptr)
    throw DbDescError(QESDB_BAD_POINTER, QES_POS(kModule),
                      StrVector().Add("GetCountryTable::CTableP "), nullptr);
  return countryTable_;
}
