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

// Squared pixel distances. Between any two 32-bit points one reaches 2^65
// and is compared with three times another, so the general case takes 128
// bits; 64 bits hold them while every coordinate lies within 2^29 of zero.
using Wide = __int128;
constexpr int64_t kNarrowReach = int64_t(1) << 29;

template <class D>
D SquaredDistance(const CalibPoint_S& p, int64_t column, int64_t row) {
  const D dx = D(p.column) - D(column);
  const D dy = D(p.row) - D(row);
  return dx * dx + dy * dy;
}

// The pixel a position falls in, truncated toward zero as a cast would,
// held to the 32-bit range (a position far off the picture, or none, must
// not overflow the cast).
int32_t PixelOf(double v) {
  if (std::isnan(v)) return 0;
  if (v <= double(INT32_MIN)) return INT32_MIN;
  if (v >= double(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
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
  const int32_t cx = PixelOf(column), cy = PixelOf(row);
  int best = 0, next = 0;
  Wide bestD = SquaredDistance<Wide>(points[0], cx, cy), nextD = bestD;
  for (int i = 1; i < pointCount; ++i) {
    const Wide d = SquaredDistance<Wide>(points[i], cx, cy);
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

// The picture is cut in stripes of this many rows, each in squares of this
// size that are halved until one part holds all of a square or it is small
// enough to rank pixel by pixel.
constexpr int32_t kPieceTile = 128;
constexpr int32_t kPieceLeaf = 16;  // pixels of a square ranked one by one

template <class D>
struct Ranked {
  int best = -1, second = -1;
  D bestD = 0, secondD = 0;
};

// The two nearest points as FindNearest finds them: of equal distances the
// later point ranks first, and the first point, with which the search
// starts, also stands second behind itself. Candidates in index order.
template <class D>
Ranked<D> RankNearest(const std::vector<CalibPoint_S>& points, const std::vector<int>& candidates,
                      int32_t x, int32_t y) {
  Ranked<D> r;
  for (int c : candidates) {
    const D d = SquaredDistance<D>(points[size_t(c)], x, y);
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

// The nearest and farthest squared distances of a point to the pixels of a
// square.
template <class D>
void TileReach(const CalibPoint_S& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, D* nearest,
               D* farthest) {
  auto axis = [](D v, D lo, D hi, D* in, D* out) {
    *in = v < lo ? lo - v : (v > hi ? v - hi : 0);
    *out = std::max(v - lo, hi - v);
  };
  D inX, outX, inY, outY;
  axis(p.column, x0, x1, &inX, &outX);
  axis(p.row, y0, y1, &inY, &outY);
  *nearest = inX * inX + inY * inY;
  *farthest = outX * outX + outY * outY;
}

// Cuts squares of the picture into parts: a square where one nearest point
// and one blend hold throughout gets its part at once, by tests at its
// corners. The difference of two squared distances is linear in the pixel,
// so it keeps its sign over a square when it does at the corners; a
// distance less three times another is concave, so its least value lies at
// a corner and its greatest where the square comes nearest to its apex.
template <class D, class PieceFor>
class PieceCutter {
 public:
  PieceCutter(const std::vector<CalibPoint_S>& points, PieceFor& pieceFor)
      : m_points(points), m_pieceFor(pieceFor), m_levels(kMaxDepth) {}

  // Fills out[(y - top) * stride + x] for the pixels of the square.
  void Cut(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const std::vector<int>& from,
           size_t depth, int32_t* out, int32_t top, size_t stride) {
    std::vector<int>& candidates = m_levels[depth];
    Narrow(x0, y0, x1, y1, from, &candidates);
    auto fill = [&](int32_t piece) {
      for (int32_t y = y0; y <= y1; ++y)
        std::fill_n(out + size_t(y - top) * stride + size_t(x0), x1 - x0 + 1, piece);
    };
    const int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    int32_t piece = -1;
    if (Uniform(x0, y0, x1, y1, candidates, &piece)) {
      fill(piece);
      return;
    }
    if (int64_t(w) * h <= kPieceLeaf || depth + 1 >= kMaxDepth) {
      for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
          const Ranked<D> r = RankNearest<D>(m_points, candidates, x, y);
          const bool blend = r.secondD < 3 * r.bestD;
          out[size_t(y - top) * stride + size_t(x)] = m_pieceFor(r.best, blend ? r.second : r.best);
        }
      return;
    }
    // Halve the longer side (both when they are alike).
    const int32_t mx = w > 1 && 2 * w >= h ? x0 + w / 2 - 1 : x1;
    const int32_t my = h > 1 && 2 * h >= w ? y0 + h / 2 - 1 : y1;
    for (int half = 0; half < 4; ++half) {
      const int32_t ax = half & 1 ? mx + 1 : x0, bx = half & 1 ? x1 : mx;
      const int32_t ay = half & 2 ? my + 1 : y0, by = half & 2 ? y1 : my;
      if (ax > bx || ay > by) continue;
      Cut(ax, ay, bx, by, m_levels[depth], depth + 1, out, top, stride);
    }
  }

 private:
  // Every pixel of the square has two points within the second smallest
  // farthest distance; a point nearer to none of them ranks behind both.
  void Narrow(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const std::vector<int>& from,
              std::vector<int>* candidates) {
    m_nearest.resize(from.size());
    D far1 = 0, far2 = 0;
    bool one = false, two = false;
    for (size_t k = 0; k < from.size(); ++k) {
      D f;
      TileReach<D>(m_points[size_t(from[k])], x0, y0, x1, y1, &m_nearest[k], &f);
      if (!one || f < far1) {
        far2 = far1;
        two = one;
        far1 = f;
        one = true;
      } else if (!two || f < far2) {
        far2 = f;
        two = true;
      }
    }
    candidates->clear();
    for (size_t k = 0; k < from.size(); ++k)
      if (!two || m_nearest[k] <= far2) candidates->push_back(from[k]);
  }

  // i ranks before j at every corner of the square.
  bool Before(int i, int j, const int64_t (&cx)[2], const int64_t (&cy)[2]) const {
    for (int64_t x : cx)
      for (int64_t y : cy) {
        const D di = SquaredDistance<D>(m_points[size_t(i)], x, y);
        const D dj = SquaredDistance<D>(m_points[size_t(j)], x, y);
        if (di > dj || (di == dj && i < j)) return false;
      }
    return true;
  }

  // True, with the part, when one part holds the whole square.
  bool Uniform(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const std::vector<int>& candidates,
               int32_t* piece) {
    const int64_t cx[2] = {x0, x1}, cy[2] = {y0, y1};
    const Ranked<D> r = RankNearest<D>(m_points, candidates, x0, y0);
    const int b = r.best;
    for (int i : candidates)
      if (i != b && !Before(b, i, cx, cy)) return false;
    // The first point stands second behind itself: one part either way.
    if (b == 0) {
      *piece = m_pieceFor(0, 0);
      return true;
    }
    // No blend anywhere: every other point at least three times as far.
    const CalibPoint_S& pb = m_points[size_t(b)];
    bool apart = true;
    for (int i : candidates) {
      if (i == b) continue;
      for (int64_t x : cx)
        for (int64_t y : cy)
          apart = apart &&
                  SquaredDistance<D>(m_points[size_t(i)], x, y) >= 3 * SquaredDistance<D>(pb, x, y);
      if (!apart) break;
    }
    if (apart) {
      *piece = m_pieceFor(b, b);
      return true;
    }
    // Blended throughout with one second point.
    const int s = r.second;
    for (int i : candidates)
      if (i != b && i != s && !Before(s, i, cx, cy)) return false;
    // In doubled coordinates the apex is 3b - s, taken into the square.
    const CalibPoint_S& ps = m_points[size_t(s)];
    auto apex = [](Wide b2, Wide s2, Wide lo, Wide hi) {
      return std::clamp<Wide>(3 * b2 - s2, 2 * lo, 2 * hi);
    };
    const Wide px = apex(pb.column, ps.column, x0, x1), py = apex(pb.row, ps.row, y0, y1);
    auto sq = [](Wide v) { return v * v; };
    const Wide most = sq(px - 2 * Wide(ps.column)) + sq(py - 2 * Wide(ps.row)) -
                      3 * (sq(px - 2 * Wide(pb.column)) + sq(py - 2 * Wide(pb.row)));
    if (most >= 0) return false;
    *piece = m_pieceFor(b, s);
    return true;
  }

  // Halving a tile comes down to single pixels well within this.
  static constexpr size_t kMaxDepth = 40;
  const std::vector<CalibPoint_S>& m_points;
  PieceFor& m_pieceFor;
  // The candidates of each depth; sized once, as callers hold references.
  std::vector<std::vector<int>> m_levels;
  std::vector<D> m_nearest;
};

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
  std::vector<int> all(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) all[size_t(i)] = i;
  const bool narrow = width <= kNarrowReach && height <= kNarrowReach &&
                      std::all_of(points.begin(), points.end(), [](const CalibPoint_S& p) {
                        return std::abs(int64_t(p.column)) <= kNarrowReach &&
                               std::abs(int64_t(p.row)) <= kNarrowReach;
                      });
  PieceCutter<int64_t, decltype(pieceFor)> cutNarrow(points, pieceFor);
  PieceCutter<Wide, decltype(pieceFor)> cutWide(points, pieceFor);
  for (int32_t y0 = 0; y0 < height; y0 += kPieceTile) {
    const int32_t y1 = std::min(height, y0 + kPieceTile) - 1;
    for (int32_t x0 = 0; x0 < width; x0 += kPieceTile) {
      const int32_t x1 = std::min(width, x0 + kPieceTile) - 1;
      if (narrow)
        cutNarrow.Cut(x0, y0, x1, y1, all, 0, band.data(), y0, size_t(width));
      else
        cutWide.Cut(x0, y0, x1, y1, all, 0, band.data(), y0, size_t(width));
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
