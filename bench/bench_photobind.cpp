// Add + bind + write of 1000 photos as cameras write them (about 285 KB
// each: EXIF with a maker note of a camera's size, an embedded thumbnail and
// an XMP packet) against a 64,000-point track, each side as a whole process
// on fresh copies of the same files, taking turns: the program's own path
// (photobind_driver: reads the logger memory image, adds the folder, binds,
// writes GPS) against gpscorrelate geotagging with a GPX of the same track.
// Before anything is timed, our side runs three times on fresh copies: each
// photo must come out as the same bytes every time, none through exiftool;
// then one run of each side is checked: both must have written the same
// position into every photo. Prints each side's median
// time and peak memory with the spread, the ratios, and the load average.
//   build/bench/bench_photobind [runs (5)]
//   build/bench/bench_photobind --list [runs (3)]   5000 photos added to a
//                                                    shown Photo List
//   build/bench/bench_photobind --turn [runs (5)]   200 portrait photos of
//       12 MP (4032 x 3024 stored, Orientation 6, a camera's tags, maker
//       note and thumbnail), which adding turns upright, bound and written,
//       against jpegtran turning each (`jpegtran -copy all -perfect -rotate
//       90`, one process a photo) followed by gpscorrelate on them all.
//   build/bench/bench_photobind --cameras [runs (5)]   the same 1000 photos
//       but each with the EXIF block real cameras of many makers wrote
//       (tests/common/cameraexif/, in turn: their maker notes, thumbnails
//       and byte orders), upright and dated as above, no XMP.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "wholeproc.h"

// exiv2 0.27 hands images out as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "imaging/exifdata.h"
#include "logger/core/gpslink.h"
#include "logger/core/logdecode.h"
#include "mtkimage/mtkimage.h"
#include "photo/core/photoexif.h"
#include "settings/viewoptions.h"
#include "store/exchange/gpxwriter.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kPoints = 64000;
int g_nPhotos = 1000;
// The turn comparison: 200 portrait photos of 12 MP.
bool g_turn = false;
// The photos carry real cameras' EXIF blocks instead of the made one.
bool g_cameras = false;
constexpr int kTurnPhotos = 200;
constexpr int kTurnWidth = 4032, kTurnHeight = 3024;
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

// The system's load averages of 1, 5 and 15 minutes.
std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

Stats Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

// A Canon maker note of 30 KB (five arrays of 3000 values, as a camera's
// colour and sensor data are), which both sides parse and write back.
bool AddMakerNote(const fs::path& photo) {
  try {
    auto image = Exiv2::ImageFactory::open(photo.string());
    image->readMetadata();
    Exiv2::ExifData& d = image->exifData();
    for (int t = 0; t < 5; ++t) {
      Exiv2::UShortValue v;
      for (int i = 0; i < 3000; ++i) v.value_.push_back(uint16_t((i * 7919 + t * 31) & 0xffff));
      char key[32];
      std::snprintf(key, sizeof key, "Exif.Canon.0x%04x", 0x4001 + t);
      d[key].setValue(&v);
    }
    image->writeMetadata();
    return true;
  } catch (...) {
    return false;
  }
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
    // it, and the same track as GPX for gpscorrelate. The walker stands
    // still for each photo (from a second before it to a second after), so
    // a side that takes the point before, the nearest one or a position
    // between two finds the same place.
    mtkimage::Builder b;
    double lat = 46.5, lon = 7.25;
    for (int i = 0; i < kPoints; ++i) {
      if (i % 60 != 30 && i % 60 != 31) lat += 1e-5, lon -= 1e-5;
      b.Add(mtkimage::MakeRecord(kStart + uint32_t(i), lat, lon, 500, 4));
    }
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

    // The photos as a camera writes them: a textured 1600 x 1200 picture,
    // a camera's tags with a maker note of a camera's size (30 KB, parsed
    // and written back by both sides), its 160 x 120 thumbnail and an XMP
    // packet, about 285 KB in all; copied and dated a minute apart over the
    // walk.
    const int w = g_turn ? kTurnWidth : 1600, h = g_turn ? kTurnHeight : 1200;
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 noise(7);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int n = int(noise() % 18);
        img.setPixel(x, y, qRgb((x / 5 + n) % 256, (y / 4 + n) % 256, ((x + y) / 9 + n) % 256));
      }
    const fs::path base = root / "base.jpg";
    const fs::path thumb = root / "thumb.jpg";
    img.save(QString::fromStdString(base.string()), "JPEG", g_turn ? 92 : 70);
    img.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(QString::fromStdString(thumb.string()), "JPEG", 80);
    if (Spawn({"exiftool", "-q", "-overwrite_original", "-Make=Canon", "-Model=Canon EOS 5D",
               "-ExposureTime=1/125", "-FNumber=5.6", "-ISO=200", "-FocalLength=35",
               g_turn ? "-Orientation#=6" : "-Orientation#=1", "-Flash#=16",
               "-XMP-dc:Creator=Bench", "-XMP-xmp:Rating=3", "-XMP-photoshop:City=Bern",
               "-XMP-xmp:CreatorTool=Canon EOS 5D", "-ThumbnailImage<=" + thumb.string(),
               base.string()}) != 0)
      return Fail("exiftool (scripts/setup)");
    if (!AddMakerNote(base)) return Fail("maker note");
    std::vector<fs::path> models{base};
    if (g_cameras && !CameraModels(img, &models)) return Fail("camera blocks");
    std::ofstream args(root / "args.txt");
    for (int i = 0; i < g_nPhotos; ++i) {
      char file[32];
      snprintf(file, sizeof file, "img%04d.jpg", i);
      names.push_back(file);
      fs::copy_file(models[size_t(i) % models.size()], originals / file);
      const QDateTime t = QDateTime::fromSecsSinceEpoch(kStart + 60 * i + 30, QTimeZone::utc());
      args << "-DateTimeOriginal="
           << t.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString() << "\n"
           << (g_cameras ? "-Orientation#=1\n" : "") << "-overwrite_original\n"
           << (originals / file).string() << "\n-execute\n";
    }
    args.close();
    if (Spawn({"exiftool", "-q", "-@", (root / "args.txt").string()}) != 0)
      return Fail("exiftool dates");
    std::printf("photos: %d of %.0f KB, track: %d points\n", g_nPhotos,
                double(fs::file_size(originals / names[0])) / 1024.0, kPoints);
    return true;
  }

  // The picture saved once for each camera block in tests/common/cameraexif
  // (in name order), the block as the EXIF segment right after the JFIF
  // header, as the camera wrote it.
  bool CameraModels(const QImage& img, std::vector<fs::path>* out) {
    out->clear();
    const fs::path plain = root / "plain.jpg";
    img.save(QString::fromStdString(plain.string()), "JPEG", 70);
    const std::string jpeg = ReadAll(plain);
    if (jpeg.compare(0, 4, "\xFF\xD8\xFF\xE0") != 0) return false;
    const size_t app0 = 4 + (size_t(uint8_t(jpeg[4])) << 8 | uint8_t(jpeg[5]));
    std::vector<fs::path> blocks;
    for (const auto& e :
         fs::directory_iterator(fs::path(OMBRIX_SOURCE_DIR) / "tests" / "common" / "cameraexif"))
      if (e.path().extension() == ".exif") blocks.push_back(e.path());
    std::sort(blocks.begin(), blocks.end());
    for (const fs::path& b : blocks) {
      const std::string block = ReadAll(b);
      if (block.size() < 8 || block.size() + 2 > 65535) return false;
      std::string segment = "\xFF\xE1";
      segment += char((block.size() + 2) >> 8);
      segment += char((block.size() + 2) & 0xFF);
      const fs::path model = root / b.filename().replace_extension(".jpg");
      std::ofstream(model, std::ios::binary)
          << jpeg.substr(0, app0) << segment << block << jpeg.substr(app0);
      out->push_back(model);
    }
    std::printf("camera blocks: %zu makers' models in turn\n", blocks.size());
    return !out->empty();
  }

  static std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

// The first exiftool on PATH; empty when there is none.
fs::path FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

// Runs our side three times, each on fresh copies (prepare), with an
// exiftool first on PATH that notes each of its runs: every photo must come
// out as the same bytes each time, and exiftool must never run. The last
// run's photos stay in ourDir for the position check. The driver's phase
// times of the first run; empty when the check failed.
template <class Prepare>
std::string CheckOursAlike(Setup& s, const wholeproc::Side& ours, Prepare prepare,
                           const fs::path& ourDir, const fs::path& err) {
  const fs::path real = FindOnPath("exiftool");
  const fs::path bin = s.root / "counting-bin", log = s.root / "exiftool-runs";
  fs::create_directories(bin);
  std::ofstream(bin / "exiftool") << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\nexec '"
                                  << real.string() << "' \"$@\"\n";
  fs::permissions(bin / "exiftool", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const fs::path first = s.root / "written-first";
  constexpr int kRuns = 3;
  std::string phases;
  int differing = 0;
  for (int run = 0; run < kRuns; ++run) {
    prepare();
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    const int code = Spawn(ours.argv, err);
    setenv("PATH", path.c_str(), 1);
    if (code != 0) {
      std::fprintf(stderr, "driver failed (%d): %s", code, LastLine(err).c_str());
      return {};
    }
    if (run == 0) {
      phases = LastLine(err);
      fs::remove_all(first);
      fs::copy(ourDir, first);
      continue;
    }
    for (const std::string& n : s.names)
      differing += Setup::ReadAll(ourDir / n) != Setup::ReadAll(first / n) ? 1 : 0;
  }
  std::string runs;
  if (fs::exists(log)) runs = Setup::ReadAll(log);
  const long exiftoolRuns = std::count(runs.begin(), runs.end(), '\n');
  std::printf(
      "check: %d runs of our side on fresh copies: %d of %d photos written as other bytes than "
      "the first run's, exiftool run %ld times\n",
      kRuns, differing, g_nPhotos, exiftoolRuns);
  if (differing != 0 || exiftoolRuns != 0) {
    std::fprintf(stderr, "our side wrote a photo differently or through exiftool: nothing timed\n");
    return {};
  }
  return phases;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const bool list = argc > 1 && std::string(argv[1]) == "--list";
  g_turn = argc > 1 && std::string(argv[1]) == "--turn";
  g_cameras = argc > 1 && std::string(argv[1]) == "--cameras";
  if (g_turn) g_nPhotos = kTurnPhotos;
  const bool mode = list || g_turn || g_cameras;
  const int runs = std::max(1, argc > (mode ? 2 : 1) ? std::atoi(argv[mode ? 2 : 1])
                               : list                ? 3
                                                     : wholeproc::Runs());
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

  // Each side gets fresh copies before each of its runs (the copy is not
  // timed); the driver a new work folder too.
  const fs::path ourDir = s.root / "ombrix", theirDir = s.root / "gpscorrelate";
  const fs::path work = s.root / "work";
  std::vector<std::string> correlate = {"gpscorrelate", "-z", "+0:00", "-g", s.gpx.string()};
  for (const std::string& n : s.names) correlate.push_back((theirDir / n).string());
  if (g_turn) {
    // One jpegtran a photo, each turning its file in place (it writes after
    // reading the whole picture), then gpscorrelate on them all.
    const std::string script =
        "for f in \"$1\"/*.jpg; do jpegtran -copy all -perfect -rotate 90 -outfile \"$f\" "
        "\"$f\" || exit 1; done; shift; exec \"$@\"";
    std::vector<std::string> sh = {"sh", "-c", script, "sh", theirDir.string()};
    sh.insert(sh.end(), correlate.begin(), correlate.end());
    correlate = sh;
  }
  std::vector<wholeproc::Side> sides = {
      {"ombrix (photobind_driver)",
       {s.driver.string(), s.logImage.string(), ourDir.string(), work.string()}},
      {g_turn ? "jpegtran each + gpscorrelate" : "gpscorrelate", correlate},
  };
  auto prepare = [&](wholeproc::Side& side) {
    std::error_code ec;
    if (&side == &sides[0]) {
      fs::remove_all(work, ec);
      s.Copies("ombrix");
    } else {
      s.Copies("gpscorrelate");
    }
  };

  // The check: our side three times on fresh copies, each photo the same
  // bytes every time and none handed to exiftool; then one run of the
  // other side and the position in every photo.
  const std::string phases = CheckOursAlike(
      s, sides[0], [&] { prepare(sides[0]); }, ourDir, err);
  if (phases.empty()) return 1;
  prepare(sides[1]);
  if (Spawn(correlate) < 0) {
    std::fprintf(stderr, "gpscorrelate did not run (scripts/setup)\n");
    return 1;
  }
  int same = 0, turned = 0;
  double worst = 0;
  for (const std::string& n : s.names) {
    ExifTags_S a, b;
    const bool read = ExifReadTags(ourDir / n, a) && ExifReadTags(theirDir / n, b);
    if (g_turn) {
      // Both sides turned the picture; ours says so in its Orientation.
      const QSize ours = QImageReader(QString::fromStdString((ourDir / n).string())).size();
      const QSize theirs = QImageReader(QString::fromStdString((theirDir / n).string())).size();
      turned += ours == QSize(kTurnHeight, kTurnWidth) && theirs == ours && read &&
                        a.orientation == 1 && a.make == std::string("Canon")
                    ? 1
                    : 0;
    }
    auto degrees = [](const ExifTags_S& t, bool lat) {
      const auto& dms = lat ? t.lat : t.lon;
      const auto& ref = lat ? t.latRef : t.lonRef;
      const double v = ExifDmsDegrees(*dms);
      return ref && !ref->empty() && ((*ref)[0] == 'S' || (*ref)[0] == 'W') ? -v : v;
    };
    if (!read || !a.lat || !a.lon || !b.lat || !b.lon) {
      std::fprintf(stderr, "%s: %s has no position\n", n.c_str(),
                   !read                ? "one side"
                   : (!a.lat || !a.lon) ? "ours"
                                        : "gpscorrelate's");
      continue;
    }
    // Points lie 1e-5 degrees apart: a photo put at a neighbouring point, or
    // half-way, is off by more than the writers' rounding (below 1e-6).
    const double d = std::max(std::abs(degrees(a, true) - degrees(b, true)),
                              std::abs(degrees(a, false) - degrees(b, false)));
    worst = std::max(worst, d);
    same += d < 2e-6 ? 1 : 0;
  }
  std::printf(
      "check: %d of %d photos hold the same position on both sides (largest "
      "difference %.1e degrees)\n",
      same, g_nPhotos, worst);
  if (same != g_nPhotos) {
    std::fprintf(stderr, "the sides wrote different positions: nothing timed\n");
    return 1;
  }
  if (g_turn) {
    std::printf("check: %d of %d photos turned upright on both sides\n", turned, g_nPhotos);
    if (turned != g_nPhotos) {
      std::fprintf(stderr, "a side did not turn every photo: nothing timed\n");
      return 1;
    }
  }

  const std::string loadBefore = LoadAverage();
  if (!wholeproc::Alternate(sides, runs, prepare)) return 1;
  const std::string loadAfter = LoadAverage();
  std::printf("add%s + bind + write of %d photos%s, whole processes, sides taking turns:\n",
              g_turn ? " (turned upright)" : "", g_nPhotos,
              g_cameras ? " with real cameras' EXIF blocks" : "");
  for (const wholeproc::Side& side : sides) wholeproc::Print(side);
  const double t = sides[0].Time().median / sides[1].Time().median;
  const double m = sides[0].Memory().median / sides[1].Memory().median;
  // CPU time beside the wall time: on a busy machine the wall time waits on
  // other processes, the CPU time much less so.
  for (const wholeproc::Side& side : sides) {
    const wholeproc::Stats c = side.Cpu();
    std::printf("  %-34s cpu (user+sys) %8.1f ms (%.1f..%.1f)\n", side.name.c_str(), c.median * 1e3,
                c.min * 1e3, c.max * 1e3);
  }
  std::printf("  cpu ratio ours/theirs %.2f\n", sides[0].Cpu().median / sides[1].Cpu().median);
  std::printf("  time ratio ours/theirs %.2f (target <= 1.00): %s\n", t,
              t <= 1.0 ? "met" : "NOT MET");
  if (g_turn)
    std::printf("  peak memory ratio ours/theirs %.2f (reported)\n", m);
  else
    std::printf("  peak memory ratio ours/theirs %.2f (target <= 1.20): %s\n", m,
                m <= 1.2 ? "met" : "NOT MET");
  std::printf("  load average (1, 5, 15 min): %s at the start, %s at the end\n", loadBefore.c_str(),
              loadAfter.c_str());
  std::printf("  driver phases of the checked run: %s", phases.c_str());
  return 0;
}
