#ifndef TESTS_QESCLISTL_DBDESC_FAKE_FAKECLIENT_H_
#define TESTS_QESCLISTL_DBDESC_FAKE_FAKECLIENT_H_

// An in-process stand-in for the client library, bound into the process's
// binder in place of whatever module it loaded. Records are kept per table
// id in insertion order; the key value of a record is its first four bytes,
// which is what the tests' tables put first. Every entry logs its call, and
// a code can be forced on the next call of any entry.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "QesCliStl/FunctionLoader.h"

namespace fakeclient {

typedef std::vector<uint8_t> Bytes;

struct Table {
  std::vector<Bytes> rows;
  int current = -1;
  int key = -1;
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
  std::map<std::string, int> forced;  // entry -> code for its next call
  int outstanding = 0;                // blocks handed out and not yet freed
  std::vector<void*> live;            // those blocks
  int stampOnNew = 0;                 // written at image offset 60 by NewRec
  Bytes lastKeys;                     // the key records FindListOr received
  std::vector<Bytes> chunks;          // what ReadBlobStream hands out
  std::map<std::pair<char, int>, std::pair<int, int>> data;  // (kind, key) -> value, extra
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

inline int Step(const char* name, int table, int recLen, void** rec, int first, int last, int delta) {
  if (int code = Forced(name)) return code;
  Table& t = S().tables[table];
  const int n = int(t.rows.size());
  int at = delta == 0 ? first : (t.current < 0 ? (delta > 0 ? first : last) : t.current + delta);
  if (delta == 0 && first < 0) at = last;
  if (at < 0 || at >= n) return 10002;
  t.current = at;
  *rec = Hand(t.rows[size_t(at)].data(), size_t(recLen));
  return 0;
}

inline int Rows(int table) { return int(S().tables[table].rows.size()); }
inline int FakeFirstRec(int, int, int table, int recLen, void** rec) {
  return Step("FirstRec", table, recLen, rec, 0, 0, 0);
}
inline int FakeLastRec(int, int, int table, int recLen, void** rec) {
  return Step("LastRec", table, recLen, rec, -1, Rows(table) - 1, 0);
}
inline int FakeNextRec(int, int, int table, int recLen, void** rec) {
  return Step("NextRec", table, recLen, rec, 0, Rows(table) - 1, 1);
}
inline int FakePrevRec(int, int, int table, int recLen, void** rec) {
  return Step("PrevRec", table, recLen, rec, 0, Rows(table) - 1, -1);
}
inline int FakeReadCurrentRec(int, int, int table, int recLen, void** rec) {
  if (int code = Forced("ReadCurrentRec")) return code;
  Table& t = S().tables[table];
  if (t.current < 0 || t.current >= int(t.rows.size())) return 10002;
  *rec = Hand(t.rows[size_t(t.current)].data(), size_t(recLen));
  return 0;
}

inline int Search(const char* name, int table, void** rec, int from, int step) {
  if (int code = Forced(name)) return code;
  Table& t = S().tables[table];
  const int32_t key = KeyOf(*rec);
  for (int i = from; i >= 0 && i < int(t.rows.size()); i += step) {
    if (KeyOf(t.rows[size_t(i)].data()) == key) {
      t.current = i;
      std::memcpy(*rec, t.rows[size_t(i)].data(), t.rows[size_t(i)].size());
      return 0;
    }
  }
  return 10002;
}
inline int FakeFindRec(int, int, int table, int, void** rec) { return Search("FindRec", table, rec, 0, 1); }
inline int FakeFindRecNext(int, int, int table, int, void** rec) {
  return Search("FindRecNext", table, rec, S().tables[table].current + 1, 1);
}
inline int FakeFindRecPrev(int, int, int table, int, void** rec) {
  return Search("FindRecPrev", table, rec, S().tables[table].current - 1, -1);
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
  for (int at = 0; recLen > 0 && at + recLen <= *size; at += recLen) wanted.push_back(KeyOf(p + at));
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
inline int FakeFindBetween(int, int, int table, const void* low, const void* high, void** result, int, int* size) {
  const int32_t lo = KeyOf(low), hi = KeyOf(high);
  return List("FindBetween", table, size, result, [lo, hi](int32_t v) { return v >= lo && v <= hi; });
}
inline int FakeGetAllRec(int, int, int table, int* size, void** result) {
  return List("GetAllRec", table, size, result, [](int32_t) { return true; });
}

inline int Locate(Table& t, const void* image) {
  const int32_t key = KeyOf(image);
  if (t.current >= 0 && t.current < int(t.rows.size()) && KeyOf(t.rows[size_t(t.current)].data()) == key)
    return t.current;
  for (size_t i = 0; i < t.rows.size(); ++i)
    if (KeyOf(t.rows[i].data()) == key) return int(i);
  return -1;
}

inline int FakeNewRec(int, int, int table, int recLen, void** rec) {
  if (int code = Forced("NewRec")) return code;
  Table& t = S().tables[table];
  for (const Bytes& r : t.rows)
    if (KeyOf(r.data()) == KeyOf(*rec)) return 10005;
  if (S().stampOnNew != 0) std::memcpy(static_cast<uint8_t*>(*rec) + 60, &S().stampOnNew, 4);
  const uint8_t* p = static_cast<const uint8_t*>(*rec);
  t.rows.emplace_back(p, p + recLen);
  t.current = int(t.rows.size()) - 1;
  return 0;
}
inline int FakeModRec(int, int, int table, int recLen, void** rec) {
  if (int code = Forced("ModRec")) return code;
  Table& t = S().tables[table];
  const int at = Locate(t, *rec);
  if (at < 0) return 10002;
  const uint8_t* p = static_cast<const uint8_t*>(*rec);
  t.rows[size_t(at)].assign(p, p + recLen);
  t.current = at;
  return 0;
}
inline int FakeDelRec(int, int, int table, int, void** rec) {
  if (int code = Forced("DelRec")) return code;
  Table& t = S().tables[table];
  const int at = Locate(t, *rec);
  if (at < 0) return 10002;
  t.rows.erase(t.rows.begin() + at);
  t.current = at - 1;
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

inline int FakeBookmarkCreate(int, int, int table, int* id) {
  *id = 500 + table % 100;
  return Forced("BookmarkCreate");
}
inline int FakeBookmarkDrop(int, int id) { return Forced("BookmarkDrop " + std::to_string(id)); }
inline int FakeBookmarkOperation(int, int id, int op) {
  return Forced("BookmarkOperation " + std::to_string(id) + " " + std::to_string(op));
}
inline int FakeCursorCreate(int, int, int table, int key, int* id) {
  S().calls.push_back("CursorCreate " + std::to_string(table) + " " + std::to_string(key));
  *id = 700;
  return 0;
}
inline int FakeCursorDrop(int, int) { return Forced("CursorDrop"); }
// The cursor walks the table's rows by the operation's number.
inline int FakeCursorOperation(int, int, int op, int recLen, void* rec) {
  if (int code = Forced("CursorOperation")) return code;
  Table& t = S().tables[10000];
  if (op != 0 || t.rows.empty()) return 10002;
  std::memcpy(rec, t.rows[0].data(), size_t(recLen));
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
