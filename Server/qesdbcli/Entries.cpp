// The exported entries. Each one finds its handler (10015 when unknown),
// checks its pointer arguments (10050 for a null one) and forwards to the
// handler's engine session. Blocks go out malloc'ed; FreePtr frees them.

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "QesCliStl/DbIds.h"
#include "Server/engine/Block.h"
#include "Server/engine/Engine.h"
#include "Server/engine/UpperAscii.h"
#include "Server/qesdbcli/ExtPackage.h"
#include "Server/qesdbcli/Handlers.h"

// Only the entries leave the library: everything else is hidden by the
// build, and these declarations carry the default visibility.
#pragma GCC visibility push(default)
#include "qesdbcli.h"
#pragma GCC visibility pop

using qesdb::Block;
using qesdb::Session;
using qesdb::UpperAscii;
using qesdbcli::FindHandler;
using qesdbcli::Handler;

namespace {

// A fixed-width text of the user record, never read past its width.
std::string FixedText(const char* text, size_t width) {
  // Counts bytes up to the first NUL or up to width, whichever comes first, so a field filled to
  // its full width with no terminator still yields a bounded string. For example, width 8 holding
  // "ABC\0..." gives "ABC", and eight letters with no NUL give all eight.
  size_t n = 0;
  while (n < width && text[n]) ++n;
  return std::string(text, n);
}

// A service or file name that stays inside its server directory.
bool PlainName(const std::string& name) {
  // Callers append a suffix such as ".db" or ".arc" to this name and join it to the server
  // directory. Rejecting "", any '/', "." and ".." keeps the result a single entry of that
  // directory: "sales" passes, while "a/b" and "../x" do not.
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Hands a block out through *out: the caller frees it with FreePtr.
void HandOut(Block& block, void** out) { *out = block.Release(); }

// Narrows the block's byte count to int for the C interface. The return value is always 0 and no
// caller here reads it.
int SetSize(int* size, const Block& block) {
  *size = static_cast<int>(block.size());
  return 0;
}

// An empty server means the current directory, so paths are built as "./name.db" rather than
// "/name.db".
std::string ServerOf(const Handler& h) { return h.server.empty() ? std::string(".") : h.server; }

// Keeps in h, for GetRefusalText, the words s gave where code refuses a file
// or directory (10066); any other result keeps none.
int Said(Handler& h, const Session& s, int code) {
  // Every call resets the refusal text: only QESDB_NOT_PERMITTED stores the session's words, and
  // any other code, success included, clears them. Returning the code unchanged lets callers write
  // "return Said(...)".
  h.refusal = code == QESDB_NOT_PERMITTED ? s.ErrorText() : std::string();
  return code;
}

// A session on another service of the handler's server, for the calls that
// name their service (the handler's own when it is that one).
int OtherService(Handler& h, const char* service, std::unique_ptr<Session>* temp, Session** out) {
  // A null or non-plain service is turned away before any session is touched, so such names never
  // reach a path.
  if (!service || !PlainName(service)) return QESDB_NO_SUCH_SERVICE;
  // The name is compared without regard to case, and only while the handler's session is open. On
  // a match, *temp stays empty; callers test this to tell their own session from a borrowed one.
  if (h.session->IsOpen() && strcasecmp(h.service.c_str(), service) == 0) {
    *out = h.session.get();
    return 0;
  }
  // The new session belongs to the caller's unique_ptr and closes when that pointer leaves scope,
  // after the call that used it.
  temp->reset(new Session);
  // Its writes wait for the service's write lock as the handler's would.
  (*temp)->SetTimeout(h.session->TimeoutSeconds());
  // On failure, the refusal words come from the temporary session and *out is left unset. Callers
  // return before they read it.
  int code = (*temp)->OpenService(ServerOf(h), service);
  if (code) return Said(h, **temp, code);
  *out = temp->get();
  return 0;
}

// Move fills a fresh block, and only on success is it released into *rec, which the caller frees
// with FreePtr. On any error, *rec keeps whatever it held before.
int MoveEntry(Session::MoveOp op, int handler, int dbid, int tableId, int recLen, void** rec) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!rec) return QESDB_BAD_POINTER;
  Block block;
  int code = h->session->Move(op, dbid, tableId, recLen, block);
  if (code == 0) HandOut(block, rec);
  return code;
}

// Unlike the moves, the caller's own record *rec is passed to Find instead of a new block, so
// nothing is allocated here and *rec must already point somewhere.
int FindEntry(Session::FindOp op, int handler, int dbid, int tableId, int recLen, void** rec) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!rec || !*rec) return QESDB_BAD_POINTER;
  return h->session->Find(op, dbid, tableId, recLen, *rec);
}

// *size is passed to the engine together with the key record. On success it is replaced by the
// byte count of the result block handed out through *result.
int ListEntry(Session::RangeOp op, int handler, int* size, void** keyRecord, void** result,
              int dbid, int tableId, int fieldId) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!size || !keyRecord || !*keyRecord || !result) return QESDB_BAD_POINTER;
  Block block;
  int code = h->session->FindList(op, dbid, tableId, fieldId, *size, *keyRecord, block);
  // For QESDB_NOT_FOUND the caller sees a zero size but *result is not touched. Other errors leave
  // *size as it came in.
  if (code == QESDB_NOT_FOUND) *size = 0;
  if (code) return code;
  SetSize(size, block);
  HandOut(block, result);
  return 0;
}

}  // namespace

extern "C" {

// Releases any block handed out by these entries. Because free(nullptr) does nothing, a null block
// also returns 0.
int FreePtr(void* block) {
  std::free(block);
  return 0;
}

// Has no failure path beyond the pointer check; the number comes from CreateHandler.
int CreateDbHandler(int* handler) {
  if (!handler) return QESDB_BAD_POINTER;
  *handler = qesdbcli::CreateHandler();
  return 0;
}

// The user record's text fields are fixed-width arrays, each read with FixedText up to its sizeof.
// The old session is discarded before anything is checked, so a failed second login still ends the
// previous one.
int InitUserEx(int handler, DbUserInfo* info) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!info) return QESDB_BAD_POINTER;
  std::string server = FixedText(info->server, sizeof(info->server));
  std::string service = FixedText(info->service, sizeof(info->service));
  // A second login on one handler starts from a fresh session.
  h->session.reset(new Session);
  h->service.clear();
  h->refusal.clear();
  // The timeout is set before OpenService so the opened session waits for write locks as
  // configured. OtherService copies this value to the temporary sessions.
  h->session->SetTimeout(info->timeout);
  // If opening fails, the handler keeps the fresh, unopened session, and h->server keeps its
  // earlier value.
  int code = h->session->OpenService(server, service);
  if (code) return Said(*h, *h->session, code);
  code = h->session->CheckUser(FixedText(info->user, sizeof(info->user)),
                               FixedText(info->password, sizeof(info->password)));
  // The refusal words are taken from the opened session first. That session is then replaced by an
  // unopened one, so the handler never keeps an open service whose user failed the check.
  if (code) {
    Said(*h, *h->session, code);
    h->session.reset(new Session);
    return code;
  }
  // Locks record the computer and process that really hold them, so the
  // record's computer and pid are not taken on trust.
  h->session->SetUser(FixedText(info->user, sizeof(info->user)));
  // Stores "." for an empty server, just as ServerOf would, so later paths and Connect agree.
  h->server = server.empty() ? "." : server;
  h->service = service;
  return 0;
}

// A length of 0 with a null code clears clientCode, and a negative length is refused. assign
// copies exactly length bytes, embedded NULs included.
int SetCode(int handler, int length, const char* code) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (length < 0 || (length > 0 && !code)) return QESDB_BAD_POINTER;
  h->clientCode.assign(code ? code : "", static_cast<size_t>(length));
  return 0;
}

// A handler that DestroyHandler does not know gives the same code as an unknown handler in every
// other entry.
int FreeDbHandler(int handler) {
  return qesdbcli::DestroyHandler(handler) ? 0 : QESDB_BAD_CONNECTION;
}

// Writes the archive as <server>/<service>.arc, for example "./sales.arc". The refusal is cleared
// first so an early QESDB_DATABASE_CLOSED leaves no stale words.
int ArchiveDb(int handler) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  h->refusal.clear();
  if (!h->session->IsOpen()) return QESDB_DATABASE_CLOSED;
  return Said(*h, *h->session, h->session->ArchiveTo(ServerOf(*h) + "/" + h->service + ".arc"));
}

// Requires a checked user on the handler's own session. name is a service name: it passes through
// OtherService's PlainName check and becomes <server>/<name>.arc.
int RestoreArchive(int handler, const char* name) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  h->refusal.clear();
  if (!name) return QESDB_BAD_POINTER;
  if (!h->session->HasUser()) return QESDB_NOT_PERMITTED;
  std::unique_ptr<Session> temp;
  Session* s;
  int code = OtherService(*h, name, &temp, &s);
  if (code) return code;
  // Only a borrowed temporary session is raised to administrator; the handler's own session is
  // used as it stands.
  if (temp) temp->SetAdministrator();
  return Said(*h, *s, s->RestoreFrom(ServerOf(*h) + "/" + name + ".arc"));
}

// Needs neither an open session nor a user. The database file is <server>/<name>.db, and the user
// and password are stored in upper-case ASCII.
int CreateDatabase(int handler, const char* name, const char* user, const char* password) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  h->refusal.clear();
  if (!name || !user || !password) return QESDB_BAD_POINTER;
  if (!PlainName(name)) return QESDB_NO_SUCH_SERVICE;
  std::string words;
  const int code = qesdb::ServiceAdmin::Create(ServerOf(*h) + "/" + name + ".db", UpperAscii(user),
                                               UpperAscii(password), &words);
  // Only a refusal keeps the engine's words; any other result leaves the cleared text.
  if (code == QESDB_NOT_PERMITTED) h->refusal = words;
  return code;
}

// An empty string means ".". The target must be an existing directory. Only h->server changes, and
// a later successful InitUserEx overwrites it again.
int Connect(int handler, const char* server) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!server) return QESDB_BAD_POINTER;
  std::string dir = *server ? server : ".";
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return QESDB_NO_DIRECTORY;
  h->server = dir;
  return 0;
}

// Goes straight to the session's DropTablespace. Unlike CreateTablespace, no user, name or
// open-state checks happen here first.
int DropDatabase(int handler, const char* name) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!name) return QESDB_BAD_POINTER;
  return h->session->DropTablespace(name);
}

// The checks run in order: user, plain name (reported as QESDB_READ_ERROR), open session, then a
// binary read of the whole file <server>/<name>.dbd into image.
int CreateTablespace(int handler, const char* name) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!name) return QESDB_BAD_POINTER;
  if (!h->session->HasUser()) return QESDB_NOT_PERMITTED;
  if (!PlainName(name)) return QESDB_READ_ERROR;
  if (!h->session->IsOpen()) return QESDB_DATABASE_CLOSED;
  std::ifstream in(ServerOf(*h) + "/" + name + ".dbd", std::ios::binary);
  if (!in) return QESDB_READ_ERROR;
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading through istreambuf_iterator to the end sets eof and fail, which is normal, so only
  // bad() marks a failed read.
  if (in.bad()) return QESDB_READ_ERROR;
  const int version[4] = {1, 0, 0, 0};
  // The image is registered with version {1,0,0,0}, a 0 argument and an empty last argument.
  return h->session->AddTablespace(name, 0, image, version, {});
}

int Reindex_8(int handler, int table) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->Reindex(table);
}

// Passes -1 as the table to Reindex_8.
int Reindex_4(int handler) { return Reindex_8(handler, -1); }

// Collects the directory entries whose names end in ".db" (case-sensitive) and are longer than
// that suffix, strips the suffix and sorts them bytewise. For example, "b.db", "a.db" and "x.txt"
// give the block "a\0b\0" with *count 2.
int GetServiceNames(int handler, char** block, int* unused, int* count) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!block || !count) return QESDB_BAD_POINTER;
  DIR* dir = opendir(ServerOf(*h).c_str());
  if (!dir) return QESDB_NO_DIRECTORY;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n.size() > 3 && n.compare(n.size() - 3, 3, ".db") == 0)
      names.push_back(n.substr(0, n.size() - 3));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  // Each name is appended with its terminating NUL, so the names lie back to back in the block and
  // *count tells how many to walk. unused, when given, is always set to 0.
  Block out;
  for (const std::string& n : names)
    if (!out.Append(n.c_str(), n.size() + 1)) return QESDB_NO_MEMORY;
  *block = static_cast<char*>(out.Release());
  if (unused) *unused = 0;
  *count = static_cast<int>(names.size());
  return 0;
}

// Forward search from the caller's record; see FindEntry.
int FindRecNext(int handler, int dbid, int tableId, int recLen, void** rec) {
  return FindEntry(Session::kFindNext, handler, dbid, tableId, recLen, rec);
}

int FindRecPrev(int handler, int dbid, int tableId, int recLen, void** rec) {
  return FindEntry(Session::kFindPrev, handler, dbid, tableId, recLen, rec);
}

// Reads the current record into a new block, as the other moves do.
int ReadCurrentRec(int handler, int dbid, int tableId, int recLen, void** rec) {
  return MoveEntry(Session::kCurrent, handler, dbid, tableId, recLen, rec);
}

// IsKnownPackage sees the name as given, but the handler stores it in upper case. Open, close and
// call therefore match package names without regard to ASCII case.
int OpenExtPackage(int handler, const char* package) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!package) return QESDB_BAD_POINTER;
  if (!qesdbcli::IsKnownPackage(package)) return QESDB_NO_SUCH_TASK;
  h->packages.insert(UpperAscii(package));
  return 0;
}

// erase reports how many entries it removed; none means the package was not open on this handler.
int CloseExtPackage(int handler, const char* package) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!package) return QESDB_BAD_POINTER;
  return h->packages.erase(UpperAscii(package)) ? 0 : QESDB_NO_SUCH_TASK;
}

// *length carries the input byte count in and the reply byte count out. The package must have been
// opened on this handler first.
int CallExtFnc(int handler, const char* package, const char* function, const void* input,
               void** reply, int* length) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!package || !function || !reply || !length) return QESDB_BAD_POINTER;
  if (*length < 0 || (*length > 0 && !input)) return QESDB_BAD_POINTER;
  if (!h->packages.count(UpperAscii(package))) return QESDB_NO_SUCH_TASK;
  // *length and *reply are written whatever CallPackage returns. An empty reply gives *reply null,
  // so the caller can tell there is nothing to free.
  Block out;
  int code = qesdbcli::CallPackage(package, function, input, *length, out);
  *length = static_cast<int>(out.size());
  *reply = out.size() ? out.Release() : nullptr;
  return code;
}

// A null name is passed as an empty string. The refusal is cleared before the open, so after this
// call it reflects this open only.
int OpenDbExA(int handler, int dbid, const char* name, char mode) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  (void)mode;  // every open mode reads and writes; SQLite arbitrates
  h->refusal.clear();
  return Said(*h, *h->session, h->session->OpenDb(dbid, name ? name : ""));
}

// On success the description block goes to *image and its byte count to *length; on error neither
// is written.
int GetDbDescription(int handler, int dbid, void** image, int* length) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!image || !length) return QESDB_BAD_POINTER;
  Block block;
  int code = h->session->GetDescription(dbid, block);
  if (code) return code;
  SetSize(length, block);
  HandOut(block, image);
  return 0;
}

// Only the session's own transaction is started; the name and both reserved values play no part.
int BeginTransaction(int handler, const char* name, int reserved1, int reserved2) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  (void)name;
  (void)reserved1;
  (void)reserved2;
  return h->session->BeginTransaction();
}

int EndTransaction(int handler, bool commit) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->EndTransaction(commit);
}

// The value block is released as char*, but no length is given back.
int GetServerParam(int handler, const char* name, char** value) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!name || !value) return QESDB_BAD_POINTER;
  Block block;
  int code = h->session->GetServerParam(name, block);
  if (code) return code;
  *value = static_cast<char*>(block.Release());
  return 0;
}

// The blob's bytes go out in a new block with their count in *length, both written only on
// success.
int FindBlob(int handler, int blobId, int* length, void** data) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!length || !data) return QESDB_BAD_POINTER;
  Block block;
  int code = h->session->FindBlob(blobId, block);
  if (code) return code;
  SetSize(length, block);
  HandOut(block, data);
  return 0;
}

// Only blobId is required here; data and length go to the session as given.
int NewBlob(int handler, int* blobId, int length, const void* data) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!blobId) return QESDB_BAD_POINTER;
  return h->session->NewBlob(data, length, blobId);
}

int DelBlob(int handler, int blobId) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->DelBlob(blobId);
}

int FirstRec(int handler, int dbid, int tableId, int recLen, void** rec) {
  return MoveEntry(Session::kFirst, handler, dbid, tableId, recLen, rec);
}

int PrevRec(int handler, int dbid, int tableId, int recLen, void** rec) {
  return MoveEntry(Session::kPrev, handler, dbid, tableId, recLen, rec);
}

int NextRec(int handler, int dbid, int tableId, int recLen, void** rec) {
  return MoveEntry(Session::kNext, handler, dbid, tableId, recLen, rec);
}

int LastRec(int handler, int dbid, int tableId, int recLen, void** rec) {
  return MoveEntry(Session::kLast, handler, dbid, tableId, recLen, rec);
}

// Forwards to the session with nothing checked first, beyond finding the handler.
int DefineKey(int handler, int dbid, int tableId, int keyFieldId) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->DefineKey(dbid, tableId, keyFieldId);
}

// Exact-match search using the caller's record; see FindEntry.
int FindRec(int handler, int dbid, int tableId, int recLen, void** rec) {
  return FindEntry(Session::kFindEqual, handler, dbid, tableId, recLen, rec);
}

// The caller's record *rec itself is passed to the session; no block is handed back.
int NewRec(int handler, int dbid, int tableId, int recLen, void** rec) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!rec || !*rec) return QESDB_BAD_POINTER;
  return h->session->NewRec(dbid, tableId, recLen, *rec);
}

int ModRec(int handler, int dbid, int tableId, int recLen, void** rec) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!rec || !*rec) return QESDB_BAD_POINTER;
  return h->session->ModRec(dbid, tableId, recLen, *rec);
}

// Also needs a buffer for the replaced record, passed to the same ModRec with one more argument.
int ModRecReplaced(int handler, int dbid, int tableId, int recLen, void** rec, void* replaced) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!rec || !*rec || !replaced) return QESDB_BAD_POINTER;
  return h->session->ModRec(dbid, tableId, recLen, *rec, replaced);
}

int DelRec(int handler, int dbid, int tableId, int recLen, void** rec) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!rec || !*rec) return QESDB_BAD_POINTER;
  return h->session->DelRec(dbid, tableId, recLen, *rec);
}

// The stored item is looked up by dbid, kind and key; the result block and its byte count go out
// only on success.
int FindData(int handler, int* length, void** data, int key, int value, int dbid, char kind) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!length || !data) return QESDB_BAD_POINTER;
  (void)value;  // the stored item is found by its key alone
  Block block;
  int code = h->session->FindData(dbid, kind, key, block);
  if (code) return code;
  SetSize(length, block);
  HandOut(block, data);
  return 0;
}

// The value is read from *value and passed by value, so the caller's int is not written here.
int WriteData(int handler, int key, int* value, int extra, int dbid, char kind) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!value) return QESDB_BAD_POINTER;
  return h->session->WriteData(dbid, kind, key, *value, extra);
}

int LockRecord(int handler, int dbid, int tableId, int record) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->LockRecord(dbid, tableId, record);
}

int UnlockRecord(int handler, int dbid, int tableId, int record) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->UnlockRecord(dbid, tableId, record);
}

// who is passed to the session exactly as received.
int WhoMadeLock(int handler, int dbid, int tableId, int record, char* who) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->WhoMadeLock(dbid, tableId, record, who);
}

// Both the counter name and the output id must be non-null before the session is asked.
int GetNextId(int handler, const char* counter, int* id) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!counter || !id) return QESDB_BAD_POINTER;
  return h->session->GetNextId(counter, id);
}

// The new cursor's number is written through *cursor by the session.
int CursorCreate(int handler, int dbid, int tableId, int keyFieldId, int* cursor) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!cursor) return QESDB_BAD_POINTER;
  return h->session->CursorCreate(dbid, tableId, keyFieldId, cursor);
}

int CursorDrop(int handler, int cursor) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->CursorDrop(cursor);
}

// rec must be non-null; recLen and operation go to the session as given.
int CursorOperation(int handler, int cursor, int operation, int recLen, void* rec) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!rec) return QESDB_BAD_POINTER;
  return h->session->CursorOperation(cursor, operation, recLen, rec);
}

// The new bookmark's number is written through *bookmark by the session.
int BookmarkCreate(int handler, int dbid, int tableId, int* bookmark) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!bookmark) return QESDB_BAD_POINTER;
  return h->session->BookmarkCreate(dbid, tableId, bookmark);
}

int BookmarkDrop(int handler, int bookmark) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->BookmarkDrop(bookmark);
}

int BookmarkOperation(int handler, int bookmark, int operation) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->BookmarkOperation(bookmark, operation);
}

// The count is written by the session through *count.
int GetCount(int handler, int dbid, int tableId, int* count) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!count) return QESDB_BAD_POINTER;
  return h->session->GetCount(dbid, tableId, count);
}

int FindList(int handler, int* size, void** keyRecord, void** result, int dbid, int tableId,
             int keyFieldId) {
  // Exact-key list; see ListEntry for how *size and *result behave.
  return ListEntry(Session::kEqual, handler, size, keyRecord, result, dbid, tableId, keyFieldId);
}

int FindGreater(int handler, int* size, void** keyRecord, void** result, int dbid, int tableId,
                int keyFieldId) {
  return ListEntry(Session::kGreater, handler, size, keyRecord, result, dbid, tableId, keyFieldId);
}

int FindLess(int handler, int* size, void** keyRecord, void** result, int dbid, int tableId,
             int keyFieldId) {
  return ListEntry(Session::kLess, handler, size, keyRecord, result, dbid, tableId, keyFieldId);
}

// Follows ListEntry's convention: QESDB_NOT_FOUND zeroes *size, and other errors leave both
// outputs unchanged.
int GetAllRec(int handler, int dbid, int tableId, int* size, void** result) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!size || !result) return QESDB_BAD_POINTER;
  Block block;
  int code = h->session->GetAllRec(dbid, tableId, block);
  if (code == QESDB_NOT_FOUND) *size = 0;
  if (code) return code;
  SetSize(size, block);
  HandOut(block, result);
  return 0;
}

// A zero or negative *size may come with a null *keyRecords. With a positive *size, the key
// records must be present.
int FindListOr(int handler, int* size, void** keyRecords, void** result, int dbid, int tableId,
               int keyFieldId) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!size || !keyRecords || !result || (*size > 0 && !*keyRecords)) return QESDB_BAD_POINTER;
  Block block;
  int code = h->session->FindListOr(dbid, tableId, keyFieldId, *size, *keyRecords, block);
  if (code == QESDB_NOT_FOUND) *size = 0;
  if (code) return code;
  SetSize(size, block);
  HandOut(block, result);
  return 0;
}

// An empty lock list gives *size 0 and a null *entries, so there is nothing to free.
int GetRecLocks(int handler, int* size, void** entries) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!size || !entries) return QESDB_BAD_POINTER;
  Block block;
  int code = h->session->GetRecLocks(block);
  if (code) return code;
  SetSize(size, block);
  *entries = block.size() ? block.Release() : nullptr;
  return 0;
}

// A null service ends in QESDB_NO_SUCH_SERVICE inside OtherService. The upper-cased credentials
// are checked against the target service even when the handler's own session is reused.
int RestoreTimestamps(int handler, const char* service, const char* user, const char* password) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  h->refusal.clear();
  if (!user || !password) return QESDB_BAD_POINTER;
  std::unique_ptr<Session> temp;
  Session* s;
  int code = OtherService(*h, service, &temp, &s);
  if (code) return code;
  // A failed check returns without calling Said, so the refusal text stays empty.
  if (s->CheckUser(UpperAscii(user), UpperAscii(password)) != 0) return QESDB_NOT_PERMITTED;
  if (temp) temp->SetAdministrator();
  return Said(*h, *s, s->RestoreTimestamps());
}

// The engine's values go to locals first, so the caller's three outputs are written only on
// success.
int GetV3FileInfo(int handler, const char* service, const char* fileName, unsigned int* info1,
                  unsigned int* info2, unsigned int* info3) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  h->refusal.clear();
  if (!fileName || !info1 || !info2 || !info3) return QESDB_BAD_POINTER;
  std::unique_ptr<Session> temp;
  Session* s;
  int code = OtherService(*h, service, &temp, &s);
  if (code) return code;
  uint32_t a = 0, b = 0, c = 0;
  code = s->FileInfo(fileName, &a, &b, &c);
  if (code) return Said(*h, *s, code);
  *info1 = a;
  *info2 = b;
  *info3 = c;
  return 0;
}

// Same service selection as GetV3FileInfo. Refusal words come from whichever session refused.
int GetAllBinaryDescriptor(int handler, const char* service, void** block, int* length) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  h->refusal.clear();
  if (!block || !length) return QESDB_BAD_POINTER;
  std::unique_ptr<Session> temp;
  Session* s;
  int code = OtherService(*h, service, &temp, &s);
  if (code) return code;
  Block out;
  if ((code = s->GetAllBinaryDescriptor(out)) != 0) return Said(*h, *s, code);
  SetSize(length, out);
  HandOut(out, block);
  return 0;
}

int SetServerParam(int handler, const char* name, const char* value) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!name || !value) return QESDB_BAD_POINTER;
  return h->session->SetServerParam(name, value);
}

// byteCount and entries go to the session as given, with no pointer check here.
int LockRecords(int handler, int byteCount, const void* entries) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->LockRecords(byteCount, entries);
}

// When the tablespace is known and the table index is in range, *size must equal that table's
// imageSize. For example, imageSize 120 with *size 100 gives QESDB_BAD_RECORD_SIZE. Otherwise the
// size check is skipped.
int FindBetween(int handler, int dbid, int tableId, const void* low, const void* high,
                void** result, int fieldId, int* size) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!low || !high || !result || !size) return QESDB_BAD_POINTER;
  const qesdb::Tablespace* ts = h->session->FindTablespace(dbid);
  int index = dbids::TableIndex(tableId);
  if (ts && index >= 0 && index < static_cast<int>(ts->tables.size()) &&
      *size != ts->tables[index].imageSize)
    return QESDB_BAD_RECORD_SIZE;
  Block block;
  int code = h->session->FindBetween(dbid, tableId, fieldId, low, high, block);
  // On success *size is replaced by the result's byte count; QESDB_NOT_FOUND sets it to 0.
  if (code == QESDB_NOT_FOUND) *size = 0;
  if (code) return code;
  SetSize(size, block);
  HandOut(block, result);
  return 0;
}

int TruncateFile(int handler, int dbid, int tableId) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->TruncateFile(dbid, tableId);
}

// Stream and blob numbers go to the session as given.
int CreateBlobStream(int handler, int stream, int blobId) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->CreateBlobStream(stream, blobId);
}

int WriteBlobStream(int handler, int stream, int offset, int length) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->WriteBlobStream(stream, offset, length);
}

// The stream's bytes go out in a new block with their count, both written only on success.
int ReadBlobStream(int handler, int stream, int* length, void** data) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!length || !data) return QESDB_BAD_POINTER;
  Block block;
  int code = h->session->ReadBlobStream(stream, block);
  if (code) return code;
  SetSize(length, block);
  HandOut(block, data);
  return 0;
}

// deleteBlob is passed through to the session's CloseBlobStream.
int CloseBlobStream(int handler, int stream, bool deleteBlob) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->CloseBlobStream(stream, deleteBlob);
}

int DestroyBlobStream(int handler, int stream) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  return h->session->DestroyBlobStream(stream);
}

// Always gives a NUL-terminated copy, even "" when no refusal is held, so the caller always has a
// block to free with FreePtr.
int GetRefusalText(int handler, char** text) {
  Handler* h = FindHandler(handler);
  if (!h) return QESDB_BAD_CONNECTION;
  if (!text) return QESDB_BAD_POINTER;
  Block out;
  if (!out.Append(h->refusal.c_str(), h->refusal.size() + 1)) return QESDB_NO_MEMORY;
  *text = static_cast<char*>(out.Release());
  return 0;
}

}  // extern "C"
