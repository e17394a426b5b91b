// Reading a raster map calibrated by many points: cutting its 8000 x 6000
// picture into the parts the calibration moves alike (the parts and the
// drawing's look-up tables, as the map folder's reader makes them) against
// decoding the same picture from JPEG, as the reader does first. 512
// control points, either crowded into 60 x 60 pixels of one corner with 3
// at the other corners, or spread over the picture. Target: cutting takes no
// longer than decoding. Each run is timed alone, the sides taking turns; the
// summary gives the median and the spread (fastest to slowest) of each.
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imaging/picturelimit.h"
#include "imaging/ximage.h"
#include "map/core/mapcalib.h"
#include "map/core/rastermap.h"
#include "scanpicture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 8000, kHeight = 6000, kPoints = 512, kRuns = 7;

std::map<std::string, std::vector<double>> g_runs;  // seconds

fs::path Root() {
  static const fs::path root = benchpic::RunFolder("calib");
  return root;
}

const fs::path& Picture() {
  static const fs::path path = benchpic::WriteScan(Root() / "scan.jpg", kWidth, kHeight);
  return path;
}

// A scan turned a little and bent as paper bends, 2e-6 degrees a pixel.
void Bent(int x, int y, double* lon, double* lat) {
  *lon = 8.5 + 2e-6 * (0.99 * x + 0.1 * y) + 2e-5 * std::sin(x / 900.0 + y / 1300.0);
  *lat = 47.25 + 2e-6 * (0.1 * x - 0.99 * y) + 2e-5 * std::cos(y / 700.0 - x / 1500.0);
}

MapCalib_S Calibration(bool crowded) {
  MapCalib_S calib;
  auto add = [&](int x, int y) {
    double lon, lat;
    Bent(x, y, &lon, &lat);
    calib.AddPoint(x, y, lon, lat);
  };
  if (crowded) {
    for (int i = 0; calib.pointCount < kPoints - 3; ++i) add(5 + i * 37 % 61, 5 + i * 53 % 59);
    add(kWidth - 1, 0);
    add(0, kHeight - 1);
    add(kWidth - 1, kHeight - 1);
  } else {
    for (int i = 0; calib.pointCount < kPoints; ++i)
      add(40 + i * 2657 % (kWidth - 80), 30 + i * 1873 % (kHeight - 60));
  }
  calib.Fit();
  return calib;
}

template <class F>
void Timed(const char* name, F run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  g_runs[name].push_back(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

// The three sides take turns, the order turned round every round, so that
// a change of the machine's load falls on all of them alike.
void DecodeAndCut(benchmark::State& state) {
  const MapCalib_S crowded = Calibration(true), spread = Calibration(false);
  auto decode = [&] {
    Timed("decode", [&] {
      CxImage picture;
      if (!picture.Load(Picture()) || picture.GetWidth() != kWidth)
        state.SkipWithError("the picture does not load");
    });
  };
  auto cut = [&](const char* name, const MapCalib_S& calib) {
    Timed(name, [&] {
      const std::vector<CalibPiece_S> pieces = calib.Pieces(kWidth, kHeight);
      benchmark::DoNotOptimize(pieces.data());
      if (!MakeRasterParts(calib, kWidth, kHeight)) state.SkipWithError("no parts");
    });
  };
  bool forward = true;
  for (auto _ : state) {
    if (forward) decode();
    cut("cut, crowded", crowded);
    cut("cut, spread", spread);
    if (!forward) decode();
    forward = !forward;
  }
}

}  // namespace

BENCHMARK(DecodeAndCut)->Unit(benchmark::kMillisecond)->Iterations(kRuns)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The picture exceeds Qt's own reader limit.
  SetPictureAllocationLimit();
  Picture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%d x %d picture, %d control points; median (fastest - slowest) of %d runs:\n",
              kWidth, kHeight, kPoints, kRuns);
  for (auto& [name, runs] : g_runs) {
    if (runs.empty()) continue;
    std::sort(runs.begin(), runs.end());
    std::printf("  %-13s %8.1f ms  (%.1f - %.1f ms)\n", name.c_str(), runs[runs.size() / 2] * 1e3,
                runs.front() * 1e3, runs.back() * 1e3);
  }
  fs::remove_all(Root());
  return 0;
}
