/*
 * Keeps axis-parallel boxes in step with their corners and measures distances and courses on a
 * sphere. The region methods change a box through SetBox or SetCorners, which write corners and
 * bounds together, so the queries need to read only min and max. The sphere functions take
 * degrees, longitude before latitude, and convert to radians inside. The polyline encoder, the
 * integer power and the rectangle helper stand apart from both groups.
 */
#include "utDM/geo.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr double kPi = 3.141592653589793;

double Rad(double deg) {
  return deg * kPi / 180;
}

}  // namespace

GeoRegion_S GeoRegion_S::FromCorners(double x0, double y0, double x1, double y1, double x2,
                                     double y2, double x3, double y3) {
  GeoRegion_S r;
  r.SetCorners(x0, y0, x1, y1, x2, y2, x3, y3);
  return r;
}

GeoRegion_S GeoRegion_S::FromPoints(const GeoPt_S& p0, const GeoPt_S& p1, const GeoPt_S& p2,
                                    const GeoPt_S& p3) {
  return FromCorners(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

void GeoRegion_S::SetBox(double x1, double y1, double x2, double y2) {
  const double lx = std::min(x1, x2), hx = std::max(x1, x2);
  const double ly = std::min(y1, y2), hy = std::max(y1, y2);
  min = GeoPt_S(lx, ly);
  max = GeoPt_S(hx, hy);
  corner[0] = GeoPt_S(lx, ly);
  corner[1] = GeoPt_S(lx, hy);
  corner[2] = GeoPt_S(hx, hy);
  corner[3] = GeoPt_S(hx, ly);
}

void GeoRegion_S::SetCorners(double x0, double y0, double x1, double y1, double x2, double y2,
                             double x3, double y3) {
  corner[0] = GeoPt_S(x0, y0);
  corner[1] = GeoPt_S(x1, y1);
  corner[2] = GeoPt_S(x2, y2);
  corner[3] = GeoPt_S(x3, y3);
  min = GeoPt_S(std::min({x0, x1, x2, x3}), std::min({y0, y1, y2, y3}));
  max = GeoPt_S(std::max({x0, x1, x2, x3}), std::max({y0, y1, y2, y3}));
}

// Tested against the bounds only: a point outside a slanted quadrilateral but within its bounding
// box counts as contained.
bool GeoRegion_S::Contains(double x, double y) const {
  return min.x <= x && x <= max.x && min.y <= y && y <= max.y;
}

bool GeoRegion_S::Intersects(const GeoRegion_S& o) const {
  // Compared as closed intervals so that a point or a line on a border or
  // inside the other box is found.
  return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
}

bool GeoRegion_S::Extend(double x, double y) {
  if (IsEmpty()) {
    SetBox(x, y, x, y);
    return true;
  }
  double lx = min.x, ly = min.y, hx = max.x, hy = max.y;
  if (x < lx)
    lx = x;
  else if (x > hx)
    hx = x;
  if (y < ly)
    ly = y;
  else if (y > hy)
    hy = y;
  if (lx == min.x && ly == min.y && hx == max.x && hy == max.y) return false;
  // Squares off the region: a slanted quadrilateral that has to grow gets the four corners of its
  // new box, while one that already covers the point keeps its own.
  SetBox(lx, ly, hx, hy);
  return true;
}

bool GeoRegion_S::MergeInto(GeoRegion_S& target) const {
  if (!HasArea()) return false;
  // Both calls run before their results are combined; a || between the calls would skip the max
  // point once the min point had changed the box.
  const bool a = target.Extend(min.x, min.y);
  const bool b = target.Extend(max.x, max.y);
  return a || b;
}

double GeoDistanceKm(double lon1, double lat1, double lon2, double lat2) {
  if (lon1 == lon2 && lat1 == lat2) return 0;
  const double dlon = Rad(lon1 - lon2);
  const double p1 = Rad(lat1), p2 = Rad(lat2);
  double c = std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dlon);
  // Rounding can push nearly equal points just past 1, where acos has no value.
  c = std::clamp(c, -1.0, 1.0);
  // One degree of arc comes to 60 * 1.1515 * 1.609344, about 111.19 km.
  return std::acos(c) * 180 / kPi * 60 * 1.1515 * 1.609344;
}

double GeoPtDistanceKm(const GeoPt_S& a, const GeoPt_S& b) {
  if ((a.x == 0 && a.y == 0) || (b.x == 0 && b.y == 0)) return 0;
  return GeoDistanceKm(a.x, a.y, b.x, b.y);
}

GeoTrig_S::GeoTrig_S(double lon_, double lat_) : lon(lon_), lat(lat_) {
  const double p = Rad(lat_);
  sinLat = std::sin(p);
  cosLat = std::cos(p);
}

double GeoTrigDistanceKm(const GeoTrig_S& a, const GeoTrig_S& b) {
  // GeoPtDistanceKm's operations in its order, so the sums of step lengths
  // do not depend on which of the two measured them.
  if ((a.lon == 0 && a.lat == 0) || (b.lon == 0 && b.lat == 0)) return 0;
  if (a.lon == b.lon && a.lat == b.lat) return 0;
  const double dlon = Rad(a.lon - b.lon);
  double c = a.sinLat * b.sinLat + a.cosLat * b.cosLat * std::cos(dlon);
  c = std::clamp(c, -1.0, 1.0);
  return std::acos(c) * 180 / kPi * 60 * 1.1515 * 1.609344;
}

double GeoBearing(double lon1, double lat1, double lon2, double lat2) {
  if (lon1 == lon2 && lat1 == lat2) return 0;
  const double p1 = Rad(lat1), p2 = Rad(lat2), d = Rad(lon2 - lon1);
  // y is the eastward and x the northward part of the course, so atan2(y, x) counts clockwise from
  // north. From 0, 0 to longitude 10 on the equator, y is positive and x is 0, which gives 90.
  const double y = std::sin(d) * std::cos(p2);
  const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(d);
  const double a = std::atan2(y, x);
  if (a == 0) return 0;
  // atan2 yields -180 to 180 degrees; adding 360 and taking the remainder turns -90 into 270 and
  // leaves 90 as it is.
  return std::fmod(a * 180 / kPi + 360, 360);
}

const char16_t* EncodePolylineNum(uint32_t value) {
  thread_local std::u16string text;
  text.clear();
  // Five bits at a time, lowest first, with 0x20 marking that more follow. 100 gives 4 | 0x20 =
  // 36, plus 63 = 'c', then the remaining 3 plus 63 = 'B', so "cB".
  while (value >= 32) {
    text.push_back(static_cast<char16_t>(((value & 0x1F) | 0x20) + 63));
    value >>= 5;
  }
  text.push_back(static_cast<char16_t>(value + 63));
  // The alphabet runs from '?' to '~': the backslash is the only character
  // that a quoted script literal needs escaped.
  for (size_t i = 0; i < text.size(); ++i) {
    // A final group of 29 is the backslash (29 + 63 = 92). i++ steps onto the original character
    // after the inserted one, and the loop then passes it; without that the same backslash would
    // be doubled forever.
    if (text[i] == u'\\') text.insert(i++, 1, u'\\');
  }
  return text.c_str();
}

double PowInt(double x, int32_t n) {
  // Widened to 64 bits before negating, because the lowest int32_t has no positive counterpart in
  // 32 bits.
  uint64_t m = n < 0 ? -static_cast<int64_t>(n) : n;
  double result = 1;
  double base = x;
  // Square and multiply over the bits of m: for n = 5, binary 101, result takes x, skips x^2 and
  // takes x^4. An n of 0 leaves 1.
  while (m) {
    if (m & 1) result *= base;
    base *= base;
    m >>= 1;
  }
  return n < 0 ? 1 / result : result;
}

// Takes both x values first, then both y values, not two points.
IntRect_S NormalizeRect(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
  IntRect_S r;
  r.left = std::min(x1, x2);
  r.right = std::max(x1, x2);
  r.top = std::min(y1, y2);
  r.bottom = std::max(y1, y2);
  return r;
}
