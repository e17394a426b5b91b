#pragma once
// The window of the main map view: it forwards mouse, key and size events
// to the view and lets it paint; it holds no map logic of its own.
#include <QtWidgets/QWidget>
#include <memory>

#include "map/mainmapview.h"

class CMapViewWnd final : public QWidget, public MapViewHost_I {
  Q_OBJECT

 public:
  explicit CMapViewWnd(QWidget* parent = nullptr);
  ~CMapViewWnd() override;

  CMainAreaMapWnd& View() { return *m_view; }

  // MapViewHost_I
  void Invalidate() override { update(); }
  void SetWaitCursor(bool on) override;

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

 private:
  std::unique_ptr<CMainAreaMapWnd> m_view;
};
