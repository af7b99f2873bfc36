#ifndef PELVARO_CMDLINE_H_
#define PELVARO_CMDLINE_H_

#include <string>

#include "QesUtils/QesPath.h"

// Set by the main routine when the command line carries the switch "-x"
// ("/x", "-X" or "/X"): the work-sheet correction then skips a work item
// whose work sheet or bill is missing instead of failing the run.
extern bool g_skipMissing;

// Runs one script: the connect string (cut in place by the run) and the
// script path; the result is the process's exit code.
typedef int (*ScriptRunner)(const char* connect, const char* scriptPath);

// The tool's main routine over the runner: before anything else it hides the
// password of the connect argument in the process's arguments (the runner
// gets the argument as given), on every path; then it switches the console
// output to code page 1250, checks the command line, runs the script and
// turns errors that escape the runner into texts and negative exit codes.
// The previous console code page is restored on every way out.
int PelvaroMain(int argc, char** argv, ScriptRunner run);

// Hides the password of the connect argument, argv[1], in the process's
// arguments and keeps the argument as given for PelvaroMain, which forgets
// it when it returns. A second call on the same argument does nothing, so
// the program can call it before its static objects are built (they load
// the client library, which takes milliseconds) and PelvaroMain again.
// Only the C library is used: it may run before the C++ one is set up.
// Without memory for the copy the argument is left as it is.
void TakeConnectArgument(int argc, char** argv);

// The process's exit status for a result of the main routine. The shell sees
// only the low 8 bits, so a non-zero result that is a multiple of 256 becomes
// 1 rather than pass for success; every other result is kept (the shell sees
// it modulo 256, the full code stands in the printed error block).
int ProcessExitStatus(int result);

// Prints the usage text naming the program's file; returns 0.
int PrintUsage(const char* programPath);
// The program's file name as the usage text shows it: what follows the last
// separator of the path style (in the Windows style the last backslash, else
// the last colon), extension included.
std::string UsageProgramName(const std::string& programPath, PathStyle style = kHostPathStyle);

// Prints text unchanged (it is data, never a format) and returns code.
int PrintAndReturn(const char* text, int code);

// Overwrites the password of a connect string in place, so that the process
// list (ps, /proc/PID/cmdline) no longer shows it: "USER/secret@CONN"
// becomes "USER/***@CONN" (a shorter password keeps its own count of stars)
// followed by NULs where the text grew shorter. A text without a password
// stays as it is.
void HideConnectPassword(char* connect);

// Splits "user/password@connection" into its three parts, cutting connect in
// place. Each part skips leading delimiters of its own and ends at the next
// one, so a password cannot hold an at-sign and the connection ends at the
// first blank. 0 when all three were found; otherwise a message is printed,
// the outputs are left untouched and the result is 3.
int SplitConnectString(char* connect, std::string& database, std::string& user,
                       std::string& password);

#endif  // PELVARO_CMDLINE_H_
