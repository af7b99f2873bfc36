// The insert-script export against the real client library: a script
// exported from a service made with the qedb command loads with qedb into a
// fresh service of the same schema and gives the same rows.
#include "QesCliStl/RdmTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QesCliStl/RdmBlob.h"
#include "tests/QesCliStl/Raised.h"
#include "tests/QesCliStl/qedb/QedbService.h"

namespace {

// The first table has one column of each scalar type that the rows below cover. The second table's
// long column is declared sql(4, 0, 0), and the blob tests write their texts through it.
const char kSchema[] =
    "database KIND id 3 version 1.0.0.0\n"
    "  table MINDEN\n"
    "    M_ID     long unique\n"
    "    M_SZOVEG char(40)\n"
    "    M_TELE   char(4) full\n"
    "    M_BETU   char(1)\n"
    "    M_BAJT   uchar(1)\n"
    "    M_S      short\n"
    "    M_US     ushort\n"
    "    M_I      int\n"
    "    M_L      long\n"
    "    M_UL     ulong\n"
    "    M_F      float\n"
    "    M_D      double\n"
    "    M_ADDR   dbaddr\n"
    "  table JEGYZET\n"
    "    J_ID   long unique\n"
    "    J_MEGJ long sql(4, 0, 0)\n";

// Every type at its edges, and texts that look like script syntax. The
// accented letters are code page 1250, as the service keeps them.
const char kRows[] =
    "insert into "
    "KIND.MINDEN(M_ID,M_SZOVEG,M_TELE,M_BETU,M_BAJT,M_S,M_US,M_I,M_L,M_UL,M_F,M_D,M_ADDR)\n"
    " values(1, 'it''s 0); insert -- x', 'ABCD', 41, 00, -32768, 65535, -2147483648, 2147483647,"
    " 4294967295, 0.1, 0.30000000000000004, 4294967295);\n"
    "insert into "
    "KIND.MINDEN(M_ID,M_SZOVEG,M_TELE,M_BETU,M_BAJT,M_S,M_US,M_I,M_L,M_UL,M_F,M_D,M_ADDR)\n"
    " values(2, '', '', 00, FF, 32767, 0, 2147483647, -2147483648, 0, 1.17549435e-38,"
    " 2.2250738585072014e-308, 0);\n"
    "insert into "
    "KIND.MINDEN(M_ID,M_SZOVEG,M_TELE,M_BETU,M_BAJT,M_S,M_US,M_I,M_L,M_UL,M_F,M_D,M_ADDR)\n"
    " values(3, '\xE1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p, ;', 'a''b', 27, 80, -1, 1, -1, "
    "0, 1,"
    " -3.40282347e38, -1.7976931348623157e308, 1);\n"
    "insert into "
    "KIND.MINDEN(M_ID,M_SZOVEG,M_TELE,M_BETU,M_BAJT,M_S,M_US,M_I,M_L,M_UL,M_F,M_D,M_ADDR)\n"
    " values(4, 'x', 'y', 30, 01, 0, 0, 0, 0, 0, 1.4e-45, 1e-300, 0);\n"
    "commit;\n";

// A blob text that would end its statement and add a row of its own if it
// were written bare.
const char kTrickyBlob[] = "0);\ninsert into KIND.JEGYZET(J_ID,J_MEGJ) values(99, 0);\n'--";

// Each test starts from a SOURCE service that the qedb command made and filled with the rows
// above. It then checks a script exported from that service, either as text or by loading it into
// a COPY service with the same schema.
class InsertScriptTest : public QedbServiceTest {
 protected:
  void SetUp() override {
    // The order matters: the schema file must exist before MakeService reads it, and rows can only
    // load into a service that has been made. ASSERT_NO_FATAL_FAILURE ends SetUp at the first
    // failing step, so later steps never run against a missing service.
    ASSERT_NO_FATAL_FAILURE(QedbServiceTest::SetUp());
    Write("kind.ddl", kSchema);
    ASSERT_NO_FATAL_FAILURE(MakeService("SOURCE"));
    ASSERT_NO_FATAL_FAILURE(Load("SOURCE", kRows));
  }

  void MakeService(const std::string& name) { QedbServiceTest::MakeService(name, "kind.ddl"); }
  std::string Dump(const std::string& service, const std::string& table) {
    return QedbServiceTest::Dump(service, "KIND." + table);
  }
  DbDesc& Open(const std::string& service) { return QedbServiceTest::Open(service, "KIND"); }

  // Writes the whole table through a fresh view to dir_/<table>.export.sql and returns that path.
  // The file is closed before returning, so Read and the qedb load see every byte.
  std::string Export(DbDesc& desc, const std::string& table) {
    const std::string path = dir_ + "/" + table + ".export.sql";
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    RdmTable view(&desc, table);
    view.WriteInsertScript(file, true);
    std::fclose(file);
    return path;
  }
};

TEST_F(InsertScriptTest, EveryTypeComesBackFromTheScript) {
  const std::string script = Export(Open("SOURCE"), "MINDEN");
  const std::string text = Read(script);
  // The reals with every digit they need and never in exponent form.
  EXPECT_NE(text.find(", 0.30000000000000004, "), std::string::npos) << text;
  // This is 2.2250738585072014e-308 written in place. 10^-308 has 307 zeros after the point before
  // its first digit, so the text is "0." then 307 zeros then 22250738585072014.
  EXPECT_NE(text.find(", 0." + std::string(307, '0') + "22250738585072014, "), std::string::npos)
      << text;
  // No exponent of either sign may appear anywhere, so 1e-300 and 1.4e-45 in row 4 must also come
  // out in positional form.
  EXPECT_EQ(text.find("e-"), std::string::npos) << text;
  EXPECT_EQ(text.find("e+"), std::string::npos) << text;

  MakeService("COPY");
  ASSERT_EQ(0, RunQedb({"load", Service("COPY"), script})) << text;
  // The dumps are compared whole, so every column of every row must load back unchanged, including
  // the extreme integers and the one-byte columns written as hex.
  EXPECT_EQ(Dump("COPY", "MINDEN"), Dump("SOURCE", "MINDEN"));
}

TEST_F(InsertScriptTest, BlobTextsAreQuotedAndAMissingBlobIsAnEmptyText) {
  {
    // The view lives in its own scope, so the rows are written and the view is gone before the
    // export opens its own view.
    DbDesc& kind = Open("SOURCE");
    RdmTable notes(&kind, "JEGYZET");
    const char* texts[] = {kTrickyBlob, nullptr, "it's"};
    for (int i = 0; i < 3; ++i) {
      notes.ClearRecord();
      notes.GetFld("J_ID").SetLong(i + 1);
      // -1 goes into the blob column before any text is set. For the nullptr entry it is the only
      // value, and that row exports as the empty text ''.
      notes.GetFld("J_MEGJ").SetLong(-1);
      if (texts[i] != nullptr) notes.GetFld("J_MEGJ").SetString(texts[i]);
      notes.NewRec();
    }
  }
  const std::string script = Export(map_->Get("KIND"), "JEGYZET");
  // Each ' inside a text is doubled and the newlines stay inside the quotes. The tricky text
  // therefore stays one value, and no row 99 is created on load.
  EXPECT_EQ(Read(script),
            "insert into KIND.JEGYZET(J_ID,J_MEGJ)\n\tvalues(1, '0);\ninsert into "
            "KIND.JEGYZET(J_ID,J_MEGJ) "
            "values(99, 0);\n''--');\n"
            "insert into KIND.JEGYZET(J_ID,J_MEGJ)\n\tvalues(2, '');\n"
            "insert into KIND.JEGYZET(J_ID,J_MEGJ)\n\tvalues(3, 'it''s');\n"
            "commit;\n");

  MakeService("COPY");
  ASSERT_EQ(0, RunQedb({"load", Service("COPY"), script}));
  RdmTable copy(&Open("COPY"), "JEGYZET");
  // Reading the copy back shows the loader saw exactly three rows with the original texts, with
  // the missing blob as an empty text.
  ASSERT_TRUE(copy.FindList("", 5));
  std::vector<std::string> texts;
  while (copy.NextInList())
    texts.push_back(copy.GetFld("J_ID").AsString() + ":" + copy.GetFld("J_MEGJ").AsString());
  EXPECT_EQ(texts, std::vector<std::string>({std::string("1:") + kTrickyBlob, "2:", "3:it's"}));
}

// A blob text is read up to its first NUL, and a NaN is no number of the
// script: a record holding either is refused whole, and the records before
// it stay written.
TEST_F(InsertScriptTest, AValueThatWouldLoadBackDifferentRefusesItsRecord) {
  DbDesc& kind = Open("SOURCE");
  RdmTable notes(&kind, "JEGYZET");
  // The sizes count a trailing NUL. "ok" is 3 bytes ending in NUL, so cutting it at its first NUL
  // loses nothing. Cutting "x\0y" there gives "x" and cutting "\0z" gives an empty text, so both
  // would load back different.
  const std::string blobs[] = {std::string("ok", 3), std::string("x\0y", 4), std::string("\0z", 3)};
  for (int i = 0; i < 2; ++i) {
    notes.ClearRecord();
    notes.GetFld("J_ID").SetLong(i + 1);
    notes.GetFld("J_MEGJ").SetLong(-1);
    RdmBlobFld(&notes, "J_MEGJ").Write(blobs[i].data(), int(blobs[i].size()));
    notes.NewRec();
  }
  const std::string first = "insert into KIND.JEGYZET(J_ID,J_MEGJ)\n\tvalues(1, 'ok');\n";
  const std::string path = dir_ + "/refused.sql";
  // Record 2 takes each bad blob in turn. Each export raises kErrBadFieldValue naming the table
  // and the column, and leaves only the first record's statement in the file.
  for (int bad = 1; bad <= 2; ++bad) {
    SCOPED_TRACE(bad);
    notes.GetFld("J_ID").SetLong(2);
    // FindRec makes record 2 current, so ModRec rewrites that record and no other.
    ASSERT_TRUE(notes.FindRec("J_ID", 0));
    RdmBlobFld(&notes, "J_MEGJ").Write(blobs[bad].data(), int(blobs[bad].size()));
    ASSERT_TRUE(notes.ModRec(true));
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    DbDescError e = Raised([&] { notes.WriteInsertScript(file, true); });
    std::fclose(file);
    EXPECT_EQ(e.GetCode(), kErrBadFieldValue);
    EXPECT_EQ(e.GetArgs().At(0), "JEGYZET");
    EXPECT_EQ(e.GetArgs().At(1), "J_MEGJ");
    EXPECT_EQ(Read(path), first);
  }

  RdmTable all(&kind, "MINDEN");
  ASSERT_TRUE(all.FindList("", 0));
  const double nan = std::nan("");
  void* image = nullptr;
  // The NaN skips the field setters: it goes into a raw copy of the record image, which SetRecord
  // writes back before the copy is freed.
  ASSERT_TRUE(kind.GetRecordCopy(image, "MINDEN"));
  kind.SetFieldRaw(image, &nan, "MINDEN", "M_D");
  kind.SetRecord(image, "MINDEN");
  std::free(image);
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  DbDescError e = Raised([&] { all.WriteInsert(file); });
  std::fclose(file);
  EXPECT_EQ(e.GetCode(), kErrBadFieldValue);
  EXPECT_EQ(e.GetArgs().At(1), "M_D");
  // WriteInsert writes a single record, and a refused record leaves nothing in the file, not even
  // the start of its statement.
  EXPECT_EQ(Read(path), "");
}

}  // namespace
