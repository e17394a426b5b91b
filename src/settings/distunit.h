#pragma once
// Distances, speeds and altitudes in the user's unit (option "DistanceUnit":
// 0 kilometres and metres, 1 miles and feet, 2 nautical miles and feet).
// Numbers are written in the C locale whatever the user's locale, and a
// tie rounds as the C library rounds ("%.1f" of 1.25 is "1.2").
#include <QtCore/QString>
#include <cstdint>

// The shared unit holder; callers store the current unit in it right before
// they format.
struct DistUnit_S {
  int32_t unit = 0;
  static DistUnit_S& g_GetDistUnit();
};

// Kilometres in the holder's unit: miles for 1, nautical miles for 2, else
// unchanged.
double ConvertDistance(const DistUnit_S& holder, double km);
// Every unit text (here and in the speed and altitude texts below) comes
// from the string table, so grids, panes and charts name a unit alike in
// the interface language.
// Number and unit text of a distance in kilometres:
//   0: "%.1f" "km" when |km| >= 1, else whole metres (truncated) "m";
//   1: "%.1f" "mi" when |miles| >= 1, else whole feet "ft";
//   2: "%.1f" "NM" always.
// Another unit, or a distance that is not a finite number, writes nothing
// and answers false.
bool FormatDistanceText(const DistUnit_S& holder, double km, QString& number, QString& unitText);
// Number and unit text of an altitude in metres: unit 0 whole metres "m",
// units 1 and 2 whole feet "ft"; otherwise nothing is written (false).
bool FormatAltitudeText(const DistUnit_S& holder, double metres, QString& number,
                        QString& unitText);

// The same under the names the first map pages use: the holder's unit,
// and the conversion for a unit given directly.
int32_t& GetUnitChoice();
double ConvertByUnit(double value, int unitChoice);

// "number unit" texts for a unit code, as grids and panes show them; empty
// when nothing is written.
QString DistanceText(double km, int unit);
QString AltitudeText(double metres, int unit);

// Speeds and the altitudes of track points in tips and charts, which know
// only two systems: unit 1 shows miles per hour and feet, every other unit
// km/h and metres.
double ConvertSpeed(int unit, double kmh);
double ConvertPointAltitude(int unit, double metres);
// The unit texts in the interface language ("mi/h" or "km/h", "ft" or "m").
QString SpeedUnitText(int unit);
QString PointAltitudeUnitText(int unit);
// "%d unit" of the converted value, truncated toward zero.
QString SpeedText(double kmh, int unit);
QString PointAltitudeText(double metres, int unit);
