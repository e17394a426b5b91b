// The thinned tracks the map view draws, against a plain walk over every
// point of every run that meets the view: the points each run shows at the
// view's level are the same, and the lines the view gathers (which leave
// out the stretches wholly away from the view) draw the same picture; at a
// fitted view, zoomed in, where thinning stops, with tracks partly outside
// and across the date line, and again after the edits that change runs and
// levels.
#include <gtest/gtest.h>

#include <QtGui/QPainter>
#include <random>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "map/core/mapviewbase.h"
#include "map/mainmapview.h"
#include "map/mapfixture.h"
#include "map/mapobjhdl.h"
#include "map/trackwalk.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"

namespace {

using Lines = std::vector<std::vector<QPoint>>;

class ThinView final : public CMainAreaMapWnd {
 public:
  prjObjLib_S* prj = nullptr;
  prjObjLib_S* Project() const override { return prj; }
};

// The drawn lines of a track as a walk over every point finds them: each
// run meeting the view in turn, the points of the level kept, equal pixels
// in a row collapsed, a new line where a run does not continue the last.
Lines PlainLines(kdzLine_C* line, AreaMapWnd_V& view) {
  Lines lines;
  ptrList_T<lineSeg_S> runs;
  line->GetSegsInRegion(runs, view.PixelRectToRegion(view.ClientRect()));
  const int level = view.Level();
  const lineSeg_S* previous = nullptr;
  for (auto* n = runs.head; n; n = n->next) {
    const lineSeg_S* run = n->data;
    if (!previous || previous->lastPoint != run->firstPoint || lines.empty()) lines.emplace_back();
    ptrList_T<kdzWayPoint_C> points;
    GetLineSegWayPoints(run, points, -1);  // every point
    for (auto* p = points.head; p; p = p->next) {
      const int lv = p->data->GetLevel();
      if (level >= 0 && level <= kMaxZoomLevel && (lv < 0 || lv > level)) continue;
      const QPoint px = view.ObjPixel(p->data);
      if (lines.back().empty() || lines.back().back() != px) lines.back().push_back(px);
    }
    previous = run;
  }
  return lines;
}

size_t CountPoints(const Lines& lines) {
  size_t n = 0;
  for (const auto& l : lines) n += l.size();
  return n;
}

class TrackThinning : public ::testing::Test {
 protected:
  prjObjLib_S* prj = nullptr;
  kdzTypeD_S* route = nullptr;
  ThinView view;
  std::vector<kdzLine_C*> tracks;

  void SetUp() override {
    mapfixture::EnsureGuiApp();
    auto path = testenv::MakeTempDir("trackthinning") / "qmuser.poi";
    prj = new prjObjLib_S(1);
    ASSERT_TRUE(OpenPrjObjLib(prj, path.u16string().c_str()));
    route = NewCategory(u"Route", prj->lib, u"DefaultRouteIcon", 0);
    view.prj = prj;
    view.OnSize(QSize(640, 400));
    view.SetCurrentMap(prj->globalMap);
    view.CreateBlankMapImage();
  }
  void TearDown() override {
    view.ResetView();
    prjObjLib_S::Free(prj);
  }

  // A random walk of n points from (lon, lat), written last to first as a
  // download writes it, with its runs, levels and a style.
  kdzLine_C* Walk(int n, double lon, double lat, double step, unsigned seed, QRgb colour) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(0, step);
    std::vector<GeoPt_S> pts(static_cast<size_t>(n));
    for (GeoPt_S& p : pts) {
      lon += d(rng);
      lat += d(rng);
      if (lon > 180) lon -= 360;
      if (lon < -180) lon += 360;
      p = GeoPt_S(lon, lat, 100);
    }
    kdzLine_C* line = trackwalk::MakeTrack(prj, route, u"walk", pts, colour, 3);
    EXPECT_NE(line, nullptr);
    prj->CalcBounds();
    tracks.push_back(line);
    return line;
  }

  // The lines drawn with a pen of the width, and a vertex handle on every
  // point, as a selected track shows.
  static QImage Drawing(const Lines& lines, int width) {
    QImage img(640, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(QBrush(Qt::black), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const auto& l : lines)
      if (l.size() == 1)
        p.drawPoint(l.front());
      else if (l.size() > 1)
        p.drawPolyline(l.data(), int(l.size()));
    for (const auto& l : lines)
      for (const QPoint& at : l) DrawVertexHandle(at, p, false, false);
    return img;
  }

  struct Counts {
    size_t drawn = 0, plain = 0;
  };

  // Every track against the plain walk: the points of each run the view's
  // level shows, and the picture of the lines the view draws with pens of
  // several widths. The points drawn with a pen of 5 and the plain walk's.
  Counts ExpectSameDrawing(const std::string& what) {
    Counts counts;
    const int level = view.Level();
    for (size_t t = 0; t < tracks.size(); ++t) {
      ptrList_T<lineSeg_S> runs;
      tracks[t]->GetSegsInRegion(runs, GeoRegion_S());
      for (auto* r = runs.head; r; r = r->next) {
        ptrList_T<kdzWayPoint_C> shown, every;
        GetLineSegWayPoints(r->data, shown, level);
        GetLineSegWayPoints(r->data, every, -1);
        std::vector<kdzWayPoint_C*> got, want;
        for (auto* n = shown.head; n; n = n->next) got.push_back(n->data);
        for (auto* n = every.head; n; n = n->next) {
          const int lv = n->data->GetLevel();
          if (level < 0 || level > kMaxZoomLevel || (lv >= 0 && lv <= level))
            want.push_back(n->data);
        }
        EXPECT_EQ(got, want) << what << ", track " << t << ", level " << level;
      }
      kdzLineHdl_C h(tracks[t]);
      const Lines plain = PlainLines(tracks[t], view);
      counts.plain += CountPoints(plain);
      for (const int width : {1, 5, 12}) {
        const Lines lines = h.VisibleLines(view, width);
        if (width == 5) counts.drawn += CountPoints(lines);
        EXPECT_EQ(Drawing(lines, width), Drawing(plain, width))
            << what << ", track " << t << ", level " << level << ", pen " << width;
      }
    }
    return counts;
  }

  // The first point of a stretch of the track none of whose points shows
  // at the level (as the runs' thinning index has it), or null.
  static kdzWayPoint_C* HiddenPoint(kdzLine_C* line, int level) {
    for (lineSeg_S* r = line->GetGroup()->firstChild; r; r = r->next)
      for (int b = 0; r->blocksState == 1 && b < kRunBlocks; ++b)
        if (r->blockFirst[b] && r->blockLevel[b] > level) return r->blockFirst[b];
    return nullptr;
  }

  QImage Render() {
    QImage img(640, 400, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    view.Paint(p, QRect());
    return img;
  }
};

TEST_F(TrackThinning, ViewsGatherWhatAWalkOverEveryPointFinds) {
  Walk(30000, 8.5, 46.5, 0.0004, 1, qRgb(200, 0, 0));
  Walk(20000, 9.0, 46.8, 0.0004, 2, qRgb(0, 150, 0));
  Walk(9000, 8.8, 46.2, 0.0001, 3, qRgb(0, 0, 200));  // a slow walk: fine levels
  Walk(600, 8.7, 46.6, 0.0, 4, qRgb(9, 9, 9));        // standing still: one pixel
  Walk(2, 8.6, 46.6, 0.001, 5, qRgb(90, 9, 9));       // two points, no level pass
  Walk(513, 8.9, 46.4, 0.0004, 6, qRgb(9, 90, 9));    // a run and its last point
  ASSERT_TRUE(view.ShowBlankMap());
  const int fitted = view.Level();
  const Counts atFit = ExpectSameDrawing("fitted");
  EXPECT_GT(atFit.drawn, 0u);
  // The thinning leaves far fewer points than the tracks hold.
  EXPECT_LT(atFit.drawn, size_t(60000 / 10));

  struct Case {
    const char* what;
    double lon, lat;
    int level;
  };
  const Case cases[] = {
      {"zoomed in", 8.5, 46.5, fitted + 3},
      {"zoomed in further", 8.6, 46.6, 14},
      {"last thinned level", 8.8, 46.2, kMaxZoomLevel},
      {"no thinning", 8.8, 46.2, kMaxZoomLevel + 1},
      {"deeper still", 8.8, 46.2, kMaxZoomLevel + 3},
      {"track partly outside, west edge", 9.0 + 0.02, 46.8, 13},
      {"coarser than fitted", 8.8, 46.5, std::max(fitted - 3, 0)},
      {"nothing in view", -40, -20, 12},
  };
  for (const Case& c : cases) {
    view.ZoomTo(c.lon, c.lat, c.level);
    const Counts n = ExpectSameDrawing(c.what);
    // Zoomed in, the runs reaching into the view are mostly outside it:
    // their stretches away from it are not drawn.
    if (c.level > kMaxZoomLevel) {
      EXPECT_LT(n.drawn * 2, n.plain) << c.what;
    }
  }
}

TEST_F(TrackThinning, TrackAcrossTheDateLine) {
  Walk(8000, 179.8, -17.0, 0.0004, 7, qRgb(200, 0, 200));
  for (const double lon : {179.9, -179.9, 180.0})
    for (const int level : {8, 11, 15, kMaxZoomLevel + 1}) {
      view.ZoomTo(lon, -17.0, level);
      ExpectSameDrawing("date line at " + std::to_string(lon));
    }
}

TEST_F(TrackThinning, EditsOfPointsAndLevelsShowAtTheNextPaint) {
  kdzLine_C* line = Walk(5000, 8.5, 46.5, 0.0004, 10, qRgb(200, 0, 0));
  Walk(3000, 8.52, 46.52, 0.0004, 11, qRgb(0, 0, 200));
  ASSERT_TRUE(view.ShowBlankMap());
  const int fitted = view.Level();
  auto check = [&](const std::string& what) {
    for (const int level : {fitted, fitted + 2, fitted + 5, kMaxZoomLevel}) {
      view.ZoomTo(8.5, 46.5, level);
      ExpectSameDrawing(what);
      Render();  // a paint between edits, as the user sees them
    }
  };
  check("before edits");
  auto nth = [&](int k) {
    kdzWayPoint_C* p = line->GetFirstWayPoint();
    for (int i = 0; i < k && p; ++i) p = p->GetNext();
    return p;
  };
  // A point far off the track in the middle of a run: visible at once (its
  // level is 0 until the levels are computed again).
  kdzWayPoint_C* added =
      kdzLine_C::InsertWayPoint(prj, line, 0, 0, GeoPt_S(8.9, 46.9, 0), prj->globalMap, nth(1300));
  ASSERT_NE(added, nullptr);
  check("point inserted");
  line->CalcLevels();
  check("levels computed again");
  // A point of a stretch hidden at the fitted level, moved far away (shown
  // at every level now), then one deleted.
  kdzWayPoint_C* hidden = HiddenPoint(line, fitted);
  ASSERT_NE(hidden, nullptr);
  ASSERT_TRUE(hidden->SetPos(GeoPt_S(8.1, 46.1, 0)));
  check("point moved");
  ASSERT_TRUE(nth(3000)->Delete());
  check("point deleted");
  line->CalcLevels();
  check("levels computed after the delete");
  // A point given a level by hand, as undo does.
  kdzWayPoint_C* p = HiddenPoint(line, fitted);
  ASSERT_NE(p, nullptr);
  p->SetPos(GeoPt_S(8.3, 46.3, 0));
  p->dZoomLevel = 1;
  check("level restored by hand");
  // A whole new set of runs.
  ASSERT_TRUE(line->BuildSegs());
  check("runs built again");
  line->CalcLevels();
  check("runs and levels built again");
  std::string why;
  EXPECT_TRUE(CheckLineGeometry(line, &why)) << why;
}

}  // namespace
