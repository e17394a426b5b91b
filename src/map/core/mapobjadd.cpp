/*
 * Builds a new place mark or track in an open project, gives it a style, and records it for undo
 * as the last step. Both functions hold an UndoCoveredEdit_S while they work and return null when
 * the project is not open or the object cannot be made. An object that was made but not completed
 * is deleted again before null is returned.
 */
#include "map/core/mapobjadd.h"

#include "settings/langstring.h"
#include "store/command/cmdsvc.h"
#include "store/command/trackcmdobj.h"
#include "store/command/undo.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/iconmgr.h"
#include "store/project/prjmgr.h"

namespace {

constexpr uint32_t kStrNewRoute = 43106;
constexpr uint32_t kStrMyPlaceMark = 40960;  // "My PlaceMark"
constexpr int32_t kRouteWidth = 5;

}  // namespace

kdzPOI_C* AddUserPlaceMark(prjObjLib_S* prj, const GeoPt_S& pos, kdzMap_S* map, std::u16string name,
                           const QString& description, const int32_t* picturePixel) {
  if (!prj || !prj->IsOpen()) return nullptr;
  // The dialog's own news of the new place mark is part of this one step.
  UndoCoveredEdit_S covered;
  if (name.empty()) name = Lang(kStrMyPlaceMark).toStdU16String();
  // Settled before NewPOI, which is given this map.
  if (!map) map = prj->globalMap;
  const int32_t x = picturePixel ? picturePixel[0] : 0;
  const int32_t y = picturePixel ? picturePixel[1] : 0;
  auto* poi = static_cast<kdzPOI_C*>(
      NewPOI(name.c_str(), prj->lib, x, y, pos, GetPlaceMarkRootType(), map, 0));
  if (!poi) return nullptr;
  // The project's extents now include the new place mark: the next query
  // recomputes them.
  if (prj->root) prj->root->boxValid = 0;
  if (kdzVStyle_S* style = NewObjStyle(prj, poi)) {
    // The pool's icon is copied into the project once; a copy per place
    // mark would pile up as "user_create1", "user_create2", ...
    ProjectIconMgr& icons = ProjectIconMgr::g_GetProjectIconMgr();
    // Looked up again after AddPrjIcon, because the copy may not have arrived; the style's icon
    // name is set only when the project really has the icon.
    if (icons.GetIconPath(u"user_create").empty()) AddPrjIcon(u"user_create");
    if (!icons.GetIconPath(u"user_create").empty()) SetStyleIconName(u"user_create.png", style);
  }
  cmdShell_I* shell = GetCmdServices().shell;
  // With no shell there is nobody to confirm the place mark, so that counts as a cancel.
  if (!shell || !shell->EditPlaceMark(poi, description)) {
    poi->Delete();
    return nullptr;
  }
  trackCmdObj_C::g_GetTrackCmdObj().AddedPlaceMark(poi);
  return poi;
}

kdzLine_C* AddUserRoute(prjObjLib_S* prj, const std::vector<RouteVertex_S>& vertices,
                        kdzMap_S* map) {
  if (!prj || !prj->IsOpen() || vertices.size() < 2) return nullptr;
  UndoCoveredEdit_S covered;
  ptrList_T<> lines;
  // Queried before NewLine adds the track, so the number that picks the colour leaves the new
  // track out.
  const int existing = kdzLib_C::QueryLines(prj->GetLib(), lines, 0, false, 0);
  kdzLine_C* line =
      prj->NewLine(map, GetRouteRootType(), Lang(kStrNewRoute).toStdU16String().c_str());
  if (!line) return nullptr;
  if (kdzVStyle_S* style = NewObjStyle(prj, line)) {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    GetTrackColor(existing, &r, &g, &b, &a);
    SetStyleFillColor(style, r, g, b, a);
    if (style->fVSWidth != kRouteWidth) {
      style->fVSWidth = kRouteWidth;
      StoreObj(style);
    }
  }
  kdzWayPoint_C* last = nullptr;
  for (const RouteVertex_S& v : vertices) {
    // The way point made last is handed on each time, null for the first vertex, which ties the
    // points together in drawing order.
    kdzWayPoint_C* wp = kdzLine_C::InsertWayPoint(prj, line, v.x, v.y, v.pos, map, last);
    if (!wp) {
      // One failed vertex gives up the whole track, so no route with a missing corner stays
      // behind.
      line->Delete(false);
      return nullptr;
    }
    last = wp;
  }
  prj->CalcBounds();
  trackCmdObj_C::g_GetTrackCmdObj().AddedTrack(line);
  return line;
}
