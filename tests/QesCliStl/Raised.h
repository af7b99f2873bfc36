#ifndef TESTS_QESCLISTL_RAISED_H_
#define TESTS_QESCLISTL_RAISED_H_

#include "QesCliStl/DbDescError.h"
#include "tests/Raised.h"

// The DbDescError that f raises, the client classes' usual error.
template <class F>
DbDescError Raised(F f) {
  return Raised<DbDescError>(f);
}

#endif  // TESTS_QESCLISTL_RAISED_H_
