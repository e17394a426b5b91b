#include "map/mapviewwnd.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace {

MapKeys_S KeysOf(const QMouseEvent* event) {
  MapKeys_S keys;
  keys.control = (event->modifiers() & Qt::ControlModifier) ? 1 : 0;
  keys.shift = (event->modifiers() & Qt::ShiftModifier) ? 1 : 0;
  return keys;
}

}  // namespace

CMapViewWnd::CMapViewWnd(QWidget* parent)
    : QWidget(parent), m_view(std::make_unique<CMainAreaMapWnd>()) {
  setObjectName(QStringLiteral("MainAreaMapWnd"));
  // The view paints every pixel itself, from one off-screen picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  m_view->SetHost(this);
  m_view->SetPageShownCheck([this] { return isVisible(); });
  m_view->OnCreate();
}

CMapViewWnd::~CMapViewWnd() {
  m_view->SetHost(nullptr);
}

void CMapViewWnd::SetWaitCursor(bool on) {
  if (on)
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

void CMapViewWnd::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Without a picture the plain page background shows.
  if (!m_view->HasPicture()) painter.fillRect(event->rect(), palette().window());
  m_view->PaintView(painter, event->rect());
}

void CMapViewWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_view->OnSize(size());
}

void CMapViewWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_view->OnLButtonDown(event->position().toPoint());
}

void CMapViewWnd::mouseMoveEvent(QMouseEvent* event) {
  m_view->OnMouseMove(event->position().toPoint());
}

void CMapViewWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    m_view->OnLButtonUp(event->position().toPoint(), KeysOf(event));
}

void CMapViewWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    m_view->OnLButtonDblClk(event->position().toPoint());
  else if (event->button() == Qt::RightButton)
    m_view->OnRButtonDblClk(event->position().toPoint());
}

void CMapViewWnd::keyPressEvent(QKeyEvent* event) {
  MapKey key = MapKey::kOther;
  switch (event->key()) {
    case Qt::Key_Left:
      key = MapKey::kLeft;
      break;
    case Qt::Key_Right:
      key = MapKey::kRight;
      break;
    case Qt::Key_Up:
      key = MapKey::kUp;
      break;
    case Qt::Key_Down:
      key = MapKey::kDown;
      break;
    case Qt::Key_Delete:
      key = MapKey::kDelete;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = MapKey::kEnter;
      break;
    default:
      break;
  }
  if (m_view->OnKeyDown(key)) QWidget::keyPressEvent(event);
}

void CMapViewWnd::leaveEvent(QEvent* event) {
  m_view->OnMouseLeave();
  QWidget::leaveEvent(event);
}

void CMapViewWnd::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}
