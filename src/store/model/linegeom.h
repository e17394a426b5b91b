// In-memory geometry of a project's tracks: a tree of pooled nodes (the
// project root group, one group per track, and under each track group the
// runs of at most kRunMaxPoints consecutive points), with cached boxes and
// lengths, and the zoom levels of track points (Douglas-Peucker).
//
// Consecutive runs share their boundary point, which points to the later
// run. Boxes and lengths are cached with validity flags: a node whose box is
// stale has stale ancestors too, and CalcBounds restores them lazily.
//
// Each run also keeps a thinning index: its inner points (all but its first
// and last) in up to kRunBlocks blocks of consecutive points, with the first
// and last point of each block, its box and the coarsest level any of its
// points shows at. A walk at a level steps over the blocks without a point
// to show, and a walk for a view over the inner points of blocks that lie
// wholly away from it, so a map zoomed out or in touches little more than
// the points it draws. The index is made with the levels and again, lazily,
// at the next walk after a change of the run's points or of a point's
// position.
#pragma once

#include <cstdint>
#include <string>

#include "store/model/kdzmodel.h"
#include "utDM/geo.h"
#include "utDM/ptrlist.h"

constexpr int kRunMaxPoints = 512;
constexpr int kMaxZoomLevel = 17;
constexpr int kRunBlocks = 16;

struct lineSeg_S {
  lineSeg_S* parent;
  lineSeg_S* prev;
  lineSeg_S* next;
  lineSeg_S* firstChild;
  lineSeg_S* lastChild;
  uint8_t boxValid;
  uint8_t lengthValid;
  uint8_t isGroup;
  uint8_t isRun;
  int32_t pixMinX, pixMinY, pixMaxX, pixMaxY;
  double minLon, minLat, maxLon, maxLat;
  double length;  // kilometres (runs)
  int32_t pointCount;
  int32_t childCount;
  kdzWayPoint_C* firstPoint;
  kdzWayPoint_C* lastPoint;
  // The thinning index (runs): blocksState 0 stale, 1 made, 2 the run's
  // chain did not match its count (walked point by point). blockLevel is
  // the lowest level 0 to 17 among the block's points, INT8_MAX for none;
  // blockBox its minimum longitude, latitude, maximum longitude, latitude,
  // rounded outwards.
  uint8_t blocksState;
  int8_t blockLevel[kRunBlocks];
  kdzWayPoint_C* blockFirst[kRunBlocks];
  kdzWayPoint_C* blockLast[kRunBlocks];
  float blockBox[kRunBlocks][4];
};

// ---- nodes -----------------------------------------------------------------

lineSeg_S* AllocLineSeg(prjObjLib_S* prj);
void InitLineSeg(lineSeg_S* node, bool isGroup, bool isRun);
// Zeroes the node and gives it back to the pool of the track's project.
void FreeLineSeg(kdzLine_C* line, lineSeg_S* node);
// Links the node after `after` (at the front when null).
void InsertLineSeg(lineSeg_S* node, lineSeg_S* after, lineSeg_S* group);
void RemoveLineSeg(lineSeg_S* node, lineSeg_S* group);

// ---- runs ------------------------------------------------------------------

// Adds a point linked into the chain after `after` (at the front when null).
void AddPointToLineSeg(lineSeg_S* run, kdzWayPoint_C* point, kdzWayPoint_C* after);
// Takes the point out of the run (call before it leaves the chain).
void RemovePointFromLineSeg(lineSeg_S* run, kdzWayPoint_C* point);
// Makes `last` the run's last point in place of the old one; without it the
// point before the old last one, one point fewer.
void SetLineSegLast(lineSeg_S* run, kdzWayPoint_C* last);
// Moves the second half of the run into newRun; the boundary point is shared.
void MoveLineSegHalf(lineSeg_S* run, lineSeg_S* newRun);
void SetLineSegBox(double minX, double minY, double maxX, double maxY, lineSeg_S* node);
bool GetLineSegRegion(const lineSeg_S* node, GeoRegion_S& region);
bool LineSegPixelBox(lineSeg_S* node, int32_t x, int32_t y, bool grow);
bool LineSegGeoBox(lineSeg_S* node, double lon, double lat, bool grow);
bool LineSegTouchesBorder(const lineSeg_S* parent, const lineSeg_S* child);
double GetLineSegLength(lineSeg_S* run);
// The run's points shown at the zoom level, in order: every point for a
// level below 0 or above 17, else the points whose level is 0 to zoom.
int GetLineSegWayPoints(const lineSeg_S* run, ptrList_T<kdzWayPoint_C>& list, int zoom);
// The same points handed one by one to fn, without a list; fn answers false
// to stop. The count handed.
int VisitLineSegWayPoints(const lineSeg_S* run, int zoom, bool (*fn)(kdzWayPoint_C*, void*),
                          void* user);
// A walk of a run's points for a view: the points the zoom level shows, as
// VisitLineSegWayPoints hands them, except that of a stretch of points that
// Away() finds wholly away from the view only its first and last shown
// points are handed, with a Break() between them (the line between them
// cannot show). Point() answers false to stop.
struct RunWalk_S {
  virtual ~RunWalk_S() = default;
  virtual bool Point(kdzWayPoint_C* p) = 0;
  // True when nothing drawn inside the box (degrees) can show in the view.
  virtual bool Away(double minLon, double minLat, double maxLon, double maxLat) = 0;
  virtual void Break() = 0;
};
// The count handed.
int WalkLineSegForView(const lineSeg_S* run, int zoom, RunWalk_S& walk);
kdzWayPoint_C* GetLineSegPrevPoint(const lineSeg_S* run, const kdzWayPoint_C* point);
// Marks the run's thinning index stale: call after changing the level of a
// point of the run outside this file.
void StaleLineSegBlocks(lineSeg_S* run);

// ---- zoom levels -----------------------------------------------------------

// t[i] = 0.00004 * 2^(17 - i), i = 0 to 17.
void InitLevelThresholds();
const double* GetLevelThresholds();
// Euclidean distance in degrees from P to the chord A-B; l2 is |B - A|^2.
double PointSegDistance(double l2, const GeoPt_S& a, const GeoPt_S& p, const GeoPt_S& b);

// ---- checks ----------------------------------------------------------------

// Verifies a track's geometry against its point chain: the runs cover the
// chain in order and share their boundary points, every point names its run,
// counts and child links agree, and valid cached boxes and lengths equal the
// recomputed ones. True when sound; else why says what is wrong.
bool CheckLineGeometry(const kdzLine_C* line, std::string* why);
