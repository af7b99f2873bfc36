#ifndef QESCLISTL_QECONN_H_
#define QESCLISTL_QECONN_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescMap.h"
#include "QesCliStl/DbStruct.h"
#include "QesCliStl/RdmTable.h"
#include "QesUtils/StrVector.h"
#include "qesdbcli.h"

// One data file of a database as the server reports it: the file entry of
// the database's dictionary and the three numbers the library gives for it
// (record count, size in bytes, last change); info1 is 10011 when the
// library could not tell.
struct DbFileInfo {
  FileDesc file;
  uint32_t info1;
  uint32_t info2;
  uint32_t info3;
};

class TRdmLogin;

// One login to the database server.
//
// The settings of a named connection live in the registry under
// HKEY_LOCAL_MACHINE\software\qedbclients\<name>; they are read on every
// login attempt, so a changed setting or client module takes effect at the
// next one. A login obtains a server handler from the client library,
// introduces the user on it, opens the catalogue SYSDB in the connection's
// own database map and checks the user against the catalogue's "dbuser"
// table. A refusal of the server or of the check is no error: a message box
// says why and the login reports false. The connection frees its handler
// when it disconnects; the client library it bound stays bound.
class QeConn {
 public:
  // Run once per Login after the user confirmed the login dialog.
  typedef void (QeConn::*LoginHook)();

  // Ids of the connection's texts: the refusal reasons, then the login
  // dialog's texts (absent unless Login was given them).
  enum TextId : int {
    kWrongPasswordText = 0,
    kUnknownUserText = 1,
    kUserDisabledText = 2,
    kUserLabelText = 3,
    kPasswordLabelText = 4,
    kDatabaseLabelText = 5,
    kOkText = 6,
    kCancelText = 7,
    kCaptionText = 8,
  };

  static const char kDefaultClientModule[];  // "qesdbcli.dll"

  QeConn();
  // A copy takes the other's settings and state but not its handler: it
  // starts disconnected and, when the other is connected, logs in anew.
  QeConn(const QeConn& other);
  QeConn& operator=(const QeConn& other);
  ~QeConn();

  // --- Login ----------------------------------------------------------------

  // User, password and connection name are upper-cased. Interactive logins
  // show the login dialog and ask again after a refusal until the user
  // cancels. Errors (an unknown connection QESDB_NO_SUCH_SERVICE, a client
  // module that does not load 21, a missing library entry
  // QESDB_ENTRY_UNAVAILABLE, other results of the library)
  // disconnect and are raised again. True when connected.
  bool Login(const std::string& connection, const std::string& user, const std::string& password,
             bool interactive, const std::string& clientCode, const char* userLabel = nullptr,
             const char* passwordLabel = nullptr, const char* databaseLabel = nullptr,
             const char* okText = nullptr, const char* cancelText = nullptr,
             const char* caption = nullptr, bool allowDatabaseChoice = true,
             StrVector* connectionNames = nullptr);
  // Login with other's connection name, user, password and client code.
  bool LoginAs(const QeConn& other, bool interactive);
  // One attempt. True when connected, and after a refused interactive attempt
  // (the dialog is to be shown again); false when the user cancelled or a
  // non-interactive attempt was refused.
  bool Connect(bool interactive);
  // Never raises.
  void Disconnect();
  // The user's row in the catalogue: found, enabled and with that password.
  // A refusal shows its box only when interactive; any error gives false.
  bool CheckUser(const char* user, const char* password, bool interactive);

  // --- Settings -------------------------------------------------------------

  // Resets info and fills it from the connection's key; also takes the
  // connection's service and, when the key names one, the client module.
  // False when the key does not exist, or the registry cannot be read.
  bool LoadSettings(const std::string& connection, DbUserInfo* info);
  // Writes info's settings and the client module; false when the key cannot
  // be created.
  bool SaveSettings(const std::string& connection, const DbUserInfo& info);
  static bool DeleteSettings(const std::string& connection);
  // Appends every connection name in registry order (names is not emptied).
  static void ListConnections(StrVector& names);
  // Only the connections whose value valueName equals value ignoring case;
  // without both, every connection.
  static void ListConnectionsWhere(StrVector& names, const char* valueName, const char* value);

  // --- Queries --------------------------------------------------------------

  bool IsConnected() const { return connected_; }
  int GetHandler() const { return handler_; }
  const char* GetService() const { return service_.c_str(); }
  const char* GetDbUser() const { return info_.user; }
  const char* GetServer() const { return info_.server; }
  int GetUserId() const { return userId_; }
  const char* GetConnectionName() const { return connectionName_.c_str(); }
  const std::string& GetUser() const { return user_; }
  // The user record as the library was given it, except the password: the
  // record never keeps that past the call that reads it.
  const DbUserInfo& GetUserInfo() const { return info_; }
  DbDescMap& GetDatabases() { return databases_; }
  // The plain (upper-case) name of the user with that id; "" when none.
  // Valid until the next call.
  const char* GetUserNameById(int id);
  // The details line of a refusal box: who and where, never the password.
  std::string RefusalDetails() const;

  void SetText(int id, const std::string& text) { texts_[id] = text; }
  std::string GetText(int id) const;

  void SetLoginHook(LoginHook hook) { loginHook_ = hook; }
  // Runs the hook once per Login; errors of the hook are swallowed.
  void FireLoginHook();

  void SetClientModule(const std::string& module) { clientModule_ = module; }
  std::string& GetClientModule() { return clientModule_; }

  // --- Administration on the connection's handler ---------------------------
  // Each needs a connection (QESDB_NO_HANDLER {}) and its library entry
  // (QESDB_ENTRY_UNAVAILABLE).

  bool ArchiveDb();
  bool RestoreArchive(const char* name);
  void DropDatabase(const std::string& name);
  void CreateTablespace(const std::string& name);
  // -1: the whole database (by the one-argument entry when the library has
  // it), else one table.
  bool Reindex(int table = -1);

  // --- Administration without a login ---------------------------------------

  static bool CanReindex(bool oneTable);
  // The server's service names, appended to names.
  void GetServiceNames(StrVector& names);
  // Creates a service on server on a temporary handler; user and password
  // (text2, text3) define its first user.
  void CreateDatabase(const std::string& server, const std::string& name, const std::string& text2,
                      const std::string& text3);
  bool RestoreTimestamps(std::string connection, std::string user, std::string password,
                         bool interactive, bool allowDatabaseChoice);
  // Appends the information of every data file of every database of the
  // connection's service.
  void GetFileInfo(const std::string& connection, std::vector<DbFileInfo>* result);
  // The login dialog without a connection; confirmed: true and the arguments
  // take the dialog's values; cancelled: false and they are unchanged.
  // The shared login dialog, made if needed, with this connection's texts,
  // the connection list and the given entries.
  TRdmLogin& PrepareLoginDialog(const std::string& connection, const std::string& user,
                                const std::string& password, bool allowDatabaseChoice,
                                StrVector* connectionNames);
  bool AskLogin(std::string& connection, std::string& user, std::string& password,
                bool allowDatabaseChoice, StrVector* connectionNames);

 private:
  void CopySettingsFrom(const QeConn& other);
  void SwitchClientModule();
  // Frees the handler of a refused or failed attempt and forgets the login.
  bool DropAttempt(bool interactive);
  void ShowRefusal(int textId) const;
  void RequireConnection(int line) const;
  // The arguments of 10039 for a connection LoadSettings did not find: its
  // name, and where the registry itself could not be read, words that name
  // the registry's file and what kept it from being read.
  StrVector UnknownConnectionArgs(const std::string& connection) const;

  int handler_;
  bool connected_;
  DbUserInfo info_;
  std::string service_;
  int userId_;
  LoginHook loginHook_;
  bool hookPending_;
  std::string user_;
  std::string password_;
  std::string connectionName_;
  std::string clientCode_;
  std::string clientModule_;
  std::string settingsRefusal_;  // why the last LoadSettings read nothing
  DbDescMap databases_;
  DbDesc sysdb_;
  RdmTable users_;
  char nameBuffer_[32];
  std::map<int, std::string> texts_;
};

#endif  // QESCLISTL_QECONN_H_
