// The speed/altitude page in the main frame: it takes its lower tab with the
// unit of the options, and follows the tracks of the open project.
#include <gtest/gtest.h>

#include <QtWidgets/QTabWidget>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/qtapp.h"
#include "map/speedaltchart.h"
#include "map/speedaltpage.h"
#include "settings/options.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

class SpeedAltJoinTest : public apptest::AppTest {
 protected:
  void TearDown() override {
    AppTest::TearDown();
    SetDistanceUnit(0);
  }
};

TEST_F(SpeedAltJoinTest, ThePageTakesItsTabWithTheUnitOfTheOptions) {
  ASSERT_TRUE(SetDistanceUnit(1));
  app = std::make_unique<CrevAzudavaApp>();
  ASSERT_TRUE(app->InitInstance({QStringLiteral("ombrix")}));
  auto* page =
      dynamic_cast<CSpeedAltitudeViewDlg*>(app->MainFrame()->LowerPage(kPageSpeedAltitude));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), QStringLiteral("SpeedAltitudePage"));
  EXPECT_EQ(page->SpeedView()->Plot().m_unit, 1);
  EXPECT_EQ(page->AltView()->Plot().m_unit, 1);

  // A track of the open project is shown once the page is painted.
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  ASSERT_NE(prj, nullptr);
  kdzLine_C* line = prj->NewLine(nullptr, GetRouteRootType(), u"Walk");
  for (int i = 0; i < 3; ++i)
    kdzLine_C::InsertWayPointWithLog(prj, line, i, i, GeoPt_S(8 + 0.001 * i, 47, 500), nullptr,
                                     nullptr, 30000000, 100000000u * i, 5);
  line->SetTimes(30000000, 0);
  app->MainFrame()->SelectLowerPage(kPageSpeedAltitude);
  page->resize(500, 400);
  page->grab();
  EXPECT_EQ(page->SpeedView()->Plot().m_track, line);
  EXPECT_EQ(page->AltView()->Plot().m_track, line);
}

}  // namespace
