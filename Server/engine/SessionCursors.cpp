// Bookmarks and cursors: positions in a table that the handler keeps apart
// from the table's current record. Each checks on every use that its table
// is still the one it was made on.

#include <cstring>

#include "Server/engine/Cursor.h"
#include "Server/engine/Session.h"
#include "Server/engine/SessionState.h"
#include "qesdbcli.h"

namespace qesdb {

int Session::BookmarkCreate(int dbid, int tableId, int* id) {
  const Tablespace* ts;
  const TableInfo* table;
  // On a failed Resolve no id is taken; otherwise the new bookmark starts at the table's current
  // position.
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  *id = nextBookmark_++;
  // Ids come from a counter that only grows, so an id dropped earlier is not handed out again by
  // this session.
  bookmarks_[*id].reset(new Bookmark(TableRef(*ts, *table), State(dbid, table->index).pos));
  return 0;
}

// Erasing from a map removes 0 or 1 entries, so an unknown id yields QESDB_NOT_FOUND.
int Session::BookmarkDrop(int id) { return bookmarks_.erase(id) ? 0 : QESDB_NOT_FOUND; }

int Session::BookmarkOperation(int id, int op) {
  auto it = bookmarks_.find(id);
  if (it == bookmarks_.end()) return QESDB_NOT_FOUND;
  Bookmark& b = *it->second;
  const TableInfo* table;
  // TableOf checks that the bookmark's table is still the one it was made on before that table's
  // state is touched.
  if (int code = TableOf(b.table(), &table)) return code;
  TableState& state = State(b.table().dbid(), table->index);
  // SET copies the table's current position, valid or not, into the bookmark without reading any
  // row.
  if (op == QESDB_BOOKMARK_SET) {
    b.position() = state.pos;
    return 0;
  }
  if (op != QESDB_BOOKMARK_GOTO) return QESDB_BAD_DIRECTION;
  if (int code = ReadBegin()) return code;
  const Position& pos = b.position();
  // A bookmark never set, or whose row has since gone, cannot be moved to.
  if (!pos.valid || pos.gone) return QESDB_NOT_FOUND;
  std::string image;
  int code = ReadRow(*table, pos.rowid, &image);
  // The row is read and its stored length checked before the table's position changes, so a
  // failure leaves the current record as it was.
  if (code == 0) code = CheckStored(*table, image.size());
  if (code) return code;
  state.pos.Set(pos.rowid, std::move(image));
  // In a transaction the new position is stamped with the session's epoch_; outside one the stamp
  // is 0.
  state.epoch = inTransaction_ ? epoch_ : 0;
  return 0;
}

// --- Cursors --------------------------------------------------------------------------

int Session::CursorCreate(int dbid, int tableId, int keyFieldId, int* id) {
  const Tablespace* ts;
  const TableInfo* table;
  int code = Resolve(dbid, tableId, &ts, &table);
  if (code) return code;
  int keyIndex = -1;
  // keyFieldId -1 keeps keyIndex at -1 for no key; any other field KeyIndexOf cannot find fails
  // before an id is taken.
  if (keyFieldId != -1 && (keyIndex = KeyIndexOf(*table, keyFieldId)) < 0) return QESDB_BAD_KEY;
  *id = nextCursor_++;
  cursors_[*id].reset(new Cursor(TableRef(*ts, *table), keyIndex));
  return 0;
}

int Session::CursorDrop(int id) { return cursors_.erase(id) ? 0 : QESDB_NOT_FOUND; }

int Session::CursorOperation(int id, int op, int recLen, void* rec) {
  auto it = cursors_.find(id);
  if (it == cursors_.end()) return QESDB_NOT_FOUND;
  Cursor& c = *it->second;
  const TableInfo* table;
  if (int code = TableOf(c.table(), &table)) return code;
  // rec must be exactly the table's image size, since the whole row image is copied into it.
  if (recLen != table->imageSize) return QESDB_BAD_RECORD_SIZE;
  if (!rec) return QESDB_BAD_POINTER;
  if (int code = ReadBegin()) return code;
  const KeyInfo* key = c.Key(*table);
  Position& pos = c.position();
  // PREV and NEXT step from the last position only if the cursor has one; otherwise they pass null
  // like FIRST and LAST.
  const Position* from = pos.valid ? &pos : nullptr;
  int64_t rowid = 0;
  std::string image;
  int code;
  switch (op) {
    // The bool picks the direction: true for FIRST and NEXT, false for PREV and LAST.
    case QESDB_CURSOR_FIRST: code = Step(*table, key, nullptr, true, &rowid, &image); break;
    case QESDB_CURSOR_PREV: code = Step(*table, key, from, false, &rowid, &image); break;
    case QESDB_CURSOR_NEXT: code = Step(*table, key, from, true, &rowid, &image); break;
    case QESDB_CURSOR_LAST: code = Step(*table, key, nullptr, false, &rowid, &image); break;
    case QESDB_CURSOR_REREAD:
      // REREAD fetches the same rowid again without moving.
      if (!pos.valid || pos.gone) return QESDB_NOT_FOUND;
      rowid = pos.rowid;
      code = ReadRow(*table, rowid, &image);
      break;
    default: return QESDB_BAD_DIRECTION;
  }
  if (code == 0) code = CheckStored(*table, image.size());
  if (code) return code;
  // The record is copied and the cursor moved only after every check passed; any error leaves both
  // rec and the position unchanged.
  std::memcpy(rec, image.data(), static_cast<size_t>(recLen));
  pos.Set(rowid, std::move(image));
  return 0;
}

}  // namespace qesdb
