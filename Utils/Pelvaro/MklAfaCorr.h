#ifndef PELVARO_MKLAFACORR_H_
#define PELVARO_MKLAFACORR_H_

#include <map>
#include <set>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/RdmTable.h"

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
  // it a missing sheet raises "missing-mkl" and a missing bill 10002.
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

  DbDesc billDb_;
  RdmTable billitem_;
  RdmTable bill_;
  DbDesc workDb_;
  RdmTable munkatetel_;
  RdmTable munkalap_;
  std::map<int, int> billClass_;
  std::map<int, int> billType_;
  std::map<int, int> sheetClass_;
};

#endif  // PELVARO_MKLAFACORR_H_
