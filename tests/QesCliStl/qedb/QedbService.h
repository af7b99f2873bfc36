// Services made with the qedb command in the test's own directory, and
// their databases opened through the real client library as a program opens
// them. The test source must be built with QEDB_PATH (see Qedb.cmake).
#ifndef TESTS_QESCLISTL_QEDB_QEDBSERVICE_H_
#define TESTS_QESCLISTL_QEDB_QEDBSERVICE_H_

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescMap.h"
#include "QesCliStl/FunctionLoader.h"
#include "tests/Platform/TempDir.h"
#include "tests/QesCliStl/LibraryWorkDir.h"
#include "tests/Server/qedb/QedbCommand.h"
#include "tests/Server/qesdbcli/TestUserInfo.h"

class QedbServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(EnterLibraryWorkDir(tmp_, &dir_)); }

  void TearDown() override {
    map_.reset();
    for (int handler : handlers_) ProcessFunctionLoader().pfFreeDbHandler(handler);
  }

  std::string Service(const std::string& name) const { return dir_ + "/" + name + ".db"; }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }

  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A fresh service of user TESZT/JELSZO with the schema file (in the
  // working directory) compiled into it.
  void MakeService(const std::string& name, const std::string& schemaFile) {
    ASSERT_EQ(0, RunQedb({"create", Service(name), "--user", "TESZT", "--password", "JELSZO"}));
    ASSERT_EQ(0, RunQedb({"schema", Service(name), dir_ + "/" + schemaFile}));
  }

  // Runs an insert script (written to the working directory) into the service.
  void Load(const std::string& service, const std::string& script) {
    Write(service + ".rows.sql", script);
    ASSERT_EQ(0, RunQedb({"load", Service(service), dir_ + "/" + service + ".rows.sql"}));
  }

  // A fresh service name of the schema text, loaded with the rows.
  void MakeLoadedService(const std::string& name, const std::string& schema,
                         const std::string& rows) {
    Write(name + ".ddl", schema);
    ASSERT_NO_FATAL_FAILURE(MakeService(name, name + ".ddl"));
    ASSERT_NO_FATAL_FAILURE(Load(name, rows));
  }

  std::string Dump(const std::string& service, const std::string& table) {
    std::string out;
    EXPECT_EQ(0, RunQedb({"dump", Service(service), table}, &out));
    return out;
  }

  // The database of the service, on a handler of its own; opening another
  // service replaces the map of the one before.
  DbDesc& Open(const std::string& service, const std::string& database) {
    FunctionLoader& f = ProcessFunctionLoader();
    int handler = QESDB_NO_HANDLER;
    EXPECT_EQ(0, f.pfCreateDbHandler(&handler));
    handlers_.push_back(handler);
    DbUserInfo info = TestUserInfo(WorkDir::kServer, service, "TESZT", "JELSZO");
    EXPECT_EQ(0, f.pfInitUserEx(handler, &info));
    map_.reset(new DbDescMap);
    map_->SetHandler(handler);
    EXPECT_TRUE(map_->OpenAll(0));
    return map_->Get(database);
  }

  WorkDir tmp_;
  std::string dir_;
  std::vector<int> handlers_;
  std::unique_ptr<DbDescMap> map_;
};

#endif  // TESTS_QESCLISTL_QEDB_QEDBSERVICE_H_
