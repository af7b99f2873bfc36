/*
 * Connects a QeConn to a database service through the client library: settings live under one
 * registry key per connection name, a login builds a handler from them, and the user is checked
 * against the catalogue's user table. Login drives repeated Connect attempts, optionally through
 * the shared login dialog, and a failed attempt is dropped through DropAttempt or Disconnect,
 * which free the handler it made. Copying a connection copies its settings and logs in again with
 * a handler of its own. Passwords sit in the settings record only while the library reads it, and
 * are wiped when an attempt or connection ends.
 */
#include "QesCliStl/QeConn.h"

#include <cstring>

#include "Platform/file_name.h"
#include "Platform/module.h"
#include "Platform/registry.h"
#include "Platform/sysinfo.h"
#include "Platform/tty.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/FunctionLoader.h"
#include "QesCliStl/RdmLogin.h"
#include "QesCliStl/RotCoder.h"
#include "QesUtils/QesExceptBase.h"
#include "QesUtils/QesMsgBox.h"
#include "QesUtils/QesStrFunc.h"
#include "QesUtils/QesWinUtils.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\QeConn";
const char kClientsKey[] = "software\\qedbclients\\";
const char kClientsParent[] = "software\\qedbclients";
const char kSysdb[] = "SYSDB";
constexpr int kSysdbId = 19;
constexpr int kNoHandler = QESDB_NO_HANDLER;
constexpr size_t kText = QESDB_USERINFO_TEXT;
// Values are read into a buffer of this size whatever their type.
constexpr DWORD kValueBuffer = 260;

FunctionLoader& Client() { return ProcessFunctionLoader(); }

// A registry value's bytes, zero-padded, so a short or untyped value reads
// as zeros past its end and a text always ends within the buffer.
struct Value {
  // The byte past the read size stays zero, so TextLength never runs past the buffer, even for a
  // 260-byte value without a terminator.
  char bytes[kValueBuffer + 1];
  bool Read(HKEY key, const char* name) {
    std::memset(bytes, 0, sizeof bytes);
    // A value longer than kValueBuffer makes the query fail, so Read returns false for it.
    DWORD size = kValueBuffer;
    DWORD type = REG_NONE;
    return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes), &size) ==
           ERROR_SUCCESS;
  }
  size_t TextLength() const { return strlen(bytes); }
};

// A text goes into a 32-byte field only when it fits with its NUL;
// otherwise the field keeps what it held.
void PutText(char (&field)[kText], const char* text, size_t length) {
  // Example: 31 characters fit with their terminator; 32 are refused.
  if (length >= kText) return;
  std::memset(field, 0, kText);
  std::memcpy(field, text, length);
}

void ReadText(HKEY key, const char* name, char (&field)[kText]) {
  Value v;
  if (v.Read(key, name)) PutText(field, v.bytes, v.TextLength());
}

void ReadByte(HKEY key, const char* name, unsigned char& field) {
  Value v;
  // Only the first byte is kept; WriteDword saves little-endian, so this is the low byte and a
  // value above 255 loses the rest.
  if (v.Read(key, name)) field = static_cast<unsigned char>(v.bytes[0]);
}

std::string FieldText(const char (&field)[kText]) {
  // strnlen stops at 32 when the field holds no terminator.
  return std::string(field, strnlen(field, kText));
}

bool WriteText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        DWORD(text.size() + 1)) == ERROR_SUCCESS;
}

bool WriteDword(HKEY key, const char* name, uint32_t value) {
  BYTE bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = BYTE(value >> (8 * i));
  return RegSetValueExA(key, name, 0, REG_DWORD, bytes, 4) == ERROR_SUCCESS;
}

void DestroyLoginDialog() {
  TRdmLogin* dialog = g_loginDialog;
  g_loginDialog = nullptr;
  delete dialog;
}

void Wipe(std::string& secret) { SecureClear(secret); }

// Through a volatile pointer, so the stores are not dropped as dead.
void WipeField(char (&field)[kText]) {
  volatile char* p = field;
  for (size_t i = 0; i < kText; ++i) p[i] = 0;
}

}  // namespace

const char QeConn::kDefaultClientModule[] = "qesdbcli.dll";

// A constructor leaves g_loginDialog alone: a dialog on screen belongs to a
// login in progress, which would lose it (and leak it) otherwise.
QeConn::QeConn()
    : handler_(kNoHandler),
      connected_(false),
      info_(),
      userId_(-1),
      loginHook_(nullptr),
      hookPending_(false),
      clientModule_(kDefaultClientModule),
      nameBuffer_() {
  // Default refusal messages, one for each refusal ShowRefusal can show.
  texts_[kWrongPasswordText] = "Nem megfelelő jelszó!";
  texts_[kUnknownUserText] = "Ismeretlen felhasználónév!";
  texts_[kUserDisabledText] = "A felhasználó tiltott!";
}

// A copy of a connected object logs in again, non-interactively, with the other's connection,
// user, password and client code, so it holds a handler of its own; Login's exceptions leave the
// constructor.
QeConn::QeConn(const QeConn& other) : QeConn() {
  CopySettingsFrom(other);
  if (other.connected_)
    Login(other.connectionName_, other.user_, other.password_, false, other.clientCode_, nullptr,
          nullptr, nullptr, nullptr, nullptr, nullptr, true, nullptr);
}

QeConn& QeConn::operator=(const QeConn& other) {
  if (this == &other) return *this;
  // The handler this object holds would be lost by the copy.
  Disconnect();
  CopySettingsFrom(other);
  if (other.connected_)
    Login(other.connectionName_, other.user_, other.password_, false, other.clientCode_, nullptr,
          nullptr, nullptr, nullptr, nullptr, nullptr, true, nullptr);
  return *this;
}

QeConn::~QeConn() {
  if (connected_) Disconnect();
  Wipe(password_);
  WipeField(info_.password);
}

void QeConn::CopySettingsFrom(const QeConn& other) {
  // The handler and the connected state are never copied; only a new login connects the copy.
  handler_ = kNoHandler;
  connected_ = false;
  info_ = other.info_;
  service_ = other.service_;
  userId_ = other.userId_;
  loginHook_ = other.loginHook_;
  hookPending_ = other.hookPending_;
  user_ = other.user_;
  password_ = other.password_;
  connectionName_ = other.connectionName_;
  clientCode_ = other.clientCode_;
  clientModule_ = other.clientModule_;
  databases_ = other.databases_;
  sysdb_ = other.sysdb_;
  // The other's view reads the other's catalogue copy; ours must read ours.
  users_ = other.users_.GetDescNoCheck() != nullptr ? RdmTable(&sysdb_, "dbuser") : RdmTable();
  std::memcpy(nameBuffer_, other.nameBuffer_, sizeof nameBuffer_);
  texts_ = other.texts_;
}

// --- Login ------------------------------------------------------------------

TRdmLogin& QeConn::PrepareLoginDialog(const std::string& connection, const std::string& user,
                                      const std::string& password, bool allowDatabaseChoice,
                                      StrVector* connectionNames) {
  // Given names are copied; otherwise every connection in the registry is listed.
  StrVector names;
  if (connectionNames != nullptr)
    names = *connectionNames;
  else
    ListConnections(names);
  // The dialog is one global object, made on first need and kept until DestroyLoginDialog.
  if (g_loginDialog == nullptr) g_loginDialog = new TRdmLogin;
  TRdmLogin& dialog = *g_loginDialog;
  dialog.SetTexts(GetText(kUserLabelText).c_str(), GetText(kPasswordLabelText).c_str(),
                  GetText(kDatabaseLabelText).c_str(), GetText(kOkText).c_str(),
                  GetText(kCancelText).c_str(), GetText(kCaptionText).c_str(), allowDatabaseChoice);
  dialog.SetDatabaseList(names);
  dialog.SetDatabase(connection);
  dialog.SetUser(user);
  dialog.SetPassword(password);
  return dialog;
}

bool QeConn::Login(const std::string& connection, const std::string& user,
                   const std::string& password, bool interactive, const std::string& clientCode,
                   const char* userLabel, const char* passwordLabel, const char* databaseLabel,
                   const char* okText, const char* cancelText, const char* caption,
                   bool allowDatabaseChoice, StrVector* connectionNames) {
  if (connected_) Disconnect();
  hookPending_ = true;
  // Names and password are stored upper-cased, the old password wiped first.
  user_ = ToUpper(user);
  Wipe(password_);
  password_ = ToUpper(password);
  connectionName_ = ToUpper(connection);
  clientCode_ = clientCode;
  const char* dialogTexts[] = {userLabel, passwordLabel, databaseLabel,
                               okText,    cancelText,    caption};
  // Non-empty texts replace the defaults under kUserLabelText plus 0 to 5, so those six ids must
  // follow each other in the order of dialogTexts.
  for (int i = 0; i < 6; ++i)
    if (dialogTexts[i] != nullptr && *dialogTexts[i] != '\0')
      SetText(kUserLabelText + i, dialogTexts[i]);

  try {
    if (interactive)
      PrepareLoginDialog(connectionName_, user_, password_, allowDatabaseChoice, connectionNames);
    // Connect returns true with connected_ set on success, true without a connection after an
    // interactive refusal so the user tries again, and false on a cancelled dialog or a
    // non-interactive refusal.
    while (Connect(interactive) && !connected_) {
    }
  } catch (...) {
    // An exception first frees what the attempt made, the dialog included, and then goes on to the
    // caller.
    Disconnect();
    throw;
  }
  // On failure Disconnect also wipes the password and removes the dialog.
  if (connected_)
    DestroyLoginDialog();
  else
    Disconnect();
  return connected_;
}

bool QeConn::LoginAs(const QeConn& other, bool interactive) {
  // Copies first: other may be this very connection, which Login resets.
  const std::string connection = other.connectionName_;
  const std::string user = other.user_;
  std::string password = other.password_;
  const std::string code = other.clientCode_;
  const bool ok = Login(connection, user, password, interactive, code, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, true, nullptr);
  Wipe(password);
  return ok;
}

void QeConn::SwitchClientModule() {
  // The default module name leaves the loaded library as it is.
  if (Compare(clientModule_, kDefaultClientModule, true) == 0) return;
  HMODULE module = LoadLibraryA(clientModule_.c_str());
  // A module that cannot be loaded throws before the current library is unloaded.
  if (module == nullptr) throw QesExceptBase(21, QES_POS(kModule), clientModule_.c_str());
  FunctionLoader& f = Client();
  f.Unload();
  f.Bind(module);
}

bool QeConn::Connect(bool interactive) {
  if (interactive) {
    if (g_loginDialog == nullptr) g_loginDialog = new TRdmLogin;
    // A cancelled dialog ends Login's loop.
    if (!g_loginDialog->Execute()) return false;
    // The dialog's answers replace the stored ones without upper-casing, and the hook fires at
    // most once per Login.
    user_ = g_loginDialog->GetUser();
    Wipe(password_);
    password_ = g_loginDialog->GetPassword();
    connectionName_ = g_loginDialog->GetDatabase();
    FireLoginHook();
  }

  // LoadSettings zeroes and refills info_; an unknown or unreadable connection throws with the
  // reason LoadSettings left.
  if (!LoadSettings(connectionName_, &info_))
    throw DbDescError(QESDB_NO_SUCH_SERVICE, QES_POS(kModule),
                      UnknownConnectionArgs(connectionName_), nullptr);
  SwitchClientModule();
  // A user of 32 or more characters leaves the registry's default user in the record.
  PutText(info_.user, user_.c_str(), user_.size());

  FunctionLoader& f = Client();
  PfCreateDbHandler create = f.NeedCreateDbHandler(QES_POS(kModule));
  PfInitUserEx init = f.NeedInitUserEx(QES_POS(kModule));
  int code = create(&handler_);
  if (code != 0) {
    // No failed value is left in handler_ for later code to free.
    handler_ = kNoHandler;
    throw DbDescError(code, QES_POS(kModule),
                      StrVector().Add(connectionName_).Add("CreateDbHandler"), nullptr);
  }
  // The settings record holds the password only while the library reads it:
  // the record is handed out and copied with the connection.
  PutText(info_.password, password_.c_str(), password_.size());
  code = init(handler_, &info_);
  WipeField(info_.password);
  // These three codes are refusals, not errors: they are shown and the attempt dropped, which
  // retries only in interactive mode.
  if (code == QESDB_UNKNOWN_USER || code == QESDB_USER_DISABLED || code == QESDB_WRONG_PASSWORD) {
    ShowRefusal(code == QESDB_UNKNOWN_USER    ? kUnknownUserText
                : code == QESDB_USER_DISABLED ? kUserDisabledText
                                              : kWrongPasswordText);
    return DropAttempt(interactive);
  }
  if (code != 0) {
    // The server's words go with the handler, so they are taken first.
    const StrVector args =
        f.RefusedArgs(handler_, code, StrVector().Add(connectionName_).Add("InitUserEx"));
    // The handler was made for this attempt only; nothing else would free it.
    if (f.pfFreeDbHandler != nullptr) f.pfFreeDbHandler(handler_);
    handler_ = kNoHandler;
    throw DbDescError(code, QES_POS(kModule), args, nullptr);
  }

  // connected_ is set before the later steps, so a throw from SetCode, OpenTablespace or the
  // catalogue lets Login's catch call Disconnect, which frees this handler.
  connected_ = true;
  if (!clientCode_.empty()) {
    PfSetCode setCode = f.NeedSetCode(QES_POS(kModule));
    code = setCode(handler_, int(clientCode_.size()), clientCode_.c_str());
    if (code != 0)
      throw DbDescError(code, QES_POS(kModule), StrVector().Add(connectionName_).Add("SetCode"),
                        nullptr);
  }
  databases_.SetHandler(handler_);
  if (!databases_.OpenTablespace(kSysdb, kSysdbId, 0, false))
    throw DbDescError(QESDB_DATABASE_CLOSED, QES_POS(kModule),
                      StrVector().Add(connectionName_).Add("OpenTablespace: SYSDB"), nullptr);
  // The SYSDB tablespace holds dbuser, the table CheckUser reads.
  sysdb_ = databases_.Get(kSysdb);
  users_ = RdmTable(&sysdb_, "dbuser");

  // A refused user turns connected_ false again, and DropAttempt frees the handler.
  connected_ = CheckUser(user_.c_str(), password_.c_str(), interactive);
  if (connected_) return true;
  return DropAttempt(interactive);
}

bool QeConn::DropAttempt(bool interactive) {
  // The attempt is over even when its handler cannot be freed.
  const int handler = handler_;
  handler_ = kNoHandler;
  user_.clear();
  Wipe(password_);
  WipeField(info_.password);
  connectionName_.clear();
  PfFreeDbHandler release = Client().NeedFreeDbHandler(QES_POS(kModule));
  release(handler);
  // The result drives Login's loop: only an interactive attempt is retried.
  return interactive;
}

void QeConn::Disconnect() {
  // Every call removes the dialog and wipes the password, connected or not.
  DestroyLoginDialog();
  // A login that failed on the way left no connection, but its password.
  Wipe(password_);
  WipeField(info_.password);
  if (!connected_) return;
  connected_ = false;
  service_.clear();
  user_.clear();
  connectionName_.clear();
  userId_ = -1;
  // Only QesExceptBase from getting or calling the free function is swallowed, so the destructor
  // is not left by it; other exception types still leave.
  try {
    PfFreeDbHandler release = Client().NeedFreeDbHandler(QES_POS(kModule));
    release(handler_);
  } catch (const QesExceptBase&) {
  }
  handler_ = kNoHandler;
}

void QeConn::ShowRefusal(int textId) const {
  const qesutils::_FontInf reasonFont("", 14, 1, RGB(164, 0, 0), 255);
  const qesutils::_TextInfo message(GetText(textId), reasonFont);
  const qesutils::_TextInfo details(RefusalDetails());
  qesutils::ShowMsgBox(nullptr, std::string(), message, details, MB_TOPMOST, nullptr);
}

std::string QeConn::RefusalDetails() const {
  return Format("%s/***@%s", user_.c_str(), connectionName_.c_str());
}

bool QeConn::CheckUser(const char* user, const char* password, bool interactive) {
  // -1 means no refusal; otherwise it holds a text id.
  int refusal = -1;
  try {
    std::string name = user != nullptr ? user : "";
    std::string psw = password != nullptr ? password : "";
    RotCoder coder;
    // Name and password are compared in RotCoder's encoded form against the stored values.
    coder.Encode(unsigned(name.size()), &name[0]);
    coder.Encode(unsigned(psw.size()), &psw[0]);
    users_.GetFld("NAME").SetString(name);
    // The key matches under the server's collation, which folds bytes that
    // the scrambler made look like letters: only the exact name is the user.
    const bool found = users_.FindRec("NAME", 0) && users_.GetFld("NAME").AsString() == name;
    bool enabled = false;
    bool passwordOk = false;
    if (found) {
      passwordOk = users_.GetFld("PSW").AsString() == psw;
      const std::string flag = users_.GetFld("enabled").AsString();
      // The enabled flag counts only when its first byte is 1.
      enabled = !flag.empty() && flag[0] == 1;
      // userId_ changes only for an enabled user with the right password.
      if (enabled && passwordOk) userId_ = int(users_.GetFld("userid").AsLong());
    }
    Wipe(psw);
    // Reasons in order: an unknown name, then a disabled user even with a wrong password, then a
    // wrong password.
    if (!found)
      refusal = kUnknownUserText;
    else if (!enabled)
      refusal = kUserDisabledText;
    else if (!passwordOk)
      refusal = kWrongPasswordText;
  } catch (const QesExceptBase&) {
    // A catalogue error refuses silently, with no message even when interactive.
    return false;
  }
  if (refusal < 0) return true;
  if (interactive) ShowRefusal(refusal);
  return false;
}

// --- Settings ---------------------------------------------------------------

bool QeConn::LoadSettings(const std::string& connection, DbUserInfo* info) {
  HKEY key = nullptr;
  // The record is zeroed first, so fields without a value read as zeros and a failure leaves
  // nothing from earlier.
  std::memset(info, 0, sizeof *info);
  settingsRefusal_.clear();
  // An empty name would open the key of all connections as if it were one.
  if (connection.empty()) return false;
  const LSTATUS opened =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kClientsKey + connection).c_str(), 0, KEY_READ, &key);
  if (opened != ERROR_SUCCESS) {
    // A registry that could not be read says nothing of the connection:
    // the administrator is told which file to look at, and why.
    if (opened != ERROR_FILE_NOT_FOUND) {
      std::string refused;
      const NameRefusal why = LastNameRefusal(&refused);
      settingsRefusal_ =
          "the registry " + RegistryPath() + " cannot be read: " +
          (why != NameRefusal::kNone
               ? NameRefusalText(why, refused)
               : TrimRightAny(GetSystemErrorText(DWORD(opened), std::string()), ".\r\n"));
    }
    return false;
  }

  Value v;
  // A service name that would not fit the record is skipped both in info and in service_.
  if (v.Read(key, "service") && v.TextLength() < kText) {
    PutText(info->service, v.bytes, v.TextLength());
    service_ = v.bytes;
  }
  ReadText(key, "server", info->server);
  ReadText(key, "defaultuser", info->user);
  ReadText(key, "openmode", info->openmode);
  ReadByte(key, "useblob", info->useblob);
  // The raw first bytes become timeout; a missing value keeps the zero, and a shorter one is
  // zero-padded.
  if (v.Read(key, "timeout")) std::memcpy(&info->timeout, v.bytes, sizeof info->timeout);
  ReadByte(key, "enableevents", info->enableevents);
  ReadByte(key, "uselock", info->uselock);
  char computer[16] = {};
  DWORD computerSize = sizeof computer;
  // On success computerSize holds the name's length without its terminator.
  if (GetComputerNameA(computer, &computerSize)) PutText(info->computer, computer, computerSize);
  // Only the first byte of the page counts is taken.
  if (v.Read(key, "regdbpages")) info->regdbpages = static_cast<unsigned char>(v.bytes[0]);
  if (v.Read(key, "regowlpages")) info->regowlpages = static_cast<unsigned char>(v.bytes[0]);
  info->pid = GetCurrentProcessId();
  info->size = QESDB_USERINFO_SIZE;
  info->version = QESDB_USERINFO_VERSION;
  std::memset(info->reserved, 0, sizeof info->reserved);
  // Only a non-empty value changes the module; otherwise the name from an earlier load, or the
  // default, stays.
  if (v.Read(key, "clientmodulename") && v.TextLength() > 0) clientModule_ = v.bytes;
  RegCloseKey(key);
  return true;
}

StrVector QeConn::UnknownConnectionArgs(const std::string& connection) const {
  StrVector args;
  args.Add(connection);
  if (!settingsRefusal_.empty()) args.Add(settingsRefusal_);
  return args;
}

bool QeConn::SaveSettings(const std::string& connection, const DbUserInfo& info) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kClientsKey + connection).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // A value that was not written is no saved setting.
  bool ok = WriteText(key, "service", FieldText(info.service));
  ok = WriteText(key, "server", FieldText(info.server)) && ok;
  ok = WriteText(key, "defaultuser", FieldText(info.user)) && ok;
  ok = WriteText(key, "openmode", FieldText(info.openmode)) && ok;
  // Byte fields are saved as DWORDs, which ReadByte later cuts back to their low byte.
  ok = WriteDword(key, "useblob", info.useblob) && ok;
  ok = WriteDword(key, "timeout", info.timeout) && ok;
  ok = WriteDword(key, "enableevents", info.enableevents) && ok;
  ok = WriteDword(key, "uselock", info.uselock) && ok;
  ok = WriteDword(key, "regdbpages", info.regdbpages) && ok;
  ok = WriteDword(key, "regowlpages", info.regowlpages) && ok;
  // The module saved is this object's, not one taken from info.
  ok = WriteText(key, "clientmodulename", clientModule_) && ok;
  RegCloseKey(key);
  return ok;
}

bool QeConn::DeleteSettings(const std::string& connection) {
  HKEY parent = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClientsParent, 0, KEY_READ, &parent) != ERROR_SUCCESS)
    return false;
  const LSTATUS rc = RegDeleteKeyA(parent, connection.c_str());
  RegCloseKey(parent);
  return rc == ERROR_SUCCESS;
}

// Names are appended; the list is not cleared first.
void QeConn::ListConnections(StrVector& names) {
  HKEY parent = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClientsParent, 0, KEY_READ, &parent) != ERROR_SUCCESS)
    return;
  for (DWORD index = 0;; ++index) {
    char name[kValueBuffer] = {};
    DWORD size = sizeof name;
    // Enumeration stops at the first failure, the end of the keys included; size comes back as the
    // name's length.
    if (RegEnumKeyExA(parent, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names.Add(std::string(name, size));
  }
  RegCloseKey(parent);
}

void QeConn::ListConnectionsWhere(StrVector& names, const char* valueName, const char* value) {
  // An empty or missing filter lists every connection.
  if (valueName == nullptr || *valueName == '\0' || value == nullptr || *value == '\0') {
    ListConnections(names);
    return;
  }
  StrVector all;
  ListConnections(all);
  for (size_t i = 0; i < all.size(); ++i) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kClientsKey + all[i]).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
      continue;
    Value v;
    // A value of 32 or more characters never matches.
    if (v.Read(key, valueName) && v.TextLength() < kText && Compare(v.bytes, value, true) == 0)
      names.Add(all[i]);
    RegCloseKey(key);
  }
}

// --- Queries and small operations ---------------------------------------------

const char* QeConn::GetUserNameById(int id) {
  // The result points into nameBuffer_ and is overwritten by the next call; an unknown id gives an
  // empty text.
  nameBuffer_[0] = '\0';
  users_.GetFld("userid").SetLong(id);
  if (!users_.FindRec("userid", 0)) return nameBuffer_;
  const std::string name = users_.GetFld("name").AsString();
  // A name longer than the buffer is cut to its size less one, leaving room for the terminator.
  const size_t n = name.size() < sizeof nameBuffer_ ? name.size() : sizeof nameBuffer_ - 1;
  std::memcpy(nameBuffer_, name.data(), n);
  nameBuffer_[n] = '\0';
  RotCoder coder;
  // Decoded in place, then capitalised.
  coder.Decode(unsigned(n), nameBuffer_);
  ToUpperInPlace(nameBuffer_);
  return nameBuffer_;
}

std::string QeConn::GetText(int id) const {
  const auto it = texts_.find(id);
  // An unknown id gives an empty text.
  return it == texts_.end() ? std::string() : it->second;
}

void QeConn::FireLoginHook() {
  if (!hookPending_ || loginHook_ == nullptr) return;
  // The flag is cleared before the call, so a hook that throws is not called again, and its
  // exceptions stop here.
  hookPending_ = false;
  try {
    (this->*loginHook_)();
  } catch (...) {
  }
}
