#ifndef TESTS_PELVARO_VATSERVICEFIXTURE_H_
#define TESTS_PELVARO_VATSERVICEFIXTURE_H_

// A fresh service in a temporary directory, built with the qedb command from
// data/vat_base.ddl (ALAP, CIKTORZS, WORK, BILL) and, per test, diagnostics
// databases from data/vat_diag.ddl; the test loads its rows as an insert
// script, then connects through the real client library, opens every
// database as the tool does and begins the tool's transaction.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescMap.h"
#include "QesCliStl/FunctionLoader.h"
#include "QesCliStl/RdmTable.h"
#include "QesUtils/QesExcept.h"
#include "Utils/Pelvaro/CmdScript.h"
#include "Utils/Pelvaro/MklAfaCorr.h"
#include "Utils/Pelvaro/VatCommands.h"
#include "tests/Platform/TempDir.h"
#include "tests/QesCliStl/LibraryWorkDir.h"
#include "tests/Raised.h"
#include "tests/Server/qedb/QedbCommand.h"
#include "tests/Server/qesdbcli/TestUserInfo.h"

namespace vattest {

// A raised error of the library's family, as code and argument list.
struct Raised {
  int code = 0;
  std::string module;
  std::vector<std::string> args;
};

// The error f raises (a test failure when it raises none).
template <class F>
Raised Catch(F f) {
  const QesExceptBaseArg e = ::Raised<QesExceptBaseArg>(f);
  Raised r;
  r.code = e.GetCode();
  r.module = e.GetPos().GetFile();
  for (int i = 0; i < int(e.GetArgs().size()); ++i) r.args.push_back(e.GetArgs()[i]);
  return r;
}

// Column values of a table by its first (unique) field, as text.
typedef std::map<int, std::string> Column;

class VatServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EnterLibraryWorkDir(tmp_, &dir_));
    service_ = dir_ + "/VAT.db";
    ASSERT_EQ(0, RunQedb({"create", service_, "--user", "SYSADM", "--password", "DEMO"}));
    ASSERT_EQ(0, RunQedb({"schema", service_, DataPath("vat_base.ddl")}));
  }

  void TearDown() override {
    afa_.reset();
    alap_.reset();
    correction_.reset();
    if (map_) {
      try {
        map_->EndTransaction(false);
      } catch (const QesExceptBase&) {
      }
      map_.reset();
    }
    if (handler_ != QESDB_NO_HANDLER) ProcessFunctionLoader().pfFreeDbHandler(handler_);
  }

  static std::string DataPath(const std::string& name) {
    const char* data = getenv("QES_TEST_DATA");
    return std::string(data ? data : "data") + "/" + name;
  }

  // Adds a diagnostics database of the given name and id.
  void AddDiag(const std::string& name, int id) {
    std::ifstream in(DataPath("vat_diag.ddl"));
    std::stringstream text;
    text << in.rdbuf();
    std::string ddl = text.str();
    ddl.replace(ddl.find("DIAGNAME"), 8, name);
    ddl.replace(ddl.find("DIAGID"), 6, std::to_string(id));
    const std::string path = dir_ + "/" + name + ".ddl";
    std::ofstream(path) << ddl;
    ASSERT_EQ(0, RunQedb({"schema", service_, path}));
  }

  // Loads rows as an insert script (UTF-8, as the qedb command reads it).
  void Load(const std::string& sql) {
    const std::string path = dir_ + "/rows" + std::to_string(files_++) + ".sql";
    std::ofstream(path) << sql << "\ncommit;\n";
    ASSERT_EQ(0, RunQedb({"load", service_, path})) << sql;
  }

  // Logs in, opens every database, begins the tool's transaction and opens
  // the tool's view of AFA.
  void Connect(bool skipMissing = false) {
    FunctionLoader& f = ProcessFunctionLoader();
    ASSERT_EQ(0, f.pfCreateDbHandler(&handler_));
    DbUserInfo info = TestUserInfo(WorkDir::kServer, "VAT", "SYSADM", "DEMO");
    ASSERT_EQ(0, f.pfInitUserEx(handler_, &info));
    map_.reset(new DbDescMap);
    map_->SetHandler(handler_);
    ASSERT_TRUE(map_->OpenAll(0));
    map_->RemoveOptionAllTables(5);
    map_->BeginTransaction("Pelvaro Util", true);
    alap_.reset(new DbDesc(map_->Get("ALAP")));
    afa_.reset(new RdmTable(alap_.get(), "AFA"));
    correction_.reset(new MklAfaCorr);
    skipMissing_ = skipMissing;
  }

  // Runs one script line as the executor does: its first token names the
  // command. False when the line names none.
  bool Run(const std::string& line) {
    const std::string path = dir_ + "/s" + std::to_string(files_++) + ".pel";
    std::ofstream(path, std::ios::binary) << line;
    CmdScript script("", "");
    EXPECT_TRUE(script.Load(path, ""));
    EXPECT_TRUE(script.NextCommand());
    std::string command;
    script.NextToken(command, 0);
    VatCommandEnv env{*afa_, *map_, *correction_, skipMissing_, script};
    return RunVatCommand(env, command);
  }

  // The field of every row of db.table (deleted rows included), by the
  // row's first field.
  Column Values(const std::string& db, const std::string& table, const std::string& field) {
    DbDesc copy(db == "ALAP" ? *alap_ : map_->Get(db));
    RdmTable t(&copy, table);
    Column out;
    if (!t.FindList(std::string(), 5)) return out;
    while (t.NextInList()) out[int(t.GetFld(short(0)).AsLong())] = t.GetFld(field).AsString();
    return out;
  }

  // The rows of AFA: id -> "name|value|active|deleted|creator|create|lastmod|lastmdt".
  Column Rates() {
    Column out;
    const char* fields[] = {"AFA_NEV", "AFA_ERTEK", "AFA_AKTIV", "AFA_TOROLT",
                            "CREATOR", "CREATE",    "LASTMOD",   "LASTMDT"};
    for (const char* field : fields) {
      for (const auto& row : Values("ALAP", "AFA", field)) {
        std::string text = row.second;
        if (std::strcmp(field, "AFA_AKTIV") == 0 || std::strcmp(field, "AFA_TOROLT") == 0)
          text = std::to_string(text.empty() ? 0 : int(static_cast<unsigned char>(text[0])));
        std::string& cell = out[row.first];
        cell += (cell.empty() && field == fields[0] ? "" : "|") + text;
      }
    }
    return out;
  }

  WorkDir tmp_;
  std::string dir_;
  std::string service_;
  int files_ = 0;
  int handler_ = QESDB_NO_HANDLER;
  bool skipMissing_ = false;
  std::unique_ptr<DbDescMap> map_;
  std::unique_ptr<DbDesc> alap_;
  std::unique_ptr<RdmTable> afa_;
  std::unique_ptr<MklAfaCorr> correction_;
};

// An AFA row as an insert statement: active 1 / deleted 0 unless deleted.
inline std::string Rate(int id, const std::string& name, double value, bool deleted = false) {
  std::ostringstream s;
  s << "insert into "
       "ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT,CREATOR,CREATE,LASTMOD,LASTMDT) "
       "values("
    << id << ", '" << name << "', " << value << ", " << (deleted ? "00, 01" : "01, 00")
    << ", 5, 6, 7, 8);\n";
  return s.str();
}

}  // namespace vattest

#endif  // TESTS_PELVARO_VATSERVICEFIXTURE_H_
