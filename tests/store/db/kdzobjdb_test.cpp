// The object database engine, checked on the file: schema text, summary
// rows, id reuse, id lookups as the id table grows, refused files, failed
// COMMIT and failed INSERT, and the queries.
#include "store/db/kdzobjdb.h"

#include <map>
#include <set>
#include <string>

#include "storetest.h"

using namespace storetest;

namespace {

// The schema every new file gets, as SQLite keeps it.
const std::map<std::string, std::string> kSchema = {
    {"QM_KDZLib",
     "CREATE TABLE QM_KDZLib (fUserType INT, fDBType INT, fObjNo INT, fObjFreeNo INT, fTypeName "
     "VARCHAR(128))"},
    {"TypeD",
     "CREATE TABLE TypeD (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fIcon VARCHAR(256), "
     "fParentID INT, fValID INT, fOrder INT, fUserFlag INT, fVStyleID INT)"},
    {"TagD",
     "CREATE TABLE TagD (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fObjType INT, "
     "fDescription VARCHAR(256), fUserText TEXT)"},
    {"FileD",
     "CREATE TABLE FileD (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fObjType INT, "
     "fDescription VARCHAR(256), fUserText TEXT)"},
    {"ValD",
     "CREATE TABLE ValD (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fParentID INT, "
     "fObjType INT, fNextID INT, fPrevID INT, fUserFlag INT)"},
    {"NTag",
     "CREATE TABLE NTag (fID INT PRIMARY KEY, fZero INT, fStartType INT, fStartID INT, fEndType "
     "INT, fEndID INT)"},
    {"FTag",
     "CREATE TABLE FTag (fID INT PRIMARY KEY, fZero INT, fStartType INT, fStartID INT, fEndType "
     "INT, fEndID INT)"},
    {"Val",
     "CREATE TABLE Val (fID INT PRIMARY KEY, fZero INT, fStartType INT, fStartID INT, fEndType "
     "INT, fEndID INT, fValue TEXT)"},
    {"CP",
     "CREATE TABLE CP (fID INT PRIMARY KEY, fZero INT, fParentID INT, fPosX INT, fPosY INT, "
     "fLongitude DOUBLE, fLatitude DOUBLE, fName TEXT)"},
    {"POI",
     "CREATE TABLE POI (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(128), fTypeID INT, fMapID "
     "INT, fLongitude DOUBLE, fLatitude DOUBLE, fRealLong DOUBLE, fRealLati DOUBLE, fAltitude "
     "DOUBLE)"},
    {"WP",
     "CREATE TABLE WP (fID INT PRIMARY KEY, fZero INT, fParentID INT, fNextID INT, fGPSLogID INT, "
     "fMapID INT, fPosX INT, fPosY INT, fLongitude DOUBLE, fLatitude DOUBLE, fAltitude DOUBLE, "
     "fOrder INT)"},
    {"Line",
     "CREATE TABLE Line (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fTypeID INT, fIsGroup "
     "INT, fParentID INT, fVPID INT, fStartID INT, fEndID INT, f1stWPID INT, fLstWPID INT, fMapID "
     "INT)"},
    {"Map",
     "CREATE TABLE Map (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fFile VARCHAR(256), "
     "fParentID INT, fBeCal INT, fOrder INT, fMapLevel INT, fMapGSize INT, fMapWidth INT, "
     "fMapHeight INT, fMapGlobal INT, fMapLBLong DOUBLE, fMapLBLati DOUBLE, fMapLULong DOUBLE, "
     "fMapLULati DOUBLE, fMapRULong DOUBLE, fMapRULati DOUBLE, fMapRBLong DOUBLE, fMapRBLati "
     "DOUBLE)"},
    {"PropInt",
     "CREATE TABLE PropInt (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fObjType INT, "
     "fObjID INT, fUserFlag INT, fValue INT)"},
    {"PropDouble",
     "CREATE TABLE PropDouble (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fObjType INT, "
     "fObjID INT, fUserFlag INT, fValue DOUBLE)"},
    {"PropText",
     "CREATE TABLE PropText (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fObjType INT, "
     "fObjID INT, fUserFlag INT, fValue TEXT)"},
    {"VP",
     "CREATE TABLE VP (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(128), fTypeID INT, fParentID "
     "INT, fPOIID INT, fWPID INT, fVPID INT, fOrder INT)"},
    {"GPSLog",
     "CREATE TABLE GPSLog (fID INT PRIMARY KEY, fZero INT, fGPSTime1 INT, fGPSTime2 INT, "
     "fGPSSpeed DOUBLE)"},
    {"VStyle",
     "CREATE TABLE VStyle (fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fVSDefineType INT, "
     "fVSStyleType INT, fVSPattern INT, fVSWidth INT, fVSHeight INT, fVSFColor INT, fVSBColor INT, "
     "fVSOColor INT, fVSFontSize INT, fVSFontName VARCHAR(128), fVSPatternName VARCHAR(128), "
     "fVSIconName VARCHAR(128))"},
    {"VSTag",
     "CREATE TABLE VSTag (fID INT PRIMARY KEY, fZero INT, fStartType INT, fStartID INT, fEndType "
     "INT, fEndID INT)"},
};

// The columns are fUserType, fDBType, fObjNo, fObjFreeNo and fTypeName. Row 0 carries the version,
// 12, in fDBType. Tables with the same columns share a kind there: 2 for TagD and FileD, 4 for
// NTag, FTag and VSTag.
const char* kSummaryRows =
    "0|12|0|0|NULL\n1|1|0|0|TypeD\n2|2|0|0|TagD\n3|2|0|0|FileD\n4|3|0|0|ValD\n5|4|0|0|NTag\n"
    "6|4|0|0|FTag\n7|5|0|0|Val\n8|6|0|0|CP\n9|7|0|0|POI\n10|8|0|0|WP\n11|9|0|0|Line\n"
    "12|16|0|0|Map\n13|17|0|0|PropInt\n14|18|0|0|PropDouble\n15|19|0|0|PropText\n16|20|0|0|VP\n"
    "17|21|0|0|GPSLog\n18|22|0|0|VStyle\n19|4|0|0|VSTag\n";

// Gives "fObjNo|fObjFreeNo" for one type. Released rows count in both numbers, so "3|1" means
// three rows of which one is free.
std::string SummaryRow(const std::filesystem::path& p, int type) {
  return SqlOne(p,
                "SELECT fObjNo, fObjFreeNo FROM QM_KDZLib WHERE fUserType=" + std::to_string(type));
}

// The other two fields follow from t, so a row shows which call wrote it: t = 9 gives 9, 18 and
// 4.5.
kdzGPSLog_S* Log(Lib& lib, uint32_t t) {
  return NewGPSLog(t, lib.get(), t * 2, t * 0.5);
}

TEST(KdzObjDB, NewFileHasTheSchemaAndSummaryRows) {
  if (!testenv::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 command missing";
  Lib lib(NewDbPath("schema"));
  ASSERT_TRUE(lib.Open()) << lib.Error();
  ASSERT_TRUE(lib.Close());
  EXPECT_EQ(SqlCmd(lib.path, "SELECT * FROM QM_KDZLib;"), kSummaryRows);
  EXPECT_EQ(SqlCmd(lib.path, "PRAGMA encoding;"), "UTF-16le\n");
  auto rows = SqlRows(lib.path, "SELECT name, sql FROM sqlite_master WHERE type='table'");
  // Equal sizes, together with each name being found in the map, mean that no table is missing and
  // none is extra.
  ASSERT_EQ(rows.size(), kSchema.size());
  for (const std::string& r : rows) {
    // The query joins name and SQL text with a bar. Cutting at the first one is enough, as no
    // table name contains a bar.
    std::string name = r.substr(0, r.find('|'));
    ASSERT_TRUE(kSchema.count(name)) << name;
    EXPECT_EQ(r.substr(r.find('|') + 1), kSchema.at(name));
  }
  // A new file has empty object tables, while the summary has 20 rows: the version row and one for
  // each of the 19 types.
  for (const auto& [name, sql] : kSchema)
    EXPECT_EQ(SqlOne(lib.path, "SELECT count(*) FROM " + name), name == "QM_KDZLib" ? "20" : "0");
}

// A release changes the row instead of deleting it, so the ids in the file stay without gaps,
// which loading depends on. The next creation then fills the freed row.
TEST(KdzObjDB, DeletedIdIsReusedInPlace) {
  Lib lib(NewDbPath("reuse"));
  ASSERT_TRUE(lib.Open());
  kdzGPSLog_S* a = Log(lib, 1);
  kdzGPSLog_S* b = Log(lib, 2);
  kdzGPSLog_S* c = Log(lib, 3);
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(ReleaseObj(b, lib.get(), false));
  ASSERT_TRUE(lib->GetDB()->Flush()) << lib.Error();
  EXPECT_EQ(SqlOne(lib.path, "SELECT * FROM GPSLog WHERE fID=2"), "2|1|0|0|0.0");
  // fObjNo stays at 3 because the released row is still in the table; the 1 is the count of free
  // ids.
  EXPECT_EQ(SummaryRow(lib.path, OBJ_GPSLOG), "3|1");

  // The same address comes back, so a pointer kept from before the release now shows the new
  // record.
  kdzGPSLog_S* d = Log(lib, 9);
  ASSERT_EQ(d, b) << "the released record is reused";
  EXPECT_EQ(d->fID, 2u);
  ASSERT_TRUE(lib.Close());
  EXPECT_EQ(SqlRows(lib.path, "SELECT * FROM GPSLog"),
            (std::vector<std::string>{"1|0|1|2|0.5", "2|0|9|18|4.5", "3|0|3|6|1.5"}));
  EXPECT_EQ(SummaryRow(lib.path, OBJ_GPSLOG), "3|0");
}

// Within one session the id released last is reused first, which for 2, 5, 3 would give 3, 5, 2.
// The release order is not stored, so after a reopen the order depends on the ids alone.
TEST(KdzObjDB, AfterReopenFreedIdsAreReusedHighestFirst) {
  Lib lib(NewDbPath("reopen"));
  ASSERT_TRUE(lib.Open());
  std::vector<kdzGPSLog_S*> logs;
  for (uint32_t i = 1; i <= 6; ++i) logs.push_back(Log(lib, i));
  for (int i : {2, 5, 3}) ASSERT_TRUE(ReleaseObj(logs[i - 1], lib.get(), false));
  ASSERT_TRUE(lib.Reopen()) << lib.Error();
  EXPECT_EQ(lib->GetDB()->GetTypeIndex(OBJ_GPSLOG)->freeCount, 3u);
  std::vector<uint32_t> ids;
  // Three free ids serve the first three calls; the fourth finds none and takes a new id, 7, after
  // the highest one in use.
  for (int i = 0; i < 4; ++i) ids.push_back(Log(lib, 100 + i)->fID);
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 3, 2, 7}));
  ASSERT_TRUE(lib.Close());
  EXPECT_EQ(SqlOne(lib.path, "SELECT group_concat(fID || ':' || fGPSTime1) FROM GPSLog"),
            "1:1,2:102,3:101,4:4,5:100,6:6,7:103");
}

// The count is the next multiple of 256 above the number of rows: 2600 / 256 is 10, and 11 * 256
// is 2816. An exact multiple moves up too, so 256 rows get 512. For 0xFFFFFFFF the next multiple
// would overflow 32 bits, so the result stays at 0xFFFFFF00.
TEST(KdzObjDB, BucketCountFollowsExpectedRows) {
  struct Case {
    uint32_t rows, buckets;
  } cases[] = {{0, 256},
               {255, 256},
               {256, 512},
               {2600, 2816},
               {10239, 10240},
               {500000, 500224},
               {0x7FFFFFFF, 0x80000000u},
               {0xFFFFFFFF, 0xFFFFFF00u}};
  for (const Case& c : cases) EXPECT_EQ(IdHashBucketsFor(c.rows), c.buckets) << c.rows;

  Lib lib(NewDbPath("buckets"));
  ASSERT_TRUE(lib.Open());
  // 256 rows is the smallest count that needs a second block of 256, so the size seen after the
  // reopen must come from the rows loaded and not from a fixed minimum.
  for (uint32_t i = 1; i <= 256; ++i) Log(lib, i);
  ASSERT_TRUE(lib.Reopen());
  IdHash_S* h = lib->GetDB()->GetTypeIndex(OBJ_GPSLOG)->hash;
  EXPECT_EQ(h->buckets, 512u);
  EXPECT_EQ(h->highestSeen, 256u);
}

// Ids filed in different sizes of the growing table must each find their own
// record, live or released, and the free chain must hand them back in
// release order.
TEST(KdzObjDB, HashedLookupReturnsExactlyTheAskedId) {
  Lib lib(NewDbPath("hashed"));
  ASSERT_TRUE(lib.Open());
  // 30730 records take the table from its size for an empty file through many growths. The ids
  // picked below lie 10240 apart, from 5 to 30725, so they were entered at very different table
  // sizes.
  const uint32_t n = 3 * 10240 + 10;
  for (uint32_t i = 1; i <= n; ++i) ASSERT_NE(Log(lib, i), nullptr);
  IdHash_S* h = lib->GetDB()->GetTypeIndex(OBJ_GPSLOG)->hash;
  EXPECT_GE(h->buckets, n);
  EXPECT_EQ(h->highestSeen, n);

  const uint32_t spread[] = {5, 5 + 10240, 5 + 20480, 5 + 30720};
  auto find = [&](uint32_t id) { return kdzLib_C::FindObj(lib.get(), OBJ_GPSLOG, id); };
  for (uint32_t id : spread) ASSERT_EQ(find(id)->uOwnID, id);
  // The one record that stays live is remembered by address, so the later check shows that
  // releasing its neighbours neither moved nor replaced it.
  kdzObj_S* keep = find(spread[3]);
  for (uint32_t id : {spread[0], spread[2], spread[1]})
    ASSERT_TRUE(ReleaseObj(find(id), lib.get(), false));
  // FindObj must return released records as well: creation takes over the record of a freed id, so
  // that record has to stay reachable.
  for (uint32_t id : spread) {
    kdzObj_S* r = find(id);
    ASSERT_NE(r, nullptr) << id;
    EXPECT_EQ(r->uOwnID, id);
    EXPECT_EQ(r->IsDeleted(), id != spread[3]) << id;
  }
  EXPECT_EQ(find(spread[3]), keep);

  // The ids were released as 5, 20485, 10245 and come back the other way round, last released
  // first. The fourth call finds the chain empty and takes n + 1.
  auto check = [&](const char* when) {
    std::vector<uint32_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(Log(lib, 7)->fID);
    EXPECT_EQ(got, (std::vector<uint32_t>{spread[1], spread[2], spread[0], n + 1})) << when;
  };
  check("before a reopen");
  ASSERT_TRUE(lib.Close());
  EXPECT_EQ(SqlOne(lib.path, "SELECT count(*), sum(fZero) FROM GPSLog"),
            std::to_string(n + 1) + "|0");

  // Loaded deleted rows chain highest first.
  ASSERT_TRUE(lib.Open());
  // The same release order as before, but now with a reopen in between, so that the chain comes
  // from the loaded rows: 20485, 10245, 5.
  for (uint32_t id : {spread[0], spread[2], spread[1]})
    ASSERT_TRUE(ReleaseObj(find(id), lib.get(), false));
  ASSERT_TRUE(lib.Reopen());
  std::vector<uint32_t> got;
  for (int i = 0; i < 3; ++i) got.push_back(Log(lib, 7)->fID);
  EXPECT_EQ(got, (std::vector<uint32_t>{spread[2], spread[1], spread[0]}));
  for (uint32_t id : spread) EXPECT_EQ(find(id)->uOwnID, id);
}

// The table sized at open grows as new ids pass it: every id keeps finding
// its own record, released ones too, and an id refused at the edge of a
// growth is given to the next object.
TEST(KdzObjDB, LookupsStayExactAsTheTableGrowsPastItsOpenSize) {
  // These counts sit at the edges of a block: 255 rows give 256 slots, with one id to go; 256 give
  // 512, half empty; 511 give 512, again with one to go.
  for (uint32_t rows : {255u, 256u, 511u}) {
    SCOPED_TRACE(rows);
    Lib lib(NewDbPath("grow"));
    ASSERT_TRUE(lib.Open());
    for (uint32_t i = 1; i <= rows; ++i) ASSERT_NE(Log(lib, i), nullptr);
    ASSERT_TRUE(lib.Close());
    // The trigger goes in while the library is closed, after the rows exist. It refuses just the
    // marker value 999999, so the other inserts of the test are not touched.
    ASSERT_EQ(SqlExec(lib.path,
                      "CREATE TRIGGER refuse BEFORE INSERT ON GPSLog WHEN NEW.fGPSTime1=999999 "
                      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"),
              "");
    ASSERT_TRUE(lib.Open()) << lib.Error();
    auto find = [&](uint32_t id) { return kdzLib_C::FindObj(lib.get(), OBJ_GPSLOG, id); };
    const uint32_t slots = lib->GetDB()->GetTypeIndex(OBJ_GPSLOG)->hash->buckets;
    ASSERT_GT(slots, rows);

    // Fill the table to its last slot; the id past it is refused, then reused.
    for (uint32_t id = rows + 1; id <= slots; ++id) ASSERT_EQ(Log(lib, id)->fID, id);
    // This is the first id beyond the table, so growth and refusal meet in one call. No record may
    // be left behind under that id, and the loop below must get the same id again.
    EXPECT_EQ(Log(lib, 999999), nullptr);
    EXPECT_EQ(find(slots + 1), nullptr);
    // Going to three times the open size, for example 768 for 256 slots, makes the table grow
    // further after the first step past its edge.
    const uint32_t total = 3 * slots;
    for (uint32_t id = slots + 1; id <= total; ++id) ASSERT_EQ(Log(lib, id)->fID, id);

    // Picked from both ends and from either side of the old table edge, where an entry filed under
    // the wrong size would be missed.
    const std::set<uint32_t> released = {1, rows, slots, slots + 1, total};
    for (uint32_t id : released) ASSERT_TRUE(ReleaseObj(find(id), lib.get(), false));
    auto verify = [&](const char* when) {
      SCOPED_TRACE(when);
      for (uint32_t id = 1; id <= total; ++id) {
        auto* r = static_cast<kdzGPSLog_S*>(find(id));
        ASSERT_NE(r, nullptr) << id;
        ASSERT_EQ(r->uOwnID, id);
        ASSERT_EQ(r->IsDeleted(), released.count(id) == 1) << id;
        // Release clears the stored fields, so the time can be compared for live records alone.
        if (!r->IsDeleted()) {
          ASSERT_EQ(r->fGPSTime1, id);
        }
      }
      EXPECT_EQ(find(0), nullptr);
      EXPECT_EQ(find(total + 1), nullptr);
    };
    verify("after the growth");
    ASSERT_TRUE(lib.Reopen()) << lib.Error();
    verify("after a reopen");
    std::vector<uint32_t> got;
    for (int i = 0; i < 6; ++i) got.push_back(Log(lib, 7)->fID);
    // Five freed ids come back highest first, and the sixth call has to open a new one.
    EXPECT_EQ(got, (std::vector<uint32_t>{total, slots + 1, slots, rows, 1, total + 1}));
  }
}

// Files whose summary or rows do not fit are refused; harmless differences open.
TEST(KdzObjDB, SummaryAndRowChecksAtOpen) {
  // Each case damages a good file holding three GPSLog rows, type 17, with one statement, and says
  // whether the file may still open.
  struct Case {
    const char* what;
    const char* sql;
    bool opens;
  } cases[] = {
      {"type out of order", "UPDATE QM_KDZLib SET fUserType=6 WHERE fTypeName='NTag';", false},
      {"wrong kind", "UPDATE QM_KDZLib SET fDBType=5 WHERE fUserType=5;", false},
      {"wrong table name", "UPDATE QM_KDZLib SET fTypeName='Tag' WHERE fUserType=2;", false},
      {"version row missing", "DELETE FROM QM_KDZLib WHERE fUserType=0;", false},
      {"summary ends early", "DELETE FROM QM_KDZLib WHERE fUserType=19;", false},
      {"version 5", "UPDATE QM_KDZLib SET fDBType=5 WHERE fUserType=0;", false},
      {"version 13", "UPDATE QM_KDZLib SET fDBType=13 WHERE fUserType=0;", true},
      {"more rows counted than stored", "UPDATE QM_KDZLib SET fObjNo=4 WHERE fUserType=17;", false},
      {"fewer rows counted than stored", "UPDATE QM_KDZLib SET fObjNo=2 WHERE fUserType=17;", true},
      {"id out of sequence", "UPDATE GPSLog SET fID=7 WHERE fID=2;", false},
      {"extra summary rows", "INSERT INTO QM_KDZLib VALUES(20, 4, 0, 0, 'Extra');", true},
  };
  for (const Case& c : cases) {
    // A new file for each case keeps the damage of one from reaching the next.
    Lib lib(NewDbPath("check"));
    ASSERT_TRUE(lib.Open());
    for (uint32_t i = 1; i <= 3; ++i) Log(lib, i);
    ASSERT_TRUE(lib.Close());
    ASSERT_EQ(SqlExec(lib.path, c.sql), "") << c.what;
    // A summary that counts 4 rows where 3 are stored is refused, but one that counts 2 opens. A
    // lower version than 12 is refused in the case with 5, a higher one accepted in the case with
    // 13.
    EXPECT_EQ(lib.Open(), c.opens) << c.what;
    EXPECT_EQ(lib->GetState(), c.opens ? kdzLib_C::kOpen : kdzLib_C::kOpenFailed) << c.what;
    if (!c.opens) {
      EXPECT_FALSE(lib.Error().empty()) << c.what;
    }
    lib.Close();
  }
}

// A COMMIT that fails (here: another connection reads the file) is not a save.
TEST(KdzObjDB, FlushReportsAFailedCommit) {
  Lib lib(NewDbPath("commit"));
  ASSERT_TRUE(lib.Open());
  // Ends the work of opening first, so that the second connection finds a committed file and can
  // read the summary table.
  ASSERT_TRUE(lib->GetDB()->Flush());
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(lib.path.string().c_str(), &reader), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // A plain BEGIN takes no lock in SQLite; the lock comes with the first read. That is why the
  // statement below is stepped to a row and then left unfinished: it holds a shared lock on the
  // file.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN;", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT * FROM QM_KDZLib", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);

  // The INSERT itself succeeds beside a reader, since a writer needs the file to itself only when
  // it commits. The failure therefore shows up at the flush and not here.
  ASSERT_NE(Log(lib, 1), nullptr);
  EXPECT_FALSE(lib->GetDB()->Flush());
  // The message must name both the cause and the statement that failed, so that a lost save can be
  // told from a failed row write.
  std::string err = lib.Error();
  EXPECT_NE(err.find("locked"), std::string::npos) << err;
  EXPECT_NE(err.find("COMMIT"), std::string::npos) << err;
  EXPECT_TRUE(lib->GetDB()->InTransaction()) << "the work waits for the next flush";

  // The statement has to be finalized before the COMMIT of the reader; both together give up the
  // shared lock that blocked the writer.
  sqlite3_finalize(st);
  sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  // The second flush commits the same transaction, so the record created before the failure is
  // saved without being created again.
  EXPECT_TRUE(lib->GetDB()->Flush()) << lib.Error();
  EXPECT_EQ(SqlOne(lib.path, "SELECT count(*) FROM GPSLog"), "1");
  EXPECT_EQ(SummaryRow(lib.path, OBJ_GPSLOG), "1|0");
}

// A refused INSERT or UPDATE leaves the id unused and the file loadable.
TEST(KdzObjDB, FailedRowWriteLeavesIdUnusedAndFileOpenable) {
  Lib lib(NewDbPath("insert"));
  ASSERT_TRUE(lib.Open());
  // The library is closed so that its tables are in the file before the triggers are added to
  // them.
  ASSERT_TRUE(lib.Close());
  // Two triggers are needed because creation writes in two ways: INSERT for a new id and UPDATE
  // for a reused one. Both refuse the name "boom".
  ASSERT_EQ(SqlExec(lib.path,
                    "CREATE TRIGGER refuse_ins BEFORE INSERT ON POI WHEN NEW.fName='boom' "
                    "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"
                    "CREATE TRIGGER refuse_upd BEFORE UPDATE ON POI WHEN NEW.fName='boom' "
                    "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"),
            "");
  ASSERT_TRUE(lib.Open()) << lib.Error();
  GeoPt_S pos(8.5, 47.3, 400);
  auto poi = [&](const char16_t* name) {
    return NewPOI(name, lib.get(), 0, 0, pos, nullptr, nullptr, 0);
  };
  kdzPOI_S* a = poi(u"a");
  ASSERT_NE(a, nullptr);
  // The failed creation must take back its id. If id 2 stayed counted without a row, the summary
  // would claim more rows than the table has, and the next open would be refused.
  EXPECT_EQ(poi(u"boom"), nullptr);
  std::string err = lib.Error();
  EXPECT_NE(err.find("refused by test"), std::string::npos) << err;
  EXPECT_NE(err.find("INSERT INTO POI VALUES ("), std::string::npos) << err;
  EXPECT_EQ(lib->GetDB()->GetTypeIndex(OBJ_POI)->highestId, 1u);
  kdzPOI_S* b = poi(u"b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->fID, 2u) << "the refused id is given again";

  // A reused id whose UPDATE fails goes back onto the free chain.
  ASSERT_TRUE(ReleaseObj(a, lib.get(), false));
  EXPECT_EQ(poi(u"boom"), nullptr);
  // The id was taken off the chain for the attempt, so the failure has to put it back at the head.
  // Otherwise id 1 would be lost until the file is loaded again.
  EXPECT_EQ(lib->GetDB()->GetTypeIndex(OBJ_POI)->freeHead, 1u);
  kdzPOI_S* c = poi(u"c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->fID, 1u);

  ASSERT_TRUE(lib.Close()) << lib.Error();
  EXPECT_EQ(SqlRows(lib.path, "SELECT fID, fZero, fName FROM POI"),
            (std::vector<std::string>{"1|0|c", "2|0|b"}));
  // Two rows and no free id, the same as the table itself, although two creations failed on the
  // way.
  EXPECT_EQ(SummaryRow(lib.path, OBJ_POI), "2|0");
  ASSERT_TRUE(lib.Open()) << lib.Error();
  EXPECT_EQ(poi(u"d")->fID, 3u);
}

// A release is accepted once. If the same id were chained twice, two creations in a row would get
// it and share one record and one row.
TEST(KdzObjDB, DoubleReleaseChainsTheIdOnce) {
  Lib lib(NewDbPath("double"));
  ASSERT_TRUE(lib.Open());
  kdzGPSLog_S* a = Log(lib, 1);
  Log(lib, 2);
  ASSERT_TRUE(ReleaseObj(a, lib.get(), false));
  EXPECT_FALSE(ReleaseObj(a, lib.get(), false));
  EXPECT_FALSE(ReleaseObj(a, lib.get(), true));
  ObjIndex_S* idx = lib->GetDB()->GetTypeIndex(OBJ_GPSLOG);
  EXPECT_EQ(idx->freeCount, 1u);
  // The free id 1 is used up by this call, so the next one must go on with 3, the first id never
  // given out.
  EXPECT_EQ(Log(lib, 3)->fID, 1u);
  EXPECT_EQ(Log(lib, 4)->fID, 3u) << "the id must not come back a second time";
  ASSERT_TRUE(lib.Close());
  EXPECT_EQ(SummaryRow(lib.path, OBJ_GPSLOG), "3|0");
}

// The pixel position is an integer in memory but its columns are DOUBLE, so the file can hold
// fractions and values beyond 32 bits. Loading cuts fractions towards zero, 12.9 to 12 and -3.7 to
// -3, and limits the rest to the ends of the range.
TEST(KdzObjDB, PixelPositionIsStoredAsDoubleAndReadTruncated) {
  Lib lib(NewDbPath("pixel"));
  ASSERT_TRUE(lib.Open());
  ASSERT_NE(NewPOI(u"p", lib.get(), 12, 34, GeoPt_S(1, 2, 3), nullptr, nullptr, 0), nullptr);
  ASSERT_TRUE(lib.Close());
  EXPECT_EQ(SqlOne(lib.path, "SELECT fLongitude, typeof(fLongitude), fLatitude FROM POI"),
            "12.0|real|34.0");
  ASSERT_EQ(SqlExec(lib.path, "UPDATE POI SET fLongitude=12.9, fLatitude=-3.7;"), "");
  ASSERT_TRUE(lib.Open());
  auto* p = static_cast<kdzPOI_S*>(kdzLib_C::FindObj(lib.get(), OBJ_POI, 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->fLongitude, 12);
  EXPECT_EQ(p->fLatitude, -3);
  EXPECT_EQ(p->fRealLong, 1.0);

  // A damaged file may hold anything there: it reads back within 32 bits.
  struct Case {
    // Converting a double outside the range of int32_t is undefined in C++, so the limit has to be
    // applied before the cast. SQLite reads 9e999 as infinity, which ends at the same limits, and
    // NULL becomes 0.
    const char* stored;
    int32_t want;
  } cases[] = {{"2147483646.9", INT32_MAX - 1},
               {"2147483647.5", INT32_MAX},
               {"1e12", INT32_MAX},
               {"-2147483647.5", -INT32_MAX},
               {"-2147483648.0", INT32_MIN},
               {"-1e12", INT32_MIN},
               {"9e999", INT32_MAX},
               {"-9e999", INT32_MIN},
               {"NULL", 0}};
  for (const Case& c : cases) {
    // The library from the round before is still open here. It is closed first so that the new
    // value is read from the file by the next open.
    ASSERT_TRUE(lib.Close());
    ASSERT_EQ(SqlExec(lib.path, std::string("UPDATE POI SET fLongitude=") + c.stored +
                                    ", fLatitude=" + c.stored + ";"),
              "");
    ASSERT_TRUE(lib.Open()) << c.stored;
    p = static_cast<kdzPOI_S*>(kdzLib_C::FindObj(lib.get(), OBJ_POI, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->fLongitude, c.want) << c.stored;
    EXPECT_EQ(p->fLatitude, c.want) << c.stored;
  }
}

// The records are laid out so that id order and fOrder order differ and a released place mark lies
// between two live ones. A query that ignored its ordering or the deleted flag would give other
// ids.
TEST(KdzObjDB, QueriesSelectLiveRecordsByTheirConditions) {
  Lib lib(NewDbPath("query"));
  ASSERT_TRUE(lib.Open());
  kdzLib_C* L = lib.get();
  kdzMap_S* m1 = NewMap(u"m1", L, u"a.jpg", 0);
  kdzMap_S* g = NewMap(u"GLOBAL", L, nullptr, 1);
  kdzMap_S* m2 = NewMap(u"m2", L, u"b.jpg", 0);
  m1->fOrder = 3, m1->fBeCal = 1, g->fOrder = 1, m2->fOrder = 2, m2->fParentID = m1->fID;
  for (kdzMap_S* m : {m1, g, m2}) ASSERT_TRUE(UpdateObjInDB(m));
  kdzTypeD_S* cat = NewTypeD(u"cat", L, nullptr, 9);
  kdzPOI_S* p1 = NewPOI(u"p1", L, 10, 10, GeoPt_S(8, 47), cat, m1, 0);
  kdzPOI_S* p2 = NewPOI(u"p2", L, 50, 50, GeoPt_S(9, 48), nullptr, nullptr, 0);
  kdzPOI_S* p3 = NewPOI(u"p3", L, 90, 90, GeoPt_S(10, 49), cat, nullptr, 0);
  kdzLine_S* t = NewLine(u"t", L, cat, nullptr);
  std::vector<kdzWayPoint_S*> wps;
  for (int i = 0; i < 5; ++i) {
    wps.push_back(NewWP(i, i, L, t, GeoPt_S(8 + i, 47 + i), nullptr, nullptr));
    // fOrder runs against the ids: point 1 gets 5 and point 5 gets 1.
    wps.back()->fOrder = 5 - i;
    UpdateObjInDB(wps.back());
  }
  ASSERT_TRUE(ReleaseObj(p2, L, false));

  // Reads the ids in list order and empties the list, so that the next query starts with an empty
  // one.
  auto ids = [](ptrList_T<>& l) {
    std::vector<uint32_t> v;
    for (auto* n = l.head; n; n = n->next) v.push_back(static_cast<kdzObj_S*>(n->data)->fID);
    l.RemoveAll();
    return v;
  };
  using V = std::vector<uint32_t>;
  ptrList_T<> l;
  GeoRegion_S empty;
  IntRect_S zero;
  // An all-zero rectangle and an unset region mean no condition, the same as null, so both live
  // marks are found. Taken literally they would match nothing.
  EXPECT_EQ(kdzLib_C::QueryPOIs(L, l, &zero, &empty, 0), 2);
  EXPECT_EQ(ids(l), (V{1, 3}));
  GeoRegion_S box;
  // The box is in degrees and is compared with the real position: p3 at 10, 49 lies inside it and
  // p1 at 8, 47 does not.
  box.SetBox(9.5, 48.5, 12, 50);
  EXPECT_EQ(kdzLib_C::QueryPOIs(L, l, nullptr, &box, 0), 1);
  EXPECT_EQ(ids(l), (V{3}));
  // The rectangle is compared with the pixel position instead, and p1 at 10, 10 is the one mark
  // within 20 by 20.
  IntRect_S rect{0, 0, 20, 20};
  kdzLib_C::QueryPOIs(L, l, &rect, nullptr, 0);
  EXPECT_EQ(ids(l), (V{1}));
  kdzLib_C::QueryPOIs(L, l, nullptr, nullptr, m1->fID);
  EXPECT_EQ(ids(l), (V{1}));
  kdzLib_C::QueryByRef(L, l, OBJ_POI, OBJ_TYPED, cat->fID);
  EXPECT_EQ(ids(l), (V{1, 3}));
  EXPECT_EQ(kdzLib_C::QueryByRef(L, l, OBJ_POI, OBJ_WP, 1), 0) << "no column refers to a point";

  EXPECT_EQ(kdzLib_C::QueryMaps(L, l, 0, 0, 0), 3);
  EXPECT_EQ(ids(l), (V{2, 3, 1})) << "fOrder order";
  // The 2 picks the map made with 1 as the last argument of NewMap. The next call ends at m1,
  // whose fBeCal is set, and the one after it at the map whose parent is m1.
  kdzLib_C::QueryMaps(L, l, 2, 0, 0);
  EXPECT_EQ(ids(l), (V{2}));
  kdzLib_C::QueryMaps(L, l, 1, 2, 0);
  EXPECT_EQ(ids(l), (V{1}));
  kdzLib_C::QueryMaps(L, l, 0, 0, m1->fID);
  EXPECT_EQ(ids(l), (V{3}));

  // An upper bound of -1 switches the fOrder range off. In the next call the range 2 to 3 includes
  // both ends: fOrder 2 is point 4 and fOrder 3 is point 3.
  kdzLib_C::QueryWayPoints(L, l, 0, nullptr, nullptr, 0, -1);
  EXPECT_EQ(ids(l), (V{5, 4, 3, 2, 1}));
  kdzLib_C::QueryWayPoints(L, l, 0, nullptr, nullptr, 2, 3);
  EXPECT_EQ(ids(l), (V{4, 3}));
  GeoRegion_S wbox;
  // Edges belong to the box: point 2 lies exactly on its corner at 9, 48 and is found. Point 3
  // comes before it because its fOrder is 3 against 4.
  wbox.SetBox(9, 48, 10.5, 50);
  kdzLib_C::QueryWayPoints(L, l, 0, nullptr, &wbox, 0, -1);
  EXPECT_EQ(ids(l), (V{3, 2}));
  kdzLib_C::QueryLines(L, l, 0, false, 0);
  EXPECT_EQ(ids(l), (V{1}));
  EXPECT_EQ(kdzLib_C::QueryLines(L, l, 0, true, 0), 0);
  EXPECT_EQ(kdzLib_C::QueryAll(L, OBJ_POI, l), 2);
  l.RemoveAll();

  NewPropInt(L, p1, u"t1", 5);
  NewPropInt(L, p3, u"t1", 6);
  // Both properties have the same name, so the owner alone decides, and the one of p3 was the
  // second created.
  lib->GetDB()->QueryPropsOfObj(l, OBJ_PROPINT, OBJ_POI, p3->fID);
  EXPECT_EQ(ids(l), (V{2}));
}

}  // namespace

// A bulk build writes its rows in batches: every row reaches the file in id
// order with its latest fields (also when a record of another type was
// updated in between), queries and updates in between see them, and
// a batch the file refuses keeps the whole build out of the file.
TEST(KdzObjDB, BulkBuildWritesItsRowsInBatches) {
  if (!testenv::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 command missing";
  Lib lib(NewDbPath("bulk"));
  ASSERT_TRUE(lib.Open());
  kdzObjDB_C* db = lib->GetDB();
  // The five rows beyond the full batches never fill a batch, so they reach the file just if
  // something other than a full batch writes them out.
  const uint32_t n = 3 * kInsertBatch + 5;  // full batches and a rest
  db->BeginBulk();
  for (uint32_t i = 1; i <= n; ++i) ASSERT_NE(Log(lib, i), nullptr);
  // An update of a record of another type leaves the waiting rows waiting.
  kdzTypeD_S* type = NewTypeD(u"bulk", lib.get(), nullptr, 0);
  ASSERT_NE(type, nullptr);
  type->fOrder = 7;
  ASSERT_TRUE(UpdateObjInDB(lib.get(), type));
  // Changed after its insert, before its batch was written.
  auto* last = static_cast<kdzGPSLog_S*>(kdzLib_C::FindObj(lib.get(), OBJ_GPSLOG, n));
  // There is no UpdateObjInDB after this change. The value still has to arrive, because a waiting
  // row is written from the record as it is at that moment, not from a copy made at creation.
  last->fGPSSpeed = 99.5;
  ptrList_T<> all;
  // The query must count the rows still waiting as well, or it would fall short of n.
  EXPECT_EQ(db->QueryAllOfType(all, OBJ_GPSLOG), int(n));
  // Id 2 belongs to the first batch, so its row is released and then filled again inside the same
  // build. The number of rows therefore stays n, and row 2 ends up with the time n + 1.
  ASSERT_TRUE(ReleaseObj(kdzLib_C::FindObj(lib.get(), OBJ_GPSLOG, 2), lib.get(), false));
  ASSERT_NE(Log(lib, n + 1), nullptr);  // takes id 2 again
  ASSERT_TRUE(db->EndBulk());
  ASSERT_TRUE(db->Flush());
  EXPECT_EQ(SqlOne(lib.path, "SELECT count(*), min(fID), max(fID) FROM GPSLog"),
            std::to_string(n) + "|1|" + std::to_string(n));
  EXPECT_EQ(SqlOne(lib.path, "SELECT fGPSTime1 FROM GPSLog WHERE fID=2"), std::to_string(n + 1));
  EXPECT_EQ(SqlOne(lib.path, "SELECT fGPSSpeed FROM GPSLog WHERE fID=" + std::to_string(n)),
            "99.5");
  EXPECT_EQ(SqlOne(lib.path, "SELECT fOrder FROM TypeD WHERE fName='bulk'"), "7");
  ASSERT_TRUE(lib.Close());
  ASSERT_TRUE(lib.Open()) << lib.Error();
  ASSERT_NE(kdzLib_C::FindObj(lib.get(), OBJ_GPSLOG, n), nullptr);

  // A refused row: nothing of the build reaches the file.
  ASSERT_TRUE(lib.Close());
  ASSERT_EQ(SqlExec(lib.path,
                    "CREATE TRIGGER refuse BEFORE INSERT ON GPSLog WHEN NEW.fGPSTime1=777777 "
                    "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"),
            "");
  ASSERT_TRUE(lib.Open()) << lib.Error();
  db = lib->GetDB();
  db->BeginBulk();
  // The refused row is the eleventh, and a further batch follows it. The results of Log are not
  // checked here, as a waiting row can be refused later than the call that created it.
  for (uint32_t i = 0; i < 2 * kInsertBatch; ++i) Log(lib, i == 10 ? 777777 : 500000 + i);
  EXPECT_FALSE(db->EndBulk());
  // The failure outlasts EndBulk: the flush must refuse as well, or it would commit the batches
  // that did succeed and leave a partial build in the file.
  EXPECT_FALSE(db->Flush());
  lib.Close();
  EXPECT_EQ(SqlOne(lib.path, "SELECT count(*) FROM GPSLog"), std::to_string(n));
  // The summary must not have moved either; with a raised row count but no rows to match, the file
  // would be refused at the next open.
  EXPECT_EQ(SummaryRow(lib.path, OBJ_GPSLOG), std::to_string(n) + "|0");
}
