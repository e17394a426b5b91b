// Selecting and first painting a long track in a profile chart against a
// bare loop that reads every point's log values and altitude, side by side
// in one run. The track has 500,000 points unless OMBRIX_BENCH_POINTS says
// otherwise; the chart is 800 x 300 pixels. Each side runs five rounds
// (OMBRIX_BENCH_RUNS for more); the medians with their spread, their ratio
// and the verdict are printed at the end (target: at most 3x).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "map/core/profiledraw.h"
#include "map/core/speedaltplot.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "wholeproc.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int Points() {
  const char* s = std::getenv("OMBRIX_BENCH_POINTS");
  int n = s ? std::atoi(s) : 0;
  return n > 0 ? n : 500000;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct Figures {
  std::vector<double> bare, chart;
} g_fig;

kdzLine_C* g_track = nullptr;

// A project in a temporary folder (the settings too) with one logged track
// of a point a second.
bool MakeTrack(int n) {
  std::string tmpl = (fs::temp_directory_path() / "ombrix-bench-XXXXXX").string();
  const fs::path dir(mkdtemp(tmpl.data()));
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  fs::create_directories(dir / "program");
  mgr.InitAppFolders(dir / "program");
  if (mgr.SetWorkspaceRoot(dir / "Workspace") != PRJ_OK) return false;
  std::u16string name = u"Bench";
  int err = 0;
  if (!mgr.CreatePrj(name, &err)) return false;
  prjObjLib_S* prj = mgr.GetPrjObjLib();
  g_track = prj->NewLine(nullptr, GetRouteRootType(), u"Long ride");
  if (!g_track) return false;
  const uint64_t t0 = 134000000000000000ull;
  kdzWayPoint_C* last = nullptr;
  for (int i = 0; i < n; ++i) {
    const uint64_t t = t0 + uint64_t(i) * 10000000;
    const GeoPt_S pos(8 + i * 1e-6, 47 + i * 1e-6, 400 + 300 * std::sin(i / 5000.0));
    last = kdzLine_C::InsertWayPointWithLog(prj, g_track, i % 1000, i / 1000, pos, nullptr, last,
                                            uint32_t(t >> 32), uint32_t(t),
                                            25 + 15 * std::sin(i / 700.0));
    if (!last) return false;
  }
  return g_track->SetTimes(uint32_t(t0 >> 32), uint32_t(t0));
}

void BM_BareLoop(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = Clock::now();
    double sum = 0;
    for (kdzWayPoint_C* wp = g_track->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
      uint32_t t1 = 0, t2 = 0;
      double speed = 0;
      if (wp->GetLog(&t1, &t2, &speed)) sum += speed + t2;
      sum += wp->fAltitude;
    }
    benchmark::DoNotOptimize(sum);
    const double s = Seconds(t0, Clock::now());
    g_fig.bare.push_back(s);
    state.SetIterationTime(s);
  }
}

void BM_SelectAndFirstPaint(benchmark::State& state) {
  const ProfileFonts_S fonts = ProfileFonts_S::FromApplication();
  QImage image(800, 300, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    SpeedPlot_C plot(0);
    // As the hub's track selection does: the paint completes it.
    plot.SelectTrack(g_track, true);
    ProfileThumb_S thumb;
    PrepareProfilePaint(plot, fonts, image.width(), image.height(), thumb);
    {
      QPainter p(&image);
      DrawProfile(p, plot, fonts, QColor(240, 240, 240), thumb);
    }
    const double s = Seconds(t0, Clock::now());
    if (plot.m_vertices.empty()) state.SkipWithError("nothing plotted");
    g_fig.chart.push_back(s);
    state.SetIterationTime(s);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const int n = Points();
  if (!MakeTrack(n)) {
    std::fprintf(stderr, "could not make the track\n");
    return 1;
  }
  // The sides take turns, a round each, so a busy moment of the machine
  // falls on both.
  const int runs = wholeproc::Runs();
  for (int i = 0; i < runs; ++i) {
    benchmark::RegisterBenchmark("BareLoop", BM_BareLoop)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SelectAndFirstPaint", BM_SelectAndFirstPaint)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const wholeproc::Stats bare = wholeproc::Of(g_fig.bare), chart = wholeproc::Of(g_fig.chart);
  if (bare.median <= 0 || chart.median <= 0) {
    std::fprintf(stderr, "no figures\n");
    return 1;
  }
  const double ratio = chart.median / bare.median;
  std::printf("%d points, %d runs a side, medians (fastest..slowest):\n", n, runs);
  std::printf("  bare loop                %8.1f ms (%.1f..%.1f)\n", bare.median * 1e3,
              bare.min * 1e3, bare.max * 1e3);
  std::printf("  select and first paint   %8.1f ms (%.1f..%.1f)\n", chart.median * 1e3,
              chart.min * 1e3, chart.max * 1e3);
  std::printf("  ratio %.2f (target <= 3.00): %s\n", ratio, ratio <= 3.0 ? "met" : "NOT MET");
  prjMgr_C::g_GetPrjMgr().CloseActivePrj();
  return 0;
}
