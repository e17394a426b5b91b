#pragma once
// Calibration of a raster map picture: control points tie pixels to
// positions, and a linear mapping fitted from them converts any pixel.
#include <cstdint>
#include <vector>

struct CalibPoint_S {
  int32_t column = 0;
  int32_t row = 0;
  double longitude = 0;
  double latitude = 0;
};

struct MapCalib_S {
  int32_t pointCount = 0;
  int32_t capacity = 256;
  std::vector<CalibPoint_S> points;
  uint8_t dirty = 0;
  uint8_t fitted = 0;  // coefficients come from a successful fit
  double A = 0;        // longitude per column
  double B = 0;        // latitude per column
  double C = 0;        // longitude per row
  double D = 0;        // latitude per row

  MapCalib_S();

  // Appends a point, or overwrites the one with exactly the same position or
  // exactly the same pixel. Always true.
  bool AddPoint(int32_t column, int32_t row, double longitude, double latitude);
  // Fewer than 2 points: false. 2 points: similarity fit. 3 or more: the
  // mean of the exact affine mappings of every triple not on one line.
  // False (coefficients unchanged) when nothing usable remains.
  bool Fit();
  // Fits first when points changed. False when no fit ever succeeded.
  bool PixelToGeo(double column, double row, double* longitude, double* latitude);
  // The nearest control point, the second one and whether to blend them.
  void FindNearest(double column, double row, int* nearest, int* second, bool* blend) const;
  // The exact affine mapping through three points; false when they lie on
  // one line in pixels.
  bool SolveTriple(int i, int k, int j, double coeff[4]) const;

 private:
  bool FitSimilarity();
  bool FitTriples();
};
