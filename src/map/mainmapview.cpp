/*
 * Paints the main map view and keeps its selection, hovered object and pop-up in step with the
 * notification hub. Hub events reach HandleHubEvent, which changes that state and in many cases
 * invalidates the view; the drawing methods read the same state at the next paint. Project objects
 * are drawn through DrawWithHandler and LabelWithHandler, while the map picture and calibration
 * points are painted directly. The view holds plain pointers to the project's records, so
 * ForgetProject has to run before those records go.
 */
#include "map/mainmapview.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <algorithm>

#include "map/core/rastermap.h"
#include "map/mapobjhdl.h"
#include "map/objpopupinfownd.h"
#include "settings/notify.h"
#include "settings/viewoptions.h"
#include "store/command/cmdsvc.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

// MulDiv: a x b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
  // The product is taken in 64 bits so that it cannot overflow before the division. Half of c is
  // added in the direction of the sign: 9 x 6 / 5 gives (54 + 2) / 5 = 11, and -9 gives -11. c
  // must be positive.
  const long long p = (long long)a * b;
  return int(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

// Scales in whichever unit the font uses, since a QFont sized in points reports -1 pixels and the
// other way round. Starting at 9 points, the constructor's chain gives 10.8, 12.6 and 14.4;
// starting at 12 pixels, it gives 14, 16 and 18 because each step is rounded.
QFont Scaled(const QFont& from, int mul, int div, int weight) {
  QFont f(from);
  // A font with neither size set would leave nothing to scale, so it starts from 9 points.
  if (from.pixelSize() <= 0 && from.pointSizeF() <= 0) f.setPointSize(9);
  if (f.pixelSize() > 0)
    f.setPixelSize(std::max(1, MulDiv(f.pixelSize(), mul, div)));
  else
    f.setPointSizeF(f.pointSizeF() * mul / div);
  f.setWeight(QFont::Weight(weight));
  return f;
}

// How far a place mark's icon and selection frame reach from its pixel.
constexpr int kIconReach = 16;

kdzObj_S* Obj(void* p) {
  return static_cast<kdzObj_S*>(p);
}

// The cast is unchecked, so the caller must already know that the object is an OBJ_POI.
bool HasVPs(kdzObj_S* poi) {
  ptrList_T<kdzVP_S> vps;
  return static_cast<kdzPOI_C*>(poi)->GetVPs(vps) > 0;
}

}  // namespace

// A library that exists but is not open also counts as no project, so callers need only one null
// test.
prjObjLib_S* CMainAreaMapWnd::Project() const {
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  return prj && prj->IsOpen() ? prj : nullptr;
}

CMainAreaMapWnd::CMainAreaMapWnd() {
  m_fonts[0] = QGuiApplication::font();
  // Each font is built from the one before it, so these lines must stay in order and the factors
  // multiply: font 3 ends at 8/5 of the application's size.
  m_fonts[1] = Scaled(m_fonts[0], 6, 5, 300);
  m_fonts[2] = Scaled(m_fonts[1], 7, 6, 500);
  m_fonts[3] = Scaled(m_fonts[2], 8, 7, 900);
  // The hub hands this pointer back to OnHubEvent. The returned id serves both to unsubscribe and
  // to recognise the view's own events.
  m_hubId = NotifySubscribe(&CMainAreaMapWnd::OnHubEvent, this);
}

CMainAreaMapWnd::~CMainAreaMapWnd() {
  // Unsubscribing comes first, so that no event is delivered to a view that is being torn down.
  NotifyUnsubscribe(m_hubId);
  if (m_popup) m_popup->Hide();
}

// ---- the object pop-up ----------------------------------------------------------

CObjPopupInfoWnd& CMainAreaMapWnd::ObjPopup() {
  if (!m_popup) m_popup = std::make_unique<CObjPopupInfoWnd>();
  return *m_popup;
}

bool CMainAreaMapWnd::IsObjInfoShown() const {
  return m_popup && m_popup->IsShown();
}

// Tests the pointer instead of calling ObjPopup, which would create the window just to hide it.
void CMainAreaMapWnd::HidePopups() {
  if (m_popup) m_popup->Hide();
}

void CMainAreaMapWnd::ShowObjInfo() {
  kdzObj_S* first = GetFirstSelected();
  if (!first) return;
  CObjPopupInfoWnd& popup = ObjPopup();
  // A second call for the object already on show acts as a toggle and closes the pop-up. Callers
  // that want it shown afresh must hide it first.
  if (popup.IsShown() && popup.m_pObj == first) {
    popup.Hide();
    return;
  }
  std::unique_ptr<kdzObjHdl_V> hdl = CreateObjHdl(first);
  if (!hdl) return;
  if (AppViewOptions_S::g_GetViewOptions().m_bShowPOIInfoTip)
    hdl->ShowBalloon(*this, popup);
  else
    hdl->ShowPopup(popup);
}

void CMainAreaMapWnd::RefreshObjInfo() {
  kdzObj_S* first = GetFirstSelected();
  if (!first) return;
  if (IsObjInfoShown()) {
    // Without this, ShowObjInfo would find the same object on show and only close the pop-up.
    m_popup->Hide();
    ShowObjInfo();
  } else if (std::unique_ptr<kdzObjHdl_V> hdl = CreateObjHdl(first)) {
    hdl->ShowPopup(ObjPopup());
  }
}

void CMainAreaMapWnd::OnViewResized() {
  if (!IsObjInfoShown()) return;
  // Hidden first, or ShowObjInfo would take the resize for a toggle.
  m_popup->Hide();
  ShowObjInfo();
}

void CMainAreaMapWnd::ForgetProject() {
  // The pop-up keeps its own object pointer, which ResetView does not clear.
  if (m_popup) m_popup->ForgetObj();
  ResetView();
  Invalidate();
}

void CMainAreaMapWnd::ResetView() {
  AreaMapWnd_V::ResetView();
  m_selection.clear();
  m_hoverObj = nullptr;
  m_bHoverDrawing = false;
  m_nSubMode = 0;
  m_bRubber = false;
  m_rubberPoint = QPoint(-1, -1);
  UpdateStatusHint();
}

bool CMainAreaMapWnd::IsObjShown(const kdzObj_S* obj) const {
  if (!obj) return false;
  const AppViewOptions_S& opt = AppViewOptions_S::g_GetViewOptions();
  switch (obj->uType) {
    case OBJ_CP:
      // Calibration points need both the option and the current map, while a place mark needs only
      // one of its two conditions: with external marks on, a mark of any map passes.
      return opt.m_bShowCalibPoint && GetCPMap(static_cast<const kdzCP_S*>(obj)) == CurrentMap();
    case OBJ_POI:
      return opt.m_bShowExternalPOI || GetObjMap(obj) == CurrentMap();
    case OBJ_VP:
      return false;
    default:
      return true;
  }
}

// ---- hub -------------------------------------------------------------------

void CMainAreaMapWnd::OnHubEvent(int sender, int event, void* data, void* user) {
  static_cast<CMainAreaMapWnd*>(user)->HandleHubEvent(sender, event, data);
}

void CMainAreaMapWnd::HandleHubEvent(int sender, int event, void* data) {
  // Handled before the checks below, because the records must be let go even when the view has no
  // current map.
  if (event == NTF_PRJ_CLOSING) {
    ForgetProject();
    return;
  }
  // Events carrying the view's own hub id are dropped, so it does not react to its own
  // announcements.
  if (sender == m_hubId || !CurrentMap()) return;
  switch (event) {
    case NTF_PRJ_LOADED:
    case NTF_LOG_READ:
    case NTF_OPTIONS_CHANGED:
    case NTF_RELOAD:
      Invalidate();
      break;
    case NTF_MEDIA_CHANGED:
      // Media added or removed bring or take their place marks' icons.
      Invalidate();
      break;
    case NTF_PHOTOS_CHANGED:
    case NTF_PHOTO_SELECTED: {
      // Photos added or removed bring or take their camera icons: shown at
      // once, not at the next tab switch.
      if (event == NTF_PHOTOS_CHANGED) Invalidate();
      // Until the photo manager is there, no photo has a place mark.
      cmdPhotoMgr_I* photos = GetCmdServices().photos;
      if (!photos) break;
      // For a selection event, data points to a photo pointer and not to the photo itself. A
      // change event uses the photo manager's current photo instead.
      CPhoto* photo = event == NTF_PHOTO_SELECTED ? (data ? *static_cast<CPhoto**>(data) : nullptr)
                                                  : photos->GetCurrentPhoto();
      if (!photo) break;
      if (kdzPOI_C* poi = photos->GetPhotoPlaceMark(photo)) SelectObj(poi, MapKeys_S(), true);
      break;
    }
    case NTF_OBJ_SELECTED:
    case NTF_TRACK_SELECTED:
      if (const auto* sel = static_cast<const NtfSelect_S*>(data); sel && sel->object)
        SelectObj(Obj(sel->object), MapKeys_S(), true);
      break;
    case NTF_POSITION: {
      const auto* pos = static_cast<const NtfPosition_S*>(data);
      if (!pos) break;
      const QPoint px = GeoToPixel(GeoPt_S(pos->longitude, pos->latitude, 0));
      if (MapArea().contains(px))
        Zoom().SetView(MapArea().width(), MapArea().height(), pos->longitude, pos->latitude,
                       Level());
      // The pointer comes from the event, so it is checked with IsLiveObj before GetLine is called
      // on it. The point then becomes the grabbed vertex and its track the hovered object.
      if (auto* wp = static_cast<kdzWayPoint_C*>(pos->object); wp && IsLiveObj(wp)) {
        m_pSelVertex = wp;
        SetHoverObj(wp->GetLine(), true);
        Invalidate();
        SetMode(kModeOverObj);
      }
      break;
    }
    case NTF_OBJS_CHANGED: {
      const auto* change = static_cast<const NtfObjChange_S*>(data);
      if (!change) break;
      if (change->subCode == OBJCHG_TRACK_REMOVED || change->subCode == OBJCHG_POI_REMOVED) {
        // The object is gone: forget it without touching its record.
        const uint32_t id = uint32_t(change->id);
        const uint8_t type = change->subCode == OBJCHG_TRACK_REMOVED ? OBJ_LINE : OBJ_POI;
        std::erase_if(m_selection, [&](kdzObj_S* o) { return o->uType == type && ObjId(o) == id; });
        if (m_hoverObj && m_hoverObj->uType == type && ObjId(m_hoverObj) == id)
          m_hoverObj = nullptr;
        break;
      }
      // A refresh that names no object drops the whole selection; otherwise only the entries that
      // are no longer live go.
      if (change->subCode == OBJCHG_REFRESH && !change->object) m_selection.clear();
      // Points a delete elsewhere took away must not stay selected, hovered
      // or grabbed.
      std::erase_if(m_selection, [](kdzObj_S* o) { return !IsLiveObj(o); });
      // Goes through SetHoverObj so that the flag for drawing on top is cleared together with the
      // pointer.
      if (m_hoverObj && !IsLiveObj(m_hoverObj)) SetHoverObj(nullptr, false);
      if (m_pSelVertex && !IsLiveObj(m_pSelVertex)) m_pSelVertex = nullptr;
      Invalidate();
      break;
    }
    default:
      break;
  }
}

// ---- painting --------------------------------------------------------------

void CMainAreaMapWnd::PaintView(QPainter& target, const QRect& update) {
  // With no check installed, the page counts as shown.
  if (m_pageShown && !m_pageShown()) return;
  if (m_bPaintSuppressed) return;
  Paint(target, update);
  // The flag stays set through skipped paints and paints without a picture, so a view changed
  // while the page was hidden still reaches the web map at the first real paint.
  if (m_bViewChanged && HasPicture()) {
    if (m_webMap) m_webMap->SyncZoom(Zoom().centreLongitude, Zoom().centreLatitude, Level(), false);
    m_bViewChanged = false;
  }
}

void CMainAreaMapWnd::DrawWithHandler(kdzObj_S* obj, QPainter& painter, QPoint offset,
                                      bool selected, bool primary) {
  // Calibration points are drawn here without a handler, and look the same whether selected or
  // not.
  if (obj && obj->uType == OBJ_CP) {
    DrawCalibPoint(painter, static_cast<kdzCP_S*>(obj));
    return;
  }
  if (auto h = CreateObjHdl(obj)) h->Draw(*this, painter, offset, selected, primary);
}

void CMainAreaMapWnd::DrawCalibPoint(QPainter& painter, const kdzCP_S* cp) {
  // On a picture without calibration the point sits on its picture pixel,
  // else on its position.
  QPoint at;
  if (IsUncalibratedPicture()) {
    int32_t x = 0, y = 0;
    GetCPPixel(cp, &x, &y);
    // Picture rows count downwards while latitude grows upwards, hence the minus: row 100 lies at
    // -100 * kPictureStep. DrawMapPicture uses the same plane with the picture's top left corner
    // at 0, 0, which keeps the point on its pixel at every zoom.
    at = GeoToPixel(GeoPt_S(x * kPictureStep, -y * kPictureStep, 0));
  } else {
    double v[3] = {0, 0, 0};
    GetCPPos(cp, v);
    at = GeoToPixel(GeoPt_S(v[0], v[1], 0));
  }
  // A red target: a ring and a cross through it.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(kCalibPointRed, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(at, 6, 6);
  painter.drawLine(at - QPoint(9, 0), at + QPoint(9, 0));
  painter.drawLine(at - QPoint(0, 9), at + QPoint(0, 9));
  painter.restore();
}

void CMainAreaMapWnd::LabelWithHandler(kdzObj_S* obj, QPainter& painter, QPoint offset, int font,
                                       QColor colour) {
  // The index must be 0 to 3, as it is not checked against m_fonts. The handler gets both the font
  // and its number.
  if (auto h = CreateObjHdl(obj)) h->DrawLabel(*this, painter, offset, m_fonts[font], font, colour);
}

// A highlighted object gets its label over it and ignores withLabel; otherwise the label goes
// first and the object covers it.
void CMainAreaMapWnd::DrawObj(QPainter& painter, kdzObj_S* obj, bool withLabel, bool highlighted) {
  if (highlighted) {
    DrawWithHandler(obj, painter, QPoint(), false, false);
    LabelWithHandler(obj, painter, QPoint(), 3, kLabelNavy);
    return;
  }
  if (withLabel) LabelWithHandler(obj, painter, QPoint(), 2, kLabelNavy);
  DrawWithHandler(obj, painter, QPoint(), false, false);
}

void CMainAreaMapWnd::DrawObjHighlighted(QPainter& painter, kdzObj_S* obj, QPoint offset) {
  DrawWithHandler(obj, painter, offset, false, false);
  LabelWithHandler(obj, painter, offset, 3, kLabelDarkRed);
}

void CMainAreaMapWnd::DrawMapLayers(QPainter& painter, const QRect&) {
  // A picture without calibration lies on a plane of its own, where the
  // world's layers have no place.
  if (!IsUncalibratedPicture()) {
    const GeoPt_S centre(Zoom().centreLongitude, Zoom().centreLatitude, 0);
    for (CMapDraw* layer : MapLayers()) {
      // The layers may be the process's shared ones, so each is given this view's size, centre and
      // level before every draw.
      layer->SetViewSize(MapArea().size(), centre, Level());
      layer->Draw(painter);
    }
  }
  // Comes after the layers, so the map's own picture covers them where they overlap.
  DrawMapPicture(painter);
}

const std::vector<CMapDraw*>& CMainAreaMapWnd::MapLayers() const {
  // An empty list that was set differs from no list: it draws no layers at all instead of falling
  // back to the process's.
  return m_layers ? *m_layers : GetMapLayers().layers;
}

void CMainAreaMapWnd::DrawMapPicture(QPainter& painter) {
  kdzMap_S* map = CurrentMap();
  if (!map || map->fMapGlobal == 1 || !HasPicture()) return;
  QRect target;
  if (IsUncalibratedPicture()) {
    const QPoint tl = GeoToPixel(GeoPt_S(0, 0, 0));
    const QPoint br = GeoToPixel(
        GeoPt_S(Picture().width() * kPictureStep, -Picture().height() * kPictureStep, 0));
    // QRect counts both corners as inside, so the far one is pulled in by a pixel: corners 0 and
    // 100 give a width of 100, not 101.
    target = QRect(tl, br - QPoint(1, 1));
  } else {
    const QPoint tl = GeoToPixel(GeoPt_S(map->fMapLULong, map->fMapLULati, 0));
    const QPoint br = GeoToPixel(GeoPt_S(map->fMapRBLong, map->fMapRBLati, 0));
    target = QRect(tl, br - QPoint(1, 1)).normalized();
  }
  // Also keeps the divisions below from meeting a zero width or height.
  if (target.isEmpty()) return;
  // Only the part of the picture that meets the painted area is scaled.
  const QRect shown = target.intersected(painter.clipBoundingRect().toAlignedRect());
  if (shown.isEmpty()) return;
  // Picture pixels per screen pixel. A picture 2000 wide on a target 500 wide starting at x = 100
  // gives 4, so a painted part starting at x = 150 reads from picture column 200.
  const double sx = double(Picture().width()) / target.width();
  const double sy = double(Picture().height()) / target.height();
  const QRectF source((shown.left() - target.left()) * sx, (shown.top() - target.top()) * sy,
                      shown.width() * sx, shown.height() * sy);
  painter.drawImage(QRectF(shown), Picture(), source);
}

void CMainAreaMapWnd::DrawObjects(QPainter& painter, const QRect& update) {
  // Emptied before the early return, so that no labels of an earlier paint stay listed when there
  // is no map.
  DrawnLabels().clear();
  if (!CurrentMap()) return;
  prjObjLib_S* prj = Project();
  kdzObj_S* first = GetFirstSelected();
  // An object can be hovered without being drawn on top: SetHoverObj with false keeps the pointer
  // but skips the hover pass.
  const bool hovering = m_bHoverDrawing && m_hoverObj;
  const AppViewOptions_S& opt = AppViewOptions_S::g_GetViewOptions();
  // Objects on top later are kept out of the passes below.
  auto onTop = [&](kdzObj_S* o) { return o == first || (hovering && o == m_hoverObj); };

  if (prj) {
    const GeoRegion_S region = PixelRectToRegion(update.normalized());
    // One byte for each object type, indexed by type minus one.
    uint8_t flags[19] = {};
    flags[OBJ_LINE - 1] = 1;
    ptrList_T<> tracks;
    prj->GetObjsInRegion(tracks, region, flags, Level());
    for (auto* n = tracks.head; n; n = n->next)
      if (!onTop(Obj(n->data)) && IsObjShown(Obj(n->data)))
        DrawWithHandler(Obj(n->data), painter, QPoint(), false, false);

    uint8_t pointFlags[19] = {};
    pointFlags[OBJ_POI - 1] = 1;
    if (opt.m_bShowCalibPoint) pointFlags[OBJ_CP - 1] = 1;
    ptrList_T<> points;
    if (!IsUncalibratedPicture()) {
      // A mark whose icon (or selection frame) reaches into the area is
      // drawn with its label, though its own pixel lies outside.
      const GeoRegion_S reach = PixelRectToRegion(
          update.normalized().adjusted(-kIconReach, -kIconReach, kIconReach, kIconReach));
      prj->GetObjsInRegion(points, reach, pointFlags, Level());
    } else {
      // Place marks of an uncalibrated picture map have no place in the
      // region (the picture's plane is not the world's): they are found by
      // their map, each once.
      ptrList_T<kdzPOI_C> all;
      prj->GetPOIsInRegion(all, GeoRegion_S());
      for (auto* n = all.head; n; n = n->next)
        if (GetObjMap(n->data) == CurrentMap()) points.AddTail(n->data);
      // Its calibration points likewise, by their map.
      ptrList_T<> cps;
      if (opt.m_bShowCalibPoint)
        kdzLib_C::QueryCPs(prj->lib, cps, nullptr, nullptr, ObjId(CurrentMap()));
      for (auto* n = cps.head; n; n = n->next) points.AddTail(n->data);
    }
    auto drawn = [&](kdzObj_S* o) {
      if (onTop(o) || !IsObjShown(o)) return false;
      // The type is tested first because the list also holds calibration points, which HasVPs must
      // not be given. Place marks with VP records are left out of both loops below.
      return o->uType != OBJ_POI || !HasVPs(o);
    };
    // Labels and icons take separate loops, so that no label of this pass covers a neighbouring
    // mark's icon.
    for (auto* n = points.head; n; n = n->next)
      if (drawn(Obj(n->data)) && Obj(n->data)->uType == OBJ_POI)
        LabelWithHandler(Obj(n->data), painter, QPoint(), 2, kLabelNavy);
    for (auto* n = points.head; n; n = n->next)
      if (drawn(Obj(n->data))) DrawWithHandler(Obj(n->data), painter, QPoint(), false, false);
  }

  // The selection on top: the others first, the first selected last.
  for (size_t i = 1; i < m_selection.size(); ++i)
    DrawWithHandler(m_selection[i], painter, QPoint(), true, false);
  // While a vertex is dragged, the selected track is skipped here; DrawHoverObj draws the line
  // editor's line.
  if (first && IsObjShown(first) && !(first->uType == OBJ_LINE && Mode() == kModeVertexDrag)) {
    // An object being dragged follows the mouse by the pan offset; its record is not changed here.
    const QPoint offset = m_bObjDragStarted ? PanOffset() : QPoint();
    DrawWithHandler(first, painter, offset, true, true);
    if (first->uType != OBJ_LINE && first->uType != OBJ_WP)
      LabelWithHandler(first, painter, offset, 3, kLabelNavy);
  }
  if (hovering && IsObjShown(m_hoverObj)) {
    // The first selected object is already drawn, so a track only gains its label and a track
    // point is drawn again unselected with one. Other types keep the navy label from above.
    if (m_hoverObj == first) {
      if (first->uType == OBJ_LINE) {
        LabelWithHandler(first, painter, QPoint(), 3, kLabelDarkRed);
      } else if (first->uType == OBJ_WP) {
        DrawWithHandler(first, painter, QPoint(), false, false);
        LabelWithHandler(first, painter, QPoint(), 3, kLabelDarkRed);
      }
    } else {
      DrawWithHandler(m_hoverObj, painter, QPoint(), false, false);
      LabelWithHandler(m_hoverObj, painter, QPoint(), 3, kLabelDarkRed);
    }
  }
}

void CMainAreaMapWnd::DrawHoverObj(QPainter& painter, const QRect&) {
  if (!CurrentMap()) return;
  if (!LineEdit().vertices.empty() && LineEdit().line)
    DrawWithHandler(LineEdit().line, painter, QPoint(), false, true);
  // The rubber line and the place mark it snaps to, on top of everything.
  if (m_bRubber && (Mode() == kModeDrawLine || Mode() == kModeVertexDrag)) {
    LineEdit().DrawFeedback(painter, m_rubberPoint);
    if (m_hoverObj && m_hoverObj->uType == OBJ_POI)
      DrawObjHighlighted(painter, m_hoverObj, QPoint());
  }
}
