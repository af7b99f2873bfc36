#ifndef SERVER_ENGINE_SESSION_H_
#define SERVER_ENGINE_SESSION_H_

// One handler of the server engine: its own SQLite connection to one
// service, the databases it opened, its transaction, and per table the
// current key and current record. Every operation returns 0, 10002 for
// nothing found, or another code of the client library's range.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QesCliStl/CountryTable.h"
#include "QesCliStl/DbStruct.h"
#include "Server/engine/Block.h"
#include "Server/engine/KeyCodec.h"
#include "Server/engine/Sql.h"

namespace qesdb {

class BlobStream;
class Bookmark;
class Cursor;
class LockFile;
class TableRef;
struct SqlFieldInfo;

// One table of a tablespace as the engine stores it.
struct TableInfo {
  int dbid = 0;
  int index = 0;
  std::string name;  // upper case
  int imageSize = 0;
  std::string sqlName;
  std::vector<KeyInfo> keys;
  std::vector<KeyMember> fields;  // by field position; type 'g'/'k' carry no value
  std::vector<int> fieldEntries;  // by field position: the dictionary entry index
  int firstField = 0;

  // The key whose field has this entry index; null when none.
  const KeyInfo* KeyByEntry(int entry) const;
};

struct Tablespace {
  int dbid = 0;
  // Tells this tablespace from one that replaced it under the same dbid
  // (after a drop or a rollback): what was made on it checks the serial.
  uint64_t serial = 0;
  // The record number of its row in the catalogue's tablespace table: a
  // tablespace made again under the same dbid and name gets another (0:
  // the catalogue has no row for it).
  int64_t catalogRow = 0;
  // The file no longer holds it: another connection dropped or replaced it.
  bool gone = false;
  std::string name;  // as stored
  std::string image;
  DbStruct dict;
  std::vector<TableInfo> tables;
};

// Statements are cached by 16 bits of the dbid: a tablespace whose stored
// dbid is outside the schema's range could answer for another. "" when dbid
// is inside it, else the error text.
std::string DbIdOutsideRange(int64_t dbid, const std::string& name, const std::string& path);

// The result of a prepare on db that failed (a refusal of the schema check
// leaves no SQLite error).
int PrepareFailure(Db& db);
// The count of restores of a service, which a restore keeps in the file's
// user version. The SQLite result.
int ReadRestoreCount(Db& db, int64_t* count);
// The sequences of db's AUTOINCREMENT tables, by table name: the numbers
// handed out. The SQLite result.
int ReadSequences(Db& db, std::vector<std::pair<std::string, int64_t>>* numbers);
// Raises each sequence of db (by table name) to at least its number; a table
// of db without a row gets one. The SQLite result.
int RaiseSequences(Db& db, const std::vector<std::pair<std::string, int64_t>>& numbers);

// Builds the table layout of a dictionary image (dbid names the SQL tables).
// false when the image does not parse or describes no usable table.
bool BuildTablespace(int dbid, const std::string& name, const std::string& image, Tablespace& out);

// A position in one key's order: the record number and, while the record
// is remembered, its image (from which every key's encoding follows). One
// whose record is gone (deleted, or taken back by a rollback) stays where
// the record stood: moves go on from there, reads of it find nothing.
struct Position {
  bool valid = false;
  bool gone = false;
  // The transaction (its epoch) whose delete left the position gone: its
  // rollback stores the record again, and nothing else brings it back. 0
  // for a position gone for good.
  uint64_t goneIn = 0;
  int64_t rowid = 0;
  std::string image;

  void Set(int64_t record, std::string recordImage) {
    valid = true;
    gone = false;
    goneIn = 0;
    rowid = record;
    image = std::move(recordImage);
  }
};

// Records a move read past the one it returned, for the moves that follow
// it. They stand while the database is as it was when they were read: in the
// same transaction while the handler has changed no row, outside one while no
// process has committed.
struct ReadAhead {
  int dbid = -1;
  int tableIndex = -1;
  int keyIndex = -1;
  bool forward = true;
  bool atEnd = false;       // nothing follows the last row
  int limit = 1;            // the rows the last read asked for
  uint64_t epoch = 0;       // the handler's transaction epoch then
  uint64_t generation = 0;  // the connection's statement cache generation then
  int64_t changes = 0;      // the connection's row changes then
  CommitStamp stamp;        // the last commit of any process then
  std::vector<std::pair<int64_t, std::string>> rows;  // record number, image
  size_t next = 0;                                    // the row the next move returns
};

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // --- Service and user -----------------------------------------------------

  // Opens <server>/<service>.db (server "" is the working directory).
  int OpenService(const std::string& server, const std::string& service);
  // Opens a service file by its path. A directory that others may write
  // (ServiceAccess.h), or a file beside the service that is not its own
  // (SideFiles.h), refuses it with 10066 before anything is made.
  int OpenFile(const std::string& path);
  // Creates a new service file; fails with 10005 when it exists, and with
  // 10066 in a directory that others than its maker may write. A file
  // that cannot be made whole is removed again.
  int CreateFile(const std::string& path, const std::string& user, const std::string& password,
                 bool secondLayout);
  bool IsOpen() const { return db_.IsOpen(); }
  // Checks an (upper-cased) user and password against the catalogue:
  // 10014 unknown, 10067 disabled, 10068 wrong password.
  int CheckUser(const std::string& user, const std::string& password, int* userId = nullptr);
  // The logged-in user's name, recorded with the locks the handler takes.
  void SetUser(const std::string& user);
  bool HasUser() const { return hasUser_; }
  // Lets administration calls write without a user (qedb).
  void SetAdministrator() { hasUser_ = true; }
  void SetTimeout(unsigned seconds);
  unsigned TimeoutSeconds() const { return timeoutMs_ / 1000u; }

  // --- Databases ------------------------------------------------------------

  int OpenDb(int dbid, const std::string& name);
  int GetDescription(int dbid, Block& out);
  const Tablespace* FindTablespace(int dbid) const;
  const Tablespace* FindTablespace(const std::string& name) const;
  std::vector<const Tablespace*> Tablespaces() const;

  // --- Records --------------------------------------------------------------

  enum MoveOp { kFirst, kPrev, kNext, kLast, kCurrent };
  enum FindOp { kFindEqual, kFindNext, kFindPrev };
  enum RangeOp { kEqual, kGreater, kLess };

  int DefineKey(int dbid, int tableId, int keyFieldId);
  int Move(MoveOp op, int dbid, int tableId, int recLen, Block& out);
  int Find(FindOp op, int dbid, int tableId, int recLen, void* rec);
  int NewRec(int dbid, int tableId, int recLen, void* rec);
  // replaced, when given, receives the image the write replaced (recLen
  // bytes, zero-filled past a shorter stored image).
  int ModRec(int dbid, int tableId, int recLen, void* rec, void* replaced = nullptr);
  int DelRec(int dbid, int tableId, int recLen, void* rec);
  int TruncateFile(int dbid, int tableId);
  int GetCount(int dbid, int tableId, int* count);

  // Lists: size is the record-image size on the way in.
  int FindList(RangeOp op, int dbid, int tableId, int fieldId, int size, const void* keyImage,
               Block& out);
  int FindListOr(int dbid, int tableId, int fieldId, int size, const void* keyImages, Block& out);
  int FindBetween(int dbid, int tableId, int fieldId, const void* low, const void* high,
                  Block& out);
  int GetAllRec(int dbid, int tableId, Block& out);

  // --- Transactions ---------------------------------------------------------

  int BeginTransaction();
  int EndTransaction(bool commit);

  // --- Counters, parameters, blobs, data items ------------------------------

  int GetNextId(const std::string& name, int* id);
  int GetServerParam(const std::string& name, Block& out);
  int SetServerParam(const std::string& name, const std::string& value);
  int NewBlob(const void* data, int length, int* id);
  int FindBlob(int id, Block& out);
  int DelBlob(int id);
  int WriteData(int dbid, char kind, int key, int value, int extra);
  int FindData(int dbid, char kind, int key, Block& out);

  // --- Record locks ---------------------------------------------------------

  int LockRecord(int dbid, int tableId, int record);
  int UnlockRecord(int dbid, int tableId, int record);
  int WhoMadeLock(int dbid, int tableId, int record, char* who);
  int GetRecLocks(Block& out);
  int LockRecords(int byteCount, const void* entries);

  // --- Bookmarks, cursors, blob streams -------------------------------------

  int BookmarkCreate(int dbid, int tableId, int* id);
  int BookmarkDrop(int id);
  int BookmarkOperation(int id, int op);
  int CursorCreate(int dbid, int tableId, int keyFieldId, int* id);
  int CursorDrop(int id);
  int CursorOperation(int id, int op, int recLen, void* rec);
  int CreateBlobStream(int stream, int blobId);
  int WriteBlobStream(int stream, int offset, int length);
  int ReadBlobStream(int stream, Block& out);
  int CloseBlobStream(int stream, bool deleteBlob);
  int DestroyBlobStream(int stream);

  // --- Administration -------------------------------------------------------

  // Adds a tablespace (dbid 0: the next free one) and its catalogue rows.
  int AddTablespace(const std::string& name, int dbid, const std::string& image,
                    const int version[4], const std::vector<SqlFieldInfo>& sqlInfo);
  int DropTablespace(const std::string& name);
  int SetUserRow(const std::string& name, const std::string& password, bool enabled, int id);
  int Reindex(int tableId);
  // Both refuse a directory that others may write, as an open does.
  // ArchiveTo answers 0 only when the file at path is the copy it wrote.
  int ArchiveTo(const std::string& path);
  int RestoreFrom(const std::string& path);
  int RestoreTimestamps();
  int GetAllBinaryDescriptor(Block& out);
  int InsertImage(const Tablespace& ts, const TableInfo& table, const std::string& image);
  // Record count, stored bytes and last change (Unix time) of the table
  // whose data file has this name: "DB.FILE" (the file of tablespace DB), or
  // a plain file name that only one tablespace has (10011 when none has it
  // or more than one).
  int FileInfo(const std::string& fileName, uint32_t* count, uint32_t* bytes, uint32_t* changed);

  const std::string& ErrorText() const { return error_; }

 private:
  struct TableState;

  // The pragmas after open; for an existing file (or one just made) first
  // the check of its schema, which the connection keeps from then on:
  // anything but the tables and indexes the engine makes is refused (10065).
  int Prepare(bool existing);
  // 0 when a stored image has its table's record size, else 10070: a
  // record cut short is not the record, and padding it would write a
  // guess back.
  int CheckStored(const TableInfo& table, size_t size);
  // Reads the tablespaces from the file; one whose dictionary is unchanged
  // keeps its serial, and what the handler held on one that is gone or
  // changed goes. When the reading fails the handler keeps what it held.
  int LoadTablespaces();
  // Holds a tablespace under its dbid with a serial of its own.
  void Adopt(std::unique_ptr<Tablespace> ts);
  // The catalogue row of every tablespace, by dbid.
  int ReadCatalogRows(const Tablespace& sys, std::map<int, int64_t>* rows);
  // After a change of the schema, before a statement runs on it: marks
  // every tablespace the file no longer holds as the handler holds it gone
  // (an open one answers 10057 from then on), and refuses the statement
  // when it names a table of one.
  bool CheckSchemaChange(const char* sql);
  // ReadRestoreCount of the handler's connection; -1 when it cannot be read.
  int64_t ReadRestoreMark();
  // After another connection restored an archive into the service: every
  // position, cursor and bookmark position, and every blob stream of the
  // handler belonged to the file before, and is gone (10002); the collation
  // is the file's again.
  void LoseContent();
  // Copies the checked archive copy into the service under the service's
  // write lock, taken before anything is copied: there the numbers the
  // service handed out are carried into the copy, so that none comes again,
  // and the count of restores goes up by one (*mark).
  int ReplaceContent(Db& copy, int64_t* mark);
  // Sets the service connection's lock wait to the handler's timeout.
  // SQLite re-arms the wait at each statement, never at a backup step: after
  // a backup step that timed out, the next would not wait at all.
  void ArmLockWait();
  // 10057 for a tablespace that was dropped or replaced after the handler
  // opened it.
  int Dropped(int dbid);
  // Drops what the handler held on the tablespace under dbid: it is gone
  // or no longer the one it was.
  void Forget(int dbid);
  // The table a cursor or bookmark was made on; 10002 once it is gone.
  int TableOf(const TableRef& ref, const TableInfo** table) const;
  // The stream's blob as the file holds it now; 10002 when it is gone.
  int BlobExists(int blobId);
  // The blob's row deleted, as a part of the write the caller opened:
  // 0, or 10002 when there is none.
  int DeleteBlobRow(int blobId);
  // The blob is gone, and every stream on it.
  void ForgetStreamsOf(int blobId);
  int LoadCollation();
  // Adds or changes a user's row of the catalogue (SetUserRow) inside a
  // write that holds the write lock.
  int WriteUserRow(const std::string& name, const std::string& password, bool enabled, int id);
  // The catalogue, the parameters and the first user of a new service, in
  // one transaction.
  int FillNewService(const std::string& user, const std::string& password, bool secondLayout);
  int CreateTableStorage(const Tablespace& ts);
  int Resolve(int dbid, int tableId, const Tablespace** ts, const TableInfo** table);
  int ResolveOpen(int dbid, int tableId, int recLen, const Tablespace** ts, const TableInfo** table,
                  TableState** state);
  TableState& State(int dbid, int tableIndex);
  const KeyInfo* CurrentKey(const TableInfo& table, const TableState& state) const;
  int KeyIndexOf(const TableInfo& table, int keyFieldId) const;
  std::string KeyOf(const KeyInfo& key, const std::string& image) const;
  std::string KeyOf(const KeyInfo& key, const void* image, int size) const;
  // The record of a step from pos in key's order (key null: record numbers).
  int Step(const TableInfo& table, const KeyInfo* key, const Position* pos, bool forward,
           int64_t* rowid, std::string* image);
  // Up to limit records of steps from pos, in move order.
  int StepRows(const TableInfo& table, const KeyInfo* key, const Position* pos, bool forward,
               int limit, std::vector<std::pair<int64_t, std::string>>* rows);
  // Step for a move, reading ahead for a walk (readAhead_).
  int MoveStep(const TableInfo& table, const TableState& state, const KeyInfo* key,
               const Position* pos, bool forward, int64_t* rowid, std::string* image);
  // After ModRec wrote image for record rowid in a transaction: the walk's
  // rows ahead stand when it changed the walk's current record only and the
  // record kept its place in the walk's order (samePlace).
  void KeepReadAhead(const TableInfo& table, const TableState& state, int64_t rowid,
                     const std::string& image, bool samePlace);
  int ReadRow(const TableInfo& table, int64_t rowid, std::string* image);
  int Locate(const TableInfo& table, TableState& state, const void* rec, int64_t* rowid,
             std::string* oldImage);
  // Whether the handler may read now: the transaction it began (if any)
  // still stands. SQLite may roll a transaction back itself when one of its
  // statements fails (an interrupt, an I/O error, a full disk), and lets the
  // write lock go with it; every read then answers 10055 until
  // EndTransaction: what the handler read in the transaction is no longer
  // in the file, and what it would read now is not its own. Every move
  // asks, so it is inline.
  int ReadBegin() {
    return inTransaction_ && sqlite3_get_autocommit(db_.handle()) ? LostTransaction() : 0;
  }
  // 10055, for a transaction that SQLite rolled back by itself.
  int LostTransaction();
  // Whether the handler may write now: it has a user, and the transaction
  // it began (if any) still stands.
  int WriteBegin();
  // Opens a write that holds the service's write lock, waiting for the lock
  // up to the handler's timeout: outside the handler's transaction a
  // transaction of its own, inside it the savepoint name (the transaction
  // holds the lock already). 0, or the code with nothing left open.
  int OpenWrite(const char* savepoint);
  // Ends a write that OpenWrite opened: released when code is 0 (a failed
  // release gives its code), else rolled back. Returns the write's code.
  int CloseWrite(const char* savepoint, int code);
  // Opens a write that reads what it changes first, so that it changes
  // what it read: outside the handler's transaction it holds the service's
  // write lock from before the read to its commit (OpenWrite), and no other
  // process can change or delete what it read in between; inside the
  // transaction, which holds the lock, it needs nothing more. 0, or the
  // code with nothing left open. Every record write in a transaction asks,
  // so it is inline.
  int OpenFoundWrite() { return inTransaction_ ? 0 : OpenWrite("found"); }
  // Ends a write that OpenFoundWrite opened, as CloseWrite does.
  int CloseFoundWrite(int code) { return inTransaction_ ? code : CloseWrite("found", code); }
  // Opens a write (OpenWrite) that acts on the tablespaces as the file
  // holds them: they are read again under the write lock, so that none that
  // another process added, dropped or replaced since the handler read them
  // is missed or taken for what it was. 0, or the code with nothing left
  // open.
  int OpenSchemaWrite(const char* savepoint);
  // The opening of ModRec and DelRec: the table, its state, and the record
  // the image's current-key value names, found inside a write that
  // OpenFoundWrite opened and that the caller closes.
  int LocateForWrite(int dbid, int tableId, int recLen, const void* rec, const TableInfo** table,
                     TableState** state, int64_t* rowid, std::string* oldImage);
  // The code of the client library's range for a failed SQLite result.
  int MapBusy(int rc) const;
  // Fails with the code and the text of the connection's last error.
  int FailSql(int rc);
  int Fail(int code, const std::string& text);
  int Reencode(const TableInfo& table);
  // After a rollback of a transaction that changed them: the tablespaces and
  // the collation as the file holds them again (a failed reading leaves the
  // handler without tablespaces and gives its code).
  int ReloadAfterRollback();
  // Rolls the transaction back to its begin and keeps, under the same write
  // lock, the record numbers and blob ids it handed out: the sequences are
  // raised past them and committed. When that fails the transaction is
  // rolled back whole and the numbers are raised at the next write.
  int RollBackKeepingNumbers();
  // After SQLite rolled the transaction back by itself, the sequences are
  // as before it: what it handed out is raised at the next write.
  void NoteLostNumbers();
  // Raises each sequence (by table name) to at least its number.
  int RaiseSequences(const std::vector<std::pair<std::string, int64_t>>& numbers);
  // The raise of the numbers a lost transaction handed out, committed at
  // once (or as part of the transaction under way).
  int RaiseLostNumbers();
  // After a rollback: what the transaction deleted is stored again, so the
  // current records, cursors and bookmarks it left gone (or a truncation
  // cleared) stand on their records again; no other position comes back.
  void ReviveDeleted(uint64_t transactionEpoch);
  // After a rollback: the records the transaction inserted are gone. Every
  // position on one of them is made gone, so that it never reads another
  // record, and every stream on a blob it made goes.
  void LoseInserted();
  bool FieldMember(const TableInfo& table, int fieldId, KeyMember* member,
                   const KeyInfo** key) const;
  int Scan(const TableInfo& table, const KeyInfo* key, const KeyMember* member, RangeOp op,
           const std::string& value, const std::string* high, Block& out);
  int ReplaceImage(const TableInfo& table, int64_t rowid, const std::string& image);
  // Every row of a table as (record number, image), in record-number order
  // (10070 when one has the wrong length).
  int ReadAllRows(const TableInfo& table, std::vector<std::pair<int64_t, std::string>>* rows);
  int DeleteRow(const TableInfo& table, int64_t rowid);
  // The table of a data file named as FileInfo takes it; null when none,
  // and then *clash names the tablespaces a plain name is in.
  const TableInfo* FindDataFile(const std::string& fileName, std::string* clash) const;
  int InsertCatalogRows(const Tablespace& ts, const int version[4],
                        const std::vector<SqlFieldInfo>& sqlInfo, int64_t* catalogRow);
  int DeleteCatalogRows(const Tablespace& ts);

  Db db_;
  std::string path_;
  std::string error_;
  unsigned timeoutMs_;
  bool hasUser_;
  std::string user_;
  uint32_t pid_;
  int handlerId_;
  bool inTransaction_;
  uint64_t epoch_;  // bumps at each transaction begin
  // Per table the transaction inserted into, the first and the last record
  // number it gave: every record from the first on is the transaction's
  // own, as numbers only grow (AUTOINCREMENT) and no one else writes
  // meanwhile.
  struct NewNumbers {
    int64_t first;
    int64_t last;
  };
  std::map<std::pair<int, int>, NewNumbers> firstNew_;
  // The same for the blobs the transaction made (0: none).
  int64_t firstBlob_;
  int64_t lastBlob_;
  // Sequences (by table name) that a transaction SQLite rolled back handed
  // out numbers of: the next write raises them, so no number comes twice.
  std::vector<std::pair<std::string, int64_t>> lostNumbers_;
  // The transaction changed what is held in memory (tablespaces, the
  // collation): a rollback reloads it from the file.
  bool memoryChanged_;
  CountryTable collation_;
  std::map<int, std::unique_ptr<Tablespace>> spaces_;
  // The tablespaces the handler opened, by dbid: false once the one it
  // opened is gone, until it opens that dbid again.
  std::map<int, bool> open_;
  std::map<std::pair<int, int>, std::unique_ptr<TableState>> states_;
  std::map<int, std::unique_ptr<Cursor>> cursors_;
  std::map<int, std::unique_ptr<Bookmark>> bookmarks_;
  std::map<int, std::unique_ptr<BlobStream>> streams_;
  int nextCursor_;
  int nextBookmark_;
  uint64_t nextSerial_;
  std::unique_ptr<LockFile> locks_;
  ReadAhead readAhead_;
  // The count of restores the handler knows the file by.
  int64_t restoreMark_;
  // Bumps when the handler finds the file restored. A read that finds it on
  // its way (the read is where SQLite sees the change) read from a position
  // of the file before: it answers 10002.
  uint64_t restores_;
  static std::atomic<int> nextHandlerTag_;

  friend class ServiceAdmin;
};

}  // namespace qesdb

#endif  // SERVER_ENGINE_SESSION_H_
