#ifndef QESCLISTL_RDMCURSOR_H_
#define QESCLISTL_RDMCURSOR_H_

#include <string>

#include "QesCliStl/RdmBookmark.h"

// A named key order of a table, kept on the client: a move through it moves
// the table in the order of its key and then gives the table back its own
// current key. Nothing is created on the server.
class RdmCursor : public RdmSrvObject {
 public:
  RdmCursor();
  RdmCursor(DbDesc* desc, const std::string& table, const std::string& key);
  // The view's database and table; the key is kept as given.
  RdmCursor(RdmTable& view, const std::string& key);
  RdmCursor(const RdmCursor& other);
  RdmCursor& operator=(const RdmCursor& other);
  ~RdmCursor();

  void Set(DbDesc* desc, const std::string& table, const std::string& key);
  int Create() { return RdmSrvObject::Create(); }
  int CreateOnServer(int*) override { return 0; }
  int DropOnServer(int) override { return 0; }

  // Modes as for the table's moves: 0 first, 1 previous, 2 next, 3 last, 4
  // re-read. 0 when a record was found, else QESDB_NOT_FOUND. The table's key is
  // restored also when the move raises.
  int Move(int mode);

  const std::string& GetKey() const { return key_; }
  const std::string& GetTableName() const { return table_; }

 private:
  std::string key_;
  std::string table_;
};

#endif  // QESCLISTL_RDMCURSOR_H_
