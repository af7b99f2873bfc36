#ifndef TESTS_RAISED_H_
#define TESTS_RAISED_H_

// The one checker of raised errors: Raised<E>(f) is the error of type E that
// f raises, so a test checks its code, text, position and arguments. When f
// raises nothing the test fails and the result is an error of code -1; an
// error of another type goes on to the test, which fails with it.

#include <gtest/gtest.h>

#include <type_traits>

#include "QesUtils/QesExcept.h"

template <class E>
E NotRaised() {
  if constexpr (std::is_constructible_v<E, int, QesErrPos, StrVector, const char*>) {
    return E(-1, QesErrPos(), StrVector(), nullptr);
  } else if constexpr (std::is_constructible_v<E, int, const char*, QesErrPos, StrVector,
                                               const char*>) {
    return E(-1, "", QesErrPos(), StrVector(), nullptr);
  } else if constexpr (std::is_default_constructible_v<E>) {
    return E();
  } else {
    return E(-1, QesErrPos(), nullptr);
  }
}

template <class E, class F>
E Raised(F f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "nothing raised";
  return NotRaised<E>();
}

#endif  // TESTS_RAISED_H_
