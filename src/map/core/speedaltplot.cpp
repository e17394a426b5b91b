/*
 * Turns way points into chart values in the chosen unit and lays out the value axis of each chart.
 * The axis is cut from m_maximum, m_plot and m_textHeight, so these must be set before
 * CalcValueScale runs. Both axes start at 0 and have at least one band, even when the maximum is
 * zero or negative.
 */
#include "map/core/speedaltplot.h"

#include <algorithm>

#include "settings/distunit.h"
#include "store/model/kdzmodel.h"

namespace {

// The maximum as a whole number; absurd values are held so the band count
// stays an int.
int WholeMaximum(double m) {
  // Only NaN differs from itself; clamp would let it through, and converting it to int is
  // undefined.
  if (!(m == m)) return 0;
  return static_cast<int>(std::clamp(m, 0.0, 1e8));
}

constexpr uint32_t kStrSpeedView = 43209;     // "Speed View"
constexpr uint32_t kStrAltitudeView = 43210;  // "Altitude View"

// Both charts: bands fill the plot below the header line of text.
int StepHeight(const PlotRect_S& plot, int textHeight, int stepCount) {
  // Whole pixels per band; the division's remainder stays unused.
  return stepCount > 0 ? (plot.bottom - textHeight - plot.top) / stepCount : 0;
}

}  // namespace

SpeedPlot_C::SpeedPlot_C(int unit) : AttributePlot_C(unit) {
  m_titleId = kStrSpeedView;
}

double SpeedPlot_C::GetPointValue(const kdzWayPoint_C* wp) const {
  uint32_t t1 = 0, t2 = 0;
  double speed = 0;
  if (!wp || !wp->GetLog(&t1, &t2, &speed)) return 0;
  return ConvertSpeed(m_unit, speed);
}

double SpeedPlot_C::SampleValue(const kdzWayPoint_C*, bool hasLog, double speed) const {
  return hasLog ? ConvertSpeed(m_unit, speed) : 0;
}

void SpeedPlot_C::CalcValueScale() {
  const int m = WholeMaximum(m_maximum);
  m_axisBase = 0;
  m_axisStep = 20;
  // The extra band keeps the maximum inside the axis: 95 gives 5 bands up to 100, and exactly 100
  // gives 6 up to 120.
  m_stepCount = m / 20 + 1;
  m_stepHeight = StepHeight(m_plot, m_textHeight, m_stepCount);
}

QString SpeedPlot_C::GetUnitText() const {
  return SpeedUnitText(m_unit);
}

AltPlot_C::AltPlot_C(int unit) : AttributePlot_C(unit) {
  m_titleId = kStrAltitudeView;
}

double AltPlot_C::GetPointValue(const kdzWayPoint_C* wp) const {
  return wp ? ConvertPointAltitude(m_unit, wp->fAltitude) : 0;
}

void AltPlot_C::CalcValueScale() {
  const int m = WholeMaximum(m_maximum);
  int step = 1000;
  // Each limit belongs to the coarser step: 99 takes steps of 10 (10 bands), 100 takes steps of
  // 100 (2 bands).
  if (m < 100)
    step = 10;
  else if (m < 500)
    step = 100;
  else if (m < 1000)
    step = 200;
  else if (m < 5000)
    step = 500;
  m_axisBase = 0;
  m_axisStep = step;
  m_stepCount = m / step + 1;
  m_stepHeight = StepHeight(m_plot, m_textHeight, m_stepCount);
}

QString AltPlot_C::GetUnitText() const {
  return PointAltitudeUnitText(m_unit);
}
