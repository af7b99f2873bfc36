#include "Server/qesdbcli/Handlers.h"

#include <map>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "qesdbcli.h"

namespace qesdbcli {

namespace {

// Built on first use and never destroyed: an entry called from another
// static object's destructor still finds the table.
struct Table {
  std::mutex mutex;
  std::map<int, std::unique_ptr<Handler>> handlers;
  int next = 1;
};

Table& Handlers() {
  static Table* table = [] {
    Table* t = new Table;
#if defined(__SANITIZE_ADDRESS__)
    // Kept on purpose; once the library is unloaded the leak checker can no
    // longer see the pointer to it.
    __lsan_ignore_object(t);
#endif
    return t;
  }();
  return *table;
}

}  // namespace

int CreateHandler() {
  Table& t = Handlers();
  std::lock_guard<std::mutex> lock(t.mutex);
  int number = t.next++;
  if (number == QESDB_NO_HANDLER) number = t.next++;
  t.handlers[number].reset(new Handler);
  return number;
}

Handler* FindHandler(int number) {
  Table& t = Handlers();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.handlers.find(number);
  return it == t.handlers.end() ? nullptr : it->second.get();
}

bool DestroyHandler(int number) {
  std::unique_ptr<Handler> gone;
  Table& t = Handlers();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.handlers.find(number);
    if (it == t.handlers.end()) return false;
    gone = std::move(it->second);
    t.handlers.erase(it);
  }
  return true;  // the session closes (and rolls back) outside the lock
}

}  // namespace qesdbcli
