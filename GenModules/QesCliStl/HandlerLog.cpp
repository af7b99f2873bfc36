/*
 * Keeps one shared log per client-library handler number in a process-wide map guarded by a mutex,
 * and counts within each log what was done through that handler: table moves and writes,
 * transaction begins and ends, upheavals and collation changes. Of and Forget are the only members
 * that take the lock; the log's own members are not locked.
 */
#include "QesCliStl/HandlerLog.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

std::map<int, std::shared_ptr<HandlerLog>>& Registry() {
  static std::map<int, std::shared_ptr<HandlerLog>> logs;
  return logs;
}

}  // namespace

std::shared_ptr<HandlerLog> HandlerLog::Of(int handler) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  // operator[] inserts an empty pointer for a handler not seen yet, and the next line fills it, so
  // every caller asking for the same handler gets the same log.
  std::shared_ptr<HandlerLog>& log = Registry()[handler];
  if (!log) log = std::make_shared<HandlerLog>();
  return log;
}

void HandlerLog::Forget(int handler) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  Registry().erase(handler);
}

HandlerLog::Table& HandlerLog::TableOf(int dbId, int tableIndex) {
  // operator[] adds a zeroed Table for a pair not seen yet; std::map never moves its elements,
  // which is why the reference stays valid.
  return tables_[std::make_pair(dbId, tableIndex)];
}

void HandlerLog::Opened(int dbId) { fresh_.insert(dbId); }

bool HandlerLog::IsFresh(int dbId, int tableIndex) {
  if (fresh_.count(dbId) == 0) return false;
  // Asking makes the table's entry if it is missing, with both counters at zero.
  const Table& table = TableOf(dbId, tableIndex);
  return table.moves == 0 && table.writes == 0 && upheavals_ == 0;
}

void HandlerLog::Began() {
  inTransaction_ = true;
  ++transaction_;
  ++events_;
}

void HandlerLog::Ended(bool rolledBack) {
  // An end without a begun transaction counts nothing.
  if (!inTransaction_) return;
  inTransaction_ = false;
  ++ends_;
  ++events_;
  if (!rolledBack) return;
  // In order: the serials only grow.
  rolledBack_.push_back(transaction_);
}

bool HandlerLog::ChangesCollation(const char* serverParam) {
  // Parameter names are the server's, compared ignoring case.
  static const char kCollation[] = "country_table";
  if (serverParam == nullptr) return false;
  size_t i = 0;
  for (; serverParam[i] != '\0' && kCollation[i] != '\0'; ++i) {
    char c = serverParam[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kCollation[i]) return false;
  }
  return serverParam[i] == '\0' && kCollation[i] == '\0';
}

bool HandlerLog::WasRolledBack(uint64_t transaction) const {
  return std::binary_search(rolledBack_.begin(), rolledBack_.end(), transaction);
}
