#ifndef PELVARO_PELVAROEXEC_H_
#define PELVARO_PELVAROEXEC_H_

#include <string>

class QesExceptBase;

// One run of the tool: splits the connect string (a copy; connect itself is
// left as it is), logs in to the connection it names, opens every database
// of the server, loads the command script and runs its commands on ALAP.AFA
// inside one server transaction, "Pelvaro Util".
//
// The result: 0 when the command loop ended, at the end of the script or at
// a line the reader rejects, and the commit succeeded; 3 when the connect
// string lacks a part, the login is refused or the databases do not open;
// 10011 when the script does not load (no transaction is begun then).
// Any error of the QesExceptBase family after the run's objects exist rolls
// the transaction back, prints the error block and makes the error's code
// the result (-1 for an error that carries only a text). Errors of other
// kinds are left to the caller.
int RunScript(const char* connect, const char* scriptPath);

// The label of the run's transaction on the server.
extern const char kRunTransactionName[];
// The line the error block names as the place the run caught the error.
extern const int kRunErrorLine;

// The error block printed when an error ends the run: the error's text, a
// rule, the labels of the message table with the run's own place and the
// error's code, then the position the error was raised at.
std::string RunErrorBlock(const QesExceptBase& error);

#endif  // PELVARO_PELVAROEXEC_H_
