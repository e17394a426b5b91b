/*
 * Stacks the two charts in a layout without margins; the shorter constructor forwards the current
 * distance unit.
 */
#include "map/speedaltpage.h"

#include <QtWidgets/QVBoxLayout>

#include "map/speedaltchart.h"
#include "settings/options.h"

CSpeedAltitudeViewDlg::CSpeedAltitudeViewDlg(QWidget* parent)
    : CSpeedAltitudeViewDlg(GetDistanceUnit(), parent) {}

// m_alt is constructed first, as the members are declared, but the order of the addWidget calls
// puts speed on top.
CSpeedAltitudeViewDlg::CSpeedAltitudeViewDlg(int unit, QWidget* parent)
    : QWidget(parent), m_alt(new CAltView(unit, this)), m_speed(new CSpeedView(unit, this)) {
  setObjectName(QStringLiteral("SpeedAltitudePage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Equal stretch and no minimum: the halves stay halves at any size.
  layout->addWidget(m_speed, 1);
  layout->addWidget(m_alt, 1);
  m_alt->SetShowHeader(false);
  m_alt->SetShowButtons(false);
}
