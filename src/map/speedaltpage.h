#pragma once
// The speed/altitude page of the lower tabs: the speed chart above the
// altitude chart, half the page each. Only the speed chart has the header
// and the window buttons; the charts follow each other through the hub.
#include <QtWidgets/QWidget>

class CAltView;
class CSpeedView;

class CSpeedAltitudeViewDlg : public QWidget {
  Q_OBJECT
 public:
  // Both charts with the distance unit of the options; later changes reach
  // them through the hub.
  explicit CSpeedAltitudeViewDlg(QWidget* parent = nullptr);
  // Both charts with the given unit.
  explicit CSpeedAltitudeViewDlg(int unit, QWidget* parent = nullptr);

  CSpeedView* SpeedView() const { return m_speed; }
  CAltView* AltView() const { return m_alt; }

 private:
  CAltView* m_alt;
  CSpeedView* m_speed;
};
