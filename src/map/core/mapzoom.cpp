/*
 * Converts between geographic positions and view pixels. Each zoom level has a step in degrees per
 * pixel, half that of the level before. SetView stores size, centre and level, then Update derives
 * the latitude steps and top-left corner that both conversions read. One shared instance is
 * offered to the command services through an adapter between InstallMapZoom and RemoveMapZoom.
 */
#include "map/core/mapzoom.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.141592653589793;

// Casting an out-of-range double to int32_t is undefined, so far-off positions stick at the
// limits. Truncation makes both -0.5 and 0.5 pixel 0.
int32_t TruncSaturated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);  // truncation toward zero
}

// A level out of range at either end becomes the finest one, so -1 does not give level 0.
int32_t ValidLevel(int32_t level) {
  return level < 0 || level >= kMapZoomLevels ? kMapZoomLevels - 1 : level;
}

double ClampLatitude(double latitude) {
  if (std::isnan(latitude)) return 0;
  if (latitude > kMapMaxCentreLatitude) return kMapMaxCentreLatitude;
  if (latitude < -kMapMaxCentreLatitude) return -kMapMaxCentreLatitude;
  return latitude;
}

class SharedZoom final : public cmdZoom_I {
 public:
  int GetLevel() override { return GetSharedMapZoom().level; }
  void GeoToPixel(double longitude, double latitude, int32_t* x, int32_t* y) override {
    GetSharedMapZoom().GeoToPixel(longitude, latitude, x, y);
  }
};

SharedZoom g_sharedZoomService;

}  // namespace

MapZoom_S::MapZoom_S() {
  double step = kMapLevel0Step;
  for (int i = 0; i < kMapZoomLevels; ++i) {
    longitudeSteps[i] = step;
    latitudeSteps[i] = step;  // cos(0) = 1
    step *= 0.5;
  }
}

// Must run after a change of size, centre or level. One cosine, taken at the centre, serves the
// whole view: at latitude 60 a pixel spans half as many degrees vertically as horizontally.
void MapZoom_S::Update() {
  const double c = std::cos(centreLatitude * kPi / 180.0);
  for (int i = 0; i < kMapZoomLevels; ++i) latitudeSteps[i] = longitudeSteps[i] * c;
  leftLongitude = centreLongitude - viewWidth * longitudeSteps[level] * 0.5;
  topLatitude = centreLatitude + viewHeight * latitudeSteps[level] * 0.5;
}

void MapZoom_S::SetView(int32_t width, int32_t height, double longitude, double latitude,
                        int32_t lvl) {
  level = ValidLevel(lvl);
  viewWidth = width;
  viewHeight = height;
  centreLongitude = longitude;
  centreLatitude = ClampLatitude(latitude);
  Update();
}

void MapZoom_S::SetCentre(double longitude, double latitude) {
  SetView(viewWidth, viewHeight, longitude, latitude, level);
}

void MapZoom_S::GeoToPixel(double longitude, double latitude, int32_t* x, int32_t* y) const {
  if (x) *x = TruncSaturated((longitude - leftLongitude) / longitudeSteps[level]);
  if (y) *y = TruncSaturated((topLatitude - latitude) / latitudeSteps[level]);
}

void MapZoom_S::PixelToGeo(double x, double y, double* longitude, double* latitude) const {
  if (longitude) *longitude = leftLongitude + x * longitudeSteps[level];
  if (latitude) *latitude = topLatitude - y * latitudeSteps[level];
}

int32_t MapZoom_S::FitLevel(int32_t width, int32_t height, double minLongitude, double maxLongitude,
                            double minLatitude, double maxLatitude) {
  const double cx = (minLongitude + maxLongitude) * 0.5;
  const double cy = (minLatitude + maxLatitude) * 0.5;
  // Tries the finest level first, so the first fit shows the box largest. The comparisons are
  // strict: a box touching the view's edge does not fit. Level 0 is returned even when nothing
  // fits.
  for (int32_t lvl = kMapZoomLevels - 1; lvl >= 0; --lvl) {
    MapZoom_S z;
    z.SetView(width, height, cx, cy, lvl);
    const double right = z.leftLongitude + width * z.longitudeSteps[lvl];
    const double bottom = z.topLatitude - height * z.latitudeSteps[lvl];
    if (z.leftLongitude < minLongitude && right > maxLongitude && bottom < minLatitude &&
        z.topLatitude > maxLatitude)
      return lvl;
  }
  return 0;
}

MapZoom_S& GetSharedMapZoom() {
  // Never torn down: views and the command objects may use it until exit.
  static MapZoom_S* zoom = new MapZoom_S();
  return *zoom;
}

void InstallMapZoom() {
  GetSharedMapZoom();
  GetCmdServices().zoom = &g_sharedZoomService;
}

void RemoveMapZoom() {
  // Clears the slot only while it still holds this adapter, so a service installed by other code
  // stays.
  if (GetCmdServices().zoom == &g_sharedZoomService) GetCmdServices().zoom = nullptr;
}
