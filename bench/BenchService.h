// What the C++ benchmarks share: their way out on a failure, and the
// service they build through the engine and log in to through the client
// library (user BENCH, password BENCH, service BENCH).
#ifndef BENCH_BENCHSERVICE_H_
#define BENCH_BENCHSERVICE_H_

#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Server/ddl/Schema.h"
#include "Server/engine/Engine.h"
#include "qesdbcli.h"

namespace bench {

// The benchmarks' table: about 100 bytes a record.
const char kItemSchema[] =
    "database BENCH id 1\n"
    "  table ITEM\n"
    "    ID     long unique\n"
    "    NAME   char(64)\n"
    "    PRICE  double\n"
    "    QTY    long\n"
    "    CODE   long key\n"
    "    FLAGS  long\n"
    "    NOTE   char(12)\n";

[[noreturn]] inline void Die(const std::string& what) {
  fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  exit(1);
}

inline void Check(int code, const char* what) {
  if (code != 0) Die(std::string(what) + " failed with " + std::to_string(code));
}

// Where the fields of the benchmarks' table stand in a record image.
struct ItemLayout {
  int imageSize = 0;
  int idPos = 0, namePos = 0, pricePos = 0, qtyPos = 0, codePos = 0;
};

// The layout of the table as the schema compiles it.
inline ItemLayout LayoutOf(const qesdb::SchemaTablespace& ts) {
  const TableDesc td = ts.dict.GetTableDescs()[0];
  const FieldDescList f = ts.dict.GetFieldDescs();
  ItemLayout l;
  l.imageSize = td.recordLength - td.dataOffset;
  l.idPos = f[0].offset - td.dataOffset;
  l.namePos = f[1].offset - td.dataOffset;
  l.pricePos = f[2].offset - td.dataOffset;
  l.qtyPos = f[3].offset - td.dataOffset;
  l.codePos = f[4].offset - td.dataOffset;
  return l;
}

// A new service file holding the schema's one tablespace, open for loading
// its records; *ts receives the tablespace as compiled.
inline std::unique_ptr<qesdb::ServiceAdmin> MakeService(const std::string& file, const char* schema,
                                                        qesdb::SchemaTablespace* ts) {
  std::vector<qesdb::SchemaTablespace> spaces;
  std::string error;
  if (!qesdb::CompileSchema(schema, "bench.ddl", &spaces, &error)) Die(error);
  Check(qesdb::ServiceAdmin::Create(file, "BENCH", "BENCH", &error), "Create");
  std::unique_ptr<qesdb::ServiceAdmin> admin;
  Check(qesdb::ServiceAdmin::Open(file, &admin, &error), "Open");
  *ts = spaces[0];
  Check(admin->AddTablespace(ts->name, ts->dbid, ts->dict.Image(), ts->version, {}),
        "AddTablespace");
  return admin;
}

// A new service file of the item schema holding n records: record i has id
// i + 1 and a name of its number, fill(i, image, layout) sets the rest of
// its image (all zero before).
template <class Fill>
void BuildItems(const std::string& file, int n, Fill fill) {
  qesdb::SchemaTablespace ts;
  std::unique_ptr<qesdb::ServiceAdmin> admin = MakeService(file, kItemSchema, &ts);
  const ItemLayout l = LayoutOf(ts);
  Check(admin->Begin(), "Begin");
  std::string image(size_t(l.imageSize), '\0');
  for (int i = 0; i < n; ++i) {
    std::fill(image.begin(), image.end(), '\0');
    const int32_t id = i + 1;
    memcpy(&image[size_t(l.idPos)], &id, sizeof id);
    snprintf(&image[size_t(l.namePos)], 64, "record %d of the bench table", i);
    fill(i, image, l);
    Check(admin->InsertImage("BENCH", "ITEM", image), "InsertImage");
  }
  Check(admin->Commit(), "Commit");
}

// A handler logged in to the service of the server directory, with the
// tablespace open.
inline int Login(const std::string& dir, int dbId) {
  int h = 0;
  Check(CreateDbHandler(&h), "CreateDbHandler");
  DbUserInfo info;
  memset(&info, 0, sizeof info);
  info.size = QESDB_USERINFO_SIZE;
  info.version = QESDB_USERINFO_VERSION;
  snprintf(info.user, sizeof info.user, "BENCH");
  snprintf(info.password, sizeof info.password, "BENCH");
  snprintf(info.server, sizeof info.server, "%s", dir.c_str());
  snprintf(info.service, sizeof info.service, "BENCH");
  Check(InitUserEx(h, &info), "InitUserEx");
  Check(OpenDbExA(h, dbId, "BENCH", 0), "OpenDbExA");
  return h;
}

}  // namespace bench

#endif  // BENCH_BENCHSERVICE_H_
