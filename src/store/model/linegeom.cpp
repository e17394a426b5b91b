#include "store/model/linegeom.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "store/model/kdzmodel_p.h"
#include "utDM/memblock.h"
#include "utDM/strformat.h"

using namespace kdzmodel;

namespace {

double g_levelThresholds[kMaxZoomLevel + 1];

GeoPt_S PosOf(const kdzWayPoint_S* p) {
  return GeoPt_S(p->fLongitude, p->fLatitude, p->fAltitude);
}

double StepKm(const kdzWayPoint_S* a, const kdzWayPoint_S* b) {
  return a && b ? GeoPtDistanceKm(PosOf(a), PosOf(b)) : 0;
}

// The point after p by fNextID in p's library (live only).
kdzWayPoint_C* NextOf(const kdzWayPoint_S* p) {
  return p ? static_cast<kdzWayPoint_C*>(FindRefObj(p, OBJ_WP, p->fNextID)) : nullptr;
}

bool Visible(const kdzWayPoint_C* p, int zoom) {
  if (zoom < 0 || zoom > kMaxZoomLevel) return true;
  int lv = p->GetLevel();
  return lv >= 0 && lv <= zoom;
}

// ---- thinning index --------------------------------------------------------

constexpr int8_t kNoLevel = INT8_MAX;

// The coarsest zoom level (0 to 17) that shows the point, kNoLevel for none.
int8_t ShownFrom(const kdzWayPoint_C* p) {
  const int lv = p->GetLevel();
  return lv >= 0 && lv <= kMaxZoomLevel ? int8_t(lv) : kNoLevel;
}

// Inner points a block holds (the last block may hold fewer).
int BlockLength(const lineSeg_S* run) {
  return (run->pointCount - 2 + kRunBlocks - 1) / kRunBlocks;
}

// Makes the run's index from its points in chain order, its first to its
// last; points that are not exactly the run's leave it to be walked point
// by point.
// A float at or below (down) or at or above the value.
float Rounded(double v, bool down) {
  float f = float(v);
  if (down && double(f) > v) f = std::nextafter(f, -HUGE_VALF);
  if (!down && double(f) < v) f = std::nextafter(f, HUGE_VALF);
  return f;
}

void FillBlocks(lineSeg_S* run, kdzWayPoint_C* const* pts, size_t count) {
  std::fill(std::begin(run->blockLevel), std::end(run->blockLevel), kNoLevel);
  std::fill(std::begin(run->blockFirst), std::end(run->blockFirst), nullptr);
  std::fill(std::begin(run->blockLast), std::end(run->blockLast), nullptr);
  std::memset(run->blockBox, 0, sizeof run->blockBox);
  run->blocksState = 2;
  if (count < 3 || count != size_t(run->pointCount) || pts[0] != run->firstPoint ||
      pts[count - 1] != run->lastPoint)
    return;
  const size_t per = size_t(BlockLength(run));
  for (size_t start = 0, b = 0; start + 2 < count; start += per, ++b) {
    const size_t end = std::min(start + per, count - 2);  // inner points [start, end)
    run->blockFirst[b] = pts[start + 1];
    run->blockLast[b] = pts[end];
    double lo0 = pts[start + 1]->fLongitude, lo1 = lo0;
    double la0 = pts[start + 1]->fLatitude, la1 = la0;
    int8_t level = kNoLevel;
    for (size_t i = start + 1; i <= end; ++i) {
      const kdzWayPoint_C* p = pts[i];
      lo0 = std::min(lo0, p->fLongitude), lo1 = std::max(lo1, p->fLongitude);
      la0 = std::min(la0, p->fLatitude), la1 = std::max(la1, p->fLatitude);
      level = std::min(level, ShownFrom(p));
    }
    run->blockLevel[b] = level;
    run->blockBox[b][0] = Rounded(lo0, true);
    run->blockBox[b][1] = Rounded(la0, true);
    run->blockBox[b][2] = Rounded(lo1, false);
    run->blockBox[b][3] = Rounded(la1, false);
  }
  run->blocksState = 1;
}

void StaleBlocks(lineSeg_S* run) {
  if (run) run->blocksState = 0;
}

// True when the point lies on a border of the node's boxes (or the node is empty).
bool OnBorder(const lineSeg_S* node, const kdzWayPoint_S* p) {
  if (node->pointCount == 0) return true;
  return p->fPosX == node->pixMinX || p->fPosX == node->pixMaxX || p->fPosY == node->pixMinY ||
         p->fPosY == node->pixMaxY || p->fLongitude == node->minLon ||
         p->fLongitude == node->maxLon || p->fLatitude == node->minLat ||
         p->fLatitude == node->maxLat;
}

void InvalidateAncestors(lineSeg_S* node) {
  for (lineSeg_S* n = node ? node->parent : nullptr; n; n = n->parent) n->boxValid = 0;
}

// Adds the point that follows the last point of a run with points; km is
// the step from that last point.
void AppendToRun(lineSeg_S* run, kdzWayPoint_C* point, double km) {
  bool changed = LineSegPixelBox(run, point->fPosX, point->fPosY, true);
  changed = LineSegGeoBox(run, point->fLongitude, point->fLatitude, true) || changed;
  point->pRun = run;
  run->lastPoint = point;
  run->length += km;
  ++run->pointCount;
  StaleBlocks(run);
  if (changed) InvalidateAncestors(run);
}

// Squared distance in degrees from P to the chord A-B (l2 = |B - A|^2); its
// square root is PointSegDistance, to the last bit.
inline double SegDistSq(double l2, double ax, double ay, double px, double py, double bx,
                        double by) {
  auto sq = [](double x0, double y0, double x1, double y1) {
    return (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
  };
  if (ax != bx || ay != by) {
    double t = ((py - ay) * (by - ay) + (bx - ax) * (px - ax)) / l2;
    if (t <= 0) return sq(px, py, ax, ay);
    if (t >= 1) return sq(px, py, bx, by);
    return sq(px, py, ax + t * (bx - ax), ay + t * (by - ay));
  }
  return sq(px, py, ax, ay);
}

RecPool_S* PoolOf(const kdzObj_S* rec) {
  prjObjLib_S* prj = GetObjPrjLib(rec);
  return prj ? prj->nodePool : nullptr;
}

void GiveBack(RecPool_S* pool, lineSeg_S* node) {
  std::memset(static_cast<void*>(node), 0, sizeof *node);
  if (!pool) return;
  // A free record's first pointer links the pool's free chain.
  *reinterpret_cast<void**>(node) = pool->free;
  pool->free = node;
}

// Recomputes a run's boxes from its points.
void RecalcRunBox(lineSeg_S* run) {
  int n = 0;
  kdzWayPoint_C* p = run->firstPoint;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double lo0 = 0, la0 = 0, lo1 = 0, la1 = 0;
  for (; p && n < run->pointCount; ++n) {
    if (n == 0) {
      x0 = x1 = p->fPosX;
      y0 = y1 = p->fPosY;
      lo0 = lo1 = p->fLongitude;
      la0 = la1 = p->fLatitude;
    } else {
      x0 = std::min(x0, p->fPosX);
      x1 = std::max(x1, p->fPosX);
      y0 = std::min(y0, p->fPosY);
      y1 = std::max(y1, p->fPosY);
      lo0 = std::min(lo0, p->fLongitude);
      lo1 = std::max(lo1, p->fLongitude);
      la0 = std::min(la0, p->fLatitude);
      la1 = std::max(la1, p->fLatitude);
    }
    if (p == run->lastPoint) break;
    p = NextOf(p);
  }
  IntRect_S r = NormalizeRect(x0, x1, y0, y1);
  run->pixMinX = r.left;
  run->pixMaxX = r.right;
  run->pixMinY = r.top;
  run->pixMaxY = r.bottom;
  SetLineSegBox(lo0, la0, lo1, la1, run);
}

// The group's boxes as the union of its children's boxes that have area.
void RecalcGroupBox(lineSeg_S* g) {
  bool any = false;
  double lo0 = 0, la0 = 0, lo1 = 0, la1 = 0;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Every run with points counts, also one along a meridian or a parallel:
  // a straight track still has a place on the map.
  for (lineSeg_S* c = g->firstChild; c; c = c->next) {
    if (c->pointCount <= 0) continue;
    if (!any) {
      lo0 = c->minLon, la0 = c->minLat, lo1 = c->maxLon, la1 = c->maxLat;
      x0 = c->pixMinX, y0 = c->pixMinY, x1 = c->pixMaxX, y1 = c->pixMaxY;
      any = true;
      continue;
    }
    lo0 = std::min(lo0, c->minLon), la0 = std::min(la0, c->minLat);
    lo1 = std::max(lo1, c->maxLon), la1 = std::max(la1, c->maxLat);
    x0 = std::min(x0, c->pixMinX), y0 = std::min(y0, c->pixMinY);
    x1 = std::max(x1, c->pixMaxX), y1 = std::max(y1, c->pixMaxY);
  }
  g->pixMinX = x0, g->pixMinY = y0, g->pixMaxX = x1, g->pixMaxY = y1;
  SetLineSegBox(lo0, la0, lo1, la1, g);
}

}  // namespace

namespace kdzmodel {

void InvalidateBoxUp(lineSeg_S* node) {
  for (lineSeg_S* n = node; n; n = n->parent) n->boxValid = 0;
}

lineSeg_S* EnsureGroup(kdzLine_C* line) {
  if (!line) return nullptr;
  if (line->pNode) return line->GetGroup();
  prjObjLib_S* prj = GetObjPrjLib(line);
  if (!prj || !prj->IsOpen()) return nullptr;
  if (!prj->root) {
    prj->root = AllocLineSeg(prj);
    if (!prj->root) return nullptr;
    InitLineSeg(prj->root, true, false);
  }
  lineSeg_S* g = AllocLineSeg(prj);
  if (!g) return nullptr;
  InitLineSeg(g, true, false);
  InsertLineSeg(g, prj->root->lastChild, prj->root);
  line->pNode = g;
  return g;
}

}  // namespace kdzmodel

// ---- nodes -----------------------------------------------------------------

lineSeg_S* AllocLineSeg(prjObjLib_S* prj) {
  if (!prj || !prj->nodePool) return nullptr;
  auto* node = static_cast<lineSeg_S*>(prj->nodePool->Take());
  if (node) std::memset(static_cast<void*>(node), 0, sizeof *node);
  return node;
}

void InitLineSeg(lineSeg_S* node, bool isGroup, bool isRun) {
  if (!node) return;
  std::memset(static_cast<void*>(node), 0, sizeof *node);
  node->isGroup = isGroup;
  node->isRun = isRun;
  node->boxValid = 1;
  node->lengthValid = 1;
}

void FreeLineSeg(kdzLine_C* line, lineSeg_S* node) {
  if (node) GiveBack(PoolOf(line), node);
}

void InsertLineSeg(lineSeg_S* node, lineSeg_S* after, lineSeg_S* group) {
  if (!node || !group || !group->isGroup) return;
  if (after && after->parent != group) after = nullptr;
  node->parent = group;
  if (after) {
    node->prev = after;
    node->next = after->next;
    if (after->next)
      after->next->prev = node;
    else
      group->lastChild = node;
    after->next = node;
  } else {
    node->prev = nullptr;
    node->next = group->firstChild;
    if (group->firstChild)
      group->firstChild->prev = node;
    else
      group->lastChild = node;
    group->firstChild = node;
  }
  ++group->childCount;
  InvalidateBoxUp(group);
}

void RemoveLineSeg(lineSeg_S* node, lineSeg_S* group) {
  if (!node || !group || node->parent != group) return;
  if (node->prev)
    node->prev->next = node->next;
  else
    group->firstChild = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    group->lastChild = node->prev;
  node->prev = node->next = nullptr;
  node->parent = nullptr;
  --group->childCount;
  if (group->childCount <= 0 || !group->firstChild) {
    group->childCount = 0;
    group->firstChild = group->lastChild = nullptr;
    group->pixMinX = group->pixMinY = group->pixMaxX = group->pixMaxY = 0;
    group->minLon = group->minLat = group->maxLon = group->maxLat = 0;
    InvalidateBoxUp(group);
    return;
  }
  // Only a child on an ancestor's border can shrink that ancestor's box.
  for (lineSeg_S* g = group; g && g->boxValid; g = g->parent) {
    if (!LineSegTouchesBorder(g, node)) break;
    InvalidateBoxUp(g);
  }
}

// ---- runs ------------------------------------------------------------------

void AddPointToLineSeg(lineSeg_S* run, kdzWayPoint_C* point, kdzWayPoint_C* after) {
  if (!run || !point) return;
  if (run->pointCount > 0 && after && after == run->lastPoint) {
    AppendToRun(run, point, StepKm(after, point));
    return;
  }
  bool changed = false;
  if (run->pointCount == 0) {
    // The first point is the whole box, pixel box included.
    run->pixMinX = run->pixMaxX = point->fPosX;
    run->pixMinY = run->pixMaxY = point->fPosY;
    changed = true;
  } else {
    changed = LineSegPixelBox(run, point->fPosX, point->fPosY, true);
  }
  changed = LineSegGeoBox(run, point->fLongitude, point->fLatitude, true) || changed;
  point->pRun = run;
  StaleBlocks(run);
  if (run->pointCount > 0) {
    if (after) {
      kdzWayPoint_C* next = NextOf(point);
      run->length += StepKm(after, point) + StepKm(point, next) - StepKm(after, next);
    } else {
      run->length += StepKm(point, run->firstPoint);
      run->firstPoint = point;
    }
  } else {
    run->firstPoint = run->lastPoint = point;
    run->length = 0;
  }
  ++run->pointCount;
  if (changed) InvalidateAncestors(run);
}

void RemovePointFromLineSeg(lineSeg_S* run, kdzWayPoint_C* point) {
  if (!run || !point) return;
  StaleBlocks(run);
  bool border = OnBorder(run, point);
  if (run->pointCount <= 1) {
    run->firstPoint = run->lastPoint = nullptr;
  } else {
    bool wasFirst = point == run->firstPoint;
    bool wasLast = point == run->lastPoint;
    if (wasLast) run->lastPoint = GetLineSegPrevPoint(run, point);
    if (wasFirst) run->firstPoint = NextOf(point);
  }
  if (run->pointCount > 0) --run->pointCount;
  run->lengthValid = 0;
  if (point->pRun == run) point->pRun = nullptr;
  if (border) InvalidateBoxUp(run);
}

void SetLineSegLast(lineSeg_S* run, kdzWayPoint_C* last) {
  if (!run) return;
  StaleBlocks(run);
  kdzWayPoint_C* old = run->lastPoint;
  bool border = !old || OnBorder(run, old);
  if (last) {
    run->lastPoint = last;
    // The new last point may lie outside the box.
    if (!border) {
      bool grew = LineSegPixelBox(run, last->fPosX, last->fPosY, true);
      grew = LineSegGeoBox(run, last->fLongitude, last->fLatitude, true) || grew;
      if (grew) InvalidateAncestors(run);
    }
  } else if (old) {
    run->lastPoint = GetLineSegPrevPoint(run, old);
    if (run->pointCount > 0) --run->pointCount;
    if (!run->lastPoint) run->firstPoint = nullptr;
  }
  run->lengthValid = 0;
  if (border) InvalidateBoxUp(run);
}

void MoveLineSegHalf(lineSeg_S* run, lineSeg_S* newRun) {
  if (!run || !newRun || run->pointCount < 3) return;
  // The boundary is the middle point: both halves keep at least two points.
  // A point being inserted is linked into the chain before it joins a run
  // (no run pointer yet): it is not counted and not moved here.
  auto step = [](kdzWayPoint_C* p) {
    do p = NextOf(p);
    while (p && !p->pRun);
    return p;
  };
  int boundary = run->pointCount / 2;
  kdzWayPoint_C* b = run->firstPoint;
  for (int i = 0; i < boundary && b && b != run->lastPoint; ++i) b = step(b);
  if (!b || b == run->firstPoint || b == run->lastPoint) return;
  kdzWayPoint_C* oldLast = run->lastPoint;
  // The old last point may be the boundary with the next run, which keeps it.
  void* lastOwner = oldLast->pRun;
  int total = run->pointCount;
  StaleBlocks(run);
  StaleBlocks(newRun);
  run->lastPoint = b;
  run->pointCount = boundary + 1;
  run->lengthValid = 0;
  InvalidateBoxUp(run);
  kdzWayPoint_C* p = b;
  for (int i = boundary; i < total && p; ++i) {
    AddPointToLineSeg(newRun, p, newRun->lastPoint);
    if (p == oldLast) break;
    p = step(p);
  }
  if (lastOwner != run) oldLast->pRun = lastOwner;
}

void SetLineSegBox(double minX, double minY, double maxX, double maxY, lineSeg_S* node) {
  if (!node) return;
  GeoRegion_S r;
  r.SetBox(minX, minY, maxX, maxY);
  node->minLon = r.min.x;
  node->minLat = r.min.y;
  node->maxLon = r.max.x;
  node->maxLat = r.max.y;
  node->boxValid = 1;
}

bool GetLineSegRegion(const lineSeg_S* node, GeoRegion_S& region) {
  region = GeoRegion_S();
  if (!node) return false;
  region.SetBox(node->minLon, node->minLat, node->maxLon, node->maxLat);
  return region.HasArea();
}

bool LineSegPixelBox(lineSeg_S* node, int32_t x, int32_t y, bool grow) {
  if (!node) return false;
  if (!grow)
    return x == node->pixMinX || x == node->pixMaxX || y == node->pixMinY || y == node->pixMaxY;
  bool changed = false;
  if (x < node->pixMinX) node->pixMinX = x, changed = true;
  if (x > node->pixMaxX) node->pixMaxX = x, changed = true;
  if (y < node->pixMinY) node->pixMinY = y, changed = true;
  if (y > node->pixMaxY) node->pixMaxY = y, changed = true;
  return changed;
}

bool LineSegGeoBox(lineSeg_S* node, double lon, double lat, bool grow) {
  if (!node) return false;
  if (!grow) {
    return node->pointCount == 0 || lon == node->minLon || lon == node->maxLon ||
           lat == node->minLat || lat == node->maxLat;
  }
  if (node->isRun && node->pointCount == 0) {
    bool changed =
        node->minLon != lon || node->maxLon != lon || node->minLat != lat || node->maxLat != lat;
    node->minLon = node->maxLon = lon;
    node->minLat = node->maxLat = lat;
    return changed;
  }
  bool changed = false;
  if (lon < node->minLon) node->minLon = lon, changed = true;
  if (lon > node->maxLon) node->maxLon = lon, changed = true;
  if (lat < node->minLat) node->minLat = lat, changed = true;
  if (lat > node->maxLat) node->maxLat = lat, changed = true;
  return changed;
}

bool LineSegTouchesBorder(const lineSeg_S* parent, const lineSeg_S* child) {
  if (!parent || !child) return false;
  if (child->pixMinX == parent->pixMinX || child->pixMaxX == parent->pixMaxX ||
      child->pixMinY == parent->pixMinY || child->pixMaxY == parent->pixMaxY)
    return true;
  auto onGeo = [parent](double lon, double lat) {
    return lon == parent->minLon || lon == parent->maxLon || lat == parent->minLat ||
           lat == parent->maxLat;
  };
  return onGeo(child->minLon, child->minLat) || onGeo(child->maxLon, child->maxLat);
}

double GetLineSegLength(lineSeg_S* run) {
  if (!run) return 0;
  if (run->lengthValid) return run->length;
  double sum = 0;
  kdzWayPoint_C* p = run->firstPoint;
  for (int n = 1; p && p != run->lastPoint && n < run->pointCount; ++n) {
    kdzWayPoint_C* q = NextOf(p);
    sum += StepKm(p, q);
    p = q;
  }
  run->length = sum;
  run->lengthValid = 1;
  return sum;
}

namespace {

// Makes the run's index by walking its chain.
void MakeBlocks(lineSeg_S* run, const TypeIndex_C& wps) {
  kdzWayPoint_C* pts[kRunMaxPoints];
  size_t n = 0;
  if (run->pointCount <= kRunMaxPoints) {
    for (kdzWayPoint_C* p = run->firstPoint; p && n < size_t(run->pointCount);
         p = static_cast<kdzWayPoint_C*>(wps.Get(p->fNextID))) {
      pts[n++] = p;
      if (p == run->lastPoint) break;
    }
  }
  FillBlocks(run, pts, n);
}

// Hands fn the run's points shown at the zoom level, in order, until fn
// answers false; the count handed. With a view's walk, a block of inner
// points wholly away from the view hands only its first and last shown
// points with a break between; at a level that thins, the blocks without a
// point to show are skipped.
template <class Fn>
int WalkRun(const lineSeg_S* run, int zoom, Fn&& fn, RunWalk_S* view) {
  if (!run || !run->firstPoint) return 0;
  // The map views walk every run of the view at each paint: resolve the
  // chain through the type's index, not the registry at every step.
  kdzLib_C* lib = OpenLibOf(run->firstPoint);
  if (!lib) return 0;
  TypeIndex_C wps(lib, OBJ_WP);
  int handed = 0;
  auto hand = [&](kdzWayPoint_C* p) {
    ++handed;
    return fn(p);
  };
  const bool thinning = zoom >= 0 && zoom <= kMaxZoomLevel;
  if ((thinning || view) && run->isRun && run->pointCount >= 3) {
    // The index is a cache of the run's points: made here when stale.
    auto* r = const_cast<lineSeg_S*>(run);
    if (r->blocksState == 0) MakeBlocks(r, wps);
    if (r->blocksState == 1) {
      auto next = [&](kdzWayPoint_C* p) {
        return static_cast<kdzWayPoint_C*>(wps.Get(p->fNextID));
      };
      if (Visible(r->firstPoint, zoom) && !hand(r->firstPoint)) return handed;
      const int inner = r->pointCount - 2, per = BlockLength(r);
      for (int b = 0; b * per < inner; ++b) {
        if (thinning && r->blockLevel[b] > zoom) continue;
        const int n = std::min(per, inner - b * per);
        const float* box = r->blockBox[b];
        if (view && view->Away(box[0], box[1], box[2], box[3])) {
          // Only the lines into and out of the block can show.
          kdzWayPoint_C* first = r->blockFirst[b];
          kdzWayPoint_C* last = r->blockLast[b];
          if (thinning) {
            kdzWayPoint_C* p = first;
            first = last = nullptr;
            for (int i = 0; p && i < n; ++i) {
              if (Visible(p, zoom)) {
                if (!first) first = p;
                last = p;
              }
              if (i + 1 < n) p = next(p);
            }
          }
          if (first && !hand(first)) return handed;
          if (last && last != first) {
            view->Break();
            if (!hand(last)) return handed;
          }
          continue;
        }
        kdzWayPoint_C* p = r->blockFirst[b];
        for (int i = 0; p && i < n; ++i) {
          if (Visible(p, zoom) && !hand(p)) return handed;
          if (i + 1 < n) p = next(p);
        }
      }
      if (Visible(r->lastPoint, zoom)) hand(r->lastPoint);
      return handed;
    }
  }
  kdzWayPoint_C* p = run->firstPoint;
  for (int n = 0; p && n < run->pointCount; ++n) {
    if (Visible(p, zoom) && !hand(p)) break;
    if (p == run->lastPoint) break;
    p = static_cast<kdzWayPoint_C*>(wps.Get(p->fNextID));
  }
  return handed;
}

}  // namespace

int GetLineSegWayPoints(const lineSeg_S* run, ptrList_T<kdzWayPoint_C>& list, int zoom) {
  return WalkRun(
      run, zoom,
      [&](kdzWayPoint_C* p) {
        list.AddTail(p);
        return true;
      },
      nullptr);
}

int VisitLineSegWayPoints(const lineSeg_S* run, int zoom, bool (*fn)(kdzWayPoint_C*, void*),
                          void* user) {
  if (!fn) return 0;
  return WalkRun(
      run, zoom, [&](kdzWayPoint_C* p) { return fn(p, user); }, nullptr);
}

int WalkLineSegForView(const lineSeg_S* run, int zoom, RunWalk_S& walk) {
  return WalkRun(
      run, zoom, [&](kdzWayPoint_C* p) { return walk.Point(p); }, &walk);
}

void StaleLineSegBlocks(lineSeg_S* run) {
  StaleBlocks(run);
}

kdzWayPoint_C* GetLineSegPrevPoint(const lineSeg_S* run, const kdzWayPoint_C* point) {
  if (!run || !point || point == run->firstPoint) return nullptr;
  kdzWayPoint_C* p = run->firstPoint;
  for (int n = 0; p && n < run->pointCount && p != run->lastPoint; ++n) {
    if (p->fNextID == ObjId(point)) return p;
    p = NextOf(p);
  }
  return nullptr;
}

// ---- point navigation ------------------------------------------------------

kdzWayPoint_C* kdzWayPoint_C::GetNext(int zoom) const {
  kdzLib_C* lib = OpenLibOf(this);
  if (!lib || IsDeleted()) return nullptr;
  TypeIndex_C wps(lib, OBJ_WP);
  uint32_t steps = wps.MaxSteps();
  auto* p = static_cast<kdzWayPoint_C*>(wps.Get(fNextID));
  while (p && !Visible(p, zoom) && steps-- > 0)
    p = static_cast<kdzWayPoint_C*>(wps.Get(p->fNextID));
  return p;
}

kdzWayPoint_C* kdzWayPoint_C::GetPrev(int zoom) const {
  if (!IsLiveObj(this)) return nullptr;
  if (zoom < 0 || zoom > kMaxZoomLevel) {
    if (lineSeg_S* run = GetRun(); run && run->isRun) {
      if (this != run->firstPoint) return GetLineSegPrevPoint(run, this);
      return run->prev ? GetLineSegPrevPoint(run->prev, this) : nullptr;
    }
  }
  // Without runs, or at a level: scan from the track's first point.
  kdzLine_C* line = GetLine();
  if (!line) return nullptr;
  TypeIndex_C wps(GetObjLibrary(this), OBJ_WP);
  uint32_t steps = wps.MaxSteps();
  kdzWayPoint_C* found = nullptr;
  for (auto* p = static_cast<kdzWayPoint_C*>(wps.Get(line->f1stWPID));
       p && p != this && steps-- > 0; p = static_cast<kdzWayPoint_C*>(wps.Get(p->fNextID))) {
    if (Visible(p, zoom)) found = p;
  }
  return found;
}

// ---- track runs ------------------------------------------------------------

lineSeg_S* kdzLine_C::NewSeg(kdzWayPoint_C* first, lineSeg_S* after) {
  lineSeg_S* group = EnsureGroup(this);
  if (!group || !first) return nullptr;
  lineSeg_S* run = AllocLineSeg(GetObjPrjLib(this));
  if (!run) return nullptr;
  InitLineSeg(run, false, true);
  AddPointToLineSeg(run, first, nullptr);
  InsertLineSeg(run, after, group);
  return run;
}

lineSeg_S* kdzLine_C::SplitSeg(lineSeg_S* run) {
  lineSeg_S* group = GetGroup();
  if (!group || !run || run->parent != group || run->pointCount < 3) return nullptr;
  lineSeg_S* half = AllocLineSeg(GetObjPrjLib(this));
  if (!half) return nullptr;
  InitLineSeg(half, false, true);
  MoveLineSegHalf(run, half);
  if (half->pointCount == 0) {
    FreeLineSeg(this, half);
    return nullptr;
  }
  InsertLineSeg(half, run, group);
  return half;
}

namespace {

// Gives a track's runs back to the pool. The point walk that clears run
// pointers is skipped when every point of the chain gets a run right after.
void FreeRuns(kdzLine_C* line, bool clearPoints) {
  lineSeg_S* group = line->GetGroup();
  if (!group) return;
  RecPool_S* pool = PoolOf(line);
  for (lineSeg_S* run = group->firstChild; run;) {
    lineSeg_S* next = run->next;
    // Points must not keep pointing at a node that another track may get.
    kdzWayPoint_C* p = clearPoints ? run->firstPoint : nullptr;
    for (int n = 0; p && n < run->pointCount; ++n) {
      if (p->pRun == run) p->pRun = nullptr;
      if (p == run->lastPoint) break;
      p = NextOf(p);
    }
    GiveBack(pool, run);
    run = next;
  }
  group->firstChild = group->lastChild = nullptr;
  group->childCount = 0;
  group->pointCount = 0;
  group->pixMinX = group->pixMinY = group->pixMaxX = group->pixMaxY = 0;
  group->minLon = group->minLat = group->maxLon = group->maxLat = 0;
  InvalidateBoxUp(group);
}

// A track's points from its first to its last (bounded by the id count),
// with their longitudes and latitudes when the walk is asked for them: the
// level pass then reads a compact array instead of the point records.
struct Chain {
  std::vector<kdzWayPoint_C*> pts;
  std::vector<double> lonLat;  // two per point, when read

  explicit Chain(const kdzLine_C* line, bool withPos = false) {
    kdzLib_C* lib = OpenLibOf(line);
    if (!lib) return;
    TypeIndex_C wps(lib, OBJ_WP);
    // Room for every live point at once: the walk never copies what it
    // read, and pages past the chain's end are never touched.
    pts.reserve(wps.LiveCount());
    if (withPos) lonLat.reserve(2 * size_t(wps.LiveCount()));
    uint32_t steps = wps.MaxSteps();
    for (auto* p = static_cast<kdzWayPoint_C*>(wps.Get(line->f1stWPID)); p && steps-- > 0;
         p = static_cast<kdzWayPoint_C*>(wps.Get(p->fNextID))) {
      pts.push_back(p);
      if (withPos) {
        lonLat.push_back(p->fLongitude);
        lonLat.push_back(p->fLatitude);
      }
      if (ObjId(p) == line->fLstWPID) break;
    }
  }
};

bool BuildRuns(kdzLine_C* line, const std::vector<kdzWayPoint_C*>& pts) {
  FreeRuns(line, false);
  if (!EnsureGroup(line)) return false;
  lineSeg_S* run = nullptr;
  kdzWayPoint_C* prev = nullptr;
  // Each point's latitude trigonometry serves both steps it ends.
  GeoTrig_S prevPos;
  for (kdzWayPoint_C* p : pts) {
    GeoTrig_S pos(p->fLongitude, p->fLatitude);
    if (!run) {
      run = line->NewSeg(p, nullptr);
      if (!run) return false;
    } else {
      if (run->pointCount >= kRunMaxPoints) {
        // The new run begins with the shared boundary point.
        run = line->NewSeg(prev, run);
        if (!run) return false;
      }
      AppendToRun(run, p, GeoTrigDistanceKm(prevPos, pos));
    }
    prev = p;
    prevPos = pos;
  }
  return true;
}

void Levels(const Chain& chain);

}  // namespace

void kdzLine_C::FreeSegs() {
  FreeRuns(this, true);
}

bool kdzLine_C::BuildSegs() {
  if (!IsLiveObj(this)) return false;
  return BuildRuns(this, Chain(this).pts);
}

bool kdzLine_C::AddPointToSegs(kdzWayPoint_C* point, kdzWayPoint_C* after) {
  lineSeg_S* group = EnsureGroup(this);
  if (!group || !point) return false;
  if (group->childCount == 0) return NewSeg(point, nullptr) != nullptr;
  if (after) {
    lineSeg_S* run = after->GetRun();
    if (!run || run->parent != group) return BuildSegs();
    if (run->pointCount >= kRunMaxPoints) {
      if (after == run->lastPoint) {
        // Appending to a full last run: a new run starts at the boundary.
        run = NewSeg(after, run);
      } else {
        SplitSeg(run);
        run = after->GetRun();
      }
      if (!run) return BuildSegs();
    }
    AddPointToLineSeg(run, point, after);
    return true;
  }
  // In front of the first point: into the first run, halved when full.
  lineSeg_S* first = group->firstChild;
  if (first->pointCount >= kRunMaxPoints) SplitSeg(first);
  AddPointToLineSeg(first, point, nullptr);
  return true;
}

bool kdzLine_C::RemovePointFromSegs(kdzWayPoint_C* point) {
  lineSeg_S* group = GetGroup();
  if (!group || !point) return false;
  lineSeg_S* run = point->GetRun();
  if (!run || run->parent != group) return false;
  kdzWayPoint_C* next = NextOf(point);
  if (point == run->firstPoint && run->prev) {
    // The shared boundary point: the run before ends at its successor now
    // (or one point earlier when it was the track's last).
    SetLineSegLast(run->prev, next);
  }
  RemovePointFromLineSeg(run, point);
  if (run->pointCount == 0) {
    RemoveLineSeg(run, group);
    FreeLineSeg(this, run);
  } else if (run->pointCount == 1 && group->childCount >= 2) {
    // A lone point is the boundary of a neighbour, which keeps it.
    kdzWayPoint_C* lone = run->firstPoint;
    lineSeg_S* keeper = run->next ? run->next : run->prev;
    if (lone && keeper) lone->pRun = keeper;
    RemoveLineSeg(run, group);
    FreeLineSeg(this, run);
  }
  return true;
}

bool kdzLine_C::CalcBounds() {
  lineSeg_S* group = GetGroup();
  if (!group) return false;
  for (lineSeg_S* run = group->firstChild; run; run = run->next)
    if (!run->boxValid) RecalcRunBox(run);
  RecalcGroupBox(group);
  return group->maxLon != group->minLon && group->maxLat != group->minLat;
}

int kdzLine_C::GetSegsInRegion(ptrList_T<lineSeg_S>& list, const GeoRegion_S& region) {
  lineSeg_S* group = GetGroup();
  if (!group) return 0;
  if (!group->boxValid) CalcBounds();
  bool all = region.IsEmpty() || !region.HasArea();
  int n = 0;
  for (lineSeg_S* run = group->firstChild; run; run = run->next) {
    GeoRegion_S box;
    GetLineSegRegion(run, box);
    if (all || (run->pointCount > 0 && box.Intersects(region))) {
      list.AddTail(run);
      ++n;
    }
  }
  return n;
}

double kdzLine_C::GetLength() const {
  lineSeg_S* group = GetGroup();
  double sum = 0;
  for (lineSeg_S* run = group ? group->firstChild : nullptr; run; run = run->next)
    sum += GetLineSegLength(run);
  return sum;
}

int kdzLine_C::GetWayPoints(ptrList_T<kdzWayPoint_C>& list, int zoom) const {
  kdzLib_C* lib = OpenLibOf(this);
  if (!lib || IsDeleted()) return 0;
  TypeIndex_C wps(lib, OBJ_WP);
  auto* first = static_cast<kdzWayPoint_C*>(wps.Get(f1stWPID));
  if (!first) return 0;
  uint32_t steps = wps.MaxSteps();
  int n = 0;
  for (auto* p = first; p && steps-- > 0; p = static_cast<kdzWayPoint_C*>(wps.Get(p->fNextID))) {
    bool last = p->fNextID == 0 || ObjId(p) == fLstWPID;
    if (p == first || last || Visible(p, zoom)) {
      list.AddTail(p);
      ++n;
    }
    if (last) break;
  }
  return n;
}

// ---- zoom levels -----------------------------------------------------------

void InitLevelThresholds() {
  if (g_levelThresholds[0] != 0) return;
  for (int i = 0; i <= kMaxZoomLevel; ++i)
    g_levelThresholds[i] = 0.00004 * PowInt(2.0, kMaxZoomLevel - i);
}

const double* GetLevelThresholds() {
  InitLevelThresholds();
  return g_levelThresholds;
}

double PointSegDistance(double l2, const GeoPt_S& a, const GeoPt_S& p, const GeoPt_S& b) {
  return std::sqrt(SegDistSq(l2, a.x, a.y, p.x, p.y, b.x, b.y));
}

void kdzLine_C::CalcLevels() {
  kdzLib_C* lib = OpenLibOf(this);
  if (!lib || IsDeleted()) return;
  TypeIndex_C wps(lib, OBJ_WP);
  auto* first = static_cast<kdzWayPoint_C*>(wps.Get(f1stWPID));
  auto* last = static_cast<kdzWayPoint_C*>(wps.Get(fLstWPID));
  if (!first || !last || first == last || first->fNextID == ObjId(last)) return;

  Levels(Chain(this, true));
}

namespace {

// Douglas-Peucker on the chain's longitude and latitude, then levels from
// the deviations; run starts and the ends show at every level.
void Levels(const Chain& chain) {
  const std::vector<kdzWayPoint_C*>& pts = chain.pts;
  const double* pos = chain.lonLat.data();
  size_t n = pts.size();
  if (n < 3) return;
  const double* t = GetLevelThresholds();
  // The level of each split point as it is found (-1: none); a point splits
  // one range at most, since it bounds the ranges below it.
  std::vector<int8_t> level(n, -1);
  std::vector<std::pair<size_t, size_t>> stack;
  stack.emplace_back(0, n - 1);
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    const double ax = pos[2 * a], ay = pos[2 * a + 1];
    const double bx = pos[2 * b], by = pos[2 * b + 1];
    double l2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    double best = 0;
    size_t at = 0;
    // The square root is monotonic: only a point farther than the best so
    // far can be the new farthest, so most points skip it.
    double bestSq = 0;
    for (size_t i = a + 1; i < b; ++i) {
      double sq = SegDistSq(l2, ax, ay, pos[2 * i], pos[2 * i + 1], bx, by);
      if (sq > bestSq) {
        bestSq = sq;
        double d = std::sqrt(sq);
        if (d > best) {
          best = d;
          at = i;
        }
      }
    }
    if (at != 0 && best > 0.00004) {
      int lv = kMaxZoomLevel + 1;
      for (int i = 0; i <= kMaxZoomLevel; ++i) {
        if (best >= t[i]) {
          lv = i;
          break;
        }
      }
      level[at] = int8_t(lv);
      stack.emplace_back(a, at);
      stack.emplace_back(at, b);
    }
  }
  for (size_t k = 0; k < n; ++k) {
    kdzWayPoint_C* p = pts[k];
    lineSeg_S* run = p->GetRun();
    if (k == 0 || k == n - 1 || (run && run->firstPoint == p))
      p->dZoomLevel = 0;
    else
      p->dZoomLevel = level[k];
  }
  // The runs' thinning indexes from the chain at hand.
  for (size_t k = 0; k < n; ++k) {
    lineSeg_S* run = pts[k]->GetRun();
    if (run && run->firstPoint == pts[k] && run->pointCount > 0)
      FillBlocks(run, &pts[k], std::min(size_t(run->pointCount), n - k));
  }
}

}  // namespace

// ---- project geometry ------------------------------------------------------

bool prjObjLib_S::BuildGeometry() {
  if (!IsOpen()) return false;
  if (root) {
    ForEachObj(lib, OBJ_LINE, [&](kdzObj_S* o) {
      auto* line = static_cast<kdzLine_C*>(o);
      if (lineSeg_S* g = line->GetGroup()) {
        FreeRuns(line, false);  // every point gets a run again below
        RemoveLineSeg(g, root);
        FreeLineSeg(line, g);
        line->pNode = nullptr;
      }
    });
    GiveBack(nodePool, root);
    root = nullptr;
  }
  root = AllocLineSeg(this);
  if (!root) return false;
  InitLineSeg(root, true, false);
  bool ok = true;
  ForEachObj(lib, OBJ_LINE, [&](kdzObj_S* o) {
    auto* line = static_cast<kdzLine_C*>(o);
    line->pNode = nullptr;
    // One walk of the chain serves the runs and the levels.
    Chain chain(line, true);
    if (!EnsureGroup(line) || !BuildRuns(line, chain.pts)) ok = false;
    if (chain.pts.size() >= 3) Levels(chain);
  });
  CalcBounds();
  return ok;
}

bool prjObjLib_S::CalcBounds() {
  if (!IsOpen() || !root) return false;
  GeoRegion_S box;
  bool any = false;
  ForEachObj(lib, OBJ_MAP, [&](kdzObj_S* o) {
    auto* m = static_cast<kdzMap_S*>(o);
    if (m == globalMap || m->fMapGlobal == 1) return;
    GeoRegion_S r;
    if (GetMapRegion(m, r) && r.MergeInto(box)) any = true;
  });
  ForEachObj(lib, OBJ_LINE, [&](kdzObj_S* o) {
    auto* line = static_cast<kdzLine_C*>(o);
    lineSeg_S* g = line->GetGroup();
    if (!g) return;
    if (!g->boxValid) line->CalcBounds();
    if (g->childCount == 0) return;
    box.Extend(g->minLon, g->minLat);
    box.Extend(g->maxLon, g->maxLat);
    any = true;
  });
  ForEachObj(lib, OBJ_POI, [&](kdzObj_S* o) {
    auto* poi = static_cast<kdzPOI_S*>(o);
    if (poi->fRealLong != 0 && poi->fRealLati != 0) {
      box.Extend(poi->fRealLong, poi->fRealLati);
      any = true;
    }
  });
  (void)any;
  SetLineSegBox(box.min.x, box.min.y, box.max.x, box.max.y, root);
  if (globalMap && !globalMap->IsDeleted()) globalMap->fBeCal = 1;  // in memory only
  return true;
}

kdzLine_C* prjObjLib_S::NewLine(kdzMap_S* map, kdzTypeD_S* type, const char16_t* name) {
  if (!type) return nullptr;
  return NewLineRecord(this, map, type, name);
}

namespace kdzmodel {

kdzLine_C* NewLineRecord(prjObjLib_S* prj, kdzMap_S* map, kdzTypeD_S* type, const char16_t* name) {
  if (!prj || !prj->IsOpen()) return nullptr;
  if (!map) map = prj->globalMap;
  auto* line = static_cast<kdzLine_C*>(::NewLine(name, prj->lib, type, map));
  if (!line) return nullptr;
  line->pNode = nullptr;
  if (!EnsureGroup(line)) {
    ReleaseObj(line, prj->lib, false);
    return nullptr;
  }
  return line;
}

}  // namespace kdzmodel

// ---- checks ----------------------------------------------------------------

bool CheckLineGeometry(const kdzLine_C* line, std::string* why) {
  auto fail = [why](const std::string& s) {
    if (why) *why = s;
    return false;
  };
  kdzLib_C* lib = OpenLibOf(line);
  if (!lib || line->IsDeleted()) return fail("track not live");
  TypeIndex_C wps(lib, OBJ_WP);
  std::vector<kdzWayPoint_C*> chain;
  uint32_t steps = wps.MaxSteps();
  for (auto* p = static_cast<kdzWayPoint_C*>(wps.Get(line->f1stWPID)); p;
       p = static_cast<kdzWayPoint_C*>(wps.Get(p->fNextID))) {
    if (steps-- == 0) return fail("point chain has a cycle");
    if (p->fParentID != ObjId(line))
      return fail(FormatA("point %u names track %u", unsigned(ObjId(p)), unsigned(p->fParentID)));
    chain.push_back(p);
  }
  if (chain.empty() ? line->fLstWPID != 0 : ObjId(chain.back()) != line->fLstWPID)
    return fail("fLstWPID is not the chain's last point");
  const lineSeg_S* g = line->GetGroup();
  if (!g) return chain.empty() ? true : fail("no geometry group");
  if (!g->isGroup || g->isRun) return fail("group flags");
  int children = 0;
  const lineSeg_S* prev = nullptr;
  for (const lineSeg_S* r = g->firstChild; r; r = r->next) {
    if (r->parent != g || r->prev != prev || !r->isRun) return fail("child links");
    prev = r;
    ++children;
  }
  if (prev != g->lastChild || children != g->childCount) return fail("child count or tail");
  if (chain.empty()) return children == 0 ? true : fail("runs on an empty track");
  if (children == 0) return fail("points without runs");

  size_t k = 0;  // index of the current run's first point in the chain
  int index = 0;
  for (const lineSeg_S* r = g->firstChild; r; r = r->next, ++index) {
    std::string at = FormatA("run %d: ", index);
    if (k >= chain.size() || r->firstPoint != chain[k])
      return fail(at + "does not start at the previous run's last point");
    if (r->pointCount < 1 || r->pointCount > kRunMaxPoints)
      return fail(at + FormatA("holds %d points", r->pointCount));
    if (r->pointCount == 1 && children > 1) return fail(at + "one-point run among several");
    size_t end = k + size_t(r->pointCount) - 1;
    if (end >= chain.size() || r->lastPoint != chain[end]) {
      size_t found = 0;
      while (found < chain.size() && chain[found] != r->lastPoint) ++found;
      return fail(at + FormatA("count %d does not reach its last point (at %d, first at %d)",
                               r->pointCount, int(found), int(k)));
    }
    for (size_t i = k; i <= end; ++i) {
      // A boundary point belongs to the later run.
      const lineSeg_S* want = (i == end && r->next) ? r->next : r;
      if (chain[i]->pRun != want)
        return fail(at + FormatA("point %u names the wrong run", unsigned(ObjId(chain[i]))));
    }
    if (r->boxValid) {
      double lo0 = chain[k]->fLongitude, lo1 = lo0, la0 = chain[k]->fLatitude, la1 = la0;
      int32_t x0 = chain[k]->fPosX, x1 = x0, y0 = chain[k]->fPosY, y1 = y0;
      for (size_t i = k; i <= end; ++i) {
        lo0 = std::min(lo0, chain[i]->fLongitude), lo1 = std::max(lo1, chain[i]->fLongitude);
        la0 = std::min(la0, chain[i]->fLatitude), la1 = std::max(la1, chain[i]->fLatitude);
        x0 = std::min(x0, chain[i]->fPosX), x1 = std::max(x1, chain[i]->fPosX);
        y0 = std::min(y0, chain[i]->fPosY), y1 = std::max(y1, chain[i]->fPosY);
      }
      if (r->minLon != lo0 || r->maxLon != lo1 || r->minLat != la0 || r->maxLat != la1)
        return fail(at + "valid geographic box differs from its points");
      if (r->pixMinX != x0 || r->pixMaxX != x1 || r->pixMinY != y0 || r->pixMaxY != y1)
        return fail(at + "valid pixel box differs from its points");
    }
    if (r->blocksState == 1) {
      // A made thinning index is that of the run's points as they are.
      lineSeg_S fresh = *r;
      FillBlocks(&fresh, &chain[k], end - k + 1);
      if (fresh.blocksState != 1 ||
          !std::equal(std::begin(r->blockLevel), std::end(r->blockLevel),
                      std::begin(fresh.blockLevel)) ||
          !std::equal(std::begin(r->blockFirst), std::end(r->blockFirst),
                      std::begin(fresh.blockFirst)) ||
          !std::equal(std::begin(r->blockLast), std::end(r->blockLast),
                      std::begin(fresh.blockLast)) ||
          std::memcmp(r->blockBox, fresh.blockBox, sizeof fresh.blockBox) != 0)
        return fail(at + "thinning index differs from its points");
    }
    if (r->lengthValid) {
      double sum = 0;
      for (size_t i = k; i < end; ++i) sum += StepKm(chain[i], chain[i + 1]);
      if (std::fabs(sum - r->length) > 1e-9 * std::max(1.0, sum))
        return fail(at + FormatA("cached length %.12f, recomputed %.12f", r->length, sum));
    }
    k = end;
  }
  if (k != chain.size() - 1) return fail("runs end before the chain does");
  if (g->boxValid) {
    // A valid group box is the union of its runs' true boxes with area.
    lineSeg_S copy = *g;
    std::vector<lineSeg_S> runs;
    for (const lineSeg_S* r = g->firstChild; r; r = r->next) runs.push_back(*r);
    for (size_t i = 0; i < runs.size(); ++i) {
      runs[i].next = i + 1 < runs.size() ? &runs[i + 1] : nullptr;
      if (!runs[i].boxValid) RecalcRunBox(&runs[i]);
    }
    copy.firstChild = runs.empty() ? nullptr : &runs[0];
    RecalcGroupBox(&copy);
    if (copy.minLon != g->minLon || copy.maxLon != g->maxLon || copy.minLat != g->minLat ||
        copy.maxLat != g->maxLat)
      return fail("valid group box differs from its runs");
  }
  return true;
}
