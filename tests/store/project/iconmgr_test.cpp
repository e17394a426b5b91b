/*
 * Runs the two icon managers against real files in a temporary folder: the pool that belongs to
 * the program, and the project's own icons. Adding to the project copies a pool icon into the work
 * folder, and removing only hides one; Commit then carries both kinds of change to the saved
 * folder. Setting the project's folders again forgets removals that were not committed. Both
 * managers are single shared objects, so a test must point them at its own folders before using
 * them. Names are matched with or without their extension.
 */
#include "store/project/iconmgr.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/testenv.h"
#include "store/project/prjerr.h"

namespace fs = std::filesystem;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {
struct IconMgrTest : ::testing::Test {
  // Must stay the first member, because the three folders below are built from it and members are
  // initialised in the order they are declared.
  fs::path root = testenv::MakeTempDir("icons");
  fs::path program = root / "program";
  fs::path work = root / "work";
  fs::path saved = root / "saved";
  SystemPoolIconMgr& pool = SystemPoolIconMgr::g_GetSystemPoolIconMgr();
  ProjectIconMgr& prj = ProjectIconMgr::g_GetProjectIconMgr();

  void SetUp() override {
    WriteFile(program / "icon" / "pin.png", "POOL PIN");
    WriteFile(program / "icon" / "flag.gif", "POOL FLAG");
    fs::create_directories(work / "icon");
    fs::create_directories(saved / "icon");
    // The pool is given the program folder and looks in its "icon" subfolder by itself.
    pool.SetFolder(program);
  }
  // Not part of SetUp, so that a test can first place files in the saved folder. Calling it again
  // stands for closing the project without saving and opening it anew.
  void Open() { prj.SetFolders(work, saved); }
  std::vector<std::u16string> Listed() {
    FileEntryList_S l;
    prj.ListIcons(l);
    std::vector<std::u16string> v;
    for (auto& e : l.entries) v.push_back(e.name);
    return v;
  }
};
}  // namespace

TEST_F(IconMgrTest, AddingThePoolIconTwiceGivesPinAndPin1UntilSave) {
  Open();
  EXPECT_EQ(AddPrjIcon(u"pin"), u"pin");
  // The name is already taken by the first copy, so a number is appended. The extension in the
  // request makes no difference to that.
  EXPECT_EQ(AddPrjIcon(u"pin.png"), u"pin1");
  EXPECT_EQ(ReadFile(work / "icon" / "pin1.png"), "POOL PIN");
  EXPECT_FALSE(fs::exists(saved / "icon" / "pin.png"));
  EXPECT_EQ(prj.GetIconPath(u"pin1"), work / "icon" / "pin1.png");
  ASSERT_TRUE(prj.Commit());
  EXPECT_EQ(ReadFile(saved / "icon" / "pin.png"), "POOL PIN");
  EXPECT_EQ(ReadFile(saved / "icon" / "pin1.png"), "POOL PIN");
  // An empty name reports that the pool has no such icon and nothing was added.
  EXPECT_EQ(AddPrjIcon(u"nosuch"), u"");
}

// An icon listed from disk ("pin.png") and one named on adding ("pin") are
// one name.
TEST_F(IconMgrTest, SavedPinPngAndAddedPinCompareAlike) {
  WriteFile(saved / "icon" / "pin.png", "SAVED PIN");
  Open();
  EXPECT_TRUE(prj.NameTaken(u"pin"));
  EXPECT_TRUE(prj.NameTaken(u"pin.png"));
  // The icon on disk counts as taken although nothing was added in this session. Reusing its name
  // would overwrite it at the next Commit.
  EXPECT_EQ(AddPrjIcon(u"pin"), u"pin1");
  EXPECT_EQ(ReadFile(saved / "icon" / "pin.png"), "SAVED PIN");
  EXPECT_EQ(prj.GetIconPath(u"pin"), saved / "icon" / "pin.png");
  EXPECT_EQ(prj.GetIconPath(u"pin.png"), saved / "icon" / "pin.png");
  EXPECT_EQ(prj.GetIconPath(u"pin1.png"), work / "icon" / "pin1.png");
  EXPECT_EQ(Listed(), (std::vector<std::u16string>{u"pin.png", u"pin1"}));
}

TEST_F(IconMgrTest, RemovalHidesAtOnceAndDeletesOnlyAtSave) {
  WriteFile(saved / "icon" / "pin.png", "SAVED PIN");
  Open();
  EXPECT_EQ(prj.RemoveIcon(u"pin"), PRJ_OK);
  EXPECT_TRUE(Listed().empty());
  // A removed icon has no path even though its file is still in the saved folder.
  EXPECT_EQ(prj.GetIconPath(u"pin"), fs::path());
  EXPECT_TRUE(fs::exists(saved / "icon" / "pin.png"));
  Open();  // closed without Save and opened again
  EXPECT_EQ(Listed().size(), 1u);
  prj.RemoveIcon(u"pin.png");
  ASSERT_TRUE(prj.Commit());
  EXPECT_FALSE(fs::exists(saved / "icon" / "pin.png"));
}

TEST_F(IconMgrTest, RemovedThenAddedAgainEndsWithTheNewFile) {
  WriteFile(saved / "icon" / "flag.png", "OLD FLAG");
  Open();
  // Removal frees the name at once, so the next add gets "flag" and not "flag1". The two files
  // differ in extension, so Commit has to delete flag.png as well as write flag.gif.
  prj.RemoveIcon(u"flag");
  EXPECT_EQ(AddPrjIcon(u"flag"), u"flag");  // the pool's flag.gif
  ASSERT_TRUE(prj.Commit());
  EXPECT_FALSE(fs::exists(saved / "icon" / "flag.png"));
  EXPECT_EQ(ReadFile(saved / "icon" / "flag.gif"), "POOL FLAG");
}

TEST_F(IconMgrTest, CopyToSkipsRemovedIcons) {
  WriteFile(saved / "icon" / "a.png", "A");
  WriteFile(saved / "icon" / "b.png", "B");
  Open();
  prj.RemoveIcon(u"b");
  AddPrjIcon(u"pin");
  // There is no Commit before this, so the copy must combine the saved folder, the work folder and
  // the pending removal: a.png and pin.png, without b.png.
  ASSERT_TRUE(prj.CopyTo(root / "copy"));
  FileEntryList_S l;
  ASSERT_EQ(ListFiles(root / "copy", l), 2);
  EXPECT_EQ(l.entries[0].name, u"a.png");
  EXPECT_EQ(l.entries[1].name, u"pin.png");
}

// A typed name keeps the icon's extension once, whether or not it was typed.
TEST_F(IconMgrTest, PoolRenameKeepsTheExtensionOnce) {
  struct Case {
    const char16_t* typed;
    const char* file;
  };
  // One extension equal to the file's own is taken off in any letter case and the file's own is
  // put back, so mark.PNG gives mark.png and mark.png.png stays as typed. Another extension is
  // part of the name, so mark.gif becomes mark.gif.png.
  const Case cases[] = {
      {u"mark", "mark.png"},         {u"mark.png", "mark.png"},
      {u"mark.PNG", "mark.png"},     {u"mark.png.png", "mark.png.png"},
      {u"mark.gif", "mark.gif.png"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(pool.RenameIconFile(u"pin", c.typed), PRJ_OK) << c.file;
    EXPECT_EQ(ReadFile(program / "icon" / c.file), "POOL PIN") << c.file;
    // Renames the file back so that the next case starts from pin.png again.
    ASSERT_EQ(pool.RenameIconFile(FileNameOf(program / "icon" / c.file), u"pin"), PRJ_OK);
  }
}

TEST_F(IconMgrTest, PoolRenameRemoveAndImport) {
  EXPECT_EQ(pool.RenameIconFile(u"pin", u"flag"), PRJ_OK);  // flag.png is free
  EXPECT_EQ(ReadFile(program / "icon" / "flag.png"), "POOL PIN");
  // The file keeps its extension, so the target is flag.png, which exists because it is the file
  // itself.
  EXPECT_EQ(pool.RenameIconFile(u"flag.png", u"flag"), PRJ_ERR_NAME_INVALID);  // exists
  EXPECT_TRUE(fs::exists(program / "icon" / "flag.png"));
  EXPECT_TRUE(fs::exists(program / "icon" / "flag.gif"));
  EXPECT_EQ(pool.RenameIconFile(u"flag.png", u"../up"), PRJ_ERR_NAME_INVALID);
  // A missing source gives a different error from a name that cannot be used.
  EXPECT_EQ(pool.RenameIconFile(u"nosuch", u"x"), PRJ_ERR_CREATE_FILE);

  // Importing a file that already sits in the pool keeps it.
  EXPECT_TRUE(pool.HasIconFile(program / "icon" / "flag.gif"));
  EXPECT_EQ(pool.ImportIconFile(program / "icon" / "flag.gif"), u"flag");
  EXPECT_EQ(ReadFile(program / "icon" / "flag.gif"), "POOL FLAG");
  WriteFile(root / "star.png", "STAR");
  EXPECT_FALSE(pool.HasIconFile(root / "star.png"));
  EXPECT_EQ(pool.ImportIconFile(root / "star.png"), u"star");
  EXPECT_EQ(ReadFile(program / "icon" / "star.png"), "STAR");

  EXPECT_EQ(pool.RemoveIcon(u"star"), PRJ_OK);
  EXPECT_EQ(pool.RemoveIcon(u"star"), PRJ_ERR_DELETE_FILE);
}

// The image lists rebuild when the revision moves: every change made
// through a manager moves it, a failed one does not.
TEST_F(IconMgrTest, ChangesThroughTheManagersMoveTheirRevision) {
  Open();
  WriteFile(root / "new.png", "NEW");
  // The cases run in order and build on each other: the import creates new.png, the rename makes
  // it newer.png, and the remove needs that file. Moving one changes the outcome of those after
  // it.
  const struct {
    const char* what;
    IconMgr* mgr;
    std::function<bool()> change;  // true when the change took place
  } cases[] = {
      {"pool import", &pool, [&] { return !pool.ImportIconFile(root / "new.png").empty(); }},
      {"pool rename", &pool, [&] { return pool.RenameIconFile(u"new.png", u"newer") == PRJ_OK; }},
      {"pool rename of no icon", &pool,
       [&] { return pool.RenameIconFile(u"nosuch.png", u"x") == PRJ_OK; }},
      {"pool remove", &pool, [&] { return pool.RemoveIcon(u"newer.png") == PRJ_OK; }},
      {"pool remove of no icon", &pool, [&] { return pool.RemoveIcon(u"nosuch") == PRJ_OK; }},
      {"project add", &prj, [&] { return !AddPrjIcon(u"pin").empty(); }},
      {"project add of no pool icon", &prj, [&] { return !AddPrjIcon(u"nosuch").empty(); }},
      {"project remove", &prj, [&] { return prj.RemoveIcon(u"pin") == PRJ_OK; }},
      {"project load", &prj, [&] { return prj.SetFolders(work, saved), true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t before = c.mgr->Revision();
    const bool changed = c.change();
    // Checks both directions: the revision differs after a change and is the same after a failed
    // one. By how much it moves is left open.
    EXPECT_EQ(c.mgr->Revision() != before, changed);
  }
}

TEST_F(IconMgrTest, PoolIconPathsStayInThePool) {
  // Both files really exist, so an empty path for them comes from the name being refused and not
  // from a missing file.
  WriteFile(program / "secret.png", "NOT AN ICON");
  WriteFile(program / "icon" / "sub" / "deep.png", "DEEP");
  const struct {
    const char16_t* name;
    fs::path expected;
  } cases[] = {
      {u"pin.png", program / "icon" / "pin.png"},
      {u"pin", program / "icon" / "pin.png"},
      {u"flag.gif", program / "icon" / "flag.gif"},
      {u"../secret.png", {}},
      {u"sub/deep.png", {}},
      {u"sub", {}},
      {u"", {}},
  };
  for (const auto& c : cases) {
    // Narrows the name unit by unit for the trace text, which is enough because the names here are
    // plain ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    EXPECT_EQ(pool.GetIconPath(c.name), c.expected);
  }
}
