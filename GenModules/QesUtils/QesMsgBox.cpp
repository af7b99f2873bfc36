/*
 * Builds a message box as a BoxWindow with a list of controls and runs it modally without a native
 * dialog. The box is sized from a fixed template in dialog units and from measured text. DoModal
 * prepares the texts, disables the thread's popup windows for a task-modal box, and tries the
 * template first in the object's module and then in the executable. If both fail, it falls back to
 * MessageBoxA. RunDialog drives DialogProc with WM_INITDIALOG and WM_COMMAND messages, renders a
 * text view, and reads the user's choice, or picks a button itself when nobody is there to answer.
 * DialogProc finds its box only through g_currentBox, the most recently constructed box still
 * alive. OnInitDialog lays out icon, message and buttons in that order, and ToggleDetails adds the
 * details edit below them on first use.
 */
#include "QesUtils/QesMsgBox.h"

#include <algorithm>
#include <cstdio>

#include "Platform/last_error.h"
#include "Platform/module.h"
#include "QesUtils/QesResString.h"
#include "QesUtils/QesStrFunc.h"
#include "QesUtils/QesWinUtils.h"

namespace qesutils {

namespace {

static const char kModule[] = "GenModules\\QesUtils\\QesMsgBox";

// The dialog template: 63 x 34 dialog units, popup with caption and system menu.
constexpr DWORD kTemplateStyle = 0x80C808C0;
constexpr int kTemplateCx = 63;
constexpr int kTemplateCy = 34;

constexpr int IDI_HAND = 32513;
constexpr int IDI_QUESTION = 32514;
constexpr int IDI_EXCLAMATION = 32515;
constexpr int IDI_ASTERISK = 32516;

// The constructor sets this and the destructor clears it only if it still points at that box.
// DialogProc and OnButton reach the box only through this pointer.
QesMsgBox* g_currentBox = nullptr;
// Set by both error reports and returned by LastError.
DWORD g_lastBoxError = 0;

// These pointers are not owned. While they are null, Screen and Measurer use built-in defaults.
const ScreenInfo* g_screen = nullptr;
const TextMeasurer* g_measurer = nullptr;

const ScreenInfo& Screen() {
  static const ScreenInfo defaults;
  return g_screen != nullptr ? *g_screen : defaults;
}

const TextMeasurer& Measurer() {
  static const FixedPitchMeasurer defaults;
  return g_measurer != nullptr ? *g_measurer : defaults;
}

// Every line break becomes "\r\n", whichever form it came in.
std::string NormalizeLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // "a\nb\rc\r\nd" becomes "a\r\nb\r\nc\r\nd"; an existing "\r\n" is kept as one break.
    if (c == '\n') {
      if (i == 0 || text[i - 1] != '\r') out += '\r';
      out += '\n';
    } else if (c == '\r') {
      out += '\r';
      if (i + 1 >= text.size() || text[i + 1] != '\n') out += '\n';
    } else {
      out += c;
    }
  }
  return out;
}

// Line ends are normalised first, so ExpandTabs sees each line break in the "\r\n" form it is
// given as the separator.
std::string PrepareText(const std::string& text) {
  return ExpandTabs(NormalizeLineEnds(text), 8, "\r\n");
}

// These errors mean that the template or its language is missing from a module, and only these let
// DoModal try the next module.
bool IsResourceError(DWORD error) {
  return error == ERROR_RESOURCE_TYPE_NOT_FOUND || error == ERROR_RESOURCE_NAME_NOT_FOUND ||
         error == ERROR_RESOURCE_LANG_NOT_FOUND;
}

// IDOK through IDNO (1 to 7), IDTRYAGAIN and IDCONTINUE end the box. Help, Details and custom ids
// leave it open.
bool ClosesBox(int id) {
  return (id >= IDOK && id <= IDNO) || id == IDTRYAGAIN || id == IDCONTINUE;
}

// No icon flag gives 0, and CreateContent then reserves no icon column.
int IconOf(UINT flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return 0;
  }
}

// The short report: no context, as for the enabling of windows.
void ReportShort(DWORD error, int line) {
  char text[260];
  std::snprintf(text, sizeof text, "%s (%d)\r\n File:%s\r\n Line:%d",
                GetSystemErrorText(error, GetDefaultLanguage()).c_str(), int(error), kModule, line);
  g_lastBoxError = error;
  MessageBoxA(nullptr, text, "ASSERT ERROR", MB_ICONERROR);
}

}  // namespace

// The shown text is also returned, cut to 259 characters.
std::string ReportBoxError(DWORD error, const char* context, int line) {
  // snprintf cuts the text to the buffer, however long the context or names.
  char text[260];
  std::snprintf(text, sizeof text, "%s (%d)\r\n Original error: %s\r\n File:%s\r\n Line:%d",
                GetSystemErrorText(error, GetDefaultLanguage()).c_str(), int(error),
                context != nullptr ? context : "", kModule, line);
  g_lastBoxError = error;
  MessageBoxA(nullptr, text, "ASSERT ERROR", MB_ICONERROR);
  return text;
}

QesMsgBox::QesMsgBox() { g_currentBox = this; }

QesMsgBox::~QesMsgBox() {
  brushes_.clear();
  fonts_.clear();
  if (g_currentBox == this) g_currentBox = nullptr;
}

QesMsgBox* QesMsgBox::Current() { return g_currentBox; }

DWORD QesMsgBox::LastError() { return g_lastBoxError; }

// The objects must outlive every box laid out with them; passing null returns to the defaults.
void QesMsgBox::SetLayoutEnvironment(const ScreenInfo* screen, const TextMeasurer* measurer) {
  g_screen = screen;
  g_measurer = measurer;
}

// The texts are stored in their prepared form, and the geometry restarts from the screen for each
// run.
void QesMsgBox::Prepare(const std::string& caption, const _TextInfo& message,
                        const _TextInfo& details, UINT flags, MsgBoxButtons* buttons) {
  caption_ = caption;
  message_ = message;
  details_ = details;
  message_.text = PrepareText(message.text);
  details_.text = PrepareText(details.text);
  flags_ = flags;
  buttons_ = buttons;
  geometry_ = InitialGeometry(Screen());
}

// Returns the id of the button that closed the box, or -1 when no form of it could be shown.
int QesMsgBox::DoModal(HWND owner, const std::string& caption, const _TextInfo& message,
                       const _TextInfo& details, UINT flags, MsgBoxButtons* buttons) {
  Prepare(caption, message, details, flags, buttons);
  // Only an owner-less task-modal box disables the thread's windows; RestoreThreadWindows is a
  // no-op otherwise.
  if (owner == nullptr && (flags & MB_TASKMODAL)) DisableThreadWindows();

  module_ = ModuleHandleByObject(nullptr, false);
  int result = RunDialog(owner);
  // The retry covers a failed template lookup only; any other failure goes straight to the report.
  if (result == -1 && IsResourceError(GetLastError())) {
    module_ = GetModuleHandleA(nullptr);
    result = RunDialog(owner);
    if (result == -1 && IsResourceError(GetLastError())) {
      // MessageBoxA has no details pane, so the details follow the message after a dashed line.
      // The library's own flags are stripped from what it receives.
      std::string text = message_.text + "\r\n------\r\n" + details_.text;
      result = MessageBoxA(owner, text.c_str(), caption_.c_str(),
                           flags & ~(kMsgBoxCentred | kMsgBoxDetailsOpen));
    }
  }
  // The report is shown only when the failure left an error code.
  if (result == -1) {
    DWORD error = GetLastError();
    std::string context = caption_ + "/" + message_.text + " (" + details_.text + ")";
    if (error != 0) ReportBoxError(error, context.c_str(), __LINE__);
  }
  RestoreThreadWindows();
  return result;
}

// The template lookup decides only whether the box can run; the window itself is built from code.
int QesMsgBox::RunDialog(HWND) {
  if (!FindDialogTemplate(module_, kMsgBoxTemplateId)) return -1;
  // DoModal may run this twice, and CreateButtons appends to the list.
  buttonIds_.clear();
  BoxWindow window = CreateDialogWindow();
  DialogProc(window, WM_INITDIALOG, 0, 0);
  // Nobody can open the details of a box that does not wait, and a log is
  // all that is left of it: they are written below the message.
  const bool attended = BoxAttended();
  const BoxControl* details = window.Find(kDetailsEditId);
  if (!attended && !details_.text.empty() && (details == nullptr || !details->visible))
    ToggleDetails(window);
  std::string shown;
  // Each pass rebuilds the view, because buttons such as Help, Details or custom ones leave the
  // box open and may change it.
  while (!window.ended) {
    TextBoxView view = BuildView(window);
    std::string text = FormatTextBox(view, false);
    // A view that is unchanged is not rendered again.
    if (text != shown) {
      RenderTextBox(view);
      shown = text;
    }
    int id = attended ? ReadBoxChoice(view) : 0;
    if (id == 0) {
      // Nobody can answer: the default button does, unless it would not close
      // the box (details, Help, a custom button); then the first button does.
      int def = view.buttons[size_t(view.defaultIndex)].id;
      // Example: with "Yes No" and a default of No, No answers. If the default is Help, the first
      // button is taken instead.
      id = ClosesBox(def) ? def : view.buttons.front().id;
      DialogProc(window, WM_COMMAND, WPARAM(id), 0);
      // The first button may not close the box, so the box is ended with its id anyway.
      if (!window.ended) window.End(id);
      break;
    }
    DialogProc(window, WM_COMMAND, WPARAM(id), 0);
  }
  return window.result;
}

// The EnumThreadWindows callback notes only popup and topmost windows. The true is a placeholder
// for what DisableThreadWindows finds, and TRUE keeps the enumeration going.
BOOL QesMsgBox::NoteWindow(HWND window, LPARAM box) {
  DWORD style = DWORD(GetWindowLongA(window, GWL_STYLE));
  DWORD exStyle = DWORD(GetWindowLongA(window, GWL_EXSTYLE));
  if ((style & WS_POPUP) || (exStyle & WS_EX_TOPMOST))
    reinterpret_cast<QesMsgBox*>(box)->disabledWindows_.emplace_back(window, true);
  return TRUE;
}

// The last error is cleared before each call because EnableWindow's result is the window's
// previous state, not a failure sign.
void QesMsgBox::DisableThreadWindows() {
  EnumThreadWindows(GetCurrentThreadId(), &QesMsgBox::NoteWindow, reinterpret_cast<LPARAM>(this));
  for (auto& noted : disabledWindows_) {
    SetLastError(ERROR_SUCCESS);
    // EnableWindow returns nonzero for a window that was already disabled, so second is true only
    // for a window that was enabled.
    noted.second = !EnableWindow(noted.first, FALSE);
    DWORD error = GetLastError();
    // An invalid handle is tolerated, as a noted window may be gone by now.
    if (error != ERROR_SUCCESS && error != ERROR_INVALID_WINDOW_HANDLE)
      ReportShort(error, __LINE__);
  }
}

// Each window gets back its earlier state, so one that was already disabled stays so. The list is
// emptied for the next run.
void QesMsgBox::RestoreThreadWindows() {
  for (const auto& noted : disabledWindows_) {
    SetLastError(ERROR_SUCCESS);
    EnableWindow(noted.first, noted.second ? TRUE : FALSE);
    DWORD error = GetLastError();
    if (error != ERROR_SUCCESS && error != ERROR_INVALID_WINDOW_HANDLE)
      ReportShort(error, __LINE__);
  }
  disabledWindows_.clear();
}

BoxWindow QesMsgBox::CreateDialogWindow() const {
  const ScreenInfo& screen = Screen();
  // With an 'X' of 8 x 16 pixels the client area is 63*8/4 = 126 by 34*16/8 = 68, before the frame
  // is added and the box is centred on the screen.
  BoxSize unit = Measurer().Extent("X");
  BoxWindow w;
  w.style = kTemplateStyle;
  w.frameCx = screen.frameCx;
  w.frameCy = screen.frameCy;
  // Dialog units: a quarter of the average character width, an eighth of its height.
  w.rect.cx = kTemplateCx * unit.cx / 4 + w.frameCx;
  w.rect.cy = kTemplateCy * unit.cy / 8 + w.frameCy;
  w.rect.x = (screen.width - w.rect.cx) / 2;
  w.rect.y = (screen.height - w.rect.cy) / 2;
  return w;
}

// The window argument is only passed on; the box comes from g_currentBox. Without one the last box
// error is reported.
INT_PTR QesMsgBox::DialogProc(BoxWindow& window, UINT message, WPARAM wParam, LPARAM lParam) {
  QesMsgBox* box = g_currentBox;
  if (box == nullptr) {
    ReportShort(g_lastBoxError, __LINE__);
    return FALSE;
  }
  switch (message) {
    case WM_INITDIALOG:
      box->OnInitDialog(window);
      return FALSE;  // the default button has the focus already
    // OnButton gives true when no callback handled the id, so such a message returns FALSE; a
    // callback's false makes it TRUE.
    case WM_HELP: return box->OnButton(window, IDHELP) ? FALSE : TRUE;
    case WM_COMMAND: {
      // The id sits in the low word of wParam.
      int id = int(wParam & 0xFFFF);
      if (id == IDCANCEL && std::find(box->buttonIds_.begin(), box->buttonIds_.end(), IDCANCEL) ==
                                box->buttonIds_.end())
        return FALSE;  // Escape and the close box need a cancel button
      // Closing ids tell the callback, but the box ends whatever it returns.
      if (ClosesBox(id)) {
        box->OnButton(window, id);
        window.End(id);
        return TRUE;
      }
      // Details never reaches the callback.
      if (id == kDetailsButtonId) {
        box->ToggleDetails(window);
        return TRUE;
      }
      return box->OnButton(window, id) ? FALSE : TRUE;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      // In this model wParam carries a BoxDc pointer and lParam the control id. The returned
      // pointer is the control's cached brush colour.
      return reinterpret_cast<INT_PTR>(
          box->OnCtlColor(window, *reinterpret_cast<BoxDc*>(wParam), int(lParam), message));
    default: return FALSE;
  }
}

// Help passes the table's helpData. An id without an entry, or a table without a callback, gives
// true without any call.
bool QesMsgBox::OnButton(BoxWindow& window, int id) {
  if (buttons_ == nullptr || buttons_->callback == nullptr) return true;
  int data = 0;
  if (id == IDHELP) {
    data = buttons_->helpData;
  } else {
    auto it = buttons_->buttons.find(id);
    if (it == buttons_->buttons.end()) return true;
    data = it->second.data;
  }
  // The focus stays where it was, whatever the callback does with it.
  int focus = window.focusId;
  bool result = buttons_->callback(window, id, buttons_->userData, data);
  window.focusId = focus;
  return result;
}

void QesMsgBox::OnInitDialog(BoxWindow& window) {
  // Content stacks down from the top margin, and contentHeight tracks its bottom edge.
  geometry_.contentHeight = geometry_.topMargin;
  if (flags_ & (MB_SYSTEMMODAL | MB_TOPMOST)) SetExStyle(window, WS_EX_TOPMOST, true, true);
  if (flags_ & MB_SETFOREGROUND) window.foreground = true;
  CreateContent(window);
  window.title = caption_;
  window.rect = FitWindow(window, geometry_, true);
  // The height is taken before any details exist, so that ToggleDetails can hide them again.
  geometry_.heightWithoutDetails = window.rect.cy;
  StretchEdits(window);
  // Opening the details at the start goes through ToggleDetails, which creates them.
  if (flags_ & kMsgBoxDetailsOpen) ToggleDetails(window);
}

// The message edit is placed right of the icon and narrowed by the icon's width plus kIconGap. The
// button row then goes below the taller of the two.
void QesMsgBox::CreateContent(BoxWindow& window) {
  BoxSize maxSize{geometry_.maxTextWidth, geometry_.maxTextHeight};
  int iconSpace = 0;
  BoxRect icon;
  int iconId = IconOf(flags_);
  if (iconId != 0) {
    icon = CreateIcon(window, kIconId, geometry_.nextColumnX, geometry_.contentHeight, iconId);
    iconSpace = icon.cx + kIconGap;
    maxSize.cx -= iconSpace;
    geometry_.nextColumnX += iconSpace;
  }
  DWORD align = 0;
  // MB_RIGHT wins over centring when both are set.
  if (flags_ & MB_RIGHT)
    align = ES_RIGHT;
  else if (flags_ & kMsgBoxCentred)
    align = ES_CENTER;
  DWORD exStyle = (flags_ & MB_RTLREADING) ? DWORD(WS_EX_RTLREADING) : 0;

  BoxRect edit = CreateTextEdit(window, kMessageEditId, geometry_.nextColumnX,
                                geometry_.contentHeight, message_, maxSize, align, exStyle);
  int row = edit.cy;
  // An icon of 32 and a text of 16 move the text down by 8 and make the row 32 high.
  if (iconId != 0 && edit.cy < icon.cy) {
    edit.y += (icon.cy - edit.cy) / 2;
    row = icon.cy;
  }
  MoveControl(window, edit, kMessageEditId);
  geometry_.contentHeight += row + geometry_.vSpacing;
  geometry_.contentWidth = iconSpace + edit.cx;
  CreateButtons(window);
}

// The control is stored with a 10 x 10 placeholder. The measured size is returned, and the caller
// places the control with MoveControl. A vertical scroll bar is added when TextEditSize reports
// that the text overflows maxSize.
BoxRect QesMsgBox::CreateTextEdit(BoxWindow& window, int id, int x, int y, const _TextInfo& text,
                                  BoxSize maxSize, DWORD alignStyle, DWORD exStyle) {
  BoxControl edit;
  edit.id = id;
  edit.kind = BoxControl::kEdit;
  edit.style = WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE | alignStyle;
  edit.exStyle = exStyle;
  edit.rect = BoxRect{x, y, 10, 10};
  edit.text = text.text;
  // -1 means the default font; any other value is an index into fonts_.
  edit.fontIndex = text.font.IsDefault() ? -1 : MakeFont(window, text.font);
  edit.wrapWidth = maxSize.cx;
  EditSize size = TextEditSize(text.text, maxSize, text.font.style, Measurer(), Screen());
  if (size.vscroll) edit.style |= WS_VSCROLL;
  window.controls.push_back(edit);
  return BoxRect{x, y, size.cx, size.cy};
}

BoxRect QesMsgBox::CreateIcon(BoxWindow& window, int id, int x, int y, int iconId) {
  BoxControl icon;
  icon.id = id;
  icon.kind = BoxControl::kIcon;
  icon.style = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_ICON;
  icon.iconId = iconId;
  // The icon sizes its control.
  icon.rect = BoxRect{x, y, Screen().iconSize, Screen().iconSize};
  window.controls.push_back(icon);
  return icon.rect;
}

// A captionId of -1 takes the button id as the string id. The caption is looked up in the dialog's
// module first and then in the executable.
BoxRect QesMsgBox::CreateButtonById(BoxWindow& window, int id, int x, int y, int captionId,
                                    bool isDefault, DWORD exStyle) {
  if (captionId == -1) captionId = id;
  std::string caption = GetResString(UINT(captionId), module_, false, false, GetDefaultLanguage());
  if (caption.empty())
    caption = GetResString(UINT(captionId), GetModuleHandleA(nullptr), false, false,
                           GetDefaultLanguage());
  return CreateButtonWithText(window, id, x, y, caption, isDefault, exStyle);
}

BoxRect QesMsgBox::CreateButtonWithText(BoxWindow& window, int id, int x, int y,
                                        const std::string& caption, bool isDefault, DWORD exStyle) {
  BoxControl button;
  button.id = id;
  button.kind = BoxControl::kButton;
  button.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? DWORD(BS_DEFPUSHBUTTON) : 0);
  button.exStyle = exStyle;
  // Every button has the same size, whatever its caption, which ArrangeButtons relies on.
  button.rect = BoxRect{x, y, geometry_.buttonWidth, geometry_.buttonHeight};
  button.text = caption;
  window.controls.push_back(button);
  if (isDefault) window.focusId = id;
  return button.rect;
}

// Order: the standard buttons of the flags, then Details when there are details, then Help, then
// custom entries. A custom entry whose id is already planned adds no button, but OnButton still
// hands its data to the callback. A custom caption comes from textId, else from text, else from
// the id as a string id.
std::vector<QesMsgBox::PlannedButton> QesMsgBox::PlanButtons(int* cancelId) const {
  std::vector<PlannedButton> plan;
  for (const StandardButton& b : StandardButtonSet(flags_, cancelId))
    plan.push_back({b.id, int(b.captionId), std::string()});
  if (!details_.text.empty()) plan.push_back({kDetailsButtonId, kDetailsButtonId, std::string()});
  if (flags_ & MB_HELP) plan.push_back({IDHELP, 24046, std::string()});
  if (buttons_ == nullptr) return plan;
  for (const auto& entry : buttons_->buttons) {
    int id = entry.first;
    const MsgBoxButton& b = entry.second;
    bool taken =
        std::any_of(plan.begin(), plan.end(), [id](const PlannedButton& p) { return p.id == id; });
    if (taken) continue;
    if (b.textId != -1)
      plan.push_back({id, b.textId, std::string()});
    else if (!b.text.empty())
      plan.push_back({id, -1, b.text});
    else if (id != -1)
      plan.push_back({id, id, std::string()});
    // An entry with no id, caption id or text makes no button, and so takes
    // no place in the row and cannot be the default.
  }
  return plan;
}

// Buttons run left to right from PlaceButtonRow's start, and their ids are kept in buttonIds_ in
// that order.
void QesMsgBox::CreateButtons(BoxWindow& window) {
  int cancelId = 0;
  std::vector<PlannedButton> plan = PlanButtons(&cancelId);
  int count = int(plan.size());
  int def = DefaultButtonIndex(flags_, count);
  int x = PlaceButtonRow(geometry_, count);
  DWORD exStyle = (flags_ & MB_RTLREADING) ? DWORD(WS_EX_RTLREADING) : 0;
  for (int i = 0; i < count; ++i) {
    const PlannedButton& p = plan[size_t(i)];
    BoxRect r = p.captionId == -1 ? CreateButtonWithText(window, p.id, x, geometry_.contentHeight,
                                                         p.text, i == def, exStyle)
                                  : CreateButtonById(window, p.id, x, geometry_.contentHeight,
                                                     p.captionId, i == def, exStyle);
    x += r.cx + geometry_.hSpacing;
    buttonIds_.push_back(p.id);
  }
  geometry_.contentHeight += geometry_.buttonHeight + geometry_.vSpacing;
  geometry_.cancelId = cancelId;
  // Without a cancel button the system menu, and with it the close box, goes. DialogProc also
  // ignores IDCANCEL then.
  if (cancelId == 0) {
    SetStyle(window, WS_SYSMENU, false, true);
  } else {
    SetWindowData(window, cancelId);
    SetStyle(window, WS_SYSMENU, true, true);
  }
}

// After the details widen the box, the row is placed again at its old height.
void QesMsgBox::ArrangeButtons(BoxWindow& window) {
  int x = PlaceButtonRow(geometry_, int(buttonIds_.size()));
  for (int id : buttonIds_) {
    BoxControl* b = window.Find(id);
    if (b == nullptr) continue;
    b->rect.x = x;
    x += geometry_.buttonWidth + geometry_.hSpacing;
  }
}

// Example: a window 400 wide, an edit at x 50 and a right margin of 10 give
// 400-50-10-kEditExtraWidth.
void QesMsgBox::StretchControl(BoxWindow& window, int id, int windowWidth) const {
  BoxControl* c = window.Find(id);
  if (c == nullptr) return;
  c->rect.cx = windowWidth - c->rect.x - geometry_.rightMargin - kEditExtraWidth;
}

void QesMsgBox::StretchEdits(BoxWindow& window) const {
  StretchControl(window, kMessageEditId, window.rect.cx);
  StretchControl(window, kDetailsEditId, window.rect.cx);
}

// The first call creates the details edit below the button row, fits the window and records the
// taller height. Later calls only flip visibility between the two recorded heights, without moving
// the box.
void QesMsgBox::ToggleDetails(BoxWindow& window) {
  BoxControl* details = window.Find(kDetailsEditId);
  if (details == nullptr) {
    geometry_.nextColumnX = geometry_.leftMargin;
    BoxRect r =
        CreateTextEdit(window, kDetailsEditId, geometry_.leftMargin, geometry_.contentHeight,
                       details_, BoxSize{geometry_.maxTextWidth, geometry_.maxTextHeight}, 0, 0);
    MoveControl(window, r, kDetailsEditId);
    geometry_.contentHeight += r.cy + geometry_.vSpacing;
    geometry_.contentWidth = std::max(geometry_.contentWidth, r.cx);
    window.rect = FitWindow(window, geometry_, false);
    geometry_.heightWithDetails = window.rect.cy;
    ArrangeButtons(window);
    StretchEdits(window);
  } else if (!details->visible) {
    details->visible = true;
    SetWindowHeight(window, geometry_.heightWithDetails, false, geometry_.screenWidth,
                    geometry_.screenHeight);
  } else {
    details->visible = false;
    SetWindowHeight(window, geometry_.heightWithoutDetails, false, geometry_.screenWidth,
                    geometry_.screenHeight);
  }
  ++window.redraws;
}

// Resolved colours are written back into message_ or details_. A control's brush is made once from
// its first resolved back colour and reused. Other controls get null and paint by default.
const COLORREF* QesMsgBox::OnCtlColor(BoxWindow&, BoxDc& dc, int controlId, UINT message) {
  _TextInfo* look = controlId == kMessageEditId   ? &message_
                    : controlId == kDetailsEditId ? &details_
                                                  : nullptr;
  if (look == nullptr) return nullptr;
  look->font.color = ResolveTextColor(look->font.color);
  look->backColor = ResolveBackColor(look->backColor, message);
  dc.textColor = look->font.color;
  dc.backColor = look->backColor;
  auto it = brushes_.find(controlId);
  if (it == brushes_.end()) it = brushes_.emplace(controlId, look->backColor).first;
  return &it->second;
}

BoxSize QesMsgBox::MeasureText(const BoxControl&, const std::string& text, int maxWidth,
                               int style) const {
  return qesutils::MeasureText(text, maxWidth, style, Measurer());
}

BoxSize QesMsgBox::MeasureControlText(const BoxControl& control, int maxWidth, int style) const {
  return MeasureText(control, GetControlText(control), maxWidth, style);
}

// Returns the new font's index in fonts_; -1 stays free for the default font.
int QesMsgBox::MakeFont(BoxWindow&, const _FontInf& font) {
  const ScreenInfo& screen = Screen();
  fonts_.push_back(qesutils::MakeFont(DialogFont(screen), font.face, font.pointSize, font.style,
                                      font.charset, screen.logPixelsY));
  return int(fonts_.size()) - 1;
}

// Only visible edits become blocks, in message-then-details order, coloured as OnCtlColor resolves
// them.
TextBoxView QesMsgBox::BuildView(BoxWindow& window) {
  TextBoxView view;
  view.caption = window.title;
  for (int id : {int(kMessageEditId), int(kDetailsEditId)}) {
    const BoxControl* edit = window.Find(id);
    if (edit == nullptr || !edit->visible) continue;
    const _TextInfo& look = id == kMessageEditId ? message_ : details_;
    BoxDc dc;
    OnCtlColor(window, dc, id, WM_CTLCOLORSTATIC);  // a read-only edit paints as a static
    TextBoxBlock block;
    block.lines = WrapText(edit->text, edit->wrapWidth, Measurer());
    block.bold = look.font.style != 0x400 && (look.font.style & kTextStyleBold);
    block.color = dc.textColor;
    view.blocks.push_back(block);
  }
  for (size_t i = 0; i < buttonIds_.size(); ++i) {
    const BoxControl* b = window.Find(buttonIds_[i]);
    if (b == nullptr) continue;
    // defaultIndex counts only buttons that were found, so it matches the view's own list.
    if (b->style & BS_DEFPUSHBUTTON) view.defaultIndex = int(view.buttons.size());
    view.buttons.push_back({b->id, b->text});
  }
  return view;
}

// -1 stands for the window itself, here and in MoveControl.
BoxRect QesMsgBox::GetControlRect(const BoxWindow& window, int id) {
  if (id == -1) return window.rect;
  const BoxControl* c = window.Find(id);
  return c != nullptr ? c->rect : BoxRect();
}

void QesMsgBox::MoveControl(BoxWindow& window, const BoxRect& rect, int id) {
  if (id == -1) {
    window.rect = rect;
    return;
  }
  if (BoxControl* c = window.Find(id)) c->rect = rect;
}

void QesMsgBox::SetStyle(BoxWindow& window, DWORD bits, bool set, bool refresh) {
  window.style = set ? window.style | bits : window.style & ~bits;
  if (refresh) ++window.redraws;
}

// onTop follows the topmost bit only when refresh is asked for.
void QesMsgBox::SetExStyle(BoxWindow& window, DWORD bits, bool set, bool refresh) {
  window.exStyle = set ? window.exStyle | bits : window.exStyle & ~bits;
  if (refresh) {
    window.onTop = (window.exStyle & WS_EX_TOPMOST) != 0;
    ++window.redraws;
  }
}

// With any, one of the bits suffices; otherwise all must be set.
bool QesMsgBox::HasStyle(const BoxWindow& window, DWORD bits, bool any) {
  return any ? (window.style & bits) != 0 : (window.style & bits) == bits;
}

bool QesMsgBox::HasExStyle(const BoxWindow& window, DWORD bits, bool any) {
  return any ? (window.exStyle & bits) != 0 : (window.exStyle & bits) == bits;
}

LPARAM QesMsgBox::SetWindowData(BoxWindow& window, LPARAM value) {
  LPARAM old = window.userData;
  window.userData = value;
  return old;
}

bool QesMsgBox::HasControl(const BoxWindow& window, int id) { return window.Find(id) != nullptr; }

void QesMsgBox::SetWindowHeight(BoxWindow& window, int height, bool centre, int screenWidth,
                                int screenHeight) {
  window.rect.cy = height;
  if (centre) {
    window.rect.x = (screenWidth - window.rect.cx) / 2;
    window.rect.y = (screenHeight - height) / 2;
  }
}

// Returns the height, with the width through the optional pointer; 0 for a missing control.
int QesMsgBox::GetControlSize(const BoxWindow& window, int id, int* width) {
  const BoxControl* c = window.Find(id);
  if (c == nullptr) return 0;
  if (width != nullptr) *width = c->rect.cx;
  return c->rect.cy;
}

void QesMsgBox::SetControlHeight(BoxWindow& window, int id, int height) {
  if (BoxControl* c = window.Find(id)) c->rect.cy = height;
}

std::string QesMsgBox::GetControlText(const BoxControl& control) { return control.text; }

int ShowMsgBox(HWND owner, const std::string& caption, const _TextInfo& message,
               const _TextInfo& details, UINT flags, MsgBoxButtons* buttons) {
  QesMsgBox box;
  return box.DoModal(owner, caption, message, details, flags, buttons);
}

// Null texts become empty, so null details make no Details button.
int ShowMsgBox(HWND owner, const char* caption, const char* message, const char* details,
               UINT flags) {
  return ShowMsgBox(owner, std::string(caption != nullptr ? caption : ""),
                    _TextInfo(message != nullptr ? message : ""),
                    _TextInfo(details != nullptr ? details : ""), flags, nullptr);
}

}  // namespace qesutils
