/*
 * Converts distances, altitudes and speeds from metric values into the unit a code selects, and
 * joins the number to a unit name from Lang. The Format functions choose number and unit together
 * and report whether they wrote them; the shorter text functions wrap them. Speeds and point
 * altitudes distinguish only unit 1 from the rest. The holder from g_GetDistUnit is shared, while
 * functions that take a unit code do not read it.
 */
#include "settings/distunit.h"

#include <algorithm>
#include <cmath>

#include "settings/langstring.h"
#include "settings/numbertext.h"
#include "utDM/strformat.h"

namespace {

constexpr double kMilesPerKm = 0.621504;
constexpr double kNauticalMilesPerKm = 0.5399568;
constexpr double kFeetPerMile = 5280;
constexpr double kFeetPerMetre = 3.2808399;

constexpr uint32_t kStrKmh = 266;
constexpr uint32_t kStrMetres = 305;
constexpr uint32_t kStrMph = 304;
constexpr uint32_t kStrFeet = 306;
constexpr uint32_t kStrKm = 43849;
constexpr uint32_t kStrMiles = 43850;
constexpr uint32_t kStrNauticalMiles = 43851;

// Whole units of a value, truncated toward zero. Values beyond what a
// 64-bit count holds are clamped rather than overflowed.
QString Whole(double v) {
  // The limit lies just below 2^63, beyond which the cast is undefined. std::clamp lets NaN
  // through, so callers must test for a finite value first.
  constexpr double kMax = 9.2e18;
  const long long n = static_cast<long long>(std::clamp(v, -kMax, kMax));
  return QString::fromStdString(FormatA("%lld", n));
}

// The interface language's decimal sign: these texts are only ever shown.
QString OneDecimal(double v) {
  return ShownNumber(v, 1);
}

QString Joined(bool ok, const QString& number, const QString& unitText) {
  return ok ? number + u' ' + unitText : QString();
}

}  // namespace

DistUnit_S& DistUnit_S::g_GetDistUnit() {
  // Made on the first call and kept until the program ends, so a change made through the reference
  // is seen by later readers.
  static DistUnit_S holder;
  return holder;
}

double ConvertDistance(const DistUnit_S& holder, double km) {
  switch (holder.unit) {
    case 1:
      return km * kMilesPerKm;
    case 2:
      return km * kNauticalMilesPerKm;
    default:
      return km;
  }
}

bool FormatDistanceText(const DistUnit_S& holder, double km, QString& number, QString& unitText) {
  // Leaves number and unitText as the caller had them.
  if (!std::isfinite(km)) return false;
  switch (holder.unit) {
    case 0:
      // The unrounded value decides: 0.9996 km is written as 999 metres, not as 1.0 km.
      if (std::fabs(km) >= 1) {
        number = OneDecimal(km);
        unitText = Lang(kStrKm);
      } else {
        number = Whole(km * 1000);
        unitText = Lang(kStrMetres);
      }
      return true;
    case 1: {
      const double miles = km * kMilesPerKm;
      // The border is one mile, not one kilometre: 1.5 km is 0.932 miles and becomes 4922 feet.
      if (std::fabs(miles) >= 1) {
        number = OneDecimal(miles);
        unitText = Lang(kStrMiles);
      } else {
        number = Whole(miles * kFeetPerMile);
        unitText = Lang(kStrFeet);
      }
      return true;
    }
    case 2:
      // There is no smaller unit here, so 0.05 km rounds to zero with one decimal.
      number = OneDecimal(km * kNauticalMilesPerKm);
      unitText = Lang(kStrNauticalMiles);
      return true;
    default:
      return false;
  }
}

bool FormatAltitudeText(const DistUnit_S& holder, double metres, QString& number,
                        QString& unitText) {
  if (!std::isfinite(metres)) return false;
  switch (holder.unit) {
    case 0:
      number = Whole(metres);
      unitText = Lang(kStrMetres);
      return true;
    case 1:
    case 2:
      number = Whole(metres * kFeetPerMetre);
      unitText = Lang(kStrFeet);
      return true;
    default:
      return false;
  }
}

// Returns a reference, so assigning to the result changes the shared unit.
int32_t& GetUnitChoice() {
  return DistUnit_S::g_GetDistUnit().unit;
}

double ConvertByUnit(double value, int unitChoice) {
  return ConvertDistance(DistUnit_S{unitChoice}, value);
}

QString DistanceText(double km, int unit) {
  QString number, unitText;
  const bool ok = FormatDistanceText(DistUnit_S{unit}, km, number, unitText);
  return Joined(ok, number, unitText);
}

QString AltitudeText(double metres, int unit) {
  QString number, unitText;
  const bool ok = FormatAltitudeText(DistUnit_S{unit}, metres, number, unitText);
  return Joined(ok, number, unitText);
}

double ConvertSpeed(int unit, double kmh) {
  return unit == 1 ? kmh * kMilesPerKm : kmh;
}

double ConvertPointAltitude(int unit, double metres) {
  return unit == 1 ? metres * kFeetPerMetre : metres;
}

QString SpeedUnitText(int unit) {
  return Lang(unit == 1 ? kStrMph : kStrKmh);
}

QString PointAltitudeUnitText(int unit) {
  return Lang(unit == 1 ? kStrFeet : kStrMetres);
}

QString SpeedText(double kmh, int unit) {
  // Infinity and NaN give an empty text. For unit 1, 100 km/h converts to 62.1504 and shows as 62.
  if (!std::isfinite(kmh)) return QString();
  return Whole(ConvertSpeed(unit, kmh)) + u' ' + SpeedUnitText(unit);
}

QString PointAltitudeText(double metres, int unit) {
  if (!std::isfinite(metres)) return QString();
  return Whole(ConvertPointAltitude(unit, metres)) + u' ' + PointAltitudeUnitText(unit);
}
