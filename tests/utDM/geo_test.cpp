/*
 * Checks the geographic helpers: distances and bearings on a sphere, polyline number encoding,
 * integer powers, and rectangles and regions in coordinates. Most tests run a table of inputs
 * against known results, with longitude passed before latitude. The region tests instead build up
 * one object step by step, so their expectations depend on the calls made before them.
 */
#include "utDM/geo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// One degree of a great circle; it implies a sphere radius of about 6370.69 km, so a different
// radius in the distance code would break the whole table.
constexpr double kKmPerDegree = 111.18957696;

struct DistanceCase {
  double lon1, lat1, lon2, lat2, km;
};

TEST(GeoDistance, Table) {
  const DistanceCase cases[] = {
      {0, 0, 0, 0, 0},
      {0, 0, 1, 0, kKmPerDegree},
      {0, 0, 0, 1, kKmPerDegree},
      {0, 0, 0, -1, kKmPerDegree},
      {179.5, 0, -179.5, 0, kKmPerDegree},            // across the date line
      {0, 89, 180, 89, 2 * kKmPerDegree},             // over the pole
      {0, 0, 180, 0, 180 * kKmPerDegree},             // antipodes
      {0, 60, 1, 60, 55.5943},                        // a degree of longitude shrinks with cos(lat)
      {2.3522, 48.8566, -0.1276, 51.5072, 343.5133},  // Paris - London (haversine, same sphere)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.lon1 << "," << c.lat1 << " -> " << c.lon2 << "," << c.lat2);
    EXPECT_NEAR(GeoDistanceKm(c.lon1, c.lat1, c.lon2, c.lat2), c.km, 0.01);
    // The swapped call checks that distance does not depend on direction.
    EXPECT_NEAR(GeoDistanceKm(c.lon2, c.lat2, c.lon1, c.lat1), c.km, 0.01);
  }
}

TEST(GeoDistance, SamePointIsExactlyZeroAndNearlySameNeverFails) {
  EXPECT_EQ(GeoDistanceKm(121.5, 25.04, 121.5, 25.04), 0.0);
  // The cosine term rounds to 1 or just above it: no NaN.
  for (double d : {1e-12, 1e-10, 1e-9}) {
    const double km = GeoDistanceKm(121.5, 25.04, 121.5 + d, 25.04);
    EXPECT_FALSE(std::isnan(km));
    EXPECT_GE(km, 0.0);
    // Near 1 the arc cosine is coarse: one rounding step below 1 already gives about 1.5e-8
    // radians, or roughly 0.0001 km. The bound allows for that instead of asking for the true, far
    // smaller distance.
    EXPECT_LT(km, 0.001);
  }
}

TEST(GeoDistance, PointWithoutPositionGivesZero) {
  // The pair (0, 0) stands for no position, so the distance is 0 although the coordinates are far
  // apart. A single zero is still a real place, as the point (0, 1) shows.
  EXPECT_EQ(GeoPtDistanceKm(GeoPt_S(0, 0), GeoPt_S(120, 45)), 0.0);
  EXPECT_EQ(GeoPtDistanceKm(GeoPt_S(120, 45), GeoPt_S()), 0.0);
  EXPECT_NEAR(GeoPtDistanceKm(GeoPt_S(0, 1), GeoPt_S(1, 1)), 111.17, 0.01);
  EXPECT_FALSE(GeoPt_S().HasPos());
  EXPECT_TRUE(GeoPt_S(0, 1).HasPos());
}

TEST(GeoBearing, Table) {
  const struct {
    double lon2, lat2, deg;
  } cases[] = {
      {0, 0, 0},    {0, 1, 0},       {1, 0, 90},         {0, -1, 180},
      {-1, 0, 270}, {1, 1, 44.9956}, {-1, -1, 224.9956},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lon2 << "," << c.lat2);
    // The diagonal to (1, 1) is slightly under 45 degrees because meridians converge: its tangent
    // is cos(1°). Results lie in 0 up to but excluding 360, so due west is 270 and not -90.
    const double b = GeoBearing(0, 0, c.lon2, c.lat2);
    EXPECT_NEAR(b, c.deg, 1e-3);
    EXPECT_GE(b, 0.0);
    EXPECT_LT(b, 360.0);
  }
  // Due north of a point east of the meridian, and across the date line.
  EXPECT_NEAR(GeoBearing(179.5, 10, -179.5, 10), 90, 0.1);
  EXPECT_NEAR(GeoBearing(-179.5, 10, 179.5, 10), 270, 0.1);
}

std::u16string Enc(uint32_t v) {
  return EncodePolylineNum(v);
}

TEST(EncodePolyline, NumberTable) {
  const struct {
    uint32_t value;
    std::u16string text;
  } cases[] = {
      {0, u"?"}, {31, u"^"}, {32, u"_@"},           {29, u"\\\\"},  // a lone backslash, escaped
      {1, u"@"}, {3, u"B"},  {35996641, u"`~oia@"},                 // -179.9832104 folded
  };
  // Five bits go out at a time, lowest first, plus 63, with 32 added while more follow. So 32
  // becomes 0+32+63 = 95 "_" and then 1+63 = 64 "@".
  for (const auto& c : cases) EXPECT_EQ(Enc(c.value), c.text) << c.value;
}

// The published example line, with the sign folding the map page applies.
TEST(EncodePolyline, PublishedExampleLine) {
  const double pts[][2] = {{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}};
  std::u16string out;
  long long prev[2] = {0, 0};
  for (const auto& p : pts) {
    for (int k = 0; k < 2; ++k) {
      const long long v = std::llround(p[k] * 1e5);
      // The difference is taken between already rounded values, so rounding errors do not add up
      // along the line.
      const long long d = v - prev[k];
      prev[k] = v;
      // Folding moves the sign into the lowest bit: 1 becomes 2 and -1 becomes 1, which keeps
      // small negative steps short.
      const uint32_t folded =
          d < 0 ? static_cast<uint32_t>(~(d << 1)) : static_cast<uint32_t>(d << 1);
      out += EncodePolylineNum(folded);
    }
  }
  EXPECT_EQ(out, u"_p~iF~ps|U_ulLnnqC_mqNvxq`@");
  const long long v = std::llround(-179.9832104 * 1e5);
  EXPECT_EQ(Enc(static_cast<uint32_t>(~(v << 1))), u"`~oia@");
}

TEST(EncodePolyline, ResultIsOverwrittenByNextCall) {
  const char16_t* a = EncodePolylineNum(0);
  EXPECT_EQ(std::u16string(a), u"?");
  const char16_t* b = EncodePolylineNum(32);
  EXPECT_EQ(std::u16string(b), u"_@");
}

TEST(PowInt, Table) {
  EXPECT_DOUBLE_EQ(PowInt(10, -2), 0.01);
  EXPECT_EQ(PowInt(7.5, 0), 1.0);
  EXPECT_EQ(PowInt(0, 0), 1.0);
  EXPECT_EQ(PowInt(2, 10), 1024.0);
  EXPECT_EQ(PowInt(-3, 3), -27.0);
  EXPECT_DOUBLE_EQ(PowInt(2, -3), 0.125);
  // INT32_MIN has no positive counterpart in 32 bits, so an exponent that is simply negated would
  // overflow here.
  EXPECT_EQ(PowInt(1, INT32_MIN), 1.0);
}

TEST(NormalizeRect, OrdersBothAxes) {
  // The first two arguments are the horizontal pair and the last two the vertical pair; they are
  // not two corner points.
  const IntRect_S r = NormalizeRect(10, -5, 7, 3);
  EXPECT_EQ(r.left, -5);
  EXPECT_EQ(r.right, 10);
  EXPECT_EQ(r.top, 3);
  EXPECT_EQ(r.bottom, 7);
}

TEST(GeoRegion, SetBoxAndCorners) {
  GeoRegion_S r;
  EXPECT_TRUE(r.IsEmpty());
  r.SetBox(3, 4, 1, 2);
  EXPECT_EQ(r.min.x, 1);
  EXPECT_EQ(r.min.y, 2);
  EXPECT_EQ(r.max.x, 3);
  EXPECT_EQ(r.max.y, 4);
  // Corners run from (min x, min y) to (min x, max y), (max x, max y) and (max x, min y), whatever
  // order SetBox was given.
  EXPECT_EQ(r.corner[0].x, 1);
  EXPECT_EQ(r.corner[0].y, 2);
  EXPECT_EQ(r.corner[1].x, 1);
  EXPECT_EQ(r.corner[1].y, 4);
  EXPECT_EQ(r.corner[2].x, 3);
  EXPECT_EQ(r.corner[2].y, 4);
  EXPECT_EQ(r.corner[3].x, 3);
  EXPECT_EQ(r.corner[3].y, 2);

  // A skewed calibrated map: corners kept as given, box around them.
  const GeoRegion_S q =
      GeoRegion_S::FromPoints(GeoPt_S(1, 0), GeoPt_S(0, 5), GeoPt_S(6, 6), GeoPt_S(7, 1));
  EXPECT_EQ(q.corner[1].x, 0);
  EXPECT_EQ(q.corner[1].y, 5);
  EXPECT_EQ(q.min.x, 0);
  EXPECT_EQ(q.min.y, 0);
  EXPECT_EQ(q.max.x, 7);
  EXPECT_EQ(q.max.y, 6);
  EXPECT_TRUE(q.Contains(7, 6));
  EXPECT_TRUE(q.Contains(0, 0));
  EXPECT_FALSE(q.Contains(7.01, 3));
}

TEST(GeoRegion, ExtendFromEmptyAndInside) {
  GeoRegion_S r;
  // Extend returns whether the box changed. The first point turns an empty region into a box of
  // zero extent, which is no longer empty but has no area.
  EXPECT_TRUE(r.Extend(5, 6));
  EXPECT_EQ(r.min.x, 5);
  EXPECT_EQ(r.max.y, 6);
  EXPECT_FALSE(r.HasArea());
  EXPECT_TRUE(r.Extend(7, 2));
  EXPECT_EQ(r.min.y, 2);
  EXPECT_EQ(r.max.x, 7);
  EXPECT_EQ(r.corner[3].x, 7);
  EXPECT_EQ(r.corner[3].y, 2);
  EXPECT_FALSE(r.Extend(6, 3));
  EXPECT_FALSE(r.Extend(5, 6));
}

TEST(GeoRegion, IntersectsIncludingZeroExtentBoxes) {
  GeoRegion_S view;
  view.SetBox(0, 0, 10, 10);
  const struct {
    double x1, y1, x2, y2;
    bool hit;
    const char* what;
  } cases[] = {
      {5, 5, 15, 15, true, "overlap"},
      {10, 10, 20, 20, true, "touching corner"},
      {11, 0, 20, 10, false, "beside"},
      {-5, -5, 15, 15, true, "covers the view"},
      {3, 3, 3, 3, true, "single point inside"},
      {10, 4, 10, 4, true, "single point on the border"},
      {12, 4, 12, 4, false, "single point outside"},
      {4, -20, 4, 20, true, "line along a meridian through the view"},
      {-20, 4, 20, 4, true, "line along a parallel through the view"},
      {-20, 11, 20, 11, false, "parallel above the view"},
  };
  for (const auto& c : cases) {
    GeoRegion_S r;
    r.SetBox(c.x1, c.y1, c.x2, c.y2);
    // Borders count as inside, and the answer must be the same from both sides. The meridian line
    // has both ends outside the view, so testing end points alone would miss it.
    EXPECT_EQ(r.Intersects(view), c.hit) << c.what;
    EXPECT_EQ(view.Intersects(r), c.hit) << c.what;
  }
  GeoRegion_S pt, samePt;
  pt.SetBox(2, 2, 2, 2);
  samePt.SetBox(2, 2, 2, 2);
  EXPECT_TRUE(pt.Intersects(samePt));
}

TEST(GeoRegion, MergeInto) {
  GeoRegion_S target;
  target.SetBox(0, 0, 1, 1);
  GeoRegion_S line;
  line.SetBox(5, 0, 5, 9);
  // A source without area is refused and the target stays as it was, even though the line lies
  // outside it.
  EXPECT_FALSE(line.MergeInto(target));
  EXPECT_EQ(target.max.x, 1);

  GeoRegion_S box;
  box.SetBox(-2, 0.5, 3, 0.7);
  EXPECT_TRUE(box.MergeInto(target));
  EXPECT_EQ(target.min.x, -2);
  EXPECT_EQ(target.max.x, 3);
  EXPECT_EQ(target.max.y, 1);
  // The first merge already widened x to -2..3, so repeating it changes nothing and returns false.
  EXPECT_FALSE(box.MergeInto(target));

  GeoRegion_S empty;
  EXPECT_TRUE(box.MergeInto(empty));
  EXPECT_EQ(empty.min.x, -2);
  EXPECT_EQ(empty.min.y, 0.5);
  EXPECT_EQ(empty.max.x, 3);
  EXPECT_EQ(empty.max.y, 0.7);
}

}  // namespace
