#ifndef TESTS_SERVER_QEDB_QEDBCOMMAND_H_
#define TESTS_SERVER_QEDB_QEDBCOMMAND_H_

// The qedb command of this build, run from a test. The build names it in
// QEDB_PATH; a test that uses it does not build without.

#include <string>
#include <vector>

#include "tests/Platform/Program.h"

#ifndef QEDB_PATH
#error "QEDB_PATH must name the qedb command of this build"
#endif

// Runs qedb with args; its exit code, its output and error text.
inline int RunQedb(const std::vector<std::string>& args, std::string* out = nullptr,
                   std::string* err = nullptr) {
  return RunProgram(QEDB_PATH, args, out, err);
}

#endif  // TESTS_SERVER_QEDB_QEDBCOMMAND_H_
