// Blob work that waits for the record write (table option 6), through the
// real client library, against a model: random sequences of finds, moves,
// list loads, moves and searches, clears, keys edited by hand, queued
// writes, replaces and deletes of blob fields, NewRec, ModRec and DelRec,
// refusals (a unique key that exists, a field that cannot hold a blob's id)
// and transactions committed or rolled back, on a table with a unique key
// and on one without.
//
// The model knows each record by a tag the test never changes (a write is
// given the tag of the record the server's rule makes it reach, and a new
// record a tag of its own), the server's current record and key as the
// server's rule moves them, and each queued operation by the record it was
// asked for. After every step the server's records and blobs are the
// model's, every write that answered true did its record's work and no
// other's, the queue is the model's, and no record names a blob that is
// gone. The client may refuse a write it cannot tell (2014) or work for a
// record it cannot tell (2010), changing nothing; it must not where the
// record is plain to tell: a record just found, or a new one.
//
// BLOBWORK_SEEDS and BLOBWORK_STEPS make the run longer by hand.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/RdmBlob.h"
#include "QesCliStl/RdmTable.h"
#include "tests/QesCliStl/qedb/QedbService.h"

namespace {

const char kSchema[] =
    "database MDL id 5 version 1.0.0.0\n"
    "  table U\n"
    "    U_KEY long unique\n"
    "    U_TAG long\n"
    "    U_X   long sql(4, 0, 0)\n"
    "    U_Y   long sql(4, 0, 0)\n"
    "    U_C   char(1) sql(4, 0, 0)\n"
    "  table N\n"
    "    N_KEY long key\n"
    "    N_TAG long\n"
    "    N_X   long sql(4, 0, 0)\n"
    "    N_Y   long sql(4, 0, 0)\n"
    "    N_C   char(1) sql(4, 0, 0)\n";

const char kRows[] =
    "insert into MDL.U(U_KEY,U_TAG,U_X,U_Y) values(1, 1, '', '');\n"
    "insert into MDL.U(U_KEY,U_TAG,U_X,U_Y) values(2, 2, '', '');\n"
    "insert into MDL.U(U_KEY,U_TAG,U_X,U_Y) values(3, 3, '', '');\n"
    "insert into MDL.N(N_KEY,N_TAG,N_X,N_Y) values(1, 1, '', '');\n"
    "insert into MDL.N(N_KEY,N_TAG,N_X,N_Y) values(1, 2, '', '');\n"
    "insert into MDL.N(N_KEY,N_TAG,N_X,N_Y) values(2, 3, '', '');\n"
    "commit;\n";

// The blob fields: two that hold an id, and a one-byte one that holds none.
const int kX = 0;
const int kY = 1;
const int kC = 2;
const int kKeyValues = 4;

int EnvCount(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// A record as the model knows it; seq orders records as their numbers do.
struct Rec {
  int seq = 0;
  int tag = 0;
  int32_t key = 0;
  int32_t ids[2] = {0, 0};
};

// A queued operation; owner > 0 is the tag of a stored record, owner < 0 a
// new record in the making.
struct Op {
  int owner;
  int field;
  uint8_t flags;
  std::string data;
};

// The server's current record of the table.
struct Pos {
  bool valid = false;
  int seq = 0;
  int32_t key = 0;
  bool gone = false;
  bool goneInTx = false;
};

struct Counts {
  int steps = 0;
  int writes = 0;         // record writes that answered true
  int workDone = 0;       // queued operations done by them
  int refusedWrites = 0;  // 2014
  int refusedWork = 0;    // 2010
  int rollbacks = 0;
};

class BlobWorkModelTest : public QedbServiceTest {
 protected:
  void TearDown() override {
    sqlite3_close(db_);
    QedbServiceTest::TearDown();
  }

  // A service of its own for each sequence, as loaded.
  void Begin(const std::string& service) {
    ASSERT_NO_FATAL_FAILURE(MakeLoadedService(service, kSchema, kRows));
    desc_ = &Open(service, "MDL");
    sqlite3_close(db_);
    db_ = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(Service(service).c_str(), &db_));
  }

  std::string F(const char* suffix) const { return table_ + "_" + suffix; }
  std::string FieldName(int field) const { return F(field == kX ? "X" : field == kY ? "Y" : "C"); }

  // --- The server as it is -----------------------------------------------

  struct Stored {
    int tag;
    int32_t key;
    int32_t ids[2];
    uint8_t c;
  };

  std::vector<Stored> ServerRecords() {
    FunctionLoader& f = ProcessFunctionLoader();
    const int size = desc_->GetRecordLength(table_);
    int length = size;
    void* block = nullptr;
    std::vector<Stored> records;
    const int code = f.pfGetAllRec(desc_->GetDbHandle(), desc_->GetDbId(),
                                   desc_->GetTableId(table_), &length, &block);
    if (code != 0) return records;
    for (int at = 0; at + size <= length; at += size) {
      const uint8_t* image = static_cast<const uint8_t*>(block) + at;
      Stored s{};
      int32_t tag = 0;
      desc_->GetFieldRaw(image, &tag, table_, F("TAG"));
      desc_->GetFieldRaw(image, &s.key, table_, F("KEY"));
      desc_->GetFieldRaw(image, &s.ids[0], table_, F("X"));
      desc_->GetFieldRaw(image, &s.ids[1], table_, F("Y"));
      desc_->GetFieldRaw(image, &s.c, table_, F("C"));
      s.tag = tag;
      records.push_back(s);
    }
    f.pfFreePtr(block);
    return records;
  }

  // The blob's data through the library (which sees the transaction), or
  // "<gone>".
  std::string BlobData(int id) {
    FunctionLoader& f = ProcessFunctionLoader();
    int length = 0;
    void* data = nullptr;
    if (f.pfFindBlob(desc_->GetDbHandle(), id, &length, &data) != 0) return "<gone>";
    std::string text(static_cast<const char*>(data), size_t(length));
    f.pfFreePtr(data);
    return text;
  }

  // Every blob of the service as its file holds them (committed only).
  std::map<int, std::string> FileBlobs() {
    std::map<int, std::string> blobs;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, "SELECT id, data FROM qe_blob", -1, &s, nullptr));
    while (sqlite3_step(s) == SQLITE_ROW)
      blobs[sqlite3_column_int(s, 0)] = std::string(
          static_cast<const char*>(sqlite3_column_blob(s, 1)), size_t(sqlite3_column_bytes(s, 1)));
    sqlite3_finalize(s);
    return blobs;
  }

  // --- The model -----------------------------------------------------------

  Rec* RecOfTag(int tag) {
    for (Rec& r : recs_)
      if (r.tag == tag) return &r;
    return nullptr;
  }
  Rec* RecOfSeq(int seq) {
    for (Rec& r : recs_)
      if (r.seq == seq) return &r;
    return nullptr;
  }
  // The first record of the value in key order: the lowest number.
  Rec* FirstOf(int32_t key) {
    for (Rec& r : recs_)
      if (r.key == key) return &r;
    return nullptr;
  }
  std::vector<Rec> InOrder() const {
    std::vector<Rec> order = recs_;
    if (keyDefined_)
      std::stable_sort(order.begin(), order.end(),
                       [](const Rec& a, const Rec& b) { return a.key < b.key; });
    return order;
  }

  // The buffer holds the record's image.
  void Show(const Rec& r) {
    buf_ = r;
    owner_ = RecOfTag(r.tag) != nullptr ? r.tag : NewOwner();
    cleared_ = false;
  }
  int NewOwner() { return -(++news_); }
  void ClearBuf() {
    buf_ = Rec();
    owner_ = NewOwner();
    cleared_ = true;
  }

  // The record the next ModRec or DelRec reaches, or none; the code when
  // none: 10021 without a key, else 10002.
  Rec* Located(int* code) {
    Rec* cur = pos_.valid && !pos_.gone ? RecOfSeq(pos_.seq) : nullptr;
    if (!keyDefined_) {
      *code = cur != nullptr ? 0 : QESDB_NO_KEY;
      return cur;
    }
    if (cur != nullptr && cur->key == buf_.key) return cur;
    Rec* first = FirstOf(buf_.key);
    *code = first != nullptr ? 0 : QESDB_NOT_FOUND;
    return first;
  }

  void Queue(int owner, int field, uint8_t flags, const std::string& data) {
    auto op = std::find_if(queue_.begin(), queue_.end(),
                           [&](const Op& o) { return o.owner == owner && o.field == field; });
    if (op == queue_.end()) {
      queue_.push_back(Op{owner, field, 0, std::string()});
      op = queue_.end() - 1;
    }
    op->flags = flags == PendingBlobOp::kWrite && op->flags == PendingBlobOp::kDelete
                    ? uint8_t(PendingBlobOp::kReplace)
                    : flags;
    if (!data.empty()) op->data = data;
  }

  bool HasStoredWork() const {
    for (const Op& op : queue_)
      if (op.owner > 0) return true;
    return false;
  }

  // The owner's queued write on the field that holds no id, which refuses
  // its record's write.
  bool DropRefused(int owner) {
    for (auto op = queue_.begin(); op != queue_.end(); ++op) {
      if (op->owner == owner && op->field == kC && op->flags != PendingBlobOp::kDelete) {
        queue_.erase(op);
        return true;
      }
    }
    return false;
  }

  // The owner's work done on the record the buffer was written to (tag):
  // the new blobs' ids come from the server and must hold the work's data.
  void DoWork(int owner, int tag) {
    std::vector<Stored> server = ServerRecords();
    const Stored* stored = nullptr;
    for (const Stored& s : server)
      if (s.tag == tag) stored = &s;
    ASSERT_NE(stored, nullptr);
    for (auto op = queue_.begin(); op != queue_.end();) {
      if (op->owner != owner) {
        ++op;
        continue;
      }
      ++counts_.workDone;
      if (op->field != kC) {
        int32_t& id = buf_.ids[op->field];
        if (op->flags != PendingBlobOp::kWrite && id >= 1) blobs_.erase(id);
        if (op->flags == PendingBlobOp::kDelete) {
          id = -1;
        } else {
          id = stored->ids[op->field];
          EXPECT_EQ(blobs_.count(id), 0u) << "the work's blob is new";
          EXPECT_EQ(BlobData(id), op->data);
          blobs_[id] = op->data;
        }
      }
      op = queue_.erase(op);
    }
  }

  // --- The comparison after every step ---------------------------------------

  void Check(const std::string& step) {
    SCOPED_TRACE(step);
    std::vector<Stored> server = ServerRecords();
    ASSERT_EQ(server.size(), recs_.size());
    for (size_t i = 0; i < recs_.size(); ++i) {
      ASSERT_EQ(server[i].tag, recs_[i].tag) << "record " << i;
      EXPECT_EQ(server[i].key, recs_[i].key) << "tag " << recs_[i].tag;
      for (int field : {kX, kY}) {
        EXPECT_EQ(server[i].ids[field], recs_[i].ids[field])
            << "tag " << recs_[i].tag << " " << FieldName(field);
        // No record names a blob that is gone.
        if (recs_[i].ids[field] >= 1) {
          ASSERT_EQ(blobs_.count(recs_[i].ids[field]), 1u);
          EXPECT_EQ(BlobData(recs_[i].ids[field]), blobs_[recs_[i].ids[field]]);
        }
      }
      EXPECT_EQ(server[i].c, 0) << "tag " << recs_[i].tag;
    }
    if (!inTx_) {
      EXPECT_EQ(FileBlobs(), blobs_);
    }
    // The queue holds the model's work of the table, no more and no less,
    // one entry per record and field.
    std::multiset<std::string> client;
    std::multiset<std::string> model;
    for (const PendingBlobOp& op : desc_->GetPendingBlobs())
      if (op.table == table_)
        client.insert(op.field + "/" + std::to_string(op.flags) + "/" +
                      std::string(op.data.Data(), op.data.Size()));
    for (const Op& op : queue_)
      model.insert(FieldName(op.field) + "/" + std::to_string(op.flags) + "/" + op.data);
    EXPECT_EQ(client, model);
  }

  // --- The steps -----------------------------------------------------------------

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }
  int32_t AnyKey() { return int32_t(1 + Pick(kKeyValues)); }

  // Runs the step's call; the code of a DbDescError it raises, else 0.
  template <class Call>
  int CodeOf(Call call) {
    try {
      call();
    } catch (const DbDescError& e) {
      return e.GetCode();
    }
    return 0;
  }

  void FindRec(RdmTable& view) {
    const int32_t key = AnyKey();
    ClearBuf();
    buf_.key = key;
    ASSERT_TRUE(desc_->ClearRecord(table_));
    desc_->SetFieldString(table_, F("KEY"), std::to_string(key));
    const bool found = Chance(50) ? desc_->FindRec(table_, F("KEY")) : view.FindRec(F("KEY"), 0);
    keyDefined_ = true;
    Rec* hit = FirstOf(key);
    ASSERT_EQ(found, hit != nullptr);
    list_.clear();
    if (hit == nullptr) {
      ClearBuf();
      position_ = -1;
      return;
    }
    Current(*hit);
    found_ = true;
    plain_ = !HasStoredWork();
  }

  void Move() {
    const int mode = Chance(30) ? 0 : 2;
    const bool moved = desc_->Move(mode, table_);
    const std::vector<Rec> order = InOrder();
    const Rec* hit = nullptr;
    for (const Rec& r : order) {
      const bool after = keyDefined_ ? r.key > pos_.key || (r.key == pos_.key && r.seq > pos_.seq)
                                     : r.seq > pos_.seq;
      if (mode == 0 || !pos_.valid || after) {
        hit = &r;
        break;
      }
    }
    ASSERT_EQ(moved, hit != nullptr);
    if (hit == nullptr) {
      if (mode == 0) {
        ClearBuf();
        list_.clear();
        position_ = -1;
      }
      return;
    }
    Current(*hit);
  }

  // A find's or a move's hit: current, the list and the buffer.
  void Current(const Rec& hit) {
    Show(hit);
    pos_ = Pos{true, hit.seq, hit.key, false, false};
    list_ = {hit};
    position_ = 0;
  }

  void LoadList() {
    list_.clear();
    bool loaded;
    if (Chance(50)) {
      loaded = desc_->FindList(table_, "", 0);
      list_ = recs_;
    } else {
      buf_.key = AnyKey();
      desc_->SetFieldString(table_, F("KEY"), std::to_string(buf_.key));
      loaded = desc_->FindList(table_, F("KEY"), 0);
      for (const Rec& r : recs_)
        if (r.key == buf_.key) list_.push_back(r);
    }
    ASSERT_EQ(loaded, !list_.empty());
    position_ = list_.empty() ? -1 : 0;
    if (list_.empty()) {
      ClearBuf();
    } else {
      Show(list_[0]);
    }
  }

  void ShowAt(int pos) {
    if (pos >= 0 && pos < int(list_.size())) {
      Show(list_[size_t(pos)]);
    } else {
      ClearBuf();
    }
  }

  void MoveInList(RdmTable& view) {
    const int count = int(list_.size());
    const int what = Pick(6);
    if (what < 4) {
      const int mode = what;
      const bool moved = Chance(50) ? desc_->MoveInList(mode, table_) : view.MoveInList(mode, 0);
      bool expect = count > 0;
      int target = mode == 0 ? 0 : mode == 3 ? count - 1 : -1;
      if (mode == 1) {
        expect = expect && position_ >= 1;
        target = position_ - 1;
      }
      if (mode == 2) {
        expect = expect && position_ < count - 1;
        target = position_ + 1;
      }
      ASSERT_EQ(moved, expect);
      if (expect) {
        position_ = target;
        ShowAt(target);
      } else {
        ClearBuf();
      }
    } else if (what == 4) {
      const int pos = Pick(count + 2) - 1;
      const bool set = Chance(50) ? desc_->SetListPos(table_, pos) : view.SetListPos(pos);
      ASSERT_EQ(set, pos < count);
      if (pos < count) {
        position_ = pos;
        ShowAt(pos);
      }
    } else {
      // A search that passes the records through the buffer.
      const int tag = count > 0 ? list_[size_t(Pick(count))].tag : 999;
      const int found = view.IndexInList(F("TAG"), std::to_string(tag), 0);
      int expect = -1;
      for (int i = 0; i < count && expect == -1; ++i)
        if (list_[size_t(i)].tag == tag) expect = i;
      ASSERT_EQ(found, expect);
      if (count == 0) {
        ClearBuf();
      } else if (position_ >= 0 && position_ < count) {
        ShowAt(position_);
      } else {
        ShowAt(expect == -1 ? count - 1 : expect);
      }
    }
  }

  void Clear() {
    ASSERT_TRUE(desc_->ClearRecord(table_));
    ClearBuf();
    buf_.key = AnyKey();
    buf_.tag = ++tags_;
    desc_->SetFieldString(table_, F("KEY"), std::to_string(buf_.key));
    desc_->SetFieldString(table_, F("TAG"), std::to_string(buf_.tag));
  }

  void EditKey() {
    buf_.key = AnyKey();
    desc_->SetFieldString(table_, F("KEY"), std::to_string(buf_.key));
  }

  void QueueWork() {
    const int field = Pick(3);
    // The field object's writes and replaces both replace the blob the
    // record names (an insert, which keeps it, is the focused tests').
    const int kind = Pick(3);
    const uint8_t flags =
        kind < 2 ? uint8_t(PendingBlobOp::kReplace) : uint8_t(PendingBlobOp::kDelete);
    const std::string data = flags == PendingBlobOp::kDelete ? "" : "w" + std::to_string(++data_);
    RdmBlobFld blob(desc_, table_, FieldName(field));
    const int code = CodeOf([&] {
      if (kind == 0) blob.Write(data.data(), int(data.size()));
      if (kind == 1) blob.Replace(data.data(), int(data.size()));
      if (kind == 2) blob.Delete();
    });
    if (code == kErrCannotSave) {
      // A record just found is told from every other, but from one whose
      // work on the field waits and the client cannot tell it from.
      bool waits = false;
      for (const Op& op : queue_) waits = waits || (op.owner > 0 && op.field == field);
      ++counts_.refusedWork;
      EXPECT_FALSE(found_ && !waits) << "work for a record just found";
      EXPECT_FALSE(cleared_) << "work for a cleared buffer's new record";
      return;
    }
    ASSERT_EQ(code, 0);
    Queue(owner_, field, flags, data);
  }

  // The buffer written is given the reached record's tag and blob ids, so
  // that a write keeps them but for its own work.
  void Prepare(const Rec& reached) {
    buf_.tag = reached.tag;
    buf_.ids[0] = reached.ids[0];
    buf_.ids[1] = reached.ids[1];
    desc_->SetFieldString(table_, F("TAG"), std::to_string(buf_.tag));
    desc_->SetFieldString(table_, F("X"), std::to_string(buf_.ids[0]));
    desc_->SetFieldString(table_, F("Y"), std::to_string(buf_.ids[1]));
  }

  void NewRec(RdmTable& view) {
    if (recs_.size() >= 8) return;
    // A new record names no blob but those of its own work: not a copy's
    // original's, nor those an image shown from a list named once.
    buf_.ids[0] = buf_.ids[1] = -1;
    desc_->SetFieldString(table_, F("X"), "-1");
    desc_->SetFieldString(table_, F("Y"), "-1");
    // A tag is a record's for good, even once it is gone.
    if (buf_.tag < 1 || usedTags_.count(buf_.tag) != 0) {
      buf_.tag = ++tags_;
      desc_->SetFieldString(table_, F("TAG"), std::to_string(buf_.tag));
    }
    const int code = CodeOf([&] {
      if (Chance(50)) {
        desc_->NewRec(table_);
      } else {
        view.NewRec();
      }
    });
    // The work is carried out before the record is sent.
    const int own = owner_ < 0 ? owner_ : 0;
    if (DropRefused(own)) {
      ASSERT_EQ(code, kErrBadFieldValue);
      return;
    }
    if (unique_ && FirstOf(buf_.key) != nullptr) {
      ASSERT_EQ(code, QESDB_DUPLICATE);
      return;
    }
    ASSERT_EQ(code, 0);
    ++counts_.writes;
    Rec r = buf_;
    r.seq = ++seqs_;
    recs_.push_back(r);
    usedTags_.insert(r.tag);
    ASSERT_NO_FATAL_FAILURE(DoWork(own, r.tag));
    recs_.back().ids[0] = buf_.ids[0];
    recs_.back().ids[1] = buf_.ids[1];
    owner_ = r.tag;
    cleared_ = false;
    pos_ = Pos{true, r.seq, r.key, false, false};
  }

  void WriteRecord(bool modify, RdmTable& view) {
    int located = 0;
    Rec* reached = Located(&located);
    if (modify && reached != nullptr) Prepare(*reached);
    bool answer = false;
    const int code = CodeOf([&] {
      if (modify) {
        answer = Chance(50) ? desc_->ModRec(table_, false) : view.ModRec(false);
      } else {
        answer = Chance(50) ? desc_->DelRec(table_, false) : view.DelRec(false);
      }
    });
    if (code == kErrWriteCacheNotEmpty) {
      ++counts_.refusedWrites;
      EXPECT_TRUE(HasStoredWork()) << "refused with no stored record's work waiting";
      EXPECT_FALSE(plain_) << "refused the write of a record just found, no other work waiting";
      return;
    }
    if (reached == nullptr) {
      if (located == QESDB_NO_KEY) {
        ASSERT_EQ(code, QESDB_NO_KEY);
      } else {
        ASSERT_EQ(code, 0);
        ASSERT_FALSE(answer);
      }
      return;
    }
    if (!modify) {
      ASSERT_EQ(code, 0);
      ASSERT_TRUE(answer);
      ++counts_.writes;
      // Its work goes undone; its blobs stay on the server.
      const int tag = reached->tag;
      queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                  [&](const Op& op) { return op.owner == tag; }),
                   queue_.end());
      pos_ = Pos{true, reached->seq, reached->key, true, inTx_};
      recs_.erase(recs_.begin() + (reached - recs_.data()));
      if (owner_ == tag) {
        owner_ = NewOwner();
        cleared_ = false;
      }
      return;
    }
    if (DropRefused(reached->tag)) {
      ASSERT_EQ(code, kErrBadFieldValue);
      return;
    }
    Rec* other = unique_ ? FirstOf(buf_.key) : nullptr;
    if (other != nullptr && other != reached) {
      ASSERT_EQ(code, QESDB_DUPLICATE);
      return;
    }
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(answer);
    ++counts_.writes;
    const int tag = reached->tag;
    ASSERT_NO_FATAL_FAILURE(DoWork(tag, tag));
    Rec* r = RecOfTag(tag);
    r->key = buf_.key;
    r->ids[0] = buf_.ids[0];
    r->ids[1] = buf_.ids[1];
    owner_ = tag;
    cleared_ = false;
    pos_ = Pos{true, r->seq, r->key, false, false};
  }

  void DefineKey() {
    keyDefined_ = Chance(70);
    desc_->DefineKey(table_, keyDefined_ ? F("KEY") : "");
  }

  void Transaction() {
    if (!inTx_) {
      ASSERT_TRUE(desc_->BeginTransaction("model", true));
      inTx_ = true;
      savedRecs_ = recs_;
      savedBlobs_ = blobs_;
      savedQueue_ = queue_;
      seqAtBegin_ = seqs_;
      return;
    }
    const bool commit = Chance(50);
    desc_->EndTransaction(commit);
    inTx_ = false;
    if (commit) return;
    ++counts_.rollbacks;
    // The records, the blobs and the queue are as the transaction found
    // them; the server's position follows its record.
    recs_ = savedRecs_;
    blobs_ = savedBlobs_;
    queue_ = savedQueue_;
    if (pos_.valid && pos_.seq > seqAtBegin_) {
      pos_.gone = true;
    } else if (pos_.valid && pos_.gone && pos_.goneInTx && RecOfSeq(pos_.seq) != nullptr) {
      pos_.gone = false;
      pos_.key = RecOfSeq(pos_.seq)->key;
    }
    pos_.goneInTx = false;
    if (owner_ > 0 && RecOfTag(owner_) == nullptr) {
      owner_ = NewOwner();
      cleared_ = false;
    }
  }

  void Run(const std::string& table, unsigned seed, int steps) {
    table_ = table;
    unique_ = table == "U";
    rng_.seed(seed);
    recs_.clear();
    usedTags_.clear();
    for (int i = 0; i < 3; ++i) {
      Rec r;
      r.seq = i + 1;
      r.tag = i + 1;
      r.key = unique_ ? i + 1 : (i < 2 ? 1 : 2);
      r.ids[0] = r.ids[1] = -1;
      recs_.push_back(r);
      usedTags_.insert(r.tag);
    }
    seqs_ = 3;
    tags_ = 100;
    queue_.clear();
    pos_ = Pos();
    keyDefined_ = false;
    list_.clear();
    position_ = -1;
    inTx_ = plain_ = found_ = false;
    blobs_ = FileBlobs();
    ClearBuf();
    desc_->AddTableOption(table_, 6);
    RdmTable view(desc_, table_);
    // Each kind of step with its weight; a step that keeps the buffer's
    // record as a find left it says so.
    struct Kind {
      int weight;
      const char* name;
      std::function<void()> run;
      bool keepsFound;
    };
    const std::vector<Kind> kinds = {
        {12, "FindRec", [&] { FindRec(view); }, false},
        {6, "Move", [&] { Move(); }, false},
        {8, "a list load", [&] { LoadList(); }, false},
        {14, "a list move", [&] { MoveInList(view); }, false},
        {5, "ClearRecord", [&] { Clear(); }, false},
        {5, "a key edited", [&] { EditKey(); }, false},
        {20, "queued work", [&] { QueueWork(); }, true},
        {6, "NewRec", [&] { NewRec(view); }, false},
        {12, "ModRec", [&] { WriteRecord(true, view); }, false},
        {4, "DelRec",
         [&] {
           if (recs_.size() > 1) WriteRecord(false, view);
         },
         false},
        {4, "DefineKey", [&] { DefineKey(); }, false},
        {4, "a transaction's begin or end", [&] { Transaction(); }, false},
    };
    int total = 0;
    for (const Kind& kind : kinds) total += kind.weight;
    for (int step = 0; step < steps && !HasFailure(); ++step) {
      int pick = Pick(total);
      size_t k = 0;
      while (pick >= kinds[k].weight) pick -= kinds[k++].weight;
      // The ModRec that follows a find and its work writes the find's record.
      const bool writes = kinds[k].name == std::string("ModRec");
      if (!kinds[k].keepsFound && !writes) plain_ = found_ = false;
      kinds[k].run();
      if (writes) plain_ = found_ = false;
      const std::string name = kinds[k].name;
      ++counts_.steps;
      if (std::getenv("BLOBWORK_TRACE") != nullptr)
        std::fprintf(stderr, "%d %s owner %d key %d tag %d pos %d/%d%s key %d list %zu@%d\n", step,
                     name.c_str(), owner_, buf_.key, buf_.tag, pos_.valid ? pos_.seq : -1, pos_.key,
                     pos_.gone ? " gone" : "", keyDefined_ ? 1 : 0, list_.size(), position_);
      ASSERT_NO_FATAL_FAILURE(Check(table + " seed " + std::to_string(seed) + " step " +
                                    std::to_string(step) + ": " + name));
    }
    if (inTx_) {
      desc_->EndTransaction(true);
      inTx_ = false;
    }
  }

  DbDesc* desc_ = nullptr;
  sqlite3* db_ = nullptr;
  std::mt19937 rng_;
  std::string table_;
  bool unique_ = false;
  std::vector<Rec> recs_;
  std::set<int> usedTags_;
  std::map<int, std::string> blobs_;
  std::vector<Op> queue_;
  Pos pos_;
  bool keyDefined_ = false;
  Rec buf_;
  int owner_ = 0;
  std::vector<Rec> list_;
  int position_ = -1;
  // The buffer holds the record just found (found_), and no other record's
  // work waited then (plain_); or it was cleared.
  bool found_ = false;
  bool plain_ = false;
  bool cleared_ = false;
  bool inTx_ = false;
  std::vector<Rec> savedRecs_;
  std::map<int, std::string> savedBlobs_;
  std::vector<Op> savedQueue_;
  int seqAtBegin_ = 0;
  int seqs_ = 0;
  int tags_ = 0;
  int news_ = 0;
  int data_ = 0;
  Counts counts_;
};

// Under the sanitizers a step costs ten times as much: fewer keep the run
// as short.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
const int kSteps = 80;
#else
const int kSteps = 300;
#endif

TEST_F(BlobWorkModelTest, RandomStepsDoEachRecordsWorkOnItsOwnWriteOnly) {
  const int seeds = EnvCount("BLOBWORK_SEEDS", 4);
  const int steps = EnvCount("BLOBWORK_STEPS", kSteps);
  for (const char* table : {"U", "N"}) {
    counts_ = Counts();
    for (int seed = 1; seed <= seeds && !HasFailure(); ++seed) {
      // Each sequence on a service as loaded.
      ASSERT_NO_FATAL_FAILURE(Begin(std::string("M") + table + std::to_string(seed)));
      Run(table, unsigned(seed), steps);
    }
    std::printf(
        "table %s, seeds 1-%d: steps %d, writes answered true %d, work done by them %d, writes "
        "refused %d, work refused %d, rollbacks %d\n",
        table, seeds, counts_.steps, counts_.writes, counts_.workDone, counts_.refusedWrites,
        counts_.refusedWork, counts_.rollbacks);
  }
}

}  // namespace
