// Track geometry speed on one long track (1,000,000 points unless
// OMBRIX_BENCH_POINTS says otherwise), in points per second:
//  - PlainLoop: walk the point chain and sum the great-circle lengths of its
//    steps, nothing else (the yardstick);
//  - BuildSegs: cut the chain into runs with boxes and lengths;
//  - CalcLevels: the zoom levels of every point;
//  - BuildGeometry: the project's whole geometry (runs, levels, bounds).
// The target is at most 3x the plain loop's time for CalcLevels and for
// BuildGeometry; the ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "store/db/kdzobjdb.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"

namespace fs = std::filesystem;

namespace {

int Points() {
  const char* s = std::getenv("OMBRIX_BENCH_POINTS");
  int n = s ? std::atoi(s) : 0;
  return n > 0 ? n : 1000000;
}

struct Project {
  fs::path dir;
  prjObjLib_S* prj = nullptr;
  kdzLine_C* line = nullptr;
  int n = 0;

  Project() {
    n = Points();
    std::string tmpl = (fs::temp_directory_path() / "ombrix-geom-XXXXXX").string();
    dir = fs::path(mkdtemp(tmpl.data()));
    std::u16string path = (dir / "qmuser.poi").u16string();
    prj = new prjObjLib_S(1);
    if (!OpenPrjObjLib(prj, path.c_str())) {
      std::fprintf(stderr, "cannot open the project\n");
      std::exit(1);
    }
    kdzLib_C* lib = prj->lib;
    kdzTypeD_S* type = NewTypeD(u"Route", lib, u"r", 0);
    line = prj->NewLine(nullptr, type, u"long");
    // A logger's walk: the heading wanders, the step stays near 5 m. Made
    // from the end backwards so each point is born knowing its successor.
    uint64_t s = 12345;
    auto rnd = [&s]() {
      s = s * 6364136223846793005ull + 1442695040888963407ull;
      return double(s >> 11) / double(1ull << 53);
    };
    double lon = 8.5, lat = 47.3, heading = 0;
    kdzWayPoint_S* next = nullptr;
    kdzWayPoint_S* last = nullptr;
    for (int i = 0; i < n; ++i) {
      heading += (rnd() - 0.5) * 0.4;
      lon += 0.00005 * std::cos(heading) + (rnd() - 0.5) * 0.00001;
      lat += 0.00005 * std::sin(heading) + (rnd() - 0.5) * 0.00001;
      next = NewWP(i % 4000, i / 4000, lib, line, GeoPt_S(lon, lat, 400), prj->globalMap, next);
      if (!next) std::exit(1);
      if (!last) last = next;
    }
    line->f1stWPID = ObjId(next);
    line->fLstWPID = ObjId(last);
    StoreObj(line);
    lib->GetDB()->Flush();
    line->BuildSegs();
  }
  ~Project() {
    prjObjLib_S::Free(prj);
    fs::remove_all(dir);
  }
};

Project& P() {
  static Project p;
  return p;
}

std::map<std::string, double> g_best;  // seconds per run

void Keep(const char* name, benchmark::State& state, double seconds) {
  double& b = g_best[name];
  if (b == 0 || seconds < b) b = seconds;
  state.SetItemsProcessed(state.iterations() * int64_t(P().n));
}

// The yardstick: the same points read through the same id index, their
// steps summed.
void PlainLoop(benchmark::State& state) {
  Project& p = P();
  ObjIndex_S* idx = p.prj->lib->GetDB()->GetTypeIndex(OBJ_WP);
  double best = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double sum = 0;
    auto* a = static_cast<kdzWayPoint_S*>(FindObjInIndex(idx->hash, p.line->f1stWPID));
    while (a && a->fNextID) {
      auto* b = static_cast<kdzWayPoint_S*>(FindObjInIndex(idx->hash, a->fNextID));
      if (!b) break;
      sum += GeoDistanceKm(a->fLongitude, a->fLatitude, b->fLongitude, b->fLatitude);
      a = b;
    }
    benchmark::DoNotOptimize(sum);
    double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (best == 0 || sec < best) best = sec;
  }
  Keep("PlainLoop", state, best);
}

template <class Fn>
void Timed(const char* name, benchmark::State& state, Fn fn) {
  double best = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (best == 0 || sec < best) best = sec;
  }
  Keep(name, state, best);
}

void BuildSegs(benchmark::State& state) {
  Timed("BuildSegs", state, [] { P().line->BuildSegs(); });
}

void CalcLevels(benchmark::State& state) {
  Timed("CalcLevels", state, [] { P().line->CalcLevels(); });
}

void BuildGeometry(benchmark::State& state) {
  Timed("BuildGeometry", state, [] { P().prj->BuildGeometry(); });
  // The pointer of the track's group changed with the rebuild; the record did not.
}

}  // namespace

BENCHMARK(PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BuildSegs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CalcLevels)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BuildGeometry)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  P();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double plain = g_best["PlainLoop"];
  if (plain > 0) {
    int n = P().n;
    std::printf("\n%d points, best of three:\n", n);
    for (const char* name : {"PlainLoop", "BuildSegs", "CalcLevels", "BuildGeometry"}) {
      double s = g_best[name];
      std::printf("  %-14s %8.1f ms  %6.2f M points/s  %5.2fx the plain loop\n", name, s * 1e3,
                  n / s / 1e6, s / plain);
    }
  }
  return 0;
}
