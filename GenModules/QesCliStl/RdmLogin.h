#ifndef QESCLISTL_RDMLOGIN_H_
#define QESCLISTL_RDMLOGIN_H_

#include <string>

#include "Platform/wintypes.h"
#include "QesCliStl/LoginTemplate.h"
#include "QesUtils/StrVector.h"

// The login prompt: user name, password and the connection, shown as the
// database, chosen from a list. It runs on the controlling terminal with the
// password unechoed; without a terminal it ends at once as cancelled.
class TRdmLogin {
 public:
  TRdmLogin();
  TRdmLogin(const TRdmLogin&) = delete;
  TRdmLogin& operator=(const TRdmLogin&) = delete;
  // Releases the template's block and wipes the password.
  virtual ~TRdmLogin();

  void SetUser(const std::string& user) { user_ = user; }
  void SetPassword(const std::string& password);
  void SetDatabase(const std::string& database);  // stored upper-cased
  void SetDatabaseList(const StrVector& databases) { databases_ = databases; }
  std::string GetUser() const { return user_; }
  std::string GetPassword() const { return password_; }
  std::string GetDatabase() const { return database_; }

  // Each text that is given and not empty replaces the current one.
  void SetTexts(const char* userLabel, const char* passwordLabel, const char* databaseLabel,
                const char* okText, const char* cancelText, const char* caption,
                bool allowDatabaseChoice);

  // True when the user confirmed; the values edited stay in the object either way.
  bool Execute();

  // The dialog procedure; it works on the object g_loginDialog points at.
  static INT_PTR DialogProc(LoginControls& dialog, UINT message, WPARAM wParam, LPARAM lParam);

  void OnInitDialog(LoginControls& dialog);
  void OnUserChanged(LoginControls& dialog);
  void OnPasswordChanged(LoginControls& dialog);
  void OnDatabaseChanged(LoginControls& dialog);

  const LoginTemplate& Template() const { return template_; }
  const std::string& Caption() const { return caption_; }
  bool AllowDatabaseChoice() const { return allowDatabaseChoice_; }

 private:
  void EnableOk(LoginControls& dialog) const;

  std::string user_;
  std::string password_;
  std::string database_;
  StrVector databases_;
  LoginTemplate template_;
  std::string userLabel_ = "Felhasználó:";
  std::string passwordLabel_ = "Jelszó:";
  std::string databaseLabel_ = "Adatbázis:";
  std::string okText_ = "Rendben";
  std::string cancelText_ = "Mégse";
  std::string caption_ = "Bejelentkezés";
  bool allowDatabaseChoice_ = false;
};

// The one login dialog of the process; null when none.
extern TRdmLogin* g_loginDialog;

#endif  // QESCLISTL_RDMLOGIN_H_
