#ifndef PELVARO_VIEWFIELD_H_
#define PELVARO_VIEWFIELD_H_

#include "QesCliStl/RdmTable.h"

// A field of a view, looked up by name at its first use and then held, so
// that a walk over many rows does not resolve the same name on every row.
// A name the view lacks raises 2003 at that first use, as the lookup by
// name does. Reset after the view has been assigned anew: its field objects
// are then other ones.
class ViewField {
 public:
  ViewField(RdmTable& view, const char* name) : view_(view), name_(name), field_(nullptr) {}

  ViewField(const ViewField&) = delete;
  ViewField& operator=(const ViewField&) = delete;

  RdmFld& operator()() {
    if (field_ == nullptr) field_ = &view_.GetFld(name_);
    return *field_;
  }
  void Reset() { field_ = nullptr; }

 private:
  RdmTable& view_;
  const char* name_;
  RdmFld* field_;
};

#endif  // PELVARO_VIEWFIELD_H_
