// Shift Photo/Media Time in the program: enabled by a photo or a media item,
// twinned on the toolbar, the dialog's request reaches the time shift, and
// a shift the times cannot carry is refused with a message.
#include "app/prod/joins/mediapagesjoin.h"

#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolBar>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/frame/shellui.h"
#include "app/prod/qtapp.h"
#include "common/testenv.h"
#include "photo/core/mediaitem.h"
#include "photo/core/photomgr.h"
#include "photo/mediagrid.h"
#include "photo/medialistdlg.h"
#include "photo/shifttimedlg.h"
#include "settings/langstring.h"
#include "store/project/prjmgr.h"

namespace {

class MediaJoinTest : public apptest::AppTest {
 protected:
  void TearDown() override {
    SetShiftDlgRunner(nullptr);
    AppTest::TearDown();
  }
};

TEST_F(MediaJoinTest, ShiftTimeWantsAnItemAndHandsTheDialogsRequestOn) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = app->MainFrame();
  frame->UpdateCommands();
  // The page sits in its slot of the lower tabs.
  ASSERT_NE(GetMediaListPage(), nullptr);
  QWidget* slot = frame->LowerPage(kPageMediaList);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot == GetMediaListPage() || slot->isAncestorOf(GetMediaListPage()));
  QAction* menu = frame->Command(ID_SHIFT_TIME);
  ASSERT_NE(menu, nullptr);
  auto* bar = frame->findChild<QToolBar*>(QStringLiteral("MainToolBar"));
  ASSERT_NE(bar, nullptr);
  auto* twin = bar->findChild<QAction*>(QStringLiteral("cmd33006"));
  ASSERT_NE(twin, nullptr);
  EXPECT_TRUE(bar->actions().contains(twin));
  // A project without photos or media.
  EXPECT_FALSE(menu->isEnabled());
  EXPECT_FALSE(twin->isEnabled());

  // A media item alone enables it.
  const auto dir = testenv::MakeTempDir("shiftmedia");
  testenv::WriteFile(dir / "clip.mp4", "x");
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  CMediaItem* clip = mgr.AddMedia(QString::fromStdString((dir / "clip.mp4").string()));
  ASSERT_NE(clip, nullptr);
  const uint64_t before = clip->m_nTime;
  frame->UpdateCommands();
  EXPECT_TRUE(menu->isEnabled());
  EXPECT_TRUE(twin->isEnabled());

  // Cancel hands nothing on.
  int runs = 0;
  SetShiftDlgRunner([&](CShiftPhotoTimeDlg&) {
    ++runs;
    return false;
  });
  twin->trigger();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(clip->m_nTime, before);

  // The user has the media list up.
  frame->show();
  frame->m_wndLowerTabs->setCurrentIndex(kPageMediaList);
  CMediaListDlg* page = GetMediaListPage();
  ASSERT_TRUE(page->IsPageActive());
  EXPECT_FALSE(page->IsRefreshPending());

  // "-", 1 day and 30 minutes: the item moves back by that much.
  SetShiftDlgRunner([&](CShiftPhotoTimeDlg& dlg) {
    ++runs;
    dlg.MinusButton()->click();
    dlg.Field(0)->setText(QStringLiteral("1"));
    dlg.Field(2)->setText(QStringLiteral("30"));
    dlg.OnOK();
    return dlg.result() == QDialog::Accepted;
  });
  menu->trigger();
  EXPECT_EQ(runs, 2);
  ASSERT_EQ(mgr.GetFirstMedia(), clip);
  EXPECT_EQ(before - clip->m_nTime, uint64_t(86400 + 1800) * 10000000);
  // The media list on show has the new date without a click.
  ASSERT_EQ(page->Grid()->Model()->rowCount(), 1);
  EXPECT_EQ(page->Grid()->Model()->index(0, 1).data().toString(),
            clip->GetDateText() + " " + clip->GetTimeText());

  // A shift that would put the item before 1601 says so and changes nothing.
  std::vector<QString> messages;
  ShellUiHooks_S hooks;
  hooks.message = [&](const QString& text, int) {
    messages.push_back(text);
    return int(kIdOK);
  };
  SetShellUiHooks(&hooks);
  const uint64_t shifted = clip->m_nTime;
  SetShiftDlgRunner([&](CShiftPhotoTimeDlg& dlg) {
    dlg.MinusButton()->click();
    dlg.Field(0)->setText(QStringLiteral("999999"));
    dlg.OnOK();
    return dlg.result() == QDialog::Accepted;
  });
  menu->trigger();
  SetShellUiHooks(nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], Lang(41401));
  EXPECT_EQ(clip->m_nTime, shifted);
}

}  // namespace
