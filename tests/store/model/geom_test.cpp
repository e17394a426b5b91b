// Track geometry: runs of at most 512 points with shared boundaries, cached
// boxes and lengths, zoom levels, region queries, and the run bookkeeping
// after long random edit sequences checked by CheckLineGeometry.
#include <cmath>
#include <cstdint>
#include <random>

#include "model_fixture.h"
#include "store/model/linegeom.h"

using namespace modeltest;

namespace {

using GeomTest = ModelTest;

// Runs hang as a linked list of children under the track's group, in track order.
std::vector<const lineSeg_S*> Runs(const kdzLine_C* line) {
  std::vector<const lineSeg_S*> v;
  for (const lineSeg_S* r = line->GetGroup()->firstChild; r; r = r->next) v.push_back(r);
  return v;
}

double ChainLength(const std::vector<kdzWayPoint_C*>& pts) {
  double sum = 0;
  // Writing i + 1 < size instead of i < size - 1 keeps an empty track from wrapping the unsigned
  // size. The sum is taken afresh from the positions and so checks the cached length.
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    sum += GeoPtDistanceKm(pts[i]->GetPos(), pts[i + 1]->GetPos());
  return sum;
}

TEST_F(GeomTest, RunsHoldAtMost512PointsAndShareTheirBoundary) {
  // 513 is the smallest count that needs a second run. The shared point is counted twice, so the
  // runs hold 512 + 2 = 514 entries for 513 points.
  kdzLine_C* line = MakeTrack(u"T", 513);
  auto pts = Points(line);
  auto runs = Runs(line);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]->pointCount, 512);
  EXPECT_EQ(runs[0]->firstPoint, pts[0]);
  EXPECT_EQ(runs[0]->lastPoint, pts[511]);
  EXPECT_EQ(runs[1]->pointCount, 2);
  EXPECT_EQ(runs[1]->firstPoint, pts[511]);
  EXPECT_EQ(pts[511]->GetRun(), runs[1]) << "a boundary point belongs to the later run";
  EXPECT_NEAR(line->GetLength(), ChainLength(pts), 1e-9);
  std::string why;
  EXPECT_TRUE(CheckLineGeometry(line, &why)) << why;

  // The same runs come back from the file.
  Reopen();
  // The track is fetched again because Reopen has released the old records.
  kdzLine_C* again = Lines().at(0);
  EXPECT_EQ(Runs(again).size(), 2u);
  EXPECT_TRUE(CheckLineGeometry(again, &why)) << why;
}

TEST_F(GeomTest, StepsWithoutPositionCountNothing) {
  // Point 2 has no position, so the steps 1-2 and 2-3 both drop out and the gap from 1 to 3 is not
  // bridged. Only the step 0-1 is left.
  kdzLine_C* line = MakeTrack(
      u"T", 4, [](int i) { return i == 2 ? GeoPt_S(0, 0, 0) : GeoPt_S(8.0 + i * 0.01, 46.0, 0); });
  auto pts = Points(line);
  double expect = GeoPtDistanceKm(pts[0]->GetPos(), pts[1]->GetPos());
  EXPECT_NEAR(line->GetLength(), expect, 1e-12);
}

TEST(PointSegDistance, ClampsToTheChordEnds) {
  struct Case {
    GeoPt_S a, p, b;
    double want;
  } cases[] = {
      {{0, 0}, {1, 1}, {2, 0}, 1.0},    // over the middle
      {{0, 0}, {-3, 4}, {2, 0}, 5.0},   // before A
      {{0, 0}, {5, 4}, {2, 0}, 5.0},    // beyond B
      {{1, 1}, {4, 5}, {1, 1}, 5.0},    // A and B coincide
      {{0, 0}, {0.5, 2}, {0, 4}, 0.5},  // beside a meridian
  };
  for (const Case& c : cases) {
    // The caller passes the squared chord length. It is 0 when A and B coincide, where a
    // projection would divide by zero; the distance to that one point, 5 by the 3-4-5 triangle, is
    // expected instead.
    double l2 = (c.b.x - c.a.x) * (c.b.x - c.a.x) + (c.b.y - c.a.y) * (c.b.y - c.a.y);
    EXPECT_NEAR(PointSegDistance(l2, c.a, c.p, c.b), c.want, 1e-12);
  }
}

TEST(LevelThresholds, HalveFromLevelZero) {
  // Each level halves the one before: 5.24288 / 2^15 = 0.00016, and two more halvings give 0.00004
  // at level 17, the finest.
  const double* t = GetLevelThresholds();
  EXPECT_DOUBLE_EQ(t[0], 5.24288);
  EXPECT_DOUBLE_EQ(t[15], 0.00016);
  EXPECT_DOUBLE_EQ(t[16], 0.00008);
  EXPECT_DOUBLE_EQ(t[17], 0.00004);
}

TEST_F(GeomTest, StraightTrackShowsOnlyItsEndsAndRunStarts) {
  kdzLine_C* line = MakeTrack(u"T", 1100);
  line->CalcLevels();
  auto pts = Points(line);
  for (size_t i = 0; i < pts.size(); ++i) {
    // The runs cover points 0-511, 511-1022 and 1022-1099. Points inside a run do not deviate from
    // its chord and get -1, while the run ends get level 0.
    bool shown = i == 0 || i == pts.size() - 1 || i == 511 || i == 1022;
    EXPECT_EQ(pts[i]->GetLevel(), shown ? 0 : -1) << "point " << i;
  }
  ptrList_T<kdzWayPoint_C> at5;
  EXPECT_EQ(line->GetWayPoints(at5, 5), 4);
  // Zoom values outside 0 to 17 switch the level filter off, so the hidden points are returned
  // too.
  for (int zoom : {-5, -1, 20}) {
    ptrList_T<kdzWayPoint_C> all;
    EXPECT_EQ(line->GetWayPoints(all, zoom), 1100) << "level " << zoom << " means every point";
  }
}

TEST_F(GeomTest, LevelFollowsTheDeviation) {
  // A bump of 0.0001 degrees: at least t[16] = 0.00008, below t[15] = 0.00016.
  kdzLine_C* line = MakeTrack(
      u"T", 11, [](int i) { return GeoPt_S(8.0 + i * 0.001, 46.0 + (i == 5 ? 0.0001 : 0.0), 0); });
  line->CalcLevels();
  auto pts = Points(line);
  // A point gets the coarsest level whose threshold its deviation reaches, and 0.0001 reaches
  // t[16] but not t[15].
  EXPECT_EQ(pts[5]->GetLevel(), 16);
  EXPECT_EQ(pts[0]->GetLevel(), 0);
  EXPECT_EQ(pts[10]->GetLevel(), 0);
  // Point 1 is 0.00002 off the chord to the bump: below t[17], hidden.
  EXPECT_EQ(pts[1]->GetLevel(), -1);
}

TEST_F(GeomTest, EqualDeviationsSplitAtTheEarlierPoint) {
  // P1 and P3 deviate equally from A-B; splitting at P1 first leaves P2 with
  // 0.000632 (level 14) and P3 with 0.001 (level 13); at P3 first the two
  // interior levels would swap.
  const double u = 0.001;
  // After the split at P1, P2 and P3 tie again at 0.000632 from the chord P1-B. P2 comes first and
  // gets level 14; P3 is then measured against P2-B, deviates by 0.001 and gets the coarser level
  // 13.
  GeoPt_S pos[] = {{8, 46}, {8 + u, 46 + u}, {8 + 2 * u, 46}, {8 + 3 * u, 46 + u}, {8 + 4 * u, 46}};
  kdzLine_C* line = MakeTrack(u"T", 5, [&](int i) { return pos[i]; });
  line->CalcLevels();
  auto pts = Points(line);
  EXPECT_EQ(pts[1]->GetLevel(), 13);
  EXPECT_EQ(pts[2]->GetLevel(), 14);
  EXPECT_EQ(pts[3]->GetLevel(), 13);
}

TEST_F(GeomTest, ShortTracksKeepTheirLevels) {
  kdzLine_C* line = MakeTrack(u"T", 2);
  auto pts = Points(line);
  // These levels are set by hand to values CalcLevels would not give to track ends, so finding
  // them unchanged shows that it leaves a track of two points alone.
  pts[0]->dZoomLevel = 7;
  pts[1]->dZoomLevel = -1;
  line->CalcLevels();
  EXPECT_EQ(pts[0]->GetLevel(), 7);
  EXPECT_EQ(pts[1]->GetLevel(), -1);
  ptrList_T<kdzWayPoint_C> list;
  // By level neither point belongs at zoom 3, since 7 is too fine and -1 is hidden.
  EXPECT_EQ(line->GetWayPoints(list, 3), 2) << "both ends are always listed";
}

TEST_F(GeomTest, RemovingTheSharedBoundaryEndsTheEarlierRunAtItsSuccessor) {
  kdzLine_C* line = MakeTrack(u"T", 600);
  auto pts = Points(line);
  // Point 511 ends the first run and starts the second. Both runs must move on to point 512, or a
  // gap would open between them and the step from 510 to 512 would be lost from the length.
  ASSERT_TRUE(pts[511]->Delete());
  auto runs = Runs(line);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]->lastPoint, pts[512]);
  EXPECT_EQ(runs[1]->firstPoint, pts[512]);
  std::string why;
  EXPECT_TRUE(CheckLineGeometry(line, &why)) << why;
  EXPECT_NEAR(line->GetLength(), ChainLength(Points(line)), 1e-9);
}

TEST_F(GeomTest, RegionQueriesPruneByBox) {
  // Points 0-511 go east along a parallel, 512-599 north along a meridian:
  // neither run has area, and both still lie somewhere.
  kdzLine_C* line = MakeTrack(u"T", 600, [](int i) {
    return i < 512 ? GeoPt_S(8.0 + i * 0.001, 46.0, 0)
                   : GeoPt_S(8.511, 46.0 + (i - 511) * 0.001, 0);
  });
  ptrList_T<lineSeg_S> all;
  // A region without a box sets no limit, so both runs are returned.
  EXPECT_EQ(line->GetSegsInRegion(all, GeoRegion_S()), 2);
  struct Case {
    double x0, y0, x1, y1;
    int runs;
  } cases[] = {
      {8.1, 45.9, 8.2, 46.1, 1},    // crosses the parallel run
      {8.5, 46.05, 8.6, 46.06, 1},  // crosses the meridian run
      {8.4, 45.0, 8.6, 46.5, 2},
      {9.0, 45.0, 9.5, 46.5, 0},
  };
  // The runs' boxes have no height or no width, so an overlap test that asks for area would miss
  // them. The first run lies at latitude 46.0, the second at longitude 8.511 up to 46.088.
  for (const Case& c : cases) {
    GeoRegion_S r;
    r.SetBox(c.x0, c.y0, c.x1, c.y1);
    ptrList_T<lineSeg_S> hits;
    EXPECT_EQ(line->GetSegsInRegion(hits, r), c.runs) << c.x0 << "," << c.y0;
  }

  kdzLine_C* wiggle = MakeTrack(
      u"W", 50, [](int i) { return GeoPt_S(10.0 + i * 0.001, 47.0 + (i % 2) * 0.001, 0); });
  // The array is indexed by object type minus one, and the one flag set here selects tracks.
  const uint8_t flags[OBJ_TYPE_COUNT] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  GeoRegion_S near;
  // The second track lies two degrees east of the first, so each of the small boxes can hit just
  // one of them.
  near.SetBox(10.01, 46.9, 10.02, 47.1);
  ptrList_T<> hits;
  EXPECT_EQ(prj->GetObjsInRegion(hits, near, flags, -1), 1);
  EXPECT_EQ(hits.GetHeadData(), static_cast<void*>(wiggle));
  GeoRegion_S onStraight;
  onStraight.SetBox(8.1, 45.9, 8.2, 46.1);
  ptrList_T<> straight;
  EXPECT_EQ(prj->GetObjsInRegion(straight, onStraight, flags, -1), 1);
  EXPECT_EQ(straight.GetHeadData(), static_cast<void*>(line)) << "a straight track is found too";
  ptrList_T<> every;
  EXPECT_EQ(prj->GetObjsInRegion(every, GeoRegion_S(), flags, -1), 2);
}

// Stepping point by point: at a level only the points shown there, at -1 or
// outside 0 to 17 every point, also across the boundary of two runs.
TEST_F(GeomTest, NextAndPreviousPointsAtALevel) {
  kdzLine_C* line = MakeTrack(u"T", 600);
  auto pts = Points(line);
  ASSERT_EQ(Runs(line).size(), 2u);
  // Levels are assigned by hand so that the expected neighbours depend on the stepping alone and
  // not on CalcLevels.
  for (auto* p : pts) p->dZoomLevel = -1;
  for (auto [k, level] : {std::pair{0, 0}, {3, 5}, {200, 12}, {511, 0}, {599, 0}})
    pts[size_t(k)]->dZoomLevel = level;
  struct Case {
    int from, zoom, next, prev;  // -1: none
  } cases[] = {
      {0, 5, 3, -1},       {3, 5, 511, 0},      {3, 4, 511, 0},    {4, 5, 511, 3},
      {4, 4, 511, 0},      {0, 4, 511, -1},     {4, 12, 200, 3},   {200, 12, 511, 3},
      {4, -1, 5, 3},       {4, 20, 5, 3},       {4, -5, 5, 3},     {511, -1, 512, 510},
      {512, -1, 513, 511}, {511, 17, 599, 200}, {599, 0, -1, 511}, {599, -1, -1, 598},
      {0, -1, 1, -1},
  };
  // Turns the table's -1 into the null pointer that stepping past an end returns.
  auto at = [&](int k) { return k < 0 ? nullptr : pts[size_t(k)]; };
  // A point is shown at a zoom when its level is between 0 and that zoom, so zoom 5 shows points
  // 0, 3, 511 and 599. The starting point need not be shown itself, as the cases from 4
  // demonstrate. Point 511 is shared by two runs but must be met once.
  for (const Case& c : cases) {
    EXPECT_EQ(pts[size_t(c.from)]->GetNext(c.zoom), at(c.next)) << c.from << " at " << c.zoom;
    EXPECT_EQ(pts[size_t(c.from)]->GetPrev(c.zoom), at(c.prev)) << c.from << " at " << c.zoom;
  }
}

TEST_F(GeomTest, PointQueryHonoursTheZoomLevel) {
  kdzLine_C* line = MakeTrack(
      u"T", 11, [](int i) { return GeoPt_S(8.0 + i * 0.001, 46.0 + (i == 3 ? 0.2 : 0.0), 0); });
  line->CalcLevels();
  auto pts = Points(line);
  // The bump of 0.2 degrees lies between t[5] = 0.16384 and t[4] = 0.32768, hence level 5.
  ASSERT_EQ(pts[3]->GetLevel(), 5);
  uint8_t flags[OBJ_TYPE_COUNT] = {};
  flags[OBJ_WP - 1] = 1;
  ptrList_T<> at5;
  EXPECT_EQ(prj->GetObjsInRegion(at5, GeoRegion_S(), flags, 5), 3);  // both ends and point 3
  ptrList_T<> all;
  EXPECT_EQ(prj->GetObjsInRegion(all, GeoRegion_S(), flags, -1), 11);
}

// ---- random edit sequences ---------------------------------------------------

struct Rng {
  uint64_t s;
  uint32_t operator()(uint32_t n) {
    // A linear congruential generator whose product wraps modulo 2^64, which is well defined for
    // unsigned types.
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat after short periods, so the upper 31 are used. A
    // bound of 0 gives 0 instead of dividing by zero.
    return n ? uint32_t(s >> 33) % n : 0;
  }
};

// Holds the random source and the single-edit step that the random tests share. The fixed seed
// makes a run repeat the same edits, so the edit number in a failure message can be reached again.
class RandomEdits : public ModelTest {
 protected:
  Rng rng{20240611};

  GeoPt_S RandomPos() {
    // One draw in eight gives a point without position and one in eight the same fixed spot, to
    // provoke gaps in the length and steps of zero length. The rest spread over one degree each
    // way, with altitudes from -400 to 2599.
    switch (rng(8)) {
      case 0:
        return GeoPt_S(0, 0, 0);  // no position
      case 1:
        return GeoPt_S(8.5, 46.5, -12);  // a repeated spot below sea level
      default:
        return GeoPt_S(8.0 + rng(10000) * 1e-4, 46.0 + rng(10000) * 1e-4, double(rng(3000)) - 400);
    }
  }
  kdzLine_C* RandomLine() {
    auto lines = Lines();
    return lines.empty() ? nullptr : lines[rng(uint32_t(lines.size()))];
  }
  kdzWayPoint_C* RandomPoint(kdzLine_C* line) {
    auto pts = Points(line);
    // An empty track gives null, which the edits below have to expect.
    return pts.empty() ? nullptr : pts[rng(uint32_t(pts.size()))];
  }

  // One edit; returns its name.
  const char* Step() {
    kdzLine_C* line = RandomLine();
    if (!line) return "none";
    // The draw picks an edit by its share in percent: 30 insert, 10 insert first, 20 delete point,
    // 18 move, 5 split, 5 merge, 8 add VP, 2 delete VP and 2 delete track.
    uint32_t op = rng(100);
    kdzWayPoint_C* p = RandomPoint(line);
    int x = int(rng(50)), y = int(rng(50));
    if (op < 30) {
      // One insert in four passes no predecessor and so appends at the end; the others go in
      // behind p.
      kdzLine_C::InsertWayPoint(prj, line, x, y, RandomPos(), prj->globalMap,
                                rng(4) == 0 ? nullptr : p);
      return "insert";
    }
    if (op < 40) {
      kdzLine_C::InsertFirstWayPoint(prj, prj->globalMap, line, x, y, RandomPos());
      return "insert first";
    }
    if (op < 60) {
      if (p) p->Delete();
      return "delete point";
    }
    if (op < 78) {
      if (p) p->SetPos(RandomPos());
      return "move";
    }
    if (op < 83) {
      kdzLine_C* out = nullptr;
      // If p happens to be the last point, the split is refused, which must leave the track sound
      // as well.
      if (p) kdzLine_C::Split(p, &out);
      return "split";
    }
    if (op < 88) {
      ptrList_T<kdzLine_C> list;
      list.AddTail(line);
      // RandomLine may return the same track again, so Merge also gets lists with duplicates and
      // has to come out sound.
      list.AddTail(RandomLine());
      if (rng(2)) list.AddTail(RandomLine());
      // Times are drawn from 0 to 2 for about a third of the entries, which makes ties and mixes
      // of timed and untimed tracks frequent.
      for (auto* n = list.head; n; n = n->next)
        if (rng(3) == 0) n->data->SetTimes(rng(3), rng(3));
      kdzLine_C::Merge(list);
      return "merge";
    }
    if (op < 96) {
      if (p) {
        kdzPOI_S* poi = NewPOI(u"pushed", lib(), 0, 0, p->GetPos(), nullptr, nullptr, 0);
        kdzLine_C::InsertVPAtPoint(line, p, prj, u"vp", nullptr, poi);
      }
      return "add VP";
    }
    if (op < 98) {
      auto vps = VPs(line);
      if (!vps.empty()) DeleteVP(vps[rng(uint32_t(vps.size()))]);
      return "delete VP";
    }
    // Tracks are deleted only while more than six exist, so the later edits do not run out of
    // material. The name is returned either way.
    if (Lines().size() > 6) line->Delete(rng(2) == 0);
    return "delete track";
  }
};

TEST_F(RandomEdits, RunsAndChainsStaySoundThroughThousandsOfEdits) {
  MakeTrack(u"A", 1100, [](int i) { return GeoPt_S(8.0 + i * 1e-4, 46.0 + (i % 7) * 1e-4, 0); });
  MakeTrack(u"B", 600, [](int i) { return GeoPt_S(8.2, 46.0 + i * 1e-4, 0); });
  MakeTrack(u"C", 30);
  // The starting state must be sound, or the first edit would be blamed for a fault it did not
  // cause.
  ASSERT_EQ(CheckProject(), "");
  std::map<std::string, int> ops;
  for (int i = 0; i < 3000; ++i) {
    const char* op = Step();
    ++ops[op];
    // Long tracks keep the runs full and their boundaries busy.
    if (kdzLib_C::FirstObj(lib(), OBJ_WP) && i % 200 == 0) {
      // Every 200 edits the points are counted, and a track of 1100 is added when fewer than 2000
      // are left.
      size_t total = 0;
      for (kdzLine_C* l : Lines()) total += Points(l).size();
      if (total < 2000)
        MakeTrack(u"more", 1100, [](int k) { return GeoPt_S(8.3 + k * 1e-4, 46.1, 0); });
    }
    // Checking after each edit ties a broken invariant to the edit that caused it.
    std::string why = CheckProject();
    ASSERT_EQ(why, "") << "after edit " << i << " (" << op << ")";
    if (i % 97 == 0) {
      // Boxes and lengths are recomputed now and then, so the check covers both values kept up by
      // edits and values computed afresh.
      for (kdzLine_C* l : Lines()) {
        l->CalcBounds();
        l->GetLength();
      }
      ASSERT_EQ(CheckProject(), "") << "after recomputing, edit " << i;
    }
  }
  // The rarest edits have a share of 2 percent, about 60 of the 3000 steps, so 20 is a loose lower
  // limit. Attempts are counted, including those that found nothing to change.
  for (const char* op : {"insert", "insert first", "delete point", "move", "split", "merge",
                         "add VP", "delete VP", "delete track"})
    EXPECT_GT(ops[op], 20) << op << " was hardly exercised";
  // The file holds the same chains: rebuilt geometry checks out too.
  size_t lines = Lines().size();
  Reopen();
  EXPECT_EQ(Lines().size(), lines);
  EXPECT_EQ(CheckProject(), "");
}

TEST_F(RandomEdits, FullRunsSplitWhereverPointsGoIn) {
  // Inserts crowd one spot of a track whose runs are all full.
  kdzLine_C* line = MakeTrack(u"T", 1024 + 1);
  auto pts = Points(line);
  // No point is deleted in this test, so at and pts[0] stay valid as anchors throughout.
  kdzWayPoint_C* at = pts[700];
  for (int i = 0; i < 1500; ++i) {
    // The inserts take turns between behind point 700, behind the original first point, and the
    // end of the track.
    kdzWayPoint_C* after = i % 3 == 0 ? at : (i % 3 == 1 ? pts[0] : nullptr);
    ASSERT_NE(kdzLine_C::InsertWayPoint(prj, line, i, i, RandomPos(), prj->globalMap, after),
              nullptr);
    // Every fifth round also inserts in front, so the first run has to give way at its start too.
    if (i % 5 == 0) kdzLine_C::InsertFirstWayPoint(prj, prj->globalMap, line, 1, 1, RandomPos());
    std::string why;
    ASSERT_TRUE(CheckLineGeometry(line, &why)) << "after insert " << i << ": " << why;
  }
  // The track has grown from 1025 to 2825 points by now, and no run may have exceeded its limit on
  // the way.
  for (const lineSeg_S* r : Runs(line)) EXPECT_LE(r->pointCount, kRunMaxPoints);
}

}  // namespace
