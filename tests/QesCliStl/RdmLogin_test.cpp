/*
 * Tests TRdmLogin, a login dialog built from an in-memory dialog template. Form drives it through
 * the static DialogProc on a LoginControls set: it points g_loginDialog at the dialog, sends
 * WM_INITDIALOG, and then sends WM_COMMAND notifications for typing and selecting. Other tests
 * check the template's layout and its byte block against a block written by hand, the message
 * font, and that destroying the object wipes the password. The last tests run the console paths: a
 * child with no controlling terminal cancels at once, and a child on a pseudo-terminal answers the
 * prompts.
 */
#include "QesCliStl/RdmLogin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Platform/console.h"
#include "QesUtils/QesMsgBox.h"
#include "tests/Platform/PtyChild.h"

namespace {

// Fresh controls of the template, driven through the dialog procedure.
struct Form {
  TRdmLogin& login;
  LoginControls controls;
  // DialogProc is given only the controls, so the dialog is set in g_loginDialog before
  // WM_INITDIALOG; the destructor clears it again.
  explicit Form(TRdmLogin& dialog) : login(dialog), controls(Items(dialog)) {
    g_loginDialog = &dialog;
    TRdmLogin::DialogProc(controls, WM_INITDIALOG, 0, 0);
  }
  ~Form() { g_loginDialog = nullptr; }
  // Copies the id and style of every template item, in template order.
  static std::vector<std::pair<int, DWORD>> Items(const TRdmLogin& login) {
    std::vector<std::pair<int, DWORD>> items;
    for (const LoginTemplate::Item& it : login.Template().items)
      items.emplace_back(int(it.item.id), it.item.style);
    return items;
  }
  // Sets the text and then sends EN_CHANGE, so the procedure reacts as it would to a real edit.
  INT_PTR Type(int id, const std::string& text) {
    controls.Type(id, text);
    return TRdmLogin::DialogProc(controls, WM_COMMAND, MakeCommand(id, EN_CHANGE), 0);
  }
  // Sets the list index and then sends CBN_SELCHANGE for the database list.
  INT_PTR Select(int index) {
    controls.SetSelection(index);
    return TRdmLogin::DialogProc(controls, WM_COMMAND,
                                 MakeCommand(kLoginDatabaseList, CBN_SELCHANGE), 0);
  }
  bool OkEnabled() const { return controls.IsItemEnabled(IDOK); }
};

TEST(RdmLogin, DefaultsSettersAndTexts) {
  TRdmLogin login;
  EXPECT_EQ(login.GetUser(), "");
  EXPECT_EQ(login.Caption(), "Bejelentkezés");
  EXPECT_FALSE(login.AllowDatabaseChoice());
  login.SetUser("kovacs");
  login.SetPassword("titok");
  // SetDatabase upper-cases the name it is given.
  login.SetDatabase("alap_Db");
  EXPECT_EQ(login.GetUser(), "kovacs");
  EXPECT_EQ(login.GetPassword(), "titok");
  EXPECT_EQ(login.GetDatabase(), "ALAP_DB");

  // Null or empty texts keep the default captions; only the database label changes here, and the
  // last argument allows choosing a database.
  login.SetTexts(nullptr, "", "DB:", nullptr, "", "", true);
  EXPECT_TRUE(login.AllowDatabaseChoice());
  Form form(login);
  EXPECT_EQ(form.controls.GetItemText(kLoginUserLabel, 100), "Felhasználó:");
  EXPECT_EQ(form.controls.GetItemText(kLoginPasswordLabel, 100), "Jelszó:");
  EXPECT_EQ(form.controls.GetItemText(kLoginDatabaseLabel, 100), "DB:");
  EXPECT_EQ(form.controls.GetItemText(IDOK, 100), "Rendben");
  EXPECT_EQ(form.controls.GetItemText(IDCANCEL, 100), "Mégse");
  EXPECT_EQ(form.controls.Title(), "Bejelentkezés");
}

// Checks the template header and all eight items against a table; every item text starts empty,
// and there is no block before Build.
TEST(LoginTemplate, HeaderAndItemsAsTabled) {
  LoginTemplate t;
  EXPECT_EQ(t.header.style, 0x90C008C0u);
  EXPECT_EQ(t.header.dwExtendedStyle, 8u);
  EXPECT_EQ(t.header.cdit, 8);
  EXPECT_EQ(t.header.cx, 160);
  EXPECT_EQ(t.header.cy, 75);
  struct Row {
    WORD atom;
    int id;
    int x, y, cx, cy;
    DWORD style;
  } rows[] = {
      {0x82, 982, 10, 9, 48, 10, 0x50000000},  {0x81, 985, 60, 7, 90, 12, 0x50810008},
      {0x82, 983, 10, 24, 48, 10, 0x50000000}, {0x81, 986, 60, 22, 90, 12, 0x50810028},
      {0x82, 984, 10, 39, 48, 10, 0x50000000}, {0x85, 987, 60, 37, 90, 88, 0x50A1010B},
      {0x80, 1, 22, 55, 50, 15, 0x50010001},   {0x80, 2, 85, 55, 50, 15, 0x50010000},
  };
  for (int i = 0; i < 8; ++i) {
    const LoginTemplate::Item& it = t.items[i];
    EXPECT_EQ(it.classAtom, rows[i].atom) << i;
    EXPECT_EQ(it.item.id, rows[i].id) << i;
    EXPECT_EQ(it.item.x, rows[i].x) << i;
    EXPECT_EQ(it.item.y, rows[i].y) << i;
    EXPECT_EQ(it.item.cx, rows[i].cx) << i;
    EXPECT_EQ(it.item.cy, rows[i].cy) << i;
    EXPECT_EQ(it.item.style, rows[i].style) << i;
    EXPECT_EQ(it.item.dwExtendedStyle, 0u) << i;
    EXPECT_EQ(it.text, "") << i;
  }
  EXPECT_EQ(t.Block(), nullptr);
}

TEST(LoginTemplate, ItemSet) {
  LoginTemplate::Item it;
  // Without a rectangle an item is placed at 0,0 with size 10 by 10; its style follows the class
  // alone.
  it.Set(LoginTemplate::kButton, 7, nullptr, nullptr);
  EXPECT_EQ(it.item.x, 0);
  EXPECT_EQ(it.item.y, 0);
  EXPECT_EQ(it.item.cx, 10);
  EXPECT_EQ(it.item.cy, 10);
  EXPECT_EQ(it.item.style, 0x50010000u);
  EXPECT_EQ(it.text, "");
  // A rectangle of 5,6 to 25,9 gives cx = 25 - 5 = 20 and cy = 9 - 6 = 3.
  LoginRect r{5, 6, 25, 9};
  it.Set(LoginTemplate::kEdit, 985, &r, "x");
  EXPECT_EQ(it.item.cx, 20);
  EXPECT_EQ(it.item.cy, 3);
  EXPECT_EQ(it.item.style, 0x50810008u);
  EXPECT_EQ(it.text, "x");
  it.Set(LoginTemplate::kStatic, 1, &r, "");
  EXPECT_EQ(it.item.style, 0x50000000u);
}

// The block for the face "Abc" at 8 points, written out from the table.
std::vector<unsigned char> HandWrittenBlock() {
  // Writes values low byte first, u32 as two u16 halves.
  std::vector<unsigned char> b;
  auto u16 = [&b](unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>(v >> 8));
  };
  auto u32 = [&](unsigned long v) {
    u16(unsigned(v & 0xFFFF));
    u16(unsigned(v >> 16));
  };
  u32(0x90C008C0);  // header style
  u32(8);           // WS_EX_TOPMOST
  u16(8);           // items
  u16(0), u16(0), u16(160), u16(75);
  u16(0), u16(0), u16(0);                // menu, class, title
  u16(8);                                // point size
  // The face name goes in as UTF-16 with a terminator; with it the header comes to 34 bytes.
  u16('A'), u16('b'), u16('c'), u16(0);  // 34 bytes; the first item starts at 36
  const unsigned long items[8][7] = {
      {0x50000000, 10, 9, 48, 10, 982, 0x82},  {0x50810008, 60, 7, 90, 12, 985, 0x81},
      {0x50000000, 10, 24, 48, 10, 983, 0x82}, {0x50810028, 60, 22, 90, 12, 986, 0x81},
      {0x50000000, 10, 39, 48, 10, 984, 0x82}, {0x50A1010B, 60, 37, 90, 88, 987, 0x85},
      {0x50010001, 22, 55, 50, 15, 1, 0x80},   {0x50010000, 85, 55, 50, 15, 2, 0x80},
  };
  for (int i = 0; i < 8; ++i) {
    // Pads with zeros to the next multiple of 4 before each item, so 34 becomes 36.
    b.resize((b.size() + 3) / 4 * 4);
    // Each item takes 26 bytes: style and extended style (8), x, y, cx, cy and id (10), 0xFFFF and
    // the class atom (4), then the empty text and the creation-data count (4).
    u32(items[i][0]);
    u32(0);
    for (int k = 1; k <= 5; ++k) u16(unsigned(items[i][k]));
    u16(0xFFFF);
    u16(unsigned(items[i][6]));
    u16(0);  // empty text
    u16(0);  // no creation data
  }
  return b;
}

TEST(LoginTemplate, BlockByteForByte) {
  LoginTemplate t;
  ASSERT_TRUE(t.Build(u"Abc", 8));
  std::vector<unsigned char> expected = HandWrittenBlock();
  ASSERT_EQ(t.BlockLength(), expected.size());
  // Seven items padded to 28 bytes and the last one unpadded: 36 + 196 + 26 = 258.
  EXPECT_EQ(expected.size(), 36u + 7 * 28 + 26);
  EXPECT_EQ(std::vector<unsigned char>(t.Block(), t.Block() + t.BlockLength()), expected);
  // Free releases the block and sets both the pointer and the length back to empty.
  t.Free();
  EXPECT_EQ(t.Block(), nullptr);
  EXPECT_EQ(t.BlockLength(), 0u);
}

TEST(LoginTemplate, BlockSizeByTheFormula) {
  const char* texts[] = {"", "a", "ab", "abc", "Jelszó:"};
  for (size_t face = 0; face <= 6; ++face) {
    for (const char* text : texts) {
      LoginTemplate t;
      for (LoginTemplate::Item& it : t.items) it.text = text;
      std::u16string f(face, u'F');
      ASSERT_TRUE(t.Build(f, 9));
      size_t len = std::strlen(text);
      size_t item = 26 + 2 * len;
      // The header is 26 bytes plus the face name's 2*(face+1), rounded up to 4; each item is 26 +
      // 2*len, and only the first seven are padded. For face 3 and "ab": 34 rounds to 36, 30
      // rounds to 32, so 36 + 7*32 + 30 = 290.
      size_t expected = (26 + 2 * (face + 1) + 3) / 4 * 4 + 7 * ((item + 3) / 4 * 4) + item;
      EXPECT_EQ(t.BlockLength(), expected) << face << " " << text;
      EXPECT_EQ(LoginTemplate::BlockSize(face, std::vector<size_t>(8, len)), expected);
      // The last item's text ends just before its terminator and the creation data.
      if (len > 0) {
        // The block ends with the last text character (2 bytes), its terminator (2) and the
        // creation-data count (2), so the byte 6 from the end is the low byte of that character.
        EXPECT_EQ(t.Block()[t.BlockLength() - 6], static_cast<unsigned char>(text[len - 1]));
      }
    }
  }
  // A CP1250 text goes in as UTF-16: "ó" is U+00F3.
  LoginTemplate t;
  t.items[7].text = "ó";
  ASSERT_TRUE(t.Build(u"", 9));
  EXPECT_EQ(t.Block()[t.BlockLength() - 6], 0xF3);
  EXPECT_EQ(t.Block()[t.BlockLength() - 5], 0x00);
}

TEST(LoginTemplate, MessageFont) {
  LOGFONT font;
  WORD points = 0;
  // The message font must come back with a positive height and a size of 9 points.
  GetMessageFont(font, points);
  EXPECT_GT(font.lfHeight, 0);
  EXPECT_EQ(points, 9);
  EXPECT_STREQ(font.lfFaceName, "Segoe UI");
}

// The OK button starts enabled only when user, password and database text are all given; the
// database need not be in the list. It is shown selected, upper-cased, only when listed. The list
// is enabled exactly when choosing is allowed, and both edits are limited to 15 characters.
TEST(RdmLoginRules, DialogRules) {
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    const char* database;
    std::vector<std::string> list;
    bool allowChoice;
    bool okAtStart;
    const char* selected;  // "" for none
  } cases[] = {
      {"all given, in the list", "U", "P", "teszt", {"alap", "teszt"}, false, true, "TESZT"},
      {"no user", "", "P", "alap", {"alap"}, true, false, "ALAP"},
      {"no password", "U", "", "alap", {"alap"}, true, false, "ALAP"},
      {"no database", "U", "P", "", {"alap"}, true, false, ""},
      {"database not listed", "U", "P", "mas", {"alap"}, true, true, ""},
      {"empty list", "U", "P", "alap", {}, false, true, ""},
  };
  for (const Case& c : cases) {
    TRdmLogin login;
    login.SetUser(c.user);
    login.SetPassword(c.password);
    login.SetDatabase(c.database);
    StrVector names;
    for (const std::string& n : c.list) names.Add(n);
    login.SetDatabaseList(names);
    login.SetTexts(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, c.allowChoice);
    Form form(login);
    EXPECT_EQ(form.OkEnabled(), c.okAtStart) << c.name;
    EXPECT_EQ(form.controls.GetItemText(kLoginDatabaseList, 100), c.selected) << c.name;
    EXPECT_EQ(form.controls.IsItemEnabled(kLoginDatabaseList), c.allowChoice) << c.name;
    EXPECT_EQ(form.controls.Find(kLoginUserEdit)->limit, 15u) << c.name;
    EXPECT_EQ(form.controls.Find(kLoginPasswordEdit)->limit, 15u) << c.name;
  }
}

TEST(RdmLoginRules, EditingFollowsTheRules) {
  TRdmLogin login;
  StrVector names;
  names.Add("teszt").Add("alap").Add("Zeta");
  login.SetDatabaseList(names);
  login.SetTexts(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true);
  Form form(login);
  // Upper-cased in place and sorted by the list.
  EXPECT_EQ(form.controls.List(), (std::vector<std::string>{"ALAP", "TESZT", "ZETA"}));
  EXPECT_FALSE(form.OkEnabled());

  // A user name longer than the limit is cut to 15 characters and upper-cased, and DialogProc
  // reports the change as handled.
  EXPECT_EQ(form.Type(kLoginUserEdit, "kovacs.janos.12345"), TRUE);
  EXPECT_EQ(login.GetUser(), "KOVACS.JANOS.12");  // capitals, at most 15
  form.Type(kLoginPasswordEdit, "titok");
  EXPECT_EQ(login.GetPassword(), "TITOK");
  EXPECT_FALSE(form.OkEnabled());  // no database yet
  // Index 1 of the sorted list is the second name, so the database becomes TESZT.
  form.Select(1);
  EXPECT_EQ(login.GetDatabase(), "TESZT");
  EXPECT_TRUE(form.OkEnabled());
  // Emptying any of the three fields disables OK again, and typing into it enables it.
  form.Type(kLoginUserEdit, "");
  EXPECT_FALSE(form.OkEnabled());
  form.Type(kLoginUserEdit, "x");
  EXPECT_TRUE(form.OkEnabled());

  // Another control's change is not handled.
  EXPECT_EQ(TRdmLogin::DialogProc(form.controls, WM_COMMAND, MakeCommand(982, EN_CHANGE), 0),
            FALSE);
  EXPECT_EQ(TRdmLogin::DialogProc(form.controls, WM_HELP, 0, 0), FALSE);

  // Cancel ends the dialog with result 0 but keeps the edited values in the object; OK gives
  // result 1.
  EXPECT_EQ(TRdmLogin::DialogProc(form.controls, WM_COMMAND, MakeCommand(IDCANCEL, 0), 0), TRUE);
  EXPECT_TRUE(form.controls.Ended());
  EXPECT_EQ(form.controls.Result(), 0);
  // Values edited stay in the object.
  EXPECT_EQ(login.GetUser(), "X");
  TRdmLogin::DialogProc(form.controls, WM_COMMAND, MakeCommand(IDOK, 0), 0);
  EXPECT_EQ(form.controls.Result(), 1);
}

// Reading with a 100-byte buffer yields at most 99 characters, leaving room for the terminator,
// even though the text was preset longer than the limit.
TEST(RdmLoginRules, TextReadsAtMost99Characters) {
  LoginControls controls({{985, 0x50810008}});
  controls.SetItemText(985, std::string(150, 'A'));  // a preset is not cut by the limit
  EXPECT_EQ(controls.GetItemText(985, 100).size(), 99u);
}

TEST(RdmLogin, DestroyingTheDialogWipesThePassword) {
  // A short password lives inside the object itself, so its bytes can be
  // looked at after the destructor ran.
  const char* pw = "SECRET-PW-1";
  // The object is built with placement new in local storage, so its bytes can still be searched
  // after the destructor has run.
  alignas(TRdmLogin) unsigned char storage[sizeof(TRdmLogin)];
  TRdmLogin* login = new (storage) TRdmLogin;
  login->SetPassword(pw);
  EXPECT_NE(std::search(storage, storage + sizeof storage, pw, pw + 11), storage + sizeof storage);
  g_loginDialog = login;
  // The destructor also cleared g_loginDialog, which pointed at this object.
  login->~TRdmLogin();
  EXPECT_EQ(g_loginDialog, nullptr);
  EXPECT_EQ(std::search(storage, storage + sizeof storage, pw, pw + 11), storage + sizeof storage);
}

// Runs fn in a child without a controlling terminal; its exit status.
template <typename Fn>
int InDetachedChild(Fn fn) {
  // The child calls setsid to lose its controlling terminal and reads stdin from /dev/null. It
  // leaves through _exit, so atexit handlers and the parent's test state are not run a second
  // time.
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RdmLogin, UnattendedLoginCancelsAtOnce) {
  // The exit status packs three failure bits: 1 if the login was confirmed, 2 if the box did not
  // answer IDNO, and 4 if anything was written to stdout. Passing means 0.
  int status = InDetachedChild([] {
    int out[2];
    if (pipe(out) != 0) return 90;
    dup2(out[1], 1);
    int err = open("/dev/null", O_WRONLY);
    dup2(err, 2);
    TRdmLogin login;
    login.SetUser("U");
    login.SetPassword("P");
    login.SetDatabase("ALAP");
    bool confirmed = login.Execute();
    int box = qesutils::ShowMsgBox(nullptr, "c", "m", "d", MB_YESNO | MB_DEFBUTTON2);
    // Pointing fd 1 at /dev/null and then closing out[1] leaves the pipe with no writers, so the
    // read returns at end of file instead of blocking when nothing was written.
    dup2(err, 1);  // the last write end of the pipe
    close(out[1]);
    char c;
    bool wroteStdout = read(out[0], &c, 1) > 0;
    return (confirmed ? 1 : 0) | (box == IDNO ? 0 : 2) | (wroteStdout ? 4 : 0);
  });
  EXPECT_EQ(status, 0);
}

TEST(RdmLogin, AttendedBoxAndLoginThroughATerminal) {
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  int master = -1;
  // forkpty gives the child a pseudo-terminal to prompt on, while its result goes back through the
  // separate pipe.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(result[0]);
    setenv("LC_ALL", "C", 1);
    SetConsoleOutputCP(1250);
    int box = qesutils::ShowMsgBox(nullptr, "Kérdés", "Mentsük?", "", MB_YESNOCANCEL);
    TRdmLogin login;
    StrVector names;
    names.Add("alap").Add("teszt");
    login.SetDatabaseList(names);
    login.SetTexts(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true);
    bool ok = login.Execute();
    std::string report = std::to_string(box) + "|" + login.GetUser() + "|" + login.GetPassword() +
                         "|" + login.GetDatabase() + "|" + (ok ? "1" : "0");
    ssize_t written = write(result[1], report.data(), report.size());
    _exit(written == ssize_t(report.size()) ? 0 : 1);
  }
  close(result[1]);
  std::string seen;
  // The parent answers each prompt in turn: "n" for the box, then the user, the password and list
  // entry 2.
  EXPECT_TRUE(WaitFor(master, seen, "[Igen] [Nem] [Mégse]"));
  ASSERT_EQ(write(master, "n", 1), 1);
  EXPECT_TRUE(WaitFor(master, seen, "Felhasználó: "));
  ASSERT_EQ(write(master, "kovacs\n", 7), 7);
  EXPECT_TRUE(WaitFor(master, seen, "Jelszó: "));
  ASSERT_EQ(write(master, "titok\n", 6), 6);
  EXPECT_TRUE(WaitFor(master, seen, "Adatbázis: "));
  ASSERT_EQ(write(master, "2\n", 2), 2);
  WaitFor(master, seen, "\x01");  // to the end of the child's output
  // EndChild returns the child's wait status.
  const int status = EndChild(pid);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string report = ReadToEnd(result[0]);
  // The box answer 7 is IDNO; user and password come back upper-cased, and entry 2 is the second
  // sorted name.
  EXPECT_EQ(report, "7|KOVACS|TITOK|TESZT|1");
  EXPECT_NE(seen.find("== Bejelentkezés =="), std::string::npos);
  EXPECT_NE(seen.find("kovacs"), std::string::npos);  // the user name is echoed
  // The password must not be echoed, in either case.
  EXPECT_EQ(seen.find("titok"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("TITOK"), std::string::npos);
  EXPECT_NE(seen.find("2. TESZT"), std::string::npos);
}

}  // namespace
