// The program's own Add Photos/Media > From Folder on a folder of portrait
// photos, which the add turns upright, as one process, for
// bench_turnmemory to measure its peak memory.
//   turnmemory_driver <photo folder> <work folder> <turn budget in bytes, 0: none>
// Prints the photos added and turned, and the process's peak memory.
#include <sys/resource.h>

#include <QtGui/QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "benchproject.h"
#include "photo/core/photo.h"
#include "photo/core/photomgr.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <photo folder> <work folder> <budget bytes>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  if (!MakeBenchProject(argv[2])) return 3;
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  const unsigned long long budget = std::strtoull(argv[3], nullptr, 10);
  mgr.m_nTurnBudget = budget ? budget : std::numeric_limits<uint64_t>::max();
  mgr.AddMediaFromFolder(QString::fromStdString(argv[1]), false, nullptr, nullptr);
  int turned = 0;
  for (CPhoto* p = mgr.GetFirstPhoto(); p; p = p->m_pNext)
    turned += p->m_nOrientation == 6 && p->GetViewTurn() == 0 ? 1 : 0;
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  std::printf("photos=%d turned=%d peak_kib=%ld\n", mgr.GetPhotoCount(), turned, ru.ru_maxrss);
  return 0;
}
