#pragma once
// Builders of the map tests' files: pictures and calibration files made by
// the test itself, and the application the drawing tests need.
#include <QtCore/QString>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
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

// Positions of a 600 x 400 scan turned by 20 degrees, 1e-5 degrees a pixel,
// bent by a few pixels as paper and lens bend it: no affine mapping fits its
// control points exactly.
inline void WarpedScan(double x, double y, double* lon, double* lat) {
  const double c = 0.9396926207859084, s = 0.3420201433256687, step = 1e-5;
  *lon = 8.5 + step * (c * x + s * y) + 4e-5 * std::sin(x / 70 + y / 110);
  *lat = 47.25 + step * (s * x - c * y) + 3e-5 * std::cos(y / 60 - x / 150);
}

// Control points of that scan, all inside [90, 520] x [60, 345] so the
// picture's margins lie outside their hull: 5 and 6 points, or a grid of
// 20 x 13 = 260.
inline std::vector<GmiPoint> WarpedScanPoints(int count) {
  std::vector<std::pair<int, int>> pixels = {{90, 60},   {510, 60},  {90, 340},
                                             {510, 340}, {300, 200}, {200, 290}};
  if (count > 6) {
    pixels.clear();
    for (int j = 0; j < 13; ++j)
      for (int i = 0; i < 20; ++i)
        pixels.push_back({90 + i * 22 + j * 7 % 11, 60 + j * 23 + i * 5 % 9});
  }
  pixels.resize(size_t(count));
  std::vector<GmiPoint> out;
  for (auto [x, y] : pixels) {
    GmiPoint p{x, y, 0, 0};
    WarpedScan(x, y, &p.lon, &p.lat);
    out.push_back(p);
  }
  return out;
}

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
