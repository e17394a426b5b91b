/*
 * Feeds Qt events and hub events into one plot model and redraws from it. Input handlers and
 * HandleHub change the model and then ask for a repaint; paintEvent prepares the model for the
 * current size, brings the buttons in line with it and draws. User choices go out through
 * NotifyBroadcast with m_hubId as sender, while changes that arrive from the hub are applied
 * without being sent on, so charts that follow each other do not echo.
 */
#include "map/profilechart.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QToolButton>

#include "settings/notify.h"
#include "store/model/kdzmodel.h"

namespace {

// The buttons' icons, drawn here: a magnifier with plus or minus, and
// arrows to the left and the right.
QIcon ButtonIcon(int id) {
  QPixmap pm(16, 16);
  // A new pixmap has undefined contents, so it is cleared before drawing.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(40, 40, 120);
  if (id == ID_CHART_ZOOMIN || id == ID_CHART_ZOOMOUT) {
    p.setPen(QPen(ink, 1.6));
    p.setBrush(QColor(220, 230, 255));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    p.setPen(QPen(ink, 1.4));
    p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
    if (id == ID_CHART_ZOOMIN) p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
  } else {
    const bool left = id == ID_CHART_EARLIER;
    QPainterPath path;
    // The tip is at x 3 for left or 13 for right and the base at 12 or 4, mirror images about x 8.
    path.moveTo(left ? 3 : 13, 8);
    path.lineTo(left ? 12 : 4, 2);
    path.lineTo(left ? 12 : 4, 14);
    path.closeSubpath();
    p.setPen(QPen(ink, 1));
    p.setBrush(QColor(120, 120, 255));
    p.drawPath(path);
  }
  return QIcon(pm);
}

}  // namespace

CAttributeView::CAttributeView(std::unique_ptr<AttributePlot_C> plot, QWidget* parent)
    : QWidget(parent), m_plot(std::move(plot)), m_fonts(ProfileFonts_S::FromApplication()) {
  // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
  setMouseTracking(true);
  // Qt no longer clears the background, so paintEvent must cover the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(0, 0);
  for (int i = 0; i < 4; ++i) {
    // The four ids are taken as consecutive; Button and SyncButtons rely on the same index
    // arithmetic.
    const int id = ID_CHART_ZOOMIN + i;
    auto* b = new QToolButton(this);
    b->setIcon(ButtonIcon(id));
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(false);
    b->setGeometry(10 + 26 * i, 30, 20, 20);
    b->setEnabled(false);
    connect(b, &QToolButton::clicked, this, [this, id] { OnCommand(id); });
    m_buttons[i] = b;
  }
  m_hubId = NotifySubscribe(&CAttributeView::OnHubEvent, this);
}

CAttributeView::~CAttributeView() {
  NotifyUnsubscribe(m_hubId);
}

QToolButton* CAttributeView::Button(int id) const {
  if (id < ID_CHART_ZOOMIN || id > ID_CHART_LATER) return nullptr;
  return m_buttons[id - ID_CHART_ZOOMIN];
}

void CAttributeView::SelectTrack(kdzLine_C* track, bool later) {
  m_plot->SelectTrack(track, later);
  update();
}

void CAttributeView::SetShowHeader(bool show) {
  m_plot->m_showHeader = show;
  update();
}

void CAttributeView::SetShowButtons(bool show) {
  m_plot->m_showButtons = show;
  for (QToolButton* b : m_buttons) b->setVisible(show);
}

void CAttributeView::SyncButtons() {
  for (int i = 0; i < 4; ++i) m_buttons[i]->setEnabled(m_plot->IsEnabled(ID_CHART_ZOOMIN + i));
}

// A command the model turns down ends here, with no repaint or broadcast. Otherwise the rebuild
// comes before SyncButtons and PublishTimeRange, which both read the model.
void CAttributeView::OnCommand(int id) {
  if (!m_plot->OnCommand(id)) return;
  m_plot->RebuildIfNeeded();
  SyncButtons();
  update();
  PublishTimeRange();
}

void CAttributeView::PublishTimeRange() {
  // range lives in this stack frame, so a receiver must copy what it keeps.
  NtfTimeRange_S range{m_plot->m_windowStart, m_plot->m_windowEnd};
  NotifyBroadcast(m_hubId, NTF_TIME_RANGE, &range);
}

void CAttributeView::OnHubEvent(int, int event, void* data, void* user) {
  static_cast<CAttributeView*>(user)->HandleHub(event, data);
}

// A case that breaks asks for a repaint; one that returns leaves the picture alone, as for missing
// data or a point or range the model turns down.
void CAttributeView::HandleHub(int event, void* data) {
  switch (event) {
    case NTF_PRJ_LOADED:
    case NTF_OBJS_CHANGED:
    case NTF_RELOAD:
      m_plot->SetReload();
      break;
    case NTF_PRJ_CLOSING:
      m_plot->ForgetRecords();
      break;
    case NTF_TRACK_SELECTED:
      if (!data) return;
      m_plot->SelectTrack(static_cast<kdzLine_C*>(static_cast<NtfSelect_S*>(data)->object), true);
      break;
    case NTF_TRACKPT_SELECTED:
    case NTF_TRACKPT_HOVER:
      // Point events carry the address of a pointer, hence the double dereference; the mouse
      // handlers send &wp.
      if (!data || !m_plot->MarkPoint(*static_cast<kdzWayPoint_C**>(data))) return;
      break;
    case NTF_OPTIONS_CHANGED:
      if (!data) return;
      m_plot->SetUnit(*static_cast<int*>(data));
      break;
    case NTF_TIME_RANGE: {
      if (!data) return;
      const auto* r = static_cast<NtfTimeRange_S*>(data);
      if (!m_plot->SetTimeRange(r->start, r->end)) return;
      break;
    }
    default:
      return;
  }
  update();
}

void CAttributeView::paintEvent(QPaintEvent*) {
  PrepareProfilePaint(*m_plot, m_fonts, width(), height(), m_thumb);
  SyncButtons();
  const qreal dpr = devicePixelRatioF();
  // The buffer is in device pixels: 300 x 100 at a ratio of 1.5 gives 450 x 150. At least 1 each
  // way keeps the image valid for a painter when the widget has no size.
  const QSize size(std::max(1, int(width() * dpr)), std::max(1, int(height() * dpr)));
  if (m_buffer.size() != size) m_buffer = QImage(size, QImage::Format_ARGB32_Premultiplied);
  m_buffer.setDevicePixelRatio(dpr);
  {
    // The block ends this painter before the buffer is drawn to the widget.
    QPainter p(&m_buffer);
    DrawProfile(p, *m_plot, m_fonts, palette().color(QPalette::Window), m_thumb);
  }
  QPainter(this).drawImage(0, 0, m_buffer);
}

void CAttributeView::resizeEvent(QResizeEvent* event) {
  m_plot->m_recompute = true;
  QWidget::resizeEvent(event);
}

void CAttributeView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  m_plot->MouseMove(pos.x(), pos.y());
  update();
  if (kdzWayPoint_C* wp = m_plot->m_hovered) NotifyBroadcast(m_hubId, NTF_TRACKPT_HOVER, &wp);
}

void CAttributeView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  const PlotPress_S press = m_plot->ButtonDown(pos.x(), pos.y());
  if (press.step != 0) {
    if (kdzLine_C* track = m_plot->StepTrack(press.step)) {
      NtfSelect_S sel{track, 1};
      NotifyBroadcast(m_hubId, NTF_TRACK_SELECTED, &sel);
    }
  }
  if (kdzWayPoint_C* wp = press.selectPoint) {
    NotifyBroadcast(m_hubId, NTF_TRACKPT_SELECTED, &wp);
    // This pos is the point's own position and hides the mouse pos above.
    const GeoPt_S pos = wp->GetPos();
    NtfPosition_S at{wp, pos.x, pos.y};
    NotifyBroadcast(m_hubId, NTF_POSITION, &at);
  }
  update();
}

void CAttributeView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  if (m_plot->ButtonUp(pos.x(), pos.y())) PublishTimeRange();
  update();
}
