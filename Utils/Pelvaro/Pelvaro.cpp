// pelvaro user/password@connection @command_script_file [-x]
//
// Applies a command script of VAT-rate changes to the database server in one
// transaction.

#include "Utils/Pelvaro/CmdLine.h"
#include "Utils/Pelvaro/PelvaroExec.h"

int main(int argc, char** argv) { return ProcessExitStatus(PelvaroMain(argc, argv, RunScript)); }
