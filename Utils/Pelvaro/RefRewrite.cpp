/*
 * Rewrites the VAT-rate references of the tables RefRewrite opens: Remap replaces the ids of a set
 * with a new id text, and Zap sets every id outside a set to -1. Both handle CikkAr's two fields
 * first and then hand RewriteAfaId a change function for the tables with one Afa_Id field, writing
 * a row back only when a field changed.
 */
#include "Utils/Pelvaro/RefRewrite.h"

#include "QesCliStl/DbDescMap.h"
#include "Utils/Pelvaro/ViewField.h"
#include "qesdbcli.h"

namespace {

// Rows of a table with a deleted flag are visited only when the flag is 0;
// filter is that flag's name, or nullptr for a table visited whole.
template <class Visit>
void VisitRows(RdmTable& table, const char* filter, Visit visit) {
  // The value 0 put into the flag in the record buffer is what the list find on the flag's key
  // searches for.
  if (filter != nullptr) table.GetFld(filter).SetChar('\0');
  table.DefineUniqueKey();
  if (!table.FindList(filter != nullptr ? filter : "", 5)) return;
  while (table.NextInList()) visit(table);
}

bool Contains(const std::set<int>& ids, RdmFld& field) {
  return ids.count(int(field.AsLong())) != 0;
}

}  // namespace

std::string RefRewrite::DiagnosticsName(const DbDescMap& databases) {
  if (databases.HasDatabase("Diag_Os7")) return "Diag_Os7";
  if (databases.HasDatabase("Diag")) return "Diag";
  return std::string();
}

RefRewrite::RefRewrite(DbDescMap& databases, DbDesc& alap)
    : ciktorzs_(databases.Get("CIKTORZS")),
      work_(databases.Get("Work")),
      diag_(),
      javOradij_(&work_, "JavOradij"),
      munkaDij_(&work_, "MunkaDij"),
      cikkAr_(&ciktorzs_, "CikkAr"),
      cegadatok_(&alap, "Cegadatok"),
      nameHelper_(&work_, "Name_Helper"),
      vizsgaDij_(),
      vizsMatricaAr_(),
      hasDiag_(false) {
  // Without a diagnostics database its two tables stay default views and hasDiag_ stays false,
  // which RewriteAfaId checks before touching them.
  const std::string diagName = DiagnosticsName(databases);
  if (!diagName.empty()) {
    diag_ = databases.Get(diagName);
    vizsgaDij_ = RdmTable(&diag_, "VizsgaDij");
    vizsMatricaAr_ = RdmTable(&diag_, "VizsMatricaAr");
    hasDiag_ = true;
  }
}

RefRewrite::~RefRewrite() = default;

template <class Change>
void RefRewrite::RewriteAfaId(Change change) {
  auto rewrite = [&](RdmTable& table, const char* filter) {
    ViewField ref(table, "Afa_Id");
    VisitRows(table, filter, [&](RdmTable&) {
      // The change function alters the field in the buffer and reports it, so each changed row is
      // written once.
      if (change(ref())) table.ModRec(false);
    });
  };
  rewrite(javOradij_, "JOD_Torolt");
  rewrite(munkaDij_, nullptr);
  rewrite(nameHelper_, nullptr);
  rewrite(cegadatok_, "Ceg_Torolt");
  if (!hasDiag_) return;
  rewrite(vizsgaDij_, "VIZSD_Torolt");
  rewrite(vizsMatricaAr_, nullptr);
}

void RefRewrite::Remap(const std::set<int>& oldIds, const std::string& idText) {
  cikkAr_.DefineUniqueKey();
  ViewField shop(cikkAr_, "Afa_Bolti");
  ViewField own(cikkAr_, "Afa_Ostrel");
  // Every CikkAr row is walked, with no deleted filter. Example: with Afa_Bolti 5, Afa_Ostrel 7,
  // oldIds {5} and idText "9", Afa_Bolti becomes 9 and the row is written once.
  for (bool more = cikkAr_.Move(QESDB_CURSOR_FIRST, 0); more;
       more = cikkAr_.Move(QESDB_CURSOR_NEXT, 0)) {
    bool changed = false;
    if (Contains(oldIds, shop())) {
      shop().SetString(idText);
      changed = true;
    }
    if (Contains(oldIds, own())) {
      own().SetString(idText);
      changed = true;
    }
    if (changed) cikkAr_.ModRec(false);
  }
  RewriteAfaId([&](RdmFld& ref) {
    if (!Contains(oldIds, ref)) return false;
    ref.SetString(idText);
    return true;
  });
}

void RefRewrite::Zap(const std::set<int>& existing) {
  ViewField shop(cikkAr_, "Afa_Bolti");
  ViewField own(cikkAr_, "Afa_Ostrel");
  VisitRows(cikkAr_, nullptr, [&](RdmTable& table) {
    bool changed = false;
    for (ViewField* field : {&shop, &own}) {
      RdmFld& ref = (*field)();
      // A field already at -1 is not in existing unless -1 is an id, so it counts as changed and
      // its row is written again.
      if (Contains(existing, ref)) continue;
      ref.SetInt(-1);
      changed = true;
    }
    if (changed) table.ModRec(false);
  });
  RewriteAfaId([&](RdmFld& ref) {
    if (Contains(existing, ref)) return false;
    ref.SetInt(-1);
    return true;
  });
}
