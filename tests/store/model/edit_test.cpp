// Track and point edits: split, merge, insert, move, delete, the VP chain in
// point order, and the time order of tracks.
#include <climits>
#include <cmath>
#include <limits>

#include "model_fixture.h"
#include "store/db/kdzobjdb.h"

using namespace modeltest;

namespace {

using EditTest = ModelTest;

// Ids of a track's points in chain order.
std::vector<uint32_t> Ids(const std::vector<kdzWayPoint_C*>& pts) {
  // Ids are compared instead of pointers because they still name the same points after Reopen,
  // which frees the records the pointers refer to.
  std::vector<uint32_t> v;
  for (auto* p : pts) v.push_back(ObjId(p));
  return v;
}

kdzPOI_S* Poi(kdzLib_C* lib, const char16_t* name) {
  // Place marks made here share one position, since these tests need a record to link, sort or
  // delete and not a location.
  return NewPOI(name, lib, 0, 0, GeoPt_S(8, 46, 0), nullptr, nullptr, 0);
}

// ---- split -------------------------------------------------------------------

TEST_F(EditTest, SplitRefusesTheLastPointAndChangesNothing) {
  kdzLine_C* line = MakeTrack(u"Trip", 5);
  auto before = Ids(Points(line));
  int changes = Changes();
  // The output starts as a non-null dummy so that the null check below proves Split itself clears
  // it when it refuses. The dummy is compared but not dereferenced.
  kdzLine_C* out = reinterpret_cast<kdzLine_C*>(1);
  // The point passed to Split stays in the old track, so splitting at the last point would leave
  // the new track empty.
  EXPECT_FALSE(kdzLine_C::Split(Points(line).back(), &out));
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(kdzLine_C::Split(nullptr, &out));
  EXPECT_EQ(Ids(Points(line)), before);
  EXPECT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Changes(), changes);
}

TEST_F(EditTest, SplitMakesTheSecondHalfATrackOfItsOwn) {
  kdzLine_C* line = MakeTimedTrack(u"Trip", 8, 30000000, 1000);
  // The style is attached before the split so that the new track has something to inherit.
  kdzVStyle_S* style = NewObjStyle(prj, line);
  ASSERT_NE(style, nullptr);
  SetStyleFillColor(style, 10, 20, 30, 0);
  style->fVSWidth = 4;
  SetStyleIconName(u"flag.png", style);
  auto pts = Points(line);

  kdzLine_C* t = nullptr;
  // pts[4] becomes the end of the old track and pts[5] the start of the new one, so 8 points
  // divide into 5 and 3.
  ASSERT_TRUE(kdzLine_C::Split(pts[4], &t));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::u16string(t->fName), u"Trip-2");
  EXPECT_EQ(t->fTypeID, line->fTypeID);
  EXPECT_EQ(t->fMapID, line->fMapID);
  EXPECT_EQ(Ids(Points(line)), Ids({pts.begin(), pts.begin() + 5}));
  EXPECT_EQ(Ids(Points(t)), Ids({pts.begin() + 5, pts.end()}));
  // Moved points must name their new owner, as fParentID would otherwise still lead back to the
  // old track.
  for (auto* p : Points(t)) EXPECT_EQ(p->fParentID, ObjId(t));
  EXPECT_EQ(line->fLstWPID, ObjId(pts[4]));
  uint32_t t1 = 0, t2 = 0;
  // Point k was logged at (30000000, 1000 + k), so the first moved point, k = 5, gives the low
  // word 1005.
  ASSERT_TRUE(t->GetTimes(&t1, &t2));
  EXPECT_EQ(t1, 30000000u);
  EXPECT_EQ(t2, 1005u) << "the new track starts at its first point's logged time";
  kdzVStyle_S* copy = GetObjStyle(t);
  ASSERT_NE(copy, nullptr);
  // The two tracks need separate style records, or restyling one of them would change the other.
  EXPECT_NE(copy, style);
  // Red sits in the low byte and alpha in the high one: 10, 20, 30 become 0x0A, 0x14, 0x1E, read
  // from the right.
  EXPECT_EQ(uint32_t(copy->fVSFColor), 0xFF1E140Au) << "alpha forced to 255";
  EXPECT_EQ(copy->fVSWidth, 4);
  EXPECT_EQ(std::u16string(copy->fVSIconName), u"flag.png");
  EXPECT_EQ(CheckProject(), "");

  // Reopen frees the project, so line, t, style and copy are dangling from here on and the checks
  // fetch the tracks afresh.
  Reopen();
  EXPECT_EQ(Lines().size(), 2u);
  EXPECT_EQ(CheckProject(), "");
}

TEST_F(EditTest, SplitMovesEveryVPWithItsPoint) {
  kdzLine_C* line = MakeTrack(u"T", 10);
  auto pts = Points(line);
  // Two VPs at point 2, three at point 6 (after the split point 4).
  for (int k : {2, 2, 6, 6, 6})
    kdzLine_C::InsertVPAtPoint(line, pts[k], prj, u"vp", nullptr, Poi(lib(), u"p"));
  kdzLine_C* t = nullptr;
  ASSERT_TRUE(kdzLine_C::Split(pts[4], &t));
  // The VPs at point 2 stay and those at point 6 move, which cuts the single chain of five into
  // chains of two and three.
  auto kept = VPs(line), moved = VPs(t);
  ASSERT_EQ(kept.size(), 2u);
  ASSERT_EQ(moved.size(), 3u);
  for (auto* vp : moved) EXPECT_EQ(vp->fParentID, ObjId(t));
  // Before the split this link led to the first VP at point 6. It must be cut to 0, or the old
  // chain would run on into the new track's VPs.
  EXPECT_EQ(kept.back()->fVPID, 0u);
  EXPECT_EQ(line->fEndID, ObjId(kept.back()));
  EXPECT_EQ(t->fEndID, ObjId(moved.back()));
  EXPECT_EQ(CheckProject(), "");
}

TEST_F(EditTest, SplitBeforeEveryVPLeavesTheOldTrackWithoutChain) {
  kdzLine_C* line = MakeTrack(u"T", 10);
  auto pts = Points(line);
  // Both VPs lie behind the split point 3, so the whole chain moves and both end ids of the old
  // track must fall back to 0.
  for (int k : {6, 8}) kdzLine_C::InsertVPAtPoint(line, pts[k], prj, u"vp", nullptr, nullptr);
  kdzLine_C* t = nullptr;
  ASSERT_TRUE(kdzLine_C::Split(pts[3], &t));
  EXPECT_EQ(line->fStartID, 0u);
  EXPECT_EQ(line->fEndID, 0u);
  EXPECT_EQ(VPs(t).size(), 2u);
  EXPECT_EQ(CheckProject(), "");
}

TEST_F(EditTest, FailedSplitLeavesTheOldTrackIntact) {
  // With 700 points the track has more than one run, and the VP at point 600 lies in the part that
  // would move. A split that failed halfway would therefore show in the points, the VPs or the
  // runs.
  kdzLine_C* line = MakeTrack(u"T", 700);
  auto pts = Points(line);
  kdzLine_C::InsertVPAtPoint(line, pts[600], prj, u"vp", nullptr, nullptr);
  // No track id can be handed out any more.
  ObjIndex_S* idx = lib()->GetDB()->GetTypeIndex(OBJ_LINE);
  // The true highest id is saved and put back right after the failed split, so that the checks and
  // the teardown work on an undamaged index.
  uint32_t highest = idx->highestId;
  idx->highestId = uint32_t(INT32_MAX);
  kdzLine_C* t = nullptr;
  EXPECT_FALSE(kdzLine_C::Split(pts[300], &t));
  idx->highestId = highest;
  EXPECT_EQ(t, nullptr);
  // pts was read before the attempt, so equal ids show that the chain still has all 700 points in
  // their old order.
  EXPECT_EQ(Ids(Points(line)), Ids(pts));
  EXPECT_EQ(VPs(line).size(), 1u);
  std::string why;
  EXPECT_TRUE(CheckLineGeometry(line, &why)) << "runs kept: " << why;
  EXPECT_EQ(CheckProject(), "");
}

// ---- merge and time order ------------------------------------------------------

TEST_F(EditTest, MergeAppendsInTimeOrderWithUntimedLast) {
  // FILETIME high words of 10:00 and 08:00 on one day.
  kdzLine_C* ten = MakeTimedTrack(u"ten", 3, 30500000, 0);
  kdzLine_C* eight = MakeTimedTrack(u"eight", 4, 30400000, 0);
  // This track gets no SetTimes call and so counts as untimed, which sorts it behind both timed
  // tracks.
  kdzLine_C* none = MakeTrack(u"none", 2);
  // Two VPs on the last point of each track put VPs right at the seams, where one track's chain
  // has to be linked to the next.
  for (kdzLine_C* l : {ten, eight, none}) {
    auto pts = Points(l);
    kdzLine_C::InsertVPAtPoint(l, pts.back(), prj, u"vp", nullptr, nullptr);
    kdzLine_C::InsertVPAtPoint(l, pts.back(), prj, u"vp2", nullptr, nullptr);
  }
  // The expected order is collected before the merge, because ten and none are deleted by it: 4
  // ids from eight, 3 from ten, then 2 from none.
  std::vector<uint32_t> expect = Ids(Points(eight));
  for (kdzLine_C* l : {ten, none})
    for (uint32_t id : Ids(Points(l))) expect.push_back(id);
  uint32_t tenId = ObjId(ten), noneId = ObjId(none);

  ptrList_T<kdzLine_C> list;
  // The list is deliberately out of time order, so the result cannot come from the order in which
  // the tracks were passed.
  for (kdzLine_C* l : {ten, none, eight}) list.AddTail(l);
  kdzLine_C* m = kdzLine_C::Merge(list);
  // The earliest track survives and takes in the points of the others, although it was last in the
  // list. The list itself shrinks to that survivor.
  ASSERT_EQ(m, eight);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetHeadData(), eight);
  EXPECT_EQ(Ids(Points(m)), expect);
  EXPECT_EQ(prj->FindObj(tenId, OBJ_LINE), nullptr);
  EXPECT_EQ(prj->FindObj(noneId, OBJ_LINE), nullptr);
  auto vps = VPs(m);
  EXPECT_EQ(vps.size(), 6u) << "every VP of every point joins the chain";
  EXPECT_EQ(CheckProject(), "");

  Reopen();
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Ids(Points(Lines()[0])), expect);
  EXPECT_EQ(CheckProject(), "");
}

TEST_F(EditTest, MergeOfOneOrNone) {
  // An empty list yields null, and a single track is returned as it is, without a change to its
  // points or to the database's row count.
  ptrList_T<kdzLine_C> empty;
  EXPECT_EQ(kdzLine_C::Merge(empty), nullptr);
  kdzLine_C* line = MakeTrack(u"T", 3);
  auto before = Ids(Points(line));
  int changes = Changes();
  ptrList_T<kdzLine_C> one;
  one.AddTail(line);
  EXPECT_EQ(kdzLine_C::Merge(one), line);
  EXPECT_EQ(Ids(Points(line)), before);
  EXPECT_EQ(Changes(), changes);
}

TEST_F(EditTest, TimeOrderIsAStrictWeakOrderingWithUntimedLast) {
  struct Time {
    bool timed;
    uint32_t t1, t2;
  } times[] = {
      {true, 5, 1}, {false, 0, 0}, {true, 0x80000000u, 0}, {true, 5, 0xFFFFFFFFu}, {false, 0, 0},
      {true, 5, 1}, {true, 0, 0}};
  // The values cover a duplicate (0 and 5), two untimed tracks (1 and 4), a real time of (0, 0),
  // and words with the top bit set, which would sort first if compared as signed.
  std::vector<kdzLine_C*> lines;
  for (const Time& t : times) {
    kdzLine_C* l = MakeTrack(u"T", 2);
    if (t.timed) l->SetTimes(t.t1, t.t2);
    lines.push_back(l);
  }
  // Sorting algorithms require a strict weak ordering: no element before itself, and both "before"
  // and "equivalent" transitive. The loops test this for all 343 triples of the 7 tracks.
  auto less = [](kdzLine_C* a, kdzLine_C* b) { return CompareLineTimes(a, b) < 0; };
  for (kdzLine_C* a : lines) {
    EXPECT_FALSE(less(a, a));
    for (kdzLine_C* b : lines) {
      // Swapping the arguments must flip the sign exactly, so equal times and pairs of untimed
      // tracks have to compare as 0.
      EXPECT_EQ(CompareLineTimes(a, b), -CompareLineTimes(b, a));
      for (kdzLine_C* c : lines) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c));
        }
        // Two tracks are equivalent when neither comes before the other, and that relation has to
        // carry over from a-b and b-c to a-c.
        bool eqAB = !less(a, b) && !less(b, a), eqBC = !less(b, c) && !less(c, b);
        if (eqAB && eqBC) {
          EXPECT_TRUE(!less(a, c) && !less(c, a));
        }
      }
    }
  }
  ptrList_T<kdzLine_C> list;
  for (kdzLine_C* l : lines) list.AddTail(l);
  SortLinesByTime(list);
  std::vector<kdzLine_C*> got;
  for (auto* n = list.head; n; n = n->next) got.push_back(n->data);
  // Unsigned order of (t1, t2); equal times and the untimed keep list order.
  std::vector<kdzLine_C*> want = {lines[6], lines[0], lines[5], lines[3],
                                  lines[2], lines[1], lines[4]};
  EXPECT_EQ(got, want);
  // The vector overload must be stable as well: tracks 0 and 5 tie, as do 1 and 4, and each pair
  // has to keep its order.
  std::vector<kdzLine_C*> asVector = lines;
  SortLinesByTime(asVector);
  EXPECT_EQ(asVector, want);
  // Place marks with the same times fall in the same order.
  std::vector<kdzPOI_C*> pois;
  for (const Time& t : times) {
    auto* p = static_cast<kdzPOI_C*>(Poi(lib(), u"p"));
    if (t.timed) {
      // The properties hold signed integers, so 0x80000000 is stored as a negative number. The
      // sort has to read it back as unsigned to place mark 2 after mark 3.
      ASSERT_TRUE(SetPropInt(p, u"t1", int32_t(t.t1)));
      ASSERT_TRUE(SetPropInt(p, u"t2", int32_t(t.t2)));
    }
    pois.push_back(p);
  }
  std::vector<kdzPOI_C*> poisSorted = pois;
  SortPOIsByTime(poisSorted);
  EXPECT_EQ(poisSorted, (std::vector<kdzPOI_C*>{pois[6], pois[0], pois[5], pois[3], pois[2],
                                                pois[1], pois[4]}));
}

// ---- insert, move, delete --------------------------------------------------------

TEST_F(EditTest, InsertInFrontKeepsTheLastPoint) {
  kdzLine_C* line = MakeTrack(u"T", 2);
  auto pts = Points(line);
  // The map comes before the track in this call, unlike in InsertWayPoint. It may be null here
  // because the point has a position.
  kdzWayPoint_C* p = kdzLine_C::InsertFirstWayPoint(prj, nullptr, line, 0, 0, GeoPt_S(7.9, 46, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(line->GetFirstWayPoint(), p);
  // The new point takes over the front alone; the end of the track must still be the old second
  // point.
  EXPECT_EQ(line->GetLastWayPoint(), pts[1]);
  EXPECT_EQ(p->GetNext(), pts[0]);
  EXPECT_EQ(p->GetLevel(), 0);
  std::string why;
  EXPECT_TRUE(CheckLineGeometry(line, &why)) << why;
}

TEST_F(EditTest, InsertNeedsAMapOrAPosition) {
  kdzLine_C* line = MakeTrack(u"T", 1);
  // Longitude 0 with latitude 0 means no position, and the altitude of 5 does not make it one.
  // Without a map there is nothing to place the point by.
  EXPECT_EQ(kdzLine_C::InsertWayPoint(prj, line, 1, 1, GeoPt_S(0, 0, 5), nullptr, nullptr),
            nullptr);
  // With a map, the map coordinates (1, 1) are enough to accept the same point.
  EXPECT_NE(kdzLine_C::InsertWayPoint(prj, line, 1, 1, GeoPt_S(0, 0, 5), prj->globalMap, nullptr),
            nullptr);
  EXPECT_EQ(kdzLine_C::InsertWayPoint(prj, nullptr, 1, 1, GeoPt_S(8, 46, 5), nullptr, nullptr),
            nullptr);
}

TEST_F(EditTest, DeletingTheOnlyPointEmptiesTheTrack) {
  kdzLine_C* line = MakeTrack(u"T", 1);
  ASSERT_TRUE(line->GetFirstWayPoint()->Delete());
  EXPECT_EQ(line->f1stWPID, 0u);
  EXPECT_EQ(line->fLstWPID, 0u);
  // The children of a track's group are its runs, so a track without points must not keep an empty
  // run.
  EXPECT_EQ(line->GetGroup()->childCount, 0);
  EXPECT_EQ(CheckProject(), "");
}

TEST_F(EditTest, AltitudeAtOrBelowSeaLevelIsKept) {
  kdzLine_C* line = MakeTrack(u"T", 3);
  kdzWayPoint_C* p = Points(line)[1];
  struct Case {
    double z, want;
  } cases[] = {{0, 0},
               {-415, -415},
               {12.5, 12.5},
               {std::numeric_limits<double>::quiet_NaN(), 12.5}};  // NaN: keep the altitude
  // The order of the cases matters: NaN comes last and must leave the 12.5 set by the case before
  // it. Zero is a real altitude and must not be taken for a missing one.
  for (const Case& c : cases) {
    ASSERT_TRUE(p->SetPos(GeoPt_S(8.0015, 46.0002, c.z)));
    EXPECT_EQ(p->fAltitude, c.want);
  }
  // The id is saved because Reopen releases p; the record is then looked up again to show that
  // 12.5 reached the file.
  uint32_t id = ObjId(p);
  Reopen();
  EXPECT_EQ(static_cast<kdzWayPoint_S*>(prj->FindObj(id, OBJ_WP))->fAltitude, 12.5);
}

TEST_F(EditTest, MovingAPointToItsOwnPlaceWritesNothing) {
  kdzLine_C* line = MakeTrack(u"T", 3);
  kdzWayPoint_C* p = Points(line)[1];
  int changes = Changes();
  ASSERT_TRUE(p->SetPos(p->GetPos()));
  EXPECT_EQ(Changes(), changes);
}

TEST(TrackColor, PaletteRowsRepeatEveryTen) {
  uint8_t r, g, b, a;
  // The channels are copied into int vectors so that a failure prints them as numbers and not as
  // characters.
  ASSERT_TRUE(GetTrackColor(12, &r, &g, &b, &a));
  EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({85, 85, 0, 255}));
  ASSERT_TRUE(GetTrackColor(9, &r, &g, &b, &a));
  EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({0, 85, 127, 255}));
}

// ---- VP chain --------------------------------------------------------------------

TEST_F(EditTest, DeletingTheMiddleVPRelinksTheChain) {
  kdzLine_C* line = MakeTrack(u"T", 5);
  auto pts = Points(line);
  for (int k : {1, 2, 3}) kdzLine_C::InsertVPAtPoint(line, pts[k], prj, u"vp", nullptr, nullptr);
  auto vps = VPs(line);
  ASSERT_EQ(vps.size(), 3u);
  // The neighbours' ids are read before the deletion; vps[1] must not be used once it has been
  // released.
  uint32_t first = ObjId(vps[0]), third = ObjId(vps[2]);
  ASSERT_TRUE(DeleteVP(vps[1]));
  EXPECT_EQ(vps[0]->fVPID, third);
  // Pending changes have to reach the file first, because the query below reads the database by
  // its path and not through the open objects.
  ASSERT_TRUE(lib()->GetDB()->Flush());
  EXPECT_EQ(storetest::SqlOne(path, "SELECT fVPID FROM VP WHERE fID=" + std::to_string(first)),
            std::to_string(third));
}

TEST_F(EditTest, FindVPBeforeGivesTheNearestEarlierVP) {
  kdzLine_C* line = MakeTrack(u"T", 1200);
  auto pts = Points(line);
  std::map<int, kdzVP_S*> last;
  // Point 8 gets two VPs and the map keeps the later one, so a want of 8 also checks that the
  // nearer of the two is found.
  for (int k : {2, 8, 8, 600})
    last[k] = kdzLine_C::InsertVPAtPoint(line, pts[k], prj, u"vp", nullptr, nullptr);
  struct Case {
    int point, want;  // -1: none
  } cases[] = {{0, -1}, {2, -1}, {3, 2}, {8, 2}, {10, 8}, {600, 8}, {1100, 600}};
  // A VP on the asked point itself does not count: point 8 gives the VP at 2. Points 600 and 1100
  // make the search cross run boundaries.
  for (const Case& c : cases) {
    kdzVP_S* got = FindVPBefore(pts[c.point]);
    EXPECT_EQ(got, c.want < 0 ? nullptr : last[c.want]) << "before point " << c.point;
  }
  EXPECT_EQ(CheckProject(), "");
}

TEST_F(EditTest, DeletedPointLeavesNoVPBehind) {
  kdzLine_C* line = MakeTrack(u"T", 5);
  auto pts = Points(line);
  kdzPOI_S* poi = Poi(lib(), u"pushed");
  // One place mark is shared by VPs on two points, so deleting point 2 must drop one reference and
  // leave the other.
  kdzLine_C::InsertVPAtPoint(line, pts[2], prj, u"vp", nullptr, poi);
  kdzLine_C::InsertVPAtPoint(line, pts[3], prj, u"vp", nullptr, poi);
  uint32_t id = ObjId(pts[2]);
  ASSERT_TRUE(pts[2]->Delete());
  EXPECT_EQ(VPs(line).size(), 1u);
  // The id comes back for the next point: no VP may take it for its own.
  kdzWayPoint_C* fresh =
      kdzLine_C::InsertWayPoint(prj, line, 0, 0, GeoPt_S(9, 47, 0), nullptr, nullptr);
  // The rest of the test means something only if the id really is reused, hence the hard
  // assertion.
  ASSERT_EQ(ObjId(fresh), id);
  ptrList_T<kdzVP_S> vps;
  EXPECT_EQ(fresh->GetVPs(vps), 0);
  ptrList_T<kdzVP_S> ofPoi;
  static_cast<kdzPOI_C*>(poi)->GetVPs(ofPoi);
  // The place mark's own list of VPs must shrink with the chain, from two entries to the one at
  // point 3.
  EXPECT_EQ(ofPoi.GetCount(), 1);
  EXPECT_EQ(CheckProject(), "");
}

TEST_F(EditTest, DeletingATrackKeepsOrDropsItsPlaceMarks) {
  for (bool dropPOIs : {false, true}) {
    kdzLine_C* line = MakeTrack(u"T", 4);
    kdzPOI_S* poi = Poi(lib(), u"pushed");
    // The id is read now because the place mark may be gone after the track is deleted with
    // dropPOIs set.
    uint32_t poiId = ObjId(poi);
    kdzLine_C::InsertVPAtPoint(line, Points(line)[1], prj, u"vp", nullptr, poi);
    ASSERT_TRUE(line->Delete(dropPOIs));
    EXPECT_EQ(prj->FindObj(poiId, OBJ_POI) == nullptr, dropPOIs);
    // In both passes the VPs and points must go with their track; the flag decides about the place
    // mark alone.
    EXPECT_EQ(kdzLib_C::FirstObj(lib(), OBJ_VP), nullptr);
    EXPECT_EQ(kdzLib_C::FirstObj(lib(), OBJ_WP), nullptr);
  }
  EXPECT_EQ(prj->root->childCount, 0) << "the track groups left the root";
}

// ---- released ids ----------------------------------------------------------------

TEST_F(EditTest, AReusedTrackIdInheritsNothing) {
  kdzLine_C* old = MakeTimedTrack(u"old", 3, 7, 7);
  kdzVStyle_S* style = NewObjStyle(prj, old);
  ASSERT_NE(style, nullptr);
  uint32_t id = ObjId(old);
  ASSERT_TRUE(old->Delete(false));
  kdzLine_C* fresh = prj->NewLine(nullptr, route, u"fresh");
  // Getting the old id back is the precondition here: times, style or points left behind under
  // that id would now show up on the new track.
  ASSERT_EQ(ObjId(fresh), id);
  EXPECT_FALSE(fresh->GetTimes(nullptr, nullptr)) << "the old track's times went with it";
  EXPECT_EQ(GetObjStyle(fresh), nullptr);
  EXPECT_EQ(fresh->GetFirstWayPoint(), nullptr);
}

TEST_F(EditTest, ReleasedRecordsTakeNoWritesAndResolveToNothing) {
  kdzLine_C* line = MakeTrack(u"T", 4);
  auto pts = Points(line);
  kdzWayPoint_C* gone = pts[3];
  kdzWayPoint_C* alsoGone = pts[2];
  auto* poi = static_cast<kdzPOI_C*>(Poi(lib(), u"p"));
  // The point behind is deleted first, so the later release of alsoGone links to the id of gone.
  ASSERT_TRUE(gone->Delete());
  ASSERT_TRUE(alsoGone->Delete());
  ASSERT_TRUE(poi->Delete());
  // alsoGone's fID now links the free chain to gone's id.
  ASSERT_TRUE(alsoGone->IsDeleted());
  // The deletions are flushed before the count is taken; otherwise their rows could be counted
  // later as writes by the refused calls.
  lib()->GetDB()->Flush();
  int changes = Changes();
  EXPECT_FALSE(alsoGone->SetPos(GeoPt_S(1, 2, 3)));
  EXPECT_FALSE(SetObjName(u"x", poi));
  EXPECT_FALSE(poi->SetPos(GeoPt_S(1, 2, 3)));
  EXPECT_FALSE(StoreObj(alsoGone));
  EXPECT_FALSE(alsoGone->Delete());
  EXPECT_EQ(Changes(), changes);
  EXPECT_EQ(FindRefObj(line, OBJ_WP, ObjId(gone)), nullptr);
  // After both deletions the track must end at pts[1], with no reference left to a released point.
  EXPECT_EQ(line->GetLastWayPoint(), pts[1]);
  EXPECT_EQ(CheckProject(), "");
}

TEST_F(EditTest, ReferencesResolveOnlyInTheirOwnLibrary) {
  kdzLine_C* line = MakeTrack(u"T", 2);
  auto other = std::make_unique<prjObjLib_S>(2);
  std::u16string otherPath = storetest::NewDbPath("other").u16string();
  ASSERT_TRUE(OpenPrjObjLib(other.get(), otherPath.c_str()));
  kdzTypeD_S* cat = NewCategory(u"Route", other->lib, u"i", 0);
  kdzLine_C* foreign = other->NewLine(nullptr, cat, u"F");
  // Fifty points push the other library's ids past the two points of this one, so the lookup below
  // asks for an id that this library does not hold.
  for (int i = 0; i < 50; ++i)
    kdzLine_C::InsertWayPoint(other.get(), foreign, 0, 0, Straight(i), nullptr, nullptr);
  uint32_t foreignPoint = foreign->fLstWPID;  // above this library's highest point id
  EXPECT_EQ(FindRefObj(line, OBJ_WP, foreignPoint), nullptr);
  EXPECT_EQ(FindRefObj(line, OBJ_WP, 0), nullptr);
  EXPECT_NE(FindRefObj(line, OBJ_WP, line->f1stWPID), nullptr);
  // Edits refuse records of another project.
  EXPECT_EQ(kdzLine_C::InsertWayPoint(prj, foreign, 0, 0, Straight(1), nullptr, nullptr), nullptr);
}

}  // namespace
