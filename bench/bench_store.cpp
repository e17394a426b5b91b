// Object store speed against bare SQLite, side by side in one run:
//  - creating N track points through the store (one project, then a flush)
//    vs one prepared INSERT loop of the same rows into the same schema in one
//    transaction;
//  - opening that project (every row loaded into the in-memory indices) vs a
//    bare SELECT * scan of the same tables.
// N is 1,000,000 unless OMBRIX_BENCH_POINTS says otherwise. Each pair runs
// three rounds and keeps the best time of each side; the ratios are printed
// at the end (targets: creation at least 0.5 of bare speed, open at
// most 2x the scan).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "store/db/kdzlib.h"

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
    std::string tmpl = (fs::temp_directory_path() / "ombrix-bench-XXXXXX").string();
    return fs::path(mkdtemp(tmpl.data()));
  }();
  return dir;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

GeoPt_S PointAt(int i) {
  return GeoPt_S(8.0 + i * 1e-6, 46.0 + i * 1e-6, 400.0 + (i % 1000));
}

struct Figures {
  double storeCreate = 0, bareInsert = 0, storeOpen = 0, bareScan = 0;
} g_fig;

fs::path g_storeFile, g_bareFile;

// N points through the store, then a flush; returns seconds.
double StoreCreate(const fs::path& file, int n) {
  fs::remove(file);
  std::u16string path = file.u16string();
  kdzLib_C lib;
  if (!lib.Open(path.c_str(), nullptr)) return -1;
  kdzLine_S* track = NewLine(u"bench", &lib, nullptr, nullptr);
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    if (!NewWP(i % 1000, i / 1000, &lib, track, PointAt(i), nullptr, nullptr)) return -1;
  }
  bool ok = lib.GetDB()->Flush();
  auto t1 = Clock::now();
  lib.Close();
  return ok ? Seconds(t0, t1) : -1;
}

// The same rows into the same schema with one prepared INSERT in one
// transaction; returns seconds.
double BareInsert(const fs::path& file, int n) {
  fs::remove(file);
  {
    // The same schema: a new project file made by the store.
    std::u16string path = file.u16string();
    kdzLib_C lib;
    if (!lib.Open(path.c_str(), nullptr)) return -1;
    lib.Close();
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return -1;
  sqlite3_exec(db, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO WP VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);", -1, &st,
                     nullptr);
  auto t0 = Clock::now();
  sqlite3_exec(db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
  for (int i = 0; i < n; ++i) {
    GeoPt_S p = PointAt(i);
    sqlite3_bind_int64(st, 1, i + 1);
    sqlite3_bind_int64(st, 2, 0);
    sqlite3_bind_int64(st, 3, 1);
    sqlite3_bind_int64(st, 4, 0);
    sqlite3_bind_int64(st, 5, 0);
    sqlite3_bind_int64(st, 6, 0);
    sqlite3_bind_int64(st, 7, i % 1000);
    sqlite3_bind_int64(st, 8, i / 1000);
    sqlite3_bind_double(st, 9, p.x);
    sqlite3_bind_double(st, 10, p.y);
    sqlite3_bind_double(st, 11, p.z);
    sqlite3_bind_int64(st, 12, 0);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  bool ok = sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
  auto t1 = Clock::now();
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok ? Seconds(t0, t1) : -1;
}

double StoreOpen(const fs::path& file, int n) {
  std::u16string path = file.u16string();
  kdzLib_C lib;
  auto t0 = Clock::now();
  bool ok = lib.Open(path.c_str(), nullptr);
  auto t1 = Clock::now();
  ok = ok && lib.GetDB()->GetTypeIndex(OBJ_WP)->highestId == uint32_t(n);
  lib.Close();
  return ok ? Seconds(t0, t1) : -1;
}

// Every table of the file read with SELECT *, every column taken.
double BareScan(const fs::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return -1;
  auto t0 = Clock::now();
  const char* tables[] = {"QM_KDZLib",  "TypeD",    "TagD", "FileD",  "ValD",   "NTag", "FTag",
                          "Val",        "CP",       "POI",  "WP",     "Line",   "Map",  "PropInt",
                          "PropDouble", "PropText", "VP",   "GPSLog", "VStyle", "VSTag"};
  double sum = 0;
  for (const char* t : tables) {
    sqlite3_stmt* st = nullptr;
    std::string sql = std::string("SELECT * FROM ") + t + " ;";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < cols; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_TEXT)
          sum += double(sqlite3_column_bytes16(st, c));
        else
          sum += sqlite3_column_double(st, c);
      }
    }
    sqlite3_finalize(st);
  }
  auto t1 = Clock::now();
  benchmark::DoNotOptimize(sum);
  sqlite3_close(db);
  return Seconds(t0, t1);
}

void BM_CreateTrackPoints(benchmark::State& state) {
  const int n = Points();
  g_storeFile = WorkDir() / "store.poi";
  g_bareFile = WorkDir() / "bare.poi";
  g_fig.storeCreate = g_fig.bareInsert = 0;
  for (auto _ : state) {
    // Both sides in turn, best of the rounds: load on the machine hits both.
    double store = StoreCreate(g_storeFile, n);
    double bare = BareInsert(g_bareFile, n);
    if (store <= 0 || bare <= 0) {
      state.SkipWithError("a run failed");
      return;
    }
    if (g_fig.storeCreate == 0 || store < g_fig.storeCreate) g_fig.storeCreate = store;
    if (g_fig.bareInsert == 0 || bare < g_fig.bareInsert) g_fig.bareInsert = bare;
    state.SetIterationTime(store);
  }
  state.counters["store_s"] = g_fig.storeCreate;
  state.counters["bare_s"] = g_fig.bareInsert;
  state.counters["speed_vs_bare"] = g_fig.bareInsert / g_fig.storeCreate;
  state.SetItemsProcessed(int64_t(n) * state.iterations());
}
BENCHMARK(BM_CreateTrackPoints)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenProject(benchmark::State& state) {
  const int n = Points();
  if (g_storeFile.empty() || !fs::exists(g_storeFile)) {
    g_storeFile = WorkDir() / "store.poi";
    StoreCreate(g_storeFile, n);
  }
  g_fig.storeOpen = g_fig.bareScan = 0;
  BareScan(g_storeFile);  // warm the page cache for both sides alike
  for (auto _ : state) {
    double open = StoreOpen(g_storeFile, n);
    double scan = BareScan(g_storeFile);
    if (open <= 0 || scan <= 0) {
      state.SkipWithError("a run failed");
      return;
    }
    if (g_fig.storeOpen == 0 || open < g_fig.storeOpen) g_fig.storeOpen = open;
    if (g_fig.bareScan == 0 || scan < g_fig.bareScan) g_fig.bareScan = scan;
    state.SetIterationTime(open);
  }
  state.counters["store_s"] = g_fig.storeOpen;
  state.counters["scan_s"] = g_fig.bareScan;
  state.counters["time_vs_scan"] = g_fig.storeOpen / g_fig.bareScan;
  state.SetItemsProcessed(int64_t(n) * state.iterations());
}
BENCHMARK(BM_OpenProject)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const int n = Points();
  if (g_fig.storeCreate > 0)
    std::printf(
        "create %d track points: store %.3f s, bare INSERT %.3f s, store speed = %.2f x bare "
        "(target >= 0.50)\n",
        n, g_fig.storeCreate, g_fig.bareInsert, g_fig.bareInsert / g_fig.storeCreate);
  if (g_fig.storeOpen > 0)
    std::printf(
        "open %d track points: store %.3f s, bare SELECT * scan %.3f s, open = %.2f x scan "
        "(target <= 2.00)\n",
        n, g_fig.storeOpen, g_fig.bareScan, g_fig.storeOpen / g_fig.bareScan);
  std::error_code ec;
  fs::remove_all(WorkDir(), ec);
  return 0;
}
