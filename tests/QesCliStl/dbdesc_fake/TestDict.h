#ifndef TESTS_QESCLISTL_DBDESC_FAKE_TESTDICT_H_
#define TESTS_QESCLISTL_DBDESC_FAKE_TESTDICT_H_

// A dictionary image for the tablespace tests, built through the
// dictionary's own writer so the tests read the layout by name.
//
// AFA (image of 72 bytes): AFA_ID 'l' unique @0, AFA_NEV 'c' 31 @4,
// AFA_ERTEK 'F' @36, AFA_TOROLT 'c' 1 key @44, AFA_RAW 'c' 1 flag 4 @45,
// AFA_S 's' @46, AFA_US 's' flag 4 @48, AFA_D 'd' @52, AFA_F 'f' @56,
// AFA_I 'i' @60, AFA_FULL 'c' 4 flag 4 @64, AFA_BLOB 'l' @68.
// BILLITEM (12 bytes): BLI_SOURCETABLE 'l' key @0, BLI_SOURCEID 'l' @4, the
// unique compound key SRCTYPE_SRCID of both, BLI_NOTE 'c' 4 @8.
// NOKEY (4 bytes): NK_V 'l' @0, no unique key.

#include <cstring>
#include <string>

#include "QesCliStl/DbStruct.h"

namespace testdict {

enum { kAfaSize = 72, kBillSize = 12, kNoKeySize = 4 };
enum {
  kAfaId = 0,
  kAfaNev = 1,
  kAfaErtek = 2,
  kAfaTorolt = 3,
  kAfaRaw = 4,
  kAfaS = 5,
  kAfaUs = 6,
  kAfaD = 7,
  kAfaF = 8,
  kAfaI = 9,
  kAfaFull = 10,
  kAfaBlob = 11,
  kBliSourceTable = 1000,
  kBliSourceId = 1001,
  kSrcTypeSrcId = 1002,
  kBliNote = 1003,
  kNkV = 2000
};

inline FieldDesc Field(char kind, char type, int length, int offset, int table, int flags) {
  FieldDesc f;
  std::memset(&f, 0, sizeof f);
  f.keyKind = kind;
  f.type = type;
  f.length = int16_t(length);
  f.offset = int16_t(offset);
  f.tableIndex = int16_t(table);
  f.flags = int16_t(flags);
  return f;
}

inline TableDesc Table(int recordLength, int firstField) {
  TableDesc t;
  std::memset(&t, 0, sizeof t);
  t.recordLength = int16_t(recordLength);
  t.dataOffset = 4;
  t.firstField = int16_t(firstField);
  return t;
}

inline std::string Image() {
  DictHeader header;
  std::memset(&header, 0, sizeof header);
  FileDescList files;
  TableDescList tables;
  tables.Add(Table(4 + kAfaSize, 0)).Add(Table(4 + kBillSize, 12)).Add(Table(4 + kNoKeySize, 16));
  FieldDescList fields;
  fields.Add(Field('u', 'l', 4, 4, 0, 0))
      .Add(Field('n', 'c', 31, 8, 0, 0))
      .Add(Field('n', 'F', 8, 40, 0, 0))
      .Add(Field('d', 'c', 1, 48, 0, 0))
      .Add(Field('n', 'c', 1, 49, 0, 4))
      .Add(Field('n', 's', 2, 50, 0, 0))
      .Add(Field('n', 's', 2, 52, 0, 4))
      .Add(Field('n', 'd', 4, 56, 0, 0))
      .Add(Field('n', 'f', 4, 60, 0, 0))
      .Add(Field('n', 'i', 4, 64, 0, 0))
      .Add(Field('n', 'c', 4, 68, 0, 4))
      .Add(Field('n', 'l', 4, 72, 0, 0))
      .Add(Field('d', 'l', 4, 4, 1, 0))
      .Add(Field('n', 'l', 4, 8, 1, 0))
      .Add(Field('u', 'k', 8, 0, 1, 0))
      .Add(Field('n', 'c', 4, 12, 1, 0))
      .Add(Field('n', 'l', 4, 4, 2, 0));
  KeyDescList keys;
  KeyDesc k1 = {14, 12, {0, 0}};
  KeyDesc k2 = {14, 13, {0, 0}};
  keys.Add(k1).Add(k2);
  StrVector tableNames;
  tableNames.Add("AFA").Add("BILLITEM").Add("NOKEY");
  StrVector fieldNames;
  fieldNames.Add("AFA_ID")
      .Add("AFA_NEV")
      .Add("AFA_ERTEK")
      .Add("AFA_TOROLT")
      .Add("AFA_RAW")
      .Add("AFA_S")
      .Add("AFA_US")
      .Add("AFA_D")
      .Add("AFA_F")
      .Add("AFA_I")
      .Add("AFA_FULL")
      .Add("AFA_BLOB")
      .Add("BLI_SOURCETABLE")
      .Add("BLI_SOURCEID")
      .Add("SRCTYPE_SRCID")
      .Add("BLI_NOTE")
      .Add("NK_V");
  DbStruct dict;
  dict.Assign(header, files, tables, fields, keys, tableNames, fieldNames);
  return dict.Image();
}

}  // namespace testdict

#endif  // TESTS_QESCLISTL_DBDESC_FAKE_TESTDICT_H_
