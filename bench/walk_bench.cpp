// walk_bench: list walks of the client classes that write each record.
//
//   walk_bench [N ...]      (default: 50000 and 200000 records)
//
// For each size it builds a service of N records in a temporary directory,
// takes the whole table as the client classes' list and walks it in one
// transaction three times: a walk that edits the key field CODE of each
// record (ModRec by the unique key, then UpdateListRecord), a walk that
// rewrites each record unchanged, and a walk that deletes each record
// (DelRec). It prints the nanoseconds per record of each walk; a walk that
// stays linear costs as much per record at every size.
//
// For instruction counts, run it under callgrind with
// --toggle-collect=*WalkTable* (the walks alone).

#include <unistd.h>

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
#include "bench/BenchService.h"
#include "qesdbcli.h"

namespace {

const int kDbId = 1;

using bench::Check;
using bench::Die;

void Build(const std::string& file, int n) {
  bench::BuildItems(file, n, [](int i, std::string& image, const bench::ItemLayout& l) {
    const int32_t code = i % 1000;
    memcpy(&image[size_t(l.codePos)], &code, sizeof code);
  });
}

enum Walk { kEditKey, kRewrite, kDelete };

// One walk over the whole list; the records it wrote.
__attribute__((noinline)) int WalkTable(DbDesc& desc, Walk walk) {
  if (!desc.FindList("ITEM", "", 0)) Die("FindList");
  desc.DefineKey("ITEM", "ID");
  const int n = desc.GetListCount("ITEM");
  int written = 0;
  for (int pos = 0; pos < n; ++pos) {
    if (!desc.SetListPos("ITEM", pos)) Die("SetListPos");
    if (walk == kDelete) {
      written += desc.DelRec("ITEM", true);
      continue;
    }
    if (walk == kEditKey) desc.SetFieldString("ITEM", "CODE", std::to_string(1000 + pos % 1000));
    written += desc.ModRec("ITEM", true);
    desc.UpdateListRecord("ITEM", true);
  }
  return written;
}

bool Run(int n) {
  char tmpl[] = "/tmp/walk_bench.XXXXXX";
  if (!mkdtemp(tmpl)) Die("cannot make a temporary directory");
  const std::string dir = tmpl;
  Build(dir + "/BENCH.db", n);
  if (chdir(dir.c_str()) != 0) Die("chdir");
  const int h = bench::Login(".", kDbId);
  bool right = true;
  {
    DbDescMap map;
    map.SetHandler(h);
    if (!map.OpenAll(0)) Die("the client classes cannot open the service");
    DbDesc& desc = map.Get("BENCH");
    const struct {
      const char* name;
      Walk walk;
    } walks[] = {
        {"edit the key of each", kEditKey}, {"rewrite each", kRewrite}, {"delete each", kDelete}};
    for (const auto& w : walks) {
      Check(BeginTransaction(h, "walk", 0, 0), "BeginTransaction");
      const auto start = std::chrono::steady_clock::now();
      const int written = WalkTable(desc, w.walk);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      Check(EndTransaction(h, true), "EndTransaction");
      if (written != n) {
        fprintf(stderr, "%s: %d of %d records written\n", w.name, written, n);
        right = false;
      }
      printf("%8d records  %-22s %9.0f ns/record\n", n, w.name, seconds * 1e9 / n);
    }
  }
  Check(FreeDbHandler(h), "FreeDbHandler");
  if (chdir("/") != 0) Die("chdir");
  const std::string cmd = "rm -rf '" + dir + "'";
  if (system(cmd.c_str()) != 0) Die("cannot remove " + dir);
  return right;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(atoi(argv[i]));
  if (sizes.empty()) sizes = {50000, 200000};
  bool right = true;
  for (int n : sizes) {
    if (n < 1) {
      fprintf(stderr, "usage: walk_bench [N ...]\n");
      return 2;
    }
    right = Run(n) && right;
  }
  return right ? 0 : 1;
}
