/*
 * Tests a Windows-style registry API that keeps its keys in a text file in the .reg export format,
 * named by the QE_REGISTRY environment variable. Each test points that variable at a file in a
 * fresh temporary directory, drives the Reg* calls, and then checks the returned codes, the file's
 * exact bytes, or the entries left in the directory. The tests cover parsing (encodings,
 * continuations, comments, depth), the written format, access masks, all-or-nothing writes,
 * re-reading once per file version, and concurrent writers in forked processes. They also cover
 * writers stopped by signals or traced at their lock, cleanup of leftover temporaries, and writes
 * through symbolic and hard links.
 */
#include "Platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Platform/last_error.h"
#include "tests/Platform/HeldRegistryWriter.h"
#include "tests/Platform/TempDir.h"
#include "tests/Platform/TracedChild.h"

namespace {

// Every test starts with QE_REGISTRY naming registry.reg in its own empty temporary directory, so
// the registry file is absent until a call writes it.
class RegistryTest : public ::testing::Test {
 protected:
  // setenv with overwrite 1 replaces any value a previous test left; tests that repoint
  // QE_REGISTRY mid-test rely on TearDown to unset it afterwards.
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    dir_ = tmp_.Path();
    path_ = dir_ + "/registry.reg";
    setenv("QE_REGISTRY", path_.c_str(), 1);
  }
  void TearDown() override { unsetenv("QE_REGISTRY"); }

  // Plants exact file content, including CRLF line ends and bytes that are not UTF-8; binary mode
  // and truncation keep the bytes exactly as given.
  void WriteFile(const std::string& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // Returns the whole file as raw bytes; when the file is missing the stream yields nothing and
  // the result is an empty string.
  std::string ReadFile() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // EXPECT rather than ASSERT, so a failed create is recorded and the test goes on with k as the
  // call left it.
  HKEY Create(const char* sub) {
    HKEY k = nullptr;
    DWORD disp = 0;
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp),
        0);
    return k;
  }
  // The value's type and byte image, or the error code as text.
  std::string Query(HKEY k, const char* name, DWORD* type = nullptr) {
    // With 260 bytes, a larger value would come back as an error string rather than data; every
    // value the tests query fits.
    BYTE buf[260];
    DWORD size = sizeof buf;
    LSTATUS r = RegQueryValueExA(k, name, nullptr, type, buf, &size);
    if (r != 0) return "error " + std::to_string(r);
    // size is set to the stored length, so strings come back with the NUL they were stored with:
    // "demo" set with length 5 reads as 5 bytes.
    return std::string(reinterpret_cast<char*>(buf), size);
  }

  // Owns the test's directory for the fixture's lifetime; dir_ and path_ are filled from it in
  // SetUp.
  TempDir tmp_;
  std::string dir_;
  std::string path_;
};

// An absent file reads as an empty registry: open fails with not found, sets the last error as
// well, and leaves the handle null. The first create then makes the file.
TEST_F(RegistryTest, MissingFileIsAnEmptyRegistryAndTheFirstWriteCreatesIt) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients", 0, KEY_READ, &k),
            LSTATUS(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(k, nullptr);

  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients\\DEMO", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &k, &disp),
            0);
  EXPECT_EQ(disp, DWORD(REG_CREATED_NEW_KEY));
  const char server[] = "demo";
  DWORD timeout = 45;
  // Length 5 stores "demo" with its terminating NUL; the DWORD 45 is written as dword:0000002d,
  // eight hex digits of 0x2d.
  EXPECT_EQ(RegSetValueExA(k, "server", 0, REG_SZ, reinterpret_cast<const BYTE*>(server), 5), 0);
  EXPECT_EQ(RegSetValueExA(k, "timeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&timeout), 4),
            0);
  EXPECT_EQ(RegCloseKey(k), 0);

  // The parents are implied by the key's line.
  EXPECT_EQ(ReadFile(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\software\\qedbclients\\DEMO]\n"
            "\"server\"=\"demo\"\n"
            "\"timeout\"=dword:0000002d\n\n");

  // Key names match case-insensitively, so this differently spelled path reopens DEMO and reports
  // an existing key.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QEDBCLIENTS\\demo", 0, nullptr, 0,
                            KEY_READ, nullptr, &k, &disp),
            0);
  EXPECT_EQ(disp, DWORD(REG_OPENED_EXISTING_KEY));
  DWORD type = 0;
  // Value names match case-insensitively too; an absent value gives "error 2", the not-found code.
  EXPECT_EQ(Query(k, "SERVER", &type), std::string("demo\0", 5));
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(Query(k, "Timeout", &type), std::string("\x2d\0\0\0", 4));
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(Query(k, "absent"), "error 2");
  EXPECT_EQ(RegCloseKey(k), 0);
}

TEST_F(RegistryTest, ReadsWindowsExportsWithContinuationsAndImpliedParents) {
  // CP1250 text with CRLF line ends, as an older editor wrote it.
  WriteFile(
      "REGEDIT4\r\n\r\n"
      "; exported connections\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\QeDbClients\\Second]\r\n"
      "@=\"default\"\r\n"
      "\"blob\"=hex:01,02,\\\r\n"
      "  03,ff\r\n"
      "\"path\"=\"C:\\\\qe \\\"x\\\"\"\r\n"
      "\"expand\"=hex(2):41,00\r\n"
      "\"n\xe9v\"=\"\xe1rv\xedz\"\r\n"
      "[HKLM\\Software\\QeDbClients\\First]\r\n"
      "\"gone\"=\"x\"\r\n"
      "\"gone\"=-\r\n"
      "[-HKEY_LOCAL_MACHINE\\Software\\Dropped]\r\n");
  // The file spells the key "Second"; the lowercase lookup still finds it.
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients\\second", 0, KEY_READ, &k), 0);
  DWORD type = 0;
  // A null value name reads the default value, which the file writes as @.
  EXPECT_EQ(Query(k, nullptr), std::string("default\0", 8));
  // The hex list continues past the trailing backslash, and the next line's leading spaces are
  // dropped, giving four bytes.
  EXPECT_EQ(Query(k, "blob", &type), "\x01\x02\x03\xff");
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(Query(k, "path"), std::string("C:\\qe \"x\"\0", 10));
  // hex(2) is stored as the raw bytes listed, with type REG_EXPAND_SZ.
  EXPECT_EQ(Query(k, "expand", &type), std::string("A\0", 2));
  EXPECT_EQ(type, DWORD(REG_EXPAND_SZ));
  // The code-page name and data in the file match the program's own narrow literals; the count 6
  // covers the text and its NUL.
  EXPECT_EQ(Query(k, "n\u00e9v"), std::string("\u00e1rv\u00edz\0", 6));
  RegCloseKey(k);

  // software\qedbclients has no line of its own but exists as the parent implied by its children's
  // lines; they enumerate in file order, so Second precedes First.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients", 0, KEY_READ, &k), 0);
  char name[64];
  const char* expected[] = {"Second", "First"};
  for (DWORD i = 0; i < 2; ++i) {
    DWORD size = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(k, i, name, &size, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(name, expected[i]);
    // On success, size is reset to the name's length without its NUL.
    EXPECT_EQ(size, strlen(expected[i]));
  }
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(k, 2, name, &size, nullptr, nullptr, nullptr, nullptr),
            LSTATUS(ERROR_NO_MORE_ITEMS));
  size = 6;  // "Second" needs 7 with its NUL
  // A buffer one byte short of the name plus NUL fails with ERROR_MORE_DATA rather than
  // truncating.
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            LSTATUS(ERROR_MORE_DATA));
  RegCloseKey(k);

  HKEY first = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients\\first", 0, KEY_READ, &first),
            0);
  // The later "gone"=- line removes the value set one line earlier in the same key.
  EXPECT_EQ(Query(first, "gone"), "error 2");
  RegCloseKey(first);

  // A rewrite keeps the file's header and code page.
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients\\second", 0, KEY_ALL_ACCESS, &k), 0);
  // Any change rewrites the whole file, so the checks below show what the writer makes of the text
  // it read.
  EXPECT_EQ(RegSetValueExA(k, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), 0);
  RegCloseKey(k);
  std::string file = ReadFile();
  // The REGEDIT4 header survives the rewrite, but the line ends are now LF.
  EXPECT_EQ(file.compare(0, 9, "REGEDIT4\n"), 0);
  // The code-page bytes are written back unchanged, and the continued hex list is joined onto one
  // line.
  EXPECT_NE(file.find("\"n\xe9v\"=\"\xe1rv\xedz\""), std::string::npos);
  EXPECT_NE(file.find("\"blob\"=hex:01,02,03,ff"), std::string::npos);
  EXPECT_NE(file.find("\"path\"=\"C:\\\\qe \\\"x\\\"\""), std::string::npos);
}

TEST_F(RegistryTest, ReadsUtf16AndUtf8Files) {
  std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\software\\qedbclients\\DEMO]\r\n"
      "\"service\"=\"\xc3\xa1rv\xc3\xadz\"\r\n";  // UTF-8 "árvíz"
  // Builds the same text as UTF-16LE behind the FF FE mark. The loop decodes only two-byte UTF-8
  // sequences (lead byte 0xC0 or above), which is all this text holds, and writes each code point
  // low byte first.
  std::string utf16 = "\xff\xfe";
  for (size_t i = 0; i < text.size();) {
    unsigned c = static_cast<unsigned char>(text[i]);
    unsigned cp = c;
    if (c >= 0xC0) {
      cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      i += 2;
    } else {
      ++i;
    }
    utf16 += char(cp & 0xFF);
    utf16 += char(cp >> 8);
  }
  // The same registry as UTF-16LE, as UTF-8 without a mark, and as UTF-8 behind the EF BB BF mark;
  // each must yield the same value.
  for (const std::string& bytes : {utf16, text, "\xef\xbb\xbf" + text}) {
    WriteFile(bytes);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients\\DEMO", 0, KEY_READ, &k), 0);
    EXPECT_EQ(Query(k, "service"), std::string("\u00e1rv\u00edz\0", 6));
    RegCloseKey(k);
  }
}

// A missing file is created, but a missing parent directory is not: the create fails with
// ERROR_PATH_NOT_FOUND and returns no handle.
TEST_F(RegistryTest, AMissingDirectoryIsAMissingPath) {
  setenv("QE_REGISTRY", (dir_ + "/none/registry.reg").c_str(), 1);
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &k, nullptr),
            LSTATUS(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(k, nullptr);
}

// With a null buffer, size reports the 7 bytes "abcdef" needs with its NUL. A 3-byte buffer fails
// with ERROR_MORE_DATA and still reports 7.
TEST_F(RegistryTest, QuerySizesFollowWindows) {
  HKEY k = Create("software\\x");
  EXPECT_EQ(RegSetValueExA(k, "s", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcdef"), 7), 0);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(k, "s", nullptr, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 7u);
  BYTE small[3];
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(k, "s", nullptr, nullptr, small, &size), LSTATUS(ERROR_MORE_DATA));
  EXPECT_EQ(size, 7u);
  RegCloseKey(k);
}

// REG_SZ images that are not one NUL-ended line: no NUL, embedded NULs, a line break, and empty.
// They are written as hex(1), so the bytes and the type come back exactly.
TEST_F(RegistryTest, ImagesThatAreNotPlainStringsSurviveAsHex) {
  HKEY k = Create("software\\x");
  const std::string odd[] = {std::string("ab", 2), std::string("a\0b\0", 4),
                             std::string("two\nlines\0", 10), std::string()};
  for (size_t i = 0; i < 4; ++i) {
    std::string name = "v" + std::to_string(i);
    EXPECT_EQ(RegSetValueExA(k, name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(odd[i].data()), DWORD(odd[i].size())),
              0);
  }
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\x", 0, KEY_READ, &k), 0);
  for (size_t i = 0; i < 4; ++i) {
    DWORD type = 0;
    EXPECT_EQ(Query(k, ("v" + std::to_string(i)).c_str(), &type), odd[i]) << i;
    EXPECT_EQ(type, DWORD(REG_SZ));
  }
  RegCloseKey(k);
  EXPECT_NE(ReadFile().find("\"v0\"=hex(1):61,62"), std::string::npos);
}

// A line break in a key or value name is refused, so no name can add a line that the parser would
// read as a new key; the check at the end shows key y never appeared.
TEST_F(RegistryTest, LineBreaksInNamesAreRefused) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\a\nb", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            LSTATUS(ERROR_INVALID_PARAMETER));
  k = Create("software\\x");
  EXPECT_EQ(RegSetValueExA(k, "a\r\n[HKEY_LOCAL_MACHINE\\y]", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>("1"), 2),
            LSTATUS(ERROR_INVALID_PARAMETER));
  RegCloseKey(k);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "y", 0, KEY_READ, &k), LSTATUS(ERROR_FILE_NOT_FOUND));
}

// Deleting an absent key fails before anything is written: a missing file is not created, and an
// existing one keeps its bytes.
TEST_F(RegistryTest, AFailedWriteLeavesAMissingFileMissing) {
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\nosuch"), LSTATUS(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(TempDir::Exists(path_));
  RegCloseKey(Create("software\\x"));
  ASSERT_TRUE(TempDir::Exists(path_));
  const std::string before = ReadFile();
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\nosuch"), LSTATUS(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(ReadFile(), before);
}

// RegSetKeyValuesA takes an array and a count; the third entry's line break makes the whole call
// fail.
TEST_F(RegistryTest, SeveralValuesGoInOneWriteOrNotAtAll) {
  const DWORD timeout = 30;
  RegValueSet values[] = {
      {"server", REG_SZ, reinterpret_cast<const BYTE*>("srv"), 4},
      {"timeout", REG_DWORD, reinterpret_cast<const BYTE*>(&timeout), 4},
      {"bad\nname", REG_SZ, reinterpret_cast<const BYTE*>("x"), 2},
  };
  // One bad value and nothing is written: the missing file stays missing.
  EXPECT_EQ(RegSetKeyValuesA(HKEY_LOCAL_MACHINE, "software\\qedbclients\\DEMO", values, 3),
            LSTATUS(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(TempDir::Exists(path_));
  // A count of 2 leaves the bad third entry out, and both values land in one rewrite.
  ASSERT_EQ(RegSetKeyValuesA(HKEY_LOCAL_MACHINE, "software\\qedbclients\\DEMO", values, 2), 0);
  EXPECT_EQ(ReadFile(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\software\\qedbclients\\DEMO]\n"
            "\"server\"=\"srv\"\n"
            "\"timeout\"=dword:0000001e\n\n");
  // Set again, a value keeps the spelling of its name; without a subkey
  // the handle must allow setting values.
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients\\demo", 0, KEY_READ, &k), 0);
  values[0].name = "SERVER";
  // A null subkey sets values on k itself, which needs write access; this handle was opened with
  // KEY_READ.
  EXPECT_EQ(RegSetKeyValuesA(k, nullptr, values, 1), LSTATUS(ERROR_ACCESS_DENIED));
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients\\demo", 0, KEY_WRITE, &k), 0);
  values[0].data = reinterpret_cast<const BYTE*>("two");
  // An empty subkey acts like null. "SERVER" replaces the existing "server", and the check below
  // finds the old lowercase spelling.
  EXPECT_EQ(RegSetKeyValuesA(k, "", values, 1), 0);
  RegCloseKey(k);
  EXPECT_NE(ReadFile().find("\"server\"=\"two\""), std::string::npos);
}

// KEY_READ cannot set a value and KEY_WRITE cannot query one; the query's "error 5" is the
// access-denied code.
TEST_F(RegistryTest, AccessMaskIsChecked) {
  RegCloseKey(Create("software\\x"));
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\x", 0, KEY_READ, &k), 0);
  EXPECT_EQ(RegSetValueExA(k, "a", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2),
            LSTATUS(ERROR_ACCESS_DENIED));
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\x", 0, KEY_WRITE, &k), 0);
  EXPECT_EQ(Query(k, "a"), "error 5");
  RegCloseKey(k);
}

// The parent is opened with KEY_READ, yet deleting B succeeds. So A's denial comes from A still
// having the subkey inner, not from the mask.
TEST_F(RegistryTest, DeletingKeys) {
  RegCloseKey(Create("software\\qedbclients\\A\\inner"));
  HKEY b = Create("software\\qedbclients\\B");
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\qedbclients", 0, KEY_READ, &parent), 0);
  EXPECT_EQ(RegDeleteKeyA(parent, "a"), LSTATUS(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegDeleteKeyA(parent, "nosuch"), LSTATUS(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegDeleteKeyA(parent, ""), LSTATUS(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegDeleteKeyA(parent, "b"), 0);
  // A handle to a key deleted under it reports ERROR_KEY_DELETED for reads and writes alike.
  EXPECT_EQ(Query(b, "x"), "error " + std::to_string(ERROR_KEY_DELETED));
  EXPECT_EQ(RegSetValueExA(b, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2),
            LSTATUS(ERROR_KEY_DELETED));
  EXPECT_EQ(RegDeleteKeyA(parent, "A\\inner"), 0);
  EXPECT_EQ(RegDeleteKeyA(parent, "A"), 0);
  char name[16];
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(parent, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            LSTATUS(ERROR_NO_MORE_ITEMS));
  RegCloseKey(parent);
  // The first close of b succeeds and a second close is an invalid handle; closing the predefined
  // root is accepted.
  EXPECT_EQ(RegCloseKey(b), 0);
  EXPECT_EQ(RegCloseKey(b), LSTATUS(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), 0);
}

TEST_F(RegistryTest, UnreadableFileIsNeverRewritten) {
  // Files that fail to parse: no header, a value before any key, an unknown root, a dword of nine
  // digits, hex bytes of one digit, and an unclosed string.
  const char* bad[] = {
      "not a registry\n",
      "REGEDIT4\n\"orphan\"=\"value\"\n",
      "REGEDIT4\n[HKEY_NOWHERE\\x]\n",
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=dword:123456789\n",
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=hex:1,2\n",
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=\"open\n",
  };
  for (const char* text : bad) {
    WriteFile(text);
    HKEY k = nullptr;
    // Both reading and writing report ERROR_BADDB, and the file keeps its exact bytes.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "x", 0, KEY_READ, &k), LSTATUS(ERROR_BADDB))
        << text;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "y", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              LSTATUS(ERROR_BADDB));
    EXPECT_EQ(ReadFile(), text);
  }
}

// 512 levels is the deepest key allowed: a file with one opens, and creating one level deeper
// fails with ERROR_INVALID_PARAMETER and returns no handle.
TEST_F(RegistryTest, KeysLieAtMost512LevelsDeep) {
  std::string deepest;
  for (int i = 0; i < 512; ++i) deepest += "\\k";
  WriteFile("REGEDIT4\n[HKEY_LOCAL_MACHINE" + deepest + "]\n");
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, deepest.c_str(), 0, KEY_READ, &k), 0);
  RegCloseKey(k);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (deepest + "\\k").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            LSTATUS(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(k, nullptr);
  // Deeper in the file, or far deeper, the file cannot be parsed.
  for (int levels : {513, 100000}) {
    std::string path;
    for (int i = 0; i < levels; ++i) path += "\\k";
    const std::string text = "REGEDIT4\n[HKEY_LOCAL_MACHINE" + path + "]\n";
    WriteFile(text);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "k", 0, KEY_READ, &k), LSTATUS(ERROR_BADDB));
    EXPECT_EQ(ReadFile(), text);
  }
}

TEST_F(RegistryTest, RewriteKeepsTheFileMode) {
  RegCloseKey(Create("software\\x"));
  // The mode is changed from whatever the first write produced to 0640; the value set below
  // rewrites the file, and the mode must survive.
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  HKEY k = Create("software\\x");
  EXPECT_EQ(RegSetValueExA(k, "a", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), 0);
  RegCloseKey(k);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// RegistryParseCount counts parses of the file. Repeated queries and a fresh open of an unchanged
// file must not raise it.
TEST_F(RegistryTest, EachVersionOfTheFileIsParsedOnce) {
  HKEY k = Create("software\\x");
  ASSERT_EQ(RegSetValueExA(k, "a", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), 0);
  EXPECT_EQ(Query(k, "a"), std::string("1", 2));
  const uint64_t parsed = RegistryParseCount();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Query(k, "a"), std::string("1", 2));
  HKEY again = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\x", 0, KEY_READ, &again), 0);
  RegCloseKey(again);
  EXPECT_EQ(RegistryParseCount(), parsed);

  // Another process's write is seen, and parsed once.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HKEY c = nullptr;
    bool ok = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\x", 0, KEY_ALL_ACCESS, &c) == 0 &&
              RegSetValueExA(c, "a", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 2) == 0;
    // _exit ends the child without running the test framework's exit handlers or the parent's
    // destructors in the child's copy.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Query(k, "a"), std::string("2", 2));
  EXPECT_EQ(Query(k, "a"), std::string("2", 2));
  // The child's write is seen on the parent's still-open handle, and two queries cost exactly one
  // new parse.
  EXPECT_EQ(RegistryParseCount(), parsed + 1);

  // A new file of the same size and the same times renamed over the old
  // one is another version all the same.
  std::string text = ReadFile();
  size_t at = text.find("\"2\"");
  ASSERT_NE(at, std::string::npos);
  // at + 1 is the character inside the quotes: '2' becomes '3', so the file keeps its size.
  text[at + 1] = '3';
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  std::string next = dir_ + "/next.reg";
  {
    std::ofstream out(next, std::ios::binary);
    out << text;
  }
  // Copying the old access and modification times onto the new file makes size and times match.
  // Seeing "3" afterwards shows a version change is not judged by those alone.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, next.c_str(), times, 0), 0);
  ASSERT_EQ(rename(next.c_str(), path_.c_str()), 0);
  EXPECT_EQ(Query(k, "a"), std::string("3", 2));
  RegCloseKey(k);
}

// Four forked writers each add 20 values to their own key. All 80 must be present afterwards, so
// no writer's rewrite may drop another's update.
TEST_F(RegistryTest, ConcurrentWritersLoseNoUpdate) {
  const int kWriters = 4, kValues = 20;
  // Half of them reach the file through a link to it.
  RegCloseKey(Create("software"));
  const std::string link = dir_ + "/link.reg";
  ASSERT_EQ(symlink("registry.reg", link.c_str()), 0);
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Odd-numbered writers reach the file through the link, so the writers see the same file
      // under two different paths.
      if (w % 2) setenv("QE_REGISTRY", link.c_str(), 1);
      int failures = 0;
      for (int v = 0; v < kValues; ++v) {
        HKEY k = nullptr;
        std::string sub = "software\\w" + std::to_string(w);
        failures += RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &k, nullptr) != 0;
        DWORD d = DWORD(v);
        failures += RegSetValueExA(k, ("v" + std::to_string(v)).c_str(), 0, REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&d), 4) != 0;
        RegCloseKey(k);
      }
      _exit(failures == 0 ? 0 : 1);
    }
  }
  // wait reaps any child; four waits collect all four writers.
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < kWriters; ++w) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("software\\w" + std::to_string(w)).c_str(), 0,
                            KEY_READ, &k),
              0);
    for (int v = 0; v < kValues; ++v) {
      DWORD d = DWORD(v);
      EXPECT_EQ(Query(k, ("v" + std::to_string(v)).c_str()),
                std::string(reinterpret_cast<char*>(&d), 4));
    }
    RegCloseKey(k);
  }
}

// What a key holds, read through the calls, and whether the file begins
// with the UTF-8 mark.
TEST_F(RegistryTest, AFileReadsTheSameBeforeAndAfterAWrite) {
  const std::string mark = "\xef\xbb\xbf";
  struct Case {
    const char* what;
    std::string bytes;
    // In the third case no mark is given and the comment's lone byte is not UTF-8. The value bytes
    // come back as they stand, so the comment line counts when choosing the file's encoding.
    std::string name;  // the value "name" in program text
  } cases[] = {
      {"code page text behind the UTF-8 mark",
       mark + "REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"name\"=\"\xe1rv\xedz\"\n", "\u00e1rv\u00edz"},
      {"UTF-8 behind the mark",
       mark + "REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"name\"=\"\xc3\xa1rv\xc3\xadz\"\n",
       "\u00e1rv\u00edz"},
      // Only the comment is not UTF-8; "Ă©" forms UTF-8 on its own.
      {"code page text that forms UTF-8 once the comment is gone",
       "REGEDIT4\n; \xe1\n[HKEY_LOCAL_MACHINE\\x]\n\"name\"=\"\xc3\xa9\"\n", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    WriteFile(c.bytes);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "x", 0, KEY_ALL_ACCESS, &k), 0) << c.what;
    // The two queries around the write show the rewrite keeps the value, and the final check shows
    // the mark is written only when the read file had one.
    EXPECT_EQ(Query(k, "name"), c.name + '\0') << c.what;
    EXPECT_EQ(RegSetValueExA(k, "other", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), 0);
    EXPECT_EQ(Query(k, "name"), c.name + '\0') << c.what;
    EXPECT_EQ(ReadFile().compare(0, 3, mark) == 0, c.bytes.compare(0, 3, mark) == 0) << c.what;
    RegCloseKey(k);
  }
}

// A comment ending in a backslash ends there, but for the lines that can
// only carry on a value commented out by hand: they go with it.
TEST_F(RegistryTest, ACommentEndingInABackslashEndsThere) {
  // Key a is followed by a comment ending in a backslash, but the next line is a key line. In b,
  // one comment's backslash is followed by a value line. Two commented-out hex values carry on
  // over lines that can only be hex data, including spaces around commas, a tab, and a line of
  // just a backslash.
  WriteFile(
      "REGEDIT4\r\n"
      "[HKEY_LOCAL_MACHINE\\a]\r\n"
      "; files live in C:\\qe\\\r\n"
      "[HKEY_LOCAL_MACHINE\\b]\r\n"
      "  ; so do these: \\\r\n"
      "\"v\"=\"1\"\r\n"
      "\"w\"=hex:01,\\\r\n"
      "  02\r\n"
      ";\"old\"=hex:01,02,\\\r\n"
      "  03,04\r\n"
      "\"keep2\"=dword:00000002\r\n"
      "  ;\"older\"=hex(2):41,\\\r\n"
      "\t00 , 42,\\\n"
      "  \\\r\n"
      "00,\r\n"
      "\"keep3\"=hex:05,\\\r\n"
      "  06\r\n"
      "; a note\\\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\c]\r\n"
      "\"keep4\"=\"4\"\r\n");
  // Two passes: the first reads the planted text, the second reads what the write at the end of
  // the first made of it. The same answers in both show the writer's output means the same.
  for (int pass = 0; pass < 2; ++pass) {
    HKEY a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "a", 0, KEY_ALL_ACCESS, &a), 0) << pass;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "b", 0, KEY_ALL_ACCESS, &b), 0) << pass;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "c", 0, KEY_ALL_ACCESS, &c), 0) << pass;
    // v belongs to b: the comment under a did not pull the key line of b into itself.
    EXPECT_EQ(Query(a, "v"), "error 2") << pass;
    EXPECT_EQ(Query(b, "v"), std::string("1", 2)) << pass;
    EXPECT_EQ(Query(b, "w"), "\x01\x02") << pass;
    EXPECT_EQ(Query(b, "keep2"), std::string("\x02\0\0\0", 4)) << pass;
    EXPECT_EQ(Query(b, "keep3"), "\x05\x06") << pass;
    EXPECT_EQ(Query(c, "keep4"), std::string("4", 2)) << pass;
    // old and older are absent, and their continuation lines were not read as data of the values
    // before them.
    EXPECT_EQ(Query(b, "old"), "error 2") << pass;
    EXPECT_EQ(Query(b, "older"), "error 2") << pass;
    // The second pass reads what this write made.
    EXPECT_EQ(RegSetValueExA(a, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), 0);
    RegCloseKey(a);
    RegCloseKey(b);
    RegCloseKey(c);
  }
  // A line that is no hex data ends the comment's run, and is read as any
  // line is.
  WriteFile("REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n;\"old\"=hex:01,\\\n  03,0g\n");
  HKEY k = nullptr;
  // 0g is no hex, so that line is read as an ordinary line, where it cannot parse, and the whole
  // file is ERROR_BADDB.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "a", 0, KEY_READ, &k), LSTATUS(ERROR_BADDB));
}

TEST_F(RegistryTest, AWriteCostsWhatTheFileHolds) {
  // One key 512 levels deep, each level's name 100 characters long.
  const std::string level(100, 'k');
  std::string deepest;
  for (int i = 0; i < 512; ++i) deepest += "\\" + level;
  const std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE" + deepest + "]\n\"v\"=\"1\"\n";
  WriteFile(text);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, deepest.c_str(), 0, KEY_ALL_ACCESS, &k), 0);
  EXPECT_EQ(RegSetValueExA(k, "w", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 2), 0);
  RegCloseKey(k);
  // The new "w"="2" line adds only 8 bytes, well under the 100 allowed.
  EXPECT_LT(ReadFile().size(), text.size() + 100);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, deepest.c_str(), 0, KEY_READ, &k), 0);
  EXPECT_EQ(Query(k, "v"), std::string("1", 2));
  EXPECT_EQ(Query(k, "w"), std::string("2", 2));
  RegCloseKey(k);
  // The parents implied by the line are keys of their own still.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, level.c_str(), 0, KEY_READ, &k), 0);
  char name[128];
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(name), level);
  RegCloseKey(k);
}

// Lists the names directly in dir, not recursing, as a set so order does not matter;
// std::filesystem throws if dir is missing.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// Exiting with 3 lets a test tell that the program's own handler ended the process rather than the
// signal.
void ExitThree(int) { _exit(3); }
void HandleTermByExit() { signal(SIGTERM, ExitThree); }

TEST_F(RegistryTest, AStoppedWriteLeavesNothingBehind) {
  // The points at which a writer is held: after taking the lock, or after writing its temporary.
  const auto kLocked = HeldRegistryWriter::kLocked, kWritten = HeldRegistryWriter::kTempWritten;
  struct Case {
    const char* what;
    int sig;
    bool registry;  // a registry before the write
    HeldRegistryWriter::Point at;
  } cases[] = {
      {"SIGINT", SIGINT, true, kWritten},
      {"SIGTERM", SIGTERM, true, kWritten},
      {"SIGTERM, no registry yet", SIGTERM, false, kWritten},
      {"SIGINT while locked", SIGINT, true, kLocked},
      {"SIGTERM while locked, no registry yet", SIGTERM, false, kLocked},
  };
  for (const Case& c : cases) {
    // Each case starts with no registry; unlink of an absent file just fails.
    unlink(path_.c_str());
    if (c.registry) RegCloseKey(Create("software\\kept"));
    // When there is no registry, ReadFile is not called and both sides of the final check are
    // empty.
    const std::string before = c.registry ? ReadFile() : "";
    HeldRegistryWriter writer(nullptr, c.at);
    ASSERT_TRUE(writer.Held()) << c.what;
    // The registry, or the file made to hold its lock, and the temporary
    // once it is written.
    EXPECT_EQ(Entries(dir_).size(), c.at == kWritten ? 2u : 1u) << c.what;
    int status = writer.Stop(c.sig);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << c.what;
    // After the signal, neither the temporary nor a lock file made for a missing registry may
    // remain.
    EXPECT_EQ(Entries(dir_),
              c.registry ? std::set<std::string>{"registry.reg"} : std::set<std::string>{})
        << c.what;
    EXPECT_EQ(c.registry ? ReadFile() : "", before) << c.what;
  }
}

// A write of a missing registry makes the file that holds its lock; when
// another writer found that file first and holds its lock, the write waits
// for it, and SIGTERM ends the write while it waits, leaving nothing of
// its own. The writer is traced to the lock of the file it made; there the
// other writer takes it, before the traced one may.
TEST_F(RegistryTest, AWriteWaitingForAnotherWritersLockEndsAtSIGTERM) {
  // The traced child's single write targets a registry that does not exist yet, so it must create
  // the lock file itself.
  TracedChild writer([] {
    const RegValueSet value = {"w", REG_SZ, reinterpret_cast<const BYTE*>("1"), 2};
    return RegSetKeyValuesA(HKEY_LOCAL_MACHINE, "software\\waiting", &value, 1) == 0 ? 0 : 1;
  });
  // Environments that forbid tracing skip the test instead of failing it.
  if (!writer.Traced()) GTEST_SKIP() << "no process can be traced here";
  // Runs the child to its next flock call whose descriptor names the registry path and whose
  // operation asks for LOCK_EX; args[0] is the descriptor and args[1] the operation.
  auto toTheLock = [&] {
    return writer.RunTo(SYS_flock, [&](const uint64_t* args) {
      return writer.FdPath(args[0]) == path_ && (args[1] & LOCK_EX);
    });
  };
  ASSERT_TRUE(toTheLock()) << "the write ended before it locked the registry";
  // The holder takes the lock while the traced write is stopped just before its own flock, so that
  // flock finds the lock taken.
  HeldRegistryWriter holder(nullptr, HeldRegistryWriter::kLocked);
  ASSERT_TRUE(holder.Held());
  // The write tries the lock, finds it taken, and tries again while it
  // waits: there it is stopped.
  ASSERT_TRUE(toTheLock()) << "the write ended without waiting";
  // Signal n occupies bit n - 1 of the blocked-signal mask.
  const bool held = (writer.BlockedSignals() >> (SIGTERM - 1)) & 1;
  EXPECT_FALSE(held) << "SIGTERM is held while the write waits for the lock";
  // The child runs untraced from here, so SIGTERM reaches it normally.
  writer.Detach();
  // If SIGTERM is blocked, the test records the failure above, lets the holder finish first, and
  // waits for the write to end on its own.
  if (held) {
    // Not stopped while it waits: the other writer lets go first.
    EXPECT_TRUE(WIFEXITED(holder.Release()));
    writer.Wait();
    return;
  }
  kill(writer.Pid(), SIGTERM);
  // It ends while the other writer still holds the lock: it was not held back.
  const int status = writer.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(WIFEXITED(holder.Release()));
  // Nothing but the other writer's registry.
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"registry.reg"});
  HKEY k = nullptr;
  // The test expects the holder's completed write to have made software\big, and the stopped write
  // to have added nothing.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\big", 0, KEY_READ, &k), 0);
  RegCloseKey(k);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\waiting", 0, KEY_READ, &k),
            LSTATUS(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, TheNextWriteRemovesTheTemporariesOfEndedWriters) {
  RegCloseKey(Create("software\\kept"));
  HeldRegistryWriter killed;
  ASSERT_TRUE(killed.Held());
  int status = killed.Stop(SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const std::set<std::string> killedLeft = Entries(dir_);
  // SIGKILL runs no handler, so the killed writer's temporary is left beside the registry.
  ASSERT_EQ(killedLeft.size(), 2u) << "no handler runs on SIGKILL";
  // The next writer removes that temporary; a program's own handler is
  // left to end the process as it likes, and this one leaves its own.
  HeldRegistryWriter handled(HandleTermByExit);
  ASSERT_TRUE(handled.Held());
  status = handled.Stop(SIGTERM);
  // Exit status 3 shows the program's own SIGTERM handler ended this writer, and it left its own
  // temporary.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  const std::set<std::string> left = Entries(dir_);
  ASSERT_EQ(left.size(), 2u);
  // Still two entries, but a different set: the killed writer's temporary was removed by this
  // later write.
  EXPECT_NE(left, killedLeft);

  // A writer of another registry of the directory, and one of this
  // registry whose file was replaced by hand under it, both held in their
  // writes: their temporaries stay, as their writers hold their locks.
  setenv("QE_REGISTRY", (dir_ + "/other.reg").c_str(), 1);
  HeldRegistryWriter other;
  setenv("QE_REGISTRY", path_.c_str(), 1);
  ASSERT_TRUE(other.Held());
  HeldRegistryWriter live;
  ASSERT_TRUE(live.Held());
  // The copy is renamed over the registry while live still holds its lock, so the file at path_ is
  // a new one under live.
  const std::string copy = tmp_.Write("copy.reg", ReadFile());
  ASSERT_EQ(rename(copy.c_str(), path_.c_str()), 0);
  std::set<std::string> kept = Entries(dir_);
  // kept becomes the entries other and live added, with registry.reg and the handled writer's
  // temporary erased.
  for (const std::string& name : left) kept.erase(name);

  // This write removes the handled writer's temporary but keeps those whose writers still hold
  // their locks.
  RegCloseKey(Create("software\\next"));
  kept.insert("registry.reg");
  EXPECT_EQ(Entries(dir_), kept);
}

// lstat inspects the link itself rather than the file it leads to.
bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST_F(RegistryTest, AWriteThroughALinkReachesTheFileItLeadsTo) {
  const std::string real = tmp_.Mkdir("real"), links = tmp_.Mkdir("links");
  const std::string file = real + "/registry.reg", name = links + "/reg";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    bool missing;                                            // the file is not there yet
  } cases[] = {
      {"absolute", {{"reg", file}}, false},
      {"relative", {{"reg", "../real/registry.reg"}}, false},
      {"chain", {{"reg", "next"}, {"next", "../real/registry.reg"}}, false},
      {"leading nowhere yet", {{"reg", "../real/registry.reg"}}, true},
  };
  for (const Case& c : cases) {
    // Both directories are rebuilt for each case so no link or file carries over.
    std::filesystem::remove_all(real);
    std::filesystem::remove_all(links);
    tmp_.Mkdir("real");
    tmp_.Mkdir("links");
    std::set<std::string> linkNames;
    for (const auto& l : c.links) {
      ASSERT_EQ(symlink(l.second.c_str(), (links + "/" + l.first).c_str()), 0) << c.what;
      linkNames.insert(l.first);
    }
    if (!c.missing)
      tmp_.Write("real/registry.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\kept]\n\"v\"=\"1\"\n");
    setenv("QE_REGISTRY", name.c_str(), 1);
    if (c.missing) {
      // A write that fails leaves the file missing still.
      EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "nosuch"), LSTATUS(ERROR_FILE_NOT_FOUND));
      EXPECT_EQ(Entries(real), std::set<std::string>{}) << c.what;
    }
    const RegValueSet value = {"w", REG_SZ, reinterpret_cast<const BYTE*>("2"), 2};
    ASSERT_EQ(RegSetKeyValuesA(HKEY_LOCAL_MACHINE, "new", &value, 1), 0) << c.what;
    // The links stay links, nothing new appears beside them, and the target's directory holds only
    // the registry: the write went through to the target, not over the link.
    for (const auto& l : c.links) EXPECT_TRUE(IsLink(links + "/" + l.first)) << c.what;
    EXPECT_EQ(Entries(links), linkNames) << c.what;
    EXPECT_EQ(Entries(real), std::set<std::string>{"registry.reg"}) << c.what;
    // Every program that reads the file sees the write, and what it held.
    setenv("QE_REGISTRY", file.c_str(), 1);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "new", 0, KEY_READ, &k), 0) << c.what;
    EXPECT_EQ(Query(k, "w"), std::string("2", 2)) << c.what;
    RegCloseKey(k);
    // kept exists only when the file existed before the write, and then its value survives.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "kept", 0, KEY_READ, &k),
              c.missing ? LSTATUS(ERROR_FILE_NOT_FOUND) : 0)
        << c.what;
    if (!c.missing) {
      EXPECT_EQ(Query(k, "v"), std::string("1", 2)) << c.what;
    }
    RegCloseKey(k);
  }
  // A loop of links leads to no file: the write fails and changes nothing.
  ASSERT_EQ(symlink("reg", (links + "/loop").c_str()), 0);
  ASSERT_EQ(unlink(name.c_str()), 0);
  ASSERT_EQ(symlink("loop", name.c_str()), 0);
  setenv("QE_REGISTRY", name.c_str(), 1);
  EXPECT_EQ(RegSetKeyValuesA(HKEY_LOCAL_MACHINE, "new", nullptr, 0), LSTATUS(ERROR_BAD_PATHNAME));
  EXPECT_TRUE(IsLink(name) && IsLink(links + "/loop"));
}

TEST_F(RegistryTest, AWriteThroughALinkLocksAndCleansBesideTheFile) {
  const std::string real = tmp_.Mkdir("real"), links = tmp_.Mkdir("links");
  const std::string file = real + "/registry.reg", name = links + "/reg";
  // The registry is first made at its real path, and its bytes are kept for comparison.
  setenv("QE_REGISTRY", file.c_str(), 1);
  RegCloseKey(Create("software\\kept"));
  const std::string before = TempDir::Read(file);
  ASSERT_EQ(symlink(file.c_str(), name.c_str()), 0);
  setenv("QE_REGISTRY", name.c_str(), 1);
  {
    HeldRegistryWriter stopped;
    ASSERT_TRUE(stopped.Held());
    EXPECT_EQ(Entries(links), std::set<std::string>{"reg"});
    // With QE_REGISTRY naming the link, the temporary appears in real, beside the target, and
    // links gains nothing.
    EXPECT_EQ(Entries(real).size(), 2u) << "the temporary lies beside the file";
    int status = stopped.Stop(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(Entries(real), std::set<std::string>{"registry.reg"});
    EXPECT_EQ(TempDir::Read(file), before);
  }
  {
    HeldRegistryWriter killed;
    ASSERT_TRUE(killed.Held());
    killed.Stop(SIGKILL);
  }
  // The SIGKILLed writer's temporary stays in real until the next write through the link removes
  // it.
  EXPECT_EQ(Entries(real).size(), 2u);
  RegCloseKey(Create("software\\next"));
  EXPECT_EQ(Entries(real), std::set<std::string>{"registry.reg"});
  EXPECT_EQ(Entries(links), std::set<std::string>{"reg"});
  EXPECT_TRUE(IsLink(name));
}

// A registry of two names is written where it stands: both names read the
// new content, and they stay one file.
TEST_F(RegistryTest, AFileOfSeveralNamesIsWrittenUnderEveryName) {
  RegCloseKey(Create("software\\kept"));
  const std::string second = dir_ + "/second.reg";
  // second.reg is a hard link, so both names are one inode.
  ASSERT_EQ(link(path_.c_str(), second.c_str()), 0);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\kept", 0, KEY_ALL_ACCESS, &k), 0);
  EXPECT_EQ(RegSetValueExA(k, "a", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), 0);
  RegCloseKey(Create("software\\new"));
  // k was opened before the writes and still reads the value it set.
  EXPECT_EQ(Query(k, "a"), std::string("1", 2));
  EXPECT_EQ(TempDir::Read(second), ReadFile());
  EXPECT_NE(ReadFile().find("[HKEY_LOCAL_MACHINE\\software\\new]"), std::string::npos);
  struct stat one, two;
  ASSERT_EQ(stat(path_.c_str(), &one), 0);
  ASSERT_EQ(stat(second.c_str(), &two), 0);
  // Still one inode with two links: the write kept the existing file instead of giving the first
  // name a new one.
  EXPECT_EQ(one.st_ino, two.st_ino);
  EXPECT_EQ(one.st_nlink, 2u);
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"registry.reg", "second.reg"}));
  // A delete through the second name is seen through the first.
  setenv("QE_REGISTRY", second.c_str(), 1);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\new"), 0);
  setenv("QE_REGISTRY", path_.c_str(), 1);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\new", 0, KEY_READ, &gone),
            LSTATUS(ERROR_FILE_NOT_FOUND));
  RegCloseKey(k);
}

TEST_F(RegistryTest, EachTemporaryBelongsToOneRegistry) {
  // Two registries whose names share their first 238 characters.
  const std::string common(238, 'r');
  setenv("QE_REGISTRY", (dir_ + "/" + common + "-two").c_str(), 1);
  RegCloseKey(Create("software\\kept"));
  {
    HeldRegistryWriter killed;
    ASSERT_TRUE(killed.Held());
    killed.Stop(SIGKILL);
  }
  std::set<std::string> names = Entries(dir_);
  ASSERT_EQ(names.size(), 2u) << "the registry and the killed write's temporary";
  setenv("QE_REGISTRY", (dir_ + "/" + common + "-one").c_str(), 1);
  RegCloseKey(Create("software\\kept"));
  names.insert(common + "-one");
  // The write of -one leaves the killed -two writer's temporary, while the later write of -two
  // removes it.
  EXPECT_EQ(Entries(dir_), names) << "a write of one leaves the other's temporary";
  setenv("QE_REGISTRY", (dir_ + "/" + common + "-two").c_str(), 1);
  RegCloseKey(Create("software\\next"));
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{common + "-one", common + "-two"}));
}

TEST_F(RegistryTest, TheTemporaryOfAWriterKilledInAnotherPidNamespaceIsRemoved) {
  RegCloseKey(Create("software\\kept"));
  // The writer is the first process of a namespace of its own: its pid
  // there is 1, which also runs here.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Exit code 2 marks that no pid namespace could be made, and the parent then skips the test.
    if (unshare(CLONE_NEWPID) != 0) _exit(2);
    HeldRegistryWriter killed;
    if (!killed.Held()) _exit(1);
    int status = killed.Stop(SIGKILL);
    _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no namespace of processes can be made here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(Entries(dir_).size(), 2u) << "the registry and the killed write's temporary";
  // The next write here must still remove the killed writer's temporary, leaving only the
  // registry.
  RegCloseKey(Create("software\\next"));
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"registry.reg"});
}

}  // namespace
