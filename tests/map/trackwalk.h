#pragma once
// A track made of given points, written as a download writes it, for the map
// view's tests and benchmark.

#include <QtGui/QRgb>
#include <vector>

#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"

namespace trackwalk {

// Writes the points last to first, each naming the next, builds the track's
// runs and levels and gives it a style of the colour and pen width. Null when
// the runs could not be built.
inline kdzLine_C* MakeTrack(prjObjLib_S* prj, kdzTypeD_S* category, const char16_t* name,
                            const std::vector<GeoPt_S>& pts, QRgb colour, int width) {
  kdzLine_C* line = prj->NewLine(nullptr, category, name);
  kdzWayPoint_C* head = nullptr;
  kdzWayPoint_C* tail = nullptr;
  for (size_t i = pts.size(); i-- > 0;) {
    head = static_cast<kdzWayPoint_C*>(NewWP(0, 0, prj->lib, line, pts[i], prj->globalMap, head));
    if (!tail) tail = head;
  }
  line->f1stWPID = ObjId(head);
  line->fLstWPID = ObjId(tail);
  UpdateObjInDB(line);
  const bool built = line->BuildSegs();
  line->CalcLevels();
  kdzVStyle_S* style = NewObjStyle(prj, line);
  SetStyleFillColor(style, qRed(colour), qGreen(colour), qBlue(colour), 255);
  style->fVSWidth = width;
  UpdateObjInDB(style);
  return built ? line : nullptr;
}

}  // namespace trackwalk
