#pragma once
// The small speech balloon the web map shows at the mouse: it appears after
// a delay with its tail on a screen position and hides itself as soon as the
// mouse leaves that position.
#include <QtCore/QPoint>
#include <QtCore/QSize>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtGui/QPolygon>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>
#include <functional>

// The balloon's shape for a text extent: body W x H (text grown by 12 on
// each side and 10 above and below), the window W x (H + 25), the tail's
// tip at (W - 12, H + 15).
struct XInfoTipShape_S {
  int w = 0;
  int h = 0;
  QSize WindowSize() const { return {w, h + 25}; }
  QPoint Tip() const { return {w - 12, h + 15}; }
  QPolygon Tail() const;
  QRegion Region() const;
  // Top left of a window whose tail's tip lies on the position.
  QPoint WindowPos(QPoint position) const { return position - Tip(); }
};
XInfoTipShape_S XInfoTipShapeFor(QSize textExtent, QSize icon = QSize());

class CXInfoTip : public QWidget {
  Q_OBJECT
 public:
  enum : int { kTimerShow = 100, kTimerWatch = 101 };

  CXInfoTip();
  ~CXInfoTip() override;

  // Takes the parent as owner and the default GUI font.
  void Create(QWidget* parent);
  // Stores the text and position (the mouse position without one) and arms
  // the show timer.
  void Show(const QString& text, const QPoint* position = nullptr);
  // Hides the tip, a show still waiting for its delay included.
  void Hide();

  // The mouse position in screen pixels; a test plugs in its own.
  std::function<QPoint()> m_cursor;

  // The timer that runs (0 none) and its interval; OnTimer does its work.
  int RunningTimer() const { return m_timerId; }
  int RunningInterval() const { return m_timer.interval(); }
  void OnTimer(int id);

  int m_nShowDelay = 500;
  QPoint m_ptOrigin;
  QString m_szText;
  // The shape of the last show; a new text keeps it until the show timer.
  XInfoTipShape_S m_shape;
  // The text's extent with the font, from (0, 0).
  QSize TextExtent(const QString& text) const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void StartTimer(int id, int ms);
  void StopTimer();

  QTimer m_timer;
  int m_timerId = 0;
  QFont m_font;
};
