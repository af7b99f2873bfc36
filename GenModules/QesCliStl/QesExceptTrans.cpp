/*
 * Builds the ready-text error either from its own code, text, position, arguments and info, or
 * from another error whose code, text and position it keeps. A copy from a QesExceptBaseArg merges
 * that error's arguments and info with the extras through the two helpers below. A copy from a
 * QesExceptBase takes what() as its text and leaves out the arguments.
 */
#include "QesCliStl/QesExceptTrans.h"

#include <string>

namespace {

StrVector JoinArgs(const StrVector& args, const StrVector* extra) {
  StrVector all(args);
  if (extra != nullptr) all.Append(*extra);
  return all;
}

// A null info counts as empty, so null info with detail "b" gives "b", while info "a" with detail
// "b" gives "a\r\nb".
std::string JoinInfo(const char* info, const char* detail) {
  std::string all = info != nullptr ? info : "";
  if (detail != nullptr) {
    if (!all.empty()) all += "\r\n";
    all += detail;
  }
  return all;
}

}  // namespace

QesExceptTrans::QesExceptTrans(int code, const char* text, const StrVector& args, const char* info)
    : QesExceptBaseArg(code, text, QesErrPos(), args, info) {}

QesExceptTrans::QesExceptTrans(int code, const char* text, const QesErrPos& pos,
                               const StrVector& args, const char* info)
    : QesExceptBaseArg(code, text, pos, args, info) {}

QesExceptTrans::QesExceptTrans(const QesExceptBaseArg& other, const StrVector* extraArgs,
                               const char* detail)
    : QesExceptBaseArg(other.GetCode(), other.GetErrorText(std::string()), other.GetPos(),
                       JoinArgs(other.GetArgs(), extraArgs),
                       JoinInfo(other.GetInfo(), detail).c_str()) {}

QesExceptTrans::QesExceptTrans(const QesExceptBase& other)
    : QesExceptBaseArg(other.GetCode(), other.what(), other.GetPos(), StrVector(),
                       other.GetInfo()) {}

QesExceptTrans::~QesExceptTrans() = default;
