/*
 * Drives a login prompt through a dialog template. The setters fill in the user, password,
 * database and label texts, and Execute runs the template with a static procedure that sends each
 * message to the object held in g_loginDialog. On initialization the stored values and texts are
 * copied into the controls. After that, each edit or list change copies the control text back and
 * re-checks whether OK may be enabled.
 */
#include "QesCliStl/RdmLogin.h"

#include "Platform/tty.h"
#include "QesUtils/QesStrFunc.h"

// Execute sets this for the length of a run, and the destructor of the object it points at clears
// it.
TRdmLogin* g_loginDialog = nullptr;

namespace {

// The most characters the user and password edits accept.
constexpr size_t kFieldLimit = 15;
// The buffer size handed to GetItemText when reading a control back.
constexpr size_t kTextBuffer = 100;

// A null or empty text leaves the current value as it is.
void Replace(std::string& target, const char* text) {
  if (text != nullptr && *text != '\0') target = text;
}

}  // namespace

TRdmLogin::TRdmLogin() = default;

TRdmLogin::~TRdmLogin() {
  template_.Free();
  // The password is needed only until the login has used it.
  SecureClear(password_);
  // The pointer is cleared only while it still names this object, so a pointer to another dialog
  // is left alone.
  if (g_loginDialog == this) g_loginDialog = nullptr;
}

void TRdmLogin::SetPassword(const std::string& password) {
  // The old value is wiped before it is overwritten.
  SecureClear(password_);
  password_ = password;
}

void TRdmLogin::SetDatabase(const std::string& database) { database_ = ToUpper(database); }

void TRdmLogin::SetTexts(const char* userLabel, const char* passwordLabel,
                         const char* databaseLabel, const char* okText, const char* cancelText,
                         const char* caption, bool allowDatabaseChoice) {
  Replace(userLabel_, userLabel);
  Replace(passwordLabel_, passwordLabel);
  Replace(databaseLabel_, databaseLabel);
  Replace(okText_, okText);
  Replace(cancelText_, cancelText);
  Replace(caption_, caption);
  allowDatabaseChoice_ = allowDatabaseChoice;
}

bool TRdmLogin::Execute() {
  // The procedure finds its object through the process-wide pointer; make
  // sure it is this one while the dialog runs.
  TRdmLogin* previous = g_loginDialog;
  // Saving and restoring the previous pointer lets a dialog run from inside another one hand the
  // pointer back when it ends.
  g_loginDialog = this;
  int result = template_.Run(&TRdmLogin::DialogProc);
  g_loginDialog = previous;
  // The template returns the EndDialog code: 1 for OK, 0 for cancel.
  return result != 0;
}

INT_PTR TRdmLogin::DialogProc(LoginControls& dialog, UINT message, WPARAM wParam, LPARAM) {
  TRdmLogin* self = g_loginDialog;
  // Messages that arrive while no object is registered are left unhandled.
  if (self == nullptr) return FALSE;
  if (message == WM_INITDIALOG) {
    self->OnInitDialog(dialog);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  // For WM_COMMAND, the low word of wParam carries the control id and the high word carries the
  // notification code.
  int id = int(wParam & 0xFFFF);
  WORD notification = WORD(wParam >> 16);
  if (id == IDOK) {
    dialog.EndDialog(1);
  } else if (id == IDCANCEL) {
    dialog.EndDialog(0);
  } else if (notification == CBN_SELCHANGE) {
    self->OnDatabaseChanged(dialog);
  } else if (notification == EN_CHANGE && id == kLoginUserEdit) {
    self->OnUserChanged(dialog);
  } else if (notification == EN_CHANGE && id == kLoginPasswordEdit) {
    self->OnPasswordChanged(dialog);
  } else {
    return FALSE;
  }
  return TRUE;
}

void TRdmLogin::OnInitDialog(LoginControls& dialog) {
  dialog.SetItemText(kLoginUserEdit, user_);
  dialog.SetItemText(kLoginPasswordEdit, password_);
  dialog.LimitText(kLoginUserEdit, kFieldLimit);
  dialog.LimitText(kLoginPasswordEdit, kFieldLimit);
  dialog.SetItemText(kLoginUserLabel, userLabel_);
  dialog.SetItemText(kLoginPasswordLabel, passwordLabel_);
  dialog.SetItemText(kLoginDatabaseLabel, databaseLabel_);
  dialog.SetItemText(IDOK, okText_);
  dialog.SetItemText(IDCANCEL, cancelText_);
  dialog.SetTitle(caption_);

  dialog.ResetList();
  bool found = false;
  // The stored names are upper-cased in place and compared with database_, which SetDatabase also
  // upper-cases. Example: the list {"prod","test"} with database "Prod" becomes "PROD","TEST", and
  // "PROD" is found.
  for (std::string& name : databases_) {
    name = ToUpper(name);
    dialog.AddString(name);
    if (name == database_) found = true;
  }
  // When the database is not in the list, selection stays 0 and OK depends only on the three
  // strings. When SelectString returns -1, OK stays disabled.
  int selection = found ? dialog.SelectString(database_) : 0;
  dialog.EnableItem(IDOK,
                    !user_.empty() && !password_.empty() && !database_.empty() && selection != -1);
  dialog.EnableItem(kLoginDatabaseList, allowDatabaseChoice_);
}

void TRdmLogin::EnableOk(LoginControls& dialog) const {
  // Unlike initialization, later changes do not re-check the list selection.
  dialog.EnableItem(IDOK, !user_.empty() && !password_.empty() && !database_.empty());
}

void TRdmLogin::OnUserChanged(LoginControls& dialog) {
  user_ = dialog.GetItemText(kLoginUserEdit, kTextBuffer);
  EnableOk(dialog);
}

void TRdmLogin::OnPasswordChanged(LoginControls& dialog) {
  std::string typed = dialog.GetItemText(kLoginPasswordEdit, kTextBuffer);
  SetPassword(typed);
  // The temporary copy is wiped too, so the typed text is kept only in password_.
  SecureClear(typed);
  EnableOk(dialog);
}

void TRdmLogin::OnDatabaseChanged(LoginControls& dialog) {
  database_ = dialog.GetItemText(kLoginDatabaseList, kTextBuffer);
  EnableOk(dialog);
}
