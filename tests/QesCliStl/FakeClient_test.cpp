// The in-process fake of the client library against the real library: the
// same calls on the same three records give the same codes and records, so
// a class tested on the fake is refused there what the server refuses, and
// walks the records in the order the server walks them.

#include "dbdesc_fake/FakeClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "QesCliStl/DbStruct.h"
#include "QesCliStl/FunctionLoader.h"
#include "dbdesc_fake/TestDict.h"
#include "qesdbcli.h"
#include "tests/Platform/TempDir.h"
#include "tests/Server/qesdbcli/TestUserInfo.h"

namespace {

// The table number passed to every record, cursor and bookmark entry below.
const int kAfa = 10000;

// One side of the comparison: entries, a handler and ALAP's dbid, with AFA
// holding the case's records (1, 2 and 3 put in in that order unless the
// case says otherwise), no current record and no current key.
struct Side {
  FunctionLoader* f = nullptr;
  int h = 0;
  int db = 1;

  // A zero-filled record of AFA's size with the id in its first sizeof(int) bytes, where KeyOf
  // reads it back.
  static std::string Image(int id) {
    std::string image(testdict::kAfaSize, '\0');
    std::memcpy(&image[0], &id, sizeof id);
    return image;
  }
  // A failed ASSERT returns only from Put; the loop that called it goes on with the next id.
  void Put(int id) {
    std::string image = Image(id);
    void* rec = &image[0];
    ASSERT_EQ(f->pfNewRec(h, db, kAfa, testdict::kAfaSize, &rec), 0);
  }
  // A record entry that writes into the caller's image: its code, and the
  // id the image holds after a hit.
  std::string InPlace(PfFindRec entry, int id) {
    std::string image = Image(id);
    void* rec = &image[0];
    const int code = entry(h, db, kAfa, testdict::kAfaSize, &rec);
    return code ? std::to_string(code) : "0:" + std::to_string(fakeclient::KeyOf(image.data()));
  }
  // A move: its code, and the id of the record it handed out.
  std::string Move(PfFirstRec entry, int recLen = testdict::kAfaSize) {
    void* rec = nullptr;
    const int code = entry(h, db, kAfa, recLen, &rec);
    std::string out = code ? std::to_string(code) : "0:" + std::to_string(fakeclient::KeyOf(rec));
    f->pfFreePtr(rec);
    return out;
  }
  // A list: its code, and the ids of the records it handed out.
  std::string List(PfFindGreater entry, int id) {
    std::string image = Image(id);
    void* key = &image[0];
    void* block = nullptr;
    int size = testdict::kAfaSize;
    const int code = entry(h, &size, &key, &block, db, kAfa, testdict::kAfaId);
    std::string out = std::to_string(code);
    for (int at = 0; code == 0 && at < size; at += testdict::kAfaSize)
      out += (at ? "," : ":") + std::to_string(fakeclient::KeyOf(static_cast<char*>(block) + at));
    f->pfFreePtr(block);
    return out;
  }
  // The cursor writes into this local buffer, so the id comes from the image rather than from an
  // allocated record.
  std::string Cursor(int id, int op) {
    std::string image(testdict::kAfaSize, '\0');
    const int code = f->pfCursorOperation(h, id, op, testdict::kAfaSize, &image[0]);
    return code ? std::to_string(code) : "0:" + std::to_string(fakeclient::KeyOf(image.data()));
  }
  int Key(int key) { return f->pfDefineKey(h, db, kAfa, key); }
};

// expected is the space-joined results of run; ids gives the order in which Put inserts the
// records.
struct Case {
  const char* name;
  std::string (*run)(Side& s);
  const char* expected;
  std::vector<int> ids = {1, 2, 3};  // the records, in the order they go in
};
// gtest calls this to print a failing parameter, so only the case name is shown.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

const Case kCases[] = {
    {"FindWithoutKey", [](Side& s) { return s.InPlace(s.f->pfFindRec, 2); }, "10021"},
    {"FindNextWithoutKey", [](Side& s) { return s.InPlace(s.f->pfFindRecNext, 2); }, "10021"},
    {"FindPrevWithoutKey", [](Side& s) { return s.InPlace(s.f->pfFindRecPrev, 2); }, "10021"},
    {"FindByKey",
     [](Side& s) {
       // The find of 9 misses with 10002 and leaves the current record at 2, which ReadCurrentRec
       // still returns.
       return Join({std::to_string(s.Key(testdict::kAfaId)), s.InPlace(s.f->pfFindRec, 2),
                    s.InPlace(s.f->pfFindRec, 9), s.Move(s.f->pfReadCurrentRec)});
     },
     "0 0:2 10002 0:2"},
    {"WritesWithoutKeyOrCurrent",
     [](Side& s) {
       return Join({s.InPlace(s.f->pfModRec, 2), s.InPlace(s.f->pfDelRec, 2)});
     },
     "10021 10021"},
    {"WriteWithoutKeyTakesTheCurrent",
     [](Side& s) {
       // Without a key, ModRec rewrites the current record, id 1, as 7, and FirstRec then finds 7.
       return Join({s.Move(s.f->pfFirstRec), s.InPlace(s.f->pfModRec, 7), s.Move(s.f->pfFirstRec)});
     },
     "0:1 0:7 0:7"},
    {"DuplicateKeys",
     [](Side& s) {
       // Inserting 2 again and changing record 1 into 3 both collide with an existing id and give
       // 10005.
       return Join(
           {s.InPlace(s.f->pfNewRec, 2), s.Move(s.f->pfFirstRec), s.InPlace(s.f->pfModRec, 3)});
     },
     "10005 0:1 10005"},
    {"WrongImageSize",
     [](Side& s) {
       // A record length one short is refused with 10036, and the failed move leaves no current
       // record.
       return Join(
           {s.Move(s.f->pfFirstRec, testdict::kAfaSize - 1), s.Move(s.f->pfReadCurrentRec)});
     },
     "10036 10002"},
    {"DeletedCurrentKeepsItsPlace",
     [](Side& s) {
       // After record 2 is deleted there is no current record, yet NextRec still goes on to 3. The
       // NextRec past the end fails and keeps 3 current.
       return Join({std::to_string(s.Key(testdict::kAfaId)), s.Move(s.f->pfFirstRec),
                    s.Move(s.f->pfNextRec), s.InPlace(s.f->pfDelRec, 2),
                    s.Move(s.f->pfReadCurrentRec), s.Move(s.f->pfNextRec), s.Move(s.f->pfNextRec),
                    s.Move(s.f->pfReadCurrentRec)});
     },
     "0 0:1 0:2 0:2 10002 0:3 10002 0:3"},
    {"MovesWithoutCurrentStartAtAnEnd",
     [](Side& s) {
       // With no current record, PrevRec starts at the last record, 3. NextRec from there runs
       // past the end.
       return Join({s.Move(s.f->pfPrevRec), s.Move(s.f->pfNextRec), s.Move(s.f->pfReadCurrentRec)});
     },
     "0:3 10002 0:3"},
    {"CursorsKeepTheirOwnPlace",
     [](Side& s) {
       // Expected trace: a has no position for REREAD, then reads 1, 2, 2. b jumps to 3 while a
       // steps back to 1 and then off the start. Op 9 gives 10029. The table itself has no current
       // record. Once dropped, a neither moves nor drops again, and b still steps back from its
       // own 3 to 2.
       int a = 0, b = 0;
       std::vector<std::string> out;
       out.push_back(std::to_string(s.f->pfCursorCreate(s.h, s.db, kAfa, testdict::kAfaId, &a)));
       out.push_back(std::to_string(s.f->pfCursorCreate(s.h, s.db, kAfa, testdict::kAfaId, &b)));
       for (int op :
            {QESDB_CURSOR_REREAD, QESDB_CURSOR_FIRST, QESDB_CURSOR_NEXT, QESDB_CURSOR_REREAD})
         out.push_back(s.Cursor(a, op));
       out.push_back(s.Cursor(b, QESDB_CURSOR_LAST));
       out.push_back(s.Cursor(a, QESDB_CURSOR_PREV));
       out.push_back(s.Cursor(a, QESDB_CURSOR_PREV));
       out.push_back(s.Cursor(a, 9));
       out.push_back(s.Move(s.f->pfReadCurrentRec));
       out.push_back(std::to_string(s.f->pfCursorDrop(s.h, a)));
       out.push_back(s.Cursor(a, QESDB_CURSOR_FIRST));
       out.push_back(std::to_string(s.f->pfCursorDrop(s.h, a)));
       out.push_back(s.Cursor(b, QESDB_CURSOR_PREV));
       return Join(out);
     },
     "0 0 10002 0:1 0:2 0:2 0:3 0:1 10002 10029 10002 0 10002 10002 0:2"},
    {"BookmarksFindTheirRecord",
     [](Side& s) {
       // A bookmark made with no current record cannot be gone to. One is made on record 3 and
       // still returns to it after record 1 is deleted. SET then marks 3 on the first bookmark.
       // After the drop, both GOTO and a second drop fail.
       int none = 0, one = 0;
       std::vector<std::string> out;
       out.push_back(std::to_string(s.f->pfBookmarkCreate(s.h, s.db, kAfa, &none)));
       out.push_back(std::to_string(s.f->pfBookmarkOperation(s.h, none, QESDB_BOOKMARK_GOTO)));
       out.push_back(s.Move(s.f->pfLastRec));
       out.push_back(std::to_string(s.f->pfBookmarkCreate(s.h, s.db, kAfa, &one)));
       out.push_back(s.Move(s.f->pfFirstRec));
       out.push_back(s.InPlace(s.f->pfDelRec, 1));
       out.push_back(std::to_string(s.f->pfBookmarkOperation(s.h, one, QESDB_BOOKMARK_GOTO)));
       out.push_back(s.Move(s.f->pfReadCurrentRec));
       out.push_back(std::to_string(s.f->pfBookmarkOperation(s.h, none, QESDB_BOOKMARK_SET)));
       out.push_back(std::to_string(s.f->pfBookmarkOperation(s.h, none, QESDB_BOOKMARK_GOTO)));
       out.push_back(std::to_string(s.f->pfBookmarkDrop(s.h, one)));
       out.push_back(std::to_string(s.f->pfBookmarkOperation(s.h, one, QESDB_BOOKMARK_GOTO)));
       out.push_back(std::to_string(s.f->pfBookmarkDrop(s.h, one)));
       return Join(out);
     },
     "0 10002 0:3 0 0:1 0:1 0 0:3 0 0 0 10002 10002"},
    {"OutOfOrderRecordsMoveByTheKey",
     [](Side& s) {
       // Inserted as 3, 1, 2. Without a key moves follow that order (3, then 1); under the id key
       // they run 1, 2, 3. After Key(-1) the trace is back in insertion order: from 2, the last
       // inserted, NextRec fails, and PrevRec gives 1 and then 3.
       return Join({s.Move(s.f->pfFirstRec), s.Move(s.f->pfNextRec),
                    std::to_string(s.Key(testdict::kAfaId)), s.Move(s.f->pfFirstRec),
                    s.Move(s.f->pfNextRec), s.Move(s.f->pfNextRec), s.Move(s.f->pfNextRec),
                    s.Move(s.f->pfLastRec), s.Move(s.f->pfPrevRec), std::to_string(s.Key(-1)),
                    s.Move(s.f->pfNextRec), s.Move(s.f->pfPrevRec), s.Move(s.f->pfPrevRec)});
     },
     "0:3 0:1 0 0:1 0:2 0:3 10002 0:3 0:2 0 10002 0:1 0:3",
     {3, 1, 2}},
    {"OutOfOrderRecordsFindAndDeleteByTheKey",
     [](Side& s) {
       // After deleting 2, NextRec continues at 3. After deleting 1, PrevRec has nothing below it
       // in key order, while FirstRec still finds 3.
       return Join({std::to_string(s.Key(testdict::kAfaId)), s.InPlace(s.f->pfFindRec, 2),
                    s.InPlace(s.f->pfDelRec, 2), s.Move(s.f->pfNextRec),
                    s.InPlace(s.f->pfFindRec, 1), s.InPlace(s.f->pfDelRec, 1),
                    s.Move(s.f->pfPrevRec), s.Move(s.f->pfFirstRec)});
     },
     "0 0:2 0:2 0:3 0:1 0:1 10002 0:3",
     {3, 1, 2}},
    {"OutOfOrderRecordsInCursorsAndLists",
     [](Side& s) {
       // The id cursor reads 1, 2, 3 and back to 2; the -1 cursor reads 3, 1 and then 2 last. The
       // lists give the ids above 1 (2,3) and below 3 (1,2).
       int byId = 0, byNumber = 0;
       std::vector<std::string> out;
       out.push_back(std::to_string(s.f->pfCursorCreate(s.h, s.db, kAfa, testdict::kAfaId, &byId)));
       out.push_back(std::to_string(s.f->pfCursorCreate(s.h, s.db, kAfa, -1, &byNumber)));
       for (int op : {QESDB_CURSOR_FIRST, QESDB_CURSOR_NEXT, QESDB_CURSOR_NEXT, QESDB_CURSOR_LAST,
                      QESDB_CURSOR_PREV})
         out.push_back(s.Cursor(byId, op));
       for (int op : {QESDB_CURSOR_FIRST, QESDB_CURSOR_NEXT, QESDB_CURSOR_LAST})
         out.push_back(s.Cursor(byNumber, op));
       out.push_back(s.List(s.f->pfFindGreater, 1));
       out.push_back(s.List(s.f->pfFindLess, 3));
       return Join(out);
     },
     "0 0 0:1 0:2 0:3 0:3 0:2 0:3 0:1 0:2 0:2,3 0:1,2",
     {3, 1, 2}},
    {"UnknownKeysAreRefused",
     [](Side& s) {
       // AFA_NEV and a field of the other table are refused as keys, and so is a cursor on
       // AFA_NEV. AFA_TOROLT is accepted, and FirstRec under it gives 3.
       int cursor = 0;
       return Join(
           {std::to_string(s.Key(testdict::kAfaNev)),
            std::to_string(s.Key(testdict::kBliSourceTable)),
            std::to_string(s.Key(testdict::kAfaTorolt)),
            std::to_string(s.f->pfCursorCreate(s.h, s.db, kAfa, testdict::kAfaNev, &cursor)),
            s.Move(s.f->pfFirstRec)});
     },
     "10013 10013 0 10013 0:3",
     {3, 1, 2}},
    {"TransactionsOnePerHandler",
     [](Side& s) {
       // Ending without a transaction gives 10060, and a second begin on the same handler gives
       // 10023.
       return Join({std::to_string(s.f->pfEndTransaction(s.h, true)),
                    std::to_string(s.f->pfBeginTransaction(s.h, "t", 0, 0)),
                    std::to_string(s.f->pfBeginTransaction(s.h, "t", 0, 0)),
                    std::to_string(s.f->pfEndTransaction(s.h, false))});
     },
     "10060 0 10023 0"},
};

class FakeAgreesTest : public ::testing::TestWithParam<Case> {};

// Each case runs once on the real library and once on the fake and must match the same expected
// string both times.
TEST_P(FakeAgreesTest, WithTheRealLibrary) {
  const Case& c = GetParam();
  {
    WorkDir dir;
    ASSERT_TRUE(dir.Entered());
    // Points the registry at a file in the work dir that nothing here creates.
    setenv("QE_REGISTRY", (dir / "absent.reg").c_str(), 1);
    FunctionLoader real(true);
    ASSERT_TRUE(real.IsLoaded()) << "libqesdbcli.so is not beside the test";
    DbStruct source;
    const std::string image = testdict::Image();
    // The test dictionary is loaded under the name ALAP and saved as files into the work dir.
    ASSERT_EQ(source.Load(image.data(), int(image.size()), "ALAP", 0), 0);
    ASSERT_EQ(source.SaveFile(dir.Path() + "/"), 0);
    int admin = QESDB_NO_HANDLER;
    ASSERT_EQ(real.pfCreateDbHandler(&admin), 0);
    ASSERT_EQ(real.pfConnect(admin, WorkDir::kServer), 0);
    ASSERT_EQ(real.pfCreateDatabase(admin, "TEST", "teszt", "jelszo"), 0);
    real.pfFreeDbHandler(admin);

    // The records go in on one handler; the case runs on a fresh one.
    Side s;
    s.f = &real;
    // Pass 0 creates the tablespace, puts the records and frees its handler. Pass 1 opens a fresh
    // handler and stops once the dbid is found, so the case starts with no current record and no
    // key.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(real.pfCreateDbHandler(&s.h), 0);
      DbUserInfo info = TestUserInfo(WorkDir::kServer, "TEST", "TESZT", "JELSZO");
      ASSERT_EQ(real.pfInitUserEx(s.h, &info), 0);
      if (pass == 0) {
        ASSERT_EQ(real.pfCreateTablespace(s.h, "ALAP"), 0);
      }
      ASSERT_EQ(real.pfOpenDbExA(s.h, 0, "ALAP", 0), 0);
      // Scans dbids 1 to 99, skipping the system one, and keeps the first that has a description.
      for (s.db = 1; s.db < 100; ++s.db) {
        void* block = nullptr;
        int length = 0;
        if (s.db == QESDB_SYSDB_ID || real.pfGetDbDescription(s.h, s.db, &block, &length) != 0)
          continue;
        real.pfFreePtr(block);
        break;
      }
      if (pass == 1) break;
      for (int id : c.ids) s.Put(id);
      real.pfFreeDbHandler(s.h);
    }
    EXPECT_EQ(c.run(s), c.expected) << "the real library";
    real.pfFreeDbHandler(s.h);
  }

  // Install resets the fake, so records from an earlier case cannot carry over.
  fakeclient::Install();
  Side s;
  s.f = &ProcessFunctionLoader();
  for (int id : c.ids) s.Put(id);
  // Makes the fake start with no current record, like the fresh handler on the real side.
  fakeclient::S().tables[kAfa].current = -1;
  EXPECT_EQ(c.run(s), c.expected) << "the fake";
  fakeclient::ReclaimAll();
}

// Each instance is named after its case, e.g. Cases/FakeAgreesTest.WithTheRealLibrary/FindByKey.
INSTANTIATE_TEST_SUITE_P(Cases, FakeAgreesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& c) {
                           return std::string(c.param.name);
                         });

}  // namespace
