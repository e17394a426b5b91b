/*
 * Paints a track's profile chart in two steps. PrepareProfilePaint runs first: it measures the
 * texts, lets the plot object compute its layout, marks and hover state, and refreshes the cached
 * photo thumbnail. DrawProfile then takes that state as const and paints it from back to front.
 * Both need the same fonts, since the text positions were computed from the metrics of the first
 * step.
 */
#include "map/core/profiledraw.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "store/command/cmdsvc.h"
#include "store/model/kdzmodel.h"

namespace {

QFont Bold(int points) {
  QFont f = QGuiApplication::font();
  f.setPointSize(points);
  f.setBold(true);
  return f;
}

// The thumbnail file of a photo in the photo manager's private folder.
QString ThumbPath(CPhoto* photo) {
  // An empty path stands for "no thumbnail" and comes back when the photo service, the photo, its
  // file or the folder is missing. The file is named after the id of the photo's file object, so
  // id 12 gives "p12.jpg".
  cmdPhotoMgr_I* photos = GetCmdServices().photos;
  if (!photos || !photo) return QString();
  kdzTagFile_S* file = photos->GetPhotoFile(photo);
  const QString folder = photos->GetThumbFolder();
  if (!file || folder.isEmpty()) return QString();
  return folder + (folder.endsWith(u'/') ? QString() : QStringLiteral("/")) +
         QString::asprintf("p%u.jpg", ObjId(file));
}

QColor TrackColour(kdzLine_C* track) {
  if (kdzVStyle_S* style = GetObjStyle(track)) {
    // The stored colour has red in its lowest byte: 0xC86432 gives red 50, green 100 and blue 200.
    const uint32_t c = static_cast<uint32_t>(style->fVSFColor);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
  return QColor(30, 30, 30);
}

// A segment cut to the columns [x0, x1]; false when none of it lies there.
bool ClipSegment(QPointF& a, QPointF& b, double x0, double x1) {
  // Once segments wholly on one side are rejected, an end that needs cutting has its partner on or
  // beyond that limit, so cut never divides by zero. For (0, 0) to (10, 20) and columns 5 to 8,
  // the first end moves to (5, 10) and the second to (8, 16).
  if ((a.x() < x0 && b.x() < x0) || (a.x() > x1 && b.x() > x1)) return false;
  auto cut = [](const QPointF& p, const QPointF& q, double x) {
    const double t = (x - p.x()) / (q.x() - p.x());
    return QPointF(x, p.y() + t * (q.y() - p.y()));
  };
  if (a.x() < x0) a = cut(a, b, x0);
  if (b.x() < x0) b = cut(b, a, x0);
  if (a.x() > x1) a = cut(a, b, x1);
  if (b.x() > x1) b = cut(b, a, x1);
  return true;
}

void DrawSquare(QPainter& p, int x, int y, const QColor& fill) {
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(fill);
  p.drawRoundedRect(QRect(x - 4, y - 4, 8, 8), 2, 2);
}

void DrawValueAxis(QPainter& p, const AttributePlot_C& m, const QFontMetrics& fm) {
  const PlotRect_S& r = m.m_plot;
  const int n = m.m_stepCount;
  if (m.m_stepHeight > 0 && n > 0) {
    // The bands lighten upwards in steps of c, and the start value is chosen so that the top band
    // reaches 240. Five bands give c = 8 and shades 208 to 240. With very many bands the start
    // turns negative, hence the clamp to 0 in the loop.
    const int c = std::clamp(40 / n, 1, 10);
    int d = 240 - c * (n - 1);
    for (int i = 0; i < n; ++i, d += c) {
      const int shade = std::clamp(d, 0, 245);
      const int bottom = r.bottom - i * m.m_stepHeight;
      p.fillRect(QRect(r.left, bottom - m.m_stepHeight, r.Width(), m.m_stepHeight),
                 QColor(shade, shade, std::min(shade + 5, 255)));
    }
  }
  if (m.m_mouseState == 2) {
    // Taking the minimum and maximum lets the selection be dragged in either direction, and the
    // clamp keeps it inside the plot when the pointer leaves it.
    const int x0 = std::clamp(std::min(m.m_pressPoint.x, m.m_mousePoint.x), r.left, r.right);
    const int x1 = std::clamp(std::max(m.m_pressPoint.x, m.m_mousePoint.x), r.left, r.right);
    const int top = r.top + m.m_textHeight;
    p.fillRect(QRect(x0, top, x1 - x0, r.bottom - top), QColor(200, 200, 255));
  }
  p.setPen(QColor(0, 0, 0));
  if (m.m_stepHeight > 0) {
    for (int i = 1; i <= n; ++i) {
      const int boundary = r.bottom - i * m.m_stepHeight;
      // drawText expects the baseline, so the ascent is added to the top of the text. The label
      // thus stands directly above its boundary.
      p.drawText(QPoint(r.left + 5, boundary - m.m_textHeight + fm.ascent()), m.AxisLabel(i));
    }
  }
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.drawLine(r.left, r.bottom, r.right, r.bottom);
  p.drawLine(r.left, r.bottom, r.left, r.top);
}

void DrawTicks(QPainter& p, const AttributePlot_C& m, const QFontMetrics& fm) {
  const PlotRect_S& r = m.m_plot;
  for (const PlotTick_S& t : m.m_ticks) {
    p.setPen(QPen(QColor(180, 180, 180), 1, Qt::DashLine));
    p.drawLine(t.x, r.top + m.m_textHeight, t.x, r.bottom);
    const QString label = AttributePlot_C::TickLabel(t.time, t.seconds);
    const int w = fm.horizontalAdvance(label);
    p.setPen(QColor(120, 120, 120));
    // A label at the window's right end stays whole: above the plot inside
    // it (the strips beside the plot are painted over), below it inside the
    // chart.
    const int top = std::max(std::min(t.x - w / 2, r.right - w), 0);
    const int bottom = std::max(std::min(t.x - w / 2, m.m_clientWidth - w), 0);
    // The upper label is left out over the first 80 columns, where the value axis has its own
    // labels.
    if (t.x > r.left + 80) p.drawText(QPoint(top, r.top + fm.ascent()), label);
    p.drawText(QPoint(bottom, r.bottom + fm.ascent()), label);
  }
}

void DrawPolyline(QPainter& p, const AttributePlot_C& m, const QColor& background) {
  const PlotRect_S& r = m.m_plot;
  p.setPen(QPen(TrackColour(m.m_track), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  // Far-off ends are cut at the plot's sides first: the painter works on
  // numbers of limited range.
  // Segments one by one: a 3-pixel stroke of one long zigzag outline costs
  // the painter far more than the same lines drawn singly.
  std::vector<QLineF> lines;
  lines.reserve(m.m_vertices.size());
  // The 5 extra columns put the rounded ends of cut lines outside the plot, where the two strips
  // filled at the end cover them.
  const double x0 = r.left - 5, x1 = r.right + 5;
  for (size_t i = 1; i < m.m_vertices.size(); ++i) {
    // A merged track's gap: nothing was logged across it.
    if (i < m.m_breakBefore.size() && m.m_breakBefore[i]) continue;
    QPointF a(m.m_vertices[i - 1].x, m.m_vertices[i - 1].y);
    QPointF b(m.m_vertices[i].x, m.m_vertices[i].y);
    if (ClipSegment(a, b, x0, x1)) lines.emplace_back(a, b);
  }
  p.drawLines(lines.data(), static_cast<int>(lines.size()));
  p.fillRect(QRect(0, r.top, r.left, r.Height()), background);
  p.fillRect(QRect(r.right, r.top, m.m_clientWidth - r.right, r.Height()), background);
}

// The vertex must be a valid index, which DrawProfile checks before the call.
void DrawHover(QPainter& p, const AttributePlot_C& m, int vertex, const QFontMetrics& fm,
               const ProfileThumb_S& thumb) {
  const PlotPt_S v = m.m_vertices[vertex];
  DrawSquare(p, v.x, v.y, QColor(0, 0, 180));
  if (m.m_photo && !thumb.image.isNull()) {
    const int w = thumb.image.width();
    // The thumbnail is centred on the photo's column but kept left of the plot's right edge. The
    // margin of 10 is applied last and wins when both cannot be met: a width of 130 at column 50
    // gives -15, so it starts at 10.
    const int left = std::max(10, std::min(m.m_photoX - w / 2, m.m_plot.right - w));
    p.drawImage(QPoint(left, 10), thumb.image);
  }
  const QString text = m.HoverText(vertex);
  const PlotRect_S tr = m.HoverTextRect(vertex, fm.horizontalAdvance(text), fm.height());
  const QRect box(tr.left, tr.top, tr.right - tr.left, tr.bottom - tr.top);
  p.fillRect(box, QColor(240, 240, 245));
  p.setPen(QColor(0, 0, 180));
  p.drawText(QPoint(box.left(), box.top() + fm.ascent()), text);
}

void DrawTriangle(QPainter& p, const PlotRect_S& r, bool left, bool hot) {
  // A hot arrow grows by one pixel on every side, besides its stronger colour.
  const int g = hot ? 1 : 0;
  const QPointF tip = left ? QPointF(r.left - g, (r.top + r.bottom) / 2.0)
                           : QPointF(r.right + g, (r.top + r.bottom) / 2.0);
  const double back = left ? r.right + g : r.left - g;
  const QPointF pts[3] = {tip, QPointF(back, r.top - g), QPointF(back, r.bottom + g)};
  p.setPen(QColor(50, 50, 255));
  p.setBrush(hot ? QColor(0, 0, 255) : QColor(120, 120, 255));
  p.drawPolygon(pts, 3);
}

void DrawHeader(QPainter& p, const AttributePlot_C& m, const ProfileFonts_S& fonts) {
  p.setFont(fonts.title);
  const QFontMetrics tm(fonts.title);
  p.setPen(QColor(0, 0, 180));
  const QString title = m.Title();
  const int tw = tm.horizontalAdvance(title);
  p.drawText(QPoint((m.m_clientWidth - tw) / 2, 30 + tm.ascent()), title);
  // The title is drawn even when the header line with its arrows is switched off.
  if (!m.m_showHeader) return;
  p.setFont(fonts.header);
  const QFontMetrics hm(fonts.header);
  p.drawText(QPoint(m.m_headerText.left, m.m_headerText.top + hm.ascent()), m.HeaderText());
  // The sign of the result names the arrow under the pointer: negative for the left one, positive
  // for the right.
  const int hot = m.ArrowAt(m.m_mousePoint.x, m.m_mousePoint.y);
  if (m.HasLeftArrow()) DrawTriangle(p, m.m_leftArrow, true, hot < 0);
  if (m.HasRightArrow()) DrawTriangle(p, m.m_rightArrow, false, hot > 0);
}

}  // namespace

ProfileFonts_S ProfileFonts_S::FromApplication() {
  return {Bold(9), Bold(10), Bold(11)};
}

void PrepareProfilePaint(AttributePlot_C& plot, const ProfileFonts_S& fonts, int width, int height,
                         ProfileThumb_S& thumb) {
  plot.PreparePaint(width, height, QFontMetrics(fonts.axis).height());
  const QFontMetrics hm(fonts.header);
  plot.LayoutHeader(hm.horizontalAdvance(plot.HeaderText()), hm.height());
  plot.CollectMarks();
  plot.FindHover();
  const QString path = ThumbPath(plot.m_photo);
  // The thumbnail is loaded again only when its path changes, so repaints do not read the disk.
  // The path is stored before loading, so a file that fails is not retried at each paint, and the
  // old image is cleared so it cannot appear for another photo. A picture of 400 by 200 is scaled
  // to 200 by 100.
  if (path != thumb.path) {
    thumb.path = path;
    thumb.image = QImage();
    QImage full;
    if (!path.isEmpty() && full.load(path) && full.height() > 0)
      thumb.image = full.scaledToHeight(100, Qt::SmoothTransformation);
  }
}

void DrawProfile(QPainter& p, const AttributePlot_C& m, const ProfileFonts_S& fonts,
                 const QColor& background, const ProfileThumb_S& thumb) {
  p.fillRect(QRect(0, 0, m.m_clientWidth, m.m_clientHeight), background);
  // Without a plot the cleared background is all that is painted.
  if (!m.HasPlot()) return;
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setFont(fonts.axis);
  const QFontMetrics fm(fonts.axis);
  DrawValueAxis(p, m, fm);
  DrawTicks(p, m, fm);
  // The line must follow the axis and ticks, because it ends by repainting the strips beside the
  // plot. Marks and hover come later so that they lie on top of it.
  DrawPolyline(p, m, background);
  for (const PlotMark_S& mark : m.m_marks) DrawSquare(p, mark.x, mark.y, QColor(180, 0, 0));
  const int hover = m.m_hovered ? m.m_hoverVertex : -1;
  if (hover >= 0 && hover < static_cast<int>(m.m_vertices.size())) {
    p.setFont(fonts.axis);
    DrawHover(p, m, hover, fm, thumb);
  }
  DrawHeader(p, m, fonts);
}
