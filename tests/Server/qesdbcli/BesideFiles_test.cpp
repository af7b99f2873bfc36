// The files beside a service belong to it: a journal, log, index, lock file
// or archive that another user left, or that is a link, is refused, names
// itself and is left as it was (a lock file that no process holds, which
// holds nothing a run needs, is made anew unread by whoever may remove it),
// while what a killed run of the owner or of root left is recovered. A file the engine makes there
// gets the service file's owner and mode. And the engine leaves its host process's own use of
// SQLite as it was.
// Files are planted by the unprivileged user in a child process, as the
// tests themselves run as root.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>

#include "tests/Server/qesdbcli/ServerDirs.h"

using namespace qesdbtest;

namespace {

// Makes path as the user running: empty, open to all whatever the umask.
bool MakeOpenFile(const std::string& path, const std::string& content = "") {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0666) == 0 &&
            write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(fd);
  return ok;
}

// The records of the archive at path, read as it stands; 0 when it is not a
// database of the test service.
size_t ArchivedRecords(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || st.st_nlink != 1)
    return 0;
  sqlite3* db = nullptr;
  size_t count = 0;
  const std::string uri = "file:" + path + "?immutable=1";
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM rec_1_0", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      count = size_t(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return count;
}

// What the planter does, told by the test before each of root's rounds.
const char kPlantAhead = 'p';  // its own files at the names that are free
const char kSwap = 's';        // its own files in place of what stands there
const char kQuit = 'q';

// The planting loop of another user in server. It reads what to do from
// control and answers each word on answer once nothing of its stands at a
// name the engine uses; at kQuit (or the end of control) it answers 0 when
// no file it planted was changed and it could read nothing of the files it
// opened there, else 1 and which.
Outcome Plant(const std::string& server, int control, int answer) {
  std::vector<std::string> names;
  for (const char* stem : {"/TEST.db", "/TEST.lck", "/TEST.arc"}) {
    if (stem != std::string("/TEST.db")) names.push_back(server + stem);
    for (const char* side : {"-wal", "-shm", "-journal"}) names.push_back(server + stem + side);
  }
  const std::string kPlanted = "planted";
  const std::string mine = server + "/.planter";
  std::vector<int> planted, held;
  Outcome o{0, ""};
  // Whether a file it planted holds anything but what it wrote there.
  const auto changed = [&](int fd) {
    std::string content(64, '\0');
    ssize_t got = pread(fd, &content[0], content.size(), 0);
    return got != ssize_t(kPlanted.size()) || content.compare(0, kPlanted.size(), kPlanted) != 0;
  };
  const auto note = [&](const std::string& what) {
    o.code = 1;
    if (o.text.size() < 400) o.text += what + "; ";
  };
  // Each descriptor is looked at before it goes.
  const auto keep = [&](std::vector<int>* fds, size_t most) {
    while (fds->size() > most) {
      char byte;
      if (fds == &planted ? changed(fds->front()) : pread(fds->front(), &byte, 1, 0) == 1)
        note(fds == &planted ? "a planted file was written" : "a file of root's could be read");
      close(fds->front());
      fds->erase(fds->begin());
    }
  };
  // Whatever of root's it can open at path, it keeps open.
  const auto hold = [&](const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid != getuid())
      held.push_back(fd);
    else if (fd >= 0)
      close(fd);
  };
  fcntl(control, F_SETFL, O_NONBLOCK);
  char mode = kPlantAhead;
  for (long round = 0; round < 10000000; ++round) {
    char word;
    ssize_t got = read(control, &word, 1);
    if (got == 0 || (got < 0 && errno != EAGAIN) || (got == 1 && word == kQuit)) break;
    if (got == 1) {
      mode = word;
      if (write(answer, &word, 1) != 1) break;
    }
    std::vector<std::string> targets = names;
    // The archive's temporaries, whatever their suffix.
    if (DIR* dir = opendir(server.c_str())) {
      while (struct dirent* e = readdir(dir))
        if (std::string(e->d_name).rfind("TEST.arc.", 0) == 0)
          targets.push_back(server + "/" + e->d_name);
      closedir(dir);
    }
    for (const std::string& target : targets) {
      int fd = open(mine.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd < 0) continue;
      fchmod(fd, 0666);
      bool wrote = write(fd, kPlanted.data(), kPlanted.size()) == ssize_t(kPlanted.size());
      if (wrote && mode == kPlantAhead && rename(mine.c_str(), target.c_str()) == 0) {
        // It stood there for a moment; what holds it now is seen later.
        unlink(target.c_str());
        planted.push_back(fd);
      } else if (wrote && mode == kSwap &&
                 renameat2(AT_FDCWD, mine.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) ==
                     0) {
        // What stood there is under its name now, and the name is its.
        hold(mine);
        unlink(mine.c_str());
        planted.push_back(fd);
      } else {
        unlink(mine.c_str());
        close(fd);
      }
      hold(target);
    }
    keep(&planted, 200);
    keep(&held, 200);
  }
  keep(&planted, 0);
  keep(&held, 0);
  return o;
}

class BesideFilesTest : public ServerDirTest {
 protected:
  // A server directory everyone may write in (but not delete another's
  // files from), with the test service of root's, readable by root only.
  std::string OpenServer(const std::string& name) {
    std::string server = Server(name);
    chmod((server + "/TEST.db").c_str(), 0600);
    chmod(server.c_str(), 01777);
    return server;
  }

  // A logged-in handler on the server's TEST service; *code gets
  // InitUserEx's result.
  int LoginTo(const std::string& server, int* code) {
    int h = NewHandler();
    DbUserInfo info = TestUserInfo(LoginServer(server), "TEST", "TESZT", "JELSZO");
    *code = L().pfInitUserEx(h, &info);
    return h;
  }

  // The administration face's refusal of the server's service, which the
  // login meets as well.
  Outcome Refused(const std::string& server) {
    int code;
    LoginTo(server, &code);
    EXPECT_EQ(QESDB_NOT_PERMITTED, code);
    Outcome admin = AdminOpen(server);
    EXPECT_EQ(QESDB_NOT_PERMITTED, admin.code);
    return admin;
  }

  std::vector<int> IdsOf(const std::string& server) {
    int code;
    int h = LoginTo(server, &code);
    EXPECT_EQ(0, code);
    EXPECT_EQ(0, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0));
    return AllIds(h);
  }

  std::string HotJournal() { return qesdbtest::HotJournal(dir_ / "TEST.db", scratch_ / "copy.db"); }

  // Scratch files outside the servers that links may point at; root's,
  // others may read them.
  TempDir scratch_{ReachableBase()};
};

// What the unprivileged user plants (planted), or root (made), in a server.
struct PlantCase {
  const char* what;
  std::function<bool(const std::string& server, const std::string& scratch)> planted;
  std::function<bool(const std::string& server, const std::string& scratch)> made;
  bool archive;       // refused by ArchiveDb, not by the login
  const char* named;  // the file the refusal names
  // A lock file no process holds, which root may remove: it is made anew,
  // and what was planted is neither read nor written.
  bool remade = false;
};

TEST_F(BesideFilesTest, AFileAnotherUserLeftOrALinkIsRefusedAndLeftAsItWas) {
  chmod(scratch_.Path().c_str(), 0755);
  const std::string journal = HotJournal();
  ASSERT_FALSE(journal.empty());
  const auto none = [](const std::string&, const std::string&) { return true; };
  const PlantCase cases[] = {
      {"a hot journal",
       [&](const std::string& server, const std::string&) {
         return MakeOpenFile(server + "/TEST.db-journal", journal);
       },
       none, false, "/TEST.db-journal"},
      {"a log that is another name of a file elsewhere", none,
       [](const std::string& server, const std::string& scratch) {
         return link(scratch.c_str(), (server + "/TEST.db-wal").c_str()) == 0;
       },
       false, "/TEST.db-wal"},
      {"an empty log open to all",
       [](const std::string& server, const std::string&) {
         return MakeOpenFile(server + "/TEST.db-wal");
       },
       none, false, "/TEST.db-wal"},
      {"a log index open to all",
       [](const std::string& server, const std::string&) {
         return MakeOpenFile(server + "/TEST.db-shm");
       },
       none, false, "/TEST.db-shm"},
      {"a lock file that is a link into a closed directory",
       [](const std::string& server, const std::string& scratch) {
         return symlink((scratch + ".closed/locks").c_str(), (server + "/TEST.lck").c_str()) == 0;
       },
       none, false, "/TEST.lck"},
      {"a lock file that is a link to an empty file",
       [](const std::string& server, const std::string& scratch) {
         return symlink((scratch + ".empty").c_str(), (server + "/TEST.lck").c_str()) == 0;
       },
       none, false, "/TEST.lck"},
      {"an empty lock file open to all",
       [](const std::string& server, const std::string&) {
         return MakeOpenFile(server + "/TEST.lck", "planted");
       },
       none, false, "/TEST.lck", true},
      {"a lock file's log open to all",
       [](const std::string& server, const std::string&) {
         return MakeOpenFile(server + "/TEST.lck-wal", "planted");
       },
       none, false, "/TEST.lck-wal", true},
      {"an archive that is a link to another program's database",
       [](const std::string& server, const std::string& scratch) {
         return symlink((scratch + ".other.db").c_str(), (server + "/TEST.arc").c_str()) == 0;
       },
       none, true, "/TEST.arc"},
      {"an empty archive open to all",
       [](const std::string& server, const std::string&) {
         return MakeOpenFile(server + "/TEST.arc");
       },
       none, true, "/TEST.arc"},
  };
  int n = 0;
  for (const PlantCase& c : cases) {
    const std::string server = OpenServer("s" + std::to_string(n));
    // What the links and names point at: a file of root's, a directory only
    // root may enter, an empty file, another program's database.
    const std::string target = scratch_.Write("t" + std::to_string(n++), "precious");
    const std::string closed =
        scratch_.Mkdir(target.substr(scratch_.Path().size() + 1) + ".closed");
    chmod(closed.c_str(), 0700);
    scratch_.Write(target.substr(scratch_.Path().size() + 1) + ".empty", "");
    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((target + ".other.db").c_str(), &other));
    sqlite3_exec(other, "CREATE TABLE mine(a); INSERT INTO mine VALUES(1)", nullptr, nullptr,
                 nullptr);
    sqlite3_close(other);

    ASSERT_TRUE(c.made(server, target)) << c.what;
    Outcome planted = InChild(true, [&] { return Outcome{c.planted(server, target) ? 0 : 1, ""}; });
    ASSERT_EQ(0, planted.code) << c.what << ": " << planted.text;
    auto before = TreeShape(server);
    const auto outside = TreeShape(scratch_.Path());
    const auto closedBefore = TreeShape(closed);
    const int plantedFd = open((server + c.named).c_str(), O_RDONLY | O_NOFOLLOW);

    int code;
    int h = LoginTo(server, &code);
    if (c.remade) {
      EXPECT_EQ(0, code) << c.what;
      EXPECT_EQ(0, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0)) << c.what;
      EXPECT_EQ(0, L().pfLockRecord(h, kTestDb, kItemTable, 1)) << c.what;
      EXPECT_EQ(0, AdminOpen(server).code) << c.what;
      const FileShape lock = FileShape::Of(server + "/TEST.lck");
      EXPECT_EQ(0u, lock.owner) << c.what;
      EXPECT_EQ(0100600u, lock.mode) << c.what;
      EXPECT_NE(before["/TEST.lck"].inode, lock.inode) << c.what;
      // What was planted stands as it was, under no name of the server.
      struct stat st;
      ASSERT_EQ(0, fstat(plantedFd, &st)) << c.what;
      EXPECT_EQ(0u, st.st_nlink) << c.what;
      EXPECT_EQ(kNobody, st.st_uid) << c.what;
      std::string content(16, '\0');
      content.resize(size_t(std::max<ssize_t>(0, pread(plantedFd, &content[0], 16, 0))));
      EXPECT_EQ("planted", content) << c.what;
    } else if (c.archive) {
      ASSERT_EQ(0, code) << c.what;
      EXPECT_EQ(QESDB_NOT_PERMITTED, L().pfArchiveDb(h)) << c.what;
      EXPECT_EQ(QESDB_NOT_PERMITTED, L().pfRestoreArchive(h, "TEST")) << c.what;
    } else {
      EXPECT_EQ(QESDB_NOT_PERMITTED, code) << c.what;
      // A write that a login let through would go into the planted file.
      std::string rec = ItemImage({9, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
      void* p = &rec[0];
      if (code == 0 && L().pfOpenDbExA(h, kTestDb, "TESTDB", 0) == 0)
        L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p);
      Outcome admin = AdminOpen(server);
      EXPECT_EQ(QESDB_NOT_PERMITTED, admin.code) << c.what;
      EXPECT_NE(std::string::npos, admin.text.find(server + c.named))
          << c.what << ": " << admin.text;
    }
    L().pfFreeDbHandler(h);
    handlers_.pop_back();
    if (plantedFd >= 0) close(plantedFd);
    auto after = TreeShape(server);
    // A login that passes makes the lock file; the archive is what counts.
    if (c.archive)
      before = {{"/TEST.arc", before["/TEST.arc"]}}, after = {{"/TEST.arc", after["/TEST.arc"]}};
    if (!c.remade) {
      EXPECT_EQ(before, after) << c.what;
    }
    EXPECT_EQ(outside, TreeShape(scratch_.Path())) << c.what;
    EXPECT_EQ(closedBefore, TreeShape(closed)) << c.what;
  }
}

// A lock file another user planted and holds a lock of SQLite's kind on,
// but who does not use the service: only a run of the service says that it
// uses the lock file, so root's login makes the lock file anew at once, of
// root's, and the planter's lock tells nothing.
TEST_F(BesideFilesTest, APlantedLockFileItsPlanterHoldsButDoesNotUseIsMadeAnew) {
  const std::string server = OpenServer("s");
  const std::string lock = server + "/TEST.lck";
  Child planter([&] {
    int fd = -1;
    struct flock held = {};
    held.l_type = F_RDLCK;
    held.l_whence = SEEK_SET;
    return BecomeAccount(Nobody()) && MakeOpenFile(lock, "planted") &&
           (fd = open(lock.c_str(), O_RDONLY)) >= 0 && fcntl(fd, F_SETLK, &held) == 0;
  });
  ASSERT_TRUE(planter.Ready());
  const FileShape planted = FileShape::Of(lock);
  ASSERT_EQ(kNobody, planted.owner);
  int code;
  LoginTo(server, &code);
  EXPECT_EQ(0, code);
  EXPECT_EQ(0u, FileShape::Of(lock).owner);
  EXPECT_EQ(0100600u, FileShape::Of(lock).mode);
  EXPECT_NE(planted.inode, FileShape::Of(lock).inode);
}

// The same plantings in a directory that the other user may write, and
// that keeps nobody from renaming another's file: the directory is refused
// first, named, and nothing beside the service is read, played back or made.
TEST_F(BesideFilesTest, AFilePlantedInADirectoryOthersMayWriteMeetsTheDirectorysRefusal) {
  const std::string journal = HotJournal();
  ASSERT_FALSE(journal.empty());
  const std::string server = OpenServer("s");
  chmod(server.c_str(), 0777);
  Outcome planted = InChild(true, [&] {
    bool made = MakeOpenFile(server + "/TEST.db-journal", journal) &&
                MakeOpenFile(server + "/TEST.lck") && MakeOpenFile(server + "/TEST.arc");
    return Outcome{made ? 0 : 1, ""};
  });
  ASSERT_EQ(0, planted.code);
  const auto before = TreeShape(server);
  const Outcome admin = Refused(server);
  EXPECT_EQ(0u, admin.text.find("the directory " + server + ", which holds " + server +
                                "/TEST.db, may be written by"))
      << admin.text;
  EXPECT_EQ(before, TreeShape(server));
}

// Another user who may write in the server directory plants files of its
// own at every name the engine uses beside the service, or swaps its own
// with whatever stands there, and opens what it can, while root logs in,
// writes, locks and archives again and again. In a directory that keeps it
// from renaming or removing root's files the runs it swaps against go
// through and those it plants ahead of are let through or refused; in one
// that does not, every run is refused. None uses a file of that user's,
// every archive answered with 0 is root's copy of the service, and the user
// ends up holding no byte of the service.
TEST_F(BesideFilesTest, APlanterBesideTheServiceGetsNoFileOfItsUsedAndNoCopy) {
  const int kRounds = 30;
  for (mode_t mode : {01777, 0777}) {
    const std::string server = OpenServer("s" + std::to_string(mode));
    chmod(server.c_str(), mode);
    int control[2], answer[2];
    ASSERT_EQ(0, pipe(control));
    ASSERT_EQ(0, pipe(answer));
    const pid_t planter = fork();
    if (planter == 0) {
      close(control[1]);
      close(answer[0]);
      const Outcome o = BecomeAccount(Nobody()) ? Plant(server, control[0], answer[1])
                                                : Outcome{1, "cannot become nobody"};
      _exit(SendOutcome(answer[1], o) ? 0 : 1);
    }
    close(control[0]);
    close(answer[1]);
    int swapped = 0;
    for (int round = 0; round < kRounds; ++round) {
      const char word = round % 2 ? kSwap : kPlantAhead;
      char heard = 0;
      ASSERT_EQ(1, write(control[1], &word, 1));
      ASSERT_EQ(1, read(answer[0], &heard, 1));
      const std::string what = std::to_string(mode) + " " + word + std::to_string(round);
      int code;
      int h = LoginTo(server, &code);
      const bool through = code == 0;
      if (word == kSwap && mode == 01777) {
        EXPECT_EQ(0, code) << what;
      } else {
        EXPECT_TRUE(through || code == QESDB_NOT_PERMITTED) << what << ": " << code;
      }
      if (mode == 0777) {
        EXPECT_EQ(QESDB_NOT_PERMITTED, code) << what;
      }
      if (through) {
        std::string rec = ItemImage({100 + round, "uj", 1, 1, 1.0, 1.0f, 'A', ""});
        void* p = &rec[0];
        EXPECT_EQ(0, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0)) << what;
        EXPECT_EQ(0, L().pfNewRec(h, kTestDb, kItemTable, ItemSize(), &p)) << what;
        EXPECT_EQ(0, L().pfLockRecord(h, kTestDb, kItemTable, 1)) << what;
        const int archived = L().pfArchiveDb(h);
        if (word == kSwap) {
          EXPECT_EQ(0, archived) << what;
          swapped += archived == 0;
        } else {
          EXPECT_TRUE(archived == 0 || archived == QESDB_NOT_PERMITTED) << what << ": " << archived;
        }
        if (archived == 0) {
          EXPECT_EQ(AllIds(h).size(), ArchivedRecords(server + "/TEST.arc")) << what;
        }
      }
      L().pfFreeDbHandler(h);
      handlers_.pop_back();
    }
    ASSERT_EQ(1, write(control[1], &kQuit, 1));
    close(control[1]);
    const Outcome planted = ReceiveOutcome(answer[0]);
    close(answer[0]);
    int status;
    waitpid(planter, &status, 0);
    EXPECT_EQ(0, planted.code) << mode << ": " << planted.text;
    EXPECT_EQ(mode == 01777 ? kRounds / 2 : 0, swapped) << mode;
  }
}

// A hot journal that a killed run of the service's owner, or of root, left
// is played back as ever. (A service of another user is opened in the
// sticky server only where it is the directory owner's.)
TEST_F(BesideFilesTest, AJournalTheOwnersOrRootsKilledRunLeftIsPlayedBack) {
  const std::string journal = HotJournal();
  for (unsigned owner : {0u, kNobody}) {
    const std::string server = OpenServer("s" + std::to_string(owner));
    chown(server.c_str(), owner, owner);
    chown((server + "/TEST.db").c_str(), owner, owner);
    const std::string planted = server + "/TEST.db-journal";
    ASSERT_TRUE(MakeOpenFile(planted, journal));
    chown(planted.c_str(), owner, owner);
    chmod(planted.c_str(), 0600);
    EXPECT_EQ((std::vector<int>{2, 3, 4, 5}), IdsOf(server)) << owner;
    EXPECT_FALSE(TempDir::Exists(planted));
  }
}

// An archive another user put in the server, whole and valid, never
// becomes the service.
TEST_F(BesideFilesTest, AnArchiveAnotherUserLeftIsNeverRestored) {
  const std::string server = OpenServer("s");
  int code;
  int h = LoginTo(server, &code);
  ASSERT_EQ(0, code);
  ASSERT_EQ(0, L().pfArchiveDb(h));
  const std::string archive = TempDir::Read(server + "/TEST.arc");
  ASSERT_TRUE(std::filesystem::remove(server + "/TEST.arc"));
  Outcome planted = InChild(true, [&] {
    return Outcome{MakeOpenFile(server + "/TEST.arc", archive) ? 0 : 1, ""};
  });
  ASSERT_EQ(0, planted.code);
  const auto before = TreeShape(server);
  EXPECT_EQ(QESDB_NOT_PERMITTED, L().pfRestoreArchive(h, "TEST"));
  EXPECT_EQ(before, TreeShape(server));
}

// The lock on a byte of path that another process holds, as that process
// sees it: F_UNLCK when there is none.
short LockSeenFromOutside(const std::string& path, off_t byte) {
  Outcome o = InChild(false, [&] {
    int fd = open(path.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    int rc = fd >= 0 ? fcntl(fd, F_GETLK, &lock) : -1;
    return Outcome{rc == 0 ? lock.l_type : -1, ""};
  });
  return static_cast<short>(o.code);
}

// What the engine looks at beside a service is never opened and closed in a
// way that drops the locks SQLite holds on it for another connection of the
// process (a close of any descriptor of a file ends the process's locks on
// it): a handler's write lock and its claims on the log indexes of the
// service and the lock file stand when another handler logs in and reads.
TEST_F(BesideFilesTest, ALoginBesideAnotherHandlerOfTheProcessLeavesItsLocks) {
  const std::string server = Server("s");
  const std::string shm = server + "/TEST.db-shm";
  // SQLite's log index: the write lock at byte 120, the claim at 128.
  const off_t kWriteLock = 120, kInUse = 128;
  int code;
  int h1 = LoginTo(server, &code);
  ASSERT_EQ(0, code);
  ASSERT_EQ(0, L().pfOpenDbExA(h1, kTestDb, "TESTDB", 0));
  ASSERT_EQ(0, L().pfBeginTransaction(h1, "t", 0, 0));
  ASSERT_EQ(F_WRLCK, LockSeenFromOutside(shm, kWriteLock));
  ASSERT_EQ(F_RDLCK, LockSeenFromOutside(shm, kInUse));
  ASSERT_EQ(F_RDLCK, LockSeenFromOutside(server + "/TEST.lck-shm", kInUse));
  int h2 = LoginTo(server, &code);
  ASSERT_EQ(0, code);
  ASSERT_EQ(0, L().pfOpenDbExA(h2, kTestDb, "TESTDB", 0));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), AllIds(h2));
  EXPECT_EQ(F_WRLCK, LockSeenFromOutside(shm, kWriteLock));
  EXPECT_EQ(F_RDLCK, LockSeenFromOutside(shm, kInUse));
  EXPECT_EQ(F_RDLCK, LockSeenFromOutside(server + "/TEST.lck-shm", kInUse));
  EXPECT_EQ(0, L().pfEndTransaction(h1, false));
}

struct Owned {
  unsigned uid;
  unsigned mode;
};

Owned OwnerOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {unsigned(-1), 0};
  return {st.st_uid, st.st_mode & 07777u};
}

// What root's run makes beside a service of another user's is that user's,
// with the service file's mode, and serves that user; a lock file of root's
// that an earlier run made goes on serving root and becomes the owner's.
TEST_F(BesideFilesTest, WhatRootMakesBesideAServiceIsTheOwnersAndServesThem) {
  const std::string server = Server("s");
  chmod((server + "/TEST.db").c_str(), 0600);
  for (const std::string& path : {server, server + "/TEST.db"})
    chown(path.c_str(), kNobody, kNobody);
  const auto lockAsOwner = [&] {
    return InChild(true, [&] {
      int code;
      int h = LoginTo(server, &code);
      if (code == 0) code = L().pfOpenDbExA(h, kTestDb, "TESTDB", 0);
      if (code == 0) code = L().pfLockRecord(h, kTestDb, kItemTable, 2);
      return Outcome{code, ""};
    });
  };
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {
      // A lock file as root's runs made it before.
      chown((server + "/TEST.lck").c_str(), 0, 0);
      chmod((server + "/TEST.lck").c_str(), 0644);
    }
    int code;
    int h = LoginTo(server, &code);
    ASSERT_EQ(0, code) << run;
    ASSERT_EQ(0, L().pfOpenDbExA(h, kTestDb, "TESTDB", 0));
    EXPECT_EQ(0, L().pfLockRecord(h, kTestDb, kItemTable, 1)) << run;
    if (run == 0) {
      EXPECT_EQ(0, L().pfArchiveDb(h));
    }
    for (const char* file :
         {"TEST.lck", "TEST.lck-wal", "TEST.lck-shm", "TEST.db-wal", "TEST.db-shm", "TEST.arc"}) {
      Owned o = OwnerOf(server + "/" + file);
      EXPECT_EQ(kNobody, o.uid) << file << " run " << run;
      EXPECT_EQ(0600u, o.mode) << file << " run " << run;
    }
    EXPECT_EQ(0, lockAsOwner().code) << run;
    L().pfFreeDbHandler(h);
    handlers_.pop_back();
  }
}

// The engine's file system is its own: a host program's own transaction
// across two databases of its own commits after a login as before it.
TEST_F(BesideFilesTest, AHostProgramsOwnCommitAcrossTwoDatabasesWorksAfterALogin) {
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), IdsOf(Server("s")));
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((scratch_ / "a.db").c_str(), &db));
  const std::string sql = "ATTACH '" + scratch_ / "b.db" +
                          "' AS b; CREATE TABLE t(x); CREATE TABLE b.t(x);"
                          "BEGIN; INSERT INTO t VALUES(1); INSERT INTO b.t VALUES(2); COMMIT;";
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr))
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

}  // namespace
