// Random sequences of finds, list moves and walks, key and field edits,
// queued blob work, record writes and transactions, by three objects: the
// map's tablespace, a copy of it on the same handler, and the tablespace of
// a second login on the service. A model of each object's queue and of the
// bytes of every blob decides, after every step:
// - every blob id a stored record names is a live blob with the model's bytes;
// - every write that answered true carried its object's queue for the table
//   into the record it stored (new blobs of the queued bytes, or none where a
//   delete waited), and left no work of the table queued;
// - a refused write changed no blob, the buffer's field, or the queue;
// - no refusal came but the server's own codes.
//
// BLOBQUEUE_SEEDS and BLOBQUEUE_STEPS make the run longer by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "QesCliStl/DbDescError.h"
#include "tests/QesCliStl/qedb/BlobQueueService.h"

namespace {

int EnvCount(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

// Under the sanitizers a step costs ten times as much: fewer keep the run
// as short.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
const int kSteps = 120;
#else
const int kSteps = 600;
#endif

// A login that waits for the write lock this long meets the other login's
// transactions; a few such waits per sequence are enough.
const unsigned kOtherTimeout = 1;
const int kTimeoutsPerSequence = 2;

class BlobQueueModelTest : public BlobQueueServiceTest {
 protected:
  struct Work {
    uint8_t flags = 0;
    std::string data;
  };
  struct Actor {
    DbDesc* desc = nullptr;
    bool otherLogin = false;
    std::map<std::string, Work> queue;  // by table
  };
  struct Counts {
    int steps = 0;
    int writes = 0;
    int writesWithWork = 0;
    int refused = 0;
    int timeouts = 0;
    int queueRefusals = 0;
    int rollbacks = 0;
    int commits = 0;
    int shared = 0;
  };

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  static const char* TableName(int i) { return i == 0 ? "U" : "N"; }

  // Each sequence on the two tables as loaded, with new objects and queues.
  void Begin() {
    copy_.reset();
    desc_ = &Open("WORK", "WORK");
    ASSERT_NO_FATAL_FAILURE(Empty(*desc_));
    int tag = 0;
    for (const auto& key : std::vector<std::pair<const char*, int>>{
             {"U", 1}, {"U", 2}, {"N", 1}, {"N", 1}, {"N", 2}}) {
      ++tag;
      ASSERT_NO_FATAL_FAILURE(
          Put(*desc_, key.first, key.second, tag, "first " + std::to_string(tag)));
    }
    nextTag_ = tag + 1;
    bytes_.clear();
    shared_.clear();
    for (int t = 0; t < 2; ++t)
      for (const Stored& r : Records(*desc_, TableName(t)))
        if (r.blob > 0) bytes_[r.blob] = BlobText(*desc_, r.blob);
    copy_.reset(new DbDesc(*desc_));
    actors_[0] = Actor{desc_, false, {}};
    actors_[1] = Actor{copy_.get(), false, {}};
    actors_[2] = Actor{&OpenOther(kOtherTimeout), true, {}};
    for (Actor& a : actors_) {
      a.desc->AddTableOption("U", 6);
      a.desc->AddTableOption("N", 6);
    }
    inTx_ = false;
    timeouts_ = 0;
  }

  // The model's way of merging a request into the queue.
  static void Merge(Work& work, uint8_t flags, const std::string& data) {
    if (flags == PendingBlobOp::kWrite && work.flags == PendingBlobOp::kDelete)
      work.flags = PendingBlobOp::kReplace;
    else
      work.flags = flags;
    if (!data.empty()) work.data = data;
  }

  static std::string QueueText(const DbDesc& d) {
    std::string text;
    for (const PendingBlobOp& op : d.GetPendingBlobs())
      text += op.table + "." + op.field + ":" + std::to_string(op.flags) + ":" +
              std::string(static_cast<const char*>(op.data.Data()), op.data.Size()) + ";";
    return text;
  }

  static std::string ModelText(const Actor& a) {
    std::string text;
    for (const auto& entry : a.queue)
      text += entry.first + "." + entry.first + "_L:" + std::to_string(entry.second.flags) + ":" +
              entry.second.data + ";";
    return text;
  }

  // Whether each blob id up to a little past the highest one met is live,
  // as d's handler sees it.
  std::string Liveness(DbDesc& d) {
    std::string live;
    const int top = bytes_.empty() ? 8 : bytes_.rbegin()->first + 8;
    for (int id = 1; id <= top; ++id) live += BlobText(d, id) == "gone" ? '-' : '+';
    return live;
  }

  // A record stored from a buffer that names another record's blob, with no
  // queued work for the field, names that blob as well (a found record as a
  // template, a list's copy of a record the server has since changed, a
  // write the server takes to another record than the one shown): the
  // caller made the two records share it, and a write that replaces either
  // one's blob deletes it. The model checks only the blobs one record names.
  int NamedCount(int id) {
    int n = 0;
    for (int t = 0; t < 2; ++t)
      for (const Stored& r : Records(*desc_, TableName(t))) n += r.blob == id;
    return n;
  }

  void NoteShared() {
    std::map<int, int> names;
    for (int t = 0; t < 2; ++t)
      for (const Stored& r : Records(*desc_, TableName(t)))
        if (r.blob > 0 && ++names[r.blob] == 2) shared_.insert(r.blob);
  }

  void Check(const std::string& where) {
    SCOPED_TRACE(where);
    NoteShared();
    for (int t = 0; t < 2; ++t) {
      for (const Stored& r : Records(*desc_, TableName(t))) {
        if (r.blob < 1 || shared_.count(r.blob) != 0) continue;
        auto known = bytes_.find(r.blob);
        ASSERT_NE(known, bytes_.end()) << TableName(t) << " tag " << r.tag << " blob " << r.blob;
        ASSERT_EQ(BlobText(*desc_, r.blob), known->second)
            << TableName(t) << " tag " << r.tag << " blob " << r.blob;
      }
    }
    // Queues sort their tables as the model's map does only by chance:
    // compare table by table.
    for (const Actor& a : actors_) {
      std::string text = QueueText(*a.desc);
      std::string model = ModelText(a);
      std::vector<std::string> got, want;
      for (size_t at = 0; at < text.size();) {
        const size_t end = text.find(';', at);
        got.push_back(text.substr(at, end - at));
        at = end + 1;
      }
      for (size_t at = 0; at < model.size();) {
        const size_t end = model.find(';', at);
        want.push_back(model.substr(at, end - at));
        at = end + 1;
      }
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      ASSERT_EQ(got, want);
    }
  }

  enum WriteKind { kNew, kModify, kDelete };

  void Write(Actor& a, const std::string& table, WriteKind kind, bool mustExist) {
    DbDesc& d = *a.desc;
    const std::string field = Field(table, "L");
    auto queued = a.queue.find(table);
    const bool hasWork = queued != a.queue.end();
    const Work work = hasWork ? queued->second : Work();
    const std::string fieldBefore = d.GetFieldString(table, field);
    const std::string queueBefore = QueueText(d);
    const std::string liveBefore = Liveness(d);
    const int held = std::atoi(fieldBefore.c_str());
    const bool heldLive = held > 0 && BlobText(d, held) != "gone";
    const int heldNamed = held > 0 ? NamedCount(held) : 0;
    int code = 0;
    bool done = true;
    try {
      if (kind == kNew) {
        d.NewRec(table);
      } else if (kind == kModify) {
        done = d.ModRec(table, mustExist);
      } else {
        done = d.DelRec(table, mustExist);
      }
    } catch (const DbDescError& e) {
      code = e.GetCode();
      done = false;
    }
    if (done) {
      if (held > 0 && (!hasWork || kind == kDelete) && (!heldLive || NamedCount(held) > heldNamed))
        shared_.insert(held);
      NoteShared();
      ++counts_.writes;
      if (hasWork) ++counts_.writesWithWork;
      a.queue.erase(table);
      for (const PendingBlobOp& op : d.GetPendingBlobs()) ASSERT_NE(op.table, table);
      if (!hasWork || kind == kDelete) return;
      const int id = std::atoi(d.GetFieldString(table, field).c_str());
      if (work.flags == PendingBlobOp::kDelete) {
        ASSERT_LT(id, 1);
        return;
      }
      ASSERT_EQ(bytes_.count(id), 0u) << "blob " << id << " is not new";
      bytes_[id] = work.data;
      bool named = false;
      for (const Stored& r : Records(*desc_, table)) named = named || r.blob == id;
      ASSERT_TRUE(named) << "no record names blob " << id;
      return;
    }
    ++counts_.refused;
    if (code == kErrCannotSave || code == kErrWriteCacheNotEmpty) ++counts_.queueRefusals;
    if (code == QESDB_TIMEOUT) ++timeouts_, ++counts_.timeouts;
    // A write the server refused, or one that found no record (false).
    ASSERT_TRUE(code == 0 || code >= 10000) << "refused with " << code;
    ASSERT_EQ(d.GetFieldString(table, field), fieldBefore);
    ASSERT_EQ(QueueText(d), queueBefore);
    ASSERT_EQ(Liveness(d), liveBefore);
  }

  // One step; returns what it did.
  std::string Step(int step) {
    const int who = Pick(3);
    Actor& a = actors_[who];
    DbDesc& d = *a.desc;
    const std::string table = TableName(Pick(2));
    const std::string key = Field(table, "K");
    std::string name = std::string(who == 0 ? "map" : who == 1 ? "copy" : "other") + " " + table;
    // The other login would only wait for the first one's transaction.
    const bool blocked = a.otherLogin && inTx_ && timeouts_ >= kTimeoutsPerSequence;
    int op = Pick(20);
    if (blocked && op >= 9) op = 0;
    switch (op) {
      case 0:
      case 1: Find(d, table, 1 + Pick(3)); return name + " find";
      case 2:
        if (d.FindList(table, key, 0)) d.SetListPos(table, Pick(3));
        return name + " list of the key value";
      case 3:
        if (d.FindList(table, "", 0)) d.SetListPos(table, Pick(4));
        return name + " list of all";
      case 4:
        d.ClearRecord(table);
        d.SetFieldString(table, key, std::to_string(1 + Pick(4)));
        d.SetFieldString(table, Field(table, "TAG"), std::to_string(nextTag_++));
        return name + " cleared";
      case 5:
        d.SetFieldString(table, key, std::to_string(1 + Pick(4)));
        return name + " key edited";
      case 6:
        d.SetFieldString(table, Field(table, "TAG"), std::to_string(nextTag_++));
        return name + " tag edited";
      case 7:
      case 8: {
        const std::string data = "s" + std::to_string(step);
        const bool replace = Pick(2) == 1;
        EXPECT_TRUE(
            d.WriteBlobField(table, Field(table, "L"), data.data(), int(data.size()), replace));
        Merge(a.queue[table], replace ? PendingBlobOp::kReplace : PendingBlobOp::kWrite, data);
        return name + " blob queued";
      }
      case 9:
        EXPECT_TRUE(d.DeleteBlobField(table, Field(table, "L")));
        Merge(a.queue[table], PendingBlobOp::kDelete, std::string());
        return name + " delete queued";
      case 10:
      case 11: Write(a, table, kNew, true); return name + " NewRec";
      case 12:
      case 13:
      case 14: Write(a, table, kModify, Pick(2) == 1); return name + " ModRec";
      case 15: Write(a, table, kDelete, Pick(2) == 1); return name + " DelRec";
      case 16:
      case 17: {
        // A walk of the whole table that changes or deletes each record, as
        // a tool's pass over its records does.
        if (!d.FindList(table, "", 0)) return name + " walk of nothing";
        for (int pos = int(d.GetListCount(table)) - 1; pos >= 0 && !HasFatalFailure(); --pos) {
          if (!d.SetListPos(table, pos)) break;
          if (a.otherLogin && inTx_ && timeouts_ >= kTimeoutsPerSequence) break;
          const int what = Pick(4);
          if (what == 0) {
            Write(a, table, kDelete, true);
          } else {
            if (what == 1) {
              const std::string data = "w" + std::to_string(step) + "." + std::to_string(pos);
              d.WriteBlobField(table, Field(table, "L"), data.data(), int(data.size()), true);
              Merge(a.queue[table], PendingBlobOp::kReplace, data);
            }
            d.SetFieldString(table, Field(table, "TAG"), std::to_string(nextTag_++));
            Write(a, table, kModify, true);
            d.UpdateListRecord(table, false);
          }
        }
        return name + " walk";
      }
      case 18:
        if (a.otherLogin) return name + " nothing";
        if (!inTx_) {
          EXPECT_TRUE(d.BeginTransaction("model", true));
          inTx_ = true;
          return name + " begin";
        }
        {
          const bool commit = Pick(2) == 1;
          d.EndTransaction(commit);
          inTx_ = false;
          ++(commit ? counts_.commits : counts_.rollbacks);
          return name + (commit ? " commit" : " rollback");
        }
      default:
        // A new copy starts with no queue of its own.
        copy_.reset(new DbDesc(*desc_));
        actors_[1] = Actor{copy_.get(), false, {}};
        EXPECT_TRUE(copy_->GetPendingBlobs().empty());
        return "a new copy";
    }
  }

  void Run(unsigned seed, int steps) {
    rng_.seed(seed);
    ASSERT_NO_FATAL_FAILURE(Begin());
    for (int step = 0; step < steps && !HasFatalFailure(); ++step) {
      ++counts_.steps;
      const std::string what = Step(step);
      ASSERT_NO_FATAL_FAILURE(
          Check("seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + what));
    }
    if (inTx_) desc_->EndTransaction(true);
    inTx_ = false;
    counts_.shared += int(shared_.size());
    ASSERT_NO_FATAL_FAILURE(Check("seed " + std::to_string(seed) + " at the end"));
  }

  std::mt19937 rng_;
  std::map<int, std::string> bytes_;  // blob id: the bytes the model gave it
  std::set<int> shared_;              // blobs two records have named
  Actor actors_[3];
  std::unique_ptr<DbDesc> copy_;
  bool inTx_ = false;
  int timeouts_ = 0;
  int nextTag_ = 1;
  Counts counts_;
};

TEST_F(BlobQueueModelTest, RandomStepsCarryEachObjectsQueueIntoTheRecordItsWriteStores) {
  const int seeds = EnvCount("BLOBQUEUE_SEEDS", 3);
  const int steps = EnvCount("BLOBQUEUE_STEPS", kSteps);
  for (int seed = 1; seed <= seeds && !HasFailure(); ++seed) {
    SCOPED_TRACE(seed);
    Run(unsigned(seed), steps);
  }
  std::printf(
      "seeds 1-%d: steps %d, writes answered true %d, of them with work %d, refused %d (timeouts "
      "%d), refused for the queue %d, commits %d, rollbacks %d, blobs two records named %d\n",
      seeds, counts_.steps, counts_.writes, counts_.writesWithWork, counts_.refused,
      counts_.timeouts, counts_.queueRefusals, counts_.commits, counts_.rollbacks, counts_.shared);
  EXPECT_GT(counts_.writesWithWork, 0);
  EXPECT_GT(counts_.refused, 0);
  EXPECT_GT(counts_.rollbacks, 0);
  EXPECT_EQ(counts_.queueRefusals, 0);
}

}  // namespace
