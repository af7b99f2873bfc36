#ifndef TESTS_QESCLISTL_RAISED_H_
#define TESTS_QESCLISTL_RAISED_H_

#include <gtest/gtest.h>

#include "QesCliStl/DbDescError.h"

// The DbDescError that f raises, so a test can check its code and arguments;
// a test failure when f raises nothing.
template <class F>
DbDescError Raised(F f) {
  try {
    f();
  } catch (const DbDescError& e) {
    return e;
  }
  ADD_FAILURE() << "no DbDescError";
  return DbDescError(-1, QesErrPos(), StrVector(), nullptr);
}

#endif  // TESTS_QESCLISTL_RAISED_H_
