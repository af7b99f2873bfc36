#include "Server/qedb/BlobTextFields.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <vector>

#include "Server/engine/UpperAscii.h"

namespace qedb {

namespace {

const int kSqlTypeBlobText = 4;

enum class Kind { kInt, kText };

struct FieldSpec {
  const char* name;  // upper case, as the client names catalogue fields
  Kind kind;
};

// The fields of one catalogue table that are read, found before any row is
// read, with their place in its record images.
class CatalogTable {
 public:
  CatalogTable(const DbStruct& dict, const char* table, std::initializer_list<FieldSpec> specs) {
    const TableDesc t = dict.GetTableDesc(table);
    const int size = t.recordLength - t.dataOffset;
    for (const FieldSpec& spec : specs) {
      const FieldDesc f = dict.GetFieldDesc(table, spec.name);
      const Place place{f.offset - t.dataOffset, f.length};
      // A number is read as 2 or 4 bytes; every read stays inside the record.
      if (place.pos < 0 || place.length < 0 || place.pos + place.length > size ||
          (spec.kind == Kind::kInt && place.length != 2 && place.length != 4))
        throw std::runtime_error(std::string("the catalogue's field ") + table + "." + spec.name +
                                 " does not fit its record");
      places_[spec.name] = place;
    }
  }

  // image is a record of the table: the engine hands out only records of
  // the table's size.
  long long Int(const std::string& image, const char* field) const {
    const Place& p = places_.at(field);
    if (p.length == 2) {
      int16_t v;
      memcpy(&v, &image[size_t(p.pos)], 2);
      return v;
    }
    int32_t v;
    memcpy(&v, &image[size_t(p.pos)], 4);
    return v;
  }

  std::string Text(const std::string& image, const char* field) const {
    const Place& p = places_.at(field);
    std::string text = image.substr(size_t(p.pos), size_t(p.length));
    return text.substr(0, text.find('\0'));
  }

 private:
  struct Place {
    int pos;
    int length;
  };
  std::map<std::string, Place> places_;
};

// The first layout names a field's table by its id in "tables"; the second
// names its tablespace and table in "fields".
bool FirstLayout(const DbStruct& sysdb) { return sysdb.GetFieldId("TABLES", "ID") >= 0; }

CatalogTable TablesTable(const DbStruct& sysdb) {
  return CatalogTable(sysdb, "TABLES",
                      {{"ID", Kind::kInt}, {"TABLEID", Kind::kInt}, {"TABNAME", Kind::kText}});
}

CatalogTable FieldsTable(const DbStruct& sysdb) {
  if (FirstLayout(sysdb))
    return CatalogTable(
        sysdb, "FIELDS",
        {{"TABLEID", Kind::kInt}, {"FLDNAME", Kind::kText}, {"SQLTYPE", Kind::kInt}});
  return CatalogTable(sysdb, "FIELDS",
                      {{"TSPNAME", Kind::kText},
                       {"TABNAME", Kind::kText},
                       {"FLDNAME", Kind::kText},
                       {"SQLTYPE", Kind::kInt}});
}

}  // namespace

void CheckCatalogue(const DbStruct& sysdb) {
  if (FirstLayout(sysdb)) TablesTable(sysdb);
  FieldsTable(sysdb);
}

int ReadBlobTextFields(qesdb::ServiceAdmin& admin, const std::string& db, int dbid,
                       std::set<std::string>* fields) {
  fields->clear();
  std::string image;
  int sysId = 0;
  int code = admin.GetImage("SYSDB", &image, &sysId);
  if (code) return code;
  DbStruct sys;
  sys.Load(image.data(), int(image.size()), "SYSDB", sysId);
  if (dbid == sysId) return 0;  // the catalogue describes no fields of its own
  const bool first = FirstLayout(sys);
  const CatalogTable fieldRows = FieldsTable(sys);
  std::vector<std::string> rows;
  std::map<long long, std::string> tableNames;
  if (first) {
    const CatalogTable tables = TablesTable(sys);
    if ((code = admin.ReadAll("SYSDB", "tables", &rows)) != 0) return code;
    for (const std::string& r : rows)
      if (tables.Int(r, "ID") == dbid)
        tableNames[tables.Int(r, "TABLEID")] = tables.Text(r, "TABNAME");
  }
  if ((code = admin.ReadAll("SYSDB", "fields", &rows)) != 0) return code;
  for (const std::string& r : rows) {
    if ((fieldRows.Int(r, "SQLTYPE") & 0xFF) != kSqlTypeBlobText) continue;
    std::string table;
    if (first) {
      auto it = tableNames.find(fieldRows.Int(r, "TABLEID"));
      if (it == tableNames.end()) continue;
      table = it->second;
    } else {
      if (qesdb::UpperAscii(fieldRows.Text(r, "TSPNAME")) != qesdb::UpperAscii(db)) continue;
      table = fieldRows.Text(r, "TABNAME");
    }
    fields->insert(qesdb::UpperAscii(table) + "." +
                   qesdb::UpperAscii(fieldRows.Text(r, "FLDNAME")));
  }
  return 0;
}

}  // namespace qedb
