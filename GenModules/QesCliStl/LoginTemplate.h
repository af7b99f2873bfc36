#ifndef QESCLISTL_LOGINTEMPLATE_H_
#define QESCLISTL_LOGINTEMPLATE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "Platform/msgbox.h"
#include "Platform/wintypes.h"

// The login dialog's template, built in memory without a resource, and the
// dialog's controls as a model. There is no window system here: the template
// block is built byte for byte as the standard dialog template format, and
// the dialog itself runs as a prompt on the controlling terminal.

// The header and item records of a dialog template (written as 18 bytes each).
struct DLGTEMPLATE {
  DWORD style = 0;
  DWORD dwExtendedStyle = 0;
  WORD cdit = 0;
  int16_t x = 0;
  int16_t y = 0;
  int16_t cx = 0;
  int16_t cy = 0;
};

struct DLGITEMTEMPLATE {
  DWORD style = 0;
  DWORD dwExtendedStyle = 0;
  int16_t x = 0;
  int16_t y = 0;
  int16_t cx = 0;
  int16_t cy = 0;
  WORD id = 0;
};

struct LOGFONTA {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};
typedef LOGFONTA LOGFONT;

struct LoginRect {
  int left;
  int top;
  int right;
  int bottom;
};

// Control ids of the login dialog.
enum : int {
  kLoginUserLabel = 982,
  kLoginPasswordLabel = 983,
  kLoginDatabaseLabel = 984,
  kLoginUserEdit = 985,
  kLoginPasswordEdit = 986,
  kLoginDatabaseList = 987,
};

enum : WORD {
  CBN_SELCHANGE = 1,
  EN_CHANGE = 0x300,
};

// The dialog's controls as the dialog procedure sees them: texts, enabled
// states, the edits' limits and styles, and the sorted list with its selection.
class LoginControls {
 public:
  struct Control {
    DWORD style = 0;
    std::string text;
    bool enabled = true;
    size_t limit = 0;  // 0: none
  };

  // The controls of a template's items, all enabled and empty.
  explicit LoginControls(const std::vector<std::pair<int, DWORD>>& items);
  ~LoginControls();

  void SetItemText(int id, const std::string& text);
  // Reads into a buffer of bufferSize bytes, as GetDlgItemTextA: at most
  // bufferSize - 1 characters.
  std::string GetItemText(int id, size_t bufferSize) const;
  void EnableItem(int id, bool enable);
  bool IsItemEnabled(int id) const;
  void LimitText(int id, size_t limit);

  // The list (CBS_SORT): case-insensitive order; SelectString selects the
  // first item that begins with the text and returns its index, or -1.
  void ResetList();
  int AddString(const std::string& text);
  int SelectString(const std::string& text);
  void SetSelection(int index);
  const std::vector<std::string>& List() const { return list_; }
  int Selection() const { return selection_; }

  // The user types a whole new text into an edit: ES_UPPERCASE capitalises
  // a to z and the limit cuts what does not fit.
  void Type(int id, const std::string& typed);

  void SetTitle(const std::string& title) { title_ = title; }
  const std::string& Title() const { return title_; }
  void EndDialog(int result);
  bool Ended() const { return ended_; }
  int Result() const { return result_; }
  const Control* Find(int id) const;

 private:
  Control* FindMutable(int id);

  std::vector<std::pair<int, Control>> controls_;
  std::vector<std::string> list_;
  int selection_ = -1;
  std::string title_;
  bool ended_ = false;
  int result_ = 0;
};

typedef INT_PTR (*LoginDialogProc)(LoginControls& dialog, UINT message, WPARAM wParam,
                                   LPARAM lParam);

inline WPARAM MakeCommand(int id, WORD notification) {
  return WPARAM(WORD(id)) | (WPARAM(notification) << 16);
}

class LoginTemplate {
 public:
  enum : WORD { kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kComboBox = 0x85 };
  static constexpr int kItemCount = 8;

  struct Item {
    DLGITEMTEMPLATE item;
    WORD classAtom = 0;
    std::string text;

    // Without a rectangle the item is 10 x 10 at 0,0.
    void Set(WORD classAtom, int id, const LoginRect* rect, const char* text);
  };

  LoginTemplate();
  LoginTemplate(const LoginTemplate&) = delete;
  LoginTemplate& operator=(const LoginTemplate&) = delete;
  ~LoginTemplate();

  // The block's size for a face of faceLength characters and the items' texts
  // of the given lengths (UTF-16 units).
  static size_t BlockSize(size_t faceLength, const std::vector<size_t>& textLengths);

  // Writes the template with the font into a new block (an earlier one is
  // released first); false when there is no memory for it.
  bool Build(const std::u16string& face, WORD pointSize);
  const unsigned char* Block() const { return block_; }
  size_t BlockLength() const { return blockSize_; }

  // Builds the block with the system's message font and runs the dialog on
  // the controlling terminal; the dialog's result, 0 without a terminal.
  int Run(LoginDialogProc proc);
  void Free();

  DLGTEMPLATE header;
  Item items[kItemCount];

 private:
  unsigned char* block_ = nullptr;
  size_t blockSize_ = 0;
};

// The system's message-box font. There is no system font setting here:
// "Segoe UI" with a height of 12 pixels on a 96 dpi screen, so 9 points.
void GetMessageFont(LOGFONT& font, WORD& pointSize);

#endif  // QESCLISTL_LOGINTEMPLATE_H_
