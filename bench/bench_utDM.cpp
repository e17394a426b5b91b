// Speed of the base library's hot paths: interning the texts of a large
// library, taking object records, composing and writing a generated file.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "utDM/memblock.h"
#include "utDM/strformat.h"
#include "utDM/strpool.h"
#include "utDM/textbuf.h"
#include "utDM/utf.h"

namespace {
std::vector<std::u16string> Names(int n) {
  std::vector<std::u16string> out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i) out.push_back(FromUtf8("Track point " + std::to_string(i)));
  return out;
}
}  // namespace

// New texts into a library pool (first block 1 MB), then the same texts again.
static void BM_StrPoolIntern(benchmark::State& state) {
  auto names = Names(int(state.range(0)));
  for (auto _ : state) {
    StrPool_S* pool = StrPoolInit(1048576);
    for (auto& n : names) benchmark::DoNotOptimize(StrPoolIntern(pool, n.c_str()));
    for (auto& n : names) benchmark::DoNotOptimize(StrPoolIntern(pool, n.c_str()));
    state.counters["blocks_kB"] = double(pool->total) / 1024;
    StrPoolDestroy(pool);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_StrPoolIntern)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

static void BM_RecPoolTake(benchmark::State& state) {
  for (auto _ : state) {
    RecPool_S pool;
    pool.Init(72);
    for (int i = 0; i < state.range(0); ++i) benchmark::DoNotOptimize(pool.Take());
    pool.FreeAll();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RecPoolTake)->Arg(100000)->Unit(benchmark::kMillisecond);

// A track export of n points: one formatted line per point, written as UTF-8.
static void BM_ComposeAndWrite(benchmark::State& state) {
  auto path = std::filesystem::temp_directory_path() / "bench_utDM.gpx";
  for (auto _ : state) {
    TextBuf_S buf;
    buf.Grow(16384);
    for (int i = 0; i < state.range(0); ++i)
      buf.AppendFormat(u"<trkpt lat=\"%f\" lon=\"%f\"><ele>%.1f</ele><name>%s</name></trkpt>\n",
                       48.1 + i * 1e-5, 11.5 + i * 1e-5, 520.0 + i % 50, u"pt");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(buf.WriteToFile(fd, 2));
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComposeAndWrite)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
