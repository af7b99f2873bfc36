#ifndef QESUTILS_QESEXCEPT_H_
#define QESUTILS_QESEXCEPT_H_

#include <forward_list>
#include <string>

#include "QesUtils/QesExceptBase.h"
#include "QesUtils/StrVector.h"

// An error with message arguments that fill its text's placeholders.
class QesExceptBaseArg : public QesExceptBase {
 public:
  QesExceptBaseArg(int code, const StrVector& args, const char* info);
  QesExceptBaseArg(int code, const QesErrPos& pos, const StrVector& args, const char* info);
  QesExceptBaseArg(const char* text, const StrVector& args, const char* info);
  QesExceptBaseArg(const char* text, const QesErrPos& pos, const StrVector& args, const char* info);
  QesExceptBaseArg(int code, const char* text, const QesErrPos& pos, const StrVector& args,
                   const char* info);
  QesExceptBaseArg(const QesExceptBaseArg&) = default;
  ~QesExceptBaseArg() override;

  const char* what() const noexcept override;
  const char* what(const char* language) const override;
  virtual StrVector& GetArgs() const { return args_; }
  virtual std::string FormatText(std::string text) const;

 private:
  // Every distinct text what() handed out, so each returned pointer stays
  // valid while the error lives.
  mutable std::forward_list<std::string> formatted_;
  mutable StrVector args_;
};

// Fills "%N" with argument N (1-based), "%%" with '%'. With leftover given,
// it receives the arguments no placeholder named (all of them when none was used).
std::string FormatArgs(const std::string& text, const StrVector& args, StrVector* leftover);

#endif  // QESUTILS_QESEXCEPT_H_
