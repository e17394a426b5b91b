// The map editor in the program: the opened project's global map, Insert
// Map's own view, the re-fit after a log read, and the document's map
// commands with their rules and pressed states.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QImage>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "settings/notify.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

using apptest::Mgr;
class MapCommandsAppTest : public apptest::RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    if (HasFatalFailure()) return;
    pictures = testenv::MakeTempDir("mappictures");
  }
  // A track over half a degree, so the global map has an area.
  void AddTrack(double lon0) {
    prjObjLib_S* prj = Mgr().GetPrjObjLib();
    kdzTypeD_S* route = NewCategory(u"Route", prj->lib, u"DefaultRouteIcon", 0);
    kdzLine_C* line = prj->NewLine(nullptr, route, u"walk");
    kdzWayPoint_C* last = nullptr;
    for (int i = 0; i < 5; ++i)
      last = kdzLine_C::InsertWayPoint(prj, line, 0, 0, GeoPt_S(lon0 + 0.1 * i, 47 + 0.05 * i, 0),
                                       prj->globalMap, last);
    prj->CalcBounds();
  }
  void InsertPicture() {
    QImage img(500, 300, QImage::Format_ARGB32);
    img.fill(qRgba(40, 120, 200, 255));
    ASSERT_TRUE(img.save(QString::fromStdString((pictures / "Lake.png").string())));
    answers.ChooseFile(pictures / "Lake.png");
    Frame()->Command(ID_INSERT_MAP)->trigger();
  }
  fs::path pictures;
};

TEST_F(MapCommandsAppTest, GlobalMapShowsBlankAndFittedAndALogReadRefits) {
  CMainAreaMapWnd* view = GetMainAreaMapWnd();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->CurrentMap(), nullptr);
  EXPECT_EQ(view->CurrentMap()->fMapGlobal, 1);
  EXPECT_EQ(GetMainMapWnd(), Frame()->MapView());

  AddTrack(8.0);
  const int before = view->Level();
  int zero = 0;
  NotifyBroadcast(0, NTF_LOG_READ, &zero);
  ASSERT_TRUE(view->HasPicture());
  GeoRegion_S region;
  ASSERT_TRUE(view->GetShownBox(region));
  // Fitted: the whole track's box is in the view.
  EXPECT_TRUE(view->MapArea().contains(view->GeoToPixel(GeoPt_S(region.min.x, region.max.y, 0))));
  EXPECT_TRUE(view->MapArea().contains(view->GeoToPixel(GeoPt_S(region.max.x, region.min.y, 0))));
  EXPECT_NE(view->Level(), before);
}

TEST_F(MapCommandsAppTest, InsertMapShowsTheNewMapInItsOwnView) {
  CMapViewWnd* first = GetMainMapWnd();
  InsertPicture();
  CMapViewWnd* now = GetMainMapWnd();
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, first);
  EXPECT_EQ(Frame()->MapView(), now);
  EXPECT_TRUE(now->View().HasPicture());
  EXPECT_EQ(now->View().Picture().size(), QSize(500, 300));
  EXPECT_NE(now->View().CurrentMap()->fMapGlobal, 1);
}

TEST_F(MapCommandsAppTest, MapCommandsFollowThePicture) {
  CMainAreaMapWnd* view = GetMainAreaMapWnd();
  ASSERT_NE(view, nullptr);
  view->ResetView();  // no picture
  Frame()->UpdateCommands();
  for (int id : {ID_ADD_POI, ID_ZOOM_100, ID_ZOOM_FIT, ID_AREA_ZOOM})
    EXPECT_FALSE(Frame()->Command(id)->isEnabled()) << id;
  EXPECT_TRUE(Frame()->Command(ID_ZOOM_IN)->isEnabled());
  const int level = view->Level();
  Frame()->Command(ID_ZOOM_IN)->trigger();  // acts only with a picture
  EXPECT_EQ(view->Level(), level);

  InsertPicture();
  view = GetMainAreaMapWnd();
  Frame()->UpdateCommands();
  for (int id : {ID_ADD_POI, ID_ZOOM_100, ID_ZOOM_FIT, ID_AREA_ZOOM})
    EXPECT_TRUE(Frame()->Command(id)->isEnabled()) << id;
  const int fitted = view->Level();
  Frame()->Command(ID_ZOOM_IN)->trigger();
  EXPECT_EQ(view->Level(), fitted + 1);
  Frame()->Command(ID_ZOOM_FIT)->trigger();
  EXPECT_EQ(view->Level(), fitted);

  Frame()->Command(ID_AREA_ZOOM)->trigger();
  Frame()->UpdateCommands();
  EXPECT_TRUE(view->m_bAreaZoom);
  EXPECT_TRUE(Frame()->Command(ID_AREA_ZOOM)->isChecked());
  Frame()->Command(ID_AREA_ZOOM)->trigger();
  Frame()->UpdateCommands();
  EXPECT_FALSE(Frame()->Command(ID_AREA_ZOOM)->isChecked());

  Frame()->Command(ID_ADD_POI)->trigger();
  Frame()->UpdateCommands();
  EXPECT_EQ(view->Mode(), kModeAddPoint);
  EXPECT_TRUE(Frame()->Command(ID_ADD_POI)->isChecked());
  // A click in add mode adds nothing and ends the mode.
  const int pois = [] {
    ptrList_T<kdzPOI_C> all;
    return Mgr().GetPrjObjLib()->GetPOIsInRegion(all, GeoRegion_S());
  }();
  view->OnLButtonDown(QPoint(50, 50));
  view->OnLButtonUp(QPoint(50, 50), MapKeys_S());
  EXPECT_FALSE(view->m_bAddPoint);
  ptrList_T<kdzPOI_C> all;
  EXPECT_EQ(Mgr().GetPrjObjLib()->GetPOIsInRegion(all, GeoRegion_S()), pois);

  // The view's own commands are there for the bars, with their check marks.
  QAction* ext = MapViewCommand(ID_MAP_SHOW_EXTPOI);
  ASSERT_NE(ext, nullptr);
  const bool was = ext->isChecked();
  ext->trigger();
  EXPECT_NE(ext->isChecked(), was);
}

}  // namespace
