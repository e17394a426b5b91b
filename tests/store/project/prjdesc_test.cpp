/*
 * Checks how a project record creates and opens a folder holding a small XML descriptor,
 * qmuser.qmx, and a database, qmuser.poi. Create is tested byte for byte on the descriptor it
 * writes. For Open, a real project is made first and one of its two files is then overwritten, so
 * a failure can be pinned to that file. Results are read from the returned library pointer and
 * from the state, error, pool and log left in the record.
 */
#include "store/project/prjdesc.h"

#include <gtest/gtest.h>

#include <string>

#include "common/testenv.h"
#include "store/db/kdzlib.h"

namespace fs = std::filesystem;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {

// Builds the bytes by hand, low byte first, so the result does not depend on the machine's byte
// order: '<' becomes 3C 00. Passing false for bom leaves out the leading FF FE, which gives the
// case where the mark is absent.
std::string Utf16(const std::u16string& text, bool bom = true) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (char16_t c : text) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

std::u16string Log(const prjDB_S& db) {
  return db.log.c_str();
}

// A project folder with a real database, its descriptor replaced by a test.
fs::path MakeProjectFolder() {
  fs::path dir = testenv::MakeTempDir("desc");
  prjDB_S db;
  EXPECT_NE(db.Create(dir), nullptr);
  // Closed here so that the test's own record is the one that opens the database.
  db.Close();
  return dir;
}

}  // namespace

TEST(PrjDesc, CreateWritesTheDescriptorAndAnEmptyDatabase) {
  fs::path dir = testenv::MakeTempDir("desc");
  prjDB_S db;
  kdzLib_C* lib = db.Create(dir);
  ASSERT_NE(lib, nullptr);
  EXPECT_TRUE(lib->IsOpen());
  EXPECT_EQ(db.state, prjDB_S::kOpen);
  EXPECT_EQ(db.langIndex, 0);
  EXPECT_EQ(Log(db), u" Create DB ... \nCreate successfully. \n");
  EXPECT_EQ(ReadFile(dir / "qmuser.qmx"),
            Utf16(u"<qmPROJECT\r\n    name=\"qmuser\"\r\n    language=\"EN\"\r\n"
                  u"    poi=\"qmuser.poi\"\r\n    >\r\n\r\n</qmPROJECT>\r\n"));
  // The text is 95 UTF-16 units, so 95 * 2 bytes plus the 2-byte mark gives 192. A lost carriage
  // return or mark would change the size.
  EXPECT_EQ(ReadFile(dir / "qmuser.qmx").size(), 192u);
  EXPECT_TRUE(fs::exists(dir / "qmuser.poi"));
  db.Close();
  EXPECT_EQ(db.state, prjDB_S::kNotOpen);
  EXPECT_EQ(db.objLib, nullptr);
  EXPECT_NE(db.pool, nullptr);  // a fresh pool for the next open
}

TEST(PrjDesc, DescriptorVariants) {
  struct Case {
    const char* what;
    std::string bytes;
    int error;  // 0: opens
    int langIndex;
  };
  // Wraps the attribute lines in the same layout that Create writes, so a case differs from a
  // normal descriptor only in its attributes.
  auto desc = [](const std::u16string& attrs) {
    return Utf16(u"<qmPROJECT\r\n" + attrs + u"    >\r\n\r\n</qmPROJECT>\r\n");
  };
  const std::u16string name = u"    name=\"qmuser\"\r\n", poi = u"    poi=\"qmuser.poi\"\r\n";
  Case cases[] = {
      {"Korean", desc(name + u"    language=\"Korean\"\r\n" + poi), 0, 11},
      {"Dutch", desc(name + u"    language=\"Dutch\"\r\n" + poi), 0, 3},
      {"no language", desc(name + poi), 0, 0},
      {"poi names another file", desc(name + u"    poi=\"elsewhere.db\"\r\n"), 0, 0},
      {"one line", Utf16(u"<qmPROJECT name=\"x\" poi=\"y\"/>"), 0, 0},
      {"language in another case", desc(name + u"    language=\"korean\"\r\n" + poi),
       PRJDB_ERR_PARSE, 0},
      {"unknown language", desc(name + u"    language=\"Klingon\"\r\n" + poi), PRJDB_ERR_PARSE, 0},
      {"extra attribute", desc(name + u"    author=\"me\"\r\n" + poi), PRJDB_ERR_PARSE, 0},
      {"no name", desc(poi), PRJDB_ERR_PARSE, 0},
      {"no poi", desc(name), PRJDB_ERR_PARSE, 0},
      {"other root", Utf16(u"<qmProject name=\"qmuser\" poi=\"qmuser.poi\"/>"), PRJDB_ERR_PARSE, 0},
      {"text inside", Utf16(u"<qmPROJECT name=\"a\" poi=\"b\">hello</qmPROJECT>"), PRJDB_ERR_PARSE,
       0},
      {"no byte-order mark", Utf16(u"<qmPROJECT name=\"qmuser\" poi=\"qmuser.poi\"/>", false),
       PRJDB_ERR_PARSE, 0},
      {"UTF-8", "\xEF\xBB\xBF<qmPROJECT name=\"qmuser\" poi=\"qmuser.poi\"/>", PRJDB_ERR_PARSE, 0},
      {"broken XML", Utf16(u"<qmPROJECT name=\"qmuser\" poi=\"qmuser.poi\">"), PRJDB_ERR_PARSE, 0},
      {"empty", "", PRJDB_ERR_PARSE, 0},
  };
  for (const Case& c : cases) {
    fs::path dir = MakeProjectFolder();
    // Only the descriptor is replaced; the database beside it stays valid, so an error here comes
    // from the descriptor.
    WriteFile(dir / "qmuser.qmx", c.bytes);
    prjDB_S db;
    kdzLib_C* lib = db.Open(dir);
    EXPECT_EQ(db.error, c.error) << c.what;
    if (c.error == 0) {
      // A failed ASSERT leaves the whole test, so the remaining cases would not run.
      ASSERT_NE(lib, nullptr) << c.what;
      EXPECT_EQ(db.state, prjDB_S::kOpen) << c.what;
      EXPECT_EQ(db.langIndex, c.langIndex) << c.what;
      // The path is the folder's own qmuser.poi even where the descriptor says "elsewhere.db" or
      // "y": the poi attribute must be present, but its value does not choose the file.
      EXPECT_EQ(fs::path(db.dbPath), dir / "qmuser.poi") << c.what;
      EXPECT_NE(Log(db).find(u" Generate DB ... \nOpen successfully. \n"), std::u16string::npos)
          << c.what;
    } else {
      EXPECT_EQ(lib, nullptr) << c.what;
      EXPECT_EQ(db.state, prjDB_S::kFailed) << c.what;
      EXPECT_EQ(db.pool, nullptr) << c.what;
      EXPECT_NE(Log(db).find(u"Error: failed to parse. \n"), std::u16string::npos) << c.what;
    }
  }
}

TEST(PrjDesc, FailuresOfCreateAndOpen) {
  fs::path dir = testenv::MakeTempDir("desc");
  {
    prjDB_S db;
    EXPECT_EQ(db.Create(dir / "missing"), nullptr);
    EXPECT_EQ(db.error, PRJDB_ERR_CREATE);
    EXPECT_EQ(db.state, prjDB_S::kFailed);
    // A failed record has no pool: it cannot open until made anew.
    EXPECT_EQ(db.Open(dir), nullptr);
    EXPECT_EQ(db.error, PRJDB_ERR_INIT);
    // An exact match, so nothing from the failed Create may remain in the log after Open.
    EXPECT_EQ(Log(db), u"Error: init project failed. \n");
  }
  {
    prjDB_S db;
    // An empty path gives the same error as a missing pool, even on a fresh record.
    EXPECT_EQ(db.Open(fs::path()), nullptr);
    EXPECT_EQ(db.error, PRJDB_ERR_INIT);
  }
  {
    // A valid descriptor over a file that is no database.
    fs::path p = MakeProjectFolder();
    // The descriptor still parses, so Open gets as far as the database and reports PRJDB_ERR_LIB
    // instead of PRJDB_ERR_PARSE.
    WriteFile(p / "qmuser.poi", std::string(4096, 'x'));
    prjDB_S db;
    EXPECT_EQ(db.Open(p), nullptr);
    EXPECT_EQ(db.error, PRJDB_ERR_LIB);
    EXPECT_NE(Log(db).find(u"Error: failed to generate DB. \n"), std::u16string::npos);
  }
}

TEST(PrjDesc, ReadPrjDescriptorWithoutRoot) {
  PrjDescAttrs_S a;
  // Set beforehand so the test can tell that the call clears it when there is no root.
  a.valid = 1;
  ReadPrjDescriptor(nullptr, a);
  EXPECT_EQ(a.valid, 0);
  EXPECT_EQ(a.langIndex, 0);
}
