// The Track Editor across a change of project: what the view had selected,
// hovered or shown in its pop-up belongs to the project that goes, and the
// view must let go of it before the records are freed (the sanitizer build
// of this program catches a view that reads them afterwards).
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <functional>

#include "app/prod/appfixture.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/joins/mapjoin.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "map/objpopupinfownd.h"
#include "map/speedaltchart.h"
#include "map/speedaltpage.h"
#include "settings/viewoptions.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

using apptest::Mgr;
using apptest::Q;

class MapCloseAppTest : public apptest::RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    if (HasFatalFailure()) return;
    Frame()->m_wndUpperTabs->setCurrentWidget(GetMainMapWnd());
  }
  void TearDown() override {
    AppViewOptions_S::g_GetViewOptions() = AppViewOptions_S();
    RunningAppTest::TearDown();
  }
  CMapViewWnd* Wnd() { return GetMainMapWnd(); }
  CMainAreaMapWnd& View() { return Wnd()->View(); }
  // The new objects shown: the global map grows around them.
  void ShowNewObjects() {
    Mgr().GetPrjObjLib()->CalcBounds();
    app->Document()->ReloadPrjViews(false);
    QApplication::processEvents();
  }
  // A click as the user makes it: the mouse comes over the pixel, then the
  // button goes down and up.
  void ClickAt(QPoint at) {
    QTest::mouseMove(Wnd(), at);
    QTest::mouseClick(Wnd(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
  }
  // Everything that reads the view after a change: a repaint, the frame's
  // and the view's command states, the pop-up's timers and the buttons.
  void Redraw() {
    const QImage shot = Wnd()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    Frame()->UpdateCommands();
    for (int id : {ID_MAP_SPLIT_TRACK, ID_MAP_DELETE_SELECTED, ID_MAP_PROPERTIES, ID_MAP_SHOW_CALIB,
                   ID_MAP_NEW_ROUTE, ID_MAP_CONTINUE_TRACK, ID_MAP_VP_NOP})
      View().MapCommandState(id);
    Wnd()->RefreshButtons();
    QTest::qWait(50);
  }
};

TEST_F(MapCloseAppTest, FirstSaveAsWithAPlaceMarkSelectedThenRedraw) {
  prjObjLib_S* prj = Mgr().GetPrjObjLib();
  ASSERT_NE(prj, nullptr);
  NewPOI(u"Chapel", prj->lib, 0, 0, GeoPt_S(8.5, 47.3, 400), GetPlaceMarkRootType(), nullptr, 0);
  ShowNewObjects();
  ASSERT_NE(View().CurrentMap(), nullptr);

  const uint32_t mapId = ObjId(View().CurrentMap());
  kdzObj_S* mark = nullptr;
  for (kdzObj_S* o = kdzLib_C::FirstObj(prj->lib, OBJ_POI); o; o = kdzLib_C::NextObj(o, prj->lib))
    if (!o->IsDeleted()) mark = o;
  ASSERT_NE(mark, nullptr);
  ClickAt(View().ObjPixel(mark));
  ASSERT_EQ(View().GetFirstSelected(), mark);

  // The first Save As of the new project: the package names the project,
  // which is closed and opened again under that name.
  answers.ChooseFile(user.root / "Chapels.qmm");
  app->Document()->OnFileSaveAs();
  ASSERT_EQ(Mgr().GetActivePrjName(), u"Chapels");
  Redraw();
  // Nothing of the closed project is held; the reopened one is shown.
  EXPECT_TRUE(View().Selection().empty());
  EXPECT_EQ(View().GetHoverObj(), nullptr);
  ASSERT_NE(View().CurrentMap(), nullptr);
  EXPECT_EQ(View().CurrentMap(), Mgr().GetPrjObjLib()->globalMap);
  EXPECT_EQ(ObjId(View().CurrentMap()), mapId);
}

TEST_F(MapCloseAppTest, InformationTipOnThenATrackPointClickedThenTheProjectGoes) {
  const struct Case {
    const char* what;
    std::function<bool(CmyPOIDoc&)> change;
    const char16_t* openAfter;  // null: no project is open afterwards
  } cases[] = {
      {"new project", [](CmyPOIDoc& d) { return d.NewPrj(QStringLiteral("Fresh"), QString()); },
       u"Fresh"},
      {"open another", [](CmyPOIDoc& d) { return d.OpenPrj(QStringLiteral("Other")); }, u"Other"},
      {"save as", [](CmyPOIDoc& d) { return d.SaveAsPrj(QStringLiteral("Renamed")); }, u"Renamed"},
      {"delete the open one",
       [](CmyPOIDoc& d) {
         return d.DeletePrj(QString::fromStdU16String(Mgr().GetActivePrjName()));
       },
       nullptr},
  };
  // A second saved project to open; then the started one again.
  ASSERT_TRUE(app->Document()->NewPrj(QStringLiteral("Other"), {}));
  ASSERT_TRUE(app->Document()->OpenPrj(QStringLiteral("Untitled")));
  double east = 8.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppViewOptions_S::g_GetViewOptions().m_bShowPOIInfoTip = 1;
    // Away from the tracks the project may have from the cases before.
    east += 0.2;
    kdzLine_C* line = apptest::AddLoggedTrack(u"Walk", east, 0);
    ASSERT_NE(line, nullptr);
    ShowNewObjects();
    View().ObjPopup().m_workArea = [](QPoint) { return QRect(-5000, -5000, 10000, 10000); };
    kdzWayPoint_C* point = line->GetFirstWayPoint()->GetNext();
    ASSERT_NE(point, nullptr);
    ClickAt(View().ObjPixel(point));
    ASSERT_EQ(View().GetFirstSelected(), point);

    // The click may have counted as an edit: no save prompt comes between.
    app->Document()->SetModifiedFlag(false);
    if (c.openAfter == nullptr) answers.Answer(kIdOK);
    ASSERT_TRUE(c.change(*app->Document()));
    Redraw();
    EXPECT_FALSE(View().IsObjInfoShown());
    EXPECT_EQ(View().ObjPopup().m_pObj, nullptr);
    EXPECT_TRUE(View().Selection().empty());
    EXPECT_EQ(View().GetHoverObj(), nullptr);
    EXPECT_EQ(View().m_pSelVertex, nullptr);
    EXPECT_TRUE(View().LineEdit().vertices.empty());
    EXPECT_EQ(View().LineEdit().line, nullptr);
    if (c.openAfter) {
      EXPECT_EQ(Mgr().GetActivePrjName(), c.openAfter);
      EXPECT_EQ(View().CurrentMap(), Mgr().GetPrjObjLib()->globalMap);
    } else {
      EXPECT_FALSE(Mgr().IsPrjOpen());
      EXPECT_EQ(View().CurrentMap(), nullptr);
    }
    // The view still answers the user on the project that is there now.
    ClickAt(Wnd()->rect().center());
    Redraw();
  }
}

// The lower pages keep the track they show: through a Save As, which closes
// the project and opens it again, they show the reopened project's track.
TEST_F(MapCloseAppTest, LowerPagesFollowTheTrackThroughSaveAs) {
  kdzLine_C* line = apptest::AddLoggedTrack(u"Walk", 8.5, 0);
  ASSERT_NE(line, nullptr);
  ShowNewObjects();
  auto* chart = dynamic_cast<CSpeedAltitudeViewDlg*>(Frame()->LowerPage(kPageSpeedAltitude));
  ASSERT_NE(chart, nullptr);
  QWidget* list = Frame()->LowerPage(kPageTrackList);
  ASSERT_NE(list, nullptr);
  auto showPages = [&] {
    Frame()->SelectLowerPage(kPageTrackList);
    list->grab();
    Frame()->SelectLowerPage(kPageSpeedAltitude);
    chart->resize(500, 400);
    chart->grab();
  };
  showPages();
  ASSERT_EQ(chart->SpeedView()->Plot().m_track, line);

  ASSERT_TRUE(app->Document()->SaveAsPrj(QStringLiteral("Walks")));
  showPages();
  ptrList_T<kdzLine_C> lines;
  Mgr().GetPrjObjLib()->GetLines(lines);
  ASSERT_NE(lines.GetHeadData(), nullptr);
  EXPECT_EQ(chart->SpeedView()->Plot().m_track, lines.GetHeadData());
  EXPECT_EQ(chart->AltView()->Plot().m_track, lines.GetHeadData());
}

}  // namespace
