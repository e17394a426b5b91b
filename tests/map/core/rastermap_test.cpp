#include "map/core/rastermap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QPainter>
#include <cmath>
#include <future>
#include <memory>
#include <sstream>
#include <tuple>

#include "common/testenv.h"
#include "map/core/mapfiles.h"
#include "store/command/cmd_shell_double.h"

namespace fs = std::filesystem;
using mapfixture::Gmi;
using mapfixture::OziMap;
using mapfixture::OziPoint;
using mapfixture::Picture;

namespace {

// The refused files of a folder, each on a line of its own with its reason.
QString RefusalLines(const std::vector<MapRefusal_S>& refusals) {
  QString text;
  for (const cmdFileRefusal_S& f : MapRefusalList(refusals))
    text += u'\n' + f.name + QStringLiteral(": ") + f.reason;
  return text;
}

class RasterMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mapfixture::EnsureImageApp();
    dir = testenv::MakeTempDir("rmap");
  }
  fs::path dir;
};

// Points of a 200 x 100 picture: 0.0005 degrees a column, 0.00025 a row,
// top-left at 8.5 E 47.25 N.
const std::vector<OziPoint> kTown3 = {{0, 0, 47, 15.0, 'N', 8, 30.0, 'E'},
                                      {200, 0, 47, 15.0, 'N', 8, 36.0, 'E'},
                                      {0, 100, 47, 13.5, 'N', 8, 30.0, 'E'}};

TEST_F(RasterMapTest, EmptyFolderDrawsNothing) {
  CRMapView layer(dir);
  EXPECT_EQ(layer.MapCount(), 0);
  CRMapView missing(dir / "nope");
  EXPECT_EQ(missing.MapCount(), 0);
  QImage canvas(100, 100, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter p(&canvas);
  layer.SetViewSize({100, 100}, GeoPt_S(8, 47), 10);
  layer.Draw(p);
  p.end();
  EXPECT_EQ(canvas.pixel(50, 50), qRgb(255, 255, 255));
}

TEST_F(RasterMapTest, GmiFilesAcceptedAndRejected) {
  Picture(dir / "a.png", 200, 100, qRgb(200, 200, 200));
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
    int points;
    double lon00 = 8.5, lat00 = 47.25, lonWH = 8.6, latWH = 47.225;
  } cases[] = {
      {"two points", Gmi("a.png", 200, 100, {{0, 0, 8.5, 47.25}, {200, 100, 8.6, 47.225}}), true,
       2},
      {"picture 1 pixel wider than stated",
       Gmi("a.png", 199, 100, {{0, 0, 8.5, 47.25}, {200, 100, 8.6, 47.225}}), false, 0},
      {"one point and a border: three points",
       Gmi("a.png", 200, 100, {{50, 20, 8.525, 47.245}}, "47.25;8.5;47.225;8.6"), true, 3},
      {"one point, no border", Gmi("a.png", 200, 100, {{50, 20, 8.525, 47.245}}), false, 0},
      {"the same pixel twice leaves one point",
       Gmi("a.png", 200, 100, {{50, 20, 8.525, 47.245}, {50, 20, 8.6, 47.2}}), false, 0},
      {"no such picture", Gmi("b.png", 200, 100, {{0, 0, 8.5, 47.25}, {200, 100, 8.6, 47.225}}),
       false, 0},
      {"wrong first line", "Calibration\r\na.png\r\n200\r\n100\r\n0;0;8.5;47.25\r\n", false, 0},
      {"empty field skipped",
       "Calibration data file\r\na.png\r\n200\r\n100\r\n10;;20;8.5;47.25\r\n"
       "110;70;8.55;47.2375\r\n190;20;8.59;47.25\r\n",
       true, 3, 8.495, 47.255, 8.595, 47.23},
  };
  for (const Case& c : cases) {
    testenv::WriteFile(dir / "m.gmi", c.text);
    CRMapView layer(dir / "none");
    EXPECT_EQ(layer.ReadGmiFile(dir, dir / "m.gmi"), c.accepted) << c.what;
    layer.LoadRasterMaps(fs::path());  // sorts what was read
    if (!c.accepted) continue;
    ASSERT_EQ(layer.MapCount(), 1) << c.what;
    const RasterMap_S& m = *layer.SortedMaps()[0];
    EXPECT_EQ(m.calib->pointCount, c.points) << c.what;
    EXPECT_EQ(m.width, 200);
    EXPECT_NEAR(m.lon00, c.lon00, 1e-9) << c.what;
    EXPECT_NEAR(m.lat00, c.lat00, 1e-9) << c.what;
    EXPECT_NEAR(m.lonWH, c.lonWH, 1e-9) << c.what;
    EXPECT_NEAR(m.latWH, c.latWH, 1e-9) << c.what;
  }
  // The empty field did not shift the fields after it.
  testenv::WriteFile(dir / "m.gmi", cases[7].text);
  CRMapView layer(dir / "none");
  ASSERT_TRUE(layer.ReadGmiFile(dir, dir / "m.gmi"));
  layer.LoadRasterMaps(fs::path());
  const CalibPoint_S& p = layer.SortedMaps()[0]->calib->points[0];
  EXPECT_EQ(p.column, 10);
  EXPECT_EQ(p.row, 20);
  EXPECT_EQ(p.longitude, 8.5);
  EXPECT_EQ(p.latitude, 47.25);
}

TEST_F(RasterMapTest, OziMapPointsPathsAndHemispheres) {
  Picture(dir / "Town.png", 200, 100, qRgb(200, 200, 200));
  std::vector<OziPoint> south = {{0, 0, 33, 52.5, 'S', 151, 12.0, 'W'},
                                 {200, 0, 33, 52.5, 'S', 151, 6.0, 'W'},
                                 {0, 100, 33, 54.0, 'S', 151, 12.0, 'W'}};
  std::string withHighByte = "Ma\xE9p/Town.png";
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
    int points;
    double lon00, lat00;
  } cases[] = {
      {"Windows path, name matched without case", OziMap("C:\\Maps\\TOWN.PNG", kTown3, 200, 100),
       true, 3, 8.5, 47.25},
      {"relative path as written", OziMap("Town.png", kTown3, 200, 100), true, 3, 8.5, 47.25},
      {"S and W are negative", OziMap("Town.png", south, 200, 100), true, 3, -151.2, -33.875},
      {"blank column ends the points; those before stay",
       OziMap("Town.png", {kTown3[0], kTown3[1]}, 200, 100), true, 2, 8.5, 47.25},
      {"one point", OziMap("Town.png", {kTown3[0]}, 200, 100), false, 0, 0, 0},
      {"byte from 0x80 on in a folder not there: the name is matched",
       OziMap(withHighByte, kTown3, 200, 100), true, 3, 8.5, 47.25},
      {"missing picture", OziMap("C:\\Maps\\Village.png", kTown3, 200, 100), false, 0, 0, 0},
      {"empty line before Point01",
       "OziExplorer Map Data File Version 2.2\r\nT\r\nTown.png\r\n\r\n" +
           mapfixture::OziPointLine(1, &kTown3[0]) + mapfixture::OziPointLine(2, &kTown3[1]),
       false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    testenv::WriteFile(dir / "m.map", c.text);
    CRMapView layer(dir / "none");
    EXPECT_EQ(layer.ReadOziMapFile(dir, dir / "m.map"), c.accepted) << c.what;
    layer.LoadRasterMaps(fs::path());
    if (!c.accepted) continue;
    ASSERT_EQ(layer.MapCount(), 1) << c.what;
    const RasterMap_S& m = *layer.SortedMaps()[0];
    EXPECT_EQ(m.calib->pointCount, c.points) << c.what;
    EXPECT_NEAR(m.lon00, c.lon00, 1e-9) << c.what;
    EXPECT_NEAR(m.lat00, c.lat00, 1e-9) << c.what;
  }
}

QJsonObject GdalInfo(const fs::path& file) {
  std::string out;
  if (testenv::Run({"gdalinfo", "-json", file.string()}, &out) != 0) return {};
  return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

TEST_F(RasterMapTest, CornersAgreeWithGdal) {
  if (!testenv::HaveProgram("gdalinfo")) GTEST_SKIP() << "gdalinfo (gdal-bin) missing";
  Picture(dir / "town.png", 200, 100, qRgb(200, 200, 200));
  std::vector<OziPoint> four = kTown3;
  four.push_back({200, 100, 47, 13.5, 'N', 8, 36.0, 'E'});
  std::vector<OziPoint> south = {{0, 0, 33, 52.5, 'S', 151, 12.0, 'W'},
                                 {200, 0, 33, 52.5, 'S', 151, 6.0, 'W'},
                                 {0, 100, 33, 54.0, 'S', 151, 12.0, 'W'},
                                 {100, 50, 33, 53.25, 'S', 151, 9.0, 'W'}};
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"three points, Windows path", OziMap("C:\\Maps\\town.png", kTown3, 200, 100)},
      {"four points", OziMap("town.png", four, 200, 100)},
      {"four points S and W", OziMap("D:\\Karten\\town.png", south, 200, 100)},
  };
  for (const Case& c : cases) {
    testenv::WriteFile(dir / "m.map", c.text);
    const QJsonObject info = GdalInfo(dir / "m.map");
    const QJsonObject corners = info.value("cornerCoordinates").toObject();
    ASSERT_FALSE(corners.isEmpty()) << c.what;
    CRMapView layer(dir / "none");
    ASSERT_TRUE(layer.ReadOziMapFile(dir, dir / "m.map")) << c.what;
    layer.LoadRasterMaps(fs::path());
    const RasterMap_S& m = *layer.SortedMaps()[0];
    const QJsonArray ul = corners.value("upperLeft").toArray();
    const QJsonArray lr = corners.value("lowerRight").toArray();
    EXPECT_NEAR(m.lon00, ul[0].toDouble(), 1e-9) << c.what;
    EXPECT_NEAR(m.lat00, ul[1].toDouble(), 1e-9) << c.what;
    EXPECT_NEAR(m.lonWH, lr[0].toDouble(), 1e-9) << c.what;
    EXPECT_NEAR(m.latWH, lr[1].toDouble(), 1e-9) << c.what;
  }
}

// The centre of the pixels of one colour in a picture.
QPointF CentreOf(const QImage& img, QRgb colour, int* count) {
  double sx = 0, sy = 0;
  *count = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) == colour) sx += x + 0.5, sy += y + 0.5, ++*count;
  return *count ? QPointF(sx / *count, sy / *count) : QPointF(-1, -1);
}

TEST_F(RasterMapTest, MarkShowsWhereGdalPutsIt) {
  if (!testenv::HaveProgram("gdaltransform")) GTEST_SKIP() << "gdaltransform missing";
  QImage pic(200, 100, QImage::Format_RGB32);
  pic.fill(Qt::white);
  const QRgb red = qRgb(255, 0, 0);
  pic.setPixel(57, 33, red);
  ASSERT_TRUE(pic.save(mapfixture::Q(dir / "town.png")));
  testenv::WriteFile(dir / "town.map", OziMap("town.png", kTown3, 200, 100));

  // Pixel centre to position through GDAL.
  testenv::WriteFile(dir / "in.txt", "57.5 33.5\n");
  std::string out;
  ASSERT_EQ(testenv::Run({"sh", "-c",
                          "gdaltransform '" + (dir / "town.map").string() + "' < '" +
                              (dir / "in.txt").string() + "'"},
                         &out),
            0);
  std::istringstream is(out);
  double lon = 0, lat = 0;
  is >> lon >> lat;

  CRMapView layer(dir);
  ASSERT_EQ(layer.MapCount(), 1);
  QImage canvas(400, 300, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  QPainter p(&canvas);
  layer.SetViewSize(canvas.size(), GeoPt_S(8.55, 47.2375), 12);
  layer.Draw(p);
  p.end();
  int count = 0;
  const QPointF at = CentreOf(canvas, red, &count);
  ASSERT_GT(count, 0);
  int32_t x, y;
  layer.Zoom().GeoToPixel(lon, lat, &x, &y);
  EXPECT_NEAR(at.x(), x, 1.0);
  EXPECT_NEAR(at.y(), y, 1.0);
}

// A square map of the given size around 8.5 E 47.25 N at the given degrees
// per pixel (north up, one point per corner pair).
void SquareGmi(const fs::path& dir, const std::string& name, int size, double step, QRgb colour) {
  Picture(dir / (name + ".png"), size, size, colour, colour);
  const double half = size * step / 2;
  testenv::WriteFile(dir / (name + ".gmi"), Gmi(name + ".png", size, size,
                                                {{0, 0, 8.5 - half, 47.25 + half},
                                                 {size, size, 8.5 + half, 47.25 - half}}));
}

TEST_F(RasterMapTest, FineMapsOverCoarseOnes) {
  SquareGmi(dir, "fine", 100, 0.0001, qRgb(0, 0, 255));
  SquareGmi(dir, "coarse", 100, 0.001, qRgb(0, 255, 0));
  SquareGmi(dir, "coarse2", 100, 0.001, qRgb(0, 250, 0));
  CRMapView layer(dir);
  ASSERT_EQ(layer.MapCount(), 3);
  EXPECT_FALSE(CompareRasterMapScale(*layer.SortedMaps()[2], *layer.SortedMaps()[0]));
  EXPECT_TRUE(CompareRasterMapScale(*layer.SortedMaps()[0], *layer.SortedMaps()[2]));
  QImage canvas(300, 300, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  QPainter p(&canvas);
  // Level 12: 0.000345 degrees a pixel, the fine map about 29 pixels wide.
  layer.SetViewSize(canvas.size(), GeoPt_S(8.5, 47.25), 12);
  layer.Draw(p);
  p.end();
  EXPECT_EQ(canvas.pixel(150, 150), qRgb(0, 0, 255));
  EXPECT_EQ(qGreen(canvas.pixel(150, 100)) >= 250, true);
}

TEST_F(RasterMapTest, TooSmallOrTooMagnifiedMapsAreNotDrawn) {
  // A 500-pixel map that spans 20000 screen pixels at level 19
  // (magnification 40), 20 times at level 18 and about 5 pixels at level 7.
  SquareGmi(dir, "m", 500, 40 * MapZoom_S().longitudeSteps[19], qRgb(0, 0, 255));
  CRMapView layer(dir);
  ASSERT_EQ(layer.MapCount(), 1);
  struct Case {
    int level;
    bool drawn;
  } cases[] = {{19, false}, {18, true}, {10, true}, {7, false}};
  for (const Case& c : cases) {
    QImage canvas(200, 200, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter p(&canvas);
    layer.SetViewSize(canvas.size(), GeoPt_S(8.5, 47.25), c.level);
    layer.Draw(p);
    p.end();
    EXPECT_EQ(canvas.pixel(100, 100) == qRgb(0, 0, 255), c.drawn) << c.level;
  }
  // Outside the view: nothing.
  QImage canvas(200, 200, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  QPainter p(&canvas);
  layer.SetViewSize(canvas.size(), GeoPt_S(9.5, 47.25), 14);
  layer.Draw(p);
  p.end();
  EXPECT_EQ(canvas.pixel(100, 100), qRgb(0, 0, 0));
}

TEST_F(RasterMapTest, RenderOfAMapFolder) {
  // Two ".gmi" maps (a coarse overview and a fine town plan over it) and an
  // OziExplorer ".map" beside them.
  QImage overview(300, 200, QImage::Format_RGB32);
  overview.fill(qRgb(222, 235, 205));
  {
    QPainter p(&overview);
    p.setPen(QPen(QColor(120, 160, 220), 6));
    p.drawLine(0, 150, 300, 60);
    p.setPen(QPen(QColor(200, 120, 60), 3));
    p.drawLine(40, 0, 120, 200);
    p.drawText(QRectF(0, 0, 300, 30), Qt::AlignCenter, "overview.gmi (0.001 deg/px)");
  }
  overview.save(mapfixture::Q(dir / "overview.png"));
  testenv::WriteFile(dir / "overview.gmi",
                     Gmi("overview.png", 300, 200, {{0, 0, 8.35, 47.35}, {300, 200, 8.65, 47.15}}));
  QImage town(200, 160, QImage::Format_RGB32);
  town.fill(qRgb(250, 245, 230));
  {
    QPainter p(&town);
    p.setPen(QPen(QColor(90, 90, 90), 2));
    for (int i = 0; i <= 200; i += 25) p.drawLine(i, 0, i, 160);
    for (int i = 0; i <= 160; i += 20) p.drawLine(0, i, 200, i);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, 0, 200, 20), Qt::AlignCenter, "town.gmi (0.0003)");
  }
  town.save(mapfixture::Q(dir / "town.png"));
  testenv::WriteFile(dir / "town.gmi",
                     Gmi("town.png", 200, 160, {{0, 0, 8.45, 47.27}, {200, 160, 8.51, 47.222}}));
  QImage lake(120, 100, QImage::Format_RGB32);
  lake.fill(qRgb(170, 200, 240));
  {
    QPainter p(&lake);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, 40, 120, 20), Qt::AlignCenter, "lake.map");
  }
  lake.save(mapfixture::Q(dir / "lake.png"));
  testenv::WriteFile(dir / "lake.map", OziMap("C:\\OziExplorer\\Maps\\lake.png",
                                              {{0, 0, 47, 12.0, 'N', 8, 33.0, 'E'},
                                               {120, 0, 47, 12.0, 'N', 8, 37.8, 'E'},
                                               {0, 100, 47, 10.2, 'N', 8, 33.0, 'E'}},
                                              120, 100));
  CRMapView layer(dir);
  ASSERT_EQ(layer.MapCount(), 3);
  QImage canvas(560, 420, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter p(&canvas);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  layer.SetViewSize(canvas.size(), GeoPt_S(8.5, 47.25), 11);
  layer.Draw(p);
  p.end();
  // The town plan lies over the overview.
  int32_t x, y;
  layer.Zoom().GeoToPixel(8.48, 47.246, &x, &y);
  EXPECT_NE(canvas.pixel(x, y), qRgb(222, 235, 205));
  const QString png = QString::fromStdString(testenv::ShotPath("rastermaps.png"));
  EXPECT_TRUE(canvas.save(png));
}

}  // namespace

namespace {

// Reads a ".gmi" off the test's thread: a reader that blocks on a pipe is
// let go by opening the pipe's other end, so the test fails instead of
// hanging.
bool ReadWithin(CRMapView& layer, const fs::path& dir, const fs::path& gmi, const fs::path& pipe,
                bool* read) {
  auto done = std::async(std::launch::async, [&] { return layer.ReadGmiFile(dir, gmi); });
  if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
    *read = done.get();
    return true;
  }
  const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
  *read = done.get();
  return false;
}

// Picture names beyond ASCII, as newer calibration files store them (UTF-8,
// with or without a byte order mark) and older ones (Windows code page
// 1252): the picture is found under its name, and a missing one is named
// as the user wrote it.
TEST_F(RasterMapTest, PictureNamesBeyondAsciiInEitherEncoding) {
  const std::vector<mapfixture::GmiPoint> two = {{0, 0, 8.5, 47.25}, {200, 100, 8.6, 47.225}};
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    const char* file;
    std::string text;
    std::string onDisk;   // the picture's name in the folder; empty: none
    std::string missing;  // the name the refusal gives
  } cases[] = {
      {".gmi, UTF-8", "m.gmi", Gmi("karte_\xC3\xBC.png", 200, 100, two), "karte_\xC3\xBC.png", ""},
      {".gmi, code page 1252", "m.gmi", Gmi("karte_\xFC.png", 200, 100, two), "karte_\xC3\xBC.png",
       ""},
      {".gmi, 1252 euro sign", "m.gmi", Gmi("plan_\x80.png", 200, 100, two),
       "plan_\xE2\x82\xAC.png", ""},
      {".gmi, UTF-8 with a byte order mark", "m.gmi",
       bom + Gmi("Stra\xC3\x9F"
                 "e/karte.png",
                 200, 100, two),
       "Stra\xC3\x9F"
       "e/karte.png",
       ""},
      {".gmi, name kept in its old bytes", "m.gmi", Gmi("alt_\xE9.png", 200, 100, two),
       "alt_\xE9.png", ""},
      {".gmi, missing, 1252", "m.gmi", Gmi("karte_\xF6.png", 200, 100, two), "",
       "karte_\xC3\xB6.png"},
      {".map, UTF-8 Windows path", "m.map",
       OziMap("C:\\Karten\\karte_\xC3\xBC.png", kTown3, 200, 100), "karte_\xC3\xBC.png", ""},
      {".map, 1252 Windows path", "m.map", OziMap("C:\\Karten\\karte_\xFC.png", kTown3, 200, 100),
       "karte_\xC3\xBC.png", ""},
      {".map, 1252, other case", "m.map", OziMap("D:\\KARTE_\xDC.PNG", kTown3, 200, 100),
       "karte_\xC3\xBC.png", ""},
      {".map, UTF-8 with a byte order mark and title", "m.map",
       bom + OziMap("\xC3\x9C"
                    "bersicht.png",
                    kTown3, 200, 100),
       "\xC3\x9C"
       "bersicht.png",
       ""},
      {".map, missing, UTF-8", "m.map",
       OziMap("C:\\Stra\xC3\x9F"
              "e.png",
              kTown3, 200, 100),
       "",
       "C:\\Stra\xC3\x9F"
       "e.png"},
  };
  for (const Case& c : cases) {
    const fs::path sub = dir / c.what;
    fs::create_directories(sub);
    // Made under a plain name first: a name in its old bytes is no UTF-8.
    if (!c.onDisk.empty()) {
      Picture(sub / "made.png", 200, 100, qRgb(200, 200, 200));
      fs::create_directories((sub / c.onDisk).parent_path());
      fs::rename(sub / "made.png", sub / c.onDisk);
    }
    testenv::WriteFile(sub / c.file, c.text);
    CRMapView layer(sub);
    if (c.missing.empty()) {
      EXPECT_EQ(layer.MapCount(), 1)
          << c.what << ": " << RefusalLines(layer.Refusals()).toStdString();
      continue;
    }
    EXPECT_EQ(layer.MapCount(), 0) << c.what;
    ASSERT_EQ(layer.Refusals().size(), 1u) << c.what;
    EXPECT_EQ(layer.Refusals()[0].reason, MapRefusal::kNoPicture) << c.what;
    EXPECT_EQ(layer.Refusals()[0].picture, c.missing) << c.what;
    EXPECT_TRUE(RefusalLines(layer.Refusals())
                    .endsWith(QString("\n%1: the map picture %2 was not found")
                                  .arg(c.file, QString::fromStdString(c.missing))))
        << c.what << ": " << RefusalLines(layer.Refusals()).toStdString();
  }
  // Names as the two encodings give them.
  EXPECT_EQ(CalibNameToUtf8("karte_\xC3\xBC.jpg"), "karte_\xC3\xBC.jpg");
  EXPECT_EQ(CalibNameToUtf8("karte_\xFC.jpg"), "karte_\xC3\xBC.jpg");
  EXPECT_EQ(CalibNameToUtf8("\x93Plan\x94 \x9F"), "\xE2\x80\x9CPlan\xE2\x80\x9D \xC5\xB8");
  // Cut short or overlong, a sequence is no UTF-8.
  EXPECT_EQ(CalibNameToUtf8("a\xC3"), "a\xC3\x83");
  EXPECT_EQ(CalibNameToUtf8("\xC0\xAF"), "\xC3\x80\xC2\xAF");
}

// A scan bent more than its many points follow: neighbouring parts pull
// apart. Drawn at several levels, no pixel inside the map's outline (the
// picture's edge where the calibration puts it, a few pixels in) shows the
// background: a gap shows the line where its parts meet, stretched across.
TEST_F(RasterMapTest, PartsThatPullApartLeaveNoSeams) {
  const int w = 600, h = 400;
  QImage pic(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pic.setPixel(x, y, (x / 25 + y / 25) % 2 ? qRgb(120, 200, 110) : qRgb(230, 230, 220));
  ASSERT_TRUE(pic.save(mapfixture::Q(dir / "bent.png")));
  // 60 points on a loose grid over a sheet bent by up to 12 pixels.
  std::vector<mapfixture::GmiPoint> points;
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 10; ++i) {
      const int x = 20 + i * 62 + j * 7 % 13, y = 15 + j * 74 + i * 5 % 11;
      const double lon = 8.5 + 1e-5 * x + 1.2e-4 * std::sin(x / 45.0 + y / 70.0);
      const double lat = 47.25 - 1e-5 * y + 1e-4 * std::cos(y / 50.0 - x / 90.0);
      points.push_back({x, y, lon, lat});
    }
  testenv::WriteFile(dir / "bent.gmi", Gmi("bent.png", w, h, points));
  CRMapView layer(dir);
  ASSERT_EQ(layer.MapCount(), 1);
  MapCalib_S& calib = *layer.SortedMaps()[0]->calib;
  ASSERT_TRUE(layer.SortedMaps()[0]->parts);
  const QRgb background = qRgb(255, 0, 255);
  int inside = 0, seams = 0;
  for (int level = 16; level <= 19; ++level)
    for (const QPointF at : {QPointF(300, 200), QPointF(100, 80), QPointF(480, 330)})
      for (bool smooth : {false, true}) {
        QImage canvas(640, 480, QImage::Format_RGB32);
        canvas.fill(background);
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        GeoPt_S centre;
        ASSERT_TRUE(calib.PixelToGeo(at.x(), at.y(), &centre.x, &centre.y));
        layer.SetViewSize(canvas.size(), centre, level);
        layer.Draw(p);
        p.end();
        // The outline through the centres of the picture's edge pixels.
        const MapZoom_S& z = layer.Zoom();
        QPolygonF outline;
        auto add = [&](double x, double y) {
          double lon, lat;
          calib.PixelToGeo(x, y, &lon, &lat);
          outline << QPointF((lon - z.leftLongitude) / z.longitudeSteps[level],
                             (z.topLatitude - lat) / z.latitudeSteps[level]);
        };
        for (int x = 0; x < w; ++x) add(x + 0.5, 0.5);
        for (int y = 0; y < h; ++y) add(w - 0.5, y + 0.5);
        for (int x = w - 1; x >= 0; --x) add(x + 0.5, h - 0.5);
        for (int y = h - 1; y >= 0; --y) add(0.5, y + 0.5);
        QImage mask(canvas.size(), QImage::Format_Grayscale8);
        mask.fill(0);
        QPainter m(&mask);
        m.setPen(Qt::NoPen);
        m.setBrush(Qt::white);
        m.drawPolygon(outline, Qt::WindingFill);
        m.end();
        // Pixels 3 or more off the outline: inside across 7 pixels both ways.
        const int in = 3, W = canvas.width(), H = canvas.height();
        std::vector<uint8_t> across(size_t(W) * size_t(H), 0), deep(across.size(), 0);
        for (int y = 0; y < H; ++y)
          for (int x = in; x < W - in; ++x) {
            bool all = true;
            for (int dx = -in; dx <= in && all; ++dx) all = mask.constScanLine(y)[x + dx] > 128;
            across[size_t(y) * size_t(W) + size_t(x)] = all;
          }
        for (int y = in; y < H - in; ++y)
          for (int x = 0; x < W; ++x) {
            bool all = true;
            for (int dy = -in; dy <= in && all; ++dy)
              all = across[size_t(y + dy) * size_t(W) + size_t(x)];
            deep[size_t(y) * size_t(W) + size_t(x)] = all;
          }
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            if (!deep[size_t(y) * size_t(W) + size_t(x)]) continue;
            ++inside;
            if (canvas.pixel(x, y) == background && ++seams <= 5)
              ADD_FAILURE() << "level " << level << " at " << at.x() << "," << at.y()
                            << (smooth ? " smooth" : "") << ": background at " << x << "," << y;
          }
      }
  EXPECT_GT(inside, 100000);
  EXPECT_EQ(seams, 0);
}

}  // namespace

TEST_F(RasterMapTest, DamagedCalibrationsAreRefusedWithTheirReason) {
  Picture(dir / "a.png", 200, 100, qRgb(200, 200, 200));
  const std::string head = "Calibration data file\r\na.png\r\n200\r\n100\r\n";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      // The blank line was read as a point at (0, 0, 0, 0).
      {"a point line of blank fields",
       head + "200;100;8.6;47.225\r\n ; ; ; \r\n100;0;8.55;47.25\r\n"},
      {"a latitude of 415 degrees", head + "0;0;8.5;415\r\n200;100;8.6;47.225\r\n"},
      {"a longitude beyond 180 degrees", head + "0;0;188.5;47.25\r\n200;100;188.6;47.225\r\n"},
      {"NaN", head + "0;0;nan;47.25\r\n200;100;8.6;47.225\r\n"},
      {"infinite", head + "0;0;8.5;47.25\r\n200;100;inf;47.225\r\n"},
      {"too large for a double", head + "0;0;8.5;47.25\r\n200;100;8.6;1e999\r\n"},
      {"a border of NaN", head + "100;50;8.55;47.2375\r\nBorder\r\nnan;8.5;47.225;8.6\r\n"},
      // Points on the earth whose fit puts the top edge beyond the pole.
      {"a corner beyond the pole", head + "0;50;8.5;89.5\r\n100;50;8.6;89.5\r\n0;60;8.5;89.3\r\n"},
  };
  for (const Case& c : cases) {
    testenv::WriteFile(dir / "m.gmi", c.text);
    CRMapView layer(dir / "none");
    EXPECT_FALSE(layer.ReadGmiFile(dir, dir / "m.gmi")) << c.what;
    ASSERT_EQ(layer.Refusals().size(), 1u) << c.what;
    EXPECT_EQ(layer.Refusals()[0].reason, MapRefusal::kCalibration) << c.what;
  }
  // A sound file of the same kind is taken.
  testenv::WriteFile(dir / "m.gmi",
                     head + "0;0;8.5;47.25\r\n200;100;8.6;47.225\r\n100;0;8.55;47.25\r\n");
  CRMapView fine(dir / "none");
  EXPECT_TRUE(fine.ReadGmiFile(dir, dir / "m.gmi"));
  EXPECT_TRUE(fine.Refusals().empty());
  // A number too small for a double is 0, one too large infinite.
  EXPECT_EQ(CalibAtof("1e-999"), 0.0);
  EXPECT_TRUE(std::isinf(CalibAtof("-1e999")));
}

TEST_F(RasterMapTest, PipesAreNeverOpenedAndSayWhy) {
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.gmi").c_str(), 0600), 0);
  testenv::WriteFile(dir / "m.gmi",
                     Gmi("pipe.png", 200, 100, {{0, 0, 8.5, 47.25}, {200, 100, 8.6, 47.225}}));
  CRMapView layer(dir / "none");
  bool read = true;
  EXPECT_TRUE(ReadWithin(layer, dir, dir / "m.gmi", dir / "pipe.png", &read))
      << "the reader waited on the pipe";
  EXPECT_FALSE(read);
  ASSERT_EQ(layer.Refusals().size(), 1u);
  EXPECT_EQ(layer.Refusals()[0].reason, MapRefusal::kNotRegular);

  // The whole folder: the pipe named ".gmi" and the map naming a pipe are
  // both refused, each with its reason, in one message.
  fs::remove(dir / "m.gmi");
  testenv::WriteFile(dir / "named.gmi",
                     Gmi("pipe.png", 200, 100, {{0, 0, 8.5, 47.25}, {200, 100, 8.6, 47.225}}));
  Picture(dir / "bad.png", 20, 10, qRgb(1, 2, 3));
  testenv::WriteFile(dir / "small.gmi",
                     Gmi("bad.png", 200, 100, {{0, 0, 8.5, 47.25}, {200, 100, 8.6, 47.225}}));
  auto folder = std::async(std::launch::async, [&] { return std::make_unique<CRMapView>(dir); });
  ASSERT_EQ(folder.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  std::unique_ptr<CRMapView> all = folder.get();
  EXPECT_EQ(all->MapCount(), 0);
  ASSERT_EQ(all->Refusals().size(), 3u);
  EXPECT_EQ(all->Refusals()[0].file.filename(), "named.gmi");
  EXPECT_EQ(all->Refusals()[0].reason, MapRefusal::kNotRegular);
  EXPECT_EQ(all->Refusals()[1].file.filename(), "pipe.gmi");
  EXPECT_EQ(all->Refusals()[1].reason, MapRefusal::kNotRegular);
  EXPECT_EQ(all->Refusals()[2].file.filename(), "small.gmi");
  EXPECT_EQ(all->Refusals()[2].reason, MapRefusal::kPicture);
  // Told as every list of files: the heading, each reason counted, then
  // the files with their reasons.
  cmdtest::RecordingCmdShell shell;
  ShowMapRefusals(all->Refusals());
  ASSERT_EQ(shell.lists.size(), 1u);
  EXPECT_EQ(shell.lists[0].text,
            "These files of the raster map folder were not loaded:\n"
            "it is not a regular file: 2\n"
            "its picture cannot be read or has another size: 1");
  EXPECT_EQ(
      shell.lists[0].lines,
      QStringList({"named.gmi (it is not a regular file)", "pipe.gmi (it is not a regular file)",
                   "small.gmi (its picture cannot be read or has another size)"}));
  EXPECT_EQ(shell.lists[0].type, kMbOK | kMbIconWarning);
  ShowMapRefusals({});
  EXPECT_EQ(shell.lists.size(), 1u);
}

// A picture of white with 4 x 4 red marks centred on the corners of the
// given picture pixels, calibrated by three points through an affine mapping;
// the marks must land where the zoom puts their positions.
TEST_F(RasterMapTest, RotatedAndShearedScansAreDrawnTrue) {
  struct Affine {
    const char* what;
    double A, B, C, D;  // degrees a column and a row, as the calibration holds them
  } cases[] = {
      // 25 degrees turned, 1e-5 degrees a pixel.
      {"rotated", 1e-5 * std::cos(0.436), 1e-5 * std::sin(0.436), 1e-5 * std::sin(0.436),
       -1e-5 * std::cos(0.436)},
      {"sheared", 1e-5, 0, 4e-6, -1e-5},
  };
  const int w = 400, h = 300;
  const QPoint marks[] = {{60, 50}, {330, 80}, {200, 150}, {90, 250}, {350, 260}};
  const double lon0 = 8.5, lat0 = 47.25;
  for (const Affine& a : cases) {
    auto geo = [&](double c, double r) {
      return GeoPt_S(lon0 + a.A * c + a.C * r, lat0 + a.B * c + a.D * r);
    };
    QImage pic(w, h, QImage::Format_RGB32);
    pic.fill(Qt::white);
    for (QPoint m : marks)
      for (int y = m.y() - 2; y < m.y() + 2; ++y)
        for (int x = m.x() - 2; x < m.x() + 2; ++x) pic.setPixel(x, y, qRgb(255, 0, 0));
    const fs::path sub = dir / a.what;
    fs::create_directories(sub);
    ASSERT_TRUE(pic.save(mapfixture::Q(sub / "scan.png")));
    const GeoPt_S g0 = geo(0, 0), g1 = geo(w, 0), g2 = geo(0, h);
    testenv::WriteFile(
        sub / "scan.gmi",
        Gmi("scan.png", w, h, {{0, 0, g0.x, g0.y}, {w, 0, g1.x, g1.y}, {0, h, g2.x, g2.y}}));
    CRMapView layer(sub);
    ASSERT_EQ(layer.MapCount(), 1) << a.what;
    // Three levels around one screen pixel a picture pixel.
    int checked = 0;
    for (int level = 0; level < 21 && checked < 3; ++level) {
      const double magnification = 1e-5 / MapZoom_S().longitudeSteps[level];
      if (magnification < 0.9 || magnification > 5) continue;
      ++checked;
      QImage canvas(2200, 2200, QImage::Format_RGB32);
      canvas.fill(Qt::black);
      QPainter p(&canvas);
      const GeoPt_S centre = geo(w / 2.0, h / 2.0);
      layer.SetViewSize(canvas.size(), centre, level);
      layer.Draw(p);
      p.end();
      if (checked == 1 && std::string(a.what) == "rotated") {
        // The turned scan as drawn, for the documentation.
        const QImage part =
            canvas.copy(QRect(QPoint(1100, 1100), QSize(1, 1)).adjusted(-330, -330, 330, 330));
        EXPECT_TRUE(part.save(QString::fromStdString(testenv::ShotPath("rastermap-rotated.png"))));
      }
      for (QPoint m : marks) {
        const GeoPt_S pos = geo(m.x(), m.y());
        int32_t ex = 0, ey = 0;
        layer.Zoom().GeoToPixel(pos.x, pos.y, &ex, &ey);
        // The centre of the red pixels around the expected place.
        const int reach = int(4 * magnification) + 4;
        double sx = 0, sy = 0, n = 0;
        for (int y = ey - reach; y <= ey + reach; ++y)
          for (int x = ex - reach; x <= ex + reach; ++x) {
            if (!canvas.rect().contains(x, y)) continue;
            const QRgb c = canvas.pixel(x, y);
            const double red = qRed(c) - qGreen(c);
            if (red <= 128) continue;
            sx += (x + 0.5) * red;
            sy += (y + 0.5) * red;
            n += red;
          }
        ASSERT_GT(n, 0) << a.what << " level " << level << " mark " << m.x();
        // The mark's pixel is GeoToPixel's (which truncates), and its centre
        // lies on the unrounded position within half a pixel.
        const MapZoom_S& z = layer.Zoom();
        const double x = (pos.x - z.leftLongitude) / z.longitudeSteps[level];
        const double y = (z.topLatitude - pos.y) / z.latitudeSteps[level];
        EXPECT_LE(std::abs(int(std::floor(sx / n)) - ex), 1) << a.what << " level " << level;
        EXPECT_LE(std::abs(int(std::floor(sy / n)) - ey), 1) << a.what << " level " << level;
        EXPECT_NEAR(sx / n, x, 0.5) << a.what << " level " << level << " mark " << m.x();
        EXPECT_NEAR(sy / n, y, 0.5) << a.what << " level " << level << " mark " << m.x();
      }
    }
    EXPECT_EQ(checked, 3) << a.what;
  }
}

// The parts of a calibrated picture as the test works them out from the
// calibration's own pieces: each pixel's part, and each part's move taken
// back into picture pixels (its shift), which puts every pixel in one
// common frame.
struct PictureParts {
  int w, h;
  std::vector<int> label;
  std::vector<QPointF> shifts;
  std::vector<QPointF> offsets;  // longitude and latitude of each part's pixel (0, 0)
  double A, B, C, D;

  PictureParts(MapCalib_S& calib, int width, int height)
      : w(width), h(height), A(calib.A), B(calib.B), C(calib.C), D(calib.D) {
    const std::vector<CalibPiece_S> pieces = calib.Pieces(w, h);
    label.assign(size_t(w) * size_t(h), -1);
    for (size_t i = 0; i < pieces.size(); ++i)
      for (const auto& r : pieces[i].rects)
        for (int y = r[1]; y < r[1] + r[3]; ++y)
          for (int x = r[0]; x < r[0] + r[2]; ++x)
            label[size_t(y) * size_t(w) + size_t(x)] = int(i);
    const double det = A * D - B * C;
    for (const CalibPiece_S& p : pieces) {
      const double dlon = p.lonOffset - pieces[0].lonOffset;
      const double dlat = p.latOffset - pieces[0].latOffset;
      shifts.emplace_back((D * dlon - C * dlat) / det, (A * dlat - B * dlon) / det);
      offsets.emplace_back(p.lonOffset, p.latOffset);
    }
  }
  int At(int x, int y) const { return label[size_t(y) * size_t(w) + size_t(x)]; }
  QPointF Shift(int part) const { return shifts[size_t(part)]; }
  // The picture point that a part's mapping puts at a position.
  QPointF PictureOf(int part, double lon, double lat) const {
    const double dlon = lon - offsets[size_t(part)].x(), dlat = lat - offsets[size_t(part)].y();
    const double det = A * D - B * C;
    return QPointF((D * dlon - C * dlat) / det, (A * dlat - B * dlon) / det);
  }
};

// Marks a test cannot judge on a picture drawn in parts: a mark beside
// another part (smoothing blends across the edge) or one whose place
// another part's pixels also take, as parts moved apart overlap.
std::vector<bool> HiddenMarks(MapCalib_S& calib, int w, int h, const std::vector<QPoint>& marks) {
  const PictureParts parts(calib, w, h);
  auto shift = [&](int piece) { return parts.Shift(piece); };
  auto at = [&](int x, int y) { return parts.At(x, y); };
  std::vector<bool> hidden;
  const int reach = 16;
  for (QPoint m : marks) {
    const int own = at(m.x(), m.y());
    const QPointF place = QPointF(m) + shift(own);
    bool out = false;
    for (int y = std::max(0, m.y() - reach); y <= std::min(h - 1, m.y() + reach) && !out; ++y)
      for (int x = std::max(0, m.x() - reach); x <= std::min(w - 1, m.x() + reach) && !out; ++x) {
        if (at(x, y) == own) continue;
        const QPointF d = QPointF(x, y) + shift(at(x, y)) - place;
        out = (std::abs(x - m.x()) <= 1 && std::abs(y - m.y()) <= 1) ||
              (std::fabs(d.x()) < 1.5 && std::fabs(d.y()) < 1.5);
      }
    hidden.push_back(out);
  }
  return hidden;
}

// A bent scan calibrated by 5, 6 and 260 points: its calibration converts
// each pixel from the nearest points, so the picture is drawn in parts. Red
// single-pixel marks over the whole picture, margins outside the points'
// hull included, must land where the zoom puts the calibration's position of
// their centre, at four zooms from one to seven screen pixels a picture
// pixel, also when a panned view is copied from the drawing kept.
TEST_F(RasterMapTest, ManyPointScansAreDrawnTrueToTheirCalibration) {
  const int w = 600, h = 400;
  std::vector<QPoint> marks;
  for (int y = 3; y < h; y += 17)
    for (int x = 2; x < w; x += 19) marks.push_back({x, y});
  // A grey grid (as red as it is green, so it weighs nothing below) shows a
  // person where the parts meet.
  QImage pic(w, h, QImage::Format_RGB32);
  pic.fill(Qt::white);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x % 25 == 0 || y % 25 == 0) pic.setPixel(x, y, qRgb(150, 150, 150));
  for (QPoint m : marks) pic.setPixel(m, qRgb(255, 0, 0));
  for (int count : {5, 6, 260}) {
    const fs::path sub = dir / std::to_string(count);
    fs::create_directories(sub);
    ASSERT_TRUE(pic.save(mapfixture::Q(sub / "scan.png")));
    testenv::WriteFile(sub / "scan.gmi",
                       Gmi("scan.png", w, h, mapfixture::WarpedScanPoints(count)));
    CRMapView layer(sub);
    ASSERT_EQ(layer.MapCount(), 1) << count;
    MapCalib_S& calib = *layer.SortedMaps()[0]->calib;
    const std::vector<bool> hidden = HiddenMarks(calib, w, h, marks);
    const auto judged = std::count(hidden.begin(), hidden.end(), false);
    EXPECT_GT(judged, int(marks.size()) * 6 / 10) << count;
    int seen = 0, off = 0;
    for (int level = 17; level <= 20; ++level) {
      // The view around each corner and the middle of the picture.
      // The view around each corner and the middle of the picture, then
      // panned by whole pixels east and south, as a drag pans it (the
      // second view is copied from the first's drawing).
      for (int view = 0; view < 10; ++view) {
        const QPointF at =
            QList<QPointF>{{150, 100}, {450, 100}, {150, 300}, {450, 300}, {300, 200}}[view / 2];
        QImage canvas(700, 500, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        GeoPt_S centre;
        ASSERT_TRUE(calib.PixelToGeo(at.x(), at.y(), &centre.x, &centre.y));
        if (view % 2) {
          centre.x += 13 * layer.Zoom().longitudeSteps[level];
          centre.y -= 7 * layer.Zoom().latitudeSteps[level];
        }
        layer.SetViewSize(canvas.size(), centre, level);
        layer.Draw(p);
        p.end();
        if (count == 260 && level == 18 && view == 8) {
          EXPECT_TRUE(
              canvas.save(QString::fromStdString(testenv::ShotPath("rastermap-manypoints.png"))));
        }
        const MapZoom_S& z = layer.Zoom();
        const double scale = 1e-5 / z.longitudeSteps[level];
        const int reach = int(2 * scale) + 3;
        for (size_t i = 0; i < marks.size(); ++i) {
          const QPoint m = marks[i];
          if (hidden[i]) continue;
          double lon, lat;
          ASSERT_TRUE(calib.PixelToGeo(m.x() + 0.5, m.y() + 0.5, &lon, &lat));
          const double ex = (lon - z.leftLongitude) / z.longitudeSteps[level];
          const double ey = (z.topLatitude - lat) / z.latitudeSteps[level];
          if (ex < reach || ey < reach || ex > canvas.width() - reach ||
              ey > canvas.height() - reach)
            continue;
          // The centre of the red around the expected place, weighed by how
          // red each pixel is (white and black weigh nothing).
          double sx = 0, sy = 0, n = 0;
          for (int y = int(ey) - reach; y <= int(ey) + reach; ++y)
            for (int x = int(ex) - reach; x <= int(ex) + reach; ++x) {
              const QRgb c = canvas.pixel(x, y);
              const double red = qRed(c) - qGreen(c);
              sx += (x + 0.5) * red;
              sy += (y + 0.5) * red;
              n += red;
            }
          ++seen;
          if (n < 64 || std::fabs(sx / n - ex) > 1 || std::fabs(sy / n - ey) > 1) {
            ++off;
            ADD_FAILURE() << count << " points, level " << level << ", mark " << m.x() << ","
                          << m.y() << ": expected " << ex << "," << ey << " found "
                          << (n ? sx / n : -1) << "," << (n ? sy / n : -1);
            if (off > 5) return;
          }
        }
      }
    }
    EXPECT_GT(seen, 800) << count;
  }
}

// Five control points of a 600 x 400 picture, 1e-5 degrees a pixel, whose
// middle point lies 16 pixels east of where the other four put it: the part
// around it and the parts blending it with its neighbours are moved 16 and
// 8 pixels east of the rest, so on their west side they pull apart.
std::vector<mapfixture::GmiPoint> PulledApartPoints() {
  std::vector<mapfixture::GmiPoint> points;
  for (const auto& [x, y, east] : std::vector<std::tuple<int, int, int>>{
           {100, 100, 0}, {500, 100, 0}, {100, 300, 0}, {500, 300, 0}, {300, 200, 16}})
    points.push_back({x, y, 8.5 + 1e-5 * (x + east), 47.25 - 1e-5 * y});
  return points;
}

// The position of a view pixel's centre.
void ViewPixelToGeo(const MapZoom_S& z, int x, int y, double* lon, double* lat) {
  *lon = z.leftLongitude + (x + 0.5) * z.longitudeSteps[z.level];
  *lat = z.topLatitude - (y + 0.5) * z.latitudeSteps[z.level];
}

// Each picture pixel in a colour of its own, drawn without smoothing: every
// view pixel shows either the picture pixel its part's mapping puts under
// it, or, in a gap where parts pull apart, a pixel on the line where they
// meet, at most as far off as the gap is wide. A gap that carried a part
// on past its edge would show pixels from inside the next part, which that
// part already shows in their own place.
TEST_F(RasterMapTest, GapsShowTheLineWherePartsMeetAndNoPixelTwice) {
  const int w = 600, h = 400;
  QImage pic(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pic.setPixel(x, y, qRgb(x & 255, y & 255, x >> 8 | (y >> 8) << 4));
  struct Case {
    const char* what;
    std::vector<mapfixture::GmiPoint> points;
    int minSeamPixels;  // pixels shown from the line where parts meet, at least
  };
  const Case cases[] = {
      {"5 points pulled apart", PulledApartPoints(), 1000},
      {"6 points of a bent scan", mapfixture::WarpedScanPoints(6), 10},
      {"260 points of a bent scan", mapfixture::WarpedScanPoints(260), 10},
  };
  for (const Case& c : cases) {
    const fs::path sub = dir / std::to_string(&c - cases);
    fs::create_directories(sub);
    ASSERT_TRUE(pic.save(mapfixture::Q(sub / "scan.png")));
    testenv::WriteFile(sub / "scan.gmi", Gmi("scan.png", w, h, c.points));
    CRMapView layer(sub);
    ASSERT_EQ(layer.MapCount(), 1) << c.what;
    ASSERT_TRUE(layer.SortedMaps()[0]->parts) << c.what;
    MapCalib_S& calib = *layer.SortedMaps()[0]->calib;
    const PictureParts parts(calib, w, h);
    int seamPixels = 0, wrong = 0;
    for (int level = 17; level <= 19; ++level)
      for (const QPointF at : {QPointF(300, 200), QPointF(150, 100), QPointF(450, 300)}) {
        QImage canvas(500, 400, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        GeoPt_S centre;
        ASSERT_TRUE(calib.PixelToGeo(at.x(), at.y(), &centre.x, &centre.y));
        layer.SetViewSize(canvas.size(), centre, level);
        layer.Draw(p);
        p.end();
        for (int y = 0; y < canvas.height(); ++y)
          for (int x = 0; x < canvas.width(); ++x) {
            const QRgb shown = canvas.pixel(x, y);
            if (qAlpha(shown) != 255) continue;
            const int qx = qRed(shown) | (qBlue(shown) & 15) << 8;
            const int qy = qGreen(shown) | (qBlue(shown) >> 4) << 8;
            ASSERT_TRUE(qx < w && qy < h) << c.what;
            const int part = parts.At(qx, qy);
            double lon, lat;
            ViewPixelToGeo(layer.Zoom(), x, y, &lon, &lat);
            const QPointF from = parts.PictureOf(part, lon, lat);
            // How far the point its part puts here lies off the pixel shown.
            const double off = std::hypot(std::max({qx - from.x(), from.x() - (qx + 1), 0.0}),
                                          std::max({qy - from.y(), from.y() - (qy + 1), 0.0}));
            if (off < 1e-3) continue;
            // Beside the line to another part, within the gap to it.
            double gap = -1;
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                const int nx = qx + dx, ny = qy + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || parts.At(nx, ny) == part) continue;
                const QPointF d = parts.Shift(parts.At(nx, ny)) - parts.Shift(part);
                gap = std::max(gap, std::hypot(d.x(), d.y()));
              }
            if (gap > 0 && off <= gap + 1e-3) {
              ++seamPixels;
              continue;
            }
            if (++wrong <= 5)
              ADD_FAILURE() << c.what << ", level " << level << ": view pixel " << x << "," << y
                            << " shows picture pixel " << qx << "," << qy << ", " << off
                            << " pixels off its place" << (gap > 0 ? " beyond the gap" : "");
          }
      }
    EXPECT_EQ(wrong, 0) << c.what;
    EXPECT_GE(seamPixels, c.minSeamPixels) << c.what;
  }
}

// A round red mark in the part around the pulled middle point, as close to
// its west edge (where the parts pull apart by 8 pixels) as it fits whole in
// that part with a pixel to spare. From level 15 (a quarter of a screen
// pixel a picture pixel) to 18 (two), smooth or not, it is drawn once: as
// many red pixels as its part's mapping gives it, its centre where the
// calibration puts it, and nothing but red inside its outline.
TEST_F(RasterMapTest, AMarkBesideAGapIsDrawnOnceWhereItsCalibrationPutsIt) {
  const int w = 600, h = 400, radius = 12;
  const QRgb background = qRgb(0, 0, 255);
  testenv::WriteFile(dir / "scan.gmi", Gmi("scan.png", w, h, PulledApartPoints()));
  QImage pic(w, h, QImage::Format_RGB32);
  pic.fill(Qt::white);
  ASSERT_TRUE(pic.save(mapfixture::Q(dir / "scan.png")));
  // The mark's place, found from the parts of the calibration.
  QPoint mark;
  {
    CRMapView probe(dir);
    ASSERT_EQ(probe.MapCount(), 1);
    const PictureParts parts(*probe.SortedMaps()[0]->calib, w, h);
    const int middle = parts.At(300, 200);
    int edge = 300;
    while (parts.At(edge - 1, 200) == middle) --edge;
    const int west = parts.At(edge - 1, 200);
    ASSERT_NEAR(parts.Shift(middle).x() - parts.Shift(west).x(), 8, 1e-6);
    // The pixels within a reach of the centre of pixel (cx, 200) that lie
    // in a part.
    auto within = [&](int cx, double reach, int part) {
      for (int y = 200 - radius - 3; y <= 200 + radius + 3; ++y)
        for (int x = cx - radius - 3; x <= cx + radius + 3; ++x)
          if (std::hypot(x - cx, y - 200) <= reach && parts.At(x, y) == part) return true;
      return false;
    };
    int cx = edge;
    while (within(cx, radius + 1, west) || parts.At(cx, 200) != middle) ++cx;
    mark = QPoint(cx, 200);
    ASSERT_TRUE(within(cx, radius + 2, west)) << "the mark lies beside the edge";
  }
  auto inMark = [&](double x, double y) {
    return std::hypot(x - (mark.x() + 0.5), y - (mark.y() + 0.5)) <= radius;
  };
  // A grey grid (as red as it is green, so it weighs nothing below) shows a
  // person how the gaps are bridged.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (inMark(x + 0.5, y + 0.5))
        pic.setPixel(x, y, qRgb(255, 0, 0));
      else if (x % 20 == 0 || y % 20 == 0)
        pic.setPixel(x, y, qRgb(150, 150, 150));
  ASSERT_TRUE(pic.save(mapfixture::Q(dir / "scan.png")));
  CRMapView layer(dir);
  ASSERT_EQ(layer.MapCount(), 1);
  MapCalib_S& calib = *layer.SortedMaps()[0]->calib;
  const PictureParts parts(calib, w, h);
  const int own = parts.At(mark.x(), mark.y());
  GeoPt_S centre;
  ASSERT_TRUE(calib.PixelToGeo(mark.x() + 0.5, mark.y() + 0.5, &centre.x, &centre.y));
  for (int level = 15; level <= 18; ++level)
    for (bool smooth : {false, true}) {
      const std::string what = "level " + std::to_string(level) + (smooth ? " smooth" : "");
      QImage canvas(400, 280, QImage::Format_RGB32);
      canvas.fill(background);
      QPainter p(&canvas);
      p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
      layer.SetViewSize(canvas.size(), centre, level);
      layer.Draw(p);
      p.end();
      if (level == 18 && smooth) {
        EXPECT_TRUE(canvas.save(QString::fromStdString(testenv::ShotPath("rastermap-seams.png"))));
      }
      const MapZoom_S& z = layer.Zoom();
      const double perPicturePixel = 1e-5 / z.longitudeSteps[level];
      int red = 0, expected = 0, gaps = 0;
      double sx = 0, sy = 0;
      for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
          const QRgb c = canvas.pixel(x, y);
          if (qRed(c) - qGreen(c) > 128 && qRed(c) - qBlue(c) > 128) {
            ++red;
            sx += x + 0.5;
            sy += y + 0.5;
          }
          double lon, lat;
          ViewPixelToGeo(z, x, y, &lon, &lat);
          const QPointF from = parts.PictureOf(own, lon, lat);
          if (smooth) {
            // Between the four nearest pixels, as smooth drawing takes them.
            const double bx = from.x() - 0.5, by = from.y() - 0.5;
            const double fx = bx - std::floor(bx), fy = by - std::floor(by);
            const double x0 = std::floor(bx) + 0.5, y0 = std::floor(by) + 0.5;
            const double weight =
                (1 - fx) * (1 - fy) * inMark(x0, y0) + fx * (1 - fy) * inMark(x0 + 1, y0) +
                (1 - fx) * fy * inMark(x0, y0 + 1) + fx * fy * inMark(x0 + 1, y0 + 1);
            expected += weight * 255 > 128;
          } else {
            expected += inMark(std::floor(from.x()) + 0.5, std::floor(from.y()) + 0.5);
          }
          // A screen pixel inside the outline.
          const double away = std::hypot(from.x() - (mark.x() + 0.5), from.y() - (mark.y() + 0.5));
          if (away * perPicturePixel <= radius * perPicturePixel - 1 &&
              !(qRed(c) - qGreen(c) > 128) && ++gaps <= 3)
            ADD_FAILURE() << what << ": inside the mark at " << x << "," << y << " "
                          << (c == background ? "the background" : "not red");
        }
      ASSERT_GT(red, 0) << what;
      EXPECT_NEAR(red, expected, 1 + expected / 100) << what;
      const double ex = (centre.x - z.leftLongitude) / z.longitudeSteps[level];
      const double ey = (z.topLatitude - centre.y) / z.latitudeSteps[level];
      EXPECT_NEAR(sx / red, ex, 1) << what;
      EXPECT_NEAR(sy / red, ey, 1) << what;
      EXPECT_EQ(gaps, 0) << what;
    }
}

// Every control point line is read: a line that is not a point (blank,
// words, fields missing) refuses the whole file with its number, so no point
// after it is lost; blank lines may only end the file. The same holds for an
// OziExplorer file, whose unused point places are passed over.
TEST_F(RasterMapTest, PointLinesAreReadWholeOrTheFileIsRefusedByLine) {
  Picture(dir / "a.png", 200, 100, qRgb(200, 200, 200));
  Picture(dir / "Town.png", 200, 100, qRgb(200, 200, 200));
  const std::string head = "Calibration data file\r\na.png\r\n200\r\n100\r\n";
  const std::string p1 = "0;0;8.5;47.25\r\n", p2 = "200;100;8.6;47.225\r\n",
                    p3 = "100;0;8.55;47.25\r\n";
  std::string many = head;  // line 5 on: 513 points
  for (int i = 0; i < 513; ++i)
    many += std::to_string(i % 200) + ";" + std::to_string(i / 200 * 40) + ";" +
            std::to_string(8.5 + 0.0005 * (i % 200)) + ";" +
            std::to_string(47.25 - 0.00025 * (i / 200 * 40)) + "\r\n";
  std::string ozi = "OziExplorer Map Data File Version 2.2\r\nT\r\nTown.png\r\n1 ,Map Code,\r\n";
  auto oziPoints = [&](std::initializer_list<const OziPoint*> pts) {
    std::string s = ozi;
    int n = 0;
    for (const OziPoint* p : pts) s += mapfixture::OziPointLine(++n, p);
    return s + "Projection Setup,,,,,,,,,,\r\n";
  };
  struct Case {
    const char* what;
    const char* file;
    std::string text;
    int line;  // 0: accepted
    int points;
  } cases[] = {
      {"blank line, then a point", "m.gmi", head + p1 + p2 + "\r\n" + p3, 7, 0},
      {"words for a point", "m.gmi", head + p1 + "x;y;8.55;47.25\r\n" + p2 + p3, 6, 0},
      {"a field of letters", "m.gmi", head + p1 + p2 + "100;0;east;47.25\r\n", 7, 0},
      {"three fields", "m.gmi", head + p1 + p2 + "100;0;8.55\r\n", 7, 0},
      {"blank line before the border", "m.gmi",
       head + p1 + "  \r\nBorder\r\n47.25;8.5;47.225;8.6\r\n", 6, 0},
      {"border line without numbers", "m.gmi", head + p1 + "Border\r\n47.25;8.5;;\r\n", 7, 0},
      {"513 points", "m.gmi", many, 517, 0},
      {"blank lines at the end", "m.gmi", head + p1 + p2 + p3 + "\r\n\r\n   \r\n", 0, 3},
      {"a border after the points", "m.gmi", head + p3 + "Border\r\n47.25;8.5;47.225;8.6\r\n", 0,
       3},
      {"512 points", "m.gmi", many.substr(0, many.rfind("\r\n", many.size() - 3) + 2), 0, 512},
      {"an unused place between points", "m.map",
       oziPoints({&kTown3[0], &kTown3[1], nullptr, &kTown3[2]}), 0, 3},
      {"a point with a column but no position", "m.map",
       ozi + mapfixture::OziPointLine(1, &kTown3[0]) + mapfixture::OziPointLine(2, &kTown3[1]) +
           "Point03,xy,  100,   50,in, deg,    ,        ,N,    ,        ,E, grid,   ,           ,"
           "           ,N\r\n" +
           mapfixture::OziPointLine(4, &kTown3[2]),
       7, 0},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "m.gmi");
    fs::remove(dir / "m.map");
    testenv::WriteFile(dir / c.file, c.text);
    CRMapView layer(dir);
    if (c.line == 0) {
      ASSERT_EQ(layer.MapCount(), 1) << c.what;
      EXPECT_TRUE(layer.Refusals().empty()) << c.what;
      EXPECT_EQ(layer.SortedMaps()[0]->calib->pointCount, c.points) << c.what;
      continue;
    }
    EXPECT_EQ(layer.MapCount(), 0) << c.what;
    ASSERT_EQ(layer.Refusals().size(), 1u) << c.what;
    EXPECT_EQ(layer.Refusals()[0].reason, MapRefusal::kCalibration) << c.what;
    EXPECT_EQ(layer.Refusals()[0].line, c.line) << c.what;
    const QString says =
        c.line == 517 ? "is beyond the 512 points a map can have" : "is blank or not a point";
    EXPECT_TRUE(
        RefusalLines(layer.Refusals())
            .contains(QString("\n%1: control point line %2 %3").arg(c.file).arg(c.line).arg(says)))
        << c.what << ": " << RefusalLines(layer.Refusals()).toStdString();
  }
}

// A picture that is not there is named in the refusal, for either kind of
// calibration file; a picture that is there but no regular file keeps its
// own reason.
TEST_F(RasterMapTest, AMissingPictureIsNamed) {
  struct Case {
    const char* what;
    const char* file;
    std::string text;
    std::string picture;
  } cases[] = {
      {".gmi", "m.gmi",
       Gmi("Karten/b.png", 200, 100, {{0, 0, 8.5, 47.25}, {200, 100, 8.6, 47.225}}),
       "Karten/b.png"},
      {".map", "m.map", OziMap("C:\\Maps\\Village.png", kTown3, 200, 100), "C:\\Maps\\Village.png"},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "m.gmi");
    fs::remove(dir / "m.map");
    testenv::WriteFile(dir / c.file, c.text);
    CRMapView layer(dir);
    EXPECT_EQ(layer.MapCount(), 0) << c.what;
    ASSERT_EQ(layer.Refusals().size(), 1u) << c.what;
    EXPECT_EQ(layer.Refusals()[0].reason, MapRefusal::kNoPicture) << c.what;
    EXPECT_EQ(layer.Refusals()[0].picture, c.picture) << c.what;
    EXPECT_TRUE(RefusalLines(layer.Refusals())
                    .endsWith(QString("\n%1: the map picture %2 was not found")
                                  .arg(c.file, QString::fromStdString(c.picture))))
        << RefusalLines(layer.Refusals()).toStdString();
  }
  // A folder under the picture's name is no regular file, and says so.
  fs::create_directories(dir / "Karten" / "b.png");
  fs::create_directories(dir / "Folder.png");
  for (const Case& c : {Case{".gmi", "m.gmi", cases[0].text, ""},
                        Case{".map", "m.map", OziMap("Folder.png", kTown3, 200, 100), ""}}) {
    fs::remove(dir / "m.gmi");
    fs::remove(dir / "m.map");
    testenv::WriteFile(dir / c.file, c.text);
    CRMapView layer(dir);
    ASSERT_EQ(layer.Refusals().size(), 1u) << c.what;
    EXPECT_EQ(layer.Refusals()[0].reason, MapRefusal::kNotRegular) << c.what;
  }
}
