// View in Google Earth under ThreadSanitizer: the photo writer runs while the
// user removes the photos and opens another project. The photo code is built
// instrumented into this program; it fails when the sanitizer reports a race
// or a photo is missing from the viewed folder.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "photo/core/photo.h"
#include "photo/core/photomgr.h"
#include "store/command/cmdsvc.h"
#include "store/project/prjmgr.h"

// Builds a scratch home and twelve dated JPEGs, adds them to the photo manager in a first project
// and starts the view. While the writer may still be at work, main empties the photo list, creates
// a second project and loads its photos. The files are looked for after JoinKmzWriter, by
// thumbnail names saved before the removal.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// Exit code for a failed exiftool call, kept apart from the 1 that Fail returns.
constexpr int kSkip = 77;

// Takes its arguments by value because posix_spawnp wants writable char pointers, which point into
// these strings until the child has been waited for. Returns the child's exit code, or -1 when it
// could not be started or ended by a signal.
int Spawn(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  // The argument array has to end with a null pointer.
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Answers at once and shows nothing; OpenUrl reports success without opening a viewer.
struct Shell : cmdShell_I {
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() override { return nullptr; }
  int MessageBox(const QString&, int) override { return kIdOK; }
  bool OpenUrl(const QUrl&) override { return true; }
  void SetStatusText(int, const QString&) override {}
  void SelectLowerTab(int) override {}
  void HideMapPopups() override {}
  bool EditPlaceMark(kdzPOI_C*, const QString&) override { return false; }
  bool EditDestination(kdzPOI_C*, bool) override { return false; }
};

int Fail(const char* what) {
  std::fprintf(stderr, "kmzview: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/kmzviewXXXXXX";
  if (!mkdtemp(tmpl)) return Fail("no temporary folder");
  const fs::path root = tmpl;
  for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
    fs::create_directories(root / v);
    setenv(v, (root / v).c_str(), 1);
  }
  // The platform plugin is chosen when QGuiApplication is constructed, so this has to be set
  // before it.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);

  // Pictures with capture times (exiftool writes them).
  const fs::path pics = root / "pics";
  fs::create_directories(pics);
  std::vector<std::string> exif = {"exiftool", "-q", "-overwrite_original",
                                   "-DateTimeOriginal=2008:05:01 10:00:00"};
  for (int i = 0; i < 12; ++i) {
    QImage img(800, 600, QImage::Format_RGB32);
    // Hues run from 0 to 11 * 30 = 330, within the 0 to 359 that fromHsv accepts.
    img.fill(QColor::fromHsv(i * 30, 200, 200));
    const fs::path p = pics / ("p" + std::to_string(i) + ".jpg");
    img.save(QString::fromStdString(p.string()), "JPEG", 90);
    exif.push_back(p.string());
  }
  // One exiftool run dates all twelve files, as their paths were appended to the same argument
  // list.
  if (Spawn(exif) != 0) {
    std::fprintf(stderr, "kmzview: exiftool is needed (scripts/setup)\n");
    return kSkip;
  }

  prjMgr_C& prj = prjMgr_C::g_GetPrjMgr();
  fs::create_directories(root / "program" / "icon");
  prj.InitAppFolders(root / "program");
  if (prj.SetWorkspaceRoot(root / "Workspace") != PRJ_OK) return Fail("no workspace");
  int err = 0;
  std::u16string first = u"First";
  if (!prj.CreatePrj(first, &err)) return Fail("no project");
  Shell shell;
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  GetCmdServices() = cmdServices_S{nullptr, &mgr, nullptr, &shell};
  for (const auto& e : fs::directory_iterator(pics))
    if (!mgr.AddPhoto(QString::fromStdString(e.path().string()))) return Fail("photo not added");
  // The names are copied now because the list is empty by the time the folder is checked.
  std::vector<QString> names;
  for (CPhoto* p = mgr.GetFirstPhoto(); p; p = p->m_pNext) names.push_back(p->GetThumbName());

  if (!mgr.ViewInGoogleEarth(320)) return Fail("view did not start");
  const QString folder = mgr.GetLastViewFolder();
  // Meanwhile: every photo removed, another project opened.
  while (mgr.GetFirstPhoto()) mgr.RemovePhoto(mgr.GetFirstPhoto());
  std::u16string second = u"Second";
  if (!prj.CreatePrj(second, &err)) return Fail("no second project");
  mgr.LoadPrjPhotos();
  // Without this wait the check below could run before the last files are written.
  mgr.JoinKmzWriter();

  int missing = 0;
  for (const QString& n : names)
    if (!QFile::exists(folder + QStringLiteral("/photo/") + n)) ++missing;
  // Shell is a local of main, so the services let go of it while it still exists.
  GetCmdServices() = cmdServices_S{};
  prj.CloseActivePrj();
  QDir(QString::fromStdString(root.string())).removeRecursively();
  QDir(folder).removeRecursively();
  // Judged after the clean-up, so both folders are removed even when photos are missing.
  if (missing) return Fail("photos missing from the viewed folder");
  std::puts("kmzview: ok");
  return 0;
}
