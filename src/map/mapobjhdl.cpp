#include "map/mapobjhdl.h"

#include <QtCore/QtMath>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "map/core/iconimagelist.h"
#include "map/core/mapviewbase.h"
#include "map/core/objinfopage.h"
#include "map/objpopupinfownd.h"
#include "settings/distunit.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/prjfolder.h"

namespace {

constexpr uint32_t kStrAltitude = 243;
constexpr uint32_t kStrElapsed = 290;
constexpr uint32_t kStrSpeed = 291;
constexpr int kLineStep = kLabelLineStep;

IconImageList_C* g_iconList = nullptr;

QString Name(const kdzObj_S* obj) {
  const auto* named = static_cast<const kdzNamed_S*>(obj);
  return named && named->fName ? QString::fromStdU16String(named->fName) : QString();
}

// The store keeps point levels 0 to 17; finer map levels show every point.
int StoreLevel(const AreaMapWnd_V& view) {
  return view.Level();
}

}  // namespace

// ---- shared drawing --------------------------------------------------------

namespace {

// How far box moves to lie inside area: left and up as far as needed, never
// past area's left or top edge.
QPoint MovedInside(const QRect& box, const QRect& area) {
  int dx = 0, dy = 0;
  if (box.right() > area.right()) dx = area.right() - box.right();
  if (box.left() + dx < area.left()) dx = area.left() - box.left();
  if (box.bottom() > area.bottom()) dy = area.bottom() - box.bottom();
  if (box.top() + dy < area.top()) dy = area.top() - box.top();
  return QPoint(dx, dy);
}

// Draws the lines of a label block from at, one under the other, and notes
// its box among the view's drawn labels.
void DrawLabelBlock(AreaMapWnd_V& view, QPainter& painter, const std::vector<QString>& lines,
                    const QFont& font, QPoint at, int sizeIndex, QColor colour, const QRect& box) {
  for (size_t i = 0; i < lines.size(); ++i)
    DrawHaloText(painter, lines[i], font, at + QPoint(0, int(i) * kLineStep), sizeIndex, colour);
  view.DrawnLabels().push_back(box);
}

// One line as it is drawn in font: its advance and its line height, fallback
// fonts (Japanese, Chinese) included, which are often taller than the
// font's own.
QSize DrawnLineSize(const QString& text, const QFont& font) {
  const QFontMetrics fm(font);
  QTextLayout layout(text, font);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return QSize(0, fm.height());
  return QSize(std::max(fm.horizontalAdvance(text), qCeil(line.naturalTextWidth())),
               std::max(fm.height(), qCeil(line.height())));
}

}  // namespace

void DrawHaloText(QPainter& painter, const QString& text, const QFont& font, QPoint point,
                  int sizeIndex, QColor colour) {
  painter.save();
  painter.setFont(font);
  const QRect r(point + QPoint(sizeIndex, sizeIndex), DrawnLineSize(text, font));
  constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
  static const QPoint kRing[8] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                  {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
  painter.setPen(Qt::white);
  for (const QPoint& d : kRing) painter.drawText(r.translated(d), flags, text);
  painter.setPen(colour);
  painter.drawText(r, flags, text);
  painter.restore();
}

QRect LabelBlockBox(const std::vector<QString>& lines, const QFont& font, QPoint point,
                    int sizeIndex) {
  QRect box;
  QPoint at = point;
  for (const QString& line : lines) {
    // The halo reaches a pixel round the text.
    box |=
        QRect(at + QPoint(sizeIndex, sizeIndex), DrawnLineSize(line, font)).adjusted(-1, -1, 1, 1);
    at.ry() += kLineStep;
  }
  return box;
}

QPoint KeepLabelBlockInside(const std::vector<QString>& lines, const QFont& font, QPoint point,
                            int sizeIndex, const QRect& area, QRect* box) {
  const QRect from = LabelBlockBox(lines, font, point, sizeIndex);
  if (box) *box = from;
  if (from.isEmpty() || area.isEmpty()) return point;
  const QPoint d = MovedInside(from, area);
  if (box) *box = from.translated(d);
  return point + d;
}

QPoint PlaceLabelBlockClear(const std::vector<QString>& lines, const QFont& font, QPoint point,
                            int sizeIndex, const QRect& area, const std::vector<QRect>& taken,
                            QRect* placed) {
  QRect box;
  const QPoint kept = KeepLabelBlockInside(lines, font, point, sizeIndex, area, &box);
  if (placed) *placed = box;
  const auto clear = [&](const QRect& b) {
    return std::none_of(taken.begin(), taken.end(),
                        [&](const QRect& t) { return t.intersects(b); });
  };
  if (box.isEmpty() || clear(box)) return kept;
  // Beside each label: below, above, right and left of it, kept inside.
  std::optional<QPoint> best;
  for (const QRect& t : taken) {
    const QPoint beside[] = {{0, t.bottom() + 1 - box.top()},
                             {0, t.top() - 1 - box.bottom()},
                             {t.right() + 1 - box.left(), 0},
                             {t.left() - 1 - box.right(), 0}};
    for (QPoint d : beside) {
      const QRect moved = box.translated(d);
      d += MovedInside(moved, area);
      if (!clear(box.translated(d))) continue;
      if (!best || d.manhattanLength() < (*best - kept).manhattanLength()) best = kept + d;
    }
  }
  if (!best) return kept;
  if (placed) *placed = box.translated(*best - kept);
  return *best;
}

bool MarkLabelShown(const AreaMapWnd_V& view, const QRect& icon) {
  return icon.intersects(view.MapArea());
}

QRect PlaceMarkIconBox(QPoint p) {
  const int s = g_iconList ? g_iconList->ImageHeight() : 16;
  const int w = g_iconList ? g_iconList->ImageWidth() : 16;
  return QRect(p.x() - s / 2 + 1, p.y() - s / 2, w, s);
}

QRect VertexHandleBox(QPoint p) {
  return QRect(p.x() - 3, p.y() - 3, 6, 6);
}

std::vector<QString> FitLabelLines(const std::vector<QString>& lines, const QFont& font,
                                   int sizeIndex, int width) {
  // Room for the text: the size index it is moved by, the halo on both
  // sides and a pixel for rounding.
  const int room = width - sizeIndex - 3;
  if (room <= 0) return lines;
  std::vector<QString> out;
  for (const QString& line : lines) {
    if (DrawnLineSize(line, font).width() <= room) {
      out.push_back(line);
      continue;
    }
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
      l.setLineWidth(room);
      const QString part = line.mid(l.textStart(), l.textLength()).trimmed();
      if (!part.isEmpty()) out.push_back(part);
    }
    layout.endLayout();
  }
  return out;
}

QColor ColorFromRef(int32_t colorRef) {
  const uint32_t c = uint32_t(colorRef);
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

Qt::PenStyle PenStyleFromGdi(int style) {
  switch (style) {
    case 1:
      return Qt::DashLine;
    case 2:
      return Qt::DotLine;
    case 3:
      return Qt::DashDotLine;
    case 4:
      return Qt::DashDotDotLine;
    case 5:
      return Qt::NoPen;
    default:
      return Qt::SolidLine;
  }
}

double SegmentDistance(QPoint a, QPoint b, QPoint p) {
  const int64_t abx = int64_t(a.x()) - b.x(), aby = int64_t(a.y()) - b.y();
  const int64_t len2 = abx * abx + aby * aby;
  if (len2 == 0) return -1.0;
  const int64_t dot = (int64_t(p.y()) - b.y()) * aby + (int64_t(p.x()) - b.x()) * abx;
  const double t = double(dot) / double(len2);
  auto dist = [](double dx, double dy) { return std::sqrt(dx * dx + dy * dy); };
  if (t < 0 || t > 1) {
    return std::min(dist(double(p.x()) - b.x(), double(p.y()) - b.y()),
                    dist(double(p.x()) - a.x(), double(p.y()) - a.y()));
  }
  const double fx = double(b.x()) + std::trunc(t * double(abx));
  const double fy = double(b.y()) + std::trunc(t * double(aby));
  return dist(fx - p.x(), fy - p.y());
}

void SetMapIconImageList(IconImageList_C* list) {
  g_iconList = list;
}

IconImageList_C* GetMapIconImageList() {
  return g_iconList;
}

double PointHitTest(QPoint objPixel, const QRect& rect, QPoint pixel) {
  const QRect n = rect.normalized();
  if (objPixel.x() < n.left() || objPixel.y() < n.top() || objPixel.x() >= n.left() + n.width() ||
      objPixel.y() >= n.top() + n.height())
    return -1.0;
  const double dx = objPixel.x() - pixel.x(), dy = objPixel.y() - pixel.y();
  return std::sqrt(dx * dx + dy * dy);
}

std::unique_ptr<kdzObjHdl_V> CreateObjHdl(kdzObj_S* obj) {
  if (!obj) return nullptr;
  switch (obj->uType) {
    case OBJ_POI:
      return std::make_unique<kdzPOIHdl_C>(obj);
    case OBJ_WP:
      return std::make_unique<kdzWayPointHdl_C>(obj);
    case OBJ_LINE:
      return std::make_unique<kdzLineHdl_C>(obj);
    default:
      return nullptr;
  }
}

// ---- track points ----------------------------------------------------------

kdzWayPoint_C* kdzWayPointHdl_C::Point() const {
  return static_cast<kdzWayPoint_C*>(m_obj);
}

QString kdzWayPointHdl_C::GetName() const {
  kdzLine_C* line = Point()->GetLine();
  return line ? Name(line) : QString();
}

kdzMap_S* kdzWayPointHdl_C::GetMap() const {
  kdzLine_C* line = Point()->GetLine();
  return line ? line->GetMap() : nullptr;
}

bool kdzWayPointHdl_C::Draw(AreaMapWnd_V& view, QPainter& painter, QPoint, bool first,
                            bool second) {
  const QPoint p = view.ObjPixel(m_obj);
  if (first)
    DrawVertexHandle(p, painter, false, true);
  else
    DrawVertexHandle(p, painter, second, false);
  return true;
}

double kdzWayPointHdl_C::HitTest(AreaMapWnd_V& view, const QRect& rect, QPoint pixel) {
  return PointHitTest(view.ObjPixel(m_obj), rect, pixel);
}

QPoint InfoBlockOrigin(QPoint p, const QRect& client) {
  int x = p.x() - 15, y = p.y() + 15;
  // The client's right and bottom as edges, not as last pixels.
  if (x > client.left() + client.width() - 300) x = p.x() - 215;
  if (y > client.top() + client.height() - 120) y = p.y() - 105;
  return QPoint(x, y);
}

std::vector<QString> WayPointInfoLines(const kdzWayPoint_C* point, int unit) {
  std::vector<QString> lines;
  kdzLine_C* line = point->GetLine();
  lines.push_back(line ? Name(line) : QString());
  uint32_t t1 = 0, t2 = 0;
  double speed = 0;
  if (!point->GetLog(&t1, &t2, &speed)) return lines;
  const uint64_t time = uint64_t(t1) << 32 | t2;
  lines.push_back(FormatDispTime(time, DispTime::kDate) + u' ' +
                  FormatDispTime(time, DispTime::kTime));
  uint32_t s1 = 0, s2 = 0;
  if (line && line->GetTimes(&s1, &s2)) {
    const int64_t elapsed = int64_t(time - (uint64_t(s1) << 32 | s2));
    lines.push_back(Lang(kStrElapsed) + u' ' + QString::fromStdU16String(FormatDuration(elapsed)));
  }
  lines.push_back(Lang(kStrSpeed) + u' ' + QString::number(int64_t(ConvertSpeed(unit, speed))) +
                  u' ' + SpeedUnitText(unit));
  lines.push_back(Lang(kStrAltitude) + u' ' +
                  QString::number(int64_t(ConvertPointAltitude(unit, point->fAltitude))) + u' ' +
                  PointAltitudeUnitText(unit));
  return lines;
}

bool kdzWayPointHdl_C::DrawLabel(AreaMapWnd_V& view, QPainter& painter, QPoint, const QFont& font,
                                 int sizeIndex, QColor colour) {
  const QPoint p = view.ObjPixel(m_obj);
  if (!MarkLabelShown(view, VertexHandleBox(p))) return false;
  const int unit = GetDistanceUnit();
  if (unit == 1) DistUnit_S::g_GetDistUnit().unit = 1;
  const std::vector<QString> info = WayPointInfoLines(Point(), unit);
  const std::vector<QString> lines = FitLabelLines(info, font, sizeIndex, view.MapArea().width());
  // Clear of the labels drawn before it: a place mark's at a track point.
  QRect box;
  QPoint at = PlaceLabelBlockClear(lines, font, InfoBlockOrigin(p, view.ClientRect()), sizeIndex,
                                   view.MapArea(), view.DrawnLabels(), &box);
  view.DrawnLabels().push_back(box);
  DrawHaloText(painter, lines[0], font, at, sizeIndex, colour);
  // A point without a log shows its track's name only, without its handle.
  if (info.size() > 1) DrawVertexHandle(p, painter, true, false);
  for (size_t i = 1; i < lines.size(); ++i) {
    at.ry() += kLineStep;
    DrawHaloText(painter, lines[i], font, at, sizeIndex, colour);
  }
  return true;
}

// ---- place marks -----------------------------------------------------------

kdzPOI_C* kdzPOIHdl_C::POI() const {
  return static_cast<kdzPOI_C*>(m_obj);
}

QString kdzPOIHdl_C::GetName() const {
  return Name(m_obj);
}

kdzMap_S* kdzPOIHdl_C::GetMap() const {
  return GetObjMap(m_obj);
}

const QImage& kdzPOIHdl_C::FrameIcon() {
  static const QImage icon = [] {
    QImage img(24, 24, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QPen(QColor(0, 0, 128), 2));
    p.drawRect(QRect(1, 1, 22, 22));
    p.setPen(QPen(QColor(255, 255, 255), 1));
    p.drawRect(QRect(3, 3, 17, 17));
    return img;
  }();
  return icon;
}

QString kdzPOIHdl_C::GetIconName() const {
  if (m_obj->uLib == 0 || m_obj->uLib == 255) return QString();
  kdzVStyle_S* style = GetObjStyleIn(m_obj, GetObjPrjLib(m_obj));
  return style && style->fVSIconName ? QString::fromStdU16String(style->fVSIconName) : QString();
}

bool kdzPOIHdl_C::DrawLabel(AreaMapWnd_V& view, QPainter& painter, QPoint offset, const QFont& font,
                            int sizeIndex, QColor colour) {
  const int s = g_iconList ? g_iconList->ImageHeight() : 16;
  const QPoint p = view.ObjPixel(m_obj) + offset;
  if (!MarkLabelShown(view, PlaceMarkIconBox(p))) return false;
  // A place mark near the edge keeps its whole label in the view.
  const std::vector<QString> lines =
      FitLabelLines({GetName()}, font, sizeIndex, view.MapArea().width());
  QRect box;
  const QPoint at = KeepLabelBlockInside(lines, font, QPoint(p.x() - s / 2, p.y() + s / 2),
                                         sizeIndex, view.MapArea(), &box);
  DrawLabelBlock(view, painter, lines, font, at, sizeIndex, colour, box);
  return true;
}

bool kdzPOIHdl_C::Draw(AreaMapWnd_V& view, QPainter& painter, QPoint offset, bool first,
                       bool second) {
  const int s = g_iconList ? g_iconList->ImageHeight() : 16;
  const QPoint p = view.ObjPixel(m_obj) + offset;
  if (first || second) painter.drawImage(QPoint(p.x() - s / 2 - 3, p.y() - s / 2 - 4), FrameIcon());
  const QString icon = GetIconName();
  if (!icon.isEmpty() && g_iconList)
    g_iconList->Draw(painter, g_iconList->GetIndex(icon), QPoint(p.x() - s / 2 + 1, p.y() - s / 2));
  return true;
}

bool kdzPOIHdl_C::Drag(AreaMapWnd_V& view, QPoint offset) {
  // The map views move place marks through the track command object; a
  // drag here only moves one on a map with positions.
  if (view.IsPictureMapObj(m_obj)) return true;
  const GeoPt_S pos = view.PixelToGeo(view.ObjPixel(m_obj) + offset);
  return POI()->SetPos(GeoPt_S(pos.x, pos.y, POI()->fAltitude));
}

double kdzPOIHdl_C::HitTest(AreaMapWnd_V& view, const QRect& rect, QPoint pixel) {
  return PointHitTest(view.ObjPixel(m_obj), rect, pixel);
}

// ---- tracks ----------------------------------------------------------------

kdzLine_C* kdzLineHdl_C::Line() const {
  return static_cast<kdzLine_C*>(m_obj);
}

QString kdzLineHdl_C::GetName() const {
  return Name(m_obj);
}

kdzMap_S* kdzLineHdl_C::GetMap() const {
  return Line()->GetMap();
}

bool kdzLineHdl_C::DrawLabel(AreaMapWnd_V& view, QPainter& painter, QPoint, const QFont& font,
                             int sizeIndex, QColor colour) {
  QPoint c;
  if (!view.GetCursorPos(&c)) return false;
  QPoint at(c.x() - 15, c.y() + 15);
  const QSize client = view.ClientSize();
  if (at.x() > client.width() - 300) at.rx() -= 200;
  if (at.y() > client.height() - 120) at.ry() -= 120;
  const std::vector<QString> lines =
      FitLabelLines({GetName()}, font, sizeIndex, view.MapArea().width());
  // Clear of the labels drawn before it: a track point's, a place mark's.
  QRect box;
  at = PlaceLabelBlockClear(lines, font, at, sizeIndex, view.MapArea(), view.DrawnLabels(), &box);
  DrawLabelBlock(view, painter, lines, font, at, sizeIndex, colour, box);
  return true;
}

bool kdzLineHdl_C::Draw(AreaMapWnd_V& view, QPainter& painter, QPoint, bool first, bool) {
  // A track without a style of its own is drawn as the line editor draws a
  // new line: blue, 3 pixels, solid.
  QColor colour(0, 0, 255);
  int width = 3, pattern = 0;
  if (m_obj->uLib != 0 && m_obj->uLib != 255) {
    if (kdzVStyle_S* style = GetObjStyleIn(m_obj, GetObjPrjLib(m_obj))) {
      colour = ColorFromRef(style->fVSFColor);
      width = style->fVSWidth;
      pattern = style->fVSPattern;
    }
  }
  DrawPolyline(view, painter, colour, width, pattern, first);
  return true;
}

namespace {

// The gathering of a track's drawn lines in view pixels: equal pixels in a
// row once; on a map with positions, stretches whose box lies wholly
// outside the area are left out (their ends kept, the line broken).
struct ViewLines_S final : RunWalk_S {
  AreaMapWnd_V& view;
  std::vector<std::vector<QPoint>>& lines;
  QRect area;
  bool geo;

  ViewLines_S(AreaMapWnd_V& v, std::vector<std::vector<QPoint>>& l, QRect a)
      : view(v), lines(l), area(a), geo(!v.IsUncalibratedPicture()) {}

  bool Point(kdzWayPoint_C* wp) override {
    const QPoint px = view.ObjPixel(wp);
    std::vector<QPoint>& out = lines.back();
    if (out.empty() || out.back() != px) out.push_back(px);
    return true;
  }
  bool Away(double minLon, double minLat, double maxLon, double maxLat) override {
    if (!geo) return false;
    const QPoint a = view.GeoToPixel(GeoPt_S(minLon, maxLat, 0));
    const QPoint b = view.GeoToPixel(GeoPt_S(maxLon, minLat, 0));
    return !QRect(a, b).normalized().intersects(area);
  }
  void Break() override {
    if (!lines.back().empty()) lines.emplace_back();
  }
};

}  // namespace

std::vector<std::vector<QPoint>> kdzLineHdl_C::VisibleLines(AreaMapWnd_V& view, int width) {
  std::vector<std::vector<QPoint>> lines;
  ptrList_T<lineSeg_S> runs;
  const QRect client = view.ClientRect();
  Line()->GetSegsInRegion(runs, view.PixelRectToRegion(client));
  // Nothing drawn farther out than the pen's half width and a vertex
  // handle reach can show.
  const int reach = std::max(width, 1) + 8;
  ViewLines_S walk(view, lines, client.adjusted(-reach, -reach, reach, reach));
  const lineSeg_S* previous = nullptr;
  const int level = StoreLevel(view);
  for (auto* n = runs.head; n; n = n->next) {
    const lineSeg_S* run = n->data;
    // Runs share their boundary point: a run that starts where the last
    // one ended continues its line; any other starts a new one, so a track
    // that leaves the view and comes back shows no chord across it.
    if (!previous || previous->lastPoint != run->firstPoint || lines.empty()) lines.emplace_back();
    // The points of the view's level, handed in place (the run's thinning
    // index skips the stretches without one, or away from the view).
    WalkLineSegForView(run, level, walk);
    previous = run;
  }
  std::erase_if(lines, [](const std::vector<QPoint>& l) { return l.empty(); });
  return lines;
}

bool kdzLineHdl_C::DrawPolyline(AreaMapWnd_V& view, QPainter& painter, QColor colour, int width,
                                int penStyle, bool drawVertices) {
  const std::vector<std::vector<QPoint>> lines = VisibleLines(view, width);
  if (lines.empty()) return false;
  painter.save();
  QPen pen(QBrush(colour), std::max(width, 1), PenStyleFromGdi(penStyle), Qt::RoundCap,
           Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  for (const auto& line : lines) {
    if (line.size() == 1)
      painter.drawPoint(line.front());
    else if (line.size() > 1)
      painter.drawPolyline(line.data(), int(line.size()));
  }
  painter.restore();
  // Place marks attached to the track, unless drawn on top anyway.
  ptrList_T<kdzVP_S> vps;
  Line()->GetVPs(vps);
  for (auto* n = vps.head; n; n = n->next) {
    kdzPOI_C* poi = GetVPPOI(n->data);
    if (!poi || poi == view.GetHoverObj() || poi == view.GetFirstSelected()) continue;
    view.DrawObj(painter, poi, true, drawVertices);
  }
  if (drawVertices)
    for (const auto& line : lines)
      for (const QPoint& p : line) DrawVertexHandle(p, painter, false, false);
  return true;
}

namespace {

// A point's pixel in the view: straight through the zoom (plain), or where
// the view draws it.
QPoint PointPixel(AreaMapWnd_V* view, kdzWayPoint_C* wp, bool plain) {
  if (!plain) return view->ObjPixel(wp);
  int32_t x = 0, y = 0;
  view->Zoom().GeoToPixel(wp->fLongitude, wp->fLatitude, &x, &y);
  return QPoint(x, y);
}

// The walk of one run in the line hit test.
struct LineHit_S {
  AreaMapWnd_V* view;
  bool plain;  // positions convert straight through the zoom
  QRect rect;
  QPoint pixel;
  double best = -1;
  bool havePrev = false;
  QPoint prev{};
};

bool LineHitStep(kdzWayPoint_C* wp, void* user) {
  LineHit_S& h = *static_cast<LineHit_S*>(user);
  const QPoint px = PointPixel(h.view, wp, h.plain);
  // A segment of one pixel has no distance; one whose box lies farther than
  // the best so far cannot beat it.
  if (h.havePrev && px != h.prev) {
    const QRect box = QRect(h.prev, px).normalized();
    const bool flat = h.prev.x() == px.x() || h.prev.y() == px.y();
    const double bx = std::max({box.left() - h.pixel.x(), h.pixel.x() - box.right(), 0});
    const double by = std::max({box.top() - h.pixel.y(), h.pixel.y() - box.bottom(), 0});
    const bool beaten = h.best >= 0 && bx * bx + by * by > h.best * h.best;
    if (!beaten && (flat || box.intersects(h.rect))) {
      const double d = SegmentDistance(h.prev, px, h.pixel);
      if (d >= 0 && (h.best < 0 || d < h.best)) h.best = d;
    }
  }
  h.prev = px;
  h.havePrev = true;
  // Nothing is nearer than on the line.
  return h.best != 0;
}

}  // namespace

double kdzLineHdl_C::HitTest(AreaMapWnd_V& view, const QRect& rect, QPoint pixel) {
  const QRect n = rect.normalized();
  ptrList_T<lineSeg_S> runs;
  Line()->GetSegsInRegion(runs, view.PixelRectToRegion(n));
  LineHit_S h{&view, !view.IsUncalibratedPicture(), n, pixel};
  for (auto* r = runs.head; r && h.best != 0; r = r->next) {
    // A run whose box lies farther than the best so far cannot beat it.
    if (h.best > 0 && h.plain) {
      const lineSeg_S* run = r->data;
      int32_t l = 0, t = 0, rr = 0, b = 0;
      view.Zoom().GeoToPixel(run->minLon, run->maxLat, &l, &t);
      view.Zoom().GeoToPixel(run->maxLon, run->minLat, &rr, &b);
      const double bx = std::max({l - pixel.x(), pixel.x() - rr, 0});
      const double by = std::max({t - pixel.y(), pixel.y() - b, 0});
      if (bx * bx + by * by > h.best * h.best) continue;
    }
    // Every point of the run, handed in place: a list of a run's points
    // costs more than the distances themselves.
    h.havePrev = false;
    VisitLineSegWayPoints(r->data, -1, &LineHitStep, &h);
  }
  return h.best;
}

namespace {

struct VertexHit_S {
  AreaMapWnd_V* view;
  bool plain;
  double width;
  QPoint pixel;
  kdzWayPoint_C* found = nullptr;
  double best = 0;
};

bool VertexStep(kdzWayPoint_C* wp, void* user) {
  VertexHit_S& h = *static_cast<VertexHit_S*>(user);
  const QPoint px = PointPixel(h.view, wp, h.plain);
  const double dx = px.x() - h.pixel.x(), dy = px.y() - h.pixel.y();
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d <= h.width && (!h.found || d < h.best)) {
    h.found = wp;
    h.best = d;
  }
  return true;
}

}  // namespace

kdzWayPoint_C* kdzLineHdl_C::FindVertex(AreaMapWnd_V& view, const QRect& rect, QPoint pixel) {
  const QRect n = rect.normalized();
  ptrList_T<lineSeg_S> runs;
  Line()->GetSegsInRegion(runs, view.PixelRectToRegion(n));
  VertexHit_S h{&view, !view.IsUncalibratedPicture(), double(n.width()), pixel};
  for (auto* r = runs.head; r; r = r->next) {
    // A run whose box lies farther than the nearest point so far (or the
    // width) holds no nearer point.
    if (h.plain) {
      const lineSeg_S* run = r->data;
      int32_t l = 0, t = 0, rr = 0, b = 0;
      view.Zoom().GeoToPixel(run->minLon, run->maxLat, &l, &t);
      view.Zoom().GeoToPixel(run->maxLon, run->minLat, &rr, &b);
      const double bx = std::max({l - pixel.x(), pixel.x() - rr, 0});
      const double by = std::max({t - pixel.y(), pixel.y() - b, 0});
      const double limit = h.found ? h.best : h.width;
      if (bx * bx + by * by > limit * limit) continue;
    }
    VisitLineSegWayPoints(r->data, StoreLevel(view), &VertexStep, &h);
  }
  return h.found;
}

// ---- the object pop-up ----------------------------------------------------------

QSize PopupSizeForPage(size_t pageLength) {
  return pageLength > 500 ? QSize(400, 300) : QSize(200, 100);
}

size_t InfoPageLength(kdzObj_S* obj) {
  if (!obj) return 0;
  std::unique_ptr<CObjInfoStylize> builder;
  if (obj->uType == OBJ_POI) {
    builder = std::make_unique<CPoiInfoStylize>(static_cast<kdzPOI_C*>(obj));
    builder->m_nUnit = g_LatLongUnit;
  } else if (obj->uType == OBJ_LINE) {
    builder = std::make_unique<CRouteInfoStylize>(static_cast<kdzLine_C*>(obj));
    builder->m_nUnit = g_DistanceUnit;
  } else {
    return 0;
  }
  std::u16string page;
  builder->WriteHead(page);
  builder->WriteBody(page);
  builder->WriteEnd(page);
  return page.size();
}

namespace {

// The pop-up for the object, pointing at a 16 x 16 box around a client pixel.
void ShowObjBalloon(AreaMapWnd_V& view, CObjPopupInfoWnd& popup, kdzObj_S* obj, QPoint pixel) {
  const QRect box(view.ClientToScreen(pixel - QPoint(8, 8)), QSize(16, 16));
  popup.SetIcon(QImage());
  popup.m_pObj = obj;
  popup.SetFixedBodySize(PopupSizeForPage(InfoPageLength(obj)));
  popup.Show(view.Host() ? view.Host()->PopupOwner() : nullptr, box, true);
}

}  // namespace

void kdzObjHdl_V::ShowPopup(CObjPopupInfoWnd& popup) {
  popup.SetIcon(QImage());
  popup.m_pObj = m_obj;
  popup.Refresh();
}

void kdzPOIHdl_C::ShowBalloon(AreaMapWnd_V& view, CObjPopupInfoWnd& popup) {
  ShowObjBalloon(view, popup, m_obj, view.ObjPixel(m_obj));
}

void kdzLineHdl_C::ShowBalloon(AreaMapWnd_V& view, CObjPopupInfoWnd& popup) {
  QPoint cursor;
  if (!view.GetCursorPos(&cursor) || !view.ClientRect().contains(cursor)) return;
  ShowObjBalloon(view, popup, m_obj, cursor);
}
