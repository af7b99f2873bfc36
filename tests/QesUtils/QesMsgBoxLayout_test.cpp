/*
 * Tests the pure layout functions behind the message box: screen geometry, measuring and wrapping
 * text, edit sizes, placing the button row, fitting the window, building fonts, resolving colours
 * and rendering the box as text. Every size uses a fixed-pitch measurer of 8 by 16 pixels per
 * character on the default 1024 by 768 screen, so each expected value can be worked out by hand.
 * BoxGeometry carries state between calls: PlaceButtonRow may widen its content width, which
 * FitWindow then reads.
 */
#include "QesUtils/QesMsgBoxLayout.h"

#include <gtest/gtest.h>

#include <string>

using namespace qesutils;

namespace {

const FixedPitchMeasurer kMeasurer;  // 8 x 16 per character
const ScreenInfo kScreen;            // 1024 x 768

TEST(QesMsgBoxLayout, InitialGeometryOnTheDefaultScreen) {
  BoxGeometry g = InitialGeometry(kScreen);
  EXPECT_EQ(g.screenWidth, 1024);
  EXPECT_EQ(g.screenHeight, 768);
  // 682 and 512 are two thirds of 1024 and 768, rounded down.
  EXPECT_EQ(g.maxTextWidth, 682);
  EXPECT_EQ(g.maxTextHeight, 512);
  EXPECT_EQ(g.hSpacing, 8);
  EXPECT_EQ(g.vSpacing, 8);
  EXPECT_EQ(g.buttonWidth, 75);
  EXPECT_EQ(g.buttonHeight, 25);
  EXPECT_EQ(g.leftMargin, 10);
  EXPECT_EQ(g.topMargin, 5);
  EXPECT_EQ(g.rightMargin, 10);
  EXPECT_EQ(g.bottomMargin, 5);
  EXPECT_EQ(g.nextColumnX, 10);
  EXPECT_EQ(g.contentWidth, 0);
  EXPECT_EQ(g.contentHeight, 0);
  EXPECT_EQ(g.cancelId, 0);
}

// "Hello" is 5 × 8 = 40 wide in plain style (0 or 0x400). Bits 1 and 2 are bold and italic, as
// MakeFont reads them. With both bits, the bold width 48 is scaled by 6/5 to 57 and then 10 is
// added, giving 67.
TEST(QesMsgBoxLayout, MeasureText) {
  struct Case {
    const char* text;
    int maxWidth;
    int style;
    int cx;
    int cy;
  } cases[] = {
      {"Hello", 682, 0x400, 40, 16},
      {"Hello", 682, 0, 40, 16},
      {"Hello", 682, 1, 48 + 10, 16},  // a blank for the overhang, then 10 more
      {"Hello", 682, 2, 48, 16},       // italic: 1.2 times
      {"Hello", 682, 3, 48 * 6 / 5 + 10, 16},
      {"a\r\n\r\nb", 682, 0x400, 8, 48},  // an empty line is one blank high
      {"abcdefghij", 32, 0x400, 32, 48},  // wraps at a character: 4 + 4 + 2
      {"abc", 5, 0x400, 5, 48},           // at least one character a line, clipped to the width
      {"", 682, 0x400, 0, 0},
  };
  for (const Case& c : cases) {
    BoxSize s = MeasureText(c.text, c.maxWidth, c.style, kMeasurer);
    EXPECT_EQ(s.cx, c.cx) << c.text << " style " << c.style;
    EXPECT_EQ(s.cy, c.cy) << c.text << " style " << c.style;
  }
}

TEST(QesMsgBoxLayout, LongLineWrapsWhereItReachesTheWidth) {
  std::string line(200, 'x');
  line[85] = 'y';
  // At 8 pixels a character, 682 holds 85 whole characters, so the 200-character line wraps into
  // 85, 85 and 30. The empty line between the two CRLFs stays a line of its own.
  std::vector<std::string> lines = WrapText(line + "\r\n\r\nend", 682, kMeasurer);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::string(85, 'x'));
  EXPECT_EQ(lines[1][0], 'y');
  EXPECT_EQ(lines[1].size(), 85u);
  EXPECT_EQ(lines[2].size(), 30u);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "end");
  // The widest line, 85 × 8 = 680, sets the width; three lines of 16 make 48.
  EXPECT_EQ(MeasureText(line, 682, 0x400, kMeasurer).cy, 48);
  EXPECT_EQ(MeasureText(line, 682, 0x400, kMeasurer).cx, 680);
}

TEST(QesMsgBoxLayout, OverTallTextGetsAScrollBarAndTheMaximumHeight) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line\r\n";
  // 40 lines of 16 need 640, more than the 512 allowed, so the height is capped and a scroll bar
  // added. The width is 4 × 8 = 32, plus 6 for the edit and 16 for the scroll bar.
  EditSize e = TextEditSize(text, BoxSize{682, 512}, 0x400, kMeasurer, kScreen);
  EXPECT_TRUE(e.vscroll);
  EXPECT_EQ(e.cy, 512);
  EXPECT_EQ(e.cx, 32 + 6 + 16);

  // The scroll bar never widens the edit past the maximum width.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += std::string(100, 'w') + "\r\n";
  e = TextEditSize(wide, BoxSize{682, 512}, 0x400, kMeasurer, kScreen);
  EXPECT_EQ(e.cx, 682);

  e = TextEditSize("short", BoxSize{682, 512}, 0x400, kMeasurer, kScreen);
  EXPECT_FALSE(e.vscroll);
  // 5 × 8 + 6 = 46 wide, one line of 16 high.
  EXPECT_EQ(e.cx, 46);
  EXPECT_EQ(e.cy, 16);
}

// A default-button flag naming a button beyond the count, or a value outside the MB_DEFBUTTON set,
// yields index 0.
TEST(QesMsgBoxLayout, DefaultButtonIndex) {
  struct Case {
    UINT flags;
    int count;
    int index;
  } cases[] = {
      {0, 3, 0},
      {MB_DEFBUTTON2, 3, 1},
      {MB_DEFBUTTON3, 3, 2},
      {MB_DEFBUTTON4, 4, 3},
      {MB_DEFBUTTON3, 2, 0},
      {MB_DEFBUTTON4, 3, 0},
      {MB_DEFBUTTON2, 1, 0},
      {0x400, 5, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultButtonIndex(c.flags, c.count), c.index) << c.flags;
}

TEST(QesMsgBoxLayout, ButtonRowIsCentredOnTheContent) {
  BoxGeometry g = InitialGeometry(kScreen);
  // Four buttons: 4 × 75 plus 3 spacings of 8 = 324.
  EXPECT_EQ(ButtonRowWidth(g, 1), 75);
  EXPECT_EQ(ButtonRowWidth(g, 4), 324);

  g.contentWidth = 46;
  EXPECT_EQ(PlaceButtonRow(g, 1), 10);  // the row widens the content
  EXPECT_EQ(g.contentWidth, 75);

  g.contentWidth = 246;
  // One button on content 246 starts at (246 − 75) / 2 + 10 = 95. Four buttons are wider than 246,
  // so they start at the left margin and the content becomes 324.
  EXPECT_EQ(PlaceButtonRow(g, 1), (246 - 75) / 2 + 10);
  EXPECT_EQ(PlaceButtonRow(g, 4), 10);
  EXPECT_EQ(g.contentWidth, 324);
}

TEST(QesMsgBoxLayout, FitWindowCentresOrKeepsCentreAndTop) {
  BoxGeometry g = InitialGeometry(kScreen);
  BoxWindow w;
  w.frameCx = 6;
  w.frameCy = 25;
  w.rect = BoxRect{100, 200, 106, 85};  // client 100 x 60
  g.contentWidth = 300;
  g.contentHeight = 100;
  // The window is content plus margins (10 + 10 across, 5 + 5 down) plus the frame: 326 × 135,
  // centred on the screen at (349, 316).
  BoxRect r = FitWindow(w, g, true);
  EXPECT_EQ(r.cx, 300 + 20 + 6);
  EXPECT_EQ(r.cy, 100 + 10 + 25);
  EXPECT_EQ(r.x, (1024 - 326) / 2);
  EXPECT_EQ(r.y, (768 - 135) / 2);

  // Without centring, the horizontal centre and the top are kept: the client widens from 100 to
  // 320, so x moves left by 110 to −10.
  r = FitWindow(w, g, false);
  EXPECT_EQ(r.x, 100 - (320 - 100) / 2);
  EXPECT_EQ(r.y, 200);
}

TEST(QesMsgBoxLayout, MakeFontFromTheDialogFont) {
  // MakeFont starts from the dialog font. An empty face, size 0, style 0x400 and charset 255 each
  // keep the dialog font's value, so italic and charset 238 carry over.
  BoxFont dialog = DialogFont(kScreen);
  EXPECT_EQ(dialog.height, -11);
  EXPECT_EQ(dialog.face, "MS Sans Serif");
  dialog.italic = true;
  dialog.charset = 238;

  BoxFont same = MakeFont(dialog, "", 0, 0x400, 255, 96);
  EXPECT_EQ(same.height, -11);
  EXPECT_EQ(same.weight, 400);
  EXPECT_TRUE(same.italic);
  EXPECT_EQ(same.charset, 238);
  EXPECT_EQ(same.face, "MS Sans Serif");

  // Size 10 at 96 dots per inch is 10 × 96 / 72 = 13.33, rounded to 13 and negated. Style 1 | 4
  // gives bold and underline and drops the italic, charset 0 replaces 238, and the face is cut to
  // 31 characters.
  BoxFont bold = MakeFont(dialog, std::string(40, 'F'), 10, 1 | 4, 0, 96);
  EXPECT_EQ(bold.height, -13);
  EXPECT_EQ(bold.weight, 700);
  EXPECT_FALSE(bold.italic);
  EXPECT_TRUE(bold.underline);
  EXPECT_FALSE(bold.strikeOut);
  EXPECT_EQ(bold.charset, 0);
  EXPECT_EQ(bold.face, std::string(31, 'F'));
  EXPECT_EQ(bold.width, 0);
  EXPECT_EQ(bold.escapement, 0);

  BoxFont plain = MakeFont(dialog, "Courier", 8, 2 | 8, 255, 120);
  EXPECT_EQ(plain.height, -13);  // 8 * 120 / 72 = 13.33
  EXPECT_EQ(plain.weight, 400);
  EXPECT_TRUE(plain.italic);
  EXPECT_TRUE(plain.strikeOut);
}

TEST(QesMsgBoxLayout, MulDivRoundsHalfAwayFromZero) {
  // 8 × 96 / 72 = 10.67 becomes 11; 1.5 becomes 2 and −1.5 becomes −2; a zero divisor gives −1.
  EXPECT_EQ(MulDiv(8, 96, 72), 11);
  EXPECT_EQ(MulDiv(-8, 96, 72), -11);
  EXPECT_EQ(MulDiv(3, 1, 2), 2);
  EXPECT_EQ(MulDiv(-3, 1, 2), -2);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(QesMsgBoxLayout, ColourRule) {
  // kDefaultColor resolves to the system text colour, and for backgrounds to the window colour on
  // edits and the button face on static controls; any other colour passes through unchanged.
  EXPECT_EQ(ResolveTextColor(kDefaultColor), kSysWindowText);
  EXPECT_EQ(ResolveTextColor(RGB(164, 0, 0)), RGB(164, 0, 0));
  EXPECT_EQ(ResolveBackColor(kDefaultColor, WM_CTLCOLOREDIT), kSysWindow);
  EXPECT_EQ(ResolveBackColor(kDefaultColor, WM_CTLCOLORSTATIC), kSysBtnFace);
  EXPECT_EQ(ResolveBackColor(RGB(1, 2, 3), WM_CTLCOLORSTATIC), RGB(1, 2, 3));
}

TEST(QesMsgBoxLayout, TerminalColours) {
  // The dark red maps to red, 1; black gives −1.
  EXPECT_EQ(AnsiColorOf(RGB(164, 0, 0)), 1);
  EXPECT_EQ(AnsiColorOf(RGB(0, 0, 0)), -1);
  EXPECT_EQ(AnsiColorOf(RGB(0, 200, 0)), 2);
  EXPECT_EQ(AnsiColorOf(RGB(255, 255, 255)), 7);

  TextBoxView view;
  view.caption = "Hiba";
  TextBoxBlock block;
  block.lines = {"rossz"};
  block.bold = true;
  block.color = RGB(164, 0, 0);
  view.blocks.push_back(block);
  view.buttons = {{IDOK, "OK"}, {IDCANCEL, "Mégse"}};
  // With colour, a bold red block is wrapped in the sequence ESC[1;31m and reset after. The
  // caption is framed by == and the buttons are listed in brackets on one line.
  EXPECT_EQ(FormatTextBox(view, true), "== Hiba ==\n\x1b[1;31mrossz\x1b[0m\n[OK] [Mégse]\n");
  EXPECT_EQ(FormatTextBox(view, false), "== Hiba ==\nrossz\n[OK] [Mégse]\n");
}

TEST(QesMsgBoxLayout, Accelerators) {
  // The letter after & is the accelerator, upper-cased; without &, the first letter is used; an
  // empty caption has none.
  EXPECT_EQ(AcceleratorOf("&Igen"), 'I');
  EXPECT_EQ(AcceleratorOf("Új&ra"), 'R');
  EXPECT_EQ(AcceleratorOf("Rés&zletek"), 'Z');
  EXPECT_EQ(AcceleratorOf("Mégse"), 'M');
  EXPECT_EQ(AcceleratorOf("ok"), 'O');
  EXPECT_EQ(AcceleratorOf(""), 0);
}

}  // namespace
