#include "QesCliStl/RdmBookmark.h"

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/RdmTable.h"

namespace {

const char kModule[] = "GenModules\\QesCliStl\\RdmSrvObject";

}  // namespace

RdmSrvObject::RdmSrvObject() : desc_(nullptr), handle_(nullptr) {}

RdmSrvObject::RdmSrvObject(DbDesc* desc) : RdmSrvObject() { SetDesc(desc); }

RdmSrvObject::RdmSrvObject(const RdmSrvObject& other) : RdmSrvObject() { *this = other; }

RdmSrvObject& RdmSrvObject::operator=(const RdmSrvObject& other) {
  if (this == &other) return *this;
  // Holding other's handle already: nothing to share anew.
  if (handle_ != nullptr && handle_ == other.handle_) {
    desc_ = other.desc_;
    return *this;
  }
  Release();
  desc_ = other.desc_;
  handle_ = other.handle_;
  if (handle_ != nullptr) {
    ++handle_->holders;
    if (handle_->refCount > 0) ++handle_->refCount;
  }
  return *this;
}

void RdmSrvObject::SetDesc(DbDesc* desc) {
  // The old object is dropped on the database it was created on.
  Release();
  desc_ = desc;
  handle_ = new SrvObjectHandle();
}

int RdmSrvObject::Create() {
  // Without a handle (a default-constructed object) there is nothing to
  // create on: the object is as uninitialised as one without a database.
  if (handle_ == nullptr)
    throw DbDescError(kErrNotInitialized, QES_POS(kModule), StrVector(), nullptr);
  const int code = CreateOnServer(&handle_->id);
  // Every holder of the handle now shares the created object.
  if (code == 0) handle_->refCount = int16_t(handle_->holders);
  return code;
}

int RdmSrvObject::Release() {
  SrvObjectHandle* h = handle_;
  if (h == nullptr) return 0;
  handle_ = nullptr;
  --h->holders;
  if (h->refCount == 0) {
    if (h->holders == 0) delete h;
    return 0;
  }
  if (--h->refCount > 0) return 0;
  const int id = h->id;
  delete h;
  return DropOnServer(id);
}

void RdmSrvObject::ReleaseQuietly() {
  try {
    Release();
  } catch (...) {
    // A destructor cannot report it; the server drops its bookmarks when the
    // handler closes.
  }
}

DbDesc* RdmSrvObject::GetDesc() const {
  if (desc_ == nullptr)
    throw DbDescError(kErrNotInitialized, QES_POS(kModule), StrVector(), nullptr);
  return desc_;
}

RdmBookmark::RdmBookmark() {}

RdmBookmark::RdmBookmark(DbDesc* desc, const std::string& table)
    : RdmSrvObject(desc), table_(table) {}

RdmBookmark::RdmBookmark(RdmTable& view) : RdmBookmark(view.GetDescNoCheck(), view.GetName()) {}

RdmBookmark::RdmBookmark(const RdmBookmark& other) : RdmSrvObject() { *this = other; }

RdmBookmark& RdmBookmark::operator=(const RdmBookmark& other) {
  RdmSrvObject::operator=(other);
  table_ = other.table_;
  return *this;
}

RdmBookmark::~RdmBookmark() { ReleaseQuietly(); }

void RdmBookmark::Set(DbDesc* desc, const std::string& table) {
  SetDesc(desc);
  table_ = table;
}

int RdmBookmark::CreateOnServer(int* id) { return GetDesc()->BookmarkCreate(*id, table_); }

int RdmBookmark::DropOnServer(int id) { return GetDesc()->BookmarkDrop(id); }

int RdmBookmark::Operation(int op) {
  const int id = GetId();
  if (id == -1) return kErrNoBookmark;
  return GetDesc()->BookmarkOperation(id, op);
}

int RdmBookmark::Operation0() { return Operation(0); }
int RdmBookmark::Operation1() { return Operation(1); }
