/*
 * Tests QesMsgBox, a message box that lays out a message, an optional details text, an icon and
 * buttons in a BoxWindow, and answers dialog messages through the static DialogProc. When nobody
 * can answer it, it writes itself to standard error as text and returns its default button. The
 * fixture redirects the standard streams. Each box is then either driven message by message
 * through Driven (Prepare, CreateDialogWindow, then WM_INITDIALOG) or run unattended through
 * ShowMsgBox. DialogProc receives only the window, so with no current box it reports an assert
 * error and leaves the message unhandled. The attended test answers the text form with keys
 * through a pseudo-terminal.
 */
#include "QesUtils/QesMsgBox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/console.h"
#include "Platform/last_error.h"
#include "Platform/msgbox.h"
#include "tests/Platform/PtyChild.h"
#include "tests/Platform/TempDir.h"

using namespace qesutils;

namespace {

// Runs every box with standard input at its end and standard output and
// error in files of a temporary directory, so nothing can wait for a key.
class BoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bytes on standard error as the program wrote them.
    setenv("LC_ALL", "C", 1);
    SetConsoleOutputCP(1250);
    ASSERT_FALSE(tmp_.Path().empty());
    dir_ = tmp_.Path();
    // The original descriptors are duplicated first so TearDown can restore them; standard input
    // then reads /dev/null, which is always at its end.
    savedIn_ = dup(0);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    close(in);
    // Both output streams go to files truncated for this test, so Err and Out see only what this
    // test wrote.
    Redirect(1, "out");
    Redirect(2, "err");
  }
  void TearDown() override {
    // Flushed while stdout still points at the capture file, so buffered output lands there before
    // the descriptor is restored.
    fflush(stdout);
    dup2(savedIn_, 0);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedIn_);
    close(savedOut_);
    close(savedErr_);
    // Failure messages of the test itself went to the captured output.
    std::string out = Out();
    if (!out.empty()) std::fwrite(out.data(), 1, out.size(), stdout);
    // Restores the template that MissingTemplateFallsBackToAPlainBox removes, so later tests get
    // the full box again.
    SetDialogTemplatePresent(kMsgBoxTemplateId, true);
  }
  void Redirect(int fd, const char* name) {
    int f = open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(f, fd);
    close(f);
  }
  std::string Read(const char* name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Err() { return Read("err"); }
  std::string Out() { return Read("out"); }

  TempDir tmp_;
  std::string dir_;
  int savedIn_ = -1, savedOut_ = -1, savedErr_ = -1;
};

// A box driven message by message, as the dialog manager would.
struct Driven {
  // The box and its window live as long as the Driven object; the constructor leaves the box
  // initialised and ready for Command.
  QesMsgBox box;
  BoxWindow window;
  Driven(UINT flags, const std::string& message, const std::string& details = "",
         MsgBoxButtons* buttons = nullptr) {
    // A null buttons pointer adds no custom buttons to those named by the flags.
    box.Prepare("Cím", _TextInfo(message), _TextInfo(details), flags, buttons);
    window = box.CreateDialogWindow();
    QesMsgBox::DialogProc(window, WM_INITDIALOG, 0, 0);
  }
  INT_PTR Command(int id) { return QesMsgBox::DialogProc(window, WM_COMMAND, WPARAM(id), 0); }
  std::vector<std::string> Captions() {
    std::vector<std::string> out;
    // Captions are read from the window's controls in ButtonIds order, so they line up with the
    // ids.
    for (int id : box.ButtonIds()) out.push_back(window.Find(id)->text);
    return out;
  }
  // The default is the button whose style carries BS_DEFPUSHBUTTON, or 0 when none does.
  int DefaultId() {
    for (int id : box.ButtonIds())
      if (window.Find(id)->style & BS_DEFPUSHBUTTON) return id;
    return 0;
  }
};

// Standard sets use the Windows ids in the set's order. A details text adds button 24110 after
// them, and MB_HELP adds help, id 9, last. Flag 0x9 names no set and falls back to OK. A default
// beyond the row picks the first button, and the default also gets the focus.
TEST_F(BoxTest, ButtonSets) {
  struct Case {
    UINT flags;
    const char* details;
    std::vector<int> ids;
    std::vector<std::string> captions;
    int defaultId;
    bool escapeCloses;
  } cases[] = {
      {MB_OK, "", {1}, {"OK"}, 1, false},
      {0x9, "", {1}, {"OK"}, 1, false},
      {MB_OKCANCEL, "", {1, 2}, {"OK", "Mégse"}, 1, true},
      {MB_ABORTRETRYIGNORE, "", {3, 4, 5}, {"&Leállítás", "&Ismét", "&Kihagyás"}, 3, false},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, "", {6, 7, 2}, {"&Igen", "&Nem", "Mégse"}, 2, true},
      {MB_YESNO | MB_DEFBUTTON3, "", {6, 7}, {"&Igen", "&Nem"}, 6, false},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, "", {4, 2}, {"&Ismét", "Mégse"}, 2, true},
      {MB_CANCELTRYCONTINUE, "", {2, 10, 11}, {"Mégse", "Új&ra", "&Tovább"}, 2, true},
      {MB_OK | MB_HELP, "d", {1, 24110, 9}, {"OK", "Rés&zletek", "&Súgó"}, 1, false},
      {MB_OK | MB_DEFBUTTON2, "d", {1, 24110}, {"OK", "Rés&zletek"}, 24110, false},
  };
  for (const Case& c : cases) {
    Driven d(c.flags, "m", c.details);
    EXPECT_EQ(d.box.ButtonIds(), c.ids) << c.flags;
    EXPECT_EQ(d.Captions(), c.captions) << c.flags;
    EXPECT_EQ(d.DefaultId(), c.defaultId) << c.flags;
    EXPECT_EQ(d.window.focusId, c.defaultId) << c.flags;
    // Without a cancel button there is no close box, and Escape does nothing.
    EXPECT_EQ((d.window.style & WS_SYSMENU) != 0, c.escapeCloses) << c.flags;
    EXPECT_EQ(d.box.Geometry().cancelId, c.escapeCloses ? IDCANCEL : 0) << c.flags;
    // Sending IDCANCEL stands for Escape; it ends the box with IDCANCEL only when a cancel button
    // exists.
    d.Command(IDCANCEL);
    EXPECT_EQ(d.window.ended, c.escapeCloses) << c.flags;
    if (c.escapeCloses) {
      EXPECT_EQ(d.window.result, IDCANCEL);
    }
  }
}

// A standard button's command ends the box with that button's id and is reported as handled.
TEST_F(BoxTest, ResultIsThePressedButton) {
  for (int id : {6, 7, 2}) {
    Driven d(MB_YESNOCANCEL, "m");
    EXPECT_EQ(d.Command(id), TRUE);
    EXPECT_TRUE(d.window.ended);
    EXPECT_EQ(d.window.result, id);
  }
}

// Lone LF and lone CR become CRLF, and the tab fills to the next multiple of 8 columns: "b" plus 7
// spaces.
TEST_F(BoxTest, TextsGetCrLfAndTabsExpanded) {
  Driven d(MB_OK, "a\nb\tc", "x\ry\r\nz");
  EXPECT_EQ(d.box.Message().text, "a\r\nb       c");
  EXPECT_EQ(d.box.Details().text, "x\r\ny\r\nz");
  // BuildView splits the message into lines for the text form; closed details are not part of the
  // view.
  TextBoxView view = d.box.BuildView(d.window);
  ASSERT_EQ(view.blocks.size(), 1u);
  EXPECT_EQ(view.blocks[0].lines, (std::vector<std::string>{"a", "b       c"}));
}

TEST_F(BoxTest, OneLineMessageWithoutIcon) {
  const std::string text = "Hello world, this is a message";  // 30 characters
  QesMsgBox box;
  box.Prepare("c", _TextInfo(text), _TextInfo(), MB_OK, nullptr);
  BoxWindow w = box.CreateDialogWindow();
  // The edit is sized to its text: 30 × 8 = 240 plus 6, and one line of 16.
  BoxRect r = box.CreateTextEdit(w, kMessageEditId, 10, 5, box.Message(), BoxSize{682, 512}, 0, 0);
  EXPECT_EQ(r.cx, 30 * 8 + 6);
  EXPECT_EQ(r.cy, 16);

  Driven d(MB_OK, text);
  const BoxControl* ok = d.window.Find(IDOK);
  EXPECT_EQ(ok->rect.cx, 75);
  // The OK button, 75 wide, is centred on the content width 246 at (246 − 75) / 2 + the left
  // margin 10 = 95. It sits below the message at top margin 5 + 16 + spacing 8 = 29.
  EXPECT_EQ(ok->rect.x, (246 - 75) / 2 + 10);
  EXPECT_EQ(ok->rect.y, 5 + 16 + 8);
  EXPECT_EQ(d.box.Geometry().contentWidth, 246);
  // Content height is 29 + button 25 + spacing 8 = 62; the client adds the top and bottom margins
  // for 72.
  EXPECT_EQ(d.box.Geometry().contentHeight, 5 + 16 + 8 + 25 + 8);
  // Client area = content + margins, centred on the screen.
  EXPECT_EQ(d.window.ClientRect().cx, 246 + 20);
  EXPECT_EQ(d.window.ClientRect().cy, 62 + 10);
  EXPECT_EQ(d.window.rect.x, (1024 - d.window.rect.cx) / 2);
  EXPECT_EQ(d.window.title, "Cím");
  // The message is stretched to the window.
  EXPECT_EQ(d.window.Find(kMessageEditId)->rect.cx, d.window.rect.cx - 10 - 10 - 6);
}

TEST_F(BoxTest, IconTallerThanTheMessageCentresIt) {
  // The 32 by 32 icon sits at the left margin. The message starts 16 to its right at 58, loses 48
  // of its wrap width (682 − 48 = 634), and is centred on the icon: 5 + (32 − 16) / 2 = 13. The
  // taller icon puts the button row at 5 + 32 + 8 = 45.
  Driven d(MB_OK | MB_ICONHAND, "m");
  const BoxControl* icon = d.window.Find(kIconId);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->iconId, 32513);
  EXPECT_EQ(icon->rect.x, 10);
  const BoxControl* edit = d.window.Find(kMessageEditId);
  EXPECT_EQ(edit->rect.x, 10 + 32 + 16);
  EXPECT_EQ(edit->rect.y, 5 + (32 - 16) / 2);
  EXPECT_EQ(edit->wrapWidth, 682 - 48);
  EXPECT_EQ(d.window.Find(IDOK)->rect.y, 5 + 32 + 8);
}

TEST_F(BoxTest, ThreeButtonsAndDetailsMakeARowOf324) {
  // Yes, No, Cancel and Details make four buttons, 4 × 75 + 3 × 8 = 324 wide. Each step is 75 + 8
  // = 83, so the fourth starts at 10 + 249.
  Driven d(MB_YESNOCANCEL, "m", "details");
  ASSERT_EQ(d.box.ButtonIds().size(), 4u);
  EXPECT_EQ(d.box.Geometry().contentWidth, 324);
  EXPECT_EQ(d.window.Find(6)->rect.x, 10);
  EXPECT_EQ(d.window.Find(24110)->rect.x, 10 + 3 * 83);
}

TEST_F(BoxTest, OverTallMessageScrolls) {
  std::string text;
  // 100 lines far exceed 512, so the edit is capped there and scrolls. Content height is top 5 +
  // 512 + spacing 8 + button 25 + spacing 8.
  for (int i = 0; i < 100; ++i) text += "line\n";
  Driven d(MB_OK, text);
  const BoxControl* edit = d.window.Find(kMessageEditId);
  EXPECT_TRUE(edit->style & WS_VSCROLL);
  EXPECT_EQ(d.box.Geometry().contentHeight, 5 + 512 + 8 + 33);
}

TEST_F(BoxTest, DetailsToggleBetweenTwoHeights) {
  // The details edit is created only when the details are first opened, so before that it does not
  // exist.
  Driven d(MB_OK, "short", std::string(60, 'd'));
  BoxRect closed = d.window.rect;
  EXPECT_EQ(d.box.Geometry().heightWithoutDetails, closed.cy);
  EXPECT_EQ(d.window.Find(kDetailsEditId), nullptr);

  // On opening, 60 × 8 + 6 = 486 replaces the row's 158 (75 + 8 + 75) as content width. The window
  // grows by 328 and moves left by 164 to keep its centre, and gains one line and one spacing in
  // height.
  d.Command(kDetailsButtonId);
  const BoxControl* details = d.window.Find(kDetailsEditId);
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->visible);
  EXPECT_EQ(details->rect.x, 10);
  EXPECT_EQ(details->rect.y, 5 + 16 + 8 + 25 + 8);
  BoxRect open = d.window.rect;
  int growth = (480 + 6) - 158;  // content width: the buttons' row, then the details
  EXPECT_EQ(d.box.Geometry().contentWidth, 486);
  EXPECT_EQ(open.cx, closed.cx + growth);
  EXPECT_EQ(open.x, closed.x - growth / 2);  // centre kept
  EXPECT_EQ(open.y, closed.y);               // top kept
  EXPECT_EQ(open.cy, closed.cy + 16 + 8);
  EXPECT_EQ(d.box.Geometry().heightWithDetails, open.cy);
  // The row is centred again on the wider content.
  EXPECT_EQ(d.window.Find(IDOK)->rect.x, (486 - 158) / 2 + 10);
  EXPECT_FALSE(d.window.ended);

  // Closing hides the edit and returns to the closed height but keeps the wider width; reopening
  // shows it again at the open height.
  d.Command(kDetailsButtonId);
  EXPECT_FALSE(d.window.Find(kDetailsEditId)->visible);
  EXPECT_EQ(d.window.rect.cy, closed.cy);
  EXPECT_EQ(d.window.rect.cx, open.cx);
  d.Command(kDetailsButtonId);
  EXPECT_TRUE(d.window.Find(kDetailsEditId)->visible);
  EXPECT_EQ(d.window.rect.cy, open.cy);
  EXPECT_EQ(d.box.BuildView(d.window).blocks.size(), 2u);
}

TEST_F(BoxTest, DetailsOpenAtOnceWithTheFlag) {
  Driven d(MB_OK | kMsgBoxDetailsOpen, "m", "details");
  ASSERT_NE(d.window.Find(kDetailsEditId), nullptr);
  EXPECT_TRUE(d.window.Find(kDetailsEditId)->visible);
}

TEST_F(BoxTest, AlignmentTopmostAndFonts) {
  // MB_RIGHT wins over kMsgBoxCentred, MB_RTLREADING reaches both the message and the buttons, and
  // a default font leaves fontIndex at −1.
  Driven right(MB_OK | MB_RIGHT | kMsgBoxCentred | MB_TOPMOST | MB_RTLREADING, "m");
  EXPECT_TRUE(right.window.Find(kMessageEditId)->style & ES_RIGHT);
  EXPECT_FALSE(right.window.Find(kMessageEditId)->style & ES_CENTER);
  EXPECT_TRUE(right.window.Find(kMessageEditId)->exStyle & WS_EX_RTLREADING);
  EXPECT_TRUE(right.window.Find(IDOK)->exStyle & WS_EX_RTLREADING);
  EXPECT_TRUE(right.window.onTop);
  EXPECT_EQ(right.window.Find(kMessageEditId)->fontIndex, -1);

  QesMsgBox box;
  // Style 1 with no face or size still makes a font of its own at weight 700; under the
  // fixed-pitch measurer the line stays 16 high.
  box.Prepare("c", _TextInfo("m", _FontInf("", 0, 1, RGB(164, 0, 0), 255)), _TextInfo(),
              MB_OK | kMsgBoxCentred, nullptr);
  BoxWindow w = box.CreateDialogWindow();
  QesMsgBox::DialogProc(w, WM_INITDIALOG, 0, 0);
  EXPECT_TRUE(w.Find(kMessageEditId)->style & ES_CENTER);
  ASSERT_EQ(box.Fonts().size(), 1u);
  EXPECT_EQ(box.Fonts()[0].weight, 700);
  EXPECT_EQ(w.Find(kMessageEditId)->rect.cy, 16);
  TextBoxView view = box.BuildView(w);
  EXPECT_TRUE(view.blocks[0].bold);
  EXPECT_EQ(view.blocks[0].color, RGB(164, 0, 0));

  BoxDc dc;
  // The device context goes in wParam and the control id in lParam. The reply points to the brush
  // colour, and the text colour is set on the context.
  const COLORREF* brush = reinterpret_cast<const COLORREF*>(
      QesMsgBox::DialogProc(w, WM_CTLCOLOREDIT, WPARAM(&dc), kMessageEditId));
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(dc.textColor, RGB(164, 0, 0));
  EXPECT_EQ(dc.backColor, kSysBtnFace);  // resolved by the first paint and kept
  // A button has no text info, so its colour message gets 0 and falls to the default handling.
  EXPECT_EQ(QesMsgBox::DialogProc(w, WM_CTLCOLORSTATIC, WPARAM(&dc), IDOK), 0);
}

struct Calls {
  // Each callback records the button id and its data. A nonzero closeWith makes button 500 end the
  // box with that value.
  std::vector<std::pair<int, int>> seen;  // id, data
  int closeWith = 0;
};

// Always returns false. A custom button then counts as handled and stays open, while a standard
// button still closes the box.
bool Callback(BoxWindow& box, int id, void* userData, int data) {
  Calls* calls = static_cast<Calls*>(userData);
  calls->seen.emplace_back(id, data);
  if (id == 500 && calls->closeWith != 0) box.End(calls->closeWith);
  return false;
}

TEST_F(BoxTest, CustomButtonsAndCallback) {
  Calls calls;
  MsgBoxButtons set;
  set.callback = &Callback;
  set.userData = &calls;
  set.helpData = 77;
  // Custom buttons follow the standard ones, here in ascending id order; the entry for id 1 adds
  // no button because OK already exists.
  set.buttons[500] = MsgBoxButton("Egyéb", 5);
  set.buttons[501] = MsgBoxButton(24033, 6);  // caption from the table
  set.buttons[24047] = MsgBoxButton();        // the id is its own caption id
  set.buttons[1] = MsgBoxButton("dup", 1);    // OK exists already
  Driven d(MB_OKCANCEL | MB_HELP, "m", "", &set);
  EXPECT_EQ(d.box.ButtonIds(), (std::vector<int>{1, 2, 9, 500, 501, 24047}));
  EXPECT_EQ(d.Captions(),
            (std::vector<std::string>{"OK", "Mégse", "&Súgó", "Egyéb", "&Igen", "Modul:"}));

  EXPECT_EQ(d.Command(500), TRUE);  // handled: the callback returned false
  EXPECT_FALSE(d.window.ended);
  // The help button and WM_HELP both reach the callback with id 9 and the set's helpData 77.
  EXPECT_EQ(d.Command(9), TRUE);
  EXPECT_EQ(QesMsgBox::DialogProc(d.window, WM_HELP, 0, 0), TRUE);
  EXPECT_EQ(d.Command(777), FALSE);  // no such button: no callback
  calls.closeWith = 42;
  d.Command(500);
  EXPECT_TRUE(d.window.ended);
  EXPECT_EQ(d.window.result, 42);
  EXPECT_EQ(calls.seen, (std::vector<std::pair<int, int>>{{500, 5}, {9, 77}, {9, 77}, {500, 5}}));

  calls.seen.clear();
  // With MB_OK, the entry for id 1 supplies the data 1 passed along with the OK press.
  Driven ok(MB_OK, "m", "", &set);
  ok.Command(IDOK);  // a standard button tells the callback, then closes
  EXPECT_EQ(calls.seen, (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_EQ(ok.window.result, IDOK);
}

TEST_F(BoxTest, ButtonsThatAreNotMadeDoNotCount) {
  MsgBoxButtons set;
  set.buttons[-1] = MsgBoxButton();       // no id, caption or text: nothing
  set.buttons[1] = MsgBoxButton("x", 0);  // skipped: OK is there
  // MB_DEFBUTTON2 points past the only button made, so OK stays default; the skipped entries take
  // no room in the row.
  Driven d(MB_OK | MB_DEFBUTTON2, "m", "", &set);
  EXPECT_EQ(d.box.ButtonIds(), (std::vector<int>{1}));
  EXPECT_EQ(d.DefaultId(), IDOK);
  // One button: the row is 75 wide and centred on the content.
  EXPECT_EQ(d.box.Geometry().contentWidth, 75);
  EXPECT_EQ(d.window.Find(IDOK)->rect.x, 10);

  MsgBoxButtons two;
  two.buttons[-1] = MsgBoxButton();
  two.buttons[300] = MsgBoxButton("t", 0);
  // There is no third button among two, so OK stays default; two buttons make a row of 75 + 8 + 75
  // = 158.
  Driven e(MB_OK | MB_DEFBUTTON3, "m", "", &two);
  EXPECT_EQ(e.box.ButtonIds(), (std::vector<int>{1, 300}));
  EXPECT_EQ(e.DefaultId(), IDOK);  // a third button was never made
  EXPECT_EQ(e.box.Geometry().contentWidth, 158);
}

// Standard input is at its end, so each box writes its text form to standard error and returns its
// default at once: Cancel for OK/Cancel with MB_DEFBUTTON2, Yes for Yes/No.
TEST_F(BoxTest, UnattendedBoxAnswersWithItsDefaultAtOnce) {
  EXPECT_EQ(
      ShowMsgBox(nullptr, "Kérdés", "Folytassuk?", "", MB_OKCANCEL | MB_DEFBUTTON2 | MB_TOPMOST),
      IDCANCEL);
  EXPECT_EQ(ShowMsgBox(nullptr, "Kérdés", "Folytassuk?", nullptr, MB_YESNO), IDYES);
  // The details button cannot close a box; the first button answers then.
  EXPECT_EQ(ShowMsgBox(nullptr, "c", "m", "d", MB_OK | MB_DEFBUTTON2), IDOK);
  EXPECT_EQ(Out(), "");
  std::string err = Err();
  EXPECT_NE(err.find("== Kérdés ==\nFolytassuk?\n[OK] [Mégse]\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[Igen] [Nem]"), std::string::npos);
  // Once ShowMsgBox returns, no box is current.
  EXPECT_EQ(QesMsgBox::Current(), nullptr);
}

TEST_F(BoxTest, UnattendedBoxWritesItsDetailsBelowTheMessage) {
  // The text form puts a line of dashes between the message and the details, and lists the details
  // button with the others.
  EXPECT_EQ(ShowMsgBox(nullptr, "", "Nem megfelelő jelszó!", "SYSADM/***@DEMO", MB_TOPMOST), IDOK);
  // Asked to open at once, the details are written once all the same.
  EXPECT_EQ(ShowMsgBox(nullptr, "c", "m", "d", MB_OK | kMsgBoxDetailsOpen), IDOK);
  std::string err = Err();
  EXPECT_NE(err.find("Nem megfelelő jelszó!\n------\nSYSADM/***@DEMO\n[OK] [Részletek]\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("\nm\n------\nd\n[OK] [Részletek]\n"), std::string::npos) << err;
}

TEST_F(BoxTest, MissingTemplateFallsBackToAPlainBox) {
  // Without the dialog template the box goes straight to its text form, with the same default
  // answer and no assert report.
  SetDialogTemplatePresent(kMsgBoxTemplateId, false);
  EXPECT_EQ(ShowMsgBox(nullptr, "Cím", "üzenet", "részletek",
                       MB_RETRYCANCEL | MB_DEFBUTTON2 | kMsgBoxDetailsOpen),
            IDCANCEL);
  std::string err = Err();
  EXPECT_EQ(err, "== Cím ==\nüzenet\n------\nrészletek\n[Ismét] [Mégse]\n");
  EXPECT_EQ(err.find("ASSERT"), std::string::npos);
}

TEST_F(BoxTest, TaskModalDisablesAndRestoresThreadWindows) {
  // Four top-level windows of this thread: a popup, a topmost window, a popup already disabled,
  // and a plain one.
  HWND popup = CreateTopLevelWindow(WS_POPUP, 0);
  HWND topmost = CreateTopLevelWindow(0, WS_EX_TOPMOST | 0);
  HWND disabledPopup = CreateTopLevelWindow(WS_POPUP | WS_DISABLED, 0);
  HWND plain = CreateTopLevelWindow(0, 0);
  struct Seen {
    HWND windows[4];
    bool enabled[4];
  } seen{{popup, topmost, disabledPopup, plain}, {}};
  MsgBoxButtons set;
  // The callback runs while the box is up, so it samples which windows MB_TASKMODAL has disabled
  // at that moment.
  set.callback = [](BoxWindow&, int, void* user, int) {
    Seen* s = static_cast<Seen*>(user);
    for (int i = 0; i < 4; ++i) s->enabled[i] = IsWindowEnabled(s->windows[i]) != FALSE;
    return false;
  };
  set.userData = &seen;
  // OK already exists, so this entry adds no button; it makes the OK press reach the callback.
  set.buttons[IDOK] = MsgBoxButton("", 0);  // lets the callback see the OK press
  EXPECT_EQ(ShowMsgBox(nullptr, "c", _TextInfo("m"), _TextInfo(), MB_OK | MB_TASKMODAL, &set),
            IDOK);
  EXPECT_FALSE(seen.enabled[0]);
  EXPECT_FALSE(seen.enabled[1]);
  EXPECT_FALSE(seen.enabled[2]);
  EXPECT_TRUE(seen.enabled[3]);  // neither popup nor topmost
  // After the box, the windows it disabled are enabled again, and the one disabled beforehand
  // stays disabled.
  EXPECT_TRUE(IsWindowEnabled(popup));
  EXPECT_TRUE(IsWindowEnabled(topmost));
  EXPECT_FALSE(IsWindowEnabled(disabledPopup));
  EXPECT_TRUE(IsWindowEnabled(plain));
  for (HWND w : seen.windows) DestroyTopLevelWindow(w);
  // A destroyed handle is rejected with ERROR_INVALID_WINDOW_HANDLE, which shows the windows were
  // really destroyed.
  EXPECT_EQ(EnableWindow(popup, TRUE), FALSE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(BoxTest, ReportFitsItsBufferWithLongNames) {
  // The 1000-character context is cut so the report fits its buffer: 259 characters in all, still
  // with the error number and the start of the context. The error is kept for
  // QesMsgBox::LastError.
  std::string context(1000, 'k');
  std::string text = ReportBoxError(ERROR_FILE_NOT_FOUND, context.c_str(), 123);
  EXPECT_EQ(text.size(), 259u);
  EXPECT_NE(text.find(" (2)\r\n Original error: kkk"), std::string::npos);
  EXPECT_EQ(QesMsgBox::LastError(), DWORD(ERROR_FILE_NOT_FOUND));
  std::string shortText = ReportBoxError(ERROR_FILE_NOT_FOUND, "ctx", 9);
  EXPECT_NE(
      shortText.find("Original error: ctx\r\n File:GenModules\\QesUtils\\QesMsgBox\r\n Line:9"),
      std::string::npos);
  // The report is also shown on standard error, in the text form of a box.
  EXPECT_NE(Err().find("== ASSERT ERROR =="), std::string::npos);
}

TEST_F(BoxTest, MessageWithoutACurrentBoxIsReportedAndUnhandled) {
  BoxWindow w;
  // With no current box, DialogProc returns FALSE for the command and leaves the window open.
  EXPECT_EQ(QesMsgBox::DialogProc(w, WM_COMMAND, IDOK, 0), FALSE);
  EXPECT_FALSE(w.ended);
  EXPECT_NE(Err().find("== ASSERT ERROR =="), std::string::npos);
}

TEST(QesMsgBoxAttended, KeysPickButtonsOnATerminal) {
  int master = -1;
  // The child's standard input and error are the pseudo-terminal, so its boxes wait for keys; the
  // parent reads its output and types through master.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("LC_ALL", "C", 1);
    SetConsoleOutputCP(1250);
    // Expected answers: OK by Enter on the first box, IDTRYAGAIN by key R on the second, and No as
    // the third box's default.
    int first = ShowMsgBox(nullptr, "Hiba", "Nem sikerült.", "A részletek.", MB_OK);
    int second = ShowMsgBox(nullptr, "Kérdés", "Újra?", "", MB_CANCELTRYCONTINUE);
    // With standard error off the terminal nobody sees the box: no wait.
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    int third = ShowMsgBox(nullptr, "Kérdés", "Biztos?", "", MB_YESNO | MB_DEFBUTTON2);
    _exit(first == IDOK && second == IDTRYAGAIN && third == IDNO ? 0 : 1);
  }
  std::string seen;
  EXPECT_TRUE(WaitFor(master, seen, "[OK] [Részletek]"));
  EXPECT_EQ(seen.find("A részletek."), std::string::npos);  // behind their button
  ASSERT_EQ(write(master, "z", 1), 1);                      // opens the details
  EXPECT_TRUE(WaitFor(master, seen, "------\r\nA részletek."));
  ASSERT_EQ(write(master, "\r", 1), 1);  // Enter: the default button
  EXPECT_TRUE(WaitFor(master, seen, "[Mégse] [Újra] [Tovább]"));
  // R is the accelerator of the retry caption, so it answers IDTRYAGAIN.
  ASSERT_EQ(write(master, "R", 1), 1);
  WaitFor(master, seen, "\x01");  // to the end of the child's output
  // EndChild reaps the child; exit status 0 means all three answers matched.
  const int status = EndChild(pid);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
}

TEST(QesMsgBoxTypes, FontAndTextInfo) {
  // A default-constructed _FontInf reports IsDefault. The two-argument constructor fills style
  // 0x400 and charset 255, the values MakeFont treats as "keep the dialog font's setting".
  _FontInf a;
  EXPECT_TRUE(a.IsDefault());
  _FontInf b("Arial", 10, 1, RGB(1, 2, 3), 238);
  _FontInf c("Arial", 10);
  EXPECT_TRUE(b == c);  // style, charset and colour do not count
  EXPECT_FALSE(b != c);
  EXPECT_TRUE(a != c);
  EXPECT_EQ(c.style, 0x400);
  EXPECT_EQ(c.charset, 255);
  // Assignment also copies colour and charset, though they do not count for equality.
  a = b;
  EXPECT_EQ(a.color, RGB(1, 2, 3));
  EXPECT_EQ(a.charset, 238);
  _TextInfo t("x", b, RGB(9, 9, 9));
  _TextInfo u = t;
  EXPECT_EQ(u.text, "x");
  EXPECT_EQ(u.backColor, RGB(9, 9, 9));
  MsgBoxButton none;
  // A button made from text has no text id (−1), and one made from a text id has empty text.
  EXPECT_EQ(none.textId, -1);
  EXPECT_EQ(MsgBoxButton("t", 3).textId, -1);
  EXPECT_EQ(MsgBoxButton(5, 3).text, "");
}

}  // namespace
