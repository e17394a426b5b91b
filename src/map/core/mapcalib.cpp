#include "map/core/mapcalib.h"

#include <algorithm>
#include <climits>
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

namespace {

// Pixels are ranked in tiles of this size: a tile only asks the points that
// can be nearest or second nearest somewhere inside it.
constexpr int32_t kPieceTile = 16;

struct Ranked {
  int best = -1, second = -1;
  int64_t bestD = 0, secondD = 0;
};

// The two nearest points as FindNearest finds them: of equal distances the
// later point ranks first, and the first point, with which the search
// starts, also stands second behind itself. Candidates in index order.
Ranked RankNearest(const std::vector<CalibPoint_S>& points, const std::vector<int>& candidates,
                   int32_t x, int32_t y) {
  Ranked r;
  for (int c : candidates) {
    const int64_t d = SquaredDistance(points[size_t(c)], x, y);
    if (r.best < 0 || d <= r.bestD) {
      r.second = r.best;
      r.secondD = r.bestD;
      r.best = c;
      r.bestD = d;
    } else if (r.second < 0 || d <= r.secondD) {
      r.second = c;
      r.secondD = d;
    }
  }
  if (r.best == 0) {
    r.second = 0;
    r.secondD = r.bestD;
  }
  return r;
}

// The nearest and farthest squared distances of a point to the pixels of a tile.
void TileReach(const CalibPoint_S& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               int64_t* nearest, int64_t* farthest) {
  auto axis = [](int64_t v, int64_t lo, int64_t hi, int64_t* in, int64_t* out) {
    *in = v < lo ? lo - v : (v > hi ? v - hi : 0);
    *out = std::max(v - lo, hi - v);
  };
  int64_t inX, outX, inY, outY;
  axis(p.column, x0, x1, &inX, &outX);
  axis(p.row, y0, y1, &inY, &outY);
  *nearest = inX * inX + inY * inY;
  *farthest = outX * outX + outY * outY;
}

}  // namespace

std::vector<CalibPiece_S> MapCalib_S::Pieces(int32_t width, int32_t height) const {
  std::vector<CalibPiece_S> pieces;
  if (dirty || !fitted || pointCount == 0 || width <= 0 || height <= 0) return pieces;
  const int n = pointCount;
  auto offsetOf = [&](int i, double* lon, double* lat) {
    const CalibPoint_S& p = points[size_t(i)];
    *lon = p.longitude - A * p.column - C * p.row;
    *lat = p.latitude - B * p.column - D * p.row;
  };
  if (n < 5) {
    CalibPiece_S whole;
    offsetOf(0, &whole.lonOffset, &whole.latOffset);
    whole.rects.push_back({0, 0, width, height});
    whole.right = width;
    whole.bottom = height;
    pieces.push_back(std::move(whole));
    return pieces;
  }
  // A part is named by its nearest point and the point blended with it (the
  // nearest again when none is), the smaller index first.
  std::vector<int32_t> pieceOf(size_t(n) * size_t(n), -1);
  auto pieceFor = [&](int a, int b) {
    if (b < a) std::swap(a, b);
    int32_t& slot = pieceOf[size_t(a) * size_t(n) + size_t(b)];
    if (slot < 0) {
      slot = int32_t(pieces.size());
      CalibPiece_S piece;
      double lonA, latA, lonB, latB;
      offsetOf(a, &lonA, &latA);
      offsetOf(b, &lonB, &latB);
      piece.lonOffset = a == b ? lonA : (lonA + lonB) * 0.5;
      piece.latOffset = a == b ? latA : (latA + latB) * 0.5;
      piece.left = width;
      piece.top = height;
      pieces.push_back(std::move(piece));
    }
    return slot;
  };

  // Runs of one part along a row; a run that repeats the one above it in
  // the same part grows that rectangle downwards.
  struct Run {
    int32_t piece, x0, x1;
    size_t rect;
  };
  std::vector<Run> above, here;
  std::vector<int32_t> band(size_t(kPieceTile) * size_t(width));
  std::vector<int> candidates;
  std::vector<int64_t> nearest(static_cast<size_t>(n)), farthest(static_cast<size_t>(n));
  for (int32_t y0 = 0; y0 < height; y0 += kPieceTile) {
    const int32_t y1 = std::min(height, y0 + kPieceTile) - 1;
    for (int32_t x0 = 0; x0 < width; x0 += kPieceTile) {
      const int32_t x1 = std::min(width, x0 + kPieceTile) - 1;
      // Every pixel of the tile has two points within the second smallest
      // farthest distance; a point nearer to none of them ranks behind both.
      int64_t far1 = INT64_MAX, far2 = INT64_MAX;
      for (int i = 0; i < n; ++i) {
        TileReach(points[size_t(i)], x0, y0, x1, y1, &nearest[size_t(i)], &farthest[size_t(i)]);
        const int64_t f = farthest[size_t(i)];
        if (f < far1) {
          far2 = far1;
          far1 = f;
        } else if (f < far2) {
          far2 = f;
        }
      }
      candidates.clear();
      for (int i = 0; i < n; ++i)
        if (nearest[size_t(i)] <= far2) candidates.push_back(i);
      for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
          const Ranked r = RankNearest(points, candidates, x, y);
          const bool blend = r.secondD < 3 * r.bestD;
          band[size_t(y - y0) * size_t(width) + size_t(x)] =
              pieceFor(r.best, blend ? r.second : r.best);
        }
    }
    for (int32_t y = y0; y <= y1; ++y) {
      const int32_t* row = band.data() + size_t(y - y0) * size_t(width);
      here.clear();
      size_t up = 0;
      for (int32_t x = 0; x < width;) {
        int32_t end = x + 1;
        while (end < width && row[end] == row[x]) ++end;
        CalibPiece_S& piece = pieces[size_t(row[x])];
        // Runs of a row are in column order, so the one above that starts
        // here is found by walking along.
        while (up < above.size() && above[up].x0 < x) ++up;
        size_t rect;
        if (up < above.size() && above[up].x0 == x && above[up].x1 == end &&
            above[up].piece == row[x]) {
          rect = above[up].rect;
          ++piece.rects[rect][3];
        } else {
          rect = piece.rects.size();
          piece.rects.push_back({x, y, end - x, 1});
        }
        piece.left = std::min(piece.left, x);
        piece.right = std::max(piece.right, end);
        piece.top = std::min(piece.top, y);
        piece.bottom = std::max(piece.bottom, y + 1);
        here.push_back({row[x], x, end, rect});
        x = end;
      }
      std::swap(above, here);
    }
  }
  return pieces;
}
