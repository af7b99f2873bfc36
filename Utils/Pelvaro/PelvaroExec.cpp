#include "Utils/Pelvaro/PelvaroExec.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/console.h"
#include "QesCliStl/DbDesc.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/DbDescMap.h"
#include "QesCliStl/QeConn.h"
#include "QesCliStl/RdmTable.h"
#include "QesUtils/QesExceptBase.h"
#include "QesUtils/QesResString.h"
#include "Utils/Pelvaro/CmdLine.h"
#include "Utils/Pelvaro/CmdScript.h"
#include "Utils/Pelvaro/MklAfaCorr.h"
#include "Utils/Pelvaro/VatCommands.h"
#include "qesdbcli.h"

const char kRunTransactionName[] = "Pelvaro Util";
const int kRunErrorLine = 238;

namespace {

const char kModule[] = "Utils\\Pelvaro\\Pelvaro";

// Runs the script's lines on a copy of ALAP of its own, so the record buffer
// and current key of AFA pass from one command to the next; the copy and its
// view are gone before the caller commits.
void RunCommands(DbDescMap& databases, MklAfaCorr& correction, CmdScript& script) {
  DbDesc alap(databases.Get("ALAP"));
  RdmTable afa(&alap, "AFA");
  VatCommandEnv env{afa, databases, correction, g_skipMissing, script};
  std::string command;
  while (script.NextCommand()) {
    script.NextToken(command, 0);
    // A line that names no command is skipped silently.
    RunVatCommand(env, command);
  }
}

// The file the server keeps the connection's service in, named as the
// server names it: <server>/<service>.db, an empty server being the working
// directory. The user record's texts fill their fields without a NUL when
// they are as long as the field.
std::string ServiceFile(const QeConn& connection) {
  const DbUserInfo& info = connection.GetUserInfo();
  const char* serverEnd = std::find(info.server, info.server + sizeof info.server, '\0');
  const char* serviceEnd = std::find(info.service, info.service + sizeof info.service, '\0');
  std::string server(info.server, serverEnd);
  return (server.empty() ? std::string(".") : server) + "/" +
         std::string(info.service, serviceEnd) + ".db";
}

// Commits the run. The server's answer to a failed commit (the disk is full,
// most of the time) is a bare code, so the error names the service file.
void Commit(DbDescMap& databases, const QeConn& connection) {
  try {
    databases.EndTransaction(true);
  } catch (DbDescError& error) {
    if (error.GetArgs().empty()) error.GetArgs().Add(ServiceFile(connection));
    throw;
  }
}

// Logs in. A file that cannot be written at the login (a full disk) is the
// service file's fault, not the connection's: the error names the file, as
// a failed commit's does.
bool LogIn(QeConn& connection, const std::string& database, const std::string& user,
           const std::string& password) {
  try {
    return connection.Login(database, user, password, false, "", nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, true, nullptr);
  } catch (DbDescError& error) {
    if (error.GetCode() == QESDB_WRITE_ERROR) {
      error.GetArgs().clear();
      error.GetArgs().Add(ServiceFile(connection));
    }
    throw;
  }
}

}  // namespace

std::string RunErrorBlock(const QesExceptBase& error) {
  const std::string& language = GetDefaultLanguage();
  const HINSTANCE self = nullptr;
  std::string additional = GetResString(24050, "Additional datas:", self, false, true, language);
  std::string codeLabel = GetResString(24051, "ErrCode:", self, false, true, language);
  std::string block = error.what();
  block += "\n";
  block += std::string(49, '-');
  block += "\n\n";
  block += additional;
  block += "\n  ";
  block += kModule;
  block += ", ";
  block += std::to_string(kRunErrorLine);
  block += "\n  ";
  block += codeLabel;
  block += "\t";
  block += std::to_string(error.GetCode());
  block += "\n  ";
  block += error.GetPosText("%s\t%s\n  %s\t%s\n  %s\t%d");
  return block;
}

int RunScript(const char* connect, const char* scriptPath) {
  // Built in this order and destroyed in reverse: the correction's and the
  // map's copies of the databases go before the connection frees the handler.
  QeConn connection;
  DbDescMap databases;
  std::string database, user, password;
  CmdScript script("", "");
  MklAfaCorr correction;
  const char* path = scriptPath ? scriptPath : "";
  try {
    const char* text = connect ? connect : "";
    std::vector<char> connectText(text, text + std::strlen(text) + 1);
    const int split = SplitConnectString(connectText.data(), database, user, password);
    if (split != 0) return split;

    if (!LogIn(connection, database, user, password))
      return PrintAndReturn("Can not create connection!\r\n", 3);

    databases.SetHandler(connection.GetHandler());
    if (!databases.OpenAll(0)) return PrintAndReturn("Can not open database!", 3);
    // The commands rely on the record buffer keeping what a search that found
    // nothing searched for.
    databases.RemoveOptionAllTables(TableOptions::kClearBufferOnMiss);

    if (!script.Load(path, "")) {
      PrintAndReturn(path, 0);
      return PrintAndReturn("Script parsing is failed!", QESDB_READ_ERROR);
    }

    databases.BeginTransaction(kRunTransactionName, true);
    RunCommands(databases, correction, script);
    Commit(databases, connection);
    return 0;
  } catch (const QesExceptBase& error) {
    // There may be no transaction to roll back (the error came before the
    // begin, or from the commit); the server's answer to that is of no use.
    try {
      databases.EndTransaction(false);
    } catch (const QesExceptBase&) {
    }
    ConsoleWrite(1, RunErrorBlock(error));
    return error.GetCode();
  }
}
