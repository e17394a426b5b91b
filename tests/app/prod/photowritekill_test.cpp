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
#include "app/prod/framecommand.h"
#include "common/testenv.h"
#include "common/wait.h"
#include "photo/core/heldwriter.h"
#include "photo/core/photo.h"
#include "photo/core/photocmdobj.h"
#include "photo/core/photofixture.h"
#include "photo/core/photomgr.h"
#include "plat/file.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

namespace fs = std::filesystem;
using apptest::Mgr;
using apptest::Q;

using heldwriter::TempFiles;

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
  ASSERT_TRUE(app->Document()->NewPrj(QStringLiteral("Writer"), QString()));
  ASSERT_TRUE(photoCmdObj_C::g_GetPhotoCmdObj().AddMediaFromFolder(QString::fromUtf8(folder)));
  ASSERT_GT(Photos().GetPhotoCount(), 0);
  for (CPhoto* p = Photos().GetFirstPhoto(); p; p = p->m_pNext) p->SetFoundPosition(8.0, 47.0, 400);
  ASSERT_TRUE(heldwriter::HoldTheNextWrite());
  apptest::RunCommand(Frame(), ID_WRITE_GPS_INFO);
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
    if (writer.Running()) writer.Kill();
    Photos().Clear();
    apptest::RunningAppTest::TearDown();
  }

  // This program again as the other instance, writing the folder's photos
  // until it is held.
  void StartWriter(const fs::path& folder) {
    writer.Start("PhotoWriteKillInstance.WritesGpsThroughTheWindowHeld",
                 {{"OMBRIX_TEST_PHOTO_FOLDER", folder.string()}});
  }
  void KillWriter() { writer.Kill(); }
  void ExpectNoTempItems() { heldwriter::ExpectNoTempItems(Photos(), Mgr().GetObjLib()); }

  heldwriter::Writer writer;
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
