// Reading a raster map calibrated by many points: cutting its 8000 x 6000
// picture into the parts the calibration moves alike (the parts and the
// drawing's look-up tables, as the map folder's reader makes them) against
// decoding the same picture from JPEG, as the reader does first. 512
// control points, either crowded into 60 x 60 pixels of one corner with 3
// at the other corners, or spread over the picture. Target: cutting takes no
// longer than decoding. Each run is timed alone, the sides taking turns; the
// summary gives the median and the spread (fastest to slowest) of each.
//
// Drawing it: the same picture calibrated by 200 and by 512 spread points,
// read from the map folder as the program reads it, drawn into new views of
// 1024 x 640 (no drawing kept from before) at levels 16 to 20, five places
// each, smooth as the map view draws, with the gaps where parts pull apart
// filled against the same views with those gaps left empty (the same
// layer, the same output written; the sides take turns, the order turned
// round every round). Target: with the fill at most 1.5x without, at every
// level.
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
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
constexpr int kViewW = 1024, kViewH = 640, kFirstLevel = 16, kLastLevel = 20;
constexpr double kFillTarget = 1.5;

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

MapCalib_S Calibration(bool crowded, int points = kPoints) {
  MapCalib_S calib;
  auto add = [&](int x, int y) {
    double lon, lat;
    Bent(x, y, &lon, &lat);
    calib.AddPoint(x, y, lon, lat);
  };
  if (crowded) {
    for (int i = 0; calib.pointCount < points - 3; ++i) add(5 + i * 37 % 61, 5 + i * 53 % 59);
    add(kWidth - 1, 0);
    add(0, kHeight - 1);
    add(kWidth - 1, kHeight - 1);
  } else {
    for (int i = 0; calib.pointCount < points; ++i)
      add(40 + i * 2657 % (kWidth - 80), 30 + i * 1873 % (kHeight - 60));
  }
  calib.Fit();
  return calib;
}

// A map folder of the picture calibrated by that many spread points.
fs::path MapFolder(int points) {
  const fs::path folder = Root() / ("map" + std::to_string(points));
  fs::create_directories(folder);
  std::error_code ec;
  fs::create_hard_link(Picture(), folder / "scan.jpg", ec);
  if (ec) fs::copy_file(Picture(), folder / "scan.jpg", fs::copy_options::overwrite_existing);
  const MapCalib_S calib = Calibration(false, points);
  std::string gmi = "Calibration data file\r\nscan.jpg\r\n" + std::to_string(kWidth) + "\r\n" +
                    std::to_string(kHeight) + "\r\n";
  for (const CalibPoint_S& p : calib.points) {
    char line[128];
    std::snprintf(line, sizeof line, "%d;%d;%.10f;%.10f\r\n", p.column, p.row, p.longitude,
                  p.latitude);
    gmi += line;
  }
  std::FILE* f = std::fopen((folder / "scan.gmi").c_str(), "wb");
  if (!f || std::fwrite(gmi.data(), 1, gmi.size(), f) != gmi.size()) std::abort();
  std::fclose(f);
  return folder;
}

struct DrawnMap {
  int points;
  std::unique_ptr<CRMapView> layer;
};

constexpr std::pair<double, double> kPlaces[] = {
    {0.5, 0.5}, {0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};

// The centre of a view at a place: fractions of the picture's width and height.
GeoPt_S CentreAt(CRMapView& layer, std::pair<double, double> place) {
  GeoPt_S centre;
  layer.SortedMaps()[0]->calib->PixelToGeo(place.first * kWidth, place.second * kHeight, &centre.x,
                                           &centre.y);
  return centre;
}

// A view drawn as the map view draws it.
void DrawView(CRMapView& layer, const GeoPt_S& centre, int level, QImage* target) {
  target->fill(qRgb(242, 239, 233));
  QPainter p(target);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  layer.SetViewSize(QSize(kViewW, kViewH), centre, level);
  layer.Draw(p);
  p.end();
}

// New views at each level and place, with the fill or without; seconds
// for each level's five views.
void DrawViews(DrawnMap& map, bool fill) {
  CRMapView& layer = *map.layer;
  QImage target(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
  for (int level = kFirstLevel; level <= kLastLevel; ++level) {
    double seconds = 0;
    for (const auto& place : kPlaces) {
      const GeoPt_S centre = CentreAt(layer, place);
      // Set before the clock starts: no drawing is kept from before.
      layer.SetSeamFill(fill);
      const auto t0 = std::chrono::steady_clock::now();
      DrawView(layer, centre, level, &target);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    g_runs[(fill ? "fill " : "none ") + std::to_string(map.points) + " L" + std::to_string(level)]
        .push_back(seconds);
  }
}

std::vector<DrawnMap>& Maps() {
  static std::vector<DrawnMap> maps = [] {
    std::vector<DrawnMap> m;
    for (int points : {200, 512}) {
      auto layer = std::make_unique<CRMapView>(MapFolder(points));
      if (layer->MapCount() != 1 || !layer->SortedMaps()[0]->parts) std::abort();
      m.push_back({points, std::move(layer)});
    }
    return m;
  }();
  return maps;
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

void DrawNewViews(benchmark::State& state) {
  bool forward = true;
  for (auto _ : state) {
    for (DrawnMap& map : Maps()) {
      DrawViews(map, forward);
      DrawViews(map, !forward);
    }
    forward = !forward;
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The view pixels the fill gives the picture at a level: each of the five
// views drawn once more with the fill and without (untimed), compared.
std::vector<double> FilledPixels(DrawnMap& map, int level) {
  QImage with(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied), without = with;
  std::vector<double> counts;
  for (const auto& place : kPlaces) {
    const GeoPt_S centre = CentreAt(*map.layer, place);
    map.layer->SetSeamFill(true);
    DrawView(*map.layer, centre, level, &with);
    map.layer->SetSeamFill(false);
    DrawView(*map.layer, centre, level, &without);
    size_t n = 0;
    for (int y = 0; y < kViewH; ++y) {
      const auto* a = reinterpret_cast<const QRgb*>(with.constScanLine(y));
      const auto* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
      for (int x = 0; x < kViewW; ++x) n += a[x] != b[x];
    }
    counts.push_back(double(n));
  }
  map.layer->SetSeamFill(true);
  std::sort(counts.begin(), counts.end());
  return counts;
}

}  // namespace

BENCHMARK(DecodeAndCut)->Unit(benchmark::kMillisecond)->Iterations(kRuns)->UseRealTime();
BENCHMARK(DrawNewViews)->Unit(benchmark::kMillisecond)->Iterations(kRuns)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The picture exceeds Qt's own reader limit.
  SetPictureAllocationLimit();
  Picture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%d x %d picture, %d control points; median (fastest - slowest) of %d runs:\n",
              kWidth, kHeight, kPoints, kRuns);
  for (const char* name : {"decode", "cut, crowded", "cut, spread"}) {
    std::vector<double>& runs = g_runs[name];
    if (runs.empty()) continue;
    std::sort(runs.begin(), runs.end());
    std::printf("  %-13s %8.1f ms  (%.1f - %.1f ms)\n", name, runs[runs.size() / 2] * 1e3,
                runs.front() * 1e3, runs.back() * 1e3);
  }
  std::printf(
      "\nFive new %d x %d views a level, with the gaps between parts filled and left empty; "
      "median (fastest - slowest) of %d runs:\n",
      kViewW, kViewH, kRuns);
  double worst = 0;
  std::string worstAt;
  for (int points : {200, 512})
    for (int level = kFirstLevel; level <= kLastLevel; ++level) {
      const std::string key = std::to_string(points) + " L" + std::to_string(level);
      std::vector<double>& fill = g_runs["fill " + key];
      std::vector<double>& none = g_runs["none " + key];
      if (fill.empty() || none.empty()) continue;
      std::sort(fill.begin(), fill.end());
      std::sort(none.begin(), none.end());
      const double ratio = Median(fill) / Median(none);
      std::vector<double> filled;
      for (DrawnMap& map : Maps())
        if (map.points == points) filled = FilledPixels(map, level);
      std::printf(
          "  %3d points, level %2d: filled %7.1f ms (%.1f - %.1f), empty %7.1f ms (%.1f - %.1f): "
          "%.2fx; %.0f pixels a view filled (%.0f - %.0f)\n",
          points, level, Median(fill) * 1e3, fill.front() * 1e3, fill.back() * 1e3,
          Median(none) * 1e3, none.front() * 1e3, none.back() * 1e3, ratio, Median(filled),
          filled.front(), filled.back());
      if (ratio > worst)
        worst = ratio, worstAt = std::to_string(points) + " points, level " + std::to_string(level);
    }
  if (worst > 0)
    std::printf("Filling the gaps: at most %.2fx the views without (%s; target <= %.1f): %s\n",
                worst, worstAt.c_str(), kFillTarget, worst <= kFillTarget ? "met" : "not met");
  fs::remove_all(Root());
  return 0;
}
