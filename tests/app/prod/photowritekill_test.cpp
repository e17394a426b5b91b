// Write GPS Info into Photos of another instance of the program, killed
// while its new files lie beside the photos: the project opened again and
// the folder added again through the program's commands take no such file
// in as a photo, a media item or a place mark, and sweep them.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGui/QAction>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/prod/appfixture.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "common/testenv.h"
#include "common/wait.h"
#include "photo/core/photo.h"
#include "photo/core/photocmdobj.h"
#include "photo/core/photofixture.h"
#include "photo/core/photomgr.h"
#include "plat/file.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using apptest::Mgr;
using apptest::Q;

std::string g_readyFile;

// Tells the test that every new file lies beside its photo (naming this
// instance's own test folder, which the test removes), then waits to be
// killed.
int HoldBeforeTheRenames(plat::NewFileBatch::Step step, const fs::path&) {
  if (step != plat::NewFileBatch::Step::kSync) return 0;
  testenv::WriteFile(g_readyFile + ".part", testenv::Root().string());
  fs::rename(g_readyFile + ".part", g_readyFile);
  for (;;) ::pause();
}

std::vector<fs::path> TempFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (plat::IsTempFileName(e.path().filename().string())) out.push_back(e.path());
  return out;
}

CPhotoManager& Photos() {
  return CPhotoManager::g_GetPhotoMgr();
}

using PhotoWriteKillInstance = apptest::RunningAppTest;

// Run only as the other instance of the test below: the program started,
// the photos of the folder added, each given a position, and Write GPS Info
// into Photos chosen; held before its new files replace the photos.
TEST_F(PhotoWriteKillInstance, WritesGpsThroughTheWindowHeld) {
  const char* folder = std::getenv("OMBRIX_TEST_PHOTO_FOLDER");
  const char* ready = std::getenv("OMBRIX_TEST_READY");
  if (!folder || !ready) GTEST_SKIP() << "started by AKilledWriteGpsLeavesNothingThatComesBack";
  g_readyFile = ready;
  ASSERT_TRUE(app->Document()->NewPrj(QStringLiteral("Writer"), QString()));
  ASSERT_TRUE(photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFolder(QString::fromUtf8(folder)));
  ASSERT_GT(Photos().GetPhotoCount(), 0);
  for (CPhoto* p = Photos().GetFirstPhoto(); p; p = p->m_pNext) p->SetFoundPosition(8.0, 47.0, 400);
  plat::NewFileBatch::SetFault(&HoldBeforeTheRenames);
  Frame()->UpdateCommands();
  QAction* write = Frame()->Command(ID_WRITE_GPS_INFO);
  ASSERT_NE(write, nullptr);
  ASSERT_TRUE(write->isEnabled());
  write->trigger();
  ADD_FAILURE() << "the write was not held";
}

class PhotoWriteKillTest : public apptest::RunningAppTest {
 protected:
  void SetUp() override {
    apptest::RunningAppTest::SetUp();
    if (!photofix::HaveTools()) GTEST_SKIP() << "convert and exiftool are needed";
    ASSERT_TRUE(app->Document()->NewPrj(QStringLiteral("Trip"), QString()));
  }
  void TearDown() override {
    if (writer > 0) KillWriter();
    Photos().Clear();
    apptest::RunningAppTest::TearDown();
  }

  // This program again as the other instance, writing the folder's photos
  // until it is held.
  void StartWriter(const fs::path& folder) {
    ready = testenv::MakeTempDir("ready") / "held";
    setenv("OMBRIX_TEST_PHOTO_FOLDER", folder.c_str(), 1);
    setenv("OMBRIX_TEST_READY", ready.c_str(), 1);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=PhotoWriteKillInstance.WritesGpsThroughTheWindowHeld";
    char* argv[] = {self.data(), filter.data(), nullptr};
    // The instance runs its one case whatever part of the cases this run takes.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("GTEST_", 0) != 0) env.push_back(*e);
    env.push_back(nullptr);
    const int spawned = posix_spawn(&writer, self.c_str(), nullptr, nullptr, argv, env.data());
    unsetenv("OMBRIX_TEST_PHOTO_FOLDER");
    unsetenv("OMBRIX_TEST_READY");
    ASSERT_EQ(spawned, 0);
    int status = 0;
    const bool held = testenv::WaitUntil(
        [&] { return fs::exists(ready) || ::waitpid(writer, &status, WNOHANG) == writer; }, 180000);
    if (!fs::exists(ready)) writer = 0;
    ASSERT_TRUE(held && fs::exists(ready)) << "the other instance ended unheld: " << status;
  }

  void KillWriter() {
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    writer = 0;
    const fs::path writerRoot = testenv::ReadFile(ready);
    if (writerRoot.filename().string().rfind("ombrix-test-", 0) == 0) fs::remove_all(writerRoot);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }

  void ExpectNoTempItems() {
    for (CPhoto* p = Photos().GetFirstPhoto(); p; p = p->m_pNext)
      EXPECT_FALSE(plat::IsTempFileName(fs::path(p->m_strPath.toStdString()).filename().string()))
          << p->m_strPath.toStdString();
    EXPECT_EQ(Photos().GetMediaCount(), 0);
    kdzLib_C* lib = Mgr().GetObjLib();
    ASSERT_NE(lib, nullptr);
    for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_POI); o; o = kdzLib_C::NextObj(o, lib)) {
      auto* poi = static_cast<kdzPOI_S*>(o);
      if (poi->IsDeleted() || !poi->fName) continue;
      EXPECT_NE(std::u16string(poi->fName).rfind(u".~", 0), 0u)
          << QString::fromStdU16String(poi->fName).toStdString();
    }
  }

  pid_t writer = 0;
  fs::path ready;
};

// The photos of one folder are in the project; the other instance writes
// them and those of a second folder, and is killed before any new file
// replaces its photo. Every photo is as it was; opening the project again
// sweeps what lies beside its photos, adding the second folder sweeps that
// one, and nothing of it comes in.
TEST_F(PhotoWriteKillTest, AKilledWriteGpsLeavesNothingThatComesBack) {
  const fs::path pics = testenv::MakeTempDir("killpics");
  const fs::path first = pics / "first", second = pics / "second";
  std::map<fs::path, std::string> before;
  for (int i = 0; i < 3; ++i)
    for (const fs::path& dir : {first, second}) {
      fs::create_directories(dir);
      const fs::path p =
          photofix::MakeJpeg(dir, "IMG_056" + std::to_string(i) + ".JPG", 64, 48,
                             {"-DateTimeOriginal=2008:05:01 10:0" + std::to_string(i) + ":00"});
      before[p] = testenv::ReadFile(p);
    }
  photoCmdObj_C& cmd = photoCmdObj_C::g_GetPhotoCmdObj();
  ASSERT_TRUE(cmd.AddMediaFromFolder(Q(first)));
  ASSERT_EQ(Photos().GetPhotoCount(), 3);
  ASSERT_EQ(Mgr().SaveActivePrj(true), PRJ_OK);
  app->Document()->SetModifiedFlag(false);

  StartWriter(pics);
  ASSERT_EQ(TempFiles(first).size(), 3u);
  ASSERT_EQ(TempFiles(second).size(), 3u);
  KillWriter();
  for (const auto& [p, bytes] : before)
    EXPECT_TRUE(testenv::ReadFile(p) == bytes) << p << " was cut";

  ASSERT_TRUE(app->Document()->OpenPrj(QStringLiteral("Trip")));
  QApplication::processEvents();
  EXPECT_TRUE(TempFiles(first).empty());
  EXPECT_EQ(TempFiles(second).size(), 3u);
  EXPECT_EQ(Photos().GetPhotoCount(), 3);

  ASSERT_TRUE(cmd.AddMediaFromFolder(Q(pics)));
  QApplication::processEvents();
  EXPECT_TRUE(TempFiles(second).empty());
  EXPECT_EQ(Photos().GetPhotoCount(), 6);
  ExpectNoTempItems();
}

}  // namespace
