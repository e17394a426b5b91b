/*
 * Times, shapes and paints a small balloon window. Show stores the text and origin and arms the
 * timer; the show tick measures the text, masks, places and shows the window, then restarts the
 * same timer as a watch on the mouse. m_timerId tells the two phases apart.
 */
#include "map/xinfotip.h"

#include <QtGui/QCursor>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

QPolygon XInfoTipShape_S::Tail() const {
  return QPolygon({QPoint(w - 12, h - 10), QPoint(w - 12, h + 15), QPoint(w - 37, h - 10)});
}

QRegion XInfoTipShape_S::Region() const {
  QPainterPath body;
  body.addRoundedRect(QRectF(0, 0, w, h), 6, 5);
  QRegion r(body.toFillPolygon().toPolygon());
  return r.united(QRegion(Tail(), Qt::OddEvenFill));
}

// A 100 x 16 text without an icon gives w = 124 and h = 36, so a 124 x 61 window with the tip at
// (112, 51).
XInfoTipShape_S XInfoTipShapeFor(QSize textExtent, QSize icon) {
  XInfoTipShape_S s;
  s.w = textExtent.width() + 24;
  s.h = textExtent.height() + 20;
  if (icon.isValid() && !icon.isEmpty()) {
    s.w += icon.width() + 5;
    s.h = std::max(s.h, icon.height());
  }
  return s;
}

CXInfoTip::CXInfoTip() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  m_cursor = [] { return QCursor::pos(); };
  m_timer.setSingleShot(false);
  connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(m_timerId); });
}

CXInfoTip::~CXInfoTip() {
  StopTimer();
}

void CXInfoTip::Create(QWidget* parent) {
  // Passing the flags on keeps the tip a window; setParent(parent) alone would make it a child
  // inside the parent.
  if (parent) setParent(parent, windowFlags());
  m_font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  setFont(m_font);
}

QSize CXInfoTip::TextExtent(const QString& text) const {
  return QFontMetrics(m_font)
      .boundingRect(QRect(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text)
      .size();
}

void CXInfoTip::Show(const QString& text, const QPoint* position) {
  m_ptOrigin = position ? *position : m_cursor();
  m_szText = text;
  update();
  StartTimer(kTimerShow, m_nShowDelay);
}

void CXInfoTip::Hide() {
  StopTimer();
  hide();
}

void CXInfoTip::StartTimer(int id, int ms) {
  m_timerId = id;
  m_timer.start(ms);
}

void CXInfoTip::StopTimer() {
  m_timer.stop();
  m_timerId = 0;
}

void CXInfoTip::OnTimer(int id) {
  if (id == kTimerShow) {
    StopTimer();
    m_shape = XInfoTipShapeFor(TextExtent(m_szText));
    setMask(m_shape.Region());
    setGeometry(QRect(m_shape.WindowPos(m_ptOrigin), m_shape.WindowSize()));
    show();
    raise();
    StartTimer(kTimerWatch, 500);
  } else if (id == kTimerWatch) {
    // An exact comparison, so one pixel of movement hides the tip on the next tick, as does a
    // position given to Show that is not the mouse's.
    if (m_cursor() != m_ptOrigin) {
      StopTimer();
      hide();
    }
  }
}

void CXInfoTip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = QApplication::palette();
  const QRegion region = m_shape.Region();
  // The clip cuts off the outer half of each stroke below, so pens 6 and 2 wide leave 3 and 1
  // pixels.
  p.setClipRegion(region);
  p.fillRect(rect(), pal.color(QPalette::Base));
  // Three-pixel frame in the scroll bar colour, then one in the text colour.
  QPainterPath outline;
  outline.addRegion(region);
  p.setPen(QPen(pal.color(QPalette::Button), 6));
  p.drawPath(outline);
  p.setPen(QPen(pal.color(QPalette::WindowText), 2));
  p.drawPath(outline);
  p.setClipping(false);
  p.setFont(m_font);
  p.setPen(pal.color(QPalette::WindowText));
  // The offsets are half of the 24 and 20 that XInfoTipShapeFor adds to the text extent.
  p.drawText(rect().adjusted(12, 10, 0, 0), Qt::AlignLeft | Qt::AlignTop, m_szText);
}
