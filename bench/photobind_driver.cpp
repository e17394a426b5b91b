// The program's own Add Photos/Media > From Folder, binding and Write GPS
// Info into Photos as one process, for bench_photobind to time against
// gpscorrelate. Reads the track from a logger memory image as Read Log does.
//   photobind_driver <memory image> <photo folder> <work folder> [--list]
// With --list the Photo List page is shown (offscreen) and the add runs
// through the Add command, ending when the list shows every photo; without
// it, the photos are bound and written. Phase times go to stderr.
#include <QtCore/QElapsedTimer>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "benchproject.h"
#include "logger/core/gpslink.h"
#include "logger/core/logdecode.h"
#include "photo/core/photo.h"
#include "photo/core/photocmdobj.h"
#include "photo/core/photomgr.h"
#include "photo/photogrid.h"
#include "photo/photolistdlg.h"
#include "settings/viewoptions.h"
#include "store/command/cmdsvc.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <memory image> <photo folder> <work folder> [--list]\n",
                 argv[0]);
    return 2;
  }
  const bool list = argc > 4 && std::string(argv[4]) == "--list";
  QApplication app(argc, argv);
  QElapsedTimer clock;
  clock.start();

  if (!MakeBenchProject(argv[3])) return 3;
  prjMgr_C& prj = prjMgr_C::g_GetPrjMgr();

  // The track, as Read Log builds it from the logger's memory.
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  LogPointArray_S points;
  points.Init();
  if (DecodeLogImage(image.data(), image.size(), points) != kLogDecodeOk) return 4;
  ptrList_T<kdzLine_C> tracks;
  if (gpsLink_C::BuildTracks(nullptr, prj.GetPrjObjLib(), points, "bench", tracks, 60) != 0)
    return 4;
  AppViewOptions_S& opts = AppViewOptions_S::g_GetViewOptions();
  opts.m_photoZone = ZoneTime_C();
  opts.m_nMaxDiffPhotoTime = 120;
  const qint64 trackMs = clock.elapsed();

  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  const QString folder = QString::fromStdString(argv[2]);
  if (list) {
    GetCmdServices().photos = &mgr;
    CPhotoListDlg page;
    page.resize(1000, 600);
    page.show();
    QApplication::processEvents();
    const qint64 start = clock.elapsed();
    photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFolder(folder);
    while (page.Grid()->Model()->rowCount() < mgr.GetPhotoCount() || page.IsRefreshPending())
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QApplication::processEvents();
    std::fprintf(stderr, "track_ms=%lld add_to_list_ms=%lld photos=%d rows=%d\n",
                 (long long)trackMs, (long long)(clock.elapsed() - start), mgr.GetPhotoCount(),
                 page.Grid()->Model()->rowCount());
    return mgr.GetPhotoCount() > 0 ? 0 : 5;
  }
  mgr.AddMediaFromFolder(folder, true, nullptr, nullptr);
  mgr.SortPhotos();
  const qint64 addMs = clock.elapsed();
  mgr.BindByTime();
  const qint64 bindMs = clock.elapsed();
  mgr.WriteGpsToPhotos(nullptr, nullptr);
  const qint64 writeMs = clock.elapsed();
  int bound = 0;
  for (CPhoto* p = mgr.GetFirstPhoto(); p; p = p->m_pNext) bound += p->m_pBoundPoint ? 1 : 0;
  std::fprintf(stderr, "track_ms=%lld add_ms=%lld bind_ms=%lld write_ms=%lld bound=%d\n",
               (long long)trackMs, (long long)(addMs - trackMs), (long long)(bindMs - addMs),
               (long long)(writeMs - bindMs), bound);
  return bound > 0 ? 0 : 5;
}
