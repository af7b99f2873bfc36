/*
 * Drives each VAT rate command through RunVatCommand the way a script line reaches it, against a
 * service seeded with AFA rates and rows that refer to them. SetUp loads six rates and the
 * MunkaDij and munkatetel rows of kRows, then connects. Each test runs lines through the fixture's
 * Run and reads back the AFA rows with Rates, the MunkaDij references with Refs and the work item
 * references with Items. Refused lines are checked for error code, raising module and arguments,
 * then for unchanged tables. The last two tests call IdTokenValue, the id token parser, directly.
 */
#include "Utils/Pelvaro/VatCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Pelvaro/VatServiceFixture.h"

namespace {

using vattest::Catch;
using vattest::Column;
using vattest::Raised;
using vattest::Rate;

// The source path carried by errors the commands raise themselves; errors from a field carry the
// DbDesc module instead, as in NumbersThatDoNotFitAreRefusedBeforeAnyChange.
const char kModule[] = "Utils\\Pelvaro\\Pelvaro";

// Rates 5, 6 and 7 share 27, 8 has 27 too but is deleted, 3 is zero.
// MunkaDij row n refers to the rate its comment names; the work items all
// stand on sheet 1 and on no bill.
const char kRows[] =
    "insert into WORK.MunkaDij(MD_Id,MD_Nev,MD_Dij,Afa_Id) values(1, 'a', 1, 5);\n"
    "insert into WORK.MunkaDij(MD_Id,MD_Nev,MD_Dij,Afa_Id) values(2, 'b', 1, 6);\n"
    "insert into WORK.MunkaDij(MD_Id,MD_Nev,MD_Dij,Afa_Id) values(3, 'c', 1, 7);\n"
    "insert into WORK.MunkaDij(MD_Id,MD_Nev,MD_Dij,Afa_Id) values(4, 'd', 1, 8);\n"
    "insert into WORK.MunkaDij(MD_Id,MD_Nev,MD_Dij,Afa_Id) values(5, 'e', 1, 2);\n"
    "insert into WORK.MunkaDij(MD_Id,MD_Nev,MD_Dij,Afa_Id) values(6, 'f', 1, 3);\n"
    "insert into WORK.MunkaDij(MD_Id,MD_Nev,MD_Dij,Afa_Id) values(7, 'g', 1, 99);\n"
    "insert into WORK.munkalap(ml_id,ML_Szam,BLC_ID) values(1, 'ML1', 1);\n"
    "insert into WORK.munkatetel(mut_id,ml_id,mtt_id,afa_id,MUT_Nev,MUT_Torolt) values(1, 1, 7, 5, "
    "'i', 00);\n"
    "insert into WORK.munkatetel(mut_id,ml_id,mtt_id,afa_id,MUT_Nev,MUT_Torolt) values(2, 1, 7, 8, "
    "'j', 00);\n"
    "insert into WORK.munkatetel(mut_id,ml_id,mtt_id,afa_id,MUT_Nev,MUT_Torolt) values(3, 1, 7, 3, "
    "'k', 00);\n"
    "insert into WORK.munkatetel(mut_id,ml_id,mtt_id,afa_id,MUT_Nev,MUT_Torolt) values(4, 1, 7, 2, "
    "'l', 00);\n";

class VatCommandsTest : public vattest::VatServiceTest {
 protected:
  void SetUp() override {
    VatServiceTest::SetUp();
    // A fatal failure in the base SetUp leaves no service to load into, so the rows and connection
    // are skipped.
    if (IsSkipped() || HasFatalFailure()) return;
    Load(Rate(2, "18%", 18) + Rate(3, "Mentes", 0) + Rate(5, "A", 27) + Rate(6, "B", 27) +
         Rate(7, "C", 27) + Rate(8, "D", 27, true) + kRows);
    Connect();
  }

  // Refs covers the table that MOD, MODL and ZAP rewrite; Items covers the work items, which MOD
  // and MODL rewrite too and REP alone moves without touching Refs.
  Column Refs() { return Values("WORK", "MunkaDij", "Afa_Id"); }
  Column Items() { return Values("WORK", "munkatetel", "afa_id"); }

  // The AFA rows before any command, as Rates() gives them.
  Column Initial() {
    // Every rate shows the 5|6|7|8 audit values Rate() inserts; rate 8 shows active 0 and deleted
    // 1, the others 1 and 0.
    return {{2, "18%|18|1|0|5|6|7|8"}, {3, "Mentes|0|1|0|5|6|7|8"}, {5, "A|27|1|0|5|6|7|8"},
            {6, "B|27|1|0|5|6|7|8"},   {7, "C|27|1|0|5|6|7|8"},     {8, "D|27|0|1|5|6|7|8"}};
  }
  Column InitialRefs() {
    // Row 7 refers to 99, an id no rate has, which ZAP clears.
    return {{1, "5"}, {2, "6"}, {3, "7"}, {4, "8"}, {5, "2"}, {6, "3"}, {7, "99"}};
  }
  // One item each for rate 5, deleted rate 8, zero rate 3 and rate 2.
  Column InitialItems() { return {{1, "5"}, {2, "8"}, {3, "3"}, {4, "2"}}; }

  // Runs a line that must fail with code and args, raised in module.
  void ExpectRefused(const std::string& line, int code, const std::vector<std::string>& args,
                     const char* module = kModule) {
    // Labels failures with the line, since callers loop over many lines.
    SCOPED_TRACE(line);
    // Catch itself fails the test when the line raises nothing.
    const Raised r = Catch([&] { Run(line); });
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(module, r.module);
    EXPECT_EQ(args, r.args);
  }
};

TEST_F(VatCommandsTest, AddInsertsAnActiveRateWithTheToolsAuditValues) {
  // A quoted name keeps its case and accents while an unquoted one is upper-cased, "kulcs"
  // becoming "KULCS"; the command word matches in either case, and new rows get -1|0|-1|0 as audit
  // values.
  EXPECT_TRUE(Run("ADD 10 \"Új kulcs\" 12.5"));
  EXPECT_TRUE(Run("add 11 kulcs 4"));
  Column want = Initial();
  want[10] = "Új kulcs|12.5|1|0|-1|0|-1|0";
  want[11] = "KULCS|4|1|0|-1|0|-1|0";
  EXPECT_EQ(want, Rates());
  EXPECT_EQ(InitialRefs(), Refs());
}

TEST_F(VatCommandsTest, AddOfAnExistingIdIsRefusedByTheServer) {
  // Only that something is raised is required; the check below shows rate 5 stays as it was.
  Catch([&] { Run("ADD 5 X 1"); });
  EXPECT_EQ(Initial(), Rates());
}

TEST_F(VatCommandsTest, MissingParametersRaise17BeforeAnyChange) {
  struct Case {
    const char* line;
    const char* arg;
  };
  // Each argument names the command and the missing parameter; "MODS 99 9 N 27" has every
  // parameter but no live rate of value 99, so it reports not found.
  const Case cases[] = {
      {"ADD", "ADD: id"},
      {"ADD 10", "ADD: name"},
      {"ADD 10 X", "ADD: value"},
      {"DEL", "DEL: id"},
      {"DELL", "DELL: id"},
      {"MODS", "MODS: valuetosearch"},
      {"MODS 99 9 N 27", "MODS: not found"},
      {"MODS 27", "MOD/MODL/MODS: id"},
      {"MODS 27 9 N", "MOD/MODS: value"},
      {"MOD", "MOD/MODL: string-id"},
      {"MODL", "MOD/MODL: string-id"},
      {"MOD 5", "MOD/MODL/MODS: id"},
      {"MODL 5", "MOD/MODL/MODS: id"},
      {"MOD 5 9", "MOD/MODS: name"},
      {"MOD 5 9 N", "MOD/MODS: value"},
      {"REP", "REP: ids"},
      {"REP 5", "REP: id"},
  };
  for (const Case& c : cases) ExpectRefused(c.line, 17, {c.arg});
  EXPECT_EQ(Initial(), Rates());
  EXPECT_EQ(InitialRefs(), Refs());
  EXPECT_EQ(InitialItems(), Items());
}

TEST_F(VatCommandsTest, MissingRowsNamedByACommand) {
  struct Case {
    const char* line;
    int code;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"DELL 99", 10002, {"DELL: AFA_ID", "99"}},
      {"MOD 99 9 N 1", 10002, {"MOD/MODL/MODS: AFA_ID", "99"}},
      {"MODL 99 9", 10002, {"MOD/MODL/MODS: AFA_ID", "99"}},
      {"REP 99 9", 17, {"REP: AFA_ID", "99"}},
  };
  for (const Case& c : cases) ExpectRefused(c.line, c.code, c.args);
  EXPECT_EQ(Initial(), Rates());
  EXPECT_EQ(InitialRefs(), Refs());
}

TEST_F(VatCommandsTest, NumbersThatDoNotFitAreRefusedBeforeAnyChange) {
  // Each id below would wrap onto one of the rates 1 to 9. A hyphen parts
  // tokens, so negative numbers are quoted.
  const std::pair<const char*, std::vector<std::string>> ids[] = {
      {"ADD 4294967306 X 1", {"ADD: id", "4294967306"}},
      {"DEL 4294967302", {"DEL: id", "4294967302"}},
      {"DELL 4294967301", {"DELL: id", "4294967301"}},
      {"MOD 4294967301 9 N 27", {"MOD/MODL: string-id", "4294967301"}},
      {"MODL 5 4294967305", {"MOD/MODL/MODS: id", "4294967305"}},
      {"MODS 27 \"-4294967287\" N 27", {"MOD/MODL/MODS: id", "-4294967287"}},
      {"REP 4294967301 9", {"REP: ids", "4294967301"}},
      {"REP 5 4294967305", {"REP: id", "4294967305"}},
      {"MODL 5 2147483648", {"MOD/MODL/MODS: id", "2147483648"}},
  };
  // 4294967302 is 2^32 + 6, so its low 32 bits alone would pick rate 6; "-4294967287" likewise
  // wraps to 9, and 2147483648, one past the largest int, to the smallest. Each is refused with
  // 2004 and the token as written.
  for (const auto& c : ids) ExpectRefused(c.first, 2004, c.second);
  // 1e309 is beyond the largest double; it, nan and -inf are refused with 2004 by the field layer,
  // naming table AFA and field AFA_ERTEK, not by the command code.
  for (const char* line : {"ADD 10 X 1e309", "ADD 10 X nan", "ADD 10 X \"-inf\""})
    ExpectRefused(line, 2004, {"AFA", "AFA_ERTEK"}, "GenModules\\QesCliStl\\DbDesc");
  EXPECT_EQ(Initial(), Rates());
  EXPECT_EQ(InitialRefs(), Refs());
  EXPECT_EQ(InitialItems(), Items());
}

TEST_F(VatCommandsTest, IdsAtTheEdgesOfTheRangeAreTaken) {
  // The largest and smallest int are both accepted as ids; the smallest is quoted because a hyphen
  // splits tokens.
  EXPECT_TRUE(Run("ADD 2147483647 Max 1"));
  EXPECT_TRUE(Run("ADD \"-2147483648\" Min 2"));
  // MunkaDij row 5 referred to 2, so it now holds the largest id.
  EXPECT_TRUE(Run("MODL 2 2147483647"));
  Column rates = Rates();
  EXPECT_EQ("MAX|1|1|0|-1|0|-1|0", rates[2147483647]);
  // Written as -2147483647 - 1 because 2147483648 does not fit an int, so its negation would not
  // be an int either.
  EXPECT_EQ("MIN|2|1|0|-1|0|-1|0", rates[-2147483647 - 1]);
  EXPECT_EQ("2147483647", Refs()[5]);
}

TEST_F(VatCommandsTest, DelRemovesTheRowAndLeavesReferences) {
  EXPECT_TRUE(Run("DEL 6"));
  // DEL of an id with no row succeeds, and DEL 6 leaves MunkaDij row 2 still referring to the
  // removed 6.
  EXPECT_TRUE(Run("DEL 99"));
  Column want = Initial();
  want.erase(6);
  EXPECT_EQ(want, Rates());
  EXPECT_EQ(InitialRefs(), Refs());
}

TEST_F(VatCommandsTest, DellMarksTheRowDeletedAndLeavesReferences) {
  EXPECT_TRUE(Run("DELL 6"));
  Column want = Initial();
  // DELL clears AFA_AKTIV and sets AFA_TOROLT, keeping name, value and audit values.
  want[6] = "B|27|0|1|5|6|7|8";
  EXPECT_EQ(want, Rates());
  EXPECT_EQ(InitialRefs(), Refs());
}

TEST_F(VatCommandsTest, ModReplacesEveryLiveRateOfTheSameValue) {
  // Rates 5, 6 and 7 are the live rates of 27: each is marked deleted and their references move to
  // the new rate 9, while deleted rate 8 keeps its row, MunkaDij row 4 and item 2.
  EXPECT_TRUE(Run("MOD 5 9 N 27"));
  Column want = Initial();
  want[5] = "A|27|0|1|5|6|7|8";
  want[6] = "B|27|0|1|5|6|7|8";
  want[7] = "C|27|0|1|5|6|7|8";
  want[9] = "N|27|1|0|-1|0|-1|0";
  EXPECT_EQ(want, Rates());
  EXPECT_EQ(Column({{1, "9"}, {2, "9"}, {3, "9"}, {4, "8"}, {5, "2"}, {6, "3"}, {7, "99"}}),
            Refs());
  EXPECT_EQ(Column({{1, "9"}, {2, "8"}, {3, "3"}, {4, "2"}}), Items());
}

TEST_F(VatCommandsTest, ModOnADeletedRowTakesOnlyTheLiveRowsOfItsValue) {
  // Naming deleted rate 8 still finds 5, 6 and 7 through its value 27, while 8 itself is left as
  // it was.
  EXPECT_TRUE(Run("MOD 8 9 N 27"));
  Column want = Initial();
  want[5] = "A|27|0|1|5|6|7|8";
  want[6] = "B|27|0|1|5|6|7|8";
  want[7] = "C|27|0|1|5|6|7|8";
  want[9] = "N|27|1|0|-1|0|-1|0";
  EXPECT_EQ(want, Rates());
  EXPECT_EQ(Column({{1, "9"}, {2, "9"}, {3, "9"}, {4, "8"}, {5, "2"}, {6, "3"}, {7, "99"}}),
            Refs());
}

TEST_F(VatCommandsTest, ModOnAZeroRateWorksOnThatIdAlone) {
  // Rate 3 is marked deleted, 9 is added with value 0, and only MunkaDij row 6 and item 3 move to
  // 9.
  EXPECT_TRUE(Run("MOD 3 9 N 0"));
  Column want = Initial();
  want[3] = "Mentes|0|0|1|5|6|7|8";
  want[9] = "N|0|1|0|-1|0|-1|0";
  EXPECT_EQ(want, Rates());
  EXPECT_EQ(Column({{1, "5"}, {2, "6"}, {3, "7"}, {4, "8"}, {5, "2"}, {6, "9"}, {7, "99"}}),
            Refs());
  EXPECT_EQ(Column({{1, "5"}, {2, "8"}, {3, "9"}, {4, "2"}}), Items());
}

TEST_F(VatCommandsTest, ModlRewritesOnlyTheNamedIdAndLeavesAfa) {
  // MODL takes no name or value, creates no rate and marks none deleted; it rewrites references to
  // 5 in both MunkaDij and munkatetel.
  EXPECT_TRUE(Run("MODL 5 9"));
  EXPECT_EQ(Initial(), Rates());
  EXPECT_EQ(Column({{1, "9"}, {2, "6"}, {3, "7"}, {4, "8"}, {5, "2"}, {6, "3"}, {7, "99"}}),
            Refs());
  EXPECT_EQ(Column({{1, "9"}, {2, "8"}, {3, "3"}, {4, "2"}}), Items());
}

TEST_F(VatCommandsTest, ModsActsOnTheFirstLiveRowOfTheValueAlone) {
  // The first number is the value searched for; of rates 5, 6 and 7 only 5, the first live one, is
  // replaced.
  EXPECT_TRUE(Run("MODS 27 9 N 27"));
  Column want = Initial();
  want[5] = "A|27|0|1|5|6|7|8";
  want[9] = "N|27|1|0|-1|0|-1|0";
  EXPECT_EQ(want, Rates());
  EXPECT_EQ(Column({{1, "9"}, {2, "6"}, {3, "7"}, {4, "8"}, {5, "2"}, {6, "3"}, {7, "99"}}),
            Refs());

  // The value is compared as a number; 5 is deleted now, so 6 is the first,
  // and 9, of the same name and rate, stays the rate.
  EXPECT_TRUE(Run("MODS 27.0 9 N 27"));
  // Now 6 is marked deleted too and MunkaDij row 2 moves to 9, while rate 9 keeps its row
  // unchanged.
  want[6] = "B|27|0|1|5|6|7|8";
  EXPECT_EQ(want, Rates());
  EXPECT_EQ(Column({{1, "9"}, {2, "9"}, {3, "7"}, {4, "8"}, {5, "2"}, {6, "3"}, {7, "99"}}),
            Refs());
}

TEST_F(VatCommandsTest, ModOntoAnOldIdOfTheSameRateRevivesIt) {
  // Target 6 is one of the replaced rates with the same name and value, so it stays live with its
  // audit values while 5 and 7 are marked deleted and all three ids' references move to 6.
  EXPECT_TRUE(Run("MOD 5 6 B 27.0"));
  Column want = Initial();
  want[5] = "A|27|0|1|5|6|7|8";
  want[7] = "C|27|0|1|5|6|7|8";
  EXPECT_EQ(want, Rates());
  EXPECT_EQ(Column({{1, "6"}, {2, "6"}, {3, "6"}, {4, "8"}, {5, "2"}, {6, "3"}, {7, "99"}}),
            Refs());
}

TEST_F(VatCommandsTest, ModOntoAnExistingDifferentRateIsRefused) {
  // Rate 2 is "18%" at 18: the first line differs in value, the second in name, and the third
  // searches 18, finds 2 itself and asks for 18.5; each raises 10005 naming id 2.
  for (const char* line : {"MOD 5 2 \"18%\" 27", "MOD 5 2 OTHER 18", "MODS 18 2 \"18%\" 18.5"}) {
    SCOPED_TRACE(line);
    const Raised r = Catch([&] { Run(line); });
    EXPECT_EQ(10005, r.code);
    EXPECT_EQ(kModule, r.module);
    EXPECT_EQ(std::vector<std::string>({"MODMODS: AFA_ID", "2"}), r.args);
  }
  EXPECT_EQ(InitialRefs(), Refs());
}

TEST_F(VatCommandsTest, ModOntoAnExistingEqualRateRevivesItAsStored) {
  // Marks 2 deleted first, so the MOD below has to bring back a deleted row.
  ASSERT_TRUE(Run("DELL 2"));
  // Name and value equal rate 2's stored ones, so 2 becomes active again with its original audit
  // values; 3 is marked deleted and MunkaDij row 6 moves to 2.
  EXPECT_TRUE(Run("MOD 3 2 \"18%\" 18"));
  Column want = Initial();
  want[3] = "Mentes|0|0|1|5|6|7|8";
  EXPECT_EQ(want, Rates());
  EXPECT_EQ(Column({{1, "5"}, {2, "6"}, {3, "7"}, {4, "8"}, {5, "2"}, {6, "2"}, {7, "99"}}),
            Refs());
}

TEST_F(VatCommandsTest, RepMovesOnlyWorkItemsOfEveryRowOfTheValue) {
  // AFA and MunkaDij stay as loaded; only items move, those of 5 and 8 to 9.
  EXPECT_TRUE(Run("REP 5 9"));
  EXPECT_EQ(Initial(), Rates());
  EXPECT_EQ(InitialRefs(), Refs());
  // Deleted rate 8 shares the value, so its item moves too.
  EXPECT_EQ(Column({{1, "9"}, {2, "9"}, {3, "3"}, {4, "2"}}), Items());
}

TEST_F(VatCommandsTest, RepOnAZeroRateMovesThatRatesItems) {
  // Item 3 moves to 9; the items of 2, 5 and 8 stay.
  EXPECT_TRUE(Run("REP 3 9"));
  EXPECT_EQ(Initial(), Rates());
  EXPECT_EQ(Column({{1, "5"}, {2, "8"}, {3, "9"}, {4, "2"}}), Items());
}

TEST_F(VatCommandsTest, ZapClearsReferencesToRatesThatDoNotExist) {
  EXPECT_TRUE(Run("DEL 6"));
  // ZAP takes no parameters.
  EXPECT_TRUE(Run("ZAP"));
  // Deleted rate 8 still exists.
  EXPECT_EQ(Column({{1, "5"}, {2, "-1"}, {3, "7"}, {4, "8"}, {5, "2"}, {6, "3"}, {7, "-1"}}),
            Refs());
}

TEST_F(VatCommandsTest, ZapOnAnEmptyAfaClearsEveryReference) {
  // ASSERT so a failed delete stops the test before ZAP runs on a non-empty AFA.
  for (const char* line : {"DEL 2", "DEL 3", "DEL 5", "DEL 6", "DEL 7", "DEL 8"})
    ASSERT_TRUE(Run(line));
  ASSERT_TRUE(Rates().empty());
  // With no rate left, every reference, 99 included, becomes -1.
  EXPECT_TRUE(Run("ZAP"));
  EXPECT_EQ(Column({{1, "-1"}, {2, "-1"}, {3, "-1"}, {4, "-1"}, {5, "-1"}, {6, "-1"}, {7, "-1"}}),
            Refs());
}

TEST_F(VatCommandsTest, IdTokensGiveTheirLeadingDecimalValue) {
  // "9x" reads as 9 and becomes the new rate id; the name and value tokens are taken as usual.
  EXPECT_TRUE(Run("MOD 5 9x N 27"));
  Column want = Rates();
  EXPECT_EQ("N|27|1|0|-1|0|-1|0", want[9]);
  EXPECT_EQ("9", Refs()[1]);
  EXPECT_EQ("9", Items()[1]);
}

TEST_F(VatCommandsTest, LinesThatNameNoCommandAreNotRun) {
  // A command word with extra letters names no command, nor does a quoted one even when its text
  // matches; Run returns false and nothing changes.
  EXPECT_FALSE(Run("ADDX 10 X 1"));
  EXPECT_FALSE(Run("\"add\" 10 X 1"));
  EXPECT_EQ(Initial(), Rates());
}

TEST(IdTokenValueTest, ReadsLikeTheFieldsDoTheirDecimals) {
  // Leading blanks and one sign are accepted, reading stops at the first non-digit, and no digits
  // give 0, as "", "x9" and "--4" show.
  const std::pair<const char*, int> cases[] = {{"9", 9},
                                               {"9x", 9},
                                               {"", 0},
                                               {"x9", 0},
                                               {" -3", -3},
                                               {"+4", 4},
                                               {"--4", 0},
                                               {"\t12 3", 12},
                                               {"-0", 0},
                                               {"2147483647", 2147483647},
                                               {"-2147483648", -2147483647 - 1}};
  for (const auto& c : cases) EXPECT_EQ(c.second, IdTokenValue(c.first, "X: id")) << c.first;
}

TEST(IdTokenValueTest, RefusesWhatDoesNotFitAnId) {
  // Each token lies outside the int range; the raise carries the given parameter name and the
  // token as written.
  for (const char* token : {"2147483648", "-2147483649", "4294967297", "99999999999999999999999"}) {
    const Raised r = Catch([&] { IdTokenValue(token, "X: id"); });
    EXPECT_EQ(2004, r.code);
    EXPECT_EQ(kModule, r.module);
    EXPECT_EQ((std::vector<std::string>{"X: id", token}), r.args);
  }
}

}  // namespace
