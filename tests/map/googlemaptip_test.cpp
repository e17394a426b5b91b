// The web map's track-point tip: which point is found near the mouse and
// the text it shows in each distance unit.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <fstream>
#include <string>

#include "common/testenv.h"
#include "map/core/mapzoom.h"
#include "map/googlemapview.h"
#include "map/mapfixture.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjfolder.h"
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

TEST_F(TrackPointTip, DisplayZoneShiftsTheTimeButNotTheElapsedTime) {
  const QString oldZone = GetDispZone().StdName();
  // 12:00 UTC on 2026-07-01, as FILETIME; the track began 1 h 5 min earlier.
  const uint64_t noon = (uint64_t(1782907200) + 11644473600ULL) * 10000000ULL;
  const uint64_t start = noon - 3900ULL * 10000000ULL;
  kdzWayPoint_C* p =
      kdzLine_C::InsertWayPointWithLog(mgr.GetPrjObjLib(), line, 0, 0, GeoPt_S(121, 24, 0), nullptr,
                                       nullptr, uint32_t(noon >> 32), uint32_t(noon), 5);
  ASSERT_NE(p, nullptr);
  // Only one of the start-time properties: no elapsed line.
  SetPropInt(line, u"t1", int32_t(uint32_t(start >> 32)));
  EXPECT_EQ(BuildTrackPointTip(p).split(u'\n').size(), 3);
  SetPropInt(line, u"t2", int32_t(uint32_t(start)));

  const QString elapsed = QStringLiteral("Elapsed Time: ") +
                          QString::fromStdU16String(FormatDuration(3900LL * 10000000LL));
  struct Case {
    const char* zone;
    const char* clock;
  } cases[] = {{"UTC", "12:00:00 PM"},
               {"Tokyo Standard Time", "9:00:00 PM"},
               {"W. Europe Standard Time", "2:00:00 PM"}};  // summer time
  for (const Case& c : cases) {
    ASSERT_TRUE(SetDispTimeZone(QString::fromUtf8(c.zone)));
    ResetDispZone();
    const QStringList lines = BuildTrackPointTip(p).split(u'\n');
    ASSERT_EQ(lines.size(), 4) << c.zone;
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.clock))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], elapsed) << c.zone;
  }
  SetDispTimeZone(oldZone);
  ResetDispZone();
}

TEST_F(TrackPointTip, TenPixelsOnEitherAxisAreNearElevenAreNot) {
  MapZoom_S z;
  z.SetView(400, 300, 121, 24, 15);
  const double dx = z.longitudeSteps[15], dy = z.latitudeSteps[15];
  // The point lies exactly on a pixel corner, computed as the search computes
  // its box edges.
  kdzWayPoint_C* p = Point(z.leftLongitude + 110 * dx, z.topLatitude - 90 * dy, 0, 1);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(mgr.GetPrjObjLib()->BuildGeometry());
  struct Case {
    int x, y;  // the mouse's pixel
    bool found;
  } cases[] = {
      {100, 90, true}, {120, 90, true},  {110, 80, true},  {110, 100, true},
      {99, 90, false}, {121, 90, false}, {110, 79, false}, {110, 101, false},
  };
  for (const Case& c : cases) {
    const double lon = z.leftLongitude + (c.x + 0.5) * dx, lat = z.topLatitude - (c.y + 0.5) * dy;
    EXPECT_EQ(FindNearestTrackPoint(lat, lon, z), c.found ? p : nullptr) << c.x << "," << c.y;
  }
}

// A point inside its pixel, not on a corner: the box reaches as far to the
// left and above the mouse as to the right and below it.
TEST_F(TrackPointTip, ThePointInsideItsPixelIsFoundTenPixelsAwayOnEverySide) {
  MapZoom_S z;
  z.SetView(400, 300, 121, 24, 15);
  const double dx = z.longitudeSteps[15], dy = z.latitudeSteps[15];
  kdzWayPoint_C* p = Point(z.leftLongitude + 110.5 * dx, z.topLatitude - 90.5 * dy, 0, 1);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(mgr.GetPrjObjLib()->BuildGeometry());
  struct Case {
    int x, y;  // the mouse's pixel; the point is in pixel (110, 90)
    bool found;
  } cases[] = {
      {100, 90, true},  {120, 90, true},   {110, 80, true}, {110, 100, true},
      {100, 80, true},  {120, 100, true},  {99, 90, false}, {121, 90, false},
      {110, 79, false}, {110, 101, false}, {99, 79, false}, {121, 101, false},
  };
  for (const Case& c : cases) {
    for (double inside : {0.05, 0.5, 0.95}) {
      const double lon = z.leftLongitude + (c.x + inside) * dx;
      const double lat = z.topLatitude - (c.y + inside) * dy;
      EXPECT_EQ(FindNearestTrackPoint(lat, lon, z), c.found ? p : nullptr)
          << c.x << "," << c.y << " +" << inside;
    }
  }
}

// The page's mouse reports reach the tip: near a point its text waits for
// the show delay; moving away before the delay ends shows nothing.
TEST_F(TrackPointTip, MouseReportsArmTheTipAndMovingAwayDropsIt) {
  MapZoom_S& z = GetSharedMapZoom();
  const MapZoom_S old = z;
  z.SetView(400, 300, 121, 24, 15);
  kdzWayPoint_C* p = Point(121, 24, 100, 12.9);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(mgr.GetPrjObjLib()->BuildGeometry());
  CGoogleMapView view;
  bool cancel = false;
  ASSERT_TRUE(view.OnPageCommand(u"cmd:mapMouseMove:24.00000000:121.00000000", cancel));
  EXPECT_EQ(view.Tip().m_szText, BuildTrackPointTip(p));
  EXPECT_EQ(view.Tip().RunningTimer(), int(CXInfoTip::kTimerShow));

  ASSERT_TRUE(view.OnPageCommand(u"cmd:mapMouseMove:25.00000000:121.00000000", cancel));
  EXPECT_EQ(view.Tip().RunningTimer(), 0);
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(view.Tip().isVisible());
  z = old;
}

}  // namespace
