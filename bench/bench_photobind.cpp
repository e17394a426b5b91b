// Add + bind + write of 1000 camera JPEGs (about 300 KB each, with EXIF, a
// camera thumbnail and XMP) against a 60,000-point track, each side as a
// whole process on fresh copies of the same files, in the same run, taking
// turns: the program's own path (photobind_driver: reads the logger memory
// image, adds the folder, binds, writes GPS) against gpscorrelate geotagging
// with a GPX of the same track. Prints the median of the runs with the
// spread, and the ratio of the medians.
//   build/bench/bench_photobind [runs (5)]
//   build/bench/bench_photobind --list [runs (3)]   5000 photos added to a
//                                                    shown Photo List
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "logger/core/gpslink.h"
#include "logger/core/logdecode.h"
#include "mtkimage/mtkimage.h"
#include "settings/viewoptions.h"
#include "store/exchange/gpxwriter.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kPoints = 60000;
constexpr int kPhotos = 1000;
constexpr uint32_t kStart = 1600000000;  // first fix, seconds since 1970

// Runs a program to its end (output to errFile, else nowhere); its exit code.
int Spawn(const std::vector<std::string>& argv, const fs::path& errFile = {}) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.empty() ? "/dev/null" : errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(const std::vector<std::string>& argv, const fs::path& errFile = {},
               int* code = nullptr) {
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = Spawn(argv, errFile);
  const auto t1 = std::chrono::steady_clock::now();
  if (code) *code = rc;
  return std::chrono::duration<double>(t1 - t0).count();
}

// The last line a program wrote (the driver's phase times).
std::string LastLine(const fs::path& p) {
  std::ifstream f(p);
  std::string line, last;
  while (std::getline(f, line))
    if (!line.empty()) last = line;
  return last + "\n";
}

struct Stats {
  double median, low, high;
};

Stats Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

struct Setup {
  fs::path root;
  fs::path originals;
  fs::path logImage;
  fs::path gpx;
  fs::path driver;
  std::vector<std::string> names;

  bool Make() {
    root = fs::temp_directory_path() / ("bench_photobind_" + std::to_string(getpid()));
    originals = root / "originals";
    fs::create_directories(originals);
    // Both sides' settings, caches and thumbnails stay in the bench's folder.
    for (const char* var :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const fs::path dir = root / "home" / var;
      fs::create_directories(dir);
      fs::permissions(dir, fs::perms::owner_all);
      setenv(var, dir.c_str(), 1);
    }
    fs::create_directories(root / "program");
    std::error_code ec;
    driver = fs::read_symlink("/proc/self/exe", ec).parent_path() / "photobind_driver";
    if (ec || !fs::exists(driver)) return Fail("photobind_driver is not beside this program");

    // The track: a walk logged once a second, as the logger's memory holds
    // it, and the same track as GPX for gpscorrelate.
    mtkimage::Builder b;
    double lat = 46.5, lon = 7.25;
    for (int i = 0; i < kPoints; ++i)
      b.Add(mtkimage::MakeRecord(kStart + uint32_t(i), lat += 1e-5, lon -= 1e-5, 500, 4));
    const std::vector<uint8_t> image = b.Image();
    logImage = root / "memory.bin";
    std::ofstream(logImage, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    LogPointArray_S points;
    points.Init();
    if (DecodeLogImage(image.data(), image.size(), points) != kLogDecodeOk)
      return Fail("memory image");
    prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
    mgr.InitAppFolders(root / "program");
    if (mgr.SetWorkspaceRoot(root / "Workspace") != PRJ_OK) return Fail("workspace");
    int err = 0;
    std::u16string prjName = u"Bench";
    if (!mgr.CreatePrj(prjName, &err)) return Fail("project");
    ptrList_T<kdzLine_C> tracks;
    if (gpsLink_C::BuildTracks(nullptr, mgr.GetPrjObjLib(), points, "bench", tracks, 60) != 0)
      return Fail("tracks");
    gpx = root / "track.gpx";
    if (!ExportGpx(tracks, gpx.u16string().c_str())) return Fail("GPX");

    // The photos: a textured 1600 x 1200 picture (about 300 KB) with a
    // camera's tags, its 160 x 120 thumbnail and an XMP packet, copied and
    // dated a minute apart over the walk.
    QImage img(1600, 1200, QImage::Format_RGB32);
    std::mt19937 noise(7);
    for (int y = 0; y < 1200; ++y)
      for (int x = 0; x < 1600; ++x) {
        const int n = int(noise() % 18);
        img.setPixel(x, y, qRgb((x / 5 + n) % 256, (y / 4 + n) % 256, ((x + y) / 9 + n) % 256));
      }
    const fs::path base = root / "base.jpg";
    const fs::path thumb = root / "thumb.jpg";
    img.save(QString::fromStdString(base.string()), "JPEG", 78);
    img.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(QString::fromStdString(thumb.string()), "JPEG", 80);
    if (Spawn({"exiftool", "-q", "-overwrite_original", "-Make=Canon", "-Model=EOS 5D",
               "-ExposureTime=1/125", "-FNumber=5.6", "-ISO=200", "-FocalLength=35",
               "-Orientation#=1", "-XMP-dc:Creator=Bench", "-XMP-xmp:Rating=3",
               "-XMP-photoshop:City=Bern", "-ThumbnailImage<=" + thumb.string(), base.string()}) !=
        0)
      return Fail("exiftool (scripts/setup)");
    std::ofstream args(root / "args.txt");
    for (int i = 0; i < kPhotos; ++i) {
      char file[32];
      snprintf(file, sizeof file, "img%04d.jpg", i);
      names.push_back(file);
      fs::copy_file(base, originals / file);
      const QDateTime t = QDateTime::fromSecsSinceEpoch(kStart + 60 * i + 30, QTimeZone::utc());
      args << "-DateTimeOriginal="
           << t.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString() << "\n"
           << "-overwrite_original\n"
           << (originals / file).string() << "\n-execute\n";
    }
    args.close();
    if (Spawn({"exiftool", "-q", "-@", (root / "args.txt").string()}) != 0)
      return Fail("exiftool dates");
    std::printf("photos: %d of %.0f KB, track: %d points\n", kPhotos,
                double(fs::file_size(originals / names[0])) / 1024.0, kPoints);
    return true;
  }

  bool Fail(const char* what) {
    std::fprintf(stderr, "setup failed: %s\n", what);
    return false;
  }

  ~Setup() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }

  // Fresh copies of the photos in a new folder (copies times, into
  // sub-folders of 1000 each); the page cache is dropped as far as this
  // user may by syncing first.
  fs::path Copies(const std::string& tag, int times = 1) {
    const fs::path dir = root / tag;
    fs::remove_all(dir);
    for (int k = 0; k < times; ++k) {
      const fs::path sub = times == 1 ? dir : dir / ("set" + std::to_string(k));
      fs::create_directories(sub);
      for (const std::string& n : names) fs::copy_file(originals / n, sub / n);
    }
    sync();
    return dir;
  }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const bool list = argc > 1 && std::string(argv[1]) == "--list";
  const int runs = std::max(1, argc > (list ? 2 : 1) ? std::atoi(argv[list ? 2 : 1])
                               : list                ? 3
                                                     : 5);
  QGuiApplication app(argc, argv);
  Setup s;
  if (!s.Make()) return 1;
  AppViewOptions_S::g_GetViewOptions().m_photoZone = ZoneTime_C();
  const fs::path err = s.root / "driver.err";

  if (list) {
    std::vector<double> times;
    std::string phases;
    for (int r = 0; r < runs; ++r) {
      const fs::path dir = s.Copies("list", 5);
      const fs::path work = s.root / ("work-list" + std::to_string(r));
      int code = 0;
      times.push_back(
          Seconds({s.driver.string(), s.logImage.string(), dir.string(), work.string(), "--list"},
                  err, &code));
      phases = LastLine(err);
      if (code != 0) std::fprintf(stderr, "driver failed (%d): %s", code, phases.c_str());
    }
    const Stats t = Of(times);
    std::printf(
        "5000 photos to a shown Photo List, whole process: median %.2f s (%.2f-%.2f), "
        "%d runs; target <= 15 s\nlast run: %s",
        t.median, t.low, t.high, runs, phases.c_str());
    return 0;
  }

  std::vector<double> ours, theirs;
  std::string phases;
  for (int r = 0; r < runs; ++r) {
    // Taking turns, so that neither side always meets a warm or a busy disk.
    for (int side = 0; side < 2; ++side) {
      const bool ombrix = (side == 0) == (r % 2 == 0);
      const fs::path dir = s.Copies(ombrix ? "ombrix" : "gpscorrelate");
      if (ombrix) {
        const fs::path work = s.root / ("work" + std::to_string(r));
        int code = 0;
        ours.push_back(Seconds(
            {s.driver.string(), s.logImage.string(), dir.string(), work.string()}, err, &code));
        phases = LastLine(err);
        if (code != 0) std::fprintf(stderr, "driver failed (%d): %s", code, phases.c_str());
      } else {
        std::vector<std::string> args = {"gpscorrelate", "-z", "+0:00", "-g", s.gpx.string()};
        for (const std::string& n : s.names) args.push_back((dir / n).string());
        int code = 0;
        theirs.push_back(Seconds(args, {}, &code));
        if (code < 0) std::fprintf(stderr, "gpscorrelate did not run (scripts/setup)\n");
      }
    }
  }
  const Stats a = Of(ours), b = Of(theirs);
  std::printf("ombrix (photobind_driver): median %.2f s (%.2f-%.2f)\n", a.median, a.low, a.high);
  std::printf("gpscorrelate:              median %.2f s (%.2f-%.2f)\n", b.median, b.low, b.high);
  std::printf("ratio of the medians: %.2f over %d runs each; target <= 1.0\nlast run: %s",
              a.median / b.median, runs, phases.c_str());
  return 0;
}
