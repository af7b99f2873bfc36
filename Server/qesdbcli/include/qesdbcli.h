/*
 * qesdbcli: the entry points of the database client library.
 *
 * The library is loaded at run time and bound entry by entry, so this header
 * is the contract of both sides: the library defines these functions and the
 * binder's function-pointer types are the typedefs below, so the two cannot
 * drift apart.
 *
 * Exported C names: each entry is exported under its plain name (FreePtr,
 * FindRec, ...), except the two reindex entries, which differ only in their
 * argument bytes and are exported as Reindex_8 (one table) and Reindex_4
 * (every table). The binder asks for the decorated names ("_FreePtr@4",
 * "_Reindex@8") and the module layer maps them to these symbols.
 *
 * Conventions every entry keeps:
 * - The first argument is the server handler; QESDB_NO_HANDLER means none.
 * - The result is QESDB_OK, QESDB_NOT_FOUND or another code of the library's
 *   range (QESDB_ERR_FIRST..QESDB_ERR_LAST); a code below
 *   QESDB_SOCKET_ERROR_BASE stands for socket error (-code - 10000).
 * - Blocks handed out through a pointer argument belong to the library until
 *   the caller releases them with FreePtr (which accepts NULL). A failing
 *   entry hands out no block, except CallExtFnc's reply.
 * - Parameters declared "void** rec" take the address of the caller's
 *   pointer to a record image; find, new, modify and delete write the record
 *   in place, moves and lists hand out a new block.
 * - recLen / size is the record-image size: the dictionary's record length
 *   minus its data offset.
 * - Texts are zero-terminated single-byte strings.
 */
#ifndef QESDBCLI_QESDBCLI_H_
#define QESDBCLI_QESDBCLI_H_

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
enum {
  QESDB_OK = 0,
  QESDB_ERR_FIRST = 10000,
  QESDB_LOCK_ERROR = 10000,
  QESDB_TRANSACTION_OPEN_FAILED = 10001,
  QESDB_NOT_FOUND = 10002,
  QESDB_NO_SUCH_DATABASE = 10003,
  QESDB_DATABASE_CLOSED = 10004,
  QESDB_DUPLICATE = 10005, /* unique key exists, or record locked */
  QESDB_WRITE_ERROR = 10006,
  QESDB_TASK_FAILED = 10007,
  QESDB_SAVE_FAILED = 10009,
  QESDB_LIST_ERROR = 10010,
  QESDB_READ_ERROR = 10011,
  QESDB_BAD_TABLE = 10012,
  QESDB_BAD_KEY = 10013,
  QESDB_NO_HANDLER = 10014, /* also: unknown user */
  QESDB_UNKNOWN_USER = 10014,
  QESDB_BAD_CONNECTION = 10015, /* unknown handler */
  QESDB_NO_MEMORY = 10016,
  QESDB_BAD_DATABASE = 10017,
  QESDB_DELETE_FAILED = 10018,
  QESDB_ALREADY_CLOSED = 10019,
  QESDB_ALREADY_OPEN = 10020,
  QESDB_NO_KEY = 10021,
  QESDB_BAD_RELATION = 10022,
  QESDB_TRANSACTION_ACTIVE = 10023,
  QESDB_LOCK_ACTIVE = 10024,
  QESDB_SYSTEM_RECORD = 10025,
  QESDB_LOCK_MISSING = 10026,
  QESDB_BAD_QUERY = 10027,
  QESDB_NO_UNIQUE_KEY = 10028,
  QESDB_BAD_DIRECTION = 10029,
  QESDB_BAD_FIELD_TYPE = 10030,
  QESDB_BAD_DBO_RECORD_SIZE = 10031,
  QESDB_BAD_TABLE_COUNT = 10032,
  QESDB_BAD_DBO_VERSION = 10033,
  QESDB_DBO_MISSING = 10034,
  QESDB_NO_SUCH_TASK = 10035, /* unknown extension package */
  QESDB_BAD_RECORD_SIZE = 10036,
  QESDB_BAD_OPEN_MODE = 10037,
  QESDB_ENTRY_UNAVAILABLE = 10038,
  QESDB_NO_SUCH_SERVICE = 10039,
  QESDB_LOCK_TYPE_FIXED = 10040,
  QESDB_TABLE_LOCKED = 10041,
  QESDB_VERSION_MISMATCH = 10043,
  QESDB_UNKNOWN_CODE = 10044,
  QESDB_REGISTRY_READ_ERROR = 10047,
  QESDB_BAD_COMPUTER_NAME = 10048,
  QESDB_NAME_TOO_LONG = 10049,
  QESDB_BAD_POINTER = 10050,
  QESDB_TRANSACTION_TABLES = 10051,
  QESDB_TRANSACTION_TABLE_NAME = 10052,
  QESDB_USER_NAME_CLASH = 10053,
  QESDB_TIMEOUT = 10054,
  QESDB_TRANSACTION_REQUIRED = 10055,
  QESDB_SERVER_WARNING = 10056,
  QESDB_SERVER_ERROR = 10057,
  QESDB_NO_DIRECTORY = 10058,
  QESDB_START_PARAMETER_MISSING = 10059,
  QESDB_NOT_INITIALIZED = 10060, /* EndTransaction without a transaction */
  QESDB_ID_GENERATION_FAILED = 10061,
  QESDB_RECORD_NOT_FOUND = 10062,
  QESDB_RECORD_CHANGED = 10063,
  QESDB_SERVER_EXCEPTION = 10064,
  QESDB_DATABASE_DAMAGED = 10065,
  QESDB_NOT_PERMITTED = 10066,
  QESDB_USER_DISABLED = 10067,
  QESDB_WRONG_PASSWORD = 10068,
  QESDB_PARAMETER_FIXED = 10069,
  QESDB_STRUCTURE_DAMAGED = 10070,
  QESDB_RESTRUCTURE_SYNTAX = 10071,
  QESDB_RESTRUCTURE_DATA = 10072,
  QESDB_NO_MORE_DATA = 10073,
  QESDB_ERR_LAST = 10073,
  QESDB_SOCKET_ERROR_BASE = -20000
};

/* Database id of the system catalogue. */
enum { QESDB_SYSDB_ID = 19 };

/* Operations of CursorOperation and BookmarkOperation. */
enum {
  QESDB_CURSOR_FIRST = 0,
  QESDB_CURSOR_PREV = 1,
  QESDB_CURSOR_NEXT = 2,
  QESDB_CURSOR_LAST = 3,
  QESDB_CURSOR_REREAD = 4
};
enum { QESDB_BOOKMARK_SET = 0, QESDB_BOOKMARK_GOTO = 1 };

/*
 * The user record InitUserEx reads: 251 bytes, packed, little-endian, texts
 * zero-terminated. The layout is the wire format both sides share.
 */
enum { QESDB_USERINFO_SIZE = 251, QESDB_USERINFO_VERSION = 4, QESDB_USERINFO_TEXT = 32 };

#pragma pack(push, 1)
typedef struct DbUserInfo {
  unsigned int size;                  /* 0: QESDB_USERINFO_SIZE */
  unsigned int version;               /* 4: QESDB_USERINFO_VERSION */
  char user[QESDB_USERINFO_TEXT];     /* 8 */
  char computer[QESDB_USERINFO_TEXT]; /* 40 */
  char server[QESDB_USERINFO_TEXT];   /* 72 */
  char service[QESDB_USERINFO_TEXT];  /* 104 */
  char reserved[QESDB_USERINFO_TEXT]; /* 136 */
  char openmode[QESDB_USERINFO_TEXT]; /* 168 */
  unsigned char useblob;              /* 200 */
  unsigned char uselock;              /* 201 */
  unsigned char enableevents;         /* 202 */
  unsigned int pid;                   /* 203 */
  unsigned int timeout;               /* 207: seconds; 0 means the default */
  char password[QESDB_USERINFO_TEXT]; /* 211 */
  unsigned int regdbpages;            /* 243 */
  unsigned int regowlpages;           /* 247 */
} DbUserInfo;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(DbUserInfo) == QESDB_USERINFO_SIZE, "DbUserInfo is a 251-byte wire record");
#else
_Static_assert(sizeof(DbUserInfo) == QESDB_USERINFO_SIZE, "DbUserInfo is a 251-byte wire record");
#endif

/* Record-lock entries: GetRecLocks hands out 28-byte entries, LockRecords
 * takes 9-byte entries; both little-endian, packed, back to back. */
enum { QESDB_RECLOCK_ENTRY_SIZE = 28, QESDB_LOCKREQUEST_ENTRY_SIZE = 9 };

/*
 * Each entry is declared once: its C function and its function-pointer type
 * (Pf<Name>) come from the same parameter list.
 */
#define QESDB_ENTRY(name, params) \
  int name params;                \
  typedef int(*Pf##name) params;

/* ---- Entries, in slot order ------------------------------------------- */
/* Entries whose parameters are a1, a2, ... are called by no client class; the
 * library need not export them, and their parameters only keep the slot's
 * argument count. */

/* 0-13: blocks, handlers, administration. */
QESDB_ENTRY(FreePtr, (void* block))
QESDB_ENTRY(CreateDbHandler, (int* handler))
QESDB_ENTRY(InitUserEx, (int handler, DbUserInfo* info))
QESDB_ENTRY(SetCode, (int handler, int length, const char* code))
QESDB_ENTRY(FreeDbHandler, (int handler))
QESDB_ENTRY(ArchiveDb, (int handler))
QESDB_ENTRY(RestoreArchive, (int handler, const char* name))
QESDB_ENTRY(CreateDatabase, (int handler, const char* name, const char* user, const char* password))
QESDB_ENTRY(Connect, (int handler, const char* server))
QESDB_ENTRY(DropDatabase, (int handler, const char* name))
QESDB_ENTRY(CreateTablespace, (int handler, const char* name))
QESDB_ENTRY(Reindex_8, (int handler, int table)) /* _Reindex@8: one table, -1 every table */
QESDB_ENTRY(Reindex_4, (int handler))            /* _Reindex@4: every table */
QESDB_ENTRY(GetServiceNames, (int handler, char** block, int* unused, int* count))

/* 14-21 */
QESDB_ENTRY(FindRecNext, (int handler, int dbid, int tableId, int recLen, void** rec))
QESDB_ENTRY(FindRecPrev, (int handler, int dbid, int tableId, int recLen, void** rec))
QESDB_ENTRY(StepToRelative, (int a1, int a2, int a3, int a4))
QESDB_ENTRY(ReadCurrentRec, (int handler, int dbid, int tableId, int recLen, void** rec))
QESDB_ENTRY(SetEventPtr, (int a1, int a2))
QESDB_ENTRY(SetEventCookie, (int a1, int a2))
QESDB_ENTRY(SqlGetResult, (int a1, int a2, int a3, int a4, int a5, int a6))
QESDB_ENTRY(SqlGetResultText, (int a1, int a2))

/* 22-24: extension packages. CallExtFnc takes the input length in *length
 * and returns the reply's length there; it hands out its reply with any
 * result, and the caller frees it. */
QESDB_ENTRY(OpenExtPackage, (int handler, const char* package))
QESDB_ENTRY(CloseExtPackage, (int handler, const char* package))
QESDB_ENTRY(CallExtFnc, (int handler, const char* package, const char* function, const void* input,
                         void** reply, int* length))

/* 25-36: databases, transactions, parameters, blobs. */
QESDB_ENTRY(CloseDb, (int a1, int a2))
QESDB_ENTRY(OpenDbEx, (int a1, int a2, int a3))
QESDB_ENTRY(OpenDbExA, (int handler, int dbid, const char* name, char mode))
QESDB_ENTRY(GetQesVersion, (int a1, int a2, int a3))
QESDB_ENTRY(GetDbDescription, (int handler, int dbid, void** image, int* length))
QESDB_ENTRY(BeginTransaction, (int handler, const char* name, int reserved1, int reserved2))
QESDB_ENTRY(AddToTransaction, (int a1, int a2, int a3))
QESDB_ENTRY(EndTransaction, (int handler, bool commit))
QESDB_ENTRY(GetServerParam, (int handler, const char* name, char** value))
QESDB_ENTRY(FindBlob, (int handler, int blobId, int* length, void** data))
QESDB_ENTRY(NewBlob, (int handler, int* blobId, int length, const void* data))
QESDB_ENTRY(DelBlob, (int handler, int blobId))

/* 37-47: moves, keys, finds, writes, data items. */
QESDB_ENTRY(FirstRec, (int handler, int dbid, int tableId, int recLen, void** rec))
QESDB_ENTRY(PrevRec, (int handler, int dbid, int tableId, int recLen, void** rec))
QESDB_ENTRY(NextRec, (int handler, int dbid, int tableId, int recLen, void** rec))
QESDB_ENTRY(LastRec, (int handler, int dbid, int tableId, int recLen, void** rec))
/* DefineKey's keyFieldId -1 means record-number order. */
QESDB_ENTRY(DefineKey, (int handler, int dbid, int tableId, int keyFieldId))
QESDB_ENTRY(FindRec, (int handler, int dbid, int tableId, int recLen, void** rec))
QESDB_ENTRY(NewRec, (int handler, int dbid, int tableId, int recLen, void** rec))
QESDB_ENTRY(ModRec, (int handler, int dbid, int tableId, int recLen, void** rec))
QESDB_ENTRY(DelRec, (int handler, int dbid, int tableId, int recLen, void** rec))
QESDB_ENTRY(FindData,
            (int handler, int* length, void** data, int key, int value, int dbid, char kind))
QESDB_ENTRY(WriteData, (int handler, int key, int* value, int extra, int dbid, char kind))

/* 48-57: locks, counters. WhoMadeLock writes the owner's name into a
 * 32-byte buffer. */
QESDB_ENTRY(LockRecord, (int handler, int dbid, int tableId, int record))
QESDB_ENTRY(UnlockRecord, (int handler, int dbid, int tableId, int record))
QESDB_ENTRY(WhoMadeLock, (int handler, int dbid, int tableId, int record, char* who))
QESDB_ENTRY(GetNextId, (int handler, const char* counter, int* id))
QESDB_ENTRY(GetServerTime, (int a1, int a2))
QESDB_ENTRY(GetStatuses, (int a1, int a2, int a3))
QESDB_ENTRY(RaimaStatistic, (int a1, int a2, int a3, int a4))
QESDB_ENTRY(KillUser, (int a1, int a2))
QESDB_ENTRY(GetMaxuser, (int a1))
QESDB_ENTRY(GetCompanyDataFile, (int a1, int a2, int a3))

/* 58-65: cursors, bookmarks, counts. */
QESDB_ENTRY(CursorCreate, (int handler, int dbid, int tableId, int keyFieldId, int* cursor))
QESDB_ENTRY(CursorDrop, (int handler, int cursor))
QESDB_ENTRY(CursorOperation, (int handler, int cursor, int operation, int recLen, void* rec))
QESDB_ENTRY(BookmarkCreate, (int handler, int dbid, int tableId, int* bookmark))
QESDB_ENTRY(BookmarkDrop, (int handler, int bookmark))
QESDB_ENTRY(BookmarkOperation, (int handler, int bookmark, int operation))
QESDB_ENTRY(GetCount, (int handler, int dbid, int tableId, int* count))
QESDB_ENTRY(GetConditionedCount, (int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8))

/* 66-72: lists. size goes in as the record-image size (FindListOr: the
 * byte length of its key records) and comes back as the block's length. */
QESDB_ENTRY(FindList, (int handler, int* size, void** keyRecord, void** result, int dbid,
                       int tableId, int keyFieldId))
QESDB_ENTRY(FindGreater, (int handler, int* size, void** keyRecord, void** result, int dbid,
                          int tableId, int keyFieldId))
QESDB_ENTRY(FindLess, (int handler, int* size, void** keyRecord, void** result, int dbid,
                       int tableId, int keyFieldId))
QESDB_ENTRY(GetAllRec, (int handler, int dbid, int tableId, int* size, void** result))
QESDB_ENTRY(SqlOperation, (int a1, int a2, int a3))
QESDB_ENTRY(FindListOr, (int handler, int* size, void** keyRecords, void** result, int dbid,
                         int tableId, int keyFieldId))
QESDB_ENTRY(GetRecLocks, (int handler, int* size, void** entries))

/* 73-82: administration, parameters, bounded lists. */
QESDB_ENTRY(RestoreTimestamps,
            (int handler, const char* service, const char* user, const char* password))
QESDB_ENTRY(GetV3FileInfo, (int handler, const char* service, const char* fileName,
                            unsigned int* info1, unsigned int* info2, unsigned int* info3))
QESDB_ENTRY(GetAllBinaryDescriptor, (int handler, const char* service, void** block, int* length))
QESDB_ENTRY(Restructure, (int a1, int a2, int a3, int a4))
QESDB_ENTRY(SetServerParam, (int handler, const char* name, const char* value))
QESDB_ENTRY(LockRecords, (int handler, int byteCount, const void* entries))
QESDB_ENTRY(SetUserInfo, (int a1, int a2))
QESDB_ENTRY(FindBetween, (int handler, int dbid, int tableId, const void* low, const void* high,
                          void** result, int fieldId, int* size))
QESDB_ENTRY(TruncateFile, (int handler, int dbid, int tableId)) /* -1: every table */
QESDB_ENTRY(ServerLog, (int a1, int a2))

/* 83-89: blob streams. */
QESDB_ENTRY(CreateBlobStream, (int handler, int stream, int blobId))
QESDB_ENTRY(WriteBlobStream, (int handler, int stream, int offset, int length))
QESDB_ENTRY(ReadBlobStream, (int handler, int stream, int* length, void** data))
QESDB_ENTRY(CloseBlobStream, (int handler, int stream, bool deleteBlob))
QESDB_ENTRY(DestroyBlobStream, (int handler, int stream))
QESDB_ENTRY(GetUserInfo, (int a1, int a2))
QESDB_ENTRY(WriteDbLog, (int a1, int a2, int a3, int a4, int a5))

/* ---- Entries of this library's own, beyond the slots ------------------- */
/* The class library binds them by name when the library has them, and works
 * without them otherwise. */

/* ModRec that also hands back the record it replaced: on success, replaced
 * (recLen bytes of the caller's) receives the image the record held before
 * the write, as the server located it by its own rule. The class library
 * learns from it which blob ids the record stopped naming, which the image it
 * sent cannot tell when the write reached another record than the one the
 * caller last saw. On any failure replaced is left as it was. */
QESDB_ENTRY(ModRecReplaced,
            (int handler, int dbid, int tableId, int recLen, void** rec, void* replaced))

/* The words of the handler's last refusal: when the handler's last call of
 * those that open the service or its files (InitUserEx, OpenDbExA,
 * ArchiveDb, RestoreArchive, CreateDatabase, RestoreTimestamps,
 * GetV3FileInfo, GetAllBinaryDescriptor) answered QESDB_NOT_PERMITTED for a file or
 * directory it may not use, *text receives the server's words for it: which
 * file is refused, why, and where the file may hold changes, how root keeps
 * them. Otherwise *text receives "". The block is the caller's to free with
 * FreePtr. */
QESDB_ENTRY(GetRefusalText, (int handler, char** text))

#undef QESDB_ENTRY

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QESDBCLI_QESDBCLI_H_ */
