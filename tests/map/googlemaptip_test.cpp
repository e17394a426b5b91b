// The web map's track-point tip: which point is found near the mouse and
// the text it shows in each distance unit.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/testenv.h"
#include "map/googlemapview.h"
#include "map/mapfixture.h"
#include "map/mapzoom.h"
#include "settings/options.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

class TrackPointTip : public ::testing::Test {
 protected:
  TrackPointTip() { mapfixture::EnsureGuiApp(); }
  fs::path root = testenv::MakeTempDir("pointtip");
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  kdzLine_C* line = nullptr;

  void SetUp() override {
    mgr.CloseActivePrj();
    fs::create_directories(root / "program");
    mgr.InitAppFolders(root / "program");
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "ws"), PRJ_OK);
    std::u16string name = u"Tip";
    int err = -1;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
    line = mgr.GetPrjObjLib()->NewLine(nullptr, GetRouteRootType(), u"T");
    ASSERT_NE(line, nullptr);
  }
  void TearDown() override {
    SetDistanceUnit(0);
    mgr.CloseActivePrj();
  }
  kdzWayPoint_C* Point(double lon, double lat, double alt, double speed) {
    return kdzLine_C::InsertWayPointWithLog(mgr.GetPrjObjLib(), line, 0, 0, GeoPt_S(lon, lat, alt),
                                            nullptr, nullptr, 30000000, 100000000u, speed);
  }
};

TEST_F(TrackPointTip, SpeedAndAltitudeInEachUnit) {
  kdzWayPoint_C* p = Point(121, 24, 100.5, 12.9);
  ASSERT_NE(p, nullptr);
  struct Case {
    int unit;
    const char* speed;
    const char* alt;
  } cases[] = {{0, "Speed: 12 km/h", "Altitude: 100 m"},
               {1, "Speed: 8 mi/h", "Altitude: 329 ft"},
               {2, "Speed: 12 km/h", "Altitude: 100 m"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SetDistanceUnit(c.unit));
    const QString tip = BuildTrackPointTip(p);
    const QStringList lines = tip.split(u'\n');
    ASSERT_EQ(lines.size(), 3) << tip.toStdString();  // no start time: no elapsed line
    EXPECT_EQ(lines[1], QString::fromUtf8(c.speed)) << c.unit;
    EXPECT_EQ(lines[2], QString::fromUtf8(c.alt)) << c.unit;
  }
  // With the track's start time the elapsed time comes second.
  SetPropInt(line, u"t1", 30000000);
  SetPropInt(line, u"t2", 0);
  ASSERT_TRUE(SetDistanceUnit(0));
  const QStringList lines = BuildTrackPointTip(p).split(u'\n');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Elapsed Time: "))) << lines[1].toStdString();
}

TEST_F(TrackPointTip, PointWithoutLogValuesGivesAnEmptyTip) {
  kdzWayPoint_C* p = kdzLine_C::InsertWayPoint(mgr.GetPrjObjLib(), line, 0, 0, GeoPt_S(121, 24, 0),
                                               nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(BuildTrackPointTip(p).isEmpty());
  EXPECT_EQ(BuildTrackPointTip(nullptr), QString());
}

TEST_F(TrackPointTip, EqualDistancesKeepTheEarlierPoint) {
  kdzWayPoint_C* a = Point(121.001, 24, 0, 1);
  kdzWayPoint_C* b = Point(120.999, 24, 0, 1);
  EXPECT_EQ(NearerTrackPoint(24, 121, b, a), a);
  EXPECT_EQ(NearerTrackPoint(24, 121, a, nullptr), a);
  EXPECT_EQ(NearerTrackPoint(24, 121.0015, a, b), a);
}

TEST_F(TrackPointTip, FoundWithinTenPixelsNotEleven) {
  MapZoom_S z;
  z.SetView(400, 300, 121, 24, 15);
  const double dx = z.longitudeSteps[15], dy = z.latitudeSteps[15];
  // The mouse in the middle of pixel (100, 100); box bounds are computed as
  // the search does, so the points sit exactly on or past its edge.
  const double mouseLon = z.leftLongitude + 100.5 * dx, mouseLat = z.topLatitude - 100.5 * dy;
  kdzWayPoint_C* edge = Point(z.leftLongitude + 110 * dx, z.topLatitude - 90 * dy, 0, 1);
  ASSERT_NE(edge, nullptr);
  ASSERT_TRUE(mgr.GetPrjObjLib()->BuildGeometry());
  EXPECT_EQ(FindNearestTrackPoint(mouseLat, mouseLon, z), edge);
  // One pixel further left the same point is 11 pixels away.
  const double farLon = z.leftLongitude + 99.5 * dx;
  EXPECT_EQ(FindNearestTrackPoint(mouseLat, farLon, z), nullptr);
}

}  // namespace
