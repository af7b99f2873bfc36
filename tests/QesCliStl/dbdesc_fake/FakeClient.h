#ifndef TESTS_QESCLISTL_DBDESC_FAKE_FAKECLIENT_H_
#define TESTS_QESCLISTL_DBDESC_FAKE_FAKECLIENT_H_

// An in-process stand-in for the client library, bound into the process's
// binder in place of whatever module it loaded. Records are kept per table
// id in insertion order, which is record-number order; moves, finds, writes
// and cursors go by the keys of the test dictionary (TestDict.h) as the
// server encodes them, ties by record number, and key -1 is record-number
// order. Lists and bookmarks compare a record's first four bytes, its id
// in the tests' tables; the bounded lists come in ascending order. It
// refuses what the real library refuses (a find without a current key, a
// key id that is no key of the table, a write that would duplicate a unique
// key, an image size other than the table's, an id it never handed out or
// has dropped), so a caller's mistake shows here as it would against the
// server. Every entry logs its call, and a code can be forced on the next
// call of any entry.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "QesCliStl/FunctionLoader.h"
#include "TestDict.h"
#include "qesdbcli.h"

namespace fakeclient {

typedef std::vector<uint8_t> Bytes;

struct Table {
  std::vector<Bytes> rows;
  int current = -1;
  bool deleted = false;  // current is where the deleted current record stood
  Bytes gone;            // the deleted current record, which keeps its place
  int key = -1;
};

// A server cursor walks its table on a position of its own.
struct Cursor {
  int table = 0;
  int key = -1;
  int at = -1;
};

// A bookmark remembers a record by its key value, which no other record of
// the table has, so it finds the record again wherever it moved.
struct Bookmark {
  int table = 0;
  bool set = false;
  int32_t key = 0;
};

struct Server {
  std::map<int, Table> tables;
  std::map<int, Bytes> blobs;
  int nextBlob = 1;
  std::map<std::string, std::string> params;
  bool inTransaction = false;
  std::map<std::string, int> counters;
  std::map<std::pair<int, int>, std::string> locks;  // (table id, record) -> owner
  std::vector<std::string> calls;
  std::map<std::string, int> forced;                         // entry -> code for its next call
  int outstanding = 0;                                       // blocks handed out and not yet freed
  std::vector<void*> live;                                   // those blocks
  int stampOnNew = 0;                                        // written at image offset 60 by NewRec
  Bytes lastKeys;                                            // the key records FindListOr received
  std::vector<Bytes> chunks;                                 // what ReadBlobStream hands out
  std::map<std::pair<char, int>, std::pair<int, int>> data;  // (kind, key) -> value, extra
  std::map<int, Cursor> cursors;
  std::map<int, Bookmark> bookmarks;
};

inline Server& S() {
  static Server server;
  return server;
}

inline int32_t KeyOf(const void* image) {
  int32_t v;
  std::memcpy(&v, image, sizeof v);
  return v;
}

// One member of a key: where it stands in the image, its size, and whether
// it is a signed number.
struct Member {
  size_t offset;
  size_t size;
  bool isSigned;
};

// The members of a key of the test dictionary's tables; null for an id that
// is no key of the table.
inline const std::vector<Member>* KeyMembers(int table, int key) {
  static const std::map<std::pair<int, int>, std::vector<Member>> keys = {
      {{10000, testdict::kAfaId}, {{0, 4, true}}},
      {{10000, testdict::kAfaTorolt}, {{44, 1, false}}},
      {{10001, testdict::kBliSourceTable}, {{0, 4, true}}},
      {{10001, testdict::kSrcTypeSrcId}, {{0, 4, true}, {4, 4, true}}},
  };
  auto it = keys.find(std::make_pair(table, key));
  return it == keys.end() ? nullptr : &it->second;
}

// The unique key of a table of the test dictionary, or -1.
inline int UniqueKey(int table) {
  return table == 10000   ? int(testdict::kAfaId)
         : table == 10001 ? int(testdict::kSrcTypeSrcId)
                          : -1;
}

// A record's value under a key, in bytes that order as the server orders
// them: a number big-endian with the sign bit of a signed one flipped, a
// one-byte character as its byte. Empty under key -1, so that every record
// ties and record-number order decides.
inline Bytes KeyBytes(int table, int key, const void* image) {
  Bytes bytes;
  const std::vector<Member>* members = KeyMembers(table, key);
  if (members == nullptr) return bytes;
  const uint8_t* p = static_cast<const uint8_t*>(image);
  for (const Member& m : *members) {
    uint32_t v = 0;
    for (size_t i = 0; i < m.size; ++i) v |= uint32_t(p[m.offset + i]) << (8 * i);
    if (m.isSigned) v ^= 1u << (8 * m.size - 1);
    for (size_t i = m.size; i-- > 0;) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  return bytes;
}

// A place in a table's key order: the key's bytes, then the rank in record
// order, 2 * index + 1 for the record at that index of rows and 2 * index
// for a deleted record that stood just before it.
struct Place {
  Bytes key;
  int rank;
  bool operator<(const Place& o) const { return key < o.key || (key == o.key && rank < o.rank); }
};

inline Place PlaceOf(int table, int key, const Table& t, int index) {
  return Place{KeyBytes(table, key, t.rows[size_t(index)].data()), 2 * index + 1};
}

// The indices of rows in the key's order.
inline std::vector<int> Order(int table, int key, const Table& t) {
  std::vector<int> order;
  for (int i = 0; i < int(t.rows.size()); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return KeyBytes(table, key, t.rows[size_t(a)].data()) <
           KeyBytes(table, key, t.rows[size_t(b)].data());
  });
  return order;
}

// The record next to place in the key's order, after it or before it; -1
// when there is none.
inline int Beside(int table, int key, const Table& t, const Place& place, bool after) {
  const std::vector<int> order = Order(table, key, t);
  if (after) {
    for (int i : order)
      if (place < PlaceOf(table, key, t, i)) return i;
  } else {
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (PlaceOf(table, key, t, *it) < place) return *it;
  }
  return -1;
}

inline void* Hand(const void* bytes, size_t size) {
  void* block = std::malloc(size > 0 ? size : 1);
  if (size > 0) std::memcpy(block, bytes, size);
  ++S().outstanding;
  S().live.push_back(block);
  return block;
}

// Gives back the blocks that a caller could not release.
inline void ReclaimAll() {
  for (void* block : S().live) std::free(block);
  S().live.clear();
  S().outstanding = 0;
}

inline void* HandRows(const std::vector<const Bytes*>& rows, int* size) {
  Bytes all;
  for (const Bytes* r : rows) all.insert(all.end(), r->begin(), r->end());
  *size = int(all.size());
  return Hand(all.data(), all.size());
}

// The forced code of the entry, once, or 0.
inline int Forced(const std::string& entry) {
  S().calls.push_back(entry);
  auto it = S().forced.find(entry);
  if (it == S().forced.end()) return 0;
  const int code = it->second;
  S().forced.erase(it);
  return code;
}

inline int FakeFreePtr(void* block) {
  if (block != nullptr) {
    --S().outstanding;
    auto& live = S().live;
    for (size_t i = 0; i < live.size(); ++i)
      if (live[i] == block) live.erase(live.begin() + long(i));
    std::free(block);
  }
  return 0;
}

inline int FakeDefineKey(int, int, int table, int key) {
  S().calls.push_back("DefineKey " + std::to_string(key));
  if (key != -1 && KeyMembers(table, key) == nullptr) return QESDB_BAD_KEY;
  S().tables[table].key = key;
  return 0;
}

// The record-image size of the table's rows; a call with another size is
// refused as the server refuses it (a table without rows takes any size).
inline bool WrongSize(const Table& t, int recLen) {
  return !t.rows.empty() && recLen != int(t.rows[0].size());
}

inline bool HasCurrent(const Table& t) {
  return t.current >= 0 && t.current < int(t.rows.size()) && !t.deleted;
}

// Whether the table has a place to step from: its current record, or where
// the deleted current record stood.
inline bool Positioned(const Table& t) { return t.deleted ? t.current >= 0 : HasCurrent(t); }

// The current place under the table's current key.
inline Place CurrentPlace(int table, const Table& t) {
  if (t.deleted) return Place{KeyBytes(table, t.key, t.gone.data()), 2 * t.current};
  return PlaceOf(table, t.key, t, t.current);
}

// The first or the last record in the key's order; -1 for none.
inline int End(int table, int key, const Table& t, bool first) {
  const std::vector<int> order = Order(table, key, t);
  if (order.empty()) return -1;
  return first ? order.front() : order.back();
}

enum Move { kFirst, kLast, kNext, kPrev };

inline int Step(const char* name, int table, int recLen, void** rec, Move move) {
  if (int code = Forced(name)) return code;
  Table& t = S().tables[table];
  if (WrongSize(t, recLen)) return QESDB_BAD_RECORD_SIZE;
  int at = -1;
  if (move == kFirst || (move == kNext && !Positioned(t))) {
    at = End(table, t.key, t, true);
  } else if (move == kLast || (move == kPrev && !Positioned(t))) {
    at = End(table, t.key, t, false);
  } else {
    at = Beside(table, t.key, t, CurrentPlace(table, t), move == kNext);
  }
  if (at < 0) return QESDB_NOT_FOUND;
  t.current = at;
  t.deleted = false;
  *rec = Hand(t.rows[size_t(at)].data(), size_t(recLen));
  return 0;
}

inline int FakeFirstRec(int, int, int table, int recLen, void** rec) {
  return Step("FirstRec", table, recLen, rec, kFirst);
}
inline int FakeLastRec(int, int, int table, int recLen, void** rec) {
  return Step("LastRec", table, recLen, rec, kLast);
}
inline int FakeNextRec(int, int, int table, int recLen, void** rec) {
  return Step("NextRec", table, recLen, rec, kNext);
}
inline int FakePrevRec(int, int, int table, int recLen, void** rec) {
  return Step("PrevRec", table, recLen, rec, kPrev);
}
inline int FakeReadCurrentRec(int, int, int table, int recLen, void** rec) {
  if (int code = Forced("ReadCurrentRec")) return code;
  Table& t = S().tables[table];
  if (WrongSize(t, recLen)) return QESDB_BAD_RECORD_SIZE;
  if (!HasCurrent(t)) return QESDB_NOT_FOUND;
  *rec = Hand(t.rows[size_t(t.current)].data(), size_t(recLen));
  return 0;
}

inline int Search(const char* name, int table, int recLen, void** rec, Move move) {
  if (int code = Forced(name)) return code;
  Table& t = S().tables[table];
  if (WrongSize(t, recLen)) return QESDB_BAD_RECORD_SIZE;
  if (t.key == -1) return QESDB_NO_KEY;
  // The records of the image's key value, in key order; a find next or
  // previous takes the first of them after or before the current place.
  const Bytes key = KeyBytes(table, t.key, *rec);
  std::vector<int> hits;
  for (int i : Order(table, t.key, t))
    if (KeyBytes(table, t.key, t.rows[size_t(i)].data()) == key) hits.push_back(i);
  if (move == kPrev) std::reverse(hits.begin(), hits.end());
  for (int i : hits) {
    if (move != kFirst && Positioned(t)) {
      const Place here = CurrentPlace(table, t), there = PlaceOf(table, t.key, t, i);
      if (move == kNext ? !(here < there) : !(there < here)) continue;
    }
    t.current = i;
    t.deleted = false;
    std::memcpy(*rec, t.rows[size_t(i)].data(), t.rows[size_t(i)].size());
    return 0;
  }
  return QESDB_NOT_FOUND;
}
inline int FakeFindRec(int, int, int table, int recLen, void** rec) {
  return Search("FindRec", table, recLen, rec, kFirst);
}
inline int FakeFindRecNext(int, int, int table, int recLen, void** rec) {
  return Search("FindRecNext", table, recLen, rec, kNext);
}
inline int FakeFindRecPrev(int, int, int table, int recLen, void** rec) {
  return Search("FindRecPrev", table, recLen, rec, kPrev);
}

// The records whose id keep takes; the bounded lists (ascending) in the ids'
// order, ties by record number, the others in record-number order.
template <class Pred>
int List(const char* name, int table, int* size, void** result, Pred keep, bool ascending) {
  if (int code = Forced(name)) return code;
  std::vector<const Bytes*> hits;
  for (const Bytes& r : S().tables[table].rows)
    if (keep(KeyOf(r.data()))) hits.push_back(&r);
  if (ascending)
    std::stable_sort(hits.begin(), hits.end(), [](const Bytes* a, const Bytes* b) {
      return KeyOf(a->data()) < KeyOf(b->data());
    });
  if (hits.empty()) {
    *size = 0;
    return 10002;
  }
  *result = HandRows(hits, size);
  return 0;
}

inline int FakeFindList(int, int* size, void** key, void** result, int, int table, int) {
  const int32_t k = KeyOf(*key);
  return List(
      "FindList", table, size, result, [k](int32_t v) { return v == k; }, false);
}
inline int FakeFindListOr(int, int* size, void** keys, void** result, int, int table, int) {
  const int recLen = int(S().tables[table].rows.empty() ? 0 : S().tables[table].rows[0].size());
  const uint8_t* p = static_cast<const uint8_t*>(*keys);
  S().lastKeys.assign(p, p + (p ? *size : 0));
  std::vector<int32_t> wanted;
  for (int at = 0; recLen > 0 && at + recLen <= *size; at += recLen)
    wanted.push_back(KeyOf(p + at));
  if (*size == 0) {
    Forced("FindListOr");
    return 10002;
  }
  return List(
      "FindListOr", table, size, result,
      [&](int32_t v) {
        for (int32_t w : wanted)
          if (w == v) return true;
        return false;
      },
      false);
}
inline int FakeFindGreater(int, int* size, void** key, void** result, int, int table, int) {
  const int32_t k = KeyOf(*key);
  return List(
      "FindGreater", table, size, result, [k](int32_t v) { return v > k; }, true);
}
inline int FakeFindLess(int, int* size, void** key, void** result, int, int table, int) {
  const int32_t k = KeyOf(*key);
  return List(
      "FindLess", table, size, result, [k](int32_t v) { return v < k; }, true);
}
inline int FakeFindBetween(int, int, int table, const void* low, const void* high, void** result,
                           int, int* size) {
  const int32_t lo = KeyOf(low), hi = KeyOf(high);
  return List(
      "FindBetween", table, size, result, [lo, hi](int32_t v) { return v >= lo && v <= hi; }, true);
}
inline int FakeGetAllRec(int, int, int table, int* size, void** result) {
  return List(
      "GetAllRec", table, size, result, [](int32_t) { return true; }, false);
}

// The record a write means: the current record when its key equals the
// image's, else the first with that key; without a current key, the current
// record.
inline int Locate(int table, const Table& t, const void* image, int* at) {
  if (t.key == -1) {
    if (!HasCurrent(t)) return QESDB_NO_KEY;
    *at = t.current;
    return 0;
  }
  const Bytes key = KeyBytes(table, t.key, image);
  if (HasCurrent(t) && KeyBytes(table, t.key, t.rows[size_t(t.current)].data()) == key) {
    *at = t.current;
    return 0;
  }
  for (int i : Order(table, t.key, t)) {
    if (KeyBytes(table, t.key, t.rows[size_t(i)].data()) == key) {
      *at = i;
      return 0;
    }
  }
  return QESDB_NOT_FOUND;
}

// Whether a record other than the one at skip has the image's value of the
// table's unique key.
inline bool Duplicates(int table, const Table& t, const void* image, int skip) {
  const int unique = UniqueKey(table);
  if (unique == -1) return false;
  const Bytes key = KeyBytes(table, unique, image);
  for (size_t i = 0; i < t.rows.size(); ++i)
    if (int(i) != skip && KeyBytes(table, unique, t.rows[i].data()) == key) return true;
  return false;
}

inline int FakeNewRec(int, int, int table, int recLen, void** rec) {
  if (int code = Forced("NewRec")) return code;
  Table& t = S().tables[table];
  if (WrongSize(t, recLen)) return QESDB_BAD_RECORD_SIZE;
  if (Duplicates(table, t, *rec, -1)) return QESDB_DUPLICATE;
  if (S().stampOnNew != 0) std::memcpy(static_cast<uint8_t*>(*rec) + 60, &S().stampOnNew, 4);
  const uint8_t* p = static_cast<const uint8_t*>(*rec);
  t.rows.emplace_back(p, p + recLen);
  t.current = int(t.rows.size()) - 1;
  t.deleted = false;
  return 0;
}
inline int FakeModRec(int, int, int table, int recLen, void** rec) {
  if (int code = Forced("ModRec")) return code;
  Table& t = S().tables[table];
  if (WrongSize(t, recLen)) return QESDB_BAD_RECORD_SIZE;
  int at = -1;
  if (int code = Locate(table, t, *rec, &at)) return code;
  if (Duplicates(table, t, *rec, at)) return QESDB_DUPLICATE;
  const uint8_t* p = static_cast<const uint8_t*>(*rec);
  t.rows[size_t(at)].assign(p, p + recLen);
  t.current = at;
  t.deleted = false;
  return 0;
}
inline int FakeDelRec(int, int, int table, int recLen, void** rec) {
  if (int code = Forced("DelRec")) return code;
  Table& t = S().tables[table];
  if (WrongSize(t, recLen)) return QESDB_BAD_RECORD_SIZE;
  int at = -1;
  if (int code = Locate(table, t, *rec, &at)) return code;
  t.gone = t.rows[size_t(at)];
  t.rows.erase(t.rows.begin() + at);
  t.current = at;
  t.deleted = true;
  return 0;
}
inline int FakeTruncateFile(int, int, int table) {
  S().calls.push_back("TruncateFile " + std::to_string(table));
  if (table == -1) {
    S().tables.clear();
  } else {
    Table& t = S().tables[table];
    t.rows.clear();
    t.current = -1;
    t.deleted = false;
  }
  return 0;
}
inline int FakeGetCount(int, int, int table, int* count) {
  if (int code = Forced("GetCount")) return code;
  *count = int(S().tables[table].rows.size());
  return 0;
}
inline int FakeGetNextId(int, const char* name, int* id) {
  if (int code = Forced("GetNextId")) return code;
  *id = ++S().counters[name];
  return 0;
}

inline int FakeFindBlob(int, int id, int* length, void** data) {
  if (int code = Forced("FindBlob")) return code;
  auto it = S().blobs.find(id);
  if (it == S().blobs.end()) return 10002;
  *length = int(it->second.size());
  *data = Hand(it->second.data(), it->second.size());
  return 0;
}
inline int FakeNewBlob(int, int* id, int length, const void* data) {
  if (int code = Forced("NewBlob")) return code;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  *id = S().nextBlob++;
  S().blobs[*id] = Bytes(p, p + length);
  return 0;
}
inline int FakeDelBlob(int, int id) {
  S().calls.push_back("DelBlob " + std::to_string(id));
  return S().blobs.erase(id) ? 0 : 10002;
}

inline int FakeLockRecord(int, int, int table, int record) {
  if (int code = Forced("LockRecord")) return code;
  auto key = std::make_pair(table, record);
  if (S().locks.count(key) && S().locks[key] != "ME") return 10005;
  S().locks[key] = "ME";
  return 0;
}
inline int FakeUnlockRecord(int, int, int table, int record) {
  return S().locks.erase(std::make_pair(table, record)) ? 0 : 10002;
}
inline int FakeWhoMadeLock(int, int, int table, int record, char* who) {
  auto it = S().locks.find(std::make_pair(table, record));
  if (it == S().locks.end()) return 10002;
  std::strncpy(who, it->second.c_str(), 31);
  return 0;
}
inline int FakeGetRecLocks(int, int* size, void** entries) {
  Bytes all;
  for (const auto& lock : S().locks) {
    uint8_t entry[28] = {};
    const uint32_t dbid = 1, table = uint32_t(lock.first.first);
    const int32_t record = lock.first.second;
    std::memcpy(entry, &dbid, 4);
    std::memcpy(entry + 4, &table, 4);
    std::memcpy(entry + 8, &record, 4);
    std::strncpy(reinterpret_cast<char*>(entry + 12), lock.second.c_str(), 15);
    all.insert(all.end(), entry, entry + 28);
  }
  *size = int(all.size());
  *entries = all.empty() ? nullptr : Hand(all.data(), all.size());
  return 0;
}

inline int FakeBeginTransaction(int, const char*, int, int) {
  if (int code = Forced("BeginTransaction")) return code;
  if (S().inTransaction) return 10023;
  S().inTransaction = true;
  return 0;
}
inline int FakeEndTransaction(int, bool commit) {
  S().calls.push_back(commit ? "Commit" : "Rollback");
  if (!S().inTransaction) return 10060;
  S().inTransaction = false;
  return 0;
}
inline int FakeGetServerParam(int, const char* name, char** value) {
  auto it = S().params.find(name);
  if (it == S().params.end()) return 10002;
  *value = static_cast<char*>(Hand(it->second.c_str(), it->second.size() + 1));
  return 0;
}
inline int FakeSetServerParam(int, const char* name, const char* value) {
  if (int code = Forced("SetServerParam")) return code;
  S().params[name] = value;
  return 0;
}

// Ids are told apart by table, as a test can name them in a forced call:
// base plus the table's last two digits, plus 100 while that one is taken.
template <class Ids>
int FreeId(int base, int table, const Ids& taken) {
  int id = base + table % 100;
  while (taken.count(id) != 0) id += 100;
  return id;
}

// The table's current record, or none.
inline Bookmark Mark(int table) {
  const Table& t = S().tables[table];
  Bookmark b;
  b.table = table;
  if (HasCurrent(t)) {
    b.set = true;
    b.key = KeyOf(t.rows[size_t(t.current)].data());
  }
  return b;
}

inline int FakeBookmarkCreate(int, int, int table, int* id) {
  if (int code = Forced("BookmarkCreate")) return code;
  *id = FreeId(500, table, S().bookmarks);
  S().bookmarks[*id] = Mark(table);
  return 0;
}
inline int FakeBookmarkDrop(int, int id) {
  if (int code = Forced("BookmarkDrop " + std::to_string(id))) return code;
  return S().bookmarks.erase(id) ? 0 : QESDB_NOT_FOUND;
}
inline int FakeBookmarkOperation(int, int id, int op) {
  if (int code = Forced("BookmarkOperation " + std::to_string(id) + " " + std::to_string(op)))
    return code;
  auto it = S().bookmarks.find(id);
  if (it == S().bookmarks.end()) return QESDB_NOT_FOUND;
  Bookmark& b = it->second;
  Table& t = S().tables[b.table];
  if (op == QESDB_BOOKMARK_SET) {
    b = Mark(b.table);
    return 0;
  }
  if (op != QESDB_BOOKMARK_GOTO) return QESDB_BAD_DIRECTION;
  if (!b.set) return QESDB_NOT_FOUND;
  int at = int(t.rows.size()) - 1;
  while (at >= 0 && KeyOf(t.rows[size_t(at)].data()) != b.key) --at;
  if (at < 0) return QESDB_NOT_FOUND;
  t.current = at;
  t.deleted = false;
  return 0;
}
inline int FakeCursorCreate(int, int, int table, int key, int* id) {
  S().calls.push_back("CursorCreate " + std::to_string(table) + " " + std::to_string(key));
  if (key != -1 && KeyMembers(table, key) == nullptr) return QESDB_BAD_KEY;
  Cursor c;
  c.table = table;
  c.key = key;
  *id = FreeId(700, table, S().cursors);
  S().cursors[*id] = c;
  return 0;
}
inline int FakeCursorDrop(int, int id) {
  if (int code = Forced("CursorDrop")) return code;
  return S().cursors.erase(id) ? 0 : QESDB_NOT_FOUND;
}
inline int FakeCursorOperation(int, int id, int op, int recLen, void* rec) {
  if (int code = Forced("CursorOperation")) return code;
  auto it = S().cursors.find(id);
  if (it == S().cursors.end()) return QESDB_NOT_FOUND;
  Cursor& c = it->second;
  const Table& t = S().tables[c.table];
  if (WrongSize(t, recLen)) return QESDB_BAD_RECORD_SIZE;
  if (rec == nullptr) return QESDB_BAD_POINTER;
  const bool placed = c.at >= 0 && c.at < int(t.rows.size());
  int at = -1;
  switch (op) {
    case QESDB_CURSOR_FIRST: at = End(c.table, c.key, t, true); break;
    case QESDB_CURSOR_LAST: at = End(c.table, c.key, t, false); break;
    case QESDB_CURSOR_PREV:
    case QESDB_CURSOR_NEXT:
      at = !placed ? End(c.table, c.key, t, op == QESDB_CURSOR_NEXT)
                   : Beside(c.table, c.key, t, PlaceOf(c.table, c.key, t, c.at),
                            op == QESDB_CURSOR_NEXT);
      break;
    case QESDB_CURSOR_REREAD: at = placed ? c.at : -1; break;
    default: return QESDB_BAD_DIRECTION;
  }
  if (at < 0) return QESDB_NOT_FOUND;
  c.at = at;
  std::memcpy(rec, t.rows[size_t(at)].data(), size_t(recLen));
  return 0;
}

inline int FakeCreateBlobStream(int, int, int) { return Forced("CreateBlobStream"); }
inline int FakeWriteBlobStream(int, int, int, int) { return Forced("WriteBlobStream"); }
inline int FakeReadBlobStream(int, int, int* length, void** data) {
  if (int code = Forced("ReadBlobStream")) return code;
  if (S().chunks.empty()) return 10073;
  *length = int(S().chunks.front().size());
  *data = Hand(S().chunks.front().data(), S().chunks.front().size());
  S().chunks.erase(S().chunks.begin());
  return 0;
}
inline int FakeCloseBlobStream(int, int, bool) { return Forced("CloseBlobStream"); }
inline int FakeDestroyBlobStream(int, int) { return Forced("DestroyBlobStream"); }

inline int FakeWriteData(int, int key, int* value, int extra, int dbid, char kind) {
  S().calls.push_back("WriteData " + std::to_string(dbid));
  S().data[std::make_pair(kind, key)] = std::make_pair(*value, extra);
  return 0;
}
inline int FakeFindData(int, int* length, void** block, int key, int, int dbid, char kind) {
  S().calls.push_back("FindData " + std::to_string(dbid));
  auto it = S().data.find(std::make_pair(kind, key));
  if (it == S().data.end()) return 10002;
  int32_t bytes[2] = {it->second.first, it->second.second};
  *length = 8;
  *block = Hand(bytes, 8);
  return 0;
}

// A fresh server, bound into the process's binder.
inline void Install() {
  S() = Server();
  FunctionLoader& f = ProcessFunctionLoader();
  f.Unload();
  f.pfFreePtr = FakeFreePtr;
  f.pfDefineKey = FakeDefineKey;
  f.pfFirstRec = FakeFirstRec;
  f.pfLastRec = FakeLastRec;
  f.pfNextRec = FakeNextRec;
  f.pfPrevRec = FakePrevRec;
  f.pfReadCurrentRec = FakeReadCurrentRec;
  f.pfFindRec = FakeFindRec;
  f.pfFindRecNext = FakeFindRecNext;
  f.pfFindRecPrev = FakeFindRecPrev;
  f.pfFindList = FakeFindList;
  f.pfFindListOr = FakeFindListOr;
  f.pfFindGreater = FakeFindGreater;
  f.pfFindLess = FakeFindLess;
  f.pfFindBetween = FakeFindBetween;
  f.pfGetAllRec = FakeGetAllRec;
  f.pfNewRec = FakeNewRec;
  f.pfModRec = FakeModRec;
  f.pfDelRec = FakeDelRec;
  f.pfTruncateFile = FakeTruncateFile;
  f.pfGetCount = FakeGetCount;
  f.pfGetNextId = FakeGetNextId;
  f.pfFindBlob = FakeFindBlob;
  f.pfNewBlob = FakeNewBlob;
  f.pfDelBlob = FakeDelBlob;
  f.pfLockRecord = FakeLockRecord;
  f.pfUnlockRecord = FakeUnlockRecord;
  f.pfWhoMadeLock = FakeWhoMadeLock;
  f.pfGetLockList = FakeGetRecLocks;
  f.pfBeginTransaction = FakeBeginTransaction;
  f.pfEndTransaction = FakeEndTransaction;
  f.pfGetServerParam = FakeGetServerParam;
  f.pfSetServerParam = FakeSetServerParam;
  f.pfBookmarkCreate = FakeBookmarkCreate;
  f.pfBookmarkDrop = FakeBookmarkDrop;
  f.pfBookmarkOperation = FakeBookmarkOperation;
  f.pfCursorCreate = FakeCursorCreate;
  f.pfCursorDrop = FakeCursorDrop;
  f.pfCursorOperation = FakeCursorOperation;
  f.pfCreateBlobStream = FakeCreateBlobStream;
  f.pfWriteBlobStream = FakeWriteBlobStream;
  f.pfReadBlobStream = FakeReadBlobStream;
  f.pfCloseBlobStream = FakeCloseBlobStream;
  f.pfDestroyBlobStream = FakeDestroyBlobStream;
  f.pfWriteData = FakeWriteData;
  f.pfFindData = FakeFindData;
}

}  // namespace fakeclient

#endif  // TESTS_QESCLISTL_DBDESC_FAKE_FAKECLIENT_H_
