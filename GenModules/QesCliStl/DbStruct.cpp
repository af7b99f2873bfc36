/*
 * Turns a database's little-endian dictionary image into the lists kept by DbStruct, and turns
 * those lists back into an image. Parse resets the object, then reads the header, the entry lists
 * in the order files, tables, fields, sets, members, sorts, keys, and finally one line-feed-ended
 * name per table and field entry read. Image writes the header with counts recomputed from the
 * lists, then files, tables, fields, keys and names. Sets, members and sorts are left out and
 * their counts zeroed, so keys directly follow fields and the image parses back. Parse and Assign
 * both start from Clear and both leave one zeroed SQL-info slot per field.
 */
#include "QesCliStl/DbStruct.h"

#include <cstdlib>
#include <cstring>

#include "QesUtils/QesStrFunc.h"
#include "qesdbcli.h"

namespace {

// Low byte first, so bytes 0x34 0x12 give 0x1234; a set top bit comes back negative through the
// int16_t cast.
int16_t Get16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// Inverse of Get16: the low byte goes first, the high byte second.
void Put16(uint8_t* p, int16_t v) {
  p[0] = uint8_t(uint16_t(v) & 0xFF);
  p[1] = uint8_t(uint16_t(v) >> 8);
}

void Get16s(const uint8_t* p, int16_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = Get16(p + 2 * i);
}

void Put16s(uint8_t* p, const int16_t* in, int n) {
  for (int i = 0; i < n; ++i) Put16(p + 2 * i, in[i]);
}

// Reads count whole entries of T from image[*pos, length); entries that do
// not fit are left out. False when any was left out; the position then
// moves to the end, so nothing after the cut is read.
template <class T, class Decode>
bool ReadEntries(const uint8_t* image, size_t length, size_t* pos, int16_t count, QeVector<T>& out,
                 Decode decode) {
  // A zero or negative count from the header means an empty list; the position is left where it
  // is.
  if (count < 1) return true;
  // Counts only whole entries left; the pos < length test keeps the unsigned subtraction from
  // wrapping. Example: length 100, pos 22, kSize 12 gives 78 / 12 = 6 entries.
  size_t room = *pos < length ? (length - *pos) / T::kSize : 0;
  size_t n = size_t(count) < room ? size_t(count) : room;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i, *pos += T::kSize) out.push_back(decode(image + *pos));
  // Only a full list keeps the position, so the next list starts right after it.
  if (n == size_t(count)) return true;
  // Whatever follows a cut entry list is not where the header puts it.
  *pos = length;
  return false;
}

// For entries the client never interprets: the bytes are copied unchanged and written back the
// same way.
template <class T>
T DecodeOpaque(const uint8_t* bytes) {
  T entry;
  std::memcpy(entry.bytes, bytes, T::kSize);
  return entry;
}

// A name ends at a line feed or at the end of the image.
std::string ReadName(const uint8_t* image, size_t length, size_t* pos) {
  // Past the end, every further name is empty and the position no longer moves.
  if (*pos >= length) return std::string();
  const uint8_t* start = image + *pos;
  const void* lf = std::memchr(start, '\n', length - *pos);
  size_t n = lf ? size_t(static_cast<const uint8_t*>(lf) - start) : length - *pos;
  *pos += n + 1;
  // Names are kept upper-cased, whatever their case in the image.
  return ToUpper(std::string(reinterpret_cast<const char*>(start), n));
}

template <class T>
void AppendEntries(std::string& image, const QeVector<T>& entries) {
  // One scratch buffer of the entry's exact wire size, reused for every entry.
  uint8_t bytes[T::kSize];
  for (const T& e : entries) {
    e.Encode(bytes);
    image.append(reinterpret_cast<const char*>(bytes), T::kSize);
  }
}

// Each name gets the line feed that ReadName stops at.
void AppendNames(std::string& image, const StrVector& names) {
  for (const std::string& name : names) {
    image += name;
    image += '\n';
  }
}

}  // namespace

// --- Entries ----------------------------------------------------------------

DictHeader DictHeader::Decode(const uint8_t* b) {
  // Bytes 0 to 7 are carried unchanged; the seven counts follow as two-byte values at 8 to 20,
  // ending at kSize 22.
  DictHeader h;
  std::memcpy(h.reserved, b, sizeof h.reserved);
  h.fileCount = Get16(b + 8);
  h.tableCount = Get16(b + 10);
  h.fieldCount = Get16(b + 12);
  h.setCount = Get16(b + 14);
  h.memberCount = Get16(b + 16);
  h.sortCount = Get16(b + 18);
  h.keyCount = Get16(b + 20);
  return h;
}

void DictHeader::Encode(uint8_t* b) const {
  std::memcpy(b, reserved, sizeof reserved);
  Put16(b + 8, fileCount);
  Put16(b + 10, tableCount);
  Put16(b + 12, fieldCount);
  Put16(b + 14, setCount);
  Put16(b + 16, memberCount);
  Put16(b + 18, sortCount);
  Put16(b + 20, keyCount);
}

// Layout: name 0 to 47, two bytes at 48, one at 50, type at 51, four two-byte values at 52 to 59,
// 60 bytes in all.
FileDesc FileDesc::Decode(const uint8_t* b) {
  FileDesc f;
  std::memcpy(f.name, b, sizeof f.name);
  f.reserved48 = Get16(b + 48);
  f.reserved50 = b[50];
  f.type = char(b[51]);
  Get16s(b + 52, f.reserved52, 4);
  return f;
}

void FileDesc::Encode(uint8_t* b) const {
  std::memcpy(b, name, sizeof name);
  Put16(b + 48, reserved48);
  b[50] = reserved50;
  b[51] = uint8_t(type);
  Put16s(b + 52, reserved52, 4);
}

// Six two-byte values, 12 bytes in all.
TableDesc TableDesc::Decode(const uint8_t* b) {
  TableDesc t;
  t.reserved0 = Get16(b);
  t.recordLength = Get16(b + 2);
  t.dataOffset = Get16(b + 4);
  t.firstField = Get16(b + 6);
  t.reserved8 = Get16(b + 8);
  t.reserved10 = Get16(b + 10);
  return t;
}

void TableDesc::Encode(uint8_t* b) const {
  Put16(b, reserved0);
  Put16(b + 2, recordLength);
  Put16(b + 4, dataOffset);
  Put16(b + 6, firstField);
  Put16(b + 8, reserved8);
  Put16(b + 10, reserved10);
}

// Layout: key kind 0, type 1, length 2, five reserved values at 4 to 13, then offset 14, table
// index 16, flags 18, 20 bytes in all.
FieldDesc FieldDesc::Decode(const uint8_t* b) {
  FieldDesc f;
  f.keyKind = char(b[0]);
  f.type = char(b[1]);
  f.length = Get16(b + 2);
  Get16s(b + 4, f.reserved4, 5);
  f.offset = Get16(b + 14);
  f.tableIndex = Get16(b + 16);
  f.flags = Get16(b + 18);
  return f;
}

void FieldDesc::Encode(uint8_t* b) const {
  b[0] = uint8_t(keyKind);
  b[1] = uint8_t(type);
  Put16(b + 2, length);
  Put16s(b + 4, reserved4, 5);
  Put16(b + 14, offset);
  Put16(b + 16, tableIndex);
  Put16(b + 18, flags);
}

// Two field indexes followed by two reserved values, 8 bytes in all.
KeyDesc KeyDesc::Decode(const uint8_t* b) {
  KeyDesc k;
  k.keyField = Get16(b);
  k.memberField = Get16(b + 2);
  Get16s(b + 4, k.reserved4, 2);
  return k;
}

void KeyDesc::Encode(uint8_t* b) const {
  Put16(b, keyField);
  Put16(b + 2, memberField);
  Put16s(b + 4, reserved4, 2);
}

// --- DbStruct ---------------------------------------------------------------

DbStruct::DbStruct() : header_(), dbid_(-1), countryTable_(nullptr) {}

// compoundKey_ is left out, so a copy starts with an empty compound-key result; countryTable_ is
// copied as a pointer and stays shared.
DbStruct::DbStruct(const DbStruct& other)
    : header_(other.header_),
      files_(other.files_),
      tables_(other.tables_),
      fields_(other.fields_),
      keys_(other.keys_),
      sets_(other.sets_),
      members_(other.members_),
      sorts_(other.sorts_),
      tableNames_(other.tableNames_),
      fieldNames_(other.fieldNames_),
      sqlInfo_(other.sqlInfo_),
      dbid_(other.dbid_),
      name_(other.name_),
      fileBlobs_(other.fileBlobs_),
      countryTable_(other.countryTable_) {}

// Same member set as the copy constructor: compoundKey_ keeps its own text.
DbStruct& DbStruct::operator=(const DbStruct& other) {
  if (this == &other) return *this;
  header_ = other.header_;
  files_ = other.files_;
  tables_ = other.tables_;
  fields_ = other.fields_;
  keys_ = other.keys_;
  sets_ = other.sets_;
  members_ = other.members_;
  sorts_ = other.sorts_;
  tableNames_ = other.tableNames_;
  fieldNames_ = other.fieldNames_;
  sqlInfo_ = other.sqlInfo_;
  dbid_ = other.dbid_;
  name_ = other.name_;
  fileBlobs_ = other.fileBlobs_;
  countryTable_ = other.countryTable_;
  return *this;
}

DbStruct::~DbStruct() = default;

// Keeps the lent collation table and the compound-key text; everything else returns to the
// default-constructed state, with dbid -1.
void DbStruct::Clear() {
  header_ = DictHeader();
  files_.clear();
  tables_.clear();
  fields_.clear();
  keys_.clear();
  sets_.clear();
  members_.clear();
  sorts_.clear();
  tableNames_.clear();
  fieldNames_.clear();
  sqlInfo_.clear();
  fileBlobs_.clear();
  name_.clear();
  dbid_ = -1;
}

bool DbStruct::Parse(const void* image, int length) {
  Clear();
  const uint8_t* bytes = static_cast<const uint8_t*>(image);
  // A null image or a non-positive length is read as an empty image.
  const size_t len = image != nullptr && length > 0 ? size_t(length) : 0;
  uint8_t head[DictHeader::kSize] = {};
  // A short header is zero-filled, so counts whose bytes are missing read as 0.
  if (len > 0) std::memcpy(head, bytes, len < sizeof head ? len : sizeof head);
  header_ = DictHeader::Decode(head);
  // A cut header alone makes the result false, even if every count it yields is 0.
  bool whole = len >= sizeof head;

  // Starts after the header even when the image is shorter; ReadEntries then finds no room and
  // reads nothing.
  size_t pos = DictHeader::kSize;
  whole &= ReadEntries(bytes, len, &pos, header_.fileCount, files_, FileDesc::Decode);
  whole &= ReadEntries(bytes, len, &pos, header_.tableCount, tables_, TableDesc::Decode);
  whole &= ReadEntries(bytes, len, &pos, header_.fieldCount, fields_, FieldDesc::Decode);
  whole &= ReadEntries(bytes, len, &pos, header_.setCount, sets_, DecodeOpaque<SetDesc>);
  whole &= ReadEntries(bytes, len, &pos, header_.memberCount, members_, DecodeOpaque<MemberDesc>);
  whole &= ReadEntries(bytes, len, &pos, header_.sortCount, sorts_, DecodeOpaque<SortDesc>);
  whole &= ReadEntries(bytes, len, &pos, header_.keyCount, keys_, KeyDesc::Decode);

  // One name per entry that was read, so names stay parallel to the entries.
  for (size_t i = 0; i < tables_.size(); ++i) tableNames_.Add(ReadName(bytes, len, &pos));
  for (size_t i = 0; i < fields_.size(); ++i) fieldNames_.Add(ReadName(bytes, len, &pos));
  // SQL information is not part of the image; one zeroed slot per field is filled later from the
  // catalogue.
  sqlInfo_.assign(fields_.size(), FieldSqlInfo());
  return whole;
}

int DbStruct::Load(const void* image, int length, const std::string& name, int dbid) {
  // The Parse result is dropped: a cut image still loads, and 0 is returned.
  Parse(image, length);
  dbid_ = dbid;
  SetDbName(name);
  return 0;
}

void DbStruct::SetDbName(const std::string& name) { name_ = ToUpper(name); }

void DbStruct::Assign(const DictHeader& header, const FileDescList& files,
                      const TableDescList& tables, const FieldDescList& fields,
                      const KeyDescList& keys, const StrVector& tableNames,
                      const StrVector& fieldNames) {
  // Clear resets name and dbid, so both are saved here and restored after it.
  std::string name = name_;
  int dbid = dbid_;
  Clear();
  name_ = name;
  dbid_ = dbid;
  header_ = header;
  files_ = files;
  tables_ = tables;
  fields_ = fields;
  keys_ = keys;
  header_.fileCount = int16_t(files_.size());
  header_.tableCount = int16_t(tables_.size());
  header_.fieldCount = int16_t(fields_.size());
  header_.keyCount = int16_t(keys_.size());
  // Clear emptied the set, member and sort lists and none are passed in, so their counts are zero.
  header_.setCount = header_.memberCount = header_.sortCount = 0;
  for (size_t i = 0; i < tables_.size(); ++i)
    tableNames_.Add(i < tableNames.size() ? ToUpper(tableNames[i]) : std::string());
  for (size_t i = 0; i < fields_.size(); ++i)
    fieldNames_.Add(i < fieldNames.size() ? ToUpper(fieldNames[i]) : std::string());
  sqlInfo_.assign(fields_.size(), FieldSqlInfo());
}

std::string DbStruct::Image() const {
  DictHeader header = header_;
  header.fileCount = int16_t(files_.size());
  header.tableCount = int16_t(tables_.size());
  header.fieldCount = int16_t(fields_.size());
  header.keyCount = int16_t(keys_.size());
  // These lists are not written, so counting them would misplace the keys and names when the image
  // is parsed.
  header.setCount = header.memberCount = header.sortCount = 0;
  uint8_t head[DictHeader::kSize];
  header.Encode(head);

  std::string image(reinterpret_cast<const char*>(head), sizeof head);
  AppendEntries(image, files_);
  AppendEntries(image, tables_);
  AppendEntries(image, fields_);
  AppendEntries(image, keys_);
  AppendNames(image, tableNames_);
  AppendNames(image, fieldNames_);
  return image;
}

int DbStruct::Serialize(void*& image, int& length) const {
  std::string bytes = Image();
  // The image is never empty (it holds at least the 22-byte header), so malloc is never asked for
  // zero bytes.
  image = std::malloc(bytes.size());
  if (image == nullptr) {
    length = 0;
    return QESDB_NO_MEMORY;
  }
  std::memcpy(image, bytes.data(), bytes.size());
  length = int(bytes.size());
  return 0;
}

// A letter not listed here, including any upper/lower-case variant other than 'F', yields "".
const char* DbStruct::GetFieldTypeName(char type) {
  switch (type) {
    case 'F': return "DB_DOUBLE";
    case 'c': return "DB_CHARACTER";
    case 'd': return "DB_DBADDR";
    case 'f': return "DB_FLOAT";
    case 'g': return "DB_GROUPED";
    case 'i': return "DB_REGINT";
    case 'k': return "DB_COMKEY";
    case 'l': return "DB_LONGINT";
    case 's': return "DB_SHORTINT";
    default: return "";
  }
}
