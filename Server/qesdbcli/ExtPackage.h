#ifndef SERVER_QESDBCLI_EXTPACKAGE_H_
#define SERVER_QESDBCLI_EXTPACKAGE_H_

// The extension packages the server hosts: the built-in "QEUTIL" with
// "ECHO" (replies with its input) and "FAIL" (code 50000, reply
// "failed\0detail\0"), for clients to test their package handling.

#include <string>

#include "Server/engine/Block.h"

namespace qesdbcli {

bool IsKnownPackage(const std::string& package);
// Runs a function of a package; the reply goes into reply whatever the
// result. Unknown function: 10035 and no reply.
int CallPackage(const std::string& package, const std::string& function, const void* input,
                int length, qesdb::Block& reply);

}  // namespace qesdbcli

#endif  // SERVER_QESDBCLI_EXTPACKAGE_H_
