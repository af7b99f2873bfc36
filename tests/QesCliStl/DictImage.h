#ifndef TESTS_QESCLISTL_DICTIMAGE_H_
#define TESTS_QESCLISTL_DICTIMAGE_H_

// Dictionary images written byte by byte, independently of the parser.

#include <cstdint>
#include <string>
#include <vector>

struct ImageWriter {
  std::string bytes;

  ImageWriter& I16(int v) {
    bytes += char(v & 0xFF);
    bytes += char((v >> 8) & 0xFF);
    return *this;
  }
  ImageWriter& Byte(int v) {
    bytes += char(v);
    return *this;
  }
  ImageWriter& Text(const std::string& s, size_t width) {
    std::string t = s;
    t.resize(width, '\0');
    bytes += t;
    return *this;
  }
  ImageWriter& Raw(const std::string& s) {
    bytes += s;
    return *this;
  }

  ImageWriter& Header(int files, int tables, int fields, int sets, int members, int sorts,
                      int keys) {
    Raw("HDR\x01\x02\x03\x04\xFF");
    return I16(files).I16(tables).I16(fields).I16(sets).I16(members).I16(sorts).I16(keys);
  }
  ImageWriter& File(const std::string& name, char type) {
    Text(name, 48).I16(0x1234).Byte(7).Byte(type);
    return I16(1).I16(2).I16(3).I16(4);
  }
  ImageWriter& Table(int recordLength, int dataOffset, int firstField) {
    return I16(0x55).I16(recordLength).I16(dataOffset).I16(firstField).I16(0x66).I16(0x77);
  }
  ImageWriter& Field(char kind, char type, int length, int offset, int table, int flags) {
    Byte(kind).Byte(type).I16(length);
    for (int i = 0; i < 5; ++i) I16(0x100 + i);
    return I16(offset).I16(table).I16(flags);
  }
  ImageWriter& Key(int keyField, int member) { return I16(keyField).I16(member).I16(9).I16(10); }
};

// Two tables: "Afa" (AFA_ID unique long, AFA_NEV char(31) full, AFA_ERTEK
// double, AFA_TOROLT char(1) key) and "billItem" (a group entry, two longs,
// the compound key SRCTYPE_SRCID of both, BLI_NOTE char(11)), data offset 4,
// one data file and one other file. Names in mixed case, the last one without its line feed
// when lastLineFeed is false.
inline std::string SampleImage(bool upperNames = false, bool lastLineFeed = true) {
  ImageWriter w;
  w.Header(2, 2, 9, 0, 0, 0, 2);
  w.File("alap.dat", 'd').File("alap.key", 'k');
  w.Table(4 + 48, 4, 0).Table(4 + 8, 4, 4);
  // Table 0: field entries 0-3.
  w.Field('u', 'l', 4, 4, 0, 0);
  w.Field('n', 'c', 31, 8, 0, 4);
  w.Field('n', 'F', 8, 40, 0, 0);
  w.Field('d', 'c', 1, 48, 0, 0);
  // Table 1: field entries 4-8.
  w.Field('n', 'g', 0, 4, 1, 0);
  w.Field('d', 'l', 4, 4, 1, 0);
  w.Field('n', 'l', 4, 8, 1, 4);
  w.Field('d', 'k', 8, 0, 1, 0);
  w.Field('n', 'c', 11, 12, 1, 0);
  w.Key(7, 5).Key(7, 6);
  const char* tables[] = {"Afa", "billItem"};
  const char* fields[] = {"AFA_ID",       "afa_nev",       "Afa_Ertek",
                          "AFA_TOROLT",   "bli_grp",       "BLI_SOURCETABLE",
                          "BLI_SOURCEID", "srctype_srcid", "BLI_NOTE"};
  std::string names;
  for (const char* t : tables) names += std::string(t) + "\n";
  for (const char* f : fields) names += std::string(f) + "\n";
  if (upperNames)
    for (char& c : names)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
  if (!lastLineFeed) names.pop_back();
  w.Raw(names);
  return w.bytes;
}

// Length of SampleImage's header and entries, before its names.
inline size_t SampleEntriesEnd() { return 22 + 2 * 60 + 2 * 12 + 9 * 20 + 2 * 8; }

#endif  // TESTS_QESCLISTL_DICTIMAGE_H_
