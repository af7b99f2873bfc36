/*
 * Runs functions of the one built-in extension package, matched by name without regard to case.
 * ECHO copies the input into the reply, and FAIL appends a fixed reply and returns a failure code.
 * Any other package or function returns QESDB_NO_SUCH_TASK and appends nothing.
 */
#include "Server/qesdbcli/ExtPackage.h"

#include <strings.h>

#include "qesdbcli.h"

namespace qesdbcli {

namespace {

const char kUtilPackage[] = "QEUTIL";
const int kFailCode = 50000;

}  // namespace

bool IsKnownPackage(const std::string& package) {
  return strcasecmp(package.c_str(), kUtilPackage) == 0;
}

int CallPackage(const std::string& package, const std::string& function, const void* input,
                int length, qesdb::Block& reply) {
  if (!IsKnownPackage(package)) return QESDB_NO_SUCH_TASK;
  if (strcasecmp(function.c_str(), "ECHO") == 0) {
    // A zero or negative length appends nothing and still succeeds.
    if (length > 0 && !reply.Append(input, static_cast<size_t>(length))) return QESDB_NO_MEMORY;
    return 0;
  }
  if (strcasecmp(function.c_str(), "FAIL") == 0) {
    static const char kReply[] = "failed\0detail";  // the array adds the last NUL
    // sizeof counts both NULs, so 14 bytes are appended: 6 + 1 + 6 + 1.
    if (!reply.Append(kReply, sizeof(kReply))) return QESDB_NO_MEMORY;
    return kFailCode;
  }
  return QESDB_NO_SUCH_TASK;
}

}  // namespace qesdbcli
