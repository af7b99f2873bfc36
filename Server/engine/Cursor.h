#ifndef SERVER_ENGINE_CURSOR_H_
#define SERVER_ENGINE_CURSOR_H_

// The objects a handler hands out numbers for: cursors, bookmarks and blob
// streams. Each knows what it was made on and checks it on every use, so
// one whose tablespace, table or blob has gone answers "not found" instead
// of reaching into something else.

#include <cstddef>
#include <cstdint>

#include "Server/engine/Session.h"

namespace qesdb {

// A table of the tablespace a cursor or bookmark was made on. A tablespace
// that a rollback, a drop or a restore removed or replaced carries another
// serial, so a stale reference finds nothing rather than a different table.
class TableRef {
 public:
  TableRef(const Tablespace& ts, const TableInfo& table)
      : dbid_(ts.dbid), serial_(ts.serial), index_(table.index) {}

  int dbid() const { return dbid_; }
  int index() const { return index_; }
  // The table in ts, the tablespace now held under dbid() (or null); null
  // when ts is not the tablespace referred to.
  const TableInfo* In(const Tablespace* ts) const {
    if (!ts || ts->serial != serial_ || index_ < 0 ||
        static_cast<size_t>(index_) >= ts->tables.size())
      return nullptr;
    return &ts->tables[static_cast<size_t>(index_)];
  }

 private:
  int dbid_;
  uint64_t serial_;
  int index_;
};

// A server cursor: its own position in one key's order of a table.
class Cursor {
 public:
  Cursor(const TableRef& table, int keyIndex) : table_(table), keyIndex_(keyIndex) {}

  const TableRef& table() const { return table_; }
  // The cursor's key in its table (null: record-number order).
  const KeyInfo* Key(const TableInfo& table) const {
    return keyIndex_ >= 0 && static_cast<size_t>(keyIndex_) < table.keys.size()
               ? &table.keys[static_cast<size_t>(keyIndex_)]
               : nullptr;
  }
  Position& position() { return pos_; }

 private:
  TableRef table_;
  int keyIndex_;  // into TableInfo::keys; -1: record-number order
  Position pos_;
};

// A remembered current record of a table.
class Bookmark {
 public:
  Bookmark(const TableRef& table, const Position& pos) : table_(table), pos_(pos) {}

  const TableRef& table() const { return table_; }
  Position& position() { return pos_; }

 private:
  TableRef table_;
  Position pos_;
};

// A reading position in one blob and the length of the chunks it hands out.
class BlobStream {
 public:
  static const int kDefaultChunk = 4096;

  explicit BlobStream(int blobId) : blobId_(blobId), offset_(0), chunk_(kDefaultChunk) {}

  int blobId() const { return blobId_; }
  // Its blob belonged to the file before a restore: the stream is gone.
  bool lost() const { return lost_; }
  void Lose() { lost_ = true; }
  int64_t offset() const { return offset_; }
  int chunk() const { return chunk_; }
  // Positions the stream; a length of 0 keeps the chunk length.
  void Seek(int64_t offset, int length) {
    offset_ = offset;
    if (length > 0) chunk_ = length;
  }
  void Advance(size_t bytes) { offset_ += static_cast<int64_t>(bytes); }

 private:
  int blobId_;
  int64_t offset_;
  int chunk_;
  bool lost_ = false;
};

}  // namespace qesdb

#endif  // SERVER_ENGINE_CURSOR_H_
