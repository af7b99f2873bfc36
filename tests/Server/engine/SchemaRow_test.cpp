// A schema row is the engine's kind only when its text makes what its type
// says: SQLite builds from the text alone.

#include "Server/engine/SchemaRow.h"

#include <gtest/gtest.h>

namespace {

struct RowCase {
  const char* type;
  const char* sql;  // null: no text
  bool accepted;
};

// The cases fix the rules: the type must be lowercase "table" or "index"; blanks and SQL comments
// may come before or between the keywords, but a vertical tab does not count as a blank; and a
// quoted or run-on keyword is refused. Only an index may have no text; a table with no text or
// empty text is refused.
TEST(SchemaRowTest, TextAndTypeMustAgreeOnATableOrAnIndex) {
  const RowCase cases[] = {
      {"table", "CREATE TABLE rec_1_0(id INTEGER PRIMARY KEY, rec BLOB)", true},
      {"table", "create table sqlite_sequence(name,seq)", true},
      {"table", "CREATE TABLE sqlite_stat1(tbl,idx,stat)", true},
      {"table", " \t\r\n\f-- why\nCREATE/* a */TABLE x(a)", true},
      {"index", "CREATE INDEX rec_1_0_k1 ON rec_1_0(k1)", true},
      {"index", "CREATE UNIQUE INDEX rec_1_0_k2 ON rec_1_0(k2)", true},
      {"index", "Create Unique -- of a\n Index i ON t(a)", true},
      {"index", nullptr, true},  // a constraint's index
      {"index", "", true},
      {"table", nullptr, false},
      {"table", "", false},
      {"TABLE", "CREATE TABLE x(a)", false},
      {"Index", "CREATE INDEX i ON t(a)", false},
      {"table", "CREATE INDEX i ON t(a)", false},
      {"index", "CREATE TABLE x(a)", false},
      {"table", "CREATE TRIGGER t AFTER INSERT ON x BEGIN DELETE FROM x; END", false},
      {"TRIGGER", "CREATE TRIGGER t AFTER INSERT ON x BEGIN DELETE FROM x; END", false},
      {"trigger", "CREATE TRIGGER t AFTER INSERT ON x BEGIN DELETE FROM x; END", false},
      {"view", "CREATE VIEW v AS SELECT 1", false},
      {"table", "CREATE VIEW v AS SELECT 1", false},
      {"table", "CREATE VIRTUAL TABLE v USING fts5(a)", false},
      {"table", "CREATE TEMP TABLE x(a)", false},
      {"table", "CREATE TABLEX x(a)", false},
      {"table", "CREATE\vTABLE x(a)", false},  // no blank to SQLite
      {"table", "CREATE \"TABLE\" x(a)", false},
      {"index", "CREATE UNIQUE TABLE x(a)", false},
      {"table", "/* CREATE TABLE x(a) */ CREATE TRIGGER t AFTER INSERT ON x BEGIN SELECT 1; END",
       false},
      {"table", "/* CREATE TABLE x(a)", false},
      {"table", "SELECT 1", false},
  };
  // Null and empty text both reach the call as "", so only the third argument tells them apart;
  // for an index both are accepted.
  for (const RowCase& c : cases)
    EXPECT_EQ(c.accepted, qesdb::IsTableOrIndexRow(c.type, c.sql ? c.sql : "", c.sql == nullptr))
        << c.type << ": " << (c.sql ? c.sql : "(no text)");
}

// A file holds exactly the rows the engine made: each as written (runs of
// blanks aside), each once, none missing, none besides.
TEST(SchemaRowTest, TheRowsMustBeExactlyTheExpectedOnes) {
  // The expected rows are registered once, and then each case below is compared against them.
  qesdb::ExpectedSchema schema;
  schema.Table("t", "CREATE TABLE t(id INTEGER PRIMARY KEY, k BLOB NOT NULL UNIQUE)");
  // Its matching row below has empty text and its last field set, unlike the table and the named
  // index.
  schema.ConstraintIndex("sqlite_autoindex_t_1", "t");
  schema.Index("t_k", "t", "CREATE UNIQUE INDEX t_k ON t(k)");
  using Rows = std::vector<qesdb::SchemaRow>;
  const qesdb::SchemaRow table{"table", "t", "t",
                               "CREATE TABLE t(id INTEGER PRIMARY KEY, k BLOB NOT NULL UNIQUE)"};
  const qesdb::SchemaRow constraint{"index", "sqlite_autoindex_t_1", "t", "", true};
  const qesdb::SchemaRow index{"index", "t_k", "t", "CREATE UNIQUE INDEX t_k ON t(k)"};
  // The row is taken by value, so changing its text leaves the shared table, constraint and index
  // rows untouched for later cases.
  auto with = [](qesdb::SchemaRow row, const char* sql) {
    row.sql = sql;
    return row;
  };
  // Row order does not matter, and a run of blanks may stand for one blank. A blank where the
  // expected text has none ("t (k)") is refused, as are a changed word, a repeated row, a missing
  // row and any extra row, sqlite_stat1 included. A wrong type, a wrong table name, or a table row
  // whose text is a trigger is refused too.
  const struct {
    Rows rows;
    bool accepted;
  } cases[] = {
      {{table, constraint, index}, true},
      {{index, table, constraint}, true},
      {{with(index, "CREATE  UNIQUE\n\tINDEX t_k ON t(k) "), table, constraint}, true},
      {{table, constraint}, false},
      {{table, index}, false},
      {{table, constraint, with(index, "CREATE INDEX t_k ON t(k)")}, false},
      {{table, constraint, with(index, "CREATE UNIQUE INDEX t_k ON t(k COLLATE NOCASE)")}, false},
      {{table, constraint, with(index, "CREATE UNIQUE INDEX t_k ON t (k)")}, false},
      {{with(table, "CREATE TABLE t(id INT PRIMARY KEY, k BLOB NOT NULL UNIQUE)"), constraint,
        index},
       false},
      {{table, constraint, index, index}, false},
      {{table, constraint, index, {"table", "mine", "mine", "CREATE TABLE mine(a)"}}, false},
      {{table,
        constraint,
        index,
        {"table", "sqlite_stat1", "sqlite_stat1",
         "CREATE TABLE "
         "sqlite_stat1(tbl,idx,"
         "stat)"}},
       false},
      {{table, {"index", "sqlite_autoindex_t_1", "t", "CREATE INDEX x ON t(k)"}, index}, false},
      {{table, constraint, {"table", "t_k", "t", "CREATE UNIQUE INDEX t_k ON t(k)"}}, false},
      {{table, constraint, {"index", "t_k", "u", "CREATE UNIQUE INDEX t_k ON t(k)"}}, false},
      {{{"table", "t", "t", "CREATE TRIGGER t AFTER INSERT ON t BEGIN SELECT 1; END"},
        constraint,
        index},
       false},
  };
  for (const auto& c : cases) {
    // An empty result means the rows match; otherwise the text says what differs.
    std::string differs = schema.Compare(c.rows);
    // Every case holds at least one row, so rows[0] exists; its text is printed to show which case
    // failed.
    EXPECT_EQ(c.accepted, differs.empty()) << differs << " / " << c.rows[0].sql;
  }
}

}  // namespace
