#pragma once
// Objects the user adds on a map, the same way from the web map page and the
// map editor: a place mark at a position (its property dialog decides
// whether it stays) and a route drawn vertex by vertex. Both go on the undo
// history, so Undo removes them again.
#include <QtCore/QString>
#include <string>
#include <vector>

#include "utDM/geo.h"

class kdzLine_C;
class kdzPOI_C;
struct kdzMap_S;
struct prjObjLib_S;

// Makes a place mark named name ("My PlaceMark" in the interface language when empty) on map (the
// project's global map when null) with the user's icon and opens its
// property dialog with the description. Cancel deletes it again (null);
// OK records its undo step. A picture map without calibration keeps the
// picture pixel instead of a position.
kdzPOI_C* AddUserPlaceMark(prjObjLib_S* prj, const GeoPt_S& pos, kdzMap_S* map,
                           std::u16string name = {}, const QString& description = {},
                           const int32_t* picturePixel = nullptr);

// One vertex of a drawn route: its position, or its picture pixel on a
// picture map without calibration.
struct RouteVertex_S {
  GeoPt_S pos;
  int32_t x = 0, y = 0;
};

// A new track of the open project through the vertices, on map, in the
// route category with the next track colour, recorded for undo; null with
// fewer than two vertices.
kdzLine_C* AddUserRoute(prjObjLib_S* prj, const std::vector<RouteVertex_S>& vertices,
                        kdzMap_S* map);
