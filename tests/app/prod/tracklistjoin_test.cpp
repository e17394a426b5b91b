// The track list page in the main frame: it takes its lower tab, knows when
// it is the shown page, and lists what a log read stored.
#include <gtest/gtest.h>

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QTabWidget>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/pages/tracklistdlg.h"
#include "app/prod/qtapp.h"
#include "settings/notify.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

using TrackListJoinTest = apptest::AppTest;

TEST_F(TrackListJoinTest, ThePageTakesItsTabAndListsReadTracks) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = app->MainFrame();
  auto* page = dynamic_cast<CTrackListDlg*>(frame->LowerPage(kPageTrackList));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), QStringLiteral("TrackListPage"));

  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  ASSERT_NE(prj, nullptr);
  kdzLine_C* line = prj->NewLine(nullptr, GetRouteRootType(), u"Read");
  for (int i = 0; i < 3; ++i)
    kdzLine_C::InsertWayPointWithLog(prj, line, i, i, GeoPt_S(8 + 0.001 * i, 47, 500), nullptr,
                                     nullptr, 30000000, 100000000u * i, 5);
  line->SetTimes(30000000, 0);

  // Another tab in front: the reload waits for the page.
  frame->SelectLowerPage(kPageSpeedAltitude);
  EXPECT_FALSE(page->IsActivePage());
  int zero = 0;
  NotifyBroadcast(0, NTF_LOG_READ, &zero);
  EXPECT_TRUE(page->IsReloadPending());
  EXPECT_EQ(page->Slider().GetTrack(), line);

  frame->show();
  frame->SelectLowerPage(kPageTrackList);
  EXPECT_TRUE(page->IsActivePage());
  EXPECT_FALSE(page->IsReloadPending());
  ASSERT_EQ(page->Grid()->Model()->rowCount(), 1);
  EXPECT_EQ(page->Grid()->Model()->item(0, 0)->text(), QStringLiteral("Read"));
  frame->hide();
}

}  // namespace
