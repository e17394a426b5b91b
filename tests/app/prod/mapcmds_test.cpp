// The map editor in the program: the opened project's global map, Insert
// Map's own view, the re-fit after a log read, and the document's map
// commands with their rules and pressed states.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolButton>
#include <functional>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/dialogs/placemarkpropdlg.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/mapedit_fixture.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "map/objpopupinfownd.h"
#include "settings/notify.h"
#include "settings/viewoptions.h"
#include "store/command/prjcmdobj.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

using apptest::Mgr;
// Drives the running program's map commands through the frame's Map menu, the Track Editor's
// context menu and direct mouse calls on the view, then checks the project, the view and the
// pressed states. The helpers find menu items by object name, count place marks and tracks, and
// supply a track or a picture to work on. The project, the view options and the current map window
// are shared state: a test that inserts a picture has to fetch the window again, and tests that
// depend on options reset them first.
class MapCommandsAppTest : public apptest::MapEditTest {
 protected:
  // A fatal failure in the base SetUp only returns from that function, so it is checked here
  // before anything relies on the running program.
  void SetUp() override {
    MapEditTest::SetUp();
    if (HasFatalFailure()) return;
    pictures = testenv::MakeTempDir("mappictures");
  }
  // A track over half a degree, so the global map has an area.
  kdzLine_C* AddTrack(double lon0) {
    // The points carry no log times. They run from lon0, 47 to lon0 + 0.4, 47.2, and each is
    // inserted after the one before through last, which keeps them in order. The bounds are worked
    // out again at the end, once the points are in.
    prjObjLib_S* prj = Mgr().GetPrjObjLib();
    kdzTypeD_S* route = NewCategory(u"Route", prj->lib, u"DefaultRouteIcon", 0);
    kdzLine_C* line = prj->NewLine(nullptr, route, u"walk");
    kdzWayPoint_C* last = nullptr;
    for (int i = 0; i < 5; ++i)
      last = kdzLine_C::InsertWayPoint(prj, line, 0, 0, GeoPt_S(lon0 + 0.1 * i, 47 + 0.05 * i, 0),
                                       prj->globalMap, last);
    prj->CalcBounds();
    return line;
  }
  // Opens the Track Editor's context menu at a point as a right click does
  // and hands it to fn while it shows; it closes afterwards unless fn
  // triggered an item.
  void WithContextMenu(QPoint at, const std::function<void(QMenu*)>& fn) {
    // The timer is queued before the event is sent, because ran is checked straight after
    // sendEvent: the callback has to run inside that call, while the menu is open. With no popup
    // active, ran stays false and the check at the end reports it.
    CMapViewWnd* wnd = GetMainMapWnd();
    ASSERT_NE(wnd, nullptr);
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ran = menu != nullptr;
      if (!menu) return;
      fn(menu);
      // A menu left open would hold up sendEvent, so it is closed here if fn did not already make
      // it go away.
      if (menu->isVisible()) menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, wnd->mapToGlobal(at));
    QApplication::sendEvent(wnd, &event);
    EXPECT_TRUE(ran) << "no context menu showed";
  }
  // Finds a command by the object name built from its id, so the text and language of the menu do
  // not matter. Null means the menu does not offer the command, which some tests expect.
  static QAction* Item(QWidget* menu, int id) {
    for (QAction* a : menu->actions())
      if (a->objectName() == QStringLiteral("MapCommand%1").arg(id)) return a;
    return nullptr;
  }
  // The frame's Map menu as it is about to show.
  QMenu* MapMenu() {
    // The menu is known by its text id, not its caption. Emitting aboutToShow lets it prepare its
    // items without opening, so calling this again after a command gives the check marks as the
    // user would then see them.
    for (QAction* a : Frame()->menuBar()->actions())
      if (QMenu* m = a->menu(); m && m->property(kTextIdProperty).toUInt() == 42003) {
        emit m->aboutToShow();
        return m;
      }
    return nullptr;
  }
  // The name prefix limits the search to the entries for maps, so a command that happened to have
  // the same text would not match.
  static QAction* MapItem(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->objectName().startsWith(QStringLiteral("MapItem")) && a->text() == text) return a;
    return nullptr;
  }
  // Counts with a default region and returns what GetPOIsInRegion reports. The tests compare this
  // count before and after an edit, so they do not depend on what a project starts with.
  static int PlaceMarks() {
    ptrList_T<kdzPOI_C> all;
    return Mgr().GetPrjObjLib()->GetPOIsInRegion(all, GeoRegion_S());
  }
  static int Tracks() {
    ptrList_T<kdzLine_C> lines;
    return Mgr().GetPrjObjLib()->GetLines(lines);
  }
  // A plain 500 by 300 picture of one colour, which lakePixels can later find in a grab. The file
  // name matters too: the map is listed as "Lake". The answer to the file question is set before
  // the trigger, since the command asks for it while it runs.
  void InsertPicture() {
    QImage img(500, 300, QImage::Format_ARGB32);
    img.fill(qRgba(40, 120, 200, 255));
    ASSERT_TRUE(img.save(QString::fromStdString((pictures / "Lake.png").string())));
    answers.ChooseFile(pictures / "Lake.png");
    Frame()->Command(ID_INSERT_MAP)->trigger();
  }
  // Made in SetUp; InsertPicture writes its file here.
  fs::path pictures;
};

TEST_F(MapCommandsAppTest, GlobalMapShowsBlankAndFittedAndALogReadRefits) {
  CMainAreaMapWnd* view = GetMainAreaMapWnd();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->CurrentMap(), nullptr);
  EXPECT_EQ(view->CurrentMap()->fMapGlobal, 1);
  EXPECT_EQ(GetMainMapWnd(), Frame()->MapView());

  AddTrack(8.0);
  // Read after the track is added but before the broadcast, so the change of level checked at the
  // end comes from the log read and not from adding points.
  const int before = view->Level();
  int zero = 0;
  // The view is checked right after this with no events processed between, so the re-fit has to be
  // done by the time the broadcast returns.
  NotifyBroadcast(0, NTF_LOG_READ, &zero);
  ASSERT_TRUE(view->HasPicture());
  // Two opposite corners are enough for an upright box: upper left is min x with max y, lower
  // right is max x with min y, because latitude grows upwards while pixel rows grow downwards.
  GeoRegion_S region;
  ASSERT_TRUE(view->GetShownBox(region));
  // Fitted: the whole track's box is in the view.
  EXPECT_TRUE(view->MapArea().contains(view->GeoToPixel(GeoPt_S(region.min.x, region.max.y, 0))));
  EXPECT_TRUE(view->MapArea().contains(view->GeoToPixel(GeoPt_S(region.max.x, region.min.y, 0))));
  EXPECT_NE(view->Level(), before);
}

TEST_F(MapCommandsAppTest, InsertMapShowsTheNewMapInItsOwnView) {
  // Kept only to compare addresses: inserting a map must make another window current, not reuse
  // the one that shows the global map.
  CMapViewWnd* first = GetMainMapWnd();
  InsertPicture();
  CMapViewWnd* now = GetMainMapWnd();
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, first);
  EXPECT_EQ(Frame()->MapView(), now);
  EXPECT_TRUE(now->View().HasPicture());
  // The picture keeps the pixel size of its file; fitting changes the zoom level, not the picture.
  EXPECT_EQ(now->View().Picture().size(), QSize(500, 300));
  EXPECT_NE(now->View().CurrentMap()->fMapGlobal, 1);
}

TEST_F(MapCommandsAppTest, MapCommandsFollowThePicture) {
  CMainAreaMapWnd* view = GetMainAreaMapWnd();
  ASSERT_NE(view, nullptr);
  view->ResetView();  // no picture
  // Enabled and checked states are brought up to date by UpdateCommands, so it comes before the
  // checks of them throughout this test.
  Frame()->UpdateCommands();
  for (int id : {ID_ADD_POI, ID_ZOOM_100, ID_ZOOM_FIT, ID_AREA_ZOOM})
    EXPECT_FALSE(Frame()->Command(id)->isEnabled()) << id;
  // Zoom In stays enabled without a picture, unlike the four above, so the test also triggers it
  // and makes sure the level does not move.
  EXPECT_TRUE(Frame()->Command(ID_ZOOM_IN)->isEnabled());
  const int level = view->Level();
  Frame()->Command(ID_ZOOM_IN)->trigger();  // acts only with a picture
  EXPECT_EQ(view->Level(), level);

  InsertPicture();
  // The insertion made a new window, so the old view pointer no longer stands for the map on show.
  view = GetMainAreaMapWnd();
  Frame()->UpdateCommands();
  for (int id : {ID_ADD_POI, ID_ZOOM_100, ID_ZOOM_FIT, ID_AREA_ZOOM})
    EXPECT_TRUE(Frame()->Command(id)->isEnabled()) << id;
  // The level right after insertion is already the fitted one. Zoom In adds one to it and Fit
  // comes back to the same number, which shows that a higher level is a closer view.
  const int fitted = view->Level();
  Frame()->Command(ID_ZOOM_IN)->trigger();
  EXPECT_EQ(view->Level(), fitted + 1);
  Frame()->Command(ID_ZOOM_FIT)->trigger();
  EXPECT_EQ(view->Level(), fitted);

  Frame()->Command(ID_AREA_ZOOM)->trigger();
  Frame()->UpdateCommands();
  EXPECT_TRUE(view->m_bAreaZoom);
  EXPECT_TRUE(Frame()->Command(ID_AREA_ZOOM)->isChecked());
  // The command is a toggle. Switching it off here also clears the way for the add mode that
  // follows.
  Frame()->Command(ID_AREA_ZOOM)->trigger();
  Frame()->UpdateCommands();
  EXPECT_FALSE(Frame()->Command(ID_AREA_ZOOM)->isChecked());

  Frame()->Command(ID_ADD_POI)->trigger();
  Frame()->UpdateCommands();
  EXPECT_EQ(view->Mode(), kModeAddPoint);
  EXPECT_TRUE(Frame()->Command(ID_ADD_POI)->isChecked());
  // A click in add mode opens the new place mark's dialog; Cancel adds
  // nothing and ends the mode.
  const int pois = PlaceMarks();
  bool shown = false;
  // Set up before the click, because the dialog opens while the mouse calls run and something has
  // to answer it then.
  apptest::WhenShown<CPlacemarkPropDlg>([](CPlacemarkPropDlg* d) { d->reject(); }, &shown);
  view->OnLButtonDown(QPoint(50, 50));
  view->OnLButtonUp(QPoint(50, 50), MapKeys_S());
  EXPECT_TRUE(shown);
  EXPECT_FALSE(view->m_bAddPoint);
  EXPECT_EQ(PlaceMarks(), pois);

  // The view's own commands are there for the bars, with their check marks.
  QAction* ext = MapViewCommand(ID_MAP_SHOW_EXTPOI);
  ASSERT_NE(ext, nullptr);
  // The starting value is read rather than assumed, so the check holds whichever way the option
  // was set before.
  const bool was = ext->isChecked();
  ext->trigger();
  EXPECT_NE(ext->isChecked(), was);
}

TEST_F(MapCommandsAppTest, ContextMenuAndMapMenuOfferTheViewsCommands) {
  // opt refers to the program's own options, not a copy, so later reads see what the commands
  // change. Resetting it to defaults keeps options left by another test out of the expected check
  // marks.
  AppViewOptions_S& opt = AppViewOptions_S::g_GetViewOptions();
  opt = AppViewOptions_S();
  kdzLine_C* walk = AddTrack(8.0);
  CMainAreaMapWnd* view = ShowTracks();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->HasPicture());
  const QPoint empty(15, view->MapArea().bottom() - 15);
  // The point lies 15 pixels in from the lower left corner. It has to be free of objects, or the
  // menu would be the one for a track or point.
  ASSERT_EQ(view->FindObjAt(empty), nullptr);

  WithContextMenu(empty, [&](QMenu* menu) {
    struct Expect {
      int id;
      bool enabled, checked;
    } items[] = {
        {ID_MAP_NEW_ROUTE, true, false},
        {ID_MAP_NEW_ROUTE_HERE, true, false},
        {ID_MAP_CONTINUE_TRACK, false, false},  // no track's end under the click
        {ID_MAP_SHOW_CALIB, false, false},      // the global map has none
        {ID_MAP_SHOW_EXTPOI, true, opt.m_bShowExternalPOI != 0},
        {ID_MAP_SHOW_INFOTIP, true, opt.m_bShowPOIInfoTip != 0},
    };
    // A failed ASSERT in here leaves only the lambda; WithContextMenu still closes the menu and
    // the test goes on.
    for (const Expect& e : items) {
      QAction* a = Item(menu, e.id);
      ASSERT_NE(a, nullptr) << e.id;
      EXPECT_EQ(a->isEnabled(), e.enabled) << e.id;
      EXPECT_EQ(a->isChecked(), e.checked) << e.id;
    }
    // A calibration point would calibrate nothing here.
    EXPECT_EQ(Item(menu, ID_MAP_ADD_CALIB), nullptr);
    // Triggered after the check marks were compared, since the trigger flips the option they were
    // built from.
    Item(menu, ID_MAP_SHOW_EXTPOI)->trigger();
  });
  // One trigger from the defaults must give the opposite of a freshly made options object.
  EXPECT_EQ(opt.m_bShowExternalPOI != 0, !AppViewOptions_S().m_bShowExternalPOI);

  QMenu* map = MapMenu();
  ASSERT_NE(map, nullptr);
  for (int id : {ID_MAP_NEW_ROUTE, ID_MAP_SHOW_CALIB, ID_MAP_SHOW_EXTPOI, ID_MAP_SHOW_INFOTIP})
    ASSERT_NE(Item(map, id), nullptr) << id;
  EXPECT_EQ(Item(map, ID_MAP_ADD_CALIB), nullptr);
  EXPECT_EQ(Item(map, ID_MAP_SHOW_EXTPOI)->isChecked(), opt.m_bShowExternalPOI != 0);
  EXPECT_FALSE(Item(map, ID_MAP_SHOW_CALIB)->isEnabled());
  QAction* global = MapItem(map, QStringLiteral("Global Map"));
  ASSERT_NE(global, nullptr);
  EXPECT_TRUE(global->isChecked());

  // The information tip from the Map menu: a click on a place mark shows
  // its pop-up.
  const bool tip = opt.m_bShowPOIInfoTip != 0;
  Item(map, ID_MAP_SHOW_INFOTIP)->trigger();
  EXPECT_NE(opt.m_bShowPOIInfoTip != 0, tip);
  // Makes sure the tip is on for the click below. If it started on, the first trigger turned it
  // off and this one turns it on again; if it started off, the first trigger was enough.
  if (!opt.m_bShowPOIInfoTip) Item(map, ID_MAP_SHOW_INFOTIP)->trigger();
  prjObjLib_S* prj = Mgr().GetPrjObjLib();
  const QPoint chapel = view->MapArea().center() + QPoint(0, 60);
  // The spot must be free before the mark is made there, so that the click below can select
  // nothing but the new place mark.
  ASSERT_EQ(view->FindObjAt(chapel), nullptr);
  NewPOI(u"Chapel", prj->lib, 0, 0, view->PixelToGeo(chapel), GetPlaceMarkRootType(),
         prj->globalMap, 0);
  // A work area reaching 5000 pixels to either side of the origin leaves room for the pop-up, so
  // the result does not hang on the size of the test machine's screen.
  view->ObjPopup().m_workArea = [](QPoint) { return QRect(-5000, -5000, 10000, 10000); };
  view->OnMouseMove(chapel);
  view->OnLButtonDown(chapel);
  view->OnLButtonUp(chapel, MapKeys_S());
  ASSERT_NE(view->GetFirstSelected(), nullptr);
  EXPECT_EQ(view->GetFirstSelected()->uType, OBJ_POI);
  EXPECT_TRUE(view->IsObjInfoShown());
  // Puts the pop-up away before the drawing clicks start.
  HideMapPopups();

  // Add a New Route from the Map menu: two clicks and a double click make a
  // new track; the undo button takes it away.
  const int tracks = Tracks();
  // The menu is prepared afresh for each look at it, as the check mark has to follow the mode: set
  // while the line is drawn, cleared once the double click ends it.
  Item(MapMenu(), ID_MAP_NEW_ROUTE)->trigger();
  EXPECT_TRUE(Item(MapMenu(), ID_MAP_NEW_ROUTE)->isChecked());
  EXPECT_EQ(view->Mode(), kModeDrawLine);
  const QPoint a(40, 40), b(90, 60), c(140, 40);
  for (QPoint p : {a, b}) {
    view->OnMouseMove(p);
    view->OnLButtonDown(p);
    view->OnLButtonUp(p, MapKeys_S());
  }
  view->OnLButtonDblClk(c);
  ASSERT_EQ(Tracks(), tracks + 1);
  EXPECT_FALSE(Item(MapMenu(), ID_MAP_NEW_ROUTE)->isChecked());
  // The undo button's state is refreshed explicitly before it is read. A single click on it must
  // take away the whole new track, not just its last point.
  GetMainMapWnd()->RefreshButtons();
  QToolButton* undo = GetMainMapWnd()->Button(ID_MAPBTN_UNDO);
  ASSERT_TRUE(undo->isEnabled());
  undo->click();
  EXPECT_EQ(Tracks(), tracks);

  // Continue Track at the track's last point: the clicks extend it.
  const QPoint end = view->GeoToPixel(walk->GetLastWayPoint()->GetPos());
  WithContextMenu(end, [&](QMenu* menu) {
    QAction* cont = Item(menu, ID_MAP_CONTINUE_TRACK);
    ASSERT_NE(cont, nullptr);
    EXPECT_TRUE(cont->isEnabled());
    cont->trigger();
  });
  EXPECT_TRUE(view->m_bDrawLine);
  // The line being edited is the existing track itself, so the new points go onto walk instead of
  // into a second track.
  EXPECT_EQ(view->LineEdit().line, walk);
  const QPoint further = end + QPoint(30, 20);
  view->OnMouseMove(further);
  view->OnLButtonDown(further);
  view->OnLButtonUp(further, MapKeys_S());
  view->OnLButtonDblClk(further + QPoint(25, 0));
  ptrList_T<kdzWayPoint_C> points;
  // Five points from AddTrack, one from the click and one from the double click that ends the line
  // make seven.
  EXPECT_EQ(walk->GetWayPoints(points, -1), 7);

  // Add a New Route Here starts at the right click.
  WithContextMenu(empty, [&](QMenu* menu) { Item(menu, ID_MAP_NEW_ROUTE_HERE)->trigger(); });
  // The right click alone supplies the first vertex; no left click has been made yet. Its column
  // and row must be the very pixel where the menu was opened.
  ASSERT_EQ(view->LineEdit().vertices.size(), 1u);
  EXPECT_EQ(QPoint(view->LineEdit().vertices[0].column, view->LineEdit().vertices[0].row), empty);
  view->OnMapCommand(ID_MAP_NEW_ROUTE);  // off again
  // The options outlive this test, so they go back to their defaults.
  opt = AppViewOptions_S();
}

TEST_F(MapCommandsAppTest, AddNewPoiAddsThePlaceMarkAtTheClickAndUndoRemovesIt) {
  AddTrack(8.0);
  CMainAreaMapWnd* view = ShowTracks();
  ASSERT_NE(view, nullptr);
  const int before = PlaceMarks();
  const QPoint at = view->MapArea().center() + QPoint(0, 70);
  Frame()->UpdateCommands();
  ASSERT_TRUE(Frame()->Command(ID_ADD_POI)->isEnabled());
  Frame()->Command(ID_ADD_POI)->trigger();
  bool shown = false;
  // The same dialog as for Cancel, but accepted unchanged, so the mark gets the name the dialog
  // offers: "My PlaceMark", checked below.
  apptest::WhenShown<CPlacemarkPropDlg>([](CPlacemarkPropDlg* d) { d->accept(); }, &shown);
  view->OnLButtonDown(at);
  view->OnLButtonUp(at, MapKeys_S());
  ASSERT_TRUE(shown);
  ASSERT_EQ(PlaceMarks(), before + 1);
  // The new mark is left selected, which is how the test gets hold of it.
  auto* poi = static_cast<kdzPOI_C*>(view->GetFirstSelected());
  ASSERT_NE(poi, nullptr);
  EXPECT_EQ(poi->uType, OBJ_POI);
  EXPECT_EQ(std::u16string(poi->fName), u"My PlaceMark");
  // The click goes from pixels to a position and back to pixels, and rounding may move it by one
  // pixel each way.
  const QPoint off = view->GeoToPixel(poi->GetPos()) - at;
  EXPECT_LE(std::abs(off.x()), 1);
  EXPECT_LE(std::abs(off.y()), 1);
  EXPECT_TRUE(app->Document()->IsModified());
  // The Track Editor's undo button removes it again.
  GetMainMapWnd()->RefreshButtons();
  GetMainMapWnd()->Button(ID_MAPBTN_UNDO)->click();
  EXPECT_EQ(PlaceMarks(), before);
  // The removed mark must leave the selection too, or the view would still point at an object that
  // is gone from the project.
  EXPECT_TRUE(view->Selection().empty());
}

TEST_F(MapCommandsAppTest, OneDeletePressDeletesTheClickedTrackPoint) {
  kdzLine_C* walk = AddTrack(8.0);
  CMainAreaMapWnd* view = ShowTracks();
  ASSERT_NE(view, nullptr);
  // The second of five points, so the deletion takes a point from inside the track and not one of
  // its ends.
  kdzWayPoint_C* second = walk->GetFirstWayPoint()->GetNext(-1);
  const QPoint at = view->GeoToPixel(second->GetPos());
  view->OnMouseMove(at);
  view->OnLButtonDown(at);
  view->OnLButtonUp(at, MapKeys_S());
  ASSERT_EQ(view->GetFirstSelected(), second);
  // One press and no release is sent, and no dialog answer is prepared. The key goes to the map
  // window, while the selection it acts on belongs to the view. Four of the five points must be
  // left.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(GetMainMapWnd(), &press);
  ptrList_T<kdzWayPoint_C> points;
  EXPECT_EQ(walk->GetWayPoints(points, -1), 4);
  EXPECT_TRUE(view->Selection().empty());
}

TEST_F(MapCommandsAppTest, ZoomButtonsFollowALogRead) {
  CMapViewWnd* wnd = GetMainMapWnd();
  ASSERT_NE(wnd, nullptr);
  // An empty project's global map has no area: no picture, no zooming.
  EXPECT_FALSE(wnd->View().HasPicture());
  EXPECT_FALSE(wnd->Button(ID_MAPBTN_ZOOMIN)->isEnabled());
  AddTrack(8.0);
  int zero = 0;
  // Unlike the undo checks elsewhere, nothing calls RefreshButtons after this: the zoom buttons
  // must follow the log read by themselves.
  NotifyBroadcast(0, NTF_LOG_READ, &zero);
  ASSERT_TRUE(GetMainMapWnd()->View().HasPicture());
  EXPECT_TRUE(GetMainMapWnd()->Button(ID_MAPBTN_ZOOMIN)->isEnabled());
  EXPECT_TRUE(GetMainMapWnd()->Button(ID_MAPBTN_ZOOMOUT)->isEnabled());
}

TEST_F(MapCommandsAppTest, InsertedMapShowsAtOnceAndAgainAfterSaveAndReopen) {
  AddTrack(8.0);
  ShowTracks();
  // A fixed size and a shown frame give the grabs below a real layout to draw.
  Frame()->resize(1000, 700);
  Frame()->show();
  const QRgb lake = qRgb(40, 120, 200);
  auto shot = [this] {
    CMapViewWnd* wnd = GetMainMapWnd();
    // The map's tab is brought to the front and pending events are run first, so that the grab
    // shows the map as it now stands. RGB32 gives the pixel comparison one known format.
    Frame()->m_wndUpperTabs->setCurrentWidget(wnd);
    QApplication::processEvents();
    return wnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  auto lakePixels = [&](const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        // The map is kept as JPEG: near the colour is the colour.
        const QRgb c = img.pixel(x, y);
        // Each channel may differ by up to 7, so red passes from 33 to 47 around 40. The
        // comparison yields 0 or 1, which is added to the count.
        n += std::abs(qRed(c) - qRed(lake)) < 8 && std::abs(qGreen(c) - qGreen(lake)) < 8 &&
             std::abs(qBlue(c) - qBlue(lake)) < 8;
      }
    return n;
  };
  InsertPicture();
  // Shown at once, fitted: no Fit to window needed. Fitting steps by zoom
  // levels, so the picture fills between an eighth and all of the view.
  const QImage first = shot();
  EXPECT_GT(lakePixels(first), first.width() * first.height() / 8);

  // The Map menu lists the global map first, then the inserted one, and
  // switches between them.
  QMenu* map = MapMenu();
  QList<QAction*> items;
  for (QAction* a : map->actions())
    if (a->objectName().startsWith(QStringLiteral("MapItem"))) items.push_back(a);
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), QStringLiteral("Global Map"));
  EXPECT_EQ(items[1]->text(), QStringLiteral("Lake"));
  EXPECT_TRUE(items[1]->isChecked());
  items[0]->trigger();
  EXPECT_EQ(GetMainAreaMapWnd()->CurrentMap()->fMapGlobal, 1);
  // Not one pixel of the picture may remain once the global map is chosen; a leftover would mean
  // the old map is still drawn.
  EXPECT_EQ(lakePixels(shot()), 0);
  EXPECT_TRUE(MapItem(MapMenu(), QStringLiteral("Global Map"))->isChecked());
  MapItem(MapMenu(), QStringLiteral("Lake"))->trigger();
  EXPECT_GT(lakePixels(shot()), 0);

  // Saved as a package, opened again: the map is listed and shows.
  const fs::path package = user.documents / "lake.qmm";
  prjCmdObj_C& cmd = prjCmdObj_C::g_GetPrjCmdObj();
  ASSERT_EQ(Mgr().SaveActivePrj(), 0);
  // The document counts as unmodified from here on, before NewPrj replaces the project.
  app->Document()->SetModifiedFlag(false);
  ASSERT_TRUE(cmd.ExportPrj(app->Document()->GetPathName(), apptest::Q(package)))
      << answers.LastMessage().toStdString();
  // A blank project takes the place of the edited one, so the map found later has to come from the
  // imported package.
  ASSERT_TRUE(cmd.NewPrj(QStringLiteral("Blank"), QString()));
  // The package replaces the saved "lake" project: asked first, and yes.
  answers.Answer(kIdYes);
  // The name to open comes from the import; an empty one means it failed.
  const QString imported = cmd.ImportPrj(apptest::Q(package));
  ASSERT_FALSE(imported.isEmpty());
  ASSERT_TRUE(cmd.OpenPrj(imported));
  QAction* again = MapItem(MapMenu(), QStringLiteral("Lake"));
  ASSERT_NE(again, nullptr);
  again->trigger();
  CMainAreaMapWnd* view = GetMainAreaMapWnd();
  ASSERT_TRUE(view->HasPicture());
  EXPECT_EQ(view->Picture().size(), QSize(500, 300));
  EXPECT_GT(lakePixels(shot()), 0);
  const QImage frame = Frame()->grab().toImage();
  EXPECT_TRUE(frame.save(QString::fromStdString(testenv::ShotPath("mapeditor-insertedmap.png"))));
  Frame()->hide();
}

// Show Calibration Points, offered on a map of its own, draws the map's
// calibration points and takes them away again.
TEST_F(MapCommandsAppTest, ShowCalibrationPointsDrawsTheMapsPoints) {
  AppViewOptions_S& opt = AppViewOptions_S::g_GetViewOptions();
  // Start from the defaults, in which the points are not drawn; the first count below relies on
  // that.
  opt = AppViewOptions_S();
  Frame()->resize(1000, 700);
  Frame()->show();
  InsertPicture();
  CMainAreaMapWnd* view = GetMainAreaMapWnd();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->CurrentMap()->fMapGlobal, 1);
  prjObjLib_S* prj = Mgr().GetPrjObjLib();
  // The point sits at pixel 250, 150, the middle of the 500 by 300 picture.
  ASSERT_NE(NewCP(u"bridge", prj->lib, view->CurrentMap(), 250, 150, 8.5, 47.3), nullptr);
  // On a picture without calibration a view coordinate is the pixel times kPictureStep. The row is
  // negated because rows count downwards while y grows upwards.
  const QPoint at = view->GeoToPixel(
      GeoPt_S(250 * AreaMapWnd_V::kPictureStep, -150 * AreaMapWnd_V::kPictureStep, 0));
  // Counts pixels of exactly the mark's red in a square of 21 by 21 around the point, at most 441.
  // The bounds check skips positions outside the grab.
  auto targetPixels = [&] {
    CMapViewWnd* wnd = GetMainMapWnd();
    Frame()->m_wndUpperTabs->setCurrentWidget(wnd);
    QApplication::processEvents();
    const QImage img = wnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = at.y() - 10; y <= at.y() + 10; ++y)
      for (int x = at.x() - 10; x <= at.x() + 10; ++x)
        n += img.rect().contains(x, y) && img.pixel(x, y) == kCalibPointRed.rgb();
    return n;
  };
  // The picture itself must have none of that red here, so that a later count can only come from
  // the mark.
  EXPECT_EQ(targetPixels(), 0);
  const QPoint empty(15, 15 + 60);
  for (bool on : {true, false}) {
    WithContextMenu(empty, [&](QMenu* menu) {
      QAction* show = Item(menu, ID_MAP_SHOW_CALIB);
      ASSERT_NE(show, nullptr);
      EXPECT_TRUE(show->isEnabled());
      // The menu is read before its item is triggered, so it still shows the state of the round
      // before: unchecked in the first, checked in the second.
      EXPECT_EQ(show->isChecked(), !on);
      show->trigger();
    });
    EXPECT_EQ(opt.m_bShowCalibPoint != 0, on);
    if (on)
      EXPECT_GT(targetPixels(), 20);
    else
      EXPECT_EQ(targetPixels(), 0);
  }
  Frame()->hide();
  opt = AppViewOptions_S();
}

}  // namespace
