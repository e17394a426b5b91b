// Positions written into many photos at once: whatever fails or is
// cancelled once the new files are written beside the photos, each photo
// ends whole (its old bytes, or the new position), no new file stays beside
// it, and the message names every photo that was not written. Adding and
// writing read each photo once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/opencounter.h"
#include "photomgr_fixture.h"
#include "plat/file.h"

namespace {

namespace fs = std::filesystem;
using photomgrtest::PhotoMgrTest;

plat::NewFileBatch::Step g_failStep;
std::string g_failName;  // the photo whose rename fails; "" fails the sync

int FailOne(plat::NewFileBatch::Step step, const fs::path& file) {
  if (step != g_failStep) return 0;
  if (step == plat::NewFileBatch::Step::kSync) return EIO;
  return file.filename().string().rfind(".~" + g_failName + ".", 0) == 0 ? EIO : 0;
}

struct PhotoBatchTest : PhotoMgrTest {
  void TearDown() override {
    plat::NewFileBatch::SetFault(nullptr);
    PhotoMgrTest::TearDown();
  }
};

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using testenv::OpenCounter;

// Adding a photo with a camera's thumbnail opens it twice: a look at what
// the name is, and one read for its size, kind, tags and thumbnail. Writing
// its position reads it once more; nothing else opens it.
TEST_F(PhotoBatchTest, AddingAndWritingReadEachPhotoOnce) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path thumb = photofix::MakeJpeg(root, "thumb.jpg", 160, 120);
  const fs::path p = photofix::MakeJpeg(
      pics, "a.jpg", 640, 480,
      {"-DateTimeOriginal=2008:05:01 10:00:00", "-ThumbnailImage<=" + thumb.string()});
  OpenCounter opens(pics, "a.jpg");
  CPhoto* photo = Add(p);
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(opens.Take(), 2);
  EXPECT_TRUE(fs::exists(fs::path(mgr.GetThumbFolder().toStdString()) /
                         photo->GetThumbName().toStdString()));
  photo->SetFoundPosition(8.0, 47.0, 400);
  mgr.WriteGpsToPhotos(nullptr, nullptr);
  EXPECT_EQ(opens.Take(), 1);
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_NEAR(std::stod("0" + photofix::Tag(p, "GPSLatitude")), 47.0, 1e-6);
}

TEST_F(PhotoBatchTest, AFailureOrCancelMidBatchLeavesEveryPhotoWholeAndSaysWhich) {
  REQUIRE_PHOTO_TOOLS();
  using S = plat::NewFileBatch::Step;
  struct Case {
    const char* what;
    S step;
    bool fault;
    std::string failing;     // the photo whose rename fails
    int cancelAt;            // the progress report answered with cancel; -1 none
    const char* notWritten;  // the photos the message names, by letter
    const char* reason;
  };
  const Case cases[] = {
      {"all written", S::kRename, false, "", -1, "", ""},
      {"one rename fails", S::kRename, true, "c.jpg", -1, "c", "the file could not be written"},
      {"the sync fails", S::kSync, true, "", -1, "abcde", "the file could not be written"},
      {"cancelled at the third photo", S::kRename, false, "", 3, "abcde",
       "cancelled before it was written"},
  };
  const std::string letters = "abcde";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mgr.Clear();
    shell.messages.clear();
    fs::remove_all(pics);
    fs::create_directories(pics);
    std::vector<fs::path> paths;
    std::vector<std::string> before;
    std::vector<CPhoto*> photos;
    for (size_t k = 0; k < letters.size(); ++k) {
      paths.push_back(Jpeg(std::string(1, letters[k]) + ".jpg", "2008:05:01 10:00:00"));
      before.push_back(testenv::ReadFile(paths.back()));
      photos.push_back(Add(paths.back()));
      ASSERT_NE(photos.back(), nullptr);
      photos.back()->SetFoundPosition(8.0 + 0.1 * double(k), 47.0, 400);
    }
    g_failStep = c.step;
    g_failName = c.failing;
    plat::NewFileBatch::SetFault(c.fault ? &FailOne : nullptr);
    struct Answer {
      int cancelAt, reports = 0;
    } answer{c.cancelAt};
    mgr.WriteGpsToPhotos(
        [](int, QString, void* user) {
          auto* a = static_cast<Answer*>(user);
          return ++a->reports != a->cancelAt;
        },
        &answer);
    plat::NewFileBatch::SetFault(nullptr);

    std::vector<std::string> expected;
    for (const fs::path& p : paths) expected.push_back(p.filename().string());
    EXPECT_EQ(Names(pics), expected) << "nothing is left beside the photos";
    const std::string notWritten = c.notWritten;
    for (size_t k = 0; k < letters.size(); ++k) {
      SCOPED_TRACE(paths[k].filename().string());
      const bool kept = notWritten.find(letters[k]) != std::string::npos;
      if (kept) {
        EXPECT_EQ(testenv::ReadFile(paths[k]), before[k]);
        EXPECT_TRUE(photos[k]->m_bPosChanged) << "a later write tries again";
      } else {
        EXPECT_NEAR(std::stod("0" + photofix::Tag(paths[k], "GPSLongitude")), 8.0 + 0.1 * double(k),
                    1e-6);
        EXPECT_FALSE(photos[k]->m_bPosChanged);
      }
    }
    if (notWritten.empty()) {
      EXPECT_TRUE(shell.messages.empty());
    } else {
      ASSERT_EQ(shell.messages.size(), 1u);
      QStringList lines = shell.messages[0].split(u'\n').mid(1);
      lines.sort();
      QStringList want;
      for (char l : notWritten) want << QStringLiteral("%1.jpg (%2)").arg(QChar(l), c.reason);
      EXPECT_EQ(lines, want);
    }
  }
}

}  // namespace
