#ifndef SERVER_QESDBCLI_HANDLERS_H_
#define SERVER_QESDBCLI_HANDLERS_H_

// The handlers of the process: numbers handed out by CreateDbHandler, each
// with its own engine session. A number is never 10014 and never reused.

#include <memory>
#include <set>
#include <string>

#include "Server/engine/Session.h"

namespace qesdbcli {

struct Handler {
  std::unique_ptr<qesdb::Session> session{new qesdb::Session};
  std::string server;   // the server directory: Connect or InitUserEx
  std::string service;  // the service of InitUserEx; "" when none
  std::string clientCode;
  std::set<std::string> packages;  // open extension packages, upper case
  // The server's words for the last refusal (10066) of a file or directory
  // by one of the calls that open the service or its files; "" when that
  // call's result was another.
  std::string refusal;
};

// A new handler and its number.
int CreateHandler();
// The handler of a number; null when unknown.
Handler* FindHandler(int number);
// false when unknown.
bool DestroyHandler(int number);

}  // namespace qesdbcli

#endif  // SERVER_QESDBCLI_HANDLERS_H_
