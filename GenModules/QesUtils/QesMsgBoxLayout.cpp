/*
 * Computes the message box's layout without a window system. Text is split at "\r\n" and cut into
 * pieces by an injected TextMeasurer, and the summed pieces give a text's extent, which
 * TextEditSize turns into an edit size. InitialGeometry sets fixed spacings and text limits of two
 * thirds of the screen. PlaceButtonRow widens the running contentWidth and FitWindow reads
 * contentWidth and contentHeight, so content must be placed before the window is fitted. Fonts
 * derive from the dialog's font through MulDiv, and default colours resolve to fixed system
 * colours.
 */
#include "QesUtils/QesMsgBoxLayout.h"

#include <algorithm>
#include <cstdint>

#include "QesUtils/QesStrFunc.h"
#include "QesUtils/StrVector.h"

namespace qesutils {

// A non-positive character width becomes 1, so Fit never divides by zero.
FixedPitchMeasurer::FixedPitchMeasurer(int charWidth, int charHeight)
    : charWidth_(charWidth > 0 ? charWidth : 1), charHeight_(charHeight) {}

int FixedPitchMeasurer::Fit(const std::string& text, int maxWidth) const {
  // Example: maxWidth 20 with 8-pixel cells fits 2 characters; a non-positive width fits none.
  int fit = maxWidth > 0 ? maxWidth / charWidth_ : 0;
  return std::min(fit, int(text.size()));
}

BoxSize FixedPitchMeasurer::Extent(const std::string& text) const {
  return BoxSize{int(text.size()) * charWidth_, charHeight_};
}

BoxGeometry InitialGeometry(const ScreenInfo& screen) {
  BoxGeometry g;
  g.screenWidth = screen.width;
  g.screenHeight = screen.height;
  g.maxTextWidth = screen.width * 2 / 3;
  g.maxTextHeight = screen.height * 2 / 3;
  g.hSpacing = 8;
  g.vSpacing = 8;
  g.buttonWidth = 75;
  g.buttonHeight = 25;
  g.leftMargin = 10;
  g.topMargin = 5;
  g.rightMargin = 10;
  g.bottomMargin = 5;
  g.nextColumnX = g.leftMargin;
  return g;
}

namespace {

std::vector<std::string> Lines(const std::string& text) {
  StrVector lines;
  Split(text, lines, std::string("\r\n"), false, 0);
  return std::vector<std::string>(lines.begin(), lines.end());
}

// Cuts one line into the pieces the measurement counts, each as wide as fits.
template <typename Piece>
void ForEachPiece(std::string line, int maxWidth, const TextMeasurer& measurer, Piece piece) {
  while (!line.empty()) {
    // At least one character is taken so a too-narrow width still shortens the line and the loop
    // ends; at width 0 every character becomes its own piece.
    int fit = std::max(1, std::min(measurer.Fit(line, maxWidth), int(line.size())));
    piece(line.substr(0, size_t(fit)));
    line.erase(0, size_t(fit));
  }
}

}  // namespace

std::vector<std::string> WrapText(const std::string& text, int maxWidth,
                                  const TextMeasurer& measurer) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(text)) {
    // ForEachPiece yields nothing for an empty line, so the empty piece is added here to keep
    // blank lines.
    if (line.empty()) out.emplace_back();
    ForEachPiece(line, maxWidth, measurer, [&](const std::string& p) { out.push_back(p); });
  }
  return out;
}

BoxSize MeasureText(const std::string& text, int maxWidth, int style,
                    const TextMeasurer& measurer) {
  BoxSize size;
  for (std::string line : Lines(text)) {
    // A bold face overhangs its last character; an empty line still takes a
    // line's height.
    if (style & kTextStyleBold)
      line += ' ';
    else if (line.empty())
      line = " ";
    ForEachPiece(line, maxWidth, measurer, [&](const std::string& p) {
      BoxSize e = measurer.Extent(p);
      // Width is capped at maxWidth while heights add up per piece. Example: "abcdefghij" at
      // maxWidth 40 with 8 x 16 cells gives two 5-character pieces, so 40 x 32.
      size.cx = std::max(size.cx, std::min(e.cx, maxWidth));
      size.cy += e.cy;
    });
  }
  // Italic widens by a fifth before bold adds 10 pixels; a 40-pixel bold italic text becomes 48,
  // then 58.
  if (style & kTextStyleItalic) size.cx = size.cx * 6 / 5;
  if (style & kTextStyleBold) size.cx += 10;
  return size;
}

EditSize TextEditSize(const std::string& text, BoxSize maxSize, int style,
                      const TextMeasurer& measurer, const ScreenInfo& screen) {
  BoxSize m = MeasureText(text, maxSize.cx, style, measurer);
  EditSize e{m.cx + kEditExtraWidth, m.cy, false};
  // Only a too-tall text gets the scroll bar's width, and the edit's width stays capped at
  // maxSize.cx.
  if (e.cy > maxSize.cy) {
    e.cx = std::min(e.cx + screen.vscrollWidth, maxSize.cx);
    e.vscroll = true;
    e.cy = maxSize.cy;
  }
  return e;
}

int DefaultButtonIndex(UINT flags, int buttonCount) {
  int index = 0;
  switch (flags & MB_DEFMASK) {
    case MB_DEFBUTTON2: index = 1; break;
    case MB_DEFBUTTON3: index = 2; break;
    case MB_DEFBUTTON4: index = 3; break;
    default: break;
  }
  // Example: MB_DEFBUTTON3 with two buttons gives index 2, which is not below 2, so the first
  // button is chosen.
  return index < buttonCount ? index : 0;
}

int ButtonRowWidth(const BoxGeometry& g, int buttonCount) {
  if (buttonCount <= 0) return 0;
  return buttonCount * g.buttonWidth + (buttonCount - 1) * g.hSpacing;
}

int PlaceButtonRow(BoxGeometry& g, int buttonCount) {
  int row = ButtonRowWidth(g, buttonCount);
  g.contentWidth = std::max(g.contentWidth, row);
  // Example: content 100 wide and three 75-pixel buttons with spacing 8 make a 241 row; the
  // content widens to 241 and the row starts at the left margin, 10.
  return (g.contentWidth - row) / 2 + g.leftMargin;
}

BoxControl* BoxWindow::Find(int id) {
  for (BoxControl& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

const BoxControl* BoxWindow::Find(int id) const {
  for (const BoxControl& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

BoxRect BoxWindow::ClientRect() const {
  return BoxRect{0, 0, rect.cx - frameCx, rect.cy - frameCy};
}

BoxRect FitWindow(const BoxWindow& window, const BoxGeometry& g, bool centre) {
  BoxRect client = window.ClientRect();
  // The growth needed so the client area holds content and margins; it is negative when the window
  // is too large.
  int dx = g.contentWidth + g.leftMargin + g.rightMargin - client.cx;
  int dy = g.contentHeight + g.topMargin + g.bottomMargin - client.cy;
  BoxRect r = window.rect;
  r.cx += dx;
  r.cy += dy;
  if (centre) {
    r.x = (g.screenWidth - r.cx) / 2;
    r.y = (g.screenHeight - r.cy) / 2;
  } else {
    // Shifting left by half the growth keeps the horizontal centre; the top is left unchanged.
    r.x -= dx / 2;
  }
  return r;
}

int MulDiv(int number, int numerator, int denominator) {
  // A zero denominator gives -1, as does a quotient outside the int range.
  if (denominator == 0) return -1;
  int64_t p = int64_t(number) * numerator;
  int64_t a = p < 0 ? -p : p;
  int64_t d = denominator < 0 ? -int64_t(denominator) : int64_t(denominator);
  // Rounds half away from zero, as the system call does.
  int64_t q = (a + d / 2) / d;
  // The sign is restored after rounding the magnitude: MulDiv(-3, 1, 2) rounds 1.5 to 2, giving
  // -2.
  if ((p < 0) != (denominator < 0)) q = -q;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return int(q);
}

BoxFont DialogFont(const ScreenInfo& screen) {
  BoxFont f;
  // At 96 pixels per inch, MulDiv(8, 96, 72) rounds 10.67 to 11, so the height is -11.
  f.height = -MulDiv(8, screen.logPixelsY, 72);
  f.face = "MS Sans Serif";
  return f;
}

BoxFont MakeFont(const BoxFont& dialogFont, const std::string& face, int pointSize, int style,
                 BYTE charset, int logPixelsY) {
  BoxFont f;
  // Point size 0, style 0x400, charset 255 and an empty face each take the dialog font's value; a
  // given face is cut to 31 characters.
  f.height = pointSize == 0 ? dialogFont.height : -MulDiv(pointSize, logPixelsY, 72);
  if (style == kTextStyleDefault) {
    f.weight = dialogFont.weight;
    f.italic = dialogFont.italic;
    f.underline = dialogFont.underline;
    f.strikeOut = dialogFont.strikeOut;
  } else {
    f.weight = (style & kTextStyleBold) ? 700 : 400;
    f.italic = (style & kTextStyleItalic) != 0;
    f.underline = (style & 0x4) != 0;
    f.strikeOut = (style & 0x8) != 0;
  }
  f.charset = charset == 255 ? dialogFont.charset : charset;
  f.face = face.empty() ? dialogFont.face : face.substr(0, 31);
  return f;
}

COLORREF ResolveTextColor(COLORREF color) {
  return color == kDefaultColor ? kSysWindowText : color;
}

COLORREF ResolveBackColor(COLORREF color, UINT ctlColorMessage) {
  if (color != kDefaultColor) return color;
  // Only WM_CTLCOLOREDIT gets the window colour; any other message gets the button-face colour.
  return ctlColorMessage == WM_CTLCOLOREDIT ? kSysWindow : kSysBtnFace;
}

}  // namespace qesutils
