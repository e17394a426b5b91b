/*
 * Runs the command object for tracks and place marks against a test project and checks that its
 * work can be undone and redone. The pattern is to build objects, keep State() as text, run a
 * command, then compare State() after UndoStep and RedoStep with the kept strings, so a field that
 * undo loses shows up as a text difference. An EventLog collects the notifications sent while it
 * lives, and is therefore created after the setup whose events should not count. Zoom and photos
 * come from fakes that the fixture plugs into the command services before the test body runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmd_fakes.h"
#include "cmd_testprj.h"
#include "store/command/destset.h"
#include "store/command/trackcmdobj.h"

namespace {

using cmdtest::FakePhoto;

// Walks the track from its first point and returns the levels in track order. The step argument -1
// lets the walk reach points of level -1 too, which the removal test relies on. A null line gives
// an empty list, so CountPoints returns 0 for a track that was not found.
std::vector<int> Levels(kdzLine_C* line) {
  std::vector<int> out;
  for (kdzWayPoint_C* wp = line ? line->GetFirstWayPoint() : nullptr; wp; wp = wp->GetNext(-1))
    out.push_back(wp->GetLevel());
  return out;
}

int CountPoints(kdzLine_C* line) {
  return int(Levels(line).size());
}

bool Has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The command object is one shared instance, while the fakes are new members for each test. SetUp
// therefore has to put their addresses into the services again every time, or a command would
// reach the fakes of an earlier test.
struct TrackCmdTest : cmdtest::ProjectTest {
  cmdtest::FakeZoom zoom;
  cmdtest::FakePhotos photos;
  trackCmdObj_C& cmd = trackCmdObj_C::g_GetTrackCmdObj();

  void SetUp() override {
    ProjectTest::SetUp();
    GetCmdServices().zoom = &zoom;
    GetCmdServices().photos = &photos;
  }

  // Changes the style object in memory first and stores it last, so the stored copy carries the
  // colour, width and pattern. The assertion inside leaves this helper, not the calling test.
  void Style(kdzLine_C* line, uint8_t r, uint8_t g, uint8_t b, int width, int pattern) {
    kdzVStyle_S* st = NewObjStyle(Prj(), line);
    ASSERT_NE(st, nullptr);
    SetStyleFillColor(st, r, g, b, 255);
    st->fVSWidth = width;
    st->fVSPattern = pattern;
    StoreObj(st);
  }

  // Runs Delete Objects on the objects given.
  bool Delete(std::initializer_list<kdzObj_S*> objs) {
    // The command takes its selection by reference and must leave it empty whether it succeeds or
    // not. The result is kept in a variable so that this check can run before returning.
    ptrList_T<> sel;
    for (kdzObj_S* o : objs) sel.AddTail(o);
    bool ok = cmd.DeleteObjs(sel);
    EXPECT_TRUE(sel.IsEmpty());
    return ok;
  }
};

TEST_F(TrackCmdTest, SplitUndoRedoUndo) {
  kdzLine_C* line = MakeTrack(u"Trip", 30);
  Style(line, 10, 20, 30, 3, 1);
  std::string before = State();
  cmdtest::EventLog ev;
  ASSERT_TRUE(cmd.SplitTrack(Point(line, 11)));
  EXPECT_EQ(ev.events, (std::vector<std::string>{"11/0", "8"}));
  ASSERT_NE(TrackNamed(u"Trip-2"), nullptr);
  // Events and objects are parallel lists: the second event, "8", has to carry the newly made
  // track.
  EXPECT_EQ(ev.objects[1], TrackNamed(u"Trip-2"));
  std::string split = State();
  EXPECT_NE(split, before);
  ExpectModelSound();

  UndoStep();
  EXPECT_EQ(State(), before);
  EXPECT_EQ(TrackNamed(u"Trip-2"), nullptr);
  ExpectModelSound();
  // Undo removed the second track, so redo has to make it again. The further undo after it proves
  // that the step still finds the objects redo created, and not just the ones from the first run.
  RedoStep();
  EXPECT_EQ(State(), split);
  ExpectModelSound();
  UndoStep();
  EXPECT_EQ(State(), before);
  ExpectModelSound();
}

// Points drawn on at either end, the last one tied to a place mark: one
// step that takes them (and the tie) away and draws them again where they
// were, however often.
TEST_F(TrackCmdTest, ContinuedTrackIsOneStepAtEitherEnd) {
  // The tracks of both rounds stay in the project, hence the separate names; the checks after the
  // loop use them. Clearing the history keeps the first round's step out of the second.
  for (bool atFront : {false, true}) {
    SCOPED_TRACE(atFront ? "at the front" : "at the end");
    ClearUndoHistory();
    kdzLine_C* line = MakeTrack(atFront ? u"Front" : u"End", 5);
    kdzPOI_C* hut = MakePOI(atFront ? u"Hut F" : u"Hut E", 8.9, 47.9);
    const std::string before = State();
    std::vector<kdzWayPoint_C*> added;
    // A null predecessor selects the insertion at the front for the first point; after that the
    // new point becomes the predecessor. At the front the order is new 0, new 1, old first point,
    // and at the end it is old last point, new 0, new 1, so the added list is in track order both
    // times.
    kdzWayPoint_C* after = atFront ? nullptr : line->GetLastWayPoint();
    for (int i = 0; i < 2; ++i) {
      const GeoPt_S pos(8.8 + 0.05 * i, 47.8, 300);
      kdzWayPoint_C* wp =
          after ? kdzLine_C::InsertWayPoint(Prj(), line, 40 + i, 50, pos, Prj()->globalMap, after)
                : kdzLine_C::InsertFirstWayPoint(Prj(), Prj()->globalMap, line, 40 + i, 50, pos);
      ASSERT_NE(wp, nullptr);
      added.push_back(wp);
      after = wp;
    }
    ASSERT_NE(
        kdzLine_C::InsertVPAtPoint(line, added.back(), Prj(), hut->fName, hut->GetType(), hut),
        nullptr);
    cmdtest::EventLog ev;
    // The points and the tie exist before this call: the command records what has been drawn
    // instead of drawing it. Since the state was taken before the insertions, undo must remove
    // both points (7 back to 5) and the tie to the place mark.
    ASSERT_TRUE(cmd.ContinuedTrack(line, added));
    EXPECT_EQ(ev.events, std::vector<std::string>{"11/0"});
    EXPECT_EQ(ev.objects[0], line);
    const std::string continued = State();
    EXPECT_EQ(CountPoints(line), 7);

    UndoStep();
    EXPECT_EQ(State(), before);
    EXPECT_EQ(CountPoints(line), 5);
    RedoStep();
    EXPECT_EQ(State(), continued);
    UndoStep();
    EXPECT_EQ(State(), before);
    RedoStep();
    EXPECT_EQ(State(), continued);
    ASSERT_NE(line->GetFirstWayPoint(), nullptr);
    ptrList_T<kdzVP_S> vps;
    // The undo and redo rounds must end with exactly one tie. None would mean redo forgot it, two
    // that undo left the old one behind.
    EXPECT_EQ(line->GetVPs(vps), 1);
    vps.RemoveAll();
  }
  // Nothing drawn, nothing recorded.
  ClearUndoHistory();
  EXPECT_FALSE(cmd.ContinuedTrack(TrackNamed(u"End"), {}));
  // A point that belongs to another track is refused just like an empty list.
  EXPECT_FALSE(cmd.ContinuedTrack(TrackNamed(u"End"), {Point(TrackNamed(u"Front"), 0)}));
  EXPECT_FALSE(CanUndo());
}

TEST_F(TrackCmdTest, SplitAtTheLastPointRecordsNothingButStillTells) {
  kdzLine_C* line = MakeTrack(u"Trip", 5);
  std::string before = State();
  cmdtest::EventLog ev;
  // No points follow the last one, so no second track comes into being. The two events go out as
  // for a real split, but the second carries null where the new track would be, so a receiver has
  // to expect that.
  EXPECT_FALSE(cmd.SplitTrack(line->GetLastWayPoint()));
  EXPECT_EQ(ev.events, (std::vector<std::string>{"11/0", "8"}));
  EXPECT_EQ(ev.objects[1], nullptr);
  EXPECT_FALSE(CanUndo());
  EXPECT_EQ(State(), before);
  EXPECT_FALSE(cmd.SplitTrack(nullptr));
}

TEST_F(TrackCmdTest, MergeIsOneUndoStepThatBringsTheTracksBackWhole) {
  kdzLine_C* a = MakeTrack(u"A", 5, 8.0, 1000);
  kdzLine_C* b = MakeTrack(u"B", 5, 9.0, 5000);
  kdzLine_C* c = MakeTrack(u"C", 4, 10.0, 9000);
  Style(a, 200, 100, 50, 4, 2);
  Style(b, 10, 20, 30, 6, 1);
  Style(c, 90, 80, 70, 2, 0);
  // Puts an undone split on the redo stack. Without it, finding the redo stack empty after the
  // merge would prove nothing.
  ASSERT_TRUE(cmd.SplitTrack(Point(a, 2)));
  UndoStep();
  ASSERT_TRUE(CanRedo());
  const std::string before = State();
  ptrList_T<kdzLine_C> list;
  // The tracks are listed in reverse, yet the points must end up in a, the last one in the list: 5
  // + 5 + 4 = 14.
  list.AddTail(c);
  list.AddTail(b);
  list.AddTail(a);
  ASSERT_TRUE(cmd.MergeTracks(list));
  EXPECT_EQ(CountPoints(a), 14);
  // After an undo a new step starts the history afresh: the merge alone.
  EXPECT_EQ(GetUndoCount(), 1);
  // Three tracks are merged under a single record, so no multi record is needed to hold the step
  // together.
  EXPECT_NE(dynamic_cast<MergeTracksUndo_C*>(PeekUndo()), nullptr);
  EXPECT_FALSE(CanRedo());
  const std::string merged = State();

  UndoStep();
  EXPECT_EQ(State(), before);
  RedoStep();
  EXPECT_EQ(State(), merged);
  UndoStep();
  EXPECT_EQ(State(), before);
  ExpectModelSound();
  ptrList_T<kdzLine_C> none;
  EXPECT_FALSE(cmd.MergeTracks(none));
}

TEST_F(TrackCmdTest, TrackRemovalUndoRestoresLevelsTimesAndStyle) {
  kdzLine_C* line = MakeTrack(u"Trip", 40);
  Style(line, 200, 100, 50, 4, 2);
  std::vector<int> levels = Levels(line);
  // Guards the test itself: without points of level -1, the comparison of levels after undo would
  // miss that case.
  ASSERT_NE(std::count(levels.begin(), levels.end(), -1), 0);
  std::string before = State();
  ASSERT_TRUE(Delete({line}));
  EXPECT_EQ(GetUndoCount(), 1);
  EXPECT_NE(dynamic_cast<RemoveTrackUndo_C*>(PeekUndo()), nullptr);
  std::string removed = State();

  UndoStep();
  // The track is looked up by name because line points to the object that was deleted.
  kdzLine_C* back = TrackNamed(u"Trip");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Levels(back), levels);
  uint32_t t1 = 0, t2 = 0;
  EXPECT_TRUE(back->GetTimes(&t1, &t2));
  EXPECT_EQ(t1, 7u);
  EXPECT_EQ(t2, 1000u);
  kdzVStyle_S* st = GetObjStyle(back);
  ASSERT_NE(st, nullptr);
  // The colour is packed as alpha, blue, green, red from the high byte down: 255, 50, 100, 200
  // gives FF 32 64 C8.
  EXPECT_EQ(uint32_t(st->fVSFColor), 0xFF3264C8u);
  EXPECT_EQ(State(), before);
  ExpectModelSound();
  RedoStep();
  EXPECT_EQ(State(), removed);
  UndoStep();
  EXPECT_EQ(State(), before);
}

TEST_F(TrackCmdTest, DeleteObjectsOfThreeIsOneStep) {
  kdzLine_C* a = MakeTrack(u"A", 10);
  kdzLine_C* b = MakeTrack(u"B", 10, 9.0);
  kdzPOI_C* poi = MakePOI(u"Hut", 8.5, 47.5);
  std::string before = State();
  cmdtest::EventLog ev;
  ASSERT_TRUE(Delete({poi, Point(a, 4), b}));
  // Three records, one per object, lie under a multi record that ties them into one step. That is
  // why a single undo empties the stack, and why redo must bring the count back to 4.
  EXPECT_EQ(GetUndoCount(), 4);
  EXPECT_NE(dynamic_cast<MultiUndoObj_C*>(PeekUndo()), nullptr);
  EXPECT_TRUE(Has(ev.events, "11/5"));
  // The track that lost a point is reported by the last event, after the removals.
  EXPECT_EQ(ev.objects.back(), a);
  std::string after = State();

  UndoStep();
  EXPECT_EQ(State(), before);
  EXPECT_FALSE(CanUndo());
  ExpectModelSound();
  RedoStep();
  EXPECT_EQ(State(), after);
  EXPECT_EQ(GetUndoCount(), 4);
  ExpectModelSound();
  UndoStep();
  EXPECT_EQ(State(), before);
  EXPECT_FALSE(Delete({}));
}

TEST_F(TrackCmdTest, DeletingOnePlaceMarkRecordsNoMultiStep) {
  kdzPOI_C* poi = MakePOI(u"Hut", 8.5, 47.5, u"hut.png");
  FakePhoto* a = photos.Attach("/p/a.jpg", poi);
  photos.Attach("/p/b.jpg", poi);
  // Gives the place mark an attribute value that the removal record does not keep, to pin down
  // what undo leaves out.
  kdzValD_S* def = NewAttrDef(Lib(), u"note", GetPlaceMarkRootType(), ATTR_TEXT, false);
  NewVal(poi, Lib(), def, u"kept nowhere");
  a->pos = cmdPhotoPos_S{1, 2, 3, 1, 0};
  std::string before = State();
  cmdtest::EventLog ev;
  // The id is read now because the place mark is gone once the event is checked.
  uint32_t id = poi->fID;
  ASSERT_TRUE(Delete({poi}));
  EXPECT_EQ(GetUndoCount(), 1);
  EXPECT_NE(dynamic_cast<RemovePlaceMarkUndo_C*>(PeekUndo()), nullptr);
  EXPECT_EQ(ev.events, (std::vector<std::string>{"3", "11/4"}));
  EXPECT_EQ(ev.ids[1], id);
  EXPECT_TRUE(photos.photos.empty());

  UndoStep();
  // Name, position, category, icon and photos come back; other values not.
  EXPECT_EQ(State(), before);
  ASSERT_EQ(photos.photos.size(), 2u);
  kdzPOI_C* back = static_cast<kdzPOI_C*>(photos.photos[0]->poi);
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(photos.photos[0]->manual);
  ptrList_T<kdzTagFile_S> files;
  EXPECT_EQ(back->GetFiles(files, FILE_PHOTO), 2);
  // The value is missing although State() matched above, so that text does not cover attribute
  // values and they need this check of their own.
  EXPECT_EQ(GetPOIAttrValue(def, back), nullptr);
}

TEST_F(TrackCmdTest, PlaceMarkGoneWithItsLastPhotoIsNotDeletedAgain) {
  kdzPOI_C* poi = MakePOI(u"Photo spot", 8.5, 47.5);
  photos.Attach("/p/only.jpg", poi);
  MakePOI(u"Other", 9.0, 47.0);
  uint32_t id = poi->fID;
  cmdtest::EventLog ev;
  // Removing the only photo makes the fake manager delete the place mark as well. The command has
  // to notice this and not delete it a second time, which is why a single "11/4" is expected.
  ASSERT_TRUE(cmd.RemovePlaceMark(poi));
  EXPECT_EQ(photos.removed, 1);
  EXPECT_EQ(ev.events, (std::vector<std::string>{"3", "11/4"}));
  EXPECT_EQ(ev.ids[1], id);
  EXPECT_EQ(Sql("SELECT fName FROM POI WHERE fZero=0;"), "Other\n");
  UndoStep();
  EXPECT_EQ(Sql("SELECT fName FROM POI WHERE fZero=0 ORDER BY 1;"), "Other\nPhoto spot\n");
  RedoStep();
  EXPECT_EQ(Sql("SELECT fName FROM POI WHERE fZero=0;"), "Other\n");
  // Undo attached the photo again, so redo has to remove it through the manager once more, raising
  // the counter from 1 to 2.
  EXPECT_EQ(photos.removed, 2);
}

TEST_F(TrackCmdTest, UserPlaceMarkLeftByThePhotoManagerIsDeletedByTheCommand) {
  // The manager keeps a user's place mark after its last photo; removing the
  // place mark itself still removes it.
  photos.deleteEmptyPlaceMark = false;
  kdzPOI_C* poi = MakePOI(u"Photo spot", 8.5, 47.5);
  photos.Attach("/p/only.jpg", poi);
  MakePOI(u"Other", 9.0, 47.0);
  ASSERT_TRUE(cmd.RemovePlaceMark(poi));
  EXPECT_EQ(photos.removed, 1);
  EXPECT_EQ(Sql("SELECT fName FROM POI WHERE fZero=0;"), "Other\n");
}

// A selection holding a track and points of that same track, in either order.
TEST_F(TrackCmdTest, SelectionOfATrackWithItsOwnPoints) {
  for (bool trackFirst : {true, false}) {
    SCOPED_TRACE(trackFirst);
    kdzLine_C* line = MakeTrack(u"Trip", 12);
    kdzLine_C* other = MakeTrack(u"Other", 6, 9.0);
    std::string before = State();
    cmdtest::EventLog ev;
    if (trackFirst) {
      ASSERT_TRUE(Delete({line, Point(line, 3), Point(line, 7), Point(other, 2)}));
    } else {
      ASSERT_TRUE(Delete({Point(line, 3), line, Point(line, 7), Point(other, 2)}));
    }
    // The selection also names points of the track being deleted. A changed-track event for it
    // would hand out a pointer to an object that no longer exists, so such an event may name the
    // other track alone.
    for (size_t i = 0; i < ev.events.size(); ++i) {
      if (ev.events[i] == "11/5") {
        EXPECT_EQ(ev.objects[i], other);
      }
    }
    EXPECT_EQ(TrackNamed(u"Trip"), nullptr);
    UndoStep();
    EXPECT_EQ(State(), before);
    ExpectModelSound();
    RedoStep();
    ExpectModelSound();
    UndoStep();
    EXPECT_EQ(State(), before);
    // Clean for the next round.
    TrackNamed(u"Trip")->Delete(false);
    TrackNamed(u"Other")->Delete(false);
    ClearUndoHistory();
  }
}

TEST_F(TrackCmdTest, RemovingAPointThatLeavesOneVisibleRemovesTheTrack) {
  kdzLine_C* line = MakeTrack(u"Short", 2);
  uint32_t id = line->fID;
  std::string before = State();
  cmdtest::EventLog ev;
  ASSERT_TRUE(Delete({Point(line, 1)}));
  // One remaining point is no track, so the command removes the whole track. The step takes three
  // records, which one undo reverses together.
  EXPECT_EQ(GetUndoCount(), 3);
  EXPECT_FALSE(Has(ev.events, "11/5"));
  // This must be an assertion that stops the test: the next line uses the position of the event as
  // an index into the ids, and a missing event would give an index past the end.
  ASSERT_TRUE(Has(ev.events, "11/2"));
  EXPECT_EQ(ev.ids[std::find(ev.events.begin(), ev.events.end(), "11/2") - ev.events.begin()], id);
  EXPECT_EQ(TrackNamed(u"Short"), nullptr);
  UndoStep();
  EXPECT_EQ(State(), before);
  EXPECT_FALSE(CanUndo());
}

TEST_F(TrackCmdTest, DragAtCoarseZoomDeletesHiddenPointsAndUndoPutsThemBack) {
  kdzLine_C* line = MakeTrack(u"Trip", 40);
  Style(line, 1, 2, 3, 2, 0);
  std::vector<int> levels = Levels(line);
  std::string before = State();
  zoom.level = 12;
  // A point hidden at level 12 between visible ones.
  kdzWayPoint_C* p = Point(line, 22);
  ASSERT_EQ(levels[22], 13);
  ASSERT_TRUE(cmd.MoveObj(p, GeoPt_S(8.02, 47.01, 500)));
  // Fewer than 35 of 40 points left means that at least six hidden ones went with the drag.
  EXPECT_LT(CountPoints(line), 35);
  // On the test map a pixel is a thousandth of a degree and y grows southwards: 8.02 gives 8020
  // and 47.01 gives -47010.
  EXPECT_EQ(p->fPosX, 8020);
  EXPECT_EQ(p->fPosY, -47010);
  std::string moved = State();
  ExpectModelSound();
  UndoStep();
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Levels(line), levels);
  ExpectModelSound();
  RedoStep();
  EXPECT_EQ(State(), moved);
  UndoStep();
  EXPECT_EQ(State(), before);
}

TEST_F(TrackCmdTest, DragOfTheFirstVisibleNeighbourlessPoints) {
  // At level 0 only the ends of a straight track are visible: dragging an
  // inner point takes every other point with it.
  kdzLine_C* line = MakeTrack(u"Trip", 12);
  std::string before = State();
  zoom.level = 0;
  ASSERT_TRUE(cmd.MoveWayPoint(Point(line, 5), GeoPt_S(8.1, 47.1, 450)));
  // The two ends and the dragged point remain, so nine of the twelve points must come back on
  // undo.
  EXPECT_EQ(CountPoints(line), 3);
  UndoStep();
  EXPECT_EQ(State(), before);
  ExpectModelSound();
}

TEST_F(TrackCmdTest, MoveUndoRestoresTheLinkedPlaceMark) {
  kdzLine_C* line = MakeTrack(u"Trip", 10);
  kdzPOI_C* poi = MakePOI(u"Pushed", 8.004, 47.0);
  kdzWayPoint_C* p = Point(line, 4);
  ASSERT_NE(kdzLine_C::InsertVPAtPoint(line, p, Prj(), u"Pushed", GetPlaceMarkRootType(), poi),
            nullptr);
  std::string before = State();
  ASSERT_TRUE(cmd.MoveObj(p, GeoPt_S(8.5, 47.5, 900)));
  // A place mark tied to the point moves along with it, in degrees and in pixels (8.5 gives 8500),
  // so the step must save both objects.
  EXPECT_EQ(poi->fRealLong, 8.5);
  EXPECT_EQ(poi->fLongitude, 8500);
  std::string moved = State();
  UndoStep();
  EXPECT_EQ(State(), before);
  RedoStep();
  EXPECT_EQ(State(), moved);
}

TEST_F(TrackCmdTest, PlaceMarkMoveUndoRestoresPixelAndPhoto) {
  kdzPOI_C* poi = MakePOI(u"Spot", 8.5, 47.5);
  FakePhoto* ph = photos.Attach("/p/x.jpg", poi);
  // The photo position deliberately differs from the place mark's 8.5 and 47.5. Undo passes only
  // if it restores the saved photo position; deriving it from the place mark would give other
  // numbers.
  ph->pos = cmdPhotoPos_S{1, 2, 3, 1, 0};
  std::string before = State();
  cmdtest::EventLog ev;
  ASSERT_TRUE(cmd.MoveObj(poi, GeoPt_S(9.25, 46.5, 700)));
  EXPECT_EQ(ev.events, std::vector<std::string>{"11/0"});
  EXPECT_EQ(ev.objects[0], poi);
  EXPECT_EQ(ph->pos, (cmdPhotoPos_S{9.25, 46.5, 700, 1, 1}));
  EXPECT_EQ(poi->fLongitude, 9250);
  std::string moved = State();
  UndoStep();
  EXPECT_EQ(State(), before);
  EXPECT_EQ(ph->pos, (cmdPhotoPos_S{1, 2, 3, 1, 0}));
  RedoStep();
  EXPECT_EQ(State(), moved);
  EXPECT_EQ(ph->pos, (cmdPhotoPos_S{9.25, 46.5, 700, 1, 1}));
  EXPECT_FALSE(cmd.MoveObj(nullptr, GeoPt_S(1, 1, 1)));
  // A type object is neither a track point nor a place mark, so the move is refused.
  EXPECT_FALSE(cmd.MoveObj(GetPlaceMarkRootType(), GeoPt_S(1, 1, 1)));
}

TEST_F(TrackCmdTest, RedoNeverDeletesAnObjectThatTookAReleasedId) {
  kdzPOI_C* poi = MakePOI(u"Gone", 8.5, 47.5);
  // Delete and undo leave a removal on the redo stack that refers to the place mark by its id.
  ASSERT_TRUE(Delete({poi}));
  UndoStep();
  // Deleted outside the history; a new place mark takes the record and id.
  kdzPOI_C* back = nullptr;
  ptrList_T<kdzPOI_C> pois;
  Prj()->GetPOIsInRegion(pois, GeoRegion_S());
  back = pois.head->data;
  uint32_t id = back->fID;
  back->Delete();
  kdzPOI_C* other = MakePOI(u"Newcomer", 8.5, 47.5);
  // The test depends on the id being reused; without this the redo would have no wrong object to
  // hit.
  ASSERT_EQ(other->fID, id);
  RedoStep();
  EXPECT_TRUE(IsLiveObj(other));
  EXPECT_EQ(Sql("SELECT fName FROM POI WHERE fZero=0;"), "Newcomer\n");
}

TEST_F(TrackCmdTest, UndoOfAMoveLeavesAPointThatTookAReleasedIdAlone) {
  kdzLine_C* line = MakeTrack(u"Trip", 6);
  kdzWayPoint_C* p = Point(line, 3);
  ASSERT_TRUE(cmd.MoveObj(p, GeoPt_S(8.5, 47.5, 900)));
  // Outside the history the point goes and a new one takes its record.
  p->Delete();
  kdzWayPoint_C* q =
      kdzLine_C::InsertWayPoint(Prj(), line, 1, 1, GeoPt_S(8.7, 47.7, 5), nullptr, nullptr);
  // The new point sits at the very address of the old one, so comparing pointers cannot tell them
  // apart. Undo must see that this is another point and not write the old position into it.
  ASSERT_EQ(q, p);
  std::string before = State();
  UndoStep();
  EXPECT_EQ(State(), before);
}

TEST_F(TrackCmdTest, RemovingADestinationDropsItFromTheSet) {
  DestSet_C& set = DestSet_C::g_GetDestSet();
  set.Setup({u"Food", u"Sight"}, false);
  DestItem_S* item = set.AddDest(u"Cafe", u"Food", u"coffee", 4, u"b", u"d", 8.5, 47.5);
  ASSERT_NE(item, nullptr);
  kdzPOI_C* poi = item->poi;
  std::string before = State();
  ASSERT_TRUE(Delete({poi}));
  EXPECT_TRUE(set.Items().empty());
  // The tag word itself stays known after the removal; just its use count falls back to 0.
  EXPECT_EQ(set.TagWords()[0].useCount, 0);
  UndoStep();
  // The place mark is back, its destination values are not.
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Sql("SELECT count(*) FROM Val WHERE fZero=0 AND fStartType=9;"), "0\n");
  RedoStep();
  EXPECT_EQ(Sql("SELECT count(*) FROM POI WHERE fZero=0;"), "0\n");
}

TEST_F(TrackCmdTest, AProjectChangeEndsTheHistory) {
  kdzLine_C* line = MakeTrack(u"Trip", 6);
  ASSERT_TRUE(cmd.MoveObj(Point(line, 2), GeoPt_S(8.5, 47.5, 900)));
  ASSERT_TRUE(Delete({line}));
  OpenNew(u"Next");
  // The new project gets a track of the same name and size, so records surviving from the old
  // project would find something plausible to change. Both undo calls, one for each recorded step,
  // must leave it alone.
  MakeTrack(u"Trip", 6);
  std::string before = State();
  UndoStep();
  UndoStep();
  EXPECT_EQ(State(), before);
  EXPECT_FALSE(CanUndo());
}

}  // namespace
