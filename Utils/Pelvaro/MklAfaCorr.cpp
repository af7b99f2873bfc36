#include "Utils/Pelvaro/MklAfaCorr.h"

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbDescMap.h"
#include "QesUtils/QesExcept.h"
#include "QesUtils/StrVector.h"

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
}

bool MklAfaCorr::SheetClass(int sheet, int& billClass) {
  auto known = sheetClass_.find(sheet);
  if (known != sheetClass_.end()) {
    billClass = known->second;
    return true;
  }
  munkalap_.GetFld("ml_id").SetInt(sheet);
  if (!munkalap_.FindRec(0)) return false;
  billClass = int(munkalap_.GetFld("BLC_ID").AsLong());
  sheetClass_[sheet] = billClass;
  return true;
}

int MklAfaCorr::Run(DbDescMap& databases, std::set<int> oldIds, int newId, bool skipMissing) {
  Open(databases);
  for (bool more = munkatetel_.Move(0, 0); more; more = munkatetel_.Move(2, 0)) {
    if (munkatetel_.GetFld("MUT_Torolt").AsChar() != '\0') continue;
    RdmFld& rate = munkatetel_.GetFld("afa_id");
    if (oldIds.count(int(rate.AsLong())) == 0) continue;

    const int sheet = int(munkatetel_.GetFld("ml_id").AsLong());
    int sheetBillClass = 0;
    if (!SheetClass(sheet, sheetBillClass)) {
      if (skipMissing) continue;
      throw QesExceptBaseArg("missing-mkl", QES_POS(kModule), StrVector().Add("ML_ID").Add(sheet), nullptr);
    }

    const int sourceTable = int(munkatetel_.GetFld("mtt_id").AsLong());
    const int sourceId = int(munkatetel_.GetFld("mut_id").AsLong());
    int billId;
    try {
      billId = FindActiveBill(sheetBillClass, sourceTable, sourceId);
    } catch (const DbDescError& e) {
      if (e.GetCode() == 10002 && skipMissing) continue;
      throw;
    }
    if (billId != -1) continue;

    rate.SetLong(newId);
    munkatetel_.ModRec(false);
  }
  return 0;
}

int MklAfaCorr::FindActiveBill(int billClass, int sourceTable, int sourceId) {
  billitem_.GetFld("BLI_SOURCETABLE").SetInt(sourceTable);
  billitem_.GetFld("BLI_SOURCEID").SetInt(sourceId);
  if (!billitem_.FindList("SRCTYPE_SRCID", 5)) return -1;
  billitem_.SortList("BLI_ID", true, 0);
  billitem_.MoveInList(5, 0);
  while (billitem_.NextInList()) {
    if (billitem_.GetFld("BLI_STORNEDID").AsLong() != -1 || billitem_.GetFld("BLI_STORNOID").AsLong() != -1)
      continue;
    const int b = int(billitem_.GetFld("BIL_ID").AsLong());
    if (billClass_.count(b) == 0 || billType_.count(b) == 0) {
      bill_.GetFld("BIL_ID").SetInt(b);
      if (!bill_.FindRec("BIL_ID", 0))
        throw DbDescError(10002, QES_POS(kModule), StrVector().Add("missing-bill BIL_ID").Add(b), nullptr);
      billClass_[b] = int(bill_.GetFld("BLC_ID").AsLong());
      billType_[b] = int(bill_.GetFld("BLT_ID").AsLong());
    }
    if (billClass_[b] != billClass) continue;
    const int type = billType_[b];
    if (IsBillType10or18(type) || IsBillType14or15(type)) continue;
    return b;
  }
  return -1;
}
