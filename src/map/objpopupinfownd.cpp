/*
 * Shows a balloon with a pointer beside an object on the map, either with plain text or, in the
 * derived class, with the object information form inside. Show computes the shape and place, sets
 * it as the window mask and starts three timers: one for the delayed appearance, one watching the
 * cursor and one watching for input. Their ticks meet in the virtual OnTimer, where the derived
 * class drops the two watching ones. The placement computed in Show is shared state: painting and
 * the form's rectangle both read it. Hide stops the timers and forgets the box, which allows the
 * same box to be shown again.
 */
#include "map/objpopupinfownd.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QStyle>

#include "map/objinfoform.h"

namespace {

constexpr int kMarginX = 12;
constexpr int kMarginY = 10;
constexpr int kPointerHeight = 50;
constexpr int kIconGap = 5;
constexpr int kAnchorStep = 12;

qint64 MonotonicMs() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed() + 1;  // never 0, the "not yet shown" value
}

QImage InfoIcon() {
  QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0, 90, 200));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("i"));
  return img;
}

}  // namespace

// The rounded body joined with the pointer triangle, in window coordinates. It serves as window
// mask and as painted outline, so the two cannot drift apart.
QRegion PopupPlacement_S::Region() const {
  QPainterPath path;
  path.addRoundedRect(QRectF(body), kMarginX / 2.0, kMarginY / 2.0);
  return QRegion(path.toFillPolygon().toPolygon()).united(QRegion(pointer, Qt::OddEvenFill));
}

// Puts the pointer's tip on the anchor, with the body up and to the left by preference. For a
// 200x100 body and the anchor at (500, 400) the window starts at (312, 260) and the tip is at
// (188, 140) inside it, which is the anchor again. Bit 1 of flip means the body extends to the
// right, bit 2 that it hangs below; each is set when the preferred side would leave the work area.
PopupPlacement_S PlacePopupBalloon(QSize body, QPoint anchor, const QRect& workArea) {
  const int w = body.width();
  const int h = body.height();
  PopupPlacement_S p;
  int x1 = w - 12, x2 = w - 12, x3 = w - 37;
  int y1 = h - 10, y2 = h + 40, y3 = h - 10;
  int bodyTop = 0;
  int left = anchor.x() + 12 - w;
  int top = anchor.y() + 10 - (h + kPointerHeight);
  if (anchor.x() - w < workArea.left()) {
    x1 = 12, x2 = 12, x3 = 37;
    p.flip |= 1;
    left = anchor.x() - 12;
  }
  if (anchor.y() - 20 - h < workArea.top()) {
    y1 = 10, y2 = -40, y3 = 10;
    p.flip |= 2;
    // The whole shape moves 50 down: body 50..h+50, tip at 10.
    y1 += kPointerHeight, y2 += kPointerHeight, y3 += kPointerHeight;
    bodyTop = kPointerHeight;
    top = anchor.y() - 10;
  }
  p.body = QRect(0, bodyTop, w, h);
  p.pointer = QPolygon({QPoint(x1, y1), QPoint(x2, y2), QPoint(x3, y3)});
  // The height includes the pointer's 50 pixels on either side. If the window is shifted below,
  // the pointer shifts with it and its tip no longer meets the anchor.
  QRect win(left, top, w, h + kPointerHeight);
  // Kept inside the work area, its left and top edges winning.
  if (win.right() > workArea.right()) win.moveRight(workArea.right());
  if (win.bottom() > workArea.bottom()) win.moveBottom(workArea.bottom());
  if (win.left() < workArea.left()) win.moveLeft(workArea.left());
  if (win.top() < workArea.top()) win.moveTop(workArea.top());
  p.window = win;
  return p;
}

// Moving from one object to the next feels immediate, while a first balloon waits. With the last
// show at 5000, a call at 5800 gives 20 ms and one at 6000 gives 500.
int PopupShowDelay(bool quick, bool visible, qint64 nowMs, qint64 lastShowMs, bool everShown) {
  if (quick) return 0;
  if (visible || (everShown && nowMs - lastShowMs < 1000)) return 20;
  return 500;
}

// ---- CMyPopupMenuTipWnd -------------------------------------------------------

CMyPopupMenuTipWnd::CMyPopupMenuTipWnd()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_icon(InfoIcon()) {
  // The window below keeps the keyboard: the balloon is only read and
  // clicked.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  m_clock = MonotonicMs;
  m_cursor = [] { return QCursor::pos(); };
  m_inputDown = [] {
    return QGuiApplication::mouseButtons() != Qt::NoButton ||
           (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) ||
           QApplication::activePopupWidget() != nullptr;
  };
  m_workArea = [](QPoint p) {
    QScreen* s = QGuiApplication::screenAt(p);
    if (!s) s = QGuiApplication::primaryScreen();
    // Without any screen a very large rectangle is used, so placement still works and hardly ever
    // has to shift the balloon.
    return s ? s->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
  };
  const int ids[3] = {kTimerShow, kTimerCursor, kTimerInput};
  for (int i = 0; i < 3; ++i) {
    const int id = ids[i];
    connect(&m_timers[i], &QTimer::timeout, this, [this, id] { OnTimer(id); });
  }
  // Escape and a dialog opening anywhere hide it.
  qApp->installEventFilter(this);
  // Leaving the application hides the balloon.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive && isVisible()) Hide();
  });
}

CMyPopupMenuTipWnd::~CMyPopupMenuTipWnd() {
  if (qApp) qApp->removeEventFilter(this);
  StopTimers();
}

// Installed on the application, so it sees the events of every object; it acts only while the
// balloon is visible or waiting to appear. Escape is swallowed here and does not reach the window
// below.
bool CMyPopupMenuTipWnd::eventFilter(QObject* watched, QEvent* event) {
  if (isVisible() || m_timers[0].isActive()) {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      Hide();
      return true;
    }
    if (event->type() == QEvent::Show && watched != this && qobject_cast<QDialog*>(watched) &&
        static_cast<QWidget*>(watched)->isWindow())
      Hide();
  }
  return QWidget::eventFilter(watched, event);
}

bool CMyPopupMenuTipWnd::IsTimerRunning(int id) const {
  const int i = id == kTimerShow ? 0 : id == kTimerCursor ? 1 : 2;
  return m_timers[i].isActive();
}

int CMyPopupMenuTipWnd::TimerInterval(int id) const {
  const int i = id == kTimerShow ? 0 : id == kTimerCursor ? 1 : 2;
  return m_timers[i].interval();
}

void CMyPopupMenuTipWnd::StopTimers() {
  for (QTimer& t : m_timers) t.stop();
}

QSize CMyPopupMenuTipWnd::ContentSize() const {
  // A fixed size means the content is a child widget; paintEvent then draws no text or icon.
  if (!m_fixedSize.isEmpty()) return m_fixedSize;
  return fontMetrics().boundingRect(QRect(), 0, m_text).size();
}

bool CMyPopupMenuTipWnd::Show(QWidget* parent, const QRect& box, bool quick) {
  if (m_nStyle == 0) {
    Hide();
    return true;
  }
  const QRect normal = box.normalized();
  // Repeated calls for the same box change nothing, so mouse moves over one object neither restart
  // the delay nor make the balloon flicker.
  if (!m_box.isNull() && normal == m_box) return true;
  // The flags are passed again because setParent without them would turn the balloon into an
  // ordinary child widget inside the parent.
  if (parent && parentWidget() != parent) setParent(parent, windowFlags());
  m_box = normal;
  const QPoint anchor = m_box.topLeft() + QPoint(kAnchorStep / 2, kAnchorStep / 2);
  QSize body = ContentSize() + QSize(2 * kMarginX, 2 * kMarginY);
  if (!m_icon.isNull()) body.rwidth() += kIconGap + m_icon.width();
  m_place = PlacePopupBalloon(body, anchor, m_workArea(anchor));
  setMask(m_place.Region());
  setGeometry(m_place.window);
  // Must come before m_lastShow is updated; otherwise the elapsed time would be near 0 and the
  // long delay would never be chosen.
  const int delay = PopupShowDelay(quick, isVisible(), m_clock(), m_lastShow, m_everShown);
  m_lastShow = m_clock();
  m_everShown = true;
  if (delay == 0) {
    // Goes through the virtual function, so a derived class takes part in an immediate show as
    // well.
    OnTimer(kTimerShow);
  } else {
    m_timers[0].start(delay);
  }
  // The watching timers start along with the delay, so leaving the box or pressing a button during
  // a 500 ms wait cancels the balloon before it appears.
  m_timers[1].start(200);
  m_timers[2].start(200);
  return true;
}

void CMyPopupMenuTipWnd::Hide() {
  StopTimers();
  hide();
  m_box = QRect();
}

void CMyPopupMenuTipWnd::OnTimer(int id) {
  switch (id) {
    case kTimerShow:
      m_timers[0].stop();
      show();
      raise();
      repaint();
      break;
    case kTimerCursor:
      if (!m_box.contains(m_cursor())) Hide();
      break;
    case kTimerInput:
      if (m_inputDown()) Hide();
      break;
    default:
      break;
  }
}

void CMyPopupMenuTipWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = QApplication::palette();
  const QRegion region = m_place.Region();
  QPainterPath outline;
  outline.addRegion(region);
  // Clipping cuts off the outer half of each line, so the widths of 6 and 2 leave a border of
  // about 3 pixels with a darker edge of 1.
  p.setClipRegion(region);
  p.fillRect(rect(), pal.color(QPalette::ToolTipBase));
  p.setPen(QPen(pal.color(QPalette::Button), 6));
  p.drawPath(outline);
  p.setPen(QPen(pal.color(QPalette::Shadow), 2));
  p.drawPath(outline);
  if (!m_fixedSize.isEmpty()) return;  // the form covers the body
  const QRect inner = m_place.body.adjusted(kMarginX, kMarginY, -kMarginX, -kMarginY);
  int x = inner.left();
  if (!m_icon.isNull()) {
    p.drawImage(QPoint(x, inner.top()), m_icon);
    x += m_icon.width() + kIconGap;
  }
  p.setPen(pal.color(QPalette::ToolTipText));
  p.drawText(QRect(x, inner.top(), inner.right() - x, inner.height()), 0, m_text);
}

// ---- CObjPopupInfoWnd ---------------------------------------------------------

CObjPopupInfoWnd::CObjPopupInfoWnd() : m_form(new CObjInfoForm(this)) {
  m_form->hide();
  KeepFocusOut();
}

void CObjPopupInfoWnd::KeepFocusOut() {
  // Its links are followed with the mouse; the keyboard stays below. The
  // browser makes its inner widgets as it loads, so this runs at each show.
  m_form->setFocusPolicy(Qt::NoFocus);
  for (QWidget* w : m_form->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
}

CObjPopupInfoWnd::~CObjPopupInfoWnd() = default;

bool CObjPopupInfoWnd::Show(QWidget* parent, const QRect& box, bool quick) {
  m_form->m_pObj = m_pObj;
  // Set before the base call because a quick show runs OnTimer at once, and that hides the pop-up
  // while this is false.
  m_bShown = true;
  const bool shown = CMyPopupMenuTipWnd::Show(parent, box, quick);
  // The form's rectangle comes from the placement the base call has just computed, so it cannot be
  // set earlier.
  PlaceForm(true);
  m_form->ShowObjInfo(true);
  KeepFocusOut();
  return shown;
}

void CObjPopupInfoWnd::Refresh() {
  m_form->m_pObj = m_pObj;
  m_form->ShowObjInfo(false);
}

void CObjPopupInfoWnd::Hide() {
  // Cleared first, so a resize or timer tick that still arrives does not bring the form back.
  m_bShown = false;
  m_form->hide();
  CMyPopupMenuTipWnd::Hide();
}

// Both pointers to the object are dropped, here and in the form. Call it before the object is
// deleted, or the next page would be built from freed memory.
void CObjPopupInfoWnd::ForgetObj() {
  Hide();
  m_pObj = nullptr;
  m_form->m_pObj = nullptr;
}

void CObjPopupInfoWnd::OnTimer(int id) {
  if (!m_bShown) {
    Hide();
    return;
  }
  // The pop-up stays while the user reads it and clicks its links.
  if (id == kTimerCursor || id == kTimerInput) return;
  CMyPopupMenuTipWnd::OnTimer(id);
}

QRect CObjPopupInfoWnd::FormRect() const {
  const QRect all(QPoint(0, 0), m_place.window.size());
  // Leaves 10 pixels of border on each side and the 50 of the pointer on the side where it lies. A
  // 300x250 window gives a 280x180 form, at (10, 60) when the body hangs below the anchor and at
  // (10, 10) otherwise.
  return (m_place.flip & 2) ? all.adjusted(10, 60, -10, -10) : all.adjusted(10, 10, -10, -60);
}

void CObjPopupInfoWnd::PlaceForm(bool show) {
  const QRect r = FormRect();
  m_bResizing = true;
  // The form takes back moves it did not allow, also the pending one that
  // a hidden widget receives when it is shown.
  m_form->m_bLayoutAllowed = true;
  // Read before the form is hidden, so a mere resize shows it again only if it was visible.
  const bool visible = show || m_form->isVisible();
  m_form->hide();
  m_form->setGeometry(r);
  if (visible) m_form->show();
  m_form->m_bLayoutAllowed = false;
  m_bResizing = false;
}

void CObjPopupInfoWnd::resizeEvent(QResizeEvent* e) {
  CMyPopupMenuTipWnd::resizeEvent(e);
  if (m_bShown) PlaceForm(false);
}
