// Tile pyramid of an inserted map picture: MakeMapTiles on a generated
// 8000 x 6000 JPEG against a bare QImage loop in the same run that decodes
// the picture once and encodes "full" and the same tiles of every level at
// the same quality (the yardstick). Targets: at most 1.5x the bare loop's
// time, and a peak memory growth under 2.5x the decoded picture (32 bits a
// pixel). Peak memory is the process's resident high-water mark, reset
// before each run (/proc/self/clear_refs). The summary is printed at the end.
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "imaging/picturelimit.h"
#include "imaging/ximage.h"
#include "map/core/maptiles.h"
#include "scanpicture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 8000, kHeight = 6000;
constexpr double kDecodedBytes = double(kWidth) * kHeight * 4;

std::map<std::string, double> g_best;  // seconds
std::map<std::string, double> g_peak;  // bytes above the start

fs::path Root() {
  static const fs::path root = benchpic::RunFolder("tiles");
  return root;
}

const fs::path& Picture() {
  static const fs::path path = benchpic::WriteScan(Root() / "scan.jpg", kWidth, kHeight);
  return path;
}

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

bool SaveJpeg(const QImage& img, const fs::path& p) {
  return img.save(QString::fromStdString(p.string()), "jpeg", kJpegQuality);
}

// The yardstick: decode once, "full", then the tiles of every level.
void BareLoop(const fs::path& out) {
  QImage img(QString::fromStdString(Picture().string()));
  SaveJpeg(img, out / "full");
  int n = 1;
  long long w = img.width(), h = img.height();
  for (int level = 0; level < kMapMaxLevels; ++level) {
    for (int y = 0; y < img.height(); y += kMapTileSize)
      for (int x = 0; x < img.width(); x += kMapTileSize)
        SaveJpeg(img.copy(x, y, std::min(kMapTileSize, img.width() - x),
                          std::min(kMapTileSize, img.height() - y)),
                 out / ("image_" + std::to_string(n++) + ".jpg"));
    w /= 2;
    h /= 2;
    if (w * h < kMapMinLevelPixels) break;
    img = img.scaled(int(w), int(h), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
}

template <class F>
void Timed(const char* name, benchmark::State& state, F run) {
  double best = 1e30, peak = 0;
  int k = 0;
  for (auto _ : state) {
    const fs::path out = Root() / (std::string(name) + std::to_string(k++));
    fs::create_directories(out);
    ResetPeak();
    const double start = StatusKb("VmRSS:") * 1024.0;
    const auto t0 = std::chrono::steady_clock::now();
    run(out);
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    peak = std::max(peak, StatusKb("VmHWM:") * 1024.0 - start);
    best = std::min(best, sec);
    fs::remove_all(out);
  }
  g_best[name] = best;
  g_peak[name] = peak;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_x_decoded"] = peak / kDecodedBytes;
}

void BareQImageLoop(benchmark::State& state) {
  Timed("BareQImageLoop", state, [](const fs::path& out) { BareLoop(out); });
}

void MakeMapTilesRun(benchmark::State& state) {
  Timed("MakeMapTiles", state, [&](const fs::path& out) {
    if (!MakeMapTiles(Picture(), out)) state.SkipWithError("MakeMapTiles failed");
  });
}

}  // namespace

BENCHMARK(BareQImageLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(MakeMapTilesRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The picture exceeds Qt's own reader limit; both runs read it.
  SetPictureAllocationLimit();
  Picture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double bare = g_best["BareQImageLoop"];
  if (bare > 0) {
    std::printf("\n%d x %d picture (%.0f MB decoded), best of three:\n", kWidth, kHeight,
                kDecodedBytes / 1e6);
    for (const char* name : {"BareQImageLoop", "MakeMapTiles"}) {
      std::printf("  %-15s %8.1f ms  %5.2fx the bare loop  peak +%.0f MB (%.2fx decoded)\n", name,
                  g_best[name] * 1e3, g_best[name] / bare, g_peak[name] / 1e6,
                  g_peak[name] / kDecodedBytes);
    }
  }
  fs::remove_all(Root());
  return 0;
}
