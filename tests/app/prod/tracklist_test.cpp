// The replay slider, the track list page and its replay, driven tick by tick
// with a recording hub subscriber.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

#include "app/prod/pages/tracklistdlg.h"
#include "app/prod/pages/trackslider.h"
#include "common/testenv.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/command/cmd_shell_double.h"
#include "tracklist_fixture.h"
#include "widgets/reportgrid.h"

namespace {

using namespace tltest;

const uint64_t kTen = FileTime(2026, 7, 14, 10, 0, 0);

struct TrackSliderTest : ProjectFixture {};

// 10:00:00 to 10:16:40: one second a position.
TEST_F(TrackSliderTest, PositionsStandForTheTrackTime) {
  // 1000 s over the slider's 1000 steps, so the positions below read as seconds after 10:00:00.
  kdzLine_C* track = MakeTrack(u"Walk", kTen, {0, 250, 500, 1000});
  CTrackSlider slider;
  QString label;
  slider.SetTimeLabel([&](const QString& t) { label = t; });
  slider.SetTrack(track);
  ASSERT_TRUE(slider.HasSpan());
  EXPECT_EQ(slider.Span(), int64_t(1000 * kSec));

  slider.SetPos(500);
  slider.UpdateTimeLabel();
  EXPECT_EQ(label, QStringLiteral("0hr 08min 20sec"));
  EXPECT_EQ(slider.TimeOffset(), int64_t(500 * kSec));
  uint64_t t = 0;
  ASSERT_TRUE(GetPointTime(slider.PointAtPos(), &t));
  EXPECT_EQ(t, kTen + 500 * kSec);
  // Between points: the first one at or after the time.
  slider.SetPos(600);
  // 600 s lies between the points at 500 s and 1000 s, so the later one is found.
  ASSERT_TRUE(GetPointTime(slider.PointAtPos(), &t));
  EXPECT_EQ(t, kTen + 1000 * kSec);

  slider.SetPos(990);
  // Only 10 positions are left of the 40 asked for: the step is cut to the end and still counts as
  // a move. The next call finds the slider at its end and returns false.
  EXPECT_TRUE(slider.Advance(40));
  EXPECT_EQ(slider.GetPos(), 1000);
  EXPECT_FALSE(slider.Advance(40));
  EXPECT_EQ(slider.GetPos(), 1000);

  // A point at the end time is accepted; one outside the span moves nothing.
  slider.SetPos(0);
  slider.ShowPoint(track->GetLastWayPoint());
  EXPECT_EQ(slider.GetPos(), 1000);
  kdzLine_C* later = MakeTrack(u"Later", kTen + 2000 * kSec, {0, 10});
  slider.ShowPoint(later->GetFirstWayPoint());
  EXPECT_EQ(slider.GetPos(), 1000);
}

TEST_F(TrackSliderTest, TimeToPosStaysWithinTheRange) {
  kdzLine_C* track = MakeTrack(u"Walk", kTen, {0, 1000});
  CTrackSlider slider;
  slider.SetTrack(track);
  // Times before the start give 0 and times after the end give 1000, also where time - start would
  // wrap below zero or a product with 1000 would exceed 64 bits.
  struct Case {
    uint64_t time;
    int pos;
  } cases[] = {
      {0, 0},
      {kTen - 1, 0},
      {kTen, 0},
      {kTen + 250 * kSec, 250},
      {kTen + 1000 * kSec, 1000},
      {kTen + 5000 * kSec, 1000},
      // A photo centuries later: no overflow, still the end.
      {~uint64_t(0) - 5, 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(slider.TimeToPos(c.time), c.pos) << c.time;
}

// The span is 1,000 s and 999 ticks: position 1,000 falls short of the end
// by the remainder, and the point there is the last one.
TEST_F(TrackSliderTest, SpanThatIsNoMultipleOfTheSteps) {
  // The span is 10,000,000,999 ticks, and a whole-number step of a thousandth is 10,000,000, so
  // position 1000 stands for exactly 1000 s. The last point lies 999 ticks later and is the first
  // at or after that time.
  kdzLine_C* track = MakeTrack(u"Odd", kTen, {0, 500, 1000}, true, 999);
  CTrackSlider slider;
  slider.SetTrack(track);
  slider.SetPos(1000);
  EXPECT_EQ(slider.TimeOffset(), int64_t(1000 * kSec));
  EXPECT_EQ(slider.Span() - slider.TimeOffset(), 999);
  EXPECT_EQ(slider.PointAtPos(), track->GetLastWayPoint());
}

// A track whose start is its last point's time has a span of 0.
TEST_F(TrackSliderTest, SpanOfZeroNeverDivides) {
  kdzLine_C* track = MakeTrack(u"Moment", kTen, {0, 0});
  CTrackSlider slider;
  slider.SetTrack(track);
  EXPECT_EQ(slider.Span(), 0);
  // There is no span to divide by, so the result depends on the start alone: an earlier time gives
  // 0, the same or a later one gives 1000.
  EXPECT_EQ(slider.TimeToPos(kTen - kSec), 0);
  EXPECT_EQ(slider.TimeToPos(kTen), 1000);
  EXPECT_EQ(slider.TimeToPos(kTen + kSec), 1000);
  // ShowPoint leaves the slider at 0, although TimeToPos gives 1000 for this point's time.
  slider.ShowPoint(track->GetFirstWayPoint());
  EXPECT_EQ(slider.GetPos(), 0);
  // Each position stands for offset 0 here, so 700 finds the first of the two points that share
  // the time.
  slider.SetPos(700);
  EXPECT_EQ(slider.PointAtPos(), track->GetFirstWayPoint());
}

// An untimed track after a timed one keeps none of its times: nothing to
// replay or publish, an empty label.
TEST_F(TrackSliderTest, UntimedTrackAfterATimedOne) {
  kdzLine_C* timed = MakeTrack(u"Timed", kTen, {0, 1000});
  kdzLine_C* untimed = MakeTrack(u"Drawn", 0, {0, 1, 2}, false);
  CTrackSlider slider;
  // Not empty at first, so the empty label at the end shows that it was written.
  QString label = QStringLiteral("x");
  slider.SetTimeLabel([&](const QString& t) { label = t; });
  slider.SetTrack(timed);
  slider.SetPos(300);
  slider.SetTrack(untimed);
  EXPECT_FALSE(slider.HasSpan());
  EXPECT_EQ(slider.StartTime(), 0u);
  EXPECT_EQ(slider.TimeOffset(), 0);
  EXPECT_EQ(slider.TimeToPos(kTen + 10 * kSec), 0);
  EXPECT_EQ(slider.PointAtPos(), nullptr);
  // Subscribes after both SetTrack calls, so only PublishPosition is under test.
  HubSpy spy;
  slider.PublishPosition();
  EXPECT_TRUE(spy.events.empty());
  slider.UpdateTimeLabel();
  EXPECT_EQ(label, QString());
}

// Publication: the point, then the position; a point selected elsewhere,
// of another track within the span, moves the slider without publishing.
TEST_F(TrackSliderTest, PublishesAndFollowsPoints) {
  kdzLine_C* track = MakeTrack(u"Walk", kTen, {0, 250, 500, 1000});
  // Its points lie 100, 250 and 400 s after the walk's start, so inside the slider's span.
  kdzLine_C* other = MakeTrack(u"Other", kTen + 100 * kSec, {0, 150, 300});
  CTrackSlider slider;
  slider.SetTrack(track);
  HubSpy spy;
  slider.SetPos(250);
  slider.PublishPosition();
  ASSERT_EQ(spy.events.size(), 2u);
  EXPECT_EQ(spy.events[0].event, NTF_TRACKPT_SELECTED);
  EXPECT_EQ(spy.events[0].sender, slider.HubId());
  EXPECT_EQ(spy.events[1].event, NTF_POSITION);
  ASSERT_NE(spy.events[0].object, nullptr);
  EXPECT_EQ(spy.events[0].object, spy.events[1].object);
  uint64_t t = 0;
  ASSERT_TRUE(GetPointTime(static_cast<kdzWayPoint_C*>(spy.events[0].object), &t));
  EXPECT_EQ(t, kTen + 250 * kSec);

  spy.Clear();
  // At 250 s, where the slider already stands, so the position must stay the same.
  kdzWayPoint_C* point = other->GetFirstWayPoint()->GetNext();  // 10:04:10
  NotifyBroadcast(spy.hubId, NTF_TRACKPT_SELECTED, &point);
  EXPECT_EQ(slider.GetPos(), 250);
  point = other->GetLastWayPoint();  // 10:06:40
  // Sent under the spy's own id. The empty list checked below relies on the hub not handing a
  // broadcast back to its sender, so anything in it would come from the slider.
  NotifyBroadcast(spy.hubId, NTF_TRACKPT_SELECTED, &point);
  EXPECT_EQ(slider.GetPos(), 400);
  EXPECT_TRUE(spy.events.empty());  // the slider published nothing
}

// ---- the page ------------------------------------------------------------------

struct TrackListTest : ProjectFixture {
  // The display zone is global and one test changes it, so it is reset before the project closes.
  void TearDown() override {
    ResetDispZone();
    ProjectFixture::TearDown();
  }
  // Ticks until the replay stops; the ticks that moved the slider.
  static int RunToEnd(CTrackListDlg& page, int limit = 5000) {
    // Counts only the ticks that changed the position. The tick that finds the slider at its end
    // moves nothing and isn't counted: at 40 a tick, 25 ticks move and the 26th stops the replay.
    // The limit keeps a replay that doesn't stop from hanging the test.
    int moves = 0;
    for (int i = 0; i < limit && page.IsReplaying(); ++i) {
      const int before = page.Slider().GetPos();
      page.OnTimer();
      moves += page.Slider().GetPos() != before;
    }
    return moves;
  }
};

TEST_F(TrackListTest, ReplayCrossesTheTrackAtEachSpeed) {
  kdzLine_C* track = MakeTrack(u"Walk", kTen, {0, 500, 1000});
  // Ticks needed to cross 1000 positions, which gives the step of each speed: 40, 20, 8, 5 and 1.
  struct Case {
    int row;
    int ticks;
  } cases[] = {{CTrackListDlg::kVeryFast, 25},
               {CTrackListDlg::kFast, 50},
               {CTrackListDlg::kNormal, 125},
               {CTrackListDlg::kSlow, 200},
               {CTrackListDlg::kVerySlow, 1000}};
  for (const Case& c : cases) {
    CTrackListDlg page;
    page.Reload(true);
    page.ShowTrack(track);
    page.SpeedBox()->setCurrentIndex(c.row);
    page.Slider().SetPos(0);
    page.OnPlay();
    ASSERT_TRUE(page.IsReplaying());
    EXPECT_EQ(page.PlayButton()->text(), Lang(350));
    // Subscribes after OnPlay, so the position events counted below come from the ticks alone: one
    // for each move and one for the tick that stops.
    HubSpy spy;
    EXPECT_EQ(RunToEnd(page), c.ticks) << c.row;
    // The tick that found the slider at its end stopped the replay.
    EXPECT_FALSE(page.IsReplaying());
    EXPECT_EQ(page.PlayButton()->text(), Lang(349));
    EXPECT_EQ(page.Slider().GetPos(), 1000);
    EXPECT_EQ(page.TimeLabel()->text(), QStringLiteral("0hr 16min 40sec"));
    EXPECT_EQ(spy.Count(NTF_POSITION), c.ticks + 1);
  }
}

TEST_F(TrackListTest, SlideShowHoldsAtEachPhoto) {
  kdzLine_C* track = MakeTrack(u"Walk", kTen, {0, 500, 1000});
  FakePhotos photos;
  photos.photos = {{int64_t(kTen + 300 * kSec), QStringLiteral("/p/a.jpg")}};
  CTrackListDlg page;
  page.Reload(true);
  page.ShowTrack(track);
  // The speed is left as the page sets it; the steps of 8 match kNormal.
  page.SlideShowBox()->setChecked(true);
  page.OnPlay();
  HubSpy spy;
  // Steps of 8 are cut to land exactly on the photo's position 300.
  int tick = 0;
  std::vector<int> positions;
  for (; tick < 200 && !spy.Count(NTF_PHOTO_SELECTED); ++tick) page.OnTimer();
  // tick was raised once more after the selecting tick, so hold is that tick's own index. Ticks 0
  // to 37 move, 37 * 8 + 4 = 300, and tick 38 selects the photo.
  const int hold = tick - 1;
  EXPECT_EQ(page.Slider().GetPos(), 300);
  EXPECT_EQ(hold, 38);  // 37 steps of 8, one of 4, then the hold
  ASSERT_EQ(spy.events.back().event, NTF_PHOTO_SELECTED);
  EXPECT_EQ(spy.events.back().object, photos.Item(0));
  // Keyed by ticks since the hold began. A second show event in the same tick would replace the
  // first.
  std::map<int, HubSpy::Event> shows;
  for (; tick <= hold + 40; ++tick) {
    const size_t before = spy.events.size();
    page.OnTimer();
    positions.push_back(page.Slider().GetPos());
    for (size_t i = before; i < spy.events.size(); ++i)
      if (spy.events[i].event == NTF_PHOTO_SHOW) shows[tick - hold] = spy.events[i];
  }
  ASSERT_EQ(shows.size(), 2u);
  // Checked before shows[5] is read, since operator[] would add a blank entry for a missing key.
  ASSERT_TRUE(shows.count(5));
  EXPECT_EQ(shows[5].code, 1);
  EXPECT_EQ(shows[5].object, photos.Item(0));
  ASSERT_TRUE(shows.count(29));
  EXPECT_EQ(shows[29].code, 0);
  EXPECT_EQ(shows[29].object, nullptr);
  // Held through the 36th tick (released at hold + 35), moving at hold + 36.
  EXPECT_EQ(positions[34], 300);
  // positions[0] belongs to the tick after the hold, so index 35 is hold + 36: the first full step
  // of 8 after the release.
  EXPECT_EQ(positions[35], 308);
  EXPECT_EQ(spy.Count(NTF_PHOTO_SELECTED), 1);
}

TEST_F(TrackListTest, PhotoBeforeTheStartHoldsAtOnce) {
  kdzLine_C* track = MakeTrack(u"Walk", kTen, {0, 1000});
  FakePhotos photos;
  // An hour before the start, which the slider clamps to position 0, where the replay begins. The
  // photo is therefore due on the first tick, before any move.
  photos.photos = {{int64_t(kTen - 3600 * kSec), QStringLiteral("/p/early.jpg")}};
  CTrackListDlg page;
  page.Reload(true);
  page.ShowTrack(track);
  page.SlideShowBox()->setChecked(true);
  page.OnPlay();
  HubSpy spy;
  page.OnTimer();
  EXPECT_EQ(spy.Count(NTF_PHOTO_SELECTED), 1);
  EXPECT_TRUE(page.IsSlideShowing());
  EXPECT_EQ(page.Slider().GetPos(), 0);
}

// The photo list changes during the replay (a photo removed): the slide
// show goes on with the photos after the position, never with old items.
TEST_F(TrackListTest, SlideShowRetakesAChangedPhotoList) {
  kdzLine_C* track = MakeTrack(u"Walk", kTen, {0, 1000});
  FakePhotos photos;
  // Due at positions 100, 200 and 600. The first hold comes after 12 steps of 8 and one of 4.
  photos.photos = {{int64_t(kTen + 100 * kSec), QStringLiteral("/p/a.jpg")},
                   {int64_t(kTen + 200 * kSec), QStringLiteral("/p/b.jpg")},
                   {int64_t(kTen + 600 * kSec), QStringLiteral("/p/c.jpg")}};
  CTrackListDlg page;
  page.Reload(true);
  page.ShowTrack(track);
  page.SlideShowBox()->setChecked(true);
  page.OnPlay();
  HubSpy spy;
  for (int i = 0; i < 200 && !spy.Count(NTF_PHOTO_SELECTED); ++i) page.OnTimer();
  ASSERT_TRUE(page.IsSlideShowing());
  EXPECT_EQ(page.Slider().GetPos(), 100);
  // c now lies in the slot that held b, and the old third slot holds no photo, so pointers taken
  // before this would name the wrong photo or none.
  photos.photos.erase(photos.photos.begin() + 1);  // b goes; c moves up
  int kind = 1;
  NotifyBroadcast(spy.hubId, NTF_PHOTOS_CHANGED, &kind);
  // The change ends the hold at once, without waiting for its remaining ticks.
  EXPECT_FALSE(page.IsSlideShowing());
  spy.Clear();
  for (int i = 0; i < 200 && !spy.Count(NTF_PHOTO_SELECTED); ++i) page.OnTimer();
  ASSERT_EQ(spy.Count(NTF_PHOTO_SELECTED), 1);
  // Item(1) is c after the erase. a at 100 isn't taken again, as the show goes on with photos
  // after the position.
  EXPECT_EQ(spy.events.back().object, photos.Item(1));
  EXPECT_EQ(page.Slider().GetPos(), 600);
}

TEST_F(TrackListTest, RemoveDeletesTheSelectedTracks) {
  kdzLine_C* a = MakeTrack(u"A", kTen, {0, 100});
  kdzLine_C* b = MakeTrack(u"B", kTen, {0, 100});
  kdzLine_C* c = MakeTrack(u"C", kTen, {0, 100});
  // Read before the removal, since the tracks can't be asked for their ids afterwards.
  const uint32_t idA = ObjId(a), idC = ObjId(c);
  cmdtest::RecordingCmdShell shell;
  shell.answers = {kIdYes};
  CTrackListDlg page;
  page.Reload(true);
  page.ShowTrack(a);
  page.OnPlay();
  ASSERT_TRUE(page.IsReplaying());
  page.Grid()->selectAll();
  // Leaves rows 0 and 2 selected, the tracks A and C. This needs the grid to list B in row 1.
  page.Grid()->selectionModel()->select(page.Grid()->Model()->index(1, 0),
                                        QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  HubSpy spy;
  const int reloads = page.ReloadCount();
  page.OnRemove();
  ASSERT_EQ(shell.questions.size(), 1u);
  EXPECT_EQ(shell.questions[0].text, Lang(308));
  // The selection is cleared first, with a null track, and then each removal follows with the
  // track's id, in row order.
  ASSERT_EQ(spy.events.size(), 3u);
  EXPECT_EQ(spy.events[0].event, NTF_TRACK_SELECTED);
  EXPECT_EQ(spy.events[0].object, nullptr);
  EXPECT_EQ(spy.events[0].code, 1);
  EXPECT_EQ(spy.events[1].code, OBJCHG_TRACK_REMOVED);
  EXPECT_EQ(spy.events[1].id, idA);
  EXPECT_EQ(spy.events[2].code, OBJCHG_TRACK_REMOVED);
  EXPECT_EQ(spy.events[2].id, idC);
  EXPECT_EQ(page.ReloadCount(), reloads + 1);
  EXPECT_EQ(page.Grid()->Model()->rowCount(), 1);
  EXPECT_EQ(page.Grid()->TrackOfRow(0), b);
  // The replayed track went: the replay stopped and the slider let it go.
  EXPECT_FALSE(page.IsReplaying());
  EXPECT_EQ(page.Slider().GetTrack(), nullptr);

  // No answer Yes, nothing deleted.
  page.Grid()->selectAll();
  shell.answers = {kIdNo};
  spy.Clear();
  page.OnRemove();
  EXPECT_TRUE(spy.events.empty());
  EXPECT_TRUE(IsLiveObj(b));
}

// The map editor deletes the replayed track while the page is hidden: the
// reload waits, but the replay stops at once.
TEST_F(TrackListTest, TrackDeletedElsewhereWhileHidden) {
  kdzLine_C* track = MakeTrack(u"Walk", kTen, {0, 500, 1000});
  QTabWidget tabs;
  // Made with new because addTab gives the page to the tab widget, which deletes it.
  auto* page = new CTrackListDlg;
  tabs.addTab(page, QStringLiteral("Track List"));
  tabs.addTab(new QWidget, QStringLiteral("Other"));
  page->SetTabContainer(&tabs);
  tabs.show();
  ASSERT_TRUE(page->IsActivePage());
  page->Reload(false);
  page->ShowTrack(track);
  page->OnPlay();
  page->OnTimer();
  tabs.setCurrentIndex(1);
  EXPECT_FALSE(page->IsActivePage());

  // The id has to be read before Delete, as the event below names the track by id only.
  const uint32_t id = ObjId(track);
  track->Delete(false);
  NtfObjChange_S change{OBJCHG_TRACK_REMOVED, {nullptr}};
  change.id = id;
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &change);
  // While hidden, the page puts off the refill but must drop the track now: later ticks would
  // otherwise step along deleted points.
  EXPECT_TRUE(page->IsReloadPending());
  EXPECT_FALSE(page->IsReplaying());
  HubSpy spy;
  for (int i = 0; i < 5; ++i) page->OnTimer();
  EXPECT_TRUE(spy.events.empty());
  // Shown again, it catches up.
  tabs.setCurrentIndex(0);
  // Returning to the tab runs the waiting reload, and the grid ends up empty because the only
  // track is gone.
  EXPECT_FALSE(page->IsReloadPending());
  EXPECT_EQ(page->Grid()->Model()->rowCount(), 0);
}

// A page wrapped in a frame of the container counts as shown too.
TEST_F(TrackListTest, ActiveWhenItsFrameIsTheCurrentPage) {
  QTabWidget tabs;
  auto* frame = new QWidget;
  // The tab widget holds the frame and not the page, so the page has to be recognised as shown
  // through its parent.
  auto* page = new CTrackListDlg(frame);
  tabs.addTab(new QWidget, QStringLiteral("Other"));
  tabs.addTab(frame, QStringLiteral("Track List"));
  page->SetTabContainer(&tabs);
  tabs.setCurrentIndex(0);
  EXPECT_FALSE(page->IsActivePage());
  tabs.setCurrentIndex(1);
  EXPECT_TRUE(page->IsActivePage());
}

TEST_F(TrackListTest, TimesShowInTheDisplayZoneAtTheirOwnOffset) {
  // Central European time: 2 hours ahead of UTC in July, 1 hour in January.
  ASSERT_TRUE(SetDispTimeZone(QStringLiteral("W. Europe Standard Time")));
  const uint64_t july = FileTime(2026, 7, 14, 12, 0, 0);
  const uint64_t january = FileTime(2027, 1, 14, 12, 0, 0);
  // The 184 days between the two noons in UTC make 4416 hours. Taking the difference of the local
  // times, 14:00 and 13:00, would give 4415.
  kdzLine_C* track = MakeTrack(u"Long", july, {0, int64_t((january - july) / kSec)});
  CTrackListDlg page;
  page.Reload(true);
  page.ShowTrack(track);
  EXPECT_EQ(page.PropGrid()->Value(0), QStringLiteral("Long"));
  EXPECT_TRUE(page.PropGrid()->Value(1).contains(QStringLiteral("2:00:00 PM")))
      << page.PropGrid()->Value(1).toStdString();
  EXPECT_TRUE(page.PropGrid()->Value(2).contains(QStringLiteral("1:00:00 PM")))
      << page.PropGrid()->Value(2).toStdString();
  EXPECT_EQ(page.PropGrid()->Value(3), QStringLiteral("4416hr 00min 00sec"));
  EXPECT_FALSE(page.PropGrid()->Value(4).isEmpty());

  // A track without times: empty times and a duration of 0.
  kdzLine_C* drawn = MakeTrack(u"Drawn", 0, {0, 1}, false);
  page.ShowTrack(drawn);
  EXPECT_EQ(page.PropGrid()->Value(1), QString());
  EXPECT_EQ(page.PropGrid()->Value(2), QString());
  EXPECT_EQ(page.PropGrid()->Value(3), QStringLiteral("0hr 00min 00sec"));
  EXPECT_FALSE(page.PlayButton()->isEnabled());
}

TEST_F(TrackListTest, CellEditsWriteTheStyleAndPublish) {
  kdzLine_C* track = MakeTrack(u"Walk", kTen, {0, 100});
  CTrackListDlg page;
  page.Reload(true);
  QStandardItemModel* model = page.Grid()->Model();
  ASSERT_EQ(model->rowCount(), 1);
  HubSpy spy;
  // Expects exactly one change event since the last call, sent under the grid's own hub id, and
  // then clears the spy so that the next edit is counted from zero.
  auto expectPublished = [&](const char* what) {
    ASSERT_EQ(spy.Count(NTF_OBJS_CHANGED), 1) << what;
    EXPECT_EQ(spy.events.back().code, OBJCHG_REFRESH) << what;
    EXPECT_EQ(spy.events.back().object, track) << what;
    EXPECT_EQ(spy.events.back().sender, page.Grid()->HubId()) << what;
    spy.Clear();
  };

  model->setData(model->index(0, CTrackObjGridListWnd::kColColor), QColor(10, 20, 30),
                 CTrackObjGridListWnd::kColorRole);
  // The style keeps alpha, blue, green and red from the top byte down: 30, 20, 10 become 1E, 14,
  // 0A under an alpha of FF.
  EXPECT_EQ(uint32_t(GetObjStyle(track)->fVSFColor), 0xFF1E140Au);
  expectPublished("colour");

  model->setData(model->index(0, CTrackObjGridListWnd::kColWidth), 5, Qt::EditRole);
  EXPECT_EQ(GetObjStyle(track)->fVSWidth, 5);
  expectPublished("width");

  page.Grid()->ApplyNewName(0, QStringLiteral("River"));
  EXPECT_EQ(std::u16string(track->fName), u"River");
  expectPublished("name");

  // An empty name is refused and the old one stays, yet the change event is still sent.
  page.Grid()->ApplyNewName(0, QString());
  EXPECT_EQ(std::u16string(track->fName), u"River");
  expectPublished("empty name");

  // The page refills once the cell has finished changing.
  QCoreApplication::processEvents();
  EXPECT_EQ(model->item(0, 0)->text(), QStringLiteral("River"));
  EXPECT_EQ(model->item(0, CTrackObjGridListWnd::kColWidth)->data(Qt::EditRole).toInt(), 5);

  // The style row holds them.
  ASSERT_EQ(mgr.FlushActivePrj(), PRJ_OK);
  // sqlite3 reads the database from outside the program, so the project had to be flushed first.
  std::string out;
  const std::string db = (mgr.GetActivePrjFolder() / "qmuser.poi").string();
  ASSERT_EQ(testenv::Run({"sqlite3", db,
                          "SELECT fVSFColor, fVSWidth FROM VStyle WHERE fID = " +
                              std::to_string(ObjId(GetObjStyle(track)))},
                         &out),
            0);
  // The colour is stored as a signed 32-bit number, so 0xFF1E140A reads back as -14806006, and
  // sqlite3 puts | between columns.
  EXPECT_EQ(out, std::to_string(int32_t(0xFF1E140Au)) + "|5\n");
}

// Place mark changes (sub-codes 3 and 4) leave the grid alone; track ones
// refill it.
TEST_F(TrackListTest, ReloadsOnTrackEventsOnly) {
  kdzLine_C* walk = MakeTrack(u"Walk", kTen, {0, 100});
  CTrackListDlg page;
  page.Reload(true);
  const int reloads = page.ReloadCount();
  for (int code : {OBJCHG_POI_RESTORED, OBJCHG_POI_REMOVED}) {
    NtfObjChange_S change{code, {nullptr}};
    NotifyBroadcast(0, NTF_OBJS_CHANGED, &change);
  }
  EXPECT_EQ(page.ReloadCount(), reloads);
  kdzLine_C* added = MakeTrack(u"New", kTen, {0, 50});
  NtfObjChange_S change{OBJCHG_TRACK_ADDED, {added}};
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &change);
  EXPECT_EQ(page.ReloadCount(), reloads + 1);
  EXPECT_EQ(page.Grid()->Model()->rowCount(), 2);
  EXPECT_EQ(page.Slider().GetTrack(), added);
  EXPECT_EQ(GetFocusedRowData(page.Grid()), added);

  // Another track deleted elsewhere: the current row stays current.
  const uint32_t id = ObjId(walk);
  walk->Delete(false);
  NtfObjChange_S removed{OBJCHG_TRACK_REMOVED, {nullptr}};
  removed.id = id;
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &removed);
  EXPECT_EQ(page.ReloadCount(), reloads + 2);
  EXPECT_EQ(page.Grid()->Model()->rowCount(), 1);
  // Row numbers can shift when Walk goes, so the current row must be kept by its track and not by
  // its number.
  EXPECT_EQ(GetFocusedRowData(page.Grid()), added);
  EXPECT_EQ(page.Slider().GetTrack(), added);
  EXPECT_TRUE(page.PlayButton()->isEnabled());
}

}  // namespace

namespace {

using namespace tltest;

struct TrackListShot : ProjectFixture {};

// The page a person looks at: three tracks, the second replaying.
TEST_F(TrackListShot, MidReplay) {
  const uint64_t start = FileTime(2026, 7, 14, 10, 0, 0);
  kdzLine_C* walk = MakeTrack(u"Morning walk", start - 7200 * kSec, {0, 600, 1800});
  kdzLine_C* ride = MakeTrack(u"Ride to the lake", start, {0, 900, 1800, 2700, 3725});
  // Starts 5400 s after the ride's start, and the ride ends at 3725 s, so the three tracks don't
  // overlap in time.
  kdzLine_C* back = MakeTrack(u"Back home", start + 5400 * kSec, {0, 1200, 2400});
  int n = 0;
  for (kdzLine_C* track : {walk, ride, back}) {
    kdzVStyle_S* s = GetObjStyle(track);
    uint8_t r = 0, g = 0, b = 0, a = 0;
    ASSERT_TRUE(s && GetTrackColor(n, &r, &g, &b, &a));
    // Same byte order as a colour edit in the grid stores: opaque alpha, then blue, green and red.
    s->fVSFColor = int32_t(0xFF000000u | (b << 16) | (g << 8) | r);
    s->fVSWidth = 2 + n++;
    StoreObj(s);
  }
  CTrackListDlg page;
  page.resize(420, 600);
  page.show();
  page.Reload(true);
  page.ShowTrack(ride);
  page.SlideShowBox()->setChecked(true);
  page.OnPlay();
  // 52 ticks of 8 positions end at 416. The step counts positions, not seconds: on this ride of
  // 3725 s a position is 3.725 s, so the picture shows the replay about 25 min 50 s in.
  for (int i = 0; i < 52; ++i) page.OnTimer();
  EXPECT_TRUE(page.IsReplaying());
  EXPECT_EQ(page.Slider().GetPos(), 416);
  const QString png = QString::fromStdString(testenv::ShotPath("tracklist.png"));
  EXPECT_TRUE(page.grab().save(png));
}

}  // namespace
