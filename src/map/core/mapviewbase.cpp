#include "map/core/mapviewbase.h"

#include <QtGui/QPainter>
#include <cmath>
#include <cstdlib>

#include "imaging/ximage.h"
#include "settings/langstring.h"
#include "store/command/cmdsvc.h"
#include "store/model/kdzmodel.h"

namespace {

constexpr QRgb kBackground = qRgb(242, 239, 233);
constexpr QRgb kBlankMap = qRgb(204, 204, 204);
constexpr int kDragPixels = 5;
constexpr int kBandEdge = 31;
constexpr uint32_t kStrCantOpenImage = 2000;
constexpr uint32_t kStrOpenImageError = 2001;

QRect Normalised(QPoint a, QPoint b) {
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
               QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

}  // namespace

void LineEdit_S::Reset() {
  vertices.clear();
  current = -1;
  mode = 2;
  line = nullptr;
  dragged = nullptr;
}

WayPoint_S LineEdit_S::VertexOf(kdzWayPoint_C* point) const {
  WayPoint_S v;
  const QPoint px = owner->GeoToPixel(point->GetPos());
  v.column = px.x();
  v.row = px.y();
  v.point = point;
  if (kdzVP_S* vp = point->GetVP()) v.attached = GetVPPOI(vp);
  return v;
}

bool LineEdit_S::BeginEdit(int32_t editMode, kdzLine_C* editLine, kdzWayPoint_C* point) {
  Reset();
  mode = editMode;
  line = editLine;
  dragged = point;
  const int level = owner->Level();
  if (editMode == 0 && point) {
    if (kdzWayPoint_C* prev = point->GetPrev(level)) vertices.push_back(VertexOf(prev));
    vertices.push_back(VertexOf(point));
    current = int(vertices.size()) - 1;
    if (kdzWayPoint_C* next = point->GetNext(level)) vertices.push_back(VertexOf(next));
    return true;
  }
  if (!editLine) return false;
  ptrList_T<kdzWayPoint_C> points;
  editLine->GetWayPoints(points, level);
  if (!points.head) return false;
  for (auto* n = points.head; n; n = n->next) {
    if (n->data == point) current = int(vertices.size());
    vertices.push_back(VertexOf(n->data));
  }
  return true;
}

void LineEdit_S::AddVertex(QPoint pixel, kdzObj_S* obj) {
  // Only a place mark can be tied to a vertex; it lends its own pixel at
  // the current zoom, never the pixel stored at another zoom.
  kdzObj_S* poi = obj && obj->uType == OBJ_POI ? obj : nullptr;
  const QPoint at = poi ? owner->ObjPixel(poi) : pixel;
  if (!vertices.empty()) {
    const WayPoint_S& end = mode == 1 ? vertices.front() : vertices.back();
    if (end.column == at.x() && end.row == at.y()) return;
  }
  WayPoint_S v;
  v.column = at.x();
  v.row = at.y();
  v.attached = poi;
  if (mode == 1)
    vertices.insert(vertices.begin(), v);
  else
    vertices.push_back(v);
}

bool LineEdit_S::Commit(std::vector<kdzWayPoint_C*>* added) {
  if (!line || vertices.empty()) return false;
  prjObjLib_S* prj = GetObjPrjLib(line);
  if (!prj) return false;
  kdzMap_S* map = owner->CurrentMap();
  kdzWayPoint_C* previous = nullptr;
  for (WayPoint_S& v : vertices) {
    kdzPOI_C* poi = static_cast<kdzPOI_C*>(v.attached);
    if (poi && !IsLiveObj(poi)) poi = nullptr;
    if (!v.point) {
      // A place mark with a position gives the point its own position, so
      // the point lies on it whatever the zoom did since the click.
      GeoPt_S pos = owner->PixelToGeo(QPoint(v.column, v.row));
      if (poi && !owner->IsPictureMapObj(poi) && (poi->fRealLong != 0 || poi->fRealLati != 0))
        pos = poi->GetPos();
      v.point = previous ? kdzLine_C::InsertWayPoint(prj, line, v.column, v.row, pos, map, previous)
                         : kdzLine_C::InsertFirstWayPoint(prj, map, line, v.column, v.row, pos);
      if (v.point && added) added->push_back(v.point);
      if (v.point && poi)
        kdzLine_C::InsertVPAtPoint(line, v.point, prj, poi->fName, poi->GetType(), poi);
    } else if (poi) {
      if (!v.point->GetVP())
        kdzLine_C::InsertVPAtPoint(line, v.point, prj, poi->fName, poi->GetType(), poi);
    } else if (kdzVP_S* vp = v.point->GetVP()) {
      DeleteVP(vp);
    }
    if (v.point) previous = v.point;
  }
  return true;
}

QPoint LineEdit_S::PointPixel(const WayPoint_S& v) const {
  return v.point ? owner->GeoToPixel(v.point->GetPos()) : QPoint(v.column, v.row);
}

void LineEdit_S::DrawFeedback(QPainter& painter, QPoint cursor) const {
  if (vertices.empty()) return;
  QColor colour(0, 0, 255);
  if (line)
    if (kdzVStyle_S* style = GetObjStyle(line))
      colour = QColor(style->fVSFColor & 0xff, (style->fVSFColor >> 8) & 0xff,
                      (style->fVSFColor >> 16) & 0xff);
  painter.save();
  painter.setPen(QPen(QBrush(colour), 3, Qt::DotLine));
  if (mode == 1) {
    painter.drawLine(PointPixel(vertices.front()), cursor);
  } else if (mode == 2) {
    painter.drawLine(PointPixel(vertices.back()), cursor);
  } else if (current >= 0 && current < int(vertices.size())) {
    if (current > 0) painter.drawLine(PointPixel(vertices[size_t(current - 1)]), cursor);
    if (current + 1 < int(vertices.size()))
      painter.drawLine(cursor, PointPixel(vertices[size_t(current + 1)]));
    if (line) DrawVertexHandle(cursor, painter, true, false);
  }
  painter.restore();
}

void DrawVertexHandle(QPoint p, QPainter& painter, bool first, bool second) {
  const QColor fill = first ? QColor(128, 0, 0) : second ? QColor(189, 222, 252) : Qt::white;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The six pixels from x - 3 to x + 2: the frame on the outer ones.
  painter.fillRect(QRect(p.x() - 3, p.y() - 3, 6, 6), Qt::black);
  painter.fillRect(QRect(p.x() - 2, p.y() - 2, 4, 4), fill);
  painter.restore();
}

QImage MakeBandFramePicture() {
  const int side = 2 * kBandEdge + 1;
  QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  // A soft shadow band and a dashed line along the band's own edge.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 128, 40));
  p.drawRect(
      QRect(kBandEdge - 4, kBandEdge - 4, side - 2 * (kBandEdge - 4), side - 2 * (kBandEdge - 4)));
  p.setBrush(Qt::NoBrush);
  QPen pen(QColor(0, 0, 128), 1, Qt::DashLine);
  p.setPen(pen);
  p.drawRect(QRect(kBandEdge, kBandEdge, side - 2 * kBandEdge - 1, side - 2 * kBandEdge - 1));
  p.end();
  return img;
}

void DrawNinePartFrame(QPainter& painter, const QImage& picture, const QRect& target, int edge) {
  const int sw = picture.width(), sh = picture.height();
  const int tw = target.width(), th = target.height();
  if (sw < 2 * edge + 1 || sh < 2 * edge + 1 || tw < 2 * edge || th < 2 * edge) return;
  const int sx[4] = {0, edge, sw - edge, sw};
  const int sy[4] = {0, edge, sh - edge, sh};
  const int tx[4] = {target.left(), target.left() + edge, target.left() + tw - edge,
                     target.left() + tw};
  const int ty[4] = {target.top(), target.top() + edge, target.top() + th - edge,
                     target.top() + th};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const QRect dst(tx[c], ty[r], tx[c + 1] - tx[c], ty[r + 1] - ty[r]);
      if (dst.isEmpty()) continue;
      painter.drawImage(dst, picture, QRect(sx[c], sy[r], sx[c + 1] - sx[c], sy[r + 1] - sy[r]));
    }
}

// ---- the view --------------------------------------------------------------

AreaMapWnd_V::AreaMapWnd_V() : m_zoom(&GetSharedMapZoom()), m_lineEdit(this) {
  m_bandFrame = MakeBandFramePicture();
  // The base's own reset: the main view's is not reachable from here yet.
  AreaMapWnd_V::ResetView();
}

AreaMapWnd_V::~AreaMapWnd_V() = default;

bool& AreaMapWnd_V::PictureErrorShown() {
  static bool shown = false;
  return shown;
}

void AreaMapWnd_V::Invalidate() {
  if (m_host) m_host->Invalidate();
}

void AreaMapWnd_V::ResetView() {
  m_currentMap = nullptr;
  m_lineEdit.Reset();
  m_picture = QImage();
  m_panOffset = QPoint();
  m_bZoomChanged = m_bAreaZoom = m_bAreaSelect = m_bAddPoint = m_bDrawLine = false;
  m_bObjDragStarted = m_bVertexDrag = m_bDragPan = m_bFeedbackDrawn = m_bZoomByDoc = false;
  m_mode = kModeIdle;
  m_pSelVertex = nullptr;
  m_mapArea = QRect();
  m_bSmoothStretch = true;
}

void AreaMapWnd_V::ZoomInStep() {
  m_bZoomByDoc = true;
  ZoomIn();
  m_bZoomByDoc = false;
}

void AreaMapWnd_V::InvalidateMap(QPoint) {
  Invalidate();
}

bool AreaMapWnd_V::AddPointAt(const QPoint*) {
  return false;
}

bool AreaMapWnd_V::GetCursorPos(QPoint* p) const {
  if (!m_hasCursor) return false;
  if (p) *p = m_cursor;
  return true;
}

// ---- events ----------------------------------------------------------------

void AreaMapWnd_V::OnCreate() {
  SetupInnerToolbar();
  CreateMapButtons();
}

void AreaMapWnd_V::OnSize(QSize client) {
  m_clientSize = client;
  UpdateViewSize();
  Invalidate();
}

void AreaMapWnd_V::UpdateViewSize(const QRect* rect) {
  QRect r = ClientRect();
  if ((r.width() <= 0 || r.height() <= 0) && rect) r = *rect;
  r.setTop(r.top() + m_toolbarHeight);
  m_mapArea = r;
  MapZoom_S& z = *m_zoom;
  z.SetView(m_mapArea.width(), m_mapArea.height(), z.centreLongitude, z.centreLatitude, z.level);
  m_bViewChanged = true;
}

bool AreaMapWnd_V::OnKeyDown(MapKey key) {
  // The window's outer size: the client area, as the view has no border.
  const QSize outer = m_clientSize;
  QPoint offset;
  switch (key) {
    case MapKey::kLeft:
      offset.setX(-(outer.width() / 10));
      break;
    case MapKey::kRight:
      offset.setX(outer.width() / 10);
      break;
    case MapKey::kUp:
      offset.setY(-(outer.height() / 10));
      break;
    case MapKey::kDown:
      offset.setY(outer.height() / 10);
      break;
    case MapKey::kDelete:
      OnDeleteKey();
      return true;
    case MapKey::kEnter:
      return !OnEnterKey();
    case MapKey::kEscape:
      return !OnEscapeKey();
    case MapKey::kOther:
      return true;
  }
  if (!offset.isNull()) PanBy(offset);
  return true;
}

void AreaMapWnd_V::PanBy(QPoint offset) {
  HidePopups();
  m_panOffset = offset;
  BeforeKeyPan(&m_panOffset, true);
  if (!m_panOffset.isNull()) Pan();
  Invalidate();
}

void AreaMapWnd_V::OnLButtonDown(QPoint point, MapKeys_S) {
  m_panOffset = QPoint();
  m_downPoint = point;
  if (m_bAreaZoom) {
    m_mode = kModeAreaZoom;
  } else if (m_bAreaSelect) {
    m_mode = kModeAreaSelect;
  } else {
    HidePopups();
    m_mode = kModePress;
    m_bDragPan = false;
  }
  m_lastPoint = point;
  m_capture = true;
}

void AreaMapWnd_V::OnMouseMove(QPoint point) {
  m_cursor = point;
  m_hasCursor = true;
  OnMapMouseMove(point.x(), point.y());
  if (m_mode == kModeDrawLine || m_mode == kModeVertexDrag) DrawEditFeedback(point.x(), point.y());
  if (!m_capture) return;
  if (m_bAreaZoom || m_bAreaSelect) {
    m_bandRect = Normalised(m_downPoint, point);
    Invalidate();
  } else if (m_mode == kModeObjPress) {
    InvalidateMap(m_lastPoint);
    if (m_bObjDragStarted) HidePopups();
    m_panOffset = point - m_downPoint;
    if ((std::abs(m_panOffset.x()) >= kDragPixels || std::abs(m_panOffset.y()) >= kDragPixels) &&
        !m_bObjDragStarted) {
      m_bObjDragStarted = true;
      InvalidateMap(point);
    }
  } else if (m_mode == kModePress) {
    m_panOffset = m_lastPoint - point;
    const QPoint moved = point - m_downPoint;
    if (std::abs(moved.x()) >= kDragPixels || std::abs(moved.y()) >= kDragPixels) {
      m_bDragPan = true;
      Pan();
      Invalidate();
    }
  }
  m_lastPoint = point;
}

void AreaMapWnd_V::OnLButtonUp(QPoint point, MapKeys_S keys) {
  if (!m_capture) return;
  m_capture = false;
  m_mode = kModeIdle;
  if (m_bAreaZoom) {
    m_bandRect = QRect();
    ZoomToRect(Normalised(m_downPoint, point));
    m_bAreaZoom = false;
    if (m_bAddPoint) m_mode = kModeAddPoint;
    if (m_bDrawLine) m_mode = kModeDrawLine;
    UpdateZoomButtons();
  } else if (m_bAreaSelect) {
    m_bandRect = QRect();
    SelectInRect(Normalised(m_downPoint, point));
    m_bAreaSelect = false;
  } else if (m_bObjDragStarted) {
    m_panOffset = point - m_downPoint;
    m_bObjDragStarted = false;
    MoveSelectedObjTo(point);
  } else if (m_bDragPan) {
    m_bDragPan = false;
    m_panOffset = m_lastPoint - point;
    Pan();
    Invalidate();
    m_lastPoint = point;
    if (m_bAddPoint) m_mode = kModeAddPoint;
    if (m_bDrawLine) m_mode = kModeDrawLine;
  } else if (m_bAddPoint) {
    AddPointAt(&point);
    m_bAddPoint = false;
  } else if (m_bVertexDrag) {
    m_panOffset = point - m_downPoint;
    if (std::abs(m_panOffset.x()) >= kDragPixels || std::abs(m_panOffset.y()) >= kDragPixels)
      EndVertexDrag(&point);
    m_bVertexDrag = false;
    m_lineEdit.Reset();
  } else if (m_bDrawLine) {
    m_mode = kModeDrawLine;
    m_lineEdit.AddVertex(point, HitTestObj(point.x(), point.y()));
    Invalidate();
  } else {
    SelectAtPoint(point, keys, 1, 0);
  }
}

void AreaMapWnd_V::OnLButtonDblClk(QPoint point) {
  if (m_bDrawLine) {
    m_lineEdit.AddVertex(point, HitTestObj(point.x(), point.y()));
    if (m_lineEdit.line)
      EndVertexDrag(nullptr);
    else
      AddPointAt(nullptr);
    m_bDrawLine = false;
    m_lineEdit.Reset();
    OnLineEditEnded();
    return;
  }
  const GeoPt_S pos = PixelToGeo(point);
  m_zoom->SetCentre(pos.x, pos.y);
  ZoomIn();
}

void AreaMapWnd_V::OnRButtonDblClk(QPoint point) {
  const GeoPt_S pos = PixelToGeo(point);
  m_zoom->SetCentre(pos.x, pos.y);
  ZoomOut();
}

// ---- pictures --------------------------------------------------------------

bool AreaMapWnd_V::LoadMapImage(const QString& path) {
  if (m_host) m_host->SetWaitCursor(true);
  m_picture = QImage();
  CxImage image;
  const bool loaded = !path.isEmpty() && image.Load(std::filesystem::path(path.toStdU16String()));
  if (m_host) m_host->SetWaitCursor(false);
  if (loaded && !image.Image().isNull()) {
    m_picture = image.Image();
    PictureErrorShown() = false;
    m_bViewChanged = true;
    m_panOffset = QPoint();
    if (m_currentMap) SetMapSize(m_currentMap, m_picture.width(), m_picture.height());
    OnViewChanged();
    return true;
  }
  if (!PictureErrorShown()) {
    PictureErrorShown() = true;
    QString format, caption;
    LoadResString(kStrCantOpenImage, format);
    LoadResString(kStrOpenImageError, caption);
    // The shell's box carries the program's name; the caption heads the text.
    QString text = format;
    text.replace(QStringLiteral("%s"), path);
    cmdMessageBox(caption + QStringLiteral("\n\n") + text, kMbOK | kMbIconWarning);
  }
  return false;
}

void AreaMapWnd_V::CreateBlankMapImage() {
  int32_t w = 0, h = 0;
  if (m_currentMap) GetMapSize(m_currentMap, &w, &h);
  m_picture = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
  m_picture.fill(kBlankMap);
  m_panOffset = QPoint();
  if (m_currentMap && IsLiveObj(m_currentMap) &&
      (w != m_picture.width() || h != m_picture.height()))
    SetMapSize(m_currentMap, m_picture.width(), m_picture.height());
  OnViewChanged();
}

bool AreaMapWnd_V::ShowBlankMap() {
  if (!m_currentMap) return false;
  int32_t w = 0, h = 0;
  if (IsLiveObj(m_currentMap) && GetMapSize(m_currentMap, &w, &h) && (w != 1000 || h != 1000))
    SetMapSize(m_currentMap, 1000, 1000);
  GeoRegion_S region;
  GetMapRegion(m_currentMap, region);
  if (!region.HasArea()) return false;
  m_zoom->SetView(m_mapArea.width(), m_mapArea.height(), (region.min.x + region.max.x) / 2,
                  (region.min.y + region.max.y) / 2,
                  MapZoom_S::FitLevel(m_mapArea.width(), m_mapArea.height(), region.min.x,
                                      region.max.x, region.min.y, region.max.y));
  if (HasPicture()) CreateBlankMapImage();
  return true;
}

// ---- zoom and pan ----------------------------------------------------------

void AreaMapWnd_V::ZoomIn() {
  if (m_zoom->level >= kMapZoomLevels - 1) return;
  HidePopups();
  MapZoom_S& z = *m_zoom;
  z.SetView(m_mapArea.width(), m_mapArea.height(), z.centreLongitude, z.centreLatitude,
            z.level + 1);
  m_bZoomChanged = m_bViewChanged = true;
  Invalidate();
  OnViewChanged();
}

void AreaMapWnd_V::ZoomOut() {
  if (m_zoom->level <= 0) return;
  HidePopups();
  BeforeZoomOut();
  MapZoom_S& z = *m_zoom;
  z.SetView(m_mapArea.width(), m_mapArea.height(), z.centreLongitude, z.centreLatitude,
            z.level - 1);
  m_bZoomChanged = m_bViewChanged = true;
  Invalidate();
  OnViewChanged();
}

void AreaMapWnd_V::ZoomToFit() {
  HidePopups();
  GeoRegion_S region;
  if (!GetShownBox(region)) return;
  m_zoom->SetView(m_mapArea.width(), m_mapArea.height(), (region.min.x + region.max.x) / 2,
                  (region.min.y + region.max.y) / 2,
                  MapZoom_S::FitLevel(m_mapArea.width(), m_mapArea.height(), region.min.x,
                                      region.max.x, region.min.y, region.max.y));
  m_bZoomChanged = m_bViewChanged = true;
  Invalidate();
}

void AreaMapWnd_V::ZoomToRect(const QRect& rect) {
  // The rectangle's far edges as given (left, top, right, bottom).
  const int left = rect.left(), top = rect.top();
  const int right = rect.right(), bottom = rect.bottom();
  const GeoPt_S centre = PixelToGeo(QPoint((left + right) / 2, (top + bottom) / 2));
  const GeoPt_S lt = PixelToGeo(QPoint(left, top));
  const GeoPt_S rb = PixelToGeo(QPoint(right, bottom));
  const int level =
      MapZoom_S::FitLevel(m_mapArea.width(), m_mapArea.height(), lt.x, rb.x, rb.y, lt.y);
  m_zoom->SetView(m_mapArea.width(), m_mapArea.height(), centre.x, centre.y, level);
  m_bZoomChanged = m_bViewChanged = true;
  Invalidate();
  OnViewChanged();
}

void AreaMapWnd_V::Pan() {
  if (m_currentMap && !m_panOffset.isNull()) {
    MapZoom_S& z = *m_zoom;
    const double lonStep = z.longitudeSteps[z.level];
    const double latStep = z.latitudeSteps[z.level];
    const double column =
        std::trunc((z.centreLongitude - z.leftLongitude) / lonStep) + m_panOffset.x();
    const double row = std::trunc((z.topLatitude - z.centreLatitude) / latStep) + m_panOffset.y();
    z.SetView(m_mapArea.width(), m_mapArea.height(), z.leftLongitude + column * lonStep,
              z.topLatitude - row * latStep, z.level);
  }
  m_bViewChanged = true;
}

GeoPt_S AreaMapWnd_V::PixelToGeo(QPoint pixel) const {
  double lon = 0, lat = 0;
  m_zoom->PixelToGeo(pixel.x(), pixel.y(), &lon, &lat);
  return GeoPt_S(lon, lat, 0);
}

QPoint AreaMapWnd_V::GeoToPixel(const GeoPt_S& pos) const {
  int32_t x = 0, y = 0;
  m_zoom->GeoToPixel(pos.x, pos.y, &x, &y);
  return QPoint(x, y);
}

GeoRegion_S AreaMapWnd_V::PixelRectToRegion(const QRect& rect) const {
  const int r = rect.left() + rect.width(), b = rect.top() + rect.height();
  return GeoRegion_S::FromPoints(PixelToGeo(rect.topLeft()), PixelToGeo(QPoint(r, rect.top())),
                                 PixelToGeo(QPoint(r, b)), PixelToGeo(QPoint(rect.left(), b)));
}

bool AreaMapWnd_V::IsUncalibratedPicture() const {
  return m_currentMap && m_currentMap->fMapGlobal != 1 && m_currentMap->fBeCal != 1;
}

bool AreaMapWnd_V::IsPictureMapObj(const kdzObj_S* obj) const {
  if (!obj || !IsUncalibratedPicture()) return false;
  if (obj->uType != OBJ_POI && obj->uType != OBJ_WP) return false;
  return GetObjMap(obj) == m_currentMap;
}

QPoint AreaMapWnd_V::ObjPixel(const kdzObj_S* obj) const {
  if (IsPictureMapObj(obj)) {
    int32_t xy[2] = {0, 0};
    GetObjPosXY(obj, xy);
    return GeoToPixel(GeoPt_S(xy[0] * kPictureStep, -xy[1] * kPictureStep, 0));
  }
  if (obj && obj->uType == OBJ_WP) {
    // Track points are the bulk of every paint: read them directly.
    const auto* wp = static_cast<const kdzWayPoint_S*>(obj);
    return GeoToPixel(GeoPt_S(wp->fLongitude, wp->fLatitude, 0));
  }
  double v[3] = {0, 0, 0};
  GetObjPos(obj, v);
  return GeoToPixel(GeoPt_S(v[0], v[1], v[2]));
}

bool AreaMapWnd_V::GetShownBox(GeoRegion_S& region) const {
  if (!m_currentMap) return false;
  if (IsUncalibratedPicture()) {
    int32_t w = m_picture.width(), h = m_picture.height();
    if (m_picture.isNull()) GetMapSize(m_currentMap, &w, &h);
    if (w <= 0 || h <= 0) return false;
    region.SetBox(0, 0, w * kPictureStep, -h * kPictureStep);
    return true;
  }
  GetMapRegion(m_currentMap, region);
  return region.HasArea();
}

// ---- painting --------------------------------------------------------------

void AreaMapWnd_V::Paint(QPainter& target, const QRect& update) {
  QRect r = update.isEmpty() ? ClientRect().adjusted(0, m_toolbarHeight, 0, 0) : update;
  if (!HasPicture() || r.isEmpty()) {
    m_bFeedbackDrawn = false;
    return;
  }
  // One off-screen picture kept between paints of the same size.
  if (m_offscreen.size() != r.size())
    m_offscreen = QImage(r.size(), QImage::Format_ARGB32_Premultiplied);
  QImage& off = m_offscreen;
  off.fill(kBackground);
  {
    QPainter p(&off);
    p.translate(-r.topLeft());
    p.setClipRect(r);
    if (m_bSmoothStretch) p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    DrawMapLayers(p, r);
    DrawObjects(p, r);
    DrawHoverObj(p, r);
  }
  target.drawImage(r.topLeft(), off);
  if ((m_bAreaZoom || m_bAreaSelect) && !m_bandRect.isEmpty())
    DrawNinePartFrame(target, m_bandFrame, BandFrameRect(), kBandEdge);
  m_bFeedbackDrawn = false;
}
