/*
 * Checks RefRewrite, which rewrites or clears rate id references across the CIKTORZS, WORK, ALAP
 * and diagnostics tables of a live service. Each test calls Build, which seeds the same rows and
 * then swaps the client library's ModRec entry for a counting wrapper, so TotalWrites sees only
 * writes made after setup. The tests compare whole columns read back through the fixture. They
 * also check the exact number of row writes, which shows that unchanged rows and rows flagged
 * deleted are left alone.
 */
#include "Utils/Pelvaro/RefRewrite.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/Pelvaro/VatServiceFixture.h"

namespace {

using vattest::Catch;
using vattest::Column;
using vattest::Raised;

// Every ModRec the client library is asked for, by database and table id.
std::map<std::pair<int, int>, int>& Writes() {
  // A function-local static, so the plain function CountingModRec, which can capture nothing, can
  // reach the counts; Build clears it once setup is done.
  static std::map<std::pair<int, int>, int> writes;
  return writes;
}
PfModRec& RealModRec() {
  // Holds the library's own ModRec while the wrapper is installed; null means no wrapper is in
  // place, which TearDown checks before restoring.
  static PfModRec real = nullptr;
  return real;
}
int CountingModRec(int handler, int dbid, int tableId, int recLen, void** rec) {
  // Counts before forwarding, so a write that fails is still counted.
  ++Writes()[{dbid, tableId}];
  return RealModRec()(handler, dbid, tableId, recLen, rec);
}

// Each referencing table holds rows 1 to 4 referring to 5, 6, 0 and -1;
// in the tables with a deleted flag row 4 is deleted. CikkAr's rows hold
// (5, 2), (2, 6), (6, 5) and (2, 0).
std::string Rows(const std::vector<std::string>& diags) {
  std::string sql =
      "insert into CIKTORZS.CikkAr(CikkAr_Id,Cikk_Nev,Ar,Afa_Bolti,Afa_Ostrel) values(1, 'a', 1, "
      "5, 2);\n"
      "insert into CIKTORZS.CikkAr(CikkAr_Id,Cikk_Nev,Ar,Afa_Bolti,Afa_Ostrel) values(2, 'b', 1, "
      "2, 6);\n"
      "insert into CIKTORZS.CikkAr(CikkAr_Id,Cikk_Nev,Ar,Afa_Bolti,Afa_Ostrel) values(3, 'c', 1, "
      "6, 5);\n"
      "insert into CIKTORZS.CikkAr(CikkAr_Id,Cikk_Nev,Ar,Afa_Bolti,Afa_Ostrel) values(4, 'd', 1, "
      "2, 0);\n";
  // Row i+1 refers to refs[i]; only the fourth row gets the "01" flag, and only JavOradij,
  // Cegadatok and VizsgaDij carry a flag column.
  const int refs[] = {5, 6, 0, -1};
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1), r = std::to_string(refs[i]);
    const std::string flag = i == 3 ? "01" : "00";
    sql += "insert into WORK.JavOradij(JOD_Id,JOD_Nev,JOD_Dij,Afa_Id,JOD_Torolt) values(" + n +
           ", 'j', 1, " + r + ", " + flag + ");\n";
    sql += "insert into WORK.MunkaDij(MD_Id,MD_Nev,MD_Dij,Afa_Id) values(" + n + ", 'm', 1, " + r +
           ");\n";
    sql +=
        "insert into WORK.Name_Helper(NH_Id,NH_Name,Afa_Id) values(" + n + ", 'n', " + r + ");\n";
    sql += "insert into ALAP.Cegadatok(Ceg_Id,Ceg_Nev,Afa_Id,Ceg_Torolt) values(" + n + ", 'c', " +
           r + ", " + flag + ");\n";
    // Each diagnostics database gets the same two tables, so with none only the five CIKTORZS,
    // WORK and ALAP tables are seeded.
    for (const std::string& d : diags) {
      sql += "insert into " + d +
             ".VizsgaDij(VIZSD_Id,VIZSD_Nev,VIZSD_Dij,Afa_Id,VIZSD_Torolt) values(" + n +
             ", 'v', 1, " + r + ", " + flag + ");\n";
      sql += "insert into " + d + ".VizsMatricaAr(VMA_Id,VMA_Nev,VMA_Ar,Afa_Id) values(" + n +
             ", 'w', 1, " + r + ");\n";
    }
  }
  return sql;
}

int TotalWrites() {
  int total = 0;
  for (const auto& w : Writes()) total += w.second;
  return total;
}

class RefRewriteTest : public vattest::VatServiceTest {
 protected:
  void TearDown() override {
    // Restores the real entry before the base TearDown ends the transaction and frees the handler,
    // so that teardown does not go through the counter.
    if (RealModRec()) ProcessFunctionLoader().pfModRec = RealModRec();
    RealModRec() = nullptr;
    VatServiceTest::TearDown();
  }

  // diags: the diagnostics databases the service has.
  void Build(const std::vector<std::string>& diags) {
    // Diagnostics ids start at 5 and rise in list order, so for {"Diag", "Diag_Os7"} Diag gets 5
    // and Diag_Os7 gets 6.
    int id = 5;
    for (const std::string& d : diags) AddDiag(d, id++);
    Load(Rows(diags));
    Connect();
    FunctionLoader& f = ProcessFunctionLoader();
    // Installed only after Load and Connect, with the counts cleared, so setup writes never reach
    // TotalWrites.
    RealModRec() = f.pfModRec;
    f.pfModRec = CountingModRec;
    Writes().clear();
  }

  Column Refs(const std::string& db, const std::string& table, const char* field = "Afa_Id") {
    return Values(db, table, field);
  }
};

const Column kUntouched = {{1, "5"}, {2, "6"}, {3, "0"}, {4, "-1"}};

TEST_F(RefRewriteTest, RemapRewritesOldIdsInEveryTableAndSkipsDeletedRows) {
  Build({"Diag"});
  {
    // Scoped so refs is destroyed before the columns are read back.
    RefRewrite refs(*map_, *alap_);
    EXPECT_TRUE(refs.HasDiagnostics());
    refs.Remap({5, 6}, "9");
  }
  // Afa_Bolti 5, 2, 6, 2 becomes 9, 2, 9, 2 and Afa_Ostrel 2, 6, 5, 0 becomes 2, 9, 9, 0, so
  // CikkAr rows 1 to 3 change and row 4 does not.
  EXPECT_EQ(Column({{1, "9"}, {2, "2"}, {3, "9"}, {4, "2"}}),
            Refs("CIKTORZS", "CikkAr", "Afa_Bolti"));
  EXPECT_EQ(Column({{1, "2"}, {2, "9"}, {3, "9"}, {4, "0"}}),
            Refs("CIKTORZS", "CikkAr", "Afa_Ostrel"));
  // In the six other tables rows 1 and 2 change, 5 and 6 to 9, giving the 6 * 2 of the write
  // count; rows 3 and 4 hold 0 and -1.
  const Column remapped = {{1, "9"}, {2, "9"}, {3, "0"}, {4, "-1"}};
  for (const char* table : {"JavOradij", "MunkaDij", "Name_Helper"})
    EXPECT_EQ(remapped, Refs("WORK", table)) << table;
  EXPECT_EQ(remapped, Refs("ALAP", "Cegadatok"));
  EXPECT_EQ(remapped, Refs("Diag", "VizsgaDij"));
  EXPECT_EQ(remapped, Refs("Diag", "VizsMatricaAr"));
  // Every changed row is written once, the others not at all: CikkAr's
  // third row has both fields changed.
  EXPECT_EQ(3 + 6 * 2, TotalWrites());
}

TEST_F(RefRewriteTest, RowsMarkedDeletedKeepTheirReference) {
  Build({"Diag"});
  // Row 4 of the flagged tables is deleted; give it an old id first.
  {
    // This edit runs after Build, so it passes through the counting wrapper; this test checks no
    // counts.
    DbDesc work(map_->Get("WORK"));
    RdmTable jod(&work, "JavOradij");
    jod.GetFld("JOD_Id").SetInt(4);
    ASSERT_TRUE(jod.FindRec("JOD_Id", 0));
    jod.GetFld("Afa_Id").SetInt(5);
    jod.ModRec(false);
  }
  RefRewrite refs(*map_, *alap_);
  refs.Remap({5}, "9");
  // Row 4 keeps 5 while row 1 of the same table goes from 5 to 9, so the skip depends on the flag,
  // not on the value.
  EXPECT_EQ("5", Refs("WORK", "JavOradij")[4]);
  EXPECT_EQ("9", Refs("WORK", "JavOradij")[1]);
}

TEST_F(RefRewriteTest, ZapClearsUnknownIdsIncludingZeroAndMinusOne) {
  Build({"Diag"});
  {
    RefRewrite refs(*map_, *alap_);
    refs.Zap({5, 2});
  }
  // Only 5 and 2 are known, so Afa_Bolti 5, 2, 6, 2 becomes 5, 2, -1, 2 and Afa_Ostrel 2, 6, 5, 0
  // becomes 2, -1, 5, -1: rows 2 to 4 change, the 3 of the write count.
  EXPECT_EQ(Column({{1, "5"}, {2, "2"}, {3, "-1"}, {4, "2"}}),
            Refs("CIKTORZS", "CikkAr", "Afa_Bolti"));
  EXPECT_EQ(Column({{1, "2"}, {2, "-1"}, {3, "5"}, {4, "-1"}}),
            Refs("CIKTORZS", "CikkAr", "Afa_Ostrel"));
  // Both columns are equal because row 4 already holds -1; the flag shows only in the count, 2
  // writes in each flagged table against 3 in each other, 18 in all.
  const Column all = {{1, "5"}, {2, "-1"}, {3, "-1"}, {4, "-1"}};
  const Column flagged = {{1, "5"}, {2, "-1"}, {3, "-1"}, {4, "-1"}};
  EXPECT_EQ(flagged, Refs("WORK", "JavOradij"));
  EXPECT_EQ(all, Refs("WORK", "MunkaDij"));
  EXPECT_EQ(all, Refs("WORK", "Name_Helper"));
  EXPECT_EQ(flagged, Refs("ALAP", "Cegadatok"));
  EXPECT_EQ(flagged, Refs("Diag", "VizsgaDij"));
  EXPECT_EQ(all, Refs("Diag", "VizsMatricaAr"));
  // -1 is no rate id, so it is written again, except in deleted rows.
  EXPECT_EQ(3 + 3 * 2 + 3 * 3, TotalWrites());
}

TEST_F(RefRewriteTest, WithoutADiagnosticsDatabaseOnlyTheFirstFiveTablesAreRewritten) {
  // An empty list adds no diagnostics database and seeds no diagnostics tables.
  Build({});
  RefRewrite refs(*map_, *alap_);
  EXPECT_FALSE(refs.HasDiagnostics());
  refs.Remap({5}, "9");
  EXPECT_EQ("9", Refs("WORK", "MunkaDij")[1]);
  EXPECT_EQ("9", Refs("ALAP", "Cegadatok")[1]);
}

TEST_F(RefRewriteTest, Diag_Os7IsPreferredOverDiag) {
  Build({"Diag", "Diag_Os7"});
  // DiagnosticsName is static and needs only the map, so it is checked before any RefRewrite
  // exists.
  EXPECT_EQ("Diag_Os7", RefRewrite::DiagnosticsName(*map_));
  {
    RefRewrite refs(*map_, *alap_);
    refs.Remap({5}, "9");
  }
  EXPECT_EQ("9", Refs("Diag_Os7", "VizsgaDij")[1]);
  EXPECT_EQ("9", Refs("Diag_Os7", "VizsMatricaAr")[1]);
  // The database not chosen keeps its seeded references.
  EXPECT_EQ(kUntouched, Refs("Diag", "VizsgaDij"));
  EXPECT_EQ(kUntouched, Refs("Diag", "VizsMatricaAr"));
}

TEST_F(RefRewriteTest, DiagnosticsNamesAreMatchedWithoutRegardToCase) {
  Build({"DIAG"});
  // The canonical spelling is returned though the database was created as "DIAG", under which the
  // rewritten rows are read back.
  EXPECT_EQ("Diag", RefRewrite::DiagnosticsName(*map_));
  RefRewrite refs(*map_, *alap_);
  refs.Remap({6}, "9");
  // Row 2 referred to 6.
  EXPECT_EQ("9", Refs("DIAG", "VizsMatricaAr")[2]);
}

TEST_F(RefRewriteTest, AMissingDatabaseFailsBeforeAnyChange) {
  Build({"Diag"});
  for (const char* name : {"CIKTORZS", "WORK"}) {
    // Each pass removes one database from a copy, so map_ and the next pass still see all of them.
    DbDescMap partial(*map_);
    ASSERT_TRUE(partial.Remove(name));
    // The constructor alone raises; no Remap or Zap is called.
    const Raised r = Catch([&] { RefRewrite refs(partial, *alap_); });
    EXPECT_EQ(2000, r.code) << name;
  }
  // Read through the full map_, showing the failed construction wrote nothing.
  EXPECT_EQ(kUntouched, Refs("WORK", "MunkaDij"));
}

}  // namespace
