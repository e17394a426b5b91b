// The speed/altitude page in the main frame: it takes its lower tab with the
// unit of the options, and follows the tracks of the open project.
#include <gtest/gtest.h>

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTabWidget>
#include <initializer_list>
#include <memory>
#include <vector>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/pages/tracklistdlg.h"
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
  ASSERT_TRUE(Start());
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

// A track renamed in the track list stays the one both charts show, under
// its new name; the list and its properties keep it too.
TEST_F(SpeedAltJoinTest, TheChartsKeepTheirTrackThroughARename) {
  ASSERT_TRUE(Start());
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  ASSERT_NE(prj, nullptr);
  std::vector<kdzLine_C*> lines;
  for (const char16_t* name : {u"Dawn", u"Noon", u"Dusk"}) {
    kdzLine_C* line = prj->NewLine(nullptr, GetRouteRootType(), name);
    const uint32_t t2 = 100000000u * uint32_t(lines.size());
    for (int i = 0; i < 3; ++i)
      kdzLine_C::InsertWayPointWithLog(prj, line, i, i, GeoPt_S(8 + 0.001 * i, 47, 500), nullptr,
                                       nullptr, 30000000, t2 + 10000000u * i, 5);
    line->SetTimes(30000000, t2);
    lines.push_back(line);
  }
  auto* page =
      dynamic_cast<CSpeedAltitudeViewDlg*>(app->MainFrame()->LowerPage(kPageSpeedAltitude));
  auto* list = dynamic_cast<CTrackListDlg*>(app->MainFrame()->LowerPage(kPageTrackList));
  ASSERT_TRUE(page && list);
  app->MainFrame()->SelectLowerPage(kPageTrackList);
  list->Reload(true);
  CTrackObjGridListWnd* grid = list->Grid();
  int row = -1;
  for (int r = 0; r < grid->Model()->rowCount(); ++r)
    if (grid->TrackOfRow(r) == lines[1]) row = r;
  ASSERT_GE(row, 0);
  // The user picks the second track in the list, then renames it there.
  grid->setCurrentIndex(grid->Model()->index(row, 0));
  page->resize(500, 400);
  page->grab();
  ASSERT_EQ(page->SpeedView()->Plot().m_track, lines[1]);
  grid->ApplyNewName(row, QStringLiteral("Afternoon"));
  QApplication::processEvents();
  page->grab();
  for (CAttributeView* chart :
       std::initializer_list<CAttributeView*>{page->SpeedView(), page->AltView()}) {
    EXPECT_EQ(chart->Plot().m_track, lines[1]);
    EXPECT_EQ(chart->Plot().HeaderText(), QStringLiteral("(2/3) Afternoon"));
  }
  ASSERT_TRUE(grid->currentIndex().isValid());
  EXPECT_EQ(grid->TrackOfRow(grid->currentIndex().row()), lines[1]);
}

}  // namespace
