/*
 * Runs gpsbabel on a log image and compares its track with the decoder's points. BabelTrack passes
 * the image and the GPX result through files in a temporary directory and picks the track points
 * out by plain text search. AsBabel writes decoded points in the same text forms, so that
 * Disagreement can compare time and position as strings, and height and speed as numbers within
 * rounding. An empty result means agreement.
 */
#include "logdecode_util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/testenv.h"

namespace logdecode_test {

namespace {

// The text between `open` and `close` after `from`, or empty.
std::string Between(const std::string& s, size_t from, size_t end, const std::string& open,
                    const std::string& close) {
  // The search itself does not stop at `end`, so each hit is checked against it. Otherwise a point
  // without a speed would take the speed of the next point.
  size_t a = s.find(open, from);
  if (a == std::string::npos || a >= end) return {};
  a += open.size();
  size_t b = s.find(close, a);
  if (b == std::string::npos || b > end) return {};
  return s.substr(a, b - a);
}

std::string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

bool SamePoint(const BabelPoint& a, const BabelPoint& b) {
  return a.time == b.time && a.lat == b.lat && a.lon == b.lon && a.ele == b.ele &&
         std::fabs(a.speed - b.speed) < 1e-9;
}

}  // namespace

// False means that gpsbabel failed or a track point is not closed; a track without points is true
// with an empty list.
bool BabelTrack(const std::vector<uint8_t>& image, std::vector<BabelPoint>* out) {
  auto dir = testenv::MakeTempDir("babel");
  std::string in = (dir / "image.bin").string();
  std::string gpx = (dir / "track.gpx").string();
  testenv::WriteFile(in, std::string(image.begin(), image.end()));
  int rc = testenv::Run({"gpsbabel", "-t", "-i", "mtk-bin", "-f", in, "-o", "gpx", "-F", gpx});
  if (rc != 0) return false;
  std::string s = testenv::ReadFile(gpx);
  out->clear();
  for (size_t at = s.find("<trkpt "); at != std::string::npos; at = s.find("<trkpt ", at + 1)) {
    size_t end = s.find("</trkpt>", at);
    if (end == std::string::npos) return false;
    BabelPoint p;
    p.lat = Between(s, at, end, "lat=\"", "\"");
    p.lon = Between(s, at, end, "lon=\"", "\"");
    p.ele = Between(s, at, end, "<ele>", "</ele>");
    p.time = Between(s, at, end, "<time>", "</time>");
    p.speed = std::atof(Between(s, at, end, "<speed>", "</speed>").c_str());
    p.fix = Between(s, at, end, "<fix>", "</fix>");
    if (p.fix == "none") continue;
    // Compares with the last point kept, so equal points separated only by dropped ones without
    // fix also merge into one.
    if (!out->empty() && SamePoint(out->back(), p)) continue;
    out->push_back(p);
  }
  return true;
}

std::vector<BabelPoint> AsBabel(const std::vector<LogPoint_S>& pts) {
  std::vector<BabelPoint> out;
  for (const LogPoint_S& p : pts) {
    BabelPoint b;
    time_t t = static_cast<time_t>(p.time);
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    b.time = buf;
    b.lat = Format("%.9f", p.latitude);
    b.lon = Format("%.9f", p.longitude);
    b.ele = Format("%.4f", p.height);
    // From km/h to the m/s of the GPX file: 90 becomes 25.
    b.speed = p.speed / 3.6;
    out.push_back(b);
  }
  return out;
}

std::string Disagreement(const std::vector<BabelPoint>& ours,
                         const std::vector<BabelPoint>& babel) {
  for (size_t i = 0; i < ours.size() || i < babel.size(); ++i) {
    // Reached only after all points that both lists share agree, so a differing point is reported
    // before a differing count.
    if (i == ours.size() || i == babel.size()) {
      return "point counts differ: ours " + std::to_string(ours.size()) + ", gpsbabel " +
             std::to_string(babel.size());
    }
    const BabelPoint& a = ours[i];
    const BabelPoint& b = babel[i];
    // gpsbabel prints the height with three decimals and the speed with six,
    // rounding ties away from zero.
    double ea = std::atof(a.ele.c_str()), eb = std::atof(b.ele.c_str());
    double sa = a.speed, sb = b.speed;
    // Half of the last printed decimal plus a little slack: a height of 12.0625 printed as 12.063
    // is off by 0.0005. The speed's allowance also grows with its value, by 1e-5 at 100 m/s.
    if (a.time != b.time || a.lat != b.lat || a.lon != b.lon || std::fabs(ea - eb) > 0.00051 ||
        std::fabs(sa - sb) > 5.1e-7 + 1e-7 * std::fabs(sb)) {
      return "point " + std::to_string(i) + ": ours " + a.time + " " + a.lat + " " + a.lon + " " +
             a.ele + " " + std::to_string(a.speed) + ", gpsbabel " + b.time + " " + b.lat + " " +
             b.lon + " " + b.ele + " " + std::to_string(b.speed);
    }
  }
  return {};
}

}  // namespace logdecode_test
