#ifndef QESCLISTL_HANDLERLOG_H_
#define QESCLISTL_HANDLERLOG_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// What the client classes did through one handler of the client library
// that every object working through that handler must hear of: the server
// keeps one current key and one current record per table and handler, and
// one transaction per handler, so a copied tablespace, the database map and
// the connection all change what the others' next write reaches.
//
// The counters only grow; an object compares them with those it saw last
// and forgets what another object's doing may have changed.
class HandlerLog {
 public:
  struct Table {
    uint64_t moves = 0;   // the current key or record changed
    uint64_t writes = 0;  // records were written
  };

  // The handler's log, made at the first ask and shared by every holder.
  static std::shared_ptr<HandlerLog> Of(int handler);
  // The handler is gone: a later ask makes a new log.
  static void Forget(int handler);

  // Stays where it is for the log's life.
  Table& TableOf(int dbId, int tableIndex);

  // The handler opened the database just now: no table of it has a current
  // record, and its current keys are none.
  void Opened(int dbId);
  // Opened, and no table of it moved or written since.
  bool IsFresh(int dbId, int tableIndex);

  // Grows with every begin, end, upheaval and change of collation.
  uint64_t Events() const { return events_; }

  void Began();
  void Ended(bool rolledBack);
  bool InTransaction() const { return inTransaction_; }
  // The serial of the last transaction begun; 0 before the first.
  uint64_t Transaction() const { return transaction_; }
  bool WasRolledBack(uint64_t transaction) const;
  uint64_t Ends() const { return ends_; }

  // The service may hold other records altogether (an archive restored, a
  // tablespace dropped).
  void Upheaval() {
    ++upheavals_;
    ++events_;
  }
  uint64_t Upheavals() const { return upheavals_; }
  // The collation changed: text keys compare anew.
  void Collation() {
    ++collations_;
    ++events_;
  }
  // Whether setting the server parameter changes the collation.
  static bool ChangesCollation(const char* serverParam);
  uint64_t Collations() const { return collations_; }

 private:
  std::map<std::pair<int, int>, Table> tables_;
  std::set<int> fresh_;
  uint64_t events_ = 0;
  bool inTransaction_ = false;
  uint64_t transaction_ = 0;
  uint64_t ends_ = 0;
  std::vector<uint64_t> rolledBack_;  // serials, ascending
  uint64_t upheavals_ = 0;
  uint64_t collations_ = 0;
};

#endif  // QESCLISTL_HANDLERLOG_H_
