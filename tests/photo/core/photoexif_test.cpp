// The rules from stored EXIF values to item fields and from positions to
// the GPS values written.
#include "photo/core/photoexif.h"

#include <gtest/gtest.h>

#include <cmath>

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
