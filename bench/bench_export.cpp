// GPX export speed against gpsbabel, side by side in one run: one track of
// N logged points (1,000,000 unless OMBRIX_BENCH_POINTS says otherwise) is
// exported with ExportGpx, and gpsbabel then reads that very file and writes
// GPX to /dev/null ("gpsbabel -i gpx -f same.gpx -o gpx -F /dev/null").
// Target: the export at least as fast as gpsbabel. Each side runs three
// rounds and keeps its best time; the ratio is printed at the end.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/exchange/gpxwriter.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "utDM/filetime.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int Points() {
  const char* s = std::getenv("OMBRIX_BENCH_POINTS");
  int n = s ? std::atoi(s) : 0;
  return n > 0 ? n : 1000000;
}

const fs::path& WorkDir() {
  static fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "ombrix-bench-export-XXXXXX").string();
    return fs::path(mkdtemp(tmpl.data()));
  }();
  return dir;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The project with its one long track, built once.
struct Project {
  std::unique_ptr<prjObjLib_S> prj;
  kdzLine_C* line = nullptr;
  double buildSeconds = 0;
};

Project& TheProject() {
  static Project p = [] {
    Project r;
    fs::path db = WorkDir() / "qmuser.poi";
    fs::remove(db);
    r.prj = std::make_unique<prjObjLib_S>(1);
    if (!OpenPrjObjLib(r.prj.get(), db.u16string().c_str())) return r;
    kdzTypeD_S* type = NewCategory(u"Tracks", r.prj->GetLib(), u"track.png", 0);
    r.line = r.prj->NewLine(nullptr, type, u"Bench & <track>");
    if (!r.line) return r;
    auto t0 = Clock::now();
    uint64_t ft = kFileTimeUnixEpoch + 1204891509ull * 10000000ull;  // 2008-03-07 12:05:09
    kdzWayPoint_C* last = nullptr;
    int n = Points();
    for (int i = 0; i < n; ++i, ft += 10000000ull) {
      GeoPt_S pos(120.25 + i * 1e-6, 22.5 + i * 1e-6, 10.0 + (i % 1000));
      last = kdzLine_C::InsertWayPointWithLog(r.prj.get(), r.line, 0, 0, pos, nullptr, last,
                                              uint32_t(ft >> 32), uint32_t(ft), 3.6 * (i % 100));
      if (!last) {
        r.line = nullptr;
        return r;
      }
    }
    r.buildSeconds = Seconds(t0, Clock::now());
    return r;
  }();
  return p;
}

fs::path GpxFile() {
  return WorkDir() / "same.gpx";
}

double g_export = 0, g_babel = 0;

double Best(double best, double t) {
  return best == 0 || t < best ? t : best;
}

void BM_ExportGpx(benchmark::State& state) {
  Project& p = TheProject();
  if (!p.line) {
    state.SkipWithError("cannot build the track");
    return;
  }
  for (auto _ : state) {
    ptrList_T<kdzLine_C> list;
    list.AddTail(p.line);
    auto t0 = Clock::now();
    bool ok = ExportGpx(list, GpxFile().u16string().c_str());
    double t = Seconds(t0, Clock::now());
    if (!ok) {
      state.SkipWithError("export failed");
      return;
    }
    state.SetIterationTime(t);
    g_export = Best(g_export, t);
  }
  state.counters["points/s"] = benchmark::Counter(double(Points()) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
  state.counters["MB"] = double(fs::file_size(GpxFile())) / 1e6;
}
BENCHMARK(BM_ExportGpx)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// gpsbabel on the file the export just wrote, run without a shell.
void BM_GpsbabelGpxToGpx(benchmark::State& state) {
  if (!fs::exists(GpxFile())) {
    state.SkipWithError("no exported file");
    return;
  }
  std::string in = GpxFile().string();
  std::vector<std::string> args = {"gpsbabel", "-i",  "gpx", "-f",       in,
                                   "-o",       "gpx", "-F",  "/dev/null"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    auto t0 = Clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "gpsbabel", nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("gpsbabel failed or is missing");
      return;
    }
    double t = Seconds(t0, Clock::now());
    state.SetIterationTime(t);
    g_babel = Best(g_babel, t);
  }
  state.counters["points/s"] = benchmark::Counter(double(Points()) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GpsbabelGpxToGpx)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_export > 0 && g_babel > 0) {
    std::printf(
        "\n%d points: track built in %.2f s; ExportGpx best %.3f s, gpsbabel gpx->gpx best "
        "%.3f s; export/gpsbabel time ratio %.3f (target <= 1)\n",
        Points(), TheProject().buildSeconds, g_export, g_babel, g_export / g_babel);
  }
  if (TheProject().prj) prjObjLib_S::Free(TheProject().prj.release());
  std::error_code ec;
  fs::remove_all(WorkDir(), ec);
  return 0;
}
