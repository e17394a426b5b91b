// Files that replace their targets together: written beside them, made
// durable at once, renamed one by one. Whatever fails or is given up, each
// target ends either its old or its new content, and nothing of the batch
// stays beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/tempnames.h"
#include "common/testenv.h"
#include "plat/file.h"
#include "plat/lockprobe.h"

namespace fs = std::filesystem;

namespace {

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The step and the target name whose new file the fault hook makes fail.
plat::NewFileBatch::Step g_failStep;
std::string g_failName;

int FailOne(plat::NewFileBatch::Step step, const fs::path& file) {
  if (step != g_failStep) return 0;
  if (step == plat::NewFileBatch::Step::kSync) return EIO;
  // A new file is named ".~<target name>.<pid>.<n>.tmp".
  return file.filename().string().rfind(".~" + g_failName + ".", 0) == 0 ? EIO : 0;
}

struct Batch : ::testing::Test {
  fs::path dir = testenv::MakeTempDir("batch");
  std::vector<std::string> files = {"a.jpg", "b.jpg", "c.jpg"};

  void SetUp() override {
    for (const std::string& f : files) testenv::WriteFile(dir / f, "old " + f);
  }
  void TearDown() override { plat::NewFileBatch::SetFault(nullptr); }

  // Writes every file's new content into the batch; the numbers of the files.
  std::vector<size_t> WriteAll(plat::NewFileBatch& batch) {
    std::vector<size_t> index;
    for (const std::string& f : files) {
      plat::NewFile file;
      EXPECT_FALSE(batch.Create(&file, plat::Writer::kPhotoTagsBatch, dir / f));
      const std::string text = "new " + f;
      EXPECT_TRUE(file.Out().WriteAll(text.data(), text.size()));
      size_t i = 0;
      EXPECT_FALSE(batch.Adopt(&file, &i));
      index.push_back(i);
    }
    return index;
  }
};

}  // namespace

// Until a file is durable and renamed its target keeps the old content; then
// it holds the new one, and nothing else is left in the folder.
TEST_F(Batch, TargetsChangeOnlyByTheirOwnRenameAfterTheSync) {
  plat::NewFileBatch batch;
  const std::vector<size_t> index = WriteAll(batch);
  EXPECT_EQ(batch.PendingBytes(), 3u * 9u);
  for (const std::string& f : files) EXPECT_EQ(testenv::ReadFile(dir / f), "old " + f);
  // Nothing that is not yet on the disk may replace a photo.
  EXPECT_EQ(batch.Rename(index[0]), std::errc::invalid_argument);
  EXPECT_EQ(testenv::ReadFile(dir / "a.jpg"), "old a.jpg");

  ASSERT_FALSE(batch.Sync());
  ASSERT_FALSE(batch.Rename(index[0]));
  EXPECT_EQ(testenv::ReadFile(dir / "a.jpg"), "new a.jpg");
  EXPECT_EQ(testenv::ReadFile(dir / "b.jpg"), "old b.jpg");
  ASSERT_FALSE(batch.Rename(index[1]));
  ASSERT_FALSE(batch.Rename(index[2]));
  EXPECT_FALSE(batch.SyncFolders());
  for (const std::string& f : files) EXPECT_EQ(testenv::ReadFile(dir / f), "new " + f);
  EXPECT_EQ(Names(dir), files);
  EXPECT_EQ(batch.PendingBytes(), 0u);
}

// A failure after the new files were written: a failed sync leaves every
// target old, a failed rename that one target; the batch given up removes
// what was not renamed, and whatever happened no new file stays behind.
TEST_F(Batch, AFailureMidBatchLeavesEachTargetWholeAndNoNewFiles) {
  struct Case {
    const char* what;
    plat::NewFileBatch::Step step;
    std::string failing;  // target whose rename fails ("" for the sync)
    int renameFirst;      // renames done before the batch is given up
    std::vector<bool> becameNew;
  };
  using S = plat::NewFileBatch::Step;
  const Case cases[] = {
      {"the sync fails", S::kSync, "", 0, {false, false, false}},
      {"the second rename fails", S::kRename, "b.jpg", 3, {true, false, true}},
      {"given up after one rename", S::kRename, "", 1, {true, false, false}},
      {"given up before any rename", S::kRename, "", 0, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    g_failStep = c.step;
    g_failName = c.failing;
    plat::NewFileBatch::SetFault(&FailOne);
    {
      plat::NewFileBatch batch;
      const std::vector<size_t> index = WriteAll(batch);
      const std::error_code synced = batch.Sync();
      EXPECT_EQ(bool(synced), c.step == S::kSync);
      if (!synced) {
        for (int k = 0; k < c.renameFirst; ++k)
          EXPECT_EQ(bool(batch.Rename(index[size_t(k)])), files[size_t(k)] == c.failing);
        batch.SyncFolders();
      }
      if (c.renameFirst == 0 || c.step == S::kSync) batch.Abandon();
    }  // what is left goes with the batch
    plat::NewFileBatch::SetFault(nullptr);
    for (size_t k = 0; k < files.size(); ++k)
      EXPECT_EQ(testenv::ReadFile(dir / files[k]), (c.becameNew[k] ? "new " : "old ") + files[k]);
    EXPECT_EQ(Names(dir), files);
  }
}

// The batch makes its files through the one creation path: a link or a pipe
// planted at the names it would take is passed over and left as it was.
TEST_F(Batch, PassesOverLinksAndPipesAtItsNames) {
  const fs::path victim = dir / "victim";
  testenv::WriteFile(victim, "victim");
  std::vector<fs::path> planted;
  for (const fs::path& n : testenv::TempNamesAhead(dir / "a.jpg", 6)) {
    if (planted.size() % 2)
      ASSERT_EQ(::mkfifo(n.c_str(), 0600), 0);
    else
      fs::create_symlink(victim, n);
    planted.push_back(n);
  }
  testenv::HangGuard guard("a batch past a planted pipe", 20);
  plat::NewFileBatch batch;
  plat::NewFile file;
  ASSERT_FALSE(batch.Create(&file, plat::Writer::kPhotoTagsBatch, dir / "a.jpg"));
  ASSERT_TRUE(file.Out().WriteAll("new", 3));
  size_t i = 0;
  ASSERT_FALSE(batch.Adopt(&file, &i));
  ASSERT_FALSE(batch.Sync());
  ASSERT_FALSE(batch.Rename(i));
  EXPECT_EQ(testenv::ReadFile(dir / "a.jpg"), "new");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "a.jpg")));
  EXPECT_EQ(testenv::ReadFile(victim), "victim");
  for (size_t k = 0; k < planted.size(); ++k) {
    const fs::file_status st = fs::symlink_status(planted[k]);
    EXPECT_TRUE(k % 2 ? fs::is_fifo(st) : fs::is_symlink(st)) << planted[k];
  }
}

// Each file of a batch is locked from its creation until it is renamed,
// dropped or given up with the batch, through the close at its adoption
// and the sync; a renamed target is not locked any more.
TEST_F(Batch, EachFileStaysLockedUntilRenamedOrDropped) {
  std::vector<fs::path> made;
  {
    plat::NewFileBatch batch;
    std::vector<size_t> index;
    for (const std::string& f : files) {
      plat::NewFile file;
      ASSERT_FALSE(batch.Create(&file, plat::Writer::kPhotoTagsBatch, dir / f));
      ASSERT_TRUE(file.Out().WriteAll("new", 3));
      made.push_back(file.Path());
      EXPECT_TRUE(testenv::LockHeld(made.back())) << "created";
      size_t i = 0;
      ASSERT_FALSE(batch.Adopt(&file, &i));
      index.push_back(i);
      EXPECT_TRUE(testenv::LockHeld(made.back())) << "adopted";
    }
    ASSERT_FALSE(batch.Sync());
    for (const fs::path& m : made) EXPECT_TRUE(testenv::LockHeld(m)) << "synced " << m;
    ASSERT_FALSE(batch.Rename(index[0]));
    EXPECT_FALSE(testenv::LockHeld(dir / files[0])) << "the lock outlives the rename";
    batch.Drop(index[1]);
    EXPECT_FALSE(fs::exists(made[1]));
    EXPECT_TRUE(testenv::LockHeld(made[2])) << "kept for its rename";
  }  // the last one goes with the batch
  EXPECT_FALSE(fs::exists(made[2]));
  EXPECT_EQ(Names(dir), files);
  EXPECT_EQ(testenv::ReadFile(dir / files[0]), "new");
}
