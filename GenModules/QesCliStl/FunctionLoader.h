#ifndef QESCLISTL_FUNCTIONLOADER_H_
#define QESCLISTL_FUNCTIONLOADER_H_

#include "Platform/wintypes.h"
#include "QesUtils/QesExceptBase.h"
#include "QesUtils/StrVector.h"
#include "qesdbcli.h"

// The entries of the client library in slot order:
//   X(type, member, decorated export name, reported name)
// The member is pf<member> of type Pf<type> (qesdbcli.h); the reported name
// is what an error says when the entry is missing.
#define QES_CLIENT_ENTRIES(X)                                                                     \
  X(FreePtr, FreePtr, "_FreePtr@4", "pfFreePtr")                                                  \
  X(CreateDbHandler, CreateDbHandler, "_CreateDbHandler@4", "pfCreateDbHandler")                  \
  X(InitUserEx, InitUserEx, "_InitUserEx@8", "pfInitUserEx")                                      \
  X(SetCode, SetCode, "_SetCode@12", "pfSetCode")                                                 \
  X(FreeDbHandler, FreeDbHandler, "_FreeDbHandler@4", "pfFreeDbHandler")                          \
  X(ArchiveDb, ArchiveDb, "_ArchiveDb@4", "pfArchiveDb")                                          \
  X(RestoreArchive, RestoreArchive, "_RestoreArchive@8", "pfRestoreArchive")                      \
  X(CreateDatabase, CreateDatabase, "_CreateDatabase@16", "pfCreateDatabase")                     \
  X(Connect, Connect, "_Connect@8", "pfConnect")                                                  \
  X(DropDatabase, DropDatabase, "_DropDatabase@8", "pfDropDatabase")                              \
  X(CreateTablespace, CreateTablespace, "_CreateTablespace@8", "pfCreateTablespace")              \
  X(Reindex_8, Reindex, "_Reindex@8", "pfReindex")                                                \
  X(Reindex_4, ReindexAll, "_Reindex@4", "pfReindex")                                             \
  X(GetServiceNames, GetServiceNames, "_GetServiceNames@16", "pfGetServiceNames")                 \
  X(FindRecNext, FindRecNext, "_FindRecNext@20", "pfFindRecNext")                                 \
  X(FindRecPrev, FindRecPrev, "_FindRecPrev@20", "pfFindRecPrev")                                 \
  X(StepToRelative, StepToRelative, "_StepToRelative@16", "pfStepToRelative")                     \
  X(ReadCurrentRec, ReadCurrentRec, "_ReadCurrentRec@20", "pfReadCurrentRec")                     \
  X(SetEventPtr, SetEventPtr, "_SetEventPtr@8", "pfSetEventPtr")                                  \
  X(SetEventCookie, SetEventCookie, "_SetEventCookie@8", "pfSetEventCookie")                      \
  X(SqlGetResult, SqlGetResult, "_SqlGetResult@24", "pfSqlGetResult")                             \
  X(SqlGetResultText, SqlGetResultText, "_SqlGetResultText@8", "pfSqlGetResultText")              \
  X(OpenExtPackage, OpenExtPackage, "_OpenExtPackage@8", "pfOpenExtPackage")                      \
  X(CloseExtPackage, CloseExtPackage, "_CloseExtPackage@8", "pfCloseExtPackage")                  \
  X(CallExtFnc, CallExtFnc, "_CallExtFnc@24", "pfCallExtFnc")                                     \
  X(CloseDb, CloseDb, "_CloseDb@8", "pfCloseDb")                                                  \
  X(OpenDbEx, OpenDbEx, "_OpenDbEx@12", "pfOpenDbEx")                                             \
  X(OpenDbExA, OpenDbExA, "_OpenDbExA@16", "pfOpenDbExA")                                         \
  X(GetQesVersion, GetQesVersion, "_GetQesVersion@12", "pfGetQesVersion")                         \
  X(GetDbDescription, GetDbDescription, "_GetDbDescription@16", "pfGetDbDescription")             \
  X(BeginTransaction, BeginTransaction, "_BeginTransaction@16", "pfBeginTransaction")             \
  X(AddToTransaction, AddToTransaction, "_AddToTransaction@12", "pfAddToTransaction")             \
  X(EndTransaction, EndTransaction, "_EndTransaction@8", "pfEndTransaction")                      \
  X(GetServerParam, GetServerParam, "_GetServerParam@12", "pfGetServerParam")                     \
  X(FindBlob, FindBlob, "_FindBlob@16", "pfFindBlob")                                             \
  X(NewBlob, NewBlob, "_NewBlob@16", "pfNewBlob")                                                 \
  X(DelBlob, DelBlob, "_DelBlob@8", "pfDelBlob")                                                  \
  X(FirstRec, FirstRec, "_FirstRec@20", "pfFirstRec")                                             \
  X(PrevRec, PrevRec, "_PrevRec@20", "pfPrevRec")                                                 \
  X(NextRec, NextRec, "_NextRec@20", "pfNextRec")                                                 \
  X(LastRec, LastRec, "_LastRec@20", "pfLastRec")                                                 \
  X(DefineKey, DefineKey, "_DefineKey@16", "pfDefineKey")                                         \
  X(FindRec, FindRec, "_FindRec@20", "pfFindRec")                                                 \
  X(NewRec, NewRec, "_NewRec@20", "pfNewRec")                                                     \
  X(ModRec, ModRec, "_ModRec@20", "pfModRec")                                                     \
  X(DelRec, DelRec, "_DelRec@20", "pfDelRec")                                                     \
  X(FindData, FindData, "_FindData@28", "pfFindData")                                             \
  X(WriteData, WriteData, "_WriteData@24", "pfWriteData")                                         \
  X(LockRecord, LockRecord, "_LockRecord@16", "pfLockRecord")                                     \
  X(UnlockRecord, UnlockRecord, "_UnlockRecord@16", "pfUnlockRecord")                             \
  X(WhoMadeLock, WhoMadeLock, "_WhoMadeLock@20", "pfWhoMadeLock")                                 \
  X(GetNextId, GetNextId, "_GetNextId@12", "pfGetNextId")                                         \
  X(GetServerTime, GetServerTime, "_GetServerTime@8", "pfGetServerTime")                          \
  X(GetStatuses, GetStatuses, "_GetStatuses@12", "pfGetStatuses")                                 \
  X(RaimaStatistic, RaimaStatistic, "_RaimaStatistic@16", "pfRaimaStatistic")                     \
  X(KillUser, KillUser, "_KillUser@8", "pfKillUser")                                              \
  X(GetMaxuser, GetMaxuser, "_GetMaxuser@4", "pfGetMaxuser")                                      \
  X(GetCompanyDataFile, GetCompanyDataFile, "_GetCompanyDataFile@12", "pfGetCompanyDataFile")     \
  X(CursorCreate, CursorCreate, "_CursorCreate@20", "pfCursorCreate")                             \
  X(CursorDrop, CursorDrop, "_CursorDrop@8", "pfCursorDrop")                                      \
  X(CursorOperation, CursorOperation, "_CursorOperation@20", "pfCursorOperation")                 \
  X(BookmarkCreate, BookmarkCreate, "_BookmarkCreate@16", "pfBookmarkCreate")                     \
  X(BookmarkDrop, BookmarkDrop, "_BookmarkDrop@8", "pfBookmarkDrop")                              \
  X(BookmarkOperation, BookmarkOperation, "_BookmarkOperation@12", "pfBookmarkOperation")         \
  X(GetCount, GetCount, "_GetCount@16", "pfGetCount")                                             \
  X(GetConditionedCount, GetConditionedCount, "_GetConditionedCount@32", "pfGetConditionedCount") \
  X(FindList, FindList, "_FindList@28", "pfFindList")                                             \
  X(FindGreater, FindGreater, "_FindGreater@28", "pfFindGreater")                                 \
  X(FindLess, FindLess, "_FindLess@28", "pfFindLess")                                             \
  X(GetAllRec, GetAllRec, "_GetAllRec@20", "pfGetAllRec")                                         \
  X(SqlOperation, SqlOperation, "_SqlOperation@12", "pfSqlOperation")                             \
  X(FindListOr, FindListOr, "_FindListOr@28", "pfFindListOr")                                     \
  X(GetRecLocks, GetLockList, "_GetRecLocks@12", "pfGetLockList")                                 \
  X(RestoreTimestamps, RestoreTimestamps, "_RestoreTimestamps@16", "pfRestoreTimestamps")         \
  X(GetV3FileInfo, GetV3FileInfo, "_GetV3FileInfo@24", "pfGetV3FileInfo")                         \
  X(GetAllBinaryDescriptor, GetAllBinaryDescriptor, "_GetAllBinaryDescriptor@16",                 \
    "pfGetAllBinaryDescriptor")                                                                   \
  X(Restructure, Restructure, "_Restructure@16", "pfRestructure")                                 \
  X(SetServerParam, SetServerParam, "_SetServerParam@12", "pfSetServerParam")                     \
  X(LockRecords, LockRecords, "_LockRecords@12", "pfLockRecords")                                 \
  X(SetUserInfo, SetUserInfo, "_SetUserInfo@8", "pfSetUserInfo")                                  \
  X(FindBetween, FindBetween, "_FindBetween@32", "pfFindBetween")                                 \
  X(TruncateFile, TruncateFile, "_TruncateFile@12", "pfTruncateFile")                             \
  X(ServerLog, ServerLog, "_ServerLog@8", "pfServerLog")                                          \
  X(CreateBlobStream, CreateBlobStream, "_CreateBlobStream@12", "pfCreateBlobStream")             \
  X(WriteBlobStream, WriteBlobStream, "_WriteBlobStream@16", "pfWriteBlobStream")                 \
  X(ReadBlobStream, ReadBlobStream, "_ReadBlobStream@16", "pfReadBlobStream")                     \
  X(CloseBlobStream, CloseBlobStream, "_CloseBlobStream@12", "pfCloseBlobStream")                 \
  X(DestroyBlobStream, DestroyBlobStream, "_DestroyBlobStream@8", "pfDestroyBlobStream")          \
  X(GetUserInfo, GetUserInfo, "_GetUserInfo@8", "pfGetUserInfo")                                  \
  X(WriteDbLog, WriteDbLog, "_WriteDbLog@20", "pfWriteDbLog")

// The binder of the client library: loads the module and keeps one function
// pointer per entry; a member is null when the module lacks the entry. A
// missing library or entry is no error when binding: the operation that
// needs the entry raises DbDescError 10038 with the entry's reported name.
class FunctionLoader {
 public:
  static constexpr int kSlotCount = 90;
  static const char kLibraryName[];  // "qesdbcli.dll"

  // Every member null; with load, Load().
  explicit FunctionLoader(bool load);
  FunctionLoader(const FunctionLoader&) = delete;
  FunctionLoader& operator=(const FunctionLoader&) = delete;
  ~FunctionLoader();  // Unload

  // Loads the library and binds it; when it does not load, nothing changes
  // and the result is false.
  bool Load();
  // Takes module as the binder's library and looks up every entry; an entry
  // the module lacks leaves its member null.
  void Bind(HMODULE module);
  // Frees the library when one is held, then Clear.
  void Unload();
  bool IsLoaded() const { return module_ != nullptr; }
  // Every member and the module become null (the library is not freed).
  void Clear();
  HMODULE GetModule() const { return module_; }

  // The slot table, for reports and tests.
  static const char* DecoratedName(int slot);
  static const char* ReportedName(int slot);
  bool IsBound(int slot) const;

  // pf<member>, or DbDescError QESDB_ENTRY_UNAVAILABLE {reported name} at the caller's position.
#define QES_DECLARE_NEED(type, member, decorated, reported) \
  Pf##type Need##member(const QesErrPos& pos) const;
  QES_CLIENT_ENTRIES(QES_DECLARE_NEED)
#undef QES_DECLARE_NEED

#define QES_DECLARE_MEMBER(type, member, decorated, reported) Pf##type pf##member;
  QES_CLIENT_ENTRIES(QES_DECLARE_MEMBER)
#undef QES_DECLARE_MEMBER

  // The library's own entries beyond the slots (qesdbcli.h), bound by name;
  // null in a library without them, and the caller does without.
  PfModRecReplaced pfModRecReplaced;
  PfGetRefusalText pfGetRefusalText;

  // args, and after them, where code is the server's refusal of a file or
  // directory (10066) and the library says why, its words: which file, why,
  // and how root keeps what it may hold. The caller asks before anything else
  // is done on the handler.
  StrVector RefusedArgs(int handler, int code, StrVector args) const;

 private:
  HMODULE module_;
};

// The process-wide binder, built with load true on first use; the reference
// g_functionLoader makes that use during start-up. The default dictionary and
// the dictionary cache are built just before it, and objects are destroyed at
// exit in the reverse order of their construction, so the binder releases the
// library first.
FunctionLoader& ProcessFunctionLoader();
extern FunctionLoader& g_functionLoader;

// Sets the run-time library's locale of all categories and returns the
// resulting name; DbDescError 0 when the name is refused. Nothing in the
// program calls it: the program's locale stays the classic one.
const char* SetLocale(const char* name);

#endif  // QESCLISTL_FUNCTIONLOADER_H_
