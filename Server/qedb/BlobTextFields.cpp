#include "Server/qedb/BlobTextFields.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "QesCliStl/DbStruct.h"
#include "Server/engine/UpperAscii.h"

namespace qedb {

namespace {

const int kSqlTypeBlobText = 4;

// Field values of catalogue records by name.
class CatalogTable {
 public:
  CatalogTable(const DbStruct& dict, const std::string& table) : dict_(dict), table_(table) {}

  bool Has(const std::string& field) const { return dict_.GetFieldId(table_, field) >= 0; }

  long long Int(const std::string& image, const std::string& field) const {
    FieldDesc f = dict_.GetFieldDesc(table_, field);
    size_t pos = Position(f);
    if (f.length == 2) {
      int16_t v;
      memcpy(&v, &image[pos], 2);
      return v;
    }
    int32_t v;
    memcpy(&v, &image[pos], 4);
    return v;
  }

  std::string Text(const std::string& image, const std::string& field) const {
    FieldDesc f = dict_.GetFieldDesc(table_, field);
    std::string text = image.substr(Position(f), size_t(f.length));
    return text.substr(0, text.find('\0'));
  }

 private:
  size_t Position(const FieldDesc& f) const {
    return size_t(f.offset - dict_.GetTableDesc(table_).dataOffset);
  }

  const DbStruct& dict_;
  std::string table_;
};

}  // namespace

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
  CatalogTable tables(sys, "tables"), fieldRows(sys, "fields");
  std::vector<std::string> rows;
  // The first layout names a field's table by its id in "tables".
  std::map<long long, std::string> tableNames;
  bool first = tables.Has("id");
  if (first) {
    if ((code = admin.ReadAll("SYSDB", "tables", &rows)) != 0) return code;
    for (const std::string& r : rows)
      if (tables.Int(r, "id") == dbid)
        tableNames[tables.Int(r, "tableid")] = tables.Text(r, "tabname");
  }
  if ((code = admin.ReadAll("SYSDB", "fields", &rows)) != 0) return code;
  for (const std::string& r : rows) {
    if ((fieldRows.Int(r, "sqltype") & 0xFF) != kSqlTypeBlobText) continue;
    std::string table;
    if (first) {
      auto it = tableNames.find(fieldRows.Int(r, "tableid"));
      if (it == tableNames.end()) continue;
      table = it->second;
    } else {
      if (qesdb::UpperAscii(fieldRows.Text(r, "tspname")) != qesdb::UpperAscii(db)) continue;
      table = fieldRows.Text(r, "tabname");
    }
    fields->insert(qesdb::UpperAscii(table) + "." +
                   qesdb::UpperAscii(fieldRows.Text(r, "fldname")));
  }
  return 0;
}

}  // namespace qedb
