#include "QesCliStl/DbCatalog.h"

#include <cstdint>
#include <vector>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbDescMap.h"
#include "QesCliStl/DbIds.h"
#include "QesCliStl/RdmTable.h"
#include "QesUtils/QesStrFunc.h"

namespace {

// The catalogue reading belongs to the dictionary; its errors say so.
const char kModule[] = "GenModules\\QesCliStl\\DbStruct";
const char kSysDb[] = "SYSDB";
const int kSysDbId = 19;
const int kListBeforeFirst = 5;

// Stores "fields" rows into the entries of one dictionary. The entry index
// of a field id needs its table's first entry; those are taken once, not
// per row.
class SqlInfoSink {
 public:
  explicit SqlInfoSink(DbStruct& dict) : dict_(dict) {
    for (const TableDesc& table : dict.GetTableDescs()) firstFields_.push_back(table.firstField);
  }

  // The current row of fields, for table.field of the dictionary.
  void Store(const std::string& table, const std::string& field, RdmTable& fields) {
    const int fieldId = dict_.GetFieldId(table, field);
    if (fieldId == -1) return;
    // A known field's id always has a known table part.
    const int index =
        firstFields_[size_t(dbids::TableIndexOfField(fieldId))] + dbids::FieldPosition(fieldId);
    // The catalogue keeps a flag in bit 8 of the type number.
    const uint32_t sqltype = uint32_t(int32_t(fields.GetFld("sqltype").AsLong()));
    FieldSqlInfo info;
    info.sqltype = sqltype & 0xFFu;
    info.length = fields.GetFld("length").AsShort();
    info.precision = fields.GetFld("precision").AsShort();
    info.flag = uint8_t((sqltype >> 8) & 1u);
    dict_.SetFieldSqlInfo(index, info);
  }

 private:
  DbStruct& dict_;
  std::vector<int> firstFields_;
};

// First layout: "tables" rows by database id, "fields" rows by table id.
void LoadByTableIds(int dbid, RdmTable& tables, RdmTable& fields, SqlInfoSink& sink) {
  tables.GetFld("id").SetInt(dbid);
  if (!tables.FindList("id", kListBeforeFirst)) return;
  while (tables.NextInList()) {
    const std::string table = tables.GetFld("tabname").AsString();
    fields.GetFld("tableid").SetString(tables.GetFld("tableid").AsString());
    if (!fields.FindList("tableid", kListBeforeFirst)) continue;
    while (fields.NextInList()) sink.Store(table, fields.GetFld("fldname").AsString(), fields);
  }
}

// Second layout: "fields" rows by the tablespace's name. Without a
// tablespace row there is no name to look for: whatever the record buffer
// held would name some other database, whose information must not land in
// this dictionary.
void LoadByTablespaceName(int dbid, DbDesc* catalogue, RdmTable& fields, SqlInfoSink& sink) {
  RdmTable spaces(catalogue, "tablespace");
  spaces.GetFld("dbid").SetInt(dbid);
  if (!spaces.FindRec("dbid", 0)) return;
  fields.GetFld("tspname").SetString(spaces.GetFld("name").AsString());
  if (!fields.FindList("tspname", kListBeforeFirst)) return;
  while (fields.NextInList())
    sink.Store(fields.GetFld("tabname").AsString(), fields.GetFld("fldname").AsString(), fields);
}

void LoadFileBlobs(DbStruct& dict, DbDesc* catalogue) {
  RdmTable blobs(catalogue, "fileblobs");
  if (!blobs.FindList("", kListBeforeFirst)) return;
  QeMap<std::string, int>& cache = dict.FileBlobCache();
  while (blobs.NextInList())
    cache[ToUpper(blobs.GetFld("fb_alias").AsString())] = blobs.GetFld("fb_id").AsInt();
}

}  // namespace

void LoadSqlInfo(DbStruct& dict, int dbid, DbDesc* catalogue) {
  if (catalogue == nullptr) return;
  RdmTable tables(catalogue, "tables");
  RdmTable fields(catalogue, "fields");
  SqlInfoSink sink(dict);
  if (tables.HasName("id", true))
    LoadByTableIds(dbid, tables, fields, sink);
  else
    LoadByTablespaceName(dbid, catalogue, fields, sink);
  LoadFileBlobs(dict, catalogue);
}

int GetFileBlobId(const std::string& alias, bool mustExist, DbDesc& owner) {
  const std::string key = ToUpper(alias);
  {
    const QeMap<std::string, int>& cache = owner.GetDbStruct()->FileBlobCache();
    auto hit = cache.find(key);
    if (hit != cache.end()) return hit->second;
  }
  bool found = false;
  int id = -1;
  {
    // A map of its own on the owner's handler: the caller's map and its
    // catalogue buffers stay as they are.
    DbDescMap map;
    map.SetHandler(owner.GetDbHandle());
    map.OpenDbEx(kSysDb, kSysDbId, 0, true);
    DbDesc catalogue(map.Get(kSysDb));
    RdmTable blobs(&catalogue, "fileblobs");
    blobs.GetFld("fb_alias").SetString(alias);
    if (blobs.FindRec("fb_alias", 0)) {
      id = blobs.GetFld("fb_id").AsInt();
      found = true;
    }
  }
  if (found) {
    owner.GetDbStruct()->FileBlobCache()[key] = id;
    return id;
  }
  if (mustExist)
    throw DbDescError(kErrNoField, QES_POS(kModule),
                      StrVector().Add("SYS.FILEBLOBS.FB_ALIAS: " + alias), nullptr);
  return -1;
}
