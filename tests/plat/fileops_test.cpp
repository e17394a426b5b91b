/*
 * Exercises the plat file and folder operations on real files in a fresh temporary folder for each
 * test. Two result styles are mixed: copy, move, rename, delete and list calls return an error
 * code, so EXPECT_FALSE on them means success, while StatEntry, the sync calls and ExchangePaths
 * return true on success. After most operations the tests also look at the disk, because a correct
 * result code alone would not show that the right file was touched.
 */
#include "plat/fileops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/testenv.h"

namespace fs = std::filesystem;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {

class FileOpsTest : public testing::Test {
 protected:
  // The path is made canonical because a later test compares it with fs::current_path(), which
  // would differ if the temporary folder were reached through a link.
  void SetUp() override { dir_ = fs::canonical(testenv::MakeTempDir("ops")); }
  fs::path dir_;
};

TEST_F(FileOpsTest, PathKindAndEntries) {
  WriteFile(dir_ / "f.txt", "12345");
  fs::create_directory(dir_ / "d");
  WriteFile(dir_ / ".hidden", "");
  fs::create_symlink(dir_ / "d", dir_ / "link");
  EXPECT_EQ(plat::GetPathKind(dir_ / "f.txt"), plat::PathKind::File);
  EXPECT_EQ(plat::GetPathKind(dir_ / "d"), plat::PathKind::Folder);
  // A link counts as a file even when it points to a folder, in line with the listing below, which
  // does not follow it either.
  EXPECT_EQ(plat::GetPathKind(dir_ / "link"), plat::PathKind::File);
  EXPECT_EQ(plat::GetPathKind(dir_ / "none"), plat::PathKind::None);
  EXPECT_EQ(plat::GetPathKind(dir_ / "*"), plat::PathKind::None);  // no mask expansion
  EXPECT_EQ(plat::GetPathKind(""), plat::PathKind::None);

  std::vector<plat::FolderEntry> list;
  ASSERT_FALSE(plat::ListFolder(dir_, list));
  // The indexes below rely on the list being sorted by name: .hidden, d, f.txt, link. The link is
  // therefore entry 3.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, u".hidden");
  EXPECT_EQ(list[0].attributes, plat::kAttrHidden);
  EXPECT_EQ(list[1].name, u"d");
  EXPECT_TRUE(list[1].isFolder);
  EXPECT_EQ(list[1].attributes, plat::kAttrFolder);
  EXPECT_EQ(list[2].name, u"f.txt");
  EXPECT_EQ(list[2].size, 5u);
  EXPECT_EQ(list[2].attributes, plat::kAttrNormal);
  EXPECT_FALSE(list[3].isFolder);  // the link is not followed
  chmod((dir_ / "f.txt").c_str(), 0444);
  plat::FolderEntry e;
  ASSERT_TRUE(plat::StatEntry(dir_ / "f.txt", e));
  // Without write permission the file is reported as read-only alone; kAttrNormal, seen above for
  // the same file, is gone.
  EXPECT_EQ(e.attributes, plat::kAttrReadOnly);
  EXPECT_TRUE(plat::ListFolder(dir_ / "none", list));
}

TEST_F(FileOpsTest, OverLongPathsAreRefusedNotCut) {
  const std::string longName(300, 'n');
  // The first name breaks the usual 255-byte limit for one name; this one is also longer than the
  // 4096 bytes Linux takes for a whole path.
  const fs::path deep = dir_ / std::string(5000, 'x');
  for (const fs::path& p : {dir_ / longName, deep}) {
    EXPECT_EQ(plat::CheckPathLength(p), std::errc::filename_too_long);
    // The source does not exist either, so this also shows that the length of the target is
    // checked before the source is looked up.
    EXPECT_EQ(plat::CopyFile(plat::Writer::kFileCopy, dir_ / "a", p), std::errc::filename_too_long);
    EXPECT_EQ(plat::DeleteFolder(p), std::errc::filename_too_long);
  }
  // A name that is too long only once cut would match an existing file.
  WriteFile(dir_ / std::string(255, 'n'), "keep");
  EXPECT_EQ(plat::DeleteFile(dir_ / std::string(256, 'n')), std::errc::filename_too_long);
  EXPECT_EQ(ReadFile(dir_ / std::string(255, 'n')), "keep");
}

TEST_F(FileOpsTest, FileOperations) {
  WriteFile(dir_ / "a.txt", "alpha");
  WriteFile(dir_ / "old.txt", "old");
  fs::create_directory(dir_ / "into");
  EXPECT_FALSE(
      plat::CopyFile(plat::Writer::kFileCopy, dir_ / "a.txt", dir_ / "old.txt"));  // replaces
  EXPECT_EQ(ReadFile(dir_ / "old.txt"), "alpha");
  EXPECT_FALSE(
      plat::CopyFile(plat::Writer::kFileCopy, dir_ / "a.txt", dir_ / "into"));  // into the folder
  EXPECT_EQ(ReadFile(dir_ / "into" / "a.txt"), "alpha");
  // Neither new nor new/sub exists yet: the copy makes the missing parent folders.
  EXPECT_FALSE(
      plat::CopyFile(plat::Writer::kFileCopy, dir_ / "a.txt", dir_ / "new" / "sub" / "b.txt"));
  EXPECT_EQ(ReadFile(dir_ / "new" / "sub" / "b.txt"), "alpha");
  EXPECT_EQ(plat::CopyFile(plat::Writer::kFileCopy, dir_ / "into", dir_ / "x"),
            std::errc::is_a_directory);
  EXPECT_EQ(plat::CopyFile(plat::Writer::kFileCopy, dir_ / "none", dir_ / "x"),
            std::errc::no_such_file_or_directory);

  // A name with mask characters is one file, not a pattern.
  WriteFile(dir_ / "*.txt", "star");
  EXPECT_FALSE(plat::DeleteFile(dir_ / "*.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "a.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "*.txt"));

  EXPECT_EQ(plat::DeleteFile(dir_ / "into"), std::errc::is_a_directory);
  EXPECT_TRUE(fs::exists(dir_ / "into" / "a.txt"));

  // Unlike CopyFile, which replaced this same target above, a rename refuses a name that is taken.
  EXPECT_EQ(plat::RenameFile(dir_ / "a.txt", dir_ / "old.txt"), std::errc::file_exists);
  EXPECT_EQ(ReadFile(dir_ / "old.txt"), "alpha");
  EXPECT_FALSE(plat::RenameFile(dir_ / "a.txt", dir_ / "c.txt"));
  EXPECT_EQ(ReadFile(dir_ / "c.txt"), "alpha");
  EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
  EXPECT_EQ(plat::RenameFile(dir_ / "into", dir_ / "y"), std::errc::is_a_directory);
}

TEST_F(FileOpsTest, FolderOperations) {
  WriteFile(dir_ / "src" / "a.txt", "a");
  WriteFile(dir_ / "src" / "sub" / "b.txt", "b");
  // New target: the copy becomes it.
  EXPECT_FALSE(plat::CopyFolder(dir_ / "src", dir_ / "copy"));
  EXPECT_EQ(ReadFile(dir_ / "copy" / "sub" / "b.txt"), "b");
  // Existing target: the copy goes inside it.
  EXPECT_FALSE(plat::CopyFolder(dir_ / "src", dir_ / "copy"));
  // The first copy put a.txt directly in copy; the second adds a folder src beside it, which the
  // move below carries along.
  EXPECT_EQ(ReadFile(dir_ / "copy" / "src" / "a.txt"), "a");
  // Into its own tree: refused.
  EXPECT_EQ(plat::CopyFolder(dir_ / "src", dir_ / "src" / "sub"), std::errc::invalid_argument);
  EXPECT_EQ(plat::CopyFolder(dir_ / "src" / "a.txt", dir_ / "z"), std::errc::not_a_directory);

  EXPECT_FALSE(plat::MoveFolder(dir_ / "copy", dir_ / "moved"));
  EXPECT_FALSE(fs::exists(dir_ / "copy"));
  EXPECT_EQ(ReadFile(dir_ / "moved" / "src" / "sub" / "b.txt"), "b");
  fs::create_directory(dir_ / "box");
  // Moving follows the same rule as copying: moved was a new name and became the folder, while box
  // exists and receives it as box/moved.
  EXPECT_FALSE(plat::MoveFolder(dir_ / "moved", dir_ / "box"));
  EXPECT_EQ(ReadFile(dir_ / "box" / "moved" / "sub" / "b.txt"), "b");

  EXPECT_FALSE(plat::DeleteFolder(dir_ / "box"));
  EXPECT_FALSE(fs::exists(dir_ / "box"));
  // Deleting what is already gone is reported as an error, not taken as done.
  EXPECT_EQ(plat::DeleteFolder(dir_ / "box"), std::errc::no_such_file_or_directory);
}

TEST_F(FileOpsTest, CurrentDirectoryLeavesAFolderBeforeItGoes) {
  // The current directory belongs to the whole process, so it is put back at the end; otherwise
  // later tests would start in a folder of this one.
  const fs::path before = fs::current_path();
  WriteFile(dir_ / "p" / "q" / "r" / "f", "x");
  WriteFile(dir_ / "other" / "f", "x");

  fs::current_path(dir_ / "other");
  EXPECT_FALSE(plat::DeleteFolder(dir_ / "p" / "q"));
  EXPECT_EQ(fs::current_path(), dir_ / "other");  // unrelated: left alone

  WriteFile(dir_ / "p" / "q" / "r" / "f", "x");
  fs::current_path(dir_ / "p" / "q" / "r");
  EXPECT_FALSE(plat::DeleteFolder(dir_ / "p" / "q"));
  // The process stood in p/q/r, but it ends up in p, the parent of the deleted folder, since r
  // goes along with q.
  EXPECT_EQ(fs::current_path(), dir_ / "p");
  EXPECT_FALSE(fs::exists(dir_ / "p" / "q"));

  fs::current_path(dir_ / "other");
  EXPECT_FALSE(plat::MoveFolder(dir_ / "other", dir_ / "moved"));
  // A move also steps out to the parent: the current directory does not follow the folder to its
  // new name.
  EXPECT_EQ(fs::current_path(), dir_);
  EXPECT_TRUE(fs::exists(dir_ / "moved" / "f"));
  fs::current_path(before);
}

}  // namespace

// The durability calls answer for what they were given: a missing path is a
// failure, not a silent success; an exchange swaps two folders whole.
TEST_F(FileOpsTest, SyncExchangeAndFreeSpace) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  {
    std::FILE* f = std::fopen((dir_ / "a" / "in-a").c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
  }
  EXPECT_TRUE(plat::SyncFile(dir_ / "a" / "in-a"));
  EXPECT_TRUE(plat::SyncFolder(dir_ / "a"));
  EXPECT_FALSE(plat::SyncFile(dir_ / "missing"));
  EXPECT_FALSE(plat::SyncFolder(dir_ / "missing"));
  EXPECT_FALSE(plat::SyncFolder(dir_ / "a" / "in-a"));  // a file is no folder

  // Only a holds a file, so finding it under b and no longer under a proves that the two changed
  // places.
  ASSERT_TRUE(plat::ExchangePaths(dir_ / "a", dir_ / "b"));
  EXPECT_TRUE(fs::exists(dir_ / "b" / "in-a"));
  EXPECT_FALSE(fs::exists(dir_ / "a" / "in-a"));
  EXPECT_FALSE(plat::ExchangePaths(dir_ / "a", dir_ / "missing"));
  // The failed exchange must leave the existing side where it was.
  EXPECT_TRUE(fs::exists(dir_ / "a"));

  const uint64_t free = plat::FreeSpace(dir_);
  EXPECT_GT(free, 0u);
  // UINT64_MAX is the answer for a folder whose space cannot be read, as the missing one below
  // shows, so a real figure has to stay under it.
  EXPECT_LT(free, UINT64_MAX);
  EXPECT_EQ(plat::FreeSpace(dir_ / "missing"), UINT64_MAX);
}
