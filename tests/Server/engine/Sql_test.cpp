// A use of a cached statement ends with its reset on every path: no read
// stays open and nothing bound outlives it, and a statement the cache has
// dropped meanwhile is left alone.

#include "Server/engine/Sql.h"

#include <gtest/gtest.h>

#include "tests/Platform/TempDir.h"

namespace {

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLITE_OK, db_.Open(dir_ / "t.db", true));
    ASSERT_EQ(SQLITE_OK, db_.Exec("CREATE TABLE t(a); INSERT INTO t VALUES(1), (2), (3)"));
  }

  // Reads the first row of t above a and leaves the statement stepping;
  // the use ends at an early return or at the end. Gives the statement.
  sqlite3_stmt* ReadOne(int64_t above, bool early) {
    qesdb::StmtUse s = db_.Prepare("SELECT a FROM t WHERE a > ?1 ORDER BY a");
    if (!s) return nullptr;
    s->Bind(1, above);
    EXPECT_EQ(SQLITE_ROW, s->Step());
    EXPECT_TRUE(sqlite3_stmt_busy(s->get()));
    if (early) return s->get();
    EXPECT_EQ(above + 1, s->Int(0));
    return s->get();
  }

  TempDir dir_;
  qesdb::Db db_;
};

TEST_F(SqlTest, AUseEndsWithTheStatementResetAndItsBindingsCleared) {
  for (bool early : {false, true}) {
    sqlite3_stmt* raw = ReadOne(1, early);
    ASSERT_NE(nullptr, raw);
    EXPECT_FALSE(sqlite3_stmt_busy(raw));
    char* sql = sqlite3_expanded_sql(raw);
    EXPECT_STREQ("SELECT a FROM t WHERE a > NULL ORDER BY a", sql);
    sqlite3_free(sql);
    // A read left open would keep the table from being dropped.
    EXPECT_EQ(SQLITE_OK, db_.Exec("CREATE TABLE u(b); DROP TABLE u"));
  }
  qesdb::StmtUse s = db_.Prepare("SELECT a FROM t ORDER BY a");
  ASSERT_EQ(SQLITE_ROW, s->Step());
  sqlite3_stmt* raw = s->get();
  s.Done();
  EXPECT_FALSE(s);
  EXPECT_FALSE(sqlite3_stmt_busy(raw));
}

TEST_F(SqlTest, AUseOfAStatementTheCacheDroppedLeavesItAlone) {
  qesdb::StmtUse s = db_.Prepare("SELECT a FROM t ORDER BY a");
  ASSERT_EQ(SQLITE_ROW, s->Step());
  db_.ClearCache();  // finalizes the statement; the use must not reset it
  EXPECT_EQ(SQLITE_OK, db_.Exec("DROP TABLE t"));
}

TEST_F(SqlTest, AFailedBindFailsTheStep) {
  {
    qesdb::StmtUse s = db_.Prepare("SELECT a FROM t WHERE a > ?1");
    s->Bind(1, 0).Bind(2, 5);  // there is no ?2
    EXPECT_EQ(SQLITE_RANGE, s->Step());
  }
  qesdb::StmtUse again = db_.Prepare("SELECT a FROM t WHERE a > ?1");
  again->Bind(1, 2);
  EXPECT_EQ(SQLITE_ROW, again->Step());
  EXPECT_EQ(3, again->Int(0));
}

TEST_F(SqlTest, AStatementThatDoesNotPrepareGivesAnEmptyUse) {
  qesdb::StmtUse s = db_.Prepare("SELECT nothing FROM nowhere");
  EXPECT_FALSE(s);
}

}  // namespace
