#pragma once
// The map view's object pop-up: a balloon whose pointer points at the box of
// a place mark or track on the screen, holding that object's information
// form.
#include <QtCore/QRect>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPolygon>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>
#include <functional>

class CObjInfoForm;
struct kdzObj_S;

// Where the balloon goes for a body w x h (margins included), an anchor and
// the work area: the window is w x (h + 50); the pointer leaves the right
// side downwards unless that would leave the work area, then the left side
// (flip bit 0) or upwards with the body 50 lower (flip bit 1).
struct PopupPlacement_S {
  QRect window;      // screen rectangle, kept inside the work area
  QRect body;        // window coordinates
  QPolygon pointer;  // window coordinates
  int flip = 0;
  QRegion Region() const;
};
PopupPlacement_S PlacePopupBalloon(QSize body, QPoint anchor, const QRect& workArea);

// How long a show waits: 0 with quick, 20 ms when visible or shown within
// the last second, else 500 ms.
int PopupShowDelay(bool quick, bool visible, qint64 nowMs, qint64 lastShowMs, bool everShown);

class CMyPopupMenuTipWnd : public QWidget {
  Q_OBJECT
 public:
  enum : int { kTimerShow = 669, kTimerCursor = 671, kTimerInput = 673 };

  CMyPopupMenuTipWnd();
  ~CMyPopupMenuTipWnd() override;

  // The box in screen pixels; answers whether it was shown.
  virtual bool Show(QWidget* parent, const QRect& box, bool quick);
  virtual void Hide();
  void SetIcon(const QImage& icon) { m_icon = icon; }
  void SetFixedBodySize(QSize s) { m_fixedSize = s; }
  QSize FixedBodySize() const { return m_fixedSize; }

  // Plugs for tests: a monotonic clock in ms, the cursor in screen pixels,
  // whether a button, Alt or a menu is down, the work area of a point.
  std::function<qint64()> m_clock;
  std::function<QPoint()> m_cursor;
  std::function<bool()> m_inputDown;
  std::function<QRect(QPoint)> m_workArea;

  virtual void OnTimer(int id);
  bool IsTimerRunning(int id) const;
  int TimerInterval(int id) const;
  const QRect& Box() const { return m_box; }
  const PopupPlacement_S& Placement() const { return m_place; }
  int m_nStyle = 1;

 protected:
  void paintEvent(QPaintEvent* e) override;
  // Escape hides it, and so does any dialog that opens.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void StopTimers();
  // Body size before margins: the fixed size, else the text.
  QSize ContentSize() const;

  QRect m_box;
  QImage m_icon;
  QSize m_fixedSize;
  QString m_text;
  PopupPlacement_S m_place;
  qint64 m_lastShow = 0;
  bool m_everShown = false;
  QTimer m_timers[3];
};

class CObjPopupInfoWnd : public CMyPopupMenuTipWnd {
  Q_OBJECT
 public:
  CObjPopupInfoWnd();
  ~CObjPopupInfoWnd() override;

  bool Show(QWidget* parent, const QRect& box, bool quick) override;
  void Refresh();
  void Hide() override;
  // Hides the pop-up and forgets its object (its project is closing).
  void ForgetObj();
  bool IsShown() const { return m_bShown; }
  void OnTimer(int id) override;

  CObjInfoForm& Form() { return *m_form; }
  // Where the form goes: 10 in from the sides and the body's far edge, 60
  // from the pointer's side.
  QRect FormRect() const;
  kdzObj_S* m_pObj = nullptr;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void PlaceForm(bool show);
  void KeepFocusOut();
  CObjInfoForm* m_form;
  bool m_bShown = false;
  bool m_bResizing = false;
};
