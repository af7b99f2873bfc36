#ifndef SERVER_ENGINE_ENGINE_H_
#define SERVER_ENGINE_ENGINE_H_

// The administration face of the server engine: what the qedb command needs
// to build and inspect a service file without going through the client
// library's handlers. Every call returns 0 or a code of the client library's
// range (qesdbcli.h); on failure ErrorText() names what went wrong.
//
// A service is an ordinary SQLite file, open to inspection:
//   qe_tablespace(dbid, name, image)   the dictionary image of each tablespace
//   qe_param(name, value)              server parameters ("country_table")
//   qe_blob(id, data), qe_counter(name, value), qe_data(dbid, kind, key, value, extra)
//   rec_<dbid>_<table index>(id, rec, k<entry>...)
//                                      one per table: id is the record number,
//                                      rec the record image, k<entry> the
//                                      order-preserving encoding of the key
//                                      whose dictionary entry index is <entry>
// A service holds exactly these tables, the key indexes of each record table
// and SQLite's own for them: an open refuses a file with anything else, or
// with one of them written otherwise. Record locks live beside it in
// <service>.lck.

#include <memory>
#include <string>
#include <vector>

namespace qesdb {

class Session;

// The two layouts of the catalogue's "tables" and "fields" tables.
enum class CatalogLayout { kFirst, kSecond };

// A field's SQL information for the catalogue's "fields" table.
struct SqlFieldInfo {
  std::string table;
  std::string field;
  int sqltype = 0;
  int length = 0;
  int precision = 0;
};

// One field value of a record given as text: numbers as decimal text, a
// character field as its bytes (a one-byte field: exactly its one byte).
struct FieldText {
  std::string field;
  std::string value;
};

// The SQLite table that holds the records of a table ("rec_1_0").
std::string RecordTableName(int dbid, int tableIndex);

class ServiceAdmin {
 public:
  // Creates <file> (it must not exist) with the catalogue, the default
  // collation table and one enabled user. The file is readable by its owner
  // only. user and password are stored upper-cased (see SetUser).
  static int Create(const std::string& file, const std::string& user, const std::string& password,
                    std::string* error, CatalogLayout layout = CatalogLayout::kFirst);

  // Opens an existing service file (no login: the file is the credential).
  static int Open(const std::string& file, std::unique_ptr<ServiceAdmin>* out, std::string* error);

  ~ServiceAdmin();
  ServiceAdmin(const ServiceAdmin&) = delete;
  ServiceAdmin& operator=(const ServiceAdmin&) = delete;

  // Adds a tablespace from its dictionary image; dbid 0 takes the next free
  // id. Refuses a name or dbid that exists (10005). Fills the catalogue's
  // "tablespace", "tables" and "fields" rows.
  int AddTablespace(const std::string& name, int dbid, const std::string& image,
                    const int version[4], const std::vector<SqlFieldInfo>& sqlInfo);

  // Adds or changes a user (name and password are stored upper-cased and
  // scrambled, as the client's login compares them); id -1 keeps an
  // existing user's id or takes the next free one.
  int SetUser(const std::string& name, const std::string& password, bool enabled, int id);

  // Record access by database and table name (names compare ignoring case).
  // Outside Begin/Commit every insert commits at once. Begin takes the
  // service's write lock and reads the tablespaces again under it, so that
  // what follows writes by the dictionaries the file holds.
  int Begin();
  int Commit();
  int Rollback();
  int InsertImage(const std::string& db, const std::string& table, const std::string& image);
  int InsertFields(const std::string& db, const std::string& table,
                   const std::vector<FieldText>& values);
  // Every record image of the table in record-number order (replaces *images).
  int ReadAll(const std::string& db, const std::string& table, std::vector<std::string>* images);

  // Blobs, as the client library's NewBlob and FindBlob keep them.
  int NewBlob(const std::string& data, int* id);
  int FindBlob(int id, std::string* data);

  // The dictionary image of a tablespace, and the names of all tablespaces.
  int GetImage(const std::string& db, std::string* image, int* dbid);
  int ListTablespaces(std::vector<std::string>* names);

  const std::string& ErrorText() const { return error_; }

 private:
  explicit ServiceAdmin(std::unique_ptr<Session> session);
  int Fail(int code, const std::string& text);

  std::unique_ptr<Session> session_;
  std::string error_;
};

}  // namespace qesdb

#endif  // SERVER_ENGINE_ENGINE_H_
