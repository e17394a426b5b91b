// Opening a package of 1,000,000 track points through the program's own
// path, until the user's wait ends: the program started offscreen with the
// package on its command line (import, open, the views filled) until the
// tab shown at start, the web map, has drawn the package's tracks; against
// unpacking the same package (unzip -p to /dev/null) followed by a bare
// SQLite scan of every row of its database (every column of every row read
// once). Whole processes, taking turns, median of five runs or more
// (OMBRIX_BENCH_RUNS) with the spread.
// A third side, the program started without a package (it makes its empty
// "Untitled" project, as at every start) until its empty map page is drawn,
// gives the program's own start: the open's time is the median of the runs
// with the package less the median of those without, and its memory the
// difference of the peaks. Memory is given for the program's process and
// for its whole process tree (the browser engine's processes included).
// Targets: the open at most 1.5x the unpack and scan; the memory it adds to
// the process at most 1.5x the size of the unpacked database. Memory is
// measured offscreen; on a display the program takes about 105 MiB more,
// as the output says.
//   bench_open
//   bench_open --make FILE            only makes the package (for profiling)
//   bench_open --open FILE | --empty  one run of the program, as measured;
//                                     says on its error output where the
//                                     time went
#include <sqlite3.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWidgets/QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/prod/app.h"
#include "app/prod/frame/mainframe.h"
#include "logger/core/gpslink.h"
#include "logger/core/logdecode.h"
#include "map/googlemapview.h"
#include "map/webbrowser.h"
#include "store/db/kdzlib.h"
#include "store/db/kdzobjdb.h"
#include "store/model/kdzmodel.h"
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

// Asked of the web map page every few milliseconds: -1 until its load has
// run (the tracks are laid out in its load handler), then, once a frame
// with them has been drawn, the number of tracks it holds and its times in
// ms from the start of its navigation (read, parsed with its scripts run,
// load handler begun and ended, drawn). Two animation frames after the
// load: the first comes before the frame that shows the tracks is painted,
// the second once it has been.
constexpr char kDrawnProbe[] = R"(
(function () {
  if (document.readyState !== 'complete' || typeof qm === 'undefined' || !qm.map) return -1;
  if (window.benchDrawn !== undefined) return window.benchDrawn;
  if (!window.benchWaiting) {
    window.benchWaiting = true;
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        var n = performance.getEntriesByType('navigation')[0] || {};
        window.benchDrawn = {lines: Object.keys(qm.lines).length,
                             times: [n.responseEnd, n.domInteractive, n.loadEventStart,
                                     n.loadEventEnd, performance.now()]};
      });
    });
  }
  return -1;
})()
)";

double MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Waits until the web map page, the tab shown at start, has drawn every
// track of the open project; false when it is not the tab shown or the
// page has not drawn them within the time-out. Where the time went goes
// to the error output.
bool WaitUntilDrawn(CrevAzudavaApp& app, std::chrono::steady_clock::time_point t0) {
  CMainFrame* frame = app.MainFrame();
  auto* view = frame ? qobject_cast<CGoogleMapView*>(frame->UpperPage(kUpperWebMap)) : nullptr;
  if (!view || !view->IsActivePage()) {
    std::fprintf(stderr, "the web map is not the tab shown at start\n");
    return false;
  }
  prjObjLib_S* lib = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  ptrList_T<kdzLine_C> lines;
  if (lib) lib->GetLines(lines);
  const int tracks = lines.GetCount();
  // Shared with the probe's answers, which may come after the wait ended.
  struct Wait {
    QEventLoop loop;
    bool asking = false, drawn = false, over = false;
    QVariantList times;
  };
  auto wait = std::make_shared<Wait>();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&view, tracks, wait] {
    QWebEnginePage* page = view->Browser()->Document();
    if (wait->asking || !page || !view->IsMapPageShown() || view->IsRebuildPending()) return;
    wait->asking = true;
    page->runJavaScript(QString::fromLatin1(kDrawnProbe), [tracks, wait](const QVariant& v) {
      wait->asking = false;
      const QVariantMap m = v.toMap();
      if (wait->over || m.value(QStringLiteral("lines"), -1).toInt() != tracks) return;
      wait->times = m.value(QStringLiteral("times")).toList();
      wait->drawn = true;
      wait->loop.quit();
    });
  });
  poll.start(5);
  QTimer::singleShot(std::chrono::minutes(2), &wait->loop, &QEventLoop::quit);
  wait->loop.exec();
  wait->over = true;
  if (!wait->drawn) {
    std::fprintf(stderr, "the web map page did not draw its %d tracks\n", tracks);
    return false;
  }
  const double end = MsSince(t0);
  std::vector<double> t;
  for (const QVariant& v : wait->times) t.push_back(v.toDouble());
  if (t.size() == 5) {
    std::fprintf(stderr,
                 "drawn %.0f ms after the program began, %d tracks; the page: read %.0f ms, "
                 "parsed with its scripts %.0f, load handler %.0f, drawn %.0f after it\n",
                 end, tracks, t[0], t[1] - t[0], t[3] - t[2], t[4] - t[3]);
  }
  return true;
}

// The program as main runs it, ended once the tab shown at start has drawn
// the open project (the package given, else the empty one every start
// makes); the mark printed then ends its measured time.
int Program(int argc, char** argv) {
  PrepareBrowserApp();
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ombrix"));
  QApplication::setOrganizationName(QStringLiteral("Ombrix"));
  QStringList args = QApplication::arguments();
  args.removeAt(1);  // the mode word
  CrevAzudavaApp app;
  const auto t0 = std::chrono::steady_clock::now();
  bool ok = app.InitInstance(args) && !app.QuitPosted();
  std::fprintf(stderr, "start-up with the open %.0f ms\n", MsSince(t0));
  if (args.size() > 1) ok = ok && prjMgr_C::g_GetPrjMgr().GetActivePrjName() == u"Big";
  ok = ok && WaitUntilDrawn(app, t0);
  if (ok) wholeproc::PrintMark();
  app.ExitInstance();
  return ok ? 0 : 1;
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
  // Map tiles come from the network, whose delays are no part of the open:
  // a refused address makes every tile fail at once, alike on both sides
  // (the page draws its tracks without tiles).
  setenv("OMBRIX_TILE_URL", "http://127.0.0.1:9/{z}/{x}/{y}.png", 1);

  const std::string self = wholeproc::Self();
  std::vector<wholeproc::Side> sides = {
      {"open in the program (ours)", {self, "--open", pkg.string()}},
      {"unzip -p + bare SQLite scan",
       {"/bin/sh", "-c",
        "unzip -p '" + pkg.string() + "' > /dev/null && '" + self + "' --scan '" + db + "'"}},
      {"program without a package", {self, "--empty"}},
  };
  sides[0].untilMark = sides[2].untilMark = true;
  const bool ok = wholeproc::Alternate(sides, wholeproc::Runs(), [&](wholeproc::Side&) {
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::create_directories(home, ec);
  });
  std::printf(
      "Open of a package of %d points (%.1f MiB packed, database %.1f MiB), whole "
      "processes; the program's time ends when the web map has drawn the tracks:\n",
      kPoints, double(fs::file_size(pkg)) / 1048576.0, dbMiB);
  for (const auto& s : sides) wholeproc::PrintWithTree(s);
  int rc = 1;
  if (ok) {
    const double base = sides[1].Time().median;
    const double open = sides[0].Time().median - sides[2].Time().median;
    const double t = open / base;
    const double added = sides[0].Memory().median - sides[2].Memory().median;
    const double treeAdded = sides[0].TreeMemory().median - sides[2].TreeMemory().median;
    std::printf("  the open's own time (with the package less without) %.1f ms\n", open * 1e3);
    std::printf("  time ratio open/(unzip+scan) %.2f (target <= 1.50): %s\n", t,
                t <= 1.5 ? "met" : "NOT MET");
    std::printf("  with the package until drawn/(unzip+scan) %.2f (program start included)\n",
                sides[0].Time().median / base);
    std::printf(
        "  memory the open adds to the process %.1f MiB = %.2fx the database (target <= "
        "1.50): %s\n",
        added, added / dbMiB, added / dbMiB <= 1.5 ? "met" : "NOT MET");
    std::printf("  memory the open adds to the process tree %.1f MiB = %.2fx the database\n",
                treeAdded, treeAdded / dbMiB);
    std::printf("  memory with the package: process %.1f MiB, tree %.1f MiB\n",
                sides[0].Memory().median, sides[0].TreeMemory().median);
    // Offscreen the program draws into memory images; on a display its
    // window surfaces and the browser's drawing come on top.
    std::printf(
        "  memory measured offscreen (QT_QPA_PLATFORM=offscreen); on a display the program "
        "takes about 105 MiB more\n");
    // The program's own account of its last run of each kind.
    for (const wholeproc::Side* s : {&sides[0], &sides[2]}) {
      std::printf("  %s, last run:\n", s->name.c_str());
      std::istringstream lines(s->lastErrorOutput);
      for (std::string line; std::getline(lines, line);)
        if (line.find("start-up") != std::string::npos || line.find("drawn") != std::string::npos)
          std::printf("  %s\n", line.c_str());
    }
    rc = 0;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
