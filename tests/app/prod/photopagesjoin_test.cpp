// The photo pages in the main frame: they take their lower tabs, know when
// they are the shown page (inside the frame's wrapping), and a hidden page
// waits for its tab.
#include "app/prod/joins/photopagesjoin.h"

#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/qtapp.h"
#include "photo/photolistdlg.h"
#include "photo/photomgrdlg.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "store/project/prjmgr.h"

namespace {

using PhotoPagesJoinTest = apptest::AppTest;

TEST_F(PhotoPagesJoinTest, ListPageTakesItsTabAndWaitsWhileHidden) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = app->MainFrame();
  CPhotoListDlg* list = GetPhotoListPage();
  ASSERT_NE(list, nullptr);
  QWidget* slot = frame->LowerPage(kPagePhotoList);
  ASSERT_NE(slot, nullptr);
  // The frame may wrap the page in another widget, so the slot is either the page itself or one of
  // its ancestors.
  EXPECT_TRUE(slot == list || slot->isAncestorOf(list));
  EXPECT_EQ(list->objectName(), QStringLiteral("PhotoListPage"));

  frame->show();
  frame->SelectLowerPage(kPageTrackList);
  EXPECT_FALSE(list->IsPageActive());
  // Settles whatever start-up left pending, so the count taken next is a stable baseline for the
  // broadcast.
  list->CatchUp();
  const int refreshes = list->RefreshCount();
  int kind = 0;
  NotifyBroadcast(0, NTF_PHOTOS_CHANGED, &kind);
  // While another tab is in front, the broadcast may only mark the page: pending is set and the
  // count stays put.
  EXPECT_TRUE(list->IsRefreshPending());
  EXPECT_EQ(list->RefreshCount(), refreshes);

  frame->SelectLowerPage(kPagePhotoList);
  EXPECT_TRUE(list->IsPageActive());
  list->CatchUp();
  EXPECT_FALSE(list->IsRefreshPending());
  // Exactly one more: the missed change is caught up once, whether selecting the tab or CatchUp
  // did the work.
  EXPECT_EQ(list->RefreshCount(), refreshes + 1);
}

TEST_F(PhotoPagesJoinTest, ViewPageTakesItsTabInsideTheFrame) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = app->MainFrame();
  CPhotoMgrDlg* view = GetPhotoViewPage();
  ASSERT_NE(view, nullptr);
  QWidget* slot = frame->LowerPage(kPagePhotoView);
  EXPECT_TRUE(slot == view || slot->isAncestorOf(view));
  EXPECT_EQ(view->objectName(), QStringLiteral("PhotoViewPage"));
  frame->show();
  frame->SelectLowerPage(kPageTrackList);
  EXPECT_FALSE(view->IsPageActive());
  frame->SelectLowerPage(kPagePhotoView);
  EXPECT_TRUE(view->IsPageActive());
  view->CatchUp();
  EXPECT_FALSE(view->IsRefreshPending());
  EXPECT_FALSE(view->IsSelectPending());

  // A new interface language reaches both pages.
  SetDesiredLanguage(0x407);
  frame->ReloadLanguage();
  bool germanTitle = false;
  // findChildren searches nested children too, so one matching label at any depth is enough.
  for (QLabel* l : view->findChildren<QLabel*>()) germanTitle |= l->text() == "Kommentare:";
  EXPECT_TRUE(germanTitle);
  QString removeTip;
  LoadLangString(334, removeTip);
  EXPECT_EQ(GetPhotoListPage()->RemoveButton()->toolTip(), removeTip);
  // Guards the check above, which would also pass if the tooltip and the loaded string had both
  // stayed English.
  EXPECT_NE(removeTip, "Remove selected item(s)");
  // The checks since the switch are EXPECTs, which do not leave the test on failure, so this reset
  // is still reached.
  SetDesiredLanguage(0);
}

}  // namespace
