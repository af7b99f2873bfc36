#ifndef TESTS_QESCLISTL_DBDESC_FAKE_FAKECLIENT_H_
#define TESTS_QESCLISTL_DBDESC_FAKE_FAKECLIENT_H_

// An in-process stand-in for the client library, bound into the process's
// binder in place of whatever module it loaded. Records are kept per table
// id in insertion order, which is also the order of every key, cursor and
// move; the key value of a record is its first four bytes, which is what the
// tests' tables put first, and it is unique. It refuses what the real library
// refuses (a find without a current key, a write that would duplicate the
// key, an image size other than the table's, an id it never handed out or
// has dropped), so a caller's mistake shows here as it would against the
// server. Every entry logs its call, and a code can be forced on the next
// call of any entry.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "QesCliStl/FunctionLoader.h"
#include "qesdbcli.h"

namespace fakeclient {

typedef std::vector<uint8_t> Bytes;

struct Table {
  std::vector<Bytes> rows;
  int current = -1;
  bool deleted = false;  // current is where the deleted current record stood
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

enum Move { kFirst, kLast, kNext, kPrev };

inline int Step(const char* name, int table, int recLen, void** rec, Move move) {
  if (int code = Forced(name)) return code;
  Table& t = S().tables[table];
  if (WrongSize(t, recLen)) return QESDB_BAD_RECORD_SIZE;
  const int n = int(t.rows.size());
  int at = 0;
  if (move == kFirst || (move == kNext && t.current < 0)) {
    at = 0;
  } else if (move == kLast || (move == kPrev && t.current < 0)) {
    at = n - 1;
  } else if (move == kNext) {
    at = t.deleted ? t.current : t.current + 1;
  } else {
    at = t.current - 1;
  }
  if (at < 0 || at >= n) return QESDB_NOT_FOUND;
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
  const int n = int(t.rows.size());
  int from = 0;
  if (move == kNext && t.current >= 0) from = t.deleted ? t.current : t.current + 1;
  if (move == kPrev) from = t.current < 0 ? n - 1 : t.current - 1;
  const int step = move == kPrev ? -1 : 1;
  const int32_t key = KeyOf(*rec);
  for (int i = from; i >= 0 && i < n; i += step) {
    if (KeyOf(t.rows[size_t(i)].data()) == key) {
      t.current = i;
      t.deleted = false;
      std::memcpy(*rec, t.rows[size_t(i)].data(), t.rows[size_t(i)].size());
      return 0;
    }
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

template <class Pred>
int List(const char* name, int table, int* size, void** result, Pred keep) {
  if (int code = Forced(name)) return code;
  std::vector<const Bytes*> hits;
  for (const Bytes& r : S().tables[table].rows)
    if (keep(KeyOf(r.data()))) hits.push_back(&r);
  if (hits.empty()) {
    *size = 0;
    return 10002;
  }
  *result = HandRows(hits, size);
  return 0;
}

inline int FakeFindList(int, int* size, void** key, void** result, int, int table, int) {
  const int32_t k = KeyOf(*key);
  return List("FindList", table, size, result, [k](int32_t v) { return v == k; });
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
  return List("FindListOr", table, size, result, [&](int32_t v) {
    for (int32_t w : wanted)
      if (w == v) return true;
    return false;
  });
}
inline int FakeFindGreater(int, int* size, void** key, void** result, int, int table, int) {
  const int32_t k = KeyOf(*key);
  return List("FindGreater", table, size, result, [k](int32_t v) { return v > k; });
}
inline int FakeFindLess(int, int* size, void** key, void** result, int, int table, int) {
  const int32_t k = KeyOf(*key);
  return List("FindLess", table, size, result, [k](int32_t v) { return v < k; });
}
inline int FakeFindBetween(int, int, int table, const void* low, const void* high, void** result,
                           int, int* size) {
  const int32_t lo = KeyOf(low), hi = KeyOf(high);
  return List("FindBetween", table, size, result,
              [lo, hi](int32_t v) { return v >= lo && v <= hi; });
}
inline int FakeGetAllRec(int, int, int table, int* size, void** result) {
  return List("GetAllRec", table, size, result, [](int32_t) { return true; });
}

// The record a write means: the current record when its key equals the
// image's, else the first with that key; without a current key, the current
// record.
inline int Locate(const Table& t, const void* image, int* at) {
  if (t.key == -1) {
    if (!HasCurrent(t)) return QESDB_NO_KEY;
    *at = t.current;
    return 0;
  }
  const int32_t key = KeyOf(image);
  if (HasCurrent(t) && KeyOf(t.rows[size_t(t.current)].data()) == key) {
    *at = t.current;
    return 0;
  }
  for (size_t i = 0; i < t.rows.size(); ++i) {
    if (KeyOf(t.rows[i].data()) == key) {
      *at = int(i);
      return 0;
    }
  }
  return QESDB_NOT_FOUND;
}

// Whether a record other than the one at skip has the image's key.
inline bool Duplicates(const Table& t, const void* image, int skip) {
  for (size_t i = 0; i < t.rows.size(); ++i)
    if (int(i) != skip && KeyOf(t.rows[i].data()) == KeyOf(image)) return true;
  return false;
}

inline int FakeNewRec(int, int, int table, int recLen, void** rec) {
  if (int code = Forced("NewRec")) return code;
  Table& t = S().tables[table];
  if (WrongSize(t, recLen)) return QESDB_BAD_RECORD_SIZE;
  if (Duplicates(t, *rec, -1)) return QESDB_DUPLICATE;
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
  if (int code = Locate(t, *rec, &at)) return code;
  if (Duplicates(t, *rec, at)) return QESDB_DUPLICATE;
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
  if (int code = Locate(t, *rec, &at)) return code;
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
    S().tables[table].rows.clear();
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
  const int n = int(t.rows.size());
  int at = 0;
  switch (op) {
    case QESDB_CURSOR_FIRST: at = 0; break;
    case QESDB_CURSOR_PREV: at = c.at < 0 ? n - 1 : c.at - 1; break;
    case QESDB_CURSOR_NEXT: at = c.at < 0 ? 0 : c.at + 1; break;
    case QESDB_CURSOR_LAST: at = n - 1; break;
    case QESDB_CURSOR_REREAD: at = c.at; break;
    default: return QESDB_BAD_DIRECTION;
  }
  if (at < 0 || at >= n) return QESDB_NOT_FOUND;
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
