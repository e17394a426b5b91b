// The four track export writers and the KMZ document on a small fixture
// project: golden files (written under a comma-decimal locale and a time
// zone far from UTC, which must change nothing), schema and well-formedness
// checks with xmllint, and gpsbabel reading every format back.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "export_util.h"
#include "gtest/gtest.h"
#include "store/exchange/csvwriter.h"
#include "store/exchange/gpxwriter.h"
#include "store/exchange/kmlwriter.h"
#include "store/exchange/nmeawriter.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "utDM/filetime.h"
#include "utDM/utf.h"

namespace fs = std::filesystem;

namespace {

// FILETIME halves of a UTC calendar time.
void FileTimeOf(int y, int mo, int d, int h, int mi, int s, uint32_t* t1, uint32_t* t2) {
  // Days from 1970-01-01 (proleptic Gregorian).
  y -= mo <= 2;
  // With the year starting in March, the leap day is the last day of the year, so month lengths
  // need no leap test. For 2008-03-07, era is 5, yoe 8, doy (153 * 0 + 2) / 5 + 7 - 1 = 6 and doe
  // 2920 + 2 - 0 + 6 = 2928, which gives days = 730485 + 2928 - 719468 = 13945.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  // FILETIME counts steps of 100 ns, hence the factor of ten million. The 64-bit sum is then
  // split, with the high half going to t1 and the low half to t2.
  uint64_t ft = uint64_t((days * 86400 + h * 3600 + mi * 60 + s) * 10000000LL) + kFileTimeUnixEpoch;
  *t1 = uint32_t(ft >> 32);
  *t2 = uint32_t(ft);
}

// The fixture fills this by position, so the order of the fields matters. Trailing fields that are
// left out take the defaults: {120.3, 22.05, 15, false} has no date and speed 0.
struct FixPoint {
  // Longitude comes first, in degrees; the altitude is in metres.
  double lon = 0, lat = 0, alt = 0;
  bool logged = false;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // In km/h, the unit the GPX description gives it in.
  double speed = 0;
};

// With present false no style object is made at all, which is a different case from a stored style
// whose colour and width are all 0, as the "Empty" track has.
struct FixStyle {
  bool present = false;
  uint8_t r = 0, g = 0, b = 0, a = 0;
  int width = 0;
};

// The date fields are read only when timed is set; the untimed track fills them with zeros just to
// reach the later fields.
struct FixTrack {
  const char16_t* name;
  bool timed;
  int y, mo, d, h, mi, s;
  FixStyle style;
  std::vector<FixPoint> points;
};

// Names with markup characters, quotes and non-ASCII text; points at the
// NMEA edge cases (minutes just under 10 and 60, west and south, three-digit
// longitude, years 1999 and 2100), an altitude below -3000, a logged point
// without position, points without log, a track without points and an
// untimed track. Listed out of time order.
const std::vector<FixTrack>& Tracks() {
  // Tests refer to these tracks by index and count their points, so adding or moving an entry
  // means adapting them and the golden files. The odd minutes test rounding to four decimals:
  // 59.99999 becomes 60.0000, which has to carry into the degrees, and 9.99999 becomes 10.0000,
  // which gains a digit.
  static const std::vector<FixTrack> tracks = {
      {u"Tom & Jerry <1>",
       true,
       2008,
       3,
       7,
       12,
       5,
       9,
       {true, 255, 0, 0, 255, 3},
       {
           {120.25, 22.5, 10, true, 2008, 3, 7, 12, 5, 9, 12.5},
           {120.26, 22.5, -5000, true, 2008, 3, 7, 12, 5, 10, 0},
           {120.3, 22.05, 15, false},
           {-5.5, 22 + 59.99999 / 60, 20, true, 2008, 3, 7, 12, 5, 12, 100},
           {-179.9999999, -33.8688, 0, true, 2008, 3, 7, 12, 5, 13, 3.6},
       }},
      {u"Café \"Zürich\" 'Süd' – 北京",
       true,
       1999,
       12,
       31,
       23,
       59,
       59,
       {true, 0x12, 0, 0, 0, 0},
       {
           {121.5, 22 + 9.99999 / 60, 5, true, 1999, 12, 31, 23, 59, 59, 1},
           {0, 0, 0, true, 2100, 1, 1, 0, 0, 1, 2},
       }},
      {u"Empty", true, 2008, 1, 1, 0, 0, 0, {true, 0, 0, 0, 0, 0}, {}},
      {u"Untimed ]]> <![CDATA[",
       false,
       0,
       0,
       0,
       0,
       0,
       0,
       {false},
       {
           {121.0, 24.0, 100, false},
           {121.1, 24.1, 200, false},
       }},
  };
  return tracks;
}

// The fixture project (or one of the given tracks), opened on a fresh database.
struct Fixture {
  fs::path dir;
  // The fixture owns the project; the pointers in lines refer to objects made through it.
  std::unique_ptr<prjObjLib_S> prj = std::make_unique<prjObjLib_S>(1);
  std::vector<kdzLine_C*> lines;  // in the tracks' order

  // Checks here are EXPECT because gtest's fatal assertions return from the function, which a
  // constructor does not allow. A failed step is reported and building goes on.
  explicit Fixture(const std::vector<FixTrack>& tracks = Tracks()) {
    dir = testenv::MakeTempDir("export");
    EXPECT_TRUE(OpenPrjObjLib(prj.get(), (dir / "qmuser.poi").u16string().c_str()));
    kdzLib_C* lib = prj->GetLib();
    kdzTypeD_S* type = NewCategory(u"Tracks", lib, u"track.png", 0);
    for (const FixTrack& t : tracks) {
      kdzLine_C* line = prj->NewLine(nullptr, type, t.name);
      EXPECT_NE(line, nullptr);
      // A track that could not be made gets no entry, so the entries after it move down by one in
      // lines.
      if (!line) continue;
      uint32_t t1, t2;
      // An untimed track gets no SetTimes call, and that is what later puts it behind the dated
      // ones in the sorted exports.
      if (t.timed) {
        FileTimeOf(t.y, t.mo, t.d, t.h, t.mi, t.s, &t1, &t2);
        EXPECT_TRUE(line->SetTimes(t1, t2));
      }
      if (t.style.present) {
        kdzVStyle_S* st = NewObjStyle(prj.get(), line);
        EXPECT_NE(st, nullptr);
        SetStyleFillColor(st, t.style.r, t.style.g, t.style.b, t.style.a);
        st->fVSWidth = t.style.width;
        // Stored last, when both the colour and the width are set.
        StoreObj(st);
      }
      for (const FixPoint& p : t.points) {
        GeoPt_S pos(p.lon, p.lat, p.alt);
        kdzWayPoint_C* wp;
        if (p.logged) {
          // t1 and t2 are used again here; the track has already been given its own time.
          FileTimeOf(p.y, p.mo, p.d, p.h, p.mi, p.s, &t1, &t2);
          wp = kdzLine_C::InsertWayPointWithLog(prj.get(), line, 0, 0, pos, prj->globalMap, nullptr,
                                                t1, t2, p.speed);
        } else {
          wp = kdzLine_C::InsertWayPoint(prj.get(), line, 0, 0, pos, prj->globalMap, nullptr);
        }
        EXPECT_NE(wp, nullptr);
      }
      lines.push_back(line);
    }
  }

  // Appends in fixture order and leaves entries already there in place, so callers pass a new list
  // for each export.
  void List(ptrList_T<kdzLine_C>& list) const {
    for (kdzLine_C* l : lines) list.AddTail(l);
  }

  // Place marks and their styles for the KMZ document.
  void AddPlaces() {
    // The three places cover markup characters in a name and in an icon file name, the position
    // 0,0, and quotes together with an altitude below -3000.
    kdzLib_C* lib = prj->GetLib();
    kdzTypeD_S* type = NewCategory(u"Places", lib, u"place.png", 0);
    kdzPOI_S* shop =
        NewPOI(u"Bäckerei & Co <b>", lib, 0, 0, GeoPt_S(121.5, 25.03, 12), type, nullptr, 0);
    kdzVStyle_S* st = NewObjStyle(prj.get(), shop);
    SetStyleIconName(u"pin 1&2.png", st);
    NewPOI(u"Nowhere", lib, 0, 0, GeoPt_S(0, 0, 0), type, nullptr, 0);
    NewPOI(u"Deep \"shaft\"", lib, 0, 0, GeoPt_S(-70.25, -20.5, -3500), type, nullptr, 0);
  }
};

// Pins the process clock-related settings and the number format the
// writers must not depend on.
class ExportWriters : public ::testing::Test {
 protected:
  // The old value is copied into a string before setenv, which may invalidate the pointer getenv
  // returned. tzset then makes the C library take up the new zone.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (tz) oldTz_ = tz;
    setenv("TZ", "Asia/Kathmandu", 1);  // +05:45: any local-time slip shows
    tzset();
  }
  // gtest runs this after a failed or skipped test body too, so the changed zone does not leak
  // into the next test.
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string oldTz_;
  // Kept apart from oldTz_ because a TZ set to an empty string is not the same as no TZ: the first
  // is set again, the second removed.
  bool hadTz_ = false;
};

using Writer = bool (*)(Fixture&, ptrList_T<kdzLine_C>&, const fs::path&);

// The four adapters give the exporters one signature so that the tests can loop over them. The KML
// writer is the one that needs the project, and it takes its arguments in another order.
bool WriteGpx(Fixture&, ptrList_T<kdzLine_C>& l, const fs::path& p) {
  return ExportGpx(l, p.u16string().c_str());
}
bool WriteKml(Fixture& f, ptrList_T<kdzLine_C>& l, const fs::path& p) {
  return ExportKml(f.prj.get(), p.u16string().c_str(), l);
}
bool WriteNmea(Fixture&, ptrList_T<kdzLine_C>& l, const fs::path& p) {
  return ExportNmea(l, p.u16string().c_str());
}
bool WriteCsv(Fixture&, ptrList_T<kdzLine_C>& l, const fs::path& p) {
  return ExportCsv(l, p.u16string().c_str());
}

struct Format {
  // Serves as the test name suffix and as the extension of the output file, so it must be unique
  // and made of letters, digits or underscores, as gtest demands of parameter names.
  const char* name;
  Writer write;
  const char* golden;
  const char* babel;  // gpsbabel input format
};

// gtest finds this by argument-dependent lookup and prints the name in messages instead of the raw
// bytes of the struct.
void PrintTo(const Format& f, std::ostream* os) {
  *os << f.name;
}

const Format kFormats[] = {
    {"gpx", WriteGpx, "export_fixture.gpx", "gpx"},
    {"kml", WriteKml, "export_fixture.kml", "kml"},
    {"nmea", WriteNmea, "export_fixture.nmea", "nmea"},
    {"csv", WriteCsv, "export_fixture.csv", "unicsv"},
};

// Compares with the golden file; OMBRIX_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const fs::path& file, const std::string& golden) {
  fs::path want = exporttest::GoldenDir() / golden;
  std::string got = testenv::ReadFile(file);
  // The presence of the variable decides, not its value, so setting it to 0 rewrites the files
  // too. In this mode nothing is compared and the test passes.
  if (std::getenv("OMBRIX_UPDATE_GOLDEN")) {
    testenv::WriteFile(want, got);
    return;
  }
  // The fatal assertion leaves this helper only; the calling test carries on after it.
  ASSERT_TRUE(fs::exists(want)) << want;
  EXPECT_EQ(got, testenv::ReadFile(want)) << "differs from " << want;
}

// Takes the time zone setup from ExportWriters and adds the parameter, so each format runs in the
// shifted zone.
class ExportFormat : public ExportWriters, public ::testing::WithParamInterface<Format> {};

TEST_P(ExportFormat, MatchesGoldenFileWhateverLocaleAndTimeZone) {
  // Declared before the fixture, so the locale is in force while the project is built and written,
  // and is reset after the fixture is gone.
  exporttest::CommaLocale comma;  // where it can be had
  if (!comma.active) std::printf("no comma locale here: golden files checked in the C locale\n");
  Fixture f;
  ptrList_T<kdzLine_C> list;
  f.List(list);
  fs::path out = f.dir / (std::string("out.") + GetParam().name);
  ASSERT_TRUE(GetParam().write(f, list, out));
  ExpectGolden(out, GetParam().golden);
}

// The project has tracks but the list has none, so the result must follow the list, even for the
// KML writer, which is handed the project as well.
TEST_P(ExportFormat, EmptyListWritesNoFile) {
  Fixture f;
  ptrList_T<kdzLine_C> list;
  fs::path out = f.dir / (std::string("empty.") + GetParam().name);
  EXPECT_FALSE(GetParam().write(f, list, out));
  EXPECT_FALSE(fs::exists(out));
}

// The list is filled, so the false result cannot come from the rule for empty lists; the missing
// folder has to cause it.
TEST_P(ExportFormat, UnwritablePathFails) {
  Fixture f;
  ptrList_T<kdzLine_C> list;
  f.List(list);
  EXPECT_FALSE(GetParam().write(f, list, f.dir / "no such folder" / "out"));
}

INSTANTIATE_TEST_SUITE_P(All, ExportFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- structure checks --------------------------------------------------------

TEST_F(ExportWriters, GpxIsOneLineWithMarkAndValidatesAgainstGpx11) {
  Fixture f;
  ptrList_T<kdzLine_C> list;
  f.List(list);
  fs::path out = f.dir / "t.gpx";
  ASSERT_TRUE(ExportGpx(list, out.u16string().c_str()));
  std::string bytes = testenv::ReadFile(out);
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  // Not even a final line break is allowed.
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  // Skipping here rather than at the top keeps the byte checks above running on machines without
  // xmllint.
  if (!testenv::HaveProgram("xmllint")) GTEST_SKIP() << "xmllint missing";
  // The queries below use local-name() because GPX elements are in a default namespace, which
  // plain names in XPath 1.0 do not match.
  EXPECT_EQ(exporttest::XmlLint(out, exporttest::GoldenDir() / "gpx-1.1.xsd"), 0);
  // Names read back as given; the speed only in the description, in km/h.
  EXPECT_EQ(exporttest::XPathText(out, "/*/*[local-name()='trk'][1]/*[local-name()='name']"),
            "Tom & Jerry <1>");
  EXPECT_EQ(exporttest::XPathText(out, "/*/*[local-name()='trk'][2]/*[local-name()='name']"),
            ToUtf8(Tracks()[1].name));
  EXPECT_EQ(exporttest::XPathText(out, "count(//*[local-name()='speed'])"), "0");
  // The parentheses matter: (//x)[1] is the first match in the document, while //x[1] would be the
  // first one under each parent.
  EXPECT_EQ(exporttest::XPathText(out, "(//*[local-name()='desc'])[1]"),
            "lat.=22.500000, lon.=120.250000, Alt.=10.000000m. Speed=12.500000km/h.");
  // The unlogged point: numbers as the C library writes them, no time.
  EXPECT_EQ(exporttest::XPathText(out, "(//*[local-name()='trkpt'])[3]/@lat"), "22.050000");
  EXPECT_EQ(exporttest::XPathText(out, "count((//*[local-name()='trkpt'])[3]/*)"), "2");
  // The empty track keeps its name and an empty segment.
  EXPECT_EQ(
      exporttest::XPathText(out, "count(/*/*[local-name()='trk'][3]/*[local-name()='trkseg']/*)"),
      "0");
}

TEST_F(ExportWriters, GpxOfATrackAcrossTheAntimeridianValidates) {
  // GPX 1.1 takes longitudes below 180 only: one that rounds to 180.000000 is
  // the meridian of -180.000000, in the attribute and the description alike.
  struct Case {
    double lon;
    const char* text;
  };
  // At six decimals 179.9999994 becomes 179.999999 and stays east, while 179.9999996 becomes
  // 180.000000 and has to switch sign. From the west, -179.9999996 becomes -180.000000, which the
  // schema accepts as it is.
  const Case cases[] = {
      {179.5, "179.500000"},   {179.9999994, "179.999999"}, {179.9999996, "-180.000000"},
      {180.0, "-180.000000"},  {-180.0, "-180.000000"},     {-179.9999996, "-180.000000"},
      {-179.5, "-179.500000"}, {0.0, "0.000000"},
  };
  FixTrack track = {u"Date line", true, 2008, 3, 7, 12, 0, 0, {false}, {}};
  // Gives the eight points the seconds 0 to 7, so their times are distinct and rise in the order
  // of cases.
  int s = 0;
  for (const Case& c : cases)
    track.points.push_back({c.lon, -17.5, 2, true, 2008, 3, 7, 12, 0, s++, 1});
  Fixture f({track});
  ptrList_T<kdzLine_C> list;
  f.List(list);
  fs::path out = f.dir / "dateline.gpx";
  ASSERT_TRUE(ExportGpx(list, out.u16string().c_str()));
  if (!testenv::HaveProgram("xmllint")) GTEST_SKIP() << "xmllint missing";
  EXPECT_EQ(exporttest::XmlLint(out, exporttest::GoldenDir() / "gpx-1.1.xsd"), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // XPath counts from 1, hence i + 1.
    std::string pt = "(//*[local-name()='trkpt'])[" + std::to_string(i + 1) + "]";
    EXPECT_EQ(exporttest::XPathText(out, pt + "/@lon"), cases[i].text) << cases[i].lon;
    EXPECT_EQ(exporttest::XPathText(out, pt + "/*[local-name()='desc']"),
              std::string("lat.=-17.500000, lon.=") + cases[i].text +
                  ", Alt.=2.000000m. Speed=1.000000km/h.")
        << cases[i].lon;
  }
}

TEST_F(ExportWriters, KmlDocumentsAreWellFormedAndReadBackWhole) {
  if (!testenv::HaveProgram("xmllint")) GTEST_SKIP() << "xmllint missing";
  Fixture f;
  f.AddPlaces();
  ptrList_T<kdzLine_C> list;
  f.List(list);
  fs::path kml = f.dir / "t.kml";
  ASSERT_TRUE(ExportKml(f.prj.get(), kml.u16string().c_str(), list));
  EXPECT_EQ(exporttest::XmlLint(kml), 0);
  // This name both closes and opens a CDATA section, so it would break the document if it were put
  // into one unchanged.
  EXPECT_EQ(exporttest::XPathText(kml,
                                  "//*[local-name()='Folder'][2]/*[local-name()='Placemark']"
                                  "[3]/*[local-name()='name']"),
            "Untimed ]]> <![CDATA[");

  fs::path kmz = f.dir / "track.kml";
  // The callback supplies the description of a place mark in place of its own. It appends raw HTML
  // with an unescaped name and a "]]>", so keeping the XML well-formed is left to the writer.
  ASSERT_TRUE(WriteTrackPhotoKml(f.prj.get(), kmz.u16string().c_str(),
                                 [](const kdzPOI_C* poi, std::u16string& out) {
                                   out += u"<b>";
                                   out += poi->fName;
                                   out += u"</b> ]]> <img src=\"photo/p1.jpg\" />";
                                 }));
  EXPECT_EQ(exporttest::XmlLint(kmz), 0);
  ExpectGolden(kmz, "export_fixture_kmz.kml");
  // The place marks' own descriptions.
  fs::path own = f.dir / "own.kml";
  ASSERT_TRUE(WriteTrackPhotoKml(f.prj.get(), own.u16string().c_str()));
  EXPECT_EQ(exporttest::XmlLint(own), 0);
  // Reads the callback's document. The second <b> belongs to the place's name, "Bäckerei & Co
  // <b>", and the whole text must come back just as the callback put it together.
  EXPECT_EQ(exporttest::XPathText(kmz, "(//*[local-name()='description'])[1]"),
            "<b>Bäckerei & Co <b></b> ]]> <img src=\"photo/p1.jpg\" />");
}

TEST_F(ExportWriters, KmzDocumentOfAnEmptyProject) {
  Fixture f;  // tracks only: drop them all
  // The categories stay in the project, so this also shows that a category without objects adds
  // nothing to the document.
  for (kdzLine_C* l : f.lines) l->Delete(false);
  fs::path kmz = f.dir / "track.kml";
  ASSERT_TRUE(WriteTrackPhotoKml(f.prj.get(), kmz.u16string().c_str()));
  EXPECT_EQ(testenv::ReadFile(kmz),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kml xmlns=\"http://earth.google.com/kml/2.0\">\n"
            "<Document>\n"
            "</Document>\n"
            "</kml>");
}

TEST_F(ExportWriters, NmeaChecksumsHoldOnEveryLine) {
  Fixture f;
  ptrList_T<kdzLine_C> list;
  f.List(list);
  fs::path out = f.dir / "t.nmea";
  ASSERT_TRUE(ExportNmea(list, out.u16string().c_str()));
  std::istringstream in(testenv::ReadFile(out));
  std::string line;
  int sentences = 0;
  while (std::getline(in, line)) {
    // Guards the subtraction below. For a line of two characters size() - 3 would wrap round to
    // npos, which is also what rfind returns when there is no star.
    ASSERT_GE(line.size(), 4u);
    ASSERT_EQ(line[0], '$') << line;
    size_t star = line.rfind('*');
    // The star must be followed by exactly two characters, so a carriage return left at the end of
    // a line fails here as well.
    ASSERT_EQ(star, line.size() - 3) << line;
    // The checksum covers what lies between '$' and '*'. In "$AB*03" the star is at 3, substr(1,
    // 2) gives "AB", and 0x41 xor 0x42 is 03.
    std::u16string body = FromUtf8(line.substr(1, star - 1));
    EXPECT_EQ(ToUtf8(NmeaChecksum(body.c_str())), line.substr(star + 1)) << line;
    ++sentences;
  }
  int logged = 0;
  for (const auto& t : Tracks())
    for (const auto& p : t.points) logged += p.logged;
  // Three sentences for each logged point, the one at 0,0 included: 4 from the first track and 2
  // from the second make 18.
  EXPECT_EQ(sentences, 3 * logged);
}

TEST_F(ExportWriters, CsvSortsTheCallersListAndCountsRowsAcrossTracks) {
  Fixture f;
  ptrList_T<kdzLine_C> list;
  f.List(list);
  fs::path out = f.dir / "t.csv";
  ASSERT_TRUE(ExportCsv(list, out.u16string().c_str()));
  // Read after the export, because the writer reorders the list it is given instead of a copy.
  std::vector<kdzLine_C*> order;
  for (auto* n = list.head; n; n = n->next) order.push_back(n->data);
  // 1999, 2008-01, 2008-03, untimed.
  EXPECT_EQ(order, (std::vector<kdzLine_C*>{f.lines[1], f.lines[2], f.lines[0], f.lines[3]}));
  std::string text = testenv::ReadFile(out);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "INDEX,DATE,TIME,LATITUDE,N/S,LONGITUDE,E/W,ALTITUDE,SPEED\n");
  // The first two rows belong to the 1999 track and the empty one adds none, so this point is row
  // 3. Date and time parts are written without leading zeros.
  EXPECT_NE(text.find("\n3,2008/3/7,12:5:9,22.500000,N,120.250000,E,10.000000,12.500000\n"),
            std::string::npos);
}

// ---- gpsbabel reads every format back ----------------------------------------

struct LatLon {
  // Latitude first, the reverse of FixPoint.
  double lat, lon;
};

// Points gpsbabel reads from a file: tracks ("-t") or waypoints ("-w").
std::vector<LatLon> BabelRead(const char* format, const fs::path& file, const char* what) {
  fs::path csv = file;
  // The suffix keeps the two readings of one KML file apart: babel.kml.trk.csv and
  // babel.kml.wpt.csv.
  csv += std::string(".") + (what[1] == 't' ? "trk" : "wpt") + ".csv";
  std::vector<LatLon> pts;
  int rc = testenv::Run(
      {"gpsbabel", what, "-i", format, "-f", file.string(), "-o", "unicsv", "-F", csv.string()});
  // Not a fatal assertion, since those need a function returning void.
  EXPECT_EQ(rc, 0) << format << " " << file;
  std::istringstream in(testenv::ReadFile(csv));
  std::string line;
  // -1 means that the header has not been read. The columns are found by name because their
  // positions can differ with the data.
  int latCol = -1, lonCol = -1;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, ',')) cols.push_back(c);
    if (latCol < 0) {
      for (size_t i = 0; i < cols.size(); ++i) {
        if (cols[i] == "Latitude") latCol = int(i);
        if (cols[i] == "Longitude") lonCol = int(i);
      }
      EXPECT_GE(latCol, 0) << line;
      EXPECT_GE(lonCol, 0) << line;
      // Leaves pts empty, so the caller's size check fails as well.
      if (latCol < 0 || lonCol < 0) break;
      continue;
    }
    // std::stod follows the C library's locale, so this relies on no CommaLocale being alive: with
    // a decimal comma, "22.5" would be read as 22. An empty cell makes it throw, which gtest
    // reports as a failure.
    pts.push_back({std::stod(cols[size_t(latCol)]), std::stod(cols[size_t(lonCol)])});
  }
  return pts;
}

void ExpectSamePoints(const std::vector<LatLon>& got, const std::vector<FixPoint>& want,
                      double tolerance, const char* what) {
  // Fatal, because the loop indexes got by the size of want. Points are compared by position, so a
  // wrong order fails too.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].lat, want[i].lat, tolerance) << what << " point " << i;
    EXPECT_NEAR(got[i].lon, want[i].lon, tolerance) << what << " point " << i;
  }
}

// Points of the tracks in an order, filtered.
template <class Keep>
std::vector<FixPoint> PointsOf(std::initializer_list<int> order, Keep keep) {
  // The order holds indexes into Tracks(). With {1, 2, 0, 3} and the logged filter the result is 2
  // + 0 + 4 + 0 = 6 points.
  std::vector<FixPoint> v;
  for (int i : order)
    for (const FixPoint& p : Tracks()[size_t(i)].points)
      if (keep(p)) v.push_back(p);
  return v;
}

TEST_F(ExportWriters, GpsbabelReadsEveryFormatBack) {
  if (!testenv::HaveProgram("gpsbabel")) GTEST_SKIP() << "gpsbabel missing";
  Fixture f;
  auto all = [](const FixPoint&) { return true; };
  auto logged = [](const FixPoint& p) { return p.logged; };
  // Exactly 0,0 counts as having no position; in the fixture that is the second point of the 1999
  // track.
  auto placed = [](const FixPoint& p) { return p.lon != 0 || p.lat != 0; };
  auto loggedPlaced = [](const FixPoint& p) { return p.logged && (p.lon != 0 || p.lat != 0); };
  // gpx keeps the list order; the others go by time, untimed tracks last.
  const std::initializer_list<int> listOrder = {0, 1, 2, 3};
  const std::initializer_list<int> timeOrder = {1, 2, 0, 3};
  // Rounding to six decimals is off by at most half of this.
  const double kDeg = 1e-6;
  const double kNmeaDeg = 0.00005 / 60 + 1e-9;  // half a ten-thousandth of a minute

  for (const Format& fmt : kFormats) {
    // A new list for each format, since an exporter may leave it sorted and GPX is expected in the
    // original order.
    ptrList_T<kdzLine_C> list;
    f.List(list);
    fs::path out = f.dir / (std::string("babel.") + fmt.name);
    ASSERT_TRUE(fmt.write(f, list, out)) << fmt.name;
    std::string n = fmt.name;
    if (n == "gpx") {
      // All 9 points are expected. The longitude -179.9999999 is written as -180.000000, which is
      // still within the tolerance.
      ExpectSamePoints(BabelRead("gpx", out, "-t"), PointsOf(listOrder, all), kDeg, "gpx");
    } else if (n == "kml") {
      // The tracks hold the 8 points with a position, logged or not; the waypoints are the 5 that
      // are logged as well.
      ExpectSamePoints(BabelRead("kml", out, "-t"), PointsOf(timeOrder, placed), kDeg, "kml -t");
      ExpectSamePoints(BabelRead("kml", out, "-w"), PointsOf(timeOrder, loggedPlaced), kDeg,
                       "kml -w");
    } else if (n == "nmea") {
      ExpectSamePoints(BabelRead("nmea", out, "-t"), PointsOf(timeOrder, logged), kNmeaDeg, "nmea");
    } else {
      // CSV rows come back as waypoints, 6 of them, because the logged point at 0,0 is kept here,
      // as it is in NMEA.
      ExpectSamePoints(BabelRead("unicsv", out, "-w"), PointsOf(timeOrder, logged), kDeg, "csv");
    }
  }
}

}  // namespace
