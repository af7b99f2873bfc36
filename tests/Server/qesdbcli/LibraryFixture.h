#ifndef TESTS_SERVER_QESDBCLI_LIBRARYFIXTURE_H_
#define TESTS_SERVER_QESDBCLI_LIBRARYFIXTURE_H_

// The real libqesdbcli.so bound through the binder, over a fresh service in
// a temporary directory (see ServiceFixture.h for its content).

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QesCliStl/FunctionLoader.h"
#include "tests/Server/engine/ServiceFixture.h"
#include "tests/Server/qesdbcli/TestUserInfo.h"

namespace qesdbtest {

// The items of every test, in record-number order (ids 1 to 5).
inline std::vector<Item> StandardItems() {
  return {{1, "alma", 5, 5, 1.5, 0.5f, 'A', "x"},
          {2, "Alma", -3, 40000, -2.0, 0.25f, 'B', "y"},
          {3, "\xC1RPA", 5, 1, 0.0, 1.0f, 'A', "z"},
          {4, "barack", 100, 0, 100.0, -1.0f, 'C', "x"},
          {5, "alma", -3, 7, 2.5, 0.5f, 'B', "y"}};
}

// A child process that runs body and then waits to be told to exit (or
// killed), or to run then and wait again. The parent reads one byte once
// the child has done a part.
class Child {
 public:
  template <class F>
  explicit Child(F body) : Child(body, [] { return true; }) {}
  template <class F, class G>
  Child(F body, G then) {
    if (pipe(ready_) != 0 || pipe(go_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready_[0]);
      close(go_[1]);
      char c = body() ? 'y' : 'n';
      if (write(ready_[1], &c, 1) != 1) _exit(3);
      if (read(go_[0], &c, 1) == 1) {
        c = then() ? 'y' : 'n';
        if (write(ready_[1], &c, 1) != 1) _exit(3);
        if (read(go_[0], &c, 1) < 0) _exit(4);
      }
      _exit(0);
    }
    close(ready_[1]);
    close(go_[0]);
  }
  ~Child() {
    if (pid_ > 0) {
      close(go_[1]);  // a waiting child reads end of file and exits
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  // True when the child reports its part done and well.
  bool Ready() {
    char c = 0;
    return read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  // Has the child run then; true when it reports it done and well.
  bool Then() {
    char c = 'g';
    return write(go_[1], &c, 1) == 1 && Ready();
  }
  void Kill() {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
};

// Runs an action the first time, once armed, that a connection of this
// process waits for a lock: SQLite's busy handler sleeps between its tries
// through the file system's xSleep, which the engine's file system hands to
// the process's default one, whose xSleep this takes over while it lives.
// The action runs while the waiter holds nothing, before its next try: a
// holder of the lock told there to commit has committed when it tries.
class FirstWait {
 public:
  FirstWait() : vfs_(sqlite3_vfs_find(nullptr)) {
    real_ = vfs_->xSleep;
    vfs_->xSleep = &Sleep;
  }
  ~FirstWait() {
    vfs_->xSleep = real_;
    action_ = nullptr;
  }
  FirstWait(const FirstWait&) = delete;
  FirstWait& operator=(const FirstWait&) = delete;

  void Arm(std::function<void()> action) {
    fired_ = false;
    action_ = std::move(action);
  }
  bool Fired() const { return fired_; }

 private:
  static int Sleep(sqlite3_vfs* vfs, int micros) {
    if (action_) {
      std::function<void()> action = std::move(action_);
      action_ = nullptr;
      fired_ = true;
      action();
    }
    return real_(vfs, micros);
  }

  sqlite3_vfs* vfs_;
  static inline int (*real_)(sqlite3_vfs*, int) = nullptr;
  static inline std::function<void()> action_;
  static inline bool fired_ = false;
};

// A failed statement while it lives: once armed, the first statement that a
// connection opened meanwhile runs and that which picks (by default the
// first write) is interrupted. SQLite rolls back the whole transaction of an
// interrupted write by itself, as it does after an I/O error or a full disk.
// The library's connections are reached through SQLite's automatic
// extensions, as the process has one SQLite, shared with the library.
class StatementInterrupt {
 public:
  StatementInterrupt() { sqlite3_auto_extension(Entry()); }
  ~StatementInterrupt() { sqlite3_cancel_auto_extension(Entry()); }
  StatementInterrupt(const StatementInterrupt&) = delete;
  StatementInterrupt& operator=(const StatementInterrupt&) = delete;

  static bool AWrite(sqlite3_stmt* s) { return !sqlite3_stmt_readonly(s); }

  void Arm(bool (*which)(sqlite3_stmt*) = &AWrite) {
    which_ = which;
    armed_ = true;
  }
  bool Fired() const { return !armed_; }

 private:
  static void (*Entry())() { return reinterpret_cast<void (*)()>(&Watch); }

  static int Watch(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_progress_handler(db, 1, &Step, db);
    return SQLITE_OK;
  }

  static int Step(void* db) {
    if (!armed_) return 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(static_cast<sqlite3*>(db), nullptr); s;
         s = sqlite3_next_stmt(static_cast<sqlite3*>(db), s))
      if (sqlite3_stmt_busy(s) && which_(s)) {
        armed_ = false;
        return 1;
      }
    return 0;
  }

  static inline std::atomic<bool> armed_{false};
  static inline bool (*which_)(sqlite3_stmt*) = &AWrite;
};

class LibraryTest : public ::testing::Test {
 protected:
  static FunctionLoader& L() {
    static FunctionLoader* loader = new FunctionLoader(true);
    return *loader;
  }

  void SetUp() override {
    ASSERT_TRUE(L().IsLoaded()) << "libqesdbcli.so not found beside the test";
    ASSERT_TRUE(dir_.Entered());
    ASSERT_EQ("", MakeService(dir_.Path(), StandardItems()));
  }

  void TearDown() override {
    for (int h : handlers_) L().pfFreeDbHandler(h);
  }

  // The test service made anew, as SetUp made it.
  void Remake() {
    for (const char* file : {"TEST.db", "TEST.lck"})
      for (const char* side : {"", "-wal", "-shm", "-journal"})
        ::remove((dir_.Path() + "/" + file + side).c_str());
    ASSERT_EQ("", MakeService(dir_.Path(), StandardItems()));
  }

  // A new handler; code gets InitUserEx's result.
  int NewHandler() {
    int h = QESDB_NO_HANDLER;
    EXPECT_EQ(0, L().pfCreateDbHandler(&h));
    handlers_.push_back(h);
    return h;
  }

  int Login(int* code, const std::string& user = "TESZT", const std::string& password = "JELSZO",
            const std::string& service = "TEST", unsigned timeout = 0) {
    int h = NewHandler();
    DbUserInfo info = TestUserInfo(WorkDir::kServer, service, user, password, timeout);
    *code = L().pfInitUserEx(h, &info);
    return h;
  }

  // A logged-in handler with TESTDB open.
  int Open(unsigned timeout = 0) {
    int code;
    int h = Login(&code, "TESZT", "JELSZO", "TEST", timeout);
    EXPECT_EQ(0, code);
    EXPECT_EQ(0, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0));
    return h;
  }

  // Ids of a walk by key: first, then next until the end (or last, prev).
  std::vector<int> Walk(int h, int key, bool forward) {
    std::vector<int> ids;
    EXPECT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, key));
    void* rec = nullptr;
    int code = (forward ? L().pfFirstRec : L().pfLastRec)(h, kTestDb, kItemTable, ItemSize(), &rec);
    while (code == 0) {
      ids.push_back(ItemId(rec));
      L().pfFreePtr(rec);
      rec = nullptr;
      code = (forward ? L().pfNextRec : L().pfPrevRec)(h, kTestDb, kItemTable, ItemSize(), &rec);
    }
    EXPECT_EQ(QESDB_NOT_FOUND, code);
    EXPECT_EQ(nullptr, rec);
    return ids;
  }

  // A find by the current key with the given image, in place.
  int Find(PfFindRec entry, int h, std::string& image) {
    void* rec = &image[0];
    return entry(h, kTestDb, kItemTable, static_cast<int>(image.size()), &rec);
  }

  int Current(int h) {
    void* rec = nullptr;
    int code = L().pfReadCurrentRec(h, kTestDb, kItemTable, ItemSize(), &rec);
    int id = code == 0 ? ItemId(rec) : -code;
    L().pfFreePtr(rec);
    return id;
  }

  std::vector<int> AllIds(int h) {
    int size = 0;
    void* block = nullptr;
    int code = L().pfGetAllRec(h, kTestDb, kItemTable, &size, &block);
    std::vector<int> ids = code == 0 ? Ids(block, size) : std::vector<int>();
    L().pfFreePtr(block);
    return ids;
  }

  ServiceDir dir_;
  std::vector<int> handlers_;
};

}  // namespace qesdbtest

#endif  // TESTS_SERVER_QESDBCLI_LIBRARYFIXTURE_H_
