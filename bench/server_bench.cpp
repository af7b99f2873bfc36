// server_bench: what the client entries cost against plain SQLite.
//
//   server_bench [N ...]        (default: 100000 1000000)
//
// For each N it builds a service with N records of about 100 bytes in a
// temporary directory and reports records per second for a NextRec walk
// (outside a transaction and inside one), FindRec by the unique key, a
// ModRec walk that changes one non-key field (in one transaction), GetAllRec,
// the whole table as a list of the client classes, and one SQL UPDATE with
// the same effect as the ModRec walk on the same file. It prints the ratio
// of the ModRec walk to the UPDATE, of the walk outside a transaction to the
// one inside, and the peak memory of both whole-table lists against the size
// of the records listed. Last, ModRec and DelRec one call at a time outside a
// transaction, each its own commit, against an UPDATE and a DELETE by record
// number, each in its own transaction, on the same file.

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescMap.h"
#include "bench/BenchService.h"
#include "qesdbcli.h"

namespace {

const int kDbId = 1;
const int kTableId = 10000;
const int kIdField = 0;  // table index 0, position 0

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

using bench::Check;
using bench::Die;

void PutLong(std::string& image, int pos, int32_t v) { memcpy(&image[pos], &v, 4); }

// kB of a /proc/self/status line.
long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return atol(line.c_str() + n + 1);
  return -1;
}

// Lets the peak resident size start again from the current one.
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

// The image of the record of that id as the bench stores it, with that QTY.
std::string RecordImage(const bench::ItemLayout& l, int id, int qty) {
  std::string image(size_t(l.imageSize), '\0');
  PutLong(image, l.idPos, id);
  snprintf(&image[l.namePos], 64, "record %d of the bench table", id);
  double price = id * 1.25;
  memcpy(&image[l.pricePos], &price, 8);
  PutLong(image, l.qtyPos, qty);
  PutLong(image, l.codePos, id % 1000);
  return image;
}

// Makes the service in a process of its own, so that what the making leaves
// in the heap weighs on none of the measures (nor on their instruction
// counts, which callgrind writes per process).
bench::ItemLayout Build(const std::string& file, int n) {
  std::vector<qesdb::SchemaTablespace> spaces;
  std::string error;
  if (!qesdb::CompileSchema(bench::kItemSchema, "bench.ddl", &spaces, &error)) Die(error);
  const bench::ItemLayout l = bench::LayoutOf(spaces[0]);

  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) Die("cannot fork");
  if (pid == 0) {
    qesdb::SchemaTablespace made;
    std::unique_ptr<qesdb::ServiceAdmin> admin =
        bench::MakeService(file, bench::kItemSchema, &made);
    Check(admin->Begin(), "Begin");
    for (int i = 1; i <= n; ++i)
      Check(admin->InsertImage("BENCH", "ITEM", RecordImage(l, i, i % 100)), "InsertImage");
    Check(admin->Commit(), "Commit");
    admin.reset();
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Die("the service was not made");
  return l;
}

// A NextRec walk in the unique key's order; dies unless it sees n records.
void Walk(int h, int recLen, int n) {
  void* rec = nullptr;
  int count = 0;
  int rc = FirstRec(h, kDbId, kTableId, recLen, &rec);
  while (rc == 0) {
    ++count;
    FreePtr(rec);
    rec = nullptr;
    rc = NextRec(h, kDbId, kTableId, recLen, &rec);
  }
  if (rc != QESDB_NOT_FOUND || count != n)
    Die("NextRec walk saw " + std::to_string(count) + " records, code " + std::to_string(rc));
}

// A walk in one transaction that sets every record's QTY to 7 by ModRec;
// dies unless it changes n records. Kept out of line, as the ones below, so
// that an instruction count can name it.
__attribute__((noinline)) void ModRecWalk(int h, const bench::ItemLayout& l, int n) {
  Check(BeginTransaction(h, "bench", 0, 0), "BeginTransaction");
  void* rec = nullptr;
  int count = 0;
  int rc = FirstRec(h, kDbId, kTableId, l.imageSize, &rec);
  while (rc == 0) {
    std::string r(static_cast<char*>(rec), size_t(l.imageSize));
    FreePtr(rec);
    rec = nullptr;
    PutLong(r, l.qtyPos, 7);
    void* p = &r[0];
    Check(ModRec(h, kDbId, kTableId, l.imageSize, &p), "ModRec");
    ++count;
    rc = NextRec(h, kDbId, kTableId, l.imageSize, &rec);
  }
  Check(EndTransaction(h, true), "EndTransaction");
  if (count != n) Die("ModRec walk changed " + std::to_string(count) + " records");
}

// ModRec of the records first..last (by the unique key, which is current),
// one call each outside a transaction: each is its own commit.
__attribute__((noinline)) void ModRecEach(int h, const bench::ItemLayout& l, int first, int last) {
  for (int id = first; id <= last; ++id) {
    std::string image = RecordImage(l, id, 9);
    void* p = &image[0];
    Check(ModRec(h, kDbId, kTableId, l.imageSize, &p), "ModRec");
  }
}

__attribute__((noinline)) void DelRecEach(int h, const bench::ItemLayout& l, int first, int last) {
  for (int id = first; id <= last; ++id) {
    std::string image = RecordImage(l, id, 8);
    void* p = &image[0];
    Check(DelRec(h, kDbId, kTableId, l.imageSize, &p), "DelRec");
  }
}

// One prepared statement run once per record first..last, each run its own
// transaction, as plain SQLite does a write outside a transaction.
template <class Bind>
void SqlEach(sqlite3* db, const char* sql, int first, int last, Bind bind) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Die(sql);
  for (int id = first; id <= last; ++id) {
    bind(s, id);
    if (sqlite3_step(s) != SQLITE_DONE || sqlite3_changes(db) != 1) Die(sql);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
}

// What ModRecEach writes, by record number (the records were made in id order).
__attribute__((noinline)) void SqlUpdateEach(sqlite3* db, const bench::ItemLayout& l, int first,
                                             int last) {
  std::string sql = "UPDATE rec_" + std::to_string(kDbId) + "_0 SET rec = ?1 WHERE id = ?2";
  SqlEach(db, sql.c_str(), first, last, [&](sqlite3_stmt* s, int id) {
    std::string image = RecordImage(l, id, 9);
    sqlite3_bind_blob(s, 1, image.data(), int(image.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, id);
  });
}

__attribute__((noinline)) void SqlDeleteEach(sqlite3* db, int first, int last) {
  std::string sql = "DELETE FROM rec_" + std::to_string(kDbId) + "_0 WHERE id = ?1";
  SqlEach(db, sql.c_str(), first, last,
          [](sqlite3_stmt* s, int id) { sqlite3_bind_int(s, 1, id); });
}

// A service opened by plain SQLite with the engine's settings.
sqlite3* OpenPlain(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Die("sqlite3_open");
  sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA cache_size=-131072;", nullptr, nullptr,
               nullptr);
  return db;
}

// Peak resident memory above the current one while body runs, in kB; -1
// when the system does not tell.
template <class Body>
long PeakKb(Body body) {
  bool known = ResetPeak();
  long before = StatusKb("VmRSS:");
  body();
  long peak = StatusKb("VmHWM:");
  return known && before > 0 && peak > 0 ? peak - before : -1;
}

void ReportPeak(const char* what, long kb, double bytes) {
  double blockKb = bytes / 1024.0;
  if (kb < 0)
    printf("  %s peak memory: not measurable here\n", what);
  else
    printf("  %s peak memory %.1f MB for %.1f MB of records: %.2fx (goal: under 1.5x)\n", what,
           double(kb) / 1024.0, blockKb / 1024.0, double(kb) / blockKb);
}

// Records per second of each measure per N, for the linearity summary.
std::vector<std::pair<std::string, std::vector<double>>> g_rates;

void Report(const char* what, int n, double seconds) {
  printf("  %-22s %12.0f records/s  (%.3f s)\n", what, n / seconds, seconds);
  for (auto& r : g_rates)
    if (r.first == what) {
      r.second.push_back(n / seconds);
      return;
    }
  g_rates.push_back({what, {n / seconds}});
}

void Run(int n) {
  char tmpl[] = "/tmp/server_bench.XXXXXX";
  if (!mkdtemp(tmpl)) Die("cannot make a temporary directory");
  std::string dir = tmpl;
  std::string file = dir + "/BENCH.db";

  printf("N = %d\n", n);
  auto t0 = std::chrono::steady_clock::now();
  const bench::ItemLayout l = Build(file, n);
  printf("  build (qedb load path)  %12.0f records/s  (%.3f s), %d-byte records\n", n / Seconds(t0),
         Seconds(t0), l.imageSize);

  // The client library names a relative server directory from the working one.
  if (chdir(dir.c_str()) != 0) Die("chdir");
  int h = bench::Login(".", kDbId);
  int recLen = l.imageSize;

  // NextRec walks in the unique key's order: the first reads the file
  // through a cold page cache, the second through a warm one, the third in
  // a transaction.
  Check(DefineKey(h, kDbId, kTableId, kIdField), "DefineKey");
  t0 = std::chrono::steady_clock::now();
  Walk(h, recLen, n);
  Report("NextRec walk (cold)", n, Seconds(t0));
  t0 = std::chrono::steady_clock::now();
  Walk(h, recLen, n);
  double walkSeconds = Seconds(t0);
  Report("NextRec walk (warm)", n, walkSeconds);
  t0 = std::chrono::steady_clock::now();
  Check(BeginTransaction(h, "walk", 0, 0), "BeginTransaction");
  Walk(h, recLen, n);
  Check(EndTransaction(h, true), "EndTransaction");
  double walkInSeconds = Seconds(t0);
  Report("NextRec walk (in tr.)", n, walkInSeconds);

  // FindRec by the unique key, in a scattered order.
  std::string image(size_t(recLen), '\0');
  t0 = std::chrono::steady_clock::now();
  uint32_t x = 12345;
  for (int i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    int32_t id = int32_t(x % uint32_t(n)) + 1;
    std::fill(image.begin(), image.end(), '\0');
    PutLong(image, l.idPos, id);
    void* p = &image[0];
    Check(FindRec(h, kDbId, kTableId, recLen, &p), "FindRec");
  }
  Report("FindRec (unique key)", n, Seconds(t0));

  // ModRec walk: every record's QTY, in one transaction.
  t0 = std::chrono::steady_clock::now();
  ModRecWalk(h, l, n);
  double modSeconds = Seconds(t0);
  Report("ModRec walk", n, modSeconds);

  // GetAllRec, with its peak memory above what the process held before.
  int size = recLen;
  void* all = nullptr;
  t0 = std::chrono::steady_clock::now();
  long allKb = PeakKb([&] { Check(GetAllRec(h, kDbId, kTableId, &size, &all), "GetAllRec"); });
  double allSeconds = Seconds(t0);
  int32_t qty = 0;
  memcpy(&qty, static_cast<char*>(all) + size_t(recLen) * size_t(n - 1) + l.qtyPos, 4);
  FreePtr(all);
  if (size != recLen * n || qty != 7) Die("GetAllRec returned " + std::to_string(size) + " bytes");
  Report("GetAllRec", n, allSeconds);

  // The whole table as the client classes list it (GetAllRec underneath).
  long listKb = -1;
  {
    DbDescMap map;
    map.SetHandler(h);
    if (!map.OpenAll(0)) Die("the client classes cannot open the service");
    DbDesc& desc = map.Get("BENCH");
    t0 = std::chrono::steady_clock::now();
    listKb = PeakKb([&] {
      if (!desc.FindList("ITEM", "", 0)) Die("the client's list is empty");
    });
    double listSeconds = Seconds(t0);
    if (desc.GetListCount("ITEM") != n)
      Die("the client's list holds " + std::to_string(desc.GetListCount("ITEM")));
    Report("client list (GetAllRec)", n, listSeconds);
  }
  Check(FreeDbHandler(h), "FreeDbHandler");

  // The same change as the ModRec walk as one SQL statement on the same file.
  sqlite3* db = OpenPlain(file);
  char sql[256];
  snprintf(sql, sizeof sql,
           "UPDATE rec_%d_0 SET rec = CAST(substr(rec, 1, %d) || X'08000000' || substr(rec, %d) AS "
           "BLOB)",
           kDbId, l.qtyPos, l.qtyPos + 5);
  t0 = std::chrono::steady_clock::now();
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK)
    Die(std::string("UPDATE: ") + (err ? err : "?"));
  double sqlSeconds = Seconds(t0);
  if (sqlite3_changes(db) != n)
    Die("UPDATE changed " + std::to_string(sqlite3_changes(db)) + " rows");
  // The engine stores images as blobs; so must the comparison.
  sqlite3_stmt* check = nullptr;
  snprintf(sql, sizeof sql, "SELECT count(*) FROM rec_%d_0 WHERE typeof(rec) <> 'blob'", kDbId);
  if (sqlite3_prepare_v2(db, sql, -1, &check, nullptr) != SQLITE_OK ||
      sqlite3_step(check) != SQLITE_ROW || sqlite3_column_int(check, 0) != 0)
    Die("the SQL UPDATE did not write blobs");
  sqlite3_finalize(check);
  sqlite3_close(db);
  Report("SQL UPDATE", n, sqlSeconds);

  printf("  ModRec walk / SQL UPDATE time: %.2fx (goal: within 3x)\n", modSeconds / sqlSeconds);
  printf("  NextRec walk outside / inside a transaction: %.2fx (goal: at most 1.5x)\n",
         walkSeconds / walkInSeconds);
  ReportPeak("GetAllRec", allKb, double(recLen) * n);
  ReportPeak("Client list", listKb, double(recLen) * n);

  // One write at a time outside a transaction: each call finds its record
  // and commits, against plain SQLite's write by record number in a
  // transaction of its own, on four runs of k records each.
  const int k = std::min(1000, n / 4);
  h = bench::Login(".", kDbId);
  Check(DefineKey(h, kDbId, kTableId, kIdField), "DefineKey");
  t0 = std::chrono::steady_clock::now();
  ModRecEach(h, l, 1, k);
  double modEachSeconds = Seconds(t0);
  Report("ModRec (autocommit)", k, modEachSeconds);
  t0 = std::chrono::steady_clock::now();
  DelRecEach(h, l, k + 1, 2 * k);
  double delEachSeconds = Seconds(t0);
  Report("DelRec (autocommit)", k, delEachSeconds);
  Check(FreeDbHandler(h), "FreeDbHandler");
  db = OpenPlain(file);
  t0 = std::chrono::steady_clock::now();
  SqlUpdateEach(db, l, 2 * k + 1, 3 * k);
  double updateEachSeconds = Seconds(t0);
  Report("SQL UPDATE (autocommit)", k, updateEachSeconds);
  t0 = std::chrono::steady_clock::now();
  SqlDeleteEach(db, 3 * k + 1, 4 * k);
  double deleteEachSeconds = Seconds(t0);
  Report("SQL DELETE (autocommit)", k, deleteEachSeconds);
  // Both sides changed and deleted what they were given.
  snprintf(sql, sizeof sql, "SELECT count(*), sum(rec = ?1) FROM rec_%d_0", kDbId);
  std::string changed = RecordImage(l, 1, 9);
  if (sqlite3_prepare_v2(db, sql, -1, &check, nullptr) != SQLITE_OK ||
      sqlite3_bind_blob(check, 1, changed.data(), int(changed.size()), SQLITE_STATIC) !=
          SQLITE_OK ||
      sqlite3_step(check) != SQLITE_ROW || sqlite3_column_int(check, 0) != n - 2 * k ||
      sqlite3_column_int(check, 1) != 1)
    Die("the writes one at a time did not leave what they wrote");
  sqlite3_finalize(check);
  sqlite3_close(db);
  printf("  ModRec / SQL UPDATE, one commit each: %.2fx\n", modEachSeconds / updateEachSeconds);
  printf("  DelRec / SQL DELETE, one commit each: %.2fx\n", delEachSeconds / deleteEachSeconds);
  fflush(stdout);

  if (chdir("/") != 0) Die("chdir");
  std::string cmd = "rm -rf '" + dir + "'";
  if (system(cmd.c_str()) != 0) Die("cannot remove " + dir);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    int n = atoi(argv[i]);
    if (n < 1) {
      fprintf(stderr, "usage: server_bench [N ...]\n");
      return 2;
    }
    sizes.push_back(n);
  }
  if (sizes.empty()) sizes = {100000, 1000000};
  for (int n : sizes) Run(n);
  if (sizes.size() > 1) {
    // Linear cost keeps the rate: a ratio near 1 between the smallest and largest N.
    printf("Rate at N = %d against N = %d:\n", sizes.back(), sizes.front());
    for (const auto& r : g_rates)
      if (r.second.size() == sizes.size())
        printf("  %-22s %.2f\n", r.first.c_str(), r.second.back() / r.second.front());
  }
  return 0;
}
