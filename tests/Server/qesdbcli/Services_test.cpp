// Parameters, blobs, counters, data items, record locks, bookmarks,
// cursors, blob streams, extension packages and administration through the
// real library.

#include <fstream>

#include "Platform/module.h"
#include "tests/Server/qesdbcli/LibraryFixture.h"

using namespace qesdbtest;

namespace {

// Builds an item image that carries only the id, with an empty name and every number zero, so one
// call serves as a key for kId lookups and as a record to add whose empty name sorts first.
std::string Key(int id) { return ItemImage({id, "", 0, 0, 0.0, 0.0f, 'A', ""}); }

}  // namespace

// A parameter is handed back as a block the caller frees with pfFreePtr. A name set as "sajat" is
// read back as "SAJAT", so parameter names match whatever their case.
TEST_F(LibraryTest, ServerParameters) {
  int h = Open();
  char* value = nullptr;
  ASSERT_EQ(0, L().pfGetServerParam(h, "country_table", &value));
  EXPECT_EQ(DefaultCountryTableText(), value);
  L().pfFreePtr(value);
  value = nullptr;
  // value was reset to null just before, so this check proves that a failed lookup leaves the
  // pointer untouched.
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfGetServerParam(h, "nincs", &value));
  EXPECT_EQ(nullptr, value);
  ASSERT_EQ(0, L().pfSetServerParam(h, "sajat", "ertek"));
  ASSERT_EQ(0, L().pfGetServerParam(h, "SAJAT", &value));
  EXPECT_STREQ("ertek", value);
  L().pfFreePtr(value);
}

// Setting country_table re-encodes the stored text keys at once: the next walk by name already
// follows the new collation, without a reindex.
TEST_F(LibraryTest, ANewCollationReencodesTheTextKeys) {
  int h = Open();
  // Without "ignorecase" a-z no longer fold onto A-Z: "alma" and "Alma" part.
  ASSERT_EQ(0, L().pfSetServerParam(h, "country_table", "x 0 0\n"));
  EXPECT_EQ((std::vector<int>{2, 1, 5, 4, 3}), Walk(h, kName, true));  // A < a < b < Á
  std::string image = ItemImage({0, "ALMA", 0, 0, 0.0, 0.0f, 'A', ""});
  void* p = &image[0];
  // With no folding, "ALMA" no longer matches the stored "Alma", so the lookup by name finds
  // nothing.
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfFindRec(h, kTestDb, kItemTable, ItemSize(), &p));
  // Setting the default text again restores the folded order, 1 2 5 3 4.
  ASSERT_EQ(0, L().pfSetServerParam(h, "country_table", DefaultCountryTableText().c_str()));
  EXPECT_EQ((std::vector<int>{1, 2, 5, 3, 4}), Walk(h, kName, true));
}

// Blob numbers start at 1 and climb by one per blob, and an empty blob with a null block still
// takes a number.
TEST_F(LibraryTest, BlobsAndCounters) {
  int h = Open();
  int a = 0, b = 0;
  ASSERT_EQ(0, L().pfNewBlob(h, &a, 5, "hello"));
  ASSERT_EQ(0, L().pfNewBlob(h, &b, 0, nullptr));
  EXPECT_EQ(1, a);
  EXPECT_EQ(2, b);
  ASSERT_EQ(0, L().pfDelBlob(h, b));
  int c = 0;
  ASSERT_EQ(0, L().pfNewBlob(h, &c, 1, "x"));
  EXPECT_EQ(3, c);  // never reused
  // Zero, a negative number, a deleted blob and one never made all give QESDB_NOT_FOUND, and each
  // find leaves data null.
  for (int bad : {0, -1, b, 99}) {
    int length = 0;
    void* data = nullptr;
    EXPECT_EQ(QESDB_NOT_FOUND, L().pfFindBlob(h, bad, &length, &data)) << bad;
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(QESDB_NOT_FOUND, L().pfDelBlob(h, bad)) << bad;
  }
  int id = 0;
  // Each counter name keeps its own sequence: "munkalap" runs 1, 2, 3 while "masik" still starts
  // at 1.
  for (int want = 1; want <= 3; ++want) {
    ASSERT_EQ(0, L().pfGetNextId(h, "munkalap", &id));
    EXPECT_EQ(want, id);
  }
  ASSERT_EQ(0, L().pfGetNextId(h, "masik", &id));
  EXPECT_EQ(1, id);
}

TEST_F(LibraryTest, DataItems) {
  int h = Open();
  int value = 42;
  // The item is keyed by 7, the tablespace and the letter 'a', and it holds the 4-byte value
  // followed by the 4-byte -5, which makes 8 bytes.
  ASSERT_EQ(0, L().pfWriteData(h, 7, &value, -5, kTestDb, 'a'));
  int length = 0;
  void* data = nullptr;
  ASSERT_EQ(0, L().pfFindData(h, &length, &data, 7, 12345, kTestDb, 'a'));
  ASSERT_EQ(8, length);
  // Both integers are stored little-endian, and -5 in two's complement is FB FF FF FF.
  const unsigned char expected[8] = {42, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(expected, data, 8));
  L().pfFreePtr(data);
  data = nullptr;
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfFindData(h, &length, &data, 7, 0, kTestDb, 'b'));
  EXPECT_EQ(nullptr, data);
  // A dbid of 55 names no open tablespace, so the write is refused with QESDB_BAD_DATABASE instead
  // of making a new item.
  EXPECT_EQ(QESDB_BAD_DATABASE, L().pfWriteData(h, 7, &value, 0, 55, 'a'));
}

// Locks live in TEST.lck beside the service, so two handlers in one process see each other's
// locks, and a child process's lock is seen too.
TEST_F(LibraryTest, RecordLocksHoldAcrossHandlersAndDieWithTheirProcess) {
  int h = Open();
  int other = Open();
  ASSERT_EQ(0, L().pfLockRecord(h, kTestDb, kItemTable, 3));
  EXPECT_TRUE(std::ifstream(dir_.Path() + "/TEST.lck").good());  // beside the service
  // Locking again a record the same handler already holds succeeds, while any other handler gets
  // QESDB_DUPLICATE.
  EXPECT_EQ(0, L().pfLockRecord(h, kTestDb, kItemTable, 3));     // the owner again
  EXPECT_EQ(QESDB_DUPLICATE, L().pfLockRecord(other, kTestDb, kItemTable, 3));
  char who[32] = {0};
  ASSERT_EQ(0, L().pfWhoMadeLock(other, kTestDb, kItemTable, 3, who));
  EXPECT_STREQ("TESZT", who);
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfWhoMadeLock(other, kTestDb, kItemTable, 4, who));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfUnlockRecord(other, kTestDb, kItemTable, 4));
  ASSERT_EQ(0, L().pfLockRecord(other, kTestDb, kItemTable, 1));

  int size = -1;
  void* entries = nullptr;
  // Each entry is QESDB_RECLOCK_ENTRY_SIZE bytes: the record number is the 4 bytes at offset 8,
  // and the user name is NUL-terminated text from offset 12.
  ASSERT_EQ(0, L().pfGetLockList(h, &size, &entries));
  ASSERT_EQ(2 * QESDB_RECLOCK_ENTRY_SIZE, size);
  const unsigned char* e = static_cast<const unsigned char*>(entries);
  int32_t record;
  std::memcpy(&record, e + 8, 4);
  // Record 1 was locked after record 3 but is listed first, so the list is sorted and not kept in
  // lock order.
  EXPECT_EQ(1, record);  // in (dbid, table, record) order
  std::memcpy(&record, e + QESDB_RECLOCK_ENTRY_SIZE + 8, 4);
  EXPECT_EQ(3, record);
  EXPECT_STREQ("TESZT", reinterpret_cast<const char*>(e + 12));
  L().pfFreePtr(entries);

  ASSERT_EQ(0, L().pfUnlockRecord(h, kTestDb, kItemTable, 3));
  ASSERT_EQ(0, L().pfUnlockRecord(other, kTestDb, kItemTable, 1));
  entries = nullptr;
  ASSERT_EQ(0, L().pfGetLockList(h, &size, &entries));
  // With no locks left, the list is empty: size 0 and no block to free.
  EXPECT_EQ(0, size);
  EXPECT_EQ(nullptr, entries);

  // A lock of a process that has gone is void; a rollback does not drop one.
  {
    // While the child lives, its lock on record 2 holds against h. Once Kill ends the child, the
    // same lock no longer blocks h.
    Child locker([this] {
      int c = Open();
      return L().pfLockRecord(c, kTestDb, kItemTable, 2) == 0;
    });
    ASSERT_TRUE(locker.Ready());
    EXPECT_EQ(QESDB_DUPLICATE, L().pfLockRecord(h, kTestDb, kItemTable, 2));
    locker.Kill();
  }
  EXPECT_EQ(0, L().pfLockRecord(h, kTestDb, kItemTable, 2));
  ASSERT_EQ(0, L().pfBeginTransaction(h, "t", 0, 0));
  ASSERT_EQ(0, L().pfLockRecord(h, kTestDb, kItemTable, 5));
  ASSERT_EQ(0, L().pfEndTransaction(h, false));
  EXPECT_EQ(QESDB_DUPLICATE, L().pfLockRecord(other, kTestDb, kItemTable, 5));

  // Whole tables: 9-byte entries, all or none.
  unsigned char request[2 * QESDB_LOCKREQUEST_ENTRY_SIZE] = {0};
  uint32_t dbid = kTestDb, table = kEmptyTable;
  std::memcpy(request, &dbid, 4);
  std::memcpy(request + 4, &table, 4);
  request[8] = 'w';
  // The second entry names a table that does not exist. The whole request fails, and the first
  // entry's table stays unlocked, because h can lock it just after.
  table = 10007;  // no such table
  std::memcpy(request + 9, &dbid, 4);
  std::memcpy(request + 13, &table, 4);
  EXPECT_EQ(QESDB_BAD_TABLE, L().pfLockRecords(other, sizeof(request), request));
  EXPECT_EQ(0, L().pfLockRecords(h, QESDB_LOCKREQUEST_ENTRY_SIZE, request));
  EXPECT_EQ(QESDB_DUPLICATE, L().pfLockRecords(other, QESDB_LOCKREQUEST_ENTRY_SIZE, request));
  // A length of 5 is not a whole number of entries, so it is refused with QESDB_BAD_RECORD_SIZE.
  EXPECT_EQ(QESDB_BAD_RECORD_SIZE, L().pfLockRecords(h, 5, request));
}

TEST_F(LibraryTest, BookmarksAndCursors) {
  int h = Open();
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
  std::string key = Key(2);
  void* p = &key[0];
  ASSERT_EQ(0, L().pfFindRec(h, kTestDb, kItemTable, ItemSize(), &p));
  int mark = 0;
  // The bookmark takes the handler's current record, which is 2, found by id just before.
  ASSERT_EQ(0, L().pfBookmarkCreate(h, kTestDb, kItemTable, &mark));
  void* rec = nullptr;
  ASSERT_EQ(0, L().pfLastRec(h, kTestDb, kItemTable, ItemSize(), &rec));
  L().pfFreePtr(rec);
  ASSERT_EQ(0, L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_GOTO));
  EXPECT_EQ(2, Current(h));
  rec = nullptr;
  ASSERT_EQ(0, L().pfNextRec(h, kTestDb, kItemTable, ItemSize(), &rec));  // 3
  L().pfFreePtr(rec);
  // SET moves the bookmark to the current record, 3, which pfNextRec reached. Deleting that record
  // leaves the bookmark pointing at nothing.
  ASSERT_EQ(0, L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_SET));
  std::string del = Key(3);
  p = &del[0];
  ASSERT_EQ(0, L().pfDelRec(h, kTestDb, kItemTable, ItemSize(), &p));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_GOTO));
  EXPECT_EQ(0, L().pfBookmarkDrop(h, mark));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfBookmarkOperation(h, mark, QESDB_BOOKMARK_GOTO));

  int cursor = 0;
  // Record 3 was deleted above, so the cursor over QTY walks only four records.
  ASSERT_EQ(0, L().pfCursorCreate(h, kTestDb, kItemTable, kQty, &cursor));  // QTY: 2 5 1 4
  std::string buffer(ItemSize(), '\0');
  struct Step {
    int op;
    int id;
  } steps[] = {{QESDB_CURSOR_FIRST, 2}, {QESDB_CURSOR_NEXT, 5},
               {QESDB_CURSOR_NEXT, 1},  {QESDB_CURSOR_REREAD, 1},
               {QESDB_CURSOR_LAST, 4},  {QESDB_CURSOR_PREV, 1},
               {QESDB_CURSOR_FIRST, 2}, {QESDB_CURSOR_PREV, -QESDB_NOT_FOUND}};
  for (const Step& s : steps) {
    int code = L().pfCursorOperation(h, cursor, s.op, ItemSize(), &buffer[0]);
    EXPECT_EQ(s.id, code == 0 ? ItemId(buffer.data()) : -code) << s.op;
  }
  // A 3-byte buffer cannot hold a record, so the cursor refuses it before any move.
  EXPECT_EQ(QESDB_BAD_RECORD_SIZE, L().pfCursorOperation(h, cursor, 0, 3, &buffer[0]));
  // kNote gives no cursor (QESDB_BAD_KEY). The cursor created above is still live, so it can be
  // dropped.
  EXPECT_EQ(QESDB_BAD_KEY, L().pfCursorCreate(h, kTestDb, kItemTable, kNote, &cursor));
  EXPECT_EQ(0, L().pfCursorDrop(h, cursor));
}

TEST_F(LibraryTest, BlobStreams) {
  int h = Open();
  std::string content(10000, '\0');
  // Multiplying i by 7 and wrapping into a char gives bytes that keep varying, so a chunk returned
  // at the wrong offset would break the comparison.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  int blob = 0;
  ASSERT_EQ(0, L().pfNewBlob(h, &blob, static_cast<int>(content.size()), content.data()));
  ASSERT_EQ(0, L().pfCreateBlobStream(h, 1, blob));
  std::string read;
  int length = 0;
  void* data = nullptr;
  int code;
  // Reads hand out chunks of at most 4096 bytes until QESDB_NO_MORE_DATA, so the 10000 bytes take
  // at least three reads.
  while ((code = L().pfReadBlobStream(h, 1, &length, &data)) == 0) {
    EXPECT_LE(length, 4096);
    read.append(static_cast<char*>(data), length);
    L().pfFreePtr(data);
    data = nullptr;
  }
  EXPECT_EQ(QESDB_NO_MORE_DATA, code);
  EXPECT_EQ(content, read);
  // After this call the next read starts at offset 9990 and returns only the last 10 bytes, even
  // though 100 was passed.
  ASSERT_EQ(0, L().pfWriteBlobStream(h, 1, 9990, 100));
  ASSERT_EQ(0, L().pfReadBlobStream(h, 1, &length, &data));
  EXPECT_EQ(content.substr(9990), std::string(static_cast<char*>(data), length));
  L().pfFreePtr(data);
  // Closing with true deletes the blob itself. The stream is gone as well, so destroying stream 1
  // afterwards is QESDB_NOT_FOUND.
  ASSERT_EQ(0, L().pfCloseBlobStream(h, 1, true));
  data = nullptr;
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfFindBlob(h, blob, &length, &data));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfCreateBlobStream(h, 2, blob));
  EXPECT_EQ(QESDB_NOT_FOUND, L().pfDestroyBlobStream(h, 1));
}

TEST_F(LibraryTest, TheBuiltInExtensionPackage) {
  int h = Open();
  EXPECT_EQ(QESDB_NO_SUCH_TASK, L().pfOpenExtPackage(h, "NINCS"));
  // The package is opened as "qeutil" and called as "QEUTIL", so package names match whatever
  // their case.
  ASSERT_EQ(0, L().pfOpenExtPackage(h, "qeutil"));
  void* reply = nullptr;
  // length carries the input size in and the reply size out. Here 5 bytes of "hello" are echoed
  // back.
  int length = 5;
  ASSERT_EQ(0, L().pfCallExtFnc(h, "QEUTIL", "ECHO", "hello", &reply, &length));
  EXPECT_EQ("hello", std::string(static_cast<char*>(reply), length));
  L().pfFreePtr(reply);
  reply = nullptr;
  length = 0;
  ASSERT_EQ(0, L().pfCallExtFnc(h, "QEUTIL", "ECHO", nullptr, &reply, &length));
  EXPECT_EQ(0, length);
  EXPECT_EQ(nullptr, reply);
  length = 0;
  // A function's own code, here 50000, is returned as is, together with a reply block of two
  // NUL-terminated strings, 14 bytes in all.
  EXPECT_EQ(50000, L().pfCallExtFnc(h, "QEUTIL", "FAIL", nullptr, &reply, &length));
  ASSERT_NE(nullptr, reply);  // the reply comes with any code
  EXPECT_EQ(std::string("failed\0detail\0", 14), std::string(static_cast<char*>(reply), length));
  L().pfFreePtr(reply);
  reply = nullptr;
  length = 0;
  EXPECT_EQ(QESDB_NO_SUCH_TASK, L().pfCallExtFnc(h, "QEUTIL", "NOPE", nullptr, &reply, &length));
  EXPECT_EQ(nullptr, reply);
  length = 3;  // input given without a block
  EXPECT_EQ(QESDB_BAD_POINTER, L().pfCallExtFnc(h, "QEUTIL", "ECHO", nullptr, &reply, &length));
  ASSERT_EQ(0, L().pfCloseExtPackage(h, "QEUTIL"));
  length = 0;
  EXPECT_EQ(QESDB_NO_SUCH_TASK, L().pfCallExtFnc(h, "QEUTIL", "ECHO", nullptr, &reply, &length));
}

TEST_F(LibraryTest, AdministrationOnAConnectedHandler) {
  int admin = NewHandler();
  // The handler connects to a directory without logging in. A missing directory is refused with
  // QESDB_NO_DIRECTORY.
  EXPECT_EQ(QESDB_NO_DIRECTORY, L().pfConnect(admin, (dir_.Path() + "/nincs").c_str()));
  ASSERT_EQ(0, L().pfConnect(admin, dir_.Path().c_str()));
  ASSERT_EQ(0, L().pfCreateDatabase(admin, "MASIK", "uj", "titok"));
  EXPECT_EQ(QESDB_DUPLICATE, L().pfCreateDatabase(admin, "MASIK", "uj", "titok"));
  char* names = nullptr;
  int unused = -1, count = 0;
  // Service names come as one NUL-separated block in sorted order, MASIK before TEST.
  ASSERT_EQ(0, L().pfGetServiceNames(admin, &names, &unused, &count));
  ASSERT_EQ(2, count);
  EXPECT_EQ(0, unused);
  EXPECT_EQ(std::string("MASIK\0TEST\0", 11), std::string(names, 11));
  L().pfFreePtr(names);
  // The new service's user was stored upper-cased.
  int code;
  Login(&code, "UJ", "TITOK", "MASIK");
  EXPECT_EQ(0, code);
  // Writes need a user.
  EXPECT_EQ(QESDB_NOT_PERMITTED, L().pfCreateTablespace(admin, "X"));
  // A wrong password is refused with QESDB_NOT_PERMITTED. The right one typed in lower case,
  // "teszt"/"jelszo", is accepted.
  EXPECT_EQ(QESDB_NOT_PERMITTED, L().pfRestoreTimestamps(admin, "TEST", "TESZT", "ROSSZ"));
  EXPECT_EQ(0, L().pfRestoreTimestamps(admin, "TEST", "teszt", "jelszo"));

  void* block = nullptr;
  int length = 0;
  // Layout as read here: a 4-byte count, the first tablespace name from offset 4, its image size
  // at offset 264, and the image bytes from offset 268.
  ASSERT_EQ(0, L().pfGetAllBinaryDescriptor(admin, "TEST", &block, &length));
  uint32_t databases;
  std::memcpy(&databases, block, 4);
  EXPECT_EQ(2u, databases);  // TESTDB and SYSDB, by dbid
  EXPECT_STREQ("TESTDB", static_cast<char*>(block) + 4);
  uint32_t imageSize;
  std::memcpy(&imageSize, static_cast<char*>(block) + 264, 4);
  EXPECT_EQ(TestImage(), std::string(static_cast<char*>(block) + 268, imageSize));
  L().pfFreePtr(block);
  unsigned int records = 0, bytes = 0, changed = 0;
  ASSERT_EQ(0, L().pfGetV3FileInfo(admin, "TEST", "ITEM", &records, &bytes, &changed));
  EXPECT_EQ(5u, records);
  // bytes is the record count times the fixed record size: 5 × ItemSize().
  EXPECT_EQ(5u * ItemSize(), bytes);
  EXPECT_GT(changed, 0u);
  // An unknown table gives QESDB_READ_ERROR, while an unknown service gives QESDB_NO_SUCH_SERVICE.
  EXPECT_EQ(QESDB_READ_ERROR,
            L().pfGetV3FileInfo(admin, "TEST", "NINCS", &records, &bytes, &changed));
  EXPECT_EQ(QESDB_NO_SUCH_SERVICE,
            L().pfGetV3FileInfo(admin, "NINCS", "ITEM", &records, &bytes, &changed));
}

TEST_F(LibraryTest, TablespacesArchivesAndReindex) {
  int h = Open();
  {
    std::ofstream out(dir_.Path() + "/UJDB.dbd", std::ios::binary);
    std::string image = TestImage();
    out.write(image.data(), image.size());
  }
  ASSERT_EQ(0, L().pfCreateTablespace(h, "UJDB"));
  EXPECT_EQ(QESDB_DUPLICATE, L().pfCreateTablespace(h, "UJDB"));
  // A tablespace needs its .dbd image beside the service. Without the file, the call is
  // QESDB_READ_ERROR.
  EXPECT_EQ(QESDB_READ_ERROR, L().pfCreateTablespace(h, "NINCS"));
  EXPECT_EQ(0, L().pfOpenDbExA(h, 0, "ujdb", 0));
  EXPECT_EQ(QESDB_NOT_PERMITTED, L().pfDropDatabase(h, "SYSDB"));
  EXPECT_EQ(QESDB_NO_SUCH_DATABASE, L().pfDropDatabase(h, "NINCS"));
  EXPECT_EQ(0, L().pfDropDatabase(h, "UJDB"));

  // The archive is taken before record 8 is added, so restoring it later drops that record.
  ASSERT_EQ(0, L().pfArchiveDb(h));
  std::string rec = Key(8);
  void* p = &rec[0];
  ASSERT_EQ(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p));
  ASSERT_EQ(0, L().pfReindex(h, kItemTable));
  ASSERT_EQ(0, L().pfReindexAll(h));
  EXPECT_EQ(QESDB_BAD_TABLE, L().pfReindex(h, 10100));
  EXPECT_EQ((std::vector<int>{8, 1, 2, 5, 3, 4}),
            Walk(h, kName, true));  // an empty name sorts first
  // After a restore the tablespace must be opened again before the walk.
  ASSERT_EQ(0, L().pfRestoreArchive(h, "TEST"));
  EXPECT_EQ(0, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), AllIds(h));
}

TEST_F(LibraryTest, ATablespaceMadeByAnotherHandlerAfterTheLoginOpens) {
  int h = Open();
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), Walk(h, kId, true));
  for (const char* name : {"UJDB", "MASIK"}) {
    std::ofstream out(dir_.Path() + "/" + name + ".dbd", std::ios::binary);
    std::string image = TestImage();
    out.write(image.data(), image.size());
  }
  int other = Open();
  ASSERT_EQ(0, L().pfCreateTablespace(other, "UJDB"));
  ASSERT_EQ(0, L().pfCreateTablespace(other, "MASIK"));
  ASSERT_EQ(0, L().pfOpenDbExA(other, 0, "UJDB", 0));
  std::string rec = Key(8);
  void* p = &rec[0];
  // UJDB is the first tablespace the other handler made, so it takes the dbid right after SYSDB,
  // and MASIK takes the one after that.
  const int ujdb = QESDB_SYSDB_ID + 1;
  ASSERT_EQ(0, L().pfNewRec(other, ujdb, kItemTable, ItemSize(), &p));

  EXPECT_EQ(0, L().pfOpenDbExA(h, 0, "ujdb", 0));
  // A tablespace can be opened by dbid alone, with an empty name.
  EXPECT_EQ(0, L().pfOpenDbExA(h, ujdb + 1, "", 0));
  EXPECT_EQ(QESDB_NO_SUCH_DATABASE, L().pfOpenDbExA(h, 0, "NINCS", 0));
  int count = 0;
  EXPECT_EQ(0, L().pfGetCount(h, ujdb, kItemTable, &count));
  EXPECT_EQ(1, count);
  // What the handler held on the tablespaces it knew stays.
  EXPECT_EQ(QESDB_ALREADY_OPEN, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0));
  // The current record left by the earlier walk, 5, survives opening the new tablespaces.
  EXPECT_EQ(5, Current(h));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), Walk(h, kId, true));
}

TEST_F(LibraryTest, AVariantLackingAnEntryLeavesItsMemberNull) {
  FunctionLoader variant(false);
  HMODULE module = LoadLibraryA("qesdbcli_noreindexall.dll");
  ASSERT_NE(nullptr, module);
  variant.Bind(module);
  // A module without that export leaves the member null, while the other entries still bind.
  EXPECT_EQ(nullptr, variant.pfReindexAll);
  EXPECT_NE(nullptr, variant.pfReindex);
  EXPECT_NE(nullptr, variant.pfFreePtr);
  // Entries no client class calls are not exported at all.
  EXPECT_EQ(nullptr, variant.pfStepToRelative);
  EXPECT_EQ(nullptr, L().pfSqlOperation);
  EXPECT_NE(nullptr, L().pfReindexAll);
}

TEST_F(LibraryTest, TheSecondCatalogueLayoutServesLogins) {
  ServiceDir other;
  ASSERT_EQ("", MakeService(other.Path(), StandardItems(), qesdb::CatalogLayout::kSecond));
  int h = NewHandler();
  DbUserInfo info = TestUserInfo(WorkDir::kServer, "TEST", "TESZT", "JELSZO");
  ASSERT_EQ(0, L().pfInitUserEx(h, &info));
  ASSERT_EQ(0, L().pfOpenDbExA(h, QESDB_SYSDB_ID, "SYSDB", 0));
  // "fields" of the second layout is keyed by the tablespace name.
  void* image = nullptr;
  int length = 0;
  ASSERT_EQ(0, L().pfGetDbDescription(h, QESDB_SYSDB_ID, &image, &length));
  DbStruct sys;
  sys.Parse(image, length);
  L().pfFreePtr(image);
  int fieldsId = sys.GetTableId("FIELDS");
  // The catalogue's own tables have ids of 10000 and above.
  ASSERT_GE(fieldsId, 10000);
  EXPECT_GE(sys.GetFieldId("FIELDS", "TSPNAME"), 0);
  int count = 0;
  ASSERT_EQ(0, L().pfGetCount(h, QESDB_SYSDB_ID, fieldsId, &count));
  EXPECT_EQ(1, count);  // the one field with SQL information
}

TEST_F(LibraryTest, ACorruptServiceFileIsRefused) {
  {
    std::ofstream out(dir_.Path() + "/ROSSZ.db", std::ios::binary);
    // 8192 bytes of 'x' are not an SQLite file, so the login reports QESDB_DATABASE_DAMAGED.
    out << std::string(8192, 'x');
  }
  int code;
  Login(&code, "TESZT", "JELSZO", "ROSSZ");
  EXPECT_EQ(QESDB_DATABASE_DAMAGED, code);
}

TEST_F(LibraryTest, FileInformationTellsTheTablesOfOneNameApart) {
  {
    std::unique_ptr<qesdb::ServiceAdmin> admin;
    std::string error;
    ASSERT_EQ(0, qesdb::ServiceAdmin::Open(dir_ / "TEST.db", &admin, &error)) << error;
    const int version[4] = {1, 0, 0, 0};
    // The second tablespace also holds an ITEM table, with two records against TESTDB's five, so
    // the counts show which table a name reached.
    ASSERT_EQ(0, admin->AddTablespace("UJDB", 0, TestImage(), version, {})) << admin->ErrorText();
    for (int id : {1, 2})
      ASSERT_EQ(0, admin->InsertImage("UJDB", "ITEM", Key(id))) << admin->ErrorText();
  }
  int admin = NewHandler();
  ASSERT_EQ(0, L().pfConnect(admin, dir_.Path().c_str()));
  struct Case {
    const char* file;
    int code;
    unsigned records;
  } cases[] = {{"TESTDB.ITEM", 0, 5},
               {"UJDB.ITEM", 0, 2},
               {"ujdb.item", 0, 2},
               {"UJDB.EMPTY", 0, 0},
               {"ITEM", QESDB_READ_ERROR, 0},
               {"UJDB.NINCS", QESDB_READ_ERROR, 0},
               {"NINCS.ITEM", QESDB_READ_ERROR, 0}};
  for (const Case& c : cases) {
    // records and bytes start at 99, so the zero expected for UJDB.EMPTY proves the call wrote
    // them.
    unsigned int records = 99, bytes = 99, changed = 0;
    ASSERT_EQ(c.code, L().pfGetV3FileInfo(admin, "TEST", c.file, &records, &bytes, &changed))
        << c.file;
    if (c.code) continue;
    EXPECT_EQ(c.records, records) << c.file;
    EXPECT_EQ(c.records * ItemSize(), bytes) << c.file;
  }
}
