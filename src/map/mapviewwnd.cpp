/*
 * Connects Qt's widget events to the map view object and carries out what the view asks of its
 * host. Mouse, key and size events are translated and passed to the view; the cursor and the
 * button states are then read back from it. Button and menu commands take one path, OnMapCommand,
 * followed by a refresh of the buttons. A 500 ms timer repeats that refresh to catch changes made
 * elsewhere. The view is owned here but calls back through its host pointer, so that pointer is
 * set before the view is started and cleared before the view is destroyed.
 */
#include "map/mapviewwnd.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <memory>

#include "map/core/rastermap.h"
#include "settings/langstring.h"

namespace {

MapKeys_S KeysOf(const QMouseEvent* event) {
  MapKeys_S keys;
  keys.control = (event->modifiers() & Qt::ControlModifier) ? 1 : 0;
  keys.shift = (event->modifiers() & Qt::ShiftModifier) ? 1 : 0;
  return keys;
}

// Control id and tip string of each on-map button.
struct ButtonDef_S {
  int id;
  uint32_t tip;
};
constexpr ButtonDef_S kButtons[] = {
    {ID_MAPBTN_ZOOMIN, 335},     {ID_MAPBTN_ZOOMOUT, 336},    {ID_MAPBTN_UNDO, 337},
    {ID_MAPBTN_REDO, 338},       {ID_MAPBTN_AREASELECT, 340}, {ID_MAPBTN_REMOVE, 339},
    {ID_MAPBTN_PROPERTIES, 134},
};

// Turns the view's cursor numbers into Qt's standard shapes; a number without a case gives the
// arrow. kCursorKeep asks for no change at all, so ApplyCursor handles it before calling this.
QCursor CursorOf(int id) {
  switch (id) {
    case 131:
    case 142:
    case 222:
    case 237:
    case kCursorCross:
      return QCursor(Qt::CrossCursor);
    case 132:
      return QCursor(Qt::ClosedHandCursor);
    case 133:
      return QCursor(Qt::OpenHandCursor);
    case 135:
      return QCursor(Qt::PointingHandCursor);
    default:
      return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace

// Draws the icon in code on a transparent 16x16 pixmap. The id is a button's control id, except
// that area selection has two pictures, 336 and 337, chosen by the view's button state. An id
// without a case gives an empty icon.
QIcon MapButtonIcon(int id) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor ink(40, 60, 110);
  p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (id) {
    case ID_MAPBTN_ZOOMIN:
      p.drawLine(3, 8, 13, 8);
      p.drawLine(8, 3, 8, 13);
      break;
    case ID_MAPBTN_ZOOMOUT:
      p.drawLine(3, 8, 13, 8);
      break;
    case ID_MAPBTN_UNDO:
    case ID_MAPBTN_REDO: {
      // Redo is the undo arrow mirrored: x becomes 16 - x, so the arrow's tip at (4, 7) lands on
      // (12, 7).
      if (id == ID_MAPBTN_REDO) p.translate(16, 0), p.scale(-1, 1);
      QPainterPath path;
      path.moveTo(4, 7);
      path.cubicTo(7, 3, 14, 4, 13, 11);
      p.drawPath(path);
      p.drawLine(4, 7, 4, 3);
      p.drawLine(4, 7, 8, 7);
      break;
    }
    case 336:
    case 337:
      p.setPen(QPen(ink, 1, Qt::DashLine));
      if (id == 337) p.setBrush(QColor(120, 160, 230, 140));
      p.drawRect(QRectF(2.5, 2.5, 11, 11));
      break;
    case ID_MAPBTN_REMOVE:
      p.setPen(QPen(QColor(170, 30, 30), 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(4, 4, 12, 12);
      p.drawLine(12, 4, 4, 12);
      break;
    case ID_MAPBTN_PROPERTIES:
      p.drawRect(QRectF(3, 2, 10, 12));
      p.setPen(QPen(ink, 1));
      p.drawLine(5, 6, 11, 6);
      p.drawLine(5, 9, 11, 9);
      p.drawLine(5, 12, 9, 12);
      break;
    default:
      break;
  }
  // Painting has to be finished before the pixmap is handed on, since a pixmap should not be
  // copied while a painter is active on it.
  p.end();
  return QIcon(pm);
}

CMapViewWnd::CMapViewWnd(QWidget* parent)
    : QWidget(parent), m_view(std::make_unique<CMainAreaMapWnd>()) {
  setObjectName(QStringLiteral("MainAreaMapWnd"));
  // The view paints every pixel itself, from one off-screen picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // The host, the visibility check and the buttons are all in place before OnCreate, so a host
  // call made from there, such as EnableZoomButtons, finds the buttons it works on.
  m_view->SetHost(this);
  m_view->SetPageShownCheck([this] { return isVisible(); });
  CreateButtons();
  m_view->OnCreate();
  // The layers are read from now on, off this thread.
  WatchMapLayers();
}

// Runs at construction and again at each paint, so it must be cheap and repeatable: insert()
// reports true only for a layer not seen before, and each layer therefore gets one ready callback
// however often the window is painted.
void CMapViewWnd::WatchMapLayers() {
  for (CMapDraw* layer : m_view->MapLayers())
    if (m_watchedLayers.insert(layer).second) layer->WhenReady(this, [this] { update(); });
}

void CMapViewWnd::CreateButtons() {
  for (const ButtonDef_S& def : kButtons) {
    auto* b = new QToolButton(this);
    b->setObjectName(QStringLiteral("MapButton%1").arg(def.id));
    b->setFixedSize(20, 20);
    b->setIcon(MapButtonIcon(def.id));
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    const int id = def.id;
    connect(b, &QToolButton::clicked, this, [this, id] {
      m_view->OnMapCommand(id);
      // Shows the command's effect on the buttons at once instead of up to half a second later.
      RefreshButtons();
    });
    m_buttons[def.id] = b;
  }
  UpdateButtonTips();
  // The zoom buttons are set here and through the host call only; RefreshButtons leaves them
  // alone.
  EnableZoomButtons(m_view->HasPicture());
  RefreshButtons();
  m_buttonTimer.setInterval(500);
  connect(&m_buttonTimer, &QTimer::timeout, this, &CMapViewWnd::RefreshButtons);
  m_buttonTimer.start();
}

// Gives null for an id that has no button, which the callers test before use.
QToolButton* CMapViewWnd::Button(int id) const {
  auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

void CMapViewWnd::UpdateButtonTips() {
  for (const ButtonDef_S& def : kButtons)
    if (QToolButton* b = Button(def.id)) {
      QString tip;
      LoadLangString(def.tip, tip);
      b->setToolTip(tip);
    }
}

void CMapViewWnd::EnableZoomButtons(bool enabled) {
  for (int id : {int(ID_MAPBTN_ZOOMIN), int(ID_MAPBTN_ZOOMOUT)})
    if (QToolButton* b = Button(id)) b->setEnabled(enabled);
}

void CMapViewWnd::RefreshButtons() {
  const MapButtonStates_S s = m_view->ButtonStates();
  if (QToolButton* b = Button(ID_MAPBTN_UNDO)) b->setEnabled(s.undo);
  if (QToolButton* b = Button(ID_MAPBTN_REDO)) b->setEnabled(s.redo);
  if (QToolButton* b = Button(ID_MAPBTN_AREASELECT)) {
    b->setEnabled(s.areaSelect);
    // The property remembers which picture the button carries, so the timer does not redraw an
    // unchanged icon twice a second. Before the first refresh it is unset and reads as 0, so any
    // other icon number is applied then.
    if (b->property("iconId").toInt() != s.areaSelectIcon) {
      b->setIcon(MapButtonIcon(s.areaSelectIcon));
      b->setProperty("iconId", s.areaSelectIcon);
    }
  }
  if (QToolButton* b = Button(ID_MAPBTN_REMOVE)) b->setEnabled(s.remove);
  if (QToolButton* b = Button(ID_MAPBTN_PROPERTIES)) b->setEnabled(s.properties);
}

void CMapViewWnd::LayoutButtons() {
  const QRect client = rect();
  for (const auto& [id, b] : m_buttons) b->setGeometry(CMainAreaMapWnd::ButtonRect(id, client));
}

void CMapViewWnd::ApplyCursor() {
  // Without a picture the window keeps the default cursor.
  if (!m_view->HasPicture()) {
    unsetCursor();
    return;
  }
  int id = m_view->CursorId();
  // The view has no wish of its own here, so the cursor set last stays.
  if (id == kCursorKeep) return;
  setCursor(CursorOf(id));
}

// The order matters: the point is stored and the object under it selected before the items are
// built, because each item's state is asked from the view and has to reflect that selection.
QMenu* CMapViewWnd::MakeContextMenu(QPoint at) {
  CMainAreaMapWnd& view = *m_view;
  view.SetContextPoint(at);
  view.SelectAtPoint(at, MapKeys_S(), 1, 0);
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("MapContextMenu"));
  // The menu's items; an id of 0 is a separator. Add Calibration Point is
  // not offered: a calibration point made here would calibrate nothing.
  constexpr struct {
    int id;
    uint32_t textId;
    bool toggle;
  } kItems[] = {{ID_MAP_SPLIT_TRACK, 42110, false},
                {ID_MAP_DELETE_POINT, 42111, false},
                {0, 0, false},
                {ID_MAP_DELETE_SELECTED, 42112, false},
                {0, 0, false},
                {ID_MAP_NEW_ROUTE, 42104, true},
                {ID_MAP_NEW_ROUTE_HERE, 43100, false},
                {ID_MAP_CONTINUE_TRACK, 43101, false},
                {0, 0, false},
                {ID_MAP_SHOW_CALIB, 42101, true},
                {ID_MAP_SHOW_EXTPOI, 42102, true},
                {ID_MAP_SHOW_INFOTIP, 42103, true},
                {0, 0, false},
                {ID_MAP_PROPERTIES, 42113, false}};
  for (const auto& item : kItems) {
    if (item.id == 0) {
      menu->addSeparator();
      continue;
    }
    QString text;
    LoadLangString(item.textId, text);
    QAction* a = menu->addAction(text);
    a->setObjectName(QStringLiteral("MapCommand%1").arg(item.id));
    a->setData(item.id);
    const MapCmdUi_S ui = view.MapCommandState(item.id);
    a->setEnabled(ui.enabled);
    // The toggle flag decides whether an item can show a check mark; for the others the checked
    // state has no visible effect.
    a->setCheckable(item.toggle);
    a->setChecked(ui.checked);
    const int id = item.id;
    // setChecked does not emit triggered, so setting the marks above runs no command.
    connect(a, &QAction::triggered, this, [this, id] {
      m_view->OnMapCommand(id);
      RefreshButtons();
      update();
    });
  }
  return menu;
}

void CMapViewWnd::contextMenuEvent(QContextMenuEvent* event) {
  // The window is the menu's parent and would keep it until its own end; the pointer deletes it as
  // soon as exec() returns, so menus do not pile up.
  std::unique_ptr<QMenu> menu(MakeContextMenu(event->pos()));
  menu->exec(event->globalPos());
}

void CMapViewWnd::ShowInPage() {
  // The page's stack sizes the view to the selected page's client area.
  if (QWidget* page = parentWidget(); page && size() != page->size()) resize(page->size());
  show();
  update();
}

void CMapViewWnd::hideEvent(QHideEvent* event) {
  // Hiding this window does not by itself close the view's pop-ups, so they are taken down with
  // it.
  m_view->HidePopups();
  QWidget::hideEvent(event);
}

CMapViewWnd::~CMapViewWnd() {
  // m_view is destroyed only after this body, when the window is already partly gone. Without a
  // host the view cannot call back into it during its own teardown.
  m_view->SetHost(nullptr);
}

// Qt keeps override cursors on a stack, so each call with true needs one with false; an unmatched
// one leaves the wait cursor over the whole application.
void CMapViewWnd::SetWaitCursor(bool on) {
  if (on)
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

// The window is marked opaque, so Qt clears nothing beforehand and whatever is not painted here
// keeps old pixels. That is why the background is filled when there is no picture.
void CMapViewWnd::paintEvent(QPaintEvent* event) {
  WatchMapLayers();  // layers set after construction
  QPainter painter(this);
  // Without a picture the plain page background shows.
  if (!m_view->HasPicture()) painter.fillRect(event->rect(), palette().window());
  m_view->PaintView(painter, event->rect());
}

// The view learns its new size first, then the buttons are placed against the new client
// rectangle, and OnViewResized follows once both are done.
void CMapViewWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_view->OnSize(size());
  LayoutButtons();
  m_view->OnViewResized();
}

void CMapViewWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Cleared at the press, so a value found at the release was set since then and not left over
    // from an earlier drag.
    m_view->m_nReleaseCursor = 0;
    m_view->OnLButtonDown(event->position().toPoint(), KeysOf(event));
    ApplyCursor();
  }
}

void CMapViewWnd::mouseMoveEvent(QMouseEvent* event) {
  // Mouse tracking is on, so moves arrive with no button held as well, and the cursor follows what
  // lies under the pointer.
  m_view->OnMouseMove(event->position().toPoint());
  ApplyCursor();
}

void CMapViewWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_view->OnLButtonUp(event->position().toPoint(), KeysOf(event));
    ApplyCursor();
    // The open hand until the next move.
    if (m_view->m_nReleaseCursor) setCursor(CursorOf(m_view->m_nReleaseCursor));
    RefreshButtons();
  }
}

// Qt sends this in place of the second press, so a double click reaches the view as down, up,
// double click, up, without a second OnLButtonDown.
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
    case Qt::Key_Escape:
      key = MapKey::kEscape;
      break;
    default:
      break;
  }
  // A true result means the view did not use the key, and the base class then lets it travel on to
  // the parent. Keys without a case are offered to the view too, as kOther.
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
