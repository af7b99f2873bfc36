#ifndef QESCLISTL_RDMBOOKMARK_H_
#define QESCLISTL_RDMBOOKMARK_H_

#include <cstdint>
#include <string>

class DbDesc;
class RdmTable;

// The shared state of one server object: its server id and the number of
// holders that own it once created.
struct SrvObjectHandle {
  int id = -1;
  int16_t refCount = 0;  // 0 until created; then one per holder
  int holders = 1;       // every object pointing here, created or not
};

// Something the server may hold for one DbDesc. The object is created once;
// copies share its handle, and the last holder of a created object drops it
// on the server. Copies of an object that was never created share the handle
// too, and whichever of them creates it creates it for all of them.
class RdmSrvObject {
 public:
  RdmSrvObject();
  explicit RdmSrvObject(DbDesc* desc);
  RdmSrvObject(const RdmSrvObject& other);
  RdmSrvObject& operator=(const RdmSrvObject& other);
  // Derived classes release in their own destructors, so that the drop runs
  // with their DropOnServer.
  ~RdmSrvObject() = default;

  // Releases the current handle and takes a fresh one.
  void SetDesc(DbDesc* desc);
  // The client library's result code; 0 makes the handle created.
  // kErrNotInitialized without a handle (never given a database).
  int Create();
  // Lets go of the handle; the last holder of a created object drops it on
  // the server and returns that call's code.
  int Release();

  virtual int CreateOnServer(int* id) = 0;
  virtual int DropOnServer(int id) = 0;

 protected:
  // kErrNotInitialized without a database.
  DbDesc* GetDesc() const;
  int HandleId() const { return handle_ == nullptr ? -1 : handle_->id; }
  // For destructors, which must not throw: a failed drop is dropped.
  void ReleaseQuietly();

 private:
  DbDesc* desc_;
  SrvObjectHandle* handle_;
};

// A server bookmark on a table.
class RdmBookmark : public RdmSrvObject {
 public:
  RdmBookmark();
  RdmBookmark(DbDesc* desc, const std::string& table);
  explicit RdmBookmark(RdmTable& view);
  RdmBookmark(const RdmBookmark& other);
  RdmBookmark& operator=(const RdmBookmark& other);
  ~RdmBookmark();

  void Set(DbDesc* desc, const std::string& table);
  int Create() { return RdmSrvObject::Create(); }
  int GetId() const { return HandleId(); }
  std::string GetTableName() const { return table_; }

  int CreateOnServer(int* id) override;
  int DropOnServer(int id) override;
  // The client library's bookmark operations; kErrNoBookmark (returned) for a
  // bookmark without a server id.
  int Operation0();
  int Operation1();

 private:
  int Operation(int op);

  std::string table_;
};

#endif  // QESCLISTL_RDMBOOKMARK_H_
