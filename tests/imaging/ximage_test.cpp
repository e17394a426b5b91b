#include "imaging/ximage.h"

#include <gtest/gtest.h>

#include <QtGui/QImageReader>
#include <cstdlib>
#include <filesystem>

#include "common/testenv.h"
#include "imagingtools.h"

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& p) {
  return QString::fromStdString(p.string());
}

// A picture whose every pixel tells its position, so a crop or a copy that
// lands in the wrong place shows.
QImage Pattern(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, 128));
  return img;
}

int MaxChannelDiff(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

class ImagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imagingtest::EnsureGuiApp();
    SetPictureAllocationLimit();  // as the program's start does
    dir = testenv::MakeTempDir("img");
  }
  void TearDown() override { SetImgSaveJpegFn(nullptr); }
  fs::path dir;
};

TEST(ImageType, ExtensionsCompareWithoutCaseAndWithOrWithoutDot) {
  struct Case {
    const char16_t* ext;
    int type;
  } cases[] = {
      {u"bmp", 1},  {u"GIF", 2},  {u".jpg", 3}, {u"JPEG", 3}, {u"png", 4},  {u"ico", 5},
      {u"Tif", 6},  {u"tiff", 6}, {u"tga", 7},  {u"pcx", 8},  {u"wbmp", 9}, {u"wmf", 10},
      {u"emf", 10}, {u"jp2", 11}, {u"J2K", 11}, {u"jpc", 12}, {u"j2c", 12}, {u"pgx", 13},
      {u"pnm", 14}, {u"pgm", 14}, {u"ppm", 14}, {u"ras", 15}, {u"txt", 0},  {u"", 0},
      {u"jpgx", 0}, {u".", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetCxImageType(c.ext), c.type)
        << std::string(c.ext, c.ext + std::char_traits<char16_t>::length(c.ext));
}

TEST_F(ImagingTest, LoadsByTypeAndRefusesWhatItCannotRead) {
  ASSERT_TRUE(Pattern(30, 20).save(Q(dir / "p.png")));
  CxImage img;
  ASSERT_TRUE(img.Load(dir / "p.png", IMG_TYPE_PNG));
  EXPECT_EQ(img.GetWidth(), 30);
  EXPECT_EQ(img.GetHeight(), 20);
  EXPECT_EQ(img.GetPixelColor(3, 4), Pattern(30, 20).pixel(3, 4));
  // Guessed from the content.
  ASSERT_TRUE(img.Load(dir / "p.png"));
  EXPECT_EQ(img.GetWidth(), 30);

  // A missing file, a type without a reader here (JPEG 2000) and a picture
  // read as a type it is not leave the image empty.
  EXPECT_FALSE(img.Load(dir / "missing.png"));
  EXPECT_FALSE(img.IsValid());
  testenv::WriteFile(dir / "map.jp2", std::string("\0\0\0\x0cjP  \r\n\x87\n", 12));
  EXPECT_FALSE(img.Load(dir / "map.jp2", IMG_TYPE_JP2));
  ASSERT_TRUE(img.Load(dir / "p.png"));
  EXPECT_FALSE(img.Load(dir / "p.png", IMG_TYPE_BMP));
  EXPECT_FALSE(img.IsValid());
}

TEST_F(ImagingTest, LargeScanLoads) {
  // 12000 x 9000 decodes to about 412 MB, above Qt's own reader limit.
  {
    QImage big(12000, 9000, QImage::Format_RGB888);
    big.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(big.save(Q(dir / "scan.jpg"), "jpeg", 50));
  }
  CxImage img;
  ASSERT_TRUE(img.Load(dir / "scan.jpg", IMG_TYPE_JPG));
  EXPECT_EQ(img.GetWidth(), 12000);
  EXPECT_EQ(img.GetHeight(), 9000);
}

TEST_F(ImagingTest, CreateCropResampleAndPixels) {
  CxImage img;
  EXPECT_FALSE(img.Create(0, 5));
  ASSERT_TRUE(img.Create(50, 40, 24));
  EXPECT_EQ(img.GetPixelColor(49, 39), qRgb(255, 255, 255));
  img.SetPixelColor(10, 12, qRgb(1, 2, 3));
  img.SetPixelColor(50, 0, qRgb(1, 2, 3));  // outside: nothing
  EXPECT_EQ(img.GetPixelColor(10, 12), qRgb(1, 2, 3));
  EXPECT_EQ(img.GetPixelColor(-1, 0), 0u);

  CxImage src(Pattern(500, 300));
  CxImage tile;
  // The last column of a 240 grid is clipped to what is left.
  ASSERT_TRUE(src.Crop(480, 240, 720, 480, &tile));
  EXPECT_EQ(tile.GetWidth(), 20);
  EXPECT_EQ(tile.GetHeight(), 60);
  EXPECT_EQ(tile.GetPixelColor(5, 7), src.GetPixelColor(485, 247));
  EXPECT_FALSE(src.Crop(500, 0, 740, 240, &tile));

  // A view shares the pixels of the same rectangle.
  QImage view = ImgRectView(src.Image(), 480, 240, 20, 60);
  EXPECT_EQ(view.pixel(5, 7), src.GetPixelColor(485, 247));

  CxImage half;
  ASSERT_TRUE(src.Resample(250, 150, &half));
  EXPECT_EQ(half.GetWidth(), 250);
  EXPECT_EQ(src.GetWidth(), 500);  // the source stays
  ASSERT_TRUE(src.Resample(100, 60));
  EXPECT_EQ(src.GetWidth(), 100);

  CxImage canvas;
  ASSERT_TRUE(canvas.Create(10, 10));
  CxImage dot(Pattern(3, 3));
  canvas.Paste(dot, 8, 8);  // clipped at the edge
  EXPECT_EQ(canvas.GetPixelColor(9, 9), dot.GetPixelColor(1, 1));
  EXPECT_EQ(canvas.GetPixelColor(7, 7), qRgb(255, 255, 255));
}

TEST_F(ImagingTest, SavesJpegWhateverTheNameAndPutsTransparencyOnWhite) {
  QImage rgba(40, 40, QImage::Format_ARGB32);
  rgba.fill(Qt::transparent);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) rgba.setPixel(x, y, qRgba(0, 0, 200, 255));
  CxImage img(rgba);
  ASSERT_TRUE(img.SaveJpeg(dir / "full"));
  const std::string bytes = testenv::ReadFile(dir / "full");
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\xD8\xFF"));
  QImageReader reader(Q(dir / "full"));
  EXPECT_EQ(reader.format(), "jpeg");
  QImage back = reader.read();
  EXPECT_LE(MaxChannelDiff(back.pixel(20, 5), qRgb(0, 0, 200)), 12);
  EXPECT_LE(MaxChannelDiff(back.pixel(20, 35), qRgb(255, 255, 255)), 12);
}

bool FailingSave(const QImage&, const fs::path& path, int) {
  testenv::WriteFile(path.string() + ".partial", "x");
  return false;
}

TEST_F(ImagingTest, FailedSaveReportsFailureAndKeepsTheOldFile) {
  CxImage img(Pattern(16, 16));
  EXPECT_FALSE(img.SaveJpeg(dir / "no-such-folder" / "t.jpg"));
  EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
  EXPECT_FALSE(CxImage().SaveJpeg(dir / "empty.jpg"));
  EXPECT_FALSE(fs::exists(dir / "empty.jpg"));

  testenv::WriteFile(dir / "t.jpg", "OLD");
  SetImgSaveJpegFn(&FailingSave);
  EXPECT_FALSE(img.SaveJpeg(dir / "t.jpg"));
  SetImgSaveJpegFn(nullptr);
  EXPECT_EQ(testenv::ReadFile(dir / "t.jpg"), "OLD");
  ASSERT_TRUE(img.SaveJpeg(dir / "t.jpg"));
  EXPECT_NE(testenv::ReadFile(dir / "t.jpg"), "OLD");
}

// A link planted where the save would put its partial file is never written
// through: the file it points to keeps its bytes.
TEST_F(ImagingTest, SaveNeverWritesThroughAPlantedLink) {
  const fs::path target = dir / "tile.jpg", victim = dir / "victim.txt";
  testenv::WriteFile(victim, "KEEP");
  ASSERT_GT(testenv::PlantTempLinks(target, victim, {"tile.jpg.part~"}), 0);
  ASSERT_TRUE(CxImage(Pattern(16, 16)).SaveJpeg(target));
  EXPECT_EQ(testenv::ReadFile(victim), "KEEP");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(testenv::ReadFile(target).substr(0, 3), std::string("\xFF\xD8\xFF"));
}

}  // namespace
