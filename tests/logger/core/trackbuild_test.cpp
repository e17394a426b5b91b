// The track builder on decoded points: splitting, skipped times, names in a
// fixed time zone, the device name, colours, push-to-log place marks, long
// logs, and cancels and store failures that must leave the project as it
// was.
#include "logger/core/trackbuild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "gpslink_fixture.h"
#include "logger/core/gpslink.h"
#include "logger/core/logdecode.h"
#include "settings/options.h"
#include "store/db/kdzobjdb.h"
#include "store/exchange/gpxwriter.h"
#include "store/model/linegeom.h"
#include "utDM/filetime.h"

using namespace gpslinktest;

namespace {

// 2024-01-01 23:30:00 UTC.
constexpr int64_t kT0 = 1704151800;

struct Pt {
  int64_t time;
  double lat = 48.1;
  double lon = 11.5;
  float height = 500;
  float speed = 4;
  int push = 0;
};

void Fill(LogPointArray_S& a, const std::vector<Pt>& pts) {
  ASSERT_TRUE(a.Init());
  for (const Pt& p : pts) {
    LogPoint_S lp = {};
    lp.time = p.time;
    lp.valid = 1;
    lp.latitude = p.lat;
    lp.longitude = p.lon;
    lp.height = p.height;
    lp.speed = p.speed;
    lp.push = p.push;
    ASSERT_TRUE(a.Append(lp));
  }
}

// A walk of n points dt seconds apart.
std::vector<Pt> Walk(int n, int64_t t0 = kT0, int dt = 5) {
  std::vector<Pt> v;
  for (int i = 0; i < n; ++i) v.push_back({t0 + int64_t(i) * dt, 48.1 + i * 1e-4, 11.5 + i * 2e-4});
  return v;
}

// Runs the C library in a fixed time zone for one test.
class FixedTz {
 public:
  explicit FixedTz(const char* tz) {
    const char* old = getenv("TZ");
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~FixedTz() {
    if (m_had)
      setenv("TZ", m_old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool m_had = false;
  std::string m_old;
};

std::u16string Name(const kdzLine_C* l) {
  return l && l->fName ? std::u16string(l->fName) : std::u16string();
}

int PointsOf(const kdzLine_C* l) {
  int n = 0;
  for (kdzWayPoint_C* wp = l->GetFirstWayPoint(); wp; wp = wp->GetNext()) ++n;
  return n;
}

class TrackBuildTest : public testing::Test {
 protected:
  int Build(const std::vector<Pt>& pts, int split = 60, const std::string& device = "") {
    LogPointArray_S a;
    Fill(a, pts);
    tracks.RemoveAll();
    return gpsLink_C::BuildTracks(&progress, prj.Project(), a, device, tracks, split);
  }
  std::vector<kdzLine_C*> Tracks() const {
    std::vector<kdzLine_C*> v;
    for (auto* n = tracks.head; n; n = n->next) v.push_back(n->data);
    return v;
  }
  void ExpectUntouched() {
    EXPECT_EQ(tracks.count, 0);
    EXPECT_EQ(prj.Count(OBJ_LINE), 0);
    EXPECT_EQ(prj.Count(OBJ_WP), 0);
    EXPECT_EQ(prj.Count(OBJ_GPSLOG), 0);
    EXPECT_EQ(prj.Count(OBJ_POI), 0);
    EXPECT_EQ(prj.Count(OBJ_VP), 0);
    EXPECT_EQ(prj.Count(OBJ_PROPINT), 0);
  }

  FixedTz tz{"UTC"};
  ProjectBench prj;
  DeviceProgress_S progress;
  ptrList_T<kdzLine_C> tracks;
};

struct SplitCase {
  const char* name;
  int gapSeconds;
  int split;
  int tracks;
};

class SplitTest : public TrackBuildTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, SplitsOnlyWhereTheGapExceedsTheSetting) {
  const SplitCase& c = GetParam();
  std::vector<Pt> pts = Walk(5);
  std::vector<Pt> more = Walk(5, pts.back().time + c.gapSeconds);
  pts.insert(pts.end(), more.begin(), more.end());
  ASSERT_EQ(Build(pts, c.split), LOGGER_OK);
  ASSERT_EQ(tracks.count, c.tracks);
  EXPECT_EQ(prj.Count(OBJ_LINE), c.tracks);
  EXPECT_EQ(prj.Count(OBJ_WP), 10);
  if (c.tracks == 2) {
    EXPECT_EQ(PointsOf(Tracks()[0]), 5);
    EXPECT_EQ(PointsOf(Tracks()[1]), 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Gaps, SplitTest,
                         testing::Values(SplitCase{"ExactlyTheGap", 3600, 60, 1},
                                         SplitCase{"OneSecondMore", 3601, 60, 2},
                                         SplitCase{"OneMinuteMore", 3660, 60, 2},
                                         SplitCase{"NoSplitSetting", 86400 * 30, 0, 1},
                                         SplitCase{"NegativeSetting", 86400, -5, 1},
                                         SplitCase{"ClockWentBack", -7200, 60, 1}),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                           return info.param.name;
                         });

TEST_F(TrackBuildTest, PointsWithoutTimeAreSkipped) {
  // Zero times neither start a track nor break one: the gap is measured
  // between the timed points around them.
  std::vector<Pt> pts = {{0}, {kT0}, {0}, {kT0 + 3000}, {0}, {kT0 + 3000 + 3700}, {0}};
  ASSERT_EQ(Build(pts), LOGGER_OK);
  ASSERT_EQ(tracks.count, 2);
  EXPECT_EQ(PointsOf(Tracks()[0]), 2);
  EXPECT_EQ(PointsOf(Tracks()[1]), 1);
  EXPECT_EQ(prj.Count(OBJ_WP), 3);

  EXPECT_EQ(Build({{0}, {0}}), LOGGER_NO_DATA);
  EXPECT_EQ(Build({}), LOGGER_NO_DATA);
  EXPECT_EQ(prj.Count(OBJ_LINE), 2);  // nothing more made
}

TEST_F(TrackBuildTest, EveryPointOfALongLogIsStoredWithItsTime) {
  const int n = 3 * LogPointArray_S::kGrowStep + 17;  // grows the array past 8192 twice
  ASSERT_EQ(Build(Walk(n, kT0, 1)), LOGGER_OK);
  ASSERT_EQ(tracks.count, 1);
  kdzLine_C* line = Tracks()[0];
  EXPECT_EQ(PointsOf(line), n);
  EXPECT_EQ(prj.Count(OBJ_GPSLOG), n);
  std::string why;
  EXPECT_TRUE(CheckLineGeometry(line, &why)) << why;
  // The last point's log holds its time and speed.
  uint32_t t1 = 0, t2 = 0;
  double speed = 0;
  ASSERT_TRUE(line->GetLastWayPoint()->GetLog(&t1, &t2, &speed));
  EXPECT_EQ(FileTimeFromWords(t1, t2), UnixToFileTime(kT0 + n - 1));
  EXPECT_DOUBLE_EQ(speed, 4.0);
  ASSERT_TRUE(line->GetTimes(&t1, &t2));
  EXPECT_EQ(FileTimeFromWords(t1, t2), UnixToFileTime(kT0));
  // Zoom levels were computed: a straight walk keeps only its ends and the
  // first points of its runs.
  EXPECT_EQ(line->GetFirstWayPoint()->GetLevel(), 0);
  EXPECT_EQ(line->GetFirstWayPoint()->GetNext()->GetLevel(), -1);
  // Progress moved up to, never onto, the end.
  EXPECT_LT(progress.current, progress.end);
  EXPECT_GT(progress.current, 90);
}

// The start time as every time on screen: a blank after the name, in the
// display zone, whatever zone the C library is in.
TEST_F(TrackBuildTest, NamesInTheDisplayZone) {
  const QString old = GetDispTimeZone();
  FixedTz minus5("UTC+5");
  ASSERT_TRUE(SetDispTimeZone(QStringLiteral("W. Europe Standard Time")));  // UTC+1 in winter
  ASSERT_EQ(Build(Walk(3)), LOGGER_OK);
  EXPECT_EQ(Name(Tracks()[0]), u"Track 1/2/24 12:30:00 AM");
  ASSERT_EQ(Build(Walk(3, kT0 + 86400), 60, "Bike"), LOGGER_OK);
  EXPECT_EQ(Name(Tracks()[0]), u"Bike 1/3/24 12:30:00 AM");
  ASSERT_TRUE(SetDispTimeZone(QStringLiteral("Tokyo Standard Time")));
  EXPECT_EQ(LoggedTrackName("", kT0), u"Track 1/2/24 8:30:00 AM");
  SetDispTimeZone(old);
}

TEST(TrackBuild, DeviceNameIsBoundedAndClean) {
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"Bike", u"Bike"},
      {"", u""},
      {"  Bike\x01\n\t ", u"Bike"},
      {"Ba\x7F"
       "d",
       u"Bad"},
      {"G\xC3\xA4rten", u"G\u00E4rten"},  // UTF-8
      {"\xE9t\xE9", u"\u00E9t\u00E9"},    // not UTF-8: one character per byte
      {std::string(40, 'x'), std::u16string(31, u'x')},
      {"<b>Bike</b>&amp;", u"<b>Bike</b>&amp;"},  // text, never markup
  };
  for (const auto& c : cases) EXPECT_EQ(SafeDeviceName(c.in), c.out) << c.in;
  // Cut by characters, not by bytes.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\xE2\x82\xAC";  // euro signs
  EXPECT_EQ(SafeDeviceName(wide), std::u16string(31, u'\u20AC'));
}

TEST_F(TrackBuildTest, DeviceNameNeverReachesMarkupUnescaped) {
  const std::string hostile = "</script><b onmouseover=\"x\">&'";
  ASSERT_EQ(Build(Walk(3), 60, hostile), LOGGER_OK);
  kdzLine_C* line = Tracks()[0];
  EXPECT_EQ(Name(line).rfind(u"</script><b onmouseover=\"x\">&' ", 0), 0u);
  // The web map page's record: no character that could end the script or
  // open markup.
  std::u16string js;
  line->WriteJsRecord(js);
  EXPECT_EQ(js.find(u'<'), std::u16string::npos);
  EXPECT_EQ(js.find(u'>'), std::u16string::npos);
  EXPECT_EQ(js.find(u'&'), std::u16string::npos);
  // GPX: the name as escaped text.
  const fs::path gpx = testenv::MakeTempDir("gpx") / "t.gpx";
  ASSERT_TRUE(ExportGpx(tracks, gpx.u16string().c_str()));
  const std::string text = testenv::ReadFile(gpx);
  EXPECT_NE(text.find("&lt;/script&gt;&lt;b onmouseover=&quot;x&quot;&gt;&amp;"), std::string::npos)
      << text.substr(0, 400);
  EXPECT_EQ(text.find("</script>"), std::string::npos);
  if (testenv::HaveProgram("xmllint")) {
    EXPECT_EQ(testenv::Run({"xmllint", "--noout", gpx.string()}), 0);
  }
}

TEST_F(TrackBuildTest, PaletteContinuesAfterTheProjectsTracks) {
  // Twelve tracks already in the project: the first new one takes colour 2.
  for (int i = 0; i < 12; ++i)
    ASSERT_NE(prj.Project()->NewLine(nullptr, GetRouteRootType(), u"Old"), nullptr);
  std::vector<Pt> pts = Walk(3);
  std::vector<Pt> more = Walk(3, kT0 + 7200);
  pts.insert(pts.end(), more.begin(), more.end());
  ASSERT_EQ(Build(pts), LOGGER_OK);
  ASSERT_EQ(tracks.count, 2);
  const uint8_t want[2][4] = {{85, 85, 0, 255}, {170, 85, 255, 255}};
  for (int i = 0; i < 2; ++i) {
    kdzVStyle_S* style = GetObjStyle(Tracks()[i]);
    ASSERT_NE(style, nullptr);
    const uint32_t c = uint32_t(style->fVSFColor);
    EXPECT_EQ(c & 0xFF, want[i][0]);
    EXPECT_EQ((c >> 8) & 0xFF, want[i][1]);
    EXPECT_EQ((c >> 16) & 0xFF, want[i][2]);
    EXPECT_EQ(c >> 24, want[i][3]);
    EXPECT_EQ(style->fVSWidth, 5);
    EXPECT_EQ(style->fVSPattern, 0);
  }
}

TEST_F(TrackBuildTest, PushToLogPointBecomesAPlaceMarkAtItsTrackPoint) {
  std::vector<Pt> pts = Walk(5);
  pts[2].push = 1;
  pts[2].lat = 48.25;
  pts[2].lon = 11.75;
  pts[2].height = 512.5f;
  ASSERT_EQ(Build(pts), LOGGER_OK);
  ASSERT_EQ(tracks.count, 1);
  EXPECT_EQ(prj.Count(OBJ_WP), 5);
  ASSERT_EQ(prj.Count(OBJ_POI), 1);
  kdzLine_C* line = Tracks()[0];
  kdzVP_S* vp = line->GetFirstVP();
  ASSERT_NE(vp, nullptr);
  EXPECT_EQ(GetNextVP(vp), nullptr);
  kdzPOI_C* poi = GetVPPOI(vp);
  ASSERT_NE(poi, nullptr);
  // Named in the coordinate format of Options, the height in whole metres.
  EXPECT_EQ(QString::fromStdU16String(poi->fName),
            QStringLiteral("Lat:48\u00B015'0\"N, Lon:11\u00B045'0\"E, Ele:513 m"));
  const int unit = GetLatLongUnit();
  SetLatLongUnit(1);
  EXPECT_EQ(QString::fromStdU16String(PushMarkName(-33.5, -70.25, 12.4)),
            QStringLiteral("Lat:-33.500000\u00B0, Lon:-70.250000\u00B0, Ele:12 m"));
  SetLatLongUnit(unit);
  EXPECT_DOUBLE_EQ(poi->fRealLati, 48.25);
  EXPECT_DOUBLE_EQ(poi->fRealLong, 11.75);
  EXPECT_DOUBLE_EQ(poi->fAltitude, 512.5);
  EXPECT_EQ(poi->GetType(), GetPlaceMarkRootType());
  // Linked to the third point of the track.
  kdzWayPoint_C* third = line->GetFirstWayPoint()->GetNext()->GetNext();
  EXPECT_EQ(GetVPWayPoint(vp), third);
  kdzVStyle_S* style = GetObjStyle(poi);
  ASSERT_NE(style, nullptr);
  ASSERT_NE(style->fVSIconName, nullptr);
  EXPECT_EQ(std::u16string(style->fVSIconName), u"push_to_log.png");
}

TEST_F(TrackBuildTest, PointsAndPlaceMarksStandInLogOrder) {
  std::vector<Pt> pts = Walk(1200);  // more than two runs of 512 points
  for (int i : {3, 700, 1100}) pts[size_t(i)].push = 1;
  ASSERT_EQ(Build(pts), LOGGER_OK);
  kdzLine_C* line = Tracks()[0];
  std::string why;
  EXPECT_TRUE(CheckLineGeometry(line, &why)) << why;
  // The chain runs in time order from the first point to the last.
  int n = 0;
  uint64_t prev = 0;
  for (kdzWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(), ++n) {
    uint32_t t1 = 0, t2 = 0;
    double speed = 0;
    ASSERT_TRUE(wp->GetLog(&t1, &t2, &speed)) << n;
    EXPECT_EQ(FileTimeFromWords(t1, t2), UnixToFileTime(pts[size_t(n)].time)) << n;
    EXPECT_GT(FileTimeFromWords(t1, t2), prev);
    prev = FileTimeFromWords(t1, t2);
  }
  EXPECT_EQ(n, 1200);
  EXPECT_EQ(line->GetLastWayPoint()->GetNext(), nullptr);
  // The place marks' chain follows the points.
  std::vector<int> at;
  kdzVP_S* last = nullptr;
  for (kdzVP_S* vp = line->GetFirstVP(); vp; vp = GetNextVP(vp)) {
    last = vp;
    int k = 0;
    for (kdzWayPoint_C* wp = line->GetFirstWayPoint(); wp && wp != GetVPWayPoint(vp);
         wp = wp->GetNext())
      ++k;
    at.push_back(k);
  }
  EXPECT_EQ(at, (std::vector<int>{3, 700, 1100}));
  EXPECT_EQ(line->GetLastVP(), last);
}

TEST_F(TrackBuildTest, CancelTakesBackEverythingThisBuildMade) {
  // One track of the user's stays untouched.
  ASSERT_NE(prj.Project()->NewLine(nullptr, GetRouteRootType(), u"Mine"), nullptr);
  std::vector<Pt> pts = Walk(5);
  pts[1].push = 1;
  std::vector<Pt> more = Walk(5, kT0 + 7200);
  more[3].push = 1;
  pts.insert(pts.end(), more.begin(), more.end());
  progress.callback = [](int, void*, int stage, int arg1, int) {
    return !(stage == STAGE_CREATE_LINE && arg1 == 2);
  };
  EXPECT_EQ(Build(pts), LOGGER_CANCELLED);
  EXPECT_EQ(tracks.count, 0);
  EXPECT_EQ(prj.Count(OBJ_LINE), 1);
  EXPECT_EQ(prj.Count(OBJ_WP), 0);
  EXPECT_EQ(prj.Count(OBJ_GPSLOG), 0);
  EXPECT_EQ(prj.Count(OBJ_POI), 0);
  EXPECT_EQ(prj.Count(OBJ_VP), 0);
  EXPECT_EQ(prj.Count(OBJ_PROPINT), 0);

  // The same log read again takes the freed records and succeeds.
  progress = DeviceProgress_S();
  ASSERT_EQ(Build(pts), LOGGER_OK);
  EXPECT_EQ(tracks.count, 2);
  EXPECT_EQ(prj.Count(OBJ_LINE), 3);
  EXPECT_EQ(prj.Count(OBJ_WP), 10);
  EXPECT_EQ(prj.Count(OBJ_GPSLOG), 10);
  EXPECT_EQ(prj.Count(OBJ_POI), 2);
  for (kdzLine_C* line : Tracks()) {
    std::string why;
    EXPECT_TRUE(CheckLineGeometry(line, &why)) << why;
  }
}

// A store that refuses new rows of one table once it holds `rows` of them,
// as a full disk or a damaged file would.
struct FailCase {
  const char* name;
  const char* table;
  int rows;
};

class StoreFailure : public TrackBuildTest, public testing::WithParamInterface<FailCase> {};

TEST_P(StoreFailure, IsReportedAndTakesBackTheBuild) {
  const FailCase& c = GetParam();
  const fs::path db = prjMgr_C::g_GetPrjMgr().GetActivePrjFolder() / "qmuser.poi";
  // Commit what the open left pending so another connection may write.
  ASSERT_TRUE(prjMgr_C::g_GetPrjMgr().GetObjLib()->GetDB()->Commit());
  const std::string sql = std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + c.table +
                          " WHEN (SELECT COUNT(*) FROM " + c.table +
                          ") >= " + std::to_string(c.rows) +
                          " BEGIN SELECT RAISE(ABORT, 'disk full'); END;";
  ASSERT_EQ(testenv::Run({"sqlite3", db.string(), sql}), 0);
  std::vector<Pt> pts = Walk(40);
  pts[3].push = 1;
  std::vector<Pt> more = Walk(40, kT0 + 7200);
  more[5].push = 1;
  pts.insert(pts.end(), more.begin(), more.end());
  EXPECT_EQ(Build(pts), LOGGER_PROJECT_FAILED);
  ExpectUntouched();
  // The project stays savable, and once the file takes rows again the same
  // log builds into it without a gap in any table.
  kdzObjDB_C* store = prjMgr_C::g_GetPrjMgr().GetObjLib()->GetDB();
  ASSERT_TRUE(store->Commit()) << QString::fromStdU16String(store->GetLastError()).toStdString();
  ASSERT_EQ(testenv::Run({"sqlite3", db.string(), "DROP TRIGGER refuse;"}), 0);
  progress = DeviceProgress_S();
  ASSERT_EQ(Build(pts), LOGGER_OK);
  ASSERT_TRUE(store->Commit());
  for (uint8_t type : {uint8_t(OBJ_LINE), uint8_t(OBJ_WP), uint8_t(OBJ_GPSLOG), uint8_t(OBJ_POI)}) {
    const char16_t* table = store->GetTypeName(type);
    ASSERT_NE(table, nullptr);
    const std::string name = QString::fromStdU16String(table).toStdString();
    std::string rows;
    ASSERT_EQ(testenv::Run({"sqlite3", db.string(),
                            "SELECT COUNT(*), IFNULL(MAX(fID), 0) FROM " + name + ";"},
                           &rows),
              0);
    const unsigned n = store->GetTypeIndex(type)->highestId;
    EXPECT_EQ(rows, std::to_string(n) + "|" + std::to_string(n) + "\n") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, StoreFailure,
    testing::Values(FailCase{"SecondTrack", "Line", 1}, FailCase{"TrackPoint", "WP", 50},
                    FailCase{"PointLog", "GPSLog", 45}, FailCase{"PlaceMark", "POI", 1},
                    FailCase{"FirstTrack", "Line", 0}, FailCase{"AfterAFullBatch", "WP", 64},
                    FailCase{"InTheLastRows", "GPSLog", 75}),
    [](const testing::TestParamInfo<FailCase>& info) { return info.param.name; });

TEST(TrackBuild, WithoutAProjectNothingCanBeMade) {
  LogPointArray_S a;
  Fill(a, Walk(3));
  ptrList_T<kdzLine_C> tracks;
  DeviceProgress_S p;
  EXPECT_EQ(gpsLink_C::BuildTracks(&p, nullptr, a, "", tracks, 60), LOGGER_PROJECT_FAILED);
  EXPECT_EQ(tracks.count, 0);
}

}  // namespace
