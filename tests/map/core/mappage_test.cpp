// The generated web map page: the whole text of an empty project's page, the
// edge cases of its options, order and region, its file form, numbers under
// a comma locale, and its script block evaluated by node against stubs.
#include "map/core/mappage.h"

#include <clocale>
#include <cstdlib>

#include "pagefixture.h"
#include "store/model/pagetext.h"
#include "utDM/strformat.h"

using namespace pagetest;
namespace fs = std::filesystem;

namespace {

const std::u16string kFolder = u"/opt/ombrix/";

// The page of the given place marks and tracks, composed as
// WriteGoogleMapPage does, but for a program folder of the test's choosing.
std::u16string ComposePage(GoogleMapPageParam_S& params, std::vector<kdzPOI_C*> pois = {},
                           std::vector<GoogleMapLineRec_S> lines = {},
                           const std::u16string& folder = kFolder) {
  // This writes into the caller's parameters, which is why they come in by plain reference.
  // EmptyIconsGetTheDefaultsAndKeepThemGivenIconsStay reads the filled icons back afterwards.
  FillDefaultIcons(params);
  // The writer is given the address of params, so params has to outlive it.
  GoogleMapPageWriter_C w(&params, folder);
  // The order of the calls is the order of the text. Markers and lines must also come before
  // WriteInitOption, because they build up the region that it prints as minLat to maxLon.
  w.WriteMarkers(pois.data(), int(pois.size()), u"");
  w.BeginLines();
  for (auto& rec : lines) w.WriteLineRecord(rec);
  w.EndLines();
  w.WriteInitOption();
  w.WriteTail();
  return w.Text().buffer;
}

// An overload instead of a default argument, since a plain reference cannot bind to a temporary
// parameter object.
std::u16string ComposePage() {
  GoogleMapPageParam_S params;
  return ComposePage(params);
}

// Writes the page of the lists to a file and returns its text (byte-order
// mark skipped, CR LF kept).
std::u16string WritePage(ptrList_T<kdzPOI_C>& pois, ptrList_T<kdzLine_C>& lines,
                         GoogleMapPageParam_S& params, std::string* bytes = nullptr) {
  fs::path file = testenv::MakeTempDir("mappage") / "GoogleMapTempFile0.htm";
  // An EXPECT and not an ASSERT: the fatal form returns without a value and so does not compile in
  // a function that returns a string.
  EXPECT_TRUE(WriteGoogleMapPage(pois, file.u16string(), lines, params, u""));
  std::string raw = testenv::ReadFile(file);
  // The untouched bytes, byte-order mark included, for the test that checks the encoding itself.
  if (bytes) *bytes = raw;
  return FromUtf16Le(raw);
}

std::u16string WritePage(ptrList_T<kdzPOI_C>& pois, ptrList_T<kdzLine_C>& lines) {
  GoogleMapPageParam_S params;
  return WritePage(pois, lines, params);
}

// Cuts out what stands between the first "from" and the next "to". A missing "from" gives a marker
// text, so the comparison that follows fails readably. With a missing "to" the count becomes huge
// and substr stops at the end of the text.
std::u16string Between(const std::u16string& text, const std::u16string& from,
                       const std::u16string& to) {
  size_t a = text.find(from);
  if (a == std::u16string::npos) return u"<missing>";
  a += from.size();
  return text.substr(a, text.find(to, a) - a);
}

// Backslashes are escaped twice here: four in this source are two in the page, and one once the
// browser has evaluated the literal, so the path reads web\js\imgctrl\images\. The ScriptBlock
// test checks that last form.
const char16_t* const kIconPos =
    u"{'relPath':'web\\\\js\\\\imgctrl\\\\images\\\\','fileName':'locate.png',"
    u"'width':32,'height':32,'anchorX':24,'anchorY':25}";
const char16_t* const kIconLine =
    u"{'relPath':'web\\\\js\\\\imgctrl\\\\images\\\\','fileName':'line_flag.png',"
    u"'width':32,'height':32,'anchorX':12,'anchorY':28}";
const char16_t* const kIconMinimap =
    u"{'relPath':'web\\\\js\\\\imgctrl\\\\images\\\\','fileName':'line_start.png',"
    u"'width':16,'height':16,'anchorX':8,'anchorY':8}";

// ---- the whole page ------------------------------------------------------------------

TEST(MapPage, EmptyProjectPageIsExactlyThePieces) {
  // Written out by hand so that a change to any byte of the page shows up. Line ends are bare line
  // feeds because this is the composed text; the carriage returns appear in the written file. An
  // empty track array still holds a blank line, while an empty marker array does not, and with no
  // objects the region is all zeros.
  std::u16string expected =
      u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"  "
      u"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
      u"<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:v=\"urn:schemas-microsoft-com:vml\">\n"
      u"<head>\n"
      u"<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>\n"
      u"<title></title>\n"
      u"<style type=\"text/css\">  \n"
      u"\t@import url(\"file:///opt/ombrix/web/hosts/search/uds/css/gsearch.css\"); \n"
      u" @import url(\"file:///opt/ombrix/web/hosts/search/uds/solutions/localsearch/"
      u"gmlocalsearch.css\"); \n"
      u"</style> \n"
      u"<link rel=\"stylesheet\" href=\"file:///opt/ombrix/web\\js\\imgctrl\\lytebox.css\" "
      u"type=\"text/css\" media=\"screen\" />\n"
      u"<link rel=\"stylesheet\" href=\"file:///opt/ombrix/web\\css\\qmgmapview.css\" "
      u"type=\"text/css\"/>\n"
      u"<script src=\"file:///opt/ombrix/web/hosts/maps/maps?file=api&amp;oe=ISO-8859-1&amp;"
      u"v=2.x\" type=\"text/javascript\"></script>\n"
      u"<script src=\"file:///opt/ombrix/web/hosts/search/uds/api?file=uds.js&amp;v=1.0\" "
      u"type=\"text/javascript\"></script>\n"
      u"<script src=\"file:///opt/ombrix/web/hosts/search/uds/solutions/localsearch/"
      u"gmlocalsearch.js\" type=\"text/javascript\"></script> \n"
      u"<script type=\"text/javascript\" "
      u"src=\"file:///opt/ombrix/web\\js\\gmap\\tlabel2.js\"></script>\n"
      u"<script type=\"text/javascript\" src=\"file:///opt/ombrix/web\\js\\imgctrl\\lytebox.js\">"
      u"</script>\n"
      u"<script type=\"text/javascript\" src=\"file:///opt/ombrix/web\\js\\gmap\\stbl\\EN.js\">"
      u"</script>\n"
      u"<script type=\"text/javascript\" src=\"file:///opt/ombrix/web\\js\\gmap\\qmgmapview.js\">"
      u"</script>\n"
      u"<script type=\"text/javascript\">\n"
      u"//<![CDATA[\n"
      u"    gvsProductPath = \"/opt/ombrix/\";\n"
      u"    gvnPoiType = 9;\n"
      u"    gvnLineType = 11;\n"
      u"    gvoaMarkers = [\n"
      u"    ];\n"
      u"    gvoaLines = [\n"
      u"\n"
      u"    ];\n"
      u"    gvoInitOption = { 'mapType':0,'mapBigControl':false,'mapOverview':true,"
      u"'callByReload':false,'zoomLevel':4,'startLat':0.000000,'startLon':0.000000,"
      u"'minLat':0.000000,'minLon':0.000000,'maxLat':0.000000,'maxLon':0.000000,"
      u"'tBar': {'funcReload':true,'funcSlideShow':true,'funcAddPOI':true},"
      u"'poiCmd': {'funcEdit':true,'funcSaveAsTarget':true},'sBar':true,"
      u"'iconPosOpt': " +
      std::u16string(kIconPos) + u",'iconLineOpt': " + kIconLine + u",'iconMinimapPoiOpt': " +
      kIconMinimap +
      u" };\n"
      u"    window.onload = mapMain;\n"
      u"    if (typeof(GMap2) != 'undefined') window.onunload = GUnload;\n"
      u"//]]>\n"
      u"</script>\n"
      u"</head>\n"
      u"  <body>\n"
      u"<script type=\"text/javascript\">\n"
      u"//<![CDATA[\n"
      u"initLayout();\n"
      u"//]]>\n"
      u"</script>\n"
      u"  </body>\n"
      u"</html>";
  // Compared as UTF-8 so that a failure prints readable text.
  EXPECT_EQ(U8(ComposePage()), U8(expected));
}

TEST(MapPage, WithoutProgramFolderOnlyTheOwnFilesAndProductPathAreMissing) {
  GoogleMapPageParam_S params;
  // With no folder the page loses its style sheets, its own scripts and the product path, yet
  // keeps the map and search scripts. Their addresses are checked from the last part on, so the
  // test does not fix what stands before it.
  std::u16string page = ComposePage(params, {}, {}, u"");
  EXPECT_FALSE(Has(page, u"gvsProductPath"));
  EXPECT_FALSE(Has(page, u"<link")) << U8(page);
  EXPECT_FALSE(Has(page, u"qmgmapview.js"));
  EXPECT_TRUE(Has(page, u"/maps?file=api&amp;oe=ISO-8859-1&amp;v=2.x\""));
  EXPECT_TRUE(Has(page, u"/uds/api?file=uds.js&amp;v=1.0\""));
  EXPECT_TRUE(Has(page, u"    gvnPoiType = 9;\n    gvnLineType = 11;\n    gvoaMarkers = [\n"));
  EXPECT_TRUE(Has(page, u"initLayout();"));
}

// A program folder is a path like any other: nothing in it may end an
// attribute or the script literal, and the browser must still find the files.
TEST(MapPage, ProgramFolderIsEscapedForAttributesAndTheScript) {
  GoogleMapPageParam_S params;
  // The folder holds the characters that matter in each place: a double quote ends an attribute,
  // "#" starts a fragment and would cut the path short, and either quote could end a script
  // literal. Attributes get percent codes (%22, %20, %23, %27), while the script string gets
  // backslashes before the quotes and keeps the space and "#" as they are.
  std::u16string page = ComposePage(params, {}, {}, u"/home/a\"b #1 'x'/");
  EXPECT_TRUE(Has(page, u"href=\"file:///home/a%22b%20%231%20%27x%27/web\\css\\qmgmapview.css\""))
      << U8(page);
  // The same encoding has to reach the host scripts, not just the page's own style sheet.
  EXPECT_TRUE(Has(page, u"src=\"file:///home/a%22b%20%231%20%27x%27/web/hosts/maps/maps?file"));
  EXPECT_TRUE(Has(page, u"    gvsProductPath = \"/home/a\\\"b #1 \\'x\\'/\";\n"));
}

// ---- options -------------------------------------------------------------------------

TEST(MapPage, FreshParametersWriteTheDefaults) {
  GoogleMapPageParam_S p;
  // Zero means off for both of these, and the page then leaves out their lines altogether instead
  // of writing false or 0.
  EXPECT_EQ(p.balloonOnFocus, 0);
  EXPECT_EQ(p.curPOIID, 0);
  std::u16string page = ComposePage(p);
  EXPECT_TRUE(Has(page, u"'mapBigControl':false,'mapOverview':true,"));
  EXPECT_FALSE(Has(page, u"gvbBullonOnfocus"));
  EXPECT_FALSE(Has(page, u"gvnCurPOIID"));
}

TEST(MapPage, OptionEdgeCases) {
  // One row: a change to fresh parameters, the texts the page must then hold and those it must
  // not. The second list catches a page that writes both alternatives.
  struct Case {
    const char* what;
    std::function<void(GoogleMapPageParam_S&)> set;
    std::vector<std::u16string> present;
    std::vector<std::u16string> absent;
  };
  // The rows pin down which values count as on. Host 2 alone is tried as special; 0 and 7 both
  // fall back to the normal host. Flags 5 (binary 101) and 2 (binary 010) have no bit in common
  // and give opposite settings for the two controls. A balloon or function value of 2 counts as
  // off, whereas sBar 3 counts as on. A current id is written when positive, so 0 and -3 leave no
  // line. Language 12 lies past index 11 and falls back to EN.
  const Case cases[] = {
      {"host 2 is the China host",
       [](auto& p) { p.mapHost = 2; },
       {u"<script src=\"file:///opt/ombrix/web/hosts/maps-china/maps?file=api"},
       {u"hosts/maps/"}},
      {"host 0 is the normal host",
       [](auto& p) { p.mapHost = 0; },
       {u"<script src=\"file:///opt/ombrix/web/hosts/maps/maps?file=api"},
       {u"maps-china"}},
      {"host 7 is the normal host",
       [](auto& p) { p.mapHost = 7; },
       {u"<script src=\"file:///opt/ombrix/web/hosts/maps/maps?file=api"},
       {u"maps-china"}},
      {"control flags 5",
       [](auto& p) { p.controlFlags = 5; },
       {u"'mapBigControl':false,'mapOverview':true,"},
       {}},
      {"control flags 2",
       [](auto& p) { p.controlFlags = 2; },
       {u"'mapBigControl':true,'mapOverview':false,"},
       {}},
      {"balloon 1",
       [](auto& p) { p.balloonOnFocus = 1; },
       {u"    ];\n    gvbBullonOnfocus = true;\n    gvoInitOption"},
       {}},
      {"balloon 2", [](auto& p) { p.balloonOnFocus = 2; }, {}, {u"gvbBullonOnfocus"}},
      {"current id 7", [](auto& p) { p.curPOIID = 7; }, {u"    gvnCurPOIID = 7;\n"}, {}},
      {"current id 0", [](auto& p) { p.curPOIID = 0; }, {}, {u"gvnCurPOIID"}},
      {"current id -3", [](auto& p) { p.curPOIID = -3; }, {}, {u"gvnCurPOIID"}},
      {"tBar 0",
       [](auto& p) { p.tBar = 0; },
       {u"'maxLon':0.000000,'tBar':null,'poiCmd': {"},
       {u"funcReload", u"funcSlideShow", u"funcAddPOI"}},
      {"funcReload 2",
       [](auto& p) { p.funcReload = 2; },
       {u"'tBar': {'funcReload':false,'funcSlideShow':true,'funcAddPOI':true},"},
       {}},
      {"poiCmd and sBar off",
       [](auto& p) { p.funcEdit = 0, p.funcSaveAsTarget = 2, p.sBar = 0; },
       {u"'poiCmd': {'funcEdit':false,'funcSaveAsTarget':false},'sBar':false,"},
       {}},
      {"sBar 3 is on", [](auto& p) { p.sBar = 3; }, {u"'sBar':true,"}, {}},
      {"view",
       [](auto& p) { p.mapType = 3, p.zoomLevel = 200, p.startLat = 45, p.startLon = -10.5; },
       {u"'mapType':3,", u"'zoomLevel':200,'startLat':45.000000,'startLon':-10.500000,"},
       {}},
      {"language 7", [](auto& p) { p.languageIndex = 7; }, {u"\\gmap\\stbl\\Japanese.js\""}, {}},
      {"language outside the table",
       [](auto& p) { p.languageIndex = 12; },
       {u"\\gmap\\stbl\\EN.js\""},
       {}},
  };
  for (const Case& c : cases) {
    // Fresh parameters for each row, so that no row sees the changes of the one before.
    GoogleMapPageParam_S p;
    c.set(p);
    std::u16string page = ComposePage(p);
    for (const auto& s : c.present) EXPECT_TRUE(Has(page, s)) << c.what << ": " << U8(s);
    for (const auto& s : c.absent) EXPECT_FALSE(Has(page, s)) << c.what << ": " << U8(s);
  }
}

TEST(MapPage, EmptyIconsGetTheDefaultsAndKeepThemGivenIconsStay) {
  GoogleMapPageParam_S p;
  // An icon that has a file name is not topped up from the defaults: width 20 stays, and the
  // height and anchors left unset come out as 0, not as the default 32, 12 and 28. The apostrophe
  // in the name checks the escaping inside a single-quoted literal.
  p.iconLineOpt.fileName = u"my'flag.png";
  p.iconLineOpt.width = 20;
  std::u16string page = ComposePage(p);
  EXPECT_TRUE(Has(page, u"'iconPosOpt': " + std::u16string(kIconPos) + u","));
  EXPECT_TRUE(Has(page, u"'iconMinimapPoiOpt': " + std::u16string(kIconMinimap) + u" };"));
  EXPECT_TRUE(Has(page,
                  u"'iconLineOpt': {'relPath':'web\\\\js\\\\imgctrl\\\\images\\\\',"
                  u"'fileName':'my\\'flag.png','width':20,'height':0,'anchorX':0,'anchorY':0},"))
      << U8(page);
  // ComposePage filled the caller's own object, so a second page from the same parameters would
  // start with these icons already set.
  EXPECT_EQ(p.iconPosOpt.fileName, u"locate.png") << "the defaults are stored";
  EXPECT_EQ(p.iconMinimapPoiOpt.anchorX, 8);

  std::u16string bare;
  // Called without a writer or a page, on an icon nobody filled: empty texts become null, not
  // empty quotes.
  GoogleMapPageWriter_C::WriteIconRecord(GoogleMapIconOpt_S(), bare);
  EXPECT_EQ(bare, u"{'relPath':null,'fileName':null,'width':0,'height':0,'anchorX':0,'anchorY':0}");
}

// ---- page languages and the state text -----------------------------------------------

TEST(MapPage, PageLanguageTable) {
  // Pairs of a language id and the index of its page language. The names checked below tie some of
  // them down: 2052 gives 1, SimplifiedChinese, and 1042 gives 11, Korean. Ids the table does not
  // know, here 0 and 9999, give 0 just as 1033 does.
  const std::pair<int, int> cases[] = {{2052, 1}, {1041, 7}, {1028, 2},  {1033, 0},  {0, 0},
                                       {9999, 0}, {1031, 5}, {3082, 10}, {1042, 11}, {1046, 8}};
  for (auto [id, index] : cases) EXPECT_EQ(GetPageLanguageIndex(id), index) << id;
  EXPECT_EQ(std::u16string(GetPageLanguageName(1)), u"SimplifiedChinese");
  EXPECT_EQ(std::u16string(GetPageLanguageName(11)), u"Korean");
  // An index below the table falls back to EN; the option cases cover one above it.
  EXPECT_EQ(std::u16string(GetPageLanguageName(-1)), u"EN");
}

TEST(MapPage, StateTextSplitsAtEachColon) {
  using Six = std::array<std::u16string, 6>;
  // Splitting is all or nothing. Five colons give six parts, and an empty part in the middle keeps
  // its place, as in "1::3:4:5:true". With four or six colons every part comes back empty, so
  // "1::3:4:5:6:" is refused for its closing colon. For ":::::" the six empty parts and a refusal
  // look the same.
  const std::pair<std::u16string, Six> cases[] = {
      {u"1::3:4:5:true", {u"1", u"", u"3", u"4", u"5", u"true"}},
      {u"0:12:45.5:10.25:7:false", {u"0", u"12", u"45.5", u"10.25", u"7", u"false"}},
      {u":::::", {}},
      {u"", {}},
      {u"1:2:3:4:5", {}},
      {u"1:2:3:4:5:6:7", {}},
      {u"1::3:4:5:6:", {}},
  };
  for (const auto& [text, six] : cases) EXPECT_EQ(SplitGoogleMapState(text), six) << U8(text);
}

// ---- the project's objects -----------------------------------------------------------

using MapPageProject = PageProject;

TEST_F(MapPageProject, EmptyProjectArraysAndRegion) {
  ptrList_T<kdzPOI_C> pois;
  ptrList_T<kdzLine_C> lines;
  std::u16string page = WritePage(pois, lines);
  // In the file the line feeds have become CR LF, including the blank line inside the empty track
  // array.
  EXPECT_TRUE(Has(page, u"    gvoaMarkers = [\r\n    ];\r\n    gvoaLines = [\r\n\r\n    ];\r\n"));
  EXPECT_TRUE(
      Has(page, u"'minLat':0.000000,'minLon':0.000000,'maxLat':0.000000,'maxLon':0.000000,"));
}

TEST_F(MapPageProject, PlaceMarksAtZeroZeroAreLeftOutOthersSetTheRegion) {
  kdzPOI_C* origin = MakePOI(u"Origin", 0, 0);
  // Arguments are name, longitude, latitude. This mark has one coordinate at zero and must stay: a
  // mark is dropped when both are zero.
  kdzPOI_C* five = MakePOI(u"Five", 5, 0);
  std::vector<kdzPOI_C*> both = {origin, five};
  GoogleMapPageParam_S p;
  FillDefaultIcons(p);
  // The writer is driven directly because its marker count and region cannot be asked of
  // WriteGoogleMapPage.
  GoogleMapPageWriter_C w(&p, kFolder);
  w.WriteMarkers(both.data(), 2, u"");
  EXPECT_EQ(w.MarkerCount(), 1);
  std::u16string text = w.Text().buffer;
  EXPECT_FALSE(Has(text, u"'name':'Origin'"));
  // Five comes first in the array with no comma before it, although a dropped mark preceded it in
  // the input.
  EXPECT_TRUE(Has(text, FormatW(u"    gvoaMarkers = [\n{'id':%d,'lat':0.000000,'lon':5.000000,",
                                int(ObjId(five)))));
  EXPECT_TRUE(Has(text, u"'vedios':[]}    ];\n")) << "the close follows the last entry";
  // x is longitude and y latitude. Had Origin been counted, the smallest x would be 0.
  EXPECT_EQ(w.Region().min.x, 5);
  EXPECT_EQ(w.Region().max.x, 5);
  EXPECT_EQ(w.Region().min.y, 0);

  // One place mark alone: the region is that position.
  kdzPOI_C* hut = MakePOI(u"Hut", 8.25, 46.5);
  ptrList_T<kdzPOI_C> one;
  one.AddTail(hut);
  ptrList_T<kdzLine_C> none;
  // The first object must set both corners of the region; widening from a zero start would leave
  // minLat and minLon at 0.
  std::u16string page = WritePage(one, none);
  EXPECT_TRUE(
      Has(page, u"'minLat':46.500000,'minLon':8.250000,'maxLat':46.500000,'maxLon':8.250000,"))
      << U8(page);
}

TEST_F(MapPageProject, PlaceMarksInTimeOrderUntimedLastSeparatedByCommaAndLineEnd) {
  kdzPOI_C* late = MakePOI(u"Late", 8, 46);
  kdzPOI_C* none = MakePOI(u"None", 9, 46);
  kdzPOI_C* early = MakePOI(u"Early", 10, 47);
  SetPOITime(late, 0x01C8805E, 0x80000000u);  // low half above 2^31: unsigned order
  // Both times share the same high half, so the low halves decide. Read as signed, 0x80000000
  // would be negative and Late would wrongly come before Early.
  SetPOITime(early, 0x01C8805E, 0x00000010u);
  ptrList_T<kdzPOI_C> pois;
  // Added in the reverse of the expected order, so a page that merely kept the list order would
  // fail.
  for (auto* p : {none, late, early}) pois.AddTail(p);
  ptrList_T<kdzLine_C> lines;
  std::u16string page = WritePage(pois, lines);
  size_t e = page.find(u"'name':'Early'"), l = page.find(u"'name':'Late'"),
         n = page.find(u"'name':'None'");
  // Checking this one position is enough. A missing Early or Late gives npos, the largest value,
  // and then one of the two comparisons below fails.
  ASSERT_NE(n, std::u16string::npos);
  EXPECT_LT(e, l);
  EXPECT_LT(l, n);
  EXPECT_TRUE(Has(page, u"]},\r\n{'id':"));
  EXPECT_TRUE(
      Has(page, u"'minLat':46.000000,'minLon':8.000000,'maxLat':47.000000,'maxLon':10.000000,"));
}

TEST_F(MapPageProject, TracksInStartOrderOnlyWithAFirstPoint) {
  kdzLine_C* b = MakeTrack(u"B", 3, [](int i) { return GeoPt_S(8 + i * 0.01, 46 + i * 0.01); });
  kdzLine_C* a = MakeTrack(u"A", 3, [](int i) { return GeoPt_S(9 + i * 0.01, 45 + i * 0.02); });
  kdzLine_C* untimed = MakeTrack(u"U", 2, [](int i) { return GeoPt_S(7 + i * 0.5, 44 + i); });
  // A track without points, which has no start position and must leave neither a record nor a
  // stray comma.
  kdzLine_C* empty = prj->NewLine(nullptr, route, u"Empty");
  // Again equal high halves, with a low half above 2^31 on the later track: signed order would put
  // B before A.
  b->SetTimes(0x01C8805E, 0x90000000u);
  a->SetTimes(0x01C8805E, 0x10000000u);
  ptrList_T<kdzLine_C> lines;
  for (auto* l : {untimed, empty, b, a}) lines.AddTail(l);
  ptrList_T<kdzPOI_C> pois;
  std::u16string page = WritePage(pois, lines);
  // Strips the array's frame so that what is left can be compared whole with the records joined by
  // hand.
  std::u16string arr = Between(page, u"    gvoaLines = [\r\n", u"\r\n    ];");
  std::u16string ra, rb, ru;
  a->WriteJsRecord(ra);
  b->WriteJsRecord(rb);
  untimed->WriteJsRecord(ru);
  // Tracks are joined by a bare comma, unlike place marks, which have a line end after it. The
  // untimed track goes last.
  EXPECT_EQ(U8(arr), U8(ra + u"," + rb + u"," + ru)) << "the empty track is left out";
  // The edges come from different tracks: both minima from U (44, 7), the largest latitude from B
  // (46 + 2 * 0.01) and the largest longitude from A (9 + 2 * 0.01). A track left out of the
  // region would therefore show.
  EXPECT_TRUE(Has(page,
                  u"'minLat':44.000000,'minLon':7.000000,'maxLat':46.020000,"
                  u"'maxLon':9.020000,"))
      << U8(page);
}

TEST_F(MapPageProject, TrackWithoutHeightIsWrittenButDoesNotWidenTheRegion) {
  // Longitude runs from 8 to 9 while latitude stays at 46, so the track's bounds have a width but
  // no height.
  kdzLine_C* flat = MakeTrack(u"Flat", 3, [](int i) { return GeoPt_S(8 + i * 0.5, 46); });
  ptrList_T<kdzLine_C> lines;
  lines.AddTail(flat);
  ptrList_T<kdzPOI_C> pois;
  std::u16string page = WritePage(pois, lines);
  EXPECT_TRUE(
      Has(page, FormatW(u"    gvoaLines = [\r\n{'id':%d,'name':\"Flat\",", int(ObjId(flat)))));
  // With no other object to set it, the region keeps its zeros.
  EXPECT_TRUE(
      Has(page, u"'minLat':0.000000,'minLon':0.000000,'maxLat':0.000000,'maxLon':0.000000,"));
}

TEST_F(MapPageProject, QuoteAndBackslashInTrackNameAreEscaped) {
  kdzLine_C* t = MakeTrack(u"say \"hi\" C:\\x", 2, [](int i) { return GeoPt_S(8 + i, 46 + i); });
  ptrList_T<kdzLine_C> lines;
  lines.AddTail(t);
  ptrList_T<kdzPOI_C> pois;
  std::u16string page = WritePage(pois, lines);
  // Track names stand in double quotes, so the double quote and the backslash are what need
  // escaping here.
  EXPECT_TRUE(Has(page, u"'name':\"say \\\"hi\\\" C:\\\\x\",")) << U8(page);
}

TEST_F(MapPageProject, FileIsUtf16WithByteOrderMarkAndCrLf) {
  MakeTrack(u"T", 2, [](int i) { return GeoPt_S(8 + i, 46 + i); });
  ptrList_T<kdzLine_C> lines;
  prj->GetLines(lines);
  ptrList_T<kdzPOI_C> pois;
  pois.AddTail(MakePOI(u"P", 8, 46));
  GoogleMapPageParam_S p;
  std::string bytes;
  std::u16string page = WritePage(pois, lines, p, &bytes);
  // Fatal, because the next lines index into the bytes.
  ASSERT_GE(bytes.size(), 4u);
  // FF FE marks little-endian UTF-16. The cast is needed since a plain char may be signed, and
  // 0xFF would then compare as -1.
  EXPECT_EQ(uint8_t(bytes[0]), 0xFF);
  EXPECT_EQ(uint8_t(bytes[1]), 0xFE);
  size_t lf = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i] != u'\n') continue;
    ++lf;
    ASSERT_TRUE(i > 0 && page[i - 1] == u'\r') << "bare line feed at " << i;
  }
  // Keeps the loop above from passing on a page that has no line feeds at all.
  EXPECT_GT(lf, 30u);
  // Nine characters: CR, LF and the seven of the closing tag. No line end follows it.
  EXPECT_EQ(page.substr(page.size() - 9), u"\r\n</html>");

  // The folder "gone" is not created here, so the page cannot be written and the function has to
  // report that by returning false.
  fs::path missing = testenv::MakeTempDir("nofolder") / "gone" / "page.htm";
  EXPECT_FALSE(WriteGoogleMapPage(pois, missing.u16string(), lines, p, u""));
}

// Numbers stay "." decimals whatever the C library's locale says.
TEST_F(MapPageProject, NumbersUnchangedUnderACommaLocale) {
  auto dir = testenv::MakeTempDir("locale");
  if (!testenv::HaveProgram("localedef") || testenv::Run({"localedef", "-i", "de_DE", "-f", "UTF-8",
                                                          (dir / "de_DE.UTF-8").string()}) != 0)
    GTEST_SKIP() << "cannot build a de_DE locale here";
  const char* old = std::getenv("LOCPATH");
  // Copied before setenv, which may invalidate the text getenv points to. Later the old pointer
  // serves just to tell "was unset" from "was set".
  std::string oldLocPath = old ? old : "";
  // The C library looks for compiled locales in this folder, which lets the test use one it built
  // itself without installing it.
  setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char probe[16];
  // Proves that the comma locale is really in force; without this the checks on the page could
  // pass while testing nothing.
  snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");

  kdzLine_C* t = MakeTrack(u"T", 2, [](int i) { return GeoPt_S(8.5 + i, 46.25 + i); });
  ptrList_T<kdzLine_C> lines;
  lines.AddTail(t);
  ptrList_T<kdzPOI_C> pois;
  pois.AddTail(MakePOI(u"P", 7.125, 45.5));
  GoogleMapPageParam_S p;
  p.startLat = 45.75;
  // The page is both composed and written while the comma locale is active.
  std::u16string page = WritePage(pois, lines, p);

  // Put back before the checks, so that a failing one does not leave later tests in the German
  // locale.
  setlocale(LC_ALL, "C");
  if (old)
    setenv("LOCPATH", oldLocPath.c_str(), 1);
  else
    unsetenv("LOCPATH");

  EXPECT_TRUE(Has(page, u"'lat':45.500000,'lon':7.125000,"));
  EXPECT_TRUE(Has(page, u"'startLat':45.750000,"));
  // The minima come from the place mark and the maxima from the track's second point (46.25 + 1,
  // 8.5 + 1), so numbers from both kinds of object pass through the region.
  EXPECT_TRUE(Has(page,
                  u"'minLat':45.500000,'minLon':7.125000,'maxLat':47.250000,"
                  u"'maxLon':9.500000,"))
      << U8(page);
  // These are the track's own start fields; the page's option startLat is 45.75.
  EXPECT_TRUE(Has(page, u"'startLat':46.250000,'startLon':8.500000,'marker':null"));
}

// ---- the script block in node ------------------------------------------------------------

// A JSON string literal as JSON.stringify writes it for these texts.
std::string Json(const std::u16string& s) {
  std::string out = "\"";
  // Going byte by byte is fine in UTF-8, as no byte of a multi-byte character equals a quote or a
  // backslash. U+2028 passes through unescaped, as JSON.stringify leaves it.
  for (char c : U8(s)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The page's first CDATA script block is cut where an HTML parser would end
// it (the first "</script", any case) and run in node with stubs for what
// the page's own scripts would define; node prints what the block set.
TEST_F(MapPageProject, ScriptBlockEvaluatesToTheProjectsRecords) {
  if (!testenv::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  // Each name could break the page if written raw: the apostrophe ends a mark's literal, the
  // backslash swallows the next character, U+2028 is a line end inside strings for older script
  // engines, and "</script" in either case ends the block for the HTML parser.
  const std::u16string names[] = {
      u"it's",          u"back\\slash", u"</script><script>alert(1)</script>",
      u"line\u2028sep", u"</SCRIPT",    u"<!-- x"};
  std::vector<kdzPOI_C*> marks;
  std::vector<kdzLine_C*> tracks;
  ptrList_T<kdzPOI_C> pois;
  ptrList_T<kdzLine_C> lines;
  int k = 0;
  for (const auto& n : names) {
    marks.push_back(MakePOI(n.c_str(), 8 + k * 0.25, 46 + k * 0.5));
    // k is captured by value. Track k runs from (7 + k, 45) to (8 + k, 46), longitude first, so
    // its start differs from that of every other track.
    tracks.push_back(MakeTrack(n.c_str(), 2, [k](int i) { return GeoPt_S(7 + k + i, 45 + i); }));
    pois.AddTail(marks.back());
    lines.AddTail(tracks.back());
    ++k;
  }
  GoogleMapPageParam_S p;
  // Both optional lines are switched on so that node can report their values as well.
  p.curPOIID = int(ObjId(marks[1]));
  p.balloonOnFocus = 1;
  fs::path dir = testenv::MakeTempDir("node");
  fs::path file = dir / "GoogleMapTempFile0.htm";
  ASSERT_TRUE(WriteGoogleMapPage(pois, file.u16string(), lines, p, u""));

  // With "-e" there is no script file, so process.argv[1] is already the page and the record files
  // start at 2. GMap2 is left undefined, so the page's check skips onunload. The records are
  // wrapped in parentheses because a leading brace would otherwise be parsed as a block. If a name
  // did end the block early, the cut text would fail to parse and node would exit with an error.
  const std::string script =
      "const fs=require('fs'),vm=require('vm');"
      "let t=fs.readFileSync(process.argv[1],'utf16le').replace(/^\\uFEFF/,'');"
      "const open='<script type=\"text/javascript\">\\r\\n//<![CDATA[';"
      "let a=t.indexOf(open);a+=open.length;"
      "const end=t.slice(a).search(/<\\/script/i);"
      "const block=t.slice(a,a+end);"
      "const ctx={window:{},mapMain:function(){},GUnload:function(){}};"
      "vm.runInNewContext(block,ctx);"
      "const rec=f=>vm.runInNewContext('('+fs.readFileSync(f,'utf8')+')',{});"
      "const recs=process.argv.slice(2).map(rec);"
      "const same=JSON.stringify(recs)===JSON.stringify(ctx.gvoaMarkers.concat(ctx.gvoaLines));"
      "const out={same:same,markers:ctx.gvoaMarkers.map(m=>[m.id,m.name,m.lat,m.lon]),"
      "lines:ctx.gvoaLines.map(l=>[l.id,l.name,l.startLat,l.startLon]),"
      "cur:ctx.gvnCurPOIID,balloon:ctx.gvbBullonOnfocus,poi:ctx.gvnPoiType,line:ctx.gvnLineType,"
      "opt:ctx.gvoInitOption,onload:ctx.window.onload===ctx.mapMain};"
      "process.stdout.write(JSON.stringify(out));";
  // The store's own records of the same objects, each evaluated alone.
  std::vector<std::string> argv = {"node", "-e", script, file.string()};
  std::u16string record;
  // Marks first, then tracks, to match the order in which the script joins gvoaMarkers and
  // gvoaLines for its comparison.
  for (int i = 0; i < k * 2; ++i) {
    if (i < k)
      marks[i]->WriteJsRecord(record, u"");
    else
      tracks[i - k]->WriteJsRecord(record);
    fs::path f = dir / ("record" + std::to_string(i) + ".js");
    // Stored as UTF-8, the encoding in which the script reads the record files back.
    testenv::WriteFile(f, U8(record));
    argv.push_back(f.string());
  }
  std::string got;
  ASSERT_EQ(testenv::Run(argv, &got), 0) << got;

  std::string markers, tracksJson;
  for (int i = 0; i < k; ++i) {
    if (i) markers += ",", tracksJson += ",";
    // %g drops trailing zeros, as JSON.stringify does: mark 1 gives 46.5,8.25 and mark 0 gives
    // 46,8. None of the objects was given a time, so they are expected in list order.
    markers += "[" + std::to_string(ObjId(marks[i])) + "," + Json(names[i]) + "," +
               U8(FormatW(u"%g,%g", 46 + i * 0.5, 8 + i * 0.25)) + "]";
    tracksJson += "[" + std::to_string(ObjId(tracks[i])) + "," + Json(names[i]) + ",45," +
                  std::to_string(7 + i) + "]";
  }
  const std::string icons =
      "\"iconPosOpt\":{\"relPath\":\"web\\\\js\\\\imgctrl\\\\images\\\\\",\"fileName\":\"locate."
      "png\","
      "\"width\":32,\"height\":32,\"anchorX\":24,\"anchorY\":25},"
      "\"iconLineOpt\":{\"relPath\":\"web\\\\js\\\\imgctrl\\\\images\\\\\",\"fileName\":"
      "\"line_flag.png\",\"width\":32,\"height\":32,\"anchorX\":12,\"anchorY\":28},"
      "\"iconMinimapPoiOpt\":{\"relPath\":\"web\\\\js\\\\imgctrl\\\\images\\\\\",\"fileName\":"
      "\"line_start.png\",\"width\":16,\"height\":16,\"anchorX\":8,\"anchorY\":8}";
  // JSON.stringify keeps the order in which keys were written, so this also fixes the order of the
  // options. The region mixes both kinds: 45 and 7 are the start of track 0, 48.5 is the latitude
  // of mark 5 (46 + 5 * 0.5), and 13 is the end of track 5 (7 + 5 + 1).
  const std::string expected =
      "{\"same\":true,\"markers\":[" + markers + "],\"lines\":[" + tracksJson +
      "],\"cur\":" + std::to_string(ObjId(marks[1])) +
      ",\"balloon\":true,\"poi\":9,\"line\":11,\"opt\":{\"mapType\":0,\"mapBigControl\":false,"
      "\"mapOverview\":true,\"callByReload\":false,\"zoomLevel\":4,\"startLat\":0,\"startLon\":0,"
      "\"minLat\":45,\"minLon\":7,\"maxLat\":48.5,\"maxLon\":13,"
      "\"tBar\":{\"funcReload\":true,\"funcSlideShow\":true,\"funcAddPOI\":true},"
      "\"poiCmd\":{\"funcEdit\":true,\"funcSaveAsTarget\":true},\"sBar\":true," +
      icons + "},\"onload\":true}";
  EXPECT_EQ(got, expected);
}

}  // namespace
