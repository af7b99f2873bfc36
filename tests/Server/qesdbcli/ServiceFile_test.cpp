// What a service file may hold: the engine's own tables and indexes only. A
// trigger or a view, under whatever type, makes it no service (it could
// change what a run writes or reads), so do a table or index the engine did
// not make as it stands, and a stored record of the wrong length is refused,
// never padded and written back.

#include <sqlite3.h>

#include <cstring>
#include <fstream>

#include "tests/Server/qesdbcli/LibraryFixture.h"

using namespace qesdbtest;

namespace {

class ServiceFileTest : public LibraryTest {
 protected:
  // Runs SQL on the test service behind the engine's back.
  void Plant(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((dir_ / "TEST.db").c_str(), &db));
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(SQLITE_OK, rc) << text;
  }

  // One value the test service holds, as text; read past a schema that
  // SQLite itself finds malformed.
  std::string Query(const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open((dir_ / "TEST.db").c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(s, 0);
        value = text ? reinterpret_cast<const char*>(text) : "";
      }
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return value;
  }
};

}  // namespace

TEST_F(ServiceFileTest, AServiceWithATriggerOrAViewIsRefusedBeforeAnythingRuns) {
  const char* planted[] = {
      "CREATE TRIGGER planted AFTER INSERT ON rec_1_0 BEGIN INSERT INTO qe_param VALUES('planted', "
      "'x'); END",
      "CREATE TRIGGER planted BEFORE UPDATE ON qe_counter BEGIN INSERT INTO qe_param "
      "VALUES('planted', 'x'); END",
      "CREATE VIEW planted AS SELECT * FROM qe_param",
  };
  for (const char* sql : planted) {
    Plant(sql);
    int code;
    int h = Login(&code);
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, code) << sql;
    std::string rec = ItemImage({9, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
    void* p = &rec[0];
    L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p);
    int id = 0;
    L().pfGetNextId(h, "szamla", &id);

    std::unique_ptr<qesdb::ServiceAdmin> admin;
    std::string error;
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, qesdb::ServiceAdmin::Open(dir_ / "TEST.db", &admin, &error))
        << sql;
    EXPECT_NE(std::string::npos, error.find("planted")) << error;
    EXPECT_EQ("0", Query("SELECT count(*) FROM qe_param WHERE name = 'planted'")) << sql;
    EXPECT_EQ("5", Query("SELECT count(*) FROM rec_1_0")) << sql;
    Plant(std::string("DROP ") + (sql[7] == 'V' ? "VIEW" : "TRIGGER") + " planted");
  }
}

// SQLite builds each schema row from its text and never reads its type, so
// a trigger filed under another type is a trigger all the same.
TEST_F(ServiceFileTest, ASchemaRowIsJudgedByWhatItsTextMakes) {
  const std::string trigger =
      "CREATE TRIGGER planted AFTER INSERT ON rec_1_0 BEGIN INSERT INTO qe_param "
      "VALUES(''planted'', ''x''); DELETE FROM rec_1_0; END";
  const struct {
    const char* type;
    std::string sql;
  } planted[] = {
      {"TRIGGER", trigger},
      {"Trigger", trigger},
      {"table", trigger},
      {"index", "CREATE -- an index?\n TRIGGER" + trigger.substr(14)},
      {"VIEW", "CREATE VIEW planted AS SELECT * FROM qe_param"},
      {"table", "CREATE VIEW planted AS SELECT * FROM qe_param"},
      {"table", "CREATE VIRTUAL TABLE planted USING fts5(a)"},
      {"table",
       "CREATE TEMP TRIGGER planted AFTER INSERT ON rec_1_0 BEGIN DELETE FROM rec_1_0; "
       "END"},
  };
  for (const auto& row : planted) {
    const std::string what = std::string(row.type) + ": " + row.sql;
    Plant(
        "PRAGMA writable_schema=ON; INSERT INTO sqlite_master(type, name, tbl_name, rootpage, sql) "
        "VALUES('" +
        std::string(row.type) + "', 'planted', 'rec_1_0', 0, '" + row.sql + "')");
    const std::string file = TempDir::Read(dir_ / "TEST.db");
    int code;
    int h = Login(&code);
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, code) << what;
    std::string rec = ItemImage({9, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
    void* p = &rec[0];
    EXPECT_NE(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p)) << what;

    std::unique_ptr<qesdb::ServiceAdmin> admin;
    std::string error;
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, qesdb::ServiceAdmin::Open(dir_ / "TEST.db", &admin, &error))
        << what;
    EXPECT_NE(std::string::npos, error.find("planted")) << error;
    EXPECT_EQ(file, TempDir::Read(dir_ / "TEST.db")) << what;
    EXPECT_EQ("0", Query("SELECT count(*) FROM qe_param WHERE name = 'planted'")) << what;
    EXPECT_EQ("5", Query("SELECT count(*) FROM rec_1_0")) << what;
    Plant("PRAGMA writable_schema=ON; DELETE FROM sqlite_master WHERE name = 'planted'");
  }
}

// The engine relies on what it made: a unique index refuses a duplicate,
// id is the record number. A table or index that differs from the engine's
// (or one it never makes, or one missing) is refused before anything runs;
// one that differs only in its blanks is the engine's.
TEST_F(ServiceFileTest, TablesAndIndexesThatAreNotTheEnginesAreRefused) {
  const std::string items = Query("SELECT sql FROM sqlite_schema WHERE name = 'rec_1_0'");
  const std::string indexes = Query(
      "SELECT group_concat(sql, ';') FROM sqlite_schema WHERE tbl_name = 'rec_1_0' AND type = "
      "'index' AND sql IS NOT NULL");
  // The record table of ITEM made anew with from replaced by to, rows and
  // indexes as they were.
  auto redefined = [&](const std::string& from, const std::string& to) {
    std::string table = items;
    size_t at = table.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) table.replace(at, from.size(), to);
    return "ALTER TABLE rec_1_0 RENAME TO old_items;" + table +
           ";INSERT INTO rec_1_0 SELECT * FROM old_items; DROP TABLE old_items;" + indexes;
  };
  const struct {
    std::string sql;
    bool accepted;
  } planted[] = {
      {"DROP INDEX rec_1_0_k0; CREATE INDEX rec_1_0_k0 ON rec_1_0(k0)", false},
      {"DROP INDEX rec_1_0_k0", false},
      {redefined("k0 BLOB NOT NULL", "k0 BLOB NOT NULL UNIQUE ON CONFLICT REPLACE"), false},
      {redefined("k0 BLOB NOT NULL", "k0 BLOB NOT NULL UNIQUE ON CONFLICT IGNORE"), false},
      {redefined("id INTEGER PRIMARY KEY AUTOINCREMENT", "id INT PRIMARY KEY"), false},
      {redefined("rec BLOB NOT NULL", "rec BLOB NOT NULL ON CONFLICT IGNORE"), false},
      {"CREATE TABLE mine(a UNIQUE); INSERT INTO mine VALUES(1)", false},
      {"CREATE INDEX mine_rec ON rec_1_0(rec)", false},
      {"ANALYZE", false},
      {"DROP INDEX rec_1_0_k0; CREATE  UNIQUE\nINDEX rec_1_0_k0   ON rec_1_0(k0)", true},
  };
  for (const auto& row : planted) {
    Remake();
    Plant(row.sql);
    const std::string file = TempDir::Read(dir_ / "TEST.db");
    int code;
    int h = Login(&code);
    if (row.accepted) {
      EXPECT_EQ(0, code) << row.sql;
      continue;
    }
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, code) << row.sql;
    std::string rec = ItemImage({1, "dup", 1, 1, 1.0, 1.0f, 'A', ""});
    void* p = &rec[0];
    EXPECT_NE(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p)) << row.sql;

    std::unique_ptr<qesdb::ServiceAdmin> admin;
    std::string error;
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, qesdb::ServiceAdmin::Open(dir_ / "TEST.db", &admin, &error))
        << row.sql;
    EXPECT_NE(std::string::npos, error.find("refused")) << error;
    EXPECT_EQ(file, TempDir::Read(dir_ / "TEST.db")) << row.sql;
    EXPECT_EQ("5", Query("SELECT count(*) FROM rec_1_0")) << row.sql;
  }
}

TEST_F(ServiceFileTest, AStoredRecordOfTheWrongLengthIsRefusedAndLeftAsItIs) {
  Plant("UPDATE rec_1_0 SET rec = substr(rec, 1, 10) WHERE id = 3");
  const std::string stored = Query("SELECT hex(rec) FROM rec_1_0 WHERE id = 3");
  int h = Open();
  std::string key = ItemImage({3, "\xC1RPA", 5, 1, 0.0, 1.0f, 'A', ""});
  auto inPlace = [&](PfFindRec entry) {
    std::string image = key;
    void* p = &image[0];
    return entry(h, kTestDb, kItemTable, ItemSize(), &p);
  };
  ASSERT_EQ(0, L().pfDefineKey(h, kTestDb, kItemTable, kId));
  EXPECT_EQ(QESDB_STRUCTURE_DAMAGED, inPlace(L().pfFindRec));
  EXPECT_EQ(QESDB_STRUCTURE_DAMAGED, inPlace(L().pfModRec));
  EXPECT_EQ(QESDB_STRUCTURE_DAMAGED, inPlace(L().pfDelRec));
  std::vector<int> walked;
  void* rec = nullptr;
  int code = L().pfFirstRec(h, kTestDb, kItemTable, ItemSize(), &rec);
  while (code == 0) {
    walked.push_back(ItemId(rec));
    L().pfFreePtr(rec);
    rec = nullptr;
    code = L().pfNextRec(h, kTestDb, kItemTable, ItemSize(), &rec);
  }
  EXPECT_EQ(QESDB_STRUCTURE_DAMAGED, code);
  EXPECT_EQ((std::vector<int>{1, 2}), walked);

  int size = 0;
  void* block = nullptr;
  EXPECT_EQ(QESDB_STRUCTURE_DAMAGED, L().pfGetAllRec(h, kTestDb, kItemTable, &size, &block));
  EXPECT_EQ(nullptr, block);
  size = ItemSize();
  void* k = &key[0];
  EXPECT_EQ(QESDB_STRUCTURE_DAMAGED,
            L().pfFindList(h, &size, &k, &block, kTestDb, kItemTable, kName));
  size = ItemSize();
  EXPECT_EQ(QESDB_STRUCTURE_DAMAGED,
            L().pfFindList(h, &size, &k, &block, kTestDb, kItemTable, kNote));
  for (int field : {kName, kNote}) {
    size = ItemSize();
    EXPECT_EQ(QESDB_STRUCTURE_DAMAGED,
              L().pfFindListOr(h, &size, &k, &block, kTestDb, kItemTable, field));
  }
  int cursor = 0;
  ASSERT_EQ(0, L().pfCursorCreate(h, kTestDb, kItemTable, kUqty, &cursor));  // UQTY: 4 3 1 5 2
  std::string buffer(ItemSize(), '\0');
  ASSERT_EQ(0, L().pfCursorOperation(h, cursor, QESDB_CURSOR_FIRST, ItemSize(), &buffer[0]));
  EXPECT_EQ(QESDB_STRUCTURE_DAMAGED,
            L().pfCursorOperation(h, cursor, QESDB_CURSOR_NEXT, ItemSize(), &buffer[0]));

  std::unique_ptr<qesdb::ServiceAdmin> admin;
  std::string error;
  ASSERT_EQ(0, qesdb::ServiceAdmin::Open(dir_ / "TEST.db", &admin, &error)) << error;
  std::vector<std::string> images;
  EXPECT_EQ(QESDB_STRUCTURE_DAMAGED, admin->ReadAll("TESTDB", "ITEM", &images));
  EXPECT_NE(std::string::npos, admin->ErrorText().find("TESTDB.ITEM")) << admin->ErrorText();
  admin.reset();
  for (int other : handlers_) L().pfFreeDbHandler(other);
  handlers_.clear();
  EXPECT_EQ(stored, Query("SELECT hex(rec) FROM rec_1_0 WHERE id = 3"));
  EXPECT_EQ("5", Query("SELECT count(*) FROM rec_1_0"));
}

// Statements are cached by 16 bits of a dbid: 65537 would be answered from
// dbid 1.
TEST_F(ServiceFileTest, AStoredDatabaseIdOutsideTheSchemaRangeIsRefused) {
  for (const char* dbid : {"65537", "32768", "0", "-1", "4294967297"}) {
    Plant(std::string("INSERT INTO qe_tablespace SELECT ") + dbid +
          ", 'WIDE', image FROM qe_tablespace WHERE dbid = 1");
    int code;
    Login(&code);
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, code) << dbid;
    std::unique_ptr<qesdb::ServiceAdmin> admin;
    std::string error;
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, qesdb::ServiceAdmin::Open(dir_ / "TEST.db", &admin, &error))
        << dbid;
    EXPECT_NE(std::string::npos, error.find(std::string("WIDE")));
    EXPECT_NE(std::string::npos, error.find(std::string(" ") + dbid + ",")) << error;
    Plant("DELETE FROM qe_tablespace WHERE name = 'WIDE'");
  }
}

TEST_F(ServiceFileTest, ATablespaceIsNeverAddedOutsideTheSchemaRange) {
  // The record tables of the copy as the engine makes them: those of dbid 1.
  std::string tables = Query(
      "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_schema WHERE tbl_name GLOB "
      "'rec_1_*' AND sql IS NOT NULL ORDER BY type DESC)");
  for (size_t at; (at = tables.find("rec_1_")) != std::string::npos;)
    tables.replace(at, 6, "rec_32767_");
  Plant("INSERT INTO qe_tablespace SELECT 32767, 'TOP', image FROM qe_tablespace WHERE dbid = 1;" +
        tables +
        ";INSERT INTO rec_32767_0 SELECT * FROM rec_1_0;"
        "INSERT INTO rec_32767_1 SELECT * FROM rec_1_1");
  {
    std::ofstream out(dir_.Path() + "/UJDB.dbd", std::ios::binary);
    std::string image = TestImage();
    out.write(image.data(), image.size());
  }
  int h = Open();
  EXPECT_EQ(QESDB_BAD_DATABASE, L().pfCreateTablespace(h, "UJDB"));
  EXPECT_EQ(QESDB_NO_SUCH_DATABASE, L().pfOpenDbExA(h, 0, "UJDB", 0));

  std::unique_ptr<qesdb::ServiceAdmin> admin;
  std::string error;
  ASSERT_EQ(0, qesdb::ServiceAdmin::Open(dir_ / "TEST.db", &admin, &error)) << error;
  const int version[4] = {1, 0, 0, 0};
  for (int dbid : {32768, 65537, -1}) {
    EXPECT_EQ(QESDB_BAD_DATABASE, admin->AddTablespace("UJDB", dbid, TestImage(), version, {}))
        << dbid;
    EXPECT_NE(std::string::npos, admin->ErrorText().find(std::to_string(dbid)))
        << admin->ErrorText();
  }
  admin.reset();
  EXPECT_EQ("2", Query("SELECT count(*) FROM qe_tablespace WHERE name <> 'TOP'"));
  EXPECT_EQ("0", Query("SELECT count(*) FROM sqlite_schema WHERE name GLOB 'rec_32768_*' OR "
                       "name GLOB 'rec_65537_*'"));
}

// The rollback of a transaction that made a tablespace reads the list back;
// a reading that fails is the rollback's failure, and the handler keeps no
// tablespace it can no longer vouch for. A tablespace is made against the
// list as the file holds it under the write lock, so a dictionary damaged
// there refuses the making at once, with nothing made.
TEST_F(ServiceFileTest, ARollbackThatCannotReadTheTablespacesBackSaysSo) {
  {
    std::ofstream out(dir_.Path() + "/UJDB.dbd", std::ios::binary);
    std::string image = TestImage();
    out.write(image.data(), image.size());
  }
  StatementInterrupt fault;
  int h = Open();
  const std::string image = Query("SELECT hex(image) FROM qe_tablespace WHERE dbid = 1");
  Plant("UPDATE qe_tablespace SET image = x'00' WHERE dbid = 1");
  ASSERT_EQ(0, L().pfBeginTransaction(h, "teszt", 0, 0));
  EXPECT_EQ(QESDB_STRUCTURE_DAMAGED, L().pfCreateTablespace(h, "UJDB"));
  EXPECT_EQ(0, L().pfEndTransaction(h, false));
  Plant("UPDATE qe_tablespace SET image = x'" + image + "' WHERE dbid = 1");

  ASSERT_EQ(0, L().pfBeginTransaction(h, "teszt", 0, 0));
  ASSERT_EQ(0, L().pfCreateTablespace(h, "UJDB"));
  // The reading of the list (in dbid order) after the rollback fails.
  fault.Arm([](sqlite3_stmt* s) {
    const char* sql = sqlite3_sql(s);
    return sql && std::strstr(sql, "FROM qe_tablespace ORDER BY dbid");
  });
  EXPECT_EQ(QESDB_SERVER_ERROR, L().pfEndTransaction(h, false));
  EXPECT_TRUE(fault.Fired());
  int count = 0;
  EXPECT_EQ(QESDB_BAD_DATABASE, L().pfGetCount(h, kTestDb, kItemTable, &count));
  EXPECT_EQ(0, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), AllIds(h));
  EXPECT_EQ(QESDB_NO_SUCH_DATABASE, L().pfOpenDbExA(h, 0, "UJDB", 0));
}

// Another connection files a trigger or replaces the unique index of ITEM's
// id after the handler's open: the handler's next read or write checks the
// schema again and is refused (the transaction rolled back), the trigger
// never fires, no duplicate is stored; once the schema is the engine's
// again, the handler goes on.
TEST_F(ServiceFileTest, ASchemaChangedAfterTheOpenIsCheckedBeforeItIsUsed) {
  // The record the handler adds: a new one for the trigger to fire on, a
  // duplicate for the index to refuse.
  const struct {
    const char* plant;
    const char* undo;
    int id;
  } changes[] = {
      {"CREATE TRIGGER planted AFTER INSERT ON rec_1_0 BEGIN INSERT INTO qe_param "
       "VALUES('planted', 'x'); END",
       "DROP TRIGGER planted", 100},
      {"DROP INDEX rec_1_0_k0; CREATE INDEX rec_1_0_k0 ON rec_1_0(k0)",
       "DROP INDEX rec_1_0_k0; CREATE UNIQUE INDEX rec_1_0_k0 ON rec_1_0(k0)", 1},
  };
  int next = 9;
  for (const auto& change : changes)
    for (bool inTransaction : {false, true}) {
      const std::string what =
          std::string(change.plant) + (inTransaction ? " (in a transaction)" : "");
      int h = Open();
      // The handler has its statements ready, as a run has after its first calls.
      std::string rec = ItemImage({next++, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
      void* p = &rec[0];
      ASSERT_EQ(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p)) << what;
      const std::string count = Query("SELECT count(*) FROM rec_1_0");

      Plant(change.plant);
      if (inTransaction) {
        // Taking the write lock reads the schema already.
        EXPECT_EQ(QESDB_DATABASE_DAMAGED, L().pfBeginTransaction(h, "teszt", 0, 0)) << what;
      }
      std::string dup = ItemImage({change.id, "dup", 1, 1, 1.0, 1.0f, 'A', ""});
      p = &dup[0];
      EXPECT_EQ(QESDB_DATABASE_DAMAGED, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p))
          << what;
      if (inTransaction) {
        EXPECT_NE(0, L().pfEndTransaction(h, true)) << what;
      }
      EXPECT_EQ(count, Query("SELECT count(*) FROM rec_1_0")) << what;
      EXPECT_EQ("0", Query("SELECT count(*) FROM qe_param WHERE name = 'planted'")) << what;
      int rows = 0;
      EXPECT_EQ(QESDB_DATABASE_DAMAGED, L().pfGetCount(h, kTestDb, kItemTable, &rows)) << what;

      Plant(change.undo);
      EXPECT_EQ(0, L().pfGetCount(h, kTestDb, kItemTable, &rows)) << what;
      EXPECT_EQ(std::to_string(rows), count) << what;
    }
}

// A schema that another handler changes as the engine does (a tablespace
// made and dropped) passes the check again: the handler goes on.
TEST_F(ServiceFileTest, ASchemaChangedByAnotherHandlerGoesOn) {
  {
    std::ofstream out(dir_.Path() + "/UJDB.dbd", std::ios::binary);
    std::string image = TestImage();
    out.write(image.data(), image.size());
  }
  int h = Open();
  int other = Open();
  std::string rec = ItemImage({9, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
  void* p = &rec[0];
  ASSERT_EQ(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p));
  ASSERT_EQ(0, L().pfCreateTablespace(other, "UJDB"));
  ASSERT_EQ(0, L().pfBeginTransaction(h, "teszt", 0, 0));
  rec = ItemImage({10, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
  p = &rec[0];
  EXPECT_EQ(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p));
  EXPECT_EQ(0, L().pfEndTransaction(h, true));
  EXPECT_EQ(0, L().pfOpenDbExA(h, 0, "UJDB", 0));
  ASSERT_EQ(0, L().pfDropDatabase(other, "UJDB"));
  rec = ItemImage({11, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
  p = &rec[0];
  EXPECT_EQ(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 9, 10, 11}), AllIds(h));
}

// A journal beside the service or its lock file that names a super-journal
// (the engine never makes one) would make SQLite delete that file at the
// first read. The open is refused and names the journal; the file named,
// the journal and the service stay as they were.
TEST_F(ServiceFileTest, AJournalNamingASuperJournalIsRefusedAndDeletesNothing) {
  TempDir elsewhere;
  const std::string victim = elsewhere.Write("victim", "precious");
  const std::string service = TempDir::Read(dir_ / "TEST.db");
  for (const char* journal : {"TEST.db-journal", "TEST.lck-journal"}) {
    const std::string planted = dir_.Write(journal, JournalNaming(victim));
    int code;
    Login(&code);
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, code) << journal;
    std::unique_ptr<qesdb::ServiceAdmin> admin;
    std::string error;
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, qesdb::ServiceAdmin::Open(dir_ / "TEST.db", &admin, &error))
        << journal;
    EXPECT_NE(std::string::npos, error.find(planted)) << error;
    EXPECT_NE(std::string::npos, error.find("super-journal")) << error;
    EXPECT_EQ("precious", TempDir::Read(victim)) << journal;
    EXPECT_EQ(JournalNaming(victim), TempDir::Read(planted)) << journal;
    EXPECT_EQ(service, TempDir::Read(dir_ / "TEST.db")) << journal;
    ASSERT_EQ(0, ::remove(planted.c_str()));
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), AllIds(Open()));
}

// The lock file is an SQLite file too: it holds its one table as the engine
// makes it, or nothing yet.
TEST_F(ServiceFileTest, ALockFileThatIsNotTheEnginesIsRefused) {
  const char* planted[] = {
      "CREATE TRIGGER planted AFTER INSERT ON locks BEGIN DELETE FROM locks; END",
      "DROP TABLE locks; CREATE TABLE locks(dbid INTEGER, tableid INTEGER, record INTEGER, "
      "computer TEXT, pid INTEGER, handler INTEGER, user TEXT, PRIMARY KEY(dbid, tableid, record) "
      "ON CONFLICT REPLACE)",
      "CREATE TABLE mine(a)",
  };
  for (const char* sql : planted) {
    Remake();
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((dir_ / "TEST.lck").c_str(), &db));
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(SQLITE_OK, rc) << sql;
    const std::string file = TempDir::Read(dir_ / "TEST.lck");
    int code;
    Login(&code);
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, code) << sql;
    std::unique_ptr<qesdb::ServiceAdmin> admin;
    std::string error;
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, qesdb::ServiceAdmin::Open(dir_ / "TEST.db", &admin, &error))
        << sql;
    EXPECT_NE(std::string::npos, error.find("TEST.lck")) << error;
    EXPECT_EQ(file, TempDir::Read(dir_ / "TEST.lck")) << sql;
  }
}

// A restore copies in only what an open accepts: an archive that is refused
// leaves the service as it was. An archive is not written beside a planted
// journal either.
TEST_F(ServiceFileTest, ARestoreRefusesAnArchiveThatAnOpenRefuses) {
  int h = Open();
  ASSERT_EQ(0, L().pfArchiveDb(h));
  const std::string archive = dir_ / "TEST.arc";
  std::string rec = ItemImage({9, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
  void* p = &rec[0];
  ASSERT_EQ(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p));
  const std::string pristine = TempDir::Read(archive);
  TempDir elsewhere;
  const std::string victim = elsewhere.Write("victim", "precious");
  const char* planted[] = {
      "CREATE TRIGGER planted AFTER INSERT ON rec_1_0 BEGIN DELETE FROM rec_1_0; END",
      "DROP INDEX rec_1_0_k0; CREATE INDEX rec_1_0_k0 ON rec_1_0(k0)",
      nullptr,  // a journal naming a super-journal
  };
  for (const char* sql : planted) {
    { std::ofstream(archive, std::ios::binary) << pristine; }
    if (sql) {
      sqlite3* db = nullptr;
      ASSERT_EQ(SQLITE_OK, sqlite3_open(archive.c_str(), &db));
      int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
      sqlite3_close(db);
      ASSERT_EQ(SQLITE_OK, rc) << sql;
    } else {
      dir_.Write("TEST.arc-journal", JournalNaming(victim));
    }
    const std::string what = sql ? sql : "journal";
    EXPECT_EQ(QESDB_DATABASE_DAMAGED, L().pfRestoreArchive(h, "TEST")) << what;
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 9}), AllIds(h)) << what;
    EXPECT_EQ("precious", TempDir::Read(victim)) << what;
    if (!sql) {
      EXPECT_EQ(QESDB_DATABASE_DAMAGED, L().pfArchiveDb(h));
      EXPECT_EQ("precious", TempDir::Read(victim));
    }
    ::remove((dir_ / "TEST.arc-journal").c_str());
  }
  std::ofstream(archive, std::ios::binary) << pristine;
  ASSERT_EQ(0, L().pfRestoreArchive(h, "TEST"));
  EXPECT_EQ(0, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), AllIds(h));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), AllIds(Open()));
}
