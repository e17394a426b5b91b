#pragma once
// The zoom model every map shares: an equirectangular mapping with 21 levels,
// each halving the degrees per pixel of the one before, and a latitude scale
// taken at the latitude of the view's centre.
#include <cstdint>

#include "store/command/cmdsvc.h"

constexpr int kMapZoomLevels = 21;
constexpr double kMapLevel0Step = 1.41312;  // degrees of longitude per pixel
// The centre stays this far from the poles: beyond it the latitude step would
// shrink to nothing and turn negative past the pole, flipping the map.
constexpr double kMapMaxCentreLatitude = 85.0;

struct MapZoom_S {
  int32_t level = 0;
  double centreLongitude = 0;
  double centreLatitude = 0;
  int32_t viewWidth = 0;
  int32_t viewHeight = 0;
  double leftLongitude = 0;
  double topLatitude = 0;
  double longitudeSteps[kMapZoomLevels];
  double latitudeSteps[kMapZoomLevels];

  // Level 0, centre (0, 0), no view size; latitude steps as at latitude 0.
  MapZoom_S();

  // A level outside 0 to 20 becomes 20; the centre latitude is held within
  // 85 degrees of the equator.
  void SetView(int32_t width, int32_t height, double longitude, double latitude, int32_t level);
  // The same with the stored view size and level.
  void SetCentre(double longitude, double latitude);

  // Column and row of a position, each truncated toward zero; a value beyond
  // the int32 range saturates.
  void GeoToPixel(double longitude, double latitude, int32_t* x, int32_t* y) const;
  // Position of a pixel at the current level.
  void PixelToGeo(double x, double y, double* longitude, double* latitude) const;

  // The highest level at which the box lies strictly inside a view of that
  // size centred on the box; 0 when none.
  static int32_t FitLevel(int32_t width, int32_t height, double minLongitude, double maxLongitude,
                          double minLatitude, double maxLatitude);

 private:
  void Update();
};

// The process's shared instance, built on first use, never torn down.
MapZoom_S& GetSharedMapZoom();

// Registers the shared zoom as the command objects' zoom model, so moved
// track points store the pixels of the level the maps show.
void InstallMapZoom();
void RemoveMapZoom();
