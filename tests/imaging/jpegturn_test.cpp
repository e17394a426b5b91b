// Quarter turns of photo files: lossless ones match jpegtran's, imperfect
// ones refuse, and every turned file keeps its tags and says Orientation 1.
#include "imaging/jpegturn.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include "common/tempnames.h"
#include "common/testenv.h"
#include "imaging/exifdata.h"
#include "imagingtools.h"

namespace fs = std::filesystem;

namespace {

using jpegfiles::Tag;

// A camera's photo (top-left quarter red, the rest blue) whose Orientation
// tag says how to turn it.
fs::path MakePhoto(const fs::path& dir, const std::string& name, int w, int h, int orientation) {
  return jpegfiles::MakeJpeg(dir, name, w, h,
                             {"-Make=Canon", "-Orientation#=" + std::to_string(orientation)});
}

QImage Decode(const fs::path& p) {
  QImageReader r(QString::fromStdString(p.string()));
  r.setAutoTransform(false);
  return r.read().convertToFormat(QImage::Format_RGB32);
}

bool IsRed(QRgb c) {
  return qRed(c) > 200 && qBlue(c) < 60;
}

}  // namespace

TEST(JpegTurn, LosslessTurnMatchesJpegtranAndSaysUpright) {
  REQUIRE_TURN_TOOLS();
  const fs::path dir = testenv::MakeTempDir("turn");
  const fs::path p = MakePhoto(dir, "a.jpg", 640, 480, 6);
  const fs::path ref = dir / "ref.jpg";
  ASSERT_EQ(
      testenv::Run({"jpegtran", "-perfect", "-rotate", "90", "-outfile", ref.string(), p.string()}),
      0);
  ASSERT_TRUE(ImgTurnJpegLossless(p, ImgTurn::kCw90));
  const QImage got = Decode(p);
  EXPECT_EQ(got.size(), QSize(480, 640));
  EXPECT_TRUE(got == Decode(ref));
  EXPECT_TRUE(IsRed(got.pixel(470, 10)));  // the red corner went to the top right
  EXPECT_EQ(Tag(p, "Orientation"), "1");
  EXPECT_EQ(Tag(p, "Make"), "Canon");
  EXPECT_FALSE(fs::exists(dir / "a.jpg.r"));

  // Back again, and a half turn.
  ASSERT_TRUE(ImgTurnJpegLossless(p, ImgTurn::kCcw90));
  EXPECT_TRUE(IsRed(Decode(p).pixel(10, 10)));
  ASSERT_TRUE(ImgTurnJpegLossless(p, ImgTurn::k180));
  EXPECT_TRUE(IsRed(Decode(p).pixel(630, 470)));
}

TEST(JpegTurn, ImperfectTurnRefusesAndLeavesTheFile) {
  REQUIRE_TURN_TOOLS();
  const fs::path dir = testenv::MakeTempDir("turnimperfect");
  // 3000 rows are not whole 16-row blocks: a common phone photo.
  const fs::path p = MakePhoto(dir, "phone.jpg", 4000, 3000, 6);
  const std::string before = testenv::ReadFile(p);
  EXPECT_FALSE(ImgTurnJpegLossless(p, ImgTurn::kCw90));
  EXPECT_EQ(testenv::ReadFile(p), before);
  EXPECT_FALSE(fs::exists(dir / "phone.jpg.r"));
}

// A JPEG turned through its pixels keeps its tags; a TIFF is not turned
// through its pixels at all (its other pages, colour profile and tags the
// TIFF writer does not know would not come through) and stays as it was.
TEST(JpegTurn, PixelTurnKeepsTagsAndSaysUprightAndLeavesATiff) {
  REQUIRE_TURN_TOOLS();
  const fs::path dir = testenv::MakeTempDir("turnpixels");
  const fs::path jpg = MakePhoto(dir, "a.jpg", 100, 60, 8);
  ASSERT_TRUE(ImgTurnPixels(jpg, ImgTurn::kCcw90));
  QImage img = Decode(jpg);
  EXPECT_EQ(img.size(), QSize(60, 100));
  EXPECT_TRUE(IsRed(img.pixel(5, 95)));
  EXPECT_EQ(Tag(jpg, "Orientation"), "1");
  EXPECT_EQ(Tag(jpg, "Make"), "Canon");

  const fs::path tif = dir / "b.tif";
  ASSERT_EQ(testenv::Run({"convert", "-size", "100x60", "xc:blue", "(", "-size", "50x30", "xc:red",
                          ")", "-composite", "-compress", "lzw", tif.string()}),
            0);
  ASSERT_EQ(testenv::Run({"exiftool", "-overwrite_original", "-Make=Nikon", "-Orientation#=6",
                          "-DateTimeOriginal=2008:05:01 07:30:00", tif.string()}),
            0);
  const std::string scan = testenv::ReadFile(tif);
  EXPECT_FALSE(ImgTurnPixels(tif, ImgTurn::kCw90));
  EXPECT_FALSE(ImgTurnJpegLossless(tif, ImgTurn::kCw90));
  EXPECT_EQ(testenv::ReadFile(tif), scan);
}

// The file written beside the photo is always a new file: a second name
// (hard link) of another file planted under its name is unlinked, and the
// file it names keeps its bytes.
TEST(JpegTurn, APlantedSecondNameBesideThePhotoIsNeverWrittenInto) {
  REQUIRE_TURN_TOOLS();
  const fs::path dir = testenv::MakeTempDir("turnlink");
  const fs::path p = MakePhoto(dir, "a.jpg", 640, 480, 6);
  const fs::path victim = dir / "victim.txt";
  testenv::WriteFile(victim, "KEEP");
  for (const fs::path& n : testenv::TempNamesAhead(p, 3)) fs::create_hard_link(victim, n);
  ASSERT_TRUE(ImgTurnJpegLossless(p, ImgTurn::kCw90));
  EXPECT_EQ(testenv::ReadFile(victim), "KEEP");
  for (const fs::path& n : testenv::TempNamesAhead(p, 3)) fs::create_hard_link(victim, n);
  ASSERT_TRUE(ImgTurnPixels(p, ImgTurn::kCw90));
  EXPECT_EQ(testenv::ReadFile(victim), "KEEP");
  EXPECT_EQ(fs::hard_link_count(victim), 7u);  // every planted name is still there
}

TEST(JpegTurn, FailuresLeaveThePhoto) {
  REQUIRE_TURN_TOOLS();
  const fs::path dir = testenv::MakeTempDir("turnfail");
  const fs::path p = MakePhoto(dir, "a.jpg", 640, 480, 6);
  const std::string before = testenv::ReadFile(p);
  SetImgRenameFn([](const fs::path&, const fs::path&) { return false; });
  EXPECT_FALSE(ImgTurnJpegLossless(p, ImgTurn::kCw90));
  EXPECT_FALSE(ImgTurnPixels(p, ImgTurn::kCw90));
  SetImgRenameFn(nullptr);
  EXPECT_EQ(testenv::ReadFile(p), before);
  for (const auto& e : fs::directory_iterator(dir))  // no temporary file stays beside it
    EXPECT_NE(e.path().filename().string().rfind(".~", 0), 0u) << e.path();

  const fs::path png = dir / "a.png";
  ASSERT_EQ(testenv::Run({"convert", "-size", "8x8", "xc:red", png.string()}), 0);
  EXPECT_FALSE(ImgTurnJpegLossless(png, ImgTurn::kCw90));
  EXPECT_FALSE(ImgTurnPixels(png, ImgTurn::kCw90));
}
