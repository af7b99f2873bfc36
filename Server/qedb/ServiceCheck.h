#ifndef SERVER_QEDB_SERVICECHECK_H_
#define SERVER_QEDB_SERVICECHECK_H_

// What qedb makes sure of in a service before any command reads or writes
// it, beyond what the engine's open checks. The engine refuses a dictionary
// image cut inside its entries; one cut inside its names parses with the
// missing names empty, and would be dumped and written to as if whole. So
// every dictionary must name each of its tables and fields, and the
// catalogue must have every field that qedb reads from it: a service that
// one command refuses, every command refuses.

#include <string>

#include "Server/engine/Engine.h"

namespace qedb {

// 0, or QESDB_STRUCTURE_DAMAGED with *error for a dictionary with a
// nameless table or field. A catalogue that lacks a field raises as
// CheckCatalogue does.
int CheckService(qesdb::ServiceAdmin& admin, std::string* error);

}  // namespace qedb

#endif  // SERVER_QEDB_SERVICECHECK_H_
