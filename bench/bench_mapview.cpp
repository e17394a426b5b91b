// Full repaint of the map editor's view: a project of 1,000,000 track points
// (20 tracks of 50,000, random walks over two degrees) on its fitted global
// map, 1280 x 800 offscreen, against a bare QPainter::drawPolyline of the
// same visible points with the same pens (colour, width, pattern, round caps
// and joins, no antialiasing on either side) in the same run (the
// yardstick). Fitted, the view thins the tracks: the summary says how many
// points it draws. Each timed repaint is the first after a change of view
// (the view moved 8 pixels east or west at the fitted level), as a user's
// pan gives it; the two sides take turns. Target: the repaint at most 3x the
// bare polylines. Gather (the finding of the points) and FillAndCopy (the
// view's off-screen picture filled and copied out) are the parts of the
// repaint beside the drawing. The hit test under the mouse (FindObjAt) at
// 1000 positions over the view: each call at most 5% of the bare polylines.
// Second case, Pan: one track of 1,000,000 points at the zoom level where
// thinning stops, the view panned along the track to 50 places, one repaint
// each: the time a repaint and the points drawn, against the bare polylines
// of the same points with the same pen (PanBare). OMBRIX_BENCH_POINTS
// changes the number of points and OMBRIX_BENCH_RUNS the passes (default
// 5). The summary gives the median of the runs with their spread.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "map/mainmapview.h"
#include "map/mapobjhdl.h"
#include "map/trackwalk.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTracks = 20;
constexpr int kW = 1280, kH = 800;

int Runs() {
  const char* s = std::getenv("OMBRIX_BENCH_RUNS");
  const int n = s ? std::atoi(s) : 0;
  return n > 0 ? n : 5;
}

int Points() {
  const char* s = std::getenv("OMBRIX_BENCH_POINTS");
  const int n = s ? std::atoi(s) : 0;
  return n > 0 ? n : 1000000;
}

std::map<std::string, std::vector<double>> g_runs;  // seconds a run
size_t g_drawnFitted = 0;                           // points the fitted view draws
std::vector<size_t> g_drawnPan;                     // points each pan position draws

int TrackWidth(kdzLine_C* line) {
  return GetObjStyle(line)->fVSWidth;
}

// The pen the view draws a track with: its style's colour and width, round.
QPen TrackPen(kdzLine_C* line) {
  const kdzVStyle_S* style = GetObjStyle(line);
  return QPen(QBrush(ColorFromRef(style->fVSFColor)), std::max(int(style->fVSWidth), 1),
              PenStyleFromGdi(style->fVSPattern), Qt::RoundCap, Qt::RoundJoin);
}

// The polylines as the view draws them (a line of one point as a point).
void DrawBare(QPainter& p, const std::vector<std::vector<QPoint>>& lines) {
  for (const auto& l : lines) {
    if (l.size() == 1)
      p.drawPoint(l.front());
    else if (l.size() > 1)
      p.drawPolyline(l.data(), int(l.size()));
  }
}

class BenchView final : public CMainAreaMapWnd {
 public:
  prjObjLib_S* prj = nullptr;
  prjObjLib_S* Project() const override { return prj; }
};

struct Fixture {
  fs::path root;
  prjObjLib_S* prj = nullptr;
  BenchView view;
  std::vector<kdzLine_C*> lines;

  Fixture() {
    root = fs::temp_directory_path() / ("ombrix-bench-mapview-" + std::to_string(::getpid()));
    fs::create_directories(root);
    prj = new prjObjLib_S(1);
    const std::u16string path = (root / "qmuser.poi").u16string();
    if (!OpenPrjObjLib(prj, path.c_str())) std::abort();
    kdzTypeD_S* route = NewCategory(u"Route", prj->lib, u"DefaultRouteIcon", 0);
    std::mt19937 rng(7);
    std::normal_distribution<double> step(0, 0.0004);
    const int per = Points() / kTracks;
    for (int t = 0; t < kTracks; ++t) {
      std::vector<GeoPt_S> pts(static_cast<size_t>(per));
      double lon = 8.0 + 2.0 * (t % 5) / 5 + 0.2, lat = 46.0 + 2.0 * (t / 5) / 4 + 0.2;
      for (GeoPt_S& p : pts) {
        lon = std::clamp(lon + step(rng), 8.0, 10.0);
        lat = std::clamp(lat + step(rng), 46.0, 48.0);
        p = GeoPt_S(lon, lat, 400);
      }
      uint8_t r, g, b, a;
      GetTrackColor(t, &r, &g, &b, &a);
      kdzLine_C* line = trackwalk::MakeTrack(prj, route, u"walk", pts, qRgb(r, g, b), 5);
      if (!line) std::abort();
      lines.push_back(line);
    }
    prj->CalcBounds();
    view.prj = prj;
    view.OnSize(QSize(kW, kH));
    view.SetCurrentMap(prj->globalMap);
    view.CreateBlankMapImage();
    if (!view.ShowBlankMap()) std::abort();
  }
  ~Fixture() {
    view.ResetView();
    prjObjLib_S::Free(prj);
    fs::remove_all(root);
  }
};

Fixture& Get() {
  static Fixture f;
  return f;
}

void Keep(const char* name, double seconds) {
  g_runs[name].push_back(seconds);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One track of all the points, for the pan case.
struct PanFixture {
  fs::path root;
  prjObjLib_S* prj = nullptr;
  BenchView view;
  kdzLine_C* line = nullptr;
  std::vector<GeoPt_S> pts;

  PanFixture() {
    root = fs::temp_directory_path() / ("ombrix-bench-mappan-" + std::to_string(::getpid()));
    fs::create_directories(root);
    prj = new prjObjLib_S(1);
    const std::u16string path = (root / "qmuser.poi").u16string();
    if (!OpenPrjObjLib(prj, path.c_str())) std::abort();
    kdzTypeD_S* route = NewCategory(u"Route", prj->lib, u"DefaultRouteIcon", 0);
    std::mt19937 rng(9);
    std::normal_distribution<double> step(0, 0.0004);
    pts.resize(size_t(Points()));
    double lon = 8.2, lat = 46.2;
    for (GeoPt_S& p : pts) {
      lon = std::clamp(lon + step(rng), 8.0, 10.0);
      lat = std::clamp(lat + step(rng), 46.0, 48.0);
      p = GeoPt_S(lon, lat, 400);
    }
    line = trackwalk::MakeTrack(prj, route, u"long walk", pts, qRgb(200, 40, 40), 5);
    if (!line) std::abort();
    prj->CalcBounds();
    view.prj = prj;
    view.OnSize(QSize(kW, kH));
    view.SetCurrentMap(prj->globalMap);
    view.CreateBlankMapImage();
    if (!view.ShowBlankMap()) std::abort();
  }
  ~PanFixture() {
    view.ResetView();
    prjObjLib_S::Free(prj);
    fs::remove_all(root);
  }
};

PanFixture& GetPan() {
  static PanFixture f;
  return f;
}

constexpr size_t kPanStops = 50;

// The view centred on the k-th of 50 places along the track, at the first
// level that draws every point.
void PanTo(PanFixture& f, size_t k) {
  const GeoPt_S& c = f.pts[k * (f.pts.size() - 1) / (kPanStops - 1)];
  f.view.ZoomTo(c.x, c.y, kMaxZoomLevel + 1);
}

void Pan(benchmark::State& state) {
  PanFixture& f = GetPan();
  QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
  g_drawnPan.assign(kPanStops, 0);
  for (auto _ : state) {
    for (size_t k = 0; k < kPanStops; ++k) {
      PanTo(f, k);
      const auto t0 = std::chrono::steady_clock::now();
      QPainter p(&target);
      f.view.Paint(p, QRect());
      p.end();
      Keep("Pan", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      if (g_drawnPan[k] == 0) {
        kdzLineHdl_C h(f.line);
        for (const auto& l : h.VisibleLines(f.view, TrackWidth(f.line))) g_drawnPan[k] += l.size();
      }
    }
  }
  state.counters["level"] = kMaxZoomLevel + 1;
}

// The same 50 places: the points the view draws there, found outside the
// timing, drawn bare on the view's background with the track's pen.
void PanBare(benchmark::State& state) {
  PanFixture& f = GetPan();
  std::vector<std::vector<std::vector<QPoint>>> at(kPanStops);
  for (size_t k = 0; k < kPanStops; ++k) {
    PanTo(f, k);
    kdzLineHdl_C h(f.line);
    at[k] = h.VisibleLines(f.view, TrackWidth(f.line));
  }
  const QPen pen = TrackPen(f.line);
  QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    for (size_t k = 0; k < kPanStops; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      target.fill(qRgb(242, 239, 233));
      QPainter p(&target);
      p.setPen(pen);
      DrawBare(p, at[k]);
      p.end();
      Keep("PanBare", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }
}

// The fitted view's centre and level, kept by the first case that asks.
struct Fitted {
  double lon, lat;
  int level;
};

const Fitted& FittedView() {
  static const Fitted fitted = [] {
    Fixture& f = Get();
    return Fitted{f.view.Zoom().centreLongitude, f.view.Zoom().centreLatitude, f.view.Level()};
  }();
  return fitted;
}

void Repaint(benchmark::State& state) {
  Fixture& f = Get();
  const Fitted fitted = FittedView();
  QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
  static int side = 1;
  for (auto _ : state) {
    // A change of view before each repaint: 8 pixels east or west.
    f.view.ZoomTo(fitted.lon, fitted.lat, fitted.level);
    const GeoPt_S moved = f.view.PixelToGeo(QPoint(kW / 2 + 8 * side, kH / 2));
    f.view.ZoomTo(moved.x, fitted.lat, fitted.level);
    side = -side;
    const auto t0 = std::chrono::steady_clock::now();
    QPainter p(&target);
    f.view.Paint(p, QRect());
    p.end();
    Keep("Repaint", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

void BarePolyline(benchmark::State& state) {
  Fixture& f = Get();
  const Fitted fitted = FittedView();
  f.view.ZoomTo(fitted.lon, fitted.lat, fitted.level);
  // The same visible points, in view pixels, found once outside the timing,
  // with each track's pen.
  std::vector<std::vector<std::vector<QPoint>>> lines;
  std::vector<QPen> pens;
  size_t points = 0;
  for (size_t t = 0; t < f.lines.size(); ++t) {
    kdzLineHdl_C h(f.lines[t]);
    lines.push_back(h.VisibleLines(f.view, TrackWidth(f.lines[t])));
    pens.push_back(TrackPen(f.lines[t]));
    for (const auto& l : lines.back()) points += l.size();
  }
  state.counters["points"] = double(points);
  g_drawnFitted = points;
  QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    target.fill(qRgb(242, 239, 233));
    QPainter p(&target);
    for (size_t i = 0; i < lines.size(); ++i) {
      p.setPen(pens[i]);
      DrawBare(p, lines[i]);
    }
    p.end();
    Keep("BarePolyline",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

// The part of a repaint that is neither the finding nor the drawing of the
// lines: the view's off-screen picture filled with the ground and copied to
// the target (the view draws into a picture of its own, then shows it).
void FillAndCopy(benchmark::State& state) {
  QImage off(kW, kH, QImage::Format_ARGB32_Premultiplied);
  QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    off.fill(qRgb(242, 239, 233));
    QPainter p(&target);
    p.drawImage(QPoint(0, 0), off);
    p.end();
    Keep("FillAndCopy",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

// Only the finding of the visible points (a part of the repaint).
void Gather(benchmark::State& state) {
  Fixture& f = Get();
  const Fitted fitted = FittedView();
  f.view.ZoomTo(fitted.lon, fitted.lat, fitted.level);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    size_t n = 0;
    for (kdzLine_C* line : f.lines) {
      kdzLineHdl_C h(line);
      for (const auto& l : h.VisibleLines(f.view, TrackWidth(line))) n += l.size();
    }
    benchmark::DoNotOptimize(n);
    Keep("Gather", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

// The hit test at 1000 positions spread over the view. Every single call
// must meet the target, so each position keeps its best time over the
// passes (a scheduler hiccup is not the hit test's) and the slowest
// position counts.
void FindObjAt(benchmark::State& state) {
  Fixture& f = Get();
  const Fitted fitted = FittedView();
  f.view.ZoomTo(fitted.lon, fitted.lat, fitted.level);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> x(0, kW - 1), y(0, kH - 1);
  std::vector<QPoint> at(1000);
  for (QPoint& p : at) p = QPoint(x(rng), y(rng));
  std::vector<double> best(at.size(), 1e9);
  for (auto _ : state) {
    size_t found = 0;
    for (size_t i = 0; i < at.size(); ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      found += f.view.FindObjAt(at[i]) != nullptr;
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      best[i] = std::min(best[i], s);
    }
    benchmark::DoNotOptimize(found);
    state.counters["found"] = double(found);
  }
  double slowest = 0, total = 0;
  for (double s : best) slowest = std::max(slowest, s), total += s;
  g_runs["FindObjAt"] = {slowest};
  g_runs["FindObjAtMean"] = {total / double(best.size())};
}

}  // namespace

// The sides take turns, one pass each, so a busy moment of the machine
// falls on both.
void Register() {
  const int runs = Runs();
  benchmark::RegisterBenchmark("FindObjAt", FindObjAt)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(runs)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Gather", Gather)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(runs)
      ->UseRealTime();
  benchmark::RegisterBenchmark("FillAndCopy", FillAndCopy)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(runs)
      ->UseRealTime();
  for (int i = 0; i < runs; ++i) {
    benchmark::RegisterBenchmark("BarePolyline", BarePolyline)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Repaint", Repaint)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }
  for (int i = 0; i < runs; ++i) {
    benchmark::RegisterBenchmark("PanBare", PanBare)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Pan", Pan)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Get();
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double bare = Median(g_runs["BarePolyline"]);
  if (bare > 0) {
    std::printf(
        "\n%d points in %d tracks, %d x %d fitted; the view draws %zu points after "
        "thinning; median of the runs (spread):\n",
        Points(), kTracks, kW, kH, g_drawnFitted);
    for (const char* name :
         {"BarePolyline", "Gather", "FillAndCopy", "Repaint", "FindObjAt", "FindObjAtMean"}) {
      const auto& v = g_runs[name];
      if (v.empty()) continue;
      std::printf("  %-13s %8.3f ms (%.3f..%.3f)  %5.3fx the bare polylines\n", name,
                  Median(v) * 1e3, *std::min_element(v.begin(), v.end()) * 1e3,
                  *std::max_element(v.begin(), v.end()) * 1e3, Median(v) / bare);
    }
  }
  if (const auto& v = g_runs["Pan"]; !v.empty()) {
    size_t lo = SIZE_MAX, hi = 0, sum = 0;
    for (size_t n : g_drawnPan) lo = std::min(lo, n), hi = std::max(hi, n), sum += n;
    std::printf(
        "Pan: one track of %d points at level %d (no thinning), %zu places, %zu points drawn on "
        "average (%zu..%zu); a repaint:\n",
        Points(), kMaxZoomLevel + 1, kPanStops, sum / g_drawnPan.size(), lo, hi);
    const double panBare = Median(g_runs["PanBare"]);
    for (const char* name : {"PanBare", "Pan"}) {
      const auto& w = g_runs[name];
      if (w.empty()) continue;
      std::printf("  %-13s %8.3f ms (%.3f..%.3f)  %5.3fx the bare polylines\n", name,
                  Median(w) * 1e3, *std::min_element(w.begin(), w.end()) * 1e3,
                  *std::max_element(w.begin(), w.end()) * 1e3,
                  panBare > 0 ? Median(w) / panBare : 0.0);
    }
  }
  return 0;
}
