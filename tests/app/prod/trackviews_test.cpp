// Every view of a track follows its points after every edit: the track
// list's properties (End Time, Total Distance) without the track being
// selected again, and the End Time and length of the track picker as Export
// Tracks and Merge Tracks show it.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <functional>
#include <map>
#include <optional>
#include <string>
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
#include "logger/selecttrackdlg.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "settings/distunit.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/command/cmdsvc.h"
#include "store/command/trackcmdobj.h"
#include "store/command/undo.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/geo.h"

namespace {

using apptest::Mgr;

// What a view should show of a track, worked out from its points alone.
struct Expected {
  // Stays empty when no point of the track carries a log time.
  QString end;  // the time of its last logged point
  double km = 0;
};

// Walks the points once, in track order. The end is the time of the last point in that order that
// has a log entry, not the largest time found. Points without a log entry still count towards the
// length.
Expected FromPoints(kdzLine_C* line) {
  Expected e;
  uint64_t last = 0;
  bool timed = false;
  kdzWayPoint_C* prev = nullptr;
  for (kdzWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
    uint32_t t1 = 0, t2 = 0;
    if (wp->GetLog(&t1, &t2, nullptr)) {
      // The two halves join into one 64-bit time, t1 high and t2 low: t1 = 1 and t2 = 5 give
      // 4294967301.
      last = (uint64_t(t1) << 32) | t2;
      timed = true;
    }
    // The first point has no predecessor and adds nothing, so legs of 0.2 and 0.3 km between three
    // points sum to 0.5.
    if (prev) e.km += GeoPtDistanceKm(prev->GetPos(), wp->GetPos());
    prev = wp;
    // The track's own last point ends the walk, whatever GetNext would return after it.
    if (wp == line->GetLastWayPoint()) break;
  }
  if (timed) e.end = FormatDispTime(last);
  return e;
}

// Reads the project anew on each call, so figures taken after an edit never come from before it.
// Tracks are keyed by name, with an unnamed one under the empty string; two tracks of one name
// would share an entry, so the names in a test have to differ.
std::map<std::u16string, Expected> ExpectedByName() {
  std::map<std::u16string, Expected> out;
  ptrList_T<kdzLine_C> lines;
  Mgr().GetPrjObjLib()->GetLines(lines);
  for (auto* n = lines.head; n; n = n->next)
    out[n->data->fName ? n->data->fName : u""] = FromPoints(n->data);
  lines.RemoveAll();
  return out;
}

// Sets the unit of the object g_GetDistUnit returns to the current setting before formatting, so
// the text follows that setting. A failed format gives an empty string.
QString PropsDistance(double km) {
  DistUnit_S& unit = DistUnit_S::g_GetDistUnit();
  unit.unit = GetDistanceUnit();
  QString number, unitText;
  if (!FormatDistanceText(unit, km, number, unitText)) return QString();
  return QStringLiteral("%1 %2").arg(number, unitText);
}

class TrackViewsTest : public apptest::MapEditTest {
 protected:
  void Run(int id) { apptest::RunCommand(Frame(), id); }
  // The track picker of a frame command: each row's End Time and length
  // against the track's points; Cancel.
  void CheckPicker(int command) {
    SCOPED_TRACE(command == ID_MERGE_TRACKS ? "the Merge dialog" : "the Select Track dialog");
    const auto expected = ExpectedByName();
    bool ran = false;
    // The handler has to be in place before the command runs, since it is what reads the dialog
    // and then dismisses it; ran tells afterwards whether the dialog came up at all.
    apptest::WhenShown<CSelectTrackDlg>(
        [&](CSelectTrackDlg* dlg) {
          CSelTrackGridListWnd* grid = dlg->Grid();
          // Equal counts here, with each row's name looked up below, catch a row left over from a
          // removed track as well as a missing one.
          EXPECT_EQ(grid->rowCount(), int(expected.size()));
          for (int r = 0; r < grid->rowCount(); ++r) {
            kdzLine_C* line = grid->RowTrack(r);
            ASSERT_NE(line, nullptr);
            const std::u16string name = line->fName ? line->fName : u"";
            SCOPED_TRACE(QString::fromStdU16String(name).toStdString());
            ASSERT_EQ(expected.count(name), 1u);
            const Expected& e = expected.at(name);
            // A cell without an item reads as empty text, which matches the end of a track with no
            // logged point.
            auto text = [&](int col) {
              QTableWidgetItem* it = grid->item(r, col);
              return it ? it->text() : QString();
            };
            EXPECT_EQ(text(CSelTrackGridListWnd::kColEnd), e.end);
            EXPECT_EQ(text(CSelTrackGridListWnd::kColDistance),
                      FormatTrackDistance(e.km, GetDistanceUnit()));
          }
          dlg->reject();
        },
        &ran);
    apptest::RunCommand(Frame(), command);
    EXPECT_TRUE(ran);
  }
  // The track list's properties show a track as its points are now, or
  // nothing when the track they showed is gone.
  void CheckProps(bool shown = true) {
    SCOPED_TRACE("the track properties");
    auto* page = dynamic_cast<CTrackListDlg*>(Frame()->LowerPage(kPageTrackList));
    ASSERT_NE(page, nullptr);
    CTrackPropGridWnd* props = page->PropGrid();
    // With no track to show, the first five values must all be blank, not left from the track
    // shown before.
    if (!shown) {
      for (int row = 0; row < 5; ++row) EXPECT_EQ(props->Value(row), QString()) << row;
      return;
    }
    // The check starts from the name the properties show, so it holds whichever track they turn to
    // after a split or merge. Rows 0, 2 and 4 are the name, end time and distance.
    const std::u16string name = props->Value(0).toStdU16String();
    const auto expected = ExpectedByName();
    ASSERT_EQ(expected.count(name), 1u) << "shows " << props->Value(0).toStdString();
    EXPECT_EQ(props->Value(2), expected.at(name).end);
    EXPECT_EQ(props->Value(4), PropsDistance(expected.at(name).km));
  }
};

TEST_F(TrackViewsTest, EveryViewOfATrackFollowsItsPointsAfterEachEdit) {
  auto removePoint = [](kdzWayPoint_C* point) {
    ptrList_T<> list;
    list.AddTail(point);
    trackCmdObj_C::g_GetTrackCmdObj().DeleteObjs(list);
  };
  auto merge = [](kdzLine_C* a, kdzLine_C* b) {
    ptrList_T<kdzLine_C> both;
    both.AddTail(a);
    both.AddTail(b);
    trackCmdObj_C::g_GetTrackCmdObj().MergeTracks(both);
    both.RemoveAll();
  };
  // Needs a track of at least three points, as neither step is checked for null.
  auto third = [](kdzLine_C* t) { return t->GetFirstWayPoint()->GetNext(-1)->GetNext(-1); };
  struct Case {
    const char* what;
    // The edit on "Morning" beside "Evening".
    std::function<void(kdzLine_C*, kdzLine_C*)> edit;
    // The properties still show a track: the one they showed lives.
    bool shown = true;
  };
  const Case cases[] = {
      {"continued at its end",
       [&](kdzLine_C* m, kdzLine_C*) { ContinueAt(m->GetLastWayPoint(), QPoint(30, 25)); }},
      {"continued at its start",
       [&](kdzLine_C* m, kdzLine_C*) { ContinueAt(m->GetFirstWayPoint(), QPoint(-30, -25)); }},
      {"continued, undone",
       [&](kdzLine_C* m, kdzLine_C*) {
         ContinueAt(m->GetLastWayPoint(), QPoint(30, 25));
         Run(ID_EDIT_UNDO);
       }},
      {"continued, undone and redone",
       [&](kdzLine_C* m, kdzLine_C*) {
         ContinueAt(m->GetLastWayPoint(), QPoint(30, 25));
         Run(ID_EDIT_UNDO);
         Run(ID_EDIT_REDO);
       }},
      {"its last point deleted",
       [&](kdzLine_C* m, kdzLine_C*) { removePoint(m->GetLastWayPoint()); }},
      {"its last point deleted, undone",
       [&](kdzLine_C* m, kdzLine_C*) {
         removePoint(m->GetLastWayPoint());
         Run(ID_EDIT_UNDO);
       }},
      {"split at its third point",
       [&](kdzLine_C* m, kdzLine_C*) { trackCmdObj_C::g_GetTrackCmdObj().SplitTrack(third(m)); }},
      {"split, undone",
       [&](kdzLine_C* m, kdzLine_C*) {
         // After this undo the track the properties showed is gone, so the case expects them
         // blank.
         trackCmdObj_C::g_GetTrackCmdObj().SplitTrack(third(m));
         Run(ID_EDIT_UNDO);
       },
       false},
      {"merged with the evening's", [&](kdzLine_C* m, kdzLine_C* e) { merge(m, e); }},
      {"merged, undone and redone",
       [&](kdzLine_C* m, kdzLine_C* e) {
         merge(m, e);
         Run(ID_EDIT_UNDO);
         Run(ID_EDIT_REDO);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new program and an empty undo history, so its Undo and Redo can only reach
    // its own edit.
    Mgr().CloseActivePrj();
    app.reset();
    ASSERT_TRUE(Start());
    ClearUndoHistory();
    tracks = 0;
    kdzLine_C* morning = apptest::AddLoggedTrack(u"Morning", 8.0, 0);
    kdzLine_C* evening = apptest::AddLoggedTrack(u"Evening", 8.3, 3);
    int zero = 0;
    NotifyBroadcast(0, NTF_LOG_READ, &zero);
    Frame()->SelectLowerPage(kPageTrackList);
    QApplication::processEvents();
    // Proves the properties show a track correctly before the edit; nothing selects a track again
    // between here and the check after it.
    ASSERT_NO_FATAL_FAILURE(CheckProps());
    ASSERT_NO_FATAL_FAILURE(c.edit(morning, evening));
    // Lets queued updates reach the views before they are read. The two track pointers are not
    // used past the edit, which may have removed either track; the checks go by name.
    QApplication::processEvents();
    CheckProps(c.shown);
    CheckPicker(ID_EXPORT_TRACKS);
    // The Merge dialog is checked only while at least two tracks remain, which a merge case may
    // not leave.
    if (ExpectedByName().size() >= 2) CheckPicker(ID_MERGE_TRACKS);
  }
}

}  // namespace
