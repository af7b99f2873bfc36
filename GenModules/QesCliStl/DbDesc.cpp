/*
 * Holds one database's per-table record buffers and its result and key lists, laid out by a
 * DbStruct dictionary that copies share, and converts between field text and record bytes. Load
 * parses a dictionary image and creates one zeroed buffer and two record lists per table, in
 * dictionary order. It then reads SQL information from an optional catalogue. Buffers and lists
 * are indexed by the table index taken from a table or field id. Every field access goes through
 * FieldLocation, which checks the field's extent against its table's buffer before any byte is
 * read or written.
 */
#include "QesCliStl/DbDesc.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "QesCliStl/DbCatalog.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbDescField.h"
#include "QesCliStl/DbIds.h"
#include "QesUtils/QesFile.h"
#include "QesUtils/QesHex.h"
#include "QesUtils/QesNumFormat.h"
#include "QesUtils/QesStrFunc.h"
#include "qesdbcli.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\DbDesc";

// Little-endian whatever the host byte order; reads four bytes from p.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The record-image size of a table; a damaged entry gives 0 rather than a
// size that no buffer can have.
int ImageSize(const TableDesc& desc) {
  // Field offsets in the dictionary count from dataOffset's origin, so the image holds only what
  // lies after it. Example: recordLength 40 and dataOffset 8 give a 32-byte image.
  const int size = int(desc.recordLength) - int(desc.dataOffset);
  return size > 0 ? size : 0;
}

// Names a field known only by its id: the database name, ".fld: ", then the decimal id.
StrVector FieldIdArgs(const std::string& dbName, int fieldId) {
  return StrVector().Add(dbName + ".fld: " + ToText(fieldId, 10));
}

}  // namespace

// Each lock entry holds database id, table id and record number, four little-endian bytes each. A
// user name of up to 16 bytes follows, which need not be zero-terminated.
uint32_t DbLockEntry::DbId() const { return ReadU32(bytes); }
uint32_t DbLockEntry::TableId() const { return ReadU32(bytes + 4); }
int32_t DbLockEntry::Record() const { return int32_t(ReadU32(bytes + 8)); }
std::string DbLockEntry::User() const {
  const char* name = reinterpret_cast<const char*>(bytes + 12);
  return std::string(name, strnlen(name, 16));
}

TableOptions DefaultTableOptions() { return TableOptions{TableOptions::kClearBufferOnMiss}; }

// A function-local static, shared by every DbDesc that has no dictionary of its own.
DbStruct& DbDesc::DefaultDbStruct() {
  static DbStruct dict;
  return dict;
}

// Versions stay at -1 and the handler at QESDB_NO_HANDLER until SetVersion or assignment sets
// them.
DbDesc::DbDesc()
    : vermajor_(-1),
      verminor_(-1),
      versub_(-1),
      verbuild_(-1),
      handler_(QESDB_NO_HANDLER),
      dict_(&DefaultDbStruct()) {}

// Delegates so every member is initialized before the assignment releases buffers.
DbDesc::DbDesc(const DbDesc& other) : DbDesc() { *this = other; }

DbDesc& DbDesc::operator=(const DbDesc& src) {
  if (this == &src) return *this;
  ReleaseBuffers();
  dict_ = src.dict_;
  vermajor_ = src.vermajor_;
  verminor_ = src.verminor_;
  versub_ = src.versub_;
  verbuild_ = src.verbuild_;
  tableStates_ = src.tableStates_;
  handler_ = src.handler_;
  // Buffers are sized from the shared dictionary, not from src. A shorter source buffer is
  // zero-padded and a longer one is cut; tables past either count get no buffer.
  const TableDescList tables = dict_->GetTableDescs();
  for (size_t i = 0; i < tables.size() && i < src.records_.size(); ++i) {
    std::vector<uint8_t> buffer(size_t(ImageSize(tables[i])), 0);
    std::memcpy(buffer.data(), src.records_[i].data(),
                std::min(buffer.size(), src.records_[i].size()));
    records_.push_back(std::move(buffer));
  }
  resultLists_ = src.resultLists_;
  keyLists_ = src.keyLists_;
  return *this;
}

DbDesc::~DbDesc() = default;

// Table states and key-list mode are kept; only the buffers and lists go.
void DbDesc::ReleaseBuffers() {
  records_.clear();
  resultLists_.clear();
  keyLists_.clear();
}

// Null restores the shared default dictionary, so dict_ is never null.
void DbDesc::SetDbStruct(DbStruct* dict) { dict_ = dict != nullptr ? dict : &DefaultDbStruct(); }

// Clears and reparses the dictionary in place. Since copies share dict_, every DbDesc on the same
// dictionary sees the new tables, while their own buffers keep their old sizes.
int DbDesc::Load(const void* image, int length, const std::string& dbName, int dbId,
                 DbDesc* sysdb) {
  ReleaseBuffers();
  dict_->Clear();
  dict_->Parse(image, length);
  const StrVector names = dict_->GetTableNames();
  const int tableCount = dict_->GetHeader().tableCount;
  // Table states are keyed by name. At most tableCount names are taken, even if the dictionary
  // lists more.
  for (int i = 0; i < tableCount && size_t(i) < names.size(); ++i) {
    TableState state;
    tableStates_.Insert(names[size_t(i)], state);
  }
  const TableDescList tables = dict_->GetTableDescs();
  for (const TableDesc& desc : tables) {
    // One zeroed buffer per table, in GetTableDescs order, so a table index selects its buffer.
    records_.emplace_back(size_t(ImageSize(desc)), 0);
  }
  for (const TableDesc& desc : tables) {
    // Result and key lists in the same order, each built with its table's image size.
    resultLists_.emplace_back(ImageSize(desc));
    keyLists_.emplace_back(ImageSize(desc));
  }
  // A null sysdb reads no SQL information. The id and name are set after it either way.
  LoadSqlInfo(*dict_, dbId, sysdb);
  dict_->SetDbId(dbId);
  dict_->SetDbName(dbName);
  return 0;
}

// Reads the whole file and loads it with no catalogue, so fields get no SQL information. A failed
// open, a failed size or a short read gives QESDB_READ_ERROR. A size beyond INT_MAX or a failed
// allocation gives QESDB_NO_MEMORY.
int DbDesc::LoadFile(const std::string& path, const std::string& dbName, int dbId) {
  QesFile file;
  if (!file.Open(path, 'r', false)) return QESDB_READ_ERROR;
  const DWORD size = file.GetSize(false);
  // The all-ones size is taken as a failure to learn the size.
  if (size == 0xFFFFFFFFu) return QESDB_READ_ERROR;
  if (size > DWORD(INT_MAX)) return QESDB_NO_MEMORY;
  // The extra byte keeps the allocation non-empty for an empty file.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(size) + 1]);
  if (!bytes) return QESDB_NO_MEMORY;
  if (size > 0 && file.ReadLocked(bytes.get(), size, 0) < size) return QESDB_READ_ERROR;
  const int result = Load(bytes.get(), int(size), dbName, dbId, nullptr);
  file.Close(false);
  return result;
}

void DbDesc::SetVersion(int vermajor, int verminor, int versub, int verbuild) {
  vermajor_ = vermajor;
  verminor_ = verminor;
  versub_ = versub;
  verbuild_ = verbuild;
}

TableDesc DbDesc::GetTableDesc(int tableId) const {
  // An id outside the 16-bit index range stays outside it: it must not wrap
  // onto a real table.
  const int index = dbids::TableIndex(tableId);
  return dict_->GetTableDescByIndex(index < 0 || index > SHRT_MAX ? int16_t(-1) : int16_t(index));
}

TableDesc DbDesc::GetTableDescByIndex(int index) const {
  return dict_->GetTableDescByIndex(index < 0 || index > SHRT_MAX ? int16_t(-1) : int16_t(index));
}

int DbDesc::GetFileBlobId(const std::string& alias, bool mustExist) {
  return ::GetFileBlobId(alias, mustExist, *this);
}

// Serializes only to learn the result code. The image is freed at once, and a nonzero code becomes
// an exception naming the database.
bool DbDesc::CheckSerialize() const {
  void* image = nullptr;
  int length = 0;
  const int code = Serialize(image, length);
  std::free(image);
  if (code != 0) throw DbDescError(code, QES_POS(kModule), StrVector().Add(GetDbName()), nullptr);
  return false;
}

// Turns GetTableId's -1 into kErrNoTable at the caller's position.
int DbDesc::GetTableIdOrThrow(const std::string& table, const QesErrPos& pos) const {
  const int id = GetTableId(table);
  if (id == -1) throw DbDescError(kErrNoTable, pos, StrVector().Add(table), nullptr);
  return id;
}

int DbDesc::GetFieldIdOrThrow(const std::string& table, const std::string& field,
                              const QesErrPos& pos) const {
  const int id = GetFieldId(table, field);
  if (id == -1) throw DbDescError(kErrNoField, pos, StrVector().Add(table).Add(field), nullptr);
  return id;
}

// The field's offset within its table's record image, not within the stored record. Throws for an
// unknown table or field.
int DbDesc::FieldOffsetInRecord(const std::string& table, const std::string& field) const {
  const int tableId = GetTableIdOrThrow(table, QES_POS(kModule));
  const int fieldId = GetFieldIdOrThrow(table, field, QES_POS(kModule));
  return int(GetFieldDesc(fieldId).offset) - int(GetTableDesc(tableId).dataOffset);
}

std::pair<int, int> DbDesc::GetTableAndFieldIds(const std::string& table, const std::string& field,
                                                const QesErrPos& pos) const {
  const int tableId = GetTableIdOrThrow(table, pos);
  return std::make_pair(tableId, GetFieldIdOrThrow(table, field, pos));
}

int DbDesc::IndexOf(const std::string& table) const {
  const int id = GetTableId(table);
  if (id == -1) return -1;
  const int index = dbids::TableIndex(id);
  // A dictionary that knows the table while this object holds no buffers
  // for it (not loaded) has the table as unknown as any other.
  return index >= 0 && size_t(index) < records_.size() ? index : -1;
}

// The error position carries the caller's line, with "NULL" in its second part.
int DbDesc::IndexOrThrow(const std::string& table, int line) const {
  const int index = IndexOf(table);
  if (index == -1)
    throw DbDescError(kErrNoTable, QesErrPos(kModule, "NULL", line), StrVector().Add(table),
                      nullptr);
  return index;
}

// The name is upper-cased before the lookup, so a state is found only under an upper-case key.
TableState& DbDesc::StateOf(const std::string& table) { return tableStates_.Get(ToUpper(table)); }
const TableState& DbDesc::StateOf(const std::string& table) const {
  return tableStates_.Get(ToUpper(table));
}

void DbDesc::ClearBuffer(int index) {
  std::vector<uint8_t>& buffer = records_[size_t(index)];
  std::fill(buffer.begin(), buffer.end(), uint8_t(0));
}

// Copies exactly the buffer's size from image, so image must hold at least that many bytes.
void DbDesc::TakeRecord(int index, const uint8_t* image) {
  std::vector<uint8_t>& buffer = records_[size_t(index)];
  if (!buffer.empty()) std::memcpy(buffer.data(), image, buffer.size());
}

bool DbDesc::ClearRecord(const std::string& table) {
  const int index = IndexOf(table);
  if (index == -1) return false;
  ClearBuffer(index);
  return true;
}

bool DbDesc::SetRecord(const void* image, const std::string& table) {
  const int index = IndexOf(table);
  if (index == -1 || image == nullptr) return false;
  TakeRecord(index, static_cast<const uint8_t*>(image));
  return true;
}

// out receives a malloc'd copy for the caller to free. An empty buffer still gets a one-byte
// block, so out is never null on success; a failed allocation throws std::bad_alloc.
bool DbDesc::GetRecordCopy(void*& out, const std::string& table) const {
  const int index = IndexOf(table);
  if (index == -1) return false;
  const std::vector<uint8_t>& buffer = records_[size_t(index)];
  out = std::malloc(buffer.size() > 0 ? buffer.size() : 1);
  if (out == nullptr) throw std::bad_alloc();
  if (!buffer.empty()) std::memcpy(out, buffer.data(), buffer.size());
  return true;
}

// Fills desc and returns the field's offset within its table's image. The extent checked is the
// larger of ValueSize and the dictionary length. Example: a 4-byte value at offset 30 of a 32-byte
// image fails, since 34 > 32.
int DbDesc::FieldLocation(int fieldId, FieldDesc& desc) const {
  desc = GetFieldDesc(fieldId);
  const int index = dbids::TableIndexOfField(fieldId);
  if (index < 0 || size_t(index) >= records_.size())
    throw DbDescError(kErrNoField, QES_POS(kModule), FieldIdArgs(GetDbName(), fieldId), nullptr);
  const int offset = int(desc.offset) - int(GetTableDescByIndex(index).dataOffset);
  // The dictionary comes from the server: a field it places outside the
  // record would make every access run past the buffer.
  if (offset < 0 ||
      offset + std::max(dbdesc_field::ValueSize(desc), int(desc.length)) > RecordSize(index))
    throw DbDescError(kErrNoField, QES_POS(kModule), FieldIdArgs(GetDbName(), fieldId), nullptr);
  return offset;
}

std::string DbDesc::GetFieldString(int fieldId) const {
  FieldDesc desc = GetFieldDesc(fieldId);
  const int index = dbids::TableIndexOfField(fieldId);
  if (index < 0 || size_t(index) >= records_.size())
    throw DbDescError(kErrNoField, QES_POS(kModule), FieldIdArgs(GetDbName(), fieldId), nullptr);
  std::string text;
  // Group and compound-key fields have no text. They give an empty string without being located.
  if (desc.type == 'g' || desc.type == 'k') return text;
  const int offset = FieldLocation(fieldId, desc);
  FieldToString(records_[size_t(index)].data() + offset, text, fieldId);
  return text;
}

std::string DbDesc::GetFieldString(const std::string& table, const std::string& field) const {
  const int fieldId = GetFieldId(table, field);
  if (fieldId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  return GetFieldString(fieldId);
}

bool DbDesc::SetFieldString(int fieldId, const std::string& text) {
  FieldDesc desc = GetFieldDesc(fieldId);
  const int index = dbids::TableIndexOfField(fieldId);
  if (index < 0 || size_t(index) >= records_.size()) return false;
  // Such fields and an unknown table part give false rather than an exception. StringToField can
  // still throw on bad text.
  if (desc.type == 'g' || desc.type == 'k') return false;
  const int offset = FieldLocation(fieldId, desc);
  return StringToField(RecordBuffer(index) + offset, text, fieldId);
}

bool DbDesc::SetFieldString(const std::string& table, const std::string& field,
                            const std::string& text) {
  const int fieldId = GetFieldId(table, field);
  if (fieldId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  return SetFieldString(fieldId, text);
}

// Returns exactly the extent that FieldLocation checked.
std::string DbDesc::FieldBytes(int fieldId) const {
  FieldDesc desc;
  const int offset = FieldLocation(fieldId, desc);
  const uint8_t* p = records_[size_t(dbids::TableIndexOfField(fieldId))].data() + offset;
  return std::string(reinterpret_cast<const char*>(p),
                     size_t(std::max(dbdesc_field::ValueSize(desc), int(desc.length))));
}

// bytes is copied at its own length, so the caller keeps it within the field's extent.
void DbDesc::PutFieldBytes(int fieldId, const std::string& bytes) {
  FieldDesc desc;
  const int offset = FieldLocation(fieldId, desc);
  std::memcpy(RecordBuffer(dbids::TableIndexOfField(fieldId)) + offset, bytes.data(), bytes.size());
}

// Null for an index without a buffer; *size is then left untouched.
uint8_t* DbDesc::RecordBytes(int tableIndex, int* size) {
  if (tableIndex < 0 || size_t(tableIndex) >= records_.size()) return nullptr;
  *size = RecordSize(tableIndex);
  return RecordBuffer(tableIndex);
}

bool DbDesc::FieldToString(const void* fieldBytes, std::string& text, int fieldId) const {
  text.clear();
  return dbdesc_field::FieldText(GetFieldDesc(fieldId), fieldBytes, text);
}

bool DbDesc::StringToField(void* fieldBytes, const std::string& text, int fieldId) const {
  const int code = dbdesc_field::StoreText(GetFieldDesc(fieldId), text, fieldBytes);
  // StoreText returns 0 for success and a negative code for a refusal, which becomes false. A
  // positive code is thrown with the table and field names.
  if (code <= 0) return code == 0;
  std::string tableName;
  const std::string fieldName = GetFieldName(fieldId, &tableName);
  throw DbDescError(code, QES_POS(kModule), StrVector().Add(tableName).Add(fieldName), nullptr);
}

// Empty gives NUL and one character gives itself. Otherwise exactly two hex digits are needed:
// "41" and "0x41" both give the byte 0x41. A three-character "0x4" is neither form and throws
// kErrBadFieldValue.
char DbDesc::ParseOneChar(const std::string& text) {
  if (text.empty()) return '\0';
  if (text.size() == 1) return text[0];
  // Two hexadecimal digits, alone or after "0x" in either case.
  const bool prefixed = text.size() == 4 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = prefixed ? text.substr(2) : text;
  if (digits.size() != 2 || !IsHexDigit(digits[0]) || !IsHexDigit(digits[1]))
    throw DbDescError(kErrBadFieldValue, QES_POS(kModule), StrVector().Add(text), nullptr);
  return char(HexToByte(digits, true));
}

// Taken as unsigned so a negative char is not sign-extended before formatting.
std::string DbDesc::CharToHex(char c) { return ByteToHex(static_cast<unsigned char>(c), true); }

// Copies desc.length bytes from an outside image at the offset FieldLocation gives. The bounds are
// those of this object's buffer for the table, so image must have the same layout.
void DbDesc::GetFieldRaw(const void* image, void* out, int fieldId) const {
  FieldDesc desc = GetFieldDesc(fieldId);
  if (desc.type == 'g' || desc.type == 'k')
    throw DbDescError(kErrNoField, QES_POS(kModule), FieldIdArgs(GetDbName(), fieldId), nullptr);
  const int offset = FieldLocation(fieldId, desc);
  std::memcpy(out, static_cast<const uint8_t*>(image) + offset,
              size_t(std::max<int>(desc.length, 0)));
}

void DbDesc::SetFieldRaw(void* image, const void* bytes, int fieldId) const {
  FieldDesc desc = GetFieldDesc(fieldId);
  if (desc.type == 'g' || desc.type == 'k')
    throw DbDescError(kErrNoField, QES_POS(kModule), FieldIdArgs(GetDbName(), fieldId), nullptr);
  const int offset = FieldLocation(fieldId, desc);
  std::memcpy(static_cast<uint8_t*>(image) + offset, bytes, size_t(std::max<int>(desc.length, 0)));
}

void DbDesc::GetFieldRaw(const void* image, void* out, const std::string& table,
                         const std::string& field) const {
  const int fieldId = GetFieldId(table, field);
  if (fieldId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  GetFieldRaw(image, out, fieldId);
}

void DbDesc::SetFieldRaw(void* image, const void* bytes, const std::string& table,
                         const std::string& field) const {
  const int fieldId = GetFieldId(table, field);
  if (fieldId == -1)
    throw DbDescError(kErrNoField, QES_POS(kModule), StrVector().Add(table).Add(field), nullptr);
  SetFieldRaw(image, bytes, fieldId);
}

// Only the set of indexes changes; both lists are kept, and GetRecordList chooses between them by
// this set. An index outside the dictionary's tables returns false.
bool DbDesc::SetKeyListMode(int tableId, bool on) {
  const int index = dbids::TableIndex(tableId);
  if (index < 0 || index >= int(dict_->GetTableDescs().size())) return false;
  if (on) {
    keyListTables_.insert(index);
  } else {
    keyListTables_.erase(index);
  }
  return true;
}

void DbDesc::SetKeyListMode(const std::string& table, bool on) {
  SetKeyListMode(GetTableIdOrThrow(table, QES_POS(kModule)), on);
}

// at() throws std::out_of_range for an index that has no lists.
RecordList& DbDesc::GetRecordList(int index) {
  return IsKeyListMode(index) ? keyLists_.at(size_t(index)) : resultLists_.at(size_t(index));
}

const RecordList& DbDesc::GetRecordList(int index) const {
  return IsKeyListMode(index) ? keyLists_.at(size_t(index)) : resultLists_.at(size_t(index));
}
