// The web map tab in a real browser: the page the view writes for a project,
// loaded from the installed web files with the network blocked, and the
// round trips between the page and the program.
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browserfixture.h"
#include "childrun.h"
#include "map/core/mapzoom.h"
#include "map/googlemapview.h"
#include "map/webtiles.h"
#include "plat/xdgdirs.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "store/command/cmd_shell_double.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "tileserverfixture.h"

using namespace browserfixture;
using tileserverfixture::TileServer;
namespace fs = std::filesystem;

namespace {

struct Heard {
  int event = -1;
  void* object = nullptr;
  int selectOnPage = -1;
};

void Listen(int, int event, void* data, void* user) {
  if (event != NTF_OBJ_SELECTED || !data) return;
  auto* h = static_cast<Heard*>(user);
  h->event = event;
  h->object = static_cast<NtfSelect_S*>(data)->object;
  h->selectOnPage = static_cast<NtfSelect_S*>(data)->selectOnPage;
}

class WebMapTabLive : public ::testing::Test {
 protected:
  fs::path root = testenv::MakeTempDir("webmaplive");
  fs::path program = root / "program";
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  cmdtest::RecordingCmdShell shell;
  std::unique_ptr<QTabWidget> tabs;
  QWidget* other = nullptr;
  CGoogleMapView* view = nullptr;
  kdzPOI_C* hut = nullptr;
  kdzLine_C* walk = nullptr;

  void SetUp() override {
    // A second start of the program keeps its tiles where the first did.
    if (const char* cache = std::getenv("OMBRIX_TEST_TILE_CACHE"))
      setenv("XDG_CACHE_HOME", cache, 1);
    EnsureBrowserApp();
    mgr.CloseActivePrj();
    // A program folder of its own: one test takes its web files away.
    ASSERT_TRUE(xdg::SeedProgramFolder(program, fs::path(OMBRIX_BINARY_DIR) / "share" / "ombrix"));
    mgr.InitAppFolders(program);
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "ws"), PRJ_OK);
    std::u16string name = u"Live";
    int err = -1;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr) << err;
    prjObjLib_S* prj = mgr.GetPrjObjLib();
    walk = prj->NewLine(nullptr, GetRouteRootType(), u"Ridge");
    ASSERT_NE(walk, nullptr);
    for (int i = 0; i < 30; ++i)
      kdzLine_C::InsertWayPoint(prj, walk, i, i,
                                GeoPt_S(8.20 + 0.004 * i, 46.50 + 0.02 * std::sin(i * 0.3), 500),
                                prj->globalMap, nullptr);
    walk->CalcLevels();
    hut = static_cast<kdzPOI_C*>(NewPOI(u"Hut", prj->lib, 0, 0, GeoPt_S(8.25, 46.52, 0),
                                        GetPlaceMarkRootType(), prj->globalMap, 0));
    ASSERT_NE(hut, nullptr);
    ASSERT_TRUE(prj->BuildGeometry());
    GetSharedMapZoom() = MapZoom_S();
    GetSharedMapZoom().SetView(800, 560, 8.26, 46.53, 11);

    tabs = std::make_unique<QTabWidget>();
    tabs->resize(820, 620);
    view = new CGoogleMapView;
    other = new QWidget;
    tabs->addTab(view, QStringLiteral("Google Map"));
    tabs->addTab(other, QStringLiteral("Track Editor"));
    view->SetTabContainer(tabs.get(), view);
    tabs->setCurrentWidget(view);
    tabs->show();
  }
  void TearDown() override {
    // The page goes quiet before its browser goes.
    if (view && view->Browser()->page())
      Run("if (window.qm) { qm.loaded = false; qm.queue = []; } 1");
    tabs.reset();
    if (m_oldTileUrl) qputenv("OMBRIX_TILE_URL", *m_oldTileUrl);
    mgr.CloseActivePrj();
    GetSharedMapZoom() = MapZoom_S();
  }

  QVariant Run(const QString& script) { return Js(view->Browser()->page(), script); }
  bool MapReady() { return Run("!!(window.qm && qm.map && qm.loaded)").toBool(); }
  int MarkerCount() { return Run("Object.keys(qm.markers).length").toInt(); }
  int POICount() {
    ptrList_T<kdzPOI_C> list;
    return mgr.GetPrjObjLib()->GetPOIsInRegion(list, GeoRegion_S{});
  }
  // A second place mark, added to the open project after its page was shown.
  kdzPOI_C* AddLake() {
    prjObjLib_S* prj = mgr.GetPrjObjLib();
    return static_cast<kdzPOI_C*>(NewPOI(u"Lake", prj->lib, 0, 0, GeoPt_S(8.35, 46.62, 0),
                                         GetPlaceMarkRootType(), prj->globalMap, 0));
  }
  // Builds and shows the project's page; true once its map is up.
  bool ShowMapPage() {
    view->RebuildPage(true);
    return view->IsMapPageShown() && WaitFor([&] { return MapReady(); }, 30000);
  }
  // Shows the project's page anew and waits for the new page's map.
  bool ShowNewMapPage() {
    Run("window.qmOldPage = true; 1");
    view->RebuildPage(true);
    return view->IsMapPageShown() &&
           WaitFor([&] { return !Run("!!window.qmOldPage").toBool() && MapReady(); }, 30000);
  }
  // True once the tile layer has settled with at least one tile drawn.
  bool TilesSettled() {
    return WaitFor(
        [&] {
          return Run("!!(qm.tiles && !qm.tiles.isLoading() && "
                     "document.querySelectorAll('img.leaflet-tile-loaded').length > 0)")
              .toBool();
        },
        30000);
  }
  // The tiles of the map's level once they have all come; 0 when they
  // did not all come within the time, or one failed.
  int TilesDrawnAtLevel() {
    const QString count = QStringLiteral(
        "(function () { if (!qm.tiles || qm.tiles.isLoading()) return 0;"
        "var z = qm.map.getZoom(), n = 0;"
        "for (var k in qm.tiles._tiles) { var t = qm.tiles._tiles[k];"
        "if (t.coords.z !== z) continue;"
        "if (!t.loaded || !(t.el.naturalWidth > 0) || t.el.style.visibility === 'hidden')"
        "return 0; ++n; }"
        "return n; })()");
    int n = 0;
    WaitFor([&] { return (n = Run(count).toInt()) > 0; }, 30000);
    return n;
  }
  QString CreditText() {
    return Run("document.querySelector('.leaflet-control-attribution').textContent").toString();
  }
  // Resizes the pane and waits until the page has the new width.
  bool ResizePane(int width) {
    tabs->resize(width, 620);
    return WaitFor([&] {
      return Run("window.innerWidth").toInt() == view->Browser()->width() &&
             Run("qm.map.getSize().x").toInt() == view->Browser()->width();
    });
  }
  // The page rectangle of the first element a selector finds, with whether
  // its text fits in it; empty when there is none or it is not shown.
  struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool fits = false;
  };
  std::optional<Box> BoxOf(const char* selector) {
    const QVariantList v = Run(QStringLiteral("(function () { var e = document.querySelector('%1');"
                                              "if (!e || !e.offsetParent) return [];"
                                              "var b = e.getBoundingClientRect();"
                                              "return [b.left, b.top, b.right, b.bottom,"
                                              "e.scrollWidth <= e.clientWidth]; })()")
                                   .arg(QLatin1String(selector)))
                               .toList();
    if (v.size() != 5) return std::nullopt;
    return Box{v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(), v[4].toBool()};
  }
  static bool Overlap(const Box& a, const Box& b) {
    return std::min(a.right, b.right) > std::max(a.left, b.left) + 0.5 &&
           std::min(a.bottom, b.bottom) > std::max(a.top, b.top) + 0.5;
  }
  QString NoteText() {
    return Run("qm.tileNote && qm.tileNote.style.display !== 'none' ? qm.tileNote.textContent : ''")
        .toString();
  }
  // Points the program's tile fetches at an address for one test.
  void UseTiles(const QString& urlTemplate) {
    if (!m_oldTileUrl) m_oldTileUrl = qgetenv("OMBRIX_TILE_URL");
    qputenv("OMBRIX_TILE_URL", urlTemplate.toUtf8());
  }
  std::optional<QByteArray> m_oldTileUrl;

  // Puts the map into add mode and clicks it, as the user does.
  void ClickToAdd(double lat, double lon) {
    Run(QStringLiteral("qmSetAddMode('poi'); qm.map.fire('click', {latlng: L.latLng(%1, %2)}); 1")
            .arg(lat, 0, 'f', 6)
            .arg(lon, 0, 'f', 6));
  }
};

TEST_F(WebMapTabLive, TheProjectsPageLoadsWithItsTrackAndPlaceMark) {
  ASSERT_TRUE(ShowMapPage());
  EXPECT_TRUE(Run("typeof L.map === 'function'").toBool());  // Leaflet from the web files
  EXPECT_EQ(MarkerCount(), 1);
  EXPECT_TRUE(Run(QStringLiteral("!!qm.markers[%1]").arg(hut->fID)).toBool());
  EXPECT_TRUE(Run(QStringLiteral("!!qm.lines[%1]").arg(walk->fID)).toBool());
  EXPECT_EQ(Run("qm.map.getZoom()").toInt(), 11);
  // The page announced its layout and the view's bridge took its document.
  EXPECT_TRUE(WaitFor([&] { return view->Script().HasDocument(); }));
}

TEST_F(WebMapTabLive, AReloadOfALoadedPageComesBackWithItsStateAndTheNewData) {
  ASSERT_TRUE(ShowMapPage());
  kdzPOI_C* lake = AddLake();
  ASSERT_NE(lake, nullptr);
  // The page asks for a rebuild with its state, which the view writes.
  NotifyBroadcast(0, NTF_RELOAD, nullptr);
  EXPECT_TRUE(WaitFor(
      [&] { return MapReady() && Run(QStringLiteral("!!qm.markers[%1]").arg(lake->fID)).toBool(); },
      30000));
  EXPECT_EQ(MarkerCount(), 2);
}

// A command the page still shown sends while the next page loads is a
// navigation of its own; the new page loads all the same.
TEST_F(WebMapTabLive, APageWrittenWhileTheOldOneSendsCommandsStillLoads) {
  ASSERT_TRUE(ShowMapPage());
  kdzPOI_C* lake = AddLake();
  ASSERT_NE(lake, nullptr);
  for (int round = 0; round < 5; ++round) {
    view->RebuildPage(true);
    // Not waited for: it runs in the old page while the new one loads.
    view->Browser()->page()->runJavaScript(
        "for (var i = 0; i < 3; ++i) qmSend('cmd:mapMouseMove:46.6:8.3'); 1");
    EXPECT_TRUE(WaitFor(
        [&] {
          return !view->IsMapPageLoading() && MapReady() &&
                 Run(QStringLiteral("!!qm.markers[%1]").arg(lake->fID)).toBool();
        },
        30000))
        << "round " << round;
  }
}

// A page written at once by a view just made, while its browser still
// loads its first, empty page, comes up once: the browser may end the two
// loads as one and say nothing of the page's own, and the page's first
// command is then no sign that its load was cut off.
TEST_F(WebMapTabLive, APageWrittenByANewViewLoadsOnce) {
  int loads = 0;
  bool blank = false;
  QObject::connect(view->Browser()->page(), &QWebEnginePage::loadingChanged, view,
                   [&](const QWebEngineLoadingInfo& info) {
                     if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) return;
                     if (info.url().isLocalFile()) ++loads;
                     // The page is written while the first one loads.
                     if (info.url().scheme() == QLatin1String("about") && !blank) {
                       blank = true;
                       view->RebuildPage(true);
                     }
                   });
  // A script run in the new browser starts its first page.
  view->Browser()->page()->runJavaScript(QStringLiteral("1"));
  ASSERT_TRUE(WaitFor([&] { return blank && MapReady(); }, 30000));
  // The page's first command has gone out and been answered.
  EXPECT_TRUE(
      WaitFor([&] { return !view->IsMapPageLoading() && Run("qm.loaded && !qm.sending").toBool(); },
              30000));
  EXPECT_LE(loads, 1);
  EXPECT_EQ(MarkerCount(), 1);
}

TEST_F(WebMapTabLive, AMarkerClickSelectsThePlaceMarkInTheOtherViews) {
  ASSERT_TRUE(ShowMapPage());
  Heard heard;
  const int id = NotifySubscribe(&Listen, &heard);
  Run(QStringLiteral("qm.markers[%1].marker.fire('click'); 1").arg(hut->fID));
  EXPECT_TRUE(WaitFor([&] { return heard.event == NTF_OBJ_SELECTED; }));
  NotifyUnsubscribe(id);
  EXPECT_EQ(heard.object, hut);
  EXPECT_EQ(heard.selectOnPage, 1);
  // The click was a command, not a navigation: the page stays.
  EXPECT_TRUE(MapReady());
}

TEST_F(WebMapTabLive, ARasterZoomWhileHiddenReachesThePageAtItsNextFocus) {
  ASSERT_TRUE(ShowMapPage());
  tabs->setCurrentWidget(other);
  QCoreApplication::processEvents();
  // What the raster view's paint hands over after the user zoomed there.
  view->SyncZoom(8.31, 46.58, 13, false);
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(Run("qm.map.getZoom()").toInt(), 11);

  tabs->setCurrentWidget(view);
  EXPECT_TRUE(WaitFor([&] { return Run("qm.map.getZoom()").toInt() == 13; }));
  const QVariantList c = Run("[qm.map.getCenter().lat, qm.map.getCenter().lng]").toList();
  ASSERT_EQ(c.size(), 2);
  EXPECT_NEAR(c[0].toDouble(), 46.58, 1e-3);
  EXPECT_NEAR(c[1].toDouble(), 8.31, 1e-3);
}

TEST_F(WebMapTabLive, AddingAPlaceMarkWhereTheUserClicks) {
  ASSERT_TRUE(ShowMapPage());
  const int before = POICount();

  // Cancelled: nothing in the project, nothing on the page.
  shell.dialogsAnswerOk = false;
  ClickToAdd(46.56, 8.29);
  ASSERT_TRUE(WaitFor([&] { return shell.placeMarkEdits.size() == 1; }));
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(POICount(), before);
  EXPECT_EQ(MarkerCount(), 1);

  // Accepted: the place mark is made where the user clicked and shown.
  shell.dialogsAnswerOk = true;
  ClickToAdd(46.57, 8.30);
  ASSERT_TRUE(WaitFor([&] { return shell.placeMarkEdits.size() == 2; }));
  kdzPOI_C* made = shell.placeMarkEdits.back().first;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(POICount(), before + 1);
  EXPECT_EQ(std::u16string(made->fName), u"My PlaceMark");
  EXPECT_NEAR(made->GetPos().y, 46.57, 1e-6);
  EXPECT_NEAR(made->GetPos().x, 8.30, 1e-6);
  EXPECT_TRUE(
      WaitFor([&] { return Run(QStringLiteral("!!qm.markers[%1]").arg(made->fID)).toBool(); }));
  EXPECT_EQ(MarkerCount(), 2);
}

TEST_F(WebMapTabLive, WithoutTheWebFilesTheOfflinePageShowsAndItsReloadRebuilds) {
  fs::rename(program / "web", root / "web.away");
  view->RebuildPage(true);
  EXPECT_FALSE(view->IsMapPageShown());
  ASSERT_TRUE(WaitFor(
      [&] {
        return Run("document.body && document.body.textContent.indexOf('Failed to load Google "
                   "Map!') >= 0")
            .toBool();
      },
      30000));
  // Reload while the files are still missing: the offline page again.
  Run("document.querySelector('input[type=submit]').click(); 1");
  WaitFor([] { return false; }, 500);
  EXPECT_FALSE(view->IsMapPageShown());

  fs::rename(root / "web.away", program / "web");
  ASSERT_TRUE(WaitFor(
      [&] { return Run("!!document.querySelector('input[type=submit]')").toBool(); }, 30000));
  Run("document.querySelector('input[type=submit]').click(); 1");
  EXPECT_TRUE(WaitFor([&] { return view->IsMapPageShown(); }));
  EXPECT_TRUE(WaitFor([&] { return MapReady(); }, 30000));
  EXPECT_EQ(MarkerCount(), 1);
}

// Tiles from a tile server that keeps OpenStreetMap's rules: the program's
// requests name it and carry a Referer, so tiles come and draw under the
// track; a second showing takes them from the disk cache.
TEST_F(WebMapTabLive, TilesDrawUnderTheTracksAndASecondShowingFetchesNoneAgain) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  UseTiles(server.Template());
  ASSERT_TRUE(ShowNewMapPage());
  ASSERT_TRUE(TilesSettled());
  const int fetched = server.Count();
  EXPECT_GT(fetched, 0);
  EXPECT_EQ(NoteText(), QString());
  EXPECT_TRUE(Run("document.querySelector('.leaflet-control-attribution').textContent")
                  .toString()
                  .contains(QStringLiteral("Map tiles: 127.0.0.1")));
  // No credit leads the page away.
  EXPECT_EQ(Run("document.querySelectorAll('.leaflet-control-attribution a').length").toInt(), 0);

  WaitFor([] { return false; }, 500);
  const QImage shot = view->Browser()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shot.isNull());
  // The server's two shades of green cover the map where no track, mark or
  // control is.
  int tile = 0, all = 0;
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7, ++all) {
      const QRgb c = shot.pixel(x, y);
      if ((qRed(c) == 196 && qGreen(c) == 228 && qBlue(c) == 186) ||
          (qRed(c) == 176 && qGreen(c) == 214 && qBlue(c) == 168))
        ++tile;
    }
  EXPECT_GT(tile, all / 2) << tile << " of " << all;
  // Looked at and copied to docs/ by hand when the page changes.
  EXPECT_TRUE(shot.save(QString::fromStdString(testenv::ShotPath("webmap-tiles.png"))));

  ASSERT_TRUE(ShowNewMapPage());
  ASSERT_TRUE(TilesSettled());
  EXPECT_EQ(server.Count(), fetched);
}

// Run only as a start of the test below: the map shown at its level and
// one level closer, how many tiles each drew written to the report.
TEST_F(WebMapTabLive, InstanceShowsTheMapAtTwoLevels) {
  const char* report = std::getenv("OMBRIX_TEST_REPORT");
  if (!std::getenv("OMBRIX_TEST_TILE_CACHE") || !report)
    GTEST_SKIP() << "started by TilesOfOneStartAreDrawnAtTheNextWithoutARequest";
  ASSERT_TRUE(ShowNewMapPage());
  const int first = TilesDrawnAtLevel();
  Run("qm.map.setZoom(qm.map.getZoom() + 1, {animate: false}); 1");
  ASSERT_TRUE(WaitFor([&] { return Run("qm.map.getZoom()").toInt() == 12; }));
  const int closer = TilesDrawnAtLevel();
  testenv::WriteFile(report, std::to_string(first) + " " + std::to_string(closer) + " " +
                                 NoteText().toStdString());
}

// Tiles fetched at one start come from the disk cache at the next: the map
// has its background at once, at every level seen before, and the server
// is asked for nothing.
TEST_F(WebMapTabLive, TilesOfOneStartAreDrawnAtTheNextWithoutARequest) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  const fs::path cache = testenv::MakeTempDir("profilecache");
  const fs::path report = testenv::MakeTempDir("report") / "drawn.txt";
  const auto start = [&] {
    fs::remove(report);
    const childrun::Result child =
        childrun::RunCase("WebMapTabLive.InstanceShowsTheMapAtTwoLevels",
                          {{"OMBRIX_TEST_TILE_CACHE", cache.string()},
                           {"OMBRIX_TILE_URL", server.Template().toStdString()},
                           {"OMBRIX_TEST_REPORT", report.string()}});
    EXPECT_EQ(child.exitCode, 0) << child.output;
    return fs::exists(report) ? testenv::ReadFile(report) : std::string("no report");
  };
  const std::string first = start();
  int a = 0, b = 0;
  ASSERT_EQ(std::sscanf(first.c_str(), "%d %d", &a, &b), 2) << first;
  EXPECT_GT(a, 0) << first;
  EXPECT_GT(b, 0) << first;
  const int fetched = server.Count();
  ASSERT_GE(fetched, a + b);

  const std::string second = start();
  EXPECT_EQ(second, std::to_string(a) + " " + std::to_string(b) + " ");
  EXPECT_EQ(server.Count(), fetched);
}

// Tiles that do not come leave the tracks and place marks, and a note over
// the map says why in the interface language.
TEST_F(WebMapTabLive, WhenTilesFailANoteOverTheMapSaysWhy) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  struct Case {
    int status;  // the server's answer; 0: nothing listens
    uint32_t id;
    const char* shot;
    bool page = false;     // an error page in place of each tile
    bool loop = false;     // each tile sent round and round
    qint64 gzip = 0;       // each tile gzip-encoded, inflating to this many bytes
    bool nowhere = false;  // each tile redirected without an address
  } cases[] = {
      {403, 43301, "webmap-tilenote.png"},
      {429, 43302, nullptr},
      {0, 43300, nullptr},
      {200, 41360, nullptr, true},
      {302, 41800, nullptr, false, true},
      {200, 43662, nullptr, false, false, 512LL * 1024 * 1024},
      {302, 41801, nullptr, false, false, 0, true},
  };
  for (const Case& c : cases) {
    server.AnswerWithPage("");
    server.RedirectInALoop(c.loop);
    server.SendGzippedTilesOf(c.gzip);
    if (c.nowhere)
      server.RedirectWithoutLocation();
    else
      server.RedirectWithLocation(QString());
    if (c.page) {
      UseTiles(server.Template());
      server.AnswerWith(0);
      server.AnswerWithPage("text/html");
    } else if (c.loop || c.gzip || c.nowhere) {
      UseTiles(server.Template());
      server.AnswerWith(0);
    } else if (c.status) {
      UseTiles(server.Template());
      server.AnswerWith(c.status);
    } else {
      UseTiles(QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    }
    QString expected = Lang(c.id);
    expected.replace(QLatin1String("%d"),
                     QString::number(c.gzip ? kMaxTileBytes / (1024 * 1024) : c.status));
    ASSERT_TRUE(ShowNewMapPage()) << c.status;
    EXPECT_TRUE(WaitFor([&] { return NoteText() == expected; }))
        << c.status << ": " << NoteText().toStdString();
    // No tile of the service is shown, so it is not credited.
    EXPECT_TRUE(WaitFor([&] { return Run("!qm.tiles.isLoading()").toBool(); }, 30000));
    EXPECT_FALSE(CreditText().contains(TileAttribution(TileUrlTemplate())))
        << c.status << ": " << CreditText().toStdString();
    EXPECT_FALSE(CreditText().contains(QStringLiteral("OpenStreetMap"))) << c.status;
    EXPECT_EQ(MarkerCount(), 1);
    EXPECT_TRUE(Run(QStringLiteral("!!qm.lines[%1]").arg(walk->fID)).toBool());
    if (c.shot) {
      WaitFor([] { return false; }, 500);
      const QImage shot = view->Browser()->grab().toImage();
      EXPECT_TRUE(shot.save(QString::fromStdString(testenv::ShotPath(c.shot))));
    }
  }
}

// A note holds only while tiles in view have not come: with the server gone,
// the note for the closer level goes once the map is back at the level whose
// tiles the cache holds.
TEST_F(WebMapTabLive, TheNoConnectionNoteGoesBackAtTilesTheCacheHolds) {
  std::optional<TileServer> server(std::in_place);
  ASSERT_TRUE(server->Running());
  UseTiles(server->Template());
  ASSERT_TRUE(ShowNewMapPage());
  ASSERT_GT(TilesDrawnAtLevel(), 0);
  EXPECT_EQ(NoteText(), QString());

  server.reset();  // nothing listens at its port now
  Run("qm.map.setZoom(12, {animate: false}); 1");
  EXPECT_TRUE(WaitFor([&] { return NoteText() == Lang(43300); }, 30000))
      << NoteText().toStdString();

  Run("qm.map.setZoom(11, {animate: false}); 1");
  EXPECT_GT(TilesDrawnAtLevel(), 0);
  EXPECT_TRUE(WaitFor([&] { return NoteText().isEmpty(); }, 30000)) << NoteText().toStdString();
}

// The note on a redirect to a local file goes once the tiles in view come:
// at another level, and after a pan to tiles not asked for before.
TEST_F(WebMapTabLive, ARedirectNoteGoesOverTilesFetchedLater) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  UseTiles(server.Template());
  const QString prefix = Lang(40900).section(QStringLiteral("%s"), 0, 0);
  struct Case {
    const char* what;
    const char* move;  // what brings other tiles into view
  } cases[] = {
      {"another level", "qm.map.setZoom(qm.map.getZoom() + 1, {animate: false}); 1"},
      {"a pan", "qm.map.panBy([2 * qm.map.getSize().x, 0], {animate: false}); 1"},
  };
  for (const Case& c : cases) {
    server.RedirectTo(QStringLiteral("file:///srv/tiles"));
    ASSERT_TRUE(ShowNewMapPage()) << c.what;
    ASSERT_TRUE(WaitFor([&] { return NoteText().startsWith(prefix); }, 30000))
        << c.what << ": " << NoteText().toStdString();
    // Every tile in view has had its redirect before tiles are served
    // again: no request of the redirected view still runs, for a tile
    // brought into view to share.
    ASSERT_TRUE(WaitFor([&] { return Run("!qm.tiles.isLoading()").toBool(); }, 30000)) << c.what;
    server.RedirectTo(QString());
    Run(QString::fromLatin1(c.move));
    EXPECT_GT(TilesDrawnAtLevel(), 0) << c.what;
    EXPECT_TRUE(WaitFor([&] { return NoteText().isEmpty(); }, 30000))
        << c.what << ": " << NoteText().toStdString();
  }
}

// The note for a failed tile holds only while that tile is in view and has
// not come: a late failure for a drawn tile, for one not on the map or for
// one kept beside the view shows none.
TEST_F(WebMapTabLive, ATileNoteHoldsOnlyForATileInViewThatHasNotCome) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  UseTiles(server.Template());
  ASSERT_TRUE(ShowNewMapPage());
  ASSERT_TRUE(TilesSettled());
  const QString drawn =
      Run("(function () { for (var k in qm.tilesShown)"
          "if (qm.tilesShown[k].ok) return qm.tilesShown[k].name; return ''; })()")
          .toString();
  ASSERT_FALSE(drawn.isEmpty());
  // A tile of the layer still waiting, at the centre of the view or far
  // beside it; its name.
  const auto waiting = [&](int offset) {
    return Run(QStringLiteral("(function () { var z = qm.map.getZoom();"
                              "var p = qm.map.project(qm.map.getCenter(), z).divideBy(256).floor();"
                              "var x = p.x + %1, name = z + '/' + x + '/' + p.y;"
                              "qmTileSeen({tile: {src: 'ombrix-tile:/' + name + '.png'},"
                              "coords: {x: x, y: p.y, z: z}}, false); return name; })()")
                   .arg(offset))
        .toString();
  };
  const QString note = Lang(43302);
  struct Case {
    const char* what;
    std::function<QString()> tile;
    bool shown;
  } cases[] = {
      {"a drawn tile", [&] { return drawn; }, false},
      {"a tile not on the map", [] { return QStringLiteral("3/0/0"); }, false},
      {"a waiting tile beside the view", [&] { return waiting(20); }, false},
      {"a waiting tile in view", [&] { return waiting(0); }, true},
  };
  for (const Case& c : cases) {
    view->OnTileFailed(int(TileFailure::TooManyRequests), 429, QString(), c.tile());
    // The page takes calls in order: the note is settled by the next one.
    EXPECT_EQ(NoteText(), c.shown ? note : QString()) << c.what;
  }
  // The tile comes after all: the note goes.
  Run("(function () { for (var k in qm.tilesShown) { var t = qm.tilesShown[k];"
      "if (!t.ok) qmTileSeen({tile: {src: 'ombrix-tile:/' + t.name + '.png'}, coords: t.coords},"
      "true); } })(); 1");
  EXPECT_EQ(NoteText(), QString());
}

// A tile put on the layer again while the browser's request for its name
// still runs shares that request. When the request fails, the note says
// why for it too, though the failure was told while the tile that went was
// the one on the layer; it goes once the tile comes.
TEST_F(WebMapTabLive, ATileSharingTheRequestOfATileThatWentGetsItsNote) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  UseTiles(server.Template());
  ASSERT_TRUE(ShowNewMapPage());
  ASSERT_TRUE(TilesSettled());
  // A tile at the centre of the view, as the layer's events give it.
  Run("(function () { var z = qm.map.getZoom();"
      "var p = qm.map.project(qm.map.getCenter(), z).divideBy(256).floor();"
      "var name = z + '/' + p.x + '/' + p.y;"
      "window.qmTestTile = {tile: {src: 'ombrix-tile:/' + name + '.png', style: {}},"
      "coords: {x: p.x, y: p.y, z: z}}; })(); 1");
  const QString name = Run("qmTileName(qmTestTile)").toString();
  ASSERT_FALSE(name.isEmpty());
  const QString note = Lang(43302);
  struct Step {
    const char* what;
    const char* script;  // empty: the program tells the failure
    bool shown;
  } steps[] = {
      {"the tile is asked for", "qmTileSeen(qmTestTile, false)", false},
      {"its failure is told", "", true},
      {"the tile goes", "qmTileGone(qmTestTile)", false},
      {"a tile of its name is asked for", "qmTileSeen(qmTestTile, false)", false},
      {"the shared request fails", "qmTileFailed(qmTestTile)", true},
      {"the tile comes after all", "qmTileSeen(qmTestTile, true)", false},
  };
  for (const Step& s : steps) {
    if (*s.script)
      Run(QString::fromLatin1(s.script) + QStringLiteral("; 1"));
    else
      view->OnTileFailed(int(TileFailure::TooManyRequests), 429, QString(), name);
    // The page takes calls in order: the note is settled by the next one.
    EXPECT_EQ(NoteText(), s.shown ? note : QString()) << s.what;
  }
}

// A tile address that is no web address (here local files) fetches
// nothing, and the note over the map names the address.
TEST_F(WebMapTabLive, ATileAddressThatIsNoWebAddressIsNamedInTheNote) {
  // A folder name too long for a line of the note.
  const fs::path tiles = root / "tiles" / ("map-tiles-of-the-" + std::string(120, 'x'));
  fs::create_directories(tiles);
  const QString urlTemplate = QStringLiteral("file://") + QString::fromStdString(tiles.string()) +
                              QStringLiteral("/{z}/{x}/{y}.png");
  UseTiles(urlTemplate);
  ASSERT_TRUE(ShowNewMapPage());
  const QString expected = Lang(43660).replace(QLatin1String("%s"), urlTemplate);
  EXPECT_TRUE(WaitFor([&] { return NoteText() == expected; }, 15000)) << NoteText().toStdString();
  EXPECT_EQ(Run("document.querySelectorAll('img.leaflet-tile-loaded').length").toInt(), 0);
  EXPECT_EQ(MarkerCount(), 1);
  // The address wraps inside the note's box, which stays inside the map.
  for (int width : {820, 300}) {
    ASSERT_TRUE(ResizePane(width)) << width;
    const std::optional<Box> note = BoxOf(".qmTileNote");
    const std::optional<Box> map = BoxOf("#qmMap");
    ASSERT_TRUE(note && map) << width;
    EXPECT_TRUE(note->fits) << width;
    EXPECT_GE(note->left, map->left) << width;
    EXPECT_LE(note->right, map->right) << width;
    EXPECT_GE(note->top, map->top) << width;
  }
}

// The coordinate box, the credit and a tile note share the bottom of the
// map at every pane width: none covers another, and each text fits its box.
TEST_F(WebMapTabLive, TheCoordinateBoxTheCreditAndTheNoteNeverCoverEachOther) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  UseTiles(server.Template());
  ASSERT_TRUE(ShowNewMapPage());
  ASSERT_TRUE(TilesSettled());
  ASSERT_TRUE(WaitFor([&] { return CreditText().contains(QStringLiteral("127.0.0.1")); }));
  // Tiles drawn, then refused for a while: the note and the credit together.
  view->OnTileFailed(int(TileFailure::TooManyRequests), 429, QString());
  ASSERT_TRUE(WaitFor([&] { return !NoteText().isEmpty(); }));
  // The widest coordinates the box shows.
  Run("qm.map.fire('mousemove', {latlng: L.latLng(-45.12345678, -170.12345678)}); 1");
  ASSERT_TRUE(Run("qm.status.textContent").toString().contains(QStringLiteral("-170.12345678")));
  for (int width : {820, 480, 360, 300, 240, 180, 120}) {
    ASSERT_TRUE(ResizePane(width)) << width;
    const std::optional<Box> status = BoxOf(".qmStatus"),
                             credit = BoxOf(".leaflet-control-attribution"),
                             note = BoxOf(".qmTileNote"), map = BoxOf("#qmMap");
    ASSERT_TRUE(status && credit && note && map) << width;
    EXPECT_FALSE(Overlap(*status, *credit)) << width;
    EXPECT_FALSE(Overlap(*note, *credit)) << width;
    EXPECT_FALSE(Overlap(*note, *status)) << width;
    for (const Box* b : {&*status, &*credit, &*note}) {
      EXPECT_TRUE(b->fits) << width;
      EXPECT_GE(b->left, map->left - 0.5) << width;
      EXPECT_LE(b->right, map->right + 0.5) << width;
    }
  }
}

// A tile that fails while the page is still loading (a refused address
// fails at once) still gets its note once the page is up.
TEST_F(WebMapTabLive, ANoteForTilesThatFailedBeforeThePageWasUpIsShown) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  UseTiles(server.Template());
  const QString address = QStringLiteral("file:///nowhere/{z}/{x}/{y}.png");
  Run("window.qmOldPage = true; 1");
  view->RebuildPage(true);
  ASSERT_TRUE(view->IsMapPageShown());
  view->OnTileFailed(int(TileFailure::NotWebAddress), 0, address);
  ASSERT_TRUE(WaitFor([&] { return !Run("!!window.qmOldPage").toBool() && MapReady(); }, 30000));
  const QString expected = Lang(43660).replace(QLatin1String("%s"), address);
  EXPECT_TRUE(WaitFor([&] { return NoteText() == expected; }, 15000)) << NoteText().toStdString();
}

// The note outlives a page written anew (a language switch rebuilds it, a
// merge of tracks reloads it with its state) and reads in the language now
// chosen.
TEST_F(WebMapTabLive, TheNoteComesBackOnAPageWrittenAnewInTheLanguageNowChosen) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  UseTiles(server.Template());
  server.AnswerWith(403);
  const auto note = [] { return Lang(43301).replace(QLatin1String("%d"), QStringLiteral("403")); };
  ASSERT_TRUE(ShowNewMapPage());
  ASSERT_TRUE(WaitFor([&] { return NoteText() == note(); })) << NoteText().toStdString();
  const QString english = note();

  SetDesiredLanguage(0x407);
  ASSERT_NE(note(), english);
  const auto newPage = [&](const std::function<void()>& write) {
    Run("window.qmOldPage = true; 1");
    write();
    return WaitFor([&] { return !Run("!!window.qmOldPage").toBool() && MapReady(); }, 30000);
  };
  ASSERT_TRUE(newPage([&] { view->RebuildPage(false); }));
  EXPECT_TRUE(WaitFor([&] { return NoteText() == note(); })) << NoteText().toStdString();
  ASSERT_TRUE(newPage([] { NotifyBroadcast(0, NTF_RELOAD, nullptr); }));
  EXPECT_TRUE(WaitFor([&] { return NoteText() == note(); })) << NoteText().toStdString();
  SetDesiredLanguage(0);
}

// The page itself loads nothing remote: a picture, a script or a fetch to
// a remote address never reaches the server, even with the tests' own
// request guard off.
TEST_F(WebMapTabLive, ThePageItselfReachesNothingRemote) {
  TileServer server;
  ASSERT_TRUE(server.Running());
  ASSERT_TRUE(ShowMapPage());
  GetBrowserProfile()->setUrlRequestInterceptor(nullptr);
  Run(QStringLiteral("var i = new Image(); i.src = '%1/7/1/1.png';"
                     "var s = document.createElement('script'); s.src = '%1/7/1/2.png';"
                     "document.head.appendChild(s);"
                     "fetch('%1/7/1/3.png').catch(function () {}); 1")
          .arg(server.Base()));
  WaitFor([] { return false; }, 1500);
  GetBrowserProfile()->setUrlRequestInterceptor(LocalOnlyGuard());
  EXPECT_EQ(server.Count(), 0);
}

// A right click on the map offers none of the browser's navigation: the
// generated page has no history, and Back would leave an error page. The
// page's own Reload stays in its button bar.
TEST_F(WebMapTabLive, TheContextMenuOffersNoBrowserNavigation) {
  ASSERT_TRUE(ShowMapPage());
  CGoogleMapHtmlCtrl* b = view->Browser();
  const int before = b->ContextMenuRequests();
  QWidget* target = b->focusProxy();
  ASSERT_NE(target, nullptr);
  const QPointF at(400, 300);
  const QPointF global = target->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
  ASSERT_TRUE(WaitFor([&] { return b->ContextMenuRequests() > before; }));
  QCoreApplication::processEvents();
  QWebEnginePage* page = b->page();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* menu = qobject_cast<QMenu*>(w);
    if (!menu || !menu->isVisible()) continue;
    for (QAction* a : menu->actions()) {
      for (auto nav : {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload,
                       QWebEnginePage::ViewSource, QWebEnginePage::SavePage})
        EXPECT_NE(a, page->action(nav)) << a->text().toStdString();
    }
    menu->close();
  }
  EXPECT_TRUE(MapReady());
  EXPECT_TRUE(Run("!!document.querySelector('.qmToolbar .qmReload')").toBool());

  // The menu a page with a selection or a link would bring: the editing
  // items stay, without separators at the ends or twice in a row.
  QMenu menu;
  for (auto a : {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload})
    menu.addAction(page->action(a));
  menu.addSeparator();
  menu.addAction(page->action(QWebEnginePage::Copy));
  menu.addAction(page->action(QWebEnginePage::OpenLinkInNewWindow));
  menu.addSeparator();
  menu.addAction(page->action(QWebEnginePage::ViewSource));
  menu.addAction(page->action(QWebEnginePage::SavePage));
  menu.addSeparator();
  menu.addAction(page->action(QWebEnginePage::SelectAll));
  menu.addSeparator();
  CWebBrowser2::DropNavigationItems(&menu, page);
  const QList<QAction*> left = menu.actions();
  ASSERT_EQ(left.size(), 3);
  EXPECT_EQ(left[0], page->action(QWebEnginePage::Copy));
  EXPECT_TRUE(left[1]->isSeparator());
  EXPECT_EQ(left[2], page->action(QWebEnginePage::SelectAll));
}

// A pop-up opened near the top of the map pans into the free part of the
// map, below the button bar, where its title can be read.
TEST_F(WebMapTabLive, APopUpOpensBelowTheButtonBar) {
  ASSERT_TRUE(ShowMapPage());
  // The hut 20 pixels below the map's top edge, under the button bar.
  Run(QStringLiteral("var m = qm.markers[%1].marker;"
                     "var p = qm.map.latLngToContainerPoint(m.getLatLng());"
                     "qm.map.panBy([0, p.y - 20], {animate: false}); m.openPopup(); 1")
          .arg(hut->fID));
  const QString below = QStringLiteral(
      "(function () { var p = document.querySelector('.leaflet-popup');"
      "var b = document.querySelector('.qmToolbar'); if (!p || !b) return false;"
      "return p.getBoundingClientRect().top >= b.getBoundingClientRect().bottom; })()");
  EXPECT_TRUE(WaitFor([&] { return Run(below).toBool(); }));
}

// A pop-up opened in the map's top left corner pans clear of the zoom
// control: its title is never under the control's buttons.
TEST_F(WebMapTabLive, APopUpOpensClearOfTheZoomControl) {
  ASSERT_TRUE(ShowMapPage());
  Run(QStringLiteral("var m = qm.markers[%1].marker;"
                     "var p = qm.map.latLngToContainerPoint(m.getLatLng());"
                     "qm.map.panBy([p.x - 30, p.y - 20], {animate: false}); m.openPopup(); 1")
          .arg(hut->fID));
  const QString clear = QStringLiteral(
      "(function () { var t = document.querySelector('.leaflet-popup .qmPopupName');"
      "var z = document.querySelector('.leaflet-control-zoom'); if (!t || !z) return false;"
      "var a = t.getBoundingClientRect(), b = z.getBoundingClientRect();"
      "return a.top >= b.bottom || a.left >= b.right; })()");
  EXPECT_TRUE(WaitFor([&] { return Run(clear).toBool(); }));
}

}  // namespace
