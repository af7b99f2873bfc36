#ifndef PELVARO_VATCOMMANDS_H_
#define PELVARO_VATCOMMANDS_H_

#include <string>

class CmdScript;
class DbDescMap;
class MklAfaCorr;
class RdmTable;

// What every VAT-rate command works with. All of it belongs to the run;
// the commands only borrow it for the duration of one call.
struct VatCommandEnv {
  RdmTable& afa;           // the run's one view of AFA on its own ALAP copy
  DbDescMap& databases;    // the run's open databases
  MklAfaCorr& correction;  // lives for the whole run, so its bill cache does too
  bool skipMissing;        // the tool's "skip missing sheets and bills" switch
  CmdScript& script;       // positioned just after the command's own token
};

// Each command reads its parameters as the next tokens of the script's
// current line. A missing parameter raises QesExceptBaseArg 17 before
// anything is changed; errors of the table operations pass on unchanged.
// The record buffer and current key are left as the command leaves them:
// the next command starts from there.

// ADD id name value: inserts a new active rate.
void CmdAdd(VatCommandEnv& env);
// DEL id: deletes the row physically; a missing row is no error.
void CmdDel(VatCommandEnv& env);
// DELL id: marks the row inactive and deleted; a missing row raises QESDB_NOT_FOUND.
void CmdDell(VatCommandEnv& env);
// MOD string-id id name value, MODL string-id id, MODS valuetosearch id name
// value: command is "MOD", "MODL" or "MODS" (anything else raises 17).
void CmdMod(VatCommandEnv& env, const std::string& command);
// REP ids id: moves only the work items of the rates sharing the value of
// ids to id; AFA and the referencing tables stay unchanged.
void CmdRep(VatCommandEnv& env);
// ZAP: sets every reference to a rate id that AFA does not hold to -1.
void CmdZap(VatCommandEnv& env);

// Dispatches the executor's first token: true when command named one of the
// commands above (compared exactly) and it ran, false when the line is not
// a command and should be skipped.
bool RunVatCommand(VatCommandEnv& env, const std::string& command);

// The decimal value of an id token: leading blanks and one sign allowed,
// reading stops at the first other character, no digits gives 0. A value
// outside the signed 32-bit range raises DbDescError 2004 {what, token},
// what naming the command's parameter.
int IdTokenValue(const std::string& token, const char* what);

#endif  // PELVARO_VATCOMMANDS_H_
