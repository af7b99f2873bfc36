// The engine leaves the host program's SQLite as the host would have it: a
// program of its own that has not started SQLite before the first login
// keeps SQLite's memory statistics, and so its heap limits. A process of its
// own, so that nothing of the other tests has started SQLite first.

#include <sqlite3.h>

#include "tests/Server/qesdbcli/LibraryFixture.h"

using namespace qesdbtest;

TEST_F(LibraryTest, TheHostsSqliteKeepsItsMemoryStatisticsAfterALogin) {
  int h = Open();
  EXPECT_EQ(5u, AllIds(h).size());
  EXPECT_GT(sqlite3_memory_used(), 0);
}
