// Key lists, editing a table's list in the client, sorting, aggregates and
// questions about a table's keys.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbDescField.h"
#include "QesCliStl/DbIds.h"
#include "QesCliStl/FunctionLoader.h"
#include "QesUtils/QesStrFunc.h"

namespace {

// Module text passed to QES_POS for errors raised in this file. The one exception is the
// missing-field error in IndexInList, which names a different module.
const char kModule[] = "GenModules\\QesCliStl\\DbDesc";

// Returns the process-wide function loader. GetCount and GetNextId fetch their library entry
// points through it.
FunctionLoader& Client() { return ProcessFunctionLoader(); }

// Prints one double through a printf format into a 64-byte buffer; snprintf cuts off longer
// output. Aggregate uses "%g", so a sum of 12.5 comes back as "12.5".
std::string FormatNumber(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

// Resolves the table's id to an index into records_ and throws kErrNoTable when it falls outside.
// It then marks the table as a key-list table and empties its list, in that order.
void DbDesc::BeginKeyList(const std::string& table) {
  const int index = dbids::TableIndex(GetTableIdOrThrow(table, QES_POS(kModule)));
  if (index < 0 || size_t(index) >= records_.size())
    throw DbDescError(kErrNoTable, QES_POS(kModule), StrVector().Add(table), nullptr);
  keyListTables_.insert(index);
  ClearListByIndex(index);
}

// Appends a copy of the table's whole current record buffer, RecordSize bytes, to the end of its
// list.
void DbDesc::AddKeyRecord(const std::string& table) {
  const int index = IndexOrThrow(table, __LINE__);
  AppendList(table, records_[size_t(index)].data(), RecordSize(index));
}

// Builds one zeroed record per value, with only the named field filled, and appends them as one
// block. Table and field lookups run before the empty check, so an unknown name throws even when
// there are no values. Example: with record size 40, field offset 8 and three values, the block is
// 120 bytes and the values land at bytes 8, 48 and 88.
bool DbDesc::AddKeyValues(const std::string& table, const std::string& field,
                          const StrVector& values) {
  const int offset = FieldOffsetInRecord(table, field);
  const int index = IndexOrThrow(table, __LINE__);
  const int size = RecordSize(index);
  const int fieldId = GetFieldIdOrThrow(table, field, QES_POS(kModule));
  if (values.empty()) return false;
  FieldDesc desc;
  FieldLocation(fieldId, desc);
  std::vector<uint8_t> block(values.size() * size_t(size), 0);
  for (size_t k = 0; k < values.size(); ++k)
    StringToField(block.data() + k * size_t(size) + size_t(offset), values[k], fieldId);
  AppendListByIndex(index, block.data(), int(block.size()));
  return true;
}

// Takes one column of values per field name. Every column must have as many rows as the first one,
// in map key order. On a mismatch or zero rows it returns false and appends nothing. A mismatch
// found partway through the columns returns before the remaining field names are looked up.
bool DbDesc::AddKeyValues(const std::string& table,
                          const std::map<std::string, StrVector>& columns) {
  if (columns.empty()) return false;
  const int index = IndexOrThrow(table, __LINE__);
  const int size = RecordSize(index);
  // Holds each field's id and byte offset, in the same map order the filling loop walks, so index
  // c pairs every column with its own field.
  std::vector<std::pair<int, int>> fields;  // id, offset
  const size_t rows = columns.begin()->second.size();
  for (const auto& column : columns) {
    const int fieldId = GetFieldIdOrThrow(table, column.first, QES_POS(kModule));
    FieldDesc desc;
    fields.emplace_back(fieldId, FieldLocation(fieldId, desc));
    if (column.second.size() != rows) return false;
  }
  if (rows == 0) return false;
  std::vector<uint8_t> block(rows * size_t(size), 0);
  size_t c = 0;
  for (const auto& column : columns) {
    for (size_t k = 0; k < rows; ++k)
      StringToField(block.data() + k * size_t(size) + size_t(fields[c].second), column.second[k],
                    fields[c].first);
    ++c;
  }
  AppendListByIndex(index, block.data(), int(block.size()));
  return true;
}

// Writes the buffer back over the list record at the current position. When no record lies there,
// it throws QESDB_NOT_FOUND if mustHavePos is set and otherwise returns false.
bool DbDesc::UpdateListRecord(const std::string& table, bool mustHavePos) {
  const int index = IndexOrThrow(table, __LINE__);
  RecordList& list = GetRecordList(index);
  uint8_t* record = list.Record(list.position);
  if (record == nullptr) {
    if (mustHavePos)
      throw DbDescError(QESDB_NOT_FOUND, QES_POS(kModule), StrVector().Add(table), nullptr);
    return false;
  }
  std::memcpy(record, records_[size_t(index)].data(), size_t(RecordSize(index)));
  return true;
}

// Removes one record and moves the position so it still marks a sensible record. Example: with 5
// records at position 4, removing 4 leaves n=4 and p==n, so the position becomes 3 and the buffer
// shows record 3. With position 3, removing 1 sets the position to 2, the same record. When the
// position lies below the removed index, nothing else changes.
bool DbDesc::RemoveFromList(const std::string& table, int index) {
  if (index < 0) return false;
  const int t = IndexOrThrow(table, __LINE__);
  RecordList& list = GetRecordList(t);
  if (!list.Remove(index)) return false;
  const int n = list.Count();
  const int p = list.position;
  if (n == 0) {
    // Only a positive position is reset to 0 on an emptied list; the buffer is cleared either way.
    if (p > 0) list.position = 0;
    ClearBuffer(t);
  } else if (p == n) {
    list.position = n - 1;
    ShowListRecord(t, n - 1);
  } else if (p > n) {
    // Past the end it stays past the end, at the end of the shorter list.
    list.position = n;
  } else if (p == index) {
    // The successor now sits at the removed index, so the buffer is reloaded to show it.
    ShowListRecord(t, p);
  } else if (p > index) {
    list.position = p - 1;
  }
  return true;
}

bool DbDesc::RemoveCurrentFromList(const std::string& table) {
  // A negative current position is refused by the first check in RemoveFromList.
  return RemoveFromList(table, GetListPos(table));
}

// Scans linearly from start and stops at the first record that passes every criterion. Each
// criterion pairs a byte offset in the record with the test applied there. Returns that index, or
// -1 when none match.
int DbDesc::MatchIndex(int index, const std::vector<ListCriterion>& criteria, int start) {
  const RecordList& list = GetRecordList(index);
  int found = -1;
  int last = start;
  for (int i = start; i < list.Count() && found == -1; ++i) {
    const uint8_t* record = list.Record(i);
    bool all = true;
    for (size_t c = 0; c < criteria.size() && all; ++c)
      all = criteria[c].second.MatchesBytes(record + criteria[c].first);
    if (all) found = i;
    last = i;
  }
  // The buffer shows the current record again; before the first record (or
  // past the last) it holds the last one examined.
  const bool current = list.Record(list.position) != nullptr;
  TakeRecord(index, list.Record(current ? list.position : last));
  return found;
}

int DbDesc::IndexInList(const std::string& table, const std::string& field,
                        const std::string& value, int start) {
  // Forwards a single field and value as a one-pair search.
  return IndexInList(table, {{field, value}}, start);
}

int DbDesc::IndexInList(const std::string& table,
                        const std::vector<std::pair<std::string, std::string>>& pairs, int start) {
  // A negative start returns -1 before the table is resolved, so nothing throws and the buffer is
  // left as it was.
  if (start < 0) return -1;
  const int index = IndexOrThrow(table, __LINE__);
  // Every criterion is checked before the buffer changes, and whether or not
  // a record is left to compare, so that a refusal leaves the buffer and the
  // position as they were and never passes for a miss.
  std::vector<ListCriterion> criteria;
  for (const auto& pair : pairs) {
    const int fieldId = GetFieldId(table, pair.first);
    if (fieldId == -1)
      throw DbDescError(kErrNoField, QES_POS("GenModules\\QesCliStl\\RdmFld"),
                        StrVector().Add(table).Add(pair.first), nullptr);
    const FieldDesc desc = GetFieldDesc(fieldId);
    dbdesc_field::Criterion criterion;
    const int code = criterion.Set(desc, pair.second);
    // A positive code from Set, or a field that cannot be compared, is raised as an error naming
    // the table and field.
    if (!dbdesc_field::IsComparable(desc) || code > 0) {
      std::string tableName;
      const std::string fieldName = GetFieldName(fieldId, &tableName);
      if (!dbdesc_field::IsComparable(desc)) dbdesc_field::RefuseComparison(tableName, fieldName);
      throw DbDescError(code, QES_POS(kModule), StrVector().Add(tableName).Add(fieldName), nullptr);
    }
    FieldDesc located;
    criteria.emplace_back(FieldLocation(fieldId, located), criterion);
  }
  // When start lies at or past the end, nothing can match, so the buffer is cleared and -1 is
  // returned.
  if (start >= GetRecordList(index).Count()) {
    ClearBuffer(index);
    return -1;
  }
  return MatchIndex(index, criteria, start);
}

// Moves the list position to the first match. Returns false on a miss or when SetListPos refuses.
bool DbDesc::FindInList(const std::string& table, const std::string& field,
                        const std::string& value, int start) {
  const int found = IndexInList(table, field, value, start);
  return found != -1 && SetListPos(table, found);
}

bool DbDesc::FindInList(const std::string& table,
                        const std::vector<std::pair<std::string, std::string>>& pairs, int start) {
  const int found = IndexInList(table, pairs, start);
  return found != -1 && SetListPos(table, found);
}

// Returns the index that was removed, or -1 when nothing matched.
int DbDesc::RemoveFirstFromList(const std::string& table, const std::string& field,
                                const std::string& value, int start) {
  const int found = IndexInList(table, field, value, start);
  if (found != -1) RemoveFromList(table, found);
  return found;
}

void DbDesc::RemoveAllFromList(const std::string& table, const std::string& field,
                               const std::string& value, int start) {
  // The removed record's index now holds its successor, so the search goes
  // on from there.
  for (int found = IndexInList(table, field, value, start); found != -1;
       found = IndexInList(table, field, value, found))
    RemoveFromList(table, found);
}

// An empty field name falls back to the sort field stored for the table, and the name is
// upper-cased. Values are compared in their text form on a sorted vector of indices, and then the
// list is reordered. The position index stays where it was, so the buffer is reloaded and may now
// show a different record. The sort field is stored even when the list is empty.
void DbDesc::SortList(const std::string& table, const std::string& field, bool descending) {
  std::string name = field.empty() ? tableStates_.Get(ToUpper(table)).sortField : field;
  name = ToUpper(name);
  const int index = IndexOrThrow(table, __LINE__);
  const int fieldId = GetFieldId(table, name);
  if (fieldId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(name), nullptr);
  RecordList& list = GetRecordList(index);
  if (!list.IsEmpty()) {
    FieldDesc desc;
    const int offset = FieldLocation(fieldId, desc);
    if (!dbdesc_field::IsComparable(desc)) dbdesc_field::RefuseComparison(table, name);
    // A single record is in order already.
    if (list.Count() > 1) {
      std::vector<std::string> values;
      std::vector<int> order;
      for (int i = 0; i < list.Count(); ++i) {
        std::string text;
        FieldToString(list.Record(i) + offset, text, fieldId);
        values.push_back(text);
        order.push_back(i);
      }
      // Equal values keep their list order ascending and come out in reverse
      // list order descending.
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return dbdesc_field::Compare(desc, values[size_t(a)], values[size_t(b)], table, name) < 0;
      });
      // Example: values B, A, B at indices 0, 1, 2 sort ascending to 1, 0, 2. Reversing gives 2,
      // 0, 1, so the equal Bs come out in reverse list order.
      if (descending) std::reverse(order.begin(), order.end());
      list.Reorder(order);
    }
    ShowListRecord(index, list.position);
  }
  StateOf(table).sortField = name;
}

// Throws kErrNoTable when no state exists for the upper-cased name. Being const, it looks the
// state up with find instead of Get.
std::string DbDesc::GetSortField(const std::string& table) const {
  const std::string upper = ToUpper(table);
  auto state = tableStates_.find(upper);
  if (state == tableStates_.end())
    throw DbDescError(kErrNoTable, QES_POS(kModule), StrVector().Add(upper), nullptr);
  return state->second.sortField;
}

// op selects the aggregate: 0 count, 1 sum, 2 average, 3 largest, 4 smallest. Only the count
// accepts "*" for a field the table lacks. Example: values 2, 4 and 9 give "15", "5", "9" and "2"
// for ops 1 to 4. An empty list gives "0" for every op from 1 to 4.
std::string DbDesc::Aggregate(const std::string& table, const std::string& field, int op) {
  const int index = IndexOrThrow(table, __LINE__);
  const int fieldId = GetFieldId(table, field);
  if (fieldId == -1 && !(op == 0 && field == "*"))
    throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  const RecordList& list = GetRecordList(index);
  if (op == 0) return ToText(list.Count(), 10);
  if (op < 0 || op > 4)
    throw DbDescError(kErrNoAggregate, QES_POS(kModule), StrVector().Add(table), nullptr);
  FieldDesc desc;
  const int offset = FieldLocation(fieldId, desc);
  const std::string fieldName = GetFieldName(fieldId);
  if (op == 1 || op == 2) {
    double sum = 0;
    for (int i = 0; i < list.Count(); ++i)
      sum += dbdesc_field::AsDouble(
          desc, dbdesc_field::RawToText(desc, list.Record(i) + offset, table, fieldName), table,
          fieldName);
    if (list.Count() == 0) return "0";
    return FormatNumber("%g", op == 1 ? sum : sum / list.Count());
  }
  if (list.Count() == 0) return "0";
  std::string held = dbdesc_field::RawToText(desc, list.Record(0) + offset, table, fieldName);
  for (int i = 1; i < list.Count(); ++i) {
    const std::string next =
        dbdesc_field::RawToText(desc, list.Record(i) + offset, table, fieldName);
    const int sign = dbdesc_field::Compare(desc, held, next, table, fieldName);
    // sign < 0 means the held value is below the next one, so op 3 keeps the larger value and op 4
    // the smaller one.
    if ((op == 3 && sign < 0) || (op == 4 && sign > 0)) held = next;
  }
  return held;
}

// Asks the library for the table's record count in this database. QESDB_NOT_FOUND counts as 0, and
// any other nonzero code throws.
int DbDesc::GetCount(const std::string& table) {
  const int index = IndexOrThrow(table, __LINE__);
  const QesErrPos pos = QES_POS(kModule);
  PfGetCount entry = Client().NeedGetCount(pos);
  Client().NeedFreePtr(pos);
  int count = 0;
  const int code = entry(handler_, GetDbId(), dbids::TableId(index), &count);
  if (code == QESDB_NOT_FOUND) return 0;
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector().Add(table), nullptr);
  return count;
}

// Draws the next value of the named counter through the library. Any nonzero code throws.
int DbDesc::GetNextId(const std::string& counterName) {
  int id = 0;
  const int code = Client().NeedGetNextId(QES_POS(kModule))(handler_, counterName.c_str(), &id);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector().Add(counterName), nullptr);
  return id;
}

// Returns an empty string when the table has no unique key.
std::string DbDesc::GetUniqueKey(const std::string& table) const {
  const int keyId = GetUniqueKeyId(table);
  return keyId == -1 ? std::string() : GetFieldName(keyId);
}

// Returns false, and defines nothing, when the table has no unique key.
bool DbDesc::DefineUniqueKey(const std::string& table) {
  const std::string key = GetUniqueKey(table);
  if (key.empty()) return false;
  DefineKey(table, key);
  return true;
}

// For a compound key (type 'k'), it checks whether the field is a member. Otherwise it compares
// the key's name with the field exactly, case included.
bool DbDesc::IsUniqueKeyField(const std::string& table, const std::string& field) const {
  const int keyId = GetUniqueKeyId(table);
  const FieldDesc desc = GetFieldDesc(keyId);  // kErrNoField for a table without one
  if (desc.type == 'k') return IsMemberOfCompoundKey(keyId, field);
  return GetFieldName(keyId) == field;
}

FieldDesc DbDesc::GetUniqueKeyDesc(const std::string& table) const {
  return GetFieldDesc(GetUniqueKeyId(table));
}

bool DbDesc::IsCompoundKey(const std::string& table, const std::string& name) const {
  return GetFieldDesc(table, name).type == 'k';
}

bool DbDesc::IsCompoundKeyId(int fieldId) const { return GetFieldDesc(fieldId).type == 'k'; }

// Returns false for -1 or for a key that is not compound. Members are matched by exact string
// comparison.
bool DbDesc::IsMemberOfCompoundKey(int keyId, const std::string& field) const {
  if (keyId == -1 || !IsCompoundKeyId(keyId)) return false;
  StrVector members;
  GetCompoundKeyFieldNames(keyId, members);
  return std::find(members.begin(), members.end(), field) != members.end();
}

// The table and field names are upper-cased here, but the key name is passed as given.
bool DbDesc::IsFieldInKey(const std::string& table, const std::string& key,
                          const std::string& field) const {
  const int keyId = GetFieldId(ToUpper(table), key);
  if (keyId == -1) return false;
  return IsMemberOfCompoundKey(keyId, ToUpper(field));
}

void DbDesc::GetKeyFields(const std::string& table, const std::string& key, StrVector& out) const {
  dict_->GetKeyFields(table, key, out);
}

// Clears out and then adds one field string per name, in the order given.
void DbDesc::GetFieldStrings(const std::string& table, const StrVector& names,
                             StrVector& out) const {
  out.clear();
  for (const std::string& name : names) out.Add(GetFieldString(table, name));
}
