// The server administration calls of a connection.

#include <cstring>

#include "Platform/tty.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/FunctionLoader.h"
#include "QesCliStl/QeConn.h"
#include "QesCliStl/RdmLogin.h"
#include "QesUtils/QesExceptBase.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\QeConn";
constexpr int kNoHandler = QESDB_NO_HANDLER;

FunctionLoader& Client() { return ProcessFunctionLoader(); }

// Raises a DbDescError carrying the library's code, the arguments for its message and a position
// in this module at the given line; it never returns, so callers need no code after it.
[[noreturn]] void Fail(int code, const StrVector& args, int line) {
  throw DbDescError(code, QesErrPos(kModule, "NULL", line), args, nullptr);
}

// A handler made for one call and connected to a server without a user;
// released on every way out.
class TemporaryHandler {
 public:
  // Creates a handler and connects it to server without a user. A constructor that throws runs no
  // destructor, so a failed connect releases the new handler itself. Either failure sets the
  // handler to kNoHandler and raises with failureArgs.
  TemporaryHandler(PfCreateDbHandler create, PfConnect connect, PfFreeDbHandler release,
                   const char* server, const StrVector& failureArgs)
      : release_(release) {
    int code = create(&handler_);
    if (code != 0) {
      handler_ = kNoHandler;
      Fail(code, failureArgs, __LINE__);
    }
    code = connect(handler_, server);
    if (code != 0) {
      release_(handler_);
      handler_ = kNoHandler;
      Fail(code, failureArgs, __LINE__);
    }
  }
  TemporaryHandler(const TemporaryHandler&) = delete;
  TemporaryHandler& operator=(const TemporaryHandler&) = delete;
  // Releases only a handler that was actually created and connected.
  ~TemporaryHandler() {
    if (handler_ != kNoHandler) release_(handler_);
  }
  int Get() const { return handler_; }

 private:
  PfFreeDbHandler release_;
  int handler_ = kNoHandler;
};

// A block of the library, released with its FreePtr on every way out.
class LibraryBlock {
 public:
  explicit LibraryBlock(PfFreePtr release) : release_(release) {}
  LibraryBlock(const LibraryBlock&) = delete;
  LibraryBlock& operator=(const LibraryBlock&) = delete;
  // Calls release even when the block is still null, for example when the describing call failed
  // before filling it.
  ~LibraryBlock() { release_(block_); }
  void** Address() { return &block_; }
  const unsigned char* Bytes() const { return static_cast<const unsigned char*>(block_); }

 private:
  PfFreePtr release_;
  void* block_ = nullptr;
};

// Reads four bytes as a little-endian number whatever the host's byte order: bytes 01 02 00 00
// give 0x0201, that is 513.
uint32_t ReadU32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

// line is the caller's, so the QESDB_NO_HANDLER error points into the calling method rather than
// here.
void QeConn::RequireConnection(int line) const {
  if (!connected_) Fail(QESDB_NO_HANDLER, StrVector(), line);
}

// --- Calls on the connection's handler ------------------------------------------

bool QeConn::ArchiveDb() {
  RequireConnection(__LINE__);
  // Each Need lookup raises QESDB_ENTRY_UNAVAILABLE when the bound client module lacks the entry,
  // before the handler is touched.
  PfArchiveDb archive = Client().NeedArchiveDb(QES_POS(kModule));
  const int code = archive(handler_);
  // A refusal's arguments name the connection and the call; RefusedArgs builds them from the
  // handler and code.
  if (code != 0)
    Fail(code,
         Client().RefusedArgs(handler_, code, StrVector().Add(connectionName_).Add("ArchiveDb")),
         __LINE__);
  return true;
}

bool QeConn::RestoreArchive(const char* name) {
  RequireConnection(__LINE__);
  PfRestoreArchive restore = Client().NeedRestoreArchive(QES_POS(kModule));
  // A null name reaches the library as an empty string.
  const std::string text = name != nullptr ? name : "";
  const int code = restore(handler_, text.c_str());
  if (code != 0) Fail(code, Client().RefusedArgs(handler_, code, StrVector().Add(text)), __LINE__);
  return true;
}

void QeConn::DropDatabase(const std::string& name) {
  RequireConnection(__LINE__);
  PfDropDatabase drop = Client().NeedDropDatabase(QES_POS(kModule));
  const int code = drop(handler_, name.c_str());
  if (code != 0) Fail(code, StrVector().Add(name), __LINE__);
}

void QeConn::CreateTablespace(const std::string& name) {
  RequireConnection(__LINE__);
  PfCreateTablespace create = Client().NeedCreateTablespace(QES_POS(kModule));
  const int code = create(handler_, name.c_str());
  // A refused creation raises with no arguments, so its message does not name the tablespace.
  if (code != 0) Fail(code, StrVector(), __LINE__);
}

bool QeConn::Reindex(int table) {
  RequireConnection(__LINE__);
  const FunctionLoader& f = Client();
  int code;
  // The whole database prefers the one-argument entry. Without it, -1 goes to the per-table entry,
  // and only when neither entry exists is QESDB_ENTRY_UNAVAILABLE raised.
  if (table == -1 && f.pfReindexAll != nullptr)
    code = f.pfReindexAll(handler_);
  else if (f.pfReindex != nullptr)
    code = f.pfReindex(handler_, table);
  else
    Fail(QESDB_ENTRY_UNAVAILABLE, StrVector().Add("pfReindex"), __LINE__);
  if (code != 0) Fail(code, StrVector(), __LINE__);
  return true;
}

// --- Calls without a login ------------------------------------------------------

bool QeConn::CanReindex(bool oneTable) {
  const FunctionLoader& f = Client();
  // One table needs the per-table entry. The whole database can use either, matching how Reindex
  // falls back to passing -1.
  if (oneTable) return f.pfReindex != nullptr;
  return f.pfReindex != nullptr || f.pfReindexAll != nullptr;
}

void QeConn::GetServiceNames(StrVector& names) {
  const FunctionLoader& f = Client();
  PfGetServiceNames list = f.NeedGetServiceNames(QES_POS(kModule));
  // FreePtr is looked up before the call so that the returned block can be released on both
  // outcomes.
  PfFreePtr release = f.NeedFreePtr(QES_POS(kModule));
  char* block = nullptr;
  int unused = 0;
  int count = 0;
  // The library fills block with count names, each ended by a zero byte, one after another; the
  // third output is not read afterwards.
  const int code = list(handler_, &block, &unused, &count);
  if (code != 0) {
    // Released before raising, in case the library handed back a block with its error.
    release(block);
    Fail(code, StrVector(), __LINE__);
  }
  const char* p = block;
  // Walks the packed names: "A\0BC\0" with count 2 yields "A", then "BC"; a null block yields
  // none.
  for (int i = 0; i < count && p != nullptr; ++i) {
    const size_t n = strlen(p);
    names.Add(std::string(p, n));
    p += n + 1;
  }
  release(block);
}

void QeConn::CreateDatabase(const std::string& server, const std::string& name,
                            const std::string& text2, const std::string& text3) {
  const FunctionLoader& f = Client();
  PfCreateDbHandler create = f.NeedCreateDbHandler(QES_POS(kModule));
  PfConnect connect = f.NeedConnect(QES_POS(kModule));
  PfCreateDatabase createDatabase = f.NeedCreateDatabase(QES_POS(kModule));
  PfFreeDbHandler release = f.NeedFreeDbHandler(QES_POS(kModule));
  // Connecting failures raise with no arguments; the handler is released however this method
  // leaves.
  TemporaryHandler temporary(create, connect, release, server.c_str(), StrVector());
  const int code = createDatabase(temporary.Get(), name.c_str(), text2.c_str(), text3.c_str());
  // The refusal names the new database as server::name, for example "SRV::SALES".
  if (code != 0)
    Fail(code, f.RefusedArgs(temporary.Get(), code, StrVector().Add(server + "::" + name)),
         __LINE__);
}

bool QeConn::RestoreTimestamps(std::string connection, std::string user, std::string password,
                               bool interactive, bool allowDatabaseChoice) {
  // The copy of the password goes with the call, whichever way it ends.
  struct WipeOnExit {
    std::string& secret;
    // Clears the by-value copy of the password on return or raise, including a password the dialog
    // put there.
    ~WipeOnExit() { SecureClear(secret); }
  } wipe{password};
  const FunctionLoader& f0 = Client();
  // Entries are looked up before the dialog, so a module lacking one fails before the user is
  // asked anything.
  PfCreateDbHandler create = f0.NeedCreateDbHandler(QES_POS(kModule));
  PfConnect connect = f0.NeedConnect(QES_POS(kModule));
  PfRestoreTimestamps restore = f0.NeedRestoreTimestamps(QES_POS(kModule));
  PfFreeDbHandler release = f0.NeedFreeDbHandler(QES_POS(kModule));
  // The dialog may replace connection, user and password; a cancel returns false before the
  // registry is read.
  if (interactive && !AskLogin(connection, user, password, allowDatabaseChoice, nullptr))
    return false;
  DbUserInfo settings;
  // An unknown connection raises QESDB_NO_SUCH_SERVICE with the connection's name and, where the
  // registry could not be read, why.
  if (!LoadSettings(connection, &settings))
    Fail(QESDB_NO_SUCH_SERVICE, UnknownConnectionArgs(connection), __LINE__);
  // The stored password is wiped at once; the restore uses the password passed in or entered.
  std::memset(settings.password, 0, sizeof settings.password);
  SwitchClientModule();
  // A switched module brings its own entries.
  const FunctionLoader& f = Client();
  // When the module changed any of the four entries, all four are looked up again; this may raise
  // QESDB_ENTRY_UNAVAILABLE.
  if (f.pfCreateDbHandler != create || f.pfConnect != connect || f.pfRestoreTimestamps != restore ||
      f.pfFreeDbHandler != release) {
    create = f.NeedCreateDbHandler(QES_POS(kModule));
    connect = f.NeedConnect(QES_POS(kModule));
    restore = f.NeedRestoreTimestamps(QES_POS(kModule));
    release = f.NeedFreeDbHandler(QES_POS(kModule));
  }
  const StrVector args = StrVector().Add(connection);
  // The settings fields are fixed arrays that may lack a terminator, so strnlen bounds each copy
  // to its array.
  const std::string server(settings.server, strnlen(settings.server, sizeof settings.server));
  const std::string service(settings.service, strnlen(settings.service, sizeof settings.service));
  TemporaryHandler temporary(create, connect, release, server.c_str(), args);
  // User and password go to the restore call itself; the handler carries no login.
  const int code = restore(temporary.Get(), service.c_str(), user.c_str(), password.c_str());
  if (code != 0) Fail(code, f.RefusedArgs(temporary.Get(), code, args), __LINE__);
  return true;
}

void QeConn::GetFileInfo(const std::string& connection, std::vector<DbFileInfo>* result) {
  const FunctionLoader& f = Client();
  PfCreateDbHandler create = f.NeedCreateDbHandler(QES_POS(kModule));
  PfConnect connect = f.NeedConnect(QES_POS(kModule));
  PfGetV3FileInfo fileInfo = f.NeedGetV3FileInfo(QES_POS(kModule));
  PfFreeDbHandler release = f.NeedFreeDbHandler(QES_POS(kModule));
  PfGetAllBinaryDescriptor describe = f.NeedGetAllBinaryDescriptor(QES_POS(kModule));
  PfFreePtr freePtr = f.NeedFreePtr(QES_POS(kModule));
  DbUserInfo settings;
  if (!LoadSettings(connection, &settings))
    Fail(QESDB_NO_SUCH_SERVICE, UnknownConnectionArgs(connection), __LINE__);
  const StrVector args = StrVector().Add(connection);
  const std::string server(settings.server, strnlen(settings.server, sizeof settings.server));
  const std::string service(settings.service, strnlen(settings.service, sizeof settings.service));
  TemporaryHandler temporary(create, connect, release, server.c_str(), args);
  // Owns the descriptor block until this method leaves, whether by return or by raise.
  LibraryBlock block(freePtr);
  int length = 0;
  int code = describe(temporary.Get(), service.c_str(), block.Address(), &length);
  if (code != 0) Fail(code, f.RefusedArgs(temporary.Get(), code, args), __LINE__);

  // The block comes from outside: every count and size in it is checked
  // against its length before it is read.
  const unsigned char* p = block.Bytes();
  // A non-positive length or a null block counts as empty and fails the next check with
  // QESDB_READ_ERROR.
  const size_t total = length > 0 && p != nullptr ? size_t(length) : 0;
  constexpr size_t kNameBytes = 260;
  if (total < 4) Fail(QESDB_READ_ERROR, args, __LINE__);
  // Layout: a 4-byte count, then for each database a 260-byte zero-padded name, a 4-byte size and
  // that many bytes of descriptor.
  const uint32_t count = ReadU32(p);
  size_t at = 4;
  for (uint32_t i = 0; i < count; ++i) {
    // at never exceeds total, so total - at cannot wrap. With total 300 and at 4, 296 bytes
    // remain, enough for a 264-byte header.
    if (total - at < kNameBytes + 4) Fail(QESDB_READ_ERROR, args, __LINE__);
    const char* nameBytes = reinterpret_cast<const char*>(p + at);
    // A name filling all 260 bytes without a zero is taken whole.
    const std::string name(nameBytes, strnlen(nameBytes, kNameBytes));
    const uint32_t size = ReadU32(p + at + kNameBytes);
    at += kNameBytes + 4;
    // The size must fit the remaining bytes and an int for Load: with total 300 and at 268, 32
    // bytes remain, so a size of 40 raises.
    if (size > total - at || size > uint32_t(INT32_MAX)) Fail(QESDB_READ_ERROR, args, __LINE__);
    DbDesc desc;
    desc.Load(p + at, int(size), name, 0, nullptr);
    at += size;
    const FileDescList files = desc.GetFileDescs();
    for (const FileDesc& file : files) {
      // Only entries of type 'd' are reported; every other file type is skipped.
      if (file.type != 'd') continue;
      // One extra zeroed byte terminates a name that fills file.name completely.
      char fileName[sizeof file.name + 1] = {};
      std::memcpy(fileName, file.name, sizeof file.name);
      // Qualified by its tablespace: two tablespaces may hold files of one name.
      const std::string qualified = name + "." + fileName;
      DbFileInfo info;
      info.file = file;
      info.info1 = info.info2 = info.info3 = 0;
      // A failing query does not stop the walk; the file is kept with info1 set to
      // QESDB_READ_ERROR.
      if (fileInfo(temporary.Get(), service.c_str(), qualified.c_str(), &info.info1, &info.info2,
                   &info.info3) != 0)
        info.info1 = QESDB_READ_ERROR;
      // With a null result the files are still queried, but nothing is kept.
      if (result != nullptr) result->push_back(info);
    }
  }
}

bool QeConn::AskLogin(std::string& connection, std::string& user, std::string& password,
                      bool allowDatabaseChoice, StrVector* connectionNames) {
  TRdmLogin* dialog =
      &PrepareLoginDialog(connection, user, password, allowDatabaseChoice, connectionNames);
  const bool confirmed = dialog->Execute();
  if (confirmed) {
    user = dialog->GetUser();
    password = dialog->GetPassword();
    connection = dialog->GetDatabase();
  }
  // The shared pointer is cleared before the dialog is deleted, so no later call finds a deleted
  // dialog through it.
  g_loginDialog = nullptr;
  delete dialog;
  return confirmed;
}
