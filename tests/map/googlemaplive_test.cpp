// The web map tab in a real browser: the page the view writes for a project,
// loaded from the installed web files with the network blocked, and the
// round trips between the page and the program.
#include <gtest/gtest.h>

#include <QtWidgets/QTabWidget>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "browserfixture.h"
#include "map/googlemapview.h"
#include "map/mapzoom.h"
#include "plat/xdgdirs.h"
#include "settings/notify.h"
#include "store/command/cmd_shell_double.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

using namespace browserfixture;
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
    mgr.CloseActivePrj();
    GetSharedMapZoom() = MapZoom_S();
  }

  QVariant Run(const QString& script) { return Js(view->Browser()->page(), script, 5000); }
  bool MapReady() { return Run("!!(window.qm && qm.map && qm.loaded)").toBool(); }
  int MarkerCount() { return Run("Object.keys(qm.markers).length").toInt(); }
  int POICount() {
    ptrList_T<kdzPOI_C> list;
    return mgr.GetPrjObjLib()->GetPOIsInRegion(list, GeoRegion_S{});
  }
  // Builds and shows the project's page; true once its map is up.
  bool ShowMapPage() {
    view->RebuildPage(true);
    return view->IsMapPageShown() && WaitFor([&] { return MapReady(); }, 30000);
  }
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
  EXPECT_TRUE(WaitFor([&] { return view->Script().HasDocument(); }, 5000));
}

TEST_F(WebMapTabLive, AReloadOfALoadedPageComesBackWithItsStateAndTheNewData) {
  ASSERT_TRUE(ShowMapPage());
  prjObjLib_S* prj = mgr.GetPrjObjLib();
  kdzPOI_C* lake = static_cast<kdzPOI_C*>(NewPOI(u"Lake", prj->lib, 0, 0, GeoPt_S(8.35, 46.62, 0),
                                                 GetPlaceMarkRootType(), prj->globalMap, 0));
  ASSERT_NE(lake, nullptr);
  // The page asks for a rebuild with its state, which the view writes.
  NotifyBroadcast(0, NTF_RELOAD, nullptr);
  EXPECT_TRUE(WaitFor(
      [&] { return MapReady() && Run(QStringLiteral("!!qm.markers[%1]").arg(lake->fID)).toBool(); },
      30000));
  EXPECT_EQ(MarkerCount(), 2);
}

TEST_F(WebMapTabLive, AMarkerClickSelectsThePlaceMarkInTheOtherViews) {
  ASSERT_TRUE(ShowMapPage());
  Heard heard;
  const int id = NotifySubscribe(&Listen, &heard);
  Run(QStringLiteral("qm.markers[%1].marker.fire('click'); 1").arg(hut->fID));
  EXPECT_TRUE(WaitFor([&] { return heard.event == NTF_OBJ_SELECTED; }, 5000));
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
  EXPECT_TRUE(WaitFor([&] { return Run("qm.map.getZoom()").toInt() == 13; }, 5000));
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
  ASSERT_TRUE(WaitFor([&] { return shell.placeMarkEdits.size() == 1; }, 5000));
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(POICount(), before);
  EXPECT_EQ(MarkerCount(), 1);

  // Accepted: the place mark is made where the user clicked and shown.
  shell.dialogsAnswerOk = true;
  ClickToAdd(46.57, 8.30);
  ASSERT_TRUE(WaitFor([&] { return shell.placeMarkEdits.size() == 2; }, 5000));
  kdzPOI_C* made = shell.placeMarkEdits.back().first;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(POICount(), before + 1);
  EXPECT_EQ(std::u16string(made->fName), u"My PlaceMark");
  EXPECT_NEAR(made->GetPos().y, 46.57, 1e-6);
  EXPECT_NEAR(made->GetPos().x, 8.30, 1e-6);
  EXPECT_TRUE(WaitFor(
      [&] { return Run(QStringLiteral("!!qm.markers[%1]").arg(made->fID)).toBool(); }, 5000));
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
  EXPECT_TRUE(WaitFor([&] { return view->IsMapPageShown(); }, 5000));
  EXPECT_TRUE(WaitFor([&] { return MapReady(); }, 30000));
  EXPECT_EQ(MarkerCount(), 1);
}

}  // namespace
