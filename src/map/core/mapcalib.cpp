#include "map/core/mapcalib.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
// Rotations smaller than 3 degrees either way are taken as none.
constexpr double kRotationSnap = 0.05235987755982988;

// Into (-pi, pi], so the same pair read in either order snaps alike.
double NormaliseAngle(double a) {
  while (a > kPi) a -= 2 * kPi;
  while (a <= -kPi) a += 2 * kPi;
  return a;
}

int64_t SquaredDistance(const CalibPoint_S& p, int32_t column, int32_t row) {
  const int64_t dx = int64_t(p.column) - column;
  const int64_t dy = int64_t(p.row) - row;
  return dx * dx + dy * dy;
}

}  // namespace

MapCalib_S::MapCalib_S() {
  points.reserve(capacity);
}

bool MapCalib_S::AddPoint(int32_t column, int32_t row, double longitude, double latitude) {
  const CalibPoint_S np{column, row, longitude, latitude};
  dirty = 1;
  for (CalibPoint_S& p : points) {
    if ((p.longitude == longitude && p.latitude == latitude) ||
        (p.column == column && p.row == row)) {
      p = np;
      return true;
    }
  }
  points.push_back(np);
  pointCount = static_cast<int32_t>(points.size());
  if (pointCount >= capacity) {
    capacity *= 2;
    points.reserve(capacity);
  }
  return true;
}

bool MapCalib_S::Fit() {
  dirty = 0;
  bool ok = false;
  if (pointCount == 2)
    ok = FitSimilarity();
  else if (pointCount >= 3)
    ok = FitTriples();
  if (ok) fitted = 1;
  return ok;
}

bool MapCalib_S::FitSimilarity() {
  const CalibPoint_S& p = points[0];
  const CalibPoint_S& q = points[1];
  const double c = std::cos((p.latitude + q.latitude) * 0.5 * kPi / 180.0);
  const double dx = double(q.column) - p.column, dy = double(q.row) - p.row;
  const double dlon = q.longitude - p.longitude, dlat = q.latitude - p.latitude;
  if ((dx == 0 && dy == 0) || (dlon == 0 && dlat == 0) || c == 0) return false;
  const double scale2 = (dlat * dlat + (c * dlon) * (c * dlon)) / (dx * dx + dy * dy);
  double rotation = NormaliseAngle(std::atan2(dlat, c * dlon) - std::atan2(-dy, dx));
  if (-kRotationSnap < rotation && rotation < kRotationSnap) rotation = 0;
  const double s = std::sqrt(scale2);
  A = s * std::cos(rotation) / c;
  B = s * std::sin(rotation);
  C = s * std::cos(rotation - kPi / 2) / c;
  D = s * std::sin(rotation - kPi / 2);
  return true;
}

bool MapCalib_S::SolveTriple(int i, int k, int j, double coeff[4]) const {
  const CalibPoint_S& p0 = points[i];
  const CalibPoint_S& p1 = points[k];
  const CalibPoint_S& p2 = points[j];
  const double dx1 = double(p1.column) - p0.column, dy1 = double(p1.row) - p0.row;
  const double dx2 = double(p2.column) - p0.column, dy2 = double(p2.row) - p0.row;
  const double dlon1 = p1.longitude - p0.longitude, dlat1 = p1.latitude - p0.latitude;
  const double dlon2 = p2.longitude - p0.longitude, dlat2 = p2.latitude - p0.latitude;
  const double det = dx1 * dy2 - dx2 * dy1;
  if (det == 0) return false;
  coeff[0] = (dlon1 * dy2 - dlon2 * dy1) / det;  // A
  coeff[1] = (dlat1 * dy2 - dlat2 * dy1) / det;  // B
  coeff[2] = (dx1 * dlon2 - dx2 * dlon1) / det;  // C
  coeff[3] = (dx1 * dlat2 - dx2 * dlat1) / det;  // D
  return std::isfinite(coeff[0]) && std::isfinite(coeff[1]) && std::isfinite(coeff[2]) &&
         std::isfinite(coeff[3]);
}

bool MapCalib_S::FitTriples() {
  double sum[4] = {0, 0, 0, 0};
  int64_t used = 0;
  for (int i = 0; i < pointCount; ++i)
    for (int k = i + 1; k < pointCount; ++k)
      for (int j = k + 1; j < pointCount; ++j) {
        double coeff[4];
        // Three points on one line say nothing about the other axis.
        if (!SolveTriple(i, k, j, coeff)) continue;
        for (int n = 0; n < 4; ++n) sum[n] += coeff[n];
        ++used;
      }
  if (used == 0) return false;
  A = sum[0] / used;
  B = sum[1] / used;
  C = sum[2] / used;
  D = sum[3] / used;
  return true;
}

void MapCalib_S::FindNearest(double column, double row, int* nearest, int* second,
                             bool* blend) const {
  *nearest = 0;
  *second = 0;
  *blend = false;
  if (pointCount < 5) return;
  const int32_t cx = static_cast<int32_t>(column), cy = static_cast<int32_t>(row);
  int best = 0, next = 0;
  int64_t bestD = SquaredDistance(points[0], cx, cy), nextD = bestD;
  for (int i = 1; i < pointCount; ++i) {
    const int64_t d = SquaredDistance(points[i], cx, cy);
    if (nextD < d) continue;
    if (bestD >= d) {
      next = best;
      nextD = bestD;
      best = i;
      bestD = d;
    } else {
      next = i;
      nextD = d;
    }
  }
  *nearest = best;
  *second = next;
  *blend = nextD < 3 * bestD;
}

bool MapCalib_S::PixelToGeo(double column, double row, double* longitude, double* latitude) {
  if (dirty) Fit();
  if (!fitted || pointCount == 0) return false;
  int n = 0, s = 0;
  bool blend = false;
  FindNearest(column, row, &n, &s, &blend);
  auto from = [&](const CalibPoint_S& p, double* lon, double* lat) {
    *lon = p.longitude + A * (column - p.column) + C * (row - p.row);
    *lat = p.latitude + B * (column - p.column) + D * (row - p.row);
  };
  double lon, lat;
  from(points[n], &lon, &lat);
  if (blend) {
    double lon2, lat2;
    from(points[s], &lon2, &lat2);
    lon = (lon + lon2) * 0.5;
    lat = (lat + lat2) * 0.5;
  }
  if (longitude) *longitude = lon;
  if (latitude) *latitude = lat;
  return true;
}
