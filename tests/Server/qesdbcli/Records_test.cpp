// Login, opening, keys, moves, finds, writes and lists through the real
// library.

#include "tests/Server/qesdbcli/LibraryFixture.h"

using namespace qesdbtest;

namespace {

// Builds an item image with only id, name, qty, flag and note set, the rest zero; as a find key
// only the fields of the key in use count, so Image(3, "") under kId finds record 3.
std::string Image(int id, const std::string& name, int qty = 0, char flag = 'A',
                  const std::string& note = "") {
  return ItemImage({id, name, qty, 0, 0.0, 0.0f, flag, note});
}

}  // namespace

// Every case logs in on a fresh handler and only its return code is compared; the "../TEST" case
// shows that a service name carrying a path is refused like an unknown one.
TEST_F(LibraryTest, LoginChecksTheCatalogue) {
  struct Case {
    const char* user;
    const char* password;
    const char* service;
    int code;
  } cases[] = {
      {"TESZT", "JELSZO", "TEST", 0},
      {"NINCS", "JELSZO", "TEST", QESDB_UNKNOWN_USER},
      {"TILTOTT", "X", "TEST", QESDB_USER_DISABLED},
      {"TILTOTT", "WRONG", "TEST", QESDB_USER_DISABLED},  // disabled wins over the password
      {"TESZT", "ROSSZ", "TEST", QESDB_WRONG_PASSWORD},
      {"TESZT", "jelszo", "TEST", QESDB_WRONG_PASSWORD},  // stored upper-cased, compared exactly
      {"TESZT", "JELSZO", "NOSUCH", QESDB_NO_SUCH_SERVICE},
      {"TESZT", "JELSZO", "../TEST", QESDB_NO_SUCH_SERVICE},
  };
  for (const Case& c : cases) {
    int code;
    // Login registers its handler even when the login fails, so TearDown frees every handler made
    // here.
    Login(&code, c.user, c.password, c.service);
    EXPECT_EQ(c.code, code) << c.user << "/" << c.password << "@" << c.service;
  }
}

TEST_F(LibraryTest, HandlersAreNeverReusedAndUnknownOnesAreRefused) {
  int a = NewHandler();
  ASSERT_EQ(0, L().pfFreeDbHandler(a));
  // Drops a from the list so TearDown frees only b; a is already freed.
  handlers_.clear();
  int b = NewHandler();
  EXPECT_NE(a, b);
  EXPECT_NE(QESDB_NO_HANDLER, b);
  // A freed handler id stays refused by every entry point, and a refused move leaves the caller's
  // pointer null.
  EXPECT_EQ(QESDB_BAD_CONNECTION, L().pfFreeDbHandler(a));
  EXPECT_EQ(QESDB_BAD_CONNECTION, L().pfOpenDbExA(a, kTestDb, "TESTDB", 0));
  void* rec = nullptr;
  EXPECT_EQ(QESDB_BAD_CONNECTION, L().pfFirstRec(a, kTestDb, kItemTable, ItemSize(), &rec));
  EXPECT_EQ(nullptr, rec);
}

TEST_F(LibraryTest, OpeningAndDescription) {
  int code;
  int h = Login(&code);
  ASSERT_EQ(0, code);
  void* image = nullptr;
  int length = 0;
  // Before the database is opened the description is refused and the image pointer is left null.
  EXPECT_EQ(QESDB_DATABASE_CLOSED, L().pfGetDbDescription(h, kTestDb, &image, &length));
  EXPECT_EQ(nullptr, image);
  EXPECT_EQ(QESDB_NO_SUCH_DATABASE, L().pfOpenDbExA(h, 77, "NOSUCH", 0));
  // By dbid, or by the name ignoring case when the dbid is unknown.
  EXPECT_EQ(0, L().pfOpenDbExA(h, 99, "testdb", 0));
  // TESTDB was opened through dbid 99 by its name, yet a second open by kTestDb sees it already
  // open, so both routes reach the same database.
  EXPECT_EQ(QESDB_ALREADY_OPEN, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0));
  ASSERT_EQ(0, L().pfGetDbDescription(h, kTestDb, &image, &length));
  EXPECT_EQ(TestImage(), std::string(static_cast<char*>(image), length));
  // The description block belongs to the library and goes back through its FreePtr.
  L().pfFreePtr(image);
  // The system database opens by its own id beside TESTDB on the same handler.
  EXPECT_EQ(0, L().pfOpenDbExA(h, QESDB_SYSDB_ID, "SYSDB", 0));
}

// Equal key values fall back to record number; for kQty the quantities 5, -3, 5, 100, -3 give -3
// (2, 5), then 5 (1, 3), then 100 (4), so 2 5 1 3 4.
TEST_F(LibraryTest, MovesFollowTheCurrentKeyWithTiesByRecordNumber) {
  int h = Open();
  struct Case {
    int key;
    std::vector<int> order;
  } cases[] = {
      {-1, {1, 2, 3, 4, 5}},    {kId, {1, 2, 3, 4, 5}},   {kName, {1, 2, 5, 3, 4}},
      {kQty, {2, 5, 1, 3, 4}},  {kUqty, {4, 3, 1, 5, 2}}, {kPrice, {2, 3, 1, 5, 4}},
      {kRate, {4, 2, 1, 5, 3}}, {kFlag, {1, 3, 2, 5, 4}}, {kGroup, {1, 3, 2, 5, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.order, Walk(h, c.key, true)) << "key " << c.key;
    // The backward walk must be the exact reverse, so within a run of ties prev goes down by
    // record number.
    std::vector<int> reverse(c.order.rbegin(), c.order.rend());
    EXPECT_EQ(reverse, Walk(h, c.key, false)) << "key " << c.key;
  }
}

TEST_F(LibraryTest, MovesRefuseBadArguments) {
  int h = Open();
  void* rec = nullptr;
  // A record size other than ItemSize() is refused, and so are unknown dbids and table ids below.
  EXPECT_EQ(QESDB_BAD_RECORD_SIZE, L().pfFirstRec(h, kTestDb, kItemTable, ItemSize() + 4, &rec));
  EXPECT_EQ(QESDB_BAD_DATABASE, L().pfFirstRec(h, 55, kItemTable, ItemSize(), &rec));
  EXPECT_EQ(QESDB_BAD_TABLE, L().pfFirstRec(h, kTestDb, 10009, ItemSize(), &rec));
  EXPECT_EQ(QESDB_BAD_TABLE, L().pfFirstRec(h, kTestDb, 9999, ItemSize(), &rec));
  // kNote is a field of the table but not a key, so DefineKey refuses it.
  EXPECT_EQ(QESDB_BAD_KEY, L().pfDefineKey(h, kTestDb, kItemTable, kNote));  // not a key
  EXPECT_EQ(QESDB_BAD_KEY,
            L().pfDefineKey(h, kTestDb, kItemTable, 1000 + kId));  // another table's id
  // None of the refused moves wrote a record pointer.
  EXPECT_EQ(nullptr, rec);
  // An empty table: nothing at either end.
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfFirstRec(h, kTestDb, kEmptyTable, 4, &rec));
  // Preset to -1 so that a written count of 0 is distinguishable from an untouched one.
  int count = -1;
  EXPECT_EQ(0, L().pfGetCount(h, kTestDb, kEmptyTable, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(0, L().pfGetCount(h, kTestDb, kItemTable, &count));
  EXPECT_EQ(5, count);
}

TEST_F(LibraryTest, AtTheEndsTheCurrentRecordStays) {
  int h = Open();
  // Current returns minus the code, so the product is the code: no move has set a current record
  // yet.
  EXPECT_EQ(QESDB_NOT_FOUND, Current(h) * -1);  // none yet
  ASSERT_EQ((std::vector<int>{1, 2, 3, 4, 5}), Walk(h, kId, true));
  // The walk ended on a failed next, and that failure left record 5 current.
  EXPECT_EQ(5, Current(h));
  void* rec = nullptr;
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfNextRec(h, kTestDb, kItemTable, ItemSize(), &rec));
  EXPECT_EQ(5, Current(h));
  // A prev from the last record reaches 4, proving the position was kept at 5.
  ASSERT_EQ(0, L().pfPrevRec(h, kTestDb, kItemTable, ItemSize(), &rec));
  EXPECT_EQ(4, ItemId(rec));
  L().pfFreePtr(rec);
}

TEST_F(LibraryTest, DefineKeyKeepsTheCurrentRecord) {
  int h = Open();
  std::string image = Image(3, "");
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
  ASSERT_EQ(0, Find(L().pfFindRec, h, image));
  // Record 3 stays current under NAME, where the order is 1 2 5 3 4, so next reaches 4.
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kName));  // NAME order: 1 2 5 3 4
  void* rec = nullptr;
  ASSERT_EQ(0, L().pfNextRec(h, kTestDb, kItemTable, ItemSize(), &rec));
  EXPECT_EQ(4, ItemId(rec));
  L().pfFreePtr(rec);
  // The NAME next made 4 current; in QTY order 2 5 1 3 4 the record before 4 is 3.
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kQty));  // QTY order: 2 5 1 3 4
  rec = nullptr;
  ASSERT_EQ(0, L().pfPrevRec(h, kTestDb, kItemTable, ItemSize(), &rec));
  EXPECT_EQ(3, ItemId(rec));
  L().pfFreePtr(rec);
}

TEST_F(LibraryTest, FindsMatchUnderTheCollationInPlace) {
  int h = Open();
  std::string image = Image(0, "ALMA");
  // No key has been defined on this handler yet, so a find cannot compare anything.
  EXPECT_EQ(QESDB_NO_KEY, Find(L().pfFindRec, h, image));  // no current key
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kName));
  // The find overwrites the caller's image with record 1, whose name "alma" still matches the key
  // for the next finds.
  ASSERT_EQ(0, Find(L().pfFindRec, h, image));
  EXPECT_EQ(1, ItemId(image.data()));  // written into the caller's block
  // FindRecNext steps through the equal names in record-number order: 1, 2, then 5.
  ASSERT_EQ(0, Find(L().pfFindRecNext, h, image));
  EXPECT_EQ(2, ItemId(image.data()));
  ASSERT_EQ(0, Find(L().pfFindRecNext, h, image));
  EXPECT_EQ(5, ItemId(image.data()));
  EXPECT_EQ(QESDB_NOT_FOUND, Find(L().pfFindRecNext, h, image));
  // The miss after record 5 leaves it current, so FindRecPrev then goes back to 2.
  EXPECT_EQ(5, Current(h));  // a miss changes nothing
  ASSERT_EQ(0, Find(L().pfFindRecPrev, h, image));
  EXPECT_EQ(2, ItemId(image.data()));
  std::string accented = Image(0, "\xE1rpa");  // lower-case accented: the same key as ÁRPA
  ASSERT_EQ(0, Find(L().pfFindRec, h, accented));
  EXPECT_EQ(3, ItemId(accented.data()));
  std::string plain = Image(0, "ARPA");  // the accent counts
  EXPECT_EQ(QESDB_NOT_FOUND, Find(L().pfFindRec, h, plain));
  // An image one byte short is refused before any lookup.
  std::string wrongSize(ItemSize() - 1, '\0');
  EXPECT_EQ(QESDB_BAD_RECORD_SIZE, Find(L().pfFindRec, h, wrongSize));
}

TEST_F(LibraryTest, NewRecRefusesADuplicateUniqueKey) {
  int h = Open();
  std::string dup = Image(3, "uj");
  // Id 3 already exists and ID is unique.
  EXPECT_EQ(QESDB_DUPLICATE, Find(L().pfNewRec, h, dup));
  std::string fresh = Image(6, "uj", 7);
  ASSERT_EQ(0, Find(L().pfNewRec, h, fresh));
  // The new record becomes the handler's current one.
  EXPECT_EQ(6, Current(h));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), AllIds(h));
  // A duplicate of a non-unique key is fine.
  std::string again = Image(7, "uj", 7);
  // Record 7 repeats record 6's QTY and name; only the unique ID must differ.
  EXPECT_EQ(0, Find(L().pfNewRec, h, again));
}

TEST_F(LibraryTest, ModRecLocatesByTheCurrentKey) {
  int h = Open();
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kName));
  // Current record 5 ("alma"): an image whose name equals it changes 5, not 1.
  std::string image = Image(5, "");
  // Makes record 5 current by id, then returns to NAME so the write locates by name.
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
  ASSERT_EQ(0, Find(L().pfFindRec, h, image));
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kName));
  // "ALMA" equals "alma" under the collation, and the current record 5 wins over record 1, which
  // comes first in key order.
  std::string change = Image(5, "ALMA", -3, 'B', "changed");
  ASSERT_EQ(0, Find(L().pfModRec, h, change));
  std::string check = Image(5, "");
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
  ASSERT_EQ(0, Find(L().pfFindRec, h, check));
  // Reading record 5 back by id gives exactly the written image.
  EXPECT_EQ(check, Image(5, "ALMA", -3, 'B', "changed"));
  // A value that is not the current record's: the first match in key order.
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kName));
  // "BARACK" is not the current record's name, so the first name match, record 4, is changed and
  // becomes current.
  std::string other = Image(4, "BARACK", 1, 'D', "moved");
  ASSERT_EQ(0, Find(L().pfModRec, h, other));
  EXPECT_EQ(4, Current(h));
  // A changed key moves the record: by QTY 4 (qty 1) now comes after 2 and 5.
  EXPECT_EQ((std::vector<int>{2, 5, 4, 1, 3}), Walk(h, kQty, true));
  // None found, and a duplicate unique key.
  std::string none = Image(4, "nincs");
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kName));
  // No record has the name "nincs", so nothing is written.
  EXPECT_EQ(QESDB_NOT_FOUND, Find(L().pfModRec, h, none));
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
  std::string dup = Image(2, "");
  ASSERT_EQ(0, Find(L().pfFindRec, h, dup));
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, -1));  // no key: the current record
  // Record 2's values with id 1: with no key the current record 2 is targeted, and id 1 clashes
  // with record 1 on the unique ID.
  std::string clash = Image(1, "Alma", -3, 'B');
  EXPECT_EQ(QESDB_DUPLICATE, Find(L().pfModRec, h, clash));
  // The refused writes left all five ids in place.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), AllIds(h));  // nothing changed
}

// The library's own ModRec that hands back the record it replaced: the one
// the server located by its rule, not the one the image came from; a write
// that finds none leaves the caller's bytes as they were.
TEST_F(LibraryTest, ModRecReplacedHandsBackTheRecordItReplaced) {
  // The loader may lack this entry, so its presence is checked first.
  ASSERT_NE(L().pfModRecReplaced, nullptr);
  int h = Open();
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
  std::string five = Image(5, "");
  ASSERT_EQ(0, Find(L().pfFindRec, h, five));
  // By NAME the current record 5 ("alma") is the one an image of "alma" reaches.
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kName));
  // Under NAME the image reaches current record 5, which takes id 6; replaced receives record 5's
  // old bytes.
  std::string change = Image(6, "alma", 9, 'C', "changed");
  // Filled with 0x7f so any write into it shows.
  std::string replaced(change.size(), '\x7f');
  void* rec = &change[0];
  ASSERT_EQ(0, L().pfModRecReplaced(h, kTestDb, kItemTable, ItemSize(), &rec, &replaced[0]));
  EXPECT_EQ(replaced, five);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 6}), AllIds(h));
  std::string none = Image(4, "nincs");
  const std::string untouched(none.size(), '\x7f');
  std::string kept = untouched;
  rec = &none[0];
  EXPECT_EQ(QESDB_NOT_FOUND,
            L().pfModRecReplaced(h, kTestDb, kItemTable, ItemSize(), &rec, &kept[0]));
  // On NOT_FOUND the replaced buffer is not touched.
  EXPECT_EQ(kept, untouched);
}

TEST_F(LibraryTest, DelRecKeepsThePositionWhereTheRecordStood) {
  int h = Open();
  ASSERT_EQ((std::vector<int>{2, 5, 1, 3, 4}), Walk(h, kQty, true));
  void* rec = nullptr;
  // First and then Next under QTY leave record 5, the second in 2 5 1 3 4, current.
  ASSERT_EQ(0, L().pfFirstRec(h, kTestDb, kItemTable, ItemSize(), &rec));
  L().pfFreePtr(rec);
  rec = nullptr;
  ASSERT_EQ(0, L().pfNextRec(h, kTestDb, kItemTable, ItemSize(), &rec));  // 5
  // Copied before the block goes back to the library, then used as the delete image.
  std::string image(static_cast<char*>(rec), ItemSize());
  L().pfFreePtr(rec);
  // The record located by the QTY key and current position is deleted; the image still holds id 5
  // afterwards.
  ASSERT_EQ(0, Find(L().pfDelRec, h, image));
  EXPECT_EQ(5, ItemId(image.data()));
  EXPECT_EQ(QESDB_NOT_FOUND, -Current(h));  // deleted
  rec = nullptr;
  // From the place where 5 stood, next reaches 1, its successor in QTY order.
  ASSERT_EQ(0, L().pfNextRec(h, kTestDb, kItemTable, ItemSize(), &rec));
  EXPECT_EQ(1, ItemId(rec));
  L().pfFreePtr(rec);
  // Without a key and without a current record: 10021.
  int h2 = Open();
  std::string any = Image(1, "");
  EXPECT_EQ(QESDB_NO_KEY, Find(L().pfDelRec, h2, any));
  // The second handler sees the first handler's delete.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), AllIds(h2));
}

TEST_F(LibraryTest, ListsHandOutAllocatedBlocks) {
  int h = Open();
  struct Case {
    PfFindList entry;
    int field;
    std::string key;
    std::vector<int> ids;
  } cases[] = {
      {L().pfFindList, kName, Image(0, "alma"), {1, 2, 5}},
      {L().pfFindList, kNote, Image(0, "", 0, 'A', "x"), {1, 4}},  // a stored field, no key
      {L().pfFindList, kGroup, Image(0, "", -3, 'B'), {2, 5}},     // compound key
      {L().pfFindGreater, kQty, Image(0, "", -3), {1, 3, 4}},
      {L().pfFindLess, kQty, Image(0, "", 100), {2, 5, 1, 3}},
      {L().pfFindGreater, kNote, Image(0, "", 0, 'A', "x"), {2, 5, 3}},  // y y z
      {L().pfFindList, kName, Image(0, "korte"), {}},
  };
  // Size goes in as the record size and comes out as the block's byte length.
  for (const Case& c : cases) {
    std::string key = c.key;
    void* keyPtr = &key[0];
    void* block = nullptr;
    int size = ItemSize();
    int code = c.entry(h, &size, &keyPtr, &block, kTestDb, kItemTable, c.field);
    // A list with no match returns NOT_FOUND, a zero size and a null block; "korte" matches no
    // name.
    if (c.ids.empty()) {
      EXPECT_EQ(QESDB_NOT_FOUND, code);
      EXPECT_EQ(0, size);
      EXPECT_EQ(nullptr, block);
      continue;
    }
    ASSERT_EQ(0, code) << c.field;
    // FindGreater and FindLess are strict: above -3 leaves qty 5, 5, 100 (1 3 4); below 100 leaves
    // 2 5 1 3 in key order.
    EXPECT_EQ(static_cast<int>(c.ids.size()) * ItemSize(), size);
    EXPECT_EQ(c.ids, Ids(block, size)) << c.field;
    L().pfFreePtr(block);
  }
  // Lists leave the current record alone.
  EXPECT_EQ(QESDB_NOT_FOUND, -Current(h));
  std::string key = Image(0, "alma");
  void* keyPtr = &key[0];
  void* block = nullptr;
  // A size one over the record size is refused.
  int size = ItemSize() + 1;
  EXPECT_EQ(QESDB_BAD_RECORD_SIZE,
            L().pfFindList(h, &size, &keyPtr, &block, kTestDb, kItemTable, kName));
  size = ItemSize();
  // Field 77 is refused as a key.
  EXPECT_EQ(QESDB_BAD_KEY, L().pfFindList(h, &size, &keyPtr, &block, kTestDb, kItemTable, 77));
  EXPECT_EQ(nullptr, block);
}

TEST_F(LibraryTest, FindListOrAndFindBetween) {
  int h = Open();
  std::string keys = Image(0, "barack") + Image(0, "ALMA") + Image(0, "alma");
  void* keyPtr = &keys[0];
  void* block = nullptr;
  // Three concatenated key images; size is their total byte length.
  int size = static_cast<int>(keys.size());
  ASSERT_EQ(0, L().pfFindListOr(h, &size, &keyPtr, &block, kTestDb, kItemTable, kName));
  EXPECT_EQ((std::vector<int>{4, 1, 2, 5}), Ids(block, size));  // list order, no repeats
  L().pfFreePtr(block);
  block = nullptr;
  // A size of 0 gives no keys, hence nothing found.
  size = 0;
  EXPECT_EQ(QESDB_NOT_FOUND,
            L().pfFindListOr(h, &size, &keyPtr, &block, kTestDb, kItemTable, kName));
  // A size that is not a multiple of the record size is refused.
  size = ItemSize() + 3;
  EXPECT_EQ(QESDB_BAD_RECORD_SIZE,
            L().pfFindListOr(h, &size, &keyPtr, &block, kTestDb, kItemTable, kName));

  // The bounds differ only in price, 0.0 and 2.5.
  std::string low = ItemImage({0, "", 0, 0, 0.0, 0.0f, 'A', ""});
  std::string high = ItemImage({0, "", 0, 0, 2.5, 0.0f, 'A', ""});
  size = ItemSize();
  // Prices 0.0 (3), 1.5 (1) and 2.5 (5) fall inside; -2.0 (2) and 100.0 (4) do not.
  ASSERT_EQ(
      0, L().pfFindBetween(h, kTestDb, kItemTable, low.data(), high.data(), &block, kPrice, &size));
  EXPECT_EQ((std::vector<int>{3, 1, 5}), Ids(block, size));  // inclusive, ascending
  L().pfFreePtr(block);
  block = nullptr;
  size = ItemSize();
  // With the bounds swapped no price lies between them, and the block stays null.
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfFindBetween(h, kTestDb, kItemTable, high.data(), low.data(),
                                               &block, kPrice, &size));
  EXPECT_EQ(nullptr, block);
}

TEST_F(LibraryTest, TruncateFileEmptiesTables) {
  int h = Open();
  ASSERT_EQ(0, L().pfTruncateFile(h, kTestDb, kItemTable));
  int count = -1;
  EXPECT_EQ(0, L().pfGetCount(h, kTestDb, kItemTable, &count));
  EXPECT_EQ(0, count);
  // Preset to -1 so the library's zero size on an empty table shows.
  int size = -1;
  void* block = nullptr;
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfGetAllRec(h, kTestDb, kItemTable, &size, &block));
  EXPECT_EQ(0, size);
  EXPECT_EQ(nullptr, block);
  // Table -1 is accepted on the open database, while the unknown dbid 42 is refused.
  EXPECT_EQ(0, L().pfTruncateFile(h, kTestDb, -1));
  EXPECT_EQ(QESDB_BAD_DATABASE, L().pfTruncateFile(h, 42, -1));
}
