#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "utDM/geo.h"

namespace {

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Track lengths are summed by either function depending on the path that
// built them: the two must agree to the last bit, not just nearly.
TEST(GeoTrigDistance, EqualsTheDistanceOfPositionsBitForBit) {
  const struct {
    double lon1, lat1, lon2, lat2;
  } cases[] = {
      {0, 0, 120, 45},                       // no position
      {120, 45, 0, 0},                       // no position
      {0, 1, 1, 1},                          // on the prime meridian
      {121.5, 25.04, 121.5, 25.04},          // same point
      {121.5, 25.04, 121.5 + 1e-12, 25.04},  // rounds past 1 before acos
      {-180, 0, 180, 0},                     // the same place both sides of the date line
      {0, 90, 45, -90},                      // pole to pole
      {10, 20, -170, -20},                   // antipodes
      {8.5, 47.3, 8.50005, 47.30004},        // a logger's step
  };
  for (const auto& c : cases) {
    GeoPt_S a(c.lon1, c.lat1), b(c.lon2, c.lat2);
    double want = GeoPtDistanceKm(a, b);
    double got = GeoTrigDistanceKm(GeoTrig_S(c.lon1, c.lat1), GeoTrig_S(c.lon2, c.lat2));
    EXPECT_EQ(Bits(got), Bits(want)) << c.lon1 << "," << c.lat1 << " " << c.lon2 << "," << c.lat2;
  }
  // A long walk of small and large steps anywhere on the globe.
  uint64_t s = 99;
  auto rnd = [&s]() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return double(s >> 11) / double(1ull << 53);
  };
  GeoTrig_S prev(8.5, 47.3);
  int differ = 0;
  for (int i = 0; i < 20000; ++i) {
    double scale = i % 3 == 0 ? 1e-4 : i % 3 == 1 ? 0.1 : 60;
    double lon = prev.lon + (rnd() - 0.5) * scale;
    double lat = prev.lat + (rnd() - 0.5) * scale;
    if (lat > 90 || lat < -90) lat = prev.lat;
    GeoTrig_S cur(lon, lat);
    double want = GeoPtDistanceKm(GeoPt_S(prev.lon, prev.lat), GeoPt_S(lon, lat));
    if (Bits(GeoTrigDistanceKm(prev, cur)) != Bits(want)) ++differ;
    prev = cur;
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
