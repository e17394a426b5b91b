// Opening a package of 1,000,000 track points through the program's own
// path (the program started offscreen with the package on its command line:
// import, open, the views filled), against unpacking the same package
// (unzip -p to /dev/null) followed by a bare SQLite scan of every row of its
// database (every column of every row read once); whole processes, taking
// turns, median of five runs or more (OMBRIX_BENCH_RUNS) with the spread.
// A third side, the program started without a package (it makes its empty
// "Untitled" project, as at every start), gives the program's own start:
// the open's time is the median of the runs with the package less the
// median of those without, and its memory the difference of the peaks.
// Both ratios are printed: the open's own time and the whole process with
// the package, each against the unpack and scan.
// Targets: the open at most 1.5x the unpack and scan; the memory it adds at
// most 1.5x the size of the unpacked database.
//   bench_open
//   bench_open --make FILE            only makes the package (for profiling)
//   bench_open --open FILE | --empty  one run of the program, as measured
#include <sqlite3.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/prod/app.h"
#include "logger/core/gpslink.h"
#include "logger/core/logdecode.h"
#include "map/webbrowser.h"
#include "store/db/kdzlib.h"
#include "store/db/kdzobjdb.h"
#include "store/project/prjmgr.h"
#include "wholeproc.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPoints = 1000000;

// Every column of every row of every table, read once.
int Scan(const char* path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table';", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  unsigned long long rows = 0, sum = 0;
  for (const std::string& t : tables) {
    sqlite3_prepare_v2(db, ("SELECT * FROM " + t + ";").c_str(), -1, &st, nullptr);
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < cols; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_TEXT)
          sum += unsigned(sqlite3_column_bytes16(st, c));
        else
          sum += unsigned(sqlite3_column_int64(st, c));
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  std::printf("%llu rows %llu\n", rows, sum);
  return rows > kPoints ? 0 : 1;
}

// The program as main runs it, ended once the start-up (and the open of the
// package given) is done and its events are handled.
int Program(int argc, char** argv) {
  PrepareBrowserApp();
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ombrix"));
  QApplication::setOrganizationName(QStringLiteral("Ombrix"));
  QStringList args = QApplication::arguments();
  args.removeAt(1);  // the mode word
  CrevAzudavaApp app;
  const bool ok = app.InitInstance(args);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  bool opened = true;
  if (args.size() > 1) opened = prjMgr_C::g_GetPrjMgr().GetActivePrjName() == u"Big";
  app.ExitInstance();
  return ok && opened ? 0 : 1;
}

// A project of kPoints logged points in tracks of an hour, saved and packed.
bool MakePackage(const fs::path& dir, const fs::path& pkg) {
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  mgr.InitAppFolders(dir / "program");
  if (mgr.SetWorkspaceRoot(dir / "workspace") != PRJ_OK) return false;
  std::u16string name = u"Big";
  int err = 0;
  if (!mgr.CreatePrj(name, &err)) return false;
  LogPointArray_S points;
  if (!points.Init(kPoints)) return false;
  int64_t t = 1600000000;
  double lat = 46.5, lon = 7.25;
  for (int i = 0; i < kPoints; ++i) {
    t += i % 3600 == 0 ? 7200 : 1;
    lat += 1e-5;
    lon += i % 200 < 100 ? 1e-5 : -1e-5;
    LogPoint_S p{};
    p.time = t;
    p.valid = 1;
    p.latitude = lat;
    p.longitude = lon;
    p.height = float(i % 3000) / 4;
    p.speed = float(i % 90);
    points.Append(p);
  }
  ptrList_T<kdzLine_C> tracks;
  DeviceProgress_S progress;
  if (gpsLink_C::BuildTracks(&progress, mgr.GetPrjObjLib(), points, "Bench", tracks, 60) !=
      LOGGER_OK)
    return false;
  tracks.RemoveAll();
  if (mgr.SaveActivePrj() != PRJ_OK) return false;
  mgr.CloseActivePrj();
  return mgr.ExportPrjPackage(name, pkg) == PRJ_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--scan") == 0) return Scan(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {
    // Only the package, for profiling the open by hand.
    const fs::path pkg = fs::absolute(argv[2]);
    const fs::path work = pkg.parent_path() / ("bench_open_make_" + std::to_string(getpid()));
    QCoreApplication core(argc, argv);
    const bool made = MakePackage(work, pkg);
    std::error_code ec;
    fs::remove_all(work, ec);
    return made ? 0 : 1;
  }
  if (argc >= 2 && (std::strcmp(argv[1], "--open") == 0 || std::strcmp(argv[1], "--empty") == 0))
    return Program(argc, argv);

  const fs::path dir = fs::temp_directory_path() / ("bench_open_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path pkg = dir / "Big.qmm";
  const fs::path unpacked = dir / "unpacked";
  {
    QCoreApplication core(argc, argv);
    if (!MakePackage(dir / "maker", pkg)) {
      std::fprintf(stderr, "cannot make the package\n");
      return 1;
    }
  }
  fs::create_directories(unpacked);
  const std::string db = (unpacked / "qmuser.poi").string();
  std::system(("unzip -p '" + pkg.string() + "' qmuser.poi > '" + db + "'").c_str());
  const double dbMiB = double(fs::file_size(db)) / 1048576.0;

  // The program's runs live in a home of their own, made anew for each.
  const fs::path home = dir / "home";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);

  const std::string self = wholeproc::Self();
  std::vector<wholeproc::Side> sides = {
      {"open in the program (ours)", {self, "--open", pkg.string()}},
      {"unzip -p + bare SQLite scan",
       {"/bin/sh", "-c",
        "unzip -p '" + pkg.string() + "' > /dev/null && '" + self + "' --scan '" + db + "'"}},
      {"program without a package", {self, "--empty"}},
  };
  const bool ok = wholeproc::Alternate(sides, wholeproc::Runs(), [&](wholeproc::Side&) {
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::create_directories(home, ec);
  });
  std::printf(
      "Open of a package of %d points (%.1f MiB packed, database %.1f MiB), whole "
      "processes:\n",
      kPoints, double(fs::file_size(pkg)) / 1048576.0, dbMiB);
  for (const auto& s : sides) wholeproc::Print(s);
  int rc = 1;
  if (ok) {
    const double base = sides[1].Time().median;
    const double open = sides[0].Time().median - sides[2].Time().median;
    const double t = open / base;
    const double added = sides[0].Memory().median - sides[2].Memory().median;
    std::printf("  the open's own time (with the package less without) %.1f ms\n", open * 1e3);
    std::printf("  time ratio open/(unzip+scan) %.2f (target <= 1.50): %s\n", t,
                t <= 1.5 ? "met" : "NOT MET");
    std::printf("  whole process with the package/(unzip+scan) %.2f (program start included)\n",
                sides[0].Time().median / base);
    std::printf("  memory the open adds %.1f MiB = %.2fx the database (target <= 1.50): %s\n",
                added, added / dbMiB, added / dbMiB <= 1.5 ? "met" : "NOT MET");
    rc = 0;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
