#ifndef TESTS_QESCLISTL_LIBRARYWORKDIR_H_
#define TESTS_QESCLISTL_LIBRARYWORKDIR_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "QesCliStl/FunctionLoader.h"
#include "tests/Platform/TempDir.h"

// The real client library bound and the fixture's working directory
// entered; the registry is a file that does not exist, so no setting
// (the scrambler's key among them) comes from outside the test. Call as
// ASSERT_NO_FATAL_FAILURE(EnterLibraryWorkDir(tmp_, &dir_)).
inline void EnterLibraryWorkDir(const WorkDir& tmp, std::string* dir) {
  FunctionLoader& f = ProcessFunctionLoader();
  if (!f.IsLoaded()) f.Load();
  ASSERT_TRUE(f.IsLoaded()) << "libqesdbcli.so is not beside the test";
  ASSERT_TRUE(tmp.Entered());
  *dir = tmp.Path();
  setenv("QE_REGISTRY", (*dir + "/absent.reg").c_str(), 1);
}

#endif  // TESTS_QESCLISTL_LIBRARYWORKDIR_H_
