/*
 * Builds an in-memory dialog template for the login form, and runs that form as terminal prompts
 * over a model of its controls. LoginTemplate's constructor lays out eight items; Build writes the
 * header, the font and the items into one zero-filled block in the standard template layout, each
 * item aligned to four bytes. Run builds the block, then makes LoginControls from the items' ids
 * and styles and drives the caller's dialog procedure with WM_INITDIALOG and WM_COMMAND messages
 * until the procedure ends the dialog or the rounds run out.
 */
#include "QesCliStl/LoginTemplate.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "Platform/codepage.h"
#include "Platform/tty.h"

namespace {

constexpr DWORD kHeaderStyle = 0x90C008C0;  // popup, visible, caption, centred, modal frame, font
constexpr int kLoginRounds = 3;

// Rounds up to a multiple of four: 26 becomes 28, and 28 stays 28.
size_t RoundUp4(size_t n) { return (n + 3) & ~size_t(3); }

std::u16string Widen(const std::string& text) {
  if (text.empty()) return std::u16string();
  // The first call only asks for the length in UTF-16 units; a failed conversion gives an empty
  // text.
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &out[0], n);
  return out;
}

class BlockWriter {
 public:
  // Writes little-endian 16- and 32-bit values at a running offset with no bounds checks, so the
  // block must hold at least BlockSize bytes.
  explicit BlockWriter(unsigned char* block) : p_(block) {}
  void U16(uint16_t v) {
    p_[off_++] = static_cast<unsigned char>(v & 0xFF);
    p_[off_++] = static_cast<unsigned char>(v >> 8);
  }
  void U32(uint32_t v) {
    U16(uint16_t(v & 0xFFFF));
    U16(uint16_t(v >> 16));
  }
  // The units are followed by one terminating zero unit.
  void Text(const std::u16string& s) {
    for (char16_t c : s) U16(uint16_t(c));
    U16(0);
  }
  void Align4() { off_ = RoundUp4(off_); }  // the block is zero-filled
  size_t Offset() const { return off_; }

 private:
  unsigned char* p_;
  size_t off_ = 0;
};

// Case-insensitive three-way compare through toupper; on a common prefix the shorter text comes
// first, so "ab" sorts before "ABC".
int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = std::toupper(static_cast<unsigned char>(a[i]));
    int y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// One edit of the form: the label as the prompt, the current text offered as
// the answer to an empty line. A password's text is never shown.
bool AskEdit(TtyPrompt& tty, LoginControls& dialog, LoginDialogProc proc, int labelId, int editId,
             bool echo) {
  // At most 99 characters, as the 100-byte buffer allows.
  std::string current = dialog.GetItemText(editId, 100);
  std::string prompt = dialog.GetItemText(labelId, 100);
  // A password with text shows only " [****]", and an empty field shows no brackets at all.
  if (!current.empty()) prompt += echo ? " [" + current + "]" : std::string(" [****]");
  SecureClear(current);
  std::string answer;
  if (!tty.Ask(prompt + " ", answer, echo)) return false;
  // An empty answer keeps the current text and sends no EN_CHANGE, so the procedure hears of a
  // change only when something was typed.
  if (!answer.empty()) {
    dialog.Type(editId, answer);
    SecureClear(answer);
    proc(dialog, WM_COMMAND, MakeCommand(editId, EN_CHANGE), 0);
  }
  return true;
}

bool AskDatabase(TtyPrompt& tty, LoginControls& dialog, LoginDialogProc proc) {
  std::string label = dialog.GetItemText(kLoginDatabaseLabel, 100);
  std::string current = dialog.GetItemText(kLoginDatabaseList, 100);
  // A disabled list is shown as its current choice without asking, and the result of Write becomes
  // this step's result.
  if (!dialog.IsItemEnabled(kLoginDatabaseList)) return tty.Write(label + " " + current + "\n");
  const std::vector<std::string>& list = dialog.List();
  for (size_t i = 0; i < list.size(); ++i)
    tty.Write("  " + std::to_string(i + 1) + ". " + list[i] + "\n");
  std::string answer;
  if (!tty.Ask(label + (current.empty() ? "" : " [" + current + "]") + " ", answer, true))
    return false;
  if (answer.empty()) return true;
  bool number =
      std::all_of(answer.begin(), answer.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Fewer than six digits keep stoul far from overflow, and a number outside 1 to the list's size
  // changes nothing; "2" selects index 1, while "1234567" is taken as a name prefix.
  if (number && answer.size() < 6) {
    size_t n = std::stoul(answer);
    if (n >= 1 && n <= list.size()) dialog.SetSelection(int(n - 1));
  } else {
    std::string upper = answer;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // The capitalised answer is matched as a prefix; with no match the earlier selection stays.
    dialog.SelectString(upper);
  }
  // The change notice goes out after any non-empty answer, even when the selection stayed the
  // same.
  proc(dialog, WM_COMMAND, MakeCommand(kLoginDatabaseList, CBN_SELCHANGE), LPARAM(0));
  return true;
}

// The dialog as a prompt: each round asks the three fields and confirms when
// OK is enabled; the end of the input or a form that cannot be confirmed
// after a few rounds cancels.
int RunOnTerminal(LoginControls& dialog, LoginDialogProc proc) {
  TtyPrompt tty;
  // Without a terminal the procedure never receives a message and the result is 0.
  if (!tty.IsOpen()) return 0;
  proc(dialog, WM_INITDIALOG, 0, 0);
  tty.Write("== " + dialog.Title() + " ==\n");
  // The loop stops early once the procedure has called EndDialog.
  for (int round = 0; round < kLoginRounds && !dialog.Ended(); ++round) {
    if (!AskEdit(tty, dialog, proc, kLoginUserLabel, kLoginUserEdit, true)) break;
    if (!AskEdit(tty, dialog, proc, kLoginPasswordLabel, kLoginPasswordEdit, false)) break;
    if (!AskDatabase(tty, dialog, proc)) break;
    // OK is sent only when the procedure left it enabled, so an incomplete form goes round again.
    if (dialog.IsItemEnabled(IDOK)) proc(dialog, WM_COMMAND, MakeCommand(IDOK, 0), 0);
  }
  // A form never confirmed is cancelled; Result stays 0 unless the procedure calls EndDialog with
  // another value.
  if (!dialog.Ended()) proc(dialog, WM_COMMAND, MakeCommand(IDCANCEL, 0), 0);
  return dialog.Result();
}

}  // namespace

// Each pair is a control id and its style, kept in the items' order; for a repeated id Find
// returns the first.
LoginControls::LoginControls(const std::vector<std::pair<int, DWORD>>& items) {
  for (const auto& item : items) {
    Control c;
    c.style = item.second;
    controls_.emplace_back(item.first, c);
  }
}

LoginControls::~LoginControls() {
  // The texts may hold a password, so each is wiped before the controls go.
  for (auto& c : controls_) SecureClear(c.second.text);
}

const LoginControls::Control* LoginControls::Find(int id) const {
  for (const auto& c : controls_)
    if (c.first == id) return &c.second;
  return nullptr;
}

LoginControls::Control* LoginControls::FindMutable(int id) {
  for (auto& c : controls_)
    if (c.first == id) return &c.second;
  return nullptr;
}

void LoginControls::SetItemText(int id, const std::string& text) {
  if (Control* c = FindMutable(id)) c->text = text;
}

std::string LoginControls::GetItemText(int id, size_t bufferSize) const {
  if (bufferSize == 0) return std::string();
  std::string text;
  // The list's text is its selected entry, or empty when nothing is selected.
  if (id == kLoginDatabaseList) {
    if (selection_ >= 0) text = list_[size_t(selection_)];
  } else if (const Control* c = Find(id)) {
    text = c->text;
  }
  // substr cuts to bufferSize - 1 characters; shorter texts come back whole.
  return text.substr(0, bufferSize - 1);
}

void LoginControls::EnableItem(int id, bool enable) {
  if (Control* c = FindMutable(id)) c->enabled = enable;
}

bool LoginControls::IsItemEnabled(int id) const {
  const Control* c = Find(id);
  return c != nullptr && c->enabled;
}

void LoginControls::LimitText(int id, size_t limit) {
  if (Control* c = FindMutable(id)) c->limit = limit;
}

void LoginControls::ResetList() {
  list_.clear();
  selection_ = -1;
}

int LoginControls::AddString(const std::string& text) {
  // upper_bound places a new text after its case-insensitive equals, so earlier entries keep their
  // order among them. Example: list {"ALPHA", "GAMMA"} with selection 1; adding "beta" gives index
  // 1 and moves the selection to 2, still "GAMMA".
  auto at = std::upper_bound(
      list_.begin(), list_.end(), text,
      [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  int index = int(at - list_.begin());
  list_.insert(at, text);
  if (selection_ >= index) ++selection_;
  return index;
}

int LoginControls::SelectString(const std::string& text) {
  for (size_t i = 0; i < list_.size(); ++i) {
    // Case-insensitive prefix compare: "al" selects "ALPHA".
    if (list_[i].size() >= text.size() &&
        CompareNoCase(list_[i].substr(0, text.size()), text) == 0) {
      selection_ = int(i);
      return selection_;
    }
  }
  return -1;
}

void LoginControls::SetSelection(int index) {
  // Any index outside the list clears the selection.
  selection_ = index >= 0 && index < int(list_.size()) ? index : -1;
}

void LoginControls::Type(int id, const std::string& typed) {
  Control* c = FindMutable(id);
  if (c == nullptr) return;
  std::string text = typed;
  // Capitalising comes before the cut, and the old text is wiped before it is replaced.
  if (c->style & ES_UPPERCASE)
    for (char& ch : text)
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  if (c->limit > 0 && text.size() > c->limit) text.resize(c->limit);
  SecureClear(c->text);
  c->text = text;
  SecureClear(text);
}

void LoginControls::EndDialog(int result) {
  ended_ = true;
  result_ = result;
}

void LoginTemplate::Item::Set(WORD atom, int id, const LoginRect* rect, const char* itemText) {
  classAtom = atom;
  item.id = WORD(id);
  if (rect != nullptr) {
    // Rectangle sides become position and size, narrowed to 16 bits: {10, 9, 58, 19} gives x 10, y
    // 9, cx 48, cy 10.
    item.x = int16_t(rect->left);
    item.y = int16_t(rect->top);
    item.cx = int16_t(rect->right - rect->left);
    item.cy = int16_t(rect->bottom - rect->top);
  } else {
    item.x = 0;
    item.y = 0;
    item.cx = 10;
    item.cy = 10;
  }
  item.dwExtendedStyle = 0;
  switch (atom) {
    // Among items of the same class, only the OK button and the password edit get styles of their
    // own.
    case kButton: item.style = id == IDOK ? 0x50010001 : 0x50010000; break;
    case kEdit: item.style = id == kLoginPasswordEdit ? 0x50810028 : 0x50810008; break;
    case kStatic: item.style = 0x50000000; break;
    case kComboBox: item.style = 0x50A1010B; break;
    default: item.style = 0; break;
  }
  // A null text is stored as an empty one.
  text = itemText != nullptr ? itemText : "";
}

LoginTemplate::LoginTemplate() {
  header.style = kHeaderStyle;
  header.dwExtendedStyle = WS_EX_TOPMOST;
  header.cdit = kItemCount;
  header.x = 0;
  header.y = 0;
  header.cx = 160;
  header.cy = 75;
  // One rectangle per item, in the same order as atoms and ids below; each label sits left of its
  // field.
  const LoginRect rects[kItemCount] = {
      {10, 9, 58, 19},  {60, 7, 150, 19},   {10, 24, 58, 34}, {60, 22, 150, 34},
      {10, 39, 58, 49}, {60, 37, 150, 125}, {22, 55, 72, 70}, {85, 55, 135, 70},
  };
  const WORD atoms[kItemCount] = {kStatic, kEdit,     kStatic, kEdit,
                                  kStatic, kComboBox, kButton, kButton};
  const int ids[kItemCount] = {kLoginUserLabel,
                               kLoginUserEdit,
                               kLoginPasswordLabel,
                               kLoginPasswordEdit,
                               kLoginDatabaseLabel,
                               kLoginDatabaseList,
                               IDOK,
                               IDCANCEL};
  for (int i = 0; i < kItemCount; ++i) items[i].Set(atoms[i], ids[i], &rects[i], nullptr);
}

LoginTemplate::~LoginTemplate() { Free(); }

size_t LoginTemplate::BlockSize(size_t faceLength, const std::vector<size_t>& textLengths) {
  // The header is 18 bytes of fields plus the menu, class, title and point-size words, 26 in all,
  // then the face with its terminator. Each item is 18 bytes plus the class marker and atom, its
  // text with terminator and the creation-data word: 26 + 2 × length. Every item but the last is
  // padded to four bytes for the next. With an 8-unit face and eight empty texts: 44 + 7 × 28 + 26
  // = 266.
  size_t size = RoundUp4(26 + 2 * (faceLength + 1));
  for (size_t i = 0; i < textLengths.size(); ++i) {
    size_t item = 26 + 2 * textLengths[i];
    size += i + 1 < textLengths.size() ? RoundUp4(item) : item;
  }
  return size;
}

bool LoginTemplate::Build(const std::u16string& face, WORD pointSize) {
  // The earlier block is released first, so a failed Build leaves no block at all.
  Free();
  std::vector<std::u16string> texts;
  std::vector<size_t> lengths;
  for (const Item& it : items) {
    texts.push_back(Widen(it.text));
    lengths.push_back(texts.back().size());
  }
  size_t size = BlockSize(face.size(), lengths);
  // The trailing () zero-fills the block, so the gaps Align4 skips read as zeros; nothrow turns a
  // failed allocation into a false result instead of an exception.
  unsigned char* block = new (std::nothrow) unsigned char[size]();
  if (block == nullptr) return false;

  BlockWriter w(block);
  w.U32(header.style);
  w.U32(header.dwExtendedStyle);
  w.U16(header.cdit);
  w.U16(uint16_t(header.x));
  w.U16(uint16_t(header.y));
  w.U16(uint16_t(header.cx));
  w.U16(uint16_t(header.cy));
  w.U16(0);  // no menu
  w.U16(0);  // the standard dialog class
  w.U16(0);  // no title
  w.U16(pointSize);
  w.Text(face);
  for (int i = 0; i < kItemCount; ++i) {
    const DLGITEMTEMPLATE& t = items[i].item;
    w.Align4();
    w.U32(t.style);
    w.U32(t.dwExtendedStyle);
    w.U16(uint16_t(t.x));
    w.U16(uint16_t(t.y));
    w.U16(uint16_t(t.cx));
    w.U16(uint16_t(t.cy));
    w.U16(t.id);
    // 0xFFFF marks the next word as a class atom rather than a class name.
    w.U16(0xFFFF);
    w.U16(items[i].classAtom);
    w.Text(texts[size_t(i)]);
    w.U16(0);  // no creation data
  }
  // The block now belongs to this object; Free or the destructor releases it.
  block_ = block;
  blockSize_ = size;
  return true;
}

int LoginTemplate::Run(LoginDialogProc proc) {
  LOGFONT font;
  WORD pointSize = 0;
  GetMessageFont(font, pointSize);
  // 33 units hold the 32-byte face name and a terminator; -1 converts up to and including the
  // name's own terminator.
  char16_t face[33] = {};
  MultiByteToWideChar(CP_ACP, 0, font.lfFaceName, -1, face, 33);
  if (!Build(std::u16string(face), pointSize)) {
    MessageBoxA(nullptr, "Not enough memory!", "Error!", MB_TOPMOST | MB_ICONWARNING);
    return 0;
  }
  std::vector<std::pair<int, DWORD>> controls;
  // The controls take the items' styles, so Type's ES_UPPERCASE test sees each item's style.
  for (const Item& it : items) controls.emplace_back(int(it.item.id), it.item.style);
  LoginControls dialog(controls);
  return RunOnTerminal(dialog, proc);
}

void LoginTemplate::Free() {
  delete[] block_;
  block_ = nullptr;
  blockSize_ = 0;
}

void GetMessageFont(LOGFONT& font, WORD& pointSize) {
  // Starts from a zeroed font.
  font = LOGFONT();
  font.lfHeight = -12;
  font.lfWeight = 400;
  font.lfCharSet = 1;
  std::strcpy(font.lfFaceName, "Segoe UI");
  if (font.lfHeight < 0) font.lfHeight = -font.lfHeight;
  int dpi = 96;  // LOGPIXELSY of the screen
  // Pixel height to points, rounded to the nearest by adding half the dpi: (12 × 72 + 48) / 96 =
  // 9.
  pointSize = WORD((font.lfHeight * 72 + dpi / 2) / dpi);
}
