#pragma once
// Builders of the map tests' files: pictures and calibration files made by
// the test itself, and the application the drawing tests need.
#include <QtCore/QString>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace mapfixture {

// An application for pictures and painting; a program that made one for its
// browsers already keeps that.
inline void EnsureImageApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_map";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

inline QString Q(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

// A picture of one colour with a border one pixel wide in another.
inline void Picture(const std::filesystem::path& p, int w, int h, QRgb fill,
                    QRgb border = qRgb(0, 0, 0)) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(fill);
  for (int x = 0; x < w; ++x) img.setPixel(x, 0, border), img.setPixel(x, h - 1, border);
  for (int y = 0; y < h; ++y) img.setPixel(0, y, border), img.setPixel(w - 1, y, border);
  std::filesystem::create_directories(p.parent_path());
  img.save(Q(p), "png");
}

struct OziPoint {
  int x, y;
  int latDeg;
  double latMin;
  char ns;
  int lonDeg;
  double lonMin;
  char ew;
};

inline std::string OziPointLine(int n, const OziPoint* p) {
  char buf[256];
  if (!p) {
    std::snprintf(buf, sizeof buf,
                  "Point%02d,xy,     ,     ,in, deg,    ,        ,N,    ,        ,E, grid,   ,    "
                  "       ,           ,N\r\n",
                  n);
  } else {
    std::snprintf(buf, sizeof buf,
                  "Point%02d,xy, %4d, %4d,in, deg, %3d, %8.4f,%c, %3d, %8.4f,%c, grid,   ,      "
                  "     ,           ,N\r\n",
                  n, p->x, p->y, p->latDeg, p->latMin, p->ns, p->lonDeg, p->lonMin, p->ew);
  }
  return buf;
}

// An OziExplorer ".map" file in plain latitude/longitude on WGS 84; the
// remaining of 30 point lines are blank.
inline std::string OziMap(const std::string& picturePath, const std::vector<OziPoint>& pts, int w,
                          int h) {
  std::string s = "OziExplorer Map Data File Version 2.2\r\nFixture\r\n" + picturePath +
                  "\r\n1 ,Map Code,\r\nWGS 84,WGS 84,   0.0000,   0.0000,WGS 84\r\n"
                  "Reserved 1\r\nReserved 2\r\nMagnetic Variation,,,E\r\n"
                  "Map Projection,Latitude/Longitude,PolyCal,No,AutoCalOnly,No,BSBUseWPX,No\r\n";
  for (int i = 0; i < 30; ++i)
    s += OziPointLine(i + 1, i < int(pts.size()) ? &pts[size_t(i)] : nullptr);
  s += "Projection Setup,,,,,,,,,,\r\nMap Feature = MF ; Map Comment = MC     These follow if "
       "they exist\r\nTrack File = TF      These follow if they exist\r\n"
       "Moving Map Parameters = MM?    These follow if they exist\r\nMM0,Yes\r\nMMPNUM,4\r\n";
  char iwh[64];
  std::snprintf(iwh, sizeof iwh, "IWH,Map Image Width/Height,%d,%d\r\n", w, h);
  return s + iwh;
}

struct GmiPoint {
  int x, y;
  double lon, lat;
};

// A ".gmi" file: name, size, point lines and an optional border line.
inline std::string Gmi(const std::string& picture, int w, int h, const std::vector<GmiPoint>& pts,
                       const std::string& border = std::string()) {
  std::string s = "Map Calibration data file v3.0\r\n" + picture + "\r\n" + std::to_string(w) +
                  "\r\n" + std::to_string(h) + "\r\n";
  for (const GmiPoint& p : pts) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%d;%d;%.10f;%.10f;0\r\n", p.x, p.y, p.lon, p.lat);
    s += buf;
  }
  if (!border.empty()) s += "Border\r\n" + border + "\r\n";
  return s;
}

}  // namespace mapfixture
