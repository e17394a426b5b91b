#pragma once
// The two profiles: GPS-log speed and point altitude, in the chart's unit
// (unit 1 miles per hour and feet, any other km/h and metres).
#include "map/core/profilemodel.h"

class SpeedPlot_C : public AttributePlot_C {
 public:
  explicit SpeedPlot_C(int unit);
  // The logged speed; 0 for a point without a log.
  double GetPointValue(const kdzWayPoint_C* wp) const override;
  // Bands of 20 from 0.
  void CalcValueScale() override;
  QString GetUnitText() const override;

 protected:
  double SampleValue(const kdzWayPoint_C* wp, bool hasLog, double speed) const override;
};

class AltPlot_C : public AttributePlot_C {
 public:
  explicit AltPlot_C(int unit);
  // The point's stored altitude.
  double GetPointValue(const kdzWayPoint_C* wp) const override;
  // Steps of 1000, 500, 200, 100 or 10 by the highest point.
  void CalcValueScale() override;
  QString GetUnitText() const override;
};
