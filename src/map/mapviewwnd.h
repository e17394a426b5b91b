#pragma once
// The window of the main map view: it forwards mouse, key and size events
// to the view, lets it paint, and carries the seven on-map buttons and the
// context menu; it holds no map logic of its own.
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>
#include <map>
#include <memory>
#include <set>

#include "map/mainmapview.h"

class QMenu;
class QToolButton;

class CMapViewWnd final : public QWidget, public MapViewHost_I {
  Q_OBJECT

 public:
  explicit CMapViewWnd(QWidget* parent = nullptr);
  ~CMapViewWnd() override;

  CMainAreaMapWnd& View() { return *m_view; }

  // MapViewHost_I
  void Invalidate() override { update(); }
  void SetWaitCursor(bool on) override;
  void UpdateButtonTips() override;
  void EnableZoomButtons(bool enabled) override;

  // An on-map button by its control id (144, 133, 333, 332, 336, 334, 315).
  QToolButton* Button(int id) const;
  // The refresh of the 500 ms timer: undo, redo, area selection, remove and
  // properties.
  void RefreshButtons();
  // The cursor the view's mode asks for.
  void ApplyCursor();
  QTimer& ButtonTimer() { return m_buttonTimer; }
  // The context menu for a click at a client point, with every item's
  // enabling and check mark; the object there is selected first. The
  // caller owns the menu.
  QMenu* MakeContextMenu(QPoint at);
  void ShowInPage() override;
  QPoint ClientToScreen(QPoint p) const override { return mapToGlobal(p); }
  QWidget* PopupOwner() override { return window(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void CreateButtons();
  void LayoutButtons();
  // Repaints when a map layer that is still being read is ready.
  void WatchMapLayers();

  std::unique_ptr<CMainAreaMapWnd> m_view;
  std::map<int, QToolButton*> m_buttons;
  std::set<CMapDraw*> m_watchedLayers;
  // Timer 556: keeps the buttons' enabling current.
  QTimer m_buttonTimer;
};

// The picture of an on-map button (144, 133, 333, 332, 336, 337, 334, 315).
QIcon MapButtonIcon(int id);
