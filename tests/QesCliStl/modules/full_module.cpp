// A client module exporting every entry; each returns its slot number, so a
// test can tell which symbol a binding reached. Built with
// QES_WITHOUT_REINDEX_ALL it lacks the whole-database reindex entry.
#include "qesdbcli.h"

// Exports the client library's entry points as C symbols whose bodies ignore every argument and
// return a distinct constant, counting up by one from 0 for FreePtr to 89 for WriteDbLog. A loader
// that resolves these names can then be checked by calling each bound slot and comparing the
// number it returns. No entry writes through an out-parameter, so a caller's handler, reply
// pointer or length stays as it was before the call, and FreePtr releases nothing. Defining
// QES_WITHOUT_REINDEX_ALL drops only the one-argument Reindex_4; every other entry keeps its
// number, so the module then exports 89 symbols instead of 90.
extern "C" int FreePtr(void*) { return 0; }
// Unlike the sparse module's version, this one leaves *handler unset, so a caller reading the
// handler after the call sees whatever it held beforehand; only the returned 1 marks the entry.
extern "C" int CreateDbHandler(int*) { return 1; }
extern "C" int InitUserEx(int, DbUserInfo*) { return 2; }
extern "C" int SetCode(int, int, const char*) { return 3; }
extern "C" int FreeDbHandler(int) { return 4; }
extern "C" int ArchiveDb(int) { return 5; }
extern "C" int RestoreArchive(int, const char*) { return 6; }
extern "C" int CreateDatabase(int, const char*, const char*, const char*) { return 7; }
extern "C" int Connect(int, const char*) { return 8; }
extern "C" int DropDatabase(int, const char*) { return 9; }
extern "C" int CreateTablespace(int, const char*) { return 10; }
// The two reindex names differ in arity: the two-int Reindex_8 is slot 11 and the one-int
// Reindex_4 is slot 12, so a test can tell which of the two a binding resolved.
extern "C" int Reindex_8(int, int) { return 11; }
#ifndef QES_WITHOUT_REINDEX_ALL
// Under QES_WITHOUT_REINDEX_ALL this symbol is absent and 12 is left as a gap rather than
// renumbering, so GetServiceNames still returns 13 and a lookup of this name finds nothing.
extern "C" int Reindex_4(int) { return 12; }
#endif
extern "C" int GetServiceNames(int, char**, int*, int*) { return 13; }
// The record-reading entries from here on allocate no block, so *reply keeps the caller's value
// and nothing is handed out for FreePtr to take back.
extern "C" int FindRecNext(int, int, int, int, void**) { return 14; }
extern "C" int FindRecPrev(int, int, int, int, void**) { return 15; }
extern "C" int StepToRelative(int, int, int, int) { return 16; }
extern "C" int ReadCurrentRec(int, int, int, int, void**) { return 17; }
extern "C" int SetEventPtr(int, int) { return 18; }
extern "C" int SetEventCookie(int, int) { return 19; }
extern "C" int SqlGetResult(int, int, int, int, int, int) { return 20; }
extern "C" int SqlGetResultText(int, int) { return 21; }
extern "C" int OpenExtPackage(int, const char*) { return 22; }
extern "C" int CloseExtPackage(int, const char*) { return 23; }
// No reply block is allocated and *length is left as passed, so the caller gets code 24 with its
// own pointer and length unchanged.
extern "C" int CallExtFnc(int, const char*, const char*, const void*, void**, int*) { return 24; }
extern "C" int CloseDb(int, int) { return 25; }
extern "C" int OpenDbEx(int, int, int) { return 26; }
extern "C" int OpenDbExA(int, int, const char*, char) { return 27; }
extern "C" int GetQesVersion(int, int, int) { return 28; }
// The description block and its length are not filled in; only the code 29 comes back.
extern "C" int GetDbDescription(int, int, void**, int*) { return 29; }
extern "C" int BeginTransaction(int, const char*, int, int) { return 30; }
extern "C" int AddToTransaction(int, int, int) { return 31; }
extern "C" int EndTransaction(int, bool) { return 32; }
extern "C" int GetServerParam(int, const char*, char**) { return 33; }
extern "C" int FindBlob(int, int, int*, void**) { return 34; }
extern "C" int NewBlob(int, int*, int, const void*) { return 35; }
extern "C" int DelBlob(int, int) { return 36; }
extern "C" int FirstRec(int, int, int, int, void**) { return 37; }
extern "C" int PrevRec(int, int, int, int, void**) { return 38; }
extern "C" int NextRec(int, int, int, int, void**) { return 39; }
extern "C" int LastRec(int, int, int, int, void**) { return 40; }
extern "C" int DefineKey(int, int, int, int) { return 41; }
extern "C" int FindRec(int, int, int, int, void**) { return 42; }
extern "C" int NewRec(int, int, int, int, void**) { return 43; }
extern "C" int ModRec(int, int, int, int, void**) { return 44; }
extern "C" int DelRec(int, int, int, int, void**) { return 45; }
extern "C" int FindData(int, int*, void**, int, int, int, char) { return 46; }
extern "C" int WriteData(int, int, int*, int, int, char) { return 47; }
extern "C" int LockRecord(int, int, int, int) { return 48; }
extern "C" int UnlockRecord(int, int, int, int) { return 49; }
extern "C" int WhoMadeLock(int, int, int, int, char*) { return 50; }
extern "C" int GetNextId(int, const char*, int*) { return 51; }
extern "C" int GetServerTime(int, int) { return 52; }
extern "C" int GetStatuses(int, int, int) { return 53; }
extern "C" int RaimaStatistic(int, int, int, int) { return 54; }
extern "C" int KillUser(int, int) { return 55; }
extern "C" int GetMaxuser(int) { return 56; }
extern "C" int GetCompanyDataFile(int, int, int) { return 57; }
extern "C" int CursorCreate(int, int, int, int, int*) { return 58; }
extern "C" int CursorDrop(int, int) { return 59; }
extern "C" int CursorOperation(int, int, int, int, void*) { return 60; }
extern "C" int BookmarkCreate(int, int, int, int*) { return 61; }
extern "C" int BookmarkDrop(int, int) { return 62; }
extern "C" int BookmarkOperation(int, int, int) { return 63; }
extern "C" int GetCount(int, int, int, int*) { return 64; }
extern "C" int GetConditionedCount(int, int, int, int, int, int, int, int) { return 65; }
extern "C" int FindList(int, int*, void**, void**, int, int, int) { return 66; }
extern "C" int FindGreater(int, int*, void**, void**, int, int, int) { return 67; }
extern "C" int FindLess(int, int*, void**, void**, int, int, int) { return 68; }
extern "C" int GetAllRec(int, int, int, int*, void**) { return 69; }
extern "C" int SqlOperation(int, int, int) { return 70; }
extern "C" int FindListOr(int, int*, void**, void**, int, int, int) { return 71; }
extern "C" int GetRecLocks(int, int*, void**) { return 72; }
extern "C" int RestoreTimestamps(int, const char*, const char*, const char*) { return 73; }
extern "C" int GetV3FileInfo(int, const char*, const char*, unsigned int*, unsigned int*,
                             unsigned int*) {
  return 74;
}
extern "C" int GetAllBinaryDescriptor(int, const char*, void**, int*) { return 75; }
extern "C" int Restructure(int, int, int, int) { return 76; }
extern "C" int SetServerParam(int, const char*, const char*) { return 77; }
extern "C" int LockRecords(int, int, const void*) { return 78; }
extern "C" int SetUserInfo(int, int) { return 79; }
extern "C" int FindBetween(int, int, int, const void*, const void*, void**, int, int*) {
  return 80;
}
extern "C" int TruncateFile(int, int, int) { return 81; }
extern "C" int ServerLog(int, int) { return 82; }
extern "C" int CreateBlobStream(int, int, int) { return 83; }
extern "C" int WriteBlobStream(int, int, int, int) { return 84; }
extern "C" int ReadBlobStream(int, int, int*, void**) { return 85; }
extern "C" int CloseBlobStream(int, int, bool) { return 86; }
extern "C" int DestroyBlobStream(int, int) { return 87; }
extern "C" int GetUserInfo(int, int) { return 88; }
// Last slot, 89; FreePtr at 0 through this entry makes 90 consecutive numbers with the reindex
// entry present.
extern "C" int WriteDbLog(int, int, int, int, int) { return 89; }
