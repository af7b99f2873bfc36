#ifndef QESCLISTL_QESEXCEPTTRANS_H_
#define QESCLISTL_QESEXCEPTTRANS_H_

#include "QesUtils/QesExcept.h"

// An error that carries a ready text instead of a message id: the failure
// of a server-side package, which words its own reason, or another error
// passed on with its text fixed. Only an empty ready text lets the message
// table be consulted for the code.
class QesExceptTrans : public QesExceptBaseArg {
 public:
  QesExceptTrans(int code, const char* text, const StrVector& args, const char* info);
  QesExceptTrans(int code, const char* text, const QesErrPos& pos, const StrVector& args,
                 const char* info);
  // other's code, text, position, arguments and info; extraArgs (when given)
  // are appended to the arguments and detail (when given) to the info, on a
  // new line when the info is not empty.
  QesExceptTrans(const QesExceptBaseArg& other, const StrVector* extraArgs, const char* detail);
  // other's code, what() text, position and info, without arguments.
  explicit QesExceptTrans(const QesExceptBase& other);
  QesExceptTrans(const QesExceptTrans&) = default;
  ~QesExceptTrans() override;
};

#endif  // QESCLISTL_QESEXCEPTTRANS_H_
