// The browser, the script bridge and the web map page's own scripts, run
// offscreen on the page writer's output and the installed web files of the
// build tree, with the network blocked.
#include "map/webbrowser.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QUrl>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "browserfixture.h"
#include "common/testenv.h"
#include "core/pagefixture.h"
#include "map/core/mappage.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/strformat.h"
#include "utDM/utf.h"

using namespace browserfixture;
namespace fs = std::filesystem;

namespace {

QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}

std::u16string U(const QString& s) {
  return s.toStdU16String();
}

// ---- the bridge's own texts --------------------------------------------------

TEST(WebBridgeText, CallScriptQuotesEveryArgumentAsJsonText) {
  const QString s = CWebPage::BuildCallScript(u"f", {u"a\"b", u"</script>\n", u"x\\y", u"\u2028"});
  EXPECT_TRUE(s.contains(QStringLiteral("typeof f!=='function'")));
  EXPECT_TRUE(s.contains(QStringLiteral("f(\"a\\\"b\",\"</script>\\n\",\"x\\\\y\",\"\\u2028\")")))
      << s.toStdString();
}

TEST(WebBridgeText, AddressTokensDecodeBackToTheirText) {
  struct Case {
    std::u16string token, text;
  } cases[] = {
      {u"My%20Place", u"My Place"},     {u"a%3Ab", u"a:b"},   {u"100%25", u"100%"},
      {u"Z%C3%BCrich", u"Z\u00fcrich"}, {u"plain", u"plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAddressToken(c.token), c.text);
}

// ---- the fixture project and its page ----------------------------------------

class WebMapPage : public ::testing::Test {
 protected:
  static inline CWebBrowser2* browser = nullptr;
  static inline std::vector<std::u16string> addresses;
  static inline bool cancelCommands = true;
  static inline kdzLine_C* lineA = nullptr;
  static inline kdzLine_C* lineB = nullptr;
  static inline kdzPOI_C* poiHut = nullptr;
  static inline kdzPOI_C* poiLake = nullptr;
  static inline kdzPOI_C* poiOdd = nullptr;
  static inline kdzTypeD_S* route = nullptr;
  static inline fs::path pagePath;
  static inline std::optional<QByteArray> oldTileUrl;

  static prjObjLib_S* Prj() { return prjMgr_C::g_GetPrjMgr().GetPrjObjLib(); }

  static kdzLine_C* MakeTrack(const char16_t* name, int n, double lon0, double lat0) {
    kdzLine_C* line = Prj()->NewLine(nullptr, route, name);
    for (int i = 0; i < n; ++i)
      kdzLine_C::InsertWayPoint(Prj(), line, i, i,
                                GeoPt_S(lon0 + 0.004 * i, lat0 + 0.02 * std::sin(i * 0.3), 500),
                                Prj()->globalMap, nullptr);
    line->CalcLevels();
    return line;
  }
  static kdzPOI_C* MakePOI(const char16_t* name, double lon, double lat) {
    return static_cast<kdzPOI_C*>(
        NewPOI(name, Prj()->lib, 0, 0, GeoPt_S(lon, lat, 0), nullptr, nullptr, 0));
  }

  static void SetUpTestSuite() {
    EnsureBrowserApp();
    // Tiles fail at once and the same way on every machine: nothing listens
    // at this address, and no tile server outside is asked.
    if (qEnvironmentVariableIsSet("OMBRIX_TILE_URL")) oldTileUrl = qgetenv("OMBRIX_TILE_URL");
    qputenv("OMBRIX_TILE_URL", "http://127.0.0.1:9/{z}/{x}/{y}.png");
    fs::path root = testenv::MakeTempDir("webmap");
    prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
    mgr.InitAppFolders(SeededProgramFolder());
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "ws"), 0);
    std::u16string name = u"Web";
    int err = 0;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr) << err;
    route = NewCategory(u"Route", Prj()->lib, u"DefaultRouteIcon", 0);
    lineA = MakeTrack(u"Ridge \"walk\"", 40, 8.20, 46.50);
    lineB = MakeTrack(u"Valley", 25, 8.30, 46.60);
    poiHut = MakePOI(u"Hut <b>bold</b>", 8.25, 46.52);
    poiLake = MakePOI(u"Lake: north", 8.35, 46.62);
    poiOdd = MakePOI(u"100% \u00e9t\u00e9", 8.28, 46.55);

    ptrList_T<kdzPOI_C> pois;
    for (auto* p : {poiHut, poiLake, poiOdd}) pois.AddTail(p);
    ptrList_T<kdzLine_C> lines;
    for (auto* l : {lineA, lineB}) lines.AddTail(l);
    GoogleMapPageParam_S params;
    params.zoomLevel = 11;
    pagePath = mgr.GetActivePrjFolder() / "GoogleMapTempFile0.htm";
    ASSERT_TRUE(WriteGoogleMapPage(pois, pagePath.u16string(), lines, params, u""));

    browser = new CWebBrowser2;
    browser->resize(800, 600);
    browser->show();
    browser->SetBeforeNavigate([](const std::u16string& a, bool& cancel) {
      addresses.push_back(a);
      if (cancelCommands && a.rfind(u"cmd:", 0) == 0) cancel = true;
    });
  }
  // Each test starts on a freshly loaded page with nothing recorded: the tests
  // add and edit markers and lines, open pop-ups and move the map, and none
  // may see what another left behind, whatever order they run in.
  void SetUp() override {
    ASSERT_NE(browser, nullptr);
    cancelCommands = true;
    // The page still shown goes quiet first: a command it sends while the
    // next load starts turns that load away.
    Run("if (window.qm) { qm.loaded = false; qm.queue = []; } 1");
    WaitFor([] { return false; }, 100);
    addresses.clear();
    ASSERT_TRUE(Load(*browser, pagePath.u16string()));
    ASSERT_TRUE(WaitFor([] { return Js(browser->page(), "!!(window.qm && qm.map)").toBool(); }));
  }
  static void TearDownTestSuite() {
    delete browser;
    browser = nullptr;
    if (oldTileUrl)
      qputenv("OMBRIX_TILE_URL", *oldTileUrl);
    else
      qunsetenv("OMBRIX_TILE_URL");
    prjMgr_C::g_GetPrjMgr().CloseActivePrj();
  }

  QVariant Run(const QString& script) { return Js(browser->page(), script); }

  // Waits for an address the page sent.
  bool Sent(const std::u16string& address) {
    return WaitFor(
        [&] {
          for (const auto& a : addresses)
            if (a == address) return true;
          return false;
        },
        5000);
  }
  static int Id(const void* obj) { return int(ObjId(static_cast<const kdzObj_S*>(obj))); }
};

TEST_F(WebMapPage, DrawsOnePolylinePerTrackAndOneMarkerPerPlaceMark) {
  EXPECT_EQ(Run("typeof L.map").toString(), QStringLiteral("function"));  // Leaflet loaded
  const QVariantList counts =
      Run("(function(){var p=0,m=0;qm.map.eachLayer(function(l){"
          "if(l instanceof L.Polyline)p++;"
          "else if(l instanceof L.Marker&&l.options.qmKind==='poi')m++;});return [p,m];})()")
          .toList();
  ASSERT_EQ(counts.size(), 2);
  EXPECT_EQ(counts[0].toInt(), 2);
  EXPECT_EQ(counts[1].toInt(), 3);
  // Names reach the page as text: the markup in a name is not markup.
  EXPECT_EQ(Run(QStringLiteral("qm.markers[%1].rec.name").arg(Id(poiHut))).toString(),
            QStringLiteral("Hut <b>bold</b>"));
  EXPECT_EQ(Run(QStringLiteral("qm.lines[%1].rec.name").arg(Id(lineA))).toString(),
            QStringLiteral("Ridge \"walk\""));
  // The page announced itself once laid out.
  EXPECT_TRUE(Sent(u"cmd:onInitLayout"));
}

TEST_F(WebMapPage, TilesThatFailLeaveThePlainBackground) {
  if (!Run("navigator.onLine").toBool()) GTEST_SKIP() << "the page sees no network";
  // Every tile fails here (nothing listens at the tile address); each failed
  // tile is hidden.
  EXPECT_TRUE(WaitFor([&] {
    return Run("var t=document.querySelectorAll('.leaflet-tile'); t.length>0 && "
               "Array.prototype.every.call(t, function(e){return "
               "e.style.visibility==='hidden';})")
        .toBool();
  }));
  // No tile of the service is shown, so none is credited.
  EXPECT_TRUE(Run("document.querySelector('.leaflet-control-attribution').textContent"
                  ".indexOf('OpenStreetMap') < 0")
                  .toBool());
}

TEST_F(WebMapPage, LanguageTableAndChinaHostReachThePage) {
  ptrList_T<kdzPOI_C> pois;
  pois.AddTail(poiOdd);
  ptrList_T<kdzLine_C> lines;
  GoogleMapPageParam_S params;
  params.languageIndex = 5;  // German
  params.mapHost = 2;
  const fs::path path = prjMgr_C::g_GetPrjMgr().GetActivePrjFolder() / "GoogleMapTempFile1.htm";
  ASSERT_TRUE(WriteGoogleMapPage(pois, path.u16string(), lines, params, u""));
  CWebBrowser2 b;
  b.resize(400, 300);
  b.SetBeforeNavigate([](const std::u16string& a, bool& cancel) {
    if (a.rfind(u"cmd:", 0) == 0) cancel = true;
  });
  ASSERT_TRUE(Load(b, path.u16string()));
  ASSERT_TRUE(WaitFor([&] { return Js(b.page(), "!!(window.qm && qm.map)").toBool(); }));
  // The texts arrive whole although the page itself is UTF-16.
  EXPECT_EQ(Js(b.page(), "document.querySelector('.qmAddPOI').textContent").toString(),
            QStringLiteral("Ortsmarke hinzuf\u00fcgen"));
  EXPECT_EQ(Js(b.page(), "qm.markers[" + QString::number(Id(poiOdd)) + "].rec.name").toString(),
            QStringLiteral("100% \u00e9t\u00e9"));
}

TEST_F(WebMapPage, MarkerClickSendsSelectCommandWhichIsCancelled) {
  const QUrl before = browser->url();
  addresses.clear();
  Run(QStringLiteral("qm.markers[%1].marker.fire('click'); 1").arg(Id(poiLake)));
  EXPECT_TRUE(Sent(FormatW(u"cmd:onSelectPOI:9:%d", Id(poiLake))));
  Run(QStringLiteral("qm.lines[%1].poly.fire('click'); 1").arg(Id(lineB)));
  EXPECT_TRUE(Sent(FormatW(u"cmd:onSelectPOI:11:%d", Id(lineB))));
  // Cancelled: the page is still there, with its map.
  EXPECT_EQ(browser->url(), before);
  EXPECT_TRUE(Run("!!(window.qm && qm.map)").toBool());
}

TEST_F(WebMapPage, AddressesKeepFreeTextWholeAndNoTokenEmpty) {
  addresses.clear();
  Run("qmSetAddMode('poi'); qm.map.fire('click', {latlng: L.latLng(46.5, 8.25)}); 1");
  EXPECT_TRUE(Sent(u"cmd:UserAddPOI:46.50000000:8.25000000:My%20PlaceMark:0"));
  Run("qmCommand('mapMouseMove', ['a:b', '', '100%']); 1");
  EXPECT_TRUE(Sent(u"cmd:mapMouseMove:a%3Ab:%20:100%25"));
}

TEST_F(WebMapPage, BrowserTurnsEveryCommandAwayEvenWhenTheOwnerLetsItPass) {
  cancelCommands = false;
  const QUrl before = browser->url();
  addresses.clear();
  Run("qmCommand('ReloadGoogleMapPage', []); 1");
  EXPECT_TRUE(Sent(u"cmd:ReloadGoogleMapPage"));
  cancelCommands = true;
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(browser->url(), before);
}

// Every function the program calls, on the fixture page, each with an effect
// read back from the page.
TEST_F(WebMapPage, EveryFunctionTheProgramCallsHasItsEffect) {
  CWebPage bridge;
  ASSERT_TRUE(bridge.BindDocument(browser->Document()));

  kdzPOI_C* fresh = MakePOI(u"Fresh", 8.40, 46.70);
  std::u16string freshRec;
  fresh->WriteJsRecord(freshRec, u"");
  kdzLine_C* added = MakeTrack(u"Added", 6, 8.10, 46.40);
  std::u16string addedRec;
  added->WriteJsRecord(addedRec);

  const QString lake = QString::number(Id(poiLake));
  const QString lb = QString::number(Id(lineB));
  const QString fr = QString::number(Id(fresh));
  const QString ad = QString::number(Id(added));

  struct Step {
    std::u16string fn;
    std::vector<std::u16string> args;
    QString check;  // true once the call had its effect
  };
  const std::vector<Step> steps = {
      {u"wndZoomTo",
       {u"46.61234567", u"8.31234567", u"13"},
       "qm.map.getZoom()===13 && Math.abs(qm.map.getCenter().lat-46.61234567)<1e-6 && "
       "Math.abs(qm.map.getCenter().lng-8.31234567)<1e-6"},
      {u"onSelectPOI", {u"9", U(lake)}, "qm.markers[" + lake + "].marker.isPopupOpen()"},
      {u"onSelectLine",
       {u"11", U(lb)},
       "qm.selLineId===" + lb + " && qm.lines[" + lb + "].poly.options.weight>4"},
      {u"onPhotoShow",
       {u"file:///nowhere/p%201.jpg", u"Summit"},
       "Lytebox.isOpen() && Lytebox.source().indexOf('p%201.jpg')>0"},
      {u"onPhotoClose", {}, "!Lytebox.isOpen()"},
      {u"onPosition",
       {u"46.55555555", u"8.22222222"},
       "!!qm.posMarker && Math.abs(qm.posMarker.getLatLng().lat-46.55555555)<1e-7"},
      {u"onAddPOI",
       {freshRec},
       "!!qm.markers[" + fr + "] && qm.markers[" + fr + "].rec.name==='Fresh'"},
      {u"OnUpdatePoiInfoWindow", {u"9", U(fr)}, "qm.markers[" + fr + "].marker.isPopupOpen()"},
      {u"onDelPOI", {U(fr)}, "!qm.markers[" + fr + "]"},
      {u"onAddDest",
       {freshRec},
       "!!qm.markers[" + fr + "] && qm.markers[" + fr + "].marker.isPopupOpen()"},
      {u"onAddLine", {addedRec}, "!!qm.lines[" + ad + "]"},
      {u"onDelLine", {U(ad)}, "!qm.lines[" + ad + "]"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(ToUtf8(s.fn));
    ASSERT_TRUE(bridge.JSCall(s.fn, s.args)) << ToUtf8(bridge.GetErrorText());
    EXPECT_TRUE(WaitFor([&] { return Run(s.check).toBool(); }));
  }
  EXPECT_EQ(bridge.GetErrorText(), u"");

  // onEditPOI: the marker shows the record it was given.
  SetObjName(u"Renamed", fresh);
  fresh->WriteJsRecord(freshRec, u"");
  ASSERT_TRUE(bridge.JSCall1(u"onEditPOI", freshRec));
  EXPECT_TRUE(
      WaitFor([&] { return Run("qm.markers[" + fr + "].rec.name").toString() == "Renamed"; }));

  // onEditLine: the polyline takes the new points. At the deepest zoom every
  // kept point shows.
  bridge.JSCall1(u"onAddLine", addedRec);
  bridge.JSCall(u"wndZoomTo", {u"46.4", u"8.1", u"20"});
  const QString count = "qm.lines[" + ad + "].poly.getLatLngs().length";
  ASSERT_TRUE(WaitFor([&] { return Run(count).toInt() > 0; }));
  const int before = Run(count).toInt();
  for (int i = 6; i < 12; ++i)
    kdzLine_C::InsertWayPoint(Prj(), added, i, i,
                              GeoPt_S(8.10 + 0.01 * i, 46.40 + 0.003 * (i % 2), 0),
                              Prj()->globalMap, nullptr);
  added->CalcLevels();
  added->WriteJsRecord(addedRec);
  ASSERT_TRUE(bridge.JSCall1(u"onEditLine", addedRec));
  EXPECT_TRUE(WaitFor([&] { return Run(count).toInt() > before; }))
      << before << " -> " << Run(count).toInt();
  EXPECT_TRUE(
      Run("var ll=qm.lines[" + ad + "].poly.getLatLngs(); Math.abs(ll[ll.length-1].lng-8.21)<2e-5")
          .toBool());

  // appReload answers with RefreshStatus and the six fields of the state.
  addresses.clear();
  ASSERT_TRUE(bridge.JSCall0(u"appReload"));
  std::u16string refresh;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& a : addresses)
      if (a.rfind(u"cmd:RefreshStatus:", 0) == 0) refresh = a;
    return !refresh.empty();
  }));
  const QStringList tokens = Q(refresh).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  ASSERT_EQ(tokens.size(), 8) << ToUtf8(refresh);
  EXPECT_EQ(tokens[2], QStringLiteral("0"));   // map type
  EXPECT_EQ(tokens[5], QStringLiteral("20"));  // zoom
  EXPECT_EQ(tokens[7], QStringLiteral("false"));
}

TEST_F(WebMapPage, AFunctionThatDoesNothingFailsItsCheck) {
  // The table above reads effects, not calls: a function that is there but
  // does nothing is caught.
  CWebPage bridge;
  ASSERT_TRUE(bridge.BindDocument(browser->Document()));
  Run("window.qmSavedZoomTo = wndZoomTo; wndZoomTo = function(){}; 1");
  ASSERT_TRUE(bridge.JSCall(u"wndZoomTo", {u"10", u"10", u"3"}));
  EXPECT_FALSE(WaitFor([&] { return Run("qm.map.getZoom()===3").toBool(); }, 500));
  Run("wndZoomTo = window.qmSavedZoomTo; 1");
  EXPECT_EQ(bridge.GetErrorText(), u"");
}

TEST_F(WebMapPage, PopupShowsTextAsTextAndItsEditLinkSendsItsCommand) {
  const QString hut = QString::number(Id(poiHut));
  Run("qm.markers[" + hut + "].marker.openPopup(); 1");
  ASSERT_TRUE(WaitFor([&] {
    return Run("qm.markers[" + hut +
               "].marker.isPopupOpen() && !!document.querySelector('.qmPopupName')")
        .toBool();
  }));
  ASSERT_EQ(Run("document.querySelectorAll('.qmPopup').length").toInt(), 1);
  EXPECT_EQ(Run("document.querySelector('.qmPopupName').textContent").toString(),
            QStringLiteral("Hut <b>bold</b>"));
  EXPECT_FALSE(Run("!!document.querySelector('.qmPopup b')").toBool());
  addresses.clear();
  Run("document.querySelector('.qmPopup a.qmEdit').click(); 1");
  EXPECT_TRUE(Sent(FormatW(u"cmd:POIProperyEdit:%d", Id(poiHut))));
  Run("document.querySelector('.qmPopup a.qmSaveAsTarget').click(); 1");
  EXPECT_TRUE(Sent(FormatW(u"cmd:POISaveAsTarget:%d", Id(poiHut))));
  Run("qm.map.closePopup(); 1");
}

TEST_F(WebMapPage, SlideShowStepsThroughThePhotosOfThePlaceMarks) {
  CWebPage bridge;
  ASSERT_TRUE(bridge.BindDocument(browser->Document()));
  bridge.JSCall1(u"onAddPOI",
                 u"{'id':900,'lat':46.53,'lon':8.31,'name':'Photos','UTC':[],'memo':'',"
                 u"'isdest':false,'icon':null,'lineid':0,'marker':null,'photos':["
                 u"{'id':1,'thumb':'/x/p1.jpg','link':'/x/a one.jpg','title':'A'},"
                 u"{'id':2,'thumb':'/x/p2.jpg','link':'/x/b.jpg','title':'B'}],'vedios':[]}");
  ASSERT_TRUE(WaitFor([&] { return Run("!!qm.markers[900]").toBool(); }));
  Run("document.querySelector('.qmToolbar .qmSlideShow').click(); 1");
  ASSERT_TRUE(WaitFor([&] { return Run("Lytebox.isOpen()").toBool(); }));
  EXPECT_EQ(Run("Lytebox.source()").toString(), QStringLiteral("file:///x/a%20one.jpg"));
  EXPECT_EQ(Run("document.getElementById('lbTitle').textContent").toString(), "A");
  Run("document.getElementById('lbNext').click(); 1");
  EXPECT_EQ(Run("Lytebox.source()").toString(), QStringLiteral("file:///x/b.jpg"));
  Run("document.getElementById('lbNext').click(); 1");  // round to the first
  EXPECT_EQ(Run("Lytebox.position()").toInt(), 0);
  bridge.JSCall0(u"onPhotoClose");
  EXPECT_TRUE(WaitFor([&] { return !Run("Lytebox.isOpen()").toBool(); }));
  bridge.JSCall1(u"onDelPOI", u"900");
  EXPECT_TRUE(WaitFor([&] { return !Run("!!qm.markers[900]").toBool(); }));
}

TEST_F(WebMapPage, OwnMovesAndPointerMovesAreReported) {
  // From another zoom, so the move sets the view anew: a pan within the same
  // zoom lands on whole pixels and reports the centre those pixels give.
  Run("qm.map.setView([46.5, 8.2], 10, {animate:false}); 1");
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& a : addresses)
      if (a.rfind(u"cmd:wndZoomTo:", 0) == 0 && a.size() > 3 && a.substr(a.size() - 3) == u":10")
        return true;
    return false;
  }));
  addresses.clear();
  Run("qm.map.setView([46.55, 8.3], 12, {animate:false}); 1");
  EXPECT_TRUE(Sent(u"cmd:wndZoomTo:46.55000000:8.30000000:12"));
  // Many pointer moves in a moment make few commands, the last position among them.
  Run("for (var i = 0; i < 50; ++i) qm.map.fire('mousemove', {latlng: L.latLng(46.5 + i / 1000, "
      "8.3)}); 1");
  EXPECT_TRUE(Sent(u"cmd:mapMouseMove:46.54900000:8.30000000"));
  int moves = 0;
  for (const auto& a : addresses) moves += a.rfind(u"cmd:mapMouseMove:", 0) == 0;
  EXPECT_LE(moves, 2);
  // Moves the program asked for are not echoed back.
  addresses.clear();
  CWebPage bridge;
  bridge.BindDocument(browser->Document());
  bridge.JSCall(u"wndZoomTo", {u"46.5", u"8.2", u"10"});
  ASSERT_TRUE(WaitFor([&] { return Run("qm.map.getZoom()===10").toBool(); }));
  WaitFor([] { return false; }, 200);
  for (const auto& a : addresses) EXPECT_NE(a.rfind(u"cmd:wndZoomTo:", 0), 0u) << ToUtf8(a);
}

TEST_F(WebMapPage, JSCall2ReachesTheFunctionWithItsArgumentsInOrder) {
  CWebPage bridge;
  ASSERT_TRUE(bridge.BindDocument(browser->Document()));
  Run("window.qmGot = null; window.qmProbe = function(a, b){ window.qmGot = [a, b, typeof a]; }; "
      "1");
  ASSERT_TRUE(bridge.JSCall2(u"qmProbe", u"a", u"b"));
  ASSERT_TRUE(WaitFor([&] { return !Run("window.qmGot").isNull(); }));
  const QVariantList got = Run("window.qmGot").toList();
  ASSERT_EQ(got.size(), 3);
  EXPECT_EQ(got[0].toString(), "a");
  EXPECT_EQ(got[1].toString(), "b");
  // Numbers stay texts.
  ASSERT_TRUE(bridge.JSCall2(u"qmProbe", u"24.12345679", u"</script>\"'"));
  ASSERT_TRUE(WaitFor([&] { return Run("window.qmGot[0]").toString() == "24.12345679"; }));
  EXPECT_EQ(Run("window.qmGot[2]").toString(), "string");
  EXPECT_EQ(Run("window.qmGot[1]").toString(), "</script>\"'");
}

TEST_F(WebMapPage, MissingFunctionAndScriptErrorsAreRecorded) {
  CWebPage bridge;
  ASSERT_TRUE(bridge.BindDocument(browser->Document()));
  EXPECT_TRUE(bridge.JSCall0(u"noSuchFunction"));  // queued: the answer comes later
  EXPECT_TRUE(WaitFor([&] { return !bridge.GetErrorText().empty(); }));
  EXPECT_EQ(bridge.GetErrorText(), u"JSCall Error:\nUnknown name.");

  Run("window.qmThrows = function(){ throw new Error('broken on purpose'); }; 1");
  CWebPage second;
  second.BindDocument(browser->Document());
  second.JSCall0(u"qmThrows");
  EXPECT_TRUE(WaitFor([&] { return !second.GetErrorText().empty(); }));
  EXPECT_EQ(second.GetErrorText(), u"JSCall Error:\nbroken on purpose");

  // A name that is no plain name never reaches the page as script.
  CWebPage third;
  third.BindDocument(browser->Document());
  EXPECT_FALSE(third.JSCall0(u"alert(1);f"));
  EXPECT_EQ(third.GetErrorText(), u"JSCall Error:\nUnknown name.");
}

TEST_F(WebMapPage, Screenshot) {
  // A settled view of both tracks and the place marks, no tiles.
  CWebPage bridge;
  bridge.BindDocument(browser->Document());
  Run("qm.map.closePopup(); Lytebox.close(); qmSetAddMode(''); qm.status.textContent = '';"
      "if (qm.posMarker) { qm.map.removeLayer(qm.posMarker); qm.posMarker = null; }"
      "qm.map.fitBounds([[46.47,8.19],[46.64,8.41]], {animate:false}); 1");
  bridge.JSCall2(u"onSelectPOI", u"9", FormatW(u"%d", Id(poiHut)));
  WaitFor([] { return false; }, 800);
  QImage shot = browser->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  // Looked at and copied to docs/ by hand when the page changes.
  EXPECT_TRUE(shot.save(QString::fromStdString(testenv::ShotPath("web-map-page.png"))));
}

// ---- a browser with no page ----------------------------------------------------

TEST(WebBridge, CallBeforeAnyPageFailsAtOnce) {
  EnsureBrowserApp();
  // Tile servers are asked as the program.
  EXPECT_TRUE(GetBrowserProfile()->httpUserAgent().startsWith(QStringLiteral("Ombrix/")));
  CWebBrowser2 b;
  CWebPage bridge;
  EXPECT_EQ(b.Document(), nullptr);
  EXPECT_FALSE(bridge.BindDocument(b.Document()));
  EXPECT_EQ(bridge.GetErrorText(), u"JSCall Error:\nNULL pointer");
  EXPECT_FALSE(bridge.JSCall0(u"appReload"));
  EXPECT_EQ(bridge.GetErrorText(), u"JSCall Error:\nCannot GetScript");
  EXPECT_FALSE(bridge.JSCall2(u"f", u"a", u"b"));
  EXPECT_EQ(bridge.GetErrorText(), u"JSCall Error:\nCannot GetScript");
}

TEST(WebBridge, BridgeGoneBeforeTheAnswerIsHarmless) {
  EnsureBrowserApp();
  CWebBrowser2 b;
  fs::path page = testenv::MakeTempDir("bridge") / "p.htm";
  testenv::WriteFile(page, "<html><body>x</body></html>");
  ASSERT_TRUE(Load(b, page.u16string()));
  {
    CWebPage bridge;
    bridge.BindDocument(b.Document());
    EXPECT_TRUE(bridge.JSCall0(u"missing"));
  }
  WaitFor([] { return false; }, 300);  // the answer arrives for no one
  EXPECT_TRUE(Js(b.page(), "1").isValid());
}

// ---- closing a browser ----------------------------------------------------------

TEST(WebBrowserClose, AnswersArrivingWhileTheBrowserGoesFindNoPage) {
  EnsureBrowserApp();
  fs::path file = testenv::MakeTempDir("closing") / "p.htm";
  testenv::WriteFile(file, "<html><body>x</body></html>");
  // Shown and closed a few times, with a script still running when the
  // browser goes: its answer comes during the page's teardown and must not
  // find a page (asking the view for one there made a new page in a view
  // that was being deleted).
  for (int round = 0; round < 4; ++round) {
    auto* b = new CWebBrowser2;
    b->resize(320, 240);
    b->show();
    ASSERT_TRUE(Load(*b, file.u16string()));
    int answers = 0;
    int navigations = 0;
    QWebEnginePage* found = nullptr;
    b->SetBeforeNavigate([&](const std::u16string&, bool&) { ++navigations; });
    b->page()->runJavaScript(
        QStringLiteral("(function(){var t=Date.now();while(Date.now()-t<300);return 1;})()"),
        [&, b](const QVariant&) {
          ++answers;
          found = b->Document();
        });
    delete b;
    EXPECT_EQ(answers, 1) << round;
    EXPECT_EQ(found, nullptr) << round;
    EXPECT_EQ(navigations, 0) << round;
    WaitFor([] { return false; }, 50);
  }
}

}  // namespace
