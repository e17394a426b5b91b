// The map editor's object pop-up in the program: shown by a click with the
// information tip on, hidden when a dialog opens.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "logger/gpsconfigdlg.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "map/objpopupinfownd.h"
#include "settings/viewoptions.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

// Each test starts with the information tip switched on, and the global view options go back to
// their defaults afterwards. The click helper supplies the state the tests begin from.
class MapPopupAppTest : public apptest::RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    AppViewOptions_S::g_GetViewOptions().m_bShowPOIInfoTip = 1;
  }
  void TearDown() override {
    // Assigning a fresh object resets every option, not just the tip, so no setting leaks into the
    // next test.
    AppViewOptions_S::g_GetViewOptions() = AppViewOptions_S();
    RunningAppTest::TearDown();
  }
  // A place mark at the view's centre, clicked.
  CMainAreaMapWnd* ClickNewPlaceMark() {
    CMainAreaMapWnd* view = GetMainAreaMapWnd();
    if (!view) return nullptr;
    prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
    kdzTypeD_S* sights = NewCategory(u"Sights", prj->lib, u"", 0);
    // The mark is placed at the geographic position of this pixel, so a click on the same pixel
    // hits it.
    const QPoint at = view->MapArea().center();
    NewPOI(u"Chapel", prj->lib, 0, 0, view->PixelToGeo(at), sights, nullptr, 0);
    // A work area from -5000 to 4999 on both axes keeps the pop-up's placement independent of the
    // real screen.
    view->ObjPopup().m_workArea = [](QPoint) { return QRect(-5000, -5000, 10000, 10000); };
    view->OnLButtonDown(at);
    view->OnLButtonUp(at, MapKeys_S());
    return view;
  }
};

TEST_F(MapPopupAppTest, FramesHideMapPopupsHidesTheShownPopup) {
  CMainAreaMapWnd* view = ClickNewPlaceMark();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->IsObjInfoShown());
  HideMapPopups();
  EXPECT_FALSE(view->IsObjInfoShown());
  // The view's own state and the widget's visibility are separate, so both are checked.
  EXPECT_FALSE(view->ObjPopup().isVisible());
}

TEST_F(MapPopupAppTest, OpeningTheLoggersConfigDialogHidesIt) {
  CMainAreaMapWnd* view = ClickNewPlaceMark();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->IsObjInfoShown());
  CGPSConfigDlg dlg(app->MainFrame());
  dlg.show();  // no logger: its error is answered by the scripted user
  EXPECT_FALSE(view->IsObjInfoShown());
  dlg.hide();
}

TEST_F(MapPopupAppTest, ItLeavesTheKeyboardBelowAndGoesWithEscapeOrAnyDialog) {
  Frame()->show();
  Frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
  QWidget* map = GetMainMapWnd();
  ASSERT_NE(map, nullptr);
  map->setFocus();
  const struct {
    const char* what;
    std::function<void()> act;
  } ways[] = {
      {"Escape in the map", [&] { QTest::keyClick(map, Qt::Key_Escape); }},
      {"a dialog opens",
       [&] {
         // A plain QDialog, unknown to the map code, shows that the hiding does not depend on a
         // particular dialog class.
         QDialog dialog(Frame());
         dialog.show();
         QApplication::processEvents();
       }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.what);
    CMainAreaMapWnd* view = ClickNewPlaceMark();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->ObjPopup().isVisible());
    // Pending activation and focus events must be delivered first, or a stolen focus would go
    // unnoticed.
    QApplication::processEvents();
    // Shown, it took neither the window nor the keyboard.
    EXPECT_EQ(QApplication::activeWindow(), Frame());
    EXPECT_EQ(QApplication::focusWidget(), map);
    EXPECT_EQ(view->ObjPopup().focusPolicy(), Qt::NoFocus);
    // A child that accepts focus could take the keyboard even though the pop-up itself does not.
    for (QWidget* child : view->ObjPopup().findChildren<QWidget*>())
      EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->metaObject()->className();
    w.act();
    EXPECT_FALSE(view->ObjPopup().isVisible());
    EXPECT_FALSE(view->IsObjInfoShown());
  }
}

}  // namespace
