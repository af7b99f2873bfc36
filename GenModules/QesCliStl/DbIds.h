#ifndef QESCLISTL_DBIDS_H_
#define QESCLISTL_DBIDS_H_

// The ids the client library knows tables and fields by, fixed by the
// dictionary: a table's id is 10000 plus its index in the dictionary, a
// field's id its table's index times 1000 plus its position in the table.
namespace dbids {

constexpr int kFirstTableId = 10000;
constexpr int kFieldsPerTable = 1000;

constexpr int TableId(int tableIndex) { return kFirstTableId + tableIndex; }
constexpr int TableIndex(int tableId) { return tableId - kFirstTableId; }
constexpr int FieldId(int tableIndex, int position) {
  return tableIndex * kFieldsPerTable + position;
}
constexpr int TableIndexOfField(int fieldId) { return fieldId / kFieldsPerTable; }
constexpr int FieldPosition(int fieldId) { return fieldId % kFieldsPerTable; }

}  // namespace dbids

#endif  // QESCLISTL_DBIDS_H_
