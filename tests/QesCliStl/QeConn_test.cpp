// Connection settings and login against a real service.
#include "QesCliStl/QeConn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/console.h"
#include "Platform/module.h"
#include "Platform/registry.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/FunctionLoader.h"
#include "QesCliStl/RdmLogin.h"
#include "QesCliStl/RotCoder.h"
#include "QesUtils/QesExceptBase.h"
#include "QesUtils/QesStrFunc.h"
#include "qeconn/ConnFixture.h"
#include "tests/Platform/Accounts.h"
#include "tests/Platform/PtyChild.h"
#include "tests/Raised.h"

namespace {

using conntest::ConnFixture;

// Uses ConnFixture unchanged; the test bodies below use its service directory, server name and
// registry setters.
class QeConnTest : public ConnFixture {};

// The code f raises; with args, a DbDescError's arguments.
int ErrorCode(const std::function<void()>& f, StrVector* args = nullptr,
              std::string* info = nullptr) {
  // Which type is expected depends on args. Without args a QesExceptBase is taken, and its info
  // text can be read back, as for a client module that cannot be loaded.
  if (args) {
    const DbDescError e = Raised<DbDescError>(f);
    *args = e.GetArgs();
    return e.GetCode();
  }
  const QesExceptBase e = Raised<QesExceptBase>(f);
  if (info) *info = e.GetInfo();
  return e.GetCode();
}

TEST_F(QeConnTest, LoginUpperCasesAndChecksTheUser) {
  QeConn conn;
  // Unconnected, the handler reads 10014 and the user id -1. Each test below that ends a
  // connection expects these same values back.
  EXPECT_EQ(conn.GetHandler(), 10014);
  EXPECT_EQ(conn.GetUserId(), -1);
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  EXPECT_TRUE(conn.IsConnected());
  EXPECT_NE(conn.GetHandler(), 10014);
  // Names typed in lower case are kept upper-cased.
  EXPECT_STREQ(conn.GetConnectionName(), "DEMO");
  EXPECT_EQ(conn.GetUser(), "TESZT");
  EXPECT_STREQ(conn.GetDbUser(), "TESZT");
  EXPECT_STREQ(conn.GetService(), "TEST");
  EXPECT_EQ(std::string(conn.GetServer()), server_);
  EXPECT_TRUE(conn.GetDatabases().HasDatabase("SYSDB"));
  // The database list works through the connection's own handler.
  EXPECT_EQ(conn.GetDatabases().GetHandler(), conn.GetHandler());
  const int id = conn.GetUserId();
  EXPECT_GE(id, 0);
  EXPECT_STREQ(conn.GetUserNameById(id), "TESZT");
  EXPECT_STREQ(conn.GetUserNameById(7), "MASIK");
  // An id with no user gives an empty string, not null.
  EXPECT_STREQ(conn.GetUserNameById(999), "");

  conn.Disconnect();
  EXPECT_FALSE(conn.IsConnected());
  EXPECT_EQ(conn.GetHandler(), 10014);
  EXPECT_EQ(conn.GetUserId(), -1);
  EXPECT_STREQ(conn.GetService(), "");
  EXPECT_STREQ(conn.GetConnectionName(), "");

  // Logging in with a code as the last argument works for another user, whose id is 7.
  ASSERT_TRUE(conn.Login("DEMO", "Masik", "Titok", false, "KOD"));
  EXPECT_EQ(conn.GetUserId(), 7);
}

TEST_F(QeConnTest, ServerRefusalsShowTheReasonInABoxAndGiveFalse) {
  struct Case {
    const char* user;
    const char* password;
    const char* reason;
  } cases[] = {
      {"teszt", "rossz", "Nem megfelelő jelszó!"},
      {"nincs", "rossz", "Ismeretlen felhasználónév!"},
      {"tiltott", "rossz", "A felhasználó tiltott!"},
  };
  for (const Case& c : cases) {
    QeConn conn;
    testing::internal::CaptureStderr();
    // A refusal returns false rather than raising, and the reason goes to standard error.
    const bool ok = conn.Login("demo", c.user, c.password, false, "");
    const std::string box = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok) << c.user;
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_EQ(conn.GetHandler(), 10014);
    EXPECT_NE(box.find(c.reason), std::string::npos) << box;
    // One attempt, one box; the password is never shown.
    EXPECT_EQ(box.find(c.reason), box.rfind(c.reason)) << box;
    // The password upper-cased must not appear in the box.
    EXPECT_EQ(box.find("ROSSZ"), std::string::npos) << box;
    // Where the box writes its details, they are who and where, nothing more.
    if (box.find("/***@") != std::string::npos) {
      EXPECT_NE(box.find(ToUpper(c.user) + "/***@DEMO"), std::string::npos) << box;
    }
    EXPECT_STREQ(conn.GetConnectionName(), "");
  }
}

TEST_F(QeConnTest, CatalogCheckDecidesInItsOrderAndBoxesOnlyWhenInteractive) {
  QeConn conn;
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  struct Case {
    const char* user;
    const char* password;
    bool ok;
    const char* reason;
  } cases[] = {
      {"TESZT", "JELSZO", true, nullptr},
      {"TESZT", "jelszo", false, "Nem megfelelő jelszó!"},  // scrambled texts compare exactly
      {"NINCS", "JELSZO", false, "Ismeretlen felhasználónév!"},
      {"TILTOTT", "ROSSZ", false, "A felhasználó tiltott!"},
      {"", "", false, "Ismeretlen felhasználónév!"},
  };
  // The details name the user and connection and mask the password.
  EXPECT_EQ(conn.RefusalDetails(), "TESZT/***@DEMO");
  for (const Case& c : cases) {
    for (bool interactive : {false, true}) {
      testing::internal::CaptureStderr();
      // Each case is tried both ways. Only a refused, interactive check writes a box; a passing or
      // quiet check writes nothing.
      EXPECT_EQ(conn.CheckUser(c.user, c.password, interactive), c.ok) << c.user;
      const std::string box = testing::internal::GetCapturedStderr();
      if (c.reason != nullptr && interactive)
        EXPECT_NE(box.find(c.reason), std::string::npos) << c.user << box;
      else
        EXPECT_EQ(box, "") << c.user;
    }
  }
}

TEST_F(QeConnTest, OnlyTheExactScrambledNameIsTheUser) {
  // Under the built-in key "AAAAAQ" and "AAAAAY" scramble to texts that
  // differ only in the case of one letter, which the key's collation folds.
  std::string q = "AAAAAQ", y = "AAAAAY";
  // Checks the premise: the two scrambled texts differ, but are equal letter by letter once folded
  // to lower case.
  RotCoder coder;
  coder.Encode(unsigned(q.size()), &q[0]);
  coder.Encode(unsigned(y.size()), &y[0]);
  ASSERT_NE(q, y);
  for (size_t i = 0; i < q.size(); ++i)
    ASSERT_EQ(std::tolower(static_cast<unsigned char>(q[i])),
              std::tolower(static_cast<unsigned char>(y[i])));
  std::unique_ptr<qesdb::ServiceAdmin> admin;
  std::string error;
  // The user is added straight into the service's database with id 20, before any connection opens
  // it.
  ASSERT_EQ(qesdb::ServiceAdmin::Open(dir_ + "/TEST.db", &admin, &error), 0) << error;
  ASSERT_EQ(admin->SetUser("AAAAAQ", "JELSZO", true, 20), 0);
  // The admin object is released before the connection logs in.
  admin.reset();

  QeConn conn;
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  EXPECT_TRUE(conn.CheckUser("AAAAAQ", "JELSZO", false));
  EXPECT_EQ(conn.GetUserId(), 20);
  // A name whose scrambled form matches only when case is folded is refused.
  EXPECT_FALSE(conn.CheckUser("AAAAAY", "JELSZO", false));
}

TEST_F(QeConnTest, UnknownConnectionAndBadModuleAreErrors) {
  QeConn conn;
  StrVector args;
  EXPECT_EQ(ErrorCode([&] { conn.Login("nope", "teszt", "jelszo", false, ""); }, &args), 10039);
  ASSERT_EQ(args.size(), 1u);
  // The unknown connection's name is reported upper-cased.
  EXPECT_EQ(args[0], "NOPE");
  EXPECT_FALSE(conn.IsConnected());
  EXPECT_EQ(ErrorCode([&] { conn.Login("", "teszt", "jelszo", false, ""); }, &args), 10039);

  SetText("BADMOD", "server", server_);
  SetText("BADMOD", "service", "TEST");
  // The named client module cannot be loaded. Login raises a QesExceptBase with code 21 and the
  // module name as its info.
  SetText("BADMOD", "clientmodulename", "nosuchclient.dll");
  std::string info;
  EXPECT_EQ(ErrorCode([&] { conn.Login("badmod", "teszt", "jelszo", false, ""); }, nullptr, &info),
            21);
  EXPECT_EQ(info, "nosuchclient.dll");
  EXPECT_FALSE(conn.IsConnected());
  // The failed switch leaves the process loader loaded.
  EXPECT_TRUE(ProcessFunctionLoader().IsLoaded());
}

// A registry that cannot be read says nothing of the connection: every path
// that reads a connection's settings names the registry's file and why,
// beside the connection, and a registry that can be read serves as ever.
TEST_F(QeConnTest, ARegistryThatCannotBeReadIsNamedBesideTheConnection) {
  const std::string good = dir_ + "/registry.reg";
  std::ifstream in(good, std::ios::binary);
  // The fixture's working registry is copied, so that the cases can plant it elsewhere.
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(content.empty());
  const auto write = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  // A directory every user may write, as /tmp; only root can plant another
  // user's names in it here.
  const std::string shared = dir_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  // Mode 01777 sets the sticky bit, as on /tmp.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const bool root = geteuid() == 0;
  // Only root can chown a file to this uid, so the cases that need it are skipped for other users.
  const uid_t other = Nobody().uid;
  struct Case {
    const char* how;
    std::string path;
    std::function<void(const std::string&)> make;
    bool needsRoot;
    const char* cause;  // nullptr: the registry is read and the login goes on
  } cases[] = {
      {"a damaged file", dir_ + "/bad.reg", [&](const std::string& p) { write(p, "garbage\n"); },
       false, "damaged"},
      {"a FIFO", dir_ + "/fifo.reg",
       [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, false,
       "is not a regular file"},
      {"a directory", dir_ + "/dir.reg",
       [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, false, "is a directory"},
      {"another user's file in the shared directory", shared + "/planted.reg",
       [&](const std::string& p) {
         write(p, content);
         ASSERT_EQ(chown(p.c_str(), other, other), 0);
       },
       true, "belongs to another user, so it is not opened"},
      {"another user's link there", shared + "/link.reg",
       [&](const std::string& p) {
         ASSERT_EQ(symlink(good.c_str(), p.c_str()), 0);
         ASSERT_EQ(lchown(p.c_str(), other, other), 0);
       },
       true, "belongs to another user, so it is not followed"},
      {"the caller's own file there", shared + "/mine.reg",
       [&](const std::string& p) { write(p, content); }, false, nullptr},
      {"the caller's own link there", shared + "/mylink.reg",
       [&](const std::string& p) { ASSERT_EQ(symlink(good.c_str(), p.c_str()), 0); }, false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.needsRoot && !root) continue;
    c.make(c.path);
    // QE_REGISTRY chooses the registry file that every later read uses.
    setenv("QE_REGISTRY", c.path.c_str(), 1);
    QeConn conn;
    if (c.cause == nullptr) {
      EXPECT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
      continue;
    }
    // The second argument starts with this text and goes on with the cause.
    const std::string start = "the registry " + c.path + " cannot be read: ";
    StrVector args;
    EXPECT_EQ(ErrorCode([&] { conn.Login("demo", "teszt", "jelszo", false, ""); }, &args), 10039);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "DEMO");
    EXPECT_EQ(args[1].compare(0, start.size(), start), 0) << args[1];
    EXPECT_NE(args[1].find(c.cause), std::string::npos) << args[1];
    std::vector<DbFileInfo> files;
    StrVector again;
    // GetFileInfo reads the same settings and reports the same text.
    EXPECT_EQ(ErrorCode([&] { conn.GetFileInfo("demo", &files); }, &again), 10039);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1], args[1]);
  }
  // The connection is there; only the registry's name changed.
  setenv("QE_REGISTRY", good.c_str(), 1);
  EXPECT_TRUE(QeConn().Login("demo", "teszt", "jelszo", false, ""));
}

TEST_F(QeConnTest, LibraryFailuresNameTheConnectionAndTheEntry) {
  SetText("NOSERVICE", "server", server_);
  SetText("NOSERVICE", "service", "MISSING");
  QeConn conn;
  StrVector args;
  EXPECT_EQ(ErrorCode([&] { conn.Login("noservice", "teszt", "jelszo", false, ""); }, &args),
            10039);
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], "NOSERVICE");
  // A missing service surfaces as 10039 naming the connection and InitUserEx.
  EXPECT_EQ(args[1], "InitUserEx");
  EXPECT_EQ(conn.GetHandler(), 10014);

  FunctionLoader& f = ProcessFunctionLoader();
  {
    conntest::EntrySwap<PfInitUserEx> gone(f.pfInitUserEx, nullptr);
    EXPECT_EQ(ErrorCode([&] { conn.Login("demo", "teszt", "jelszo", false, ""); }, &args), 10038);
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], "pfInitUserEx");
  }
  {
    // SetCode fails with 10044. Login raises that code with SetCode as the second argument, after
    // it has disconnected.
    conntest::EntrySwap<PfSetCode> failing(f.pfSetCode,
                                           [](int, int, const char*) { return 10044; });
    EXPECT_EQ(ErrorCode([&] { conn.Login("demo", "teszt", "jelszo", false, "KOD"); }, &args),
              10044);
    EXPECT_EQ(args[1], "SetCode");
    // Login disconnected before raising again.
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_EQ(conn.GetHandler(), 10014);
  }
  // Once the swap's block ends, the same object logs in with a code again.
  EXPECT_TRUE(conn.Login("demo", "teszt", "jelszo", false, "KOD"));
}

// Compares every byte of the password field, not just up to its first NUL, so leftover bytes after
// the terminator also count.
bool HoldsNoPassword(const QeConn& conn) {
  const DbUserInfo& info = conn.GetUserInfo();
  return std::string(info.password, sizeof info.password) ==
         std::string(sizeof info.password, '\0');
}

TEST_F(QeConnTest, NoPasswordOutlivesTheCallThatNeedsIt) {
  // The settings are read and the password used before the missing service fails the login.
  SetText("LATER", "server", dir_);
  SetText("LATER", "service", "MISSING");
  QeConn conn;
  EXPECT_EQ(ErrorCode([&] { conn.Login("later", "teszt", "jelszo", false, ""); }), 10039);
  EXPECT_TRUE(HoldsNoPassword(conn));
  QeConn copy(conn);
  EXPECT_TRUE(HoldsNoPassword(copy));

  // Had the failed connection kept the password, logging in as it would now
  // succeed; without it the server refuses, and its box shows no password.
  SetText("LATER", "service", "TEST");
  for (QeConn* failed : {&conn, &copy}) {
    QeConn again;
    testing::internal::CaptureStderr();
    const bool ok = again.LoginAs(*failed, false);
    const std::string box = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_NE(box.find("Nem megfelelő jelszó!"), std::string::npos) << box;
    // The password upper-cased must not reach the box.
    EXPECT_EQ(box.find("JELSZO"), std::string::npos) << box;
    EXPECT_TRUE(HoldsNoPassword(again));
  }

  // Connected, the record handed out holds the user but not the password.
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  EXPECT_STREQ(conn.GetUserInfo().user, "TESZT");
  EXPECT_TRUE(HoldsNoPassword(conn));
  QeConn connectedCopy(conn);
  EXPECT_TRUE(connectedCopy.IsConnected());
  EXPECT_TRUE(HoldsNoPassword(connectedCopy));
}

TEST_F(QeConnTest, ClientModuleIsSwitchedOnlyWhenTheSettingsNameAnother) {
  FunctionLoader& f = ProcessFunctionLoader();
  QeConn conn;
  conn.SetClientModule("other.dll");
  DbUserInfo info;
  ASSERT_TRUE(conn.LoadSettings("DEMO", &info));
  // DEMO names no client module, so the module set earlier is kept.
  EXPECT_EQ(conn.GetClientModule(), "other.dll");  // no value: kept

  SetText("DEMO", "clientmodulename", "QESDBCLI.DLL");
  const HMODULE before = f.GetModule();
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  EXPECT_EQ(conn.GetClientModule(), "QESDBCLI.DLL");
  // QESDBCLI.DLL names the module already loaded, so the loader's module handle does not change.
  EXPECT_EQ(f.GetModule(), before);
  conn.Disconnect();

  // A module named by its path is loaded and bound in place of the first.
  char path[4096] = {};
  ASSERT_GT(GetModuleFileNameA(f.GetModule(), path, sizeof path), 0u);
  // A link to the loaded library under a new name makes the settings name another module.
  const std::string dir = std::string(path).substr(0, std::string(path).rfind('/'));
  const std::string link = dir_ + "/libswitched.so";
  ASSERT_EQ(symlink(path, link.c_str()), 0);
  ASSERT_LT(link.size(), 260u);
  SetText("DEMO", "clientmodulename", link);
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  EXPECT_EQ(conn.GetClientModule(), link);
  EXPECT_TRUE(f.IsLoaded());
  conn.Disconnect();
  // The default library is unloaded and loaded again so the later tests start on it.
  f.Unload();
  ASSERT_TRUE(f.Load());
}

TEST_F(QeConnTest, SettingsAreReadByTheirFirstBytesAndTextsMustFit) {
  SetText("FULL", "service", "SVC");
  SetText("FULL", "server", "srv");
  SetText("FULL", "defaultuser", "VALAKI");
  SetText("FULL", "openmode", std::string(32, 'o'));  // too long: dropped
  // Only a value's first bytes are read. 0x0102 stored little-endian begins with 0x02, giving 2.
  SetDword("FULL", "useblob", 0x0102);
  // 70000 does not fit in one byte and comes back whole, so the fields differ in how many bytes
  // they take.
  SetDword("FULL", "timeout", 70000);
  SetDword("FULL", "enableevents", 1);
  SetText("FULL", "uselock", "Y");  // read whatever its type
  // 300 is 0x12C; its first byte, 0x2C, gives 44.
  SetDword("FULL", "regdbpages", 300);
  SetDword("FULL", "regowlpages", 2);
  QeConn conn;
  DbUserInfo info;
  // The 0x55 fill shows any field that LoadSettings leaves unwritten.
  std::memset(&info, 0x55, sizeof info);
  ASSERT_TRUE(conn.LoadSettings("full", &info));
  EXPECT_EQ(uint32_t(info.size), 251u);
  EXPECT_EQ(uint32_t(info.version), 4u);
  EXPECT_STREQ(info.service, "SVC");
  EXPECT_STREQ(conn.GetService(), "SVC");
  EXPECT_STREQ(info.server, "srv");
  EXPECT_STREQ(info.user, "VALAKI");
  EXPECT_STREQ(info.openmode, "");
  EXPECT_STREQ(info.reserved, "");
  EXPECT_STREQ(info.password, "");
  EXPECT_EQ(info.useblob, 2);
  EXPECT_EQ(uint32_t(info.timeout), 70000u);
  EXPECT_EQ(info.enableevents, 1);
  EXPECT_EQ(info.uselock, 'Y');
  EXPECT_EQ(uint32_t(info.regdbpages), 44u);
  EXPECT_EQ(uint32_t(info.regowlpages), 2u);
  EXPECT_EQ(uint32_t(info.pid), uint32_t(getpid()));
  // The computer name is filled in, with fewer than 16 characters.
  EXPECT_GT(strlen(info.computer), 0u);
  EXPECT_LT(strlen(info.computer), 16u);
  // With no module named, the default name is set.
  EXPECT_EQ(conn.GetClientModule(), "qesdbcli.dll");

  const DbUserInfo zero = {};
  for (const char* absent : {"absent", ""}) {
    std::memset(&info, 0x55, sizeof info);
    EXPECT_FALSE(conn.LoadSettings(absent, &info)) << absent;
    // For a missing or empty name the whole record is zeroed, not just left alone.
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
  }
}

TEST_F(QeConnTest, SettingsAreSavedListedAndDeleted) {
  QeConn conn;
  DbUserInfo info = {};
  std::strcpy(info.service, "TEST");
  std::strcpy(info.server, "/srv");
  std::strcpy(info.user, "VALAKI");
  std::strcpy(info.openmode, "rw");
  info.useblob = 1;
  info.timeout = 12;
  info.enableevents = 0;
  info.uselock = 1;
  info.regdbpages = 40;
  info.regowlpages = 41;
  // A field without its NUL is written up to its end.
  std::memset(info.reserved, 'x', sizeof info.reserved);
  conn.SetClientModule("mas.dll");
  ASSERT_TRUE(conn.SaveSettings("MENTETT", info));

  QeConn other;
  DbUserInfo back;
  // The name is looked up regardless of case, and the client module comes back too.
  ASSERT_TRUE(other.LoadSettings("mentett", &back));
  EXPECT_STREQ(back.service, "TEST");
  EXPECT_STREQ(back.server, "/srv");
  EXPECT_STREQ(back.user, "VALAKI");
  EXPECT_STREQ(back.openmode, "rw");
  EXPECT_EQ(back.useblob, 1);
  EXPECT_EQ(uint32_t(back.timeout), 12u);
  EXPECT_EQ(back.uselock, 1);
  EXPECT_EQ(uint32_t(back.regdbpages), 40u);
  EXPECT_EQ(uint32_t(back.regowlpages), 41u);
  EXPECT_EQ(other.GetClientModule(), "mas.dll");

  StrVector names("KEEP");
  // Names are appended after what the vector held, DEMO before MENTETT.
  QeConn::ListConnections(names);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "KEEP");
  EXPECT_EQ(names[1], "DEMO");
  EXPECT_EQ(names[2], "MENTETT");

  StrVector where;
  // Values match regardless of case, so "test" finds both DEMO and MENTETT.
  QeConn::ListConnectionsWhere(where, "service", "test");
  ASSERT_EQ(where.size(), 2u);
  where.clear();
  QeConn::ListConnectionsWhere(where, "server", "/SRV");
  ASSERT_EQ(where.size(), 1u);
  EXPECT_EQ(where[0], "MENTETT");
  where.clear();
  // An empty key matches every connection.
  QeConn::ListConnectionsWhere(where, "", "x");
  EXPECT_EQ(where.size(), 2u);

  EXPECT_TRUE(QeConn::DeleteSettings("mentett"));
  // A second delete finds nothing and gives false.
  EXPECT_FALSE(QeConn::DeleteSettings("mentett"));
  EXPECT_FALSE(other.LoadSettings("MENTETT", &back));
  // With a registry file that is absent, listing gives nothing and deleting gives false.
  setenv("QE_REGISTRY", (dir_ + "/none.reg").c_str(), 1);
  where.clear();
  QeConn::ListConnections(where);
  EXPECT_TRUE(where.empty());
  EXPECT_FALSE(QeConn::DeleteSettings("DEMO"));
}

TEST_F(QeConnTest, CopiesLogInAnewOnTheirOwnHandler) {
  QeConn conn;
  conn.SetText(3, "Név:");
  // The texts are copied even when there is no connection.
  QeConn idle(conn);
  EXPECT_FALSE(idle.IsConnected());
  EXPECT_EQ(idle.GetText(3), "Név:");

  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  QeConn copy(conn);
  ASSERT_TRUE(copy.IsConnected());
  // A copy of a connected object logs in on a handler of its own.
  EXPECT_NE(copy.GetHandler(), conn.GetHandler());
  EXPECT_STREQ(copy.GetUserNameById(conn.GetUserId()), "TESZT");

  QeConn assigned;
  ASSERT_TRUE(assigned.Login("demo", "masik", "titok", false, ""));
  // Assignment ends the earlier login and logs in as the source.
  assigned = conn;
  ASSERT_TRUE(assigned.IsConnected());
  EXPECT_EQ(assigned.GetUser(), "TESZT");
  EXPECT_NE(assigned.GetHandler(), conn.GetHandler());
  // Self-assignment keeps the connection.
  assigned = assigned;
  EXPECT_TRUE(assigned.IsConnected());

  QeConn again;
  ASSERT_TRUE(again.LoginAs(conn, false));
  EXPECT_EQ(again.GetUserId(), conn.GetUserId());
  // Logging in as itself must work too.
  ASSERT_TRUE(again.LoginAs(again, false));
  EXPECT_TRUE(again.IsConnected());

  // A disconnected copy of a connection that has logged in reads its own
  // catalogue copy, not the original's.
  conn.Disconnect();
  QeConn* original = new QeConn(assigned);
  original->Disconnect();
  QeConn late(*original);
  // The original is deleted before late is checked, so the copy must not depend on it.
  delete original;
  EXPECT_FALSE(late.IsConnected());
}

class HookConn : public QeConn {
 public:
  int runs = 0;
  // Counts its runs and throws. The throw must not get past FireLoginHook.
  void Hook() {
    ++runs;
    throw std::runtime_error("ignored");
  }
};

TEST_F(QeConnTest, LoginHookRunsOncePerLoginAndItsErrorsAreSwallowed) {
  HookConn conn;
  // With no login and no hook, firing does nothing.
  conn.FireLoginHook();  // no login yet
  conn.SetLoginHook(static_cast<QeConn::LoginHook>(&HookConn::Hook));
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  // A non-interactive login does not run the hook.
  EXPECT_EQ(conn.runs, 0);  // only a confirmed dialog runs it
  conn.FireLoginHook();
  // Only the first firing after a login runs the hook.
  conn.FireLoginHook();
  EXPECT_EQ(conn.runs, 1);
  // A new login arms it once more.
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  conn.FireLoginHook();
  EXPECT_EQ(conn.runs, 2);
}

// Runs where no controlling terminal exists, so the dialog cannot wait.
void LoginWithoutTerminal() {
  // A new session has no controlling terminal, so the dialog has nothing to read from.
  setsid();
  QeConn conn;
  const bool ok = conn.Login("demo", "teszt", "jelszo", true, "", "Név:", nullptr, "", nullptr,
                             nullptr, nullptr, false, nullptr);
  const bool clean = !ok && !conn.IsConnected() && g_loginDialog == nullptr &&
                     conn.GetText(3) == "Név:" && conn.GetText(5).empty();
  std::string connection = "DEMO", user = "U", password = "P";
  // AskLogin also gives up and leaves the user untouched.
  const bool asked = conn.AskLogin(connection, user, password, true, nullptr);
  // The outcome is the exit status, which EXPECT_EXIT reads from this child.
  _exit(clean && !asked && user == "U" && g_loginDialog == nullptr ? 0 : 1);
}

TEST_F(QeConnTest, InteractiveLoginWithoutATerminalIsCancelled) {
  EXPECT_EXIT(LoginWithoutTerminal(), testing::ExitedWithCode(0), "");
}

TEST_F(QeConnTest, InteractiveLoginAsksAgainAfterARefusal) {
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  int master = -1;
  // The child gets a pseudo-terminal, so the dialog can prompt through master.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(result[0]);
    SetConsoleOutputCP(1250);
    // The refusal box must not wait: it goes where no one reads.
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 2);
    HookConn conn;
    conn.SetLoginHook(static_cast<QeConn::LoginHook>(&HookConn::Hook));
    const bool ok = conn.Login("demo", "teszt", "rossz", true, "", nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, false, nullptr);
    // Reports success, hook runs, whether the dialog was cleared, the user, and whether the user
    // id is valid.
    const std::string report = std::string(ok ? "1" : "0") + "|" + std::to_string(conn.runs) + "|" +
                               (g_loginDialog == nullptr ? "1" : "0") + "|" + conn.GetUser() + "|" +
                               std::to_string(conn.GetUserId() >= 0);
    const ssize_t written = write(result[1], report.data(), report.size());
    _exit(written == ssize_t(report.size()) ? 0 : 1);
  }
  close(result[1]);
  std::string seen;
  // The prompt offers the held user in brackets; Enter accepts it.
  EXPECT_TRUE(WaitFor(master, seen, "[TESZT] ", 1));
  ASSERT_EQ(write(master, "\n", 1), 1);
  // The password prompt masks what it holds; Enter keeps "rossz", which is refused.
  EXPECT_TRUE(WaitFor(master, seen, "[****] ", 1));
  ASSERT_EQ(write(master, "\n", 1), 1);
  // Refused: the dialog comes again with what it held.
  EXPECT_TRUE(WaitFor(master, seen, "[TESZT] ", 2));
  ASSERT_EQ(write(master, "\n", 1), 1);
  EXPECT_TRUE(WaitFor(master, seen, "[****] ", 2));
  ASSERT_EQ(write(master, "jelszo\n", 7), 7);
  WaitFor(master, seen, "\x01", 1);  // to the end of the child's output
  const int status = EndChild(pid);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string report = ReadToEnd(result[0]);
  // Connected as the typed password, the hook run once for the one login.
  EXPECT_EQ(report, "1|1|1|TESZT|1");
  EXPECT_NE(seen.find("DEMO"), std::string::npos);
  // The typed password is never echoed.
  EXPECT_EQ(seen.find("jelszo"), std::string::npos) << seen;
}

TEST_F(QeConnTest, ARefusedAttemptEndsEvenWhenItsHandlerCannotBeFreed) {
  QeConn conn;
  StrVector args;
  testing::internal::CaptureStderr();
  {
    conntest::EntrySwap<PfFreeDbHandler> gone(ProcessFunctionLoader().pfFreeDbHandler, nullptr);
    // Freeing the refused attempt's handler fails with 10038 naming the entry, yet the attempt
    // still ends.
    EXPECT_EQ(ErrorCode([&] { conn.Login("demo", "teszt", "rossz", false, ""); }, &args), 10038);
  }
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0], "pfFreeDbHandler");
  // The object is left unconnected with its name cleared.
  EXPECT_EQ(conn.GetHandler(), 10014);
  EXPECT_STREQ(conn.GetConnectionName(), "");
}

TEST_F(QeConnTest, DisconnectSwallowsAMissingEntry) {
  QeConn conn;
  ASSERT_TRUE(conn.Login("demo", "teszt", "jelszo", false, ""));
  const int handler = conn.GetHandler();
  {
    conntest::EntrySwap<PfFreeDbHandler> gone(ProcessFunctionLoader().pfFreeDbHandler, nullptr);
    // Disconnect raises nothing although the entry is missing.
    conn.Disconnect();
  }
  EXPECT_FALSE(conn.IsConnected());
  EXPECT_EQ(conn.GetHandler(), 10014);
  // With the swap's block ended, the handler Disconnect could not free is freed here directly.
  ProcessFunctionLoader().pfFreeDbHandler(handler);
}

}  // namespace
