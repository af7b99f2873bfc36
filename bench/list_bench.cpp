// list_bench: the list searches of the client classes against plain SQLite.
//
//   list_bench [N [ROUNDS]]      (default: 100000 records, 5 rounds)
//
// It builds a service of N records in a temporary directory and takes the
// whole table as the client classes' list. Then it times IndexInList,
// FindInList and RemoveAllFromList by a double field and by a long field,
// each for the value of the list's last records, so that every record is
// examined; the double is searched by its shortest text (the bytes its
// setter stores) and by its own 15-digit text (the text it reads back as).
// Beside each, plain SQLite answers the same search (SELECT ... WHERE col =
// ?, LIMIT 1 for the first match) over an in-memory table of the same values
// without an index. It prints per search the median of ROUNDS rounds on
// both sides and their ratio; an answer of the client's that differs from
// SQLite's is printed, and the status is then 1.
//
// For instruction counts, run it under callgrind with
// --toggle-collect=*ClientSearch* (the client's searches alone) or
// --toggle-collect=*SqlSearch*.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescMap.h"
#include "QesCliStl/RdmTable.h"
#include "bench/BenchService.h"
#include "qesdbcli.h"

namespace {

const int kDbId = 1;

using bench::Check;
using bench::Die;

// Ten records in a row share a value, so that the last value is found only
// at the end of the list; its doubles need 16 or 17 digits.
int32_t QtyOf(int i) { return int32_t(i / 10); }
double PriceOf(int i) { return (i / 10) / 7.0; }

void Build(const std::string& file, int n) {
  bench::BuildItems(file, n, [](int i, std::string& image, const bench::ItemLayout& l) {
    const int32_t qty = QtyOf(i);
    const double price = PriceOf(i);
    memcpy(&image[size_t(l.pricePos)], &price, sizeof price);
    memcpy(&image[size_t(l.qtyPos)], &qty, sizeof qty);
  });
}

// The same values in plain SQLite, without an index.
sqlite3* BuildSql(int n) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) Die("sqlite3_open");
  if (sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, price REAL, qty INTEGER)", nullptr,
                   nullptr, nullptr) != SQLITE_OK)
    Die(sqlite3_errmsg(db));
  sqlite3_stmt* insert = nullptr;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (int i = 0; i < n; ++i) {
    sqlite3_bind_int(insert, 1, i + 1);
    sqlite3_bind_double(insert, 2, PriceOf(i));
    sqlite3_bind_int(insert, 3, QtyOf(i));
    if (sqlite3_step(insert) != SQLITE_DONE) Die(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}

enum Op { kIndexInList, kFindInList, kRemoveAll };

struct Search {
  const char* name;
  Op op;
  const char* field;  // the client's
  std::string text;   // the client's criterion
  bool real;          // SQLite searches the double's column, else the long's
};

// What the client answers: the index found, or the records left.
__attribute__((noinline)) int ClientSearch(RdmTable& view, const Search& s) {
  switch (s.op) {
    case kIndexInList: return view.IndexInList(s.field, s.text, 0);
    case kFindInList: return view.FindInList(s.field, s.text, 0) ? view.GetListPos() : -1;
    case kRemoveAll: view.RemoveAllFromList(s.field, s.text, 0); return view.GetListCount();
  }
  return -2;
}

// What SQLite answers: the index of the first match, or the records left.
__attribute__((noinline)) int SqlSearch(sqlite3_stmt* first, sqlite3_stmt* all, int n,
                                        const Search& s, double real, int32_t whole) {
  sqlite3_stmt* q = s.op == kRemoveAll ? all : first;
  if (s.real)
    sqlite3_bind_double(q, 1, real);
  else
    sqlite3_bind_int(q, 1, whole);
  int found = -1;
  int matches = 0;
  while (sqlite3_step(q) == SQLITE_ROW) {
    if (found == -1) found = sqlite3_column_int(q, 0) - 1;
    ++matches;
  }
  sqlite3_reset(q);
  return s.op == kRemoveAll ? n - matches : found;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Shortest(double v) {
  char text[64];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, v);
  return std::string(text, end.ptr);
}

// False when an answer of the client's differs from SQLite's; the times
// are printed all the same, so that a wrong build can still be measured.
bool Run(int n, int rounds) {
  bool wrong = false;
  char tmpl[] = "/tmp/list_bench.XXXXXX";
  if (!mkdtemp(tmpl)) Die("cannot make a temporary directory");
  const std::string dir = tmpl;
  Build(dir + "/BENCH.db", n);
  sqlite3* db = BuildSql(n);
  sqlite3_stmt* first = nullptr;
  sqlite3_stmt* all = nullptr;
  sqlite3_stmt* firstQty = nullptr;
  sqlite3_stmt* allQty = nullptr;
  sqlite3_prepare_v2(db, "SELECT id FROM t WHERE price = ? ORDER BY id LIMIT 1", -1, &first,
                     nullptr);
  sqlite3_prepare_v2(db, "SELECT id FROM t WHERE price = ? ORDER BY id", -1, &all, nullptr);
  sqlite3_prepare_v2(db, "SELECT id FROM t WHERE qty = ? ORDER BY id LIMIT 1", -1, &firstQty,
                     nullptr);
  sqlite3_prepare_v2(db, "SELECT id FROM t WHERE qty = ? ORDER BY id", -1, &allQty, nullptr);

  // The client library names a relative server directory from the working one.
  if (chdir(dir.c_str()) != 0) Die("chdir");
  const int h = bench::Login(".", kDbId);
  {
    DbDescMap map;
    map.SetHandler(h);
    if (!map.OpenAll(0)) Die("the client classes cannot open the service");
    DbDesc& desc = map.Get("BENCH");
    RdmTable view(&desc, "ITEM");
    if (!view.FindList("", 0) || view.GetListCount() != n) Die("the client's list is short");
    // The list as found, put back before every round.
    void* saved = nullptr;
    const int recordSize = view.GetRecordLength();
    std::vector<uint8_t> block;
    for (int i = 0; i < n; ++i) {
      view.SetListPos(i);
      desc.GetRecordCopy(saved, "ITEM");
      block.insert(block.end(), static_cast<uint8_t*>(saved),
                   static_cast<uint8_t*>(saved) + recordSize);
      std::free(saved);
    }
    view.SetListPos(n - 1);
    const std::string own = view.GetFld("PRICE").AsString();
    const double lastPrice = PriceOf(n - 1);
    const int32_t lastQty = QtyOf(n - 1);
    const std::string shortest = Shortest(lastPrice);
    const std::string qty = std::to_string(lastQty);
    const std::vector<Search> searches = {
        {"IndexInList double, shortest", kIndexInList, "PRICE", shortest, true},
        {"IndexInList double, own text", kIndexInList, "PRICE", own, true},
        {"FindInList double, shortest", kFindInList, "PRICE", shortest, true},
        {"RemoveAllFromList double", kRemoveAll, "PRICE", shortest, true},
        {"IndexInList long", kIndexInList, "QTY", qty, false},
        {"FindInList long", kFindInList, "QTY", qty, false},
        {"RemoveAllFromList long", kRemoveAll, "QTY", qty, false},
    };
    printf("N = %d, %d rounds; the last price %s (own text %s)\n", n, rounds, shortest.c_str(),
           own.c_str());
    printf("  %-30s %12s %12s %8s\n", "search", "client ms", "SQLite ms", "ratio");
    for (const Search& s : searches) {
      std::vector<double> client, sql;
      for (int r = 0; r < rounds; ++r) {
        view.SetList(block.data(), int(block.size()));
        view.SetListPos(-1);
        auto t0 = std::chrono::steady_clock::now();
        const int got = ClientSearch(view, s);
        client.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        t0 = std::chrono::steady_clock::now();
        const int want =
            SqlSearch(s.real ? first : firstQty, s.real ? all : allQty, n, s, lastPrice, lastQty);
        sql.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        if (got != want && r == 0) {
          printf("  %s: the client answers %d, SQLite %d\n", s.name, got, want);
          wrong = true;
        }
      }
      printf("  %-30s %12.2f %12.2f %7.2fx\n", s.name, Median(client), Median(sql),
             Median(client) / Median(sql));
    }
  }
  Check(FreeDbHandler(h), "FreeDbHandler");
  for (sqlite3_stmt* q : {first, all, firstQty, allQty}) sqlite3_finalize(q);
  sqlite3_close(db);
  if (chdir("/") != 0) Die("chdir");
  const std::string cmd = "rm -rf '" + dir + "'";
  if (system(cmd.c_str()) != 0) Die("cannot remove " + dir);
  return !wrong;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  if (n < 10 || rounds < 1 || argc > 3) {
    fprintf(stderr, "usage: list_bench [N [ROUNDS]]\n");
    return 2;
  }
  return Run(n, rounds) ? 0 : 1;
}
