// The files a write makes beside the photos: a Write GPS killed half-way
// leaves each photo whole and its new file beside it; while the writer runs
// nobody takes that file, once it has ended an add of the folder or the next
// opening of the project sweeps it, and it never comes in as a photo or a
// media item. Photos of the longest names are written and turned.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/wait.h"
#include "heldwriter.h"
#include "photo/core/photocmdobj.h"
#include "photomgr_fixture.h"
#include "plat/file.h"

namespace {

namespace fs = std::filesystem;
using photomgrtest::PhotoMgrTest;

using heldwriter::TempFiles;

std::string Bytes(const fs::path& p) {
  return testenv::ReadFile(p);
}

// Run only as the writer of the test below: adds the photos of the folders
// it is given, finds each a position and writes them, held before the new
// files replace the photos until it is killed.
TEST(PhotoTempFiles, WriterInstanceHeldBeforeItsRenames) {
  const char* folders = std::getenv("OMBRIX_TEST_PHOTO_FOLDERS");
  const char* ready = std::getenv("OMBRIX_TEST_READY");
  if (!folders || !ready) GTEST_SKIP() << "started by AKilledWriteGpsLeavesNoFileThatComesBack";
  photofix::EnsureGuiApp();
  ASSERT_TRUE(heldwriter::HoldTheNextWrite());
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  for (const QString& folder : QString::fromUtf8(folders).split(u'\n', Qt::SkipEmptyParts))
    mgr.AddMediaFromFolder(folder, false, nullptr, nullptr);
  ASSERT_GT(mgr.GetPhotoCount(), 0);
  for (CPhoto* p = mgr.GetFirstPhoto(); p; p = p->m_pNext) p->SetFoundPosition(8.0, 47.0, 400);
  mgr.WriteGpsToPhotos(nullptr, nullptr);
  ADD_FAILURE() << "the write was not held";
}

struct PhotoTempFilesTest : PhotoMgrTest {
  void TearDown() override {
    if (writer.Running()) writer.Kill();
    PhotoMgrTest::TearDown();
  }

  // Starts this program again as a writer of the photos in the folders and
  // waits until it holds their new files beside them.
  void StartWriter(const std::vector<fs::path>& folders) {
    std::string list;
    for (const fs::path& f : folders) list += f.string() + "\n";
    writer.Start("PhotoTempFiles.WriterInstanceHeldBeforeItsRenames",
                 {{"OMBRIX_TEST_PHOTO_FOLDERS", list}});
  }
  void KillWriter() { writer.Kill(); }
  void ExpectNoTempItems() { heldwriter::ExpectNoTempItems(mgr, prj.GetObjLib()); }

  heldwriter::Writer writer;
};

// Photos in two folders, those of the first already in the project, the
// second added while a Write GPS of another instance holds its new files
// beside them all; then that instance is killed.
TEST_F(PhotoTempFilesTest, AKilledWriteGpsLeavesNoFileThatComesBack) {
  REQUIRE_PHOTO_TOOLS();
  Track({photomgrtest::FT(2008, 5, 1, 10, 0, 0), photomgrtest::FT(2008, 5, 1, 10, 10, 0)});
  const fs::path first = pics, second = root / "more";
  fs::create_directories(second);
  std::map<fs::path, std::string> before;
  for (int i = 0; i < 4; ++i) {
    for (const fs::path& dir : {first, second}) {
      const fs::path p =
          photofix::MakeJpeg(dir, "IMG_05" + std::to_string(60 + i) + ".JPG", 64, 48,
                             {"-DateTimeOriginal=2008:05:01 10:0" + std::to_string(i) + ":00"});
      before[p] = Bytes(p);
    }
  }
  photoCmdObj_C& cmd = photoCmdObj_C::g_GetPhotoCmdObj();
  ASSERT_TRUE(cmd.AddMediaFromFolder(photofix::Q(first)));
  ASSERT_EQ(mgr.GetPhotoCount(), 4);

  StartWriter({first, second});
  ASSERT_EQ(TempFiles(first).size(), 4u);
  ASSERT_EQ(TempFiles(second).size(), 4u);

  // While the writer runs: its files are neither taken nor added.
  ASSERT_TRUE(cmd.AddMediaFromFolder(photofix::Q(second)));
  EXPECT_EQ(mgr.GetPhotoCount(), 8);
  ExpectNoTempItems();
  Reopen();
  EXPECT_EQ(mgr.GetPhotoCount(), 8);
  EXPECT_EQ(TempFiles(first).size(), 4u);
  EXPECT_EQ(TempFiles(second).size(), 4u);

  KillWriter();
  for (const auto& [p, bytes] : before) EXPECT_TRUE(Bytes(p) == bytes) << p << " was cut";
  ASSERT_EQ(TempFiles(second).size(), 4u);
  // The folder added again: what the killed writer left there goes.
  ASSERT_TRUE(cmd.AddMediaFromFolder(photofix::Q(second)));
  EXPECT_TRUE(TempFiles(second).empty());
  EXPECT_EQ(TempFiles(first).size(), 4u);
  // The project opened again: so does what it left beside the other photos.
  Reopen();
  EXPECT_TRUE(TempFiles(first).empty());
  EXPECT_EQ(mgr.GetPhotoCount(), 8);
  EXPECT_EQ(mgr.GetMediaCount(), 0);
  ExpectNoTempItems();
  EXPECT_TRUE(shell.messages.empty()) << shell.messages.front().toStdString();
}

// What a killed writer of an earlier version left (a counter in the name)
// is known as such too: never added, and swept once its process has ended.
TEST_F(PhotoTempFilesTest, AnEarlierVersionsLeftoversAreSweptAndNeverAdded) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path p = Jpeg("IMG_0565.JPG", "2008:05:01 10:00:00");
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const fs::path left = pics / (".~IMG_0565.JPG." + std::to_string(dead) + ".2144.tmp");
  const fs::path running = pics / (".~IMG_0566.JPG." + std::to_string(::getppid()) + ".7.tmp");
  fs::copy_file(p, left);
  fs::copy_file(p, running);
  mgr.AddMediaFromFolder(photofix::Q(pics), false, nullptr, nullptr);
  EXPECT_EQ(mgr.GetPhotoCount(), 1);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_EQ(mgr.AddPhoto(photofix::Q(running)), nullptr);
  EXPECT_EQ(mgr.GetPhotoCount(), 1);
  ExpectNoTempItems();
}

// A photo whose name takes the 255 bytes a folder allows, in ASCII and in
// Japanese (three bytes a character), is written and turned like any other.
TEST_F(PhotoTempFilesTest, PhotosOfTheLongestNamesAreWrittenAndTurned) {
  REQUIRE_PHOTO_TOOLS();
  std::string japanese;
  for (int i = 0; i < 83; ++i) japanese += "\xE5\x86\x99";  // 249 bytes
  const std::string names[] = {std::string(251, 'a') + ".jpg", japanese + "1.jpeg"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_EQ(name.size(), 255u);
    mgr.Clear();
    shell.messages.clear();
    // Made under a short name: exiftool's own file beside it would not fit.
    const fs::path p = pics / name;
    fs::rename(
        photofix::MakeJpeg(pics, "short.jpg", 64, 48, {"-DateTimeOriginal=2008:05:01 10:00:00"}),
        p);
    CPhoto* photo = Add(p);
    ASSERT_NE(photo, nullptr);
    photo->SetFoundPosition(8.25, 47.5, 412);
    mgr.WriteGpsToPhotos(nullptr, nullptr);
    EXPECT_TRUE(shell.messages.empty()) << shell.messages.front().toStdString();
    EXPECT_EQ(photofix::Tag(p, "GPSLatitudeRef"), "N");
    EXPECT_TRUE(mgr.RotatePhoto(photo, PHOTO_TURN_CW));
    EXPECT_TRUE(shell.messages.empty()) << shell.messages.front().toStdString();
    EXPECT_EQ(photofix::Tag(p, "ImageWidth"), "48");
    EXPECT_TRUE(TempFiles(pics).empty());
    fs::remove(p);
  }
}

}  // namespace
