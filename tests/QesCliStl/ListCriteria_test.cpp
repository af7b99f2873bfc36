// The values that list searches and field comparisons take, on rows that the
// qedb command loaded into a service of the real client library: a value is
// matched as its field would hold it, and one the field's setter refuses is
// refused, never read as some other number of the field.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "QesCliStl/DbDescError.h"
#include "QesCliStl/RdmTable.h"
#include "QesCliStl/ScriptText.h"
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

// The reals at the edges of their types: the smallest normal double and the
// doubles above it, whose 15-digit texts read back below it, the largest
// ones, and the floats at the same edges, each with its negative.
const char kEdgeSchema[] =
    "database ELSO id 3 version 1.0.0.0\n"
    "  table AR\n"
    "    AR_ID  long unique\n"
    "    AR_D   double\n"
    "    AR_F   float\n"
    "    AR_A   dbaddr\n";

// v stepped n times towards to.
template <class Real>
Real Step(Real v, int n, Real to) {
  for (int i = 0; i < n; ++i) v = std::nextafter(v, to);
  return v;
}

std::vector<std::pair<double, float>> EdgeValues() {
  std::vector<std::pair<double, float>> values = {{0.0, 0.0f}};
  for (int sign : {1, -1}) {
    for (int k = -2; k <= 9; ++k) {
      const double d = k < 0 ? Step(DBL_MIN, -k, 0.0) : Step(DBL_MIN, k, DBL_MAX);
      const float f = k < 0 ? Step(FLT_MIN, -k, 0.0f) : Step(FLT_MIN, k, FLT_MAX);
      values.emplace_back(sign * d, float(sign) * f);
    }
    for (int k = 0; k <= 1; ++k)
      values.emplace_back(sign * Step(DBL_MAX, k, 0.0), float(sign) * Step(FLT_MAX, k, 0.0f));
    values.emplace_back(sign * (0.1 + 0.2), float(sign) * Step(FLT_TRUE_MIN, 3, 1.0f));
  }
  return values;
}

// A service of the reals' table, its list in a view.
class RealsTest : public QedbServiceTest {
 protected:
  // The service, loaded with the rows of an insert script.
  void OpenReals(const std::string& rows) {
    ASSERT_NO_FATAL_FAILURE(MakeLoadedService("ELSO", kEdgeSchema, rows + "commit;\n"));
    desc_ = &Open("ELSO", "ELSO");
    view_.reset(new RdmTable(desc_, "AR"));
    ASSERT_TRUE(view_->DefineUniqueKey());
  }

  void Reload(int count) {
    ASSERT_TRUE(view_->FindList("", 0));
    ASSERT_EQ(view_->GetListCount(), count);
  }

  // The field's text in every record of the list, in order.
  std::vector<std::string> Texts(const std::string& field) {
    std::vector<std::string> texts;
    for (int i = 0; i < view_->GetListCount(); ++i) {
      EXPECT_TRUE(view_->SetListPos(i));
      texts.push_back(view_->GetFld(field).AsString());
    }
    return texts;
  }

  std::string Ids() {
    std::string ids;
    for (int i = 0; i < view_->GetListCount(); ++i) {
      EXPECT_TRUE(view_->SetListPos(i));
      ids += view_->GetFld("AR_ID").AsString() + " ";
    }
    return ids;
  }

  std::string Buffer() {
    void* copy = nullptr;
    EXPECT_TRUE(desc_->GetRecordCopy(copy, "AR"));
    std::string bytes(static_cast<const char*>(copy), size_t(view_->GetRecordLength()));
    std::free(copy);
    return bytes;
  }

  DbDesc* desc_ = nullptr;
  std::unique_ptr<RdmTable> view_;
};

class EdgeValuesTest : public RealsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QedbServiceTest::SetUp());
    values_ = EdgeValues();
    std::string rows;
    for (size_t i = 0; i < values_.size(); ++i) {
      char row[200];
      std::snprintf(row, sizeof row,
                    "insert into ELSO.AR(AR_ID,AR_D,AR_F,AR_A) values(%d, %.17g, %.9g, %d);\n",
                    int(i + 1), values_[i].first, double(values_[i].second), int(i + 1));
      rows += row;
    }
    ASSERT_NO_FATAL_FAILURE(OpenReals(rows));
    ASSERT_NO_FATAL_FAILURE(Reload());
  }

  void Reload() { RealsTest::Reload(int(values_.size())); }

  std::vector<std::pair<double, float>> values_;
};

TEST_F(EdgeValuesTest, ARecordIsFoundByItsOwnText) {
  for (const char* field : {"AR_D", "AR_F"}) {
    const std::vector<std::string> texts = Texts(field);
    // The smallest normal double and the seven above it write as one text.
    if (std::string(field) == "AR_D") {
      ASSERT_EQ(texts[3], texts[10]);
      ASSERT_NE(texts[3], texts[11]);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string& text = texts[i];
      SCOPED_TRACE(std::string(field) + " row " + std::to_string(i + 1));
      int first = 0;
      std::string kept;
      for (size_t j = 0; j < texts.size(); ++j) {
        if (texts[j] == text && first == 0) first = int(j) + 1;
        if (texts[j] != text) kept += std::to_string(j + 1) + " ";
      }
      const std::string id = std::to_string(i + 1);
      ASSERT_TRUE(view_->SetListPos(int(i)));
      EXPECT_EQ(view_->IndexInList(field, text, 0), first - 1);
      EXPECT_EQ(view_->IndexInList({{"AR_ID", id}, {field, text}}, 0), int(i));
      EXPECT_EQ(view_->GetListPos(), int(i));
      EXPECT_EQ(view_->GetFld("AR_ID").AsString(), id);
      RdmFld f(*view_, field, false);
      EXPECT_TRUE(f == text);
      EXPECT_FALSE(f != text);
      EXPECT_TRUE(f == f.AsString());
      if (std::string(field) == "AR_D")
        EXPECT_TRUE(f == values_[i].first);
      else
        EXPECT_TRUE(f == values_[i].second);
      EXPECT_TRUE(view_->FindInList(field, text, 0));
      EXPECT_EQ(view_->GetListPos(), first - 1);
      EXPECT_TRUE(view_->FindInList({{field, text}, {"AR_ID", id}}, 0));
      EXPECT_EQ(view_->GetListPos(), int(i));
      EXPECT_EQ(view_->RemoveFirstFromList(field, text, 0), first - 1);
      ASSERT_NO_FATAL_FAILURE(Reload());
      view_->RemoveAllFromList(field, text, 0);
      EXPECT_EQ(Ids(), kept);
      ASSERT_NO_FATAL_FAILURE(Reload());
    }
  }
}

TEST_F(EdgeValuesTest, ACriterionIsCheckedBeforeTheBufferIsTouched) {
  struct Case {
    const char* field;
    const char* value;
    int code;
  } cases[] = {
      // A database address has no order to compare by.
      {"AR_A", "3", kErrBadFieldOperation},
      {"AR_A", "-1", kErrBadFieldOperation},
      {"AR_D", "1e309", kErrBadFieldValue},
      {"AR_NO", "1", kErrNoField},
  };
  const int count = view_->GetListCount();
  // The list as found; from its end; and an empty key list.
  struct Where {
    const char* name;
    int start;
    bool empty;
  } wheres[] = {{"list", 0, false}, {"end", count, false}, {"empty", 0, true}};
  for (const Where& w : wheres) {
    ASSERT_NO_FATAL_FAILURE(Reload());
    ASSERT_TRUE(view_->SetListPos(2));
    if (w.empty) view_->BeginKeyList();
    const std::string ids = Ids();
    if (!w.empty) {
      ASSERT_TRUE(view_->SetListPos(2));
    }
    const int pos = view_->GetListPos();
    const std::string buffer = Buffer();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.name) + " " + c.field + " " + c.value);
      const std::vector<std::function<void()>> uses = {
          [&] { view_->IndexInList(c.field, c.value, w.start); },
          [&] {
            view_->IndexInList({{"AR_ID", "3"}, {c.field, c.value}}, w.start);
          },
          [&] { view_->FindInList(c.field, c.value, w.start); },
          [&] {
            view_->FindInList({{"AR_ID", "3"}, {c.field, c.value}}, w.start);
          },
          [&] { view_->RemoveFirstFromList(c.field, c.value, w.start); },
          [&] { view_->RemoveAllFromList(c.field, c.value, w.start); },
      };
      for (size_t u = 0; u < uses.size(); ++u) {
        EXPECT_EQ(Raised(uses[u]).GetCode(), c.code) << u;
        EXPECT_EQ(view_->GetListPos(), pos) << u;
        EXPECT_EQ(Buffer(), buffer) << u;
      }
      EXPECT_EQ(Ids(), ids);
      if (!w.empty) {
        ASSERT_TRUE(view_->SetListPos(pos));
      }
    }
  }

  // The records are compared by the address field's text only after the
  // server has answered, so it is refused before its answer replaces the
  // buffer and the list.
  ASSERT_NO_FATAL_FAILURE(Reload());
  ASSERT_TRUE(view_->SetListPos(2));
  const std::string buffer = Buffer();
  EXPECT_EQ(Raised([&] { view_->FindNotEqual("AR_A", 0); }).GetCode(), kErrBadFieldOperation);
  EXPECT_EQ(Raised([&] { view_->AddFindNotEqual("AR_A"); }).GetCode(), kErrBadFieldOperation);
  EXPECT_EQ(view_->GetListPos(), 2);
  EXPECT_EQ(view_->GetListCount(), count);
  EXPECT_EQ(Buffer(), buffer);

  // A comparison with a value refuses the address field first too, whatever
  // the value.
  RdmFld address(*view_, "AR_A", false);
  EXPECT_EQ(Raised([&] { (void)(address == std::string("-1")); }).GetCode(), kErrBadFieldOperation);
  EXPECT_EQ(Raised([&] { (void)(address == -1); }).GetCode(), kErrBadFieldOperation);
  EXPECT_EQ(Raised([&] { (void)(address != 3.5); }).GetCode(), kErrBadFieldOperation);
  EXPECT_EQ(Buffer(), buffer);

  // Written by the unique key, the record saved after the refusal is the
  // one the list shows.
  view_->AddTableOption(0);
  EXPECT_EQ(Raised([&] { view_->IndexInList("AR_A", "3", 0); }).GetCode(), kErrBadFieldOperation);
  view_->GetFld("AR_A").SetLong(77);
  ASSERT_TRUE(view_->ModRec(true));
  ASSERT_NO_FATAL_FAILURE(Reload());
  ASSERT_TRUE(view_->FindInList("AR_ID", "3", 0));
  EXPECT_EQ(view_->GetFld("AR_A").AsString(), "77");
  ASSERT_TRUE(view_->SetListPos(0));
  EXPECT_EQ(view_->GetFld("AR_A").AsString(), "1");
}

// Reals set through the field setter from the texts programs write: the 17
// and 9 digits of qedb's load scripts for the edge values above, and the
// 16- and 17-digit texts of full-precision output, among them the double
// that the smallest normal double's own text reads back as.
struct SetTexts {
  std::string d;
  std::string f;
};

std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

template <class Real>
std::string Shortest(Real value) {
  char text[64];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

std::vector<SetTexts> SettingTexts() {
  std::vector<SetTexts> rows;
  for (const auto& v : EdgeValues())
    rows.push_back({Printed("%.17g", v.first), Printed("%.9g", double(v.second))});
  const char* longer[][2] = {
      {"3.141592653589793", "3.14159274"},
      {"0.30000000000000004", "0.100000001"},
      {"9007199254740993", "16777217"},
      {"0.33333333333333331", "0.333333343"},
      {"1e23", "1.40129846e-45"},
      {"123456789.12345679", "123456.789"},
      {"2.6789012345678901e+200", "3.40282347e+38"},
      {"4.9406564584124654e-324", "1.17549435e-38"},
      {"7", "7"},
      {"12345", "12345"},
  };
  for (const char* sign : {"", "-"}) {
    for (const auto& l : longer)
      rows.push_back({sign + std::string(l[0]), sign + std::string(l[1])});
    rows.push_back(
        {sign + Printed("%.17g", std::strtod(Printed("%.15g", DBL_MIN).c_str(), nullptr)),
         sign + std::string("1")});
  }
  return rows;
}

class SetTextsTest : public RealsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QedbServiceTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(OpenReals(""));
  }

  // Each row through the setters of a new record, in one transaction.
  void Insert(const std::vector<SetTexts>& rows) {
    ASSERT_TRUE(view_->BeginTransaction("SETTEXTS", true));
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_TRUE(view_->ClearRecord());
      view_->GetFld("AR_ID").SetLong(long(i + 1));
      view_->GetFld("AR_D").SetString(rows[i].d);
      view_->GetFld("AR_F").SetString(rows[i].f);
      view_->GetFld("AR_A").SetLong(long(i + 1));
      view_->NewRec();
    }
    view_->EndTransaction(true);
    ASSERT_NO_FATAL_FAILURE(Reload(int(rows.size())));
  }

  // A real field's value in a record of the list, widened to double.
  double Value(const std::string& field, int row) {
    EXPECT_TRUE(view_->SetListPos(row));
    void* copy = nullptr;
    EXPECT_TRUE(desc_->GetRecordCopy(copy, "AR"));
    char bytes[8] = {0};
    desc_->GetFieldRaw(copy, bytes, "AR", field);
    std::free(copy);
    return Widened(field, bytes);
  }

  // What the field's setter stores for a text, widened to double.
  double Stored(const std::string& field, const std::string& text) {
    const int id = desc_->GetFieldId("AR", field);
    char bytes[8] = {0};
    EXPECT_TRUE(desc_->StringToField(bytes, text, id)) << text;
    return Widened(field, bytes);
  }

 private:
  // The number in a real field's bytes, widened to double.
  static double Widened(const std::string& field, const char* bytes) {
    if (field == "AR_D") {
      double v;
      std::memcpy(&v, bytes, sizeof v);
      return v;
    }
    float f;
    std::memcpy(&f, bytes, sizeof f);
    return f;
  }
};

TEST_F(SetTextsTest, AValueIsFoundByTheTextThatSetItAndByItsOwnText) {
  const std::vector<SetTexts> rows = SettingTexts();
  ASSERT_NO_FATAL_FAILURE(Insert(rows));
  const int count = int(rows.size());
  for (const char* field : {"AR_D", "AR_F"}) {
    const bool isDouble = std::string(field) == "AR_D";
    std::vector<double> values;
    for (int j = 0; j < count; ++j) values.push_back(Value(field, j));
    const std::vector<std::string> own = Texts(field);
    // A record matches a text when its value is what the setter stores for
    // the text, or when its own text reads as the text does.
    const auto matches = [&](int j, const std::string& text) {
      const double stored = Stored(field, text);
      return std::memcmp(&values[size_t(j)], &stored, sizeof stored) == 0 ||
             Stored(field, own[size_t(j)]) == stored;
    };
    for (int i = 0; i < count; ++i) {
      const double v = values[size_t(i)];
      const std::string id = std::to_string(i + 1);
      const std::string set = isDouble ? rows[size_t(i)].d : rows[size_t(i)].f;
      const std::vector<std::string> texts = {
          set,
          isDouble ? Printed("%.17g", v) : Printed("%.9g", v),
          isDouble ? Shortest(v) : Shortest(float(v)),
          ScriptReal(v, !isDouble),
          own[size_t(i)],
      };
      for (const std::string& text : texts) {
        SCOPED_TRACE(std::string(field) + " row " + id + " by " + text);
        int first = -1;
        std::string kept;
        for (int j = 0; j < count; ++j) {
          if (!matches(j, text))
            kept += std::to_string(j + 1) + " ";
          else if (first == -1)
            first = j;
        }
        ASSERT_NE(first, -1);
        ASSERT_TRUE(view_->SetListPos(i));
        EXPECT_EQ(view_->IndexInList(field, text, 0), first);
        EXPECT_EQ(view_->IndexInList({{"AR_ID", id}, {field, text}}, 0), i);
        EXPECT_EQ(view_->GetListPos(), i);
        EXPECT_EQ(view_->GetFld("AR_ID").AsString(), id);
        RdmFld f(*view_, field, false);
        EXPECT_TRUE(f == text);
        EXPECT_FALSE(f != text);
        EXPECT_TRUE(f == text.c_str());
        EXPECT_FALSE(f != text.c_str());
        EXPECT_TRUE(view_->FindInList(field, text, 0));
        EXPECT_EQ(view_->GetListPos(), first);
        EXPECT_TRUE(view_->FindInList({{field, text}, {"AR_ID", id}}, 0));
        EXPECT_EQ(view_->GetListPos(), i);
        EXPECT_EQ(view_->RemoveFirstFromList(field, text, 0), first);
        ASSERT_NO_FATAL_FAILURE(Reload(count));
        view_->RemoveAllFromList(field, text, 0);
        EXPECT_EQ(Ids(), kept);
        ASSERT_NO_FATAL_FAILURE(Reload(count));
        // The records that differ from the buffer's value are the ones that
        // a search for its own text leaves.
        if (text == own[size_t(i)]) {
          ASSERT_TRUE(view_->SetListPos(i));
          ASSERT_TRUE(view_->FindNotEqual(field, 5));
          EXPECT_EQ(Ids(), kept);
          ASSERT_NO_FATAL_FAILURE(Reload(count));
        }
      }

      // A value of each type takes the text its setter gives it.
      SCOPED_TRACE(std::string(field) + " row " + id);
      ASSERT_TRUE(view_->SetListPos(i));
      RdmFld f(*view_, field, false);
      if (isDouble) {
        EXPECT_TRUE(f == v);
        EXPECT_FALSE(f != v);
      } else {
        EXPECT_TRUE(f == float(v));
        EXPECT_FALSE(f != float(v));
      }
      // A whole number's digits, 9007199254740993 among them.
      if (set.find_first_not_of("-0123456789") == std::string::npos) {
        EXPECT_TRUE(f == std::stol(set));
        EXPECT_FALSE(f != std::stol(set));
      }
      if (v == std::trunc(v) && std::fabs(v) < 1e18) {
        EXPECT_TRUE(f == long(v));
        EXPECT_FALSE(f != long(v));
        if (std::fabs(v) <= INT32_MAX) {
          EXPECT_TRUE(f == int(v));
          EXPECT_FALSE(f != int(v));
        }
        if (std::fabs(v) <= INT16_MAX) {
          EXPECT_TRUE(f == short(v));
          EXPECT_FALSE(f != short(v));
        }
        if (v >= 0 && v <= 9) {
          EXPECT_TRUE(f == char('0' + int(v)));
          EXPECT_FALSE(f != char('0' + int(v)));
        }
      }
    }
  }
}

TEST_F(SetTextsTest, RandomRealsAreFoundByTheirShortestTexts) {
  // Normal doubles and finite floats of every magnitude, by their bits.
  std::mt19937_64 random(33);
  const auto draw = [&](int exponentBits, int fractionBits) {
    const uint64_t bits = random();
    const uint64_t exponent = (bits >> fractionBits) & ((uint64_t(1) << exponentBits) - 1);
    return exponent != 0 && exponent != (uint64_t(1) << exponentBits) - 1 ? bits : uint64_t(0);
  };
  const int count = 3000;
  std::vector<SetTexts> rows;
  while (int(rows.size()) < count) {
    const uint64_t d = draw(11, 52);
    const uint64_t f = draw(8, 23) & 0xFFFFFFFFu;
    if (d == 0 || f == 0) continue;
    double dv;
    float fv;
    std::memcpy(&dv, &d, sizeof dv);
    const uint32_t f32 = uint32_t(f);
    std::memcpy(&fv, &f32, sizeof fv);
    rows.push_back({Shortest(dv), Shortest(fv)});
  }
  ASSERT_NO_FATAL_FAILURE(Insert(rows));
  for (const char* field : {"AR_D", "AR_F"}) {
    int bySet = 0, byOwn = 0, fromStart = 0, compared = 0;
    for (int i = 0; i < count; ++i) {
      const std::string id = std::to_string(i + 1);
      const std::string set = std::string(field) == "AR_D" ? rows[size_t(i)].d : rows[size_t(i)].f;
      ASSERT_TRUE(view_->SetListPos(i));
      RdmFld f(*view_, field, false);
      const std::string own = f.AsString();
      if (f == set && !(f != set)) ++compared;
      if (view_->IndexInList(field, set, i) == i &&
          view_->IndexInList({{"AR_ID", id}, {field, set}}, 0) == i)
        ++bySet;
      if (view_->IndexInList(field, own, i) == i &&
          view_->IndexInList({{"AR_ID", id}, {field, own}}, 0) == i)
        ++byOwn;
      // A search of the whole list, for some of them.
      if (i % 100 == 0 && view_->IndexInList(field, set, 0) == i &&
          view_->IndexInList(field, own, 0) == i)
        ++fromStart;
    }
    EXPECT_EQ(bySet, count) << field;
    EXPECT_EQ(byOwn, count) << field;
    EXPECT_EQ(compared, count) << field;
    EXPECT_EQ(fromStart, count / 100) << field;
  }
}

}  // namespace
