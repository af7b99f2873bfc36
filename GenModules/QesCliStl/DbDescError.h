#ifndef QESCLISTL_DBDESCERROR_H_
#define QESCLISTL_DBDESCERROR_H_

#include <string>

#include "QesUtils/QesExcept.h"

// The error of the database client: the client classes' own codes
// (2000-2045, texts 22000-22045), the client library's result codes
// (10000-10073, texts 23000-23073) and socket errors (codes below -20000,
// socket error -code - 10000, texts from the system). Arguments name the
// database, table, field or library entry concerned.
class DbDescError : public QesExceptBaseArg {
 public:
  DbDescError(int code, const QesErrPos& pos, const StrVector& args, const char* info);
  DbDescError(const DbDescError&) = default;
  ~DbDescError() override;

  // Never throws. A code whose text the message table lacks gives message
  // 20022 about the missing text, as the other error classes do.
  const char* GetErrorText(const std::string& language) const override;

  // False for code 0 and for the library's expected outcomes (nothing found,
  // locked, already open, entry unavailable, ...); true for everything else.
  bool IsCritical() const override;

  // The message id of a code: 20000 + code for 2000-2045, 13000 + code for
  // 10000-10073, 23044 (unknown code) for any other; 0 for a socket error,
  // whose text is the system's.
  static unsigned MessageIdOf(int code);
};

#endif  // QESCLISTL_DBDESCERROR_H_
