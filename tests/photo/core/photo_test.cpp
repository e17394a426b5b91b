// Photo items on real files: both readers, both writers, turns, thumbnails,
// resized copies and times in the user's zones.
#include "photo/core/photo.h"

#include <gtest/gtest.h>

#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include "common/cameraexif.h"
#include "common/testenv.h"
#include "common/wholeturn.h"
#include "imaging/exifdata.h"
#include "photo/core/exiftool.h"
#include "photo/core/photoexif.h"
#include "photofixture.h"
#include "settings/options.h"
#include "settings/viewoptions.h"

namespace fs = std::filesystem;
using photofix::IsRed;
using photofix::MakeJpeg;
using photofix::Q;
using photofix::Tag;

namespace {

// A plain picture of that size written by Qt (quick for big sizes).
fs::path MakePlain(const fs::path& dir, const std::string& name, int w, int h,
                   const char* format = "jpeg") {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::darkGreen);
  const fs::path p = dir / name;
  QImageWriter writer(Q(p), format);
  EXPECT_TRUE(writer.write(img));
  return p;
}

QSize FileSize(const fs::path& p) {
  QImageReader r(Q(p));
  r.setAutoTransform(false);
  return r.size();
}

const std::vector<std::string> kCameraTags = {"-DateTimeOriginal=2008:05:01 07:30:00",
                                              "-GPSLatitudeRef=S",
                                              "-GPSLatitude=33 52 30",
                                              "-GPSLongitudeRef=W",
                                              "-GPSLongitude=70 30 0",
                                              "-Make=Canon",
                                              "-Model=EOS 5D",
                                              "-EXIF:Flash#=1",
                                              "-FocalLength=50",
                                              "-ExposureTime=1/3",
                                              "-FNumber=2.8",
                                              "-ISO=100",
                                              "-ExposureCompensation=-2/3"};

}  // namespace

TEST(Photo, ReadsCameraValuesThroughExiv2) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photoread");
  const fs::path p = MakeJpeg(dir, "a.jpg", 64, 48, kCameraTags);
  CPhoto ph(Q(p));
  ASSERT_TRUE(ph.IsReadable());
  EXPECT_EQ(ph.m_strFileName, QStringLiteral("a.jpg"));
  EXPECT_EQ(ph.m_nCaptureTime, ParseExifDateTime("2008:05:01 07:30:00"));
  EXPECT_TRUE(ph.m_bHasPos && ph.m_bFileHasGps);
  EXPECT_DOUBLE_EQ(ph.m_fLatitude, -33.875);
  EXPECT_DOUBLE_EQ(ph.m_fLongitude, -70.5);
  EXPECT_EQ(ph.m_strMake, QStringLiteral("Canon"));
  EXPECT_EQ(ph.m_strModel, QStringLiteral("EOS 5D"));
  EXPECT_TRUE(ph.m_bFlashFired);
  EXPECT_DOUBLE_EQ(ph.m_fFocalLength, 50);
  EXPECT_EQ(ph.m_nExposureTime, 3);
  EXPECT_NEAR(ph.m_fFNumber, 2.8, 1e-9);
  EXPECT_EQ(ph.m_nIsoSpeed, 100);
  EXPECT_NEAR(ph.m_fExposureBias, -0.667, 1e-3);
  EXPECT_EQ(ph.m_pFile, nullptr);  // no project open
  EXPECT_TRUE(ph.GetThumbName().isEmpty());
}

TEST(Photo, FallsBackToExiftoolForAJpegWithoutExif) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photonoexif");
  const fs::path p = MakeJpeg(dir, "plain.jpg", 64, 48);
  ASSERT_EQ(photofix::Exiftool({"-all=", p.string()}), 0);
  CPhoto probe(Q(p));
  EXPECT_FALSE(probe.ReadExifGdiplus(Q(p)));  // no DateTimeOriginal
  CPhoto ph(Q(p));
  EXPECT_TRUE(ph.IsReadable());
  EXPECT_EQ(ph.m_nCaptureTime, 0u);
  EXPECT_FALSE(ph.m_bHasPos);

  // Camera values come from exiftool's text just the same.
  const fs::path q = MakeJpeg(dir, "cam.jpg", 64, 48, kCameraTags);
  CPhoto viaTool(Q(dir / "plain.jpg"));
  ASSERT_TRUE(viaTool.ReadExifExiftool(Q(q)));
  EXPECT_EQ(viaTool.m_nCaptureTime, ParseExifDateTime("2008:05:01 07:30:00"));
  EXPECT_NEAR(viaTool.m_fLatitude, -33.875, 1e-9);
  EXPECT_NEAR(viaTool.m_fLongitude, -70.5, 1e-9);
  EXPECT_EQ(viaTool.m_strModel, QStringLiteral("EOS 5D"));
  EXPECT_EQ(viaTool.m_nExposureTime, 3);
  EXPECT_EQ(viaTool.m_nIsoSpeed, 100);
  EXPECT_NEAR(viaTool.m_fExposureBias, -0.667, 1e-3);

  testenv::WriteFile(dir / "text.jpg", "not a picture");
  EXPECT_FALSE(CPhoto(Q(dir / "text.jpg")).IsReadable());
}

// Both writers, checked with exiftool as the oracle.
class PhotoGpsWrite : public ::testing::TestWithParam<bool> {};

TEST_P(PhotoGpsWrite, PositionsReadBackAsWritten) {
  REQUIRE_PHOTO_TOOLS();
  const bool viaExiftool = GetParam();
  const fs::path dir = testenv::MakeTempDir("photogps");
  struct Case {
    double lat, lon, alt;
    const char *latRef, *lonRef, *altRef, *altText;
  } const cases[] = {
      {47.5, 8.25, 412.7, "N", "E", "0", "412"},
      {0, 0, -3.9, "S", "W", "1", "3"},
      {-33.875, 151.2093, 0, "S", "E", "0", "0"},
      {12.999999, 7.123456, 10, "N", "E", "0", "10"},
  };
  for (const Case& c : cases) {
    const fs::path p = MakeJpeg(dir, "g.jpg", 64, 48, {"-DateTimeOriginal=2008:05:01 07:30:00"});
    const std::string before = testenv::ReadFile(p);
    CPhoto ph(Q(p));
    ASSERT_TRUE(ph.IsReadable());
    ph.m_fLatitude = c.lat;
    ph.m_fLongitude = c.lon;
    ph.m_fAltitude = c.alt;
    ph.m_bHasPos = 1;
    ph.m_bPosChanged = 1;
    ASSERT_TRUE(viaExiftool ? ph.WriteGpsExiftool() : ph.WriteGpsGdiplus()) << c.lat;
    EXPECT_TRUE(ph.m_bFileHasGps);
    EXPECT_FALSE(ph.m_bPosChanged);
    EXPECT_EQ(Tag(p, "GPSLatitudeRef"), c.latRef);
    EXPECT_EQ(Tag(p, "GPSLongitudeRef"), c.lonRef);
    EXPECT_EQ(Tag(p, "GPSAltitudeRef"), c.altRef) << c.alt;
    const double lat = std::stod(Tag(p, "EXIF:GPSLatitude"));
    EXPECT_NEAR(lat, std::fabs(c.lat), 1e-6);
    if (c.lat > 12.9 && c.lat < 13) {
      EXPECT_LT(lat, 13.0);  // never rounded up to the next degree
    }
    EXPECT_NEAR(std::stod(Tag(p, "EXIF:GPSLongitude")), std::fabs(c.lon), 1e-6);
    if (!viaExiftool) {
      EXPECT_EQ(Tag(p, "EXIF:GPSAltitude"), c.altText);
      // The picture data is the original's, byte for byte.
      EXPECT_EQ(photofix::ScanData(testenv::ReadFile(p)), photofix::ScanData(before));
    }
    EXPECT_FALSE(fs::exists(dir / "g.jpg.t"));
    fs::remove(p);
  }
}

INSTANTIATE_TEST_SUITE_P(BothWriters, PhotoGpsWrite, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "exiftool" : "exiv2"; });

TEST(Photo, NothingToWriteSucceedsWithoutTouchingTheFile) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photonogps");
  const fs::path p = MakeJpeg(dir, "a.jpg", 64, 48, {"-DateTimeOriginal=2008:05:01 07:30:00"});
  const std::string before = testenv::ReadFile(p);
  CPhoto ph(Q(p));
  ph.m_bHasPos = 1;  // a position already in the file
  EXPECT_TRUE(ph.WriteGpsGdiplus());
  EXPECT_TRUE(ph.WriteGpsExiftool());
  EXPECT_EQ(testenv::ReadFile(p), before);
}

TEST(Photo, TimeWritesThroughBothWriters) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("phototime");
  const fs::path p = MakeJpeg(dir, "a.jpg", 320, 240, {"-DateTimeOriginal=2008:05:01 07:30:00"});
  const std::string scan = photofix::ScanData(testenv::ReadFile(p));
  CPhoto ph(Q(p));
  const int64_t hour = 36000000000;
  ASSERT_TRUE(ph.WriteTimeGdiplus(2 * hour));
  EXPECT_EQ(Tag(p, "DateTimeOriginal"), "2008:05:01 09:30:00");
  EXPECT_EQ(photofix::ScanData(testenv::ReadFile(p)), scan);
  ASSERT_TRUE(ph.WriteTimeExiftool(-10 * hour));
  EXPECT_EQ(Tag(p, "DateTimeOriginal"), "2008:04:30 23:30:00");
  EXPECT_EQ(ph.m_nCaptureTime, ParseExifDateTime("2008:04:30 23:30:00"));
  EXPECT_FALSE(fs::exists(dir / "a.jpg.t"));

  // A photo without capture time is never given one by a shift.
  const std::string before = testenv::ReadFile(p);
  ph.m_nCaptureTime = 0;
  EXPECT_FALSE(ph.WriteTimeGdiplus(hour));
  EXPECT_FALSE(ph.WriteTimeExiftool(hour));
  EXPECT_EQ(testenv::ReadFile(p), before);
}

TEST(Photo, PathsWithBlanksApostropheAndCyrillicWork) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photoname") / "Мои фото";
  fs::create_directories(dir);
  const fs::path p = MakeJpeg(dir, "Ёлка it's 1.jpg", 64, 48, kCameraTags);
  CPhoto ph(Q(p));
  ASSERT_TRUE(ph.IsReadable());
  EXPECT_EQ(ph.m_strFileName, QStringLiteral("Ёлка it's 1.jpg"));
  EXPECT_TRUE(ph.ReadExifExiftool(Q(p)));
  EXPECT_DOUBLE_EQ(ph.m_fLatitude, -33.875);
  ASSERT_TRUE(ph.WriteTimeGdiplus(10000000));
  ASSERT_TRUE(ph.WriteTimeExiftool(10000000));
  EXPECT_EQ(Tag(p, "DateTimeOriginal"), "2008:05:01 07:30:02");
  // A position the program wrote earlier (a camera's own is never written).
  ph.m_bProgramGps = 1;
  ph.m_fLatitude = 10;
  ph.m_bPosChanged = 1;
  ASSERT_TRUE(ph.WriteGpsGdiplus());
  ph.m_fLatitude = 11;
  ph.m_bPosChanged = 1;
  ASSERT_TRUE(ph.WriteGpsExiftool());
  EXPECT_EQ(Tag(p, "EXIF:GPSLatitude"), "11");
  EXPECT_EQ(fs::directory_iterator(dir)->path(), p);  // nothing left beside it
}

TEST(Photo, ThumbnailSizes) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photothumb");
  struct Case {
    int w, h;
    QSize thumb;
  } const cases[] = {
      {3000, 2000, {179, 120}},  // the single-precision ratio puts 120 / r below 180
      {4000, 3000, {160, 120}},
      {3000, 4000, {89, 120}},
  };
  for (const Case& c : cases) {
    const fs::path p = MakePlain(dir, "t.jpg", c.w, c.h);
    ASSERT_EQ(photofix::Exiftool({"-DateTimeOriginal=2008:05:01 07:30:00", p.string()}), 0);
    CPhoto ph(Q(p));
    const QImage* t = ph.GetThumbnail(120);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), c.thumb) << c.w << "x" << c.h;
    EXPECT_EQ(ph.GetThumbnail(60)->size(), c.thumb);  // built once
  }
  const fs::path p = MakePlain(dir, "s.jpg", 300, 200);
  ASSERT_EQ(photofix::Exiftool({"-DateTimeOriginal=2008:05:01 07:30:00", p.string()}), 0);
  CPhoto ph(Q(p));
  ASSERT_TRUE(ph.SaveThumbnail(Q(dir / "p1.jpg")));
  EXPECT_EQ(FileSize(dir / "p1.jpg"), QSize(179, 120));
}

// The camera's thumbnail serves when it is large enough and of the picture's
// shape; otherwise the picture itself is decoded (at a reduced scale).
TEST(Photo, ThumbnailFromTheCamerasOwnWhenItFits) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("exifthumb");
  struct Case {
    int w, h;    // the picture (dark green)
    int tw, th;  // the stored thumbnail (red)
    bool usesStored;
  } const cases[] = {
      {4000, 3000, 160, 120, true},
      {4000, 3000, 320, 240, true},
      {4000, 3000, 120, 90, false},   // too small
      {3000, 2000, 160, 120, false},  // bars above and below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tw) + "x" + std::to_string(c.th) + " in " + std::to_string(c.w) +
                 "x" + std::to_string(c.h));
    QImage small(c.tw, c.th, QImage::Format_RGB32);
    small.fill(Qt::red);
    const fs::path thumb = dir / "thumb.jpg";
    ASSERT_TRUE(small.save(Q(thumb), "JPEG", 90));
    const fs::path p = MakePlain(dir, "t.jpg", c.w, c.h);
    ASSERT_EQ(photofix::Exiftool({"-DateTimeOriginal=2008:05:01 07:30:00",
                                  "-ThumbnailImage<=" + thumb.string(), p.string()}),
              0);
    CPhoto ph(Q(p));
    const QImage* t = ph.GetThumbnail(120);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->height(), 120);
    EXPECT_EQ(IsRed(t->pixel(t->width() / 2, 60)), c.usesStored);
  }
}

TEST(Photo, ResizedCopies) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photoresize");
  // Each photo says Orientation 6. None of these pictures turns without
  // loss, so those wider than tall stay so in their files and are shown
  // turned: the copy is turned as shown and says upright. One taller than
  // wide is shown as stored: its copy keeps its pixels and its Orientation.
  struct Case {
    int w, h, n;
    QSize out;
    const char* orientation;
  } const cases[] = {
      {4000, 3000, 240, {180, 240}, "1"},
      {3000, 4000, 240, {180, 240}, "6"},
      {200, 100, 240, {100, 200}, "1"},
      {1001, 999, 240, {239, 240}, "1"},  // integer arithmetic: 240 * 999 / 1001
  };
  for (const Case& c : cases) {
    const fs::path p = MakePlain(dir, "r.jpg", c.w, c.h);
    ASSERT_EQ(photofix::Exiftool({"-DateTimeOriginal=2008:05:01 07:30:00", "-Orientation#=6",
                                  "-Make=Canon", p.string()}),
              0);
    CPhoto ph(Q(p));
    EXPECT_EQ(FileSize(p), QSize(c.w, c.h));
    const fs::path out = dir / "out.jpg";
    ASSERT_TRUE(ph.SaveResized(Q(out), c.n));
    EXPECT_EQ(FileSize(out), c.out) << c.w << "x" << c.h;
    EXPECT_EQ(Tag(out, "Make"), "Canon");
    EXPECT_EQ(Tag(out, "Orientation"), c.orientation) << c.w << "x" << c.h;
  }
  const fs::path tif = MakePlain(dir, "r.tif", 400, 300, "tiff");
  ASSERT_EQ(photofix::Exiftool({"-DateTimeOriginal=2008:05:01 07:30:00", tif.string()}), 0);
  CPhoto ph(Q(tif));
  ASSERT_TRUE(ph.SaveResized(Q(dir / "out.tif"), 100));
  EXPECT_EQ(FileSize(dir / "out.tif"), QSize(100, 75));
  EXPECT_EQ(Tag(dir / "out.tif", "DateTimeOriginal"), "2008:05:01 07:30:00");
  ASSERT_TRUE(ph.SaveResized(Q(dir / "same.tif"), 0));
  EXPECT_EQ(testenv::ReadFile(dir / "same.tif"), testenv::ReadFile(tif));
}

TEST(Photo, OrientationSixTurnsOnlyWhenLossless) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photoorient");

  // Whole 16-pixel blocks: the file is turned at once and says upright.
  const fs::path even = MakeJpeg(dir, "even.jpg", 640, 480,
                                 {"-DateTimeOriginal=2008:05:01 07:30:00", "-Orientation#=6"});
  {
    CPhoto ph(Q(even));
    EXPECT_EQ(ph.m_nOrientation, 6);
    EXPECT_EQ(ph.GetViewTurn(), 0);
    EXPECT_EQ(FileSize(even), QSize(480, 640));
    EXPECT_EQ(Tag(even, "Orientation"), "1");
  }
  {
    CPhoto again(Q(even));  // opened later: nothing more happens
    EXPECT_EQ(again.m_nOrientation, 0);
    EXPECT_EQ(FileSize(even), QSize(480, 640));
    // The user's turn of a perfect JPEG stays lossless.
    ASSERT_TRUE(again.RotateLossless(PHOTO_TURN_CCW));
    EXPECT_EQ(FileSize(even), QSize(640, 480));
    EXPECT_TRUE(IsRed(again.GetThumbnail(120)->pixel(3, 3)));
  }

  // A TIFF is not turned through its pixels (that would lose what the TIFF
  // writer does not know): it stays as it was and is shown turned.
  const fs::path tif = dir / "scan.tif";
  ASSERT_EQ(testenv::Run({"convert", "-size", "100x60", "xc:blue", "(", "-size", "50x30", "xc:red",
                          ")", "-composite", "-compress", "lzw", tif.string()}),
            0);
  ASSERT_EQ(photofix::Exiftool(
                {"-DateTimeOriginal=2008:05:01 07:30:00", "-Orientation#=6", tif.string()}),
            0);
  {
    const std::string stored = testenv::ReadFile(tif);
    CPhoto scan(Q(tif));
    ASSERT_TRUE(scan.IsReadable());
    EXPECT_EQ(scan.GetViewTurn(), 6);
    EXPECT_TRUE(testenv::ReadFile(tif) == stored);
    const QImage* shown = scan.GetThumbnail(120);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), QSize(72, 120));
  }

  // A phone's 4000 x 3000: no perfect turn, so the file stays as it is and
  // the item shows the picture upright.
  const fs::path phone = MakeJpeg(dir, "phone.jpg", 4000, 3000,
                                  {"-DateTimeOriginal=2008:05:01 07:30:00", "-Orientation#=6"});
  const std::string before = testenv::ReadFile(phone);
  CPhoto ph(Q(phone));
  EXPECT_EQ(testenv::ReadFile(phone), before);
  EXPECT_EQ(ph.GetViewTurn(), 6);
  const QImage* t = ph.GetThumbnail(120);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(), QSize(89, 120));
  EXPECT_TRUE(IsRed(t->pixel(85, 5)));  // the red corner shows at the top right
  EXPECT_FALSE(IsRed(t->pixel(3, 5)));
  const QImage* full = ph.GetImage();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), QSize(3000, 4000));
  EXPECT_EQ(ph.GetImage(), full);  // cached
  CPhoto::ReleaseImageCache();

  // Turning by the user goes from what is shown: a further quarter clockwise
  // through the pixels gives a half turn of the file.
  ASSERT_TRUE(ph.RotateCxImage(PHOTO_TURN_CW));
  EXPECT_EQ(ph.GetViewTurn(), 0);
  EXPECT_EQ(FileSize(phone), QSize(4000, 3000));
  EXPECT_EQ(Tag(phone, "Orientation"), "1");
  const QImage* turned = ph.GetThumbnail(120);
  ASSERT_TRUE(turned);
  EXPECT_TRUE(IsRed(turned->pixel(turned->width() - 3, turned->height() - 3)));
  EXPECT_FALSE(fs::exists(dir / "phone.jpg.r"));
  EXPECT_FALSE(ph.RotateLossless(14));
}

TEST(Photo, ZonesOfCaptureAndDisplay) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photozone");
  const fs::path p = MakeJpeg(dir, "z.jpg", 64, 48, {"-DateTimeOriginal=2008:05:01 07:30:00"});
  AppViewOptions_S& opts = AppViewOptions_S::g_GetViewOptions();
  const ZoneTime_C saved = opts.m_photoZone;
  opts.m_photoZone = ZoneTime_C(QStringLiteral("China Standard Time"));
  ASSERT_TRUE(SetDispTimeZone(QStringLiteral("UTC")));
  CPhoto ph(Q(p));
  EXPECT_EQ(ph.GetUtcTime(), ParseExifDateTime("2008:04:30 23:30:00"));
  EXPECT_TRUE(ph.GetTimeText().startsWith(QStringLiteral("11:30:00 PM")))
      << ph.GetTimeText().toStdString();
  EXPECT_EQ(ph.GetDateText(), FormatDispTime(ParseExifDateTime("2008:04:30 12:00:00"),
                                             DispTime::kDate, ZoneTime_C()));
  EXPECT_NE(ph.GetDateText(), FormatDispTime(ParseExifDateTime("2008:05:01 12:00:00"),
                                             DispTime::kDate, ZoneTime_C()));
  ph.m_nCaptureTime = 0;  // no time: no text
  EXPECT_EQ(ph.GetUtcTime(), 0u);
  EXPECT_TRUE(ph.GetTimeText().isEmpty());
  opts.m_photoZone = saved;
}

namespace {

// A turn keeps what the camera wrote: the user's turn of a real camera's
// photo changes no tag but Orientation and the sizes; a photo whose tags
// cannot stay in place (a comment among the picture's tables) stays as it
// was when it is added and is shown turned.
TEST(Photo, ATurnKeepsTheCamerasTags) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("phototurntags");
  std::vector<fs::path> files;
  for (const cameraexif::Camera& camera : cameraexif::kCameras)
    files.push_back(cameraexif::MakeJpeg(dir, camera.file + std::string(".jpg"), camera));
  const std::vector<std::string> tags = cameraexif::TagsATurnKeeps(files);
  for (size_t k = 0; k < files.size(); ++k) {
    const fs::path& p = files[k];
    SCOPED_TRACE(p.filename().string());
    CPhoto ph(Q(p));
    ASSERT_TRUE(ph.IsReadable());
    CPhoto::ReleaseImageCache();
    ASSERT_NE(ph.GetImage(), nullptr);
    const QSize shown = ph.GetImage()->size();
    ASSERT_TRUE(ph.RotateLossless(PHOTO_TURN_CW));
    CPhoto::ReleaseImageCache();
    ASSERT_NE(ph.GetImage(), nullptr);
    EXPECT_EQ(ph.GetImage()->size(), shown.transposed());
    // A stand-in thumbnail cannot turn with the picture: the Orientation
    // alone says the turn.
    EXPECT_EQ(FileSize(p),
              cameraexif::kCameras[k].standInThumbnail ? QSize(64, 48) : QSize(48, 64));
  }
  EXPECT_EQ(cameraexif::TagsATurnKeeps(files), tags);

  const fs::path p = MakeJpeg(dir, "late.jpg", 640, 480,
                              {"-DateTimeOriginal=2008:05:01 07:30:00", "-Orientation#=6",
                               "-Make=Canon", "-XMP-dc:Creator=Ann"});
  std::string bytes = testenv::ReadFile(p);
  const size_t sos = bytes.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  bytes.insert(sos, std::string("\xFF\xFE\x00\x07later", 9));
  testenv::WriteFile(p, bytes);
  CPhoto late(Q(p));
  ASSERT_TRUE(late.IsReadable());
  EXPECT_EQ(late.m_nOrientation, 6);
  EXPECT_EQ(late.GetViewTurn(), 6);
  EXPECT_TRUE(testenv::ReadFile(p) == bytes);
}

// Photos whose picture cannot turn without changing the rest of the file
// stay as they were when added and are shown turned; the user's turn then
// changes only their Orientation where the program reads that back, and
// otherwise leaves them as they were and says why.
TEST(Photo, AFileATurnCannotKeepWholeChangesAtMostItsOrientation) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photowhole");
  for (const wholeturn::Photo& w : wholeturn::Make(dir)) {
    SCOPED_TRACE(w.name);
    const fs::path p = dir / w.name;
    CPhoto ph(Q(p));
    ASSERT_TRUE(ph.IsReadable());
    EXPECT_TRUE(testenv::ReadFile(p) == w.bytes);
    EXPECT_EQ(ph.GetViewTurn(), 6);
    const QImage* shown = ph.GetThumbnail(120);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), QSize(89, 120));

    // A half turn of the stored picture, which no Orientation the program
    // reads says.
    EXPECT_FALSE(ph.RotateLossless(PHOTO_TURN_CW));
    EXPECT_FALSE(ph.RotateCxImage(PHOTO_TURN_CW));
    EXPECT_TRUE(ph.TurnKeptTheFile());
    EXPECT_EQ(ph.GetViewTurn(), 6);
    EXPECT_TRUE(testenv::ReadFile(p) == w.bytes);

    // Back to the stored picture, then a quarter the other way: one byte,
    // the Orientation's, differs.
    ASSERT_TRUE(ph.RotateLossless(PHOTO_TURN_CCW));
    EXPECT_EQ(ph.GetViewTurn(), 0);
    EXPECT_EQ(Tag(p, "Orientation"), "1");
    EXPECT_EQ(wholeturn::DifferingBytes(testenv::ReadFile(p), w.bytes), 1);
    ASSERT_TRUE(ph.RotateLossless(PHOTO_TURN_CCW));
    EXPECT_FALSE(ph.TurnKeptTheFile());
    EXPECT_EQ(ph.GetViewTurn(), 8);
    EXPECT_EQ(Tag(p, "Orientation"), "8");
    EXPECT_EQ(wholeturn::DifferingBytes(testenv::ReadFile(p), w.bytes), 1);
    CPhoto again(Q(p));  // read later, it is shown as it was left
    EXPECT_EQ(again.GetViewTurn(), 8);
  }
}

}  // namespace
