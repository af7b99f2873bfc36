#ifndef QESUTILS_QESMSGBOX_H_
#define QESUTILS_QESMSGBOX_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/msgbox.h"
#include "Platform/wintypes.h"
#include "QesUtils/QesMsgBoxLayout.h"

// The library's own message box: a scrollable message, optional details
// behind a "Rés&zletek" button, the standard button sets and custom buttons.
// The window is a model (qesutils::BoxWindow) that the platform draws as text
// on standard error; see Platform/msgbox.h for when it waits for a key. A
// box that does not wait writes its details below the message at once,
// since nobody can press their button.

namespace qesutils {

// A font request; the special values ask for the dialog's own font.
struct _FontInf {
  std::string face;    // "" : the dialog's face
  int pointSize = 0;   // 0 : the dialog's height
  int style = 0x400;   // 0x400 : the dialog's; else bold 1, italic 2, underline 4, strike-out 8
  BYTE charset = 255;  // 255 : the dialog's
  COLORREF color = 0xFF000000;  // 0xFF000000 : the system's window-text colour

  _FontInf() = default;
  _FontInf(const std::string& faceName, int points) : face(faceName), pointSize(points) {}
  _FontInf(const std::string& faceName, int points, int styleBits, COLORREF textColor, BYTE charSet)
      : face(faceName), pointSize(points), style(styleBits), charset(charSet), color(textColor) {}
  _FontInf(const _FontInf&) = default;
  _FontInf& operator=(const _FontInf&) = default;
  virtual ~_FontInf() = default;

  // Face and point size only: style, charset and colour do not make another font.
  bool operator==(const _FontInf& other) const {
    return this == &other || (face == other.face && pointSize == other.pointSize);
  }
  bool operator!=(const _FontInf& other) const { return !(*this == other); }
  bool IsDefault() const {
    return face.empty() && pointSize == 0 && style == 0x400 && charset == 255 &&
           color == 0xFF000000;
  }
};

// A text with its look.
struct _TextInfo {
  std::string text;
  _FontInf font;
  COLORREF backColor = 0xFF000000;  // 0xFF000000 : the system's colour for the control

  _TextInfo(const std::string& content = std::string(), const _FontInf& look = _FontInf(),
            COLORREF background = 0xFF000000)
      : text(content), font(look), backColor(background) {}
  _TextInfo(const _TextInfo&) = default;
  _TextInfo& operator=(const _TextInfo&) = default;
  virtual ~_TextInfo() = default;
};

}  // namespace qesutils

// One custom button: a caption from the message table or given directly.
struct MsgBoxButton {
  int textId = -1;
  std::string text;
  int data = 0;

  MsgBoxButton() = default;
  MsgBoxButton(int captionId, int value) : textId(captionId), data(value) {}
  MsgBoxButton(const std::string& caption, int value) : text(caption), data(value) {}
};

// Called when a custom or Help button is pressed (and before a standard button
// closes the box). A custom button closes the box only through box.End(value).
typedef bool (*MsgBoxCallback)(qesutils::BoxWindow& box, int buttonId, void* userData, int data);

// Custom buttons by id; the caller keeps the set alive while the box runs.
struct MsgBoxButtons {
  std::map<int, MsgBoxButton> buttons;
  MsgBoxCallback callback = nullptr;
  void* userData = nullptr;
  int helpData = 0;
};

namespace qesutils {

// Control ids of the dialog.
enum : int {
  kMsgBoxTemplateId = 24100,
  kMessageEditId = 24101,
  kDetailsEditId = 24102,
  kIconId = 24103,
  kDetailsButtonId = 24110,
};

// The box's own flags beside the message-box flags.
enum : UINT {
  kMsgBoxCentred = 0x400000,
  kMsgBoxDetailsOpen = 0x800000,
};

class QesMsgBox {
 public:
  QesMsgBox();
  QesMsgBox(const QesMsgBox&) = delete;
  QesMsgBox& operator=(const QesMsgBox&) = delete;
  virtual ~QesMsgBox();

  // Shows the box; the id of the button that closed it, the plain box's result
  // when the dialog template is missing, or -1 on failure.
  int DoModal(HWND owner, const std::string& caption, const _TextInfo& message,
              const _TextInfo& details, UINT flags, MsgBoxButtons* buttons);

  // The steps of DoModal, open so the dialog can be driven message by message.
  void Prepare(const std::string& caption, const _TextInfo& message, const _TextInfo& details,
               UINT flags, MsgBoxButtons* buttons);
  BoxWindow CreateDialogWindow() const;  // the empty dialog of the template
  static INT_PTR DialogProc(BoxWindow& window, UINT message, WPARAM wParam, LPARAM lParam);
  TextBoxView BuildView(BoxWindow& window);

  void OnInitDialog(BoxWindow& window);
  void ToggleDetails(BoxWindow& window);
  // The brush (its colour) to paint the control with; null leaves it to the system.
  const COLORREF* OnCtlColor(BoxWindow& window, BoxDc& dc, int controlId, UINT message);
  bool OnButton(BoxWindow& window, int id);

  BoxRect CreateTextEdit(BoxWindow& window, int id, int x, int y, const _TextInfo& text,
                         BoxSize maxSize, DWORD alignStyle, DWORD exStyle);
  BoxRect CreateIcon(BoxWindow& window, int id, int x, int y, int iconId);
  BoxRect CreateButtonById(BoxWindow& window, int id, int x, int y, int captionId, bool isDefault,
                           DWORD exStyle);
  BoxRect CreateButtonWithText(BoxWindow& window, int id, int x, int y, const std::string& caption,
                               bool isDefault, DWORD exStyle);
  BoxSize MeasureText(const BoxControl& control, const std::string& text, int maxWidth,
                      int style) const;
  BoxSize MeasureControlText(const BoxControl& control, int maxWidth, int style) const;
  // Index of the new font in fonts().
  int MakeFont(BoxWindow& window, const _FontInf& font);

  // Operations on the dialog model. A control's rectangle is in the client
  // coordinates of the dialog, the dialog's own in screen coordinates.
  static BoxRect GetControlRect(const BoxWindow& window, int id);  // id -1: the window
  static void MoveControl(BoxWindow& window, const BoxRect& rect, int id);
  static void SetStyle(BoxWindow& window, DWORD bits, bool set, bool refresh);
  static void SetExStyle(BoxWindow& window, DWORD bits, bool set, bool refresh);
  static bool HasStyle(const BoxWindow& window, DWORD bits, bool any);
  static bool HasExStyle(const BoxWindow& window, DWORD bits, bool any);
  static LPARAM SetWindowData(BoxWindow& window, LPARAM value);
  static bool HasControl(const BoxWindow& window, int id);
  static void SetWindowHeight(BoxWindow& window, int height, bool centre, int screenWidth,
                              int screenHeight);
  void StretchControl(BoxWindow& window, int id, int windowWidth) const;
  static int GetControlSize(const BoxWindow& window, int id, int* width);
  static void SetControlHeight(BoxWindow& window, int id, int height);
  static std::string GetControlText(const BoxControl& control);

  const BoxGeometry& Geometry() const { return geometry_; }
  const std::vector<int>& ButtonIds() const { return buttonIds_; }
  const std::vector<BoxFont>& Fonts() const { return fonts_; }
  const _TextInfo& Message() const { return message_; }
  const _TextInfo& Details() const { return details_; }

  // The box under construction or shown; null when none.
  static QesMsgBox* Current();
  // The last Windows error the box code noted.
  static DWORD LastError();

  // Tests inject the screen and the text measurer; null restores the defaults.
  static void SetLayoutEnvironment(const ScreenInfo* screen, const TextMeasurer* measurer);

 private:
  struct PlannedButton {
    int id;
    int captionId;  // -1: the caption is text
    std::string text;
  };

  int RunDialog(HWND owner);
  void DisableThreadWindows();
  void RestoreThreadWindows();
  void CreateContent(BoxWindow& window);
  void CreateButtons(BoxWindow& window);
  std::vector<PlannedButton> PlanButtons(int* cancelId) const;
  void ArrangeButtons(BoxWindow& window);
  void StretchEdits(BoxWindow& window) const;
  static BOOL NoteWindow(HWND window, LPARAM box);

  HMODULE module_ = nullptr;
  UINT flags_ = 0;
  _TextInfo message_;
  _TextInfo details_;
  std::string caption_;
  BoxGeometry geometry_;
  std::vector<std::pair<HWND, bool>> disabledWindows_;
  MsgBoxButtons* buttons_ = nullptr;
  std::vector<int> buttonIds_;
  std::map<int, COLORREF> brushes_;
  std::vector<BoxFont> fonts_;
};

int ShowMsgBox(HWND owner, const std::string& caption, const _TextInfo& message,
               const _TextInfo& details, UINT flags, MsgBoxButtons* buttons);
int ShowMsgBox(HWND owner, const char* caption, const char* message, const char* details,
               UINT flags);

// The report of a failed system call of the box, as a plain box; the text is
// cut to the report buffer's 260 characters. Returns the text shown.
std::string ReportBoxError(DWORD error, const char* context, int line);

}  // namespace qesutils

#endif  // QESUTILS_QESMSGBOX_H_
