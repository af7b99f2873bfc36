#include "Server/engine/Catalog.h"

#include <cstring>

#include "QesCliStl/DbStruct.h"

namespace qesdb {

const char kSysdbName[] = "SYSDB";

namespace {

const int kDataOffset = 4;

int Alignment(const FieldSpec& f) {
  switch (f.type) {
    case 's': return 2;
    case 'i': case 'l': case 'f': case 'd': return 4;
    case 'F': return 8;
    default: return 1;
  }
}

}  // namespace

std::string BuildImage(const std::vector<TableSpec>& specs) {
  DictHeader header;
  std::memset(&header, 0, sizeof(header));
  FileDescList files;
  TableDescList tables;
  FieldDescList fields;
  KeyDescList keys;
  StrVector tableNames, fieldNames;
  for (size_t t = 0; t < specs.size(); ++t) {
    FileDesc file;
    std::memset(&file, 0, sizeof(file));
    std::strncpy(file.name, specs[t].name, sizeof(file.name) - 1);
    file.type = 'd';
    files.Add(file);

    TableDesc table;
    std::memset(&table, 0, sizeof(table));
    table.dataOffset = kDataOffset;
    table.firstField = static_cast<int16_t>(fields.size());
    int offset = kDataOffset;
    int maxAlign = 1;
    for (const FieldSpec& spec : specs[t].fields) {
      int align = Alignment(spec);
      if (align > maxAlign) maxAlign = align;
      offset = (offset + align - 1) / align * align;
      FieldDesc f;
      std::memset(&f, 0, sizeof(f));
      f.keyKind = spec.keyKind;
      f.type = spec.type;
      f.length = static_cast<int16_t>(spec.length);
      f.offset = static_cast<int16_t>(offset);
      f.tableIndex = static_cast<int16_t>(t);
      f.flags = spec.isUnsigned ? FieldDesc::kUnsigned : 0;
      fields.Add(f);
      fieldNames.Add(spec.name);
      offset += spec.length;
    }
    for (const CompoundSpec& spec : specs[t].compounds) {
      FieldDesc f;
      std::memset(&f, 0, sizeof(f));
      f.keyKind = spec.unique ? 'u' : 'd';
      f.type = 'k';
      f.offset = static_cast<int16_t>(keys.size());
      f.tableIndex = static_cast<int16_t>(t);
      int16_t self = static_cast<int16_t>(fields.size());
      for (const std::string& member : spec.members) {
        for (size_t i = table.firstField; i < fields.size(); ++i) {
          if (fieldNames[i] != member) continue;
          KeyDesc k;
          std::memset(&k, 0, sizeof(k));
          k.keyField = self;
          k.memberField = static_cast<int16_t>(i);
          keys.Add(k);
          break;
        }
      }
      fields.Add(f);
      fieldNames.Add(spec.name);
    }
    offset = (offset + maxAlign - 1) / maxAlign * maxAlign;
    table.recordLength = static_cast<int16_t>(offset);
    tables.Add(table);
    tableNames.Add(specs[t].name);
  }
  DbStruct dict;
  dict.Assign(header, files, tables, fields, keys, tableNames, fieldNames);
  return dict.Image();
}

std::string SysdbImage(bool secondLayout) {
  std::vector<TableSpec> specs;
  specs.push_back({"tablespace",
                   {{"name", 'c', 32, false, 'u'},
                    {"dbid", 'l', 4, false, 'u'},
                    {"vermajor", 'l', 4, false, 'n'},
                    {"verminor", 'l', 4, false, 'n'},
                    {"versub", 'l', 4, false, 'n'},
                    {"verbuild", 'l', 4, false, 'n'}}});
  specs.push_back({"dbuser",
                   {{"NAME", 'c', 32, false, 'u'},
                    {"PSW", 'c', 32, false, 'n'},
                    {"enabled", 'c', 1, true, 'n'},
                    {"userid", 'l', 4, false, 'u'}}});
  if (!secondLayout) {
    specs.push_back({"tables",
                     {{"id", 'l', 4, false, 'd'},
                      {"tableid", 'l', 4, false, 'u'},
                      {"tabname", 'c', 32, false, 'n'}}});
    specs.push_back({"fields",
                     {{"tableid", 'l', 4, false, 'd'},
                      {"fldname", 'c', 32, false, 'n'},
                      {"sqltype", 'l', 4, false, 'n'},
                      {"length", 's', 2, false, 'n'},
                      {"precision", 's', 2, false, 'n'}}});
  } else {
    specs.push_back({"tables", {{"tableid", 'l', 4, false, 'u'}, {"tabname", 'c', 32, false, 'n'}}});
    specs.push_back({"fields",
                     {{"tspname", 'c', 32, false, 'd'},
                      {"tabname", 'c', 32, false, 'n'},
                      {"fldname", 'c', 32, false, 'n'},
                      {"sqltype", 'l', 4, false, 'n'},
                      {"length", 's', 2, false, 'n'},
                      {"precision", 's', 2, false, 'n'}}});
  }
  specs.push_back({"fileblobs", {{"fb_alias", 'c', 64, false, 'u'}, {"fb_id", 'l', 4, false, 'n'}}});
  return BuildImage(specs);
}

}  // namespace qesdb
