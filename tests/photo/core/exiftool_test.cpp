// The exiftool runner: its output parser, and every way a run can fail
// leaving the photo byte for byte as it was.
#include "photo/core/exiftool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtCore/QElapsedTimer>

#include "imaging/exifdata.h"
#include "photo/core/photo.h"
#include "photo/core/photoexif.h"
#include "photofixture.h"

namespace fs = std::filesystem;
using photofix::Q;

namespace {

// A stand-in exiftool: a shell script with the body given.
fs::path MakeStub(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir / name;
  testenv::WriteFile(p, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
  return p;
}

struct StubProgram {
  explicit StubProgram(const fs::path& p, int timeoutMs = kExiftoolDefaultTimeoutMs) {
    SetExiftoolProgram(Q(p));
    SetExiftoolTimeoutMs(timeoutMs);
  }
  ~StubProgram() {
    SetExiftoolProgram(QString());
    SetExiftoolTimeoutMs(0);
  }
};

}  // namespace

TEST(Exiftool, ParsesLabelsExactly) {
  ExiftoolValues_S v;
  v.ParseText(
      "ExifTool Version Number         : 12.57\n"
      "Make    : Canon\n"
      "Camera Model Name               : EOS 5D\r\n"
      "ISO: 100\n"
      "iso: 800\n"
      "Date/Time Original              : 2008:05:01 07:30:00\n"
      "GPS Latitude                    : 33.875\n"
      "GPS Latitude                    : -33.875\n"
      "GPS Longitude                   : 151.5\n"
      "Orientation                     : 6\n"
      "Flash                           : 16\n"
      "Exposure Time                   : 0.004\n"
      "F Number                        : 2.8\n"
      "Exposure Compensation           : -0.666666666666667\n"
      "Focal Length                    :\n"
      "no colon here\n");
  EXPECT_EQ(v.m_make, QStringLiteral("Canon"));
  EXPECT_EQ(v.m_model, QStringLiteral("EOS 5D"));
  EXPECT_EQ(v.m_nIsoSpeed, 100);
  EXPECT_EQ(v.m_captureTime, ParseExifDateTime("2008:05:01 07:30:00"));
  EXPECT_TRUE(v.m_bGpsSeen);
  EXPECT_DOUBLE_EQ(v.m_latitude, -33.875);  // the last line wins
  EXPECT_DOUBLE_EQ(v.m_longitude, 151.5);
  EXPECT_EQ(v.m_nOrientation, 6);
  EXPECT_FALSE(v.m_bFlashFired);
  EXPECT_TRUE(v.m_bHasFlash);  // a flash that did not fire is still a value
  EXPECT_TRUE(v.m_bHasExposureBias);
  EXPECT_EQ(v.m_nExposureTime, 250);
  EXPECT_DOUBLE_EQ(v.m_fNumber, 2.8);
  EXPECT_NEAR(v.m_exposureBias, -0.667, 1e-3);
  EXPECT_EQ(v.m_focalLength, 0);

  ExiftoolValues_S none;
  none.ParseText("Flash                           :\nExposure Compensation           :\n");
  EXPECT_FALSE(none.m_bHasFlash || none.m_bHasExposureBias);
  EXPECT_FALSE(none.ParseFile("/nonexistent/photo.jpg"));
  EXPECT_FALSE(none.ParseFile(".hidden"));
}

TEST(Exiftool, ArgumentsAreLocaleFreeAndTheAltitudeSignIsKept) {
  const QStringList gps = ExiftoolGpsArgs(-33.875, 8.25, -3.9);
  EXPECT_EQ(gps.join(u'|'),
            QStringLiteral("-GPSLatitudeRef=S|-GPSLatitude=33.875000|-GPSLongitudeRef=E|"
                           "-GPSLongitude=8.250000|-GPSAltitudeRef#=1|-GPSAltitude=3.900000"));
  EXPECT_EQ(ExiftoolTimeArgs(ParseExifDateTime("2008:05:01 07:30:00")),
            QStringList{QStringLiteral("-DateTimeOriginal=2008:05:01 07:30:00")});
}

TEST(Exiftool, FailedRunsLeaveThePhotoAsItWas) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path dir = testenv::MakeTempDir("exiftoolfail");
  const fs::path p =
      photofix::MakeJpeg(dir, "a.jpg", 64, 48, {"-DateTimeOriginal=2008:05:01 07:30:00"});
  const std::string before = testenv::ReadFile(p);
  // Another photo's old output beside this one must never be read.
  testenv::WriteFile(dir / "a.exif", "Date/Time Original : 1999:01:01 00:00:00\n");

  // How long the stub that hangs sleeps.
  constexpr int kHangSeconds = 300;
  struct Case {
    const char* what;
    std::string body;
    int timeoutMs;
  } const cases[] = {
      {"missing", "", 0},
      {"exits with an error", "exit 1", kExiftoolDefaultTimeoutMs},
      {"writes nothing and exits 0", "exit 0", kExiftoolDefaultTimeoutMs},
      {"hangs", "exec sleep " + std::to_string(kHangSeconds), 500},
  };
  for (const Case& c : cases) {
    const fs::path stub =
        c.body.empty() ? dir / "no-such-exiftool" : MakeStub(dir, "stub.sh", c.body);
    StubProgram use(stub, c.timeoutMs);
    QElapsedTimer clock;
    clock.start();
    CPhoto ph(Q(dir / "a.jpg"));
    ASSERT_TRUE(ph.IsReadable());  // the exiv2 reader needs no exiftool
    ExiftoolValues_S v;
    EXPECT_FALSE(ExiftoolReadPhoto(p, v)) << c.what;
    EXPECT_FALSE(ph.ReadExifExiftool(Q(p))) << c.what;
    const bool wroteNothing = c.body == "exit 0";
    EXPECT_EQ(ph.WriteTimeExiftool(36000000000), wroteNothing) << c.what;
    ph.m_bHasPos = ph.m_bPosChanged = 1;
    EXPECT_EQ(ph.WriteGpsExiftool(), wroteNothing) << c.what;
    // Four calls, each ended by its time-out rather than by the stub: all
    // of them back before a stub that hangs would end by itself, however
    // slow the machine.
    EXPECT_LT(clock.elapsed(), kHangSeconds * 1000) << c.what;
    EXPECT_EQ(testenv::ReadFile(p), before) << c.what;
    EXPECT_FALSE(fs::exists(dir / "a.jpg.t")) << c.what;
  }

  // The real exiftool, but the rename over the photo fails.
  SetImgRenameFn([](const fs::path&, const fs::path&) { return false; });
  CPhoto ph(Q(p));
  EXPECT_FALSE(ph.WriteTimeExiftool(36000000000));
  EXPECT_EQ(ph.m_nCaptureTime, ParseExifDateTime("2008:05:01 07:30:00"));
  SetImgRenameFn(nullptr);
  EXPECT_EQ(testenv::ReadFile(p), before);
  EXPECT_FALSE(fs::exists(dir / "a.jpg.t"));
}

TEST(Exiftool, PrivateFoldersGoAway) {
  fs::path where;
  {
    ExiftoolFolder_C folder;
    ASSERT_TRUE(folder.IsValid());
    where = folder.Path();
    testenv::WriteFile(where / "photo.exif", "x");
    EXPECT_TRUE(fs::is_directory(where));
    EXPECT_EQ(fs::status(where).permissions() & fs::perms::others_all, fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(where));
}
