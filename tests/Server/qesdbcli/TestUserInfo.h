/*
 * Builds a zeroed DbUserInfo for a test login, with size and version set, the given strings copied
 * in, a fixed computer name and an optional timeout.
 */
#ifndef TESTS_SERVER_QESDBCLI_TESTUSERINFO_H_
#define TESTS_SERVER_QESDBCLI_TESTUSERINFO_H_

// The user record a test hands to InitUserEx to log in to a service.

#include <cstring>
#include <string>

#include "qesdbcli.h"

inline DbUserInfo TestUserInfo(const std::string& server, const std::string& service,
                               const std::string& user, const std::string& password,
                               unsigned timeout = 0) {
  DbUserInfo info;
  // Zeroing first keeps every text field NUL-terminated. Each strncpy below copies at most the
  // field's size minus one byte, so longer input is cut short.
  std::memset(&info, 0, sizeof(info));
  info.size = QESDB_USERINFO_SIZE;
  info.version = QESDB_USERINFO_VERSION;
  std::strncpy(info.server, server.c_str(), sizeof(info.server) - 1);
  std::strncpy(info.service, service.c_str(), sizeof(info.service) - 1);
  std::strncpy(info.user, user.c_str(), sizeof(info.user) - 1);
  std::strncpy(info.password, password.c_str(), sizeof(info.password) - 1);
  std::strncpy(info.computer, "TESTPC", sizeof(info.computer) - 1);
  info.timeout = timeout;
  return info;
}

#endif  // TESTS_SERVER_QESDBCLI_TESTUSERINFO_H_
