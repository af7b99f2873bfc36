// Feeds arbitrary bytes to the schema compiler as a schema text. A refused
// text must say where and leave the result alone; a compiled one must give
// dictionary images that parse back to themselves and lay out every table as
// the readers expect: fields inside the record at their natural alignment,
// without overlap, compound keys on consecutive member entries of their own
// table.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "QesCliStl/DbStruct.h"
#include "Server/ddl/Schema.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

const char kSource[] = "fuzz.ddl";

void CheckFailure(const std::string& text, const std::string& error) {
  const std::string head = std::string(kSource) + ":";
  Check(error.compare(0, head.size(), head) == 0);
  size_t colon = error.find(": ", head.size());
  Check(colon != std::string::npos && colon > head.size() && colon + 2 < error.size());
  const std::string number = error.substr(head.size(), colon - head.size());
  Check(number.find_first_not_of("0123456789") == std::string::npos && number[0] != '0');
  const long lines = long(std::count(text.begin(), text.end(), '\n')) + 1;
  Check(number.size() <= 9 && std::stol(number) <= lines);
}

void CheckDictionary(const qesdb::SchemaTablespace& ts) {
  const std::string image = ts.dict.Image();
  DbStruct back;
  Check(back.Parse(image.data(), int(image.size())));
  Check(back.Image() == image);

  const TableDescList tables = back.GetTableDescs();
  const FieldDescList fields = back.GetFieldDescs();
  const KeyDescList keys = back.GetKeyDescs();
  const DictHeader header = back.GetHeader();
  Check(header.tableCount == int(tables.size()));  // a database may have no tables yet
  Check(header.fileCount == int(back.GetFileDescs().size()) &&
        header.fileCount == header.tableCount);
  Check(header.fieldCount == int(fields.size()) && header.keyCount == int(keys.size()));
  Check(back.GetTableNames().size() == tables.size() &&
        back.GetFieldNames().size() == fields.size());

  size_t next = 0;  // the field entries run table by table, in order
  for (size_t t = 0; t < tables.size(); ++t) {
    const TableDesc& td = tables[t];
    Check(td.dataOffset == 4 && td.firstField == int(next) && td.recordLength > td.dataOffset);
    int end = td.dataOffset, widest = 1;
    size_t first = next;
    for (; next < fields.size() && fields[next].tableIndex == int(t); ++next) {
      const FieldDesc& f = fields[next];
      Check(f.length > 0);
      if (f.type == 'k') {
        size_t k = size_t(f.offset);
        Check(f.offset >= 0 && k < keys.size());
        int length = 0;
        for (; k < keys.size() && keys[k].keyField == int(next); ++k) {
          const size_t member = size_t(keys[k].memberField);
          Check(keys[k].memberField >= int(first) && member < next);
          Check(fields[member].type != 'k');
          length += fields[member].length;
        }
        Check(k > size_t(f.offset) && f.length == std::min(length, 32767));
        continue;
      }
      Check(next == first || fields[next - 1].type != 'k');  // keys after the fields
      const int align = f.type == 'c' ? 1 : f.length;
      Check(f.offset >= end && (f.offset - td.dataOffset) % align == 0);
      end = f.offset + f.length;
      widest = std::max(widest, align);
      Check(end <= td.recordLength);
    }
    Check(next > first);
    Check((td.recordLength - td.dataOffset) % widest == 0);
  }
  Check(next == fields.size());
  for (const KeyDesc& k : keys)
    Check(k.keyField >= 0 && size_t(k.keyField) < fields.size() &&
          fields[size_t(k.keyField)].type == 'k');
  for (const qesdb::SchemaSqlInfo& sql : ts.sqlInfo)
    Check(back.GetFieldId(sql.table, sql.field) != -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<qesdb::SchemaTablespace> out(1);
  out[0].name = "untouched";
  std::string error;
  if (!qesdb::CompileSchema(text, kSource, &out, &error)) {
    CheckFailure(text, error);
    Check(out.size() == 1 && out[0].name == "untouched");
    return 0;
  }
  Check(!out.empty() && error.empty());
  for (size_t i = 0; i < out.size(); ++i) {
    Check(out[i].dbid >= 0 && out[i].dbid <= 32767 && out[i].dbid != 19);
    for (size_t j = 0; j < i; ++j)
      Check(out[j].dict.GetDbName() != out[i].dict.GetDbName() &&
            (out[i].dbid == 0 || out[j].dbid != out[i].dbid));
    CheckDictionary(out[i]);
  }
  // The same text compiles to the same images.
  std::vector<qesdb::SchemaTablespace> again;
  Check(qesdb::CompileSchema(text, kSource, &again, &error) && again.size() == out.size());
  for (size_t i = 0; i < out.size(); ++i) Check(again[i].dict.Image() == out[i].dict.Image());
  return 0;
}
