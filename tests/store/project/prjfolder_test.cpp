/*
 * Exercises the file and folder helpers of a project on real temporary folders, along with entry
 * lists, duration text and name checks. The later fixture tests cover pending lists, where an
 * added item first lives in a working folder and reaches the saved folder at Commit. Until then
 * its path points to the working copy, and a failed Commit keeps it there for another try. Copy
 * failures are produced by swapping the copy function through a shared hook, which must be put
 * back before a copy is expected to succeed.
 */
#include "store/project/prjfolder.h"

#include <gtest/gtest.h>

#include "common/testenv.h"
#include "settings/filelist.h"
#include "utDM/strformat.h"

namespace fs = std::filesystem;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {
// Leaves a damaged file at its destination before reporting failure, so a caller that copied
// straight onto the real target would lose the old contents.
bool FailingCopy(const fs::path&, const fs::path& to) {
  WriteFile(to, "partial");  // a copy that dies half-way
  return false;
}

// The hook outlives a single call, so the destructor resets it even when an ASSERT leaves the
// scope early. After nullptr is set, copies work again, which the retries below depend on.
struct CopyFailGuard {
  CopyFailGuard() { SetPrjCopyFileFn(&FailingCopy); }
  ~CopyFailGuard() { SetPrjCopyFileFn(nullptr); }
};
}  // namespace

TEST(PrjFolder, FileEntryListGrowsTo32ThenDoubles) {
  FileEntryList_S l;
  AddFileEntry(l, u"a", u"");
  EXPECT_EQ(l.capacity, 32);
  // Adds 31 entries to the first, filling the 32 slots exactly; only the 33rd makes the list grow.
  for (int i = 1; i < 32; ++i) AddFileEntry(l, u"x", u"");
  EXPECT_EQ(l.capacity, 32);
  AddFileEntry(l, u"33rd", u"");
  EXPECT_EQ(l.capacity, 64);
  EXPECT_EQ(GetFileEntryName(l, 32), u"33rd");
  EXPECT_EQ(GetFileEntryName(l, 33), u"");
  SetFileEntry(l, 40, u"past", u".end");  // past the count: nothing
  EXPECT_EQ(l.Count(), 33);
}

// Ten million units make one second: 36610000000 is 3661 seconds, or 1hr 01min 01sec. Part seconds
// are dropped, not rounded, as 9999999 shows, and hours run past 24 instead of turning into days.
TEST(PrjFolder, FormatDuration) {
  struct {
    int64_t units;
    const char16_t* text;
  } cases[] = {
      {0, u"0hr 00min 00sec"},
      {36610000000LL, u"1hr 01min 01sec"},
      {9999999, u"0hr 00min 00sec"},
      {36000000000LL * 30 + 600000000LL * 59 + 590000000LL, u"30hr 59min 59sec"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.units), c.text) << c.units;
}

TEST(PrjFolder, MakePrjFoldersOnExistingFolderCreatesNothing) {
  fs::path dir = testenv::MakeTempDir("prj");
  // An existing folder gives false and gets no subfolders, while CreatePrjFolder makes a new named
  // folder beneath it with all three.
  EXPECT_FALSE(MakePrjFolders(dir));
  EXPECT_FALSE(fs::exists(dir / "imagegrid"));
  EXPECT_TRUE(CreatePrjFolder(dir, u"Trip"));
  for (const char* sub : {"imagegrid", "icon", "attachfile"})
    EXPECT_TRUE(fs::is_directory(dir / "Trip" / sub));
}

TEST(PrjFolder, ListingAndFindFileInFolder) {
  fs::path dir = testenv::MakeTempDir("list");
  WriteFile(dir / "pin.png", "P");
  WriteFile(dir / "Banner.gif", "B");
  WriteFile(dir / "arrow.png", "A");
  fs::create_directory(dir / "sub.d");
  FileEntryList_S l;
  ASSERT_EQ(ListFiles(dir, l), 3);
  // Unit order: upper-case letters sort before lower-case ones.
  EXPECT_EQ(l.entries[0].name, u"Banner.gif");
  EXPECT_EQ(l.entries[1].name, u"arrow.png");
  EXPECT_EQ(l.entries[2].ext, u".png");
  // The list still holds three files from the call above; a count of 1 with the folder at index 0
  // shows that a listing starts afresh.
  ASSERT_EQ(ListSubFolders(dir, l), 1);
  EXPECT_EQ(l.entries[0].ext, u".d");
  // The search accepts a name with or without its extension, whereas FileInFolder below needs the
  // full name. Both spellings here give the path with the extension.
  EXPECT_EQ(FindFileInFolder(dir, u"pin"), dir / "pin.png");
  EXPECT_EQ(FindFileInFolder(dir, u"pin.png"), dir / "pin.png");
  EXPECT_EQ(FindFileInFolder(dir, u"PIN"), fs::path());  // exact test
  EXPECT_TRUE(FileInFolder(dir, u"pin.png"));
  EXPECT_FALSE(FileInFolder(dir, u"pin"));
  EXPECT_TRUE(SubFolderExists(dir, u"sub.d"));
  CFileInfo element;
  ASSERT_TRUE(element.SetFromPath((dir / "pin.png").u16string().c_str(), 0));
  EXPECT_EQ(GetFileInfoFileName(element), u"pin.png");
  EXPECT_FALSE(SubFolderExists(dir, u"pin.png"));
}

TEST(PrjFolder, ItemNamesRefusedWhenTheyCouldLeaveTheFolder) {
  // Separators, dot names, a colon and a control character are refused, since such a name joined
  // to a folder could point elsewhere or be no usable file name.
  for (const char16_t* bad : {u"", u".", u"..", u"a/b", u"a\\b", u"C:", u"x\ny"})
    EXPECT_FALSE(IsValidItemName(bad)) << fs::path(std::u16string(bad)).string();
  EXPECT_FALSE(IsValidItemName(std::u16string(300, u'a')));
  EXPECT_TRUE(IsValidItemName(u"Trip 2006 (Alps)"));
  EXPECT_TRUE(IsValidItemName(u"Reise über die Alpen"));
}

TEST(PrjFolder, FailedCopyLeavesTheOldTargetIntact) {
  fs::path dir = testenv::MakeTempDir("copy");
  WriteFile(dir / "new.poi", "NEW DATABASE");
  WriteFile(dir / "saved" / "qmuser.poi", "GOOD SAVED DATABASE");
  {
    // The inner scope ends the guard before the second copy, which has to succeed.
    CopyFailGuard fail;
    EXPECT_FALSE(PrjCopyFile(dir / "new.poi", dir / "saved" / "qmuser.poi"));
  }
  EXPECT_EQ(ReadFile(dir / "saved" / "qmuser.poi"), "GOOD SAVED DATABASE");
  FileEntryList_S l;
  // Together with the unchanged contents, a count of 1 shows that the partial data went to a
  // separate file, which was then removed.
  EXPECT_EQ(ListFiles(dir / "saved", l), 1);  // no temporary left behind
  EXPECT_TRUE(PrjCopyFile(dir / "new.poi", dir / "saved" / "qmuser.poi"));
  EXPECT_EQ(ReadFile(dir / "saved" / "qmuser.poi"), "NEW DATABASE");
  // A copy of a file onto itself keeps it.
  EXPECT_TRUE(PrjCopyFile(dir / "new.poi", dir / "new.poi"));
  EXPECT_EQ(ReadFile(dir / "new.poi"), "NEW DATABASE");
}

TEST(PrjFolder, CopyFolderRefusesToCopyIntoItself) {
  fs::path dir = testenv::MakeTempDir("cf");
  WriteFile(dir / "a" / "f.txt", "F");
  // The target lies inside the source, so a recursive copy could keep meeting its own output.
  EXPECT_FALSE(PrjCopyFolder(dir / "a", dir / "a" / "inner"));
  EXPECT_TRUE(PrjCopyFolder(dir / "a", dir / "b"));
  EXPECT_EQ(ReadFile(dir / "b" / "f.txt"), "F");
}

namespace {
// Sets up one list of files and one of folders under a shared root, each with its own saved and
// working folder. Both lists start empty, with Harbour.jpg ready as the source to add.
struct PrjPendingTest : ::testing::Test {
  fs::path root = testenv::MakeTempDir("pending");
  PendingFileList_S files, folders;
  void SetUp() override {
    for (auto* l : {&files, &folders}) {
      bool f = l == &folders;
      l->savedFolder = root / (f ? "saved_grid" : "saved_files");
      l->workingFolder = root / (f ? "work_grid" : "work_files");
      l->foldersFlag = f;
      fs::create_directories(l->savedFolder);
      fs::create_directories(l->workingFolder);
    }
    WriteFile(root / "Harbour.jpg", "JPEG");
  }
};
}  // namespace

TEST_F(PrjPendingTest, UniqueNamesAndTheirLimit) {
  // In the folder list, the source's stem names a new working folder; the file list further down
  // copies the file itself and keeps its extension.
  EXPECT_EQ(AddPendingFile(folders, root / "Harbour.jpg"), u"Harbour");
  EXPECT_EQ(AddPendingFile(folders, root / "Harbour.jpg"), u"Harbour1");
  EXPECT_TRUE(fs::is_directory(folders.workingFolder / "Harbour1"));
  // Names are taken ignoring case: no two entries differ only by case.
  WriteFile(root / "HARBOUR.png", "PNG");
  // HARBOUR and HARBOUR1 clash with the existing entries when case is ignored, so 2 is the first
  // free number. The new entry keeps the spelling of its own source.
  EXPECT_EQ(AddPendingFile(folders, root / "HARBOUR.png"), u"HARBOUR2");
  // Fills the remaining numbers straight in the chain, without touching the disk. With Harbour,
  // Harbour1 and HARBOUR2 already there, every suffix up to 1000 is taken and the next add returns
  // an empty name.
  for (int n = 3; n <= 1000; ++n)
    folders.chain.push_front(PendingNode_S{FormatW(u"Harbour%d", n), FormatW(u"Harbour%d", n), 0});
  EXPECT_EQ(AddPendingFile(folders, root / "Harbour.jpg"), u"");

  // Names are unique within one list only, so the full folder list does not affect this one.
  EXPECT_EQ(AddPendingFile(files, root / "Harbour.jpg"), u"Harbour");
  EXPECT_EQ(AddPendingFile(files, root / "Harbour.jpg"), u"Harbour1");
  EXPECT_EQ(ReadFile(files.workingFolder / "Harbour1.jpg"), "JPEG");
}

TEST_F(PrjPendingTest, PathMovesFromWorkingToSavedAtCommit) {
  ASSERT_EQ(AddPendingFile(files, root / "Harbour.jpg"), u"Harbour");
  EXPECT_EQ(GetPendingFilePath(files, u"harbour"), files.workingFolder / "Harbour.jpg");
  ASSERT_TRUE(files.Commit());
  EXPECT_EQ(files.changed, 0);
  // The path uses the name on disk, not the caller's spelling.
  EXPECT_EQ(GetPendingFilePath(files, u"HARBOUR.JPG"), files.savedFolder / "Harbour.jpg");
  EXPECT_EQ(ReadFile(files.savedFolder / "Harbour.jpg"), "JPEG");
  // Refresh rebuilds the chain from the saved folder; the single entry shows that the committed
  // file is neither lost nor doubled.
  files.Refresh();
  ASSERT_EQ(files.chain.size(), 1u);
  EXPECT_EQ(files.chain.front().stem, u"Harbour");
  EXPECT_EQ(GetPendingFilePath(files, u"Nowhere"), fs::path());
}

TEST_F(PrjPendingTest, FailedCommitReportsAndKeepsTheEntryForTheNextSave) {
  ASSERT_EQ(AddPendingFile(files, root / "Harbour.jpg"), u"Harbour");
  {
    CopyFailGuard fail;
    EXPECT_FALSE(files.Commit());
  }
  // The change mark stays set and the path still leads to the working copy, so the second Commit,
  // made once the guard is gone, can finish the work.
  EXPECT_EQ(files.changed, 1);
  EXPECT_FALSE(fs::exists(files.savedFolder / "Harbour.jpg"));
  EXPECT_EQ(GetPendingFilePath(files, u"Harbour"), files.workingFolder / "Harbour.jpg");
  EXPECT_TRUE(files.Commit());
  EXPECT_EQ(ReadFile(files.savedFolder / "Harbour.jpg"), "JPEG");
}

TEST_F(PrjPendingTest, RemovedEntryLeavesTheChainAtCommit) {
  fs::create_directories(folders.savedFolder / "Old");
  WriteFile(folders.savedFolder / "Old" / "index", "I");
  folders.Refresh();
  ASSERT_EQ(folders.chain.size(), 1u);
  // State and change mark are set by hand, as a removal would leave them. The path is empty at
  // once, but the folder on disk goes only at Commit, which also frees the name.
  folders.chain.front().state = FILE_ENTRY_REMOVED;
  folders.changed = 1;
  EXPECT_EQ(GetPendingFilePath(folders, u"Old"), fs::path());
  ASSERT_TRUE(folders.Commit());
  EXPECT_FALSE(fs::exists(folders.savedFolder / "Old"));
  EXPECT_TRUE(folders.chain.empty());
  EXPECT_FALSE(folders.NameTaken(u"Old"));
}

TEST_F(PrjPendingTest, CopyToTakesSavedAndAddedEntries) {
  fs::create_directories(folders.savedFolder / "Saved");
  WriteFile(folders.savedFolder / "Saved" / "thumbnail.jpg", "S");
  folders.Refresh();
  ASSERT_EQ(AddPendingFile(folders, root / "Harbour.jpg"), u"Harbour");
  WriteFile(folders.workingFolder / "Harbour" / "index", "H");
  fs::path target = root / "copy";
  // Nothing has been committed, so Harbour has to come from the working folder and Saved from the
  // saved one. The target does not exist beforehand.
  ASSERT_TRUE(folders.CopyTo(target));
  EXPECT_EQ(ReadFile(target / "Saved" / "thumbnail.jpg"), "S");
  EXPECT_EQ(ReadFile(target / "Harbour" / "index"), "H");
}

// Every file and folder of a tree is flushed; links are passed over, never
// followed (a dangling one is no failure); a root that is missing or no
// folder is a failure.
TEST(PrjFolder, SyncFolderTreeFlushesTheTreeAndPassesLinksOver) {
  fs::path dir = testenv::MakeTempDir("sync");
  WriteFile(dir / "tree" / "qmuser.poi", "DB");
  WriteFile(dir / "tree" / "icon" / "pin.png", "P");
  fs::create_directories(dir / "tree" / "attachfile");
  fs::create_symlink(dir / "nowhere", dir / "tree" / "dangling");
  // Points back to the top of the tree, so a walk that followed links would descend into itself
  // again and again.
  fs::create_directory_symlink(dir / "tree", dir / "tree" / "icon" / "loop");
  WriteFile(dir / "file", "F");
  const struct {
    const char* what;
    fs::path root;
    bool ok;
  } cases[] = {
      {"a tree with links", dir / "tree", true},
      {"a missing root", dir / "missing", false},
      {"a file as the root", dir / "file", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SyncFolderTree(c.root), c.ok) << c.what;
}
