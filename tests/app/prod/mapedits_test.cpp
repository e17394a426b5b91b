// Edits on the Track Editor as the user makes them in the program: the line
// hint in the status bar, the track's times after each kind of track edit,
// and the map that stays shown after a merge.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolButton>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/dialogs/placemarkpropdlg.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/framecmds.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/framecommand.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/mapedit_fixture.h"
#include "app/prod/mapmenu.h"
#include "app/prod/pages/tracklistdlg.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/zonetime.h"
#include "store/command/prjcmdobj.h"
#include "store/command/trackcmdobj.h"
#include "store/command/undo.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjfolder.h"
#include "store/project/prjmgr.h"
#include "utDM/filetime.h"

namespace fs = std::filesystem;

namespace {

using apptest::Mgr;

// Makes edits on the running program's Track Editor and checks what they leave behind: the status
// bar text, the track times in the properties and in the store, the map on show, and place marks
// after saving. Drawing goes through clicks, keys and menus, while deleting, splitting and merging
// mostly call the track commands directly. The inherited tracks counter sets the hour at which the
// next logged track starts, so tests that restart the program set it back to 0 to get the same
// times again.
class MapEditsAppTest : public apptest::MapEditTest {
 protected:
  // The folder is made only if the program came up; an ASSERT failing in the base SetUp does not
  // stop this function by itself.
  void SetUp() override {
    MapEditTest::SetUp();
    if (HasFatalFailure()) return;
    pictures = testenv::MakeTempDir("editpictures");
  }
  // A missing pane gives a text that matches neither the hint nor the idle message, so the
  // comparison fails with a readable reason.
  QString MessagePane() {
    auto* pane = Frame()->findChild<QLabel*>(QStringLiteral("pane0"));
    return pane ? pane->text() : QStringLiteral("<no pane>");
  }
  // End Time and Duration as the track's properties show them.
  std::pair<QString, QString> EndAndDuration(kdzLine_C* track) {
    CTrackPropGridWnd grid;
    grid.ShowTrack(track);
    return {grid.Value(2), grid.Value(3)};
  }
  // ASSERT leaves only this function when it fails, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  void InsertPicture() {
    QImage img(500, 300, QImage::Format_ARGB32);
    img.fill(qRgba(40, 120, 200, 255));
    ASSERT_TRUE(img.save(apptest::Q(pictures / "Lake.png")));
    answers.ChooseFile(pictures / "Lake.png");
    Frame()->Command(ID_INSERT_MAP)->trigger();
  }
  // A map of the Map menu by its name, the menu as it is about to show.
  QAction* MapMenuItem(const QString& text) {
    // Prepares the Map menu without opening it and looks only at its map entries. Null means that
    // no map of that name is listed, or that the menu was not found.
    for (QAction* a : Frame()->menuBar()->actions())
      if (QMenu* m = a->menu(); m && m->property(kTextIdProperty).toUInt() == 42003) {
        emit m->aboutToShow();
        for (QAction* item : m->actions())
          if (item->objectName().startsWith(QStringLiteral("MapItem")) && item->text() == text)
            return item;
      }
    return nullptr;
  }
  // Holds the inserted picture and also the exported KMZ and the KML taken out of it.
  fs::path pictures;
};

TEST_F(MapEditsAppTest, TheLineHintGoesWhicheverWayTheLineEnds) {
  AddTrack(u"Morning", 8.0);
  CMainAreaMapWnd* view = ShowTracks();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->HasPicture());
  const QString hint = Lang(79);
  const QString idle = Lang(57345);
  const QPoint a(40, 40), b(90, 60), c(140, 40);
  // The lambdas capture view by reference. The loop assigns view anew in each round, and they act
  // on the one that is current then.
  const struct {
    const char* what;
    std::function<void()> end;
  } ways[] = {
      {"Escape", [&] { QTest::keyClick(GetMainMapWnd(), Qt::Key_Escape); }},
      {"the double click that ends it", [&] { view->OnLButtonDblClk(c); }},
      {"Add a New Route again", [&] { view->OnMapCommand(ID_MAP_NEW_ROUTE); }},
      {"the view reset for another map", [&] { view->ResetView(); }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.what);
    view = GetMainAreaMapWnd();
    // A way of ending the line may leave the view without a picture, as ResetView does. Fitting
    // again gives the next round a map to draw on.
    if (!view->HasPicture()) view = ShowTracks();
    view->OnMapCommand(ID_MAP_NEW_ROUTE);
    ASSERT_TRUE(view->m_bDrawLine);
    Click(view, a);
    // With one vertex set, the move stretches the line towards b. The hint must be up at this
    // point, or its absence after the end would prove nothing.
    view->OnMouseMove(b);
    ASSERT_EQ(MessagePane(), hint);
    w.end();
    EXPECT_FALSE(view->m_bDrawLine);
    EXPECT_EQ(MessagePane(), idle);
  }
}

TEST_F(MapEditsAppTest, EscapeLeavesAddingAPlaceMarkAndDrawingWithoutAdding) {
  AddTrack(u"Morning", 8.0);
  CMainAreaMapWnd* view = ShowTracks();
  ASSERT_NE(view, nullptr);
  ptrList_T<kdzLine_C> before;
  const int lines = Mgr().GetPrjObjLib()->GetLines(before);
  // Empties the list but leaves the tracks in the project; the count at the end of the test still
  // finds them.
  before.RemoveAll();

  ASSERT_NO_FATAL_FAILURE(apptest::RunCommand(Frame(), ID_ADD_POI));
  ASSERT_TRUE(view->m_bAddPoint);
  // The key goes to the map window, the one with the focus role in the program, while the mode it
  // has to end is kept in the view.
  QTest::keyClick(GetMainMapWnd(), Qt::Key_Escape);
  EXPECT_FALSE(view->m_bAddPoint);
  EXPECT_EQ(view->Mode(), kModeIdle);

  view->OnMapCommand(ID_MAP_NEW_ROUTE);
  // Two vertices are down when Escape comes. They must be dropped and not turned into a track,
  // which the track count below confirms.
  Click(view, QPoint(40, 40));
  Click(view, QPoint(90, 60));
  QTest::keyClick(GetMainMapWnd(), Qt::Key_Escape);
  EXPECT_TRUE(view->LineEdit().vertices.empty());
  // A click after it selects, it adds no vertex.
  Click(view, QPoint(140, 40));
  EXPECT_TRUE(view->LineEdit().vertices.empty());
  ptrList_T<kdzLine_C> after;
  EXPECT_EQ(Mgr().GetPrjObjLib()->GetLines(after), lines);
  after.RemoveAll();
}

// The UTC FILETIME of minute m after the first track's start (1 May 2008
// 10:00 UTC).
uint64_t Minute(int m) {
  // A FILETIME counts units of 100 nanoseconds, ten million to the second, from an earlier epoch
  // than Unix time, hence the added constant. Minute(3) is 180 seconds, or 1,800,000,000 units,
  // after Minute(0).
  return kFileTimeUnixEpoch + (1209636000ull + 60ull * uint64_t(m)) * 10000000ull;
}

TEST_F(MapEditsAppTest, ATracksTimesFollowItsPointsAfterEveryEdit) {
  // Both minutes count from Morning's original start. Points drawn by hand have no log time, so
  // the expected times come from the first and last logged points that remain.
  struct Case {
    const char* what;
    // The edit on "Morning" (10:00 to 10:04) beside "Evening" (13:00 to
    // 13:04); the track whose properties are read then.
    std::function<kdzLine_C*(CMainAreaMapWnd*, kdzLine_C*, kdzLine_C*)> edit;
    int startMinute, endMinute;
  };
  // Draws two points on from an end: one click at the offset and a double click at twice the
  // offset, which also ends the line.
  auto continueAt = [this](CMainAreaMapWnd* view, kdzWayPoint_C* end, QPoint away) {
    const QPoint at = view->GeoToPixel(end->GetPos());
    ChooseContinue(at);
    Click(view, at + away);
    view->OnLButtonDblClk(at + 2 * away);
  };
  // Deletes through the track commands, as the program does, so that UndoStep has a step to take
  // back.
  auto removePoint = [](kdzWayPoint_C* point) {
    ptrList_T<> list;
    list.AddTail(point);
    trackCmdObj_C::g_GetTrackCmdObj().DeleteObjs(list);
  };
  const Case cases[] = {
      {"continued at its end",
       [&](CMainAreaMapWnd* v, kdzLine_C* t, kdzLine_C*) {
         // The two new points lie after the 10:04 point but have no time of their own, so the end
         // stays at minute 4.
         continueAt(v, t->GetLastWayPoint(), QPoint(30, 25));
         return t;
       },
       0, 4},
      {"continued at its start",
       [&](CMainAreaMapWnd* v, kdzLine_C* t, kdzLine_C*) {
         // The same at the other end: the track now begins with two points without a time, and its
         // start must still be minute 0.
         continueAt(v, t->GetFirstWayPoint(), QPoint(-30, -25));
         return t;
       },
       0, 4},
      {"its last point deleted",
       [&](CMainAreaMapWnd*, kdzLine_C* t, kdzLine_C*) {
         // Minutes 0 to 3 remain, so the end moves back by one.
         removePoint(t->GetLastWayPoint());
         return t;
       },
       0, 3},
      {"its first point deleted",
       [&](CMainAreaMapWnd*, kdzLine_C* t, kdzLine_C*) {
         removePoint(t->GetFirstWayPoint());
         return t;
       },
       1, 4},
      {"its first point deleted and undone",
       [&](CMainAreaMapWnd*, kdzLine_C* t, kdzLine_C*) {
         // The id is taken before the edit and the track looked up by it afterwards, so the test
         // does not rely on the old pointer still being the track in the project after the undo.
         const uint32_t id = ObjId(t);
         removePoint(t->GetFirstWayPoint());
         UndoStep();
         return static_cast<kdzLine_C*>(Mgr().GetPrjObjLib()->FindObj(id, OBJ_LINE));
       },
       0, 4},
      {"split at its third point",
       [&](CMainAreaMapWnd*, kdzLine_C* t, kdzLine_C*) {
         // Two steps on from the first point is the one at minute 2. It stays with this track as
         // its last point, which gives 0 to 2.
         trackCmdObj_C::g_GetTrackCmdObj().SplitTrack(
             t->GetFirstWayPoint()->GetNext(-1)->GetNext(-1));
         return t;
       },
       0, 2},
      {"merged with the evening's",
       [&](CMainAreaMapWnd*, kdzLine_C* t, kdzLine_C* evening) {
         ptrList_T<kdzLine_C> both;
         both.AddTail(t);
         both.AddTail(evening);
         trackCmdObj_C::g_GetTrackCmdObj().MergeTracks(both);
         both.RemoveAll();
         ptrList_T<kdzLine_C> left;
         Mgr().GetPrjObjLib()->GetLines(left);
         // One track should be left, so the head of the list is the merged one, whichever object
         // the merge kept. An empty list gives null, which the loop reports.
         kdzLine_C* merged = left.head ? left.head->data : nullptr;
         left.RemoveAll();
         // Evening starts one hour after Morning and lasts 4 minutes, so the merged track ends at
         // 60 + 4 = 64.
         return merged;
       },
       0, 64},
      {"merged with the evening's and undone",
       [&](CMainAreaMapWnd*, kdzLine_C* t, kdzLine_C* evening) {
         const uint32_t id = ObjId(t);
         ptrList_T<kdzLine_C> both;
         both.AddTail(t);
         both.AddTail(evening);
         trackCmdObj_C::g_GetTrackCmdObj().MergeTracks(both);
         both.RemoveAll();
         UndoStep();
         return static_cast<kdzLine_C*>(Mgr().GetPrjObjLib()->FindObj(id, OBJ_LINE));
       },
       0, 4},
      {"split at its third point, the part after it",
       [&](CMainAreaMapWnd*, kdzLine_C* t, kdzLine_C*) {
         kdzWayPoint_C* third = t->GetFirstWayPoint()->GetNext(-1)->GetNext(-1);
         // Fetched before the split, while it can still be reached from the third point. Its track
         // afterwards is the new part, which starts at minute 3 because the third point stayed
         // with the first part.
         kdzWayPoint_C* fourth = third->GetNext(-1);
         trackCmdObj_C::g_GetTrackCmdObj().SplitTrack(third);
         return fourth->GetLine();
       },
       3, 4},
      {"continued at its start, then its first logged point deleted",
       [&](CMainAreaMapWnd* v, kdzLine_C* t, kdzLine_C*) {
         // Remembered before drawing, since the first point afterwards is one drawn by hand.
         // Deleting this one leaves minute 1 as the earliest logged time, although the track still
         // begins with points that have none.
         kdzWayPoint_C* logged = t->GetFirstWayPoint();
         continueAt(v, logged, QPoint(-30, -25));
         removePoint(logged);
         return t;
       },
       1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a program and project of its own: the project is closed before the program
    // that holds it goes, and a new one is started. An edit in one case cannot shift the times
    // expected in the next.
    Mgr().CloseActivePrj();
    app.reset();
    ASSERT_TRUE(Start());
    // Puts Morning back at minute 0 and Evening an hour later.
    tracks = 0;
    kdzLine_C* morning = AddTrack(u"Morning", 8.0);
    kdzLine_C* evening = AddTrack(u"Evening", 8.3);
    ASSERT_NE(tracks, 0);
    tracks = 0;
    // A log read stores each track's start with the track.
    for (kdzLine_C* t : {morning, evening}) {
      uint32_t t1 = 0, t2 = 0;
      ASSERT_TRUE(t->GetFirstWayPoint()->GetLog(&t1, &t2, nullptr));
      ASSERT_TRUE(t->SetTimes(t1, t2));
    }
    CMainAreaMapWnd* view = ShowTracks();
    ASSERT_NE(view, nullptr);
    kdzLine_C* edited = c.edit(view, morning, evening);
    ASSERT_NE(edited, nullptr);
    CTrackPropGridWnd grid;
    grid.ShowTrack(edited);
    // Rows 1, 2 and 3 of the grid are start, end and duration.
    EXPECT_EQ(grid.Value(1), FormatDispTime(Minute(c.startMinute)));
    EXPECT_EQ(grid.Value(2), FormatDispTime(Minute(c.endMinute)));
    // The difference is widened to 64 bits before it is multiplied: even 4 minutes are
    // 2,400,000,000 units, more than a signed 32-bit number holds.
    EXPECT_EQ(grid.Value(3), QString::fromStdU16String(FormatDuration(
                                 int64_t(c.endMinute - c.startMinute) * 60 * 10000000)));
    // The stored start, which orders tracks, follows the points too.
    uint32_t t1 = 0, t2 = 0;
    EXPECT_TRUE(edited->GetTimes(&t1, &t2));
    // The time is stored in two halves, t1 the upper and t2 the lower 32 bits.
    EXPECT_EQ((uint64_t(t1) << 32) | t2, Minute(c.startMinute));
  }
}

TEST_F(MapEditsAppTest, AMergeOrdersTracksByTheirStartsAfterEdits) {
  // "Morning" starts 10:00, "Late" 10:02; deleting Morning's first three
  // points moves its start to 10:03, behind Late's.
  prjObjLib_S* prj = Mgr().GetPrjObjLib();
  kdzLine_C* morning = AddTrack(u"Morning", 8.0);
  kdzLine_C* late = prj->NewLine(nullptr, GetRouteRootType(), u"Late");
  ASSERT_NE(late, nullptr);
  kdzWayPoint_C* last = nullptr;
  // Late's points fall around the 10:03 and 10:04 that Morning keeps, so joining whole tracks
  // gives another order than sorting the points by time would.
  for (int m : {2, 5, 6}) {
    const uint64_t ft = Minute(m);
    last = kdzLine_C::InsertWayPointWithLog(prj, late, 0, 0, GeoPt_S(8.2 + 0.01 * m, 47.1, 400),
                                            prj->globalMap, last, uint32_t(ft >> 32), uint32_t(ft),
                                            5.0f);
  }
  // Both tracks get the stored start they would have after a log read. Morning's is 10:00 here, so
  // the merge comes out right only if the deletions below bring it up to date.
  for (kdzLine_C* t : {morning, late}) {
    uint32_t t1 = 0, t2 = 0;
    ASSERT_TRUE(t->GetFirstWayPoint()->GetLog(&t1, &t2, nullptr));
    ASSERT_TRUE(t->SetTimes(t1, t2));
  }
  prj->CalcBounds();
  ASSERT_NE(ShowTracks(), nullptr);
  for (int i = 0; i < 3; ++i) {
    ptrList_T<> list;
    // The first point is looked up again in each round: minute 0, then 1, then 2 goes, and 3 and 4
    // stay.
    list.AddTail(morning->GetFirstWayPoint());
    ASSERT_TRUE(trackCmdObj_C::g_GetTrackCmdObj().DeleteObjs(list));
  }
  ptrList_T<kdzLine_C> both;
  // Morning is put in first on purpose of the check: the order of this list must not decide the
  // order of the merge.
  both.AddTail(morning);
  both.AddTail(late);
  ASSERT_TRUE(trackCmdObj_C::g_GetTrackCmdObj().MergeTracks(both));
  both.RemoveAll();
  ptrList_T<kdzLine_C> left;
  ASSERT_EQ(prj->GetLines(left), 1);
  kdzLine_C* merged = left.GetHeadData();
  left.RemoveAll();
  std::vector<uint64_t> times;
  for (kdzWayPoint_C* p = merged->GetFirstWayPoint(); p; p = p->GetNext(-1)) {
    uint32_t t1 = 0, t2 = 0;
    ASSERT_TRUE(p->GetLog(&t1, &t2, nullptr));
    times.push_back((uint64_t(t1) << 32) | t2);
  }
  // Late's three points come first and then Morning's two. With Morning's old start of 10:00 the
  // result would be 3, 4, 2, 5, 6.
  EXPECT_EQ(times, (std::vector<uint64_t>{Minute(2), Minute(5), Minute(6), Minute(3), Minute(4)}));
  uint32_t t1 = 0, t2 = 0;
  ASSERT_TRUE(merged->GetTimes(&t1, &t2));
  EXPECT_EQ((uint64_t(t1) << 32) | t2, Minute(2));
}

// Where the view draws its map's picture.
QRect PictureRect(CMainAreaMapWnd* view) {
  // Turns the shown box into pixels by its upper left and lower right corners. With no box it
  // returns an empty rectangle, which intersects nothing, so a vanished picture also fails the
  // tests for being in sight.
  GeoRegion_S box;
  if (!view->GetShownBox(box)) return QRect();
  return QRect(view->GeoToPixel(GeoPt_S(box.min.x, box.max.y, 0)),
               view->GeoToPixel(GeoPt_S(box.max.x, box.min.y, 0)))
      .normalized();
}

TEST_F(MapEditsAppTest, MergeTracksKeepsTheShownMap) {
  AddTrack(u"Morning", 8.0);
  AddTrack(u"Evening", 8.3);
  ShowTracks();
  ASSERT_NO_FATAL_FAILURE(InsertPicture());
  CMainAreaMapWnd* view = GetMainAreaMapWnd();
  ASSERT_NE(view, nullptr);
  // Kept to compare by address after the merge: the same map object must still be the one on show.
  kdzMap_S* shown = view->CurrentMap();
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->fMapGlobal, 1);

  const QRect before = PictureRect(view);
  ASSERT_TRUE(view->MapArea().intersects(before));

  FrameCmdTargets_S t;
  // Takes the place of the question which tracks to merge and picks all those offered, so no
  // dialog has to be answered.
  t.selectTracks = [](uint32_t, ptrList_T<kdzLine_C>& all) {
    std::vector<kdzLine_C*> v;
    for (auto* n = all.head; n; n = n->next) v.push_back(n->data);
    return std::optional<std::vector<kdzLine_C*>>(v);
  };
  // The targets live in this test's body; MapEditTest's TearDown clears them again, so they do not
  // reach the next test.
  SetFrameCmdTargets(&t);
  ASSERT_NO_FATAL_FAILURE(apptest::RunCommand(Frame(), ID_MERGE_TRACKS));

  ptrList_T<kdzLine_C> lines;
  EXPECT_EQ(Mgr().GetPrjObjLib()->GetLines(lines), 1);
  lines.RemoveAll();
  // Fetched again, because the merge might have put another map window in front, which is what
  // this test guards against.
  view = GetMainAreaMapWnd();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->CurrentMap(), shown);
  EXPECT_TRUE(view->HasPicture());
  EXPECT_EQ(Frame()->MapView(), GetMainMapWnd());
  // The picture is still in sight, where it was.
  EXPECT_TRUE(view->MapArea().intersects(PictureRect(view)));
  // Exact equality means that neither the zoom nor the scroll position has changed.
  EXPECT_EQ(PictureRect(view), before);
}

// Goes through the whole list, so with two marks of one name the later one is returned, and null
// if there is none. Marks without a name are passed over before the comparison. Emptying the list
// leaves the marks alone, so the result stays usable.
kdzPOI_C* PlaceMarkNamed(const char16_t* name) {
  ptrList_T<kdzPOI_C> all;
  Mgr().GetPrjObjLib()->GetPOIsInRegion(all, GeoRegion_S());
  kdzPOI_C* found = nullptr;
  for (auto* n = all.head; n; n = n->next)
    if (n->data->fName && std::u16string(n->data->fName) == name) found = n->data;
  all.RemoveAll();
  return found;
}

TEST_F(MapEditsAppTest, AddNewPoiKeepsTheClickedPlaceThroughSaveReopenAndKmz) {
  const struct {
    const char* what;
    bool picture;
    bool calibrated;
    bool backToGlobal;  // a picture inserted, then the global map chosen again
  } maps[] = {{"the global map", false, false, false},
              {"a calibrated map", false, true, false},
              {"a picture without calibration", true, false, false},
              {"the global map again after a picture", false, false, true}};
  for (const auto& m : maps) {
    SCOPED_TRACE(m.what);
    // Each kind of map starts from a fresh program, so a mark or map from the round before cannot
    // be taken for this one's.
    Mgr().CloseActivePrj();
    app.reset();
    ASSERT_TRUE(Start());
    tracks = 0;
    AddTrack(u"Morning", 11.7);
    ShowTracks();
    if (m.picture || m.calibrated || m.backToGlobal) {
      ASSERT_NO_FATAL_FAILURE(InsertPicture());
    }
    if (m.backToGlobal) {
      QAction* global = MapMenuItem(QStringLiteral("Global Map"));
      ASSERT_NE(global, nullptr);
      global->trigger();
      // Checks that the global map really is back before the click, otherwise this round would
      // only repeat the one with the picture.
      ASSERT_EQ(GetMainAreaMapWnd()->CurrentMap()->fMapGlobal, 1);
    }
    if (m.calibrated) {
      // The picture spans 11.5 to 12.0 East, 48.0 to 48.3 North.
      kdzMap_S* map = GetMainAreaMapWnd()->CurrentMap();
      ASSERT_NE(map, nullptr);
      // Left and right corners share their longitudes, lower and upper ones their latitudes, so
      // the map is upright. Half a degree over 500 pixels and 0.3 over 300 both come to 0.001
      // degrees a pixel.
      map->fBeCal = 1;
      map->fMapLBLong = map->fMapLULong = 11.5;
      map->fMapRBLong = map->fMapRULong = 12.0;
      map->fMapLBLati = map->fMapRBLati = 48.0;
      map->fMapLULati = map->fMapRULati = 48.3;
      StoreObj(map);
      // The view was made while the map had no calibration. The changed map is stored and given to
      // AddMapView again, and the next check makes sure the view now treats it as calibrated.
      ASSERT_NE(AddMapView(map, true), nullptr);
      ASSERT_FALSE(GetMainAreaMapWnd()->IsUncalibratedPicture());
    }
    Frame()->resize(1000, 700);
    Frame()->show();
    QApplication::processEvents();
    CMainAreaMapWnd* view = GetMainAreaMapWnd();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->HasPicture());
    // Off the centre by 37 and 23 pixels, so a mark wrongly put at the centre would be 60 pixels
    // out and could not pass.
    const QPoint at = view->MapArea().center() + QPoint(37, 23);
    // Worked out before the click, while the view is still as the user sees it when choosing the
    // place.
    const GeoPt_S clicked = view->PixelToGeo(at);

    ASSERT_NO_FATAL_FAILURE(apptest::RunCommand(Frame(), ID_ADD_POI));
    bool shown = false;
    QString latitude;
    apptest::WhenShown<CPlacemarkPropDlg>(
        [&](CPlacemarkPropDlg* d) {
          // The label is read while the dialog exists; only the copied text is used after it has
          // closed.
          latitude = d->LatitudeLabel()->text();
          d->NameEdit()->setText(QStringLiteral("Clicked"));
          d->OnOK();
        },
        &shown);
    // A click sent to the window itself rather than calls on the view, so the way from the
    // window's mouse events to the view is tested as well.
    QTest::mouseClick(GetMainMapWnd(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(shown);
    kdzPOI_C* poi = PlaceMarkNamed(u"Clicked");
    ASSERT_NE(poi, nullptr);
    // Drawn where it was clicked.
    view = GetMainAreaMapWnd();
    // The distance adds both axes, so 2 allows one pixel of rounding on each.
    const QPoint drawn = view->ObjPixel(poi);
    EXPECT_LE((drawn - at).manhattanLength(), 2) << drawn.x() << "," << drawn.y();
    // A picture without calibration has no true longitude and latitude to compare, so for it only
    // the drawn place and the survival of the mark are checked.
    if (!m.picture) {
      EXPECT_NEAR(poi->fRealLong, clicked.x, 1e-9);
      EXPECT_NEAR(poi->fRealLati, clicked.y, 1e-9);
      // The dialog showed that place, not the equator.
      EXPECT_FALSE(latitude.startsWith(u'0')) << latitude.toStdString();
    }

    // Saved and opened again, it is still there.
    const QString name = QStringLiteral("Clicks%1").arg(int(&m - maps));
    prjCmdObj_C& cmd = prjCmdObj_C::g_GetPrjCmdObj();
    // The number in the name is the position of m in maps, Clicks0 to Clicks3, so the rounds do
    // not save over each other. This needs m to be a reference into the array.
    ASSERT_TRUE(cmd.SaveAsPrj(name)) << answers.LastMessage().toStdString();
    app->Document()->SetModifiedFlag(false);
    // Another project in between makes OpenPrj load the saved one instead of finding it still
    // open.
    ASSERT_TRUE(cmd.NewPrj(QStringLiteral("Blank"), QString()));
    ASSERT_TRUE(cmd.OpenPrj(name)) << answers.LastMessage().toStdString();
    // The earlier pointer belonged to the project that was closed, so the mark is looked up again
    // by name.
    poi = PlaceMarkNamed(u"Clicked");
    ASSERT_NE(poi, nullptr);
    if (!m.picture) {
      EXPECT_NEAR(poi->fRealLong, clicked.x, 1e-9);
      EXPECT_NEAR(poi->fRealLati, clicked.y, 1e-9);

      // And the KMZ holds it.
      const fs::path kmz = pictures / "out.kmz";
      // The target file is set before the export command runs and asks for it.
      answers.ChooseFile(kmz);
      ASSERT_NO_FATAL_FAILURE(apptest::RunCommand(Frame(), ID_EXPORT_KMZ));
      ASSERT_TRUE(fs::is_regular_file(kmz));
      const fs::path kml = pictures / "out.kml";
      // A KMZ is a zip archive. The unzip tool, which must be installed where the test runs,
      // writes the KML inside to a plain file, and any exit status but 0 fails the test.
      ASSERT_EQ(
          std::system(("unzip -p '" + kmz.string() + "' '*.kml' > '" + kml.string() + "'").c_str()),
          0);
      EXPECT_NE(testenv::ReadFile(kml).find("Clicked"), std::string::npos);
    }
    Frame()->hide();
  }
}

}  // namespace
