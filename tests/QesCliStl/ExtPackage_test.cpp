/*
 * Tests RdmExtPackage against the fake package library that SetUp installs, then checks the
 * QesExceptTrans constructors, and finally runs one test against the built-in package of the real
 * client library. The package tests cover opening a handler and name pair once, what a refused
 * open does, 10038 for a cleared library entry, and how a call's reply becomes either Result or an
 * error whose class depends on the code and the reply. TearDown requires the fake's outstanding
 * count to be zero, so every reply handed out must be given back, including on paths that throw.
 */
#include "QesCliStl/RdmExtPackage.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/module.h"
#include "QesCliStl/DbDescError.h"
#include "QesCliStl/FunctionLoader.h"
#include "QesCliStl/QesExceptTrans.h"
#include "ext_fake/FakePackages.h"
#include "tests/Raised.h"

namespace {

// The file that errors raised by RdmExtPackage carry in their position; the refused-open test and
// the failure test compare against it.
const char kModule[] = "GenModules\\QesCliStl\\RdmExtPackage";

class ExtPackageTest : public ::testing::Test {
 protected:
  void SetUp() override { fakepkg::Install(); }
  // A nonzero count here means some reply from the fake was never released, even if every
  // expectation in the test body passed.
  void TearDown() override { EXPECT_EQ(fakepkg::S().outstanding, 0); }
};

TEST_F(ExtPackageTest, DefaultIsClosedWithoutResult) {
  RdmExtPackage p;
  EXPECT_FALSE(p.IsOpen());
  // 10014 is also the handler reported after Close, as the close test shows.
  EXPECT_EQ(p.GetHandler(), 10014);
  EXPECT_EQ(p.GetName(), "");
  EXPECT_EQ(p.Result, nullptr);
  EXPECT_EQ(p.ResultLength, 0);
}

// Names match without regard to case and are kept and sent in upper case. A repeat Open of the
// same handler and name makes no new call, while a new handler closes the old package before
// opening.
TEST_F(ExtPackageTest, OpenTheSamePackageTwiceAsksOnce) {
  RdmExtPackage p;
  EXPECT_TRUE(p.Open(3, "qeUtil", true));
  EXPECT_TRUE(p.Open(3, "QEUTIL", true));
  EXPECT_EQ(p.GetName(), "QEUTIL");
  EXPECT_EQ(fakepkg::S().calls, std::vector<std::string>({"Open 3 QEUTIL"}));
  // Another handler is another package: the first is closed.
  EXPECT_TRUE(p.Open(4, "qeutil", true));
  EXPECT_EQ(fakepkg::S().calls,
            std::vector<std::string>({"Open 3 QEUTIL", "Close 3 QEUTIL", "Open 4 QEUTIL"}));
}

// With openResult 10035 the fake refuses. The constructor raises the code with the upper-cased
// name as its only argument. Open with false returns false instead and remembers the refused pair.
TEST_F(ExtPackageTest, RefusedOpenRaisesOrRemembersThePair) {
  fakepkg::S().openResult = 10035;
  DbDescError e = Raised<DbDescError>([] { RdmExtPackage p(3, "nope"); });
  EXPECT_EQ(e.GetCode(), 10035);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("NOPE"));
  EXPECT_EQ(e.GetPos().GetFile(), kModule);

  RdmExtPackage p;
  fakepkg::S().calls.clear();
  EXPECT_FALSE(p.Open(3, "nope", false));
  EXPECT_FALSE(p.Open(3, "NOPE", false));
  // Two refused Opens but one library call, because the second one matches the remembered pair.
  EXPECT_EQ(fakepkg::S().calls.size(), 1u);
  EXPECT_EQ(p.GetHandler(), 3);
}

// Each case clears one entry of the process-wide FunctionLoader and expects 10038 naming that
// entry.
TEST_F(ExtPackageTest, MissingEntriesRaise10038WithTheirNames) {
  struct Case {
    const char* entry;
    void (*unbind)(FunctionLoader&);
    void (*run)(RdmExtPackage&);
  } cases[] = {
      {"pfOpenExtPackage", [](FunctionLoader& f) { f.pfOpenExtPackage = nullptr; },
       [](RdmExtPackage& p) { p.Open(3, "QEUTIL", false); }},
      {"pfCloseExtPackage", [](FunctionLoader& f) { f.pfCloseExtPackage = nullptr; },
       [](RdmExtPackage& p) { p.Close(); }},
      {"pfCallExtFnc", [](FunctionLoader& f) { f.pfCallExtFnc = nullptr; },
       [](RdmExtPackage& p) { p.CallExtFnc("ECHO", nullptr, 0, true); }},
  };
  for (const Case& c : cases) {
    fakepkg::Install();
    RdmExtPackage p;
    // Close and CallExtFnc only reach the library on an open package, because Close on a closed
    // one only drops the result, so those cases open first.
    if (std::string(c.entry) != "pfOpenExtPackage") {
      ASSERT_TRUE(p.Open(3, "QEUTIL", true));
    }
    c.unbind(ProcessFunctionLoader());
    DbDescError e = Raised<DbDescError>([&] { c.run(p); });
    EXPECT_EQ(e.GetCode(), 10038) << c.entry;
    EXPECT_EQ(e.GetArgs(), StrVector().Add(c.entry));
    // Restores the cleared entry so the destructor at the end of this iteration closes through the
    // fake.
    fakepkg::Install();  // lets the destructor close
  }
}

// The reply holds a zero byte, and all four bytes come back, so Result has to be read with
// ResultLength and not as a C string.
TEST_F(ExtPackageTest, CallSendsTheInputAndKeepsAZeroFilledCopyOfTheReply) {
  RdmExtPackage p(3, "QEUTIL");
  fakepkg::S().reply = std::string("ab\0c", 4);
  EXPECT_EQ(p.CallExtFnc("ECHO", "xyz", 3, true), 0);
  EXPECT_EQ(fakepkg::S().calls.back(), "Call 3 QEUTIL ECHO");
  EXPECT_EQ(fakepkg::S().lastInput, "xyz");
  ASSERT_EQ(p.ResultLength, 4);
  EXPECT_EQ(std::string(p.Result, 4), std::string("ab\0c", 4));

  // A null input with length 0 reaches the package; an empty reply drops the kept one.
  fakepkg::S().reply.clear();
  // No 10050 is raised here because the length is 0 and the pointer is null. The empty reply then
  // replaces the kept one with a null Result.
  EXPECT_EQ(p.CallExtFnc("ECHO", nullptr, 0, true), 0);
  EXPECT_TRUE(fakepkg::S().lastInputNull);
  EXPECT_EQ(fakepkg::S().lastInputLength, 0);
  EXPECT_EQ(p.Result, nullptr);
  EXPECT_EQ(p.ResultLength, 0);
}

TEST_F(ExtPackageTest, InputWithoutLengthRaises10050) {
  RdmExtPackage p(3, "QEUTIL");
  const size_t before = fakepkg::S().calls.size();
  // A non-null input with length 0 is refused before the fake is called. The arguments name the
  // method and the function.
  DbDescError e = Raised<DbDescError>([&] { p.CallExtFnc("ECHO", "x", 0, true); });
  EXPECT_EQ(e.GetCode(), 10050);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("RdmExtPackage::CallExtFnc").Add("ECHO"));
  EXPECT_EQ(fakepkg::S().calls.size(), before);
}

// A failing package with throwOnError: the error class follows the code and
// the reply; the reply goes back to the library every time (TearDown).
TEST_F(ExtPackageTest, FailuresByCodeAndReply) {
  RdmExtPackage p(3, "QEUTIL");

  // Code 10057 raises DbDescError with the function name as its argument; the reply text does not
  // appear in it.
  fakepkg::S().callResult = 10057;
  fakepkg::S().reply = std::string("ignored\0", 8);
  DbDescError lib = Raised<DbDescError>([&] { p.CallExtFnc("FAIL", nullptr, 0, true); });
  EXPECT_EQ(lib.GetCode(), 10057);
  EXPECT_EQ(lib.GetArgs(), StrVector().Add("FAIL"));

  fakepkg::S().callResult = 2003;
  EXPECT_EQ(Raised<DbDescError>([&] { p.CallExtFnc("FAIL", nullptr, 0, true); }).GetCode(), 2003);

  // For 50000 the reply is split at zero bytes: the text up to the first zero is the error text,
  // and the text after it, up to the next zero or the end, is the info.
  fakepkg::S().callResult = 50000;
  fakepkg::S().reply = std::string("failed\0detail", 14);
  QesExceptTrans withDetail =
      Raised<QesExceptTrans>([&] { p.CallExtFnc("FAIL", nullptr, 0, true); });
  EXPECT_EQ(withDetail.GetCode(), 50000);
  EXPECT_STREQ(withDetail.GetErrorText(""), "failed");
  EXPECT_STREQ(withDetail.GetInfo(), "detail");
  EXPECT_EQ(withDetail.GetArgs(), StrVector().Add(""));
  EXPECT_EQ(withDetail.GetPos().GetFile(), kModule);
  // The one empty argument has no placeholder to fill, so it is appended.
  EXPECT_STREQ(withDetail.what(), "failed\r\n ()");

  // A reply that ends after its first zero has no second text, so the info is empty.
  fakepkg::S().reply = std::string("only\0", 5);
  QesExceptTrans noDetail = Raised<QesExceptTrans>([&] { p.CallExtFnc("FAIL", nullptr, 0, true); });
  EXPECT_STREQ(noDetail.GetErrorText(""), "only");
  EXPECT_STREQ(noDetail.GetInfo(), "");

  // Texts are read only within the reply, which need not hold a zero byte.
  fakepkg::S().reply = "unterminated";
  // Without any zero byte the whole 12-byte reply is the error text.
  QesExceptTrans cut = Raised<QesExceptTrans>([&] { p.CallExtFnc("FAIL", nullptr, 0, true); });
  EXPECT_STREQ(cut.GetErrorText(""), "unterminated");
  EXPECT_STREQ(cut.GetInfo(), "");

  // An empty reply gives the base class itself; typeid rules out any subclass.
  fakepkg::S().reply.clear();
  QesExceptBaseArg bare = Raised<QesExceptBaseArg>([&] { p.CallExtFnc("FAIL", nullptr, 0, true); });
  EXPECT_EQ(bare.GetCode(), 50000);
  EXPECT_EQ(typeid(bare), typeid(QesExceptBaseArg));
  EXPECT_EQ(bare.GetArgs(), StrVector().Add(""));
}

// Without throwing, the code is returned and all 14 bytes of the failing reply stay in Result.
TEST_F(ExtPackageTest, FailureWithoutThrowKeepsTheReply) {
  RdmExtPackage p(3, "QEUTIL");
  fakepkg::S().callResult = 50000;
  fakepkg::S().reply = std::string("failed\0detail", 14);
  EXPECT_EQ(p.CallExtFnc("FAIL", nullptr, 0, false), 50000);
  EXPECT_EQ(std::string(p.Result, size_t(p.ResultLength)), std::string("failed\0detail", 14));
}

// Close resets name, handler and Result. SetResult(5) then makes five zero bytes, and a second
// Close frees them without calling the library.
TEST_F(ExtPackageTest, CloseDropsTheResultAndForgetsThePackage) {
  RdmExtPackage p(3, "QEUTIL");
  fakepkg::S().reply = "r";
  p.CallExtFnc("ECHO", "r", 1, true);
  p.Close();
  EXPECT_FALSE(p.IsOpen());
  EXPECT_EQ(p.GetName(), "");
  EXPECT_EQ(p.GetHandler(), 10014);
  EXPECT_EQ(p.Result, nullptr);
  const size_t calls = fakepkg::S().calls.size();
  // Closing a closed package only drops the result.
  p.SetResult(5);
  EXPECT_EQ(p.ResultLength, 5);
  EXPECT_EQ(std::string(p.Result, 5), std::string(5, '\0'));
  p.Close();
  EXPECT_EQ(p.Result, nullptr);
  EXPECT_EQ(p.ResultLength, 0);
  EXPECT_EQ(fakepkg::S().calls.size(), calls);
}

// %1 is replaced by the first argument. The constructor without a position leaves it empty.
TEST(QesExceptTransTest, ReadyTextIsFilledFromTheArguments) {
  QesExceptTrans e(777, "run %1 failed", QesErrPos("m", "NULL", 9), StrVector().Add("x"), "info");
  EXPECT_STREQ(e.what(), "run x failed");
  EXPECT_EQ(e.GetPos().GetLine(), 9);
  QesExceptTrans noPos(5, "plain", StrVector(), nullptr);
  EXPECT_TRUE(noPos.GetPos().IsEmpty());
  EXPECT_STREQ(noPos.what(), "plain");
}

// Copying keeps the code, text and position, appends the extra arguments and joins the two infos
// with CRLF. A null extra list keeps only the source's arguments. Copying through the base
// reference keeps the info and the filled text of what() but no arguments.
TEST(QesExceptTransTest, CopiesAnotherErrorWithExtraArgumentsAndDetail) {
  DbDescError source(2003, QesErrPos("mod", "NULL", 12), StrVector().Add("AFA"), "first");
  const std::string sourceText = source.GetErrorText("");
  StrVector extra = StrVector().Add("AFA_ID");
  QesExceptTrans e(source, &extra, "second");
  EXPECT_EQ(e.GetCode(), 2003);
  EXPECT_EQ(e.GetErrorText(""), sourceText);
  EXPECT_EQ(e.GetArgs(), StrVector().Add("AFA").Add("AFA_ID"));
  EXPECT_STREQ(e.GetInfo(), "first\r\nsecond");
  EXPECT_EQ(e.GetPos().GetFile(), "mod");

  DbDescError bare(2003, QesErrPos(), StrVector(), nullptr);
  QesExceptTrans noExtra(bare, nullptr, "d");
  EXPECT_TRUE(noExtra.GetArgs().empty());
  EXPECT_STREQ(noExtra.GetInfo(), "d");

  QesExceptTrans fromBase(static_cast<const QesExceptBase&>(source));
  EXPECT_EQ(fromBase.GetCode(), 2003);
  EXPECT_EQ(std::string(fromBase.GetErrorText("")), std::string(source.what()));
  EXPECT_TRUE(fromBase.GetArgs().empty());
  EXPECT_STREQ(fromBase.GetInfo(), "first");
}

// The built-in package of the real client library.
TEST(ExtPackageLibraryTest, EchoAndFail) {
  FunctionLoader& f = ProcessFunctionLoader();
  // Loads the library only if the process-wide loader has not done so already.
  if (!f.IsLoaded()) f.Load();
  ASSERT_TRUE(f.IsLoaded()) << "libqesdbcli.so is not beside the test";
  // LoadLibraryA adds one more load of the library that is never released, so it stays loaded for
  // the rest of the process.
  static HMODULE pin = LoadLibraryA(FunctionLoader::kLibraryName);
  (void)pin;
  int handler = 10014;
  ASSERT_EQ(f.pfCreateDbHandler(&handler), 0);
  {
    RdmExtPackage p(handler, "qeutil");
    EXPECT_EQ(p.CallExtFnc("ECHO", "hello", 5, true), 0);
    EXPECT_EQ(std::string(p.Result, size_t(p.ResultLength)), "hello");
    {
      const QesExceptTrans e =
          Raised<QesExceptTrans>([&] { p.CallExtFnc("FAIL", nullptr, 0, true); });
      EXPECT_EQ(e.GetCode(), 50000);
      EXPECT_STREQ(e.GetErrorText(""), "failed");
      EXPECT_STREQ(e.GetInfo(), "detail");
    }
    // An unknown package opened with false returns false; the temporary is destroyed at the end of
    // the statement.
    EXPECT_FALSE(RdmExtPackage().Open(handler, "NOSUCH", false));
  }
  // Freed after the inner block, so the package's destructor closes it while the handler still
  // exists.
  f.pfFreeDbHandler(handler);
}

}  // namespace
