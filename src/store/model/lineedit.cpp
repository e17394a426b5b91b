// Structural edits of tracks and points: insert, move, delete, split, merge,
// delete a track, and the VP chain kept in point order through all of them.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/model/kdzmodel_p.h"
#include "store/model/linegeom.h"
#include "utDM/strformat.h"

using namespace kdzmodel;

namespace {

// Sets an id field of a live record; stores on change.
void SetIdField(kdzObj_S* rec, uint32_t* field, uint32_t value) {
  if (*field == value) return;
  *field = value;
  StoreObj(rec);
}

// The track's points in chain order (bounded).
std::vector<kdzWayPoint_C*> PointChain(const kdzLine_S* line, uint32_t fromId) {
  // Stops at the first id that does not resolve to a live point, so a broken chain yields only the
  // part before the break and an fromId of 0 yields an empty list. On a cyclic chain the step
  // budget ends the walk, and the list then holds repeated points.
  std::vector<kdzWayPoint_C*> out;
  kdzLib_C* lib = OpenLibOf(line);
  if (!lib) return out;
  TypeIndex_C wps(lib, OBJ_WP);
  uint32_t steps = wps.MaxSteps();
  for (auto* p = static_cast<kdzWayPoint_C*>(wps.Get(fromId)); p && steps-- > 0;
       p = static_cast<kdzWayPoint_C*>(wps.Get(p->fNextID))) {
    out.push_back(p);
    if (p->fNextID == 0) break;
  }
  return out;
}

// Relinks a list of VPs as the track's whole chain.
void LinkVPChain(kdzLine_C* line, const std::vector<kdzVP_S*>& vps) {
  // Each VP names its successor through fVPID and the last one gets 0: ids 4, 9, 2 become 4->9,
  // 9->2, 2->0, with fStartID 4 and fEndID 2.
  for (size_t i = 0; i < vps.size(); ++i) {
    kdzVP_S* vp = vps[i];
    bool changed = false;
    uint32_t next = i + 1 < vps.size() ? ObjId(vps[i + 1]) : 0;
    if (vp->fVPID != next) vp->fVPID = next, changed = true;
    if (vp->fParentID != ObjId(line)) vp->fParentID = ObjId(line), changed = true;
    if (changed) StoreObj(vp);
  }
  // Only set in memory here; Split and Merge store the track once their other changes to it are in
  // place.
  line->fStartID = vps.empty() ? 0 : ObjId(vps.front());
  line->fEndID = vps.empty() ? 0 : ObjId(vps.back());
}

bool PointTime(const kdzWayPoint_C* p, uint32_t* t1, uint32_t* t2) {
  return p && p->GetLog(t1, t2, nullptr);
}

// A dated track's stored start is the time of its first point with a
// logged time (tracks are sorted by it); left without such a point it keeps
// none. A track without a stored start stays undated unless asked. Walks
// only up to that point.
void FollowFirstTime(kdzLine_C* line, bool dateUndated = false) {
  if (!IsLiveObj(line)) return;
  uint32_t s1 = 0, s2 = 0;
  const bool stored = line->GetTimes(&s1, &s2);
  if (!stored && !dateUndated) return;
  kdzLib_C* lib = GetObjLibrary(line);
  TypeIndex_C wps(lib, OBJ_WP);
  uint32_t steps = wps.MaxSteps();
  uint32_t t1 = 0, t2 = 0;
  bool timed = false;
  for (auto* p = static_cast<kdzWayPoint_C*>(wps.Get(line->f1stWPID)); p && !timed && steps-- > 0;
       p = static_cast<kdzWayPoint_C*>(wps.Get(p->fNextID)))
    timed = PointTime(p, &t1, &t2);
  if (timed) {
    if (!stored || s1 != t1 || s2 != t2) line->SetTimes(t1, t2);
    return;
  }
  for (const char16_t* prop : {u"t1", u"t2"})
    if (kdzPropInt_S* p = FindPropInt(lib, line, prop)) ReleaseObj(p, lib, false);
}

// Whether a point logged at (t1, t2) may be or become a dated track's first
// timed point: only then can its stored start change.
bool MayBeFirstTime(const kdzLine_C* line, uint32_t t1, uint32_t t2) {
  uint32_t s1 = 0, s2 = 0;
  if (!line->GetTimes(&s1, &s2)) return false;
  // The two halves are compared as one 64-bit number with t1 on top: against a stored (5, 900), a
  // point at (5, 100) passes and one at (6, 0) does not. Equality passes too, because the point
  // being deleted may be the one that gave the track its start.
  return (uint64_t(t1) << 32 | t2) <= (uint64_t(s1) << 32 | s2);
}

kdzWayPoint_C* FinishNewPoint(kdzWayPoint_S* rec) {
  auto* wp = static_cast<kdzWayPoint_C*>(rec);
  if (wp) {
    // A reused record keeps the run and level of the point it was.
    wp->pRun = nullptr;
    // Level 0 is the coarsest, so the new point shows at every zoom until CalcLevels gives it a
    // level of its own.
    wp->dZoomLevel = 0;
  }
  return wp;
}

bool AddLog(kdzWayPoint_C* wp, uint32_t time1, uint32_t time2, double speed) {
  // A null point is accepted so that callers can hand over the result of an insert that failed.
  if (!wp) return false;
  kdzGPSLog_S* log = NewGPSLog(time1, GetObjLibrary(wp), time2, speed);
  if (!log) return false;
  SetIdField(wp, &wp->fGPSLogID, ObjId(log));
  return true;
}

void ReleaseLog(kdzWayPoint_S* wp, kdzLib_C* lib) {
  // The point's fGPSLogID is left as it is, because both callers go on to release the point
  // itself.
  if (auto* log = FindRefObj(wp, OBJ_GPSLOG, wp->fGPSLogID)) ReleaseObj(log, lib, false);
}

}  // namespace

// ---- colours ---------------------------------------------------------------

bool GetTrackColor(int n, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* alpha) {
  static const uint8_t kPalette[10][4] = {
      {85, 0, 255, 255},  {255, 0, 127, 255}, {85, 85, 0, 255},    {170, 85, 255, 255},
      {0, 170, 127, 255}, {170, 170, 0, 255}, {85, 255, 255, 255}, {255, 255, 127, 255},
      {85, 0, 0, 255},    {0, 85, 127, 255},
  };
  // In C++ the remainder keeps the sign of n, so 10 is added before the second remainder: 13 gives
  // row 3, and -3 gives -3, then 7, hence row 7.
  const uint8_t* row = kPalette[((n % 10) + 10) % 10];
  if (red) *red = row[0];
  if (green) *green = row[1];
  if (blue) *blue = row[2];
  if (alpha) *alpha = row[3];
  return true;
}

// ---- insert ----------------------------------------------------------------

kdzWayPoint_C* kdzLine_C::InsertWayPoint(prjObjLib_S* prj, kdzLine_C* line, int32_t x, int32_t y,
                                         const GeoPt_S& pos, kdzMap_S* map, kdzWayPoint_C* after) {
  if (!prj || !prj->IsOpen() || !IsLiveObj(line) || GetObjPrjLib(line) != prj) return nullptr;
  if (!map && !pos.HasPos()) return nullptr;
  // Without `after` the point is appended behind the track's last one; for the front of a track
  // use InsertFirstWayPoint.
  kdzWayPoint_C* a = after ? after : line->GetLastWayPoint();
  if (after && (!IsLiveObj(after) || after->fParentID != ObjId(line))) return nullptr;
  // A track whose last point is missing while it has a first one is broken.
  if (!a && line->f1stWPID != 0 && line->GetFirstWayPoint()) return nullptr;
  // The successor is handed to NewWP, so the new point leads on to the rest of the chain before
  // its predecessor is redirected to it. The run code also reads that link to work out the change
  // in length.
  kdzWayPoint_C* next = a ? a->GetNext() : nullptr;
  if (!map) map = prj->globalMap;
  kdzWayPoint_C* wp = FinishNewPoint(NewWP(x, y, prj->lib, line, pos, map, next));
  if (!wp) return nullptr;
  bool lineChanged = false;
  if (a) {
    SetIdField(a, &a->fNextID, ObjId(wp));
  } else if (line->f1stWPID != ObjId(wp)) {
    line->f1stWPID = ObjId(wp);
    lineChanged = true;
  }
  // Without a successor the new point is the track's tail. On an empty track both this branch and
  // the one above apply, and the single store below covers both ids.
  if (!next && line->fLstWPID != ObjId(wp)) {
    line->fLstWPID = ObjId(wp);
    lineChanged = true;
  }
  // Comes after the chain is linked: when the predecessor has no run in this track's group,
  // AddPointToSegs rebuilds the runs by walking from f1stWPID to fLstWPID, and an unlinked point
  // would be left out. When a full run is halved instead, the null pRun set by FinishNewPoint
  // makes the split pass over the new point, which joins a run afterwards.
  line->AddPointToSegs(wp, a);
  if (lineChanged) StoreObj(line);
  return wp;
}

kdzWayPoint_C* kdzLine_C::InsertFirstWayPoint(prjObjLib_S* prj, kdzMap_S* map, kdzLine_C* line,
                                              int32_t x, int32_t y, const GeoPt_S& pos) {
  if (!prj || !prj->IsOpen() || !IsLiveObj(line) || GetObjPrjLib(line) != prj) return nullptr;
  kdzWayPoint_C* first = line->GetFirstWayPoint();
  if (!first) return InsertWayPoint(prj, line, x, y, pos, map, nullptr);
  if (!map && !pos.HasPos()) return nullptr;
  if (!map) map = prj->globalMap;
  kdzWayPoint_C* wp = FinishNewPoint(NewWP(x, y, prj->lib, line, pos, map, first));
  if (!wp) return nullptr;
  // fLstWPID needs no change, since the track already had a point before this one.
  line->f1stWPID = ObjId(wp);
  // Into the first run: a run of its own would not share a boundary point.
  line->AddPointToSegs(wp, nullptr);
  StoreObj(line);
  return wp;
}

kdzWayPoint_C* kdzLine_C::InsertWayPointWithLog(prjObjLib_S* prj, kdzLine_C* line, int32_t x,
                                                int32_t y, const GeoPt_S& pos, kdzMap_S* map,
                                                kdzWayPoint_C* after, uint32_t time1,
                                                uint32_t time2, double speed) {
  kdzWayPoint_C* wp = InsertWayPoint(prj, line, x, y, pos, map, after);
  // The cheap comparison spares a walk of the chain for the usual appended point, which is later
  // than the stored start. If the log cannot be made, the point is still returned, just without a
  // time.
  if (AddLog(wp, time1, time2, speed) && MayBeFirstTime(line, time1, time2)) FollowFirstTime(line);
  return wp;
}

kdzWayPoint_C* kdzLine_C::InsertFirstWayPointWithLog(prjObjLib_S* prj, kdzMap_S* map,
                                                     kdzLine_C* line, int32_t x, int32_t y,
                                                     const GeoPt_S& pos, uint32_t time1,
                                                     uint32_t time2, double speed) {
  kdzWayPoint_C* wp = InsertFirstWayPoint(prj, map, line, x, y, pos);
  if (AddLog(wp, time1, time2, speed) && MayBeFirstTime(line, time1, time2)) FollowFirstTime(line);
  return wp;
}

// ---- move ------------------------------------------------------------------

bool kdzWayPoint_C::SetPos(const GeoPt_S& pos) {
  if (!IsLiveObj(this)) return false;
  GeoPt_S q = pos;
  // Sea level and below are real altitudes; only NaN means "keep".
  if (std::isnan(q.z)) q.z = fAltitude;
  dZoomLevel = 0;
  // The old position is needed for every length and box correction below, so it is read before the
  // fields are overwritten.
  GeoPt_S old = GetPos();
  lineSeg_S* run = GetRun();
  StaleLineSegBlocks(run);  // the point's level changed
  bool cleared = false;
  if (run && run->isRun && GetLine()) {
    kdzWayPoint_C* b = GetPrev(-1);
    kdzWayPoint_C* n = GetNext(-1);
    auto km = [](const kdzWayPoint_C* p, const GeoPt_S& at) {
      return p ? GeoPtDistanceKm(p->GetPos(), at) : 0.0;
    };
    // Neighbouring runs share their boundary point, and its run pointer names the later run. A
    // point that is first in its run is therefore also the last of the run before, and both runs
    // need correcting.
    bool first = this == run->firstPoint;
    bool last = this == run->lastPoint;
    lineSeg_S* before = first ? run->prev : nullptr;  // holds this point as its last
    // A valid length is corrected by the change in distance to each neighbour instead of being
    // summed again. If 2 km to b and 3 km to n become 2.5 and 4, an inner point adds 0.5 + 1 = 1.5
    // km. For a boundary point the share towards b belongs to the run before, the share towards n
    // to this one.
    if (run->lengthValid) {
      if (!first) run->length += km(b, q) - km(b, old);
      if (!last) run->length += km(n, q) - km(n, old);
    }
    if (before && before->lengthValid) before->length += km(b, q) - km(b, old);

    // A point strictly inside a valid box defines no border: the box only grows.
    for (lineSeg_S* node : {run, before}) {
      if (!node) continue;
      bool inside = old.x > node->minLon && old.x < node->maxLon && old.y > node->minLat &&
                    old.y < node->maxLat;
      if (node->pointCount > 0 && node->boxValid && inside) {
        // Ancestors with a valid box grow as well, so they still enclose the run; an invalid one
        // is left for the next recomputation.
        for (lineSeg_S* up = node; up; up = up->parent)
          if (up->boxValid) LineSegGeoBox(up, q.x, q.y, true);
      } else {
        // A point on the border may have held the box open. If the easternmost point moves from
        // 10.0 to 9.5 the box has to shrink, which growing cannot do, so it is recomputed from the
        // points.
        InvalidateBoxUp(node);
        cleared = true;
      }
    }
  }
  if (fLongitude != q.x || fLatitude != q.y || fAltitude != q.z) {
    fLongitude = q.x;
    fLatitude = q.y;
    fAltitude = q.z;
    if (!StoreObj(this)) return false;
  }
  prjObjLib_S* prj = GetObjPrjLib(this);
  // Runs after the new coordinates are in the record, because the recomputation reads the points.
  // A move that only grew boxes skips it.
  if (cleared && prj && prj->root && !prj->root->boxValid) prj->CalcBounds();
  return true;
}

// ---- delete ----------------------------------------------------------------

bool kdzWayPoint_C::Delete() {
  if (!IsLiveObj(this)) return false;
  kdzLib_C* lib = GetObjLibrary(this);
  uint32_t t1 = 0, t2 = 0;
  // Read before the log is released; the time decides further down whether the track's start has
  // to be looked up again.
  bool timed = PointTime(this, &t1, &t2);
  ReleaseLog(this, lib);
  // No VP may go on naming the point once its id can be handed out again.
  std::vector<kdzVP_S*> vps;
  // Collected first and deleted afterwards, since DeleteVP releases records of the very type this
  // walk is stepping through.
  ForEachObj(lib, OBJ_VP, [&](kdzObj_S* o) {
    if (static_cast<kdzVP_S*>(o)->fWPID == ObjId(this)) vps.push_back(static_cast<kdzVP_S*>(o));
  });
  for (kdzVP_S* vp : vps) DeleteVP(vp);
  if (kdzLine_C* line = GetLine()) {
    kdzWayPoint_C* b = GetPrev(-1);
    if (!b && line->f1stWPID != ObjId(this)) {
      // No run to ask: find the predecessor on the chain.
      for (kdzWayPoint_C* p : PointChain(line, line->f1stWPID)) {
        if (p->fNextID == ObjId(this)) {
          b = p;
          break;
        }
      }
    }
    kdzWayPoint_C* n = GetNext(-1);
    bool wasFirst = line->f1stWPID == ObjId(this);
    bool wasLast = line->fLstWPID == ObjId(this);
    // The runs are updated while the chain still contains the point. The search for a run's
    // previous point looks for the one whose fNextID names this point, and the run's new first
    // point is read from this point's own fNextID; relinking first would defeat the search.
    line->RemovePointFromSegs(this);
    if (b)
      SetIdField(b, &b->fNextID, ObjId(n));
    else if (wasFirst)
      line->f1stWPID = ObjId(n);
    if (wasLast) line->fLstWPID = ObjId(b);
    if (wasLast || wasFirst) StoreObj(line);
    // Follows the relinking, so that the walk for the first timed point no longer meets this one.
    if (timed && MayBeFirstTime(line, t1, t2)) FollowFirstTime(line);
  }
  pRun = nullptr;
  return ReleaseObj(this, lib, false);
}

bool kdzWayPoint_C::Release(kdzWayPoint_C* wp, kdzLib_C* lib) {
  // Frees just the point and its log. Neighbours, runs, VPs and the track's ids stay untouched, so
  // this suits a caller that discards the whole chain, as kdzLine_C::Delete does; use Delete for a
  // single point.
  if (!wp || wp->IsDeleted()) return false;
  if (!lib) lib = GetObjLibrary(wp);
  ReleaseLog(wp, lib);
  wp->pRun = nullptr;
  return ReleaseObj(wp, lib, false);
}

// ---- VP chain --------------------------------------------------------------

kdzVP_S* kdzLine_C::InsertVP(prjObjLib_S* prj, kdzVP_S* after, kdzLine_C* line,
                             const char16_t* name, kdzTypeD_S* type, kdzPOI_S* poi,
                             kdzWayPoint_S* point) {
  if (!prj || !prj->IsOpen() || !IsLiveObj(line) || !IsLiveObj(point)) return nullptr;
  bool hadAfter = after != nullptr;
  if (after && (!IsLiveObj(after) || after->fParentID != ObjId(line))) return nullptr;
  if (!after) {
    std::vector<kdzVP_S*> chain = VPChain(line);
    after = chain.empty() ? nullptr : chain.back();
  }
  // Only an `after` given by the caller can have VPs behind it; the one found above is already the
  // chain's last.
  kdzVP_S* next = hadAfter ? GetNextVP(after) : nullptr;
  kdzVP_S* vp = NewVP(name, prj->lib, type, line, poi, point, next);
  if (!vp) return nullptr;
  if (after) SetIdField(after, &after->fVPID, ObjId(vp));
  // No successor means the new VP ends the chain, and also starts it when there was no predecessor
  // either.
  if (!next) {
    if (!after) line->fStartID = ObjId(vp);
    line->fEndID = ObjId(vp);
    StoreObj(line);
  }
  return vp;
}

kdzVP_S* kdzLine_C::InsertVPFront(prjObjLib_S* prj, kdzLine_C* line, const char16_t* name,
                                  kdzTypeD_S* type, kdzPOI_S* poi, kdzWayPoint_S* point) {
  if (!prj || !prj->IsOpen() || !IsLiveObj(line) || !IsLiveObj(point)) return nullptr;
  kdzVP_S* first = line->GetFirstVP();
  if (!first) return InsertVP(prj, nullptr, line, name, type, poi, point);
  kdzVP_S* vp = NewVP(name, prj->lib, type, line, poi, point, first);
  if (!vp) return nullptr;
  // fEndID stays valid, because the chain had at least one VP before.
  line->fStartID = ObjId(vp);
  StoreObj(line);
  return vp;
}

kdzVP_S* kdzLine_C::InsertVPAtPoint(kdzLine_C* line, kdzWayPoint_C* point, prjObjLib_S* prj,
                                    const char16_t* name, kdzTypeD_S* type, kdzPOI_S* poi) {
  if (!IsLiveObj(line) || !IsLiveObj(point)) return nullptr;
  // After the point's own VPs, else after the nearest earlier one.
  ptrList_T<kdzVP_S> own;
  // With points A, B, C and VPs v1 at A and v3 at C, a VP for B finds none of its own, then v1 as
  // the nearest earlier one, giving v1, new, v3. When there is no earlier VP either, it goes to
  // the front.
  kdzVP_S* before = point->GetVPs(own) ? own.GetTailData() : nullptr;
  if (!before && line->f1stWPID != ObjId(point) && line->fStartID != 0)
    before = FindVPBefore(point);
  return before ? InsertVP(prj, before, line, name, type, poi, point)
                : InsertVPFront(prj, line, name, type, poi, point);
}

kdzVP_S* FindVPBefore(const kdzWayPoint_C* point) {
  if (!IsLiveObj(point)) return nullptr;
  kdzLine_C* line = point->GetLine();
  if (!line || line->fStartID == 0 || line->f1stWPID == ObjId(point)) return nullptr;
  std::vector<kdzVP_S*> chain = VPChain(line);
  std::unordered_set<uint32_t> carriers;
  // Collecting the point ids once turns the test for each point into a lookup instead of a scan of
  // the VP chain.
  for (kdzVP_S* vp : chain) carriers.insert(vp->fWPID);

  // The nearest point before `point` that carries VPs: back run by run,
  // scanning each run forward up to the point.
  const kdzWayPoint_C* hit = nullptr;
  lineSeg_S* run = point->GetRun();
  if (run && run->isRun) {
    for (lineSeg_S* r = run; r && !hit; r = r->prev) {
      kdzWayPoint_C* p = r->firstPoint;
      for (int n = 0; p && n < r->pointCount && p != point; ++n) {
        // No stop at the first match: the scan runs forward, so a later match is nearer to the
        // point. With VPs on the 2nd and 4th points and `point` the 5th, hit ends on the 4th. The
        // outer loop then goes no further back.
        if (carriers.count(ObjId(p))) hit = p;
        if (p == r->lastPoint) break;
        p = p->GetNext();
      }
    }
  } else {
    for (kdzWayPoint_C* p : PointChain(line, line->f1stWPID)) {
      if (p == point) break;
      if (carriers.count(ObjId(p))) hit = p;
    }
  }
  if (!hit) return nullptr;
  kdzVP_S* last = nullptr;
  // A point may carry several VPs; the last of them is returned, so that an insertion behind it
  // keeps them together.
  for (kdzVP_S* vp : chain)
    if (vp->fWPID == ObjId(hit)) last = vp;
  return last;
}

bool DeleteVP(kdzVP_S* vp) {
  if (!IsLiveObj(vp)) return false;
  kdzLib_C* lib = GetObjLibrary(vp);
  ReleaseObjAttachments(vp);
  ptrList_T<kdzLine_C> hanging;
  GetVPLines(vp, hanging);
  // The tracks listed for this VP go with it, but their POIs stay.
  for (auto* n = hanging.head; n; n = n->next) n->data->Delete(false);
  if (kdzLine_C* line = GetVPLine(vp)) {
    std::vector<kdzVP_S*> chain = VPChain(line);
    kdzVP_S* pred = nullptr;
    bool inChain = false;
    for (kdzVP_S* c : chain) {
      if (c == vp) {
        inChain = true;
        break;
      }
      pred = c;
    }
    if (inChain) {
      // In A->B->C, deleting B makes A name C, while deleting A moves the track's start to B. A VP
      // that the walk did not reach changes neither link.
      if (pred)
        SetIdField(pred, &pred->fVPID, vp->fVPID);
      else
        line->fStartID = vp->fVPID;
    }
    if (line->fEndID == ObjId(vp)) line->fEndID = inChain ? ObjId(pred) : 0;
    StoreObj(line);
  }
  // The VP's POI is not released here, which is why kdzLine_C::Delete notes the POIs before it
  // calls this.
  return ReleaseObj(vp, lib, false);
}

// ---- split -----------------------------------------------------------------

bool kdzLine_C::Split(kdzWayPoint_C* point, kdzLine_C** newLine) {
  if (newLine) *newLine = nullptr;
  if (!IsLiveObj(point)) return false;
  kdzLine_C* line = point->GetLine();
  prjObjLib_S* prj = GetObjPrjLib(point);
  // The split point stays behind as the old track's last point and its successor starts the new
  // track: points 1 to 5 split at 3 give 1-3 and 4-5. Splitting at the last point would leave
  // nothing to move.
  if (!line || !prj || !prj->IsOpen() || line->fLstWPID == ObjId(point)) return false;
  kdzWayPoint_C* next = point->GetNext();
  if (!next) return false;

  // The new track first: when it cannot be made, nothing has changed.
  std::u16string name = FormatW(u"%s-2", line->fName);
  kdzLine_C* t = NewLineRecord(prj, line->GetMap(), line->GetType(), name.c_str());
  if (!t) return false;
  // The style is optional: without one, or when the copy cannot be made, the split goes on.
  if (kdzVStyle_S* from = GetObjStyle(line)) {
    if (kdzVStyle_S* to = NewObjStyle(prj, t)) {
      to->fVSIconName = from->fVSIconName;
      // Forces the top byte to FF and keeps the other three, so 0x00112233 becomes 0xFF112233. The
      // detour through uint32_t keeps the bit operation off signed values.
      to->fVSFColor = int32_t(uint32_t(from->fVSFColor) | 0xFF000000u);
      to->fVSBColor = int32_t(uint32_t(from->fVSBColor) | 0xFF000000u);
      to->fVSWidth = from->fVSWidth;
      to->fVSHeight = from->fVSHeight;
      to->fVSPattern = from->fVSPattern;
      to->fVSPatternName = from->fVSPatternName;
      to->fVSFontSize = from->fVSFontSize;
      to->fVSFontName = from->fVSFontName;
      StoreObj(to);
    }
  }
  // Has to come before the chain is cut or re-parented: freeing walks each run through fNextID to
  // clear the points' run pointers.
  line->FreeSegs();

  std::vector<kdzWayPoint_C*> moved = PointChain(line, ObjId(next));
  std::unordered_set<uint32_t> movedIds;
  for (kdzWayPoint_C* p : moved) {
    movedIds.insert(ObjId(p));
    SetIdField(p, &p->fParentID, ObjId(t));
  }
  t->f1stWPID = ObjId(moved.front());
  t->fLstWPID = ObjId(moved.back());

  // Every VP goes with its point; both chains keep their order.
  std::vector<kdzVP_S*> keep, move;
  // A VP moves only when its point did; one whose point is not among the moved ones stays with the
  // old track.
  for (kdzVP_S* vp : VPChain(line)) (movedIds.count(vp->fWPID) ? move : keep).push_back(vp);
  LinkVPChain(line, keep);
  LinkVPChain(t, move);

  // The walks below follow fNextID, and FollowFirstTime does not look at fLstWPID. Without this
  // cut, the old track could take its start from a point that has moved away.
  SetIdField(point, &point->fNextID, 0);
  line->fLstWPID = ObjId(point);
  StoreObj(line);
  StoreObj(t);
  // Each part starts at its own first timed point; the new part gets a
  // start even when the split track had none.
  FollowFirstTime(line);
  FollowFirstTime(t, true);
  // Runs come before levels: CalcLevels gives the first point of each run level 0 and fills the
  // runs' thinning indexes, so it needs the final runs.
  line->BuildSegs();
  line->CalcLevels();
  t->BuildSegs();
  t->CalcLevels();
  if (newLine) *newLine = t;
  return true;
}

// ---- time order ------------------------------------------------------------

namespace {

struct TimeKey {
  bool timed = false;
  uint32_t t1 = 0, t2 = 0;
};

int CompareKeys(const TimeKey& a, const TimeKey& b) {
  // Objects without a time sort behind all timed ones and count as equal among themselves, so the
  // stable sort keeps their given order.
  if (!a.timed || !b.timed) return a.timed == b.timed ? 0 : (a.timed ? -1 : 1);
  if (a.t1 != b.t1) return a.t1 < b.t1 ? -1 : 1;
  if (a.t2 != b.t2) return a.t2 < b.t2 ? -1 : 1;
  return 0;
}

TimeKey LineKey(const kdzLine_C* l) {
  TimeKey k;
  k.timed = l && l->GetTimes(&k.t1, &k.t2);
  return k;
}

TimeKey POIKey(const kdzPOI_C* p) {
  TimeKey k;
  k.timed = p && p->GetTime(&k.t1, &k.t2);
  return k;
}

// Stable sort by the objects' time keys, each key read once (a time is a
// property, and a property is a query).
template <class T>
void SortByKey(std::vector<T*>& objs, TimeKey (*key)(const T*)) {
  std::vector<std::pair<TimeKey, T*>> v;
  v.reserve(objs.size());
  for (T* o : objs) v.emplace_back(key(o), o);
  std::stable_sort(v.begin(), v.end(),
                   [](const auto& a, const auto& b) { return CompareKeys(a.first, b.first) < 0; });
  for (size_t i = 0; i < v.size(); ++i) objs[i] = v[i].second;
}

}  // namespace

bool GetPointTime(const kdzWayPoint_C* point, uint64_t* time) {
  uint32_t t1 = 0, t2 = 0;
  double speed = 0;
  // On failure *time is left untouched; on success t1 forms the upper half, so (1, 5) gives
  // 4294967301 and plain integer comparison follows time order.
  if (!point || !point->GetLog(&t1, &t2, &speed)) return false;
  *time = (uint64_t(t1) << 32) | t2;
  return true;
}

// The stored start is not refreshed by every edit: the points come first.
bool GetTrackStart(const kdzLine_C* track, uint64_t* time) {
  if (!track) return false;
  for (const kdzWayPoint_C* p = track->GetFirstWayPoint(); p; p = p->GetNext(-1))
    if (GetPointTime(p, time)) return true;
  uint32_t t1 = 0, t2 = 0;
  if (!track->GetTimes(&t1, &t2)) return false;
  *time = (uint64_t(t1) << 32) | t2;
  return true;
}

bool GetTrackEnd(const kdzLine_C* track, uint64_t* time) {
  if (!track) return false;
  bool found = false;
  uint64_t t = 0;
  // Walks the whole chain and keeps the last timed point in chain order, which need not be the
  // latest time. Unlike GetTrackStart there is no fallback to the track's stored time.
  for (const kdzWayPoint_C* p = track->GetFirstWayPoint(); p; p = p->GetNext(-1)) {
    if (GetPointTime(p, &t)) {
      *time = t;
      found = true;
    }
  }
  return found;
}

int CompareLineTimes(const kdzLine_C* a, const kdzLine_C* b) {
  return CompareKeys(LineKey(a), LineKey(b));
}

int ComparePOITimes(const kdzPOI_C* a, const kdzPOI_C* b) {
  return CompareKeys(POIKey(a), POIKey(b));
}

void SortLinesByTime(std::vector<kdzLine_C*>& lines) {
  SortByKey(lines, LineKey);
}

void SortPOIsByTime(std::vector<kdzPOI_C*>& pois) {
  SortByKey(pois, POIKey);
}

void SortLinesByTime(ptrList_T<kdzLine_C>& lines) {
  std::vector<kdzLine_C*> v;
  for (auto* n = lines.head; n; n = n->next) v.push_back(n->data);
  SortLinesByTime(v);
  lines.RemoveAll();
  for (kdzLine_C* l : v) lines.AddTail(l);
}

// ---- merge -----------------------------------------------------------------

kdzLine_C* kdzLine_C::Merge(ptrList_T<kdzLine_C>& lines) {
  // Each live track once.
  std::vector<kdzLine_C*> seen;
  for (auto* n = lines.head; n;) {
    // Taken before the node may be removed from the list.
    auto* next = n->next;
    kdzLine_C* l = n->data;
    // A group holds tracks, not points: merging it would delete its children.
    if (!IsLiveObj(l) || l->fIsGroup == 1 || std::find(seen.begin(), seen.end(), l) != seen.end())
      lines.RemoveNode(n);
    else
      seen.push_back(l);
    n = next;
  }
  if (lines.IsEmpty()) return nullptr;
  // A single remaining track is returned as it is, with nothing rebuilt.
  if (lines.GetCount() == 1) return lines.GetHeadData();
  SortLinesByTime(lines);
  // The track with the earliest stored start survives with its own id and takes over the others;
  // undated tracks sorted last and are appended at the end.
  kdzLine_C* m = lines.RemoveHead();
  kdzLib_C* lib = GetObjLibrary(m);
  std::vector<kdzWayPoint_C*> mPoints = PointChain(m, m->f1stWPID);
  kdzWayPoint_C* q = mPoints.empty() ? nullptr : mPoints.back();
  std::vector<kdzVP_S*> vps = VPChain(m);
  m->FreeSegs();
  while (kdzLine_C* t = lines.RemoveHead()) {
    // Ids resolve within one library, so a track from another one cannot be linked in. It is left
    // undeleted, but no longer appears in the list handed back.
    if (GetObjLibrary(t) != lib) continue;
    t->FreeSegs();
    // The points are gathered before the first link changes, so relinking does not disturb the
    // loop. q is the tail of the joined chain so far; while it is null, the next point found
    // becomes the first of m.
    for (kdzWayPoint_C* p : PointChain(t, t->f1stWPID)) {
      if (q)
        SetIdField(q, &q->fNextID, ObjId(p));
      else
        m->f1stWPID = ObjId(p);
      SetIdField(p, &p->fParentID, ObjId(m));
      q = p;
    }
    // Re-parented now: deleting the emptied track takes the VPs it still names.
    for (kdzVP_S* vp : VPChain(t)) {
      SetIdField(vp, &vp->fParentID, ObjId(m));
      vps.push_back(vp);
    }
    // The points and VPs belong to m by now, so the emptied track must not name them when it is
    // deleted.
    t->f1stWPID = t->fLstWPID = 0;
    t->fStartID = t->fEndID = 0;
    StoreObj(t);
    t->DeleteMerged();
  }
  // The joined chain re-parents every VP of every merged track.
  LinkVPChain(m, vps);
  // Ends the joined chain explicitly, since the last track's tail may still name a point that no
  // longer resolves.
  if (q) SetIdField(q, &q->fNextID, 0);
  m->fLstWPID = ObjId(q);
  StoreObj(m);
  // The earliest track's first timed point may have been deleted before.
  FollowFirstTime(m);
  m->BuildSegs();
  m->CalcLevels();
  lines.RemoveAll();
  lines.AddTail(m);
  return m;
}

// ---- delete a track --------------------------------------------------------

namespace {

// The track's group node out of the root and back to the pool.
void DropGroup(kdzLine_C* line, bool staleRoot) {
  lineSeg_S* g = line->GetGroup();
  if (!g) return;
  line->FreeSegs();
  prjObjLib_S* prj = GetObjPrjLib(line);
  if (prj && prj->root && g->parent == prj->root) {
    RemoveLineSeg(g, prj->root);
    if (staleRoot) prj->root->boxValid = 0;
  }
  // Giving the node back wipes it, sibling links included, so it has to be out of the root's list
  // by now. Clearing pNode then keeps EnsureGroup from returning a node that the pool may hand to
  // another track.
  FreeLineSeg(line, g);
  line->pNode = nullptr;
}

}  // namespace

bool kdzLine_C::Delete(bool deletePOIs) {
  if (!IsLiveObj(this)) return false;
  kdzLib_C* lib = GetObjLibrary(this);
  if (kdzVStyle_S* style = GetObjStyle(this)) ReleaseStyle(style, this);
  std::vector<kdzPOI_C*> pois;
  ptrList_T<kdzVP_S> vps;
  GetVPs(vps);
  for (auto* n = vps.head; n; n = n->next) {
    // Checked at each step, because DeleteVP can delete further tracks and their VPs with them.
    if (!IsLiveObj(n->data)) continue;
    if (kdzPOI_C* poi = GetVPPOI(n->data)) pois.push_back(poi);
    DeleteVP(n->data);
  }
  if (deletePOIs) {
    // Two VPs may name the same POI; the check skips it the second time.
    for (kdzPOI_C* poi : pois)
      if (IsLiveObj(poi)) poi->Delete();
  }
  // The runs walk the chain: they go before the points do.
  DropGroup(this, true);
  // The chain is collected in full before the first release, so no link is read from a point
  // already released.
  for (kdzWayPoint_C* p : PointChain(this, f1stWPID)) kdzWayPoint_C::Release(p, lib);
  f1stWPID = fLstWPID = 0;
  if (fIsGroup == 1) {
    ptrList_T<kdzLine_C> children;
    GetChildLines(children);
    // Child tracks are deleted with their POIs kept, whatever deletePOIs says for the group
    // itself.
    for (auto* n = children.head; n; n = n->next) n->data->Delete(false);
  }
  ReleaseObjAttachments(this);
  return ReleaseObj(this, lib, false);
}

bool kdzLine_C::DeleteMerged() {
  if (!IsLiveObj(this)) return false;
  kdzLib_C* lib = GetObjLibrary(this);
  if (kdzVStyle_S* style = GetObjStyle(this)) ReleaseStyle(style, this);
  ptrList_T<kdzVP_S> vps;
  GetVPs(vps);
  // Unlike Delete, this neither releases points nor collects POIs; Merge calls it once the points
  // have passed to the surviving track.
  for (auto* n = vps.head; n; n = n->next) DeleteVP(n->data);
  if (fIsGroup == 1) {
    ptrList_T<kdzLine_C> children;
    GetChildLines(children);
    for (auto* n = children.head; n; n = n->next) n->data->Delete(false);
  }
  DropGroup(this, false);
  ReleaseObjAttachments(this);
  return ReleaseObj(this, lib, false);
}
