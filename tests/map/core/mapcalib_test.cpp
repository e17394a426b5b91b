#include "map/core/mapcalib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "map/core/mapfiles.h"

namespace {

constexpr double kPi = 3.141592653589793;

double Cos(double deg) {
  return std::cos(deg * kPi / 180.0);
}

TEST(MapCalib, TwoPointsAtFiftyDegrees) {
  MapCalib_S cal;
  cal.AddPoint(0, 0, 10.0, 50.0);
  cal.AddPoint(1000, 0, 11.0, 50.0);
  ASSERT_TRUE(cal.Fit());
  EXPECT_NEAR(cal.A, 0.001, 1e-15);
  EXPECT_EQ(cal.B, 0);
  EXPECT_NEAR(cal.C, 0, 1e-15);
  EXPECT_NEAR(cal.D, -0.001 * Cos(50), 1e-15);
  double lon, lat;
  ASSERT_TRUE(cal.PixelToGeo(500, 500, &lon, &lat));
  EXPECT_NEAR(lon, 10.5, 1e-12);
  EXPECT_NEAR(lat, 50 - 0.5 * Cos(50), 1e-12);
}

// Two points 1000 pixels apart along a row, the second turned by the angle.
MapCalib_S Rotated(double degrees, bool reversed) {
  const double s = 0.001, rad = degrees * kPi / 180.0;
  const double lon1 = 10 + 1000 * s * std::cos(rad), lat1 = 1000 * s * std::sin(rad);
  MapCalib_S cal;
  if (reversed) {
    cal.AddPoint(1000, 0, lon1, lat1);
    cal.AddPoint(0, 0, 10, 0);
  } else {
    cal.AddPoint(0, 0, 10, 0);
    cal.AddPoint(1000, 0, lon1, lat1);
  }
  return cal;
}

double FittedRotation(MapCalib_S& cal) {
  EXPECT_TRUE(cal.Fit());
  const double lat = (cal.points[0].latitude + cal.points[1].latitude) / 2;
  return std::atan2(cal.B, cal.A * Cos(lat)) * 180.0 / kPi;
}

TEST(MapCalib, SmallRotationsSnapToNoneInEitherOrder) {
  const struct {
    double degrees;
    bool snapped;
  } cases[] = {{0, true}, {2, true}, {-2, true}, {4, false}, {-4, false}, {170, false}};
  for (const auto& c : cases) {
    for (bool reversed : {false, true}) {
      MapCalib_S cal = Rotated(c.degrees, reversed);
      const double rot = FittedRotation(cal);
      if (c.snapped) {
        EXPECT_EQ(cal.B, 0) << c.degrees << (reversed ? " reversed" : "");
        EXPECT_NEAR(rot, 0, 1e-9) << c.degrees << (reversed ? " reversed" : "");
      } else {
        EXPECT_NEAR(rot, c.degrees, 0.05) << c.degrees << (reversed ? " reversed" : "");
      }
    }
  }
}

TEST(MapCalib, SamePixelOrSamePositionReplacesThePoint) {
  MapCalib_S cal;
  cal.AddPoint(0, 0, 10, 50);
  cal.AddPoint(100, 0, 11, 50);
  cal.AddPoint(100, 0, 12, 50);  // same pixel
  EXPECT_EQ(cal.pointCount, 2);
  EXPECT_EQ(cal.points[1].longitude, 12);
  cal.AddPoint(200, 5, 10, 50);  // same position
  EXPECT_EQ(cal.pointCount, 2);
  EXPECT_EQ(cal.points[0].column, 200);
  EXPECT_EQ(cal.dirty, 1);
}

TEST(MapCalib, NoFitMeansNoPosition) {
  MapCalib_S cal;
  double lon = 7, lat = 7;
  EXPECT_FALSE(cal.Fit());
  EXPECT_FALSE(cal.PixelToGeo(1, 1, &lon, &lat));
  cal.AddPoint(0, 0, 10, 50);
  EXPECT_FALSE(cal.PixelToGeo(1, 1, &lon, &lat));
  EXPECT_EQ(lon, 7);

  // Every triple on one line: no usable mapping.
  MapCalib_S line;
  line.AddPoint(0, 0, 10, 50);
  line.AddPoint(100, 100, 11, 49);
  line.AddPoint(200, 200, 12, 48);
  line.AddPoint(300, 300, 13, 47.5);
  EXPECT_FALSE(line.Fit());
  EXPECT_FALSE(line.PixelToGeo(5, 5, &lon, &lat));
}

TEST(MapCalib, CollinearTriplesAreLeftOutOfTheMean) {
  // Three points on a row plus one below: only the triples with the point
  // below count, and all of them give the same exact mapping.
  MapCalib_S cal;
  cal.AddPoint(0, 0, 10, 50);
  cal.AddPoint(100, 0, 10.1, 50);
  cal.AddPoint(200, 0, 10.2, 50);
  cal.AddPoint(0, 100, 10, 49.9);
  ASSERT_TRUE(cal.Fit());
  EXPECT_NEAR(cal.A, 0.001, 1e-12);
  EXPECT_NEAR(cal.D, -0.001, 1e-12);
  EXPECT_NEAR(cal.B, 0, 1e-12);
  EXPECT_NEAR(cal.C, 0, 1e-12);
}

TEST(MapCalib, ThreePointsReproduceThemselves) {
  MapCalib_S cal;
  cal.AddPoint(10, 20, 8.5, 47.25);
  cal.AddPoint(900, 40, 9.4, 47.2);
  cal.AddPoint(300, 700, 8.8, 46.6);
  for (const CalibPoint_S& p : std::vector<CalibPoint_S>(cal.points)) {
    double lon, lat;
    ASSERT_TRUE(cal.PixelToGeo(p.column, p.row, &lon, &lat));
    EXPECT_NEAR(lon, p.longitude, 1e-12);
    EXPECT_NEAR(lat, p.latitude, 1e-12);
  }
}

// Points off any one affine mapping, so the point converted from shows.
MapCalib_S Irregular(int n) {
  const CalibPoint_S pts[] = {{0, 0, 10, 50},
                              {1000, 0, 11.01, 50.002},
                              {0, 1000, 9.99, 49.0},
                              {1000, 1000, 11.02, 48.99},
                              {500, 500, 10.51, 49.49}};
  MapCalib_S cal;
  for (int i = 0; i < n; ++i)
    cal.AddPoint(pts[i].column, pts[i].row, pts[i].longitude, pts[i].latitude);
  return cal;
}

TEST(MapCalib, BelowFivePointsEveryConversionStartsAtTheFirst) {
  MapCalib_S cal = Irregular(4);
  ASSERT_TRUE(cal.Fit());
  for (auto [x, y] : {std::pair{990, 990}, std::pair{0, 0}, std::pair{400, 800}}) {
    double lon, lat;
    ASSERT_TRUE(cal.PixelToGeo(x, y, &lon, &lat));
    EXPECT_NEAR(lon, 10 + cal.A * x + cal.C * y, 1e-12);
    EXPECT_NEAR(lat, 50 + cal.B * x + cal.D * y, 1e-12);
  }
}

TEST(MapCalib, FivePointsBlendTheTwoNearest) {
  MapCalib_S cal = Irregular(5);
  ASSERT_TRUE(cal.Fit());
  const CalibPoint_S p4 = cal.points[4], p0 = cal.points[0];
  auto from = [&](const CalibPoint_S& p, int x, int y) {
    return std::pair{p.longitude + cal.A * (x - p.column) + cal.C * (y - p.row),
                     p.latitude + cal.B * (x - p.column) + cal.D * (y - p.row)};
  };
  struct Case {
    int x, y;
    int nearest, second;
    bool blend;
  } cases[] = {
      {300, 300, 4, 0, true},   // 80000 and 180000: below 3 x
      {450, 450, 4, 0, false},  // the centre point far nearer
      {10, 10, 0, 0, true},     // the first stays nearest and second: blends with itself
  };
  for (const Case& c : cases) {
    int n, s;
    bool blend;
    cal.FindNearest(c.x, c.y, &n, &s, &blend);
    EXPECT_EQ(n, c.nearest) << c.x;
    EXPECT_EQ(s, c.second) << c.x;
    EXPECT_EQ(blend, c.blend) << c.x;
  }
  double lon, lat;
  ASSERT_TRUE(cal.PixelToGeo(300, 300, &lon, &lat));
  auto a = from(p4, 300, 300), b = from(p0, 300, 300);
  EXPECT_NEAR(lon, (a.first + b.first) / 2, 1e-12);
  EXPECT_NEAR(lat, (a.second + b.second) / 2, 1e-12);
}

TEST(MapCalib, FarPixelsCompareWithoutOverflow) {
  // Distances near 30000 pixels: three times a squared distance passes the
  // 32-bit range.
  MapCalib_S cal;
  cal.AddPoint(0, 0, 10, 50);
  cal.AddPoint(100000, 0, 11, 50);
  cal.AddPoint(0, 100000, 10, 49);
  cal.AddPoint(100000, 100000, 11, 49);
  cal.AddPoint(60000, 0, 10.6, 50);
  int n, s;
  bool blend;
  // To (30000, 0): point 4 at 30000, point 0 at 30000 -> the later equal
  // one is best, the first second; 9e8 < 2.7e9 blends.
  cal.FindNearest(30000, 0, &n, &s, &blend);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(blend);
  // Positions far beyond any pixel, or none, are ranked from the nearest
  // pixel the 32-bit range holds.
  cal.FindNearest(1e15, -1e15, &n, &s, &blend);
  EXPECT_EQ(n, 1);
  cal.FindNearest(std::nan(""), 2e5, &n, &s, &blend);
  EXPECT_EQ(n, 2);
}

// The parts a picture is cut into for drawing convert every pixel as
// PixelToGeo does, and cover each pixel once: with 5, 6 and 260 points off
// any affine mapping, and with points at equal distances from many pixels,
// where the later point and the first point's double place decide.
TEST(MapCalib, PiecesConvertEveryPixelAsPixelToGeo) {
  std::vector<mapfixture::GmiPoint> ties = {{100, 100, 10, 50},        {200, 100, 10.11, 50.001},
                                            {100, 200, 9.99, 49.9},    {200, 200, 10.1, 49.89},
                                            {150, 150, 10.052, 49.95}, {150, 50, 10.049, 50.05},
                                            {50, 150, 9.95, 49.948}};
  // 509 points crowded into one corner and 3 at the other corners: far
  // from the crowd every pixel has many points almost equally near.
  std::vector<mapfixture::GmiPoint> crowd;
  auto bent = [](int x, int y) {
    double lon, lat;
    mapfixture::WarpedScan(x, y, &lon, &lat);
    return mapfixture::GmiPoint{x, y, lon, lat};
  };
  for (int i = 0; i < 509; ++i) crowd.push_back(bent(3 + i * 7 % 41, 2 + i * 13 % 37));
  for (auto [x, y] : {std::pair{299, 0}, {0, 199}, {299, 199}}) crowd.push_back(bent(x, y));
  // Points at the ends of the 32-bit range, which no distance between them
  // and a pixel may overflow, and three near the picture.
  std::vector<mapfixture::GmiPoint> far;
  for (auto [x, y] : {std::pair{INT32_MIN, INT32_MIN},
                      {INT32_MAX, INT32_MIN},
                      {INT32_MIN, INT32_MAX},
                      {INT32_MAX, INT32_MAX},
                      {INT32_MAX, 0},
                      {40, 30},
                      {70, 50},
                      {15, 60}})
    far.push_back({x, y, 10 + 1e-9 * x, 50 - 1e-9 * y});
  struct Case {
    const char* what;
    std::vector<mapfixture::GmiPoint> points;
    int width, height;
    size_t pieces;  // at least
  } cases[] = {
      {"4 points: one part", mapfixture::WarpedScanPoints(6), 600, 400, 1},
      {"5 points", mapfixture::WarpedScanPoints(5), 600, 400, 5},
      {"6 points", mapfixture::WarpedScanPoints(6), 600, 400, 6},
      {"260 points", mapfixture::WarpedScanPoints(260), 600, 400, 260},
      {"ties", ties, 250, 230, 7},
      {"512 points crowded into a corner", crowd, 300, 200, 100},
      {"points far off the picture", far, 90, 70, 3},
  };
  cases[0].points.resize(4);
  for (const Case& c : cases) {
    MapCalib_S cal;
    for (const auto& p : c.points) cal.AddPoint(p.x, p.y, p.lon, p.lat);
    ASSERT_TRUE(cal.Fit()) << c.what;
    const std::vector<CalibPiece_S> pieces = cal.Pieces(c.width, c.height);
    if (c.pieces == 1)
      EXPECT_EQ(pieces.size(), 1u) << c.what;
    else
      EXPECT_GE(pieces.size(), c.pieces) << c.what;
    std::vector<int> covered(size_t(c.width) * size_t(c.height), 0);
    int wrong = 0;
    for (const CalibPiece_S& piece : pieces)
      for (const auto& r : piece.rects)
        for (int y = r[1]; y < r[1] + r[3]; ++y)
          for (int x = r[0]; x < r[0] + r[2]; ++x) {
            ASSERT_TRUE(x >= piece.left && x < piece.right && y >= piece.top && y < piece.bottom)
                << c.what;
            ++covered[size_t(y) * size_t(c.width) + size_t(x)];
            // Anywhere inside the pixel's square.
            const double cx = x + 0.75, cy = y + 0.25;
            double lon, lat;
            ASSERT_TRUE(cal.PixelToGeo(cx, cy, &lon, &lat));
            if (std::fabs(lon - (cal.A * cx + cal.C * cy + piece.lonOffset)) > 1e-11 ||
                std::fabs(lat - (cal.B * cx + cal.D * cy + piece.latOffset)) > 1e-11)
              ++wrong;
          }
    EXPECT_EQ(wrong, 0) << c.what;
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), c.width * c.height) << c.what;
  }
  // Nothing to cut before a fit.
  MapCalib_S unfitted;
  for (const auto& p : ties) unfitted.AddPoint(p.x, p.y, p.lon, p.lat);
  EXPECT_TRUE(unfitted.Pieces(100, 100).empty());
}

}  // namespace
