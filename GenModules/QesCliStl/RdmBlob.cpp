/*
 * Reads and writes one field's blob through a database descriptor, which Set records together with
 * the table and field names. Every operation first passes GetDesc, which raises when no descriptor
 * is set, and then hands the names to the descriptor's blob calls. The field id found by Set is
 * only kept for GetFieldId. Reads take a malloc block from ReadBlobField and copy it into a QesBuf
 * or a string before freeing it.
 */
#include "QesCliStl/RdmBlob.h"

#include <cstdlib>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/RdmTable.h"
#include "QesUtils/QesBuf.h"
#include "qesclistl/rdmfld.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\RdmBlobFld";

}  // namespace

RdmBlobFld::RdmBlobFld() : pDsc_(nullptr), fieldId_(-1) {}

RdmBlobFld::RdmBlobFld(DbDesc* desc, const std::string& table, const std::string& field)
    : RdmBlobFld() {
  Set(desc, table, field);
}

RdmBlobFld::RdmBlobFld(RdmTable* view, const std::string& field) : RdmBlobFld() {
  Set(view->GetDescNoCheck(), view->GetName(), field);
}

RdmBlobFld::RdmBlobFld(RdmFld* field) : RdmBlobFld() {
  Set(field->GetDesc(), field->GetTableName(), field->GetFieldName());
}

int RdmBlobFld::Set(DbDesc* desc, const std::string& table, const std::string& field) {
  pDsc_ = desc;
  table_ = table;
  field_ = field;
  // A null descriptor leaves the id at -1 without consulting any dictionary.
  fieldId_ = desc == nullptr ? -1 : desc->GetFieldId(table, field);
  return fieldId_;
}

DbDesc* RdmBlobFld::GetDesc() const {
  if (pDsc_ == nullptr)
    throw DbDescError(kErrNotInitialized, QES_POS(kModule), StrVector().Add("RdmBlobFld::pDsc"),
                      nullptr);
  return pDsc_;
}

bool RdmBlobFld::ReadRaw(char** data, int* length) {
  return GetDesc()->ReadBlobField(table_, field_, *data, *length);
}

bool RdmBlobFld::Read(QesBuf& out) {
  char* data = nullptr;
  int length = 0;
  if (!ReadRaw(&data, &length)) {
    out.Clear();
    return false;
  }
  // The block comes from malloc and the buffer owns new[] blocks, so the
  // bytes are copied rather than attached.
  out.Assign(data, unsigned(length));
  std::free(data);
  return true;
}

bool RdmBlobFld::ReadString(std::string& out) {
  char* data = nullptr;
  int length = 0;
  if (!ReadRaw(&data, &length)) return false;
  while (length > 0 && data[length - 1] == '\0') --length;
  out.assign(data, size_t(length));
  std::free(data);
  return true;
}

bool RdmBlobFld::Write(const void* data, int length) {
  if (data == nullptr) return GetDesc()->DeleteBlobField(table_, field_);
  return GetDesc()->WriteBlobField(table_, field_, data, length, true);
}

bool RdmBlobFld::Write(const QesBuf& buf) { return Write(buf.Data(), int(buf.Size())); }

bool RdmBlobFld::WriteText(const std::string& text, bool replace) {
  // Sends size()+1 bytes so that the NUL from c_str() is stored too; "abc" is written as 4 bytes.
  return GetDesc()->WriteBlobField(table_, field_, text.c_str(), int(text.size()) + 1, replace);
}

void RdmBlobFld::WriteString(const std::string& text) {
  // Unlike ReplaceString, an empty text deletes the blob instead of storing one byte, and the
  // descriptor's results are discarded here.
  if (text.empty())
    GetDesc()->DeleteBlobField(table_, field_);
  else
    WriteText(text, true);
}

bool RdmBlobFld::Insert(const void* data, int length) {
  return GetDesc()->WriteBlobField(table_, field_, data, length, false);
}

bool RdmBlobFld::Insert(const QesBuf& buf) { return Insert(buf.Data(), int(buf.Size())); }

bool RdmBlobFld::InsertString(const std::string& text) { return WriteText(text, false); }

bool RdmBlobFld::Replace(const void* data, int length) {
  return GetDesc()->WriteBlobField(table_, field_, data, length, true);
}

bool RdmBlobFld::Replace(const QesBuf& buf) { return Replace(buf.Data(), int(buf.Size())); }

bool RdmBlobFld::ReplaceString(const std::string& text) { return WriteText(text, true); }

bool RdmBlobFld::Delete() { return GetDesc()->DeleteBlobField(table_, field_); }
