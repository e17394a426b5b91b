// Binding, grouping and writing positions into 1000 JPEGs (1600x1200) whose
// times spread over a 65,000-point track decoded from a synthetic memory
// image, against gpscorrelate on fresh copies of the same files and the
// track exported as GPX. Photos and track are in the project beforehand.
//   build/bench/bench_photobind
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "logger/gpslink.h"
#include "logger/logdecode.h"
#include "mtkimage/mtkimage.h"
#include "photo/photo.h"
#include "photo/photomgr.h"
#include "settings/viewoptions.h"
#include "store/exchange/gpxwriter.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kPoints = 65000;
constexpr int kPhotos = 1000;
constexpr uint32_t kStart = 1600000000;  // first fix, seconds since 1970

int Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Setup {
  fs::path root;
  fs::path originals;
  fs::path gpx;
  std::vector<fs::path> names;
  bool ok = false;

  Setup() {
    static int argc = 1;
    static char name[] = "bench_photobind";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    root = fs::temp_directory_path() / ("bench_photobind_" + std::to_string(getpid()));
    originals = root / "originals";
    fs::create_directories(originals);
    fs::create_directories(root / "program");

    // The track: a walk logged once a second, decoded from a memory image.
    mtkimage::Builder b;
    double lat = 46.5, lon = 7.25;
    for (int i = 0; i < kPoints; ++i)
      b.Add(mtkimage::MakeRecord(kStart + uint32_t(i), lat += 1e-5, lon -= 1e-5, 500, 4));
    const std::vector<uint8_t> image = b.Image();
    LogPointArray_S points;
    points.Init();
    if (DecodeLogImage(image.data(), image.size(), points) != kLogDecodeOk) return;

    prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
    mgr.InitAppFolders(root / "program");
    if (mgr.SetWorkspaceRoot(root / "Workspace") != PRJ_OK) return;
    int err = 0;
    std::u16string prjName = u"Bench";
    if (!mgr.CreatePrj(prjName, &err)) return;
    ptrList_T<kdzLine_C> tracks;
    if (gpsLink_C::BuildTracks(nullptr, mgr.GetPrjObjLib(), points, "bench", tracks, 60) != 0)
      return;
    gpx = root / "track.gpx";
    if (!ExportGpx(tracks, gpx.u16string().c_str())) return;

    // The photos: one picture, its copies taken a minute apart over the walk.
    QImage img(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < 1200; ++y)
      for (int x = 0; x < 1600; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const fs::path first = originals / "base.jpg";
    img.save(QString::fromStdString(first.string()), "JPEG", 90);
    std::ofstream args(root / "args.txt");
    for (int i = 0; i < kPhotos; ++i) {
      char file[32];
      snprintf(file, sizeof file, "img%04d.jpg", i);
      names.push_back(file);
      fs::copy_file(first, originals / file);
      const QDateTime t = QDateTime::fromSecsSinceEpoch(kStart + 60 * i + 30, QTimeZone::utc());
      args << "-DateTimeOriginal="
           << t.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString() << "\n"
           << "-overwrite_original\n"
           << (originals / file).string() << "\n-execute\n";
    }
    fs::remove(first);
    args.close();
    if (Spawn({"exiftool", "-q", "-@", (root / "args.txt").string()}) != 0) return;
    AppViewOptions_S::g_GetViewOptions().m_photoZone = ZoneTime_C();
    ok = true;
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Fresh copies of the photos in a new folder.
  fs::path Copies(const std::string& tag) {
    const fs::path dir = root / tag;
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const fs::path& n : names) fs::copy_file(originals / n, dir / n);
    return dir;
  }
};

Setup& S() {
  static Setup s;
  return s;
}

void BM_OmbrixBindGroupWriteGps(benchmark::State& state) {
  if (!S().ok) return state.SkipWithError("setup failed");
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  for (auto _ : state) {
    state.PauseTiming();
    mgr.Clear();
    const fs::path dir = S().Copies("ombrix");
    for (const fs::path& n : S().names) mgr.AddPhoto(QString::fromStdString((dir / n).string()));
    mgr.SortPhotos();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    mgr.BindByTime();
    const auto t1 = std::chrono::steady_clock::now();
    mgr.WriteGpsToPhotos(nullptr, nullptr);
    const auto t2 = std::chrono::steady_clock::now();
    state.counters["bind_group_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
    state.counters["write_ms"] = std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  int bound = 0;
  for (CPhoto* p = mgr.GetFirstPhoto(); p; p = p->m_pNext) bound += p->m_pBoundPoint ? 1 : 0;
  state.counters["bound"] = bound;
}
BENCHMARK(BM_OmbrixBindGroupWriteGps)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Gpscorrelate(benchmark::State& state) {
  if (!S().ok) return state.SkipWithError("setup failed");
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = S().Copies("gpscorrelate");
    std::vector<std::string> argv = {"gpscorrelate", "-z", "+0:00", "-g", S().gpx.string()};
    for (const fs::path& n : S().names) argv.push_back((dir / n).string());
    state.ResumeTiming();
    if (Spawn(argv) < 0) state.SkipWithError("gpscorrelate did not run (scripts/setup)");
  }
}
BENCHMARK(BM_Gpscorrelate)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
