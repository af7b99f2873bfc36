// Feeds arbitrary bytes to the dictionary parser as an image, then asks every
// lookup about every table and field it announces. An image must never be
// read past its length, lookups may only raise the dictionary's own errors,
// and what the dictionary writes must parse back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbStruct.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

template <class F>
void ExpectOwnError(F f) {
  try {
    f();
  } catch (const DbDescError& e) {
    Check(e.GetCode() == 2001 || e.GetCode() == 2002 || e.GetCode() == 2003);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so that a read past the end is caught.
  std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(image.get(), data, size);

  DbStruct db;
  db.Load(image.get(), int(size), "fuzz", 1);
  const StrVector tables = db.GetTableNames();
  const StrVector fields = db.GetFieldNames();
  Check(tables.size() == db.GetTableDescs().size());
  Check(fields.size() == db.GetFieldDescs().size());

  for (size_t t = 0; t < tables.size(); ++t) {
    const int tableId = 10000 + int(t);
    ExpectOwnError([&] { db.GetTableDesc(tableId); });
    ExpectOwnError([&] { db.GetRecordLength(tables[t]); });
    Check(db.GetTableId(tables[t]) != -1);
    // A repeated table name finds the first table of that name.
    const bool firstOfName = db.GetTableId(tables[t]) == tableId;
    StrVector names;
    db.GetFieldNameList(tableId, names, true);
    FieldDescList descs;
    db.GetFieldDescList(tableId, descs, true);
    Check(names.size() == descs.size());
    for (size_t p = 0; p < names.size(); ++p) {
      const int fieldId = int(t) * 1000 + int(p);
      Check(db.GetFieldName(fieldId) == names[p]);
      if (firstOfName) Check(db.GetFieldId(tables[t], names[p]) != -1);
      ExpectOwnError([&] { db.GetFieldLength(tables[t], names[p], true); });
      ExpectOwnError([&] { db.IsFieldInKey(fieldId, names[0]); });
      ExpectOwnError([&] { db.GetFieldSqlInfo(fieldId); });
      StrVector members;
      db.GetCompoundKeyFieldNames(fieldId, members);
      FieldDescList memberDescs;
      db.GetCompoundKeyFieldDescs(fieldId, memberDescs);
      if (!members.empty()) db.FindCompoundKey(tables[t], members);
      ExpectOwnError([&] { db.GetKeyFields(tables[t], names[p], members); });
    }
    ExpectOwnError([&] { db.GetUniqueKeyDesc(tables[t]); });
  }
  for (int16_t i = 0; i < 4; ++i) ExpectOwnError([&] { db.GetFileDesc(i); });

  const std::string written = db.Image();
  DbStruct back;
  Check(back.Parse(written.data(), int(written.size())));
  Check(back.Image() == written);
  return 0;
}
