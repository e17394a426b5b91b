/*
 * Turns degrees into text by a printf-like pattern and reads such text back, by free form or by a
 * mask. Most checks are tables of input and expected result, run through FromDegrees or Parse, and
 * a last test joins the two directions. The axis travels with the value: it sets the permitted
 * range and the hemisphere letter, and a letter found while parsing sets the axis in turn. Input
 * out of range leaves an invalid axis and empty text.
 */
#include "settings/coordtext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The degrees are left out, so a carry out of the minutes is not seen: 10.99999 shows as 0'0"E.
const char* kMinSecHemi = "%M'%S\"%H";

struct FormatCase {
  double degrees;
  int axis;
  const char* pattern;
  const char* text;
};

TEST(CoordTextFormat, Table) {
  // A null and an empty pattern both select the default form. For 121.5125 the fraction 0.5125 is
  // 30.75 minutes, so %M %S give 30 45 while %m alone gives 30.750. The rows with 10.999999999
  // show %D going up to 11 where %C without minutes stays at 10. %C and %c keep the minus sign
  // that %d drops.
  const FormatCase cases[] = {
      {25.5, COORD_LATITUDE, "", "N25 30.000001"},
      {25.5, COORD_LATITUDE, nullptr, "N25 30.000001"},
      {-121.25, COORD_LONGITUDE, "", "W121 15.000001"},
      {-33.5, COORD_LATITUDE, "%h%D", "S33"},
      {0, COORD_LATITUDE, "%H", "N"},
      {0, COORD_LONGITUDE, "%H", "E"},
      {10.999999999, COORD_LONGITUDE, "%D", "11"},
      {10.999999999, COORD_LONGITUDE, "%C", "10"},
      {-10.75, COORD_LONGITUDE, "%C|%c|%.2d", "-10|-10.750000|10.75"},
      {0.5, COORD_LATITUDE, kMinSecHemi, "30'0\"N"},
      {121.5125, COORD_LONGITUDE, "%H%03D %02M %02S", "E121 30 45"},
      {121.5125, COORD_LONGITUDE, "%.3m|%.1s", "30.750|45.0"},
      {1, COORD_LONGITUDE, "%%", "%"},
      {1, COORD_LONGITUDE, "100%%%D", "100%1"},
      {1, COORD_LONGITUDE, "x%5", "x%5"},  // no directive letter: literal
      {1, COORD_LONGITUDE, "%D%", "1%"},   // a lone "%" at the end ends the scan
      {1, COORD_LONGITUDE, "%", "%"},
      {1, COORD_LONGITUDE, "%q%D", "%q1"},           // "%" before a non-directive is literal
      {1, COORD_LONGITUDE, "% D|%-3D|", " 1|1  |"},  // printf flags
      {180, COORD_LONGITUDE, "%D", "180"},
      {-90, COORD_LATITUDE, "%H%D", "S90"},
  };
  for (const auto& c : cases) {
    CoordText_C v = CoordText_C::FromDegrees(c.degrees, c.axis, c.pattern);
    EXPECT_STREQ(v.text.c_str(), c.text) << c.degrees << " " << (c.pattern ? c.pattern : "null");
    EXPECT_EQ(v.axis, c.axis);
  }
}

// Rounded seconds never show 60: the rounding carries into the minutes and
// the degrees, as a person reading the text expects.
TEST(CoordTextFormat, SecondsCarryInsteadOfShowingSixty) {
  // 10.99999 degrees is 10 degrees, 59 minutes and 59.964 seconds; the seconds round to 60, become
  // 0 and push the minutes to 60, which become 0 and push the degrees to 11. 10.999 has 56.4
  // seconds, which round to 56 and carry nothing.
  const struct {
    double degrees;
    const char* pattern;
    const char* text;
  } cases[] = {
      {10.99999, "%D %M %S", "11 0 0"},     {-10.99999, "%C %M %S", "-11 0 0"},
      {10.99999, kMinSecHemi, "0'0\"E"},    {10.5 - 0.1 / 3600, "%D %M %S", "10 30 0"},
      {10.99999, "%D %.4m", "10 59.9994"},  // without seconds nothing carries
      {10.999, "%D %M %S", "10 59 56"},     {10.999999999, "%D %M %S", "11 0 0"},
      {10.999999999, "%C %M %S", "11 0 0"}, {59.0 / 60 + 59.9 / 3600, "%D %M %S", "1 0 0"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(CoordText_C::FromDegrees(c.degrees, COORD_LONGITUDE, c.pattern).text.c_str(),
                 c.text)
        << c.degrees << " " << c.pattern;
  }
}

TEST(CoordTextFormat, OutOfRangeBecomesInvalid) {
  // The limits are 180 for longitude and 90 for latitude, on both sides of zero. An invalid axis
  // is refused whatever the degrees, as 5 shows.
  const struct {
    double degrees;
    int axis;
  } cases[] = {
      {200, COORD_LONGITUDE}, {-180.5, COORD_LONGITUDE}, {90.5, COORD_LATITUDE},
      {-95, COORD_LATITUDE},  {5, COORD_INVALID},
  };
  for (const auto& c : cases) {
    CoordText_C v = CoordText_C::FromDegrees(c.degrees, c.axis, "%D");
    EXPECT_EQ(v.axis, COORD_INVALID) << c.degrees;
    EXPECT_STREQ(v.text.c_str(), "");
    EXPECT_EQ(v.degrees, 0);
  }
  // Setting degrees directly goes round FromDegrees, so Format has to check the range itself: 12
  // prints, while 250 gives empty text and the object is no longer valid.
  CoordText_C v(COORD_LONGITUDE);
  v.degrees = 12;
  EXPECT_STREQ(v.Format("%D").c_str(), "12");
  v.degrees = 250;
  EXPECT_STREQ(v.Format("%D").c_str(), "");
  EXPECT_FALSE(v.IsValid());
}

struct ParseCase {
  const char* text;
  const char* pattern;
  // Axis handed to Parse; it holds only when the text has no hemisphere letter.
  int axisIn;
  int axis;
  double degrees;
};

TEST(CoordTextParse, Table) {
  // The fields add up as degrees + minutes/60 + seconds/3600: "S 33 52 10" is 33 + 0.866667 +
  // 0.002778 = 33.869444, made negative by the S. Reading "1.2.3" ends at the second point, and
  // text without digits counts as 0 rather than as an error. With a mask, the letters H, D, M and
  // S say which field each character of the text belongs to.
  const ParseCase cases[] = {
      {"S 33 52 10", "", COORD_LONGITUDE, COORD_LATITUDE, -33.869444},
      {"-151.2", "", COORD_LONGITUDE, COORD_LONGITUDE, -151.2},
      {"  \t-151.2", nullptr, COORD_LONGITUDE, COORD_LONGITUDE, -151.2},
      {"151 12.5", "", COORD_LONGITUDE, COORD_LONGITUDE, 151.208333},
      {"W121 15.000001", "", COORD_LATITUDE, COORD_LONGITUDE, -121.25},
      {"25.5 N", "", COORD_LONGITUDE, COORD_LATITUDE, 25.5},
      {"1.2.3", "", COORD_LONGITUDE, COORD_LONGITUDE, 1.2},
      {"12 60 60", "", COORD_LONGITUDE, COORD_LONGITUDE, 13.016667},  // bounds are valid
      {"abc", "", COORD_LONGITUDE, COORD_LONGITUDE, 0},
      // Masks aligned with the text.
      {"N25 30.5", "HDD MM.m", COORD_LONGITUDE, COORD_LATITUDE, 25.508333},
      {"W121 15 30", "HDDD MM SS", COORD_LATITUDE, COORD_LONGITUDE, -121.258333},
      {"E012.75", "HDDD.dd", COORD_LATITUDE, COORD_LONGITUDE, 12.75},
      {"X12", "HDD", COORD_LATITUDE, COORD_LATITUDE, 12},
      {"1x2", "DDD", COORD_LONGITUDE, COORD_LONGITUDE, 12},    // non-digits do not count
      {"N12", "HDDDDD", COORD_LONGITUDE, COORD_LATITUDE, 12},  // shorter text
  };
  for (const auto& c : cases) {
    CoordText_C v;
    v.Parse(c.text, c.pattern, c.axisIn);
    EXPECT_EQ(v.axis, c.axis) << c.text;
    // The expected values have six decimals, so half a unit of the last one is tolerated.
    EXPECT_NEAR(v.degrees, c.degrees, 5e-7) << c.text;
    // A successful Parse keeps the text as given, leading blanks included, and does not format it
    // anew.
    EXPECT_STREQ(v.text.c_str(), c.text);
  }
}

TEST(CoordTextParse, InvalidInput) {
  // Each field has its own limit and the sum is checked again: in "180 30" both fields pass, but
  // 180.5 is too much. "N95" passes the limit of 180 for the degrees field and fails because N
  // makes it a latitude.
  const ParseCase cases[] = {
      {"", "", COORD_LATITUDE, COORD_INVALID, 0},
      {nullptr, "", COORD_LATITUDE, COORD_INVALID, 0},
      {"95 70", "", COORD_LATITUDE, COORD_INVALID, 0},       // minutes above 60
      {"181", "", COORD_LONGITUDE, COORD_INVALID, 0},        // degrees field above 180
      {"10 0 60.5", "", COORD_LONGITUDE, COORD_INVALID, 0},  // seconds above 60
      {"180 30", "", COORD_LONGITUDE, COORD_INVALID, 0},     // past 180 in total
      {"N95", "", COORD_LONGITUDE, COORD_INVALID, 0},        // latitude beyond a pole
      {"-90.5", "", COORD_LATITUDE, COORD_INVALID, 0},
      {"S91", "HDD", COORD_LATITUDE, COORD_INVALID, 0},
      {"E170", "", COORD_LATITUDE, COORD_LONGITUDE, 170},  // the letter decides the axis
      {"90", "", COORD_LATITUDE, COORD_LATITUDE, 90},
  };
  for (const auto& c : cases) {
    // Starting as a longitude shows that a failed Parse overwrites the axis the object had.
    CoordText_C v(COORD_LONGITUDE);
    v.Parse(c.text, c.pattern, c.axisIn);
    EXPECT_EQ(v.axis, c.axis) << (c.text ? c.text : "null");
    EXPECT_NEAR(v.degrees, c.degrees, 1e-9);
    if (c.axis == COORD_INVALID) {
      EXPECT_STREQ(v.text.c_str(), "");
    }
  }
}

TEST(CoordText, FormatThenParseRoundTrip) {
  const struct {
    double degrees;
    int axis;
  } cases[] = {{0.0, COORD_LATITUDE},    {12.345678, COORD_LATITUDE}, {-45.5, COORD_LATITUDE},
               {89.999, COORD_LATITUDE}, {-179.25, COORD_LONGITUDE},  {179.999, COORD_LONGITUDE}};
  for (const auto& c : cases) {
    const CoordText_C f = CoordText_C::FromDegrees(c.degrees, c.axis, "%H%D %M %s");
    CoordText_C p;
    // No usable axis is passed, so sign and axis must both come back from the letter: -45.5 is
    // written with S and 45, and the S restores the minus and the latitude.
    p.Parse(f.text.c_str(), "", COORD_INVALID);
    EXPECT_NEAR(p.degrees, c.degrees, 1e-6) << f.text.c_str();
    EXPECT_EQ(p.axis, c.axis) << f.text.c_str();
  }
}

}  // namespace
