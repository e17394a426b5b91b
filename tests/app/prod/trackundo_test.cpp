// Continue Track as the user meets it in the program: one step of the Edit
// menu's Undo and Redo, followed by the Track Editor and by the tracks in the
// Google Map tab's page. An edit that Undo does not cover ends the history,
// so an older step is never redone (or undone) over a track changed since.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QStandardItemModel>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/framecmds.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/framecommand.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/mapedit_fixture.h"
#include "app/prod/mapmenu.h"
#include "app/prod/pages/tracklistdlg.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "common/localonly.h"
#include "common/pagejs.h"
#include "common/qtwait.h"
#include "map/core/mapzoom.h"
#include "map/googlemapview.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "map/webbrowser.h"
#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "store/command/undo.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

using apptest::Mgr;
using testenv::Js;
using testenv::WaitFor;

QTabWidget* TabsOf(QWidget* page) {
  for (QWidget* w = page->parentWidget(); w; w = w->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) return tabs;
  return nullptr;
}

// A track by its name and its points' positions, in chain order.
using Shape = std::pair<std::u16string, std::vector<std::pair<double, double>>>;

std::vector<Shape> Shapes() {
  std::vector<Shape> out;
  ptrList_T<kdzLine_C> lines;
  Mgr().GetPrjObjLib()->GetLines(lines);
  for (auto* n = lines.head; n; n = n->next) {
    Shape& s = out.emplace_back(n->data->fName ? n->data->fName : u"",
                                std::vector<std::pair<double, double>>());
    for (kdzWayPoint_C* wp = n->data->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
      s.second.emplace_back(wp->fLongitude, wp->fLatitude);
      if (wp == n->data->GetLastWayPoint()) break;
    }
  }
  lines.RemoveAll();
  return out;
}

int PointCount(kdzLine_C* line) {
  int n = 0;
  for (kdzWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
    ++n;
    if (wp == line->GetLastWayPoint()) break;
  }
  return n;
}

class TrackUndoTest : public apptest::MapEditTest {
 protected:
  void SetUp() override {
    MapEditTest::SetUp();
    if (HasFatalFailure()) return;
    ClearUndoHistory();
    // The page must not wait for tiles.
    GetBrowserProfile()->setUrlRequestInterceptor(testenv::LocalOnlyGuard(false));
  }
  void TearDown() override {
    GetBrowserProfile()->setUrlRequestInterceptor(nullptr);
    MapEditTest::TearDown();
  }
  // Shows the upper tab that holds the page.
  void ShowUpper(int which) {
    QWidget* page = Frame()->UpperPage(which);
    ASSERT_NE(page, nullptr);
    QTabWidget* tabs = TabsOf(page);
    ASSERT_NE(tabs, nullptr);
    while (page && tabs->indexOf(page) < 0) page = page->parentWidget();
    ASSERT_NE(page, nullptr);
    tabs->setCurrentWidget(page);
    QApplication::processEvents();
  }
  CGoogleMapView* WebMap() {
    return dynamic_cast<CGoogleMapView*>(Frame()->UpperPage(kUpperWebMap));
  }
  // The points the Google Map tab's page holds for a track (-1: none).
  int PagePoints(uint32_t id) {
    return Js(WebMap()->Browser()->page(),
              QStringLiteral("window.qm && qm.map && qm.loaded && qm.lines[%1] ? "
                             "qm.lines[%1].pts.length : -1")
                  .arg(id))
        .toInt();
  }
  // The Google Map tab shown: waits until its page shows the track with n
  // points, and goes back to the Track Editor.
  ::testing::AssertionResult PageShows(uint32_t id, int n) {
    ShowUpper(kUpperWebMap);
    int seen = -1;
    const bool ok = WaitFor(
        [&] {
          seen = PagePoints(id);
          return seen == n;
        },
        20000);
    ShowUpper(kUpperMapView);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the page shows " << seen << " points, not " << n;
  }
  bool Enabled(int id) {
    Frame()->UpdateCommands();
    return Frame()->Command(id)->isEnabled();
  }
  // An Edit menu item as its key runs it: nothing when it is off.
  void Run(int id) { apptest::PressCommand(Frame(), id); }
  // The web map's page loaded on the project, its tab shown once.
  void LoadPage() {
    GetSharedMapZoom().SetView(800, 500, 8.1, 47.0, 11);
    ShowUpper(kUpperWebMap);
    NotifyBroadcast(0, NTF_PRJ_LOADED, nullptr);
    ASSERT_TRUE(WaitFor(
        [&] {
          return Js(WebMap()->Browser()->page(),
                    "!!(window.qm && qm.map && qm.loaded) && Object.keys(qm.lines).length")
                     .toInt() >= 1;
        },
        30000));
    ShowUpper(kUpperMapView);
  }
  CTrackListDlg* TrackList() {
    return dynamic_cast<CTrackListDlg*>(Frame()->LowerPage(kPageTrackList));
  }
  int RowOf(CTrackListDlg* page, kdzLine_C* track) {
    page->Grid()->Fill();
    for (int r = 0; r < page->Grid()->Model()->rowCount(); ++r)
      if (page->Grid()->TrackOfRow(r) == track) return r;
    return -1;
  }
  int tracks = 0;
};

TEST_F(TrackUndoTest, ContinueTrackIsOneStepOfUndoAndRedoThatEveryViewFollows) {
  kdzLine_C* morning = AddTrack(u"Morning", 8.0);
  AddTrack(u"Evening", 8.2);
  ASSERT_NE(ShowTracks(), nullptr);
  ASSERT_NO_FATAL_FAILURE(LoadPage());
  const uint32_t id = ObjId(morning);
  ASSERT_TRUE(PageShows(id, 5));
  const auto before = Shapes();

  for (bool atStart : {false, true}) {
    SCOPED_TRACE(atStart ? "at its start" : "at its end");
    ClearUndoHistory();
    ASSERT_NO_FATAL_FAILURE(
        ContinueAt(atStart ? morning->GetFirstWayPoint() : morning->GetLastWayPoint(),
                   atStart ? QPoint(-30, -25) : QPoint(30, 25)));
    ASSERT_EQ(PointCount(morning), 7);
    const auto continued = Shapes();
    EXPECT_TRUE(PageShows(id, 7));
    EXPECT_TRUE(Enabled(ID_EDIT_UNDO));
    EXPECT_FALSE(Enabled(ID_EDIT_REDO));

    Run(ID_EDIT_UNDO);
    EXPECT_EQ(Shapes(), before);
    EXPECT_TRUE(PageShows(id, 5));
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    EXPECT_TRUE(Enabled(ID_EDIT_REDO));

    Run(ID_EDIT_REDO);
    EXPECT_EQ(Shapes(), continued);
    EXPECT_TRUE(PageShows(id, 7));

    // Again, with the points the redo made.
    Run(ID_EDIT_UNDO);
    EXPECT_EQ(Shapes(), before);
    EXPECT_TRUE(PageShows(id, 5));
  }
}

TEST_F(TrackUndoTest, AnEditUndoDoesNotCoverEndsTheHistory) {
  FrameCmdTargets_S ticks;
  ticks.selectTracks = [](uint32_t, ptrList_T<kdzLine_C>& all) {
    std::vector<kdzLine_C*> v;
    for (auto* n = all.head; n; n = n->next) v.push_back(n->data);
    return std::optional<std::vector<kdzLine_C*>>(v);
  };
  SetFrameCmdTargets(&ticks);
  struct Case {
    const char* what;
    std::function<void(kdzLine_C* morning, kdzLine_C* evening)> edit;
    bool undoable;  // the edit is a step of its own
  };
  const Case cases[] = {
      {"a track renamed in the track list",
       [&](kdzLine_C*, kdzLine_C* evening) {
         CTrackListDlg* page = TrackList();
         ASSERT_NE(page, nullptr);
         const int row = RowOf(page, evening);
         ASSERT_GE(row, 0);
         page->Grid()->ApplyNewName(row, QStringLiteral("Dusk"));
       },
       false},
      {"a track removed in the track list",
       [&](kdzLine_C*, kdzLine_C* evening) {
         CTrackListDlg* page = TrackList();
         ASSERT_NE(page, nullptr);
         const int row = RowOf(page, evening);
         ASSERT_GE(row, 0);
         page->Grid()->selectRow(row);
         answers.Answer(kIdYes);
         page->OnRemove();
       },
       false},
      {"a track continued on the Track Editor",
       [&](kdzLine_C* morning, kdzLine_C*) {
         ContinueAt(morning->GetLastWayPoint(), QPoint(30, 25));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mgr().CloseActivePrj();
    app.reset();
    ASSERT_TRUE(Start());
    tracks = 0;
    kdzLine_C* morning = AddTrack(u"Morning", 8.0);
    kdzLine_C* evening = AddTrack(u"Evening", 8.2);
    ASSERT_NE(ShowTracks(), nullptr);
    ShowUpper(kUpperMapView);

    // A merge, undone: its redo waits.
    const auto apart = Shapes();
    Run(ID_MERGE_TRACKS);
    ASSERT_EQ(Shapes().size(), 1u);
    Run(ID_EDIT_UNDO);
    ASSERT_EQ(Shapes(), apart);
    ASSERT_TRUE(Enabled(ID_EDIT_REDO));

    ASSERT_NO_FATAL_FAILURE(c.edit(morning, evening));
    const auto edited = Shapes();
    EXPECT_FALSE(Enabled(ID_EDIT_REDO));
    EXPECT_EQ(Enabled(ID_EDIT_UNDO), c.undoable);
    // Ctrl+Y merges nothing; Ctrl+Z reaches no further than the edit.
    Run(ID_EDIT_REDO);
    EXPECT_EQ(Shapes(), edited);
    // The edit's own step, if it has one, takes back the edit alone.
    const auto undone = c.undoable ? apart : edited;
    Run(ID_EDIT_UNDO);
    EXPECT_EQ(Shapes(), undone);
    Run(ID_EDIT_UNDO);
    EXPECT_EQ(Shapes(), undone);
  }
}

}  // namespace
