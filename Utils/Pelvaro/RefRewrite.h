#ifndef PELVARO_REFREWRITE_H_
#define PELVARO_REFREWRITE_H_

#include <set>
#include <string>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/RdmTable.h"

class DbDescMap;

// The tables that refer to VAT rates by id, opened for one command:
// CIKTORZS.CikkAr (two reference fields), Work.JavOradij, Work.MunkaDij,
// Work.Name_Helper, ALAP.Cegadatok and, when a diagnostics database is open
// (Diag_Os7 before Diag), its VizsgaDij and VizsMatricaAr. JavOradij,
// Cegadatok and VizsgaDij are visited only in their rows not marked deleted.
// Opening fails (2000, 2002) before any reference is touched.
class RefRewrite {
 public:
  // alap is the caller's own ALAP copy; Cegadatok is viewed on it.
  RefRewrite(DbDescMap& databases, DbDesc& alap);
  ~RefRewrite();

  RefRewrite(const RefRewrite&) = delete;
  RefRewrite& operator=(const RefRewrite&) = delete;

  // Every reference whose id is in oldIds becomes idText.
  void Remap(const std::set<int>& oldIds, const std::string& idText);
  // Every reference whose id is not in existing becomes -1.
  void Zap(const std::set<int>& existing);

  bool HasDiagnostics() const { return hasDiag_; }
  // "Diag_Os7" or "Diag", "" when neither is open.
  static std::string DiagnosticsName(const DbDescMap& databases);

 private:
  // Visits the tables with one reference field, Afa_Id, in their order and
  // writes back every row whose field change(field) reports changed.
  template <class Change>
  void RewriteAfaId(Change change);

  DbDesc ciktorzs_;
  DbDesc work_;
  DbDesc diag_;
  RdmTable javOradij_;
  RdmTable munkaDij_;
  RdmTable cikkAr_;
  RdmTable cegadatok_;
  RdmTable nameHelper_;
  RdmTable vizsgaDij_;
  RdmTable vizsMatricaAr_;
  bool hasDiag_;
};

#endif  // PELVARO_REFREWRITE_H_
