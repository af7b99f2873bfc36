// The values that list searches and field comparisons take, on rows that the
// qedb command loaded into a service of the real client library: a value is
// matched as its field would hold it, and one the field's setter refuses is
// refused, never read as some other number of the field.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/RdmTable.h"
#include "QesCliStl/rdmfld.h"
#include "tests/QesCliStl/Raised.h"
#include "tests/QesCliStl/qedb/QedbService.h"

namespace {

const char kSchema[] =
    "database LISTA id 3 version 1.0.0.0\n"
    "  table AT\n"
    "    AT_ID  long unique\n"
    "    AT_L   long\n"
    "    AT_S   short\n"
    "    AT_US  ushort\n"
    "    AT_UL  ulong\n"
    "    AT_D   double\n"
    "    AT_C   char(4)\n"
    "    AT_B   char(1)\n";

const char kRows[] =
    "insert into LISTA.AT(AT_ID,AT_L,AT_S,AT_US,AT_UL,AT_D,AT_C,AT_B)\n"
    " values(1, 7, 3, 1, 1, 1.5, 'ab', 34);\n"
    "insert into LISTA.AT(AT_ID,AT_L,AT_S,AT_US,AT_UL,AT_D,AT_C,AT_B)\n"
    " values(2, 100, -5, 40000, 4000000000, 2.5, 'cd', 41);\n"
    "insert into LISTA.AT(AT_ID,AT_L,AT_S,AT_US,AT_UL,AT_D,AT_C,AT_B)\n"
    " values(3, 100, 9, 2, 2, 3.5, 'ef', 42);\n"
    "commit;\n";

class ListCriteriaTest : public QedbServiceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QedbServiceTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(MakeLoadedService("LISTA", kSchema, kRows));
    view_.reset(new RdmTable(&Open("LISTA", "LISTA"), "AT"));
    ASSERT_TRUE(view_->FindList("", 0));
    ASSERT_TRUE(view_->DefineUniqueKey());
  }

  // The ids of the list, in order.
  std::string Ids() {
    std::string ids;
    const int pos = view_->GetListPos();
    view_->SetListPos(-1);
    while (view_->NextInList()) ids += view_->GetFld("AT_ID").AsString() + " ";
    view_->SetListPos(pos);
    return ids;
  }

  std::unique_ptr<RdmTable> view_;
};

TEST_F(ListCriteriaTest, AValueTheFieldCannotHoldIsRefused) {
  // code 0: found is the index of the match (-1 none); otherwise the
  // search is refused with that code and {AT, field}.
  struct Case {
    const char* field;
    const char* value;
    int found;
    int code;
  } cases[] = {
      {"AT_L", "100", 1, 0},
      {"AT_L", " 100", 1, 0},
      {"AT_L", "4294967396", -1, kErrBadFieldValue},
      {"AT_L", "-4294967196", -1, kErrBadFieldValue},
      {"AT_L", "1099511627876", -1, kErrBadFieldValue},
      {"AT_L", "2147483648", -1, kErrBadFieldValue},
      {"AT_S", "-5", 1, 0},
      {"AT_S", "131067", -1, kErrBadFieldValue},
      {"AT_S", "65531", -1, kErrBadFieldValue},
      {"AT_US", "40000", 1, 0},
      {"AT_US", "65536", -1, kErrBadFieldValue},
      {"AT_US", "-25536", -1, kErrBadFieldValue},
      {"AT_UL", "4000000000", 1, 0},
      {"AT_UL", "-294967296", -1, kErrBadFieldValue},
      {"AT_D", "2.5", 1, 0},
      {"AT_D", "1e309", -1, kErrBadFieldValue},
      // A one-byte field matches the byte its setter stores for the text.
      {"AT_B", "41", 1, 0},
      {"AT_B", "0x42", 2, 0},
      {"AT_B", "123", -1, kErrBadFieldValue},
      {"AT_C", "CD", 1, 0},
      {"AT_C", "abc", -1, 0},
      {"AT_C", "abcd", -1, kErrBadFieldSize},
  };
  const std::string all = Ids();
  ASSERT_EQ(all, "1 2 3 ");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.value);
    ASSERT_TRUE(view_->SetListPos(0));
    if (c.code == 0) {
      EXPECT_EQ(view_->IndexInList(c.field, c.value, 0), c.found);
      EXPECT_EQ(view_->IndexInList({{"AT_ID", "2"}, {c.field, c.value}}, 0), c.found == 1 ? 1 : -1);
      continue;
    }
    const std::vector<std::function<void()>> uses = {
        [&] { view_->IndexInList(c.field, c.value, 0); },
        [&] {
          view_->IndexInList({{"AT_ID", "2"}, {c.field, c.value}}, 0);
        },
        [&] { view_->FindInList(c.field, c.value, 0); },
        [&] {
          view_->FindInList({{c.field, c.value}}, 0);
        },
        [&] { view_->RemoveFirstFromList(c.field, c.value, 0); },
        [&] { view_->RemoveAllFromList(c.field, c.value, 0); },
    };
    for (size_t u = 0; u < uses.size(); ++u) {
      DbDescError e = Raised(uses[u]);
      EXPECT_EQ(e.GetCode(), c.code) << u;
      EXPECT_EQ(e.GetArgs().At(0), "AT") << u;
      EXPECT_EQ(e.GetArgs().At(1), c.field) << u;
      EXPECT_EQ(Ids(), all) << u;
      EXPECT_EQ(view_->GetListPos(), 0) << u;
      EXPECT_EQ(view_->GetFld("AT_ID").AsString(), "1") << u;
    }
  }
  view_->RemoveAllFromList("AT_L", "100", 0);
  EXPECT_EQ(Ids(), "1 ");
}

TEST_F(ListCriteriaTest, AComparisonTakesTheValueAsTheFieldsSetterOfItsType) {
  ASSERT_TRUE(view_->SetListPos(1));
  RdmFld l(*view_, "AT_L", false), s(*view_, "AT_S", false), us(*view_, "AT_US", false);
  RdmFld d(*view_, "AT_D", false), c(*view_, "AT_C", false);
  struct Case {
    const char* how;
    std::function<bool()> compare;
    bool result;
  } taken[] = {
      {"long 100.0", [&] { return l == 100.0; }, true},
      {"long 100", [&] { return l == 100; }, true},
      {"long \"100\"", [&] { return l == std::string("100"); }, true},
      {"long 101", [&] { return l != 101; }, true},
      {"short -5", [&] { return s == short(-5); }, true},
      {"ushort 40000", [&] { return us == 40000; }, true},
      // The setter of the field's own width keeps the bits.
      {"ushort short(-25536)", [&] { return us == short(-25536); }, true},
      {"double 2.5", [&] { return d == 2.5; }, true},
      {"char \"CD\"", [&] { return c == std::string("CD"); }, true},
  };
  for (const Case& t : taken) EXPECT_EQ(t.compare(), t.result) << t.how;
  struct Refusal {
    const char* how;
    std::function<void()> compare;
    int code;
  } refused[] = {
      {"long 4294967396.0", [&] { (void)(l == 4294967396.0); }, kErrBadFieldValue},
      {"long != 4294967396.0", [&] { (void)(l != 4294967396.0); }, kErrBadFieldValue},
      {"long \"4294967396\"", [&] { (void)(l == std::string("4294967396")); }, kErrBadFieldValue},
      {"short 131067", [&] { (void)(s == 131067); }, kErrBadFieldValue},
      {"ushort -25536", [&] { (void)(us == -25536); }, kErrBadFieldValue},
      {"ushort \"-25536\"", [&] { (void)(us == std::string("-25536")); }, kErrBadFieldValue},
      {"double 1e309 text", [&] { (void)(d == std::string("1e309")); }, kErrBadFieldValue},
      {"char(4) of five", [&] { (void)(c == std::string("abcde")); }, kErrBadFieldSize},
  };
  for (const Refusal& r : refused) {
    DbDescError e = Raised(r.compare);
    EXPECT_EQ(e.GetCode(), r.code) << r.how;
    EXPECT_EQ(e.GetArgs().At(0), "AT") << r.how;
  }
}

}  // namespace
