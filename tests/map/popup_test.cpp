// The balloon tip of the web map and the map view's object pop-up: their
// shapes and placement, their timers under a test clock and cursor, and the
// view's operations that show, refresh and hide the pop-up.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QPainter>
#include <filesystem>

#include "browserfixture.h"
#include "common/testenv.h"
#include "map/mainmapview.h"
#include "map/mapobjhdl.h"
#include "map/mapviewwnd.h"
#include "map/objinfoform.h"
#include "map/objpopupinfownd.h"
#include "map/xinfotip.h"
#include "settings/viewoptions.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

// ---- the web map's balloon tip -------------------------------------------------

struct TipCase {
  // Extent of the text alone, without the balloon's margins.
  QSize text;
  // Balloon body: the text plus 24 in width and 20 in height, so 100 x 13 gives 124 x 33.
  int w, h;
  // The body plus 25 in height for the tail, so 33 becomes 58.
  QSize window;
  QPoint offset;  // window's top left minus the position
};

TEST(XInfoTip, ShapeTable) {
  const TipCase cases[] = {
      {{100, 13}, 124, 33, {124, 58}, {-112, -48}},
      {{100, 26}, 124, 46, {124, 71}, {-112, -61}},
      {{0, 0}, 24, 20, {24, 45}, {-12, -35}},
  };
  for (const TipCase& c : cases) {
    const XInfoTipShape_S s = XInfoTipShapeFor(c.text);
    EXPECT_EQ(s.w, c.w) << c.text.width() << "x" << c.text.height();
    EXPECT_EQ(s.h, c.h);
    EXPECT_EQ(s.WindowSize(), c.window);
    // The window is placed so that the tail's tip lands on the position. For the first case the
    // tip is at (124 - 12, 58 - 10) = (112, 48), hence the offset (-112, -48). The point (500,
    // 400) is arbitrary, as it is subtracted again.
    EXPECT_EQ(s.WindowPos(QPoint(500, 400)) - QPoint(500, 400), c.offset);
    // The tail's tip is the lowest point of the region, at the bottom right.
    EXPECT_TRUE(s.Region().contains(s.Tip() - QPoint(1, 2)));
    EXPECT_FALSE(s.Region().contains(s.Tip() + QPoint(0, 2)));
    EXPECT_EQ(s.Tip(), QPoint(s.w - 12, s.WindowSize().height() - 10));
  }
}

// Text extents depend on the font, so this compares the two shapes with each other instead of with
// fixed sizes.
TEST(XInfoTip, SecondLineMakesTheBalloonTallerWithTheTailStillBottomRight) {
  mapfixture::EnsureGuiApp();
  CXInfoTip tip;
  tip.Create(nullptr);
  const XInfoTipShape_S one = XInfoTipShapeFor(tip.TextExtent(QStringLiteral("Zurich")));
  const XInfoTipShape_S two = XInfoTipShapeFor(tip.TextExtent(QStringLiteral("Zurich\nBern")));
  EXPECT_GT(two.h, one.h);
  // The window is h + 25 high and the tip lies 10 above its bottom, which gives h + 15.
  EXPECT_EQ(two.Tip(), QPoint(two.w - 12, two.h + 15));
}

// Tests step the tip by hand: they call OnTimer with the timer that would be due and set cursor
// instead of moving the mouse, so nothing waits for real time. The tip reads the fixture's cursor
// through m_cursor.
class TipTimers : public ::testing::Test {
 protected:
  TipTimers() {
    mapfixture::EnsureGuiApp();
    tip.Create(nullptr);
    tip.m_cursor = [this] { return cursor; };
  }
  QPoint cursor{600, 400};
  CXInfoTip tip;
};

TEST_F(TipTimers, ShowsAfterTheDelayOnTheMouseAndHidesWhenItMoves) {
  // Show does not display anything yet; it stores the text and starts the show timer.
  tip.Show(QStringLiteral("12.5 km"));
  EXPECT_FALSE(tip.isVisible());
  EXPECT_EQ(tip.RunningTimer(), CXInfoTip::kTimerShow);
  EXPECT_EQ(tip.RunningInterval(), 500);
  // The show timer places the tail's tip on the cursor, displays the window and hands over to the
  // watch timer, so one of the two runs at a time.
  tip.OnTimer(CXInfoTip::kTimerShow);
  ASSERT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.geometry().topLeft() + tip.m_shape.Tip(), cursor);
  EXPECT_EQ(tip.RunningTimer(), CXInfoTip::kTimerWatch);
  EXPECT_EQ(tip.RunningInterval(), 500);
  tip.OnTimer(CXInfoTip::kTimerWatch);
  EXPECT_TRUE(tip.isVisible()) << "the mouse has not moved";
  // A single pixel of movement is enough to hide the tip at the next watch tick.
  cursor += QPoint(1, 0);
  tip.OnTimer(CXInfoTip::kTimerWatch);
  EXPECT_FALSE(tip.isVisible());
  // Zero means that no timer is running.
  EXPECT_EQ(tip.RunningTimer(), 0);
}

TEST_F(TipTimers, GivenPositionWinsOverTheMouse) {
  const QPoint at(300, 200);
  tip.Show(QStringLiteral("x"), &at);
  tip.OnTimer(CXInfoTip::kTimerShow);
  EXPECT_EQ(tip.geometry().topLeft() + tip.m_shape.Tip(), at);
  // The watch timer compares the mouse with the place the tip was shown for. That is (300, 200)
  // here and the mouse is at (600, 400), so the first tick hides it.
  tip.OnTimer(CXInfoTip::kTimerWatch);
  EXPECT_FALSE(tip.isVisible()) << "the mouse is elsewhere";
}

TEST_F(TipTimers, NewTextWhileVisibleKeepsTheOldShapeUntilTheTimer) {
  tip.Show(QStringLiteral("a"));
  tip.OnTimer(CXInfoTip::kTimerShow);
  const QRect before = tip.geometry();
  // A Show on a visible tip restarts the show timer and leaves the window alone. Size and position
  // are worked out again only when that timer fires.
  tip.Show(QStringLiteral("a much longer text\nover two lines"));
  EXPECT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.geometry(), before);
  EXPECT_EQ(tip.RunningTimer(), CXInfoTip::kTimerShow);
  tip.OnTimer(CXInfoTip::kTimerShow);
  EXPECT_GT(tip.geometry().width(), before.width());
  EXPECT_GT(tip.geometry().height(), before.height());
  EXPECT_EQ(tip.geometry().topLeft() + tip.m_shape.Tip(), cursor);
}

// ---- the object pop-up's placement --------------------------------------------

struct PlaceCase {
  const char* name;
  QPoint anchor;
  // Sum of two flags: 1 puts the body to the right of the anchor instead of the left, 2 puts it
  // below instead of above, 3 does both.
  int flip;
  // In screen coordinates; its height is the body's plus 50 for the pointer.
  QRect window;
  // Relative to the window. It starts at y = 50 when the pointer is above it, otherwise at 0.
  QRect body;
  // Also relative to the window; point 1 is the tip, the other two are the base on the body.
  QPolygon pointer;
};

// Unflipped, the tip is at (w - 12, window height - 10), which is (212, 160) here, so the anchor
// (1000, 500) puts the window at (788, 340). Flipped sideways the tip is at x = 12, so anchor x
// 100 gives 88; flipped down it is at y = 10, so anchor y 100 gives 90.
TEST(PopupPlacement, Table) {
  const QRect work(0, 0, 1920, 1080);
  const QSize body(224, 120);  // 200 x 100 and the balloon margins
  const PlaceCase cases[] = {
      {"normal",
       {1000, 500},
       0,
       {788, 340, 224, 170},
       {0, 0, 224, 120},
       QPolygon({QPoint(212, 110), QPoint(212, 160), QPoint(187, 110)})},
      {"left edge",
       {100, 500},
       1,
       {88, 340, 224, 170},
       {0, 0, 224, 120},
       QPolygon({QPoint(12, 110), QPoint(12, 160), QPoint(37, 110)})},
      {"top edge",
       {1000, 100},
       2,
       {788, 90, 224, 170},
       {0, 50, 224, 120},
       QPolygon({QPoint(212, 60), QPoint(212, 10), QPoint(187, 60)})},
      {"top left corner",
       {50, 50},
       3,
       {38, 40, 224, 170},
       {0, 50, 224, 120},
       QPolygon({QPoint(12, 60), QPoint(12, 10), QPoint(37, 60)})},
  };
  for (const PlaceCase& c : cases) {
    const PopupPlacement_S p = PlacePopupBalloon(body, c.anchor, work);
    EXPECT_EQ(p.flip, c.flip) << c.name;
    EXPECT_EQ(p.window, c.window) << c.name;
    EXPECT_EQ(p.body, c.body) << c.name;
    EXPECT_EQ(p.pointer, c.pointer) << c.name;
    // The pointer's tip lies on the anchor.
    EXPECT_EQ(p.window.topLeft() + p.pointer[1], c.anchor) << c.name;
    EXPECT_TRUE(p.Region().contains(p.body.center())) << c.name;
  }
}

TEST(PopupPlacement, OnTheFlipLimitsStaysUnflippedAndIsPushedInside) {
  // anchor x - w and anchor y - 20 - h both exactly at the work area's edge.
  const PopupPlacement_S p =
      PlacePopupBalloon(QSize(224, 120), QPoint(224, 140), QRect(0, 0, 800, 600));
  EXPECT_EQ(p.flip, 0);
  // The anchor alone would put the window at (224 - 212, 140 - 160) = (12, -20); it is then moved
  // down to y = 0.
  EXPECT_EQ(p.window, QRect(12, 0, 224, 170));
}

TEST(PopupPlacement, StaysInsideAWorkAreaThatIsNotAtTheOrigin) {
  const QRect work(1920, 0, 1280, 1024);
  // The window is 424 x 370 with its tip at (412, 360), so it would start at (2778, 660) and reach
  // 3201 and 1029. The area ends at 3199 and 1023, so it must be pushed left by 2 and up by 6.
  const PopupPlacement_S p = PlacePopupBalloon(QSize(424, 320), QPoint(3190, 1020), work);
  EXPECT_TRUE(work.contains(p.window)) << p.window.x() << "," << p.window.y();
  // Here 1930 - 424 lies left of 1920, which flips the balloon sideways. The flipped window would
  // start at 1930 - 12 = 1918 and still has to be pushed right by 2.
  const PopupPlacement_S q = PlacePopupBalloon(QSize(424, 320), QPoint(1930, 500), work);
  EXPECT_EQ(q.flip, 1);
  EXPECT_TRUE(work.contains(q.window));
}

// Quick wins over everything and gives 0. Otherwise a visible window, or a last show less than
// 1000 ms ago, gives 20, and the rest 500: 5999 - 5000 = 999 is still short, 1000 is not.
TEST(PopupShowDelay, Table) {
  struct {
    bool quick, visible;
    qint64 now, last;
    bool ever;
    int delay;
  } cases[] = {
      {true, false, 5000, 0, false, 0},      {false, false, 5000, 0, false, 500},
      {false, true, 9000, 0, true, 20},      {false, false, 5999, 5000, true, 20},
      {false, false, 6000, 5000, true, 500}, {true, true, 5100, 5000, true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PopupShowDelay(c.quick, c.visible, c.now, c.last, c.ever), c.delay)
        << c.quick << c.visible << " " << c.now - c.last;
}

// ---- the pop-up windows under a test clock and cursor ---------------------------

template <class W>
struct Plugged {
  qint64 now = 100000;
  QPoint cursor{500, 500};
  bool input = false;
  // Declared last, so the values its hooks read are built before the window and outlive it.
  W wnd;
  // The hooks capture this, so a Plugged object must stay where it was built and not be copied or
  // moved.
  Plugged() {
    wnd.m_clock = [this] { return now; };
    wnd.m_cursor = [this] { return cursor; };
    wnd.m_inputDown = [this] { return input; };
    // A fixed work area keeps the expected positions independent of the screen the test runs on.
    wnd.m_workArea = [](QPoint) { return QRect(0, 0, 1920, 1080); };
    // With the balloon margins the body becomes 224 x 120, and with the pointer the window is 224
    // x 170.
    wnd.SetFixedBodySize(QSize(200, 100));
    wnd.SetIcon(QImage());  // as the map's handlers do
  }
};

// The tests build their windows in their bodies, after this constructor, so the application exists
// before the first widget.
class PopupWnd : public ::testing::Test {
 protected:
  PopupWnd() { browserfixture::EnsureBrowserApp(); }
};

TEST_F(PopupWnd, ShowDelaysAndTheSameBoxChangesNothing) {
  Plugged<CMyPopupMenuTipWnd> p;
  const QRect box(492, 492, 16, 16);
  // True means the request was accepted; the window itself appears only when the show timer fires.
  ASSERT_TRUE(p.wnd.Show(nullptr, box, false));
  EXPECT_FALSE(p.wnd.isVisible());
  EXPECT_EQ(p.wnd.TimerInterval(CMyPopupMenuTipWnd::kTimerShow), 500);
  EXPECT_TRUE(p.wnd.IsTimerRunning(CMyPopupMenuTipWnd::kTimerCursor));
  EXPECT_EQ(p.wnd.TimerInterval(CMyPopupMenuTipWnd::kTimerInput), 200);
  p.wnd.OnTimer(CMyPopupMenuTipWnd::kTimerShow);
  EXPECT_TRUE(p.wnd.isVisible());
  EXPECT_FALSE(p.wnd.IsTimerRunning(CMyPopupMenuTipWnd::kTimerShow));
  const QRect shown = p.wnd.geometry();
  // The window's pointer tip on the anchor, 6 pixels into the box.
  EXPECT_EQ(shown.topLeft() + p.wnd.Placement().pointer[1], QPoint(498, 498));

  p.now += 5000;
  // A Show for the box already on display succeeds without starting the timer or moving the
  // window, however late it comes.
  EXPECT_TRUE(p.wnd.Show(nullptr, box, false));
  EXPECT_FALSE(p.wnd.IsTimerRunning(CMyPopupMenuTipWnd::kTimerShow)) << "same box";
  EXPECT_EQ(p.wnd.geometry(), shown);

  // Another box within a second of the last show: 20 ms.
  p.wnd.Hide();
  // This quick show at 105000 is the last show that the next request at 105999 is measured
  // against.
  p.wnd.Show(nullptr, box.translated(0, 40), true);
  p.wnd.Hide();
  p.now += 999;
  p.wnd.Show(nullptr, box.translated(40, 0), false);
  EXPECT_EQ(p.wnd.TimerInterval(CMyPopupMenuTipWnd::kTimerShow), 20);
  p.wnd.Hide();
  // The clock is now at 106999, at least 1000 after both earlier requests, so the full delay
  // applies again.
  p.now += 1000;
  p.wnd.Show(nullptr, box, false);
  EXPECT_EQ(p.wnd.TimerInterval(CMyPopupMenuTipWnd::kTimerShow), 500);
  p.wnd.Hide();
  p.wnd.Show(nullptr, box.translated(0, 40), true);
  EXPECT_TRUE(p.wnd.isVisible()) << "quick shows at once";
  p.wnd.Hide();
  EXPECT_FALSE(p.wnd.isVisible());
  // Hide also forgets the box, so a later Show for the same box is a new request and not taken for
  // one already on display.
  EXPECT_TRUE(p.wnd.Box().isNull());
  EXPECT_FALSE(p.wnd.IsTimerRunning(CMyPopupMenuTipWnd::kTimerCursor));
}

TEST_F(PopupWnd, PlainBalloonHidesOnCursorAndInputTheObjectPopupDoesNot) {
  Plugged<CMyPopupMenuTipWnd> plain;
  Plugged<CObjPopupInfoWnd> obj;
  const QRect box(492, 492, 16, 16);
  plain.wnd.Show(nullptr, box, true);
  obj.wnd.Show(nullptr, box, true);
  // Well outside the box, which covers 492 to 507 in both directions.
  plain.cursor = obj.cursor = QPoint(700, 700);
  plain.wnd.OnTimer(CMyPopupMenuTipWnd::kTimerCursor);
  obj.wnd.OnTimer(CMyPopupMenuTipWnd::kTimerCursor);
  EXPECT_FALSE(plain.wnd.isVisible());
  EXPECT_TRUE(obj.wnd.isVisible());
  EXPECT_TRUE(obj.wnd.IsShown());

  // The cursor returns to the box so that the input alone can be what hides the plain balloon; the
  // object pop-up's cursor stays outside.
  plain.cursor = QPoint(500, 500);
  plain.wnd.Show(nullptr, box, true);
  plain.input = obj.input = true;
  plain.wnd.OnTimer(CMyPopupMenuTipWnd::kTimerInput);
  obj.wnd.OnTimer(CMyPopupMenuTipWnd::kTimerInput);
  EXPECT_FALSE(plain.wnd.isVisible());
  EXPECT_TRUE(obj.wnd.isVisible());
  // An explicit Hide still closes the object pop-up, which ignored both timers.
  obj.wnd.Hide();
  EXPECT_FALSE(obj.wnd.IsShown());
  EXPECT_FALSE(obj.wnd.isVisible());
}

// The anchor is 6 pixels into the box, so (1000, 500) and (1000, 50). For the second, 50 - 20 -
// 120 is negative and the body goes below the anchor. The form keeps 10 to the window's edges and
// 60 on the pointer's side: 224 - 20 = 204 wide, 170 - 70 = 100 high.
TEST_F(PopupWnd, FormInsetFollowsThePointer) {
  struct {
    QPoint anchorBox;
    QRect form;
  } cases[] = {
      {{994, 494}, {10, 10, 204, 100}},  // pointer below: 60 from the bottom
      {{994, 44}, {10, 60, 204, 100}},   // pointer above: 60 from the top
  };
  for (const auto& c : cases) {
    Plugged<CObjPopupInfoWnd> p;
    p.wnd.Show(nullptr, QRect(c.anchorBox, QSize(16, 16)), true);
    EXPECT_EQ(p.wnd.Form().geometry(), c.form);
    EXPECT_TRUE(p.wnd.Form().isVisible());
    EXPECT_EQ(p.wnd.size(), QSize(224, 170));
  }
}

// The limit belongs to the small size; 501 is the first length that gets the large one.
TEST(PopupSize, FiveHundredCharactersAreTheSmallSize) {
  EXPECT_EQ(PopupSizeForPage(0), QSize(200, 100));
  EXPECT_EQ(PopupSizeForPage(500), QSize(200, 100));
  EXPECT_EQ(PopupSizeForPage(501), QSize(400, 300));
}

// ---- the view's pop-up on a project --------------------------------------------

class ViewPopup : public ::testing::Test {
 protected:
  static inline kdzTypeD_S* route = nullptr;
  static prjObjLib_S* Prj() { return prjMgr_C::g_GetPrjMgr().GetPrjObjLib(); }

  static void SetUpTestSuite() {
    browserfixture::EnsureBrowserApp();
    fs::path root = testenv::MakeTempDir("viewpopup");
    prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
    // The project manager is shared by the whole program, so a project still open from other tests
    // is closed before this suite makes its own.
    mgr.CloseActivePrj();
    mgr.InitAppFolders(browserfixture::SeededProgramFolder());
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "ws"), 0);
    std::u16string name = u"Popup";
    int err = 0;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr) << err;
    route = NewCategory(u"Route", Prj()->lib, u"DefaultRouteIcon", 0);
  }
  static void TearDownTestSuite() { prjMgr_C::g_GetPrjMgr().CloseActivePrj(); }

  void SetUp() override {
    // The options are global as well. Starting from the defaults keeps a tip option switched on by
    // one test out of the next.
    AppViewOptions_S::g_GetViewOptions() = AppViewOptions_S();
    view.OnSize(QSize(400, 300));
    view.SetCurrentMap(Prj()->globalMap);
    view.Zoom().SetView(400, 300, 0, 0, 18);
    view.CreateBlankMapImage();
    CObjPopupInfoWnd& p = view.ObjPopup();
    p.m_clock = [] { return qint64(100000); };
    // A work area far wider than the view keeps real screen edges from moving the pop-up.
    p.m_workArea = [](QPoint) { return QRect(-5000, -5000, 10000, 10000); };
  }
  void TearDown() override { view.ResetView(); }

  // Adds half a pixel's step to the right and down, latitude falling downwards, so the point lies
  // in the middle of the pixel and rounding on the way back cannot end in a neighbour.
  GeoPt_S At(QPoint p) const {
    const MapZoom_S& z = view.Zoom();
    const GeoPt_S g = view.PixelToGeo(p);
    return GeoPt_S(g.x + z.longitudeSteps[z.level] / 2, g.y - z.latitudeSteps[z.level] / 2, 0);
  }
  kdzPOI_C* POI(const char16_t* name, QPoint p) {
    return static_cast<kdzPOI_C*>(NewPOI(name, Prj()->lib, 0, 0, At(p), route, nullptr, 0));
  }
  kdzLine_C* Track(const char16_t* name, QPoint a, QPoint b) {
    kdzLine_C* line = Prj()->NewLine(nullptr, route, name);
    kdzWayPoint_C* w =
        kdzLine_C::InsertWayPoint(Prj(), line, 0, 0, At(a), Prj()->globalMap, nullptr);
    kdzLine_C::InsertWayPoint(Prj(), line, 0, 0, At(b), Prj()->globalMap, w);
    Prj()->CalcBounds();
    return line;
  }
  // Press and release on the same pixel, so the view sees a click and no drag.
  void Click(QPoint p) {
    view.OnLButtonDown(p);
    view.OnLButtonUp(p, MapKeys_S());
  }

  CMainAreaMapWnd view;
};

TEST_F(ViewPopup, ClickWithTheTipOptionShowsThePageAndAZoomStepHidesIt) {
  kdzPOI_C* poi = POI(u"Fountain", QPoint(200, 150));
  AppViewOptions_S::g_GetViewOptions().m_bShowPOIInfoTip = 1;
  Click(QPoint(200, 150));
  ASSERT_EQ(view.GetFirstSelected(), poi);
  ASSERT_TRUE(view.IsObjInfoShown());
  CObjPopupInfoWnd& p = view.ObjPopup();
  // Visible without a timer being run by hand, so a click shows the pop-up at once and not after
  // the usual delay.
  EXPECT_TRUE(p.isVisible());
  EXPECT_EQ(p.m_pObj, poi);
  // The box is 16 x 16 with the object's pixel in its middle, hence the 8 taken off on each axis.
  EXPECT_EQ(p.Box(), QRect(view.ObjPixel(poi) - QPoint(8, 8), QSize(16, 16)));
  EXPECT_EQ(p.FixedBodySize(), PopupSizeForPage(InfoPageLength(poi)));
  const fs::path page(p.Form().m_strLastFile);
  EXPECT_TRUE(fs::exists(page));
  EXPECT_GT(fs::file_size(page), 0u);

  // A zoom step must clear both the view's shown state and the window, as the two are asked for
  // separately.
  view.ZoomInStep();
  EXPECT_FALSE(view.IsObjInfoShown());
  EXPECT_FALSE(p.isVisible());
}

TEST_F(ViewPopup, WithoutTheOptionAClickOnlyRefreshesTheForm) {
  POI(u"Bench", QPoint(100, 100));
  Click(QPoint(100, 100));
  EXPECT_FALSE(view.IsObjInfoShown());
  // With the option off this call does not show the pop-up either.
  view.ShowObjInfo();
  EXPECT_FALSE(view.IsObjInfoShown());
  EXPECT_FALSE(view.ObjPopup().isVisible());
  // The page was written although nothing was displayed; with an empty path the check would fail.
  EXPECT_TRUE(fs::exists(fs::path(view.ObjPopup().Form().m_strLastFile)));
}

TEST_F(ViewPopup, ShowObjInfoTogglesAndAClickOnNothingHides) {
  POI(u"Tower", QPoint(120, 200));
  AppViewOptions_S::g_GetViewOptions().m_bShowPOIInfoTip = 1;
  Click(QPoint(120, 200));
  ASSERT_TRUE(view.IsObjInfoShown());
  // The first call hides what the click showed, the second shows it again. RefreshObjInfo and
  // OnViewResized, by contrast, must leave a shown pop-up shown.
  view.ShowObjInfo();
  EXPECT_FALSE(view.IsObjInfoShown());
  view.ShowObjInfo();
  EXPECT_TRUE(view.IsObjInfoShown());
  view.RefreshObjInfo();
  EXPECT_TRUE(view.IsObjInfoShown()) << "shown again for the current data";
  view.OnViewResized();
  EXPECT_TRUE(view.IsObjInfoShown()) << "a resize is no toggle";
  // No object lies here, the tower being at (120, 200), so the click hides the pop-up.
  Click(QPoint(350, 40));
  EXPECT_FALSE(view.IsObjInfoShown());
  // Switching the option off hides it too.
  Click(QPoint(120, 200));
  ASSERT_TRUE(view.IsObjInfoShown());
  // The command flips the option, which is 1 here, so it goes off. The click before it is needed
  // so that there is a pop-up to hide.
  view.OnMapCommand(ID_MAP_SHOW_INFOTIP);
  EXPECT_FALSE(view.IsObjInfoShown());
}

TEST_F(ViewPopup, TrackBalloonAtTheCursorNoneOutsideTheView) {
  kdzLine_C* line = Track(u"Ridge", QPoint(50, 250), QPoint(350, 250));
  CObjPopupInfoWnd& p = view.ObjPopup();
  kdzLineHdl_C hdl(line);
  hdl.ShowBalloon(view, p);  // the cursor never came over the view
  EXPECT_FALSE(p.IsShown());
  // The client area is 400 wide, so x = 450 counts as no cursor position.
  view.OnMouseMove(QPoint(450, 100));  // beside the client area
  hdl.ShowBalloon(view, p);
  EXPECT_FALSE(p.IsShown());
  // A track has no single pixel to point at, so its box is centred on the last mouse position:
  // (130 - 8, 249 - 8) = (122, 241).
  view.OnMouseMove(QPoint(130, 249));
  hdl.ShowBalloon(view, p);
  ASSERT_TRUE(p.IsShown());
  EXPECT_EQ(p.Box(), QRect(122, 241, 16, 16));
  EXPECT_EQ(p.m_pObj, line);
  p.Hide();
}

}  // namespace

namespace {

// The pop-up over a map view, composed as the screen shows it (offscreen
// windows have no window masks, so the grab is clipped to the region).
TEST_F(ViewPopup, Screenshot) {
  // The fixture's view gets the same size and zoom as the window's view below. POI and Track
  // convert pixels through the fixture's view, so only then do the objects appear at these pixels
  // in the picture.
  view.OnSize(QSize(760, 560));
  view.Zoom().SetView(760, 560, 0, 0, 18);
  kdzPOI_C* poi = POI(u"Old mill at the ford", QPoint(560, 440));
  kdzValD_S* hours = NewAttrDef(Prj()->lib, u"Opening hours", route, 12, false);
  NewVal(poi, Prj()->lib, hours, u"Daily 9:00 - 17:00");
  Track(u"Mill walk", QPoint(240, 500), QPoint(700, 400));
  CMapViewWnd wnd;
  wnd.resize(760, 560);
  wnd.show();
  CMainAreaMapWnd& v = wnd.View();
  v.SetCurrentMap(Prj()->globalMap);
  v.Zoom().SetView(760, 560, 0, 0, 18);
  v.CreateBlankMapImage();
  CObjPopupInfoWnd& p = v.ObjPopup();
  p.m_workArea = [](QPoint) { return QRect(-5000, -5000, 10000, 10000); };
  AppViewOptions_S::g_GetViewOptions().m_bShowPOIInfoTip = 1;
  // Asked of the window's own view, because that is the one that receives the click.
  const QPoint at = v.ObjPixel(poi);
  v.OnLButtonDown(at);
  v.OnLButtonUp(at, MapKeys_S());
  ASSERT_TRUE(v.IsObjInfoShown());
  ASSERT_TRUE(browserfixture::WaitFor([&] { return !p.Form().m_bLoading; }));
  // Time for the loaded page to be painted before the pop-up is grabbed.
  browserfixture::WaitFor([] { return false; }, 500);

  QImage shot = wnd.grab().toImage();
  {
    // The inner block ends the painter before the image is saved.
    QPainter painter(&shot);
    // The pop-up is a window of its own with a screen position, which has to be turned into the
    // map window's coordinates.
    const QPoint origin = wnd.mapFromGlobal(p.geometry().topLeft());
    painter.setClipRegion(p.Placement().Region().translated(origin));
    painter.drawPixmap(origin, p.grab());
  }
  EXPECT_TRUE(shot.save(QString::fromStdString(testenv::ShotPath("map-objpopup.png"))));
  p.Hide();
}

}  // namespace

namespace {

// The measured page holds the head with its style sheet link, so even a
// bare place mark's page passes 500 characters and takes the large size.
TEST_F(ViewPopup, BalloonSizeFollowsTheMeasuredPage) {
  kdzPOI_C* poi = POI(u"P", QPoint(200, 150));
  const size_t length = InfoPageLength(poi);
  EXPECT_GT(length, 500u);
  CObjPopupInfoWnd& p = view.ObjPopup();
  // A size that no page length yields, so the check below proves that ShowBalloon set it from the
  // page.
  p.SetFixedBodySize(QSize(1, 1));
  kdzPOIHdl_C(poi).ShowBalloon(view, p);
  EXPECT_TRUE(p.IsShown());
  EXPECT_EQ(p.FixedBodySize(), QSize(400, 300));
  // The 400 x 300 body plus margins of 24 and 20, and 50 more in height for the pointer.
  EXPECT_EQ(p.size(), QSize(424, 370));
  p.Hide();
  // No object means length 0, which PopupSizeForPage maps to the small size.
  EXPECT_EQ(InfoPageLength(nullptr), 0u);
}

}  // namespace
