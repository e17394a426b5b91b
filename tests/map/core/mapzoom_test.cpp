/*
 * Checks the arithmetic that turns longitude and latitude into window pixels and back at 21 zoom
 * levels. SetView and SetCentre fix the centre and level, from which the steps in degrees per
 * pixel and the window's left and top edges follow, and the conversions then read those. The last
 * test checks that the shared zoom and the one offered to the command objects are the same.
 */
#include "map/core/mapzoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(MapZoom, StartsDefinedWithHalvingSteps) {
  MapZoom_S z;
  EXPECT_EQ(z.level, 0);
  EXPECT_EQ(z.centreLongitude, 0);
  EXPECT_EQ(z.centreLatitude, 0);
  EXPECT_EQ(z.viewWidth, 0);
  EXPECT_EQ(z.viewHeight, 0);
  // Each level halves the step of the one before: 1.41312 / 1024 = 0.00138 at level 10. At
  // latitude 0 the cosine is 1, so both directions have equal steps.
  const struct {
    int level;
    double step;
  } steps[] = {{0, 1.41312}, {1, 0.70656}, {10, 0.00138}, {17, 1.078125e-05}, {20, 1.34765625e-06}};
  for (const auto& s : steps) {
    EXPECT_DOUBLE_EQ(z.longitudeSteps[s.level], s.step) << s.level;
    EXPECT_DOUBLE_EQ(z.latitudeSteps[s.level], s.step) << s.level;  // latitude 0
  }
  int32_t x = -1, y = -1;
  z.GeoToPixel(0, 0, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST(MapZoom, LevelsOutsideTheRangeBecomeTheClosest) {
  // A level outside 0..20 ends at 20, and that includes -1, which does not become 0.
  for (int level : {-1, 21, 1000}) {
    MapZoom_S z;
    z.SetView(800, 600, 10, 50, level);
    EXPECT_EQ(z.level, 20) << level;
  }
  MapZoom_S z;
  z.SetView(800, 600, 10, 50, 7);
  z.level = 30;  // as a stored value out of range would be
  // SetCentre checks the level again, so a bad value written straight into the field does not
  // reach the step tables.
  z.SetCentre(11, 50);
  EXPECT_EQ(z.level, 20);
}

TEST(MapZoom, CentreOfTheViewAndTruncationAtTheEdge) {
  MapZoom_S z;
  z.SetView(800, 600, 8.5, 47.25, 12);
  int32_t x, y;
  z.GeoToPixel(8.5, 47.25, &x, &y);
  EXPECT_NEAR(x, 400, 1);
  EXPECT_NEAR(y, 300, 1);
  const double step = z.longitudeSteps[12];
  // Pixels are cut towards zero, not downwards: half a step left of the edge is -0.5 and gives 0,
  // one and a half steps give -1. Either output pointer may be null.
  z.GeoToPixel(z.leftLongitude - 0.5 * step, 47.25, &x, nullptr);
  EXPECT_EQ(x, 0);
  z.GeoToPixel(z.leftLongitude - 1.5 * step, 47.25, &x, nullptr);
  EXPECT_EQ(x, -1);
  double lon, lat;
  z.PixelToGeo(400, 300, &lon, &lat);
  EXPECT_NEAR(lon, 8.5, 1e-12);
  EXPECT_NEAR(lat, 47.25, 1e-12);
}

TEST(MapZoom, LatitudeStepFollowsTheCentre) {
  MapZoom_S z;
  z.SetView(100, 100, 0, 0, 5);
  EXPECT_DOUBLE_EQ(z.latitudeSteps[5], z.longitudeSteps[5]);
  z.SetCentre(0, 60);
  // The latitude step shrinks with the cosine of the centre's latitude, which is 0.5 at 60
  // degrees. The top edge then lies 50 of these smaller steps above the centre.
  EXPECT_NEAR(z.latitudeSteps[5], z.longitudeSteps[5] * 0.5, 1e-15);
  EXPECT_DOUBLE_EQ(z.topLatitude, 60 + 100 * z.latitudeSteps[5] * 0.5);
  EXPECT_DOUBLE_EQ(z.leftLongitude, -100 * z.longitudeSteps[5] * 0.5);
}

TEST(MapZoom, CentreNeverPassesAPole) {
  // Panning up at level 0 by a tenth of the window a few times.
  MapZoom_S z;
  z.SetView(800, 600, 0, 0, 0);
  // The first pan goes 60 * 1.41312 = 84.8 degrees north. The second would add about 7.7 and pass
  // the pole, where the cosine and with it the step turn negative, so the centre stops at 85.
  for (int i = 0; i < 20; ++i) z.SetCentre(0, z.centreLatitude + 60 * z.latitudeSteps[0]);
  EXPECT_LE(z.centreLatitude, 85.0);
  for (int lvl = 0; lvl < kMapZoomLevels; ++lvl) EXPECT_GT(z.latitudeSteps[lvl], 0);
  z.SetCentre(0, -200);
  EXPECT_EQ(z.centreLatitude, -85.0);
  // Rows still grow southwards.
  int32_t yNorth, ySouth;
  z.GeoToPixel(0, -80, nullptr, &yNorth);
  z.GeoToPixel(0, -84, nullptr, &ySouth);
  EXPECT_LT(yNorth, ySouth);
}

TEST(MapZoom, FarPositionsSaturate) {
  MapZoom_S z;
  z.SetView(800, 600, 0, 0, 20);
  int32_t x, y;
  // These positions lie far outside the range of int32_t, where a plain cast would be undefined.
  // Latitude grows upwards and rows downwards, so the far south gives the largest y. A longitude
  // that is not a number gives 0.
  z.GeoToPixel(1e10, -1e10, &x, &y);
  EXPECT_EQ(x, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(y, std::numeric_limits<int32_t>::max());
  z.GeoToPixel(-1e10, 1e10, &x, &y);
  EXPECT_EQ(x, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(y, std::numeric_limits<int32_t>::min());
  z.GeoToPixel(std::nan(""), 0, &x, &y);
  EXPECT_EQ(x, 0);
}

TEST(MapZoom, FitLevelIsStrict) {
  // A box exactly as wide as an 800-pixel view at level 10 does not fit
  // there; a hair narrower does.
  const double w = 800 * MapZoom_S().longitudeSteps[10];
  // The first box is 800 * 0.00138 = 1.104 degrees wide, equal to the view at level 10, and so
  // drops to level 9. The box of 800 degrees is wider than the 565 degrees of level 1 and gets
  // level 0. A single point fits everywhere and gets level 20.
  struct Case {
    double minLon, maxLon, minLat, maxLat;
    int level;
  } cases[] = {
      {10 - w / 2, 10 + w / 2, 0, 0, 9},
      {10 - w / 2 + 1e-9, 10 + w / 2 - 1e-9, 0, 0, 10},
      {-400, 400, -10, 10, 0},  // too large for level 0
      {8.0, 8.0, 47.0, 47.0, 20},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MapZoom_S::FitLevel(800, 600, c.minLon, c.maxLon, c.minLat, c.maxLat), c.level)
        << c.minLon << " " << c.maxLon;
}

TEST(MapZoom, SharedZoomIsTheCommandObjectsZoom) {
  InstallMapZoom();
  cmdZoom_I* zoom = GetCmdServices().zoom;
  ASSERT_NE(zoom, nullptr);
  // The view is set after the installation, so the command side must read the live zoom and not a
  // copy taken earlier.
  GetSharedMapZoom().SetView(640, 480, 8, 47, 9);
  EXPECT_EQ(zoom->GetLevel(), 9);
  int32_t x, y, ex, ey;
  zoom->GeoToPixel(8.1, 46.9, &x, &y);
  GetSharedMapZoom().GeoToPixel(8.1, 46.9, &ex, &ey);
  EXPECT_EQ(x, ex);
  EXPECT_EQ(y, ey);
  RemoveMapZoom();
  EXPECT_EQ(GetCmdServices().zoom, nullptr);
}

}  // namespace
