#include "photo/core/photoexif.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTime>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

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

namespace {

// Reads the numbers of one TIFF block in its byte order; every read is
// bounded by the caller.
struct TiffBlock {
  const unsigned char* p;
  uint64_t size;
  bool big;
  uint32_t U16(uint64_t at) const {
    return big ? uint32_t(p[at]) << 8 | p[at + 1] : uint32_t(p[at + 1]) << 8 | p[at];
  }
  uint32_t U32(uint64_t at) const {
    return big ? uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 |
                     p[at + 3]
               : uint32_t(p[at + 3]) << 24 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 1]) << 8 |
                     p[at];
  }
};

// Bytes of one value of each TIFF type (0: a type no reader knows).
uint64_t TypeBytes(uint32_t type) {
  static constexpr uint8_t kBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < sizeof kBytes ? kBytes[type] : 0;
}

// Directories a tag leads to: the EXIF, GPS and interoperability ones.
bool LeadsToDirectory(uint32_t tag) {
  return tag == 0x8769 || tag == 0x8825 || tag == 0xA005;
}

// Walks the directory at offset and those it leads to; false at the first
// damage. visited holds every directory entered, so a loop is seen.
bool DirectoryWhole(const TiffBlock& b, uint64_t offset, std::vector<uint64_t>& visited,
                    int depth) {
  if (depth > 8 || offset < 8 || offset + 2 > b.size) return false;
  if (std::find(visited.begin(), visited.end(), offset) != visited.end()) return false;
  visited.push_back(offset);
  const uint64_t count = b.U16(offset);
  const uint64_t entries = offset + 2;
  if (entries + 12 * count > b.size) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t e = entries + 12 * i;
    const uint32_t tag = b.U16(e), type = b.U16(e + 2);
    const uint64_t n = b.U32(e + 4), unit = TypeBytes(type);
    // A pointer to a directory that holds no single offset (none, several,
    // or a number or text of another type) leads nowhere: the directory
    // (GPS, say) cannot be found, nor one written in its place.
    if (LeadsToDirectory(tag) && (n != 1 || (type != 4 && type != 13))) return false;
    if (unit == 0) continue;  // a type of no reader's: its value is not read
    const uint64_t bytes = n * unit;
    if (bytes > 4 && (b.U32(e + 8) < 8 || b.U32(e + 8) + bytes > b.size)) return false;
    if (LeadsToDirectory(tag)) {
      const uint64_t sub = b.U32(e + 8);
      if (sub != 0 && !DirectoryWhole(b, sub, visited, depth + 1)) return false;
    }
  }
  // The link to the next directory of the chain (IFD1 after IFD0); a block
  // that ends where the link would be is cut short of nothing a reader needs.
  const uint64_t link = entries + 12 * count;
  if (link + 4 > b.size) return true;
  const uint64_t next = b.U32(link);
  return next == 0 || DirectoryWhole(b, next, visited, depth + 1);
}

bool TiffBlockDamaged(const unsigned char* p, uint64_t size) {
  if (size < 8) return true;
  const bool big = p[0] == 'M' && p[1] == 'M';
  if (!big && !(p[0] == 'I' && p[1] == 'I')) return true;
  const TiffBlock b{p, size, big};
  if (b.U16(2) != 42) return true;
  std::vector<uint64_t> visited;
  return !DirectoryWhole(b, b.U32(4), visited, 0);
}

}  // namespace

bool ExifStructureDamaged(const std::string& file) {
  const auto* p = reinterpret_cast<const unsigned char*>(file.data());
  const uint64_t size = file.size();
  if (size >= 4 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                    (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42)))
    return TiffBlockDamaged(p, size);
  if (size < 2 || p[0] != 0xFF || p[1] != 0xD8) return false;
  // The segments before the picture; an EXIF one is checked as a whole.
  for (uint64_t at = 2; at + 4 <= size;) {
    if (p[at] != 0xFF) return false;  // no marker: not what this reads
    const unsigned char marker = p[at + 1];
    if (marker == 0xFF) {
      ++at;  // fill byte
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const uint64_t length = uint64_t(p[at + 2]) << 8 | p[at + 3];
    const bool exif = marker == 0xE1 && length >= 8 && at + 10 <= size &&
                      std::memcmp(p + at + 4, "Exif\0\0", 6) == 0;
    if (length < 2 || at + 2 + length > size) return exif;  // the segment runs past the file
    if (exif && TiffBlockDamaged(p + at + 10, length - 8)) return true;
    at += 2 + length;
  }
  return false;
}
