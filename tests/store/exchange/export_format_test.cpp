// Format-level pieces of the track exports: XML text, numbers, NMEA fields
// and checksums, KML colours and line forms.
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "export_util.h"
#include "gtest/gtest.h"
#include "store/exchange/kmlwriter.h"
#include "store/exchange/nmeawriter.h"
#include "store/exchange/trackexport.h"
#include "utDM/utf.h"

namespace {

// The buffer pointer can be null when nothing was appended, and a string must not be built from a
// null pointer, so an empty literal stands in.
std::u16string Text(const TextBuf_S& b) {
  return std::u16string(b.buffer ? b.buffer : u"", size_t(b.length));
}

std::u16string Xml(const char16_t* s) {
  ExportBuf_S b;
  AppendXmlText(b, s);
  return Text(b);
}

TEST(ExportXmlText, EscapesMarkupAndDropsWhatXmlCannotHold) {
  // XML 1.0 has no place for control characters other than tab, line feed and carriage return, for
  // U+FFFE and U+FFFF, or for half a surrogate pair. These vanish without a substitute: "lone",
  // space, half, space, "x" keeps both spaces. A whole pair passes unchanged.
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"Tom & Jerry", u"Tom &amp; Jerry"},
      {u"a<b>c", u"a&lt;b&gt;c"},
      {u"say \"hi\" 'there'", u"say &quot;hi&quot; &apos;there&apos;"},
      {u"Zürich – 北京", u"Zürich – 北京"},
      {u"tab\there\nline", u"tab\there\nline"},
      {u"bell\x07 vt\x0B ff\x0C", u"bell vt ff"},
      {u"pair \xD83D\xDE00 ok", u"pair \xD83D\xDE00 ok"},
      {u"lone \xD83D x \xDE00 y", u"lone  x  y"},
      {u"\xFFFE\xFFFF", u""},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Xml(c.in), c.out) << ToUtf8(c.in);
  ExportBuf_S b;
  AppendXmlText(b, nullptr);
  EXPECT_EQ(b.length, 0);
}

// The escaped text, inside an element and a CDATA section, is read back by
// an XML parser as the text itself.
TEST(ExportXmlText, ReadsBackThroughAParser) {
  if (!testenv::HaveProgram("xmllint")) GTEST_SKIP() << "xmllint missing";
  // The "]]>" inside would end a CDATA section early, and "]]]>>" hides the same end behind an
  // extra bracket, so AppendCDataText has to break up the sequence wherever it occurs.
  const char16_t* name = u"R&D <north> \"x\" 'y' ]]> ü ]]]>>";
  ExportBuf_S b(plat::Writer::kKmlExport);
  b.Append(u"<a n=\"");
  AppendXmlText(b, name);
  b.Append(u"\"><e>");
  AppendXmlText(b, name);
  b.Append(u"</e><c><![CDATA[");
  AppendCDataText(b, name);
  b.Append(u"]]></c></a>");
  auto dir = testenv::MakeTempDir("xml");
  auto file = dir / "t.xml";
  ASSERT_TRUE(b.WriteToFile(file.u16string().c_str(), 1));
  ASSERT_EQ(exporttest::XmlLint(file), 0);
  std::string want = ToUtf8(name);
  // The attribute, the element and the CDATA section follow different rules on quotes and markup,
  // so each is compared with the same wanted text.
  EXPECT_EQ(exporttest::XPathText(file, "/a/@n"), want);
  EXPECT_EQ(exporttest::XPathText(file, "/a/e"), want);
  EXPECT_EQ(exporttest::XPathText(file, "/a/c"), want);
}

// A text buffer that could not take an append must not write a file with a
// hole in it as if it were whole.
TEST(ExportBuf, AFailedAppendFailsTheWriteAndLeavesNoFile) {
  ExportBuf_S b(plat::Writer::kGpxExport);
  b.Append(u"<gpx>");
  // The count is far larger than the literal, so the append must be refused before a character is
  // copied. With the 5 characters already held, the total would pass INT_MAX.
  EXPECT_FALSE(b.Append(u"x", INT_MAX - 2));  // beyond what the buffer can count
  EXPECT_TRUE(b.failed);
  EXPECT_FALSE(b.Append(u"</gpx>"));  // later appends are skipped
  // The closing tag would have fitted, but appending it after a lost piece would make a damaged
  // text look complete.
  EXPECT_EQ(Text(b), u"<gpx>");
  auto file = testenv::MakeTempDir("buf") / "t.gpx";
  EXPECT_FALSE(b.WriteToFile(file.u16string().c_str(), 2));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ExportNumbers, FixedMatchesTheCLocalePrintfWhateverTheProcessLocale) {
  const double values[] = {22.5,
                           120.25,
                           -122.084,
                           0.0,
                           -0.0,
                           0.0078125,
                           0.0000005,
                           1e-7,
                           -1e-7,
                           1e15,
                           123456789.123456789,
                           -3000.0001,
                           59.999999,
                           2.5e-6,
                           1.0 / 3};
  // The wanted texts are made before the locale changes, since printf would write a decimal comma
  // after that.
  std::vector<std::string> want;
  for (double v : values) {
    char s[64];
    snprintf(s, sizeof s, "%f", v);
    want.push_back(s);
  }
  // The comma locale applies while this object lives, so the numbers below are written under it.
  exporttest::CommaLocale comma;
  if (!comma.active) GTEST_SKIP() << "no comma locale here";
  for (size_t i = 0; i < std::size(values); ++i) {
    ExportBuf_S b;
    AppendFixed(b, values[i]);
    EXPECT_EQ(ToUtf8(Text(b)), want[i]);
  }
  ExportBuf_S b;
  AppendFixed(b, 2.25, 1);
  EXPECT_EQ(Text(b), u"2.2");  // printf's round-half-even of an exact tie
}

// Coordinates and altitudes take a fast path; it must agree with printf to
// the last digit, ties (values exactly halfway between two outputs) included.
TEST(ExportNumbers, FixedMatchesPrintfOnManyValues) {
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 rng(8);
  auto check = [](double v) {
    // The largest double has 309 digits before the point. With the sign, the point, six decimals
    // and the closing zero that makes 318 characters, which fits.
    char want[400];
    snprintf(want, sizeof want, "%f", v);
    ExportBuf_S b;
    AppendFixed(b, v);
    return ToUtf8(Text(b)) == want;
  };
  // Failures are counted and checked once at the end, as a report for each of a million values
  // would be unreadable.
  int bad = 0;
  std::uniform_real_distribution<double> coord(-200.0, 200.0), tiny(-2e-6, 2e-6);
  std::uniform_int_distribution<int> scale(-30, 60);
  for (int i = 0; i < 200000; ++i) {
    // The samples are values of coordinate size, values around the last printed digit, magnitudes
    // spread over many powers of two, and raw bit patterns, which also bring infinities and NaNs.
    double samples[] = {coord(rng), tiny(rng), std::ldexp(coord(rng), scale(rng)),
                        // exact ties: odd multiples of half a millionth that binary can hold
                        std::ldexp(double((rng() % 100000) * 2 + 1), -7) * 0.015625,
                        std::bit_cast<double>(rng())};
    for (double v : samples) bad += !check(v);
  }
  // 8796093022208 is 2 to the power 43, tried with a value just below it. 0.0078125 is exactly
  // 7812.5 millionths, a true tie, which goes to the even neighbour 0.007812.
  const double edges[] = {8796093022207.999,
                          8796093022208.0,
                          1e300,
                          -1e300,
                          std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::denorm_min(),
                          -0.0,
                          0.0000005,
                          0.0000015,
                          0.0000025,
                          0.0078125,
                          -0.0078125};
  for (double v : edges) {
    EXPECT_TRUE(check(v)) << v;
  }
  EXPECT_EQ(bad, 0);
}

TEST(ExportNumbers, DecimalWithZeroPadding) {
  // digits is a least width that counts the sign, as in printf: -5 with 3 gives "-05", while 12345
  // with 2 is not cut. The last case is the smallest long long, whose positive counterpart does
  // not fit the type, so simply negating it would overflow.
  struct Case {
    long long v;
    int digits;
    const char16_t* out;
  } cases[] = {{0, 0, u"0"},       {7, 2, u"07"},
               {2008, 4, u"2008"}, {12345, 2, u"12345"},
               {-5, 3, u"-05"},    {-9223372036854775807LL - 1, 0, u"-9223372036854775808"}};
  for (const auto& c : cases) {
    ExportBuf_S b;
    AppendDec(b, c.v, c.digits);
    EXPECT_EQ(Text(b), c.out) << c.v;
  }
}

TEST(ExportNmeaFields, CoordinatesAreZeroPaddedAndCarryIntoDegrees) {
  // The field is degrees followed by minutes with four decimals, with two digits of degrees for a
  // latitude and three for a longitude. 22.5 is 22 degrees and 0.5 * 60 = 30 minutes, so
  // "2230.0000". In 22 + 59.99999 / 60 the minutes round to 60.0000, which must become 23 degrees
  // and 0 minutes, not "2260.0000". Zero counts as north.
  struct Case {
    double v;
    bool lat;
    const char16_t* out;
  } cases[] = {
      {22.5, true, u"2230.0000,N"},
      {22.05, true, u"2203.0000,N"},
      {-5.5, false, u"00530.0000,W"},
      {120.25, false, u"12015.0000,E"},
      {5.0, true, u"0500.0000,N"},
      {0.0, true, u"0000.0000,N"},
      {-0.5, true, u"0030.0000,S"},
      {-33.8688, true, u"3352.1280,S"},
      {22 + 9.99999 / 60, true, u"2210.0000,N"},   // minutes just under 10
      {22 + 59.99999 / 60, true, u"2300.0000,N"},  // minutes just under 60
      {-179.9999999, false, u"18000.0000,W"},      // carry to three digits
      {9.99999999, false, u"01000.0000,E"},
      {89.99999999, true, u"9000.0000,N"},
  };
  for (const auto& c : cases) EXPECT_EQ(NmeaCoordText(c.v, c.lat), c.out) << c.v;
}

TEST(ExportNmeaFields, Checksum) {
  // The checksum is the exclusive or of all characters of the body, written as two upper-case hex
  // digits. The body comes without the leading dollar sign and the closing star, which do not
  // count. An empty body leaves the starting value 0, padded to "00".
  struct Case {
    const char16_t* body;
    const char16_t* sum;
  } cases[] = {
      {u"GPGSA,A,3,,,,,,,,,,,,,0.0,0.0,0.0", u"32"},
      {u"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", u"6A"},
      {u"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", u"47"},
      {u"", u"00"},
  };
  for (const auto& c : cases) EXPECT_EQ(NmeaChecksum(c.body), c.sum) << ToUtf8(c.body);
}

TEST(ExportKml, ColourTextHasEightDigits) {
  // KML orders the bytes alpha, blue, green, red, and the number already has that order, so it is
  // written as it stands: 0x80FF8000 is alpha 80, blue ff, green 80, red 00.
  struct Case {
    uint32_t colour;
    const char16_t* text;
  } cases[] = {
      {0xFF0000FFu, u"ff0000ff"},  // red 255, alpha 255
      {0x00000012u, u"00000012"},  // alpha 0: zeros, not blanks
      {0u, u"00000000"},
      {0x80FF8000u, u"80ff8000"},
  };
  for (const auto& c : cases) EXPECT_EQ(KmlColorText(c.colour), c.text);
}

TEST(ExportKml, WriterIndentsAndLeavesOutEmptyValues) {
  KmlWriter_S w;
  w.Begin();
  w.OpenElement(u"Style", u"a&b_3");
  w.WriteLineStyle(u"ff0000ff", 4);
  w.CloseStyle();
  // An empty id leaves out the whole attribute, and the empty names further down leave out their
  // name or description element, so no blank tags appear.
  w.OpenElement(u"Style", u"");
  w.CloseStyle();
  w.OpenFolder(u"");
  w.OpenLinePlacemark(u"T<1>", u"");
  // An altitude of -5000 comes out as 0.000000, while 10 is kept.
  w.AppendLineCoord(120.25, 22.5, -5000);
  w.AppendLineCoord(120.5, 22.75, 10);
  w.CloseLinePlacemark();
  w.CloseFolder();
  w.End();
  // The coordinates stand without indentation, and each is followed by a space that separates it
  // from the next. The closing tag therefore stays on their line.
  EXPECT_EQ(ToUtf8(Text(w.buf)),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kml xmlns=\"http://earth.google.com/kml/2.0\">\n"
            "<Document>\n"
            "\t<Style id=\"a&amp;b_3\">\n"
            "\t\t<LineStyle>\n"
            "\t\t\t<color>ff0000ff</color>\n"
            "\t\t\t<width>4</width>\n"
            "\t\t</LineStyle>\n"
            "\t</Style>\n"
            "\t<Style>\n"
            "\t</Style>\n"
            "\t<Folder>\n"
            "\t\t<Placemark>\n"
            "\t\t\t<name>T&lt;1&gt;</name>\n"
            "\t\t\t<LineString>\n"
            "\t\t\t\t<tessellate>1</tessellate>\n"
            "\t\t\t\t<coordinates>\n"
            "120.250000,22.500000,0.000000 120.500000,22.750000,10.000000 </coordinates>\n"
            "\t\t\t</LineString>\n"
            "\t\t</Placemark>\n"
            "\t</Folder>\n"
            "</Document>\n"
            "</kml>");
  // Indentation follows depth, so a missing or extra close would leave it off zero.
  EXPECT_EQ(w.depth, 0);
}

}  // namespace
