/*
 * Changes the VAT rate of work items after looking up each one's work sheet and the bill items
 * that point back at it. Run walks every work item; SheetClass and FindActiveBill search through
 * views that Open rebuilds, setting key fields in the record buffer before each find. The sheet
 * and bill caches belong to the object, and Open does not clear them.
 */
#include "Utils/Pelvaro/MklAfaCorr.h"

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbDescMap.h"
#include "QesUtils/QesExcept.h"
#include "QesUtils/StrVector.h"
#include "qesdbcli.h"

namespace {

const char kModule[] = "Utils\\Pelvaro\\mklafacorr";

}  // namespace

MklAfaCorr::MklAfaCorr() = default;
MklAfaCorr::~MklAfaCorr() = default;

bool MklAfaCorr::IsBillType10or18(int type) { return type == 10 || type == 18; }
bool MklAfaCorr::IsBillType14or15(int type) { return type == 14 || type == 15; }

void MklAfaCorr::Open(DbDescMap& databases) {
  billDb_ = databases.Get("bill");
  bill_ = RdmTable(&billDb_, "bill");
  billitem_ = RdmTable(&billDb_, "billitem");
  workDb_ = databases.Get("work");
  munkatetel_ = RdmTable(&workDb_, "munkatetel");
  munkalap_ = RdmTable(&workDb_, "munkalap");
  munkatetel_.DefineKey("mut_id");
  munkalap_.DefineKey("ml_id");
  bill_.DefineKey("bil_id");
  ResetFields();
}

void MklAfaCorr::ResetFields() {
  for (ViewField* f : {&itemDeleted_, &itemRate_, &itemSheet_, &itemSourceTable_, &itemId_,
                       &sheetId_, &sheetBillClass_, &billItemSourceTable_, &billItemSourceId_,
                       &billItemStornedId_, &billItemStornoId_, &billItemBill_, &billItemId_,
                       &billId_, &billClassField_, &billTypeField_})
    f->Reset();
}

bool MklAfaCorr::SheetClass(int sheet, int& billClass) {
  auto known = sheetClass_.find(sheet);
  if (known != sheetClass_.end()) {
    billClass = known->second;
    return true;
  }
  sheetId_().SetInt(sheet);
  // A sheet that is not found is not cached, so every later item on it searches again.
  if (!munkalap_.FindRec(0)) return false;
  billClass = int(sheetBillClass_().AsLong());
  sheetClass_[sheet] = billClass;
  return true;
}

int MklAfaCorr::Run(DbDescMap& databases, std::set<int> oldIds, int newId, bool skipMissing) {
  Open(databases);
  for (bool more = munkatetel_.Move(QESDB_CURSOR_FIRST, 0); more;
       more = munkatetel_.Move(QESDB_CURSOR_NEXT, 0)) {
    if (itemDeleted_().AsChar() != '\0') continue;
    RdmFld& rate = itemRate_();
    if (oldIds.count(int(rate.AsLong())) == 0) continue;

    const int sheet = int(itemSheet_().AsLong());
    int sheetBillClass = 0;
    if (!SheetClass(sheet, sheetBillClass)) {
      if (skipMissing) continue;
      throw QesExceptBaseArg("missing-mkl", QES_POS(kModule), StrVector().Add("ML_ID").Add(sheet),
                             nullptr);
    }

    const int sourceTable = int(itemSourceTable_().AsLong());
    const int sourceId = int(itemId_().AsLong());
    int billId;
    try {
      billId = FindActiveBill(sheetBillClass, sourceTable, sourceId);
    } catch (const DbDescError& e) {
      // Only the missing-bill error of FindActiveBill is skipped under skipMissing; any other code
      // is rethrown.
      if (e.GetCode() == QESDB_NOT_FOUND && skipMissing) continue;
      throw;
    }
    // An item already standing on an active bill keeps its rate; only a result of -1 lets it
    // change.
    if (billId != -1) continue;

    rate.SetLong(newId);
    munkatetel_.ModRec(false);
  }
  return 0;
}

int MklAfaCorr::FindActiveBill(int billClass, int sourceTable, int sourceId) {
  billItemSourceTable_().SetInt(sourceTable);
  billItemSourceId_().SetInt(sourceId);
  if (!billitem_.FindList("SRCTYPE_SRCID", 5)) return -1;
  // A list of one item is in its order already; the sort field is still
  // resolved, so a view without it fails as the sort would.
  billItemId_();
  // Example: of three items, if the first is stornoed and the second's bill has another class, the
  // third's bill is the result unless its type is 10, 14, 15 or 18, in which case the result is
  // -1.
  if (billitem_.GetListCount() > 1) billitem_.SortList("BLI_ID", true, 0);
  billitem_.MoveInList(5, 0);
  while (billitem_.NextInList()) {
    // Only an item with both storno fields at -1 counts.
    if (billItemStornedId_().AsLong() != -1 || billItemStornoId_().AsLong() != -1) continue;
    const int b = int(billItemBill_().AsLong());
    // Both caches are filled together, so a bill read once is not read again in this run or in
    // later commands on the same object.
    if (billClassOf_.count(b) == 0 || billTypeOf_.count(b) == 0) {
      billId_().SetInt(b);
      // A bill item whose bill row is missing raises QESDB_NOT_FOUND, which Run skips under
      // skipMissing.
      if (!bill_.FindRec("BIL_ID", 0))
        throw DbDescError(QESDB_NOT_FOUND, QES_POS(kModule),
                          StrVector().Add("missing-bill BIL_ID").Add(b), nullptr);
      billClassOf_[b] = int(billClassField_().AsLong());
      billTypeOf_[b] = int(billTypeField_().AsLong());
    }
    if (billClassOf_[b] != billClass) continue;
    const int type = billTypeOf_[b];
    if (IsBillType10or18(type) || IsBillType14or15(type)) continue;
    return b;
  }
  return -1;
}
