// Information pages of place marks and tracks: the whole page of a plain
// place mark, the rows of every value type as a table of cases, position and
// distance rows by map, note and arrow order, and hostile texts read back by
// xmllint's HTML parser.
#include "map/core/objinfopage.h"

#include <fcntl.h>

#include <QtGui/QImage>

#include "map/core/mappage.h"
#include "pagefixture.h"
#include "store/project/prjmgr.h"
#include "utDM/fileurl.h"
#include "utDM/stdiofileex.h"
#include "utDM/strformat.h"

using namespace pagetest;
namespace fs = std::filesystem;

namespace {

// The open project of the project manager, shared by the tests of this file.
class InfoPage : public ::testing::Test {
 protected:
  // One project serves the whole suite, so what a test makes stays there for the tests after it.
  // Tests therefore work on categories of their own: attributes defined on a shared one would
  // concern the pages of other tests as well.
  static void SetUpTestSuite() {
    fs::path root = testenv::MakeTempDir("info");
    prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
    mgr.InitAppFolders(root / "prog");
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "ws"), 0);
    std::u16string name = u"Info";
    int err = 0;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr) << err;
  }
  static void TearDownTestSuite() { prjMgr_C::g_GetPrjMgr().CloseActivePrj(); }

  prjObjLib_S* prj() const { return prjMgr_C::g_GetPrjMgr().GetPrjObjLib(); }
  kdzLib_C* lib() const { return prj()->lib; }

  kdzPOI_C* MakePOI(const char16_t* name, kdzObj_S* category, double lon = 8.25, double lat = 46.5,
                    kdzObj_S* map = nullptr) {
    // A place mark without a map counts as lying on the global map, so its page has a position
    // row. The default position is the one that the expected pages spell out.
    return static_cast<kdzPOI_C*>(
        NewPOI(name, lib(), 0, 0, GeoPt_S(lon, lat, 0), category, map, 0));
  }
  // A file in the working copy's "attachfile", listed as added.
  fs::path AddAttachFile(const std::u16string& name, const std::string& bytes = "x") {
    prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
    fs::path p = mgr.GetActivePrjFolder() / "attachfile" / fs::path(name);
    testenv::WriteFile(p, bytes);
    AddFileEntry(mgr.AttachFiles(), name, fs::path(name).extension().u16string());
    // The entry just added is the last of the list, so its state has to be set before anything
    // else is added.
    mgr.AttachFiles().entries.back().state = FILE_ENTRY_ADDED;
    return p;
  }
  // The attachment is first made with a placeholder byte, which the picture then overwrites at the
  // same path. Width is the one dimension that the tests vary, and the height stays at 10.
  fs::path AddPicture(const std::u16string& name, int width, const char* format = "PNG") {
    fs::path p = AddAttachFile(name);
    QImage img(width, 10, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    // The format is passed on its own, so the file's extension can be in any case.
    EXPECT_TRUE(img.save(QString::fromStdU16String(p.u16string()), format));
    return p;
  }

  // Runs the three steps in page order on one string, to which each of them appends. The same
  // builder can be run again for a second page.
  static std::u16string Page(CObjInfoStylize& b) {
    std::u16string text;
    b.WriteHead(text);
    b.WriteBody(text);
    b.WriteEnd(text);
    return text;
  }
  // The rows after the type row, up to the table's end.
  static std::u16string RowsAfterType(const std::u16string& page) {
    // A page without a type row gives a text that matches no expected row, so the comparison fails
    // and shows why.
    size_t a = page.find(u"<span class=TypeName>");
    if (a == std::u16string::npos) return u"<no type row>";
    a = page.find(u"</span></span></td></tr>", a);
    // Moves past the end of the type row, so that the result starts at the first value row. It is
    // empty when the table holds no more rows.
    a += std::u16string(u"</span></span></td></tr>").size();
    return page.substr(a, page.find(u"</table>", a) - a);
  }
  // Builds the address of a page picture from the running program's own folder, so that expected
  // rows hold no fixed path.
  static std::u16string Res(const char16_t* file) { return FileUrl(GetInfoResPath(file)); }
};

// ---- whole pages ---------------------------------------------------------------------

TEST_F(InfoPage, PlainPlaceMarkPage) {
  // No picture exists for this icon name, so the page falls back to Generic_Type.png and keeps the
  // name as the alternative text.
  kdzTypeD_S* sights = NewCategory(u"Sights", lib(), u"nosuchicon", 0);
  kdzPOI_C* hut = MakePOI(u"Hut", sights);
  CPoiInfoStylize b(hut);
  // A place mark's builder starts with unit 1, decimal degrees, which is why the expected page
  // shows 46.500000 and no minutes.
  EXPECT_EQ(b.m_nUnit, 1);
  // The folder already ends in a separator, since file names are put straight behind it below.
  const std::u16string prog = GetPageProgramFolder();
  ASSERT_FALSE(prog.empty());
  std::u16string expected =
      u"<html>\n<head>\n<title>POI Info</title>\n"
      u"<link rel=\"stylesheet\" href=\"file://" +
      prog +
      u"POI_Info.css\" type=\"text/css\">\n"
      u"</head>\n<body>\n<span class=POIHdr>Hut</span>\n"
      u"<table width=100% border=0 cellspacing=6 cellpadding=0>\n"
      u"<tr><td><span class=GoldLabel>Latitude:&nbsp;&nbsp;</span> "
      u"<span class=ContentsColor>46.500000\u00B0</span>&nbsp;&nbsp;&nbsp;&nbsp;"
      u"<span class=GoldLabel>Longitude:&nbsp;&nbsp;</span> "
      u"<span class=ContentsColor>8.250000\u00B0</span></td></tr>"
      u"<tr><td><SPAN class=BodyText><img src=\"file://" +
      prog +
      u"Res/Generic_Type.png\" alt=\"nosuchicon\">&nbsp;<span class=TypeName>Sights</span>"
      u"</span></td></tr></table></body>\n</html>\n";
  // Both sides are turned into UTF-8 so that a failure prints readable text.
  EXPECT_EQ(U8(Page(b)), U8(expected));

  std::u16string text = u"kept ";
  b.WriteHead(text);
  EXPECT_EQ(text.substr(0, 12), u"kept <html>\n") << "the head is appended";
}

TEST_F(InfoPage, BuilderWithoutObjectWritesHeadAndEndOnly) {
  // With no object there is nothing for a body to show, and the unit stays 0. The last 16
  // characters are the end of the head followed at once by the end of the page, so not even an
  // empty body tag is written.
  CRouteInfoStylize b(nullptr);
  EXPECT_EQ(b.m_nUnit, 0);
  std::u16string page = Page(b);
  EXPECT_EQ(page.substr(0, 40), u"<html>\n<head>\n<title>Route Info</title>\n");
  EXPECT_EQ(page.substr(page.size() - 16), u"</head>\n</html>\n");
}

// ---- positions -----------------------------------------------------------------------

TEST_F(InfoPage, PositionRowOnlyOnGlobalOrCalibratedMaps) {
  kdzTypeD_S* cat = NewCategory(u"Pos", lib(), u"", 0);
  kdzMap_S* plain = NewMapObj(u"scan", lib(), u"scan.jpg");
  kdzMap_S* calibrated = NewMapObj(u"cal", lib(), u"cal.jpg");
  // Calibration is what gives a scanned map a relation to longitude and latitude. The plain scan
  // differs in this flag and gets no position row.
  calibrated->fBeCal = 1;
  struct Case {
    kdzMap_S* map;
    bool row;
  } cases[] = {{nullptr, true}, {prj()->globalMap, true}, {calibrated, true}, {plain, false}};
  for (const Case& c : cases) {
    CPoiInfoStylize b(MakePOI(u"P", cat, 8.25, 46.5, c.map));
    std::u16string page = Page(b);
    EXPECT_EQ(Has(page, u"Latitude:"), c.row) << (c.map ? U8(c.map->fName) : "no map");
    if (!c.row) {
      // The row must be left out whole, so the type row follows the table tag directly and no
      // empty row stands between them.
      EXPECT_TRUE(Has(page, u"cellpadding=0>\n<tr><td><SPAN class=BodyText><img"))
          << "the table starts with the type row";
    }
  }
}

TEST_F(InfoPage, CoordinatesInBothUnits) {
  // Unit 0 writes degrees, minutes and seconds, and the sign becomes a letter: -8.25 is 8 degrees
  // 15 minutes W. Seconds are rounded, not cut: 33.8688 is 33 degrees and 52.128 minutes, and
  // 0.128 * 60 = 7.68 gives 8. Units 1 and 2 both keep the sign and write six decimals; they
  // differ in the distances of tracks.
  struct Case {
    double lon, lat;
    int unit;
    const char16_t* latText;
    const char16_t* lonText;
  } cases[] = {
      {-8.25, 46.5, 0, u"46\u00B030&#39;0&quot;N", u"8\u00B015&#39;0&quot;W"},
      {151.2093, -33.8688, 0, u"33\u00B052&#39;8&quot;S", u"151\u00B012&#39;33&quot;E"},
      {-8.25, 46.5, 1, u"46.500000\u00B0", u"-8.250000\u00B0"},
      {-8.25, 46.5, 2, u"46.500000\u00B0", u"-8.250000\u00B0"},
  };
  kdzTypeD_S* cat = NewCategory(u"Coord", lib(), u"", 0);
  for (const Case& c : cases) {
    CPoiInfoStylize b(MakePOI(u"P", cat, c.lon, c.lat));
    // The unit is read when the page is written, so it can be changed after the builder is made.
    b.m_nUnit = c.unit;
    std::u16string page = Page(b);
    EXPECT_TRUE(Has(page, u"Latitude:&nbsp;&nbsp;</span> <span class=ContentsColor>" +
                              std::u16string(c.latText) + u"</span>"))
        << U8(page);
    EXPECT_TRUE(Has(page, u"Longitude:&nbsp;&nbsp;</span> <span class=ContentsColor>" +
                              std::u16string(c.lonText) + u"</span>"))
        << U8(page);
  }
}

// ---- value rows ----------------------------------------------------------------------

TEST_F(InfoPage, ValueRowsByType) {
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  // The two songs differ in case alone, and each must find its own file. All attachments have to
  // be listed before the expected addresses are built, because these come from the manager's own
  // lookup.
  AddAttachFile(u"Song.MP3");
  AddAttachFile(u"song.mp3");
  AddAttachFile(u"notes.txt");
  // The pair stands on both sides of the limit: 299 pixels is shown as it is, while 300 is shown
  // small and linked to the full picture.
  AddPicture(u"narrow.png", 299);
  AddPicture(u"wide.png", 300);
  AddPicture(u"Wide.JPG", 1200, "JPG");
  // This file is attached but cannot be decoded, which is a different case from a name that was
  // not attached at all. Both show no picture.
  AddAttachFile(u"broken.png", "not a picture");
  auto att = [&mgr](const char16_t* n) {
    return u"file://" + mgr.GetAttachFilePath(n).generic_u16string();
  };
  const std::u16string L = u"<span class=GoldLabel>L</span>&nbsp;&nbsp;";
  const std::u16string open = u"<tr><td><SPAN class=BodyText>", close = u"</span></td></tr>";
  auto val = [](const std::u16string& s) { return u"<span class=ContentsColor>" + s + u"</span>"; };
  // The row's frame and its content are kept apart because a value that shows nothing, such as a
  // rating of "None" or an unknown type, still leaves an empty frame in the page.
  struct Case {
    int type;
    std::u16string value;
    std::u16string row;  // between the row's frame
  };
  const Case cases[] = {
      {1, u"plain", L + val(u"plain")},
      {7, u"a<b>&c", L + val(u"a&lt;b&gt;&amp;c")},
      {3, u"1", L + val(u"Yes")},
      {3, u"true", L + val(u"No")},
      {9, u"None", u""},
      {9, u"0", u""},
      {9, u"Excellent", L + u"<img src=\"" + Res(u"Rating_5.png") + u"\"\">\n"},
      {9, u"5", L + u"<img src=\"" + Res(u"Rating_5.png") + u"\"\">\n"},
      {9, u"excellent", L + u"<img src=\"" + Res(u"Rating_0.png") + u"\"\">\n"},
      {9, u"Poor", L + u"<img src=\"" + Res(u"Rating_1.png") + u"\"\">\n"},
      {16, u"Cheap", L + u"<img src=\"" + Res(u"PriceRating_0.png") + u"\"\">\n"},
      {16, u"Cheap ", L + u"<img src=\"" + Res(u"PriceRating_2.png") + u"\"\">\n"},
      {16, u"2", L + u"<img src=\"" + Res(u"PriceRating_2.png") + u"\"\">\n"},
      {16, u"Very Expensive", L + u"<img src=\"" + Res(u"PriceRating_5.png") + u"\"\">\n"},
      {16, u"None", u""},
      {10, u"example.com/a?b=1&c",
       L + u"<a href=\"http://example.com/a?b=1&amp;c\"\"> "
           u"example.com/a?b=1&amp;c </a>"},
      {10, u"ftp://host/x", L + u"<a href=\"ftp://host/x\"\"> ftp://host/x </a>"},
      {10, u"  https://h/", L + u"<a href=\"https://h/\"\"> https://h/ </a>"},
      {11, u"Song.MP3", L + u"<a href=\"" + att(u"Song.MP3") + u"\">Song.MP3</a>"},
      {11, u"song.mp3",
       u"<div align=\"center\"> <a href=\"" + att(u"song.mp3") + u"\"><img src=\"" +
           Res(u"play.png") + u"\" alt=\"song.mp3\"><br />song.mp3</a></div>"},
      {11, u"notes.txt", L + u"<a href=\"" + att(u"notes.txt") + u"\">notes.txt</a>"},
      {12, u"one line", L + val(u"one line")},
      {12, u"first\nsecond", L + val(u"<br />first<br />second")},
      {15, u"narrow.png",
       u"<img src=\"" + att(u"narrow.png") + u"\" alt=\"narrow.png\" class=\"normal\">"},
      {15, u"wide.png",
       u"<a href=\"" + att(u"wide.png") + u"\"><img src=\"" + att(u"wide.png") +
           u"\" alt=\"wide.png\" class=\"small\"></a>"},
      {15, u"Wide.JPG",
       u"<a href=\"" + att(u"Wide.JPG") + u"\"><img src=\"" + att(u"Wide.JPG") +
           u"\" alt=\"Wide.JPG\" class=\"small\"></a>"},
      {15, u"broken.png", u""},
      {15, u"not-attached.png", u""},
      {20, u"anything", u""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a new category, C0, C1 and so on, with a single attribute, so the page holds
    // exactly one value row and the whole remainder can be compared.
    kdzTypeD_S* cat = NewCategory(FormatW(u"C%d", n++).c_str(), lib(), u"", 0);
    kdzValD_S* def = NewAttrDef(lib(), u"L", cat, uint8_t(c.type), false);
    kdzPOI_C* poi = MakePOI(u"P", cat);
    NewVal(poi, lib(), def, c.value.c_str());
    CPoiInfoStylize b(poi);
    EXPECT_EQ(U8(RowsAfterType(Page(b))), U8(open + c.row + close))
        << "type " << c.type << " value '" << U8(c.value) << "'";
  }
}

TEST_F(InfoPage, EmptyOrMissingValuesWriteNoRowAndPictureAnnotationFollows) {
  kdzTypeD_S* cat = NewCategory(u"Few", lib(), u"", 0);
  // This attribute is defined but the place mark has no value for it, while the next one has an
  // empty value. Neither leaves even an empty row, unlike a value that is present but cannot be
  // shown.
  NewAttrDef(lib(), u"unset", cat, 1, false);
  kdzValD_S* empty = NewAttrDef(lib(), u"empty", cat, 1, false);
  kdzValD_S* pic = NewAttrDef(lib(), u"Photo", cat, 15, false);
  kdzPOI_C* poi = MakePOI(u"P", cat);
  NewVal(poi, lib(), empty, u"");
  AddPicture(u"annotated.png", 40);
  kdzVal_S* v = NewVal(poi, lib(), pic, u"annotated.png");
  // The annotation is a property of the value, not a value of its own. It comes out as a row
  // inside the picture's row, before that row is closed, and its text is escaped like any other.
  ASSERT_TRUE(SetPropText(v, u"kdzAnnotate", u"Sunset <3"));
  CPoiInfoStylize b(poi);
  std::u16string rows = RowsAfterType(Page(b));
  // Position 0 shows that the two attributes defined before the picture wrote nothing ahead of it.
  EXPECT_EQ(rows.find(u"<tr><td><SPAN class=BodyText><img src=\"file://"), 0u) << U8(rows);
  EXPECT_NE(rows.find(u"class=\"normal\"><tr><td><span class=GoldLabel>Photo</span>&nbsp;&nbsp;"
                      u"<span class=ContentsColor>Sunset &lt;3</span></span></td></tr>"
                      u"</span></td></tr>"),
            std::u16string::npos)
      << U8(rows);
  EXPECT_FALSE(Has(rows, u">unset<")) << U8(rows);
  EXPECT_FALSE(Has(rows, u">empty<"));
}

TEST_F(InfoPage, ParentRowsFirstNotesLast) {
  kdzTypeD_S* parent = NewCategory(u"Outer", lib(), u"", 0);
  kdzTypeD_S* child = NewCategory(u"Inner", lib(), u"", 0);
  // The parent is set after the category was made, so the record has to be stored again.
  child->fParentID = ObjId(parent);
  ASSERT_TRUE(StoreObj(child));
  // The note is defined first and its value is entered first, yet it comes last on the page. The
  // values are entered in the opposite order of the expected rows, so order of entry cannot
  // produce the right result by chance.
  kdzValD_S* note = NewAttrDef(lib(), u"_Note", child, 12, false);
  kdzValD_S* inner = NewAttrDef(lib(), u"inner", child, 1, false);
  kdzValD_S* outer = NewAttrDef(lib(), u"outer", parent, 1, false);
  kdzPOI_C* poi = MakePOI(u"P", child);
  NewVal(poi, lib(), note, u"first\nsecond");
  NewVal(poi, lib(), inner, u"I");
  NewVal(poi, lib(), outer, u"O");
  CPoiInfoStylize b(poi);
  std::u16string rows = RowsAfterType(Page(b));
  const std::u16string expected =
      u"<tr><td><SPAN class=BodyText><span class=GoldLabel>outer</span>&nbsp;&nbsp;"
      u"<span class=ContentsColor>O</span></span></td></tr>"
      u"<tr><td><SPAN class=BodyText><span class=GoldLabel>inner</span>&nbsp;&nbsp;"
      u"<span class=ContentsColor>I</span></span></td></tr>"
      u"<tr><td><SPAN class=BodyText>" +
      FormatW(u"<a href=\"addnote://%d\">", int(ObjId(poi))) + u"<img src=\"" + Res(u"note.png") +
      u"\"></a>&nbsp;&nbsp;<span class=ContentsColor>first<br />second</span></span></td></tr>";
  EXPECT_EQ(U8(rows), U8(expected));

  // A category chain that loops back on itself is walked once.
  parent->fParentID = ObjId(child);
  std::u16string again = RowsAfterType(Page(b));
  EXPECT_EQ(U8(again), U8(expected));
}

TEST_F(InfoPage, CategoryNameOfTwoLinesAndProjectIcon) {
  kdzTypeD_S* cat = NewCategory(u"Two\nLines", lib(), u"", 0);
  CPoiInfoStylize b(MakePOI(u"P", cat));
  // A name of several lines follows the rule for such values, with a break before the first line
  // as well.
  EXPECT_TRUE(Has(Page(b), u"<span class=TypeName><br />Two<br />Lines</span></span></td></tr>"));
}

// ---- tracks ----------------------------------------------------------------------------

TEST_F(InfoPage, TrackWithThreePlaceMarksShowsTwoArrows) {
  kdzTypeD_S* route = NewCategory(u"Route", lib(), u"", 0);
  kdzTypeD_S* sights = NewCategory(u"Sights", lib(), u"eye", 0);
  kdzLine_C* line = prj()->NewLine(nullptr, route, u"Walk");
  std::vector<kdzWayPoint_C*> pts;
  // Four points are made and the place marks hang on the last three, so the first point shows that
  // a point without one adds neither a name nor an arrow.
  for (int i = 0; i < 4; ++i)
    pts.push_back(kdzLine_C::InsertWayPoint(prj(), line, i, i, GeoPt_S(8 + i * 0.01, 46),
                                            prj()->globalMap, nullptr));
  const char16_t* names[] = {u"A", u"B<", u"C"};
  for (int i = 0; i < 3; ++i)
    kdzLine_C::InsertVPAtPoint(line, pts[i + 1], prj(), u"vp", nullptr,
                               MakePOI(names[i], sights, 8 + (i + 1) * 0.01, 46));
  CRouteInfoStylize b(line);
  std::u16string page = Page(b);
  const std::u16string icon = u"<img src=\"" + Res(u"Generic_Type.png") + u"\" alt=\"eye\">&nbsp;";
  const std::u16string arrow = u"<span class=ArrowText> \u00BB </span><br>";
  // Arrows stand between names, so three names have two of them and the table closes right after
  // the last name. The names follow the order of the points along the track.
  EXPECT_TRUE(Has(page, u"<tr><td>" + icon + u"<span class=PoiAssociation>A</span>" + arrow + icon +
                            u"<span class=PoiAssociation>B&lt;</span>" + arrow + icon +
                            u"<span class=PoiAssociation>C</span></td></tr></table>"))
      << U8(page);
  EXPECT_TRUE(Has(page, u"<span class=RouteHdr>Walk</span>"));
  EXPECT_TRUE(Has(page, u"Res/Route_Type.png\" alt=\"\">&nbsp;<span class=TypeName>Route<"));
}

TEST_F(InfoPage, DistanceRowInTheBuildersUnitOnlyOnGlobalOrCalibratedMaps) {
  kdzTypeD_S* route = NewCategory(u"Way", lib(), u"", 0);
  kdzMap_S* scan = NewMapObj(u"scan2", lib(), u"scan2.jpg");
  // Makes a track of two points that lie dLat degrees apart on one meridian, so the length follows
  // from the latitude alone. A null map puts the points on the global map.
  auto track = [&](kdzMap_S* map, double dLat) {
    kdzLine_C* line = prj()->NewLine(map, route, u"T");
    for (int i = 0; i < 2; ++i)
      kdzLine_C::InsertWayPoint(prj(), line, i, i, GeoPt_S(8, 46 + i * dLat),
                                map ? map : prj()->globalMap, nullptr);
    return line;
  };
  kdzLine_C* longer = track(nullptr, 0.1);  // about 11.12 km
  kdzLine_C* shorter = track(nullptr, 0.001);
  // One length is written in three units: 11.12 km is 11.1 km, 6.9 miles or 6.0 nautical miles. In
  // unit 0 a length below one kilometre changes to whole metres, here 111 m. A null text means
  // that no distance row is expected, as on the scan without calibration.
  struct Case {
    kdzLine_C* line;
    int unit;
    const char16_t* text;
  } cases[] = {
      {longer, 0, u"11.1 km"}, {longer, 1, u"6.9 mi"},         {longer, 2, u"6.0 NM"},
      {shorter, 0, u"111 m"},  {track(scan, 0.1), 0, nullptr},
  };
  for (const Case& c : cases) {
    CRouteInfoStylize b(c.line);
    b.m_nUnit = c.unit;
    std::u16string page = Page(b);
    if (!c.text) {
      EXPECT_FALSE(Has(page, u"Distance:")) << U8(page);
      // Without a distance the type row must come first in the table, with no empty row in front.
      EXPECT_TRUE(Has(page, u"cellpadding=0>\n<tr><td><SPAN class=BodyText><img"));
      continue;
    }
    EXPECT_TRUE(Has(page,
                    u"cellpadding=0>\n<tr><td><span class=GoldLabel>Distance:&nbsp;&nbsp;"
                    u"</span> <span class=ContentsColor>" +
                        std::u16string(c.text) + u"</span></td></tr><tr><td><SPAN"))
        << U8(page);
  }
}

// ---- hostile texts ---------------------------------------------------------------------

// The page as the information form writes it: UTF-16LE with a byte-order mark.
fs::path WriteInfoFile(const std::u16string& page) {
  // Each call gets a new temporary folder, so the fixed file name does not collide between pages.
  fs::path file = testenv::MakeTempDir("hostile") / "ObjInfoTempFile0.htm";
  CStdioFileEx f;
  EXPECT_TRUE(f.Attach(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
      CStdioFileEx::modeCreate | CStdioFileEx::modeWrite | CStdioFileEx::modeWriteUnicode));
  // The page goes through the Unicode mode of the file class, so what the parser reads also covers
  // the encoding and not just the markup.
  EXPECT_TRUE(f.WriteString(page.c_str()));
  EXPECT_TRUE(f.Close());
  return file;
}

std::string XPath(const fs::path& file, const std::string& expr) {
  std::string out;
  // The exit status is not looked at: if xmllint fails, its output does not match the expected
  // value and the test fails there. Its closing line break is cut off so that results can be
  // compared directly.
  testenv::Run({"xmllint", "--html", "--xpath", expr, file.string()}, &out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(InfoPage, HostileTextsCannotScriptOrLeaveAnAttribute) {
  if (!testenv::HaveProgram("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  // Holds a tag, both kinds of quotes, an ampersand and a letter outside ASCII. It serves as
  // category name, icon name, object name, label and note, so each place that writes text has to
  // escape it in its own way.
  const std::u16string evil = u"<script>alert(\"x\")</script> & \"q\" 'a' \u00E9";
  kdzTypeD_S* cat = NewCategory(evil.c_str(), lib(), evil.c_str(), 0);
  // Each value tries to leave the place that its type gives it: a tag in plain text, a quote that
  // would end a link's address and start an event attribute, and file names with quotes for
  // attachments and pictures.
  const struct {
    int type;
    const char16_t* value;
  } values[] = {
      {1, u"<script>alert(1)</script>"},
      {10, u"x\" onclick=\"alert(1)"},
      {10, u"http://h/?a=\"><script>alert(2)</script>"},
      {11, u"a\"b<script>.txt"},
      {11, u"a\"b.mp3"},
      {12, u"<img src=x onerror=alert(3)>\n\"two\""},
      {12, u"x\"><script>alert(4)</script>"},
      {9, u"\"><script>"},
      {15, u"\"><script>.png"},
  };
  kdzPOI_C* poi = MakePOI(evil.c_str(), cat);
  int n = 0;
  for (const auto& v : values) {
    // The number keeps the nine labels apart within the one category.
    std::u16string label = evil + FormatW(u"%d", n++);
    kdzValD_S* def = NewAttrDef(lib(), label.c_str(), cat, uint8_t(v.type), false);
    NewVal(poi, lib(), def, v.value);
  }
  kdzValD_S* note = NewAttrDef(lib(), u"_Note", cat, 12, false);
  NewVal(poi, lib(), note, evil.c_str());
  // One of the two attachment values gets a real file and the other has none, so a found and a
  // missing attachment are both covered.
  AddAttachFile(u"a\"b<script>.txt");

  // Unit 0 matters here because minutes and seconds bring quotes of their own into the page, while
  // unit 1 writes none.
  for (int unit : {0, 1}) {
    CPoiInfoStylize b(poi);
    b.m_nUnit = unit;
    fs::path file = WriteInfoFile(Page(b));

    // The parser undoes the escaping, so getting the original text back shows that nothing was
    // lost and nothing was escaped twice.
    EXPECT_EQ(XPath(file, "string(//span[@class='POIHdr'])"), U8(evil));
    // The parser would list a script element or an event attribute if a text had broken out.
    // Counting in the parsed page is stricter than searching the source, where the escaped words
    // still stand.
    EXPECT_EQ(XPath(file, "count(//script)"), "0");
    EXPECT_EQ(XPath(file, "count(//@onclick|//@onerror)"), "0");
    EXPECT_EQ(XPath(file, "count(//a[contains(@href,'\"')])"), "0");
    EXPECT_EQ(XPath(file, "count(//img[contains(@src,'\"')])"), "0");
    // 1 + 1 + 9 + 1 = 12. The picture that cannot be shown still has its empty row, and a text
    // that managed to close or open a row would change the count.
    EXPECT_EQ(XPath(file, "count(//tr)"), "12") << "position, type, nine values, the note";
    EXPECT_EQ(XPath(file, "string(//span[@class='TypeName'])"), U8(evil));
    if (unit == 0) {
      // The position row comes first in the table, so the first span of this class is the
      // latitude.
      EXPECT_EQ(XPath(file, "string((//span[@class='ContentsColor'])[1])"), "46\u00B030'0\"N");
    }
  }

  // A track of that name with the place mark pushed at its point.
  kdzLine_C* line = prj()->NewLine(nullptr, cat, evil.c_str());
  kdzWayPoint_C* wp =
      kdzLine_C::InsertWayPoint(prj(), line, 0, 0, GeoPt_S(8.25, 46.5), prj()->globalMap, nullptr);
  // The place mark is hung on the track's point so that its name goes through the association
  // list, which is written apart from the value rows.
  kdzLine_C::InsertVPAtPoint(line, wp, prj(), u"vp", nullptr, poi);
  kdzValD_S* label = NewAttrDef(lib(), evil.c_str(), cat, 10, false);
  // This value starts with a single quote, so the last check looks for both kinds of quotes in the
  // parsed addresses.
  NewVal(line, lib(), label, u"'><script>alert(5)</script>");
  CRouteInfoStylize b(line);
  fs::path file = WriteInfoFile(Page(b));
  EXPECT_EQ(XPath(file, "string(//span[@class='RouteHdr'])"), U8(evil));
  EXPECT_EQ(XPath(file, "string(//span[@class='PoiAssociation'])"), U8(evil));
  EXPECT_EQ(XPath(file, "count(//script)"), "0");
  EXPECT_EQ(XPath(file, "count(//a[contains(@href,'\"') or contains(@href,\"'\")])"), "0");
}

}  // namespace
