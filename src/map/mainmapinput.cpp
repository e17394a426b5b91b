// The main map view's input: hit tests, selection, mouse and the view's
// commands. Edits go to the track command object; the view only repaints.
#include <QtCore/QRect>
#include <algorithm>
#include <cmath>
#include <vector>

#include "map/core/mapobjadd.h"
#include "map/core/maptiles.h"
#include "map/mainmapview.h"
#include "map/mapobjhdl.h"
#include "map/objpopupinfownd.h"
#include "settings/coordtext.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/numbertext.h"
#include "settings/options.h"
#include "settings/viewoptions.h"
#include "store/command/cmdsvc.h"
#include "store/command/trackcmdobj.h"
#include "store/command/undo.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

constexpr uint32_t kStrLineHint = 79;
constexpr uint32_t kStrDeleteQuestion = 308;
constexpr uint32_t kStrLatitudeLabel = 241;   // "Latitude:"
constexpr uint32_t kStrLongitudeLabel = 242;  // "Longitude:"

kdzObj_S* Obj(void* p) {
  return static_cast<kdzObj_S*>(p);
}

bool IsType(const kdzObj_S* obj, uint8_t type) {
  return obj && obj->uType == type;
}

kdzWayPoint_C* AsPoint(kdzObj_S* obj) {
  return IsType(obj, OBJ_WP) ? static_cast<kdzWayPoint_C*>(obj) : nullptr;
}

bool VisibleAt(const kdzWayPoint_C* p, int level) {
  if (level < 0 || level > 17) return true;
  return p->GetLevel() >= 0 && p->GetLevel() <= level;
}

// Log time of a point as one number; points without a log come first.
uint64_t LogTime(const kdzWayPoint_C* p) {
  uint32_t t1 = 0, t2 = 0;
  double speed = 0;
  if (!p->GetLog(&t1, &t2, &speed)) return 0;
  return uint64_t(t1) << 32 | t2;
}

cmdShell_I* Shell() {
  return GetCmdServices().shell;
}

// One coordinate as the panes show it: "%c" and a degree sign, or degrees,
// minutes, seconds and hemisphere in one pattern so a rounding of the
// seconds carries into the minutes and degrees.
QString CoordText(double degrees, int axis) {
  return ShownCoordText(degrees, axis, g_LatLongUnit);
}

}  // namespace

// ---- hit tests -------------------------------------------------------------

kdzObj_S* CMainAreaMapWnd::FindObjAt(QPoint pixel, bool flag) {
  return FindObjInRect(pixel, QRect(pixel.x() - 4, pixel.y() - 4, 8, 8), flag);
}

kdzObj_S* CMainAreaMapWnd::FindObjInRect(QPoint pixel, const QRect& rect, bool) {
  m_pSelVertex = nullptr;
  prjObjLib_S* prj = Project();
  if (!CurrentMap() || !prj) return nullptr;
  const QRect r = rect.normalized();
  const int tolerance = r.width() / 2;
  uint8_t flags[19] = {};
  flags[OBJ_POI - 1] = 1;
  flags[OBJ_LINE - 1] = 1;
  if (AppViewOptions_S::g_GetViewOptions().m_bShowCalibPoint) flags[OBJ_CP - 1] = 1;
  ptrList_T<> found;
  prj->GetObjsInRegion(found, PixelRectToRegion(r), flags, Level());

  // The selected track keeps the place marks near its own line from being
  // picked, so the user can grab its points.
  kdzObj_S* first = GetFirstSelected();
  double firstDistance = -1;
  if (IsType(first, OBJ_LINE) && IsLiveObj(first))
    if (auto h = CreateObjHdl(first)) firstDistance = h->HitTest(*this, r, pixel);
  const bool selectedTrackNear = firstDistance >= 0 && firstDistance < tolerance;

  kdzObj_S* best = nullptr;
  double bestDistance = 0;
  for (auto* n = found.head; n; n = n->next) {
    kdzObj_S* obj = Obj(n->data);
    if (!IsObjShown(obj)) continue;
    auto h = CreateObjHdl(obj);
    if (!h) continue;
    const double d = h->HitTest(*this, r, pixel);
    if (d < 0 || d > tolerance) continue;
    const bool point = obj->uType == OBJ_POI || obj->uType == OBJ_CP;
    if (point && selectedTrackNear) continue;
    if (!best || d < bestDistance || (point && best->uType == OBJ_LINE)) {
      best = obj;
      bestDistance = d;
    }
  }
  if (IsType(best, OBJ_LINE)) {
    kdzLineHdl_C h(best);
    if (kdzWayPoint_C* vertex = h.FindVertex(*this, r, pixel)) {
      m_pSelVertex = vertex;
      return vertex;
    }
  }
  return best;
}

kdzObj_S* CMainAreaMapWnd::HitTestObj(int x, int y) {
  prjObjLib_S* prj = Project();
  if (!CurrentMap() || !prj) return nullptr;
  const QPoint pixel(x, y);
  const QRect r(x - 8, y - 8, 16, 16);
  uint8_t flags[19] = {};
  flags[OBJ_POI - 1] = 1;
  ptrList_T<> found;
  prj->GetObjsInRegion(found, PixelRectToRegion(r), flags, Level());
  kdzObj_S* best = nullptr;
  double bestDistance = 0;
  for (auto* n = found.head; n; n = n->next) {
    kdzObj_S* obj = Obj(n->data);
    if (!IsObjShown(obj)) continue;
    const double d = PointHitTest(ObjPixel(obj), r, pixel);
    if (d < 0 || d > 8) continue;
    if (!best || d < bestDistance) {
      best = obj;
      bestDistance = d;
    }
  }
  return best;
}

// ---- selection -------------------------------------------------------------

void CMainAreaMapWnd::SelectOnly(kdzObj_S* obj) {
  Selection().clear();
  Selection().push_back(obj);
}

void CMainAreaMapWnd::SelectRange(kdzWayPoint_C* first, kdzWayPoint_C* clicked) {
  // Log-time order; equal times put the clicked point first.
  kdzWayPoint_C* from = clicked;
  kdzWayPoint_C* to = first;
  if (LogTime(first) < LogTime(clicked)) std::swap(from, to);
  const int level = Level();
  // Every point is walked, so a far end hidden at this level still ends the
  // range where it stands in the track; when the track order runs against
  // the times, the walk goes from the other end.
  std::vector<kdzWayPoint_C*> range;
  for (int pass = 0; pass < 2 && (range.empty() || range.back() != to); ++pass) {
    if (pass == 1) std::swap(from, to);
    range.clear();
    for (kdzWayPoint_C* p = from; p; p = p->GetNext()) {
      if (p == from || p == to || VisibleAt(p, level)) range.push_back(p);
      if (p == to) break;
    }
  }
  Selection().clear();
  Selection().push_back(clicked);
  for (kdzWayPoint_C* p : range)
    if (p != clicked) Selection().push_back(p);
}

bool CMainAreaMapWnd::SelectObj(kdzObj_S* obj, MapKeys_S keys, bool scroll) {
  if (!obj) {
    HidePopups();
    Selection().clear();
    SetMode(kModeIdle);
    Invalidate();
    return true;
  }
  if (!IsObjShown(obj)) return false;
  kdzObj_S* first = GetFirstSelected();
  if (keys.shift) {
    kdzWayPoint_C* a = AsPoint(first);
    kdzWayPoint_C* b = AsPoint(obj);
    if (a && b && a->GetLine() == b->GetLine() && a != b)
      SelectRange(a, b);
    else
      SelectOnly(obj);
  } else if (keys.control) {
    const bool firstPoint = IsType(first, OBJ_WP), newPoint = IsType(obj, OBJ_WP);
    if (!first) {
      SelectOnly(obj);
    } else if (firstPoint != newPoint ||
               (firstPoint && AsPoint(first)->GetLine() != AsPoint(obj)->GetLine())) {
      SelectOnly(obj);
    } else if (auto it = std::find(Selection().begin(), Selection().end(), obj);
               it != Selection().end()) {
      Selection().erase(it);
    } else {
      Selection().insert(Selection().begin(), obj);
    }
  } else {
    SelectOnly(obj);
  }
  SetMode(kModeOverObj);
  if (scroll)
    ScrollToSelection();
  else
    Invalidate();
  return true;
}

void CMainAreaMapWnd::ScrollToSelection() {
  kdzObj_S* first = GetFirstSelected();
  if (!first) return;
  // Every map view shares one zoom: a view kept for another map must not
  // move the map the user sees.
  if (m_shownView && !m_shownView()) return;
  // A picture without calibration has a plane of its own: an object of
  // another map (a track just merged, say) has no place on it, and the
  // picture stays where it is.
  if (IsUncalibratedPicture() && first->uType != OBJ_CP) {
    const kdzObj_S* probe =
        first->uType == OBJ_LINE ? static_cast<kdzLine_C*>(first)->GetFirstWayPoint() : first;
    if (!IsPictureMapObj(probe)) {
      Invalidate();
      return;
    }
  }
  GeoPt_S pos;
  QPoint px;
  if (first->uType == OBJ_LINE) {
    ptrList_T<kdzWayPoint_C> points;
    static_cast<kdzLine_C*>(first)->GetWayPoints(points, Level());
    if (!points.head || !points.head->next) return;
    const GeoPt_S a = points.head->data->GetPos(), b = points.head->next->data->GetPos();
    pos = GeoPt_S((a.x + b.x) / 2, (a.y + b.y) / 2, 0);
    const QPoint pa = ObjPixel(points.head->data), pb = ObjPixel(points.head->next->data);
    px = QPoint((pa.x() + pb.x()) / 2, (pa.y() + pb.y()) / 2);
  } else if (first->uType == OBJ_CP) {
    double v[3] = {0, 0, 0};
    GetCPPos(static_cast<kdzCP_S*>(first), v);
    pos = GeoPt_S(v[0], v[1], 0);
    px = GeoToPixel(pos);
  } else {
    double v[3] = {0, 0, 0};
    GetObjPos(first, v);
    pos = GeoPt_S(v[0], v[1], 0);
    // The view pixel at the current zoom: a picture map's place marks by
    // their picture pixel, the others by their position.
    px = ObjPixel(first);
  }
  if (!MapArea().contains(px)) {
    // A picture without calibration has its objects on its own plane.
    if (IsUncalibratedPicture()) pos = PixelToGeo(px);
    Zoom().SetView(MapArea().width(), MapArea().height(), pos.x, pos.y, Level());
    m_bZoomChanged = m_bViewChanged = true;
  }
  Invalidate();
}

void CMainAreaMapWnd::Publish(kdzObj_S* obj) {
  if (!IsType(obj, OBJ_POI) && !IsType(obj, OBJ_LINE)) return;
  NtfSelect_S sel{obj, 0};
  NotifyBroadcast(m_hubId, obj->uType == OBJ_POI ? NTF_OBJ_SELECTED : NTF_TRACK_SELECTED, &sel);
}

bool CMainAreaMapWnd::SelectAtPoint(QPoint point, MapKeys_S keys, uint8_t, uint8_t) {
  kdzObj_S* obj = FindObjAt(point);
  if (obj) {
    SelectObj(obj, keys, false);
    Publish(obj);
    // With the information tip on, a click on a place mark or track shows
    // its page at once. The press of a click on a hovered object selects it
    // already: the release must not take the pop-up away again.
    const bool showing = IsObjInfoShown() && m_popup->m_pObj == obj;
    if (AppViewOptions_S::g_GetViewOptions().m_bShowPOIInfoTip && GetFirstSelected() == obj &&
        (IsType(obj, OBJ_POI) || IsType(obj, OBJ_LINE)) && !showing)
      ShowObjInfo();
    return true;
  }
  HidePopups();
  Selection().clear();
  SetMode(kModeIdle);
  Invalidate();
  return false;
}

int CMainAreaMapWnd::SelectInRect(const QRect& rect) {
  Selection().clear();
  if (prjObjLib_S* prj = Project(); prj && CurrentMap()) {
    uint8_t flags[19] = {};
    flags[OBJ_POI - 1] = 1;
    flags[OBJ_WP - 1] = 1;
    ptrList_T<> found;
    prj->GetObjsInRegion(found, PixelRectToRegion(rect.normalized()), flags, Level());
    // Hidden place marks stay out: what is not seen is not deleted.
    for (auto* n = found.head; n; n = n->next)
      if (IsObjShown(Obj(n->data))) Selection().insert(Selection().begin(), Obj(n->data));
  }
  Invalidate();
  return int(Selection().size());
}

// ---- mouse -----------------------------------------------------------------

void CMainAreaMapWnd::OnLButtonDown(QPoint point, MapKeys_S keys) {
  AreaMapWnd_V::OnLButtonDown(point, keys);
  if (GetHoverObj() && !keys.shift && !keys.control) {
    SelectAtPoint(point, MapKeys_S(), 0, 0);
    if (m_pSelVertex) {
      SetMode(kModeVertexDrag);
      m_bVertexDrag = true;
      Invalidate();
    } else {
      SetMode(kModeObjPress);
      m_bObjDragStarted = false;
    }
  }
  if (Mode() == kModeVertexDrag)
    if (kdzWayPoint_C* wp = AsPoint(GetFirstSelected())) LineEdit().BeginEdit(0, wp->GetLine(), wp);
  m_bRubber = false;
}

void CMainAreaMapWnd::OnLButtonUp(QPoint point, MapKeys_S keys) {
  AreaMapWnd_V::OnLButtonUp(point, keys);
  if (HasPicture() && Mode() == kModeIdle) m_nReleaseCursor = 133;
}

void CMainAreaMapWnd::OnMapMouseMove(int x, int y) {
  const bool editing = m_bAddPoint || m_bDrawLine || m_bObjDragStarted;
  if (!IsProjectOpen() || HasCapture() || m_bAreaSelect || m_bAreaZoom || m_bDragPan || editing) {
    if (editing) ShowCursorPosition(x, y);
    return;
  }
  kdzObj_S* before = GetHoverObj();
  kdzObj_S* found = FindObjAt(QPoint(x, y));
  SetHoverObj(found, found != nullptr);
  if (found) {
    // A track's label follows the cursor; anything else repaints only when
    // the mouse reaches another object.
    if (found != before || found->uType == OBJ_LINE) Invalidate();
    SetMode(kModeOverObj);
  } else {
    SetMode(kModeIdle);
    if (before) Invalidate();
  }
  ShowCursorPosition(x, y);
}

void CMainAreaMapWnd::DrawEditFeedback(int x, int y) {
  const QPoint p(x, y);
  if (m_bRubber && p == m_rubberPoint) return;
  kdzObj_S* snap = HitTestObj(x, y);
  if (snap != GetHoverObj()) SetHoverObj(snap, snap != nullptr);
  UpdateStatusHint();
  m_rubberPoint = p;
  m_bRubber = true;
  Invalidate();
}

bool CMainAreaMapWnd::MoveSelectedObjTo(QPoint point) {
  kdzObj_S* first = GetFirstSelected();
  if (!first) return false;
  m_bPaintSuppressed = true;
  trackCmdObj_C::g_GetTrackCmdObj().MoveObj(first, PixelToGeo(point));
  m_bPaintSuppressed = false;
  Invalidate();
  return true;
}

bool CMainAreaMapWnd::EndVertexDrag(const QPoint* point) {
  cmdShell_I* shell = Shell();
  if (shell) shell->BeginWaitCursor();
  bool done = false;
  if (point) {
    if (kdzWayPoint_C* vertex = m_pSelVertex; vertex && IsLiveObj(vertex)) {
      GeoPt_S pos = PixelToGeo(*point);
      if (kdzObj_S* poi = HitTestObj(point->x(), point->y())) {
        double v[3] = {0, 0, 0};
        GetObjPos(poi, v);
        pos = GeoPt_S(v[0], v[1], 0);
      }
      m_bPaintSuppressed = true;
      trackCmdObj_C::g_GetTrackCmdObj().MoveObj(vertex, pos);
      m_bPaintSuppressed = false;
      done = true;
    }
  } else if (kdzLine_C* line = LineEdit().line) {
    // The points drawn on become one undo step, and every view hears of it.
    std::vector<kdzWayPoint_C*> added;
    m_bPaintSuppressed = true;
    LineEdit().Commit(&added);
    if (IsLiveObj(line)) trackCmdObj_C::g_GetTrackCmdObj().ContinuedTrack(line, added);
    m_bPaintSuppressed = false;
    done = true;
  }
  if (done) {
    Invalidate();
    Modified();
    RefreshObjInfo();
  }
  m_bRubber = false;
  if (shell) shell->EndWaitCursor();
  return done;
}

bool CMainAreaMapWnd::AddPointAt(const QPoint* point) {
  prjObjLib_S* prj = Project();
  kdzMap_S* map = CurrentMap();
  if (!prj || !map) return false;
  // A picture without calibration keeps picture pixels, not positions.
  auto picturePixel = [this](QPoint p, int32_t out[2]) {
    const GeoPt_S plane = PixelToGeo(p);
    out[0] = int32_t(std::lround(plane.x / kPictureStep));
    out[1] = int32_t(std::lround(-plane.y / kPictureStep));
  };
  const bool picture = IsUncalibratedPicture();
  if (point) {
    // Calibration points are not made in this view.
    if (m_nSubMode != 1) return false;
    HidePopups();
    SetMode(kModeIdle);
    int32_t xy[2] = {0, 0};
    if (picture) picturePixel(*point, xy);
    kdzPOI_C* poi = AddUserPlaceMark(prj, picture ? GeoPt_S() : PixelToGeo(*point), map, {}, {},
                                     picture ? xy : nullptr);
    if (!poi) {
      Invalidate();
      return false;
    }
    SelectObj(poi, MapKeys_S(), false);
    Modified();
    return true;
  }
  // The vertices' positions at the zoom of the double click; a vertex on a
  // place mark takes the place mark's own position.
  std::vector<RouteVertex_S> route;
  for (const WayPoint_S& v : LineEdit().vertices) {
    RouteVertex_S r;
    const QPoint at(v.column, v.row);
    if (picture) {
      int32_t xy[2] = {0, 0};
      picturePixel(at, xy);
      r.x = xy[0];
      r.y = xy[1];
    } else {
      r.pos = PixelToGeo(at);
      if (auto* poi = static_cast<kdzPOI_C*>(v.attached);
          poi && IsLiveObj(poi) && !IsPictureMapObj(poi) && poi->GetPos().HasPos())
        r.pos = poi->GetPos();
    }
    route.push_back(r);
  }
  kdzLine_C* line = AddUserRoute(prj, route, map);
  SetMode(kModeIdle);
  if (!line) {
    Invalidate();
    return false;
  }
  SelectObj(line, MapKeys_S(), false);
  Modified();
  return true;
}

void CMainAreaMapWnd::OnDeleteKey() {
  // The point the click grabbed is the one selected: it goes with the rest.
  m_pSelVertex = nullptr;
  OnDeleteSelected();
}

int CMainAreaMapWnd::CursorId() const {
  switch (Mode()) {
    case kModeIdle:
      return kCursorArrow;
    case kModePress:
    case kModeObjPress:
      return 132;
    case kModeAreaZoom:
    case kModeAreaSelect:
      return 131;
    case kModeAddPoint:
      return m_nSubMode == 1 ? 142 : m_nSubMode == 3 ? 222 : kCursorCross;
    case kModeDrawLine:
      return m_nSubMode == 2 ? 237 : kCursorKeep;
    case kModeOverObj:
      return 135;
    default:
      return kCursorKeep;
  }
}

// ---- status bar ------------------------------------------------------------

QString CMainAreaMapWnd::PositionText(QPoint pixel) const {
  if (!HasPicture()) return QString();
  const GeoPt_S pos = PixelToGeo(pixel);
  return Lang(kStrLatitudeLabel) + u' ' + CoordText(pos.y, COORD_LATITUDE) +
         QStringLiteral(" \t ") + Lang(kStrLongitudeLabel) + u' ' +
         CoordText(pos.x, COORD_LONGITUDE) + QStringLiteral("            ");
}

void CMainAreaMapWnd::ShowCursorPosition(int x, int y) {
  cmdShell_I* shell = Shell();
  if (!shell) return;
  const QString text = PositionText(QPoint(x, y));
  if (text == m_positionText) return;
  m_positionText = text;
  shell->SetStatusText(kPaneLocation, text);
}

void CMainAreaMapWnd::UpdateStatusHint() {
  const bool drawing = m_bDrawLine && m_nSubMode == 2;
  if (!drawing && !m_bHintShown) return;
  cmdShell_I* shell = Shell();
  if (!shell) return;
  QString hint;
  if (drawing) LoadLangString(kStrLineHint, hint);
  m_bHintShown = drawing;
  // Empty gives the pane back to the frame's idle text.
  shell->SetStatusText(kPaneMessage, hint);
}

// ---- operations ------------------------------------------------------------

void CMainAreaMapWnd::ZoomTo(double longitude, double latitude, int level) {
  Zoom().SetView(MapArea().width(), MapArea().height(), longitude, latitude, level);
  m_bZoomChanged = m_bViewChanged = true;
  Invalidate();
  if (m_onZoomTo) m_onZoomTo();
}

void CMainAreaMapWnd::ShowMapInPage() {
  if (!HasPicture() && CurrentMap()) {
    if (CurrentMap()->fMapGlobal == 1) {
      if (ShowBlankMap()) CreateBlankMapImage();
      ZoomToFit();
    } else {
      LoadMapImage(QString::fromStdU16String(
          GetMapImagePath(prjMgr_C::g_GetPrjMgr(), CurrentMap()).u16string()));
    }
  }
  if (m_host) m_host->ShowInPage();
  Invalidate();
}

bool CMainAreaMapWnd::ToggleAddPOIMode() {
  m_nSubMode = 1;
  m_bAddPoint = !m_bAddPoint;
  SetMode(m_bAddPoint ? kModeAddPoint : kModeIdle);
  return true;
}

void CMainAreaMapWnd::ToggleAreaZoom() {
  HidePopups();
  m_bAreaZoom = !m_bAreaZoom;
  SetMode(m_bAreaZoom ? kModeAreaZoom : kModeIdle);
}

void CMainAreaMapWnd::ToggleAreaSelect() {
  HidePopups();
  m_bAreaSelect = !m_bAreaSelect;
  SetMode(m_bAreaSelect ? kModeAreaSelect : kModeIdle);
}

void CMainAreaMapWnd::Modified() {
  if (m_onModified) m_onModified();
}

// ---- commands --------------------------------------------------------------

void CMainAreaMapWnd::OnDeleteSelected() {
  if (Selection().empty()) return;
  // Ask unless every selected object is a track point: an area selection
  // can hold place marks and tracks behind a first track point.
  const bool onlyPoints = std::all_of(Selection().begin(), Selection().end(),
                                      [](kdzObj_S* o) { return IsType(o, OBJ_WP); });
  if (!onlyPoints) {
    QString question;
    LoadLangString(kStrDeleteQuestion, question);
    cmdShell_I* shell = Shell();
    if (!shell || shell->MessageBox(question, kMbYesNo | kMbIconQuestion) != kIdYes) return;
  }
  ptrList_T<> list;
  for (kdzObj_S* o : Selection()) list.AddTail(o);
  m_bPaintSuppressed = true;
  trackCmdObj_C::g_GetTrackCmdObj().DeleteObjs(list);
  m_bPaintSuppressed = false;
  Selection().clear();
  SetHoverObj(nullptr, false);
  Invalidate();
  Modified();
}

void CMainAreaMapWnd::ToggleDrawRoute() {
  m_nSubMode = 2;
  m_bDrawLine = !m_bDrawLine;
  SetMode(m_bDrawLine ? kModeDrawLine : kModeIdle);
  UpdateStatusHint();
}

bool CMainAreaMapWnd::OnEscapeKey() {
  if (!m_bDrawLine && !m_bAddPoint && !m_bAreaZoom && !m_bAreaSelect) return false;
  HidePopups();
  m_bDrawLine = m_bAddPoint = m_bAreaZoom = m_bAreaSelect = false;
  LineEdit().Reset();
  m_bRubber = false;
  m_bandRect = QRect();
  SetMode(kModeIdle);
  UpdateStatusHint();
  Invalidate();
  return true;
}

kdzLine_C* CMainAreaMapWnd::TrackEndAtContext(int* direction) {
  *direction = 0;
  // The hover test grabs the track point under the context point.
  FindObjAt(m_contextPoint);
  kdzWayPoint_C* vertex = m_pSelVertex;
  m_pSelVertex = nullptr;
  // The right click that opened the menu selected that point itself: its
  // track is the one to continue, as when the track was selected.
  kdzObj_S* first = GetFirstSelected();
  kdzLine_C* line = IsType(first, OBJ_LINE) ? static_cast<kdzLine_C*>(first)
                    : IsType(first, OBJ_WP) ? AsPoint(first)->GetLine()
                                            : nullptr;
  if (!line || !IsLiveObj(line)) return nullptr;
  if (vertex && vertex->GetLine() == line) {
    if (vertex == line->GetFirstWayPoint())
      *direction = 1;
    else if (vertex == line->GetLastWayPoint())
      *direction = 2;
  }
  return line;
}

bool CMainAreaMapWnd::ContinueTrackEnabled() {
  int direction = 0;
  return TrackEndAtContext(&direction) && direction != 0;
}

void CMainAreaMapWnd::ContinueTrack() {
  int direction = 0;
  kdzLine_C* line = TrackEndAtContext(&direction);
  if (!line) return;
  ToggleDrawRoute();
  if (direction == 0) return;
  LineEdit().BeginEdit(direction, line,
                       direction == 1 ? line->GetFirstWayPoint() : line->GetLastWayPoint());
  Invalidate();
}

bool CMainAreaMapWnd::OnMapCommand(int id) {
  AppViewOptions_S& opt = AppViewOptions_S::g_GetViewOptions();
  kdzObj_S* first = GetFirstSelected();
  switch (id) {
    case ID_MAPBTN_ZOOMIN:
      ZoomIn();
      return true;
    case ID_MAPBTN_ZOOMOUT:
      ZoomOut();
      return true;
    case ID_MAP_SPLIT_TRACK:
      if (Selection().size() == 1 && IsType(first, OBJ_WP)) {
        m_bPaintSuppressed = true;
        trackCmdObj_C::g_GetTrackCmdObj().SplitTrack(AsPoint(first));
        m_bPaintSuppressed = false;
        Invalidate();
      }
      return true;
    case ID_MAP_DELETE_POINT: {
      OnMapMouseMove(m_contextPoint.x(), m_contextPoint.y());
      ptrList_T<> list;
      for (kdzObj_S* o : Selection()) list.AddTail(o);
      m_bPaintSuppressed = true;
      trackCmdObj_C::g_GetTrackCmdObj().DeleteObjs(list);
      m_bPaintSuppressed = false;
      Selection().clear();
      SetHoverObj(nullptr, false);
      m_pSelVertex = nullptr;
      Invalidate();
      Modified();
      return true;
    }
    case ID_MAP_DELETE_SELECTED:
    case ID_MAPBTN_REMOVE:
      OnDeleteSelected();
      return true;
    case ID_MAP_PROPERTIES:
    case ID_MAPBTN_PROPERTIES:
      if (IsType(first, OBJ_POI))
        if (cmdShell_I* shell = Shell()) shell->EditPlaceMark(static_cast<kdzPOI_C*>(first));
      return true;
    case ID_MAPBTN_UNDO:
    case ID_MAPBTN_REDO:
      m_bPaintSuppressed = true;
      trackCmdObj_C::g_GetTrackCmdObj();
      if (id == ID_MAPBTN_UNDO)
        UndoStep();
      else
        RedoStep();
      m_bPaintSuppressed = false;
      // What the step touched may be gone: keep nothing that points at it.
      std::erase_if(Selection(), [](kdzObj_S* o) { return !IsLiveObj(o); });
      if (GetHoverObj() && !IsLiveObj(GetHoverObj())) SetHoverObj(nullptr, false);
      Invalidate();
      return true;
    case ID_MAPBTN_AREASELECT:
      ToggleAreaSelect();
      return true;
    case ID_MAP_ADD_CALIB:
      opt.m_bShowCalibPoint = 1;
      m_nSubMode = 3;
      m_bAddPoint = !m_bAddPoint;
      SetMode(m_bAddPoint ? kModeAddPoint : kModeIdle);
      return true;
    case ID_MAP_SHOW_CALIB:
      opt.m_bShowCalibPoint = !opt.m_bShowCalibPoint;
      Invalidate();
      return true;
    case ID_MAP_SHOW_EXTPOI:
      opt.m_bShowExternalPOI = !opt.m_bShowExternalPOI;
      Invalidate();
      return true;
    case ID_MAP_SHOW_INFOTIP:
      opt.m_bShowPOIInfoTip = !opt.m_bShowPOIInfoTip;
      if (!opt.m_bShowPOIInfoTip) HidePopups();
      return true;
    case ID_MAP_NEW_ROUTE:
    case ID_MAP_NEW_ROUTE_HERE:
      ToggleDrawRoute();
      LineEdit().Reset();
      Selection().clear();
      if (id == ID_MAP_NEW_ROUTE_HERE) LineEdit().AddVertex(m_contextPoint, nullptr);
      Invalidate();
      return true;
    case ID_MAP_CONTINUE_TRACK:
      ContinueTrack();
      return true;
    case ID_MAP_CALIB_NOP:
    case ID_MAP_NEW_POI:
    case ID_MAP_VP_NOP:
    case ID_MAP_SHOWPOIINFO:
    case ID_MAP_SHOWPOIINFO2:
      return true;
    default:
      return false;
  }
}

MapCmdUi_S CMainAreaMapWnd::MapCommandState(int id) {
  const AppViewOptions_S& opt = AppViewOptions_S::g_GetViewOptions();
  kdzObj_S* first = GetFirstSelected();
  const bool open = IsProjectOpen();
  kdzMap_S* map = CurrentMap();
  const bool notGlobal = map && map->fMapGlobal != 1;
  MapCmdUi_S ui;
  switch (id) {
    case ID_MAPBTN_ZOOMIN:
    case ID_MAPBTN_ZOOMOUT:
      ui.enabled = HasPicture();
      break;
    case ID_MAP_SPLIT_TRACK:
    case ID_MAP_DELETE_POINT:
      ui.enabled = Selection().size() == 1 && IsType(first, OBJ_WP);
      break;
    case ID_MAP_DELETE_SELECTED:
    case ID_MAPBTN_REMOVE:
      ui.enabled = open && !Selection().empty();
      break;
    case ID_MAP_PROPERTIES:
    case ID_MAPBTN_PROPERTIES:
      ui.enabled = open && IsType(first, OBJ_POI);
      break;
    case ID_MAPBTN_UNDO:
      ui.enabled = CanUndo();
      break;
    case ID_MAPBTN_REDO:
      ui.enabled = CanRedo();
      break;
    case ID_MAPBTN_AREASELECT:
      ui.enabled = open;
      ui.checked = m_bAreaSelect;
      break;
    case ID_MAP_ADD_CALIB:
    case ID_MAP_CALIB_NOP:
      ui.enabled = open && notGlobal && HasPicture();
      ui.checked = id == ID_MAP_ADD_CALIB && m_bAddPoint && m_nSubMode == 3;
      break;
    case ID_MAP_SHOW_CALIB:
      ui.enabled = open && notGlobal;
      ui.checked = opt.m_bShowCalibPoint;
      break;
    case ID_MAP_SHOW_EXTPOI:
      ui.enabled = true;
      ui.checked = opt.m_bShowExternalPOI;
      break;
    case ID_MAP_SHOW_INFOTIP:
      ui.enabled = true;
      ui.checked = opt.m_bShowPOIInfoTip;
      break;
    case ID_MAP_NEW_ROUTE:
    case ID_MAP_NEW_ROUTE_HERE:
      ui.enabled = open && map && HasPicture();
      ui.checked = id == ID_MAP_NEW_ROUTE && m_bDrawLine && m_nSubMode == 2;
      break;
    case ID_MAP_CONTINUE_TRACK:
      ui.enabled = ContinueTrackEnabled();
      break;
    case ID_MAP_NEW_POI:
      ui.enabled = open && map && !m_bAddPoint && !m_bDrawLine;
      break;
    case ID_MAP_VP_NOP:
      if (IsType(first, OBJ_POI)) {
        ptrList_T<kdzVP_S> vps;
        ui.enabled = static_cast<kdzPOI_C*>(first)->GetVPs(vps) > 0;
      } else if (IsType(first, OBJ_LINE)) {
        ptrList_T<kdzVP_S> vps;
        ui.enabled = static_cast<kdzLine_C*>(first)->GetVPs(vps) > 0;
      }
      break;
    default:
      break;
  }
  return ui;
}

MapButtonStates_S CMainAreaMapWnd::ButtonStates() const {
  MapButtonStates_S s;
  const bool open = IsProjectOpen();
  s.undo = CanUndo();
  s.redo = CanRedo();
  s.areaSelect = open;
  s.areaSelectIcon = m_bAreaSelect ? 337 : 336;
  s.remove = open && !m_selection.empty();
  s.properties = open && IsType(GetFirstSelected(), OBJ_POI);
  return s;
}

QRect CMainAreaMapWnd::ButtonRect(int id, const QRect& client) {
  const int l = client.left(), t = client.top();
  // The right edge itself, not the last pixel inside.
  const int r = client.left() + client.width();
  QPoint at;
  switch (id) {
    case ID_MAPBTN_ZOOMIN:
      at = QPoint(l + 20, t + 20);
      break;
    case ID_MAPBTN_ZOOMOUT:
      at = QPoint(l + 20, t + 45);
      break;
    case ID_MAPBTN_PROPERTIES:
      at = QPoint(r - 25, t + 5);
      break;
    case ID_MAPBTN_REMOVE:
      at = QPoint(r - 46, t + 5);
      break;
    case ID_MAPBTN_AREASELECT:
      at = QPoint(r - 67, t + 5);
      break;
    case ID_MAPBTN_REDO:
      at = QPoint(r - 88, t + 5);
      break;
    case ID_MAPBTN_UNDO:
      at = QPoint(r - 109, t + 5);
      break;
    default:
      return QRect();
  }
  return QRect(at, QSize(20, 20));
}
