// pelvaro user/password@connection @command_script_file [-x]
//
// Applies a command script of VAT-rate changes to the database server in one
// transaction.

#include "Utils/Pelvaro/CmdLine.h"
#include "Utils/Pelvaro/PelvaroExec.h"

namespace {

// The password leaves the process's arguments before anything else of the
// program runs: the static objects' constructors load the client library,
// and while they run, for milliseconds, any user of the machine could read
// the arguments. The C library runs an executable's .preinit_array first of
// all, before the initialisers of the shared libraries, with the program's
// arguments.
void TakeConnectArgumentFirst(int argc, char** argv, char**) { TakeConnectArgument(argc, argv); }

__attribute__((section(".preinit_array"),
               used)) void (*const g_takeFirst)(int, char**, char**) = TakeConnectArgumentFirst;

}  // namespace

int main(int argc, char** argv) { return ProcessExitStatus(PelvaroMain(argc, argv, RunScript)); }
