/*
 * Keeps a table and key name on top of the shared-handle base, whose create and drop do nothing
 * for this type. Move is the only real work. It switches the table to the cursor's key for a
 * single move and then puts back whatever key the table had before.
 */
#include "QesCliStl/RdmCursor.h"

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/RdmTable.h"
#include "qesdbcli.h"

RdmCursor::RdmCursor() {}

RdmCursor::RdmCursor(DbDesc* desc, const std::string& table, const std::string& key)
    : RdmSrvObject(desc), key_(key), table_(table) {}

RdmCursor::RdmCursor(RdmTable& view, const std::string& key)
    : RdmCursor(view.GetDescNoCheck(), view.GetName(), key) {}

RdmCursor::RdmCursor(const RdmCursor& other) : RdmSrvObject() { *this = other; }

RdmCursor& RdmCursor::operator=(const RdmCursor& other) {
  RdmSrvObject::operator=(other);
  table_ = other.table_;
  key_ = other.key_;
  return *this;
}

RdmCursor::~RdmCursor() { ReleaseQuietly(); }

void RdmCursor::Set(DbDesc* desc, const std::string& table, const std::string& key) {
  SetDesc(desc);
  table_ = table;
  key_ = key;
}

int RdmCursor::Move(int mode) {
  DbDesc* desc = GetDesc();
  // The table's current key is saved before the switch, so that both the normal path and the catch
  // can restore it.
  const std::string saved = desc->GetCurrentKey(table_);
  desc->DefineKey(table_, key_);
  bool ok = false;
  try {
    ok = desc->Move(mode, table_);
  } catch (...) {
    desc->DefineKey(table_, saved);
    throw;
  }
  desc->DefineKey(table_, saved);
  return ok ? 0 : QESDB_NOT_FOUND;
}
