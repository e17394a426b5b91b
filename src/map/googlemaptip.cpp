// The tip that names the track point under the mouse on the web map page.
#include <QtGui/QCursor>
#include <cmath>

#include "map/core/mapzoom.h"
#include "map/googlemapview.h"
#include "settings/distunit.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/prjfolder.h"
#include "store/project/prjmgr.h"
#include "utDM/geo.h"

GeoRegion_S PixelBoxToRegion(const MapZoom_S& z, int left, int top, int right, int bottom) {
  const double dx = z.longitudeSteps[z.level], dy = z.latitudeSteps[z.level];
  auto at = [&](int x, int y) {
    return GeoPt_S(z.leftLongitude + x * dx, z.topLatitude - y * dy, 0);
  };
  return GeoRegion_S::FromPoints(at(left, top), at(right, top), at(right, bottom),
                                 at(left, bottom));
}

kdzWayPoint_C* NearerTrackPoint(double latitude, double longitude, kdzWayPoint_C* candidate,
                                kdzWayPoint_C* best) {
  if (!best) return candidate;
  // Equal distances keep the earlier point.
  return GeoDistanceKm(candidate->fLongitude, candidate->fLatitude, longitude, latitude) <
                 GeoDistanceKm(best->fLongitude, best->fLatitude, longitude, latitude)
             ? candidate
             : best;
}

kdzWayPoint_C* FindNearestTrackPoint(double latitude, double longitude, const MapZoom_S& z) {
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  if (!prj) return nullptr;
  const double dx = z.longitudeSteps[z.level], dy = z.latitudeSteps[z.level];
  if (dx == 0 || dy == 0) return nullptr;
  // The mouse's pixel, and the 21 by 21 pixels centred on it: pixels x - 10
  // to x + 10, whose outer edges are x - 10 and x + 11. A box ending at
  // x + 10 would reach 10 pixels to one side and 9 to the other.
  const int x = int(std::floor((longitude - z.leftLongitude) / dx));
  const int y = int(std::floor((z.topLatitude - latitude) / dy));
  const GeoRegion_S region = PixelBoxToRegion(z, x - 10, y - 10, x + 11, y + 11);
  // A point belongs to the pixel whose left and top edges it lies on, so the
  // right and bottom edges of the box are not part of it.
  const double west = z.leftLongitude + (x - 10) * dx, east = z.leftLongitude + (x + 11) * dx;
  const double north = z.topLatitude - (y - 10) * dy, south = z.topLatitude - (y + 11) * dy;
  uint8_t flags[16] = {};
  flags[10] = 1;
  ptrList_T<> tracks;
  prj->GetObjsInRegion(tracks, region, flags, z.level);
  kdzWayPoint_C* best = nullptr;
  for (auto* tn = tracks.head; tn; tn = tn->next) {
    auto* line = static_cast<kdzLine_C*>(tn->data);
    ptrList_T<lineSeg_S> runs;
    line->GetSegsInRegion(runs, region);
    for (auto* rn = runs.head; rn; rn = rn->next) {
      ptrList_T<kdzWayPoint_C> points;
      GetLineSegWayPoints(rn->data, points, -1);
      for (auto* pn = points.head; pn; pn = pn->next) {
        kdzWayPoint_C* pt = pn->data;
        if (pt->fLongitude < west || pt->fLongitude >= east || pt->fLatitude > north ||
            pt->fLatitude <= south)
          continue;
        best = NearerTrackPoint(latitude, longitude, pt, best);
      }
    }
  }
  return best;
}

QString BuildTrackPointTip(const kdzWayPoint_C* point) {
  uint32_t t1 = 0, t2 = 0;
  double speed = 0;
  if (!point || !point->GetLog(&t1, &t2, &speed)) return {};
  QString speedUnit = Lang(266), altUnit = Lang(305);
  double alt = point->fAltitude;
  if (GetDistanceUnit() == 1) {
    GetUnitChoice() = 1;
    speed *= 0.621504;
    alt *= 3.2808399;
    speedUnit = Lang(304);
    altUnit = Lang(306);
  }
  const uint64_t time = uint64_t(t1) << 32 | t2;
  QString text =
      FormatDispTime(time, DispTime::kDate) + u' ' + FormatDispTime(time, DispTime::kTime) + u'\n';
  uint32_t s1 = 0, s2 = 0;
  kdzLine_C* line = point->GetLine();
  if (line && line->GetTimes(&s1, &s2)) {
    // Elapsed time is a difference of UTC times: no zone applies.
    const int64_t elapsed = int64_t(time - (uint64_t(s1) << 32 | s2));
    text += Lang(290) + u' ' + QString::fromStdU16String(FormatDuration(elapsed)) + u'\n';
  }
  text += Lang(291) + u' ' + QString::number(int64_t(speed)) + u' ' + speedUnit + u'\n';
  text += Lang(243) + u' ' + QString::number(int64_t(alt)) + u' ' + altUnit;
  return text;
}

void CGoogleMapView::ShowTrackPointTip(double latitude, double longitude) {
  kdzWayPoint_C* pt = FindNearestTrackPoint(latitude, longitude, *m_zoom);
  if (pt) {
    if (!m_tipCreated) {
      m_tip.Create(this);
      m_tipCreated = true;
    }
    m_tip.Show(BuildTrackPointTip(pt));
  } else {
    // A tip still waiting for its delay would name a point the mouse has
    // left.
    m_tip.Hide();
  }
}
