// Icon image lists on a pool of 200 icons: building the list (Load), and the
// per-place-mark cost of drawing by name (GetIndex and Draw), which must stay
// a hash-map read with no file access.
#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <string>
#include <vector>

#include "map/core/iconimagelist.h"
#include "store/project/iconmgr.h"

namespace {

constexpr int kIcons = 200;

struct Pool {
  Pool() {
    const QString folder = dir.path() + QStringLiteral("/icon");
    QDir().mkpath(folder);
    for (int i = 0; i < kIcons; ++i) {
      QImage img(16, 16, QImage::Format_RGB32);
      img.fill(Qt::white);
      // Integer hues run from 0 to 358 in steps of 1 or 2 (icon 5 gets 9), so no two icons share a
      // colour. The temporary painter ends with this statement, before the image is saved.
      QPainter(&img).fillRect(4, 4, 8, 8, QColor::fromHsv(i * 360 / kIcons, 200, 200));
      img.save(folder + QStringLiteral("/icon%1.png").arg(i), "PNG");
      names.push_back(u"icon" + QString::number(i).toStdU16String() + u".png");
    }
    // The manager is given the parent folder; the pictures lie in its "icon" subfolder.
    SystemPoolIconMgr::g_GetSystemPoolIconMgr().SetFolder(dir.path().toStdString());
  }
  QTemporaryDir dir;
  std::vector<std::u16string> names;
};

// Built on the first call and kept until exit, so the files are written once, outside the timed
// loops.
Pool& ThePool() {
  static Pool pool;
  return pool;
}

void BM_Load(benchmark::State& state) {
  // Called for its side effect: the manager needs its folder before the list loads.
  ThePool();
  IconImageList_C list(&SystemPoolIconMgr::g_GetSystemPoolIconMgr());
  for (auto _ : state) {
    list.Load();
    benchmark::DoNotOptimize(list.Count());
  }
  state.counters["icons/s"] =
      benchmark::Counter(double(kIcons) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_DrawPlaceMarks(benchmark::State& state) {
  Pool& pool = ThePool();
  IconImageList_C list(&SystemPoolIconMgr::g_GetSystemPoolIconMgr());
  list.Load();
  QImage canvas(1024, 768, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::darkGreen);
  QPainter p(&canvas);
  size_t i = 0;
  for (auto _ : state) {
    const std::u16string& name = pool.names[i++ % pool.names.size()];
    // i has already moved on, so the first mark lands at (37, 53). Positions stay within 999 and
    // 749, so a 16-pixel icon ends by 1015 and 765, inside the canvas.
    list.DrawIcon(p, name, QPoint(int(i * 37 % 1000), int(i * 53 % 750)));
  }
  state.counters["marks/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawPlaceMarks);

void BM_GetIndex(benchmark::State& state) {
  Pool& pool = ThePool();
  IconImageList_C list(&SystemPoolIconMgr::g_GetSystemPoolIconMgr());
  list.Load();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(list.GetIndex(pool.names[i++ % pool.names.size()]));
}
BENCHMARK(BM_GetIndex);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform when the application object is built, so this has to come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
