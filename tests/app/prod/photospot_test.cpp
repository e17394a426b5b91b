// Photos on the spot the program found for them, through the program's own
// paths: Add Photos/Media from a folder (with the document's reload), the
// photo zone of the options, Write GPS Info into Photos, saving and opening
// the project again. exiftool is the oracle of what each file holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>
#include <QtGui/QImage>
#include <QtWidgets/QComboBox>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/prod/appfixture.h"
#include "app/prod/dialogs/optionsdlg.h"
#include "app/prod/dialogs/xfolderdlg.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/framecommand.h"
#include "app/prod/joins/folderjoin.h"
#include "app/prod/joins/mapjoin.h"
#include "common/cameraexif.h"
#include "common/testenv.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "photo/core/photo.h"
#include "photo/core/photocmdobj.h"
#include "photo/core/photoexif.h"
#include "photo/core/photofixture.h"
#include "photo/core/photomgr.h"
#include "photo/photopropgrid.h"
#include "settings/options.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

namespace fs = std::filesystem;
using apptest::Mgr;
using apptest::Q;

// UTC FILETIME of a date and time.
uint64_t FT(int y, int mo, int d, int h, int mi, int s) {
  const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
  return uint64_t(t.toMSecsSinceEpoch()) * 10000 + 116444736000000000ull;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What exiftool reads of a file's position: latitude, longitude, altitude
// and the references, numbers as numbers.
struct FileGps {
  std::string lat, lon, alt, latRef, lonRef, altRef;
};
FileGps ReadGps(const fs::path& p) {
  std::string out;
  testenv::Run({"exiftool", "-s3", "-n", "-f", "-GPSLatitude", "-GPSLongitude", "-GPSAltitude",
                "-GPSLatitudeRef", "-GPSLongitudeRef", "-GPSAltitudeRef", p.string()},
               &out);
  std::vector<std::string> v;
  size_t from = 0;
  while (from < out.size()) {
    const size_t nl = out.find('\n', from);
    v.push_back(out.substr(from, nl - from));
    from = nl == std::string::npos ? out.size() : nl + 1;
  }
  v.resize(6, "-");
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Every tag but the GPS group and the file's own dates and size, as
// "tag=value" lines: what writing a position must leave alone.
std::string OtherTags(const fs::path& p) {
  std::string out;
  testenv::Run({"exiftool", "-a", "-G1", "-s", "-n", "--GPS:all", "--System:all", "--Composite:all",
                "--ExifTool:all", "--File:FileSize", p.string()},
               &out);
  return out;
}

// The entropy-coded picture: the bytes from the first SOS to the end.
std::string PictureBytes(const fs::path& p) {
  const std::string b = Bytes(p);
  const size_t sos = b.find("\xFF\xDA");
  return sos == std::string::npos ? std::string() : b.substr(sos);
}

class PhotoSpotTest : public apptest::RunningAppTest {
 protected:
  void SetUp() override {
    apptest::RunningAppTest::SetUp();
    if (!photofix::HaveTools()) GTEST_SKIP() << "convert and exiftool are needed";
    pics = testenv::MakeTempDir("spot");
    SetMaxDiffPhotoTime(120);
    SetGroupPhotoDistance(50);
    SetZone(QStringLiteral("UTC"));
    ASSERT_TRUE(Doc()->NewPrj(QStringLiteral("Spot"), QString()));
  }
  void TearDown() override {
    SetZone(QStringLiteral("UTC"));
    // The photo items point into the project that closes now.
    Photos().Clear();
    apptest::RunningAppTest::TearDown();
  }

  CmyPOIDoc* Doc() { return app->Document(); }
  CPhotoManager& Photos() { return CPhotoManager::g_GetPhotoMgr(); }

  // The photo zone as the Options dialog's OK sets it (re-binding on a change).
  void SetZone(const QString& stdName) {
    COptionsPresenter p;
    p.Load();
    int row = -1;
    for (size_t i = 0; i < p.zones.size(); ++i)
      if (p.zones[i].stdName == stdName) row = int(i);
    ASSERT_GE(row, 0) << stdName.toStdString();
    p.zoneRow = row;
    ASSERT_TRUE(p.Apply(nullptr, nullptr));
  }

  // A track logged at the given UTC times; point i at longitude 8 + step x i,
  // latitude 47 + north x i, altitude 400 + 10 x i.
  kdzLine_C* Track(const std::vector<uint64_t>& times, double step, double north = 0) {
    prjObjLib_S* prj = Mgr().GetPrjObjLib();
    kdzLine_C* line = prj->NewLine(nullptr, GetRouteRootType(), u"Walk");
    for (size_t i = 0; i < times.size(); ++i)
      kdzLine_C::InsertWayPointWithLog(
          prj, line, int(i), int(i),
          GeoPt_S(8.0 + step * double(i), 47.0 + north * double(i), 400 + 10 * double(i)), nullptr,
          nullptr, uint32_t(times[i] >> 32), uint32_t(times[i]), 1);
    line->SetTimes(uint32_t(times[0] >> 32), uint32_t(times[0]));
    return line;
  }

  fs::path Jpeg(const std::string& name, const std::string& taken,
                std::vector<std::string> tags = {}) {
    if (!taken.empty()) tags.push_back("-DateTimeOriginal=" + taken);
    tags.push_back("-Make=Ombrix");
    tags.push_back("-XMP-dc:Title=spot");
    return photofix::MakeJpeg(pics, name, 64, 48, tags);
  }

  // Photo/Media > Add Photos/Media > From Folder once the folder is chosen.
  void AddFolder() {
    ASSERT_TRUE(photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFolder(Q(pics)));
    QApplication::processEvents();
  }
  void WriteGps() { apptest::RunCommand(Frame(), ID_WRITE_GPS_INFO); }
  void SaveAndReopen() {
    ASSERT_EQ(Mgr().SaveActivePrj(true), PRJ_OK);
    Doc()->SetModifiedFlag(false);
    ASSERT_TRUE(Doc()->OpenPrj(QStringLiteral("Spot")));
    QApplication::processEvents();
  }
  CPhoto* Photo(const fs::path& p) { return Photos().FindPhoto(Q(p)); }
  void ExpectIconsAtOnce(bool fromFolder);

  fs::path pics;
};

void ExpectAt(const fs::path& p, double lon, double lat, int alt) {
  SCOPED_TRACE(p.filename().string());
  const FileGps g = ReadGps(p);
  ASSERT_NE(g.lat, "-");
  EXPECT_NEAR(std::stod(g.lat), lat, 1e-6);
  EXPECT_NEAR(std::stod(g.lon), lon, 1e-6);
  EXPECT_EQ(g.alt, std::to_string(alt));
  EXPECT_EQ(g.latRef, lat > 0 ? "N" : "S");
  EXPECT_EQ(g.lonRef, lon > 0 ? "E" : "W");
  EXPECT_EQ(g.altRef, alt >= 0 ? "0" : "1");
}

// Each photo of a group gets its own point, the nearer in time of the two
// around it; the group's place mark is no photo's position, also after the
// document reloaded the photos from the project and after a reopen.
TEST_F(PhotoSpotTest, EachPhotoIsWrittenWithItsOwnNearestPoint) {
  // Points every 10 s, 7 m apart: all photos fall into one group.
  std::vector<uint64_t> times;
  for (int i = 0; i < 6; ++i) times.push_back(FT(2008, 5, 1, 10, 0, 10 * i));
  Track(times, 0.0001);
  const struct {
    const char* file;
    const char* taken;
    int point;
  } cases[] = {
      {"exact.jpg", "2008:05:01 10:00:10", 1},   // at a logged second: that point
      {"before.jpg", "2008:05:01 10:00:19", 2},  // 1 s before a point: that point
      {"nearer.jpg", "2008:05:01 10:00:24", 2},  // 4 s after, 6 s before
      {"tie.jpg", "2008:05:01 10:00:35", 3},     // halfway: the earlier
      {"first.jpg", "2008:05:01 09:59:00", 0},   // before the first point
      {"last.jpg", "2008:05:01 10:03:00", 5},    // after the last point
  };
  std::map<std::string, std::string> picture, others;
  for (const auto& c : cases) {
    const fs::path p = Jpeg(c.file, c.taken);
    picture[c.file] = PictureBytes(p);
    others[c.file] = OtherTags(p);
  }
  AddFolder();
  WriteGps();
  auto check = [&] {
    for (const auto& c : cases) {
      const fs::path p = pics / c.file;
      ExpectAt(p, 8.0 + 0.0001 * c.point, 47.0, 400 + 10 * c.point);
      EXPECT_EQ(PictureBytes(p), picture[c.file]) << c.file;
      EXPECT_EQ(OtherTags(p), others[c.file]) << c.file;
    }
  };
  check();
  // Opened again and written again: nothing moves.
  SaveAndReopen();
  ASSERT_EQ(Photos().GetPhotoCount(), int(std::size(cases)));
  for (const auto& c : cases) EXPECT_EQ(Photo(pics / c.file)->m_bPosChanged, 0) << c.file;
  WriteGps();
  check();
}

// A camera's own position is never written, with a binding or without,
// whatever runs: the add with its reload, a zone change, a reopen.
TEST_F(PhotoSpotTest, ACamerasOwnPositionIsNeverWritten) {
  Track({FT(2008, 5, 1, 10, 0, 0), FT(2008, 5, 1, 10, 0, 10)}, 0.01);
  const std::vector<std::string> gps = {"-GPSLatitude=45.5",  "-GPSLatitudeRef=N",
                                        "-GPSLongitude=7.25", "-GPSLongitudeRef=E",
                                        "-GPSAltitude=710",   "-GPSAltitudeRef=0"};
  const fs::path bound = Jpeg("bound.jpg", "2008:05:01 10:00:05", gps);
  const fs::path loose = Jpeg("loose.jpg", "2008:05:01 18:00:00", gps);
  const fs::path plain = Jpeg("plain.jpg", "2008:05:01 10:00:09");
  const std::string boundBytes = Bytes(bound), looseBytes = Bytes(loose);
  AddFolder();
  WriteGps();
  SetZone(QStringLiteral("W. Europe Standard Time"));
  WriteGps();
  SetZone(QStringLiteral("UTC"));
  WriteGps();
  SaveAndReopen();
  SetZone(QStringLiteral("W. Europe Standard Time"));
  SetZone(QStringLiteral("UTC"));
  WriteGps();
  EXPECT_EQ(Bytes(bound), boundBytes);
  EXPECT_EQ(Bytes(loose), looseBytes);
  ExpectAt(plain, 8.01, 47.0, 410);
  // The photo keeps the camera's position in the program too.
  EXPECT_DOUBLE_EQ(Photo(bound)->m_fLatitude, 45.5);
  EXPECT_DOUBLE_EQ(Photo(bound)->m_fLongitude, 7.25);
}

// A re-binding moves the program's own position, also one written in an
// earlier session; a photo that no longer binds is not written at all.
TEST_F(PhotoSpotTest, ARebindingMovesOrDropsTheProgramsOwnPosition) {
  // Points at 10:00 and 11:00 UTC; tolerance 10 minutes.
  Track({FT(2008, 5, 1, 10, 0, 0), FT(2008, 5, 1, 11, 0, 0)}, 0.01);
  SetMaxDiffPhotoTime(10);
  SetZone(QStringLiteral("UTC"));  // the options' OK takes the tolerance
  const fs::path moved = Jpeg("moved.jpg", "2008:05:01 11:00:00");
  const fs::path dropped = Jpeg("dropped.jpg", "2008:05:01 10:00:00");
  AddFolder();
  WriteGps();
  ExpectAt(moved, 8.01, 47.0, 410);
  ExpectAt(dropped, 8.0, 47.0, 400);

  // Next session, camera clock on London summer time (+1): "moved" is taken
  // at 10:00 UTC and goes to that point; "dropped" (9:00 UTC) binds to none
  // and its file is left as it is.
  SaveAndReopen();
  const std::string droppedBytes = Bytes(dropped);
  SetZone(QStringLiteral("GMT Standard Time"));
  EXPECT_EQ(Photo(dropped)->m_bHasPos, 0);
  WriteGps();
  ExpectAt(moved, 8.0, 47.0, 400);
  EXPECT_EQ(Bytes(dropped), droppedBytes);

  // Bound when added, unbound by a zone change before Write GPS: the file
  // gets no position of the earlier binding.
  const fs::path fresh = Jpeg("fresh.jpg", "2008:05:01 11:00:05");
  AddFolder();
  ASSERT_EQ(Photo(fresh)->m_bHasPos, 1);
  SetZone(QStringLiteral("W. Europe Standard Time"));
  EXPECT_EQ(Photo(fresh)->m_bHasPos, 0);
  WriteGps();
  EXPECT_EQ(ReadGps(fresh).lat, "-");
}

// Binding in UTC order: across the spring change a photo of the skipped
// hour lies before a photo taken earlier by the camera clock.
TEST_F(PhotoSpotTest, PhotosAroundAZoneChangeBindInTheirOwnUtcOrder) {
  SetZone(QStringLiteral("W. Europe Standard Time"));
  std::vector<uint64_t> times;
  for (int m = 0; m <= 90; m += 5) times.push_back(FT(2008, 3, 30, 0, m, 0));
  Track(times, 0.01);
  const char* taken[] = {"2008:03:30 01:40:00", "2008:03:30 01:45:00", "2008:03:30 02:30:00",
                         "2008:03:30 03:10:00", "2008:10:26 02:30:00"};
  std::vector<fs::path> files;
  for (int i = 0; i < 5; ++i) files.push_back(Jpeg("z" + std::to_string(i) + ".jpg", taken[i]));
  AddFolder();
  bool inverted = false;
  uint64_t lastUtc = 0;
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    CPhoto* p = Photo(f);
    ASSERT_NE(p, nullptr);
    const uint64_t utc = p->GetUtcTime();
    inverted |= utc < lastUtc;
    lastUtc = std::max(lastUtc, utc);
    // Within the track: the point nearest in time (5-minute steps).
    if (utc < times.front() || utc > times.back()) continue;
    ASSERT_NE(p->m_pBoundPoint, nullptr);
    uint32_t t1 = 0, t2 = 0;
    double speed = 0;
    ASSERT_TRUE(p->m_pBoundPoint->GetLog(&t1, &t2, &speed));
    const uint64_t pt = (uint64_t(t1) << 32) | t2;
    const uint64_t diff = pt > utc ? pt - utc : utc - pt;
    EXPECT_LE(diff, uint64_t(150) * 10000000);
  }
  EXPECT_TRUE(inverted) << "the set needs a photo whose UTC time is before the one before it";
}

// Across the spring change, photos of the skipped hour convert at standard
// time and lie after photos the camera took later: each photo still gets the
// point of its own UTC instant, once the Options' zone re-binds them.
TEST_F(PhotoSpotTest, PhotosAfterASkippedHourPhotoBindToTheirOwnPoint) {
  // A point a minute from 00:00 to 02:00 UTC, each 76 m east of the one before.
  std::vector<uint64_t> times;
  for (int m = 0; m <= 120; ++m) times.push_back(FT(2008, 3, 30, m / 60, m % 60, 0));
  Track(times, 0.001);
  const struct {
    const char* file;
    const char* taken;  // camera clock on Central European time
    int point;
  } cases[] = {
      {"a.jpg", "2008:03:30 01:50:00", 50},   // winter time: 00:50 UTC
      {"b.jpg", "2008:03:30 02:30:00", 90},   // the skipped hour: 01:30 UTC
      {"c.jpg", "2008:03:30 03:10:00", 70},   // summer time: 01:10 UTC, before b
      {"d.jpg", "2008:03:30 03:20:30", 80},   // halfway between two points: the earlier
      {"e.jpg", "2008:03:30 03:45:00", 105},  // 01:45 UTC
  };
  for (const auto& c : cases) Jpeg(c.file, c.taken);
  AddFolder();
  SetZone(QStringLiteral("W. Europe Standard Time"));
  WriteGps();
  for (const auto& c : cases)
    ExpectAt(pics / c.file, 8.0 + 0.001 * c.point, 47.0, 400 + 10 * c.point);
}

// The tag lines without those of the names given.
std::string WithoutTags(const std::string& tags, const std::vector<std::string>& names) {
  std::string out;
  size_t from = 0;
  while (from < tags.size()) {
    const size_t nl = tags.find('\n', from);
    const std::string line = tags.substr(from, nl == std::string::npos ? nl : nl - from + 1);
    from = nl == std::string::npos ? tags.size() : nl + 1;
    bool drop = false;
    for (const std::string& n : names) drop |= line.find(n) != std::string::npos;
    if (!drop) out += line;
  }
  return out;
}

// The set a user meets: the repeated autumn hour read by a camera on Central
// European time, a pause in the log, a burst, a turned 4000 x 3000 photo, a
// TIFF and names with blanks, quotes and Cyrillic. Added under UTC, moved to
// the camera's zone in the Options, written, opened again and written again.
TEST_F(PhotoSpotTest, AnEdgeCaseSetIsWrittenWithEachPhotosOwnPoint) {
  // 2008-10-26: a point a minute from 00:00 to 01:00 UTC (02:00-03:00 summer
  // time), a pause, then a point a minute from 01:30 to 02:30 UTC.
  std::vector<uint64_t> times;
  for (int m = 0; m <= 60; ++m) times.push_back(FT(2008, 10, 26, m / 60, m % 60, 0));
  for (int m = 0; m <= 60; ++m)
    times.push_back(FT(2008, 10, 26, 1 + (30 + m) / 60, (30 + m) % 60, 0));
  Track(times, 0.001, 0.0005);
  enum Kind { kPlain, kTurned, kTiff };
  // What writing may change beside the position: a lossless turn the
  // orientation, size and sampling (4:2:2 turns into 4:4:0); a TIFF where
  // its strips lie once the GPS directory is in.
  auto kept = [](Kind kind, const std::string& tags) {
    return kind == kTurned
               ? WithoutTags(tags, {"Orientation", "ImageWidth", "ImageHeight", "YCbCrSubSampling"})
           : kind == kTiff ? WithoutTags(tags, {"StripOffsets"})
                           : tags;
  };
  const struct {
    std::string file;
    const char* taken;
    int point;
    Kind kind;
  } cases[] = {
      {"repeated.jpg", "2008:10:26 02:30:00", 61, kPlain},          // standard time: 01:30 UTC
      {"pause near start.jpg", "2008:10:26 02:10:20", 60, kPlain},  // 01:10:20 UTC
      {"pause near end.jpg", "2008:10:26 02:25:00", 61, kPlain},    // 01:25 UTC
      {"before.jpg", "2008:10:26 01:59:30", 0, kPlain},     // summer time: 30 s before the first
      {"burst 1.jpg", "2008:10:26 03:10:00", 101, kPlain},  // three in one second
      {"burst 2.jpg", "2008:10:26 03:10:00", 101, kPlain},
      {"burst 3.jpg", "2008:10:26 03:10:00", 101, kPlain},
      {"turned.jpg", "2008:10:26 03:15:00", 106, kTurned},
      {"scan.tif", "2008:10:26 03:20:00", 111, kTiff},
      {"it's a \"quoted\" снимок.jpg", "2008:10:26 03:25:00", 116, kPlain},
  };
  std::map<std::string, std::string> picture, others;
  for (const auto& c : cases) {
    const fs::path p = pics / c.file;
    if (c.kind == kPlain) {
      Jpeg(c.file, c.taken);
    } else if (c.kind == kTurned) {
      // 4:2:2 as many cameras write it: 4000 x 3000 turns without loss.
      ASSERT_EQ(testenv::Run({"convert", "-size", "4000x3000", "gradient:red-blue",
                              "-sampling-factor", "2x1", "-quality", "80", p.string()}),
                0);
      ASSERT_EQ(
          photofix::Exiftool({"-Orientation=6", "-n", std::string("-DateTimeOriginal=") + c.taken,
                              "-Make=Ombrix", p.string()}),
          0);
      // The oracle: jpegtran's lossless turn of the original.
      const fs::path turned = testenv::MakeTempDir("oracle") / "turned.jpg";
      ASSERT_EQ(testenv::Run({"jpegtran", "-perfect", "-rotate", "90", "-copy", "none", "-outfile",
                              turned.string(), p.string()}),
                0);
      picture[c.file] = PictureBytes(turned);
    } else {
      ASSERT_EQ(testenv::Run({"convert", "-size", "64x48", "xc:green", p.string()}), 0);
      ASSERT_EQ(photofix::Exiftool(
                    {std::string("-DateTimeOriginal=") + c.taken, "-Make=Ombrix", p.string()}),
                0);
    }
    if (c.kind == kPlain) picture[c.file] = PictureBytes(p);
    others[c.file] = kept(c.kind, OtherTags(p));
  }
  std::string tiffPixels;
  ASSERT_EQ(testenv::Run({"convert", (pics / "scan.tif").string(), "rgb:-"}, &tiffPixels), 0);

  AddFolder();
  ASSERT_EQ(Photos().GetPhotoCount(), int(std::size(cases)));
  SetZone(QStringLiteral("W. Europe Standard Time"));
  WriteGps();
  std::map<std::string, std::string> written;
  auto check = [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.file);
      const fs::path p = pics / c.file;
      ExpectAt(p, 8.0 + 0.001 * c.point, 47.0 + 0.0005 * c.point, 400 + 10 * c.point);
      EXPECT_EQ(kept(c.kind, OtherTags(p)), others[c.file]);
      if (c.kind == kTurned) {
        EXPECT_EQ(photofix::Tag(p, "Orientation"), "1");
        EXPECT_EQ(photofix::Tag(p, "ImageWidth"), "3000");
      }
      if (c.kind == kTiff) {
        std::string pixels;
        testenv::Run({"convert", p.string(), "rgb:-"}, &pixels);
        EXPECT_TRUE(pixels == tiffPixels);
      } else {
        EXPECT_TRUE(PictureBytes(p) == picture[c.file]);
      }
    }
  };
  check();
  for (const auto& c : cases) written[c.file] = Bytes(pics / c.file);
  // Opened again and written again: no file changes.
  SaveAndReopen();
  WriteGps();
  check();
  for (const auto& c : cases) EXPECT_TRUE(Bytes(pics / c.file) == written[c.file]) << c.file;
}

// Adding photos keeps the Track Editor where the user put it: zoomed in off
// the project's centre, on a track whose box a fit would show whole. The
// photo's place mark lies in the view, so nothing needs to scroll to it.
TEST_F(PhotoSpotTest, AddingPhotosKeepsTheTrackEditorsZoomAndPan) {
  Track({FT(2008, 5, 1, 10, 0, 0), FT(2008, 5, 1, 10, 0, 10)}, 0.5, 0.3);
  Doc()->ReloadPrjViews(false);
  QApplication::processEvents();
  CMainAreaMapWnd* view = GetMainMapView();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->CurrentMap(), nullptr);
  const MapZoom_S fitted = view->Zoom();
  view->ZoomTo(8.001, 47.001, 14);
  const MapZoom_S before = view->Zoom();
  ASSERT_NE(before.level, fitted.level);
  ASSERT_TRUE(view->MapArea().contains(view->GeoToPixel(GeoPt_S(8.0, 47.0, 0))));
  for (const char* name : {"a.jpg", "b.jpg"}) {
    SCOPED_TRACE(name);
    Jpeg(name, "2008:05:01 10:00:0" + std::string(name[0] == 'a' ? "1" : "2"));
    AddFolder();
    EXPECT_EQ(GetMainMapView(), view);
    EXPECT_EQ(view->Zoom().level, before.level);
    EXPECT_DOUBLE_EQ(view->Zoom().centreLongitude, before.centreLongitude);
    EXPECT_DOUBLE_EQ(view->Zoom().centreLatitude, before.centreLatitude);
  }
  EXPECT_EQ(Photos().GetPhotoCount(), 2);
  ASSERT_NE(Photo(pics / "a.jpg")->m_pBoundPoint, nullptr);
}

// Counts the paints a widget gets.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Photos added while the Track Editor is in front show their camera icons
// at once, from files and from a folder: the view repaints, and what it
// paints holds them.
TEST_F(PhotoSpotTest, PhotosAddedWhileTheTrackEditorShowsAppearAtOnce) {
  Track({FT(2008, 5, 1, 10, 0, 0), FT(2008, 5, 1, 10, 0, 10)}, 0.5, 0.3);
  Doc()->ReloadPrjViews(false);
  for (const bool fromFolder : {false, true}) {
    SCOPED_TRACE(fromFolder ? "from a folder" : "from files");
    ASSERT_NO_FATAL_FAILURE(ExpectIconsAtOnce(fromFolder));
  }
}

void PhotoSpotTest::ExpectIconsAtOnce(bool fromFolder) {
  CTabPageWnds* upper = Frame()->m_wndUpperTabs;
  upper->setCurrentIndex(upper->FindPage(Frame()->MapView()));
  Frame()->show();
  QApplication::processEvents();
  CMainAreaMapWnd* view = GetMainMapView();
  QWidget* wnd = GetMainMapWnd();
  ASSERT_TRUE(view && wnd && wnd->isVisible());
  const QImage before = wnd->grab().toImage();
  PaintCounter counter;
  wnd->installEventFilter(&counter);

  // Each way its own photo, at its own end of the track.
  const char* name = fromFolder ? "b.jpg" : "a.jpg";
  const fs::path jpeg = Jpeg(name, fromFolder ? "2008:05:01 10:00:09" : "2008:05:01 10:00:01");
  if (fromFolder) {
    SetFolderDialogRunner([this](CXFolderDialog& dlg) {
      dlg.show();
      dlg.HistoryBox()->setEditText(Q(pics));
      dlg.OnOK();
      return dlg.result() == QDialog::Accepted ? 1 : 2;
    });
    apptest::RunCommand(Frame(), ID_ADD_MEDIA_FOLDER);
    SetFolderDialogRunner(nullptr);
  } else {
    answers.files.push_back({Q(jpeg)});
    apptest::RunCommand(Frame(), ID_ADD_MEDIA_FILES);
  }
  QApplication::processEvents();
  wnd->removeEventFilter(&counter);
  ASSERT_NE(Photo(jpeg), nullptr);
  ASSERT_NE(Photo(jpeg)->m_pPlaceMark, nullptr);
  EXPECT_GT(counter.paints, 0) << "the Track Editor was not repainted";
  // Where the photo's place mark has its icon (above its label) the picture
  // changed: the icon is drawn.
  const QPoint at = view->GeoToPixel(Photo(jpeg)->m_pPlaceMark->GetPos());
  const QImage after = wnd->grab().toImage();
  ASSERT_EQ(after.size(), before.size());
  const QRect around = QRect(at - QPoint(6, 7), QSize(12, 12)) & after.rect();
  ASSERT_FALSE(around.isEmpty());
  EXPECT_NE(after.copy(around), before.copy(around));
  EXPECT_EQ(upper->currentIndex(), upper->FindPage(Frame()->MapView()));
}

// Adding a folder makes every photo's thumbnail, on worker threads, before
// the Photo List hears of the photos: each one of the cache's height and of
// its photo's shape, the turned one upright.
TEST_F(PhotoSpotTest, AddingAFolderMakesEachPhotosThumbnail) {
  for (int i = 0; i < 7; ++i)
    Jpeg("t" + std::to_string(i) + ".jpg", "2008:05:01 10:00:" + std::to_string(10 + i));
  Jpeg("upright.jpg", "2008:05:01 10:01:00", {"-Orientation=6", "-n"});
  AddFolder();
  ASSERT_EQ(Photos().GetPhotoCount(), 8);
  const QString folder = Photos().GetThumbFolder();
  ASSERT_FALSE(folder.isEmpty());
  for (CPhoto* p = Photos().GetFirstPhoto(); p; p = p->m_pNext) {
    SCOPED_TRACE(p->m_strFileName.toStdString());
    const QImage thumb(folder + u'/' + p->GetThumbName());
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(thumb.height(), 120);
    // 120 / (64 / 48 in single precision) truncates to 89.
    EXPECT_EQ(thumb.width(), p->m_strFileName == QStringLiteral("upright.jpg") ? 89 : 160);
  }
}

// Media alone change the project: Exit asks, and nothing is lost.
TEST_F(PhotoSpotTest, AddingOnlyMediaMarksTheProjectModified) {
  ASSERT_EQ(Mgr().SaveActivePrj(true), PRJ_OK);
  Doc()->SetModifiedFlag(false);
  std::ofstream(pics / "clip.wmv") << "not a real video";
  AddFolder();
  EXPECT_EQ(Photos().GetMediaCount(), 1);
  EXPECT_TRUE(Doc()->IsModified());
}

// A file the user cannot write is left alone, and all failures come in one
// message at the end.
TEST_F(PhotoSpotTest, ReadOnlyPhotosAreSkippedAndListedOnce) {
  Track({FT(2008, 5, 1, 10, 0, 0), FT(2008, 5, 1, 10, 0, 10)}, 0.01);
  const fs::path locked1 = Jpeg("locked 1.jpg", "2008:05:01 10:00:01");
  const fs::path locked2 = Jpeg("locked 2.jpg", "2008:05:01 10:00:02");
  const fs::path open = Jpeg("open.jpg", "2008:05:01 10:00:03");
  for (const fs::path& p : {locked1, locked2}) fs::permissions(p, fs::perms(0444));
  const std::string bytes1 = Bytes(locked1);
  struct stat st1 {};
  ASSERT_EQ(::stat(locked1.c_str(), &st1), 0);
  AddFolder();
  const size_t shown = answers.messages.size();
  WriteGps();
  ExpectAt(open, 8.0, 47.0, 400);
  EXPECT_EQ(Bytes(locked1), bytes1);
  struct stat st2 {};
  ASSERT_EQ(::stat(locked1.c_str(), &st2), 0);
  EXPECT_EQ(st2.st_ino, st1.st_ino);  // not replaced by another file
  EXPECT_EQ(ReadGps(locked2).lat, "-");
  ASSERT_EQ(answers.messages.size(), shown + 1);
  const QString message = answers.messages.back();
  EXPECT_TRUE(message.contains(QStringLiteral("locked 1.jpg")));
  EXPECT_TRUE(message.contains(QStringLiteral("locked 2.jpg")));
  EXPECT_TRUE(message.contains(QStringLiteral("read-only")));
  EXPECT_FALSE(message.contains(QStringLiteral("open.jpg")));
  for (const fs::path& p : {locked1, locked2}) fs::permissions(p, fs::perms(0644));
}

// What the photo pages show of a photo without the camera's values, and of
// dates before 1970 and after 3000.
TEST_F(PhotoSpotTest, PagesShowNothingForMissingValuesAndEveryDate) {
  const fs::path bare = Jpeg("bare.jpg", "2008:05:01 10:00:00");
  ASSERT_EQ(photofix::Exiftool({"-all=", "-DateTimeOriginal=2008:05:01 10:00:00", bare.string()}),
            0);
  const fs::path old = Jpeg("old.jpg", "1965:07:14 12:00:00");
  const fs::path future = Jpeg("future.jpg", "3050:01:02 12:00:00");
  AddFolder();
  const QStringList values = PhotoPropValues(Photo(bare));
  ASSERT_EQ(values.size(), 10);
  for (int row : {5, 6, 7, 8}) EXPECT_EQ(values[row], QString()) << row;
  for (const fs::path& p : {old, future}) {
    SCOPED_TRACE(p.filename().string());
    ASSERT_NE(Photo(p), nullptr);
    EXPECT_FALSE(Photo(p)->GetDateText().isEmpty());
    EXPECT_FALSE(Photo(p)->GetTimeText().isEmpty());
  }
  EXPECT_TRUE(Photo(old)->GetDateText().contains(QStringLiteral("65")));
  EXPECT_TRUE(Photo(future)->GetDateText().contains(QStringLiteral("50")));
}

// Real cameras' files through the window's Write GPS: the position is
// added, every tag the camera wrote (maker notes included) and the picture
// stay as they were, and the file is the one the photo manager's own call
// makes, byte for byte.
TEST_F(PhotoSpotTest, CamerasFilesKeepEveryTagThroughWriteGps) {
  std::vector<fs::path> files;
  for (const cameraexif::Camera& c : cameraexif::kCameras)
    files.push_back(cameraexif::MakeJpeg(pics, std::string(c.file) + ".jpg", c));
  AddFolder();
  // exiftool once over all the files, before and after.
  auto otherTags = [&] {
    return cameraexif::EachFile({"-a", "-G1", "-s", "-n", "--GPS:all", "--System:all",
                                 "--Composite:all", "--ExifTool:all", "--File:FileSize"},
                                files);
  };
  std::map<fs::path, std::string> picture, managers;
  for (const fs::path& p : files) {
    CPhoto* photo = Photo(p);
    ASSERT_NE(photo, nullptr) << p;
    photo->SetFoundPosition(7.5, -33.25, 12);
    picture[p] = cameraexif::PictureData(Bytes(p));
    std::string bytes;
    ASSERT_TRUE(ExifWriteGpsToBytes(Bytes(p), MakeExifGps(-33.25, 7.5, 12), &bytes)) << p;
    managers[p] = bytes;
  }
  const std::vector<std::string> tags = otherTags();
  WriteGps();
  EXPECT_EQ(otherTags(), tags);
  const std::vector<std::string> version =
      cameraexif::EachFile({"-s3", "-n", "-GPSVersionID"}, files);
  for (size_t k = 0; k < files.size(); ++k) {
    const fs::path& p = files[k];
    SCOPED_TRACE(p.filename().string());
    ExpectAt(p, 7.5, -33.25, 12);
    EXPECT_EQ(cameraexif::PictureData(Bytes(p)), picture[p]);
    EXPECT_EQ(Bytes(p), managers[p]);
    EXPECT_EQ(version[k], "2 2 0 0\n");
  }
}

// A photo the user added as a file and that a link has replaced since is not
// written through the link into another folder; the message says why. A
// photo added through a link is written into the file the link points to.
TEST_F(PhotoSpotTest, APhotoReplacedByALinkIsNotWrittenThroughIt) {
  const fs::path elsewhere = testenv::MakeTempDir("spot-elsewhere");
  const fs::path swapped = Jpeg("swapped.jpg", "2008:05:01 10:00:00");
  const fs::path target = photofix::MakeJpeg(elsewhere, "target.jpg", 64, 48);
  const fs::path real = photofix::MakeJpeg(elsewhere, "real.jpg", 64, 48);
  fs::create_symlink(real, pics / "through.jpg");
  AddFolder();
  for (const char* name : {"swapped.jpg", "through.jpg"}) {
    ASSERT_NE(Photo(pics / name), nullptr) << name;
    Photo(pics / name)->SetFoundPosition(8.5, 47.5, 300);
  }
  fs::remove(swapped);
  fs::create_symlink(target, swapped);
  const std::string targetBytes = Bytes(target);
  const size_t shown = answers.messages.size();
  WriteGps();
  EXPECT_EQ(Bytes(target), targetBytes);
  ExpectAt(real, 8.5, 47.5, 300);
  ASSERT_EQ(answers.messages.size(), shown + 1);
  const QString message = answers.messages.back();
  EXPECT_TRUE(message.contains(
      QStringLiteral("swapped.jpg (it was replaced by a link after it was added)")))
      << message.toStdString();
  EXPECT_FALSE(message.contains(QStringLiteral("through.jpg")));
  EXPECT_TRUE(Photo(swapped)->m_bPosChanged) << "a later write tries again";
}

// Photos without a capture time that the user put on a place mark of their
// own (the place mark dialog's attach) are written at that place mark's
// position by Write GPS after the project was saved and opened again.
TEST_F(PhotoSpotTest, UntimedPhotosOnTheUsersPlaceMarkAreWrittenThereAfterAReopen) {
  const fs::path a = Jpeg("untimed a.jpg", "");
  const fs::path b = Jpeg("untimed b.jpg", "");
  prjObjLib_S* prj = Mgr().GetPrjObjLib();
  auto* hut = static_cast<kdzPOI_C*>(
      NewPOI(u"Hut", prj->lib, 0, 0, GeoPt_S(9.25, 46.5, 0), GetPlaceMarkRootType(), nullptr, 0));
  ASSERT_NE(hut, nullptr);
  ASSERT_TRUE(photoCmdObj_C::g_GetPhotoCmdObj().AddPlacemarkMedia(hut, {Q(a), Q(b)}));
  SaveAndReopen();
  const size_t shown = answers.messages.size();
  WriteGps();
  EXPECT_EQ(answers.messages.size(), shown) << answers.LastMessage().toStdString();
  for (const fs::path& p : {a, b}) ExpectAt(p, 9.25, 46.5, 0);
}

}  // namespace
