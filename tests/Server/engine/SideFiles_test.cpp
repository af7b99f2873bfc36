// The side files SQLite trusts at the first read: a link or a journal that
// names a super-journal is refused before the open, and the file system the
// engine opens its connections through deletes nothing but a database's own
// journal and log, even for a journal planted after that check.

#include "Server/engine/SideFiles.h"

#include "Server/engine/FileLayer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "qesdbcli.h"
#include "tests/Server/engine/ServiceFixture.h"

namespace {

using qesdbtest::JournalNaming;

TEST(SideFilesTest, AJournalNamingASuperJournalOrALinkIsRefused) {
  TempDir dir;
  const std::string db = dir.Write("x.db", "not read");
  const std::string victim = dir.Write("victim", "precious");
  std::string text;
  EXPECT_EQ(0, qesdb::CheckSideFiles(db, &text));
  // A journal that is not hot, or names no super-journal, is SQLite's to
  // play back.
  for (const std::string& journal :
       {std::string("\0", 1) + JournalNaming(victim).substr(1), std::string("x plain pages")}) {
    dir.Write("x.db-journal", journal);
    EXPECT_EQ(0, qesdb::CheckSideFiles(db, &text)) << text;
  }
  dir.Write("x.db-journal", JournalNaming(victim));
  EXPECT_EQ(QESDB_DATABASE_DAMAGED, qesdb::CheckSideFiles(db, &text));
  EXPECT_NE(std::string::npos, text.find(db + "-journal")) << text;
  EXPECT_NE(std::string::npos, text.find(victim)) << text;
  ASSERT_EQ(0, ::remove((db + "-journal").c_str()));
  for (const char* side : {"-wal", "-shm", "-journal"}) {
    ASSERT_EQ(0, symlink(victim.c_str(), (db + side).c_str()));
    EXPECT_EQ(QESDB_NOT_PERMITTED, qesdb::CheckSideFiles(db, &text)) << side;
    EXPECT_NE(std::string::npos, text.find(db + side)) << text;
    ASSERT_EQ(0, ::remove((db + side).c_str()));
  }
  EXPECT_EQ("precious", TempDir::Read(victim));
}

// SQLite itself, past the engine's check: through the engine's file system
// the journal's super-journal is neither opened nor deleted, while the
// database's own journal comes and goes as ever. The process's default file
// system stays SQLite's.
TEST(SideFilesTest, TheEnginesFileSystemDeletesOnlyADatabasesOwnJournalAndLog) {
  const char* name = qesdb::EngineVfs();
  sqlite3_vfs* vfs = sqlite3_vfs_find(name);
  ASSERT_NE(nullptr, vfs);
  EXPECT_NE(vfs, sqlite3_vfs_find(nullptr));
  TempDir dir;
  const std::string victim = dir.Write("victim", "precious");
  EXPECT_NE(SQLITE_OK, vfs->xDelete(vfs, victim.c_str(), 0));

  const std::string db = dir / "x.db";
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db.c_str(), &raw, flags, name));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw, "CREATE TABLE t(a); INSERT INTO t VALUES(1)", nullptr,
                                    nullptr, nullptr));
  sqlite3_close(raw);
  EXPECT_FALSE(TempDir::Exists(db + "-journal"));

  dir.Write("x.db-journal", JournalNaming(victim));
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db.c_str(), &raw, flags, name));
  sqlite3_exec(raw, "SELECT * FROM t", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  EXPECT_EQ("precious", TempDir::Read(victim));
}

}  // namespace
