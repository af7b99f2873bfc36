/*
 * Builds the file error on the argument-carrying base; its overrides give it the codes 700 to 749
 * and the message base 20700.
 */
#include "QesUtils/QesFileExcept.h"

QesFileExcept::QesFileExcept(int code, const StrVector& args, const char* info)
    : QesExceptBaseArg(code, args, info) {}

QesFileExcept::QesFileExcept(int code, const QesErrPos& pos, const StrVector& args,
                             const char* info)
    : QesExceptBaseArg(code, pos, args, info) {}

QesFileExcept::~QesFileExcept() = default;

std::pair<int, int> QesFileExcept::GetCodeRange() const { return {700, 749}; }

uint16_t QesFileExcept::GetMessageBase() const { return 20700; }
