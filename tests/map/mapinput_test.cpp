// The map editor's input on a project of its own: hit tests, click, Shift
// and Control selection, hub reactions, the position pane, the line editor,
// the on-map buttons and their enabling, deletes, drags and undo.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QToolButton>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "map/mainmapview.h"
#include "map/mapfixture.h"
#include "map/mapviewwnd.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/viewoptions.h"
#include "store/command/cmd_fakes.h"
#include "store/command/cmdsvc.h"
#include "store/command/trackcmdobj.h"
#include "store/command/undo.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

// A shell that records status texts and message boxes and answers them.
class InputShell final : public cmdShell_I {
 public:
  int boxes = 0;
  QString lastBox;
  // What the message box returns. Yes is the default, so a confirmed action goes ahead unless a
  // test sets kIdNo first.
  int answer = kIdYes;
  bool editAnswer = true;
  int edits = 0;
  // One entry for each write, in order, so a test can see that an unchanged text was not written a
  // second time.
  std::vector<std::pair<int, QString>> status;
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() override { return nullptr; }
  int MessageBox(const QString& text, int) override {
    ++boxes;
    lastBox = text;
    return answer;
  }
  bool OpenUrl(const QUrl&) override { return false; }
  void SetStatusText(int pane, const QString& text) override { status.emplace_back(pane, text); }
  void SelectLowerTab(int) override {}
  void HideMapPopups() override {}
  bool EditPlaceMark(kdzPOI_C*, const QString&) override {
    ++edits;
    return editAnswer;
  }
  bool EditDestination(kdzPOI_C*, bool) override { return false; }
};

class CountingHost final : public MapViewHost_I {
 public:
  // Counts repaint requests, so a test can also assert that an event caused none.
  int invalidated = 0;
  void Invalidate() override { ++invalidated; }
  void SetWaitCursor(bool) override {}
};

// Every hub event someone else sends.
struct HubLog {
  std::vector<std::pair<int, int>> events;  // event, sub-code (or -1)
  int id;
  HubLog() {
    // The subscription takes a function without captures, so the log object travels as the user
    // pointer and is cast back inside.
    id = NotifySubscribe(
        [](int, int event, void* data, void* user) {
          // Only NTF_OBJS_CHANGED is read as an NtfObjChange_S; other events point at other types,
          // so their data is left alone and logged as -1.
          int sub =
              event == NTF_OBJS_CHANGED && data ? static_cast<NtfObjChange_S*>(data)->subCode : -1;
          static_cast<HubLog*>(user)->events.emplace_back(event, sub);
        },
        this);
  }
  // The hub holds this object's address, so the subscription must end with it.
  ~HubLog() { NotifyUnsubscribe(id); }
  // A negative sub matches the event with whatever sub-code it carried.
  bool Saw(int event, int sub = -1) const {
    for (auto& e : events)
      if (e.first == event && (sub < 0 || e.second == sub)) return true;
    return false;
  }
};

// Each test gets a new project and an editor view that is fed mouse positions and commands by
// direct calls. Tests give positions as view pixels, and At turns them into coordinates, so hits
// and drops can be checked by counting pixels.
class MapInput : public ::testing::Test {
 protected:
  MapInput() { mapfixture::EnsureGuiApp(); }

  fs::path root = testenv::MakeTempDir("mapinput");
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  InputShell shell;
  CMainAreaMapWnd view;
  // The category under which the helpers file their tracks and place marks.
  kdzTypeD_S* route = nullptr;

  void SetUp() override {
    mgr.CloseActivePrj();
    // Undo records refer to objects of the project just closed, so the history is emptied before a
    // new project is opened.
    ClearUndoHistory();
    ClearUndoMaps();
    fs::create_directories(root / "program");
    mgr.InitAppFolders(root / "program");
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "ws"), PRJ_OK);
    std::u16string name = u"Input";
    int err = -1;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
    route = NewCategory(u"Route", Prj()->lib, u"DefaultRouteIcon", 0);
    GetCmdServices().shell = &shell;
    // The view options are shared by the process; hidden place marks or switched-off flags from
    // one test would change the hits in the next.
    AppViewOptions_S::g_GetViewOptions() = AppViewOptions_S();
    view.OnSize(QSize(400, 300));
    view.SetCurrentMap(Prj()->globalMap);
    // The tests read their pixels against this view: 400 by 300 around longitude 0, latitude 0 at
    // level 18, so pixel (200, 150) lies at its middle.
    view.Zoom().SetView(400, 300, 0, 0, 18);
    view.CreateBlankMapImage();
  }
  void TearDown() override {
    // A test's host is a local object and already gone here, so the view must let go of it before
    // it is reset.
    view.SetHost(nullptr);
    view.ResetView();
    // Emptied while the project is still open, since the records refer to its objects.
    ClearUndoHistory();
    ClearUndoMaps();
    GetCmdServices() = cmdServices_S{};
    mgr.CloseActivePrj();
  }

  prjObjLib_S* Prj() const { return mgr.GetPrjObjLib(); }

  // The position at the middle of a view pixel.
  GeoPt_S At(QPoint p) const {
    const MapZoom_S& z = view.Zoom();
    const GeoPt_S g = view.PixelToGeo(p);
    // PixelToGeo gives the pixel's upper left corner. Half a step right and half a step down,
    // where latitude falls, reaches the middle, so rounding cannot move the position into a
    // neighbouring pixel on the way back.
    return GeoPt_S(g.x + z.longitudeSteps[z.level] / 2, g.y - z.latitudeSteps[z.level] / 2, 0);
  }
  // A track through view pixels, each point logged one second after the
  // one before from t0.
  kdzLine_C* Track(const char16_t* name, const std::vector<QPoint>& pixels, uint32_t t0 = 0) {
    kdzLine_C* line = Prj()->NewLine(nullptr, route, name);
    kdzWayPoint_C* last = nullptr;
    // The low half of the log time in units of 100 ns; the high half stays 7. From t0 = 0 the
    // points get 10000000, 20000000 and so on. The sum has to stay below 2^32, which leaves room
    // for about 429 points.
    uint32_t t = t0;
    for (QPoint p : pixels)
      last = kdzLine_C::InsertWayPointWithLog(Prj(), line, 0, 0, At(p), Prj()->globalMap, last, 7,
                                              t += 10000000, 1.0);
    // Taken once the points are in, so that the bounds cover the whole track.
    Prj()->CalcBounds();
    return line;
  }
  kdzPOI_C* POI(const char16_t* name, QPoint p) {
    return static_cast<kdzPOI_C*>(NewPOI(name, Prj()->lib, 0, 0, At(p), route, nullptr, 0));
  }
  // Collects the points along their links from first to last. The pointers are a snapshot: after a
  // delete, an undo or a split the list has to be read again.
  std::vector<kdzWayPoint_C*> Points(kdzLine_C* line) {
    std::vector<kdzWayPoint_C*> out;
    for (kdzWayPoint_C* p = line->GetFirstWayPoint(); p; p = p->GetNext()) out.push_back(p);
    return out;
  }
};

// ---- hit tests -------------------------------------------------------------

TEST_F(MapInput, FindObjAtTable) {
  // A long horizontal track at row 150, its points far from the clicks.
  kdzLine_C* track = Track(u"t", {{50, 150}, {350, 150}});
  struct Case {
    const char* what;
    QPoint click;
    bool hitsTrack;
  } cases[] = {
      {"on the line", {200, 150}, true},
      {"4 px below the line", {200, 154}, true},
      {"5 px below the line", {200, 155}, false},
      {"3 px above the line", {200, 147}, true},
      // The square's bottom edge is outside, so 4 px above misses.
      {"4 px above the line", {200, 146}, false},
      {"5 px above the line", {200, 145}, false},
  };
  // The click's square takes in rows y - 4 to y + 3. A click at 154 covers 150 to 157 and meets
  // the line at 150, one at 155 starts at 151 and misses; above, 147 still reaches 150 while 146
  // ends at 149.
  for (const Case& c : cases) EXPECT_EQ(view.FindObjAt(c.click) == track, c.hitsTrack) << c.what;
  // Near a point the point answers and becomes the grabbed vertex.
  kdzObj_S* got = view.FindObjAt(QPoint(52, 151));
  // (52, 151) also touches the line itself, yet the point is returned: a point goes before the
  // track it belongs to.
  EXPECT_EQ(got, track->GetFirstWayPoint());
  EXPECT_EQ(view.m_pSelVertex, track->GetFirstWayPoint());
  // A click on empty ground must also drop the grabbed vertex, or a later action would apply to a
  // point no longer under the mouse.
  view.FindObjAt(QPoint(200, 100));
  EXPECT_EQ(view.m_pSelVertex, nullptr);
}

TEST_F(MapInput, PlaceMarkBeatsTrackUnlessTheTrackIsSelected) {
  kdzLine_C* track = Track(u"t", {{50, 150}, {350, 150}});
  kdzPOI_C* poi = POI(u"p", QPoint(200, 152));
  // The click is 1 px from the track and 3 px from the place mark.
  EXPECT_EQ(view.FindObjAt(QPoint(200, 149)), poi);
  // Written straight into the selection, with no click and no hub event. With the track selected
  // the same click now returns the track, although the place mark is still in reach.
  view.Selection() = {track};
  EXPECT_EQ(view.FindObjAt(QPoint(200, 149)), track);
}

TEST_F(MapInput, EqualDistancesKeepQueryOrderAndFarEdgesAreOutside) {
  kdzPOI_C* a = POI(u"a", QPoint(198, 100));
  kdzPOI_C* b = POI(u"b", QPoint(202, 100));
  // One flag per object type, at the type's number minus one; only place marks are asked for.
  uint8_t flags[19] = {};
  flags[OBJ_POI - 1] = 1;
  ptrList_T<> found;
  Prj()->GetObjsInRegion(found, GeoRegion_S(), flags, 18);
  ASSERT_NE(found.head, nullptr);
  // Both marks are 2 px from the click, so distance cannot decide. The expected one is read from
  // the project's own query, because the rule is that the first in that order stays.
  EXPECT_EQ(view.FindObjAt(QPoint(200, 100)), found.head->data);
  // The square runs from x - 4 to x + 4 with its right and bottom outside.
  EXPECT_EQ(view.FindObjAt(QPoint(194, 100)), nullptr);  // a on the right edge
  EXPECT_EQ(view.FindObjAt(QPoint(206, 100)), b);        // b on the left edge
  EXPECT_EQ(view.FindObjAt(QPoint(202, 104)), b);        // b on the top edge
  EXPECT_EQ(view.FindObjAt(QPoint(202, 96)), nullptr);   // b on the bottom edge
  // The square covers columns 191 to 198: a, at 198, is just inside and b, at 202, is out.
  EXPECT_EQ(view.FindObjAt(QPoint(195, 100)), a);
}

TEST_F(MapInput, HiddenPlaceMarksAreNeitherFoundNorAreaSelected) {
  kdzMap_S* other = NewMapObj(u"other", Prj()->lib, u"other.jpg");
  kdzPOI_C* seen = POI(u"seen", QPoint(100, 100));
  // Tied to another map, which makes it an external place mark on the map being shown.
  auto* hidden = static_cast<kdzPOI_C*>(
      NewPOI(u"hidden", Prj()->lib, 0, 0, At(QPoint(120, 100)), route, other, 0));
  AppViewOptions_S::g_GetViewOptions().m_bShowExternalPOI = 0;
  EXPECT_EQ(view.FindObjAt(QPoint(120, 100)), nullptr);
  // Even a direct request is refused, so an object that is not drawn cannot end up selected.
  EXPECT_FALSE(view.SelectObj(hidden, MapKeys_S(), false));
  // The rectangle spans columns 50 to 199 and rows 50 to 149, so both marks lie in it and only the
  // option decides whether one or two are taken.
  EXPECT_EQ(view.SelectInRect(QRect(50, 50, 150, 100)), 1);
  EXPECT_EQ(view.Selection(), std::vector<kdzObj_S*>{seen});
  AppViewOptions_S::g_GetViewOptions().m_bShowExternalPOI = 1;
  EXPECT_EQ(view.SelectInRect(QRect(50, 50, 150, 100)), 2);
}

// ---- selection -------------------------------------------------------------

TEST_F(MapInput, ShiftSelectsTheRangeInLogTimeOrder) {
  kdzLine_C* t = Track(u"t", {{50, 50}, {100, 50}, {150, 50}, {200, 50}, {250, 50}});
  kdzLine_C* other = Track(u"o", {{50, 200}, {100, 200}});
  const auto p = Points(t);
  MapKeys_S shift;
  shift.shift = 1;
  // A Shift click measures its range from the first object in the selection, and the clicked point
  // is put first, so the starting end moves along: from point 3 to 1, then from 1 to 4.
  view.SelectObj(p[3], MapKeys_S(), false);
  view.SelectObj(p[1], shift, false);
  // The clicked point first, then the range from the earlier end.
  EXPECT_EQ(view.Selection(), (std::vector<kdzObj_S*>{p[1], p[2], p[3]}));
  view.SelectObj(p[4], shift, false);  // the first selected is p[1] now
  EXPECT_EQ(view.Selection(), (std::vector<kdzObj_S*>{p[4], p[1], p[2], p[3]}));
  // Across tracks the point alone.
  view.SelectObj(Points(other)[0], shift, false);
  EXPECT_EQ(view.Selection(), std::vector<kdzObj_S*>{Points(other)[0]});
}

TEST_F(MapInput, ShiftRangeStopsAtAFarEndHiddenAtTheLevel) {
  kdzLine_C* t = Track(u"t", {{50, 50}, {100, 50}, {150, 50}, {200, 50}, {250, 50}, {300, 50}});
  const auto p = Points(t);
  // Keeps the centre and changes only the level to 12, the level against which the points'
  // visibility is judged.
  view.Zoom().SetView(400, 300, view.Zoom().centreLongitude, view.Zoom().centreLatitude, 12);
  for (kdzWayPoint_C* w : p) w->dZoomLevel = 0;
  p[1]->dZoomLevel = 15;  // hidden at 12, inside the range
  p[3]->dZoomLevel = -1;  // hidden at 12: the far end
  MapKeys_S shift;
  shift.shift = 1;
  view.Selection() = {p[3]};
  view.SelectObj(p[0], shift, false);
  // From point 0 the range skips hidden point 1, takes 2 and ends at 3, which stays in although it
  // is hidden. If a hidden end were passed over, the walk would run on into points 4 and 5.
  EXPECT_EQ(view.Selection(), (std::vector<kdzObj_S*>{p[0], p[2], p[3]}));
}

TEST_F(MapInput, ControlTogglesOneObject) {
  kdzPOI_C* a = POI(u"a", QPoint(100, 100));
  kdzPOI_C* b = POI(u"b", QPoint(150, 100));
  kdzLine_C* t = Track(u"t", {{50, 200}, {100, 200}});
  MapKeys_S ctrl;
  ctrl.control = 1;
  view.SelectObj(a, ctrl, false);
  EXPECT_EQ(view.Selection(), std::vector<kdzObj_S*>{a});
  view.SelectObj(b, ctrl, false);
  // The newest object goes to the front, the place GetFirstSelected and a Shift range read from.
  EXPECT_EQ(view.Selection(), (std::vector<kdzObj_S*>{b, a}));
  view.SelectObj(b, ctrl, false);  // a selected place mark goes
  EXPECT_EQ(view.Selection(), std::vector<kdzObj_S*>{a});
  // Track points and place marks do not share a Control selection, so the point replaces the
  // marks.
  view.SelectObj(t->GetFirstWayPoint(), ctrl, false);  // a point among place marks: alone
  EXPECT_EQ(view.Selection(), std::vector<kdzObj_S*>{t->GetFirstWayPoint()});
}

TEST_F(MapInput, ClickPublishesPlaceMarksAndTracksOnly) {
  HubLog hub;
  kdzPOI_C* poi = POI(u"p", QPoint(100, 100));
  Track(u"t", {{50, 200}, {350, 200}});
  EXPECT_TRUE(view.SelectAtPoint(QPoint(101, 100), MapKeys_S(), 1, 0));
  EXPECT_EQ(view.GetFirstSelected(), poi);
  EXPECT_TRUE(hub.Saw(NTF_OBJ_SELECTED));
  EXPECT_TRUE(view.SelectAtPoint(QPoint(200, 201), MapKeys_S(), 1, 0));
  EXPECT_TRUE(hub.Saw(NTF_TRACK_SELECTED));
  hub.events.clear();
  // One pixel from the first point, so the click selects that point and not the track. The
  // selection changes but no event is sent.
  EXPECT_TRUE(view.SelectAtPoint(QPoint(51, 200), MapKeys_S(), 1, 0));  // a track point
  EXPECT_TRUE(hub.events.empty());
  // A click that hits nothing returns false, empties the selection and leaves the view idle.
  EXPECT_FALSE(view.SelectAtPoint(QPoint(300, 20), MapKeys_S(), 1, 0));
  EXPECT_TRUE(view.Selection().empty());
  EXPECT_EQ(view.Mode(), kModeIdle);
}

// ---- hub -------------------------------------------------------------------

TEST_F(MapInput, PositionEventRecentresOnlyInsideTheView) {
  CountingHost host;
  view.SetHost(&host);
  const double lon0 = view.Zoom().centreLongitude, lat0 = view.Zoom().centreLatitude;
  // Column 500 lies beyond the 400 px width, so the event must leave the map where it is.
  const GeoPt_S outside = At(QPoint(500, 150));
  NtfPosition_S pos{nullptr, outside.x, outside.y};
  NotifyBroadcast(0, NTF_POSITION, &pos);
  EXPECT_DOUBLE_EQ(view.Zoom().centreLongitude, lon0);
  EXPECT_DOUBLE_EQ(view.Zoom().centreLatitude, lat0);
  kdzLine_C* t = Track(u"t", {{300, 150}, {320, 150}});
  const GeoPt_S inside = At(QPoint(300, 150));
  pos = NtfPosition_S{t->GetFirstWayPoint(), inside.x, inside.y};
  NotifyBroadcast(0, NTF_POSITION, &pos);
  // Compared with a tolerance because the view works out its centre anew from the position.
  EXPECT_NEAR(view.Zoom().centreLongitude, inside.x, 1e-12);
  EXPECT_EQ(view.Level(), 18);
  EXPECT_EQ(view.m_pSelVertex, t->GetFirstWayPoint());
  // The event names a track point. The view hovers its track and keeps the point itself as the
  // grabbed vertex.
  EXPECT_EQ(view.GetHoverObj(), t);
  EXPECT_EQ(view.Mode(), kModeOverObj);
}

TEST_F(MapInput, RemovalSubCodesMatchTheKindOfTheId) {
  CountingHost host;
  view.SetHost(&host);
  kdzPOI_C* poi = POI(u"p", QPoint(100, 100));
  kdzLine_C* t = Track(u"t", {{50, 200}, {100, 200}});
  ASSERT_EQ(ObjId(poi), ObjId(t));  // ids are counted per type
  view.Selection() = {poi, t};
  NtfObjChange_S gone{};
  gone.subCode = OBJCHG_TRACK_REMOVED;
  // The place mark has this very number too, so a handler that compared ids alone would drop both
  // objects.
  gone.id = ObjId(t);
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &gone);
  EXPECT_EQ(view.Selection(), std::vector<kdzObj_S*>{poi});
  // The id stays as it was; with the other sub-code the same number now means the place mark.
  gone.subCode = OBJCHG_POI_REMOVED;
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &gone);
  EXPECT_TRUE(view.Selection().empty());
  // Removal events only tidy the selection here and ask for no repaint.
  EXPECT_EQ(host.invalidated, 0);
}

TEST_F(MapInput, PointsLostElsewhereLeaveTheSelection) {
  kdzLine_C* t = Track(u"t", {{100, 150}, {150, 150}, {200, 150}, {250, 150}});
  kdzWayPoint_C* gone = Points(t)[1];
  kdzWayPoint_C* kept = Points(t)[2];
  // The point is placed where the view can hold on to it: in the selection, as the hover object
  // and as the grabbed vertex. Each must be let go, while the neighbour stays selected.
  view.Selection() = {gone, kept};
  view.SetHoverObj(gone, true);
  view.m_pSelVertex = gone;
  ptrList_T<kdzLine_C> touched;
  // Another window removes the point; the command object tells the hub.
  trackCmdObj_C::g_GetTrackCmdObj().RemoveWayPoint(gone, touched);
  // The event names the track but not the lost point, so the view has to find out by itself which
  // of the points it holds are gone.
  NtfObjChange_S lost{};
  lost.subCode = OBJCHG_TRACK_POINTS_LOST;
  lost.object = t;
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &lost);
  EXPECT_EQ(view.Selection(), std::vector<kdzObj_S*>{kept});
  EXPECT_EQ(view.GetHoverObj(), nullptr);
  EXPECT_EQ(view.m_pSelVertex, nullptr);
}

TEST_F(MapInput, DrawingARouteShowsTheLineHint) {
  view.OnMapCommand(ID_MAP_NEW_ROUTE);
  ASSERT_TRUE(view.MapCommandState(ID_MAP_NEW_ROUTE).checked);
  EXPECT_EQ(view.CursorId(), 237);
  view.OnMouseMove(QPoint(120, 80));
  ASSERT_FALSE(shell.status.empty());
  // A mouse move may write to more than one pane, so the whole list is searched and the order of
  // the writes does not matter.
  bool hint = false;
  for (auto& [pane, text] : shell.status)
    hint |= pane == kPaneMessage && text == QStringLiteral("Double-click to end this line");
  EXPECT_TRUE(hint);
  // The finishing double click makes the route a track of the project, on
  // the clicked positions; undo takes it away and redo brings it back.
  view.OnLButtonDown(QPoint(120, 80));
  // A press and its release make one click, which places the first vertex. The double click
  // afterwards adds the second and ends the line.
  view.OnLButtonUp(QPoint(120, 80), MapKeys_S());
  EXPECT_EQ(view.LineEdit().vertices.size(), 1u);
  view.OnLButtonDblClk(QPoint(160, 80));
  EXPECT_FALSE(view.m_bDrawLine);
  // Reads the tracks from the project on every call, so the checks after undo and redo do not rely
  // on a pointer from before.
  auto tracks = [this] {
    ptrList_T<kdzLine_C> lines;
    Prj()->GetLines(lines);
    std::vector<kdzLine_C*> out;
    for (auto* n = lines.head; n; n = n->next) out.push_back(n->data);
    return out;
  };
  ASSERT_EQ(tracks().size(), 1u);
  // From here to the end of the test this name hides the fixture's category.
  kdzLine_C* route = tracks()[0];
  EXPECT_EQ(view.GetFirstSelected(), route);
  ASSERT_NE(route->GetFirstWayPoint(), nullptr);
  // Pixel to position and back may round by one, so a total offset of 1 px over both axes is
  // accepted.
  EXPECT_LE(
      (view.GeoToPixel(route->GetFirstWayPoint()->GetPos()) - QPoint(120, 80)).manhattanLength(),
      1);
  EXPECT_LE(
      (view.GeoToPixel(route->GetLastWayPoint()->GetPos()) - QPoint(160, 80)).manhattanLength(), 1);
  view.OnMapCommand(ID_MAPBTN_UNDO);
  EXPECT_TRUE(tracks().empty());
  // The undone route had been selected; the view must not keep a pointer to a track that has left
  // the project.
  EXPECT_TRUE(view.Selection().empty());
  view.OnMapCommand(ID_MAPBTN_REDO);
  ASSERT_EQ(tracks().size(), 1u);
  ptrList_T<kdzWayPoint_C> points;
  EXPECT_EQ(tracks()[0]->GetWayPoints(points, -1), 2);
}

TEST_F(MapInput, PhotoEventsSelectThePhotosPlaceMark) {
  kdzPOI_C* poi = POI(u"photo spot", QPoint(100, 100));
  cmdtest::FakePhotos photos;
  // Without a photo manager both events do nothing.
  CPhoto* none = nullptr;
  // The event's data is the address of the photo pointer, not the photo itself, so "no photo" is
  // passed as a pointer to null.
  NotifyBroadcast(0, NTF_PHOTO_SELECTED, &none);
  int kind = 0;
  NotifyBroadcast(0, NTF_PHOTOS_CHANGED, &kind);
  EXPECT_TRUE(view.Selection().empty());
  GetCmdServices().photos = &photos;
  cmdtest::FakePhoto* photo = photos.Attach(QStringLiteral("/p/a.jpg"), poi);
  CPhoto* handle = cmdtest::FakePhotos::H(photo);
  NotifyBroadcast(0, NTF_PHOTO_SELECTED, &handle);
  EXPECT_EQ(view.Selection(), std::vector<kdzObj_S*>{poi});
  view.Selection().clear();
  // This event carries no photo. The view asks the photo manager for the current one and, as there
  // is none yet, leaves the selection empty.
  NotifyBroadcast(0, NTF_PHOTOS_CHANGED, &kind);  // no current photo
  EXPECT_TRUE(view.Selection().empty());
  photos.current = photo;
  NotifyBroadcast(0, NTF_PHOTOS_CHANGED, &kind);
  EXPECT_EQ(view.Selection(), std::vector<kdzObj_S*>{poi});
}

TEST_F(MapInput, SelectionEventsSelectWithScrolling) {
  kdzPOI_C* far = POI(u"far", QPoint(900, 150));
  NtfSelect_S sel{far, 0};
  NotifyBroadcast(0, NTF_OBJ_SELECTED, &sel);
  EXPECT_EQ(view.GetFirstSelected(), far);
  // The mark was at column 900 of a 400 px wide view, so the map has to scroll to show it. A
  // position event, by contrast, ignores a place outside the view.
  EXPECT_TRUE(view.MapArea().contains(view.ObjPixel(far)));
  EXPECT_TRUE(view.m_bZoomChanged);
}

// ---- status bar ------------------------------------------------------------

TEST_F(MapInput, PositionPaneTextFormatsAndIsNotRewritten) {
  // The unit is a global, so it is saved here and put back at the end for the tests that follow.
  const int unit = g_LatLongUnit;
  g_LatLongUnit = 0;
  view.Zoom().SetView(400, 300, 8.5, 47.25, 10);
  view.ShowCursorPosition(200, 150);
  ASSERT_EQ(shell.status.size(), 1u);
  EXPECT_EQ(shell.status[0].first, kPaneLocation);
  const QString text = shell.status[0].second;
  // Only the whole degrees are compared. The minutes and seconds depend on where the pixel grid
  // falls near 47.25 degrees.
  EXPECT_TRUE(text.startsWith(QStringLiteral("Latitude: 47\u00b0"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\"N \t Longitude: 8\u00b0"))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("\"E            "))) << text.toStdString();
  // The same pixel gives the same text, so no second entry may appear in the status list.
  view.ShowCursorPosition(200, 150);
  EXPECT_EQ(shell.status.size(), 1u);
  g_LatLongUnit = 1;
  // Another unit gives another text, here in decimal degrees, so the pane is written again.
  view.ShowCursorPosition(201, 150);
  ASSERT_EQ(shell.status.size(), 2u);
  EXPECT_TRUE(shell.status[1].second.startsWith(QStringLiteral("Latitude: 47.2")));
  g_LatLongUnit = unit;
}

// ---- line editor -----------------------------------------------------------

TEST_F(MapInput, ExtendingAtTheStartPutsBThenABeforeTheOldFirstPoint) {
  kdzLine_C* t = Track(u"t", {{200, 150}, {250, 150}});
  kdzWayPoint_C* oldFirst = t->GetFirstWayPoint();
  LineEdit_S& e = view.LineEdit();
  ASSERT_TRUE(e.BeginEdit(1, t, oldFirst));
  e.AddVertex(QPoint(150, 150), nullptr);  // A
  e.AddVertex(QPoint(100, 150), nullptr);  // B
  e.AddVertex(QPoint(100, 150), nullptr);  // the double click's second click
  // The repeated click leaves no point of its own: the track ends with four points, B, A and the
  // two old ones. The clicks ran outwards from the start, so they come out in reverse order.
  ASSERT_EQ(e.vertices.size(), 4u);
  ASSERT_TRUE(e.Commit());
  const auto p = Points(t);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(view.GeoToPixel(p[0]->GetPos()), QPoint(100, 150));
  EXPECT_EQ(view.GeoToPixel(p[1]->GetPos()), QPoint(150, 150));
  EXPECT_EQ(p[2], oldFirst);
}

TEST_F(MapInput, CommitTiesClickedPlaceMarksAndUntiesPointsWithout) {
  kdzLine_C* t = Track(u"t", {{200, 150}, {250, 150}});
  kdzPOI_C* pushed = POI(u"pushed", QPoint(250, 150));
  // Ties the last point to a place mark in the project, so that the commit has an existing tie to
  // undo.
  kdzLine_C::InsertVPAtPoint(t, t->GetLastWayPoint(), Prj(), u"pushed", route, pushed);
  kdzPOI_C* target = POI(u"target", QPoint(300, 150));
  LineEdit_S& e = view.LineEdit();
  ASSERT_TRUE(e.BeginEdit(2, t, t->GetLastWayPoint()));
  e.vertices.back().attached = nullptr;  // the edit dropped the tie
  e.AddVertex(QPoint(301, 151), target);
  ASSERT_TRUE(e.Commit());
  kdzWayPoint_C* last = t->GetLastWayPoint();
  // The new end point takes the clicked place mark. The former end, whose vertex lost its tie in
  // the editor, must lose it in the project as well.
  ASSERT_NE(last->GetVP(), nullptr);
  EXPECT_EQ(GetVPPOI(last->GetVP()), target);
  EXPECT_EQ(last->GetPrev()->GetVP(), nullptr);
}

TEST_F(MapInput, BeginEditWithoutVisiblePointsAnswersFalse) {
  kdzLine_C* empty = Prj()->NewLine(nullptr, route, u"empty");
  LineEdit_S& e = view.LineEdit();
  // A track without points offers nothing to continue from, so the edit is refused and the editor
  // stays empty.
  EXPECT_FALSE(e.BeginEdit(2, empty, nullptr));
  EXPECT_TRUE(e.vertices.empty());
  kdzLine_C* t = Track(u"t", {{200, 150}, {250, 150}, {300, 150}});
  // Mode 0 moves a vertex and loads it with its neighbours. The first point has only a next one,
  // so there are two vertices and the moved one has index 0; a middle point loads three.
  ASSERT_TRUE(e.BeginEdit(0, t, Points(t)[0]));  // the first point: itself and its next
  EXPECT_EQ(e.vertices.size(), 2u);
  EXPECT_EQ(e.current, 0);
}

TEST_F(MapInput, ClickOnAPageMadePlaceMarkAfterAZoomLandsOnItsPosition) {
  kdzLine_C* t = Track(u"t", {{200, 150}, {250, 150}});
  // Made by the page: no stored pixel (0, 0).
  kdzPOI_C* poi = POI(u"page", QPoint(320, 150));
  const GeoPt_S where = poi->GetPos();
  // After the zoom the mark lies on another pixel than the one it was made at, so its pixel has to
  // be worked out from its position.
  view.ZoomIn();
  LineEdit_S& e = view.LineEdit();
  ASSERT_TRUE(e.BeginEdit(2, t, t->GetLastWayPoint()));
  const QPoint px = view.ObjPixel(poi);
  // The click is 3 px right of the mark and 2 px below it; the vertex must still take the mark's
  // own pixel.
  e.AddVertex(px + QPoint(3, 2), poi);
  EXPECT_EQ(QPoint(e.vertices.back().column, e.vertices.back().row), px);
  ASSERT_TRUE(e.Commit());
  // Equal to the last digit, because the position is copied from the place mark. Going through the
  // pixel would move the point by up to a pixel.
  EXPECT_DOUBLE_EQ(t->GetLastWayPoint()->fLongitude, where.x);
  EXPECT_DOUBLE_EQ(t->GetLastWayPoint()->fLatitude, where.y);
}

TEST_F(MapInput, DoubleClickEndsAnExtensionWithOneVertexAsOneUndoStep) {
  kdzLine_C* t = Track(u"t", {{200, 150}, {250, 150}});
  view.Selection() = {t};
  // The Continue command looks for its vertex at the context point, here the track's last point,
  // and so extends at the end, which is mode 2.
  view.SetContextPoint(QPoint(250, 150));
  ASSERT_TRUE(view.MapCommandState(ID_MAP_CONTINUE_TRACK).enabled);
  view.OnMapCommand(ID_MAP_CONTINUE_TRACK);
  ASSERT_TRUE(view.m_bDrawLine);
  EXPECT_EQ(view.LineEdit().mode, 2);
  view.OnLButtonDown(QPoint(300, 150));
  view.OnLButtonUp(QPoint(300, 150), MapKeys_S());
  // Comes on the same pixel as the click before it. It must end the line without a second point
  // there, so the track grows from 2 to 3 and not to 4.
  view.OnLButtonDblClk(QPoint(300, 150));
  EXPECT_EQ(Points(t).size(), 3u);
  EXPECT_FALSE(view.m_bDrawLine);
  ASSERT_TRUE(CanUndo());
  view.OnMapCommand(ID_MAPBTN_UNDO);
  EXPECT_EQ(Points(t).size(), 2u);
  // One undo empties the history, so the whole extension was recorded as a single step.
  EXPECT_FALSE(CanUndo());
  view.OnMapCommand(ID_MAPBTN_REDO);
  EXPECT_EQ(Points(t).size(), 3u);
}

// ---- commands and buttons --------------------------------------------------

TEST_F(MapInput, ContinueTrackOnFirstLastAndMiddleVertex) {
  kdzLine_C* t = Track(u"t", {{100, 150}, {200, 150}, {300, 150}});
  struct Case {
    QPoint at;
    bool enabled;
    int mode;  // the editor's mode, or -1 for an idle editor
  } cases[] = {{{100, 150}, true, 1}, {{300, 150}, true, 2}, {{200, 150}, false, -1}};
  for (const Case& c : cases) {
    // The command toggles drawing, so a flag left on by the row before would be switched off
    // instead of on.
    view.m_bDrawLine = false;
    view.LineEdit().Reset();
    view.Selection() = {t};
    view.SetContextPoint(c.at);
    EXPECT_EQ(view.MapCommandState(ID_MAP_CONTINUE_TRACK).enabled, c.enabled) << c.at.x();
    // Called for the disabled row too: OnMapCommand does not consult the enabled state, and a
    // middle vertex starts drawing without a track in the editor.
    view.OnMapCommand(ID_MAP_CONTINUE_TRACK);
    EXPECT_TRUE(view.m_bDrawLine) << c.at.x();  // toggled even on a middle vertex
    EXPECT_EQ(view.Mode(), kModeDrawLine);
    EXPECT_EQ(view.LineEdit().line != nullptr, c.mode >= 0) << c.at.x();
    if (c.mode >= 0) {
      EXPECT_EQ(view.LineEdit().mode, c.mode);
    }
    EXPECT_EQ(view.m_pSelVertex, nullptr);
  }
}

TEST_F(MapInput, DeleteAsksUnlessEveryObjectIsATrackPoint) {
  kdzLine_C* t = Track(u"t", {{100, 150}, {150, 150}, {200, 150}, {250, 150}});
  kdzPOI_C* poi = POI(u"p", QPoint(120, 100));
  // Track points only: no question.
  view.Selection() = {Points(t)[1]};
  // A single track point is removed without a question, and undo can bring it back.
  view.OnDeleteSelected();
  EXPECT_EQ(shell.boxes, 0);
  EXPECT_EQ(Points(t).size(), 3u);
  // A place mark: question 308; No keeps everything.
  shell.answer = kIdNo;
  view.Selection() = {poi};
  view.OnDeleteSelected();
  EXPECT_EQ(shell.boxes, 1);
  EXPECT_EQ(shell.lastBox, QStringLiteral("Are you sure you want to delete selection(s)?"));
  EXPECT_TRUE(IsLiveObj(poi));
  // An area selection with a track point first still holds the place mark.
  view.SelectInRect(QRect(90, 90, 50, 70));
  // The rectangle covers columns 90 to 139 and rows 90 to 159, which holds the track's first point
  // and the place mark.
  ASSERT_GE(view.Selection().size(), 2u);
  // Moving the point to the front sets the trap: code that judged by the first object alone would
  // take this for a selection of points and would not ask.
  std::erase(view.Selection(), Points(t)[0]);
  view.Selection().insert(view.Selection().begin(), Points(t)[0]);
  shell.answer = kIdYes;
  view.OnDeleteSelected();
  EXPECT_EQ(shell.boxes, 2);
  EXPECT_FALSE(IsLiveObj(poi));
  EXPECT_TRUE(view.Selection().empty());
}

TEST_F(MapInput, SplitAndPropertiesEnableByTheSelection) {
  kdzLine_C* t = Track(u"t", {{100, 150}, {150, 150}, {200, 150}});
  kdzPOI_C* poi = POI(u"p", QPoint(120, 100));
  view.Selection() = {Points(t)[1]};
  EXPECT_TRUE(view.MapCommandState(ID_MAP_SPLIT_TRACK).enabled);
  // A track is split at one point, so two selected points disable the command. Properties stays
  // disabled for track points.
  view.Selection() = {Points(t)[1], Points(t)[2]};
  EXPECT_FALSE(view.MapCommandState(ID_MAP_SPLIT_TRACK).enabled);
  EXPECT_FALSE(view.MapCommandState(ID_MAP_PROPERTIES).enabled);
  view.Selection() = {poi};
  EXPECT_TRUE(view.MapCommandState(ID_MAP_PROPERTIES).enabled);
  view.OnMapCommand(ID_MAP_PROPERTIES);
  EXPECT_EQ(shell.edits, 1);
  view.Selection() = {Points(t)[1]};
  // Splitting at the middle point leaves two tracks in the project.
  view.OnMapCommand(ID_MAP_SPLIT_TRACK);
  ptrList_T<kdzLine_C> lines;
  EXPECT_EQ(Prj()->GetLines(lines), 2);
}

TEST_F(MapInput, ViewFlagCommandsToggleWithCheckMarks) {
  // The flags are reached through pointers to members, so a row can name the option that its
  // command must flip.
  AppViewOptions_S& opt = AppViewOptions_S::g_GetViewOptions();
  struct Case {
    int id;
    unsigned char AppViewOptions_S::*flag;
  } cases[] = {{ID_MAP_SHOW_CALIB, &AppViewOptions_S::m_bShowCalibPoint},
               {ID_MAP_SHOW_EXTPOI, &AppViewOptions_S::m_bShowExternalPOI},
               {ID_MAP_SHOW_INFOTIP, &AppViewOptions_S::m_bShowPOIInfoTip}};
  for (const Case& c : cases) {
    // The check compares with the value before the command, so it holds whatever the flag's
    // default is.
    const bool before = opt.*c.flag;
    view.OnMapCommand(c.id);
    EXPECT_NE(bool(opt.*c.flag), before) << c.id;
    EXPECT_EQ(view.MapCommandState(c.id).checked, !before) << c.id;
  }
  // The global map takes no calibration points.
  EXPECT_FALSE(view.MapCommandState(ID_MAP_SHOW_CALIB).enabled);
  EXPECT_FALSE(view.MapCommandState(ID_MAP_ADD_CALIB).enabled);
  EXPECT_TRUE(view.MapCommandState(ID_MAP_SHOW_EXTPOI).enabled);
}

TEST_F(MapInput, ButtonsLayOutAtTwoWidths) {
  // Two widths tell the fixed buttons from those measured from the right edge: Properties sits at
  // 375 and 706, Undo at 291 and 622, while the zoom buttons stay at column 20.
  for (int width : {400, 731}) {
    const QRect client(0, 0, width, 300);
    EXPECT_EQ(CMainAreaMapWnd::ButtonRect(ID_MAPBTN_ZOOMIN, client), QRect(20, 20, 20, 20));
    EXPECT_EQ(CMainAreaMapWnd::ButtonRect(ID_MAPBTN_ZOOMOUT, client), QRect(20, 45, 20, 20));
    EXPECT_EQ(CMainAreaMapWnd::ButtonRect(ID_MAPBTN_PROPERTIES, client),
              QRect(width - 25, 5, 20, 20));
    EXPECT_EQ(CMainAreaMapWnd::ButtonRect(ID_MAPBTN_UNDO, client), QRect(width - 109, 5, 20, 20));
  }
  CMapViewWnd wnd;
  wnd.resize(500, 300);
  wnd.show();
  // Resized after it is shown, so the buttons must follow a later change of size: Remove moves to
  // column 594.
  wnd.resize(640, 300);
  EXPECT_EQ(wnd.Button(ID_MAPBTN_REMOVE)->geometry(), QRect(640 - 46, 5, 20, 20));
  EXPECT_EQ(wnd.Button(ID_MAPBTN_ZOOMIN)->geometry(), QRect(20, 20, 20, 20));
  // The timer drives RefreshButtons, so a button may lag behind the selection or the history by up
  // to half a second.
  EXPECT_EQ(wnd.ButtonTimer().interval(), 500);
  EXPECT_TRUE(wnd.ButtonTimer().isActive());
  EXPECT_EQ(wnd.Button(ID_MAPBTN_UNDO)->toolTip(), QStringLiteral("Undo"));
}

// A record that does nothing, to fill the undo history.
class DummyUndo final : public UndoObj_V {
 public:
  void Undo() override {}
  void Redo() override {}
};

TEST_F(MapInput, ButtonEnablingFollowsTheTick) {
  CMapViewWnd wnd;
  // The window brings its own view. The fixture's view shares the project and the undo history but
  // has a selection of its own.
  CMainAreaMapWnd& v = wnd.View();
  v.SetCurrentMap(Prj()->globalMap);
  // Stands in for a timer tick. This test runs no event loop, so the buttons change only where
  // RefreshButtons is called.
  wnd.RefreshButtons();
  EXPECT_FALSE(wnd.Button(ID_MAPBTN_UNDO)->isEnabled());
  EXPECT_FALSE(wnd.Button(ID_MAPBTN_REMOVE)->isEnabled());
  EXPECT_TRUE(wnd.Button(ID_MAPBTN_AREASELECT)->isEnabled());
  RecordUndo(new DummyUndo);
  kdzPOI_C* poi = POI(u"p", QPoint(100, 100));
  v.Selection() = {poi};
  EXPECT_FALSE(wnd.Button(ID_MAPBTN_UNDO)->isEnabled());  // until the next tick
  wnd.RefreshButtons();                                   // the 500 ms tick
  EXPECT_TRUE(wnd.Button(ID_MAPBTN_UNDO)->isEnabled());
  EXPECT_FALSE(wnd.Button(ID_MAPBTN_REDO)->isEnabled());
  EXPECT_TRUE(wnd.Button(ID_MAPBTN_REMOVE)->isEnabled());
  EXPECT_TRUE(wnd.Button(ID_MAPBTN_PROPERTIES)->isEnabled());
  // Undoing the only record moves it to the redo side, so the two buttons swap at the next
  // refresh.
  v.OnMapCommand(ID_MAPBTN_UNDO);
  wnd.RefreshButtons();
  EXPECT_FALSE(wnd.Button(ID_MAPBTN_UNDO)->isEnabled());
  EXPECT_TRUE(wnd.Button(ID_MAPBTN_REDO)->isEnabled());
  v.OnMapCommand(ID_MAPBTN_AREASELECT);
  // The icon shows the mode: 337 while area selection is on, 336 once the second command has
  // switched it off.
  EXPECT_EQ(v.ButtonStates().areaSelectIcon, 337);
  EXPECT_EQ(v.Mode(), kModeAreaSelect);
  v.OnMapCommand(ID_MAPBTN_AREASELECT);
  EXPECT_EQ(v.ButtonStates().areaSelectIcon, 336);
  // Zoom buttons follow the picture.
  EXPECT_FALSE(wnd.Button(ID_MAPBTN_ZOOMIN)->isEnabled());
  v.OnSize(QSize(400, 300));
  v.CreateBlankMapImage();
  v.UpdateZoomButtons();
  EXPECT_TRUE(wnd.Button(ID_MAPBTN_ZOOMIN)->isEnabled());
  v.ResetView();
}

// ---- drags and undo --------------------------------------------------------

TEST_F(MapInput, DraggingAPointAndAPlaceMarkMovesThemAndUndoRestores) {
  HubLog hub;
  kdzLine_C* t = Track(u"t", {{100, 150}, {200, 150}, {300, 150}});
  kdzPOI_C* poi = POI(u"p", QPoint(200, 60));
  kdzWayPoint_C* mid = Points(t)[1];
  const GeoPt_S midBefore = mid->GetPos(), poiBefore = poi->GetPos();

  // The track point: hover, press, drag, release.
  view.OnMouseMove(QPoint(200, 151));
  ASSERT_EQ(view.GetHoverObj(), mid);
  view.OnLButtonDown(QPoint(200, 151));
  EXPECT_EQ(view.Mode(), kModeVertexDrag);
  // The dragged point and its two neighbours, enough to draw both segments that follow the mouse.
  EXPECT_EQ(view.LineEdit().vertices.size(), 3u);
  view.OnMouseMove(QPoint(210, 180));
  view.OnLButtonUp(QPoint(210, 180), MapKeys_S());
  // The point lands on the release pixel itself; the 1 px between the point and the press is not
  // carried along.
  EXPECT_EQ(view.GeoToPixel(mid->GetPos()), QPoint(210, 180));
  EXPECT_TRUE(view.LineEdit().vertices.empty());

  // The place mark.
  view.OnMouseMove(QPoint(200, 60));
  ASSERT_EQ(view.GetHoverObj(), poi);
  view.OnLButtonDown(QPoint(200, 60));
  EXPECT_EQ(view.Mode(), kModeObjPress);
  view.OnMouseMove(QPoint(230, 70));
  view.OnLButtonUp(QPoint(230, 70), MapKeys_S());
  // The dropped mark takes the pixel's corner position, not the middle that At would give, so the
  // expected value comes from PixelToGeo.
  const GeoPt_S dropped = view.PixelToGeo(QPoint(230, 70));
  EXPECT_DOUBLE_EQ(poi->GetPos().x, dropped.x);
  EXPECT_DOUBLE_EQ(poi->GetPos().y, dropped.y);
  EXPECT_TRUE(hub.Saw(NTF_OBJS_CHANGED));

  // The steps come back newest first: this undo restores the place mark, the next one the track
  // point.
  view.OnMapCommand(ID_MAPBTN_UNDO);
  view.OnMapCommand(ID_MAPBTN_UNDO);
  EXPECT_DOUBLE_EQ(poi->GetPos().x, poiBefore.x);
  EXPECT_DOUBLE_EQ(poi->GetPos().y, poiBefore.y);
  // Read from the track again rather than through mid, so the check does not depend on undo
  // keeping the same object.
  kdzWayPoint_C* back = Points(t)[1];
  EXPECT_DOUBLE_EQ(back->GetPos().x, midBefore.x);
  EXPECT_DOUBLE_EQ(back->GetPos().y, midBefore.y);
}

TEST_F(MapInput, VertexDroppedOnAPlaceMarkSnapsOntoIt) {
  kdzLine_C* t = Track(u"t", {{100, 150}, {200, 150}, {300, 150}});
  kdzPOI_C* poi = POI(u"p", QPoint(250, 80));
  view.OnMouseMove(QPoint(200, 150));
  view.OnLButtonDown(QPoint(200, 150));
  // 4 px right of the mark and 4 px below it. The search square starts at (250, 80), exactly where
  // the mark is, so this is the farthest spot in that direction that still snaps.
  view.OnMouseMove(QPoint(254, 84));
  EXPECT_EQ(view.GetHoverObj(), poi);  // the rubber line snaps
  view.OnLButtonUp(QPoint(254, 84), MapKeys_S());
  // The release at (254, 84) counts for nothing once the vertex has snapped: it takes the mark's
  // exact position.
  EXPECT_DOUBLE_EQ(Points(t)[1]->GetPos().x, poi->GetPos().x);
  EXPECT_DOUBLE_EQ(Points(t)[1]->GetPos().y, poi->GetPos().y);
}

TEST_F(MapInput, ModesAndCursors) {
  struct Case {
    int mode;
    int sub;
    int cursor;
  } cases[] = {{kModeIdle, 0, kCursorArrow},      {kModePress, 0, 132},
               {kModeAreaZoom, 0, 131},           {kModeAddPoint, 1, 142},
               {kModeAddPoint, 3, 222},           {kModeAddPoint, 2, kCursorCross},
               {kModeDrawLine, 2, 237},           {kModeDrawLine, 0, kCursorKeep},
               {kModeVertexDrag, 0, kCursorKeep}, {kModeOverObj, 0, 135},
               {kModeObjPress, 0, 132},           {kModeAreaSelect, 0, 131}};
  for (const Case& c : cases) {
    view.SetMode(c.mode);
    // Set after the mode, so the row's sub-mode holds whatever SetMode leaves there.
    view.m_nSubMode = c.sub;
    EXPECT_EQ(view.CursorId(), c.cursor) << c.mode << "/" << c.sub;
  }
  view.SetMode(kModeIdle);
  // Each toggle enters its mode from idle, and a second call goes back to idle. The call answers
  // true when it switches the mode on.
  EXPECT_TRUE(view.ToggleAddPOIMode());
  EXPECT_EQ(view.Mode(), kModeAddPoint);
  view.ToggleAddPOIMode();
  EXPECT_EQ(view.Mode(), kModeIdle);
  view.ToggleAreaZoom();
  EXPECT_TRUE(view.m_bAreaZoom);
  EXPECT_EQ(view.Mode(), kModeAreaZoom);
}

}  // namespace

namespace {

// The editor with its on-map buttons, a selected place mark and a track
// whose point is grabbed, for the docs.
TEST_F(MapInput, RendersTheButtonsPicture) {
  CMapViewWnd wnd;
  wnd.resize(640, 400);
  wnd.show();
  CMainAreaMapWnd& v = wnd.View();
  v.SetCurrentMap(Prj()->globalMap);
  v.OnSize(QSize(640, 400));
  v.Zoom().SetView(640, 400, 0, 0, 18);
  v.CreateBlankMapImage();
  v.UpdateZoomButtons();
  // At converts pixels through the fixture's view, not the window's. Without the same size, centre
  // and level here, the track and the marks would appear elsewhere in the picture.
  view.Zoom().SetView(640, 400, 0, 0, 18);
  kdzLine_C* t =
      Track(u"Morning ride", {{80, 320}, {180, 260}, {300, 280}, {420, 180}, {560, 140}});
  kdzVStyle_S* style = NewObjStyle(Prj(), t);
  SetStyleFillColor(style, 230, 40, 40, 255);
  style->fVSWidth = 4;
  // The colour and width were changed on the object in memory; this passes them on to the
  // project's database.
  UpdateObjInDB(style);
  kdzPOI_C* cafe = POI(u"Caf\u00e9", QPoint(330, 120));
  POI(u"Lookout", QPoint(150, 150));
  RecordUndo(new DummyUndo);
  v.Selection() = {cafe};
  // One pixel below the track's third point, so that the point is drawn as grabbed.
  v.OnMouseMove(QPoint(300, 281));
  // Updates the buttons before the grab, so the picture shows them as the selection and the undo
  // record call for.
  wnd.RefreshButtons();
  const QImage img = wnd.grab().toImage();
  EXPECT_EQ(img.size(), QSize(640, 400));
  EXPECT_TRUE(wnd.Button(ID_MAPBTN_PROPERTIES)->isEnabled());
  EXPECT_TRUE(wnd.Button(ID_MAPBTN_UNDO)->isEnabled());
  const QString png = QString::fromStdString(testenv::ShotPath("mapbuttons.png"));
  EXPECT_TRUE(img.save(png));
  v.ResetView();
}

}  // namespace
