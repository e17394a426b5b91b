#pragma once
// Calibration of a raster map picture: control points tie pixels to
// positions, and a linear mapping fitted from them converts any pixel.
#include <array>
#include <cstdint>
#include <vector>

struct CalibPoint_S {
  int32_t column = 0;
  int32_t row = 0;
  double longitude = 0;
  double latitude = 0;
};

// A part of a picture that the calibration converts with one offset:
// position = (A x column + C x row + lonOffset, B x column + D x row +
// latOffset). With 5 or more points every pixel is converted from its
// nearest points, so the offset changes from one part to the next.
struct CalibPiece_S {
  double lonOffset = 0;
  double latOffset = 0;
  // The part's pixels as rectangles (x, y, width, height), row runs merged
  // downwards where they line up.
  std::vector<std::array<int32_t, 4>> rects;
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // bounds, right and bottom exclusive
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
  // The picture of width x height pixels cut into the parts PixelToGeo
  // converts alike (pixel (x, y) stands for every point of its square); one
  // part with fewer than 5 points. Empty before a successful fit.
  std::vector<CalibPiece_S> Pieces(int32_t width, int32_t height) const;

 private:
  bool FitSimilarity();
  bool FitTriples();
};
