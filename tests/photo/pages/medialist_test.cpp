// The media list page: the buttons an item allows, the work a hidden page
// only marks, fresh dates after a time shift or a re-grouping, the item of
// a place mark picked on the map, and removal after Yes.
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QToolButton>

#include "common/testenv.h"
#include "pagesfixture.h"
#include "photo/core/mediaitem.h"
#include "photo/mediagrid.h"
#include "photo/medialistdlg.h"
#include "photo/photopropgrid.h"
#include "settings/notify.h"
#include "widgets/reportgrid.h"

namespace photopagestest {
namespace {

// Drives CMediaListDlg through notifications and direct calls, then compares the manager's current
// item, the focused row, the property grid and the buttons, which have to agree. Tests of hidden
// or active behaviour put the page into the fixture's tabs; the others call RefreshList
// themselves. Media supplies the items, from one-byte files.
struct MediaPageTest : PagesTest {
  CMediaItem* Media(const char* name) {
    testenv::WriteFile(pics / name, "x");
    return mgr.AddMedia(photofix::Q(pics / name));
  }
};

TEST_F(MediaPageTest, ButtonsFollowTheCurrentItem) {
  // The extension decides about full screen, and b.MP4 shows that upper case counts as well.
  // Removal is allowed for each of these items.
  const struct {
    const char* name;
    bool fullScreen;
  } cases[] = {{"a.mov", false}, {"b.MP4", false}, {"c.avi", true}, {"d.wav", true}};
  // With no item both buttons are off.
  EXPECT_FALSE(MediaButtonsFor(nullptr).fullScreen);
  EXPECT_FALSE(MediaButtonsFor(nullptr).remove);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMediaItem* m = Media(c.name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MediaButtonsFor(m).fullScreen, c.fullScreen);
    EXPECT_TRUE(MediaButtonsFor(m).remove);
  }
}

TEST_F(MediaPageTest, EmptyProjectDisablesBothButtons) {
  CMediaListDlg page;
  // A refresh without items still has to settle the buttons and leave the first property empty.
  page.RefreshList(true);
  EXPECT_EQ(page.Grid()->Model()->rowCount(), 0);
  EXPECT_FALSE(page.FullScreenButton()->isEnabled());
  EXPECT_FALSE(page.RemoveButton()->isEnabled());
  EXPECT_EQ(page.PropGrid()->Value(0), "");
}

TEST_F(MediaPageTest, HiddenPageMarksAndCatchesUpOnActivation) {
  CMediaItem* a = Media("a.avi");
  CMediaItem* b = Media("b.mov");
  ASSERT_TRUE(a && b);
  CMediaListDlg page;
  page.SetTabContainer(&tabs);
  tabs.addTab(&page, "Media List");
  // Another tab in front makes the page a hidden one for the broadcasts below.
  tabs.setCurrentWidget(other);
  page.CatchUp();
  int kind = 1;
  NotifyBroadcast(0, NTF_MEDIA_CHANGED, &kind);
  EXPECT_TRUE(page.IsRefreshPending());
  // The event carries the address of the item pointer, not the item. The manager's current item
  // changes at once; only the page's focused row waits.
  NotifyBroadcast(0, NTF_MEDIA_SELECTED, &b);
  EXPECT_EQ(mgr.GetCurrentMedia(), b);
  EXPECT_TRUE(page.IsSelectPending());
  EXPECT_NE(GetFocusedRowData(page.Grid()), b);

  tabs.setCurrentWidget(&page);
  // One call settles both marks, and the selection of b has to survive the list refresh.
  page.CatchUp();
  EXPECT_FALSE(page.IsRefreshPending());
  EXPECT_FALSE(page.IsSelectPending());
  EXPECT_EQ(GetFocusedRowData(page.Grid()), b);
  EXPECT_EQ(page.PropGrid()->Value(0), "b.mov");
  EXPECT_FALSE(page.FullScreenButton()->isEnabled());
  EXPECT_TRUE(page.RemoveButton()->isEnabled());
  // The page is a local while the tabs belong to the fixture, so it is taken out before it is
  // destroyed; removeTab does not delete it.
  tabs.removeTab(tabs.indexOf(&page));
}

TEST_F(MediaPageTest, TimeShiftShowsTheNewDateWithoutAClick) {
  CMediaItem* a = Media("a.avi");
  ASSERT_NE(a, nullptr);
  CMediaListDlg page;
  page.SetTabContainer(&tabs);
  tabs.addTab(&page, "Media List");
  tabs.setCurrentWidget(&page);
  page.CatchUp();
  // Times shifted, then photos re-grouped: each shows at once.
  NtfObjChange_S change{};
  change.subCode = OBJCHG_TIMES_SHIFTED;
  int kind = 1;
  // The data type goes with the event: a change record for the first, an int for the second.
  const struct {
    int event;
    void* data;
  } events[] = {{NTF_OBJS_CHANGED, &change}, {NTF_PHOTOS_CHANGED, &kind}};
  for (const auto& e : events) {
    SCOPED_TRACE(e.event);
    // Read anew in each pass, after the previous shift was shown. A date read once before the loop
    // would let the second event pass without refreshing anything.
    const QString before = page.Grid()->Model()->index(0, 1).data().toString();
    ASSERT_TRUE(mgr.ShiftTimesBy(1, 3, 0, 0, 0, nullptr, nullptr));
    NotifyBroadcast(0, e.event, e.data);
    const QString after = page.Grid()->Model()->index(0, 1).data().toString();
    EXPECT_NE(after, before);
    EXPECT_EQ(after, a->GetDateText() + " " + a->GetTimeText());
  }
  tabs.removeTab(tabs.indexOf(&page));
}

TEST_F(MediaPageTest, PlaceMarkPickedOnTheMapSelectsItsFirstMediaItem) {
  CMediaItem* a = Media("a.avi");
  CMediaItem* b = Media("b.avi");
  ASSERT_TRUE(a && b);
  kdzPOI_C* withMedia = UserPlaceMark(u"Harbour", 8.5, 47.5);
  kdzPOI_C* without = UserPlaceMark(u"Bridge", 8.6, 47.6);
  // The link is made through the item's file, not by setting the item's own place mark pointer.
  ASSERT_NE(AttachFileToObj(b->m_pFile, withMedia), nullptr);
  CMediaListDlg page;
  page.RefreshList(true);
  ASSERT_EQ(mgr.GetCurrentMedia(), a);
  // The order matters: the first two picks have to leave a current, and only the last moves on to
  // b. Were that one first, the others would find b current instead.
  const struct {
    const char* what;
    kdzPOI_C* picked;
    CMediaItem* current;
  } cases[] = {
      {"a place mark without media", without, a},
      {"no place mark", nullptr, a},
      {"a place mark holding a media file", withMedia, b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NtfSelect_S sel{c.picked, 0};
    NotifyBroadcast(0, NTF_OBJ_SELECTED, &sel);
    EXPECT_EQ(mgr.GetCurrentMedia(), c.current);
    EXPECT_EQ(GetFocusedRowData(page.Grid()), c.current);
    EXPECT_EQ(page.PropGrid()->Value(0), c.current->m_strFileName);
  }
}

TEST_F(MediaPageTest, RemovingAsksAndYesTakesTheSelectedItems) {
  CMediaItem* a = Media("a.avi");
  CMediaItem* b = Media("b.avi");
  ASSERT_TRUE(a && b);
  CMediaListDlg page;
  page.RefreshList(true);
  FocusGridRowByData(page.Grid(), a);
  // The answer is still No here: the question is asked once and both items stay.
  page.OnRemoveSelected();
  EXPECT_EQ(Asker::asked, 1);
  EXPECT_EQ(mgr.GetMediaCount(), 2);
  Asker::answer = true;
  // Created after the refused attempt, so it holds only events from the actual removal.
  EventLog log;
  page.OnRemoveSelected();
  EXPECT_EQ(mgr.GetMediaCount(), 1);
  EXPECT_EQ(page.Grid()->Model()->rowCount(), 1);
  // The current item was the one removed, so the remaining b has to take its place in the manager
  // and in the property grid.
  EXPECT_EQ(mgr.GetCurrentMedia(), b);
  EXPECT_EQ(page.PropGrid()->Value(0), "b.avi");
  EXPECT_GT(doc.modified, 0);
  // Searched for in the log, not compared with all of it, as the removal may publish other events
  // too.
  EXPECT_NE(
      std::find(log.events.begin(), log.events.end(), std::to_string(NTF_MEDIA_CHANGED) + "/1"),
      log.events.end());
}

}  // namespace
}  // namespace photopagestest
