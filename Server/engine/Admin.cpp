/*
 * Gives administrative access to a database file through one Session. Open opens the file, marks
 * the session as administrator and hands it to a new ServiceAdmin. Create works with a session of
 * its own and keeps none. Each other member forwards to the session and, on a nonzero code, stores
 * a message through Fail and returns that code. Table operations look up the database by name and
 * the table by its dictionary id.
 */
#include "QesCliStl/DbIds.h"
#include "Server/engine/Engine.h"
#include "Server/engine/Record.h"
#include "Server/engine/Session.h"
#include "qesdbcli.h"

namespace qesdb {

std::string RecordTableName(int dbid, int tableIndex) {
  // Example: dbid 7, table index 2 gives "rec_7_2".
  return "rec_" + std::to_string(dbid) + "_" + std::to_string(tableIndex);
}

ServiceAdmin::ServiceAdmin(std::unique_ptr<Session> session) : session_(std::move(session)) {}

ServiceAdmin::~ServiceAdmin() = default;

int ServiceAdmin::Fail(int code, const std::string& text) {
  // Returns the code unchanged, so callers can return it directly.
  error_ = text;
  return code;
}

int ServiceAdmin::Create(const std::string& file, const std::string& user,
                         const std::string& password, std::string* error, CatalogLayout layout) {
  Session session;
  // The second catalogue layout is passed to the session as a flag.
  int code = session.CreateFile(file, user, password, layout == CatalogLayout::kSecond);
  if (code && error) *error = session.ErrorText();
  return code;
}

// *out is set only on success, and error may be null.
int ServiceAdmin::Open(const std::string& file, std::unique_ptr<ServiceAdmin>* out,
                       std::string* error) {
  std::unique_ptr<Session> session(new Session);
  int code = session->OpenFile(file);
  if (code) {
    if (error) *error = session->ErrorText();
    return code;
  }
  session->SetAdministrator();
  out->reset(new ServiceAdmin(std::move(session)));
  return 0;
}

int ServiceAdmin::AddTablespace(const std::string& name, int dbid, const std::string& image,
                                const int version[4], const std::vector<SqlFieldInfo>& sqlInfo) {
  int code = session_->AddTablespace(name, dbid, image, version, sqlInfo);
  return code ? Fail(code, session_->ErrorText()) : 0;
}

int ServiceAdmin::SetUser(const std::string& name, const std::string& password, bool enabled,
                          int id) {
  int code = session_->SetUserRow(name, password, enabled, id);
  return code ? Fail(code, session_->ErrorText()) : 0;
}

int ServiceAdmin::Begin() {
  int code = session_->BeginTransaction();
  // What the transaction writes follows the dictionaries as the file holds
  // them under its lock, not as the open read them.
  if (code == 0 && (code = session_->LoadTablespaces()) != 0) session_->EndTransaction(false);
  // If loading fails, the transaction just begun is ended without commit, and the load's code is
  // returned.
  return code ? Fail(code, "cannot begin a transaction: " + session_->ErrorText()) : 0;
}

int ServiceAdmin::Commit() {
  int code = session_->EndTransaction(true);
  return code ? Fail(code, "cannot commit: " + session_->ErrorText()) : 0;
}

int ServiceAdmin::Rollback() {
  int code = session_->EndTransaction(false);
  return code ? Fail(code, "cannot roll back: " + session_->ErrorText()) : 0;
}

namespace {

const TableInfo* FindTable(const Tablespace& ts, const std::string& table) {
  int id = ts.dict.GetTableId(table);
  // Failed lookups and ids below the first table id give null; other ids map through TableIndex to
  // their entry in ts.tables.
  return id < dbids::kFirstTableId ? nullptr : &ts.tables[dbids::TableIndex(id)];
}

}  // namespace

int ServiceAdmin::InsertImage(const std::string& db, const std::string& table,
                              const std::string& image) {
  const Tablespace* ts = session_->FindTablespace(db);
  if (!ts) return Fail(QESDB_NO_SUCH_DATABASE, "no such database: " + db);
  const TableInfo* t = FindTable(*ts, table);
  if (!t) return Fail(QESDB_BAD_TABLE, "no such table: " + db + "." + table);
  // The image must have exactly the table's record size.
  if (static_cast<int>(image.size()) != t->imageSize)
    return Fail(QESDB_BAD_RECORD_SIZE, "a record of " + db + "." + table + " has " +
                                           std::to_string(t->imageSize) + " bytes, not " +
                                           std::to_string(image.size()));
  int code = session_->InsertImage(*ts, *t, image);
  // A duplicate gets its own message naming the table.
  if (code == QESDB_DUPLICATE) return Fail(code, "a unique key of " + db + "." + table + " exists");
  return code ? Fail(code, session_->ErrorText()) : 0;
}

int ServiceAdmin::InsertFields(const std::string& db, const std::string& table,
                               const std::vector<FieldText>& values) {
  const Tablespace* ts = session_->FindTablespace(db);
  if (!ts) return Fail(QESDB_NO_SUCH_DATABASE, "no such database: " + db);
  const TableInfo* t = FindTable(*ts, table);
  if (!t) return Fail(QESDB_BAD_TABLE, "no such table: " + db + "." + table);
  Record r(*ts, *t);
  for (const FieldText& v : values) {
    if (!r.Has(v.field))
      return Fail(QESDB_BAD_KEY, "no such field: " + db + "." + table + "." + v.field);
    if (!r.SetFromText(v.field, v.value))
      return Fail(QESDB_BAD_FIELD_TYPE,
                  "the value does not fit the field " + v.field + ": " + v.value);
  }
  // InsertImage looks both names up again and checks the built image's size.
  return InsertImage(db, table, r.image());
}

int ServiceAdmin::ReadAll(const std::string& db, const std::string& table,
                          std::vector<std::string>* images) {
  const Tablespace* ts = session_->FindTablespace(db);
  if (!ts) return Fail(QESDB_NO_SUCH_DATABASE, "no such database: " + db);
  const TableInfo* t = FindTable(*ts, table);
  if (!t) return Fail(QESDB_BAD_TABLE, "no such table: " + db + "." + table);
  std::vector<std::pair<int64_t, std::string>> rows;
  int code = session_->ReadAllRows(*t, &rows);
  if (code) return Fail(code, session_->ErrorText());
  // The list is cleared only after the read succeeded, so on failure *images is left as it was.
  images->clear();
  for (auto& row : rows) images->push_back(std::move(row.second));
  return 0;
}

int ServiceAdmin::NewBlob(const std::string& data, int* id) {
  int code = session_->NewBlob(data.data(), static_cast<int>(data.size()), id);
  return code ? Fail(code, session_->ErrorText()) : 0;
}

int ServiceAdmin::FindBlob(int id, std::string* data) {
  Block block;
  int code = session_->FindBlob(id, block);
  if (code)
    return Fail(code,
                code == QESDB_NOT_FOUND ? "no blob " + std::to_string(id) : session_->ErrorText());
  // A block without data is not dereferenced.
  data->assign(block.data() ? block.data() : "", block.size());
  return 0;
}

int ServiceAdmin::GetImage(const std::string& db, std::string* image, int* dbid) {
  const Tablespace* ts = session_->FindTablespace(db);
  if (!ts) return Fail(QESDB_NO_SUCH_DATABASE, "no such database: " + db);
  *image = ts->image;
  // dbid is optional.
  if (dbid) *dbid = ts->dbid;
  return 0;
}

int ServiceAdmin::ListTablespaces(std::vector<std::string>* names) {
  // Names are appended; the vector is not cleared first.
  for (const Tablespace* ts : session_->Tablespaces()) names->push_back(ts->name);
  return 0;
}

}  // namespace qesdb
