#include "photo/core/photoexif.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTime>
#include <cmath>
#include <cstdio>

#include "utDM/filetime.h"

namespace {

constexpr int64_t kTicksPerSec = 10000000;
constexpr int64_t kUnixEpochSecs = int64_t(kFileTimeUnixEpoch / kTicksPerSec);

}  // namespace

uint64_t ParseExifDateTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return 0;
  const QDate date(y, mo, d);
  if (y < 1601 || !date.isValid() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
    return 0;
  const QDateTime dt(date, QTime(h, mi, s), Qt::UTC);
  const int64_t secs = dt.toSecsSinceEpoch() + kUnixEpochSecs;
  return secs < 0 ? 0 : uint64_t(secs) * kTicksPerSec;
}

std::string FormatExifDateTime(uint64_t fileTime) {
  const int64_t secs = int64_t(fileTime / kTicksPerSec) - kUnixEpochSecs;
  const QDateTime dt = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
  const QDate d = dt.date();
  const QTime t = dt.time();
  if (!dt.isValid() || d.year() < 1601 || d.year() > 9999) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4d:%.2d:%.2d %.2d:%.2d:%.2d", d.year(), d.month(), d.day(),
                t.hour(), t.minute(), t.second());
  return buf;
}

int ExifExposureField(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  if (seconds >= 1) return seconds >= 2147483647.0 ? -2147483647 : -int(seconds);
  // A hair above the quotient, so that 1 / 0.333333333333 gives 3, not 2.
  const double inverse = 1.0 / seconds * (1 + 1e-9);
  if (inverse >= 2147483647.0) return 0;
  const int n = int(inverse);
  if (n < 10) return n;
  const int r = n % 10;
  if (r >= 1 && r <= 4) return n - r;
  if (r >= 6) return n + 10 - r;
  return n;
}

int ExifExposureField(const ExifRational_S& r) {
  if (r.den == 0 || r.num == 0) return 0;
  return ExifExposureField(double(r.num) / double(r.den));
}

double ExifRationalValue(const ExifRational_S& r) {
  return r.den == 0 ? 0.0 : double(r.num) / double(r.den);
}

double ExifDmsDegrees(const ExifDms_T& dms) {
  return ExifRationalValue(dms[0]) + ExifRationalValue(dms[1]) / 60.0 +
         ExifRationalValue(dms[2]) / 3600.0;
}

ExifDms_T ExifDegreesToDms(double degrees) {
  double v = std::fabs(degrees);
  if (!std::isfinite(v) || v > 360) v = 0;
  const int64_t d = int64_t(v);
  const double minutes = (v - double(d)) * 60.0;
  int64_t m = int64_t(minutes);
  int64_t ms = int64_t((minutes - double(m)) * 60.0 * 1000.0);
  if (m < 0) m = 0;
  if (ms < 0) ms = 0;
  if (ms > 59999) ms = 59999;
  return {ExifRational_S{d, 1}, ExifRational_S{m, 1}, ExifRational_S{ms, 1000}};
}

ExifGpsWrite_S MakeExifGps(double latitude, double longitude, double altitude) {
  ExifGpsWrite_S g;
  g.latRef = latitude > 0 ? "N" : "S";
  g.lonRef = longitude > 0 ? "E" : "W";
  g.altRef = altitude >= 0 ? 0 : 1;
  g.lat = ExifDegreesToDms(latitude);
  g.lon = ExifDegreesToDms(longitude);
  double a = std::fabs(altitude);
  if (!std::isfinite(a) || a > 4e9) a = 0;
  g.alt = ExifRational_S{int64_t(a), 1};
  return g;
}
