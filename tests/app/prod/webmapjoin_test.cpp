// The web map view in the main frame: it takes the "Google Map" tab and
// knows when that tab is the one shown.
#include <gtest/gtest.h>

#include <QtWidgets/QTabWidget>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/mainframe.h"
#include "app/prod/qtapp.h"
#include "map/googlemapview.h"
#include "store/project/prjmgr.h"
#include "widgets/thinframe.h"

namespace {

class WebMapJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    app.reset();
    prjMgr_C::g_GetPrjMgr().CloseActivePrj();
  }
  std::unique_ptr<CrevAzudavaApp> app;
};

TEST_F(WebMapJoinTest, TheViewTakesTheGoogleMapTabAndFollowsItsSelection) {
  app = std::make_unique<CrevAzudavaApp>();
  ASSERT_TRUE(app->InitInstance({QStringLiteral("ombrix")}));
  auto* view = dynamic_cast<CGoogleMapView*>(app->MainFrame()->UpperPage(kUpperWebMap));
  ASSERT_NE(view, nullptr);
  QWidget* frame = CThinFrame::FrameOf(view);
  ASSERT_NE(frame, nullptr);
  QTabWidget* tabs = nullptr;
  for (QWidget* w = frame->parentWidget(); w && !tabs; w = w->parentWidget())
    tabs = qobject_cast<QTabWidget*>(w);
  ASSERT_NE(tabs, nullptr);
  const int index = tabs->indexOf(frame);
  ASSERT_GE(index, 0);
  EXPECT_EQ(tabs->tabText(index), QStringLiteral("Google Map"));

  tabs->setCurrentIndex(index);
  EXPECT_TRUE(view->IsActivePage());
  tabs->setCurrentIndex(index == 0 ? 1 : 0);
  EXPECT_FALSE(view->IsActivePage());

  // While hidden a project event only records the rebuild.
  view->RebuildPage(false, u"0:1:2:3:4:false");
  EXPECT_TRUE(view->IsRebuildPending());
}

}  // namespace
