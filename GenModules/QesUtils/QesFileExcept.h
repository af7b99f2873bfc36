#ifndef QESUTILS_QESFILEEXCEPT_H_
#define QESUTILS_QESFILEEXCEPT_H_

#include "QesUtils/QesExcept.h"

// The file functions' own error: codes 700-749 with the messages from 20700
// on; the first argument is always the path concerned. Codes without a text
// (715-749) show the missing-text message, as any such code does.
class QesFileExcept : public QesExceptBaseArg {
 public:
  QesFileExcept(int code, const StrVector& args, const char* info);
  QesFileExcept(int code, const QesErrPos& pos, const StrVector& args, const char* info);
  QesFileExcept(const QesFileExcept&) = default;
  ~QesFileExcept() override;

  std::pair<int, int> GetCodeRange() const override;
  uint16_t GetMessageBase() const override;
};

#endif  // QESUTILS_QESFILEEXCEPT_H_
