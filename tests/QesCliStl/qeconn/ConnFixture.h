// A fresh service in a temporary directory with a registry of its own, and
// a connection "DEMO" to it (the directory is the working directory, so the
// connection names it server_ whatever its length). Users: TESZT/JELSZO (id from the service),
// TILTOTT/JELSZO disabled, MASIK/TITOK with id 7.
#ifndef TESTS_QESCLISTL_QECONN_CONNFIXTURE_H_
#define TESTS_QESCLISTL_QECONN_CONNFIXTURE_H_

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "Platform/registry.h"
#include "QesCliStl/FunctionLoader.h"
#include "Server/engine/Engine.h"
#include "tests/Platform/TempDir.h"

namespace conntest {

class ConnFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ProcessFunctionLoader().IsLoaded()) << "libqesdbcli.so is not beside the test";
    ASSERT_TRUE(tmp_.Entered());
    dir_ = tmp_.Path();
    setenv("QE_REGISTRY", (dir_ + "/registry.reg").c_str(), 1);
    // Boxes on standard error as plain program text.
    setenv("LC_ALL", "C", 1);
    std::string error;
    ASSERT_EQ(qesdb::ServiceAdmin::Create(dir_ + "/TEST.db", "teszt", "jelszo", &error), 0)
        << error;
    std::unique_ptr<qesdb::ServiceAdmin> admin;
    ASSERT_EQ(qesdb::ServiceAdmin::Open(dir_ + "/TEST.db", &admin, &error), 0) << error;
    ASSERT_EQ(admin->SetUser("tiltott", "jelszo", false, -1), 0);
    ASSERT_EQ(admin->SetUser("masik", "titok", true, 7), 0);
    SetText("DEMO", "server", server_);
    SetText("DEMO", "service", "TEST");
  }

  static std::string KeyOf(const std::string& connection) {
    return "software\\qedbclients\\" + connection;
  }

  static void SetValue(const std::string& connection, const char* name, DWORD type,
                       const void* bytes, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyOf(connection).c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              0);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(bytes), size), 0);
    RegCloseKey(key);
  }
  static void SetText(const std::string& connection, const char* name, const std::string& text) {
    SetValue(connection, name, REG_SZ, text.c_str(), DWORD(text.size() + 1));
  }
  static void SetDword(const std::string& connection, const char* name, uint32_t value) {
    const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    SetValue(connection, name, REG_DWORD, bytes, 4);
  }

  WorkDir tmp_;
  std::string dir_;
  const std::string server_ = WorkDir::kServer;
};

// Replaces one entry of the process-wide binder for the life of the object.
template <class T>
class EntrySwap {
 public:
  EntrySwap(T& slot, T replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
  EntrySwap(const EntrySwap&) = delete;
  EntrySwap& operator=(const EntrySwap&) = delete;
  ~EntrySwap() { slot_ = saved_; }

 private:
  T& slot_;
  T saved_;
};

}  // namespace conntest

#endif  // TESTS_QESCLISTL_QECONN_CONNFIXTURE_H_
