// The rules from stored EXIF values to item fields and from positions to
// the GPS values written.
#include "photo/core/photoexif.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "common/cameraexif.h"
#include "common/jpegfiles.h"
#include "common/testenv.h"

namespace {

double Seconds(const ExifRational_S& r) {
  return double(r.num) / double(r.den);
}

}  // namespace

TEST(PhotoExif, ExposureField) {
  struct Case {
    int64_t num, den;
    int field;
  } const cases[] = {
      {1, 250, 250}, {1, 125, 125}, {10, 2490, 250},  // computed as 1/249
      {1, 251, 250}, {1, 256, 260}, {1, 3, 3},       {1, 8, 8},    {1, 2, 2}, {1, 4, 4},
      {1, 10, 10},   {5, 2, -2},    {1, 1, -1},      {30, 1, -30}, {0, 1, 0}, {1, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExifExposureField(ExifRational_S{c.num, c.den}), c.field) << c.num << "/" << c.den;
  // As exiftool prints them, in decimals.
  EXPECT_EQ(ExifExposureField(0.333333333333333), 3);
  EXPECT_EQ(ExifExposureField(0.004), 250);
  EXPECT_EQ(ExifExposureField(-1.0), 0);
  EXPECT_EQ(ExifExposureField(NAN), 0);
}

TEST(PhotoExif, DateTimeText) {
  const uint64_t t = ParseExifDateTime("2008:05:01 07:30:00");
  EXPECT_EQ(FormatExifDateTime(t), "2008:05:01 07:30:00");
  EXPECT_EQ(t, 128541006000000000ull);
  EXPECT_EQ(ParseExifDateTime("2008:5:1 7:30:0"), t);
  EXPECT_EQ(ParseExifDateTime("2008:02:30 07:30:00"), 0u);
  EXPECT_EQ(ParseExifDateTime("0000:00:00 00:00:00"), 0u);
  EXPECT_EQ(ParseExifDateTime("    :  :     :  :  "), 0u);
  EXPECT_EQ(ParseExifDateTime(""), 0u);
  EXPECT_EQ(FormatExifDateTime(t + 5 * 10000000ull), "2008:05:01 07:30:05");
}

TEST(PhotoExif, PositionsToDegreesMinutesSeconds) {
  ExifGpsWrite_S g = MakeExifGps(47.5, 8.25, 412.7);
  EXPECT_EQ(g.latRef, "N");
  EXPECT_EQ(g.lonRef, "E");
  EXPECT_EQ(g.altRef, 0);
  EXPECT_EQ(g.lat[0].num, 47);
  EXPECT_EQ(g.lat[1].num, 30);
  EXPECT_EQ(g.lat[2].num, 0);
  EXPECT_EQ(g.lon[1].num, 15);
  EXPECT_EQ(g.alt.num, 412);
  EXPECT_EQ(g.alt.den, 1);

  g = MakeExifGps(0, 0, -3.9);
  EXPECT_EQ(g.latRef, "S");
  EXPECT_EQ(g.lonRef, "W");
  EXPECT_EQ(g.altRef, 1);
  EXPECT_EQ(g.alt.num, 3);

  // Never rounded up to the next minute or degree.
  g = MakeExifGps(12.999999, -0.0000001, 0);
  EXPECT_EQ(g.lat[0].num, 12);
  EXPECT_EQ(g.lat[1].num, 59);
  EXPECT_LT(Seconds(g.lat[2]), 60.0);
  EXPECT_LT(ExifDmsDegrees(g.lat), 13.0);

  // Thousandths of seconds: within 1e-6 degrees everywhere.
  for (double v : {0.0, 1e-7, 33.875, 47.123456789, 89.9999999, 179.999999, 151.2093})
    EXPECT_NEAR(ExifDmsDegrees(ExifDegreesToDms(v)), v, 1e-6) << v;
  const ExifDms_T s = {ExifRational_S{33, 1}, ExifRational_S{52, 1}, ExifRational_S{30, 1}};
  EXPECT_DOUBLE_EQ(ExifDmsDegrees(s), 33.875);
}

namespace {

namespace fs = std::filesystem;

// The numbers of a TIFF block in its own byte order, to spoil one in place.
struct Spoiler {
  std::string& bytes;
  size_t tiff;  // where the block starts
  bool big() const { return bytes[tiff] == 'M'; }
  uint32_t Get(size_t at, int n) const {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t b = uint8_t(bytes[tiff + at + size_t(big() ? i : n - 1 - i)]);
      v = v << 8 | b;
    }
    return v;
  }
  void Set(size_t at, int n, uint32_t v) {
    for (int i = 0; i < n; ++i)
      bytes[tiff + at + size_t(big() ? n - 1 - i : i)] = char((v >> (8 * i)) & 0xFF);
  }
  // The entry of tag in the directory at dir; 0 when there is none.
  size_t Entry(size_t dir, uint32_t tag) const {
    const uint32_t count = Get(dir, 2);
    for (uint32_t i = 0; i < count; ++i)
      if (Get(dir + 2 + 12 * i, 2) == tag) return dir + 2 + 12 * i;
    return 0;
  }
};

size_t ExifBlock(const std::string& jpeg) {
  return jpeg.find(std::string("Exif\0\0", 6)) + 6;
}

}  // namespace

// Real cameras' blocks in both byte orders read as whole; each way of
// reaching past the block, or round in a loop, reads as damage; a file
// without EXIF, or no picture at all, has no damaged EXIF.
TEST(PhotoExif, DamagedStructureIsToldFromACamerasWholeBlock) {
  if (!jpegfiles::HaveTools()) GTEST_SKIP() << "convert and exiftool are needed";
  const fs::path dir = testenv::MakeTempDir("exifdamage");
  for (const cameraexif::Camera& c : cameraexif::kCameras) {
    SCOPED_TRACE(c.file);
    const std::string whole = testenv::ReadFile(cameraexif::MakeJpeg(dir, "a.jpg", c));
    EXPECT_FALSE(ExifStructureDamaged(whole));
    // A TIFF file is its own block.
    EXPECT_FALSE(ExifStructureDamaged(whole.substr(ExifBlock(whole))));
    struct Case {
      const char* what;
      std::function<bool(Spoiler&)> spoil;  // false: the block has nothing to spoil
    };
    const Case cases[] = {
        {"first directory past the end", [](Spoiler& s) { return s.Set(4, 4, 0x00FFFFF0), true; }},
        {"first directory inside the header", [](Spoiler& s) { return s.Set(4, 4, 2), true; }},
        {"more entries than the block holds",
         [](Spoiler& s) { return s.Set(s.Get(4, 4), 2, 0x7FFF), true; }},
        {"a value past the end",
         [](Spoiler& s) {
           const size_t e = s.Entry(s.Get(4, 4), 0x010F);  // Make
           return e && (s.Set(e + 8, 4, 0x00FFFF00), true);
         }},
        {"a value's count past the end",
         [](Spoiler& s) {
           const size_t e = s.Entry(s.Get(4, 4), 0x010F);
           return e && (s.Set(e + 4, 4, 0x00FFFFFF), true);
         }},
        {"the EXIF directory past the end",
         [](Spoiler& s) {
           const size_t e = s.Entry(s.Get(4, 4), 0x8769);
           return e && (s.Set(e + 8, 4, 0x00FFFF00), true);
         }},
        {"the EXIF directory's pointer holds no value",
         [](Spoiler& s) {
           const size_t e = s.Entry(s.Get(4, 4), 0x8769);
           return e && (s.Set(e + 4, 4, 0), true);
         }},
        {"the EXIF directory's pointer is a number of another type",
         [](Spoiler& s) {
           const size_t e = s.Entry(s.Get(4, 4), 0x8769);
           return e && (s.Set(e + 2, 2, 3), true);  // a SHORT
         }},
        {"the next directory is the first again",
         [](Spoiler& s) {
           const size_t ifd0 = s.Get(4, 4);
           s.Set(ifd0 + 2 + 12 * s.Get(ifd0, 2), 4, uint32_t(ifd0));
           return true;
         }},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      std::string jpeg = whole;
      Spoiler s{jpeg, ExifBlock(jpeg)};
      ASSERT_TRUE(k.spoil(s));
      EXPECT_TRUE(ExifStructureDamaged(jpeg));
      EXPECT_TRUE(ExifStructureDamaged(jpeg.substr(ExifBlock(jpeg))));
    }
    // The segment's length says more than the file holds.
    std::string cut = whole.substr(0, ExifBlock(whole) + 40);
    EXPECT_TRUE(ExifStructureDamaged(cut));
  }
  const std::string plain = testenv::ReadFile(jpegfiles::MakeJpeg(dir, "plain.jpg", 64, 48));
  EXPECT_FALSE(ExifStructureDamaged(plain));
  EXPECT_FALSE(ExifStructureDamaged("no picture at all"));
  EXPECT_FALSE(ExifStructureDamaged(std::string()));
}
