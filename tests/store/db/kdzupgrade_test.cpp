// Schema upgrades: files of versions 9, 10 and 11, built here from the old
// column lists, open as version 12 with the schema of a new file and their
// objects kept; an old project with tracks opens; a failed upgrade changes
// nothing.
#include "store/db/kdzupgrade.h"

#include <string>

#include "storetest.h"

using namespace storetest;

namespace {

// An old project: two categories, a tag, an attribute definition, two place
// marks (the second deleted), a raster map, and a track of three points.
std::string OldFileSql(int version, bool withMap = true) {
  // Every version keeps the columns of the one before, so v11 implies v10. The flags steer the
  // CREATE and INSERT statements alike, because the inserts name no columns and SQLite refuses a
  // row whose value count differs from the table's.
  const bool v10 = version >= 10, v11 = version >= 11;
  std::string s =
      "CREATE TABLE QM_KDZLib (fUserType INT, fDBType INT, fObjNo INT, fObjFreeNo INT, fTypeName "
      "VARCHAR(128));";
  // The row with fUserType 0 carries the file's version in fDBType. Version 9 is written as 0, 10
  // and 11 as themselves, so a stored 0 has to be taken as version 9.
  s += "INSERT INTO QM_KDZLib VALUES(0, " + std::to_string(version == 9 ? 0 : version) +
       ", 0, 0, NULL);";
  // The counts in the third and fourth place must agree with the rows inserted further down: POI
  // has 2 objects with 1 of them free, WP has 3, Line has 1.
  const char* rows[] = {"1, 1, 2, 0, 'TypeD'", "2, 2, 1, 0, 'TagD'",  "3, 2, 0, 0, 'FileD'",
                        "4, 3, 1, 0, 'ValD'",  "5, 4, 0, 0, 'NTag'",  "6, 4, 0, 0, 'FTag'",
                        "7, 5, 0, 0, 'Val'",   "8, 6, 0, 0, 'CP'",    "9, 7, 2, 1, 'POI'",
                        "10, 8, 3, 0, 'WP'",   "11, 9, 1, 0, 'Line'", "12, 16, 1, 0, 'Map'"};
  for (const char* r : rows) s += std::string("INSERT INTO QM_KDZLib VALUES(") + r + ");";
  if (v10) {
    s += "INSERT INTO QM_KDZLib VALUES(13, 17, 0, 0, 'PropInt');"
         "INSERT INTO QM_KDZLib VALUES(14, 18, 0, 0, 'PropDouble');"
         "INSERT INTO QM_KDZLib VALUES(15, 19, 0, 0, 'PropText');";
    // An entry is split at its space: "PropInt INT" gives the table PropInt and INT as the type of
    // its fValue column.
    for (std::string t : {"PropInt INT", "PropDouble DOUBLE", "PropText TEXT"}) {
      std::string name = t.substr(0, t.find(' ')), type = t.substr(t.find(' ') + 1);
      s += "CREATE TABLE " + name +
           " (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fObjType INT, fObjID INT, "
           "fUserFlag INT, fValue " +
           type + ");";
    }
  }
  s += std::string("CREATE TABLE TypeD (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), ") +
       "fIcon VARCHAR(256), fParentID INT, fValID INT" + (v10 ? ", fOrder INT" : "") + ");";
  for (const char* t : {"TagD", "FileD"})
    s += std::string("CREATE TABLE ") + t +
         " (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fObjType INT);";
  s += "CREATE TABLE ValD (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fParentID INT, "
       "fObjType INT, fNextID INT, fPrevID INT);";
  for (const char* t : {"NTag", "FTag"})
    s += std::string("CREATE TABLE ") + t +
         " (fID INT PRIMARY KEY, fZero INT, fStartType INT, fStartID INT, fEndType INT, fEndID "
         "INT);";
  s += "CREATE TABLE Val (fID INT PRIMARY KEY, fZero INT, fStartType INT, fStartID INT, fEndType "
       "INT, fEndID INT, fValue TEXT);";
  s += std::string("CREATE TABLE CP (fID INT PRIMARY KEY, fZero INT, fParentID INT, fPosX INT, ") +
       "fPosY INT, fLongitude DOUBLE, fLatitude DOUBLE" + (v11 ? ", fName TEXT" : "") + ");";
  s += std::string("CREATE TABLE POI (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(128), ") +
       "fTypeID INT, fMapID INT, fLongitude DOUBLE, fLatitude DOUBLE" +
       (v11 ? ", fRealLong DOUBLE, fRealLati DOUBLE" : "") + ");";
  // The old track tables are thrown away by the upgrade; their layout differs.
  s += std::string("CREATE TABLE WP (fID INT PRIMARY KEY, fZero INT, fParentID INT, ") +
       "fNextID INT, fMapID INT, fLongitude DOUBLE, fLatitude DOUBLE, fOrder INT" +
       (v11 ? ", fPosX INT, fPosY INT" : "") + ");";
  s += "CREATE TABLE Line (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fTypeID INT, "
       "f1stWPID INT, fLstWPID INT);";
  // Leaving the table out does not remove the 'Map' row from QM_KDZLib. The failed-upgrade test
  // relies on the missing table to make an ALTER TABLE on Map fail.
  if (withMap)
    s += std::string("CREATE TABLE Map (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), ") +
         "fFile VARCHAR(256), fParentID INT, fBeCal INT" +
         (v10 ? ", fOrder INT, fMapLevel INT, fMapGSize INT, fMapWidth INT, fMapHeight INT" : "") +
         (v11 ? ", fMapGlobal INT, fMapLBLong DOUBLE, fMapLBLati DOUBLE, fMapLULong DOUBLE, "
                "fMapLULati DOUBLE, fMapRULong DOUBLE, fMapRULati DOUBLE, fMapRBLong DOUBLE, "
                "fMapRBLati DOUBLE"
              : "") +
         ");";

  s += std::string("INSERT INTO TypeD VALUES(1, 0, 'Places', 'pin.png', 0, 1") +
       (v10 ? ", 0" : "") + ");";
  s += std::string("INSERT INTO TypeD VALUES(2, 0, 'Routes', NULL, 0, 0") + (v10 ? ", 1" : "") +
       ");";
  s += "INSERT INTO TagD VALUES(1, 0, 'holiday', 1);";
  s += "INSERT INTO ValD VALUES(1, 0, 'Rating', 1, 9, 0, 0);";
  s += std::string("INSERT INTO POI VALUES(1, 0, 'Summit', 1, 1, 120.0, 45.0") +
       (v11 ? ", 8.25, 46.5" : "") + ");";
  // fZero 1 marks this row as deleted. It is the one free object counted for POI in QM_KDZLib.
  s += std::string("INSERT INTO POI VALUES(2, 1, NULL, 0, 0, 0.0, 0.0") +
       (v11 ? ", 0.0, 0.0" : "") + ");";
  // fNextID chains the points 1 to 2 to 3, and the last gets 0 as the end. The Line row names 1
  // and 3 as first and last.
  for (int i = 1; i <= 3; ++i)
    s += "INSERT INTO WP VALUES(" + std::to_string(i) + ", 0, 1, " +
         std::to_string(i < 3 ? i + 1 : 0) + ", 1, 8.1, 46.1, " + std::to_string(i) +
         (v11 ? ", 5, 6" : "") + ");";
  s += "INSERT INTO Line VALUES(1, 0, 'Hike', 2, 1, 3);";
  // The corner values 1 to 8 all differ, so a column read from the wrong place shows: fMapRBLati
  // is the last and must come back as 8.
  if (withMap)
    s += std::string("INSERT INTO Map VALUES(1, 0, 'Area', 'area.jpg', 0, 1") +
         (v10 ? ", 1, 0, 0, 800, 600" : "") + (v11 ? ", 0, 1, 2, 3, 4, 5, 6, 7, 8" : "") + ");";
  return s;
}

// cid is the column's position, so two results are equal only if the column order is too. A table
// missing from one file gives no rows there and shows as a difference.
std::vector<std::string> TableInfo(const std::filesystem::path& p, const std::string& table) {
  // dflt_value is left out: columns added by ALTER TABLE carry their DEFAULT.
  return SqlRows(p,
                 "SELECT cid, name, type, \"notnull\", pk FROM pragma_table_info('" + table + "')");
}

// VP, GPSLog, VStyle and VSTag are in none of the old files, and the Prop tables are not in
// version 9, so for these the upgrade has to create tables, not just add columns.
const char* kTables[] = {"QM_KDZLib",  "TypeD",    "TagD", "FileD",  "ValD",   "NTag", "FTag",
                         "Val",        "CP",       "POI",  "WP",     "Line",   "Map",  "PropInt",
                         "PropDouble", "PropText", "VP",   "GPSLog", "VStyle", "VSTag"};

struct UpgradeTest : ::testing::TestWithParam<int> {};

TEST_P(UpgradeTest, OldFileOpensWithTheNewSchemaAndKeepsItsObjects) {
  const int version = GetParam();
  // The library itself makes the reference file, so the new schema is not spelled out a second
  // time here.
  Lib fresh(NewDbPath("fresh"));
  ASSERT_TRUE(fresh.Open());
  ASSERT_TRUE(fresh.Close());

  Lib lib(NewDbPath("v" + std::to_string(version)));
  ASSERT_EQ(SqlExec(lib.path, OldFileSql(version)), "");
  ASSERT_TRUE(lib.Open()) << lib.Error();
  kdzLib_C* L = lib.get();

  // Old tracks are gone and their counters with them: new ones start at 1.
  EXPECT_EQ(kdzLib_C::FirstObj(L, OBJ_WP), nullptr);
  EXPECT_EQ(kdzLib_C::FirstObj(L, OBJ_LINE), nullptr);
  kdzLine_S* track = NewLine(u"new", L, nullptr, nullptr);
  ASSERT_NE(track, nullptr) << lib.Error();
  // Had the old counter survived with 'Hike', this id would be 2, and the point made next would
  // get 4.
  EXPECT_EQ(track->fID, 1u);
  EXPECT_EQ(NewWP(0, 0, L, track, GeoPt_S(8, 46), nullptr, nullptr)->fID, 1u);

  auto* places = static_cast<kdzTypeD_S*>(kdzLib_C::FindObj(L, OBJ_TYPED, 1));
  ASSERT_NE(places, nullptr);
  EXPECT_EQ(places->uUserFlag, 9) << "old categories hold place marks";
  EXPECT_EQ(places->fIcon, L->Intern(u"pin.png"));
  EXPECT_EQ(places->fValID, 1u);
  auto* def = static_cast<kdzValD_S*>(kdzLib_C::FindObj(L, OBJ_VALD, 1));
  EXPECT_EQ(def->uUserFlag, 0);
  EXPECT_EQ(def->fObjType, 9);
  auto* tag = static_cast<kdzTagFile_S*>(kdzLib_C::FindObj(L, OBJ_TAGD, 1));
  EXPECT_EQ(tag->fDescription, nullptr);
  auto* poi = static_cast<kdzPOI_S*>(kdzLib_C::FindObj(L, OBJ_POI, 1));
  EXPECT_EQ(poi->fName, L->Intern(u"Summit"));
  EXPECT_EQ(poi->fLongitude, 120);
  EXPECT_EQ(poi->fAltitude, 0.0);
  // The real coordinates came with version 11, so an older file has nothing to carry over and the
  // added column must read as 0.0. The map fields below follow the same rule for their own
  // versions.
  EXPECT_EQ(poi->fRealLong, version >= 11 ? 8.25 : 0.0);
  EXPECT_TRUE(kdzLib_C::FindObj(L, OBJ_POI, 2)->IsDeleted());
  auto* map = static_cast<kdzMap_S*>(kdzLib_C::FindObj(L, OBJ_MAP, 1));
  EXPECT_EQ(map->fBeCal, 1);
  EXPECT_EQ(map->fMapWidth, version >= 10 ? 800 : 0);
  EXPECT_EQ(map->fMapRBLati, version >= 11 ? 8.0 : 0.0);
  // Without reuse the id would be 3, after the two old rows.
  EXPECT_EQ(NewPOI(u"again", L, 0, 0, GeoPt_S(), nullptr, nullptr, 0)->fID, 2u)
      << "the deleted place mark's id is reused";
  ASSERT_TRUE(lib.Close()) << lib.Error();

  for (const char* t : kTables) EXPECT_EQ(TableInfo(lib.path, t), TableInfo(fresh.path, t)) << t;
  // The object counters are left out because the two files hold different objects.
  EXPECT_EQ(SqlRows(lib.path, "SELECT fUserType, fDBType, fTypeName FROM QM_KDZLib"),
            SqlRows(fresh.path, "SELECT fUserType, fDBType, fTypeName FROM QM_KDZLib"));
  // fUserType 10 is the WP row. The old file had 3|0 here; the one point made above must be all
  // that is counted now.
  EXPECT_EQ(SqlOne(lib.path, "SELECT fObjNo, fObjFreeNo FROM QM_KDZLib WHERE fUserType=10"), "1|0");
  ASSERT_TRUE(lib.Open()) << lib.Error();
}

INSTANTIATE_TEST_SUITE_P(Versions, UpgradeTest, ::testing::Values(9, 10, 11),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

TEST(Upgrade, StepsRunFromTheStoredVersionOnly) {
  // stored is the version handed to UpgradeDB. 0 is how version 9 is stored; 8 and 5 are too old
  // to upgrade and must be refused.
  struct Case {
    int stored;
    bool ok;
  } cases[] = {{0, true}, {9, true}, {10, true}, {11, true}, {8, false}, {5, false}};
  for (const Case& c : cases) {
    auto path = NewDbPath("steps");
    // OldFileSql knows nothing older than version 9, so for 8 and 5 only the argument is old, not
    // the file.
    int built = c.stored == 0 ? 9 : (c.stored < 9 ? 9 : c.stored);
    ASSERT_EQ(SqlExec(path, OldFileSql(built)), "");
    std::u16string p16 = U16(path);
    sqlDB_C db;
    bool isNew = false;
    ASSERT_TRUE(db.Open(p16.c_str(), &isNew));
    EXPECT_EQ(UpgradeDB(c.stored, &db), c.ok) << c.stored << " " << U8(db.GetLastError());
    db.Close();
    // After a success the stored version is 12. For the refused 8 and 5 it must still be 0, the
    // way a version 9 file is written.
    EXPECT_EQ(SqlOne(path, "SELECT fDBType FROM QM_KDZLib WHERE fUserType=0"),
              c.ok ? "12" : std::to_string(built == 9 ? 0 : built))
        << c.stored;
  }
}

// The open's transaction is rolled back when the upgrade fails halfway.
TEST(Upgrade, FailedUpgradeLeavesTheFileAsItWas) {
  Lib lib(NewDbPath("broken"));
  ASSERT_EQ(SqlExec(lib.path, OldFileSql(9, /*withMap=*/false)), "");
  std::string before = SqlCmd(lib.path, ".schema");
  EXPECT_FALSE(lib.Open());
  std::string err = lib.Error();
  EXPECT_NE(err.find("no such table: Map"), std::string::npos) << err;
  // fOrder is a column that version 10 added to Map, so the failure falls in the step from 9 to
  // 10. The error must carry the statement as well as SQLite's reason.
  EXPECT_NE(err.find("ALTER TABLE Map ADD fOrder INT DEFAULT 0 ;"), std::string::npos) << err;
  EXPECT_EQ(SqlCmd(lib.path, ".schema"), before);
  // The version row and twelve type rows make 13, and 12 is the number of Map. A property type row
  // left behind would raise both figures.
  EXPECT_EQ(SqlOne(lib.path, "SELECT count(*), max(fUserType) FROM QM_KDZLib"), "13|12");
}

}  // namespace
