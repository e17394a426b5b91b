// Plane and sphere geometry on longitude and latitude in degrees.
#pragma once

#include <cstdint>

// x longitude (east positive), y latitude (north positive), z altitude in metres.
// A point whose x and y are both 0 counts as a point without position.
struct GeoPt_S {
  double x = 0;
  double y = 0;
  double z = 0;

  GeoPt_S() = default;
  GeoPt_S(double x_, double y_, double z_ = 0) : x(x_), y(y_), z(z_) {}
  bool HasPos() const { return x != 0 || y != 0; }
};

// Four corners (lower left, upper left, upper right, lower right) of any
// quadrilateral, plus their axis-parallel bounding box in min and max. Only x
// and y are used. A box whose min and max are all 0 is the empty region, which
// region queries treat as the whole world.
struct GeoRegion_S {
  GeoPt_S corner[4];
  GeoPt_S min;
  GeoPt_S max;

  GeoRegion_S() = default;
  static GeoRegion_S FromCorners(double x0, double y0, double x1, double y1, double x2, double y2,
                                 double x3, double y3);
  static GeoRegion_S FromPoints(const GeoPt_S& p0, const GeoPt_S& p1, const GeoPt_S& p2,
                                const GeoPt_S& p3);

  bool IsEmpty() const { return min.x == 0 && min.y == 0 && max.x == 0 && max.y == 0; }
  bool HasArea() const { return max.x != min.x && max.y != min.y; }

  // Axis-parallel box of two opposite corners given in any order.
  void SetBox(double x1, double y1, double x2, double y2);
  void SetCorners(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                  double y3);
  // Borders included.
  bool Contains(double x, double y) const;
  // Boxes that touch or overlap, borders included; a box of zero width or
  // height (a single point, a line along a meridian or a parallel) counts too.
  bool Intersects(const GeoRegion_S& other) const;
  // Grows the box to take in the point; the empty region becomes the point.
  // Returns whether the box changed.
  bool Extend(double x, double y);
  // Grows target's box by this box's min and max point; does nothing and
  // returns false when this box has zero width or height.
  bool MergeInto(GeoRegion_S& target) const;
};

// Framework RECT layout.
struct IntRect_S {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Great-circle distance in kilometres (spherical law of cosines).
double GeoDistanceKm(double lon1, double lat1, double lon2, double lat2);
// 0 when either point has no position.
double GeoPtDistanceKm(const GeoPt_S& a, const GeoPt_S& b);
// A position with the sine and cosine of its latitude, for walks that take
// the distance of every step: each point's trigonometry is done once.
struct GeoTrig_S {
  double lon = 0;
  double lat = 0;
  double sinLat = 0;
  double cosLat = 0;

  GeoTrig_S() = default;
  GeoTrig_S(double lon_, double lat_);
};
// GeoPtDistanceKm of the two positions, equal to the last bit.
double GeoTrigDistanceKm(const GeoTrig_S& a, const GeoTrig_S& b);
// Initial course from point 1 to point 2, degrees in [0, 360), 0 north, 90 east.
double GeoBearing(double lon1, double lat1, double lon2, double lat2);
// Encoded-polyline characters of a non-negative number whose sign the caller
// has folded into bit 0, escaped for a quoted script literal. The text lives
// in a per-thread buffer that the next call overwrites.
const char16_t* EncodePolylineNum(uint32_t value);
double PowInt(double x, int32_t n);
IntRect_S NormalizeRect(int32_t x1, int32_t x2, int32_t y1, int32_t y2);
