// The side files SQLite trusts at the first read: a link or a journal that
// names a super-journal is refused before the open, and the file system the
// engine opens its connections through deletes nothing but a database's own
// journal and log, even for a journal planted after that check.

#include "Server/engine/SideFiles.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "Server/engine/FileLayer.h"
#include "Server/engine/Sql.h"
#include "qesdbcli.h"
#include "tests/Server/engine/ServiceFixture.h"

namespace {

using qesdbtest::JournalNaming;

// Owners the tests give files: the service's (not root, as the tests run as
// root) and another user's.
const uid_t kOwner = 65534;
const uid_t kOther = 1234;

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  lstat(path.c_str(), &st);
  return st;
}

// A database file of kOwner's, readable by its group.
std::string OwnersDatabase(const TempDir& dir) {
  const std::string db = dir / "x.db";
  sqlite3* raw = nullptr;
  sqlite3_open(db.c_str(), &raw);
  sqlite3_exec(raw, "CREATE TABLE t(a); INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  chown(db.c_str(), kOwner, kOwner);
  chmod(db.c_str(), 0640);
  return db;
}

TEST(SideFilesTest, AJournalNamingASuperJournalOrALinkIsRefused) {
  TempDir dir;
  const std::string db = dir.Write("x.db", "not read");
  const std::string victim = dir.Write("victim", "precious");
  std::string text;
  EXPECT_EQ(0, qesdb::CheckSideFiles(db, db, &text));
  // A journal that is not hot, or names no super-journal, is SQLite's to
  // play back.
  for (const std::string& journal :
       {std::string("\0", 1) + JournalNaming(victim).substr(1), std::string("x plain pages")}) {
    dir.Write("x.db-journal", journal);
    EXPECT_EQ(0, qesdb::CheckSideFiles(db, db, &text)) << text;
  }
  dir.Write("x.db-journal", JournalNaming(victim));
  EXPECT_EQ(QESDB_DATABASE_DAMAGED, qesdb::CheckSideFiles(db, db, &text));
  EXPECT_NE(std::string::npos, text.find(db + "-journal")) << text;
  EXPECT_NE(std::string::npos, text.find(victim)) << text;
  ASSERT_EQ(0, ::remove((db + "-journal").c_str()));
  for (const char* side : {"-wal", "-shm", "-journal"}) {
    ASSERT_EQ(0, symlink(victim.c_str(), (db + side).c_str()));
    EXPECT_EQ(QESDB_NOT_PERMITTED, qesdb::CheckSideFiles(db, db, &text)) << side;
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

struct BesideCase {
  const char* what;
  std::function<void(const std::string& file, const std::string& elsewhere)> make;
  int code;
  uid_t uid;    // the file's owner after the check
  mode_t mode;  // and its permissions
};

// A file beside a service: a link, a second name, or another user's file is
// refused and left as it is; the owner's gets the service file's group and
// permissions when root runs, and root's is given to the owner as well.
TEST(SideFilesTest, AFileBesideAServiceIsTheOwnersAndGrantsNoMore) {
  const auto file = [](uid_t uid, gid_t gid, mode_t mode) {
    return [=](const std::string& path, const std::string&) {
      std::ofstream(path) << "log";
      chown(path.c_str(), uid, gid);
      chmod(path.c_str(), mode);
    };
  };
  const BesideCase cases[] = {
      {"the owner's, open to all", file(kOwner, kOwner, 0666), 0, kOwner, 0640},
      {"the owner's, of another group", file(kOwner, 0, 0664), 0, kOwner, 0640},
      {"root's", file(0, 0, 0644), 0, kOwner, 0640},
      {"another user's", file(kOther, kOther, 0600), QESDB_NOT_PERMITTED, kOther, 0600},
      {"a second name",
       [](const std::string& path, const std::string& elsewhere) {
         link(elsewhere.c_str(), path.c_str());
       },
       QESDB_NOT_PERMITTED, 0, 0644},
      {"a symbolic link",
       [](const std::string& path, const std::string& elsewhere) {
         symlink(elsewhere.c_str(), path.c_str());
       },
       QESDB_NOT_PERMITTED, 0, 0777},
      {"a directory",
       [](const std::string& path, const std::string&) { mkdir(path.c_str(), 0700); },
       QESDB_NOT_PERMITTED, 0, 0700},
  };
  for (const BesideCase& c : cases) {
    TempDir dir;
    const std::string db = OwnersDatabase(dir);
    const std::string elsewhere = dir.Write("elsewhere", "precious");
    chmod(elsewhere.c_str(), 0644);
    c.make(db + "-wal", elsewhere);
    std::string text;
    EXPECT_EQ(c.code, qesdb::CheckSideFiles(db, db, &text)) << c.what;
    if (c.code) {
      EXPECT_NE(std::string::npos, text.find(db + "-wal")) << c.what << ": " << text;
    }
    struct stat st = StatOf(db + "-wal");
    EXPECT_EQ(c.uid, st.st_uid) << c.what;
    EXPECT_EQ(c.mode, st.st_mode & 07777) << c.what;
    EXPECT_EQ("precious", TempDir::Read(elsewhere)) << c.what;
  }
}

// The engine's file system judges a side file when SQLite opens it, also
// one planted after the engine's look, and gives one it makes the service
// file's owner and mode; a file opened beside a service is never opened
// through a link.
TEST(SideFilesTest, TheEnginesFileSystemJudgesEveryFileItOpens) {
  TempDir dir;
  const std::string db = OwnersDatabase(dir);
  qesdb::Db conn;
  ASSERT_EQ(SQLITE_OK, conn.Open(db, false));
  const std::string planted = dir.Write("x.db-wal", "");
  chown(planted.c_str(), kOther, kOther);
  EXPECT_NE(SQLITE_OK, conn.Exec("PRAGMA journal_mode=WAL; SELECT * FROM t"));
  EXPECT_EQ(QESDB_NOT_PERMITTED, conn.Fault(SQLITE_CANTOPEN));
  EXPECT_NE(std::string::npos, conn.ErrorMessage().find(planted)) << conn.ErrorMessage();
  EXPECT_EQ(kOther, StatOf(planted).st_uid);
  EXPECT_EQ(0, StatOf(planted).st_size);
  ASSERT_EQ(0, ::remove(planted.c_str()));
  ASSERT_EQ(SQLITE_OK, conn.Exec("PRAGMA journal_mode=WAL; SELECT * FROM t"));
  for (const char* side : {"-wal", "-shm"}) {
    EXPECT_EQ(kOwner, StatOf(db + side).st_uid) << side;
    EXPECT_EQ(0640u, StatOf(db + side).st_mode & 07777) << side;
  }

  qesdb::Db beside;
  ASSERT_EQ(SQLITE_OK, beside.Open(dir / "x.lck", true, db));
  ASSERT_EQ(SQLITE_OK, beside.Exec("CREATE TABLE locks(a)"));
  EXPECT_EQ(kOwner, StatOf(dir / "x.lck").st_uid);
  EXPECT_EQ(0640u, StatOf(dir / "x.lck").st_mode & 07777);
  ASSERT_EQ(0, symlink((dir / "target").c_str(), (dir / "y.lck").c_str()));
  qesdb::Db linked;
  EXPECT_NE(SQLITE_OK, linked.Open(dir / "y.lck", true, db));
  EXPECT_EQ(QESDB_NOT_PERMITTED, linked.Fault(SQLITE_CANTOPEN));
  EXPECT_NE(std::string::npos, linked.ErrorMessage().find("symbolic link"))
      << linked.ErrorMessage();
  EXPECT_FALSE(TempDir::Exists(dir / "target"));
}

// A file made beside the service goes in place of another only while the
// name still stands for it: one that another file took the place of is not
// put there, and that other file is neither moved nor removed.
TEST(SideFilesTest, AFileMadeBesideTheServiceIsPutInPlaceOnlyAsItself) {
  TempDir dir;
  const std::string db = OwnersDatabase(dir);
  const std::string archive = dir.Write("x.arc", "old archive");
  for (bool swapped : {true, false}) {
    std::string made, text;
    qesdb::FileId id;
    ASSERT_EQ(0, qesdb::MakeBesideFile(archive, db, &made, &id, &text)) << text;
    EXPECT_EQ(kOwner, StatOf(made).st_uid);
    EXPECT_EQ(0640u, StatOf(made).st_mode & 07777);
    std::ofstream(made) << "new archive";
    if (swapped) {
      const std::string other = dir.Write("other", "someone else's");
      ASSERT_EQ(0, rename(other.c_str(), made.c_str()));
    }
    EXPECT_EQ(swapped ? QESDB_NOT_PERMITTED : 0, qesdb::ReplaceBeside(made, id, archive, &text));
    EXPECT_EQ(swapped ? "old archive" : "new archive", TempDir::Read(archive)) << text;
    EXPECT_EQ(!swapped, qesdb::IsFile(archive, id));
    qesdb::RemoveMade(made, id);
    EXPECT_EQ(swapped, TempDir::Exists(made));
    if (swapped) {
      EXPECT_NE(std::string::npos, text.find(made + " is not the file the engine wrote")) << text;
      EXPECT_EQ("someone else's", TempDir::Read(made));
      ASSERT_EQ(0, ::remove(made.c_str()));
    }
  }
}

struct HoldsCase {
  const char* what;
  const char* file;     // beside x.db, another user's
  std::string content;  // of the file
  bool withIndex;       // x.db-shm of that user as well
  bool serviceMade;     // x.db stands already
  const char* says;     // what the refusal ends with; "" for no more than why
  mode_t mode = 0640;   // of the file
};

// The refusal of another user's file beside the service that may hold
// changes (a log, a journal) or lead to them (the log's index) says what it
// holds, how root keeps it (the command, with the service file's owner and
// group by name and the file's real path) and what a removal drops; so does
// the file system's own refusal at SQLite's open, which judges by the same
// check. The lock file's, which hold only locks, and a link say why alone.
TEST(SideFilesTest, ARefusedFileThatMayHoldChangesSaysHowRootKeepsThem) {
  TempDir base;
  const struct passwd* owner = getpwuid(kOwner);
  const struct group* group = getgrgid(kOwner);
  ASSERT_TRUE(owner && group);
  const std::string give = "(chown " + std::string(owner->pw_name) + ":" + group->gr_name;
  const std::string pages(100, 'p');
  const HoldsCase cases[] = {
      {"a log with changes", "x.db-wal", pages, false, true,
       "; it may hold changes not yet in DIR/x.db: root giving it to the service file's owner "
       "keeps them GIVE REAL/x.db-wal), and removing it drops them"},
      {"a log with changes and its index", "x.db-wal", pages, true, true,
       "; it may hold changes not yet in DIR/x.db: root giving it to the service file's owner "
       "keeps them GIVE REAL/x.db-wal REAL/x.db-shm), and removing it drops them"},
      {"a log open to all", "x.db-wal", pages, false, true,
       "; it may hold changes not yet in DIR/x.db: root giving it to the service file's owner "
       "keeps them GIVE REAL/x.db-wal; chmod 640 REAL/x.db-wal), and removing it drops them",
       0666},
      {"a log of its header alone", "x.db-wal", std::string(32, 'h'), false, true,
       "; it holds no changes, and removing it loses nothing"},
      {"a log of its header alone and its index", "x.db-wal", std::string(32, 'h'), true, true,
       "; it holds no changes: removing it, and its index DIR/x.db-shm with it, loses nothing"},
      {"a log's index", "x.db-shm", pages, false, true,
       "; it is the index of the log DIR/x.db-wal and holds no changes of its own: root giving it "
       "to the service file's owner lets DIR/x.db be used again GIVE REAL/x.db-shm), and "
       "removing it loses nothing only while no process has DIR/x.db open"},
      {"a hot journal", "x.db-journal", "\xd9 pages", false, true,
       "; it may hold the pages of DIR/x.db as they were before a write that was cut off, which "
       "the next open puts back: root giving it to the service file's owner keeps DIR/x.db "
       "whole GIVE REAL/x.db-journal), and removing it may leave DIR/x.db damaged"},
      {"a journal with nothing to put back", "x.db-journal", std::string("\0 pages", 7), false,
       true, "; it holds nothing to put back, and removing it loses nothing"},
      {"the archive's log", "x.arc-wal", pages, false, true,
       "; it may hold changes not yet in DIR/x.arc: root giving it to the service file's owner "
       "keeps them GIVE REAL/x.arc-wal), and removing it drops them"},
      {"the log of a service file not made yet", "x.db-wal", pages, false, false,
       "; it may hold changes of an earlier service file of that name, which a new one does not "
       "take: put that file back to keep them, or remove DIR/x.db-wal, which drops them"},
      {"the lock file's log", "x.lck-wal", pages, false, true, ""},
  };
  int n = 0;
  for (const HoldsCase& c : cases) {
    const std::string dir = base.Mkdir("d" + std::to_string(n++));
    const std::string real = std::filesystem::canonical(dir).string();
    std::string db = dir + "/x.db";
    if (c.serviceMade) {
      TempDir scratch;
      db = OwnersDatabase(scratch);
      std::filesystem::copy_file(db, dir + "/x.db");
      db = dir + "/x.db";
      chown(db.c_str(), kOwner, kOwner);
      chmod(db.c_str(), 0640);
    }
    const std::string file = dir + "/" + c.file;
    for (const std::string& path : {file, c.withIndex ? dir + "/x.db-shm" : std::string()}) {
      if (path.empty()) continue;
      std::ofstream(path) << c.content;
      chown(path.c_str(), kOther, kOther);
      chmod(path.c_str(), c.mode);
    }
    std::string says = c.says;
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"DIR", dir}, {"REAL", real}, {"GIVE", give}})
      for (size_t at; (at = says.find(from)) != std::string::npos;)
        says.replace(at, from.size(), to);
    const std::string why =
        file + " belongs to user " + std::to_string(kOther) + ", who may not write " + db + " (";
    std::string text;
    EXPECT_EQ(QESDB_NOT_PERMITTED, qesdb::CheckBeside(file, db, &text)) << c.what;
    EXPECT_EQ(0u, text.find(why)) << c.what << ": " << text;
    if (*c.says) {
      EXPECT_EQ(text.size() - says.size(), text.rfind(says)) << c.what << ":\n" << text;
    } else {
      EXPECT_EQ(text.find(')') + 1, text.size()) << c.what << ": " << text;
    }
    std::string prepared;
    EXPECT_EQ(QESDB_NOT_PERMITTED, qesdb::PrepareBeside(file, db, true, &prepared)) << c.what;
    EXPECT_EQ(text, prepared) << c.what;
    EXPECT_EQ(c.content, TempDir::Read(file)) << c.what;
  }

  // At SQLite's own open: a log planted after the engine's look.
  const std::string dir = base.Mkdir("open");
  TempDir scratch;
  const std::string db = dir + "/x.db";
  std::filesystem::copy_file(OwnersDatabase(scratch), db);
  chown(db.c_str(), kOwner, kOwner);
  qesdb::Db conn;
  ASSERT_EQ(SQLITE_OK, conn.Open(db, false));
  std::ofstream(db + "-wal") << pages;
  chown((db + "-wal").c_str(), kOther, kOther);
  EXPECT_NE(SQLITE_OK, conn.Exec("PRAGMA journal_mode=WAL; SELECT * FROM t"));
  EXPECT_NE(std::string::npos, conn.ErrorMessage().find("it may hold changes not yet in " + db))
      << conn.ErrorMessage();
}

}  // namespace
