#ifndef TESTS_SERVER_QESDBCLI_LIBRARYFIXTURE_H_
#define TESTS_SERVER_QESDBCLI_LIBRARYFIXTURE_H_

// The real libqesdbcli.so bound through the binder, over a fresh service in
// a temporary directory (see ServiceFixture.h for its content).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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
// killed). The parent reads one byte once the child has done its part.
class Child {
 public:
  template <class F>
  explicit Child(F body) {
    if (pipe(ready_) != 0 || pipe(go_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready_[0]);
      close(go_[1]);
      char c = body() ? 'y' : 'n';
      if (write(ready_[1], &c, 1) != 1) _exit(3);
      if (read(go_[0], &c, 1) < 0) _exit(4);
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
