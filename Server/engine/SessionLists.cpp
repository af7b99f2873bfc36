// Result lists: every hit's image back to back. Lists never touch the
// current key or record.

#include <algorithm>
#include <set>

#include "QesCliStl/DbIds.h"
#include "Server/engine/Session.h"
#include "Server/engine/SessionState.h"
#include "qesdbcli.h"

namespace qesdb {

namespace {

// Appends a stored image that has the table's image size (CheckStored).
bool AppendImage(Block& out, const void* data, int imageSize) {
  // Callers run CheckStored on the stored blob first, so exactly imageSize bytes are read from
  // data; a false return is reported by every caller as QESDB_NO_MEMORY.
  return out.Append(data, size_t(imageSize));
}

// The number of a list statement of a table, by key (none: 0) and mode.
uint64_t ListStmtKey(TableStmtOp op, const TableInfo& table, const KeyInfo* key, uint64_t mode) {
  // The key's place in table.keys plus one, or 0 without a key, so the third key gives 3.
  uint64_t keyNo = key ? uint64_t(key - &table.keys[0]) + 1 : 0;
  // The key number sits above a two-bit mode, so the mode must stay below 4; key 3 with mode 2
  // gives variant 14, and each such pair names its own prepared statement.
  return TableStmtKey(op, table.dbid, table.index, (keyNo << 2) | mode);
}

}  // namespace

// Fills member and key for a field of this table and reports whether a list may be built on it: an
// indexed field always may, while an unindexed one may unless its type is 'g' or 'k'.
bool Session::FieldMember(const TableInfo& table, int fieldId, KeyMember* member,
                          const KeyInfo** key) const {
  // A negative id or a field of another table is refused before its position is used as an index.
  if (fieldId < 0 || dbids::TableIndexOfField(fieldId) != table.index) return false;
  int position = dbids::FieldPosition(fieldId);
  // A position past the table's fields is refused, so the lookups below stay in range.
  if (position >= static_cast<int>(table.fields.size())) return false;
  *key = table.KeyByEntry(table.fieldEntries[position]);
  *member = table.fields[position];
  if (*key) return true;
  return member->type != 'g' && member->type != 'k';
}

// Fills out with every matching record image: through the key column in SQL when the field is
// indexed, otherwise by a full pass that encodes the field from each stored record.
int Session::Scan(const TableInfo& table, const KeyInfo* key, const KeyMember* member, RangeOp op,
                  const std::string& value, const std::string* high, Block& out) {
  if (key) {
    // Mode 3 marks a between scan; any other scan uses op's own value, so each comparison gets its
    // own cached statement text.
    uint64_t mode = high ? 3 : uint64_t(op);
    StmtUse s = db_.Prepare(ListStmtKey(kScanStmt, table, key, mode), [&] {
      const std::string col = "k" + std::to_string(key->fieldIndex);
      std::string where;
      if (high)
        where = col + " >= ?1 AND " + col + " <= ?2 ORDER BY " + col + ", id";
      else if (op == kEqual)
        where = col + " = ?1 ORDER BY id";
      else
        where = col + (op == kGreater ? " > ?1" : " < ?1") + " ORDER BY " + col + ", id";
      return "SELECT rec FROM " + table.sqlName + " WHERE " + where;
    });
    // On error out may already hold images; FindList and FindBetween clear it.
    if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
    s->BindKept(1, value);
    if (high) s->BindKept(2, *high);
    int rc;
    while ((rc = s->Step()) == SQLITE_ROW) {
      // A stored image of the wrong size ends the scan with CheckStored's code, leaving the images
      // appended so far in out.
      int code = CheckStored(table, size_t(s->BlobSize(0)));
      if (code || !AppendImage(out, s->BlobData(0), table.imageSize))
        return code ? code : QESDB_NO_MEMORY;
    }
    // Any end other than SQLITE_DONE is a failure, mapped through MapBusy.
    return rc == SQLITE_DONE ? 0 : Fail(MapBusy(rc), db_.ErrorMessage());
  }
  // A field without an index: a pass in record-number order, then a stable
  // sort by value so ties keep record-number order.
  StmtUse s = db_.Prepare(ListStmtKey(kAllRowsStmt, table, nullptr, 0),
                          [&] { return "SELECT rec FROM " + table.sqlName + " ORDER BY id"; });
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  // Hits of a range or between scan, kept as encoding and image so they can be sorted by value
  // afterwards.
  std::vector<std::pair<std::string, std::string>> hits;
  int rc;
  while ((rc = s->Step()) == SQLITE_ROW) {
    if (int code = CheckStored(table, size_t(s->BlobSize(0)))) return code;
    const unsigned char* rec = static_cast<const unsigned char*>(s->BlobData(0));
    std::string enc;
    // The member is encoded from the stored record with the session's collation, in the same way
    // callers encode the search value, so the comparisons below are plain byte-wise string
    // comparisons.
    AppendMemberKey(*member, rec, s->BlobSize(0), collation_, enc);
    // Between is inclusive at both ends; for example, low "b" and high "d" keep "b", "c" and "d".
    bool hit = high             ? (enc >= value && enc <= *high)
               : op == kEqual   ? enc == value
               : op == kGreater ? enc > value
                                : enc < value;
    if (!hit) continue;
    std::string image(reinterpret_cast<const char*>(rec), s->BlobSize(0));
    // Equal hits all share one value and already come in record-number order, so they are appended
    // at once and never sorted.
    if (op == kEqual && !high) {
      if (!out.Append(image.data(), image.size())) return QESDB_NO_MEMORY;
    } else {
      hits.emplace_back(std::move(enc), std::move(image));
    }
  }
  if (rc != SQLITE_DONE) return Fail(MapBusy(rc), db_.ErrorMessage());
  // A stable sort keeps equal encodings in record-number order, matching the keyed path's ORDER BY
  // col, id.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const std::pair<std::string, std::string>& a,
                      const std::pair<std::string, std::string>& b) { return a.first < b.first; });
  for (const auto& h : hits)
    if (!out.Append(h.second.data(), h.second.size())) return QESDB_NO_MEMORY;
  return 0;
}

// Lists the records whose field compares to the one in keyImage by op; on any failure out is
// cleared, and an empty result is QESDB_NOT_FOUND.
int Session::FindList(RangeOp op, int dbid, int tableId, int fieldId, int size,
                      const void* keyImage, Block& out) {
  if (int code = ReadBegin()) return code;
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  // keyImage must be a whole record image of the table, since the field is read from it at its
  // record position.
  if (size != table->imageSize) return QESDB_BAD_RECORD_SIZE;
  if (!keyImage) return QESDB_BAD_POINTER;
  KeyMember member;
  const KeyInfo* key;
  if (!FieldMember(*table, fieldId, &member, &key)) return QESDB_BAD_KEY;
  std::string value;
  // An indexed field is encoded by its key, an unindexed one by its single member; either way it
  // matches what Scan compares.
  if (key)
    value = KeyOf(*key, keyImage, size);
  else
    AppendMemberKey(member, static_cast<const unsigned char*>(keyImage), size, collation_, value);
  code = Scan(*table, key, &member, op, value, nullptr, out);
  // A failed scan may have appended images, so out is emptied before the code is returned.
  if (code) {
    out.Clear();
    return code;
  }
  return out.size() ? 0 : QESDB_NOT_FOUND;
}

// keyImages holds several record images back to back, and the result is the union of their
// equal-match lists, in the order of the images.
int Session::FindListOr(int dbid, int tableId, int fieldId, int size, const void* keyImages,
                        Block& out) {
  if (int code = ReadBegin()) return code;
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  // An empty request is simply not found, before the size is checked against the image size.
  if (size == 0) return QESDB_NOT_FOUND;
  // For example, with a 40-byte image, 120 bytes are three key records and 100 bytes are refused.
  if (size < 0 || table->imageSize == 0 || size % table->imageSize != 0)
    return QESDB_BAD_RECORD_SIZE;
  if (!keyImages) return QESDB_BAD_POINTER;
  KeyMember member;
  const KeyInfo* key;
  if (!FieldMember(*table, fieldId, &member, &key)) return QESDB_BAD_KEY;
  // Each key record's hits in list order; a record met before is skipped,
  // which needs record numbers, so the hits come with theirs.
  std::set<int64_t> seen;
  // A value already listed is not queried again, so duplicate key records cost nothing.
  std::set<std::string> doneValues;
  const unsigned char* images = static_cast<const unsigned char*>(keyImages);
  for (int off = 0; off < size; off += table->imageSize) {
    std::string value;
    if (key)
      value = KeyOf(*key, images + off, table->imageSize);
    else
      AppendMemberKey(member, images + off, table->imageSize, collation_, value);
    if (!doneValues.insert(value).second) continue;
    // One statement per key: with a key it seeks the key column, without one it reads every row
    // and filters, a full pass for each distinct value.
    StmtUse s = db_.Prepare(ListStmtKey(kListOrStmt, *table, key, 0), [&] {
      return key ? "SELECT id, rec FROM " + table->sqlName + " WHERE k" +
                       std::to_string(key->fieldIndex) + " = ?1 ORDER BY id"
                 : "SELECT id, rec FROM " + table->sqlName + " ORDER BY id";
    });
    if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
    // Only the keyed statement has a ?1 parameter.
    if (key) s->Bind(1, value);
    int rc;
    while ((rc = s->Step()) == SQLITE_ROW) {
      const unsigned char* rec = static_cast<const unsigned char*>(s->BlobData(1));
      // The size is checked before the record is decoded, so an unindexed field is read only from
      // an image of the right size.
      code = CheckStored(*table, size_t(s->BlobSize(1)));
      if (!key && code == 0) {
        std::string enc;
        AppendMemberKey(member, rec, s->BlobSize(1), collation_, enc);
        if (enc != value) continue;
      }
      // A record already in out is skipped by its record number.
      if (code == 0 && !seen.insert(s->Int(0)).second) continue;
      // Any failure empties out entirely rather than returning a partial union.
      if (code || !AppendImage(out, rec, table->imageSize)) {
        out.Clear();
        return code ? code : QESDB_NO_MEMORY;
      }
    }
    if (rc != SQLITE_DONE) {
      out.Clear();
      return Fail(MapBusy(rc), db_.ErrorMessage());
    }
  }
  return out.size() ? 0 : QESDB_NOT_FOUND;
}

// low and high are full record images read at the table's image size; the result runs from low to
// high inclusive, ordered by value and then by record number.
int Session::FindBetween(int dbid, int tableId, int fieldId, const void* low, const void* high,
                         Block& out) {
  if (int code = ReadBegin()) return code;
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  if (!low || !high) return QESDB_BAD_POINTER;
  KeyMember member;
  const KeyInfo* key;
  if (!FieldMember(*table, fieldId, &member, &key)) return QESDB_BAD_KEY;
  std::string lo, hi;
  if (key) {
    lo = KeyOf(*key, low, table->imageSize);
    hi = KeyOf(*key, high, table->imageSize);
  } else {
    AppendMemberKey(member, static_cast<const unsigned char*>(low), table->imageSize, collation_,
                    lo);
    AppendMemberKey(member, static_cast<const unsigned char*>(high), table->imageSize, collation_,
                    hi);
  }
  // With hi given, the op passed is not used by Scan; if lo sorts after hi, nothing matches and
  // the result is QESDB_NOT_FOUND.
  code = Scan(*table, key, &member, kEqual, lo, &hi, out);
  if (code) {
    out.Clear();
    return code;
  }
  return out.size() ? 0 : QESDB_NOT_FOUND;
}

// Returns every record image of the table in record-number order, in one block reserved from the
// row count.
int Session::GetAllRec(int dbid, int tableId, Block& out) {
  if (int code = ReadBegin()) return code;
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  int count = 0;
  // The count sizes the block; an empty table is not found without running the list statement.
  if ((code = GetCount(dbid, tableId, &count)) != 0) return code;
  if (count == 0) return QESDB_NOT_FOUND;
  // The exact size up front: the block is the only copy of the records (a
  // record added between the count and the list only makes it grow).
  if (static_cast<uint64_t>(count) * uint64_t(table->imageSize) > Block::kMaxSize)
    return QESDB_NO_MEMORY;
  // For example, 1,000 records of 200 bytes reserve 200,000 bytes up front.
  if (!out.Reserve(static_cast<size_t>(count) * size_t(table->imageSize))) return QESDB_NO_MEMORY;
  StmtUse s = db_.Prepare(ListStmtKey(kAllRowsStmt, *table, nullptr, 0),
                          [&] { return "SELECT rec FROM " + table->sqlName + " ORDER BY id"; });
  if (!s) return Fail(QESDB_SERVER_ERROR, db_.ErrorMessage());
  int rc;
  while ((rc = s->Step()) == SQLITE_ROW) {
    code = CheckStored(*table, size_t(s->BlobSize(0)));
    // A bad stored size or a failed append empties the block.
    if (code || !AppendImage(out, s->BlobData(0), table->imageSize)) {
      out.Clear();
      return code ? code : QESDB_NO_MEMORY;
    }
  }
  if (rc != SQLITE_DONE) {
    out.Clear();
    return Fail(MapBusy(rc), db_.ErrorMessage());
  }
  // Records deleted after the count can leave the list empty, which is then reported as not found.
  return out.size() ? 0 : QESDB_NOT_FOUND;
}

}  // namespace qesdb
