/*
 * Gives the chart base its plot model, for speed or altitude, and sets the window's object name.
 */
#include "map/speedaltchart.h"

CSpeedView::CSpeedView(int unit, QWidget* parent)
    : CAttributeView(std::make_unique<SpeedPlot_C>(unit), parent) {
  setObjectName(QStringLiteral("SpeedView"));
}

CAltView::CAltView(int unit, QWidget* parent)
    : CAttributeView(std::make_unique<AltPlot_C>(unit), parent) {
  setObjectName(QStringLiteral("AltitudeView"));
}
