#ifndef QESUTILS_QESMSGBOXLAYOUT_H_
#define QESUTILS_QESMSGBOXLAYOUT_H_

#include <string>
#include <vector>

#include "Platform/msgbox.h"
#include "Platform/wintypes.h"

// The geometry of the message box as pure functions. There is no screen
// device here, so the screen size and the text extents are injected; the
// defaults are a 1024 x 768 screen and a fixed-pitch font whose every
// character is an 8 x 16 pixel cell. The terminal drawing wraps its texts at
// the same places the measurement does.

namespace qesutils {

struct BoxSize {
  int cx = 0;
  int cy = 0;
};

struct BoxRect {
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
};

// Stands in for text measurement on a device context.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // How many leading characters of text fit into maxWidth pixels.
  virtual int Fit(const std::string& text, int maxWidth) const = 0;
  virtual BoxSize Extent(const std::string& text) const = 0;
};

class FixedPitchMeasurer : public TextMeasurer {
 public:
  explicit FixedPitchMeasurer(int charWidth = 8, int charHeight = 16);
  int Fit(const std::string& text, int maxWidth) const override;
  BoxSize Extent(const std::string& text) const override;
  int CharWidth() const { return charWidth_; }
  int CharHeight() const { return charHeight_; }

 private:
  int charWidth_;
  int charHeight_;
};

// The screen as the layout sees it.
struct ScreenInfo {
  int width = 1024;
  int height = 768;
  int vscrollWidth = 16;  // SM_CXVSCROLL
  int iconSize = 32;      // a system icon is square
  int logPixelsY = 96;
  int frameCx = 6;   // window width less client width
  int frameCy = 25;  // window height less client height (caption included)
};

// The measures a box starts from and the running layout state.
struct BoxGeometry {
  int screenWidth = 0;
  int screenHeight = 0;
  int maxTextWidth = 0;
  int maxTextHeight = 0;
  int hSpacing = 0;
  int vSpacing = 0;
  int buttonWidth = 0;
  int buttonHeight = 0;
  int contentWidth = 0;
  int contentHeight = 0;
  int leftMargin = 0;
  int topMargin = 0;
  int rightMargin = 0;
  int bottomMargin = 0;
  int nextColumnX = 0;
  int heightWithoutDetails = 0;
  int heightWithDetails = 0;
  int cancelId = 0;
};

constexpr int kIconGap = 16;
constexpr int kEditExtraWidth = 6;
constexpr int kTextStyleDefault = 0x400;
constexpr int kTextStyleBold = 0x1;
constexpr int kTextStyleItalic = 0x2;

BoxGeometry InitialGeometry(const ScreenInfo& screen);

// Splits at "\r\n" and cuts each line where it reaches maxWidth (at least one
// character a piece). An empty line stays one empty piece.
std::vector<std::string> WrapText(const std::string& text, int maxWidth,
                                  const TextMeasurer& measurer);

// The extent of a text wrapped at maxWidth; style bits as a font request's
// (bit 0 bold, bit 1 italic; 0x400 counts as neither).
BoxSize MeasureText(const std::string& text, int maxWidth, int style, const TextMeasurer& measurer);

// The size of a read-only text edit for a text: its measure plus the edit's
// border; a text taller than maxSize gets a scroll bar and the maximum height.
struct EditSize {
  int cx = 0;
  int cy = 0;
  bool vscroll = false;
};
EditSize TextEditSize(const std::string& text, BoxSize maxSize, int style,
                      const TextMeasurer& measurer, const ScreenInfo& screen);

// Index of the default button from MB_DEFBUTTONn; one past the buttons made
// falls back to the first.
int DefaultButtonIndex(UINT flags, int buttonCount);
int ButtonRowWidth(const BoxGeometry& g, int buttonCount);
// Widens the content to the row when needed and returns the row's first x.
int PlaceButtonRow(BoxGeometry& g, int buttonCount);

// A font as the box makes it from the dialog's font and a request.
struct BoxFont {
  int height = 0;
  int width = 0;
  int escapement = 0;
  int orientation = 0;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  BYTE charset = 1;
  BYTE outPrecision = 0;
  BYTE clipPrecision = 0;
  BYTE quality = 0;
  BYTE pitchAndFamily = 0;
  std::string face;
};
// The dialog template's font: 8 point "MS Sans Serif".
BoxFont DialogFont(const ScreenInfo& screen);
BoxFont MakeFont(const BoxFont& dialogFont, const std::string& face, int pointSize, int style,
                 BYTE charset, int logPixelsY);
int MulDiv(int number, int numerator, int denominator);

// The colour rule of the two text controls: a default colour (0xFF000000)
// becomes the system's window-text colour, a default background the window
// colour for an edit message and the button-face colour for a static one.
constexpr COLORREF kDefaultColor = 0xFF000000;
constexpr COLORREF kSysWindowText = RGB(0, 0, 0);
constexpr COLORREF kSysWindow = RGB(255, 255, 255);
constexpr COLORREF kSysBtnFace = RGB(240, 240, 240);
COLORREF ResolveTextColor(COLORREF color);
// The colours a control is painted with.
struct BoxDc {
  COLORREF textColor = 0;
  COLORREF backColor = 0;
};
COLORREF ResolveBackColor(COLORREF color, UINT ctlColorMessage);

// The dialog window as a model: the controls the box creates, their places
// and styles, so the layout can be checked without a window system.
struct BoxControl {
  enum Kind { kEdit, kIcon, kButton };
  int id = 0;
  Kind kind = kEdit;
  BoxRect rect;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  int fontIndex = -1;  // index into the box's fonts; -1 is the dialog's font
  int iconId = 0;
  int wrapWidth = 0;  // the width its text was measured against
  bool visible = true;
};

struct BoxWindow {
  BoxRect rect;     // the window rectangle in screen coordinates
  int frameCx = 0;  // window size less client size
  int frameCy = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string title;
  LPARAM userData = 0;
  bool onTop = false;
  bool foreground = false;
  int focusId = 0;
  bool ended = false;
  int result = 0;
  int redraws = 0;
  std::vector<BoxControl> controls;

  // Ends the modal loop with a result, as EndDialog does.
  void End(int value) {
    ended = true;
    result = value;
  }
  BoxControl* Find(int id);
  const BoxControl* Find(int id) const;
  BoxRect ClientRect() const;  // size only, at 0,0
};

// The window rectangle whose client area holds the content and the margins;
// centred on the screen, or keeping its horizontal centre and its top.
BoxRect FitWindow(const BoxWindow& window, const BoxGeometry& g, bool centre);

}  // namespace qesutils

#endif  // QESUTILS_QESMSGBOXLAYOUT_H_
