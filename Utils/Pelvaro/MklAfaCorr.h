#ifndef PELVARO_MKLAFACORR_H_
#define PELVARO_MKLAFACORR_H_

#include <map>
#include <set>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/RdmTable.h"
#include "Utils/Pelvaro/ViewField.h"

class DbDescMap;

// Moves the work items of old VAT rates to a new rate, leaving alone the
// items that are deleted, whose work sheet is gone, or that already stand on
// an active bill. One object serves a whole run, so every bill it has read
// stays cached from one command to the next.
class MklAfaCorr {
 public:
  MklAfaCorr();
  ~MklAfaCorr();

  MklAfaCorr(const MklAfaCorr&) = delete;
  MklAfaCorr& operator=(const MklAfaCorr&) = delete;

  // (Re)builds the copies of the "bill" and "work" databases and the views
  // on them: 2000 for a database that is not open, 2002 for a missing table.
  void Open(DbDescMap& databases);

  // Gives newId to every qualifying item whose rate is in oldIds. With
  // skipMissing an item whose sheet or bill is missing is skipped; without
  // it a missing sheet raises "missing-mkl" and a missing bill QESDB_NOT_FOUND.
  // Always 0.
  int Run(DbDescMap& databases, std::set<int> oldIds, int newId, bool skipMissing);

  // The BIL_ID of the first active bill of billClass among the bill items
  // of the source, newest item first, or -1.
  int FindActiveBill(int billClass, int sourceTable, int sourceId);

  static bool IsBillType10or18(int type);
  static bool IsBillType14or15(int type);

 private:
  // The bill class of a work sheet, read from its row at most once per run;
  // false when the sheet does not exist.
  bool SheetClass(int sheet, int& billClass);
  // Forgets the fields of the views that Open has just rebuilt.
  void ResetFields();

  DbDesc billDb_;
  RdmTable billitem_;
  RdmTable bill_;
  DbDesc workDb_;
  RdmTable munkatetel_;
  RdmTable munkalap_;
  // The fields every work item, sheet, bill item and bill is read through.
  ViewField itemDeleted_{munkatetel_, "MUT_Torolt"};
  ViewField itemRate_{munkatetel_, "afa_id"};
  ViewField itemSheet_{munkatetel_, "ml_id"};
  ViewField itemSourceTable_{munkatetel_, "mtt_id"};
  ViewField itemId_{munkatetel_, "mut_id"};
  ViewField sheetId_{munkalap_, "ml_id"};
  ViewField sheetBillClass_{munkalap_, "BLC_ID"};
  ViewField billItemSourceTable_{billitem_, "BLI_SOURCETABLE"};
  ViewField billItemSourceId_{billitem_, "BLI_SOURCEID"};
  ViewField billItemStornedId_{billitem_, "BLI_STORNEDID"};
  ViewField billItemStornoId_{billitem_, "BLI_STORNOID"};
  ViewField billItemBill_{billitem_, "BIL_ID"};
  ViewField billItemId_{billitem_, "BLI_ID"};
  ViewField billId_{bill_, "BIL_ID"};
  ViewField billClassField_{bill_, "BLC_ID"};
  ViewField billTypeField_{bill_, "BLT_ID"};
  std::map<int, int> billClassOf_;
  std::map<int, int> billTypeOf_;
  std::map<int, int> sheetClass_;
};

#endif  // PELVARO_MKLAFACORR_H_
