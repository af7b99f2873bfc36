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
  for (const RowCase& c : cases)
    EXPECT_EQ(c.accepted, qesdb::IsTableOrIndexRow(c.type, c.sql ? c.sql : "", c.sql == nullptr))
        << c.type << ": " << (c.sql ? c.sql : "(no text)");
}

}  // namespace
